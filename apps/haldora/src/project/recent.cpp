// The recent files of the project window: adding a file, the background
// check for files that disappeared, and the content of the "Recent
// Projects" submenu.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"
#include "project/files.hpp"
#include "project/jobs.hpp"
#include "platform/worker.hpp"

namespace haldora::project::files {

namespace {

namespace pm = haldora_model::project_manager;

// Where the submenu keeps the number of the last frame it was drawn in.
constexpr std::uint64_t kRecentMenuId = 0x7265'6365'6e74'6d6eULL;

constexpr const char* kFigureSpace = "\u2007";

// Metadata that cannot be read counts as missing.
bool names_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory;
}

// Takes the check's result when it is there; asks to be drawn again soon
// while it is not, so the result shows without user input.
void collect_stale_files(ProjectWindowState& window, gui::GuiContext& context) {
  if (!window.recent_check) return;
  std::optional<std::vector<std::string>> stale;
  {
    std::lock_guard lock(window.recent_check->lock);
    stale = std::exchange(window.recent_check->stale, std::nullopt);
  }
  if (!stale) {
    context.request_repaint_after(std::chrono::milliseconds(100));
    return;
  }
  window.recent_check.reset();
  std::erase_if(window.recent_files.paths, [&](const std::string& path) {
    return std::find(stale->begin(), stale->end(), path) != stale->end();
  });
}

}  // namespace

void add_recent_file(app::App& app, const std::filesystem::path& path) {
  if (auto stored = pm::add_recent_file(app.project_window.recent_files, path); !stored)
    set_status_error(app, i18n::Text::trf("Recent files: {}", i18n::Text::known(stored.error())));
}

void find_stale_recent_files(std::vector<std::string> paths, const std::shared_ptr<RecentCheck>& slot) {
  std::vector<std::string> stale;
  for (std::string& path : paths) {
    if (pm::names_plain_file(path)) continue;
    // A file gone from a folder that is still there was deleted or moved;
    // one whose folder is gone too may be on a drive that is not plugged in.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty() && names_folder(parent)) stale.push_back(std::move(path));
  }
  std::lock_guard lock(slot->lock);
  slot->stale = std::move(stale);
}

std::string recent_file_caption(std::size_t number, std::string_view path) {
  return fmt::format("{}{} {}", number < 10 ? "  " : "", number, path);
}

bool recent_files_menu(app::App& app, gui::GuiContext& context) {
  ProjectWindowState& window = app.project_window;
  pm::RecentFiles& recent = window.recent_files;
  const bool enabled = !file_dialog_running(app) && !job_holds_project(app);

  // The submenu was not drawn in the previous frame: it opens now.
  const int frame = ImGui::GetFrameCount();
  const std::optional<int> drawn = context.memory().read<int>(kRecentMenuId);
  if ((!drawn || *drawn < frame - 1) && !window.recent_check) {
    auto slot = std::make_shared<RecentCheck>();
    window.recent_check = slot;
    // The check reads up to ten paths, which can hang on a network drive
    // that does not answer: never on this thread. A check that cannot run
    // marks nothing stale.
    platform::worker::start_worker(
        "Recent files check",
        [paths = recent.paths, slot]() mutable { find_stale_recent_files(std::move(paths), slot); }, nullptr);
  }
  context.memory().insert<int>(kRecentMenuId, frame);
  collect_stale_files(window, context);

  std::optional<std::string> chosen;
  for (std::size_t i = 0; i < recent.paths.size(); ++i) {
    std::string caption = recent_file_caption(i + 1, recent.paths[i]);
    // Hinted glyphs round two spaces and a digit to different widths; the
    // figure space is exactly one digit wide, so the paths line up.
    if (caption.starts_with("  ")) caption.replace(0, 2, kFigureSpace);
    if (common::menu_entry(caption.c_str(), enabled).clicked && !chosen) chosen = recent.paths[i];
  }
  if (!recent.paths.empty()) {
    ImGui::Separator();
    if (common::menu_entry(i18n::tr("Clear"), true).clicked) {
      recent.paths.clear();
      if (auto written = pm::write_recent_files(recent); !written)
        set_status_error(app, i18n::Text::trf("Recent files: {}", i18n::Text::known(written.error())));
    }
  }
  if (!chosen) return false;
  jobs::begin_operation(app, request::OpenFile{std::move(*chosen)}, app.context);
  return true;
}

}  // namespace haldora::project::files

namespace haldora::project::main_window {

std::function<bool()> recent_files_closure(app::App& app, gui::GuiContext& context) {
  return [&app, &context] { return files::recent_files_menu(app, context); };
}

}  // namespace haldora::project::main_window
