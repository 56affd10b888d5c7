#include "testkit/gui/drawn_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace testkit::gui {
namespace {

struct GlyphOf {
  const ImFont* font = nullptr;
  const ImFontGlyph* glyph = nullptr;
};

std::uint64_t uv_key(float u, float v) {
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(u)) << 32) | std::bit_cast<std::uint32_t>(v);
}

// Glyphs by each corner of their place in the atlas: a glyph cut on the CPU
// keeps the exact corners of its uncut sides.
struct GlyphIndex {
  std::unordered_map<std::uint64_t, GlyphOf> top_left, top_right, bottom_right, bottom_left;

  explicit GlyphIndex(const ImFontAtlas& atlas) {
    for (const ImFont* font : atlas.Fonts) {
      for (const ImFontGlyph& g : font->Glyphs) {
        if (g.Visible == 0) continue;
        top_left.emplace(uv_key(g.U0, g.V0), GlyphOf{font, &g});
        top_right.emplace(uv_key(g.U1, g.V0), GlyphOf{font, &g});
        bottom_right.emplace(uv_key(g.U1, g.V1), GlyphOf{font, &g});
        bottom_left.emplace(uv_key(g.U0, g.V1), GlyphOf{font, &g});
      }
    }
  }
};

// The index of the atlas as it is now: made again only when a glyph was
// added, moved or taken away (the fonts are built again as texts need new
// characters). Building it is most of what reading a frame costs.
const GlyphIndex& index_of(const ImFontAtlas& atlas) {
  struct Cached {
    const ImFontAtlas* atlas = nullptr;
    std::uint64_t signature = 0;
    std::unique_ptr<GlyphIndex> index;
  };
  thread_local Cached cached;
  std::uint64_t signature = 1469598103934665603ull;
  const auto mix = [&](std::uint64_t value) { signature = (signature ^ value) * 1099511628211ull; };
  mix(std::bit_cast<std::uintptr_t>(atlas.TexID));
  for (const ImFont* font : atlas.Fonts) {
    // The index points into the fonts' glyph arrays: where they lie counts.
    mix(std::bit_cast<std::uintptr_t>(font));
    mix(std::bit_cast<std::uintptr_t>(font->Glyphs.Data));
    for (const ImFontGlyph& g : font->Glyphs) {
      mix(g.Codepoint);
      mix(uv_key(g.U0, g.V0));
      mix(uv_key(g.U1, g.V1));
    }
  }
  if (cached.atlas != &atlas || cached.signature != signature || cached.index == nullptr) {
    cached.index = std::make_unique<GlyphIndex>(atlas);
    cached.atlas = &atlas;
    cached.signature = signature;
  }
  return *cached.index;
}

void append_utf8(std::string& out, unsigned int c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string window_name(const ImDrawList* list) {
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr) return {};
  for (const ImGuiWindow* window : context->Windows) {
    if (window->DrawList != list) continue;
    const ImGuiWindow* root = window->RootWindow != nullptr ? window->RootWindow : window;
    std::string name = root->Name;
    // "Title##id" is shown as its title; a window named by "##id" alone
    // keeps its whole name.
    if (const auto hashes = name.find("##"); hashes != std::string::npos && hashes > 0) name.erase(hashes);
    return name;
  }
  if (list == ImGui::GetForegroundDrawList()) return "(foreground)";
  return "(background)";
}

bool inside(ImVec2 p, const ImVec4& r) { return p.x >= r.x && p.x <= r.z && p.y >= r.y && p.y <= r.w; }

float space_advance(const ImFont& font) {
  const ImFontGlyph* space = font.FindGlyphNoFallback(' ');
  const float advance = space != nullptr ? space->AdvanceX : font.FallbackAdvanceX;
  return advance > 0.0f ? advance : font.FontSize / 4.0f;
}

// One glyph quad of the draw data, placed back on its pen and line.
struct Placed {
  const ImFont* font = nullptr;
  const ImFontGlyph* glyph = nullptr;
  bool upright = true;
  bool seen = true;
  float scale = 1.0f;
  float pen_x = 0.0f, line_top = 0.0f;
  ImVec2 char_min, char_max;  // the character's box
  ImVec2 ink_min, ink_max;    // the quad as drawn
  ImVec2 centre;
  float cut_left = 0.0f, cut_right = 0.0f, cut_top = 0.0f, cut_bottom = 0.0f;
};

// Corner 0 is the top left, 1 the top right, 2 the bottom right, 3 the
// bottom left, in the order the font writes a glyph.
bool place_glyph(const GlyphIndex& index, const ImDrawVert* v, const ImVec4& clip, Placed& out) {
  if (v[0].uv.x == v[2].uv.x && v[0].uv.y == v[2].uv.y) return false;  // a flat colour, not a glyph
  if (v[0].uv.y != v[1].uv.y || v[2].uv.y != v[3].uv.y || v[0].uv.x != v[3].uv.x || v[1].uv.x != v[2].uv.x)
    return false;
  const auto look = [](const auto& map, ImVec2 uv) -> const GlyphOf* {
    const auto it = map.find(uv_key(uv.x, uv.y));
    return it == map.end() ? nullptr : &it->second;
  };
  const GlyphOf* found = look(index.top_left, v[0].uv);
  if (found == nullptr) found = look(index.bottom_right, v[2].uv);
  if (found == nullptr) found = look(index.top_right, v[1].uv);
  if (found == nullptr) found = look(index.bottom_left, v[3].uv);
  if (found == nullptr) return false;
  const ImFontGlyph& g = *found->glyph;
  // A quad cut from the glyph lies within the glyph's place in the atlas.
  constexpr float e = 1e-6f;
  if (v[0].uv.x < g.U0 - e || v[2].uv.x > g.U1 + e || v[0].uv.y < g.V0 - e || v[2].uv.y > g.V1 + e) return false;
  out.font = found->font;
  out.glyph = &g;
  out.ink_min = ImMin(ImMin(v[0].pos, v[1].pos), ImMin(v[2].pos, v[3].pos));
  out.ink_max = ImMax(ImMax(v[0].pos, v[1].pos), ImMax(v[2].pos, v[3].pos));
  out.centre = {(v[0].pos.x + v[2].pos.x) * 0.5f, (v[0].pos.y + v[2].pos.y) * 0.5f};
  out.upright = v[0].pos.y == v[1].pos.y && v[0].pos.x == v[3].pos.x && v[2].pos.x >= v[0].pos.x &&
                v[2].pos.y >= v[0].pos.y;
  if (!out.upright) {
    out.char_min = out.ink_min;
    out.char_max = out.ink_max;
    out.seen = inside(out.centre, clip);
    return true;
  }
  // The scale from the side a clip took less of (a glyph cut to nothing at
  // a clip's edge still leaves its zero-width quad).
  const float du = g.U1 - g.U0, dv = g.V1 - g.V0;
  const float kept_u = du > 0.0f ? (v[2].uv.x - v[0].uv.x) / du : 0.0f;
  const float kept_v = dv > 0.0f ? (v[2].uv.y - v[0].uv.y) / dv : 0.0f;
  if (kept_v >= kept_u && kept_v > 0.0f && g.Y1 > g.Y0)
    out.scale = (v[2].pos.y - v[0].pos.y) / kept_v / (g.Y1 - g.Y0);
  else if (kept_u > 0.0f && g.X1 > g.X0)
    out.scale = (v[2].pos.x - v[0].pos.x) / kept_u / (g.X1 - g.X0);
  const float full_w = (g.X1 - g.X0) * out.scale, full_h = (g.Y1 - g.Y0) * out.scale;
  const float cpu_left = du > 0.0f ? (v[0].uv.x - g.U0) / du * full_w : 0.0f;
  const float cpu_right = du > 0.0f ? (g.U1 - v[2].uv.x) / du * full_w : 0.0f;
  const float cpu_top = dv > 0.0f ? (v[0].uv.y - g.V0) / dv * full_h : 0.0f;
  const float cpu_bottom = dv > 0.0f ? (g.V1 - v[2].uv.y) / dv * full_h : 0.0f;
  out.pen_x = v[0].pos.x - cpu_left - g.X0 * out.scale;
  out.line_top = v[0].pos.y - cpu_top - g.Y0 * out.scale;
  out.char_min = {out.pen_x, out.line_top};
  out.char_max = {out.pen_x + g.AdvanceX * out.scale, out.line_top + found->font->FontSize * out.scale};
  // Cut on the CPU, or reaching past the clip rectangle the GPU cuts at.
  out.cut_left = std::max(cpu_left, clip.x - out.ink_min.x);
  out.cut_right = std::max(cpu_right, out.ink_max.x - clip.z);
  out.cut_top = std::max(cpu_top, clip.y - out.ink_min.y);
  out.cut_bottom = std::max(cpu_bottom, out.ink_max.y - clip.w);
  // The user reads a glyph whose middle is left on the screen.
  const ImVec2 middle(out.pen_x + (g.X0 + g.X1) * 0.5f * out.scale, out.line_top + (g.Y0 + g.Y1) * 0.5f * out.scale);
  out.seen = inside(middle, clip) && inside(middle, ImVec4(out.ink_min.x - e, out.ink_min.y - e, out.ink_max.x + e,
                                                           out.ink_max.y + e));
  return true;
}

void add_char(DrawnRun& run, unsigned int codepoint, ImVec2 min, ImVec2 max) {
  const std::size_t before = run.text.size();
  append_utf8(run.text, codepoint);
  for (std::size_t i = before; i < run.text.size(); ++i) {
    run.byte_min.push_back(min);
    run.byte_max.push_back(max);
  }
  if (before == 0) {
    run.min = min;
    run.max = max;
  } else {
    run.min = ImMin(run.min, min);
    run.max = ImMax(run.max, max);
  }
}

void add_glyph(DrawnRun& run, const Placed& p) {
  const bool first = run.text.empty();
  add_char(run, p.glyph->Codepoint, p.char_min, p.char_max);
  run.ink_min = first ? p.ink_min : ImMin(run.ink_min, p.ink_min);
  run.ink_max = first ? p.ink_max : ImMax(run.ink_max, p.ink_max);
  run.cut_left = std::max(run.cut_left, p.cut_left);
  run.cut_right = std::max(run.cut_right, p.cut_right);
  run.cut_top = std::max(run.cut_top, p.cut_top);
  run.cut_bottom = std::max(run.cut_bottom, p.cut_bottom);
}

// Whether `p` carries on the open run, and how many spaces lie between.
bool carries_on(const Placed& last, float next_pen, const Placed& p, int& spaces) {
  spaces = 0;
  if (!p.upright || !last.upright) {
    if (p.upright != last.upright) return false;
    const float dx = p.centre.x - last.centre.x, dy = p.centre.y - last.centre.y;
    return dx * dx + dy * dy < 40.0f * 40.0f;
  }
  if (p.font != last.font || std::fabs(p.scale - last.scale) >= 0.01f || std::fabs(p.line_top - last.line_top) >= 0.5f)
    return false;
  const float gap = p.pen_x - next_pen;
  const float space = space_advance(*p.font) * p.scale;
  if (gap < -0.75f || gap > space * 2.6f + 0.5f) return false;
  if (gap > std::max(0.5f, space * 0.3f)) spaces = std::max(1, static_cast<int>(std::lround(gap / space)));
  return true;
}

}  // namespace

ImVec2 DrawnRun::piece_centre(std::size_t offset, std::size_t length) const {
  if (offset >= byte_min.size() || length == 0) return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const std::size_t last = std::min(offset + length, byte_min.size()) - 1;
  const float top = std::min(byte_min[offset].y, byte_min[last].y);
  const float bottom = std::max(byte_max[offset].y, byte_max[last].y);
  return ImVec2((byte_min[offset].x + byte_max[last].x) * 0.5f, (top + bottom) * 0.5f);
}

std::vector<DrawnRun> drawn_runs(const ImDrawData& data, const ImFontAtlas& atlas, Glyphs glyphs) {
  const GlyphIndex& index = index_of(atlas);
  std::vector<DrawnRun> runs;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    const std::string window = window_name(&list);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.TextureId != atlas.TexID) continue;
      bool open = false;  // the last run may take the next glyph
      Placed last;
      float next_pen = 0.0f;
      const unsigned end = cmd.IdxOffset + cmd.ElemCount;
      for (unsigned i = cmd.IdxOffset; i + 6 <= end; i += 3) {
        const ImDrawIdx* idx = list.IdxBuffer.Data + i;
        const unsigned b = idx[0];
        // Glyphs are quads of two triangles; any other shape between
        // texts ends the run, and the walk finds its feet at the next quad.
        if (idx[1] != b + 1 || idx[2] != b + 2 || idx[3] != b || idx[4] != b + 2 || idx[5] != b + 3) {
          open = false;
          continue;
        }
        const unsigned first = b + cmd.VtxOffset;
        if (first + 4 > static_cast<unsigned>(list.VtxBuffer.Size)) continue;
        i += 3;  // the quad's second triangle
        Placed p;
        if (!place_glyph(index, list.VtxBuffer.Data + first, cmd.ClipRect, p)) {
          open = false;
          continue;
        }
        if (glyphs == Glyphs::seen && !p.seen) continue;
        int spaces = 0;
        if (!open || !carries_on(last, next_pen, p, spaces)) {
          runs.push_back(DrawnRun{});
          DrawnRun& run = runs.back();
          run.window = window;
          run.clip = cmd.ClipRect;
          run.list = &list;
          run.first_index = i - 3;
          run.upright = p.upright;
          run.font = p.font;
          run.scale = p.scale;
        }
        DrawnRun& run = runs.back();
        const float space = spaces > 0 ? space_advance(*p.font) * p.scale : 0.0f;
        for (int s = 0; s < spaces; ++s) {
          const float x = next_pen + static_cast<float>(s) * space;
          add_char(run, ' ', ImVec2(x, p.line_top), ImVec2(x + space, p.char_max.y));
        }
        add_glyph(run, p);
        run.end_index = i + 3;
        next_pen = p.pen_x + p.glyph->AdvanceX * p.scale;
        last = p;
        open = true;
      }
    }
  }
  // A window's first text is what its title bar shows (the form windows
  // are named by an id alone).
  std::unordered_map<std::string, std::string> titles;
  for (const DrawnRun& run : runs) titles.emplace(run.window, run.text);
  for (DrawnRun& run : runs) run.title = titles[run.window];
  return runs;
}

std::vector<DrawnRun> drawn_runs(const ImDrawData& data, Glyphs glyphs) {
  const ImFontAtlas* atlas = ImGui::GetCurrentContext() != nullptr ? ImGui::GetIO().Fonts : nullptr;
  if (atlas == nullptr) return {};
  return drawn_runs(data, *atlas, glyphs);
}

std::string describe(const std::vector<DrawnRun>& runs) {
  std::string out;
  for (const DrawnRun& run : runs) {
    out += run.window.starts_with("##") && !run.title.empty() ? "[" + run.title + "]" : run.window;
    out += ": " + run.text + "\n";
  }
  return out;
}

}  // namespace testkit::gui
