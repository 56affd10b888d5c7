#pragma once
// A pane body that needs a least room to lay its form out in.

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors {

// Draws `body` over `ui`'s rectangle when that is at least `least` in both
// directions. A smaller rectangle becomes a scrolled window (keyed by `salt`)
// over the body laid out at no less than `least`. The body keeps `ui`'s ids
// either way, so a text being typed or a list left open survives the change
// between the two. With `end_within`, a window that scrolls down no further
// than that is scrolled to its bottom.
void draw_at_least(gui::DrawArea& ui, ImVec2 least, std::string_view salt,
                   const std::function<void(gui::DrawArea&)>& body, std::optional<float> end_within = std::nullopt);

}  // namespace haldora::editors
