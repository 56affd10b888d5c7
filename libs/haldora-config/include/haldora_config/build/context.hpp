#pragma once
// The state of one block assembly, handed to every block builder: the
// configuration block, the other blocks in creation order with their UIDs,
// the UID counter, the network slots, and what the builders note for the
// steps after them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "haldora_model/project/rows.hpp"
#include "zvd/blocks.hpp"

namespace haldora_config::build {

// The caller's choices for one build.
struct BuildOptions {
  // The configuration name instead of the project's name.
  std::optional<std::string> name_override;
  // Every GNSS message of the channel bus takes its input from a received
  // USB message and is recorded on the first SD interface.
  bool gnss_over_usb = false;
};

// The block positions of the storage partitions that triggers may target:
// the master partition always, a backup partition only when some trigger
// records to it.
struct PartitionSlots {
  std::optional<std::size_t> master;
  std::array<std::optional<std::size_t>, 3> backup;  // partitions 1 to 3
};

// The position of the block holding each 16-bit UID: one slot per UID, so
// that adding and finding a block allocates nothing.
class UidIndex {
 public:
  bool contains(std::uint16_t uid) const { return slots_[uid] != 0; }
  std::optional<std::size_t> find(std::uint16_t uid) const {
    if (slots_[uid] == 0) return std::nullopt;
    return slots_[uid] - 1;
  }
  void emplace(std::uint16_t uid, std::size_t position) { slots_[uid] = static_cast<std::uint32_t>(position + 1); }
  void erase(std::uint16_t uid) { slots_[uid] = 0; }

 private:
  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(65536, 0);  // position + 1, 0: none
};

struct BuildContext {
  BuildContext(const BuildOptions& build_options, bool compat_mode)
      : compat(compat_mode), options(&build_options) {}

  // The position of the GNSS interface block once one exists.
  std::optional<std::size_t> gnss_interface;
  // Kind 1, kept apart from the list; the model gives it UID 0.
  zvd::blocks::ConfigBlock config_block;
  std::vector<zvd::blocks::ConfigBlock> blocks;
  std::vector<std::uint16_t> uids;  // the UID of each block, same order
  UidIndex uid_index;
  // The positions of the blocks of each kind, in block order, so that a
  // search for the first block of a kind looks only at that kind.
  std::unordered_map<std::uint16_t, std::vector<std::size_t>> kind_positions;
  std::optional<zvd::blocks::ConfigBlock> ftp, mobile, s3, wifi;
  // The last UID taken; the configuration block counts as UID 1, so the
  // first block after it gets 2.
  std::uint16_t uid_counter = 1;
  std::vector<std::uint16_t> sd_uids;   // logged on the SD interfaces
  std::vector<std::uint16_t> usb_uids;  // streamed over USB
  bool usb_live = false;
  bool compat = false;
  const BuildOptions* options;
  // Pairs of block positions (source block, SD interface block of a backup
  // partition): the source already has its own copy for that partition, so
  // routing makes none.
  std::vector<std::pair<std::size_t, std::size_t>> log_all_copies;
  // Per CAN bus 0 to 3, the UID of its interface block (0: none).
  std::array<std::uint16_t, 4> can_interface_uids{};
  // The block of the most recent output message handled, once there is one.
  std::optional<std::size_t> last_output_message;
  // Custom output messages set aside for the closing steps: the message
  // block's position and what fills its payload.
  std::vector<std::pair<std::size_t, haldora_model::project::MessageLink>> custom_outputs;
  // The inputs a USB message streams before routing (made by
  // usb_message_for_input and the streaming of clock and temperature
  // parameters), so that a second copy is found without a scan.
  std::unordered_set<std::uint16_t> usb_streamed_inputs;
  // Every SD interface block built, by partition number.
  std::array<std::optional<std::size_t>, 4> sd_blocks;
  PartitionSlots partition_slots;
};

}  // namespace haldora_config::build
