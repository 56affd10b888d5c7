// The Zoz health view in the LTE Check pane: its login panel, the check
// rows with a failure line in the log under the first-contact question, and
// the rows' status dots of every level, in both languages.

#include <atomic>
#include <memory>

#include "kolven_link/lte/session.hpp"
#include "lte_check/pane.hpp"
#include "pro_health/checks.hpp"
#include "pro_health/pane.hpp"
#include "pro_health/poll.hpp"
#include "../unit/device_emu.hpp"
#include "screens_fixture.hpp"
#include "testkit/env_guard.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace ph = haldora::pro_health;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;

constexpr PaneKind kLte{PaneTag::LteCheck, 0};

class ProHealthScreens : public Screens {
 protected:
  void TearDown() override {
    if (app_) {
      app_->device.logger_op_job.cancel->store(true);
      frames_until([&] { return !haldora::device::is_busy(app_->device); });
    }
    Screens::TearDown();
  }
  testkit::TempDir data;
  testkit::EnvGuard local{"LOCALAPPDATA", data.path().string()};

  // The pane shows the SSH check for a connected networked logger: an
  // emulated Zoz over TCP.
  std::optional<device_test::TcpLogger> zoz;

  ImRect show_pane() {
    if (!zoz) {
      zoz.emplace();
      haldora::device::ConnectedLogger logger;
      logger.serial = "ZOV18_A1_B005_SN0000018";
      app_->device.usb_watch_paused = true;
      haldora::device::take_over_identity(
          app_->device, {logger, zoz->link, haldora::device::NetworkTarget{"zoz.local", "127.0.0.1"}});
    }
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::LteCheck));
    frame({});
    settle();
    return app_->dock.pane_rects.at(kLte);
  }

  // Rows and a log as after a few reports, then a first contact.
  void rows_and_question() {
    ph::ProHealthState& state = app_->pro_health;
    ph::ProStatusReport report;
    report.probe_time = 1717164309;
    report.default_route_dev = "wlan0";
    report.interfaces["wlan0"] = {"UP", "192.168.1.20/24"};
    report.wifi_ssid = "Workshop";
    report.wifi_signal_dbm = -61;
    report.uploader = {{"Bucket", "fleet"}, {"Serial", "Z123"}};
    report.queue = {{"00012.zvd.part", 1048576, 1717160000}};
    state.rows = ph::build_check_rows(report, nullptr, 1717164309);
    state.current_report = std::move(report);
    state.log = {{"[cloud_sync] Uploading: 00011.zvd", 1717164000.0, 1},
                 {"Upload failed, keeping file: 00011.zvd", 1717164100.0, 3},
                 {"No new files found to download", 1717164200.0, 1}};
    state.address = "192.168.1.20";
    state.username = "root";
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ph::ProSshEvent>();
    state.worker.emplace(ph::SshWorker{std::move(receiver), std::make_shared<std::atomic<bool>>(false)});
    sender.send({ph::ProSshEvent::UnknownHostKey{"SHA256:Kq2c0nU7ldcs0xR5y0W6vS1Zx2TqYkP4hGm8o0J3aBc"}});
  }
};

TEST_F(ProHealthScreens, LoginPanel) {
  const ImRect pane = show_pane();
  const Image shot = settle();
  keep(shot, "pro_health_login.png");
  // The pane's grey ground below the white top bar, and the bar itself.
  const Rect below{static_cast<int>(pane.Min.x) + 4, static_cast<int>(pane.Max.y) - 30,
                   static_cast<int>(pane.GetWidth()) - 8, 20};
  EXPECT_GT(share_near(shot, below, rgb(0xF5F5F5), 3), 0.9);
  // The pane's rectangle includes its 23-point caption; the bar lies below it.
  const Rect bar{static_cast<int>(pane.Max.x) - 60, static_cast<int>(pane.Min.y) + 32, 40, 15};
  EXPECT_GT(share_near(shot, bar, rgb(0xFFFFFF), 3), 0.9);
}

TEST_F(ProHealthScreens, RowsWithAFailureLineUnderTheTrustQuestion) {
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    app_->settings.language = language;
    const ImRect pane = show_pane();
    rows_and_question();
    const Image shot = settle(5);
    keep(shot, language == haldora::i18n::UiLanguage::English ? "pro_health_trust.png" : "pro_health_trust_zh.png");
    EXPECT_TRUE(app_->pro_health.message_box.has_value());
    EXPECT_TRUE(app_->pro_health.pending_fingerprint.has_value());
    // The failure line's red band in the log column.
    EXPECT_GT(share_near(shot, rect_of(pane), rgb(0xC00000), 30), 0.001);
    app_->pro_health = ph::ProHealthState{};
    haldora::common::forget_dialog_position(*app_->context, haldora::pro_health::pane::kMessageBoxId);
    settle();
  }
}

TEST_F(ProHealthScreens, StatusDotsOfEveryLevel) {
  using Level = ph::ProCheckLevel;
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    app_->settings.language = language;
    const ImRect pane = show_pane();
    ph::ProHealthState& state = app_->pro_health;
    state.address = "192.168.1.20";
    state.username = "root";
    state.rows = {{"wlan0, 192.168.1.20/24", "Network", "Internet via", Level::Good},
                  {"Workshop", "Network", "Wi-Fi", Level::Info},
                  {"-78 dBm", "Network", "4G modem", Level::Warn},
                  {"3 files waiting for 2 h", "Uploads", "Queue", Level::Bad}};
    ph::ProStatusReport report;
    report.probe_time = 1717164309;
    state.current_report = std::move(report);
    const Image shot = settle(5);
    keep(shot, language == haldora::i18n::UiLanguage::English ? "pro_health_dots.png" : "pro_health_dots_zh.png");
    // One dot of each colour; the failing row's value in dark red, right of
    // the dots and captions.
    for (const std::uint32_t colour : {0x2F9E44u, 0x969696u, 0xE69614u, 0xC92A2Au}) {
      EXPECT_GT(share_near(shot, rect_of(pane), rgb(colour), 20), 0.00002) << std::hex << colour;
    }
    const Rect values{static_cast<int>(pane.Min.x) + 100, static_cast<int>(pane.Min.y), 300,
                      static_cast<int>(pane.GetHeight())};
    EXPECT_GT(share_near(shot, values, rgb(0xC00000), 40), 0.00005);
    app_->pro_health = ph::ProHealthState{};
    settle();
  }
}

// The USB view of the LTE Check pane while a scripted session streams: the
// reader's events go through the poller into the log, whose rows show the
// three kinds (App, Kolven with its spacer, Modem), the NTP line and the
// command an error answered as an alarm.
TEST_F(ProHealthScreens, LteCheckRowsFromAScriptedSession) {
  namespace lte = kolven_link::lte;
  testkit::TempDir spool;
  auto& state = app_->lte_check;
  state.folder = spool.path();
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<lte::LteSessionEvent>();
  state.session.emplace(std::move(receiver), std::make_shared<std::atomic<bool>>(false),
                        std::make_shared<std::atomic<bool>>(false), std::nullopt);
  const lte::LteTime now = lte::local_now();
  const auto data = [&](std::string_view text) {
    sender.send({lte::LteSessionEvent::Data{now, std::vector<std::uint8_t>(text.begin(), text.end())}});
  };
  sender.send({lte::LteSessionEvent::Log{now, "USB connected; Kolven Logic bus 2 open (passive). FW=3.89 branch=23"}});
  sender.send({lte::LteSessionEvent::State{1, 0}});
  data("AT+CGMM\r\r\nEG915U\r\n\r\nOK\r\nAT+COPS?\r\r\n+COPS: 0,0,\"Vodafone\",7\r\nOK\r\n");
  data("AT+CSQ\r\r\n+CSQ: 18,99\r\nOK\r\nAT+USOCR=17\r\r\n+CME ERROR: 30\r\n");
  std::string ntp(48, '\0');
  ntp[0] = 0x24;
  ntp[1] = 2;
  const std::uint32_t secs = 3913056000u;
  for (int i = 0; i < 4; ++i) ntp[40 + i] = static_cast<char>((secs >> (24 - 8 * i)) & 0xff);
  data("AT+USORF=0,48\r\r\n+USORF: 0,\"162.159.200.1\",123,48,\"" + ntp + "\"\r\nOK\r\n");
  app_->device.usb_watch_paused = true;
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::LteCheck));
  frame({});
  settle();
  const ImRect pane = app_->dock.pane_rects.at(kLte);
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "lte_check_rows.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "lte_check_rows_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(state.session) << name;
    EXPECT_EQ(haldora::lte_check::status_text(state), "streaming (bus 2)");
    ASSERT_GE(state.rows.size(), 20u) << name;
    // Every command begins a block: a spacer row before each Kolven line.
    std::size_t spacers = 0;
    for (const auto& row : state.rows) spacers += row.kind == 0;
    EXPECT_EQ(spacers, 5u) << name;
    // The alarm's dark red band in the log, and dark text beside it.
    const Rect log{static_cast<int>(pane.Min.x) + 250, static_cast<int>(pane.Min.y) + 60,
                   static_cast<int>(pane.GetWidth()) - 260, static_cast<int>(pane.GetHeight()) - 70};
    EXPECT_GT(share_near(shot, log, rgb(0xC00000), 30), 0.001) << name;
    EXPECT_GT(share_dark(shot, log), 0.002) << name;
  }
  // The session ends when its reader is done: idle again, the rows stay.
  state.session->done->store(true);
  settle(2);
  EXPECT_FALSE(state.session);
  EXPECT_EQ(state.session_state, 4u);
  EXPECT_GE(state.rows.size(), 20u);
}

}  // namespace
