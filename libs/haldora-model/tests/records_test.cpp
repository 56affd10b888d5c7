/*
 * Checks how setting ranges become text and what a default LinMessageEntry holds. span builds a
 * range from two bounds and listed one from a set of values; both go through display and the
 * stream operator, which must give the same text. Separate tests pin the unit texts and the number
 * format.
 */
#include "haldora_model/records.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <sstream>

namespace {

using haldora_model::RangeUnit;
using haldora_model::SettingRange;

SettingRange span(double lower, double upper, RangeUnit unit, bool excluded = false) {
  SettingRange r;
  r.lower = lower;
  r.upper = upper;
  r.unit = unit;
  r.upper_excluded = excluded;
  r.source = "manual p. 12";  // never shown
  return r;
}

SettingRange listed(std::vector<double> values, RangeUnit unit) {
  SettingRange r;
  r.values = std::move(values);
  r.listed_only = true;
  // These bounds would turn up in the text if display ignored listed_only.
  r.lower = 1;
  r.upper = 2;
  r.unit = unit;
  return r;
}

TEST(SettingRange, DisplayTexts) {
  // An empty list still reads as a list and leaves two spaces before bytes; where the unit has no
  // text, the space before it goes too.
  const struct {
    SettingRange range;
    const char* text;
  } cases[] = {
      {span(1, 30, RangeUnit::Hertz), "1 to 30 Hz"},
      {span(1, 30, RangeUnit::Hertz, true), "1 below 30 Hz"},
      {listed({52428800, 104857600, 209715200, 524288000}, RangeUnit::Bytes),
       "one of 52428800, 104857600, 209715200, 524288000 bytes"},
      {span(1, 65535, RangeUnit::PortNumber), "1 to 65535"},
      {listed({}, RangeUnit::Bytes), "one of  bytes"},
      {listed({}, RangeUnit::Unitless), "one of "},
      {span(0.1, 0.5, RangeUnit::Seconds), "0.1 to 0.5 s"},
      {span(-40, 4294967295.0, RangeUnit::Volts), "-40 to 4294967295 V"},
      {span(0, 100, RangeUnit::Percent), "0 to 100 %"},
      {span(5, 10, RangeUnit::Radius), "5 to 10"},
      {span(1e-7, 1e21, RangeUnit::Gravity), "0.0000001 to 1000000000000000000000 g"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(haldora_model::display(c.range), c.text);
    std::ostringstream out;
    out << c.range;
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(SettingRange, UnitTexts) {
  // The position is the enumerator's value, so inserting or moving a RangeUnit shifts this list.
  const char* texts[] = {"bit/s", "%", "tq", "ms", "s", "min", "Hz", "g", "dps", "V", "bytes", "", "", ""};
  for (int u = 0; u < 14; ++u) EXPECT_EQ(haldora_model::unit_text(static_cast<RangeUnit>(u)), texts[u]) << u;
}

TEST(SettingRange, NumbersRoundTripShortest) {
  for (double v : {0.1, 0.3, 1.0 / 3, 123.456, 5e-324, std::numeric_limits<double>::max()}) {
    const std::string text = haldora_model::number_text(v);
    // from_chars would accept an exponent as well, so its absence needs a check of its own.
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    double back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    // from_chars stops without an error at the first character it cannot use; the pointer shows
    // the whole text was read.
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    EXPECT_EQ(back, v) << text;
  }
  EXPECT_EQ(haldora_model::number_text(0.1 + 0.2), "0.30000000000000004");
}

TEST(LinMessageEntry, Default) {
  const haldora_model::LinMessageEntry e;
  // Parentheses give eight zero bytes; braces would give the two bytes 8 and 0.
  EXPECT_EQ(e.data, std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(e.dlc, 8);
  EXPECT_EQ(e.dlc, e.data.size());  // the two agree
  EXPECT_FALSE(e.name.has_value());
  EXPECT_EQ(e.delay, 0);
  EXPECT_EQ(e.schedule_position, 0);
  EXPECT_EQ(e.input_uid, 0);
  EXPECT_EQ(e.ident_start, 0);
  EXPECT_EQ(e.ident_end, 0);
  EXPECT_EQ(e.respond, 0);
}

}  // namespace
