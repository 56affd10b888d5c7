/*
 * Draws the settings panes for the SD card, snapshots, encryption and sleep, and reports from each
 * whether the project changed. Three of them follow one path: a stored form becomes a view,
 * captions and boxes are adjusted in it, the static controls are drawn, and the live controls are
 * drawn over them. The order matters, since an override made after a control was drawn comes too
 * late for that frame. The SD card pane edits a draft that reaches the project on OK, while the
 * others write to the project as the user acts. Drafts, typed text and window state are taken out
 * of the area's memory at the start of a frame and put back at the end.
 */
#include "editors/storage/panes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <utility>

#include "editors/input_form_frame.hpp"
#include "editors/storage/input_items.hpp"
#include "editors/storage/look/snapshots_window.hpp"
#include "editors/triggers/look/storage_controls.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/common/sd_interfaces.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/i18n.hpp"
#include "key_manager/window.hpp"

namespace haldora::editors::storage::look {

namespace wf = winforms;
namespace pc = triggers::look;
using haldora_model::project::LocalDateTime;
using haldora_model::project::ProjectGeneral;
using haldora_model::project::ProjectStorage;

namespace {

designer::FormView stored_form(std::string_view name, gui::DrawArea& area) {
  // The form keeps its stored size from the area's top left corner; the area's own width and
  // height play no part.
  const auto [w, h] = common::stored_form_size(name);
  return designer::form(name, ImRect(area.rect().Min, {area.rect().Min.x + w, area.rect().Min.y + h}), {w, h});
}

// A control's caption in the text this pane shows (the kit translates it).
// The view keeps the stored literal by reference, so each is made once and
// kept for the run.
void caption(designer::FormView& view, std::string_view control, std::string_view text) {
  static thread_local std::set<std::string, std::less<>> literals;
  // The view expects a JSON literal, so `CAN0` is kept as `"CAN0"` with its quotes and a line
  // break is escaped. A `std::set` suits this because inserting never moves its elements, so
  // references handed out earlier stay valid, and a repeated caption gets the element already
  // there.
  const std::string& literal = *literals.insert(nlohmann::json(std::string(text)).dump()).first;
  view = designer::with_property_text(std::move(view), control, "Text", literal);
}

// The combo's entries over texts that outlive the call.
std::vector<wf::ComboItem<std::uint32_t>> combo_items(const std::vector<ValueText>& entries) {
  std::vector<wf::ComboItem<std::uint32_t>> items;
  items.reserve(entries.size());
  for (const ValueText& entry : entries) items.push_back({entry.value, entry.text});
  return items;
}

// An auto-sized check box or radio button as wide as the caption it shows
// (the mark, its gap and the text in the form font), never narrower than
// the stored box: the stored widths were made for shorter captions.
void fit_to_caption(designer::FormView& view, gui::DrawArea& area, std::string_view control) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const float text = wf::one_line_width(area.context(), designer::control_text_label(view, control), font);
  ImRect box = designer::control_rect(view, control);
  // 17 px cover the mark and its gap, and the text is rounded up with 1 px to spare. A caption
  // 90.3 px wide needs 17 + 91 + 1 = 109 px from the left edge of the box.
  box.Max.x = std::max(box.Max.x, box.Min.x + 17.0f + std::ceil(text) + 1.0f);
  view.rect_overrides[std::string(control)] = box;
}

// A label whose caption is wider than its stored box, and the control on
// its right: the label as wide as its caption, the control starting 8 px
// after it, moved whole or (`keep_right`) narrowed to its stored right edge.
void room_for_caption(designer::FormView& view, gui::DrawArea& area, std::string_view label_name,
                      std::string_view control_name, bool keep_right) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  ImRect label = designer::control_rect(view, label_name);
  const std::string text = designer::control_text_label(view, label_name);
  label.Max.x = label.Min.x + std::ceil(wf::one_line_width(area.context(), text, font)) + 1.0f;
  ImRect control = designer::control_rect(view, control_name);
  // The shift is zero when the caption already fits. For a label from x = 10 with 100 px of text
  // the right edge is 111, so a control at 90 moves by 29 to 119. The label is then stretched to 4
  // px before the control, here 115.
  const float shift = std::max(0.0f, label.Max.x + 8.0f - control.Min.x);
  control.Min.x += shift;
  if (!keep_right) control.Max.x += shift;
  label.Max.x = std::max(label.Max.x, control.Min.x - 4.0f);
  view.rect_overrides[std::string(label_name)] = label;
  view.rect_overrides[std::string(control_name)] = control;
}

bool flag_box(const designer::FormView& view, gui::DrawArea& area, std::string_view name, std::uint8_t& flag) {
  // Any non-zero byte counts as on. The flag is written only after a click, so another non-zero
  // value in the project survives being shown.
  bool on = flag != 0;
  if (!designer::check_box(view, area, name, on)) return false;
  flag = on ? 1 : 0;
  return true;
}

}  // namespace

// ---- SD card ------------------------------------------------------------------

std::vector<ValueText> log_size_items(std::uint32_t current) {
  std::vector<ValueText> items;
  for (const std::uint32_t mb : {50u, 100u, 200u, 500u}) items.push_back({mb * kMegabyte, fmt::format("{} MB", mb)});
  const bool listed = std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.value == current; });
  // A size outside the list gets its own entry, so the combo can show the project's value without
  // changing it. A whole multiple is written in MB, for example 75 times `kMegabyte` as "75 MB",
  // and zero as "0 MB"; anything else is given in bytes.
  if (!listed) {
    items.push_back({current, current % kMegabyte == 0 ? fmt::format("{} MB", current / kMegabyte)
                                                       : fmt::format("{} bytes", current)});
  }
  return items;
}

std::vector<ValueText> log_time_items(std::uint32_t current) {
  using i18n::tr;
  std::vector<ValueText> items = {
      {300, tr("5 minutes")},    {1800, tr("30 minutes")}, {3600, tr("1 hour")},
      {21600, tr("6 hours")},    {28800, tr("8 hours")},   {36000, tr("10 hours")},
      {43200, tr("12 hours")},   {86400, tr("24 hours")},  {172800, tr("48 hours")}};
  const bool listed = std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.value == current; });
  if (!listed) {
    std::string text;
    // The largest unit that divides the value without a rest is used, so hours are tried before
    // minutes: 7200 gives 2 hours, 5400 gives 90 minutes and 45 stays in seconds.
    if (current % 3600 == 0) text = fmt::format("{} {}", current / 3600, tr("hours"));
    else if (current % 60 == 0) text = fmt::format("{} {}", current / 60, tr("minutes"));
    else text = fmt::format("{} {}", current, tr("seconds"));
    items.push_back({current, std::move(text)});
  }
  return items;
}

namespace {

// The buses the confirmed settings copy into the backup partitions get
// their interfaces ready; true when one was changed.
bool mark_backup_buses(const ProjectStorage& storage, std::vector<haldora_model::project::ProjectInterface>& interfaces) {
  haldora::common::SdCardSelection selection;
  // Reads the settings from `storage`, so the confirmed draft must have been copied there before
  // this is called.
  selection.enabled = storage.downsampling != 0;
  for (std::size_t bus = 0; bus < selection.can_buses.size(); ++bus)
    selection.can_buses[bus] = storage.downsample_buses[bus] != 0;
  const auto marked = [&interfaces] {
    return std::ranges::count_if(interfaces, [](const auto& interface) { return interface.sd_marked != 0; });
  };
  // A change is told by comparing the number of marked interfaces before and after the call.
  const auto before = marked();
  haldora::common::mark_selected_can_interfaces(selection, interfaces);
  return marked() != before;
}

}  // namespace

SdCardDraft sd_card_draft(const ProjectStorage& storage) {
  SdCardDraft draft;
  draft.downsampling_ms = storage.downsampling_delays;
  draft.buses = storage.downsample_buses;
  draft.max_log_size = storage.max_log_size;
  draft.max_log_time = storage.max_log_time;
  draft.use_partitions = storage.downsampling;
  // The loaded delays are kept beside the editable ones, because the boxes show whole seconds and
  // would otherwise lose the milliseconds.
  draft.loaded_ms = storage.downsampling_delays;
  for (std::size_t i = 0; i < 3; ++i) {
    // A partition without a stored delay starts at 1000 ms. Seconds are rounded down but never
    // below 1: 2500 ms shows 2, and 400 ms shows 1.
    const std::uint32_t ms = i < draft.loaded_ms.size() ? draft.loaded_ms[i] : 1000;
    draft.seconds[i] = std::max<std::uint32_t>(ms / 1000, 1);
  }
  // Remembers what the boxes showed at first; `kept_downsampling` compares against it to find the
  // ones the user left alone.
  draft.derived = draft.seconds;
  return draft;
}

std::vector<std::uint32_t> kept_downsampling(const SdCardDraft& draft, std::vector<std::uint32_t> rebuilt) {
  // An entry whose seconds still equal the first shown value gets its loaded milliseconds back.
  // With 2500 loaded and 2 shown, the rebuilt entry becomes 2500 again; after the user enters 5,
  // the rebuilt value stands. The loop stops at the shortest of the lists, so partitions that were
  // not loaded keep their rebuilt delay.
  for (std::size_t i = 0; i < rebuilt.size() && i < draft.loaded_ms.size() && i < 3; ++i) {
    if (draft.seconds[i] == draft.derived[i]) rebuilt[i] = draft.loaded_ms[i];
  }
  return rebuilt;
}

bool sd_card_pane(gui::DrawArea& area, ProjectStorage& storage,
                  std::vector<haldora_model::project::ProjectInterface>& interfaces, bool partitions) {
  using i18n::tr;
  const ImGuiID id = form_id(area, "sdcard");
  // When the pane is not continuing from an earlier frame, the draft is made anew from the
  // project, and edits that were never confirmed are dropped. `take` removes the draft from
  // memory, so each path through this function has to reach the `insert` at the end.
  const bool continuing = fresh_frame(area, id);
  SdCardDraft draft = continuing ? area.memory().take<SdCardDraft>(id).value_or(sd_card_draft(storage))
                                 : sd_card_draft(storage);

  designer::FormView view = stored_form("FormSDCard", area);
  caption(view, "label2", "Max Log Size");
  caption(view, "label3", "Max Logging Time");
  caption(view, "chbUsePartitions", "Create Storage Partition for CAN log all data at slower speed");
  {
    // The caption is longer than the stored box: it runs to the form's margin.
    ImRect box = designer::control_rect(view, "chbUsePartitions");
    box.Max.x = std::max(box.Max.x, view.area.Min.x + view.stored_size[0] - 12.0f);
    view.rect_overrides["chbUsePartitions"] = box;
  }
  caption(view, "lblNumPartitions", "Number Of Backup Partitions");
  caption(view, "lblDownSampling", "Downsampling Time (sec)");
  caption(view, "lblDown1", "Backup Partition 1");
  caption(view, "lblDown2", "Backup Partition 2");
  caption(view, "lblDown3", "Backup Partition 3");
  for (int bus = 0; bus < 4; ++bus) {
    static constexpr std::array<std::string_view, 4> kBoxes = {"checkCan0", "checkCan1", "checkCan2", "checkCan3"};
    static constexpr std::array<std::string_view, 4> kBuses = {"CAN0", "CAN1", "CAN2", "CAN3"};
    caption(view, kBoxes[bus], kBuses[bus]);
  }
  {
    // The labels are wider than their stored boxes: they run up to the
    // column of the boxes they name, and the number box moves right of its
    // label when the label is longer than that column allows.
    const float column = designer::control_rect(view, "cbDown1").Min.x - 4.0f;
    for (const std::string_view label : {"lblDownSampling", "lblDown1", "lblDown2", "lblDown3"}) {
      ImRect box = designer::control_rect(view, label);
      box.Max.x = std::max(box.Max.x, column);
      view.rect_overrides[std::string(label)] = box;
    }
    room_for_caption(view, area, "lblNumPartitions", "numPartitions", false);
  }
  // With `partitions` off, both the stored controls and the live block below are skipped. The
  // draft keeps its loaded partition values, and OK writes them back as they were.
  view.visible_overrides["pnlPartitions"] = partitions;
  view.visible_overrides["chbUsePartitions"] = partitions;
  designer::static_controls(view, area, std::nullopt);

  // Kept in named locals because the combo items refer to these texts while the boxes are drawn.
  const std::vector<ValueText> sizes = log_size_items(draft.max_log_size);
  const std::vector<ValueText> times = log_time_items(draft.max_log_time);
  // A choice alters the draft and marks it dirty; the project is untouched until OK.
  if (wf::combo_box_form_u32(view, area, "cbMaxLogSize", draft.max_log_size, combo_items(sizes))) {
    draft.dirty = true;
  }
  if (wf::combo_box_form_u32(view, area, "cbMaxLogTime", draft.max_log_time, combo_items(times))) {
    draft.dirty = true;
  }

  if (partitions) {
    if (flag_box(view, area, "chbUsePartitions", draft.use_partitions)) {
      draft.dirty = true;
      // Off: no backup partition; on again: the one the box then shows.
      draft.downsampling_ms = draft.use_partitions != 0
                                  ? kept_downsampling(draft, pc::downsampling_list(1, draft.seconds))
                                  : std::vector<std::uint32_t>{};
    }
    // The controls work on a copy, so a changed list can be told from a changed bus or second.
    // Only a list that differs goes through `kept_downsampling`; a click on a bus leaves the
    // delays alone.
    std::vector<std::uint32_t> list = draft.downsampling_ms;
    if (partition_controls(draft.use_partitions != 0, view, area, id, {draft.buses, list, draft.seconds})) {
      draft.dirty = true;
      if (list != draft.downsampling_ms) draft.downsampling_ms = kept_downsampling(draft, std::move(list));
    }
  }

  bool changed = false;
  bus_editor::widgets::ok_button(area, designer::control_rect(view, "btnOk"));
  // Read, not taken: the editor's host takes the OK to close the window.
  if (wf::shared_form_flag(area.context())) {
    // The whole draft is copied at once, including fields whose controls were not used.
    storage.max_log_time = draft.max_log_time;
    storage.downsampling = draft.use_partitions;
    storage.max_log_size = draft.max_log_size;
    storage.downsampling_delays = draft.downsampling_ms;
    storage.downsample_buses = draft.buses;
    // Clearing `dirty` matters because the OK flag is only read here: if it is still set in the
    // next frame, the same edits are not reported as a second change.
    changed = std::exchange(draft.dirty, false);
    // Runs after the copy, since it reads `storage`, and stands left of `||` so that it isn't
    // skipped. It can report a change even when the draft had none.
    changed = mark_backup_buses(storage, interfaces) || changed;
  }
  area.memory().insert(id, std::move(draft));
  return changed;
}

// ---- Snapshots ------------------------------------------------------------------

bool snapshots_pane(gui::DrawArea& area, haldora_model::project::Project& project, const SnapshotsPaneInputs& inputs) {
  namespace snap = snapshots;
  const ImGuiID id = area.make_id("snapshots-window");
  // The state is moved out for the frame and must be inserted again below, or the running job, the
  // open dialog and the selection would be lost.
  snap::SnapshotsWindowState state =
      area.memory().take<snap::SnapshotsWindowState>(id).value_or(snap::fresh_snapshots_state(inputs.owner_key));
  // The context refers to parts of the project and is built anew in each frame, so it never
  // outlives a change to the lists it looks at.
  const snap::SnapshotsWindowContext context{.databases = project.dbc_databases,
                                             .settings = channels_settings(std::as_const(project)),
                                             .owner_key = inputs.owner_key,
                                             .analog_count = inputs.analog_count,
                                             .digital_count = inputs.digital_count,
                                             .files = project.snapshot_files,
                                             .id = id,
                                             .jobs = inputs.jobs};
  bool changed = snap::show_snapshots_window(context, area, state);
  // The dialog's enable button asked for a source: switched on once, after
  // the window no longer looks at the project's settings.
  if (const InputItemRef request = std::exchange(state.enable_request, snap::kNoChannel); request != snap::kNoChannel) {
    changed = add_input_item(project, request, inputs.analog_count, inputs.digital_count) || changed;
  }
  area.memory().insert(id, std::move(state));
  return changed;
}

// ---- Encryption ------------------------------------------------------------------

KeyChoices key_choices(std::span<const haldora_services::rsa_keys::LoggerKey> keys, std::string_view label) {
  KeyChoices choices;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // An entry's value is its index in `keys`. If several keys carry the same label, the first one
    // is selected.
    choices.items.push_back({static_cast<std::uint32_t>(i), keys[i].label});
    if (!label.empty() && keys[i].label == label && !choices.selected) choices.selected = static_cast<std::uint32_t>(i);
  }
  // A label that matches no key still has to be shown, so it gets an extra entry numbered
  // `keys.size()`: with two keys that is 2, one past their indexes 0 and 1. An empty label adds
  // nothing and selects nothing.
  if (!label.empty() && !choices.selected) {
    choices.items.push_back({static_cast<std::uint32_t>(keys.size()), std::string(i18n::tr(kKeyNotOnThisPc))});
    choices.selected = static_cast<std::uint32_t>(keys.size());
  }
  return choices;
}

bool encryption_pane(gui::DrawArea& area, ProjectGeneral& general,
                     std::span<const haldora_services::rsa_keys::LoggerKey> keys) {
  using i18n::tr;
  // Stands for no selection, as a value that the indexes of the entries don't reach.
  constexpr std::uint32_t kNone = UINT32_MAX;
  designer::FormView view = stored_form("FormEncryptionOptions", area);
  caption(view, "label2", "Encryption Key");
  caption(view, "chbEncryptDatalog", "Encrypt Datalogs");
  caption(view, "chbLock", "Lock Device");
  caption(view, "chbEncryptCredentials", "Encrypt AWS Credentials");
  // The stored label read "Key:"; the drop-down gives way to the longer
  // caption and keeps its right edge inside the form.
  room_for_caption(view, area, "label2", "cbEncryption", true);
  designer::static_controls(view, area, std::nullopt);

  const KeyChoices choices = key_choices(keys, general.encryption_key);
  const std::uint32_t selected = choices.selected.value_or(kNone);
  const auto extra = static_cast<std::uint32_t>(keys.size());
  bool changed = false;
  std::uint32_t chosen = selected;
  // `chosen < extra` keeps out the entry for a key that is not on this PC, which has no element in
  // `keys` to read. Choosing the entry already shown is no change.
  if (wf::combo_box_form_u32(view, area, "cbEncryption", chosen, combo_items(choices.items)) && chosen != selected && chosen < extra) {
    // The project keeps the label rather than the index, so the choice still holds when the list
    // of keys is in another order.
    general.encryption_key = keys[chosen].label;
    general.encrypt_type = 1;
    changed = true;
  }
  // Runs in each frame, so `changed` is raised only if one of the flags was really set; otherwise
  // an idle pane would keep reporting changes. The credentials box further down does not depend on
  // the key and is left as it is.
  if (general.encryption_key.empty()) {
    // No key: nothing can be encrypted nor locked to one.
    if (general.encrypt_type != 0 || general.encrypt_data_log != 0 || general.lock_device != 0) changed = true;
    general.encrypt_type = 0;
    general.encrypt_data_log = 0;
    general.lock_device = 0;
  }
  // Whether a key is set is asked again here, after the combo, so a key chosen in this frame
  // already counts.
  changed = pc::encryption_options(!general.encryption_key.empty(), view, area, general.lock_device,
                                   general.encrypt_data_log) || changed;
  changed = flag_box(view, area, "chbEncryptCredentials", general.cloud.encrypt_pass) || changed;

  const ImRect combo = designer::control_rect(view, "cbEncryption");
  // The button is 120 by 23 px. Its top is measured from the drop-down and its left edge from the
  // form, so moving the drop-down sideways does not move the button.
  const ImRect place({view.area.Min.x + 14.0f, combo.Min.y + 100.0f},
                     {view.area.Min.x + 134.0f, combo.Min.y + 123.0f});
  const std::string text(tr("Manage keys…"));
  wf::ButtonStyle style;
  style.text = text;
  const gui::Response manage = wf::button(area, style, place);
  wf::hover_tooltip(manage, tr("Open the Encryption Manager to make, import or export keys"));
  // The pane only asks for the manager; `changed` stays as it was.
  if (manage.clicked) key_manager::request_encryption_manager(area.context());
  return changed;
}

// ---- Sleep and wake-up ------------------------------------------------------------

void apply_sleep_mode(ProjectGeneral& general, std::uint8_t mode) {
  general.sleep_mode = mode;
  // No sleep clears each wake source and the alarm's kind. Deep sleep clears the alarm and the CAN
  // sources but keeps movement and the kind, so an alarm switched on later finds its earlier kind.
  // Normal sleep clears nothing. What was cleared does not come back with another mode, while the
  // alarm's time and minutes are never touched.
  if (mode == haldora_model::project::kNoSleep) {
    general.wake_timed = 0;
    general.wake_every_day = general.wake_once = general.wake_after_sleep = 0;
    general.wake_on_can0 = general.wake_on_can1 = general.wake_on_movement = 0;
  } else if (mode == haldora_model::project::kDeepSleep) {
    general.wake_timed = 0;
    general.wake_on_can0 = general.wake_on_can1 = 0;
  }
}

std::uint8_t shown_alarm_kind(const ProjectGeneral& general) {
  // The order decides when several flags are set: once and after sleep together count as once (1).
  // With none set the answer is every day (0).
  if (general.wake_every_day != 0) return 0;
  if (general.wake_once != 0) return 1;
  if (general.wake_after_sleep != 0) return 2;
  return 0;
}

bool set_alarm_kind(ProjectGeneral& general, std::uint8_t kind) {
  // Exactly one flag is left set for a kind from 0 to 2. Flags are compared as on or off, so a
  // stored 5 rewritten as 1 is no change, whereas once and after sleep both set, with kind 1,
  // differ from the wanted {0, 1, 0} and report one.
  const std::array<std::uint8_t, 3> wanted = {static_cast<std::uint8_t>(kind == 0), static_cast<std::uint8_t>(kind == 1),
                                              static_cast<std::uint8_t>(kind == 2)};
  const std::array<std::uint8_t, 3> now = {static_cast<std::uint8_t>(general.wake_every_day != 0),
                                           static_cast<std::uint8_t>(general.wake_once != 0),
                                           static_cast<std::uint8_t>(general.wake_after_sleep != 0)};
  general.wake_every_day = wanted[0];
  general.wake_once = wanted[1];
  general.wake_after_sleep = wanted[2];
  return wanted != now;
}

std::string alarm_time_text(const LocalDateTime& at) {
  // A value of a day or more wraps round: 90061 seconds become 3661 and are shown as 01:01:01.
  const std::uint32_t s = at.seconds_of_day % 86400;
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string alarm_date_time_text(const LocalDateTime& at) {
  // Day, month, year is the first format `read_alarm_date_time` tries, so the text shown in the
  // box can be read back.
  return fmt::format("{:02}/{:02}/{:04} {}", static_cast<unsigned>(at.date.day()), static_cast<unsigned>(at.date.month()),
                     static_cast<int>(at.date.year()), alarm_time_text(at));
}

namespace {

// The text read whole in `format`, or nothing.
std::optional<std::tm> read_whole(std::string_view text, const char* format) {
  // `strptime` needs a terminated string, which a `string_view` does not promise. It returns the
  // place where it stopped, and anything left there makes the text invalid, so "07:30:00x" is
  // refused. Fields that the format doesn't name stay zero.
  const std::string copy(text);
  std::tm tm{};
  const char* end = ::strptime(copy.c_str(), format, &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return tm;
}

}  // namespace

std::optional<std::uint32_t> read_alarm_time(std::string_view text) {
  const auto tm = read_whole(text, "%H:%M:%S");
  // `%S` also accepts a leap second, which would carry past the minute, so seconds above 59 are
  // refused. The result is at most 86399; "07:30:15" gives 27015.
  if (!tm || tm->tm_sec > 59) return std::nullopt;
  return static_cast<std::uint32_t>(tm->tm_hour * 3600 + tm->tm_min * 60 + tm->tm_sec);
}

std::optional<LocalDateTime> read_alarm_date_time(std::string_view text) {
  // The formats are tried in turn, and the last one leaves the seconds at zero.
  for (const char* format : {"%d/%m/%Y %H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M"}) {
    const auto tm = read_whole(text, format);
    if (!tm) continue;
    // `tm` counts years from 1900 and months from 0, so 124 and 2 stand for March 2024.
    const std::chrono::year_month_day date{std::chrono::year{tm->tm_year + 1900},
                                           std::chrono::month{static_cast<unsigned>(tm->tm_mon + 1)},
                                           std::chrono::day{static_cast<unsigned>(tm->tm_mday)}};
    // `strptime` takes a day up to 31 in any month, so 31/02/2024 gets this far and is refused by
    // `ok()`. A text that fits a format but names no real date ends the search.
    if (!date.ok() || tm->tm_sec > 59) return std::nullopt;
    return LocalDateTime{date, static_cast<std::uint32_t>(tm->tm_hour * 3600 + tm->tm_min * 60 + tm->tm_sec), 0};
  }
  return std::nullopt;
}

namespace {

// The alarm text being typed, kept until the box lets go of it.
struct AlarmEdit {
  std::optional<std::string> typed;
};

// One alarm box at `control`; a typed text is read when the box loses the
// focus and is dropped when it does not read.
bool alarm_box(const designer::FormView& view, gui::DrawArea& area, std::string_view control, LocalDateTime& at,
               bool with_date) {
  // The daily and the dated box have separate keys, so text being typed in one never shows up in
  // the other.
  const ImGuiID key = area.make_id("wake-alarm", with_date ? 1 : 0);
  AlarmEdit edit = area.memory().take<AlarmEdit>(key).value_or(AlarmEdit{});
  // Typed text takes precedence over the stored alarm; otherwise a half-written time would be
  // overwritten in the next frame.
  std::string text = edit.typed.value_or(with_date ? alarm_date_time_text(at) : alarm_time_text(at));
  designer::FormView shown = view;
  // The pane hides the alarm editors in its own view, so the box is made visible in a copy that
  // serves this call only.
  shown.visible_overrides[std::string(control)] = true;
  const gui::Response response = designer::text_box(shown, area, control, text, false);
  if (response.changed) edit.typed = text;
  bool changed = false;
  // Also true when the box has no focus at all, so typed text is not left behind if the frame that
  // reported the loss was missed. Text such as "07:3x" is dropped here, and the box shows the
  // stored alarm again.
  if (edit.typed && (response.lost_focus || !response.has_focus)) {
    if (with_date) {
      if (const auto read = read_alarm_date_time(*edit.typed); read && *read != at) {
        at = *read;
        changed = true;
      }
    } else if (const auto read = read_alarm_time(*edit.typed); read && *read != at.seconds_of_day) {
      // The daily box replaces only the time of day; the date in the same value is kept for the
      // alarm that rings once.
      at.seconds_of_day = *read;
      at.nanoseconds = 0;
      changed = true;
    }
    edit.typed.reset();
  }
  area.memory().insert(key, std::move(edit));
  return changed;
}

}  // namespace

bool sleep_pane(gui::DrawArea& area, ProjectGeneral& general) {
  using i18n::tr;
  using haldora_model::project::kDeepSleep;
  using haldora_model::project::kNoSleep;
  using haldora_model::project::kNormalSleep;
  designer::FormView view = stored_form("FormWakeUp", area);
  caption(view, "label1", "Sleep mode");
  caption(view, "lblTimeOut", "Sleep after no CAN \nactivity for (minutes)");
  caption(view, "chbWakeOnCan0", "Wake Up On CAN 0");
  caption(view, "chbWakeOnCan1", "Wake Up On CAN 1");
  caption(view, "chbWakeOnAlarm", "Wake Up On Alarm");
  caption(view, "chbWakeOnMove", "Wake Up On Movement");
  caption(view, "rbWakeOnce", "Wake up once");
  caption(view, "rbEveryDay", "Wake up every day");
  caption(view, "rbAfterSleep", "Wake up minutes after sleep");
  caption(view, "lblAlarm", "Alarm Time");
  caption(view, "lblAlarmOnce", "Alarm Date and Time");
  caption(view, "lblPeriod", "Minutes");
  for (const std::string_view name : {"chbWakeOnCan0", "chbWakeOnCan1", "chbWakeOnAlarm", "chbWakeOnMove", "rbWakeOnce",
                                      "rbEveryDay", "rbAfterSleep"}) {
    // Comes before the placing below, which works with the fitted widths.
    fit_to_caption(view, area, name);
  }
  {
    // The wake boxes of the first line keep their order without running
    // into each other; one that would pass the form's margin goes to the
    // alarm's line, where the second box of the first line starts.
    const float margin = view.area.Min.x + view.stored_size[0] - 12.0f;
    const ImRect alarm = designer::control_rect(view, "chbWakeOnAlarm");
    const float second_x = designer::control_rect(view, "chbWakeOnCan1").Min.x;
    float right = view.area.Min.x;
    for (const std::string_view name : {"chbWakeOnCan0", "chbWakeOnCan1", "chbWakeOnMove"}) {
      ImRect box = designer::control_rect(view, name);
      const float width = box.GetWidth();
      // A box moves right only as far as its left neighbour demands and keeps its width: with the
      // neighbour ending at 150, a box stored at 140 starts at 156.
      box.Min.x = std::max(box.Min.x, right + 6.0f);
      box.Max.x = box.Min.x + width;
      if (box.Max.x > margin) {
        // A box moved to the alarm's line doesn't advance `right`, because it takes no room in the
        // first line.
        const float x = std::max(second_x, alarm.Max.x + 6.0f);
        box = ImRect({x, alarm.Min.y}, {x + width, alarm.Min.y + box.GetHeight()});
      } else {
        right = box.Max.x;
      }
      view.rect_overrides[std::string(name)] = box;
    }
    // Each alarm editor and its label stand right of their radio button.
    struct Beside {
      std::string_view radio, editor, label;
    };
    for (const Beside& beside : {Beside{"rbEveryDay", "dtpAlarm", "lblAlarm"},
                                 Beside{"rbWakeOnce", "dtpAlarmOnce", "lblAlarmOnce"},
                                 Beside{"rbAfterSleep", "tbPeriod", "lblPeriod"}}) {
      const float radio_right = designer::control_rect(view, beside.radio).Max.x;
      // Editor and label move by the same distance, so the gap between them stays. With the radio
      // button ending at 200 and the editor stored at 180, both move by 24.
      const float shift = std::max(0.0f, radio_right + 4.0f - designer::control_rect(view, beside.editor).Min.x);
      if (shift == 0.0f) continue;
      for (const std::string_view moved : {beside.editor, beside.label}) {
        ImRect box = designer::control_rect(view, moved);
        box.Min.x += shift;
        box.Max.x += shift;
        view.rect_overrides[std::string(moved)] = box;
      }
    }
    // The date-and-time label has no room right of its editor: it stands
    // over the editor, right of the daily radio button, where the daily
    // editor would be (hidden while the alarm is once).
    const ImRect once_editor = designer::control_rect(view, "dtpAlarmOnce");
    const ImRect once_label = designer::control_rect(view, "lblAlarmOnce");
    const float label_width = std::ceil(wf::one_line_width(area.context(),
                                                           designer::control_text_label(view, "lblAlarmOnce"),
                                                           designer::control_font(view, area, "lblAlarmOnce")));
    // The label moves only if its text would cross the margin. Its new box is 13 px high and ends
    // 4 px above the editor.
    if (once_label.Min.x + label_width > margin) {
      const float x = std::max(once_editor.Min.x, designer::control_rect(view, "rbEveryDay").Max.x + 6.0f);
      view.rect_overrides["lblAlarmOnce"] =
          ImRect({x, once_editor.Min.y - 17.0f}, {x + label_width, once_editor.Min.y - 4.0f});
    }
  }

  bool changed = false;
  // A stored alarm without a kind is every day.
  if (general.wake_timed != 0) changed = set_alarm_kind(general, shown_alarm_kind(general)) || changed;
  // Taken before the live controls run, so the labels follow the alarm as it stood at the start of
  // the frame. A click further down is reflected in them in the next frame.
  const bool alarm = general.wake_timed != 0;
  const std::uint8_t kind = shown_alarm_kind(general);
  for (const std::string_view name : {"rbWakeOnce", "rbEveryDay", "rbAfterSleep"}) {
    view.visible_overrides[std::string(name)] = alarm;
  }
  view.visible_overrides["lblAlarm"] = alarm && kind == 0;
  view.visible_overrides["lblAlarmOnce"] = alarm && kind == 1;
  view.visible_overrides["lblPeriod"] = alarm && kind == 2;
  // The editors are hidden from the static drawing, and the one that fits the kind is drawn live
  // at the end. OK and Cancel are hidden too: edits here go straight to the project.
  for (const std::string_view name : {"dtpAlarm", "dtpAlarmOnce", "tbPeriod", "btnOk", "btnCancel"}) {
    view.visible_overrides[std::string(name)] = false;
  }
  designer::static_controls(view, area, std::nullopt);

  // A stored mode above normal sleep is shown as normal, in line with the `>=` below. The stored
  // value itself stays until the user picks an entry.
  std::uint32_t mode = std::min<std::uint8_t>(general.sleep_mode, kNormalSleep);
  const std::array<wf::ComboItem<std::uint32_t>, 3> modes = {
      {{kNoSleep, tr("No Sleep")}, {kDeepSleep, tr("Deep Sleep")}, {kNormalSleep, tr("Normal Sleep")}}};
  if (wf::combo_box_form_u32(view, area, "cbSleep", mode, modes)) {
    apply_sleep_mode(general, static_cast<std::uint8_t>(mode));
    changed = true;
  }
  // Read after the combo, so a mode chosen in this frame already governs the controls that follow.
  const bool sleeping = general.sleep_mode != kNoSleep;
  const bool normal = general.sleep_mode >= kNormalSleep;

  // Deep sleep wakes on movement only; without sleep nothing wakes.
  changed = pc::wake_sources(normal, view, area,
                             {general.wake_on_can0, general.wake_on_can1, general.wake_timed, general.wake_once,
                              general.wake_every_day, general.wake_after_sleep}) ||
            changed;
  // Takes `sleeping` rather than `normal`, because movement remains a wake source in deep sleep.
  changed = pc::sleep_timeout(sleeping, view, area, general.can_sleep_minutes, general.wake_on_movement) || changed;

  // Asked again instead of using `alarm`, which dates from before the wake boxes were drawn.
  if (general.wake_timed != 0) {
    // The three radio buttons share one local choice, which is then written to the flags in one
    // step. An alarm that was just switched on without a kind starts as every day.
    std::uint8_t chosen = shown_alarm_kind(general);
    designer::radio_button_choice(view, area, "rbEveryDay", chosen, std::uint8_t{0});
    designer::radio_button_choice(view, area, "rbWakeOnce", chosen, std::uint8_t{1});
    designer::radio_button_choice(view, area, "rbAfterSleep", chosen, std::uint8_t{2});
    changed = set_alarm_kind(general, chosen) || changed;
    switch (chosen) {
      // Both kinds with a clock time edit the same `wake_time`, so a time set for the daily alarm
      // is also the one shown for the single alarm.
      case 0: changed = alarm_box(view, area, "dtpAlarm", general.wake_time, false) || changed; break;
      case 1: changed = alarm_box(view, area, "dtpAlarmOnce", general.wake_time, true) || changed; break;
      default: {
        designer::FormView shown = view;
        shown.visible_overrides["tbPeriod"] = true;
        // At least one minute can be entered. The box is called before `changed` is looked at, so
        // it is drawn in each frame.
        changed = wf::numeric_box_u32(shown, area, "tbPeriod", general.wake_after_sleep_minutes, 1, UINT32_MAX) ||
                  changed;
      }
    }
  }
  return changed;
}

}  // namespace haldora::editors::storage::look
