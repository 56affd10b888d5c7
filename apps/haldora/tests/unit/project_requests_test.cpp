// The project requests: the operation guard, new projects, the parked load
// from the logger, dropped files, the close, and the cloud-step
// continuation.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "project_fixture.hpp"

namespace project_test {
namespace project_requests_test {

namespace request = haldora::project::request;
namespace dialog = haldora::project::dialog;

// The guard's refusal text, compared word for word by the tests in which something else is still
// running.
constexpr const char* kWait = "Wait for the current operation to finish.";

class ProjectRequests : public ProjectFixture {
 protected:
  ProjectRequests() {
    // The logger load answers with a loaded project.
    app.project_window.seams.logger_load_job = [this](haldora::app::LinkHandle link, haldora::project::CodecHandle) {
      // Recorded when the load is started, not when its job body runs, so a test can tell a
      // started load from a finished one.
      loads_started.push_back(link);
      return haldora::project::JobBody([](JobSender& sender) {
        sender.send(JobMessage(ProjectJobResult(job_result::LoggerConfigurationLoaded{})));
      });
    };
  }
  std::vector<haldora::app::LinkHandle> loads_started;
};

TEST_F(ProjectRequests, GuardRefusesWhileAnOperationRuns) {
  struct Case {
    const char* what;
    // The guard is passed in by reference because it must outlive the call: the file dialog counts
    // as open only as long as the BusyGuard exists.
    std::function<void(ProjectBench&, Gate&, std::optional<haldora::file_picker::BusyGuard>&)> busy;
  };
  const std::vector<Case> cases = {
      {"open dialog",
       [](ProjectBench& t, Gate&, auto& guard) { guard = haldora::file_picker::begin_job(t.app.context, "Open Project"); }},
      {"job holds the project",
       [](ProjectBench& t, Gate& gate, auto&) { t.start("Saving /p.zpf", [&gate](JobSender&) { gate.wait(); }, true); }},
  };
  for (const Case& c : cases) {
    ProjectBench t;
    t.give_codec();
    Gate gate;
    std::optional<haldora::file_picker::BusyGuard> guard;
    c.busy(t, gate, guard);
    // An unchanged generation afterwards shows that the refused request did not install a new
    // project.
    const auto generation = t.app.project_window.generation;
    jobs::begin_operation(t.app, request::NewProject{}, t.app.context);
    EXPECT_EQ(t.status(), kWait) << c.what;
    EXPECT_TRUE(t.app.project_window.project_status_is_error) << c.what;
    EXPECT_EQ(t.app.project_window.generation, generation) << c.what;
    EXPECT_FALSE(t.app.project_window.project_dialog) << c.what;
    // Opening the gate is harmless in the dialog case, where no job waits on it. In the job case
    // it must come before the join, and the join must come before the gate goes out of scope,
    // because the job refers to it.
    gate.open();
    t.join();
  }
}

// The request is not lost while the question is open: it travels inside the dialog, path included,
// and no job is started for it.
TEST_F(ProjectRequests, UnsavedChangesAskFirst) {
  app.project_window.project_modified = true;
  jobs::begin_operation(app, request::OpenFile{"/p.zpf"}, app.context);
  ASSERT_TRUE(app.project_window.project_dialog);
  const auto* save = std::get_if<dialog::SaveChanges>(&*app.project_window.project_dialog);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(std::get<request::OpenFile>(save->request).path, "/p.zpf");
  EXPECT_TRUE(app.project_window.jobs.empty());
}

TEST_F(ProjectRequests, NewProjectIsLoadedOnlyWithACodec) {
  for (const bool codec : {true, false}) {
    ProjectBench t;
    if (codec) t.give_codec();
    // Leftovers of an earlier project: its file, an editor generation, a selection and an open
    // editor. A new project must clear them all, with or without a codec, or they would point into
    // a project that is gone.
    t.app.project_window.current_file = "/old.zpf";
    t.app.project_window.editor_generations[{10, 1}] = 4;
    t.app.scheme.window.selection = {2, 1, 0, 3};
    t.app.scheme.window.open_editor = haldora::scheme::OpenEditor{4, 0};
    jobs::begin_operation(t.app, request::NewProject{}, t.app.context);
    const auto& window = t.app.project_window;
    EXPECT_EQ(t.status(), "New project");
    EXPECT_FALSE(window.project_status_is_error);
    EXPECT_EQ(window.generation, 1u);
    // This is the one result that depends on the codec. Without it the new project is still
    // installed, but it does not count as a loaded configuration.
    EXPECT_EQ(window.configuration_loaded, codec);
    EXPECT_FALSE(window.current_file);
    EXPECT_TRUE(window.editor_generations.empty());
    // The map is emptied, but the counter stands at 1 and does not return to 0.
    EXPECT_EQ(window.editor_generations_counter, 1u);
    // A new project is not empty: it comes with its 11 interfaces.
    EXPECT_EQ(window.project.interfaces.size(), 11u);
    EXPECT_EQ(t.app.scheme.window.selection, haldora::scheme::PendingSelection{});
    EXPECT_FALSE(t.app.scheme.window.open_editor);
  }
}

// Project and XML files can be saved back to, so they become the current file, whatever the case
// of their extension. A log is only a source, so "/work/log.zvd" leaves no current file. None of
// these paths needs to exist.
TEST_F(ProjectRequests, OpenedProjectKeepsItsFileAsTheCurrentFile) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/work/a.zpf", "/work/a.zpf"}, {"/work/B.XML", "/work/B.XML"}, {"/work/log.zvd", std::nullopt}};
  for (const auto& [source, current] : cases) {
    ProjectBench t;
    haldora_model::project::Project project;
    project.source_file = source;
    jobs::install_project(t.app, std::move(project), true);
    EXPECT_EQ(t.app.project_window.current_file, current ? std::optional<std::filesystem::path>(*current) : std::nullopt)
        << source;
  }
}

TEST_F(ProjectRequests, LoadParkedDuringASendStartsAfterIt) {
  give_codec();
  connect();
  Gate gate;
  // Started without the flag that holds the project, so it is the busy logger that makes the load
  // wait.
  start("Sending configuration", [&gate](JobSender& sender) {
    gate.wait();
    sender.send(JobMessage(ProjectJobResult(job_result::ConfigurationSent{haldora::i18n::Text::known("sent"), "c"})));
  });
  // This step sets logger_busy for the running send. Without it the load would find the logger
  // free and start at once.
  jobs::frame_step(app);
  ASSERT_TRUE(app.project_window.logger_busy);
  const auto link = app.device.link;
  jobs::load_from_logger_when_free(app, link, app.context);
  EXPECT_EQ(status(), "Waiting for the logger: the configuration loads when it is free.");
  EXPECT_FALSE(app.project_window.project_status_is_error);
  // A frame during the send must leave the load parked.
  jobs::frame_step(app);
  EXPECT_TRUE(loads_started.empty()) << "the send still runs";
  gate.open();
  join();
  // One step is enough to take the send's result, free the logger and start the parked load with
  // the link it was parked with.
  jobs::frame_step(app);
  ASSERT_EQ(loads_started.size(), 1u);
  EXPECT_EQ(loads_started[0], link);
  EXPECT_FALSE(app.project_window.parked_load);
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  EXPECT_EQ(app.project_window.jobs[0].label, "Loading the logger configuration");
  EXPECT_TRUE(app.project_window.jobs[0].holds_project);
  join();
  jobs::frame_step(app);
  // The send's result is applied before the load's, so the loaded configuration has the last word.
  EXPECT_EQ(applied, (std::vector<std::string>{"kind 4", "kind 5"}));
}

// Another request applied while a load is parked drops the load; its own
// error in the status line stays.
TEST_F(ProjectRequests, RequestInBetweenDropsTheParkedLoad) {
  struct Case {
    const char* what;
    std::function<void(ProjectBench&)> before;
    haldora::project::ProjectRequest request;
    std::string status;
    bool error;
  };
  const std::string dropped = "The load from the logger was dropped: something else was done first.";
  Gate gate;
  // The first two requests go ahead, and the notice about the dropped load takes the place of
  // their own message, such as "New project". The last two are refused, and their error is what
  // the user has to see, so it wins over the notice.
  const std::vector<Case> cases = {
      {"open", [](ProjectBench&) {}, request::OpenFile{"/missing/p.zpf"}, dropped, false},
      {"new", [](ProjectBench&) {}, request::NewProject{}, dropped, false},
      {"refused open",
       [&gate](ProjectBench& t) { t.start("Importing a.dbc", [&gate](JobSender&) { gate.wait(); }); },
       request::OpenFile{"/missing/p.zpf"}, "Wait for the library imports to finish.", true},
      {"log without codec", [](ProjectBench& t) { t.app.project_window.codec.reset(); },
       request::ProjectFromLog{"/r.zvd"}, std::string(haldora::project::kSchemaMissing), true},
  };
  for (const Case& c : cases) {
    ProjectBench t;
    t.give_codec();
    // Parked directly, so no logger has to be connected or busy for this.
    t.app.project_window.parked_load = identity_link();
    c.before(t);
    jobs::begin_operation(t.app, c.request, t.app.context);
    // The load is dropped even when the request that came in between was itself refused.
    EXPECT_FALSE(t.app.project_window.parked_load) << c.what;
    EXPECT_EQ(t.status(), c.status) << c.what;
    EXPECT_EQ(t.app.project_window.project_status_is_error, c.error) << c.what;
    gate.open();
    t.join();
  }
}

// The logger is free here, so the call starts its load at once and does not park it. The older
// parked load has to go, or the next free frame would load a second time.
TEST_F(ProjectRequests, LoadByHandReplacesAParkedOne) {
  give_codec();
  connect();
  app.project_window.parked_load = identity_link();
  jobs::load_from_logger_when_free(app, app.device.link, app.context);
  EXPECT_FALSE(app.project_window.parked_load);
  ASSERT_EQ(loads_started.size(), 1u);
  join();
  // This is the step in which a load still parked would start, since the logger is free again.
  jobs::frame_step(app);
  EXPECT_TRUE(loads_started.size() == 1u) << "the parked load never runs as well";
}

// These requests go straight to apply_request, which refuses a load that cannot run now. Parking
// it is left to load_from_logger_when_free. The first refusal is about the missing codec; once
// that is there, the busy logger is the reason.
TEST_F(ProjectRequests, LoadRefusalsNameTheirCause) {
  jobs::apply_request(app, request::LoadFromLogger{identity_link()}, app.context);
  EXPECT_EQ(status(), std::string(haldora::project::kSchemaMissing));
  EXPECT_TRUE(app.project_window.project_status_is_error);
  give_codec();
  app.project_window.logger_busy = true;
  jobs::apply_request(app, request::LoadFromLogger{identity_link()}, app.context);
  EXPECT_EQ(status(), "The logger is busy. Load the configuration again when it is free.");
  EXPECT_TRUE(loads_started.empty());
}

TEST(ProjectOpenFile, TakesProjectFilesAndConfigurationsOnly) {
  // The extension is taken from the last dot of the file name, in any case, and needs a name
  // before it. So "a.b.xml" is taken, while ".zpf" is a name without an extension, "files/xml" has
  // no dot, and "files/p.zpf.bak" ends in something else.
  const struct {
    const char* path;
    bool taken;
  } cases[] = {
      {"files/Truck A.zpf", true}, {"files/TRUCK.ZPF", true}, {"config.XML", true}, {"a.b.xml", true},
      {"trip_1234567_20240101_120000.zvd", false}, {"zpf", false}, {".zpf", false}, {"..", false},
      {"files/p.zpf.bak", false}, {"files/xml", false}, {"files/p.", false},
  };
  for (const auto& c : cases) {
    const auto reference = haldora::project::open_file(c.path, 7);
    EXPECT_EQ(reference.has_value(), c.taken) << c.path;
    if (reference) {
      // The path is passed on exactly as given, with its case and folders, and so is the number
      // that came with it.
      EXPECT_EQ(*reference, (haldora::project::FileReference{c.path, 7})) << c.path;
    }
  }
}

// A project from a log goes through the operation guard: it reads the log at
// once, asks about unsaved changes first, waits for a running open, and
// without the schema only gives its notice.
TEST_F(ProjectRequests, ProjectFromALogGoesThroughTheGuard) {
  const std::string label = "Reading the configuration of /logs/r.zvd";
  // Shared by all cases but used only by "opening", which is why it is opened for that case alone
  // at the end of the loop.
  Gate gate;
  const struct {
    const char* what;
    std::function<void(ProjectBench&)> before;
    std::vector<std::string> labels;
    std::string status;
    bool asks_save;
  } cases[] = {
      {"free", [](ProjectBench&) {}, {label}, "<none>", false},
      {"modified", [](ProjectBench& t) { t.app.project_window.project_modified = true; }, {}, "<none>", true},
      {"opening", [&gate](ProjectBench& t) { t.start("Opening /p.zpf", [&gate](JobSender&) { gate.wait(); }, true); },
       {"Opening /p.zpf"}, kWait, false},
      {"no schema", [](ProjectBench& t) { t.app.project_window.codec.reset(); }, {}, std::string(haldora::project::kSchemaMissing),
       false},
  };
  for (const auto& c : cases) {
    ProjectBench t;
    t.give_codec();
    // A body that does nothing, so no log has to exist and the job leaves only its label to check.
    t.app.project_window.seams.log_job = [](std::string, haldora::project::CodecHandle) {
      return haldora::project::JobBody([](JobSender&) {});
    };
    c.before(t);
    // Despite its name, this gives the notice only without a codec. With one, it sends a
    // project-from-log request through the guard.
    haldora::project::schema_missing_notice(t.app, "/logs/r.zvd");
    // In the "opening" case the only label is that of the job already running, which shows that
    // the refused request added none.
    std::vector<std::string> labels;
    for (const auto& job : t.app.project_window.jobs) labels.push_back(job.label);
    EXPECT_EQ(labels, c.labels) << c.what;
    EXPECT_EQ(t.status(), c.status) << c.what;
    const auto& pending = t.app.project_window.project_dialog;
    const auto* save = pending ? std::get_if<dialog::SaveChanges>(&*pending) : nullptr;
    EXPECT_EQ(save != nullptr, c.asks_save) << c.what;
    if (save) {
      const auto* asked = std::get_if<request::ProjectFromLog>(&save->request);
      ASSERT_NE(asked, nullptr) << c.what;
      EXPECT_EQ(asked->path, "/logs/r.zvd");
    }
    if (std::string(c.what) == "opening") gate.open();
    t.join();
  }
}

// A dropped file takes the same way as one opened by hand. The frame step empties the queue and
// starts the job without looking for the file, so a missing file is reported only when the job's
// result is applied.
TEST_F(ProjectRequests, DroppedProjectFileOpens) {
  const std::filesystem::path path = "/nonexistent-folder/dropped.zpf";
  app.dropped.project_opens.push_back(path);
  jobs::frame_step(app);
  EXPECT_TRUE(app.dropped.project_opens.empty());
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  EXPECT_EQ(app.project_window.jobs[0].label, "Opening " + path.string());
  EXPECT_TRUE(app.project_window.jobs[0].holds_project);
  join();
  jobs::frame_step(app);
  // The open failed: its first line in the status line, the whole text in
  // an error message.
  EXPECT_TRUE(status().starts_with("Could not open " + path.string() + ": ")) << status();
  EXPECT_TRUE(app.project_window.project_status_is_error);
  ASSERT_TRUE(app.project_window.project_dialog);
  EXPECT_TRUE(std::holds_alternative<dialog::ErrorMessage>(*app.project_window.project_dialog));
}

TEST_F(ProjectRequests, CloseAsksAboutUnsavedChangesAndNamesRunningJobs) {
  app.project_window.project_modified = true;
  // The last argument stands for the user closing the window. With unsaved changes that only
  // raises the question, and exit_now stays false.
  haldora::app::frame_logic(app, std::nullopt, true);
  EXPECT_FALSE(app.exit_now);
  ASSERT_TRUE(app.project_window.project_dialog);
  const auto& save = std::get<dialog::SaveChanges>(*app.project_window.project_dialog);
  EXPECT_TRUE(std::holds_alternative<request::Exit>(save.request));

  // "Don't Save" runs the Exit: the close goes ahead and waits for the save
  // job that runs.
  Gate gate;
  start("Saving /p.zpf", [&gate](JobSender&) { gate.wait(); }, true);
  app.project_window.project_dialog.reset();
  // Carries on with a request after its question was answered. It is given an Exit here, not a
  // load, and does not ask about the changes again although the project is still modified.
  jobs::finish_logger_load(app, request::Exit{}, app.context);
  EXPECT_TRUE(app.project_window.close_confirmed);
  // No new close is requested in this frame. The confirmed close alone makes frame_logic look at
  // the running jobs and put the label of the save into the prompt.
  haldora::app::frame_logic(app, std::nullopt, false);
  EXPECT_FALSE(app.exit_now);
  EXPECT_EQ(app.close_prompt, std::optional<std::string>("Saving /p.zpf"));
  gate.open();
  join();
  // The question stays until the user answers it, also once the save it
  // named has ended: the window never closes by itself under the user.
  haldora::app::frame_logic(app, std::nullopt, false);
  EXPECT_FALSE(app.exit_now);
  EXPECT_EQ(app.close_prompt, std::optional<std::string>("Saving /p.zpf"));
}

TEST_F(ProjectRequests, OpenProjectPickerHoldsTheBusySlot) {
  // The dialog stays open until the gate opens.
  struct Dialogs : haldora::file_picker::DialogBackend {
    // Blocks pick_file on the job's thread, which gives the test time to look at the state while
    // the dialog is open.
    Gate closes;
    // Written on the job's thread and read by the test only after the join.
    std::optional<haldora::file_picker::FileDialog> seen;
    std::optional<std::filesystem::path> pick_file(haldora::file_picker::FileDialog d) override {
      seen = d;
      closes.wait();
      return std::filesystem::path("/chosen.zpf");
    }
    std::optional<std::vector<std::filesystem::path>> pick_files(haldora::file_picker::FileDialog) override { return {}; }
    std::optional<std::filesystem::path> save_file(haldora::file_picker::FileDialog) override { return {}; }
    std::optional<std::filesystem::path> pick_folder(haldora::file_picker::FileDialog) override { return {}; }
  };
  auto dialogs = std::make_shared<Dialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  jobs::begin_operation(app, request::OpenProject{}, app.context);
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  EXPECT_EQ(app.project_window.jobs[0].label, "Open Project");
  // The picker only returns a path, so its job is tied to the project that was open when it
  // started.
  EXPECT_EQ(app.project_window.jobs[0].mode, haldora::project::SnapshotMode::SameProject);
  EXPECT_TRUE(haldora::file_picker::shared_state(*app.context)->busy.load());
  // A second request meanwhile is refused.
  jobs::begin_operation(app, request::OpenProject{}, app.context);
  EXPECT_EQ(status(), kWait);
  // The dialog has to return before the join can end. The poll then applies the chosen path, and
  // after it the busy slot is free again.
  dialogs->closes.open();
  join();
  jobs::poll(app);
  // The backend is shared by the whole process, so it is taken out again before the next test.
  haldora::file_picker::set_dialog_backend(nullptr);
  EXPECT_FALSE(haldora::file_picker::shared_state(*app.context)->busy.load());
  // One result only: the refused second request opened no picker of its own.
  EXPECT_EQ(applied, std::vector<std::string>{"kind 0"});
  ASSERT_TRUE(dialogs->seen);
  EXPECT_EQ(dialogs->seen->title, std::optional<std::string>("Open Project"));
  ASSERT_EQ(dialogs->seen->filters.size(), 1u);
  EXPECT_EQ(dialogs->seen->filters[0].name, "HALDORA Files (*.xml; *.zpf)");
  EXPECT_EQ(dialogs->seen->filters[0].extensions, (std::vector<std::string>{"zpf", "xml"}));
}

class ProjectCloudSteps : public ProjectFixture {
 protected:
  ProjectCloudSteps() {
    give_codec();
    connect();
    // Stands in for the cloud file dialog: it keeps the input it was given and reports whether the
    // dialog could start, as set by dialog_starts.
    app.project_window.seams.cloud_file_dialog = [this](haldora::app::App&, haldora::project::CloudStepInput input,
                                                        const std::optional<haldora::device::ConnectedLogger>&) {
      inputs.push_back(std::move(input));
      return dialog_starts;
    };
  }
  // Builds a step whose plan matches the app as it is at this moment. Whatever a test changes
  // afterwards makes the plan stale. The link is always part of the plan; the logger's data, the
  // project generation and the connection counter are there only with a snapshot.
  haldora::project::CloudStep step(std::uint8_t kind, bool snapshot) {
    auto plan = std::make_shared<haldora::project::SendPlan>();
    plan->zvc = {1, 2, 3};
    plan->name = "Renamed config";  // the logger still runs another one
    plan->link = app.device.link;
    if (snapshot) {
      plan->snapshot.emplace();
      plan->snapshot->logger = *app.device.connected_logger;
      plan->snapshot->link_identity = app.device.link.get();
      plan->snapshot->project_generation = app.project_window.generation;
      plan->snapshot->connection_counter = app.project_window.connection_counter;
    }
    return {kind, plan};
  }
  // One entry for each attempt to start the dialog, including attempts that report failure.
  std::vector<haldora::project::CloudStepInput> inputs;
  bool dialog_starts = true;
};

// The configuration name in the plan differs from the one on the logger and must not count as a
// change. A plan without a snapshot starts just as well.
TEST_F(ProjectCloudSteps, StepStartsForTheSameLoggerWhateverTheName) {
  for (const bool snapshot : {true, false}) {
    inputs.clear();
    jobs::continue_prepared_publication(app, app.context, step(0, snapshot));
    ASSERT_EQ(inputs.size(), 1u) << snapshot;
    EXPECT_EQ(inputs[0].zvc, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(inputs[0].configuration_name, "Renamed config");
    ASSERT_TRUE(app.project_window.pending_cloud_step);
    EXPECT_EQ(app.project_window.pending_cloud_step->logger, app.device.connected_logger);
    EXPECT_TRUE(haldora::project::modal_pending(app));
    EXPECT_FALSE(app.project_window.project_status);
  }
}

TEST_F(ProjectCloudSteps, StalePlanIsRefusedWithItsText) {
  const std::string stale =
      "The configuration or logger changed, or the logger is busy. Run the configuration again when it is free.";
  struct Case {
    const char* what;
    bool snapshot;
    std::function<void(ProjectCloudSteps&)> change;
  };
  // The cases without a snapshot show what is checked even then: the link, a connected logger and
  // the busy mark. A reconnect or another project is seen only through the counters in the
  // snapshot, so those cases need one.
  const std::vector<Case> cases = {
      {"other logger", true, [](ProjectCloudSteps& t) { t.app.device.connected_logger->serial = "S2"; }},
      {"other link", true, [](ProjectCloudSteps& t) { t.app.device.link = identity_link(); }},
      {"other link, no snapshot", false, [](ProjectCloudSteps& t) { t.app.device.link = identity_link(); }},
      {"disconnected", false, [](ProjectCloudSteps& t) { t.app.device.connected_logger.reset(); }},
      {"reconnected", true, [](ProjectCloudSteps& t) { ++t.app.project_window.connection_counter; }},
      {"other project", true, [](ProjectCloudSteps& t) { ++t.app.project_window.generation; }},
      {"busy mark", false, [](ProjectCloudSteps& t) { t.app.project_window.logger_busy = true; }},
      {"device busy", true, [](ProjectCloudSteps& t) { t.app.device.reflash.phase = haldora::device::ReflashContext::Phase::Running; }},
  };
  for (const Case& c : cases) {
    inputs.clear();
    auto seams = app.project_window.seams;
    app.project_window = {};
    app.project_window.seams = seams;
    give_codec();
    connect();
    // The reflash phase belongs to the device, not to the window state, so the reset above does
    // not cover it.
    app.device.reflash.phase = haldora::device::ReflashContext::Phase::Idle;
    // Must be made before the change, because the snapshot has to hold the old state.
    auto prepared = step(1, c.snapshot);
    c.change(*this);
    jobs::continue_prepared_publication(app, app.context, prepared);
    EXPECT_TRUE(inputs.empty()) << c.what;
    EXPECT_EQ(status(), stale) << c.what;
    EXPECT_TRUE(app.project_window.project_status_is_error) << c.what;
    EXPECT_FALSE(app.project_window.pending_cloud_step) << c.what;
  }
  // Step 2 saves the file whatever changed.
  app.device.connected_logger.reset();
  app.project_window.project_status.reset();
  jobs::continue_prepared_publication(app, app.context, step(2, false));
  EXPECT_EQ(inputs.size(), 1u);
  EXPECT_FALSE(app.project_window.project_status);
}

TEST_F(ProjectCloudSteps, QuestionComesBackWhenTheDialogCannotStart) {
  dialog_starts = false;
  auto conflict = step(0, true);
  jobs::continue_prepared_publication(app, app.context, conflict);
  ASSERT_TRUE(app.project_window.project_dialog);
  // The question comes back with the very same plan object, so answering it again continues the
  // same publication. Step 0 returns to the conflict question, step 2 to the outcome.
  EXPECT_EQ(std::get<dialog::CloudConflict>(*app.project_window.project_dialog).plan, conflict.plan);
  auto outcome = step(2, false);
  jobs::continue_prepared_publication(app, app.context, outcome);
  EXPECT_EQ(std::get<dialog::CloudOutcome>(*app.project_window.project_dialog).plan, outcome.plan);
  EXPECT_FALSE(app.project_window.pending_cloud_step);
  // A file dialog that runs already makes the step do nothing at all.
  app.project_window.project_dialog.reset();
  // Keeps the file dialog slot taken until the test ends.
  auto guard = haldora::file_picker::begin_job(app.context, "Import");
  jobs::continue_prepared_publication(app, app.context, step(0, true));
  EXPECT_FALSE(app.project_window.project_dialog);
  // Still the two failed attempts from above: with the slot taken, the step did not even try to
  // start its dialog.
  EXPECT_TRUE(inputs.size() == 2u);
}

TEST_F(ProjectCloudSteps, ConnectionChangeEndsThePendingStep) {
  // Lets the app take note of the connection made in the constructor. Otherwise the first step
  // after the cloud step would count it as a change and end the pending step.
  jobs::frame_step(app);
  const auto counter = app.project_window.connection_counter;
  jobs::continue_prepared_publication(app, app.context, step(0, true));
  ASSERT_TRUE(app.project_window.pending_cloud_step);
  jobs::frame_step(app);
  EXPECT_TRUE(app.project_window.pending_cloud_step) << "nothing changed";
  EXPECT_EQ(app.project_window.connection_counter, counter);
  // The serial and the link stay the same. A different firmware alone is enough to count as a new
  // connection, which raises the counter by one and ends the pending step.
  app.device.connected_logger->firmware = "9.9.9";
  jobs::frame_step(app);
  EXPECT_FALSE(app.project_window.pending_cloud_step);
  EXPECT_EQ(app.project_window.connection_counter, counter + 1);
}

}  // namespace project_requests_test
}  // namespace project_test
