#pragma once
// The device panel (the Internal Storage pane): the status rows of the
// connected logger, the logger information section with its report grid,
// and the internal storage view under them. The panel keeps nothing between
// frames: each frame it builds its rows from the device fields, draws them,
// and carries out the one action the frame chose.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/logger_info.hpp"
#include "device/state.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// The panel's actions: 0 disconnect, 1 stop the configuration read, 2 and 3
// the unlocks, 4 the shipped firmware, 5 open or close the information, 6
// refresh it, 7 the NFC check, 8 the modem; 255 none.
using DeviceAction = std::uint8_t;
inline constexpr DeviceAction kNoDeviceAction = 255;

inline constexpr std::uint32_t kRowGrey = 0x808080;
inline constexpr std::uint32_t kRowCrimsonColour = 0xDC143C;
inline constexpr std::string_view kLockedLine =
    "Logger is locked! Your encryption key and the logger key don't match. Unlock it with the key it was locked "
    "with.";
inline constexpr std::string_view kNotOverUsbLine = "The hardware page and the NFC check are only available over USB.";
inline constexpr std::string_view kWaitingLine = "Waiting for the logger to be free…";

// What a frame of the panel knows about the connection.
struct PanelFrame {
  Link link;
  std::optional<ConnectedLogger> logger;
  bool connected = false;
  bool usable = false;   // connected and not locked
  bool enabled = false;  // the device part is free and live data does not run
  bool live_running = false;
  std::optional<ShippedFirmware> newer;
};

PanelFrame panel_frame(app::App& app, bool live_running);

// The columns the report grid gets in that width: (width - 16) / 372, at
// least one.
std::size_t grid_column_count(float available_width);
// The sections packed into columns, each into the shortest one so far (the
// leftmost of equal ones); empty columns dropped; the row as high as the
// highest column.
LoggerInfoRow grid_row(std::vector<InfoGridSection> sections, float available_width);

// The frame's rows; `grid_width` is the width the report grid may use.
std::vector<LoggerInfoRow> panel_rows(const app::App& app, const PanelFrame& frame, float grid_width);

// The NFC reader button is offered for a read hardware page whose board
// type is 3.
bool page_has_nfc_reader(const DeviceState& state);

// Carries out one action; refusals do nothing.
void carry_out_action(app::App& app, const PanelFrame& frame, DeviceAction action);

// Opens the information section when needed and reads the logger information.
void refresh_logger_info(app::App& app);

// One frame of the panel in the area.
void show_device_panel(app::App& app, gui::DrawArea& area, bool live_running);

}  // namespace haldora::device
