#pragma once
// What the DBC text parser builds: the parsed network (`ParsedDbc`), the
// per-parse state the statement handlers fill line by line, the parse
// failure, and the number readers every statement handler shares.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dbc::net {

// One attribute of a DBC object. An object never holds two entries whose
// names match ignoring case; every further value line appends to `values`.
struct DbcAttributeValues {
  std::string name;
  std::vector<std::string> values;
  friend bool operator==(const DbcAttributeValues&, const DbcAttributeValues&) = default;
};

// The attribute's effective text: its values joined with ",".
std::string joined_value(const DbcAttributeValues& attr);

// The attributes of one DBC object, in order of their first line. Names are
// matched ignoring case; the index keeps that lookup constant-time, so a file
// with very many attributes on one object still reads in linear time.
class AttributeList {
 public:
  using const_iterator = std::vector<DbcAttributeValues>::const_iterator;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const DbcAttributeValues& operator[](std::size_t i) const { return entries_[i]; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Position of the entry whose lower-cased name equals the lower-cased
  // `name`, or none.
  std::optional<std::size_t> find(std::string_view name) const;
  // Appends the value to the matching entry (which keeps the name of its
  // first line), or adds a new entry with the one value.
  void add(std::string_view name, std::string value);
  // Replaces all values of the matching entry by the one value, or adds a
  // new entry.
  void set(std::string_view name, std::string value);

 private:
  std::vector<DbcAttributeValues> entries_;
  std::unordered_map<std::string, std::size_t> by_lower_name_;
};

struct ParsedDbcNode {
  std::string name;
  AttributeList attributes;
  std::optional<std::string> comment;
};

struct ValueDescription {
  double key = 0.0;
  std::string text;
};

struct NumericEntry {
  double key = 0.0;
  double value = 0.0;
};

struct ParsedDbcSignal {
  std::string name;
  std::string unit;
  std::vector<std::string> receivers;
  // As written between name and colon: empty, "M", "m3", ...
  std::string multiplexer;
  AttributeList attributes;
  // The raw pairs text of the signal's VAL_ line or of the table it names.
  std::optional<std::string> value_text;
  // Both lists sorted ascending by key in the total order of doubles.
  std::optional<std::vector<NumericEntry>> numeric_table;
  std::optional<std::vector<ValueDescription>> value_descriptions;
  std::optional<std::string> comment;
  // Within a parse: the value table definition whose text the value lists
  // were last read from (0: none), so that naming the same table again for
  // this signal is a no-op instead of another full read.
  std::uint64_t value_table_generation = 0;
  bool value_table_handled = false;
  double factor = 0.0;
  double offset = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  std::uint16_t start_bit = 0;
  // 0 unsigned, 1 signed, 2 IEEE float, 3 IEEE double.
  std::uint8_t value_type = 0;
  std::uint8_t bit_length = 0;
  // The digit after "@": 1 little-endian (Intel), 0 big-endian (Motorola).
  std::uint8_t byte_order = 0;
};

struct ParsedDbcMessage {
  std::string name;
  std::string transmitter;
  AttributeList attributes;
  std::vector<ParsedDbcSignal> signals;
  std::optional<std::string> comment;
  // The raw number with bits 29 to 31 cleared (set by the finishing pass).
  std::uint32_t id = 0;
  bool brs = false;
  // Frame format code of the bus database model (0 Standard, 1 Extended,
  // 2 CanFDStandard, 3 CanFDExtended, 4 J1939PG, 5 Lin, 7 reserved).
  std::uint8_t frame_format = 0;
  std::uint8_t dlc = 0;
};

struct ParsedDbc {
  std::vector<ParsedDbcNode> nodes;
  std::vector<ParsedDbcMessage> messages;
  std::vector<std::string> warnings;
  // File type code of the bus database model (1 Generic, 2 CAN, 3 CANFD,
  // 4 LIN, 5 J1939, 8 KanCan).
  std::uint8_t bus_type = 1;
};

// Failure of a DBC parse. The parser itself produces only Invalid; callers
// that read the file first wrap a failed read as Io.
class DbcError {
 public:
  enum class Kind { Io, Invalid };

  static DbcError io(std::error_code ec) { return DbcError(Kind::Io, ec, {}); }
  static DbcError invalid(std::string detail) { return DbcError(Kind::Invalid, {}, std::move(detail)); }

  Kind kind() const { return kind_; }
  const std::error_code& io_error() const { return io_; }
  // The text of an Invalid failure, without its prefix.
  const std::string& detail() const { return detail_; }
  // "I/O error: ..." or "invalid DBC: ...".
  std::string text() const;

 private:
  DbcError(Kind k, std::error_code ec, std::string d) : kind_(k), io_(ec), detail_(std::move(d)) {}
  Kind kind_;
  std::error_code io_;
  std::string detail_;
};

enum class DbcAttributeKind : std::uint8_t { Int = 0, Hex = 1, Float = 2, Enum = 3, String = 4 };

struct DbcAttributeDefinition {
  std::string name;
  DbcAttributeKind kind = DbcAttributeKind::Int;
  std::vector<std::string> enum_names;
  // A String definition starts with the empty text, all others with none.
  std::optional<std::string> default_value;
};

struct DbcEnvironmentVariable {
  std::string name;
  std::string unit;
  std::vector<std::string> access_nodes;
  AttributeList attributes;
  double minimum = 0.0;
  double maximum = 0.0;
  double initial_value = 0.0;
  bool is_float = false;
  bool is_string = false;
  bool readable = false;
  bool writable = false;
};

// Signals of one message: looked up by exact name, iterated in order of
// first insertion; replacing a signal keeps its place.
struct SignalMap {
  std::vector<ParsedDbcSignal> list;
  std::unordered_map<std::string, std::size_t> index;

  ParsedDbcSignal* find(std::string_view name);
  void put(ParsedDbcSignal signal);
};

// A map from a key to a value, iterated in order of first insertion;
// replacing the value of an existing key keeps its place.
template <typename K, typename V>
struct OrderedMap {
  std::vector<std::pair<K, V>> entries;
  std::unordered_map<K, std::size_t> index;

  V* find(const K& key) {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &entries[it->second].second;
  }
  const V* find(const K& key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &entries[it->second].second;
  }
  // Inserts or replaces in place; returns the stored value.
  V& put(const K& key, V value) {
    auto [it, inserted] = index.try_emplace(key, entries.size());
    if (inserted) {
      entries.emplace_back(key, std::move(value));
      return entries.back().second;
    }
    entries[it->second].second = std::move(value);
    return entries[it->second].second;
  }
};

// A named value table: its raw pairs text, and which definition it is.
struct ValueTable {
  std::string text;
  std::uint64_t generation = 0;
};

// Everything one parse collects; owned by that parse.
struct DbcParseState {
  std::vector<ParsedDbcNode> nodes;
  // Node names are unique; their positions, so that a long BU_ line reads in
  // linear time.
  std::unordered_map<std::string, std::size_t> node_index;
  // Keyed by the raw BO_ number.
  OrderedMap<std::uint32_t, ParsedDbcMessage> messages;
  std::vector<std::uint32_t> seen_ids;
  std::unordered_map<std::uint32_t, SignalMap> signal_maps;
  AttributeList network_attributes;
  // The first line for a name wins.
  OrderedMap<std::string, std::string> attribute_defaults;
  std::unordered_map<std::string, DbcAttributeDefinition> attribute_definitions;
  std::unordered_map<std::string, ValueTable> value_tables;
  // Numbers the VAL_TABLE_ definitions, so a signal knows which one it holds.
  std::uint64_t value_table_generations = 0;
  std::unordered_map<std::string, DbcEnvironmentVariable> environment_variables;
  std::vector<std::string> warnings;
  // Lines that were not imported; past a limit they are counted, not listed.
  std::size_t lines_not_imported = 0;
  std::optional<std::uint32_t> current_message;

  // The node with exactly this name, or null.
  ParsedDbcNode* find_node(std::string_view name);

  // The signal of a raw message number with an exact name, or null.
  ParsedDbcSignal* find_signal(std::uint32_t raw, std::string_view name);
};

// Number readers; each trims white space from both ends first.
// An optional sign and ASCII digits; "-" only for the value 0.
std::optional<std::uint32_t> parse_u32(std::string_view text);
// An optional sign and ASCII digits, within 32 bits signed.
std::optional<std::int32_t> parse_i32(std::string_view text);
// Decimal floating-point text, "infinity" in any case (signed or not), or a
// whole "nan" in any case (no sign).
std::optional<double> parse_f64(std::string_view text);
// The non-empty pieces between either separator character.
std::vector<std::string> split_names(std::string_view text, char sep1, char sep2);

// The finishing pass: frame formats and bit-rate switch from attributes, key
// precision, identifier width, bus type.
std::expected<ParsedDbc, DbcError> finish(DbcParseState state);

}  // namespace dbc::net
