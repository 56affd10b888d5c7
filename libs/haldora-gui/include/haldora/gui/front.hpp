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

// Escape closes the innermost open popup (a menu, a drop-down list, a
// context menu; never a modal window, which answers Escape itself) and is
// taken out of the frame, so that nothing under the popup acts on the same
// press. The toolkit does this only with keyboard navigation on, which the
// program leaves off. Called once a frame before anything is drawn; true
// when a popup was closed.
bool close_popup_on_escape();

}  // namespace haldora::gui
