#pragma once
// The project window's pending dialog, drawn once per frame: an answer runs
// its follow-up in the same frame, no answer keeps the dialog for the next.

#include <cstdint>
#include <string>
#include <string_view>

#include "haldora/gui/context.hpp"
#include "haldora_model/project_manager.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// The widget ids of the dialogs, one per variant number: each window keeps
// its own position while it is open.
inline constexpr std::uint64_t kProjectDialogId = 0x7072'6f6a'646c'6700ULL;
constexpr std::uint64_t project_dialog_id(std::size_t variant) { return kProjectDialogId + variant; }

// Called by the frame after the dock; nothing happens while no dialog waits.
void show_project_dialog(app::App& app, gui::GuiContext& context);

// The question before project files are deleted: the folder's text for a
// whole folder, the single project's otherwise.
std::string_view delete_projects_text(const haldora_model::project_manager::FolderChange& change);

// The confirmation sentence before a Run on Cloud takes the logger offline,
// in the thread's language.
std::string run_on_cloud_confirm_text(std::string_view logger_name, std::string_view reach_hint);

}  // namespace haldora::project
