/*
 * Reads text back out of Dear ImGui draw data: quads that sample a glyph's place in the font atlas
 * become characters again, and neighbouring glyphs are joined into runs. The atlas is indexed once
 * per call, then the commands that draw with its texture are walked triangle by triangle. For each
 * glyph the walk recovers scale, pen and line from what a clip left of the quad, and compares them
 * with the open run to extend it or start another. A run never crosses from one draw command into
 * the next.
 */
#include "testkit/gui/drawn_glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace testkit::gui {
namespace {

struct GlyphOf {
  const ImFont* font = nullptr;
  const ImFontGlyph* glyph = nullptr;
};

// Packs both coordinates, rounded to steps of 1/65536, into one key: u = 0.5, v = 0.25 gives 32768
// in the high half and 16384 in the low. The cast through 32 bits keeps a negative value from
// spilling into the other half.
std::uint64_t uv_key(float u, float v) {
  const auto q = [](float f) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::lround(f * 65536.0f))); };
  return q(u) << 32 | q(v);
}

// Holds pointers into the fonts' glyph arrays, so the atlas must not be rebuilt while a table is
// in use.
class GlyphTable {
 public:
  explicit GlyphTable(const ImFontAtlas& atlas) {
    for (const ImFont* font : atlas.Fonts) {
      for (const ImFontGlyph& glyph : font->Glyphs) {
        // ImGui writes no quad for an invisible glyph such as the space; spaces are inferred later
        // from gaps between pens.
        if (!glyph.Visible) continue;
        all_.push_back({font, &glyph});
        // Where two glyphs share a corner, emplace keeps the first one.
        by_corner_.emplace(uv_key(glyph.U0, glyph.V0), all_.back());
      }
    }
  }

  // The glyph whose texture rectangle holds the quad's: its own corner when
  // nothing was cut away, else the one that contains it.
  std::optional<GlyphOf> find(float u0, float v0, float u1, float v1) const {
    // A quad cut only at its right or bottom still has its glyph's top-left corner and is found
    // here; one cut at the left or top needs the scan below.
    if (auto it = by_corner_.find(uv_key(u0, v0)); it != by_corner_.end()) return it->second;
    constexpr float e = 1e-6f;
    for (const GlyphOf& g : all_) {
      const ImFontGlyph& f = *g.glyph;
      if (u0 >= f.U0 - e && u1 <= f.U1 + e && v0 >= f.V0 - e && v1 <= f.V1 + e) return g;
    }
    return std::nullopt;
  }

 private:
  std::vector<GlyphOf> all_;
  std::unordered_map<std::uint64_t, GlyphOf> by_corner_;
};

// Writes one code point as one to four bytes: 0xE9 takes the second branch and becomes C3 A9.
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

// The width is in unscaled font units, so callers multiply it by the run's scale. Without a usable
// space glyph it is a quarter of the font size, 4.5 for an 18 pixel font.
float space_advance(const ImFont& font) {
  const ImFontGlyph* space = font.FindGlyphNoFallback(' ');
  return space != nullptr && space->AdvanceX > 0.0f ? space->AdvanceX : font.FontSize / 4.0f;
}

// The text being gathered, with what the next glyph must match to join it. next_pen is where that
// glyph would start if it followed directly.
struct Run {
  DrawnText text;
  const ImFont* font = nullptr;
  float scale = 0.0f;
  float baseline = 0.0f;
  float next_pen = 0.0f;
};

}  // namespace

std::vector<DrawnText> drawn_texts(const ImDrawData& data, const ImFontAtlas& atlas) {
  const GlyphTable table(atlas);
  std::vector<DrawnText> out;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList* list = data.CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.TextureId != atlas.TexID) continue;
      Run current;
      bool open = false;
      Run* run = nullptr;
      // Does nothing harmful when no run is open. The text is moved out, so current must be reset
      // before it is filled again.
      const auto flush = [&] {
        if (open && !current.text.text.empty()) out.push_back(std::move(current.text));
        open = false;
        run = nullptr;
      };
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      // Indices count from the command's own vertex offset, not from the start of the list's
      // buffer.
      const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
      for (unsigned int i = 0; i + 6 <= cmd.ElemCount;) {
        const ImDrawIdx a = idx[i];
        const bool quad = idx[i + 1] == a + 1 && idx[i + 2] == a + 2 && idx[i + 3] == a && idx[i + 4] == a + 2 &&
                          idx[i + 5] == a + 3;
        if (!quad) {
          // Not a rectangle: a shape between texts ends the run, and the
          // walk finds its feet again at the next rectangle.
          flush();
          // Steps by one triangle, not two, so a quad that follows a lone triangle is still met at
          // its first index.
          i += 3;
          continue;
        }
        i += 6;
        const ImDrawVert& p = vtx[a];
        const ImDrawVert& q = vtx[a + 2];
        // Glyphs lie upright: their quads run top-left, top-right,
        // bottom-right, bottom-left. A turned text is not read.
        const bool upright = vtx[a + 1].pos.y == p.pos.y && vtx[a + 1].pos.x == q.pos.x && vtx[a + 3].pos.x == p.pos.x &&
                             vtx[a + 3].pos.y == q.pos.y && q.pos.x >= p.pos.x && q.pos.y >= p.pos.y;
        if (!upright) {
          flush();
          continue;
        }
        if (p.uv.x == q.uv.x && p.uv.y == q.uv.y) {  // a flat colour, not a glyph
          flush();
          continue;
        }
        const auto found = table.find(p.uv.x, p.uv.y, q.uv.x, q.uv.y);
        if (!found) {
          flush();
          continue;
        }
        const ImFontGlyph& g = *found->glyph;
        // The glyph's scale from the side a clip took less of (a glyph cut
        // to nothing at a clip's edge still leaves its zero-width quad).
        const float du = g.U1 - g.U0, dv = g.V1 - g.V0;
        // The share of the glyph's width and height that is left after clipping, 1 for an uncut
        // side.
        const float kept_u = (q.uv.x - p.uv.x) / du, kept_v = (q.uv.y - p.uv.y) / dv;
        float scale = 1.0f;
        if (kept_v >= kept_u && kept_v > 0.0f && g.Y1 > g.Y0) scale = (q.pos.y - p.pos.y) / kept_v / (g.Y1 - g.Y0);
        else if (kept_u > 0.0f && g.X1 > g.X0) scale = (q.pos.x - p.pos.x) / kept_u / (g.X1 - g.X0);
        const float full_w = (g.X1 - g.X0) * scale, full_h = (g.Y1 - g.Y0) * scale;
        const float cut_l = (p.uv.x - g.U0) / du * full_w, cut_r = (g.U1 - q.uv.x) / du * full_w;
        const float cut_t = (p.uv.y - g.V0) / dv * full_h, cut_b = (g.V1 - q.uv.y) / dv * full_h;
        // Undoes the cut and the glyph's own offset. With X0 = 1, X1 = 11 and scale 1, a quad at x
        // = 100 that lost its left half has cut_l = 5, so the pen was at 94.
        const float pen = p.pos.x - cut_l - g.X0 * scale;
        const float baseline = p.pos.y - cut_t - g.Y0 * scale;

        // The pen may fall up to 0.75 pixels short of the expected place or go two font heights
        // past it; a 13 pixel font at scale 1 allows 26 pixels. Anything else, such as a distant
        // column, starts a new run.
        const bool same_line = run && run->font == found->font && std::abs(run->scale - scale) < 1e-3f &&
                               std::abs(run->baseline - baseline) < 0.5f && pen >= run->next_pen - 0.75f &&
                               pen <= run->next_pen + found->font->FontSize * scale * 2.0f;
        if (!same_line) {
          flush();
          current = Run{};
          open = true;
          run = &current;
          run->font = found->font;
          run->scale = scale;
          run->baseline = baseline;
          run->text.clip = cmd.ClipRect;
          run->text.list = list;
          // The box starts from the first quad, so that the min and max below don't take in
          // default values.
          run->text.min = p.pos;
          run->text.max = q.pos;
        } else if (pen - run->next_pen > 0.5f * space_advance(*found->font) * scale) {
          // One space stands for the gap however wide it is: with a space of 7 pixels, gaps of 4
          // and of 20 both add one.
          run->text.text += ' ';
        }
        append_utf8(run->text.text, g.Codepoint);
        run->next_pen = pen + g.AdvanceX * scale;
        DrawnText& t = run->text;
        t.min = {std::min(t.min.x, p.pos.x), std::min(t.min.y, p.pos.y)};
        t.max = {std::max(t.max.x, q.pos.x), std::max(t.max.y, q.pos.y)};
        // Cut on the CPU, or reaching past the clip rectangle the GPU cuts at.
        t.cut_left = std::max({t.cut_left, cut_l, cmd.ClipRect.x - p.pos.x});
        // Over a run the largest cut is kept. A quad ending at 203 under a clip edge at 200 counts
        // as cut by 3, while one inside the edge gives a negative value that loses to cut_r.
        t.cut_right = std::max({t.cut_right, cut_r, q.pos.x - cmd.ClipRect.z});
        t.cut_top = std::max({t.cut_top, cut_t, cmd.ClipRect.y - p.pos.y});
        t.cut_bottom = std::max({t.cut_bottom, cut_b, q.pos.y - cmd.ClipRect.w});
      }
      // Without this the run still open at the command's last glyph would be lost.
      flush();
    }
  }
  return out;
}

}  // namespace testkit::gui
