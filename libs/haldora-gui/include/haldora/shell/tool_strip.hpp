#pragma once
// One row of the main tool strip: a grip or a group separator before each
// group, then large buttons with a 24-point icon and a caption. The strip's
// entries and commands belong to the application frame.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "haldora/gui/context.hpp"

namespace haldora::shell {

template <class Command>
struct ToolStripEntry {
  std::string icon;        // an embedded picture name
  std::string caption;     // already translated
  std::string hover_text;  // already translated
  bool enabled = true;
  Command command{};
};

// The width of a button: the fixed width of its caption, or more where the
// icon, the caption measured in the strip's font and their margins need it.
float tool_strip_button_width(const std::string& caption);

// Draws the grip (first group of a row) or the separator before a group; the
// separator of group 2 is followed by 9 points of space.
void tool_strip_group_start(std::size_t position, std::size_t group);

// Draws one button; true when it was clicked in this frame (never when
// disabled).
bool tool_strip_button(gui::GuiContext& context, const std::string& icon, const std::string& caption,
                       const std::string& hover_text, bool enabled);

// Draws the row of `groups` named by `row` (numbers 0 to 2), with no spacing
// between items, and appends the command of every button clicked.
template <class Command>
void main_tool_strip_row(gui::GuiContext& context, const std::vector<std::size_t>& row,
                         const std::array<std::vector<ToolStripEntry<Command>>, 3>& groups,
                         std::vector<Command>& commands) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::size_t group = row[i];
    if (group >= groups.size()) continue;  // the caller names existing groups only
    tool_strip_group_start(i, group);
    for (const auto& entry : groups[group]) {
      if (tool_strip_button(context, entry.icon, entry.caption, entry.hover_text, entry.enabled))
        commands.push_back(entry.command);
    }
  }
}

}  // namespace haldora::shell
