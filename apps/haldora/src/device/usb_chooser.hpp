#pragma once
// "Select Active USB Logger": the window a USB scan the user asked for opens
// when it finds a second logger beside the connected one, or several at
// once. The user picks the logger that stays active; the connected one's
// row keeps the connection as it is.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/state.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device::windows {

inline constexpr float kUsbChooserWidth = 420.0f;
inline constexpr float kUsbChooserHeight = 230.0f;
inline constexpr std::uint64_t kUsbChooserId = 0x55534243484F4F53ULL;
// The list's place in the body.
inline constexpr float kUsbListX = 12.0f;
inline constexpr float kUsbListY = 56.0f;
inline constexpr float kUsbListWidth = 396.0f;
inline constexpr float kUsbListHeight = 120.0f;

// "USB - SN: " and the serial without its surrounding white space, or
// "Unknown" when none is left; one per listed logger, in order.
std::vector<std::string> usb_chooser_rows(std::span<const UsbLoggerEntry> loggers);

// One frame of the body. A click on a row selects it, a double click only
// selects it too. `ok` is set by OK or Enter, `cancel` by Cancel or Escape.
void usb_chooser_window(gui::DrawArea& area, std::span<const std::string> rows, UsbChoice& choice, bool& ok,
                        bool& cancel);

// The white-titled window with its 420 × 230 grey body.
editors::winforms::ModalWindow usb_chooser_style();

// The owner's step each frame while the chooser is open: the window, then
// its answer (connect to the chosen logger while nothing holds the device
// part, keep the connection for the connected row, or close with the count).
// Behind another device window it is a plain window (`in_front` false).
void show_usb_chooser(app::App& app, gui::GuiContext& context, bool in_front = true);

}  // namespace haldora::device::windows
