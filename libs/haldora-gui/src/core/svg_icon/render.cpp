/*
 * Turns a parsed icon into a straight-alpha RGBA image whose longer side is the requested size.
 * render picks the output dimensions, then has draw_shapes paint the shapes in order, either at
 * that size or, for some crisp-edged icons, at k times that size with box_filter averaging the
 * result down. The pixels stay premultiplied until to_straight_alpha divides the alpha out, and
 * correct_teal then darkens one band of hues in place. If no pixmap can be created, the result is
 * nullopt.
 */
#include "haldora/svg_icon/render.hpp"

#include <algorithm>
#include <cmath>

namespace haldora::svg_icon {

namespace {

constexpr std::uint32_t kMaxOutput = 1024;
// Four times kMaxOutput, so the fallback factor of 4 in render fits even the largest output.
constexpr std::uint32_t kMaxSupersampled = 4096;

// Scales one side so that the longest becomes size: size 48 with sides 16 and 24 gives 32 and 48.
// The result stays within 1 to kMaxOutput, and both limits are tested before the cast because
// converting an out-of-range float to an integer is undefined.
std::uint32_t output_side(float size, float side, float longest) {
  const float v = std::round(size * side / longest);  // halves away from zero
  if (!(v >= 1.0f)) return 1;  // also not a number
  return v >= static_cast<float>(kMaxOutput) ? kMaxOutput : static_cast<std::uint32_t>(v);
}

// Opacity 0.5 gives 127.5, which rounds to 128. The negated test also sends NaN to 0.
std::uint8_t alpha_of(float opacity) {
  if (!(opacity > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::min(opacity, 1.0f) * 255.0f));
}

// Unpacks a colour held as 0xRRGGBB; an absent colour becomes black. The last field is the inverse
// of crisp_edges, so crisp icons are painted without anti-aliasing.
raster::Paint paint_of(const SvgPaint& paint, float opacity, bool crisp_edges) {
  const std::uint32_t c = paint.colour.value_or(0);
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
          alpha_of(opacity), !crisp_edges};
}

bool whole_multiple(float v, float of) { return std::fmod(v, of) == 0.0f; }

}  // namespace

void stroke_shape(const SvgShape& shape, raster::Pixmap& pixmap, const raster::Transform& transform,
                  bool crisp_edges) {
  if (!shape.stroke.is_colour() || !(shape.stroke_width > 0.0f)) return;
  const raster::Stroke stroke{shape.stroke_width, shape.line_cap, shape.line_join, 4.0f};
  raster::stroke_path(pixmap, shape.path, paint_of(shape.stroke, shape.stroke_opacity, crisp_edges), stroke,
                      transform);
}

std::optional<raster::Pixmap> draw_shapes(const SvgIcon& icon, std::uint32_t width, std::uint32_t height) {
  auto pixmap = raster::Pixmap::create(std::max(width, 1u), std::max(height, 1u));
  if (!pixmap) return std::nullopt;
  raster::Transform t;
  // Scales come from the pixmap's real size, which is at least 1, and the offsets move the view
  // box origin to pixel 0. With x = -10, width 20 and 40 pixels, sx is 2 and tx is 20, so -10
  // lands on 0.
  t.sx = static_cast<float>(pixmap->width) / icon.view_box.width;
  t.sy = static_cast<float>(pixmap->height) / icon.view_box.height;
  t.tx = -icon.view_box.x * t.sx;
  t.ty = -icon.view_box.y * t.sy;
  for (const SvgShape& shape : icon.shapes) {
    // Whatever is painted second covers the first, so with stroke_first the fill hides the part of
    // the stroke lying inside the shape.
    if (shape.stroke_first) stroke_shape(shape, *pixmap, t, icon.crisp_edges);
    if (shape.fill.is_colour()) {
      raster::fill_path(*pixmap, shape.path, paint_of(shape.fill, shape.fill_opacity, icon.crisp_edges),
                        shape.fill_rule, t);
    }
    if (!shape.stroke_first) stroke_shape(shape, *pixmap, t, icon.crisp_edges);
  }
  return pixmap;
}

// Averages each k by k block of big into one output pixel. This needs premultiplied input, where
// transparent samples add no colour. Samples beyond the edge of big count as transparent, since
// the divisor is always the full area.
raster::Pixmap box_filter(const raster::Pixmap& big, std::uint32_t k, std::uint32_t width, std::uint32_t height) {
  raster::Pixmap out;
  out.width = std::max(width, 1u);
  out.height = std::max(height, 1u);
  out.data.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  const std::uint32_t area = k * k;
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(out.width) * 4);
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::uint32_t dy = 0; dy < k; ++dy) {
      const std::uint32_t y = oy * k + dy;
      if (y >= big.height) break;
      const std::uint8_t* row = big.data.data() + static_cast<std::size_t>(y) * big.width * 4;
      for (std::uint32_t x = 0; x < big.width && x / k < out.width; ++x) {
        for (int c = 0; c < 4; ++c) sums[(x / k) * 4 + c] += row[x * 4 + c];
      }
    }
    std::uint8_t* dst = out.data.data() + static_cast<std::size_t>(oy) * out.width * 4;
    // Adding half the area rounds to nearest: with k = 2, a sum of 510 gives 512 / 4 = 128.
    for (std::size_t i = 0; i < sums.size(); ++i) dst[i] = static_cast<std::uint8_t>((sums[i] + area / 2) / area);
  }
  return out;
}

std::vector<std::uint8_t> to_straight_alpha(const std::vector<std::uint8_t>& pm) {
  std::vector<std::uint8_t> out(pm.size(), 0);
  for (std::size_t i = 0; i + 3 < pm.size(); i += 4) {
    const std::uint8_t a = pm[i + 3];
    if (a == 255) {
      std::copy_n(pm.begin() + static_cast<std::ptrdiff_t>(i), 4, out.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (a != 0) {
      // Undoes premultiplication: 30 at alpha 90 becomes 85. Fully transparent pixels keep the
      // zeros that out was filled with, which avoids dividing by zero.
      const double scale = static_cast<double>(a) / 255.0;
      for (int c = 0; c < 3; ++c) {
        const double v = static_cast<double>(pm[i + static_cast<std::size_t>(c)]) / scale + 0.5;
        out[i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      out[i + 3] = a;
    }
  }
  return out;
}

// Multiplies R, G and B by 0.9 where hue is 165 to 190 degrees, lightness 0.3 to 0.6 and
// saturation at least 0.35; (0, 180, 170) has hue about 177 and becomes (0, 162, 153). It must run
// on straight alpha, as premultiplied values would make lightness depend on opacity.
void correct_teal(std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    if (px[i + 3] == 0) continue;
    const float r = static_cast<float>(px[i]) / 255.0f;
    const float g = static_cast<float>(px[i + 1]) / 255.0f;
    const float b = static_cast<float>(px[i + 2]) / 255.0f;
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float l = (mx + mn) / 2.0f;
    const float d = mx - mn;
    // Greys have no hue, and a d of zero would break the divisions below.
    if (!(d > 1.1920929e-07f && l >= 0.3f && l <= 0.6f)) continue;
    float h;
    if (mx == r) {
      h = std::fmod((g - b) / d, 6.0f);
      if (h < 0.0f) h += 6.0f;
    } else if (mx == g) {
      h = (b - r) / d + 2.0f;
    } else {
      h = (r - g) / d + 4.0f;
    }
    const float hue = 60.0f * h;
    const float s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
    if (s >= 0.35f && hue >= 165.0f && hue <= 190.0f) {
      for (std::size_t c = 0; c < 3; ++c) {
        const float v = std::round(static_cast<float>(px[i + c]) * 0.9f);
        px[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
}

std::optional<RgbaImage> render(const SvgIcon& icon, float size) {
  const float longest = std::max(icon.width, icon.height);
  const std::uint32_t w = output_side(size, icon.width, longest);
  const std::uint32_t h = output_side(size, icon.height, longest);
  const float vbw = icon.view_box.width;
  const float vbh = icon.view_box.height;

  std::optional<raster::Pixmap> drawn;
  std::uint32_t k = 1;
  // Pixel-grid icons that ask for crisp edges are drawn without
  // anti-aliasing at a whole multiple of their grid and averaged down.
  if (icon.crisp_edges && vbw >= 1.0f && vbh >= 1.0f &&
      !(whole_multiple(static_cast<float>(w), vbw) && whole_multiple(static_cast<float>(h), vbh))) {
    const std::uint32_t longer = std::max(w, h);
    std::uint32_t chosen = 0;
    // Takes the smallest factor that makes both sides whole multiples of the view box. An output
    // of 20 for a 16-unit grid fails at 2 and 3 (40, 60) but works at 4, where 80 pixels give each
    // unit exactly 5.
    for (std::uint32_t f = 2; f <= 8 && chosen == 0; ++f) {
      if (whole_multiple(static_cast<float>(f * w), vbw) && whole_multiple(static_cast<float>(f * h), vbh) &&
          f * longer <= kMaxSupersampled) {
        chosen = f;
      }
    }
    // No factor aligns, for example 17 pixels on a 16-unit grid, so edges are merely smoothed by
    // averaging 4 by 4 samples.
    if (chosen == 0 && 4 * longer <= kMaxSupersampled) chosen = 4;
    if (chosen != 0) k = chosen;
  }
  if (k == 1) {
    drawn = draw_shapes(icon, w, h);
  } else {
    const auto big = draw_shapes(icon, k * w, k * h);
    if (big) drawn = box_filter(*big, k, w, h);
  }
  if (!drawn) return std::nullopt;
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels = to_straight_alpha(drawn->data);
  correct_teal(image.pixels);
  return image;
}

}  // namespace haldora::svg_icon
