/*
 * Checks the conversions between UTF-8 and UTF-16, the decoding of one character at an offset, and
 * the repair of broken UTF-8. The tables share one rule: each byte that is not part of a
 * well-formed sequence becomes its own U+FFFD, so a broken sequence of three bytes gives three
 * replacements.
 */
#include "fenwyr_core/utf8.hpp"

#include <gtest/gtest.h>

namespace u = fenwyr_core::utf8;

namespace {

struct UnitsCase {
  const char* name;
  std::string text;
  std::u16string units;
};

TEST(Utf8, UnitsOfWellFormedAndBrokenText) {
  const UnitsCase cases[] = {
      {"ascii", "CAN1", u"CAN1"},
      {"two and three bytes", "\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},
      {"beyond the BMP is a pair", "\xF0\x9F\x9A\x97", u"\xD83D\xDE97"},
      {"lone continuation byte", "a\x80" "b", u"a\uFFFD" "b"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "x\xE2\x82", u"x\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(u::to_utf16(c.text), c.units);
    // The count is in UTF-16 units, not characters or bytes: the four bytes F0 9F 9A 97 are one
    // character, U+1F697, but two units, D83D and DE97.
    EXPECT_EQ(u::utf16_units(c.text), c.units.size());
  }
}

TEST(Utf8, FromUtf16ReplacesUnpairedSurrogates) {
  EXPECT_EQ(u::from_utf16(u"\xD83D\xDE97"), "\xF0\x9F\x9A\x97");
  EXPECT_EQ(u::from_utf16(std::u16string(u"a\xD83Dz")), "a\xEF\xBF\xBDz");
  // A low surrogate with no high one before it is replaced as well; EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(u::from_utf16(std::u16string(1, u'\xDE97')), "\xEF\xBF\xBD");
  // Well-formed text survives the round trip unchanged.
  const std::string text = "Motor \xC3\xB6l \xE2\x82\xAC \xF0\x9F\x9A\x97";
  EXPECT_EQ(u::from_utf16(u::to_utf16(text)), text);
}

TEST(Utf8, DecodeAtReportsLengthAndValidity) {
  const std::string s = "\xE2\x82\xAC\xFF";
  auto euro = u::decode_at(s, 0);
  EXPECT_EQ(euro.code_point, U'\u20AC');
  EXPECT_EQ(euro.length, 3u);
  EXPECT_TRUE(euro.valid);
  // Offset 3 is where the euro sign's three bytes end, so this is the step a caller makes by
  // adding the length to the offset.
  auto bad = u::decode_at(s, 3);
  EXPECT_EQ(bad.code_point, u::kReplacement);
  // A broken byte still reports length 1, so a loop that advances by the length can't stall on it.
  EXPECT_EQ(bad.length, 1u);
  EXPECT_FALSE(bad.valid);
}

}  // namespace

namespace {

TEST(Utf8Repair, BrokenSequencesBecomeOneReplacementEach) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain \xC3\xA4", "plain \xC3\xA4"},
      {std::string("a\xFF" "b", 3), "a\uFFFDb"},
      {"\xC3", "\uFFFD"},                      // cut short
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      // runs of well-formed text on both sides of each broken byte survive
      {"\xC3\xA4x\xFFy\xE2\x82\xACz\xC3", "\xC3\xA4x\uFFFDy\xE2\x82\xACz\uFFFD"},
      // broken bytes after and inside long ASCII runs (stepped over by words)
      {"0123456789abcdef\xFF" "0123456789abcdefg", "0123456789abcdef\uFFFD0123456789abcdefg"},
      {"01234567\xE2\x82\xAC" "89abcdef01234567\x80", "01234567\xE2\x82\xAC" "89abcdef01234567\uFFFD"},
      {"0123456789abcdefghijklmnopqrstuv", "0123456789abcdefghijklmnopqrstuv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fenwyr_core::utf8::repair(c.in), c.out) << c.in;
    // Validity is derived from the table: a text is valid exactly when repair has nothing to
    // change, so each row tests both functions.
    EXPECT_EQ(fenwyr_core::utf8::is_valid(c.in), c.in == c.out) << c.in;
  }
}

}  // namespace
