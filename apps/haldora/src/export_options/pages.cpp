/*
 * Draws the pages "General", "Input files", "Channels" and resampling of the export window, and
 * carries out what is clicked there. The pages are drawn anew for every frame straight from
 * ExportWindowState and write edits back into it, so they keep no data of their own between
 * frames; process_export reads the result later. The chosen format steers much of the rest: which
 * ticks and notices appear, whether a path or the server is shown, and the extension of the path.
 * Browsing is handed to a job, and a ticket in the state records which opening and format it was
 * started for.
 */
#include "export_options/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "export_options/colours.hpp"
#include "export_options/options.hpp"
#include "export_options/resampling.hpp"
#include "export_options/start_time.hpp"
#include "export_options/window.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/scope/look/grid.hpp"
#include "haldora_services/influxdb.hpp"

namespace haldora::export_options {

namespace fs = std::filesystem;
namespace wf = editors::winforms;
namespace grid = scope::look::grid;
using fenwyr_core::unicode::trim;

namespace {

constexpr std::string_view kCheckAllIcon = "Voverorodovo.Windows.FormExportOptions/btnCheckAllChannels.Image";
constexpr std::string_view kUncheckAllIcon = "Voverorodovo.Windows.FormExportOptions/btnUncheckAllChannels.Image";

// The format list shows the labels as they stand in either language.
constexpr auto kFormatItems = [] {
  // The value of an item is its index in kExportFormats, so what the combo box returns can go into
  // state.format without a lookup.
  std::array<wf::ComboItem<std::uint8_t>, kExportFormats.size()> items{};
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = {static_cast<std::uint8_t>(i), kExportFormats[i].label};
  return items;
}();

constexpr float kLineGap = 6.0f;
constexpr float kTickHeight = 17.0f;

// Page positions are offsets from the page's top left corner; this turns them into the screen
// coordinates that the painting calls take.
ImVec2 at(const ImRect& page, float x, float y) { return {page.Min.x + x, page.Min.y + y}; }

ImRect place(const ImRect& page, float x, float y, float w, float h) {
  return {at(page, x, y), at(page, x + w, y + h)};
}

gui::FontId form_text(gui::DrawArea& area) {
  return wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
}

void label(gui::DrawArea& area, const ImRect& page, float x, float y, std::string_view text) {
  wf::paint_text_aligned(area, place(page, x, y, page.GetWidth() - x, 13.0f), text, form_text(area),
                         wf::rgb(0x000000), wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

// A wrapped paragraph at the area's cursor across its width; the cursor
// moves below it by the gap between lines.
void paragraph(gui::DrawArea& area, std::string_view text, ImU32 colour) {
  // The text is laid out once before painting, because its wrapped height sets both the box and
  // the next cursor position. From y = 100, a text 26 high moves the cursor to 100 + 26 + 6 = 132.
  const ImVec2 from = area.cursor();
  const float width = std::max(40.0f, area.rect().Max.x - from.x);
  const auto laid = wf::layout_text(area.context(), text, form_text(area), colour, true, width);
  wf::paint_caption(area, ImRect(from, {from.x + width, from.y + laid.size.y}), text, colour);
  area.set_cursor({from.x, from.y + laid.size.y + kLineGap});
}

std::string_view extension_of(const ExportFormat& row) { return row.extension.value_or(std::string_view()); }

void notices(ExportWindowState& state, gui::DrawArea& area, const ImRect& page) {
  // The box spans y 95 to 200 of the page, between the date/time tick (ending at 68) and the
  // location label at 243. Its contents are stacked by moving the cursor, and the clip keeps a
  // long stack from painting over the controls below.
  const ImRect box = place(page, 12.0f, 95.0f, std::max(page.GetWidth() - 24.0f, 40.0f), 105.0f);
  gui::DrawArea notes = area.child(box, area.make_id("export-notices"));
  const gui::ClipScope clip(notes, box);
  notes.set_cursor(box.Min);
  if (extension_of(export_format(state.format)) == "mf4") {
    const ImVec2 from = notes.cursor();
    wf::form_check_box(notes, ImRect(from, {from.x + 300.0f, from.y + kTickHeight}), state.compress_mdf4,
                       i18n::tr("Compress MDF4"));
    // The check box is placed by rectangle, so the cursor is moved by hand: 17 for the tick and 6
    // for the gap, 23 in all.
    notes.set_cursor({from.x, from.y + kTickHeight + kLineGap});
  }
  if (state.start_time.proposed) {
    start_time_notice(state.start_time, notes);
    // Adds 6 - 4 = 2 to the cursor position found after the start-time notice, a smaller gap than
    // between the other entries.
    notes.set_cursor({notes.cursor().x, notes.cursor().y + kLineGap - 4.0f});
  }
  if (const auto notice = general_notice(state)) paragraph(notes, i18n::tr(*notice), kGreyText);
}

}  // namespace

// Picks at most one notice, the first that fits, so the order is a ranking: a format without
// channels gets the trace notice whatever its layout. The text returned is the untranslated key;
// notices passes it through i18n::tr.
std::optional<std::string_view> general_notice(const ExportWindowState& state) {
  const ExportFormat& row = export_format(state.format);
  if (!row.carries_channels) return kTraceNotice;
  if (row.layout == std::string_view("InfluxDB") || row.layout == std::string_view("InfluxDBServer")) {
    return kUtcNotice;
  }
  // The MDF4 writer takes the log's own sample times: the resampling that
  // Process passes along does not reach it.
  if (extension_of(row) == "mf4" && state.resample) return kMdf4ResamplingNotice;
  return std::nullopt;
}

// Keeps the extension of the location in step with the format: "trip.csv" becomes "trip.mf4" when
// the mf4 row is chosen. Choosing the server leaves the path as it is, so it is still there when
// the user returns to a file format. A blank location stays blank, and process_export then refuses
// it.
void choose_format(ExportWindowState& state, std::uint8_t format) {
  state.format = std::min(format, kLastFormat);
  const std::string_view location = trim(state.location);
  if (location.empty() || is_server_target(state.format)) return;
  // The view points into state.location itself; with_extension copies it into a path first, so the
  // assignment can replace the text it was read from.
  state.location = with_extension(location, extension_of(export_format(state.format))).string();
}

void start_browse(ExportWindowState& state, const gui::GuiContextHandle& context) {
  if (!context) return;
  const ExportFormat& row = export_format(state.format);
  const std::string location(trim(state.location));
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.add_filter(std::string(row.label), {std::string(extension_of(row))});
  // A location that is blank or ends in a separator has no file name, and the dialog then gets no
  // suggestion.
  if (const std::string name = fs::path(location).filename().string(); !name.empty()) dialog.set_file_name(name);
  dialog.set_title(std::string(i18n::tr("Save As")));
  // Has to be read before spawn_job, which may fill the slot. Only a slot that was empty before
  // and is taken afterwards proves that this click started the job; without the earlier reading, a
  // click during a running job would overwrite that job's ticket.
  const bool idle = state.browse_job.empty();
  // The job's label stays English: the busy layer and a stopped job's text
  // write it out in the language shown when they are drawn.
  file_picker::spawn_job(state.browse_job, context, std::string("Save As"), false, BrowseInputs{std::move(dialog), location},
                         &browse_destination_job);
  // With the busy slot taken nothing started, and nothing is shown.
  if (idle && !state.browse_job.empty()) state.browse_ticket = BrowseTicket{state.request_serial, state.format};
}

void general_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page,
                  const gui::GuiContextHandle& context) {
  const float w = page.GetWidth();
  label(area, page, 9.0f, 8.0f, i18n::tr("Output format"));
  // The combo box edits a clamped copy, and the state changes through choose_format alone, so the
  // location's extension cannot be left behind.
  std::uint8_t chosen = std::min(state.format, kLastFormat);
  if (wf::combo_box_u8(area, place(page, 12.0f, 24.0f, std::max(w - 36.0f, 80.0f), 21.0f), "export-format", chosen,
                       kFormatItems)) {
    choose_format(state, chosen);
  }
  // Read after the combo box, so the controls below already follow a format picked in this frame.
  const ExportFormat& row = export_format(state.format);

  {
    // Disabled for formats without the column; the tick keeps its value.
    gui::DrawArea tick = area.child(area.rect(), area.make_id("export-date-time"));
    if (!row.date_time_column) tick.disable();
    wf::form_check_box(tick, place(page, 12.0f, 51.0f, 300.0f, kTickHeight), state.date_time_column,
                       i18n::tr("Use full date/time format"));
  }

  const bool server = is_server_target(state.format);
  // Field and button share the page width and end level with the format list. At w = 400 the field
  // runs from 12 to 295 and the button from 301 to 376, where the list ends too. The lower limits
  // keep the sizes positive on a very narrow page.
  const ImRect box = place(page, 12.0f, 259.0f, std::max(w - 117.0f, 60.0f), 20.0f);
  const ImVec2 button_at = at(page, std::max(w - 99.0f, 75.0f), 258.0f);
  wf::ButtonStyle button;
  button.font = form_text(area);
  if (server) {
    label(area, page, 9.0f, 243.0f, i18n::tr("Destination"));
    // The target as the export will name it; typing there changes nothing.
    std::string target = haldora_services::influxdb::target_text(state.influxdb);
    wf::TextBoxStyle style;
    style.text = &target;
    style.read_only = true;
    wf::text_box(area, style, box);
    const std::string caption(i18n::tr("Settings"));
    button.text = caption;
    if (wf::button(area, button, ImRect(button_at, {button_at.x + 75.0f, button_at.y + 21.0f})).clicked) {
      // The server is configured on its own tab, so this button changes the page instead of
      // opening a dialog.
      state.tab = kTabInfluxDb;
    }
  } else {
    label(area, page, 9.0f, 243.0f, i18n::tr("Output location"));
    wf::TextBoxStyle style;
    style.text = &state.location;
    wf::text_box(area, style, box);
    const std::string caption(i18n::tr("Browse"));
    button.text = caption;
    if (wf::button(area, button, ImRect(button_at, {button_at.x + 75.0f, button_at.y + 21.0f})).clicked) {
      start_browse(state, context);
    }
  }

  notices(state, area, page);
}

void input_files_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page) {
  const gui::FontId font = form_text(area);
  const ImU32 black = wf::rgb(0x000000);
  const float left = page.Min.x + 8.0f;
  const float width = std::max(page.GetWidth() - 16.0f, 40.0f);
  const std::string count = fmt::format("{} {}", state.input_files.size(), i18n::tr("input file(s)"));
  wf::paint_text_aligned(area, ImRect({left, page.Min.y + 8.0f}, {left + width, page.Min.y + 21.0f}), count, font,
                         black, wf::alignment(wf::kAlignStart, wf::kAlignStart));
  const std::string_view explained =
      i18n::tr("These recordings will be exported. Choose channels and format in the other tabs.");
  // The wrapped height of the explanation decides where the list starts, 10 below it, so a longer
  // translation pushes the list down instead of running into it.
  const auto laid = wf::layout_text(area.context(), explained, font, kGreyText, true, width);
  const float explained_top = page.Min.y + 27.0f;
  wf::paint_caption(area, ImRect({left, explained_top}, {left + width, explained_top + laid.size.y}), explained,
                    kGreyText);

  const ImRect list({left, explained_top + laid.size.y + 10.0f}, {left + width, page.Max.y - 8.0f});
  // Leaves before the child window is begun, so no EndChild is owed on this path.
  if (list.GetHeight() < 10.0f) return;
  ImGui::SetCursorScreenPos(list.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  const bool shown = ImGui::BeginChild("##export-input-files", list.GetSize(), false);
  // The padding is read when the child begins; popping it here keeps it from reaching windows
  // opened inside, such as tooltips.
  ImGui::PopStyleVar();
  if (shown) {
    gui::DrawArea files = gui::DrawArea::current(area.context());
    // Passes the page's disabled state on to the area made for the child window.
    if (!area.enabled()) files.disable();
    constexpr float kMargin = 8.0f;
    constexpr float kLine = 13.0f;
    // Two text lines with their margins: 8 + 13 + 4 + 13 + 8 = 46. With the gap of 6 after each
    // box, the next one starts 52 lower.
    constexpr float kBoxHeight = kMargin + kLine + 4.0f + kLine + kMargin;
    // Keeps the width of a scrollbar free on the right, so the boxes do not reach under it.
    const float box_width = std::max(files.rect().GetWidth() - ImGui::GetStyle().ScrollbarSize, 40.0f);
    ImVec2 top = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i < state.input_files.size(); ++i) {
      const fs::path& file = state.input_files[i];
      const ImRect box(top, {top.x + box_width, top.y + kBoxHeight});
      wf::fill_rect(files, box, wf::rgb(0xF7F7F7), 3.0f);
      wf::stroke_rect(files, box, wf::rgb(0xD3D3D3), 3.0f);
      const float inner = box.Min.x + kMargin;
      const float inner_right = box.Max.x - kMargin;
      wf::paint_text_aligned(files, ImRect({inner, box.Min.y + kMargin}, {inner_right, box.Min.y + kMargin + kLine}),
                             file.filename().string(), font, black, wf::alignment(wf::kAlignStart, wf::kAlignStart));
      // A bare file name has no parent path; the line then repeats the name instead of staying
      // empty.
      const std::string folder = file.has_parent_path() ? file.parent_path().string() : file.string();
      const float folder_top = box.Min.y + kMargin + kLine + 4.0f;
      // Files from one folder show the same text here, so the index is what keeps their hover ids
      // apart.
      ImGui::PushID(static_cast<int>(i));
      const gui::Response pointed =
          wf::paint_text_at(files, ImRect({inner, folder_top}, {inner_right, folder_top + kLine}), folder, font,
                            kGreyText, wf::alignment(wf::kAlignStart, wf::kAlignStart));
      wf::hover_tooltip(pointed, file.string());
      ImGui::PopID();
      top.y += kBoxHeight + 6.0f;
    }
    // The scrolled content ends after the last box.
    ImGui::SetCursorScreenPos(top);
    // Moving the cursor alone does not enlarge the content of an ImGui window; an item must
    // follow. This one lets the list scroll down to the last box.
    ImGui::Dummy({1.0f, 1.0f});
  }
  // ImGui wants EndChild after every BeginChild, even one that returned false, so it stands
  // outside the condition.
  ImGui::EndChild();
}

// Returns how often the grid asked for a row in this frame, which tells how much of a long list
// was really built. The result is 0 when there is no room below the strip or the child window is
// not shown.
std::uint64_t channels_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page) {
  const ImRect strip(page.Min, {page.Max.x, page.Min.y + kChannelStripHeight});
  wf::fill_rect(area, strip, wf::rgb(0xF5F5F5), 0.0f);
  {
    wf::ToolStripCursor cursor{&area, strip, strip, strip.Min.x + 3.0f};
    const std::string check(i18n::tr("Check All"));
    const std::string uncheck(i18n::tr("Uncheck All"));
    // The click is taken only while the page is enabled. It sets the rows in the state directly,
    // so lines scrolled out of view change too.
    if (wf::tool_strip_button(cursor, check, kCheckAllIcon).clicked && area.enabled()) {
      for (ExportChannelRow& row : state.channels) row.ticked = true;
    }
    if (wf::tool_strip_button(cursor, uncheck, kUncheckAllIcon).clicked && area.enabled()) {
      for (ExportChannelRow& row : state.channels) row.ticked = false;
    }
  }

  const ImRect body({page.Min.x, strip.Max.y}, page.Max);
  if (body.GetHeight() < 1.0f) return 0;
  std::uint64_t asked = 0;
  ImGui::SetCursorScreenPos(body.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  // The child neither shows a scrollbar nor reacts to the wheel, which leaves scrolling to
  // draw_grid.
  const bool shown = ImGui::BeginChild("##export-channels", body.GetSize(), false,
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (shown) {
    static constexpr std::array<grid::GridColumn, 3> kColumns{{{"", kTickColumnWidth, false},
                                                               {"Name", 100.0f, true},
                                                               {"Units", 52.0f, false}}};
    grid::GridLook look;
    look.horizontal_lines = wf::rgb(0xE6E6E6);
    look.vertical_lines = wf::rgb(0xE6E6E6);
    look.header_fill = wf::rgb(0xF0F0F0);
    // Rows are built on request by index instead of being copied up front. The cells must be
    // pushed in the order of kColumns: tick, name, unit.
    const grid::GridOutput out = grid::draw_grid(
        area.context(), kChannelGridId, look, kColumns, kColumns.size(), state.channels.size(), false,
        [&](std::uint64_t index) {
          ++asked;
          grid::GridRow row;
          // An index past the end gives a row without cells, though it has already been counted in
          // asked.
          if (index >= state.channels.size()) return row;
          const ExportChannelRow& channel = state.channels[index];
          row.cells.push_back({grid::CellKind::CheckBox, channel.ticked, {}, {}});
          row.cells.push_back({grid::CellKind::Text, false, {}, channel.name});
          row.cells.push_back({grid::CellKind::Text, false, {}, channel.unit});
          return row;
        });
    // A press in the tick column of a line flips that row's tick.
    if (out.clicked && out.pointed_row && area.enabled()) {
      const ImVec2 pointer = ImGui::GetIO().MousePos;
      // The grid reports the line that was pressed but not the column, so the line's painted
      // rectangle is looked up and the pointer's x compared with it. The left edge belongs to the
      // tick column, the right edge does not. The flip comes after drawing and therefore shows in
      // the next frame.
      for (const grid::PaintedRow& painted : out.painted) {
        if (painted.index != *out.pointed_row || painted.index >= state.channels.size()) continue;
        if (pointer.x >= painted.rect.Min.x && pointer.x < painted.rect.Min.x + kTickColumnWidth) {
          state.channels[painted.index].ticked = !state.channels[painted.index].ticked;
        }
      }
    }
  }
  ImGui::EndChild();
  return asked;
}

void resampling_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page) {
  // The tick alone does not resample: process_export also requires a format that carries channels
  // and a window opened with offer_resampling.
  wf::form_check_box(area, place(page, 12.0f, 12.0f, 320.0f, kTickHeight), state.resample,
                     i18n::tr("Use resampling when processing data"));
  resampling_tab(state, area, page);
}

}  // namespace haldora::export_options
