#pragma once
// Small routines that several converters, importers and panes share: XML
// bytes to text, the user's regional separators, InfluxDB line-protocol
// escaping, LIN signals as channels, sorted value descriptions, conversion
// texts and the messages of module XML errors.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "platform/locale.hpp"

namespace fenwyr_files::export_ {
struct SelectedSignal;
}

namespace fenwyr_files::common {

// Bytes of an XML file as UTF-8 text: a UTF-8 or UTF-16 byte-order mark
// decides, otherwise valid UTF-8 stays and anything else is read as
// ISO-8859-1. Undecodable sequences become U+FFFD; it never fails.
std::string decode_xml_bytes(std::span<const std::uint8_t> bytes);

// The pieces of that decoding, for callers that decode a file piece by
// piece: the length of the prefix of `bytes` that does not end inside a
// UTF-8 sequence (the rest belongs with the next piece), whether bytes are
// all valid UTF-8, the bytes with each broken sequence replaced by U+FFFD,
// and bytes read as ISO-8859-1 appended to out.
std::size_t utf8_complete_prefix(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
std::string utf8_repaired(std::span<const std::uint8_t> bytes);
void append_latin1(std::string& out, std::span<const std::uint8_t> bytes);

using platform::locale::LocaleItem;
// The locale item when it is exactly one valid character; nothing otherwise
// (the caller then uses "," or ".").
std::optional<char32_t> locale_char(const platform::locale::LocaleInfo& locale, LocaleItem item);
// The same for the user's own locale.
std::optional<char32_t> locale_char(LocaleItem item);

// Escapes a measurement (escape_equals false) or a tag value (true) for the
// InfluxDB line protocol: control characters become "\ ", spaces and commas
// (and "=" for tags) get a backslash, and so does a backslash that would
// otherwise escape the character after it.
std::string escape_line_protocol(std::string_view text, bool escape_equals);

// The fields of an LDF database's LIN signal that make it a channel.
struct LinSignal {
  std::string name;
  std::string unit;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  std::optional<double> factor;
  std::optional<double> offset;
};

// A decodable channel, as the log exports describe one.
struct LinChannelSpec {
  std::string name;
  std::string unit;
  double factor = 1.0;
  double offset = 0.0;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  bool little_endian = true;
  std::uint8_t value_type = 0;  // 0 unsigned
  std::uint8_t conversion = 1;  // 1 linear
};

// A LIN signal as a channel: little-endian, unsigned, linear with the
// signal's scaling (factor 1 and offset 0 without one), no table.
LinChannelSpec lin_signal_spec(const LinSignal& signal);
// The same for a signal of a project's LDF database: its formula, when it
// has one, is the scaling.
LinChannelSpec lin_signal_spec(const dbc::model::LdfSignal& signal);

// A value-description table: (value, text) sorted by value in IEEE total
// order, no two values equal.
using ValueDescriptions = std::vector<std::pair<double, std::string>>;
// Inserts at the sorted position; an equal value already there keeps its
// text and the new one is dropped.
void insert_point_sorted(ValueDescriptions& table, double value, std::string text);
// The same for the entries of a database signal's verbal table.
void insert_point_sorted(std::vector<dbc::model::VerbalEntry>& table, double value, std::string text);

// The conversion of a signal as the bus editor shows it: kind 1 formula,
// 2 numeric table, 3 formula then numeric table, 4 verbal table, 5 formula
// then verbal table; coefficients a..f of y = (a*x^2+b*x+c)/(d*x^2+e*x+f).
struct SignalConversion {
  std::uint8_t kind = 1;
  std::optional<std::array<double, 6>> coefficients;
};

std::string fmt_table_kind(const SignalConversion& conversion);
std::string fmt_table_kind(const dbc::model::SignalConversion& conversion);
std::string rational_text(double a, double b, double c, double d, double e, double f);

// The errors of the module XML reader.
struct Malformed {
  std::string text;
};
struct UnexpectedElement {
  std::string name;
  std::string ns;
};
struct TextOnly {
  std::string element;
};
struct InvalidValue {
  std::string element;
  std::string value;
};
struct OutOfRange {
  std::string element;
};
struct NotValidFor {
  std::uint8_t value = 0;
  std::string target;
};
using ModuleXmlError = std::variant<Malformed, UnexpectedElement, TextOnly, InvalidValue, OutOfRange, NotValidFor>;

std::string fmt_xml_error(const ModuleXmlError& error);

// Signal-picker rows of a database: for each message (frame) in order and
// each of its signals in order, one row tagged with `bus` and the database's
// name. CAN rows have kind 0 and the message identifier with bit 31 set for
// the extended types; LIN rows kind 1 and the frame identifier.
void collect_dbc_signal_names(const dbc::model::DbcDatabase& database, std::vector<export_::SelectedSignal>& rows,
                              std::uint8_t bus);
void collect_ldf_signal_names(const dbc::model::LdfFile& database, std::vector<export_::SelectedSignal>& rows,
                              std::uint8_t bus);

}  // namespace fenwyr_files::common
