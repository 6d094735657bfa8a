// The catalogue with a language added as a translator adds one: its .po file and its code in
// LINGUAS, nothing else (tests/po/pseudo-language.cmake makes them from en.po).
#include <gtest/gtest.h>

#include <map>

#include "platform/cp857.h"
#include "texts/texts.h"

namespace {

TEST(PseudoLanguage, IsALanguageOfTheCatalogueLikeTheOthers) {
  const std::optional<Language> pseudo = languageNamed("xx");
  ASSERT_TRUE(pseudo.has_value()) << languageCodes();
  EXPECT_EQ(languageCodes(), "tr, en, xx");
  EXPECT_EQ(languageCode(*pseudo), "xx");
  const Language english = languageNamed("en").value();
  for (std::size_t k = 0; k < kTextCount; ++k) {
    const TextKey key = static_cast<TextKey>(k);
    EXPECT_FALSE(textOf(*pseudo, key).empty()) << k;
    if (limitsOf(key).screen) {
      EXPECT_EQ(textOf(*pseudo, key).size(), textOf(english, key).size()) << k;
    }
  }
  EXPECT_EQ(textOf(*pseudo, TextKey::DateTitle), utf8ToCp857("Yöür Birth Dätë"));
  EXPECT_EQ(translated(*pseudo, "Kullanım:"), "Üsägë:");
  EXPECT_EQ(monthNameOf(*pseudo, 3), utf8ToCp857("Märch"));

  static const std::map<std::string, std::string> environment = {{"LANG", "xx_XX.UTF-8"}};
  const Language chosen = languageOfEnvironment([](const char* name) -> const char* {
    const auto at = environment.find(name);
    return at == environment.end() ? nullptr : at->second.c_str();
  });
  EXPECT_EQ(chosen, *pseudo);
}

}  // namespace
