// Sending a configuration from the project window: the checks before the
// logger is asked, the IMU mapping question and its answers, the steps that
// drop a plan whose logger went away, the send with its busy and network
// questions, the cloud starters and the project's accounts joining the
// account store. The last tests run the device part's real bodies against
// the logger emulator and a publication against the S3 test server.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_service.hpp"
#include "app/config_codec.hpp"
#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_services/imu/record.hpp"
#include "haldora_services/s3.hpp"
#include "imu_fixture.hpp"
#include "panes/families.hpp"
#include "project/apply.hpp"
#include "project/send.hpp"
#include "project_fixture.hpp"
#include "s3_storage.hpp"
#include "testkit/config_build.hpp"
#include "testkit/temp_dir.hpp"

namespace project_test {
namespace project_send_test {

// The networked logger "Truck" of a model.
haldora::project::RunOnCloudTarget truck(std::string model) {
  // Leaves the cloud pick as it is by default. The tests that use it look at the model text and at
  // whether a job starts.
  haldora::project::RunOnCloudTarget target;
  target.logger_name = "Truck";
  target.model = std::move(model);
  return target;
}

namespace fs = std::filesystem;
namespace hp = haldora_model::project;
namespace dialog = haldora::project::dialog;
namespace accounts = haldora_model::accounts;
namespace zvc = haldora_services::imu::zvc;
using haldora::project::SendCheckInput;
using haldora::project::SendPlan;
using imu_test::imu_config;
using imu_test::ImuConfiguration;
using Face = zvc::HousingFace;

const std::string kWait = "Wait for the current operation to finish.";
const std::string kSchema(haldora::project::kSchemaMissing);

// A logger configuration with this IMU mounting (none: no IMU block).
std::vector<std::uint8_t> config_with(std::optional<ImuConfiguration> imu, std::string name = "") {
  imu_test::ConfigSpec spec;
  spec.name = std::move(name);
  spec.imu = imu;
  return imu_config(spec);
}

// The roll offset and the gyro bias are set even when their flags are off. The cases without flags
// thereby also show that such numbers alone do not make a mounting count as the logger's own.
ImuConfiguration faces(Face forward, Face up, bool tilt = false, bool gyro = false) {
  ImuConfiguration m;
  m.physical_number = 1;
  m.forward_axis = forward;
  m.up_axis = up;
  m.use_manual_offset = tilt;
  m.use_manual_gyro_bias_compensation = gyro;
  m.roll_manual_offset = 1.5f;
  m.gyro_z_bias = 0.25f;
  return m;
}

// Every float moved by `by`.
ImuConfiguration shifted(ImuConfiguration m, float by) {
  // Goes through pointers to the six float fields, so faces and flags stay equal and a comparison
  // can differ by these numbers alone. A float field added to the mounting has to be added here
  // too.
  for (float* f : {&m.roll_manual_offset, &m.pitch_manual_offset, &m.yaw_manual_offset, &m.gyro_x_bias,
                   &m.gyro_y_bias, &m.gyro_z_bias})
    *f += by;
  return m;
}

// A project with a Channels interface that carries an IMU mounting.
hp::Project with_imu_interface() {
  // The mounting is default-constructed, so a test can tell a project that was patched from one
  // left alone. The loop stops at the first interface with input settings, and project_imu()
  // searches in the same order and finds that one again.
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  p.name = "Truck";
  for (auto& interface : p.interfaces) {
    if (auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings)) {
      inputs->imu_configuration = haldora_model::buses::ImuConfiguration{};
      break;
    }
  }
  return p;
}

// The pointer leads into the project's own interface list. It is good as long as the project lives
// and its interfaces are not changed; null means that no interface carries a mounting.
const haldora_model::buses::ImuConfiguration* project_imu(const hp::Project& p) {
  for (const auto& interface : p.interfaces) {
    const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings);
    if (inputs && inputs->imu_configuration) return &*inputs->imu_configuration;
  }
  return nullptr;
}

// The window's own send road, with scripted bodies that record what they
// were given.
struct SendBench : ProjectBench {
  struct Sent {
    std::string name;
    std::vector<std::uint8_t> zvc;
    bool replace_cloud = false;
    bool confirmed = false;
  };

  // The road is connected first and the scripted bodies are assigned afterwards, so the
  // assignments here are the ones in force. The lambdas hold `this`, so a bench must stay where it
  // is while its seams can be called.
  SendBench() {
    give_codec();
    auto& seams = app.project_window.seams;
    haldora::project::connect_send_road(app);
    seams.apply_job_result = jobs::apply_result;
    // The input is recorded when the job body is made, not when the body runs. Tests can therefore
    // look at `checks` straight after a start call, without join or poll. The send and cloud seams
    // below record in the same way.
    seams.check_logger_job = [this](SendCheckInput input) -> haldora::project::JobBody {
      checks.push_back(input);
      return sends_status("checked");
    };
    seams.send_configuration_job = [this](SendPlan plan, bool replace_cloud, bool confirmed,
                                          std::shared_ptr<haldora::device::SendProgress>) {
      sent.push_back({plan.name, plan.zvc, replace_cloud, confirmed});
      return sends_status("sent");
    };
    seams.run_on_cloud_job = [this](hp::Project, haldora::project::CodecHandle,
                                    haldora::project::RunOnCloudTarget target, bool zoz) {
      // The model is copied here before the next line moves the target away. Swapping the two
      // lines would record an empty or unspecified model.
      cloud_runs.push_back({target.model, zoz});
      cloud_targets.push_back(std::move(target));
      return sends_status("prepared");
    };
  }

  // A plan for the logger connected now.
  std::shared_ptr<SendPlan> plan(std::vector<std::uint8_t> bytes = {}, std::optional<ImuConfiguration> logger = {}) {
    // Needs a connected logger, since the snapshot dereferences it: call connect() first. The
    // snapshot holds the logger, the link's address, the project generation and the connection
    // counter as they are now. A test that wants a stale plan must make the plan first and change
    // the app afterwards.
    auto p = std::make_shared<SendPlan>();
    p->name = "Cfg";
    p->zvc = std::move(bytes);
    p->logger_imu = logger;
    haldora::device::SendSnapshot snapshot;
    snapshot.logger = *app.device.connected_logger;
    snapshot.link_identity = app.device.link.get();
    snapshot.project_generation = app.project_window.generation;
    snapshot.connection_counter = app.project_window.connection_counter;
    p->snapshot = snapshot;
    return p;
  }
  // Null both when no dialog is open and when another kind is. The pointer leads into the app's
  // dialog and dangles once that dialog is reset or replaced.
  const dialog::ImuMappingConflict* imu_question() const {
    const auto& d = app.project_window.project_dialog;
    return d ? std::get_if<dialog::ImuMappingConflict>(&*d) : nullptr;
  }
  // Waits for the bodies to end and then takes in their messages. Ended jobs leave the list in
  // poll, so after this the next start finds no earlier check there.
  void settle_checks() {
    join();
    jobs::poll(app);
  }
  // The labels come in the order of the job list. A job that has ended is still listed until the
  // next poll, which lets tests compare labels without a race.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& job : app.project_window.jobs) out.push_back(job.label);
    return out;
  }

  std::vector<SendCheckInput> checks;
  std::vector<Sent> sent;
  // The model text and the flag that the starter derived from it, one pair for each body made. The
  // whole targets are kept in cloud_targets.
  std::vector<std::pair<std::string, bool>> cloud_runs;
  std::vector<haldora::project::RunOnCloudTarget> cloud_targets;
};

struct Send : ::testing::Test, SendBench {
  Send() { connect(); }
};

// ---- the IMU question -----------------------------------------------------------

TEST_F(Send, ImuQuestionAsksOnlyWhenTheLoggersOwnMappingWouldGo) {
  // The table shows when a logger mapping counts: two faces on different axes, or a tilt or gyro
  // flag whatever the faces are. Front with Front and Top with Bottom share an axis and have no
  // flag, so nothing would be lost. The sent side is judged likewise, which is why Top with Bottom
  // there is reported as "has none". Floats that differ by 0.0004 are equal and by 0.001 are
  // different, so the tolerance lies between the two.
  const ImuConfiguration front_top = faces(Face::Front, Face::Top);
  const struct Case {
    const char* what;
    std::optional<ImuConfiguration> logger;
    std::optional<ImuConfiguration> sent;  // none: a configuration without an IMU block
    const char* message;                   // empty: no question, the send goes on
  } cases[] = {
      {"no mounting on the logger", std::nullopt, faces(Face::Left, Face::Top), ""},
      {"not real: same-axis faces, no flags", faces(Face::Front, Face::Front), std::nullopt, ""},
      {"not real: opposite faces, no flags", faces(Face::Top, Face::Bottom), std::nullopt, ""},
      {"equal within 0.0004", front_top, shifted(front_top, 0.0004f), ""},
      {"none in the sent configuration", front_top, std::nullopt,
       "This logger has its own IMU mapping (Connector end forward, Top (label) up).\n"
       "The configuration you're sending has none, so it would be lost.\n\nKeep the logger's mapping?"},
      {"sent faces on one axis", faces(Face::Right, Face::Bottom, true), faces(Face::Top, Face::Bottom),
       "This logger has its own IMU mapping (Right side forward, Bottom up, tilt corrected).\n"
       "The configuration you're sending has none, so it would be lost.\n\nKeep the logger's mapping?"},
      {"differing", front_top, faces(Face::Back, Face::Top),
       "This logger has its own IMU mapping (Connector end forward, Top (label) up).\n"
       "The configuration you're sending has a different one.\n\nKeep the logger's mapping?"},
      {"floats differing by 0.001", front_top, shifted(front_top, 0.001f),
       "This logger has its own IMU mapping (Connector end forward, Top (label) up).\n"
       "The configuration you're sending has a different one.\n\nKeep the logger's mapping?"},
      {"only a gyro flag, faces unset", faces(Face::Default, Face::Top, false, true), faces(Face::Left, Face::Top),
       "This logger has its own IMU mapping (a tilt or gyro correction).\n"
       "The configuration you're sending has a different one.\n\nKeep the logger's mapping?"},
  };
  for (const Case& c : cases) {
    // Each case gets a bench of its own, because an open dialog or a recorded send from one case
    // would decide the next.
    SendBench bench;
    bench.connect();
    std::vector<std::string> proceeded;
    // Replaces the step after the question, so the test sees whether the road went on without
    // starting a send. The list is captured by reference and lives as long as this round of the
    // loop.
    bench.app.project_window.seams.proceed_to_send = [&](App&, std::shared_ptr<SendPlan> plan) {
      proceeded.push_back(plan->name);
    };
    haldora::project::ask_imu_mapping(bench.app, bench.plan(config_with(c.sent), c.logger));
    const auto* question = bench.imu_question();
    // No question must also mean that the plan went on. Checking the missing dialog alone would
    // pass for a plan that was dropped.
    if (std::string(c.message).empty()) {
      EXPECT_EQ(question, nullptr) << c.what;
      EXPECT_EQ(proceeded, std::vector<std::string>{"Cfg"}) << c.what;
      continue;
    }
    ASSERT_NE(question, nullptr) << c.what;
    EXPECT_TRUE(proceeded.empty()) << c.what;
    EXPECT_EQ(question->spec.message, c.message) << c.what;
    EXPECT_EQ(question->spec.title, "IMU Mapping");
    ASSERT_EQ(question->spec.buttons.size(), 3u);
    EXPECT_EQ(question->spec.buttons[0].label, "Keep the logger's");
    EXPECT_EQ(question->spec.buttons[1].label, "Use the new one");
    EXPECT_EQ(question->spec.buttons[2].label, "Cancel");
    EXPECT_EQ(question->spec.buttons[2].code, 6);
    // The dialog carries the plan, since the answer arrives in a later frame and has to continue
    // with the same bytes and snapshot.
    ASSERT_NE(question->plan, nullptr);
    EXPECT_EQ(question->plan->name, "Cfg");
  }
}

// A Zoz has no IMU: a configuration that carries a mapping is sent only
// once the user has heard so; without a mapping nothing is asked.
TEST_F(Send, AMappingForAZozIsNamedBeforeSending) {
  // The question needs both conditions: board 18 and a mapping that counts. Top with Bottom is on
  // one axis and so passes as no mapping, and the same faces that raise the question for 18 raise
  // none for 3.
  const struct Case {
    const char* what;
    std::uint64_t board;  // 18: a Zoz, 3: a ZOD
    std::optional<ImuConfiguration> sent;
    bool asked;
  } cases[] = {
      {"Zoz, mapping sent", 18, faces(Face::Front, Face::Top), true},
      {"Zoz, no IMU block sent", 18, std::nullopt, false},
      {"Zoz, faces on one axis", 18, faces(Face::Top, Face::Bottom), false},
      {"ZOD, mapping sent", 3, faces(Face::Front, Face::Top), false},
  };
  for (const Case& c : cases) {
    SendBench bench;
    bench.connect();
    // Set after connect(), so that the board of the case is the one in force when the question is
    // decided.
    bench.app.device.hardware_model = c.board;
    std::vector<std::string> proceeded;
    bench.app.project_window.seams.proceed_to_send = [&](App&, std::shared_ptr<SendPlan> plan) {
      proceeded.push_back(plan->name);
    };
    // The logger's side is empty here, which keeps the question about losing the logger's own
    // mapping out of the way.
    haldora::project::ask_imu_mapping(bench.app, bench.plan(config_with(c.sent), std::nullopt));
    const auto* question = bench.imu_question();
    if (!c.asked) {
      EXPECT_EQ(question, nullptr) << c.what;
      EXPECT_EQ(proceeded, std::vector<std::string>{"Cfg"}) << c.what;
      continue;
    }
    ASSERT_NE(question, nullptr) << c.what;
    EXPECT_TRUE(proceeded.empty()) << c.what;
    EXPECT_EQ(question->spec.message,
              "The configuration you're sending has an IMU mapping, but the KOLVEN Zoz has no IMU we know of: the "
              "mapping has no effect on this logger.\n\nSend it anyway?");
    ASSERT_EQ(question->spec.buttons.size(), 2u);
    EXPECT_EQ(question->spec.buttons[0].code, 1) << "the answer that sends";
    EXPECT_EQ(question->spec.buttons[0].label, "Send anyway");
    EXPECT_EQ(question->spec.buttons[1].code, 6);
  }
}

TEST_F(Send, ImuQuestionSpeaksTheUserLanguage) {
  // The language holds for the scope of this object. It has to be alive when the question is
  // built, because the text is put together at that moment.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  haldora::project::ask_imu_mapping(app, plan(config_with(std::nullopt), faces(Face::Front, Face::Top, true)));
  const auto* question = imu_question();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->spec.title, haldora::i18n::tr("IMU Mapping"));
  // The line above would also hold if the title had no translation and came back in English. This
  // one rules that out.
  EXPECT_NE(question->spec.title, "IMU Mapping");
  // The face name is filled into the sentence, so it needs a translation of its own. The search
  // for "forward" below finds a piece of the English frame left around it.
  EXPECT_NE(question->spec.message.find(haldora::i18n::tr("Connector end")), std::string::npos);
  EXPECT_EQ(question->spec.message.find("forward"), std::string::npos) << question->spec.message;
}

TEST_F(Send, KeepingTheLoggersMappingPatchesTheBytesAndTheProject) {
  // The project needs an interface with a mounting, because keeping the logger's mapping writes to
  // two places: the bytes of the plan and the project in the window.
  app.project_window.project = with_imu_interface();
  const ImuConfiguration logger = imu_test::mounting();
  haldora::project::keep_logger_imu_mapping(app, plan(config_with(faces(Face::Back, Face::Top)), logger));
  ASSERT_EQ(sent.size(), 1u) << status();
  // The result has two layers: the outer one is empty when the bytes cannot be read, the inner one
  // when they hold no IMU block. Both are checked before the double dereference.
  const auto patched = zvc::read_imu_block(sent[0].zvc);
  ASSERT_TRUE(patched && *patched);
  EXPECT_EQ(**patched, logger);
  const auto* in_project = project_imu(app.project_window.project);
  ASSERT_NE(in_project, nullptr);
  // The project stores the mounting in a record type of its own, so the expected value goes
  // through the same conversion before it is compared.
  EXPECT_EQ(*in_project, haldora_services::imu::to_project_record(logger));
  // The window's project now differs from its file, so it has to count as modified. Otherwise the
  // kept mapping could be lost without a question about saving.
  EXPECT_TRUE(app.project_window.project_modified);
  EXPECT_EQ(labels(), std::vector<std::string>{"Sending configuration"});
}

TEST_F(Send, AMappingThatCannotBeKeptEndsTheRoadWithItsReason) {
  app.project_window.project = with_imu_interface();
  std::vector<std::uint8_t> bytes = config_with(faces(Face::Back, Face::Top));
  // Adding 1 makes the stored checksum wrong whatever its value was. The cast wraps 255 to 0, so
  // the byte changes in that case too.
  bytes.back() = static_cast<std::uint8_t>(bytes.back() + 1);  // the last block's checksum
  haldora::project::keep_logger_imu_mapping(app, plan(bytes, imu_test::mounting()));
  EXPECT_EQ(status(),
            "The logger's IMU mapping could not be kept: The logger's configuration has a bad checksum, so it is not "
            "changed.");
  EXPECT_TRUE(app.project_window.project_status_is_error);
  EXPECT_TRUE(sent.empty());
  // The failure must leave the project alone as well. If the project were patched before the bytes
  // were found bad, the window would show a mapping that was never sent.
  EXPECT_FALSE(app.project_window.project_modified);
  EXPECT_EQ(*project_imu(app.project_window.project), haldora_model::buses::ImuConfiguration{});
}

TEST_F(Send, APlanWhoseLoggerWentAwayDropsSilentlyAtEachStep) {
  using Step = std::function<void(App&, std::shared_ptr<SendPlan>)>;
  // Each entry point that takes a plan has to compare the snapshot itself, because any of them can
  // be reached from a dialog answered some frames after the plan was made. The lambdas fix the
  // extra arguments so that all five fit one signature.
  const struct {
    const char* what;
    Step step;
  } steps[] = {
      {"keep the logger's", haldora::project::keep_logger_imu_mapping},
      {"use the new one", haldora::project::proceed_to_send},
      {"send", [](App& a, auto p) { haldora::project::start_send_configuration(a, std::move(p), true); }},
      {"send after the network question", [](App& a, auto p) { haldora::project::start_confirmed_send(a, p, false); }},
      {"cloud folder check", haldora::project::start_check_cloud_folder},
  };
  // Each change breaks one part of the snapshot: the logger's presence, its serial, the connection
  // counter or the project generation. The connection case keeps the same serial, as when a logger
  // is unplugged and comes back, and must still drop the plan.
  const struct {
    const char* what;
    std::function<void(SendBench&)> change;
  } changes[] = {
      {"disconnected", [](SendBench& b) { b.app.device.connected_logger.reset(); }},
      {"another logger", [](SendBench& b) { b.app.device.connected_logger->serial = "S2"; }},
      {"another connection", [](SendBench& b) { ++b.app.project_window.connection_counter; }},
      {"another project", [](SendBench& b) { ++b.app.project_window.generation; }},
  };
  for (const auto& step : steps) {
    for (const auto& change : changes) {
      SendBench bench;
      bench.connect();
      // The plan is made before the change below, so its snapshot holds the old state. In the
      // other order it would match and the step would go on.
      auto p = bench.plan(config_with(faces(Face::Back, Face::Top)), imu_test::mounting());
      change.change(bench);
      step.step(bench.app, p);
      EXPECT_TRUE(bench.labels().empty()) << step.what << ", " << change.what;
      EXPECT_FALSE(bench.app.project_window.project_dialog.has_value()) << step.what << ", " << change.what;
      EXPECT_EQ(bench.status(), "<none>") << step.what << ", " << change.what;
      EXPECT_FALSE(bench.app.project_window.project_modified) << step.what << ", " << change.what;
    }
  }
}

// ---- the send ---------------------------------------------------------------------

// The logger is held (here by a transfer under way) when the send asks; the
// mark left from the frame's start alone does not decide it.
TEST_F(Send, ABusyLoggerRefusesTheSend) {
  // Tagging the transfer marks it as under way. The refusal must come from this live state, as the
  // next test shows that the `logger_busy` mark does not refuse a send by itself.
  app.project_window.transfer->tag = 7;
  haldora::project::start_send_configuration(app, plan(config_with(std::nullopt)), false);
  EXPECT_EQ(status(), "The logger is busy. Wait for the running operation to finish, then run again.");
  EXPECT_TRUE(app.project_window.project_status_is_error);
  EXPECT_TRUE(labels().empty());
  EXPECT_TRUE(sent.empty());
}

// A mark left from the start of the frame by a job that has ended since (the
// save before Run, Run's own read of the logger) does not refuse the send.
TEST_F(Send, AJobThatEndedThisFrameDoesNotRefuseTheSend) {
  // Nothing is running here, only the mark is set. If the mark decided, a Run that saves first
  // would be refused because of its own save.
  app.project_window.logger_busy = true;
  haldora::project::start_send_configuration(app, plan(config_with(std::nullopt)), false);
  EXPECT_EQ(labels(), std::vector<std::string>{"Sending configuration"});
  EXPECT_EQ(sent.size(), 1u);
  // The job really started, so it is waited for and taken in before the fixture goes away.
  join();
  jobs::poll(app);
}

TEST_F(Send, ASendIsShownAsALoggerJobWithItsProgress) {
  // The plan carries no cloud status, so there is no cloud question and the send starts within
  // this call.
  haldora::project::proceed_to_send(app, plan(config_with(faces(Face::Left, Face::Top))));
  ASSERT_EQ(labels(), std::vector<std::string>{"Sending configuration"});
  // A reference into the job list. It is used before poll, which takes ended jobs off the list and
  // would leave it dangling.
  const auto& job = app.project_window.jobs.front();
  // The send works on the plan's own bytes, so the window's project need not be held while it
  // runs.
  EXPECT_FALSE(job.holds_project);
  EXPECT_NE(job.shared_cell, nullptr);
  EXPECT_TRUE(haldora::project::logger_job_label(app.project_window.jobs));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].replace_cloud);
  // `confirmed` stays false here. It matters for a network link, where an unencrypted send is
  // first put to the user.
  EXPECT_FALSE(sent[0].confirmed) << "over USB nothing needs accepting";
  join();
  jobs::poll(app);
  EXPECT_EQ(status(), "sent");
}

TEST_F(Send, TheCloudQuestionComesBeforeTheSendWhenThereIsOne) {
  namespace st = haldora::cloud_sync::sync_status;
  st::Differs differs;
  differs.name = "Road";
  // An empty status and the answers "no copy" and "same" let the send start at once. The two that
  // ask are a copy that differs and a copy that could not be checked: in both, the logger might
  // later switch back to a configuration other than the one being sent.
  const struct Case {
    const char* what;
    std::optional<haldora::cloud_sync::CloudSyncStatus> cloud;
    std::string message;              // empty: no question, the send starts
    std::vector<std::uint8_t> codes;  // the answers offered
  } cases[] = {
      {"not looked at", std::nullopt, "", {}},
      {"no cloud copy", st::NoCloudCopy{}, "", {}},
      {"the same configuration", st::Same{}, "", {}},
      {"another configuration",
       differs,
       "This ZOD has a different configuration in the cloud (\"Road\").\nNext time it connects to 4G, it will switch "
       "back to that one.\n\nReplace the cloud configuration with \"Cfg\" as well?\nThe old one is kept as a backup.",
       {0, 1, 6}},
      {"cannot check, key missing",
       st::CannotCheck{"b/f/config.zvc", "Its cloud login is encrypted and this PC doesn't have the key.", true},
       "This ZOD may have a configuration in the cloud, but HALDORA can't check.\nIts cloud login is encrypted and "
       "this PC doesn't have the key.\n\nIf it has one, it will switch back to it next time it connects to 4G.",
       {3, 2, 1, 6}},
  };
  for (const Case& c : cases) {
    SendBench bench;
    bench.connect();
    auto p = bench.plan(config_with(std::nullopt));
    // The cloud status travels in the plan. proceed_to_send reads it there, so the question needs
    // no second look at the cloud.
    p->cloud = c.cloud;
    haldora::project::proceed_to_send(bench.app, p);
    const auto& d = bench.app.project_window.project_dialog;
    const auto* conflict = d ? std::get_if<dialog::CloudConflict>(&*d) : nullptr;
    if (c.message.empty()) {
      EXPECT_EQ(conflict, nullptr) << c.what;
      EXPECT_EQ(bench.labels(), std::vector<std::string>{"Sending configuration"}) << c.what;
      continue;
    }
    ASSERT_NE(conflict, nullptr) << c.what;
    EXPECT_TRUE(bench.labels().empty()) << c.what << ": nothing is sent before the answer";
    EXPECT_EQ(conflict->spec.title, "Cloud configuration") << c.what;
    EXPECT_EQ(conflict->spec.message, c.message) << c.what;
    std::vector<std::uint8_t> codes;
    // The codes are collected in button order, so the comparison also fixes the order in which the
    // answers are shown.
    for (const auto& button : conflict->spec.buttons) codes.push_back(button.code);
    EXPECT_EQ(codes, c.codes) << c.what;
    // Compares the pointers and not the contents: the answer has to continue with this very plan.
    EXPECT_EQ(conflict->plan, p) << c.what;
  }
}

// ---- the checks before the logger is asked -------------------------------------------

TEST_F(Send, ChecksBeforeTheLoggerIsAsked) {
  // Each setup changes the one thing its case is about. The refusals also set a current file, so
  // that the question about an unsaved project cannot be what stops them.
  struct Case {
    const char* what;
    std::function<void(SendBench&)> setup;
    std::string status;      // "<none>" when nothing was said
    bool unsaved_question;
    bool checks;
  };
  const std::vector<Case> cases = {
      {"a current file skips the question", [](SendBench& b) { b.app.project_window.current_file = "/p/a.zpf"; },
       "<none>", false, true},
      {"a name given earlier skips it", [](SendBench& b) { b.app.project_window.unsaved_project_name = "Van"; },
       "<none>", false, true},
      {"unsaved and unnamed asks", [](SendBench&) {}, "<none>", true, false},
      {"no schema", [](SendBench& b) {
         b.app.project_window.codec.reset();
         b.app.project_window.current_file = "/p/a.zpf";
       }, kSchema, false, false},
      {"a job holds the project",
       [](SendBench& b) {
         b.app.project_window.current_file = "/p/a.zpf";
         // The body does nothing, but the job stays listed until it is polled, and its last
         // argument marks it as holding the project. That is enough for the refusal, whether or
         // not the thread has ended.
         b.start("Saving /p/a.zpf", [](JobSender&) {}, true);
       },
       kWait, false, false},
      {"exceeded limits",
       [](SendBench& b) {
         b.app.project_window.current_file = "/p/a.zpf";
         // Two snapshot files against a limit of one. The message has to give both numbers, so
         // that the user knows what to remove.
         b.app.project_window.project.snapshot_files.resize(2);
       },
       "The configuration was not sent. 2 snapshot files: the logger supports 1 snapshot file.", false, false},
  };
  for (const Case& c : cases) {
    SendBench bench;
    bench.connect();
    c.setup(bench);
    haldora::project::start_send_checks(bench.app, bench.app.device.link);
    EXPECT_EQ(bench.status(), c.status) << c.what;
    const auto& d = bench.app.project_window.project_dialog;
    EXPECT_EQ(d && std::holds_alternative<dialog::UnsavedProject>(*d), c.unsaved_question) << c.what;
    // At most one check is made, and it is recorded as soon as the body is built, so no join is
    // needed before counting.
    EXPECT_EQ(bench.checks.size(), c.checks ? 1u : 0u) << c.what;
    if (c.unsaved_question) {
      const auto& unsaved = std::get<dialog::UnsavedProject>(*d);
      EXPECT_EQ(unsaved.name, bench.app.project_window.project.name);
      // The dialog remembers what to do after the answer as a variant. A link handle stands for
      // sending to the connected logger; run on cloud puts its own plan there instead.
      EXPECT_TRUE(std::holds_alternative<haldora::app::LinkHandle>(unsaved.send));
    }
  }
}

// The three rounds show that an unmodified project keeps its identifier and a modified one gets a
// new one each time. The modified mark is set once and still holds in the third round, so starting
// a check does not clear it.
TEST_F(Send, AModifiedProjectGetsANewIdentifierOnEverySend) {
  app.project_window.current_file = "/p/a.zpf";
  const auto first = app.project_window.project.uuid;
  haldora::project::start_check_logger(app, app.device.link);
  settle_checks();
  EXPECT_EQ(app.project_window.project.uuid, first) << "an unchanged project keeps its identifier";
  app.project_window.project_modified = true;
  haldora::project::start_check_logger(app, app.device.link);
  settle_checks();
  const auto second = app.project_window.project.uuid;
  haldora::project::start_check_logger(app, app.device.link);
  settle_checks();
  const auto third = app.project_window.project.uuid;
  EXPECT_NE(second, first);
  EXPECT_NE(third, second);
  // The upper four bits of byte 6 hold the version: a byte 0x4A shifted right by 4 gives 4. In the
  // next line the top two bits of byte 8 must be 1 and 0: 0xA3 & 0xC0 is 0x80, which passes for
  // 0x80 to 0xBF.
  EXPECT_EQ(second[6] >> 4, 4) << "version 4";
  EXPECT_EQ(second[8] & 0xC0, 0x80) << "RFC 4122 variant";
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[1].project->uuid, second) << "the job sends what the window now holds";
  // The job works on a copy of the project. The new identifier has to be set in the window before
  // that copy is made, or the logger would hold another identifier than the window.
  EXPECT_EQ(checks[2].project->uuid, third);
  // The snapshot is asserted first because the next lines dereference it. It ties the result of
  // the check to this link and this logger, so that a later step can notice a change.
  ASSERT_TRUE(checks[0].snapshot.has_value());
  EXPECT_EQ(checks[0].snapshot->link_identity, app.device.link.get());
  EXPECT_EQ(checks[0].snapshot->logger.serial, "S1");
}

TEST_F(Send, TheNameGivenInTheUnsavedQuestionIsSentUnlessTheProjectHasAFile) {
  // Both names are there in the second round. Once the project has a file, its own name wins over
  // the one typed in the unsaved question, although that one is still set.
  app.project_window.unsaved_project_name = "Van 3";
  haldora::project::start_check_logger(app, app.device.link);
  settle_checks();
  app.project_window.current_file = "/p/a.zpf";
  haldora::project::start_check_logger(app, app.device.link);
  settle_checks();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].name, "Van 3");
  // The name is put in twice, beside the project and inside the copy that is sent. The window's
  // project must not take it over, as the last check shows.
  EXPECT_EQ(checks[0].project->name, "Van 3");
  EXPECT_EQ(checks[1].name, app.project_window.project.name);
  EXPECT_EQ(app.project_window.project.name, "New Project") << "the window's project keeps its name";
}

TEST_F(Send, APendingLoadIsDroppedWithItsNote) {
  // Both starters can meet a load that waits for its turn. They drop it because its result would
  // replace the project that is being sent.
  const struct {
    const char* what;
    std::function<void(App&)> start;
    const char* note;
  } starts[] = {
      {"send", [](App& a) { haldora::project::start_check_logger(a, a.device.link); },
       "The load from the logger was dropped: a configuration is being sent to the logger."},
      {"run on cloud", [](App& a) { haldora::project::start_run_on_cloud(a, truck("Zoz")); },
       "The load from the logger was dropped: a configuration is being put in the cloud."},
  };
  for (const auto& s : starts) {
    // With an error already on the status line the note stays away, as an error the user has not
    // read yet matters more. The load is dropped in both rounds.
    for (const bool error_shown : {false, true}) {
      SendBench bench;
      bench.connect();
      bench.app.project_window.current_file = "/p/a.zpf";
      bench.app.project_window.parked_load = bench.app.device.link;
      if (error_shown) haldora::project::set_status_error(bench.app, haldora::i18n::Text::verbatim("Earlier failure"));
      s.start(bench.app);
      EXPECT_EQ(bench.app.project_window.parked_load, nullptr) << s.what;
      EXPECT_EQ(bench.status(), error_shown ? "Earlier failure" : s.note) << s.what;
      EXPECT_EQ(bench.app.project_window.project_status_is_error, error_shown) << s.what;
      EXPECT_EQ(bench.labels().size(), 1u) << s.what << ": the start goes on";
      // Waits for the scripted body before the bench it belongs to is destroyed.
      bench.join();
    }
  }
}

TEST_F(Send, ANamedSendTakesThePathAndTheLowerCaseExtension) {
  std::vector<std::pair<std::string, std::string>> named;
  // This seam receives the path and the extension apart. The path keeps its spelling for opening
  // and for the label, while the extension is lowered so that "XML" and "xml" choose the same
  // road.
  app.project_window.seams.named_send_job = [&](fs::path path, std::string extension, SendCheckInput input) {
    named.emplace_back(path.string(), extension);
    // A named send reads its configuration from the file. The window's project is left out of the
    // input, so unsaved edits cannot slip into it.
    EXPECT_FALSE(input.project.has_value());
    EXPECT_EQ(input.link, app.device.link);
    return sends_status("named");
  };
  // The extension is what follows the last dot of the file name: "archive.v2.Zpf" gives "zpf". A
  // name whose only dot comes first, such as ".hidden", has none, and neither has "plain".
  for (const char* path : {"/cfg/Truck.XML", "/cfg/.hidden", "/cfg/archive.v2.Zpf", "/cfg/plain"})
    haldora::project::start_named_send(app, haldora::project::gather_job_input(app, app.device.link), path);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Sending /cfg/Truck.XML", "Sending /cfg/.hidden",
                                                "Sending /cfg/archive.v2.Zpf", "Sending /cfg/plain"}));
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{
                       {"/cfg/Truck.XML", "xml"}, {"/cfg/.hidden", ""}, {"/cfg/archive.v2.Zpf", "zpf"}, {"/cfg/plain", ""}}));
  for (const auto& job : app.project_window.jobs) EXPECT_FALSE(job.holds_project);
  // Without the codec the start is refused before a job is made, so the list stays at the four
  // from above.
  app.project_window.codec.reset();
  haldora::project::start_named_send(app, {}, "/cfg/x.xml");
  EXPECT_EQ(status(), kSchema);
  EXPECT_EQ(labels().size(), 4u);
}

// ---- the cloud starters -------------------------------------------------------------

TEST_F(Send, RunOnCloudMarksAZozLoggerByItsModelText) {
  // A current file keeps the question about an unsaved project away, so each of the four calls
  // below reaches the job.
  app.project_window.current_file = "/p/a.zpf";
  for (const char* model : {"Zoz PRO 2", "kolven pro", "ZOD", ""})
    haldora::project::start_run_on_cloud(app, truck(model));
  // In these cases the flag follows the word "pro" in any case: "Zoz PRO 2" and "kolven pro" set
  // it, "ZOD" and an empty model do not. A plain "Zoz" does not set it either, as the test after
  // this one shows.
  EXPECT_EQ(cloud_runs, (std::vector<std::pair<std::string, bool>>{
                            {"Zoz PRO 2", true}, {"kolven pro", true}, {"ZOD", false}, {"", false}}));
  for (const auto& job : app.project_window.jobs) {
    EXPECT_EQ(job.label, "Reading the logger's configuration and preparing the files");
    EXPECT_FALSE(job.holds_project);
  }
}

TEST_F(Send, ALoggerPickedInTheCloudBrowserStartsThePreparationOnce) {
  app.project_window.current_file = "/p/a.zpf";
  // The pick carries the folder and the serial separately. The target takes the serial as its
  // logger name and keeps the whole pick, including the configuration's identifier, for the later
  // steps.
  haldora::cloud_browser::CloudLoggerPick pick;
  pick.account.bucket = "fleet";
  pick.folder = "ZOV03_SN1234567";
  pick.serial = "SN1234567";
  pick.model_name = "Zoz";
  pick.config_guid = "00112233445566778899aabbccddeeff";
  app.cloud_pick = pick;
  // The pick is noticed by a hook that runs once a frame, so the test calls that hook by hand. It
  // is asserted first because an empty hook could not be called.
  const auto frame_step = haldora::project::family_hooks().frame_step;
  ASSERT_NE(frame_step, nullptr);
  frame_step(app);
  EXPECT_FALSE(app.cloud_pick);
  // The second call stands for the next frame. The pick must be gone by then, or a preparation
  // would start in every frame.
  frame_step(app);
  ASSERT_EQ(cloud_targets.size(), 1u);
  EXPECT_EQ(cloud_targets[0].logger_name, "SN1234567");
  EXPECT_EQ(cloud_targets[0].model, "Zoz");
  EXPECT_EQ(cloud_targets[0].pick.folder, "ZOV03_SN1234567");
  EXPECT_EQ(cloud_targets[0].pick.config_guid, pick.config_guid);
  EXPECT_EQ(cloud_runs, (std::vector<std::pair<std::string, bool>>{{"Zoz", false}}));
}

TEST_F(Send, RunOnCloudRefusalsAreErrorMessages) {
  const struct {
    const char* what;
    std::function<void(SendBench&)> setup;
    std::string message;  // empty: the unsaved question
  } cases[] = {
      {"no schema", [](SendBench& b) { b.app.project_window.codec.reset(); }, kSchema},
      {"exceeded limits",
       [](SendBench& b) {
         b.app.project_window.current_file = "/p/a.zpf";
         b.app.project_window.project.snapshot_files.resize(3);
       },
       "The configuration was not put in the cloud. 3 snapshot files: the logger supports 1 snapshot file."},
      {"unsaved and unnamed", [](SendBench&) {}, ""},
  };
  for (const auto& c : cases) {
    SendBench bench;
    // The bench is not connected, because putting a configuration in the cloud does not need a
    // logger at this PC. The "no schema" case also has no current file and still reports the
    // schema, so that check comes before the unsaved question.
    c.setup(bench);
    haldora::project::start_run_on_cloud(bench.app, truck("Zoz pro"));
    EXPECT_TRUE(bench.labels().empty()) << c.what;
    const auto& d = bench.app.project_window.project_dialog;
    // These refusals open a dialog, whereas the send to a connected logger puts its refusals on
    // the status line.
    ASSERT_TRUE(d.has_value()) << c.what;
    if (c.message.empty()) {
      const auto* unsaved = std::get_if<dialog::UnsavedProject>(&*d);
      ASSERT_NE(unsaved, nullptr) << c.what;
      // The unsaved question holds the whole plan, so that after the answer the road can go on to
      // the same target. The pointer inside the variant is checked as well, since the variant
      // could hold an empty one.
      const auto* pending = std::get_if<std::shared_ptr<haldora::project::RunOnCloudPlan>>(&unsaved->send);
      ASSERT_TRUE(pending && *pending) << c.what;
      EXPECT_EQ((*pending)->target.model, "Zoz pro");
    } else {
      const auto* error = std::get_if<dialog::ErrorMessage>(&*d);
      ASSERT_NE(error, nullptr) << c.what;
      EXPECT_EQ(error->text, c.message);
    }
  }
}

TEST_F(Send, APublicationIsLabelledByItsTrimmedBucketAndAnswersInADialog) {
  // The numbers are positions in the dialog variant: 6 is Information and 8 is ErrorMessage, as
  // the reads below confirm. Adding or moving an alternative before them shifts these numbers.
  const struct {
    bool fails;
    std::size_t variant;
  } cases[] = {{false, 6}, {true, 8}};
  for (const auto& c : cases) {
    SendBench bench;
    // The publisher runs on the job's thread and reads `c` by reference. That holds because the
    // join below comes before the loop goes on to the next case.
    bench.app.project_window.seams.publisher = [&](const haldora::project::PublishRequest& request)
        -> std::expected<std::string, std::string> {
      if (c.fails) return std::unexpected("Upload of " + request.folder + "/config.zvc failed");
      return "Published to " + request.folder;
    };
    haldora::project::PublishRequest request;
    // Blanks and a tab around the bucket must not reach the label. Typed or pasted names often
    // carry them.
    request.bucket = "  fleet-logs \t";
    request.folder = "TRUCK_SN1";
    haldora::project::start_publish(bench.app, request);
    EXPECT_EQ(bench.labels(), std::vector<std::string>{"Publishing to fleet-logs/TRUCK_SN1"});
    bench.join();
    jobs::poll(bench.app);
    const auto& d = bench.app.project_window.project_dialog;
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->index(), c.variant);
    if (c.fails) EXPECT_EQ(std::get<dialog::ErrorMessage>(*d).text, "Upload of TRUCK_SN1/config.zvc failed");
    else EXPECT_EQ(std::get<dialog::Information>(*d).text, "Published to TRUCK_SN1");
  }
}

// The plan has no cloud part, so there is nothing to replace. The message still says that the
// upload to the logger is done, since the overwrite comes after it and its failure does not undo
// the send.
TEST_F(Send, OverwritingWithoutACloudPartSaysSo) {
  haldora::project::start_overwrite_cloud(app, plan(config_with(std::nullopt)));
  EXPECT_EQ(labels(), std::vector<std::string>{"Overwriting the cloud configuration"});
  join();
  jobs::poll(app);
  EXPECT_EQ(status(), "Configuration uploaded; the cloud copy was not changed: Nothing to overwrite.");
}

// ---- the project's accounts ---------------------------------------------------------

accounts::CloudAccount cloud(std::string bucket, std::string endpoint, std::string label = "") {
  // Every account starts enabled and with a key text. The key is there so that the tests can see
  // it being kept in the project and left out of the store.
  accounts::CloudAccount a;
  a.bucket = std::move(bucket);
  a.endpoint = std::move(endpoint);
  a.label = std::move(label);
  a.access_key = "AK";
  a.secret_key = "project-secret";
  a.aes_key = "key text";
  a.enabled = 1;
  return a;
}

struct AccountsBench {
  // This names the folder without creating it. A folder that exists afterwards therefore proves
  // that something was saved, which NoChangeWritesNothing relies on.
  AccountsBench() { app.project_window.account_store.folder = dir.path() / "accounts"; }
  accounts::AccountStore& store() { return app.project_window.account_store; }
  hp::ProjectGeneral& general() { return app.project_window.project.general; }
  void remember() { haldora::project::jobs::remember_project_accounts(app); }
  std::string status() const {
    return app.project_window.project_status ? app.project_window.project_status->str() : "<none>";
  }
  // Declared before the app, so the folder outlives it: members are destroyed in reverse order.
  testkit::TempDir dir;
  App app;
};
struct Accounts : ::testing::Test, AccountsBench {};

TEST_F(Accounts, AnFtpAccountIsAddedOnceWithoutItsKeys) {
  accounts::FtpAccount ftp;
  ftp.label = "Depot";
  ftp.password = "sealed";
  ftp.aes_key = "k";
  ftp.encrypted_password = 1;
  general().ftp = ftp;
  general().use_ftp = 1;
  // The second call has to recognise the account that the first one added, even though the stored
  // one lacks the password and the key.
  remember();
  remember();
  ASSERT_EQ(store().ftp_accounts.size(), 1u);
  EXPECT_EQ(store().ftp_accounts[0].label, "Depot");
  // The key stays with the project. Without it a sealed password could not be opened, so the
  // password is dropped too and its mark goes back to 0; keeping the mark would describe a
  // password that is not there.
  EXPECT_TRUE(store().ftp_accounts[0].aes_key.empty());
  EXPECT_TRUE(store().ftp_accounts[0].password.empty()) << "a password sealed for the project's key";
  EXPECT_EQ(store().ftp_accounts[0].encrypted_password, 0);
  EXPECT_TRUE(fs::exists(dir.path() / "accounts" / "ftps"));
  EXPECT_EQ(status(), "<none>");
}

TEST_F(Accounts, MobileSettingsTakeAStoredLabelOrAFreeOne) {
  accounts::MobileAccount taken;
  taken.label = "Cell";
  taken.apn = "other.apn";
  accounts::MobileAccount numbered;
  numbered.label = "Mobile Config 1";
  numbered.apn = "x";
  // "Cell" is taken by a setting with another APN, so the project's setting needs a new label. The
  // base is its APN, or "Mobile Config" when there is none, followed by the first free number:
  // with "Mobile Config 1" stored it becomes "Mobile Config 2". "  OTHER.apn " equals "other.apn"
  // once trimmed and compared without case, so nothing is added.
  const struct {
    const char* what;
    std::vector<accounts::MobileAccount> stored;
    std::string apn;
    std::string label;  // the project's label afterwards
    std::size_t count;
  } cases[] = {
      {"label taken, no APN", {taken}, "", "Mobile Config 1", 2},
      {"label taken, the next number free", {taken, numbered}, "", "Mobile Config 2", 3},
      {"label taken, APN as the base", {taken}, "internet", "internet 1", 2},
      {"the same setting, APN trimmed and in another case", {taken}, "  OTHER.apn ", "Cell", 1},
  };
  for (const auto& c : cases) {
    AccountsBench bench;
    bench.store().mobile_settings = c.stored;
    accounts::MobileAccount mobile;
    mobile.label = "Cell";
    mobile.apn = c.apn;
    bench.general().mobile = mobile;
    bench.general().use_mobile = 1;
    bench.remember();
    // The label is written back into the project as well, so that project and store go on naming
    // the same setting.
    EXPECT_EQ(bench.general().mobile->label, c.label) << c.what;
    ASSERT_EQ(bench.store().mobile_settings.size(), c.count) << c.what;
    EXPECT_EQ(bench.store().mobile_settings.back().label, c.label) << c.what;
  }
}

TEST_F(Accounts, TheSameMobileSettingKeepsItsStoredPinWhenTheProjectHasNone) {
  accounts::MobileAccount stored;
  stored.label = "Stored";
  stored.apn = "internet";
  stored.pin = "1234";
  stored.pin_size = 4;
  stored.use_pin = 1;
  store().mobile_settings = {stored};
  // The project's setting starts as a copy of the stored one and then loses its PIN in all three
  // fields: text, size and use mark. The new time server shows that the rest is still refreshed.
  accounts::MobileAccount mobile = stored;
  mobile.label = "Project";
  mobile.pin.clear();
  mobile.pin_size = 0;
  mobile.use_pin = 0;
  mobile.ntp_server = "pool.ntp.org";
  general().mobile = mobile;
  general().use_mobile = 1;
  remember();
  ASSERT_EQ(store().mobile_settings.size(), 1u);
  // An empty PIN in the project means that it does not know one, not that the stored one should
  // go. Text and use mark must stay together, as a mark without a PIN would be useless.
  EXPECT_EQ(store().mobile_settings[0].pin, "1234");
  EXPECT_EQ(store().mobile_settings[0].use_pin, 1);
  EXPECT_EQ(store().mobile_settings[0].ntp_server, "pool.ntp.org");
  EXPECT_EQ(general().mobile->label, "Stored");
}

TEST_F(Accounts, AMatchingBucketRenamesTheProjectsAccountAndRefreshesTheStoredOne) {
  store().cloud_accounts = {cloud("fleet", "https://s3.example.test", "Fleet storage")};
  store().cloud_accounts[0].aes_key.clear();
  accounts::CloudAccount mine = cloud(" FLEET ", "HTTPS://s3.example.test/", "mine");
  mine.region = "eu-west-3";
  general().cloud = mine;
  remember();
  ASSERT_EQ(store().cloud_accounts.size(), 1u);
  EXPECT_EQ(general().cloud.label, "Fleet storage");
  const auto& refreshed = store().cloud_accounts[0];
  EXPECT_EQ(refreshed.label, "Fleet storage");
  // The project's region and secret go into the stored account, so the store follows a change made
  // in a project. The key text does not go along.
  EXPECT_EQ(refreshed.region, "eu-west-3");
  EXPECT_EQ(refreshed.secret_key, "project-secret");
  EXPECT_TRUE(refreshed.aes_key.empty());
  EXPECT_EQ(general().cloud.aes_key, "key text") << "the project keeps its own key";
  EXPECT_TRUE(fs::exists(dir.path() / "accounts" / "aws"));
}

TEST_F(Accounts, AProjectNeverRedirectsOrEmptiesAStoredCloudAccount) {
  // Two files that exist, next to "/gone/creds.json", which does not. The cases need both kinds
  // because a path counts only when it names a file.
  const fs::path here = dir.write("here.json", "{}");
  const fs::path there = dir.write("there.json", "{}");
  struct Case {
    const char* what;
    accounts::CloudAccount stored;
    accounts::CloudAccount project;
    std::size_t count;
    std::string project_label;
    std::string stored_secret;  // of the first stored account
    std::string stored_path;
    std::string project_path;
  };
  auto with_path = [](accounts::CloudAccount a, std::string path) {
    a.json_file_path = std::move(path);
    return a;
  };
  // Sets the secret together with the mark that says whether it is sealed. The two have to move as
  // one, otherwise a sealed text would be taken for a plain secret.
  auto with_secret = [](accounts::CloudAccount a, std::string secret, std::uint8_t sealed) {
    a.secret_key = std::move(secret);
    a.encrypt_pass = sealed;
    return a;
  };
  // The first case keeps the endpoint out of a refresh: the same bucket at "b.test" becomes a
  // second account "fleet_1" and "a.test" stays. An empty secret leaves the stored secret and its
  // mark alone. A credential path is replaced only if the stored one names no file and the
  // project's does; a folder, as in the last case, is no file.
  const std::vector<Case> cases = {
      {"same bucket, another endpoint: added under a free label", cloud("fleet", "https://a.test", "fleet"),
       cloud("fleet", "https://b.test"), 2, "fleet_1", "project-secret", "", ""},
      {"an empty secret keeps the stored one and its form", with_secret(cloud("fleet", "e", "F"), "sealed", 1),
       with_secret(cloud("fleet", "e"), "", 0), 1, "F", "sealed", "", ""},
      {"the stored credential file wins when it is there", with_path(cloud("fleet", "e", "F"), here.string()),
       with_path(cloud("fleet", "e"), there.string()), 1, "F", "project-secret", here.string(), here.string()},
      {"the project's file replaces a stored path that names none",
       with_path(cloud("fleet", "e", "F"), "/gone/creds.json"), with_path(cloud("fleet", "e"), there.string()), 1,
       "F", "project-secret", there.string(), there.string()},
      {"a path that names no file replaces nothing", with_path(cloud("fleet", "e", "F"), "/gone/creds.json"),
       with_path(cloud("fleet", "e"), dir.path().string()), 1, "F", "project-secret", "/gone/creds.json",
       dir.path().string()},
  };
  for (const Case& c : cases) {
    AccountsBench bench;
    bench.store().cloud_accounts = {c.stored};
    // Without this the key left by cloud() would itself be a difference from what the store keeps.
    bench.store().cloud_accounts[0].aes_key.clear();  // as the store keeps them
    bench.general().cloud = c.project;
    bench.remember();
    const auto& list = bench.store().cloud_accounts;
    ASSERT_EQ(list.size(), c.count) << c.what;
    EXPECT_EQ(bench.general().cloud.label, c.project_label) << c.what;
    // The entry used for the project is the last one in each case: the added one in the first
    // case, the single one in the others.
    EXPECT_EQ(list.back().label, c.project_label) << c.what;
    EXPECT_EQ(list.front().endpoint, c.stored.endpoint) << c.what << ": never redirected";
    EXPECT_EQ(list.front().secret_key, c.stored_secret) << c.what;
    EXPECT_EQ(list.front().json_file_path, c.stored_path) << c.what;
    // When the stored file wins, the project takes over its path too. When neither path names a
    // file, both sides keep what they had.
    EXPECT_EQ(bench.general().cloud.json_file_path, c.project_path) << c.what;
    for (const auto& a : list) EXPECT_TRUE(a.aes_key.empty()) << c.what;
  }
}

TEST_F(Accounts, NoChangeWritesNothing) {
  store().cloud_accounts = {cloud("fleet", "e", "F")};
  // The key is cleared before the copy into the project below, so both sides are equal and there
  // is really nothing to change.
  store().cloud_accounts[0].aes_key.clear();
  general().cloud = store().cloud_accounts[0];
  general().cloud.label = "F";
  accounts::WifiNetwork wifi;
  wifi.name = "Yard";
  store().wifi_networks = {wifi};
  general().wifi = wifi;
  general().use_wifi = 1;
  remember();
  EXPECT_FALSE(fs::exists(dir.path() / "accounts")) << "nothing was written";
  // The new Wi-Fi name would be worth storing, but neither the cloud account nor the network is
  // enabled any more. Unused settings must not fill the store.
  general().cloud.enabled = 0;
  general().wifi.name = "Depot";
  general().use_wifi = 0;
  remember();
  EXPECT_FALSE(fs::exists(dir.path() / "accounts")) << "nothing the project enables";
  // Only the switch changes, and now "Depot" is added beside "Yard". This proves that it was the
  // switch that held it back before.
  general().use_wifi = 1;
  remember();
  ASSERT_EQ(store().wifi_networks.size(), 2u);
  EXPECT_TRUE(fs::exists(dir.path() / "accounts" / "wifilist"));
}

TEST_F(Accounts, AFailedSaveIsShownAndTheStoreKeepsTheChange) {
  // The store's folder is an ordinary file, so nothing can be written below it and the save fails
  // for any user.
  store().folder = dir.write("not-a-folder", "x");
  general().cloud = cloud("fleet", "e");
  remember();
  EXPECT_TRUE(status().starts_with("Saving the cloud accounts failed: ")) << status();
  EXPECT_TRUE(app.project_window.project_status_is_error);
  // The change stays in memory although the disk refused it, so the account can be used in this
  // session. The label comes from the bucket, as the account had none.
  ASSERT_EQ(store().cloud_accounts.size(), 1u);
  EXPECT_EQ(general().cloud.label, "fleet");
}

// ---- against the logger emulator and the S3 test server --------------------------------

using config_test::service;

// The program's own road and bodies over an emulated logger.
struct EmulatedRoad : ProjectBench {
  // Builds the app around an emulated logger on a USB or a TCP link. The logger starts with a
  // mounting and the project without one, so a run of the checks on it meets the IMU question
  // first. The current file is set to keep the unsaved question away.
  explicit EmulatedRoad(bool network) {
    testkit::emu::EmuSetup setup;
    setup.config = config_with(imu_test::mounting(), "On the logger");
    if (network) {
      tcp.emplace(setup);
      link = tcp->link;
      emulator = tcp->emulator;
    } else {
      usb.emplace(setup);
      link = usb->link;
      emulator = usb->emulator;
    }
    haldora::project::connect_send_road(app);
    // Installed after the road is connected, so the seams for the device part hold the program's
    // own bodies and not scripted ones.
    haldora::project::install_send_bodies(app);
    app.project_window.seams.apply_job_result = jobs::apply_result;
    app.project_window.codec = std::make_shared<haldora::app::ProgramCodec>(service());
    app.project_window.project = testkit::config_build::ProjectBuilder().name("Bench").build();
    app.project_window.current_file = "/p/bench.zpf";
    app.device.link = link;
    haldora::device::ConnectedLogger logger;
    logger.serial = "1234567";
    app.device.connected_logger = logger;
  }
  void settle() {
    join();
    jobs::poll(app);
  }
  // One of the two is filled, depending on `network`. `link` and `emulator` point to the parts of
  // the filled one, so the tests need not know which it is.
  std::optional<device_test::TcpLogger> tcp;
  std::optional<device_test::UsbLogger> usb;
  std::shared_ptr<kolven_link::LoggerLink> link;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
};

TEST(SendRoad, KeepingTheLoggersMappingReachesTheLogger) {
  EmulatedRoad road(false);
  // The check runs for real: it reads the logger's configuration over the link, builds the
  // project's and compares the two mountings. The question appears only after settle() has taken
  // in its result.
  haldora::project::start_send_checks(road.app, road.link);
  ASSERT_EQ(road.app.project_window.jobs.size(), 1u) << road.status();
  road.settle();
  ASSERT_TRUE(road.app.project_window.project_dialog.has_value()) << road.status();
  auto* question = std::get_if<dialog::ImuMappingConflict>(&*road.app.project_window.project_dialog);
  ASSERT_NE(question, nullptr) << road.status();
  EXPECT_NE(question->spec.message.find(haldora::project::kImuNoneReason), std::string::npos);
  // The plan is copied out before the dialog is reset, because `question` points into that dialog.
  // The reset comes before the next step, as it does when the user answers.
  auto plan = question->plan;
  road.app.project_window.project_dialog.reset();
  haldora::project::keep_logger_imu_mapping(road.app, plan);
  ASSERT_EQ(road.app.project_window.jobs.size(), 1u) << road.status();
  EXPECT_EQ(road.app.project_window.jobs[0].label, "Sending configuration");
  road.settle();
  EXPECT_EQ(road.status(), "Configuration Uploaded Successfully");
  // Reads the mounting from what the emulator now stores, not from the plan. This shows that the
  // patched bytes arrived and were accepted.
  const auto stored = zvc::read_imu_block(road.emulator->state().config);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, imu_test::mounting());
  EXPECT_EQ(road.app.device.imu_mounting, imu_test::mounting()) << "the strip shows what the logger runs now";
  EXPECT_EQ(road.app.project_window.name_on_logger, "Bench");
}

// The bit rate CAN 0 runs at in a configuration as the logger holds it.
std::optional<std::uint32_t> can0_bit_rate(std::span<const std::uint8_t> zvc) {
  // Decodes the bytes with the program's own codec into a fresh project and looks for the CAN
  // interface with index 0. Empty means that the bytes could not be loaded or that they hold no
  // such bus, so both make a comparison with an expected rate fail.
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  if (!service()->load_into(p, zvc, true)) return std::nullopt;
  for (const auto& interface : p.interfaces) {
    const auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings);
    if (bus && interface.kind == haldora_model::buses::InterfaceKind::Can && interface.index == 0)
      return bus->bit_rate;
  }
  return std::nullopt;
}

// Run sends what the window shows: an edit the user has not saved goes to
// the logger, and the text a project was loaded with goes only while it is
// unedited. A loaded text the editor cannot show in full is refused once
// edited rather than sent as it was.
TEST(SendRoad, RunSendsTheEditedProjectNotTheTextItWasLoadedWith) {
  // The two bit rates tell the sources apart. The kept text says 1000000 and the window's project
  // says 250000, so the rate on the logger shows which one was sent.
  const struct Case {
    const char* what;
    bool unshown_items;
    bool modified;
    std::optional<std::uint32_t> received;  // none: nothing reaches the logger
    const char* status_start;
  } cases[] = {
      {"edited, nothing kept", false, true, 250000, "Configuration Uploaded Successfully"},
      {"kept text, unedited", true, false, 1000000, "Configuration Uploaded Successfully"},
      {"kept text, edited", true, true, std::nullopt,
       "The configuration was not sent. This configuration has 1 item(s) the editor cannot show"},
  };
  for (const Case& c : cases) {
    EmulatedRoad road(false);
    hp::Project stored = testkit::config_build::ProjectBuilder().name("Bench").can_bus(0).build();
    for (auto& interface : stored.interfaces)
      if (auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings)) {
        bus->bit_rate = 1000000;
        // A bus with nothing on it is left out of the configuration.
        bus->hardware_filters.push_back({std::string("All"), 0, 0, 0x7FF, 1, 0, 1, 0});
      }
    // The text is built while the project still has 1000000, before the copy below is changed.
    // That makes it the text the project was loaded with.
    auto xml = service()->build_xml(stored);
    ASSERT_TRUE(xml) << c.what;
    hp::Project shown = stored;
    // The listed item marks the text as holding something the editor cannot show. Unedited, the
    // text goes out as it is; edited, building from the window would lose the item, so the send is
    // refused.
    if (c.unshown_items) shown.preserved_configuration = hp::PreservedConfiguration{*xml, {"<Odd/>"}};
    // What the bus editor changed.
    for (auto& interface : shown.interfaces)
      if (auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings)) bus->bit_rate = 250000;
    road.app.project_window.project = shown;
    road.app.project_window.project_modified = c.modified;
    // A copy of the logger's bytes from before the send. The refused case compares with it to show
    // that nothing was written.
    const std::vector<std::uint8_t> before = road.emulator->state().config;
    haldora::project::start_send_checks(road.app, road.link);
    road.settle();
    // The logger's own mounting would be lost: "Use the new one".
    if (road.app.project_window.project_dialog) {
      if (auto* question = std::get_if<dialog::ImuMappingConflict>(&*road.app.project_window.project_dialog)) {
        // As above, the plan is taken out before the dialog goes. The refused case never gets
        // here, as its check ends without a question.
        auto plan = question->plan;
        road.app.project_window.project_dialog.reset();
        haldora::project::proceed_to_send(road.app, plan);
        road.settle();
      }
    }
    EXPECT_TRUE(road.status().starts_with(c.status_start)) << c.what << ": " << road.status();
    if (c.received) {
      EXPECT_EQ(can0_bit_rate(road.emulator->state().config), c.received) << c.what;
    } else {
      EXPECT_EQ(road.emulator->state().config, before) << c.what;
    }
  }
}

// A networked Zod whose bucket folder holds another configuration: Run asks
// first, and "Update logger and cloud" leaves the cloud holding exactly what
// the logger received, with the old copy kept beside it.
TEST(SendRoad, UpdatingLoggerAndCloudReplacesTheCloudCopyWithWhatTheLoggerGot) {
  haldora_services::testing::S3Storage storage;
  ASSERT_TRUE(storage.running());
  const std::string folder = "ZOV03_SN1234567";
  EmulatedRoad road(false);
  // The bucket folder carries the name of the logger's serial, which is how the check finds the
  // cloud copy that belongs to this logger.
  road.app.device.connected_logger->serial = folder;
  accounts::CloudAccount account = storage.account(haldora_services::s3::kTypeCompatible);
  account.connection_type = 0;
  account.port = storage.port();
  account.enabled = 1;
  road.app.project_window.project.general.cloud = account;

  hp::Project other = testkit::config_build::ProjectBuilder().name("Cloud copy").build();
  // Flips all bits of one byte, so the cloud copy gets another identifier even if the builder
  // gives both projects the same one. With equal identifiers the copy could pass for the same
  // configuration.
  other.uuid[0] ^= 0xFF;
  other.general.cloud = account;
  const auto old_copy = service()->build_zvc(other);
  ASSERT_TRUE(old_copy);
  const std::string old_text(old_copy->begin(), old_copy->end());
  {
    // The inner block closes the stream, and that writes its buffer out. Without it the check
    // could read an empty or partial object.
    std::ofstream out(storage.object_file("logs", folder + "/config.zvc"), std::ios::binary);
    out << old_text;
  }

  haldora::project::start_send_checks(road.app, road.link);
  road.settle();
  if (road.app.project_window.project_dialog) {
    // The mounting question comes first here too and is answered with "Use the new one".
    // proceed_to_send then finds the cloud status in the plan and opens the next question by
    // itself, without another job to wait for.
    if (auto* imu = std::get_if<dialog::ImuMappingConflict>(&*road.app.project_window.project_dialog)) {
      auto plan = imu->plan;
      road.app.project_window.project_dialog.reset();
      haldora::project::proceed_to_send(road.app, plan);
    }
  }
  ASSERT_TRUE(road.app.project_window.project_dialog.has_value()) << road.status();
  const auto* question = std::get_if<dialog::CloudConflict>(&*road.app.project_window.project_dialog);
  ASSERT_NE(question, nullptr) << road.status();
  EXPECT_NE(question->spec.message.find("(\"Cloud copy\")"), std::string::npos) << question->spec.message;
  EXPECT_EQ(storage.stored("logs", folder + "/config.zvc"), old_text) << "nothing changes before the answer";

  // "Update logger and cloud", as the dialog answers it.
  auto plan = question->plan;
  // The send takes the plan's bytes with it.
  const std::vector<std::uint8_t> planned = plan->zvc;
  road.app.project_window.project_dialog.reset();
  // Goes through the seam that the road has connected; `true` asks for the cloud copy to be
  // replaced as well.
  road.app.project_window.seams.start_send_configuration(road.app, plan, true);
  road.settle();
  const std::vector<std::uint8_t> received = road.emulator->state().config;
  ASSERT_FALSE(planned.empty());
  // The cloud is compared with the received bytes below, so it is first made sure that the logger
  // got exactly what was planned. An empty plan is ruled out above, as two empty vectors would be
  // equal.
  ASSERT_EQ(received, planned) << road.status();
  const std::optional<std::string> cloud = storage.stored("logs", folder + "/config.zvc");
  ASSERT_TRUE(cloud);
  EXPECT_EQ(*cloud, std::string(received.begin(), received.end()));
  std::size_t backups = 0;
  // The backup's name is not fixed by this test. It looks through the files beside the object and
  // counts those with the old content, leaving out the object itself.
  for (const auto& entry : fs::directory_iterator(storage.object_file("logs", "").parent_path()))
    if (entry.path() != storage.object_file("logs", folder + "/config.zvc"))
      backups += testkit::TempDir::read(entry.path()) == old_text ? 1 : 0;
  EXPECT_EQ(backups, 1u) << "the old copy is kept as a backup";

  EXPECT_EQ(road.status(), "Configuration uploaded; the cloud copy was overwritten too");
  ASSERT_TRUE(road.app.project_window.project_dialog.has_value());
  const auto* outcome = std::get_if<dialog::CloudOutcome>(&*road.app.project_window.project_dialog);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->spec.message, "Logger and cloud updated.\nThe old cloud configuration is kept as a backup.");
}

TEST(SendRoad, OverTheNetworkTheUnencryptedSendIsAskedFirst) {
  for (const bool yes : {false, true}) {
    EmulatedRoad road(true);
    ASSERT_NE(road.link, nullptr);
    // This plan is made without a snapshot; the link in it is what tells the send that it would go
    // over the network.
    auto plan = std::make_shared<SendPlan>();
    plan->name = "Net";
    plan->zvc = config_with(std::nullopt, "Net");
    plan->link = road.link;
    // Copied before the start, because the send may move the bytes out of the plan.
    const std::vector<std::uint8_t> bytes = plan->zvc;
    haldora::project::start_send_configuration(road.app, plan, false);
    ASSERT_TRUE(road.app.project_window.project_dialog.has_value());
    const auto* warning = std::get_if<dialog::NetworkSendWarning>(&*road.app.project_window.project_dialog);
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(road.app.project_window.jobs.empty());
    EXPECT_TRUE(haldora::project::modal_pending(road.app)) << "the logger is kept for the question";
    // The answer as the dialog gives it.
    if (yes) {
      // The answer is read from the dialog before the dialog is reset, since `warning` points into
      // it.
      haldora::project::start_confirmed_send(road.app, warning->plan, warning->replace_cloud);
      road.app.project_window.project_dialog.reset();
      road.settle();
      EXPECT_EQ(road.status(), "Configuration Uploaded Successfully");
      EXPECT_EQ(road.emulator->state().config, bytes);
    } else {
      road.app.project_window.project_dialog.reset();
      // After a "no" the logger still holds the configuration it was set up with, "On the logger",
      // and not the one named "Net".
      EXPECT_NE(road.emulator->state().config, bytes);
    }
  }
}

// The question before a network send names the cloud Secret Key only when
// the project would send it readable, and every form of it is translated.
TEST(SendRoad, TheNetworkQuestionNamesAReadableSecretKey) {
  struct Case {
    const char* what;
    bool enabled;
    std::uint8_t type;
    std::string secret;
    std::uint8_t encrypt;
    bool named;
  };
  // A text already sealed with a key. It is recognised from its own form, so it counts as
  // unreadable although the account's mark for encryption is 0.
  const std::string sealed = haldora_model::aes_gcm::seal_unless_sealed("a longer secret key", "key text").value();
  // The first case is the one that warns: storage on, a secret present, not marked for encryption,
  // not sealed, and not a Google account. Each of the others changes one of these points and takes
  // the warning away.
  const Case cases[] = {
      {"plain key", true, haldora_services::s3::kTypeCompatible, "secret", 0, true},
      {"cloud storage off", false, haldora_services::s3::kTypeCompatible, "secret", 0, false},
      {"no key", true, haldora_services::s3::kTypeCompatible, "", 0, false},
      {"marked for encryption", true, haldora_services::s3::kTypeAws, "secret", 1, false},
      {"already sealed", true, haldora_services::s3::kTypeAws, sealed, 0, false},
      {"Google account", true, haldora_services::s3::kTypeGcs, "secret", 0, false},
  };
  for (const Case& c : cases) {
    SendPlan plan;
    plan.project = haldora_model::project::new_project();
    auto& cloud = plan.project->general.cloud;
    cloud.enabled = c.enabled ? 1 : 0;
    cloud.s3_type = c.type;
    cloud.secret_key = c.secret;
    cloud.encrypt_pass = c.encrypt;
    const std::string question = haldora::project::network_send_question(plan);
    EXPECT_EQ(question.find(haldora::project::kSecretOverNetworkWarning) != std::string::npos, c.named) << c.what;
    EXPECT_TRUE(question.ends_with("Send the configuration now?")) << c.what;
    // Set after the English checks, and it ends with this round of the loop, so the next case is
    // read in English again.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_NE(std::string(haldora::i18n::tr(question)), question) << c.what << ": untranslated";
  }
  // Without a project there is no secret to judge, so the question has to do without the warning
  // and not fail.
  SendPlan without_project;
  EXPECT_EQ(haldora::project::network_send_question(without_project).find("Secret Key"), std::string::npos);
}

TEST(SendRoad, APublicationReachesTheS3TestServer) {
  haldora_services::testing::S3Storage storage;
  ASSERT_TRUE(storage.running());
  testkit::TempDir dir;
  // Sends the record of pending publications to the test's folder, so that the test does not touch
  // the user's own file.
  haldora_services::cloud_pending::set_pending_file_path(dir.path() / "CloudPending.json");
  ProjectBench bench;
  bench.app.project_window.seams.apply_job_result = jobs::apply_result;
  haldora::project::install_send_bodies(bench.app);
  haldora::project::PublishRequest request;
  request.account = storage.account(haldora_services::s3::kTypeCompatible);
  request.bucket = " logs ";
  request.folder = "TRUCK_SN1234567";
  // The four bytes are compared with the stored object below, where the explicit length 4 states
  // how much of the literal counts.
  request.files = {{"config.zvc", {1, 2, 3, 4}, "application/octet-stream"}};
  request.record = haldora_services::cloud_pending::PendingKind::config("Bench", "00112233445566778899aabbccddeeff");
  haldora::project::start_publish(bench.app, request);
  bench.join();
  jobs::poll(bench.app);
  // Put back before the assertions that follow. A failing one leaves the test at once, and the
  // path would then stay set for the tests after it.
  haldora_services::cloud_pending::set_pending_file_path(std::nullopt);
  ASSERT_TRUE(bench.app.project_window.project_dialog.has_value());
  const auto* info = std::get_if<dialog::Information>(&*bench.app.project_window.project_dialog);
  // On a failure the text of the error dialog is printed, so the reason given by the server is
  // seen and not just a null pointer.
  ASSERT_NE(info, nullptr) << (std::holds_alternative<dialog::ErrorMessage>(*bench.app.project_window.project_dialog)
                                   ? std::get<dialog::ErrorMessage>(*bench.app.project_window.project_dialog).text.english()
                                   : "another dialog");
  EXPECT_EQ(info->text, "Published 1 file to bucket \"logs\", folder TRUCK_SN1234567/.");
  EXPECT_EQ(storage.stored("logs", "TRUCK_SN1234567/config.zvc"), std::string("\x01\x02\x03\x04", 4));
  EXPECT_TRUE(fs::exists(dir.path() / "CloudPending.json"));
}

}  // namespace project_send_test
}  // namespace project_test
