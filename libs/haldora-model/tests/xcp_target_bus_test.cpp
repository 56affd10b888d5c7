/*
 * Checks how a module's planned messages become the commands of a CAN bus by way of the
 * configuration codec. `target_can_bus` plans the messages, sets them on the module's bus in a
 * project, has the codec build that project's XML and load it again, and returns the two command
 * lists of the loaded bus. A scripted codec answers from its queues of builds and loads and notes
 * the calls made to it. The tests cover the conversion of one row, the whole round trip, and the
 * text returned when a step along the way fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenwyr_files/module_commands.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/xcp.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

namespace hp = haldora_model::project;
namespace xcp = haldora_model::project::xcp;
using fenwyr_files::output_messages::MessageRow;
using fenwyr_files::xml_net::ModuleXml;
using haldora_model::buses::BusSettings;

// The pointer leads into the project and lasts only as long as its interfaces do. It is null when
// the bus is missing and also when the interface holds another type of settings.
BusSettings* can_bus(hp::Project& p, std::uint8_t index) {
  for (auto& iface : p.interfaces) {
    if (iface.kind == haldora_model::buses::InterfaceKind::Can && iface.index == index) {
      return std::get_if<BusSettings>(&iface.settings);
    }
  }
  return nullptr;
}

TEST(CommandFromRow, EveryFieldHasItsPlace) {
  MessageRow row;
  row.identifier = 0x7E0;
  row.period = 100;
  row.delay = 20;
  row.can = {true, false, true, false};
  // The names cross over: the row's `chain` becomes the command's `linked`, and the row's `linked`
  // becomes `is_child`. Both are flipped further down to show that neither is read for the other.
  row.chain = true;
  row.linked = false;
  row.type_code = 3;
  row.brs = true;
  row.byte_count = 12;
  row.data = {0x22, 0xF1, 0x90};
  row.name = "read";
  row.rx_identifier = 0x7E8;
  row.timeout = 50;
  row.attempts = 3;
  row.protocol = 2;
  row.log_tx = true;
  const hp::EcuCommand c = xcp::command_from_row(row);
  EXPECT_EQ(c.can_id, 0x7E0u);
  EXPECT_EQ(c.period, 100u);
  EXPECT_EQ(c.delay, 20u);
  EXPECT_TRUE(c.can0);
  EXPECT_FALSE(c.can1);
  EXPECT_TRUE(c.can2);
  EXPECT_FALSE(c.can3);
  EXPECT_TRUE(c.linked);
  EXPECT_FALSE(c.is_child);
  EXPECT_EQ(c.can_msg_type, 3);
  EXPECT_TRUE(c.brs);
  // The length comes from `byte_count`, 12, and not from the three bytes in `data`.
  EXPECT_EQ(c.dlc, 12);
  EXPECT_EQ(c.data, row.data);
  EXPECT_EQ(c.name, "read");
  EXPECT_EQ(c.rx_ident, 0x7E8u);
  EXPECT_EQ(c.timeout, 50u);
  EXPECT_EQ(c.attempts, 3);
  EXPECT_EQ(c.protocol_type, 2);
  EXPECT_TRUE(c.log_tx);
  // A row carries no block numbers, so both stay 0 until a configuration has been built and
  // loaded.
  EXPECT_EQ(c.uid, 0);
  EXPECT_EQ(c.next_output_id, 0);
  row.chain = false;
  row.linked = true;
  const hp::EcuCommand follower = xcp::command_from_row(row);
  EXPECT_TRUE(follower.is_child);
  EXPECT_FALSE(follower.linked);
}

// A codec whose build remembers the bus it was given and whose load puts
// those commands back, numbered as a builder would number its blocks.
struct RoundTripCodec : testkit::ScriptedCodec {
  // Stays empty when no build took place or the project had no such bus, which the test checks
  // before reading it.
  std::optional<BusSettings> built_bus;
  std::uint8_t bus_index = 0;
  std::expected<std::string, std::string> build_configuration_xml(hp::Project& project) override {
    // The settings are copied during the build, since the project belongs to the caller and may be
    // gone by the time the test compares.
    if (BusSettings* bus = can_bus(project, bus_index)) built_bus = *bus;
    return testkit::ScriptedCodec::build_configuration_xml(project);
  }
};

// The polling item gives the planner something to plan. The list identifier 0x321 and the CAN FD
// flag are there to be found again in the bus settings.
ModuleXml uds_module(std::uint8_t bus) {
  ModuleXml m;
  m.can_bus = bus;
  m.address_size = 2;
  fenwyr_files::xml_net::ModulePollingItem item;
  item.signal.uds_service_id = 0x22;
  item.signal.service_ident = 0xF190;
  item.signal.bit_count = 16;
  item.signal.name = "vin";
  item.rx_ident = 0x7E8;
  item.tx_ident = 0x7E0;
  m.polling_item_list = {item};
  fenwyr_files::xml_net::ModuleDaqList daq;
  daq.ident = 0x321;
  m.config_ccpxcp.daq_list = {daq};
  m.config_ccpxcp.is_canfd = true;
  return m;
}

TEST(TargetCanBus, CommandsComeBackThroughTheCodec) {
  const ModuleXml module = uds_module(2);
  const auto plan = fenwyr_files::module_commands::check_and_plan(module);
  ASSERT_TRUE(plan) << plan.error();
  // With both lists empty, the comparisons below would pass without comparing anything.
  ASSERT_FALSE(plan->single.empty() && plan->repeat.empty());

  RoundTripCodec codec;
  codec.bus_index = 2;
  codec.builds.push_back(std::string("<built/>"));
  // The load reads `built_bus`, which the build has to fill first. Only the second list gets uid
  // 17, so finding 17 in the result shows that it comes from the loaded project and not from the
  // commands that went in.
  codec.loads.push_back([&codec](hp::Project& p, std::string_view text, bool) -> std::expected<void, std::string> {
    EXPECT_EQ(text, "<built/>");
    BusSettings* bus = can_bus(p, 2);
    bus->ecu_commands_a = codec.built_bus->ecu_commands_a;
    bus->ecu_commands_b = codec.built_bus->ecu_commands_b;
    for (auto& c : bus->ecu_commands_b) c.uid = 17;
    return {};
  });
  const auto generated = xcp::target_can_bus(codec, module);
  ASSERT_TRUE(generated) << generated.error();
  ASSERT_TRUE(codec.built_bus);
  EXPECT_EQ(codec.built_bus->can_fd, 1);
  EXPECT_EQ(codec.built_bus->daq_idents, (std::vector<std::uint32_t>{0x321}));
  ASSERT_EQ(codec.built_bus->ecu_commands_a.size(), plan->single.size());
  ASSERT_EQ(codec.built_bus->ecu_commands_b.size(), plan->repeat.size());
  for (std::size_t i = 0; i < plan->single.size(); ++i) {
    EXPECT_EQ(codec.built_bus->ecu_commands_a[i], xcp::command_from_row(plan->single[i]));
  }
  EXPECT_EQ(generated->a, codec.built_bus->ecu_commands_a);
  ASSERT_EQ(generated->b.size(), plan->repeat.size());
  for (const auto& c : generated->b) EXPECT_EQ(c.uid, 17);
  ASSERT_EQ(codec.calls.size(), 2u);
  EXPECT_TRUE(codec.calls[1].from_archive);
}

TEST(TargetCanBus, FailureTexts) {
  {
    testkit::ScriptedCodec codec;
    // There is no CAN bus 7, and this is found before the codec is used at all.
    EXPECT_EQ(xcp::target_can_bus(codec, uds_module(7)).error(), xcp::kNoCanBus);
    EXPECT_TRUE(codec.calls.empty());
  }
  {
    testkit::ScriptedCodec codec;
    codec.builds.push_back(std::unexpected(std::string("build broke")));
    EXPECT_EQ(xcp::target_can_bus(codec, uds_module(0)).error(), "build broke");
  }
  {
    testkit::ScriptedCodec codec;
    codec.builds.push_back(std::string("x"));
    codec.loads.push_back(testkit::ScriptedCodec::failing("load broke"));
    EXPECT_EQ(xcp::target_can_bus(codec, uds_module(0)).error(), "load broke");
  }
  {
    testkit::ScriptedCodec codec;
    codec.builds.push_back(std::string("x"));
    // The load succeeds but leaves a project without interfaces. That has its own text, apart from
    // the one for a bus missing at the start.
    codec.loads.push_back(testkit::ScriptedCodec::loader([](hp::Project& p) { p.interfaces.clear(); }));
    EXPECT_EQ(xcp::target_can_bus(codec, uds_module(0)).error(), xcp::kNoGeneratedBus);
  }
  {
    // The planner's refusal is passed on as it is.
    ModuleXml m = uds_module(0);
    // 0x12345 is above 0xFFFF, the most that the module's two address bytes can hold.
    m.polling_item_list[0].signal.service_ident = 0x12345;
    const auto plan = fenwyr_files::module_commands::check_and_plan(m);
    ASSERT_FALSE(plan);
    testkit::ScriptedCodec codec;
    EXPECT_EQ(xcp::target_can_bus(codec, m).error(), plan.error());
    EXPECT_TRUE(codec.calls.empty());
  }
}

}  // namespace
