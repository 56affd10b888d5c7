/*
 * Opens project archives and configuration files built by the tests and checks the resulting
 * project, its warnings and the errors that stop an open. The helpers assemble archive members,
 * write them to a temporary .zpf and hand the path to open_file together with a scripted codec,
 * which stands in for the configuration reader and records its calls. An open uses up one scripted
 * load per configuration, so loads are queued before the call. A member that cannot be used leads
 * to a warning or is passed over, while a refused configuration, unreadable reference members or
 * an unsafe member name end the open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fenwyr_files/module_commands.hpp"
#include "grobuf/records/a2l.hpp"
#include "grobuf/records/ldf.hpp"
#include "haldora_model/project/lin_schedules.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "project_archive_fixture.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace archive_fixture;
namespace pd = haldora_model::project::periodic_drafts;
namespace ls = haldora_model::project::lin_schedules;

// The expected reason comes from the same check that the open runs, so the tests do not repeat its
// wording. A module that passes the check is a test failure here and gives an empty text.
std::string check_failure(const ModuleXml& m) {
  auto plan = fenwyr_files::module_commands::check_and_plan(m);
  EXPECT_FALSE(plan);
  return plan ? std::string() : plan.error();
}

hp::PeriodicMessage unassigned_message() {
  hp::PeriodicMessage m;
  m.name = "Heartbeat";
  m.uid = 1;
  m.can_id = 0x123;
  m.data = {1, 2, 3};
  m.period = 100;
  m.dlc = 8;
  return m;
}

// The project needs its standard interfaces first, otherwise this throws. The reference points
// into p.interfaces and is good as long as that list is not changed.
hb::CustomSettings& custom0(hp::Project& p) {
  for (auto& i : p.interfaces) {
    if (i.kind == hb::InterfaceKind::Custom && i.index == 0) return std::get<hb::CustomSettings>(i.settings);
  }
  throw std::runtime_error("no custom interface");
}

// The drafts a save of a project with a renamed LIN table on bus 0 and one
// unassigned periodic message writes for kConfig.
std::vector<Member> draft_members() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  p.lin_schedule_draft_1 = hp::LinScheduleDraft{"Custom", {}};
  custom0(p).messages = {unassigned_message()};
  // Both drafts are written for the exact text of kConfig, so they belong in an archive whose
  // configuration member holds that text. A draft that cannot be written throws through value()
  // and fails the test at once.
  return {{std::string(ls::kMemberName), bytes(ls::lin_schedules_json(p, kConfig).value())},
          {std::string(pd::kMemberName), bytes(pd::periodic_drafts_json(p, kConfig).value())}};
}

// The record names its trigger, "T1", and the open uses that name to find the trigger the loader
// has added. The database name and the identifier 0x100 are then copied into that trigger.
gc::GroValue trigger_ref(std::string name) {
  gr::TriggerReference r;
  r.Name = std::move(name);
  r.FileNameSerialized = "Engine.isf";
  r.CanID = 0x100;
  r.Type = gr::TriggerRefType::ByCANId;
  return gr::write_trigger_ref(r, nullptr);
}

// Configuration, two modules on bus 0 (the one without a module number, whose
// check fails, sorts first), a DBC record with a foreign member, the three
// reference members and both drafts.
std::vector<Member> full_members() {
  ModuleXml failing = failing_module(0, 500000);
  // With a data rate of 0 in the module the opened bus is expected to show 2000000, which the
  // full-archive test checks.
  failing.config_ccpxcp.baudrate_fd = 0;
  gr::DbcChannelReference dref{0x100, "rpm", 1, "Engine.isf"};
  gr::LdfChannelReference lref{5, "speed", 0, "Body.isf"};
  std::vector<Member> members = {
      {"Truck.xml", bytes(kConfig)},
      {"zezaridad_can0_module2.xml", module_bytes(uds_module(0, 250000))},
      {"zezaridad_can0.xml", module_bytes(failing)},
      {"Engine.isf", dbc_member(engine_database())},
      {"Triggers.srl", array_member({trigger_ref("T1")})},
      {"ReferenceDbcChannel.srl", array_member({gr::write_dbc_channel_ref(dref, nullptr)})},
      {"ReferenceLdfChannel.srl", array_member({gr::write_ldf_channel_ref(lref, nullptr)})},
  };
  // The range-based for keeps the temporary vector alive until the loop ends, so its elements can
  // be moved out.
  for (auto& d : draft_members()) members.push_back(std::move(d));
  return members;
}

// A loader that adds one trigger and appends one ECU command of its own to
// bus 0, after the module commands that are already there.
std::shared_ptr<testkit::ScriptedCodec> loading_codec() {
  auto codec = std::make_shared<testkit::ScriptedCodec>();
  // The trigger is added with an empty source. The database name and identifier found after the
  // open can therefore have come from nowhere but Triggers.srl.
  codec->loads.push_back(testkit::ScriptedCodec::loader([](hp::Project& p) {
    hp::ProjectTrigger t;
    t.name = "T1";
    t.source = hp::trigger_source::CanMessage{};
    p.triggers.push_back(t);
    can_bus(p, 0).ecu_commands_a.push_back(config_command("cfg"));
  }));
  return codec;
}

std::size_t slots_of_kind(const hp::ProjectInterface& iface, std::uint8_t flag) {
  // count_if returns a signed number. The cast lets the callers compare it with unsigned literals
  // without a sign warning.
  return static_cast<std::size_t>(std::count_if(iface.databases.begin(), iface.databases.end(),
                                                [&](const hb::BusDatabase& d) { return d.flag == flag; }));
}

TEST(OpenArchive, FullArchiveOpensToTheProjectAndItsWarnings) {
  testkit::TempDir dir;
  const auto path = write_zpf(dir / "Truck.zpf", full_members());
  auto codec = loading_codec();
  // The first option is the folder for seed and key files and is left out here. The second is the
  // codec.
  auto opened = hp::open_file(path, {std::nullopt, codec});
  ASSERT_TRUE(opened) << opened.error().text();
  hp::Project& p = *opened;

  ModuleXml failing = failing_module(0, 500000);
  // The warning is the member's name, the reason, a full stop and one sentence about the ECU
  // setup. The sentence is the one for "with modules" because both the configuration and module 2
  // still provide commands for bus 0.
  EXPECT_EQ(p.open_warnings, (std::vector<std::string>{"zezaridad_can0.xml: " + check_failure(failing) + "." +
                                                       std::string(hp::kEcuSetupStillUsedWithModules)}));
  EXPECT_EQ(p.name, "Truck");
  EXPECT_EQ(p.configuration_loaded, 1);
  EXPECT_EQ(p.configuration_edited, 0);
  ASSERT_EQ(codec->calls.size(), 1u);
  // The last value records that the configuration came out of an archive. A plain configuration
  // file gives false.
  EXPECT_EQ(codec->calls[0], (testkit::ScriptedCodec::Call{"load_configuration", kConfig, true}));

  // The first module in order (module number 0) sets the bus up.
  const auto& bus = can_bus(p, 0);
  // 500000 is the rate of the module without a number, and module 2 with 250000 does not override
  // it. Failing the command check does not stop a module from setting up its bus.
  EXPECT_EQ(bus.bit_rate, 500000u);
  EXPECT_EQ(bus.fd_bit_rate, 2000000u);
  EXPECT_EQ(bus.can_fd, 0);
  // Only the configuration's command stays; the modules' are planned again
  // whenever needed.
  EXPECT_EQ(bus.ecu_commands_a, (std::vector<hp::EcuCommand>{config_command("cfg")}));
  EXPECT_TRUE(bus.ecu_commands_b.empty());
  EXPECT_EQ(bus.daq_idents, (std::vector<std::uint32_t>{0x300}));
  EXPECT_EQ(slots_of_kind(can_interface(p, 0), 5), 1u);
  EXPECT_EQ(slots_of_kind(can_interface(p, 0), 0), 0u);

  const auto engine = std::find_if(p.dbc_databases.begin(), p.dbc_databases.end(),
                                   [](const hp::LibraryDbc& d) { return d.record.FileNameSerialized == "Engine.isf"; });
  ASSERT_NE(engine, p.dbc_databases.end());
  // The stored form is kept beside the decoded record. It still holds the foreign member, which
  // the record has no place for, so that a later save can write it back.
  ASSERT_TRUE(engine->kept);
  ASSERT_NE(foreign_member(*engine->kept), nullptr);
  EXPECT_EQ(p.stored_database_members, (std::vector<std::string>{"Engine.isf"}));

  ASSERT_EQ(p.triggers.size(), 1u);
  EXPECT_EQ(p.triggers[0].text_3, "Engine.isf");
  const auto* source = std::get_if<hp::trigger_source::CanMessage>(&p.triggers[0].source);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->database_name, "Engine.isf");
  EXPECT_EQ(source->can_id, 0x100u);

  // The list may hold other references in front, so the two read from the archive are looked up
  // from the end, DBC before LIN.
  ASSERT_GE(p.signal_refs.size(), 2u);
  // The first value tells DBC (0) from LIN (1), followed by channel, identifier, database and
  // signal. The stored record {0x100, "rpm", 1, "Engine.isf"} thus becomes {0, 1, 0x100,
  // "Engine.isf", "rpm"}.
  EXPECT_EQ(p.signal_refs[p.signal_refs.size() - 2], (hp::SignalRef{0, 1, 0x100, "Engine.isf", "rpm"}));
  EXPECT_EQ(p.signal_refs.back(), (hp::SignalRef{1, 0, 5, "Body.isf", "speed"}));
  EXPECT_EQ(p.trigger_refs.items.size(), 1u);
  EXPECT_TRUE(p.trigger_refs.kept && p.dbc_channel_refs.kept && p.ldf_channel_refs.kept);

  ASSERT_TRUE(p.lin_schedule_draft_1);
  EXPECT_EQ(p.lin_schedule_draft_1->table_name, "Custom");
  EXPECT_EQ(custom0(p).messages, (std::vector<hp::PeriodicMessage>{unassigned_message()}));
  // Each member becomes an entry, whether or not it was understood: seven from the list and two
  // drafts make nine.
  EXPECT_EQ(p.entries.size(), full_members().size());
}

// One fixture per sentence that follows a failed module's warning.
TEST(OpenArchive, EcuSentenceFollowsWhatTheConfigurationDid) {
  struct Case {
    const char* what;
    bool other_module;
    bool codec;
    std::string_view sentence;
  };
  // The sentence depends on what is left for the bus. Configuration commands and a second good
  // module give the first, configuration commands alone the second, and neither of them the third.
  const Case cases[] = {
      {"configuration items and another module's", true, true, hp::kEcuSetupStillUsedWithModules},
      {"configuration items only", false, true, hp::kEcuSetupStillUsed},
      {"nothing loaded", false, false, hp::kEcuSetupNotLoaded},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    std::vector<Member> members = {{"Truck.xml", bytes(kConfig)},
                                   {"zezaridad_can1_module3.xml", module_bytes(failing_module(1, 250000))}};
    if (c.other_module) members.push_back({"zezaridad_can1_module4.xml", module_bytes(uds_module(1, 250000))});
    // Without a codec the pointer stays null. The configuration is then not loaded, so the
    // loader's command is not added.
    std::shared_ptr<testkit::ScriptedCodec> codec;
    if (c.codec) {
      codec = std::make_shared<testkit::ScriptedCodec>();
      codec->loads.push_back(testkit::ScriptedCodec::loader(
          [](hp::Project& p) { can_bus(p, 1).ecu_commands_b.push_back(config_command("cfg")); }));
    }
    auto opened = hp::open_file(write_zpf(dir / "T.zpf", members), {std::nullopt, codec});
    ASSERT_TRUE(opened) << c.what << ": " << opened.error().text();
    const std::string expected =
        "zezaridad_can1_module3.xml: " + check_failure(failing_module(1, 250000)) + "." + std::string(c.sentence);
    EXPECT_EQ(opened->open_warnings, std::vector<std::string>{expected}) << c.what;
  }
}

TEST(OpenArchive, ModulesOfAbsentBusesAndSkippedDatabasesLeaveNoTraceABrokenModuleIsNamed) {
  testkit::TempDir dir;
  ModuleXml fd = uds_module(2, 250000);
  // CAN FD is switched on with a data rate of 0. The bus is expected to end up with CAN FD set and
  // 2000000, not 0.
  fd.config_ccpxcp.is_canfd = true;
  fd.config_ccpxcp.baudrate_fd = 0;
  dbc::model::DbcDatabase empty = engine_database("Empty.isf");
  // A database without messages is not added to the project and is not counted among the stored
  // database members.
  empty.Messages.clear();
  dbc::model::DbcDatabase named_b = engine_database("B.isf");
  dbc::model::LdfFile body;
  body.FileName = "Body.ldf";
  // The record's stored name differs from the name of the member it is put in. The record's name
  // decides, so the later member Zed.isf meets a name already taken and adds no second file.
  body.FileNameSerialized = "Zed.isf";
  body.Messages.push_back({});
  body.Messages[0].Name = "Doors";
  gr::A2lEntry ecu;
  ecu.FileName = "Ecu.a2l";
  ecu.FileNameSerialized = "Ecu.isf";
  const std::vector<Member> members = {
      {"zezaridad_can5_module1.xml", module_bytes(uds_module(5, 125000))},  // no Can5 interface
      {"zezaridad_can2.xml", module_bytes(fd)},
      {"zezaridad_can3.xml", bytes("<ZEZARIDAD><CAN_BUS>3</CAN_BUS><broken")},
      {"Empty.isf", dbc_member(empty)},
      {"Garbage.isf", bytes("\x01\x02\x03")},
      {"A.isf", dbc_member(named_b)},  // its record's stored name is B.isf ...
      {"B.isf", dbc_member(engine_database("B.isf"))},  // ... so this member finds it and adds nothing
      {"Body.isf", gc::to_bytes(gr::write_ldf_file(body, nullptr))},
      {"Zed.isf", gc::to_bytes(gr::write_ldf_file(body, nullptr))},  // Body.isf's record took this name
      {"Ecu.isf", gc::to_bytes(gr::write_a2l_file(ecu, nullptr))},
  };
  auto opened = hp::open_file(write_zpf(dir / "Skips.zpf", members), {});
  ASSERT_TRUE(opened) << opened.error().text();
  // The one member left out that the user meant to keep is named, with why.
  ASSERT_EQ(opened->open_warnings.size(), 1u);
  EXPECT_TRUE(opened->open_warnings[0].starts_with("zezaridad_can3.xml: malformed XML: ")) << opened->open_warnings[0];
  EXPECT_EQ(can_bus(*opened, 2).fd_bit_rate, 2000000u);
  EXPECT_EQ(can_bus(*opened, 2).can_fd, 1);
  EXPECT_EQ(can_bus(*opened, 2).bit_rate, 250000u);
  EXPECT_EQ(can_bus(*opened, 3).bit_rate, 500000u);  // the broken module changed nothing
  std::vector<std::string> stored;
  // Databases are counted by name and not by the size of the list, which may also hold those a
  // module brought in.
  for (const auto& d : opened->dbc_databases) stored.push_back(d.record.FileNameSerialized);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), "B.isf"), 1);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), "Empty.isf"), 0);
  // B.isf and Zed.isf are in the list although they added nothing, because they were recognized as
  // databases. Empty.isf and Garbage.isf are not. The difference matters for a save, which drops
  // members in this list that no database replaces and leaves other .isf members alone. The names
  // come in sorted order, not in archive order.
  EXPECT_EQ(opened->stored_database_members,
            (std::vector<std::string>{"A.isf", "B.isf", "Body.isf", "Ecu.isf", "Zed.isf"}));
  ASSERT_EQ(opened->ldf_files.size(), 1u);
  EXPECT_EQ(opened->ldf_files[0].record.Messages.at(0).Name, "Doors");
  EXPECT_TRUE(opened->ldf_files[0].kept);
  ASSERT_EQ(opened->a2l_files.size(), 1u);
  EXPECT_EQ(opened->a2l_files[0].record.FileNameSerialized, "Ecu.isf");
  // Without a codec no module sets up log-all; the slot of the module's
  // commands is there.
  EXPECT_EQ(slots_of_kind(can_interface(*opened, 2), 5), 1u);
  EXPECT_EQ(can_bus(*opened, 2).log_all, 1);
}

TEST(OpenArchive, FailuresThatEndTheOpen) {
  struct Case {
    const char* what;
    std::vector<Member> members;
    bool refusing_loader;
    std::string prefix;
  };
  // An unreadable reference member ends the open with "relations: ", whereas an unreadable .isf
  // member is passed over without a warning. A codec's refusal is handed on behind "configuration:
  // ".
  const std::vector<Case> cases = {
      {"loader refuses", {{"Truck.xml", bytes(kConfig)}, {"zezaridad_can0.xml", module_bytes(uds_module(0, 1))}},
       true, "configuration: bad schema"},
      {"Triggers.srl is an object",
       {{"Triggers.srl", gc::to_bytes(gc::GroValue(gc::Object{}))}},
       false, "relations: "},
      {"ReferenceLdfChannel.srl cut short", {{"ReferenceLdfChannel.srl", bytes("\x02\x10\x00")}}, false,
       "relations: "},
      {"unsafe member name", {{"../evil.xml", bytes(kConfig)}}, false, "unsafe entry name in project: ../evil.xml"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    auto codec = std::make_shared<testkit::ScriptedCodec>();
    // A null loader stands for a load that succeeds and changes nothing, so in the other cases the
    // failure cannot come from the codec.
    codec->loads.push_back(c.refusing_loader ? testkit::ScriptedCodec::failing("bad schema")
                                             : testkit::ScriptedCodec::loader(nullptr));
    const auto path = write_zpf(dir / "F.zpf", c.members);
    auto opened = hp::open_file(path, {std::nullopt, codec});
    ASSERT_FALSE(opened) << c.what;
    EXPECT_TRUE(opened.error().text().starts_with(c.prefix)) << c.what << ": " << opened.error().text();
    if (c.prefix == "relations: ") {
      // The reason behind the prefix is not fixed, but there has to be one.
      EXPECT_GT(opened.error().text().size(), c.prefix.size()) << c.what;
    }
  }
}

TEST(OpenArchive, DraftsWithoutConfigurationAreNotRead) {
  testkit::TempDir dir;
  // Text that is not JSON would give a warning as soon as it was read, so an empty warning list
  // shows that the drafts were not looked at.
  const std::vector<Member> members = {{std::string(ls::kMemberName), bytes("not json")},
                                       {std::string(pd::kMemberName), bytes("not json")}};
  auto codec = std::make_shared<testkit::ScriptedCodec>();
  auto opened = hp::open_file(write_zpf(dir / "Drafts.zpf", members), {std::nullopt, codec});
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(opened->open_warnings.empty());
  EXPECT_EQ(opened->configuration_loaded, 0);
  EXPECT_TRUE(codec->calls.empty());

  // The same drafts beside a configuration are read, and found unreadable.
  auto with_config = members;
  // The configuration is appended behind the drafts, so their being read does not depend on the
  // order of the members.
  with_config.push_back({"Truck.xml", bytes(kConfig)});
  codec->loads.push_back(testkit::ScriptedCodec::loader(nullptr));
  auto loaded = hp::open_file(write_zpf(dir / "Drafts2.zpf", with_config), {std::nullopt, codec});
  ASSERT_TRUE(loaded) << loaded.error().text();
  // Unreadable drafts do not stop the open. Each gives its own warning, LIN schedules before
  // periodic messages.
  EXPECT_EQ(loaded->open_warnings, (std::vector<std::string>{std::string(ls::kUnreadable), std::string(pd::kUnreadable)}));
}

TEST(OpenArchive, SeedKeyFilesAreWrittenOutOrRefusedWithAWarning) {
  testkit::TempDir dir;
  ModuleXml m = uds_module(0, 250000);
  // These are the paths as the module stores them. The file contents travel in separate members
  // named after bus, module and purpose, with the file name at the end.
  m.config_ccpxcp.seedfile_cal = "C:\\keys\\cal.dll";
  m.config_ccpxcp.seedfile_daq = "C:\\keys\\daq.dll";
  const std::vector<Member> members = {
      {"zezaridad_can0_module2.xml", module_bytes(m)},
      {"can0_module2_seedkey_cal_cal.dll", bytes("CAL")},
      {"can0_module2_seedkey_daq_..", bytes("DAQ")},  // would climb out of the module's folder
  };
  auto opened = hp::open_file(write_zpf(dir / "Keys.zpf", members), {dir / "keys", nullptr});
  ASSERT_TRUE(opened) << opened.error().text();
  // The path is built from the key folder, the archive's name without extension, the bus, the
  // module and the file name, so files of different projects and modules do not meet.
  const auto written = dir / "keys" / "SeedKeyFiles" / "Keys" / "CAN0" / "Module2" / "cal.dll";
  EXPECT_EQ(text(read_file(written)), "CAL");
  // The written file replaces the module's path for the first key. The second was refused, so its
  // original path stays in the list and keeps its position.
  EXPECT_EQ(can_bus(*opened, 0).seed_key_files, (std::vector<std::string>{written.string(), "C:\\keys\\daq.dll"}));
  ASSERT_EQ(opened->open_warnings.size(), 1u);
  EXPECT_TRUE(opened->open_warnings[0].starts_with("can0_module2_seedkey_daq_..: ")) << opened->open_warnings[0];
}

TEST(OpenFile, ConfigurationFilesAndArchivesByName) {
  struct Case {
    const char* file;
    bool with_codec;
    std::string name;
    std::string entry;  // empty: opened as an archive
  };
  // The name is the file name without its extension, and the entry is that name with a lower-case
  // .xml. ".zpf" has no extension for std::filesystem, so it is taken as a configuration file and
  // gets the entry ".zpf.xml".
  const Case cases[] = {
      {"Logger.XML", true, "Logger", "Logger.xml"},
      {"Logger.XML", false, "Logger", "Logger.xml"},
      {".zpf", true, ".zpf", ".zpf.xml"},
      {"Plain", true, "Plain", "Plain.xml"},
      {"Project.ZPF", true, "Project", ""},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    const auto path = dir / c.file;
    if (c.entry.empty()) {
      write_zpf(path, {{"Truck.xml", bytes(kConfig)}});
    } else {
      write_file(path, bytes(kConfig));
    }
    std::shared_ptr<testkit::ScriptedCodec> codec;
    if (c.with_codec) {
      codec = std::make_shared<testkit::ScriptedCodec>();
      // The codec offers a name of its own, but for a file the file name wins. A cloud
      // configuration has no file name, so there the codec's name is used.
      codec->loaded_name = "Ignored";
      codec->loads.push_back(testkit::ScriptedCodec::loader(nullptr));
    }
    auto opened = hp::open_file(path, {std::nullopt, codec});
    ASSERT_TRUE(opened) << c.file << ": " << opened.error().text();
    EXPECT_EQ(opened->name, c.name) << c.file;
    EXPECT_EQ(opened->source_file, path) << c.file;
    // A missing codec does not prevent opening. The bytes are kept as an entry and the project is
    // marked as not loaded.
    EXPECT_EQ(opened->configuration_loaded, c.with_codec ? 1 : 0) << c.file;
    ASSERT_EQ(opened->entries.size(), 1u) << c.file;
    const hp::ProjectEntry& e = opened->entries[0];
    EXPECT_EQ(e.name, c.entry.empty() ? "Truck.xml" : c.entry) << c.file;
    EXPECT_EQ(e.content, bytes(kConfig)) << c.file;
    EXPECT_EQ(e.archive_index, 0u) << c.file;
    // An entry taken from an archive brings its stored time along. One made from a plain file has
    // none.
    EXPECT_EQ(e.has_stored_time, c.entry.empty() ? 1 : 0) << c.file;
    if (codec) {
      ASSERT_EQ(codec->calls.size(), 1u) << c.file;
      EXPECT_EQ(codec->calls[0].from_archive, c.entry.empty()) << c.file;
    }
  }
}

TEST(OpenFile, UnreadableFileAndRefusedConfiguration) {
  testkit::TempDir dir;
  auto missing = hp::open_file(dir / "missing.xml", {});
  ASSERT_FALSE(missing);
  // A file that cannot be read has its own error kind, so callers can tell it from bad contents
  // without looking at the text.
  EXPECT_EQ(missing.error().kind(), hp::ProjectFileError::Kind::Io);
  EXPECT_TRUE(missing.error().text().starts_with("I/O error: ")) << missing.error().text();

  auto codec = std::make_shared<testkit::ScriptedCodec>();
  codec->loads.push_back(testkit::ScriptedCodec::failing("no KOLVENCONFIG root"));
  write_file(dir / "Bad.xml", bytes("<x/>"));
  auto refused = hp::open_file(dir / "Bad.xml", {std::nullopt, codec});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "configuration: no KOLVENCONFIG root");
}

TEST(FromCloudConfig, NamedByTheConfigurationWithoutEntries) {
  testkit::ScriptedCodec codec;
  codec.loaded_name = "Truck 7";
  codec.scan_flag = true;
  codec.loads.push_back(testkit::ScriptedCodec::loader(nullptr));
  // The bytes come from memory, so the project has neither a source file nor entries, and the
  // codec is told that they are not from an archive.
  auto made = hp::from_cloud_config(bytes(kConfig), codec);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->name, "Truck 7");
  EXPECT_TRUE(made->entries.empty());
  EXPECT_FALSE(made->source_file);
  EXPECT_EQ(made->configuration_loaded, 1);
  // The codec's flag from reading the configuration is carried over into the project as 1.
  EXPECT_EQ(made->scan_xml_as_text, 1);
  EXPECT_EQ(codec.calls, (std::vector<testkit::ScriptedCodec::Call>{{"load_configuration", kConfig, false}}));

  codec.loads.push_back(testkit::ScriptedCodec::failing("broken"));
  auto refused = hp::from_cloud_config(bytes(kConfig), codec);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "configuration: broken");
}

}  // namespace
