#include "regex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dbc/parser.hpp"

namespace rx = dbc::regex;

namespace {

TEST(Patterns, AssembledTextsAreTheLinePatterns) {
  EXPECT_EQ(rx::pattern_text(rx::PatternId::Signal),
            R"re(\s*SG_\s+([A-Za-z0-9()_]+)\s*([Mm\d]*)\s*:\s*(\d+)\s*\|\s*(\d+)@([01])([+-])\s*\(([\d\+\-eE.]+),([\d\+\-eE.]+)\)\s+\[([\d\+\-eE.]+)\|([\d\+\-eE.]+)\]\s*"(.*)"\s+([\w\s,]+))re");
  EXPECT_EQ(rx::pattern_text(rx::PatternId::EnvVar),
            R"re(EV_\s+([\w]+)\s*(\d+)\s+([\d\+\-eE.]+)\s+([\d\+\-eE.]+)\s+"(.*)"\s+([\d\+\-eE.]+)\s+(\d+)\s+([\w]+)\s+([\w\s,]+))re");
  EXPECT_EQ(rx::pattern_text(rx::PatternId::ValuePairs),
            R"re((?:\s*([+-]?(?=\.\d|\d)(?:\d+)?(?:\.?\d*))(?:[Ee]([+-]?\d+))?\s+"([^"]*)")+)re");
  EXPECT_EQ(rx::pattern_text(rx::PatternId::ValuePair),
            R"re(^\s*([+-]?(?=\.\d|\d)(?:\d+)?(?:\.?\d*))(?:[Ee]([+-]?\d+))?\s+"([^"]*)")re");
}

TEST(Patterns, UnicodeClassesAndGroups) {
  // \w and \d are Unicode: a Greek name is a transmitter word.
  auto m = rx::search(rx::PatternId::Message, "BO_ 100 Engine: 8 \xCE\x95\xCE\xA3\xCE\x9A");
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->group(1), "100");
  EXPECT_EQ((*m)->group(4), "\xCE\x95\xCE\xA3\xCE\x9A");
  auto none = rx::search(rx::PatternId::Message, "BO_100 Engine: 8 ECU");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Broken UTF-8 handed straight to the text parser is searched, not refused.
  auto broken = rx::search(rx::PatternId::Message, "BO_ 1 A: 8 B\xFF");
  ASSERT_TRUE(broken && *broken);
}

TEST(Patterns, PathologicalValueLineGivesUpQuickly) {
  // Nested repetition over ambiguous digit runs and no closing semicolon:
  // a backtracking search without a limit would not finish.
  std::string text = "BO_ 100 M: 8 E\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" E\nVAL_ 100 S";
  for (int i = 0; i < 200; ++i) text += " 11111111111111111111 \"a\"";
  text += " 1 ;";
  auto t0 = std::chrono::steady_clock::now();
  auto r = dbc::parser::parse_text(text);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail().starts_with("Error executing regex: ")) << r.error().detail();
  EXPECT_EQ(r.error().text().rfind("invalid DBC: Error executing regex: ", 0), 0u);
  // Loose guard only: the limit must stop the search long before a human
  // would notice.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

}  // namespace
