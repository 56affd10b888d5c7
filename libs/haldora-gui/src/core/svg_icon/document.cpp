/*
 * Turns SVG text into an icon: a size, a view box and a flat list of shapes with their styles
 * worked out. parse() cuts the text into a list of tags, takes the size from the first svg start
 * tag, then walks the list once with a stack of inherited styles. A start tag copies the style on
 * top and applies its own attributes; a group pushes the result, while a drawable element becomes
 * a shape through shape_path() and make_shape(). A malformed tag, number or paint that is met on
 * the way ends the whole parse with an Error.
 */
#include "haldora/svg_icon/document.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace haldora::svg_icon {

namespace {

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // The result is the length in bytes of the white space at i, 0 for none, so one white-space
    // character may take several bytes.
    const std::size_t n = white_space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::size_t first_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (white_space_at(s, i) != 0) return i;
  }
  // Without white space the whole text is the name, and the caller's substr() from here gives an
  // empty attribute list.
  return s.size();
}

// Containers whose content is never drawn (their groups are still followed).
bool is_hidden_container(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kNames = {"defs",     "desc",     "mask",  "title",
                                                               "metadata", "clipPath", "symbol"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// Reads the attribute list of a tag after its name.
std::expected<void, Error> read_attributes(std::string_view rest, Attributes& out) {
  for (;;) {
    rest = trim_start(rest);
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return {};  // text without "=" is ignored
    const std::string_view name = trim_space(rest.substr(0, eq));
    const std::string_view after = trim_start(rest.substr(eq + 1));
    if (after.empty()) return std::unexpected(Error("attribute without a value"));
    const char quote = after[0];
    if (quote != '"' && quote != '\'') return std::unexpected("unquoted attribute " + std::string(name));
    // The search starts after the opening quote and looks for the same kind, so the other kind may
    // stand inside the value.
    const std::size_t close = after.find(quote, 1);
    if (close == std::string_view::npos) return std::unexpected(Error("unclosed attribute"));
    // For "ab" in its quotes close is 3, and the value is the 2 characters from position 1.
    out.emplace_back(name, after.substr(1, close - 1));
    rest = after.substr(close + 1);
  }
}

// A single presentation property (never "style").
std::expected<void, Error> apply_property(SvgStyle& style, std::string_view name, std::string_view value) {
  // The field is written only after the value has parsed, so a failure leaves it as it was.
  auto number = [&](float& field) -> std::expected<void, Error> {
    const auto v = parse_number(value);
    if (!v) return std::unexpected(v.error());
    field = *v;
    return {};
  };
  auto paint = [&](SvgPaint& field) -> std::expected<void, Error> {
    const auto p = parse_paint(value);
    if (!p) return std::unexpected(p.error());
    field = *p;
    return {};
  };
  if (name == "fill") return paint(style.fill);
  if (name == "stroke") return paint(style.stroke);
  if (name == "fill-opacity") return number(style.fill_opacity);
  if (name == "stroke-opacity") return number(style.stroke_opacity);
  if (name == "stroke-width") return number(style.stroke_width);
  if (name == "opacity") {
    const auto v = parse_number(value);
    if (!v) return std::unexpected(v.error());
    // The style began as a copy of the parent's: 0.5 inside a group of 0.5 gives 0.25.
    style.opacity = *v * style.opacity;  // accumulates through nested groups
    return {};
  }
  // From here on nothing fails. An unknown keyword selects the default (nonzero, butt, miter),
  // even over an inherited value, and an unknown property name changes nothing.
  const std::string_view t = trim_space(value);
  if (name == "fill-rule") {
    style.fill_rule = t == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
  } else if (name == "paint-order") {
    // Only what comes first matters: "stroke fill" gives true, "normal" and "fill stroke" give
    // false.
    style.stroke_first = t.starts_with("stroke");
  } else if (name == "stroke-linecap") {
    style.line_cap = t == "round" ? LineCap::Round : t == "square" ? LineCap::Square : LineCap::Butt;
  } else if (name == "stroke-linejoin") {
    style.line_join = t == "round" ? LineJoin::Round : t == "bevel" ? LineJoin::Bevel : LineJoin::Miter;
  }
  return {};
}

// Has three outcomes: an error for a value that does not parse, an empty optional for an element
// that draws nothing, or the path. Callers must keep the first two apart, because only the error
// stops the parse.
std::expected<std::optional<Path>, Error> shape_path(const SvgElement& el) {
  const Attributes& a = el.attributes;
  std::array<float, 4> v{};
  // Fills v in the order of the names, at most four of them since v has four slots. A missing
  // attribute counts as 0.
  auto numbers = [&](std::initializer_list<std::string_view> names) -> std::expected<void, Error> {
    std::size_t k = 0;
    for (const std::string_view n : names) {
      const auto x = number_attribute(a, n);
      if (!x) return std::unexpected(x.error());
      v[k++] = *x;
    }
    return {};
  };
  if (el.name == "path") return parse_path_data(attribute(a, "d").value_or(""));
  if (el.name == "rect") {
    const auto rx_text = attribute(a, "rx");
    const auto ry_text = attribute(a, "ry");
    float rx = 0.0f;
    float ry = 0.0f;
    // A radius given alone serves both axes: rx="3" without ry makes both 3. With neither, both
    // stay 0 and the corners are square.
    if (const auto t = rx_text ? rx_text : ry_text) {
      const auto x = parse_number(*t);
      if (!x) return std::unexpected(x.error());
      rx = *x;
    }
    if (const auto t = ry_text ? ry_text : rx_text) {
      const auto x = parse_number(*t);
      if (!x) return std::unexpected(x.error());
      ry = *x;
    }
    if (auto r = numbers({"x", "y", "width", "height"}); !r) return std::unexpected(r.error());
    return rect_path(v[0], v[1], v[2], v[3], rx, ry);
  }
  if (el.name == "circle") {
    if (auto r = numbers({"cx", "cy", "r"}); !r) return std::unexpected(r.error());
    return Path::circle(v[0], v[1], v[2]);
  }
  if (el.name == "ellipse") {
    if (auto r = numbers({"cx", "cy", "rx", "ry"}); !r) return std::unexpected(r.error());
    // Centre and radii become a corner and a size: cx 10 with rx 4 gives x 6 and width 8.
    return Path::oval(v[0] - v[2], v[1] - v[3], 2.0f * v[2], 2.0f * v[3]);
  }
  if (el.name == "line") {
    if (auto r = numbers({"x1", "y1", "x2", "y2"}); !r) return std::unexpected(r.error());
    PathBuilder b;
    b.move_to(v[0], v[1]);
    b.line_to(v[2], v[3]);
    return b.finish();
  }
  if (el.name == "polyline" || el.name == "polygon") {
    return points_path(attribute(a, "points").value_or(""), el.name == "polygon");
  }
  return std::optional<Path>{};  // text, use, image, gradients: nothing to draw
}

SvgShape make_shape(Path path, const SvgStyle& s) {
  SvgShape shape;
  shape.path = std::move(path);
  shape.fill = s.fill;
  // An unpainted fill gets opacity 0. Otherwise the accumulated opacity is folded in: fill-opacity
  // 0.5 under opacity 0.5 gives 0.25. The stroke below follows the same rule.
  shape.fill_opacity = s.fill.is_colour() ? s.fill_opacity * s.opacity : 0.0f;
  shape.stroke = s.stroke;
  shape.stroke_opacity = s.stroke.is_colour() ? s.stroke_opacity * s.opacity : 0.0f;
  shape.stroke_width = s.stroke_width;
  shape.fill_rule = s.fill_rule;
  shape.stroke_first = s.stroke_first;
  shape.line_cap = s.line_cap;
  shape.line_join = s.line_join;
  return shape;
}

}  // namespace

// Lists the tags in document order and drops the text between them. Start and end tags are not
// matched here; parse() copes with stray ones.
std::expected<std::vector<SvgElement>, Error> tokenise_tags(std::string_view text) {
  std::vector<SvgElement> elements;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    // Comments come before the general search for ">", since they may contain that character
    // themselves.
    if (text.substr(lt + 1, 3) == "!--") {
      // lt + 4 is the first character after "<!--", so the dashes that open the comment cannot
      // also close it.
      const std::size_t end = text.find("-->", lt + 4);
      if (end == std::string_view::npos) return std::unexpected(Error("unclosed comment"));
      pos = end + 3;
      continue;
    }
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) return std::unexpected(Error("unclosed tag"));
    pos = gt + 1;
    std::string_view content = text.substr(lt + 1, gt - lt - 1);
    // Declarations and processing instructions, such as <!DOCTYPE ...> and <?xml ...?>.
    if (!content.empty() && (content[0] == '!' || content[0] == '?')) continue;
    SvgElement el;
    // Both flags must be read before the slashes are stripped below.
    el.is_end = content.starts_with('/');
    el.self_closing = content.ends_with('/');
    while (content.starts_with('/')) content.remove_prefix(1);
    while (content.ends_with('/')) content.remove_suffix(1);
    const std::size_t name_end = first_white_space(content);
    el.name = content.substr(0, name_end);
    if (auto r = read_attributes(content.substr(name_end), el.attributes); !r) return std::unexpected(r.error());
    elements.push_back(std::move(el));
  }
  return elements;
}

// The first of several attributes with one name wins here, whereas parse() applies style
// attributes in order, so that the last one wins there.
std::optional<std::string_view> attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& [n, v] : attributes) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// A missing attribute is 0, but one that is present and does not parse is an error.
std::expected<float, Error> number_attribute(const Attributes& attributes, std::string_view name) {
  const auto v = attribute(attributes, name);
  return v ? parse_number(*v) : 0.0f;
}

std::expected<void, Error> apply_attribute(SvgStyle& style, std::string_view name, std::string_view value) {
  if (name != "style") return apply_property(style, name, value);
  // Declarations apply in order and carry no extra weight. A declaration
  // named "style" is itself one declaration (its value holds no ";"), so it
  // is unwrapped in a loop rather than by recursion.
  std::string_view rest = value;
  for (;;) {
    const std::size_t semi = rest.find(';');
    // For the last declaration semi is npos, and substr() then takes all that is left.
    std::string_view piece = rest.substr(0, semi);
    for (;;) {
      const std::size_t colon = piece.find(':');
      // A piece without a colon is ignored, which covers the empty piece after a final ";".
      if (colon == std::string_view::npos) break;
      const std::string_view n = trim_space(piece.substr(0, colon));
      const std::string_view v = trim_space(piece.substr(colon + 1));
      if (n != "style") {
        if (auto r = apply_property(style, n, v); !r) return r;
        break;
      }
      // "style: fill: red" becomes "fill: red". Each round removes at least one colon, so the loop
      // ends.
      piece = v;
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return {};
}

// Radii are cut to half the side: width 10 with rx 8 uses 5, and the straight top edge shrinks to
// nothing. If either radius is then not above 0, the corners are square. A negative width or
// height takes that way too, and Path::rect refuses it.
std::optional<Path> rect_path(float x, float y, float w, float h, float rx, float ry) {
  const float rxc = std::fmin(rx, w / 2.0f);  // fmin keeps rx when w/2 is not a number
  const float ryc = std::fmin(ry, h / 2.0f);
  if (rxc > 0.0f && ryc > 0.0f) {
    PathBuilder b;
    // Clockwise on screen from the right end of the top left corner. The last point repeats the
    // first, so that the final arc has an end.
    const std::array<Point, 9> pts = {{{x + rxc, y},
                                       {x + w - rxc, y},
                                       {x + w, y + ryc},
                                       {x + w, y + h - ryc},
                                       {x + w - rxc, y + h},
                                       {x + rxc, y + h},
                                       {x, y + h - ryc},
                                       {x, y + ryc},
                                       {x + rxc, y}}};
    b.move_to(pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) {
      // Odd points end a straight side, even ones a quarter arc.
      if (i % 2 == 1) {
        b.line_to(pts[i].x, pts[i].y);
      } else {
        arc_to(b, pts[i - 1].x, pts[i - 1].y, rxc, ryc, 0.0f, false, true, pts[i].x, pts[i].y);
      }
    }
    b.close();
    return b.finish();
  }
  return Path::rect(x, y, w, h);
}

std::expected<std::optional<Path>, Error> points_path(std::string_view points, bool closed) {
  const auto numbers = number_list(points);
  if (!numbers) return std::unexpected(numbers.error());
  PathBuilder b;
  // A last number without a partner is dropped: five numbers give two points. Writing i + 1 <
  // size() also keeps an empty list from wrapping below zero.
  for (std::size_t i = 0; i + 1 < numbers->size(); i += 2) {
    const float px = (*numbers)[i];
    const float py = (*numbers)[i + 1];
    if (i == 0) {
      b.move_to(px, py);
    } else {
      b.line_to(px, py);
    }
  }
  if (closed && !b.empty()) b.close();
  return b.finish();
}

std::expected<SvgIcon, Error> parse(std::string_view text) {
  auto tags = tokenise_tags(text);
  if (!tags) return std::unexpected(std::move(tags.error()));
  const std::vector<SvgElement>& elements = *tags;

  const auto root =
      std::find_if(elements.begin(), elements.end(), [](const SvgElement& e) { return e.name == "svg" && !e.is_end; });
  if (root == elements.end()) return std::unexpected(Error("no <svg>"));

  SvgIcon icon;
  // Optional, so that a missing width is not mistaken for a width of 0.
  std::optional<float> width;
  std::optional<float> height;
  if (const auto t = attribute(root->attributes, "width")) {
    const auto v = parse_number(*t);
    if (!v) return std::unexpected(v.error());
    width = *v;
  }
  if (const auto t = attribute(root->attributes, "height")) {
    const auto v = parse_number(*t);
    if (!v) return std::unexpected(v.error());
    height = *v;
  }
  if (const auto t = attribute(root->attributes, "viewBox")) {
    const auto list = number_list(*t);
    if (!list) return std::unexpected(list.error());
    if (list->size() != 4) return std::unexpected(Error("viewBox"));
    icon.view_box = {(*list)[0], (*list)[1], (*list)[2], (*list)[3]};
    // A missing side comes from the view box: "0 0 24 24" without a width gives 24.
    icon.width = width.value_or(icon.view_box.width);
    icon.height = height.value_or(icon.view_box.height);
  } else {
    // Without a view box both sides are needed, because they also define the drawing area.
    if (!width || !height) return std::unexpected(Error("no size"));
    icon.width = *width;
    icon.height = *height;
    icon.view_box = {0.0f, 0.0f, *width, *height};
  }
  icon.crisp_edges = attribute(root->attributes, "shape-rendering") == std::optional<std::string_view>("crispEdges");

  // The walk starts at the first element of the document, not at the root.
  // The style stack is a vector: nesting depth costs memory, never stack.
  std::vector<SvgStyle> styles{SvgStyle{}};
  // Counts the hidden containers that are open: a clipPath inside defs makes it 2, and shapes are
  // drawn only at 0.
  std::size_t skip = 0;
  for (const SvgElement& el : elements) {
    if (is_hidden_container(el.name)) {
      if (el.is_end) {
        // The test keeps a stray end tag from wrapping the unsigned count.
        if (skip > 0) --skip;
      } else if (!el.self_closing) {
        ++skip;
      }
      continue;
    }
    const bool group = el.name == "g" || el.name == "svg";
    if (el.is_end) {
      // The bottom style is never popped, so styles.back() stays valid however many end tags there
      // are.
      if (group && styles.size() > 1) styles.pop_back();
      continue;
    }
    SvgStyle style = styles.back();
    // A nested svg keeps what it inherits.
    if (el.name != "svg" || styles.size() == 1) {
      for (const auto& [name, value] : el.attributes) {
        if (auto r = apply_attribute(style, name, value); !r) return std::unexpected(r.error());
      }
    }
    if (group) {
      // A self-closing group has no end tag to pop its style, which would otherwise leak to the
      // elements after it.
      if (!el.self_closing) styles.push_back(style);
      continue;
    }
    // Tested only now, so that groups inside hidden content still push and pop in step. An
    // unreadable style value in there therefore fails the parse, while the geometry is not read at
    // all.
    if (skip > 0) continue;
    auto path = shape_path(el);
    if (!path) return std::unexpected(std::move(path.error()));
    if (*path) icon.shapes.push_back(make_shape(std::move(**path), style));
  }
  return icon;
}

}  // namespace haldora::svg_icon
