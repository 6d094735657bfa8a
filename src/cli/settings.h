// The emulated PC's settings as people write them: on the command line and in the browser
// page's query, which must mean the same by the same words.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "texts/texts.h"

struct CalendarDate {
  int year = 2000, month = 1, day = 1;
  bool operator==(const CalendarDate&) const = default;
};

// The date the clock shows where the user is (TZ): the emulated date unless one is given.
CalendarDate localDateAt(std::time_t moment);

// "vga", "vga-mono", "mcga", "mcga-mono", "ega", "ega-mono", "cga", "hercules", "mda".
std::optional<Adapter> adapterNamed(std::string_view name);
// Those names, best first, as a message or a completion lists them.
const std::vector<std::string_view>& adapterNames();

// Names as a sentence of the language lists them: "a, b ya da c", "a, b ve c"; "a, b or c".
std::string oneOf(const std::vector<std::string_view>& names, Language language = kTurkish);
std::string allOf(const std::vector<std::string_view>& names, Language language = kTurkish);

// "2", "3", "7", and mode 12h as "18", "0x12" or "12h".
std::optional<std::uint8_t> videoModeNamed(std::string_view name);

// "YYYY-MM-DD" naming a day that exists (years 1–9999, leap days by the Gregorian rules).
std::optional<CalendarDate> isoDate(std::string_view text);
