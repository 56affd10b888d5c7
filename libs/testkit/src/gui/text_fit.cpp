#include "testkit/gui/text_fit.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "testkit/gui/drawn_glyphs.hpp"

namespace testkit::gui {
namespace {

// Glyph boxes carry a transparent pixel or so around their ink.
constexpr float kTolerance = 1.5f;

const ImGuiWindow* window_of(const ImGuiContext& context, const ImDrawList* list) {
  for (const ImGuiWindow* window : context.Windows)
    if (window->DrawList == list) return window;
  return nullptr;
}

}  // namespace

std::vector<std::string> text_fit_faults(const ImDrawData& data, const ImGuiContext& context) {
  std::vector<std::string> faults;
  const ImVec2 low = data.DisplayPos;
  const ImVec2 high{data.DisplayPos.x + data.DisplaySize.x, data.DisplayPos.y + data.DisplaySize.y};
  for (const DrawnText& text : drawn_texts(data, *context.IO.Fonts)) {
    const ImGuiWindow* window = window_of(context, text.list);
    const bool scrolls_x = window != nullptr && window->ScrollbarX;
    const bool scrolls_y = window != nullptr && window->ScrollbarY;
    const float left = std::max(text.cut_left, low.x - text.min.x);
    const float right = std::max(text.cut_right, text.max.x - high.x);
    std::string sides;
    const auto side = [&](bool cut, const char* name, float by) {
      if (!cut) return;
      if (!sides.empty()) sides += ", ";
      char part[64];
      std::snprintf(part, sizeof part, "%s by %.0f px", name, static_cast<double>(by));
      sides += part;
    };
    side(!scrolls_x && left > kTolerance, "left", left);
    side(!scrolls_x && right > kTolerance, "right", right);
    // Rows of a list the program scrolls itself are cut at its top and
    // bottom as they scroll by: across, only the display's edges count.
    const float top_edge = low.y - text.min.y, bottom_edge = text.max.y - high.y;
    side(!scrolls_y && top_edge > kTolerance, "top", top_edge);
    side(!scrolls_y && bottom_edge > kTolerance, "bottom", bottom_edge);
    if (sides.empty()) continue;
    char at[64];
    std::snprintf(at, sizeof at, " at (%.0f, %.0f)", static_cast<double>(text.min.x), static_cast<double>(text.min.y));
    faults.push_back("\"" + text.text + "\" in " +
                     (window != nullptr ? std::string("window \"") + window->Name + "\"" : std::string("a draw list")) +
                     at + " is cut at the " + sides);
  }
  return faults;
}

std::vector<std::string> text_fit_faults() {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (data == nullptr || context == nullptr) return {};
  return text_fit_faults(*data, *context);
}

}  // namespace testkit::gui
