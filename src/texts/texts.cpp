/*
 * Finds the program's texts in constant tables, by language and by key. A language is an index
 * into these tables, chosen by its code, by a locale name or from the environment, with kTurkish
 * when the environment names none that is known. A text is reached by its key, or by its Turkish
 * wording, which a binary search turns into a key. The month and weekday names are texts too, and
 * formatText puts values into a text's placeholders.
 */
#include "texts/texts.h"

#include <algorithm>
#include <cctype>

// The tables tools/textgen writes.
namespace text_tables {
extern const std::size_t kLanguageCount;
extern const std::string_view kCodes[];
extern const std::string_view* const kTexts[];
extern const TextLimits kLimits[kTextCount];
extern const std::size_t kLookupCount;
// Must be sorted by its Turkish text in string_view order, or the binary search in lookedUp misses
// entries.
extern const LookupEntry kLookup[];
}  // namespace text_tables

namespace {

const LookupEntry* lookedUp(std::string_view turkish) {
  const LookupEntry* begin = text_tables::kLookup;
  const LookupEntry* end = begin + text_tables::kLookupCount;
  const LookupEntry* found = std::lower_bound(
      begin, end, turkish, [](const LookupEntry& e, std::string_view t) { return e.turkish < t; });
  return found != end && found->turkish == turkish ? found : nullptr;
}

}  // namespace

std::size_t languageCount() {
  return text_tables::kLanguageCount;
}

// An index past the last language becomes 0; languageCode and textOf pass theirs through here, so
// that a bad one cannot read beyond the tables.
Language languageAt(std::size_t index) {
  return Language{static_cast<std::uint8_t>(index < languageCount() ? index : 0)};
}

std::string_view languageCode(Language language) {
  return text_tables::kCodes[languageAt(language.index).index];
}

std::string languageCodes() {
  std::string out;
  for (std::size_t i = 0; i < languageCount(); ++i)
    out += (i ? ", " : "") + std::string(text_tables::kCodes[i]);
  return out;
}

// Only the given code is lowered, so a table code with a capital would never match.
std::optional<Language> languageNamed(std::string_view code) {
  for (std::size_t i = 0; i < languageCount(); ++i) {
    const std::string_view known = text_tables::kCodes[i];
    bool same = code.size() == known.size();
    for (std::size_t c = 0; same && c < code.size(); ++c)
      same = std::tolower(static_cast<unsigned char>(code[c])) == known[c];
    if (same) return languageAt(i);
  }
  return std::nullopt;
}

// Takes the first known language of a colon-separated list: "de_AT.UTF-8:en" tries "de", then
// "en".
std::optional<Language> languageOfLocale(std::string_view names) {
  while (!names.empty()) {
    const std::size_t colon = names.find(':');
    std::string_view name = names.substr(0, colon);
    names = colon == std::string_view::npos ? std::string_view() : names.substr(colon + 1);
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of("_.@"));
    if (const std::optional<Language> found = languageNamed(name)) return found;
  }
  return std::nullopt;
}

Language languageOfEnvironment(const char* (*variable)(const char* name)) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = variable(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // "C.UTF-8" is cut to "C", which gives Turkish before LANGUAGE is looked at.
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || base == "C" || base == "POSIX") return kTurkish;
  const char* list = variable("LANGUAGE");
  if (list) {
    if (const std::optional<Language> found = languageOfLocale(list)) return *found;
  }
  return languageOfLocale(locale).value_or(kTurkish);
}

std::string_view textOf(Language language, TextKey text) {
  return text_tables::kTexts[languageAt(language.index).index][static_cast<std::size_t>(text)];
}

// A text not found comes back as the caller's own view, valid only as long as the caller's
// characters are.
std::string_view translated(Language language, std::string_view turkish) {
  const LookupEntry* found = lookedUp(turkish);
  return found ? textOf(language, found->key) : turkish;
}

bool hasTranslation(std::string_view turkish) {
  return lookedUp(turkish) != nullptr;
}

const TextLimits& limitsOf(TextKey text) {
  return text_tables::kLimits[static_cast<std::size_t>(text)];
}

std::string_view monthNameOf(Language language, int month) {
  if (month < 1 || month > 12) return {};
  // Needs the month keys consecutive in TextKey: month 3 is Month01 + 2.
  return textOf(language, static_cast<TextKey>(static_cast<int>(TextKey::Month01) + month - 1));
}

std::string_view weekdayNameOf(Language language, int weekday) {
  if (weekday < 1 || weekday > 7) return {};
  return textOf(language, static_cast<TextKey>(static_cast<int>(TextKey::Weekday1) + weekday - 1));
}

std::string formatText(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  const std::string_view* next = values.begin();
  for (std::size_t at = 0; at < text.size();) {
    // Values are not searched for placeholders themselves. With too few values the remaining "{}"
    // stay: "{}/{}" with "3" gives "3/{}"; surplus values are ignored.
    if (text.compare(at, 2, "{}") == 0 && next != values.end()) {
      out += *next++;
      at += 2;
    } else {
      out += text[at++];
    }
  }
  return out;
}
