// The check of imported rows, and the crossing between editor rows and the
// rows of the file writers and the import job.

#include <algorithm>
#include <fmt/format.h>

#include "editors/messages/file_formats/file_formats.hpp"

namespace haldora::editors::messages::file_formats {

std::optional<std::string> check_imported_messages(Rows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    OutputMessage& row = rows[i];
    // Rows are counted from 1 in the texts, so a failure in rows[0] reads "Message 1".
    const std::size_t n = i + 1;
    // The type is settled first because the length list and the identifier limit below are both
    // looked up by it.
    if (row.can_msg_type > 3) return fmt::format("Message {}: not a CAN message type.", n);
    const auto lengths = offered_lengths(row.can_msg_type);
    // The length has to be one of the offered values. A number that merely lies between two of
    // them is refused.
    if (std::find(lengths.begin(), lengths.end(), row.dlc) == lengths.end()) {
      return fmt::format("Message {}: DLC {} is not valid for its type.", n, row.dlc);
    }
    if (row.can_id > identifier_limit(row.can_msg_type)) {
      return fmt::format("Message {}: ID 0x{:X} is too big for its type.", n, row.can_id);
    }
    // Short data is padded with zeros and long data is cut: a row with DLC 8 and three bytes gains
    // five zero bytes. The rows are changed in place, so when a later row fails, those before it
    // have already been resized.
    row.data.resize(row.dlc, 0);
  }
  return std::nullopt;
}

MessageRow to_message_row(const OutputMessage& row) {
  MessageRow out;
  out.identifier = row.can_id;
  out.period = row.period;
  out.delay = row.delay;
  // The position in the array is the number of the CAN flag; to_output_message reads the four back
  // by the same positions.
  out.can = {row.can0, row.can1, row.can2, row.can3};
  // Pairing the next two fields by equal names would exchange the flags. A child row with no chain
  // of its own leaves here with chain unset and linked set, and to_output_message has to undo
  // exactly this crossing.
  out.chain = row.linked;
  out.linked = row.is_child;
  out.type_code = row.can_msg_type;
  out.brs = row.brs;
  out.byte_count = row.dlc;
  out.data = row.data;
  out.name = row.name;
  out.rx_identifier = row.rx_ident;
  out.timeout = row.timeout;
  out.attempts = row.attempts;
  out.protocol = row.protocol_type;
  out.log_tx = row.log_tx;
  return out;
}

// The new row keeps the uid that OutputMessage starts with, so it needs one of its own before it
// joins an editor list.
OutputMessage to_output_message(const MessageRow& row) {
  OutputMessage out;
  out.can_id = row.identifier;
  out.period = row.period;
  out.delay = row.delay;
  out.can0 = row.can[0];
  out.can1 = row.can[1];
  out.can2 = row.can[2];
  out.can3 = row.can[3];
  out.linked = row.chain;
  out.is_child = row.linked;
  out.can_msg_type = row.type_code;
  out.brs = row.brs;
  out.dlc = row.byte_count;
  out.data = row.data;
  out.name = row.name;
  out.rx_ident = row.rx_identifier;
  out.timeout = row.timeout;
  out.attempts = row.attempts;
  out.protocol_type = row.protocol;
  out.log_tx = row.log_tx;
  return out;
}

std::vector<MessageRow> to_message_rows(std::span<const OutputMessage> rows) {
  std::vector<MessageRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(to_message_row(row));
  return out;
}

std::vector<OutputMessage> to_output_messages(std::span<const MessageRow> rows) {
  std::vector<OutputMessage> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(to_output_message(row));
  return out;
}

MessageParsers message_parsers() {
  // Turns a reader's editor rows into file rows and hands an error text on untouched. It captures
  // nothing, so the copy held by each parser refers to no local of this function.
  const auto crossing = [](std::expected<Rows, std::string> got) -> std::expected<std::vector<MessageRow>, std::string> {
    if (!got) return std::unexpected(std::move(got.error()));
    return to_message_rows(*got);
  };
  MessageParsers parsers;
  parsers.import_csv_messages = [crossing](std::string_view text) { return crossing(import_csv_messages(text)); };
  parsers.import_kvaser_log = [crossing](std::string_view text) { return crossing(import_kvaser_log(text)); };
  return parsers;
}

}  // namespace haldora::editors::messages::file_formats
