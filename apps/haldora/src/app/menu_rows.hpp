#pragma once
// The rows of the main menus as the menu bar draws them, why an entry or a
// tool-strip button is greyed, where the last frame drew them, and the
// desktop viewers the Help menu starts.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "layout/files.hpp"

namespace haldora::app {

struct App;

// One row of a main menu: an entry, a separator or the "Recent Projects"
// submenu. Texts are in the current language.
struct MenuRow {
  enum class Kind : std::uint8_t { Entry, Separator, RecentProjects };
  Kind kind = Kind::Entry;
  std::string caption;
  std::string hover;
  MenuAction action;
  bool enabled = true;
  // Why a greyed entry cannot be chosen now (its hover text).
  std::string reason;
};

// The rows of the File, View, Layout and Help menus, which the menu bar
// draws. With `app`, entries that cannot act now are greyed with their
// reason; without it every entry is enabled.
std::array<std::vector<MenuRow>, 4> main_menu_rows(const std::vector<layout::LayoutRef>& layouts,
                                                   const App* app = nullptr);

// Why a menu or tool-strip command cannot act now (a project or a logger is
// missing, or the logger is locked), none when it can.
std::optional<std::string_view> command_block(const App& app, MenuActionKind kind);

inline constexpr std::string_view kNeedsProjectText = "Open or create a project first.";
inline constexpr std::string_view kNeedsLoggerText = "Connect a KOLVEN first.";
inline constexpr std::string_view kLockedLoggerText = "The logger is locked. Unlock it first.";

// Where the last frame drew the rows of the open menu (by row; separators'
// and closed menus' left empty) and the main tool strip's buttons (in the
// order of the groups' entries). Kept in the GUI context's memory.
struct MenuDrawing {
  std::array<std::vector<ImRect>, 4> rows;
  std::vector<ImRect> strip;
};
inline constexpr std::uint64_t kMenuDrawingId = 0x6d656e7564726177ULL;
MenuDrawing last_menu_drawing(const App& app);

// The manuals of the Help menu lie in "Help" beside the program in
// `program_folder`. Set once at start-up from where the running program
// lies; until then (and with none) every manual reads as not found, so that
// nothing but the started program depends on what lies beside a binary.
void set_manuals_beside(std::optional<std::filesystem::path> program_folder);

// The frame's step for the viewers the Help menu started: each one that
// ended with a failure leaves a message saying what could not be opened.
void watch_desktop_viewers(App& app);

}  // namespace haldora::app
