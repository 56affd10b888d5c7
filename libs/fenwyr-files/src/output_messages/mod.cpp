/*
 * Maps message type codes to names and back, and renders rows as a text log in the layout of a
 * Kvaser Memorator export. The log is built as one string with CR LF line ends and turned into
 * single-byte characters as the last step. Its times are not measured: they are derived from each
 * row's position in the list.
 */
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/output_messages.hpp"

namespace fenwyr_files::output_messages {

namespace {

// Removes spaces and lowers ASCII letters, so that names compare equal whatever their spacing or
// case. Tabs and non-ASCII bytes stay as they are.
std::string squeeze_lower(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') continue;
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// One byte per character: every character from U+0080 up (one UTF-8
// sequence) becomes "?".
std::vector<std::uint8_t> to_single_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned value is needed because char may be signed, and a byte from 0x80 up would then
    // compare as less than 0x80.
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      continue;
    }
    out.push_back('?');
    // Skip the continuation bytes of this character.
    while (i + 1 < text.size() && (static_cast<std::uint8_t>(text[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

}  // namespace

// A code beyond the table gives an empty view rather than an out-of-range read.
std::string_view message_type_name(std::uint8_t code) {
  return code < MESSAGE_TYPE_NAMES.size() ? MESSAGE_TYPE_NAMES[code] : std::string_view{};
}

// Looks through the first four names and leaves the row's type code unchanged when none matches,
// so the caller gets no sign of an unknown text.
void parse_message_type(MessageRow& row, std::string_view text) {
  const std::string wanted = squeeze_lower(text);
  for (std::uint8_t code = 0; code < 4; ++code) {
    if (squeeze_lower(MESSAGE_TYPE_NAMES[code]) == wanted) {
      row.type_code = code;
      return;
    }
  }
}

std::vector<std::uint8_t> write_memorator_log(const std::vector<MessageRow>& rows,
                                              const fenwyr_core::date::DateTime& created) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the time of day between 0 and 24 hours even for dates
  // before 1970.
  const auto day = floor<days>(created);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{floor<seconds>(created - day)};

  std::string t;
  const auto line = [&t](std::string_view s) {
    t.append(s);
    t.append("\r\n");
  };
  line(std::string(30, ' ') + "Kvaser Memorator Log");
  line(std::string(30, ' ') + std::string(20, '='));
  line("");
  line(fmt::format("Memorator Binary logfile created at: {:04}-{:02}-{:02} {:02}:{:02}:{:02}",
                   static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()), tod.hours().count(), tod.minutes().count(),
                   tod.seconds().count()));
  line("");
  line("");
  line("Settings:");
  line("   Format of data field: HEX");
  line("   Format of id field:   HEX");
  line("   Timestamp Offset:     0.000000           s");
  line("   CAN channel:          1 2 3 4 5");
  line("");
  line("        Time Chan   Identifier Flags        DLC  Data" + std::string(27, ' ') + "Counter");
  line(std::string(84, '='));
  std::size_t k = 0;
  for (const MessageRow& row : rows) {
    ++k;
    // Rows are spaced 10 ms apart from a base of one second: the first is stamped 1.01 and the
    // hundredth 2.00. The same k ends the line as the counter.
    std::string s = fmt::format("{:>10}  {:>2}  {:>8X}  {:<2}  {:>2}  ",
                                fenwyr_core::netfmt::format_fixed(1.0 + static_cast<double>(k) / 100.0, 6), "1",
                                row.identifier, "Tx", row.byte_count);
    for (std::size_t i = 0; i < row.byte_count; ++i) {
      if (i < row.data.size()) {
        s += fmt::format("{:02X} ", row.data[i]);
      } else {
        // A byte that is announced but absent from the data leaves three blanks, the width of a
        // printed byte.
        s += "   ";
      }
    }
    // Short rows are filled up to eight byte cells, so the counter stays in its column: 3 bytes
    // take 9 characters and the padding 15. Longer rows push the counter to the right.
    for (std::size_t i = row.byte_count; i < 8; ++i) s += "   ";
    s += fmt::format("{:>8}", k);
    line(s);
  }
  return to_single_bytes(t);
}

}  // namespace fenwyr_files::output_messages
