/*
 * Decides how a save or a database link proceeds, and draws the questions asked on the way. The
 * bodies are immediate-mode: they run once per frame, keep the user's input in the dialog state
 * passed in and report a click for that frame only. Saving without a question goes from
 * run_on_current_file to start_save; otherwise a dialog is put into the window's project_dialog.
 * What should happen after the save travels along as an optional ProjectRequest, inside the dialog
 * or the save job, so it must be moved on at each step or it is lost.
 */
#include "project/files.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/library.hpp"
#include "project/bus_links.hpp"
#include "project/file_jobs.hpp"
#include "project/jobs.hpp"
#include "project/scheme/section.hpp"
#include "project/scheme_items.hpp"

namespace haldora::project {

namespace {

namespace wf = editors::winforms;

// The last component of a path as text; empty when the path ends in a
// separator or is empty.
std::string final_component(std::string_view path) {
  return std::filesystem::path(std::string(path)).filename().string();
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Goes by the last extension of the last component, ignoring the case of ASCII letters:
// "Bench.ZPF" gives 0 and "a.b.xml" gives 1. A name whose only dot comes first, such as ".xml",
// has no extension and gives 2.
std::uint8_t file_kind(std::string_view path) {
  const std::string name = final_component(path);
  if (name.empty() || name == "..") return 2;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return 2;
  std::string extension = fenwyr_core::utf8::repair(name.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(), ascii_lower);
  if (extension == "zpf") return 0;
  if (extension == "xml") return 1;
  return 2;
}

void run_on_current_file(app::App& app, std::optional<ProjectRequest> follow_up) {
  ProjectWindowState& window = app.project_window;
  if (window.current_file) {
    const std::uint8_t kind = file_kind(window.current_file->string());
    if (kind == 1) {
      // XML cannot keep items that hold nothing, so the save stops here and the dialog takes over
      // the follow-up, the question and the file. Nothing is written until it is answered.
      if (auto question = files::xml_drops_items_question(window.project)) {
        window.project_dialog = dialog::XmlDropsItems{std::move(follow_up), std::move(*question), *window.current_file};
        return;
      }
    }
    // Kinds 0 and 1 are also start_save's format numbers, so the kind is passed straight on. Kind
    // 2 has no format and falls through to Save As, like a project without a file.
    if (kind <= 1) {
      start_save(app, FileReference{*window.current_file, 0}, kind, std::move(follow_up));
      return;
    }
  }
  ask_save_as(app, std::move(follow_up));
}

void ask_save_as(app::App& app, std::optional<ProjectRequest> follow_up) {
  ProjectWindowState& window = app.project_window;
  // Preselects 1, XML, only if there is a codec. This has to agree with save_as_body, which greys
  // that button without one; otherwise the dialog would open on a choice the user cannot make.
  window.project_dialog = dialog::SaveAs{std::move(follow_up), std::uint8_t(window.codec ? 1 : 0)};
}

}  // namespace haldora::project

namespace haldora::project::files {

namespace {

namespace wf = editors::winforms;

// Turns form coordinates into screen coordinates. With the area's corner at (100, 50), the box 31,
// 27, 66, 17 becomes (131, 77) to (197, 94).
ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

ImVec2 point(const gui::DrawArea& area, float x, float y) { return {area.rect().Min.x + x, area.rect().Min.y + y}; }

// A one-line text in the 8.25-point form font.
void line(gui::DrawArea& area, float x, float y, std::string_view text, ImU32 colour = wf::rgb(0x000000)) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  wf::paint_text_at(area, at(area, x, y, area.rect().GetWidth() - x, 16.0f), text, font, colour,
                    wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

// A control drawn in an area of its own, greyed and deaf while `enabled`
// is false.
gui::DrawArea control_area(const gui::DrawArea& area, const ImRect& rect, std::string_view salt, bool enabled) {
  // Disabling acts on the child, so the rest of the dialog stays usable. The salt gives the child
  // its id and should differ between the controls of one dialog.
  gui::DrawArea control = area.child(rect, area.make_id(salt));
  if (!enabled) control.disable();
  return control;
}

// The OK and Cancel pair, looked up or shown as written; the body's answer.
std::uint8_t ok_cancel(gui::DrawArea& area, ImVec2 ok, ImVec2 cancel, bool ok_enabled, bool looked_up) {
  std::uint8_t answer = kBodyNone;
  {
    gui::DrawArea button = control_area(area, ImRect(point(area, ok.x, ok.y), point(area, ok.x + 75, ok.y + 23)),
                                        "ok", ok_enabled);
    if (wf::dialog_button(button, looked_up ? i18n::tr("OK") : "OK", point(area, ok.x, ok.y), true))
      answer = kBodyOk;
  }
  // The button call stands left of the && on purpose: it also draws the button, and with the test
  // first Cancel would vanish in the frame OK is clicked. OK wins if both report a click.
  if (wf::dialog_button(area, looked_up ? i18n::tr("Cancel") : "Cancel", point(area, cancel.x, cancel.y)) &&
      answer == kBodyNone)
    answer = kBodyCancel;
  return answer;
}

bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

}  // namespace

// Any kind other than 2 and 3 reads as DBC, so an unknown number still gets a word.
std::string_view kind_word(std::uint8_t kind) {
  if (kind == 2) return "LDF";
  if (kind == 3) return "A2L";
  return "DBC";
}

std::string bus_caption(std::uint8_t kind, std::uint8_t interface) {
  return fmt::format("{} {}", kind == 2 ? "LIN" : "CAN", interface);
}

std::pair<bool, std::uint8_t> save_changes_body(gui::DrawArea& area) {
  wf::apply_form_style(area);
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 9.0f);
  wf::paint_text_at(area, at(area, 23, 32, 300, 18), i18n::tr("Save changes?"), font, wf::rgb(0x000000),
                    wf::alignment(wf::kAlignStart, wf::kAlignStart));
  // The captions are shown as written in both languages.
  constexpr std::pair<const char*, float> kButtons[] = {{"Save", 91.0f}, {"Don't Save", 172.0f}, {"Cancel", 253.0f}};
  std::pair<bool, std::uint8_t> answer{false, 0};
  for (std::uint8_t i = 0; i < 3; ++i) {
    // As in ok_cancel, the button is drawn before answer.first is tested, so all three appear
    // every frame. The index is the answer: a click on "Don't Save" gives {true, 1}, and later
    // buttons cannot replace it.
    if (wf::dialog_button(area, kButtons[i].first, point(area, kButtons[i].second, 95.0f), i == 0) && !answer.first)
      answer = {true, i};
  }
  return answer;
}

std::uint8_t save_as_body(dialog::SaveAs& state, bool codec_present, gui::DrawArea& area) {
  wf::apply_form_style(area);
  {
    const ImRect rect = at(area, 31, 27, 66, 17);
    gui::DrawArea xml = control_area(area, rect, "xml", codec_present);
    wf::radio_button_u8(xml, rect, state.choice, 1, i18n::tr("XML File"));
  }
  wf::radio_button_u8(area, at(area, 31, 59, 77, 17), state.choice, 0, i18n::tr("Project File"));
  return ok_cancel(area, {122, 115}, {206, 115}, true, true);
}

std::optional<std::string> xml_drops_items_question(const haldora_model::project::Project& project) {
  const std::vector<PlacedItem> items = items_holding_nothing(project);
  if (items.empty()) return std::nullopt;
  std::string text(i18n::tr("These items hold nothing yet, and an XML file keeps only the settings of the items:"));
  for (const PlacedItem& item : items) {
    // An owning copy: the view made from it in the next statement must not outlive the text it
    // points to.
    const std::string box = scheme::scheme_box({item.interface_kind, item.interface_index}).title;
    text += fmt::format("\n  {}: {}", i18n::tr(std::string_view(box)), i18n::tr(default_item_name(item.kind)));
  }
  text += "\n";
  text += i18n::tr("The XML file will not have them; the project file (.zpf) keeps them. Save as XML anyway?");
  return text;
}

std::uint8_t unsaved_project_body(dialog::UnsavedProject& state, gui::DrawArea& area) {
  wf::apply_form_style(area);
  line(area, 24, 21, "Project is not saved. What do you want to do?");
  wf::radio_button_u8(area, at(area, 27, 52, 120, 17), state.choice, 1, "Save Project");
  wf::radio_button_u8(area, at(area, 27, 82, 260, 17), state.choice, 0, "Continue without saving, as:");
  {
    const ImRect rect = at(area, 45, 104, 250, 21);
    gui::DrawArea box = control_area(area, rect, "name", state.choice == 0);
    wf::TextBoxStyle style;
    // The text box edits the dialog's own string, so the name survives from frame to frame and is
    // still there if the user switches to "Save Project" and back.
    style.text = &state.name;
    wf::text_box(box, style, rect);
  }
  // A name is needed only for going on without saving. With choice 0, a name of nothing but spaces
  // keeps OK grey; with choice 1 the name does not matter.
  const bool ok_enabled = state.choice == 1 || !fenwyr_core::unicode::trim(state.name).empty();
  // The unsaved-project question is shown as written in both languages.
  return ok_cancel(area, {162, 160}, {246, 160}, ok_enabled, false);
}

std::uint8_t link_database_body(dialog::LinkDatabase& state, gui::DrawArea& area) {
  wf::apply_form_style(area);
  const std::string_view word = kind_word(state.kind);
  line(area, 21, 21, chinese() ? fmt::format("将 {} 关联到以下接口", word)
                               : fmt::format("Link {} with the following interfaces", word));
  line(area, 21, 40, i18n::tr("(Used when exporting data files)"));
  for (std::size_t i = 0; i < state.interfaces.size(); ++i) {
    LinkRow& row = state.interfaces[i];
    // The row number enters the widget ids, so boxes with equal captions stay separate. Each
    // PushID needs its PopID before the next row. Rows are 23 apart: the third, i = 2, sits at y =
    // 71 + 46 = 117.
    ImGui::PushID(static_cast<int>(i));
    wf::form_check_box(area, at(area, 24, 71 + 23.0f * static_cast<float>(i), 57, 17), row.ticked,
                       bus_caption(state.kind, row.interface));
    ImGui::PopID();
  }
  // Replacing is offered only when some database has the same messages. link_database repeats this
  // test, so a replace flag left set without the box has no effect.
  if (!state.same_messages.empty()) {
    wf::form_check_box(area, at(area, 110, 71, 220, 17), state.replace,
                       chinese() ? fmt::format("替换旧的 {}", word) : fmt::format("Replace the old {}", word));
    const ImRect note = at(area, 128, 92, 205, 60);
    // Cuts the note off at its 205 by 60 box, so a long list of names cannot run into the buttons
    // below.
    const gui::ClipScope clip(area, note);
    wf::paint_caption(area, note, state.same_messages + " " + std::string(i18n::tr("has the same messages")),
                      wf::rgb(0x696969));
  }
  return ok_cancel(area, {187, 172}, {268, 172}, true, true);
}

void save_and_continue(app::App& app, ProjectRequest request) { run_on_current_file(app, std::move(request)); }

void continue_without_saving(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context) {
  jobs::finish_logger_load(app, std::move(request), context);
}

void answer_unsaved_project(app::App& app, std::string name, PendingSend send, std::uint8_t choice) {
  ProjectWindowState& window = app.project_window;
  // The type held by the pending send picks the request: a link handle becomes CheckLogger, the
  // other kind PrepareCloud. The handle is moved out, so send is spent after this.
  ProjectRequest follow_up = std::visit(
      [](auto& pending) -> ProjectRequest {
        if constexpr (std::is_same_v<std::decay_t<decltype(pending)>, app::LinkHandle>) {
          return request::CheckLogger{std::move(pending)};
        } else {
          return request::PrepareCloud{std::move(pending)};
        }
      },
      send);
  // Choice 1 is "Save Project": the request waits inside the Save As question and the typed name
  // is dropped. Any other choice goes on unsaved.
  if (choice == 1) {
    ask_save_as(app, std::move(follow_up));
    return;
  }
  // Stored trimmed, " bench " as "bench", and set before the load is carried on below.
  window.unsaved_project_name = std::string(fenwyr_core::unicode::trim(name));
  jobs::finish_logger_load(app, std::move(follow_up), window.context);
}

// Tests only the last component without its last extension: "/logs#1/run.zpf" passes, since the
// folder is not looked at, while "run#2.xml" is refused. The returned sentences are fixed because
// the callers look them up with Text::known for the shown language.
std::optional<std::string> check_config_name(std::string_view path) {
  std::string stem = final_component(path);
  if (stem != "..") {
    const std::size_t dot = stem.rfind('.');
    // A leading dot does not start an extension, so ".zpf" stays whole as the stem and is not
    // taken for an empty name.
    if (dot != std::string::npos && dot != 0) stem.resize(dot);
  }
  stem = fenwyr_core::utf8::repair(stem);
  if (fenwyr_core::unicode::trim(stem).empty()) return std::string("Enter a file name");
  constexpr std::string_view kSpecial = "!#$%&()*@^{|}";
  if (stem.find_first_of(kSpecial) != std::string::npos)
    return std::string("Special characters !@#$%^&*(){}| are not allowed in config name");
  return std::nullopt;
}

void link_database(app::App& app, dialog::LinkDatabase link) {
  ProjectWindowState& window = app.project_window;
  auto& project = window.project;
  // Numbers above 3 are clamped to 3 before the cast, so the enum never gets a value beyond that.
  // The LIN flag is read from the number itself.
  const auto kind = static_cast<library::LinkKind>(std::min<std::uint8_t>(link.kind, 3));
  const bool lin = link.kind == 2;
  std::string notes;
  for (const LinkRow& row : link.interfaces) {
    if (!row.ticked) continue;
    // Replacing needs both the tick and known databases with the same messages; otherwise the link
    // is added and no existing one is reported as dropped. The choice holds for all ticked rows,
    // and each is applied on its own.
    if (link.replace && !link.same_messages.empty()) {
      const common::AppliedDatabases applied =
          common::apply_databases(project, link.database_name, kind, lin, row.interface, true);
      if (!applied.unlinked_names.empty()) {
        std::string names;
        // Puts the comma before every name but the first, so "A" and "B" give "A, B".
        for (const std::string& name : applied.unlinked_names) names += (names.empty() ? "" : ", ") + name;
        notes += fmt::format(" Unlinked {} (still in the project).", names);
      }
    } else {
      common::link_database_rows(project, link.database_name, kind, row.interface);
    }
  }
  // Each note starts with a space, which is why the format has none after the full stop. If
  // nothing was unlinked, the status line is left as it is.
  if (!notes.empty()) set_status_info(app, i18n::Text::known(fmt::format("Linked {}.{}", link.text, notes)));
}

}  // namespace haldora::project::files
