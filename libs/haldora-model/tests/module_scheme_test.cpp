/*
 * Checks how apply_module_scheme rewrites the database slots of a CAN bus from the module files in
 * the project, the bus's log_all switch and its ECU commands. Each test stores modules as XML
 * entries, sets a list of slot kinds, runs the scheme and reads the kinds back. Here kind 0 goes
 * with log_all, 5 with UDS/CCP and 15 with XCP. A scripted codec supplies the commands that a pure
 * XCP module generates; if the bus holds exactly those, no kind 5 slot is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenwyr_files/module_commands.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/module_scheme.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
using fenwyr_files::xml_net::ModuleService;
using fenwyr_files::xml_net::ModuleXml;
using haldora_model::project::module_scheme::apply_module_scheme;

// The reference points into p.interfaces and is lost when that vector grows or shrinks.
hp::ProjectInterface& can_interface(hp::Project& p, std::uint8_t index) {
  for (auto& iface : p.interfaces) {
    if (iface.kind == hb::InterfaceKind::Can && iface.index == index) return iface;
  }
  throw std::runtime_error("no CAN interface");
}
hb::BusSettings& bus(hp::Project& p, std::uint8_t index) {
  return std::get<hb::BusSettings>(can_interface(p, index).settings);
}

// A module with a single XCP item and no seed key, which is what makes it count as pure XCP. The
// DAQ list uses the same identifier as dto.
ModuleXml pure_xcp(std::uint8_t can_bus) {
  ModuleXml m;
  m.can_bus = can_bus;
  m.config_ccpxcp.is_xcp = true;
  m.config_ccpxcp.cro = 0x600;
  m.config_ccpxcp.dto = 0x601;
  fenwyr_files::xml_net::ModuleDaqList daq;
  daq.ident = 0x601;
  daq.max_odt = 4;
  daq.max_odt_entries = 7;
  m.config_ccpxcp.daq_list = {daq};
  fenwyr_files::xml_net::ModulePollingItem item;
  item.service = ModuleService::XCP;
  item.signal.bit_count = 16;
  item.signal.start_bit = 8;  // after the packet identifier
  item.signal.service_ident = 0x1000;
  item.signal.name = "rpm";
  m.polling_item_list = {item};
  return m;
}

// Only the item changes to UDS; the XCP settings and the DAQ list stay. The module therefore polls
// no XCP item at all, and no kind 15 slot is expected for it.
ModuleXml mixed(std::uint8_t can_bus) {
  ModuleXml m = pure_xcp(can_bus);
  m.polling_item_list[0].service = ModuleService::UDS;
  m.polling_item_list[0].signal.uds_service_id = 0x22;
  return m;
}

void add_module(hp::Project& p, const std::string& name, const ModuleXml& m) {
  const std::string text = fenwyr_files::xml_net::write_module_xml(m).value();
  hp::ProjectEntry e;
  e.name = name;
  e.content.assign(text.begin(), text.end());
  p.entries.push_back(std::move(e));
}

// type_text records the original position, slot0, slot1 and so on, so a test can tell which of
// several slots of one kind was kept.
void set_slots(hp::Project& p, std::uint8_t index, std::vector<std::uint8_t> kinds) {
  auto& dbs = can_interface(p, index).databases;
  dbs.clear();
  for (std::uint8_t k : kinds) {
    hb::BusDatabase slot;
    slot.flag = k;
    slot.type_text = "slot" + std::to_string(dbs.size());
    dbs.push_back(slot);
  }
}

std::vector<std::uint8_t> kinds(hp::Project& p, std::uint8_t index) {
  std::vector<std::uint8_t> out;
  for (const auto& slot : can_interface(p, index).databases) out.push_back(slot.flag);
  return out;
}

hp::Project fresh() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  return p;
}

// The data is the same for all commands, so two of them differ only by name.
hp::EcuCommand command(std::string name) {
  hp::EcuCommand c;
  c.name = std::move(name);
  c.data = {1};
  return c;
}

// A codec that gives back `generated` on bus 0 as the loaded commands.
testkit::ScriptedCodec codec_giving(std::vector<hp::EcuCommand> generated_a, std::uint8_t bus_index = 0) {
  testkit::ScriptedCodec codec;
  // Exactly one build and one load are scripted, enough for asking about one pure module. The
  // loader captures its values by copy because it runs after this function has returned.
  codec.builds.push_back(std::string("<cfg/>"));
  codec.loads.push_back(testkit::ScriptedCodec::loader([generated_a, bus_index](hp::Project& p) {
    bus(p, bus_index).ecu_commands_a = generated_a;
  }));
  return codec;
}

TEST(ModuleScheme, PureXcpModuleIsPlannable) {
  // Guards the helper itself: if the module could not be planned, the tests built on it would fail
  // for an unrelated reason.
  const auto plan = fenwyr_files::module_commands::check_and_plan(pure_xcp(0));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_TRUE(hp::module_scheme::is_pure_xcp(pure_xcp(0)));
  EXPECT_FALSE(hp::module_scheme::is_pure_xcp(mixed(0)));
  ModuleXml seeded = pure_xcp(0);
  seeded.config_ccpxcp.use_seed_key = true;
  EXPECT_FALSE(hp::module_scheme::is_pure_xcp(seeded));
}

TEST(ModuleScheme, MixedModuleKeepsOneUdsCcpSlotAtTheFirstPlace) {
  hp::Project p = fresh();
  add_module(p, "zezaridad_can0.xml", mixed(0));
  set_slots(p, 0, {1, 5, 29, 5});
  bus(p, 0).ecu_commands_a = {command("uds")};
  testkit::ScriptedCodec codec;  // never asked: the module is not pure XCP
  apply_module_scheme(p, codec);
  // The module polls no XCP item: no XCP slot either.
  EXPECT_EQ(kinds(p, 0), (std::vector<std::uint8_t>{1, 5, 29}));
  // The slot kept is the original second one, not the one from the end moved forward.
  EXPECT_EQ(can_interface(p, 0).databases[1].type_text, "slot1");
  EXPECT_TRUE(codec.calls.empty());
}

TEST(ModuleScheme, CommandsAllFromPureXcpNeedNoUdsCcpSlot) {
  struct Case {
    const char* what;
    std::vector<hp::EcuCommand> on_bus;
    std::vector<std::uint8_t> expected;
  };
  // Commands are compared as a whole list, so one too many and one too few both bring the kind 5
  // slot back.
  const std::vector<Case> cases = {
      {"exactly the module's", {command("G1"), command("G2")}, {15, 29}},
      {"one more command", {command("G1"), command("user"), command("G2")}, {5, 15, 29}},
      {"one of the module's deleted", {command("G1")}, {5, 15, 29}},
  };
  for (const Case& c : cases) {
    hp::Project p = fresh();
    add_module(p, "zezaridad_can0.xml", pure_xcp(0));
    // The second 15 is surplus and goes in every case; whether the leading 5 stays is what the
    // cases decide.
    set_slots(p, 0, {5, 15, 29, 15});
    bus(p, 0).log_all = 0;
    bus(p, 0).ecu_commands_a = c.on_bus;
    auto codec = codec_giving({command("G1"), command("G2")});
    apply_module_scheme(p, codec);
    EXPECT_EQ(kinds(p, 0), c.expected) << c.what;
    EXPECT_EQ(bus(p, 0).ecu_commands_a, c.on_bus) << c.what;  // only a decision, the lists stay
  }
}

// G1 is just what the pure module generates, yet the kind 5 slot is still required because a
// module that is not pure comes first.
TEST(ModuleScheme, LaterPureModuleDoesNotHelpAfterAMixedOne) {
  hp::Project p = fresh();
  add_module(p, "zezaridad_can0.xml", mixed(0));
  add_module(p, "zezaridad_can0_module1.xml", pure_xcp(0));
  set_slots(p, 0, {});
  bus(p, 0).ecu_commands_a = {command("G1")};
  auto codec = codec_giving({command("G1")});
  apply_module_scheme(p, codec);
  // With no slots to start from, the missing ones are appended, XCP before UDS/CCP.
  EXPECT_EQ(kinds(p, 0), (std::vector<std::uint8_t>{15, 5}));
}

TEST(ModuleScheme, LogAllFollowsTheSwitchAndKind29IsLeftAlone) {
  for (const bool on : {false, true}) {
    hp::Project p = fresh();
    add_module(p, "zezaridad_can1.xml", mixed(1));
    // Of the two kind 0 slots one remains with the switch on and none with it off, while the
    // duplicate 29 is not reduced.
    set_slots(p, 1, {0, 29, 0, 29});
    bus(p, 1).log_all = on ? 1 : 0;
    testkit::ScriptedCodec codec;
    apply_module_scheme(p, codec);
    // No commands: no UDS/CCP slot; the module polls no XCP item.
    EXPECT_EQ(kinds(p, 1), on ? (std::vector<std::uint8_t>{0, 29, 29}) : (std::vector<std::uint8_t>{29, 29}));
  }
}

TEST(ModuleScheme, BusesWithoutReadableModulesAreUntouched) {
  hp::Project p = fresh();
  add_module(p, "zezaridad_can0.xml", mixed(0));
  hp::ProjectEntry broken;
  broken.name = "zezaridad_can2.xml";
  // Not parseable as XML, so bus 2 counts as having no module. Bus 3 has no module entry at all,
  // and on both buses even duplicates must stay.
  broken.content = {'<', 'x'};
  p.entries.push_back(broken);
  set_slots(p, 2, {5, 5, 0, 0, 15, 15});
  set_slots(p, 3, {5, 5});
  testkit::ScriptedCodec codec;
  apply_module_scheme(p, codec);
  EXPECT_EQ(kinds(p, 2), (std::vector<std::uint8_t>{5, 5, 0, 0, 15, 15}));
  EXPECT_EQ(kinds(p, 3), (std::vector<std::uint8_t>{5, 5}));
}

}  // namespace
