#pragma once
// Small pieces of behaviour that panes hand to the toolkit or to workers:
// labels drawn into an area, the keep-going test of a device job, and the
// closing of a popup.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldora/gui/context.hpp"

namespace haldora::common {

// "This project has no " + name + "." (or its Chinese form, by this thread's
// language) as a one-line label.
std::string project_has_no_text(std::string_view name);
void project_has_no_notice(std::string_view name);

// Area bodies: every line as a label, in order; a small label; a small label
// of the translated text.
std::function<void()> notice_lines(std::vector<std::string> lines);
std::function<void()> small_text(gui::GuiContextHandle context, std::string text);
std::function<void()> small_translated_text(gui::GuiContextHandle context, std::string english);

// True while the job's stop flag is clear.
std::function<bool()> keep_going(std::shared_ptr<const std::atomic<bool>> stop);

// Clears the popup's open flag and drops its stored state from the context
// memory under the popup's widget id.
template <class PopupState>
void close_popup(gui::GuiContext& context, bool& open, std::uint64_t popup_id) {
  open = false;
  context.memory().remove<PopupState>(popup_id);
}

}  // namespace haldora::common
