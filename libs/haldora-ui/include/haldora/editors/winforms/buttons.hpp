#pragma once
// Push buttons of the form look: the one drawing operation `button` with its
// `ButtonStyle`, and the small builders most callers use (the fixed-size
// list-style `flat_button` and the white `segoe_text_button`). The size of a
// picture comes from its PNG header; pictures are looked up by name in the
// program's embedded table, or in a table a context was given instead.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/font_set.hpp"

namespace haldora::editors::winforms {

struct ButtonStyle {
  std::optional<gui::FontId> font;       // none: the 8.25-point form font
  std::optional<ImU32> back_colour;      // standard buttons, normal state; none: #FDFDFD
  std::string_view text;                 // drawn unchanged
  std::optional<std::string_view> image; // an embedded picture name
  std::optional<std::pair<ImU32, ImU32>> flat_colours;  // (fill, border): the button is flat
  ImU32 fore_colour = IM_COL32(0, 0, 0, 255);
  std::uint8_t horizontal_alignment = 1;  // 0 start, 1 centre, 2 end
  std::uint8_t vertical_alignment = 1;
  bool image_beside_text = false;
  bool pressed = false;
  bool emphasised = false;  // flat buttons: a second outline 1 point inside
};

// The laid-out width of a text on one line; 0 for an empty text.
float one_line_width(gui::GuiContext& context, std::string_view text, const gui::FontId& font);

// Shows `text` as the tooltip of a hovered widget, also over a widget in a
// disabled area (the area still senses hovering).
void hover_tooltip(const gui::Response& response, std::string_view text);

// The width and height of a PNG from its header: at least 24 bytes that
// begin with the PNG signature; none otherwise.
std::optional<ImVec2> png_size(std::span<const std::uint8_t> bytes);

// The bytes of the picture of that name.
std::optional<std::span<const std::uint8_t>> picture_bytes(gui::GuiContext& context, std::string_view name);
// The size of the picture of that name when its bytes are a PNG.
std::optional<ImVec2> picture_size(gui::GuiContext& context, std::string_view name);

// Pictures by name that the context reads in place of the embedded table
// (set-ups that bring pictures of their own).
using PictureTable = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;
void use_pictures(gui::GuiContext& context, std::shared_ptr<const PictureTable> pictures);

// Each of red, green and blue reduced by `factor` of itself (halves away from
// zero), alpha opaque: a flat fill under the pointer (0.06) or held (0.12).
ImU32 darken(ImU32 colour, float factor);

// The fill and border `button` paints for a state.
std::pair<ImU32, ImU32> button_colours(const ButtonStyle& style, bool enabled, bool held, bool hovered);

// Where a button with an image paints it and its text: `png` is the
// picture's size when its bytes are a PNG, `text_width` the caption's width.
struct ButtonImagePlace {
  ImRect image;
  ImRect text;  // beside: aligned start and centred; over: the style's alignment
};
ButtonImagePlace place_button_image(const ButtonStyle& style, const ImRect& rect, std::optional<ImVec2> png,
                                    float text_width);

gui::Response button(gui::DrawArea& area, const ButtonStyle& style, const ImRect& rect);

// A 208 × 22 list-style button at the area's cursor; true when clicked while
// enabled.
bool flat_button(gui::DrawArea& area, std::string_view text, std::optional<std::string_view> icon, bool enabled);

// The 75 × 23 push button of a dialog's button row, its top-left corner at
// `at`, in the 8.25-point form font; the default button (the one Enter
// presses) keeps the accent outline around its frame. True when clicked.
bool dialog_button(gui::DrawArea& area, std::string_view text, ImVec2 at, bool is_default = false);

// A white flat button with a translated Segoe UI caption and the picture
// beside it; true when clicked.
bool segoe_text_button(gui::DrawArea& area, const ImRect& rect, std::string_view text, std::string_view picture);

}  // namespace haldora::editors::winforms
