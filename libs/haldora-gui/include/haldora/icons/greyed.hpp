#pragma once
// Greyed pictures of disabled controls, and menu entries with a 24-point
// icon slot whose icon is placed by the visible part of its picture rather
// than by its canvas.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/gui/context.hpp"
#include "haldora/gui/textures.hpp"

namespace haldora::icons {

// round(1000 × opacity) as an unsigned 32-bit number: negative gives 0, too
// large gives the largest number.
std::uint32_t opacity_thousandths(float opacity);

// Turns straight-alpha RGBA pixels into the light grey of a disabled control:
// the alpha scaled by the opacity, the colour a fixed lightened luminance
// (black becomes 97, white 226, whatever the opacity).
void grey_pixels(std::span<std::uint8_t> rgba, float opacity);

// An image ready to paint: a greyed texture, or, when none could be made, the
// picture's normal address through the icon loader. Either way shown at
// size × size points.
struct IconImage {
  gui::TextureHandle texture;  // the greyed texture, or empty
  std::string address;         // used when there is no texture
  float size = 0.0f;
  gui::TextureOptions options = gui::TextureOptions::linear();
};

// The greyed picture of `name` at `size` points and `opacity`, made once per
// (picture, pixel size, opacity) and kept in the context memory; a failed
// attempt is kept too and gives the plain address from then on.
IconImage icon_texture(gui::GuiContext& context, std::string_view name, float size, float opacity,
                       float pixels_per_point);
// The same at the current frame's pixels per point.
IconImage icon_texture(gui::GuiContext& context, std::string_view name, float size, float opacity);

// Paints an image into `rect` of the current window (an address is loaded at
// the rectangle's pixel size).
void paint_image(gui::GuiContext& context, const IconImage& image, const ImRect& rect, float pixels_per_point);

// The visible part of a picture as fractions of its width and height.
struct ContentBox {
  float left = 0.0f;
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
  bool operator==(const ContentBox&) const = default;
};

// The box of the columns and rows that hold at least a tenth as many visible
// pixels (alpha above 40) as the fullest one; the whole picture when nothing
// is visible.
ContentBox content_box_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// The content box of an embedded picture (its 96-pixel rendering, else its
// largest PNG), computed once per run and name.
ContentBox entry_content_box(std::string_view name);

// How far a 24-point slot is moved so that the picture's visible part starts
// 1 point inside it and is centred vertically, both on whole pixels.
ImVec2 entry_icon_shift(const ContentBox& box, float pixels_per_point);

// The icon of a menu entry whose button is `entry`: nothing without a name;
// the normal picture when enabled, the greyed one at opacity 0.7 when not.
void paint_entry_icon(gui::GuiContext& context, const ImRect& entry, std::optional<std::string_view> name,
                      bool enabled);

}  // namespace haldora::icons

namespace haldora::common {

// What a menu entry reports for this frame.
struct EntryResponse {
  ImRect rect;
  bool clicked = false;
  bool hovered = false;
  std::string hover_text;  // empty: no tooltip
};

// The hover text of the entry under the mouse, for the status line: the
// frame it was stored in and the translated text.
struct HoverRecord {
  int frame = 0;
  std::string text;
};
// The one identifier of the hover record in the context memory.
inline constexpr std::uint64_t kHoverRecordId = 0x686f7665722d7478ull;

// A menu entry: an empty 24 × 24-point icon slot and the caption. Disabled,
// it is drawn without the toolkit's fading, its caption #6D6D6D, and never
// reports a click. A click closes the menu the entry is in.
EntryResponse menu_entry(const char* caption, bool enabled);

// The entry with its translated hover text as tooltip; while hovered the text
// is also recorded for the status line. An empty translation changes nothing.
EntryResponse with_hover_text(gui::GuiContext& context, EntryResponse response, std::string_view text);

}  // namespace haldora::common
