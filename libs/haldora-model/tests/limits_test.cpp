/*
 * Checks the tables of hardware counts and field limits for each logger model, and the merging of
 * two limits into one. A merge keeps the stricter bound on either side, joins the source notes and
 * filters the offered values, or gives nothing when the two cannot both hold. The table tests rely
 * on merging too, since the GNSS rate for one model combines two sources.
 */
#include "haldora_model/buses/limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace hb = haldora_model::buses;
using hb::CountKind;
using hb::FieldLimit;
using hb::LimitField;
using hb::LimitModel;
using hb::LimitUnit;

// Fewest and most differ for the CAN buses of Zod, 2 to 4, and are equal in the other rows. An
// unknown model gets the same counts as Zoz for CAN buses and LEDs.
TEST(ModelCounts, Table) {
  const struct {
    LimitModel model;
    CountKind kind;
    std::uint32_t fewest, most;
  } cases[] = {
      {LimitModel::Zod, CountKind::CanBuses, 2, 4},       {LimitModel::TwoImu, CountKind::CanBuses, 2, 2},
      {LimitModel::Zoz, CountKind::CanBuses, 4, 4},       {LimitModel::Unknown, CountKind::CanBuses, 4, 4},
      {LimitModel::Zod, CountKind::AnalogInputs, 2, 2},   {LimitModel::TwoImu, CountKind::AnalogInputs, 2, 2},
      {LimitModel::Zoz, CountKind::AnalogInputs, 4, 4},   {LimitModel::Unknown, CountKind::DigitalInputs, 4, 4},
      {LimitModel::Zod, CountKind::DigitalInputs, 2, 2},  {LimitModel::TwoImu, CountKind::DigitalInputs, 2, 2},
      {LimitModel::Zod, CountKind::Leds, 4, 4},           {LimitModel::TwoImu, CountKind::Leds, 2, 2},
      {LimitModel::Zoz, CountKind::Leds, 4, 4},           {LimitModel::Unknown, CountKind::Leds, 4, 4},
  };
  for (const auto& c : cases) {
    const auto got = hb::model_counts(c.model, c.kind);
    EXPECT_EQ(got.fewest, c.fewest) << int(c.model) << "/" << int(c.kind);
    EXPECT_EQ(got.most, c.most) << int(c.model) << "/" << int(c.kind);
    EXPECT_FALSE(got.source_note.empty());
  }
}

TEST(FieldLimits, GnssRateByModel) {
  const struct {
    LimitModel model;
    const char* text;
  } cases[] = {
      {LimitModel::Zod, "1 to 18 Hz"},
      {LimitModel::TwoImu, "1 to 18 Hz"},
      {LimitModel::Zoz, "1 to 30 Hz"},
      {LimitModel::Unknown, "1 to 30 Hz"},
  };
  for (const auto& c : cases) {
    const auto limit = hb::field_limits(c.model, LimitField::GnssSamplingRate);
    ASSERT_TRUE(limit.has_value());
    EXPECT_EQ(haldora_model::display(*limit), c.text);
    // The rate is a plain range: no list restricts it and no values are offered.
    EXPECT_FALSE(limit->listed_only);
    EXPECT_TRUE(limit->values.empty());
  }
  // The merged row names both sources.
  EXPECT_NE(hb::field_limits(LimitModel::Zod, LimitField::GnssSamplingRate)->source.find("; "), std::string::npos);
}

TEST(FieldLimits, TimeOuts) {
  EXPECT_EQ(hb::field_limits(LimitModel::Zoz, LimitField::MobileTimeout)->upper, 71582);
  EXPECT_EQ(hb::field_limits(LimitModel::Zod, LimitField::WifiTimeout)->upper, 71582);
  EXPECT_EQ(haldora_model::display(*hb::field_limits(LimitModel::Unknown, LimitField::SleepTimeout)),
            "0 to 1092 min");
  // A field number without a limit gives an empty result rather than a default range.
  EXPECT_FALSE(hb::field_limits(LimitModel::Zoz, static_cast<LimitField>(30)).has_value());
}

// The default note "n" is what shows up in a merged source when a test does not name its own.
FieldLimit lim(double lo, double hi, LimitUnit unit = LimitUnit::Hertz, std::string note = "n") {
  FieldLimit f;
  f.lower = lo;
  f.upper = hi;
  f.unit = unit;
  f.source = std::move(note);
  return f;
}

TEST(MergeLimits, NothingWhenTheyCannotCombine) {
  // Differing units rule out a merge even though the numbers overlap.
  EXPECT_FALSE(hb::merge_limits(lim(1, 30, LimitUnit::Hertz), lim(0, 18, LimitUnit::Seconds)));
  // The higher minimum, 25, lies above the lower maximum, 20, so no value satisfies both.
  EXPECT_FALSE(hb::merge_limits(lim(10, 20), lim(25, 40)));
  auto listed = lim(0, 100);
  listed.listed_only = true;
  listed.values = {50, 60};
  EXPECT_FALSE(hb::merge_limits(listed, lim(0, 40)));  // no listed value left
}

TEST(MergeLimits, BoundsNotesAndValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The empty note is dropped as well, so the source is "b" with no separator in front.
  auto m = hb::merge_limits(lim(nan, 30, LimitUnit::Hertz, ""), lim(2, 30, LimitUnit::Hertz, "b"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lower, 2);  // NaN yields
  EXPECT_EQ(m->source, "b");

  auto exclusive = lim(0, 30);
  exclusive.upper_excluded = true;
  m = hb::merge_limits(lim(0, 30, LimitUnit::Hertz, "a"), exclusive);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->upper_excluded);  // equal maximums: exclusive when either is
  EXPECT_EQ(m->source, "a; n");
  m = hb::merge_limits(exclusive, lim(0, 20));
  EXPECT_FALSE(m->upper_excluded);  // the smaller maximum brings its own flag
  EXPECT_EQ(m->upper, 20);

  auto a = lim(0, 100);
  a.listed_only = true;
  a.values = {10, 20, 30, 100};
  auto b = lim(0, 100);
  b.listed_only = true;
  b.values = {30, 20, 5, 100};
  b.upper_excluded = true;
  // 10 is missing from b and 5 from a. 100 is in both lists, but b excludes the shared maximum, so
  // 20 and 30 remain.
  m = hb::merge_limits(a, b);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->values, (std::vector<double>{20, 30}));  // a's order, in both, 100 excluded
  EXPECT_TRUE(m->listed_only);

  // These values are offered without being the only ones allowed. The other side has no list, so
  // it does not empty this one; the merged maximum of 50 keeps 10 and drops 60.
  auto offered = lim(0, 50);
  offered.values = {10, 60};
  m = hb::merge_limits(lim(0, 100), offered);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->values, (std::vector<double>{10}));
  EXPECT_FALSE(m->listed_only);
}

}  // namespace
