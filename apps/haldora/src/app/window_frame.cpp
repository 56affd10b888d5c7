#include "app/window_frame.hpp"

#include <string>

#include <imgui_internal.h>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/front.hpp"

namespace haldora::app {

bool frame_window(gui::GuiContext& context, std::uint64_t id, ImVec2& position, const std::string& title,
                  ImVec2 content_size, const std::function<void()>& content) {
  // The one form-look window of every dialog, in a layer of its own that is
  // not modal: the frame keeps working beside it.
  common::ModalWindowStyle style;
  style.title = title;
  style.content_size = content_size;
  style.back_colour = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
  style.modal = false;
  const common::FormWindowRun run =
      common::run_form_window_at(id, style, position, [&](ImVec2& at, ImVec2 size, bool& closed) {
        // Above the panes, whichever was clicked last, and its own open
        // lists above it: a click beside the window must not bury it (and
        // what was typed into it) under the pane that took the click.
        gui::raise_below_popups(ImGui::GetCurrentWindow());
        common::draw_form_window(context, id, at, size, style, closed, [&] {
          push_form_colours();
          content();
          pop_form_colours();
        });
      });
  return run.closed;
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
