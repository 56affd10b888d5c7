// Message types, data texts and the row edits of the message grids.

#include "editors/messages/rows.hpp"

#include <algorithm>
#include <array>

#include "fenwyr_files/output_messages.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"

namespace haldora::editors::messages {
namespace {

namespace om = fenwyr_files::output_messages;

constexpr std::array<MessageTypeItem, 4> kTypes = {{
    {0, om::MESSAGE_TYPE_NAMES[0]},
    {1, om::MESSAGE_TYPE_NAMES[1]},
    {2, om::MESSAGE_TYPE_NAMES[2]},
    {3, om::MESSAGE_TYPE_NAMES[3]},
}};

constexpr std::array<std::uint8_t, 9> kClassicLengths = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Must stay in ascending order, since fd_length_for runs a binary search over it.
constexpr std::array<std::uint8_t, 16> kFdLengths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

// The CAN FD length that holds `n` bytes: `n` itself when it is one, else
// the next one up, 64 at most.
std::uint8_t fd_length_for(std::uint8_t n) {
  // Finds the first length not below n, so 9 gives 12, 33 gives 48 and 8 stays 8. Above 64 the
  // search ends past the table, which has to be ruled out before the iterator is read.
  const auto it = std::lower_bound(kFdLengths.begin(), kFdLengths.end(), n);
  return it == kFdLengths.end() ? kFdLengths.back() : *it;
}

}  // namespace

std::span<const MessageTypeItem> offered_types() { return kTypes; }

std::span<const std::uint8_t> offered_lengths(std::uint8_t type) {
  if (is_fd_type(type)) return kFdLengths;
  return kClassicLengths;
}

std::string format_items(const std::vector<std::uint8_t>& bytes) { return winforms::format_items(bytes); }

std::optional<std::vector<std::uint8_t>> parse_data_bytes(std::string_view text, std::uint8_t length) {
  return winforms::parse_number(length, text);
}

void set_data_length(OutputMessage& row, std::uint8_t n) {
  row.dlc = n;
  row.data.resize(n, 0);
}

bool apply_message_type(OutputMessage& row, std::uint8_t type) {
  if (row.can_msg_type == type) return false;
  row.can_msg_type = type;
  // Clamped, not masked: 0x800 becomes 0x7FF when the new type takes the short identifiers.
  row.can_id = std::min(row.can_id, identifier_limit(type));
  if (is_fd_type(type)) {
    set_data_length(row, fd_length_for(row.dlc));
  } else {
    row.brs = false;
    // A row of 64 bytes keeps its first 8; the rest are dropped, and a later change back to a CAN
    // FD type does not restore them.
    set_data_length(row, std::min<std::uint8_t>(row.dlc, 8));
  }
  return true;
}

}  // namespace haldora::editors::messages
