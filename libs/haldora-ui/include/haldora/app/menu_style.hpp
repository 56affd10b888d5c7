#pragma once
// The look of the main menus: light-blue hovered and open items on white,
// thin grey strokes, no spacing between items.

#include <imgui.h>

namespace haldora::app {

void menu_style(ImGuiStyle& style);
// The same with wider button padding and lower items.
void menu_style_compact(ImGuiStyle& style);

// The toolkit's style has no item height; the menu drawers size their
// entries with this (30 points, 22 compact).
float menu_item_height(bool compact);

}  // namespace haldora::app
