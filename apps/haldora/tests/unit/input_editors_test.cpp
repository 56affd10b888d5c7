// The input editors' shared pieces: grid rows and their events, the GNSS
// choice and item rules, the drafts' freshness and proposals, the row tool
// buttons and the downsampling combo, driven headless.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editors/input_form_frame.hpp"
#include "editors/inputs/drafts.hpp"
#include "editors/inputs/gnss.hpp"
#include "editors/inputs/grids.hpp"
#include "editors/storage/look/downsampling.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace input_editors_test {

namespace in = haldora::editors::inputs;
namespace gnss = haldora::editors::inputs::gnss;
namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;

// ---- texts -------------------------------------------------------------------

TEST(InputGrids, CoefficientTexts) {
  struct Case {
    float value;
    const char* text;
  };
  // The texts avoid exponents, even for 1e-7, and drop zeros at the end. 16777216 is 2 to the
  // power 24, where neighbouring floats begin to lie more than 1 apart.
  const Case cases[] = {{0.0f, "0"}, {1.0f, "1"}, {1.25f, "1.25"}, {0.5f, "0.5"}, {1e-7f, "0.0000001"},
                        {-3.5f, "-3.5"}, {16777216.0f, "16777216"}};
  for (const auto& c : cases) EXPECT_EQ(in::coefficient_text(c.value), c.text) << c.value;
  // The largest float and the smallest subnormal in plain digits.
  EXPECT_EQ(in::coefficient_text(FLT_MAX), "340282350000000000000000000000000000000");
  // The sign of a negative zero survives, so the text still tells the two zeros apart.
  EXPECT_EQ(in::coefficient_text(-0.0f), "-0");
  const std::string tiny = in::coefficient_text(std::numeric_limits<float>::denorm_min());
  // The smallest subnormal is about 1.4e-45, but one digit is enough to identify it. The text is
  // therefore 1e-45 written out, with 44 zeros between the point and the 1.
  EXPECT_EQ(tiny, "0." + std::string(44, '0') + "1");
}

// numpy's shortest float32 text, expanded to plain digits, is ours.
TEST(InputGrids, CoefficientTextsAgreeWithNumpy) {
  testkit::TempDir dir;
  // The fixed seed gives the same values on each run, so a failing index can be looked up again.
  std::mt19937 random(7);
  std::vector<float> values{FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(), 1e-7f, 0.1f, 3.4e10f};
  // The upper bound is the bit pattern of FLT_MAX, which keeps infinities and NaNs out; the sign
  // bit is added separately. Drawing bits instead of values spreads the samples over all
  // exponents, very small numbers included.
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7F7FFFFFu);
  while (values.size() < 3000) {
    const std::uint32_t b = bits(random) | (random() % 2 ? 0x80000000u : 0u);
    float f;
    std::memcpy(&f, &b, sizeof f);
    values.push_back(f);
  }
  std::ostringstream words;
  for (float f : values) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    // The bits travel as integers, so no decimal conversion on the way can blur which float is
    // meant.
    words << b << "\n";
  }
  const auto input = dir / "bits.txt";
  // The temporary stream closes with this statement, before Python reads the file.
  std::ofstream(input) << words.str();
  const auto script = dir / "expand.py";
  std::ofstream(script) << R"(import sys, numpy, decimal
for line in open(sys.argv[1]):
    f = numpy.array([int(line)], dtype=numpy.uint32).view(numpy.float32)[0]
    print(numpy.format_float_positional(f, unique=True, trim='-'))
)";
  const auto run = testkit::run_python(script, {input.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  std::size_t i = 0;
  // The loop ends at the shorter of the two sequences. The count after it is what catches output
  // with too few lines.
  while (std::getline(lines, line) && i < values.size()) {
    EXPECT_EQ(in::coefficient_text(values[i]), line) << i;
    ++i;
  }
  EXPECT_EQ(i, values.size());
}

TEST(InputGrids, PictureSizeFromAPngHeaderOnly) {
  // Exactly the 24 bytes that are needed: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // width and height as big-endian 32-bit numbers. Here they say 16 by 20.
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0,    0,   0,   16,  0,    0,    0,    20};
  EXPECT_EQ(in::image_cell_size(png, {30, 22}).x, 16.0f);
  EXPECT_EQ(in::image_cell_size(png, {30, 22}).y, 20.0f);
  png.pop_back();  // 23 bytes
  // Without its last byte the height is incomplete, so the whole size falls back to the given 30
  // by 22, even though the width could still be read.
  EXPECT_EQ(in::image_cell_size(png, {30, 22}).x, 30.0f);
  EXPECT_EQ(in::image_cell_size(std::nullopt, {30, 22}).y, 22.0f);
}

// ---- rows --------------------------------------------------------------------

struct GridRows : ::testing::Test {
  testkit::gui::FormHarness ui{ImVec2(600.0f, 400.0f)};
  wf::GridStyle style = [] {
    wf::GridStyle s;
    s.row_header_width = 20.0f;
    s.row_height = 22.0f;
    s.cell_back = IM_COL32(0x11, 0x22, 0x33, 0xFF);  // one colour no other paint uses
    s.header_fore = IM_COL32(0x44, 0x55, 0x66, 0xFF);
    return s;
  }();
  // These columns and the 20 wide row header reach from x 0 to 404.
  std::vector<in::InputGridColumn> columns{{24.0f, 1}, {90.0f, 0}, {90.0f, 2}, {90.0f, 2}, {90.0f, 2}};
  std::vector<in::AnalogInput> rows{{1.0f, 0.0f, 100, 0, 0}, {0.5f, 1.25f, 65535, 3, 0}, {1e-7f, 0.0f, 1, 5, 0}};
  // Lives across frames, and the rows write into it. Tests reset it by hand to tell one action
  // from the next.
  in::GridRowEvents events;

  void draw(DrawArea& area) {
    // Puts the cursor back to the top left corner, so row 0 starts at y 0 in each frame and
    // on_row() stays valid.
    area.set_cursor(area.rect().Min);
    in::analog::draw_grid_row(area, 0, rows.size(), style, columns, rows, "none", events);
  }
  // The middle of a row that is 22 high: row 1 gives 11 + 22 = 33. At x 200 the point is clear of
  // the row header.
  ImVec2 on_row(std::size_t row) const { return {200.0f, 22.0f * static_cast<float>(row) + 11.0f}; }
};

TEST_F(GridRows, ClicksReportTheirEvents) {
  ui.click(on_row(1), [&](DrawArea& a) { draw(a); });
  EXPECT_EQ(events.selected, 1u);
  EXPECT_EQ(events.clicked, 1u);
  EXPECT_FALSE(events.context_clicked);

  events = {};
  // Moving, pressing and releasing each get a frame of their own, because a click is recognised
  // from the change of the button state between frames. Button 1 is the right one.
  ui.headless().move_mouse(on_row(2));
  ui.frame([&](DrawArea& a) { draw(a); });
  ui.headless().press_mouse(1);
  ui.frame([&](DrawArea& a) { draw(a); });
  ui.headless().release_mouse(1);
  ui.frame([&](DrawArea& a) { draw(a); });
  EXPECT_EQ(events.selected, 2u);
  EXPECT_EQ(events.context_clicked, 2u);
  // A right click selects the row as well, but must not count as an ordinary click.
  EXPECT_FALSE(events.clicked);

  // Only hovering changes nothing.
  events = {};
  ui.headless().move_mouse(on_row(0));
  ui.frame([&](DrawArea& a) { draw(a); });
  EXPECT_FALSE(events.selected);
}

TEST_F(GridRows, TheSelectedRowsTriangleOnlyWithARowHeader) {
  events.selected = 1;
  auto& drawn = ui.frame([&](DrawArea& a) { draw(a); });
  // header_fore is used for nothing else here, so the vertices of that colour are those of the
  // triangle.
  const auto triangle = testkit::gui::vertices_of(drawn, style.header_fore);
  ASSERT_EQ(triangle.count, 3);
  // Centred on the header cell of row 1 (10, 33): (8, 29) … (12, 33).
  EXPECT_FLOAT_EQ(triangle.min.x, 8.0f);
  EXPECT_FLOAT_EQ(triangle.max.x, 12.0f);
  EXPECT_FLOAT_EQ(triangle.min.y, 29.0f);
  EXPECT_FLOAT_EQ(triangle.max.y, 37.0f);
  // Selected rows take the selection colour, the others the row colour.
  EXPECT_EQ(testkit::gui::vertices_of(drawn, style.cell_back).count, 8);

  // With no header there is no place for the triangle, even though row 1 is still selected.
  style.row_header_width = 0.0f;
  auto& plain = ui.frame([&](DrawArea& a) { draw(a); });
  EXPECT_EQ(testkit::gui::vertices_of(plain, style.header_fore).count, 0);
}

TEST_F(GridRows, OnlyRowsInViewAreDrawn) {
  // Far more rows than fit. At 22 each, the 150 high body has room for about seven.
  rows.assign(10000, in::AnalogInput{1.0f, 0.0f, 100, 0, 0});
  auto& drawn = ui.frame([&](DrawArea& a) {
    a.set_cursor(a.rect().Min);
    in::analog::grid_body(a, {500.0f, 150.0f}, style, columns, rows, "none", events);
  });
  // A row background is a rectangle of four vertices, so a quarter of the count is the number of
  // rows drawn. The limits leave some play for rows that are cut off at the edge.
  const int backgrounds = testkit::gui::vertices_of(drawn, style.cell_back).count / 4;
  EXPECT_GT(backgrounds, 5);
  EXPECT_LE(backgrounds, 10);
}

// ---- GNSS -------------------------------------------------------------------

TEST(GnssRules, ChoicesAndTheirSystems) {
  using V = std::vector<std::uint8_t>;
  // In this table 0 comes together with 1 and 5 each time, and those two do not appear without it.
  // The order within a list counts too, since whole vectors are compared.
  const V expected[] = {{0, 6, 1, 5}, {0, 1, 5},          {2},          {6},       {3},    {0, 2, 1, 5},
                        {0, 2, 6, 1, 5}, {0, 2, 3, 1, 5}, {0, 3, 1, 5}, {2, 6},   {2, 3}, {6, 3}};
  for (std::size_t c = 0; c < 12; ++c) EXPECT_EQ(gnss::constellation_ids(c), expected[c]) << c;
  EXPECT_EQ(gnss::constellation_ids(12), expected[1]) << "read as GPS";

  struct Match {
    V stored;
    std::optional<std::size_t> choice;
  };
  // Matching looks at the main systems alone: {0, 0, 6} and {6, 0} both give choice 0, so repeats,
  // order and the missing 1 and 5 do not matter. {1, 5} has no main system and {0, 2, 6, 3} has
  // one too many for the choices, so neither finds a match.
  const Match matches[] = {{{0, 6, 1, 5}, 0}, {{0, 0, 6}, 0}, {{6, 0}, 0},         {{1, 5}, std::nullopt},
                           {{0, 2, 6, 3}, std::nullopt},     {{0, 1, 5}, 1},      {{3, 6}, 11}};
  for (const auto& m : matches) EXPECT_EQ(gnss::matching_choice(m.stored), m.choice);
  EXPECT_EQ(gnss::main_constellations({}), V{});

  gnss::ConstellationPieces pieces("GPS+Mars+GLONASS");
  // Each call takes the next piece from the text, so these four lines depend on their order. The
  // last one finds nothing left.
  EXPECT_EQ(gnss::constellation_id(pieces), 0);
  EXPECT_EQ(gnss::constellation_id(pieces), 3) << "any other piece is BeiDou";
  EXPECT_EQ(gnss::constellation_id(pieces), 6);
  EXPECT_EQ(gnss::constellation_id(pieces), std::nullopt);
}

TEST(GnssRules, ItemsForGroups) {
  // Checks that both flags are 0 on each row, then keeps just the item numbers so that the lists
  // can be compared.
  const auto items = [](gnss::GnssItemGroups g, std::size_t zones) {
    std::vector<int> out;
    for (const auto& row : gnss::items_for_groups(g, zones)) {
      EXPECT_EQ(row.flag_a, 0);
      EXPECT_EQ(row.flag_b, 0);
      out.push_back(row.item);
    }
    return out;
  };
  // One zone exists, but the geofence group is not asked for, so no zone item appears. Items 29
  // and 3 lead each list, whatever the groups.
  EXPECT_EQ(items({.standard = true, .extended = true}, 1), (std::vector<int>{29, 3, 1, 0, 2, 4, 6, 9, 8, 7, 5}));
  EXPECT_EQ(items({}, 0), (std::vector<int>{29, 3}));
  // Six zones still give four items, 25 to 28, because there is no item for a fifth.
  EXPECT_EQ(items({.geofence = true}, 6), (std::vector<int>{29, 3, 25, 26, 27, 28}));
  EXPECT_EQ(items({.geofence = true}, 0), (std::vector<int>{29, 3}));
  EXPECT_EQ(items({.standard = true, .attitude = true, .accuracy = true}, 0),
            (std::vector<int>{29, 3, 1, 0, 2, 4, 6, 14, 13, 15, 12, 10, 11, 16, 17, 18}));
  // The accuracy group adds nothing when it is asked for alone.
  EXPECT_EQ(items({.accuracy = true}, 0), (std::vector<int>{29, 3}));
}

TEST(GnssRules, MapStateIsFreshUntilStored) {
  testkit::gui::FormHarness ui;
  ui.frame([&](DrawArea& area) {
    // Nothing is stored under 42 yet, so the defaults come back.
    auto state = gnss::load_map_state(area, 42);
    EXPECT_FALSE(state.open);
    EXPECT_TRUE(state.fit_request);
    EXPECT_EQ(state.view.zoom, 15.0);
    EXPECT_TRUE(state.view.follow);
    EXPECT_TRUE(state.view.fit_track_pending);
    EXPECT_EQ(state.window_size.x, 980.0f);
    EXPECT_EQ(state.window_size.y, 600.0f);
    EXPECT_FALSE(state.selected);
    EXPECT_EQ(state.drag.handle, haldora::editors::geofence_map::ZoneHandle::None);
    // This alters the local state alone. The load after the store sees it in the same frame.
    state.open = true;
    gnss::store_map_state(area, 42, state);
    EXPECT_TRUE(gnss::load_map_state(area, 42).open);
  });
}

// ---- drafts -----------------------------------------------------------------

TEST(InputDrafts, ProposalsAndSelection) {
  // Channels 0 and 2 are taken, so the draft proposes 1, the lowest free one.
  std::vector<in::AnalogInput> rows{{1, 0, 100, 0, 0}, {1, 0, 100, 2, 0}};
  const auto draft = in::fresh_analog_draft(rows, 4);
  EXPECT_EQ(draft.channel, 1);
  EXPECT_TRUE(draft.can_add);
  EXPECT_EQ(draft.coeff_a_text, "1");
  EXPECT_EQ(draft.coeff_b_text, "0");
  EXPECT_EQ(draft.sampling_text, "100");
  rows[1].input_number = 1;
  // Both of the two channels are taken now, so the proposal falls back to 0 and the panel stays
  // shut.
  const auto full = in::fresh_analog_draft(rows, 2);
  EXPECT_EQ(full.channel, 0);
  EXPECT_FALSE(full.can_add);
  EXPECT_EQ(in::fresh_digital_draft(std::vector<in::DigitalInput>{}, 0).channel, 0);

  EXPECT_EQ(in::clamp_selection(3, 3), 2u) << "the last row deleted while row 3 of 4 was selected";
  // With rows but no selection the first row is chosen; an empty list below gives no selection at
  // all.
  EXPECT_EQ(in::clamp_selection(std::nullopt, 3), 0u);
  EXPECT_EQ(in::clamp_selection(1, 0), std::nullopt);
}

TEST(InputDrafts, FreshOnlyAfterASkippedFrame) {
  testkit::gui::FormHarness ui{ImVec2(700.0f, 500.0f)};
  std::vector<in::AnalogInput> rows{{1, 0, 100, 0, 0}};
  const in::InputEditorContext context{4, {}};
  ImGuiID id = 0;
  const auto draw = [&](DrawArea& area) {
    // The id is kept outside the lambda so that later frames can look up the draft without drawing
    // the editor.
    id = haldora::editors::form_id(area, "analog");
    in::show_analog_editor(area, rows, context);
  };
  ui.frame(draw);
  // Typed text stays while the editor is drawn frame after frame.
  ui.frame([&](DrawArea& area) {
    auto d = area.memory().read<in::AnalogDraft>(id);
    ASSERT_TRUE(d);
    d->coeff_a_text = "2.5";
    d->message = "x";
    // Stored before the editor is drawn, so the editor takes up the text in this frame, as it
    // would a typed one.
    area.memory().insert<in::AnalogDraft>(id, *d);
    in::show_analog_editor(area, rows, context);
  });
  ui.frame(draw);
  // This frame reads the memory and leaves the editor out, which is what makes the draft stale.
  ui.frame([&](DrawArea& area) { EXPECT_EQ(area.memory().read<in::AnalogDraft>(id)->coeff_a_text, "2.5"); });
  // The frame above did not draw the editor: the next one starts afresh.
  ui.frame(draw);
  // Read one frame after the redraw, and before another draw could touch it. Both the typed text
  // and the message must be gone.
  ui.frame([&](DrawArea& area) {
    const auto d = area.memory().read<in::AnalogDraft>(id);
    EXPECT_EQ(d->coeff_a_text, "1");
    EXPECT_FALSE(d->message);
  });
}

TEST(InputDrafts, ToolButtons) {
  testkit::gui::FormHarness ui;
  std::uint8_t used = 0;
  const auto draw = [&](DrawArea& area) {
    // Overwritten in each frame, so it holds the answer of the last drawn frame only.
    used = in::row_tool_buttons(area, {0.0f, 0.0f}, "FenwyrApps.PopupForms.FormAnalog");
  };
  struct Case {
    ImVec2 at;
    std::uint8_t used;
  };
  // The last point lies beside the buttons and must give the value for no button.
  const Case cases[] = {{{18, 26}, 0}, {{18, 62}, 1}, {{18, 98}, 2}, {{100, 100}, in::kNoToolButton}};
  for (const auto& c : cases) {
    ui.click(c.at, draw);
    // The click's release frame is the one that reports.
    ui.headless().move_mouse(c.at);
    // The click is repeated by hand so that the test can stop right at the release frame. A
    // further frame would overwrite used.
    ui.headless().press_mouse();
    ui.frame(draw);
    ui.headless().release_mouse();
    ui.frame(draw);
    EXPECT_EQ(used, c.used) << c.at.x << "," << c.at.y;
  }
}

TEST(InputDrafts, ChannelCombo) {
  testkit::gui::FormHarness ui;
  std::uint8_t channel = 1;
  bool changed = false;
  const ImRect box({10, 10}, {160, 31});
  // The combo must stand on the left of ||. The other way round, a flag that is already set would
  // skip the call, and the combo would not be drawn in the remaining frames.
  const auto draw = [&](DrawArea& area) { changed = in::channel_combo(area, box, 4, channel) || changed; };
  ui.click(box.GetCenter(), draw);
  ui.click({60, 31 + 13 * 2 + 6}, draw);  // the third row: Channel 2
  EXPECT_TRUE(changed);
  EXPECT_EQ(channel, 2);
  changed = false;
  ui.click(box.GetCenter(), draw);
  ui.click({60, 31 + 13 * 2 + 6}, draw);  // Channel 2 again
  // Choosing the entry that is already set is not a change.
  EXPECT_FALSE(changed);
}

// ---- downsampling -------------------------------------------------------------

struct Downsampling : ::testing::Test {
  testkit::gui::FormHarness ui{ImVec2(700.0f, 600.0f)};
  std::array<std::uint32_t, 3> times{10, 20, 30};
  bool changed = false;
  bool enabled = true;
  // The form is laid out at its stored size, so its controls keep their stored places and widths.
  haldora::editors::designer::FormView view() const {
    const auto [w, h] = haldora::common::stored_form_size("FormSDCard");
    return haldora::editors::designer::form("FormSDCard", ImRect({0, 0}, {w, h}), {w, h});
  }
  // Control names count from 1 and the array from 0, so cbDown2 belongs to times[1].
  ImRect box(int i) const { return haldora::editors::designer::control_rect(view(), "cbDown" + std::to_string(i)); }
  void draw(DrawArea& area) {
    const auto form = view();
    // The 1 is the index of the time to edit. The 7 seeds the key under which the typed text is
    // kept, and the id check further down uses the same two numbers.
    haldora::editors::storage::look::downsampling_combo(enabled, 1, 7, times, changed, form, area);
  }
  void type(const char* text) {
    // Clicks near the left edge to get into the text, away from the arrow on the right that opens
    // the list.
    ui.click({box(2).Min.x + 10.0f, box(2).GetCenter().y}, [&](DrawArea& a) { draw(a); });
    // Everything selected and typed over in one edit: clearing it key by
    // key would pass through texts that are accepted on the way.
    ui.headless().io().KeyCtrl = true;
    ui.headless().press_key(ImGuiKey_A);
    ui.frame([&](DrawArea& a) { draw(a); });
    ui.headless().release_key(ImGuiKey_A);
    ui.headless().io().KeyCtrl = false;
    // Ctrl has to be up, with a frame drawn, before the typing starts, since the text box does not
    // take characters while Ctrl is held.
    ui.frame([&](DrawArea& a) { draw(a); });
    ui.headless().type(text);
    // Enter is not pressed and the box keeps the focus, so a value that arrives in times was taken
    // while typing.
    ui.frame([&](DrawArea& a) { draw(a); });
    ui.frame([&](DrawArea& a) { draw(a); });
  }
};

TEST(DownsamplingText, AcceptedValues) {
  using haldora::editors::storage::look::read_downsampling_text;
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // The accepted range is 1 to 3600. A plus sign is fine if digits follow it, but spaces are not.
  // 4294967296 is one more than 32 bits can hold and must be refused, not wrapped to 0.
  const Case cases[] = {{"+45", 45},        {"3600", 3600},        {"1", 1},           {"3601", std::nullopt},
                        {"0", std::nullopt}, {"-5", std::nullopt}, {"1x", std::nullopt}, {"", std::nullopt},
                        {"+", std::nullopt}, {" 5", std::nullopt}, {"4294967296", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(read_downsampling_text(c.text), c.value) << c.text;
}

TEST_F(Downsampling, PickedPresetsAndTypedTexts) {
  ASSERT_GT(box(2).GetWidth(), 20.0f) << "the stored form places cbDown2";
  // Picking "30" from the list of the second combo.
  const ImVec2 arrow{box(2).Max.x - 8.0f, box(2).GetCenter().y};
  ui.click(arrow, [&](DrawArea& a) { draw(a); });
  // 13 * 4 + 6 below the box is the middle of the fifth entry, which is 30.
  ui.click({box(2).Min.x + 20.0f, box(2).Max.y + 13.0f * 4 + 6.0f}, [&](DrawArea& a) { draw(a); });
  EXPECT_EQ(times[1], 30u);
  EXPECT_TRUE(changed);
  // Picking the value it has leaves the flag as it was.
  changed = false;
  ui.click(arrow, [&](DrawArea& a) { draw(a); });
  ui.click({box(2).Min.x + 20.0f, box(2).Max.y + 13.0f * 4 + 6.0f}, [&](DrawArea& a) { draw(a); });
  EXPECT_FALSE(changed);
  // The neighbouring combos keep their times.
  EXPECT_EQ(times[0], 10u);
  EXPECT_EQ(times[2], 30u);

  type("+45");
  EXPECT_EQ(times[1], 45u);
  // Typed key by key this would pass through 3, 36 and 360, each of them a valid time, and the
  // check below would find 360. Replacing the text in one go avoids that.
  type("3601");
  EXPECT_EQ(times[1], 45u) << "stored nothing";
  ui.frame([&](DrawArea& area) {
    // Rebuilds the key by hand: the label hashed with seed 7, then the bytes of index 1 as a
    // size_t. The type matters, because a narrower integer has fewer bytes and gives a different
    // hash.
    const ImGuiID text_id = ImHashData(&(const std::size_t&)std::size_t{1}, sizeof(std::size_t),
                                       ImHashStr("downsampling", 0, 7));
    EXPECT_EQ(area.memory().read<std::string>(text_id), "3601") << "the typed text stays";
  });
}

TEST_F(Downsampling, ADisabledComboOpensNoList) {
  // Both clicks go to the same points as in the test above. With no list open the second one hits
  // nothing, so the time stays at its initial 20.
  enabled = false;
  const ImVec2 arrow{box(2).Max.x - 8.0f, box(2).GetCenter().y};
  ui.click(arrow, [&](DrawArea& a) { draw(a); });
  ui.click({box(2).Min.x + 20.0f, box(2).Max.y + 13.0f * 4 + 6.0f}, [&](DrawArea& a) { draw(a); });
  EXPECT_EQ(times[1], 20u);
  EXPECT_FALSE(changed);
}

}  // namespace input_editors_test
