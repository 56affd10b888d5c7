#pragma once
// The message editors' readers of outside message files: the periodic
// message CSV and the Kvaser Memorator text log. Both are pure functions of
// the file's text and give the complete list of rows or one error text,
// never part of a list. Also the one crossing between an editor row and the
// row of the file writers and the import job.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editors/messages/rows.hpp"
#include "haldora/editors/messages/import_job.hpp"

namespace haldora::editors::messages::file_formats {

using Rows = std::vector<OutputMessage>;

// The periodic-message CSV ("Ident,Linked,Period,...,DLC,Data").
std::expected<Rows, std::string> import_csv_messages(std::string_view text);

// A Kvaser Memorator text log: the frames below its long rule.
std::expected<Rows, std::string> import_kvaser_log(std::string_view text);

// The check both readers end with, row by row: a CAN type (0 to 3), a
// length the type allows and an identifier within its range; the first
// failure's text. On success every row's data is as long as its `dlc`.
std::optional<std::string> check_imported_messages(Rows& rows);

// One data word of a frame line: an optional "+", then hexadecimal digits
// whose value is at most FF (leading zeros allowed).
std::optional<std::uint8_t> next_data_byte(std::string_view word);

// Editor row and file row: the file row's `linked` is the editor's
// `is_child` and its `chain` the editor's `linked`; uids are the editor's
// own and do not cross.
MessageRow to_message_row(const OutputMessage& row);
OutputMessage to_output_message(const MessageRow& row);
std::vector<MessageRow> to_message_rows(std::span<const OutputMessage> rows);
std::vector<OutputMessage> to_output_messages(std::span<const MessageRow> rows);

// The two readers as the import job takes them.
MessageParsers message_parsers();

}  // namespace haldora::editors::messages::file_formats
