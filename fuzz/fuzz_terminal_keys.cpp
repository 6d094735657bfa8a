// Terminal input bytes through the terminal host's key decoder. Whatever arrives, only keys a
// PC keyboard gives come out (isPcKey), the same bytes give the same keys however the reads split
// them, and after the Esc timeout nothing is left waiting. Keys typed as a terminal sends them
// (a "well-formed" input), with control strings among them as late answers come, come out
// exactly as typed, none lost and none made up.
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hosts/terminal.h"
#include "platform/cp857.h"

namespace {

bool knownKey(const InputEvent& event) {
  if (event.kind != InputEvent::Kind::Key) return event.key == Key{};
  return isPcKey(event.key);
}

std::string describe(const std::vector<InputEvent>& events) {
  std::string out;
  for (const InputEvent& e : events) {
    if (e.kind != InputEvent::Kind::Key) {
      out += e.kind == InputEvent::Kind::Interrupt ? "interrupt " : "suspend ";
    } else {
      out += keyName(e.key) + " ";
    }
  }
  return out;
}

// Pushes the bytes in pieces of 1 to 7 bytes (the pattern starting at `step`), reading the
// events after each; with `timeout`, the Esc timeout passes at the end.
void decodeInto(KeyDecoder& decoder, const std::string& bytes, std::size_t step, bool timeout,
                std::vector<InputEvent>& events) {
  for (std::size_t at = 0; at < bytes.size(); at += step, step = step % 7 + 1) {
    decoder.push(std::string_view(bytes).substr(at, step));
    while (auto event = decoder.next()) events.push_back(*event);
  }
  if (!timeout) return;
  for (auto event = decoder.flush(); event; event = decoder.next()) events.push_back(*event);
  FUZZ_CHECK(!decoder.waitingForMore(), "bytes still wait after the timeout");
}

// A decoder for the terminal, reset as new: making one loads the terminal's key table, which
// took most of the target's time (libtermkey compares every capability's name).
KeyDecoder& decoderFor(const std::string& term) {
  static std::map<std::string, std::unique_ptr<KeyDecoder>> decoders;
  std::unique_ptr<KeyDecoder>& decoder = decoders[term];
  if (!decoder) decoder = std::make_unique<KeyDecoder>(term);
  decoder->reset();
  return *decoder;
}

std::vector<InputEvent> decode(const std::string& term, const std::string& bytes,
                               std::size_t step) {
  KeyDecoder& decoder = decoderFor(term);
  std::vector<InputEvent> events;
  decodeInto(decoder, bytes, step, true, events);
  return events;
}

void arbitraryBytes(const std::string& term, const std::string& bytes, std::size_t step) {
  const std::vector<InputEvent> whole = decode(term, bytes, bytes.size() + 1);
  for (const InputEvent& event : whole) {
    FUZZ_CHECK(knownKey(event), "not a PC key: " + describe(whole));
  }
  // A key takes a byte at least (Esc typed twice as "Esc Esc" is two bytes too): malformed
  // UTF-8 and C1 bytes make no keys, and Alt makes no Esc.
  FUZZ_CHECK(whole.size() <= bytes.size(), "more keys than bytes: " + describe(whole));
  const std::vector<InputEvent> split = decode(term, bytes, step);
  FUZZ_CHECK(split == whole, "the keys depend on how the reads split: " + describe(whole) +
                                 "\nin pieces: " + describe(split));
}

// One key as a terminal sends it, and what the decoder must make of it.
struct Typed {
  std::string bytes;
  std::vector<InputEvent> keys;
  bool waits = false;  // a string that never ended: the Esc timeout passes before the next key
};

InputEvent keyEvent(Key key) {
  return {InputEvent::Kind::Key, key};
}

// A control string as an earlier program's late answer comes: any kind, 7-bit or 8-bit (raw or
// as UTF-8), a body of characters, ended by ST in either form, by BEL (which ends an operating
// system command only) or not at all. It gives no key.
Typed controlString(FuzzBytes& in) {
  static constexpr char kFinals[] = {']', 'P', '_', '^', 'X'};  // after Esc; 8-bit: + 40h
  static constexpr const char* kEnds[] = {"\x1b\\", "\x9c", "\xc2\x9c", "\a", ""};
  const char final = kFinals[in.pick(0, std::size(kFinals) - 1)];
  const auto eightBit = static_cast<char>(final + 0x40);
  const int form = in.pick(0, 2);
  Typed typed{form == 0   ? std::string{'\x1b', final}
              : form == 1 ? std::string(1, eightBit)
                          : std::string{'\xc2', eightBit},
              {}};
  for (int n = in.pick(0, 12); n > 0; --n) {
    if (in.pick(0, 3) > 0) {
      typed.bytes += static_cast<char>(in.pick(' ', '~'));
    } else if (const char32_t u = cp857ToUnicode(static_cast<std::uint8_t>(in.pick(0x80, 0xFF)))) {
      appendUtf8(typed.bytes, u);  // its bytes 80h–9Fh are no C1 controls
    }
  }
  const char* end = kEnds[in.pick(0, std::size(kEnds) - 1)];
  typed.bytes += end;
  typed.waits = *end == '\0' || (*end == '\a' && final != ']');
  return typed;
}

Typed typedKey(const std::string& term, FuzzBytes& in) {
  struct Named {
    const char* bytes;
    Key key;
  };
  static constexpr Named kNamed[] = {
      {"\r", kEnter},
      {"\t", kTab},
      {"\x7f", kBackspace},
      {"\x1bOP", {0, scan::F1}},
      {"\x1bOQ", {0, scan::F2}},
      {"\x1bOR", {0, scan::F3}},
      {"\x1bOS", {0, scan::F4}},
      {"\x1b[15~", {0, scan::F5}},
      {"\x1b[17~", {0, scan::F6}},
      {"\x1b[18~", {0, scan::F7}},
      {"\x1b[19~", {0, scan::F8}},
      {"\x1b[20~", {0, scan::F9}},
      {"\x1b[21~", {0, scan::F10}},
      {"\x1b[23~", {0, scan::F11}},
      {"\x1b[24~", {0, scan::F12}},
      {"\x1b[A", {0, scan::Up}},
      {"\x1b[B", {0, scan::Down}},
      {"\x1b[C", {0, scan::Right}},
      {"\x1b[D", {0, scan::Left}},
      {"\x1bOA", {0, scan::Up}},
      {"\x1bOD", {0, scan::Left}},
      {"\x1b[H", {0, scan::Home}},
      {"\x1b[F", {0, scan::End}},
      {"\x1b[1~", {0, scan::Home}},
      {"\x1b[4~", {0, scan::End}},
      {"\x1b[2~", {0, scan::Ins}},
      {"\x1b[3~", {0, scan::Del}},
      {"\x1b[5~", {0, scan::PgUp}},
      {"\x1b[6~", {0, scan::PgDn}},
      {"\x1b[Z", kShiftTab},
      // The kitty keyboard protocol, which the host turns on where the terminal offers it.
      {"\x1b[27u", kEsc},
      {"\x1b[97;5u", {1, 0}},
      {"\x1b[104;5u", kBackspace},
  };
  // The Linux console's own function keys.
  static constexpr Named kLinux[] = {
      {"\x1b[[A", {0, scan::F1}}, {"\x1b[[B", {0, scan::F2}}, {"\x1b[[C", {0, scan::F3}},
      {"\x1b[[D", {0, scan::F4}}, {"\x1b[[E", {0, scan::F5}},
  };
  const std::uint8_t choice = in.byte();
  if (choice < std::size(kNamed)) {
    const Named& named = kNamed[choice];
    return {named.bytes, {keyEvent(named.key)}};
  }
  if (choice < 40) {
    const Named& named = kLinux[choice % std::size(kLinux)];
    if (term == "linux") return {named.bytes, {keyEvent(named.key)}};
    return {"", {}};
  }
  if (choice < 64) {  // Ctrl and a letter; Ctrl-C and Ctrl-Z act on the program
    const int letter = in.pick(1, 26);
    const std::string bytes(1, static_cast<char>(letter));
    if (letter == 3) return {bytes, {{InputEvent::Kind::Interrupt, {}}}};
    if (letter == 26) return {bytes, {{InputEvent::Kind::Suspend, {}}}};
    const Key key = letter == 8    ? kBackspace
                    : letter == 9  ? kTab
                    : letter == 13 ? kEnter
                                   : Key{static_cast<std::uint8_t>(letter), 0};
    return {bytes, {keyEvent(key)}};
  }
  if (choice < 72) {  // Alt and a letter or digit: the PC's extended key
    const auto letter = static_cast<char>(choice % 2 ? in.pick('a', 'z') : in.pick('0', '9'));
    return {std::string{'\x1b', letter}, {keyEvent(*altKey(static_cast<char32_t>(letter)))}};
  }
  if (choice < 80) {  // a paste types its characters; its line ends and tabs are no keys
    Typed paste{"\x1b[200~", {}};
    for (int n = in.pick(0, 8); n > 0; --n) {
      const auto c = static_cast<char>(in.pick(0, 1) ? in.pick(' ', '~') : '\r');
      paste.bytes += c;
      if (c != '\r') paste.keys.push_back(keyEvent({static_cast<std::uint8_t>(c), 0}));
    }
    paste.bytes += "\x1b[201~";
    return paste;
  }
  if (choice >= 152 && choice < 160) return controlString(in);
  if (choice < 160) {  // printable ASCII
    const auto c = static_cast<std::uint8_t>(in.pick(' ', '~'));
    return {std::string(1, static_cast<char>(c)), {keyEvent({c, 0})}};
  }
  // A character of code page 857's upper half, as UTF-8.
  const auto code = static_cast<std::uint8_t>(in.pick(0x80, 0xFF));
  const char32_t u = cp857ToUnicode(code);
  if (u == 0) return {"", {}};  // unassigned
  Typed typed;
  appendUtf8(typed.bytes, u);
  typed.keys.push_back(keyEvent({code, 0}));
  return typed;
}

// Keys typed one after another; Esc alone is followed by the timeout, as a person typing it
// waits before the next key.
void wellFormedKeys(const std::string& term, FuzzBytes& in, std::size_t step) {
  KeyDecoder& decoder = decoderFor(term);
  std::vector<InputEvent> expected, events;
  std::string pending;
  while (!in.empty()) {
    if (in.byte() % 16 == 0) {
      pending += '\x1b';
      decodeInto(decoder, pending, step, true, events);
      pending.clear();
      expected.push_back(keyEvent(kEsc));
      continue;
    }
    Typed typed = typedKey(term, in);
    pending += typed.bytes;
    expected.insert(expected.end(), typed.keys.begin(), typed.keys.end());
    if (typed.waits) {
      decodeInto(decoder, pending, step, true, events);
      pending.clear();
    }
  }
  decodeInto(decoder, pending, step, true, events);
  FUZZ_CHECK(events == expected,
             "typed " + describe(expected) + "\nbut decoded " + describe(events));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::string kTerms[] = {"xterm-256color", "linux", "screen", "xterm-kitty"};
  const std::string& term = kTerms[data[0] % std::size(kTerms)];
  const std::size_t step = data[1] % 7 + 1;
  if (data[0] & 4) {
    FuzzBytes in(data + 2, size - 2);
    wellFormedKeys(term, in, step);
  } else {
    arbitraryBytes(term, std::string(reinterpret_cast<const char*>(data) + 2, size - 2), step);
  }
  return 0;
}
