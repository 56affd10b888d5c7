#include "haldora_services/xcp/a2l_connection.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit/temp_dir.hpp"

namespace {

namespace xn = fenwyr_files::xml_net;
using grobuf::records::A2lItem;
using grobuf::records::CompuMethod;
using grobuf::records::CompuMethodKind;
using grobuf::records::DataType;
using grobuf::records::XcpDaqList;
using grobuf::records::XcpSettings;
using haldora_services::xcp::A2lConnectionSetup;
using haldora_services::xcp::candidate_item;
using haldora_services::xcp::resolve_a2l_connection;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kA = 0x1000;

A2lItem item(std::string name, DataType type, std::uint16_t size, std::optional<std::uint64_t> mask = std::nullopt,
             std::uint32_t address = kA) {
  A2lItem it;
  it.Name = std::move(name);
  it.Units = "rpm";
  it.DataType = type;
  it.Size = size;
  it.BitMask = mask;
  it.EcuAddress = address;
  it.MinValue = -5.0;
  it.MaxValue = 250.0;
  return it;
}

std::shared_ptr<const CompuMethod> conversion(std::string name, CompuMethodKind type, grobuf::records::CompuContent c) {
  auto m = std::make_shared<CompuMethod>();
  m->Name = std::move(name);
  m->Type = type;
  m->Content = std::move(c);
  return m;
}

std::shared_ptr<const CompuMethod> coeffs(std::array<double, 6> c) {
  return conversion("Rat", CompuMethodKind::RAT_FUNC, grobuf::records::CompuCoefficients{c});
}

XcpDaqList daq(std::uint8_t number) {
  XcpDaqList d;
  d.DaqIndex = number;
  return d;
}

// The neutral form of an item that cannot be measured.
xn::ModulePollingItem fallback(const std::string& name, std::uint32_t address, std::uint8_t daq_number) {
  xn::ModulePollingItem p;
  p.signal.name = name;
  p.signal.service_ident = address;
  p.signal.uds_service_id = daq_number;
  p.delay = 100;
  p.service = xn::ModuleService::XCP;
  return p;
}

TEST(A2lConnection, WhereTheValueIsRead) {
  struct Case {
    const char* label;
    A2lItem item;
    std::uint32_t service_ident;
    std::uint16_t start_bit;
    std::uint16_t bit_count;
    xn::ModuleValueType type;
  };
  auto motorola = [](A2lItem it) {
    it.ByteOrder = dbc::model::DbcByteOrder::Motorola;
    return it;
  };
  const Case cases[] = {
      {"ULONG 0xFF00 Intel", item("a", DataType::ULONG, 4, 0xFF00), kA + 1, 0, 8, xn::ModuleValueType::Unsigned},
      {"ULONG 0xFF00 Motorola", motorola(item("a", DataType::ULONG, 4, 0xFF00)), kA + 2, 0, 8,
       xn::ModuleValueType::Unsigned},
      {"UWORD 0x0380 Intel", item("a", DataType::UWORD, 2, 0x0380), kA, 7, 3, xn::ModuleValueType::Unsigned},
      {"UWORD 0x0380 Motorola", motorola(item("a", DataType::UWORD, 2, 0x0380)), kA, 7, 3,
       xn::ModuleValueType::Unsigned},
      {"ULONG 0xF00000 Motorola", motorola(item("a", DataType::ULONG, 4, 0xF00000)), kA + 1, 4, 4,
       xn::ModuleValueType::Unsigned},
      {"A_UINT64 top bit", item("a", DataType::A_UINT64, 8, 0x8000000000000000u), kA + 7, 7, 1,
       xn::ModuleValueType::Unsigned},
      {"signed bit field reads unsigned", item("a", DataType::SWORD, 2, 0x00F0), kA, 4, 4,
       xn::ModuleValueType::Unsigned},
      {"UWORD mask with gaps", item("a", DataType::UWORD, 2, 0x0F0F), kA, 0, 16, xn::ModuleValueType::Unsigned},
      {"UBYTE whole mask", item("a", DataType::UBYTE, 1, 0xFF), kA, 0, 8, xn::ModuleValueType::Unsigned},
      {"UBYTE mask above bit 7", item("a", DataType::UBYTE, 1, 0xFF00), kA, 0, 8, xn::ModuleValueType::Unsigned},
      {"UBYTE mask with bits above", item("a", DataType::UBYTE, 1, 0x1F0), kA, 4, 4, xn::ModuleValueType::Unsigned},
      {"FLOAT32 with a mask", item("a", DataType::FLOAT32_IEEE, 4, 0xFF), kA, 0, 32, xn::ModuleValueType::IEEEFloat},
      {"FLOAT64", item("a", DataType::FLOAT64_IEEE, 8), kA, 0, 64, xn::ModuleValueType::IEEEDouble},
      {"SBYTE", item("a", DataType::SBYTE, 1), kA, 0, 8, xn::ModuleValueType::Signed},
      {"SLONG", item("a", DataType::SLONG, 4), kA, 0, 32, xn::ModuleValueType::Signed},
      {"A_INT64", item("a", DataType::A_INT64, 8), kA, 0, 64, xn::ModuleValueType::Signed},
      {"ULONG ending at 2^32", item("a", DataType::ULONG, 4, std::nullopt, 0xFFFFFFFC), 0xFFFFFFFC, 0, 32,
       xn::ModuleValueType::Unsigned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto got = candidate_item(c.item, {});
    EXPECT_EQ(got.problem, std::nullopt);
    const xn::ModuleSignal& s = got.polling_item.signal;
    EXPECT_EQ(s.service_ident, c.service_ident);
    EXPECT_EQ(s.start_bit, c.start_bit);
    EXPECT_EQ(s.bit_count, c.bit_count);
    EXPECT_EQ(s.data_type, c.type);
    EXPECT_EQ(s.endian, c.item.ByteOrder == dbc::model::DbcByteOrder::Motorola ? xn::ModuleByteOrder::Motorola
                                                                               : xn::ModuleByteOrder::Intel);
  }
}

TEST(A2lConnection, AMeasurableItemCarriesItsNameLimitsAndScaling) {
  A2lItem it = item("Speed", DataType::UWORD, 2);
  it.CompuMethod = coeffs({0, 2, 10, 0, 0, 4});
  it.Daq = 5;
  const XcpDaqList lists[] = {daq(3), daq(5)};
  const auto got = candidate_item(it, lists);
  xn::ModulePollingItem want;
  want.signal.name = "Speed";
  want.signal.units = "rpm";
  want.signal.service_ident = kA;
  want.signal.bit_count = 16;
  want.signal.minimum = -5.0;
  want.signal.maximum = 250.0;
  want.signal.uds_service_id = 5;
  want.signal.conversion = {xn::ModuleConversionKind::Linear, true, {0.0, 0.5, 2.5, 0.0, 0.0, 1.0}};
  want.delay = 100;
  want.service = xn::ModuleService::XCP;
  EXPECT_EQ(got.problem, std::nullopt);
  EXPECT_EQ(got.polling_item, want);

  it.Units.clear();  // present although empty
  EXPECT_EQ(candidate_item(it, lists).polling_item.signal.units, std::optional<std::string>(""));
}

TEST(A2lConnection, ConversionsToOneFactorAndOffset) {
  using grobuf::records::CompuLinear;
  using grobuf::records::CompuVerbalPairs;
  struct Case {
    const char* label;
    std::shared_ptr<const CompuMethod> method;
    double factor, offset;  // when measurable
    const char* problem;    // otherwise
  };
  const Case cases[] = {
      {"none", nullptr, 1, 0, nullptr},
      {"identical", conversion("Id", CompuMethodKind::IDENTICAL, std::monostate{}), 1, 0, nullptr},
      {"linear", conversion("Lin", CompuMethodKind::LINEAR, CompuLinear{3, -1}), 3, -1, nullptr},
      {"coefficients", coeffs({0, 2, 10, 0, 0, 4}), 0.5, 2.5, nullptr},
      {"table without payload", conversion("Tab", CompuMethodKind::TAB_INTP, std::monostate{}), 0, 0,
       "X: conversion Tab cannot be preserved by the module XML's linear scaling."},
      {"linear with infinite factor", conversion("Lin", CompuMethodKind::LINEAR, CompuLinear{kInf, 0}), 0, 0,
       "X: conversion Lin cannot be preserved by the module XML's linear scaling."},
      {"linear with NaN offset", conversion("Lin", CompuMethodKind::LINEAR, CompuLinear{1, std::nan("")}), 0, 0,
       "X: conversion Lin cannot be preserved by the module XML's linear scaling."},
      {"f = 0", coeffs({0, 2, 10, 0, 0, 0}), 0, 0,
       "X: conversion Rat cannot be preserved by the module XML's linear scaling."},
      {"a set", coeffs({1, 2, 10, 0, 0, 4}), 0, 0,
       "X: conversion Rat cannot be preserved by the module XML's linear scaling."},
      {"d set", coeffs({0, 2, 10, 1, 0, 4}), 0, 0,
       "X: conversion Rat cannot be preserved by the module XML's linear scaling."},
      {"e set", coeffs({0, 2, 10, 0, 1, 4}), 0, 0,
       "X: conversion Rat cannot be preserved by the module XML's linear scaling."},
      {"infinite b", coeffs({0, kInf, 10, 0, 0, 4}), 0, 0,
       "X: conversion Rat cannot be preserved by the module XML's linear scaling."},
      {"verbal table", conversion("Verb", CompuMethodKind::TAB_VERB, CompuVerbalPairs{1, {{0, "off"}}}), 0, 0,
       "X: conversion Verb cannot be preserved by the module XML's linear scaling."},
      {"division overflows", coeffs({0, 1e308, 0, 0, 0, 1e-10}), 0, 0, "X: linear conversion overflows."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    A2lItem it = item("X", DataType::UBYTE, 1);
    it.CompuMethod = c.method;
    const auto got = candidate_item(it, {});
    if (c.problem == nullptr) {
      EXPECT_EQ(got.problem, std::nullopt);
      const auto& k = got.polling_item.signal.conversion.coefficients;
      EXPECT_EQ(k, (std::array<double, 6>{0, c.factor, c.offset, 0, 0, 1}));
    } else {
      EXPECT_EQ(got.problem, std::optional<std::string>(c.problem));
      EXPECT_EQ(got.polling_item, fallback("X", kA, 0));
    }
  }
}

TEST(A2lConnection, ProblemsTakeTheFallbackFormInCheckOrder) {
  auto with = [](A2lItem it, auto change) {
    change(it);
    return it;
  };
  struct Case {
    const char* label;
    A2lItem item;
    std::string problem;
  };
  const Case cases[] = {
      {"UWORD of size 4", item("W", DataType::UWORD, 4, 0xFF00), "W: 4 bytes cannot fit a CAN DTO."},
      {"wrong size wins over infinite limits",
       with(item("W", DataType::UWORD, 4), [](A2lItem& i) { i.MaxValue = kInf; }), "W: 4 bytes cannot fit a CAN DTO."},
      {"A_UINT64 past 2^32", item("R", DataType::A_UINT64, 8, std::nullopt, 0xFFFFFFFC),
       "R: the memory range exceeds the 32-bit ECU address space."},
      {"range wins over limits",
       with(item("R", DataType::UBYTE, 1, std::nullopt, 0xFFFFFFFF), [](A2lItem& i) { i.MinValue = -kInf; }),
       "R: signal limits must be finite."},
      {"infinite maximum", with(item("L", DataType::UBYTE, 1), [](A2lItem& i) { i.MaxValue = kInf; }),
       "L: signal limits must be finite."},
      {"NaN minimum", with(item("L", DataType::UBYTE, 1), [](A2lItem& i) { i.MinValue = std::nan(""); }),
       "L: signal limits must be finite."},
      {"limits win over the conversion",
       with(item("L", DataType::UBYTE, 1),
            [](A2lItem& i) {
              i.MinValue = kInf;
              i.CompuMethod = coeffs({0, 1, 0, 0, 0, 0});
            }),
       "L: signal limits must be finite."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const XcpDaqList lists[] = {daq(2)};
    const auto got = candidate_item(c.item, lists);
    EXPECT_EQ(got.problem, std::optional<std::string>(c.problem));
    EXPECT_EQ(got.polling_item, fallback(c.item.Name, c.item.EcuAddress, 2));
  }
}

TEST(A2lConnection, DaqListNumber) {
  struct Case {
    const char* label;
    std::vector<XcpDaqList> lists;
    std::uint8_t item_daq;
    std::uint8_t want;
  };
  const Case cases[] = {
      {"named list", {daq(3), daq(5)}, 5, 5},
      {"unknown list takes the first", {daq(3), daq(5)}, 7, 3},
      {"no lists", {}, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    A2lItem good = item("G", DataType::UBYTE, 1);
    good.Daq = c.item_daq;
    A2lItem bad = item("B", DataType::UWORD, 1);
    bad.Daq = c.item_daq;
    EXPECT_EQ(candidate_item(good, c.lists).polling_item.signal.uds_service_id, c.want);
    EXPECT_EQ(candidate_item(bad, c.lists).polling_item.signal.uds_service_id, c.want);
  }
}

XcpSettings full_connection() {
  XcpSettings s;
  s.Name = "Engine";
  s.Cro = 0x700;
  s.Dto = 0x701;
  s.StationAddress = 9;
  s.MaxDaq = 11;
  s.MaxEventChannels = 12;
  s.MinDaq = 2;
  s.DaqType = grobuf::records::DaqType::Dynamic;
  s.ByteOrder = dbc::model::DbcByteOrder::Motorola;
  s.Baudrate = 250000;
  s.BaudrateFD = 2000000;
  s.OdtSize = 64;
  s.OdtEntrySize = 5;
  s.IsExtended = true;
  s.IsCanFd = true;
  XcpDaqList d;
  d.Name = "fast";
  d.DaqIndex = 4;
  d.Ident = 0x710;
  d.Sampling = 10000000;
  d.SamplingStr = "10 msec";
  d.MaxOdt = 6;
  d.FirstPid = -3;
  d.MaxOdtEntries = 7;
  d.EventChannel = 8;
  d.EventFixed = true;
  s.Daqs = {d};
  grobuf::records::XcpEvent e;
  e.Name = "10ms";
  e.ShortName = "e10";
  e.Channel = 1;
  e.MaxDaqList = 3;
  e.TimeCycle = 10;
  e.TimeUnit = 6;
  s.Events = {e};
  s.Cmmds = std::vector<std::string>{"CONNECT", "GET_STATUS"};
  s.Timestamp = 4;
  s.TimestampResolution = 3;
  s.IsXcp = true;
  s.SynchStartDaqChannels = true;
  s.UseSeedKey = true;
  s.SeedFileCal = "cal.skb";
  s.SeedFileDaq = "daq.skb";
  s.SeedFilePgm = "pgm.skb";
  s.SeedFileStim = "stim.skb";
  return s;
}

TEST(A2lConnection, ModuleTakesTheConnectionMemberForMember) {
  a2l::import::A2lImport imp;
  XcpSettings ccp;  // CCP first, so the index matters
  imp.XcpSettingsList = {ccp, full_connection()};
  const auto setup = resolve_a2l_connection(imp, 1, 3);
  ASSERT_TRUE(setup.has_value()) << setup.error();

  xn::ModuleXcpSettings want;
  want.cro = 0x700;
  want.dto = 0x701;
  want.name = "Engine";
  want.station_address = 9;
  want.max_daq = 11;
  want.max_events = 12;
  want.min_daq = 2;
  want.daq_type = xn::ModuleDaqType::Dynamic;
  want.byte_order = xn::ModuleByteOrder::Motorola;
  want.baudrate = 250000;
  want.baudrate_fd = 2000000;
  want.odt_size = 64;
  want.odt_entry_size = 5;
  want.is_extended = true;
  want.is_canfd = true;
  want.timestamp = 4;
  want.timestamp_resolution = 3;
  want.daq_list = {{"fast", 4, 0x710, 10000000, "10 msec", 6, -3, 7, 8, true}};
  want.event_list = {{"10ms", "e10", 1, 3, 10, 6}};
  want.commands = {"CONNECT", "GET_STATUS"};
  want.is_xcp = true;
  want.synch_start_daqs = true;
  want.use_seed_key = true;
  want.seedfile_cal = "cal.skb";
  want.seedfile_daq = "daq.skb";
  want.seedfile_pgm = "pgm.skb";
  want.seedfile_stim = "stim.skb";

  xn::ModuleXml module;  // the format's defaults
  module.can_bus = 3;
  module.config_ccpxcp = want;
  EXPECT_EQ(setup->module, module);
  EXPECT_EQ(setup->xcp_as_built, want);
  EXPECT_EQ(setup->cro_dto_as_built, (haldora_services::xcp::CroDto{0x700, 0x701}));
  EXPECT_TRUE(setup->items.empty());
  EXPECT_TRUE(setup->item_use.empty());
  EXPECT_TRUE(setup->reserved.empty());
  EXPECT_FALSE(setup->reserved_flag);

  // No command list, and an empty name, still give present values.
  XcpSettings bare = full_connection();
  bare.Cmmds.reset();
  bare.Name.clear();
  imp.XcpSettingsList = {bare};
  const auto plain = resolve_a2l_connection(imp, 0, 0);
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->module.config_ccpxcp.commands.empty());
  EXPECT_EQ(plain->module.config_ccpxcp.name, std::optional<std::string>(""));
}

TEST(A2lConnection, ItemsFollowTheImportOrder) {
  grobuf::records::A2lModule stored;
  stored.Measurements = {item("M1", DataType::UBYTE, 1), item("M2", DataType::UWORD, 4)};
  stored.Characteristics = {item("C1", DataType::SWORD, 2)};
  stored.XcpSettingsList = {full_connection()};
  const auto setup = resolve_a2l_connection(stored, 0, 1);
  ASSERT_TRUE(setup.has_value());
  ASSERT_EQ(setup->items.size(), 3u);
  EXPECT_EQ(setup->items[0].polling_item.signal.name, "M1");
  EXPECT_EQ(setup->items[1].problem, std::optional<std::string>("M2: 4 bytes cannot fit a CAN DTO."));
  EXPECT_EQ(setup->items[2].polling_item.signal.name, "C1");
  EXPECT_EQ(setup->items[2].polling_item.signal.data_type, xn::ModuleValueType::Signed);
  EXPECT_EQ(setup->item_use, std::vector<bool>(3, false));
  for (const auto& it : setup->items) EXPECT_FALSE(it.reserved);
}

TEST(A2lConnection, Refusals) {
  a2l::import::A2lImport imp;
  imp.XcpSettingsList = {full_connection(), XcpSettings{}};
  EXPECT_EQ(resolve_a2l_connection(imp, 2, 0).error(), "The A2L connection no longer exists.");
  EXPECT_EQ(resolve_a2l_connection(imp, 1, 0).error(), "Select an XCP-on-CAN connection.");
  EXPECT_TRUE(resolve_a2l_connection(imp, 0, 0).has_value());
}

// From an A2L file through the import: the stored RAT_FUNC coefficients give
// the file's inverse, raw = (b p + c) / f read back as p = (f raw - c) / b.
TEST(A2lConnection, RatFuncFromAFileAndTheModuleXmlReadsBackEqual) {
  const std::string text =
      "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n  /begin MODULE ECU \"\"\n"
      "    /begin COMPU_METHOD Rat \"\" RAT_FUNC \"%6.2\" \"km/h\" COEFFS 0 2 10 0 0 4 /end COMPU_METHOD\n"
      "    /begin MEASUREMENT Speed \"\" UWORD Rat 0 0 0 100 ECU_ADDRESS 0x2000 BIT_MASK 0x0FF0 /end MEASUREMENT\n"
      "    /begin IF_DATA XCP\n      /begin PROTOCOL_LAYER 0x0100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
      "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
      "      /begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x200 CAN_ID_SLAVE 0x201 BAUDRATE 500000 /end XCP_ON_CAN\n"
      "    /end IF_DATA\n  /end MODULE\n/end PROJECT\n";
  testkit::TempDir dir;
  const auto imported = a2l::import::import_file(dir.write("rat.a2l", text));
  ASSERT_TRUE(imported.has_value()) << imported.error().text();
  const auto setup = resolve_a2l_connection(*imported, 0, 2);
  ASSERT_TRUE(setup.has_value()) << setup.error();
  ASSERT_EQ(setup->items.size(), 1u);
  const xn::ModuleSignal& s = setup->items[0].polling_item.signal;
  EXPECT_EQ(setup->items[0].problem, std::nullopt);
  EXPECT_EQ(s.conversion.coefficients, (std::array<double, 6>{0, 2, -5, 0, 0, 1}));
  EXPECT_EQ(s.units, std::optional<std::string>("km/h"));
  EXPECT_EQ(s.service_ident, 0x2000u);
  EXPECT_EQ(s.start_bit, 4u);
  EXPECT_EQ(s.bit_count, 8u);
  EXPECT_EQ(setup->module.config_ccpxcp.cro, 0x200u);
  EXPECT_EQ(setup->module.config_ccpxcp.baudrate, 500000u);

  // What the editor stores: the module with its candidates as polling items.
  xn::ModuleXml module = setup->module;
  for (const auto& it : setup->items) module.polling_item_list.push_back(it.polling_item);
  const auto written = xn::write_module_xml(module);
  ASSERT_TRUE(written.has_value());
  const auto back = xn::read_module_xml(*written);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, module);
}

}  // namespace
