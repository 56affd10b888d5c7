#include "testkit/gui/drawn_text.hpp"

#include <imgui_internal.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace testkit::gui {
namespace {

struct GlyphRef {
  const ImFont* font = nullptr;
  const ImFontGlyph* glyph = nullptr;
};

std::uint64_t corner_key(float u, float v) {
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(u)) << 32) | std::bit_cast<std::uint32_t>(v);
}

// Every visible glyph of the atlas by its top-left texture corner.
std::unordered_map<std::uint64_t, GlyphRef> glyph_index(const ImFontAtlas& atlas) {
  std::unordered_map<std::uint64_t, GlyphRef> index;
  for (const ImFont* font : atlas.Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Visible == 0) continue;
      index.emplace(corner_key(glyph.U0, glyph.V0), GlyphRef{font, &glyph});
    }
  }
  return index;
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

struct Pen {
  const ImFont* font = nullptr;
  float scale = 0.0f;
  float line_y = 0.0f;
  float x = 0.0f;
};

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

}  // namespace

ImVec2 DrawnRun::piece_centre(std::size_t offset, std::size_t length) const {
  if (offset >= byte_min.size() || length == 0) return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const std::size_t last = std::min(offset + length, byte_min.size()) - 1;
  const float top = std::min(byte_min[offset].y, byte_min[last].y);
  const float bottom = std::max(byte_max[offset].y, byte_max[last].y);
  return ImVec2((byte_min[offset].x + byte_max[last].x) * 0.5f, (top + bottom) * 0.5f);
}

std::vector<DrawnRun> drawn_runs(const ImDrawData& data) {
  std::vector<DrawnRun> runs;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas == nullptr) return runs;
  const auto index = glyph_index(*atlas);
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList* list = data.CmdLists[l];
    const std::string window = window_name(list);
    // The vertices each draw command uses: a glyph counts only where its
    // command draws from the atlas and its middle lies inside the clip.
    struct Span {
      unsigned int first;
      unsigned int last;
      const ImDrawCmd* cmd;
    };
    std::vector<Span> spans;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
      unsigned int first = UINT32_MAX, last = 0;
      for (unsigned int i = 0; i < cmd.ElemCount; ++i) {
        const unsigned int v = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset;
        first = std::min(first, v);
        last = std::max(last, v);
      }
      spans.push_back({first, last, &cmd});
    }
    std::size_t span = 0;
    const auto command_of = [&](unsigned int v) -> const ImDrawCmd* {
      if (span < spans.size() && v >= spans[span].first && v <= spans[span].last) return spans[span].cmd;
      for (std::size_t s = 0; s < spans.size(); ++s) {
        if (v >= spans[s].first && v <= spans[s].last) {
          span = s;
          return spans[s].cmd;
        }
      }
      return nullptr;
    };
    Pen pen;
    DrawnRun* run = nullptr;
    const ImVector<ImDrawVert>& vertices = list->VtxBuffer;
    for (int v = 0; v + 3 < vertices.Size; ++v) {
      const ImDrawVert& tl = vertices[v];
      const auto found = index.find(corner_key(tl.uv.x, tl.uv.y));
      if (found == index.end()) continue;
      const ImFontGlyph& glyph = *found->second.glyph;
      const ImDrawVert& tr = vertices[v + 1];
      const ImDrawVert& br = vertices[v + 2];
      const ImDrawVert& bl = vertices[v + 3];
      if (tr.uv.x != glyph.U1 || tr.uv.y != glyph.V0 || br.uv.x != glyph.U1 || br.uv.y != glyph.V1 ||
          bl.uv.x != glyph.U0 || bl.uv.y != glyph.V1)
        continue;
      const float glyph_width = glyph.X1 - glyph.X0;
      if (glyph_width <= 0.0f) continue;
      const float scale = (br.pos.x - tl.pos.x) / glyph_width;
      if (scale <= 0.0f) continue;
      const ImDrawCmd* cmd = command_of(static_cast<unsigned int>(v));
      v += 3;
      if (cmd == nullptr || cmd->TextureId != atlas->TexID) continue;
      const ImVec2 middle((tl.pos.x + br.pos.x) * 0.5f, (tl.pos.y + br.pos.y) * 0.5f);
      if (middle.x < cmd->ClipRect.x || middle.x > cmd->ClipRect.z || middle.y < cmd->ClipRect.y ||
          middle.y > cmd->ClipRect.w)
        continue;
      const ImFont* font = found->second.font;
      const float origin_x = tl.pos.x - glyph.X0 * scale;
      const float line_y = tl.pos.y - glyph.Y0 * scale;
      const float line_height = font->FontSize * scale;
      const ImVec2 char_min(origin_x, line_y);
      const ImVec2 char_max(origin_x + glyph.AdvanceX * scale, line_y + line_height);
      bool joined = false;
      if (run != nullptr && pen.font == font && std::fabs(pen.scale - scale) < 0.01f &&
          std::fabs(pen.line_y - line_y) < 0.5f) {
        const float gap = origin_x - pen.x;
        const ImFontGlyph* space_glyph = font->FindGlyphNoFallback(' ');
        const float space = (space_glyph != nullptr ? space_glyph->AdvanceX : font->FallbackAdvanceX) * scale;
        if (std::fabs(gap) < 0.5f) {
          joined = true;
        } else if (space > 0.0f && gap > 0.0f && gap < space * 2.6f + 0.5f) {
          const int spaces = std::max(1, static_cast<int>(std::lround(gap / space)));
          for (int s = 0; s < spaces; ++s) {
            const float x = pen.x + static_cast<float>(s) * space;
            add_char(*run, ' ', ImVec2(x, line_y), ImVec2(x + space, line_y + line_height));
          }
          joined = true;
        }
      }
      if (!joined) {
        runs.push_back(DrawnRun{window, {}, {}, {}, {}, {}, {}});
        run = &runs.back();
      }
      add_char(*run, glyph.Codepoint, char_min, char_max);
      pen = {font, scale, line_y, origin_x + glyph.AdvanceX * scale};
    }
  }
  // A window's first text is what its title bar shows (the form windows
  // are named by an id alone).
  std::unordered_map<std::string, std::string> titles;
  for (const DrawnRun& run : runs) titles.emplace(run.window, run.text);
  for (DrawnRun& run : runs) run.title = titles[run.window];
  return runs;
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
