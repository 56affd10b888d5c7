/*
 * Converts the database enums to and from their names and keeps conversion tables sorted by a
 * double key without duplicates. Name lookups in both directions share one constant array per
 * enum, indexed by the enum's numeric value. The table functions all compare through total_key, so
 * single inserts, bulk sorting and the public comparison helpers agree on order and equality.
 * Tables can be built entry by entry with insert_sorted, or filled in any order and then passed to
 * sort_first_wins; either way the first entry for a key wins.
 */
#include "dbc/model.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace dbc::model {

namespace {

// The position in each of these arrays is the enum's value, so the order must follow the enum. Too
// many names fail to compile, but too few would silently leave empty names at the end.
constexpr std::array<std::string_view, kDbcFileTypeCount> kFileTypeNames = {
    "None", "Generic", "CAN", "CANFD", "LIN", "J1939", "Ethernet", "FlexRay", "KanCan"};
constexpr std::array<std::string_view, kDbcMsgTypeCount> kMsgTypeNames = {
    "Standard", "Extended", "CanFDStandard", "CanFDExtended", "J1939PG", "Lin", "KanCan", "reserved"};
constexpr std::array<std::string_view, kDbcSignalTypeCount> kSignalTypeNames = {"Standard", "Mode",
                                                                                "ModeDependent"};
constexpr std::array<std::string_view, kDbcByteOrderCount> kByteOrderNames = {"Intel", "Motorola"};
constexpr std::array<std::string_view, kDbcValueTypeCount> kValueTypeNames = {
    "Unsigned", "Signed", "IEEEFloat", "IEEEDouble", "ASCII", "BYTES"};
constexpr std::array<std::string_view, kConversionTypeCount> kConversionTypeNames = {
    "None", "Formula", "TableNumeric", "FormulaAndTableNumeric", "TableVerbal", "FormulaAndTableVerbal"};

template <typename E, std::size_t N>
std::optional<std::string_view> name_of(const std::array<std::string_view, N>& names, E v) {
  // A negative value becomes a huge index in this cast, so the single comparison below rejects
  // codes out of range on either side.
  auto code = static_cast<std::size_t>(v);
  if (code >= N) return std::nullopt;
  return names[code];
}

// The match is exact and case-sensitive. E cannot be deduced from the arguments, so callers name
// it explicitly.
template <typename E, std::size_t N>
std::optional<E> from_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Maps a double's bits onto a signed integer whose order is the total order.
std::int64_t total_key(double v) {
  auto bits = std::bit_cast<std::int64_t>(v);
  // For a negative double the mask is the low 63 bits, which reverses the order of magnitudes so
  // that -2.0 sorts below -1.0; for a positive one it is 0. -0.0 maps to -1 and 0.0 to 0, so the
  // two zeros are distinct keys. A NaN gets a fixed place too.
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

// The list must already be sorted by total_key, as the binary search depends on it. Adding 2 to
// keys 1 and 3 puts it between them; adding 3 returns false and leaves the list unchanged.
template <typename T, typename KeyOf>
bool insert_sorted_by(std::vector<T>& list, double key, T item, KeyOf key_of) {
  auto k = total_key(key);
  auto it = std::lower_bound(list.begin(), list.end(), k,
                             [&](const T& e, std::int64_t kk) { return total_key(key_of(e)) < kk; });
  if (it != list.end() && total_key(key_of(*it)) == k) return false;
  list.insert(it, std::move(item));
  return true;
}

// Stable sorting keeps entries of one value in the order they came, so the
// first of each run is the one insert_sorted would have kept.
template <typename T, typename KeyOf>
void sort_first_wins_by(std::vector<T>& list, KeyOf key_of) {
  std::stable_sort(list.begin(), list.end(),
                   [&](const T& a, const T& b) { return total_key(key_of(a)) < total_key(key_of(b)); });
  // std::unique only compares neighbours, so it needs the sort above. Keys 3 (a), 1 (b), 3 (c) end
  // up as 1 (b), 3 (a).
  auto last = std::unique(list.begin(), list.end(),
                          [&](const T& a, const T& b) { return total_key(key_of(a)) == total_key(key_of(b)); });
  list.erase(last, list.end());
}

}  // namespace

std::optional<std::string_view> file_type_name(DbcFileType v) { return name_of(kFileTypeNames, v); }
std::optional<std::string_view> msg_type_name(DbcMsgType v) { return name_of(kMsgTypeNames, v); }
std::optional<std::string_view> signal_type_name(DbcSignalType v) { return name_of(kSignalTypeNames, v); }
std::optional<std::string_view> byte_order_name(DbcByteOrder v) { return name_of(kByteOrderNames, v); }
std::optional<std::string_view> value_type_name(DbcValueType v) { return name_of(kValueTypeNames, v); }
std::optional<std::string_view> conversion_type_name(ConversionType v) {
  return name_of(kConversionTypeNames, v);
}

std::optional<DbcFileType> file_type_from_name(std::string_view n) {
  return from_name<DbcFileType>(kFileTypeNames, n);
}
std::optional<DbcMsgType> msg_type_from_name(std::string_view n) {
  return from_name<DbcMsgType>(kMsgTypeNames, n);
}
std::optional<DbcSignalType> signal_type_from_name(std::string_view n) {
  return from_name<DbcSignalType>(kSignalTypeNames, n);
}
std::optional<DbcByteOrder> byte_order_from_name(std::string_view n) {
  return from_name<DbcByteOrder>(kByteOrderNames, n);
}
std::optional<DbcValueType> value_type_from_name(std::string_view n) {
  return from_name<DbcValueType>(kValueTypeNames, n);
}
std::optional<ConversionType> conversion_type_from_name(std::string_view n) {
  return from_name<ConversionType>(kConversionTypeNames, n);
}

// A factor of 0.5 and an offset of -40 set CoeffB to 0.5, CoeffC to -40 and CoeffF to 1. The other
// coefficients keep the defaults of ConversionFormula.
ConversionFormula linear_formula(double factor, double offset) {
  ConversionFormula f;
  f.CoeffB = factor;
  f.CoeffC = offset;
  f.CoeffF = 1.0;
  return f;
}

bool signal_eq(const SignalConversion& a, const SignalConversion& b) { return a == b; }

// Unlike the built-in operators, these two separate -0.0 from 0.0 and give NaN a place, so a NaN
// equals another with the same bits.
bool total_less(double a, double b) { return total_key(a) < total_key(b); }
bool total_equal(double a, double b) { return total_key(a) == total_key(b); }

// Returns false when the value is already present; the existing text then stays and the new one is
// discarded.
bool insert_sorted(std::vector<VerbalEntry>& list, double value, std::string text) {
  return insert_sorted_by(list, value, VerbalEntry{value, std::move(text)},
                          [](const VerbalEntry& e) { return e.value; });
}

bool insert_sorted(std::vector<NumericPoint>& list, double x, double y) {
  return insert_sorted_by(list, x, NumericPoint{x, y}, [](const NumericPoint& p) { return p.x; });
}

// Needs no prior order, and leaves the list in the state insert_sorted requires. For many entries
// it avoids shifting the tail on each insert.
void sort_first_wins(std::vector<VerbalEntry>& list) {
  sort_first_wins_by(list, [](const VerbalEntry& e) { return e.value; });
}

void sort_first_wins(std::vector<NumericPoint>& list) {
  sort_first_wins_by(list, [](const NumericPoint& p) { return p.x; });
}

}  // namespace dbc::model

namespace fenwyr_files::dbc_modes {

// A new database starts with this one node already listed, so Nodes is not empty; everything else
// is default-constructed.
dbc::model::DbcDatabase new_database() {
  dbc::model::DbcDatabase db;
  db.Nodes.push_back("Fenwyr_Logger");
  return db;
}

}  // namespace fenwyr_files::dbc_modes
