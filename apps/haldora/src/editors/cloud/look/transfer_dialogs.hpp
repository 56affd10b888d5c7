#pragma once
// The three small dialogs of moving a cloud account between PCs: the
// password prompt of a sealed file, the export choice, and the one-time
// display of an exported file's password. Each is one frame of a form-look
// modal window; the caller owns every value they show or edit.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::cloud::look::transfer_dialogs {

struct DialogButton {
  std::string_view text;  // English; translated when drawn
  std::uint8_t value = 0;
};

inline constexpr float kContentWidth = 400.0f;
inline constexpr float kStripHeight = 49.0f;

// The value of the button pressed in this frame, or of the first button
// when Enter was pressed; nothing while the dialog stays open. The close
// cross or Escape sets `closed` instead.
using DialogResult = std::optional<std::uint8_t>;

// Where a button of the bottom strip lies, from the content's top-left.
ImRect button_rect(ImVec2 content_min, float content_height, std::size_t count, std::size_t index);

DialogResult password_prompt(gui::GuiContext& context, std::uint64_t id, std::string& password, bool& reveal,
                             bool& closed);
DialogResult export_choice(gui::GuiContext& context, std::uint64_t id, bool& include_secret, bool& closed);
DialogResult password_display(gui::GuiContext& context, std::uint64_t id, std::string_view password, bool& closed);

// The content of each dialog in a given area, for the window above and for
// tests that draw it without the window.
DialogResult password_prompt_content(gui::DrawArea& area, std::string& password, bool& reveal);
DialogResult export_choice_content(gui::DrawArea& area, bool& include_secret);
DialogResult password_display_content(gui::DrawArea& area, std::string_view password);

}  // namespace haldora::editors::cloud::look::transfer_dialogs
