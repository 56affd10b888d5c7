/*
 * Checks lower and upper casing, trimming of white space and the single-letter case functions
 * against fixed tables of UTF-8 text. One further test lowers a list of strings here, has a Python
 * script lower the same strings, and compares the two results byte for byte. Texts travel to and
 * from the script as hexadecimal, so neither line ends nor encodings can alter them on the way.
 */
#include "fenwyr_core/unicode.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using fenwyr_core::unicode::to_lower;
using fenwyr_core::unicode::trim;

TEST(UnicodeLower, FullMappingAndContext) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"ABC.Xml", "abc.xml"},
      {"\u0130", "i\u0307"},                                     // capital I with dot: two characters
      {"\u0130STANBUL", "i\u0307stanbul"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma at the end of a word
      {"\u03A3\u0391\u03A3 \u03A3", "\u03C3\u03B1\u03C2 \u03C3"},  // inside a word, and alone
      {"\u041C\u041E\u0421\u041A\u0412\u0410 \u0401", "\u043C\u043E\u0441\u043A\u0432\u0430 \u0451"},
      {"\u2126\u212A", "\u03C9k"},                               // Ohm and Kelvin signs
      {"\u00DF\u1E9E", "\u00DF\u00DF"},
      {"C:\\Logs\\TRIP.ZPF", "c:\\logs\\trip.zpf"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, BrokenBytesBecomeReplacementCharacters) {
  // The literal is split after \xFF because a hexadecimal escape takes in every hex digit that
  // follows, and B is one. The letters around the broken byte must still be lowered.
  EXPECT_EQ(to_lower(std::string("A\xFF" "B", 3)), "a\uFFFDb");
  EXPECT_EQ(to_lower(std::string("\xC3", 1)), "\uFFFD");
}

TEST(UnicodeTrim, WhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim(" \t x y\u00A0\u3000"), "x y");
  EXPECT_EQ(trim("\u2028"), "");
  // Only the trailing space goes: trimming leaves a broken byte as it is, unlike to_lower, which
  // replaces it.
  EXPECT_EQ(trim(std::string_view("\xFF ", 2)), std::string_view("\xFF", 1));
  EXPECT_EQ(trim("\u00E9"), "\u00E9");
}

TEST(UnicodeTrim, AsciiSpaceOnlyAtBothEnds) {
  using fenwyr_core::unicode::trim_ascii;
  // The entry with NUL characters gives its length explicitly, since a view built from a plain
  // literal would end at the first NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t\r\n\v\f1234567 \r\n", "1234567"},
      {"a b", "a b"},
      {"", ""},
      {" \t\n", ""},
      // Other space is part of the value.
      {"\u00A0x\u3000", "\u00A0x\u3000"},
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_ascii(text), trimmed) << text;
}

// Python prints hexadecimal digits in lower case.
std::string lower_hex(std::span<const std::uint8_t> bytes) {
  std::string h = fenwyr_core::common::bytes_to_hex(bytes);
  // The cast to unsigned char keeps the argument in the range std::tolower accepts; a negative
  // char would be undefined behaviour.
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h;
}

// Python's str.lower() over a fixed list must give our bytes exactly.
TEST(UnicodeLower, MatchesPythonStrLower) {
  // Keep empty strings out of this list: they have no hex digits, and the >> reads below cannot
  // deliver an empty token, so the pairs would shift.
  const std::vector<std::string> texts = {
      "\u0130", "\u0130I\u0131i", "\u039F\u0394\u039F\u03A3", "\u03A3", "\u0391\u03A3.", "\u0391\u03A3\u0391",
      "\u03A3\u0391\u03A3 \u03A3\u0391\u03A3", "\u0391\u03A3'", "\u0410\u0411\u0412\u0413\u0414 \u0401\u0416\u0418\u0419",
      "\u0490\u0404\u0406\u0407", "\u1E9E", "\u01C5\u01C4", "\u2126\u212A\u212B", "\u24B6\uFF21", "\U00010400",
      "Zezaridad_CAN2.XML", "\u0049\u0307", "\u1F88\u1FBC",
  };
  std::string lines;
  std::map<std::string, std::string> ours;
  for (const auto& t : texts) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    const std::string lowered = to_lower(t);
    const std::string key = lower_hex(bytes);
    // The span only views its bytes, so the lowered text is held in a named string until its
    // digits are made.
    ours[key] = lower_hex(std::span(reinterpret_cast<const std::uint8_t*>(lowered.data()), lowered.size()));
    lines += key + "\n";
  }
  testkit::TempDir dir;
  const auto file = dir.write("texts.txt", lines);
  const auto run =
      testkit::run_python(testkit::source_dir() / "libs/fenwyr-core/tests/unicode_reference.py", {file.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream in(run.output);
  std::string h, lh;
  std::size_t compared = 0;
  // Each answer is a pair, the input's hex and then the hex of its lower-case form. The input
  // serves as the key, so the order of the answers does not matter.
  while (in >> h >> lh) {
    // Stopping here on an unknown key also keeps ours[h] below from inserting an empty entry.
    ASSERT_TRUE(ours.count(h)) << h;
    EXPECT_EQ(ours[h], lh) << "input " << h;
    ++compared;
  }
  // Without this count, a script that printed nothing would pass, as the loop would never run.
  EXPECT_EQ(compared, texts.size()) << run.output;
}

}  // namespace

namespace {

TEST(UnicodeUpper, FullMappingLengthensText) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"key1", "KEY1"},
      {"stra\u00DFe", "STRASSE"},           // sharp s becomes two letters
      {"\uFB01le", "FILE"},                 // the fi ligature
      {"\u03C2\u03C3", "\u03A3\u03A3"},     // both sigmas
      {"i", "I"},                           // root locale: no dotted capital
      {std::string("a\xFF", 2), "A\uFFFD"},  // broken byte
  };
  for (const auto& c : cases) EXPECT_EQ(fenwyr_core::unicode::to_upper(c.in), c.out) << c.in;
}

TEST(UnicodeCase, SimpleLowerAndUpperCaseLetters) {
  EXPECT_EQ(fenwyr_core::unicode::simple_lower(U'\u00C4'), U'\u00E4');
  EXPECT_EQ(fenwyr_core::unicode::simple_lower(U'\u00E4'), U'\u00E4');
  // A single code point can't hold the full mapping, so the dot is lost here, while to_lower gives
  // i followed by U+0307.
  EXPECT_EQ(fenwyr_core::unicode::simple_lower(U'\u0130'), U'i');
  EXPECT_EQ(fenwyr_core::unicode::simple_lower(U'\u4E2D'), U'\u4E2D');
  EXPECT_TRUE(fenwyr_core::unicode::is_upper(U'\u00C4'));
  EXPECT_TRUE(fenwyr_core::unicode::is_upper(U'A'));
  EXPECT_FALSE(fenwyr_core::unicode::is_upper(U'\u00E4'));
  EXPECT_FALSE(fenwyr_core::unicode::is_upper(U'\u01C5'));  // title case is not upper case
  EXPECT_FALSE(fenwyr_core::unicode::is_upper(U'1'));
}

}  // namespace
