#include "testkit/gui/text_fit.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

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

// Whether the side of `clip` (its right side, or its left) is the edge of a
// view that scrolls sideways: `window` or one of the windows it lies in,
// made to scroll sideways and holding content wider than it (a grid's rows
// in a child of it). Cells of such a grid come into view a part at a time;
// a text cut by its own cell or column inside the view is still cut, and
// so is a text that merely runs past a window that does not scroll.
bool at_a_sideways_scroll_edge(const ImGuiWindow* window, const ImVec4& clip, bool right) {
  for (const ImGuiWindow* w = window; w != nullptr; w = w->ParentWindow) {
    if ((w->Flags & ImGuiWindowFlags_HorizontalScrollbar) != 0 && w->ScrollMax.x > 0.0f) {
      const float edge = right ? w->InnerClipRect.Max.x : w->InnerClipRect.Min.x;
      if (std::fabs((right ? clip.z : clip.x) - edge) <= 1.0f) return true;
    }
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) == 0) break;
  }
  return false;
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
    // A clip with no room shows nothing: a cell scrolled wholly out of a
    // grid's view is not a cut text.
    if (text.clip.z <= text.clip.x || text.clip.w <= text.clip.y) continue;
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
    const bool scrolled_left = scrolls_x || at_a_sideways_scroll_edge(window, text.clip, false);
    const bool scrolled_right = scrolls_x || at_a_sideways_scroll_edge(window, text.clip, true);
    side(!scrolled_left && left > kTolerance, "left", left);
    side(!scrolled_right && right > kTolerance, "right", right);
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

// One opaque flat-colour triangle of the frame: the font atlas's white
// pixel on all three corners, none of them see-through.
struct Fill {
  const ImDrawList* list = nullptr;
  int list_order = 0;  // its list's place in the frame's drawing order
  const ImGuiWindow* root = nullptr;
  unsigned index = 0;  // its first index in the list's index buffer
  ImVec2 a, b, c;
  ImRect bounds;  // the triangle's bounds within its clip rectangle
};

const ImGuiWindow* root_of(const ImGuiContext& context, const ImDrawList* list) {
  const ImGuiWindow* window = window_of(context, list);
  if (window == nullptr) return nullptr;
  return window->RootWindow != nullptr ? window->RootWindow : window;
}

float turn(ImVec2 o, ImVec2 a, ImVec2 p) { return (a.x - o.x) * (p.y - o.y) - (a.y - o.y) * (p.x - o.x); }

bool covers(const Fill& fill, ImVec2 p) {
  if (!fill.bounds.Contains(p)) return false;
  const float d1 = turn(fill.a, fill.b, p), d2 = turn(fill.b, fill.c, p), d3 = turn(fill.c, fill.a, p);
  const bool left = d1 < 0.0f || d2 < 0.0f || d3 < 0.0f, right = d1 > 0.0f || d2 > 0.0f || d3 > 0.0f;
  return !(left && right);
}

std::vector<Fill> opaque_fills(const ImDrawData& data, const ImGuiContext& context) {
  const ImFontAtlas& atlas = *context.IO.Fonts;
  const ImVec2 white = atlas.TexUvWhitePixel;
  const auto flat = [&](const ImDrawVert& v) {
    return v.uv.x == white.x && v.uv.y == white.y && ((v.col >> IM_COL32_A_SHIFT) & 0xFF) == 0xFF;
  };
  std::vector<Fill> fills;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    const ImGuiWindow* root = root_of(context, &list);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.TextureId != atlas.TexID) continue;
      const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
      const unsigned end = cmd.IdxOffset + cmd.ElemCount;
      for (unsigned i = cmd.IdxOffset; i + 3 <= end; i += 3) {
        const ImDrawIdx* idx = list.IdxBuffer.Data + i;
        const unsigned last = static_cast<unsigned>(list.VtxBuffer.Size);
        if (idx[0] + cmd.VtxOffset >= last || idx[1] + cmd.VtxOffset >= last || idx[2] + cmd.VtxOffset >= last) continue;
        const ImDrawVert& a = list.VtxBuffer[static_cast<int>(idx[0] + cmd.VtxOffset)];
        const ImDrawVert& b = list.VtxBuffer[static_cast<int>(idx[1] + cmd.VtxOffset)];
        const ImDrawVert& c = list.VtxBuffer[static_cast<int>(idx[2] + cmd.VtxOffset)];
        if (!flat(a) || !flat(b) || !flat(c) || turn(a.pos, b.pos, c.pos) == 0.0f) continue;
        ImRect bounds(ImMin(ImMin(a.pos, b.pos), c.pos), ImMax(ImMax(a.pos, b.pos), c.pos));
        bounds.ClipWithFull(clip);
        if (bounds.GetWidth() <= 0.0f || bounds.GetHeight() <= 0.0f) continue;
        fills.push_back({&list, l, root, i, a.pos, b.pos, c.pos, bounds});
      }
    }
  }
  return fills;
}

}  // namespace

std::vector<std::string> text_cover_faults(const ImDrawData& data, const ImGuiContext& context) {
  const std::vector<Fill> fills = opaque_fills(data, context);
  std::vector<std::string> faults;
  if (fills.empty()) return faults;
  std::unordered_map<const ImDrawList*, int> order;
  for (int l = 0; l < data.CmdListsCount; ++l) order.emplace(data.CmdLists[l], l);
  std::vector<const Fill*> above;
  for (const DrawnRun& run : drawn_runs(data, *context.IO.Fonts, Glyphs::seen)) {
    if (!run.upright) continue;
    ImRect seen(run.ink_min, run.ink_max);
    seen.ClipWithFull(ImRect(run.clip.x, run.clip.y, run.clip.z, run.clip.w));
    if (seen.GetWidth() <= 0.0f || seen.GetHeight() <= 0.0f) continue;
    const ImGuiWindow* root = root_of(context, run.list);
    const int run_order = order[run.list];
    // Drawn after the text: later in its own list, or in a later list of
    // the same window (a child's box laid over its parent's label).
    above.clear();
    for (const Fill& fill : fills) {
      const bool later = fill.list == run.list ? fill.index >= run.end_index
                                               : root != nullptr && fill.root == root && fill.list_order > run_order;
      if (later && fill.bounds.Overlaps(seen)) above.push_back(&fill);
    }
    if (above.empty()) continue;
    // A character is hidden when most of the middle of its place is under
    // such fills: 7 of 9 points, so that a caret, a rule or a box's corner
    // over a glyph passes.
    std::size_t hidden_at = std::string::npos;
    for (std::size_t i = 0; i < run.text.size() && hidden_at == std::string::npos; ++i) {
      if ((static_cast<unsigned char>(run.text[i]) & 0xC0) == 0x80 || run.text[i] == ' ') continue;
      ImRect box(ImVec2(run.byte_min[i].x, std::max(run.byte_min[i].y, run.ink_min.y)),
                 ImVec2(run.byte_max[i].x, std::min(run.byte_max[i].y, run.ink_max.y)));
      box.ClipWithFull(seen);
      if (box.GetWidth() <= 0.0f || box.GetHeight() <= 0.0f) continue;
      int covered = 0;
      for (const float fx : {0.25f, 0.5f, 0.75f})
        for (const float fy : {0.25f, 0.5f, 0.75f}) {
          const ImVec2 p(box.Min.x + box.GetWidth() * fx, box.Min.y + box.GetHeight() * fy);
          if (std::ranges::any_of(above, [&](const Fill* fill) { return covers(*fill, p); })) ++covered;
        }
      if (covered >= 7) hidden_at = i;
    }
    if (hidden_at == std::string::npos) continue;
    char at[64];
    std::snprintf(at, sizeof at, " at (%.0f, %.0f)", static_cast<double>(run.byte_min[hidden_at].x),
                  static_cast<double>(run.byte_min[hidden_at].y));
    faults.push_back("\"" + run.text + "\" in window \"" + run.window +
                     "\" is hidden under a box drawn after it, from \"" + run.text.substr(hidden_at) + "\"" + at);
  }
  return faults;
}

std::vector<std::string> text_cover_faults() {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (data == nullptr || context == nullptr) return {};
  return text_cover_faults(*data, *context);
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
