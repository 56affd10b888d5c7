/*
 * Draws the CAN bus form with its Settings and HW Filters tabs and writes what the user picks into
 * the bus record. can_bus_form chooses the tab each frame; the controls of settings_tab work on an
 * edit copy kept in BusEditorState. The type and the timing block then go from that copy to the
 * bus in every frame, the remaining settings when OK is pressed. The Bit Timing window is drawn
 * after this write-back, so its result has to go into both the bus and the edit copy. can_bus_form
 * returns whether the caller should treat the bus as changed.
 */
#include "bus_editor/can_bus/form.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "bus_editor/can_bus/hw_filters.hpp"
#include "bus_editor/pages.hpp"
#include "bus_editor/widgets/form_parts.hpp"
#include "bus_editor/widgets/library.hpp"
#include "bus_editor/widgets/library_cache.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "project/scheme_items.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/bus/speed_text.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/bus_widgets.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/tab_control.hpp"
#include "haldora/i18n.hpp"

namespace haldora::bus_editor {

using haldora_model::buses::BusSettings;

BusSettings clone_can_bus(const BusSettings& settings) { return settings; }

// Compares the stored rate, sampling point and register values of both phases, the sampling points
// as exact floats. The bit_timing_mode flag is not part of it, so switching the mode alone does
// not count as a moved timing.
bool same_bit_timing(const BusSettings& a, const BusSettings& b) {
  return bit_timing::arbitration_timing(a) == bit_timing::arbitration_timing(b) &&
         bit_timing::data_timing(a) == bit_timing::data_timing(b);
}

// Compares element by element, so order counts: the same filters in another order are different,
// and two empty lists are equal.
bool same_can_filters(std::span<const haldora_model::buses::HardwareFilter> a,
                      std::span<const haldora_model::buses::HardwareFilter> b) {
  return std::ranges::equal(a, b);
}

bool same_j1939_filters(std::span<const haldora_model::buses::J1939Filter> a,
                        std::span<const haldora_model::buses::J1939Filter> b) {
  return std::ranges::equal(a, b);
}

bool same_lin_entries(std::span<const haldora_model::buses::LinFrame> a,
                      std::span<const haldora_model::buses::LinFrame> b) {
  return std::ranges::equal(a, b);
}

}  // namespace haldora::bus_editor

namespace haldora::bus_editor::can_bus {

namespace wf = editors::winforms;
using haldora_model::buses::BusSettings;

namespace {

using haldora_model::project::ProjectInterface;

// The project's interface that holds `settings`; none for settings kept
// apart from the project.
ProjectInterface* owner_of(haldora_model::project::Project& project, const BusSettings& settings) {
  for (ProjectInterface& interface : project.interfaces) {
    // Compares addresses, not values: a copy with equal content has no owner here, and an
    // interface holding another kind of settings gives a null pointer that never matches.
    if (std::get_if<BusSettings>(&interface.settings) == &settings) return &interface;
  }
  return nullptr;
}

// Disables a copy, so that controls drawn later on the caller's area are not greyed out as well.
// Passing true does not re-enable an area that is already disabled.
gui::DrawArea enabled_if(const gui::DrawArea& area, bool enabled) {
  gui::DrawArea out = area;
  if (!enabled) out.disable();
  return out;
}

// Returns true only when a rate other than the stored one was picked. With a stored rate of 0 and
// the five classic speeds, 0 becomes the sixth item and `current` is 5, so the box shows the value
// as it stands instead of silently selecting a listed speed.
template <std::size_t N>
bool speed_combo(gui::DrawArea& area, const ImRect& rect, std::string_view id, std::uint32_t& rate,
                 const std::array<std::uint32_t, N>& rates, std::string (*text)(std::uint32_t)) {
  std::vector<std::uint32_t> values(rates.begin(), rates.end());
  // A stored rate outside the list is shown as one more item.
  if (std::find(values.begin(), values.end(), rate) == values.end()) values.push_back(rate);
  std::vector<std::string> items;
  for (const std::uint32_t v : values) items.push_back(text(v));
  const auto current = static_cast<std::size_t>(std::find(values.begin(), values.end(), rate) - values.begin());
  const auto picked = wf::bus_speed_combo(area, rect, id, current, items, rect.GetWidth());
  if (!picked || values[*picked] == rate) return false;
  rate = values[*picked];
  return true;
}

// Writes the flag only after a click, so a stored value such as 2 shows as ticked and stays 2
// until the user changes it.
bool check(gui::DrawArea& area, const ImRect& rect, std::uint8_t& flag, std::string_view caption) {
  bool value = flag != 0;
  const gui::Response r = wf::form_check_box(area, rect, value, caption);
  if (!r.changed) return false;
  flag = value ? 1 : 0;
  return true;
}

// Both fields go together: an opening frame left behind would make the next window look as if it
// had been open for a while, and the press that opened it could then close it.
void close_window(BusEditorState& state) {
  state.bit_timing.reset();
  state.bit_timing_opened_at.reset();
}

}  // namespace

std::optional<std::string> missing_speed_text(const BusSettings& bus) {
  // Autodetect and an explicit bit timing bring their own speed.
  if (bus.autodetect != 0 || bus.bit_timing_mode != 0) return std::nullopt;
  if (bus.bit_rate == 0) return std::string(i18n::tr("No CAN speed is set for this bus. Choose one."));
  // The data speed matters only on a CAN FD bus; a classic bus with fd_bit_rate 0 is complete.
  // When both speeds are absent, the arbitration speed is reported first.
  if (bus.can_fd != 0 && bus.fd_bit_rate == 0)
    return std::string(i18n::tr("No CAN FD speed is set for this bus. Choose one."));
  return std::nullopt;
}

bool arbitration_speed_combo(gui::DrawArea& area, ImVec2 origin, BusSettings& bus, bool enabled) {
  gui::DrawArea a = enabled_if(area, enabled);
  const ImRect rect = widgets::rect_at(origin, 6.0f, 110.0f, 120.0f, 21.0f);
  if (bus.can_fd != 0) {
    return speed_combo(a, rect, "can-fd-arb-speed", bus.bit_rate, bit_timing::kFdArbitrationSpeeds,
                       editors::bus::speed_text);
  }
  return speed_combo(a, rect, "can-speed", bus.bit_rate, bit_timing::kCanSpeeds, editors::bus::speed_text);
}

bool data_speed_combo(gui::DrawArea& area, ImVec2 origin, BusSettings& bus, bool enabled) {
  gui::DrawArea a = enabled_if(area, enabled);
  return speed_combo(a, widgets::rect_at(origin, 134.0f, 110.0f, 120.0f, 21.0f), "can-fd-speed", bus.fd_bit_rate,
                     bit_timing::kFdDataSpeeds, editors::bus::fd_speed_text);
}

bool fd_non_iso_check(gui::DrawArea& area, ImVec2 origin, BusSettings& bus, bool enabled) {
  gui::DrawArea a = enabled_if(area, enabled);
  const bool changed =
      check(a, widgets::rect_at(origin, 134.0f, 72.0f, 105.0f, 17.0f), bus.fd_non_iso, i18n::tr("CAN FD Non Iso"));
  widgets::form_label(a, origin, 134.0f, 93.0f, i18n::tr("CAN FD speed"));
  return changed;
}

// Turning the mode off clears only the flag, so the stored timing values remain. Turning it on
// tries the timing on a copy first and replaces `bus` only once it was accepted, then opens the
// window on the accepted values.
void set_use_bit_timing(BusSettings& bus, BusEditorState& state, bool on) {
  close_window(state);
  if (!on) {
    bus.bit_timing_mode = 0;
    return;
  }
  BusSettings applied = bus;
  if (auto error = bit_timing::apply_to_bus(bit_timing::open_state(applied), applied)) {
    // A timing that cannot be applied must not reach the logger as in use.
    bus.bit_timing_mode = 0;
    state.apply_error = std::move(*error);
    return;
  }
  bus = std::move(applied);
  state.bit_timing = bit_timing::open_state(bus);
}

bool use_bit_timing_check(gui::DrawArea& area, ImVec2 origin, BusSettings& bus, BusEditorState& state,
                          bool enabled) {
  gui::DrawArea a = enabled_if(area, enabled);
  bool value = bus.bit_timing_mode != 0;
  const gui::Response r =
      wf::form_check_box(a, widgets::rect_at(origin, 6.0f, 137.0f, 94.0f, 17.0f), value, i18n::tr("Use Bit Timing"));
  if (!r.changed) return false;
  set_use_bit_timing(bus, state, value);
  return true;
}

bool bit_timing_button(gui::DrawArea& area, ImVec2 origin, const BusSettings& bus, BusEditorState& state,
                       bool enabled) {
  gui::DrawArea a = enabled_if(area, enabled);
  // The button is drawn before `enabled` is tested, so it stays visible when it is greyed out.
  if (!wf::dialog_button(a, i18n::tr("Bit Timing"), {origin.x + 12.0f, origin.y + 214.0f}) || !enabled) return false;
  // A window that is already open keeps its choices; building the state again would discard them.
  if (state.bit_timing) return false;
  state.bit_timing = bit_timing::open_state(bus);
  state.bit_timing_opened_at.reset();
  return false;
}

// Copies the record without its six lists by moving them out, copying the rest and moving them
// back. This keeps a call in every frame cheap, and it is why `bus` is not const. A new list in
// BusSettings must be moved out and back in the same way, or it is copied each time and takes part
// in differs_from.
BusSettings settings_snapshot(BusSettings& bus) {
  auto commands_a = std::move(bus.ecu_commands_a);
  auto commands_b = std::move(bus.ecu_commands_b);
  auto daq = std::move(bus.daq_idents);
  auto seed_keys = std::move(bus.seed_key_files);
  auto hardware = std::move(bus.hardware_filters);
  auto j1939 = std::move(bus.j1939_filters);
  BusSettings kept = bus;
  bus.ecu_commands_a = std::move(commands_a);
  bus.ecu_commands_b = std::move(commands_b);
  bus.daq_idents = std::move(daq);
  bus.seed_key_files = std::move(seed_keys);
  bus.hardware_filters = std::move(hardware);
  bus.j1939_filters = std::move(j1939);
  return kept;
}

// `snapshot` must come from settings_snapshot, since the lists are left out on both sides. A
// change in the filters or commands is therefore not noticed here.
bool differs_from(BusSettings& bus, const BusSettings& snapshot) { return !(settings_snapshot(bus) == snapshot); }

// Returns whether the new type was taken. The open window is closed first because its phases
// belong to the old type: one for classic CAN, two for CAN FD. If bit timing is in use and no
// valid timing exists for the new type, `edit` keeps its old type and the error is shown.
bool change_type(BusSettings& edit, BusEditorState& state, bool can_fd) {
  close_window(state);
  BusSettings changed = edit;
  changed.can_fd = can_fd ? 1 : 0;
  if (can_fd) {
    // A classic 250000 bit/s becomes 500000, while 1000000 stays. Changing back to classic does
    // not restore the lower rate.
    changed.bit_rate = std::max<std::uint32_t>(changed.bit_rate, bit_timing::kFdArbitrationFloor);
  } else {
    changed.fd_non_iso = 0;
  }
  if (changed.bit_timing_mode == 0) {
    edit = std::move(changed);
    return true;
  }
  if (auto error = bit_timing::apply_to_bus(bit_timing::open_state(changed), changed)) {
    state.apply_error = std::move(*error);
    return false;
  }
  edit = std::move(changed);
  state.bit_timing = bit_timing::open_state(edit);
  return true;
}

namespace {

struct SettingsOutcome {
  bool changed = false;
};

// Draws the tab, writes the edit copy back and then runs the Bit Timing window. The order matters:
// the controls change `edit`, the write-back compares it with the still untouched `bus`, and the
// window may change both afterwards.
bool settings_tab(gui::DrawArea& area, const ImRect& tab, BusEditorState& state, BusSettings& bus,
                  std::uint8_t index, int frame) {
  const ImVec2 origin = tab.Min;
  const BusSettings snapshot = settings_snapshot(bus);
  // Made once and kept between frames, as it holds choices not yet confirmed by OK. Whoever shows
  // another bus with the same state must reset it first, or the write-back below puts the type and
  // timing of the former bus into the new one.
  if (!state.can_edit_copy) state.can_edit_copy = clone_can_bus(bus);
  BusSettings& edit = *state.can_edit_copy;
  const bool autodetect_shown = index < 2;
  // Autodetect is offered for bus indexes 0 and 1 only. For the others the flag is cleared in the
  // copy, and the bus takes that over with OK.
  if (!autodetect_shown) edit.autodetect = 0;
  bool marked = false;
  bool type_taken = false;

  widgets::form_label(area, origin, 6.0f, 15.0f, i18n::tr("Type"));
  bool fd = edit.can_fd != 0;
  const std::array<wf::ComboItem<bool>, 2> types{{{false, "CAN"}, {true, "CANFD"}}};
  const bool was_fd = fd;
  // Picking the type already in use is ignored, so it neither closes the window nor recalculates
  // the timing.
  if (wf::combo_box_of<bool>(area, widgets::rect_at(origin, 48.0f, 12.0f, 78.0f, 21.0f), "can-type", fd, types) &&
      fd != was_fd) {
    type_taken = change_type(edit, state, fd);
    marked = true;
  }

  // Read after the type box, so a new type affects the controls below in this same frame. A click
  // on "Use Bit Timing" greys the speed boxes from the next frame on.
  const bool autodetect = edit.autodetect != 0;
  const bool timing = edit.bit_timing_mode != 0;
  const bool is_fd = edit.can_fd != 0;
  // The calls are joined with |= because || would skip drawing the later controls as soon as one
  // of them reported a change.
  marked |= fd_non_iso_check(area, origin, edit, is_fd && !timing);
  {
    gui::DrawArea caption = enabled_if(area, !timing);
    widgets::form_label(caption, origin, 3.0f, 93.0f, i18n::tr("CAN speed"));
  }
  marked |= arbitration_speed_combo(area, origin, edit, !autodetect && !timing);
  marked |= data_speed_combo(area, origin, edit, is_fd && !autodetect && !timing);
  marked |= use_bit_timing_check(area, origin, edit, state, !autodetect);
  marked |= bit_timing_button(area, origin, edit, state, edit.bit_timing_mode != 0 && !autodetect);

  if (autodetect_shown &&
      check(area, widgets::rect_at(origin, 6.0f, 51.0f, 130.0f, 17.0f), edit.autodetect,
            i18n::tr("Autodetect bus speed"))) {
    marked = true;
    close_window(state);
    // Autodetect and explicit bit timing exclude each other. The cleared mode reaches the bus in
    // this frame, the autodetect flag itself only with OK.
    if (edit.autodetect != 0) edit.bit_timing_mode = 0;
  }
  marked |= check(area, widgets::rect_at(origin, 6.0f, 72.0f, 82.0f, 17.0f), edit.silent_mode, i18n::tr("Silent Mode"));

  const ImRect ok_rect(ImVec2{tab.Max.x - 83.0f, tab.Max.y - 31.0f}, ImVec2{tab.Max.x - 8.0f, tab.Max.y - 8.0f});
  const bool ok = widgets::ok_button(area, ok_rect).clicked && area.enabled();
  widgets::validation_message(area, "can-settings", {origin.x + 6.0f, origin.y + 157.0f}, origin.x + 6.0f,
                              tab.Max.x - 6.0f, state.apply_error);
  // A configuration without a speed for the bus reads as 0 bit/s: the
  // drop-down shows it as it stands, and the line under it says that a
  // speed must be chosen, for as long as none is.
  if (!state.apply_error) {
    // Both texts are painted at the same spot, so a refused timing hides this hint.
    if (const auto missing = missing_speed_text(edit)) {
      widgets::paint_message(area, origin.x + 6.0f, origin.y + 157.0f, origin.x + 6.0f, tab.Max.x - 6.0f, *missing);
    }
  }

  // Write back: the type and the timing block every frame, the rest on OK.
  const std::uint8_t previous_use = bus.bit_timing_mode;
  // Has to be compared before the assignments below, after which both sides would be equal. The
  // same holds for previous_use.
  const bool timing_moved = !same_bit_timing(bus, edit);
  bus.can_fd = edit.can_fd;
  bus.bit_timing_mode = edit.bit_timing_mode;
  bus.can_timing_rate = edit.can_timing_rate;
  bus.can_sample_point = edit.can_sample_point;
  bus.can_tseg1 = edit.can_tseg1;
  bus.can_tseg2 = edit.can_tseg2;
  bus.can_sjw = edit.can_sjw;
  bus.can_prescaler = edit.can_prescaler;
  bus.fd_timing_rate = edit.fd_timing_rate;
  bus.fd_sample_point = edit.fd_sample_point;
  bus.fd_tseg1 = edit.fd_tseg1;
  bus.fd_tseg2 = edit.fd_tseg2;
  bus.fd_sjw = edit.fd_sjw;
  bus.fd_prescaler = edit.fd_prescaler;
  // The speeds follow at once when bit timing was just switched on, the timing moved or the type
  // changed, so that they match the block written above. A speed merely picked in a drop-down
  // waits for OK.
  if ((edit.bit_timing_mode != 0 && edit.bit_timing_mode != previous_use) || timing_moved || type_taken) {
    bus.bit_rate = edit.bit_rate;
    bus.fd_bit_rate = edit.fd_bit_rate;
  }
  if (type_taken && edit.can_fd != 0 && edit.bit_timing_mode == 0) {
    bus.bit_rate = std::max<std::uint32_t>(bus.bit_rate, bit_timing::kFdArbitrationFloor);
  }
  // The edit copy was already cleared by change_type, but the bus would otherwise keep the flag
  // until OK.
  if (type_taken && edit.can_fd == 0) bus.fd_non_iso = 0;
  if (ok) {
    bus.bit_rate = edit.bit_rate;
    bus.fd_bit_rate = edit.fd_bit_rate;
    bus.silent_mode = edit.silent_mode;
    bus.fd_non_iso = edit.fd_non_iso;
    bus.autodetect = edit.autodetect;
  }
  // A click alone is not a change: pressing OK with nothing altered returns false, as does a
  // choice that so far exists only in the edit copy.
  bool changed = (ok || marked) && differs_from(bus, snapshot);

  if (state.bit_timing) {
    // Remembers the first frame in which the window is drawn. If that is frame 100, a press
    // outside is ignored in frame 100, since it may be the click that opened the window, and
    // closes it from frame 101 on.
    if (!state.bit_timing_opened_at) state.bit_timing_opened_at = frame;
    const bool earlier = frame > *state.bit_timing_opened_at;
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const bit_timing::WindowOutcome shown =
        bit_timing::show_window(area, {tab.Max.x + 6.0f, tab.Min.y - 21.0f}, *state.bit_timing);
    if (shown.outcome == 1) {
      // On failure the bus is unchanged and the window stays open for another choice; the message
      // appears in the next frame, because the validation text was already drawn in this one.
      if (auto error = bit_timing::apply_to_bus(*state.bit_timing, bus)) {
        state.apply_error = std::move(*error);
      } else {
        // The edit copy takes the whole timing too: the next frame writes
        // the bus's timing block from it.
        (void)bit_timing::apply_to_bus(*state.bit_timing, edit);
        close_window(state);
        state.apply_error.reset();
        changed = true;
      }
    } else if (shown.outcome == 0 || (shown.pressed_outside && earlier) || escape) {
      // Cancel, Escape or a press outside drops the window's choices without touching the bus.
      close_window(state);
    }
  }
  return changed;
}

}  // namespace

bool can_bus_form(gui::DrawArea& area, BusEditorState& state, haldora_model::project::Project& project,
                  std::uint8_t bus, int frame) {
  BusSettings* settings = widgets::can_bus_settings(project, bus);
  if (settings == nullptr) {
    label_page(area, can_missing_sentence(bus));
    return false;
  }
  return can_bus_form(area, state, project, *settings, bus, frame);
}

bool can_bus_form(gui::DrawArea& area, BusEditorState& state, haldora_model::project::Project& project,
                  BusSettings& bus_settings, std::uint8_t bus, int frame) {
  BusSettings* settings = &bus_settings;
  const ImVec2 origin = area.cursor();
  const bool editor_open = state.can_tab == 1 && state.hw_filters.editor.has_value();
  const bool library_shown = editor_open && state.hw_filters.editor->library_search.has_value();
  // The form widens for the filter editor and again for its library search. The width is taken
  // before the tabs are handled, so switching tabs changes it in the next frame.
  const float width = library_shown ? kCanFormLibraryWidth : editor_open ? kCanFormEditorWidth : kCanFormWidth;
  bool changed = false;
  {
    const widgets::LayoutReachGuard reach;
    const wf::FormStyle form(area.context());
    gui::DrawArea page = area;
    wf::apply_form_style(page);
    const std::vector<std::string> tabs{std::string(i18n::tr("Settings")), std::string(i18n::tr("HW Filters"))};
    std::size_t selected = state.can_tab;
    const ImRect inside = wf::tab_control(page, widgets::rect_at(origin, 0.0f, 0.0f, width, kCanFormHeight),
                                          "can-bus-tabs", selected, tabs);
    if (selected != state.can_tab && selected < tabs.size()) {
      // Changing tabs closes whatever belongs to the tab being left, but the edit copy stays, so
      // unconfirmed settings survive a look at the filters.
      close_window(state);
      if (selected == 1 && state.hw_filters.editor) state.hw_filters.editor->library_search.reset();
      if (selected == 0) state.hw_filters.editor.reset();
      state.can_tab = static_cast<std::uint8_t>(selected);
    }
    if (state.can_tab == 1) {
      // The list and its rows are kept while the databases and the search
      // stay the same.
      std::span<const LibraryMessage> library;
      if (state.hw_filters.editor && state.hw_filters.editor->library_search) {
        library = widgets::library_messages(*widgets::library_cache(area.context(), widgets::kHwLibraryName), project);
      }
      // Must be read before hw_filters_tab, which may alter the filters; follow_hardware_filters
      // needs the state from before the edit.
      const bool had_hardware_filters = settings->hardware_filtering != 0 && !settings->hardware_filters.empty();
      changed = hw_filters_tab(page, state.hw_filters, *settings, library, inside, bus);
      // The bus shows its hardware filters as the opened project will.
      if (changed) {
        // Settings kept apart from the project have no owner, so there is no interface to update.
        if (ProjectInterface* owner = owner_of(project, *settings)) {
          project::follow_hardware_filters(*owner, had_hardware_filters);
        }
      }
    } else {
      changed = settings_tab(page, inside, state, *settings, bus, frame);
    }
  }
  // Puts the cursor back and claims the form's full size as a single item, so the layout around it
  // does not depend on where the controls inside left the cursor.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy({width, kCanFormHeight});
  return changed;
}

bool can_bus_form(app::App& app, gui::DrawArea& area) {
  return can_bus_form(area, app.bus_editor.state, app.project_window.project,
                      app.scheme.window.selection.interface_index, ImGui::GetFrameCount());
}

bool can_bus_editor_host(gui::DrawArea& ui, haldora_model::project::Project& project, BusSettings& settings,
                         std::string_view title, std::uint8_t bus) {
  // The form's own state (tab, edit copy, Bit Timing window) lives with the
  // item's editor, apart from the bus editor window's.
  const std::uint64_t key = ui.make_id(title, bus);
  // The state is created on first use under a key made from title and bus, so each such pair has
  // its own tab and edit copy. Holding the shared_ptr by value keeps the state alive for the whole
  // call.
  auto state = ui.memory().get_or_insert_with<std::shared_ptr<BusEditorState>>(
      key, [] { return std::make_shared<BusEditorState>(); });
  gui::DrawArea scope = ui.child(ui.rect(), key);
  // can_bus_form takes its origin from the area's cursor, so the child area has to start where
  // `ui` stands.
  scope.set_cursor(ui.cursor());
  return can_bus_form(scope, *state, project, settings, bus, ImGui::GetFrameCount());
}

void fill_can_form(EditorPages& pages) {
  // A form that is already registered is kept, so calling this repeatedly has no further effect.
  if (pages.can_form) return;
  pages.can_form = [](app::App& app, gui::DrawArea& area, const BusEditorSelection&) {
    return can_bus_form(app, area);
  };
}

}  // namespace haldora::bus_editor::can_bus
