#pragma once
// Where a message box's buttons are on screen, for tests that press them
// with the mouse (a press can be lost where Enter, read directly, is not).

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/form_harness.hpp"

namespace haldora_test {

// The centre of button `index` (left to right) of the message box `id`
// showing `text`, after one more frame of `draw`; none while the box is not
// up.
inline std::optional<ImVec2> message_box_button(testkit::gui::FormHarness& ui,
                                                const std::function<void(haldora::gui::DrawArea&)>& draw,
                                                std::uint64_t id, std::string_view text,
                                                haldora::editors::winforms::MessageIcon icon,
                                                haldora::editors::winforms::MessageButtons buttons,
                                                std::size_t index) {
  namespace wf = haldora::editors::winforms;
  wf::message_box::Layout l;
  ui.frame([&](haldora::gui::DrawArea& area) {
    draw(area);
    l = wf::message_box::measure(ui.context(), haldora::i18n::tr(text), icon, buttons);
  });
  const auto at = haldora::common::stored_dialog_position(ui.context(), id);
  if (!at) return std::nullopt;
  // One pixel of border and a title bar of 30; buttons 88 wide, 10 apart,
  // 12 from the right, 26 high and 11 above the bottom.
  const float left = at->x + 1.0f + l.content_width - 12.0f - l.buttons_width + static_cast<float>(index) * 98.0f;
  return ImVec2{left + 44.0f, at->y + 31.0f + l.content_height - 37.0f + 13.0f};
}

}  // namespace haldora_test
