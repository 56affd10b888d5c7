#include "haldora/editors/winforms/program_style.hpp"

#include <gtest/gtest.h>

namespace {

using haldora::editors::winforms::apply_program_style;
using haldora::editors::winforms::contrast_ratio;

// Over an opaque surface, a colour with alpha as the eye sees it.
ImVec4 over(const ImVec4& top, const ImVec4& below) {
  const float a = top.w;
  return {top.x * a + below.x * (1 - a), top.y * a + below.y * (1 - a), top.z * a + below.z * (1 - a), 1.0f};
}

TEST(ProgramStyle, ContrastRatioOfKnownPairs) {
  EXPECT_NEAR(contrast_ratio({0, 0, 0, 1}, {1, 1, 1, 1}), 21.0f, 0.01f);
  EXPECT_NEAR(contrast_ratio({1, 1, 1, 1}, {1, 1, 1, 1}), 1.0f, 0.001f);
  // #767676 on white: the usual limit of 4.5.
  EXPECT_NEAR(contrast_ratio({0x76 / 255.0f, 0x76 / 255.0f, 0x76 / 255.0f, 1}, {1, 1, 1, 1}), 4.54f, 0.02f);
}

// The toolkit's own default is dark: a plain widget in a pane would draw
// white text on the white pane. The program's style keeps every text on
// every surface it can stand on readable.
TEST(ProgramStyle, TextIsReadableOnEverySurface) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  apply_program_style(style);
  const ImVec4 white{1, 1, 1, 1};
  const ImVec4 window = over(style.Colors[ImGuiCol_WindowBg], white);
  const ImGuiCol surfaces[] = {ImGuiCol_WindowBg,      ImGuiCol_ChildBg,       ImGuiCol_PopupBg,
                               ImGuiCol_MenuBarBg,     ImGuiCol_FrameBg,       ImGuiCol_FrameBgHovered,
                               ImGuiCol_FrameBgActive, ImGuiCol_Button,        ImGuiCol_ButtonHovered,
                               ImGuiCol_ButtonActive,  ImGuiCol_Header,        ImGuiCol_HeaderHovered,
                               ImGuiCol_HeaderActive,  ImGuiCol_TitleBgActive, ImGuiCol_TextSelectedBg,
                               ImGuiCol_Tab,           ImGuiCol_TabActive,     ImGuiCol_TableHeaderBg};
  for (ImGuiCol surface : surfaces) {
    const ImVec4 back = over(style.Colors[surface], window);
    EXPECT_GE(contrast_ratio(style.Colors[ImGuiCol_Text], back), 7.0f) << ImGui::GetStyleColorName(surface);
    // Disabled text is never selected.
    if (surface != ImGuiCol_TextSelectedBg) {
      EXPECT_GE(contrast_ratio(style.Colors[ImGuiCol_TextDisabled], back), 3.0f) << ImGui::GetStyleColorName(surface);
    }
  }
  // Light surfaces: the frame around them is the light form look.
  for (ImGuiCol surface : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_FrameBg, ImGuiCol_ScrollbarBg})
    EXPECT_GT(over(style.Colors[surface], white).x, 0.9f) << ImGui::GetStyleColorName(surface);
  // A tick and a scroll bar's thumb show on their backgrounds.
  EXPECT_GE(contrast_ratio(style.Colors[ImGuiCol_CheckMark], over(style.Colors[ImGuiCol_FrameBg], window)), 4.5f);
  EXPECT_GE(contrast_ratio(style.Colors[ImGuiCol_CheckMark], over(style.Colors[ImGuiCol_PopupBg], window)), 4.5f);
  EXPECT_GE(contrast_ratio(over(style.Colors[ImGuiCol_ScrollbarGrab], window),
                           over(style.Colors[ImGuiCol_ScrollbarBg], window)),
            1.4f);
}

}  // namespace
