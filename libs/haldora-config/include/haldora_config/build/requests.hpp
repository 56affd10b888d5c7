#pragma once
// Messages the logger sends itself: output message blocks and their chain
// through "NextOutputMessageID", DAQ items, and the UDS and XCP request
// chains of a CAN bus with their response, tester, DAQ and key messages.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "haldora_config/build.hpp"
#include "haldora_config/build/context.hpp"
#include "haldora_model/buses/custom.hpp"
#include "haldora_model/project.hpp"

namespace haldora_config::build {

using haldora_model::project::OutputMessageRow;

// The "CANFD_Option" of a row: 0 for a classic frame (types 0 and 1),
// otherwise 1, or 2 with bit-rate switching.
std::uint8_t fd_option(const OutputMessageRow& row);

// The transmitting CAN message of one row on the interface with that UID,
// with the channels of its internal-parameter messages, their USB copy and,
// when the row logs what it sends, its SD message; the message's position.
Result<std::size_t> output_message_block(
    BuildContext& context, const OutputMessageRow& row,
    std::span<const haldora_model::buses::custom::InternalParameterMessage> internal_messages,
    std::uint16_t interface_uid);

// Which project row an output message block was made from.
enum class RowList : std::uint8_t { Once = 0, Cyclic = 1, CustomOutput = 2 };
struct RowRef {
  RowList list = RowList::Once;
  std::size_t interface = 0;  // position in the project's interface list
  std::size_t row = 0;        // position in that list
};

// Writes the message's UID back into the row, sets its "Direction" and,
// for a linked message, links the previous output message to it.
Result<> link_output_message(BuildContext& context, std::size_t position, bool linked,
                             std::span<haldora_model::project::ProjectInterface> interfaces, const RowRef& row);

// The DAQ item of a snapshot value.
Result<> daq_item_block(BuildContext& context, std::string_view name, std::uint16_t daq_uid, std::uint16_t input_uid);

// The UID of the receive message with that identifier on the interface, or
// of a new "Module Ident" message when there is none.
Result<std::uint16_t> module_response_message(BuildContext& context, std::uint32_t identifier,
                                              std::uint16_t interface_uid, std::uint8_t fd);
// A new "Module Ident" receive message; its position.
Result<std::size_t> module_ident_message(BuildContext& context, std::uint32_t identifier,
                                         std::uint16_t interface_uid, std::uint8_t fd);
// The UDS block starting at the request with that UID; its position.
Result<std::size_t> uds_block(BuildContext& context, std::uint16_t first_request_uid);
// The DAQ messages and then the XCP block; its position. More DAQ
// identifiers than the block's one-byte count can say: Limit.
Result<std::size_t> xcp_block(BuildContext& context, std::uint16_t first_request_uid,
                              std::span<const std::uint32_t> daq_identifiers, std::uint16_t interface_uid,
                              std::uint8_t fd);
// Gives the module block its response and tester messages (once).
Result<> link_module_tester(BuildContext& context, std::size_t module_position, std::uint16_t response_uid,
                            std::uint32_t request_identifier, std::uint16_t interface_uid, std::uint8_t fd);
// The request chains of the CAN bus at `bus_position` in the interface list.
Result<> module_messages(BuildContext& context, std::span<haldora_model::project::ProjectInterface> interfaces,
                         std::size_t bus_position, std::uint16_t interface_uid);

// The unlock file of a "get_seed " request name's rest: the text without
// surrounding white space, then its last path component (a single trailing
// separator ignored); empty when there is none.
std::string unlock_file_name(std::string_view rest);

}  // namespace haldora_config::build

namespace haldora_config::build {

// The blocks of the CAN interface at `position` of the project's interface
// list: its interface block (dropped, its UID kept, when nothing uses the
// bus), log-all messages and their per-partition copies, the CAN error
// block, identifier and J1939 filters, database messages with their marked
// signals, request chains and the USB pass-through.
Result<> can_interface_step(BuildContext& context, haldora_model::project::Project& project, std::size_t position);
// The LIN interface block of the interface at `position` with its log-all
// frame, its messages and its schedule frames; nothing when the bus has no
// master schedule, no log-all and no messages.
Result<> lin_interface_step(BuildContext& context, haldora_model::project::Project& project, std::size_t position);
// Both steps for every CAN and LIN interface, in the project's order.
Result<> can_and_lin_interfaces(BuildContext& context, haldora_model::project::Project& project);

}  // namespace haldora_config::build
