/*
 * Checks what apply_channels does to a log tab when a new set of decoded channels arrives. Each
 * test builds series with the two helpers, applies them to a ZvdLogTab and reads the result from
 * tab.scope and the GNSS track. Applying a second list to the same tab shows which choices are
 * carried over and which state starts afresh.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scope/apply.hpp"

namespace scope_apply_test {

namespace sc = haldora::scope;
namespace zv = haldora::zvd_view;

// Builds one channel. Without values, every sample is 1.0, for tests where only the times matter;
// the fill needs times.size() and so must come before times is moved from.
sc::ChannelSeries series(std::string name, std::vector<double> times, std::vector<double> values = {},
                         std::string group = {}) {
  sc::ChannelSeries s;
  s.name = std::move(name);
  s.group = std::move(group);
  if (values.empty()) values.assign(times.size(), 1.0);
  s.values = sc::SeriesColumn<double>(std::move(values));
  s.times = sc::SeriesColumn<double>(std::move(times));
  return s;
}

sc::data::ChannelExtraction of(std::vector<sc::ChannelSeries> list) {
  sc::data::ChannelExtraction x;
  x.series = std::move(list);
  return x;
}

TEST(ApplyChannels, TwentyChannelsWrapThePalette) {
  zv::ZvdLogTab tab;
  std::vector<sc::ChannelSeries> list;
  for (int i = 0; i < 20; ++i) list.push_back(series("c" + std::to_string(i), {double(i)}));
  sc::apply_channels(tab, of(std::move(list)));
  ASSERT_EQ(tab.scope.channels.size(), 20u);
  // The palette has 16 colours and wraps: channel 16 takes colour 0 again and channel 19 takes
  // colour 3.
  EXPECT_EQ(tab.scope.channels[16].colour, *sc::parse_hex_colour(sc::CHANNEL_PALETTE[0]));
  EXPECT_EQ(tab.scope.channels[19].colour, *sc::parse_hex_colour(sc::CHANNEL_PALETTE[3]));
  EXPECT_EQ(tab.scope.channels[15].colour, *sc::parse_hex_colour(sc::CHANNEL_PALETTE[15]));
  EXPECT_TRUE(tab.scope.channels[19].visible);
  EXPECT_EQ(tab.scope.selected_channel, 0u);
  // Channel i has its single sample at time i, so the range runs from the first channel's 0 to the
  // last one's 19.
  EXPECT_EQ(tab.scope.data_time_range, (std::pair{0.0, 19.0}));
}

// Keyed by display name: a channel of the same name in another group is
// another channel and takes the colour of its position.
TEST(ApplyChannels, HiddenAndRecolouredChannelsSurviveByDisplayName) {
  zv::ZvdLogTab tab;
  sc::apply_channels(tab, of({series("Speed", {1.0}, {}, "Engine"), series("Gear", {1.0})}));
  const sc::Rgba mine{1, 2, 3, 255};
  tab.scope.channels[0].visible = false;
  tab.scope.channels[0].colour = mine;
  tab.scope.channels[1].colour = mine;
  tab.scope.colour_request = 1;
  tab.scope.cursors.cache_key.emplace(1.0, 2.0);
  tab.scope.playback.playing = true;
  tab.scope.playback.speed = 5.0;
  const auto generation = tab.scope.current_generation;

  // The ungrouped Speed is new, so it is visible and takes the palette colour of position 0. The
  // Speed of group Engine moves from position 0 to 2 and brings its hidden state and colour along.
  sc::apply_channels(tab, of({series("Speed", {2.0}), series("Gear", {2.0}), series("Speed", {2.0}, {}, "Engine")}));
  ASSERT_EQ(tab.scope.channels.size(), 3u);
  EXPECT_TRUE(tab.scope.channels[0].visible);
  EXPECT_EQ(tab.scope.channels[0].colour, sc::palette_colour(0));
  EXPECT_EQ(tab.scope.channels[1].colour, mine);
  EXPECT_FALSE(tab.scope.channels[2].visible);
  EXPECT_EQ(tab.scope.channels[2].colour, mine);
  EXPECT_EQ(tab.scope.current_generation, generation + 1);
  // What named or measured the old list is gone; playback starts over.
  EXPECT_FALSE(tab.scope.colour_request.has_value());
  EXPECT_FALSE(tab.scope.cursors.cache_key.has_value());
  EXPECT_FALSE(tab.scope.playback.playing);
  EXPECT_EQ(tab.scope.playback.speed, 1.0);
  // All new samples lie at 2.0. A range of no width is widened by 0.5 on each side to 1.5 to 2.5,
  // and the playhead goes to its start.
  EXPECT_EQ(tab.scope.playback.playhead, 1.5);
}

TEST(ApplyChannels, DataRangeAndView) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<std::vector<double>> times;
    std::optional<std::pair<double, double>> range;
    std::pair<double, double> view;
  };
  const std::vector<Case> cases = {
      {"one sample", {{3.0}}, std::pair{2.5, 3.5}, {2.5, 3.5}},
      {"no data", {{}, {}}, std::nullopt, {0.0, 1.0}},
      {"no channels", {}, std::nullopt, {0.0, 1.0}},
      {"over every channel", {{2.0, 4.0}, {}, {1.0, 3.0}}, std::pair{1.0, 4.0}, {1.0, 4.0}},
      {"a time that is no number is left out", {{nan, 2.0}, {1.0, nan}}, std::pair{1.0, 2.0}, {1.0, 2.0}},
  };
  for (const Case& c : cases) {
    zv::ZvdLogTab tab;
    // A view that none of the cases expects, so that every one of them, even those without data,
    // shows that the view was replaced.
    tab.scope.view = {7.0, 9.0};
    std::vector<sc::ChannelSeries> list;
    for (const auto& t : c.times) list.push_back(series("s" + std::to_string(list.size()), t));
    sc::apply_channels(tab, of(std::move(list)));
    EXPECT_EQ(tab.scope.data_time_range, c.range) << c.what;
    EXPECT_EQ(tab.scope.view, c.view) << c.what;
    EXPECT_EQ(tab.scope.playback.playhead, c.range ? c.range->first : 0.0) << c.what;
    // A channel is selected as soon as the list has one, even if it holds no samples, as in the
    // case with two empty channels.
    EXPECT_EQ(tab.scope.selected_channel.has_value(), !c.times.empty()) << c.what;
  }
}

TEST(ApplyChannels, GnssTrackKeepsPlausibleNewPositions) {
  zv::ZvdLogTab tab;
  // Latitude samples with the last longitude at or before each.
  auto lat = series("GNSS Latitude", {0.5, 1.0, 2.0, 3.0, 3.5, 4.0, 5.0, 6.0, 7.0},
                    {10.0, 10.0, 95.0, 11.0, 11.0, 0.0, 0.00000005, 20.0, std::nan("")});
  auto lon = series("GNSS Longitude", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {30.0, 30.0, 30.0, 0.0, 0.0, 181.0});
  // An accuracy channel is no position.
  auto acc = series("Latitude accuracy", {0.0}, {1.0});
  tab.summary.emplace();
  tab.summary->start = zvd::reader::LocalDateTime(std::chrono::seconds(1'700'000'000));
  // Markers arrive in record order; the chart keeps them in time order.
  tab.trace_events = {{"Door", 2.5, false}, {"Door", 1.5, true}};
  // The accuracy channel comes first, so a search that settled for the first name containing
  // Latitude would pick it and fail.
  sc::apply_channels(tab, of({std::move(acc), std::move(lat), std::move(lon)}));
  // 0.5: no longitude yet; 2.0: latitude out of range; 3.5: a repeat;
  // 4.0 and 5.0: the null position; 6.0: longitude out of range; 7.0: not a
  // number.
  const std::vector<zv::GnssPoint> expected = {{1.0, 10.0, 30.0}, {3.0, 11.0, 30.0}};
  EXPECT_EQ(tab.gnss_track, expected);
  EXPECT_TRUE(tab.gnss_track_changed);
  ASSERT_EQ(tab.scope.event_markers.size(), 2u);
  EXPECT_EQ(tab.scope.event_markers[0].time, 1.5);
  // The on flag moves with its marker when the two are put in time order.
  EXPECT_TRUE(tab.scope.event_markers[0].on);
  EXPECT_EQ(tab.scope.event_markers[1].time, 2.5);
  EXPECT_EQ(tab.scope.log_start, tab.summary->start);

  // Without a longitude there is no track, and without a summary the start
  // is 1970-01-01 00:00:00.
  zv::ZvdLogTab other;
  // Starts with an old track to show that it is cleared, not kept, when the new channels give no
  // positions.
  other.gnss_track = {{1.0, 2.0, 3.0}};
  sc::apply_channels(other, of({series("GNSS Latitude", {1.0}, {10.0})}));
  EXPECT_TRUE(other.gnss_track.empty());
  EXPECT_EQ(other.scope.log_start, zvd::reader::LocalDateTime{});
}

}  // namespace scope_apply_test
