// The XCP editor's apply job: the file-name rule, the record's refusals, the
// other modules on the bus, and the whole road through the program's codec
// and the configuration schema, with the written module and the built
// configuration checked by xmllint.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "config_service.hpp"
#include "app/config_codec.hpp"
#include "editors/xcp/apply_job.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora_config/service.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/xcp.hpp"
#include "haldora_services/xcp/preparation.hpp"
#include "testkit/config_build.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace xcp_apply_job_test {

namespace fs = std::filesystem;
namespace xml_net = fenwyr_files::xml_net;
namespace hx = haldora_model::project::xcp;
using namespace haldora::editors::xcp;

using config_test::service;

// A dedicated XCP module on `bus`: CRO `cro`, DTO cro + 1, one DAQ list on
// `daq_ident`, two DAQ items.
ModuleXml xcp_module(std::uint8_t bus, std::uint32_t rate = 500000, std::uint32_t cro = 0x100,
                     std::uint32_t daq_ident = 0x300) {
  // The record takes the same road as the editor's: form inputs go through build_xcp_setup and
  // then setup_module. The tests so start from a module the editor could have written, and change
  // single fields of it where a case needs that.
  XcpSetupInputs s;
  XcpConnection c;
  c.settings.min_daq = 0;
  xml_net::ModuleDaqList list;
  list.daq_index = 0;
  list.first_pid = 0;
  list.ident = daq_ident;
  c.settings.daq_list.push_back(list);
  for (const char* name : {"EngineSpeed", "CoolantTemp"}) {
    XcpItem item;
    item.polling.signal.name = name;
    item.polling.signal.bit_count = 16;
    item.polling.signal.service_ident = 0x1000;
    item.polling.service = xml_net::ModuleService::XCP;
    item.use = true;
    c.items.push_back(item);
  }
  s.connection = c;
  s.use_as_loaded = {true, true};
  // The form holds identifiers as text, written here in hex without a prefix: 0x100 becomes "100"
  // for the CRO and "101" for the DTO.
  s.cro_text = fmt::format("{:X}", cro);
  s.dto_text = fmt::format("{:X}", cro + 1);
  s.station_text = "0";
  // The form's rate is an index into kXcpRates, not a bit rate. A rate that is not in the table
  // leaves s.rate as it was.
  for (std::size_t i = 0; i < kXcpRates.size(); ++i) {
    if (kXcpRates[i].bit_rate == rate) s.rate = i;
  }
  auto setup = build_xcp_setup(s);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. After
  // a failed build the test is marked failed and goes on with an empty module.
  EXPECT_TRUE(setup) << (setup ? "" : setup.error());
  return setup ? setup_module(*setup, bus) : ModuleXml{};
}

// A project with CAN buses 0 to 2.
Project bench_project() {
  return testkit::config_build::ProjectBuilder().name("Bench").can_bus(0).can_bus(1).can_bus(2).build();
}

// The bytes are what a project entry stores as content. If writing fails, the calling test is
// marked failed and gets an empty vector.
std::vector<std::uint8_t> bytes_of(const ModuleXml& module) {
  auto text = xml_net::write_module_xml(module);
  EXPECT_TRUE(text);
  return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t>{};
}

// Kind and index are both compared, as interfaces of other kinds can carry the same index. The
// result refers into `project`, which must outlive it.
const haldora_model::buses::BusSettings& can_bus(const Project& project, std::uint8_t bus) {
  for (const auto& iface : project.interfaces) {
    if (iface.kind == haldora_model::buses::InterfaceKind::Can && iface.index == bus)
      return std::get<haldora_model::buses::BusSettings>(iface.settings);
  }
  // A reference cannot stand for "not found", so a missing bus throws; gtest reports the exception
  // as a failure of the running test.
  throw std::runtime_error("no CAN bus");
}

// An empty refusal means the name is accepted. Letter case does not count, and "_module" may
// follow with or without digits. On bus 1 the name with can10 is refused as no entry name, while
// the one with can2 is refused as another bus's.
TEST(XcpApplyJob, FileNameRule) {
  const struct {
    const char* name;
    std::uint8_t bus;
    std::string_view refusal;
  } cases[] = {
      {"zezaridad_can1.xml", 1, ""},
      {"zezaridad_can1_module.xml", 1, ""},
      {"ZEZARIDAD_CAN1_MODULE12.XML", 1, ""},
      {"zezaridad_can10_module0.xml", 1, kNameNotEntry},
      {"zezaridad_can1_module1a.xml", 1, kNameNotEntry},
      {"zezaridad_can1_mod.xml", 1, kNameNotEntry},
      {"zezaridad_can2.xml", 1, kNameNotBus},
      {"module_can1.xml", 1, kNameNotBus},
      {"zezaridad_can1.zpf", 1, kNotXml},
      {"zezaridad_can1", 1, kNotXml},
  };
  for (const auto& c : cases) EXPECT_EQ(module_name_refusal(c.name, c.bus), c.refusal) << c.name;
}

TEST(XcpApplyJob, RecordRefusalsComeBeforeTheCodec) {
  const Project project = bench_project();
  // Each record below is a valid module with one thing changed, so the refusal can come from that
  // change alone. Here a single periodic item beside the polling items is enough.
  ModuleXml mixed = xcp_module(1);
  mixed.periodic_item_list.emplace_back();
  ModuleXml uds = xcp_module(1);
  // The second item keeps the XCP service: one foreign item already makes the module not
  // dedicated.
  uds.polling_item_list[0].service = xml_net::ModuleService::UDS;
  ModuleXml empty = xcp_module(1);
  empty.polling_item_list.clear();
  ModuleXml seed = xcp_module(1);
  seed.config_ccpxcp.use_seed_key = true;
  const struct {
    const char* what;
    ModuleXml record;
    const char* name;
    std::string_view refusal;
  } cases[] = {
      {"mixed protocols", mixed, "zezaridad_can1.xml", kNotDedicated},
      {"a UDS item", uds, "zezaridad_can1.xml", kNotDedicated},
      {"no item", empty, "zezaridad_can1.xml", kNoPollingItem},
      {"seed and key", seed, "zezaridad_can1.xml", kSeedKey},
      {"a name of another bus", xcp_module(1), "zezaridad_can0.xml", kNameNotBus},
  };
  for (const auto& c : cases) {
    // A new codec for each case, so the empty call list checked below speaks for this case alone.
    testkit::ScriptedCodec codec;
    const auto got = prepare_xcp_module(project, c.name, c.record, codec);
    // Must stop the test on failure: reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.refusal) << c.what;
    EXPECT_TRUE(codec.calls.empty()) << c.what;
  }
}

// The whole road: the module goes into a copy of the project, which builds
// into a configuration the schema accepts; the live project stays; OK again
// on the result changes nothing.
TEST(XcpApplyJob, PreparesTheBusAndTheEntryThroughTheProgramCodec) {
  const Project live = bench_project();
  haldora::app::ProgramCodec codec(service());
  const ModuleXml record = xcp_module(1, 250000);
  auto prepared = prepare_xcp_module(live, "Zezaridad_CAN1.xml", record, codec);
  // gtest evaluates the streamed text only when the check fails, so error() is not read from a
  // successful result.
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_TRUE(prepared->has_changes);
  EXPECT_EQ(prepared->can_bus, 1);
  EXPECT_EQ(prepared->module_entry_name, "Zezaridad_CAN1.xml");
  // For bus 1 the snapshot still equals the live project and the prepared copy does not. Together
  // the two checks tell the state the job started from apart from its outcome.
  EXPECT_FALSE(haldora_services::xcp::changed_since(prepared->snapshot, live, 1));
  EXPECT_TRUE(haldora_services::xcp::changed_since(prepared->prepared, live, 1));

  const Project& p = prepared->prepared;
  // The entry was prepared as "Zezaridad_CAN1.xml" and is looked up in small letters, so the
  // lookup must ignore case.
  const auto* entry = haldora_model::project::find_entry(p.entries, "zezaridad_can1.xml");
  ASSERT_NE(entry, nullptr);
  auto back = xml_net::read_module_xml(std::span<const std::uint8_t>(entry->content));
  ASSERT_TRUE(back);
  EXPECT_TRUE(hx::same_setup(*back, record));
  // A reference into the prepared project, used again further down to compare the command counts
  // after the rate change.
  const auto& bus = can_bus(p, 1);
  EXPECT_EQ(bus.bit_rate, 250000u);
  EXPECT_EQ(bus.daq_idents, std::vector<std::uint32_t>{0x300});
  // The commands may sit in either list, so the check fails only when both are empty.
  EXPECT_FALSE(bus.ecu_commands_a.empty() && bus.ecu_commands_b.empty()) << "the module's commands are on the bus";
  EXPECT_EQ(can_bus(p, 0), can_bus(live, 0)) << "other buses stay as they were";
  bool slot = false;
  for (const auto& iface : p.interfaces) {
    if (iface.kind == haldora_model::buses::InterfaceKind::Can && iface.index == 1) {
      for (const auto& d : iface.databases) slot = slot || d.flag == 15;
    }
  }
  EXPECT_TRUE(slot) << "the bus gets its database slot";
  EXPECT_FALSE(hx::module_database_names(p.dbc_databases, "modulexml_can1.dbc").empty());

  // The written module and the configuration built from the prepared
  // project, as xmllint reads them.
  const testkit::TempDir dir;
  const fs::path module_file = dir.write("module.xml", std::string(entry->content.begin(), entry->content.end()));
  // Without a schema xmllint checks well-formedness only; --noout keeps the document itself out of
  // the output, which leaves the error text for the failure message.
  const auto lint = testkit::run_command({"/usr/bin/xmllint", "--noout", module_file.string()});
  EXPECT_EQ(lint.status, 0) << lint.output;
  // The codec takes a mutable Project, so it gets a copy; p is the starting point of the later
  // preparations and must stay as it is.
  Project for_build = p;
  auto built = codec.build_configuration_xml(for_build);
  ASSERT_TRUE(built) << built.error();
  const fs::path config_file = dir.write("config.xml", *built);
  // This time the file is validated against the schema, and xmllint's exit status is 0 only if it
  // conforms.
  const auto schema = testkit::run_command({"/usr/bin/xmllint", "--noout", "--schema",
                                            (testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd").string(),
                                            config_file.string()});
  EXPECT_EQ(schema.status, 0) << schema.output;

  // OK again without edits.
  auto again = prepare_xcp_module(p, "zezaridad_can1.xml", record, codec);
  // The start is now p, which already holds the module. The name given differs from the stored one
  // in letter case, and that alone must not count as a change.
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->has_changes);
  EXPECT_FALSE(haldora_services::xcp::changed_since(again->prepared, p, 1));

  // A new rate replaces the module in place: one entry, the same commands'
  // count, the new rate.
  auto faster = prepare_xcp_module(p, "zezaridad_can1.xml", xcp_module(1, 500000), codec);
  ASSERT_TRUE(faster) << faster.error();
  EXPECT_TRUE(faster->has_changes);
  EXPECT_EQ(can_bus(faster->prepared, 1).bit_rate, 500000u);
  // Commands of the old module left beside the new ones would make this count grow. The identifier
  // list below works alike: 0x300 must stand there once, not twice.
  EXPECT_EQ(can_bus(faster->prepared, 1).ecu_commands_a.size(), bus.ecu_commands_a.size());
  EXPECT_EQ(can_bus(faster->prepared, 1).daq_idents, std::vector<std::uint32_t>{0x300});
  EXPECT_EQ(hx::module_entries(faster->prepared).size(), hx::module_entries(p).size());
}

// The module being prepared has 250 kbit/s, CRO 0x100, DTO 0x101 and DAQ identifier 0x300 in each
// case. A module on the same bus conflicts through another rate or through a shared identifier;
// 0x200, 0x201 and 0x400 share none.
TEST(XcpApplyJob, OtherModulesOnTheBus) {
  const struct {
    const char* what;
    ModuleXml other;
    std::string refusal;  // empty: prepared
  } cases[] = {
      {"another rate", xcp_module(1, 500000, 0x200, 0x400), std::string(kRateConflict)},
      {"the same rate, other identifiers", xcp_module(1, 250000, 0x200, 0x400), ""},
      {"a shared identifier", xcp_module(1, 250000, 0x100, 0x400),
       "An XCP command/response identifier is already used by zezaridad_can1_module2.xml. No setup was changed."},
      {"another bus", xcp_module(2, 500000, 0x100, 0x300), ""},
  };
  haldora::app::ProgramCodec codec(service());
  for (const auto& c : cases) {
    Project project = bench_project();
    // The entry name matters for the third case, whose expected message quotes it.
    hx::find_module_entry(project, "zezaridad_can1_module2.xml", bytes_of(c.other));
    // Only a module on this bus is compared; the other bus's lies elsewhere.
    if (c.other.can_bus != 1) {
      // The entry just added carries a bus 1 name, so it is dropped and the module goes in again
      // under a name of bus 2. It has the same identifiers and another rate, and still must not be
      // refused.
      project.entries.clear();
      hx::find_module_entry(project, "zezaridad_can2.xml", bytes_of(c.other));
    }
    auto got = prepare_xcp_module(project, "zezaridad_can1.xml", xcp_module(1, 250000), codec);
    if (c.refusal.empty()) {
      EXPECT_TRUE(got) << c.what << ": " << (got ? "" : got.error());
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), c.refusal) << c.what;
    }
  }
  // A rate of 0 on either side is no conflict; identifiers of the other
  // addressing kind never overlap.
  Project project = bench_project();
  // Two conflicts are set up, 500 against 250 kbit/s and the shared 0x100, and both are then
  // lifted: the rate becomes 0 and the addressing extended.
  ModuleXml unrated = xcp_module(1, 500000, 0x100, 0x400);
  unrated.config_ccpxcp.baudrate = 0;
  unrated.is_extended = true;
  unrated.config_ccpxcp.is_extended = true;
  hx::find_module_entry(project, "zezaridad_can1_module2.xml", bytes_of(unrated));
  auto got = prepare_xcp_module(project, "zezaridad_can1.xml", xcp_module(1, 250000), codec);
  EXPECT_TRUE(got) << (got ? "" : got.error());
}

// A codec that throws while building: the job's text says so.
struct ThrowingCodec : testkit::ScriptedCodec {
  // Stands for a failure that does not come back as an error value; the exception has to be caught
  // inside apply_xcp_job.
  std::expected<std::string, std::string> build_configuration_xml(Project&) override {
    throw std::runtime_error("schema exploded");
  }
};

TEST(XcpApplyJob, AThrowAndAMissingCodecBecomeTexts) {
  const Project project = bench_project();
  // The setup has connection settings but an empty item list. The codec would throw if it were
  // reached, so kNoPollingItem also shows the order of the checks.
  auto threw = apply_xcp_job(project, "zezaridad_can1.xml", XcpOnCanSetup{xcp_module(1).config_ccpxcp, {}},
                             XcpSchema{std::make_shared<ThrowingCodec>(), {}}, 1);
  ASSERT_FALSE(threw);
  EXPECT_EQ(threw.error(), std::string(kNoPollingItem)) << "an empty setup is refused before the codec";

  XcpOnCanSetup setup;
  const ModuleXml record = xcp_module(1);
  setup.connection = record.config_ccpxcp;
  // Turns the module's polling items back into editor items. The record keeps the DAQ number in
  // uds_service_id, the PID in signal.mode and the bit position in start_bit; the casts narrow
  // them to the widths of the editor's fields.
  for (const auto& p : record.polling_item_list) {
    XcpItem item;
    item.polling = p;
    item.poll = p.short_upload;
    item.daq = static_cast<std::uint8_t>(p.signal.uds_service_id);
    item.pid = static_cast<std::uint16_t>(p.signal.mode);
    item.bit_position = p.signal.start_bit;
    setup.items.push_back(item);
  }
  auto thrown =
      apply_xcp_job(project, "zezaridad_can1.xml", setup, XcpSchema{std::make_shared<ThrowingCodec>(), {}}, 1);
  ASSERT_FALSE(thrown);
  // The job puts its own words in front of the exception's what() text.
  EXPECT_EQ(thrown.error(), "Stopped unexpectedly: schema exploded");
  // An XcpSchema without a codec is refused with a text of its own, though the setup is a valid
  // one.
  auto none = apply_xcp_job(project, "zezaridad_can1.xml", setup, XcpSchema{}, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), std::string(kNoCodec));
}

}  // namespace xcp_apply_job_test
