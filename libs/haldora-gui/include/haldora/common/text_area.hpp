#pragma once
// An area of a pane whose widget identity comes from a text, so that the
// same contents keep their widget memory wherever they are drawn, and the
// step that runs the contents inside it.

#include <functional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "haldora/gui/draw_area.hpp"

namespace haldora::common {

using AreaContents = std::function<void(gui::DrawArea&)>;

inline constexpr float kTextAreaMinimum = 64.0f;

// Runs `contents` in `area` (nothing for empty contents).
void call_contents(gui::DrawArea& area, const AreaContents& contents);

// An area at the parent's cursor, `size` wide and high but at least 64 by
// 64, identified by `id_text`; the contents run in it and the parent's
// cursor moves below it. Answers the area's rectangle.
ImRect text_id_area(gui::DrawArea& parent, std::string_view id_text, ImVec2 size, const AreaContents& contents);

}  // namespace haldora::common
