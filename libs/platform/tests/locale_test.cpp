#include "platform/locale.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace loc = platform::locale;

namespace {

loc::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

// "C" exists on every system: a point, and so a comma between fields.
TEST(SystemLocale, CLocaleGivesPointAndComma) {
  loc::SystemLocale l(env_of({{"LANG", "C"}}));
  EXPECT_EQ(l.item(loc::LocaleItem::DecimalSeparator), ".");
  EXPECT_EQ(l.item(loc::LocaleItem::ListSeparator), ",");
}

TEST(SystemLocale, NothingSetMeansC) {
  loc::SystemLocale l(env_of({}));
  EXPECT_EQ(l.item(loc::LocaleItem::DecimalSeparator), ".");
}

// LC_ALL wins over LC_NUMERIC and LANG; an unknown locale gives no answer.
TEST(SystemLocale, UnknownLocaleGivesNothing) {
  loc::SystemLocale l(env_of({{"LC_ALL", "xx_NOWHERE.bogus"}, {"LANG", "C"}}));
  EXPECT_EQ(l.item(loc::LocaleItem::DecimalSeparator), std::nullopt);
  EXPECT_EQ(l.item(loc::LocaleItem::ListSeparator), std::nullopt);
}

TEST(SystemLocale, EmptyVariablesAreSkipped) {
  loc::SystemLocale l(env_of({{"LC_ALL", ""}, {"LC_NUMERIC", "xx_NOWHERE.bogus"}, {"LANG", "C"}}));
  EXPECT_EQ(l.item(loc::LocaleItem::DecimalSeparator), std::nullopt);
}
