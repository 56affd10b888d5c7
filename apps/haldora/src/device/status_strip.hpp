#pragma once
// The connection status strip at the foot of the main window: how the
// program reaches its logger (USB or TCP/IP socket), whether one is
// connected, its firmware (with the offer of a newer shipped one), its
// microcontroller, serial, lock state, active configuration and IMU
// mounting. Its interface button opens the interface menu.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/state.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// What the interface menu chose this frame.
enum class InterfaceChoice : std::uint8_t { TcpIp = 0, Usb = 1, None = 2 };

inline constexpr std::string_view kSocketIcon = "haldora-icon://FenwyrApps.FormMain/socketToolStripMenuItem.Image";
inline constexpr std::string_view kUsbIcon = "haldora-icon://FenwyrApps.FormMain/uSBToolStripMenuItem.Image";

// One item of the strip, left to right.
struct StripItem {
  enum class Kind : std::uint8_t {
    Label,            // plain text
    InterfaceButton,  // the interface icon with its triangle; opens the menu
    FirmwareOffer,    // bold crimson, its hover offers the newer firmware
    Locked,           // strong white text
  };
  Kind kind = Kind::Label;
  std::string text;
  std::string hover;
  // A text the row may shorten when the window is too narrow for all of it
  // (the configuration's name and the IMU mounting).
  bool may_shorten = false;
  friend bool operator==(const StripItem&, const StripItem&) = default;
};

// What the strip shows this frame, read from the application state.
struct StatusStripView {
  std::vector<StripItem> items;
  bool network = false;
  // The connected logger's serial (trimmed) when the strip is not network:
  // the menu names it and leaves its row out.
  std::optional<std::string> menu_serial;
  // The newer shipped firmware the offer stands for.
  std::optional<ShippedFirmware> offer;
  // The offer reacts to the pointer only while no update runs or waits.
  bool offer_clickable = false;
};

// "IMU: not mapped" or "IMU: <face> forward, <face> up[, tilt corrected]";
// none for a logger whose mounting is unknown.
std::optional<std::string> imu_mounting_text(const std::optional<haldora_services::imu::zvc::ImuConfiguration>& imu);

StatusStripView status_strip_view(app::App& app);

// `text` cut at a character boundary and ended with "…" so that it is at
// most `room` wide as `width` measures; the whole text when it fits, empty
// when not even "…" does.
std::string elided(std::string_view text, float room, const std::function<float(std::string_view)>& width);

// The row made to fit `room` (items `spacing` apart, each as wide as
// `width` says): the labels that may be shortened, the last first, are cut
// with "…" (the whole text becomes the label's hover) and, when too little
// of one would be left to read, left out. The others are never shortened.
void fit_strip(std::vector<StripItem>& items, float room, float spacing,
               const std::function<float(const StripItem&)>& width);

// One entry of the interface menu, top to bottom.
struct InterfaceMenuEntry {
  std::string text;
  std::string_view icon;
  InterfaceChoice choice = InterfaceChoice::None;  // the first two entries
  std::optional<std::uint32_t> usb_slot;           // the per-logger entries
  friend bool operator==(const InterfaceMenuEntry&, const InterfaceMenuEntry&) = default;
};
std::vector<InterfaceMenuEntry> interface_menu_entries(const DeviceFields& device,
                                                       const std::optional<std::string>& menu_serial);

// A per-logger entry clicked: the USB connect to its slot, unless a connect
// is pending, something holds the logger or the device part, or the poller
// runs quiet. True when the connect started.
bool connect_from_menu(app::App& app, std::uint32_t slot);

// The offer double-clicked: the firmware-file job for the shipped file in
// the single busy slot, unless that job or the busy slot is taken or an
// update runs or waits; the storage pane is asked for in every case. True
// when the job started.
bool take_firmware_offer(app::App& app, const ShippedFirmware& offer);

// The menu's contents inside its open popup; a click on the first two
// entries closes it and answers their choice.
InterfaceChoice interface_menu(app::App& app, const std::optional<std::string>& menu_serial);

// Draws the strip on one row at the cursor of the current toolkit window and
// answers the menu's choice.
InterfaceChoice show_status_strip(app::App& app, gui::GuiContext& context);

}  // namespace haldora::device
