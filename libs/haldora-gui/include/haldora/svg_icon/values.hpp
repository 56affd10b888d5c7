#pragma once
// Value parsers of the SVG icon parser: numbers and lengths, number lists,
// fill and stroke paints, and path data with elliptical arcs. Every failure
// is a short text that becomes the error of the whole document; SVG text is
// outside input, so every scan is bounded by the text and nothing recurses.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/svg_icon/path.hpp"

namespace haldora::svg_icon {

// An error of the parsers: the text shown for the rejected document.
using Error = std::string;

// None, or a colour 0xRRGGBB.
struct SvgPaint {
  std::optional<std::uint32_t> colour;

  static SvgPaint none() { return {}; }
  static SvgPaint rgb(std::uint32_t value) { return SvgPaint{value}; }
  bool is_colour() const { return colour.has_value(); }
  friend bool operator==(const SvgPaint&, const SvgPaint&) = default;
};

// A length in user units: a decimal number, infinity or nan, with an
// optional run of "px" at its end; no other unit.
std::expected<float, Error> parse_number(std::string_view text);

// The numbers of a list separated by white space and commas.
std::expected<std::vector<float>, Error> number_list(std::string_view text);

// "none", "transparent", seven colour names, #rgb or #rrggbb.
std::expected<SvgPaint, Error> parse_paint(std::string_view text);

// One path-data token: a command letter or a number.
struct PathToken {
  enum class Kind : std::uint8_t { Command, Number };
  Kind kind = Kind::Number;
  char letter = 0;
  float value = 0.0f;
};

// The first pass over path data: the letters and numbers in text order.
std::expected<std::vector<PathToken>, Error> tokenise_path(std::string_view text);

// The path of the data, no path when it draws nothing, or an error.
std::expected<std::optional<Path>, Error> parse_path_data(std::string_view text);

// Exactly `count` (at most 7) numbers from the tokens at `position`, which
// advances past them; `letter` is the command as written, for the error.
std::expected<std::array<float, 7>, Error> take_numbers(std::span<const PathToken> tokens, std::size_t& position,
                                                        std::size_t count, char letter);

// The centre form of an elliptical arc and how it is cut into cubics.
struct ArcGeometry {
  float cx = 0.0f;
  float cy = 0.0f;
  float rx = 0.0f;  // after the scale-up of radii too small for the distance
  float ry = 0.0f;
  float phi = 0.0f;     // the x-axis rotation in radians
  float theta1 = 0.0f;  // start angle
  float dtheta = 0.0f;  // swept angle, signed by the sweep flag
  int segments = 0;     // cubics, each at most a quarter turn
};

enum class ArcKind : std::uint8_t { Nothing, Line, Curve };

struct ArcPlan {
  ArcKind kind = ArcKind::Nothing;
  ArcGeometry geometry;
};

// The endpoint-to-centre conversion behind arc_to.
ArcPlan plan_arc(float x1, float y1, float rx, float ry, float rotation_degrees, bool large_arc, bool sweep, float x2,
                 float y2);

// Appends the arc from (x1, y1) to (x2, y2): nothing for equal ends, a line
// for a zero radius, else up to four cubics.
void arc_to(PathBuilder& builder, float x1, float y1, float rx, float ry, float rotation_degrees, bool large_arc,
            bool sweep, float x2, float y2);

// White space of the icon texts (the Unicode White_Space list) at byte i:
// its length in bytes, or 0 when the character there is not white space.
std::size_t white_space_at(std::string_view text, std::size_t i);

// The text without white space at both ends.
std::string_view trim_space(std::string_view text);

}  // namespace haldora::svg_icon
