// The device step of each frame against the logger emulator: the link
// watch (a USB logger unplugged, a network link lost), the USB watch and its
// pause, the key-file result, the deferred card read, the geofence support
// check with its give-up, and the order of the steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "device/geofence.hpp"
#include "device/poller.hpp"
#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "kvusb/device_ids.hpp"
#include "testkit/gui/fake_repaint.hpp"

namespace device_poller_test {

using namespace std::chrono_literals;
using haldora::device::DeviceNotice;
using haldora::device::GeofenceFindings;
using haldora::device::GeofenceReport;
using haldora::device::GeofenceStatus;
using haldora::i18n::Text;

// Adds to the emulated device a GUI context whose memory carries the geofence request and verdict
// between a test and the poller. The toolkit context is null, so these tests run the device step
// alone and draw no windows.
struct Bench : device_test::Device {
  Bench() {
    app.context = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  }
  // One frame's device step without any drawing; live tells the poller that live data is
  // streaming, which several steps treat as a busy logger.
  void frame(bool live = false) { haldora::device::poll_device(app, live); }
  // Runs frames until the scan, connect and logger operation slots are empty and nothing reports
  // busy. One slot is not enough to wait for, since a scan that finds a logger leads on to a
  // connect and that to further reads. The result must be asserted, or a test goes on with half a
  // connection.
  bool settle_frames() {
    auto& d = app.device;
    return device_test::run_until([&] { frame(); }, [&] {
      return d.usb_scan_job.empty() && d.connect_job.empty() && d.logger_op_job.slot.empty() &&
             !haldora::device::is_busy(d);
    });
  }
  // Empty until a geofence step has written a status for this context, so comparing it with a
  // GeofenceStatus also fails when no verdict came at all.
  std::optional<GeofenceStatus> verdict() {
    return app.context->memory().read<GeofenceStatus>(haldora::device::kGeofenceStatusId);
  }
  // Only leaves the flag in the context's memory; the check starts, or is refused, in the geofence
  // step of the next frame().
  void ask_geofence() { app.context->memory().insert(haldora::device::kGeofenceRequestId, true); }
  // Asks for a check and waits for its verdict. The frame that starts the
  // check also polls it, so on a fast machine the logger's answer can land
  // in that same frame; while the check runs, the pane says "Checking...".
  GeofenceStatus check_to_end() {
    ask_geofence();
    frame();
    if (app.device.board_check_job) {
      EXPECT_EQ(verdict(), (GeofenceStatus{haldora::i18n::Text::verbatim("Checking..."), true, 2}));
    }
    // EXPECT and not ASSERT: a fatal gtest assertion returns void, which a helper that returns a
    // value cannot do.
    EXPECT_TRUE(device_test::run_until([&] { frame(); }, [&] { return !app.device.board_check_job; }));
    // A missing verdict becomes a default status, so the caller's comparisons report it and an
    // empty optional is not dereferenced.
    return verdict().value_or(GeofenceStatus{});
  }
};

TEST(DevicePoller, UnpluggedUsbLoggerIsLostAndFoundAgain) {
  Bench t;
  auto& d = t.app.device;
  t.bus->plug(device_test::bus_logger(1, "ZOV1-0001234"));
  // The first listing with a logger in it starts the scan that connects it.
  t.frame();
  ASSERT_TRUE(t.settle_frames());
  ASSERT_NE(d.link, nullptr);
  ASSERT_TRUE(d.active_usb_id);
  const std::string id = *d.active_usb_id;
  // The watch lists every 2 s, so this step makes the next listing due and the connected logger's
  // identifier has to be in the seen set after it.
  t.clock.advance(2s);
  t.frame();
  ASSERT_TRUE(d.seen_usb_ids && d.seen_usb_ids->contains(id));
  t.bus->unplug(0);
  // Only 1 s after the last listing, so the USB watch is not due yet: the loss below is found by
  // the connection watch through the link itself.
  t.clock.advance(1s);
  t.frame();
  EXPECT_EQ(d.status_text, "Logger disconnected");
  EXPECT_EQ(d.link, nullptr);
  EXPECT_FALSE(d.pending_message) << "a USB loss asks nothing";
  // A scan starts only for an identifier that is not in the seen set. If the lost one stayed
  // there, the same logger plugged in again would not be noticed.
  EXPECT_FALSE(d.seen_usb_ids->contains(id));
  // Plugged in again: the next listing, at most 2 s later, scans and connects.
  t.bus->plug(device_test::bus_logger(1, "ZOV1-0001234"));
  // This makes 3 s since the last listing, past the 2 s period, so the next frame lists.
  t.clock.advance(2s);
  t.frame();
  EXPECT_FALSE(d.usb_scan_job.empty());
  ASSERT_TRUE(t.settle_frames());
  EXPECT_NE(d.link, nullptr);
  EXPECT_EQ(d.active_usb_id, id);
}

// The emulated bus as the program's libusb source behaves: it can list by
// identifiers alone, and it notes which threads listed with serial numbers
// or opened a device (on real hardware both open the device and can wait on
// it for a second).
class RecordingBus final : public kvusb::devices::DeviceSource, public kvusb::devices::IdentifierLister {
 public:
  explicit RecordingBus(std::shared_ptr<testkit::emu::EmulatedUsbBus> bus) : bus_(std::move(bus)) {}
  std::expected<std::vector<kvusb::devices::DeviceRecord>, kvusb::UsbError> list() override {
    note();
    return bus_->list();
  }
  // Does not call note(), because a listing by identifiers stands for one that opens nothing. The
  // serial numbers are cleared so that a caller cannot depend on them here; an error from the bus
  // is passed on as it is.
  std::expected<std::vector<kvusb::devices::DeviceRecord>, kvusb::UsbError> list_identifiers() override {
    auto all = bus_->list();
    if (all) {
      for (auto& d : *all) d.serial_number.reset();
    }
    return all;
  }
  std::expected<std::shared_ptr<kvusb::usb::PipeBackend>, kvusb::UsbError> open(
      const kvusb::devices::DeviceRecord& device) override {
    note();
    return bus_->open(device);
  }
  const platform::Clock& clock() const override { return bus_->clock(); }
  // Returns a copy made under the lock, since a scan's worker may be adding an entry while the
  // test's thread looks.
  std::vector<std::thread::id> readers() {
    std::lock_guard lock(mutex_);
    return readers_;
  }

 private:
  // Adds one entry per call, so a thread that lists and then opens appears twice. The lock is
  // released before the bus itself is called.
  void note() {
    std::lock_guard lock(mutex_);
    readers_.push_back(std::this_thread::get_id());
  }
  std::shared_ptr<testkit::emu::EmulatedUsbBus> bus_;
  // Guards readers_ only; calls into bus_ are made without it.
  std::mutex mutex_;
  std::vector<std::thread::id> readers_;
};

// The watch runs on the GUI thread every 2 s, also during transfers: it
// lists the bus's identifiers only. Opening a logger (its serial number
// among it) happens on the scan's worker.
TEST(DevicePoller, TheUsbWatchNeverOpensADeviceOnTheGuiThread) {
  Bench t;
  auto& d = t.app.device;
  auto recording = std::make_shared<RecordingBus>(t.bus);
  // Put in place before the first frame, so the very first listing goes through the recorder too.
  d.transports.usb = recording;
  const std::thread::id gui = std::this_thread::get_id();
  // Counts the noted calls made by the test's own thread, which plays the GUI thread because it is
  // the one that calls frame().
  const auto opened_here = [&] {
    const auto readers = recording->readers();
    return std::count(readers.begin(), readers.end(), gui);
  };
  t.bus->plug(device_test::bus_logger(1, "ZOV1-0001234"));
  t.frame();
  EXPECT_FALSE(d.usb_scan_job.empty()) << "the listing saw the logger";
  ASSERT_TRUE(t.settle_frames());
  ASSERT_NE(d.link, nullptr);
  // Keeps the final count honest: were the recorder not in the path at all, zero calls on the GUI
  // thread would prove nothing.
  EXPECT_FALSE(recording->readers().empty()) << "the scan opened the logger";
  // Watched while connected, then a second logger comes and goes.
  for (int i = 0; i < 3; ++i) {
    t.clock.advance(2s);
    t.frame();
  }
  t.bus->plug(device_test::bus_logger(2, "ZOV1-0005678"));
  t.clock.advance(2s);
  t.frame();
  ASSERT_TRUE(t.settle_frames());
  // Index 1 is the logger plugged in second; the connected one stays on the bus.
  t.bus->unplug(1);
  t.clock.advance(2s);
  t.frame();
  ASSERT_TRUE(t.settle_frames());
  EXPECT_EQ(opened_here(), 0);
}

TEST(DevicePoller, SameUsbLoggerLeavesTheSetOncePer30Seconds) {
  // The limit is inclusive: after a gap of 29 s the identifier stays in the seen set, after 30 s
  // it is taken out again.
  struct Case {
    std::chrono::seconds gap;
    bool removed_again;
  };
  for (const Case c : {Case{10s, false}, Case{29s, false}, Case{30s, true}}) {
    SCOPED_TRACE(c.gap.count());
    Bench t;
    auto& d = t.app.device;
    // Stages one whole loss: a fresh connected logger under the same identifier, unplugged before
    // the frame. Clearing last_connection_check makes the check due at once, so the clock moves
    // only by the gap under test.
    const auto lose = [&] {
      device_test::UsbLogger logger;
      d.link = logger.link;
      d.active_usb_id = "1-1";
      d.seen_usb_ids->insert("1-1");
      d.last_connection_check.reset();
      logger.face.unplug();
      t.frame();
      EXPECT_EQ(d.status_text, "Logger disconnected");
    };
    // The set must exist before lose() inserts into it through the optional. "1-2" is another
    // device, which the loss of "1-1" must leave alone.
    d.seen_usb_ids = std::set<std::string>{"1-2"};
    // With the watch running, a listing would rewrite the seen set and hide what the loss did to
    // it.
    d.usb_watch_paused = true;
    lose();
    EXPECT_EQ(*d.seen_usb_ids, std::set<std::string>{"1-2"});
    t.clock.advance(c.gap);
    lose();
    // An identifier that stays in the set starts no new scan, so a logger that drops out again and
    // again is not reconnected each time. With a gap of 10 s it is kept, with 30 s it is removed.
    EXPECT_EQ(d.seen_usb_ids->contains("1-1"), !c.removed_again);
    // The recorded time moves to the latest loss in each case, also when the identifier was kept.
    EXPECT_EQ(d.last_lost_usb_id->second, t.clock.now());
  }
}

TEST(DevicePoller, LostNetworkLinkQueuesTheRetryQuestion) {
  struct Case {
    haldora::i18n::UiLanguage language;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {haldora::i18n::UiLanguage::English, "Connection lost",
       "The Wi-Fi connection to the logger at logger.local was lost."},
      {haldora::i18n::UiLanguage::Chinese, "连接已断开", "与 logger.local 记录仪的 Wi-Fi 连接已断开。"},
  };
  for (const Case& c : cases) {
    // Held for the whole iteration, because the expected texts are compared further down while
    // this language is the one shown.
    const haldora::i18n::LanguageGuard language(c.language);
    Bench t;
    auto& d = t.app.device;
    device_test::TcpLogger logger;
    ASSERT_NE(logger.link, nullptr);
    d.link = logger.link;
    d.logger_host = "logger.local";
    d.usb_watch_paused = true;
    // A first check on a working link, so that the loss below is clearly the result of the
    // hang-up.
    t.frame();
    EXPECT_NE(d.link, nullptr) << "a healthy link stays";
    // The logger hangs up on the next clock read; the link notices it then.
    logger.face.hang_up_on_next(0x11);
    // New connections are refused as well, so an attempt to reach the logger again during the test
    // fails.
    logger.face.refuse_connections_for(std::chrono::seconds(30));
    // An older message is already waiting; the loss has to replace it, or the user would not be
    // asked about the retry.
    d.pending_message = DeviceNotice{Text::verbatim("old"), Text::verbatim("old"), {}, 0, {}};
    (void)d.link->read_clock();
    ASSERT_FALSE(d.link->is_connected());
    // One second later the connection check is due again. The link already knows it is closed, but
    // the fields change only in the frame's device step.
    t.clock.advance(1s);
    t.frame();
    EXPECT_EQ(d.link, nullptr);
    EXPECT_EQ(d.status_text, "Logger disconnected");
    ASSERT_TRUE(d.pending_message);
    EXPECT_EQ(d.pending_message->title.str(), c.title);
    EXPECT_EQ(d.pending_message->text.str(), c.text);
    EXPECT_EQ(d.pending_message->buttons, haldora::device::MessageButtons::RetryCancel);
    EXPECT_EQ(d.pending_message->icon, haldora::device::MessageIcon::Warning);
    // The host is kept beside the question, since the link is gone by the time the user answers
    // Retry.
    EXPECT_EQ(d.reconnect_host, "logger.local");
  }
}

TEST(DevicePoller, UsbWatchListsEveryTwoSecondsUnlessPaused) {
  Bench t;
  auto& d = t.app.device;
  int listings = 0;
  std::set<std::string> attached;
  // Stands in for the bus and counts its calls. attached is captured by reference, so a later
  // assignment changes what the next listing returns.
  d.transports.list_usb_ids = [&]() -> std::optional<std::set<std::string>> {
    ++listings;
    return attached;
  };
  d.usb_watch_paused = true;
  t.frame();
  // More than two periods pass while paused and still nothing is listed.
  t.clock.advance(5s);
  t.frame();
  EXPECT_EQ(listings, 0);
  d.usb_watch_paused = false;
  // The first listing after the pause needs no clock step; the 2 s period counts from here.
  t.frame();
  EXPECT_EQ(listings, 1);
  EXPECT_TRUE(d.usb_scan_job.empty()) << "nothing attached at the first listing";
  EXPECT_TRUE(d.usb_watch_ran);
  // 1900 ms is just short of the period; the 100 ms further down make exactly 2000 ms, which
  // already counts as due.
  t.clock.advance(1900ms);
  t.frame();
  EXPECT_EQ(listings, 1);
  attached = {"1-4"};
  t.clock.advance(100ms);
  t.frame();
  EXPECT_EQ(listings, 2);
  EXPECT_FALSE(d.usb_scan_job.empty()) << "a new logger starts a scan";
}

TEST(DevicePoller, KeyFileResultAppliesOnlyToTheLockedLoggerItWasFor) {
  struct Case {
    const char* name;
    bool live;
    bool other_link;
    const char* status;
  };
  // In both rows the answer arrives too late to be used: once the logger is busy, once the
  // connected logger is no longer the one the file was chosen for.
  const Case cases[] = {
      {"live data runs", true, false, "The logger is busy. Wait for it to finish, then choose the unlock key again."},
      {"another link", false, true, "Logger is locked!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench t;
    auto& d = t.app.device;
    device_test::UsbLogger logger;
    d.link = logger.link;
    haldora::device::ConnectedLogger locked;
    locked.locked = true;
    d.connected_logger = locked;
    d.status_text = haldora::i18n::Text::verbatim("Logger is locked!");
    d.usb_watch_paused = true;
    // Fills the slot without a worker. The sender stays with the test, which plays the file
    // chooser by sending a path through it.
    auto sender = device_test::occupy(d.key_file_job);
    // The link of a temporary logger: a real link, but not the one in d.link, so the result
    // belongs to another logger.
    d.key_file_job_link = c.other_link ? device_test::UsbLogger().link : d.link;
    d.key_file_job_logger = locked;
    sender.send(std::filesystem::path("/keys/owner.key"));
    t.frame(c.live);
    // Live data brings a message that asks for the key again, while a result for another link
    // changes nothing the user sees.
    EXPECT_EQ(d.status_text, c.status);
    // The result is used up in either case: no unlock starts, and both the slot and the remembered
    // link are cleared, so it cannot be applied in a later frame.
    EXPECT_TRUE(d.unlock_job.empty());
    EXPECT_TRUE(d.key_file_job.empty());
    EXPECT_EQ(d.key_file_job_link, nullptr);
  }
}

TEST(DevicePoller, DeferredCardReadWaitsForAFreeKnownUnlockedLogger) {
  struct Case {
    const char* name;
    bool live;
    bool known;
    bool locked;
    bool reads;
    bool flag_stays;
  };
  // Only live data defers the read and leaves the flag for a later frame. A locked logger or a
  // missing record drops the request, so the flag goes down without a read.
  const Case cases[] = {
      {"free and unlocked", false, true, false, true, false},
      {"live data", true, true, false, false, true},
      {"locked", false, true, true, false, false},
      {"no logger record", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench t;
    auto& d = t.app.device;
    device_test::UsbLogger logger;
    d.link = logger.link;
    if (c.known) {
      haldora::device::ConnectedLogger record;
      record.locked = c.locked;
      d.connected_logger = record;
    }
    d.usb_watch_paused = true;
    d.read_card_when_idle = true;
    t.frame(c.live);
    EXPECT_EQ(!d.storage.read_job.empty(), c.reads);
    EXPECT_EQ(d.read_card_when_idle, c.flag_stays);
    // The read uses this logger's clock: it ends before the logger goes.
    EXPECT_TRUE(device_test::run_until([&] { t.frame(c.live); }, [&] { return d.storage.read_job.empty(); }));
  }
}

TEST(DevicePoller, StepsRunInTheirOrder) {
  Bench t;
  std::vector<std::string> steps;
  // The poller names each step as it reaches it. With no logger connected most of them have
  // nothing to do, yet all twelve are named, so the list shows the full order.
  t.app.device.transports.poll_log = [&](std::string_view step) { steps.emplace_back(step); };
  t.frame();
  EXPECT_EQ(steps, (std::vector<std::string>{"device jobs", "firmware file", "usb rescan", "connection watch",
                                             "usb watch", "key file", "busy repaint", "update blocked", "card view",
                                             "geofence", "firmware update", "card read"}));
}

TEST(GeofenceCheck, VerdictTable) {
  using Modem = std::variant<std::string, std::pair<std::string, std::string>>;
  const auto ident = [](std::string maker, std::string model) { return Modem(std::pair{maker, model}); };
  // An absent modem means it was not asked, a plain string is the error from asking, and a pair is
  // maker and model. An absent gnss means the receiver was not read. Colour 0 goes with
  // unsupported, 1 with supported and 2 with unknown.
  struct Case {
    std::optional<Modem> modem;
    std::optional<std::uint32_t> gnss;
    const char* text;
    std::uint8_t colour;
  };
  // The order of the tests shows in the rows. A Quectel maker, matched in any case and as part of
  // the name, decides even without a receiver reading. After that a receiver of type 0 or 4 is
  // unsupported whatever the modem said, and a modem error only adds the replug advice. With type
  // 7 or no reading, the modem error makes the verdict unknown.
  const Case cases[] = {
      {ident("Quectel", "EG25"), 7, "Currently unsupported (Quectel modem: Quectel EG25).", 0},
      {ident("QUECTEL Wireless", ""), std::nullopt, "Currently unsupported (Quectel modem: QUECTEL Wireless).", 0},
      {ident("Telit", "LE910"), std::nullopt, "Unknown: GNSS receiver not read.", 2},
      {std::nullopt, std::nullopt, "Unknown: GNSS receiver not read.", 2},
      {ident("Telit", "LE910"), 0, "Currently unsupported (no GNSS receiver).", 0},
      {std::nullopt, 4, "Currently unsupported (GNSS receiver type 4).", 0},
      {ident("Telit", "LE910"), 7, "Supported (Telit LE910 modem).", 1},
      {ident("Telit", ""), 7, "Supported (Telit modem).", 1},
      {std::nullopt, 7, "Supported.", 1},
      {Modem(std::string("bus 1 refused (op=0)")), 0,
       "Currently unsupported (no GNSS receiver). Unplug and replug the logger.", 0},
      {Modem(std::string("bus 1 refused (op=0)")), 4,
       "Currently unsupported (GNSS receiver type 4). Unplug and replug the logger.", 0},
      {Modem(std::string("no answer")), 7, "Unknown: modem not read (no answer). Unplug and replug the logger.", 2},
      {Modem(std::string("no answer")), std::nullopt,
       "Unknown: modem not read (no answer). Unplug and replug the logger.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GeofenceStatus got = haldora::device::geofence_verdict(GeofenceReport(GeofenceFindings{c.gnss, c.modem}));
    EXPECT_EQ(got, (GeofenceStatus{haldora::i18n::Text::verbatim(c.text), false, c.colour}));
  }
  // A check that failed as a whole has no findings; its error text goes between "Unknown: " and
  // the replug advice.
  EXPECT_EQ(haldora::device::geofence_verdict(GeofenceReport(std::unexpected(std::string("geofence check: worker stopped")))),
            (GeofenceStatus{haldora::i18n::Text::verbatim("Unknown: geofence check: worker stopped. Unplug and replug the logger."), false, 2}));
}

// A verdict made while English is shown reads in the language shown when it
// is drawn, switched back and forth after the check.
TEST(GeofenceCheck, VerdictFollowsTheLanguageShown) {
  using Modem = std::variant<std::string, std::pair<std::string, std::string>>;
  using haldora::i18n::UiLanguage;
  struct Case {
    GeofenceReport report;
    const char* english;
    const char* chinese;
  };
  // An error text that came from the check, such as "no answer", is put in as it is, so it stays
  // English inside the Chinese sentence.
  const Case cases[] = {
      {GeofenceReport(GeofenceFindings{7, Modem(std::pair<std::string, std::string>{"Telit", "LE910"})}),
       "Supported (Telit LE910 modem).", "支持（Telit LE910 调制解调器）。"},
      {GeofenceReport(GeofenceFindings{0, Modem(std::string("bus 1 refused (op=0)"))}),
       "Currently unsupported (no GNSS receiver). Unplug and replug the logger.",
       "暂不支持（没有 GNSS 接收器）。 请拔下记录仪后重新插入。"},
      {GeofenceReport(std::unexpected(std::string("no answer"))), "Unknown: no answer. Unplug and replug the logger.",
       "未知：no answer。 请拔下记录仪后重新插入。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    // The guard ends with the lambda, so the text leaves the language it was made in. A verdict
    // stored as a finished string would stay English in the Chinese block below.
    const Text text = [&] {
      const haldora::i18n::LanguageGuard made_in(UiLanguage::English);
      return haldora::device::geofence_verdict(c.report).text;
    }();
    {
      const haldora::i18n::LanguageGuard shown(UiLanguage::English);
      EXPECT_EQ(text.str(), c.english);
    }
    {
      const haldora::i18n::LanguageGuard shown(UiLanguage::Chinese);
      EXPECT_EQ(text.str(), c.chinese);
    }
    const haldora::i18n::LanguageGuard shown(UiLanguage::English);
    EXPECT_EQ(text.str(), c.english);
  }
}

TEST(GeofenceCheck, RequestGuards) {
  struct Case {
    const char* name;
    int link;  // 0 none, 1 USB, 2 network
    bool locked;
    bool live;
    const char* text;
  };
  // A locked USB logger gets the same answer as no logger. The network row shows that a link alone
  // is not enough: the check needs USB.
  const Case cases[] = {
      {"no link", 0, false, false, "Connect a logger over USB first."},
      {"locked", 1, true, false, "Connect a logger over USB first."},
      {"network", 2, false, false, "Needs a USB connection."},
      {"live data", 1, false, true, "Logger busy. Stop Live data or wait, then try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench t;
    auto& d = t.app.device;
    device_test::UsbLogger usb;
    device_test::TcpLogger tcp;
    if (c.link == 1) d.link = usb.link;
    if (c.link == 2) d.link = tcp.link;
    haldora::device::ConnectedLogger record;
    record.locked = c.locked;
    d.connected_logger = record;
    d.usb_watch_paused = true;
    t.ask_geofence();
    t.frame(c.live);
    // The false is the running mark, which is true only together with "Checking...": a refusal is
    // a final answer.
    EXPECT_EQ(t.verdict(), (GeofenceStatus{haldora::i18n::Text::verbatim(c.text), false, 2}));
    EXPECT_FALSE(d.board_check_job);
    // The flag goes even when the check is refused; left in place, it would be answered again in
    // each frame.
    EXPECT_FALSE(t.app.context->memory().read<bool>(haldora::device::kGeofenceRequestId)) << "the request is taken";
  }
}

// A USB logger whose modem cannot be switched on (its bus 1 refuses).
struct GeofenceBench : Bench {
  explicit GeofenceBench(std::uint64_t hardware_model) {
    testkit::emu::EmuSetup setup;
    setup.hwbus.open_result = 0;
    // Built here and not in the initialiser list, because the emulator takes a setup that must be
    // filled in first.
    logger.emplace(setup);
    auto& d = app.device;
    d.link = logger->link;
    haldora::device::ConnectedLogger record;
    // The board warning and its mute list go by this serial number.
    record.serial = "ZOV3-0004321";
    d.connected_logger = record;
    d.hardware_model = hardware_model;
    d.usb_watch_paused = true;
  }
  std::optional<device_test::UsbLogger> logger;
};

TEST(GeofenceCheck, ZodModemFailureWarnsOncePerUnmutedSerial) {
  GeofenceBench t(3);  // a ZOD
  auto& d = t.app.device;
  const GeofenceStatus first = t.check_to_end();
  EXPECT_EQ(first.colour, 2);
  EXPECT_TRUE(first.text.english().ends_with(" Unplug and replug the logger.")) << first.text;
  EXPECT_TRUE(first.text.english().starts_with("Unknown: modem not read (")) << first.text;
  ASSERT_TRUE(d.board_warning);
  EXPECT_EQ(d.board_warning->serial, "ZOV3-0004321");
  EXPECT_FALSE(d.board_warning->dont_show_again);
  // Cleared by hand, as closing the warning would, so that a second warning could be told from the
  // first.
  d.board_warning.reset();
  d.board_warning_muted.insert("ZOV3-0004321");
  (void)t.check_to_end();
  EXPECT_FALSE(d.board_warning) << "a muted serial is not warned about again";
  // Another model is not asked about its modem at all.
  GeofenceBench other(1);
  const GeofenceStatus verdict = other.check_to_end();
  EXPECT_FALSE(verdict.text.english().ends_with("Unplug and replug the logger.")) << verdict.text;
  EXPECT_FALSE(other.app.device.board_warning);
}

TEST(GeofenceCheck, SilentCheckIsGivenUpAfterFourMinutesButKeepsTheLoggerBusy) {
  Bench t;
  auto& d = t.app.device;
  device_test::UsbLogger logger;
  d.link = logger.link;
  d.connected_logger = haldora::device::ConnectedLogger{};
  d.usb_watch_paused = true;
  // A check with no worker behind it: the slot is occupied by hand and the start time comes from
  // the test clock, so four minutes pass without waiting.
  haldora::device::BoardCheckJob job;
  job.started = t.clock.now();
  // Kept in an optional so that the test can drop the sender later, which is how a worker that
  // ended looks to the poller.
  auto sender = std::make_optional(device_test::occupy(job.slot));
  d.board_check_job = std::move(job);
  // 239 s is still within the limit; one second more makes 240 s, exactly four minutes, and the
  // check is given up.
  t.clock.advance(239s);
  t.frame();
  ASSERT_TRUE(d.board_check_job);
  t.clock.advance(1s);
  t.frame();
  EXPECT_FALSE(d.board_check_job);
  EXPECT_EQ(t.verdict(), (GeofenceStatus{haldora::i18n::Text::verbatim("Unknown: no result after 4 minutes. Unplug and replug the logger."), false, 2}));
  // The job moves to the abandoned list instead of being destroyed, since its thread may still be
  // using the logger. That entry is what keeps is_logger_busy true.
  ASSERT_EQ(d.abandoned_jobs.size(), 1u);
  EXPECT_TRUE(haldora::device::is_logger_busy(d));
  // The stuck thread still holds the logger: a new check is refused.
  t.ask_geofence();
  t.frame();
  EXPECT_EQ(t.verdict(), (GeofenceStatus{haldora::i18n::Text::verbatim("Logger busy. Stop Live data or wait, then try again."), false, 2}));
  // Its thread ends: the next request starts a check.
  sender.reset();
  // The abandoned job is noticed and removed by a frame, so this one has to run before the next
  // request is made.
  t.frame();
  EXPECT_TRUE(d.abandoned_jobs.empty());
  // It reads this logger: its verdict comes before the logger goes.
  EXPECT_EQ(t.check_to_end(), (GeofenceStatus{haldora::i18n::Text::verbatim("Unknown: GNSS receiver not read."), false, 2}));
}

}  // namespace device_poller_test
