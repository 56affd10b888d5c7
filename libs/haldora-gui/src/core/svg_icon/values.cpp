/*
 * Turns the text of SVG attributes into numbers, paints and paths, handing back an error that
 * usually quotes the offending text when something does not parse. Attribute numbers and path
 * numbers share one strict decimal grammar; they differ in how the text is cut up before it gets
 * there. Path data is handled in two passes: the text becomes a flat list of command and number
 * tokens, then a loop consumes that list while tracking the pen, the subpath start and the last
 * curve control, and feeds a path builder. Elliptical arcs are first planned in centre form and
 * then emitted as cubics.
 */
#include "haldora/svg_icon/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace haldora::svg_icon {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  }
  return true;
}

// A value std::from_chars reports as out of range lies beyond the float
// range on one side: find which from the position of its first significant
// digit and the exponent, and give infinity or zero, the nearest floats.
float beyond_range(std::string_view body) {
  // Writing the number as 0.d... times a power of ten, first_significant is that power before the
  // exponent is applied: 3 for "123", -2 for "0.001". With the exponent added, a positive sum
  // means too large and anything else too small, so "1e39" gives 1 + 39 and infinity, "0.001e-50"
  // gives -2 - 50 and zero.
  std::size_t i = 0;
  long long int_digits = 0;
  long long first_significant = 0;  // decimal exponent of the first non-zero digit, +1
  bool found = false;
  for (; i < body.size() && is_digit(body[i]); ++i) {
    if (!found && body[i] != '0') found = true;
    if (found) ++int_digits;
  }
  if (found) first_significant = int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    long long zeros = 0;
    for (; i < body.size() && is_digit(body[i]); ++i) {
      if (!found && body[i] != '0') {
        found = true;
        first_significant = -zeros;
      }
      if (!found) ++zeros;
    }
  }
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    for (; i < body.size() && is_digit(body[i]); ++i) {
      // Capped at each digit, so that an exponent of any length cannot overflow; only the sign of
      // the final sum matters.
      exponent = std::min<long long>(exponent * 10 + (body[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  if (!found) return 0.0f;
  return first_significant + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

// The decimal grammar without trimming or units: optional sign, digits with
// an optional point (digits on at least one side), optional exponent; or
// infinity, inf or nan in any case. Nothing may remain.
std::optional<float> parse_plain_number(std::string_view s) {
  // The sign is taken off here and put back at the end, because std::from_chars does not accept a
  // leading plus. A second sign is then refused, as no digit is found where one must start.
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (equals_ignoring_case(s, "nan")) return std::numeric_limits<float>::quiet_NaN();

  // The whole text is checked before conversion, since std::from_chars would stop quietly at the
  // first character it cannot use. "5." and ".5" pass; "." and "1e" do not.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  // On a range error std::from_chars leaves value untouched, so the result has to come from
  // beyond_range, which expects the unsigned text that s is by now.
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = beyond_range(s);
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Reads the digits most significant first, four bits each: "1a" is 1 x 16 + 10 = 26. There is no
// overflow check, so the caller must limit the length, as parse_paint does.
std::optional<std::uint32_t> hex_value(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (const char c : s) {
    int d;
    if (is_digit(c)) {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = (v << 4) | static_cast<std::uint32_t>(d);  // at most six digits reach here
  }
  return v;
}

struct Keyword {
  std::string_view name;
  SvgPaint paint;
};

}  // namespace

// Gives the byte length of the white space character starting at i, or 0 when there is none or the
// bytes do not decode. Callers can thus use the result both as the test and as the step.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  const auto d = fenwyr_core::utf8::decode_at(text, i);
  return d.valid && fenwyr_core::unicode::is_white_space(d.code_point) ? d.length : 0;
}

std::string_view trim_space(std::string_view text) { return fenwyr_core::unicode::trim(text); }

// White space is trimmed only once, before the unit goes, so "12px" is 12 but "12 px" fails on the
// space left behind. Infinities and NaN are valid results, so a caller that needs a finite value
// must test for it.
std::expected<float, Error> parse_number(std::string_view text) {
  std::string_view t = trim_space(text);
  while (t.ends_with("px")) t.remove_suffix(2);
  if (const auto v = parse_plain_number(t)) return *v;
  return std::unexpected("number " + std::string(text));
}

// Pieces lie between commas and white space, and empty ones are skipped: "1,,2" gives two numbers
// and an empty text gives an empty list. The first bad piece fails the whole list. Unlike in path
// data, a sign does not separate, so "1-2" is an error.
std::expected<std::vector<float>, Error> number_list(std::string_view text) {
  std::vector<float> out;
  std::size_t i = 0;
  std::size_t piece = 0;
  // Parses the piece from its start up to end and appends it; returns an error only if that piece
  // is not a number.
  auto flush = [&](std::size_t end) -> std::optional<Error> {
    if (end > piece) {
      auto v = parse_number(text.substr(piece, end - piece));
      if (!v) return v.error();
      out.push_back(*v);
    }
    return std::nullopt;
  };
  while (i < text.size()) {
    std::size_t sep = text[i] == ',' ? 1 : white_space_at(text, i);
    if (sep == 0) {
      ++i;
      continue;
    }
    if (auto e = flush(i)) return std::unexpected(std::move(*e));
    i += sep;
    piece = i;
  }
  if (auto e = flush(text.size())) return std::unexpected(std::move(*e));
  return out;
}

std::expected<SvgPaint, Error> parse_paint(std::string_view text) {
  const std::string_view t = trim_space(text);
  auto fail = [&] { return std::unexpected("colour " + std::string(t)); };
  if (t.empty()) return fail();
  if (t[0] == '#') {
    const std::string_view digits = t.substr(1);
    if (digits.size() != 3 && digits.size() != 6) return fail();
    const auto v = hex_value(digits);
    if (!v) return fail();
    if (digits.size() == 6) return SvgPaint::rgb(*v);
    const std::uint32_t r = (*v >> 8) & 0xF;
    const std::uint32_t g = (*v >> 4) & 0xF;
    const std::uint32_t b = *v & 0xF;
    // Multiplying by 0x11 repeats a hex digit, so the short form spans the full range: "#f80" has
    // r = 15, g = 8, b = 0 and becomes 0xFF8800.
    return SvgPaint::rgb((r * 0x11) << 16 | (g * 0x11) << 8 | (b * 0x11));
  }
  static const Keyword kKeywords[] = {
      {"none", SvgPaint::none()},          {"transparent", SvgPaint::none()},
      {"black", SvgPaint::rgb(0x000000)},  {"white", SvgPaint::rgb(0xFFFFFF)},
      {"red", SvgPaint::rgb(0xFF0000)},    {"green", SvgPaint::rgb(0x008000)},
      {"blue", SvgPaint::rgb(0x0000FF)},   {"gray", SvgPaint::rgb(0x808080)},
      {"grey", SvgPaint::rgb(0x808080)},
  };
  for (const Keyword& k : kKeywords) {
    if (k.name == t) return k.paint;
  }
  return fail();
}

// Any letter but e becomes a command here; whether it is a known one is left to parse_path_data.
// Numbers need no separator where the grammar makes the cut clear: "10-5" is 10 and -5, "1.5.5" is
// 1.5 and .5.
std::expected<std::vector<PathToken>, Error> tokenise_path(std::string_view s) {
  std::vector<PathToken> tokens;
  // Within an arc, the remainder by 7 is the place in the current group of seven numbers, so
  // places 3 and 4 are the flags in repeated arcs too.
  std::size_t count = 0;  // numbers since the last command
  bool arc = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_letter(c) && c != 'e' && c != 'E') {
      tokens.push_back({PathToken::Kind::Command, c, 0.0f});
      count = 0;
      arc = c == 'A' || c == 'a';
      ++i;
      continue;
    }
    // The large-arc and sweep flags of an arc may be written without
    // separators: "1010 10" is 1, 0 and 10 10.
    if (arc && (count % 7 == 3 || count % 7 == 4) && (c == '0' || c == '1')) {
      tokens.push_back({PathToken::Kind::Number, 0, c == '1' ? 1.0f : 0.0f});
      ++count;
      ++i;
      continue;
    }
    // Whatever cannot start a number is passed over as a separator, not just commas and spaces.
    if (!is_digit(c) && c != '+' && c != '-' && c != '.') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    bool dot = c == '.';
    ++i;
    while (i < s.size()) {
      const char d = s[i];
      if (is_digit(d)) {
        ++i;
      } else if (d == '.' && !dot) {
        dot = true;
        ++i;
      } else if ((d == 'e' || d == 'E') && i + 1 < s.size()) {
        // A sign directly after the exponent letter belongs to this number; anywhere else a sign
        // ends it. The test above guarantees a character to look at here.
        ++i;
        if (s[i] == '+' || s[i] == '-') ++i;
      } else {
        break;
      }
    }
    const std::string_view number = s.substr(start, i - start);
    // The scan above only finds where the number ends. The strict grammar decides whether it is
    // one, so a lone "-" fails the whole path.
    const auto v = parse_plain_number(number);
    if (!v) return std::unexpected("path number " + std::string(number));
    tokens.push_back({PathToken::Kind::Number, 0, *v});
    ++count;
  }
  return tokens;
}

// Reads count numbers, at most seven, and moves position past each one taken; slots beyond count
// stay zero. A command token or the end of the list in the middle of a group is an error, and
// position then stays where reading stopped.
std::expected<std::array<float, 7>, Error> take_numbers(std::span<const PathToken> tokens, std::size_t& position,
                                                        std::size_t count, char letter) {
  std::array<float, 7> out{};
  for (std::size_t k = 0; k < count && k < out.size(); ++k) {
    if (position >= tokens.size() || tokens[position].kind != PathToken::Kind::Number) {
      return std::unexpected("path command " + std::string(1, letter) + " needs " + std::to_string(count) +
                             " numbers");
    }
    out[k] = tokens[position++].value;
  }
  return out;
}

// One turn of the loop draws one segment. The command stays in force until another letter comes,
// so further numbers repeat it: "L1 1 2 2" is two lines.
std::expected<std::optional<Path>, Error> parse_path_data(std::string_view text) {
  auto tokenised = tokenise_path(text);
  if (!tokenised) return std::unexpected(std::move(tokenised.error()));
  const std::vector<PathToken>& tokens = *tokenised;

  PathBuilder b;
  Point cur{};
  Point start{};
  char cmd = 0;
  // The last control points, kept for S and T to mirror. Each is meaningful only while its flag is
  // set, that is, when the segment just before was of the same family.
  Point last_c2{};
  bool after_cubic = false;
  Point last_q{};
  bool after_quad = false;

  std::size_t i = 0;
  while (i < tokens.size()) {
    if (tokens[i].kind == PathToken::Kind::Command) {
      cmd = tokens[i].letter;
      ++i;
    } else if (cmd == 0) {
      return std::unexpected(Error("path data starts with a number"));
    }
    const char up = to_upper(cmd);
    const bool relative = cmd != up;
    // Fixed for the whole segment, so that every pair of a relative curve, controls and end alike,
    // is an offset from the point where the segment starts.
    const Point base = cur;
    auto at = [&](float x, float y) { return relative ? Point{base.x + x, base.y + y} : Point{x, y}; };
    auto take = [&](std::size_t n) { return take_numbers(tokens, i, n, cmd); };
    bool cubic = false;
    bool quad = false;
    switch (up) {
      case 'Z': {
        // A repeated Z closes only once, but the pen goes back to the subpath's start either way.
        if (!b.empty() && !b.last_is_close()) b.close();
        cur = start;
        // Z takes no numbers, so a number after it would never be consumed and the loop would not
        // end.
        if (i < tokens.size() && tokens[i].kind == PathToken::Kind::Number) {
          return std::unexpected(Error("path command Z"));
        }
        break;
      }
      case 'M': {
        const auto n = take(2);
        if (!n) return std::unexpected(n.error());
        cur = at((*n)[0], (*n)[1]);
        b.move_to(cur.x, cur.y);
        start = cur;
        cmd = relative ? 'l' : 'L';  // further pairs are lines
        break;
      }
      case 'L': {
        const auto n = take(2);
        if (!n) return std::unexpected(n.error());
        cur = at((*n)[0], (*n)[1]);
        b.line_to(cur.x, cur.y);
        break;
      }
      case 'H': {
        const auto n = take(1);
        if (!n) return std::unexpected(n.error());
        cur.x = relative ? base.x + (*n)[0] : (*n)[0];
        b.line_to(cur.x, cur.y);
        break;
      }
      case 'V': {
        const auto n = take(1);
        if (!n) return std::unexpected(n.error());
        cur.y = relative ? base.y + (*n)[0] : (*n)[0];
        b.line_to(cur.x, cur.y);
        break;
      }
      case 'C':
      case 'S': {
        const bool smooth = up == 'S';
        const auto n = take(smooth ? 4 : 6);
        if (!n) return std::unexpected(n.error());
        // The smooth form leaves out the first control, so its remaining pairs start at index 0
        // instead of 2.
        const std::size_t o = smooth ? 0 : 2;
        // The first control mirrors the previous second one through the pen: with the pen at (10,
        // 0) and last_c2 at (8, 3) it is (12, -3). After anything but a cubic it is the pen
        // itself.
        const Point c1 = smooth ? (after_cubic ? Point{2.0f * cur.x - last_c2.x, 2.0f * cur.y - last_c2.y} : cur)
                                : at((*n)[0], (*n)[1]);
        const Point c2 = at((*n)[o], (*n)[o + 1]);
        const Point end = at((*n)[o + 2], (*n)[o + 3]);
        b.cubic_to(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
        last_c2 = c2;
        cur = end;
        cubic = true;
        break;
      }
      case 'Q':
      case 'T': {
        const bool smooth = up == 'T';
        const auto n = take(smooth ? 2 : 4);
        if (!n) return std::unexpected(n.error());
        const std::size_t o = smooth ? 0 : 2;
        const Point c = smooth ? (after_quad ? Point{2.0f * cur.x - last_q.x, 2.0f * cur.y - last_q.y} : cur)
                               : at((*n)[0], (*n)[1]);
        const Point end = at((*n)[o], (*n)[o + 1]);
        b.quad_to(c.x, c.y, end.x, end.y);
        // The control actually used is stored, even when it was itself mirrored, so a chain of T
        // commands mirrors each control from the one before.
        last_q = c;
        cur = end;
        quad = true;
        break;
      }
      case 'A': {
        const auto n = take(7);
        if (!n) return std::unexpected(n.error());
        const Point end = at((*n)[5], (*n)[6]);
        // Any nonzero flag counts as set. The pen moves to the end point below even when the arc
        // draws nothing.
        arc_to(b, cur.x, cur.y, (*n)[0], (*n)[1], (*n)[2], (*n)[3] != 0.0f, (*n)[4] != 0.0f, end.x, end.y);
        cur = end;
        break;
      }
      default:
        return std::unexpected("path command " + std::string(1, up));
    }
    // Set afresh after every segment, so any command outside the family clears the flag and stops
    // mirroring.
    after_cubic = cubic;
    after_quad = quad;
  }
  return b.finish();
}

// Converts an arc given by its two ends into centre, start angle and signed sweep angle. Ends that
// coincide within 1e-6 leave the plan at its default kind, and a radius near zero makes it a
// straight line, which also keeps the divisions by the radii below away from zero.
ArcPlan plan_arc(float x1, float y1, float rx, float ry, float rotation_degrees, bool large_arc, bool sweep, float x2,
                 float y2) {
  ArcPlan plan;
  if (std::fabs(x1 - x2) < 1e-6f && std::fabs(y1 - y2) < 1e-6f) return plan;
  if (std::fabs(rx) < 1e-6f || std::fabs(ry) < 1e-6f) {
    plan.kind = ArcKind::Line;
    return plan;
  }
  ArcGeometry& g = plan.geometry;
  g.phi = rotation_degrees * 0.017453292f;
  const float s = std::sin(g.phi);
  const float c = std::cos(g.phi);
  // Half the chord, turned into the ellipse's own axes. With the chord's midpoint as origin, the
  // start is (x1p, y1p) and the end is its negative.
  const float dx = (x1 - x2) / 2.0f;
  const float dy = (y1 - y2) / 2.0f;
  const float x1p = c * dx + s * dy;
  const float y1p = -s * dx + c * dy;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // Above 1 the ellipse is too small to reach both ends, and both radii grow by the root until it
  // just does. Ends 20 apart with radii of 5 give 100 / 25 = 4, so the radii double to 10 and the
  // centre falls on the midpoint.
  const float lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1.0f) {
    const float root = std::sqrt(lambda);
    rx *= root;
    ry *= root;
  }
  const float rx2 = rx * rx;
  const float ry2 = ry * ry;
  const float den = rx2 * (y1p * y1p) + ry2 * (x1p * x1p);
  // After that scaling the difference should be zero but rounding can make it slightly negative,
  // hence the max before the root.
  float k = den > 0.0f ? std::sqrt(std::max(0.0f, rx2 * ry2 - den) / den) : 0.0f;
  // Two ellipses of this size pass through both ends, with centres mirrored about the midpoint;
  // the two flags together choose which.
  if (large_arc == sweep) k = -k;
  const float cxp = k * rx * y1p / ry;
  const float cyp = -k * ry * x1p / rx;
  g.cx = c * cxp - s * cyp + (x1 + x2) / 2.0f;
  g.cy = s * cxp + c * cyp + (y1 + y2) / 2.0f;
  g.rx = rx;
  g.ry = ry;
  // Start and end as seen from the centre, with the radii divided out so that both lie on the unit
  // circle. Their cross and dot products then give the signed angle between them.
  const float ux = (x1p - cxp) / rx;
  const float uy = (y1p - cyp) / ry;
  const float vx = (-x1p - cxp) / rx;
  const float vy = (-y1p - cyp) / ry;
  g.theta1 = std::atan2(uy, ux);
  float dtheta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  // Converting NaN to int for the segment count below would be undefined behaviour.
  if (std::isnan(dtheta)) dtheta = 0.0f;
  // atan2 gives the short way round, at most half a turn. A full turn is added or taken away when
  // that runs against the requested direction: -2 with sweep set becomes about 4.28 radians, which
  // takes three segments.
  if (!sweep && dtheta > 0.0f) {
    dtheta -= 6.2831855f;
  } else if (sweep && dtheta < 0.0f) {
    dtheta += 6.2831855f;
  }
  g.dtheta = dtheta;
  // |dtheta| is at most a full turn, so this is 1 to 4.
  g.segments = std::clamp(static_cast<int>(std::ceil(std::fabs(dtheta) / 1.5707964f)), 1, 4);
  plan.kind = ArcKind::Curve;
  return plan;
}

// Appends the arc to the builder without its start point, so the builder's current point must
// already be (x1, y1).
void arc_to(PathBuilder& builder, float x1, float y1, float rx, float ry, float rotation_degrees, bool large_arc,
            bool sweep, float x2, float y2) {
  const ArcPlan plan = plan_arc(x1, y1, rx, ry, rotation_degrees, large_arc, sweep, x2, y2);
  if (plan.kind == ArcKind::Nothing) return;
  if (plan.kind == ArcKind::Line) {
    builder.line_to(x2, y2);
    return;
  }
  const ArcGeometry& g = plan.geometry;
  const float s = std::sin(g.phi);
  const float c = std::cos(g.phi);
  auto point = [&](float t) {
    const float ct = std::cos(t);
    const float st = std::sin(t);
    return Point{g.cx + g.rx * c * ct - g.ry * s * st, g.cy + g.rx * s * ct + g.ry * c * st};
  };
  // The derivative of point by its angle; it gives the tangent along which the cubic's controls
  // are placed.
  auto derivative = [&](float t) {
    const float ct = std::cos(t);
    const float st = std::sin(t);
    return Point{-g.rx * c * st - g.ry * s * ct, -g.rx * s * st + g.ry * c * ct};
  };
  const float delta = g.dtheta / static_cast<float>(g.segments);
  // The usual handle length for a circular arc drawn as a cubic, about 0.5523 for a quarter turn.
  // For a negative delta it is negative too, which turns the handles to the direction of travel.
  const float alpha = 1.3333334f * std::tan(delta / 4.0f);
  float theta = g.theta1;
  for (int i = 0; i < g.segments; ++i) {
    const float next = theta + delta;
    const Point pa = point(theta);
    const Point da = derivative(theta);
    const Point pb = point(next);
    const Point db = derivative(next);
    builder.cubic_to(pa.x + alpha * da.x, pa.y + alpha * da.y, pb.x - alpha * db.x, pb.y - alpha * db.y, pb.x, pb.y);
    theta = next;
  }
}

}  // namespace haldora::svg_icon
