/*
 * Checks how parsed A2L module objects turn into import records: conversion methods, measurement
 * and characteristic items, byte orders, bit masks and data types taken from layout names. Most
 * tests build a parser Module by hand, send it through run(), and compare the resulting items,
 * conversion map and log texts. The order in run() matters: items look up their conversion by name
 * in the map that add_conversions has filled, and the bit mask summary reads the list that both
 * item passes are handed. The other tests call one function directly, to reach a custom element
 * budget or to go through a table of names.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "a2l/import/items.hpp"
#include "tree_helpers.hpp"

namespace {

using namespace a2l::import;
using a2l::parser::A2lType;
using a2l_test::messages;
using dbc::model::DbcByteOrder;
using grobuf::records::CompuCoefficients;
using grobuf::records::CompuLinear;
using grobuf::records::CompuMethodKind;
using grobuf::records::CompuVerbalPairs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fills every field the tests rely on, so that a test sets just what it is about. The conversion
// is fixed to "CM": an item gets a CompuMethod pointer if the module also holds a method of that
// name, and a null pointer, without any message, if it does not.
a2l::parser::Measurement measurement(std::string name, A2lType type, std::uint32_t address) {
  a2l::parser::Measurement m;
  m.name = std::move(name);
  // Reads m.name because the parameter has already been moved from.
  m.long_identifier = "long " + m.name;
  m.data_type = type;
  m.conversion = "CM";
  m.lower_limit = -1.5;
  m.upper_limit = 99.0;
  m.ecu_address = address;
  return m;
}

// Outputs of one import. Measurements and characteristics are kept apart so that their counts can
// be checked separately, while the mask list and the log are shared by the passes.
struct Imported {
  CompuMethodMap conversions;
  std::vector<A2lItem> items;
  std::vector<A2lItem> characteristics;
  std::vector<std::string> bit_masks;
  MessageLog log;
};

Imported run(const a2l::parser::Module& module) {
  Imported r;
  add_conversions(module, r.conversions, r.log);
  // The module's byte order is a default; an object that has a byte order of its own overrides it.
  add_measurements(module, r.conversions, module_byte_order(module), r.items, r.bit_masks, r.log);
  add_characteristics(module, r.conversions, module_byte_order(module), r.characteristics, r.bit_masks, r.log);
  // Has to follow both item passes, since it folds the whole list into one log message.
  bit_mask_summary(r.bit_masks, r.log);
  return r;
}

// Leaves coefficients and table reference unset. A LINEAR or RAT_FUNC method used as it comes from
// here therefore logs a missing-coefficients error, unless a table of the same name takes its
// place.
a2l::parser::CompuMethod method(std::string name, CompuMethodKind kind) {
  a2l::parser::CompuMethod m;
  m.name = std::move(name);
  m.long_identifier = "method";
  m.conversion_type = kind;
  m.format = "%6.2";
  m.unit = "km/h";
  return m;
}

TEST(Measurements, MatrixExpandsIntoElements) {
  a2l::parser::Module module;
  module.compu_methods.push_back(method("CM", CompuMethodKind::IDENTICAL));
  auto m = measurement("M", A2lType::UWORD, 0x1000);
  // 2 * 3 gives six elements, numbered with one flat index instead of a row and a column.
  // Addresses advance by the element size, so element 5 of this two-byte type lies at 0x1000 + 10
  // = 0x100A.
  m.matrix_dim = {2, 3};
  module.measurements.push_back(m);
  const Imported r = run(module);
  ASSERT_EQ(r.items.size(), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(r.items[i].Name, "M_[" + std::to_string(i) + "]");
    EXPECT_EQ(r.items[i].EcuAddress, 0x1000u + 2 * i);
    EXPECT_EQ(r.items[i].Size, 2);
    // Compares pointers, not contents: all elements must share one method object.
    EXPECT_EQ(r.items[i].CompuMethod.get(), r.items[0].CompuMethod.get());
    EXPECT_NE(r.items[i].CompuMethod, nullptr);
    EXPECT_EQ(r.items[i].Units, "km/h");
    EXPECT_EQ(r.items[i].Description, "long M");
  }
  EXPECT_THAT(r.log, IsEmpty());
}

// The number of items is the product of the dimensions, or the array size when there are none. A
// result too large to expand still yields one item under the plain name, along with a warning.
TEST(Measurements, ElementCounts) {
  struct Case {
    std::vector<std::uint16_t> dims;
    std::optional<std::uint16_t> array_size;
    std::size_t items;
    std::vector<std::string> messages;
  };
  // 256 * 256 = 65536 is still expanded, while 300 * 300 = 90000 is not. The product of three
  // 65535s does not fit 32 bits; the message shows it held at 4294967295 rather than wrapped to a
  // small, acceptable-looking number. An array size of 0 counts as a single item.
  const Case cases[] = {
      {{}, 1, 1, {}},
      {{}, 4, 4, {}},
      {{}, 0, 1, {}},
      {{300, 300}, std::nullopt, 1, {"W: M : 90000 elements is too many, imported as one item"}},
      {{256, 256}, std::nullopt, 65536, {}},
      {{65535, 65535, 65535}, std::nullopt, 1, {"W: M : 4294967295 elements is too many, imported as one item"}},
      {{2, 2}, 9, 4, {}},  // MATRIX_DIM wins over ARRAY_SIZE
  };
  for (const Case& c : cases) {
    a2l::parser::Module module;
    // Starts at the highest 32-bit address, so with one-byte elements index 1 falls on 0xFFFFFFFF
    // + 1, which is 0.
    auto m = measurement("M", A2lType::UBYTE, 0xFFFFFFFF);
    m.matrix_dim = c.dims;
    m.array_size = c.array_size;
    module.measurements.push_back(m);
    const Imported r = run(module);
    EXPECT_EQ(r.items.size(), c.items);
    EXPECT_EQ(messages(r.log), c.messages);
    // A single item keeps the bare name; the "_[i]" suffix appears only when an object is
    // expanded.
    if (c.items == 1) {
      EXPECT_EQ(r.items[0].Name, "M");
    } else {
      EXPECT_EQ(r.items[1].EcuAddress, 0u);  // wraps in 32 bits
    }
  }
}

TEST(Measurements, ImportWideCapOnArrays) {
  a2l::parser::Module module;
  auto m = measurement("Big", A2lType::UBYTE, 0);
  m.array_size = 600;
  for (int i = 0; i < 20; ++i) module.measurements.push_back(m);
  CompuMethodMap conversions;
  std::vector<A2lItem> items;
  std::vector<std::string> masks;
  MessageLog log;
  // The last argument is a budget for the whole call, not for one object. 16 * 600 = 9600 fits
  // into 10000, but a seventeenth array would make 10200. Each of the four arrays left over logs
  // its own warning.
  add_measurements(module, conversions, DbcByteOrder::Intel, items, masks, log, 10000);
  // 16 arrays fit under the budget; the rest come in as one item each.
  EXPECT_EQ(items.size(), 16u * 600u + 4u);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].Message, "Big : 600 elements is too many, imported as one item");
  EXPECT_EQ(items.back().Name, "Big");
}

// Covers three ways for a measurement to be left out: no address is silent, a nonzero address
// extension is an error, and an unsupported data type is a warning.
TEST(Measurements, SkippedObjects) {
  a2l::parser::Module module;
  auto no_address = measurement("NoAddress", A2lType::UBYTE, 0);
  // A missing address is not the same as address 0, which the other measurements here use and
  // which is valid.
  no_address.ecu_address.reset();
  auto extended = measurement("Ext", A2lType::UBYTE, 0);
  extended.ecu_address_extension = 1;
  auto zero_ext = measurement("ZeroExt", A2lType::UBYTE, 0);
  // An explicit extension of 0 is treated like none at all.
  zero_ext.ecu_address_extension = 0;
  module.measurements = {};
  module.measurements.push_back(no_address);
  module.measurements.push_back(extended);
  module.measurements.push_back(measurement("Half", A2lType::FLOAT16_IEEE, 0));
  module.measurements.push_back(zero_ext);
  const Imported r = run(module);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].Name, "ZeroExt");
  EXPECT_EQ(r.items[0].CompuMethod, nullptr);  // no method of that name
  EXPECT_THAT(messages(r.log),
              ElementsAre("E: Ext: nonzero ECU_ADDRESS_EXTENSION cannot be represented; item ignored",
                          "W: Half : unsupported data type FLOAT16_IEEE"));
}

TEST(Measurements, UnitsAndByteOrder) {
  a2l::parser::Module module;
  module.has_mod_common = true;
  module.mod_common_byte_order = DbcByteOrder::Motorola;
  module.compu_methods.push_back(method("CM", CompuMethodKind::IDENTICAL));
  auto empty_unit = measurement("A", A2lType::SLONG, 0);
  // An empty unit text counts as absent, so the item falls back to the unit of its method, "km/h".
  empty_unit.phys_unit = "";
  auto own_unit = measurement("B", A2lType::SLONG, 0);
  own_unit.phys_unit = "rpm";
  // Differs from the module's Motorola default on purpose, to show that the object's own order
  // wins.
  own_unit.byte_order = DbcByteOrder::Intel;
  module.measurements.push_back(empty_unit);
  module.measurements.push_back(own_unit);
  const Imported r = run(module);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].Units, "km/h");
  EXPECT_EQ(r.items[0].ByteOrder, DbcByteOrder::Motorola);
  EXPECT_EQ(r.items[0].Size, 4);
  EXPECT_EQ(r.items[0].MinValue, -1.5);
  EXPECT_EQ(r.items[0].MaxValue, 99.0);
  EXPECT_EQ(r.items[1].Units, "rpm");
  EXPECT_EQ(r.items[1].ByteOrder, DbcByteOrder::Intel);
}

// Only the byte part of a name decides: the MSW suffix does not change the result. An unknown name
// gives no value instead of a default, whereas a module without MOD_COMMON is taken as Intel.
TEST(ByteOrder, NamesAndModuleDefault) {
  EXPECT_EQ(byte_order_from_name("MSB_FIRST"), DbcByteOrder::Motorola);
  EXPECT_EQ(byte_order_from_name("BIG_ENDIAN"), DbcByteOrder::Motorola);
  EXPECT_EQ(byte_order_from_name("MSB_FIRST_MSW_LAST"), DbcByteOrder::Motorola);
  EXPECT_EQ(byte_order_from_name("MSB_LAST"), DbcByteOrder::Intel);
  EXPECT_EQ(byte_order_from_name("LITTLE_ENDIAN"), DbcByteOrder::Intel);
  EXPECT_EQ(byte_order_from_name("MSB_LAST_MSW_FIRST"), DbcByteOrder::Intel);
  EXPECT_EQ(byte_order_from_name("MIDDLE"), std::nullopt);
  a2l::parser::Module module;
  module.mod_common_byte_order = DbcByteOrder::Motorola;  // without MOD_COMMON it does not count
  EXPECT_EQ(module_byte_order(module), DbcByteOrder::Intel);
  module.has_mod_common = true;
  EXPECT_EQ(module_byte_order(module), DbcByteOrder::Motorola);
}

// check_bit_mask returns the mask to store and appends to the list when the mask needs a warning.
// A mask that covers the full width of the type changes nothing and is dropped, even on a float. A
// gapless run of bits is kept silently; gaps, no bits inside the width, or a float type are kept
// and listed.
TEST(BitMasks, KeptListedOrDropped) {
  struct Case {
    std::uint64_t mask;
    DataType type;
    std::optional<std::uint64_t> kept;
    bool listed;
  };
  // For UBYTE, 0x1FF has all eight low bits set and is dropped, and 0x0F is one run and stays
  // unlisted, while 0x05 has a hole at bit 1 and is listed. 0x0FF0 shows that a run need not start
  // at bit 0. 0xFFFF is gapless but lies on a float, hence listed.
  const Case cases[] = {
      {0xFF, DataType::UBYTE, std::nullopt, false},
      {0x1FF, DataType::UBYTE, std::nullopt, false},  // bits above the width are not looked at
      {0x0F, DataType::UBYTE, 0x0F, false},
      {0x05, DataType::UBYTE, 0x05, true},
      {0x0FF0, DataType::UWORD, 0x0FF0, false},
      {0, DataType::ULONG, 0, true},
      {0x100, DataType::UBYTE, 0x100, true},
      {0xFFFF, DataType::FLOAT32_IEEE, 0xFFFF, true},
      {0xFFFFFFFF, DataType::FLOAT32_IEEE, std::nullopt, false},
      {0xFFFFFFFFFFFFFFFF, DataType::A_INT64, std::nullopt, false},
      {0x8000000000000001, DataType::A_UINT64, 0x8000000000000001, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list;
    EXPECT_EQ(check_bit_mask(list, "X", c.mask, c.type), c.kept) << std::hex << c.mask;
    EXPECT_EQ(list.size(), c.listed ? 1u : 0u) << std::hex << c.mask;
  }
  // One list serves both calls below, so the single entry at the end also proves that an absent
  // mask adds nothing.
  std::vector<std::string> list;
  EXPECT_EQ(check_bit_mask(list, "X", std::nullopt, DataType::UBYTE), std::nullopt);
  check_bit_mask(list, "Flag", 0x05, DataType::UBYTE);
  EXPECT_THAT(list, ElementsAre("Flag (0x5, UBYTE)"));
}

TEST(BitMasks, SummaryNamesFiveAndCountsTheRest) {
  a2l::parser::Module module;
  // Seven masks with gaps: the message names five and reports 7 - 5 = 2 more. The items still
  // carry their masks.
  for (int i = 0; i < 7; ++i) {
    auto m = measurement("F" + std::to_string(i), A2lType::UBYTE, 0);
    m.bit_mask = 0x05;
    module.measurements.push_back(m);
  }
  const Imported r = run(module);
  ASSERT_EQ(r.items.size(), 7u);
  EXPECT_EQ(r.items[0].BitMask, std::optional<std::uint64_t>(5));
  EXPECT_THAT(messages(r.log),
              ElementsAre("W: 7 item(s) have a BIT_MASK with gaps between its bits or on a float value; they log the "
                          "whole value: F0 (0x5, UBYTE), F1 (0x5, UBYTE), F2 (0x5, UBYTE), F3 (0x5, UBYTE), "
                          "F4 (0x5, UBYTE) and 2 more"));
  MessageLog none;
  bit_mask_summary({}, none);
  EXPECT_THAT(none, IsEmpty());
}

TEST(Conversions, Kinds) {
  a2l::parser::Module module;
  // In-values are doubles here but integers in the record. They are cut toward zero, not rounded:
  // 2.9 becomes 2 and -2.9 becomes -2. NaN becomes 0.
  a2l::parser::CompuVtab table{"VT", "states", CompuMethodKind::TAB_VERB, 3, {{2.9, "two"}, {-2.9, "minus two"}, {NAN, "nan"}}};
  module.compu_vtabs.push_back(table);
  // Values beyond the 64-bit range are held at its ends, because converting such a double directly
  // is undefined in C++.
  module.compu_vtabs.push_back({"BIG", "", CompuMethodKind::TAB_VERB, 2, {{1e300, "top"}, {-1e300, "bottom"}}});
  auto linear = method("LIN", CompuMethodKind::LINEAR);
  linear.coeffs_linear = std::array<double, 2>{0.5, -10};
  auto rat = method("RAT", CompuMethodKind::RAT_FUNC);
  // The six coefficients describe raw from physical, while the record stores physical from raw, so
  // the import has to invert the fraction. The worked inversion stands at the check below.
  rat.coeffs = std::array<double, 6>{0, 2, 4, 0, 1, 6};
  auto verb = method("VERB", CompuMethodKind::TAB_VERB);
  verb.compu_tab_ref = "VT";
  auto verb_range = method("VERB_RANGE", CompuMethodKind::TAB_VERB);
  // No table in compu_vtabs has this name. The method is still imported, with an empty pair list
  // and no message.
  verb_range.compu_tab_ref = "SOME_VTAB_RANGE";
  auto same_name = method("VT", CompuMethodKind::LINEAR);
  module.compu_methods = {};
  for (auto* m : {&linear, &rat, &verb, &verb_range, &same_name}) module.compu_methods.push_back(*m);
  module.compu_methods.push_back(method("FORMULA", CompuMethodKind::FORM));
  const Imported r = run(module);
  EXPECT_THAT(r.log, IsEmpty());
  // Two tables plus LIN, RAT, VERB, VERB_RANGE and FORMULA. The method named VT is left out
  // because the table already holds that name, so its missing coefficients are not reported
  // either.
  ASSERT_EQ(r.conversions.size(), 7u);
  const auto vt = r.conversions.find("VT");
  EXPECT_EQ(vt->Type, CompuMethodKind::TAB_VERB);  // the table, not the method of the same name
  EXPECT_EQ(vt->Description, "states");
  EXPECT_EQ(vt->FormatString, "");
  const auto& pairs = std::get<CompuVerbalPairs>(vt->Content);
  EXPECT_EQ(pairs.pair_count, 3);
  ASSERT_EQ(pairs.pairs.size(), 3u);
  EXPECT_EQ(pairs.pairs[0], (std::pair<std::int64_t, std::string>{2, "two"}));
  EXPECT_EQ(pairs.pairs[1].first, -2);
  EXPECT_EQ(pairs.pairs[2].first, 0);
  const auto& big = std::get<CompuVerbalPairs>(r.conversions.find("BIG")->Content);
  EXPECT_EQ(big.pairs[0].first, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(big.pairs[1].first, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(std::get<CompuLinear>(r.conversions.find("LIN")->Content), (CompuLinear{0.5, -10}));
  // raw = (2p + 4) / (p + 6): p = (6 raw - 4) / (2 - raw), stored as (3 raw - 2) / (-0.5 raw + 1).
  EXPECT_EQ(std::get<CompuCoefficients>(r.conversions.find("RAT")->Content),
            (CompuCoefficients{{0, 3, -2, 0, -0.5, 1}}));
  EXPECT_EQ(std::get<CompuVerbalPairs>(r.conversions.find("VERB")->Content), pairs);
  EXPECT_EQ(std::get<CompuVerbalPairs>(r.conversions.find("VERB_RANGE")->Content), CompuVerbalPairs{});
  const auto form = r.conversions.find("FORMULA");
  EXPECT_EQ(form->Units, "km/h");
  EXPECT_EQ(form->FormatString, "%6.2");
  // A formula has no content form in the record; unit and format are kept and the content stays
  // empty.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(form->Content));
}

// A method whose coefficients cannot be used is kept rather than dropped: it falls back to
// physical = raw and logs exactly one error.
TEST(Conversions, UnrepresentableCoefficients) {
  struct Case {
    CompuMethodKind kind;
    std::optional<std::array<double, 6>> coeffs;
    grobuf::records::CompuContent content;
    std::string message;
  };
  const CompuCoefficients identity{{0, 1, 0, 0, 0, 1}};
  // With b = 0 and no other terms in p, raw is the same for every physical value, so there is
  // nothing to invert. A nonzero first or fourth coefficient adds a squared term, which the
  // inverted linear fraction cannot hold.
  const Case cases[] = {
      {CompuMethodKind::LINEAR, std::nullopt, CompuLinear{1, 0}, "E: Item C has missing Coefficients"},
      {CompuMethodKind::RAT_FUNC, std::nullopt, identity, "E: Item C has missing Coefficients"},
      {CompuMethodKind::RAT_FUNC, std::array<double, 6>{0, 0, 1, 0, 0, 1}, identity,
       "E: Item C has a zero 'b' coefficient"},
      {CompuMethodKind::RAT_FUNC, std::array<double, 6>{1, 2, 0, 0, 0, 1}, identity,
       "E: Item C has a non-linear RAT_FUNC that cannot be represented"},
      {CompuMethodKind::RAT_FUNC, std::array<double, 6>{0, 2, 0, 3, 0, 1}, identity,
       "E: Item C has a non-linear RAT_FUNC that cannot be represented"},
  };
  for (const Case& c : cases) {
    a2l::parser::Module module;
    auto m = method("C", c.kind);
    m.coeffs = c.coeffs;
    module.compu_methods.push_back(m);
    const Imported r = run(module);
    EXPECT_EQ(r.conversions.find("C")->Content, c.content);
    EXPECT_THAT(messages(r.log), ElementsAre(c.message));
  }
}

// The data type comes from the record layout if it names a supported one, otherwise from the
// layout's name, otherwise it is UBYTE. Neither the fallback nor a skipped CURVE is logged.
TEST(Characteristics, ValuesOnlyWithLayoutTypes) {
  a2l::parser::Module module;
  module.record_layouts.push_back({"RL_F32", A2lType::FLOAT32_IEEE});
  module.record_layouts.push_back({"SCALAR_SWORD", std::nullopt});
  // FLOAT16_IEEE is not supported, so the lookup moves on to the name, which gives no type either.
  module.record_layouts.push_back({"Scalar_Half", A2lType::FLOAT16_IEEE});
  auto value = [](std::string name, std::string deposit, std::string type = "VALUE") {
    a2l::parser::Characteristic c;
    c.name = std::move(name);
    c.type = std::move(type);
    c.deposit = std::move(deposit);
    c.address = 0x2000;
    c.conversion = "NO_COMPU_METHOD";
    return c;
  };
  module.characteristics.push_back(value("F", "RL_F32"));
  module.characteristics.push_back(value("S", "SCALAR_SWORD"));
  module.characteristics.push_back(value("Curve", "RL_F32", "CURVE"));
  // Refers to a layout the module does not contain; the item is imported all the same.
  module.characteristics.push_back(value("U", "MY_LAYOUT"));
  module.characteristics.push_back(value("H", "Scalar_Half"));
  auto ext = value("E", "RL_F32");
  ext.ecu_address_extension = 2;
  module.characteristics.push_back(ext);
  const Imported r = run(module);
  // F, S, U and H remain: the curve is skipped, and E is refused for its address extension.
  ASSERT_EQ(r.characteristics.size(), 4u);
  EXPECT_EQ(r.characteristics[0].DataType, DataType::FLOAT32_IEEE);
  EXPECT_EQ(r.characteristics[0].EcuAddress, 0x2000u);
  EXPECT_EQ(r.characteristics[1].DataType, DataType::SWORD);
  EXPECT_EQ(r.characteristics[1].Size, 2);
  EXPECT_EQ(r.characteristics[2].DataType, DataType::UBYTE);
  EXPECT_EQ(r.characteristics[3].Name, "H");
  EXPECT_EQ(r.characteristics[3].DataType, DataType::UBYTE);  // "HALF" after SCALAR_ is no type name
  EXPECT_THAT(messages(r.log),
              ElementsAre("E: E: nonzero ECU_ADDRESS_EXTENSION cannot be represented; item ignored"));
}

TEST(LayoutNames, DataTypes) {
  // Case does not matter, and the SCALAR_ prefix is removed even when repeated. WORD, LONG and
  // BYTE without a sign letter mean the unsigned types. A name that matches nothing gives UBYTE.
  const std::pair<std::string_view, DataType> cases[] = {
      {"SCALAR_SWORD", DataType::SWORD}, {"scalar_word", DataType::UWORD},   {"LONG", DataType::ULONG},
      {"SCALAR_A_UINT64", DataType::A_UINT64}, {"FLOAT64_IEEE", DataType::FLOAT64_IEEE},
      {"SCALAR_SCALAR_SLONG", DataType::SLONG}, {"UBYTE", DataType::UBYTE}, {"BYTE", DataType::UBYTE},
      {"RL_1", DataType::UBYTE},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(data_type_from_layout_name(name), type) << name;
}

}  // namespace
