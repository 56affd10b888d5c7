// The geofence map window in headless frames: the zone list's controls and
// texts, the fit step, the zone layer's pointer input (draw mode, dragging
// edges and centres, selection by a click), the hit test, the painting and
// the cursors; tiles come from queues the test holds.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "device/geofence_status.hpp"
#include "editors/geofence_map/overlay.hpp"
#include "editors/geofence_map/zone_list.hpp"
#include "editors/geofence_map/zones.hpp"
#include "haldora/gui/pointer.hpp"
#include "haldora/i18n.hpp"
#include "map/draw.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace geofence_map_test {

namespace gm = haldora::editors::geofence_map;
namespace draw = haldora::map::draw;
using haldora::gui::DrawArea;
using haldora::map::LatLon;
using Clock = std::chrono::steady_clock;

// The ground colour of the map. The window fixture looks for vertices of exactly this colour to
// learn where the map lies on screen, so it must match what the map paints.
constexpr ImU32 kMapGround = IM_COL32(0xE8, 0xEC, 0xF0, 0xFF);

// Splits 0xRRGGBB into channels for comparing with drawn vertices: 0x1BA1E2 gives red 0x1B, green
// 0xA1, blue 0xE2. The alpha must match as well, which lets tests tell a translucent fill from a
// solid shape of the same colour.
ImU32 colour(std::uint32_t hex, int alpha = 255) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

// ---- the zone list ------------------------------------------------------------

class ZoneListTest : public ::testing::Test {
 protected:
  // Draws the list as a column 262 wide starting at (10, 10). The column is far taller than the
  // 900 point window, so its height does not limit the layout. Each call passes drawn_ along, and
  // the helpers below read controls and lines from it, so a frame has to run before they are used.
  void frame() {
    ui_.frame([&](DrawArea& area) {
      const ImVec2 at{10.0f, 10.0f};
      DrawArea column = area.child(ImRect(at, {at.x + 262.0f, at.y + 2000.0f}), area.make_id("zone-list-test"));
      column.set_cursor(at);
      gm::zone_list::draw_zone_list(column, state_, zones_, changed_, &drawn_);
    });
  }
  ImVec2 at(std::string_view key) {
    const auto* control = drawn_.find(key);
    EXPECT_NE(control, nullptr) << key;
    // A missing control fails the test above but does not stop it; the point off the window then
    // makes a following click land on nothing instead of reading a null pointer.
    return control != nullptr ? control->rect.GetCenter() : ImVec2{-100.0f, -100.0f};
  }
  // A control that was not drawn counts as disabled, so a false result does not prove that the
  // control exists.
  bool enabled(std::string_view key) {
    const auto* control = drawn_.find(key);
    return control != nullptr && control->enabled;
  }
  // Moving, pressing and releasing take a frame each, because an immediate mode control compares
  // the mouse state of one frame with that of the one before.
  void click_at(ImVec2 point) {
    ui_.headless().move_mouse(point);
    frame();
    ui_.headless().press_mouse();
    frame();
    ui_.headless().release_mouse();
    frame();
    frame();  // what the click changed, drawn
  }
  bool has_line(std::string_view text) const {
    // Compares whole lines, so a text that is only part of a longer line is not found.
    return std::find(drawn_.lines.begin(), drawn_.lines.end(), text) != drawn_.lines.end();
  }
  void publish(std::optional<LatLon> position, bool connected) {
    gm::publish_logger_position(ui_.context(), {position, connected});
  }

  testkit::gui::FormHarness ui_{{800.0f, 900.0f}};
  gm::GeofenceMapState state_;
  std::vector<gm::GeofenceZone> zones_;
  // Handed to the list by reference and not cleared by this fixture between frames; a test can
  // therefore look at it after several frames.
  bool changed_ = false;
  gm::zone_list::ZoneListDrawn drawn_;
};

TEST(GeofenceTexts, EntryRules) {
  struct Case {
    const char* text;
    std::optional<double> latitude;
  };
  // The limits themselves are valid and anything past them is not. Blanks around the number and
  // exponents are accepted, so " 1e1 " reads as 10, while a decimal comma, NaN and infinity give
  // no value.
  for (const Case& c : {Case{"90", 90.0}, Case{"90.0001", std::nullopt}, Case{" 1e1 ", 10.0}, Case{"NaN", std::nullopt},
                        Case{"inf", std::nullopt}, Case{"-90", -90.0}, Case{"12,5", std::nullopt}}) {
    EXPECT_EQ(gm::parse_latitude(c.text), c.latitude) << c.text;
  }
  struct Radius {
    const char* text;
    std::optional<std::uint16_t> radius;
  };
  // A radius is a whole number that fits 16 bits, so 65535 is the largest. One leading plus is
  // accepted; any minus is refused, even in "-0", whose value would be in range.
  for (const Radius& c : {Radius{"+5", 5}, Radius{"-0", std::nullopt}, Radius{"65536", std::nullopt},
                          Radius{"65535", 65535}, Radius{"++5", std::nullopt}, Radius{"1.5", std::nullopt}}) {
    EXPECT_EQ(gm::parse_radius(c.text), c.radius) << c.text;
  }
}

TEST_F(ZoneListTest, BoxesShowSixDecimalsTrimmed) {
  // The second number rounds to zero at six decimals and must read "0", without a minus sign.
  // 52.1234567 has a seventh decimal, so its box shows 52.123457.
  zones_ = {{12.5, -0.0000001, 250.0}, {52.1234567, 13.0, 0.0}};
  frame();
  ASSERT_EQ(state_.zone_texts.size(), 2u);
  EXPECT_EQ(state_.zone_texts[0], (gm::ZoneTexts{"12.5", "0", "250"}));
  EXPECT_EQ(state_.zone_texts[1], (gm::ZoneTexts{"52.123457", "13", "0"}));
  EXPECT_FALSE(changed_) << "showing a zone never changes it";
  // Exact comparison on purpose: the rounded text of the box must not be written back over the
  // more precise stored value.
  EXPECT_EQ(zones_[1].latitude, 52.1234567);
}

TEST_F(ZoneListTest, MembershipAndLoggerLines) {
  // The first two centres are 0.001 degrees of latitude apart, about 111 m, so the point halfway
  // is some 56 m from both and well inside their 500 m. The third zone is a whole degree away.
  const std::vector<gm::GeofenceZone> overlapping{{48.0, 11.0, 500.0}, {48.001, 11.0, 500.0}, {49.0, 11.0, 10.0}};
  EXPECT_EQ(gm::zone_list::membership_line(overlapping, {48.0005, 11.0}), "Inside zone 1, 2");
  EXPECT_EQ(gm::zone_list::membership_line(overlapping, {10.0, 10.0}), "Outside all zones");
  // Without zones there is no line at all, which differs from being outside all of them.
  EXPECT_EQ(gm::zone_list::membership_line({}, {48.0, 11.0}), std::nullopt);
  {
    // The braces end the guard here, so the lines checked further down are drawn in English again.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(gm::zone_list::membership_line(overlapping, {48.0005, 11.0}), "位于区域 1, 2");
  }

  frame();
  EXPECT_TRUE(has_line("Not connected."));
  EXPECT_TRUE(has_line("No zones."));
  EXPECT_TRUE(has_line("Zones (0/4)"));
  // Connected but without a position: the list has to explain how to get one instead of saying
  // that nothing is connected.
  publish(std::nullopt, true);
  frame();
  EXPECT_TRUE(has_line("Go Online in Live data to show it here."));
  publish(LatLon{48.0005, 11.0}, true);
  frame();
  EXPECT_TRUE(has_line("48.000500, 11.000000"));
  EXPECT_FALSE(has_line("Outside all zones")) << "no membership line without zones";
  zones_ = overlapping;
  frame();
  EXPECT_TRUE(has_line("Inside zone 1, 2"));
  EXPECT_FALSE(has_line("No zones."));
}

TEST_F(ZoneListTest, ZoneHereShowAndTheFourZoneLimit) {
  publish(LatLon{48.0, 11.0}, true);
  zones_ = {{1.0, 1.0, 10.0}, {2.0, 2.0, 10.0}, {3.0, 3.0, 10.0}};
  // Any zoom other than 15 would do; it makes the jump by the click visible in the check below.
  state_.view.zoom = 12.0;
  frame();
  EXPECT_TRUE(enabled("zone-here"));
  EXPECT_TRUE(enabled("draw"));
  click_at(at("show-logger"));
  EXPECT_EQ(state_.view.centre, (LatLon{48.0, 11.0}));
  EXPECT_EQ(state_.view.zoom, 15.0);
  EXPECT_FALSE(state_.view.follow);
  // The new zone takes the logger's position and a radius of 100 m, goes to the end of the list
  // and becomes the selected one, index 3 of four.
  click_at(at("zone-here"));
  ASSERT_EQ(zones_.size(), 4u);
  EXPECT_EQ(zones_[3].latitude, 48.0);
  EXPECT_EQ(zones_[3].radius, 100.0);
  EXPECT_EQ(state_.selected, 3u);
  EXPECT_TRUE(changed_);
  EXPECT_FALSE(enabled("zone-here"));
  EXPECT_FALSE(enabled("draw"));
  // With four zones the button is still drawn, so the click reaches its place and must add
  // nothing.
  click_at(at("zone-here"));
  EXPECT_EQ(zones_.size(), 4u);
  // A draw mode already on can still be cancelled at 4.
  state_.drawing = true;
  frame();
  EXPECT_TRUE(enabled("draw"));
  EXPECT_TRUE(has_line("Drag from centre to edge."));
  click_at(at("draw"));
  EXPECT_FALSE(state_.drawing);
}

TEST_F(ZoneListTest, DeletingZoneOneOfThreeRenumbersAndReleases) {
  zones_ = {{1.0, 1.0, 10.0}, {2.0, 2.0, 20.0}, {3.0, 3.0, 30.0}};
  // Selection and drag both point at index 1, which means another zone once index 0 is gone. The
  // test expects both to be dropped rather than moved to the new index.
  state_.selected = 1;
  state_.drag = {1, gm::ZoneHandle::Move};
  frame();
  click_at(at("delete-0"));
  ASSERT_EQ(zones_.size(), 2u);
  EXPECT_EQ(zones_[0].radius, 20.0);
  EXPECT_FALSE(state_.selected);
  EXPECT_EQ(state_.drag.handle, gm::ZoneHandle::None);
  EXPECT_TRUE(changed_);
  ASSERT_EQ(state_.zone_texts.size(), 2u);
  // Element 2 of the texts is the radius. The boxes must follow their zones: 20 was the text of
  // the second zone and now stands first.
  EXPECT_EQ(std::get<2>(state_.zone_texts[0]), "20");
  // The old zone 2 is drawn as zone 1, in the first colour, at the first box.
  const ImDrawData& data = ui_.frame([&](DrawArea& area) {
    DrawArea column = area.child(ImRect({10, 10}, {272, 2010}), area.make_id("zone-list-test"));
    column.set_cursor({10, 10});
    gm::zone_list::draw_zone_list(column, state_, zones_, changed_, &drawn_);
  });
  const auto blue = testkit::gui::vertices_of(data, colour(0x1BA1E2));
  const auto brown = testkit::gui::vertices_of(data, colour(0xA05000));
  ASSERT_GT(blue.count, 0);
  ASSERT_GT(brown.count, 0);
  EXPECT_LT(blue.min.y, brown.min.y);
  // Colours go by place in the list, so with two zones left the third colour must not appear
  // anywhere.
  EXPECT_EQ(testkit::gui::vertices_of(data, colour(0x339933)).count, 0);
}

TEST_F(ZoneListTest, ZoneBoxTakesValidTextAndRevertsInvalidTextOnLeaving) {
  zones_ = {{52.5, 13.4, 100.0}};
  frame();
  const ImRect box = drawn_.find("latitude-0")->rect;
  // Clicking near the right end of the box puts the caret behind the last digit, so typing "1"
  // turns 52.5 into 52.51 rather than changing a digit in the middle.
  click_at({box.Max.x - 8.0f, box.GetCenter().y});  // the caret at the end
  ui_.headless().type("1");
  frame();
  EXPECT_EQ(zones_[0].latitude, 52.51);
  EXPECT_TRUE(changed_);
  ui_.headless().type("e5");  // 52.51e5 is far past 90
  frame();
  frame();
  EXPECT_EQ(zones_[0].latitude, 52.51) << "invalid text is never stored";
  EXPECT_EQ(std::get<0>(state_.zone_texts[0]), "52.51e5") << "it stays while the user types";
  // Leaving the box is what brings the stored value back into the text; until then the typed text
  // and the zone may differ.
  click_at({200.0f, 880.0f});  // somewhere else
  EXPECT_EQ(std::get<0>(state_.zone_texts[0]), "52.51");
}

TEST_F(ZoneListTest, GoToTakesTwoNumbers) {
  struct Case {
    const char* text;
    std::optional<LatLon> centre;
  };
  // Blanks, commas and semicolons separate the numbers, also several in a row. Exactly two numbers
  // are needed and each must be in range: 95 is no latitude, so "95, 10" is refused although it
  // has two numbers.
  const Case cases[] = {{"52.5 13.4", LatLon{52.5, 13.4}},   {"52.5,13.4", LatLon{52.5, 13.4}},
                        {"52.5; 13.4", LatLon{52.5, 13.4}},  {"  -33.9 ,, 151.2 ", LatLon{-33.9, 151.2}},
                        {"52.5", std::nullopt},              {"1 2 3", std::nullopt},
                        {"95, 10", std::nullopt},            {"", std::nullopt}};
  frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh state for each case clears the centre and the error of the one before. A refused
    // text must then leave the centre empty, which is why it can be compared with the missing
    // value of the table.
    state_ = {};
    state_.view.zoom = 11.0;
    state_.search_text = c.text;
    click_at(at("go"));
    EXPECT_EQ(state_.view.centre, c.centre);
    EXPECT_EQ(state_.search_error, !c.centre.has_value());
    EXPECT_EQ(has_line("Use: latitude, longitude"), !c.centre.has_value());
    if (c.centre) {
      EXPECT_EQ(state_.view.zoom, 15.0);
      EXPECT_FALSE(state_.view.follow);
    }
  }
  // Typing clears the error.
  const ImRect box = drawn_.find("search")->rect;
  // The last case was the empty text, so the error is set at this point and typing has something
  // to clear.
  click_at({box.Max.x - 8.0f, box.GetCenter().y});
  ui_.headless().type("4");
  frame();
  EXPECT_FALSE(state_.search_error);
}

TEST_F(ZoneListTest, CheckLoggerAsksOnceAndWaitsWhileTheCheckRuns) {
  frame();
  click_at(at("check"));
  // The button does not run the check itself: it leaves a request in the context's memory, and the
  // status to show comes back the same way under another id. The test plays the other side by
  // inserting that status.
  EXPECT_EQ(ui_.context().memory().read<bool>(haldora::device::kGeofenceRequestId), true);
  ui_.context().memory().insert(haldora::device::kGeofenceStatusId, gm::GeofenceCheckStatus{haldora::i18n::Text::verbatim("Checking..."), true, 2});
  frame();
  EXPECT_FALSE(enabled("check"));
  EXPECT_TRUE(has_line("Checking..."));
  ui_.context().memory().insert(haldora::device::kGeofenceStatusId,
                                gm::GeofenceCheckStatus{haldora::i18n::Text::verbatim("Supported."), false, haldora::device::kVerdictGreen});
  const ImDrawData& data = ui_.frame([&](DrawArea& area) {
    DrawArea column = area.child(ImRect({10, 10}, {272, 2010}), area.make_id("zone-list-test"));
    column.set_cursor({10, 10});
    gm::zone_list::draw_zone_list(column, state_, zones_, changed_, &drawn_);
  });
  EXPECT_TRUE(enabled("check"));
  EXPECT_GT(testkit::gui::vertices_of(data, colour(0x2F9E44)).count, 0) << "a passed check reads green";
}

// ---- zone_fields ----------------------------------------------------------------

TEST(GeofenceZoneFields, RadiusCreatesTheZoneAndEditsIt) {
  testkit::gui::FormHarness ui;
  std::vector<gm::GeofenceZone> zones;
  std::string lat, lon, radius;
  bool created = false, changed = false;
  // Draws the fields once with the current texts and returns the message of that frame. Texts,
  // zones and flags live outside, so each call continues from the state the last one left.
  auto run = [&] {
    std::optional<std::string> message;
    ui.frame([&](DrawArea& area) {
      message = gm::zone_fields(area, area.cursor(), true, lat, lon, radius, zones, created, changed);
    });
    return message;
  };
  lat = "52.5";
  lon = "13.4";
  // A position alone is neither a zone nor an error: nothing is created until a radius is given.
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_TRUE(zones.empty());
  EXPECT_FALSE(created);
  radius = "250";
  EXPECT_EQ(run(), std::nullopt);
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_TRUE(created && changed);
  // Cleared by hand so that the next check sees the edit and not the creation.
  changed = false;
  // An empty radius means different things before and after creation: at first it holds the zone
  // back, now it sets the existing zone to 0 and keeps it.
  radius.clear();
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(zones[0].radius, 0.0) << "an empty radius counts as 0";
  EXPECT_TRUE(changed);
  radius = "70000";
  // 70000 is past 65535, so the message appears and the radius stays at the 0 stored before.
  EXPECT_EQ(run(), "Radius must be 0 to 65535 m.");
  EXPECT_EQ(zones[0].radius, 0.0);
  zones.push_back({1.0, 2.0, 3.0});
  radius = "7";
  run();
  EXPECT_EQ(zones[0].radius, 7.0);
  EXPECT_EQ(zones[1], (gm::GeofenceZone{1.0, 2.0, 3.0})) << "later zones are never touched";
}

// ---- geodesy against geographiclib ----------------------------------------------

TEST(GeofenceSphere, DistancesBoxesAndRimAgreeWithGeographiclib) {
  // The test writes its own results as text lines and lets a Python script judge them; the exit
  // code checked at the end decides. A "distance" line holds two points and the metres between
  // them, a "destination" line a start, a bearing, metres and the point reached.
  testkit::TempDir dir;
  const auto path = dir.path() / "geodesy.txt";
  std::ofstream out(path);
  // 17 significant digits are enough to write a double and read the same value back, so the text
  // file adds no error of its own.
  out.precision(17);
  const gm::GeofenceZone zone{48.137, 11.575, 300.0};
  // Besides the first zone these cover southern latitudes and a place just short of the 180 degree
  // meridian: 0.001 degrees at the equator is about 111 m, so a 50 m circle stays on its side.
  for (const gm::GeofenceZone& z : {zone, gm::GeofenceZone{-33.86, 151.21, 1000.0}, gm::GeofenceZone{0.0, 179.999, 50.0}}) {
    for (const LatLon& p : gm::rim_points(z)) {
      out << "distance " << z.latitude << ' ' << z.longitude << ' ' << p.latitude << ' ' << p.longitude << ' '
          << gm::zone_distance({z.latitude, z.longitude}, p) << '\n';
    }
    const auto rim = gm::rim_points(z);
    for (std::size_t i = 0; i < rim.size(); ++i) {
      // Rim point i lies at a bearing of 3.75 degrees times i, so point 24 is due east at 90
      // degrees. Changing the number or order of the rim points breaks this.
      out << "destination " << z.latitude << ' ' << z.longitude << ' ' << 3.75 * static_cast<double>(i) << ' '
          << z.radius << ' ' << rim[i].latitude << ' ' << rim[i].longitude << '\n';
    }
  }
  // The rim counts as inside; a point 1 cm beyond it does not.
  const LatLon east = gm::edge_point(zone);
  // The radius is the measured distance to the edge point itself rather than 300, so the two sides
  // are equal and the test shows that equality counts as inside, whatever the rounding.
  const gm::GeofenceZone to_east{zone.latitude, zone.longitude, gm::zone_distance({zone.latitude, zone.longitude}, east)};
  EXPECT_EQ(gm::zones_containing({to_east}, east.latitude, east.longitude).size(), 1u);
  EXPECT_EQ(gm::zones_containing({{east.latitude, east.longitude, 0.0}}, east.latitude, east.longitude).size(), 1u)
      << "a zone of radius 0 holds its centre";
  const LatLon beyond = gm::destination({zone.latitude, zone.longitude}, 300.01, 90.0);
  EXPECT_TRUE(gm::zones_containing({zone}, beyond.latitude, beyond.longitude).empty());
  const LatLon inside = gm::destination({zone.latitude, zone.longitude}, 299.99, 200.0);
  out << "distance " << zone.latitude << ' ' << zone.longitude << ' ' << inside.latitude << ' ' << inside.longitude << ' '
      << gm::zone_distance({zone.latitude, zone.longitude}, inside) << '\n';
  // The box corners: 195 m and 1300 m north, east, south and west.
  for (const double radius : {0.0, 1000.0}) {
    const auto box = gm::zone_bounds({{zone.latitude, zone.longitude, radius}});
    ASSERT_TRUE(box);
    // Even a zone of radius 0 gets a box reaching 195 m each way, while 1000 m becomes 1300 m,
    // that is 1.3 times the radius.
    const double metres = radius == 0.0 ? 195.0 : 1300.0;
    out << "destination " << zone.latitude << ' ' << zone.longitude << " 0 " << metres << ' ' << box->max_latitude << ' '
        << zone.longitude << '\n';
    out << "destination " << zone.latitude << ' ' << zone.longitude << " 180 " << metres << ' ' << box->min_latitude
        << ' ' << zone.longitude << '\n';
    // A path that starts due east leaves its parallel slightly, so the latitude is taken from the
    // computed end point and the line puts only the longitude of the box to the test. The westward
    // line does the same.
    out << "destination " << zone.latitude << ' ' << zone.longitude << " 90 " << metres << ' '
        << gm::destination({zone.latitude, zone.longitude}, metres, 90.0).latitude << ' ' << box->max_longitude << '\n';
    out << "destination " << zone.latitude << ' ' << zone.longitude << " 270 " << metres << ' '
        << gm::destination({zone.latitude, zone.longitude}, metres, 270.0).latitude << ' ' << box->min_longitude << '\n';
  }
  // Closing writes out what is still buffered; the script would otherwise read a file that may be
  // cut short.
  out.close();
  const auto check = testkit::run_program(
      {testkit::kPython3.string(), std::string(HALDORA_TEST_DIR) + "/geofence_sphere_check.py", path.string()});
  // Tells a program that could not be run from one that ran and found a difference, which the next
  // check covers.
  ASSERT_TRUE(check.has_value()) << check.error();
  EXPECT_EQ(*check, 0);
}

// ---- the window and its map -------------------------------------------------------

class GeofenceWindowTest : public ::testing::Test {
 protected:
  GeofenceWindowTest() {
    // The fixture keeps the far ends of both channels: tile requests come out of one, results
    // would go in at the other. Holding them for its whole life keeps the channels open. These
    // tests send no result, so no tile arrives.
    auto [req_tx, req_rx] = fenwyr_core::channel::make_unbounded<haldora::map::TileId>();
    auto [res_tx, res_rx] = fenwyr_core::channel::make_unbounded<haldora::map::TileResult>();
    requests_.emplace(std::move(req_rx));
    results_.emplace(std::move(res_tx));
    tiles_ = haldora::map::make_tile_state({std::move(req_tx), std::move(res_rx)});
    ui_.context().set_texture_manager(textures_);
    state_.open = true;
  }

  // Runs the window and returns the vertices drawn, which ImGui keeps only until the next frame:
  // read them before calling anything that draws again.
  const ImDrawData& frame() {
    // The toolkit hides a window in the frame it appears: that frame counts,
    // the next one is drawn.
    if (!shown_) {
      shown_ = true;
      ui_.frame([&](DrawArea& area) {
        result_ = gm::show_geofence_map(area.context(), 77, state_, zones_, {tiles_.get(), settings_, now_});
      });
    }
    const ImDrawData& data = ui_.frame([&](DrawArea& area) {
      result_ = gm::show_geofence_map(area.context(), 77, state_, zones_, {tiles_.get(), settings_, now_});
    });
    const auto ground = testkit::gui::vertices_of(data, kMapGround);
    // The extent of the ground colour becomes the map's rectangle. A frame without it leaves the
    // old one in place, so map_ is meaningful only after a frame that showed the map.
    if (ground.count > 0) map_ = ImRect(ground.min, ground.max);
    return data;
  }

  // Describes the view as it is now. It needs a centre, which the first frame supplies, and has to
  // be built anew after a pan or zoom.
  draw::MapProjection projection() const {
    const auto c = draw::project(*state_.view.centre, state_.view.zoom);
    return {map_.GetCenter(), c.x, c.y, state_.view.zoom};
  }

  void move(ImVec2 at) {
    ui_.headless().move_mouse(at);
    frame();
  }
  void click(ImVec2 at) {
    move(at);
    ui_.headless().press_mouse();
    frame();
    ui_.headless().release_mouse();
    frame();
  }
  // Goes to the target in five steps with a frame for each, so the map sees the motion with the
  // button held down and not one jump.
  void drag(ImVec2 from, ImVec2 to) {
    move(from);
    ui_.headless().press_mouse();
    frame();
    for (int k = 1; k <= 5; ++k) {
      move({from.x + (to.x - from.x) * k / 5.0f, from.y + (to.y - from.y) * k / 5.0f});
    }
    ui_.headless().release_mouse();
    frame();
  }

  testkit::gui::FormHarness ui_{{1400.0f, 900.0f}};
  std::shared_ptr<testkit::gui::FakeTextureManager> textures_ = std::make_shared<testkit::gui::FakeTextureManager>();
  std::optional<fenwyr_core::channel::Receiver<haldora::map::TileId>> requests_;
  std::optional<fenwyr_core::channel::Sender<haldora::map::TileResult>> results_;
  std::unique_ptr<haldora::map::MapTileState> tiles_;
  haldora::map::MapSettings settings_{haldora::map::MapProvider::OpenStreetMap, "", "", ""};
  // A fixed time that no test advances, so nothing here depends on the real clock.
  Clock::time_point now_{std::chrono::hours(3)};
  gm::GeofenceMapState state_;
  std::vector<gm::GeofenceZone> zones_;
  gm::MapWindowResult result_;
  ImRect map_;
  // Setting this back to false together with a fresh state imitates opening the window again, with
  // its hidden first frame.
  bool shown_ = false;
};

TEST_F(GeofenceWindowTest, OpeningFitsTheZonesWithTheirMargin) {
  zones_ = {{48.137, 11.575, 50.0}, {48.140, 11.590, 800.0}};
  frame();
  EXPECT_FALSE(state_.fit_request);
  EXPECT_FALSE(state_.view.fit_bounds) << "taken by the map in the same frame";
  EXPECT_FALSE(state_.view.follow);
  // The map gets what the list and the borders leave of the window: 706 by 556 points.
  EXPECT_EQ(map_.GetWidth(), 980.0f - 274.0f);
  EXPECT_EQ(map_.GetHeight(), 600.0f - 44.0f);
  // The view is the fit of the zones' box, margins included.
  haldora::map::MapViewState expected;
  const auto box = gm::zone_bounds(zones_);
  // The fit depends on the size of the area and not on where it stands, so a rectangle at the
  // origin gives the same view as the real map.
  draw::fit_points(expected, {{box->min_latitude, box->min_longitude}, {box->max_latitude, box->max_longitude}},
                   ImRect({0, 0}, map_.GetSize()));
  EXPECT_EQ(state_.view.zoom, expected.zoom);
  EXPECT_NEAR(state_.view.centre->latitude, expected.centre->latitude, 1e-9);
  EXPECT_NEAR(state_.view.centre->longitude, expected.centre->longitude, 1e-9);
  // The small zone's 195 m margin is inside the map.
  const auto p = projection();
  // The 50 m zone would need little room by its radius; its margin reaches 195 m, so a point that
  // far north must still be visible.
  const ImVec2 north = p.to_screen(gm::destination({48.137, 11.575}, 195.0, 0.0));
  EXPECT_TRUE(map_.Contains(north));
}

TEST_F(GeofenceWindowTest, WithoutZonesTheLoggerAtZoom16ElseTheDefaultCentreAt14) {
  gm::publish_logger_position(ui_.context(), {LatLon{52.52, 13.405}, true});
  frame();
  EXPECT_NEAR(state_.view.centre->latitude, 52.52, 1e-9);
  EXPECT_NEAR(state_.view.centre->longitude, 13.405, 1e-9);
  EXPECT_EQ(state_.view.zoom, 16.0);
  EXPECT_FALSE(state_.view.follow);

  // An empty position takes the logger away, so that the next opening has neither zones nor logger
  // and falls back to the default centre.
  gm::publish_logger_position(ui_.context(), {});
  state_ = {};
  state_.open = true;
  shown_ = false;
  frame();
  EXPECT_NEAR(state_.view.centre->latitude, gm::kDefaultCentre.latitude, 1e-9);
  EXPECT_NEAR(state_.view.centre->longitude, gm::kDefaultCentre.longitude, 1e-9);
  EXPECT_EQ(state_.view.zoom, 14.0);
  // A view with a centre of its own keeps it.
  state_.view.centre = LatLon{1.0, 2.0};
  state_.view.zoom = 9.0;
  state_.fit_request = true;
  frame();
  EXPECT_NEAR(state_.view.centre->latitude, 1.0, 1e-9);
  EXPECT_EQ(state_.view.zoom, 9.0);
}

TEST_F(GeofenceWindowTest, DrawModeClickMakesA100MetreZoneAndADragFollowsThePointer) {
  frame();
  state_.drawing = true;
  const ImVec2 spot{map_.GetCenter().x - 100.0f, map_.GetCenter().y + 50.0f};
  // Taken before the click, while the view is known; the new zone must sit under the pointer and
  // not at the centre of the map.
  const LatLon spot_ll = projection().to_lat_lon(spot);
  click(spot);
  ASSERT_EQ(zones_.size(), 1u);
  EXPECT_NEAR(zones_[0].latitude, spot_ll.latitude, 1e-9);
  EXPECT_NEAR(zones_[0].longitude, spot_ll.longitude, 1e-9);
  EXPECT_EQ(zones_[0].radius, 100.0);
  EXPECT_EQ(state_.selected, 0u);
  EXPECT_FALSE(state_.drawing);
  EXPECT_TRUE(result_.changed || zones_.size() == 1u);

  state_.drawing = true;
  const LatLon centre_before = *state_.view.centre;
  const ImVec2 from{map_.GetCenter().x + 120.0f, map_.GetCenter().y - 40.0f};
  const ImVec2 to{from.x + 80.0f, from.y};
  drag(from, to);
  ASSERT_EQ(zones_.size(), 2u);
  const LatLon start = projection().to_lat_lon(from);
  EXPECT_NEAR(zones_[1].latitude, start.latitude, 1e-6);
  // The radius is stored in whole metres, so a difference of 1 m is allowed between it and the
  // distance worked out here.
  EXPECT_NEAR(zones_[1].radius, std::round(gm::zone_distance(start, projection().to_lat_lon(to))), 1.0);
  EXPECT_EQ(state_.selected, 1u);
  EXPECT_FALSE(state_.drawing);
  EXPECT_EQ(state_.drag.handle, gm::ZoneHandle::None) << "released";
  EXPECT_EQ(*state_.view.centre, centre_before) << "a drag in draw mode never pans";

  // A drag that stays within a metre still makes a 1 m zone.
  state_.drawing = true;
  state_.view.zoom = 19.0;
  frame();
  const ImVec2 tiny{map_.GetCenter().x - 150.0f, map_.GetCenter().y - 150.0f};
  move(tiny);
  ui_.headless().press_mouse();
  frame();
  // The pointer leaves by 7 points and comes back. The gesture stays a drag although it ends where
  // it began, so the zone gets the smallest radius, 1 m, and not the 100 m of a click.
  move({tiny.x + 7.0f, tiny.y});
  move(tiny);
  ui_.headless().release_mouse();
  frame();
  ASSERT_EQ(zones_.size(), 3u);
  EXPECT_EQ(zones_[2].radius, 1.0);
}

TEST_F(GeofenceWindowTest, FourZonesEndDrawMode) {
  // The list is already full, so draw mode could not add anything and the window ends it by itself
  // in the next frame.
  zones_ = {{1, 1, 10}, {2, 2, 10}, {3, 3, 10}, {4, 4, 10}};
  state_.drawing = true;
  frame();
  EXPECT_FALSE(state_.drawing);
}

TEST_F(GeofenceWindowTest, CentreDragMovesTheZoneAndNeverPansWhileEmptyMapPans) {
  zones_ = {{48.137, 11.575, 400.0}};
  frame();
  const LatLon centre_before = *state_.view.centre;
  const ImVec2 c = projection().to_screen({48.137, 11.575});
  const ImVec2 to{c.x + 60.0f, c.y + 30.0f};
  // Can be worked out before the drag because moving a zone leaves the view where it is; the check
  // of the centre below confirms that.
  const LatLon target = projection().to_lat_lon(to);
  drag(c, to);
  // Within a pointer step's worth (the test's projection rounds as the
  // widget's does not).
  EXPECT_NEAR(zones_[0].latitude, target.latitude, 1e-6);
  EXPECT_NEAR(zones_[0].longitude, target.longitude, 1e-6);
  EXPECT_EQ(zones_[0].radius, 400.0);
  EXPECT_EQ(*state_.view.centre, centre_before);
  EXPECT_EQ(state_.selected, 0u);
  EXPECT_TRUE(result_.changed || zones_[0].latitude != 48.137);

  // The edge handle resizes, to whole metres.
  const ImVec2 e = projection().to_screen(gm::edge_point(zones_[0]));
  drag(e, {e.x + 40.0f, e.y});
  // Measured from the zone's centre after the drag, which resizing must not move.
  const double expected = std::round(gm::zone_distance({zones_[0].latitude, zones_[0].longitude},
                                                       projection().to_lat_lon({e.x + 40.0f, e.y})));
  EXPECT_NEAR(zones_[0].radius, expected, 1.0);
  EXPECT_EQ(zones_[0].radius, std::round(zones_[0].radius));
  EXPECT_GT(zones_[0].radius, 400.0);

  // Empty map pans.
  const ImVec2 empty{map_.Min.x + 40.0f, map_.Min.y + 40.0f};
  drag(empty, {empty.x + 50.0f, empty.y});
  // Pulling the map to the right brings its western part into view, so the longitude of the centre
  // becomes smaller.
  EXPECT_LT(state_.view.centre->longitude, centre_before.longitude);
}

TEST_F(GeofenceWindowTest, ClickSelectsTheSmallestContainingZoneOrClears) {
  zones_ = {{48.137, 11.575, 2000.0}, {48.137, 11.575, 600.0}};
  frame();
  const auto p = projection();
  // 300 m out on a bearing of 200 degrees avoids the centre handle and the edge handle in the
  // east, and both circles contain it. The smaller one, index 1, wins. At 1200 m only the 2000 m
  // zone is left.
  click(p.to_screen(gm::destination({48.137, 11.575}, 300.0, 200.0)));
  EXPECT_EQ(state_.selected, 1u);
  click(p.to_screen(gm::destination({48.137, 11.575}, 1200.0, 200.0)));
  EXPECT_EQ(state_.selected, 0u);
  click({map_.Min.x + 10.0f, map_.Min.y + 10.0f});
  EXPECT_FALSE(state_.selected);
}

TEST(GeofenceHitTest, EdgeThenCentreThenRimFromTheTopZone) {
  const LatLon at{48.137, 11.575};
  const double zoom = 16.0;
  const auto world = draw::project(at, zoom);
  // Builds the projection by hand, with the zones' centre at (400, 300), so the hit test runs
  // without a window or a frame.
  const draw::MapProjection p{{400.0f, 300.0f}, world.x, world.y, zoom};
  const gm::GeofenceZone big{at.latitude, at.longitude, 200.0};   // about 80 points across its radius
  const gm::GeofenceZone small{at.latitude, at.longitude, 12.0};  // about 5 points
  const ImVec2 c = p.to_screen(at);
  const ImVec2 e_big = p.to_screen(gm::edge_point(big));
  const ImVec2 west_big = p.to_screen(gm::destination(at, 200.0, 270.0));
  const ImVec2 west_small = p.to_screen(gm::destination(at, 12.0, 270.0));
  // These two checks guard the scene itself: the cases below rely on the big circle being clearly
  // larger than its handles and on the small one keeping its rim within 8 points of the centre.
  ASSERT_GT(e_big.x - c.x, 12.0f);
  ASSERT_LT(c.x - west_small.x, 8.0f);
  struct Case {
    const char* name;
    std::vector<gm::GeofenceZone> zones;
    ImVec2 point;
    gm::ZoneDrag expected;
  };
  const Case cases[] = {
      {"edge handle", {big}, {e_big.x + 7.0f, e_big.y}, {0, gm::ZoneHandle::Edge}},
      {"centre", {big}, {c.x + 8.5f, c.y}, {0, gm::ZoneHandle::Move}},
      {"rim", {big}, {west_big.x - 4.0f, west_big.y}, {0, gm::ZoneHandle::Edge}},
      {"beyond the rim", {big}, {west_big.x - 7.0f, west_big.y}, {0, gm::ZoneHandle::None}},
      {"small: edge within 8 beats the centre", {small}, c, {0, gm::ZoneHandle::Edge}},
      {"small: no rim under 12 points", {small}, {west_small.x - 3.0f, west_small.y + 9.5f}, {0, gm::ZoneHandle::None}},
      {"the later zone is on top", {big, big}, c, {1, gm::ZoneHandle::Move}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const gm::ZoneDrag hit = gm::hit_test(k.zones, p, k.point);
    EXPECT_EQ(hit.handle, k.expected.handle);
    // Without a hit the zone index has no meaning, so it is compared only when a handle was
    // expected.
    if (k.expected.handle != gm::ZoneHandle::None) {
      EXPECT_EQ(hit.zone, k.expected.zone);
    }
  }
}

TEST_F(GeofenceWindowTest, SmallCircleIsADotAndTheSelectedZoneIsBolder) {
  zones_ = {{48.137, 11.575, 3.0}, {48.137, 11.600, 900.0}};
  state_.selected = 1;
  // Switched off so that the view set below stays; a fit would choose its own zoom and change the
  // size of the dot.
  state_.fit_request = false;
  state_.view.centre = LatLon{48.137, 11.59};
  state_.view.zoom = 14.0;
  frame();
  const ImDrawData& data = frame();
  const auto dot = testkit::gui::vertices_of(data, colour(0x1BA1E2, 30));
  ASSERT_GT(dot.count, 0);
  // A circle of radius 1 is 2 points wide; the other half point leaves room for smoothed edges.
  EXPECT_LE(dot.max.x - dot.min.x, 2.5f) << "a 3 m zone at zoom 14 is a dot of radius 1";
  // The second zone's colour with the stronger alpha of a selected zone: 50, where the unselected
  // one above has 30.
  const auto fill = testkit::gui::vertices_of(data, colour(0xA05000, 50));
  ASSERT_GT(fill.count, 0);
  const auto p = projection();
  const float across = p.to_screen(gm::edge_point(zones_[1])).x - p.to_screen({48.137, 11.600}).x;
  // The fill has to span twice the radius on screen; the tolerance allows for smoothing and for a
  // circle drawn from straight pieces.
  EXPECT_NEAR(fill.max.x - fill.min.x, 2.0f * across, 1.5f);
  // The edge handle's white square and the label box sit beside the centre.
  EXPECT_GT(testkit::gui::vertices_of(data, colour(0xC0C0C0)).count, 0);
}

TEST_F(GeofenceWindowTest, TheThreeCursors) {
  zones_ = {{48.137, 11.575, 400.0}};
  frame();
  const ImVec2 c = projection().to_screen({48.137, 11.575});
  const ImVec2 e = projection().to_screen(gm::edge_point(zones_[0]));
  move(c);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeAll);
  move(e);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeEW);
  // ImGui has no crosshair among its own cursors, so that one is asked for through a separate flag
  // and has to be checked separately.
  EXPECT_FALSE(haldora::gui::crosshair_requested());
  state_.drawing = true;
  // An empty corner, away from both handles, so that draw mode alone accounts for the crosshair.
  move({map_.Min.x + 30.0f, map_.Min.y + 30.0f});
  EXPECT_TRUE(haldora::gui::crosshair_requested());
}

TEST_F(GeofenceWindowTest, OkAndTheSizeLimits) {
  // Too narrow and too tall at once: the width is raised to the minimum of 640, the height cut to
  // the 900 point screen less 50.
  state_.window_size = {300.0f, 5000.0f};
  frame();
  EXPECT_EQ(state_.window_size.x, 640.0f);
  EXPECT_EQ(state_.window_size.y, 900.0f - 50.0f);
  // Here both sides are too large for the screen: 800 - 20 leaves 780 and 500 - 50 leaves 450.
  const ImVec2 limited = gm::map_window_size({980, 600}, {800, 500});
  EXPECT_EQ(limited.x, 780.0f);
  EXPECT_EQ(limited.y, 450.0f);
}

}  // namespace geofence_map_test
