/*
 * Converts UDS command lists to and from a semicolon-separated text table, and writes message
 * lists of several kinds to disk. Reading maps cells to columns by name, starts each row from
 * defaults and gathers warnings instead of failing. Writing turns rows into cells through
 * command_fields, then pads them into aligned columns under the standard header. For export,
 * message_list_bytes picks the encoder by the variant's alternative, and write_message_list passes
 * the finished bytes to the atomic file writer.
 */
#include "fenwyr_files/uds_file.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "fenwyr_files/output_messages/csv_kvaser.hpp"
#include "platform/atomic_file.hpp"

namespace fenwyr_files::uds_file {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result points into the caller's text, so it is valid only as long as that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives at least one cell, even for an empty line, so front() on the result is valid. "a;b;" gives
// three cells, the last one empty. There is no quoting: a ';' ends the cell wherever it stands.
std::vector<std::string_view> split_cells(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = line.find(';');
    out.push_back(trim(line.substr(0, at)));
    if (at == std::string_view::npos) return out;
    line.remove_prefix(at + 1);
  }
}

std::string without_blanks(std::string_view s) {
  std::string out;
  for (const char c : s)
    if (c != ' ' && c != '\t') out.push_back(c);
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A signed decimal number within 0..255, or a ","-list of protocol names
// combined by OR; used only below 3.
std::optional<std::uint8_t> parse_protocol(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // Stays empty when the text is not purely digits after an optional sign; a lone "+" is thus
  // looked up as a name.
  std::optional<long> value;
  {
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      long v = 0;
      // The cap also keeps a long run of digits from overflowing: at 1000 the next digit gives at
      // least 10000, which is cut back to 1000.
      for (const char c : digits) v = std::min<long>(v * 10 + (c - '0'), 1000);  // anything above 255 fails
      v = negative ? -v : v;
      // "-0" passes as 0, while "-1" is refused here and not tried as a name.
      if (v < 0 || v > 255) return std::nullopt;
      value = v;
    }
  }
  if (!value) {
    long combined = 0;
    std::string_view rest = text;
    for (;;) {
      const std::size_t at = rest.find(',');
      const std::string_view name = trim(rest.substr(0, at));
      long position = -1;
      for (std::size_t i = 0; i < PROTOCOL_NAMES.size(); ++i)
        if (same_name(name, PROTOCOL_NAMES[i])) position = static_cast<long>(i);
      if (position < 0) return std::nullopt;
      // Table positions serve as bit patterns: position 0 adds nothing, and positions 1 and 2
      // together give 3, which the check at the end refuses.
      combined |= position;
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
    value = combined;
  }
  if (*value >= 3) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// A value past the end of the name table is written as its number.
std::string protocol_text(std::uint8_t p) {
  return p < PROTOCOL_NAMES.size() ? std::string(PROTOCOL_NAMES[p]) : std::to_string(p);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as
// one. Column padding relies on this, as byte counts would misalign non-ASCII names.
std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The values a row keeps wherever its cell is missing or cannot be used.
MessageRow default_command() {
  MessageRow r;
  r.identifier = 1;
  r.period = 100;
  r.byte_count = 8;
  r.data.assign(8, 0);
  return r;
}

}  // namespace

// Accepts decimal with an optional '+', or hex after "0x"; a '-', inner blanks or a value over 32
// bits give nullopt. Blanks at the ends are not removed here, so callers pass trimmed cells.
std::optional<std::uint32_t> parse_number(std::string_view t) {
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t.remove_prefix(2);
    // A doubled prefix is accepted too: "0x0x1F" reads as 31.
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : t) {
      const int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<std::uint64_t>(d);
      // Checked after each digit, so v is below 2^32 before the next multiplication and the 64-bit
      // sum cannot wrap.
      if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
  }
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Whatever is not empty, "0", "no" or "false" counts as set, so "1", "x" and "yes" all do.
bool parse_flag(std::string_view t) {
  return !(t.empty() || t == "0" || same_name(t, "no") || same_name(t, "false"));
}

// Ignores case for ASCII letters only; other bytes must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Keeps a value inside its one cell and line: "a;b" followed by a line break becomes "a,b".
std::string clean_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ';') c = ',';
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  }
  return std::string(trim(out));
}

UdsCommandFile read_command_file(std::string_view text) {
  UdsCommandFile out;
  // With the byte order mark left in place, the first line would match neither '#' nor "List".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto lines = output_messages::csv_kvaser::split_lines(text);

  std::vector<std::pair<std::string, std::size_t>> columns;  // name, position
  bool header_done = false;
  const auto column = [&columns](std::string_view name) -> std::optional<std::size_t> {
    for (const auto& [n, pos] : columns)
      if (same_name(n, name)) return pos;
    return std::nullopt;
  };

  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Skipped blank and comment lines count as well, so the numbers in warnings match the lines of
    // the text.
    const std::size_t line_number = n + 1;
    const std::string_view line = trim(lines[n]);
    if (line.empty() || line.front() == '#') continue;
    const auto cells = split_cells(line);
    if (!header_done) {
      header_done = true;
      // Only the first line that is neither blank nor a comment can be the header, and it is known
      // by its first cell.
      if (same_name(cells.front(), "List")) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
          // The first of two equal names wins. Unnamed columns are left out but still take up a
          // position: in "List;;Name", Name is at 2.
          if (!cells[i].empty() && !column(cells[i])) columns.emplace_back(std::string(cells[i]), i);
        }
        continue;
      }
      // No continue here: this line is already a command and is read below with the standard
      // positions.
      out.warnings.emplace_back("No column header found, assuming the standard column order.");
      for (std::size_t i = 0; i < STANDARD_COLUMNS.size(); ++i) columns.emplace_back(STANDARD_COLUMNS[i], i);
    }

    // Set before the list is checked, so a file whose rows are all skipped does not also get the
    // warning about having no rows.
    out.has_rows = true;
    const auto cell = [&](std::string_view name) -> std::string_view {
      const auto pos = column(name);
      // A line shorter than the header, or a column the header lacks, reads as an empty cell.
      return (pos && *pos < cells.size()) ? cells[*pos] : std::string_view{};
    };
    std::vector<std::string> warnings;
    MessageRow row = default_command();

    const std::string_view list = cell("List");
    // A row with an unknown list is still parsed to the end, so its other problems are reported
    // too.
    bool keep = true;
    bool repeat = false;
    if (same_name(list, "Repeat")) {
      repeat = true;
    } else if (!list.empty() && !same_name(list, "Single")) {
      warnings.push_back(fmt::format("unknown list {}, expected Single or Repeat - row skipped.", list));
      keep = false;
    }
    row.name = std::string(cell("Name"));
    const std::string_view tx = cell("TxID");
    // An empty or missing TxID warns as well, since parse_number refuses empty text; the RxID
    // below keeps its default silently.
    if (const auto v = parse_number(tx)) {
      row.identifier = *v;
    } else {
      warnings.push_back(fmt::format("TxID {} is not a number, using {}.", tx, row.identifier));
    }
    if (const auto v = parse_number(cell("RxID"))) row.rx_identifier = *v;
    if (const std::string_view type = cell("Type"); !type.empty()) {
      output_messages::parse_message_type(row, type);
      const std::string_view kept = output_messages::message_type_name(row.type_code);
      // The type code is turned back into its name and compared with the cell, ignoring case and
      // blanks; a difference means the text was not recognised as written.
      if (!same_name(without_blanks(type), without_blanks(kept))) {
        warnings.push_back(fmt::format("unknown message type {}, using {}.", type, kept));
      }
    }
    row.brs = parse_flag(cell("BRS"));
    row.log_tx = parse_flag(cell("LogTx"));
    const std::string_view dlc = cell("DLC");
    // An empty DLC keeps the default of 8 without a warning; anything else unusable keeps it with
    // one.
    if (const auto v = parse_number(dlc); v && *v <= 64) {
      row.byte_count = static_cast<std::uint8_t>(*v);
    } else if (!dlc.empty()) {
      warnings.push_back(fmt::format("DLC {} is not a length between 0 and 64, using {}.", dlc, row.byte_count));
    }
    // Sized by the DLC before the data is read, so short data is filled up with zeroes: DLC 4 with
    // "01 02" gives 01 02 00 00.
    row.data.assign(row.byte_count, 0);
    const std::string_view data_cell = cell("Data");
    std::string hex;
    for (const char c : data_cell)
      if (c != ' ' && c != '\t' && c != '-') hex.push_back(c);
    if (!hex.empty()) {
      const bool all_hex = std::all_of(hex.begin(), hex.end(), [](char c) { return hex_digit(c) >= 0; });
      // All or nothing: an odd digit count or one wrong character leaves every byte zero.
      if (hex.size() % 2 == 0 && all_hex) {
        const std::size_t count = hex.size() / 2;
        // Bounded by both lengths, so surplus bytes are dropped and never enlarge the row.
        for (std::size_t i = 0; i < count && i < row.data.size(); ++i) {
          row.data[i] = static_cast<std::uint8_t>(hex_digit(hex[2 * i]) * 16 + hex_digit(hex[2 * i + 1]));
        }
        if (count > row.byte_count) {
          warnings.push_back(
              fmt::format("data holds {} bytes but DLC is {}, the rest is dropped.", count, row.byte_count));
        }
      } else {
        warnings.push_back(fmt::format("data {} is not a sequence of hex bytes, using zeroes.", data_cell));
      }
    }
    if (const auto v = parse_number(cell("Period"))) row.period = *v;
    if (const auto v = parse_number(cell("Delay"))) row.delay = *v;
    if (const auto v = parse_number(cell("Timeout"))) row.timeout = *v;
    // Capped before narrowing to 16 bits: 70000 becomes 65535 instead of wrapping to 4464.
    if (const auto v = parse_number(cell("Attempts"))) row.attempts = static_cast<std::uint16_t>(std::min<std::uint32_t>(*v, 65535));
    if (const std::string_view p = cell("Protocol"); !p.empty()) {
      if (const auto v = parse_protocol(p)) {
        row.protocol = *v;
      } else {
        warnings.push_back(fmt::format("unknown protocol {}, using {}.", p, protocol_text(row.protocol)));
      }
    }
    // Done once the whole row is parsed, so each message gets its line number in one place, for
    // skipped rows too.
    for (const auto& w : warnings) out.warnings.push_back(fmt::format("Line {}: {}", line_number, w));
    // Order is kept within each list, but how Single and Repeat rows were interleaved in the file
    // is not.
    if (keep) (repeat ? out.repeat : out.single).push_back(std::move(row));
  }
  if (!out.has_rows) out.warnings.emplace_back("The file contains no command rows.");
  return out;
}

// The cells must stay in the order of STANDARD_COLUMNS, as write_command_file sets them under that
// header. Flags are "1" or empty, both of which parse_flag reads back, and free text goes through
// clean_text so that it cannot split a cell.
std::array<std::string, 14> command_fields(std::string_view list, const MessageRow& row) {
  std::string data;
  for (const std::uint8_t b : row.data) {
    if (!data.empty()) data += ' ';
    data += fmt::format("{:02X}", b);
  }
  return {
      std::string(list),
      clean_text(row.name),
      fmt::format("0x{:X}", row.identifier),
      fmt::format("0x{:X}", row.rx_identifier),
      clean_text(output_messages::message_type_name(row.type_code)),
      row.brs ? "1" : "",
      std::to_string(row.byte_count),
      std::move(data),
      std::to_string(row.period),
      std::to_string(row.delay),
      std::to_string(row.timeout),
      std::to_string(row.attempts),
      protocol_text(row.protocol),
      row.log_tx ? "1" : "",
  };
}

// Needs the whole table before the first line can be written, because each column is as wide as
// its widest cell, header included. Single rows come first, then Repeat rows.
std::string write_command_file(const std::vector<MessageRow>& single, const std::vector<MessageRow>& repeat,
                               const std::optional<std::string>& project, const std::optional<std::string>& bus,
                               const fenwyr_core::date::DateTime& now) {
  using namespace std::chrono;
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  // The time since midnight, cut to whole minutes: 23:59:59 is written as 23:59.
  const hh_mm_ss<minutes> tod{floor<minutes>(now - day)};

  std::vector<std::array<std::string, 14>> table;
  table.reserve(1 + single.size() + repeat.size());
  std::array<std::string, 14> header;
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = std::string(STANDARD_COLUMNS[i]);
  table.push_back(std::move(header));
  for (const auto& r : single) table.push_back(command_fields("Single", r));
  for (const auto& r : repeat) table.push_back(command_fields("Repeat", r));

  std::array<std::size_t, 14> width{};
  for (const auto& cells : table)
    for (std::size_t i = 0; i < cells.size(); ++i) width[i] = std::max(width[i], code_points(cells[i]));

  std::string out = "\xEF\xBB\xBF#Haldora UDS export v1\r\n";
  // Line breaks in the project or bus name would end the comment and leave the remainder to be
  // read as a row; clean_text turns them into spaces.
  out += fmt::format("# Project: {}   Bus: {}   {:04}-{:02}-{:02} {:02}:{:02}\r\n",
                     project ? clean_text(*project) : std::string(), bus ? clean_text(*bus) : std::string(),
                     static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), tod.hours().count(), tod.minutes().count());
  out += "# Row order is the command order. Lines starting with # are ignored.\r\n";
  for (const auto& cells : table) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i != 0) line += "; ";
      line += cells[i];
      // Padded by code points, matching how the widths were measured; the reader trims these
      // blanks off again.
      line.append(width[i] - code_points(cells[i]), ' ');
    }
    while (!line.empty() && is_space(line.back())) line.pop_back();
    // Only blanks were stripped, so the ';' before an empty last cell remains and the line keeps
    // its 14 cells.
    out += line;
    out += "\r\n";
  }
  return out;
}

// Each alternative of the variant needs an overload in the visitor, or std::visit does not
// compile. The visitor only refers to `now`, which outlives the call.
std::vector<std::uint8_t> message_list_bytes(const MessageListExport& what, const fenwyr_core::date::DateTime& now) {
  struct Visitor {
    const fenwyr_core::date::DateTime& now;
    std::vector<std::uint8_t> operator()(const KvaserCsv& k) const {
      const std::string t = output_messages::csv_kvaser::write_rows(k.rows);
      return {t.begin(), t.end()};
    }
    std::vector<std::uint8_t> operator()(const MemoratorLog& m) const {
      return output_messages::write_memorator_log(m.rows, now);
    }
    std::vector<std::uint8_t> operator()(const UdsCommands& u) const {
      const std::string t = write_command_file(u.single, u.repeat, u.project, u.bus, now);
      return {t.begin(), t.end()};
    }
  };
  return std::visit(Visitor{now}, what);
}

std::expected<void, std::error_code> write_message_list(const std::filesystem::path& target,
                                                        const MessageListExport& what,
                                                        const fenwyr_core::date::DateTime& now) {
  // The content is complete in memory before the file writer is called, and stays alive while it
  // reads the span.
  const auto bytes = message_list_bytes(what, now);
  std::filesystem::path path = target;
  // A bare name such as "a.csv" becomes "./a.csv", so the writer is given a path with a parent
  // directory.
  if (!path.has_parent_path()) path = std::filesystem::path(".") / path;
  return platform::atomic_file::write_file(path, std::as_bytes(std::span(bytes)));
}

}  // namespace fenwyr_files::uds_file
