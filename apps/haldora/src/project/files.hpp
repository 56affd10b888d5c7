#pragma once
// The project window's questions about saving and linking: the bodies of
// their windows, what runs after their answers, and the small checks on
// project file names.

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "project/request.hpp"
#include "project/window.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// What a path names: 0 a project file (.zpf), 1 a configuration XML (.xml),
// 2 anything else.
std::uint8_t file_kind(std::string_view path);

// Saves to the current file with the request as follow-up, or asks Save As
// when the project has none.
void run_on_current_file(app::App& app, std::optional<ProjectRequest> follow_up);
// Raises the Save As question, XML chosen whenever XML can be written.
void ask_save_as(app::App& app, std::optional<ProjectRequest> follow_up);

}  // namespace haldora::project

namespace haldora::project::files {

// The content sizes of the four windows.
inline const ImVec2 kSaveChangesSize{340.0f, 122.0f};
inline const ImVec2 kSaveAsSize{284.0f, 138.0f};
inline const ImVec2 kUnsavedProjectSize{326.0f, 196.0f};
inline const ImVec2 kLinkDatabaseSize{346.0f, 196.0f};

// The answers of the Save As, unsaved-project and link bodies.
inline constexpr std::uint8_t kBodyCancel = 0;
inline constexpr std::uint8_t kBodyOk = 1;
inline constexpr std::uint8_t kBodyNone = 2;

// Each body draws into the window's content area, whose top-left corner its
// positions count from, and answers for this frame.
// (clicked, choice): choice 0 "Save", 1 "Don't Save", 2 "Cancel".
std::pair<bool, std::uint8_t> save_changes_body(gui::DrawArea& area);
// "XML File" is grey and cannot be chosen without the codec.
std::uint8_t save_as_body(dialog::SaveAs& state, bool codec_present, gui::DrawArea& area);
// The question asked before the project is saved as an XML file while some
// of its items hold nothing yet (which the XML cannot keep), in the
// language shown; none when every item holds something.
std::optional<std::string> xml_drops_items_question(const haldora_model::project::Project& project);
std::uint8_t unsaved_project_body(dialog::UnsavedProject& state, gui::DrawArea& area);
std::uint8_t link_database_body(dialog::LinkDatabase& state, gui::DrawArea& area);

// The three-letter word of a database kind: DBC, LDF or A2L.
std::string_view kind_word(std::uint8_t kind);
// The caption of a bus's box in the link question: "LIN n" for an LDF,
// "CAN n" otherwise; shown as written.
std::string bus_caption(std::uint8_t kind, std::uint8_t interface);

// The follow-ups of the save questions.
void save_and_continue(app::App& app, ProjectRequest request);
void continue_without_saving(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context);
void answer_unsaved_project(app::App& app, std::string name, PendingSend send, std::uint8_t choice);

// Why the file name cannot name a configuration; nothing when it can.
std::optional<std::string> check_config_name(std::string_view path);

// "OK" of the link question: links the database to every ticked bus and
// sets the status.
void link_database(app::App& app, dialog::LinkDatabase link);

// Puts the file at the head of the recent files; a failed write of the list
// shows "Recent files: " and the reason in the status line.
void add_recent_file(app::App& app, const std::filesystem::path& path);

// The background check of the recent files: the paths, in list order, whose
// file is gone from a folder that is still there (a folder that is missing
// too, such as an unplugged drive, keeps its files). Stored in the slot.
void find_stale_recent_files(std::vector<std::string> paths, const std::shared_ptr<RecentCheck>& slot);

// A recent file's caption: its number from 1, two spaces before the numbers
// 1 to 9 so that the paths line up, one space, the path.
std::string recent_file_caption(std::size_t number, std::string_view path);

// The content of the open "Recent Projects" submenu: one entry per recent
// file and "Clear". Each opening starts one stale check (never two at once)
// and takes its result when it is there. True when an entry was chosen; it
// goes to the operation guard as a request to open that file.
bool recent_files_menu(app::App& app, gui::GuiContext& context);

}  // namespace haldora::project::files

namespace haldora::project::main_window {

// The closure that draws the open "Recent Projects" submenu's content.
std::function<bool()> recent_files_closure(app::App& app, gui::GuiContext& context);

}  // namespace haldora::project::main_window
