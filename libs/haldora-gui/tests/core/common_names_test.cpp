/*
 * Pins down how times, message rows and versions are put into text, and how numbered names and
 * file entries are ordered. The row tests build on the duration forms, since a row's time cell
 * shows a readable number as such a duration. The order of numbered names likewise rests on how a
 * name splits into base and number. Both orders are checked in both directions, so two false
 * answers mean an equal key.
 */
#include "haldora/common/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "haldora/i18n.hpp"

namespace haldora::common {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rounding to microseconds comes before the choice of form: 59.9999995 becomes 60 seconds and
// shows as "1:00.000000", while 59.999999 stays in seconds. The sign follows the rounded value, so
// -0.0000004 loses it and -0.0000006 keeps it. For 90061.5, one day of 86400 leaves 3661.5, shown
// as "01:01:01.500000". NaN drops its sign, infinity does not.
TEST(FormatDuration, ClockForms) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0.000000 s"},
      {-0.0, "0.000000 s"},
      {7.25, "7.250000 s"},
      {59.9999995, "1:00.000000"},
      {59.999999, "59.999999 s"},
      {-0.0000004, "0.000000 s"},
      {-0.0000006, "-0.000001 s"},
      {-90, "-1:30.000000"},
      {307.25, "5:07.250000"},
      {3599.9999994, "59:59.999999"},
      {3600, "1:00:00.000000"},
      {7507.25, "2:05:07.250000"},
      {86399.9999996, "1d 00:00:00.000000"},
      {90061.5, "1d 01:01:01.500000"},
      {-90061.5, "-1d 01:01:01.500000"},
      {0.0078125, "0.007813 s"},  // an exact half: away from zero
      {-0.0078125, "-0.007813 s"},
      {1e9, "11574d 01:46:40.000000"},
      // The largest clock and the first value too large for one: its exact
      // digits.
      {std::nextafter(1.7014118346046922e32, 0.0), "1969226660422097083375931446d 14:43:12.000000"},
      {1.7014118346046922e32, "170141183460469224032477495951360.000000 s"},
      {-1e33, "-999999999999999945575230987042816.000000 s"},
      {kNaN, "NaN s"},
      {-kNaN, "NaN s"},
      {kInf, "inf s"},
      {-kInf, "-inf s"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(format_duration(seconds), expected) << seconds;
}

// A time text is turned into a duration only if all of it is a plain decimal number, infinity or
// NaN; otherwise the cell shows it unchanged. That is stricter than strtod, which would also take
// " 1", "0x10" and "nan(1)". Numbers out of range are still numbers: "1e400" becomes infinity and
// "1e-400" zero.
TEST(ChannelTreeLeaf, TimeCellHoverTextAndKinds) {
  using scope::look::grid::CellKind;
  struct Case {
    const char* time;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"7.25", "7.250000 s"},
      {"+90", "1:30.000000"},
      {"-1e-7", "0.000000 s"},
      {".5", "0.500000 s"},
      {"3.", "3.000000 s"},
      {"1E2", "1:40.000000"},
      {"NaN", "NaN s"},
      {"-Infinity", "-inf s"},
      {"inf", "inf s"},
      {"1e400", "inf s"},
      {"-1e400", "-inf s"},
      {"1e-400", "0.000000 s"},
      {"0.00000000000000000000e99999999999999999999", "0.000000 s"},
      {"abc", "abc"},
      {"", ""},
      {" 1", " 1"},
      {"1 ", "1 "},
      {"+-1", "+-1"},
      {"--1", "--1"},
      {"0x10", "0x10"},
      {"nan(1)", "nan(1)"},
      {"1e", "1e"},
      {".", "."},
      {"1,5", "1,5"},
  };
  for (const Case& c : cases) {
    const auto row = channel_tree_leaf({c.time, "CAN 1", "0x123", "Rx", "8", "01 02"}, true);
    ASSERT_EQ(row.cells.size(), 6u);
    EXPECT_EQ(row.cells[0].text, c.shown) << c.time;
    // The hover text quotes the time as it came in, even where the cell shows a duration or the
    // text is no number.
    EXPECT_EQ(row.hover_text, std::string("Elapsed time: ") + c.time + " seconds") << c.time;
  }
  const auto row = channel_tree_leaf({"7.25", "CAN 1", "0x123", "Rx", "8", "01 02"}, false);
  // The unit once: the time text as given, not the cell's duration.
  EXPECT_EQ(row.hover_text, "Elapsed time: 7.25 seconds");
  EXPECT_EQ(row.hover_cell, 0u);  // over the time cell only
  {
    // The sentence around the time follows the language shown.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    // A second row is made while the guard is in scope; the checks after this block go back to the
    // row made before it.
    EXPECT_EQ(channel_tree_leaf({"7.25", "CAN 1", "0x123", "Rx", "8", "01 02"}, false).hover_text,
              "经过时间：7.25 秒");
  }
  const std::vector<std::string> texts = {"7.250000 s", "CAN 1", "0x123", "Rx", "8", "01 02"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(row.cells[i].text, texts[i]);
    // Only the last cell, the one with "01 02", uses the fixed-width kind.
    EXPECT_EQ(row.cells[i].kind, i == 5 ? CellKind::Monospace : CellKind::Text);
  }
  EXPECT_FALSE(row.selected);
  EXPECT_FALSE(row.highlighted);
  EXPECT_EQ(row.indent_level, 0u);
  EXPECT_EQ(row.expander, scope::look::grid::Expander::None);
  EXPECT_FALSE(row.picture);
  // Six empty texts still make a row, and the flag alone marks it as selected.
  EXPECT_TRUE(channel_tree_leaf({}, true).selected);
}

TEST(FormatVersionTriple, DecimalParts) {
  const std::vector<std::pair<VersionTriple, std::string>> cases = {
      {{2, 0, 15}, "2.0.15"}, {{0, 0, 0}, "0.0.0"}, {{65535, 255, 255}, "65535.255.255"}, {{10, 1, 9}, "10.1.9"},
  };
  for (const auto& [version, expected] : cases) {
    // The text is appended, so what the caller already has in the string must survive; a function
    // that assigned would lose the "v".
    std::string out = "v";
    format_version_triple(version, out);
    EXPECT_EQ(out, "v" + expected);
  }
}

// A closing ".zxf" is dropped first, in lower case only, and then the part after the last dash is
// read as the number if it is all digits. Otherwise the whole rest is the base and the number is
// 1. "Msg-12.ZXF" keeps its ending, so "12.ZXF" is no number. A value too large for 32 bits is
// held at 4294967295 instead of wrapping.
TEST(SplitNumberedName, BaseAndNumber) {
  const std::vector<std::pair<std::string, NumberedName>> cases = {
      {"Msg-12", {"Msg", 12}},
      {"Msg-12.zxf", {"Msg", 12}},
      {"Msg-1a", {"Msg-1a", 1}},
      {"Msg-", {"Msg-", 1}},
      {"a-b-7", {"a-b", 7}},
      {"Msg-99999999999", {"Msg", 4294967295u}},
      {"Msg-4294967295", {"Msg", 4294967295u}},
      {"Msg-0", {"Msg", 0}},
      {"Msg-007", {"Msg", 7}},
      {"Msg", {"Msg", 1}},
      {"Msg.zxf", {"Msg", 1}},
      {".zxf", {"", 1}},
      {"-5", {"", 5}},
      {"Msg-12.ZXF", {"Msg-12.ZXF", 1}},
      {"Msg-+5", {"Msg-+5", 1}},
      {"", {"", 1}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(split_numbered_name(name), expected) << name;
}

// Numbers compare by value, so 2 comes before 10. A name without a number counts as number 1,
// which makes "Msg" and "Msg-1" equal in both directions.
TEST(NumberedNameLess, BaseThenNumber) {
  const std::vector<std::tuple<std::string, std::string, bool, bool>> cases = {
      // a, b, a < b, b < a
      {"Msg-2", "Msg-10", true, false},
      {"Msg", "Msg-2", true, false},
      {"Msg-1", "Msg", false, false},
      {"Frame-2.zxf", "Frame-10", true, false},
      {"Ab-9", "Abc-1", true, false},     // a base that is a prefix first
      {"B-1", "a-1", true, false},        // bytes: upper case before lower case
      {"\xC3\xA9-1", "z-1", false, true},  // non-ASCII bytes after ASCII
  };
  for (const auto& [a, b, less, greater] : cases) {
    EXPECT_EQ(numbered_name_less(a, b), less) << a << " < " << b;
    EXPECT_EQ(numbered_name_less(b, a), greater) << b << " < " << a;
  }
  std::vector<std::string> names = {"Frame-10", "Frame-2", "Frame-1", "Frame", "Door-3", "Frame-2.zxf"};
  // Names with equal keys keep their input order under a stable sort: "Frame-1" stays before
  // "Frame", and "Frame-2" before "Frame-2.zxf". With std::sort the expected list would not be
  // guaranteed.
  std::stable_sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
    return numbered_name_less(x, y);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Door-3", "Frame-1", "Frame", "Frame-2", "Frame-2.zxf", "Frame-10"}));
}

// Folders come before files whatever their names; within a kind only the last path component
// counts, lower-cased beyond ASCII, so "/x/Trip.zvd" and "/y/trip.ZVD" are equal. Ärger and äpfel
// start with the same letter once lowered, and then "r" sorts after "p".
TEST(FileEntryLess, FoldersFirstThenLowerCasedNames) {
  struct Case {
    FileEntry a;
    FileEntry b;
    bool less;
    bool greater;
  };
  const std::vector<Case> cases = {
      {{"/logs/zeta", 1}, {"/logs/Alpha", 0}, true, false},
      {{"/logs/alpha.zvd", 0}, {"/logs/Beta.zvd", 0}, true, false},
      {{"/x/Trip.zvd", 0}, {"/y/trip.ZVD", 0}, false, false},  // same key
      {{"/x/ab", 0}, {"/x/abc", 0}, true, false},
      {{"/x/b/", 2}, {"/x/C", 7}, true, false},                    // any non-zero flag is a folder
      {{"/", 1}, {"/x/a", 1}, true, false},                        // no last component first
      {{"/", 1}, {"", 1}, false, false},
      {{"/x/..", 0}, {"/x/a", 0}, true, false},
      {{"/x/\xC3\x84rger", 0}, {"/x/\xC3\xA4pfel", 0}, false, true},  // Ärger, äpfel
      {{"/x/\xCE\xA3", 0}, {"/x/\xCF\x83", 0}, false, false},          // capital and small sigma
      {{"/x/\xFF", 0}, {"/x/\xEF\xBF\xBD", 0}, false, false},          // a broken byte is U+FFFD
      {{"/x/Z", 0}, {"/x/\xC3\xA9", 0}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_entry_less(c.a, c.b), c.less) << c.a.path << " < " << c.b.path;
    // Checking the swapped pair tells an equal key from a smaller one, which the first check alone
    // could not.
    EXPECT_EQ(file_entry_less(c.b, c.a), c.greater) << c.b.path << " < " << c.a.path;
  }
}

}  // namespace
}  // namespace haldora::common
