#include "app/window_frame.hpp"

#include <string>

#include "haldora/common/choice_dialog.hpp"

namespace haldora::app {

bool frame_window(gui::GuiContext& context, std::uint64_t id, ImVec2& position, const std::string& title,
                  ImVec2 content_size, const std::function<void()>& content) {
  common::ModalWindowStyle style;
  style.title = title;
  style.content_size = content_size;
  style.content_back_colour = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
  const ImVec2 outer{content_size.x + 2.0f * style.border_width,
                     content_size.y + style.title_bar_height + 2.0f * style.border_width};
  if (position.x < 0.0f || position.y < 0.0f) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    position = common::centred_position(viewport->Pos, {viewport->Pos.x + viewport->Size.x,
                                                        viewport->Pos.y + viewport->Size.y},
                                        outer);
  }
  bool closed = false;
  // A window of the toolkit of exactly the frame's size holds the frame, so
  // that it takes the pointer over it and stacks like any window.
  const std::string layer = "##frame_window_" + std::to_string(id);
  ImGui::SetNextWindowPos(position);
  ImGui::SetNextWindowSize(outer);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  if (ImGui::Begin(layer.c_str(), nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
    common::draw_form_window(context, id, position, outer, style, closed, content);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return closed;
}

bool form_button(const char* caption) { return ImGui::Button(caption, ImVec2(75.0f, 23.0f)); }

}  // namespace haldora::app
