// The periodic-message CSV reader.

#include <fmt/format.h>

#include "editors/messages/file_formats/file_formats.hpp"
#include "editors/messages/list_operations.hpp"
#include "fenwyr_core/common.hpp"
#include "fenwyr_files/output_messages/csv_kvaser.hpp"

namespace haldora::editors::messages::file_formats {
namespace {

constexpr std::string_view kNoMessages = "Error parsing csv: no messages found.";

// Every piece between single separators, empty ones included.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  // There is one more piece than there are separators: "a,,b" gives "a", "" and "b", and an empty
  // text gives one empty piece. The pieces are views into the text and are valid only as long as
  // it is.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::expected<Rows, std::string> import_csv_messages(std::string_view text) {
  using fenwyr_core::common::parse_u32_or;
  const auto lines = fenwyr_files::output_messages::csv_kvaser::split_lines(text);
  if (lines.empty() || lines.front().empty()) return std::unexpected(std::string(kNoMessages));
  Rows rows;
  // The writer leaves a linked row's period out; such a row sends when the
  // row above it has been sent, so it reads back as 0 rather than 100.
  std::vector<bool> period_left_out;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    // The first empty line ends the list; whatever follows it is not read.
    if (lines[n].empty()) break;
    const std::size_t line = n + 1;
    const auto f = split_at(lines[n], ',');
    // The ten columns up to the BRS flag are required, and a shorter line is passed over without
    // an error. DLC and data may be absent and are tested for separately below.
    if (f.size() < 10) continue;
    OutputMessage row;
    row.can_id = parse_u32_or(f[0], 0);
    // Flag columns count as set when they hold any text at all, even "0"; only an empty cell means
    // false.
    row.is_child = !f[1].empty();
    row.period = parse_u32_or(f[2], 100);
    row.delay = parse_u32_or(f[3], 0);
    row.can0 = !f[4].empty();
    row.can1 = !f[5].empty();
    row.can2 = !f[6].empty();
    row.can3 = !f[7].empty();
    const std::uint32_t type = parse_u32_or(f[8], 0);
    // Tested before the cast to eight bits, where 256 would turn into type 0 and pass as valid.
    // Types 4 to 255 get through here and are refused by check_imported_messages.
    if (type > 255) return std::unexpected(fmt::format("Error parsing csv: line {}: type {} is not 0 to 255.", line, type));
    row.can_msg_type = static_cast<std::uint8_t>(type);
    row.brs = !f[9].empty();
    const std::uint32_t dlc = f.size() >= 11 ? parse_u32_or(f[10], 8) : 8;
    if (dlc > 64) return std::unexpected(fmt::format("Error parsing csv: line {}: DLC {} is not 0 to 64.", line, dlc));
    row.dlc = static_cast<std::uint8_t>(dlc);
    // Filled with zeros first, so bytes the data column does not give stay 0, while words beyond
    // the DLC are dropped by the loop.
    row.data.assign(row.dlc, 0);
    if (f.size() >= 12) {
      std::size_t i = 0;
      for (const std::string_view piece : split_at(f[11], ' ')) {
        if (i >= row.data.size()) break;
        // The prefix makes the number parser read the piece as hexadecimal. A piece it cannot read
        // becomes 0, and a larger value keeps its low byte, so "1FF" is stored as FF.
        row.data[i++] = static_cast<std::uint8_t>(parse_u32_or("0x" + std::string(piece), 0) & 0xFF);
      }
    }
    rows.push_back(std::move(row));
    // Pushed together with the row, so both lists share one index even when short lines were
    // skipped.
    period_left_out.push_back(f[2].empty());
  }
  if (rows.empty()) return std::unexpected(std::string(kNoMessages));
  if (auto failure = check_imported_messages(rows)) return std::unexpected(std::move(*failure));
  relink_messages(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Both conditions matter: a linked row with a written period keeps it, and an unlinked row
    // with an empty one keeps 100.
    if (rows[i].is_child && period_left_out[i]) rows[i].period = 0;
  }
  return rows;
}

}  // namespace haldora::editors::messages::file_formats
