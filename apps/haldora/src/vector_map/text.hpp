#pragma once
// The names on the vector map: which features get a label at the shown
// zoom, in which face, size and colour; the text laid out into glyphs;
// point names centred on their point, road names along their line; labels
// that would collide with one placed before them dropped; the rest painted
// as glyph outlines over a white halo. Runs on both map-tile workers; the
// fonts are its only shared state, read-only once loaded.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "haldora/svg_icon/path.hpp"
#include "haldora/svg_icon/raster.hpp"
#include "vector_map/reader.hpp"
#include "vector_map/style.hpp"

namespace haldora::vector_map::text {

// One font face over FreeType. Glyph lookups go through the face's own
// mutex: FreeType faces must not be used by two threads at once.
class LabelFace {
 public:
  // Nothing when the bytes are not a scalable font.
  static std::shared_ptr<LabelFace> open(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  ~LabelFace();
  LabelFace(const LabelFace&) = delete;
  LabelFace& operator=(const LabelFace&) = delete;

  std::optional<std::uint16_t> units_per_em() const { return units_per_em_; }
  float ascent() const { return ascent_; }    // font units, up
  float descent() const { return descent_; }  // font units, negative below the baseline
  std::uint16_t glyph(char32_t c) const;      // 0 when absent
  float advance(std::uint16_t glyph) const;   // font units
  // The legacy kern table's value for the ordered pair (FreeType reads no
  // GPOS kerning), in font units.
  float kerning(std::uint16_t left, std::uint16_t right) const;
  // The glyph's outline in font units (y up) added to `builder`, each
  // point mapped by `map`.
  template <typename Map>
  void outline(std::uint16_t glyph, svg_icon::PathBuilder& builder, Map map) const;
  const std::string& family() const { return family_; }

 private:
  LabelFace() = default;
  struct Segment {
    std::uint8_t kind;  // 0 move, 1 line, 2 quadratic, 3 cubic
    svg_icon::Point pts[3];
  };
  std::vector<Segment> segments(std::uint16_t glyph) const;

  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  void* library_ = nullptr;
  void* face_ = nullptr;
  mutable std::mutex mutex_;
  // Outlines already read, by glyph: every tile names the same streets.
  mutable std::unordered_map<std::uint16_t, std::vector<Segment>> outlines_;
  std::optional<std::uint16_t> units_per_em_;
  float ascent_ = 0.0f;
  float descent_ = 0.0f;
  std::string family_;
};

template <typename Map>
void LabelFace::outline(std::uint16_t glyph, svg_icon::PathBuilder& builder, Map map) const {
  const std::vector<Segment> list = segments(glyph);
  for (const Segment& s : list) {
    const svg_icon::Point a = map(s.pts[0]);
    switch (s.kind) {
      case 0: builder.move_to(a.x, a.y); break;
      case 1: builder.line_to(a.x, a.y); break;
      case 2: {
        const svg_icon::Point b = map(s.pts[1]);
        builder.quad_to(a.x, a.y, b.x, b.y);
        break;
      }
      default: {
        const svg_icon::Point b = map(s.pts[1]);
        const svg_icon::Point c = map(s.pts[2]);
        builder.cubic_to(a.x, a.y, b.x, b.y, c.x, c.y);
        break;
      }
    }
  }
}

struct LabelFonts {
  std::shared_ptr<const LabelFace> regular;
  std::shared_ptr<const LabelFace> semibold;
  std::shared_ptr<const LabelFace> italic;
};

// DejaVu Sans, Sans Bold and Sans Oblique at their system paths; a face
// that cannot be read there is the DejaVu Sans built into the program.
// Never a file of the working folder.
inline constexpr const char* kLabelFontFiles[3] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                   "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                                   "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf"};
LabelFonts load_label_fonts(const std::filesystem::path& regular, const std::filesystem::path& semibold,
                            const std::filesystem::path& italic);
// Loaded once per process, on first use.
const LabelFonts& label_fonts();
// The built-in face.
std::shared_ptr<const LabelFace> embedded_face();

struct PlacedGlyph {
  float x = 0.0f;  // pen position in pixels from the run's start
  std::uint16_t id = 0;
  float advance = 0.0f;
};

struct GlyphRun {
  std::vector<PlacedGlyph> glyphs;
  std::shared_ptr<const LabelFace> face;
  float scale_x = 0.0f;
  float scale_y = 0.0f;
  float width = 0.0f;
  float ascent = 0.0f;
  float descent = 0.0f;
};

// Nothing for an empty text or a character (other than white space) the
// face lacks. The em is 2 × size pixels: tiles are 512 pixels wide.
std::optional<GlyphRun> layout_label_text(std::shared_ptr<const LabelFace> face, float size, std::string_view text);

// "name:latin", then "name" (English first: "name:en" before them); a text
// value trimmed decides, empty meaning no name; a number or boolean passes
// to the next key.
std::optional<std::string> label_name(const reader::TileLayer& layer, const reader::TileFeature& feature,
                                      bool english_first);

struct GlyphPlacement {
  float x = 0.0f;
  float y = 0.0f;
  float angle = 0.0f;
};
// Each glyph's middle at its distance along the line; nothing when the run
// does not fit around `centre` or turns by more than 0.5 rad between glyphs.
std::optional<std::vector<GlyphPlacement>> place_along_path(std::span<const svg_icon::Point> points,
                                                            const GlyphRun& run, float centre);

struct LabelBox {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};
bool boxes_collide(const LabelBox& a, const LabelBox& b);

struct LabelCandidate {
  GlyphRun run;
  std::int64_t priority = 0;
  std::uint8_t group = 0;
  std::string name;
  std::optional<svg_icon::Point> point;  // else the path
  std::vector<svg_icon::Point> path;
  style::Colour colour;
  float halo = 0.0f;
};

// The candidates of the place, water-name and road-name layers at zoom z,
// sorted stably by group, priority and name.
std::vector<LabelCandidate> label_candidates(std::span<const reader::TileLayer> layers, float zoom, float scale,
                                             const LabelFonts& fonts);

// What place_labels drew, for tests: each label's name and boxes.
struct PlacedLabel {
  std::string name;
  std::vector<LabelBox> boxes;
};

// Labels one data tile onto the image through the renderer's transform.
std::vector<PlacedLabel> place_labels(svg_icon::raster::Pixmap& image, std::span<const reader::TileLayer> layers,
                                      float zoom, float scale, const svg_icon::raster::Transform& transform);

}  // namespace haldora::vector_map::text
