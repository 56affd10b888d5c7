// The Triggers pane headless: the list's buttons and grid, the wizard's
// pages walked by injected clicks and typing, its message box, the
// "Current Trigger" text and the form overrides from the condition fields.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editors/triggers/pane.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "imgui_internal.h"
#include "testkit/gui/form_harness.hpp"

namespace trigger_pane_test {

namespace tr = haldora::editors::triggers;
namespace ds = haldora::editors::designer;
namespace src = haldora_model::project::trigger_source;
using haldora::gui::DrawArea;
using haldora_model::buses::InputSettings;
using haldora_model::project::ProjectStorage;
using haldora_model::project::ProjectTrigger;

// pick and pick_partition multiply by this height, so with another font size their clicks would
// land on the wrong rows.
constexpr float kComboRow = 13.0f;  // a list row in the stand-in form font

// Gives a trigger with a complete CAN source, so it can go through the wizard unchanged. The name
// is left unset.
ProjectTrigger stored(std::uint8_t partition, std::uint8_t action) {
  ProjectTrigger t;
  t.source = src::CanMessage{{0, 0}, 0x100, 0, {}, {}};
  t.partition_id = partition;
  t.action = action;
  return t;
}

// Holds everything the pane reads and changes between frames. Tests act through clicks and keys at
// places computed from the pane's own form view, then check these members. Each test gets a fresh
// fixture.
struct TriggersPane : ::testing::Test {
  testkit::gui::FormHarness ui{ImVec2(1000.0f, 700.0f)};
  ImVec2 size{880.0f, 504.0f};
  tr::TriggersPaneState pane;
  std::vector<ProjectTrigger> triggers;
  ProjectStorage storage;
  bool modified = false;
  // Empty stands for a project without a Channels interface; input() then passes a null pointer.
  std::optional<InputSettings> inputs;
  tr::WizardLimits limits;
  tr::WizardDrawn drawn;

  ImRect area() const { return ImRect({0.0f, 0.0f}, size); }
  const InputSettings* input() const { return inputs ? &*inputs : nullptr; }
  void draw(DrawArea& window) {
    DrawArea pane_area = window.child(area(), window.make_id("triggers"));
    // Cleared before each drawing, so the report describes the last frame alone and a message box
    // shown earlier does not linger in it.
    drawn = {};
    tr::show_triggers_pane(pane_area, pane, {triggers, storage, modified, input(), {}, limits}, &drawn);
  }
  ImDrawData& frame() {
    return ui.frame([&](DrawArea& a) { draw(a); });
  }
  void click(ImVec2 at) {
    ui.click(at, [&](DrawArea& a) { draw(a); });
  }
  // Built anew on each call because page, visibility and texts follow the pane's state. A view
  // kept across a change would give outdated places.
  ds::FormView view() const { return tr::triggers_form_view(area(), pane, input()); }
  ImRect rect(std::string_view control) const { return ds::control_rect(view(), control); }
  // Clicks the control's place whether or not it is enabled, which lets tests show that a disabled
  // control ignores the click.
  void click_on(std::string_view control) { click(rect(control).GetCenter()); }
  // Opens the combo and picks row `i` of its list.
  void pick(std::string_view control, int i) {
    const ImRect box = rect(control);
    click(box.GetCenter());
    // The list begins one pixel below the box, and the half row aims at the middle of an entry:
    // row 1 is hit 1 + 13 + 6.5 = 20.5 pixels below the box.
    click({box.Min.x + 30.0f, box.Max.y + 1.0f + kComboRow * static_cast<float>(i) + kComboRow / 2});
  }
  // The destination partition's box, drawn at its own place on the page.
  void pick_partition(int i) {
    const ImRect panel = rect("pnlTriggerAction");
    // These offsets within the panel repeat the place where the pane draws the box, 131 by 21
    // pixels. They must change with it, or the clicks miss.
    const ImRect box({panel.Min.x + 137.0f, panel.Min.y + 311.0f}, {panel.Min.x + 268.0f, panel.Min.y + 332.0f});
    click(box.GetCenter());
    click({box.Min.x + 30.0f, box.Max.y + 1.0f + kComboRow * static_cast<float>(i) + kComboRow / 2});
  }
  void type_into(std::string_view control, const char* text) {
    // The click gives the box the keyboard and keeps its text, so typing adds to what is there.
    // The frame afterwards lets the box take in the characters.
    click_on(control);
    ui.headless().type(text);
    frame();
  }
  void press(ImGuiKey key) {
    // Down and up each get their own frame, so the press is seen once and a later press of the
    // same key counts as new.
    ui.headless().press_key(key);
    frame();
    ui.headless().release_key(key);
    frame();
  }
  void next() { click_on("btnNext"); }
  ImVec2 on_row(std::size_t row, float x) const {
    // The first row is aimed at 35 pixels below the grid's top and each further row 22 lower, so
    // row 2 is hit at 79.
    return {rect("gridTriggers").Min.x + x, rect("gridTriggers").Min.y + 35.0f + 22.0f * static_cast<float>(row)};
  }
};

TEST_F(TriggersPane, NewTriggerWalkedToFinish) {
  inputs.emplace();
  // One LED leaves number 0 as the sole valid choice, which makes the number 1 proposed further
  // down fail.
  limits.leds = 1;
  triggers.push_back(stored(0, tr::kActionStart));
  frame();
  click_on("btnNewTrigger");
  ASSERT_TRUE(pane.wizard.has_value());
  EXPECT_EQ(pane.wizard->name, "Trigger 2");
  // The leading blank matters: the text is appended to the proposed name and gives "Trigger 2
  // Oil".
  type_into("tbTriggerName", " Oil");
  pick("cbAction", 1);  // Stop Logging
  EXPECT_EQ(pane.wizard->action, tr::kActionStop);

  // The first trigger on Backup 2: its state follows the action, the box is
  // disabled.
  pick_partition(2);  // Backup 2
  EXPECT_EQ(pane.wizard->partition, 2u);
  EXPECT_EQ(pane.wizard->initial_state, tr::kLogging);
  // Tries to choose the other state, which would show if the box still took clicks.
  pick("cbInitialState", 0);
  EXPECT_EQ(pane.wizard->initial_state, tr::kLogging) << "the box is disabled";

  next();
  ASSERT_EQ(pane.wizard->step, 1);
  pick("cbBus", 1);
  EXPECT_EQ(pane.wizard->condition.can_bus, 1);
  // The Channels interface exists but is empty, so the type must stay at ByCANId.
  click_on("rbTriggerByDigital");  // no digital input: disabled
  EXPECT_EQ(pane.wizard->condition.trigger_type, tr::TriggerType::ByCANId);
  click_on("chbUseLED");
  ASSERT_TRUE(pane.wizard->use_led);
  EXPECT_EQ(pane.wizard->led_number, 1) << "a Stop trigger proposes LED 1";
  next();
  EXPECT_EQ(pane.wizard->error_message, "Please select LED");
  // The click on Next sets the message; this frame draws the box, which the check on drawn needs.
  frame();
  EXPECT_TRUE(drawn.message_shown);
  press(ImGuiKey_Enter);
  EXPECT_FALSE(pane.wizard->error_message.has_value()) << "closing the box drops the message";
  pick("cbLedNum", 0);
  next();
  ASSERT_EQ(pane.wizard->step, 2);

  // Back keeps what was entered.
  click_on("btnBack");
  EXPECT_EQ(pane.wizard->step, 1);
  EXPECT_EQ(pane.wizard->led_number, 0);
  EXPECT_EQ(pane.wizard->condition.can_bus, 1);
  next();
  ASSERT_EQ(pane.wizard->step, 2);
  // The identifier is hex even without a prefix: 1A2 is stored as 0x1A2.
  type_into("tbCANId", "1A2");
  next();
  ASSERT_EQ(pane.wizard->step, 3);
  EXPECT_FALSE(triggers.size() > 1) << "nothing is stored before Finish";
  // The last page uses the same button, so the helper for Next also finishes the wizard.
  next();  // Finish

  EXPECT_FALSE(pane.wizard.has_value());
  ASSERT_EQ(triggers.size(), 2u);
  const ProjectTrigger& made = triggers[1];
  EXPECT_EQ(made.name, "Trigger 2 Oil");
  EXPECT_EQ(made.action, tr::kActionStop);
  EXPECT_EQ(made.partition_id, 2);
  EXPECT_EQ(made.led.number, 0);
  ASSERT_TRUE(std::holds_alternative<src::CanMessage>(made.source));
  EXPECT_EQ(std::get<src::CanMessage>(made.source).can_id, 0x1A2u);
  EXPECT_EQ(pane.selected, 1u);
  EXPECT_TRUE(modified);
  // The sentence is written while the pane is drawn, not when the trigger is stored, so one more
  // frame is needed.
  frame();
  ASSERT_TRUE(triggers[1].description.has_value()) << "the pane fills the sentence";
  EXPECT_NE(triggers[1].description->find("1A2"), std::string::npos) << *triggers[1].description;
}

TEST_F(TriggersPane, CancelStoresNothingAndTheBoxFollowsOtherTriggers) {
  // This trigger already uses partition 2, so the new one is not the first there and its initial
  // state can be chosen freely.
  triggers.push_back(stored(2, tr::kActionStart));
  frame();
  click_on("btnNewTrigger");
  pick("cbAction", 0);
  pick_partition(2);  // Backup 2
  // A second trigger on Backup 2: the box is enabled.
  pick("cbInitialState", 1);
  EXPECT_EQ(pane.wizard->initial_state, tr::kLogging);
  next();
  // Cancels from the second page, after the first was accepted, to show that passing a page stores
  // nothing.
  click_on("btnCancel");
  EXPECT_FALSE(pane.wizard.has_value());
  EXPECT_EQ(triggers.size(), 1u);
  EXPECT_FALSE(modified);
}

TEST_F(TriggersPane, NextMessagesReplaceEachOther) {
  frame();
  click_on("btnNewTrigger");
  // Blanks alone count as no name. The field is set directly to skip the typing.
  pane.wizard->name = "   ";
  next();
  EXPECT_EQ(pane.wizard->error_message, "Please enter trigger name");
  pane.wizard->name = "T";
  next();  // the box is modal: the wizard's Next is not reached behind it
  EXPECT_EQ(pane.wizard->error_message, "Please enter trigger name");
  pane.wizard->error_message = "Please select trigger action";  // a newer message
  frame();
  EXPECT_TRUE(drawn.message_shown);
  press(ImGuiKey_Enter);
  EXPECT_FALSE(pane.wizard->error_message.has_value());

  // A stored trigger with an indication time past the box's limit stops at
  // the type step; the box itself takes no such time.
  ProjectTrigger long_led = stored(0, tr::kActionStart);
  long_led.led.linked = 1;
  // One above the largest time allowed, so the limit itself is still valid.
  long_led.led.on_time = 4294968;
  triggers = {long_led};
  // Drops the wizard of the first half. The selection is then set by hand, as Edit needs one.
  pane = {};
  pane.selected = 0;
  frame();
  click_on("btnEdittrigger");
  ASSERT_TRUE(pane.wizard.has_value());
  next();
  ASSERT_EQ(pane.wizard->step, 1);
  next();
  EXPECT_EQ(pane.wizard->error_message, "Indication time must be at most 4294967 s.");
  // The LED button lies behind the modal message box, so the box has to be closed first.
  press(ImGuiKey_Enter);
  click_on("btnLed");
  ASSERT_TRUE(pane.wizard->led_page);
  // Starts from a valid time, so the check below shows what typing does and not the stored excess.
  pane.wizard->led_time = 5;
  frame();
  type_into("tbLedDuration", "4294968");
  // Fixes the upper bound and not the exact result of typing too large a number.
  EXPECT_LE(pane.wizard->led_time, tr::kMaxLedTime);
  click_on("btnOkLed");
  EXPECT_FALSE(pane.wizard->led_page);
}

TEST_F(TriggersPane, TypesOfferedByTheChannelsInterface) {
  inputs.emplace();
  // A default entry suffices: having a digital input enables the type, whatever its settings.
  inputs->digital.push_back({});
  frame();
  click_on("btnNewTrigger");
  // Jumps to the type page without filling in the first one; the frame then draws that page before
  // the click.
  pane.wizard->step = 1;
  frame();
  click_on("rbTriggerByDigital");
  EXPECT_EQ(pane.wizard->condition.trigger_type, tr::TriggerType::ByDigital);
  // The refused click must leave the previous type in place, not clear it.
  click_on("rbChannelsTrigger");  // no analog, GNSS or motion input
  EXPECT_EQ(pane.wizard->condition.trigger_type, tr::TriggerType::ByDigital);
  click_on("rbTriggerByParameter");
  EXPECT_EQ(pane.wizard->condition.trigger_type, tr::TriggerType::ByParameter);
}

TEST_F(TriggersPane, CurrentTriggerWrapsAndIsCutAtTheLabel) {
  pane.wizard = tr::new_trigger_row(0, tr::kLogging);
  pane.wizard->action = tr::kActionStart;
  pane.wizard->log_time = 120;
  pane.wizard->pre_trigger_time = 10;
  frame();
  const auto hover_text_shown = [&] {
    // The mouse has to rest on the label before a frame is drawn, since the tooltip appears during
    // drawing.
    ui.headless().move_mouse(rect("lblTrigger").GetCenter());
    frame();
    ImGui::SetCurrentContext(ui.headless().context());
    // ImGui keeps a tooltip's window after it closes, so finding it is not enough; Active tells
    // whether it is in use. The lookup works on the current context, hence the call before it.
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    return tooltip != nullptr && tooltip->Active;
  };
  ASSERT_FALSE(drawn.description.empty());
  EXPECT_FALSE(drawn.description_cut) << drawn.description;
  EXPECT_FALSE(hover_text_shown());
  const float wide_rows = drawn.description_clip.GetHeight();

  // Narrows the pane until the same sentence no longer fits. The text area must keep its height
  // and cut the text rather than grow past the label.
  size = {400.0f, 504.0f};  // 116 pixels of list left for the text
  frame();
  EXPECT_TRUE(drawn.description_cut) << drawn.description;
  EXPECT_TRUE(hover_text_shown());
  EXPECT_EQ(drawn.description_clip.GetHeight(), wide_rows) << "whole rows of the label's height";
  EXPECT_LE(drawn.description_clip.Max.y, rect("lblTrigger").Max.y);
}

TEST_F(TriggersPane, ListButtonsAndGrid) {
  // Five triggers reach the maximum, so New must show a message instead of opening the wizard.
  for (int i = 0; i < 5; ++i) triggers.push_back(stored(0, tr::kActionStart));
  frame();
  click_on("btnNewTrigger");
  EXPECT_FALSE(pane.wizard.has_value());
  EXPECT_EQ(pane.message, "You have reached the maximum allowed triggers");
  press(ImGuiKey_Enter);
  EXPECT_FALSE(pane.message.has_value());

  // Nothing selected, or a selection past the end: Edit and Delete do nothing.
  for (const std::optional<std::size_t> selection : {std::optional<std::size_t>{}, std::optional<std::size_t>{7}}) {
    pane.selected = selection;
    frame();
    click_on("btnEdittrigger");
    click_on("btnDeleteTrigger");
    EXPECT_FALSE(pane.wizard.has_value());
    EXPECT_FALSE(pane.delete_question);
  }

  // The Active box: the project is modified, no wizard opens.
  click(on_row(2, 22.0f));
  EXPECT_EQ(triggers[2].enabled, 1);
  EXPECT_TRUE(modified);
  EXPECT_FALSE(pane.wizard.has_value());

  // A custom trigger is selected by a click but cannot be edited.
  triggers[3].custom_condition = 1;
  click(on_row(3, 120.0f));
  EXPECT_EQ(pane.selected, 3u);
  click_on("btnEdittrigger");
  EXPECT_FALSE(pane.wizard.has_value());

  // Deleting the only Master trigger leaves Master logging.
  triggers.resize(1);
  // Leaves a single start trigger on partition 0, with storage set to not logging so that the
  // change made by the deletion can be seen.
  triggers[0].action = tr::kActionStart;
  storage.initial_enable_state = tr::kNotLogging;
  // The click on the Active box has already set this flag; without the reset the check at the end
  // would prove nothing.
  modified = false;
  pane.selected = 0;
  frame();
  click_on("btnDeleteTrigger");
  EXPECT_TRUE(pane.delete_question);
  press(ImGuiKey_Enter);  // "Yes"
  EXPECT_TRUE(triggers.empty());
  EXPECT_EQ(storage.initial_enable_state, tr::kLogging);
  EXPECT_TRUE(modified);
  EXPECT_FALSE(pane.selected.has_value());
  EXPECT_FALSE(pane.delete_question);
}

TEST_F(TriggersPane, FormOverridesFromTheConditionFields) {
  pane.wizard = tr::new_trigger_row(0, tr::kLogging);
  pane.wizard->step = 2;
  tr::ConditionFields& f = pane.wizard->condition;
  f.trigger_type = tr::TriggerType::ByParameter;
  struct Case {
    tr::TriggerOperator op;
    bool second;
    std::string_view label;
  };
  // Two-value operators show the second box and number the first label. Code 15 is outside the
  // operator table and must fall back to the one-value layout.
  for (const Case c : {Case{0, false, "\"Value\""}, Case{11, true, "\"Value 1\""}, Case{14, true, "\"Value 1\""},
                       Case{15, false, "\"Value\""}}) {
    f.parameter_operator = c.op;
    // Taken after the operator is set, because the view reflects the fields at the moment it is
    // built.
    const ds::FormView v = view();
    EXPECT_EQ(ds::control_visible(v, "tbValue2"), c.second) << int(c.op);
    EXPECT_EQ(ds::control_prop(v, "lblValue", "Text"), c.label) << int(c.op);
  }

  inputs.emplace();
  f.trigger_type = tr::TriggerType::ByInternalChannel;
  f.internal_type = tr::InternalChannelType::GNSS;
  f.internal_channel = 25;
  // A two-value operator would normally show the second box. For a geofence item it stays hidden,
  // so the channel takes precedence over the operator.
  f.internal_operator = 11;
  EXPECT_EQ(ds::control_prop(view(), "label15", "Text"), "\"Trigger when the logger is\"");
  EXPECT_FALSE(ds::control_visible(view(), "tbInternalValue2"));
  EXPECT_TRUE(ds::control_visible(view(), "lblInternalChannelInfo")) << "no GNSS item configured";
  inputs->gnss_items = {{.item = 25}};
  EXPECT_FALSE(ds::control_visible(view(), "lblInternalChannelInfo"));
  // Item 3 is no geofence, so the ordinary labels return, and operator 11, still set, numbers the
  // first value.
  f.internal_channel = 3;
  EXPECT_EQ(ds::control_prop(view(), "label15", "Text"), "\"Operand\"");
  EXPECT_EQ(ds::control_prop(view(), "lblInternalValue", "Text"), "\"Value 1\"");
}

}  // namespace trigger_pane_test
