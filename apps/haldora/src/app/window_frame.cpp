#include "app/window_frame.hpp"

#include <string>

#include <imgui_internal.h>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::app {

bool frame_window(gui::GuiContext& context, std::uint64_t id, ImVec2& position, const std::string& title,
                  ImVec2 content_size, const std::function<void()>& content) {
  common::ModalWindowStyle style;
  style.title = title;
  style.content_size = content_size;
  style.back_colour = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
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
    common::draw_form_window(context, id, position, outer, style, closed, [&] {
      push_form_colours();
      content();
      pop_form_colours();
    });
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return closed;
}

bool form_button(gui::GuiContext& context, const char* caption, ImVec2 at) {
  gui::DrawArea area = gui::DrawArea::current(context);
  return editors::winforms::dialog_button(area, caption, at);
}

namespace {
constexpr int kFormColours = 6;
}

void push_form_colours() {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0x00, 0x00, 0x00, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0xFF, 0xFF, 0xFF, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0xE5, 0xF1, 0xFB, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0xCC, 0xE4, 0xF7, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_CheckMark, IM_COL32(0x00, 0x00, 0x00, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0x33, 0x33, 0x33, 0xFF));
  static_assert(kFormColours == 6);
}

void pop_form_colours() { ImGui::PopStyleColor(kFormColours); }

}  // namespace haldora::app
