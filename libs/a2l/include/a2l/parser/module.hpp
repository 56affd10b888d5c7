#pragma once
// What the A2L file parser's typed readers give of one MODULE: the objects
// the import turns into items and conversions, with their fields as written
// (names, numbers, optional keywords). The import decides what each means.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/records.hpp"

namespace a2l::parser {

// A2L data types of measurements and record layouts. FLOAT16_IEEE exists in
// files but has no counterpart among the stored item types.
enum class A2lType : std::uint8_t {
  UBYTE,
  SBYTE,
  UWORD,
  SWORD,
  ULONG,
  SLONG,
  A_UINT64,
  A_INT64,
  FLOAT32_IEEE,
  FLOAT64_IEEE,
  FLOAT16_IEEE,
};

using ConversionType = grobuf::records::CompuMethodKind;
using ByteOrder = dbc::model::DbcByteOrder;

struct ValuePair {
  double in = 0.0;  // NaN stands for an in-value that is not a number
  std::string out;
};

struct CompuVtab {
  std::string name;
  std::string long_identifier;
  ConversionType conversion_type = ConversionType::TAB_VERB;
  std::uint32_t number_of_pairs = 0;
  std::vector<ValuePair> pairs;
};

struct CompuMethod {
  std::string name;
  std::string long_identifier;
  ConversionType conversion_type = ConversionType::IDENTICAL;
  std::string format;
  std::string unit;
  std::optional<std::array<double, 6>> coeffs;         // a .. f
  std::optional<std::array<double, 2>> coeffs_linear;  // a, b
  std::optional<std::string> compu_tab_ref;
};

struct Measurement {
  std::string name;
  std::string long_identifier;
  A2lType data_type = A2lType::UBYTE;
  std::string conversion;
  double lower_limit = 0.0;
  double upper_limit = 0.0;
  std::optional<std::uint32_t> ecu_address;
  std::optional<std::int64_t> ecu_address_extension;
  std::optional<std::uint64_t> bit_mask;
  std::optional<ByteOrder> byte_order;
  std::optional<std::string> phys_unit;
  std::vector<std::uint16_t> matrix_dim;
  std::optional<std::uint16_t> array_size;
};

struct Characteristic {
  std::string name;
  std::string long_identifier;
  std::string type;  // VALUE, CURVE, MAP, ... as written
  std::uint32_t address = 0;
  std::string deposit;  // the record layout's name
  std::string conversion;
  double lower_limit = 0.0;
  double upper_limit = 0.0;
  std::optional<std::int64_t> ecu_address_extension;
  std::optional<std::uint64_t> bit_mask;
  std::optional<ByteOrder> byte_order;
  std::optional<std::string> phys_unit;
};

struct RecordLayout {
  std::string name;
  std::optional<A2lType> fnc_values_type;  // the FNC_VALUES data type, when there is one
};

struct Module {
  std::string name;
  std::string long_identifier;
  bool has_mod_common = false;
  std::optional<ByteOrder> mod_common_byte_order;
  std::vector<CompuVtab> compu_vtabs;
  std::vector<CompuMethod> compu_methods;
  std::vector<Measurement> measurements;
  std::vector<Characteristic> characteristics;
  std::vector<RecordLayout> record_layouts;
};

}  // namespace a2l::parser
