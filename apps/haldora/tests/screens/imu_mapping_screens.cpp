// The IMU Mapping pane: shown by its command with the App's logger link to
// the logger emulator over its fake USB device (the session reads the configuration and shows the
// logger's identity), and drawn narrow (759 points) and wide (760) in the
// Project target, in both languages.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include "../unit/imu_fixture.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "imu_mapping/from_log_job.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/pane.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kvusb/logger.hpp"
#include "screens_fixture.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "haldora/i18n.hpp"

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
  explicit EmulatedLogger(std::optional<im::ImuConfiguration> imu = imu_test::mounting())
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(
            [&] {
              testkit::emu::EmuSetup setup;
              setup.config = imu_test::imu_config({"Bench IMU", imu});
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

class ImuMappingScreens : public Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
  }

  void TearDown() override {
    end_session();
    Screens::TearDown();
  }

  // The session's worker ends before the emulator goes: a streaming worker
  // still talks to it while it stops.
  void end_session() {
    if (app_ && app_->imu_mapping.worker) {
      const auto done = app_->imu_mapping.worker->done_flag();
      im::close_pane(app_->imu_mapping);
      for (int i = 0; i < 500 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    // The configuration holds the accelerometer, so the stream starts once
    // it is read: connected until the worker reports it.
    const std::string state = im::state_label(app_->imu_mapping).first;
    EXPECT_TRUE(state == "● Connected" || state.starts_with("● Streaming")) << state;
    EXPECT_TRUE(app_->parts.imu_mapping.running);
    // The strip's dark text and the body's light ground.
    const Rect strip{static_cast<int>(pane.Min.x) + 4, static_cast<int>(pane.Min.y) + 26,
                     static_cast<int>(pane.GetWidth()) - 8, 26};
    EXPECT_GT(share_dark(settled, strip), 0.01);
    EXPECT_GT(share_light(settled, rect_of(pane)), 0.6);
    (void)shot;
  }
  end_session();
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
      // The column's heading and the options' header in the bold face,
      // 12 pixels high.
      {
        const haldora::i18n::LanguageGuard guard(language);
        for (const char* text : {"Mounting", "More options"})
          EXPECT_EQ(text_height(std::string(haldora::i18n::tr(text))), 12.0f) << name << ": " << text;
      }
      // The face picker's cell keeps its frame and the status shows in green.
      EXPECT_GE(drawn.picker.GetHeight(), drawn.body.wide ? 270.0f : 250.0f) << name;
      // The face picker draws its 3D view into the cell, with the housing.
      EXPECT_GT(share_near(shot, rect_of(drawn.picker), rgb(0xF6F7F9), 6), 0.2) << name << ": the 3D view";
      EXPECT_LT(share_near(shot, rect_of(drawn.picker), rgb(0xF6F7F9), 6), 0.95) << name << ": the housing";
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
      // The stream starts once the configuration is read.
      const std::string state = im::state_label(session).first;
      EXPECT_TRUE(state == "● Connected" || state.starts_with("● Streaming")) << name << ": " << state;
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

// The measurement step beside a still logger: the emulator streams level
// accelerometer readings (0, 0, 1 g) while the pane draws; "Measure level"
// fills the bar while the logger holds still, and three still seconds later
// the pose is taken and the candidate forward faces are offered.
TEST_F(ImuMappingScreens, MeasurementStepWithAStillLogger) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    EmulatedLogger logger(std::nullopt);
    im::ImuMappingSession session;
    // The pane's worker reads the logger: it ends before the logger goes,
    // also when a check below gives up early.
    struct EndsTheWorker {
      im::ImuMappingSession& session;
      ~EndsTheWorker() {
        const auto done = session.worker ? session.worker->done_flag() : nullptr;
        im::close_pane(session);
        for (int i = 0; done && i < 500 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } ends_the_worker{session};
    session.settings_loaded = true;
    im::ImuPaneContext context;
    context.link = logger.link;
    context.serial_number = "ZOV2-004211";
    context.firmware = "3.1.4 R";
    context.connected_model = im::kModelKolven2;
    const auto level = [&] {
      std::vector<testkit::LogBytes> frames;
      for (int i = 0; i < 4; ++i) {
        frames.push_back(testkit::zvd_sector({testkit::sample_f32(imu_test::kAccelX, 1, 0.0f),
                                              testkit::sample_f32(imu_test::kAccelY, 2, 0.0f),
                                              testkit::sample_f32(imu_test::kAccelZ, 3, 1.0f)}));
      }
      logger.emulator->push_live_frames(std::move(frames));
    };
    im::view::pane::PaneFrame drawn;
    const auto draw = [&] {
      ImGui::SetNextWindowPos({10.0f, 10.0f});
      ImGui::SetNextWindowSize({1100.0f, 700.0f});
      ImGui::Begin("imu-pane", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
      haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
      drawn = im::view::pane::show_pane(session, area, context, app_->context);
      ImGui::End();
    };
    const auto frames_for = [&](std::chrono::milliseconds span, const std::function<bool()>& done) {
      const auto end = std::chrono::steady_clock::now() + span;
      while (std::chrono::steady_clock::now() < end && !done()) {
        level();
        own_frames(language, draw, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    frames_for(std::chrono::seconds(10), [&] { return session.streaming && session.sample_window.size() > 20; });
    ASSERT_TRUE(session.streaming) << "the session never streamed";
    ASSERT_FALSE(session.logger_faces_valid) << "no mounting on the logger: the numbered steps";
    // "Measure level", as its click does.
    session.sample_window.clear();
    session.step_state = im::kStepMeasuring;
    frames_for(std::chrono::milliseconds(1500), [] { return false; });
    level();
    const Image measuring = own_frames(language, draw, 2);
    const std::string suffix = language == UiLanguage::English ? "" : "_zh";
    keep(measuring, "imu_mapping_measuring" + suffix + ".png");
    EXPECT_EQ(session.step_state, im::kStepMeasuring);
    // The bar's green fill in the steps column.
    EXPECT_GT(share_near(measuring, rect_of(drawn.steps), rgb(0x06B025), 60), 0.001);

    // Three still seconds of the stream; far more on a loaded machine under
    // the sanitizers, where the frames come slowly.
    frames_for(std::chrono::seconds(30), [&] { return !session.poses.empty(); });
    ASSERT_EQ(session.poses.size(), 1u) << "no still pose was taken";
    EXPECT_EQ(session.step_marker, im::kMarkerMeasured);
    // The forward face chosen and "More options" open: the estimate, step 3
    // and the editor grid beside the logger's (empty) mounting.
    session.chosen_candidate = 1;
    im::measure::solve_mounting(session, im::kModelKolven2);
    session.step_marker = im::kMarkerEdited;
    session.more_options_open = true;
    const Image taken = own_frames(language, draw, 3);
    keep(taken, "imu_mapping_measured" + suffix + ".png");
    const auto g = im::measure::mean_gravity(session.poses, im::kModelKolven2);
    ASSERT_TRUE(g);
    EXPECT_NEAR((*g)[2], 1.0, 1e-6);
    ASSERT_TRUE(session.estimate);
    EXPECT_EQ(session.estimate->quality, 0);
    EXPECT_GT(share_dark(taken, rect_of(drawn.steps)), 0.001);
  }
}

}  // namespace

// After a verified write ("Written and read back.") with the cloud question
// of a ZOD whose cloud folder holds another configuration.
namespace {

TEST_F(ImuMappingScreens, WrittenWithTheCloudQuestion) {
  EmulatedLogger logger;
  ASSERT_TRUE(logger.link);
  im::ImuMappingSession& session = app_->imu_mapping;
  session.settings_loaded = true;
  im::ImuPaneContext context;
  context.link = logger.link;
  context.serial_number = "ZOV2-004211";
  context.firmware = "3.1.4 R";
  context.connected_model = im::kModelKolven2;
  // The logger's record as the pane gets it: the write is held to it.
  haldora::device::ConnectedLogger record;
  record.serial = *context.serial_number;
  context.connected = record;
  const auto draw = [&] {
    ImGui::SetNextWindowPos({10.0f, 10.0f});
    ImGui::SetNextWindowSize({900.0f, 600.0f});
    ImGui::Begin("imu-pane", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
    (void)im::view::pane::show_pane(session, area, context, app_->context);
    ImGui::End();
  };
  for (int i = 0; i < 250 && !session.configuration; ++i) {
    own_frames(UiLanguage::English, draw, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(session.configuration);
  im::ImuConfiguration wanted = imu_test::mounting();
  wanted.forward_axis = im::MountingFace::Front;
  session.mounting = wanted;
  im::start_write(session);
  for (int i = 0; i < 500 && session.status.text != "Written and read back."; ++i) {
    own_frames(UiLanguage::English, draw, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(session.status.text, "Written and read back.");
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    haldora::i18n::LanguageGuard guard(language);
    session.status.text = std::string(haldora::i18n::tr("Written and read back."));
    session.pending_write = im::ImuWriteRequest{"ZOV2-004211", {1}, {}, 0};
    session.choice_prompt = im::cloud_conflict_prompt(
        im::cloud_found::Different{"fleet", "ZOV2-004211", "Fleet", {}, "Summer route", "2026-12-01 10:00", {}},
        session.configuration->name);
    const Image shot = own_frames(language, draw);
    keep(shot, std::string("imu_mapping_written_cloud_question") + (language == UiLanguage::English ? "" : "_zh") +
                   ".png");
    EXPECT_TRUE(session.choice_prompt) << "the question stays open until answered";
  }
  session.choice_prompt.reset();
  session.pending_write.reset();
  // Answered "Update logger and cloud": the cloud copy was replaced.
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    haldora::i18n::LanguageGuard guard(language);
    session.status.text = std::string(haldora::i18n::tr("Written and read back."));
    session.outcome_prompt =
        im::cloud_outcome_prompt(im::CloudOverwriteResult("config_backup_20261220_101500.zvc"), im::ImuWriteOutcome{});
    const Image shot = own_frames(language, draw);
    keep(shot, std::string("imu_mapping_cloud_updated") + (language == UiLanguage::English ? "" : "_zh") + ".png");
    EXPECT_TRUE(session.outcome_prompt) << "the message stays open until closed";
  }
  session.outcome_prompt.reset();
  end_session();
}

}  // namespace

// The mounting from a log in the Project target: the result of a log with
// two still stretches, the longer first, each with its "Use".
namespace {

TEST_F(ImuMappingScreens, FromALogWithTwoStillStretches) {
  im::ImuMappingSession& session = app_->imu_mapping;
  session.settings_loaded = true;
  session.target = im::ImuMappingTarget::Project;
  im::FromLogResult result;
  result.log_name = "Trip_0004211_20261201_101500.zvd";
  result.samples = 1500;
  for (const auto& [start, end, x] : {std::tuple{68.0, 75.5, 0.17}, std::tuple{12.0, 16.5, 0.0}}) {
    im::from_log::StillStretch stretch;
    stretch.start = start;
    stretch.end = end;
    stretch.pose.accel = {x, 0.0, 0.985};
    stretch.pose.samples = static_cast<std::uint64_t>((end - start) * 10.0);
    stretch.pose.rate_hz = 10.0;
    result.stretches.push_back(stretch);
  }
  session.from_log_result = result;
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    im::view::pane::PaneFrame drawn;
    const Image shot = own_frames(language, [&] {
      ImGui::SetNextWindowPos({10.0f, 10.0f});
      ImGui::SetNextWindowSize({900.0f, 560.0f});
      ImGui::Begin("imu-pane", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
      haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
      im::ImuPaneContext context;
      context.project = &app_->project_window.project;
      context.project_editable = true;
      drawn = im::view::pane::show_pane(session, area, context, app_->context);
      ImGui::End();
    });
    keep(shot, std::string("imu_mapping_from_log") + (language == UiLanguage::English ? "" : "_zh") + ".png");
    ASSERT_TRUE(session.from_log_result) << "the result stays while it is shown";
    // The result's rows with their Use buttons under the step's buttons:
    // grey text on white.
    const Rect steps = rect_of(drawn.steps);
    const Rect rows{steps.x + 5, steps.y + 50, 135, 55};
    int inked = 0;
    for (int y = rows.y; y < rows.y + rows.height; ++y)
      for (int x = rows.x; x < rows.x + rows.width; ++x) {
        const auto p = shot.at(x, y);
        if (p[0] < 0xB0 && p[1] < 0xB0 && p[2] < 0xB0) ++inked;
      }
    EXPECT_GT(static_cast<double>(inked) / (rows.width * rows.height), 0.03) << "the still stretches are listed";
    // Each stretch's Use button (23 px high) stands in its own row, below
    // the line that asks for a pick: none covers another.
    const haldora::i18n::LanguageGuard shown_language(language);
    std::vector<float> use_tops;
    std::optional<float> ask_bottom;
    const auto runs = testkit::gui::drawn_runs(*ImGui::GetDrawData());
    for (const auto& run : runs) {
      if (run.text == haldora::i18n::tr("Use")) use_tops.push_back(run.min.y);
      if (run.text == haldora::i18n::tr("Pick when it was parked level:")) ask_bottom = run.max.y;
    }
    ASSERT_EQ(use_tops.size(), 2u) << testkit::gui::describe(runs);
    ASSERT_TRUE(ask_bottom) << testkit::gui::describe(runs);
    EXPECT_GE(std::fabs(use_tops[1] - use_tops[0]), 23.0f);
    // The caption sits about 4 px under its button's top edge.
    EXPECT_GE(std::min(use_tops[0], use_tops[1]) - 4.0f, *ask_bottom);
  }
}

}  // namespace
