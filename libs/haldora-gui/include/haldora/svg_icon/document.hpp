#pragma once
// The SVG icon document parser: the small subset of SVG that the program's
// icons use, turned into a flat list of shapes with fully resolved paint.
// Groups, inheritance and the "style" attribute are resolved here, so the
// rasteriser only walks the list. Strict about what it understands (a
// malformed tag, an unparsable value or an unknown paint rejects the whole
// document), lenient about what it skips (other elements and attributes).

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/svg_icon/path.hpp"
#include "haldora/svg_icon/values.hpp"

namespace haldora::svg_icon {

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

// The inherited paint state.
struct SvgStyle {
  SvgPaint fill = SvgPaint::rgb(0x000000);
  SvgPaint stroke = SvgPaint::none();
  float fill_opacity = 1.0f;
  float stroke_opacity = 1.0f;
  float stroke_width = 1.0f;
  float opacity = 1.0f;
  FillRule fill_rule = FillRule::NonZero;
  bool stroke_first = false;
  LineCap line_cap = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;
};

// One entry of the drawing list. The opacities already include the group
// opacity (worked out for colour paints only; 0 otherwise) and are kept
// unclamped: the rasteriser clamps them.
struct SvgShape {
  Path path;
  SvgPaint fill;
  float fill_opacity = 0.0f;
  SvgPaint stroke;
  float stroke_opacity = 0.0f;
  float stroke_width = 1.0f;
  FillRule fill_rule = FillRule::NonZero;
  bool stroke_first = false;
  LineCap line_cap = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;
};

struct ViewBox {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// A parsed icon; it borrows nothing from its text.
struct SvgIcon {
  std::vector<SvgShape> shapes;  // drawing order
  ViewBox view_box;
  float width = 0.0f;  // nominal size: the aspect ratio of the rendered image
  float height = 0.0f;
  bool crisp_edges = false;
};

// One tag, borrowed from the text. Values are the raw text between the
// quotes: no entity decoding, no trimming.
struct SvgElement {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  bool is_end = false;
  bool self_closing = false;
};

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

// The tags of the text in document order; comments, declarations and text
// between tags are dropped.
std::expected<std::vector<SvgElement>, Error> tokenise_tags(std::string_view text);

std::expected<SvgIcon, Error> parse(std::string_view text);

// The value of the first attribute of that exact name.
std::optional<std::string_view> attribute(const Attributes& attributes, std::string_view name);

// 0 when absent, else the value as a number.
std::expected<float, Error> number_attribute(const Attributes& attributes, std::string_view name);

// Applies one presentation attribute (or a "style" list of them) to a style;
// other names are ignored.
std::expected<void, Error> apply_attribute(SvgStyle& style, std::string_view name, std::string_view value);

// A rectangle with corners rounded by elliptical arcs when both radii are
// positive (clamped to half the sides), else a plain one.
std::optional<Path> rect_path(float x, float y, float width, float height, float rx, float ry);

// The pairs of a point list as a polyline, closed on request; an odd last
// number is ignored.
std::expected<std::optional<Path>, Error> points_path(std::string_view points, bool closed);

}  // namespace haldora::svg_icon
