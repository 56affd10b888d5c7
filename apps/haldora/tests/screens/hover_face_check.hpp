#pragma once
// Every hover box of a kept picture draws its text in the form face at
// 8.25 points, 11 pixels high, whatever font the widget under it drew with:
// the frame's draw lists are read back and each hover box's text of another
// height fails the scene, naming it and the text.

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/gui/drawn_text.hpp"

namespace screens {

// The toolkit names its hover windows so.
inline constexpr std::string_view kHoverWindow = "##Tooltip_";
inline constexpr float kHoverTextHeight = 11.0f;

// The hover boxes' texts of the last frame, each with its line height.
inline std::vector<std::pair<std::string, float>> hover_texts() {
  std::vector<std::pair<std::string, float>> texts;
  if (ImGui::GetDrawData() == nullptr) return texts;
  for (const testkit::gui::DrawnRun& run : testkit::gui::drawn_runs(*ImGui::GetDrawData())) {
    if (run.window.starts_with(kHoverWindow)) texts.emplace_back(run.text, run.max.y - run.min.y);
  }
  return texts;
}

inline void expect_hover_boxes_in_the_form_face(const std::string& scene) {
  for (const auto& [text, height] : hover_texts()) {
    if (height != kHoverTextHeight)
      ADD_FAILURE() << scene << ": the hover box's \"" << text << "\" is " << height << " pixels high, not "
                    << kHoverTextHeight;
  }
}

}  // namespace screens
