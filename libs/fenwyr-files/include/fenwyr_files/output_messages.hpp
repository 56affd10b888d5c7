#pragma once
// The output messages of the desktop program's message editors and their
// exchange with Kvaser tools: the message row, the names of the message
// types, and the Kvaser Memorator text log writer. The Kvaser message CSV
// lives in output_messages/csv_kvaser.hpp.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/date.hpp"

namespace fenwyr_files::output_messages {

// One output message (or one UDS command) of the editors' lists.
struct MessageRow {
  std::uint32_t identifier = 0;  // the request identifier of a UDS command
  std::uint32_t period = 0;      // ms
  std::uint32_t delay = 0;       // ms
  std::array<bool, 4> can{};     // sent on CAN 0 to CAN 3
  // `linked` follows the row before it; `chain` marks both such rows.
  bool chain = false;
  bool linked = false;
  std::uint8_t type_code = 0;  // index into MESSAGE_TYPE_NAMES
  bool brs = false;
  std::uint8_t byte_count = 0;
  std::vector<std::uint8_t> data;
  std::string name;
  // UDS command fields.
  std::uint32_t rx_identifier = 0;
  std::uint32_t timeout = 0;  // ms
  std::uint16_t attempts = 0;
  std::uint8_t protocol = 0;  // 0 "NO", 1 "UDS", 2 "XCP"
  bool log_tx = false;

  friend bool operator==(const MessageRow&, const MessageRow&) = default;
};

inline constexpr std::array<std::string_view, 6> MESSAGE_TYPE_NAMES = {
    "CAN Standard", "CAN Extended", "CAN FD Standard", "CAN FD Extended", "J1939 PG (ext. ID)", "Lin",
};

// The name of a type code; empty for a code without one.
std::string_view message_type_name(std::uint8_t code);

// Sets the row's type code when the text names one of the four CAN types
// (letter case and blanks ignored); otherwise leaves the row unchanged.
void parse_message_type(MessageRow& row, std::string_view text);

// The start of the positive diagnostic response that the request in `data`
// (one ISO-TP single or first frame) calls for: the service identifier plus
// 0x40, then for ReadDataByIdentifier the identifier bytes the frame holds
// and for ReadMemoryByAddress the address bytes its format byte counts.
// Empty when `rx_ident` is 0 (no response expected) or the frame is not a
// request of a known shape.
std::vector<std::uint8_t> expected_response_prefix(std::span<const std::uint8_t> data, std::uint32_t rx_ident);
std::vector<std::uint8_t> expected_response_prefix(const MessageRow& row);

// The Kvaser Memorator text log of the rows (one character per byte, CR LF
// line ends), created at the given local date and time.
std::vector<std::uint8_t> write_memorator_log(const std::vector<MessageRow>& rows,
                                              const fenwyr_core::date::DateTime& created);

}  // namespace fenwyr_files::output_messages
