#include "haldora/shell/tool_strip.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "haldora/common/shell.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "haldora/icons/greyed.hpp"

namespace haldora::shell {
namespace {

constexpr float kHeight = 37.0f;
constexpr float kIcon = 24.0f;
constexpr float kGap = 4.0f;

ImU32 rgb(std::uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 0xFF); }

ImFont* caption_font() {
  if (ImFont* font = gui::registered_form_font(*ImGui::GetIO().Fonts, 12.0f)) return font;
  return ImGui::GetFont();
}

float caption_width(ImFont* font, const std::string& caption) {
  if (caption.empty()) return 0.0f;
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, caption.c_str(), caption.c_str() + caption.size()).x;
}

// Takes a space of the row at the cursor, right after the previous item.
ImRect take_space(float width) {
  ImGui::SameLine(0.0f, 0.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({width, kHeight});
  return {at, {at.x + width, at.y + kHeight}};
}

}  // namespace

float tool_strip_button_width(const std::string& caption) {
  // The fixed widths were made for a narrower font than the program's: the
  // caption as the button draws it is measured, with 4 points of margin on
  // both sides and the gap after the icon, in every language.
  const float content = caption.empty() ? kIcon : kIcon + kGap + caption_width(caption_font(), caption);
  return std::max(common::toolbar_button_width(caption), content + 8.0f);
}

void tool_strip_group_start(std::size_t position, std::size_t group) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (position == 0) {
    const ImRect space = take_space(7.0f);
    const float x = space.GetCenter().x;
    for (float y = space.Min.y + 7.0f; y < space.Max.y - 6.0f; y += 4.0f)
      painter->AddRectFilled({x - 1.0f, y - 1.0f}, {x + 1.0f, y + 1.0f}, rgb(0xA0A0A0));
    return;
  }
  const ImRect space = take_space(9.0f);
  const float x = space.GetCenter().x;
  painter->AddLine({x, space.Min.y + 4.0f}, {x, space.Max.y - 4.0f}, rgb(0xD2D2D2), 1.0f);
  if (group == 2) take_space(9.0f);
}

bool tool_strip_button(gui::GuiContext& context, const std::string& icon, const std::string& caption,
                       const std::string& hover_text, bool enabled) {
  ImFont* font = caption_font();
  const float width = tool_strip_button_width(caption);
  const float text = caption_width(font, caption);
  const float content = caption.empty() ? kIcon : kIcon + kGap + text;
  const float left = std::max(0.0f, (width - content) / 2.0f);

  ImGui::SameLine(0.0f, 0.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The button's identity comes from what it shows, never from where its
  // strings live: the strip's entries are built anew every frame, and a
  // press and its release in different frames must meet the same button.
  ImGui::PushID(icon.c_str(), icon.c_str() + icon.size());
  ImGui::PushID(caption.c_str(), caption.c_str() + caption.size());
  // A disabled button still senses the mouse for its hover text; it only
  // never reports a click.
  const bool clicked = ImGui::InvisibleButton("##tool", {width, kHeight}) && enabled;
  const bool hovered = ImGui::IsItemHovered();
  const bool pressed = ImGui::IsItemActive();
  ImGui::PopID();
  ImGui::PopID();
  const ImRect space{at, {at.x + width, at.y + kHeight}};

  if (ImGui::IsItemVisible()) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (enabled && (hovered || pressed)) {
      painter->AddRectFilled(space.Min, space.Max, rgb(pressed ? 0x96CFCB : 0xB4DEDB));
      painter->AddRect(space.Min, space.Max, rgb(0x1DA099), 0.0f, 0, 1.0f);
    }
    const float icon_left = space.Min.x + left;
    const float icon_top = space.GetCenter().y - kIcon / 2.0f;
    const ImRect icon_rect{{icon_left, icon_top}, {icon_left + kIcon, icon_top + kIcon}};
    const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const icons::IconImage image =
        enabled ? icons::IconImage{nullptr, std::string(icons::kAddressPrefix) + icon, kIcon,
                                   gui::TextureOptions::linear()}
                : icons::icon_texture(context, icon, kIcon, 0.7f, ppp);
    icons::paint_image(context, image, icon_rect, ppp);
    if (!caption.empty()) {
      painter->AddText(font, font->FontSize, {icon_rect.Max.x + kGap, space.GetCenter().y - font->FontSize / 2.0f},
                       rgb(enabled ? 0x191970 : 0x6D6D6D), caption.c_str(), caption.c_str() + caption.size());
    }
  }

  common::EntryResponse response{space, clicked, hovered, {}};
  common::with_hover_text(context, std::move(response), hover_text);
  return clicked;
}

}  // namespace haldora::shell
