#pragma once
// How a decoded record and a decoded channel value become the text cells of
// a trace table, once for the whole program: the live views, the live
// charts, the live export and the log viewer's trace all format rows here.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fenwyr_files/export/selection.hpp"
#include "live/value_text.hpp"
#include "zvd/live.hpp"
#include "zvd/trace.hpp"

namespace haldora::zvd_view {
class Trace;
}

namespace haldora::live {

// One decoded record as the trace shows it. The decoder's row kinds map
// one to one: SignalValueRow is the named value, TriggerEventRow the named
// code, and a LIN frame's missing response is its parity error.
using TraceRecord = zvd::trace::TraceRow;

// The six cells of a trace row.
struct TraceCells {
  std::string time;
  std::string bus;
  std::string ident;
  std::string flags;
  std::string dlc;
  std::string data;
  friend bool operator==(const TraceCells&, const TraceCells&) = default;
};

// A text many values share (a bus, a channel name, a unit): every value of
// a channel points at one copy instead of carrying its own.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  const std::string& str() const { return text_ ? *text_ : empty(); }
  bool empty_text() const { return str().empty(); }
  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }

 private:
  static const std::string& empty();
  std::shared_ptr<const std::string> text_;
};

// Hands out one SharedText per distinct text. Not thread-safe: each thread
// keeps its own pool (the texts it hands out may travel anywhere).
class TextPool {
 public:
  SharedText intern(std::string_view text);
  std::size_t size() const { return texts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, SharedText, Hash, std::equal_to<>> texts_;
};

inline constexpr std::uint8_t kChannelInternal = 0;
inline constexpr std::uint8_t kChannelCan = 1;
inline constexpr std::uint8_t kChannelLin = 2;

// What identifies a decoded channel across frames. Fields a kind does not
// use stay 0, so the plain comparisons give the order by kind and then by
// the kind's own fields.
struct ChannelKey {
  std::uint8_t kind = kChannelInternal;
  std::uint16_t uid = 0;       // kind 0
  std::uint64_t message = 0;   // kinds 1, 2: the entry's position in its list
  std::uint64_t signal = 0;    // kinds 1, 2: the signal's position in the entry
  bool flag = false;           // kind 1
  std::uint8_t selector = 0;   // kind 1
  friend auto operator<=>(const ChannelKey&, const ChannelKey&) = default;
};

struct ChannelKeyHash {
  std::size_t operator()(const ChannelKey& key) const noexcept;
};

// One decoded channel value of the live stream.
struct DecodedValue {
  std::optional<double> raw;
  SharedText bus;
  SharedText name;
  SharedText unit;
  ChannelKey key;
  double value = 0.0;
  double time = 0.0;
  friend bool operator==(const DecodedValue&, const DecodedValue&) = default;
};

// The key of a live decoder's value: its source, and the positions (or the
// logger channel's UID) with the J1939 flag and source address of a CAN
// signal.
ChannelKey channel_key(const zvd::live::LiveValue& value);
// A live decoder's value as the view keeps it, its texts from the pool.
DecodedValue decoded_value(const zvd::live::LiveValue& value, TextPool& pool);

TraceCells format_trace_row(const TraceRecord& record);
// The Bus and Ident cells alone, as format_trace_row gives them.
void bus_and_ident(const TraceRecord& record, std::string& bus, std::string& ident);
// The cells of entry `index` of a log's trace.
TraceCells format_trace_row(const zvd_view::Trace& trace, std::size_t index);

// Each byte as two upper-case hexadecimal digits, single spaces between.
std::string hex_bytes(std::span<const std::uint8_t> bytes);

// The text and the unit when the trimmed text reads as a number; the text
// alone otherwise (a value-table text) or when the unit is empty.
std::string with_unit(std::string_view text, std::string_view unit);

// A copy of the value table of the key's signal in the selection; empty for
// a logger channel, a position outside the lists and a signal without one.
std::vector<ValueTableEntry> value_table(const fenwyr_files::export_::ExportSelection& selection,
                                         const ChannelKey& key);

// The time with six decimals; a negative zero keeps its minus.
std::string value_time_text(double time);

// The cells of a decoded value: its time, its channel name as the bus, and
// the value with its table text and unit as the data.
TraceCells value_row_cells(const fenwyr_files::export_::ExportSelection& selection, const DecodedValue& value);
// The same with the value as a plain number and its unit.
TraceCells plain_value_cells(const DecodedValue& value);

// Whether the lower-cased Bus, Ident, Flags, DLC or Data cell contains the
// pattern (already lower-cased); the Time cell never matches.
bool row_matches(const TraceCells& cells, std::string_view pattern);
// The same for the row of value_row_cells and of plain_value_cells, without
// making the cells the match does not read.
bool value_row_matches(const fenwyr_files::export_::ExportSelection& selection, const DecodedValue& value,
                       std::string_view pattern);
bool plain_value_row_matches(const DecodedValue& value, std::string_view pattern);
// The filter's form of a typed text: trimmed and lower-cased; empty for no
// filter.
std::string filter_pattern(std::string_view text);

// The records list's texts of a raw record.
std::string record_serial_text(std::uint64_t serial);
std::string record_uid_text(std::uint16_t uid);

// The file-name part of a path, or the whole path when it has none.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace haldora::live
