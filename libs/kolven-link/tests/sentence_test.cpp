#include "kolven_link/sentence.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace kolven_link {
namespace {

TEST(Sentence, WritesItselfOutInEnglish) {
  struct Case {
    const char* what;
    Sentence sentence;
    std::string english;
  };
  const Case cases[] = {
      {"fixed", Sentence::tr("Each selected log must have a destination path"),
       "Each selected log must have a destination path"},
      {"texts and numbers", Sentence::trf("{}: sectors {}..{}", std::string("a.zvd"), std::uint32_t{7}, -2),
       "a.zvd: sectors 7..-2"},
      {"a sentence inside", Sentence::trf("{}: {} ({})", "b.zvd", Sentence::trf("after {} bytes", 1300u), "x"),
       "b.zvd: after 1300 bytes (x)"},
      {"given, braces and all", Sentence::given("odd {} text"), "odd {} text"},
      {"given inside", Sentence::trf("{}: {}", "c", Sentence::given("I/O error: {}")), "c: I/O error: {}"},
      // A pattern that does not fit its values still names them.
      {"too few values", Sentence::trf("{} and {}", 5), "{} and {} 5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sentence.text(), c.english) << c.what;
    std::ostringstream out;
    out << c.sentence;
    EXPECT_EQ(out.str(), c.english) << c.what;
  }
}

TEST(Sentence, KeepsItsPatternAndValuesApart) {
  const Sentence s = Sentence::trf("{}: {} of {}", std::string("/data/a.zvd"), 3u, Sentence::given("Master"));
  EXPECT_FALSE(s.is_given());
  EXPECT_EQ(s.pattern(), "{}: {} of {}");
  ASSERT_EQ(s.values().size(), 3u);
  EXPECT_EQ(s.values()[0].value, (Sentence::Value{std::string("/data/a.zvd")}.value));
  EXPECT_EQ(s.values()[1].value, (Sentence::Value{std::uint64_t{3}}.value));
  ASSERT_TRUE(std::holds_alternative<Sentence>(s.values()[2].value));
  const Sentence& inner = std::get<Sentence>(s.values()[2].value);
  EXPECT_TRUE(inner.is_given());
  EXPECT_EQ(inner.given_text(), "Master");
  // Equal only when made of the same parts, not when they merely read alike.
  EXPECT_EQ(s, Sentence::trf("{}: {} of {}", "/data/a.zvd", 3u, Sentence::given("Master")));
  EXPECT_FALSE(s == Sentence::given("/data/a.zvd: 3 of Master"));
  EXPECT_EQ(s, "/data/a.zvd: 3 of Master");
}

}  // namespace
}  // namespace kolven_link
