/*
 * Chooses, lays out and paints the names on a map tile. label_candidates collects the texts that
 * the place, water and road layers offer at a zoom and sorts them by importance; place_labels then
 * walks that list greedily, so an earlier label keeps its space and a later one that collides is
 * dropped. Each name is measured once into a GlyphRun in image pixels, centred on a point or bent
 * along a line by place_along_path, and painted by draw_label as a halo under a fill. The fonts
 * are loaded once per process and shared by the render threads, so glyph lookups lock the face's
 * mutex.
 */
#include "vector_map/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>

extern const unsigned char haldora_label_font[];
extern const std::size_t haldora_label_font_size;

namespace haldora::vector_map::text {
namespace {

using reader::GeometryType;
using reader::TileFeature;
using reader::TileLayer;
using reader::TileValue;
using svg_icon::Point;

// Checked against the file's size before the buffer is allocated.
constexpr std::uintmax_t kMaxFontFile = 64ull << 20;

// These are the code points with Unicode's White_Space property. Besides trimming names, the test
// lets layout_label_text accept a space for which the font has no glyph.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Code points of UTF-8 text; a byte that starts no valid sequence is U+FFFD.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length of the sequence; 0 marks a byte that cannot start one, such
    // as a stray continuation byte.
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Keeps the payload bits of the lead byte; each further byte adds six. E2 82 AC gives 0x2,
    // then 0x82, then 0x20AC, the euro sign.
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    // The length test comes before any further byte is read, so a sequence cut off by the end of
    // the text counts as invalid and is never read past.
    bool ok = n != 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Skips one byte only, so that a valid character right after a broken sequence is still
      // found.
      ++i;
    } else {
      out.push_back(c);
      i += n;
    }
  }
  return out;
}

// Trimmed of white space at both ends.
std::string trimmed(std::string_view s) {
  // White space is found by code point, and the text is then walked again to turn the two indexes
  // into byte offsets. For two spaces, "A" and a space, first is 2 and last is 3, which gives
  // bytes 2 to 3.
  const auto cps = code_points(s);
  std::size_t first = 0;
  std::size_t last = cps.size();
  while (first < last && is_white_space(cps[first])) ++first;
  while (last > first && is_white_space(cps[last - 1])) --last;
  // Back to bytes: find the byte offsets of those code points.
  std::size_t i = 0;
  std::size_t cp = 0;
  // The text's size doubles as the mark for "not found yet".
  std::size_t begin = s.size();
  std::size_t end = s.size();
  while (i <= s.size()) {
    if (cp == first && begin == s.size()) begin = i;
    if (cp == last) {
      end = i;
      break;
    }
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    // An invalid lead byte counts as length 1 here and 0 in code_points, but both walks then move
    // on by one byte. The step lengths must stay the same in both, or the offsets would drift from
    // the indexes.
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    bool ok = i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) ok = false;
    i += ok ? n : 1;
    ++cp;
  }
  // A text of nothing but white space ends with both offsets at its end.
  if (begin >= end) return {};
  return std::string(s.substr(begin, end - begin));
}

// Null for every kind of failure: a missing, empty or oversized file, or one that yields fewer
// bytes than its size promised. The error_code overload keeps a missing file from throwing.
std::shared_ptr<const std::vector<std::uint8_t>> read_font(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxFontFile) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) return nullptr;
  return bytes;
}

// Falls back in two cases, when the file cannot be read and when its bytes do not open as a
// scalable font.
std::shared_ptr<const LabelFace> face_or_embedded(const std::filesystem::path& path) {
  if (auto bytes = read_font(path))
    if (auto face = LabelFace::open(bytes)) return face;
  return embedded_face();
}

// Linear through the stops, the last size beyond them (z at or above the
// first stop).
float size_through(std::initializer_list<style::WidthStop> stops, float z) {
  // width_at takes a span, so the stops are copied into a vector that lives through the call. A
  // city at zoom 6 lies halfway between (4, 10) and (8, 12) and gets size 11.
  const std::vector<style::WidthStop> v(stops);
  return style::width_at(v, z).value_or(v.front().width);
}

std::optional<std::string_view> text_attribute(const TileLayer& layer, const TileFeature& feature, std::string_view key) {
  const TileValue* v = reader::feature_attribute(layer, feature, key);
  if (v == nullptr) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(v)) return std::string_view(*s);
  return std::nullopt;
}

// Lower ranks are placed first. A feature with no rank, or with text as its rank, gets 99 and so
// comes after the usual small ranks.
std::int64_t rank_of(const TileLayer& layer, const TileFeature& feature) {
  const TileValue* v = reader::feature_attribute(layer, feature, "rank");
  if (v == nullptr) return 99;
  if (const auto* b = std::get_if<bool>(v)) return *b ? 1 : 0;
  if (const auto* d = std::get_if<double>(v)) {
    if (std::isnan(*d)) return 0;
    // Converting a double outside the range of int64 is undefined behaviour, so NaN and both ends
    // are dealt with before the cast. The limit is 2 to the power of 63.
    if (*d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (*d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(*d));
  }
  return 99;
}

// The group is the main sorting key: a lower group claims its space on the tile first.
struct PlaceRow {
  std::uint8_t group;
  int face;  // 0 regular, 1 semibold, 2 italic
  float size;
  std::uint32_t colour;
};

// Each zoom test matches the first stop of the size table beside it, so the sizes are read within
// the table or beyond its end, never before its start.
std::optional<PlaceRow> place_row(std::string_view c, float z) {
  if (c == "country") {
    if (z < 2 || z > 8) return std::nullopt;
    return PlaceRow{0, 1, size_through({{2, 10}, {5, 12}, {8, 13}}, z), 0x56506E};
  }
  if (c == "city") {
    if (z < 4) return std::nullopt;
    return PlaceRow{1, 1, size_through({{4, 10}, {8, 12}, {12, 14}, {16, 15}}, z), 0x222222};
  }
  if (c == "town") {
    if (z < 7) return std::nullopt;
    return PlaceRow{2, 1, size_through({{7, 9.5f}, {10, 11}, {14, 13}}, z), 0x333333};
  }
  if (c == "state" || c == "province") {
    if (z < 4 || z > 8) return std::nullopt;
    return PlaceRow{3, 0, 10, 0x8A83A0};
  }
  if (c == "village") {
    if (z < 10) return std::nullopt;
    return PlaceRow{4, 0, size_through({{10, 9.5f}, {12, 10.5f}, {16, 12}}, z), 0x333333};
  }
  if (c == "suburb" || c == "quarter") {
    if (z < 11) return std::nullopt;
    return PlaceRow{5, 0, size_through({{11, 9.5f}, {16, 11.5f}}, z), 0x5B5550};
  }
  if (c == "island") {
    if (z < 9) return std::nullopt;
    return PlaceRow{6, 2, 9.5f, 0x5B5550};
  }
  if (c == "hamlet" || c == "locality" || c == "neighbourhood" || c == "isolated_dwelling") {
    if (z < 13) return std::nullopt;
    return PlaceRow{6, 0, 9.5f, 0x5B5550};
  }
  return std::nullopt;
}

// Road groups start at 8, above every place and water group, so a street name only gets space that
// those labels left free.
std::optional<std::uint8_t> road_group(std::string_view c, float z) {
  if (c == "motorway" || c == "trunk") return z >= 11 ? std::optional<std::uint8_t>(8) : std::nullopt;
  if (c == "primary") return z >= 12 ? std::optional<std::uint8_t>(9) : std::nullopt;
  if (c == "secondary" || c == "tertiary") return z >= 13 ? std::optional<std::uint8_t>(10) : std::nullopt;
  if (c == "minor") return z >= 14 ? std::optional<std::uint8_t>(11) : std::nullopt;
  if (c == "service" || c == "track" || c == "path" || c == "footway" || c == "cycleway" || c == "pedestrian")
    return z >= 16 ? std::optional<std::uint8_t>(12) : std::nullopt;
  return std::nullopt;
}

// Sizes are for 256-pixel tiles and are doubled in layout_label_text. Zoom 17 gives 10.5 + 1 × 1 /
// 2 = 11.
float road_size(float z) {
  if (z < 13) return 9.5f;
  return size_through({{13, 9.5f}, {16, 10.5f}, {18, 11.5f}}, z);
}

const std::shared_ptr<const LabelFace>& face_of(const LabelFonts& fonts, int face) {
  return face == 1 ? fonts.semibold : face == 2 ? fonts.italic : fonts.regular;
}

float path_length(std::span<const Point> points) {
  float total = 0.0f;
  for (std::size_t k = 1; k < points.size(); ++k)
    total += std::hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
  return total;
}

// Gathers the whole label into a single path in data-tile pixels; the transform then moves it onto
// the image. When along is given it must hold one placement per glyph in the run's order, since
// both are read with the same index.
void draw_label(svg_icon::raster::Pixmap& image, const LabelCandidate& c,
                const std::vector<GlyphPlacement>* along, const svg_icon::raster::Transform& transform) {
  const GlyphRun& run = c.run;
  // scale_y is the pixel height from descent to ascent, so dividing by the same height in font
  // units gives back the pixels per font unit.
  const float s = run.scale_y / (run.face->ascent() - run.face->descent());
  // The distance from the middle of the text down to its baseline. With an ascent of 20 and a
  // descent of -6 the baseline lies 7 pixels below the middle, which puts the text's middle on the
  // point or line.
  const float middle = (run.ascent + run.descent) / 2.0f;
  svg_icon::PathBuilder builder;
  // Last glyph first: the rasteriser keeps each pixel row's cells in a list
  // sorted left to right and looks for a new cell from the left, so a run
  // given right to left finds each glyph's cells at the front. The pixels
  // are the same in any order.
  for (std::size_t i = run.glyphs.size(); i-- > 0;) {
    const PlacedGlyph& g = run.glyphs[i];
    if (along == nullptr) {
      const float ox = c.point->x - run.width / 2.0f + g.x;
      const float base = c.point->y + middle;
      // Font outlines have y pointing up and the image has it pointing down, hence the
      // subtraction.
      run.face->outline(g.id, builder, [&](Point p) { return Point{ox + p.x * s, base - p.y * s}; });
    } else {
      const GlyphPlacement& at = (*along)[i];
      const float cs = std::cos(at.angle);
      const float sn = std::sin(at.angle);
      run.face->outline(g.id, builder, [&](Point p) {
        // The placement marks the middle of the glyph's advance, so the outline is shifted back by
        // half of it before being turned around that point.
        const float lx = p.x * s - g.advance / 2.0f;
        const float ly = -p.y * s + middle;
        return Point{at.x + lx * cs - ly * sn, at.y + lx * sn + ly * cs};
      });
    }
    // Ends the glyph's last contour before the next glyph starts. A space adds no outline, so the
    // builder may be empty or already closed here.
    if (!builder.empty() && !builder.last_is_close()) builder.close();
  }
  auto path = builder.finish();
  if (!path) return;
  svg_icon::raster::Stroke halo;
  // A stroke lies half on each side of the outline, so 1.4 × halo shows outside the letters. For a
  // place name, with halo 1.6, the stroke is 4.48 pixels wide and 2.24 of them are outside.
  halo.width = 2.0f * 1.4f * c.halo;
  halo.join = svg_icon::LineJoin::Round;
  halo.miter_limit = 4.0f;
  svg_icon::raster::stroke_round_joined(
      image, *path, {255, 255, 255, static_cast<std::uint8_t>(std::lround(0.9 * 255)), true}, halo, transform);
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  // Painted after the halo to cover the half that runs inside the letters. The non-zero rule keeps
  // glyphs that overlap on a bent line filled where they cross.
  svg_icon::raster::fill_path(image, *path, {byte(c.colour.r), byte(c.colour.g), byte(c.colour.b), byte(c.colour.a), true},
                              svg_icon::FillRule::NonZero, transform);
}

}  // namespace

// ---- Faces ----

std::shared_ptr<LabelFace> LabelFace::open(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (!bytes || bytes->empty()) return nullptr;
  // Both FreeType handles are stored in the object as soon as they exist, so every early return
  // below frees them through the destructor.
  std::shared_ptr<LabelFace> face(new LabelFace());
  FT_Library lib = nullptr;
  // Each face has a library object of its own, so two faces share nothing inside FreeType and a
  // mutex per face is enough.
  if (FT_Init_FreeType(&lib) != 0) return nullptr;
  face->library_ = lib;
  FT_Face f = nullptr;
  if (FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &f) != 0) return nullptr;
  face->face_ = f;
  // FreeType reads from this buffer for as long as the face is open and makes no copy, so the
  // object must keep the bytes alive.
  face->bytes_ = std::move(bytes);
  // A bitmap-only font has no outlines to draw or scale.
  if (!FT_IS_SCALABLE(f)) return nullptr;
  // A zero is not stored, so layout_label_text falls back to 2048 and does not divide by zero.
  if (f->units_per_EM != 0) face->units_per_em_ = f->units_per_EM;
  face->ascent_ = static_cast<float>(f->ascender);
  face->descent_ = static_cast<float>(f->descender);
  if (f->family_name != nullptr) face->family_ = f->family_name;
  if (f->style_name != nullptr) face->family_ += std::string(" ") + f->style_name;
  return face;
}

LabelFace::~LabelFace() {
  // The face goes before its library, because closing the library also destroys the faces still
  // open in it. The font bytes are a member and outlive this body.
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Returns 0 when the font has no glyph for the character.
std::uint16_t LabelFace::glyph(char32_t c) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::uint16_t>(FT_Get_Char_Index(static_cast<FT_Face>(face_), c));
}

float LabelFace::advance(std::uint16_t glyph) const {
  std::lock_guard lock(mutex_);
  FT_Fixed adv = 0;
  // Without scaling the advance comes in font units, like the kerning and the outlines; the caller
  // multiplies all of them by the same factor.
  if (FT_Get_Advance(static_cast<FT_Face>(face_), glyph, FT_LOAD_NO_SCALE, &adv) != 0) return 0.0f;
  return static_cast<float>(adv);
}

float LabelFace::kerning(std::uint16_t left, std::uint16_t right) const {
  std::lock_guard lock(mutex_);
  FT_Face f = static_cast<FT_Face>(face_);
  if (!FT_HAS_KERNING(f)) return 0.0f;
  FT_Vector k{};
  if (FT_Get_Kerning(f, left, right, FT_KERNING_UNSCALED, &k) != 0) return 0.0f;
  return static_cast<float>(k.x);
}

// Returns a copy made under the lock, so the caller can use it while other threads add glyphs to
// the cache. The lock also spans loading and decomposing, because FreeType keeps a single loaded
// glyph per face and another load would overwrite it.
std::vector<LabelFace::Segment> LabelFace::segments(std::uint16_t glyph) const {
  std::lock_guard lock(mutex_);
  if (const auto it = outlines_.find(glyph); it != outlines_.end()) return it->second;
  // The entry is made before the glyph is loaded, so one that fails to load stays cached as an
  // empty outline and is not tried again.
  std::vector<Segment>& out = outlines_[glyph];
  FT_Face f = static_cast<FT_Face>(face_);
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return out;
  auto pt = [](const FT_Vector* v) { return Point{static_cast<float>(v->x), static_cast<float>(v->y)}; };
  // Shift and delta stay zero, which leaves the coordinates in font units.
  FT_Outline_Funcs funcs{};
  // FreeType takes plain function pointers, so the lambdas capture nothing and receive the vector
  // through user. The first member of a segment is its kind: 0 move, 1 line, 2 quadratic curve, 3
  // cubic curve. Returning anything but 0 would stop the walk.
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto& o = *static_cast<std::vector<Segment>*>(user);
    o.push_back({0, {Point{static_cast<float>(to->x), static_cast<float>(to->y)}, {}, {}}});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<std::vector<Segment>*>(user)->push_back(
        {1, {Point{static_cast<float>(to->x), static_cast<float>(to->y)}, {}, {}}});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<std::vector<Segment>*>(user)->push_back(
        {2, {Point{static_cast<float>(c->x), static_cast<float>(c->y)}, Point{static_cast<float>(to->x), static_cast<float>(to->y)}, {}}});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<std::vector<Segment>*>(user)->push_back(
        {3,
         {Point{static_cast<float>(c1->x), static_cast<float>(c1->y)}, Point{static_cast<float>(c2->x), static_cast<float>(c2->y)},
          Point{static_cast<float>(to->x), static_cast<float>(to->y)}}});
    return 0;
  };
  (void)pt;
  FT_Outline_Decompose(&f->glyph->outline, &funcs, &out);
  return out;
}

std::shared_ptr<const LabelFace> embedded_face() {
  // Initialised once, even when two render threads arrive together.
  static const std::shared_ptr<const LabelFace> face = LabelFace::open(
      std::make_shared<const std::vector<std::uint8_t>>(haldora_label_font, haldora_label_font + haldora_label_font_size));
  return face;
}

LabelFonts load_label_fonts(const std::filesystem::path& regular, const std::filesystem::path& semibold,
                            const std::filesystem::path& italic) {
  return {face_or_embedded(regular), face_or_embedded(semibold), face_or_embedded(italic)};
}

const LabelFonts& label_fonts() {
  // The files are read on the first call only; a font file changed later has no effect until the
  // process restarts.
  static const LabelFonts fonts = load_label_fonts(kLabelFontFiles[0], kLabelFontFiles[1], kLabelFontFiles[2]);
  return fonts;
}

// ---- Texts ----

std::optional<GlyphRun> layout_label_text(std::shared_ptr<const LabelFace> face, float size, std::string_view text) {
  if (text.empty() || !face) return std::nullopt;
  const float upem = static_cast<float>(face->units_per_em().value_or(2048));
  GlyphRun run;
  // Doubled because sizes are written for 256-pixel tiles and the image has 512. Size 10 in a font
  // of 1000 units per em gives 0.02, so an advance of 600 units is 12 pixels.
  const float s = 2.0f * size / upem;
  const float px = (face->ascent() - face->descent()) * s;
  float x = 0.0f;
  std::optional<std::uint16_t> previous;
  float previous_advance = 0.0f;
  for (char32_t c : code_points(text)) {
    const std::uint16_t id = face->glyph(c);
    // A single character that the font lacks drops the whole label, so no name appears with gaps
    // or placeholder boxes.
    if (id == 0 && !is_white_space(c)) return std::nullopt;
    // The pen moves only once the next glyph is known, because kerning depends on the pair. The
    // first glyph stays at 0.
    if (previous) x = x + previous_advance + face->kerning(*previous, id) * s;
    const float advance = face->advance(id) * s;
    run.glyphs.push_back({x, id, advance});
    previous = id;
    previous_advance = advance;
  }
  // back() is valid here: a non-empty text yields at least one code point, and each one adds a
  // glyph or leaves the function.
  run.width = run.glyphs.back().x + run.glyphs.back().advance;
  run.ascent = face->ascent() * s;
  run.descent = face->descent() * s;
  run.scale_x = px;
  run.scale_y = px;
  run.face = std::move(face);
  return run;
}

// Takes the first key whose value is text; a missing tag or a number moves on to the next key. A
// text of only white space ends the search without a name.
std::optional<std::string> label_name(const TileLayer& layer, const TileFeature& feature, bool english_first) {
  static constexpr std::string_view kNormal[] = {"name:latin", "name"};
  static constexpr std::string_view kEnglish[] = {"name:en", "name:latin", "name"};
  const std::span<const std::string_view> keys = english_first ? std::span<const std::string_view>(kEnglish)
                                                               : std::span<const std::string_view>(kNormal);
  for (std::string_view key : keys) {
    const TileValue* v = reader::feature_attribute(layer, feature, key);
    if (v == nullptr) continue;
    if (const auto* s = std::get_if<std::string>(v)) {
      std::string name = trimmed(*s);
      if (name.empty()) return std::nullopt;
      return name;
    }
  }
  return std::nullopt;
}

// Puts the middle of each glyph on the line, with the run centred at the given distance from its
// start. Gives nothing when the run would hang over either end or the line bends too sharply, so
// the caller can try another spot.
std::optional<std::vector<GlyphPlacement>> place_along_path(std::span<const Point> points, const GlyphRun& run,
                                                            float centre) {
  if (points.size() < 2) return std::nullopt;
  // distance[k] is the length of the line from its start to point k.
  std::vector<float> distance(points.size(), 0.0f);
  for (std::size_t k = 1; k < points.size(); ++k)
    distance[k] = distance[k - 1] + std::hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
  const float total = distance.back();
  const float start = centre - run.width / 2.0f;
  if (start < 0.0f || start + run.width > total) return std::nullopt;
  std::vector<GlyphPlacement> out;
  out.reserve(run.glyphs.size());
  const std::size_t segments = points.size() - 1;
  for (const PlacedGlyph& g : run.glyphs) {
    const float m = start + g.x + g.advance / 2.0f;
    // The first segment whose end lies beyond m, within the first and last.
    const auto it = std::upper_bound(distance.begin() + 1, distance.end(), m);
    // With distances 0, 10 and 25 and m = 12, the search stops at 25, so seg is 1 and t below is 2
    // / 15. When m equals the total length the search finds nothing, and the min keeps seg on the
    // last segment.
    std::size_t seg = static_cast<std::size_t>(it - distance.begin()) - 1;
    seg = std::min(seg, segments - 1);
    const Point a = points[seg];
    const Point b = points[seg + 1];
    const float length = distance[seg + 1] - distance[seg];
    // Repeated points make a segment of length 0; the floor avoids dividing by it.
    const float t = std::clamp((m - distance[seg]) / std::max(length, 0.000001f), 0.0f, 1.0f);
    const float angle = std::atan2(b.y - a.y, b.x - a.x);
    if (!out.empty()) {
      float diff = std::fabs(angle - out.back().angle);
      // Angles wrap at a half turn: 3.0 and -3.0 differ by 6.0 as numbers but by only 0.28 as
      // directions.
      diff = std::min(diff, 2.0f * std::numbers::pi_v<float> - diff);
      // Half a radian, about 29 degrees, is the largest turn between neighbouring glyphs.
      if (diff > 0.5f) return std::nullopt;
    }
    out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), angle});
  }
  return out;
}

// Strict comparisons: boxes that only share an edge do not collide.
bool boxes_collide(const LabelBox& a, const LabelBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Positions are in pixels of the magnified data tile, and the whole tile is searched, not just the
// part being shown. Only the first layer of each name is used.
std::vector<LabelCandidate> label_candidates(std::span<const TileLayer> layers, float z, float scale,
                                             const LabelFonts& fonts) {
  std::vector<LabelCandidate> out;
  auto first = [&](std::string_view name) -> const TileLayer* {
    for (const TileLayer& l : layers)
      if (l.name == name) return &l;
    return nullptr;
  };
  auto points_of = [&](const TileLayer& layer, const TileFeature& f) {
    std::vector<std::vector<Point>> parts;
    // Converts tile units to pixels: with an extent of 4096 and a scale of 512, one unit is 0.125
    // pixels.
    const float factor = scale / static_cast<float>(layer.extent);
    for (const auto& part : reader::decode_geometry(f.geometry)) {
      std::vector<Point> p;
      p.reserve(part.size());
      for (const auto& q : part) p.push_back({q.x * factor, q.y * factor});
      parts.push_back(std::move(p));
    }
    return parts;
  };
  if (const TileLayer* place = first("place")) {
    for (const TileFeature& f : place->features) {
      if (f.type != GeometryType::Point) continue;
      const auto c = text_attribute(*place, f, "class");
      if (!c) continue;
      const auto row = place_row(*c, z);
      if (!row) continue;
      const auto name = label_name(*place, f, *c == "country");
      if (!name) continue;
      const auto run = layout_label_text(face_of(fonts, row->face), row->size, *name);
      if (!run) continue;
      // A feature with several points gives one candidate for each, all with the same text and
      // rank.
      for (auto& part : points_of(*place, f))
        out.push_back({*run, rank_of(*place, f), row->group, *name, part.front(), {}, style::hex_colour(row->colour), 1.6f});
    }
  }
  if (const TileLayer* water = first("water_name")) {
    for (const TileFeature& f : water->features) {
      if (f.type != GeometryType::Point) continue;
      const auto c = text_attribute(*water, f, "class");
      std::uint8_t group = 7;
      float size = 10.0f;
      // Oceans are placed among the towns and seas among the villages. With priority 0 they come
      // before places of rank 1 or more in the same group.
      if (c == "ocean") {
        group = 2;
        size = 11.0f;
      } else if (c == "sea" || c == "bay" || c == "strait") {
        group = 4;
        size = 10.5f;
      } else if (z < 12) {
        continue;
      }
      const auto name = label_name(*water, f, false);
      if (!name) continue;
      const auto run = layout_label_text(fonts.italic, size, *name);
      if (!run) continue;
      for (auto& part : points_of(*water, f))
        out.push_back({*run, 0, group, *name, part.front(), {}, style::hex_colour(0x3F6C99), 1.2f});
    }
  }
  if (const TileLayer* roads = first("transportation_name")) {
    for (const TileFeature& f : roads->features) {
      if (f.type != GeometryType::LineString) continue;
      const auto c = text_attribute(*roads, f, "class");
      if (!c) continue;
      const auto group = road_group(*c, z);
      if (!group) continue;
      const auto name = label_name(*roads, f, false);
      if (!name) continue;
      const auto run = layout_label_text(fonts.regular, road_size(z), *name);
      if (!run) continue;
      for (auto& part : points_of(*roads, f))
        if (part.size() >= 2)
          out.push_back({*run, 0, *group, *name, std::nullopt, std::move(part), style::hex_colour(0x45403B), 1.5f});
    }
  }
  // The name breaks ties, and candidates equal in all three keys keep the tile's order, so the
  // same tile gives the same labels on every render.
  std::stable_sort(out.begin(), out.end(), [](const LabelCandidate& a, const LabelCandidate& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.name < b.name;
  });
  return out;
}

// Decides the labels for the whole data tile in its own pixels; the transform affects only what
// gets painted. Tiles cut from one data tile at the same zoom therefore agree on every label, and
// a name that crosses their shared edge continues on the other side.
std::vector<PlacedLabel> place_labels(svg_icon::raster::Pixmap& image, std::span<const TileLayer> layers, float zoom,
                                      float scale, const svg_icon::raster::Transform& transform) {
  std::vector<PlacedLabel> placed;
  std::vector<LabelBox> taken;
  // The shown tile in data-tile pixels: a label whose boxes end far from
  // it takes its space but would paint nothing on the image.
  const LabelBox shown{-transform.tx, -transform.ty, -transform.tx + static_cast<float>(image.width),
                       -transform.ty + static_cast<float>(image.height)};
  auto reaches_image = [&](const std::vector<LabelBox>& boxes, float margin) {
    for (const LabelBox& b : boxes)
      if (boxes_collide({b.left - margin, b.top - margin, b.right + margin, b.bottom + margin}, shown)) return true;
    return false;
  };
  auto collides = [&](const LabelBox& box) {
    for (const LabelBox& t : taken)
      if (boxes_collide(box, t)) return true;
    return false;
  };
  for (const LabelCandidate& c : label_candidates(layers, zoom, scale, label_fonts())) {
    const float w = c.run.width;
    const float h = c.run.ascent - c.run.descent;
    if (c.point) {
      const LabelBox box{c.point->x - (w / 2 + 8), c.point->y - (h / 2 + 4), c.point->x + (w / 2 + 8),
                         c.point->y + (h / 2 + 4)};
      if (collides(box)) continue;
      // The space is taken even if the label paints nothing here; skipping it would let a later
      // label in and break the agreement with the neighbouring tile.
      taken.push_back(box);
      // The added margin covers the halo, which reaches beyond the letters.
      if (reaches_image({box}, 2.8f * c.halo + h)) draw_label(image, c, nullptr, transform);
      placed.push_back({c.name, {box}});
      continue;
    }
    const float length = path_length(c.path);
    // Asks for 8 pixels more than the text, which leaves at least 4 at each end when it is
    // centred.
    if (w + 8.0f > length) continue;
    std::vector<Point> reversed(c.path.rbegin(), c.path.rend());
    // The middle is tried first, then a spot towards either end; the first that fits without a
    // collision ends the search.
    for (const float share : {0.5f, 0.3f, 0.7f}) {
      const float centre = share * length;
      auto glyphs = place_along_path(c.path, c.run, centre);
      // Such text would run from right to left, upside down, so it is laid out on the reversed
      // line. The same spot is then measured from the other end: on a line of 200 pixels, 60
      // becomes 140.
      if (glyphs && !glyphs->empty() && glyphs->front().x > glyphs->back().x)
        glyphs = place_along_path(reversed, c.run, length - centre);
      if (!glyphs) continue;
      std::vector<LabelBox> boxes;
      const float half = 0.55f * h;
      bool clear = true;
      for (const GlyphPlacement& g : *glyphs) {
        // A square around each glyph, 1.1 times the text height, holds for any angle and follows a
        // bend more closely than one box around the whole name.
        const LabelBox box{g.x - half, g.y - half, g.x + half, g.y + half};
        if (collides(box)) {
          clear = false;
          break;
        }
        boxes.push_back(box);
      }
      if (!clear) continue;
      // Added only once every glyph is clear. Neighbouring glyphs' squares often overlap, so
      // adding them one by one would make the label collide with itself.
      taken.insert(taken.end(), boxes.begin(), boxes.end());
      if (reaches_image(boxes, 2.8f * c.halo + h)) draw_label(image, c, &*glyphs, transform);
      placed.push_back({c.name, std::move(boxes)});
      break;
    }
  }
  return placed;
}

}  // namespace haldora::vector_map::text
