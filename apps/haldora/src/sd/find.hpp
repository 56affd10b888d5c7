#pragma once
// Small tool-strip pieces shared by the storage view and the cloud log
// browser: a strip button at a running position, a drop-down face, the find
// bar (full, or folded into a drop-down on a narrow strip) and the search
// that Find next runs over a list of texts.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "haldora/gui/draw_area.hpp"

namespace haldora::sd {

inline constexpr std::string_view kFindIcon = "FenwyrApps.Forms.FormLoggerSD/toolStripButton6.Image";
inline constexpr std::string_view kDropDownIcon = "FenwyrApps.Forms.FormLoggerSD/toolStripDropDownButton1.Image";

gui::Response strip_button(gui::DrawArea& area, float& x, const ImRect& strip, std::string_view caption,
                           std::string_view icon, bool enabled);
gui::Response drop_down_button(gui::DrawArea& area, float& x, const ImRect& strip, std::string_view caption,
                               bool enabled);

struct FindBarResult {
  bool changed = false;
  bool find_next = false;
};
FindBarResult find_bar(gui::DrawArea& area, float& x, const ImRect& strip, std::string& text);

// The next text after `current` (wrapping, `current` itself last) holding
// the trimmed query, ignoring case; none for an empty list or blank query.
std::optional<std::size_t> find_next_match(std::span<const std::string> texts, std::optional<std::size_t> current,
                                           std::string_view query);

}  // namespace haldora::sd
