// Turns the translators' files under po/ (GNU gettext's formats: the template zamancark.pot,
// one LANG.po per language, the languages in LINGUAS) into the text catalogue the program and
// the page share: a header naming every text (generated/text_keys.h) and the tables of every
// language (generated/text_tables.cpp). Each entry's msgctxt is its stable name, its msgid the
// Turkish original. The checks a translation must pass are made here, so that a text that
// would not fit its window, or has no code page 857 form for the text screen, stops the build
// with the file and line to mend:
//   - every language has every entry of the template, with the template's msgid, not fuzzy and
//     not empty;
//   - the template's "#. zc: ..." comment gives an entry's limits: "screen" (code page 857,
//     none of the signs whose codes the frames use), "columns=N" (each line at most N
//     characters once each "{}" is filled with the entries named by "args=A,B"), "rows=N"
//     (at most N lines);
//   - a translation has as many "{}" as its msgid.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp857.h"

namespace {

struct Entry {
  std::string key, msgid, msgstr, meta;
  bool fuzzy = false;
  int line = 0;  // where its msgctxt stands
};

struct Limits {
  bool screen = false;
  bool lookup = false;                // found at run time by its msgid
  std::size_t columns = 0, rows = 0;  // 0: no limit
  std::vector<std::string> args;
};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  throw Failure(file + ":" + std::to_string(line) + ": " + what);
}

// The text of a quoted po string: the escapes gettext writes (\n \t \" \\), no other.
std::string unquoted(const std::string& file, int line, const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
    fail(file, line, "a quoted string expected");
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '"') fail(file, line, "an unescaped quote");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 >= quoted.size()) fail(file, line, "an escape at the end of the string");
    switch (quoted[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default:
        fail(file, line, std::string("an escape this catalogue does not take: \\") + quoted[i]);
    }
  }
  return out;
}

std::vector<Entry> readPo(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw Failure(file + ": cannot be read");
  std::vector<Entry> entries;
  Entry current;
  std::string* field = nullptr;  // the string continuation lines extend
  bool started = false;
  auto finish = [&] {
    if (started) entries.push_back(current);
    current = Entry();
    field = nullptr;
    started = false;
  };
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
      finish();
      continue;
    }
    if (text.starts_with("#~")) continue;  // obsolete: msgmerge keeps what no longer exists
    if (text.starts_with("#")) {
      if (field) finish();
      if (text.starts_with("#. zc:")) current.meta = text.substr(6);
      if (text.starts_with("#,") && text.find("fuzzy") != std::string::npos) current.fuzzy = true;
      continue;
    }
    auto keyword = [&](const char* word, std::string& into) {
      const std::string prefix = std::string(word) + " ";
      if (!text.starts_with(prefix)) return false;
      into = unquoted(file, line, text.substr(prefix.size()));
      field = &into;
      started = true;
      return true;
    };
    if (keyword("msgctxt", current.key)) {
      if (!current.msgid.empty() || !current.msgstr.empty())
        fail(file, line, "msgctxt after msgid");
      current.line = line;
      continue;
    }
    if (keyword("msgid", current.msgid) || keyword("msgstr", current.msgstr)) {
      if (!current.line) current.line = line;
      continue;
    }
    if (text.starts_with("\"") && field) {
      *field += unquoted(file, line, text);
      continue;
    }
    fail(file, line, "a line gettext's format has no place for: " + text);
  }
  finish();
  return entries;
}

Limits limitsOf(const std::string& file, const Entry& e) {
  Limits limits;
  std::istringstream words(e.meta);
  std::string word;
  while (words >> word) {
    if (word == "screen") {
      limits.screen = true;
    } else if (word == "lookup") {
      limits.lookup = true;
    } else if (word.starts_with("columns=")) {
      limits.columns = std::stoul(word.substr(8));
    } else if (word.starts_with("rows=")) {
      limits.rows = std::stoul(word.substr(5));
    } else if (word.starts_with("args=")) {
      std::istringstream names(word.substr(5));
      std::string name;
      while (std::getline(names, name, ',')) limits.args.push_back(name);
    } else {
      fail(file, e.line, "an unknown limit in the zc: comment: " + word);
    }
  }
  return limits;
}

std::size_t placeholders(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2)) ++n;
  return n;
}

std::string filled(std::string text, const std::vector<std::string>& values) {
  std::size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("{}", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The catalogue's bytes of a translation: code page 857 for the screens, UTF-8 otherwise.
std::string storedForm(const std::string& file, const Entry& e, const Limits& limits) {
  const std::optional<std::u32string> chars = decodeUtf8Strictly(e.msgstr);
  if (!chars) fail(file, e.line, "not UTF-8");
  if (!limits.screen) return e.msgstr;
  std::string out;
  for (char32_t c : *chars) {
    const std::optional<std::uint8_t> code = unicodeToCp857(c);
    if (!code || (*code >= 0x80 && cp857_detail::isCp437FrameCorner(*code)) ||
        (c < 0x20 && c != '\n'))
      fail(file, e.line, "a character the text screen cannot show: " + e.msgstr);
    out += static_cast<char>(*code);
  }
  return out;
}

struct Catalogue {
  std::vector<Entry> keys;  // the template's entries, in its order
  std::vector<Limits> limits;
  std::vector<std::string> languages;            // LINGUAS, in its order
  std::vector<std::vector<std::string>> stored;  // [language][entry]
};

void checkFits(const std::string& file, const Entry& e, const Limits& limits,
               const std::map<std::string, const Entry*>& translations) {
  std::vector<std::string> args;
  for (const std::string& name : limits.args) {
    const auto found = translations.find(name);
    if (found == translations.end()) fail(file, e.line, "args= names no entry: " + name);
    args.push_back(found->second->msgstr);
  }
  const std::vector<std::string> lines = linesOf(filled(e.msgstr, args));
  if (limits.rows && lines.size() > limits.rows)
    fail(file, e.line,
         e.key + ": " + std::to_string(lines.size()) + " lines, its window has " +
             std::to_string(limits.rows));
  for (const std::string& line : lines) {
    const std::size_t length = decodeUtf8(line).size();
    if (limits.columns && length > limits.columns)
      fail(file, e.line,
           e.key + ": \"" + line + "\" is " + std::to_string(length) +
               " characters, its place has " + std::to_string(limits.columns));
  }
}

std::vector<std::string> storedLanguage(const std::string& file, const Catalogue& c) {
  std::map<std::string, const Entry*> translations;
  const std::vector<Entry> entries = readPo(file);
  for (const Entry& e : entries) {
    if (e.key.empty() && e.msgid.empty()) continue;  // the header
    if (e.key.empty()) fail(file, e.line, "an entry without its msgctxt name");
    if (!translations.emplace(e.key, &e).second) fail(file, e.line, "a second " + e.key);
  }
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    const Entry& key = c.keys[i];
    const auto found = translations.find(key.key);
    if (found == translations.end()) fail(file, 1, "no translation of " + key.key);
    const Entry& e = *found->second;
    if (e.msgid != key.msgid)
      fail(file, e.line, e.key + ": its msgid is not the template's (msgmerge it)");
    if (e.fuzzy) fail(file, e.line, e.key + ": fuzzy");
    if (e.msgstr.empty()) fail(file, e.line, e.key + ": not translated");
    if (placeholders(e.msgstr) != placeholders(e.msgid))
      fail(file, e.line, e.key + ": its {} are not the msgid's");
    checkFits(file, e, c.limits[i], translations);
    stored.push_back(storedForm(file, e, c.limits[i]));
  }
  for (const auto& [name, e] : translations) {
    bool known = false;
    for (const Entry& key : c.keys) known = known || key.key == name;
    if (!known) fail(file, e->line, name + ": not in the template");
  }
  return stored;
}

bool identifier(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
  return true;
}

Catalogue read(const std::string& pot, const std::string& poDir) {
  Catalogue c;
  for (const Entry& e : readPo(pot)) {
    if (e.key.empty() && e.msgid.empty()) continue;  // the header
    if (!identifier(e.key)) fail(pot, e.line, "a msgctxt must be a name of letters and digits");
    c.keys.push_back(e);
    c.limits.push_back(limitsOf(pot, e));
  }
  std::ifstream linguas(poDir + "/LINGUAS");
  if (!linguas) throw Failure(poDir + "/LINGUAS: cannot be read");
  std::string line;
  while (std::getline(linguas, line)) {
    if (line.starts_with("#")) continue;
    std::istringstream words(line);
    std::string code;
    while (words >> code) c.languages.push_back(code);
  }
  if (c.languages.empty() || c.languages[0] != "tr")
    throw Failure(poDir + "/LINGUAS: Turkish, the original, comes first");
  for (const std::string& code : c.languages)
    c.stored.push_back(storedLanguage(poDir + "/" + code + ".po", c));
  return c;
}

// A C++ string literal of any bytes; octal escapes, which end after three digits.
std::string literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      out += static_cast<char>(b);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", b);
      out += escaped;
    }
  }
  return out + "\"";
}

void writeWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    out.flush();
    if (!out) throw Failure(temporary + ": cannot be written");
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    throw Failure(path + ": cannot be written");
}

std::string header(const Catalogue& c) {
  std::string h =
      "// Generated by tools/textgen from po/zamancark.pot: the names of the program's texts.\n"
      "#pragma once\n\n#include <cstdint>\n\nenum class TextKey : std::uint16_t {\n";
  for (const Entry& e : c.keys) h += "  " + e.key + ",\n";
  h += "};\n\ninline constexpr std::size_t kTextCount = " + std::to_string(c.keys.size()) + ";\n";
  return h;
}

std::string tables(const Catalogue& c) {
  std::string s =
      "// Generated by tools/textgen from po/: the texts of every language.\n"
      "#include \"texts/texts.h\"\n\n"
      "namespace text_tables {\n\nextern constinit const std::size_t kLanguageCount = " +
      std::to_string(c.languages.size()) +
      ";\nextern constinit const std::string_view kCodes[] = {";
  for (const std::string& code : c.languages) s += literal(code) + ", ";
  s += "};\n\nnamespace {\n";
  for (std::size_t l = 0; l < c.languages.size(); ++l) {
    s += "constexpr std::string_view k_" + c.languages[l] + "[kTextCount] = {\n";
    for (std::size_t i = 0; i < c.keys.size(); ++i) s += "    " + literal(c.stored[l][i]) + ",\n";
    s += "};\n";
  }
  s += "}  // namespace\n\nextern constinit const std::string_view* const kTexts[] = {";
  for (const std::string& code : c.languages) s += "k_" + code + ", ";
  s += "};\nextern constinit const TextLimits kLimits[kTextCount] = {\n";
  for (const Limits& l : c.limits)
    s += "    {" + std::string(l.screen ? "true" : "false") + ", " + std::to_string(l.columns) +
         ", " + std::to_string(l.rows) + "},\n";
  s += "};\n";
  // The texts found by their Turkish original, in the order of their msgids' bytes.
  std::map<std::string, std::size_t> lookup;
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    if (!c.limits[i].lookup) continue;
    if (!lookup.emplace(c.keys[i].msgid, i).second)
      throw Failure("two entries to look up by one msgid: " + c.keys[i].msgid);
  }
  s += "extern constinit const std::size_t kLookupCount = " + std::to_string(lookup.size()) +
       ";\nextern constinit const LookupEntry kLookup[] = {\n";
  for (const auto& [msgid, index] : lookup)
    s += "    {" + literal(msgid) + ", TextKey(" + std::to_string(index) + ")},\n";
  s += "    {\"\", TextKey(0)},\n};\n\n}  // namespace text_tables\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: textgen TEMPLATE.pot PO-FOLDER OUT.h OUT.cpp\n");
    return 2;
  }
  try {
    const Catalogue c = read(argv[1], argv[2]);
    writeWhole(argv[3], header(c));
    writeWhole(argv[4], tables(c));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "textgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
