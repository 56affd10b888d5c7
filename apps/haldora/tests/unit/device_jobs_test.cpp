// The device job poller: the order of its steps, the slot texts of a
// stopped or refused worker, replaced jobs, the modem job's time limit and
// what a USB scan result does.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "haldora/i18n.hpp"
#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/jobs.hpp"
#include "device_emu.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/temp_dir.hpp"

namespace device_jobs_test {

using haldora::app::App;
using haldora::device::ModemResult;
using haldora::device::TextOr;
using testkit::emu::EmulatedUsbBus;
namespace jobs = haldora::device::jobs;

constexpr const char* kSerialA = "ZOV02_A1_B005_SN0000001";
constexpr const char* kSerialB = "ZOV02_A1_B005_SN0000002";

using device_test::Device;

// A device source that lists through another one, the first listing
// waiting until it is let go and finding nothing.
class GatedSource final : public kvusb::devices::DeviceSource {
 public:
  explicit GatedSource(std::shared_ptr<EmulatedUsbBus> bus) : bus_(std::move(bus)) {}
  std::expected<std::vector<kvusb::devices::DeviceRecord>, kvusb::UsbError> list() override {
    // The exchange gives true to exactly one caller, even if two scan workers list at the same
    // moment, so only one of them can be held at the gate.
    if (first_.exchange(false)) {
      // Set before the wait, so a test that sees it knows that the first listing has already been
      // claimed.
      waiting_ = true;
      gate_.wait();
      return std::vector<kvusb::devices::DeviceRecord>{};
    }
    return bus_->list();
  }
  std::expected<std::shared_ptr<kvusb::usb::PipeBackend>, kvusb::UsbError> open(
      const kvusb::devices::DeviceRecord& device) override {
    return bus_->open(device);
  }
  // May be called once only: a promise throws when its value is set a second time.
  void release() { opened_.set_value(); }
  bool waiting() const { return waiting_; }

 private:
  std::shared_ptr<EmulatedUsbBus> bus_;
  // Atomic because scan workers change these flags while the test's thread reads them.
  std::atomic<bool> first_{true};
  std::atomic<bool> waiting_{false};
  std::promise<void> opened_;
  // Initialised from the promise, which must therefore be declared before it.
  std::shared_future<void> gate_ = opened_.get_future().share();
};

class FailingSource final : public kvusb::devices::DeviceSource {
 public:
  std::expected<std::vector<kvusb::devices::DeviceRecord>, kvusb::UsbError> list() override {
    // Thrown, not returned as an error, so the worker ends without leaving a result in its slot.
    throw std::runtime_error("the USB stack went away");
  }
  std::expected<std::shared_ptr<kvusb::usb::PipeBackend>, kvusb::UsbError> open(
      const kvusb::devices::DeviceRecord&) override {
    // No listing ever succeeds here, so there is no device to open; the method only completes the
    // interface.
    return std::unexpected(kvusb::UsbError::Open{"no"});
  }
};

// ---- slot texts and replaced jobs -------------------------------------------------

// A worker gone without its result is reported on the GUI thread in the
// language shown, its label too.
TEST(DeviceJobs, AStoppedWorkerReadsInTheLanguageShown) {
  for (const auto language : {haldora::i18n::UiLanguage::Chinese, haldora::i18n::UiLanguage::English}) {
    Device f;
    f.app.device.transports.usb = std::make_shared<FailingSource>();
    f.app.device.usb_scan_requested = true;
    haldora::device::spawn_usb_scan(f.app);
    // Set after the scan was started, so the label given at the start must still be translated
    // when the text is drawn.
    const haldora::i18n::LanguageGuard shown(language);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.app.device.status_text.str(), language == haldora::i18n::UiLanguage::Chinese ? "USB 扫描：工作线程已停止"
                                                                                       : "USB scan: worker stopped");
  }
}

// What a result leaves in the status line and the notice box is written out
// in the language shown when it is drawn, not in the one shown when the
// result came in: a later switch changes both, the job's texts inside them
// included.
TEST(DeviceJobs, StatusAndNoticeFollowALaterLanguageSwitch) {
  using haldora::i18n::UiLanguage;
  // Both languages are spelled out for each case, because the texts nest: a sentence of the
  // program holds a job's label and its error, and each part has to follow the switch.
  struct Case {
    std::string name;
    std::function<void(Device&)> result;  // leaves a result (or a stopped worker) in a slot
    std::string english_status;
    std::string chinese_status;
    std::string english_notice;  // empty: no box
    std::string chinese_notice;
  };
  const std::vector<Case> cases = {
      {"connect failed",
       [](Device& f) {
         // The sender lives until the end of the statement, so the result is already waiting in
         // the slot when the worker counts as gone. Text marked verbatim reads the same in both
         // languages, while the sentence around it changes.
         device_test::occupy(f.app.device.connect_job)
             .send(haldora::device::ConnectResult(std::unexpected(haldora::i18n::Text::verbatim("timed out"))));
       },
       "Connect failed: timed out. Scan again to retry.", "连接失败：timed out。请重新扫描以重试。",
       "Connect failed: timed out", "连接失败：timed out"},
      {"connect worker stopped", [](Device& f) { (void)device_test::occupy(f.app.device.connect_job); },
       "Connect failed: test job: worker stopped. Scan again to retry.",
       "连接失败：test job：工作线程已停止。请重新扫描以重试。", "Connect failed: test job: worker stopped",
       "连接失败：test job：工作线程已停止"},
      {"clock failed with Set Time open",
       [](Device& f) {
         // With the dialog open, the failure shows in the notice box as well as in the status
         // line.
         f.app.device.set_time_open = true;
         device_test::occupy(f.app.device.set_time_job)
             .send(TextOr<std::uint32_t>(std::unexpected(std::string("no answer"))));
       },
       "Clock: no answer", "时钟：no answer", "Clock: no answer", "时钟：no answer"},
      {"modem worker stopped",
       [](Device& f) {
         f.app.device.connected_logger = haldora::device::ConnectedLogger{};
         f.app.device.device_state = haldora::device::new_device_state();
         // The time limit counts from here. Starting it now keeps the limit out of play, so the
         // notice can only come from the missing worker.
         f.app.device.device_state->modem_started = f.clock.now();
         (void)device_test::occupy(f.app.device.device_state->modem_job);
       },
       "Not connected", "未连接",
       "Operation failed: test job: worker stopped.\n\nPlease unplug the KOLVEN and plug it back in.",
       "操作失败：test job：工作线程已停止。\n\n请拔下 KOLVEN 后重新插入。"},
      {"USB scan worker stopped", [](Device& f) { (void)device_test::occupy(f.app.device.usb_scan_job); },
       "test job: worker stopped", "test job：工作线程已停止", "", ""},
  };
  for (const Case& c : cases) {
    // Polling in each language shows that the language at the time the result comes in leaves no
    // trace in the text.
    for (const UiLanguage polled_in : {UiLanguage::Chinese, UiLanguage::English}) {
      Device f;
      auto& d = f.app.device;
      c.result(f);
      {
        // The guard ends with this block, before anything is drawn, so the polling language cannot
        // carry over.
        const haldora::i18n::LanguageGuard polled(polled_in);
        f.poll();
      }
      ASSERT_EQ(d.notice_message.has_value(), !c.english_notice.empty()) << c.name;
      // English is drawn twice, with Chinese between, so a text fixed at its first drawing or
      // unable to switch back would be found.
      for (const UiLanguage shown : {UiLanguage::English, UiLanguage::Chinese, UiLanguage::English}) {
        const haldora::i18n::LanguageGuard drawn(shown);
        const bool chinese = shown == UiLanguage::Chinese;
        EXPECT_EQ(d.status_text.str(), chinese ? c.chinese_status : c.english_status) << c.name;
        if (d.notice_message) {
          EXPECT_EQ(d.notice_message->shown().text, chinese ? c.chinese_notice : c.english_notice) << c.name;
        }
      }
    }
  }
}

TEST(DeviceJobs, StoppedAndRefusedWorkersGiveTheirSlotTexts) {
  Device f;
  f.app.device.transports.usb = std::make_shared<FailingSource>();
  f.app.device.usb_scan_requested = true;
  haldora::device::spawn_usb_scan(f.app);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.app.device.status_text, "USB scan: worker stopped");
  // A failed scan clears the request too; left set, it would make the next automatic scan act as
  // if the user had asked for it.
  EXPECT_FALSE(f.app.device.usb_scan_requested);

  const std::system_error refusal(std::make_error_code(std::errc::resource_unavailable_try_again));
  // The scan's thread cannot be started at all now, which is a different failure from a worker
  // that starts and then stops.
  haldora::file_picker::detail::set_thread_starter([&](std::move_only_function<void()>) { throw refusal; });
  haldora::device::spawn_usb_scan(f.app);
  // The starter is shared by every job, so it is put back right after the one spawn that is to
  // fail.
  haldora::file_picker::detail::set_thread_starter({});
  // One poll is enough: no thread runs, so the refusal is already in the slot when the spawn
  // returns.
  f.poll();
  EXPECT_EQ(f.app.device.status_text, haldora::file_picker::detail::spawn_failure_text("USB scan", refusal));
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(f.app.device.status_text.str().rfind("USB scan failed: ", 0), 0U);
  EXPECT_TRUE(f.app.device.usb_scan_job.empty());
}

TEST(DeviceJobs, ASecondScanHidesTheFirst) {
  Device f;
  f.bus->plug(device_test::bus_logger(1, kSerialA));
  f.bus->plug(device_test::bus_logger(2, kSerialB));
  auto gated = std::make_shared<GatedSource>(f.bus);
  f.app.device.transports.usb = gated;
  haldora::device::spawn_usb_scan(f.app);  // waits at the gate, then finds nothing
  // Nothing is polled here. The first worker must be inside its listing before the second scan
  // starts, or the second could be the one held at the gate.
  ASSERT_TRUE(device_test::run_until([] {}, [&] { return gated->waiting(); }));
  // Takes over the slot while the first worker is still blocked, so that worker's result has
  // nowhere to go.
  haldora::device::spawn_usb_scan(f.app);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.app.device.status_text, "2 logger(s) found");
  gated->release();
  // Gives the released worker at least 100 ms (50 rounds of 2 ms) to deliver its empty listing.
  // Were it still applied, the line would turn to "0 logger(s) found" and the list would be
  // emptied.
  for (int i = 0; i < 50; ++i) {
    f.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(f.app.device.status_text, "2 logger(s) found");
  EXPECT_EQ(f.app.device.usb_loggers.size(), 2U);
}

// ---- the order of one call -------------------------------------------------------

TEST(DeviceJobs, AConnectionAppliedEarlierInTheCallIsSeenByLaterSteps) {
  for (const bool with_connect : {false, true}) {
    // Declared before the Device so that it is destroyed after it: the link's pauses use this
    // logger's clock.
    device_test::UsbLogger logger;
    Device f;
    // Both senders stay in variables to the end of the round, so a job without a result counts as
    // running and not as stopped.
    auto connect = device_test::occupy(f.app.device.connect_job);
    auto summary = device_test::occupy(f.app.device.logger_op_job.slot);
    haldora::device::ActiveConfigSummary old;
    old.log = haldora::device::ActiveConfigLog{"Old logger's configuration", {}, 0};
    // The summary is ready in both rounds. Only the connection arriving in the same call decides
    // whether it is still wanted.
    summary.send(old);
    if (with_connect) {
      haldora::device::ConnectedLogger c;
      c.serial = kSerialA;
      connect.send(haldora::device::Connection{c, logger.link, std::nullopt});
    }
    f.poll();
    if (with_connect) {
      // The new connection dropped the old summary before its turn came.
      EXPECT_EQ(f.app.device.status_text, "Connected");
      // The connection is applied first and drops the waiting summary, so the old logger's
      // configuration name never appears under the new logger.
      EXPECT_FALSE(f.app.device.config_name);
    } else {
      ASSERT_TRUE(f.app.device.config_name);
      EXPECT_EQ(*f.app.device.config_name, "Old logger's configuration");
    }
    // A second call in the same frame applies nothing twice.
    f.app.device.status_text = haldora::i18n::Text::verbatim("unchanged");
    f.poll();
    EXPECT_EQ(f.app.device.status_text, "unchanged");
    // The new connection's configuration read uses the logger: it ends first.
    EXPECT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return f.app.device.logger_op_job.slot.empty(); }));
  }
}

TEST(DeviceJobs, TheInformationSectionReadsItselfUnlessHeldOff) {
  for (const bool quiet : {false, true}) {
    device_test::UsbLogger logger;
    Device f;
    auto& d = f.app.device;
    haldora::device::ConnectedLogger c;
    c.serial = kSerialA;
    // The connection is put in place directly, without a connect job, so no other read starts
    // alongside the one tested here.
    haldora::device::take_over_identity(d, {c, logger.link, std::nullopt});
    d.device_state = haldora::device::new_device_state();
    d.quiet = quiet;
    f.poll();
    // A single poll starts the read, and the quiet setting holds it back.
    EXPECT_EQ(d.device_state->info_job.empty(), quiet) << quiet;
    if (quiet) continue;
    // The clock does not matter here: the read runs on a worker over the emulated USB link, and
    // polling goes on until its result has been taken.
    ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return d.device_state->info.has_value(); }));
    EXPECT_FALSE(d.device_state->info->info.is_network);
    // The page is a variant, so this also shows that the read ended with the page itself and not
    // with another outcome.
    EXPECT_TRUE(std::holds_alternative<kolven_link::diag::HardwarePage>(d.device_state->info->hardware_page));
    // Shown once, it is not read again by itself.
    f.poll();
    EXPECT_TRUE(d.device_state->info_job.empty());
  }
}

// ---- the modem job's time limit --------------------------------------------------------

TEST(DeviceJobs, ModemJobIsGivenUpAfterFourMinutesOfSilenceOnly) {
  struct Case {
    const char* name;
    int seconds;
    bool answered;
    bool applied;    // a modem result is shown
    bool abandoned;  // it is the time-out text
  };
  // The limit is inclusive: silence at 239 s is still waited for, and at exactly 240 s it is given
  // up. An answer already waiting at 240 s is taken, because the slot is looked at before the
  // limit.
  const std::vector<Case> cases = {
      {"answer at 239 s", 239, true, true, false},
      {"silence at 239 s", 239, false, false, false},
      {"answer waiting at 240 s", 240, true, true, false},
      {"silence at 240 s", 240, false, true, true},
  };
  for (const Case& c : cases) {
    Device f;
    auto& d = f.app.device;
    d.device_state = haldora::device::new_device_state();
    auto modem = device_test::occupy(d.device_state->modem_job);
    // Has to be noted before the clock moves, as the time passed is the difference between the
    // two.
    d.device_state->modem_started = f.clock.now();
    f.clock.advance(std::chrono::seconds(c.seconds));
    if (c.answered) modem.send(ModemResult(haldora::device::ModemInfo{"Quectel", "EG25", "", {}}));
    f.poll();
    ASSERT_EQ(d.device_state->modem.has_value(), c.applied) << c.name;
    if (!c.applied) {
      // Below the limit nothing may change: the job stays in its slot and no result is shown.
      EXPECT_FALSE(d.device_state->modem_job.empty()) << c.name;
      continue;
    }
    EXPECT_TRUE(d.device_state->modem_job.empty()) << c.name;
    EXPECT_FALSE(d.device_state->modem_started) << c.name;
    const auto& shown = d.device_state->modem->first;
    if (!c.abandoned) {
      ASSERT_TRUE(shown) << c.name;
      EXPECT_EQ(shown->vendor, "Quectel") << c.name;
      // A job that answered is finished and must not be kept among the abandoned ones, where it
      // would make the logger look busy.
      EXPECT_TRUE(d.abandoned_jobs.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(shown) << c.name;
    EXPECT_EQ(shown.error(), "no result after 4 minutes") << c.name;
    // The worker may still hold the logger until its late answer comes.
    ASSERT_EQ(d.abandoned_jobs.size(), 1U) << c.name;
    EXPECT_TRUE(haldora::device::is_logger_busy(d)) << c.name;
    modem.send(ModemResult(haldora::device::ModemInfo{"late", "", "", {}}));
    f.poll();
    EXPECT_TRUE(d.abandoned_jobs.empty()) << c.name;
    // The late answer only ends the wait for the worker. It must not replace the time-out text the
    // user has already seen.
    EXPECT_EQ(d.device_state->modem->first.error(), "no result after 4 minutes") << c.name;
  }
}

// ---- USB scan results ------------------------------------------------------------------

TEST(UsbScanResults, CountConnectOrChooseAsTheScanWasAsked) {
  // Has no emulated logger behind it, and opening it gives the access error expected in `pid`
  // below.
  testkit::emu::PluggedDevice busy;  // another program holds it
  busy.ports = {7};
  busy.product_id = 0x0f14;
  testkit::emu::PluggedDevice busy2 = busy;
  busy2.ports = {8};
  struct Case {
    const char* name;
    std::vector<testkit::emu::PluggedDevice> plugged;
    bool requested;
    std::function<void(Device&)> before;
    std::string status;
    bool connects;  // a logger was connected at once
    bool chooser;
    std::string box;  // the "USB" box's text, empty: none
  };
  // Gives every entry the same function type, so the table can mix lambdas with the shared `none`.
  auto set = [](auto f) { return std::function<void(Device&)>(f); };
  const auto none = set([](Device&) {});
  const std::string held = " (close HALDORA or other tools using the logger)";
  const std::string pid = "PID 0F14: cannot open USB device: Access denied (insufficient permissions)";
  // The box appears only for a scan the user asked for, with one line for each held device. It is
  // held back while a logger is expected to return, as in the case 30 s ahead; a deadline equal to
  // the present time has already passed. Held devices do not count as found.
  const std::vector<Case> cases = {
      {"no logger, asked", {}, true, none, "0 logger(s) found", false, false, ""},
      {"one logger, asked", {device_test::bus_logger(1, kSerialA)}, true, none, "Connected", true, false, ""},
      {"one logger, not asked", {device_test::bus_logger(1, kSerialA)}, false, none, "1 logger(s) found", false, false,
       ""},
      {"two loggers, asked",
       {device_test::bus_logger(1, kSerialA), device_test::bus_logger(2, kSerialB)},
       true, none, "2 logger(s) found", false, true, ""},
      {"two held loggers, asked", {busy, busy2}, true, none, "0 logger(s) found", false, false,
       pid + held + "\n" + pid + held},
      {"two held loggers, not asked", {busy, busy2}, false, none, "0 logger(s) found", false, false, ""},
      {"held logger while a ZOD is expected back", {busy}, true,
       set([](Device& f) { f.app.device.ruz_reconnect = {{kSerialA, f.clock.now() + std::chrono::seconds(30)}}; }),
       "0 logger(s) found", false, false, ""},
      {"held logger after the ZOD's deadline", {busy}, true,
       set([](Device& f) { f.app.device.ruz_reconnect = {{kSerialA, f.clock.now()}}; }), "0 logger(s) found", false,
       false, pid + held},
      {"quiet", {device_test::bus_logger(1, kSerialA)}, false, set([](Device& f) { f.app.device.quiet_hold = true; }),
       "Not connected", false, false, ""},
  };
  for (const Case& c : cases) {
    Device f;
    // The bus gets a copy of each entry, made before the scan, so everything is in place when the
    // one listing runs.
    for (const auto& d : c.plugged) f.bus->plug(d);
    // Runs before the scan, because the result is judged by the state at the time it is applied.
    c.before(f);
    ASSERT_TRUE(f.scan(c.requested)) << c.name;
    const auto& d = f.app.device;
    EXPECT_EQ(d.status_text, c.status) << c.name;
    EXPECT_EQ(d.link != nullptr, c.connects) << c.name;
    EXPECT_EQ(d.usb_choice.open, c.chooser) << c.name;
    if (c.chooser) {
      // The chooser opens with the first logger selected.
      EXPECT_EQ(d.usb_choice.selected, 0U) << c.name;
    }
    EXPECT_EQ(d.notice_message.has_value(), !c.box.empty()) << c.name;
    if (d.notice_message) {
      EXPECT_EQ(d.notice_message->title.str(), "USB") << c.name;
      EXPECT_EQ(d.notice_message->text.str(), c.box) << c.name;
      EXPECT_EQ(d.notice_message->icon, haldora::device::MessageIcon::Warning) << c.name;
    }
    // Holds for each case, the quiet one included: a request serves one scan and no more.
    EXPECT_FALSE(d.usb_scan_requested) << c.name;
  }
}

TEST(UsbScanResults, BusyDeviceLeavesTheStatusLine) {
  Device f;
  f.bus->plug(device_test::bus_logger(1, kSerialA));
  // The sender is kept, so the clock job runs through the whole test and the device counts as
  // busy.
  auto clock_job = device_test::occupy(f.app.device.set_time_job);
  // The second argument keeps the helper from waiting for the held clock job, which would never
  // end and would make it fail after 10 s.
  ASSERT_TRUE(f.scan(false, true));
  EXPECT_EQ(f.app.device.status_text, "Not connected");
  // The list of loggers is still brought up to date; only the line that belongs to the running job
  // is left alone.
  EXPECT_EQ(f.app.device.usb_loggers.size(), 1U);
}

TEST(UsbScanResults, RefindLooksForOneLoggerUntilItsDeadline) {
  struct Case {
    const char* name;
    std::string wanted;
    // Zero puts the deadline at the present moment, which already counts as passed.
    int deadline_in;  // seconds from now
    std::string status;
    std::optional<std::string> connected_id;
    bool again;  // looks again a second later
  };
  const std::vector<Case> cases = {
      {"spaces of every kind in the wanted serial", " ZOV02_A1 _B005\u00a0_SN0000002\u3000", 30, "Connected", "1-2",
       false},
      {"not there before the deadline", "ZOV02_A1_B005_SN0000099", 30, "Connecting…", std::nullopt, true},
      {"not there after the deadline", "ZOV02_A1_B005_SN0000099", 0,
       "ZOV02_A1_B005_SN0000099 was not found after LTE Check; connect it from the status bar", std::nullopt, false},
  };
  for (const Case& c : cases) {
    Device f;
    f.bus->plug(device_test::bus_logger(1, kSerialA));
    f.bus->plug(device_test::bus_logger(2, kSerialB));
    const auto deadline = f.clock.now() + std::chrono::seconds(c.deadline_in);
    f.app.device.refind = {{c.wanted, deadline}};
    // Asked for by the user with two loggers present, which would open the chooser if no
    // particular logger were being looked for.
    ASSERT_TRUE(f.scan(true)) << c.name;
    const auto& d = f.app.device;
    EXPECT_EQ(d.status_text, c.status) << c.name;
    EXPECT_EQ(d.active_usb_id, c.connected_id) << c.name;
    EXPECT_FALSE(d.usb_choice.open) << c.name;
    EXPECT_EQ(d.refind.has_value(), c.again) << c.name;
    if (c.again) {
      // Looking again keeps the first deadline. Were it set anew each time, the search would never
      // end.
      EXPECT_EQ(d.refind->deadline, deadline) << c.name;
      // The clock moves only by hand, so the next look is due exactly one second on and cannot
      // start while this scan settles.
      EXPECT_EQ(d.usb_rescan_at, std::optional(f.clock.now() + std::chrono::seconds(1))) << c.name;
    }
  }
}

TEST(UsbScanResults, RefindOfTheConnectedLoggerConnectsNothingNew) {
  Device f;
  f.bus->plug(device_test::bus_logger(1, kSerialA));
  ASSERT_TRUE(f.scan(true));
  ASSERT_TRUE(f.app.device.link);
  const auto link = f.app.device.link;
  // Not the USB serial the bus lists, so the search has to end on the logger already connected and
  // not on a match in the listing.
  f.app.device.refind = {{"Serial Number: Not set", f.clock.now() + std::chrono::seconds(30)}};
  ASSERT_TRUE(f.scan(true));
  // The same link object, not a new one to the same logger, so whatever uses it is not disturbed.
  EXPECT_EQ(f.app.device.link, link);
  EXPECT_TRUE(f.app.device.connect_job.empty());
  EXPECT_FALSE(f.app.device.refind);
}

TEST(UsbScanResults, SerialsCompareWithoutAnyWhiteSpace) {
  EXPECT_TRUE(jobs::same_serial_ignoring_space("ZOV02 _A\t1", "ZOV02_A1"));
  // These two spaces take several bytes each in UTF-8, so a check of single bytes would miss them.
  EXPECT_TRUE(jobs::same_serial_ignoring_space("\u2003ZOV02_A1\u2028", "ZOV02_A1"));
  EXPECT_FALSE(jobs::same_serial_ignoring_space("ZOV02_A1", "ZOV02_A2"));
  EXPECT_FALSE(jobs::same_serial_ignoring_space("ZOV02_A1\u200b", "ZOV02_A1"));  // a zero-width space is not white space
}

}  // namespace device_jobs_test
