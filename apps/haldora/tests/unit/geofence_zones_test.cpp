// The zones' inside test and the box that shows them, on the sphere of
// radius 6,371 km.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "editors/geofence_map/zones.hpp"

namespace geofence_zones_test {

namespace gm = haldora::editors::geofence_map;

constexpr double kDegreesPerMetre = 180.0 / std::numbers::pi / 6371000.0;

TEST(GeofenceInside, RimAndRadiusZeroCountAndNaNNever) {
  const std::vector<gm::GeofenceZone> zones{{48.0, 11.0, 1000.0}, {48.0, 11.0, 0.0}, {NAN, 11.0, 1000.0},
                                            {48.0 + 999.99 * kDegreesPerMetre, 11.0, 5.0}};
  EXPECT_EQ(gm::zones_containing(zones, 48.0, 11.0), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(gm::zones_containing(zones, 48.0 + 999.99 * kDegreesPerMetre, 11.0), (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(gm::zones_containing(zones, 48.0 + 1000.01 * kDegreesPerMetre, 11.0), (std::vector<std::size_t>{4}));
  EXPECT_TRUE(gm::zones_containing({}, 48.0, 11.0).empty());
}

TEST(GeofenceBounds, MarginOf195And1300MetresAndNaNNeverWinsACorner) {
  struct Case {
    double radius;
    double metres;
  };
  for (const Case c : {Case{0.0, 195.0}, Case{100.0, 195.0}, Case{1000.0, 1300.0}}) {
    SCOPED_TRACE(c.radius);
    const auto box = gm::zone_bounds({{0.0, 20.0, c.radius}});
    ASSERT_TRUE(box.has_value());
    const double d = c.metres * kDegreesPerMetre;
    EXPECT_NEAR(box->max_latitude, d, 1e-12);
    EXPECT_NEAR(box->min_latitude, -d, 1e-12);
    EXPECT_NEAR(box->max_longitude, 20.0 + d, 1e-12);
    EXPECT_NEAR(box->min_longitude, 20.0 - d, 1e-12);
  }
  const auto box = gm::zone_bounds({{NAN, NAN, 100.0}, {10.0, 179.9999, 100.0}});
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->min_latitude, 10.0 - 195.0 * kDegreesPerMetre, 1e-9);
  // East of the centre crosses 180 degrees and comes back at the west.
  EXPECT_LT(box->min_longitude, -179.99);
  EXPECT_FALSE(gm::zone_bounds({}).has_value());
}

}  // namespace geofence_zones_test
