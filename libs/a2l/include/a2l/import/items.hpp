#pragma once
// The items and conversions of one parsed A2L module: every COMPU_VTAB and
// COMPU_METHOD as a shared conversion in the import's map, every usable
// MEASUREMENT as one item or one item per array element, every CHARACTERISTIC
// of type VALUE as one item; what cannot be represented is skipped or
// simplified and reported in the import's message log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a2l/import/tree.hpp"
#include "a2l/parser/module.hpp"
#include "grobuf/records/a2l.hpp"

namespace a2l::import {

using grobuf::records::A2lItem;
using grobuf::records::CompuMethodKind;
using grobuf::records::CompuMethodMap;
using grobuf::records::DataType;
using tree::ImportMessage;
using tree::MessageLog;
using A2lConversion = grobuf::records::CompuMethod;
using A2lDataType = grobuf::records::DataType;

// Arrays beyond this many items in one import come in as one item each, so a
// small file cannot make the import allocate without bound.
inline constexpr std::size_t kMaxImportedItems = 10'000'000;

// BIG_ENDIAN, MSB_FIRST, MSB_FIRST_MSW_LAST are Motorola; LITTLE_ENDIAN,
// MSB_LAST, MSB_LAST_MSW_FIRST Intel; anything else none.
std::optional<dbc::model::DbcByteOrder> byte_order_from_name(std::string_view name);
// The module's MOD_COMMON BYTE_ORDER, Intel without one.
dbc::model::DbcByteOrder module_byte_order(const parser::Module& module);

// The module's COMPU_VTABs, then its COMPU_METHODs whose names are not taken.
void add_conversions(const parser::Module& module, CompuMethodMap& conversions, MessageLog& log);

void add_measurements(const parser::Module& module, const CompuMethodMap& conversions,
                      dbc::model::DbcByteOrder default_order, std::vector<A2lItem>& measurements,
                      std::vector<std::string>& bit_masks, MessageLog& log,
                      std::size_t max_items = kMaxImportedItems);

void add_characteristics(const parser::Module& module, const CompuMethodMap& conversions,
                         dbc::model::DbcByteOrder default_order, std::vector<A2lItem>& characteristics,
                         std::vector<std::string>& bit_masks, MessageLog& log);

// The mask to store: none when there is none or it covers the whole value.
// A zero mask, a mask on a float or one with gaps is listed in `bit_masks`.
std::optional<std::uint64_t> check_bit_mask(std::vector<std::string>& bit_masks, std::string_view name,
                                            std::optional<std::uint64_t> mask, A2lDataType type);

// The data type a record layout's name suggests (SCALAR_SWORD gives SWORD).
A2lDataType data_type_from_layout_name(std::string_view name);

// The one Warning that lists the items whose masks are logged whole.
void bit_mask_summary(const std::vector<std::string>& bit_masks, MessageLog& log);

// The A2L name of a data type ("UBYTE" .. "FLOAT64_IEEE").
std::string_view data_type_name(A2lDataType type);
// The byte size of one value of the type.
std::uint16_t data_type_size(A2lDataType type);

}  // namespace a2l::import
