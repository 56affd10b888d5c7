// The XCP-on-CAN setup build: input checks in their order, ODT packing, and
// agreement of every placement with the DAQ planner.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editors/xcp/setup.hpp"
#include "fenwyr_files/module_commands.hpp"
#include "fenwyr_files/xml_net.hpp"

namespace xcp_setup_test {

using namespace haldora::editors::xcp;

XcpItem item(std::string name, std::uint16_t bit_offset, std::uint16_t bits, std::uint8_t daq = 0) {
  XcpItem it;
  it.polling.signal.name = std::move(name);
  it.polling.signal.start_bit = bit_offset;
  it.polling.signal.bit_count = bits;
  it.polling.signal.service_ident = 0x1000;
  it.polling.service = fenwyr_files::xml_net::ModuleService::XCP;
  it.use = true;
  it.daq = daq;
  return it;
}

XcpSetupInputs inputs(std::uint16_t odt_size = 0, std::uint8_t timestamp = 0) {
  XcpSetupInputs s;
  XcpConnection c;
  c.settings.odt_size = odt_size;
  c.settings.timestamp = timestamp;
  c.settings.min_daq = 0;
  fenwyr_files::xml_net::ModuleDaqList list;
  list.daq_index = 0;
  list.first_pid = 0;
  list.ident = 0x300;
  c.settings.daq_list.push_back(list);
  s.connection = c;
  s.cro_text = "100";
  s.dto_text = "101";
  s.station_text = "0";
  s.rate = 2;
  return s;
}

std::string failure(const XcpSetupInputs& s) {
  auto r = build_xcp_setup(s);
  return r ? std::string("<ok>") : r.error();
}

TEST(XcpSetupBuild, IdentifierStationAndRateChecks) {
  struct Case {
    std::string cro, station;
    std::optional<std::size_t> rate;
    std::string expected;
  };
  const Case cases[] = {
      {"0x1a2", "0", 2, "<ok>"},
      {" 1A2 ", "0", 2, "<ok>"},
      {"", "0", 2, std::string(kBadCro)},
      {"0x", "0", 2, std::string(kBadCro)},
      {"G", "0", 2, std::string(kBadCro)},
      {"0x1FFFFFFFF", "0", 2, std::string(kBadCro)},
      {"100", "FFFF", 2, "<ok>"},
      {"100", "10000", 2, std::string(kBadStation)},
      {"100", "0", std::nullopt, std::string(kNoRate)},
      {"100", "0", 5, std::string(kNoRate)},
  };
  for (const Case& c : cases) {
    XcpSetupInputs s = inputs();
    s.connection->items = {item("a", 0, 8)};
    s.cro_text = c.cro;
    s.station_text = c.station;
    s.rate = c.rate;
    EXPECT_EQ(failure(s), c.expected) << c.cro << " / " << c.station;
  }
  XcpSetupInputs s = inputs();
  s.connection->items = {item("a", 0, 8)};
  s.dto_text = "0x";
  EXPECT_EQ(failure(s), kBadDto);
  s = {};
  EXPECT_EQ(failure(s), kNoConnection);
}

TEST(XcpSetupBuild, EditedValuesReplaceTheConnections) {
  XcpSetupInputs s = inputs();
  s.connection->items = {item("a", 0, 8)};
  s.cro_text = " 1A2 ";
  s.dto_text = "0x1a3";
  s.station_text = "FFFF";
  s.rate = 4;
  auto r = build_xcp_setup(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->connection.cro, 0x1A2u);
  EXPECT_EQ(r->connection.dto, 0x1A3u);
  EXPECT_EQ(r->connection.station_address, 0xFFFF);
  EXPECT_EQ(r->connection.baudrate, 125000u);
  EXPECT_EQ(r->connection.byte_order, fenwyr_files::xml_net::ModuleByteOrder::Intel);  // unset: MSB last
  s.byte_order = 0;
  EXPECT_EQ(build_xcp_setup(s)->connection.byte_order, fenwyr_files::xml_net::ModuleByteOrder::Motorola);
  s.byte_order = 1;
  EXPECT_EQ(build_xcp_setup(s)->connection.byte_order, fenwyr_files::xml_net::ModuleByteOrder::Intel);
}

struct Placed {
  std::uint16_t pid, bit;
};

TEST(XcpSetupBuild, PacksOdtsAndAgreesWithThePlanner) {
  struct Case {
    std::string what;
    std::uint16_t odt_size;
    std::uint8_t timestamp;
    std::vector<XcpItem> items;
    std::vector<Placed> placed;
  };
  const Case cases[] = {
      // With the timestamp the first ODT carries 3 bytes, the next ones 7.
      {"timestamp", 0, 4, {item("a", 0, 24), item("b", 0, 8), item("c", 0, 56)}, {{0, 8}, {1, 8}, {2, 8}}},
      {"first full", 0, 4, {item("a", 0, 16), item("b", 0, 8)}, {{0, 8}, {0, 24}}},
      // 1 bit at offset 7 takes one byte, 2 bits two.
      {"one bit", 0, 0, {item("a", 7, 1), item("b", 0, 48)}, {{0, 15}, {0, 16}}},
      {"two bits", 0, 0, {item("a", 7, 2), item("b", 0, 48)}, {{0, 15}, {1, 8}}},
      // The next ODT gets PID + 1 and bit 8 + offset mod 8.
      {"next odt", 0, 0, {item("a", 0, 48), item("b", 13, 16)}, {{0, 8}, {1, 13}}},
  };
  for (const Case& c : cases) {
    XcpSetupInputs s = inputs(c.odt_size, c.timestamp);
    s.connection->items = c.items;
    auto r = build_xcp_setup(s);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    ASSERT_EQ(r->items.size(), c.placed.size()) << c.what;
    for (std::size_t i = 0; i < c.placed.size(); ++i) {
      EXPECT_EQ(r->items[i].pid, c.placed[i].pid) << c.what << " item " << i;
      EXPECT_EQ(r->items[i].bit_position, c.placed[i].bit) << c.what << " item " << i;
    }
    // The planner reads the same layout back and accepts it.
    const auto module = setup_module(*r, 0);
    EXPECT_FALSE(fenwyr_files::module_commands::validate_module(module)) << c.what;
  }
}

TEST(XcpSetupBuild, PlacementRefusals) {
  XcpSetupInputs s = inputs(0, 4);
  s.connection->items = {item("big", 0, 32), item("b", 0, 8)};
  EXPECT_EQ(failure(s), kFirstOdtOverflow);  // later ODTs would hold 4 bytes

  s = inputs();
  s.connection->settings.daq_list[0].first_pid = static_cast<std::int16_t>(-1);
  XcpItem polled = item("p", 0, 8);
  polled.poll = true;
  s.connection->items = {polled};
  EXPECT_EQ(failure(s), "<ok>");
  s.connection->items.push_back(item("d", 0, 8));
  EXPECT_EQ(failure(s), "DAQ 0 needs a known first PID.");

  s = inputs();
  s.connection->items = {item("x", 0, 8, 7)};
  EXPECT_EQ(failure(s), "x: select an available DAQ list or short upload.");
  s.connection->items = {item("", 0, 8, 7)};
  EXPECT_EQ(failure(s), "Item: select an available DAQ list or short upload.");

  s = inputs();
  s.connection->settings.odt_entry_size = 2;
  s.connection->settings.daq_list[0].max_odt_entries = 2;
  s.connection->items = {item("w", 0, 48)};
  EXPECT_EQ(failure(s), "w: needs 3 ODT entries; DAQ 0 allows 2.");

  s = inputs();
  s.connection->items = {item("e", 0, 8)};
  s.connection->items[0].error = "e: cannot be measured";
  EXPECT_EQ(failure(s), "e: cannot be measured");
}

TEST(XcpSetupBuild, TooManyOdtsAtTheLastPid) {
  // From the highest first PID, full ODTs climb to PID 65535; one more is refused.
  XcpSetupInputs s = inputs();
  s.connection->settings.daq_list[0].first_pid = 0x7FFF;
  s.connection->items.assign(0xFFFF - 0x7FFF + 2, item("a", 0, 56));
  EXPECT_EQ(failure(s), kTooManyOdts);
  s.connection->items.pop_back();
  EXPECT_NE(failure(s), kTooManyOdts);  // fits; the planner then refuses PIDs past its range
}

TEST(XcpSetupBuild, NoItemOnlyAfterTheIdentifierChecks) {
  XcpSetupInputs s = inputs();
  s.connection->items = {item("a", 0, 8)};
  s.connection->items[0].use = false;
  EXPECT_EQ(failure(s), kNoItem);
  s.cro_text = "";
  EXPECT_EQ(failure(s), kBadCro);
  s.cro_text = "100";
  s.rate.reset();
  EXPECT_EQ(failure(s), kNoRate);
}

TEST(XcpSetupBuild, KeepLayoutKeepsStoredPlacements) {
  XcpSetupInputs s = inputs();
  XcpItem a = item("a", 0, 8);
  a.pid = 0;
  a.bit_position = 16;
  XcpItem b = item("b", 0, 8);
  b.pid = 0;
  b.bit_position = 8;
  s.connection->items = {a, b};
  s.loaded = s.connection;
  s.use_as_loaded = {true, true};
  s.keep_layout = true;
  auto r = build_xcp_setup(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->items[0].bit_position, 16);
  EXPECT_EQ(r->items[1].bit_position, 8);
  // A changed Use flag re-packs.
  s.use_as_loaded = {true, false};
  r = build_xcp_setup(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->items[0].bit_position, 8);
  EXPECT_EQ(r->items[1].bit_position, 16);
}

}  // namespace xcp_setup_test

namespace xcp_setup_test {

// The preview keeps its last build: each edit is built again, and every
// outcome is the one a fresh build of the same inputs gives.
TEST(XcpSetupBuild, ThePreviewBuildsAgainOnlyForChangedInputs) {
  XcpSetupInputs s = inputs();
  s.connection->items = {item("A", 0, 8), item("B", 0, 16)};
  XcpSetupMemo memo;
  const auto* first = &preview_xcp_setup(s, memo);
  ASSERT_TRUE(*first);
  EXPECT_EQ(&preview_xcp_setup(s, memo), first);
  EXPECT_EQ(preview_xcp_setup(s, memo), build_xcp_setup(s));
  const std::vector<std::function<void(XcpSetupInputs&)>> edits = {
      [](XcpSetupInputs& x) { x.cro_text = "zz"; },
      [](XcpSetupInputs& x) { x.cro_text = "0x1a2"; },
      [](XcpSetupInputs& x) { x.connection->items[1].use = false; },
      [](XcpSetupInputs& x) { x.connection->items[0].polling.signal.bit_count = 64 * 8; },
      [](XcpSetupInputs& x) { x.connection->items[0].polling.signal.bit_count = 4; },
      [](XcpSetupInputs& x) { x.rate.reset(); },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    edits[i](s);
    EXPECT_EQ(preview_xcp_setup(s, memo), build_xcp_setup(s)) << "edit " << i;
    ASSERT_TRUE(memo.inputs);
    EXPECT_EQ(*memo.inputs, s) << "edit " << i;
  }
}

}  // namespace xcp_setup_test
