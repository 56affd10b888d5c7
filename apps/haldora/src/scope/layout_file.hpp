#pragma once
// The scope layout file: the time-axis mode, the view window, the cursors
// and each channel's visibility, colour and place in the list, saved and
// loaded by background jobs and matched to channels by display name, so a
// layout saved from one log applies to any log with the same channels.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "scope/state.hpp"

namespace haldora::scope {

inline constexpr std::string_view kLayoutHeader = "Haldora scope layout 1";

// The file text of the scope as it stands: header, time axis, view, the
// cursors that are set and one line per channel in list order.
std::string save_layout_text(const ScopeState& scope);

// The layout a file text holds, or the reason it holds none ("Not a Haldora
// scope layout", "Line N: <line> is not valid").
std::expected<ScopeLayout, i18n::Text> parse_layout_text(std::string_view text);

// The file at `path` as a layout; the failure text names the path.
std::expected<ScopeLayout, i18n::Text> read_layout_file(const std::filesystem::path& path);
// Writes the text over `path` through a temporary file that never stays
// behind; the failure text names the path.
std::expected<void, i18n::Text> write_layout_file(const std::filesystem::path& path, std::string_view text);

struct SaveLayoutInputs {
  file_picker::FileDialog dialog;
  std::string text;
};
struct LoadLayoutInputs {
  file_picker::FileDialog dialog;
};
// Job bodies: the dialog, then the file, then the ticket, then the result.
void save_layout_job(file_picker::JobArgs<SaveLayoutInputs, ScopeLayoutResult> args);
void load_layout_job(file_picker::JobArgs<LoadLayoutInputs, ScopeLayoutResult> args);

// Start a job unless the scope runs one or another dialog is busy.
void start_save_layout(ScopeState& scope, const gui::GuiContextHandle& context);
void start_load_layout(ScopeState& scope, const gui::GuiContextHandle& context);

// Once a frame, before the scope is drawn: applies what the layout job sent.
void apply_layout_result(ScopeState& scope, gui::GuiContext& context);

// The sort key of a channel when a layout is applied: its place in the
// file, channels the file does not name last.
std::size_t layout_position_of(const std::unordered_map<std::string, std::size_t>& positions,
                               const ScopeChannel& channel);

// The entries of the scope layout menu; true when one was chosen.
bool show_layout_strip(ScopeState& scope, gui::DrawArea& area, const gui::GuiContextHandle& context);

}  // namespace haldora::scope
