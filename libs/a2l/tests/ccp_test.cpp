// CCP connections from hand-written ASAP1B_CCP blocks laid out after the
// published CCP interface description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tree_helpers.hpp"

namespace {

using namespace a2l::import::tree;
using a2l_test::build_all;
using a2l_test::messages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct CcpBlock {
  std::string qp = "0 LENGTH 8 CAN_ID_FIXED 0x602 FIRST_PID 0 RASTER 1";
  std::string raster = "\"10ms\" \"10MS\" 1 3 10";
  std::string tp = "0x201 0x201 0x600 0x601 1 1 BAUDRATE 500000";
  bool source = true;

  std::string text() const {
    std::string t = "/begin IF_DATA ASAP1B_CCP\n";
    if (source) t += "/begin SOURCE \"Source_10ms\" 3 10 /begin QP_BLOB " + qp + " /end QP_BLOB /end SOURCE\n";
    t += "/begin RASTER " + raster + " /end RASTER\n";
    if (!tp.empty()) t += "/begin TP_BLOB " + tp + " /end TP_BLOB\n";
    return t + "/end IF_DATA\n";
  }
};

TEST(CcpConnection, RasterAndSource) {
  const auto b = build_all(CcpBlock{}.text());
  EXPECT_THAT(b.log, IsEmpty());
  ASSERT_EQ(b.records.size(), 1u);
  const XcpSettings& s = b.records[0];
  EXPECT_FALSE(s.IsXcp);
  EXPECT_EQ(s.Cro, 0x600u);
  EXPECT_EQ(s.Dto, 0x601u);
  EXPECT_EQ(s.StationAddress, 1);
  EXPECT_EQ(s.ByteOrder, dbc::model::DbcByteOrder::Motorola);
  EXPECT_EQ(s.Baudrate, 500000u);
  EXPECT_EQ(s.OdtSize, 7);
  EXPECT_FALSE(s.Cmmds.has_value());
  ASSERT_EQ(s.Events.size(), 1u);
  EXPECT_EQ(s.Events[0].Name, "10ms");
  EXPECT_EQ(s.Events[0].ShortName, "10MS");
  EXPECT_EQ(s.Events[0].Channel, 1);
  EXPECT_EQ(s.Events[0].TimeUnit, 3);
  EXPECT_EQ(s.Events[0].TimeCycle, 10u);
  ASSERT_EQ(s.Daqs.size(), 1u);
  const XcpDaqList& d = s.Daqs[0];
  EXPECT_EQ(d.Name, "Source_10ms");
  EXPECT_EQ(d.Sampling, 10000u);
  EXPECT_EQ(d.SamplingStr, "10 msec");
  EXPECT_EQ(d.EventChannel, 1);
  EXPECT_EQ(d.MaxOdt, 8);
  EXPECT_EQ(d.Ident, 0x602u);
}

TEST(CcpConnection, ScalingUnits) {
  struct Case {
    std::string raster;
    std::uint64_t sampling;
    std::string text;
  };
  const Case cases[] = {
      {"\"r\" \"r\" 1 6 2", 2000000, "2 sec"},
      {"\"r\" \"r\" 1 8 5", 0, "5 min"},
      {"\"r\" \"r\" 1 200 5", 0, "100 msec"},
      {"\"r\" \"r\" 1 103 2", 0, "Synch Channel 2"},
      {"\"r\" \"r\" 2 3 10", 100000000, "100 msec"},  // no raster on channel 1: defaults kept
  };
  for (const Case& c : cases) {
    CcpBlock x;
    x.raster = c.raster;
    const auto b = build_all(x.text());
    ASSERT_EQ(b.records.size(), 1u) << c.raster;
    EXPECT_EQ(b.records[0].Daqs[0].Sampling, c.sampling) << c.raster;
    EXPECT_EQ(b.records[0].Daqs[0].SamplingStr, c.text) << c.raster;
  }
}

TEST(CcpConnection, TransportBlob) {
  struct Case {
    std::string tp;
    std::uint32_t cro, dto;
    bool extended;
    std::uint16_t station;
    dbc::model::DbcByteOrder order;
  };
  using dbc::model::DbcByteOrder;
  const Case cases[] = {
      {"0x201 0x201 0x80000600 0x601 1 1", 1536, 1537, true, 1, DbcByteOrder::Motorola},
      {"0x201 0x201 0x80000600 0x601 1 2", 1536, 1537, true, 1, DbcByteOrder::Intel},
      {"0x201 0x201 0x600 0x80000601 0x20 1", 1536, 1537, false, 32, DbcByteOrder::Motorola},
  };
  for (const Case& c : cases) {
    CcpBlock x;
    x.tp = c.tp;
    const auto b = build_all(x.text());
    ASSERT_EQ(b.records.size(), 1u) << c.tp;
    const XcpSettings& s = b.records[0];
    EXPECT_EQ(s.Cro, c.cro) << c.tp;
    EXPECT_EQ(s.Dto, c.dto) << c.tp;
    EXPECT_EQ(s.IsExtended, c.extended) << c.tp;
    EXPECT_EQ(s.StationAddress, c.station) << c.tp;
    EXPECT_EQ(s.ByteOrder, c.order) << c.tp;
    EXPECT_EQ(s.Baudrate, 0u) << c.tp;
  }
}

TEST(CcpConnection, DroppedConnections) {
  struct Case {
    CcpBlock block;
    std::vector<std::string> messages;
  };
  CcpBlock short_tp;
  short_tp.tp = "0x201 0x201 0x600 0x601 1";
  CcpBlock far_station;
  far_station.tp = "0x201 0x201 0x600 0x601 70000 1";
  CcpBlock long_odt;
  long_odt.qp = "0 LENGTH 300 RASTER 1";
  CcpBlock bad_raster;
  bad_raster.raster = "\"r\" \"r\" 256 300 -1";
  CcpBlock no_source;
  no_source.source = false;
  const Case cases[] = {
      {short_tp, {"E: ASAP1B_CCP TP_BLOB is too short"}},
      {far_station, {"E: CCP station address 70000 cannot be represented (supported range 0..65535); connection ignored"}},
      {long_odt, {"E: LENGTH 300 cannot be represented (supported range 0..255); connection ignored"}},
      {bad_raster,
       {"E: CCP raster channel 256 cannot be represented (supported range 0..255); connection ignored",
        "E: CCP raster unit 300 cannot be represented (supported range 0..255); connection ignored",
        "E: CCP raster rate -1 cannot be represented (supported range 0..4294967295); connection ignored"}},
      {no_source, {}},
  };
  for (const Case& c : cases) {
    const auto b = build_all(c.block.text());
    EXPECT_TRUE(b.records.empty()) << c.block.text();
    EXPECT_EQ(messages(b.log), c.messages) << c.block.text();
  }
}

TEST(CcpConnection, AfterXcpConnectionsInTextOrder) {
  CcpBlock first;
  CcpBlock second;
  second.tp = "0x201 0x201 0x610 0x611 2 1";
  const std::string xcp =
      "/begin IF_DATA XCP /begin PROTOCOL_LAYER 1 0 0 0 0 0 0 0 8 8 /end PROTOCOL_LAYER "
      "/begin XCP_ON_CAN 1 CAN_ID_MASTER 0x100 CAN_ID_SLAVE 0x101 /end XCP_ON_CAN /end IF_DATA\n";
  const auto b = build_all(first.text() + xcp + second.text());
  ASSERT_EQ(b.records.size(), 3u);
  EXPECT_TRUE(b.records[0].IsXcp);
  EXPECT_EQ(b.records[0].Cro, 0x100u);
  EXPECT_FALSE(b.records[1].IsXcp);
  EXPECT_EQ(b.records[1].Cro, 0x600u);
  EXPECT_EQ(b.records[2].Cro, 0x610u);
}

}  // namespace
