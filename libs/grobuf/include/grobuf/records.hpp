#pragma once
// Typed records over GroBuf objects. A record is one Object value with one
// member per field, named by hash. Records are read leniently (a member of
// the wrong kind leaves its field alone) and written back over the object
// they were read from, so that unchanged members keep their stored form,
// unknown members survive, and the stored member order is kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/error.hpp"
#include "grobuf/hash.hpp"

namespace grobuf::records {

using codec::GroBufError;
using codec::GroValue;
using hash::MemberName;

// ---------------------------------------------------------------------------
// Value conversions

// Integers, Single, Double and Boolean: value != 0 (a NaN is true).
// Any other kind: Expected "bool".
std::expected<bool, GroBufError> to_bool(const GroValue& value);
// Integers (rounded to nearest), Single (widened), Double, Boolean (0 or 1).
// Any other kind: Expected "double".
std::expected<double, GroBufError> to_f64(const GroValue& value);
// A String's code units as UTF-8, unpaired surrogates as U+FFFD; no text for
// any other kind.
std::optional<std::string> to_text(const GroValue& value);

// The conversions of the unsigned member readers; none for a kind they do
// not accept (Empty, String, ...).
std::optional<std::uint8_t> to_u8(const GroValue& value);
std::optional<std::uint16_t> to_u16(const GroValue& value);
std::optional<std::uint32_t> to_u32(const GroValue& value);
std::optional<std::uint64_t> to_u64(const GroValue& value);

// True for the integer kinds (Int8 to UInt64), Single, Double and Boolean:
// the kinds to_f64 converts.
bool is_numeric(const GroValue& value);

// ---------------------------------------------------------------------------
// Reading

// The record's object, or Expected "object" with the value's code.
std::expected<const codec::Object*, GroBufError> expect_object(const GroValue& value);

// The last member with the name's hash (stored duplicates before it are
// ignored); null when there is none.
const GroValue* find_member(const codec::Object& object, MemberName name);
const GroValue* find_member(const codec::Object& object, std::uint64_t hash);

// Member readers: the field changes only when the member is present and of an
// accepted kind; otherwise it keeps its value (normally the default).
void read_bool(const codec::Object& object, MemberName name, bool& field);
void read_u8(const codec::Object& object, MemberName name, std::uint8_t& field);
void read_u16(const codec::Object& object, MemberName name, std::uint16_t& field);
void read_u32(const codec::Object& object, MemberName name, std::uint32_t& field);
void read_u64(const codec::Object& object, MemberName name, std::uint64_t& field);
void read_double(const codec::Object& object, MemberName name, double& field);
void read_text(const codec::Object& object, MemberName name, std::string& field);
// An Empty member makes the field absent.
void read_optional_text(const codec::Object& object, MemberName name, std::optional<std::string>& field);

// The enumeration rule: an Enum matching the hash of one of `names` gives its
// ordinal; an integer below names.size() (or a Boolean, as 0 or 1) is the
// ordinal itself. Anything else is Expected with `enum_name` (static text).
std::expected<std::size_t, GroBufError> enum_ordinal(const GroValue& value, std::span<const MemberName> names,
                                                     std::string_view enum_name);

// Reads an enumeration member into `field`; an absent member or a value the
// rule does not accept leaves it unchanged.
template <class E>
void read_enum(const codec::Object& object, MemberName name, std::span<const MemberName> names,
               std::string_view enum_name, E& field) {
  if (const GroValue* v = find_member(object, name)) {
    if (auto ordinal = enum_ordinal(*v, names, enum_name)) field = static_cast<E>(*ordinal);
  }
}

// ---------------------------------------------------------------------------
// Writing

// An object being written, optionally over the object it was read from.
// It borrows the earlier value, which must outlive it unchanged.
class ObjectWriter {
 public:
  // The earlier value's members are the earlier members when it is an Object.
  explicit ObjectWriter(const GroValue* earlier = nullptr);

  bool has_earlier() const { return earlier_ != nullptr; }
  // The last earlier member with this name; null without one.
  const GroValue* earlier_member(MemberName name) const;

 private:
  struct Entry {
    std::size_t order;
    std::uint64_t hash;
    GroValue value;
  };
  friend void put_member(ObjectWriter& writer, MemberName name, GroValue value, bool keep);
  friend GroValue finish_object(ObjectWriter&& writer);

  const std::vector<codec::Member>* earlier_ = nullptr;
  std::vector<Entry> entries_;
  std::vector<std::uint64_t> written_;
};

// Adds at most one member (the keep-earlier rule). With an earlier object and
// `keep` set, the earlier member is copied as stored (or nothing is written
// when there was none) and `value` is dropped. Otherwise a non-Empty value is
// written, placed at the earlier member's position, or after the member
// written just before it. Every name asked for counts as written, so an
// earlier member of that name is never carried over by finish_object.
void put_member(ObjectWriter& writer, MemberName name, GroValue value, bool keep);

// The finished object: the written members and the earlier members the record
// did not write, in stored order.
GroValue finish_object(ObjectWriter&& writer);

// A String for `text`; the earlier value itself when it is a String with the
// same text, so its exact code units survive.
GroValue string_node(std::string_view text, const GroValue* earlier);

// Typed writers: `previous` is the field in the previous record (null when
// there is none); the member is kept when it equals `current`.
void put_bool(ObjectWriter& w, MemberName name, bool current, const bool* previous);
void put_u8(ObjectWriter& w, MemberName name, std::uint8_t current, const std::uint8_t* previous);
void put_u16(ObjectWriter& w, MemberName name, std::uint16_t current, const std::uint16_t* previous);
void put_u32(ObjectWriter& w, MemberName name, std::uint32_t current, const std::uint32_t* previous);
void put_u64(ObjectWriter& w, MemberName name, std::uint64_t current, const std::uint64_t* previous);
void put_double(ObjectWriter& w, MemberName name, double current, const double* previous);
void put_text(ObjectWriter& w, MemberName name, std::string_view current, const std::string* previous);
// An absent text writes nothing; kept when both are absent or both equal.
void put_optional_text(ObjectWriter& w, MemberName name, const std::optional<std::string>& current,
                       const std::optional<std::string>* previous);
// An enumeration field: an Enum holding the hash of the value's name.
void put_enum(ObjectWriter& w, MemberName name, MemberName value_name, bool keep);
// An enumeration field held as a code: the Enum of names[code], or, for a
// code beyond the named ones, an Int32 holding the code so it is not lost.
void put_enum_code(ObjectWriter& w, MemberName name, std::span<const MemberName> names, std::uint8_t code,
                   bool keep);


// ---------------------------------------------------------------------------
// Conversion records

using dbc::model::ConversionFormula;
using dbc::model::SignalConversion;

// The conversion every signal starts from: type Formula with the identity
// formula (no text, CoeffB = 1, CoeffF = 1, the others 0) and no tables.
SignalConversion identity_conversion();

// A Formula object; coefficients it lacks are 0, except CoeffF which is 1.
std::expected<ConversionFormula, GroBufError> read_formula(const GroValue& value);

// A Conversion object. Fails with Expected "object" when the value is not an
// object; wrong kinds inside are skipped.
std::expected<SignalConversion, GroBufError> read_conversion(const GroValue& value);

// The Conversion object for `conversion`, written over `earlier` (the value
// it was read from, if any); `previous` is read_conversion of that value.
GroValue write_conversion(const SignalConversion& conversion, const SignalConversion* previous,
                          const GroValue* earlier);

// The "Conversion" member of a signal record: kept as stored when it equals
// the previous conversion, otherwise written over the stored one (read back
// from the earlier member, so its unknown members survive).
void put_conversion(ObjectWriter& w, const SignalConversion& conversion, const SignalConversion* previous);

// The conversion kinds of an A2L compu method.
enum class CompuMethodKind : std::uint8_t { IDENTICAL, LINEAR, RAT_FUNC, TAB_INTP, TAB_NOINTP, TAB_VERB, FORM };

struct CompuLinear {
  double factor = 0.0;
  double offset = 0.0;
  bool operator==(const CompuLinear&) const = default;
};
struct CompuCoefficients {
  std::array<double, 6> coeffs{};
  bool operator==(const CompuCoefficients&) const = default;
};
struct CompuVerbalPairs {
  std::int32_t pair_count = 0;
  std::vector<std::pair<std::int64_t, std::string>> pairs;
  bool operator==(const CompuVerbalPairs&) const = default;
};
// No content, linear, six coefficients, or verbal pairs.
using CompuContent = std::variant<std::monostate, CompuLinear, CompuCoefficients, CompuVerbalPairs>;

struct CompuMethod {
  std::string Name;
  std::string Description;
  std::string FormatString;
  std::string Units;
  CompuMethodKind Type = CompuMethodKind::IDENTICAL;
  CompuContent Content;
  bool operator==(const CompuMethod&) const = default;
};

// Fails with Expected "object" when the value, or its "haldora-rs:Compu"
// member, is not an object.
std::expected<CompuMethod, GroBufError> read_compu_method(const GroValue& value);
GroValue write_compu_method(const CompuMethod& method, const GroValue* earlier);

// ---------------------------------------------------------------------------
// Signal records

// A bus signal object. Fails with Expected "object" when the value is not an
// object, or with the error of a Conversion that fails otherwise.
std::expected<dbc::model::DbcSignal, GroBufError> read_signal(const GroValue& value);
// The signal's object, written over `earlier` (the value it was read from).
GroValue write_signal(const dbc::model::DbcSignal& signal, const GroValue* earlier);

}  // namespace grobuf::records
