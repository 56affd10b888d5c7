// The device part at the program's two usual window sizes (1280 by 800 and
// 1600 by 1000), in both languages: the connection strip at the window's
// foot, and the device pane with Logger Info and the card's log list. What
// they draw stays inside the window and inside its columns.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "device/connection.hpp"
#include "device/logger_info.hpp"
#include "device/panel.hpp"
#include "device/status_strip.hpp"
#include "sd/view.hpp"
#include "../unit/device_emu.hpp"
#include "screens_fixture.hpp"
#include "strip_edge_check.hpp"
#include "testkit/gui/drawn_text.hpp"

namespace {

using namespace screens;
using haldora::i18n::UiLanguage;
namespace device = haldora::device;

struct Size {
  int width;
  int height;
};
constexpr Size kSizes[] = {{1280, 800}, {1600, 1000}};

std::string picture(std::string_view what, Size size, UiLanguage language) {
  return fmt::format("{}_{}x{}{}.png", what, size.width, size.height, language == UiLanguage::Chinese ? "_zh" : "");
}

// A ZOD on USB beside a second scanned logger, its firmware out of date, a
// long configuration name and a mounting with tilt correction: everything
// the strip can show at once. At both sizes the strip ends inside the
// window: its last text is whole or ends with "…", and nothing is drawn
// past the window's right edge.
TEST_F(Screens, ConnectionStripStaysInsideTheWindow) {
  device_test::UsbLogger usb;
  for (const Size size : kSizes) {
    reopen_program(size.width, size.height);
    for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
      const std::string name = picture("status_strip_fit", size, language);
      app_->settings.language = language;
      auto& d = app_->device;
      connect_strip_logger(d, usb.link, "Track day 2027-01-01 B005 W17 R3");
      d.imu_mounting->use_manual_offset = true;
      const Image shot = settle(4);
      keep(shot, name);
      const float top = app_->dock.available_rect.Max.y;
      std::string imu, serial;
      {
        const haldora::i18n::LanguageGuard speak(language);
        imu = *device::imu_mounting_text(d.imu_mounting);
        serial = std::string(haldora::i18n::tr("SN: ")) + d.connected_logger->serial;
      }
      // The mounting ends the row, or the configuration's name when the
      // mounting had to go.
      expect_strip_inside(name, top, static_cast<float>(shot.width), {imu.substr(imu.size() - 6), "R3"});
      // The serial is never shortened.
      const std::vector<testkit::gui::DrawnRun> runs = strip_row_runs(top);
      EXPECT_TRUE(std::ranges::any_of(runs, [&](const auto& run) { return run.text.find(serial) != std::string::npos; }))
          << name << ": the serial\n" << testkit::gui::describe(runs);
      // The wider window keeps the configuration's name whole.
      if (size.width == 1600) {
        EXPECT_TRUE(std::ranges::any_of(runs, [](const auto& run) {
          return run.text.find("Track day 2027-01-01 B005 W17 R3") != std::string::npos;
        })) << name << ": the configuration's name\n" << testkit::gui::describe(runs);
      }
      d.link.reset();
      d.connected_logger.reset();
      d.usb_loggers.clear();
      d.config_name.reset();
      d.imu_mounting.reset();
      d.hardware_model.reset();
      settle(2);
    }
  }
}

// Logs as a ZOD names them (its serial, the log number and the start time),
// the newest last.
testkit::emu::EmuSetup zod_with_logs() {
  testkit::emu::EmuSetup setup;
  setup.page3[0] = 2;
  setup.page3[1] = 3;
  setup.page3[2] = 1;
  setup.hardware_page[5] = 3;
  for (int i = 0; i < 4; ++i) {
    testkit::emu::EmuLog log;
    log.start_time = 1700000000 + 3600 * static_cast<std::uint32_t>(i) + 15 * 60 + 15;
    log.value2 = log.start_time + 600;
    log.name = "TRIP";
    log.bytes.assign(4096, 0);
    setup.partitions[0].push_back(log);
  }
  return setup;
}

// The device pane of a connected ZOD with Logger Info read and its card
// listed, at both sizes: every log name is drawn whole in its column.
TEST_F(Screens, DevicePaneWithLoggerInfoAtBothSizes) {
  constexpr haldora::dock::PaneKind kStorage{haldora::dock::PaneTag::InternalStorage, 0};
  device_test::UsbLogger usb(zod_with_logs());
  for (const Size size : kSizes) {
    reopen_program(size.width, size.height);
    app_->device.usb_watch_paused = true;
    app_->commands.push_back(haldora::app::show_pane_command(kStorage.kind));
    frame({});
    settle();
    for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
      const std::string name = picture("device_panel_sizes", size, language);
      app_->settings.language = language;
      device::ConnectedLogger logger;
      logger.serial = "ZOV03_A1_B005_SN0000003";
      logger.firmware = "3.89.23 RC";
      logger.micro = 618;
      device::take_over_identity(app_->device, {logger, usb.link, std::nullopt});
      // As after a connect: the card is read once the logger is free.
      app_->device.read_card_when_idle = true;
      frames_until([&] { return !device::is_busy(app_->device) && app_->device.storage.listing.has_value(); });
      device::refresh_logger_info(*app_);
      frames_until([&] {
        const auto& state = app_->device.device_state;
        return state && state->info && !device::is_busy(app_->device) &&
               !haldora::sd::is_busy(app_->device.storage);
      });
      const Image shot = settle(4);
      keep(shot, name);
      ASSERT_TRUE(app_->device.storage.listing) << name << ": the card was not listed";
      ASSERT_TRUE(app_->device.device_state && app_->device.device_state->info) << name;
      // Each log's name, as the list made it, is one whole run in the pane.
      // Every log name drawn (the rows in view) is drawn whole: the run
      // holds the name as the list made it, then its start time.
      const ImRect pane = app_->dock.pane_rects.at(kStorage);
      const auto& rows = app_->device.storage.list_names.rows;
      ASSERT_FALSE(rows.empty()) << name;
      int names = 0;
      for (const auto& run : testkit::gui::drawn_runs(*ImGui::GetDrawData(), testkit::gui::Glyphs::all)) {
        if (!pane.Contains(run.min) || !run.text.starts_with("TRIP_")) continue;
        ++names;
        const std::string drawn = run.text.substr(0, run.text.find(' '));
        EXPECT_TRUE(std::ranges::any_of(rows, [&](const auto& row) { return row.name == drawn; }))
            << name << ": the log name \"" << drawn << "\" is cut";
      }
      EXPECT_GE(names, 2) << name << ": the list shows no log names";
      auto& d = app_->device;
      d.logger_op_job.cancel->store(true);
      frames_until([&] { return !device::is_busy(d); });
      device::disconnect(d);
      settle(2);
    }
  }
}

}  // namespace
