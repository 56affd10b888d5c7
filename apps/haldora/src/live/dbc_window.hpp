#pragma once
// The live databases window: one row per logger bus with the databases that
// decode it, the load in progress and how well the received frames match,
// with the buttons that pick a project database for a bus, read one from a
// file, unlink a bus's databases, place a dropped file on a bus and save the
// project. The window keeps no state: it is drawn from what the live pane
// hands it and returns what the user asked for; the pane applies that.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "live/database_types.hpp"

namespace haldora_model::project {
struct Project;
}

namespace haldora::live {

struct LiveView;

inline constexpr float kDbcWindowWidth = 560.0f;
inline constexpr float kDbcRowHeight = 30.0f;
inline constexpr float kDbcButtonWidth = 80.0f;
inline constexpr float kDbcButtonHeight = 24.0f;

// The content height for n rows: 30 n + 100; the bottom line lies at 30 n + 54.
inline float dbc_window_height(std::size_t rows) { return kDbcRowHeight * static_cast<float>(rows) + 100.0f; }
inline float dbc_window_bottom(std::size_t rows) { return kDbcRowHeight * static_cast<float>(rows) + 54.0f; }

struct BusRef {
  std::uint8_t kind = kCanBus;
  std::uint8_t number = 0;
  friend bool operator==(const BusRef&, const BusRef&) = default;
};
struct ChangeRequest {
  std::uint8_t kind = kCanBus;
  std::uint8_t number = 0;
  std::string name;
  friend bool operator==(const ChangeRequest&, const ChangeRequest&) = default;
};
struct LoadFileRequest {
  std::uint8_t kind = kCanBus;
  std::uint8_t number = 0;
  std::optional<std::filesystem::path> path;  // none: "From a file…"
  friend bool operator==(const LoadFileRequest&, const LoadFileRequest&) = default;
};

struct DbcWindowRequests {
  bool close = false;
  bool cancel_waiting = false;
  bool save = false;
  std::optional<ChangeRequest> change;
  std::optional<BusRef> remove;
  std::optional<LoadFileRequest> load_file;
};

// The running load as the window shows it: its bus and, once chosen, the
// file's name.
struct DbcWindowJob {
  std::uint8_t kind = kCanBus;
  std::uint8_t number = 0;
  std::optional<std::string> file_name;
};

struct DbcWindowInput {
  std::span<const BusDatabaseRow> rows;
  std::span<const std::optional<BusMatchStatus>> statuses;  // one per row
  bool busy = false;
  std::optional<std::filesystem::path> waiting_file;
  std::optional<DbcWindowJob> job;
  bool decode_off = false;
  std::optional<DatabaseMessage> message;
  bool project_modified = false;
};

// The contents inside the window's content area; fills the requests and
// one drop area per row (screen coordinates).
void show_dbc_window(gui::DrawArea& area, const DbcWindowInput& input, DbcWindowRequests& requests,
                     std::vector<BusDropArea>& drop_areas);

// The row and bottom buttons (80 × 24 at `at`, content coordinates).
void change_menu_button(gui::DrawArea& area, ImVec2 at, bool enabled, const BusDatabaseRow& row,
                        DbcWindowRequests& requests);
void change_menu_items(gui::DrawArea& area, const BusDatabaseRow& row, DbcWindowRequests& requests);
void use_here_button(gui::DrawArea& area, ImVec2 at, bool enabled, const BusDatabaseRow& row,
                     const std::filesystem::path& waiting_file, DbcWindowRequests& requests);
void remove_button(gui::DrawArea& area, ImVec2 at, bool enabled, const BusDatabaseRow& row,
                   DbcWindowRequests& requests);
void save_project_button(gui::DrawArea& area, ImVec2 at, bool enabled, DbcWindowRequests& requests);

// The text of a row's database box and its colour.
struct DatabaseBoxText {
  std::string text;
  ImU32 colour = 0;
  friend bool operator==(const DatabaseBoxText&, const DatabaseBoxText&) = default;
};
DatabaseBoxText database_box_text(const BusDatabaseRow& row, const std::optional<DbcWindowJob>& job);

// The window's caption for the waiting file, or the plain caption.
std::string dbc_window_caption(const std::optional<std::filesystem::path>& waiting_file, bool decode_off);

// The hover text of the live pane's "DBC" button.
std::string bus_databases_hover_text(const LiveView& view, const haldora_model::project::Project* project);

}  // namespace haldora::live
