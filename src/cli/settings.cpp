/*
 * Turns the words users write for adapters, video modes and dates into typed values, and lists
 * names for messages. The lookups match exactly, case included, and answer an unknown or malformed
 * word with nullopt, so the caller decides how to refuse it. One adapter table serves both the
 * lookup and the list of names, which keeps the two in step.
 */
#include "cli/settings.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "calc/calc.h"

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that allDigits has passed and that fits an int; std::stoi throws otherwise.
int number(std::string_view digits) {
  return std::stoi(std::string(digits));
}

std::string listed(const std::vector<std::string_view>& names, std::string_view lastJoint) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last joint needs at least two names: a single name comes out bare, and two get no comma.
    if (i > 0) out += i + 1 == names.size() ? lastJoint : ", ";
    out += names[i];
  }
  return out;
}

const std::array<std::pair<std::string_view, Adapter>, 9> kAdapters = {{
    {"vga", Adapter::Vga},
    {"vga-mono", Adapter::VgaMono},
    {"mcga", Adapter::Mcga},
    {"mcga-mono", Adapter::McgaMono},
    {"ega", Adapter::Ega},
    {"ega-mono", Adapter::EgaMono},
    {"cga", Adapter::Cga},
    {"hercules", Adapter::Hercules},
    {"mda", Adapter::Mda},
}};

}  // namespace

CalendarDate localDateAt(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<Adapter> adapterNamed(std::string_view name) {
  for (const auto& [known, adapter] : kAdapters) {
    if (known == name) return adapter;
  }
  return std::nullopt;
}

const std::vector<std::string_view>& adapterNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const auto& entry : kAdapters) n.push_back(entry.first);
    return n;
  }();
  return names;
}

std::string oneOf(const std::vector<std::string_view>& names, Language language) {
  // The joined temporary lives until listed returns, so the view of it stays valid.
  return listed(names, " " + std::string(translated(language, "ya da")) + " ");
}

std::string allOf(const std::vector<std::string_view>& names, Language language) {
  return listed(names, " " + std::string(translated(language, "ve")) + " ");
}

std::optional<std::uint8_t> videoModeNamed(std::string_view name) {
  static const std::map<std::string_view, std::uint8_t> modes = {
      {"2", 2}, {"3", 3}, {"7", 7}, {"18", 0x12}, {"0x12", 0x12}, {"12h", 0x12}};
  const auto found = modes.find(name);
  if (found == modes.end()) return std::nullopt;
  return found->second;
}

std::optional<CalendarDate> isoDate(std::string_view text) {
  // The length is tested first, so the indexing and substr calls stay in bounds; "2024-2-9", with
  // 8 characters, stops there.
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      allDigits(text.substr(0, 4)) && allDigits(text.substr(5, 2)) &&
                      allDigits(text.substr(8, 2));
  if (!shaped) return std::nullopt;
  const CalendarDate d{number(text.substr(0, 4)), number(text.substr(5, 2)),
                       number(text.substr(8, 2))};
  // The month's range is checked before MonthLength sees it. "2023-02-30" has the right shape but
  // fails on the day.
  const bool exists = d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
                      d.day <= MonthLength(static_cast<int16>(d.year), static_cast<int16>(d.month));
  if (!exists) return std::nullopt;
  return d;
}
