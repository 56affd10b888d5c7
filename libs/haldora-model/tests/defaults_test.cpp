#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "haldora_model/project.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
using hb::InterfaceKind;

hp::LocalDateTime fixed_time() {
  using namespace std::chrono;
  return hp::LocalDateTime{year_month_day{year{2026}, month{3}, day{5}}, 36930, 123456789};
}

// A clock and a random source that give the same answers every time.
hp::ProjectSources fixed_sources(std::uint8_t fill) {
  return hp::ProjectSources{fixed_time, [fill](std::span<std::uint8_t> out) {
                              for (auto& b : out) b = fill;
                            }};
}

TEST(NewProject, Defaults) {
  const hp::Project p = hp::new_project(fixed_sources(0xFF));
  EXPECT_EQ(p.name, "New Project");
  EXPECT_FALSE(p.source_file);
  EXPECT_TRUE(p.interfaces.empty());
  EXPECT_TRUE(p.triggers.empty() && p.entries.empty() && p.open_warnings.empty());
  EXPECT_FALSE(p.lin_schedule_draft_1 || p.lin_schedule_draft_2 || p.preserved_configuration ||
               p.loaded_interface_count);
  EXPECT_FALSE(p.trigger_refs.kept || p.dbc_channel_refs.kept || p.ldf_channel_refs.kept);
  EXPECT_EQ(p.configuration_edited + p.configuration_loaded + p.scan_xml_as_text + p.library_flag, 0);

  const hp::ProjectGeneral& g = p.general;
  EXPECT_EQ(g.wake_time, fixed_time());
  EXPECT_EQ(g.wake_after_sleep_minutes, 10u);
  EXPECT_EQ(g.can_sleep_minutes, 2u);
  EXPECT_EQ(g.live_all_can_to_usb, 1);
  EXPECT_EQ(g.sleep_mode, hp::kNoSleep);
  EXPECT_EQ(g.wake_timed + g.wake_every_day + g.wake_once + g.wake_after_sleep + g.wake_on_can0 + g.wake_on_can1 +
                g.wake_on_movement + g.lock_device + g.encrypt_data_log + g.encrypt_type + g.further_flag +
                g.use_mobile + g.use_wifi + g.use_ftp,
            0);
  EXPECT_TRUE(g.encryption_key.empty());
  EXPECT_FALSE(g.ftp || g.mobile);
  EXPECT_EQ(g.cloud.status_send_time, 300u);
  EXPECT_EQ(g.cloud.configuration_check_time, 300u);
  EXPECT_EQ(g.cloud.firmware_check_time, 300u);
  EXPECT_EQ(g.cloud.port, 0);
  EXPECT_TRUE(g.cloud.endpoint.empty() && g.cloud.secret_key.empty() && g.cloud.aes_key.empty());
  // Exactly one flag of the cloud account is set.
  EXPECT_EQ(g.cloud.enabled + g.cloud.automatic_firmware_update + g.cloud.encrypt_pass +
                g.cloud.keep_log_files_on_device + g.cloud.upload_all_logs_before_sleep,
            1);
  EXPECT_EQ(g.cloud.keep_log_files_on_device, 1);
  EXPECT_EQ(g.wifi, haldora_model::accounts::WifiNetwork{});
  EXPECT_FALSE(g.wifi.name || g.wifi.ssid || g.wifi.psk || g.wifi.ntp_server);

  const hp::ProjectStorage& s = p.storage;
  EXPECT_TRUE(s.downsampling_delays.empty());
  EXPECT_EQ(s.downsample_buses, (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(s.max_log_size, 104857600u);
  EXPECT_EQ(s.max_log_time, 3600u);
  EXPECT_EQ(s.initial_enable_state, 1);
  EXPECT_EQ(s.downsampling, 0);
}

TEST(NewProject, UuidVersionAndVariantBits) {
  // All ones and all zeros: the version nibble and the variant bits are
  // forced either way, nothing else changes.
  const auto ones = hp::new_project(fixed_sources(0xFF)).uuid;
  const auto zeros = hp::new_project(fixed_sources(0x00)).uuid;
  EXPECT_EQ(ones[6], 0x4F);
  EXPECT_EQ(ones[8], 0xBF);
  EXPECT_EQ(zeros[6], 0x40);
  EXPECT_EQ(zeros[8], 0x80);
  for (std::size_t i : {0u, 5u, 7u, 9u, 15u}) {
    EXPECT_EQ(ones[i], 0xFF);
    EXPECT_EQ(zeros[i], 0x00);
  }
}

TEST(NewProject, SystemSourcesGiveFreshIdentitiesAndTheLocalTime) {
  const hp::Project a = hp::new_project();
  const hp::Project b = hp::new_project();
  EXPECT_NE(a.uuid, b.uuid);
  EXPECT_EQ(a.uuid[6] >> 4, 4);
  EXPECT_EQ(a.uuid[8] >> 6, 2);
  const auto& t = a.general.wake_time;
  EXPECT_TRUE(t.date.ok());
  EXPECT_LT(t.seconds_of_day, 86400u);
  EXPECT_LT(t.nanoseconds, 1000000000u);
}

TEST(LocalNow, IsTheSystemClockInTheLocalZone) {
  // Kolkata is 5 h 30 min ahead of UTC all year; the two readings are taken
  // close together, so they differ by that offset (modulo a day) give or take
  // a second.
  using namespace std::chrono;
  const auto seconds_of = [](const hp::LocalDateTime& t) {
    return static_cast<std::int64_t>(sys_days{t.date}.time_since_epoch().count()) * 86400 + t.seconds_of_day;
  };
  std::int64_t utc, india;
  {
    testkit::ZoneGuard zone("UTC");
    utc = seconds_of(hp::local_now());
  }
  {
    testkit::ZoneGuard zone("Asia/Kolkata");
    india = seconds_of(hp::local_now());
  }
  EXPECT_NEAR(static_cast<double>(india - utc), 19800.0, 2.0);
}

// Python's uuid module reads our identities as version 4, RFC 4122 variant.
TEST(NewProject, UuidsReadByPython) {
  std::vector<std::string> hexes;
  for (int i = 0; i < 8; ++i) hexes.push_back(fenwyr_core::common::bytes_to_hex(hp::new_project().uuid));
  hexes.push_back(fenwyr_core::common::bytes_to_hex(hp::new_project(fixed_sources(0xFF)).uuid));
  hexes.push_back(fenwyr_core::common::bytes_to_hex(hp::new_project(fixed_sources(0x00)).uuid));
  const auto run = testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/uuid_reference.py", hexes);
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream in(run.output);
  std::string h, version, variant;
  std::size_t seen = 0;
  while (in >> h >> version >> variant) {
    EXPECT_EQ(version, "4") << h;
    EXPECT_EQ(variant, "rfc4122") << h;
    ++seen;
  }
  EXPECT_EQ(seen, hexes.size()) << run.output;
}

TEST(StandardInterfaces, ElevenInOrderWithTheirVariants) {
  hp::Project p = hp::new_project(fixed_sources(1));
  const hp::ProjectInterface& last = hp::add_standard_interfaces(p);
  struct Row {
    const char* label;
    InterfaceKind kind;
    std::uint8_t index;
    std::size_t variant;  // index into InterfaceSettings
  };
  constexpr std::size_t kBus = 0, kLin = 1, kInput = 2, kCustom = 3;
  const std::vector<Row> expected = {
      {"Can0", InterfaceKind::Can, 0, kBus},          {"Can1", InterfaceKind::Can, 1, kBus},
      {"Can2", InterfaceKind::Can, 2, kBus},          {"Can3", InterfaceKind::Can, 3, kBus},
      {"Channels0", InterfaceKind::Channels, 0, kInput}, {"Lin0", InterfaceKind::Lin, 0, kLin},
      {"Lin1", InterfaceKind::Lin, 1, kLin},          {"Custom0", InterfaceKind::Custom, 0, kCustom},
      {"Custom1", InterfaceKind::Custom, 1, kCustom}, {"Custom2", InterfaceKind::Custom, 2, kCustom},
      {"Custom3", InterfaceKind::Custom, 3, kCustom},
  };
  ASSERT_EQ(p.interfaces.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& itf = p.interfaces[i];
    EXPECT_EQ(itf.label, expected[i].label) << i;
    EXPECT_EQ(itf.kind, expected[i].kind) << i;
    EXPECT_EQ(itf.index, expected[i].index) << i;
    EXPECT_EQ(itf.settings.index(), expected[i].variant) << i;
    EXPECT_TRUE(itf.databases.empty());
  }
  EXPECT_EQ(&last, &p.interfaces.back());
}

TEST(StandardInterfaces, DefaultSettingsOfEachKind) {
  hp::Project p = hp::new_project(fixed_sources(1));
  hp::add_standard_interfaces(p);
  const auto& bus = std::get<hb::BusSettings>(p.interfaces[0].settings);
  EXPECT_EQ(bus.bit_rate, 500000u);
  EXPECT_EQ(bus.fd_bit_rate, 8000000u);
  EXPECT_EQ(bus.can_fd + bus.bit_timing_mode + bus.silent_mode + bus.autodetect + bus.log_all +
                bus.hardware_filtering + bus.fd_non_iso + bus.can_tseg1 + bus.fd_prescaler,
            0);
  EXPECT_TRUE(bus.ecu_commands_a.empty() && bus.ecu_commands_b.empty() && bus.daq_idents.empty() &&
              bus.seed_key_files.empty() && bus.hardware_filters.empty() && bus.j1939_filters.empty());

  const auto& in = std::get<hb::InputSettings>(p.interfaces[4].settings);
  EXPECT_EQ(in.gnss_sampling_rate, 10u);
  EXPECT_EQ(in.imu_enabled, 0);
  EXPECT_EQ(in.gnss_platform, 4);
  EXPECT_FALSE(in.gyroscope || in.accelerometer || in.orientation || in.imu_configuration);
  EXPECT_TRUE(in.analog.empty() && in.digital.empty() && in.gnss_items.empty() && in.gnss_systems.empty());

  const auto& lin = std::get<hb::LinSettings>(p.interfaces[5].settings);
  EXPECT_EQ(lin.lin_bit_rate, 9600u);
  EXPECT_EQ(lin.time_base, 5u);
  EXPECT_EQ(lin.time_jitter, 1u);
  EXPECT_EQ(lin.protocol_version, 1);
  EXPECT_EQ(lin.master_mode + lin.in_use + lin.log_all, 0);
  EXPECT_TRUE(lin.frames.empty());

  EXPECT_EQ(std::get<hb::CustomSettings>(p.interfaces[7].settings), hb::CustomSettings{});
}

TEST(PushInterface, KindTextLabelsAndAlwaysAppends) {
  hp::Project p = hp::new_project(fixed_sources(1));
  struct Case {
    InterfaceKind kind;
    std::uint8_t index;
    const char* label;
    std::size_t variant;
  };
  const std::vector<Case> cases = {
      {InterfaceKind::CANFD, 2, "CANFD2", 0},     {InterfaceKind::FlexRay, 0, "FlexRay0", 0},
      {InterfaceKind::SDCARD, 1, "SDCARD1", 0},   {InterfaceKind::USB, 10, "USB10", 0},
      {InterfaceKind::Partitions, 0, "Partitions0", 4}, {InterfaceKind::Lin, 255, "Lin255", 1},
  };
  for (const auto& c : cases) {
    const hp::ProjectInterface& added = hp::push_interface(p, c.kind, c.index);
    EXPECT_EQ(&added, &p.interfaces.back());
    EXPECT_EQ(added.label, c.label);
    EXPECT_EQ(added.settings.index(), c.variant) << c.label;
  }
  hp::push_interface(p, InterfaceKind::Custom, 1);
  hp::push_interface(p, InterfaceKind::Custom, 1);
  ASSERT_EQ(p.interfaces.size(), cases.size() + 2);
  EXPECT_EQ(p.interfaces[cases.size()].label, p.interfaces[cases.size() + 1].label);
}

grobuf::codec::GroValue kept_object(std::uint32_t value) {
  grobuf::codec::Object o;
  o.members.push_back({0x1234, grobuf::codec::UInt32{value}});
  return o;
}

TEST(ProjectCopy, IsDeep) {
  hp::Project p = hp::new_project(fixed_sources(7));
  hp::add_standard_interfaces(p);
  auto& bus = std::get<hb::BusSettings>(p.interfaces[0].settings);
  bus.ecu_commands_a.push_back(hp::EcuCommand{.name = "unlock", .data = {0x27, 0x01}, .can_id = 0x7E0});
  p.interfaces[0].databases.push_back(hb::BusDatabase{"DBC", fenwyr_files::dbc_modes::new_database(), 1});
  p.dbc_databases.push_back(hp::LibraryDbc{fenwyr_files::dbc_modes::new_database(), kept_object(1)});
  p.a2l_files.push_back(hp::LibraryA2l{{}, kept_object(4)});
  hp::TriggerRef ref;
  ref.Name = "t";
  p.trigger_refs.items.push_back(ref);
  p.trigger_refs.kept = grobuf::codec::Array{{kept_object(2)}};
  p.lin_schedule_draft_1 = hp::LinScheduleDraft{"Table1", {{"Frame1", 10, 1, 8}}};
  p.preserved_configuration = hp::PreservedConfiguration{"<KOLVENCONFIG />", {"item A", "item B"}};
  p.entries.push_back(hp::ProjectEntry{.name = "a.xml", .content = {'<'}});
  p.general.encryption_key = "k";

  const hp::Project before = p;
  hp::Project copy = p;
  // Change every owned part of the copy.
  std::get<hb::BusSettings>(copy.interfaces[0].settings).ecu_commands_a[0].data[0] = 0x10;
  copy.interfaces[0].databases[0].database->FileName = "other.dbc";
  copy.dbc_databases[0].kept->get<grobuf::codec::Object>()->members[0].value = grobuf::codec::UInt32{9};
  copy.trigger_refs.kept->get<grobuf::codec::Array>()->items.clear();
  copy.a2l_files[0].kept->get<grobuf::codec::Object>()->members[0].value = grobuf::codec::UInt32{9};
  copy.lin_schedule_draft_1->slots[0].frame = "Frame2";
  copy.preserved_configuration->unshown_items.pop_back();
  copy.entries[0].content.push_back('x');
  copy.general.encryption_key += "2";
  copy.interfaces.pop_back();

  // The original is untouched, field by field.
  EXPECT_EQ(p.interfaces, before.interfaces);
  EXPECT_EQ(p.dbc_databases[0].kept, before.dbc_databases[0].kept);
  EXPECT_EQ(p.a2l_files[0].kept, before.a2l_files[0].kept);
  EXPECT_EQ(p.trigger_refs, before.trigger_refs);
  EXPECT_EQ(p.lin_schedule_draft_1, before.lin_schedule_draft_1);
  EXPECT_EQ(p.preserved_configuration, before.preserved_configuration);
  EXPECT_EQ(p.entries, before.entries);
  EXPECT_EQ(p.general, before.general);
  EXPECT_EQ(p.interfaces.size(), 11u);
  EXPECT_NE(copy.dbc_databases[0].kept, p.dbc_databases[0].kept);
  EXPECT_NE(copy.a2l_files[0].kept, p.a2l_files[0].kept);
}

TEST(ChannelRefCopies, AreIndependent) {
  hp::KeptList<hp::DbcChannelRef> dbc;
  dbc.items.push_back({.MessageID = 0x100, .SignalName = "Speed", .BusChannelIndex = 2, .FileName = "car.dbc"});
  dbc.kept = grobuf::codec::Array{{kept_object(3)}};
  hp::KeptList<hp::LdfChannelRef> ldf;
  ldf.items.push_back({.MessageID = 0x21, .SignalName = std::nullopt, .BusChannelIndex = 0, .FileName = "body.ldf"});

  auto dbc_copy = hp::copy_dbc_channel_refs(dbc);
  auto ldf_copy = hp::copy_ldf_channel_refs(ldf);
  EXPECT_EQ(dbc_copy, dbc);
  EXPECT_EQ(ldf_copy, ldf);
  dbc_copy.items[0].SignalName->append("X");
  dbc_copy.kept->get<grobuf::codec::Array>()->items.clear();
  ldf_copy.items[0].FileName.reset();
  EXPECT_EQ(dbc.items[0].SignalName, "Speed");
  EXPECT_EQ(dbc.kept->get<grobuf::codec::Array>()->items.size(), 1u);
  EXPECT_EQ(ldf.items[0].FileName, "body.ldf");
}

hp::ProjectEntry entry(std::string name, std::string content = {}) {
  return hp::ProjectEntry{.name = std::move(name), .content = {content.begin(), content.end()}};
}

TEST(NextModuleEntry, TopLevelModulesOnly) {
  hp::Project p = hp::new_project(fixed_sources(1));
  p.entries = {
      entry("configuration.xml", "<KOLVENCONFIG/>"),
      entry("modules/zezaridad_can1.xml"),
      entry("modules\\zezaridad_can2.xml"),
      entry("zezaridad_can0_module3.xml"),
      entry("notes.txt"),
      entry("ecu.xml", "<ZEZARIDAD><CAN_BUS>2</CAN_BUS></ZEZARIDAD>"),
  };
  hp::ModuleEntryCursor cursor;
  auto first = hp::next_module_entry(cursor, p);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->entry, &p.entries[3]);
  EXPECT_EQ(first->entry_class, (hp::EntryClass{hp::EntryKind::Module, 0, 3}));
  auto second = hp::next_module_entry(cursor, p);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->entry, &p.entries[5]);
  EXPECT_EQ(second->entry_class.bus, 2);
  EXPECT_FALSE(hp::next_module_entry(cursor, p));
  EXPECT_FALSE(hp::next_module_entry(cursor, p));
}

TEST(NextModuleEntry, FollowsTheProjectsTextScanFlag) {
  hp::Project p = hp::new_project(fixed_sources(1));
  // Parsed, the CAN_BUS text 12 is bus 12; scanned as text, only its first
  // digit counts.
  p.entries = {entry("ecu.xml", "<ZEZARIDAD version=\"1\"><CAN_BUS>12</CAN_BUS></ZEZARIDAD>")};
  hp::ModuleEntryCursor parsed;
  EXPECT_EQ(hp::next_module_entry(parsed, p)->entry_class.bus, 12);
  p.scan_xml_as_text = 1;
  hp::ModuleEntryCursor scanned;
  EXPECT_EQ(hp::next_module_entry(scanned, p)->entry_class.bus, 1);
}

}  // namespace
