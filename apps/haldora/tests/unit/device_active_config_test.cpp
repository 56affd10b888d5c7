// The active-configuration read against the emulated logger, the results
// that apply a connection, and the LTE Check hand-over.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "device/discovery.hpp"
#include "device/jobs.hpp"
#include "device/logger_info.hpp"
#include "device/lte_handover.hpp"
#include "device/requests.hpp"
#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/modem.hpp"
#include "kolven_link/usb_ops.hpp"
#include "testkit/emu/reply_faults.hpp"
#include "testkit/zvd_config.hpp"

namespace device_active_config_test {

namespace zvc = haldora_services::imu::zvc;
namespace zc = testkit::zvd_config;
namespace blocks = zvd::blocks;
using haldora::device::ActiveConfigSummary;
using haldora::device::TextOr;
using Bytes = std::vector<std::uint8_t>;

// The id the emulated logger reports for its active configuration. A log made with this id counts
// as a match, and one made with kOtherId does not.
constexpr testkit::emu::Id16 kConfigId{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
// Only the first byte is given, so the other fifteen are zero and the id differs from kConfigId in
// each byte.
constexpr testkit::emu::Id16 kOtherId{9};

// A configuration with (or without) an IMU block whose forward face is `face`.
Bytes config_with_imu(std::optional<std::uint8_t> face) {
  // With no face the block list stays without an IMU block, which is how the "no IMU block" case
  // is made. A failure to encode is thrown, so the test ends there instead of going on with no
  // configuration.
  blocks::ZvdConfig c = zc::log_config(10, 1);
  if (face) {
    auto& b = zc::add(c, 44, 40);
    zc::set(b, "PhysicalNumber", blocks::PropValue::u8(1));
    zc::set(b, "IMUXPlusFace", blocks::PropValue::enumeration(1, 10));
    zc::set(b, "IMUZPlusFace", blocks::PropValue::enumeration(3, 10));
  }
  auto bytes = zvd::zvd::encode_config(c, true);
  if (!bytes) throw std::runtime_error(bytes.error().text());
  // The encoder is always given face 1; a code above 6 is written into the encoded bytes
  // afterwards. For 7, the byte at offset 9 of the block goes from 1 to 7 and the block's last
  // byte rises by the same 6, wrapping at 256, so a byte sum kept there stays in step with the
  // change.
  if (face && *face > 6) {
    const auto chain = *zvc::parse_blocks(*bytes);
    // The block's place is known only after encoding, so it is looked up by the kind 44 it was
    // added with. The result is used without a check because this branch runs only when a face was
    // given and the block was therefore added.
    const auto imu = std::ranges::find_if(chain, [](const zvc::ConfigBlockRef& b) { return b.kind == 44; });
    (*bytes)[imu->offset + 9] = *face;
    (*bytes)[imu->offset + imu->length - 1] += static_cast<std::uint8_t>(*face - 1);
  }
  return *bytes;
}

// Sets only the two things the active-configuration lookup is tested on, the name and the
// configuration id; the rest of the log keeps the emulator's defaults.
testkit::emu::EmuLog log_named(std::string name, testkit::emu::Id16 id) {
  testkit::emu::EmuLog log;
  log.name = std::move(name);
  log.config_id = id;
  return log;
}

// The test tables fill this by position, so the order of the fields matters: {{}, 7} means no logs
// and face code 7, and {{}, 1, true} adds the misplaced field.
struct LoggerSpec {
  std::vector<testkit::emu::EmuLog> logs;
  // Present by default, so a case that says nothing about the IMU has a readable mounting. Only an
  // explicit nullopt leaves the block out.
  std::optional<std::uint8_t> imu_face = 1;
  bool field_past_page = false;
};

// Turns a spec into the emulator's whole state: configuration, its id, logs and hardware pages.
// The tests keep this setup when they need to work out afterwards what the job should have read.
testkit::emu::EmuSetup emu_setup(const LoggerSpec& s) {
  testkit::emu::EmuSetup e;
  e.config = config_with_imu(s.imu_face);
  e.config_id = kConfigId;
  // All logs go into a single partition in the order given, oldest first. That is why the second
  // of two logs is expected at index 1 in the table below.
  e.partitions = {s.logs};
  // Field 2 starts after fields 0 and 1; three bytes wide.
  e.page3[0] = s.field_past_page ? 100 : 2;
  // The first two widths decide where field 2 begins. With 2 and 2 it lies near the start of the
  // page; with 100 and 28 the fields before it already take 128 bytes, so it falls past the end
  // and the board type cannot be read.
  e.page3[1] = s.field_past_page ? 28 : 2;
  e.page3[2] = 3;
  e.hardware_page[4] = 6;
  return e;
}

// Runs the job on the calling thread, so its result is already in the channel when the job
// returns. With cancelled set, the stop flag is up before the job begins; to raise it in the
// middle of a scan a test has to call the job itself, as the cancel test does.
TextOr<ActiveConfigSummary> run_job(std::shared_ptr<kolven_link::LoggerLink> link, bool cancelled) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<TextOr<ActiveConfigSummary>>();
  haldora::device::jobs::active_config_job(sender, std::move(link), std::make_shared<std::atomic<bool>>(cancelled));
  // Does not wait: a job that ended without sending anything becomes a test failure here instead
  // of a hang.
  auto got = receiver.try_recv();
  if (!got) throw std::runtime_error("the job sent nothing");
  return std::move(*got);
}

// Builds the page the job should have put together, with the emulator's hardware page at byte 0
// and page 3 at byte 128, and decodes it with the library's own board_type. The test thus checks
// that the right bytes were read, not how they are decoded.
std::optional<std::uint64_t> expected_board(const testkit::emu::EmuSetup& e) {
  kolven_link::diag::HardwarePage page;
  std::ranges::copy(e.hardware_page, page.bytes.begin());
  std::ranges::copy(e.page3, page.bytes.begin() + 128);
  return kolven_link::diag::board_type(page);
}

// Each part of the summary stands or falls alone. A bad face code loses only the mounting, a
// misplaced field only the board type, and a configuration that matches no log still gives both.
// Even a cancelled job sends a summary, an empty one, and not an error.
TEST(DeviceActiveConfig, JobOverUsb) {
  struct Case {
    const char* name;
    LoggerSpec spec;
    bool cancelled;
    // The log's name and its index are set together or not at all, because the index is read
    // without a check whenever a name is expected.
    std::optional<std::string> log;
    std::optional<std::uint16_t> index;
    bool imu;
    bool board;
  };
  const std::vector<Case> cases = {
      {"no logs", {{}}, false, std::nullopt, std::nullopt, true, true},
      {"match at the newest log",
       {{log_named("old", kConfigId), log_named("newest", kConfigId)}},
       false, "newest", 1, true, true},
      {"older match", {{log_named("mine", kConfigId), log_named("other", kOtherId)}}, false, "mine", 0, true, true},
      {"cancelled", {{log_named("newest", kConfigId)}}, true, std::nullopt, std::nullopt, false, false},
      {"face code 7", {{}, 7}, false, std::nullopt, std::nullopt, false, true},
      {"no IMU block", {{}, std::nullopt}, false, std::nullopt, std::nullopt, false, true},
      {"field 2 past byte 128", {{}, 1, true}, false, std::nullopt, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    const auto setup = emu_setup(c.spec);
    // A new emulated logger for each case, so no link state is carried over from the case before.
    device_test::UsbLogger logger(setup);
    auto got = run_job(logger.link, c.cancelled);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(got->log.has_value(), c.log.has_value()) << c.name;
    if (got->log && c.log) {
      EXPECT_EQ(got->log->name, *c.log) << c.name;
      EXPECT_EQ(got->log->log_index, *c.index) << c.name;
      EXPECT_EQ(got->log->guid, kConfigId) << c.name;
    }
    EXPECT_EQ(got->imu.has_value(), c.imu) << c.name;
    if (got->imu) {
      // Each case that expects a mounting writes the same pair of faces, 1 and 3, so one expected
      // axis serves them all.
      EXPECT_EQ(got->imu->up_axis, zvc::HousingFace::Top) << c.name;
    }
    EXPECT_EQ(got->board_type.has_value(), c.board) << c.name;
    if (c.board) {
      EXPECT_EQ(got->board_type, expected_board(setup)) << c.name;
    }
  }
}

// The emulator here holds the same IMU block and hardware page as in the USB cases. Their absence
// from the summary therefore comes from the kind of link, not from missing data, and it is not
// reported as an error.
TEST(DeviceActiveConfig, NetworkGivesOnlyTheLogPart) {
  device_test::TcpLogger logger(emu_setup({{log_named("newest", kConfigId)}}));
  ASSERT_TRUE(logger.link);
  auto got = run_job(logger.link, false);
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(got->log);
  EXPECT_EQ(got->log->name, "newest");
  EXPECT_FALSE(got->imu);
  EXPECT_FALSE(got->board_type);
}

// A USB link whose cancel flag is set as the scan reads its `at`-th log,
// as the device panel's Stop does while the scan runs.
class CancellingLink final : public kolven_link::usb_ops::UsbLink {
 public:
  // Reads are counted from 1, so an `at` of 0 never raises the flag and gives a run without a
  // cancel. The function handed to UsbLink does nothing with the time it is given, so the waits it
  // stands for take no real time.
  CancellingLink(std::shared_ptr<kvusb::UsbLogger> logger, std::shared_ptr<std::atomic<bool>> cancel, int at)
      : UsbLink(std::move(logger), [](std::chrono::milliseconds) {}), cancel_(std::move(cancel)), at_(at) {}
  kolven_link::Result<kvusb::types::LogInfo> read_log_info(std::uint8_t partition, std::uint16_t index) override {
    ++reads;
    // The flag goes up before the read is passed on, and this read still completes. The scan has
    // to notice the flag by itself before it asks for another log.
    if (reads == at_) cancel_->store(true);
    return UsbLink::read_log_info(partition, index);
  }
  // Public so that the test can tell how far the scan came. It is a plain int because the job runs
  // on the test's own thread.
  int reads = 0;

 private:
  std::shared_ptr<std::atomic<bool>> cancel_;
  int at_;
};

TEST(DeviceActiveConfig, CancelWhileTheScanRunsStopsAtTheNextLog) {
  // The only match is the oldest of five logs: a scan that went on would find it.
  LoggerSpec spec{{log_named("mine", kConfigId), log_named("b", kOtherId), log_named("c", kOtherId),
                   log_named("d", kOtherId), log_named("e", kOtherId)}};
  const auto setup = emu_setup(spec);
  // The run with 0 is the control: it shows that the match can be reached, so that finding nothing
  // in the run with 2 can only be the cancel's doing.
  for (const int at : {0, 2}) {
    device_test::UsbLogger logger(setup);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The link and the job must share one flag. run_job makes a flag of its own, which this link
    // could not raise, so the job is called directly.
    auto link = std::make_shared<CancellingLink>(logger.usb, cancel, at);
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<TextOr<ActiveConfigSummary>>();
    haldora::device::jobs::active_config_job(sender, link, cancel);
    auto got = receiver.try_recv();
    ASSERT_TRUE(got && *got) << at;
    if (at == 0) {
      // Not cancelled: the match, with the configuration's size.
      ASSERT_TRUE((*got)->log);
      EXPECT_EQ((*got)->log->name, "mine");
      EXPECT_EQ((*got)->log->size, setup.config.size());
      EXPECT_TRUE((*got)->imu);
      continue;
    }
    EXPECT_EQ(link->reads, 2) << "no log read after the cancel";
    EXPECT_FALSE((*got)->log);
    EXPECT_FALSE((*got)->imu);
    EXPECT_FALSE((*got)->board_type);
    // An empty board type could also come from a read that failed. The codes the emulator received
    // show that the request was never sent.
    const auto codes = logger.emulator->received_codes();
    EXPECT_EQ(std::ranges::count(codes, 0x22), 0) << "the hardware page was not read";
  }
}

// ---- applying connections -----------------------------------------------------

haldora::device::ConnectedLogger zod(bool locked = false) {
  // A logger as the connect step reports it, with a serial but no hardware model or notes. Tests
  // that need those set them themselves.
  haldora::device::ConnectedLogger c;
  c.serial = "ZOV03_0001";
  c.locked = locked;
  return c;
}

// A locked logger starts no read at all, so its operation slot is empty right after the connection
// is applied. An unlocked one has the slot taken at once, and the name and mounting arrive through
// later polls.
TEST(DeviceApplyConnection, LockedGetsNoSummaryUnlockedReadsIt) {
  for (const bool locked : {true, false}) {
    device_test::UsbLogger logger(emu_setup({{log_named("Track day", kConfigId)}}));
    device_test::Device f;
    haldora::device::jobs::apply_connection(f.app, {zod(locked), logger.link, std::nullopt});
    EXPECT_EQ(f.app.device.status_text, locked ? "Logger is locked!" : "Connected");
    EXPECT_EQ(f.app.device.logger_op_job.slot.empty(), locked);
    // Only an unlocked logger's card is read once the logger is free.
    EXPECT_EQ(f.app.device.read_card_when_idle, !locked);
    if (locked) continue;
    ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return f.app.device.config_name.has_value(); }));
    EXPECT_EQ(f.app.device.config_name, "Track day");
    ASSERT_TRUE(f.app.device.active_config);
    EXPECT_EQ(f.app.device.active_config->guid, kConfigId);
    // The active configuration remembers the link it was read over, which ties it to one
    // particular logger.
    EXPECT_EQ(f.app.device.active_config->link, logger.link);
    EXPECT_TRUE(f.app.device.imu_mounting);
    // A new connection lets go of the old logger's configuration.
    device_test::UsbLogger other;
    // The second logger is locked so that no read starts for it. Otherwise a new summary could
    // fill active_config again, and the read could still be using this emulator when it goes at
    // the end of the loop.
    haldora::device::jobs::apply_connection(f.app, {zod(true), other.link, std::nullopt});
    EXPECT_FALSE(f.app.device.active_config);
  }
}

TEST(DeviceApplyConnection, SummaryAfterDisconnectIsNotRead) {
  device_test::UsbLogger logger;
  device_test::Device f;
  // Takes over the identity without apply_connection, so no real read begins and the slot is free
  // for the result the test sends by hand.
  haldora::device::take_over_identity(f.app.device, {zod(), logger.link, std::nullopt});
  auto summary = device_test::occupy(f.app.device.logger_op_job.slot);
  // The disconnect comes before the summary is sent. This is the order that occurs when a user
  // disconnects while a read is still running.
  haldora::device::disconnect(f.app.device);
  summary.send(ActiveConfigSummary{});
  f.poll();
  EXPECT_EQ(f.app.device.config_name, "(not read)");
  EXPECT_FALSE(f.app.device.active_config);
}

TEST(DeviceApplyConnection, ConnectResultTellsTheUserInTheBoxAndTheStatusLine) {
  using haldora::i18n::UiLanguage;
  // One row per outcome of a connect. The box depends on the window only when the connect worked:
  // a failure shows its box with the window open or closed, while a connection made with the
  // window closed changes the status line alone.
  struct Case {
    const char* name;
    bool network;         // false: the connect failed with "timed out"
    bool window_open;
    bool locked;
    UiLanguage language;
    std::string status;
    std::string title;    // empty: no box
    std::string text;
    haldora::device::MessageIcon icon;
  };
  const std::vector<Case> cases = {
      {"network, window open", true, true, false, UiLanguage::English, "Connected", "Success",
       "You have connected to KOLVEN successfuly", haldora::device::MessageIcon::Information},
      {"network, window open, Chinese", true, true, false, UiLanguage::Chinese, "Connected", "成功",
       "已成功连接到 KOLVEN", haldora::device::MessageIcon::Information},
      // A locked logger is reached, yet not usable: no success box.
      {"locked, window open", true, true, true, UiLanguage::English, "Logger is locked!", "Warning",
       "Connected to the KOLVEN, but it is locked. Unlock it before using it.",
       haldora::device::MessageIcon::Warning},
      {"locked, window open, Chinese", true, true, true, UiLanguage::Chinese, "Logger is locked!", "警告",
       "已连接到 KOLVEN，但它已锁定。请先解锁再使用。", haldora::device::MessageIcon::Warning},
      {"network, window closed", true, false, true, UiLanguage::English, "Logger is locked!", "", "",
       haldora::device::MessageIcon::Information},
      {"failure", false, false, false, UiLanguage::English, "Connect failed: timed out. Scan again to retry.", "Error",
       "Connect failed: timed out", haldora::device::MessageIcon::Error},
      {"failure, Chinese", false, true, false, UiLanguage::Chinese, "Connect failed: timed out. Scan again to retry.",
       "错误", "连接失败：timed out", haldora::device::MessageIcon::Error},
  };
  for (const Case& c : cases) {
    // Made before anything else in the loop, so that the result is applied and the box is read in
    // the same language. It gives the language back at the end of each case.
    const haldora::i18n::LanguageGuard speak(c.language);
    device_test::TcpLogger logger;
    device_test::Device f;
    auto& d = f.app.device;
    d.connect_window_open = c.window_open;
    // A network scan with no thread behind it. The test needs only its presence and its stop flag.
    d.discovery_job.emplace(fenwyr_core::channel::make_unbounded<std::string>().second,
                            std::make_shared<haldora::device::discovery::FoundList>(),
                            std::make_shared<std::atomic<bool>>(false),
                            std::make_shared<haldora::device::discovery::SweepProgress>());
    // Kept apart because a successful connect empties discovery_job. The flag can still be checked
    // afterwards through this copy of the pointer.
    const auto stop = d.discovery_job->stop;
    auto connect = device_test::occupy(d.connect_job);
    if (c.network) {
      connect.send(haldora::device::Connection{zod(c.locked), logger.link,
                                               haldora::device::NetworkTarget{"zoz-7.local", "127.0.0.1"}});
    } else {
      // Verbatim text has no translation, so "timed out" stays as it is inside the Chinese
      // message.
      connect.send(std::unexpected(haldora::i18n::Text::verbatim("timed out")));
    }
    f.poll();
    // The table holds the status in English for the Chinese rows too, since the comparison does
    // not follow the language in force. The title and text of the box are taken with str(), which
    // does.
    EXPECT_EQ(d.status_text, c.status) << c.name;
    ASSERT_EQ(d.notice_message.has_value(), !c.title.empty()) << c.name;
    if (d.notice_message) {
      EXPECT_EQ(d.notice_message->title.str(), c.title) << c.name;
      EXPECT_EQ(d.notice_message->text.str(), c.text) << c.name;
      EXPECT_EQ(d.notice_message->icon, c.icon) << c.name;
    }
    // Only the success box closes the connect window when it is dismissed.
    EXPECT_EQ(d.close_connect_window_on_ok, c.network && c.window_open) << c.name;
    // A connection made ends the network scan; a failure leaves it running.
    EXPECT_EQ(d.discovery_job.has_value(), !c.network) << c.name;
    EXPECT_EQ(stop->load(), c.network) << c.name;
    if (c.network) {
      EXPECT_EQ(d.link, logger.link) << c.name;
      // The host name the user reached it by is remembered, not the address it resolved to.
      EXPECT_EQ(d.last_host, "zoz-7.local") << c.name;
      EXPECT_EQ(d.logger_host, std::optional<std::string>("zoz-7.local")) << c.name;
      EXPECT_EQ(d.logger_ip, std::optional<std::string>("127.0.0.1")) << c.name;
    } else {
      EXPECT_FALSE(d.link) << c.name;
    }
  }
}

// Each job notes the link it was started for, and its result counts only while that link is still
// the connected one. The second logger is locked and its clock unread, so an unlock or a time
// applied to it by mistake would show.
TEST(DeviceApplyConnection, UnlockOrClockEndingAfterAnotherLoggerChangesNothing) {
  device_test::UsbLogger first;
  device_test::UsbLogger second;
  device_test::Device f;
  auto& d = f.app.device;
  haldora::device::take_over_identity(d, {zod(true), first.link, std::nullopt});
  auto unlock = device_test::occupy(d.unlock_job);
  auto clock = device_test::occupy(d.set_time_job);
  // Set by hand because occupy only fills the slot. In this test both jobs belong to the first
  // logger.
  d.unlock_job_link = first.link;
  d.set_time_job_link = first.link;
  haldora::device::take_over_identity(d, {zod(true), second.link, std::nullopt});
  unlock.send(zod(false));
  clock.send(5U);
  f.poll();
  EXPECT_EQ(d.link, second.link);
  EXPECT_TRUE(d.connected_logger->locked);
  EXPECT_EQ(d.status_text, "Logger is locked!");
  EXPECT_FALSE(d.logger_time);
}

TEST(DeviceApplyConnection, UnlockStatusNamesTheKey) {
  // With a key name the status is built from it; without one the logger's own note, "Device
  // Unlocked", is shown as it came.
  for (const std::optional<std::string>& key : {std::optional<std::string>("K"), std::optional<std::string>()}) {
    device_test::UsbLogger logger(emu_setup({{log_named("Track day", kConfigId)}}));
    device_test::Device f;
    auto& d = f.app.device;
    haldora::device::take_over_identity(d, {zod(true), logger.link, std::nullopt});
    auto unlock = device_test::occupy(d.unlock_job);
    // Must be the link now connected, or the result would be dropped as another logger's.
    d.unlock_job_link = logger.link;
    d.unlock_key_name = key;
    auto c = zod(false);
    c.notes = {"Device Unlocked"};
    unlock.send(c);
    f.poll();
    EXPECT_EQ(d.status_text, key ? "Device unlocked using key K" : "Device Unlocked");
    // The read may end within the poll that started it, so it is known by
    // what it found, not by its slot. It uses the emulated logger: it must
    // end before the logger goes.
    EXPECT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return d.logger_op_job.slot.empty(); }));
    EXPECT_EQ(d.config_name, "Track day") << "an unlocked logger reads its configuration";
  }
}

// A failed clock read always reaches the status line, but raises a box only while the Set Time
// window is open. The later good answer must replace the failure in the status.
TEST(DeviceApplyConnection, ClockResultFillsTheTextOrShowsTheBoxWhileOpen) {
  device_test::UsbLogger logger;
  device_test::Device f;
  auto& d = f.app.device;
  haldora::device::take_over_identity(d, {zod(), logger.link, std::nullopt});
  {
    auto clock = device_test::occupy(d.set_time_job);
    d.set_time_job_link = logger.link;
    // One day and 3661 seconds, which is 1 hour, 1 minute and 1 second: 90061 in all, shown day
    // first as 02/01/1970 01:01:01.
    clock.send(86400U + 3661U);
    f.poll();
    EXPECT_EQ(d.logger_time, 90061U);
    EXPECT_EQ(d.custom_time_text, "02/01/1970 01:01:01");
  }
  for (const bool open : {false, true}) {
    // Cleared on each pass, so that a box found after the poll can only come from this failure.
    d.notice_message.reset();
    d.set_time_open = open;
    auto clock = device_test::occupy(d.set_time_job);
    d.set_time_job_link = logger.link;
    clock.send(std::unexpected(std::string("timeout")));
    f.poll();
    EXPECT_EQ(d.status_text, "Clock: timeout");
    EXPECT_EQ(d.notice_message.has_value(), open);
  }
  // The clock answers again: the old failure no longer heads the pane.
  auto clock = device_test::occupy(d.set_time_job);
  d.set_time_job_link = logger.link;
  clock.send(86400U);
  f.poll();
  EXPECT_EQ(d.status_text, "Connected");
  EXPECT_EQ(d.logger_time, 86400U);
}

TEST(DeviceApplyConnection, FailedReflashDisconnects) {
  constexpr std::string_view kNotBack =
      "The logger has not come back yet. It may still be updating.\nLeave it plugged in for 10 minutes, then scan again.";
  // The first sentence pair has 59 characters, the line break is one and the last sentence has 52.
  // A change to the wording stops the test here, before the comparisons that depend on it.
  ASSERT_EQ(kNotBack.size(), 112U);
  for (const std::string_view e : {kNotBack, std::string_view("Upload failed.\nBad image.")}) {
    device_test::UsbLogger logger;
    device_test::Device f;
    auto& d = f.app.device;
    haldora::device::take_over_identity(d, {zod(), logger.link, std::nullopt});
    // Name and configuration are filled in as if they had been read, so that the checks below can
    // see them being cleared.
    d.config_name = haldora::i18n::Text::verbatim("Track day");
    d.active_config = haldora::device::ActiveConfig{"Track day", logger.link, {}};
    // The error is a bare text with no link in it, so there is no logger to stay connected to and
    // the whole connection is dropped.
    haldora::device::jobs::apply_reflash_result(f.app, std::unexpected(haldora::i18n::Text::verbatim(std::string(e))));
    EXPECT_FALSE(d.link);
    EXPECT_FALSE(d.connected_logger);
    EXPECT_FALSE(d.config_name);
    EXPECT_FALSE(d.active_config);
    EXPECT_EQ(d.reflash.phase, haldora::device::ReflashContext::Phase::Finished);
    // The pane's status row writes it as one line.
    std::string shown = d.status_text.english();
    std::ranges::replace(shown, '\n', ' ');
    // The first message already tells the user to scan again, so nothing is added to it. The
    // second gives no advice of its own and gets "Scan again to reconnect."
    EXPECT_EQ(shown, e == kNotBack ? "The logger has not come back yet. It may still be updating. Leave it "
                                             "plugged in for 10 minutes, then scan again."
                                     : "Upload failed. Bad image. Scan again to reconnect.");
  }
}

// A configuration that names itself, as a configuration block with a name.
Bytes named_config(const std::string& name) {
  // The name and its size are separate properties and have to agree. The size is one byte, so a
  // name may have at most 255 bytes. There is no IMU block in this configuration.
  blocks::ZvdConfig c = zc::log_config(10, 1);
  zc::set(c.config_block, "Name", blocks::PropValue::text(name));
  zc::set(c.config_block, "NameSize", blocks::PropValue::u8(static_cast<std::uint8_t>(name.size())));
  auto bytes = zvd::zvd::encode_config(c, true);
  if (!bytes) throw std::runtime_error(bytes.error().text());
  return *bytes;
}

// No log was made with the active configuration (an empty card after a
// format, or a log list the logger answers with noise): the pane, the strip
// and Logger Info name it from the configuration itself where the link can
// read it (USB), say that the name is unknown where it cannot, and call the
// logger unconfigured only when it reports an empty configuration.
TEST(DeviceApplyConnection, ConfigurationNameWithoutAMatchingLog) {
  // An empty configuration takes priority over a name when the setup is built. The expected text
  // is given in both languages because a name read from the configuration is the same in each,
  // while the two fallback texts are translated.
  struct Case {
    const char* name;
    bool network;
    bool named;
    bool empty_config;
    bool noisy_count;
    std::string english;
    std::string chinese;
  };
  const std::vector<Case> cases = {
      {"USB, empty card", false, true, false, false, "Track day", "Track day"},
      {"USB, the log count answered with noise", false, true, false, true, "Track day", "Track day"},
      {"USB, a configuration without a name", false, false, false, false, "name unknown", "名称未知"},
      {"network, empty card", true, true, false, false, "name unknown", "名称未知"},
      {"network, the log count answered with noise", true, true, false, true, "name unknown", "名称未知"},
      {"no configuration at all", false, false, true, false, "No Configuration", "无配置"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::emu::EmuSetup e = emu_setup({{}});
    e.config = c.empty_config ? Bytes{} : c.named ? named_config("Track day") : config_with_imu(1);
    if (c.named) {
      // Checks the fixture first: if the encoded image did not carry the name, the cases below
      // would fail for a reason that has nothing to do with the connection.
      ASSERT_EQ(kolven_link::modem::config_image_name(e.config), "Track day");
    }
    testkit::emu::ReplyFaults noise;
    noise.echo = 0xaffe;
    // Only the emulator for the case's link is made. Both pointers are declared ahead of the
    // device so that the emulator outlives the device and any read it still has running.
    std::unique_ptr<device_test::UsbLogger> usb;
    std::unique_ptr<device_test::TcpLogger> tcp;
    std::shared_ptr<kolven_link::LoggerLink> link;
    if (c.network) {
      tcp = std::make_unique<device_test::TcpLogger>(e);
      if (c.noisy_count) {
        tcp->face.faults_for(0x0f, noise, -1);
        tcp->face.faults_for(0x25, noise, -1);
      }
      link = tcp->link;
    } else {
      usb = std::make_unique<device_test::UsbLogger>(e);
      if (c.noisy_count) {
        usb->face.faults_for(0x0f, noise, -1);
        usb->face.faults_for(0x25, noise, -1);
      }
      link = usb->link;
    }
    ASSERT_TRUE(link);
    device_test::Device f;
    haldora::device::jobs::apply_connection(f.app, {zod(), link, std::nullopt});
    ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return f.app.device.config_name.has_value(); }));
    EXPECT_EQ(f.app.device.config_name->english(), c.english);
    // The language changes only after the name was stored. The same Text then has to read in
    // Chinese, which shows that it is translated when shown and not when set.
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(f.app.device.config_name->str(), c.chinese);
  }
}

// The update failed, but the logger answered at its end (it refused the
// image): the program stays connected to it, and the status says why the
// update failed without sending the user off to reconnect, in the language
// shown.
TEST(DeviceApplyConnection, FailedReflashOfALoggerThatAnswersStaysConnected) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "USB");
    device_test::UsbLogger usb;
    device_test::TcpLogger tcp;
    const std::shared_ptr<kolven_link::LoggerLink> link = network ? tcp.link : usb.link;
    ASSERT_TRUE(link);
    device_test::Device f;
    auto& d = f.app.device;
    std::optional<haldora::device::NetworkTarget> target;
    if (network) target = haldora::device::NetworkTarget{"bench", "127.0.0.1"};
    // The target is given only for the network run. Later it decides which advice is added once
    // the logger is gone.
    haldora::device::take_over_identity(d, {zod(), link, target});
    d.link.reset();  // the update holds the link while it runs
    d.reflash.phase = haldora::device::ReflashContext::Phase::Running;
    // Format and number are kept apart, so the one message can be read in English with error 7
    // filled in and again in Chinese further down.
    const auto text = haldora::i18n::Text::trf(
        "Reflash failed: the logger rejected the firmware (error {}).\nIt still has its old firmware.", 7);
    // The failure carries a working link, and that is what keeps the logger connected. The
    // identity from before the update is kept with it, so the serial is still known. The phase
    // ends as Finished with success false.
    haldora::device::jobs::apply_reflash_result(
        f.app, haldora::device::ReflashOutcome(std::unexpected(haldora::device::ReflashFailed{text, link, std::nullopt})));
    EXPECT_EQ(d.link, link);
    ASSERT_TRUE(d.connected_logger);
    EXPECT_EQ(d.connected_logger->serial, "ZOV03_0001");
    EXPECT_EQ(d.reflash.phase, haldora::device::ReflashContext::Phase::Finished);
    EXPECT_FALSE(d.reflash.success);
    EXPECT_EQ(d.status_text.english(),
              "Reflash failed: the logger rejected the firmware (error 7).\nIt still has its old firmware.");
    {
      const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(d.status_text.str(), "刷写失败：记录仪拒绝了该固件（错误 7）。\n它仍使用旧固件。");
      EXPECT_EQ(d.reflash.final_text.str(), "刷写失败：记录仪拒绝了该固件（错误 7）。\n它仍使用旧固件。");
    }
    // Gone at the end: the advice is for the way it was reached.
    haldora::device::take_over_identity(d, {zod(), link, target});
    d.link.reset();
    d.reflash.phase = haldora::device::ReflashContext::Phase::Running;
    // The same failure with a null link: the logger is dropped and a sentence is added to the
    // text, TCP/IP for the network and a new scan for USB.
    haldora::device::jobs::apply_reflash_result(
        f.app, haldora::device::ReflashOutcome(std::unexpected(haldora::device::ReflashFailed{text, nullptr, std::nullopt})));
    EXPECT_FALSE(d.connected_logger);
    EXPECT_TRUE(d.status_text.english().ends_with(network ? "old firmware. Connect to it again with TCP/IP."
                                                          : "old firmware. Scan again to reconnect."))
        << d.status_text;
  }
}

// What the last send to the logger reported ("Configuration Uploaded
// Successfully") is old news once the logger is changed or asked again:
// Set Time, a format (the card view's change) and Refresh take it out of
// the status row; a status about something else stays.
TEST(DeviceApplyConnection, TheLastSendsStatusGoesWhenTheLoggerIsChangedOrAskedAgain) {
  struct Case {
    const char* name;
    // Only starts the action. The status has to be gone as soon as this returns, before any poll
    // has brought in a result.
    std::function<void(haldora::app::App&)> act;
  };
  const std::vector<Case> cases = {
      {"Set Time", [](haldora::app::App& app) { haldora::device::start_set_clock(app, 86400U); }},
      {"a format", [](haldora::app::App& app) { haldora::device::logger_changed(app, std::nullopt); }},
      {"Refresh", [](haldora::app::App& app) { haldora::device::request_logger_refresh(app); }},
  };
  for (const Case& c : cases) {
    for (const bool about_logger : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (about_logger ? ", a send's status" : ", another status"));
      device_test::UsbLogger logger;
      device_test::Device f;
      haldora::device::take_over_identity(f.app.device, {zod(), logger.link, std::nullopt});
      auto& window = f.app.project_window;
      window.project_status = haldora::i18n::Text::tr("Configuration Uploaded Successfully");
      // The flag alone decides whether the status goes. Both runs use the same text, so a rule
      // that went by the wording would fail one of them.
      window.project_status_about_logger = about_logger;
      c.act(f.app);
      EXPECT_EQ(window.project_status.has_value(), !about_logger);
      // The actions can leave work running against the emulated logger, so it is brought to its
      // end while that logger still exists.
      ASSERT_TRUE(f.settle());
    }
  }
}

// A reason that ends its own sentence is followed by the advice without a
// second full stop; one that does not end so gets its full stop.
TEST(DeviceApplyConnection, AFailedConnectSaysItsReasonWithOneFullStop) {
  const struct {
    const char* reason;
    const char* status;
  } cases[] = {
      {"Unable to resolve host to IPv4 address.",
       "Connect failed: Unable to resolve host to IPv4 address. Scan again to retry."},
      {"timed out", "Connect failed: timed out. Scan again to retry."},
  };
  for (const auto& c : cases) {
    device_test::Device f;
    haldora::device::jobs::apply_connect_result(f.app, std::unexpected(haldora::i18n::Text::tr(c.reason)));
    EXPECT_EQ(f.app.device.status_text, c.status);
  }
}

// The two ends of an unsigned 32-bit count of seconds. The largest, 4294967295, falls in 2106;
// read as a signed number it would be -1 and give a date before 1970.
TEST(DeviceApplyConnection, DateTimeText) {
  EXPECT_EQ(haldora::device::date_time_text(0), "01/01/1970 00:00:00");
  EXPECT_EQ(haldora::device::date_time_text(4294967295U), "07/02/2106 06:28:15");
}

// ---- the LTE Check hand-over ---------------------------------------------------

TEST(DeviceLteHandover, CanStartRefusesInOrder) {
  device_test::UsbLogger logger;
  device_test::TcpLogger network;
  struct Case {
    const char* name;
    // Breaks one thing on a device that could otherwise start. The locked row is also live and
    // still gets the locked refusal, which fixes the order of those two checks. In the last busy
    // row the sender is gone when the function returns, but without a poll the slot still counts
    // as taken.
    std::function<void(haldora::device::DeviceFields&)> set;
    bool live;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"handed over", [](auto& d) { d.lte_handover_serial = "x"; }, false, "LTE Check is already running."},
      {"not connected", [](auto& d) { d.link.reset(); }, false, "Connect a KOLVEN ZOD over USB first."},
      {"network", [&](auto& d) { d.link = network.link; }, false, "LTE Check works over USB only."},
      {"board 6 with a ZOD serial", [](auto& d) { d.hardware_model = 6; }, false,
       "LTE Check is for the KOLVEN ZOD (4G)."},
      {"locked, live", [](auto& d) { d.connected_logger->locked = true; }, true, "The logger is locked."},
      {"live", [](auto&) {}, true, "Stop live data first."},
      {"connect pending", [](auto& d) { auto s = device_test::occupy(d.connect_job); }, false,
       "Wait for the running operation to finish."},
      {"free", [](auto&) {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    device_test::Device f;
    f.app.device.link = logger.link;
    // The serial is a ZOD's in all rows, so the row with hardware model 6 is refused for its model
    // although its serial would pass.
    f.app.device.connected_logger = zod();
    c.set(f.app.device);
    // The answer is the reason for refusing, and an empty one means the hand-over may start.
    EXPECT_EQ(haldora::device::lte_handover::can_start(f.app, c.live), c.refusal) << c.name;
  }
}

TEST(DeviceLteHandover, WaitReconnectsOnlyBeforeItsDeadline) {
  // One second to each side of the 60-second limit. The time comes from the test's clock, which is
  // moved by hand, so nothing really waits.
  for (const int seconds : {59, 61}) {
    device_test::Device f;
    auto& d = f.app.device;
    d.lte_handover_serial = "ZOV03_0001";
    haldora::device::lte_handover::start_wait(f.app);
    // The wait takes over from the hand-over: the serial is cleared, and from here on
    // ruz_reconnect is what marks that the logger is expected back.
    EXPECT_FALSE(d.lte_handover_serial);
    EXPECT_TRUE(d.usb_watch_ran);
    // The scan it asks for at once says so.
    EXPECT_EQ(d.status_text, "Scanning for USB loggers…");
    EXPECT_FALSE(d.usb_scan_job.empty());
    // Lets the scan end first, so that the failed connect sent below is the only result the next
    // poll has to deal with.
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(d.ruz_reconnect);
    f.clock.advance(std::chrono::seconds(seconds));
    auto connect = device_test::occupy(d.connect_job);
    connect.send(std::unexpected(haldora::i18n::Text::verbatim("device gone")));
    d.notice_message.reset();
    f.poll();
    // Before the deadline a failure stays quiet: the status gives the reason, no box is shown and
    // another scan is due one second later. After it, the same failure is reported like an
    // ordinary failed connect and the waiting ends.
    if (seconds < 60) {
      EXPECT_EQ(d.status_text, "Reconnecting to the ZOD (device gone)…");
      EXPECT_FALSE(d.notice_message);
      ASSERT_TRUE(d.refind);
      EXPECT_EQ(d.usb_rescan_at, f.clock.now() + std::chrono::seconds(1));
    } else {
      EXPECT_EQ(d.status_text, "Connect failed: device gone. Scan again to retry.");
      EXPECT_TRUE(d.notice_message);
      EXPECT_FALSE(d.ruz_reconnect);
    }
  }
}

}  // namespace device_active_config_test
