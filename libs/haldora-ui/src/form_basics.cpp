#include "haldora/editors/winforms.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "haldora/icons/greyed.hpp"

namespace haldora::editors::winforms {
namespace {

// Context-memory key of the recorded form back colour.
constexpr std::uint64_t kFormBackColourId = 0x666f726d6261636bull;

struct FormBackColour {
  ImU32 colour;
};

}  // namespace

ImFont* imgui_font(gui::GuiContext&, const gui::FontId& font) {
  // Both families come from the same faces here, so only the size differs.
  const float points = units_to_points(font.size);
  if (ImFont* registered = gui::registered_form_font(*ImGui::GetIO().Fonts, points)) return registered;
  return ImGui::GetFont();
}

LaidText layout_text(gui::GuiContext&, std::string_view text, ImFont* font, ImU32 colour, float wrap_width,
                     float font_size) {
  LaidText laid;
  laid.font = font != nullptr ? font : ImGui::GetFont();
  laid.colour = colour;
  laid.wrap_width = std::isfinite(wrap_width) && wrap_width > 0.0f ? wrap_width : 0.0f;
  laid.font_size = font_size > 0.0f ? font_size : laid.font->FontSize;
  // Broken here, not by the toolkit, so that no line starts with a closing
  // mark; the lines are then laid as they are.
  laid.text = laid.wrap_width > 0.0f ? break_lines(text, laid.wrap_width, *laid.font, laid.font_size) : std::string(text);
  const char* begin = laid.text.c_str();
  laid.size = laid.font->CalcTextSizeA(laid.font_size, FLT_MAX, 0.0f, begin, begin + laid.text.size());
  return laid;
}

void paint_text(ImDrawList& painter, ImVec2 at, const LaidText& text) {
  if (!text.has_glyphs()) return;
  const char* begin = text.text.c_str();
  painter.AddText(text.font, text.font_size > 0.0f ? text.font_size : text.font->FontSize, at, text.colour, begin, begin + text.text.size());
}

bool area_disabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

void paint_text_aligned(gui::GuiContext& context, const ImRect& rect, std::string_view text, ImFont* font,
                        ImU32 colour, std::uint16_t alignment) {
  const auto laid = layout_text(context, text, font, colour, 0.0f);
  auto place = [](float lo, float hi, float extent, int how) {
    if (how == 1) return lo + (hi - lo - extent) * 0.5f;
    if (how == 2) return hi - extent;
    return lo;
  };
  const ImVec2 at{place(rect.Min.x, rect.Max.x, laid.size.x, alignment & 0xFF),
                  place(rect.Min.y, rect.Max.y, laid.size.y, alignment >> 8)};
  paint_text(*ImGui::GetWindowDrawList(), {std::round(at.x), std::round(at.y)}, laid);
}

bool paint_caption(gui::GuiContext& context, const ImRect& rect, std::string_view text, ImU32 colour) {
  const auto laid =
      layout_text(context, text, imgui_font(context, form_font(context, FormFontFamily::MsSansSerif, 8.25f)),
                  area_disabled() ? kDisabledText : colour, rect.GetWidth());
  paint_text(*ImGui::GetWindowDrawList(), rect.Min, laid);
  return ImGui::IsMouseHoveringRect(rect.Min, rect.Max) && ImGui::IsWindowHovered();
}

FormStyle::FormStyle(gui::GuiContext& context) {
  ImFont* font = imgui_font(context, form_font(context, FormFontFamily::MsSansSerif, 8.25f));
  if (font != nullptr && font->IsLoaded()) {
    ImGui::PushFont(font);
    pushed_font_ = true;
  }
  ImGui::PushStyleColor(ImGuiCol_CheckMark, rgb(0x0078D7));
  ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, rgb(0x0078D7));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0x00, 0x78, 0xD7, 0x60));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
}

FormStyle::~FormStyle() {
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(3);
  if (pushed_font_) ImGui::PopFont();
}

void paint_icon(gui::GuiContext& context, const ImRect& rect, std::string_view resource_name) {
  paint_icon(context, rect, resource_name, area_disabled());
}

void paint_icon(gui::GuiContext& context, const ImRect& rect, std::string_view resource_name, bool disabled) {
  const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
  // A disabled form shows the greyed picture at full opacity, never going
  // through the icon address.
  const icons::IconImage image =
      disabled ? icons::icon_texture(context, resource_name, rect.GetWidth(), 1.0f, scale)
                      : icons::IconImage{nullptr, std::string(icons::kAddressPrefix) + std::string(resource_name),
                                         rect.GetWidth(), gui::TextureOptions::linear()};
  icons::paint_image(context, image, rect, scale);
}

void paint_glyph(ImDrawList& painter, const ImRect& rect, std::uint8_t kind) {
  if (kind == 0) return;
  const ImVec2 c = rect.GetCenter();
  const float r = (std::isnan(rect.GetHeight()) ? rect.GetWidth() : std::min(rect.GetWidth(), rect.GetHeight())) * 0.5f;
  const ImU32 white = IM_COL32_WHITE;
  if (kind == 2) {
    const ImVec2 a{c.x, rect.Min.y + 1.0f}, b{rect.Max.x, rect.Max.y - 2.0f}, d{rect.Min.x, rect.Max.y - 2.0f};
    painter.AddTriangleFilled(a, b, d, rgb(0xFCE100));
    painter.AddTriangle(a, b, d, rgb(0xB49600), 1.0f);
    // The mark's proportions are those of the 32-point sign, so that the
    // bar and the dot stay apart in the 16-point sign of a message line.
    const float k = rect.GetHeight() / 32.0f;
    painter.AddLine({c.x, rect.Min.y + 10.0f * k}, {c.x, rect.Max.y - 11.0f * k}, rgb(0x000000), 3.0f);
    painter.AddCircleFilled({c.x, rect.Max.y - 6.5f * k}, std::max(1.8f * k, 1.4f), rgb(0x000000));
    return;
  }
  painter.AddCircleFilled(c, r, kind == 3 ? rgb(0xE81123) : rgb(0x0067C0), 32);
  if (kind == 3) {
    const float k = r * 0.4f;
    painter.AddLine({c.x - k, c.y - k}, {c.x + k, c.y + k}, white, 3.0f);
    painter.AddLine({c.x + k, c.y - k}, {c.x - k, c.y + k}, white, 3.0f);
    return;
  }
  // The letter in the proportional family (the atlas's first font), centred.
  const char* letter = kind == 1 ? "i" : "?";
  ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? ImGui::GetFont() : ImGui::GetIO().Fonts->Fonts[0];
  const float size = 1.3f * r;
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, letter);
  painter.AddText(font, size, {c.x - extent.x * 0.5f, c.y - extent.y * 0.5f}, white, letter);
}

void set_form_back_colour(gui::GuiContext& context, ImU32 colour) {
  context.memory().insert(kFormBackColourId, FormBackColour{colour});
}

std::optional<ImU32> form_back_colour(gui::GuiContext& context) {
  const auto stored = context.memory().read<FormBackColour>(kFormBackColourId);
  if (!stored) return std::nullopt;
  return stored->colour;
}

void stroke_rect(ImDrawList& painter, const ImRect& rect, ImU32 colour, float rounding) {
  // The rectangle is snapped to whole pixels; the toolkit itself runs a
  // one-pixel line half a pixel inside it, along the centres of the
  // rectangle's outermost pixels. Insetting it a further half pixel (or an
  // outline placed by a centred or scaled layout, x.3 or y.5) puts the line
  // on pixel edges, where it smears over two pixels at half strength. A
  // hair inside, so the smoothing never reaches the neighbour's pixels.
  const auto snap = [](float v) { return std::floor(v + 0.5f); };
  constexpr float kInside = 0.02f;
  painter.AddRect({snap(rect.Min.x) + kInside, snap(rect.Min.y) + kInside},
                  {snap(rect.Max.x) - kInside, snap(rect.Max.y) - kInside}, colour, rounding, 0, 1.0f);
}

bool begin_form_popup(const char* id, ImVec2 padding, float min_width) {
  if (min_width > 0.0f) ImGui::SetNextWindowSizeConstraints({min_width, 0.0f}, {FLT_MAX, FLT_MAX});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, rgb(0xFFFFFF));
  ImGui::PushStyleColor(ImGuiCol_Border, rgb(0xC0C0C0));
  const bool open = ImGui::BeginPopup(id);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  return open;
}

}  // namespace haldora::editors::winforms

namespace haldora::editors::triggers {

float row_height(const ImFont* font) {
  const float h = font != nullptr ? font->FontSize : ImGui::GetFontSize();
  return std::round(h / 6.0f) + 1.0f;
}

}  // namespace haldora::editors::triggers
