#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <testkit/config_build.hpp>

#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/network.hpp"
#include "haldora_config/rx.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace nk = build::kind;
namespace rx = haldora_config::rx;
using b::PropValue;
using dbc::model::DbcMessage;
using dbc::model::DbcMsgType;
using dbc::model::DbcSignal;
using haldora_model::project::Project;
using haldora_model::project::SnapshotFile;
using haldora_model::project::SnapshotSignal;
using testkit::config_build::ProjectBuilder;

using block_checks::text;

DbcSignal signal(std::string name, std::uint16_t start = 0) {
  DbcSignal s;
  s.Name = std::move(name);
  s.StartBit = start;
  s.BitCount = 8;
  return s;
}

SnapshotSignal item(std::string name, std::uint32_t id, std::uint8_t bus) { return {signal(std::move(name)), id, bus}; }

DbcMessage message(std::string name, std::uint32_t id, DbcMsgType type, std::uint8_t dlc) {
  DbcMessage m;
  m.Name = std::move(name);
  m.CANID = id;
  m.MsgType = type;
  m.DLC = dlc;
  return m;
}

struct Built {
  block_checks::Assembly assembly;
  build::Result<> result;
  std::vector<const b::ConfigBlock*> of(std::uint16_t kind) {
    std::vector<const b::ConfigBlock*> out;
    for (std::size_t p : assembly.of(kind)) out.push_back(&assembly.at(p));
    return out;
  }
  const b::ConfigBlock& by_uid(std::uint64_t uid) { return assembly.at(assembly.by_uid(uid)); }
};

// The context may hold source blocks made before the step (interfaces,
// inputs) through `prepare`.
void run(Built& built, const Project& project, const std::function<void(build::BuildContext&)>& prepare = {}) {
  if (prepare) prepare(built.assembly.context);
  built.result = build::daq_file_blocks(built.assembly.context, project);
}

void add_block(build::BuildContext& context, std::uint16_t kind, std::uint16_t version,
               std::initializer_list<std::pair<std::string_view, PropValue>> values) {
  auto position = rx::push_new_block(context, kind, version);
  ASSERT_TRUE(position);
  for (const auto& [name, value] : values) ASSERT_TRUE(rx::set_prop(context.blocks[*position], name, value));
}

TEST(DaqFiles, FilesItemsAndSharedMessages) {
  Project project = ProjectBuilder().build();
  SnapshotFile first;
  first.name = "Engine";
  first.sampling_rate = 100;
  first.upload_rate = 60;
  first.items = {item("Rpm", 0x100, 0), item("Load", 0x100, 0), item("Speed", 0x200, 1)};
  SnapshotFile second;
  second.name = "Empty";
  second.upload_rate = 5;
  SnapshotFile third;
  third.name = "Again";
  third.items = {item("Rpm", 0x100, 0)};
  project.snapshot_files = {first, second, third};

  Built built;
  run(built, project, [](build::BuildContext& context) {
    add_block(context, build::kind::kCanInterface, 5, {{"PhysicalNumber", PropValue::u8(1)}});
  });
  ASSERT_TRUE(built.result) << built.result.error().text();

  const auto daqs = built.of(nk::kDaq);
  const auto files = built.of(nk::kDaqFile);
  ASSERT_EQ(daqs.size(), 3u);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(b::get_u64(daqs[0]->props, "SamplingRate"), 100u);
  EXPECT_EQ(text(*files[0], "Name"), "Engine");
  EXPECT_EQ(b::get_u64(files[0]->props, "UploadRate"), 60000u);
  EXPECT_EQ(b::get_u64(files[0]->props, "InputTypeID"), 36u);
  EXPECT_EQ(b::get_u64(files[0]->props, "InputUID"), daqs[0]->uid);
  EXPECT_EQ(files[0]->uid, daqs[0]->uid + 1);  // made right after its DAQ block
  EXPECT_EQ(b::get_u64(files[1]->props, "UploadRate"), 5000u);

  // One message block per bus and identifier, across all files.
  const auto messages = built.of(build::kind::kCanMessage);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(b::get_u64(messages[0]->props, "InterfaceUID"), 0u);  // no CAN 0 interface
  EXPECT_EQ(b::get_u64(messages[1]->props, "InterfaceUID"), 2u);  // CAN 1's interface
  const auto items = built.of(nk::kDaqItem);
  ASSERT_EQ(items.size(), 4u);
  std::vector<std::string> names;
  for (const auto* daq_item : items) {
    names.push_back(text(*daq_item, "Name"));
    const auto& source = built.by_uid(b::get_u64(daq_item->props, "InputUID"));
    EXPECT_EQ(source.kind, build::kind::kCanSignal);
    EXPECT_EQ(b::get_u64(source.props, "InputType"), 1u);
    EXPECT_EQ(text(source, "Name"), names.back());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Rpm", "Load", "Speed", "Rpm"}));
  EXPECT_EQ(b::get_u64(items[3]->props, "DAQID"), daqs[2]->uid);
  EXPECT_EQ(b::get_u64(built.by_uid(b::get_u64(items[3]->props, "InputUID")).props, "MessageUID"), messages[0]->uid);
}

TEST(DaqFiles, MessageOfASignal) {
  struct Row {
    const char* name;
    std::vector<DbcMessage> own;
    std::vector<DbcMessage> library;
    std::string message_name;
    std::uint64_t dlc;
    bool extended;
    std::uint64_t fd;
    bool j1939;
  };
  DbcMessage library_wrong_signal = message("NoRpm", 0x100, DbcMsgType::Extended, 4);
  library_wrong_signal.Items = {signal("Other")};
  DbcMessage library_right = message("FromLibrary", 0x100, DbcMsgType::J1939PG, 8);
  library_right.Items = {signal("Rpm")};
  const Row rows[] = {
      {"nowhere", {}, {}, "", 8, false, 0, false},
      {"own CAN FD extended", {message("Fd", 0x100, DbcMsgType::CanFDExtended, 64)}, {}, "Fd", 64, true, 1, false},
      {"library by signal name", {}, {library_wrong_signal, library_right}, "FromLibrary", 8, true, 0, true},
      {"own wins", {message("Own", 0x100, DbcMsgType::Standard, 2)}, {library_right}, "Own", 2, false, 0, false},
  };
  for (const Row& row : rows) {
    Project project = ProjectBuilder().build();
    for (const auto& m : row.library) {
      haldora_model::project::LibraryDbc library;
      library.record.Messages.push_back(m);
      project.dbc_databases.push_back(library);
    }
    SnapshotFile file;
    file.items = {item("Rpm", 0x100, 0)};
    file.item_groups = row.own;
    project.snapshot_files = {file};
    Built built;
    run(built, project);
    ASSERT_TRUE(built.result) << row.name;
    const auto messages = built.of(build::kind::kCanMessage);
    ASSERT_EQ(messages.size(), 1u) << row.name;
    const auto& m = *messages[0];
    EXPECT_EQ(text(m, "Name"), row.message_name) << row.name;
    EXPECT_EQ(b::get_u64(m.props, "DLC"), row.dlc) << row.name;
    EXPECT_EQ(b::get_u64(m.props, "IsExtended") != 0, row.extended) << row.name;
    EXPECT_EQ(b::get_u64(m.props, "CANFD_Option"), row.fd) << row.name;
    EXPECT_EQ(b::get_u64(m.props, "isJ1939") != 0, row.j1939) << row.name;
    EXPECT_EQ(b::get_u64(m.props, "MessageIdentStart"), 0x100u);
    EXPECT_EQ(b::get_u64(m.props, "MessageIdentEnd"), 0x100u);
    EXPECT_EQ(b::get_u64(m.props, "Direction"), 0u);
  }
}

TEST(DaqFiles, LoggerChannels) {
  Project project = ProjectBuilder().build();
  SnapshotFile file;
  file.channels = {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {4, 2}, {5, 7}, {4, 9}};
  project.snapshot_files = {file};
  Built built;
  run(built, project, [](build::BuildContext& context) {
    add_block(context, 24, 1, {{"Axis", PropValue::u8(3)}});
    add_block(context, 25, 1, {{"Axis", PropValue::u8(2)}});
    add_block(context, 43, 2, {{"Angle", PropValue::u8(1)}});
    add_block(context, 27, 2, {{"Type", PropValue::u8(0)}});
    add_block(context, 21, 1, {{"PhysicalNumber", PropValue::u8(1)}});
    add_block(context, 21, 1, {{"PhysicalNumber", PropValue::u8(2)}});
    add_block(context, 10, 1, {{"PhysicalNumber", PropValue::u8(7)}});
  });
  ASSERT_TRUE(built.result) << built.result.error().text();
  std::vector<std::string> names;
  std::vector<std::uint16_t> sources;
  for (const auto* daq_item : built.of(nk::kDaqItem)) {
    names.push_back(text(*daq_item, "Name"));
    sources.push_back(built.by_uid(b::get_u64(daq_item->props, "InputUID")).kind);
  }
  // The digital input 9 has no block: no item.
  EXPECT_EQ(names, (std::vector<std::string>{"Accel IMPACT", "Gyro Z", "Orientation ROLL", "LATITUDE", "Digital_2",
                                             "ADC_7"}));
  EXPECT_EQ(sources, (std::vector<std::uint16_t>{24, 25, 43, 27, 21, 10}));
}

TEST(DaqFiles, UploadRatePast32BitsIsRefused) {
  Project project = ProjectBuilder().build();
  SnapshotFile file;
  file.upload_rate = 4294968;
  project.snapshot_files = {file};
  Built built;
  run(built, project);
  ASSERT_FALSE(built.result);
  EXPECT_NE(std::get_if<haldora_config::error::Limit>(&built.result.error().value()), nullptr);
}

}  // namespace
