#pragma once
// The logger configuration model: blocks of named, typed properties, the
// configuration that holds them, and the accessors every other part of the
// system reads and writes property values through.
//
// Properties are always found by name (ASCII letter case ignored), never by
// position. Writing converts the value to the property's declared kind and
// keeps every count in step with what it counts, so that the binary form
// written later never disagrees with itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zvd/blocks/schema.hpp"

namespace zvd::blocks {

// ---------------------------------------------------------------------------
// Values

// The tag of a value; the numbers are part of the model (the XML and binary
// forms refer to them).
enum class Tag : std::uint8_t {
  U8 = 0,
  U16 = 1,
  U32 = 2,
  I32 = 3,
  F32 = 4,
  F64 = 5,
  Bool = 6,
  Guid = 7,
  Ipv4 = 8,
  Text = 9,
  Enum = 10,
  List = 11,
  TextList = 12,
};

// An enumeration value: the item byte and the number of the enumeration
// (0..44) it belongs to.
struct EnumValue {
  std::uint8_t item = 0;
  std::uint8_t number = 0;
  friend bool operator==(const EnumValue&, const EnumValue&) = default;
};

using Guid = std::array<std::uint8_t, 16>;  // kept exactly as stored
using Ipv4 = std::array<std::uint8_t, 4>;   // address bytes in order

struct PropValue;
using ValueList = std::vector<PropValue>;
using TextList = std::vector<std::string>;

// One tagged value. The variant's alternative index is the tag. Texts are
// UTF-8. Copying a value copies its text and list contents.
struct PropValue {
  using Storage = std::variant<std::uint8_t, std::uint16_t, std::uint32_t, std::int32_t, float,
                               double, bool, Guid, Ipv4, std::string, EnumValue, ValueList,
                               TextList>;
  Storage data{std::uint8_t{0}};

  Tag tag() const { return static_cast<Tag>(data.index()); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&data);
  }

  static PropValue u8(std::uint8_t v) { return {Storage{std::in_place_index<0>, v}}; }
  static PropValue u16(std::uint16_t v) { return {Storage{std::in_place_index<1>, v}}; }
  static PropValue u32(std::uint32_t v) { return {Storage{std::in_place_index<2>, v}}; }
  static PropValue i32(std::int32_t v) { return {Storage{std::in_place_index<3>, v}}; }
  static PropValue f32(float v) { return {Storage{std::in_place_index<4>, v}}; }
  static PropValue f64(double v) { return {Storage{std::in_place_index<5>, v}}; }
  static PropValue boolean(bool v) { return {Storage{std::in_place_index<6>, v}}; }
  static PropValue guid(const Guid& v) { return {Storage{std::in_place_index<7>, v}}; }
  static PropValue ipv4(const Ipv4& v) { return {Storage{std::in_place_index<8>, v}}; }
  static PropValue text(std::string v) { return {Storage{std::in_place_index<9>, std::move(v)}}; }
  static PropValue enumeration(std::uint8_t item, std::uint8_t number) {
    return {Storage{std::in_place_index<10>, EnumValue{item, number}}};
  }
  static PropValue list(ValueList items) {
    return {Storage{std::in_place_index<11>, std::move(items)}};
  }
  static PropValue text_list(TextList texts) {
    return {Storage{std::in_place_index<12>, std::move(texts)}};
  }

  // Structural equality: different tags are unequal, floats compare
  // numerically (NaN equals nothing, +0 equals -0), lists item by item.
  friend bool operator==(const PropValue&, const PropValue&) = default;
};

// ---------------------------------------------------------------------------
// Declared kinds: 0..44 name an enumeration, 45..54 the scalar kinds.

inline constexpr std::uint8_t kLastEnumeration = 44;
inline constexpr std::uint8_t kU8 = 45;
inline constexpr std::uint8_t kU16 = 46;
inline constexpr std::uint8_t kU32 = 47;
inline constexpr std::uint8_t kI32 = 48;
inline constexpr std::uint8_t kF32 = 49;
inline constexpr std::uint8_t kF64 = 50;
inline constexpr std::uint8_t kBool = 51;
inline constexpr std::uint8_t kGuid = 52;
inline constexpr std::uint8_t kIpv4 = 53;
inline constexpr std::uint8_t kText = 54;

// The tag a value of the declared kind takes (Enum for 0..44). Kinds above
// 54 do not occur; they are treated as U8.
Tag kind_tag(std::uint8_t kind);
// The zero of a declared kind: 0, false, 16 zero bytes, 0.0.0.0, the empty
// text, or enumeration item 0 with the kind as its number.
PropValue zero_value(std::uint8_t kind);
// Bytes one element of the kind takes in the binary form (a Text: per
// character).
std::size_t element_width(std::uint8_t kind);

enum class Mode : std::uint8_t { Scalar = 0, List = 1, TextList = 2 };

// How many characters a scalar Text holds, or how many items a list holds.
struct CountRef {
  enum class Kind : std::uint8_t { None, Fixed, Property };
  Kind kind = Kind::None;
  std::size_t value = 0;  // N for Fixed, the index of the count property for Property

  static CountRef none() { return {}; }
  static CountRef fixed(std::uint16_t n) { return {Kind::Fixed, n}; }
  static CountRef property(std::size_t index) { return {Kind::Property, index}; }
  friend bool operator==(const CountRef&, const CountRef&) = default;
};

// One named property of a block.
struct Property {
  // For a text list: the list property holding each text's length.
  std::optional<std::size_t> lengths_link;
  // The name with A..Z lowered (what find_prop compares), and the name as
  // the schema spells it (the XML element name). Views, so that a copy of a
  // block (readers make them by the ten thousand) copies no text: for the
  // schema's properties, of texts the schema keeps as long as the program
  // lives; for any other (an extra of an XML block, or one a caller adds),
  // of `own_names`. Assign them only texts that outlive the property.
  std::string_view key;
  std::string_view name;
  // Empty when in no group. Groups come from the schema's own tables, which
  // live as long as the program: a view keeps every copy of a block (and
  // readers make them by the ten thousand) from copying the text.
  std::string_view group;
  CountRef count;
  PropValue value;
  // As the schema gave it, not converted; null when it gave none. Shared
  // between the copies of a block: it never changes once the property is
  // made, and blocks are copied by the ten thousand.
  std::shared_ptr<const PropValue> default_value;
  Mode mode = Mode::Scalar;
  std::uint8_t kind = kU8;  // declared kind
  bool omit_when_default = true;
  // The text key and name view when the schema does not keep them; null for
  // the schema's properties. Shared between the copies: it never changes.
  std::shared_ptr<const std::string> own_names;
};

using PropertyList = std::vector<Property>;

// One block of a configuration.
struct ConfigBlock {
  PropertyList props;  // the kind's properties at its version, in schema order
  PropertyList extra;  // properties the schema does not know (XML only)
  std::uint16_t kind = 0;
  std::uint16_t version = 0;
  std::uint16_t length = 0;  // encoded length; 0 until encoded or when created
  std::uint16_t uid = 0;     // always 0 for the configuration block
  // Set when a log is opened, from the records of this block's UID.
  std::uint32_t first_stamp = 0;
  std::uint32_t last_stamp = 0;
  bool went_back = false;
  bool seen = false;
  bool went_far_back = false;
  bool wrap_mark_a = false;
  bool wrap_mark_b = false;
  // The binary payload ended before every property was read.
  bool short_payload = false;
};

inline constexpr std::uint16_t kConfigKind = schema::kind::kConfig;
inline constexpr std::uint16_t kFtpKind = schema::kind::kFtp;
inline constexpr std::uint16_t kMobileKind = schema::kind::kMobile;
inline constexpr std::uint16_t kS3Kind = schema::kind::kS3;
inline constexpr std::uint16_t kWifiKind = schema::kind::kWifi;

// True for the four kinds a configuration holds at most once, apart from
// its block list.
bool is_single_instance(std::uint16_t kind);

// A block was added with a UID another listed block already has.
struct DuplicateBlockId {
  std::uint16_t uid = 0;
  std::string text() const;  // "duplicate block id " and the UID
};

// One logger configuration. The block list and the UID index are kept
// together: no two listed blocks share a UID and the index points at every
// listed block's position (1-based), 0 elsewhere. The configuration block
// and the four single-instance blocks are never in the list.
class ZvdConfig {
 public:
  static constexpr std::size_t kUidCount = 65536;

  // A new, empty configuration: a configuration block at version 8 with
  // its defaults, no other blocks, four empty slots.
  ZvdConfig();
  // A configuration around a configuration block already made (decoded).
  explicit ZvdConfig(ConfigBlock config_block);

  ConfigBlock config_block;
  std::optional<ConfigBlock> ftp;     // Config_Ftp
  std::optional<ConfigBlock> mobile;  // Config_Mobile
  std::optional<ConfigBlock> s3;      // CONFIG_S3
  std::optional<ConfigBlock> wifi;    // Config_WiFi

  // A single-instance block replaces the one in its slot; any other block
  // is appended and indexed, unless its UID is taken. (A block of kind 1
  // given here is listed like any other; the configuration block is set
  // through config_block.)
  std::expected<void, DuplicateBlockId> add_block(ConfigBlock block);

  const std::vector<ConfigBlock>& blocks() const { return blocks_; }
  // Listed blocks for changing values and per-log marks in place. Their
  // `uid` is the index key and must not be changed through this view.
  std::span<ConfigBlock> blocks_mut() { return blocks_; }

  // 0 when no listed block has the UID, else its 1-based position.
  std::uint32_t uid_index(std::uint16_t uid) const {
    const std::uint16_t page = uid_pages_[uid >> 8];
    return page == 0 ? 0 : uid_index_[page - 1][uid & 0xFF];
  }
  const ConfigBlock* find_block(std::uint16_t uid) const;
  ConfigBlock* find_block(std::uint16_t uid);

 private:
  std::uint32_t& uid_slot(std::uint16_t uid);

  std::vector<ConfigBlock> blocks_;
  // The UID index in pages of 256 UIDs, made only for the ranges in use:
  // a configuration uses a few hundred UIDs at most, and a merge keeps one
  // configuration per log, so a dense table of every UID would cost a
  // quarter megabyte per log. uid_pages_ holds 0 for an unused range, else
  // the 1-based page in uid_index_.
  std::array<std::uint16_t, kUidCount / 256> uid_pages_{};
  std::vector<std::array<std::uint32_t, 256>> uid_index_;
};

// ---------------------------------------------------------------------------
// Text sizes. A text's size is its number of UTF-16 code units: the binary
// form writes one byte per code unit, so a character outside the Basic
// Multilingual Plane takes two. Invalid UTF-8 counts one unit per byte that
// does not start a valid character (it stands for U+FFFD).

std::size_t utf16_units(std::string_view text);
// The bytes the binary form holds for a text: one per UTF-16 code unit, the
// character itself below 128 and '?' for every other unit. Its size is
// always utf16_units(text).
std::string wire_text(std::string_view text);
// The text made exactly `units` code units long: whole characters are kept
// while they fit, then the digit 0 is appended until the size is reached.
std::string fit_text(std::string_view text, std::size_t units);

// ---------------------------------------------------------------------------
// Views and conversion

// Integer view: U8/Bool/enumeration the byte; U16/U32 zero-extended; I32
// sign-extended; F32/F64 truncated toward zero with negatives and NaN 0 and
// 2^64 and above saturated; every other kind 0.
std::uint64_t integer_view(const PropValue& value);
// Float view: the number for numeric kinds, 0 otherwise.
double float_view(const PropValue& value);
// U8, U16, U32, I32, F32, F64, Bool and enumeration values are numeric.
bool is_numeric(const PropValue& value);

// The scalar conversion of set_value: numbers wrap to the target width,
// floats saturate as the integer view says, GUID/IPv4/Text values keep
// their own tag for GUID/IPv4/Text kinds and other values become the zero.
// Texts are never parsed.
PropValue convert_value(PropValue value, std::uint8_t kind);

// ---------------------------------------------------------------------------
// Property list accessors. A missing name is not an error.

// A property's key: its name with A..Z lowered.
std::string property_key(std::string_view name);
std::optional<std::size_t> find_prop(const PropertyList& list, std::string_view name);
const PropValue* get_value(const PropertyList& list, std::string_view name);
std::uint64_t get_u64(const PropertyList& list, std::string_view name);
std::optional<double> get_f64(const PropertyList& list, std::string_view name);
// The UTF-8 bytes of a Text value.
std::optional<std::string_view> get_bytes(const PropertyList& list, std::string_view name);

// Why a write was refused: the size it would record does not fit the
// property that records it, so the encoded block would disagree with itself.
struct SetValueError {
  enum class Kind : std::uint8_t {
    // A text or list has more characters or items than its count property holds.
    TooLongForCount,
    // A text of a text list is longer than its lengths property holds.
    TooLongForLengths,
    // A count property was given a number it cannot hold.
    CountOutOfRange,
  };
  Kind kind = Kind::TooLongForCount;
  std::string property;  // the property written
  std::string holder;    // the count or lengths property
  std::uint64_t size = 0;
  std::string text() const;
};

// Stores the value into the property at the index, shaped by its mode and
// converted to its declared kind (a GUID, IPv4 or Text property keeps only a
// value of its own kind; any other becomes its zero); a Text with a fixed count is cut or padded
// with the digit 0 to that many code units, a list with a fixed count is cut
// or padded with zero items. The count property (and for a text list, its
// lengths property) is set from the result, and every other property counted
// by a changed count is cut or padded to it, so counts and what they count
// always agree. A size its holder cannot represent is refused and nothing
// changes. An index outside the list changes nothing.
std::expected<void, SetValueError> set_value(PropertyList& list, std::size_t index,
                                             PropValue value);
// find_prop then set_value; a missing name drops the value.
std::expected<void, SetValueError> set_named(PropertyList& list, std::string_view name,
                                             PropValue value);

// The count given when a property is added: none, fixed N, or the name of a
// count property standing earlier in the list.
struct CountSpec {
  enum class Kind : std::uint8_t { None, Fixed, Property };
  Kind kind = Kind::None;
  std::uint16_t fixed = 0;
  std::string_view name;

  static CountSpec none() { return {}; }
  static CountSpec fixed_count(std::uint16_t n) { return {Kind::Fixed, n, {}}; }
  static CountSpec property(std::string_view count_name) { return {Kind::Property, 0, count_name}; }
};

// Appends a property unless one with that name (case ignored) exists. Its
// first value is the zero of its kind (a list of as many zeros as the count
// says); a given default is then stored with set_value, whose refusal is
// returned (the property stays, holding its zero).
std::expected<void, SetValueError> add_prop(PropertyList& list, std::string_view name, Mode mode,
                                            std::uint8_t kind, CountSpec count,
                                            std::optional<PropValue> default_value);

// A block of the kind with the schema's properties and defaults for the
// version the schema selects (no properties when it has none). The UID of
// the configuration block (kind 1) is always 0.
ConfigBlock new_block(std::uint16_t kind, std::uint16_t version, std::uint16_t uid);

// TimeStampPrecision of the configuration block (0 when missing).
std::uint64_t timestamp_precision(const ConfigBlock& config_block);

}  // namespace zvd::blocks
