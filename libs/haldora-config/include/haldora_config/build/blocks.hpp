#pragma once
// The block builders the assembly steps share: message blocks and the
// routing of logged and streamed data, signal and internal-parameter blocks,
// LIN frames, and a CAN bus's interface block with its identifier filters.
// Every builder takes the next UID, adds its block at once and then writes
// its properties through rx::set_prop, so a value the configuration cannot
// hold ends the build with Limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbc/model.hpp"
#include "haldora_config/build.hpp"
#include "haldora_config/build/context.hpp"
#include "haldora_config/rx.hpp"
#include "haldora_model/buses.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

// Block kinds the builders make or look for.
namespace kind = zvd::blocks::schema::kind;

// The first block of a kind whose property reads `value` (missing: 0).
std::optional<std::size_t> first_with(const BuildContext& context, std::uint16_t kind, std::string_view prop,
                                      std::uint64_t value);

// ---------------------------------------------------------------------------
// Message blocks

// A new receive-all message of each kind with its defaults, added at once;
// its position.
Result<std::size_t> new_can_message(BuildContext& context);
Result<std::size_t> new_sd_message(BuildContext& context);
Result<std::size_t> new_usb_message(BuildContext& context);
// A new CAN message on the interface with that UID and CAN FD option.
Result<std::size_t> can_message_on_interface(BuildContext& context, std::uint16_t interface_uid,
                                             std::uint8_t canfd_option);
// The pass-through of a CAN bus: a USB message streamed in from the
// computer and the CAN message that sends its frames on the bus.
Result<> usb_to_can_forward(BuildContext& context, std::uint16_t can_interface_uid);

// What a gateway message receives: an identifier range on a bus.
struct GatewayKey {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint8_t bus = 0;
  bool extended = false;
  friend bool operator==(const GatewayKey&, const GatewayKey&) = default;
};
struct GatewayKeyHash {
  std::size_t operator()(const GatewayKey& k) const {
    return (std::size_t{k.start} * 0x9E3779B97F4A7C15ULL) ^ (std::size_t{k.end} << 1) ^
           (std::size_t{k.bus} << 56) ^ (k.extended ? std::size_t{1} << 63 : 0);
  }
};
// The gateway messages made so far in one gateway pass: the UID of each
// key's receive message.
using GatewayCache = std::unordered_map<GatewayKey, std::uint16_t, GatewayKeyHash>;
// The UID of the receive message that feeds gateways of the key: the one
// already made for the same key, or a new "Gateway" message on the bus's
// CAN interface (MissingInterface when the bus has none).
Result<std::uint16_t> gateway_input_message(BuildContext& context, GatewayCache& cache, const GatewayKey& key);

// ---------------------------------------------------------------------------
// Routing to the storage partitions and to USB

// The UID of the first USB interface block, made when there is none.
Result<std::uint16_t> ensure_usb_interface(BuildContext& context);
// One USB message streaming the input; nothing when there is no USB
// interface, or (with `check_existing`) when one already streams it.
Result<> usb_message_for_input(BuildContext& context, std::uint16_t input_uid, bool check_existing);
// SD messages for every logged UID under the master and the given backup
// partitions' SD interfaces, USB messages for every streamed UID.
Result<> route_to_sd_and_usb(BuildContext& context, const std::array<std::optional<std::size_t>, 3>& backups);

// ---------------------------------------------------------------------------
// Signals and internal parameters

// How a raw value becomes physical (raw × par_a + par_b) and its type
// (0 unsigned, 1 signed, 2 32-bit float, 3 64-bit float).
struct SignalConversion {
  double par_a = 1.0;
  std::uint8_t signal_type = 0;
  double par_b = 0.0;
};
// Writes the position, size, byte order (1 Intel, 0 Motorola), conversion
// and name of a signal into a signal block.
Result<> set_signal_props(zvd::blocks::ConfigBlock& block, std::string_view name, std::uint16_t start_bit,
                          std::uint16_t bit_count, std::uint8_t byte_order, const SignalConversion& conversion);
// The signal type a database value type is recorded as.
std::uint8_t signal_type_of(dbc::model::DbcValueType type);
// A CAN signal block for a database signal (bare defaults without one).
Result<std::size_t> database_signal_block(BuildContext& context, const dbc::model::DbcSignal* signal);
using haldora_model::buses::custom::InternalParameterChannel;
// The internal-parameter block of a channel.
Result<std::size_t> internal_parameter_block(BuildContext& context, const InternalParameterChannel& channel);
// The internal-parameter block and the signal that reads it into the
// message; the position of the internal-parameter block.
Result<std::size_t> internal_parameter_channel(BuildContext& context, const InternalParameterChannel& channel,
                                               std::uint16_t message_uid);

// ---------------------------------------------------------------------------
// LIN frames

using LinMessage = haldora_model::buses::LinFrame;
// The LIN message block of one frame; its default data is exactly DLC bytes
// (zeros in the older mode).
Result<std::size_t> lin_message_block(BuildContext& context, const LinMessage& message);

// ---------------------------------------------------------------------------
// CAN interface and filters

// One identifier filter of a CAN bus.
struct CanFilter {
  std::uint32_t from_id = 0;
  std::uint32_t to_id = 0;
  bool accept = false;
  bool extended = false;
};
// The CAN settings of one bus as the interface builder reads them.
struct CanBusSettings {
  std::uint8_t can_fd = 0;
  std::uint64_t bit_rate = 0;
  std::uint64_t fd_bit_rate = 0;
  bool fd_non_iso = false;
  bool silent_mode = false;
  std::uint8_t autodetect = 0;      // only 1 turns detection on
  std::uint8_t use_bit_timing = 0;  // only 1 lets the timing below count
  // time segment 1, time segment 2, synchronisation jump width, prescaler
  std::array<std::uint8_t, 4> timing{};
  std::array<std::uint8_t, 4> fd_timing{};
  std::vector<CanFilter> can_filters;
  bool hw_filters = false;
  bool log_all_added = false;
};

// The name of the receive-all companion of a hardware filter table.
constexpr std::string_view hw_filter_name() { return "Log All HW Filters"; }

// Fills a new CAN interface block (made by the caller with the next UID)
// for the bus and adds it; its position. The block is consumed either way.
Result<std::size_t> add_can_interface(BuildContext& context, zvd::blocks::ConfigBlock block,
                                      const CanBusSettings& settings, std::uint8_t bus);
// The bus's identifier filters, right after its interface block was added:
// one "Filter i" message per filter, or the filter table on the interface
// block (with its "Log All HW Filters" message unless a log-all message was
// added). Nothing when there are no filters.
Result<> can_filter_blocks(BuildContext& context, const CanBusSettings& settings, std::uint8_t bus,
                           std::uint16_t interface_uid, std::uint8_t can_fd);

}  // namespace haldora_config::build
