// The trigger wizard's pages.

#include "editors/triggers/wizard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "editors/triggers/condition_page.hpp"
#include "editors/triggers/operands.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::triggers {

namespace {

namespace wf = winforms;
namespace ds = designer;
using haldora_model::buses::InputSettings;

// Draws the trigger wizard and applies what the user does to the TriggerWizardState, one whole
// pass per call. show_trigger_wizard paints the caption and the current description, then the page
// that state.step and state.led_page select, then a waiting message and the buttons. The pages
// write simple fields directly and pass choices with side effects to helpers such as choose_action
// and switch_led. The project's list and storage are handed on for change through wizard_next
// alone. A false result tells the caller to close the wizard.
constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr std::uint32_t kMaxTime = 4294967295u;
constexpr std::string_view kPartitionNames[] = {"Master", "Backup 1", "Backup 2", "Backup 3"};
constexpr std::array<wf::ComboItem<LedState>, 5> kLedStates = {{{LedState::Off, "Off"},
                                                                 {LedState::On, "On"},
                                                                 {LedState::NormalBlink, "Normal Blink"},
                                                                 {LedState::FastBlink, "Fast Blink"},
                                                                 {LedState::SlowBlink, "Slow Blink"}}};

// A scope of `ui` that draws disabled when `enabled` is false.
gui::DrawArea scope(const gui::DrawArea& ui, std::string_view salt, bool enabled) {
  gui::DrawArea area = ui.child(ui.rect(), ui.make_id(salt));
  if (!enabled) area.disable();
  return area;
}

template <class Value>
bool form_combo(gui::DrawArea& area, const ds::FormView& form, std::string_view control, Value& value,
                std::span<const wf::ComboItem<Value>> items) {
  // The fixed choices are shown in the user's language; numbered ones
  // ("CAN 0") have no catalog text and stay as they are.
  std::vector<wf::ComboItem<Value>> shown(items.begin(), items.end());
  for (auto& item : shown) item.text = i18n::tr(item.text);
  return wf::combo_box_of(area, ds::control_rect(form, control), wf::ComboKey(form.name, control), value,
                          std::span<const wf::ComboItem<Value>>(shown));
}

// Entries "{prefix} 0" to "{prefix} n-1"; the texts live in `names`.
std::vector<wf::ComboItem<std::uint8_t>> numbered(std::string_view prefix, std::uint8_t count,
                                                  std::vector<std::string>& names) {
  names.clear();
  // All the texts are made before any entry refers to them, since growing the vector can move its
  // strings. The caller has to keep `names` alive and unchanged while the entries are in use.
  for (std::uint8_t i = 0; i < count; ++i) names.push_back(fmt::format("{} {}", prefix, i));
  std::vector<wf::ComboItem<std::uint8_t>> items;
  for (std::uint8_t i = 0; i < count; ++i) items.push_back({i, names[i]});
  return items;
}

void paint_caption(gui::DrawArea& ui, const ds::FormView& form, const TriggerWizardState& state) {
  const gui::FontId font = wf::form_font(ui.context(), wf::FormFontFamily::SegoeUi, 9.0f);
  wf::paint_text_aligned(ui, ds::control_rect(form, "lblCaption"), i18n::tr(step_caption(state)), font, kBlack,
                         wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

// The description wrapped inside the label less its text inset on both
// sides, cut to the whole rows that fit; the whole text as hover text when
// cut.
void paint_current_trigger(gui::DrawArea& ui, const ds::FormView& form, const TriggerWizardState& state,
                           const InputSettings* inputs, WizardDrawn* drawn) {
  // The description is worked out again from the state on each call, so it follows every change on
  // the pages.
  const std::string text = operands::describe_trigger(current_trigger(state, inputs));
  const ImRect label = ds::control_rect(form, "lblTrigger");
  ImRect panel = ds::control_rect(form, "pnlTriggerText");
  panel.ClipWith(label);
  const gui::FontId font = ds::control_font(form, ui, "lblTrigger");
  const float inset = row_height(ui.context(), font);
  const ImU32 colour = ui.enabled() ? kBlack : wf::kDisabledText;
  const wf::LaidText laid = wf::layout_text(ui.context(), text, font, colour, true, label.GetWidth() - 2.0f * inset);
  // At least one pixel, so the division below cannot be by zero.
  const float row = std::max(1.0f, wf::layout_text(ui.context(), "Ag", font, colour, false, 0.0f).size.y);
  // A panel 50 high with rows of 13 fits 3 rows, so the text is clipped at 39 and no half row
  // shows.
  const float fitting = std::floor(panel.GetHeight() / row);
  const ImRect shown(panel.Min, {panel.Max.x, panel.Min.y + fitting * row});
  // The half pixel keeps rounding in the measured height from counting as a cut.
  const bool cut = laid.size.y > shown.GetHeight() + 0.5f;
  {
    const gui::ClipScope clip(ui, shown);
    wf::paint_text(ui.painter(), {label.Min.x + inset, label.Min.y}, laid);
  }
  if (cut) {
    const gui::Response hover = gui::interact(ui, label, ui.make_id("current-trigger"), gui::Sense::Hover);
    wf::hover_tooltip(hover, text);
  }
  // `drawn` is an optional report of what was painted and may be null.
  if (drawn) {
    drawn->description = text;
    drawn->description_clip = shown;
    drawn->description_cut = cut;
  }
}

void action_page(gui::DrawArea& ui, const ds::FormView& form, TriggerWizardState& state,
                 std::span<const ProjectTrigger> triggers, std::uint8_t master_state) {
  ds::text_box(form, ui, "tbTriggerName", state.name, false);

  static constexpr std::array<std::string_view, 2> kActions = {"Start Logging", "Stop Logging"};
  const ImRect action_rect = ds::control_rect(form, "cbAction");
  const auto action_text = [](std::size_t i) { return i18n::tr(kActions[i]); };
  // The open list is as wide as the box, or wider when a translated entry needs it.
  const float list_width = std::max(action_rect.GetWidth(), wf::combo_natural_width(ui, kActions.size(), action_text)) -
                           2.0f;
  const ImGuiID action_id = wf::chained_id(ui, wf::combo_look().salt, {form.name, "cbAction"});
  // kActionNone is 2, one past the last entry, so an undecided action shows an empty box instead
  // of reading outside the array.
  const std::string_view face = state.action < kActions.size() ? i18n::tr(kActions[state.action]) : std::string_view();
  if (const auto picked = wf::drop_down(
          ui, action_rect, action_id, wf::combo_look(), face, kActions.size(), action_text,
          [&](std::size_t i) { return i == state.action; }, list_width)) {
    // The list position is the action's code, so the order of kActions must not change on its own.
    choose_action(state, static_cast<std::uint8_t>(*picked));
  }

  // These settings exist for start triggers; store_trigger writes zeros for a stop trigger even if
  // the state still holds values.
  if (state.action == kActionStart) {
    wf::numeric_box_u32(form, ui, "tbLogTime", state.log_time, 0, kMaxTime);
    wf::numeric_box_u32(form, ui, "tbPreTrigger", state.pre_trigger_time, 0, kMaxTime);
    wf::numeric_box_u32(form, ui, "tbDebounce", state.debounce_time, 0, kMaxTime);
    ds::check_box(form, ui, "chbNewFile", state.new_log);
    // First or last trigger matters only with a log time, and store_trigger applies the same
    // condition.
    if (state.log_time != 0) {
      ds::radio_button_choice<std::uint8_t>(form, ui, "rbAfterFirst", state.after_last, 0);
      ds::radio_button_choice<std::uint8_t>(form, ui, "rbAfterLast", state.after_last, 1);
    }
  }

  const ImRect panel = ds::control_rect(form, "pnlTriggerAction");
  const gui::FontId font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImVec2 label_at(panel.Min.x + 137.0f, panel.Min.y + 295.0f);
  wf::paint_text_aligned(ui, ImRect(label_at, {panel.Max.x, label_at.y + 14.0f}), i18n::tr("Destination partition"),
                         font, ui.enabled() ? kBlack : wf::kDisabledText,
                         wf::alignment(wf::kAlignStart, wf::kAlignStart));
  // These strings own the translated texts and have to outlive the combo box call below.
  std::array<std::string, 4> partition_names;
  std::array<wf::ComboItem<std::uint64_t>, 4> partitions;
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    partition_names[i] = i18n::tr(kPartitionNames[i]);
    partitions[i] = {i, partition_names[i]};
  }
  // The box edits a local copy, so choose_partition receives the new value while the state still
  // holds the old one.
  std::uint64_t partition = state.partition;
  const ImVec2 partition_at(panel.Min.x + kPartitionBoxLeft, panel.Min.y + kPartitionBoxTop);
  const ImRect partition_rect(partition_at,
                              {partition_at.x + kPartitionBoxWidth, partition_at.y + kPartitionBoxHeight});
  if (wf::combo_box_of<std::uint64_t>(ui, partition_rect, wf::ComboKey("destination-partition"), partition,
                                      partitions)) {
    choose_partition(state, partition, triggers, master_state);
  }

  // Runs on every pass, after the action and partition boxes and before the initial state is
  // drawn, so a change in either shows at once.
  if (state.action == kActionStart || state.action == kActionStop) apply_action_initial_state(state, triggers);
  static constexpr std::array<wf::ComboItem<std::uint8_t>, 2> kStates = {
      {{kNotLogging, "Not Logging"}, {kLogging, "Logging"}}};
  // Open to the user only when another trigger is on the partition; for the first one the line
  // above sets the state from the action.
  gui::DrawArea initial = scope(ui, "cbInitialState-scope", partition_used_by_others(state, triggers));
  form_combo<std::uint8_t>(initial, form, "cbInitialState", state.initial_state, kStates);
}

void type_page(gui::DrawArea& ui, const ds::FormView& form, TriggerWizardState& state, const WizardInputs& in) {
  ConditionFields& fields = state.condition;
  std::vector<std::string> bus_names;
  const auto buses = numbered("CAN", in.limits.can_buses, bus_names);
  // Digital and internal channel triggers do not watch a CAN bus chosen here, so the box is
  // disabled for them but keeps its value.
  const bool bus_used = fields.trigger_type == TriggerType::ByParameter ||
                        fields.trigger_type == TriggerType::ByCANId || fields.trigger_type == TriggerType::ByDM1;
  gui::DrawArea bus = scope(ui, "cbBus-scope", bus_used);
  form_combo<std::uint8_t>(bus, form, "cbBus", fields.can_bus, buses);

  ds::radio_button_choice(form, ui, "rbTriggerByCANID", fields.trigger_type, TriggerType::ByCANId);
  ds::radio_button_choice(form, ui, "rbTriggerByParameter", fields.trigger_type, TriggerType::ByParameter);
  ds::radio_button_choice(form, ui, "rbTriggerByDM1", fields.trigger_type, TriggerType::ByDM1);
  // Each of these two choices sits in its own scope, so one can be disabled without the other when
  // the project's inputs do not offer it.
  gui::DrawArea digital = scope(ui, "rbTriggerByDigital-scope", digital_type_offered(in.inputs));
  ds::radio_button_choice(form, digital, "rbTriggerByDigital", fields.trigger_type, TriggerType::ByDigital);
  gui::DrawArea channels = scope(ui, "rbChannelsTrigger-scope", channel_type_offered(in.inputs));
  ds::radio_button_choice(form, channels, "rbChannelsTrigger", fields.trigger_type, TriggerType::ByInternalChannel);

  // The box works on a copy so that switch_led makes the change to the state itself.
  bool use_led = state.use_led;
  if (ds::check_box(form, ui, "chbUseLED", use_led)) switch_led(state, use_led);
  if (!state.use_led) return;
  std::vector<std::string> led_names;
  const auto leds = numbered("LED", in.limits.leds, led_names);
  form_combo<std::uint8_t>(ui, form, "cbLedNum", state.led_number, leds);
  // Sets a flag and leaves the step at 1; the next call then draws led_page in place of this page.
  if (ds::button(form, ui, "btnLed", false).clicked) state.led_page = true;
}

void led_page(gui::DrawArea& ui, const ds::FormView& form, TriggerWizardState& state) {
  form_combo<LedState>(ui, form, "cbDefaultState", state.led_default, kLedStates);
  form_combo<LedState>(ui, form, "cbWhenActive", state.led_when_active, kLedStates);
  wf::numeric_box_u32(form, ui, "tbLedDuration", state.led_time, 0, kMaxLedTime);
}

void finish_page(gui::DrawArea& ui, const ds::FormView& form) {
  // There is a single choice and it equals the value, so the button appears selected and clicking
  // it changes nothing in the state.
  std::uint8_t always = 0;
  ds::radio_button_choice<std::uint8_t>(form, ui, "rbFinishTrigger", always, 0);
}

// The waiting message in the message box; dropped once the box closes.
void message_box(gui::DrawArea& ui, TriggerWizardState& state, WizardDrawn* drawn) {
  if (!state.error_message) return;
  wf::MessageBoxSpec spec;
  spec.text = *state.error_message;
  spec.icon = wf::MessageIcon::Error;
  spec.buttons = wf::MessageButtons::Ok;
  if (drawn) drawn->message_shown = true;
  // The box stays up over as many calls as it takes to get an answer; until then the message has
  // to remain in the state.
  if (wf::modal_message_box(ui.context(), ui.make_id("trigger-wizard-message"), spec) != wf::kNoMessageResult) {
    state.error_message.reset();
  }
}

}  // namespace

// Returns whether the wizard stays open. The project is changed on the way through wizard_next,
// while Back, Cancel and the pages touch only the wizard's state.
bool show_trigger_wizard(gui::DrawArea& ui, const ds::FormView& form, TriggerWizardState& state,
                         std::optional<std::size_t>& selected, std::vector<ProjectTrigger>& triggers,
                         ProjectStorage& storage, const WizardInputs& in, bool& modified, WizardDrawn* drawn) {
  paint_caption(ui, form, state);
  paint_current_trigger(ui, form, state, in.inputs, drawn);

  switch (state.step) {
    // Master's initial state is read from the storage settings on each pass, so the page does not
    // work with an outdated copy.
    case 0: action_page(ui, form, state, triggers, storage.initial_enable_state); break;
    case 1:
      if (state.led_page) {
        led_page(ui, form, state);
      } else {
        type_page(ui, form, state, in);
      }
      break;
    case 2: {
      // An empty library takes the place of a null one, and the braces keep it alive for the call
      // that refers to it.
      LibraryView none;
      show_condition_page(ui, form, state.condition, in.library ? *in.library : none, in.databases, in.inputs);
      break;
    }
    default: finish_page(ui, form); break;
  }

  message_box(ui, state, drawn);

  // The LED page is a side page of step 1 with its own OK button. Returning here leaves out Back,
  // Next and Cancel, so OK is the way back to the type page.
  if (state.step == 1 && state.led_page) {
    if (ds::button(form, ui, "btnOkLed", false).clicked) state.led_page = false;
    return true;
  }
  // Step 0 has no page before it, so Back is drawn disabled there.
  gui::DrawArea back = scope(ui, "btnBack-scope", state.step >= 1);
  if (ds::button(form, back, "btnBack", false).clicked) wizard_back(state);
  const std::string next = i18n::tr(state.step >= 3 ? "Finish" : "Next");
  if (ds::button_control(form, ui, "btnNext", next).clicked) {
    // The target bundles references to the caller's list, storage, selection and modified flag, so
    // what wizard_next stores reaches the caller directly.
    const WizardTarget target{triggers, storage, in.inputs, selected, modified};
    // False from wizard_next closes the wizard. On true the wizard goes on, either at another step
    // or on the same one with a message waiting.
    if (!wizard_next(state, target, in.limits)) return false;
  }
  // Cancel closes the wizard without storing anything, so the list and storage stay as they are.
  return !ds::button(form, ui, "btnCancel", false).clicked;
}

}  // namespace haldora::editors::triggers
