// The IMU Mapping pane: shown by its command with the App's logger link to
// the logger emulator over its fake USB device (the session reads the configuration and shows the
// logger's identity), and drawn narrow (759 points) and wide (760) in the
// Project target, in both languages.

#include <chrono>
#include <memory>
#include <thread>

#include "../unit/imu_fixture.hpp"
#include "imu_mapping/pane.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kvusb/logger.hpp"
#include "screens_fixture.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace im = haldora::imu_mapping;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;
using haldora::i18n::UiLanguage;

constexpr PaneKind kImu{PaneTag::ImuMapping, 0};

// The emulator behind its fake USB device with an IMU configuration (a
// logger reached over the network counts as a Zoz, which has no IMU).
struct EmulatedLogger {
  EmulatedLogger()
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(
            [] {
              testkit::emu::EmuSetup setup;
              setup.config = imu_test::imu_config({"Bench IMU", imu_test::mounting()});
              return setup;
            }(),
            clock)),
        face(emulator, {}, &clock),
        usb(std::make_shared<kvusb::UsbLogger>(face.device()->make_pipe(), kvusb::UsbSettings{})),
        link(std::make_shared<kolven_link::usb_ops::UsbLink>(usb, [this](std::chrono::milliseconds d) {
          clock.advance(d);
        })) {}
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::UsbFace face;
  std::shared_ptr<kvusb::UsbLogger> usb;
  std::shared_ptr<kolven_link::LoggerLink> link;
};

Rect rect_of(const ImRect& r) {
  return {static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.GetWidth()),
          static_cast<int>(r.GetHeight())};
}

class ImuMappingScreens : public Screens {
 protected:
  void TearDown() override {
    // The session's worker ends before the emulator goes.
    if (app_ && app_->imu_mapping.worker) {
      const auto done = app_->imu_mapping.worker->done_flag();
      im::close_pane(app_->imu_mapping);
      for (int i = 0; i < 500 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Screens::TearDown();
  }

  void plug(const std::shared_ptr<kolven_link::LoggerLink>& link) {
    haldora::device::ConnectedLogger logger;
    logger.serial = "ZOV2-004211";
    logger.firmware = "3.1.4 R";
    app_->device.link = link;
    app_->device.connected_logger = logger;
    app_->device.hardware_model = 1;  // a board of the 2 / IMU
    app_->device.model_kind = im::kModelKolven2;
  }

  ImRect show_pane() {
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::ImuMapping));
    frame({});
    settle();
    return app_->dock.pane_rects.at(kImu);
  }
};

TEST_F(ImuMappingScreens, ShownByItsCommandWithTheLoggerLink) {
  EmulatedLogger logger;
  ASSERT_TRUE(logger.link);
  plug(logger.link);
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    const ImRect pane = show_pane();
    const Image shot = frames_until([&] { return app_->imu_mapping.configuration.has_value(); });
    const Image settled = settle();
    keep(settled, language == UiLanguage::English ? "imu_mapping_logger.png" : "imu_mapping_logger_zh.png");
    ASSERT_TRUE(app_->imu_mapping.configuration) << "the session never read the configuration";
    EXPECT_EQ(im::state_label(app_->imu_mapping).first, "● Connected");
    EXPECT_TRUE(app_->parts.imu_mapping.running);
    // The strip's dark text and the body's light ground.
    const Rect strip{static_cast<int>(pane.Min.x) + 4, static_cast<int>(pane.Min.y) + 26,
                     static_cast<int>(pane.GetWidth()) - 8, 26};
    EXPECT_GT(share_dark(settled, strip), 0.01);
    EXPECT_GT(share_light(settled, rect_of(pane)), 0.6);
    (void)shot;
  }
}

TEST_F(ImuMappingScreens, NarrowAndWideInTheProjectTarget) {
  im::ImuMappingSession& session = app_->imu_mapping;
  session.settings_loaded = true;
  session.target = im::ImuMappingTarget::Project;
  for (const float width : {759.0f, 760.0f}) {
    for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
      im::view::pane::PaneFrame drawn;
      const Image shot = own_frames(language, [&] {
        ImGui::SetNextWindowPos({10.0f, 10.0f});
        ImGui::SetNextWindowSize({width, 560.0f});
        ImGui::Begin("imu-pane", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
        session.status = {im::kSuccess,
                          std::string(haldora::i18n::tr("Written and read back. The open project has it too."))};
        im::ImuPaneContext context;
        context.project = &app_->project_window.project;
        drawn = im::view::pane::show_pane(session, area, context, app_->context);
        ImGui::End();
      });
      const std::string name = std::string("imu_mapping_") + (width < 760.0f ? "narrow" : "wide") +
                               (language == UiLanguage::English ? "" : "_zh") + ".png";
      keep(shot, name);
      EXPECT_EQ(drawn.body.wide, width >= 760.0f) << name;
      // The face picker's cell keeps its frame and the status shows in green.
      EXPECT_GE(drawn.picker.GetHeight(), drawn.body.wide ? 270.0f : 250.0f) << name;
      EXPECT_GT(share_near(shot, rect_of(drawn.steps), rgb(0x2F9E44), 40), 0.0002) << name;
    }
  }
}

// The same widths in the Logger target beside the emulated logger: the
// session reads its configuration and the strip names the logger, wrapping
// where the narrow pane has no room for it.
TEST_F(ImuMappingScreens, NarrowAndWideBesideTheLogger) {
  EmulatedLogger logger;
  ASSERT_TRUE(logger.link);
  im::ImuMappingSession& session = app_->imu_mapping;
  session.settings_loaded = true;
  im::ImuPaneContext context;
  context.link = logger.link;
  context.serial_number = "ZOV2-004211";
  context.firmware = "3.1.4 R";
  context.connected_model = im::kModelKolven2;
  for (const float width : {759.0f, 760.0f}) {
    for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
      im::view::pane::PaneFrame drawn;
      const auto draw = [&] {
        ImGui::SetNextWindowPos({10.0f, 10.0f});
        ImGui::SetNextWindowSize({width, 560.0f});
        ImGui::Begin("imu-pane", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
        drawn = im::view::pane::show_pane(session, area, context, app_->context);
        ImGui::End();
      };
      for (int i = 0; i < 250 && !session.configuration; ++i) {
        own_frames(language, draw, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(session.configuration) << "the session never read the configuration";
      const Image shot = own_frames(language, draw);
      const std::string name = std::string("imu_mapping_logger_") + (width < 760.0f ? "narrow" : "wide") +
                               (language == UiLanguage::English ? "" : "_zh") + ".png";
      keep(shot, name);
      EXPECT_EQ(drawn.body.wide, width >= 760.0f) << name;
      EXPECT_EQ(im::state_label(session).first, "● Connected") << name;
      EXPECT_FALSE(drawn.hint) << name << ": the identity, not a hint";
      EXPECT_GT(share_dark(shot, rect_of(drawn.strip)), 0.01) << name;
      EXPECT_GT(share_light(shot, rect_of(drawn.picker)), 0.6) << name;
    }
  }
  // The worker ends before its logger goes.
  if (session.worker) {
    const auto done = session.worker->done_flag();
    im::close_pane(session);
    for (int i = 0; i < 500 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace
