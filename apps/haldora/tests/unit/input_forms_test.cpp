/*
 * Tests the device input forms and the helper functions behind them: CAN identifier assignment,
 * device channels, gyroscope, accelerometer, orientation and IMU mounting. Helpers are called
 * directly, while the forms run in a headless ImGui harness, where a fixture's draw function runs
 * once per frame and simulated mouse, keyboard and clipboard input drives it. A form returns a
 * bool per frame that reports a change to its record; the fixtures gather these in `results`, so a
 * test can require that a click commits exactly once. User edits stay inside the form until a
 * button commits them. Click positions are built from an inner origin at (11, 11), so moving a
 * control in a form means changing its offsets here.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "editors/input_forms.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "testkit/python.hpp"

namespace input_forms_test {

namespace ed = haldora::editors;
using haldora::gui::DrawArea;
using haldora_model::buses::DeviceInput;
using haldora_model::buses::DeviceMessage;
using haldora_model::buses::Parameter_Type;

// An empty list is valid input: check_id_ranges fills it with the four default messages, then
// numbers them. Message k gets each base plus k, so tx 0x201 and rx 0x101 give message 3 the pair
// 0x204 and 0x104. The tx base comes before the rx base in the arguments.
TEST(CanOutput, DefaultListAndAssignment) {
  std::vector<DeviceMessage> list;
  EXPECT_EQ(ed::check_id_ranges(list, 0, 0x201, 0x101), std::nullopt);
  ASSERT_EQ(list.size(), 4u);
  const char* names[] = {"Firmware", "Config", "Serial", "Timestamp"};
  const std::size_t counts[] = {4, 1, 4, 1};
  for (std::uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(list[k].name, names[k]);
    EXPECT_EQ(list[k].parameters.size(), counts[k]);
    EXPECT_EQ(list[k].tx_id, 0x201 + k);
    EXPECT_EQ(list[k].rx_id, 0x101 + k);
    EXPECT_EQ(list[k].on_can, (std::array<bool, 4>{true, false, false, false}));
  }
  // FW_Minor is an unsigned 2 like FW_Major; every parameter is sampled at
  // 1000 ms.
  EXPECT_EQ(list[0].parameters[1].name, "FW_Minor");
  EXPECT_EQ(list[0].parameters[1].Value_Type, 2);
  EXPECT_EQ(list[0].parameters[1].start_bit, 16);
  EXPECT_EQ(list[2].parameters[3].Parameter_Type, static_cast<std::uint8_t>(Parameter_Type::Serial_Number));
  EXPECT_EQ(list[2].parameters[3].bit_length, 32);
  for (const auto& m : list) {
    for (const auto& p : m.parameters) EXPECT_EQ(p.SamplingRate, 1000);
  }
  // Bus 1, then a bus beyond the four.
  EXPECT_EQ(ed::check_id_ranges(list, 1, 0x300, 0x100), std::nullopt);
  // Assigning a bus replaces the earlier choice rather than adding to it: the flag of bus 0 is
  // cleared again.
  EXPECT_EQ(list[3].on_can, (std::array<bool, 4>{false, true, false, false}));
  EXPECT_EQ(list[3].tx_id, 0x303u);
  EXPECT_EQ(ed::first_message_bus(list), 1);
  // A bus index past the array is not refused; message 0 simply ends with no flag set.
  // first_message_bus then answers 3, so that result alone does not prove that bus 3 is ticked.
  EXPECT_EQ(ed::check_id_ranges(list, 4, 0x300, 0x100), std::nullopt);
  EXPECT_EQ(list[0].on_can, (std::array<bool, 4>{}));
  EXPECT_EQ(ed::first_message_bus(list), 3);
}

TEST(CanOutput, CheckIdRangesRefusals) {
  struct Case {
    std::uint32_t tx, rx;
    std::optional<std::string> message;
  };
  // The fourth message gets base + 3, so the largest base is 0x1FFFFFFC: its last identifier is
  // 0x1FFFFFFF, the highest that fits in 29 bits.
  const std::string room = "Identifiers must leave room for 4 messages (at most 0x1FFFFFFC).";
  const Case cases[] = {
      {0, 0, "Please Enter Rx CAN Message ID"},
      {0, 0x101, "Please Enter Tx CAN Message ID"},
      {0x201, 0x1FFFFFFD, room},
      {0x1FFFFFFD, 0x101, room},
      {0x201, 0x1FFFFFFC, std::nullopt},
      {0x201, 0x1FE, "Rx and Tx identifier ranges overlap."},
      {0x1FE, 0x201, "Rx and Tx identifier ranges overlap."},
      {0x201, 0x201, "Rx and Tx identifier ranges overlap."},
      {0x201, 0x1FD, std::nullopt},
      {0x800, 0x900, std::nullopt},  // above the standard range
  };
  // The cases sit on the edges of the rules. Tx 0x201 covers 0x201..0x204; rx 0x1FE covers
  // 0x1FE..0x201 and shares 0x201, while rx 0x1FD ends at 0x200 and passes. When both bases are
  // zero, the Rx message is the one returned.
  for (const auto& c : cases) {
    std::vector<DeviceMessage> list = ed::default_hw_info_messages();
    // The list starts on bus 2 with bases that no case uses, so a refusal that had already written
    // a bus or an identifier would show up against `before`.
    ed::check_id_ranges(list, 2, 0x10, 0x20);
    const auto before = list;
    EXPECT_EQ(ed::check_id_ranges(list, 0, c.tx, c.rx), c.message) << c.tx << " " << c.rx;
    if (c.message) {
      EXPECT_EQ(list, before);  // a refusal leaves the list alone
    }
  }
}

// The leading "0x" is replaced by a fresh one, any further x is dropped and the digits become
// upper case. For "0x0x12" the second x goes but its zero stays, giving "0x012". Empty text gives
// a bare "0x", so the result is not necessarily a complete number.
TEST(CanOutput, NormaliseHexId) {
  struct Case {
    const char* text;
    const char* normal;
  };
  const Case cases[] = {{"", "0x"},        {"0x1", "0x1"},         {"0x1a", "0x1A"},   {"0x0x12", "0x012"},
                        {"1a2", "0x1A2"},  {"0X1f", "0x1F"},       {"x1x2", "0x12"},   {"0", "0x0"}};
  for (const auto& c : cases) EXPECT_EQ(ed::normalise_hex_id(c.text), c.normal) << c.text;
}

TEST(CanOutput, CloneSharesNothing) {
  DeviceInput input;
  input.hw_info_messages = ed::default_hw_info_messages();
  input.output_messages.resize(1);
  input.output_messages[0].name = "row";
  // Equality first shows that the copy is complete. The writes that follow, one of them two levels
  // down in a parameter, must then leave the source as it was.
  DeviceInput copy = ed::clone_device_input(input);
  EXPECT_EQ(copy, input);
  copy.hw_info_messages[0].parameters[0].name = "x";
  copy.output_messages[0].name = "y";
  EXPECT_EQ(input.hw_info_messages[0].parameters[0].name, "FW_Major");
  EXPECT_EQ(input.output_messages[0].name, "row");
}

// Base for the form tests. `draw` must be set before the first pass(), since calling an empty
// std::function throws. The cursor goes back to (10, 10) in each pass, which keeps the click
// offsets valid from frame to frame.
struct FormTest : ui_test::FormTest {
  std::function<void(DrawArea&)> draw;
  void pass() {
    frame([&](DrawArea& area) {
      area.set_cursor({10.0f, 10.0f});
      draw(area);
    });
    // The item editor takes the shared flag after every frame.
    haldora::bus_editor::widgets::take_shared_form_flag(ui.context());
  }
  // Move, press and release each get a frame of their own, so one click adds three entries to
  // `results` in a fixture that records one per frame.
  void click(ImVec2 at) {
    ui.headless().move_mouse(at);
    pass();
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
  }
};

TEST_F(FormTest, HexIdBoxNormalisesWhileTyping) {
  std::string text = "0x101";
  bool changed = false;
  const ImRect rect{{100.0f, 100.0f}, {207.0f, 120.0f}};
  ImGuiID editor = 0;
  draw = [&](DrawArea& area) {
    auto [c, response] = ed::hex_id_box(area, rect, text);
    changed |= c;
    editor = response.id;
  };
  click({150.0f, 110.0f});
  // Select all and paste replace "0x101" with the raw text "1a2", which the box has to rewrite
  // while it is still being edited.
  ImGui::SetClipboardText("1a2");
  ui.headless().io().KeyCtrl = true;
  ui.headless().press_key(ImGuiKey_A);
  pass();
  ui.headless().release_key(ImGuiKey_A);
  ui.headless().press_key(ImGuiKey_V);
  pass();
  ui.headless().release_key(ImGuiKey_V);
  ui.headless().io().KeyCtrl = false;
  pass();
  EXPECT_TRUE(changed);
  EXPECT_EQ(text, "0x1A2");
  const ImGuiInputTextState* state = ImGui::GetInputTextState(editor);
  ASSERT_NE(state, nullptr);
  // Normalising turns three pasted characters into five, so ImGui's own length and cursor must
  // move too. A cursor left at 3 would put the next character in the middle of the number.
  EXPECT_EQ(state->CurLenA, 5);
  EXPECT_EQ(state->Stb.cursor, 5);
  // The editor itself holds the normalised text: typing goes on behind it.
  ui.headless().type("z");  // refused
  pass();
  ui.headless().type("b");
  pass();
  EXPECT_EQ(text, "0x1A2B");
}

// Drives device_channel_form. Clearing `shown` skips the form while frames go on, which is how a
// test leaves the form and comes back.
struct DeviceFormTest : FormTest {
  DeviceInput input;
  std::vector<bool> results;
  bool shown = true;
  DeviceFormTest() {
    draw = [&](DrawArea& area) {
      if (shown) results.push_back(ed::device_channel_form(area, input));
    };
  }
  // Inner origin (11, 11): the boxes at (14, 40), (14, 63), (14, 86).
  void tick(int box) { click({30.0f, 11.0f + 40.0f + 23.0f * static_cast<float>(box) + 8.0f}); }
  // Clearing `results` first limits the count to the three frames of this click. Exactly one true
  // means a commit reported once; none means that OK was disabled or had nothing to commit. The
  // ok() of the other fixtures works the same way.
  bool ok() {
    results.clear();
    click({11.0f + 132.0f + 37.0f, 11.0f + 106.0f + 11.0f});
    return std::count(results.begin(), results.end(), true) == 1;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& m : input.device_channels) out.push_back(m.name);
    return out;
  }
};

TEST_F(DeviceFormTest, TicksCommitInTableOrder) {
  pass();
  // MCU is ticked before RTC, yet RTC comes first in the committed list: the order comes from the
  // form's table, not from the clicks.
  tick(2);  // MCU
  tick(0);  // RTC
  EXPECT_TRUE(input.device_channels.empty());  // nothing before OK
  EXPECT_TRUE(ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"RTC", "MCU Temperature"}));
  const auto& p = input.device_channels[1].parameters.at(0);
  EXPECT_EQ(p.name, "MCU_Temperature");
  EXPECT_EQ(p.Value_Type, 6);
  EXPECT_EQ(p.Parameter_Type, 16);
  EXPECT_FALSE(ok());  // nothing changed since
  tick(1);
  tick(1);  // back as it was, but changed stays set
  EXPECT_TRUE(ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"RTC", "MCU Temperature"}));
}

// Boxes are matched by parameter type, not by name: "Odd name" carries the IMU temperature type
// and ticks that box, while "Loop" matches none. Without a tick, OK leaves both entries alone.
// After a tick the list is rebuilt from the boxes, so "Odd name" comes back as "IMU Temperature"
// and "Loop" is gone.
TEST_F(DeviceFormTest, OtherEntriesStayUntilABoxChanges) {
  haldora_model::buses::add_device_channel(input.device_channels, "Odd name", "x", 1, Parameter_Type::IMU_Temperature);
  haldora_model::buses::add_device_channel(input.device_channels, "Loop", "y", 1, Parameter_Type::Mobile_Loop_Status);
  const auto before = input.device_channels;
  pass();
  EXPECT_FALSE(ok());
  EXPECT_EQ(input.device_channels, before);
  tick(0);  // RTC on; the IMU box was ticked by the odd entry
  EXPECT_TRUE(ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"RTC", "IMU Temperature"}));
}

// One frame without the form is enough to drop pending ticks. If they survived, reopening the form
// and pressing OK would commit a click from an earlier visit.
TEST_F(DeviceFormTest, AbandonedClicksAreDropped) {
  pass();
  tick(1);
  shown = false;
  pass();  // the form is not drawn for a frame
  shown = true;
  pass();
  EXPECT_FALSE(ok());
  EXPECT_TRUE(input.device_channels.empty());
}

// Drives can_output_form for four buses. Typed text stays in the form until OK, so the tests read
// the boxes through the clipboard instead of looking in `input`.
struct CanOutputFormTest : FormTest {
  DeviceInput input;
  std::uint8_t can_count = 4;
  std::vector<bool> results;
  bool shown = true;
  CanOutputFormTest() {
    draw = [&](DrawArea& area) {
      if (shown) results.push_back(ed::can_output_form(area, input, can_count));
    };
  }
  // Inner origin (11, 11).
  static ImVec2 rx_box() { return {11.0f + 11.0f + 50.0f, 11.0f + 66.0f + 10.0f}; }
  static ImVec2 tx_box() { return {11.0f + 135.0f + 50.0f, 11.0f + 66.0f + 10.0f}; }
  bool ok() {
    results.clear();
    click({11.0f + 167.0f + 37.0f, 11.0f + 104.0f + 11.0f});
    return std::count(results.begin(), results.end(), true) == 1;
  }
  // Ctrl is held through both the press frame and the release frame, then let go so that later
  // input is not taken for a shortcut.
  void key(ImGuiKey k, bool ctrl = false) {
    ui.headless().io().KeyCtrl = ctrl;
    ui.headless().press_key(k);
    pass();
    ui.headless().release_key(k);
    pass();
    ui.headless().io().KeyCtrl = false;
  }
  // Returns what the box shows, which can differ from `input` before OK. It overwrites the
  // clipboard and leaves the box focused.
  std::string box_text(ImVec2 at) {
    click(at);
    key(ImGuiKey_A, true);
    key(ImGuiKey_C, true);
    return ImGui::GetClipboardText();
  }
  void replace(ImVec2 at, const char* text) {
    click(at);
    key(ImGuiKey_A, true);
    ImGui::SetClipboardText(text);
    key(ImGuiKey_V, true);
  }
};

// With no messages the form shows its default bases but leaves the list empty until OK. Creating
// the list counts as a change although nothing was typed; the second OK finds nothing left to
// commit.
TEST_F(CanOutputFormTest, EmptyInputShowsAndCommitsTheDefaults) {
  pass();
  EXPECT_EQ(box_text(rx_box()), "0x101");
  EXPECT_EQ(box_text(tx_box()), "0x201");
  EXPECT_TRUE(input.hw_info_messages.empty());
  EXPECT_TRUE(ok());
  ASSERT_EQ(input.hw_info_messages.size(), 4u);
  EXPECT_EQ(input.hw_info_messages[3].tx_id, 0x204u);
  EXPECT_EQ(input.hw_info_messages[3].rx_id, 0x104u);
  EXPECT_EQ(input.hw_info_messages[0].on_can, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_FALSE(ok());
}

TEST_F(CanOutputFormTest, EditsCommitOnOkAndASkippedFrameDropsThem) {
  input.hw_info_messages = ed::default_hw_info_messages();
  ed::check_id_ranges(input.hw_info_messages, 0, 0x201, 0x101);
  const auto before = input.hw_info_messages;
  pass();
  replace(rx_box(), "1a2");
  pass();
  EXPECT_EQ(box_text(rx_box()), "0x1A2");
  EXPECT_EQ(input.hw_info_messages, before);  // nothing before OK
  // The skipped frame discards the typed 0x1A2. The box is then filled from `input` again, so it
  // shows 0x101 and OK has no change to report.
  shown = false;
  pass();
  shown = true;
  pass();
  EXPECT_EQ(box_text(rx_box()), "0x101");
  EXPECT_FALSE(ok());
  EXPECT_EQ(input.hw_info_messages, before);
  replace(rx_box(), "0x300");
  EXPECT_TRUE(ok());
  EXPECT_EQ(input.hw_info_messages[2].rx_id, 0x302u);
}

// A list whose later messages do not follow the first one is rewritten by a
// passing edit; that rewrite is a change to commit even when the first
// message comes out as it was.
TEST_F(CanOutputFormTest, ARewriteOfLaterMessagesIsAChange) {
  input.hw_info_messages = ed::default_hw_info_messages();
  ed::check_id_ranges(input.hw_info_messages, 0, 0x201, 0x101);
  // Message 0 still fits the bases 0x201 and 0x101 on bus 0, but message 2 breaks the base + k
  // rule, which asks for 0x203, and message 3 sits on another bus. Comparing just message 0 before
  // and after would miss the rewrite.
  input.hw_info_messages[2].tx_id = 0x500;
  input.hw_info_messages[3].on_can = {false, false, true, false};
  pass();
  replace(tx_box(), "0X201");  // the same base again, an edit all the same
  EXPECT_TRUE(ok());
  EXPECT_EQ(input.hw_info_messages[2].tx_id, 0x203u);
  EXPECT_EQ(input.hw_info_messages[3].on_can, (std::array<bool, 4>{true, false, false, false}));
}

TEST_F(CanOutputFormTest, AFailedCheckDisablesOk) {
  input.hw_info_messages = ed::default_hw_info_messages();
  ed::check_id_ranges(input.hw_info_messages, 0, 0x201, 0x101);
  const auto before = input.hw_info_messages;
  pass();
  replace(rx_box(), "0x1FE");  // overlaps 0x201..0x204
  EXPECT_FALSE(ok());
  EXPECT_EQ(input.hw_info_messages, before);
  // A refusal is not final: the box stays editable, and the next valid base, whose range ends at
  // 0x200, enables OK again.
  replace(rx_box(), "0x1FD");
  EXPECT_TRUE(ok());
  EXPECT_EQ(input.hw_info_messages[0].rx_id, 0x1FDu);
}

// The form receives the optional itself, so it can create a record that is absent.
// GyroscopeSettings is initialised in the order high, low, rate.
struct GyroFormTest : FormTest {
  std::optional<haldora_model::buses::GyroscopeSettings> record;
  std::vector<bool> results;
  GyroFormTest() {
    draw = [&](DrawArea& area) { results.push_back(ed::gyro_form(area, record)); };
  }
  static ImVec2 rate_box() { return {11.0f + 150.0f + 50.0f, 11.0f + 48.0f + 10.0f}; }
  bool ok() {
    results.clear();
    click({11.0f + 182.0f + 37.0f, 11.0f + 115.0f + 11.0f});
    return std::count(results.begin(), results.end(), true) == 1;
  }
  // Selects everything, deletes it and types the new text. Ctrl has to be up before the typing,
  // because ImGui ignores characters that arrive while it is held.
  void type_rate(const char* text) {
    click(rate_box());
    ui.headless().io().KeyCtrl = true;
    ui.headless().press_key(ImGuiKey_A);
    pass();
    ui.headless().release_key(ImGuiKey_A);
    ui.headless().io().KeyCtrl = false;
    ui.headless().press_key(ImGuiKey_Backspace);
    pass();
    ui.headless().release_key(ImGuiKey_Backspace);
    ui.headless().type(text);
    pass();
  }
};

// Filling in an absent record is reported as a change in the first frame, without any click. The
// second frame must return false, or the caller would see a change on every frame.
TEST_F(GyroFormTest, AbsentRecordGetsTheDefaultsOnce) {
  pass();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->range_hi, 500);
  EXPECT_EQ(record->range_low, -500);
  EXPECT_EQ(record->sampling_rate, 100);
  EXPECT_EQ(results, (std::vector<bool>{true}));
  pass();
  EXPECT_FALSE(results.back());
  EXPECT_FALSE(ok());
}

TEST_F(GyroFormTest, RateTextsAndOk) {
  record = haldora_model::buses::GyroscopeSettings{300, -300, 100};
  pass();
  // For the rate the value counts, not the text: "00100" parses to the stored 100, so there is
  // nothing to commit.
  type_rate("00100");
  EXPECT_FALSE(ok());  // 100 as before
  type_rate("0");
  EXPECT_FALSE(ok());  // disabled
  EXPECT_EQ(record->sampling_rate, 100);
  type_rate("250");
  EXPECT_TRUE(ok());
  EXPECT_EQ(record->sampling_rate, 250);
  EXPECT_EQ(record->range_hi, 300);  // the "(from logger)" range is kept
  EXPECT_EQ(record->range_low, -300);
}

// Row `i` of a form list open under a box whose bottom edge is at `bottom`
// (rows of 13 points in the stand-in font).
ImVec2 list_row(float left, float bottom, int i) {
  // The first row starts one point below the box, and the click lands in the middle of a row. With
  // the bottom edge at 80, row 1 is clicked at 80 + 1 + 13 + 6.5 = 100.5.
  return {left + 30.0f, bottom + 1.0f + 13.0f * static_cast<float>(i) + 6.5f};
}

TEST_F(GyroFormTest, RangesFromTheLoggerAndFromTheList) {
  record = haldora_model::buses::GyroscopeSettings{300, -300, 100};
  pass();
  const ImVec2 box{11.0f + 11.0f + 40.0f, 11.0f + 48.0f + 10.0f};
  const float bottom = 11.0f + 48.0f + 21.0f;
  click(box);
  // 300 is not one of the five fixed ranges (rows 0 to 4), so the form appends the record's own
  // range as row 5. Picking it again is not a change.
  click(list_row(22.0f, bottom, 5));  // "-300 300 (from logger)" again
  EXPECT_FALSE(ok());
  EXPECT_EQ(record->range_hi, 300);
  click(box);
  click(list_row(22.0f, bottom, 1));  // "-250 +250 dps"
  EXPECT_EQ(record->range_hi, 300);   // nothing before OK
  EXPECT_TRUE(ok());
  EXPECT_EQ(record->range_hi, 250);
  EXPECT_EQ(record->range_low, -250);
}


TEST_F(FormTest, AccelerometerImpactAndOrientationMethod) {
  std::optional<haldora_model::buses::AccelerometerSettings> accel;
  std::vector<bool> results;
  draw = [&](DrawArea& area) { results.push_back(ed::accel_form(area, accel)); };
  pass();
  ASSERT_TRUE(accel);
  EXPECT_EQ(*accel, (haldora_model::buses::AccelerometerSettings{16, -16, 100, 0, 0}));
  const ImVec2 impact{11.0f + 15.0f + 6.0f, 11.0f + 91.0f + 8.0f};
  const ImVec2 ok{11.0f + 182.0f + 37.0f, 11.0f + 113.0f + 11.0f};
  click(impact);
  click(impact);  // back as it was: the change stays
  // The two clicks on the impact box have added entries of their own, so the count for OK must
  // start from here.
  results.clear();
  click(ok);
  EXPECT_EQ(std::count(results.begin(), results.end(), true), 1);
  EXPECT_EQ(accel->impact, 0);
  click(impact);
  click(ok);
  EXPECT_EQ(accel->impact, 1);

  // Method 3 has no row in the list. An OK without an edit must keep it, and choosing row 0 must
  // set the method to 0 without touching the 50 and the 7.
  std::optional<haldora_model::buses::OrientationSettings> orientation =
      haldora_model::buses::OrientationSettings{50, 7, 3};
  draw = [&](DrawArea& area) { results.push_back(ed::orientation_form(area, orientation)); };
  pass();
  // `results` still holds the accelerometer form's entries, as both draw functions append to the
  // same vector.
  results.clear();
  const ImVec2 orientation_ok{11.0f + 182.0f + 37.0f, 11.0f + 95.0f + 11.0f};
  click(orientation_ok);
  EXPECT_EQ(std::count(results.begin(), results.end(), true), 0);
  EXPECT_EQ(orientation->calculation_method, 3);  // not offered, but kept
  click({11.0f + 11.0f + 40.0f, 11.0f + 30.0f + 10.0f});
  click(list_row(22.0f, 11.0f + 30.0f + 21.0f, 0));  // "Default"
  results.clear();
  click(orientation_ok);
  EXPECT_EQ(std::count(results.begin(), results.end(), true), 1);
  EXPECT_EQ(*orientation, (haldora_model::buses::OrientationSettings{50, 7, 0}));
}

// Drives imu_mounting_form. show() does the work of pass() but also keeps the draw data, so that a
// test can detect message lines by their colour.
struct MountingFormTest : FormTest {
  std::optional<haldora_model::buses::ImuConfiguration> record;
  std::vector<bool> results;
  // Null until show() has run, and ImGui's draw data is valid just until the next frame begins.
  // Read it directly after show(); pass() and click() do not refresh it.
  ImDrawData* last = nullptr;
  MountingFormTest() {
    draw = [&](DrawArea& area) { results.push_back(ed::imu_mounting_form(area, record)); };
  }
  void show() {
    last = &frame([&](DrawArea& area) {
      area.set_cursor({10.0f, 10.0f});
      draw(area);
    });
    haldora::bus_editor::widgets::take_shared_form_flag(ui.context());
  }
  bool press(ImVec2 at) {
    results.clear();
    click(at);
    return std::count(results.begin(), results.end(), true) == 1;
  }
  static ImVec2 set_mounting() { return {11.0f + 13.0f + 80.0f, 11.0f + 255.0f + 11.0f}; }
  static ImVec2 use_offset() { return {11.0f + 13.0f + 6.0f, 11.0f + 74.0f + 8.0f}; }
  // Counts the vertices drawn in the red of the error message; zero means that no such message is
  // on screen.
  int red() const { return testkit::gui::vertices_of(*last, haldora::editors::winforms::rgb(0xFF0000)).count; }
};

TEST_F(MountingFormTest, AbsentRecordBecomesTheZeroRecord) {
  show();
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, haldora_model::buses::ImuConfiguration{});
  EXPECT_EQ(results, (std::vector<bool>{true}));
  // DEFAULT faces: no message line at all.
  EXPECT_EQ(red(), 0);
  EXPECT_EQ(testkit::gui::vertices_of(*last, haldora::editors::winforms::rgb(0x696969)).count, 0);
  pass();
  EXPECT_FALSE(results.back());
}

// Drawing the form limits the values directly in the record, yet still returns false. 25000 is cut
// to 10000, while NaN and minus infinity both become 0: an infinity is not treated as a very large
// number.
TEST_F(MountingFormTest, OutOfRangeFloatsAreLimitedWithoutAChange) {
  record = haldora_model::buses::ImuConfiguration{};
  record->roll_manual_offset = 25000.0f;
  record->gyro_y_bias = std::numeric_limits<float>::quiet_NaN();
  record->yaw_manual_offset = -std::numeric_limits<float>::infinity();
  pass();
  EXPECT_FALSE(results.back());
  EXPECT_EQ(record->roll_manual_offset, 10000.0f);
  EXPECT_EQ(record->gyro_y_bias, 0.0f);
  EXPECT_EQ(record->yaw_manual_offset, 0.0f);
}

// The button has two separate effects: the commit, reported by the return value, and a mapping
// request kept in the context. The second press commits nothing but raises the request again, so a
// caller must take the request whatever the form returned.
TEST_F(MountingFormTest, SetMountingCommitsOnceAndRaisesTheRequest) {
  record = haldora_model::buses::ImuConfiguration{};
  record->imu_x_plus_face = 1;
  record->imu_z_plus_face = 3;
  pass();
  click(use_offset());
  EXPECT_EQ(record->use_manual_offset, 0);  // nothing before the flag
  EXPECT_TRUE(press(set_mounting()));
  EXPECT_EQ(record->use_manual_offset, 1);
  // The frame takes the request once.
  EXPECT_TRUE(ed::take_imu_mapping_request(ui.context()));
  EXPECT_FALSE(ed::take_imu_mapping_request(ui.context()));
  EXPECT_FALSE(press(set_mounting()));  // nothing changed since
  EXPECT_TRUE(ed::take_imu_mapping_request(ui.context()));
}

TEST_F(MountingFormTest, FacesOnOneAxisDisableBothButtons) {
  record = haldora_model::buses::ImuConfiguration{};
  // Faces 1 and 2 are opposite ends of one axis, so they cannot serve as X+ and Z+ together.
  record->imu_x_plus_face = 1;
  record->imu_z_plus_face = 2;
  for (int i = 0; i < 3; ++i) {
    show();
    EXPECT_GT(red(), 0) << i;  // the message stays across frames
  }
  EXPECT_FALSE(press(set_mounting()));
  EXPECT_FALSE(ed::take_imu_mapping_request(ui.context()));
}

TEST_F(MountingFormTest, ChosenFacesAndTheFacePair) {
  record = haldora_model::buses::ImuConfiguration{};
  record->imu_x_plus_face = 5;
  record->imu_z_plus_face = 4;
  const float bottom = 11.0f + 28.0f + 21.0f;
  const ImVec2 x_box{11.0f + 16.0f + 40.0f, 11.0f + 28.0f + 10.0f};
  const ImVec2 z_box{11.0f + 135.0f + 40.0f, 11.0f + 28.0f + 10.0f};
  // The first click opens the list and the second picks a row. The row index equals the face
  // number, as row 0 belongs to face 0.
  const auto choose = [&](ImVec2 box, float left, int face) {
    click(box);
    click(list_row(left, bottom, face));
  };
  const ImVec2 ok_button{11.0f + 283.0f + 37.0f, 11.0f + 255.0f + 11.0f};
  pass();
  choose(x_box, 27.0f, 1);  // FRONT with BOTTOM
  choose(z_box, 146.0f, 2);  // FRONT with BACK: one axis
  for (int i = 0; i < 3; ++i) {
    show();
    EXPECT_GT(red(), 0) << i;
  }
  EXPECT_FALSE(press(ok_button));  // disabled
  // The refused pair lives in the form alone; the record still has its old Z+ face.
  EXPECT_EQ(record->imu_z_plus_face, 4);
  // X+ on face 1 and Z+ on face 5 lie on different axes. Their cross product, (1,0,0) x (0,0,1) =
  // (0,-1,0), is face 4, so the form has a Y+ face to show again.
  choose(z_box, 146.0f, 5);  // LEFT: valid again
  show();
  EXPECT_EQ(red(), 0);
  EXPECT_GT(testkit::gui::vertices_of(*last, haldora::editors::winforms::rgb(0x696969)).count, 0);  // the Y+ line
  EXPECT_TRUE(press(ok_button));
  EXPECT_EQ(record->imu_x_plus_face, 1);
  EXPECT_EQ(record->imu_z_plus_face, 5);
  // An invalid pair is forgotten when the form is not drawn for a frame.
  choose(z_box, 146.0f, 1);
  show();
  EXPECT_GT(red(), 0);
  // This frame runs without the form, so the pending Z+ choice is dropped and the next show()
  // starts from the committed pair 1 and 5.
  frame([](DrawArea&) {});
  show();
  show();
  EXPECT_EQ(red(), 0);
}

// Checks y_plus_face against a written table and against cross products computed separately in
// Python. Pairs that include face 0 are left out of both and are checked just for not lying on one
// axis.
TEST(ImuFaces, YPlusFaceEqualsTheCrossProduct) {
  // The table as the form shows it, rows X+, columns Z+ (FRONT..RIGHT).
  const char* table[6][6] = {
      {"", "", "LEFT", "RIGHT", "BOTTOM", "TOP"},  {"", "", "RIGHT", "LEFT", "TOP", "BOTTOM"},
      {"RIGHT", "LEFT", "", "", "FRONT", "BACK"},  {"LEFT", "RIGHT", "", "", "BACK", "FRONT"},
      {"TOP", "BOTTOM", "BACK", "FRONT", "", ""},  {"BOTTOM", "TOP", "FRONT", "BACK", "", ""},
  };
  std::ostringstream ours;
  for (std::uint8_t x = 0; x <= 6; ++x) {
    for (std::uint8_t z = 0; z <= 6; ++z) {
      const std::uint8_t y = ed::y_plus_face(x, z);
      // Integer division groups the faces: 1 and 2 give 0, 3 and 4 give 1, 5 and 6 give 2. Zero
      // has to be ruled out first, because (0 - 1) / 2 truncates to 0 and would put face 0 in the
      // first group.
      const bool parallel = x != 0 && z != 0 && (x - 1) / 2 == (z - 1) / 2;
      EXPECT_EQ(ed::faces_on_one_axis(x, z), parallel);
      if (x != 0 && z != 0) {
        EXPECT_EQ(y == 0 ? "" : ed::face_text(y), table[x - 1][z - 1]) << +x << " " << +z;
      }
      // Unary plus promotes the std::uint8_t, which a stream would otherwise write as a character.
      // Spacing, line ends and loop order must match the script's print, since the outputs are
      // compared as whole strings; the first line is "1 3 5".
      if (x != 0 && z != 0 && !parallel) ours << +x << ' ' << +z << ' ' << +y << '\n';
    }
  }
  const auto dir = std::filesystem::temp_directory_path() / "num83_face_oracle";
  std::filesystem::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, so the script is flushed and
  // closed before Python opens it. The script skips faces on one axis, because their cross product
  // (0,0,0) has no entry in `face`.
  std::ofstream(dir / "oracle.py")
      << "import sys\n"
         "axes = {1: (1,0,0), 2: (-1,0,0), 3: (0,1,0), 4: (0,-1,0), 5: (0,0,1), 6: (0,0,-1)}\n"
         "face = {v: k for k, v in axes.items()}\n"
         "def cross(a, b):\n"
         "    return (a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0])\n"
         "for x in range(1, 7):\n"
         "    for z in range(1, 7):\n"
         "        if (x - 1) // 2 != (z - 1) // 2:\n"
         "            print(x, z, face[cross(axes[x], axes[z])])\n";
  const auto run = testkit::run_python(dir / "oracle.py", {});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, ours.str());
}

TEST(ImuForms, RateTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> rate;
    const char* message;
  };
  // Leading zeros, surrounding spaces and a plus sign are accepted. 65535 is the largest
  // std::uint16_t, so 65536 is refused instead of wrapping to 0. Empty text and a lone "+" get the
  // same message as a zero rate.
  const Case cases[] = {
      {"100", 100, ""},  {"00100", 100, ""}, {" +7 ", 7, ""}, {"65535", 65535, ""},
      {"65536", std::nullopt, "Max. rate is 65535"}, {"99999", std::nullopt, "Max. rate is 65535"},
      {"0", std::nullopt, "Rate must be > 0"},       {"", std::nullopt, "Rate must be > 0"},
      {"+", std::nullopt, "Rate must be > 0"},
  };
  for (const auto& c : cases) {
    const auto check = ed::check_rate_text(c.text);
    EXPECT_EQ(check.rate, c.rate) << c.text;
    EXPECT_EQ(check.message, c.message) << c.text;
  }
}

TEST(ImuForms, RangeItems) {
  // The low bound comes before the high one here, the reverse of the order in the settings
  // records.
  auto [texts, current] = ed::range_items(ed::kGyroscopeRanges, -500, 250);
  EXPECT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[current], "-250 +250 dps");  // the maximum alone decides
  // No fixed gyroscope range has a maximum of 300, so a sixth text is appended and index 5 points
  // at it.
  std::tie(texts, current) = ed::range_items(ed::kGyroscopeRanges, -300, 300);
  EXPECT_EQ(texts.size(), 6u);
  EXPECT_EQ(current, 5u);
  EXPECT_EQ(texts[5], "-300 300 (from logger)");
  std::tie(texts, current) = ed::range_items(ed::kAccelerometerRanges, -16, 16);
  EXPECT_EQ(texts[current], "-16 + 16G");
}

// The request is a flag held by the context: a new context has none, and taking it clears it, so
// one raise leads to one mapping.
TEST(ImuForms, MappingRequestIsTakenOnce) {
  testkit::gui::FormHarness ui;
  EXPECT_FALSE(ed::take_imu_mapping_request(ui.context()));
  ed::raise_imu_mapping_request(ui.context());
  EXPECT_TRUE(ed::take_imu_mapping_request(ui.context()));
  EXPECT_FALSE(ed::take_imu_mapping_request(ui.context()));
}

}  // namespace input_forms_test
