// The IMU Mapping pane: frame, status strip, body layouts, the offer to copy
// verified values into the open project, and the buttons of the steps.

#include "imu_mapping/pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/record.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/view.hpp"
#include "imu_mapping/widgets.hpp"

namespace haldora::imu_mapping {

namespace wf = editors::winforms;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::ProjectInterface;

namespace {

constexpr float kNarrowBelow = 760.0f;
constexpr float kRowHeight = 23.0f;
constexpr float kGap = 10.0f;
constexpr ImU32 kBlack = IM_COL32(0, 0, 0, 0xFF);
constexpr ImU32 kSeparator = IM_COL32(0xA0, 0xA0, 0xA0, 0xFF);
constexpr ImU32 kCellFrame = IM_COL32(0xDC, 0xDC, 0xDC, 0xFF);
// Has to equal kImuMappingItem in mounting_step.cpp: both places look for this flag before adding
// the entry to the bus.
constexpr std::uint8_t kChannelsImuItem = 34;

// Shared by measuring and painting, so the widths reserved in the strip match the text drawn
// there.
gui::FontId strip_font(gui::GuiContext& context) {
  return wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
}

// Items of the strip, left to right, wrapping to a new row when the next
// does not fit.
class StripRow {
 public:
  StripRow(gui::DrawArea& area, const ImRect& bounds)
      : area_(area), bounds_(bounds), x_(bounds.Min.x + 4.0f), y_(bounds.Min.y + 4.0f) {}

  // Reserves the next rectangle and moves x_ past it without adding a gap; callers use space() for
  // that. With a strip from 0 to 300 and x_ at 200, a width of 120 would end at 320, so the item
  // goes to x 4 on a row 25 points lower.
  ImRect place(float width, float height = kRowHeight) {
    // The second condition stops an item wider than the whole strip from wrapping when it already
    // stands at the row's start, which would only leave an empty row above it.
    if (x_ + width > bounds_.Max.x && x_ > bounds_.Min.x + 4.0f) {
      x_ = bounds_.Min.x + 4.0f;
      y_ += kRowHeight + 2.0f;
    }
    // Centres the item in the 23-point row: a height of 21 leaves 1 point above and below.
    const ImRect rect{{x_, y_ + (kRowHeight - height) / 2.0f}, {x_ + width, y_ + (kRowHeight + height) / 2.0f}};
    x_ += width;
    return rect;
  }
  // Does no wrapping itself. When the next item wraps, place() resets x_, so a gap at the end of a
  // row disappears.
  void space(float points) { x_ += points; }

  void label(std::string_view text, ImU32 colour) {
    const gui::FontId font = strip_font(area_.context());
    const float width = wf::one_line_width(area_.context(), text, font);
    const ImRect rect = place(width + 1.0f);
    wf::paint_text_aligned(area_, rect, text, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  }

  void vertical_separator() {
    space(6.0f);
    const ImRect rect = place(1.0f, kRowHeight - 4.0f);
    area_.painter().AddLine({rect.Min.x + 0.5f, rect.Min.y}, {rect.Min.x + 0.5f, rect.Max.y}, kSeparator, 1.0f);
    space(6.0f);
  }

  gui::DrawArea& area() { return area_; }
  // The lower edge of the current row plus the 4-point margin: 31 points below the top for one
  // row, 56 for two.
  float bottom() const { return y_ + kRowHeight + 4.0f; }

 private:
  gui::DrawArea& area_;
  ImRect bounds_;
  float x_;
  float y_;
};

using ModelItem = wf::ComboItem<std::uint8_t>;
// The order matters because model_combo offers the first `items` entries: a count of 2 leaves out
// the Zoz.
constexpr std::array<ModelItem, 3> kModelItems = {
    ModelItem{kModelKolven2, "KOLVEN 2 / IMU"}, ModelItem{kModelZod, "KOLVEN ZOD"}, ModelItem{kModelZoz, "KOLVEN Zoz"}};

// The combo box writes the choice straight into `selection`, so a caller that must notice a change
// compares it with the earlier value. `items` may not exceed the size of kModelItems, as the span
// is not checked.
void model_combo(StripRow& row, std::string_view key, std::uint8_t& selection, std::size_t items) {
  const ImRect rect = row.place(120.0f, 21.0f);
  row.area().set_cursor(rect.Min);
  wf::combo_box_imu_model(row.area(), key, selection, std::span<const ModelItem>(kModelItems.data(), items));
}

}  // namespace

// The rate is added only when the session has one; show_pane clears it while the samples are not
// still, which leaves plain "● Streaming". A rate of 49.6 is shown as "50 Hz".
std::pair<std::string, ImU32> state_label(const ImuMappingSession& s) {
  if (s.writing) return {"● Writing — do not unplug the logger", kWarning};
  if (s.streaming) {
    std::string text = "● Streaming";
    if (s.sample_rate) text += fmt::format(" {:.0f} Hz", *s.sample_rate);
    return {text, kSuccess};
  }
  if (!s.configuration) return {"● Reading the configuration…", kNeutral};
  return {"● Connected", kNeutral};
}

namespace {

// The hint shown instead of the identity while no session runs.
std::pair<std::string, ImU32> idle_hint(const ImuMappingSession& s, const ImuPaneContext& context) {
  // With nothing connected, a serial still held by the session together with logger_gone means a
  // logger was unplugged, and the hint names it. Otherwise the general invitation to connect is
  // shown.
  if (!s.connected_serial) {
    if (s.serial && s.logger_gone)
      return {fmt::format("Logger unplugged ({}). Plug it back in to carry on.", *s.serial), kWarning};
    return {"Connect a KOLVEN with an IMU over USB.", kNeutral};
  }
  // Tested before the context's sentence, so a connected Zoz gets this hint even when a sentence
  // is set.
  if (context.connected_model == kModelZoz)
    return {"The KOLVEN Zoz has no IMU we know of. Use Project to make a mapping.", kNeutral};
  if (context.sentence) return {*context.sentence, kNeutral};
  return {"Waiting for the logger…", kNeutral};
}

// A step button: `size` from the layout, drawn disabled unless enabled.
view::ImuButton form_button(std::string_view label, bool translated, ImVec2 size, bool enabled) {
  // The lambda keeps a string_view, not a copy of the text, so the label must outlive the button.
  // The callers here pass string literals.
  return [label, translated, size, enabled](gui::DrawArea& area) {
    const ImRect rect = take_place(area, size);
    // The id comes from the untranslated label, so it stays the same when the language changes.
    gui::DrawArea scope = area.child(area.rect(), area.make_id(label));
    if (!enabled) scope.disable();
    wf::ButtonStyle style;
    style.text = translated ? i18n::tr(label) : label;
    style.fore_colour = kBlack;
    return wf::button(scope, style, rect);
  };
}

// The face picker's cell: its frame and the picker inside it.
void picker_cell(ImuMappingSession& session, gui::DrawArea& area, const ImRect& rect, std::uint8_t model) {
  wf::stroke_rect(area, rect, kCellFrame, 0.0f);
  const ImRect inside{{rect.Min.x + 4.0f, rect.Min.y + 4.0f}, {rect.Max.x - 4.0f, rect.Max.y - 4.0f}};
  // Below 40 points inside the 4-point padding, that is a cell under 48 in either direction, only
  // the frame is drawn.
  if (inside.GetWidth() < 40.0f || inside.GetHeight() < 40.0f) return;
  gui::DrawArea cell = area.child(inside, area.make_id("imu-face-picker"));
  gui::ClipScope clip(cell, inside);
  cell.set_cursor(inside.Min);
  view::face_picker::show_face_picker(session, cell, model, inside.GetWidth(), inside.GetHeight());
}

}  // namespace

std::string_view model_name(std::uint8_t model_choice) {
  static constexpr std::array<std::string_view, 5> kNames = {"Logger", "KOLVEN ZOD", "KOLVEN 2 / IMU", "KOLVEN Zoz",
                                                             "KOLVEN (model unknown)"};
  // The sum is an int, and the cast wraps it: choice 255 becomes 256, then index 0, "Logger".
  // Choice 0 gives index 1, and anything from 4 to 254 falls past the table and also reads
  // "Logger".
  const std::size_t index = static_cast<std::uint8_t>(model_choice + 1);
  return index < kNames.size() ? kNames[index] : kNames[0];
}

// Each layout limits the picker's height by both the space and its width, then applies a minimum
// and adds 70 points. The minimum wins over the available height, so in a low pane the picker can
// be taller than the body.
BodyLayout body_layout(float width, float height) {
  BodyLayout layout;
  layout.wide = width >= kNarrowBelow;
  if (!layout.wide) {
    layout.picker_width = width;
    // For 500 x 600: 0.45 of the height is 270 and 0.6 of the width is 300, so 270 is taken and
    // the result is 340.
    layout.picker_height = std::max(std::min(0.45f * height, 0.6f * width), 180.0f) + 70.0f;
  } else {
    layout.picker_width = std::max(0.4f * width, 300.0f);
    // For 1000 x 600 the picker is 400 wide; 510 from the height and 288 from the width give 288,
    // and with the 70 added 358.
    layout.picker_height = std::max(std::min(height - 90.0f, 0.72f * layout.picker_width), 200.0f) + 70.0f;
  }
  return layout;
}

// The pointer leads into the caller's vector and is valid only until interfaces are added or
// removed. Later CHANNELS interfaces are ignored.
ProjectInterface* channels_interface(std::vector<ProjectInterface>& interfaces) {
  for (ProjectInterface& interface : interfaces) {
    if (interface.kind == InterfaceKind::Channels) return &interface;
  }
  return nullptr;
}

InputSettings* channels_inputs(std::vector<ProjectInterface>& interfaces) {
  ProjectInterface* interface = channels_interface(interfaces);
  // Null either when there is no CHANNELS interface or when its settings hold another type;
  // callers cannot tell the two apart.
  return interface != nullptr ? std::get_if<InputSettings>(&interface->settings) : nullptr;
}

namespace view {

ImuButton also_put_in_project_button(bool enabled) {
  return form_button("Also put it in the open project", false, {190.0f, 23.0f}, enabled);
}
ImuButton apply_to_project_button(bool enabled) {
  return form_button("Apply to project", true, {130.0f, 23.0f}, enabled);
}
ImuButton save_profile_button(bool enabled) { return form_button("Save profile...", false, {100.0f, 23.0f}, enabled); }
ImuButton load_profile_button(bool enabled) { return form_button("Load profile...", false, {100.0f, 23.0f}, enabled); }
ImuButton check_fit_button(bool enabled) { return form_button("Check fit", false, {80.0f, 23.0f}, enabled); }
// The label changes while working but the size does not, so the row keeps its layout. The id is
// made from the label and changes with it.
ImuButton from_log_button(bool enabled, bool working) {
  return form_button(working ? "Working…" : "From a log...", false, {120.0f, 23.0f}, enabled);
}
ImuButton check_again_button(bool enabled) { return form_button("Check again", false, {90.0f, 23.0f}, enabled); }
ImuButton write_values_button(bool enabled) {
  return form_button("Write these values to the logger", false, {200.0f, 23.0f}, enabled);
}

namespace {
// Unlike form_button it has no fixed size: primary_button draws at the cursor of the scope, and
// that cursor is copied back so the area continues after it. The label must outlive the returned
// button here too.
ImuButton large_button(std::string_view label, bool enabled) {
  return [label, enabled](gui::DrawArea& area) {
    gui::DrawArea scope = area.child(area.rect(), area.make_id(label));
    scope.set_cursor(area.cursor());
    if (!enabled) scope.disable();
    const gui::Response response = primary_button(scope, label);
    area.set_cursor(scope.cursor());
    return response;
  };
}
}  // namespace

ImuButton measure_level_button(bool enabled) { return large_button("Measure level", enabled); }
ImuButton save_to_logger_button(bool enabled) { return large_button("Save to logger", enabled); }

// Works from the given origin and neither reads nor moves the area's cursor, so it can be drawn at
// any point in the form's frame.
PlacedButton set_mounting_button(bool enabled) {
  return [enabled](gui::DrawArea& area, ImVec2 origin) {
    gui::DrawArea scope = area.child(area.rect(), area.make_id("set-mounting"));
    if (!enabled) scope.disable();
    wf::ButtonStyle style;
    style.text = i18n::tr("Set mounting…");
    style.fore_colour = kBlack;
    const ImRect rect{{origin.x + 13.0f, origin.y + 255.0f}, {origin.x + 173.0f, origin.y + 278.0f}};
    const gui::Response response = wf::button(scope, style, rect);
    wf::hover_tooltip(response, i18n::tr("Choose the logger's forward and up faces using the mounting view."));
    return response;
  };
}

namespace pane {

std::optional<ImuMappingTarget> target_tabs(bool enabled, ImuMappingTarget target, gui::DrawArea& area, ImVec2 at,
                                            float& right) {
  gui::DrawArea group = area.child(area.rect(), area.make_id("imu-target"));
  if (!enabled) group.disable();
  const gui::FontId font = strip_font(area.context());
  std::optional<ImuMappingTarget> picked;
  float x = at.x;
  const std::array<std::pair<ImuMappingTarget, std::string_view>, 2> buttons = {
      std::pair{ImuMappingTarget::Logger, std::string_view("Logger")},
      std::pair{ImuMappingTarget::Project, std::string_view("Project")}};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const auto& [value, caption] = buttons[i];
    const float width = wf::one_line_width(area.context(), caption, font) + 22.0f;
    const ImRect rect{{x, at.y}, {x + width, at.y + kRowHeight}};
    const gui::Response response = wf::radio_button(group, rect, target == value, caption);
    // A click on the target already chosen reports nothing, so the caller does not end or release
    // a session without a real change.
    if (response.clicked && group.enabled() && target != value) picked = value;
    // The 6-point gap follows only the first button, which leaves x, and so `right`, at the edge
    // of the second.
    x += width + (i == 0 ? 6.0f : 0.0f);
  }
  right = x;
  return picked;
}

float status_strip(ImuMappingSession& s, const ImuPaneContext& context, std::uint8_t model_choice, gui::DrawArea& area,
                   PaneFrame* frame) {
  StripRow row(area, area.rect());
  row.label("Target:", kBlack);
  row.space(6.0f);
  // The target cannot be switched during a write or a cloud job, as switching closes or releases
  // the session.
  const bool enabled = !s.writing && !s.cloud_job;
  const gui::FontId font = strip_font(area.context());
  // The 50 points are the 22 of padding for each of the two buttons plus the 6 between them in
  // target_tabs. Changing either there means changing this sum, or the row would reserve the wrong
  // width.
  const float tabs_width = wf::one_line_width(area.context(), "Logger", font) +
                           wf::one_line_width(area.context(), "Project", font) + 50.0f;
  const ImRect tabs = row.place(tabs_width);
  float right = 0.0f;
  const std::optional<ImuMappingTarget> picked = target_tabs(enabled, s.target, area, tabs.Min, right);
  if (frame != nullptr) {
    frame->tabs = ImRect{tabs.Min, {right, tabs.Max.y}};
    frame->tabs_enabled = enabled;
  }
  if (picked) {
    if (*picked == ImuMappingTarget::Project) {
      // A static empty list, so that close_session can be given a list that outlives the call when
      // no project is open.
      static const std::vector<ProjectInterface> kNone;
      close_session(s, context.project != nullptr ? context.project->interfaces : kNone);
    } else {
      release_imu_mapping(s);
    }
  }
  row.vertical_separator();

  // Read after a switch has been handled, so a target changed by it already decides the rest of
  // the strip in this frame.
  if (s.target == ImuMappingTarget::Project) {
    row.label("Model:", kBlack);
    row.space(6.0f);
    model_combo(row, "imu_project_model", s.project_model, 3);
    return row.bottom();
  }
  // Everything below dereferences or describes the running session, so a missing serial or worker
  // ends the strip here with a hint.
  if (!s.serial || !s.worker) {
    const auto [hint, colour] = idle_hint(s, context);
    row.label(hint, colour);
    if (frame != nullptr) frame->hint = hint;
    return row.bottom();
  }
  row.label(model_name(model_choice), kBlack);
  row.space(kGap);
  row.label(fmt::format("SN {}", s.serial_text), kBlack);
  row.space(kGap);
  row.label(fmt::format("FW {}", s.firmware_text), kBlack);
  row.space(kGap);
  const auto [state, colour] = state_label(s);
  row.label(state, colour);
  row.space(kGap);
  // The box appears only when the connected model is not one of the known ones, and offers two
  // models, without the Zoz.
  if (context.connected_model >= kModelUnknown) {
    // A missing choice is shown as the KOLVEN 2. The comparison below uses the same fallback, so
    // merely showing it saves nothing; only a pick by the user is stored, under the logger's
    // serial. The body of this frame still uses the old choice, since show_pane read it before the
    // strip.
    std::uint8_t shown = model_choice == kNoModel ? kModelKolven2 : model_choice;
    model_combo(row, "imu_logger_model", shown, 2);
    if (frame != nullptr) frame->logger_model = shown;
    if (shown != (model_choice == kNoModel ? kModelKolven2 : model_choice)) {
      s.settings.model_choices[*s.serial] = shown;
      save_imu_settings(s.settings, s.data_folder);
    }
  }
  return row.bottom();
}

std::pair<ImRect, ImRect> narrow_body(ImuMappingSession& session, gui::DrawArea& area, const ImRect& rect,
                                      const ImuPaneContext& context, std::uint8_t model) {
  const BodyLayout layout = body_layout(rect.GetWidth(), rect.GetHeight());
  const ImRect picker{rect.Min, {rect.Max.x, rect.Min.y + layout.picker_height}};
  picker_cell(session, area, picker, model);
  const float line = picker.Max.y + 4.0f;
  area.painter().AddLine({rect.Min.x, line + 0.5f}, {rect.Max.x, line + 0.5f}, kSeparator, 1.0f);
  // max() keeps the height from going negative when the picker overfills the body. At 500 x 200
  // the picker is 250 high and the steps start at 259 with height 0, so steps_scroll draws
  // nothing.
  const ImRect steps{{rect.Min.x, line + 5.0f}, {rect.Max.x, std::max(rect.Max.y, line + 5.0f)}};
  view::steps_scroll(session, area, steps, context, model);
  return {picker, steps};
}

std::pair<ImRect, ImRect> wide_body(ImuMappingSession& session, gui::DrawArea& area, const ImRect& rect,
                                    const ImuPaneContext& context, std::uint8_t model) {
  const BodyLayout layout = body_layout(rect.GetWidth(), rect.GetHeight());
  // Only the picker is limited to picker_height; the steps column takes the full height. At a
  // width of 1000 the picker ends at 400, the line is at 404 and the steps run from 409 to 1000.
  const ImRect picker{rect.Min, {rect.Min.x + layout.picker_width, rect.Min.y + layout.picker_height}};
  picker_cell(session, area, picker, model);
  const float line = picker.Max.x + 4.0f;
  area.painter().AddLine({line + 0.5f, rect.Min.y}, {line + 0.5f, rect.Max.y}, kSeparator, 1.0f);
  const ImRect steps{{line + 5.0f, rect.Min.y}, {std::max(rect.Max.x, line + 5.0f), rect.Max.y}};
  view::steps_scroll(session, area, steps, context, model);
  return {picker, steps};
}

gui::Response project_copy_offer(bool project_editable, ImuStatusMessage& status,
                                 std::optional<ImuConfiguration>& offer_state,
                                 const file_picker::JobSlot<PaneJobResult>& pane_job,
                                 haldora_model::project::Project* project, bool* project_modified,
                                 const ImuConfiguration& written, gui::DrawArea& area) {
  gui::DrawArea row = area.child(area.rect(), area.make_id("imu-offer"));
  row.set_cursor(area.cursor());
  // Disabling the row covers both buttons, and the clicks are also tested against row.enabled(),
  // so the offer stays open while a pane job runs.
  if (!project_editable || !pane_job.empty()) row.disable();
  const ImVec2 start = row.cursor();
  const gui::Response also = view::also_put_in_project_button(row.enabled())(row);
  wf::hover_tooltip(also, i18n::tr("The open project's IMU Mapping gets these values too"));
  if (also.clicked && row.enabled()) {
    // The offer ends with the click, even if the copy then fails for want of a bus. It is emptied
    // before `written` is read, so `written` must not refer to the value inside offer_state.
    offer_state.reset();
    ProjectInterface* bus = project != nullptr ? channels_interface(project->interfaces) : nullptr;
    InputSettings* inputs = bus != nullptr ? std::get_if<InputSettings>(&bus->settings) : nullptr;
    if (inputs == nullptr) {
      status = status_of(kError,
                         i18n::Text::tr("The open project has no CHANNELS bus. Add one in the configuration first."));
    } else {
      // The entry is added only if missing, so a project that already has a mapping just gets the
      // new values.
      const bool has_item = std::any_of(bus->databases.begin(), bus->databases.end(),
                                        [](const auto& item) { return item.flag == kChannelsImuItem; });
      if (!has_item) haldora_model::buses::push_bus_database(bus->databases, kChannelsImuItem);
      inputs->imu_configuration = haldora_services::imu::to_project_record(written);
      if (project_modified != nullptr) *project_modified = true;
      status = status_of(kSuccess, i18n::Text::tr("Written and read back. The open project has it too."));
    }
  }
  // 196 is the first button's 190 points plus a gap of 6; it has to follow that button's width.
  row.set_cursor({start.x + 196.0f, start.y});
  const gui::Response no = form_button("No thanks", false, {75.0f, 23.0f}, row.enabled())(row);
  if (no.clicked && row.enabled()) offer_state.reset();
  // Returns to the row's left edge, one button height down, so the next content starts below the
  // offer.
  area.set_cursor({start.x, start.y + 23.0f});
  return no;
}

PaneFrame show_pane(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                    const gui::GuiContextHandle& handle) {
  gui::GuiContext& gui = area.context();
  // Upkeep runs first, so the model choice, the strip and the body all work from the session as it
  // stands for this frame.
  upkeep(session, gui, handle, context);
  // The state label shows the rate of the samples while they are still.
  if (session.streaming) {
    const StillnessVerdict verdict = measure::stillness_now(session);
    const Pose* still = std::get_if<Pose>(&verdict);
    // Any verdict other than a still pose clears the rate, so an old value is not shown once the
    // logger moves.
    session.sample_rate = still != nullptr ? std::optional<double>(still->rate_hz) : std::nullopt;
  }
  const std::uint8_t model = imu_choice_for_logger(session, context.connected_model);
  wf::apply_form_style(area);

  PaneFrame frame;
  const ImRect& pane = area.rect();
  // The strip must be drawn before the body: its height depends on how many rows it wrapped to,
  // and a target switch in it decides which step the body shows.
  const float strip_bottom = status_strip(session, context, model, area, &frame);
  frame.strip = ImRect{pane.Min, {pane.Max.x, strip_bottom}};
  area.painter().AddLine({pane.Min.x, strip_bottom + 0.5f}, {pane.Max.x, strip_bottom + 0.5f}, kSeparator, 1.0f);
  const ImRect body{{pane.Min.x, strip_bottom + 4.0f}, {pane.Max.x, std::max(pane.Max.y, strip_bottom + 4.0f)}};
  // The bodies compute the layout again from the same rectangle, so this copy agrees with what
  // they draw.
  frame.body = body_layout(body.GetWidth(), body.GetHeight());
  std::tie(frame.picker, frame.steps) =
      frame.body.wide ? wide_body(session, area, body, context, model) : narrow_body(session, area, body, context, model);

  // Storing the profile and setting the repaint pace come last so that they see what the controls
  // changed in the session during this frame.
  store_imu_profile(session);
  repaint_cadence(session, gui);
  return frame;
}

}  // namespace pane
}  // namespace view

}  // namespace haldora::imu_mapping
