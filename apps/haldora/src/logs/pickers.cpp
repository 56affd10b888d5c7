/*
 * Draws the pane for one opened log, frame by frame, and turns its clicks into file dialogs and
 * jobs. show_convert_window runs a frame: it takes the export window's answer, draws the strip,
 * the Export menu and the status area, then either a hint or the log's single row with its own
 * menu. The start functions gather what a dialog needs and hand it to a job through pane.dialog,
 * while take_export passes its options to start_export_signals. What must last between frames
 * lives in LogsPane; ConvertWindowDrawn reports what one frame drew. Actions check is_busy first,
 * so a dialog and a job do not overlap.
 */
#include "logs/pickers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "export_options/colours.hpp"
#include "export_options/options.hpp"
#include "export_options/start_time.hpp"
#include "export_options/window.hpp"
#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/common/path_text.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "haldora/scope/look/grid.hpp"
#include "logs/worker.hpp"
#include "scope/bus_panel.hpp"
#include "scope/panels.hpp"
#include "zvd_view/export_selection.hpp"
#include "platform/temp_folder.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::logs::pickers {

namespace fs = std::filesystem;
namespace wf = editors::winforms;
namespace grid = scope::look::grid;

namespace {

constexpr std::string_view kOpenIcon = "FenwyrApps.Properties.Resources/Folder";
constexpr std::string_view kExportIcon = "FenwyrApps.Forms.FormLoggerSD/toolStripDropDownButton1.Image";
constexpr std::string_view kMergeIcon = "Haldora-rs/logs-merge";
constexpr std::string_view kSettingsIcon = "FenwyrApps.FormMain/btnExportOptions.Image";
// ImGui finds a popup by this string, so OpenPopup and BeginPopup must use the same one; the "##"
// keeps it from being shown as text.
constexpr const char* kExportMenu = "##logs-export-menu";
constexpr const char* kRowMenu = "##logs-row-menu";

// The cells carry no column name, so this order must match the list log_row returns. The widths
// add up to 940.
constexpr std::array<grid::GridColumn, 7> kColumns{{
    {"Log name", 220.0f, false},
    {"Start time", 140.0f, false},
    {"Size", 90.0f, false},
    {"Serial", 90.0f, false},
    {"Blocks", 60.0f, false},
    {"Buses", 140.0f, false},
    {"Folder", 200.0f, false},
}};

// A path that ends in a separator has no file name, so the whole path stands in and the label is
// not left blank.
std::string file_name_of(const fs::path& path) {
  return path.has_filename() ? path.filename().string() : path.string();
}

// Caption and hover text are held in English and translated as the button is drawn.
struct StripButton {
  std::string_view icon;
  std::string_view caption;
  std::string_view hover;
  bool enabled = true;
  bool pressed_look = false;
};

// One button of the strip at `x`, which moves past it. The strip keeps the
// names while the whole row fits and shows icons alone otherwise.
gui::Response strip_button(gui::DrawArea& area, const ImRect& strip, float& x, bool icons_only,
                           const StripButton& button) {
  gui::GuiContext& context = area.context();
  // The id comes from the button's x, which differs for each button because every call moves x to
  // the right. Two buttons drawn at one x would share an id.
  gui::DrawArea child = area.child(strip, area.make_id("logs-strip-button", static_cast<std::uint64_t>(x)));
  if (!button.enabled) child.disable();
  const std::string_view caption = i18n::tr(button.caption);
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  // Measured even when only the icon is drawn, because the fit measurement below needs the width
  // of the hidden caption.
  const float caption_width = wf::one_line_width(context, caption, font);
  project::StripIconButton look;
  look.icon = button.icon;
  look.caption = icons_only ? std::string_view{} : caption;
  // 4 less than the strip and placed 2 below its top, which leaves a margin of 2 above and below.
  look.height = kStripHeight - 4.0f;
  look.highlighted = button.pressed_look;
  child.set_cursor({x, strip.Min.y + 2.0f});
  const gui::Response response = project::strip_icon_button(child, look);
  x = response.rect.Max.x + 2.0f;
  // Reports the right edge reached and, with icons alone, the width the hidden caption would add.
  // A caption 40 wide adds 43 in icon mode and 0 when it is drawn, so the measurement still covers
  // the names while they are hidden.
  wf::strip_fit::measure(context, strip.Min.x, strip.Min.y, response.rect.Max.x,
                         icons_only ? caption_width + 3.0f : 0.0f);
  if (response.hovered) gui::hover_box(i18n::tr(button.hover));
  return response;
}

// The Export menu's entries inside an open popup: the formats, "Compress
// MDF4" and "Advanced".
std::optional<std::size_t> export_entries(LogsPane& pane, bool& advanced, std::vector<ImRect>& entries) {
  std::optional<std::size_t> chosen;
  // Reads the rectangle of the item submitted last, so it must run straight after the item it
  // records. The list therefore holds the formats in order, then the checkbox, then "Advanced";
  // separators are not recorded.
  const auto record = [&] { entries.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); };
  for (std::size_t i = 0; i < kConversionFormats.size(); ++i) {
    const ConversionFormat& format = kConversionFormats[i];
    // Format names are shown as they are, in every language.
    const std::string entry = std::string(format.label) + " (" + std::string(format.extension) + ")";
    if (ImGui::MenuItem(entry.c_str())) {
      // Remembered in the pane as an index into kConversionFormats, the same index that is
      // returned to the caller.
      pane.last_format = i;
      chosen = i;
    }
    record();
  }
  ImGui::Separator();
  // A checkbox leaves the popup open where a menu item closes it, so compression can be ticked and
  // a format picked in one visit. The tick is stored in the pane and read when a conversion
  // starts.
  ImGui::Checkbox(i18n::tr("Compress MDF4"), &pane.compress_mdf4);
  record();
  ImGui::Separator();
  // Only ever set to true here, never cleared: both menus of a frame share the caller's flag, and
  // the later one must not undo the earlier.
  if (ImGui::MenuItem(i18n::tr("Advanced"))) advanced = true;
  record();
  return chosen;
}

std::optional<std::size_t> export_menu(LogsPane& pane, bool& advanced, std::vector<ImRect>& entries) {
  // EndPopup may only follow a BeginPopup that returned true, hence the early return. With the
  // menu closed, no rectangles are added.
  if (!ImGui::BeginPopup(kExportMenu)) return std::nullopt;
  const std::optional<std::size_t> chosen = export_entries(pane, advanced, entries);
  ImGui::EndPopup();
  return chosen;
}

// The log row's context menu: the log in the viewer, then what the Export
// menu offers for it. Its first entry is "Show datalog".
std::optional<std::size_t> row_menu(LogsPane& pane, bool& advanced, std::vector<ImRect>& entries,
                                    std::optional<fs::path>& view) {
  if (!ImGui::BeginPopup(kRowMenu)) return std::nullopt;
  // The view is written only on a click, so a request still waiting from an earlier frame is kept.
  if (ImGui::MenuItem(i18n::tr("Show datalog")) && pane.loaded_log) view = pane.loaded_log->path;
  // Recorded first, so in this menu the format at index i sits at entry i + 1.
  entries.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::Separator();
  const std::optional<std::size_t> chosen = export_entries(pane, advanced, entries);
  ImGui::EndPopup();
  return chosen;
}

void start_open_dialog(LogsPane& pane, const gui::GuiContextHandle& context) {
  // The dialog is built here from the GUI context and then moved into the job, which owns it from
  // then on.
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.add_filter(std::string(kOpenFilter), {"zvd", "zve"});
  file_picker::spawn_job(pane.dialog, context, std::string(kOpenLabel), false, std::move(dialog), open_picker_job);
}

void start_merge_dialogs(LogsPane& pane, const gui::GuiContextHandle& context) {
  // Both dialogs are prepared now and travel in one job, so choosing the logs and naming the
  // result take up a single dialog slot. Only zvd files are offered, unlike the open dialog, which
  // also lists zve.
  MergeDialogs dialogs{file_picker::new_dialog(*context), file_picker::new_dialog(*context)};
  dialogs.choose.set_title(std::string(kMergeTitle)).add_filter(std::string(kMergeFilter), {"zvd"});
  dialogs.save.set_title(std::string(kMergeSaveTitle)).add_filter(std::string(kMergeFilter), {"zvd"});
  file_picker::spawn_job(pane.dialog, context, std::string(kMergeLabel), false, std::move(dialogs),
                         merge_picker_job);
}

void start_conversion_dialog(LogsPane& pane, std::size_t format_index, const gui::GuiContextHandle& context,
                             const std::vector<library::LibraryEntry>& library) {
  // Without a log, or with an index past the table, nothing happens and no message is set. The
  // checks below refuse with a warning instead, and no dialog opens then.
  if (!pane.loaded_log || format_index >= kConversionFormats.size()) return;
  const ConversionFormat& format = kConversionFormats[format_index];
  std::optional<zvd::reader::LocalDateTime> start;
  // With no start time proposed, start stays empty. A proposed text that cannot be parsed stops
  // the conversion here, before the user is asked for a destination.
  if (pane.start_time.proposed) {
    const auto parsed = export_options::parse_start_time(pane.start_time.text);
    if (!parsed) {
      pane.message = std::string(export_options::kStartTimeRefusal);
      pane.message_is_warning = true;
      return;
    }
    start = zvd::reader::LocalDateTime(*parsed);
  }
  // A TMPDIR naming a missing folder is the user's to mend: say which.
  auto temp = platform::folders::temp_folder();
  if (!temp) {
    pane.message = std::move(temp.error());
    pane.message_is_warning = true;
    return;
  }
  ConversionOptions options;
  options.temp_folder = std::move(*temp);
  // Fixed, whatever the system's locale. The two must differ: 1.5 and 2 give "1.5,2", while a
  // decimal comma would make the same row read as three numbers.
  options.list_separator = U',';
  options.decimal_separator = U'.';
  // Built from the assignments as they are now and shared as const, so the request carries the
  // choice made when the dialog was opened.
  options.selection = std::make_shared<const fenwyr_files::export_::ExportSelection>(
      zvd_view::build_export_selection(pane.bus_databases.entries, library));
  options.use_mf4_compression = pane.compress_mdf4;

  const fs::path& log = pane.loaded_log->path;
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.add_filter(std::string(format.label), {std::string(format.extension)});
  // A log given as a bare file name has no parent path; the dialog then starts in the current
  // folder.
  dialog.set_directory(log.has_parent_path() ? log.parent_path() : fs::current_path());
  // Proposes the log's own name with the new extension: "drive.zvd" exported as csv becomes
  // "drive.csv". replace_extension adds the dot itself.
  dialog.set_file_name(fs::path(log.filename()).replace_extension(std::string(format.extension)).string());
  // The path is copied out of the pane, so the request does not depend on loaded_log staying as it
  // is while the dialog is open. The options are moved and must not be used after this.
  ConversionRequest request{log, std::move(options), std::string(format.extension), start};
  file_picker::spawn_job(pane.dialog, context, std::string(kExportLabel), false,
                         ConversionDialog{std::move(dialog), std::move(request)}, conversion_picker_job);
}

// Draws the message and, while a job with progress runs, the bar beside it. For a warning about a
// log that failed to open, the file name comes first and its full path appears on hover.
void status_area(LogsPane& pane, gui::GuiContext& context, const ImRect& rect, ConvertWindowDrawn& out) {
  ImGui::SetCursorScreenPos({rect.Min.x + 4.0f, rect.Min.y + 4.0f});
  ImGui::BeginGroup();
  const std::string message = shown_message(pane);
  if (pane.message_is_warning) {
    if (pane.failed_log) {
      common::small_label(context, file_name_of(*pane.failed_log), false);
      if (ImGui::IsItemHovered()) gui::hover_box(pane.failed_log->string());
      ImGui::SameLine();
    }
    common::small_label(context, message, true);
  } else {
    common::small_label(context, message, false);
  }
  if (!pane.job.slot.empty() && pane.job.progress) {
    ImGui::SameLine();
    // SameLine keeps the bar to the right of the message; this adds a gap of 8 and lifts the bar
    // to 1 below the top edge, where the text starts at 4.
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x + 8.0f, rect.Min.y + 1.0f});
    ImGui::BeginGroup();
    if (common::progress_bar_with_cancel(*pane.job.progress, pane.job_cancellable, kProgressWidth)) {
      // The message for this frame is already drawn, so the new text appears from the next frame
      // on.
      pane.message = std::string(kCancelling);
    }
    if (pane.job_cancellable) out.cancel = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::EndGroup();
  }
  ImGui::EndGroup();
}

// The "Log Export Settings" panel: its header, then the database
// assignment panel over the pane's buses, greyed and inert while busy.
void show_export_settings_panel(LogsPane& pane, gui::DrawArea& area, const ImRect& side,
                                const std::vector<library::LibraryEntry>& library, bool busy) {
  gui::GuiContext& ui = area.context();
  gui::DrawArea panel = area.child(side, area.make_id("logs-side-panel"));
  // Greys what is painted through the draw area; the ImGui items further down need their own
  // BeginDisabled.
  if (busy) panel.disable();
  wf::fill_rect(panel, side, wf::rgb(0xF7F7F7), 0.0f);
  panel.painter().AddLine({side.Max.x + 0.5f, side.Min.y}, {side.Max.x + 0.5f, side.Max.y}, wf::rgb(0xD5D5D5));
  const ImRect icon({side.Min.x + 6.0f, side.Min.y + 6.0f}, {side.Min.x + 22.0f, side.Min.y + 22.0f});
  wf::paint_icon(panel, icon, kSettingsIcon);
  const gui::FontId bold = wf::form_font(ui, wf::FormFontFamily::MsSansSerifBold, 8.25f);
  wf::paint_text_aligned(panel, ImRect({icon.Max.x + 6.0f, icon.Min.y}, {side.Max.x - 4.0f, icon.Max.y}),
                         i18n::tr("Log Export Settings"), bold, panel.enabled() ? wf::rgb(0x000000) : wf::kDisabledText,
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  // The icon spans 6 to 22 below the panel's top, so the assignment area starts at 28 and takes
  // the rest of the height.
  const ImRect assignment({side.Min.x, icon.Max.y + 6.0f}, side.Max);
  scope::PlacedChild child(panel, assignment, static_cast<ImGuiID>(panel.make_id("logs-bus-assignment")),
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Leaves before BeginDisabled, so that call and EndDisabled stay paired.
  if (!child.open()) return;
  ImGui::BeginDisabled(busy);
  ImGui::SetCursorScreenPos(assignment.Min);
  (void)scope::side_panel(pane.bus_databases, child.area(), library, scope::library_header);
  ImGui::EndDisabled();
}

}  // namespace

// Called every frame; options are present only when the export window has just delivered some.
// That window can still be open while a job or dialog runs, so a busy pane refuses with a warning
// and these options are dropped.
void take_export(LogsPane& pane, std::optional<export_options::ExportOptions> options,
                 const std::vector<library::LibraryEntry>& library, const gui::GuiContextHandle& context) {
  if (!options) return;
  if (is_busy(pane)) {
    pane.message = std::string(kWaitToExport);
    pane.message_is_warning = true;
    return;
  }
  start_export_signals(pane, std::move(*options), zvd_view::build_export_selection(pane.bus_databases.entries, library),
                       context);
}

// Lists CAN buses before LIN buses, for example "CAN 0, CAN 1, LIN 0". A log without buses gives
// an empty text.
std::string buses_text(const LoadedLog& log) {
  std::string out;
  const auto add = [&](std::string_view kind, std::uint8_t number) {
    if (!out.empty()) out += ", ";
    out += kind;
    // The number is a std::uint8_t, so appending it directly would add a character with that code
    // instead of its digits.
    out += std::to_string(number);
  };
  for (const std::uint8_t n : log.can_buses) add("CAN ", n);
  for (const std::uint8_t n : log.lin_buses) add("LIN ", n);
  return out;
}

// Makes the cells in the order of kColumns. The start time comes from the log's name if it has
// one, otherwise from the proposed entry if that parses, and otherwise remains a dash. An entry
// that does not parse raises no message here; start_conversion_dialog is what refuses it.
std::vector<std::string> log_row(const LoadedLog& log, const export_options::StartTimeEntry& start_time) {
  std::string start = "—";
  if (log.name_has_start_time) {
    start = log.start_text;
  } else if (start_time.proposed) {
    if (const auto parsed = export_options::parse_start_time(start_time.text)) {
      start = export_options::format_start_time(*parsed);
    }
  }
  return {log.path.stem().string(),
          start,
          fenwyr_core::common::format_size(log.file_size),
          log.serial,
          std::to_string(log.block_count),
          buses_text(log),
          log.path.has_parent_path() ? log.path.parent_path().string() : std::string()};
}

void show_convert_window(LogsPane& pane, const gui::GuiContextHandle& context,
                         const std::vector<library::LibraryEntry>& library, bool offer_resampling,
                         ConvertWindowDrawn* drawn) {
  // Without a context nothing is drawn, and the caller's record keeps its old content.
  if (!context) return;
  gui::GuiContext& ui = *context;
  ConvertWindowDrawn local;
  ConvertWindowDrawn& out = drawn != nullptr ? *drawn : local;
  // A request not yet handed on outlives the redraw.
  std::optional<fs::path> view = std::move(out.view_request);
  out = {};
  out.view_request = std::move(view);

  // 1. The "Export data" window and its "Process".
  take_export(pane, export_options::show_export_window(pane.export_window, context), library, context);

  // Read after take_export, so a job started there already disables this frame's buttons.
  const bool busy = is_busy(pane);
  gui::DrawArea area = gui::DrawArea::current(ui);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // At least 1 wide, and tall enough for the strip, the status area and 1 more between them, so
  // the rectangles below never turn inside out in a tiny window.
  const float right = origin.x + std::max(avail.x, 1.0f);
  const float bottom = origin.y + std::max(avail.y, kStripHeight + kStatusHeight + 1.0f);

  // 2. The tool strip.
  const ImRect strip(origin, {right, origin.y + kStripHeight});
  // Decided once, before the first button, so the whole row is drawn in the same mode.
  const bool icons_only = wf::strip_fit::icons_only(area, strip);
  out.icons_only = icons_only;
  out.export_enabled = !busy && pane.loaded_log.has_value();
  float x = strip.Min.x + 3.0f;
  const gui::Response open_button =
      strip_button(area, strip, x, icons_only, {kOpenIcon, "Open", "Open a Zov data log (*.zvd, *.zve)", !busy, false});
  const gui::Response export_button =
      strip_button(area, strip, x, icons_only,
                   {kExportIcon, "Export", "Convert the log to another format", out.export_enabled, false});
  const gui::Response merge_button =
      strip_button(area, strip, x, icons_only,
                   {kMergeIcon, "Merge…", "Merge several logs of one configuration into one log", !busy, false});
  const bool open_clicked = open_button.clicked;
  const bool merge_clicked = merge_button.clicked;
  out.open = open_button.rect;
  out.export_button = export_button.rect;
  out.merge = merge_button.rect;
  ImGui::SetCursorScreenPos({x, strip.Min.y + 4.0f});
  ImGui::BeginChild("##logs-strip-separator", {6.0f, kStripHeight - 8.0f}, false, ImGuiWindowFlags_NoInputs);
  common::etched_separator();
  ImGui::EndChild();
  x += 8.0f;
  const gui::Response settings_button =
      strip_button(area, strip, x, icons_only,
                   {kSettingsIcon, "Export Settings",
                    "Assign signal databases to the log's buses (drag them from the library)", true,
                    pane.show_export_settings});
  const bool settings_clicked = settings_button.clicked;
  out.settings = settings_button.rect;
  area.painter().AddLine({strip.Min.x, strip.Max.y - 0.5f}, {strip.Max.x, strip.Max.y - 0.5f}, wf::rgb(0xD5D5D5));

  // 3. The Export menu.
  if (export_button.clicked && out.export_enabled) {
    // Applies to the next window begun, which is the menu just below; another window in between
    // would take the position instead. The menu opens at the button's lower left corner.
    ImGui::SetNextWindowPos({export_button.rect.Min.x, export_button.rect.Max.y});
    ImGui::OpenPopup(kExportMenu);
  }
  bool advanced = false;
  const std::optional<std::size_t> chosen = export_menu(pane, advanced, out.menu_entries);

  // 4 to 7: the strip's actions, each only while the pane is idle.
  if (settings_clicked) pane.show_export_settings = !pane.show_export_settings;
  // is_busy is asked again before each start, because an action just above may have filled the
  // dialog slot since busy was read.
  if (open_clicked && !is_busy(pane)) start_open_dialog(pane, context);
  if (merge_clicked && !is_busy(pane)) start_merge_dialogs(pane, context);
  if (chosen && !is_busy(pane)) start_conversion_dialog(pane, *chosen, context, library);

  // 8. The status area along the bottom.
  const ImRect status({origin.x, bottom - kStatusHeight}, {right, bottom});
  area.painter().AddLine({status.Min.x, status.Min.y + 0.5f}, {status.Max.x, status.Min.y + 0.5f},
                         wf::rgb(0xD5D5D5));
  // Drawn after the strip's actions, so a refusal from start_conversion_dialog shows in this same
  // frame.
  status_area(pane, ui, status, out);

  const ImRect main({origin.x, strip.Max.y}, {right, status.Min.y});
  if (!pane.loaded_log) {
    // 10. Nothing opened yet.
    out.hint_shown = true;
    gui::DrawArea hint = area.child(main, area.make_id("logs-hint"));
    wf::paint_text_aligned(hint, ImRect({main.Min.x + 12.0f, main.Min.y + 12.0f}, {main.Max.x, main.Min.y + 32.0f}),
                           i18n::tr(kNoLogHint), wf::form_font(ui, wf::FormFontFamily::MsSansSerif, 8.25f),
                           export_options::kGreyText, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    // Everything was placed at absolute positions. Going back to the origin and submitting one
    // item of the full size makes the surrounding layout count the area as used; both ways out of
    // the function do this.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({std::max(avail.x, 1.0f), bottom - origin.y});
    return;
  }

  // 9. The side panel, then the start time and the log's row.
  ImRect body = main;
  if (pane.show_export_settings) {
    // The panel takes its share of the width but not less than kSidePanelWidth, and the next line
    // keeps it within the main area when that is narrower.
    const float width = std::max(kSidePanelWidth, std::floor(main.GetWidth() * kSidePanelShare));
    const ImRect side(main.Min, {std::min(main.Min.x + width, main.Max.x), main.Max.y});
    // The 1 left free holds the panel's dividing line, which is drawn half a point past its right
    // edge.
    body.Min.x = side.Max.x + 1.0f;
    show_export_settings_panel(pane, area, side, library, busy);
    out.settings_panel = side;
  }

  gui::DrawArea content = area.child(body, area.make_id("logs-main"));
  if (busy) content.disable();
  content.set_cursor({body.Min.x + 8.0f, body.Min.y + 8.0f});
  {
    // The braces end this scope before the grid is drawn, so it covers the start time notice only.
    const gui::AreaInputScope inputs(content);
    export_options::start_time_notice(pane.start_time, content);
  }
  // Read after the notice has moved the cursor, so the grid sits below it whatever its height.
  const ImVec2 grid_at{body.Min.x + 8.0f, content.cursor().y + 4.0f};
  // Built after the notice, so a start time edited in this frame already shows in the row.
  const std::vector<std::string> texts = log_row(*pane.loaded_log, pane.start_time);
  out.row = texts;
  ImGui::SetCursorScreenPos(grid_at);
  const float grid_height = 22.0f + 22.0f + 18.0f;
  if (ImGui::BeginChild("##logs-grid", {std::max(body.Max.x - grid_at.x - 8.0f, 40.0f), grid_height}, false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    grid::GridLook look;
    look.horizontal_lines = wf::rgb(0xE6E6E6);
    look.vertical_lines = wf::rgb(0xE6E6E6);
    look.header_fill = wf::rgb(0xF0F0F0);
    const std::string path = pane.loaded_log->path.string();
    const grid::GridOutput rows =
        grid::draw_grid(ui, kLogGridId, look, kColumns, kColumns.size(), 1, false, [&](std::uint64_t) {
          grid::GridRow row;
          for (const std::string& text : texts) row.cells.push_back({grid::CellKind::Text, false, {}, text});
          row.hover_text = path;
          return row;
        });
    if (!rows.painted.empty()) out.row_rect = rows.painted.front().rect;
    // The row opens its log in the viewer on a double-click, as the SD
    // card's list does, and offers its actions on the secondary button.
    if (!busy && rows.double_clicked_row) out.view_request = pane.loaded_log->path;
    // Opened inside the grid's child window because row_menu begins the popup there too. ImGui
    // ties a popup's id to the current window, so the two calls must stay in the same one.
    if (!busy && rows.secondary_clicked_row) ImGui::OpenPopup(kRowMenu);
    const std::optional<std::size_t> from_row = row_menu(pane, advanced, out.row_menu_entries, out.view_request);
    // The status area is already drawn, so a refusal from this menu is seen one frame later.
    if (from_row && !is_busy(pane)) start_conversion_dialog(pane, *from_row, context, library);
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stays outside the
  // condition.
  ImGui::EndChild();

  // Handled after both menus, since either may have set the flag. A log is certainly loaded here,
  // because the branch without one has returned.
  if (advanced) {
    export_options::open_export_window(pane.export_window, pane.loaded_log->path, {}, offer_resampling);
    // Set after the window is opened, so the start time entered in the pane is the one it begins
    // with.
    pane.export_window.start_time = pane.start_time;
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy({std::max(avail.x, 1.0f), bottom - origin.y});
}

}  // namespace haldora::logs::pickers
