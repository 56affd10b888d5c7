/*
 * Tests how snapshot files are read from the DAQ blocks of a logger configuration into a project.
 * The hand-made cases put blocks into a Config, pass it with a prepared project to load_snapshots,
 * and check the resulting files, items, channels and log entries. Blocks refer to one another by
 * UID, so the UID numbers in a test are its wiring. The last case builds a configuration from a
 * project, loads it back and builds again to compare the blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <testkit/config_build.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/build/network.hpp"
#include "haldora_config/load.hpp"
#include "haldora_config/load/snapshots.hpp"
#include "haldora_config/rx.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace load = haldora_config::load;
namespace nk = build::kind;
using b::PropValue;
using haldora_model::buses::CustomSettings;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using haldora_model::project::SnapshotChannel;
using haldora_model::project::SnapshotFile;
using testkit::config_build::ProjectBuilder;

// A configuration assembled block by block, values stored as given.
struct Config {
  b::ZvdConfig config;
  // Starts from a new block of that kind and version and overwrites the named properties; a name
  // the block lacks fails the test. ASSERT_TRUE returns from this function and not from the test
  // that called it, so the test runs on without the block.
  void add(std::uint16_t kind, std::uint16_t version, std::uint16_t uid,
           std::initializer_list<std::pair<std::string_view, PropValue>> values) {
    b::ConfigBlock block = haldora_config::rx::new_block(kind, version, uid);
    for (const auto& [name, value] : values) {
      const auto at = b::find_prop(block.props, name);
      ASSERT_TRUE(at) << name;
      block.props[*at].value = value;
    }
    ASSERT_TRUE(config.add_block(std::move(block)));
  }
  // A DAQ block and its file.
  void file(std::uint16_t daq_uid, std::uint16_t file_uid, std::string name, std::uint32_t upload_ms,
            std::uint32_t sampling = 50) {
    add(nk::kDaq, 1, daq_uid, {{"SamplingRate", PropValue::u32(sampling)}});
    add(nk::kDaqFile, 1, file_uid,
        {{"Name", PropValue::text(std::move(name))}, {"UploadRate", PropValue::u32(upload_ms)},
         {"InputUID", PropValue::u16(daq_uid)}});
  }
  // DAQID names the DAQ block and not the file block, which is why an item added after a second
  // file can still belong to the first. InputUID is the signal or logger input to record.
  void item(std::uint16_t uid, std::uint16_t daq_uid, std::uint16_t input_uid) {
    add(nk::kDaqItem, 1, uid, {{"DAQID", PropValue::u16(daq_uid)}, {"InputUID", PropValue::u16(input_uid)}});
  }
  // A CAN interface, a message on it and a signal of that message.
  void bus_signal(std::uint16_t interface_uid, std::uint8_t bus, std::uint16_t message_uid, std::uint32_t id,
                  std::uint16_t signal_uid, std::string name) {
    // An interface or message whose UID is already there is reused, and the bus or id passed with
    // it is then ignored. Two calls that differ in signal_uid and name thus give two signals on
    // one message. The message covers a single identifier and is named after it in decimal: 0x123
    // gives "M291".
    if (!config.find_block(interface_uid)) add(2, 5, interface_uid, {{"PhysicalNumber", PropValue::u8(bus)}});
    if (!config.find_block(message_uid)) {
      add(3, 10, message_uid,
          {{"InterfaceUID", PropValue::u16(interface_uid)}, {"MessageIdentStart", PropValue::u32(id)},
           {"MessageIdentEnd", PropValue::u32(id)}, {"Name", PropValue::text("M" + std::to_string(id))}});
    }
    add(4, 2, signal_uid, {{"MessageUID", PropValue::u16(message_uid)}, {"Name", PropValue::text(std::move(name))}});
  }
};

// The Custom interface is where snapshot_entries counts. With channels, the project also knows
// analog input 1, digital input 2, GNSS value 3, the accelerometer and the orientation; the
// gyroscope stays unset so that a test can record an input the project lacks.
Project with_custom_and_channels(bool channels) {
  Project project = ProjectBuilder().build();
  haldora_model::project::push_interface(project, InterfaceKind::Custom, 0);
  if (channels) {
    auto& interface = haldora_model::project::push_interface(project, InterfaceKind::Channels, 0);
    InputSettings inputs;
    inputs.analog.push_back({});
    inputs.analog.back().input_number = 1;
    inputs.digital.push_back({});
    inputs.digital.back().input_number = 2;
    inputs.gnss_items.push_back({0, 3, 0});
    inputs.accelerometer.emplace();
    inputs.orientation.emplace();
    interface.settings = inputs;
  }
  return project;
}

// Looks at the first Custom interface and no further; a project without one gives 0. The flag has
// to equal 32 exactly, so an entry with further bits set would not count.
std::size_t snapshot_entries(const Project& project) {
  for (const auto& interface : project.interfaces) {
    if (!std::holds_alternative<CustomSettings>(interface.settings)) continue;
    return static_cast<std::size_t>(std::count_if(interface.databases.begin(), interface.databases.end(),
                                                  [](const auto& d) { return d.flag == 32; }));
  }
  return 0;
}

TEST(LoadSnapshots, FilesRatesAndSignals) {
  Config c;
  c.file(10, 11, "Engine", 2500);
  c.bus_signal(2, 1, 3, 0x123, 4, "Rpm");
  c.bus_signal(2, 1, 3, 0x123, 5, "Load");
  c.item(12, 10, 4);
  c.item(13, 10, 5);
  c.file(20, 21, "Other", 999, 7);
  c.item(22, 10, 4);  // belongs to the first file, read there again
  Project project = with_custom_and_channels(false);
  load::load_snapshots(c.config, project);
  ASSERT_EQ(project.snapshot_files.size(), 2u);
  const SnapshotFile& engine = project.snapshot_files[0];
  EXPECT_EQ(engine.name, "Engine");
  EXPECT_EQ(engine.sampling_rate, 50u);
  // Milliseconds become whole seconds, cut and not rounded: 2500 gives 2, and the 999 of the
  // second file gives 0.
  EXPECT_EQ(engine.upload_rate, 2u);
  // Items 12, 13 and 22 name DAQ block 10. Signal 4 is recorded twice and stays twice: repeated
  // items are not merged, though their message is.
  ASSERT_EQ(engine.items.size(), 3u);
  EXPECT_EQ(engine.items[0].signal.Name, "Rpm");
  EXPECT_EQ(engine.items[1].signal.Name, "Load");
  EXPECT_EQ(engine.items[0].can_id, 0x123u);
  EXPECT_EQ(engine.items[0].bus, 1);
  EXPECT_EQ(engine.items[0].signal.Ident, 0x123);
  ASSERT_EQ(engine.item_groups.size(), 1u);  // one message for both signals
  EXPECT_EQ(engine.item_groups[0].Name, "M291");
  const SnapshotFile& other = project.snapshot_files[1];
  EXPECT_EQ(other.upload_rate, 0u);
  EXPECT_EQ(other.sampling_rate, 7u);
  EXPECT_TRUE(other.items.empty());
  EXPECT_EQ(snapshot_entries(project), 1u);
}

// A reference that cannot be resolved ends the reading: the file in progress stays with what was
// read so far, and later files are not reached. A load stopped this way leaves no log entry.
TEST(LoadSnapshots, BrokenFilesStopSilently) {
  struct Row {
    const char* name;
    std::function<void(Config&)> make;
    std::size_t snapshots;
    const char* first_name;
    std::uint32_t sampling;
    std::uint32_t upload;
  };
  // The first row stops before the rates are read: its stored 5000 ms would give 5, but 60 is
  // expected. The last row stops later, at the item, so its 50 and 3000 ms are already in as 50
  // and 3. The row without a name does not stop: unset properties read as an empty text and zeros.
  const Row rows[] = {
      {"file pointing at no DAQ block",
       [](Config& c) {
         c.add(21, 1, 5, {{"PhysicalNumber", PropValue::u8(1)}});
         c.add(nk::kDaqFile, 1, 6, {{"Name", PropValue::text("Lost")}, {"InputUID", PropValue::u16(5)},
                                    {"UploadRate", PropValue::u32(5000)}});
         c.file(7, 8, "Never read", 1000);
       },
       1, "Lost", 10, 60},
      {"file without a name", [](Config& c) { c.add(nk::kDaq, 1, 5, {}); c.add(nk::kDaqFile, 1, 6, {{"InputUID", PropValue::u16(5)}}); },
       1, "", 0, 0},
      {"item naming no block",
       [](Config& c) {
         c.file(5, 6, "Half", 3000);
         c.item(7, 5, 99);
         c.file(8, 9, "Never read", 1000);
       },
       1, "Half", 50, 3},
  };
  for (const Row& row : rows) {
    Config c;
    row.make(c);
    Project project = with_custom_and_channels(false);
    load::load_snapshots(c.config, project);
    ASSERT_EQ(project.snapshot_files.size(), row.snapshots) << row.name;
    EXPECT_EQ(project.snapshot_files[0].name, row.first_name) << row.name;
    EXPECT_EQ(project.snapshot_files[0].sampling_rate, row.sampling) << row.name;
    EXPECT_EQ(project.snapshot_files[0].upload_rate, row.upload) << row.name;
    const bool stopped = std::string_view(row.name) != "file without a name";
    EXPECT_EQ(snapshot_entries(project), stopped ? 0u : 1u) << row.name;
  }
}

TEST(LoadSnapshots, LoggerChannelsNeedTheChannelBus) {
  Config c;
  c.file(5, 6, "Inputs", 60000);
  c.add(10, 1, 7, {{"PhysicalNumber", PropValue::u8(1)}});   // analog 1: known
  c.add(10, 1, 8, {{"PhysicalNumber", PropValue::u8(4)}});   // analog 4: unknown
  c.add(21, 1, 9, {{"PhysicalNumber", PropValue::u8(2)}});   // digital 2
  c.add(24, 1, 10, {{"Axis", PropValue::u8(1)}});            // accelerometer Y
  c.add(25, 1, 11, {{"Axis", PropValue::u8(0)}});            // gyro X: gyroscope off
  c.add(27, 2, 12, {{"Type", PropValue::u8(3)}});            // GNSS value 3
  c.add(43, 2, 13, {{"Angle", PropValue::u8(2)}});           // yaw
  // Items 27 to 33 record inputs 7 to 13 in that order, for DAQ block 5. The sum is an int, hence
  // the cast back to a 16-bit UID.
  for (std::uint16_t input = 7; input <= 13; ++input) c.item(static_cast<std::uint16_t>(input + 20), 5, input);

  Project with_bus = with_custom_and_channels(true);
  load::load_snapshots(c.config, with_bus);
  ASSERT_EQ(with_bus.snapshot_files.size(), 1u);
  // Pairs of channel kind and number in item order: kind 5 is analog, 4 digital, 0 accelerometer,
  // 3 GNSS and 2 orientation. Analog 4 and the gyro axis are dropped without stopping the load,
  // since the project does not have them.
  EXPECT_EQ(with_bus.snapshot_files[0].channels,
            (std::vector<SnapshotChannel>{{5, 1}, {4, 2}, {0, 1}, {3, 3}, {2, 2}}));

  Project without_bus = with_custom_and_channels(false);
  load::load_snapshots(c.config, without_bus);
  ASSERT_EQ(without_bus.snapshot_files.size(), 1u);
  EXPECT_TRUE(without_bus.snapshot_files[0].channels.empty());
}

// The log entry depends on the project holding snapshot files, not on the load reading one. The
// configuration here is empty: the first load adds nothing, and after a file is put in by hand two
// loads add two entries.
TEST(LoadSnapshots, EarlierSnapshotsStillGetTheLogEntry) {
  Config c;
  Project project = with_custom_and_channels(false);
  load::load_snapshots(c.config, project);
  EXPECT_EQ(snapshot_entries(project), 0u);
  project.snapshot_files.emplace_back();
  load::load_snapshots(c.config, project);
  load::load_snapshots(c.config, project);
  EXPECT_EQ(snapshot_entries(project), 2u);  // appended at every such load
}

TEST(SnapshotRoundTrip, BuildLoadBuild) {
  Project project = ProjectBuilder().build();
  haldora_model::project::push_interface(project, InterfaceKind::Can, 0);
  haldora_model::project::push_interface(project, InterfaceKind::Channels, 0).settings =
      testkit::config_build::every_input(1);
  // A load leaves CAN buses 0 to 3 in the project, each with its UID in the
  // next build: the project starts with all four.
  for (std::uint8_t bus = 1; bus < 4; ++bus) haldora_model::project::push_interface(project, InterfaceKind::Can, bus);
  SnapshotFile file;
  file.name = "Engine";
  file.sampling_rate = 100;
  file.upload_rate = 60;
  dbc::model::DbcSignal rpm;
  rpm.Name = "Rpm";
  rpm.StartBit = 8;
  rpm.BitCount = 16;
  file.items = {{rpm, 0x100, 0}};
  dbc::model::DbcMessage engine;
  engine.Name = "Engine";
  engine.CANID = 0x100;
  engine.DLC = 8;
  file.item_groups = {engine};
  // Impact axis, gyro Y, yaw, GNSS value 4, digital input 3, analog input 0.
  file.channels = {{0, 3}, {1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 0}};
  project.snapshot_files = {file};
  const testkit::config_build::FixedRandom random;
  auto first = build::build_zvc_bytes(project, false, {}, random.source());
  ASSERT_TRUE(first) << first.error().text();

  // Into the same interfaces, without the snapshots and the inputs (the
  // load adds the inputs it reads).
  Project loaded = project;
  loaded.snapshot_files.clear();
  // The interface itself has to stay, at position 1 behind CAN bus 0: a project without a channel
  // bus would lose the recorded channels.
  std::get<InputSettings>(loaded.interfaces[1].settings) = InputSettings{};
  auto summary = load::load_project(block_checks::schema(), false, loaded, *first, false);
  ASSERT_TRUE(summary) << summary.error().text();
  ASSERT_EQ(loaded.snapshot_files.size(), 1u);
  const SnapshotFile& back = loaded.snapshot_files[0];
  EXPECT_EQ(back.name, "Engine");
  EXPECT_EQ(back.sampling_rate, 100u);
  EXPECT_EQ(back.upload_rate, 60u);
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].signal.Name, "Rpm");
  EXPECT_EQ(back.items[0].signal.StartBit, 8);
  EXPECT_EQ(back.items[0].signal.BitCount, 16);
  EXPECT_EQ(back.items[0].can_id, 0x100u);
  ASSERT_EQ(back.item_groups.size(), 1u);
  EXPECT_EQ(back.item_groups[0].Name, "Engine");
  EXPECT_EQ(back.channels, file.channels);

  // Built again, the DAQ blocks come out the same.
  Project p1 = project, p2 = loaded;
  // assemble_blocks takes the project by non-const reference and can write to it, so both builds
  // work on copies.
  auto c1 = build::assemble_blocks(p1, {}, false, false, random.source());
  auto c2 = build::assemble_blocks(p2, {}, false, false, random.source());
  ASSERT_TRUE(c1 && c2);
  const auto dump = [](const b::ZvdConfig& config) {
    std::vector<std::string> lines;
    for (const auto& block : config.blocks()) {
      // Kinds 3 and 4 are the messages and signals that the DAQ items point to; other blocks are
      // left out of the comparison.
      if (block.kind == nk::kDaq || block.kind == nk::kDaqFile || block.kind == nk::kDaqItem || block.kind == 3 ||
          block.kind == 4) {
        lines.push_back(testkit::config_build::dump_block(block));
      }
    }
    return lines;
  };
  EXPECT_EQ(dump(*c1), dump(*c2));
  // Two empty lists would also compare equal, so one of them must hold something.
  EXPECT_FALSE(dump(*c1).empty());
}

}  // namespace
