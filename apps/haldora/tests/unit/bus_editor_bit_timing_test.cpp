// The Bit Timing window's state and the CAN bus form: opening with the
// stored timing, typed rates and their limits, the rate rows, the SJW, what
// "Ok" writes, and the form's type, autodetect and write-back rules.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "bus_editor/bit_timing/bit_timing.hpp"
#include "bus_editor/can_bus/form.hpp"
#include "bus_editor/state.hpp"
#include "haldora_model/project.hpp"

namespace bus_editor_bit_timing_test {

namespace bt = haldora::bus_editor::bit_timing;
namespace cb = haldora::bus_editor::can_bus;
using haldora::bus_editor::BusEditorState;
using haldora::gui::DrawArea;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;

// Exercises the Bit Timing window's state functions directly and the CAN bus form through
// simulated clicks. The direct tests build a bus with classic or fd, open a state on it, change a
// rate, row or candidate, and let apply_to_bus write the result; a refusal returns an error text
// and leaves the bus as it was. The CanForm tests share a project, an editor state with the form's
// edit copy, and an origin recorded while drawing, so a frame must be drawn before a click
// position is worked out. They check which edits reach the project at once and which wait for
// "OK".
BusSettings classic(std::uint32_t rate) {
  BusSettings bus;
  bus.bit_rate = rate;
  return bus;
}

// Setting can_fd is what makes open_state produce two phases, arbitration at index 0 and data at
// index 1.
BusSettings fd(std::uint32_t arbitration, std::uint32_t data) {
  BusSettings bus;
  bus.can_fd = 1;
  bus.bit_rate = arbitration;
  bus.fd_bit_rate = data;
  return bus;
}

TEST(BitTimingFormat, TwoDecimalsGroupedWithSign) {
  // Rounding comes before grouping, so 999.999 becomes 1000.00 and then gains its comma. -0.5
  // keeps its sign, but -0.001 rounds to zero and loses it. The double nearest to 12.345 lies
  // slightly above it, hence 12.35.
  const std::pair<double, const char*> cases[] = {
      {1234.5, "1,234.50"}, {-0.5, "-0.50"},       {-0.001, "0.00"},     {0.0, "0.00"},
      {999.999, "1,000.00"}, {1234567.0, "1,234,567.00"}, {-1234.0, "-1,234.00"}, {12.345, "12.35"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(bt::format_two_decimals(value), text) << value;
}

// A caption too wide for the room before its drop-down keeps its words up to
// the first colon, in either language; one that fits, or has no colon, stays.
TEST(BitTimingCaption, KeepsToTheRoomBeforeTheDropDown) {
  // Six pixels a byte: a Chinese character (three bytes) counts eighteen.
  const auto width = [](std::string_view text) { return 6.0f * static_cast<float>(text.size()); };
  struct Case {
    std::string_view caption;
    float room;
    std::string_view shown;
  };
  // The first caption has 24 bytes, so it measures 144: it fits a room of exactly 144 and is cut
  // at 143. The cut keeps the colon and is not repeated if the rest is still too wide: the Chinese
  // caption shortened to 16 bytes measures 96 in a room of 78. In the two mixed captions whichever
  // colon comes first decides, ASCII or full-width.
  const Case cases[] = {
      {"CAN FD Speed  : 2 Mbit/s", 200.0f, "CAN FD Speed  : 2 Mbit/s"},
      {"CAN FD Speed  : 2 Mbit/s", 144.0f, "CAN FD Speed  : 2 Mbit/s"},
      {"CAN FD Speed  : 2 Mbit/s", 143.0f, "CAN FD Speed  :"},
      {"CAN FD Speed  : 2 Mbit/s", 10.0f, "CAN FD Speed  :"},
      {"CAN FD 速度：2 Mbit/s", 78.0f, "CAN FD 速度："},
      {"速度：2 a: b", 30.0f, "速度："},
      {"a: 速度：2", 30.0f, "a:"},
      {"No colon at all", 10.0f, "No colon at all"},
      {"", 0.0f, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bt::caption_before_control(c.caption, c.room, width), c.shown) << c.caption << " in " << c.room;
  }
}

TEST(BitTimingRates, TypedRatesAgainstTheirLimits) {
  struct Case {
    BusSettings bus;
    std::size_t phase;
    const char* text;
    const char* error;  // none: accepted
  };
  const char* classic_range = "Bit rate: 8000 to 1000000 bit/s";
  // The limits are inclusive: 8000 passes and 7999 does not. Surrounding spaces and a leading plus
  // are accepted, while an empty text, a lone plus and a number too long for 64 bits all give the
  // range message. A CAN FD bus has its own range for each phase, so 250000 is refused in phase 0
  // although a classic bus takes it.
  const Case cases[] = {
      {classic(500000), 0, "8000", nullptr},
      {classic(500000), 0, " +250000 ", nullptr},
      {classic(500000), 0, "7999", classic_range},
      {classic(500000), 0, "1000001", classic_range},
      {classic(500000), 0, "", classic_range},
      {classic(500000), 0, "+", classic_range},
      {classic(500000), 0, "99999999999999999999999", classic_range},
      {fd(500000, 2000000), 0, "250000", "Bit rate: 500000 to 1000000 bit/s"},
      {fd(500000, 2000000), 1, "100000", nullptr},
      {fd(500000, 2000000), 1, "8000001", "Bit rate: 100000 to 8000000 bit/s"},
  };
  for (const Case& c : cases) {
    bt::BitTimingState state = bt::open_state(c.bus);
    // This is a copy, not a reference, because it has to hold the choices as they were before the
    // text is taken.
    const bt::BitTimingPhase before = state.phases[c.phase];
    state.phases[c.phase].rate_text = c.text;
    bt::take_rate_text(state, c.phase);
    const bt::BitTimingPhase& after = state.phases[c.phase];
    if (c.error) {
      ASSERT_TRUE(after.error) << c.text;
      EXPECT_EQ(*after.error, c.error);
      // The previous choices stay, and "Ok" is refused.
      EXPECT_EQ(after.search.rates, before.search.rates);
      EXPECT_EQ(after.shown, before.shown);
      // One phase in error withholds the timings of all phases: in the CAN FD rows the other phase
      // is still valid and the result is empty all the same.
      EXPECT_FALSE(bt::selected_timings(state.phases));
      BusSettings bus = c.bus;
      // "Ok" answers with its own general message, not with the range text stored in the phase.
      EXPECT_EQ(bt::apply_to_bus(state, bus), "Choose a bit rate that has a valid bit timing");
      EXPECT_EQ(bus, c.bus);
    } else {
      EXPECT_FALSE(after.error) << c.text;
      // The search keeps the rate that was asked for, so " +250000 " ends up as 250000 here; the
      // rates that can be reached are in the rows.
      EXPECT_EQ(after.search.bit_rate, *bt::parse_rate(c.text));
      // A new search starts again at the first row, since the old row index means nothing in the
      // new list.
      EXPECT_EQ(after.rate_index, 0u);
      EXPECT_FALSE(after.shown.empty()) << c.text;
    }
  }
}

TEST(BitTimingOpen, FallBacksAndTheFdArbitrationFloor) {
  // A new bus: the first candidate's timing.
  const bt::BitTimingState fresh = bt::open_state(classic(500000));
  ASSERT_EQ(fresh.phases.size(), 1u);
  ASSERT_FALSE(fresh.phases[0].search.picked.empty());
  const auto& first = fresh.phases[0].search.picked.front();
  EXPECT_EQ(fresh.arbitration.tseg1, first.tseg1_reg);
  EXPECT_EQ(fresh.arbitration.tseg2, first.tseg2_reg);
  EXPECT_EQ(fresh.arbitration.prescaler, first.prescaler_reg);
  EXPECT_EQ(fresh.arbitration.sjw, first.sjw_reg);
  BusSettings written = classic(500000);
  // Nothing was changed since opening, so "Ok" alone is enough to store the first candidate and to
  // set the flag.
  ASSERT_FALSE(bt::apply_to_bus(fresh, written));
  EXPECT_EQ(written.can_tseg1, first.tseg1_reg);
  EXPECT_EQ(written.bit_timing_mode, 1);

  // No stored sampling point: the one of the candidate with the stored
  // segments, which the window then selects.
  const auto& picked = fresh.phases[0].search.picked;
  // The last candidate must differ from the first, which is the fallback; with a single candidate
  // the checks below would pass even if the stored segments were ignored.
  ASSERT_GE(picked.size(), 2u);
  const auto& other = picked.back();
  BusSettings stored = classic(500000);
  stored.can_tseg1 = other.tseg1_reg;
  // The candidate's TSeg2 is wider than the byte the bus stores, hence the cast.
  stored.can_tseg2 = static_cast<std::uint8_t>(other.tseg2_reg);
  stored.can_prescaler = other.prescaler_reg;
  stored.can_sjw = other.sjw_reg;
  const bt::BitTimingState reopened = bt::open_state(stored);
  EXPECT_EQ(reopened.arbitration.sample_point, other.sample_point);
  const auto& phase = reopened.phases[0];
  EXPECT_EQ(phase.shown[phase.candidate_index].sample_point, other.sample_point);

  // CAN FD at 250000 asks for 500000 in the arbitration phase.
  const bt::BitTimingState raised = bt::open_state(fd(250000, 2000000));
  ASSERT_EQ(raised.phases.size(), 2u);
  EXPECT_EQ(raised.phases[0].search.bit_rate, 500000u);
  // The text box shows the raised rate as well, so what the user sees agrees with what was
  // searched. The data phase keeps its own rate.
  EXPECT_EQ(raised.phases[0].rate_text, "500000");
  EXPECT_TRUE(raised.phases[1].data_phase);
  EXPECT_EQ(raised.phases[1].search.bit_rate, 2000000u);
}

TEST(BitTimingRows, TextsAndIdenticalRows) {
  // The flag selects the unit: an arbitration row divides by 1000, giving 1,000.00 kbit/s for
  // 1000000, and a data row by 1000000, giving 2.00 Mbit/s for 2000000.
  EXPECT_EQ(bt::rate_row_text({1000000, 0.0f, 4}, false), "1,000.00  kbit/s    Err. 0.00 %");
  EXPECT_EQ(bt::rate_row_text({2000000, 0.0f, 1}, true), "2.00  Mbit/s    Err. 0.00 %");
  bt::BitTimingState state = bt::open_state(classic(500000));
  bt::BitTimingPhase& phase = state.phases[0];
  std::vector<std::size_t> exact;
  for (std::size_t i = 0; i < phase.search.rates.size(); ++i) {
    if (phase.search.rates[i].actual_rate == 500000) exact.push_back(i);
  }
  ASSERT_GE(exact.size(), 2u) << "one row per prescaler that reaches 500 kbit/s";
  // The row text holds only the rate and the error, so rows that differ in their prescaler alone
  // read the same.
  EXPECT_EQ(bt::rate_row_text(phase.search.rates[exact[0]], false),
            bt::rate_row_text(phase.search.rates[exact[1]], false));
  bt::select_rate(phase, exact[0], 0.0f);
  const auto shown = phase.shown;
  bt::select_rate(phase, exact[1], 0.0f);
  // Both rows lead to the same candidates, so it makes no difference which of two identical texts
  // the user picks.
  EXPECT_EQ(phase.shown, shown);
  // A row outside the list shows no candidates and refuses "Ok".
  bt::select_rate(phase, phase.search.rates.size(), 0.0f);
  EXPECT_TRUE(phase.shown.empty());
  EXPECT_FALSE(bt::selected_timings(state.phases));
}

TEST(BitTimingSjw, ItemsAndWhatOkWrites) {
  // The list runs from 1 to the larger of max_sjw and sjw_reg: 4 and 2 give four items, and 1 and
  // 3 give three, so that the current value can still be shown. With both at 0 one item remains.
  bt::BitTimingCandidate c;
  c.max_sjw = 4;
  c.sjw_reg = 2;
  EXPECT_EQ(bt::sjw_items(c), (std::vector<std::string>{"1", "2", "3", "4"}));
  c.max_sjw = 1;
  c.sjw_reg = 3;
  EXPECT_EQ(bt::sjw_items(c).size(), 3u);
  c.max_sjw = 0;
  c.sjw_reg = 0;
  EXPECT_EQ(bt::sjw_items(c), (std::vector<std::string>{"1"}));

  // SJW 3 goes out with its candidate's segments and prescaler; TSeg2 in
  // its low 8 bits.
  bt::BitTimingState state = bt::open_state(classic(500000));
  bt::BitTimingPhase& phase = state.phases[0];
  phase.candidate_index = phase.shown.size() - 1;
  // This refers to the candidate inside the state, so the two edits below are what "Ok" will
  // write.
  bt::BitTimingCandidate& chosen = phase.shown[phase.candidate_index];
  chosen.sjw_reg = 3;
  // 0x105 is 261 and does not fit in a byte; only 0x05 arrives in the bus.
  chosen.tseg2_reg = 0x105;
  BusSettings bus = classic(500000);
  // These data values are markers that differ from a new bus, so the checks at the end can tell
  // whether "Ok" on a classic bus touched them.
  bus.fd_bit_rate = 4000000;
  bus.fd_tseg1 = 7;
  bus.fd_sample_point = 75.0f;
  bus.fd_timing_rate = 4000000;
  const BusSettings before = bus;
  // The state is made anew below: keep the candidate's values, not a
  // reference into the old phases.
  const bt::BitTimingCandidate picked = chosen;
  // The phases keep the edits made above, but both timings are read from the marked bus. The state
  // opened earlier came from a bus without these data values, so its data timing would not match
  // them.
  state = bt::BitTimingState{state.phases, bt::arbitration_timing(before), bt::data_timing(before), false, false};
  ASSERT_FALSE(bt::apply_to_bus(state, bus));
  EXPECT_EQ(bus.can_sjw, 3);
  EXPECT_EQ(bus.can_tseg1, picked.tseg1_reg);
  EXPECT_EQ(bus.can_tseg2, 0x05);
  EXPECT_EQ(bus.can_prescaler, picked.prescaler_reg);
  EXPECT_EQ(bus.can_sample_point, picked.sample_point);
  EXPECT_EQ(bus.can_timing_rate, 500000u);
  EXPECT_EQ(bus.bit_rate, 500000u);
  // A classic bus keeps its data values and data rate.
  EXPECT_EQ(bt::data_timing(bus), bt::data_timing(before));
  EXPECT_EQ(bus.fd_bit_rate, 4000000u);
}

TEST(BitTimingWindow, PlacedInsideTheScreenMargins) {
  // With a margin of 10 and a window of 256 by 412, the furthest corner on this screen is (534,
  // 178), so (700, 300) is pulled back to it. A position beyond the left or top margin is moved to
  // 10.
  const ImRect screen({0, 0}, {800, 600});
  EXPECT_EQ(bt::window_position({700, 300}, screen).x, 800 - 10 - 256);
  EXPECT_EQ(bt::window_position({700, 300}, screen).y, 600 - 10 - 412);
  EXPECT_EQ(bt::window_position({-5, 3}, screen).x, 10);
  EXPECT_EQ(bt::window_position({-5, 3}, screen).y, 10);
}

TEST(CanBusFormType, FdRaisesTheArbitrationRateAndClassicClearsNonIso) {
  struct Case {
    std::uint32_t rate;
    bool to_fd;
    std::uint32_t expected_rate;
  };
  // Going to CAN FD raises 250000 to the floor of 500000 and leaves 1000000 alone; going back to
  // classic does not alter the rate.
  for (const Case& c : {Case{250000, true, 500000}, Case{1000000, true, 1000000}, Case{500000, false, 500000}}) {
    // The bus starts as the opposite type, so each case is a real change. The non-ISO flag is set
    // beforehand in both directions to show that only the change to classic clears it.
    BusSettings edit = c.to_fd ? classic(c.rate) : fd(c.rate, 2000000);
    edit.fd_non_iso = 1;
    BusEditorState state;
    EXPECT_TRUE(cb::change_type(edit, state, c.to_fd));
    EXPECT_EQ(edit.can_fd, c.to_fd ? 1 : 0);
    EXPECT_EQ(edit.bit_rate, c.expected_rate);
    EXPECT_EQ(edit.fd_non_iso, c.to_fd ? 1 : 0);
    // Bit timing is not in use on this bus, so a change of type must not open the window.
    EXPECT_FALSE(state.bit_timing);
  }
  // With the timing in use the new type's timing is applied and the window
  // opens on it.
  BusSettings timed = classic(500000);
  BusEditorState state;
  cb::set_use_bit_timing(timed, state, true);
  ASSERT_EQ(timed.bit_timing_mode, 1);
  EXPECT_TRUE(cb::change_type(timed, state, true));
  ASSERT_TRUE(state.bit_timing);
  // The window was already open with the classic bus's single phase; two phases show that it was
  // opened anew for the new type.
  EXPECT_EQ(state.bit_timing->phases.size(), 2u);
  // A data segment other than zero shows that the timing was also written to the bus, not just
  // displayed.
  EXPECT_NE(timed.fd_tseg1, 0);
}

TEST(CanBusFormTiming, UseBitTimingOnlyWhenTheApplyWorks) {
  BusSettings bus = classic(500000);
  BusEditorState state;
  cb::set_use_bit_timing(bus, state, true);
  EXPECT_EQ(bus.bit_timing_mode, 1);
  EXPECT_NE(bus.can_tseg1, 0);
  EXPECT_TRUE(state.bit_timing);
  cb::set_use_bit_timing(bus, state, false);
  EXPECT_EQ(bus.bit_timing_mode, 0);
  EXPECT_FALSE(state.bit_timing);
  EXPECT_NE(bus.can_tseg1, 0) << "unticking keeps the stored values";

  // A rate no timing reaches: the flag stays clear and the error shows.
  BusSettings none = classic(1);
  BusEditorState failed;
  // The refusal comes back through the state: the error text is set and no window opens, while the
  // bus keeps its clear flag and its zero segments.
  cb::set_use_bit_timing(none, failed, true);
  EXPECT_EQ(none.bit_timing_mode, 0);
  EXPECT_EQ(none.can_tseg1, 0);
  EXPECT_EQ(failed.apply_error, "Choose a bit rate that has a valid bit timing");
  EXPECT_FALSE(failed.bit_timing);
}

TEST(CanBusFormCheck, SnapshotLeavesTheListsWhereTheyAre) {
  BusSettings bus = classic(500000);
  bus.daq_idents = {0x300, 0x301};
  bus.seed_key_files = {"keys.dll"};
  bus.hardware_filters.resize(3);
  bus.j1939_filters.resize(2);
  bus.ecu_commands_a.resize(4);
  bus.ecu_commands_b.resize(1);
  const BusSettings before = bus;
  // The snapshot holds the single values with empty lists, and the bus must still own its full
  // lists afterwards. differs_from therefore has to leave the lists out, or a bus with filters
  // would look changed straight away.
  const BusSettings kept = cb::settings_snapshot(bus);
  EXPECT_EQ(bus, before);
  EXPECT_TRUE(kept.daq_idents.empty());
  EXPECT_TRUE(kept.ecu_commands_a.empty());
  EXPECT_FALSE(cb::differs_from(bus, kept));
  // The bus is compared a second time because differs_from was handed the live settings too, lists
  // included.
  EXPECT_EQ(bus, before);
  // Every value the tab writes is seen.
  const std::pair<const char*, void (*)(BusSettings&)> changes[] = {
      {"type", [](BusSettings& b) { b.can_fd = 1; }},
      {"rate", [](BusSettings& b) { b.bit_rate = 250000; }},
      {"data rate", [](BusSettings& b) { b.fd_bit_rate = 2000000; }},
      {"silent", [](BusSettings& b) { b.silent_mode = 1; }},
      {"autodetect", [](BusSettings& b) { b.autodetect = 1; }},
      {"non-ISO", [](BusSettings& b) { b.fd_non_iso = 1; }},
      {"use bit timing", [](BusSettings& b) { b.bit_timing_mode = 1; }},
      {"sampling point", [](BusSettings& b) { b.fd_sample_point = 80.0f; }},
      {"timing rate", [](BusSettings& b) { b.can_timing_rate = 500000; }},
      {"prescaler", [](BusSettings& b) { b.can_prescaler = 4; }},
  };
  for (const auto& [name, change] : changes) {
    // Each change is made to a fresh copy, so a field that the comparison overlooks cannot be
    // covered up by an earlier change.
    BusSettings changed = before;
    change(changed);
    EXPECT_TRUE(cb::differs_from(changed, kept)) << name;
  }
}

// Draws the form on a 900 by 500 surface over a project with four CAN buses. Tests pass draw to
// frame or click, choose the bus through index and read the outcome from bus(), state and changed.
struct CanForm : ui_test::FormTest {
  CanForm() : ui_test::FormTest({900.0f, 500.0f}) {
    project.interfaces.clear();
    // The list was cleared first, so position i holds CAN bus i and bus() can index the vector
    // directly. The settings must hold a BusSettings, because bus() reads that alternative with
    // std::get.
    for (std::uint8_t i = 0; i < 4; ++i) {
      haldora_model::project::ProjectInterface link;
      link.kind = InterfaceKind::Can;
      link.index = i;
      link.settings = BusSettings{};
      project.interfaces.push_back(link);
    }
  }
  Project project;
  BusEditorState state;
  std::uint8_t index = 0;
  int frame_number = 0;
  bool changed = false;
  ImVec2 origin{};
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    // The origin is recorded before the form draws and moves the cursor; the click positions below
    // are offsets from it.
    origin = area.cursor();
    // The form call has to stand on the left of the "or": the other way round, once changed was
    // true the form would no longer be drawn.
    changed = cb::can_bus_form(area, state, project, index, ++frame_number) || changed;
  };
  BusSettings& bus() { return std::get<BusSettings>(project.interfaces[index].settings); }
  // A point of the settings area.
  ImVec2 at(float x, float y) const { return {origin.x + 1 + x, origin.y + 21 + y}; }
  // The corner comes from window_position, so the clicks follow the window when it is moved in
  // from an edge: at a height of 500 its top is at most 500 - 10 - 412 = 78. The rectangle has to
  // match the size given to the constructor.
  ImVec2 window_at(float x, float y) const {
    const ImVec2 p = bt::window_position({origin.x + 276 - 1 + 6, origin.y}, ImRect({0, 0}, {900, 500}));
    return {p.x + x, p.y + y};
  }
  // The sums come to (228, 235) in the settings area.
  ImVec2 ok() const { return at(276 - 2 - 83 + 37, 277 - 22 - 31 + 11); }
};

TEST_F(CanForm, WindowOkKeepsTheChosenTimingInTheProject) {
  frame(draw);
  ui.click(at(6 + 5, 137 + 8), draw);  // "Use Bit Timing"
  ASSERT_EQ(bus().bit_timing_mode, 1);
  ASSERT_TRUE(state.bit_timing);
  bt::BitTimingPhase& phase = state.bit_timing->phases[0];
  // Two candidates are needed so that the last one differs from the one selected on opening.
  ASSERT_GE(phase.shown.size(), 2u);
  phase.candidate_index = phase.shown.size() - 1;
  phase.shown.back().sjw_reg = 2;
  // The value is copied now because phase refers into state.bit_timing, which is gone after "Ok".
  const float sampling = phase.shown.back().sample_point;
  ui.click(window_at(169 + 37, 376 + 11), draw);  // "Ok"
  EXPECT_FALSE(state.bit_timing);
  EXPECT_TRUE(changed);
  // Further frames give the form a chance to write its edit copy back; a copy still holding the
  // old timing would undo the choice here.
  frame(draw);
  frame(draw);
  EXPECT_EQ(bus().can_sample_point, sampling);
  EXPECT_EQ(bus().can_sjw, 2);
  EXPECT_EQ(bus().bit_timing_mode, 1);
}

TEST_F(CanForm, WindowClosesOnCancelEscapeUntickAndAPressOutside) {
  // Opens the window by setting the state, without the tick box. Clearing the opening frame makes
  // the next drawn frame count as the first one the window shows in. A failed ASSERT here leaves
  // only the lambda.
  const auto open = [&] {
    state.bit_timing = bt::open_state(bus());
    state.bit_timing_opened_at.reset();
    frame(draw);
    ASSERT_TRUE(state.bit_timing);
  };
  open();
  ui.click(window_at(84 + 37, 376 + 11), draw);  // "Cancel"
  EXPECT_FALSE(state.bit_timing);
  // A press outside in the frame the window first shows in (the press
  // that opened it) keeps it; a later one closes it.
  state.bit_timing = bt::open_state(bus());
  state.bit_timing_opened_at.reset();
  ui.headless().move_mouse({5, 490});
  ui.headless().press_mouse();
  // The button is still down while this frame is drawn, so the window sees the press in its very
  // first frame.
  frame(draw);
  ui.headless().release_mouse();
  frame(draw);
  EXPECT_TRUE(state.bit_timing);
  ui.click({5, 490}, draw);  // outside the form and the window
  EXPECT_FALSE(state.bit_timing);
  open();
  ui.headless().press_key(ImGuiKey_Escape);
  frame(draw);
  ui.headless().release_key(ImGuiKey_Escape);
  frame(draw);
  EXPECT_FALSE(state.bit_timing);
  // Ticked then unticked.
  ui.click(at(6 + 5, 137 + 8), draw);
  EXPECT_TRUE(state.bit_timing);
  ui.click(at(6 + 5, 137 + 8), draw);
  EXPECT_FALSE(state.bit_timing);
  // open() does not touch the flag, so it was clear before the two clicks: the first set it and
  // the second cleared it again.
  EXPECT_EQ(bus().bit_timing_mode, 0);
  // A switch of tab closes it too.
  open();
  ui.click({origin.x + 90, origin.y + 10}, draw);
  EXPECT_EQ(state.can_tab, 1);
  EXPECT_FALSE(state.bit_timing);
}

TEST_F(CanForm, AutodetectOnlyOnTheFirstTwoBusesAndItClearsTheTiming) {
  frame(draw);
  ui.click(at(6 + 5, 137 + 8), draw);  // "Use Bit Timing"
  ASSERT_EQ(bus().bit_timing_mode, 1);
  ui.click(at(6 + 5, 51 + 8), draw);  // "Autodetect bus speed"
  EXPECT_FALSE(state.bit_timing);
  EXPECT_EQ(state.can_edit_copy->autodetect, 1);
  EXPECT_EQ(bus().bit_timing_mode, 0) << "the timing block is written at once";
  EXPECT_EQ(bus().autodetect, 0) << "the rest waits for OK";
  // The speeds and "Use Bit Timing" are deaf now.
  ui.click(at(6 + 5, 137 + 8), draw);
  // The click landed on the same box that worked before autodetect was ticked, and the copy still
  // has the timing off.
  EXPECT_EQ(state.can_edit_copy->bit_timing_mode, 0);
  ui.click(ok(), draw);
  EXPECT_EQ(bus().autodetect, 1);

  // Bus 2 has no such box and saves false.
  BusEditorState fresh;
  // A fresh state drops the edit copy made for bus 0, so the form takes up bus 2 with the next
  // frame.
  state = fresh;
  index = 2;
  // The value is set beforehand, so a 0 after "OK" must have been written by the form and is not
  // just the default.
  bus().autodetect = 1;
  frame(draw);
  ui.click(ok(), draw);
  EXPECT_EQ(bus().autodetect, 0);
}

TEST_F(CanForm, WhatReachesTheProjectAtOnceAndWhatOnOk) {
  frame(draw);
  // The reference is kept across frames and clicks on "OK", so this test relies on the form
  // keeping its edit copy in the same place.
  BusSettings& edit = *state.can_edit_copy;
  struct Case {
    const char* name;
    void (*change)(BusSettings&);
    bool at_once;
  };
  // The cases build on each other, so their order counts. A waiting edit is saved by "OK" before
  // the next case starts; otherwise it would be missing from the next expected value. The type is
  // set in the copy directly and not through change_type, so the 250000 from the row before it is
  // expected to stay.
  const Case cases[] = {
      {"silent mode", [](BusSettings& b) { b.silent_mode = 1; }, false},
      {"non-ISO", [](BusSettings& b) { b.fd_non_iso = 1; }, false},
      {"data rate", [](BusSettings& b) { b.fd_bit_rate = 2000000; }, false},
      {"arbitration rate", [](BusSettings& b) { b.bit_rate = 250000; }, false},
      {"type", [](BusSettings& b) { b.can_fd = 1; }, true},
      {"sampling point", [](BusSettings& b) { b.can_sample_point = 62.5f; }, true},
      {"data SJW", [](BusSettings& b) { b.fd_sjw = 2; }, true},
  };
  for (const Case& c : cases) {
    const BusSettings before = bus();
    c.change(edit);
    frame(draw);
    // The expectation starts from the project as it was before this case, so any other field that
    // slips through along with the edit fails the comparison.
    BusSettings expected = before;
    c.change(expected);
    if (c.at_once) {
      EXPECT_EQ(bus(), expected) << c.name;
    } else {
      EXPECT_EQ(bus(), before) << c.name;
      // Cleared here so that the check below sees a change reported by this click and not one left
      // from an earlier case.
      changed = false;
      ui.click(ok(), draw);
      EXPECT_EQ(bus(), expected) << c.name;
      EXPECT_TRUE(changed) << c.name;
    }
  }
}

}  // namespace bus_editor_bit_timing_test
