/*
 * Checks the shared text helpers: log lines with a local clock, shortened version numbers,
 * hexadecimal input, trimmed decimals and typed reads from a JSON object. Most tests walk a table
 * of inputs and expected results and print the input when a row fails. The JSON tests first turn
 * their text into a key map with key_map, then let the field readers fill a target and an optional
 * error. Clock tests depend on the process time zone, so each sets it through a guard.
 */
#include "haldora/common/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testkit/zone_guard.hpp"

namespace haldora::common {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The text starts with "[" before the call, which shows that format_log_entry appends to the
// string and does not replace it.
std::string line(const LogEntry& entry) {
  std::string out = "[";
  format_log_entry(entry, out);
  return out;
}

TEST(FormatLogEntry, LocalClockTextAndRepeatMark) {
  // Central European time: +1 h in winter, +2 h in summer.
  testkit::ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* what;  // also the entry's text
    double time;
    std::uint32_t count;
    const char* clock;
    const char* mark;
  };
  // Fractions are cut toward zero: -0.5 becomes second 0 and shows 01:00:00, while -1.5 becomes -1
  // and shows 00:59:59. A time outside the calendar leaves the clock empty but keeps the two
  // spaces after it. The limits apply to the UTC second, so the last one, 23:59:59 UTC, reads
  // 00:59:59 in a zone one hour ahead. The repeat mark starts at a count of 2.
  const std::vector<Case> cases = {
      {"count 1", 0, 1, "01:00:00", ""},
      {"count 2", 0, 2, "01:00:00", "  (\u00d72)"},
      {"count 0", 0, 0, "01:00:00", ""},
      {"the most repeats", 0, 4294967295u, "01:00:00", "  (\u00d74294967295)"},
      {"not a number is 1970", kNaN, 1, "01:00:00", ""},
      {"summer time", 1719835509.75, 3, "14:05:09", "  (\u00d73)"},  // 2024-07-01 12:05:09 UTC
      {"fraction toward zero before 1970", -0.5, 1, "01:00:00", ""},
      {"one second before 1970", -1.5, 1, "00:59:59", ""},
      {"long before 1970", -62135596800.0, 1, "01:00:00", ""},  // 0001-01-01 00:00:00 UTC
      {"beyond the calendar", 1e300, 1, "", ""},
      {"infinitely before", -kInf, 1, "", ""},
      {"the last second of the calendar", 971890963199.0, 1, "00:59:59", ""},
      {"just past the calendar", 971890963200.0, 1, "", ""},
      {"the first second of the calendar", -1096193779200.0, 1, "01:00:00", ""},
      {"just before the calendar", -1096193779201.0, 1, "", ""},
  };
  for (const Case& c : cases) {
    const std::string expected = std::string("[") + c.clock + "  " + c.what + c.mark;
    EXPECT_EQ(line(LogEntry{c.what, c.time, c.count}), expected) << c.what;
  }
}

TEST(FormatLogEntry, ReadsTheZoneAtEachCall) {
  LogEntry entry{"x", 0, 1};
  {
    // POSIX zone strings count the offset west of UTC, so -5:45 lies east of it and second 0 reads
    // 05:45:00.
    testkit::ZoneGuard zone("<+0545>-5:45");
    EXPECT_EQ(line(entry), "[05:45:00  x");
  }
  {
    // The same entry now gives another clock, so neither the entry nor the formatter may keep the
    // zone of the first call.
    testkit::ZoneGuard zone("UTC0");
    EXPECT_EQ(line(entry), "[00:00:00  x");
  }
}

TEST(ShortVersion, FirstThreePieces) {
  // Empty pieces count: "1..2.3" has the pieces 1, nothing and 2 before the cut, and "..." keeps
  // three empty pieces joined by two dots. With fewer than three pieces the text comes back whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2.0.0.945", "2.0.0"}, {"1.2", "1.2"},       {"", ""},         {"1..2.3", "1..2"},
      {"7", "7"},             {"1.2.3", "1.2.3"},   {"...", ".."},    {"1.2.3.", "1.2.3"},
      {"a.b.c.d.e", "a.b.c"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(short_version(in), expected) << in;
}

TEST(ParseHexU32, TrimmedDigitsWithOnePrefix) {
  // The value decides the range, not the number of digits: "000000001" has nine digits and gives
  // 1, while "100000000" is 2^32 and no longer fits. Trimming covers Unicode spaces at both ends,
  // but a space between digits refuses the text.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {" 1a ", 26u},
      {"0X1F", 31u},
      {"0x", std::nullopt},
      {"0x0x1", std::nullopt},
      {"000000001", 1u},
      {"100000000", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"0", 0u},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1 2", std::nullopt},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"0x00000000000ffffffff", 0xFFFFFFFFu},
      {"\t0x7ff\n", 0x7FFu},
      {"\u00a07F\u3000", 0x7Fu},  // no-break and ideographic spaces
      {"0xg", std::nullopt},
      {"12h", std::nullopt},
      {"x1", std::nullopt},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(parse_hex_u32(in), expected) << "'" << in << "'";
}

TEST(FormatDecimalTrimmed, SixDecimalsWithoutUselessZeros) {
  // Trimming must stop at the decimal point, or 100.000000 would shrink to 1. A negative value
  // that rounds to zero loses its sign too, so -0.0000001 gives "0" and not "-0".
  const std::vector<std::pair<double, std::string>> cases = {
      {12.5, "12.5"},
      {3.0, "3"},
      {100.0, "100"},
      {-0.0000001, "0"},
      {0.0000004, "0"},
      {1.23456789, "1.234568"},
      {-0.0, "0"},
      {0.0000005, "0"},  // just below the half in binary
      {0.0078125, "0.007812"},  // a half exactly: to the even digit, as printf does
      {0.0000015, "0.000002"},
      {-12.3400001, "-12.34"},
      {1e21, "1000000000000000000000"},
      {-48.137154, "-48.137154"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(format_decimal_trimmed(value), expected) << value;
}

// The importer's key map: member names with ASCII letters lower-cased.
JsonKeyMap key_map(std::string_view json_text) {
  JsonKeyMap map;
  const nlohmann::json object = nlohmann::json::parse(json_text);
  for (const auto& [name, value] : object.items()) {
    std::string key = name;
    for (char& c : key) {
      // Lower-case ASCII letters lie 32 above the capitals. The bytes of non-ASCII characters fall
      // outside A to Z and stay as they are.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    // Two names that differ only in ASCII case share one key, and the one visited last wins.
    map[key] = value;
  }
  return map;
}

TEST(JsonKeyMap, LooksUpWithoutAsciiCase) {
  const JsonKeyMap map = key_map(R"({"AccessKeyId": "AKIA", "\u00c4rger": 1})");
  const nlohmann::json* value = get_key_ignore_case(map, "accessKeyId");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, "AKIA");
  EXPECT_NE(get_key_ignore_case(map, "ACCESSKEYID"), nullptr);
  EXPECT_NE(get_key_ignore_case(map, "\u00c4RGER"), nullptr);
  EXPECT_EQ(get_key_ignore_case(map, "\u00e4rger"), nullptr) << "only ASCII letters fold";
  EXPECT_EQ(get_key_ignore_case(map, "secretAccessKey"), nullptr);
}

TEST(JsonTextField, StringsReplaceOtherTypesAreWrong) {
  struct Case {
    const char* json;
    std::string expected_target;
    std::optional<JsonFieldError> expected_error;
  };
  using enum JsonFieldError::Kind;
  const std::vector<Case> cases = {
      {R"({"Endpoint": "s3.example.test"})", "s3.example.test", std::nullopt},
      {R"({"endpoint": ""})", "", std::nullopt},
      {R"({"other": 1})", "old", std::nullopt},
      {R"({"endpoint": null})", "old", JsonFieldError{NotText, "endPoint"}},
      {R"({"endpoint": 5})", "old", JsonFieldError{NotText, "endPoint"}},
      {R"({"endpoint": true})", "old", JsonFieldError{NotText, "endPoint"}},
      {R"({"endpoint": ["a"]})", "old", JsonFieldError{NotText, "endPoint"}},
      {R"({"endpoint": {"a": "b"}})", "old", JsonFieldError{NotText, "endPoint"}},
  };
  for (const Case& c : cases) {
    // The starting text tells an untouched target apart from one that was set to the empty string.
    std::string target = "old";
    std::optional<JsonFieldError> error;
    // The name asked for is spelled unlike any key in the table, and the error must carry this
    // spelling, not the one in the JSON.
    json_text_field(error, key_map(c.json), "endPoint", target);
    EXPECT_EQ(target, c.expected_target) << c.json;
    EXPECT_EQ(error, c.expected_error) << c.json;
  }
}

TEST(JsonU32Field, OnlyPlainIntegersInRange) {
  struct Case {
    const char* json;
    std::uint32_t expected_target;
    bool wrong_type;
  };
  // The number must be written as an integer, so 5.0 and 5e0 are refused though their value is
  // whole. 4294967295 is the largest that fits and 4294967296 is one too many. A missing key is no
  // error and keeps the target.
  const std::vector<Case> cases = {
      {R"({"port": 443})", 443, false},
      {R"({"PORT": 0})", 0, false},
      {R"({"port": 4294967295})", 4294967295u, false},
      {R"({"port": 4294967296})", 7, true},
      {R"({"port": 18446744073709551616})", 7, true},
      {R"({"port": 5.0})", 7, true},
      {R"({"port": 5e0})", 7, true},
      {R"({"port": -1})", 7, true},
      {R"({"port": "443"})", 7, true},
      {R"({"port": null})", 7, true},
      {R"({"port": false})", 7, true},
      {R"({"other": 1})", 7, false},
  };
  for (const Case& c : cases) {
    // 7 appears in none of the JSON texts, so finding it afterwards means that nothing was
    // written.
    std::uint32_t target = 7;
    std::optional<JsonFieldError> error;
    json_u32_field(error, key_map(c.json), "Port", target);
    EXPECT_EQ(target, c.expected_target) << c.json;
    if (c.wrong_type) {
      EXPECT_EQ(error, (JsonFieldError{JsonFieldError::Kind::NotUnsigned, "Port"})) << c.json;
    } else {
      EXPECT_EQ(error, std::nullopt) << c.json;
    }
  }
}

}  // namespace
}  // namespace haldora::common
