/*
 * Draws the live databases window from an input record and turns clicks into entries of a requests
 * record; no project is changed and no file is read here. show_dbc_window lays out the rows at
 * fixed coordinates and leaves each button to a helper, and these all draw through form_button.
 * Requests are set but not reset, so a record kept between frames still holds the earlier ones.
 * The drop areas, by contrast, are rebuilt from nothing on each call. The box text, caption and
 * hover text come from functions that draw nothing.
 */
#include "live/dbc_window.hpp"

#include <fmt/format.h>

#include <string_view>

#include "haldora/common/files.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "library/labels.hpp"
#include "live/bus_databases.hpp"
#include "live/texts.hpp"

namespace haldora::live {

namespace wf = editors::winforms;

namespace {

constexpr ImU32 kBlack = IM_COL32(0x00, 0x00, 0x00, 0xFF);
// Also a marker: show_dbc_window adds the wrong-DBC tooltip only to a match status with exactly
// this colour, so code that fills BusMatchStatus depends on this value.
constexpr ImU32 kCrimson = IM_COL32(0xDC, 0x14, 0x3C, 0xFF);
constexpr ImU32 kDimGrey = IM_COL32(0x69, 0x69, 0x69, 0xFF);
constexpr ImU32 kGrey = IM_COL32(0x80, 0x80, 0x80, 0xFF);

// Takes coordinates measured from the area's top left corner and returns a screen rectangle: with
// that corner at (100, 200), the arguments 12, 10, 450, 30 give (112, 210) to (562, 240).
ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

// An 80 × 24 form button; a disabled one shows greyed and reports nothing.
bool form_button(gui::DrawArea& area, ImVec2 position, std::string_view text, bool enabled, std::string_view salt,
                 std::string_view hover = {}) {
  const ImRect rect = at(area, position.x, position.y, kDbcButtonWidth, kDbcButtonHeight);
  gui::DrawArea place = area.child(rect, area.make_id(salt));
  if (!enabled) place.disable();
  wf::ButtonStyle style;
  style.text = text;
  const gui::Response response = wf::button(place, style, rect);
  if (!hover.empty()) wf::hover_tooltip(response, hover);
  return enabled && response.clicked;
}

// Kind and number together keep the ids of equal buttons on different rows apart: "change" on bus
// 2 of kind 0 becomes "change-0-2".
std::string row_salt(std::string_view what, const BusDatabaseRow& row) {
  return fmt::format("{}-{}-{}", what, row.kind, row.number);
}

// An empty list gives an empty string, which database_box_text relies on to leave out its " + ".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

// A waiting file takes precedence over the decode-off notice.
std::string dbc_window_caption(const std::optional<std::filesystem::path>& waiting_file, bool decode_off) {
  if (waiting_file) {
    const std::string name = file_name_text(*waiting_file);
    // The question's Chinese form puts the file first.
    if (i18n::current_language() == i18n::UiLanguage::Chinese) return fmt::format("{} 用于哪条总线？", name);
    return fmt::format("Which bus is {} for?", name);
  }
  if (decode_off) {
    return std::string(
        i18n::tr("The DBC on each bus, from the project. Decode is off (right-click Live), so Live shows raw frames."));
  }
  return std::string(i18n::tr(
      "The DBC on each bus, from the project. Changes apply at once. You can also drop a DBC file here or on Live."));
}

DatabaseBoxText database_box_text(const BusDatabaseRow& row, const std::optional<DbcWindowJob>& job) {
  // A load on this row's bus hides its databases until the job is gone. The file name is missing
  // while the file is still being chosen.
  if (job && job->kind == row.kind && job->number == row.number) {
    if (!job->file_name) return {std::string(i18n::tr("Choosing a file…")), kDimGrey};
    // The pattern is a translation looked up at run time, hence fmt::runtime. Each translation
    // must keep a valid placeholder, as fmt throws on a malformed pattern.
    return {fmt::format(fmt::runtime(std::string(i18n::tr("Reading {}…"))), *job->file_name), kDimGrey};
  }
  if (row.databases.empty() && row.module_databases.empty()) return {"\u2014", kGrey};
  // Module databases are not named, however many there are: regular ones A and B plus two of a
  // module read "A, B + module", and a module's alone read "module".
  std::string text = joined(row.databases);
  if (!row.module_databases.empty()) {
    if (!text.empty()) text += " + ";
    text += i18n::tr("module");
  }
  return {std::move(text), row.conflict ? kCrimson : kBlack};
}

void change_menu_items(gui::DrawArea& area, const BusDatabaseRow& row, DbcWindowRequests& requests) {
  const ImVec2 origin = area.rect().Min;
  float y = origin.y;
  // change_menu_button sizes the popup with this same step, so the two must change together. With
  // a spacing of 4 and three candidates, four entries of 26 make 104 points.
  const float step = 22.0f + area.style().item_spacing.y;
  for (const DatabaseCandidate& candidate : row.candidates) {
    // The row stores labels, so the tick compares labels, while the request carries the
    // candidate's name.
    const bool current = std::ranges::find(row.databases, candidate.label) != row.databases.end();
    const std::string text = current ? fmt::format("\u2713 {}", candidate.label) : candidate.label;
    area.set_cursor({origin.x, y});
    ImGui::PushID(candidate.name.c_str());
    if (wf::flat_button(area, text, std::nullopt, true)) requests.change = ChangeRequest{row.kind, row.number, candidate.name};
    ImGui::PopID();
    y += step;
  }
  area.set_cursor({origin.x, y});
  if (wf::flat_button(area, i18n::tr("From a file…"), std::nullopt, true))
    requests.load_file = LoadFileRequest{row.kind, row.number, std::nullopt};
}

void change_menu_button(gui::DrawArea& area, ImVec2 position, bool enabled, const BusDatabaseRow& row,
                        DbcWindowRequests& requests) {
  const std::string popup = row_salt("change-menu", row);
  if (form_button(area, position, i18n::tr("Change…"), enabled, row_salt("change", row))) {
    // Applies to the next window begun, which is the popup below, and puts it right under the
    // button.
    ImGui::SetNextWindowPos({area.rect().Min.x + position.x, area.rect().Min.y + position.y + kDbcButtonHeight});
    ImGui::OpenPopup(popup.c_str());
  }
  // ImGui reads padding and background when the popup begins, so both are pushed before it. They
  // are popped outside the if, which keeps the stacks balanced while the menu is closed.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4.0f, 4.0f});
  ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(0xFF, 0xFF, 0xFF, 0xFF));
  if (ImGui::BeginPopup(popup.c_str(), ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
    const float height = (22.0f + area.style().item_spacing.y) * static_cast<float>(row.candidates.size() + 1);
    const ImVec2 from = ImGui::GetCursorScreenPos();
    // The entries are placed by coordinates, so this reserves the room the popup sizes itself to.
    // The cursor position is taken first because Dummy moves it.
    ImGui::Dummy({208.0f, height});
    gui::DrawArea menu = gui::DrawArea::current(area.context()).child(
        ImRect(from, {from.x + 208.0f, from.y + height}), area.make_id(popup));
    // The record is shared by all rows, so the menu closes only if the request was made by its own
    // entries and not earlier in the frame.
    const bool before = requests.change.has_value() || requests.load_file.has_value();
    change_menu_items(menu, row, requests);
    if (!before && (requests.change || requests.load_file)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void use_here_button(gui::DrawArea& area, ImVec2 position, bool enabled, const BusDatabaseRow& row,
                     const std::filesystem::path& waiting_file, DbcWindowRequests& requests) {
  if (form_button(area, position, i18n::tr("Use here"), enabled, row_salt("use-here", row)))
    requests.load_file = LoadFileRequest{row.kind, row.number, waiting_file};
}

void remove_button(gui::DrawArea& area, ImVec2 position, bool enabled, const BusDatabaseRow& row,
                   DbcWindowRequests& requests) {
  if (form_button(area, position, i18n::tr("Remove"), enabled, row_salt("remove", row)))
    requests.remove = BusRef{row.kind, row.number};
}

void save_project_button(gui::DrawArea& area, ImVec2 position, bool enabled, DbcWindowRequests& requests) {
  if (form_button(area, position, i18n::tr("Save project"), enabled, "save-project",
                  i18n::tr("Database changes are kept when the project is saved")))
    requests.save = true;
}

void show_dbc_window(gui::DrawArea& area, const DbcWindowInput& input, DbcWindowRequests& requests,
                     std::vector<BusDropArea>& drop_areas) {
  const ImVec2 origin = area.rect().Min;
  const std::string caption = dbc_window_caption(input.waiting_file, input.decode_off);
  if (input.waiting_file) {
    wf::paint_caption(area, at(area, 12, 10, 450, 30), caption, kBlack);
    if (form_button(area, {468, 10}, i18n::tr("Cancel"), true, "cancel-waiting")) requests.cancel_waiting = true;
  } else {
    wf::paint_caption(area, at(area, 12, 10, 536, 30), caption, kBlack);
  }

  drop_areas.clear();
  for (std::size_t i = 0; i < input.rows.size(); ++i) {
    const BusDatabaseRow& row = input.rows[i];
    const float y = 46.0f + kDbcRowHeight * static_cast<float>(i);
    // The areas adjoin without overlapping: row 0 covers 43 to 73 and row 1 covers 73 to 103.
    // BusDropArea excludes its lower edge, so a drop at 73 belongs to row 1 alone.
    drop_areas.push_back({row.kind, row.number, {origin.x, origin.y + y - 3.0f}, {origin.x + kDbcWindowWidth, origin.y + y + 27.0f}});
    wf::paint_caption(area, at(area, 12, y + 4, 50, 20), bus_text(row.kind, row.number), kBlack);

    const DatabaseBoxText box = database_box_text(row, input.job);
    const gui::Response text = wf::paint_caption(area, at(area, 64, y + 4, 196, 20), box.text, box.colour);
    // During a load the box shows progress, so hovers about a conflict or a module would not fit
    // its text.
    const bool job_here = input.job && input.job->kind == row.kind && input.job->number == row.number;
    if (!job_here && row.conflict) {
      wf::hover_tooltip(text, i18n::tr("These describe the same message: the first one's signals are used. Change… "
                                       "keeps only the one you pick."));
    } else if (!job_here && !row.module_databases.empty()) {
      wf::hover_tooltip(text, fmt::format("{}: {}", i18n::tr("A UDS/XCP module's own database, kept by Change… and Remove"),
                                          joined(row.module_databases)));
    }

    // A missing or empty status leaves this column blank.
    if (i < input.statuses.size() && input.statuses[i]) {
      const BusMatchStatus& status = *input.statuses[i];
      const gui::Response hover = wf::paint_caption(area, at(area, 264, y + 4, 112, 20), status.text, status.colour);
      if (status.colour == kCrimson)
        wf::hover_tooltip(hover, i18n::tr("Frames arrive on this bus but none has an ID in its DBC: probably the wrong DBC."));
    }

    ImGui::PushID(static_cast<int>(i));
    if (input.waiting_file) {
      // Decided per row, since a file may suit one kind of bus and not the other.
      const bool fits = common::is_bus_database_file(library::path_text(*input.waiting_file), row.kind == kLinBus);
      use_here_button(area, {380, y}, !input.busy && fits, row, *input.waiting_file, requests);
    } else {
      change_menu_button(area, {380, y}, !input.busy, row, requests);
      // Only regular databases count: a row showing just "module" has nothing to remove.
      remove_button(area, {468, y}, !input.busy && !row.databases.empty(), row, requests);
    }
    ImGui::PopID();
  }

  // With two rows this is 114: the message spans 114 to 148 and the buttons 120 to 144, within a
  // content height of 160.
  const float bottom = dbc_window_bottom(input.rows.size());
  if (input.message) {
    wf::paint_caption(area, at(area, 12, bottom, 360, 34), input.message->text.str(),
                      input.message->failure ? kCrimson : kBlack);
  }
  if (input.project_modified) save_project_button(area, {380, bottom + 6}, !input.busy, requests);
  if (form_button(area, {468, bottom + 6}, i18n::tr("Close"), true, "close")) requests.close = true;
}

std::string bus_databases_hover_text(const LiveView& view, const haldora_model::project::Project* project) {
  const std::vector<BusDatabaseRow> rows = bus_database_rows(view, project);
  const std::vector<std::string> lines = bus_database_lines(rows);
  if (lines.empty()) return std::string(i18n::tr("Export settings: no DBC. Click to choose one for a bus."));
  // Two bus lines give a three-line tooltip, the last being the invitation to click.
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  return fmt::format("{}\n{}", text, i18n::tr("Click to change."));
}

}  // namespace haldora::live
