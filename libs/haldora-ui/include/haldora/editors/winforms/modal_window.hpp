#pragma once
// The modal window every dialog opens through, and the message box. A
// dialog's owner runs `run_modal_window` each frame while its dialog is open
// and forgets the remembered position when it closes, so that the next
// opening is centred again. The window is the one form-look window of the
// program (the choice dialog's too): one frame record, one position key.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

using ModalWindow = common::ModalWindowStyle;

// Draws a dialog's content into its content area (form style applied).
using ModalContent = std::function<void(gui::DrawArea& content)>;

// One frame of an open dialog; true when closing was requested in this frame
// (the close cross, or Escape while it is the top-most modal window with a
// close cross). While a modal window is open nothing behind it takes the
// pointer.
bool run_modal_window(gui::GuiContext& context, std::uint64_t id, const ModalWindow& window,
                      const ModalContent& content);

// The window function: the frame of `window` at `position` with `size`, its
// content drawn inside. Writes the position after a drag of the title bar
// and whether the close cross was clicked.
void draw_modal_window(gui::DrawArea& layer, ImVec2 position, ImVec2 size, const ModalWindow& window,
                       std::uint64_t id, ImVec2& new_position, bool& close_requested, const ModalContent& content);

// Forgets the remembered position of the window with this id.
void forget_window_position(gui::GuiContext& context, std::uint64_t id);

enum class MessageIcon : std::uint8_t { None = 0, Information = 1, Warning = 2, Error = 3, Question = 4 };

enum class MessageButtons : std::uint8_t {
  Ok = 0,
  OkCancel = 1,
  YesNo = 2,
  YesNoCancel = 3,
  RetryCancel = 4,
  OverwriteSkipCancel = 5,
  WaitCloseAnyway = 6,
  CancelDelete = 7,
  CancelTrust = 8,
};

// Nothing chosen (yet).
inline constexpr std::uint8_t kNoMessageResult = 255;

struct MessageBoxSpec {
  std::string title;  // translated before use
  std::string text;   // translated before use
  MessageIcon icon = MessageIcon::None;
  std::uint8_t close_result = kNoMessageResult;  // the cross or Escape; 255: the set decides
  MessageButtons buttons = MessageButtons::Ok;
};

// What app87 and the panes call their request: the same record.
using MessageBoxRequest = MessageBoxSpec;

struct MessageBoxButton {
  std::string_view label;  // English; translated when drawn
  std::uint8_t code = 0;
};

// The buttons of a set, left to right.
std::span<const MessageBoxButton> message_box_buttons(MessageButtons buttons);

// The result of the cross or Escape when no close result is given; none for
// a set that cannot be closed that way.
std::optional<std::uint8_t> message_box_close_code(MessageButtons buttons);

// Each frame while the message is pending; the code of the button chosen, or
// 255 while nothing is chosen.
std::uint8_t modal_message_box(gui::GuiContext& context, std::uint64_t id, const MessageBoxSpec& spec);

namespace message_box {

// What the message box measured this frame.
struct Layout {
  ImVec2 text_size;  // the text laid out in 9-point Segoe UI at 420
  float content_width = 0.0f;
  float content_height = 0.0f;
  float buttons_width = 0.0f;
};

Layout measure(gui::GuiContext& context, std::string_view translated_text, MessageIcon icon, MessageButtons buttons);

// The message box's frame of one pass: `draw_modal_window` with the message
// content. `chosen` gets the code of a button clicked (or taken by Enter).
void show(gui::DrawArea& layer, ImVec2 position, ImVec2 size, const ModalWindow& window, std::uint64_t id,
          ImVec2& new_position, bool& close_requested, const MessageBoxSpec& spec, std::string_view translated_text,
          const Layout& layout, bool just_opened, std::optional<std::uint8_t>& chosen);

}  // namespace message_box

}  // namespace haldora::editors::winforms
