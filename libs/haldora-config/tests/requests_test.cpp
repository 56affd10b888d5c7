#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <testkit/config_build.hpp>
#include <testkit/temp_dir.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/requests.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/zvd.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace rx = haldora_config::rx;
namespace kind = build::kind;
using b::PropValue;
using build::BuildContext;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::project::OutputMessageRow;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;
using testkit::config_build::ProjectBuilder;
using namespace haldora_config::error;

constexpr std::uint16_t kUds = 41;
constexpr std::uint16_t kXcp = 45;

using Fixture = block_checks::Assembly;

using block_checks::list_u64;
using block_checks::text;

OutputMessageRow row(std::string name, std::uint32_t can_id, std::uint32_t rx_ident, std::uint8_t protocol = 0) {
  OutputMessageRow r;
  r.name = std::move(name);
  r.can_id = can_id;
  r.rx_ident = rx_ident;
  r.protocol_type = protocol;
  r.dlc = 8;
  r.data = {1, 2, 3, 4, 5, 6, 7, 8};
  return r;
}

ProjectInterface can_bus(std::uint8_t number, BusSettings settings = {}) {
  ProjectInterface i;
  i.kind = InterfaceKind::Can;
  i.index = number;
  i.settings = std::move(settings);
  return i;
}

const BusSettings& bus_of(const std::vector<ProjectInterface>& interfaces, std::size_t i) {
  return std::get<BusSettings>(interfaces[i].settings);
}

// ---------------------------------------------------------------------------
// Output messages

TEST(OutputMessage, TypeAndBitRateSwitchGiveExtendedAndFdOption) {
  struct Case {
    std::uint8_t type;
    bool brs;
    bool extended;
    std::uint64_t fd;
  };
  for (const Case& c : {Case{0, true, false, 0}, Case{1, false, true, 0}, Case{1, true, true, 0},
                        Case{2, false, false, 1}, Case{2, true, false, 2}, Case{3, true, true, 2}}) {
    Fixture f;
    auto r = row("m", 0x123, 0);
    r.can_msg_type = c.type;
    r.brs = c.brs;
    auto p = build::output_message_block(f.context, r, {}, 7);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    EXPECT_EQ(f.u64(*p, "IsExtended"), c.extended ? 1u : 0u) << int(c.type) << c.brs;
    EXPECT_EQ(f.u64(*p, "CANFD_Option"), c.fd) << int(c.type) << c.brs;
    EXPECT_EQ(f.u64(*p, "InterfaceUID"), 7u);
    EXPECT_EQ(f.u64(*p, "MessageIdentStart"), 0x123u);
    EXPECT_EQ(f.u64(*p, "MessageIdentEnd"), 0x123u);
  }
}

TEST(OutputMessage, ThreeDataBytesWithDlcEightStayAnEightByteFrame) {
  Fixture f;
  auto r = row("m", 1, 0);
  r.data = {0xAA, 0xBB, 0xCC};
  r.dlc = 8;
  r.period = 100;
  r.timeout = 50;
  r.attempts = 3;
  auto p = build::output_message_block(f.context, r, {}, 7);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(f.u64(*p, "DLC"), 8u);
  const auto data = list_u64(f.at(*p), "DefaultHex");
  ASSERT_GE(data.size(), 3u);
  EXPECT_EQ((std::vector<std::uint64_t>(data.begin(), data.begin() + 3)), (std::vector<std::uint64_t>{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(f.u64(*p, "Period"), 100u);
  EXPECT_EQ(f.u64(*p, "ResponseTimeout"), 50u);
  EXPECT_EQ(f.u64(*p, "ResponseAttempts"), 3u);
  EXPECT_EQ(text(f.at(*p), "Name"), "m");

  // The encoder makes the frame of DLC bytes, the data first.
  b::ZvdConfig configuration;
  ASSERT_TRUE(configuration.add_block(f.at(*p)).has_value());
  auto zvc = zvd::zvd::encode_config(configuration, true);
  ASSERT_TRUE(zvc.has_value());
  auto back = testkit::config_build::read_zvc(*zvc);
  ASSERT_TRUE(back.has_value());
  const auto& message = back->blocks().front();
  EXPECT_EQ(b::get_u64(message.props, "DLC"), 8u);
  EXPECT_EQ(list_u64(message, "DefaultHex"), (std::vector<std::uint64_t>{0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0}));
}

TEST(OutputMessage, InternalParameterChannelsAndTheirUsbCopies) {
  using haldora_model::buses::custom::InternalParameterMessage;
  InternalParameterMessage m1, m2;
  m1.channels.resize(1);
  m1.channels[0].parameter_type = 13;
  m2.channels.resize(1);
  m2.channels[0].parameter_type = 4;
  const std::vector<InternalParameterMessage> two{m1, m2};
  struct Case {
    bool compat;
    bool existing;
    std::size_t usb_messages;
  };
  for (const Case& c : {Case{true, false, 2}, Case{false, false, 1}, Case{false, true, 1}}) {
    Fixture f(c.compat);
    ASSERT_TRUE(build::ensure_usb_interface(f.context).has_value());
    if (c.existing) {
      ASSERT_TRUE(build::usb_message_for_input(f.context, f.context.uid_counter + 2, false));
    }
    auto p = build::output_message_block(f.context, row("m", 1, 0), two, 7);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    EXPECT_EQ(f.of(kind::kUsbMessage).size(), c.usb_messages) << c.compat << c.existing;
    const auto parameters = f.of(kind::kInternalParameter);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(f.u64(parameters[0], "SamplingRate"), 1u);
    EXPECT_EQ(f.u64(parameters[1], "SamplingRate"), 1000u);
  }
  // No internal-parameter messages: no USB copy in either mode.
  for (const bool compat : {false, true}) {
    Fixture f(compat);
    ASSERT_TRUE(build::ensure_usb_interface(f.context).has_value());
    ASSERT_TRUE(build::output_message_block(f.context, row("m", 1, 0), {}, 7).has_value());
    EXPECT_TRUE(f.of(kind::kUsbMessage).empty());
  }
}

TEST(OutputMessage, LoggedRowGetsAnSdMessageUnderTheFirstSdInterface) {
  Fixture f;
  auto r = row("m", 1, 0);
  r.log_tx = true;
  // Without an SD interface nothing is made.
  ASSERT_TRUE(build::output_message_block(f.context, r, {}, 7).has_value());
  EXPECT_TRUE(f.of(kind::kSdMessage).empty());
  auto sd0 = rx::push_new_block(f.context, kind::kSdInterface, 6);
  auto sd1 = rx::push_new_block(f.context, kind::kSdInterface, 6);
  ASSERT_TRUE(sd0 && sd1);
  auto p = build::output_message_block(f.context, r, {}, 7);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(f.of(kind::kSdMessage).size(), 1u);
  const auto sd = f.of(kind::kSdMessage)[0];
  EXPECT_EQ(f.u64(sd, "InterfaceUID"), f.context.uids[*sd0]);
  EXPECT_EQ(f.u64(sd, "InputMessageUID"), f.context.uids[*p]);
}

TEST(OutputMessage, LinkedRowsChainAndWriteTheirUidsBack) {
  Fixture f;
  BusSettings settings;
  settings.ecu_commands_b = {row("a", 1, 0), row("b", 2, 0), row("c", 3, 0)};
  std::vector<ProjectInterface> interfaces{can_bus(0, settings)};
  std::vector<std::size_t> positions;
  for (std::size_t k = 0; k < 3; ++k) {
    auto p = build::output_message_block(f.context, bus_of(interfaces, 0).ecu_commands_b[k], {}, 7);
    ASSERT_TRUE(p.has_value());
    ASSERT_TRUE(build::link_output_message(f.context, *p, k != 0, interfaces, {build::RowList::Cyclic, 0, k}));
    positions.push_back(*p);
  }
  EXPECT_EQ(f.u64(positions[0], "Direction"), 2u);
  EXPECT_EQ(f.u64(positions[1], "Direction"), 1u);
  EXPECT_EQ(f.u64(positions[2], "Direction"), 1u);
  EXPECT_EQ(f.u64(positions[0], "NextOutputMessageID"), f.context.uids[positions[1]]);
  EXPECT_EQ(f.u64(positions[1], "NextOutputMessageID"), f.context.uids[positions[2]]);
  EXPECT_EQ(f.u64(positions[2], "NextOutputMessageID"), 0u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(bus_of(interfaces, 0).ecu_commands_b[k].uid, f.context.uids[positions[k]]);

  // A reference outside the list or to the wrong kind of settings writes nothing.
  auto p = build::output_message_block(f.context, row("d", 4, 0), {}, 7);
  ASSERT_TRUE(build::link_output_message(f.context, *p, false, interfaces, {build::RowList::CustomOutput, 0, 0}));
  ASSERT_TRUE(build::link_output_message(f.context, *p, false, interfaces, {build::RowList::Once, 0, 5}));
  ASSERT_TRUE(build::link_output_message(f.context, *p, false, interfaces, {build::RowList::Once, 3, 0}));
  EXPECT_EQ(bus_of(interfaces, 0).ecu_commands_b[0].uid, f.context.uids[positions[0]]);
}

TEST(OutputMessage, LinkedFirstMessageIsChildWithoutParent) {
  Fixture f;
  std::vector<ProjectInterface> interfaces;
  auto p = build::output_message_block(f.context, row("a", 1, 0), {}, 7);
  auto r = build::link_output_message(f.context, *p, true, interfaces, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ChildWithoutParent{});
}

TEST(DaqItem, NameSizeCountsUtf16UnitsAndTheUidComesLast) {
  Fixture f;
  ASSERT_TRUE(build::daq_item_block(f.context, "\xF0\x9F\x98\x80", 9, 11));
  ASSERT_TRUE(build::daq_item_block(f.context, "rpm", 9, 12));
  const auto items = f.of(37);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(f.u64(items[0], "NameSize"), 2u);
  EXPECT_EQ(f.u64(items[1], "NameSize"), 3u);
  EXPECT_EQ(f.u64(items[1], "DAQID"), 9u);
  EXPECT_EQ(f.u64(items[1], "InputUID"), 12u);
  EXPECT_EQ(f.context.uids[items[0]], 2u);
  EXPECT_EQ(f.context.uids[items[1]], 3u);
}

// ---------------------------------------------------------------------------
// Request chains

// Runs the request chains of the interface at `bus` with a CAN interface
// UID of 100 (taken outside the counter's range of the test).
build::Result<> chains(Fixture& f, std::vector<ProjectInterface>& interfaces, std::size_t bus = 0) {
  return build::module_messages(f.context, interfaces, bus, 100);
}

TEST(RequestChains, TwoOnceAndThreeCyclicUdsRequestsChainAndShareResponses) {
  Fixture f;
  BusSettings s;
  s.ecu_commands_a = {row("once 1", 0x7E0, 0x7E8), row("once 2", 0x7E0, 0x7E8)};
  s.ecu_commands_b = {row("cyclic 1", 0x7E0, 0x7E8, 5), row("cyclic 2", 0x7E0, 0x7E8, 5),
                      row("cyclic 3", 0x7E0, 0x7E8, 5)};
  std::vector<ProjectInterface> interfaces{can_bus(0, s)};
  ASSERT_TRUE(chains(f, interfaces).has_value());
  const auto& rows = bus_of(interfaces, 0);
  std::vector<std::size_t> requests;
  for (const auto& r : rows.ecu_commands_a) requests.push_back(f.by_uid(r.uid));
  for (const auto& r : rows.ecu_commands_b) requests.push_back(f.by_uid(r.uid));
  ASSERT_EQ(requests.size(), 5u);
  // once 1 -> once 2 -> cyclic 1 -> cyclic 2 -> cyclic 3 -> cyclic 1
  const std::vector<std::size_t> next_of{1, 2, 3, 4, 2};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(f.u64(requests[i], "NextOutputMessageID"), f.context.uids[requests[next_of[i]]]) << i;
    EXPECT_EQ(f.u64(requests[i], "Direction"), 1u) << i;
    EXPECT_EQ(f.u64(requests[i], "ResponseTimeout"), 1000u) << i;
  }
  EXPECT_FALSE(rows.ecu_commands_a[0].is_child);
  EXPECT_TRUE(rows.ecu_commands_a[1].is_child);
  EXPECT_TRUE(rows.ecu_commands_b[0].is_child);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(f.u64(requests[i], "Protocol_Type"), 1u);
    EXPECT_EQ(f.u64(requests[i], "ResponseAttempts"), 5u);
    EXPECT_EQ(f.u64(requests[i], "ResponseObligatory"), 1u);
  }
  EXPECT_EQ(f.u64(requests[2], "Protocol_Type"), 5u);
  // One UDS block, starting at the first request; one shared response.
  ASSERT_EQ(f.of(kUds).size(), 1u);
  const auto uds = f.of(kUds)[0];
  EXPECT_EQ(f.u64(uds, "FirstUDSMessageUID"), rows.ecu_commands_a[0].uid);
  EXPECT_EQ(f.u64(uds, "NoResponseTimeout"), 1000u);
  const auto response = f.u64(requests[0], "ResponseUID");
  for (const auto p : requests) EXPECT_EQ(f.u64(p, "ResponseUID"), response);
  EXPECT_EQ(f.u64(uds, "ModuleMessageUID"), response);
  const auto tester = f.by_uid(f.u64(uds, "TesterMessageUID"));
  EXPECT_EQ(text(f.at(tester), "Name"), "Tester Ident");
  EXPECT_EQ(f.u64(tester, "MessageIdentStart"), 0x7E0u);
  EXPECT_EQ(text(f.at(f.by_uid(response)), "Name"), "Module Ident");
  EXPECT_TRUE(f.of(kXcp).empty());
  // Every request is logged.
  EXPECT_EQ(f.context.sd_uids.size(), 5u);
}

TEST(RequestChains, CyclicOnlyFirstRequestIsNotLinked) {
  Fixture f;
  BusSettings s;
  s.ecu_commands_b = {row("c1", 1, 2), row("c2", 1, 2)};
  std::vector<ProjectInterface> interfaces{can_bus(0, s)};
  ASSERT_TRUE(chains(f, interfaces).has_value());
  const auto& rows = bus_of(interfaces, 0).ecu_commands_b;
  EXPECT_FALSE(rows[0].is_child);
  EXPECT_TRUE(rows[1].is_child);
  EXPECT_EQ(f.u64(f.by_uid(rows[1].uid), "NextOutputMessageID"), rows[0].uid);
  ASSERT_EQ(f.of(kUds).size(), 1u);
  EXPECT_EQ(f.u64(f.of(kUds)[0], "FirstUDSMessageUID"), rows[0].uid);
}

TEST(RequestChains, XcpDaqMessagesComeBeforeTheXcpBlock) {
  Fixture f;
  BusSettings s;
  s.ecu_commands_a = {row("CONNECT", 0x100, 0x101, 2)};
  s.daq_idents = {0x200, 0x201, 0x202};
  std::vector<ProjectInterface> interfaces{can_bus(0, s)};
  ASSERT_TRUE(chains(f, interfaces).has_value());
  ASSERT_EQ(f.of(kXcp).size(), 1u);
  const auto xcp = f.of(kXcp)[0];
  EXPECT_EQ(f.u64(xcp, "DAQMessageCount"), 3u);
  const auto daq = list_u64(f.at(xcp), "DAQMessageUID");
  ASSERT_EQ(daq.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto p = f.by_uid(daq[i]);
    EXPECT_LT(p, xcp);
    EXPECT_LT(daq[i], f.context.uids[xcp]);
    EXPECT_EQ(text(f.at(p), "Name"), "Module Ident");
    EXPECT_EQ(f.u64(p, "Protocol_Type"), 2u);
    EXPECT_EQ(f.u64(p, "MessageIdentStart"), 0x200u + i);
  }
  EXPECT_EQ(f.u64(xcp, "FirstMessageUID"), bus_of(interfaces, 0).ecu_commands_a[0].uid);
  EXPECT_EQ(f.u64(f.by_uid(bus_of(interfaces, 0).ecu_commands_a[0].uid), "Protocol_Type"), 2u);
}

TEST(RequestChains, MoreThan255DaqIdentifiersAreALimit) {
  Fixture f;
  BusSettings s;
  s.ecu_commands_a = {row("CONNECT", 0x100, 0x101, 2)};
  for (std::uint32_t i = 0; i < 256; ++i) s.daq_idents.push_back(0x300 + i);
  std::vector<ProjectInterface> interfaces{can_bus(0, s)};
  auto r = chains(f, interfaces);
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().get_if<Limit>(), nullptr) << r.error().text();
  EXPECT_EQ(r.error().get_if<Limit>()->kind, kXcp);
  s.daq_idents.pop_back();
  Fixture g;
  std::vector<ProjectInterface> ok{can_bus(0, s)};
  ASSERT_TRUE(chains(g, ok).has_value());
  EXPECT_EQ(g.u64(g.of(kXcp)[0], "DAQMessageCount"), 255u);
}

TEST(RequestChains, SeedAndKeyLists) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool usb;
    std::vector<std::size_t> seeds;  // request positions
    std::vector<std::size_t> keys;
    std::vector<std::string> files;
    std::size_t usb_messages;
  };
  const std::vector<Case> cases{
      {"pair with USB", {"GET_SEED C:\\keys\\ecu.bin", "Send Key"}, true, {0}, {1}, {"ecu.bin"}, 2},
      {"pair without USB", {"GET_SEED C:\\keys\\ecu.bin", "Send Key"}, false, {}, {}, {}, 0},
      {"lone key first", {"send key", "get_seed  /k/a.key/ ", "SEND KEY"}, true, {1}, {2}, {"a.key"}, 4},
      {"two pairs, the first without a file", {"get_seed ", "send key", "get_seed x", "send key"}, true, {0, 2}, {1, 3}, {"", "x"}, 4},
      {"other names keep the seed", {"get_seed f", "CONNECT", "send key"}, true, {0}, {2}, {"f"}, 2},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.usb) {
      ASSERT_TRUE(build::ensure_usb_interface(f.context).has_value());
    }
    BusSettings s;
    for (const auto& name : c.names) s.ecu_commands_a.push_back(row(name, 0x100, 0x101, 2));
    std::vector<ProjectInterface> interfaces{can_bus(0, s)};
    ASSERT_TRUE(chains(f, interfaces).has_value()) << c.what;
    const auto& rows = bus_of(interfaces, 0).ecu_commands_a;
    std::vector<std::uint64_t> seeds, keys;
    for (const auto i : c.seeds) seeds.push_back(rows[i].uid);
    for (const auto i : c.keys) keys.push_back(rows[i].uid);
    const auto xcp = f.of(kXcp).at(0);
    EXPECT_EQ(list_u64(f.at(xcp), "SeedMessageUID"), seeds) << c.what;
    EXPECT_EQ(list_u64(f.at(xcp), "KeyMessageUID"), keys) << c.what;
    EXPECT_EQ(f.u64(xcp, "SeedKeyCount"), seeds.size()) << c.what;
    const auto* files = b::get_value(f.at(xcp).props, "UnlockFileName");
    ASSERT_NE(files, nullptr);
    const auto* texts = files->get_if<b::TextList>();
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(*texts, c.files) << c.what;
    EXPECT_EQ(f.of(kind::kUsbMessage).size(), c.usb_messages) << c.what;
  }
}

TEST(RequestChains, KeyRequestTakesItsBytesFromUsbAndStreamsTheResponse) {
  Fixture f;
  ASSERT_TRUE(build::ensure_usb_interface(f.context).has_value());
  const auto usb_uid = f.context.uid_counter;
  BusSettings s;
  s.ecu_commands_a = {row("GET_SEED C:\\keys\\ecu.bin", 0x100, 0x101, 2), row("Send Key", 0x100, 0x101, 2)};
  std::vector<ProjectInterface> interfaces{can_bus(0, s)};
  ASSERT_TRUE(chains(f, interfaces).has_value());
  const auto usb = f.of(kind::kUsbMessage);
  ASSERT_EQ(usb.size(), 2u);
  const auto key = f.by_uid(bus_of(interfaces, 0).ecu_commands_a[1].uid);
  EXPECT_EQ(f.u64(key, "InputMessageUID"), f.context.uids[usb[0]]);
  EXPECT_EQ(f.u64(usb[0], "Direction"), 0u);
  EXPECT_EQ(f.u64(usb[0], "InterfaceUID"), usb_uid);
  EXPECT_EQ(f.u64(usb[1], "InterfaceUID"), usb_uid);
  EXPECT_EQ(f.u64(usb[1], "InputUID"), f.u64(f.of(kXcp)[0], "ModuleMessageUID"));
}

TEST(RequestChains, UnlockFileNameTrimsAndTakesTheLastComponent) {
  EXPECT_EQ(build::unlock_file_name("C:\\keys\\ecu.bin"), "ecu.bin");
  EXPECT_EQ(build::unlock_file_name("  /a/b.key/ \t"), "b.key");
  EXPECT_EQ(build::unlock_file_name("plain"), "plain");
  EXPECT_EQ(build::unlock_file_name("   "), "");
  EXPECT_EQ(build::unlock_file_name("dir//"), "");
}

TEST(RequestChains, FilterMessageWithTheRequestIdentifierBecomesTheTester) {
  Fixture f;
  build::CanBusSettings settings;
  settings.can_filters.push_back({0x7E0, 0x7E0, true, false});
  auto filter_uid_before = f.context.uid_counter;
  ASSERT_TRUE(build::can_filter_blocks(f.context, settings, 0, 100, 0).has_value());
  const auto filter = f.by_uid(filter_uid_before + 1);
  BusSettings s;
  s.ecu_commands_a = {row("req", 0x7E0, 0x7E8)};
  std::vector<ProjectInterface> interfaces{can_bus(0, s)};
  ASSERT_TRUE(chains(f, interfaces).has_value());
  EXPECT_EQ(f.u64(f.of(kUds)[0], "TesterMessageUID"), f.context.uids[filter]);
  EXPECT_EQ(f.u64(filter, "Direction"), 1u);
  EXPECT_EQ(text(f.at(filter), "Name"), "Tester Ident");
}

TEST(RequestChains, BusWithoutRequestsGetsNoModuleBlock) {
  Fixture f;
  BusSettings s;
  s.daq_idents = {1, 2};
  std::vector<ProjectInterface> interfaces{can_bus(0, s)};
  ASSERT_TRUE(chains(f, interfaces).has_value());
  EXPECT_TRUE(f.context.blocks.empty());
}

// ---------------------------------------------------------------------------
// The CAN and LIN walk of the assembly

b::ZvdConfig assembled(Project& p, bool compat = false) {
  auto r = build::assemble_blocks(p, {}, compat, false, testkit::config_build::FixedRandom{}.source());
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? std::move(*r) : b::ZvdConfig{};
}

std::vector<const b::ConfigBlock*> blocks_of(const b::ZvdConfig& c, std::uint16_t k) {
  std::vector<const b::ConfigBlock*> out;
  for (const auto& block : c.blocks()) {
    if (block.kind == k) out.push_back(&block);
  }
  return out;
}

TEST(BusWalk, UnusedCanBusKeepsItsUidGap) {
  ProjectBuilder builder;
  auto& p = builder.project();
  BusSettings used;
  used.log_all = 1;
  p.interfaces = {can_bus(0), can_bus(1, used)};
  // Log-all alone does not make a bus used; a database slot does.
  p.interfaces[1].databases.emplace_back();
  const auto c = assembled(p);
  const auto interfaces = blocks_of(c, kind::kCanInterface);
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(b::get_u64(interfaces[0]->props, "PhysicalNumber"), 1u);
  const auto unused_uid = bus_of(p.interfaces, 0).block_uid;
  EXPECT_EQ(bus_of(p.interfaces, 1).block_uid, unused_uid + 1);
  EXPECT_EQ(interfaces[0]->uid, unused_uid + 1);
  EXPECT_EQ(c.find_block(unused_uid), nullptr);
}

TEST(BusWalk, WhatMakesACanBusUsed) {
  using haldora_model::buses::custom::CustomSettings;
  struct Case {
    const char* what;
    std::function<void(Project&)> set;
    bool used;
  };
  const std::vector<Case> cases{
      {"nothing", [](Project&) {}, false},
      {"a database slot", [](Project& p) { p.interfaces[0].databases.emplace_back(); }, true},
      {"a filter", [](Project& p) { std::get<BusSettings>(p.interfaces[0].settings).hardware_filters.emplace_back(); }, true},
      {"a request", [](Project& p) { std::get<BusSettings>(p.interfaces[0].settings).ecu_commands_b.push_back(row("r", 1, 2)); }, true},
      {"a custom row on bus 2",
       [](Project& p) {
         CustomSettings s;
         s.messages.push_back(row("o", 1, 0));
         s.messages.back().can2 = true;
         ProjectInterface i;
         i.kind = InterfaceKind::Custom;
         i.settings = s;
         p.interfaces.push_back(i);
       },
       true},
      {"a custom row on another bus",
       [](Project& p) {
         CustomSettings s;
         s.messages.push_back(row("o", 1, 0));
         s.messages.back().can1 = true;
         ProjectInterface i;
         i.kind = InterfaceKind::Custom;
         i.settings = s;
         p.interfaces.push_back(i);
       },
       false},
      {"a snapshot signal",
       [](Project& p) {
         p.snapshot_files.emplace_back();
         p.snapshot_files.back().items.emplace_back();
         p.snapshot_files.back().items.back().bus = 2;
       },
       true},
  };
  for (const auto& c : cases) {
    ProjectBuilder builder;
    auto& p = builder.project();
    p.interfaces = {can_bus(2)};
    c.set(p);
    auto r = build::assemble_blocks(p, {}, false, false, testkit::config_build::FixedRandom{}.source());
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(blocks_of(*r, kind::kCanInterface).size(), c.used ? 1u : 0u) << c.what;
  }
}

TEST(BusWalk, DownsampledLogAllCopiesPerPartition) {
  ProjectBuilder builder;
  builder.downsampling({10, 0, 5}).trigger(3);
  auto& p = builder.project();
  p.storage.downsample_buses[1] = 1;
  BusSettings s;
  s.log_all = 1;
  p.interfaces = {can_bus(1, s)};
  p.interfaces[0].databases.emplace_back();
  const auto c = assembled(p);
  std::vector<const b::ConfigBlock*> log_all;
  for (const auto* m : blocks_of(c, kind::kCanMessage)) {
    if (b::get_bytes(m->props, "Name") == "Log All") log_all.push_back(m);
  }
  ASSERT_EQ(log_all.size(), 4u);
  std::vector<std::uint64_t> delays;
  for (std::size_t i = 1; i < 4; ++i) delays.push_back(b::get_u64(log_all[i]->props, "Downsampling"));
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{10, 0, 5}));
  EXPECT_EQ(b::get_u64(log_all[0]->props, "MessageIdentEnd"), 0xFFFFFFFFu);
  // Each copy is fed to its partition's SD interface.
  const auto sd_interfaces = blocks_of(c, kind::kSdInterface);
  ASSERT_EQ(sd_interfaces.size(), 4u);
  std::size_t copies = 0;
  for (const auto* m : blocks_of(c, kind::kSdMessage)) {
    const auto input = b::get_u64(m->props, "InputMessageUID");
    for (std::size_t i = 1; i < 4; ++i) {
      if (input == log_all[i]->uid) {
        EXPECT_EQ(b::get_u64(m->props, "InterfaceUID"), sd_interfaces[i]->uid);
        ++copies;
      }
    }
  }
  EXPECT_EQ(copies, 3u);
}

TEST(BusWalk, ErrorsJ1939AndMarkedDatabaseSignals) {
  ProjectBuilder builder;
  auto& p = builder.project();
  BusSettings s;
  s.log_can_errors = 1;
  s.j1939_filters.push_back({0xFEF1, 3, 0xFF, 1});
  p.interfaces = {can_bus(0, s)};
  auto& entry = haldora_model::buses::push_bus_database(p.interfaces[0].databases, 1);
  dbc::model::DbcMessage marked, unmarked;
  marked.Name = "Engine";
  marked.CANID = 0x100;
  marked.Items.resize(3);
  marked.Items[0].Name = "a";
  marked.Items[0].Log = true;
  marked.Items[2].Name = "c";
  marked.Items[2].Log = true;
  unmarked.Items.resize(1);
  entry.database->Messages = {marked, unmarked};
  auto c = assembled(p);
  ASSERT_EQ(blocks_of(c, 15).size(), 1u);
  EXPECT_EQ(b::get_u64(blocks_of(c, 15)[0]->props, "InterfaceID"), bus_of(p.interfaces, 0).block_uid);
  const b::ConfigBlock* j1939 = nullptr;
  const b::ConfigBlock* engine = nullptr;
  for (const auto* m : blocks_of(c, kind::kCanMessage)) {
    if (b::get_bytes(m->props, "Name") == "J1939Filter 0") j1939 = m;
    if (b::get_bytes(m->props, "Name") == "Engine") engine = m;
  }
  ASSERT_NE(j1939, nullptr);
  EXPECT_EQ(b::get_u64(j1939->props, "MessageIdentStart"), 0xFEF1u);
  EXPECT_EQ(b::get_u64(j1939->props, "J1939Source"), 3u);
  EXPECT_EQ(b::get_u64(j1939->props, "IsExtended"), 1u);
  EXPECT_EQ(b::find_prop(j1939->props, "Active"), std::nullopt);
  EXPECT_NE(b::get_value(j1939->extra, "Active"), nullptr);
  ASSERT_NE(engine, nullptr);
  const auto signals = blocks_of(c, kind::kCanSignal);
  ASSERT_EQ(signals.size(), 2u);
  for (const auto* s : signals) EXPECT_EQ(b::get_u64(s->props, "MessageUID"), engine->uid);
  // The J1939 filter does not stop the bytes from decoding.
  auto zvc = zvd::zvd::encode_config(c, true);
  ASSERT_TRUE(zvc.has_value());
  EXPECT_TRUE(testkit::config_build::read_zvc(*zvc).has_value());
}

TEST(BusWalk, LinLogAllMessagesAndScheduleFrames) {
  ProjectBuilder builder;
  auto& p = builder.project();
  LinSettings lin;
  lin.master_mode = 1;
  lin.log_all = 1;
  haldora_model::buses::LinFrame frame;
  frame.data = {9, 9};
  frame.dlc = 2;
  lin.frames = {frame};
  ProjectInterface i;
  i.kind = InterfaceKind::Lin;
  i.index = 0;
  i.settings = lin;
  p.interfaces = {i};
  p.lin_schedule_draft_1 = haldora_model::project::LinScheduleDraft{
      "t", {{"f1", 10, 0x10, 2}, {"f2", 20, 0x11, 4}, {"f3", 30, 0x12, 8}}};
  for (const bool compat : {false, true}) {
    Project copy = p;
    const auto c = assembled(copy, compat);
    const auto lin_blocks = blocks_of(c, 32);
    ASSERT_EQ(lin_blocks.size(), 1u);
    EXPECT_EQ(b::get_u64(lin_blocks[0]->props, "MasterMode"), 1u);
    const auto frames = blocks_of(c, kind::kLinMessage);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(b::get_bytes(frames[0]->props, "Name"), "Log All");
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(b::get_u64(frames[2 + k]->props, "ScheduleTablePosition"), k + 1);
      EXPECT_EQ(b::get_u64(frames[2 + k]->props, "MessageIdentStart"), 0x10 + k);
    }
    for (const auto* fr : frames) EXPECT_EQ(b::get_u64(fr->props, "InterfaceID"), lin_blocks[0]->uid);
    const auto& data = std::get<LinSettings>(copy.interfaces[0].settings).frames[0].data;
    EXPECT_EQ(data, compat ? (std::vector<std::uint8_t>{0, 0}) : (std::vector<std::uint8_t>{9, 9}));
  }
  // Master mode without a schedule, no log-all and no frames: no block, no UID.
  Project bare = ProjectBuilder().build();
  ProjectInterface quiet;
  quiet.kind = InterfaceKind::Lin;
  quiet.settings = LinSettings{};
  bare.interfaces = {quiet};
  const auto c = assembled(bare);
  EXPECT_TRUE(blocks_of(c, 32).empty());
}

}  // namespace

namespace {

TEST(BuildZvcBytes, SameBytesAsTheFullBuild) {
  auto xsd = zvd::xml::load_schema(testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd"));
  ASSERT_TRUE(xsd.has_value());
  ProjectBuilder builder;
  builder.usb_live();
  BusSettings s;
  s.log_all = 1;
  s.ecu_commands_a = {row("get_seed k", 1, 2, 2), row("send key", 1, 2, 2)};
  s.ecu_commands_b = {row("c", 3, 4)};
  builder.project().interfaces = {can_bus(0, s)};
  const Project p = builder.build();
  auto random = testkit::config_build::FixedRandom{}.source();
  auto full = build::build_config(p, *xsd, false, {}, random);
  auto bytes = build::build_zvc_bytes(p, false, {}, random);
  ASSERT_TRUE(full && bytes);
  EXPECT_EQ(*bytes, full->zvc);
  EXPECT_GT(bytes->size(), 100u);
}

}  // namespace

namespace {

TEST(RequestChains, MoreThan255SeedAndKeyPairsAreALimit) {
  for (const std::size_t pairs : {255u, 256u}) {
    Fixture f;
    ASSERT_TRUE(build::ensure_usb_interface(f.context).has_value());
    BusSettings s;
    for (std::size_t i = 0; i < pairs; ++i) {
      s.ecu_commands_a.push_back(row("get_seed k", 1, 2, 2));
      s.ecu_commands_a.push_back(row("send key", 1, 2, 2));
    }
    std::vector<ProjectInterface> interfaces{can_bus(0, s)};
    auto r = chains(f, interfaces);
    if (pairs == 255) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(f.u64(f.of(kXcp)[0], "SeedKeyCount"), 255u);
    } else {
      ASSERT_FALSE(r.has_value());
      ASSERT_NE(r.error().get_if<Limit>(), nullptr);
    }
  }
}

TEST(RequestChains, FirstRequestOfALaterBusIsNotLinkedAndLaterOnesFollowIt) {
  Fixture f;
  BusSettings a, b;
  a.ecu_commands_b = {row("a1", 1, 2)};
  b.ecu_commands_a = {row("b1", 3, 4), row("b2", 3, 4)};
  std::vector<ProjectInterface> interfaces{can_bus(0, a), can_bus(1, b)};
  ASSERT_TRUE(build::module_messages(f.context, interfaces, 0, 100).has_value());
  ASSERT_TRUE(build::module_messages(f.context, interfaces, 1, 101).has_value());
  const auto a1 = f.by_uid(bus_of(interfaces, 0).ecu_commands_b[0].uid);
  const auto b1 = f.by_uid(bus_of(interfaces, 1).ecu_commands_a[0].uid);
  const auto b2 = f.by_uid(bus_of(interfaces, 1).ecu_commands_a[1].uid);
  // The cyclic list of bus 0 points back at itself; bus 1 starts a chain of its own.
  EXPECT_EQ(f.u64(a1, "NextOutputMessageID"), f.context.uids[a1]);
  EXPECT_EQ(f.u64(b1, "NextOutputMessageID"), f.context.uids[b2]);
  EXPECT_EQ(f.of(kUds).size(), 2u);
  EXPECT_EQ(f.u64(b1, "InterfaceUID"), 101u);
}

}  // namespace
