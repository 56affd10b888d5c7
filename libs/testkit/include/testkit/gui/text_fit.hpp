#pragma once
// The check that every drawn text fits the place that holds it: a text whose
// glyphs a clip rectangle (the window's, a child's, a column's, a panel's
// own) cuts at its left or right, or that the display's edge cuts, is a
// fault. A text a widget shortens on purpose ends in "..." and fits, so it
// passes. A window with a scroll bar on an axis may cut its texts on that
// axis, a grid scrolled sideways cuts the cells at its sides as they come
// into view (a cell too narrow for its text inside the view still counts),
// and lists cut the rows they scroll by at their top and bottom.

#include <imgui.h>

#include <string>
#include <vector>

namespace testkit::gui {

// One line per cut text of the current frame: the window, the text and the
// sides it was cut on. Call after the frame's Render, before the next one.
std::vector<std::string> text_fit_faults();

// The same for a frame's draw data in a given toolkit context.
std::vector<std::string> text_fit_faults(const ImDrawData& data, const ImGuiContext& context);

// One line per pair of texts of the current frame drawn into each other:
// two upright texts of one window whose visible glyphs cover the same
// pixels (a label running under its neighbour's value, two axis labels on
// one place). A text drawn twice on itself (a bold or shadowed face) is one.
std::vector<std::string> text_overlap_faults();
std::vector<std::string> text_overlap_faults(const ImDrawData& data, const ImGuiContext& context);

// One line per text of the current frame hidden under a filled shape that
// its window draws after it (a label a drop-down's box is laid over, a value
// under a panel painted later): a character of which most lies under opaque
// flat-colour fills drawn later in the same draw list or in a later list of
// the same root window. What is drawn before a text (its own box, a
// selection's highlight), fills that let it show through, lines, and other
// windows (popups, hovers) over it do not count.
std::vector<std::string> text_cover_faults();
std::vector<std::string> text_cover_faults(const ImDrawData& data, const ImGuiContext& context);

// One line per wrapped line of the current frame that starts with a closing
// mark (a full-width closing bracket or quote, or a mark that ends a
// clause): a line of a text that went on from the line right above it, at
// the same left edge, in one window. Chinese text never breaks there.
std::vector<std::string> line_start_mark_faults();
std::vector<std::string> line_start_mark_faults(const ImDrawData& data, const ImGuiContext& context);

}  // namespace testkit::gui
