#pragma once
// The XCP-on-CAN setup the editor hands to its preparation: the connection
// as loaded and edited, with the typed identifiers, station address, byte
// order and bit rate, and the used items placed into the ODTs of their DAQ
// lists. The build is pure and runs each frame the ODT preview shows.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_files/xml_net.hpp"

namespace haldora::editors::xcp {

using fenwyr_files::xml_net::ModulePollingItem;
using fenwyr_files::xml_net::ModuleXcpSettings;
using fenwyr_files::xml_net::ModuleXml;

// One item of a connection. `polling` carries the signal layout (its
// start bit is the item's bit offset), name, texts and address; the placed
// PID and bit position are filled by the build.
struct XcpItem {
  ModulePollingItem polling;
  bool use = false;
  bool poll = false;  // read by short upload instead of a DAQ list
  std::uint8_t daq = 0;
  std::optional<std::string> error;
  std::optional<std::string> comment;  // shown as the row's tip
  std::uint16_t pid = 0;
  std::uint16_t bit_position = 0;
  friend bool operator==(const XcpItem&, const XcpItem&) = default;
};

// An XCP-on-CAN connection: the module's XCP settings (events, DAQ lists,
// ODT sizes, timestamp, flags) and its items.
struct XcpConnection {
  ModuleXcpSettings settings;
  std::vector<XcpItem> items;
  friend bool operator==(const XcpConnection&, const XcpConnection&) = default;
};

// The connection with the edited CRO, DTO, station address, MSB-first flag
// and bit rate, and the used items in item order, placed.
struct XcpOnCanSetup {
  ModuleXcpSettings connection;
  std::vector<XcpItem> items;
  friend bool operator==(const XcpOnCanSetup&, const XcpOnCanSetup&) = default;
};

struct XcpRate {
  std::string_view caption;
  std::uint32_t bit_rate;
};
inline constexpr std::array<XcpRate, 5> kXcpRates{{{"1000 kbit/s", 1000000},
                                                    {"750 kbit/s", 750000},
                                                    {"500 kbit/s", 500000},
                                                    {"250 kbit/s", 250000},
                                                    {"125 kbit/s", 125000}}};
inline constexpr std::array<std::string_view, 2> kXcpByteOrders{"MSB First", "MSB Last"};

// What the build reads of the editor's state.
struct XcpSetupInputs {
  std::optional<XcpConnection> connection;
  std::optional<XcpConnection> loaded;  // as loaded, for the keep-layout check
  std::string cro_text;
  std::string dto_text;
  std::string station_text;
  std::optional<std::size_t> byte_order;
  std::optional<std::size_t> rate;
  bool keep_layout = false;
  std::vector<bool> use_as_loaded;
  friend bool operator==(const XcpSetupInputs&, const XcpSetupInputs&) = default;
};

inline constexpr std::string_view kNoConnection =
    "Import an A2L with an XCP-on-CAN connection into the project Library.";
inline constexpr std::string_view kBadCro = "CRO must be a complete hexadecimal CAN identifier.";
inline constexpr std::string_view kBadDto = "DTO must be a complete hexadecimal CAN identifier.";
inline constexpr std::string_view kBadStation = "Station address must be a hexadecimal value from 0 to FFFF.";
inline constexpr std::string_view kNoRate = "Select a known XCP bitrate before applying the setup.";
inline constexpr std::string_view kFirstOdtOverflow = "The selected item cannot fit the first ODT payload.";
inline constexpr std::string_view kTooManyOdts = "Too many ODTs.";
inline constexpr std::string_view kOdtOverflow = "The selected item cannot fit an ODT payload.";
inline constexpr std::string_view kNoItem = "Select at least one XCP item.";

std::expected<XcpOnCanSetup, std::string> build_xcp_setup(const XcpSetupInputs& state);

// What the preview keeps between frames: the inputs of its last build and
// the outcome. The planner's check alone takes milliseconds over thousands
// of items, so a frame whose inputs did not change builds nothing.
struct XcpSetupMemo {
  std::optional<XcpSetupInputs> inputs;
  std::expected<XcpOnCanSetup, std::string> outcome = std::unexpected(std::string());
  std::uint64_t builds = 0;  // counts the builds, so that what is made from one can be kept with it
};
// The build of `state`, made again only when it differs from the memo's.
const std::expected<XcpOnCanSetup, std::string>& preview_xcp_setup(const XcpSetupInputs& state, XcpSetupMemo& memo);

// The module the setup describes on `can_bus`, as the DAQ planner and the
// module writer take it: DAQ items name their list, PID and start bit; Poll
// items are short uploads.
ModuleXml setup_module(const XcpOnCanSetup& setup, std::uint8_t can_bus);

}  // namespace haldora::editors::xcp
