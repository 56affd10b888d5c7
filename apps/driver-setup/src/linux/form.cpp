#include "linux/form.hpp"

#include <filesystem>

namespace driver_setup::form {

namespace {

constexpr float kPoint = 4.0f / 3.0f;  // pixels per point at 96 dpi
constexpr float kMessageMargin = 8.0f;
const ImVec2 kButtonSize{75.0f, 23.0f};

ImFont* add_face(ImFontAtlas& atlas, const char* file, float points) {
  if (!std::filesystem::exists(file)) return nullptr;
  ImFontConfig config;
  config.OversampleH = 1;
  config.PixelSnapH = true;
  return atlas.AddFontFromFileTTF(file, points * kPoint, &config);
}

ImFont* or_default(ImFont* font) { return font != nullptr ? font : ImGui::GetIO().Fonts->Fonts[0]; }

float wrap_width() { return static_cast<float>(kWidth) - 2.0f * kMessageMargin; }

}  // namespace

Fonts install_fonts(ImFontAtlas& atlas) {
  constexpr const char* kBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
  constexpr const char* kRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  Fonts fonts;
  // The first face added is the toolkit's default.
  fonts.message = add_face(atlas, kRegular, 8.0f);
  if (fonts.message == nullptr) fonts.message = atlas.AddFontDefault();
  fonts.caption = add_face(atlas, kBold, 8.0f);
  fonts.progress = fonts.caption;
  fonts.title = add_face(atlas, kBold, 10.0f);
  return fonts;
}

float height_for(const Fonts& fonts, const std::string& message) {
  if (message.empty()) return static_cast<float>(kHeight);
  ImFont* font = or_default(fonts.message);
  const ImVec2 text = font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap_width(), message.c_str());
  return static_cast<float>(kHeight) + kMessageMargin + text.y + kMessageMargin + kButtonSize.y + kMessageMargin;
}

bool draw(const Fonts& fonts, const std::string& progress, const std::string& message, const char* button) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({0.0f, 0.0f});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kFaceColour);
  ImGui::Begin("form", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImDrawList& painter = *ImGui::GetWindowDrawList();

  // The panel: a caption bar over a face shading from blue-grey to white.
  const ImVec2 panel_max{kPanelWidth, static_cast<float>(kHeight)};
  painter.AddRectFilledMultiColor({0.0f, kCaptionHeight}, panel_max, kPanelTop, kPanelTop, kPanelBottom,
                                  kPanelBottom);
  painter.AddRectFilled({0.0f, 0.0f}, {kPanelWidth, kCaptionHeight}, kCaptionColour);
  ImFont* caption = or_default(fonts.caption);
  const float caption_y = (kCaptionHeight - caption->FontSize) / 2.0f;
  painter.AddText(caption, caption->FontSize, {4.0f, caption_y}, IM_COL32_WHITE, kCaption);
  painter.AddRect({0.0f, 0.0f}, panel_max, kBorderColour);

  ImFont* title = or_default(fonts.title);
  const ImVec2 title_size = title->CalcTextSizeA(title->FontSize, FLT_MAX, 0.0f, kTitle);
  painter.AddText(title, title->FontSize,
                  {kTitleAt.x + (kTitleSize.x - title_size.x) / 2.0f, kTitleAt.y + (kTitleSize.y - title_size.y) / 2.0f},
                  IM_COL32_BLACK, kTitle);
  ImFont* label = or_default(fonts.progress);
  painter.PushClipRect(kProgressAt, {kProgressAt.x + kProgressSize.x, kProgressAt.y + kProgressSize.y}, true);
  painter.AddText(label, label->FontSize, kProgressAt, IM_COL32_BLACK, progress.c_str());
  painter.PopClipRect();

  bool clicked = false;
  if (!message.empty()) {
    ImFont* font = or_default(fonts.message);
    const float top = static_cast<float>(kHeight) + kMessageMargin;
    painter.AddText(font, font->FontSize, {kMessageMargin, top}, IM_COL32_BLACK, message.c_str(), nullptr,
                    wrap_width());
    const float bottom = io.DisplaySize.y - kMessageMargin;
    ImGui::SetCursorScreenPos({static_cast<float>(kWidth) - kMessageMargin - kButtonSize.x, bottom - kButtonSize.y});
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_BLACK);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0xE1, 0xE1, 0xE1, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0xE5, 0xF1, 0xFB, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0xCC, 0xE4, 0xF7, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0xAD, 0xAD, 0xAD, 0xFF));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    clicked = ImGui::Button(button, kButtonSize);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return clicked;
}

}  // namespace driver_setup::form
