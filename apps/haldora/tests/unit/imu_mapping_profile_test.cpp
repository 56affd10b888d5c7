// IMU Mapping profiles: the file as written (and as Debian's Python reads
// it), the checks of a loaded profile, the gyro bias that stays only with
// its own logger, the settings file left alone for equal axes, and the
// panel's Reset, Save and Load with their jobs behind a fake dialog.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/profile.hpp"
#include "imu_mapping/view.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_mapping_profile_test {

using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
namespace profile = haldora::imu_mapping::view::profile;
namespace fs = std::filesystem;
using haldora::gui::DrawArea;
using nlohmann::json;

// The tests compare whole messages as English text. This object is built before the first test
// runs and lives as long as the program, so the wording doesn't depend on the machine's own
// language.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);

// These are the two endings of the "Profile loaded." status, one for each target. When the gyro
// bias is dropped, its warning goes between "Profile loaded." and the ending.
const std::string kLoggerKeep = "Write it to the logger to keep it.";
const std::string kProjectKeep = "Apply it to the project, then save the project to keep it.";

// Both serial fields get the same text, so a test can vary the logger's identity with one
// argument. The physical number 3 isn't part of a profile, so finding it after a load or a reset
// shows that the session's own value was kept.
ImuMappingSession logger_session(std::string serial = "ZOV2-004211") {
  ImuMappingSession s;
  s.target = ImuMappingTarget::Logger;
  s.serial_text = serial;
  s.serial = serial;
  s.mounting.physical_number = 3;
  return s;
}

// The finite numbers here (1.25, -0.5, 0.25) are exact in binary, so turning a float into JSON
// text adds no stray digits and the file can be compared character by character.
TEST(ImuProfileFile, WrittenSortedWithIntegerFrameAndNullsForNonFinite) {
  ImuConfiguration m;
  m.physical_number = 9;
  m.forward_axis = MountingFace::Right;
  m.up_axis = MountingFace::Top;
  m.coordination_frame = 1;
  m.use_manual_offset = true;
  m.roll_manual_offset = 1.25f;
  m.pitch_manual_offset = -0.5f;
  // JSON has no form for NaN or infinity, so this yaw and the infinite gyro_z below must both come
  // out as null. The rest of the profile is still written.
  m.yaw_manual_offset = std::numeric_limits<float>::quiet_NaN();
  m.use_manual_gyro_bias_compensation = true;
  m.gyro_x_bias = 0.25f;
  m.gyro_z_bias = std::numeric_limits<float>::infinity();
  const VehicleAxes axes{VehicleDirection::Forward, VehicleDirection::Right};
  // The saving time is local; its text is "YYYY-mm-dd HH:MM".
  const auto saved = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 5h + 6min + 7s;
  const json p = profile::profile_json(m, axes, "ZOV2-004211", saved);
  // The text depends on the machine's time zone, so just its length is checked: 10 characters of
  // date, a space and 5 of time make 16. The 7 seconds are left out.
  EXPECT_EQ(p["saved"].get<std::string>().size(), 16u);
  // The copy gets a fixed time so that the remaining text is the same on every machine. It is also
  // the copy written to disk below.
  json fixed = p;
  fixed["saved"] = "2026-03-04 05:06";
  // The text has its keys in alphabetical order, a two-space indent and no newline at the end. The
  // frame stays the integer 1 while gyro_y, which was never set, is written as 0.0. That
  // difference matters on the way back in, because apply_profile refuses a frame of 1.0.
  EXPECT_EQ(profile::profile_text(fixed),
            "{\n"
            "  \"axes\": \"FR\",\n"
            "  \"forward_face\": \"RIGHT\",\n"
            "  \"frame\": 1,\n"
            "  \"gyro_x\": 0.25,\n"
            "  \"gyro_y\": 0.0,\n"
            "  \"gyro_z\": null,\n"
            "  \"pitch\": -0.5,\n"
            "  \"roll\": 1.25,\n"
            "  \"saved\": \"2026-03-04 05:06\",\n"
            "  \"serial\": \"ZOV2-004211\",\n"
            "  \"up_face\": \"TOP\",\n"
            "  \"use_gyro_bias\": true,\n"
            "  \"use_tilt_offset\": true,\n"
            "  \"yaw\": null\n"
            "}");
  // The physical number stays with the session. A profile loaded into another session must not
  // carry one along.
  EXPECT_FALSE(p.contains("physical_number"));

  testkit::TempDir dir;
  const fs::path file = dir.path() / "IMU mapping.imumap";
  ASSERT_TRUE(profile::write_profile(file, fixed));
  const auto python =
      testkit::run_python(fs::path(HALDORA_TEST_DIR) / "imu_profile_check.py", {"read", file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  // The first line must hold the same values in the same order as the text above, without its
  // spaces. The script's two closing lines must match as well, so a change to the file layout has
  // to be matched in the script.
  EXPECT_EQ(python.output,
            "{\"axes\":\"FR\",\"forward_face\":\"RIGHT\",\"frame\":1,\"gyro_x\":0.25,\"gyro_y\":0.0,\"gyro_z\":null,"
            "\"pitch\":-0.5,\"roll\":1.25,\"saved\":\"2026-03-04 05:06\",\"serial\":\"ZOV2-004211\",\"up_face\":"
            "\"TOP\",\"use_gyro_bias\":true,\"use_tilt_offset\":true,\"yaw\":null}\nint\nlayout ok\n");
  // The vector is built from a begin and an end iterator, with {} as the end. Comparing the whole
  // listing fails on any additional entry in the folder, whatever its name.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}), std::vector<fs::path>{file})
      << "no temporary file is left beside it";
}

TEST(ImuProfileFile, UnreadableOrNotJsonIsNoProfile) {
  testkit::TempDir dir;
  const struct {
    std::string name;
    std::string text;
  } cases[] = {{"garbage.imumap", "not json"}, {"trailing.imumap", "{} x"}, {"empty.imumap", ""}};
  // The second text begins with a complete JSON value and then goes on, so the reader has to use
  // up the whole file and can't stop at the first value. The empty file has no value at all.
  for (const auto& c : cases) {
    const fs::path file = dir.path() / c.name;
    dir.write(c.name, c.text);
    const auto read = profile::read_profile(file);
    // This stops the test before error() is asked of a result that holds a profile.
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), "That isn't an IMU Mapping profile.");
  }
  // A file that can't be opened gives the same message as one with bad content, so callers have
  // one text to show for both.
  EXPECT_EQ(profile::read_profile(dir.path() / "missing.imumap").error(), "That isn't an IMU Mapping profile.");
  // Blanks, tabs and line ends around the value are allowed. An array passes here because reading
  // checks the syntax alone; apply_profile refuses it later for its missing forward_face.
  dir.write("spaced.imumap", " [1]\t\r\n ");
  EXPECT_TRUE(profile::read_profile(dir.path() / "spaced.imumap")) << "any JSON value is handed on";
}

// ----- Applying

TEST(ImuProfileApply, RefusedProfilesLeaveTheSessionAlone) {
  // Each text breaks a rule that its message names. FRONT with BACK fails because the faces lie
  // opposite each other, and "Front" fails because names are matched by case. A frame of 1.0 fails
  // although it equals 1, since an integer is required. A flag must be a real boolean, so 1 and
  // "yes" both fail. An array or a bare string is reported as a missing face and doesn't throw.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"forward_face":"FRONT","up_face":"TOP","roll":null})", "Invalid profile value: roll"},
      {R"({"forward_face":"FRONT","up_face":"TOP","gyro_z":10000.5})", "Invalid profile value: gyro_z"},
      {R"({"forward_face":"FRONT","up_face":"TOP","pitch":"1"})", "Invalid profile value: pitch"},
      {R"({"forward_face":"FRONT","up_face":"BACK"})", "Pick a forward and an up face at right angles first."},
      {R"({"forward_face":"FRONT","up_face":"TOP","frame":1.0})", "Invalid profile coordinate frame."},
      {R"({"forward_face":"FRONT","up_face":"TOP","frame":2})", "Invalid profile coordinate frame."},
      {R"({"forward_face":"FRONT","up_face":"TOP","frame":-1})", "Invalid profile coordinate frame."},
      {R"({"forward_face":"FRONT","up_face":"TOP","axes":"FB"})", "Invalid axes in IMU Mapping profile."},
      {R"({"forward_face":"FRONT","up_face":"TOP","axes":"fu"})", "Invalid axes in IMU Mapping profile."},
      {R"({"forward_face":"FRONT","up_face":"TOP","axes":"FUL"})", "Invalid axes in IMU Mapping profile."},
      {R"({"forward_face":"FRONT","up_face":"TOP","axes":12})", "Invalid axes in IMU Mapping profile."},
      {R"({"forward_face":"FRONT","roll":1})", "Missing mounting face: up_face"},
      {R"({"forward_face":"FRONT","up_face":3})", "Missing mounting face: up_face"},
      {R"({"forward_face":"Front","up_face":"TOP"})", "Unknown mounting face: Front"},
      {R"({"forward_face":"FRONT","up_face":"TOP","use_gyro_bias":1})", "Invalid profile flag: use_gyro_bias"},
      {R"({"forward_face":"FRONT","up_face":"TOP","use_tilt_offset":"yes"})", "Invalid profile flag: use_tilt_offset"},
      {R"([1,2])", "Missing mounting face: forward_face"},
      {R"("FRONT")", "Missing mounting face: forward_face"},
  };
  for (const auto& c : cases) {
    ImuMappingSession s = logger_session();
    // Left and Bottom appear in none of the texts above. A loader that stored a face before it had
    // checked the remaining fields would therefore be caught below.
    s.mounting.forward_axis = MountingFace::Left;
    s.mounting.up_axis = MountingFace::Bottom;
    s.step_marker = kMarkerMeasured;
    s.poses.push_back({});
    // The generation goes up when a load succeeds. A refused profile must leave it as it was,
    // because nothing in the session has changed.
    const std::uint64_t generation = s.generation;
    const auto error = apply_profile(s, json::parse(c.text));
    // apply_profile returns the error text, or nothing on success, so a filled optional here means
    // that the profile was refused.
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(*error, c.error) << c.text;
    EXPECT_EQ(s.mounting.forward_axis, MountingFace::Left) << c.text;
    EXPECT_EQ(s.mounting.up_axis, MountingFace::Bottom) << c.text;
    EXPECT_EQ(s.generation, generation) << c.text;
    EXPECT_EQ(s.poses.size(), 1u) << c.text;
    EXPECT_EQ(s.step_marker, kMarkerMeasured) << c.text;
    // A refusal is handed back and not put into the status here. In the panel tests the same text
    // then appears as the status in the error colour.
    EXPECT_FALSE(s.status.text) << c.text;
  }
}

TEST(ImuProfileApply, EdgeFixturesWrittenByPython) {
  testkit::TempDir dir;
  const auto python =
      testkit::run_python(fs::path(HALDORA_TEST_DIR) / "imu_profile_check.py", {"write", dir.path().string()});
  ASSERT_EQ(python.status, 0) << python.output;
  // Returns what apply_profile returned. A file that can't be read gives the text "unread" instead
  // of an empty optional, which would look like a successful load.
  const auto load = [&](std::string name, ImuMappingSession& s) {
    const auto value = profile::read_profile(dir.path() / name);
    EXPECT_TRUE(value) << name;
    return value ? apply_profile(s, *value) : std::optional(haldora::i18n::Text::verbatim("unread"));
  };
  // The same session goes through all four loads, so their order matters: the two refused files
  // come first, and each later load starts from what the one before it left.
  ImuMappingSession s = logger_session();
  EXPECT_EQ(load("frame_float.imumap", s), "Invalid profile coordinate frame.");
  EXPECT_EQ(load("roll_null.imumap", s), "Invalid profile value: roll");

  // These values must be gone after the next load. They show that a key absent from the profile
  // resets its field to the default and doesn't keep the session's value: roll goes from 4.0 to 0
  // and the frame from 1 to 0.
  s.mounting.use_manual_offset = true;
  s.mounting.roll_manual_offset = 4.0f;
  s.mounting.coordination_frame = 1;
  ASSERT_EQ(load("faces_only.imumap", s), std::nullopt);
  ImuConfiguration expected;
  expected.physical_number = 3;  // kept from the session
  expected.forward_axis = MountingFace::Front;
  expected.up_axis = MountingFace::Top;
  EXPECT_EQ(s.mounting, expected) << "FLU, both flags off and zeros";

  // The previous load put the frame back to 0, so the 1 checked here has to come from this file.
  ASSERT_EQ(load("frame_one.imumap", s), std::nullopt);
  EXPECT_EQ(s.mounting.coordination_frame, 1) << "FRD";
}

TEST(ImuProfileApply, LoadedProfileReplacesTheMountingAndDropsTheMeasurement) {
  ImuMappingSession s = logger_session();
  // Everything that belongs to a measurement is filled in first, so that each check further down
  // sees a real change and not a value that was already at its default.
  s.poses.push_back({});
  s.estimate = LevelEstimate{};
  s.chosen_candidate = 1;
  s.logger_faces_valid = true;
  s.no_measurement = true;
  s.from_log_result = FromLogResult{};
  s.sample_window.push_back({});
  const std::uint64_t generation = s.generation;
  // Whole numbers such as -2 and 3 are accepted for the angles, unlike the frame, which must not
  // be a float. The unknown key "extra" is ignored and doesn't make the profile invalid.
  const auto error = apply_profile(s, json::parse(R"({"forward_face":"RIGHT","up_face":"TOP","frame":1,
      "use_tilt_offset":true,"roll":1.5,"pitch":-2,"yaw":3,"extra":[1]})"));
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(s.mounting.forward_axis, MountingFace::Right);
  EXPECT_EQ(s.mounting.coordination_frame, 1);
  EXPECT_TRUE(s.mounting.use_manual_offset);
  EXPECT_EQ(s.mounting.roll_manual_offset, 1.5f);
  EXPECT_EQ(s.mounting.pitch_manual_offset, -2.0f);
  EXPECT_EQ(s.mounting.yaw_manual_offset, 3.0f);
  EXPECT_EQ(s.mounting.physical_number, 3);
  EXPECT_GT(s.generation, generation);
  EXPECT_TRUE(s.poses.empty());
  EXPECT_FALSE(s.estimate);
  EXPECT_EQ(s.chosen_candidate, 255);
  EXPECT_FALSE(s.from_log_result);
  EXPECT_FALSE(s.logger_faces_valid);
  EXPECT_FALSE(s.no_measurement);
  EXPECT_TRUE(s.sample_window.empty());
  EXPECT_EQ(s.step_marker, kMarkerEdited);
  EXPECT_EQ(s.status, (ImuStatusMessage{kInformation, "Profile loaded. " + kLoggerKeep}));
}

TEST(ImuProfileApply, GyroBiasStaysOnlyWithTheLoggerThatSavedIt) {
  const std::string kWarn = "Gyro bias left off: the source logger could not be matched. ";
  // The bias is kept when the target is the logger and both serials are the same non-empty text.
  // "SN ZOV2-004211" doesn't match "ZOV2-004211", and two empty serials don't count as a match. A
  // project target drops the bias even when the serials agree. The warning appears only if the
  // profile asked for the bias, so a file with the flag off loads without it.
  const struct {
    ImuMappingTarget target;
    std::string session_serial;
    std::string file_serial;  // "-" for none
    bool asked;
    bool kept;
    std::string status;
  } cases[] = {
      {ImuMappingTarget::Logger, "ZOV2-004211", "ZOV2-004211", true, true, "Profile loaded. " + kLoggerKeep},
      {ImuMappingTarget::Logger, "ZOV2-004211", "ZOV2-004212", true, false,
       "Profile loaded. " + kWarn + kLoggerKeep},
      {ImuMappingTarget::Logger, "ZOV2-004211", "SN ZOV2-004211", true, false,
       "Profile loaded. " + kWarn + kLoggerKeep},
      {ImuMappingTarget::Logger, "ZOV2-004211", "-", true, false, "Profile loaded. " + kWarn + kLoggerKeep},
      {ImuMappingTarget::Logger, "", "", true, false, "Profile loaded. " + kWarn + kLoggerKeep},
      {ImuMappingTarget::Logger, "ZOV2-004211", "ZOV2-004212", false, false, "Profile loaded. " + kLoggerKeep},
      {ImuMappingTarget::Project, "ZOV2-004211", "ZOV2-004211", true, false,
       "Profile loaded. " + kWarn + kProjectKeep},
      {ImuMappingTarget::Project, "ZOV2-004211", "ZOV2-004211", false, false, "Profile loaded. " + kProjectKeep},
  };
  for (const auto& c : cases) {
    ImuMappingSession s = logger_session(c.session_serial);
    s.target = c.target;
    json p = {{"forward_face", "FRONT"}, {"up_face", "TOP"}, {"use_gyro_bias", c.asked},
              {"gyro_x", 0.5},           {"gyro_y", -0.25},  {"gyro_z", 0.125}};
    if (c.file_serial != "-") p["serial"] = c.file_serial;
    ASSERT_FALSE(apply_profile(s, p)) << c.file_serial;
    EXPECT_EQ(s.mounting.use_manual_gyro_bias_compensation, c.kept && c.asked) << c.file_serial;
    // A dropped bias is set to zero as well as switched off. With a matching serial gyro_x is 0.5;
    // with "ZOV2-004212" in the file it is 0.0, so another logger's numbers don't linger behind a
    // cleared flag.
    EXPECT_EQ(s.mounting.gyro_x_bias, c.kept ? 0.5f : 0.0f) << c.file_serial;
    EXPECT_EQ(s.mounting.gyro_z_bias, c.kept ? 0.125f : 0.0f) << c.file_serial;
    EXPECT_EQ(s.status.text, c.status) << c.file_serial;
    EXPECT_EQ(s.status.colour, kInformation);
    // Loading marks the step as edited just for a logger target. For a project the marker is at
    // its start value.
    EXPECT_EQ(s.step_marker, c.target == ImuMappingTarget::Logger ? kMarkerEdited : kMarkerStart);
  }
}

TEST(ImuProfileApply, AxesAreSavedOnlyWhenTheyDiffer) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "imu-mapping.json";
  ImuMappingSession s = logger_session();
  s.data_folder = dir.path();
  // "FL" equals the axes a new session starts with, so there is nothing to store.
  ASSERT_FALSE(apply_profile(s, json::parse(R"({"forward_face":"FRONT","up_face":"TOP","axes":"FL"})")));
  EXPECT_FALSE(fs::exists(file)) << "equal axes leave imu-mapping.json untouched";

  ASSERT_FALSE(apply_profile(s, json::parse(R"({"forward_face":"FRONT","up_face":"TOP","axes":"FU"})")));
  EXPECT_EQ(s.settings.axes, (VehicleAxes{VehicleDirection::Forward, VehicleDirection::Up}));
  ASSERT_TRUE(fs::exists(file));
  // Reading the settings back from the folder shows that the new axes reached the disk and not
  // just the session.
  EXPECT_EQ(load_imu_settings(dir.path()).axes, s.settings.axes);

  // Written again, the file keeps its content when the same axes come.
  dir.write("imu-mapping.json", "sentinel");
  // The axes are compared with those in the session's settings, which are already "FU" by now. The
  // sentinel isn't valid settings text, so any rewrite of the file would replace it and show up
  // here.
  ASSERT_FALSE(apply_profile(s, json::parse(R"({"forward_face":"FRONT","up_face":"TOP","axes":"FU"})")));
  EXPECT_EQ(testkit::TempDir::read(file), "sentinel");
}

// ----- The panel and its jobs

struct PanelBench {
  // Members are destroyed in reverse order, so the folder, declared first, is removed after the
  // session whose data_folder points into it.
  testkit::TempDir dir;
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::gui::GuiContextHandle handle =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  testkit::gui::FormHarness ui{{800.0f, 300.0f}};
  ImuMappingSession session = logger_session();
  view::DrawnTrace trace;

  PanelBench() {
    // The fake has to be in place before the first click, because Save and Load open their dialogs
    // through the file picker's backend.
    haldora::file_picker::set_dialog_backend(dialogs);
    session.gui_context = handle;
    session.data_folder = dir.path();
    install_profile_and_log_steps(session.hooks);
    for (int i = 0; i < 3; ++i) frame();
  }
  // A test that stops at a failed ASSERT can leave a job waiting on its dialog. Answering with
  // nullopt counts as a cancel, so the job can end without touching the session.
  ~PanelBench() {
    // Every dialog still open is closed and every job waited for.
    for (std::size_t n = dialogs->open_now(); n > 0; --n) dialogs->answer(std::nullopt);
    // The jobs must have finished before the fake backend is taken away below, since they are
    // still using it.
    settle();
    haldora::file_picker::set_dialog_backend(nullptr);
  }

  // Both frame() and click() draw through here, so a button found in one frame is at the same
  // place when it is clicked in the next.
  void draw(DrawArea& area) {
    area.set_cursor({area.rect().Min.x + 6.0f, area.rect().Min.y + 6.0f});
    profile::profile_panel(session, area);
  }
  void frame() {
    // Without this the trace would still hold items of earlier frames, and find() could return a
    // rectangle that is no longer drawn.
    trace.items.clear();
    view::TraceScope scope(trace);
    ui.frame([&](DrawArea& area) { draw(area); });
  }
  // Draws a fresh frame, looks the button up by its visible text and clicks the middle of its
  // rectangle. Changing a label in the panel therefore breaks the tests that click it.
  void click(std::string_view text) {
    frame();
    const view::DrawnItem* item = trace.find(text);
    // In a helper, ASSERT returns from the helper alone. The test that called click() goes on,
    // with the failure recorded.
    ASSERT_NE(item, nullptr) << text;
    view::TraceScope scope(trace);
    // The centre is worked out before the callback clears the trace. The item found above must not
    // be used after that.
    ui.click(item->rect.GetCenter(), [&](DrawArea& area) {
      trace.items.clear();
      draw(area);
    });
  }
  // Polls until the pane job's result was taken and its thread let go.
  void settle() {
    const auto shared = haldora::file_picker::shared_state(*handle);
    // Both conditions are needed: the session may already have taken the result while the job is
    // still counted as pending. Results reach the session through poll_pane_job on this thread, so
    // nothing changes between polls. A job that hangs gives up after 1000 waits of 5 ms, at least
    // five seconds, and fails the checks below instead of blocking the run.
    for (int i = 0; i < 1000 && (!session.pane_job.empty() || shared->pending_jobs.load() != 0); ++i) {
      poll_pane_job(session, *handle);
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(session.pane_job.empty());
    EXPECT_EQ(shared->pending_jobs.load(), 0u);
  }
};

TEST(ImuProfilePanel, ResetGivesNoMappingWithTheTargetsText) {
  const struct {
    ImuMappingTarget target;
    std::string text;
    std::uint8_t marker;
  } cases[] = {
      {ImuMappingTarget::Logger, "Reset to no mapping. Press Write to put it on the logger.", kMarkerEdited},
      {ImuMappingTarget::Project, "Reset to no mapping. Apply it to the project, then save the project to keep it.",
       kMarkerStart},
  };
  for (const auto& c : cases) {
    // Each target gets its own bench, so no mounting, status or open dialog carries over from the
    // previous case.
    PanelBench b;
    b.session.target = c.target;
    b.session.mounting.forward_axis = MountingFace::Front;
    b.session.mounting.up_axis = MountingFace::Top;
    b.session.mounting.use_manual_gyro_bias_compensation = true;
    b.session.mounting.gyro_y_bias = 1.0f;
    b.session.mounting.coordination_frame = 1;
    b.session.poses.push_back({});
    b.session.from_log_result = FromLogResult{};
    b.session.logger_faces_valid = true;
    // A check in progress must not survive the reset; the step is expected to be idle afterwards.
    b.session.step_state = kStepChecking;
    const std::uint64_t generation = b.session.generation;
    b.click("Reset to defaults");
    // The expected mounting is the default one plus the physical number 3, which a reset keeps.
    // Comparing the whole struct covers the faces, the frame and the bias set above.
    ImuConfiguration none;
    none.physical_number = 3;
    EXPECT_EQ(b.session.mounting, none);
    EXPECT_EQ(face_label(b.session.mounting.forward_axis), "Not set (DEFAULT)");
    EXPECT_GT(b.session.generation, generation);
    EXPECT_TRUE(b.session.poses.empty());
    EXPECT_FALSE(b.session.from_log_result);
    EXPECT_FALSE(b.session.logger_faces_valid);
    EXPECT_EQ(b.session.step_state, kStepIdle);
    EXPECT_EQ(b.session.step_marker, c.marker);
    EXPECT_EQ(b.session.status, (ImuStatusMessage{kInformation, c.text}));
  }
}

TEST(ImuProfilePanel, SaveWritesTheChosenFileAndLoadBringsItBack) {
  PanelBench b;
  b.session.mounting.forward_axis = MountingFace::Back;
  b.session.mounting.up_axis = MountingFace::Left;
  b.session.mounting.use_manual_gyro_bias_compensation = true;
  b.session.mounting.gyro_x_bias = 0.75f;
  const ImuConfiguration saved = b.session.mounting;
  const fs::path file = b.dir.path() / "truck.imumap";

  b.click("Save profile...");
  // The dialog is opened by a job, so the test has to wait for it. The number is a running total
  // of dialogs shown, not of those still open, which is why the load below waits for 2.
  ASSERT_TRUE(b.dialogs->wait_shown(1));
  const auto shown = b.dialogs->shown().back();
  EXPECT_EQ(shown.op, testkit::gui::FakeDialogs::Op::SaveFile);
  EXPECT_EQ(shown.dialog.title, "Save profile");
  EXPECT_EQ(shown.dialog.file_name, "IMU mapping.imumap");
  ASSERT_EQ(shown.dialog.filters.size(), 1u);
  EXPECT_EQ(shown.dialog.filters[0], (haldora::file_picker::FileFilter{"IMU Mapping profile", {"imumap"}}));
  // While the job runs, a second Save or Load does nothing.
  b.click("Load profile...");
  b.dialogs->answer(std::vector<fs::path>{file});
  b.settle();
  // The total is still 1 after the job has ended, so the extra click was dropped and not queued
  // for later.
  EXPECT_EQ(b.dialogs->shown().size(), 1u);
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kSuccess, "Profile saved."}));
  const json written = json::parse(testkit::TempDir::read(file));
  EXPECT_EQ(written["serial"], "ZOV2-004211") << "the plain serial text";
  EXPECT_EQ(written["forward_face"], "BACK");

  // Clearing the mounting makes sure that the faces and the bias checked below come from the file.
  // It also clears the physical number, which the file doesn't carry, so the fields are compared
  // one by one.
  b.session.mounting = ImuConfiguration{};
  b.click("Load profile...");
  ASSERT_TRUE(b.dialogs->wait_shown(2));
  EXPECT_EQ(b.dialogs->shown().back().op, testkit::gui::FakeDialogs::Op::OpenFile);
  EXPECT_EQ(b.dialogs->shown().back().dialog.title, "Load profile");
  b.dialogs->answer(std::vector<fs::path>{file});
  b.settle();
  EXPECT_EQ(b.session.mounting.forward_axis, saved.forward_axis);
  EXPECT_EQ(b.session.mounting.up_axis, saved.up_axis);
  EXPECT_TRUE(b.session.mounting.use_manual_gyro_bias_compensation) << "the same logger keeps its bias";
  EXPECT_EQ(b.session.mounting.gyro_x_bias, 0.75f);
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kInformation, "Profile loaded. " + kLoggerKeep}));
}

TEST(ImuProfilePanel, InvalidProfileIsNotSavedAndFailuresShowInRed) {
  PanelBench b;
  b.session.mounting.forward_axis = MountingFace::Front;
  b.session.mounting.up_axis = MountingFace::Back;
  b.click("Save profile...");
  // The faces are checked before a job starts, so the user gets the error at once and isn't asked
  // for a file name first.
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kError, "Pick a forward and an up face at right angles first."}));
  EXPECT_TRUE(b.session.pane_job.empty()) << "no dialog";

  b.session.mounting.up_axis = MountingFace::Top;
  b.click("Save profile...");
  ASSERT_TRUE(b.dialogs->wait_shown(1));
  // The parent folder doesn't exist, so the write fails after the dialog was answered. The error
  // has to travel back through the job, and the test asks for the error colour and some text
  // without fixing the wording.
  b.dialogs->answer(std::vector<fs::path>{b.dir.path() / "no such folder" / "p.imumap"});
  b.settle();
  EXPECT_EQ(b.session.status.colour, kError);
  EXPECT_FALSE(b.session.status.text.value_or("").empty());

  // This file fails while it is being read. The one further down is valid JSON and fails in
  // apply_profile. Both have to end as an error status in the panel.
  b.dir.write("bad.imumap", "{\"forward_face\":");
  b.click("Load profile...");
  ASSERT_TRUE(b.dialogs->wait_shown(2));
  b.dialogs->answer(std::vector<fs::path>{b.dir.path() / "bad.imumap"});
  b.settle();
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kError, "That isn't an IMU Mapping profile."}));

  b.dir.write("frame.imumap", R"({"forward_face":"FRONT","up_face":"TOP","frame":2})");
  b.click("Load profile...");
  ASSERT_TRUE(b.dialogs->wait_shown(3));
  b.dialogs->answer(std::vector<fs::path>{b.dir.path() / "frame.imumap"});
  b.settle();
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kError, "Invalid profile coordinate frame."}));
  EXPECT_EQ(b.session.mounting.up_axis, MountingFace::Top);
}

TEST(ImuProfilePanel, CancelledOrStaleResultsChangeNothing) {
  PanelBench b;
  b.session.mounting.forward_axis = MountingFace::Front;
  b.session.mounting.up_axis = MountingFace::Top;
  const ImuConfiguration before = b.session.mounting;
  b.click("Load profile...");
  ASSERT_TRUE(b.dialogs->wait_shown(1));
  b.dialogs->answer(std::nullopt);
  b.settle();
  // A cancelled dialog is neither an error nor a load: the mounting stays the same and no status
  // is set.
  EXPECT_EQ(b.session.mounting, before);
  EXPECT_FALSE(b.session.status.text);

  // Reset while the dialog is open: the profile chosen afterwards is stale.
  b.dir.write("p.imumap", R"({"forward_face":"RIGHT","up_face":"TOP"})");
  b.click("Load profile...");
  ASSERT_TRUE(b.dialogs->wait_shown(2));
  // Unlike a second Save or Load, Reset works while a job is running. It raises the session's
  // generation, so the mounting has moved on from the one the load was started for.
  b.click("Reset to defaults");
  b.dialogs->answer(std::vector<fs::path>{b.dir.path() / "p.imumap"});
  b.settle();
  // The file chosen afterwards says RIGHT. Default here, with the reset's own message still in the
  // status, shows that the late result was thrown away without a word.
  EXPECT_EQ(b.session.mounting.forward_axis, MountingFace::Default);
  EXPECT_EQ(b.session.status.text, "Reset to no mapping. Press Write to put it on the logger.");
}

}  // namespace imu_mapping_profile_test
