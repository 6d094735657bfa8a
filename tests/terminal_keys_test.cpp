// The terminal host's key decoder fed bytes. Its cases are transcripts in tests/terminal_keys/
// (README.md there describes them): what a terminal sends, read by read, and the keys and
// answers the decoder makes of it. What stays here are the sweeps a transcript would only
// restate as a loop: every kind of control string in every form however the reads cut it, a
// decoder reset after any half-read input, and the wait for the Esc timeout itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "hosts/headless.h"  // parseKeyScript: a transcript names keys as a key script does
#include "hosts/terminal.h"
#include "platform/keys.h"

namespace {

const InputEvent kInterrupt{InputEvent::Kind::Interrupt, {}};
const InputEvent kSuspend{InputEvent::Kind::Suspend, {}};

// --- Driving the decoder ---

// What the host does when no byte comes within the Esc timeout: the bytes that wait are taken
// as they are.
void timeoutPasses(KeyDecoder& decoder, std::vector<InputEvent>& events) {
  if (!decoder.waitingForMore()) return;
  while (auto e = decoder.flush()) events.push_back(*e);
}

// Each read is pushed and decoded before the next comes; at the end the Esc timeout passes.
std::vector<InputEvent> decode(KeyDecoder& decoder, const std::vector<std::string>& reads) {
  std::vector<InputEvent> events;
  for (const std::string& read : reads) {
    decoder.push(read);
    while (auto e = decoder.next()) events.push_back(*e);
  }
  timeoutPasses(decoder, events);
  return events;
}

// The reads a terminal's bytes may come in: whole, a byte at a time, and cut in two at every
// byte.
std::vector<std::vector<std::string>> everySplit(const std::string& bytes) {
  std::vector<std::vector<std::string>> splits = {{bytes}, {}};
  for (char c : bytes) splits[1].push_back(std::string(1, c));
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    splits.push_back({bytes.substr(0, cut), bytes.substr(cut)});
  }
  return splits;
}

// --- The transcripts' notation, for what a failure shows ---

// One byte as a transcript's quoted text writes it.
std::string escapedByte(char c) {
  switch (c) {
    case '\x1b': return "\\e";
    case '\a': return "\\a";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: break;
  }
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return std::string(1, c);
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", b);
  return hex;
}

// Pieces of quoted text (a byte's or a key's each) in quotes, a run of one piece as "piece" * N,
// as a transcript would write them.
std::string quotedPieces(const std::vector<std::string>& pieces) {
  constexpr std::size_t kLongRun = 8;
  std::string out, open;
  const auto append = [&](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
  const auto close = [&] {
    if (!open.empty()) append('"' + open + '"');
    open.clear();
  };
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t end = i;
    while (end < pieces.size() && pieces[end] == pieces[i]) ++end;
    if (end - i >= kLongRun) {
      close();
      append('"' + pieces[i] + "\" * " + std::to_string(end - i));
    } else {
      for (std::size_t j = i; j < end; ++j) open += pieces[j];
    }
    i = end;
  }
  close();
  return out.empty() ? "\"\"" : out;
}

std::string quotedBytes(std::string_view bytes) {
  std::vector<std::string> pieces;
  for (char c : bytes) pieces.push_back(escapedByte(c));
  return quotedPieces(pieces);
}

std::string quotedReads(const std::vector<std::string>& reads) {
  std::string text;
  for (const std::string& read : reads) text += (text.empty() ? "" : " | ") + quotedBytes(read);
  return text;
}

// Events as a key script names them, and the two that act on the run by their own names.
std::string quotedKeys(const std::vector<InputEvent>& events) {
  if (events.empty()) return "nothing";
  std::vector<std::string> pieces;
  for (const InputEvent& e : events) {
    std::string name = e.kind == InputEvent::Kind::Key         ? keyName(e.key)
                       : e.kind == InputEvent::Kind::Interrupt ? "{interrupt}"
                                                               : "{suspend}";
    if (name == "\"" || name == "\\") name.insert(0, "\\");
    pieces.push_back(name);
  }
  return quotedPieces(pieces);
}

// The answers in a transcript's words, in a fixed order; "none" as a new decoder has them.
std::string describeReplies(const KeyDecoder::Replies& r) {
  std::string text;
  const auto word = [&](bool on, const std::string& name) {
    if (on) text += (text.empty() ? "" : " ") + name;
  };
  word(r.deviceAttributes, "da1");
  word(r.sixel, "sixel");
  word(r.kittyGraphics, "kitty-graphics");
  word(r.kittyKeyboard, "kitty-keyboard");
  word(r.directColour, "direct-colour");
  word(r.cellWidth != 0 || r.cellHeight != 0,
       "cell=" + std::to_string(r.cellWidth) + "x" + std::to_string(r.cellHeight));
  word(r.cursorStyle != -1, "cursor=" + std::to_string(r.cursorStyle));
  return text.empty() ? "none" : text;
}

// A key script with {interrupt} and {suspend} among its keys; throws KeyScriptError.
std::vector<InputEvent> eventsNamed(std::string_view script) {
  std::vector<InputEvent> events;
  std::string keys;
  const auto takeKeys = [&] {
    for (const Key& key : parseKeyScript(keys)) events.push_back({InputEvent::Kind::Key, key});
    keys.clear();
  };
  while (!script.empty()) {
    std::size_t length = 1;
    if (script.starts_with("{{")) {
      length = 2;
    } else if (script.starts_with("{interrupt}") || script.starts_with("{suspend}")) {
      takeKeys();
      const bool interrupt = script.starts_with("{interrupt}");
      events.push_back(interrupt ? kInterrupt : kSuspend);
      script.remove_prefix(interrupt ? std::size("{interrupt}") - 1 : std::size("{suspend}") - 1);
      continue;
    }
    keys += script.substr(0, length);
    script.remove_prefix(length);
  }
  takeKeys();
  return events;
}

// --- Reading transcripts ---

struct Token {
  bool quoted = false;  // a quoted text, its escapes undone; else a word
  std::string text;
};

// A line's words and quoted texts; empty with the reason in error when it cannot be read.
std::vector<Token> tokens(std::string_view line, std::string& error) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] != '"') {
      const std::size_t end = std::min(line.find_first_of(" \t\"", i), line.size());
      out.push_back({false, std::string(line.substr(i, end - i))});
      i = end;
      continue;
    }
    Token text{true, {}};
    for (++i;; ++i) {
      if (i >= line.size()) {
        error = "a quoted text that is not closed";
        return {};
      }
      if (line[i] == '"') break;
      if (line[i] != '\\') {
        text.text += line[i];
        continue;
      }
      if (++i >= line.size()) {
        error = "a \\ that ends the line";
        return {};
      }
      switch (line[i]) {
        case 'e': text.text += '\x1b'; break;
        case 'a': text.text += '\a'; break;
        case 't': text.text += '\t'; break;
        case 'r': text.text += '\r'; break;
        case 'n': text.text += '\n'; break;
        case '\\': text.text += '\\'; break;
        case '"': text.text += '"'; break;
        case 'x': {
          unsigned value = 0;
          const char* first = line.data() + i + 1;
          const char* last = line.data() + std::min(i + 3, line.size());
          const auto [end, fault] = std::from_chars(first, last, value, 16);
          if (fault != std::errc() || end != first + 2) {
            error = "\\x takes two hexadecimal digits";
            return {};
          }
          text.text += static_cast<char>(value);
          i += 2;
          break;
        }
        default: error = std::string("an unknown escape \\") + line[i]; return {};
      }
    }
    ++i;
    out.push_back(std::move(text));
  }
  return out;
}

// One read, or the Esc timeout passing with nothing read.
struct Step {
  bool timeout = false;
  std::string bytes;
};

struct TranscriptCase {
  std::string file;
  int line = 0;
  std::string term;
  bool everySplit = false;
  std::vector<Step> input;
  std::vector<InputEvent> keys;
  KeyDecoder::Replies replies;
};

std::string quotedSteps(const std::vector<Step>& steps) {
  std::string text;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) text += steps[i].timeout || steps[i - 1].timeout ? " " : " | ";
    text += steps[i].timeout ? "timeout" : quotedBytes(steps[i].bytes);
  }
  return text;
}

// Quoted texts, each optionally "* N", joined: where a case's input or keys are written.
bool takeText(const std::vector<Token>& t, std::size_t& i, std::string& text, std::string& error) {
  std::string piece = t[i++].text;
  std::size_t times = 1;
  if (i < t.size() && !t[i].quoted && t[i].text == "*") {
    const std::string& count = i + 1 < t.size() ? t[i + 1].text : "";
    const auto [end, fault] = std::from_chars(count.data(), count.data() + count.size(), times);
    if (fault != std::errc() || end != count.data() + count.size() || times == 0 ||
        times > 10'000'000) {
      error = "\"*\" takes a count from 1 to 10000000";
      return false;
    }
    i += 2;
  }
  for (std::size_t n = 0; n < times; ++n) text += piece;
  return true;
}

// The case a line writes: [every-split] INPUT -> KEYS [replies WORD…]. False with the reason.
bool readCase(const std::vector<Token>& t, TranscriptCase& c, std::string& error) {
  std::size_t i = 0;
  if (i < t.size() && !t[i].quoted && t[i].text == "every-split") {
    c.everySplit = true;
    ++i;
  }
  std::string read;
  bool open = false;  // a read has begun since the last split or timeout
  for (; i < t.size() && (t[i].quoted || t[i].text != "->");) {
    if (t[i].quoted) {
      if (!takeText(t, i, read, error)) return false;
      open = true;
      continue;
    }
    if (t[i].text != "|" && t[i].text != "timeout") {
      error = "an unknown word in the input: " + t[i].text;
      return false;
    }
    if (t[i].text == "|" && (!open || i + 1 == t.size() || !t[i + 1].quoted)) {
      error = "\"|\" splits two reads: a quoted text comes on either side";
      return false;
    }
    if (open) c.input.push_back({false, std::exchange(read, {})});
    if (t[i].text == "timeout") c.input.push_back({true, {}});
    open = false;
    ++i;
  }
  if (open) c.input.push_back({false, read});
  if (i == t.size()) {
    error = "no \"->\" before the keys";
    return false;
  }
  if (std::none_of(c.input.begin(), c.input.end(), [](const Step& s) { return !s.timeout; })) {
    error = "no bytes before \"->\"";
    return false;
  }
  if (c.everySplit && c.input.size() != 1) {
    error = "every-split takes its input as one read, with no \"|\" nor timeout";
    return false;
  }
  ++i;  // "->"
  std::string keys;
  if (i < t.size() && !t[i].quoted && t[i].text == "nothing") {
    ++i;
  } else {
    if (i == t.size() || !t[i].quoted) {
      error = "the keys are quoted texts, or the word nothing";
      return false;
    }
    while (i < t.size() && t[i].quoted) {
      if (!takeText(t, i, keys, error)) return false;
    }
  }
  try {
    c.keys = eventsNamed(keys);
  } catch (const KeyScriptError& e) {
    error = std::string("the keys: ") + e.what();
    return false;
  }
  if (i == t.size()) return true;
  if (t[i].quoted || t[i].text != "replies" || i + 1 == t.size()) {
    error = "after the keys only \"replies\" and what was answered";
    return false;
  }
  for (++i; i < t.size(); ++i) {
    const std::string& w = t[i].text;
    KeyDecoder::Replies& r = c.replies;
    int width = 0, height = 0, style = 0;
    char x = 0, rest = 0;
    if (t[i].quoted) {
      error = "a quoted text among the replies";
      return false;
    } else if (w == "da1") {
      r.deviceAttributes = true;
    } else if (w == "sixel") {
      r.sixel = true;
    } else if (w == "kitty-graphics") {
      r.kittyGraphics = true;
    } else if (w == "kitty-keyboard") {
      r.kittyKeyboard = true;
    } else if (w == "direct-colour") {
      r.directColour = true;
    } else if (std::sscanf(w.c_str(), "cell=%d%c%d%c", &width, &x, &height, &rest) == 3 &&
               x == 'x' && width > 0 && height > 0) {
      r.cellWidth = width;
      r.cellHeight = height;
    } else if (std::sscanf(w.c_str(), "cursor=%d%c", &style, &rest) == 1 && style >= 0) {
      r.cursorStyle = style;
    } else {
      error = "an unknown reply: " + w;
      return false;
    }
  }
  return true;
}

// The cases of a transcript file; what cannot be read fails the test at its line.
std::vector<TranscriptCase> readTranscript(const std::filesystem::path& path) {
  std::vector<TranscriptCase> cases;
  const std::string file = path.string();
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << file << " cannot be read";
    return cases;
  }
  std::string term;
  std::string pending;  // a case line, with the lines that continue it
  int pendingLine = 0;
  const auto take = [&] {
    if (pending.empty()) return;
    std::string error;
    const std::vector<Token> t = tokens(pending, error);
    TranscriptCase c;
    c.file = file;
    c.line = pendingLine;
    c.term = term;
    if (!t.empty() && !t[0].quoted && t[0].text == "term") {
      if (t.size() == 2 && !t[1].quoted) {
        term = t[1].text;
      } else {
        error = "term takes one terminal type";
      }
    } else if (error.empty() && term.empty()) {
      error = "a case before the first \"term\"";
    } else if (error.empty() && readCase(t, c, error)) {
      cases.push_back(std::move(c));
    }
    if (!error.empty()) ADD_FAILURE_AT(file.c_str(), pendingLine) << error << ": " << pending;
    pending.clear();
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      take();
      continue;
    }
    if (first > 0) {  // continues the case above
      if (pending.empty()) {
        ADD_FAILURE_AT(file.c_str(), number) << "an indented line continues nothing: " << line;
      } else {
        pending += " " + line.substr(first);
      }
      continue;
    }
    take();
    pending = line;
    pendingLine = number;
  }
  take();
  return cases;
}

struct Outcome {
  std::vector<InputEvent> keys;
  KeyDecoder::Replies replies;
  bool waiting = false;  // bytes still wait once the Esc timeout has passed at the end
};

// A decoder of its own takes the case's steps; at the end no more bytes come and the Esc
// timeout passes.
Outcome decodeSteps(const std::string& term, const std::vector<Step>& steps) {
  KeyDecoder decoder(term);
  Outcome outcome;
  for (const Step& step : steps) {
    if (step.timeout) {
      timeoutPasses(decoder, outcome.keys);
      continue;
    }
    decoder.push(step.bytes);
    while (auto e = decoder.next()) outcome.keys.push_back(*e);
  }
  timeoutPasses(decoder, outcome.keys);
  outcome.waiting = decoder.waitingForMore();
  outcome.replies = decoder.replies();
  return outcome;
}

// What goes wrong with one way of reading the case's input; empty when nothing does.
std::string caseDifference(const TranscriptCase& c, const std::vector<Step>& steps) {
  Outcome got;
  try {
    got = decodeSteps(c.term, steps);
  } catch (const std::exception& e) {
    return std::string("no decoder for ") + c.term + ": " + e.what();
  }
  std::string difference;
  if (got.keys != c.keys) {
    difference += "\n  keys:    " + quotedKeys(got.keys) + "\n  expected " + quotedKeys(c.keys);
  }
  const std::string replies = describeReplies(got.replies);
  if (replies != describeReplies(c.replies)) {
    difference += "\n  replies: " + replies + "\n  expected " + describeReplies(c.replies);
  }
  if (got.waiting) difference += "\n  bytes still wait after the Esc timeout";
  return difference;
}

void expectCase(const TranscriptCase& c) {
  std::vector<std::vector<Step>> inputs;
  if (c.everySplit) {
    for (const std::vector<std::string>& reads : everySplit(c.input[0].bytes)) {
      std::vector<Step>& steps = inputs.emplace_back();
      for (const std::string& read : reads) steps.push_back({false, read});
    }
  } else {
    inputs.push_back(c.input);
  }
  int failed = 0;
  for (const std::vector<Step>& steps : inputs) {
    const std::string difference = caseDifference(c, steps);
    if (difference.empty() || failed++ > 0) continue;
    ADD_FAILURE_AT(c.file.c_str(), c.line) << c.term << ": " << quotedSteps(steps) << difference;
  }
  if (failed > 1) {
    ADD_FAILURE_AT(c.file.c_str(), c.line)
        << failed - 1 << " more of its " << inputs.size() << " splits fail too";
  }
}

TEST(TerminalKeys, TranscriptsGiveTheirKeysAndReplies) {
  const std::filesystem::path folder =
      std::filesystem::path(ZAMANCARK_SOURCE_DIR) / "tests" / "terminal_keys";
  std::vector<std::filesystem::path> files;
  std::error_code fault;
  for (const auto& entry : std::filesystem::directory_iterator(folder, fault)) {
    if (entry.path().extension() == ".transcript") files.push_back(entry.path());
  }
  ASSERT_FALSE(fault) << folder << ": " << fault.message();
  ASSERT_FALSE(files.empty()) << "no transcript in " << folder;
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    const std::vector<TranscriptCase> cases = readTranscript(file);
    EXPECT_FALSE(cases.empty()) << file << " holds no case";
    for (const TranscriptCase& c : cases) expectCase(c);
  }
}

// --- Sweeps ---

const std::vector<InputEvent> kDateTyped = eventsNamed("05/03/1970");

// Control strings type nothing, however they end and however the reads cut them: an earlier
// program's late answer (a colour, "Esc ] 11 ; rgb:… BEL"), one cut short, one of a terminal
// left sending 8-bit controls. The date typed after one is typed whole. A string that never
// ends is dropped when the Esc timeout passes, before the date is typed; BEL ends an operating
// system command only, the others go on past it until the timeout too.
TEST(TerminalKeys, ControlStringsTypeNothingHoweverTheyEndAndTheReadsCutThem) {
  struct Kind {
    const char* name;
    char final;  // after Esc; the 8-bit form is final + 40h
    const char* body;
  };
  const Kind kinds[] = {
      {"operating system command", ']', "11;rgb:0000/0000/0000"},
      {"device control string", 'P', "1$r2 q"},
      {"application program command", '_', "Gi=31;OK"},
      {"privacy message", '^', "05/03"},
      {"start of string", 'X', "1;2"},
  };
  struct Form {
    const char* name;
    std::string (*bytes)(char final);
  };
  const Form introducers[] = {
      {"7-bit",
       [](char final) {
         return std::string{'\x1b', final};
       }},
      {"8-bit", [](char final) { return std::string(1, static_cast<char>(final + 0x40)); }},
      {"8-bit as UTF-8",
       [](char final) {
         return std::string{'\xc2', static_cast<char>(final + 0x40)};
       }},
  };
  struct Terminator {
    const char* name;
    const char* bytes;
  };
  const Terminator terminators[] = {
      {"ST", "\x1b\\"}, {"8-bit ST", "\x9c"}, {"8-bit ST as UTF-8", "\xc2\x9c"},
      {"BEL", "\a"},    {"nothing", ""},
  };
  for (const char* term : {"xterm-256color", "linux"}) {
    KeyDecoder decoder(term);
    for (const Kind& kind : kinds) {
      for (const Form& introducer : introducers) {
        for (const Terminator& terminator : terminators) {
          const std::string string = introducer.bytes(kind.final) + kind.body + terminator.bytes;
          const bool ends =
              terminator.bytes[0] != '\a' ? terminator.bytes[0] != '\0' : kind.final == ']';
          // An ended string with the date right after it; else the string, the timeout, the date.
          for (const auto& reads : everySplit(ends ? string + "05/03/1970" : string)) {
            decoder.reset();
            std::vector<InputEvent> keys = decode(decoder, reads);
            if (!ends) {
              const std::vector<InputEvent> typed = decode(decoder, {"05/03/1970"});
              keys.insert(keys.end(), typed.begin(), typed.end());
            }
            EXPECT_EQ(quotedKeys(keys), quotedKeys(kDateTyped))
                << term << ": " << kind.name << ", " << introducer.name << ", ended by "
                << terminator.name << ": " << quotedReads(reads);
          }
        }
      }
    }
  }
}

// A decoder reset after any half-read input or answer decodes as a new one and holds no answer.
TEST(TerminalKeys, ResetDecoderDecodesAsANewOne) {
  const std::vector<std::string> leftovers = {
      "\x1b",        "\x1b[1;5",       "\x1b_Gi=31;OK",         "\x1bP1$r2 q",
      "\x1b[200~ab", "\x1b[?62;4;22c", "\x1b[?1u\x1b[6;20;10t", "\xc4",
      "\x1b[[",      "\x1bO"};
  const std::vector<std::vector<std::string>> inputs = {
      {"\x1b[A\x1bOP\x1b[15~"}, {"\x1bP"}, {"ab\r\x1b", "x"}, {"\x1b"}, {"\x1b[[A"}, {"\xc3\xa7"}};
  for (const char* term : {"xterm-256color", "linux"}) {
    for (const std::string& leftover : leftovers) {
      KeyDecoder reused(term);
      reused.push(leftover);
      while (reused.next()) {
      }
      for (const auto& reads : inputs) {
        reused.reset();
        KeyDecoder fresh(term);
        EXPECT_EQ(quotedKeys(decode(reused, reads)), quotedKeys(decode(fresh, reads)))
            << term << " after " << quotedBytes(leftover) << ": " << quotedReads(reads);
      }
      reused.reset();
      EXPECT_FALSE(reused.waitingForMore());
      EXPECT_EQ(describeReplies(reused.replies()), "none")
          << term << " after " << quotedBytes(leftover);
    }
  }
}

TEST(TerminalKeys, AnIncompleteSequenceWaitsUntilTheTimeout) {
  KeyDecoder decoder("xterm-256color");
  decoder.push("\x1b");
  EXPECT_FALSE(decoder.next());
  EXPECT_TRUE(decoder.waitingForMore());
  decoder.push("[");
  EXPECT_FALSE(decoder.next());
  EXPECT_TRUE(decoder.waitingForMore());
  decoder.push("B");
  EXPECT_EQ(decoder.next(), (InputEvent{InputEvent::Kind::Key, extendedKey(scan::Down)}));
  EXPECT_FALSE(decoder.waitingForMore());
}

}  // namespace
