// Push buttons of the form look.

#include "haldora/editors/winforms/buttons.hpp"

#include "haldora/editors/winforms/picture_buttons.hpp"

#include <cfloat>
#include <cmath>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/gui/hover.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"

namespace haldora::editors::winforms {
namespace {

// Key of a context's own picture table in its memory.
constexpr std::uint64_t kPictureTableId = 0x68616c2d70696373ull;

struct PictureTableRef {
  std::shared_ptr<const PictureTable> table;
};

std::uint32_t big_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

// The rectangle is the area's next item: the cursor moves below it.
void take_from_layout(gui::DrawArea& area, const ImRect& rect) {
  area.set_cursor({rect.Min.x, rect.Max.y + area.style().item_spacing.y});
}

}  // namespace

float one_line_width(gui::GuiContext& context, std::string_view text, const gui::FontId& font) {
  if (text.empty()) return 0.0f;
  return layout_text(context, text, font, 0, false, 0.0f).size.x;
}

void hover_tooltip(const gui::Response& response, std::string_view text) {
  if (!response.hovered || text.empty()) return;
  gui::hover_box(text);
}

std::optional<ImVec2> png_size(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[4] = {0x89, 0x50, 0x4E, 0x47};
  if (bytes.size() < 24) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes[i] != kSignature[i]) return std::nullopt;
  }
  return ImVec2{static_cast<float>(big_endian_u32(bytes, 16)), static_cast<float>(big_endian_u32(bytes, 20))};
}

void use_pictures(gui::GuiContext& context, std::shared_ptr<const PictureTable> pictures) {
  context.memory().insert(kPictureTableId, PictureTableRef{std::move(pictures)});
}

std::optional<std::span<const std::uint8_t>> picture_bytes(gui::GuiContext& context, std::string_view name) {
  if (const auto own = context.memory().read<PictureTableRef>(kPictureTableId); own && own->table) {
    // The table lives as long as the context holds it.
    const auto it = own->table->find(name);
    if (it == own->table->end()) return std::nullopt;
    return std::span<const std::uint8_t>(it->second);
  }
  return icons::embedded_resource(name);
}

std::optional<ImVec2> picture_size(gui::GuiContext& context, std::string_view name) {
  const auto bytes = picture_bytes(context, name);
  if (!bytes) return std::nullopt;
  return png_size(*bytes);
}

ImU32 darken(ImU32 colour, float factor) {
  auto channel = [&](int shift) {
    const float c = static_cast<float>((colour >> shift) & 0xFF);
    const float v = std::clamp(std::round(c - c * factor), 0.0f, 255.0f);
    return static_cast<ImU32>(v) << shift;
  };
  return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) | (0xFFu << IM_COL32_A_SHIFT);
}

std::pair<ImU32, ImU32> button_colours(const ButtonStyle& style, bool enabled, bool held, bool hovered) {
  if (style.flat_colours) {
    auto [fill, border] = *style.flat_colours;
    if (enabled && held) fill = darken(fill, 0.12f);
    else if (enabled && hovered) fill = darken(fill, 0.06f);
    return {fill, border};
  }
  if (!enabled) return {rgb(0xF9F9F9), rgb(0xE9E9E9)};
  if (held) return {rgb(0xCCE4F7), rgb(0x005499)};
  if (hovered) return {rgb(0xE5F1FB), rgb(0x0078D7)};
  return {style.back_colour.value_or(rgb(0xFDFDFD)), rgb(0xD0D0D0)};
}

ButtonImagePlace place_button_image(const ButtonStyle& style, const ImRect& rect, std::optional<ImVec2> png,
                                    float text_width) {
  const ImRect text_box{{rect.Min.x + 3.0f, rect.Min.y + 2.0f}, {rect.Max.x - 3.0f, rect.Max.y - 2.0f}};
  if (style.image_beside_text) {
    const ImVec2 size = png.value_or(ImVec2{16.0f, 16.0f});
    const float block = text_width > 0.0f ? size.x + 4.0f + text_width : size.x;
    float left = text_box.Min.x;
    if (style.horizontal_alignment == 1) left = text_box.GetCenter().x - block / 2.0f;
    else if (style.horizontal_alignment == 2) left = text_box.Max.x - block;
    const float top = text_box.GetCenter().y - size.y / 2.0f;
    const ImRect image{{left, top}, {left + size.x, top + size.y}};
    return {image, {{image.Max.x + 4.0f, text_box.Min.y}, text_box.Max}};
  }
  if (!png) return {rect, text_box};
  const ImVec2 centre = rect.GetCenter();
  return {{{centre.x - png->x / 2.0f, centre.y - png->y / 2.0f}, {centre.x + png->x / 2.0f, centre.y + png->y / 2.0f}},
          text_box};
}

gui::Response button(gui::DrawArea& area, const ButtonStyle& style, const ImRect& rect) {
  gui::GuiContext& context = area.context();
  const gui::Response response = gui::interact(area, rect, rect_id(area, "haldora-button", rect), gui::Sense::Click);
  take_from_layout(area, rect);

  const bool held = response.pressed || style.pressed;
  const auto [fill, border] = button_colours(style, area.enabled(), held, response.hovered);
  fill_rect(area, rect, fill, 3.0f);
  stroke_rect(area, rect, border, 3.0f);
  if (style.flat_colours && style.emphasised) {
    stroke_rect(area, {{rect.Min.x + 1.0f, rect.Min.y + 1.0f}, {rect.Max.x - 1.0f, rect.Max.y - 1.0f}}, border, 2.0f);
  }

  const gui::FontId font = style.font.value_or(form_font(context, FormFontFamily::MsSansSerif, 8.25f));
  const ImU32 colour = area.enabled() ? style.fore_colour : kDisabledText;
  const ImRect text_box{{rect.Min.x + 3.0f, rect.Min.y + 2.0f}, {rect.Max.x - 3.0f, rect.Max.y - 2.0f}};
  const std::uint16_t align = alignment(style.horizontal_alignment, style.vertical_alignment);
  if (!style.image) {
    paint_text_aligned(area, text_box, style.text, font, colour, align);
    return response;
  }

  const float tw = style.image_beside_text ? one_line_width(context, style.text, font) : 0.0f;
  const ButtonImagePlace place = place_button_image(style, rect, picture_size(context, *style.image), tw);
  paint_icon(area, place.image, *style.image);
  if (style.image_beside_text) {
    paint_text_aligned(area, place.text, style.text, font, colour, alignment(kAlignStart, kAlignCentre));
  } else if (!style.text.empty()) {
    paint_text_aligned(area, place.text, style.text, font, colour, align);
  }
  return response;
}

bool flat_button(gui::DrawArea& area, std::string_view text, std::optional<std::string_view> icon, bool enabled) {
  const ImVec2 at = area.cursor();
  const ImRect rect{at, {at.x + 208.0f, at.y + 22.0f}};
  const gui::Response response = gui::interact(area, rect, rect_id(area, "haldora-flat-button", rect), gui::Sense::Click);
  take_from_layout(area, rect);
  if (response.hovered && enabled) {
    fill_rect(area, rect, rgb(0xB4DEDB), 0.0f);
    stroke_rect(area, rect, rgb(0x1DA099), 0.0f);
  }
  if (icon) {
    const float top = rect.GetCenter().y - 8.0f;
    paint_icon(area, {{rect.Min.x + 4.0f, top}, {rect.Min.x + 20.0f, top + 16.0f}}, *icon);
  }
  paint_text_aligned(area, {{rect.Min.x + 32.0f, rect.Min.y}, rect.Max}, text,
                     form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f),
                     enabled ? rgb(0x000000) : kDisabledText, alignment(kAlignStart, kAlignCentre));
  return enabled && response.clicked;
}

bool dialog_button(gui::DrawArea& area, std::string_view text, ImVec2 at, bool is_default) {
  ButtonStyle style;
  style.text = text;
  style.font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  const ImRect rect{at, {at.x + 75.0f, at.y + 23.0f}};
  const std::string id(text);
  ImGui::PushID(id.c_str());
  const bool clicked = button(area, style, rect).clicked;
  ImGui::PopID();
  if (is_default) stroke_rect(area, rect, rgb(0x0078D7), 0.0f);
  return clicked;
}

bool segoe_text_button(gui::DrawArea& area, const ImRect& rect, std::string_view text, std::string_view picture) {
  ButtonStyle style;
  style.font = form_font(area.context(), FormFontFamily::SegoeUi, 9.0f);
  style.flat_colours = std::pair{rgb(0xFFFFFF), rgb(0xFFFFFF)};
  style.fore_colour = rgb(0x3A3A3A);
  style.text = i18n::tr(text);
  style.image = picture;
  style.image_beside_text = true;
  return button(area, style, rect).clicked;
}

namespace {

gui::Response picture_button(gui::DrawArea& parent, const ImRect& rect, std::string_view caption,
                             std::string_view picture, bool pressed, bool enabled) {
  gui::DrawArea area = parent.child(rect, rect_id(parent, "haldora-picture-button", rect));
  if (!enabled) area.disable();
  ButtonStyle style;
  style.text = caption;
  style.image = picture;
  style.image_beside_text = true;
  style.pressed = pressed;
  gui::Response response = button(area, style, rect);
  if (!enabled) response.clicked = false;
  return response;
}

}  // namespace

gui::Response export_log_button(gui::DrawArea& area, const ImRect& rect, bool enabled) {
  return picture_button(area, rect, i18n::tr("Export Log"), kSaveLogPicture, false, enabled);
}

gui::Response captioned_save_button(gui::DrawArea& area, const ImRect& rect, std::string_view caption, bool enabled) {
  return picture_button(area, rect, caption, kSaveLogPicture, false, enabled);
}

gui::Response live_toggle_button(gui::DrawArea& area, const ImRect& rect, std::string_view caption, bool on,
                                 bool enabled) {
  return picture_button(area, rect, caption, kLiveDataPicture, on, enabled);
}

}  // namespace haldora::editors::winforms
