// The terminal host: the emulated display drawn in a text terminal (the 80×25 screen centred in
// its border colour, the graphics screen as an image or as block symbols), keys decoded from the
// terminal's byte sequences, the terminal bell for the speaker, and the terminal given back as
// it was found however the program ends.
//
// The parts that need no real terminal are declared here so that tests can drive them: the cell
// writer renders into a string, the key decoder takes bytes, the image encoders return bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/hosts.h"
#include "platform/host.h"
#include "platform/render.h"  // IndexedImage

// makeTerminalHost (hosts.h) opens the terminal of stdin and stdout. How a run ends through the
// terminal: Ctrl-C with status 130; every signal whose default action ends the process once the
// terminal is given back (hosts/end_signals.h), with 128 + the signal, or a signal of the
// program's own faults (SIGSEGV, SIGTRAP …) by that signal; input that ends for good (end of
// file, a hang-up without SIGHUP) with 3, as a key script that runs out while the program waits.
// Stopped (Ctrl-Z, SIGTSTP) a run gives the terminal back; in the background it leaves the
// terminal alone, and in the foreground again it takes it again, however it got there.

// --- Colours ---

// What the terminal offers: exact RGB, the 256 indexed colours, the 16 ANSI colours, or 8
// colours with bold for bright.
enum class ColourLevel { TrueColour, Ansi256, Ansi16, Ansi8 };
// From what the terminal says of itself: its terminfo entry's number of colours (-1 unknown),
// COLORTERM, and whether it kept a direct colour it was given (the start-up probe).
ColourLevel colourLevelFor(int terminfoColours, std::string_view colorterm, bool directColour);
// The "colors" capability of a terminfo entry; -1 when the entry or the capability is missing.
int terminfoColours(const std::string& term);
// Of the fixed colours 16–255 of a 256-colour terminal (the cube and the greys, which no
// theme changes), the one nearest to a VGA colour.
std::uint8_t fixedColour(std::uint8_t vgaColour);

// The ANSI number (red bit 0, blue bit 2) of a VGA colour (blue bit 0, red bit 2), 0–15.
std::uint8_t ansiColour(std::uint8_t vgaColour);

// --- The picture and the cell writer ---

// Renditions of a cell shown without colours.
enum Rendition : std::uint8_t { kBold = 1, kUnderline = 2, kReverse = 4, kDim = 8 };

// One cell as the terminal should show it: a Unicode character in a pair of VGA colours, or,
// when monochrome, in the terminal's own colours with renditions.
struct TerminalCell {
  char32_t character = U' ';
  std::uint8_t foreground = 7;  // 0–15
  std::uint8_t background = 0;  // 0–15
  bool blink = false;
  bool monochrome = false;
  std::uint8_t renditions = 0;  // Rendition bits, when monochrome
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// A coloured cell as a monochrome display shows it: light on dark plain, dark on light
// reversed, the intensity bit bold (dark grey on a darker colour dim), blue on black
// underlined, and one brightness on the same brightness blank.
TerminalCell monochromeCell(TerminalCell cell);

struct TerminalCursor {
  bool visible = false;
  int row = 0, col = 0;  // 0-based terminal cells
  bool block = false;    // else an underline
  friend bool operator==(const TerminalCursor&, const TerminalCursor&) = default;
};

struct TerminalPicture {
  int cols = 0, rows = 0;
  std::vector<TerminalCell> cells;  // row by row
  TerminalCursor cursor;
  TerminalCell& at(int row, int col) { return cells[static_cast<std::size_t>(row) * cols + col]; }
};

// What a terminal can do beyond the moves, colours and cursor sequences that every terminal
// the writer serves knows, as its terminfo entry says.
struct TerminalAbilities {
  bool backgroundErase = false;  // bce: erased cells take the pen's background colour
  bool eraseCharacters = false;  // ech: CSI n X
  bool repeatCharacter = false;  // rep: CSI n b repeats the character before
  friend bool operator==(const TerminalAbilities&, const TerminalAbilities&) = default;
};
// Nothing beyond the common sequences when the entry is missing.
TerminalAbilities terminfoAbilities(const std::string& term);

// No picture has this cell: what the writer holds for a cell of the terminal it does not know.
inline constexpr TerminalCell kUnknownCell{static_cast<char32_t>(-1), 0xFF, 0xFF, true, true, 0xFF};

// Sends a terminal from the picture it shows to the next one: only the cells that changed, by
// the shortest cursor moves, SGR changes only where needed, runs of blanks erased and runs of
// one character repeated where the terminal can and that is shorter.
class CellWriter {
 public:
  // cursorShapes: the cursor may be shaped as the emulated one (the terminal can be given its
  // own shape back).
  explicit CellWriter(ColourLevel level, bool cursorShapes = true, TerminalAbilities abilities = {})
      : level_(level), cursorShapes_(cursorShapes), abilities_(abilities) {}
  // keepUnchanged: no cell that is already shown is written again, nor erased (an image lies
  // over them).
  void draw(const TerminalPicture& picture, std::string& out, bool keepUnchanged = false);
  // What the terminal shows is unknown (start, resume): repaint it all.
  void forget();
  // Something else (an image) moved the terminal's cursor.
  void cursorMoved();
  void moveCursor(int row, int col, std::string& out);

 private:
  bool changed(const TerminalPicture& picture, std::size_t i) const {
    return shown_[i] != picture.cells[i];
  }
  std::size_t nextChange(const TerminalPicture& picture, std::size_t from) const;
  // The cell after the last of i's row.
  std::size_t rowEndOf(std::size_t i) const { return (i / cols_ + 1) * cols_; }
  bool erasable(const TerminalCell& cell) const;
  std::size_t eraseBlanks(const TerminalPicture& picture, std::size_t start, std::string& out);
  struct BlankRun {
    std::size_t end;         // the cell after the last blank
    std::size_t lastChange;  // the last blank that the terminal does not show yet
  };
  BlankRun blankRunFrom(const TerminalPicture& picture, std::size_t start,
                        std::size_t rowEnd) const;
  struct EraseToEnd {
    std::string_view sequence;
    std::size_t end;  // the cell after the erased ones
  };
  std::optional<EraseToEnd> eraseToEnd(const TerminalPicture& picture, std::size_t start,
                                       std::size_t lastChange) const;
  bool eraseCharactersShorter(const TerminalPicture& picture, std::size_t start,
                              std::size_t lastChange) const;
  void eraseWith(const TerminalPicture& picture, std::size_t start, std::size_t end,
                 std::string_view sequence, std::string& out);
  std::size_t writeRun(const TerminalPicture& picture, std::size_t start, std::string& out);
  void markShown(const TerminalPicture& picture, std::size_t from, std::size_t to);
  void moveTo(int row, int col, std::string& out);
  bool overwriteTo(const TerminalPicture& picture, int row, int col, const TerminalCell* target,
                   std::string& out);
  bool fewCellsBefore(int row, int col) const;
  std::optional<std::size_t> bytesWrittenAgain(const TerminalPicture& picture, std::size_t from,
                                               std::size_t to) const;
  void setPen(const TerminalCell& cell, std::string& out);
  void setRenditions(const TerminalCell& cell, std::string& out);
  void placeCursor(const TerminalPicture& picture, std::string& out);

  ColourLevel level_;
  bool cursorShapes_;
  TerminalAbilities abilities_;
  bool keepUnchanged_ = false;
  std::size_t blankTail_ = 0;  // where the blanks in one erasable pen that end the picture start
  int cols_ = 0, rows_ = 0;
  std::vector<TerminalCell> shown_;  // kUnknownCell where the terminal's cell is not known
  std::optional<TerminalCell> pen_;  // colours and blink in force
  int row_ = -1, col_ = -1;  // the terminal's cursor, -1: unknown (the column alone after the
                             // last one was written)
  std::optional<bool> cursorVisible_, shapeBlock_;
};

// --- Layout of the text screen ---

// A terminal of 24 rows shows 24 of the 25: every screen can spare its last row (the banner
// window's bottom frame line, or a blank), except when the cursor is there; then the first.
struct TextLayout {
  bool fits = false;      // the terminal holds 80×24
  int top = 0, left = 0;  // where the first row shown starts
  int firstRow = 0;       // the emulated row shown at top, 0-based
  int shownRows = 25;     // 25, or 24 in a terminal of 24 rows
  int statusRow = -1;     // the row of the lock states, -1 when there is no spare row
};
constexpr int kFewestRows = kTextRows - 1;
TextLayout textLayoutFor(int cols, int rows, int cursorRow = 0);

// The notice of a terminal smaller than 80×24, centred on a blank terminal.
TerminalPicture tooSmallNotice(int cols, int rows);
// The text screen, its border, the lock states, or the notice of a too small terminal.
TerminalPicture composeTextScreen(const Pc& pc, int cols, int rows);
// The lock states the program has set, on a row of the picture, ending before column right.
void drawLockStates(TerminalPicture& picture, const Pc& pc, int row, int right);
// What stays on the terminal after the run, as DOS leaves its last screen: the text screen's
// lines from the first to the last that is not blank, as UTF-8 lines.
std::string textLeftBehind(const Pc& pc);

// --- The graphics screen ---

enum class GraphicsProtocol { Sixel, Kitty, Iterm, Blocks };

// What start-up learnt of the terminal, from the environment and from its answers.
struct TerminalFacts {
  std::string term, colorterm, termProgram, lcTerminal;
  bool kittyWindow = false;           // KITTY_WINDOW_ID is set
  bool multiplexer = false;           // TMUX or STY: images would not get through
  bool sixel = false;                 // DA1 lists feature 4
  bool kittyGraphics = false;         // the kitty graphics query was answered OK
  int cellWidth = 0, cellHeight = 0;  // pixels, 0 when unknown
};
// The protocol for the graphics screen: the --graphics choice, or for "auto" the best one the
// terminal offers.
GraphicsProtocol chooseGraphics(std::string_view option, const TerminalFacts& facts);

// The frame buffer at most maxWidth × maxHeight, 4:3 kept: enlarged by the largest whole
// multiple that fits, else shrunk. Shrinking keeps every colour a VGA colour and keeps one-pixel
// lines visible.
IndexedImage fitFrameBuffer(const Pc& pc, int maxWidth, int maxHeight);

std::string encodeSixel(const IndexedImage& image);
std::vector<std::uint8_t> encodePng(const IndexedImage& image);
// The kitty graphics protocol: the PNG sent in chunks, placed at the cursor as image id.
std::string encodeKitty(const IndexedImage& image, int imageId);
std::string encodeIterm(const IndexedImage& image);
// The symbols a terminal's font is sure to have for the graphics screen drawn in cells: the
// half blocks (the Linux console), the quadrants (the block elements of every common monospace
// font), or the sextants (drawn by kitty, foot and WezTerm themselves).
enum class BlockSymbols { Halves, Quadrants, Sextants };
BlockSymbols blockSymbolsFor(const TerminalFacts& facts);

// The frame buffer in cols × rows cells of symbols in the VGA colours; the text drawn on it is
// left out (written as characters over the cells).
std::vector<TerminalCell> blockCells(const Pc& pc, int cols, int rows,
                                     BlockSymbols symbols = BlockSymbols::Quadrants);

// The whole display of a terminal of the given size: the text screen or the graphics screen.
struct TerminalGeometry {
  int cols = 80, rows = 24;
  int cellWidth = 0, cellHeight = 0;  // pixels, 0 when unknown
  friend bool operator==(const TerminalGeometry&, const TerminalGeometry&) = default;
};

// Every kitty image deleted; the pen reset and the whole screen erased.
inline constexpr std::string_view kKittyDeleteImages = "\x1b_Ga=d,d=A,q=2\x1b\\";
inline constexpr std::string_view kEraseScreen = "\x1b[0m\x1b[H\x1b[2J";

class TerminalDisplay {
 public:
  // monochrome: the text screens in renditions instead of colours (NO_COLOR); the graphics
  // screen keeps its colours.
  // cursorShapes, abilities: as CellWriter's.
  TerminalDisplay(ColourLevel level, GraphicsProtocol graphics, bool monochrome = false,
                  bool cursorShapes = true, BlockSymbols symbols = BlockSymbols::Quadrants,
                  TerminalAbilities abilities = {})
      : writer_(level, cursorShapes, abilities),
        graphics_(graphics),
        monochrome_(monochrome),
        symbols_(symbols) {}
  // Appends to out what makes the terminal show the emulated display now. Returns false when
  // the text screen is exactly as the last render found it: nothing to compose, nothing
  // appended (a program that polls the keyboard is shown at every refresh).
  bool render(const Pc& pc, const TerminalGeometry& geometry, std::string& out);
  // What the terminal shows is unknown: the next render erases the screen and repaints
  // everything.
  void forget();
  // The graphics screen drawn in symbols under its image too: a terminal that does not show
  // the image (a protocol forced by --graphics that it did not confirm) shows the symbols.
  void drawSymbolsUnderImage(bool on) { symbolsUnderImage_ = on; }
  // Whether any graphics screen has been rendered.
  bool graphicsShown() const { return graphicsShown_; }

 private:
  // All that the text screen's picture is made of: text memory, the border, the lock states,
  // the cursor and the terminal's size. A render of the same again would find no change.
  struct TextScreenInputs {
    TerminalGeometry geometry;
    std::uint8_t videoMode = 0, border = 0, keyboardFlags = 0;
    std::uint8_t cursorRow = 0, cursorCol = 0, cursorStart = 0, cursorEnd = 0, charHeight = 0;
    bool cursorHidden = false;
    std::array<std::uint8_t, kTextBytes> textMemory{};
    explicit TextScreenInputs(const Pc& pc, const TerminalGeometry& geometry);
    friend bool operator==(const TextScreenInputs&, const TextScreenInputs&) = default;
  };
  struct ImagePlace {
    int top = 0, left = 0, rows = 0, cols = 0;
    int width = 0, height = 0;  // pixels
    friend bool operator==(const ImagePlace&, const ImagePlace&) = default;
  };
  // Where the picture goes: as an image, or in symbols.
  ImagePlace imagePlaceFor(const TerminalGeometry& geometry, bool symbols) const;
  static bool imageFits(const TerminalGeometry& geometry);
  void renderGraphics(const Pc& pc, const TerminalGeometry& geometry, std::string& out);
  void removeImage(std::string& out);
  void eraseEverything(std::string& out);

  CellWriter writer_;
  GraphicsProtocol graphics_;
  bool monochrome_;
  BlockSymbols symbols_;
  bool symbolsUnderImage_ = false, graphicsShown_ = false;
  std::optional<ImagePlace> imageShown_;
  std::vector<std::uint8_t> imageFrame_;  // the frame buffer the image shows
  // The text screen the terminal shows; empty after a graphics screen and when forgotten.
  std::optional<TextScreenInputs> textShown_;
  bool eraseFirst_ = false;  // forgotten: the next render begins by erasing the screen
};

// The keypad-transmit mode's sequences of a terminfo entry (smkx, rmkx): in it the keys send
// what the entry says they do (st sends its own Delete and Insert only then). Both empty when
// the entry has none, or none that is a plain sequence.
struct KeypadTransmit {
  std::string on, off;
};
KeypadTransmit terminfoKeypadTransmit(const std::string& term);

// What a terminfo entry says of the cursor's style: whether it can be set (the extended
// capability Ss, DECSCUSR), and the style that gives the terminal its own back (Se), -1 none.
struct CursorStyles {
  bool settable = false;
  int reset = -1;
};
CursorStyles terminfoCursorStyles(const std::string& term);

// The kitty keyboard protocol's disambiguate mode, pushed on its stack.
inline constexpr std::string_view kKittyKeyboardOn = "\x1b[>1u";
// The sequences that take the terminal over and give it back: the alternate screen, the
// keypad-transmit mode, no autowrap, bracketed paste, the kitty keyboard protocol's
// disambiguate mode when offered.
std::string enterSequence(bool kittyKeyboard, std::string_view keypadOn = {});
// cursorStyle: the DECSCUSR style the terminal reported, given back; -1: the style was never
// changed and is left alone.
std::string restoreSequence(bool kittyKeyboard, int cursorStyle, std::string_view keypadOff = {});
// How long start-up waits for the answers to the questions below (DA1, which every terminal
// answers and which is asked last, ends the wait early).
inline constexpr int kTerminalQueryTimeoutMs = 100;
// The start-up questions: kitty keyboard flags, kitty graphics, cell size in pixels, the
// cursor's style (DECRQSS), DA1.
// askStrings: the questions answered by strings (kitty graphics, DECRQSS for the cursor's
// style and for a direct colour), which the Linux console would print as text.
std::string querySequence(bool askCellSize, bool askStrings);

// --- Keys ---

struct InputEvent {
  enum class Kind { Key, Interrupt, Suspend } kind = Kind::Key;
  Key key;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// Terminal bytes to PC keys, through libtermkey with the terminfo of term. Answers to the
// start-up questions are taken out of the stream into replies().
class KeyDecoder {
 public:
  explicit KeyDecoder(const std::string& term);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  void push(std::string_view bytes);
  // The next complete event, if any.
  std::optional<InputEvent> next();
  // Bytes wait that may begin a longer sequence (a lone Esc so far); known after next().
  bool waitingForMore() const;
  // The waiting bytes taken as they are (the Esc timeout has passed).
  std::optional<InputEvent> flush();
  // Forgets every byte and answer taken so far, as a new decoder would start; the terminal's
  // key table, which is most of the cost of making one, stays loaded.
  void reset();

  struct Replies {
    bool deviceAttributes = false;  // DA1 answered: nothing more will come
    bool sixel = false, kittyGraphics = false, kittyKeyboard = false;
    int cellWidth = 0, cellHeight = 0;
    int cursorStyle = -1;  // the cursor's DECSCUSR style as the terminal reported it, -1: unknown
    bool directColour = false;  // the pen kept the exact colour it was given
  };
  const Replies& replies() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
