// The Triggers pane.

#include "editors/triggers/pane.hpp"

#include <algorithm>
#include <string_view>

#include "editors/least_size.hpp"
#include "editors/messages/message_cell.hpp"
#include "editors/triggers/condition_page.hpp"
#include "editors/triggers/operands.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/grids.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::triggers {

namespace {

namespace wf = winforms;
namespace ds = designer;
using haldora_model::buses::InputSettings;

// Lays out and runs the trigger list together with the wizard that makes or edits a trigger. Each
// frame derives a fresh form view from the pane state, so visibility, texts and panel rectangles
// are never carried over from the frame before. The list is drawn first, then the wizard if one is
// open, then the message boxes; the list takes no input while the wizard is open. Clicks change
// the pane state or the trigger vector, and edits raise a shared modified flag that is not cleared
// here.
constexpr float kStripHeight = 31.0f;
// Indexed by the numeric value of the condition's trigger type, so the order here has to match the
// order of that enumeration; a swapped pair would show the wrong condition panel.
constexpr std::string_view kConditionPanels[] = {"pnlTriggerByParameter", "pnlTriggerByMessage", "pnlTriggerByDM1",
                                                 "pnlTriggerByDigital", "pnlTriggerByInternalChannel"};

// Property texts are stored as the form stores them, in quotes.
constexpr std::string_view kValue = "\"Value\"";
constexpr std::string_view kValue1 = "\"Value 1\"";
constexpr std::string_view kLoggerIs = "\"Trigger when the logger is\"";

// Writes one entry per control name, so a later call for the same control replaces the earlier
// one.
void set_visible(ds::FormView& view, std::string_view control, bool visible) {
  view.visible_overrides[std::string(control)] = visible;
}

// Fits the condition panels to the fields as they stand now. It runs whichever step is shown,
// which does no harm because the panels of other steps are hidden.
void condition_overrides(ds::FormView& view, const ConditionFields& fields, const InputSettings* inputs) {
  const bool two = takes_two_values(fields.parameter_operator);
  set_visible(view, "tbValue2", two);
  set_visible(view, "lblValue2", two);
  view = ds::with_property_text(std::move(view), "lblValue", "Text", two ? kValue1 : kValue);
  const bool geofence = is_geofence(fields.internal_type, fields.internal_channel);
  // A geofence takes no typed value, so it hides both value boxes even when the operator left in
  // the fields would take two.
  const bool internal_two = !geofence && takes_two_values(fields.internal_operator);
  set_visible(view, "tbInternalValue1", !geofence);
  set_visible(view, "lblInternalValue", !geofence);
  set_visible(view, "tbInternalValue2", internal_two);
  set_visible(view, "lblInternalValue2", internal_two);
  view = ds::with_property_text(std::move(view), "lblInternalValue", "Text",
                                takes_two_values(fields.internal_operator) ? kValue1 : kValue);
  if (geofence) {
    view = ds::with_property_text(std::move(view), "label15", "Text", kLoggerIs);
    // Painted by zone_label, wrapped before the drop-down.
    set_visible(view, "label15", false);
  }
  set_visible(view, "tbSourceAddress", fields.source_address_enabled);
  // The information label appears only when a type is chosen and the project offers no channel for
  // it. Null input settings count as offering none.
  set_visible(view, "lblInternalChannelInfo", fields.internal_type != InternalChannelType::None &&
                                                  operands::channel_names(inputs, fields.internal_type).empty());
}

// Draws one grid cell. The row indexes the trigger vector directly, which holds because the grid
// is given the vector's size as its row count.
void trigger_cell(gui::DrawArea& area, const wf::GridCell& cell, std::string_view column,
                  std::vector<ProjectTrigger>& triggers, bool& modified) {
  ProjectTrigger& trigger = triggers[cell.row];
  if (column == "ColActive") {
    // Any nonzero stored value shows as ticked, and the number is rewritten as 0 or 1 only when
    // the user changes the box, so merely drawing the list never alters a project.
    bool active = trigger.enabled != 0;
    if (wf::form_check_box(area, cell.rect, active, "").changed) {
      trigger.enabled = active ? 1 : 0;
      modified = true;
    }
  } else if (column == "ColName") {
    if (trigger.name) messages::draw_cell_text(area, cell, *trigger.name);
  } else if (column == "ColTrigger") {
    if (trigger.description) messages::draw_cell_text(area, cell, *trigger.description);
  }
}

// The geofence operand's label is longer than the room the stored form
// leaves before its drop-down: it wraps there, onto the row of the value
// box that a geofence does not show.
void zone_label(gui::DrawArea& ui, const ds::FormView& form, const TriggersPaneState& pane) {
  if (!pane.wizard || pane.wizard->step != 2) return;
  const ConditionFields& fields = pane.wizard->condition;
  if (fields.trigger_type != TriggerType::ByInternalChannel ||
      !is_geofence(fields.internal_type, fields.internal_channel)) {
    return;
  }
  const ImRect label = ds::control_rect(form, "label15");
  const ImRect combo = ds::control_rect(form, "cbConditionInternal");
  const gui::FontId font = ds::control_font(form, ui, "label15");
  // This text is painted by hand rather than by the form's own label drawing, so the disabled
  // colour has to be chosen here.
  const ImU32 colour = ui.enabled() ? ds::control_fore_color(form, "label15") : wf::kDisabledText;
  // Inset as the form's other labels are.
  const float inset = row_height(ui.context(), font);
  // With the label at x 10, the drop-down at 150 and an inset of 16, the text wraps at 150 - 10 -
  // 16 - 4 = 120. The floor of 20 keeps the width positive when the two controls nearly touch.
  const float width = std::max(combo.Min.x - label.Min.x - inset - 4.0f, 20.0f);
  const wf::LaidText laid =
      wf::layout_text(ui.context(), ds::control_text_label(form, "label15"), font, colour, true, width);
  wf::paint_text(ui.painter(), {label.Min.x + inset, label.Min.y + 1.0f}, laid);
}

}  // namespace

ds::FormView triggers_form_view(const ImRect& area, const TriggersPaneState& pane, const InputSettings* inputs) {
  const auto [w, h] = common::stored_form_size(kTriggerForm);
  ds::FormView view = ds::form(kTriggerForm, area, {w, h});
  const float top = area.Min.y + kStripHeight;
  set_visible(view, "lblCaption", false);
  set_visible(view, "pnlTriggerLogic", false);
  // Without a wizard the grid takes everything below the tool strip. Returning here also protects
  // the dereference of the wizard further down.
  if (!pane.wizard) {
    set_visible(view, "pnlNewTrigger", false);
    set_visible(view, "pnlTriggerText", false);
    view.rect_overrides["gridTriggers"] = ImRect({area.Min.x, top}, area.Max);
    return view;
  }
  // In an area from 0 to 1000 wide and 0 to 600 high, the split falls at x 716 and the text panel
  // starts at y 542. The two limits keep the grid's rectangle from turning inside out in a small
  // area: it shrinks to zero width or height instead.
  const float split = std::max(area.Min.x, area.Max.x - kWizardWidth);
  const float text_top = std::max(top, area.Max.y - kCurrentTriggerHeight);
  view.rect_overrides["pnlNewTrigger"] = ImRect({split, top}, area.Max);
  view.rect_overrides["gridTriggers"] = ImRect({area.Min.x, top}, {split, text_top});
  view.rect_overrides["pnlTriggerText"] = ImRect({area.Min.x, text_top}, {split, area.Max.y});
  view = ds::with_property_text(std::move(view), "gridTriggers", "BackgroundColor", "System.Drawing.Color.LightGray");
  set_visible(view, "pnlNewTrigger", true);
  set_visible(view, "pnlTriggerText", true);

  const TriggerWizardState& state = *pane.wizard;
  set_visible(view, "pnlTriggerAction", state.step == 0);
  // Step 1 has two alternative pages, and the LED flag picks between them.
  set_visible(view, "pnlTriggerType", state.step == 1 && !state.led_page);
  set_visible(view, "pnlLed", state.step == 1 && state.led_page);
  // A type value past the end of the panel table matches no index, so all five condition panels
  // stay hidden.
  const auto type = static_cast<std::size_t>(state.condition.trigger_type);
  for (std::size_t i = 0; i < std::size(kConditionPanels); ++i) {
    set_visible(view, kConditionPanels[i], state.step == 2 && i == type);
  }
  set_visible(view, "pnlFinish", state.step == 3);
  condition_overrides(view, state.condition, inputs);
  return view;
}

// Every control is drawn inside one child area, so disabling that area makes the whole list inert
// at once.
void show_trigger_list(gui::DrawArea& ui, const ds::FormView& form, TriggersPaneState& pane,
                       std::vector<ProjectTrigger>& triggers, std::size_t trigger_maximum, std::uint8_t master_state,
                       bool& modified, bool enabled) {
  gui::DrawArea list = ui.child(ui.rect(), ui.make_id("trigger-list"));
  if (!enabled) list.disable();

  if (ds::image_button(form, list, "btnNewTrigger").clicked) {
    new_trigger(pane, triggers, trigger_maximum, master_state);
  }
  // The Edit and Delete buttons each get an area of their own, so that disabling one leaves the
  // other and the grid usable. Delete needs only a selected trigger, while Edit has its own test.
  gui::DrawArea edit = list.child(list.rect(), list.make_id("btnEdittrigger-scope"));
  if (!edit_offered(pane, triggers)) edit.disable();
  if (ds::image_button(form, edit, "btnEdittrigger").clicked) edit_trigger(pane, triggers, master_state);
  gui::DrawArea remove = list.child(list.rect(), list.make_id("btnDeleteTrigger-scope"));
  if (!selected_trigger(pane, triggers)) remove.disable();
  // Nothing is removed here: the flag makes the pane ask first, and the answer is handled after
  // the list and wizard are drawn.
  if (ds::image_button(form, remove, "btnDeleteTrigger").clicked) pane.delete_question = true;

  // The grid works on a copy of the selection. The pane's own selection changes only on a row
  // click while the list is enabled, so it stays put under an open wizard.
  std::optional<std::size_t> selection = pane.selected;
  const wf::GridResponse response = ds::designer_grid(
      list, form, "gridTriggers", triggers.size(), selection,
      [&](gui::DrawArea& cell_area, const wf::GridCell& cell, std::string_view column) {
        trigger_cell(cell_area, cell, column, triggers, modified);
      });
  if (enabled && response.clicked_row) pane.selected = response.clicked_row;
}

// Measures the form at its stored size with a freshly opened wizard, then removes the spare
// height. If the stored height is 600, the lowest box ends at 500 and the buttons start at 540,
// the result is 560. With no spare room the stored height is kept.
ImVec2 triggers_pane_least_size(const TriggersPaneState& pane) {
  if (!pane.wizard) return {0.0f, 0.0f};
  const auto [w, h] = common::stored_form_size(kTriggerForm);
  TriggersPaneState open;
  open.wizard.emplace();
  const ds::FormView stored = triggers_form_view(ImRect({0.0f, 0.0f}, {w, h}), open, nullptr);
  const float page_top = ds::control_rect(stored, "pnlTriggerAction").Min.y;
  const float buttons_top = std::min({ds::control_rect(stored, "btnBack").Min.y, ds::control_rect(stored, "btnNext").Min.y,
                                      ds::control_rect(stored, "btnCancel").Min.y});
  const float lowest = page_top + kPartitionBoxTop + kPartitionBoxHeight;
  // The form gives up the room between the lowest box and the buttons.
  return {kWizardWidth, h - std::max(buttons_top - lowest, 0.0f)};
}

namespace {

// The form view reflects the pane state at the start of the frame, and all drawing below shares
// it.
void draw_triggers_pane(gui::DrawArea& ui, TriggersPaneState& pane, const TriggersPaneInput& in, WizardDrawn* drawn) {
  const ds::FormView form = triggers_form_view(ui.rect(), pane, in.inputs);
  ds::static_controls(form, ui, std::nullopt);
  zone_label(ui, form, pane);
  const std::uint8_t master_state = in.storage.initial_enable_state;
  show_trigger_list(ui, form, pane, in.triggers, in.limits.trigger_maximum, master_state, in.modified,
                    !pane.wizard.has_value());
  if (pane.wizard) {
    const WizardInputs wizard_inputs{in.limits, in.inputs, in.databases, &pane.library};
    // A false result means the wizard is finished. Its state is destroyed only after the call,
    // which works on it by reference.
    if (!show_trigger_wizard(ui, form, *pane.wizard, pane.selected, in.triggers, in.storage, wizard_inputs,
                             in.modified, drawn)) {
      pane.wizard.reset();
    }
  }

  if (pane.delete_question) {
    wf::MessageBoxSpec spec;
    spec.text = "Are you sure you want to delete the selected trigger?";
    spec.icon = wf::MessageIcon::Question;
    spec.buttons = wf::MessageButtons::YesNo;
    // Called again each frame while the question is open; until the user answers it returns the
    // no-result value and nothing happens. Either answer goes to answer_delete, and the project
    // counts as modified only if that reports a change.
    const std::uint8_t answer = wf::modal_message_box(ui.context(), ui.make_id("trigger-delete-question"), spec);
    if (answer != wf::kNoMessageResult) {
      if (answer_delete(pane, in.triggers, in.storage, answer == 2)) in.modified = true;
    }
  }
  if (pane.message) {
    wf::MessageBoxSpec spec;
    spec.text = *pane.message;
    spec.icon = wf::MessageIcon::Error;
    spec.buttons = wf::MessageButtons::Ok;
    // The text is kept until the box is dismissed, since it is needed to draw the box on each
    // frame.
    if (wf::modal_message_box(ui.context(), ui.make_id("trigger-list-message"), spec) != wf::kNoMessageResult) {
      pane.message.reset();
    }
  }
}

}  // namespace

// The triggers are completed before anything is measured or drawn from them.
void show_triggers_pane(gui::DrawArea& ui, TriggersPaneState& pane, const TriggersPaneInput& in, WizardDrawn* drawn) {
  complete_triggers(in.triggers);
  // A pane too short for the wizard by no more than the list's tool strip
  // (which the open wizard disables) scrolls past it when the wizard opens,
  // as the pane docked at the default height is: Back, Next and Cancel come
  // whole into sight, and the wizard's own top stays in it. A shorter pane
  // keeps its top in sight.
  const bool opened = pane.wizard.has_value() && !pane.wizard_shown;
  // Updated only after the line above has compared it with the previous frame; the other order
  // would never detect an opening. Closing the wizard clears it, so the next opening counts again.
  pane.wizard_shown = pane.wizard.has_value();
  draw_at_least(
      ui, triggers_pane_least_size(pane), "triggers-pane-scroll",
      [&](gui::DrawArea& body) { draw_triggers_pane(body, pane, in, drawn); },
      opened ? std::optional<float>(kStripHeight) : std::nullopt);
}

}  // namespace haldora::editors::triggers
