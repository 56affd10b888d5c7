#pragma once
// The base of the form widget kit that the shared form helpers and the
// form-look dialogs draw with: form fonts, text layout and painting, the
// form style, icons by picture name, the message glyphs, the recorded form
// back colour, and outlines. The kit's widgets, the push button among them,
// are built over it.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

// Opaque #RRGGBB as a toolkit colour.
constexpr ImU32 rgb(std::uint32_t hex) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 255);
}

inline constexpr ImU32 kDisabledText = rgb(0x838383);

// The toolkit font that draws `font` on the raw ImGui path: the form font
// registered at its size (sizes other than 8.25, 9 and 12 points take the
// nearest; every family draws from the same faces there). Without
// registered form fonts: the context's current font.
ImFont* imgui_font(gui::GuiContext& context, const gui::FontId& font);

// Text laid out for painting: its font, colour, wrap width and extent.
struct LaidText {
  std::string text;
  ImFont* font = nullptr;
  ImU32 colour = 0;
  float wrap_width = 0.0f;  // 0: one line
  float font_size = 0.0f;   // the size drawn at
  ImVec2 size;
  bool has_glyphs() const { return !text.empty(); }
};

// A wrap width of 0 or an infinite one keeps the text on one line. A font
// size of 0 draws the font at its own size.
LaidText layout_text(gui::GuiContext& context, std::string_view text, ImFont* font, ImU32 colour, float wrap_width,
                     float font_size = 0.0f);
void paint_text(ImDrawList& painter, ImVec2 at, const LaidText& text);

// Whether the current area draws disabled.
bool area_disabled();

// Alignment: low byte horizontal, high byte vertical; 0 start, 1 centre, 2 end.
void paint_text_aligned(gui::GuiContext& context, const ImRect& rect, std::string_view text, ImFont* font,
                        ImU32 colour, std::uint16_t alignment);

// Laid out in the 8.25-point form font wrapped at the rectangle's width and
// painted from its top-left (grey when disabled); true when hovered.
bool paint_caption(gui::GuiContext& context, const ImRect& rect, std::string_view text, ImU32 colour);

// The form look on the current area until the guard goes: the 8.25-point
// form font, the accent colour #0078D7, 1-pixel strokes.
class [[nodiscard]] FormStyle {
 public:
  explicit FormStyle(gui::GuiContext& context);
  ~FormStyle();
  FormStyle(const FormStyle&) = delete;
  FormStyle& operator=(const FormStyle&) = delete;

 private:
  bool pushed_font_ = false;
};

// The embedded picture of that name drawn into the rectangle through the
// context's texture loaders; greyed when the area is disabled.
void paint_icon(gui::GuiContext& context, const ImRect& rect, std::string_view resource_name);
// The same, greyed when `disabled`.
void paint_icon(gui::GuiContext& context, const ImRect& rect, std::string_view resource_name, bool disabled);

// The message icon centred in the rectangle (message boxes use 32 × 32):
// 0 nothing, 1 information, 2 warning, 3 error, any other value a question.
// Discs have half the smaller side as radius, and their letter 1.3 times it.
void paint_glyph(ImDrawList& painter, const ImRect& rect, std::uint8_t kind);

void set_form_back_colour(gui::GuiContext& context, ImU32 colour);
std::optional<ImU32> form_back_colour(gui::GuiContext& context);

// The outline on the inside of the rectangle, 1 pixel wide.
void stroke_rect(ImDrawList& painter, const ImRect& rect, ImU32 colour, float rounding);

// Opens the popup of that identifier drawn as a form menu: white, a 1-pixel
// #C0C0C0 border, `padding` inside, rows without spacing, at least
// `min_width` wide. True while it is open; the caller ends it with
// ImGui::EndPopup.
bool begin_form_popup(const char* id, ImVec2 padding, float min_width = 0.0f);

using Response = gui::Response;

}  // namespace haldora::editors::winforms

namespace haldora::editors::triggers {

// round(h / 6) + 1 points for a font whose text row is h points high.
float row_height(const ImFont* font);

}  // namespace haldora::editors::triggers
