// The IMU Mapping pane and its session in headless frames, against the
// logger emulator over localhost TCP: which loggers get a session, the
// unplugged and replaced logger, the worker that ended, the session logs,
// project reloads, stale job results, the write questions, the guarded
// write start, the repaint cadence, the layouts, the strip's state and the
// offer to copy values into the open project.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/record.hpp"
#include "imu_fixture.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/pane.hpp"
#include "imu_mapping/profile.hpp"
#include "imu_mapping/view.hpp"
#include "imu_pane_harness.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_mapping_pane_test {

using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
using haldora::gui::DrawArea;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;
using testkit::gui::FormHarness;
namespace pane = haldora::imu_mapping::view::pane;
namespace fs = std::filesystem;

// Lives as long as the program, so tests that set no guard of their own can expect English texts.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);

// A worker thread that only waits for its commands to close.
session::ImuSessionWorker idle_worker() {
  auto [commands, receiver] = fenwyr_core::channel::make_unbounded<session::ImuSessionCommand>();
  // The sending end is destroyed when this function returns and nothing is sent through it, so the
  // session gets no event from this worker.
  auto [events_out, events] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([receiver = std::move(receiver), done]() mutable {
    for (;;) {
      // A command that arrives is taken and thrown away. The loop ends only when a wait of 20 ms
      // brings nothing and the channel is drained, so closing the commands is what stops the
      // thread.
      if (!receiver.recv_for(20ms) && receiver.drained()) break;
    }
    done->store(true);
  });
  return session::ImuSessionWorker(std::move(commands), std::move(events), std::move(thread), done);
}

// A handle whose thread has already ended.
session::ImuSessionWorker ended_worker() {
  auto [commands, receiver] = fenwyr_core::channel::make_unbounded<session::ImuSessionCommand>();
  auto [events_out, events] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
  // A default std::thread has nothing to join, and the flag is already true, so the handle counts
  // as finished from the start.
  return session::ImuSessionWorker(std::move(commands), std::move(events), std::thread(),
                                   std::make_shared<std::atomic<bool>>(true));
}

using imu_test::logger_record;
using imu_test::plugged;
using imu_test::PaneHarness;

// The default context names no logger and no project; drawn after a plugged frame, it plays the
// unplugging.
ImuPaneContext unplugged() { return {}; }

// Each instance brings up its own emulator, so two of them, or a second TcpLogger, give two
// different links.
struct EmulatedLogger {
  device_test::TcpLogger logger{[] {
    testkit::emu::EmuSetup setup;
    setup.config = imu_test::imu_config({"Bench IMU", imu_test::mounting()});
    return setup;
  }()};
};

// ----- Sessions against the emulator

TEST(ImuMappingSession, StartsOnlyForLoggersWithAnImu) {
  EmulatedLogger emu;
  struct Case {
    std::uint8_t connected_model;
    std::optional<std::uint8_t> remembered;
    bool starts;
    std::uint8_t session_model;
  };
  // A remembered choice counts only where the logger does not tell its model: with kModelUnknown
  // or kNoModel it decides the session model. kModelZoz gets no session even with kModelKolven2
  // remembered, and then session_model stays kNoModel.
  const Case cases[] = {
      {kModelZod, std::nullopt, true, kModelZod},        {kModelKolven2, std::nullopt, true, kModelKolven2},
      {kModelZoz, std::nullopt, false, kNoModel},        {kModelUnknown, std::nullopt, false, kNoModel},
      {kModelUnknown, kModelZod, true, kModelZod},       {kNoModel, kModelKolven2, true, kModelKolven2},
      {kModelZoz, kModelKolven2, false, kNoModel},
  };
  for (const Case& c : cases) {
    PaneHarness h;
    // Choices are kept by serial, so the key has to match the serial plugged below, and it must be
    // there before the frame that may start the worker.
    if (c.remembered) h.session.settings.model_choices["S1"] = *c.remembered;
    h.frame(plugged(emu.logger.link, "S1", c.connected_model));
    EXPECT_EQ(h.session.worker.has_value(), c.starts) << int(c.connected_model);
    EXPECT_EQ(h.session.session_model, c.session_model) << int(c.connected_model);
  }
}

TEST(ImuMappingSession, AReplugKeepsTheGenerationAndStartsANewLog) {
  EmulatedLogger emu;
  PaneHarness h;
  const ImuPaneContext present = plugged(emu.logger.link, "S1");
  // The configuration comes from the worker over TCP, so it takes an unknown number of frames; a
  // single frame would only start the worker.
  ASSERT_TRUE(h.frames_until(present, [&] { return h.session.configuration.has_value(); }));
  EXPECT_EQ(h.session.mounting, imu_test::mounting());
  EXPECT_EQ(state_label(h.session).first, "● Connected");
  const std::uint64_t generation = h.session.generation;
  // Copied now because the replug below gives log_path another value, while the first file still
  // has to be read.
  const fs::path first_log = *h.session.log_path;

  h.frame(unplugged());
  EXPECT_FALSE(h.session.worker);
  EXPECT_TRUE(h.session.logger_gone);
  EXPECT_NE(testkit::TempDir::read(first_log).find("  The logger was unplugged.\n"), std::string::npos);

  h.frame(present);
  ASSERT_TRUE(h.session.worker);
  EXPECT_FALSE(h.session.logger_gone);
  // The same serial came back, so this is still the same session: what was tied to the generation
  // before the unplug stays valid.
  EXPECT_EQ(h.session.generation, generation);
  // Plugged back within the same second: the second log gets its own name.
  ASSERT_EQ(h.logs().size(), 2u);
  EXPECT_NE(*h.session.log_path, first_log);
  EXPECT_NE(h.log_text().find("IMU Mapping session: S1, firmware 3.1.4 R"), std::string::npos);
}

TEST(ImuMappingSession, AnotherLoggerResetsTheSession) {
  EmulatedLogger emu;
  PaneHarness h;
  h.frame(plugged(emu.logger.link, "S1"));
  ASSERT_TRUE(h.session.worker);
  // Set by hand so that the change of logger has something to clear.
  h.session.offer_state = imu_test::mounting();
  const std::uint64_t generation = h.session.generation;
  // The slash tests two things at once: the session keeps the serial as it is, while the log file
  // name gets an underscore in its place.
  h.frame(plugged(emu.logger.link, "S2/x"));
  ASSERT_TRUE(h.session.worker);
  EXPECT_GT(h.session.generation, generation);
  EXPECT_FALSE(h.session.offer_state);
  EXPECT_EQ(h.session.serial, "S2/x");
  ASSERT_TRUE(h.session.log_path);
  EXPECT_TRUE(h.session.log_path->filename().string().starts_with("imu-mapping-S2_x-"));
}

TEST(ImuMappingSession, AnEndedWorkerBesideItsLoggerStartsAgain) {
  EmulatedLogger emu;
  PaneHarness h;
  const ImuPaneContext present = plugged(emu.logger.link, "S1");
  h.frame(present);
  ASSERT_TRUE(h.session.worker);
  // The live worker is ended first, then replaced by a finished handle. To the session this looks
  // like a thread that stopped by itself while the logger stayed plugged in.
  h.end_worker();
  h.session.worker.emplace(ended_worker());
  const std::uint64_t generation = h.session.generation;
  h.frame(present);
  ASSERT_TRUE(h.session.worker);
  // A worker alone proves little, since the finished handle was one too; it has to be one that
  // still runs.
  EXPECT_FALSE(h.session.worker->finished());
  EXPECT_FALSE(h.session.logger_gone);
  EXPECT_EQ(h.session.generation, generation);
}

TEST(ImuMappingSession, ClosingThePaneFreesTheLogger) {
  EmulatedLogger emu;
  PaneHarness h;
  h.frame(plugged(emu.logger.link, "S1"));
  ASSERT_TRUE(h.session.worker);
  // close_pane removes the worker from the session, so its flag must be fetched beforehand to
  // watch the thread end.
  const auto done = h.session.worker->done_flag();
  const std::uint64_t generation = h.session.generation;
  close_pane(h.session);
  EXPECT_FALSE(h.session.worker);
  // Unlike an unplug, closing raises the generation, so job results started before it no longer
  // match.
  EXPECT_GT(h.session.generation, generation);
  EXPECT_NE(h.log_text().find("  Closed; the logger is free again.\n"), std::string::npos);
  // The thread may still be winding down after close_pane returns. The loop gives it up to 500
  // waits of 10 ms, about five seconds, and leaves early once the flag is set.
  for (int i = 0; i < 500 && !done->load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done->load());
}

TEST(ImuMappingSession, LogNames) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 126 and 11 come out as 2026 and 12 in the
  // names below.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 18;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  struct Case {
    std::string serial;
    std::string name;
  };
  // An empty serial becomes "logger", and 80 characters are cut to 64. Replacement goes by
  // character, not by byte: the backslash and é give one underscore each, although é takes two
  // bytes in UTF-8. Dots are replaced as well, so a serial cannot climb out of the log folder.
  const Case cases[] = {
      {"", "imu-mapping-logger-20261218_090507.log"},
      {"ZOV-123", "imu-mapping-ZOV-123-20261218_090507.log"},
      {"../a b\\é", "imu-mapping-___a_b__-20261218_090507.log"},
      {std::string(80, 'x'), "imu-mapping-" + std::string(64, 'x') + "-20261218_090507.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_file_name(c.serial, t), c.name) << c.serial;
}

TEST(ImuMappingSession, AWorkerThatCannotStartIsNotRetriedAtOnce) {
  EmulatedLogger emu;
  PaneHarness h;
  const auto now = std::chrono::steady_clock::now();
  // Stands in for a start that failed a moment ago; the frame below must leave the session without
  // a worker although the logger is there.
  h.session.start_failed_at = now;
  h.frame(plugged(emu.logger.link, "S1"));
  EXPECT_FALSE(h.session.worker);
  // Moves the failure into the past in place of sleeping. At 1100 ms the wait is over and the same
  // frame starts a worker.
  h.session.start_failed_at = now - 1100ms;
  h.frame(plugged(emu.logger.link, "S1"));
  EXPECT_TRUE(h.session.worker);
}

// ----- Upkeep without a logger

TEST(ImuMappingSession, ProjectReloadsOnlyInTheProjectTargetAndNeverOnTheFirstFrame) {
  struct Case {
    ImuMappingTarget target;
    bool seen_before;
    std::uint64_t identity;
    bool reloaded;
  };
  // Identity 7 is the one already seen, so 8 stands for another load of the project. In the first
  // row nothing has been seen yet, and the frame only notes the identity.
  const Case cases[] = {
      {ImuMappingTarget::Project, false, 7, false},
      {ImuMappingTarget::Project, true, 7, false},
      {ImuMappingTarget::Project, true, 8, true},
      {ImuMappingTarget::Logger, true, 8, false},
  };
  for (const Case& c : cases) {
    PaneHarness h;
    Project project;
    ProjectInterface channels;
    channels.kind = InterfaceKind::Channels;
    InputSettings inputs;
    inputs.imu_configuration = haldora_services::imu::to_project_record(imu_test::mounting());
    channels.settings = inputs;
    project.interfaces.push_back(channels);
    h.session.target = c.target;
    // Left empty otherwise, which is how the session knows that it has not met a project before.
    if (c.seen_before) h.session.project_identity = 7;
    ImuPaneContext context;
    context.project = &project;
    context.project_generation = c.identity;
    h.frame(context);
    EXPECT_EQ(h.session.status.text == std::optional<std::string>("Project reloaded."), c.reloaded);
    // A reload takes the mapping from the CHANNELS bus. In the other rows the session keeps its
    // default mounting, which differs from the one in the project.
    EXPECT_EQ(h.session.mounting == imu_test::mounting(), c.reloaded);
    // The identity is noted in each row, also in the Logger target, where nothing is reloaded.
    EXPECT_EQ(h.session.project_identity, c.identity);
  }
}

TEST(ImuMappingSession, StalePaneJobResultsAreDropped) {
  struct Case {
    bool bump_generation;
    bool change_profile;
    bool with_context;
    bool applied;
  };
  // A result counts only if generation and profile are still those noted when the job began. The
  // last row has no note at all, and that is treated as stale too.
  const Case cases[] = {
      {false, false, true, true}, {true, false, true, false}, {false, true, true, false}, {false, false, false, false}};
  for (const Case& c : cases) {
    PaneHarness h;
    h.session.target = ImuMappingTarget::Project;
    h.frame(unplugged());
    // Makes the slot look busy and hands the test the job's sending end, so the test decides when
    // and what the job answers.
    auto sender = device_test::occupy(h.session.pane_job);
    // The snapshot must be taken before the two changes below; taken after them it would match,
    // and no result would be stale.
    if (c.with_context) h.session.pane_job_context = PaneJobContext{h.session.generation, imu_profile_snapshot(h.session)};
    if (c.bump_generation) ++h.session.generation;
    // In the Project target the chosen model belongs to the profile snapshot, so changing it is
    // enough to outdate the job.
    if (c.change_profile) h.session.project_model = kModelZod;
    sender.send(PaneJobResult{pane_job::ProfileSaved{}});
    h.frame(unplugged());
    // The slot is freed even when the result is dropped; otherwise a stale job would block the
    // next one.
    EXPECT_TRUE(h.session.pane_job.empty());
    EXPECT_EQ(h.session.status.text == std::optional<std::string>("Profile saved."), c.applied);
  }
}

TEST(ImuMappingSession, AJobThatEndsWithoutAResultIsReported) {
  PaneHarness h;
  h.frame(unplugged());
  {
    // The sender is destroyed at the closing brace without having sent anything, which is how a
    // job that died looks to the slot.
    auto sender = device_test::occupy(h.session.pane_job);
    h.session.pane_job_context = PaneJobContext{h.session.generation, imu_profile_snapshot(h.session)};
  }
  h.frame(unplugged());
  EXPECT_EQ(h.session.status, (ImuStatusMessage{kError, "test job: worker stopped"}));
}

// What the pane job or its slot sends is shown in the language of the
// frame that draws it, also after a switch.
TEST(ImuMappingSession, PaneJobOutcomesReadInTheLanguageShown) {
  namespace i18n = haldora::i18n;
  testkit::TempDir dir;
  // The file does not exist, so this yields a genuine read error, which the first row below passes
  // on as the job's failure.
  const auto not_a_profile = view::profile::read_profile(dir.path() / "missing.imumap");
  ASSERT_FALSE(not_a_profile);
  struct Case {
    const char* what;
    std::optional<PaneJobResult> sent;  // none: the job ends without a result
    std::string english;
    std::string chinese;
  };
  // Face names are matched by case: "Front" is unknown, and the name from the file appears
  // unchanged in both languages. "FRONT" with "BACK" is readable but names opposite faces, so it
  // fails at the right-angle rule.
  const std::vector<Case> cases = {
      {"not a profile", PaneJobResult{pane_job::Failed{not_a_profile.error()}}, "That isn't an IMU Mapping profile.",
       "这不是 IMU 映射配置文件。"},
      {"saved", PaneJobResult{pane_job::ProfileSaved{}}, "Profile saved.", "配置文件已保存。"},
      {"a profile refused by a name from the file",
       PaneJobResult{pane_job::ProfileLoaded{nlohmann::json::parse(R"({"forward_face":"Front","up_face":"TOP"})")}},
       "Unknown mounting face: Front", "未知的安装面：Front"},
      {"a profile refused",
       PaneJobResult{pane_job::ProfileLoaded{nlohmann::json::parse(R"({"forward_face":"FRONT","up_face":"BACK"})")}},
       "Pick a forward and an up face at right angles first.", "请先选择互相垂直的朝前面和朝上面。"},
      {"no result", std::nullopt, "test job: worker stopped", "test job：工作线程已停止"},
  };
  for (const Case& c : cases) {
    PaneHarness h;
    h.frame(unplugged());
    {
      // The inner block destroys the sender before the next frame. With a result sent, the frame
      // takes it up; with none, it finds a closed channel.
      auto sender = device_test::occupy(h.session.pane_job);
      h.session.pane_job_context = PaneJobContext{h.session.generation, imu_profile_snapshot(h.session)};
      if (c.sent) sender.send(*c.sent);
    }
    // Taken up in an English frame, then shown after a switch to Chinese.
    h.frame(unplugged());
    EXPECT_EQ(shown_status_text(h.session.status), c.english) << c.what;
    // Declared inside the loop body, so it ends with the row and the next row starts in English
    // again.
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    EXPECT_EQ(shown_status_text(h.session.status), c.chinese) << c.what;
  }
}

// The statuses the pane sets itself are written out when drawn: made in one
// language, they read in the one shown, also after switching back and forth.
TEST(ImuMappingSession, OwnStatusesReadInTheLanguageShown) {
  namespace i18n = haldora::i18n;
  struct Case {
    const char* what;
    std::function<void(ImuMappingSession&)> act;
    std::string english;
    std::string chinese;
  };
  // Each row brings the session to one status through the function that sets it, so the texts are
  // tested as the pane produces them.
  const std::vector<Case> cases = {
      {"reset", [](ImuMappingSession& s) { view::profile::reset_to_defaults(s); },
       "Reset to no mapping. Press Write to put it on the logger.", "已重置为无映射。按“写入”将其写入记录仪。"},
      {"profile loaded, gyro bias left off",
       [](ImuMappingSession& s) {
         // The profile asks for the gyro bias but says nothing of the logger it came from. It is
         // still applied, without the bias, and the status says so.
         const auto refused = apply_profile(
             s, nlohmann::json::parse(R"({"forward_face":"FRONT","up_face":"TOP","use_gyro_bias":true})"));
         // The message is read only if the expectation fails, that is when refused holds a value;
         // on success the empty optional is not touched.
         EXPECT_FALSE(refused) << *refused;
       },
       "Profile loaded. Gyro bias left off: the source logger could not be matched. Write it to the logger to keep it.",
       "配置文件已载入。陀螺仪零偏未载入：无法匹配来源记录仪。写入记录仪即可保留。"},
      {"write refused",
       [](ImuMappingSession& s) {
         // The frame is at fault here, not the faces: with both faces unset a record passes, as
         // the "no mapping" row of the model test shows.
         s.mounting.coordination_frame = 2;
         start_write(s);
       },
       "Choose FLU or FRD for the coordinate frame.", "请为坐标系选择 FLU 或 FRD。"},
      {"apply without a CHANNELS bus",
       [](ImuMappingSession& s) {
         // The project lives only inside this call, so the status has to stand on its own when it
         // is drawn later.
         Project project;
         ImuPaneContext context;
         context.project_editable = true;
         context.project = &project;
         view::apply_to_project(s, context);
       },
       "The open project has no CHANNELS bus. Add one in the configuration first.",
       "打开的项目没有 CHANNELS 总线。请先在配置中添加一个。"},
  };
  for (const Case& c : cases) {
    for (const i18n::UiLanguage made_in : {i18n::UiLanguage::English, i18n::UiLanguage::Chinese}) {
      testkit::TempDir dir;
      ImuMappingSession s;
      s.data_folder = dir.path();
      {
        // The guard ends with the block, so the status is made in one language and drawn
        // afterwards in another.
        const i18n::LanguageGuard made(made_in);
        c.act(s);
      }
      // English comes twice on purpose: a status that kept the text of its first drawing would
      // fail at the second or the third step.
      for (const auto& [shown, expected] :
           {std::pair{i18n::UiLanguage::English, c.english}, std::pair{i18n::UiLanguage::Chinese, c.chinese},
            std::pair{i18n::UiLanguage::English, c.english}}) {
        const i18n::LanguageGuard in(shown);
        EXPECT_EQ(shown_status_text(s.status), expected) << c.what << ", made in " << int(made_in);
      }
    }
  }
}

TEST(ImuMappingSession, RepaintsEvery100MsWhileBusyAnd20MsWhileAJobRuns) {
  struct Case {
    bool streaming;
    bool writing;
    std::uint8_t step;
    bool job;
    long long delay;
  };
  // Any one of streaming, writing or a running step asks for a repaint after 100 ms; a step of 0
  // already counts as running, only kStepIdle does not. A job in the slot asks for 20 ms, and -1
  // means that no repaint was requested.
  const Case cases[] = {{true, false, kStepIdle, false, 100},
                        {false, true, kStepIdle, false, 100},
                        {false, false, 0, false, 100},
                        {false, false, kStepIdle, true, 20},
                        {false, false, kStepIdle, false, -1}};
  for (const Case& c : cases) {
    PaneHarness h;
    h.session.target = ImuMappingTarget::Project;
    h.session.streaming = c.streaming;
    h.session.writing = c.writing;
    h.session.step_state = c.step;
    // Kept outside the if so that the channel stays open during the frame; a sender destroyed
    // earlier would end the job, and the slot would no longer be busy.
    std::optional<fenwyr_core::channel::Sender<PaneJobResult>> sender;
    if (c.job) sender.emplace(device_test::occupy(h.session.pane_job));
    h.frame(unplugged());
    EXPECT_EQ(h.ui.repainter().last_delay_ms(), c.delay);
  }
}

// ----- The write questions and the guarded write start

// A session with a running worker for logger "S1" whose write request is
// current.
struct ReadySession {
  EmulatedLogger emu;
  PaneHarness h;
  std::vector<std::string> calls;

  // Fills in by hand what a connected session would hold: the same serial in the session, the
  // record and the request, the link, and prepared bytes equal to the request's bytes. Tests then
  // spoil one of these to see the write refused.
  ReadySession() {
    ImuMappingSession& s = h.session;
    s.worker.emplace(idle_worker());
    s.serial = "S1";
    s.connected_serial = "S1";
    s.connected_logger = logger_record("S1");
    s.connected_link = emu.logger.link;
    s.prepared_bytes = std::vector<std::uint8_t>{1, 2, 3};
    s.logger_write_request = ImuWriteRequest{"S1", {1, 2, 3}, {}, 0};
    // The hooks only note the call, so nothing is written and no dialog opens. They hold this, so
    // a ReadySession has to stay where it was built: the hooks of a copy would write into the
    // calls of the first one.
    s.hooks.start_logger_write = [this](ImuMappingSession&, ImuWriteRequest r) {
      calls.push_back("write " + r.serial);
    };
    s.hooks.start_cloud_file_dialog = [this](ImuMappingSession&, CloudFileRequest r) {
      calls.push_back(r.kind == CloudFileRequest::Kind::ImportKey ? "import" : "save");
      // True tells the caller that the dialog was started.
      return true;
    };
    s.hooks.start_write_job = [this](ImuMappingSession&, const ImuWriteRequest& r, bool to_logger) {
      // The byte count in the text shows which bytes were handed over: the prepared ones are 3
      // long, the cloud copy in a later test is 2 long.
      calls.push_back(std::string(to_logger ? "job logger " : "job cloud ") + std::to_string(r.bytes.size()));
      return true;
    };
  }
  // The pending write repeats the serial and bytes of the current request, so the answer finds a
  // write that is still valid.
  void ask() {
    h.session.choice_prompt = ChoicePrompt{"Cloud configuration", "?", {{0, "a"}, {1, "b"}, {6, "c"}}, 4};
    h.session.pending_write = ImuWriteRequest{"S1", {1, 2, 3}, {}, 0};
  }
};

TEST(ImuMappingQuestions, WriteChoiceAnswers) {
  struct Case {
    std::uint8_t answer;
    bool dialog_slot_busy;
    bool prompt_stays;
    std::vector<std::string> calls;
    bool overwrite_cloud;
    std::optional<std::string> status;
  };
  // Answers 0 and 1 both write, but only 0 also marks the cloud copy for overwriting and notes its
  // serial. Answers 2 and 3 need the file dialog: while its slot is busy the question stays open,
  // so the answer can be given again. 255 means no answer yet and changes nothing.
  const Case cases[] = {
      {0, false, false, {"write S1"}, true, std::nullopt},
      {1, false, false, {"write S1"}, false, std::nullopt},
      {2, false, false, {"save"}, false, std::nullopt},
      {2, true, true, {}, false, std::nullopt},
      {3, false, false, {"import"}, false, std::nullopt},
      {3, true, true, {}, false, std::nullopt},
      {6, false, false, {}, false, "Write cancelled; nothing was changed."},
      {255, false, true, {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    ReadySession r;
    r.ask();
    std::optional<fenwyr_core::channel::Sender<std::string>> busy;
    // The sender lives until the end of the row, so the dialog slot is still taken when the answer
    // arrives.
    if (c.dialog_slot_busy) busy.emplace(device_test::occupy(r.h.session.file_dialog_job));
    answer_write_choice(r.h.session, c.answer);
    EXPECT_EQ(r.h.session.choice_prompt.has_value(), c.prompt_stays) << int(c.answer);
    EXPECT_EQ(r.calls, c.calls) << int(c.answer);
    EXPECT_EQ(r.h.session.overwrite_cloud, c.overwrite_cloud) << int(c.answer);
    EXPECT_EQ(r.h.session.status.text, c.status) << int(c.answer);
    EXPECT_EQ(r.h.session.cloud_serial, c.answer == 0 ? "S1" : "") << int(c.answer);
  }
}

TEST(ImuMappingQuestions, AStaleWriteOpensNoDialog) {
  for (const std::uint8_t answer : {std::uint8_t{2}, std::uint8_t{3}}) {
    ReadySession r;
    r.ask();
    r.h.session.logger_busy = true;  // another job took the logger meanwhile
    // Validity is checked before the dialog opens. A user is thus not asked for a file whose write
    // would be refused afterwards; the pending write is dropped with a warning.
    answer_write_choice(r.h.session, answer);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_FALSE(r.h.session.pending_write);
    EXPECT_EQ(r.h.session.status, (ImuStatusMessage{kWarning, std::string(kSessionChanged)}));
  }
}

TEST(ImuMappingQuestions, OutcomeAnswers) {
  for (const std::uint8_t answer : {std::uint8_t{2}, std::uint8_t{4}, std::uint8_t{5}, std::uint8_t{255}}) {
    ReadySession r;
    std::vector<std::string> retried;
    // The retry takes its request from write_result, so the serial recorded here shows that the
    // stored cloud request was passed on.
    r.h.session.hooks.start_cloud_overwrite = [&](ImuMappingSession&, CloudOverwriteRequest q) {
      retried.push_back(q.serial);
    };
    CloudOverwriteRequest cloud;
    cloud.serial = "S1";
    r.h.session.write_result = ImuWriteOutcome{{9}, cloud};
    r.h.session.outcome_prompt = ChoicePrompt{"t", "m", {{2, "save"}, {4, "retry"}, {5, "close"}}, 1};
    answer_outcome(r.h.session, answer);
    // Each real answer closes the prompt, whether it saves, retries or just closes; only 255
    // leaves it standing.
    EXPECT_EQ(r.h.session.outcome_prompt.has_value(), answer == 255);
    EXPECT_EQ(retried, answer == 4 ? std::vector<std::string>{"S1"} : std::vector<std::string>{});
    EXPECT_EQ(r.calls, answer == 2 ? std::vector<std::string>{"save"} : std::vector<std::string>{});
  }
}

TEST(ImuMappingWrite, StartWriteGuards) {
  {
    ReadySession r;  // a current write starts its job
    start_write(r.h.session, true);
    EXPECT_EQ(r.calls, std::vector<std::string>{"job logger 3"});
    ASSERT_TRUE(r.h.session.in_flight);
    // The identity of the logger travels with the running write, and the request is used up, so
    // the same request cannot start a second job.
    EXPECT_TRUE(r.h.session.in_flight->identity);
    EXPECT_FALSE(r.h.session.logger_write_request);
  }
  {
    ReadySession r;  // the logger was unplugged and plugged in again: a new link
    // Noted while the old link is still in place; start_write compares it with the link found
    // later.
    r.h.session.staged = staged_identity(r.h.session);
    ASSERT_TRUE(r.h.session.staged);
    // Another emulator under the same serial "S1": the serial alone would still match, only the
    // link tells the two apart.
    device_test::TcpLogger again;
    r.h.session.connected_link = again.link;
    start_write(r.h.session, true);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.h.session.status, (ImuStatusMessage{kWarning, std::string(kSessionChanged)}));
    // Prepared bytes and staged identity are both dropped, so the write has to be prepared afresh
    // for the new connection.
    EXPECT_FALSE(r.h.session.prepared_bytes);
    EXPECT_FALSE(r.h.session.staged);
  }
  {
    ReadySession r;  // a write job runs: nothing happens and nothing is said
    auto sender = device_test::occupy(r.h.session.write_slot);
    start_write(r.h.session, true);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_FALSE(r.h.session.status.text);
    // The bytes stay because they may belong to the write that is running; a second press must not
    // take them away.
    EXPECT_TRUE(r.h.session.prepared_bytes);
  }
  {
    ReadySession r;  // the cloud copy needs no logger identity
    // Two bytes against the three prepared ones, so "job cloud 2" proves that the copy's own bytes
    // are sent.
    r.h.session.cloud_copy = CloudCopy{{}, "n", "", "S1", {7, 7}};
    // With the record gone a logger write could not be matched to its logger, yet the cloud write
    // goes ahead.
    r.h.session.connected_logger.reset();
    start_write(r.h.session, false);
    EXPECT_EQ(r.calls, std::vector<std::string>{"job cloud 2"});
  }
}

TEST(ImuMappingWrite, AnUnplugDuringAQuestionDropsTheWrite) {
  ReadySession r;
  r.ask();
  // The session already counts as writing while the question is open. The unplug must clear this
  // flag too, or the pane would stay locked as if a write were running.
  r.h.session.writing = true;
  r.h.frame(unplugged());
  EXPECT_FALSE(r.h.session.choice_prompt);
  EXPECT_FALSE(r.h.session.pending_write);
  EXPECT_FALSE(r.h.session.writing);
  EXPECT_EQ(r.h.session.status,
            (ImuStatusMessage{kWarning, "The logger was unplugged before the write. Nothing was written."}));
}

// ----- Session operations

Project two_channel_buses(bool first_has_mapping) {
  Project project;
  for (int i = 0; i < 2; ++i) {
    ProjectInterface channels;
    channels.kind = InterfaceKind::Channels;
    InputSettings inputs;
    // The second bus has the mapping in both variants, the first only on request. A test can thus
    // tell whether a search stops at the first bus or goes on to the next.
    if (i == 1 || first_has_mapping)
      inputs.imu_configuration = haldora_services::imu::to_project_record(imu_test::mounting());
    channels.settings = inputs;
    project.interfaces.push_back(channels);
  }
  return project;
}

TEST(ImuMappingOperations, CloseSession) {
  {
    // A running write turns the call away before it touches target, generation or mounting, so the
    // three checks below compare with the values from before.
    ImuMappingSession s;  // during a write: the warning and nothing else
    s.writing = true;
    s.mounting = imu_test::mounting();
    const std::uint64_t generation = s.generation;
    close_session(s, two_channel_buses(false).interfaces);
    EXPECT_EQ(s.status, (ImuStatusMessage{kWarning, std::string(kWaitForWrite)}));
    EXPECT_EQ(s.target, ImuMappingTarget::Logger);
    EXPECT_EQ(s.generation, generation);
    EXPECT_EQ(s.mounting, imu_test::mounting());
  }
  {
    PaneHarness h;  // no worker: no log line, project mode all the same
    h.session.serial_text = "S1";
    // An open log shows that the silence is deliberate: the file is there to be written to, but
    // without a worker nothing was released that would need a line.
    h.session.log_file = std::make_unique<std::ofstream>(h.dir.path() / "log");
    h.session.log_path = h.dir.path() / "log";
    h.session.mounting = imu_test::mounting();
    close_session(h.session, two_channel_buses(false).interfaces);
    EXPECT_EQ(h.session.target, ImuMappingTarget::Project);
    EXPECT_EQ(h.log_text(), "");
    // The first CHANNELS interface has no mapping; the second's is not taken.
    EXPECT_EQ(h.session.mounting, ImuConfiguration{});
    // Called again in project mode, it reads the first bus anew, this time with a mapping to take.
    close_session(h.session, two_channel_buses(true).interfaces);
    EXPECT_EQ(h.session.mounting, imu_test::mounting());
  }
}

TEST(ImuMappingOperations, ReleaseOnlyFromProjectMode) {
  ImuMappingSession s;
  s.status = {kInformation, "kept"};
  const std::uint64_t generation = s.generation;
  // The session is still in the Logger target, so there is nothing to go back from; neither
  // generation nor status may move.
  release_imu_mapping(s);
  EXPECT_EQ(s.generation, generation);
  EXPECT_EQ(s.status.text, "kept");
  s.target = ImuMappingTarget::Project;
  // A cloud job holds the session in project mode; the release works only once the job is reset
  // below.
  s.cloud_job = std::make_shared<CloudJobCell>();
  release_imu_mapping(s);
  EXPECT_EQ(s.target, ImuMappingTarget::Project);
  s.cloud_job.reset();
  // The last configuration read from the logger supplies the mounting after the return, so the
  // values of the project do not linger.
  ImuConfigSnapshot read;
  read.imu = imu_test::mounting();
  s.configuration = read;
  release_imu_mapping(s);
  EXPECT_EQ(s.target, ImuMappingTarget::Logger);
  EXPECT_GT(s.generation, generation);
  EXPECT_EQ(s.mounting, imu_test::mounting());
  EXPECT_FALSE(s.status.text);
}

TEST(ImuMappingOperations, ModelChoice) {
  struct Case {
    ImuMappingTarget target;
    std::uint8_t connected;
    std::optional<std::uint8_t> stored;
    std::uint8_t expected;
  };
  // A model the logger tells itself beats the stored one: connected 1 with stored 0 gives 1. With
  // 3 the stored 0 wins, and without a stored choice 3 stays. Where only 255 is left, the result
  // equals session_model, here 0. The Project target answers with project_model, 2, whatever is
  // connected or stored.
  const Case cases[] = {
      {ImuMappingTarget::Logger, 1, 0, 1},   {ImuMappingTarget::Logger, 3, 0, 0},
      {ImuMappingTarget::Logger, 255, 1, 1}, {ImuMappingTarget::Logger, 3, 255, 0},
      {ImuMappingTarget::Logger, 3, std::nullopt, 3}, {ImuMappingTarget::Logger, 255, std::nullopt, 0},
      {ImuMappingTarget::Project, 1, 0, 2},
  };
  for (const Case& c : cases) {
    ImuMappingSession s;
    s.target = c.target;
    s.serial = "S1";
    s.session_model = 0;
    s.project_model = 2;
    if (c.stored) s.settings.model_choices["S1"] = *c.stored;
    EXPECT_EQ(imu_choice_for_logger(s, c.connected), c.expected) << int(c.connected);
  }
}

TEST(ImuMappingOperations, StoringAnUnchangedProfileRaisesTheGenerationAtMostOnce) {
  ImuMappingSession s;
  store_imu_profile(s);
  store_imu_profile(s);
  EXPECT_EQ(s.generation, 0u);
  // NaN is unequal to itself, so a plain comparison would see a change at each store. The first
  // store raises the generation from 0 to 1, and the second must recognise the same NaN and leave
  // it there.
  s.mounting.roll_manual_offset = std::numeric_limits<float>::quiet_NaN();
  store_imu_profile(s);
  store_imu_profile(s);
  EXPECT_EQ(s.generation, 1u);
}

TEST(ImuMappingOperations, ClearMeasurement) {
  ImuMappingSession s;
  // Gives each field a value other than its resting one, so the checks below can see that it was
  // reset.
  s.poses.resize(2);
  s.step_state = 0;
  s.measured_up_face = 3;
  s.tri_state = 1;
  s.field_changed.fill(true);
  s.measurement_message = ImuStatusMessage{kError, "x"};
  discard_measurement(s);
  // Raising the generation matters as much as clearing the fields: a pane job begun before the
  // discard no longer matches and its result is dropped.
  EXPECT_EQ(s.generation, 1u);
  EXPECT_TRUE(s.poses.empty());
  EXPECT_EQ(s.step_state, kStepIdle);
  EXPECT_EQ(s.measured_up_face, 255);
  EXPECT_EQ(s.tri_state, 2);
  EXPECT_EQ(s.field_changed, (std::array<bool, 6>{}));
  EXPECT_FALSE(s.measurement_message);
}

// ----- The pane

TEST(ImuMappingPane, BodyLayouts) {
  struct Case {
    float w, h;
    bool wide;
    float picker_width, picker_height;
  };
  // Narrow: 0.45 of the height, at most 0.6 of the width and at least 180, so 759 by 600 gives
  // 270. Wide: the picker takes 0.4 of the width, and its height is 0.72 of that, at most h - 90
  // and at least 200. For 1000 by 300, 288 is cut to 210. At 760 by 150 the cap would be 60, yet
  // the minimum wins. A further 70 is added in both layouts.
  const Case cases[] = {
      {759.0f, 600.0f, false, 759.0f, 270.0f + 70.0f},   // 0.45 h
      {759.0f, 100.0f, false, 759.0f, 180.0f + 70.0f},   // never under 180
      {400.0f, 2000.0f, false, 400.0f, 240.0f + 70.0f},  // 0.6 w
      {760.0f, 600.0f, true, 304.0f, 0.72f * 304.0f + 70.0f},
      {760.0f, 150.0f, true, 304.0f, 200.0f + 70.0f},  // never under 200
      {1000.0f, 300.0f, true, 400.0f, 210.0f + 70.0f},  // h - 90
  };
  for (const Case& c : cases) {
    const BodyLayout l = body_layout(c.w, c.h);
    EXPECT_EQ(l.wide, c.wide) << c.w;
    EXPECT_FLOAT_EQ(l.picker_width, c.picker_width) << c.w;
    EXPECT_FLOAT_EQ(l.picker_height, c.picker_height) << c.w << " " << c.h;
  }
  EXPECT_FLOAT_EQ(body_layout(760.0f, 300.0f).picker_width, 304.0f);
  // 760 is the narrowest wide pane, so this is the smallest picker the wide layout gives: 0.4
  // times 760 is 304.
  EXPECT_GE(body_layout(760.0f, 300.0f).picker_width, 300.0f);
}

TEST(ImuMappingPane, DrawsTheLayoutOfItsWidth) {
  for (const float width : {759.0f, 760.0f}) {
    PaneHarness h;
    h.session.target = ImuMappingTarget::Project;
    h.ui.frame([&](DrawArea& area) {
      // Cuts the area to the exact width under test, one pixel to either side of the switch, since
      // the size of the window itself would not hit it.
      DrawArea pane_area = area.child(ImRect(area.rect().Min, {area.rect().Min.x + width, area.rect().Max.y}), 1);
      h.last = pane::show_pane(h.session, pane_area, unplugged(), h.handle);
    });
    EXPECT_EQ(h.last.body.wide, width >= 760.0f);
    // Compares the rectangle really drawn with the computed layout, so the two cannot drift apart
    // unnoticed.
    EXPECT_FLOAT_EQ(h.last.picker.GetHeight(), h.last.body.picker_height);
    if (h.last.body.wide) {
      // Wide puts the steps to the right of the picker, narrow puts them below it.
      EXPECT_GT(h.last.steps.Min.x, h.last.picker.Max.x);
    } else {
      EXPECT_GT(h.last.steps.Min.y, h.last.picker.Max.y);
    }
  }
}

TEST(ImuMappingPane, StateLabelsAndTheTargetTabs) {
  struct Case {
    bool writing, streaming, configured, cloud_job;
    std::string label;
    ImU32 colour;
    bool tabs;
  };
  // The first row has writing, streaming and a configuration at once, so it fixes the precedence:
  // writing, then streaming, then whether a configuration has been read. The tabs follow another
  // rule: a write or a cloud job disables them, streaming does not.
  const Case cases[] = {
      {true, true, true, false, "● Writing — do not unplug the logger", kWarning, false},
      {false, true, true, false, "● Streaming 100 Hz", kSuccess, true},
      {false, false, false, false, "● Reading the configuration…", kNeutral, true},
      {false, false, true, true, "● Connected", kNeutral, false},
  };
  for (const Case& c : cases) {
    PaneHarness h;
    h.session.writing = c.writing;
    h.session.streaming = c.streaming;
    // Shown without decimals and rounded, so 99.6 reads as 100 Hz.
    h.session.sample_rate = 99.6;
    if (c.configured) h.session.configuration = ImuConfigSnapshot{};
    if (c.cloud_job) h.session.cloud_job = std::make_shared<CloudJobCell>();
    EXPECT_EQ(state_label(h.session), std::make_pair(c.label, c.colour));
    h.frame(unplugged());
    EXPECT_EQ(h.last.tabs_enabled, c.tabs) << c.label;
  }
}

TEST(ImuMappingPane, TheProjectTabTakesNoClickWhileWriting) {
  for (const bool writing : {true, false}) {
    PaneHarness h;
    h.session.writing = writing;
    for (int i = 0; i < 4; ++i) h.frame(unplugged());  // until the form fonts are in place
    const ImRect tabs = h.last.tabs;
    // The click lands 25 pixels in from the right edge; on a narrower strip that point could miss
    // the right button, and the test would pass while writing without proving anything.
    ASSERT_GT(tabs.GetWidth(), 40.0f);
    // The "Project" radio button is the right one of the two.
    h.ui.click({tabs.Max.x - 25.0f, tabs.GetCenter().y}, [&](DrawArea& area) {
      h.last = pane::show_pane(h.session, area, unplugged(), h.handle);
    });
    EXPECT_EQ(h.session.target, writing ? ImuMappingTarget::Logger : ImuMappingTarget::Project);
    // The click must not disturb the write either: the flag is as it was before.
    EXPECT_EQ(h.session.writing, writing);
    // A click that reached the tabs while writing would have been refused
    // with the wait message; the disabled tabs take none.
    EXPECT_FALSE(h.session.status.text);
  }
}

TEST(ImuMappingPane, TheModelBoxOfALoggerOfUnknownModel) {
  EmulatedLogger emu;
  struct Case {
    std::uint8_t connected_model;
    std::optional<std::uint8_t> remembered;
    std::optional<std::uint8_t> shown;  // none: no model box
    std::optional<std::string> hint;    // none: the identity is shown
  };
  // The box appears only where a remembered choice stands in for a model the logger does not tell.
  // Without such a choice no session starts, and the pane shows the waiting hint in its place.
  const Case cases[] = {
      {kModelUnknown, kModelZod, kModelZod, std::nullopt},
      {kModelUnknown, kModelKolven2, kModelKolven2, std::nullopt},
      {kModelKolven2, kModelZod, std::nullopt, std::nullopt},  // a model it tells itself
      {kModelUnknown, std::nullopt, std::nullopt, "Waiting for the logger…"},
  };
  for (const Case& c : cases) {
    PaneHarness h;
    if (c.remembered) h.session.settings.model_choices["S1"] = *c.remembered;
    h.frame(plugged(emu.logger.link, "S1", c.connected_model));
    // The first frame sets up the session; the second is drawn with that state already in place.
    h.frame(plugged(emu.logger.link, "S1", c.connected_model));
    EXPECT_EQ(h.last.logger_model, c.shown) << int(c.connected_model);
    EXPECT_EQ(h.last.hint, c.hint) << int(c.connected_model);
  }
}

TEST(ImuMappingPane, ModelNames) {
  EXPECT_EQ(model_name(255), "Logger");
  EXPECT_EQ(model_name(0), "KOLVEN ZOD");
  EXPECT_EQ(model_name(1), "KOLVEN 2 / IMU");
  EXPECT_EQ(model_name(2), "KOLVEN Zoz");
  EXPECT_EQ(model_name(3), "KOLVEN (model unknown)");
}

TEST(ImuMappingPane, OfferPutsTheValuesIntoTheOpenProject) {
  struct Case {
    bool channels_bus;
    bool item_already;
  };
  // Three projects: without a CHANNELS bus, with a bare one, and with one whose database list
  // already holds item 34.
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    FormHarness ui;
    Project project;
    if (c.channels_bus) {
      ProjectInterface channels;
      channels.kind = InterfaceKind::Channels;
      channels.settings = InputSettings{};
      if (c.item_already) haldora_model::buses::push_bus_database(channels.databases, 34);
      project.interfaces.push_back(channels);
    }
    bool modified = false;
    ImuStatusMessage status;
    // The optional is the offer itself: while it holds a value the row of buttons is shown, and
    // emptying it closes the offer.
    std::optional<ImuConfiguration> offer = imu_test::mounting();
    haldora::file_picker::JobSlot<PaneJobResult> slot;
    ImVec2 origin;
    const auto draw = [&](DrawArea& area) {
      // Remembered from the first frame, because the click positions are given relative to where
      // the offer is drawn.
      origin = area.cursor();
      // The click draws further frames with this same function, and by then the offer may already
      // be gone.
      if (offer) pane::project_copy_offer(true, status, offer, slot, &project, &modified, imu_test::mounting(), area);
    };
    ui.frame(draw);
    ui.click({origin.x + 95.0f, origin.y + 11.0f}, draw);
    // The offer closes on failure as well; the error in the status then tells what is missing.
    EXPECT_FALSE(offer);
    if (!c.channels_bus) {
      EXPECT_EQ(status, (ImuStatusMessage{kError,
                                          "The open project has no CHANNELS bus. Add one in the configuration first."}));
      EXPECT_FALSE(modified);
      continue;
    }
    EXPECT_EQ(status, (ImuStatusMessage{kSuccess, "Written and read back. The open project has it too."}));
    EXPECT_TRUE(modified);
    const auto& databases = project.interfaces[0].databases;
    // Exactly one item with flag 34 in both cases: it is added where it was missing and not
    // doubled where it was there.
    EXPECT_EQ(std::count_if(databases.begin(), databases.end(), [](const auto& d) { return d.flag == 34; }), 1);
    const auto& inputs = std::get<InputSettings>(project.interfaces[0].settings);
    ASSERT_TRUE(inputs.imu_configuration);
    // Converted back before comparing, so the test covers the way into the project record and out
    // of it.
    EXPECT_EQ(haldora_services::imu::from_project_record(*inputs.imu_configuration), imu_test::mounting());
  }
}

TEST(ImuMappingPane, OfferIsDisabledWhileAJobRunsOrTheProjectIsLocked) {
  // Each pass blocks the offer by one cause alone: with true a job runs in an editable project,
  // with false no job runs but the project is locked.
  for (const bool job : {true, false}) {
    FormHarness ui;
    Project project;
    bool modified = false;
    ImuStatusMessage status;
    std::optional<ImuConfiguration> offer = imu_test::mounting();
    haldora::file_picker::JobSlot<PaneJobResult> slot;
    std::optional<fenwyr_core::channel::Sender<PaneJobResult>> sender;
    if (job) sender.emplace(device_test::occupy(slot));
    ImVec2 origin;
    const auto draw = [&](DrawArea& area) {
      origin = area.cursor();
      pane::project_copy_offer(/*project_editable=*/job, status, offer, slot, &project, &modified, imu_test::mounting(),
                               area);
    };
    ui.frame(draw);
    ui.click({origin.x + 95.0f, origin.y + 11.0f}, draw);
    // Both buttons are tried, at 95 and at 230 pixels; declining is blocked just as accepting is.
    ui.click({origin.x + 230.0f, origin.y + 11.0f}, draw);
    EXPECT_TRUE(offer);
    EXPECT_FALSE(status.text);
  }
}

TEST(ImuMappingPane, NoThanksClosesTheOffer) {
  FormHarness ui;
  Project project;
  bool modified = false;
  ImuStatusMessage status;
  std::optional<ImuConfiguration> offer = imu_test::mounting();
  haldora::file_picker::JobSlot<PaneJobResult> slot;
  ImVec2 origin;
  const auto draw = [&](DrawArea& area) {
    origin = area.cursor();
    pane::project_copy_offer(true, status, offer, slot, &project, &modified, imu_test::mounting(), area);
  };
  ui.frame(draw);
  // 230 pixels to the right lies the second button, which declines the offer.
  ui.click({origin.x + 230.0f, origin.y + 11.0f}, draw);
  EXPECT_FALSE(offer);
  EXPECT_FALSE(modified);
  // Declining is silent: it leaves neither a message nor a change in the project.
  EXPECT_FALSE(status.text);
}

}  // namespace imu_mapping_pane_test
