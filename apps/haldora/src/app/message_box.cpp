/*
 * Draws the program's modal questions and messages frame by frame and reduces the dialogs' result
 * codes to a simple answer. While a box is open the caller gets nullopt or false and has to call
 * again on the next frame; once it is answered, the position remembered under its id is dropped
 * and the answer goes back. show_already_running instead opens a window of its own and runs a
 * frame loop around message_box until the box is dismissed or the window closes.
 */
#include "app/message_box.hpp"

#include <imgui.h>
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/program_style.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/i18n.hpp"

namespace haldora::app {
namespace {

constexpr std::uint64_t kCloseBoxId = 0x6861'6c64'636c'6f73ULL;
constexpr std::uint64_t kAlreadyRunningId = 0x6861'6c64'6f6e'6365ULL;
constexpr std::uint8_t kCloseAnywayCode = 2;
constexpr std::uint8_t kWaitCode = common::kFirstCancelCode;  // the cross and Escape wait

}  // namespace

std::string close_question_text(std::string_view operation) {
  // The translated pattern is known only at run time, so it needs fmt::runtime; fmt checks plain
  // format strings while compiling.
  return fmt::format(fmt::runtime(i18n::tr(std::string_view("{} is still running."))), operation) + "\n" +
         i18n::tr("Closing now can leave the logger or a file half done.");
}

std::optional<CloseChoice> wait_close_anyway_box(gui::GuiContext& context, std::string_view operation) {
  common::ChoiceDialog dialog{"HALDORA",
                              close_question_text(operation),
                              {{kWaitCode, i18n::tr("Wait")}, {kCloseAnywayCode, i18n::tr("Close anyway")}},
                              2};
  const std::uint8_t answer = common::modal_choice_dialog(context, kCloseBoxId, dialog);
  if (answer == common::kNoAnswer) return std::nullopt;
  common::forget_dialog_position(context, kCloseBoxId);
  // Any answer other than kCloseAnywayCode counts as Wait, so closing takes the explicit button.
  return answer == kCloseAnywayCode ? CloseChoice::CloseAnyway : CloseChoice::Wait;
}

bool message_box(gui::GuiContext& context, std::uint64_t id, const std::string& title, const std::string& text,
                 std::uint8_t icon) {
  namespace wf = editors::winforms;
  wf::MessageBoxSpec spec;
  spec.title = title;
  spec.text = text;
  // A number above Question becomes None instead of being cast to an enum value with no name.
  spec.icon = icon <= static_cast<std::uint8_t>(wf::MessageIcon::Question) ? static_cast<wf::MessageIcon>(icon)
                                                                           : wf::MessageIcon::None;
  spec.buttons = wf::MessageButtons::Ok;
  if (wf::modal_message_box(context, id, spec) == wf::kNoMessageResult) return false;
  wf::forget_window_position(context, id);
  return true;
}

void show_already_running() {
  std::fprintf(stderr, "haldora: %s\n", std::string(kAlreadyRunning).c_str());
  gui::WindowOptions options;
  options.width = 520;
  options.height = 200;
  auto window = gui::Window::open(options);
  if (!window) return;  // no display: standard error is all there is
  auto repainter = std::make_shared<gui::DeadlineRepainter>(&gui::post_empty_event);
  gui::GuiContext context(ImGui::GetCurrentContext(), repainter);
  editors::winforms::apply_program_style(ImGui::GetStyle());
  bool done = false;
  int settle = 3;
  while (!done && !(*window)->should_close()) {
    if (settle > 0) {
      --settle;
    } else {
      (*window)->wait_events(std::chrono::hours(24));
      // Three frames are drawn per wake-up: this one and two more while settle counts from 2 to 0.
      // Then the loop sleeps again.
      settle = 2;
    }
    (*window)->begin_frame();
    done = message_box(context, kAlreadyRunningId, "HALDORA", std::string(kAlreadyRunning), 1);
    (*window)->render({0.94f, 0.94f, 0.94f, 1.0f});
    (*window)->present();
  }
}

}  // namespace haldora::app
