/*
 * Draws the log viewer each frame and carries its tabs from opening through export to closing.
 * poll_viewer collects finished jobs, moves loaded logs from the opening list to the tabs and
 * starts newly chosen files. show_viewer lays out the window by cutting strips and panels off one
 * remaining rectangle, then gives what is left to the selected log. An export passes from
 * begin_export, which records the target tab and its decoding set, through the export window to
 * start_confirmed_export, which puts the job on that tab. Tabs are referred to by index, so
 * removing one has to go through close_tab, which corrects those indices.
 */
#include "zvd_view/window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "export_options/window.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/influxdb.hpp"
#include "live/log_tab_job.hpp"
#include "scope/panels.hpp"
#include "scope/series.hpp"
#include "zvd_view/decoding.hpp"
#include "zvd_view/export_job.hpp"
#include "zvd_view/filter.hpp"
#include "zvd_view/log_tab.hpp"
#include "zvd_view/open.hpp"
#include "zvd_view/selector.hpp"
#include "zvd_view/status.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::zvd_view {

namespace designer = editors::designer;
namespace eo = export_options;

namespace {

constexpr const char* kLogMenu = "zvd-log-menu";
constexpr std::string_view kOpeningPanelSalt = "zvd-opening-panel";
constexpr std::string_view kStatusPanelSalt = "zvd-status-panel";
constexpr std::string_view kMenuRegionSalt = "zvd-menu-region";
constexpr std::string_view kFolderIcon = "FenwyrApps.Properties.Resources/Folder";
// The Export button's place inside the strip: 2 px margins, 69 by 36 px.
constexpr float kExportMargin = 2.0f;
constexpr float kExportWidth = 69.0f;
constexpr float kExportHeight = 36.0f;

std::string path_text(const std::filesystem::path& path) { return fenwyr_core::utf8::repair(path.native()); }

bool job_runs(const ZvdLogTab& tab) { return tab.job.has_value(); }

// The address without "user:password@", query or fragment, so that a
// token or password typed into it is never shown in the status line.
std::string shown_address(std::string_view url) {
  std::string_view text = url;
  // The query and fragment go first, so a "://", "/" or "@" inside them cannot be mistaken for a
  // part of the address in the searches below.
  if (const auto cut = text.find_first_of("?#"); cut != std::string_view::npos) text = text.substr(0, cut);
  const auto scheme = text.find("://");
  // Without a scheme the host starts at 0; with one, it starts after the three characters of
  // "://".
  const std::size_t host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto path_start = text.find('/', host_start);
  const std::string_view authority =
      text.substr(host_start, path_start == std::string_view::npos ? std::string_view::npos : path_start - host_start);
  std::string out(text.substr(0, host_start));
  // The last "@" ends the user part, since a password may contain one itself: of "a@b@host" only
  // "host" remains.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    out += authority.substr(at + 1);
  } else {
    out += authority;
  }
  if (path_start != std::string_view::npos) out += text.substr(path_start);
  return out;
}

// A bottom panel whose height follows its content of the last frame, at
// least kPanelMinHeight and at most kPanelMaxHeight, white; its body
// scrolls when taller.
template <typename Body>
ImRect bottom_panel(gui::DrawArea& area, ImRect& rest, std::string_view salt, Body&& body) {
  const ImGuiID id = area.make_id(salt);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The height measured last frame is kept in ImGui's storage under the panel's id. On the first
  // frame nothing is stored and the minimum is used, so the panel reaches its fitting height one
  // frame later.
  const float content = storage->GetFloat(id, kPanelMinHeight);
  const float height = std::clamp(content, kPanelMinHeight, std::min(kPanelMaxHeight, rest.GetHeight()));
  const ImRect panel{{rest.Min.x, rest.Max.y - height}, rest.Max};
  // The panel is taken off the caller's rectangle, so a second panel stacks above the first and
  // the rest of the window is laid out in what remains.
  rest.Max.y = panel.Min.y;
  area.painter().AddRectFilled(panel.Min, panel.Max, IM_COL32_WHITE);
  {
    scope::PlacedChild child(area, panel, id, ImGuiWindowFlags_None);
    if (child.open()) {
      gui::DrawArea& inner = child.area();
      // Starting above the visible edge by the scroll offset makes the measured height independent
      // of scrolling: 300 px of content scrolled by 40 still measures 300.
      const float top = inner.rect().Min.y - ImGui::GetScrollY();
      inner.set_cursor({inner.rect().Min.x, top});
      body(inner);
      // The body may advance the area's cursor or ImGui's own, so the lower of the two marks the
      // end of the content.
      const float used = std::max(inner.cursor().y, ImGui::GetCursorScreenPos().y) - top;
      storage->SetFloat(id, used);
      ImGui::SetCursorScreenPos({inner.rect().Min.x, top + used});
      // An empty item at the end of the content makes ImGui count the whole height into the scroll
      // range; moving the cursor alone does not submit an item.
      ImGui::Dummy({0.0f, 0.0f});
    }
  }
  return panel;
}

void show_empty_hint(gui::DrawArea& area, const ImRect& rest) {
  const ImRect box{{rest.Min.x, rest.Min.y + 12.0f}, rest.Max};
  scope::PlacedChild child(area, box, area.make_id("zvd-empty-hint"));
  if (!child.open()) return;
  const std::string_view text = i18n::tr(kEmptyHint);
  const float wrap = std::max(box.GetWidth() - 16.0f, 40.0f);
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap);
  // Centres the wrapped text but keeps at least 8 px on the left. In a box 400 px wide the text
  // wraps at 384, and a block measuring 200 starts 100 px in.
  ImGui::SetCursorScreenPos({box.Min.x + std::max((box.GetWidth() - size.x) / 2.0f, 8.0f), box.Min.y});
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0x6D, 0x6D, 0x6D, 0xFF));
  editors::winforms::wrapped_text(text, ImGui::GetCursorScreenPos().x + wrap);
  ImGui::PopStyleColor();
}

// The menu of the right-click region; true when "Open…" was chosen.
bool show_log_menu(ZvdViewer& viewer) {
  bool open = false;
  // Stays null when the selection names no tab, as with an empty viewer; the import button is then
  // disabled.
  ZvdLogTab* tab = viewer.selected < viewer.tabs.size() ? &viewer.tabs[viewer.selected] : nullptr;
  if (ImGui::Button(i18n::tr("Open…"))) {
    open = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::BeginDisabled(tab == nullptr || !tab->log);
  if (ImGui::Button(std::string(i18n::tr(kImportConfigCaption)).c_str()) && tab != nullptr) {
    // Only the path is recorded here; the menu does not import anything itself.
    viewer.import_request = tab->path;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  return open;
}

}  // namespace

// Removes a tab and corrects each index that points past it. An index that is out of range is
// ignored.
void close_tab(ZvdViewer& viewer, std::size_t closed) {
  if (closed >= viewer.tabs.size()) return;
  ZvdLogTab& tab = viewer.tabs[closed];
  // The cancel flag must be set before the erase, which destroys the tab and its hold on the job.
  // The progress is shared, so a worker with its own pointer can still read the flag afterwards.
  if (tab.job && tab.job->progress) tab.job->progress->cancel.set();
  viewer.tabs.erase(viewer.tabs.begin() + static_cast<std::ptrdiff_t>(closed));
  if (viewer.export_target) {
    // An export window opened for this tab has lost its log, so the window is closed and its
    // target and decoding set are dropped. A target further right moves down by one: with target
    // 3, closing tab 1 makes it 2.
    if (*viewer.export_target == closed) {
      viewer.export_target.reset();
      viewer.export_decoding_set.reset();
      viewer.export_settings.open = false;
    } else if (*viewer.export_target > closed) {
      --*viewer.export_target;
    }
  }
  // Closing a tab left of the selected one keeps the same log selected. Closing the selected tab
  // itself keeps the index, so its right neighbour takes over, or the new last tab if it was at
  // the end: of three tabs with 2 selected, closing 2 selects 1.
  if (closed < viewer.selected) --viewer.selected;
  viewer.selected = viewer.tabs.empty() ? 0 : std::min(viewer.selected, viewer.tabs.size() - 1);
}

// An export needs a selected tab with an open log and no running job, as a tab has room for one
// job at a time.
bool export_possible(const ZvdViewer& viewer) {
  if (viewer.selected >= viewer.tabs.size()) return false;
  const ZvdLogTab& tab = viewer.tabs[viewer.selected];
  return !job_runs(tab) && tab.log != nullptr;
}

std::vector<eo::ExportChannelRow> export_channel_rows(const ZvdLogTab& tab) {
  std::vector<eo::ExportChannelRow> rows;
  // The rows carry source ids that belong to a decoding set. Without a set, or when the channels
  // are out of date, the list stays empty and the export later builds a fresh set.
  if (!tab.decoding_set || tab.channels_stale) return rows;
  for (const scope::ScopeChannel& channel : tab.scope.channels) {
    if (!channel.series) continue;
    rows.push_back({scope::channel_display_name(*channel.series), channel.series->unit, channel.series->source_id,
                    channel.visible});
  }
  return rows;
}

void begin_export(ZvdViewer& viewer) {
  if (!export_possible(viewer)) return;
  ZvdLogTab& tab = viewer.tabs[viewer.selected];
  std::vector<eo::ExportChannelRow> rows = export_channel_rows(tab);
  // The set is copied along with the rows, so later decoding in the tab cannot change what the
  // listed ids refer to. An empty list stores no set, which start_confirmed_export takes as the
  // sign to build one.
  viewer.export_decoding_set = rows.empty() ? std::nullopt : tab.decoding_set;
  eo::open_export_window(viewer.export_settings, tab.path, std::move(rows), true);
  viewer.export_settings.start_time = tab.start_time_field;
  // The export stays tied to this tab even if another is selected while the window is open;
  // close_tab keeps the index right.
  viewer.export_target = viewer.selected;
}

std::string export_target_text(const eo::ExportOptions& options) {
  if (options.influxdb_target) {
    // Only this copy gets the shortened address; the options used for the export keep the full
    // one.
    eo::InfluxDbSettings shown = *options.influxdb_target;
    shown.url = shown_address(shown.url);
    return haldora_services::influxdb::target_text(shown);
  }
  return path_text(options.output_path);
}

void start_confirmed_export(ZvdViewer& viewer, eo::ExportOptions options, std::span<const library::LibraryEntry> library,
                            const gui::GuiContextHandle& context) {
  // The target is checked again on confirmation, because frames pass between opening the window
  // and confirming it, and the tab may have gone or started a job by then. In either case nothing
  // is started.
  if (!viewer.export_target || *viewer.export_target >= viewer.tabs.size()) return;
  ZvdLogTab& tab = viewer.tabs[*viewer.export_target];
  if (job_runs(tab)) return;
  // The channel list's source ids index the set it was made from; a fresh
  // set only serves a window that listed no channel.
  ViewerExportRequest request;
  request.decoding_set = viewer.export_decoding_set ? viewer.export_decoding_set
                                                    : std::optional(build_export_selection(tab.bus_map.entries, library));
  // This has to come before the options are moved into the request below, and before the job is
  // spawned, which takes the status line as its name.
  set_status(tab, i18n::Text::trf("Exporting {}…", export_target_text(options)));
  tab.status_is_error = false;
  // From here on the options are empty husks; the request owns them.
  request.request = std::move(options);

  TabJob job;
  job.kind = TabJobKind::Export;
  // One progress object is shared by the tab and the worker, so cancelling in the tab reaches the
  // running export.
  job.progress = std::make_shared<common::JobProgress>();
  job.cancellable = true;
  struct Inputs {
    ViewerExportRequest request;
    std::shared_ptr<common::JobProgress> progress;
  };
  // A thread the system refuses leaves its failure in the slot, which the
  // tab's poll shows as a failed export. The ticket keeps the program from
  // closing under the export without asking, and names it in the question.
  file_picker::spawn_background_job(job.slot, context, std::string(tab.status), true,
                                    Inputs{std::move(request), job.progress},
                                    [](file_picker::JobArgs<Inputs, LogJobMessage> args) {
                                      export_job(std::move(args.inputs.request), std::move(args.sender),
                                                 std::move(args.inputs.progress), {}, std::move(args.ticket));
                                    });
  // From now on job_runs is true for this tab, which disables the Export button and turns away a
  // second export until the job is cleared.
  tab.job = std::move(job);
}

designer::FormView viewer_form(const ImRect& area) {
  const auto [w, h] = common::stored_form_size("FormZVD");
  return designer::form("FormZVD", area, {w, h});
}

// One frame of the viewer. Drawing and acting are interleaved: closing or selecting a tab takes
// effect before the strip, panel and body below are drawn, so these already show the new
// selection.
void show_viewer(ZvdViewer& viewer, gui::DrawArea& area, std::span<const library::LibraryEntry> library,
                 designer::FormView form, const gui::GuiContextHandle& context, ViewerLayout* layout) {
  ViewerLayout local;
  ViewerLayout& out = layout != nullptr ? *layout : local;
  out = {};
  // Vertical item spacing is zero for the whole frame; the matching pop is the last statement, so
  // an early return added in between would leave ImGui's style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
  ImRect rest = area.rect();

  // Logs being opened and failed opens.
  if (!viewer.opening.empty() || !viewer.open_errors.empty()) {
    // The rows only note what was clicked. Both lists are being walked while the panel is drawn,
    // so they are changed after it is done.
    std::optional<std::filesystem::path> retry;
    std::optional<std::size_t> dismiss;
    out.opening_panel = bottom_panel(area, rest, kOpeningPanelSalt, [&](gui::DrawArea& panel) {
      app::show_open_rows(panel, viewer.opening, viewer.open_errors, retry, dismiss);
    });
    if (dismiss && *dismiss < viewer.open_errors.size())
      viewer.open_errors.erase(viewer.open_errors.begin() + static_cast<std::ptrdiff_t>(*dismiss));
    // The retry holds a copy of the path rather than an index, so the dismissal just above cannot
    // make it point at another row.
    if (retry) open_log_in_scope(viewer, *retry, true, context);
  }

  // The selected tab's filter runs on in bounded steps.
  if (viewer.selected < viewer.tabs.size() && filter_trace_rows_step(viewer.tabs[viewer.selected]))
    area.request_repaint();

  // Document tabs.
  if (viewer.tabs.size() >= 2) {
    area.set_cursor(rest.Min);
    gui::DrawArea strip = area.child({rest.Min, {rest.Max.x, rest.Min.y + kDocStripHeight}}, area.make_id("zvd-doc-tabs"));
    strip.set_cursor(rest.Min);
    const DocTabClicks clicks = show_document_tabs(strip, doc_tabs(viewer.tabs), viewer.selected);
    out.doc_tabs = clicks.tabs;
    rest.Min.y += kDocStripHeight;
    // Closing wins over selecting, so a click that reports both does not also select the tab,
    // whose index would be outdated after the erase.
    if (clicks.closed) {
      close_tab(viewer, *clicks.closed);
    } else if (clicks.clicked && *clicks.clicked < viewer.tabs.size()) {
      viewer.selected = *clicks.clicked;
    }
  }

  // Worked out after the tab strip, so it speaks of the tab selected now, the same one
  // begin_export will use further down.
  const bool can_export = export_possible(viewer);

  // Tool strip.
  const ImRect strip{rest.Min, {rest.Max.x, std::min(rest.Min.y + kToolStripHeight, rest.Max.y)}};
  out.tool_strip = strip;
  rest.Min.y = strip.Max.y;
  // The strip and the button take their places from this layout instead of the stored form's.
  form.rect_overrides["toolStrip1"] = strip;
  form.rect_overrides["btnAdvancedExport"] = ImRect{
      {strip.Min.x + kExportMargin, strip.Min.y + kExportMargin},
      {strip.Min.x + kExportMargin + kExportWidth, strip.Min.y + kExportMargin + kExportHeight}};
  form = designer::with_property_text(std::move(form), "btnAdvancedExport", "Text", "\"Export\"");
  area.painter().AddRectFilled(strip.Min, strip.Max, IM_COL32(0xF5, 0xF5, 0xF5, 0xFF));
  bool export_clicked = false;
  {
    gui::DrawArea tools = area.child(strip, area.make_id("zvd-tool-strip"));
    // While the log is busy the button takes no pointer input but keeps its
    // colours: the toolkit's disabled state, unfaded, rather than the
    // area's, which would paint the caption grey.
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::BeginDisabled(!can_export);
    const gui::Response exported = designer::image_button(form, tools, "btnAdvancedExport");
    ImGui::EndDisabled();
    out.export_button = exported.rect;
    // The click counts only when an export is possible, whatever the button reports.
    export_clicked = exported.clicked && can_export;
    ImGui::PopStyleVar();
  }

  // The right-click region and its menu.
  bool choose_files = false;
  {
    const float width = std::min(viewer.tabs.empty() ? kMenuRegionWithoutTabs : kMenuRegionWithTabs, strip.GetWidth());
    const ImRect region{strip.Min, {strip.Min.x + width, strip.Max.y}};
    out.menu_region = region;
    // It only hovers, so the primary clicks stay with the Export and Open
    // buttons over it; its secondary click is taken on the release.
    const gui::Response response = gui::interact(area, region, area.make_id(kMenuRegionSalt), gui::Sense::Hover);
    if (response.hovered && !ImGui::IsPopupOpen(kLogMenu)) {
      gui::hover_box(i18n::tr(kRightClickHint));
    }
    // OpenPopup and BeginPopup have to be called in the same ImGui id scope, otherwise the menu
    // would not be found.
    if (response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(kLogMenu);
    if (ImGui::BeginPopup(kLogMenu)) {
      choose_files = show_log_menu(viewer);
      if (viewer.selected < viewer.tabs.size()) {
        gui::DrawArea menu = gui::DrawArea::current(area.context());
        ZvdLogTab& tab = viewer.tabs[viewer.selected];
        // The area and ImGui keep separate cursors. They are matched before and after the editor,
        // so that the editor starts below the menu's buttons and what follows starts below the
        // editor.
        menu.set_cursor(ImGui::GetCursorScreenPos());
        start_time_editor(menu, tab);
        ImGui::SetCursorScreenPos(menu.cursor());
        show_typed_area(menu, tab);
      }
      ImGui::EndPopup();
    }
  }

  // Open, while no log is open.
  if (viewer.tabs.empty()) {
    const ImRect place{{strip.Min.x + kOpenButtonLeft, strip.Min.y}, {strip.Min.x + kOpenButtonLeft + 100.0f, strip.Max.y}};
    gui::DrawArea open_area = area.child(place, area.make_id("open-log"));
    open_area.set_cursor({place.Min.x, place.Min.y + (kToolStripHeight - 28.0f) / 2.0f});
    project::StripIconButton look;
    look.icon = kFolderIcon;
    const std::string caption(i18n::tr("Open"));
    look.caption = caption;
    look.icon_width = 24.0f;
    look.icon_height = 24.0f;
    look.height = 28.0f;
    const gui::Response response = project::strip_icon_button(open_area, look);
    out.open_button = response.rect;
    if (response.clicked) choose_files = true;
  }
  // The menu entry and the Open button share this one call, so a frame opens at most one file
  // dialog.
  if (choose_files && context) pick_log_files(viewer.log_chooser, context, true);

  if (viewer.selected < viewer.tabs.size()) {
    if (export_clicked) begin_export(viewer);
    ZvdLogTab& tab = viewer.tabs[viewer.selected];
    // The panel appears only when there is something to tell: a running job, an error, messages,
    // or a jump of time. It is cut off before the selector and the body are placed, so both end
    // above it.
    if (job_runs(tab) || tab.status_is_error || !tab.messages.empty() || tab.trace_jump || tab.warning) {
      out.status_panel = bottom_panel(area, rest, kStatusPanelSalt, [&](gui::DrawArea& panel) {
        start_time_editor(panel, tab);
      });
    }
    const bool running = job_runs(tab);
    // The view selector down the left, then the log's body.
    const ImRect selector{rest.Min, {std::min(rest.Min.x + kViewSelectorWidth, rest.Max.x), rest.Max.y}};
    {
      gui::DrawArea strip_area = area.child(selector, area.make_id("zvd-view-selector"));
      // The selector writes the new view straight into the tab, so the old one is saved first;
      // without it the switch could not be recognised afterwards.
      const LogView before = tab.view;
      show_view_selector(strip_area, view_entries(), view_position(tab.view), tab.view);
      decode_after_view_switch(tab, before, running, library);
    }
    const ImRect body{{selector.Max.x, rest.Min.y}, rest.Max};
    area.painter().AddRectFilled(body.Min, body.Max, IM_COL32_WHITE);
    {
      scope::PlacedChild child(area, body, area.make_id("zvd-log-body"));
      if (child.open()) show_log_tab(tab, child.area(), running, library, context);
    }
    if (context) {
      // The window is shown every frame and yields options only in the frame they are confirmed.
      // The export then goes to the recorded target, which need not be the tab drawn here.
      if (auto confirmed = eo::show_export_window(viewer.export_settings, context))
        start_confirmed_export(viewer, std::move(*confirmed), library, context);
    }
  } else {
    out.hint_shown = true;
    show_empty_hint(area, rest);
  }
  ImGui::PopStyleVar();
}

// Returns true when at least one log began to open in this call, from the file dialog or from the
// queue; finished jobs alone do not count.
bool poll_viewer(ZvdViewer& viewer, std::vector<std::filesystem::path>& queued, const gui::GuiContextHandle& context) {
  gui::GuiContext* ui = context.get();
  for (ZvdLogTab& tab : viewer.tabs) live::poll_log_tab_job(tab, ui);
  bool started = false;
  for (std::size_t i = 0; i < viewer.opening.size();) {
    ZvdLogTab& tab = viewer.opening[i];
    // Read before polling, because a poll that finishes the job clears it, and the flag would no
    // longer be reachable through the tab.
    const bool cancelled = tab.job && tab.job->progress && tab.job->progress->cancel.is_set();
    live::poll_log_tab_job(tab, ui);
    if (tab.job) {
      // The index advances only past tabs that stay. After an erase the next tab has moved into
      // this position and is looked at next.
      ++i;
      continue;
    }
    // The tab is moved out before its slot is erased, as the reference into the list is not valid
    // after that.
    ZvdLogTab ended = std::move(tab);
    viewer.opening.erase(viewer.opening.begin() + static_cast<std::ptrdiff_t>(i));
    // A cancelled opening vanishes without an error row, even when its log was loaded in the
    // meantime.
    if (cancelled) continue;
    if (ended.log) {
      viewer.tabs.push_back(std::move(ended));
      // The newly opened log is brought to the front; if several finish in one poll, the last one
      // in the list stays selected.
      viewer.selected = viewer.tabs.size() - 1;
    } else if (ended.status_is_error) {
      // The failure as it was made, so the row follows the language too.
      const bool made = ended.status_source && ended.status_source->made == ended.status;
      viewer.open_errors.push_back(
          {ended.path, made ? std::move(ended.status_source->text) : i18n::Text::verbatim(ended.status)});
    }
  }
  if (auto chosen = file_picker::poll_job(viewer.log_chooser.slot, nullptr)) {
    // A finished dialog may still carry no choice, so both inner layers are checked before the
    // list of paths is reached.
    if (*chosen && **chosen) {
      for (const std::filesystem::path& path : ***chosen) {
        open_log_in_scope(viewer, path, viewer.log_chooser.flag, context);
        started = true;
      }
    }
  }
  // The queue is emptied before the loop runs, so each path is taken once and the caller gets back
  // an empty list.
  for (const std::filesystem::path& path : std::exchange(queued, {})) {
    open_log_in_scope(viewer, path, true, context);
    started = true;
  }
  return started;
}

}  // namespace haldora::zvd_view

namespace haldora::app {

// Draws a row for each log still opening, then one for each failed open. Clicks are reported
// through retry and dismiss, which stay untouched when nothing is pressed; the lists are left for
// the caller to change.
void show_open_rows(gui::DrawArea& area, std::vector<zvd_view::ZvdLogTab>& opening,
                    const std::vector<zvd_view::OpenLogError>& open_errors, std::optional<std::filesystem::path>& retry,
                    std::optional<std::size_t>& dismiss) {
  const float left = area.cursor().x + 4.0f;
  for (std::size_t i = 0; i < opening.size(); ++i) {
    zvd_view::ZvdLogTab& tab = opening[i];
    // The rows use the same button and popup names, so the row number in the id stack is what ties
    // a Filter button to its own popup.
    ImGui::PushID(static_cast<int>(i));
    area.set_cursor({left, area.cursor().y + 2.0f});
    zvd_view::start_time_editor(area, tab);
    ImGui::SetCursorScreenPos(area.cursor());
    if (ImGui::Button(i18n::tr("Filter"))) ImGui::OpenPopup("opening-filter");
    if (ImGui::BeginPopup("opening-filter")) {
      gui::DrawArea pop = gui::DrawArea::current(area.context());
      pop.set_cursor(ImGui::GetCursorScreenPos());
      zvd_view::show_typed_area(pop, tab);
      ImGui::EndPopup();
    }
    area.set_cursor({left, ImGui::GetItemRectMax().y + 2.0f});
    ImGui::PopID();
  }
  for (std::size_t i = 0; i < open_errors.size(); ++i) {
    const zvd_view::OpenLogError& error = open_errors[i];
    // Error rows continue the numbering after the opening rows: with two logs opening, the first
    // error gets id 2, so no id is shared between the lists.
    ImGui::PushID(static_cast<int>(opening.size() + i));
    ImGui::SetCursorScreenPos({left, area.cursor().y + 2.0f});
    // The path is repaired first, since a file name need not be valid UTF-8 while ImGui expects
    // text that is.
    const std::string message =
        fenwyr_core::utf8::repair(error.path.native()) + ": " + error.message.str();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xB0, 0x20, 0x20, 0xFF));
    ImGui::TextUnformatted(message.c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::SmallButton(i18n::tr("Retry"))) retry = error.path;
    ImGui::SameLine();
    if (ImGui::SmallButton(i18n::tr("Dismiss"))) dismiss = i;
    area.set_cursor({left, ImGui::GetItemRectMax().y + 2.0f});
    ImGui::PopID();
  }
}

}  // namespace haldora::app
