// Items and conversions of parsed A2L modules.
#include "a2l/import/items.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "import/tree/connection.hpp"

namespace a2l::import {

using grobuf::records::CompuCoefficients;
using grobuf::records::CompuLinear;
using grobuf::records::CompuMethodKind;
using grobuf::records::CompuVerbalPairs;
using grobuf::records::ErrorType;
using dbc::model::DbcByteOrder;
using tree::log_message;

namespace {

// The position of a name is the number of its type: data_type_name indexes this table with the
// enum value and data_type_from_layout_name casts a found position back, so the order must follow
// the enum.
constexpr std::string_view kTypeNames[] = {"UBYTE", "SBYTE",    "UWORD",   "SWORD",        "ULONG",
                                           "SLONG", "A_UINT64", "A_INT64", "FLOAT32_IEEE", "FLOAT64_IEEE"};

// The stored type of an A2L type; none for FLOAT16_IEEE.
std::optional<A2lDataType> stored_type(parser::A2lType type) {
  if (type == parser::A2lType::FLOAT16_IEEE) return std::nullopt;
  // The number is carried over unchanged, so both enums must number these ten types alike.
  return static_cast<A2lDataType>(static_cast<std::uint8_t>(type));
}

// An in-value as a raw value: the fraction dropped, clamped to the 64-bit
// range, 0 for a value that is not a number.
std::int64_t raw_value(double in) {
  // This test has to come first: every comparison with NaN is false, so NaN would slip past both
  // clamps into a cast whose result is undefined.
  if (std::isnan(in)) return 0;
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  // The upper test includes 2^63 because the largest int64 is one less, while -2^63 itself fits,
  // so the lower test is strict.
  if (in >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (in < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(in));
}

CompuVerbalPairs pairs_of(const parser::CompuVtab& table) {
  CompuVerbalPairs out;
  // The count is the one the table declares, not the length of its pair list, so the two can
  // differ.
  out.pair_count = static_cast<std::int32_t>(table.number_of_pairs);
  out.pairs.reserve(table.pairs.size());
  for (const parser::ValuePair& p : table.pairs) out.pairs.emplace_back(raw_value(p.in), p.out);
  return out;
}

// Read as p = (0 raw^2 + 1 raw + 0) / (0 raw^2 + 0 raw + 1), this gives p = raw; rat_func_coeffs
// returns it, after logging an error, whenever it cannot invert a method.
const CompuCoefficients kIdentityCoeffs{{0.0, 1.0, 0.0, 0.0, 0.0, 1.0}};

// RAT_FUNC in A2L gives the raw value from the physical one:
// raw = (a p^2 + b p + c) / (d p^2 + e p + f). With a = d = 0 it inverts to
// p = (f/b raw - c/b) / (-e/b raw + 1), stored in the same six-place form.
CompuCoefficients rat_func_coeffs(const parser::CompuMethod& method, MessageLog& log) {
  if (!method.coeffs) {
    log_message(log, ErrorType::Error, fmt::format("Item {} has missing Coefficients", method.name));
    return kIdentityCoeffs;
  }
  const auto& [a, b, c, d, e, f] = *method.coeffs;
  if (a != 0.0 || d != 0.0) {
    log_message(log, ErrorType::Error,
                fmt::format("Item {} has a non-linear RAT_FUNC that cannot be represented", method.name));
    return kIdentityCoeffs;
  }
  // Every inverted coefficient is scaled by 1/b, so a zero has to be turned away before the
  // division.
  if (b == 0.0) {
    log_message(log, ErrorType::Error, fmt::format("Item {} has a zero 'b' coefficient", method.name));
    return kIdentityCoeffs;
  }
  // Example: b = 10, c = 5, e = 0, f = 1 means raw = 10 p + 5. The stored form is p = 0.1 raw -
  // 0.5, so raw 25 gives 2.0, and 10 * 2 + 5 is 25 again.
  return CompuCoefficients{{0.0, f / b, -c / b, 0.0, -e / b, 1.0}};
}

std::string item_units(const std::optional<std::string>& phys_unit,
                       const std::shared_ptr<const A2lConversion>& conversion) {
  // An empty unit on the item counts as none, so the conversion's unit takes over; with neither
  // the result is empty.
  if (phys_unit && !phys_unit->empty()) return *phys_unit;
  if (conversion) return conversion->Units;
  return {};
}

// Shared by measurements and characteristics. The conversion is looked up by name here, so
// add_conversions must have filled the map before; bit_masks collects the notes that
// bit_mask_summary later turns into one message.
A2lItem make_item(std::string_view name, std::string_view long_identifier, A2lDataType type, std::uint32_t address,
                  double lower, double upper, const std::string& conversion_name,
                  const std::optional<std::string>& phys_unit, std::optional<DbcByteOrder> own_order,
                  DbcByteOrder default_order, std::optional<std::uint64_t> mask, const CompuMethodMap& conversions,
                  std::vector<std::string>& bit_masks) {
  A2lItem item;
  item.Name = std::string(name);
  item.LongIdentifier = std::string(long_identifier);
  item.Description = std::string(long_identifier);
  item.EcuAddress = address;
  item.DataType = type;
  item.Size = data_type_size(type);
  item.ByteOrder = own_order.value_or(default_order);
  item.MinValue = lower;
  item.MaxValue = upper;
  // The mask may come back as none even when one was written, namely when it covers every bit of
  // the type.
  item.BitMask = mask ? check_bit_mask(bit_masks, name, mask, type) : std::nullopt;
  item.CompuMethod = conversions.find(conversion_name);
  item.Units = item_units(phys_unit, item.CompuMethod);
  item.Daq = 0;
  return item;
}

// True tells the caller to drop the item, and the error is already logged by then. A missing or
// zero extension passes without a message.
bool nonzero_extension(const std::optional<std::int64_t>& extension, std::string_view name, MessageLog& log) {
  if (!extension || *extension == 0) return false;
  log_message(log, ErrorType::Error,
              fmt::format("{}: nonzero ECU_ADDRESS_EXTENSION cannot be represented; item ignored", name));
  return true;
}

// Dimensions take precedence over the array size, and with neither the count is 1. Dimensions 3,
// 4, 1 give 12; a zero dimension gives 0, which add_measurements treats as a single item.
std::uint32_t element_count(const parser::Measurement& m) {
  if (!m.matrix_dim.empty()) {
    std::uint64_t product = 1;
    for (const std::uint16_t dim : m.matrix_dim) {
      product *= dim;
      // Checking after each factor keeps the 64-bit product from overflowing: it is below 2^32
      // before a factor below 2^16. The capped value is far above the element limit in
      // add_measurements, so such a measurement becomes one item.
      if (product > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(product);
  }
  return m.array_size.value_or(1);
}

}  // namespace

// The remainder keeps the index inside the ten-entry table whatever number the enum value holds.
std::string_view data_type_name(A2lDataType type) { return kTypeNames[static_cast<std::uint8_t>(type) % 10]; }

// The size in bytes also sets the address step between array elements and the width a bit mask is
// checked against.
std::uint16_t data_type_size(A2lDataType type) {
  switch (type) {
    case A2lDataType::UBYTE:
    case A2lDataType::SBYTE: return 1;
    case A2lDataType::UWORD:
    case A2lDataType::SWORD: return 2;
    case A2lDataType::ULONG:
    case A2lDataType::SLONG:
    case A2lDataType::FLOAT32_IEEE: return 4;
    case A2lDataType::A_UINT64:
    case A2lDataType::A_INT64:
    case A2lDataType::FLOAT64_IEEE: return 8;
  }
  return 1;
}

// The comparison is exact, letter case included, and an unknown name gives none. The names that
// also state a word order are sorted by their MSB part alone.
std::optional<DbcByteOrder> byte_order_from_name(std::string_view name) {
  if (name == "BIG_ENDIAN" || name == "MSB_FIRST" || name == "MSB_FIRST_MSW_LAST") return DbcByteOrder::Motorola;
  if (name == "LITTLE_ENDIAN" || name == "MSB_LAST" || name == "MSB_LAST_MSW_FIRST") return DbcByteOrder::Intel;
  return std::nullopt;
}

DbcByteOrder module_byte_order(const parser::Module& module) {
  // Intel applies both when the module has no MOD_COMMON and when its MOD_COMMON gives no byte
  // order. An item's own byte order still overrides this default in make_item.
  return module.has_mod_common ? module.mod_common_byte_order.value_or(DbcByteOrder::Intel) : DbcByteOrder::Intel;
}

// Tables go in before methods, so a TAB_VERB table can also be found under its own name.
// build_import passes the same map for each module, so names from earlier modules are already in
// it.
void add_conversions(const parser::Module& module, CompuMethodMap& conversions, MessageLog& log) {
  for (const parser::CompuVtab& table : module.compu_vtabs) {
    auto conversion = std::make_shared<A2lConversion>();
    conversion->Name = table.name;
    conversion->Description = table.long_identifier;
    conversion->Type = table.conversion_type;
    conversion->Content = pairs_of(table);
    conversions.insert(table.name, std::move(conversion));
  }
  for (const parser::CompuMethod& method : module.compu_methods) {
    // A name already taken by a table or an earlier method keeps its entry; the later method is
    // dropped without a message.
    if (conversions.find(method.name)) continue;
    auto conversion = std::make_shared<A2lConversion>();
    conversion->Name = method.name;
    conversion->Description = method.long_identifier;
    conversion->FormatString = method.format;
    conversion->Units = method.unit;
    conversion->Type = method.conversion_type;
    switch (method.conversion_type) {
      case CompuMethodKind::LINEAR:
        if (method.coeffs_linear) {
          conversion->Content = CompuLinear{(*method.coeffs_linear)[0], (*method.coeffs_linear)[1]};
        } else {
          log_message(log, ErrorType::Error, fmt::format("Item {} has missing Coefficients", method.name));
          // Factor 1 and offset 0 leave the raw value as it is, so the item stays usable after the
          // error.
          conversion->Content = CompuLinear{1.0, 0.0};
        }
        break;
      case CompuMethodKind::RAT_FUNC: conversion->Content = rat_func_coeffs(method, log); break;
      case CompuMethodKind::TAB_VERB: {
        CompuVerbalPairs pairs;
        // Only tables of the same module are searched. A missing reference or an unknown table
        // leaves the pair list empty and logs nothing.
        if (method.compu_tab_ref) {
          const auto table = std::find_if(module.compu_vtabs.begin(), module.compu_vtabs.end(),
                                          [&](const parser::CompuVtab& t) { return t.name == *method.compu_tab_ref; });
          if (table != module.compu_vtabs.end()) pairs = pairs_of(*table);
        }
        conversion->Content = std::move(pairs);
        break;
      }
      case CompuMethodKind::IDENTICAL:
      case CompuMethodKind::FORM:
      case CompuMethodKind::TAB_INTP:
      case CompuMethodKind::TAB_NOINTP: break;
    }
    conversions.insert(method.name, std::move(conversion));
  }
}

void add_measurements(const parser::Module& module, const CompuMethodMap& conversions, DbcByteOrder default_order,
                      std::vector<A2lItem>& measurements, std::vector<std::string>& bit_masks, MessageLog& log,
                      std::size_t max_items) {
  for (const parser::Measurement& m : module.measurements) {
    // Without an address there is nothing to read from the ECU, so the measurement is left out
    // silently.
    if (!m.ecu_address) continue;
    if (nonzero_extension(m.ecu_address_extension, m.name, log)) continue;
    const std::optional<A2lDataType> type = stored_type(m.data_type);
    if (!type) {
      log_message(log, ErrorType::Warning, fmt::format("{} : unsupported data type FLOAT16_IEEE", m.name));
      continue;
    }
    // The item is built once and then copied for each element, so an unusual bit mask is noted
    // once per measurement, not once per element.
    A2lItem item = make_item(m.name, m.long_identifier, *type, *m.ecu_address, m.lower_limit, m.upper_limit,
                             m.conversion, m.phys_unit, m.byte_order, default_order, m.bit_mask, conversions,
                             bit_masks);
    const std::uint32_t count = element_count(m);
    // Exactly 65536 elements are still expanded. The max_items test counts the items already in
    // the list and applies to arrays only: with a limit of 100 and 90 present, an array of 20
    // becomes one item under its plain name and base address, while a scalar is added even past
    // the limit.
    if (count > 65536 || (count > 1 && measurements.size() + count > max_items)) {
      log_message(log, ErrorType::Warning,
                  fmt::format("{} : {} elements is too many, imported as one item", m.name, count));
      measurements.push_back(std::move(item));
      continue;
    }
    if (count < 2) {
      measurements.push_back(std::move(item));
      continue;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      A2lItem element = item;
      element.Name = fmt::format("{}_[{}]", m.name, i);
      // Elements lie back to back: a UWORD array at 0x1000 gives _[0] at 0x1000, _[1] at 0x1002
      // and _[2] at 0x1004. A matrix is numbered with this same single running index.
      element.EcuAddress = static_cast<std::uint32_t>(*m.ecu_address + static_cast<std::uint32_t>(item.Size) * i);
      measurements.push_back(std::move(element));
    }
  }
}

void add_characteristics(const parser::Module& module, const CompuMethodMap& conversions,
                         DbcByteOrder default_order, std::vector<A2lItem>& characteristics,
                         std::vector<std::string>& bit_masks, MessageLog& log) {
  for (const parser::Characteristic& c : module.characteristics) {
    // Curves, maps and other types are passed over without a message.
    if (c.type != "VALUE") continue;
    if (nonzero_extension(c.ecu_address_extension, c.name, log)) continue;
    std::optional<A2lDataType> type;
    const auto layout = std::find_if(module.record_layouts.begin(), module.record_layouts.end(),
                                     [&](const parser::RecordLayout& l) { return l.name == c.deposit; });
    // The layout's FNC_VALUES type wins. An unknown layout, one without that type, or FLOAT16_IEEE
    // leaves none, and the layout's name decides instead; that fallback always yields a type, so
    // the dereference below holds.
    if (layout != module.record_layouts.end() && layout->fnc_values_type) type = stored_type(*layout->fnc_values_type);
    if (!type) type = data_type_from_layout_name(c.deposit);
    characteristics.push_back(make_item(c.name, c.long_identifier, *type, c.address, c.lower_limit, c.upper_limit,
                                        c.conversion, c.phys_unit, c.byte_order, default_order, c.bit_mask,
                                        conversions, bit_masks));
  }
}

A2lDataType data_type_from_layout_name(std::string_view name) {
  std::string upper;
  upper.reserve(name.size());
  for (const char ch : name) upper.push_back((ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch);
  // Every occurrence is removed, so "Scalar_ulong" becomes "ULONG" and is found in the table.
  for (std::size_t at = upper.find("SCALAR_"); at != std::string::npos; at = upper.find("SCALAR_")) {
    upper.erase(at, 7);
  }
  if (upper == "WORD") return A2lDataType::UWORD;
  if (upper == "LONG") return A2lDataType::ULONG;
  // UBYTE at position 0 needs no test, being the result for every unmatched name too.
  for (std::uint8_t k = 1; k < 10; ++k) {
    if (upper == kTypeNames[k]) return static_cast<A2lDataType>(k);
  }
  return A2lDataType::UBYTE;
}

std::optional<std::uint64_t> check_bit_mask(std::vector<std::string>& bit_masks, std::string_view name,
                                            std::optional<std::uint64_t> mask, A2lDataType type) {
  if (!mask) return std::nullopt;
  const unsigned width = data_type_size(type) * 8u;
  // Shifting a 64-bit value by 64 is undefined, so the widest types get all ones directly.
  const std::uint64_t width_bits = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
  const std::uint64_t inside = *mask & width_bits;
  // A mask that covers the whole type selects nothing special and is dropped: 0xFF on a UBYTE, and
  // 0x1FF as well, since bits beyond the width are cut off first.
  if (inside == width_bits) return std::nullopt;
  const bool is_float = type == A2lDataType::FLOAT32_IEEE || type == A2lDataType::FLOAT64_IEEE;
  bool one_run = false;
  // With no bits inside the type, countr_zero would return 64 and the shift would be undefined;
  // one_run stays false, so 0x100 on a UBYTE is noted.
  if (inside != 0) {
    const std::uint64_t shifted = inside >> std::countr_zero(inside);
    // Adding 1 to an unbroken run of ones clears it: 0x3C shifts to 0xF, and 0xF & 0x10 is 0. With
    // a gap a bit survives: 0x14 shifts to 5, and 5 & 6 is 4.
    one_run = (shifted & (shifted + 1)) == 0;
  }
  if (*mask == 0 || is_float || !one_run) {
    bit_masks.push_back(fmt::format("{} (0x{:X}, {})", name, *mask, data_type_name(type)));
  }
  // A noted mask is still returned as written and stays on the item.
  return mask;
}

// Called once after all modules, so a file gives at most one such warning. Seven notes list the
// first five and end in "and 2 more".
void bit_mask_summary(const std::vector<std::string>& bit_masks, MessageLog& log) {
  if (bit_masks.empty()) return;
  std::string listed;
  const std::size_t shown = std::min<std::size_t>(bit_masks.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) listed += ", ";
    listed += bit_masks[i];
  }
  if (bit_masks.size() > 5) listed += fmt::format(" and {} more", bit_masks.size() - 5);
  log_message(log, ErrorType::Warning,
              fmt::format("{} item(s) have a BIT_MASK with gaps between its bits or on a float value; they log the "
                          "whole value: {}",
                          bit_masks.size(), listed));
}

}  // namespace a2l::import
