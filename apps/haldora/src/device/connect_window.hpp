#pragma once
// The bodies of the "KOLVEN Connect" window and of the small logger notice,
// drawn each frame inside the form kit's modal window. They own no logic
// beyond layout and input: the owner hands in references to its state and
// acts on the one-frame outputs after drawing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "device/discovery.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::device::windows {

// The logger's own Wi-Fi access point.
inline constexpr std::string_view kAccessPointAddress = "192.168.51.1";

inline constexpr float kConnectWidth = 548.0f;
inline constexpr float kConnectHeight = 390.0f;
inline constexpr float kNoticeWidth = 420.0f;
inline constexpr float kNoticeHeight = 172.0f;
// The buttons, status line and progress line above the grid.
inline constexpr float kConnectTopArea = 110.0f;

struct ConnectWindowInput {
  std::string& host_text;
  bool connect_enabled = false;
  bool disconnect_enabled = false;
  std::string_view status_text;
  std::optional<float> progress;  // the sweep's done / total while it runs
  std::span<const DiscoveredLogger> rows;
  std::optional<std::size_t> selected_row;
};

struct ConnectWindowOutput {
  bool connect = false;
  bool disconnect = false;
  bool scan = false;
  bool wifi_direct = false;
  // A row clicked (false) or double-clicked (true); a double click wins.
  std::optional<std::pair<std::size_t, bool>> row;
  bool closed = false;
};

// "Wi-Fi Direct (192.168.51.1)", in Chinese for a Chinese UI.
std::string wifi_direct_text();

// One frame of the connect window's body into `area` (its top-left corner is
// the body's). `closed` is the opener's to set.
void connect_window(gui::DrawArea& area, const ConnectWindowInput& input, ConnectWindowOutput& output);

// The teal dialog look the device windows share: a 1-px grey frame, the
// 29-px teal title bar with white title and cross, a white body inside a
// margin of 5.
editors::winforms::ModalWindow teal_dialog_style(std::string title, ImVec2 content_size);

// The teal-framed window "KOLVEN Connect" with its 548 × 390 body.
editors::winforms::ModalWindow connect_window_style();
// Draws the window with its body for one frame; `closed` comes from the close
// cross or Escape while it is the top-most window. A window behind another
// device window is drawn as a plain window (`in_front` false): only one
// modal window can be open at a time.
void show_connect_window(gui::GuiContext& context, std::uint64_t id, const ConnectWindowInput& input,
                         ConnectWindowOutput& output, bool in_front = true);

// One frame of the logger notice's body: the warning glyph, the message,
// the box that stops the notice for this logger, OK. `confirmed` is set by OK
// or Enter.
void logger_notice_window(gui::DrawArea& area, std::string_view message, bool& dont_show_again, bool& confirmed);

// The teal-framed window "KOLVEN ZOD" with its 420 × 172 body; closing it
// counts as OK.
editors::winforms::ModalWindow logger_notice_style();
void show_logger_notice(gui::GuiContext& context, std::uint64_t id, std::string_view message, bool& dont_show_again,
                        bool& confirmed, bool in_front = true);

}  // namespace haldora::device::windows
