// The texts a person reads, in every language the program speaks: the catalogue made at build
// time from the translators' files under po/ (tools/textgen), and the choice of a language.
// Screen texts are code page 857 bytes, the others UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "text_keys.h"  // generated: enum class TextKey

// A language of the catalogue, by its place in po/LINGUAS; the first is Turkish, the original.
struct Language {
  std::uint8_t index = 0;
  friend bool operator==(Language, Language) = default;
};
inline constexpr Language kTurkish{0};

// What the template says of a text's place: code page 857 for a screen, the longest line in
// characters and the most lines (0: no limit).
struct TextLimits {
  bool screen = false;
  std::size_t columns = 0, rows = 0;
};

struct LookupEntry {
  std::string_view turkish;
  TextKey key;
};

std::size_t languageCount();
Language languageAt(std::size_t index);
std::string_view languageCode(Language language);  // "tr", "en"
// The codes of every language, as a list for a person: "tr, en".
std::string languageCodes();

// The language a code names ("en", "EN"), if the catalogue has it.
std::optional<Language> languageNamed(std::string_view code);
// The language a locale name or a LANGUAGE list names first, if the catalogue has one:
// "en_US.UTF-8", "tr_TR@euro", "fr:en".
std::optional<Language> languageOfLocale(std::string_view names);
// The language of the environment, given what each variable holds (nullptr: not set). The
// locale of messages is the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty,
// as the C library takes it; when it is the C or POSIX locale, the program speaks Turkish,
// its original, so that scripts see the same texts everywhere. Otherwise LANGUAGE's list comes
// first, then the locale; a language the catalogue lacks is passed over, and with none left
// the language is Turkish.
Language languageOfEnvironment(const char* (*variable)(const char* name));

// A text of a language.
std::string_view textOf(Language language, TextKey text);
// A text of a language by its Turkish original, for the texts the catalogue's template marks
// to be looked up so (the command line's, made of the options' own rows): the original itself
// when the catalogue has no such text.
std::string_view translated(Language language, std::string_view turkish);
// Whether the catalogue has a text to look up by that original.
bool hasTranslation(std::string_view turkish);
const TextLimits& limitsOf(TextKey text);
// The name of month 1–12 and of weekday 1–7 (1 is Saturday); empty outside them.
std::string_view monthNameOf(Language language, int month);
std::string_view weekdayNameOf(Language language, int weekday);

// The text with each "{}" filled in turn with the next value.
std::string formatText(std::string_view text, std::initializer_list<std::string_view> values);
