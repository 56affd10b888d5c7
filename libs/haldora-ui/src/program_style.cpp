#include "haldora/editors/winforms/program_style.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace haldora::editors::winforms {
namespace {

ImVec4 colour(std::uint32_t rgb, float alpha = 1.0f) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}

float linear(float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float luminance(const ImVec4& c) { return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z); }

}  // namespace

float contrast_ratio(const ImVec4& a, const ImVec4& b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

void apply_program_style(ImGuiStyle& style) {
  ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;
  // Text and the surfaces it stands on: the form's black on white and the
  // frame's light grey.
  c[ImGuiCol_Text] = colour(0x000000);
  c[ImGuiCol_TextDisabled] = colour(0x6D6D6D);
  c[ImGuiCol_WindowBg] = colour(0xFFFFFF);
  c[ImGuiCol_ChildBg] = colour(0xFFFFFF, 0.0f);
  c[ImGuiCol_PopupBg] = colour(0xF2F2F2);
  c[ImGuiCol_MenuBarBg] = colour(0xFFFFFF);
  c[ImGuiCol_Border] = colour(0xCCCCCC);
  c[ImGuiCol_BorderShadow] = colour(0x000000, 0.0f);
  // Text fields and other inset areas: white, a light blue when hovered or
  // pressed, as the form text box.
  c[ImGuiCol_FrameBg] = colour(0xFFFFFF);
  c[ImGuiCol_FrameBgHovered] = colour(0xE5F1FB);
  c[ImGuiCol_FrameBgActive] = colour(0xCCE4F7);
  // Title bars of toolkit windows: the form-look window's white bar.
  c[ImGuiCol_TitleBg] = colour(0xFFFFFF);
  c[ImGuiCol_TitleBgActive] = colour(0xFFFFFF);
  c[ImGuiCol_TitleBgCollapsed] = colour(0xFFFFFF);
  // Scroll bars of the classic form: a light track and grey thumb.
  c[ImGuiCol_ScrollbarBg] = colour(0xF0F0F0);
  c[ImGuiCol_ScrollbarGrab] = colour(0xC2C2C2);
  c[ImGuiCol_ScrollbarGrabHovered] = colour(0xA6A6A6);
  c[ImGuiCol_ScrollbarGrabActive] = colour(0x606060);
  // Marks of check boxes and radio buttons, and slider thumbs.
  c[ImGuiCol_CheckMark] = colour(0x333333);
  c[ImGuiCol_SliderGrab] = colour(0x0078D7);
  c[ImGuiCol_SliderGrabActive] = colour(0x005499);
  // Push buttons.
  c[ImGuiCol_Button] = colour(0xE1E1E1);
  c[ImGuiCol_ButtonHovered] = colour(0xE5F1FB);
  c[ImGuiCol_ButtonActive] = colour(0xCCE4F7);
  // List rows, menu entries and tree headers.
  c[ImGuiCol_Header] = colour(0xCCE8FF);
  c[ImGuiCol_HeaderHovered] = colour(0xE5F3FF);
  c[ImGuiCol_HeaderActive] = colour(0xCCE8FF);
  c[ImGuiCol_Separator] = colour(0xD7D7D7);
  c[ImGuiCol_SeparatorHovered] = colour(0x0078D7);
  c[ImGuiCol_SeparatorActive] = colour(0x005499);
  c[ImGuiCol_ResizeGrip] = colour(0xBFBFBF, 0.5f);
  c[ImGuiCol_ResizeGripHovered] = colour(0x0078D7, 0.6f);
  c[ImGuiCol_ResizeGripActive] = colour(0x005499, 0.9f);
  c[ImGuiCol_Tab] = colour(0xEFEFF2);
  c[ImGuiCol_TabHovered] = colour(0xE5F3FF);
  c[ImGuiCol_TabActive] = colour(0xFFFFFF);
  c[ImGuiCol_TabUnfocused] = colour(0xEFEFF2);
  c[ImGuiCol_TabUnfocusedActive] = colour(0xFFFFFF);
  c[ImGuiCol_TableHeaderBg] = colour(0xF0F0F0);
  c[ImGuiCol_TableBorderStrong] = colour(0xCCCCCC);
  c[ImGuiCol_TableBorderLight] = colour(0xE6E6E6);
  c[ImGuiCol_TableRowBg] = colour(0xFFFFFF, 0.0f);
  c[ImGuiCol_TableRowBgAlt] = colour(0xF5F5F5);
  // The form's selection blue, light enough that the black text over it
  // stays readable (the toolkit keeps the text colour in a selection).
  c[ImGuiCol_TextSelectedBg] = colour(0x99C9EF);
  c[ImGuiCol_DragDropTarget] = colour(0x0078D7);
  c[ImGuiCol_NavHighlight] = colour(0x0078D7);
  c[ImGuiCol_NavWindowingHighlight] = colour(0xFFFFFF, 0.7f);
  c[ImGuiCol_NavWindowingDimBg] = colour(0x000000, 0.2f);
  c[ImGuiCol_ModalWindowDimBg] = colour(0x000000, 0.0f);

  // The form metrics: square-ish corners, one-pixel frames on popups.
  style.WindowRounding = 0.0f;
  style.ChildRounding = 0.0f;
  style.PopupRounding = 0.0f;
  style.FrameRounding = 2.0f;
  style.ScrollbarRounding = 0.0f;
  style.GrabRounding = 2.0f;
  style.TabRounding = 0.0f;
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 0.0f;
}

}  // namespace haldora::editors::winforms
