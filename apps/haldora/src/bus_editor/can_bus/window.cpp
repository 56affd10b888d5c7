/*
 * Decides which page the bus editor shows for the selected tree node and draws it each frame in an
 * undecorated window at the requested position. `show_editor_window` draws only while the pending
 * selection equals the tree's; it asks `editor_page` for the page, lets `editor_form` draw it,
 * mostly through the callbacks in the app's page table, then reports changes and handles closing.
 * The XCP panel is the exception: its callback is given the position and draws without this
 * window. Pages only return whether they changed the project; `project_changed` is called here on
 * their behalf.
 */
#include "bus_editor/can_bus/window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "bus_editor/editable.hpp"
#include "bus_editor/pages.hpp"
#include "bus_editor/widgets/check_glyph.hpp"
#include "bus_editor/window.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "haldora/gui/front.hpp"

namespace haldora::bus_editor::can_bus {

namespace wf = editors::winforms;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;

namespace {

// Module kinds the window picks a page for.
constexpr std::uint8_t kLogAll = 0;
constexpr std::uint8_t kXcp = 15;
constexpr std::uint8_t kErrors = 17;
constexpr std::uint8_t kFilter = 18;
constexpr std::uint8_t kJ1939 = 19;
constexpr std::uint8_t kLinLogAll = 29;
constexpr std::uint8_t kSchedule = 30;

// A selection stores the interface kind as a plain byte, so the enum values are compared with it
// through this.
constexpr std::uint8_t byte_of(InterfaceKind kind) { return static_cast<std::uint8_t>(kind); }

// The first interface of that kind and index decides.
const ProjectInterface* find_interface(const Project& project, std::uint8_t kind, std::uint8_t index) {
  // The result points into `project.interfaces` and must not be kept past a change to that list.
  for (const ProjectInterface& candidate : project.interfaces)
    if (byte_of(candidate.kind) == kind && candidate.index == index) return &candidate;
  return nullptr;
}

// The module kind at the selection's position, when both exist.
std::optional<std::uint8_t> module_kind(const Project& project, const BusEditorSelection& selection) {
  const ProjectInterface* found = find_interface(project, selection.interface_kind, selection.interface_index);
  // The selection may name a place the project does not have: with two databases, index 2 gives no
  // kind, and the page becomes Nothing.
  if (found == nullptr || selection.element_index >= found->databases.size()) return std::nullopt;
  return found->databases[static_cast<std::size_t>(selection.element_index)].flag;
}

// A matching kind byte is not enough for a form: the interface must also hold the settings record
// of that kind, or the page is the "missing" one. Kinds other than Can and Lin get NoSettings
// without a look at their record.
EditorPage bus_page(const Project& project, const BusEditorSelection& selection) {
  const ProjectInterface* found = find_interface(project, selection.interface_kind, selection.interface_index);
  if (selection.interface_kind == byte_of(InterfaceKind::Can)) {
    const bool present = found != nullptr && std::holds_alternative<BusSettings>(found->settings);
    return present ? EditorPage::CanForm : EditorPage::CanMissing;
  }
  if (selection.interface_kind == byte_of(InterfaceKind::Lin)) {
    const bool present = found != nullptr && std::holds_alternative<LinSettings>(found->settings);
    return present ? EditorPage::LinPage : EditorPage::LinMissing;
  }
  return EditorPage::NoSettings;
}

EditorPage module_page(const Project& project, const BusEditorSelection& selection) {
  const std::optional<std::uint8_t> kind = module_kind(project, selection);
  if (!kind) return EditorPage::Nothing;
  const bool can = selection.interface_kind == byte_of(InterfaceKind::Can);
  const bool canfd = selection.interface_kind == byte_of(InterfaceKind::CANFD);
  const bool lin = selection.interface_kind == byte_of(InterfaceKind::Lin);
  // Log All and Errors come first because they hold for every interface kind. The tests after them
  // need the right bus as well, so a schedule module on a CAN bus, or a filter module on a CAN FD
  // one, falls through to ItemSettings.
  if (*kind == kLogAll || *kind == kLinLogAll) return EditorPage::LogAll;
  if (*kind == kErrors) return EditorPage::Errors;
  if ((can || canfd) && *kind == kXcp) return EditorPage::XcpPanel;
  if (can && *kind == kFilter) return EditorPage::CanFilters;
  if (can && *kind == kJ1939) return EditorPage::J1939;
  if (lin && *kind == kSchedule) return EditorPage::LinSchedules;
  return EditorPage::ItemSettings;
}

// The false turns key repeat off, so a held Escape counts once and does not go on to close the
// next window.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// A pending request for the cloud settings editor becomes the page it opens
// on, left in the context memory for it.
void hand_over_account_request(app::App& app, gui::DrawArea& area) {
  auto& request = app.project_window.editor_request;
  if (!request) return;
  constexpr std::array<std::uint8_t, 3> kPages = {0, 2, 3};
  const auto number = static_cast<std::size_t>(*request);
  // Requests 0, 1 and 2 become pages 0, 2 and 3. A number beyond the table stores nothing, but the
  // request is still cleared below, so it does not come back every frame.
  if (number < kPages.size()) area.memory().insert<std::uint8_t>(account_editor_page_key(), kPages[number]);
  request.reset();
}

bool item_settings(app::App& app, gui::DrawArea& area, const ItemReference& item) {
  const auto& panel = app.bus_editor.pages.item_settings;
  if (!panel) return false;
  // Lent to the panel for this call only.
  const std::vector<haldora_services::rsa_keys::LoggerKey> keys = haldora_services::rsa_keys::cached_logger_keys();
  return panel(area, app.project_window.project, item, keys);
}

ItemReference item_reference(const Project& project, const BusEditorSelection& selection) {
  const std::uint8_t index = selection.interface_index;
  // Such an item is known by its index alone; the leading 1 tells it from a module, which has 0
  // there.
  if (selection.level == kOtherItem) return {1, index, 0, 0, 0};
  // The fallback is not met on the way to an item panel: `editor_page` gives ItemSettings for a
  // module only after `module_kind` has found one.
  const std::uint8_t kind = module_kind(project, selection).value_or(0);
  return {0, index, kind, selection.interface_kind, selection.element_index};
}

// The title of the window for this selection: only item panels that carry
// one have a title row.
std::string window_title(const app::App& app, const BusEditorSelection& selection) {
  const auto& title = app.bus_editor.pages.item_title;
  // An empty title is the sign for "no title row", which the window tests both when it reserves
  // the space and when it draws.
  if (!title || editor_page(app.project_window.project, selection) != EditorPage::ItemSettings) return {};
  return title(app.project_window.project, item_reference(app.project_window.project, selection));
}

constexpr float kTitleHeight = 30.0f;

// The title row over the window's page: the title on white, left-aligned,
// and the close cross at the right; true when the cross was clicked.
bool title_row(gui::DrawArea& area, ImGuiWindow* window, const std::string& title) {
  const ImVec2 origin = window->Pos;
  // The floor keeps the cross to the right of the window's left edge while the window has next to
  // no width: at 120 it starts at 94.
  const float width = std::max(window->Size.x, 120.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const wf::LaidText laid = wf::layout_text(area.context(), title, font, wf::rgb(0x000000), false, 0.0f);
  wf::paint_text(area.painter(), {origin.x + 30.0f, origin.y + (kTitleHeight - laid.size.y) * 0.5f}, laid);
  draw->AddLine({origin.x, origin.y + kTitleHeight}, {origin.x + width, origin.y + kTitleHeight}, wf::rgb(0xA0A0A0));
  // The row is placed by screen position, over content already laid out, so the layout cursor is
  // put back afterwards.
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  // In a window 300 wide the 22-point cross box runs from 274 to 296, which leaves 4 points at the
  // right.
  const ImVec2 cross_at{origin.x + width - 26.0f, origin.y + 4.0f};
  ImGui::SetCursorScreenPos(cross_at);
  const bool clicked = area.enabled() && ImGui::InvisibleButton("##title-close", {22.0f, 22.0f});
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) draw->AddRectFilled(cross_at, {cross_at.x + 22.0f, cross_at.y + 22.0f}, wf::rgb(0xE81123));
  const ImU32 ink = hovered ? wf::rgb(0xFFFFFF) : wf::rgb(0x000000);
  const ImVec2 c{cross_at.x + 11.0f, cross_at.y + 11.0f};
  draw->AddLine({c.x - 4.0f, c.y - 4.0f}, {c.x + 4.0f, c.y + 4.0f}, ink, 1.5f);
  draw->AddLine({c.x - 4.0f, c.y + 4.0f}, {c.x + 4.0f, c.y - 4.0f}, ink, 1.5f);
  ImGui::SetCursorScreenPos(saved);
  return clicked;
}

bool page_body(const PageBody& body, app::App& app, gui::DrawArea& area, const BusEditorSelection& selection) {
  // A page without a callback draws nothing and counts as unchanged.
  return body ? body(app, area, selection) : false;
}

// ImGui keeps a window's size and state under its name, so the name must stay the same while the
// window is open, and a new counter value starts a fresh one.
std::string window_name(std::uint64_t counter) { return fmt::format("##haldora-bus-editor-{}", counter); }

}  // namespace

// Depends on the project and the selection alone and keeps nothing, so the window, its title and
// the form can each ask again. A level outside the four cases gives Nothing.
EditorPage editor_page(const Project& project, const BusEditorSelection& selection) {
  switch (selection.level) {
    case kProjectItself:
      return EditorPage::Summary;
    case kBusSelection:
      return bus_page(project, selection);
    case kModuleSelection:
      return module_page(project, selection);
    case kOtherItem:
      return EditorPage::ItemSettings;
    default:
      return EditorPage::Nothing;
  }
}

bool editor_form(app::App& app, gui::DrawArea& area, bool& ldf_request) {
  // A copy, so that the disabling and the form style stay with the page and do not reach the
  // caller's area.
  gui::DrawArea page = area;
  if (!project_editable(app)) page.disable();
  wf::apply_form_style(page);
  // Made after the disabling above, from the page's final state, and named so that it lasts
  // through the switch; an unnamed temporary would end on this line.
  const gui::AreaInputScope deaf(page);
  // Taken by value, so a page that moves the tree's selection while it draws does not change the
  // selection it was given.
  const BusEditorSelection selection = app.scheme.window.selection;
  const EditorPages& pages = app.bus_editor.pages;
  const std::uint8_t index = selection.interface_index;
  switch (editor_page(app.project_window.project, selection)) {
    case EditorPage::Summary:
      if (pages.summary) pages.summary(app, page);
      return false;
    case EditorPage::CanForm:
      return page_body(pages.can_form, app, page, selection);
    case EditorPage::LinPage:
      return page_body(pages.lin_page, app, page, selection);
    case EditorPage::NoSettings:
      label_page(page, i18n::tr("This bus has no settings."));
      return false;
    case EditorPage::CanMissing:
      label_page(page, can_missing_sentence(index));
      return false;
    case EditorPage::LinMissing:
      label_page(page, lin_missing_sentence(index));
      return false;
    case EditorPage::LogAll:
      information_page(page, i18n::tr("Log All"),
                       log_all_sentence(static_cast<InterfaceKind>(selection.interface_kind), index));
      return false;
    case EditorPage::Errors:
      information_page(page, i18n::tr("Errors"), errors_sentence(index));
      return false;
    case EditorPage::CanFilters:
      return page_body(pages.can_filters, app, page, selection);
    case EditorPage::J1939:
      return page_body(pages.j1939, app, page, selection);
    case EditorPage::LinSchedules:
      // `ldf_request` only carries the wish out; the caller opens the picker once the window has
      // ended.
      return pages.lin_schedules ? pages.lin_schedules(app, page, selection, ldf_request) : false;
    case EditorPage::ItemSettings:
      return item_settings(app, page, item_reference(app.project_window.project, selection));
    case EditorPage::XcpPanel:  // drawn by the window in its own place
    case EditorPage::Nothing:
      return false;
  }
  return false;
}

void show_editor_window(app::App& app, gui::DrawArea& area) {
  hand_over_account_request(app, area);
  BusEditorFields& editor = app.bus_editor;
  if (editor.pending.level == kNoWindow || !(editor.pending == app.scheme.window.selection)) {
    // Another tree selection hides the window until it is requested again.
    if (editor.pending.level != kNoWindow) app.scheme.window.popup_rect.reset();
    editor.pending.level = kNoWindow;
    // A close request raised with no window shown would close the next one.
    widgets::take_close_request(area);
    return;
  }
  const bool editable = project_editable(app);
  const bool escape = escape_pressed();
  const BusEditorSelection selection = app.scheme.window.selection;

  if (editor_page(app.project_window.project, selection) == EditorPage::XcpPanel) {
    gui::DrawArea panel_area = area;
    if (!editable) panel_area.disable();
    XcpPanelOutcome outcome;
    if (editor.pages.xcp_panel) outcome = editor.pages.xcp_panel(app, panel_area, selection, editor.position);
    if (outcome.changed) project_changed(app);
    // Taken into a variable of its own: inside the condition below, a true `escape` would skip the
    // call, and the request left behind would close the next window.
    const bool close_request = widgets::take_close_request(area);
    if (escape || outcome.close || close_request) {
      forget_xcp_panel_state(app, area);
      take_pending_selection(app);
    }
    return;
  }

  const std::string name = window_name(editor.counter);
  // Kept on the screen at the size it had, and above the status row: a
  // form opened from a tile low in the pane would hang below the screen, or
  // under the status row, with its lowest buttons. Taller than that, its
  // top stays on the screen.
  ImVec2 at = editor.position;
  // The size is the one from the last frame, so the first frame of a new window has none and uses
  // the requested position as it is.
  if (const ImGuiWindow* shown = ImGui::FindWindowByName(name.c_str())) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float dock_bottom = dock::dock_area(app.dock).Max.y;
    // A dock area with no bottom edge yet gives 0, and the full display height stands in for it.
    const float bottom = dock_bottom > 0.0f ? std::min(display.y, dock_bottom) : display.y;
    // With a display 1280 wide and a window of 300, a requested x of 1100 becomes 980. The outer
    // max wins when the window is larger than the room, so its left and top edges stay visible.
    at.x = std::max(0.0f, std::min(at.x, display.x - shown->Size.x));
    at.y = std::max(0.0f, std::min(at.y, bottom - shown->Size.y));
  }
  ImGui::SetNextWindowPos(at, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, wf::rgb(0xFFFFFF));
  ImGui::PushStyleColor(ImGuiCol_Border, wf::rgb(0xA0A0A0));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  bool changed = false;
  bool ldf_request = false;
  bool cross = false;
  ImRect rect;
  // Worked out before the page draws, so the reserved space and the title row agree even if the
  // page changes the project in this frame.
  const std::string title = window_title(app, selection);
  if (ImGui::Begin(name.c_str(), nullptr, kFlags)) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Above the panes, whichever was clicked last; its open lists above it.
    gui::raise_below_popups(window);
    // `title_row` paints at fixed places and does not move the page down, so its height is
    // reserved here; without this the page would start under the title.
    if (!title.empty()) ImGui::Dummy({1.0f, kTitleHeight});
    gui::DrawArea window_area = gui::DrawArea::current(area.context());
    changed = editor_form(app, window_area, ldf_request);
    if (!title.empty()) {
      // The cross is the mouse's way out where the page has no OK.
      gui::DrawArea title_area = gui::DrawArea::current(area.context());
      // A project that cannot be edited takes the cross away as well, but Escape still closes the
      // window.
      if (!editable) title_area.disable();
      cross = title_row(title_area, window, i18n::tr(title.c_str()));
    }
    rect = window->Rect();
  }
  // ImGui wants End after every Begin, whatever Begin returned, so this stands outside the if. The
  // pops must match the two colours and three style variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);

  app.scheme.window.popup_rect = rect;
  // Comes before the closing below, so a change made in the same frame as a close is still
  // reported.
  if (changed) project_changed(app);
  if (ldf_request && editor.pages.open_lin_database_picker) editor.pages.open_lin_database_picker(app);
  const bool close_request = widgets::take_close_request(area);
  if (escape || close_request || cross) take_pending_selection(app);
}

}  // namespace haldora::bus_editor::can_bus
