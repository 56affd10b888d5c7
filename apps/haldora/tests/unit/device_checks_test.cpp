/*
 * Exercises the checks made around sending a configuration to a logger: the send itself, the
 * storage partition check, the geofence note and the snapshot of what the connected logger holds.
 * Small builders make trigger and GNSS blocks, and encode() turns them into the bytes that the
 * checked functions read. Tests that need a logger talk to an emulated USB or TCP one, whose setup
 * must be filled in before it is built. A lost link is played by unplugging the emulated device.
 * Most functions answer with an optional text, where no text means there is nothing to tell the
 * user.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/config_checks.hpp"
#include "device_emu.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "kolven_link/error.hpp"
#include "zvd/blocks.hpp"
#include "zvd/zvd.hpp"

namespace device_checks_test {

using Bytes = std::vector<std::uint8_t>;
namespace blocks = zvd::blocks;
using blocks::PropValue;

// A trigger (storage) block writing to `partition`, enabled by `enable` and
// disabled by `disable` UIDs.
blocks::ConfigBlock trigger(std::uint16_t uid, std::uint8_t partition, std::vector<std::uint16_t> enable,
                            std::vector<std::uint16_t> disable = {}) {
  auto block = blocks::new_block(13, 6, uid);
  blocks::ValueList on, off;
  for (auto u : enable) on.push_back(PropValue::u16(u));
  for (auto u : disable) off.push_back(PropValue::u16(u));
  // The results are expected to be true so that a property the block refuses shows up here, and
  // not later as a puzzling answer from the function under test.
  EXPECT_TRUE(blocks::set_named(block.props, "EnableUIDs", PropValue::list(on)));
  EXPECT_TRUE(blocks::set_named(block.props, "DisableUIDs", PropValue::list(off)));
  EXPECT_TRUE(blocks::set_named(block.props, "PartitionID", PropValue::u8(partition)));
  return block;
}

// A count of 0 gives a configuration with neither a trigger nor a geofence, which other tests use
// as a neutral one.
blocks::ConfigBlock gnss(std::uint16_t uid, std::uint8_t fences) {
  auto block = blocks::new_block(26, 3, uid);
  EXPECT_TRUE(blocks::set_named(block.props, "GeofenceCount", PropValue::u8(fences)));
  return block;
}

// Takes the list by value so that the blocks can be moved into the configuration. A failed
// encoding is recorded as a test failure and yields empty bytes, so the caller carries on without
// dereferencing an error. An empty list still encodes the config block with its GUID.
Bytes encode(std::vector<blocks::ConfigBlock> list) {
  blocks::ZvdConfig config;
  EXPECT_TRUE(blocks::set_named(config.config_block.props, "GUID", PropValue::guid({1, 2, 3, 4, 5, 6, 7, 8, 9})));
  for (auto& b : list) EXPECT_TRUE(config.add_block(std::move(b)));
  auto bytes = zvd::zvd::encode_config(config, true);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes{};
}

// ---- sending -----------------------------------------------------------------

TEST(SendConfigChecked, TheLoggersAnswerAsASentence) {
  const Bytes zvc = encode({gnss(5, 0)});
  // Two links times two statuses make four runs, each with fresh loggers, so that neither the
  // progress counters nor the emulator carry anything over.
  for (const bool network : {false, true}) {
    for (const std::uint16_t status : {0, 3}) {
      SCOPED_TRACE(std::string(network ? "TCP" : "USB") + " status " + std::to_string(status));
      testkit::emu::EmuSetup setup;
      setup.config_status = status;
      device_test::UsbLogger usb(setup);
      device_test::TcpLogger tcp(setup);
      auto& link = network ? tcp.link : usb.link;
      ASSERT_TRUE(link);
      haldora::device::SendProgress progress;
      const auto answer = haldora::device::send_config_checked(*link, zvc, progress);
      // The counters must be full for status 3 as well: the logger's refusal comes after all bytes
      // went out, so a full count does not mean success.
      EXPECT_EQ(progress.total.load(), zvc.size());
      EXPECT_EQ(progress.sent.load(), zvc.size());
      if (status == 0) {
        EXPECT_EQ(answer, std::nullopt);
      } else {
        EXPECT_EQ(answer, "Configuration Error (the logger rejected it, status 3)");
      }
    }
  }
}

TEST(SendConfigChecked, ADroppedLinkFailsTheReconfigure) {
  device_test::UsbLogger usb;
  // Unplugged before the send starts, so the failure comes before a single byte is counted and
  // `sent` must still be 0.
  usb.face.device()->unplug();
  haldora::device::SendProgress progress;
  const Bytes zvc = encode({});
  const auto answer = haldora::device::send_config_checked(*usb.link, zvc, progress);
  ASSERT_TRUE(answer);
  const std::string prefix = "Reconfigure Failed: ";
  ASSERT_TRUE(answer->starts_with(prefix)) << *answer;
  // The link's own reason has to follow the prefix. Its wording is left open, just not its
  // presence.
  EXPECT_GT(answer->size(), prefix.size());
  EXPECT_EQ(progress.sent.load(), 0u);
}

// ---- partitions ----------------------------------------------------------------

TEST(CheckPartitions, TheLargestActiveTriggerPartitionAgainstTheLogger) {
  struct Case {
    const char* name;
    std::size_t partitions;  // 0: an unpartitioned card (reports 0)
    std::optional<std::string> expected;
  };
  // Destination n needs n + 1 partitions, because Master counts as one. Trigger 10 writes to 1 and
  // trigger 11 to 2, so the largest is 2: a logger with 2 partitions lacks it and one with 3 has
  // it. Trigger 12 names UID 0 alone, so its 9 is ignored.
  const std::vector<Case> cases = {
      {"2 partitions", 2,
       "Trigger destination Backup 2 is missing. This logger has 2 storage partition(s), including Master."},
      {"3 partitions", 3, std::nullopt},
      {"0 partitions counts as 1", 0,
       "Trigger destination Backup 2 is missing. This logger has 1 storage partition(s), including Master."},
  };
  // The inactive trigger's larger partition does not count.
  const Bytes zvc = encode({trigger(10, 1, {5}), trigger(11, 2, {}, {6}), trigger(12, 9, {0}, {0})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::emu::EmuSetup setup;
    setup.partitioned = c.partitions > 0;
    // The list keeps at least one entry even for the unpartitioned card: 0 gives one entry with
    // `partitioned` false, 3 gives three entries with it true.
    setup.partitions.assign(std::max<std::size_t>(1, c.partitions), {});
    device_test::TcpLogger tcp(setup);
    ASSERT_TRUE(tcp.link);
    EXPECT_EQ(haldora::device::check_partitions(*tcp.link, zvc), c.expected);
  }
}

TEST(CheckPartitions, AFirmwareWithoutPartitionsHasOnlyMaster) {
  device_test::UsbLogger usb;  // feature level 0 until the identity is read
  EXPECT_EQ(haldora::device::check_partitions(*usb.link, encode({trigger(10, 1, {5})})),
            "Trigger destination Backup 1 is missing. This logger has 1 storage partition(s), including Master.");
}

TEST(CheckPartitions, WithoutAnActiveTriggerTheLoggerIsNotAsked) {
  device_test::TcpLogger tcp;
  ASSERT_TRUE(tcp.link);
  // Taken after the connection stands, so that requests made while connecting are not charged to
  // the check.
  const int before = tcp.face.command_requests();
  // Enabled by UID 0 only, and disabled by nothing: not active.
  for (const Bytes& zvc : {encode({trigger(10, 4, {0})}), encode({gnss(3, 1)}), Bytes{1, 2, 3}}) {
    // The three loose bytes are not a configuration at all. They too give no message, so this
    // check does not report unreadable input.
    EXPECT_EQ(haldora::device::check_partitions(*tcp.link, zvc), std::nullopt);
  }
  EXPECT_EQ(tcp.face.command_requests(), before);
}

TEST(CheckPartitions, AFailedStatusReadIsReported) {
  device_test::UsbLogger usb;
  // The identity must be read while the device is still attached. Without it the link stays at
  // feature level 0, and the check would answer that the destination is missing instead of trying
  // to read the status.
  ASSERT_TRUE(usb.link->read_identity(nullptr));
  usb.face.device()->unplug();
  const auto answer = haldora::device::check_partitions(*usb.link, encode({trigger(10, 1, {5})}));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("Could not check the logger's storage partitions: ")) << *answer;
}

// A trigger is active when either list holds a UID other than 0. {0, 0} with {7} is active through
// its disable list, while {0} with {0, 0} is not, and two empty lists are not either.
TEST(TriggerBlockActive, EnableListFirstThenDisableList) {
  struct Case {
    std::vector<std::uint16_t> enable, disable;
    bool active;
  };
  const std::vector<Case> cases = {
      {{5}, {}, true}, {{0, 0}, {7}, true}, {{0}, {0, 0}, false}, {{}, {7}, true}, {{}, {0}, false}, {{}, {}, false}};
  for (const auto& c : cases) EXPECT_EQ(haldora::common::trigger_block_active(trigger(1, 1, c.enable, c.disable)), c.active);
  // A block of another kind is not an active trigger, and asking about one is allowed.
  auto other = blocks::new_block(26, 3, 2);
  EXPECT_FALSE(haldora::common::trigger_block_active(other));
}

// ---- geofencing note -----------------------------------------------------------

TEST(GeofenceNote, CountAsANumberTruncated) {
  // The fraction is cut off before the comparison with zero: 0.7 becomes 0 and gives no note, 1.0
  // gives one. A negative count gives none, and the text "5" is not read as a number.
  const std::vector<std::pair<PropValue, bool>> cases = {
      {PropValue::f32(0.7f), false}, {PropValue::f32(1.0f), true}, {PropValue::f64(-3.0), false},
      {PropValue::u8(0), false},     {PropValue::u32(2), true},     {PropValue::text("5"), false},
  };
  for (const auto& [value, note] : cases) {
    blocks::ZvdConfig config;
    auto block = gnss(4, 0);
    // The lower-case name finds the property that gnss() set as "GeofenceCount", so the lookup
    // ignores letter case. Writing the value directly lets it take a type other than u8.
    block.props[*blocks::find_prop(block.props, "geofencecount")].value = value;
    ASSERT_TRUE(config.add_block(std::move(block)));
    EXPECT_EQ(haldora::device::config_has_geofences(config), note) << blocks::float_view(value);
  }
}

TEST(GeofenceNote, TheProjectWinsOverTheBytes) {
  const Bytes with_fences = encode({gnss(4, 1)});
  const Bytes without = encode({gnss(4, 0)});
  const std::string note(haldora::device::kGeofenceNote);
  EXPECT_EQ(haldora::device::geofence_note(nullptr, with_fences), note);
  EXPECT_EQ(haldora::device::geofence_note(nullptr, without), std::nullopt);
  // Bytes that cannot be read as a configuration give no note, rather than an error.
  EXPECT_EQ(haldora::device::geofence_note(nullptr, Bytes{0xff, 0x00}), std::nullopt);

  haldora_model::project::Project project;
  haldora_model::project::ProjectInterface inputs;
  inputs.settings = haldora_model::buses::InputSettings{};
  project.interfaces.push_back(inputs);
  // The project has an input interface without fences, so there is no note although the bytes hold
  // one. The bytes count only when no project is given.
  EXPECT_EQ(haldora::device::geofence_note(&project, with_fences), std::nullopt);
  std::get<haldora_model::buses::InputSettings>(project.interfaces[0].settings).geofences.push_back({1.0, 2.0, 30.0});
  EXPECT_EQ(haldora::device::geofence_note(&project, without), note);
}

// ---- what the logger holds now ---------------------------------------------------

TEST(ConnectedLoggerState, TheActiveConfigurationsImuMounting) {
  const Bytes base = encode({gnss(4, 0)});
  haldora_services::imu::zvc::ImuConfiguration imu;
  imu.forward_axis = haldora_services::imu::zvc::HousingFace::Back;
  imu.up_axis = haldora_services::imu::zvc::HousingFace::Top;
  auto with_imu = haldora_services::imu::zvc::patch_imu_block(base, imu, {});
  ASSERT_TRUE(with_imu) << with_imu.error();
  Bytes face7 = *with_imu;
  auto chain = haldora_services::imu::zvc::parse_blocks(face7);
  ASSERT_TRUE(chain);
  // The chain gives the IMU block's offset, and one byte inside that block is overwritten in
  // place. The length stays the same, so the offsets found before the change remain valid.
  for (const auto& ref : *chain) {
    if (ref.kind == haldora_services::imu::zvc::kImuKind) face7[ref.offset + 9] = 7;
  }

  struct Case {
    const char* name;
    Bytes active;
    std::optional<haldora_services::imu::zvc::ImuConfiguration> expected;
  };
  // A block whose face code is not understood must give no mounting at all, the same as a missing
  // block, and not one with a guessed axis.
  const std::vector<Case> cases = {
      {"IMU block present", *with_imu, imu},
      {"no IMU block", base, std::nullopt},
      {"face code 7", face7, std::nullopt},
      {"no active configuration", {}, std::nullopt},
  };
  // Differs from all the active configurations below, so finding it in plan.zvc shows that the
  // bytes read from the logger did not take its place.
  const Bytes to_send = encode({gnss(9, 1)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::emu::EmuSetup setup;
    setup.config = c.active;
    device_test::UsbLogger usb(setup);
    // A Zoz keeps no cloud copy: looked at without a request.
    haldora::device::CloudCheckSource source{"ZOV02_SN1234567", {}, kolven_link::LoggerModel::Zoz};
    const auto plan = haldora::device::connected_logger_state(usb.link, to_send, "Bench", std::nullopt, source,
                                                              std::nullopt);
    EXPECT_EQ(plan.logger_imu, c.expected);
    EXPECT_EQ(plan.zvc, to_send);
    EXPECT_EQ(plan.name, "Bench");
    ASSERT_TRUE(plan.cloud_source);
    EXPECT_EQ(plan.cloud_source->folder, "ZOV02_SN1234567");
    EXPECT_EQ(plan.cloud, haldora::cloud_sync::CloudSyncStatus(haldora::cloud_sync::sync_status::NotApplicable{}));
    EXPECT_EQ(plan.link, usb.link);
  }
}

// The mounting is extra information: failing to read it leaves it empty, and the plan is still
// made. The bytes to send are passed on unchanged, even two that form no configuration.
TEST(ConnectedLoggerState, ADroppedLinkOnlyMeansNoMounting) {
  device_test::UsbLogger usb;
  usb.face.device()->unplug();
  const auto plan = haldora::device::connected_logger_state(usb.link, {1, 2}, "x", std::nullopt, {}, std::nullopt);
  EXPECT_FALSE(plan.logger_imu);
  EXPECT_EQ(plan.zvc, (Bytes{1, 2}));
}

}  // namespace device_checks_test
