#pragma once
// Windows that must stay above the panes (floating editors, their own
// small windows, button layers over a form) are raised every frame. Raised
// alone, such a window would also cover the lists and menus that are open
// over it: a drop-down of its own form would open behind it, out of sight,
// and a click on a row would land on the window and close the list.

struct ImGuiWindow;

namespace haldora::gui {

// Puts `window` in front of every other window, then the open popups (drop-
// down lists, menus, context menus) back in front of it, in their order.
void raise_below_popups(ImGuiWindow* window);

}  // namespace haldora::gui
