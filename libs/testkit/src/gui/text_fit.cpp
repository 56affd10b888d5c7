#include "testkit/gui/text_fit.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "testkit/gui/drawn_text.hpp"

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
  // Every glyph drawn, however little of it a clip left, so that a cut is
  // measured where it falls. Turned texts are not measured.
  for (const DrawnRun& text : drawn_runs(data, *context.IO.Fonts, Glyphs::all)) {
    if (!text.upright) continue;
    const ImGuiWindow* window = window_of(context, text.list);
    const bool scrolls_x = window != nullptr && window->ScrollbarX;
    const bool scrolls_y = window != nullptr && window->ScrollbarY;
    const float left = std::max(text.cut_left, low.x - text.ink_min.x);
    const float right = std::max(text.cut_right, text.ink_max.x - high.x);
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
    const float top_edge = low.y - text.ink_min.y, bottom_edge = text.ink_max.y - high.y;
    side(!scrolls_y && top_edge > kTolerance, "top", top_edge);
    side(!scrolls_y && bottom_edge > kTolerance, "bottom", bottom_edge);
    if (sides.empty()) continue;
    char at[64];
    std::snprintf(at, sizeof at, " at (%.0f, %.0f)", static_cast<double>(text.ink_min.x), static_cast<double>(text.ink_min.y));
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

namespace testkit::gui {

std::vector<std::string> text_overlap_faults(const ImDrawData& data, const ImGuiContext& context) {
  struct Seen {
    const DrawnRun* run;
    ImRect ink;
  };
  const std::vector<DrawnRun> runs = drawn_runs(data, *context.IO.Fonts, Glyphs::seen);
  std::vector<Seen> seen;
  for (const DrawnRun& run : runs) {
    if (!run.upright) continue;
    ImRect ink(run.ink_min, run.ink_max);
    ink.ClipWithFull(ImRect(run.clip.x, run.clip.y, run.clip.z, run.clip.w));
    if (ink.GetWidth() <= 0.0f || ink.GetHeight() <= 0.0f) continue;
    seen.push_back({&run, ink});
  }
  // Glyph boxes touch at their edges; only a real crossing counts.
  constexpr float kCross = 2.0f;
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (std::size_t j = i + 1; j < seen.size(); ++j) {
      const Seen& a = seen[i];
      const Seen& b = seen[j];
      if (a.run->window != b.run->window) continue;
      const float w = std::min(a.ink.Max.x, b.ink.Max.x) - std::max(a.ink.Min.x, b.ink.Min.x);
      const float h = std::min(a.ink.Max.y, b.ink.Max.y) - std::max(a.ink.Min.y, b.ink.Min.y);
      if (w <= kCross || h <= kCross) continue;
      const bool twice = a.run->text == b.run->text && std::fabs(a.run->min.x - b.run->min.x) < 2.0f &&
                         std::fabs(a.run->min.y - b.run->min.y) < 2.0f;
      if (twice) continue;
      char at[64];
      std::snprintf(at, sizeof at, " at (%.0f, %.0f)", static_cast<double>(std::max(a.ink.Min.x, b.ink.Min.x)),
                    static_cast<double>(std::max(a.ink.Min.y, b.ink.Min.y)));
      faults.push_back("\"" + a.run->text + "\" and \"" + b.run->text + "\" in window \"" + a.run->window +
                       "\" are drawn into each other" + at);
    }
  }
  return faults;
}

std::vector<std::string> text_overlap_faults() {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (data == nullptr || context == nullptr) return {};
  return text_overlap_faults(*data, *context);
}

namespace {

// The first character of `text` when it is one no line may start with.
bool starts_with_closing_mark(std::string_view text) {
  static constexpr std::string_view kMarks[] = {"）", "］", "｝", "」", "』", "】", "》", "〉", "”", "’", "，",
                                                "。", "、", "：", "；", "！", "？"};
  return std::ranges::any_of(kMarks, [&](std::string_view mark) { return text.starts_with(mark); });
}

}  // namespace

std::vector<std::string> line_start_mark_faults(const ImDrawData& data, const ImGuiContext& context) {
  const std::vector<DrawnRun> runs = drawn_runs(data, *context.IO.Fonts, Glyphs::seen);
  constexpr float kNear = 2.0f;
  std::vector<std::string> faults;
  for (const DrawnRun& run : runs) {
    if (!run.upright || !starts_with_closing_mark(run.text)) continue;
    const bool goes_on = std::ranges::any_of(runs, [&](const DrawnRun& above) {
      return &above != &run && above.upright && above.window == run.window && above.font == run.font &&
             std::fabs(above.min.x - run.min.x) < kNear && std::fabs(above.max.y - run.min.y) < kNear;
    });
    if (!goes_on) continue;
    char at[64];
    std::snprintf(at, sizeof at, " at (%.0f, %.0f)", static_cast<double>(run.min.x), static_cast<double>(run.min.y));
    faults.push_back("\"" + run.text + "\" in window \"" + run.window + "\" starts a line with a closing mark" + at);
  }
  return faults;
}

std::vector<std::string> line_start_mark_faults() {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (data == nullptr || context == nullptr) return {};
  return line_start_mark_faults(*data, *context);
}

}  // namespace testkit::gui
