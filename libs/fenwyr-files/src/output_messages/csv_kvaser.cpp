/*
 * Turns message rows into comma-separated text and back, one row per line under a header line.
 * Writing leaves a field empty where a value is zero, off or does not apply to a linked row, and
 * reading takes the fields by position. Both sides share one field order, so a change to it has to
 * be made in write_rows and read_rows together. Reading stops at the first out-of-range value and
 * returns a message with the line number instead of rows.
 */
#include "fenwyr_files/output_messages/csv_kvaser.hpp"

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"

namespace fenwyr_files::output_messages::csv_kvaser {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Gives one piece more than there are separators, so empty fields keep their positions: "a,,b"
// gives "a", "" and "b", and empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

// Accepts LF, CR LF and a lone CR as line ends. Blank lines are kept so that indexes still match
// line numbers, but a final line end adds no empty line. The views point into the text, which must
// outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string write_rows(const std::vector<MessageRow>& rows) {
  std::string out(kHeader);
  out += "\r\n";
  for (const MessageRow& r : rows) {
    // A row 0x1A with period 100, the first channel on and the data 01 02 becomes
    // "0x1A,,100,,1,,,,,,2,01 02".
    std::string line = fmt::format("0x{:02X},", r.identifier);
    // The first row of a chain is not linked itself and gets no mark; read_rows restores its chain
    // flag from the row that follows.
    line += (r.chain && r.linked) ? "1," : ",";
    line += (r.period != 0 && !r.linked) ? fmt::format("{},", r.period) : ",";
    line += (r.delay != 0 && r.linked) ? fmt::format("{},", r.delay) : ",";
    for (const bool on : r.can) line += (on && !r.linked) ? "1," : ",";
    line += r.type_code != 0 ? fmt::format("{},", r.type_code) : ",";
    line += r.brs ? "1," : ",";
    line += fmt::format("{},", r.byte_count);
    for (const std::uint8_t b : r.data) line += fmt::format("{:02X} ", b);
    // Trimming removes the space left behind the last data byte.
    out += trim(line);
    out += "\r\n";
  }
  return out;
}

std::expected<std::vector<MessageRow>, std::string> read_rows(std::string_view text) {
  using fenwyr_core::common::parse_int_or;
  std::vector<MessageRow> rows;
  const auto lines = split_lines(text);
  // The first line is skipped as the header without comparing its text.
  if (lines.empty() || lines.front().empty()) return rows;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::size_t line_number = n + 1;
    const auto f = split(lines[n], ',');
    if (f.size() < 10) continue;
    MessageRow row;
    row.identifier = static_cast<std::uint32_t>(parse_int_or(f[0], 0));
    if (!f[1].empty()) {
      row.linked = true;
      row.chain = true;
      // A link mark also makes the row kept before it part of the chain.
      if (!rows.empty()) rows.back().chain = true;
    }
    row.period = static_cast<std::uint32_t>(parse_int_or(f[2], 100));
    row.delay = static_cast<std::uint32_t>(parse_int_or(f[3], 0));
    for (std::size_t c = 0; c < 4; ++c) row.can[c] = !f[4 + c].empty();
    const std::int32_t type = parse_int_or(f[8], 0);
    // Negative values are as far out of range as large ones.
    if (type < 0 || type > 255) {
      return std::unexpected(fmt::format("Error parsing csv: line {}: type {} is not 0 to 255.", line_number, type));
    }
    // Codes 8 to 255 are accepted but stored as 7.
    row.type_code = static_cast<std::uint8_t>(std::min(type, 7));
    row.brs = !f[9].empty();
    const std::int32_t count = f.size() >= 11 ? parse_int_or(f[10], 8) : 8;
    if (count < 0 || count > 64) {
      return std::unexpected(fmt::format("Error parsing csv: line {}: DLC {} is not 0 to 64.", line_number, count));
    }
    row.byte_count = static_cast<std::uint8_t>(count);
    // Zero filling covers missing bytes: a count of 4 with "01 02" gives 01 02 00 00, while
    // surplus bytes are dropped below.
    row.data.assign(row.byte_count, 0);
    if (f.size() >= 12) {
      std::size_t i = 0;
      for (const std::string_view piece : split(f[11], ' ')) {
        if (i >= row.data.size()) break;
        const std::string hex = "0x" + std::string(piece);
        row.data[i++] = static_cast<std::uint8_t>(parse_int_or(hex, 0) & 0xFF);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace fenwyr_files::output_messages::csv_kvaser
