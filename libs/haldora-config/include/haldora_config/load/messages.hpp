#pragma once
// The messages the logger sends by itself, taken back from a configuration:
// output rows read from CAN message blocks, the UDS and XCP request chains
// of the CAN buses, the custom interface's output messages with their
// chains and content, and the internal parameters of the logger.
//
// Every UID a property names is looked up through the configuration's UID
// index or through per-load indexes, never by scanning the blocks per item.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_config/load.hpp"
#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"

namespace haldora_config::load {

using haldora_model::buses::custom::CustomSettings;
using haldora_model::buses::custom::InternalParameterMessage;
using haldora_model::project::OutputMessageRow;

// The "Name" text, empty when absent or not text.
std::string read_name(const zvd::blocks::PropertyList& props);
// A scale factor ("ParA" or "ParB"): the number narrowed to a 32-bit float
// and read back from its shortest decimal text, so that a stored 0.1 gives
// exactly 0.1. Absent or not a number: 0.
double read_scale(const zvd::blocks::PropertyList& props, std::string_view name);

// The position of the project's first custom interface, appended (bus 0)
// when there is none.
std::size_t custom_interface(Project& project);

// Appends one channel read from the parameter block and the signal that
// sends it; the message takes the identifiers and the one bus flag given
// (none above bus 3), and the name unless it is empty.
void push_internal_channel(InternalParameterMessage& message, const zvd::blocks::ConfigBlock& parameter,
                           const zvd::blocks::ConfigBlock& signal, std::string_view message_name,
                           std::uint32_t trigger_identifier, std::uint32_t identifier, std::uint8_t bus);

// Stable sort by "NextOutputMessageID" read as an unsigned 64-bit number
// (a signed -1 sorts last, absent first).
void sort_by_next_output(std::vector<const zvd::blocks::ConfigBlock*>& candidates);

namespace messages {

// One CAN message block as an output row; its bus flags, `linked`,
// `is_child` and `log_tx` are left clear. A "ResponseUID" naming no block:
// MissingBlock.
Result<OutputMessageRow> read_output_row(const zvd::blocks::ZvdConfig& config, const zvd::blocks::ConfigBlock& block);

// The request chains into the request lists of CAN buses 0 to 3 (each made
// when missing), with the XCP unlock file names and DAQ identifiers. Both
// modes end a chain at a member without a next message.
Result<> load_request_chains(const zvd::blocks::ZvdConfig& config, bool compat, Project& project);

// Per-load indexes of the blocks that refer to a message or a parameter.
class MessageIndex {
 public:
  explicit MessageIndex(const zvd::blocks::ZvdConfig& config);
  // The CAN signal blocks whose "MessageUID" (or "InputUID") is the UID, in
  // stored order.
  std::span<const zvd::blocks::ConfigBlock* const> signals_of_message(std::uint16_t uid) const;
  std::span<const zvd::blocks::ConfigBlock* const> signals_of_input(std::uint16_t uid) const;
  // Some SD message takes the UID as "InputMessageUID".
  bool logged(std::uint16_t uid) const { return sd_inputs_[uid]; }
  // Some USB message takes the UID as "InputUID".
  bool streamed(std::uint16_t uid) const { return usb_inputs_[uid]; }
  // Some CAN message names the UID as its "NextOutputMessageID".
  bool chained(std::uint16_t uid) const { return next_targets_[uid]; }

 private:
  std::vector<std::vector<const zvd::blocks::ConfigBlock*>> by_message_;
  std::vector<std::vector<const zvd::blocks::ConfigBlock*>> by_input_;
  std::vector<bool> sd_inputs_, usb_inputs_, next_targets_;
};

// The INTERNAL_PARAMETER blocks into the custom interface's clock and
// temperature messages and its triggered messages.
Result<> load_internal_parameters(const LoadRun& run, const MessageIndex& index, Project& project);

// The input message, plain internal copies and mappings of one output
// message into the content of the row at `row` (whose UID keys it), and the
// row's `log_tx` when an SD message logs the message.
Result<> load_output_content(const LoadRun& run, bool compat, const MessageIndex& index, CustomSettings& custom,
                             const zvd::blocks::ConfigBlock& message, std::size_t row);

// The event messages in order of their links, each with its chain, into
// the custom interface's rows and contents.
Result<> load_output_messages(const LoadRun& run, const MessageIndex& index, Project& project);

}  // namespace messages

}  // namespace haldora_config::load
