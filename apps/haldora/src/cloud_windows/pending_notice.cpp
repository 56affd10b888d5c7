/*
 * Draws one waiting notice at a time as an error box and empties the caller's optional once the
 * box is answered. Both kinds of notice go through the same helper; they differ only in how the
 * text is written out. A notice that is not yet answered stays set, so the caller has to come back
 * each frame to keep the box up.
 */
#include "cloud_windows/pending_notice.hpp"

#include <imgui_internal.h>

#include "haldora/editors/winforms/modal_stack.hpp"
#include "haldora/editors/winforms/modal_window.hpp"

namespace haldora::cloud_windows {

std::uint64_t pending_notice_id(std::uint64_t id) {
  // Folds the upper half of the 64-bit id into the lower before the cast to ImGui's 32-bit id, so
  // ids that differ only in their upper half still give different seeds.
  return ImHashStr("pending-notice", 0, static_cast<ImGuiID>(id ^ (id >> 32)));
}

namespace {

// True when the box was answered this frame.
bool show_notice_text(gui::GuiContext& context, std::uint64_t id, std::string text, const std::function<void()>& above) {
  namespace wf = editors::winforms;
  wf::MessageBoxSpec spec;
  spec.title = "";
  spec.text = std::move(text);
  spec.icon = wf::MessageIcon::Error;
  spec.buttons = wf::MessageButtons::Ok;
  if (wf::modal_message_box(context, pending_notice_id(id), spec, above) == wf::kNoMessageResult) return false;
  wf::forget_window_position(context, pending_notice_id(id));
  return true;
}

}  // namespace

void show_pending_notice(gui::GuiContext& context, std::uint64_t id, std::optional<std::string>& notice) {
  show_pending_notice(context, id, notice, {});
}

void show_pending_notice(gui::GuiContext& context, std::uint64_t id, std::optional<std::string>& notice,
                         const std::function<void()>& above) {
  if (!notice) {
    if (above) above();
    return;
  }
  if (show_notice_text(context, id, *notice, above)) notice.reset();
}

void show_pending_notice(gui::GuiContext& context, std::uint64_t id, std::optional<i18n::Text>& notice,
                         const std::function<void()>& above) {
  if (!notice) {
    if (above) above();
    return;
  }
  if (show_notice_text(context, id, notice->str(), above)) notice.reset();
}

}  // namespace haldora::cloud_windows
