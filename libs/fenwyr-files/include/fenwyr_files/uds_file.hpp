#pragma once
// The UDS command-list file: the Single and Repeat lists of diagnostic
// commands of the message editors as an aligned ";"-separated table with a
// column header, comment lines starting with "#", UTF-8 with a byte-order
// mark and CR LF line ends. The reader tolerates missing, reordered and
// malformed columns: it never fails, it warns and falls back to defaults.
//
// Also the file part of the message-list export: the bytes of one of the
// three list forms, written beside the chosen file and moved over it.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/output_messages.hpp"

namespace fenwyr_files::uds_file {

using output_messages::MessageRow;

inline constexpr std::array<std::string_view, 14> STANDARD_COLUMNS = {
    "List", "Name",  "TxID",    "RxID",    "Type",     "BRS",      "DLC",
    "Data", "Period", "Delay", "Timeout", "Attempts", "Protocol", "LogTx",
};

inline constexpr std::array<std::string_view, 3> PROTOCOL_NAMES = {"NO", "UDS", "XCP"};

struct UdsCommandFile {
  std::vector<MessageRow> single;
  std::vector<MessageRow> repeat;
  std::vector<std::string> warnings;
  // At least one command row was met (rows skipped for their list count).
  bool has_rows = false;
};

UdsCommandFile read_command_file(std::string_view text);

std::string write_command_file(const std::vector<MessageRow>& single, const std::vector<MessageRow>& repeat,
                               const std::optional<std::string>& project, const std::optional<std::string>& bus,
                               const fenwyr_core::date::DateTime& now);

// The 14 cells of one command row in the standard column order.
std::array<std::string, 14> command_fields(std::string_view list, const MessageRow& row);

// ";" becomes ",", line feeds, tabs and carriage returns blanks, then the
// ends are trimmed.
std::string clean_text(std::string_view text);

// A 32-bit number: "0x"/"0X" hexadecimal (a doubled prefix is accepted) or
// decimal with an optional "+".
std::optional<std::uint32_t> parse_number(std::string_view text);
// False for "", "0", "no", "false" (any case); true for anything else.
bool parse_flag(std::string_view text);
// Equal after turning letters to upper case.
bool same_name(std::string_view a, std::string_view b);

// --- The message-list export ------------------------------------------------

struct KvaserCsv {
  std::vector<MessageRow> rows;
};
struct MemoratorLog {
  std::vector<MessageRow> rows;
};
struct UdsCommands {
  std::vector<MessageRow> single;
  std::vector<MessageRow> repeat;
  std::optional<std::string> project;
  std::optional<std::string> bus;
};
using MessageListExport = std::variant<KvaserCsv, MemoratorLog, UdsCommands>;

// The file's bytes; `now` is the creation time of the Memorator log and the
// date of the command-list header.
std::vector<std::uint8_t> message_list_bytes(const MessageListExport& what, const fenwyr_core::date::DateTime& now);

// Writes the list into a temporary file in the target's folder (the current
// folder when the path names none), flushes it and moves it over the target;
// a failure removes the temporary file and leaves the target as it was.
std::expected<void, std::error_code> write_message_list(const std::filesystem::path& target,
                                                        const MessageListExport& what,
                                                        const fenwyr_core::date::DateTime& now);

}  // namespace fenwyr_files::uds_file
