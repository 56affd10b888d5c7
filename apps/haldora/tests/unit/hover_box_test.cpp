#include "haldora/gui/hover.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/fonts.hpp"
#include "project/tools.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/headless.hpp"

namespace hover_box_test {

using testkit::gui::DrawnRun;

// A toolkit context with the program's fonts: the main face at 13 pixels,
// the form faces beside it.
struct Fonts {
  testkit::gui::HeadlessContext headless;
  Fonts() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }

  // Frames of a button in the main face with the pointer on it; `hover`
  // runs while it is hovered. The hover boxes' runs of the last frame.
  std::vector<DrawnRun> hovered(const std::function<void()>& hover, bool disabled = false) {
    headless.move_mouse({40.0f, 30.0f});
    std::vector<DrawnRun> boxes;
    for (int i = 0; i < 3; ++i) {
      ImDrawData& data = headless.frame([&] {
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize({400.0f, 300.0f});
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
        if (disabled) ImGui::BeginDisabled();
        ImGui::SetCursorScreenPos({20.0f, 20.0f});
        ImGui::Button("Reflash firmware", {160.0f, 24.0f});
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) hover();
        if (disabled) ImGui::EndDisabled();
        ImGui::End();
      });
      boxes.clear();
      for (const DrawnRun& run : testkit::gui::drawn_runs(data)) {
        if (run.window.starts_with("##Tooltip_")) boxes.push_back(run);
      }
    }
    return boxes;
  }
};

// The largest alpha of the vertices in white (the default style's text
// colour) of the hover window's draw list.
int text_alpha_of_box() {
  int alpha = 0;
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (!std::string_view(window->Name).starts_with("##Tooltip_") || !window->WasActive) continue;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
      if ((v.col & 0x00FFFFFFu) == 0x00FFFFFFu) alpha = std::max<int>(alpha, static_cast<int>(v.col >> 24));
    }
  }
  return alpha;
}

// A hover box's text is 11 pixels high (the form face at 8.25 points),
// though the widget it explains draws in the 13-pixel main face; over a
// disabled widget it keeps its full colour.
TEST(HoverBox, OneTextInTheFormFaceAtFullColour) {
  Fonts fonts;
  for (const bool disabled : {false, true}) {
    const auto boxes = fonts.hovered([] { haldora::gui::hover_box("Open the firmware file"); }, disabled);
    ASSERT_EQ(boxes.size(), 1u) << disabled;
    EXPECT_EQ(boxes[0].text, "Open the firmware file");
    EXPECT_EQ(boxes[0].max.y - boxes[0].min.y, 11.0f) << disabled;
    EXPECT_EQ(text_alpha_of_box(), 255) << disabled;
  }
  // An empty text shows no box.
  EXPECT_TRUE(fonts.hovered([] { haldora::gui::hover_box(""); }).empty());
}

// The two-line card of the tools and scheme items: its title in the bold of
// the hover face, the description under it in the face, both 11 pixels.
TEST(HoverBox, TitledCardInTheBoldAndTheFace) {
  Fonts fonts;
  const auto boxes = fonts.hovered([] { haldora::project::scheme::hover_card("Log All", "Logs every message"); });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Log All");
  EXPECT_EQ(boxes[1].text, "Logs every message");
  for (const DrawnRun& run : boxes) EXPECT_EQ(run.max.y - run.min.y, 11.0f) << run.text;
  ImFont* bold = haldora::gui::hover_bold_face();
  ASSERT_NE(bold, nullptr);
  const auto width = [](ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  };
  EXPECT_FLOAT_EQ(boxes[0].max.x - boxes[0].min.x, width(bold, "Log All"));
  EXPECT_GT(width(bold, "Log All"), width(haldora::gui::hover_face(), "Log All")) << "the bold is wider";
}

}  // namespace hover_box_test
