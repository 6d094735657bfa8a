// Terminal bytes to PC keys. libtermkey knows the terminals' sequences (terminfo, CSI, the
// kitty protocol's CSI u); this file maps its keys to what a PC keyboard buffer would hold.
#include <termkey.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "hosts/terminal.h"
#include "platform/cp857.h"
#include "platform/platform.h"

namespace {

InputEvent keyEvent(Key key) {
  return {InputEvent::Kind::Key, key};
}

// The key as an event, where there is one.
std::optional<InputEvent> keyEvent(const std::optional<Key>& key) {
  if (!key) return std::nullopt;
  return keyEvent(*key);
}

std::optional<Key> symbolKey(TermKeySym sym, bool shift) {
  switch (sym) {
    case TERMKEY_SYM_ENTER: return kEnter;
    case TERMKEY_SYM_ESCAPE: return kEsc;
    case TERMKEY_SYM_TAB: return shift ? kShiftTab : kTab;
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL: return kBackspace;  // the byte 7Fh comes from the Backspace key
    case TERMKEY_SYM_SPACE: return Key{' ', 0};
    case TERMKEY_SYM_DELETE: return extendedKey(scan::Del);
    case TERMKEY_SYM_INSERT: return extendedKey(scan::Ins);
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND: return extendedKey(scan::Home);  // "Find" and "Select" are what some
    case TERMKEY_SYM_END:                                   // terminals call Home and End
    case TERMKEY_SYM_SELECT: return extendedKey(scan::End);
    case TERMKEY_SYM_PAGEUP: return extendedKey(scan::PgUp);
    case TERMKEY_SYM_PAGEDOWN: return extendedKey(scan::PgDn);
    case TERMKEY_SYM_UP: return extendedKey(scan::Up);
    case TERMKEY_SYM_DOWN: return extendedKey(scan::Down);
    case TERMKEY_SYM_LEFT: return extendedKey(scan::Left);
    case TERMKEY_SYM_RIGHT: return extendedKey(scan::Right);
    default: return std::nullopt;
  }
}

// Ctrl and a letter: the control code, except the two that act on the program.
std::optional<InputEvent> controlLetter(long codepoint) {
  const std::optional<Key> key = controlKey(static_cast<char32_t>(codepoint));
  if (!key) return std::nullopt;
  switch (key->character) {
    case 'C' & 0x1F: return InputEvent{InputEvent::Kind::Interrupt, {}};
    case 'Z' & 0x1F: return InputEvent{InputEvent::Kind::Suspend, {}};
    // A terminal sends the same byte for these as for Backspace, Tab and Enter.
    case 'H' & 0x1F: return keyEvent(kBackspace);
    case 'I' & 0x1F: return keyEvent(kTab);
    case 'M' & 0x1F: return keyEvent(kEnter);
    default: return keyEvent(*key);
  }
}

// kitty's keyboard protocol names the keypad's keys by codes of their own (private-use
// characters), 57399 (KP_0) to 57427 (KP_Begin). The digits and the point come only with the
// terminal's Num Lock on, the keys printed under them only with it off: the code says which the
// user meant, whatever the emulated Num Lock holds. "=" and the separator are on no PC keypad.
constexpr long kKittyKeypadFirst = 57399, kKittyKeypadLast = 57427;

std::optional<Key> kittyKeypadKey(long code) {
  constexpr long kDecimal = 57409, kDivide = 57410, kMultiply = 57411, kMinus = 57412,
                 kPlus = 57413, kEnter = 57414, kLeft = 57417, kBegin = 57427;
  if (code >= kKittyKeypadFirst && code <= kDecimal) {
    return keypadKey(
        static_cast<KeypadKey>(static_cast<int>(KeypadKey::Digit0) + (code - kKittyKeypadFirst)),
        true);
  }
  switch (code) {
    case kDivide: return keypadKey(KeypadKey::Divide, true);
    case kMultiply: return keypadKey(KeypadKey::Multiply, true);
    case kMinus: return keypadKey(KeypadKey::Minus, true);
    case kPlus: return keypadKey(KeypadKey::Plus, true);
    case kEnter: return keypadKey(KeypadKey::Enter, true);
    default: break;
  }
  // KP_Left, KP_Right, KP_Up, KP_Down, KP_Page_Up, KP_Page_Down, KP_Home, KP_End, KP_Insert,
  // KP_Delete, KP_Begin: the keypad's keys 4, 6, 8, 2, 9, 3, 7, 1, 0, the point and 5.
  static constexpr KeypadKey kUnder[] = {KeypadKey::Digit4,  KeypadKey::Digit6, KeypadKey::Digit8,
                                         KeypadKey::Digit2,  KeypadKey::Digit9, KeypadKey::Digit3,
                                         KeypadKey::Digit7,  KeypadKey::Digit1, KeypadKey::Digit0,
                                         KeypadKey::Decimal, KeypadKey::Digit5};
  if (code >= kLeft && code <= kBegin) return keypadKey(kUnder[code - kLeft], false);
  return std::nullopt;
}

// A keypad key in keypad-transmit mode (SS3 p … y, n, M and the operators). Terminals send
// these codes for the digits' positions only where their own Num Lock is off (rxvt-unicode and
// mlterm: KP_Home is "Esc O w", KP_Delete "Esc O n"); with Num Lock on they type the digits as
// digits, as xterm, st, kitty and tmux do either way. So a code is the key printed under the
// digit, as a PC keypad gives it with Num Lock off: the program's own lamp was turned on by its
// title screen, and no terminal lets the user turn it off again.
std::optional<Key> transmittedKeypadKey(TermKeySym sym) {
  switch (sym) {
    case TERMKEY_SYM_KPENTER: return keypadKey(KeypadKey::Enter, true);
    case TERMKEY_SYM_KPPLUS: return keypadKey(KeypadKey::Plus, true);
    case TERMKEY_SYM_KPMINUS: return keypadKey(KeypadKey::Minus, true);
    case TERMKEY_SYM_KPMULT: return keypadKey(KeypadKey::Multiply, true);
    case TERMKEY_SYM_KPDIV: return keypadKey(KeypadKey::Divide, true);
    case TERMKEY_SYM_KPPERIOD: return keypadKey(KeypadKey::Decimal, false);
    default: break;
  }
  if (sym >= TERMKEY_SYM_KP0 && sym <= TERMKEY_SYM_KP9) {
    return keypadKey(
        static_cast<KeypadKey>(static_cast<int>(KeypadKey::Digit0) + (sym - TERMKEY_SYM_KP0)),
        false);
  }
  return std::nullopt;  // "=" and the separator: on no PC keypad
}

std::optional<Key> characterKey(long codepoint) {
  const auto code = unicodeToCp857(static_cast<char32_t>(codepoint));
  if (!code || *code == 0) return std::nullopt;
  return Key{*code, 0};
}

// Terminal input is UTF-8. Only whole, well-formed characters reach libtermkey: a malformed
// byte (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF) is no
// key a PC keyboard gives. The C1 controls come raw (a byte 80h–9Fh where a character would
// begin) or as the characters U+0080–U+009F. Those that begin a control sequence or string, or
// end a string, are read as their 7-bit forms, Esc and a byte 40h–5Fh: a terminal left sending
// 8-bit controls, or an earlier program's late answer, is then taken out as the 7-bit one is.
// The others are no key either (libtermkey would read them as Alt and a letter: 8Eh as
// Alt-Ctrl-N).
// A final byte libtermkey knows nothing of: the sequence it ends is dropped as unknown.
constexpr char kUnknownFinal = 'x';

class CharacterFilter {
 public:
  // Gives character(bytes) each whole character, control(byte) each C1 control read as Esc and
  // byte.
  template <class Character, class Control>
  void pass(char c, Character&& character, Control&& control) {
    pending_ += c;
    while (!pending_.empty()) {
      std::size_t end = 0;
      const std::optional<char32_t> u = cp857_detail::nextUtf8(pending_, end);
      const bool cutShort =
          !u && end == pending_.size() && cp857_detail::utf8Length(pending_[0]) > pending_.size();
      if (cutShort) return;  // the rest of the character is still to come
      const auto raw = static_cast<std::uint8_t>(pending_[0]);
      const char32_t code = u ? *u : raw >= 0x80 && raw < 0xA0 ? raw : 0;
      if (u && (*u < 0x80 || *u >= 0xA0)) {
        character(std::string_view(pending_).substr(0, end));
      } else if (code >= 0x80 && code < 0xA0 && readAsSevenBit(code)) {
        control(static_cast<char>(code - 0x40));
      }
      pending_.erase(0, end);
    }
  }
  bool holding() const { return !pending_.empty(); }
  void reset() { pending_.clear(); }

 private:
  // DCS, SOS, CSI, ST, OSC, PM and APC. SS3 stays out: libtermkey makes Alt-O and a key of an
  // SS3 it does not know.
  static bool readAsSevenBit(char32_t code) {
    return code == 0x90 || code == 0x98 || (code >= 0x9B && code <= 0x9F);
  }

  std::string pending_;  // the start of a character
};

// libtermkey (0.22) trusts the parameters of a CSI sequence: with an intermediate byte
// (20h–2Fh) or a private marker before a cursor or function key letter it reads past its key
// table ("Esc [ - A" crashes it), and "Esc [ u", "Esc [ ~" or an empty parameter make it use
// values it never set, which can come out as a made-up key. Keys and the answers the host asks
// for have one shape: up to 16 parameters of 1–9 digits, separated by ";", after a private
// marker only in answers. Any other CSI sequence gets a final byte libtermkey knows nothing of,
// and is dropped as unknown. The "<" marker, which no answer has, becomes "=": after "Esc [ <"
// xterm's terminfo has libtermkey take three bytes for a mouse report, whatever they are.
// An Esc inside a CSI sequence cancels it (a reply cut short, then a key): the sequence so far
// is ended as unknown and the Esc begins anew. The guard follows the bytes as libtermkey parses
// them: Alt (Esc) before anything, CSI and SS3 after Esc (the character filter gives an 8-bit CSI
// as its 7-bit form).
class CsiGuard {
 public:
  void pass(char c, std::string& out) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b != 0x1B) escapesInRow_ = 0;
    if (passWithinSequence(c, out)) return;
    at_ = b == 0x1B ? At::Escape : At::Text;
    if (b == 0x1B) ++escapesInRow_;
    out += c;
  }
  // Two Escs passed in a row, nothing after them yet.
  bool twoEscapes() const { return at_ == At::Escape && escapesInRow_ >= 2; }
  // A CSI sequence has begun and not ended.
  bool inCsi() const { return at_ == At::Csi; }
  // The last byte passed was an Esc that nothing has followed yet.
  bool atEscape() const { return at_ == At::Escape; }
  // libtermkey has taken everything it held (the Esc timeout).
  void reset() { *this = CsiGuard{}; }

  // The answer to DA1 that passed since the last call: whether it listed sixel (feature 4).
  std::optional<bool> deviceAttributes() { return std::exchange(deviceAttributes_, {}); }

 private:
  static constexpr std::string_view kKeyLetters = "ABCDEFHPQRSZ";
  static constexpr std::size_t kMaxParameterBytes = 16 * 10;
  static constexpr int kMaxSeparators = 15;

  void startCsi() {
    at_ = At::Csi;
    parameters_.clear();
    tooLong_ = false;
    separators_ = 0;
  }

  static bool finalByte(std::uint8_t b) { return b >= 0x40 && b < 0x80; }

  // c passed as a byte of the sequence that the bytes before it began; false when it begins
  // anew, read as from the start.
  bool passWithinSequence(char c, std::string& out) {
    switch (at_) {
      case At::Csi: return passInCsi(c, out);
      case At::Ss3: return passAfterSs3(c, out);
      case At::Escape: return passAfterEscape(c, out);
      case At::Text: break;
    }
    return false;
  }

  // After SS3 the key's own byte, or no SS3 after all: Alt and "O" came.
  bool passAfterSs3(char c, std::string& out) {
    at_ = At::Text;
    if (!finalByte(static_cast<std::uint8_t>(c))) return false;
    out += c;
    return true;
  }

  // After Esc: "[" begins a CSI sequence, "O" an SS3 one; anything else was Alt with it.
  bool passAfterEscape(char c, std::string& out) {
    at_ = c == '[' ? At::Csi : c == 'O' ? At::Ss3 : At::Text;
    if (at_ == At::Text) return false;
    if (at_ == At::Csi) startCsi();
    out += c;
    return true;
  }

  // In a CSI sequence an Esc cancels it (ended as unknown, the Esc begins anew), a final byte
  // ends it, any other is one of its parameters.
  bool passInCsi(char c, std::string& out) {
    if (c == '\x1b') {
      out += kUnknownFinal;
      return false;
    }
    if (finalByte(static_cast<std::uint8_t>(c))) {
      endCsi(c, out);
    } else {
      passParameterByte(c, out);
    }
    return true;
  }

  void endCsi(char final, std::string& out) {
    at_ = At::Text;
    if (takeDeviceAttributes(final)) {  // taken here, dropped there
      out += kUnknownFinal;
      return;
    }
    out += wellFormed(final) ? final : kUnknownFinal;
  }

  void passParameterByte(char c, std::string& out) {
    tooLong_ = tooLong_ || parameters_.size() == kMaxParameterBytes;
    if (!tooLong_) parameters_ += c;
    // libtermkey parses up to 17 parameters into arrays of 16 (its own and the one
    // termkey_interpret_csi fills): a sequence keeps at most 15 separators on its way there,
    // which also makes it too long to be a key (wellFormed).
    if (c == ';' && ++separators_ > kMaxSeparators) return;
    out += parameters_ == "<" ? '=' : c;
  }

  // DA1's answer, "Esc [ ? Ps ; … c", is read here: terminals send it with empty or omitted
  // parameters ("Esc [ ? 62 ; c"), which libtermkey's parameter reading does not take.
  bool takeDeviceAttributes(char final) {
    if (final != 'c' || tooLong_ || parameters_.rfind('?', 0) != 0) return false;
    std::string_view p = std::string_view(parameters_).substr(1);
    if (p.find_first_not_of("0123456789;") != std::string_view::npos) return false;
    bool sixel = false;
    for (;;) {
      const std::size_t end = std::min(p.find(';'), p.size());
      sixel = sixel || p.substr(0, end) == "4";
      if (end == p.size()) break;
      p.remove_prefix(end + 1);
    }
    deviceAttributes_ = sixel;
    return true;
  }

  bool wellFormed(char final) const {
    if (tooLong_ || separators_ > kMaxSeparators) return false;
    // "Esc [ M" begins a mouse report, after which libtermkey takes the next three bytes
    // whatever they are; the host asks for no mouse reports, so it is none, and what follows
    // it is read as typed.
    if (final == 'M') return false;
    std::string_view p = parameters_;
    if (!p.empty() && p[0] >= '<' && p[0] <= '?') {
      // Only answers have a private marker; with a key's letter, libtermkey reads past its
      // table again.
      if (kKeyLetters.find(final) != std::string_view::npos) return false;
      p.remove_prefix(1);
    }
    if (p.empty()) return final != 'u' && final != '~';  // these two need a number
    const std::optional<Numbers> numbers = numbersOf(p);
    // xterm's "Esc [ 27 ; modifiers ; character ~": libtermkey reads the third number whether
    // or not it came, and makes a key of whatever its array held there.
    return numbers && !(final == '~' && numbers->first == 27 && numbers->count < 3);
  }

  struct Numbers {
    int count = 0;
    long first = 0;
  };
  // Parameters as keys and answers have them: up to 16 numbers of 1–9 digits, separated by ";".
  static std::optional<Numbers> numbersOf(std::string_view p) {
    Numbers numbers;
    for (;;) {
      const std::size_t end = std::min(p.find(';'), p.size());
      const std::string_view number = p.substr(0, end);
      if (!decimalNumber(number) || ++numbers.count > 16) return std::nullopt;
      if (numbers.count == 1) numbers.first = std::stol(std::string(number));
      if (end == p.size()) return numbers;
      p.remove_prefix(end + 1);
    }
  }
  static bool decimalNumber(std::string_view number) {
    return !number.empty() && number.size() <= 9 &&
           std::all_of(number.begin(), number.end(), [](char d) { return d >= '0' && d <= '9'; });
  }

  enum class At { Text, Escape, Ss3, Csi } at_ = At::Text;
  std::string parameters_;
  bool tooLong_ = false;
  int separators_ = 0;
  std::optional<bool> deviceAttributes_;
  int escapesInRow_ = 0;
};

}  // namespace

struct KeyDecoder::State {
  TermKey* termkey = nullptr;
  Replies replies;
  bool inPaste = false;
  bool heldEscape = false;  // a trailing Esc, held until the next byte shows what it begins
  // The Linux console's F1–F5 are "Esc [ [ A" … "Esc [ [ E", but libtermkey takes "Esc [ [" for
  // a whole (unknown) CSI sequence when the bytes so far end there: a trailing "Esc [",
  // "Esc [ [" or "Esc O" is held back until more comes, like a trailing Esc. When nothing
  // comes, it was cut short and is dropped.
  static constexpr std::string_view kHeldStarts[] = {"\x1b[[", "\x1b[", "\x1bO"};
  std::string heldStart;
  // Inside a control string, the byte after its Esc: ']' an operating system command, 'P' a
  // device control string (the cursor style's answer), '_' an application program command
  // (kitty graphics' answers), '^' a privacy message, 'X' a start of string; 0 none.
  char inString = 0;
  // The string's first bytes: the answers read from strings are far shorter, and a longer
  // string (a late clipboard answer) is no answer asked for.
  static constexpr std::size_t kMaxStringBytes = 256;
  std::string body;
  bool bodyCut = false;         // the string had more bytes than kept
  bool escapeInString = false;  // the string's last byte was an Esc: ST, or the string ends
  bool incomplete = false;      // libtermkey holds the start of a longer sequence
  std::vector<InputEvent> queued;
  CharacterFilter filter;
  CsiGuard guard;

  void take(std::string_view bytes);
  // eightBit: c is the second byte of a C1 control read as Esc and c.
  void takeCharacterByte(char c, std::string& pass, bool eightBit = false);
  void takeControl(char final, std::string& pass);
  bool beginsString(char c, bool eightBit) const;
  void endCutShort();
  void endBeforeString(std::string& pass);
  void takeOutPending(std::string& pass);
  // Translates the keys libtermkey holds whole (took: any came); TERMKEY_RES_AGAIN when the
  // start of a longer sequence is left.
  TermKeyResult takeWholeKeys(bool& took);
  // Translates the next key libtermkey holds, as it is if it is the start of a sequence.
  bool takeForcedKey();
  void pushAll(std::string_view bytes);
  void translate(const TermKeyKey& key);
  std::optional<InputEvent> eventOf(const TermKeyKey& key) const;
  std::optional<InputEvent> characterEvent(const TermKeyKey& key) const;
  std::optional<InputEvent> symbolEvent(const TermKeyKey& key) const;
  void translateReply(const TermKeyKey& key);
  void noteDeviceAttributes();
  void takeString();
  void noteGraphicsAnswer();
  void noteSettingAnswer();
  void dropString();
};

// A string that ended: the answers asked for are read from it; a string cut to its first bytes is
// none of them.
void KeyDecoder::State::takeString() {
  if (!bodyCut && inString == '_') noteGraphicsAnswer();
  if (!bodyCut && inString == 'P') noteSettingAnswer();
  dropString();
}

// kitty's answer to the graphics query: "G i=31 ; OK".
void KeyDecoder::State::noteGraphicsAnswer() {
  if (body.starts_with("G") && body.find(";OK") != std::string::npos) replies.kittyGraphics = true;
}

// DECRQSS's answers, "1 $ r" and the setting: "Ps SP q" the cursor's style (DECSCUSR), or the
// pen as the terminal holds it (SGR), the direct colour kept or not.
void KeyDecoder::State::noteSettingAnswer() {
  if (!body.starts_with("1$r")) return;
  if (body.size() >= 6 && body.ends_with(" q")) {
    const std::string_view style = std::string_view(body).substr(3, body.size() - 5);
    if (style.size() == 1 && style[0] >= '0' && style[0] <= '6')
      replies.cursorStyle = style[0] - '0';
  }
  if (body.ends_with("m") &&
      (body.find("38:2") != std::string::npos || body.find("38;2") != std::string::npos)) {
    replies.directColour = true;
  }
}

void KeyDecoder::State::dropString() {
  inString = 0;
  body.clear();
  bodyCut = false;
  escapeInString = false;
}

void KeyDecoder::State::take(std::string_view bytes) {
  std::string pass = std::exchange(heldStart, {});
  for (char c : bytes) {
    filter.pass(
        c,
        [&](std::string_view character) {
          for (char b : character) takeCharacterByte(b, pass);
        },
        [&](char final) { takeControl(final, pass); });
  }
  for (const std::string_view start : kHeldStarts) {
    if (!pass.ends_with(start)) continue;
    heldStart = start;
    pass.resize(pass.size() - start.size());
    break;
  }
  noteDeviceAttributes();
  pushAll(pass);
}

void KeyDecoder::State::noteDeviceAttributes() {
  if (const std::optional<bool> sixel = guard.deviceAttributes()) {
    replies.deviceAttributes = true;
    replies.sixel = *sixel;
  }
}

// Control strings are taken out here whole, whatever they hold, so that no answer is typed:
// operating system commands (Esc ] …, a late answer to an earlier program's colour question),
// device control strings (Esc P …, the cursor's style), application program commands (Esc _ …,
// kitty's graphics answers), privacy messages (Esc ^ …) and start of string (Esc X …). ST
// (Esc \) ends each, BEL an operating system command too (xterm ends its answers with the
// terminator of the question). An Esc with anything else ends the string there, cut short, and
// begins what follows (a reply cut short, then the next one); a string that never ends is
// dropped when the Esc timeout passes, and typing goes on after it.
void KeyDecoder::State::takeCharacterByte(char c, std::string& pass, bool eightBit) {
  if (inString) {
    if (!std::exchange(escapeInString, false)) {
      if (c == '\x1b') {
        escapeInString = true;
      } else if (c == '\a' && inString == ']') {
        takeString();
      } else if (body.size() < kMaxStringBytes) {
        body += c;
      } else {
        bodyCut = true;
      }
      return;
    }
    if (c == '\\') {
      takeString();
      return;
    }
    dropString();
    heldEscape = true;
  }
  if (heldEscape) {
    heldEscape = false;
    // A DA1 answer just read counts for the bytes after it in the same read too, so that the
    // keys never depend on how the reads split the input.
    noteDeviceAttributes();
    if (beginsString(c, eightBit)) {
      endBeforeString(pass);
      inString = c;
      return;
    }
    // Esc Esc and a key is Alt and Esc and that key; a third Esc in a row begins anew (the
    // two before it are Esc twice), so that libtermkey never reads Alt within Alt within Alt,
    // where a long run of Escs overran its buffer.
    if (guard.twoEscapes()) takeOutPending(pass);
    guard.pass('\x1b', pass);
  }
  if (c == '\x1b') {
    heldEscape = true;
    return;
  }
  guard.pass(c, pass);
}

// A C1 control from the character filter, as Esc and final.
void KeyDecoder::State::takeControl(char final, std::string& pass) {
  takeCharacterByte('\x1b', pass);
  takeCharacterByte(final, pass, true);
}

// Alt with "]", "^" or "_" gives no PC key. Esc P and Esc X are also Alt-Shift-P and
// Alt-Shift-X: strings while the start-up questions wait for their answers, keys once DA1, the
// last, is answered; 8-bit forms no key has.
bool KeyDecoder::State::beginsString(char c, bool eightBit) const {
  switch (c) {
    case ']':
    case '^':
    case '_': return true;
    case 'P':
    case 'X': return eightBit || !replies.deviceAttributes;
    default: return false;
  }
}

// libtermkey holds 256 bytes and takes no more than it has room for: a longer read (a paste)
// is given in parts, the keys of each taken out before the next part goes in.
void KeyDecoder::State::pushAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = termkey_push_bytes(termkey, bytes.data(), bytes.size());
    if (taken != static_cast<std::size_t>(-1)) bytes.remove_prefix(taken);
    if (bytes.empty()) return;
    bool took = taken > 0 && taken != static_cast<std::size_t>(-1);
    // Full of the start of one sequence (the guard keeps every sequence shorter): take what is
    // there as it is.
    if (takeWholeKeys(took) == TERMKEY_RES_AGAIN && !took) took = takeForcedKey();
    if (!took) return;  // a full buffer always holds a key: never met
  }
}

TermKeyResult KeyDecoder::State::takeWholeKeys(bool& took) {
  TermKeyKey key;
  TermKeyResult result;
  while ((result = termkey_getkey(termkey, &key)) == TERMKEY_RES_KEY) {
    translate(key);
    took = true;
  }
  return result;
}

bool KeyDecoder::State::takeForcedKey() {
  TermKeyKey key;
  if (termkey_getkey_force(termkey, &key) != TERMKEY_RES_KEY) return false;
  translate(key);
  return true;
}

// What was passed before a string ends where it begins, so that nothing after the string joins
// it: an Esc just before it was the Esc key (Esc, an answer, then "[" is Esc and "["), a CSI
// sequence it cut off is ended as unknown, and so is a start held back ("Esc O", "Esc [ ["),
// made "Esc [" and the unknown final: its Esc ends what libtermkey holds before it, as it would
// have had the start come whole.
void KeyDecoder::State::endBeforeString(std::string& pass) {
  if (guard.atEscape()) {
    takeOutPending(pass);
    return;
  }
  for (const std::string_view start : {"\x1b[[", "\x1bO"}) {
    if (!pass.ends_with(start)) continue;
    pass.resize(pass.size() - start.size());
    pass += "\x1b[";
    break;
  }
  if (guard.inCsi() || pass.ends_with("\x1b[")) pass += kUnknownFinal;
  guard.reset();
}

// What is passed so far, and the Esc it ends with, taken out as keys now.
void KeyDecoder::State::takeOutPending(std::string& pass) {
  pushAll(pass);
  pass.clear();
  bool took = false;
  if (takeWholeKeys(took) == TERMKEY_RES_AGAIN) {
    while (takeForcedKey()) {
    }
  }
  guard.reset();
}

// The Esc timeout has passed: a lone Esc is the Esc key; the start of a sequence that never
// ended (a reply cut short) is no key at all.
void KeyDecoder::State::endCutShort() {
  if (inString) dropString();  // a string that never ended, its Esc with it
  filter.reset();
  if (!heldStart.empty()) {  // libtermkey never had it
    heldStart.clear();
    guard.reset();
  }
  std::string pass;
  if (guard.inCsi()) {
    pass += kUnknownFinal;
    guard.reset();
  }
  if (heldEscape) {
    heldEscape = false;
    if (guard.twoEscapes()) takeOutPending(pass);
    guard.pass('\x1b', pass);
  }
  pushAll(pass);
}

void KeyDecoder::State::translateReply(const TermKeyKey& key) {
  long args[16];
  std::size_t count = 16;
  unsigned long command = 0;
  if (termkey_interpret_csi(termkey, &key, args, &count, &command) != TERMKEY_RES_KEY) return;
  if (command == '~' && count >= 1 && (args[0] == 200 || args[0] == 201)) {
    inPaste = args[0] == 200;  // bracketed paste begins or ends
  } else if (command == (('?' << 8) | 'u')) {
    replies.kittyKeyboard = true;
  } else if (command == 't' && count >= 3 && args[0] == 6) {
    replies.cellHeight = static_cast<int>(args[1]);
    replies.cellWidth = static_cast<int>(args[2]);
  }
}

void KeyDecoder::State::translate(const TermKeyKey& key) {
  if (key.type == TERMKEY_TYPE_UNKNOWN_CSI) {
    translateReply(key);
    return;
  }
  const std::optional<InputEvent> event = eventOf(key);
  if (!event) return;
  // Alt with another key is that key (as on a PC); Alt and Esc is Esc typed twice in a row.
  if ((key.modifiers & TERMKEY_KEYMOD_ALT) && event->key == kEsc) queued.push_back(*event);
  queued.push_back(*event);
}

std::optional<InputEvent> KeyDecoder::State::eventOf(const TermKeyKey& key) const {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE: return characterEvent(key);
    case TERMKEY_TYPE_KEYSYM: return symbolEvent(key);
    case TERMKEY_TYPE_FUNCTION:
      if (inPaste) return std::nullopt;
      return keyEvent(functionKey(key.code.number));
    default: return std::nullopt;
  }
}

std::optional<InputEvent> KeyDecoder::State::characterEvent(const TermKeyKey& key) const {
  const bool ctrl = key.modifiers & TERMKEY_KEYMOD_CTRL;
  const bool alt = key.modifiers & TERMKEY_KEYMOD_ALT;
  // A keypad key with Ctrl, Alt or a lock is that key, as the cursor keys are.
  if (key.code.codepoint >= kKittyKeypadFirst && key.code.codepoint <= kKittyKeypadLast) {
    return keyEvent(kittyKeypadKey(key.code.codepoint));
  }
  if (inPaste && (ctrl || alt)) return std::nullopt;  // a pasted control byte is not a command
  if (ctrl && alt) return std::nullopt;               // a PC gives no key for these
  if (alt) return keyEvent(altKey(static_cast<char32_t>(key.code.codepoint)));
  if (ctrl) return controlLetter(key.code.codepoint);
  return keyEvent(characterKey(key.code.codepoint));
}

std::optional<InputEvent> KeyDecoder::State::symbolEvent(const TermKeyKey& key) const {
  // A paste types its characters; its line ends and tabs do not act as keys.
  if (inPaste && key.code.sym != TERMKEY_SYM_SPACE) return std::nullopt;
  // Ctrl-Z where terminfo names it the suspend key (the Linux console's kspd).
  if (key.code.sym == TERMKEY_SYM_SUSPEND) return InputEvent{InputEvent::Kind::Suspend, {}};
  if (key.code.sym >= TERMKEY_SYM_KP0 && key.code.sym <= TERMKEY_SYM_KPEQUALS) {
    return keyEvent(transmittedKeypadKey(key.code.sym));
  }
  return keyEvent(symbolKey(key.code.sym, key.modifiers & TERMKEY_KEYMOD_SHIFT));
}

KeyDecoder::KeyDecoder(const std::string& term) : state_(std::make_unique<State>()) {
  state_->termkey = termkey_new_abstract(term.c_str(), TERMKEY_FLAG_UTF8);
  if (!state_->termkey) throw std::runtime_error("uçbirim tuşları çözülemiyor (libtermkey)");
}

KeyDecoder::~KeyDecoder() {
  termkey_destroy(state_->termkey);
}

void KeyDecoder::push(std::string_view bytes) {
  state_->take(bytes);
}

std::optional<InputEvent> KeyDecoder::next() {
  State& s = *state_;
  for (;;) {
    if (!s.queued.empty()) {
      const InputEvent event = s.queued.front();
      s.queued.erase(s.queued.begin());
      return event;
    }
    TermKeyKey key;
    const TermKeyResult result = termkey_getkey(s.termkey, &key);
    s.incomplete = result == TERMKEY_RES_AGAIN;
    if (result != TERMKEY_RES_KEY) return std::nullopt;
    s.translate(key);
  }
}

bool KeyDecoder::waitingForMore() const {
  const State& s = *state_;
  return s.heldEscape || !s.heldStart.empty() || s.inString || s.incomplete || s.filter.holding();
}

std::optional<InputEvent> KeyDecoder::flush() {
  State& s = *state_;
  s.endCutShort();
  while (s.takeForcedKey()) {
  }
  s.incomplete = false;
  s.guard.reset();
  return next();
}

void KeyDecoder::reset() {
  TermKeyKey key;
  while (termkey_getkey_force(state_->termkey, &key) == TERMKEY_RES_KEY) {
  }
  TermKey* termkey = state_->termkey;
  *state_ = State{};
  state_->termkey = termkey;
}

const KeyDecoder::Replies& KeyDecoder::replies() const {
  return state_->replies;
}
