// The device part's windows over the frame: the wait windows a modem job or a
// firmware update shows, the "KOLVEN Connect" window with a running scan and
// three found loggers, the logger notice, the geofence check's wait window
// and the firmware update's confirmation and outcome, in both languages.

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "device/connect_window.hpp"
#include "device/connection.hpp"
#include "device/device_windows.hpp"
#include "device/firmware.hpp"
#include "device/jobs.hpp"
#include "device/logger_info.hpp"
#include "device/panel.hpp"
#include "lte_check/pane.hpp"
#include "device/progress_windows.hpp"
#include "device/set_time_window.hpp"
#include "device/status_strip.hpp"
#include "device/usb_chooser.hpp"
#include "../unit/device_emu.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "screens_fixture.hpp"
#include "strip_edge_check.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

constexpr std::uint32_t kTeal = 0x1DA099;

// Within `tolerance` of the colour in every channel.
bool near_colour(const Image& image, int x, int y, std::uint32_t colour, int tolerance) {
  const auto p = image.at(x, y);
  const auto c = rgb(colour);
  for (int i = 0; i < 3; ++i) {
    if (std::abs(p[i] - c[i]) > tolerance) return false;
  }
  return true;
}

// A running job in the slot for as long as the returned sender lives.
template <class T>
fenwyr_core::channel::Sender<T> occupy(const haldora::file_picker::JobSlot<T>& slot) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<T>();
  std::lock_guard lock(slot.cell().mutex);
  slot.cell().job.emplace(haldora::file_picker::PendingJob<T>{std::move(receiver), "scene job", std::nullopt});
  return std::move(sender);
}

// The device panel's modem job runs: the wait window in the middle, its
// teal title bar over the white body, the spinner turning at its place.
TEST_F(Screens, ModemWaitWindow) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "30_modem_wait.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "30_modem_wait_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.device_state = haldora::device::new_device_state();
    auto job = occupy(d.device_state->modem_job);
    d.device_state->modem_started = d.transports.clock->now() - std::chrono::seconds(7);
    haldora::device::jobs::set_status_text(*d.device_state->modem_progress, "Asking the modem…");
    const Image shot = settle(4);
    keep(shot, name);
    // The white body: the content (380 x 104) with its margin of 5 at the
    // sides and the bottom; the content starts right under the title bar.
    const Rect body = white_box(shot);
    EXPECT_NEAR(body.width, 390, 3) << name;
    EXPECT_NEAR(body.height, 109, 3) << name;
    EXPECT_NEAR(body.x + body.width / 2, shot.width / 2, 3) << name;
    EXPECT_TRUE(patch_is(shot, ImVec2(body.x + 200.0f, body.y - 14.0f), kTeal, 4)) << name << ": the title bar";
    // The spinner's ring around (32, 34) of the content: an open arc, so more
    // than half of the points on its middle circle are teal and some white.
    const float cx = body.x + 5.0f + 32.0f, cy = body.y + 34.0f;
    int teal = 0, white = 0;
    constexpr int kPoints = 72;
    for (int i = 0; i < kPoints; ++i) {
      const double a = 2.0 * std::numbers::pi * i / kPoints;
      const int x = static_cast<int>(std::lround(cx + 12.5 * std::cos(a)));
      const int y = static_cast<int>(std::lround(cy + 12.5 * std::sin(a)));
      // Teal, or teal blended into white at the line's soft edge.
      const auto p = shot.at(x, y);
      if (p[1] - p[0] > 50 && p[1] >= p[2]) ++teal;
      if (near_colour(shot, x, y, 0xFFFFFF, 8)) ++white;
    }
    EXPECT_GT(teal, kPoints / 2) << name;
    EXPECT_LT(teal, kPoints * 9 / 10) << name;
    EXPECT_GT(white, kPoints / 10) << name;
    // The warning in black to the right of the spinner.
    const Rect warning{static_cast<int>(body.x + 5 + 64), static_cast<int>(body.y + 16), 200, 12};
    EXPECT_GT(share_dark(shot, warning), 0.03) << name;
    d.device_state.reset();
    settle(2);
  }
}

// A firmware update half sent: the reflash window with its green bar on the
// grey track, and the job's line under it.
TEST_F(Screens, ReflashWindow) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "31_reflash.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "31_reflash_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.reflash.phase = haldora::device::ReflashContext::Phase::Running;
    d.reflash.watch = haldora::device::watch_reflash(d.transports.clock->now());
    d.reflash.watch->progress->set_text("Sending Firmware 3.9.1 for 618 microcontroller");
    haldora::reflash::store_progress(*d.reflash.watch->progress, 262144, 524288);
    const Image shot = settle(4);
    keep(shot, name);
    const Rect body = white_box(shot);
    EXPECT_NEAR(body.width, 360, 3) << name;
    EXPECT_NEAR(body.height, 112, 3) << name;
    EXPECT_NEAR(body.x + body.width / 2, shot.width / 2, 3) << name;
    // No title bar, and no title spilling over the frame: the frame's top
    // line is one even colour, and the pane behind it shows untouched.
    const Rect top_line{body.x + 8, body.y - 2, body.width - 16, 1};
    const auto first = shot.at(top_line.x, top_line.y);
    EXPECT_GT(share_near(shot, top_line, {first[0], first[1], first[2]}, 3), 0.999) << name;
    // That colour is the frame's own, not a bar of no height laid over it.
    EXPECT_TRUE(near_colour(shot, top_line.x, top_line.y, 0x41BCB8, 6)) << name << ": the frame's top line";
    const Rect above{body.x + 8, body.y - 7, body.width - 16, 4};
    EXPECT_GT(share_near(shot, above, {255, 255, 255}, 3), 0.999) << name;
    // The bar's inner track starts at (80, 48) and is 268 wide: half of it green.
    const float y = body.y + 55.0f;
    EXPECT_TRUE(patch_is(shot, ImVec2(body.x + 80.0f + 20.0f, y), 0x06B025)) << name;
    EXPECT_TRUE(patch_is(shot, ImVec2(body.x + 80.0f + 120.0f, y), 0x06B025)) << name;
    EXPECT_TRUE(patch_is(shot, ImVec2(body.x + 80.0f + 150.0f, y), 0xE6E6E6)) << name;
    EXPECT_TRUE(patch_is(shot, ImVec2(body.x + 80.0f + 260.0f, y), 0xE6E6E6)) << name;
    // The status line in black under the bar.
    const Rect line{body.x + 79, body.y + 74, 200, 12};
    EXPECT_GT(share_dark(shot, line), 0.03) << name;
    d.reflash.phase = haldora::device::ReflashContext::Phase::Idle;
    d.reflash.watch.reset();
    settle(2);
  }
}

// An update of a logger on the network, waiting for it to come back: the
// window's advice is about keeping it on its network, the seconds count
// on, and the strip names the network interface.
TEST_F(Screens, ReflashWindowOverTheNetwork) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "31_reflash_network.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "31_reflash_network_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.connected_logger = haldora::device::ConnectedLogger{};
    d.over_network = true;
    d.reflash.phase = haldora::device::ReflashContext::Phase::Running;
    d.reflash.watch = haldora::device::watch_reflash(d.transports.clock->now() - std::chrono::seconds(14));
    d.reflash.watch->network = true;
    d.reflash.watch->version = "3.9.1";
    d.reflash.watch->micro = 618;
    haldora::reflash::store_progress(*d.reflash.watch->progress, 524288, 524288);
    d.reflash.watch->last_sent = 524288;
    d.reflash.watch->progress->set_text("Logger is updating. Waiting to reconnect...");
    d.reflash.watch->progress->waiting_for_logger = true;
    const Image shot = settle(4);
    keep(shot, name);
    const Rect body = white_box(shot);
    EXPECT_NEAR(body.width, 360, 3) << name;
    // The line under the (absent) bar, in black.
    EXPECT_GT(share_dark(shot, {body.x + 79, body.y + 74, 200, 12}), 0.03) << name;
    d.reflash.phase = haldora::device::ReflashContext::Phase::Idle;
    d.reflash.watch.reset();
    d.connected_logger.reset();
    d.over_network = false;
    settle(2);
  }
}

// The geofence check runs on its own: the same wait window as the modem
// job's, with the check's step and seconds, centred, teal title bar, grey
// frame line.
TEST_F(Screens, GeofenceCheckWaitWindow) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "32_geofence_wait.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "32_geofence_wait_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.board_check_job.emplace();
    auto job = occupy(d.board_check_job->slot);
    d.board_check_job->started = d.transports.clock->now() - std::chrono::seconds(12);
    haldora::device::jobs::set_status_text(*d.board_check_job->progress, "Reading the GNSS receiver type");
    const Image shot = settle(4);
    keep(shot, name);
    // Content 380 x 104 in a margin of 5; the outer box of 392 x 140 (frame
    // 1, title bar 29) in the middle of the window.
    const Rect body = white_box(shot);
    EXPECT_NEAR(body.width, 390, 3) << name;
    EXPECT_NEAR(body.height, 109, 3) << name;
    EXPECT_NEAR(body.x + body.width / 2, shot.width / 2, 3) << name;
    EXPECT_NEAR((body.y - 30) + 140 / 2, shot.height / 2, 3) << name;
    EXPECT_TRUE(patch_is(shot, ImVec2(body.x + 200.0f, body.y - 14.0f), kTeal, 4)) << name << ": the title bar";
    EXPECT_GT(share_near(shot, {body.x - 2, body.y + 10, 1, 80}, rgb(0x737373), 4), 0.95) << name << ": the frame";
    // The step line in black beside the spinner, and nothing of it past the
    // body's right edge.
    const Rect line{body.x + 5 + 64, body.y + 40, 200, 12};
    EXPECT_GT(share_dark(shot, line), 0.03) << name;
    EXPECT_EQ(share_dark(shot, {body.x + body.width - 5, body.y, 5, body.height}), 0.0) << name;
    d.board_check_job.reset();
    settle(2);
  }
}

// The firmware update waits for its confirmation: the question box with
// the logger's serial twice, the versions and the file, Yes and No on the
// grey strip; No takes the update back to idle in the next frame.
TEST_F(Screens, FirmwareUpdateConfirmation) {
  namespace wf = haldora::editors::winforms;
  using haldora::device::ReflashState;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "33_update_confirm.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "33_update_confirm_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.reflash.phase = ReflashState::Confirm;
    d.reflash.serial = "2041";
    d.reflash.current_firmware = "3.8.2";
    haldora::reflash::FirmwareImage image;
    image.source = "/opt/haldora/Firmware/KOLVEN_618_3.9.1.bin";
    image.version = {3, 9, 1, 0};
    image.micro = 618;
    d.reflash.image = image;
    const Image shot = settle(4);
    keep(shot, name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, haldora::device::kUpdateConfirmBoxId);
    ASSERT_TRUE(at) << name;
    wf::message_box::Layout layout;
    {
      const haldora::i18n::LanguageGuard guard(language);
      layout = wf::message_box::measure(*app_->context, haldora::device::update_question(d.reflash),
                                        wf::MessageIcon::Question, wf::MessageButtons::YesNo);
    }
    const int x = static_cast<int>(at->x) + 1, y = static_cast<int>(at->y) + 1 + 30;
    const int w = static_cast<int>(layout.content_width), h = static_cast<int>(layout.content_height);
    // White over the text, the grey strip under it with the two buttons.
    EXPECT_GT(share_dark(shot, {x + 66, y + 26, static_cast<int>(layout.text_size.x), 40}), 0.01) << name;
    EXPECT_GT(share_near(shot, {x + 4, y + h - 45, 40, 40}, {0xF0, 0xF0, 0xF0}, 2), 0.99) << name;
    EXPECT_LT(share_near(shot, {x + w - 12 - static_cast<int>(layout.buttons_width), y + h - 37,
                                static_cast<int>(layout.buttons_width), 26},
                         {0xF0, 0xF0, 0xF0}, 2),
              0.9)
        << name << ": the buttons";
    // The text's ink stays left of the right margin.
    EXPECT_EQ(share_dark(shot, {x + w - 20, y + 20, 18, h - 49 - 20}), 0.0) << name;
    // Unanswered so far; No, the right-hand button.
    ASSERT_EQ(d.reflash.phase, ReflashState::Confirm) << name;
    click(ImVec2(static_cast<float>(x + w - 12 - 12), static_cast<float>(y + h - 24)));
    settle(2);
    EXPECT_EQ(d.reflash.phase, ReflashState::Idle) << name;
    EXPECT_FALSE(d.reflash.image) << name;
    EXPECT_FALSE(haldora::common::stored_dialog_position(*app_->context, haldora::device::kUpdateConfirmBoxId))
        << name;
  }
}

// The update's end: the outcome box, an information icon over a success and
// an error icon over a failure; OK takes the update back to idle.
TEST_F(Screens, FirmwareUpdateOutcome) {
  namespace wf = haldora::editors::winforms;
  using haldora::device::ReflashState;
  struct Case {
    haldora::i18n::UiLanguage language;
    const char* name;
    bool success;
    const char* text;
  };
  const Case cases[] = {
      {haldora::i18n::UiLanguage::English, "34_update_done.png", true,
       "Reflash Completed! The logger now runs firmware 3.9.1."},
      {haldora::i18n::UiLanguage::Chinese, "34_update_failed_zh.png", false,
       "The logger is busy. Wait for it to finish, then update the firmware again."},
  };
  for (const Case& c : cases) {
    app_->settings.language = c.language;
    auto& d = app_->device;
    d.reflash.phase = ReflashState::Finished;
    d.reflash.success = c.success;
    d.reflash.final_text = haldora::i18n::Text::verbatim(c.text);
    const Image shot = settle(4);
    keep(shot, c.name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, haldora::device::kUpdateFinishedBoxId);
    ASSERT_TRUE(at) << c.name;
    wf::message_box::Layout layout;
    {
      const haldora::i18n::LanguageGuard guard(c.language);
      layout = wf::message_box::measure(*app_->context, haldora::i18n::tr(c.text),
                                        c.success ? wf::MessageIcon::Information : wf::MessageIcon::Error,
                                        wf::MessageButtons::Ok);
    }
    const int x = static_cast<int>(at->x) + 1, y = static_cast<int>(at->y) + 1 + 30;
    const int w = static_cast<int>(layout.content_width), h = static_cast<int>(layout.content_height);
    // Inside the icon (24..56, 26..58): blue for the information, red for the error.
    const auto icon = shot.at(x + 40, y + 36);
    if (c.success) {
      EXPECT_GT(icon[2] - icon[0], 80) << c.name << ": the information icon";
    } else {
      EXPECT_GT(icon[0] - icon[2], 80) << c.name << ": the error icon";
    }
    // The one line of text, beside the icon's middle.
    EXPECT_GT(share_dark(shot, {x + 66, y + 26, static_cast<int>(layout.text_size.x), 32}), 0.003) << c.name;
    EXPECT_EQ(share_dark(shot, {x + w - 20, y + 20, 18, h - 49 - 20}), 0.0) << c.name;
    // OK, the one button at the right of the grey strip.
    ASSERT_EQ(d.reflash.phase, ReflashState::Finished) << c.name;
    click(ImVec2(static_cast<float>(x + w - 12 - 12), static_cast<float>(y + h - 24)));
    settle(2);
    EXPECT_EQ(d.reflash.phase, ReflashState::Idle) << c.name;
    EXPECT_FALSE(haldora::common::stored_dialog_position(*app_->context, haldora::device::kUpdateFinishedBoxId))
        << c.name;
  }
}

namespace windows = haldora::device::windows;
using haldora::device::DiscoveredLogger;

// The App's connect window with a sweep 40 % through and three found
// loggers, the first selected: teal title bar, grey frame, the progress line
// and the grid's striped rows.
TEST_F(Screens, ConnectWindowWithThreeFoundLoggers) {
  const std::vector<DiscoveredLogger> rows = {
      {"ip:192.168.1.40", "zoz-4711.local", "DezudiVav A", "192.168.1.40", "02:42:ac:11:00:28", ""},
      {"ts:zoz-2203", "zoz-2203", "DezudiVav", "100.70.12.3", "", ""},
      {"Zoz 0815", "zoz-0815.local", "DezudiVav B", "192.168.1.52", "02-42-AC-11-00-34", ""},
  };
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "40_connect_window.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "40_connect_window_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.connect_window_open = true;
    d.host_text = "192.168.1.40";
    d.discovered_loggers = rows;
    d.selected_discovered = 0;
    // The rows are the loggers found.
    // Their MAC addresses are known: no look-up changes the rows.
    d.mac_looked_up = {"192.168.1.40", "100.70.12.3", "192.168.1.52"};
    auto progress = std::make_shared<haldora::device::discovery::SweepProgress>();
    progress->total = 10;
    progress->done = 4;
    d.discovery_job.emplace(fenwyr_core::channel::make_unbounded<std::string>().second,
                            std::make_shared<haldora::device::discovery::FoundList>(),
                            std::make_shared<std::atomic<bool>>(false), progress);
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(d.connect_window_open) << name;
    const auto at = haldora::common::stored_dialog_position(*app_->context, haldora::device::kConnectWindowId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    // The content inside the frame's line and the margin of 5, under the
    // 29-px title bar.
    const int left = x + 1 + 5, body = y + 1 + 29;
    EXPECT_GT(share_near(shot, {x + 200, y + 4, 100, 4}, {0x1D, 0xA0, 0x99}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x, body + 100, 1, 80}, {0x73, 0x73, 0x73}, 3), 0.95) << name << ": left border";
    EXPECT_GT(share_near(shot, {x + 2, body + 100, 3, 80}, {255, 255, 255}, 3), 0.95) << name << ": the margin";
    EXPECT_GT(share_near(shot, {left + 300, body + 5, 100, 8}, {255, 255, 255}, 3), 0.95) << name;
    // The progress line: 40 % teal, then its pale track.
    const int line = body + 110 - 3;
    EXPECT_GT(share_near(shot, {left + 20, line, 150, 1}, {0x1D, 0xA0, 0x99}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {left + 300, line, 150, 1}, {0xB4, 0xDE, 0xDB}, 3), 0.95) << name;
    // The selected first row in pale turquoise, the second grey, the third
    // white.
    const int first_row = body + 110 + 21;
    EXPECT_GT(share_near(shot, {left + 250, first_row + 3, 8, 4}, {0xAF, 0xEE, 0xEE}, 3), 0.9) << name;
    EXPECT_GT(share_near(shot, {left + 150, first_row + 24 + 3, 40, 4}, {0xF0, 0xF0, 0xF0}, 3), 0.9) << name;
    EXPECT_GT(share_near(shot, {left + 150, first_row + 48 + 3, 40, 4}, {255, 255, 255}, 3), 0.9) << name;
    // Text in the Name cells (dark pixels inside the rows).
    EXPECT_LT(share_near(shot, {left + 4, first_row + 4, 90, 16}, {0xAF, 0xEE, 0xEE}, 3), 0.95) << name;
    // The status line.
    EXPECT_GT(share_dark(shot, {left + 8, body + 60, 120, 14}), 0.03) << name;
    haldora::device::close_connect_window(*app_, *app_->context);
    d.discovered_loggers.clear();
    d.selected_discovered.reset();
    settle(2);
  }
}

// The board warning of a ZOD in the teal look: the yellow triangle, the
// message in the UI language, the box and OK.
TEST_F(Screens, LoggerNotice) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "41_logger_notice.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "41_logger_notice_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.board_warning = haldora::device::BoardWarning{"ZOV01_A2_B001_SN0002041", true};
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(d.board_warning) << name;
    const auto at = haldora::common::stored_dialog_position(*app_->context, haldora::device::kBoardWarningId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    const int left = x + 1 + 5, body = y + 1 + 29;
    EXPECT_GT(share_near(shot, {x + 200, y + 4, 100, 4}, {0x1D, 0xA0, 0x99}, 3), 0.95) << name;
    // The yellow warning triangle at (16, 16).
    EXPECT_GT(share_near(shot, {left + 22, body + 40, 4, 3}, {0xFC, 0xE1, 0x00}, 3), 0.9) << name;
    // The message beside it, and nothing of it below the box's line.
    EXPECT_GT(share_dark(shot, {left + 60, body + 16, 340, 60}), 0.02) << name;
    EXPECT_GT(share_near(shot, {left + 200, body + 150, 100, 8}, {255, 255, 255}, 3), 0.95) << name;
    d.board_warning.reset();
    haldora::editors::winforms::forget_window_position(*app_->context, haldora::device::kBoardWarningId);
    settle(2);
  }
}

}  // namespace

namespace {

namespace device = haldora::device;

// A ZOD on USB beside a second scanned logger, its firmware out of date,
// its configuration read with a mapped IMU: the strip across the foot of
// the frame, under the dock.
TEST_F(Screens, ConnectionStrip) {
  device_test::UsbLogger usb;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "42_status_strip.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "42_status_strip_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    connect_strip_logger(d, usb.link, "Track day");
    const Image shot = settle(4);
    keep(shot, name);
    // The row under the dock: the crimson offer and dark text in it.
    const int bottom = static_cast<int>(app_->dock.available_rect.Max.y);
    const Rect row{0, bottom + 1, shot.width, 20};
    EXPECT_GT(share_near(shot, row, {220, 20, 60}, 40), 0.002) << name << ": the firmware offer";
    EXPECT_GT(share_dark(shot, row), 0.02) << name;
    // Nothing of the row lies past the window's right edge; the mounting at
    // its end is whole or shortened with "…".
    std::string imu;
    {
      const haldora::i18n::LanguageGuard speak(language);
      imu = *device::imu_mounting_text(d.imu_mounting);
    }
    expect_strip_inside(name, app_->dock.available_rect.Max.y, static_cast<float>(shot.width),
                        {imu.substr(imu.size() - 6), "day"});
    d.link.reset();
    d.connected_logger.reset();
    d.usb_loggers.clear();
    d.config_name.reset();
    d.imu_mounting.reset();
    d.hardware_model.reset();
    settle(2);
  }
}

// The strip's interface menu at the program's default size: the strip lies
// at the window's foot, and the menu opens upwards, all of it on screen.
TEST_F(Screens, ConnectionStripInterfaceMenu) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "42_status_strip_menu.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "42_status_strip_menu_zh.png"}}) {
    app_->settings.language = language;
    Image shot = settle(3);
    const float strip_top = app_->dock.available_rect.Max.y;
    // The strip's first run is its interface caption; the ▾ button follows.
    std::optional<testkit::gui::DrawnRun> caption;
    for (const testkit::gui::DrawnRun& run : testkit::gui::drawn_runs(*ImGui::GetDrawData())) {
      if (run.min.y < strip_top) continue;
      if (!caption || run.min.x < caption->min.x) caption = run;
    }
    ASSERT_TRUE(caption) << name;
    const ImVec2 button{caption->max.x + 12.0f, (caption->min.y + caption->max.y) / 2.0f};
    shot = click(button);
    keep(shot, name);
    bool listed = false;
    for (const testkit::gui::DrawnRun& run : testkit::gui::drawn_runs(*ImGui::GetDrawData())) {
      if (run.text != "USB") continue;
      listed = true;
      EXPECT_GE(run.min.y, 0.0f) << name;
      EXPECT_LE(run.max.y, static_cast<float>(shot.height)) << name << ": the menu runs off the window";
      // Above the strip, not over or under it.
      EXPECT_LT(run.max.y, strip_top + 4.0f) << name;
    }
    EXPECT_TRUE(listed) << name << ": the menu did not open";
    frame({button, {false, false, false}, {ImGuiKey_Escape}});
    settle(2);
  }
}

// A locked logger on USB: "LOCKED!!!" after its serial, white on a crimson
// band that reads on the light strip.
TEST_F(Screens, ConnectionStripLockedLogger) {
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "42_status_strip_locked.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "42_status_strip_locked_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    device::ConnectedLogger logger;
    logger.firmware = "3.9.1 R";
    logger.serial = "ZOV02_A1_B005_SN0000001";
    logger.micro = 628;
    logger.locked = true;
    d.connected_logger = logger;
    const Image shot = settle(4);
    keep(shot, name);
    const int bottom = static_cast<int>(app_->dock.available_rect.Max.y);
    const Rect row{0, bottom + 1, shot.width, 20};
    // The band: where the crimson lies in the row, and the white text on it.
    int left = shot.width, right = -1, top = row.y + row.height, low = -1;
    for (int y = row.y; y < row.y + row.height && y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const auto p = shot.at(x, y);
        if (std::abs(p[0] - 200) > 12 || std::abs(p[1] - 16) > 12 || std::abs(p[2] - 46) > 12) continue;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), low = std::max(low, y);
      }
    ASSERT_GE(right, left) << name << ": no crimson band in the strip";
    const Rect band{left, top, right - left + 1, low - top + 1};
    EXPECT_GT(band.width, 30) << name;
    EXPECT_GT(share_near(shot, band, {255, 255, 255}, 40), 0.08) << name << ": no white text on the band";
    d.connected_logger.reset();
    settle(2);
  }
}

TEST_F(Screens, UsbLoggerChooser) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "43_usb_chooser.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "43_usb_chooser_zh.png"}}) {
    auto& d = app_->device;
    d.usb_loggers = {{"ZOV02_A1_B005_SN0000001", device::kConnectedUsbSlot}, {"ZOV02_A1_B005_SN0000002", 0}, {"", 1}};
    d.usb_choice = {true, 0};
    const Image shot = own_frames(language, [&] { windows::show_usb_chooser(*app_, *app_->context); });
    keep(shot, name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, windows::kUsbChooserId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    const int body = y + 1 + 30;
    // The white title bar, the grey body, the selected first row in blue,
    // the second white.
    EXPECT_GT(share_near(shot, {x + 250, y + 4, 100, 4}, {255, 255, 255}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 1 + 20, body + 200, 200, 8}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 1 + 300, body + 56 + 3, 80, 6}, {0x00, 0x78, 0xD7}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 1 + 300, body + 56 + 3 + 20, 80, 6}, {255, 255, 255}, 3), 0.95) << name;
    EXPECT_TRUE(d.usb_choice.open) << name;
    d.usb_choice = {};
    d.usb_loggers.clear();
    haldora::editors::winforms::forget_window_position(*app_->context, windows::kUsbChooserId);
  }
}

// "Connection lost" as the poller queues it for a lost network link, over
// the success notice's connect window: the warning icon, Retry and Cancel
// on the grey strip; Cancel takes it away and drops the host.
TEST_F(Screens, ConnectionLostMessage) {
  namespace wf = haldora::editors::winforms;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "45_connection_lost.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "45_connection_lost_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.pending_message = device::DeviceNotice{
        haldora::i18n::Text::tr("Connection lost"),
        haldora::i18n::Text::trf("The Wi-Fi connection to the logger at {} was lost.", "192.168.51.1"),
        wf::MessageIcon::Warning, device::kNoAnswer, wf::MessageButtons::RetryCancel};
    d.reconnect_host = "192.168.51.1";
    d.connect_window_open = true;
    const Image shot = settle(4);
    keep(shot, name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, device::kPendingMessageId);
    ASSERT_TRUE(at) << name;
    wf::message_box::Layout layout;
    {
      const haldora::i18n::LanguageGuard guard(language);
      const device::MessageRequest box = d.pending_message->shown();
      layout = wf::message_box::measure(*app_->context, box.text, box.icon, box.buttons);
    }
    const int x = static_cast<int>(at->x) + 1, y = static_cast<int>(at->y) + 1 + 30;
    const int w = static_cast<int>(layout.content_width), h = static_cast<int>(layout.content_height);
    // The yellow warning triangle inside the icon's square (24..56, 26..58).
    EXPECT_GT(share_near(shot, {x + 31, y + 52, 3, 2}, {0xFC, 0xE1, 0x00}, 3), 0.9) << name;
    EXPECT_GT(share_dark(shot, {x + 66, y + 26, static_cast<int>(layout.text_size.x), 16}), 0.01) << name;
    EXPECT_GT(share_near(shot, {x + 4, y + h - 45, 40, 40}, {0xF0, 0xF0, 0xF0}, 2), 0.99) << name;
    // The box is in front of the connect window: its middle is the box's white.
    EXPECT_GT(share_near(shot, {x + w / 2 - 10, y + 4, 20, 8}, {255, 255, 255}, 2), 0.99) << name;
    // Cancel, the right-hand button.
    click(ImVec2(static_cast<float>(x + w - 12 - 44), static_cast<float>(y + h - 24)));
    EXPECT_FALSE(d.pending_message) << name;
    EXPECT_FALSE(d.reconnect_host) << name;
    EXPECT_TRUE(d.connect_job.empty()) << name;
    haldora::device::close_connect_window(*app_, *app_->context);
    settle(2);
  }
}

// The question Disconnect asks, asked in English and shown after a switch
// to Chinese: the question icon, the sentence with the logger's serial, and
// Yes / No.
TEST_F(Screens, DisconnectQuestion) {
  namespace wf = haldora::editors::winforms;
  device_test::UsbLogger usb;
  auto& d = app_->device;
  d.link = usb.link;
  device::ConnectedLogger logger;
  logger.serial = "ZOV02_A1_B005_SN0000001";
  d.connected_logger = logger;
  device::ask_disconnect(*app_);
  ASSERT_TRUE(d.disconnect_question);
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "45_disconnect_question.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "45_disconnect_question_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(d.disconnect_question) << name;
    const auto at = haldora::common::stored_dialog_position(*app_->context, device::kDisconnectQuestionId);
    ASSERT_TRUE(at) << name;
    wf::message_box::Layout layout;
    {
      const haldora::i18n::LanguageGuard guard(language);
      const device::MessageRequest box = d.disconnect_question->shown();
      layout = wf::message_box::measure(*app_->context, box.text, box.icon, box.buttons);
    }
    const int x = static_cast<int>(at->x) + 1, y = static_cast<int>(at->y) + 1 + 30;
    // The sentence beside the icon, on the box's white.
    EXPECT_GT(share_dark(shot, {x + 66, y + 26, static_cast<int>(layout.text_size.x), 16}), 0.01) << name;
  }
  d.disconnect_question.reset();
  d.connected_logger.reset();
  d.link.reset();
  settle(2);
}

// The App's Set Time window for an unlocked USB logger whose clock was
// read, custom mode off: the teal frame, the clock line and the greyed date
// box keeping its text.
TEST_F(Screens, SetTimeBody) {
  device_test::UsbLogger usb;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "44_set_time.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "44_set_time_zh.png"}}) {
    app_->settings.language = language;
    auto& d = app_->device;
    d.link = usb.link;
    device::ConnectedLogger logger;
    logger.serial = "ZOV02_A1_B005_SN0000001";
    d.connected_logger = logger;
    d.logger_time = 1704067199U;
    d.time_choice = device::TimeChoice::SyncWithPc;
    d.custom_time_text = "31/12/2023 23:59:59";
    d.set_time_open = true;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(d.set_time_open) << name;
    const auto at = haldora::common::stored_dialog_position(*app_->context, device::kSetTimeWindowId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x) + 1 + 5, body = static_cast<int>(at->y) + 1 + 29;
    EXPECT_GT(share_near(shot, {x + 100, body - 26, 100, 4}, {0x1D, 0xA0, 0x99}, 3), 0.95) << name;
    // The clock line right of the picture.
    EXPECT_GT(share_dark(shot, {x + 47, body + 29, 150, 12}), 0.03) << name;
    // The greyed date box with its text kept: its fill grey, text in it.
    const Rect box{x + 151 + 4, body + 118 + 3, 100, 14};
    EXPECT_GT(share_near(shot, {x + 151 + 120, body + 118 + 2, 10, 3}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << name;
    EXPECT_LT(share_near(shot, box, {0xF0, 0xF0, 0xF0}, 3), 0.98) << name << ": the kept text";
    EXPECT_EQ(d.custom_time_text, "31/12/2023 23:59:59") << name;
    d.set_time_open = false;
    haldora::editors::winforms::forget_window_position(*app_->context, device::kSetTimeWindowId);
    d.link.reset();
    d.connected_logger.reset();
    d.logger_time.reset();
    settle(2);
  }
}

// ---- the device panel and the LTE Check pane ----------------------------------------

// Pixels of this colour (within a tolerance) in the area.
int count_near(const Image& image, Rect area, std::uint32_t colour, int tolerance) {
  int n = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x)
      if (x >= 0 && y >= 0 && x < image.width && y < image.height && near_colour(image, x, y, colour, tolerance)) ++n;
  return n;
}

class DevicePanelScreens : public Screens {
 protected:
  static constexpr haldora::dock::PaneKind kStorage{haldora::dock::PaneTag::InternalStorage, 0};
  static constexpr haldora::dock::PaneKind kLte{haldora::dock::PaneTag::LteCheck, 0};

  ImRect show(haldora::dock::PaneKind pane) {
    app_->device.usb_watch_paused = true;
    app_->commands.push_back(haldora::app::show_pane_command(pane.kind));
    frame({});
    settle();
    return app_->dock.pane_rects.at(pane);
  }
  // An emulated ZOD with an NFC reader, connected over its fake USB.
  void connect(device_test::UsbLogger& usb, bool locked) {
    haldora::device::ConnectedLogger logger;
    logger.serial = "ZOV03_A1_B005_SN0000003";
    logger.firmware = "3.89.23 RC";
    logger.micro = 618;
    logger.locked = locked;
    haldora::device::take_over_identity(app_->device, {logger, usb.link, std::nullopt});
  }
  // Connected unlocked, its information read, and the logger free again;
  // taken over as a new connection is (its configuration read) when asked.
  void connect_and_read(device_test::UsbLogger& usb, bool as_new_connection = false) {
    connect(usb, false);
    if (as_new_connection) {
      haldora::device::jobs::apply_connection(*app_, {*app_->device.connected_logger, usb.link, std::nullopt});
    }
    frames_until([&] {
      return (!as_new_connection || app_->device.config_name) && !haldora::device::is_busy(app_->device);
    });
    haldora::device::refresh_logger_info(*app_);
    frames_until([&] {
      const auto& state = app_->device.device_state;
      return state && state->info && !haldora::device::is_busy(app_->device);
    });
  }
  void disconnect() {
    auto& d = app_->device;
    d.logger_op_job.cancel->store(true);
    frames_until([&] { return !haldora::device::is_busy(d); });
    haldora::device::disconnect(d);
    settle(2);
  }
};

testkit::emu::EmuSetup nfc_board() {
  testkit::emu::EmuSetup setup;
  setup.page3[0] = 2;
  setup.page3[1] = 3;
  setup.page3[2] = 1;
  setup.hardware_page[5] = 3;
  return setup;
}

// A connected, unlocked ZOD: the status rows, the information section with
// its header buttons and the report grid, the storage view under them.
TEST_F(DevicePanelScreens, InternalStorageUnlocked) {
  device_test::UsbLogger usb(nfc_board());
  const ImRect pane = show(kStorage);
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "device_panel.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "device_panel_zh.png"}}) {
    app_->settings.language = language;
    connect_and_read(usb);
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(app_->device.device_state && app_->device.device_state->info) << name;
    // The report grid: dark text in the information area, grey labels.
    const Rect info{static_cast<int>(pane.Min.x) + 10, static_cast<int>(pane.Min.y) + 120,
                    static_cast<int>(pane.GetWidth()) - 20, 120};
    EXPECT_GT(share_dark(shot, info), 0.005) << name;
    EXPECT_GT(count_near(shot, info, 0x808080, 12), 30) << name;
    // No crimson line for an unlocked logger.
    EXPECT_LT(count_near(shot, rect_of(pane), 0xDC143C, 20), 5) << name;
    disconnect();
  }
}

// A logger whose card holds no log of the configuration it runs (as after
// a format), just back from an update it refused: the heading says why the
// update failed, on one line, and the pane, the strip and Logger Info name
// the configuration as unknown rather than calling the logger unconfigured.
TEST_F(DevicePanelScreens, InternalStorageNameUnknownAfterARefusedUpdate) {
  testkit::emu::EmuSetup setup = nfc_board();
  setup.config = std::vector<std::uint8_t>(40, 0x5a);
  device_test::UsbLogger usb(setup);
  const ImRect pane = show(kStorage);
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "device_panel_name_unknown.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "device_panel_name_unknown_zh.png"}}) {
    app_->settings.language = language;
    connect_and_read(usb, true);
    app_->device.status_text = haldora::i18n::Text::trf(
        "Reflash failed: the logger rejected the firmware (error {}).\nIt still has its old firmware.", 5);
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(app_->device.config_name) << name;
    EXPECT_EQ(app_->device.config_name->english(), "name unknown") << name;
    // The heading row under the pane's title bar is dark text, and no
    // crimson anywhere in the pane.
    const Rect heading{static_cast<int>(pane.Min.x) + 10, static_cast<int>(pane.Min.y) + 24,
                       static_cast<int>(pane.GetWidth()) - 20, 22};
    EXPECT_GT(share_dark(shot, heading), 0.01) << name;
    EXPECT_LT(count_near(shot, rect_of(pane), 0xDC143C, 20), 5) << name;
    disconnect();
  }
}

// A locked logger: the Disconnect strip, "yes", the crimson line and the two
// unlock buttons; no information and no storage view.
TEST_F(DevicePanelScreens, InternalStorageLocked) {
  device_test::UsbLogger usb(nfc_board());
  const ImRect pane = show(kStorage);
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "device_panel_locked.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "device_panel_locked_zh.png"}}) {
    app_->settings.language = language;
    connect(usb, true);
    const Image shot = settle(6);
    keep(shot, name);
    EXPECT_GT(count_near(shot, rect_of(pane), 0xDC143C, 30), 40) << name << ": the crimson line";
    // The lower part of the pane stays empty: no storage view.
    const Rect lower{static_cast<int>(pane.Min.x) + 10, static_cast<int>(pane.Min.y) + 220,
                     static_cast<int>(pane.GetWidth()) - 20, static_cast<int>(pane.GetHeight()) - 240};
    EXPECT_LT(share_dark(shot, lower), 0.002) << name;
    disconnect();
  }
}

// The LTE Check pane while a (faked) session streams: the status with its
// word, the diagnostics filled from the modem's answers, the upload band and
// the log with an error line.
TEST_F(DevicePanelScreens, LteCheckStreaming) {
  namespace lte = kolven_link::lte;
  const ImRect pane = show(kLte);
  auto& state = app_->lte_check;
  state.session = haldora::lte_check::LteSession{};
  state.session_state = 1;
  state.logger_serial = "ZOV03_A1_B005_SN0000003";
  const auto now = lte::local_now();
  const std::vector<std::pair<lte::LteSource, std::string>> lines = {
      {lte::LteSource::App, "HALDORA released the USB; LTE Check is connecting to ZOV03_A1_B005_SN0000003."},
      {lte::LteSource::Kolven, "AT+CGMM"},
      {lte::LteSource::Modem, "EG915U"},
      {lte::LteSource::Kolven, "AT+COPS?"},
      {lte::LteSource::Modem, "+COPS: 0,0,\"Vodafone\",7"},
      {lte::LteSource::Kolven, "AT+CSQ"},
      {lte::LteSource::Modem, "+CSQ: 18,99"},
      {lte::LteSource::Modem, "+CME ERROR: 30"},
      {lte::LteSource::Kolven, "###ZVD START file=00012.zvd bytes=4000000"},
  };
  for (const auto& [source, text] : lines) state.log.add_line(now, source, text, std::nullopt);
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "lte_check.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "lte_check_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    // The white strip over the light grey ground.
    const Rect ground{static_cast<int>(pane.Min.x) + 4, static_cast<int>(pane.Max.y) - 12, 200, 6};
    EXPECT_GT(share_near(shot, ground, rgb(0xF5F5F5), 4), 0.9) << name;
    // The log area is white with its lines in it.
    const Rect log{static_cast<int>(pane.Min.x) + 300, static_cast<int>(pane.Min.y) + 90,
                   static_cast<int>(pane.GetWidth()) - 320, 120};
    EXPECT_GT(share_dark(shot, log), 0.005) << name;
    EXPECT_GT(count_near(shot, rect_of(pane), 0x1DA099, 20), 20) << name << ": the upload band's frame";
    // A running check is stopped by a button showing a red stop, not the
    // green start arrow.
    const Rect strip_start{static_cast<int>(pane.Min.x) + 4, static_cast<int>(pane.Min.y) + 26, 40, 24};
    EXPECT_GT(count_near(shot, strip_start, 0xD0372C, 30), 20) << name << ": the stop mark";
    EXPECT_LT(count_near(shot, strip_start, 0x2E9E4F, 30), 5) << name << ": a start arrow";
  }
  // Idle with no logger: Start greyed, the reason in grey beside the buttons.
  state.session.reset();
  state.session_state = 4;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "lte_check_idle.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "lte_check_idle_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const Rect strip{static_cast<int>(pane.Min.x) + 200, static_cast<int>(pane.Min.y) + 24,
                     static_cast<int>(pane.GetWidth()) - 220, 31};
    EXPECT_GT(count_near(shot, strip, 0x696969, 20), 20) << name << ": the reason";
  }
}

}  // namespace
