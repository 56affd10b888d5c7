#pragma once
// The launcher's small borderless window: a panel with a caption bar, the
// product label and the progress label, and below them, when there is one,
// a message with its button.

#include <imgui.h>

#include <string>

namespace driver_setup::form {

inline constexpr int kWidth = 212;
inline constexpr int kHeight = 100;
inline constexpr float kPanelWidth = 215.0f;  // wider than the window: its right edge is cut
inline constexpr float kCaptionHeight = 16.0f;
inline constexpr ImU32 kCaptionColour = IM_COL32(0x65, 0x65, 0x84, 0xFF);
inline constexpr ImU32 kPanelTop = IM_COL32(0xE1, 0xE2, 0xEC, 0xFF);
inline constexpr ImU32 kPanelBottom = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
inline constexpr ImU32 kFaceColour = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
inline constexpr ImU32 kBorderColour = IM_COL32(0x80, 0x80, 0x80, 0xFF);
inline const ImVec2 kTitleAt{0.0f, 33.0f};
inline const ImVec2 kTitleSize{209.0f, 16.0f};
inline const ImVec2 kProgressAt{24.0f, 68.0f};
inline const ImVec2 kProgressSize{157.0f, 13.0f};
inline constexpr const char* kCaption = "Installer";
inline constexpr const char* kTitle = "Zov Installer";

struct Fonts {
  ImFont* caption = nullptr;   // 8 points bold
  ImFont* title = nullptr;     // 10 points bold
  ImFont* progress = nullptr;  // 8 points bold
  ImFont* message = nullptr;   // 8 points
};

// Adds the form's faces (Liberation Sans, the metric stand-in of the classic
// form face) to the atlas; the toolkit's own font stands in for a missing
// file.
Fonts install_fonts(ImFontAtlas& atlas);

// The window's height for a message (none: the bare form).
float height_for(const Fonts& fonts, const std::string& message);

// Draws the whole window; true when the message's button was clicked.
bool draw(const Fonts& fonts, const std::string& progress, const std::string& message, const char* button);

}  // namespace driver_setup::form
