#pragma once
// One message row as the message grids edit it: the message types with
// their identifier and length rules, the text form of the data bytes, and
// the row edits that keep `data` as long as `dlc`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/project/rows.hpp"

namespace haldora::editors::messages {

using haldora_model::project::OutputMessage;

// The four types the grids offer, by value 0 to 3.
struct MessageTypeItem {
  std::uint8_t value = 0;
  std::string_view text;
};
std::span<const MessageTypeItem> offered_types();

// 29-bit identifiers: bit 0 or bit 2 of the type is set.
constexpr bool has_extended_ids(std::uint8_t type) { return (type & 0x05) != 0; }
// A CAN FD type: the type without bit 0 is 2.
constexpr bool is_fd_type(std::uint8_t type) { return (type & 0xFE) == 2; }
constexpr std::uint32_t identifier_limit(std::uint8_t type) { return has_extended_ids(type) ? 0x1FFFFFFFu : 0x7FFu; }
constexpr int identifier_digits(std::uint8_t type) { return has_extended_ids(type) ? 8 : 3; }

// The data lengths a type offers: 0 to 8, or the 16 CAN FD byte counts.
std::span<const std::uint8_t> offered_lengths(std::uint8_t type);

// Bytes as two upper-case hexadecimal digits each, joined by one blank.
std::string format_items(const std::vector<std::uint8_t>& bytes);

// Exactly `length` bytes read from hexadecimal pairs (Unicode white space
// anywhere is dropped; missing bytes are zero), or none for an odd digit
// count, a character that is not a hexadecimal digit, or more than
// `length` bytes.
std::optional<std::vector<std::uint8_t>> parse_data_bytes(std::string_view text, std::uint8_t length);

// `dlc` = n and `data` exactly n bytes (cut, or zero bytes appended).
void set_data_length(OutputMessage& row, std::uint8_t n);

// Gives the row type `type`: the identifier cut to the type's limit, the
// length raised to a CAN FD length or cut to 8 with the bit rate switch
// cleared, `data` made as long as `dlc`. The type the row already has
// changes nothing. True when the row changed.
bool apply_message_type(OutputMessage& row, std::uint8_t type);

}  // namespace haldora::editors::messages
