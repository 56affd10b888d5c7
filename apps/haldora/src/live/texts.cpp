/*
 * Converts decoded values and trace records into the text cells of the live lists, and matches
 * those cells against a filter. A received value first gets a channel key and pooled texts; that
 * key later finds the signal's value table in the selection when a row is drawn. Records go by
 * their row type instead and need no selection. The filter functions expect a pattern prepared by
 * filter_pattern, as they fold the case of the cells but not of the pattern.
 */
#include "live/texts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "zvd_view/trace.hpp"

namespace haldora::live {

namespace zt = zvd::trace;
using fenwyr_core::netfmt::format_fixed;
using fenwyr_core::netfmt::format_general;

// A single string that lives until the program ends, so references to it stay valid for callers.
const std::string& SharedText::empty() {
  static const std::string none;
  return none;
}

// Equal texts share one stored string, so values that repeat the same name, bus and unit don't
// each hold a copy. Entries are not removed here: the pool grows with the number of distinct
// texts.
SharedText TextPool::intern(std::string_view text) {
  if (auto found = texts_.find(text); found != texts_.end()) return found->second;
  SharedText shared{std::string(text)};
  texts_.emplace(std::string(text), shared);
  return shared;
}

std::size_t ChannelKeyHash::operator()(const ChannelKey& key) const noexcept {
  // Kind, flag and selector are shifted into separate bytes above the uid. Message and signal are
  // mixed in one after the other with shifts of the running hash, so their order counts and
  // message 1, signal 2 need not collide with message 2, signal 1.
  std::size_t h = std::hash<std::uint64_t>{}((std::uint64_t{key.kind} << 56) ^ (std::uint64_t{key.flag} << 48) ^
                                             (std::uint64_t{key.selector} << 40) ^ key.uid);
  h ^= std::hash<std::uint64_t>{}(key.message) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= std::hash<std::uint64_t>{}(key.signal) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

ChannelKey channel_key(const zvd::live::LiveValue& value) {
  // Fields that don't apply to a source keep their defaults, so keys of the same channel compare
  // equal whatever else the value carries.
  ChannelKey key;
  switch (value.source) {
    case zvd::live::kSourceCan:
      key.kind = kChannelCan;
      key.message = value.entry;
      key.signal = value.signal;
      key.flag = value.j1939;
      // Part of the key, so one signal received from two source addresses becomes two channels.
      key.selector = value.source_address;
      break;
    case zvd::live::kSourceLin:
      key.kind = kChannelLin;
      key.message = value.entry;
      key.signal = value.signal;
      break;
    default:
      key.kind = kChannelInternal;
      key.uid = value.uid;
      break;
  }
  return key;
}

DecodedValue decoded_value(const zvd::live::LiveValue& value, TextPool& pool) {
  DecodedValue out;
  // Left unset when the raw value is not exact, so readers have to allow for a missing one.
  if (value.raw_exact) out.raw = value.raw;
  out.bus = pool.intern(value.group);
  out.name = pool.intern(value.name);
  out.unit = pool.intern(value.unit);
  out.key = channel_key(value);
  out.value = value.value;
  out.time = value.time;
  return out;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) { return zt::hex_bytes_text(bytes); }

namespace {

std::string_view direction(bool tx) { return tx ? "Tx" : "Rx"; }

std::string_view can_error_name(std::uint8_t code) {
  switch (code) {
    case 0: return "Other";
    case 1: return "Bit Error";
    case 2: return "Form Error";
    case 3: return "Bit Stuffing Error";
    case 4: return "CRC Error";
    case 5: return "Acknowledgment Error";
    default: return "Unknown";
  }
}

void can_frame_cells(const zt::CanFrameRow& f, TraceCells& cells) {
  // Each property takes a fixed width before trimming. An extended FD frame with rate switching
  // that was received gives "X FB Rx"; a plain sent frame is left with "Tx".
  std::string flags;
  flags += f.extended ? 'X' : ' ';
  flags += f.remote ? 'R' : ' ';
  flags += f.fd ? (f.brs ? "FB" : "F ") : "  ";
  flags += f.tx ? " Tx" : " Rx";
  cells.flags = std::string(fenwyr_core::unicode::trim(flags));
  cells.dlc = fmt::format("{}", f.length);
  cells.data = hex_bytes(f.data);
}

void lin_frame_cells(const zt::LinFrameRow& f, TraceCells& cells) {
  cells.flags = direction(f.tx);
  // With an error the Data cell names it in place of the bytes, and the DLC cell stays empty.
  // Several errors can be listed together.
  if (f.no_response || f.checksum_error || f.transmit_error) {
    std::string data;
    if (f.no_response) data += "Parity error, ";
    if (f.checksum_error) data += "Checksum error, ";
    if (f.transmit_error) data += "Transmission error";
    // Cuts the separator left behind when the last error is not set: "Checksum error, " becomes
    // "Checksum error".
    const auto last = data.find_last_not_of(", ");
    data.erase(last == std::string::npos ? 0 : last + 1);
    cells.data = std::move(data);
  } else {
    cells.dlc = fmt::format("{}", f.length);
    cells.data = hex_bytes(f.data);
  }
}

}  // namespace

// Some row types fill just one of the two texts and leave the other untouched, so callers pass in
// empty strings.
void bus_and_ident(const TraceRecord& record, std::string& bus, std::string& ident) {
  std::visit(
      [&](const auto& row) {
        using R = std::decay_t<decltype(row)>;
        if constexpr (std::is_same_v<R, zt::CanFrameRow>) {
          bus = fmt::format("CAN {}", row.bus);
          // The width tells the two kinds apart: 0x1A0 is a standard identifier, 0x000001A0 an
          // extended one with the same number.
          ident = row.extended ? fmt::format("0x{:08X}", row.id) : fmt::format("0x{:03X}", row.id);
        } else if constexpr (std::is_same_v<R, zt::CanErrorRow>) {
          bus = fmt::format("CAN {}", row.bus);
        } else if constexpr (std::is_same_v<R, zt::LinFrameRow>) {
          bus = fmt::format("LIN {}", row.bus);
          ident = fmt::format("0x{:02X}", row.id);
        } else if constexpr (std::is_same_v<R, zt::SignalValueRow>) {
          // A signal value has no bus cell of its own; its name is put there, as in the rows of
          // decoded values.
          bus = row.name;
        } else {
          ident = row.name;
        }
      },
      record.row);
}

TraceCells format_trace_row(const TraceRecord& record) {
  TraceCells cells;
  cells.time = format_fixed(record.time, 6);
  bus_and_ident(record, cells.bus, cells.ident);
  std::visit(
      [&](const auto& row) {
        using R = std::decay_t<decltype(row)>;
        if constexpr (std::is_same_v<R, zt::CanFrameRow>) {
          can_frame_cells(row, cells);
        } else if constexpr (std::is_same_v<R, zt::CanErrorRow>) {
          cells.flags = direction(row.tx);
          cells.data = fmt::format("{}, Code: {}, Count: {}", can_error_name(row.code), row.code, row.counter);
        } else if constexpr (std::is_same_v<R, zt::LinFrameRow>) {
          lin_frame_cells(row, cells);
        } else if constexpr (std::is_same_v<R, zt::SignalValueRow>) {
          cells.data = format_general(row.value, 15);
        } else {
          cells.data = fmt::format("{}", row.value);
        }
      },
      record.row);
  return cells;
}

TraceCells format_trace_row(const zvd_view::Trace& trace, std::size_t index) {
  return format_trace_row(trace.row(index));
}

namespace {

// An optional sign, then digits with an optional point and exponent (at
// least one digit before the exponent), or an infinity or not-a-number word
// in any letter case.
bool reads_as_number(std::string_view text) {
  // One sign is taken off here, so "-inf" passes while a second sign fails below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::string lower = fenwyr_core::unicode::to_lower(text);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "." alone does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // An exponent needs a digit of its own, so "1e" and "1e+" are not numbers.
    if (i == start) return false;
  }
  return i == text.size();
}

}  // namespace

std::string with_unit(std::string_view text, std::string_view unit) {
  // Adds the unit to numbers only: "12.5" with "V" becomes "12.5 V", while a label such as "Open"
  // stays as it is. Spaces are ignored for the test but kept in the result.
  if (unit.empty() || !reads_as_number(fenwyr_core::unicode::trim(text))) return std::string(text);
  std::string out(text);
  out += ' ';
  out += unit;
  return out;
}

// Copies the signal's verbal table out of the selection, so the result doesn't depend on the
// selection's lifetime. A key of another kind, a position outside the selection or a signal
// without such a table gives an empty result.
std::vector<ValueTableEntry> value_table(const fenwyr_files::export_::ExportSelection& selection,
                                         const ChannelKey& key) {
  const dbc::model::SignalConversion* conversion = nullptr;
  if (key.kind == kChannelCan) {
    // Both positions are checked, the message first, as the second test already indexes with it.
    if (key.message < selection.messages.size() && key.signal < selection.messages[key.message].selected.size())
      conversion = &selection.messages[key.message].selected[key.signal].Conversion;
  } else if (key.kind == kChannelLin) {
    if (key.message < selection.frames.size() && key.signal < selection.frames[key.message].selected.size())
      conversion = &selection.frames[key.message].selected[key.signal].Conversion;
  }
  std::vector<ValueTableEntry> table;
  if (conversion == nullptr || !conversion->TableVerbal) return table;
  table.reserve(conversion->TableVerbal->Entries.size());
  for (const auto& entry : conversion->TableVerbal->Entries) table.push_back({entry.value, entry.text});
  return table;
}

std::string value_time_text(double time) {
  if (!std::isfinite(time)) return format_fixed(time, 6);
  // The correctly rounded text: a time just below zero keeps its minus.
  char buffer[400];  // the largest double has 309 integer digits
  // The longest text is a sign, 309 digits, a point and 6 decimals, 317 characters in all, so the
  // buffer can't run out. A time of -0.0000001 prints as "-0.000000".
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, time, std::chars_format::fixed, 6);
  return std::string(buffer, written.ptr);
}

namespace {

std::string value_data_text(const fenwyr_files::export_::ExportSelection& selection, const DecodedValue& value) {
  const std::vector<ValueTableEntry> table = value_table(selection, value.key);
  return with_unit(value_text(value.value, value.raw, table), value.unit.str());
}

std::string plain_data_text(const DecodedValue& value) {
  return with_unit(format_general(value.value, 15), value.unit.str());
}

// Most cells are ASCII, whose full lower-casing is the ASCII one: compared
// in place, as the filter runs this over every row of the trace.
bool lower_contains(std::string_view cell, std::string_view pattern) {
  const bool ascii = std::ranges::all_of(cell, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Outside ASCII the lower-case form can differ in length, so the cell is converted as a whole
  // before it is searched.
  if (!ascii) return fenwyr_core::unicode::to_lower(cell).contains(pattern);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // An empty pattern is found at the start, which in an empty cell is also its end; the extra test
  // makes it match there too.
  return std::ranges::search(cell, pattern, [&](char a, char b) { return lower(a) == b; }).begin() != cell.end() ||
         pattern.empty();
}

}  // namespace

TraceCells value_row_cells(const fenwyr_files::export_::ExportSelection& selection, const DecodedValue& value) {
  TraceCells cells;
  cells.time = value_time_text(value.time);
  cells.bus = value.name.str();
  cells.data = value_data_text(selection, value);
  return cells;
}

// For values whose channel the selection no longer has: the number and unit are shown without
// looking for a value table.
TraceCells plain_value_cells(const DecodedValue& value) {
  TraceCells cells;
  cells.time = value_time_text(value.time);
  cells.bus = value.name.str();
  cells.data = plain_data_text(value);
  return cells;
}

// The Ident, Flags and DLC cells of a value's row are empty, and its Data
// cell is made only when the name does not match.
bool value_row_matches(const fenwyr_files::export_::ExportSelection& selection, const DecodedValue& value,
                       std::string_view pattern) {
  // Searches the same texts that value_row_cells shows. Keep the two in step, or the filter will
  // hide rows whose visible text matches.
  return pattern.empty() || lower_contains(value.name.str(), pattern) ||
         lower_contains(value_data_text(selection, value), pattern);
}

bool plain_value_row_matches(const DecodedValue& value, std::string_view pattern) {
  return pattern.empty() || lower_contains(value.name.str(), pattern) || lower_contains(plain_data_text(value), pattern);
}

bool row_matches(const TraceCells& cells, std::string_view pattern) {
  // The Time cell is left out, so a number typed into the filter doesn't match timestamps.
  for (const std::string* cell : {&cells.bus, &cells.ident, &cells.flags, &cells.dlc, &cells.data}) {
    if (lower_contains(*cell, pattern)) return true;
  }
  return false;
}

std::string filter_pattern(std::string_view text) {
  // Text made up of spaces becomes an empty pattern, which each row matches.
  return fenwyr_core::unicode::to_lower(fenwyr_core::unicode::trim(text));
}

std::string record_serial_text(std::uint64_t serial) { return fmt::format("{}", serial); }
// At least four digits with leading zeros: 26 gives "001A".
std::string record_uid_text(std::uint16_t uid) { return fmt::format("{:04X}", uid); }

std::string file_name_text(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // A path ending in a separator, such as "logs/", has an empty file name; the whole path is shown
  // then, and for a path ending in "..", instead of an empty or meaningless text.
  if (name.empty() || name == "..") return fenwyr_core::utf8::repair(path.native());
  return fenwyr_core::utf8::repair(name.native());
}

}  // namespace haldora::live
