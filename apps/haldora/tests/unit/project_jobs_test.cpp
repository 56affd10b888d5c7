// The project window's jobs: the poll, its staleness checks and error
// routing, the logger-job labels, the guards and the job messages.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bus_editor/editable.hpp"
#include "haldora/i18n.hpp"
#include "bus_editor/xcp_popup.hpp"
#include "project_fixture.hpp"

namespace project_test {
namespace project_jobs_test {

using haldora::project::ProjectDialog;
namespace dialog = haldora::project::dialog;

// Flattens the pending dialog into one comparable string. Error texts are taken in English
// whatever language is shown, and a dialog of another kind becomes "other", so it can't pass for
// no dialog at all.
std::optional<std::string> dialog_text(const std::optional<ProjectDialog>& pending) {
  if (!pending) return std::nullopt;
  if (const auto* error = std::get_if<dialog::ErrorMessage>(&*pending)) return "error: " + error->text.english();
  if (const auto* info = std::get_if<dialog::Information>(&*pending)) return "info: " + info->text;
  return "other";
}

// Adds nothing to the shared fixture but the suite name. Many of the table tests build a
// ProjectBench for each row instead of using the fixture's app, so no status, dialog or job
// carries over from one row to the next.
class ProjectJobs : public ProjectFixture {};

// All four workers have ended before the one poll, so list order alone decides what happens.
// "silent" returns without a message and "thrown" lets an exception out; both count as stopped,
// and neither keeps "last" from being applied.
TEST_F(ProjectJobs, JobsEndingInOneFrameApplyInListOrder) {
  start("first", sends_status("a"));
  start("silent", [](JobSender&) {});
  start("thrown", [](JobSender&) { throw std::runtime_error("boom"); });
  start("last", sends_status("c"));
  join();
  jobs::poll(app);
  EXPECT_EQ(applied, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(app.project_window.jobs.empty());
  // Both stopped workers are reported; the later report is the one shown.
  EXPECT_EQ(status(), "thrown: worker stopped");
  EXPECT_TRUE(app.project_window.project_status_is_error);
}

// A job gone without its message is reported on the GUI thread, its label
// (as the starter gave it to be shown, else as the catalog has it) and the
// sentence in the language shown; a label the catalog does not know stays
// as given.
TEST_F(ProjectJobs, AStoppedWorkerReadsInTheLanguageShown) {
  struct Row {
    const char* label;
    haldora::i18n::Text shown;
    const char* english;
    const char* chinese;
  };
  const Row rows[] = {
      {"Exporting /p/a.zpf", haldora::i18n::Text::trf("Exporting {}", "/p/a.zpf"), "Exporting /p/a.zpf: worker stopped",
       "正在导出 /p/a.zpf：工作线程已停止"},
      {"Sending configuration", {}, "Sending configuration: worker stopped", "正在发送配置：工作线程已停止"},
      {"Preparing the XCP module", {}, "Preparing the XCP module: worker stopped", "正在准备 XCP 模块：工作线程已停止"},
      {"Checking the logger", {}, "Checking the logger: worker stopped", "正在检查记录仪：工作线程已停止"},
      {"Fleet upload 7", {}, "Fleet upload 7: worker stopped", "Fleet upload 7：工作线程已停止"},
  };
  for (const Row& row : rows) {
    for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
      jobs::JobStart start;
      start.label = row.label;
      start.shown = row.shown;
      jobs::start_job(app, std::move(start), [](JobSender&) {});
      join();
      // Taken after the join and just before the poll, so the language at the poll decides the
      // text. The guard ends with each pass of the loop, which means the next job is not started
      // under it.
      const haldora::i18n::LanguageGuard shown(language);
      jobs::poll(app);
      EXPECT_EQ(status(), language == haldora::i18n::UiLanguage::Chinese ? row.chinese : row.english) << row.label;
    }
  }
}

// A job started while a result is applied is polled in the same pass.
TEST_F(ProjectJobs, JobStartedByAResultIsPolledInTheSamePass) {
  // Starts a job from inside the poll, so the list grows while it is being worked through. Threads
  // are refused first: the new job then fails at once, and the same pass can pick up its end
  // without depending on timing. Its label begins with "Importing", which is why the failure lands
  // in library_import_error, and "never" is not applied.
  app.project_window.seams.apply_job_result = [this](App& a, ProjectJobResult, std::optional<ProjectRequest>) {
    applied.push_back("applied");
    refuse_threads();
    jobs::JobStart next;
    next.label = "Importing b.dbc";
    jobs::start_job(a, std::move(next), sends_status("never"));
  };
  start("Importing a.dbc", sends_status("a"));
  join();
  jobs::poll(app);
  EXPECT_EQ(applied, std::vector<std::string>{"applied"});
  EXPECT_TRUE(app.project_window.jobs.empty());
  ASSERT_TRUE(app.project_window.library_import_error);
  EXPECT_TRUE(app.project_window.library_import_error->english().starts_with("Importing b.dbc failed: "));
}

TEST_F(ProjectJobs, RunningJobStaysListedUntilItSends) {
  // Declared before the job that captures it by reference, and opened before the join. With the
  // gate still shut the worker could not end, and join would wait forever.
  Gate gate;
  start("Exporting /a.xml", [&gate](JobSender& sender) {
    gate.wait();
    sender.send(JobMessage(ProjectJobResult(job_result::StatusText{haldora::i18n::Text::verbatim("done")})));
  });
  // The worker is still held at the gate, so this poll finds no message and must leave the job
  // listed instead of reporting it as stopped.
  jobs::poll(app);
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  EXPECT_EQ(haldora::app::running_operation(app), std::optional<std::string>("Exporting /a.xml"));
  gate.open();
  join();
  jobs::poll(app);
  EXPECT_TRUE(app.project_window.jobs.empty());
  EXPECT_EQ(applied, std::vector<std::string>{"done"});
}

TEST_F(ProjectJobs, ResultForAnEarlierProjectIsDroppedSilently) {
  jobs::JobStart import;
  import.label = "Importing a.dbc";
  import.mode = haldora::project::SnapshotMode::SameProject;
  jobs::start_job(app, std::move(import), sends_error("the import failed"));
  jobs::JobStart other = {"Importing b.dbc", false, haldora::project::SnapshotMode::SameProject, {}, {}, {}, {}};
  jobs::start_job(app, std::move(other), sends_status("b"));
  // Both jobs were started for the project replaced here. Whether their messages were sent before
  // or after the replacement makes no difference, because the poll decides if a result still
  // applies. The dropped error shows up neither in the status line nor as an import error.
  jobs::install_project(app, haldora_model::project::Project{}, false);
  join();
  jobs::poll(app);
  EXPECT_TRUE(applied.empty());
  EXPECT_FALSE(app.project_window.library_import_error);
  EXPECT_EQ(status(), "<none>");
}

// A job started against one logger applies only while that logger is
// still connected, unchanged and free.
TEST_F(ProjectJobs, LoggerSnapshotJobsDropWhenTheLoggerChanged) {
  // Each row changes one thing between the start of the job and the poll, except "disconnect",
  // which drops the link and the record together. The "nothing" row is the control: without it, a
  // poll that dropped every result would pass.
  struct Case {
    const char* change;
    std::function<void(ProjectBench&)> apply;
    bool applies;
  };
  const std::vector<Case> cases = {
      {"nothing", [](ProjectBench&) {}, true},
      {"disconnect",
       [](ProjectBench& t) {
         t.app.device.link.reset();
         t.app.device.connected_logger.reset();
       },
       false},
      {"other link", [](ProjectBench& t) { t.app.device.link = identity_link(); }, false},
      {"changed record", [](ProjectBench& t) { t.app.device.connected_logger->firmware = "2.0.0"; }, false},
      {"locked record", [](ProjectBench& t) { t.app.device.connected_logger->locked = true; }, false},
      {"busy mark", [](ProjectBench& t) { t.app.device.reflash.phase = haldora::device::ReflashContext::Phase::Running; },
       false},
      {"counter", [](ProjectBench& t) { ++t.app.project_window.connection_counter; }, false},
      {"generation", [](ProjectBench& t) { ++t.app.project_window.generation; }, false},
  };
  for (const Case& c : cases) {
    ProjectBench t;
    t.connect();
    // Has to be filled after connect, since it copies the connected logger's record, and before
    // the row's change. The link is remembered by its address, so a different link counts as a
    // change even when the record is the same.
    haldora::project::LoggerSnapshot snapshot;
    snapshot.logger = *t.app.device.connected_logger;
    snapshot.link_identity = t.app.device.link.get();
    snapshot.project_generation = t.app.project_window.generation;
    snapshot.connection_counter = t.app.project_window.connection_counter;
    jobs::JobStart start;
    start.label = "Checking the logger's cloud folder";
    start.holds_project = true;
    start.logger = snapshot;
    // The job sends an error because that shows in the status line: the text is there if the
    // result was applied and absent if it was dropped.
    jobs::start_job(t.app, std::move(start), sends_error("the cloud check failed"));
    c.apply(t);
    t.join();
    jobs::poll(t.app);
    EXPECT_EQ(t.status() == "the cloud check failed", c.applies) << c.change;
    // A dropped result still ends its job; the list must not keep it.
    EXPECT_TRUE(t.app.project_window.jobs.empty()) << c.change;
  }
}

// The XCP editor's preparation is a job that holds the project while its
// worker reads it: the panes that edit the project are busy until the poll
// sees it end, its failure reaches the status line, and it does not start
// while another job holds the project.
TEST_F(ProjectJobs, XcpPreparationHoldsTheProjectUntilItEnds) {
  struct Case {
    std::optional<std::string> failure;
    std::string status;
    bool error;
  };
  for (const Case& c : {Case{std::nullopt, "Prepared the XCP module", false},
                        Case{"The A2L file has no XCP connection.", "The A2L file has no XCP connection.", true}}) {
    ProjectBench t;
    t.give_codec();
    t.app.project_window.configuration_loaded = true;
    ASSERT_TRUE(haldora::bus_editor::project_editable(t.app));
    bool ran = false;
    // An empty return means success, a string is the failure text. The lambda writes to a local by
    // reference, so ran may be read only after the join below.
    ASSERT_TRUE(haldora::bus_editor::start_xcp_preparation(t.app, [&] {
      ran = true;
      return c.failure;
    }));
    EXPECT_TRUE(haldora::project::job_holds_project(t.app));
    EXPECT_FALSE(haldora::bus_editor::project_editable(t.app));
    // A second preparation waits for the first.
    EXPECT_FALSE(haldora::bus_editor::start_xcp_preparation(t.app, [] { return std::optional<std::string>(); }));
    t.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(haldora::project::job_holds_project(t.app)) << "held until the poll sees the end";
    jobs::poll(t.app);
    EXPECT_FALSE(haldora::project::job_holds_project(t.app));
    EXPECT_TRUE(haldora::bus_editor::project_editable(t.app));
    // The two outcomes arrive in different places: a failure is written to the status line with
    // the error mark, while a success comes as a result, which the bench records in applied.
    if (c.error) {
      EXPECT_EQ(t.status(), c.status);
      EXPECT_TRUE(t.app.project_window.project_status_is_error);
    } else {
      EXPECT_EQ(t.applied, std::vector<std::string>{c.status});
    }
  }
}

// The preparation's outcome is handed over unwritten: started while English
// is shown and polled after a switch, it reads in Chinese, its failure too
// when the catalog holds the sentence.
TEST_F(ProjectJobs, XcpPreparationOutcomeReadsInTheLanguageOfThePoll) {
  struct Case {
    std::optional<std::string> failure;
    const char* chinese;
  };
  const Case cases[] = {{std::nullopt, "XCP 模块已准备好"},
                        {"The XCP bitrate conflicts with another module on this CAN bus.",
                         "XCP 比特率与此 CAN 总线上的另一个模块冲突。"}};
  for (const Case& c : cases) {
    ProjectBench t;
    t.give_codec();
    t.app.project_window.configuration_loaded = true;
    {
      // Ends with this block, so English covers the start of the job but not the poll.
      const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
      ASSERT_TRUE(haldora::bus_editor::start_xcp_preparation(t.app, [&] { return c.failure; }));
    }
    t.join();
    // A text already written out at the start would still be English at this point. The row with a
    // failure passes because its sentence is in the catalog.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    jobs::poll(t.app);
    if (c.failure) {
      EXPECT_EQ(t.status(), c.chinese);
    } else {
      EXPECT_EQ(t.applied, std::vector<std::string>{c.chinese});
    }
  }
}

TEST_F(ProjectJobs, ErrorsAreRoutedByLabel) {
  const std::string line160(160, 'x');
  std::string chinese160;
  // In UTF-8 this character takes three bytes, so the string is 160 characters but 480 bytes. Its
  // row expects no dialog, which shows that the length limit counts characters.
  for (int i = 0; i < 160; ++i) chinese160 += "错";
  struct Case {
    std::string label;
    std::string text;
    std::string status;
    std::optional<std::string> dialog;
    std::optional<std::string> library_error;
  };
  const std::vector<Case> cases = {
      {"Importing a.dbc", "no frames", "<none>", std::nullopt, "no frames"},
      {"Importing", "nine bytes", "<none>", std::nullopt, "nine bytes"},
      {"Opening /p.zpf", "Could not open /p.zpf\r\nsecond", "Could not open /p.zpf",
       "error: Could not open /p.zpf\r\nsecond", std::nullopt},
      {"Sending /c.xml", "short", "short", "error: short", std::nullopt},
      {"Saving /p.zpf", line160, line160, std::nullopt, std::nullopt},
      {"Saving /p.zpf", line160 + "y", line160 + "y", "error: " + line160 + "y", std::nullopt},
      {"Saving /p.zpf", "first\nsecond", "first", "error: first\nsecond", std::nullopt},
      {"Exporting /c.xml", chinese160, chinese160, std::nullopt, std::nullopt},
      {"Exporting /c.xml", "", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ProjectBench t;
    t.start(c.label, sends_error(c.text));
    t.join();
    jobs::poll(t.app);
    EXPECT_EQ(t.status(), c.status) << c.label << " / " << c.text;
    if (c.status != "<none>") {
      EXPECT_TRUE(t.app.project_window.project_status_is_error) << c.label;
    }
    EXPECT_EQ(dialog_text(t.app.project_window.project_dialog), c.dialog) << c.label << " / " << c.text;
    EXPECT_EQ(t.app.project_window.library_import_error, c.library_error) << c.label;
    EXPECT_EQ(t.app.project_window.library_import_error_copy, c.library_error) << c.label;
  }
}

TEST_F(ProjectJobs, RefusedThreadIsAJobError) {
  // Must come before the start, which then can't get its thread. The job is listed all the same,
  // with its failure already waiting, so one poll without a join is enough to report it.
  refuse_threads();
  start("Exporting /c.xml", sends_status("never"));
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  jobs::poll(app);
  EXPECT_TRUE(applied.empty());
  EXPECT_TRUE(status().starts_with("Exporting /c.xml failed: ")) << status();
  EXPECT_TRUE(app.project_window.project_status_is_error);
}

TEST(ProjectJobLabels, LoggerJobsAreTheLoggerLabels) {
  // Labels are matched by how they begin, and the near misses mark the edges: "Sending" needs its
  // trailing space, and "Checking the log" stops three letters short of "Checking the logger".
  // What follows the matched beginning is free, as in "Checking the logger's cloud folder".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Sending", false},
      {"Sending ", true},
      {"Sending configuration", true},
      {"Sending /c.xml", true},
      {"Checking the log", false},
      {"Checking the logger", true},
      {"Checking the logger's cloud folder", true},
      {"Loading the logger configuration", true},
      {"Loading the log", false},
      {"Saving the logger", true},
      {"Saving /p.zpf", false},
      {"Exporting /c.xml", false},
      {"", false},
  };
  for (const auto& [label, logger] : cases) {
    EXPECT_EQ(haldora::project::is_logger_job_label(label), logger) << label;
  }
}

TEST_F(ProjectJobs, TheListHasALoggerJobWhileOneRuns) {
  // Both jobs wait at this one gate, so both are still running at every check and a single open
  // releases them.
  Gate gate;
  start("Checking the log", [&gate](JobSender&) { gate.wait(); });
  EXPECT_FALSE(haldora::project::logger_job_label(app.project_window.jobs));
  start("Sending configuration", [&gate](JobSender&) { gate.wait(); });
  EXPECT_TRUE(haldora::project::logger_job_label(app.project_window.jobs));
  // Carries the job list over into the view and sets logger_busy; the checks on both below need
  // this step first.
  jobs::frame_step(app);
  const auto& view = app.parts.project_window;
  ASSERT_EQ(view.jobs.size(), 2u);
  EXPECT_FALSE(view.jobs[0].logger_job);
  EXPECT_TRUE(view.jobs[1].logger_job);
  EXPECT_TRUE(view.holds_logger);
  EXPECT_TRUE(app.project_window.logger_busy);
  gate.open();
  join();
}

// Why the project cannot be edited, tested in order: the codec first, then
// a running job or dialog, then the missing project.
TEST_F(ProjectJobs, EditGuardGivesItsReasonsInOrder) {
  struct Case {
    const char* what;
    bool codec;
    bool loaded;
    bool holding_job;
    bool dialog;
    std::optional<std::string> reason;
  };
  const std::string codec_text = "This build can't edit the project (the configuration codec is missing).";
  const std::string wait_text = "Wait for the project job to finish, then try again.";
  const std::string open_text = "Open or load a configuration first: the project can't be changed yet.";
  // The row with no codec and a holding job has two reasons at once and expects the codec text,
  // which fixes that order. The file dialog gives the same waiting text as a job does.
  const std::vector<Case> cases = {
      {"editable", true, true, false, false, std::nullopt},
      {"no codec", false, true, false, false, codec_text},
      {"no codec, job holds the project", false, true, true, false, codec_text},
      {"job holds the project", true, true, true, false, wait_text},
      {"file dialog", true, true, false, true, wait_text},
      {"nothing loaded", true, false, false, false, open_text},
  };
  for (const Case& c : cases) {
    ProjectBench t;
    if (c.codec) t.give_codec();
    t.app.project_window.configuration_loaded = c.loaded;
    Gate gate;
    if (c.holding_job) t.start("Saving /p.zpf", [&gate](JobSender&) { gate.wait(); }, true);
    // The picker counts as busy while this guard lives, so it is declared outside the if and lasts
    // until the end of the row.
    std::optional<haldora::file_picker::BusyGuard> guard;
    if (c.dialog) guard = haldora::file_picker::begin_job(t.app.context, "Open Project");
    EXPECT_EQ(haldora::project::edit_block_reason(t.app), c.reason) << c.what;
    // Opened in every row, with or without a job, so that the join can't hang on a worker still
    // waiting.
    gate.open();
    t.join();
  }
}

TEST_F(ProjectJobs, ProjectIsEditableOnlyWithEveryTermClear) {
  struct Case {
    const char* what;
    // The gate and the guard are passed in because what a row sets up must outlast the call. A
    // guard local to the lambda would be released on return, before the checks, and a worker would
    // be left with a dangling gate.
    std::function<void(ProjectBench&, Gate&, std::optional<haldora::file_picker::BusyGuard>&)> change;
  };
  const std::vector<Case> cases = {
      {"no codec", [](ProjectBench& t, Gate&, auto&) { t.app.project_window.codec.reset(); }},
      {"not loaded", [](ProjectBench& t, Gate&, auto&) { t.app.project_window.configuration_loaded = false; }},
      {"transfer slot", [](ProjectBench& t, Gate&, auto&) { t.app.project_window.transfer->tag = 3; }},
      {"transfer job",
       [](ProjectBench& t, Gate& gate, auto&) { t.start("Sending configuration", [&gate](JobSender&) { gate.wait(); }); }},
      {"file dialog",
       [](ProjectBench& t, Gate&, auto& guard) { guard = haldora::file_picker::begin_job(t.app.context, "Import"); }},
      {"job holds the project",
       [](ProjectBench& t, Gate& gate, auto&) {
         t.start("Saving /p.zpf", [&gate](JobSender&) { gate.wait(); }, true);
       }},
  };
  for (const Case& c : cases) {
    ProjectBench t;
    t.give_codec();
    t.app.project_window.configuration_loaded = true;
    // A job of its own that neither holds the project nor talks to the
    // logger does not block editing.
    Gate gate;
    t.start("Exporting /c.xml", [&gate](JobSender&) { gate.wait(); });
    // The baseline for each row: the project is editable with an export running, so the one change
    // made next is the sole cause of the refusals after it.
    ASSERT_TRUE(haldora::bus_editor::project_editable(t.app)) << c.what;
    std::optional<haldora::file_picker::BusyGuard> guard;
    c.change(t, gate, guard);
    EXPECT_FALSE(haldora::bus_editor::project_editable(t.app)) << c.what;
    // The answer is given in three places: the direct call, the view and the scheme's hook. The
    // view is refreshed by the frame step, so it is checked after that.
    jobs::frame_step(t.app);
    EXPECT_FALSE(t.app.parts.project_window.editable) << c.what;
    EXPECT_FALSE(t.app.scheme.hooks.project_editable()) << c.what;
    gate.open();
    t.join();
  }
}

TEST_F(ProjectJobs, UploadToolsNeedTheirAccounts) {
  using haldora::project::EditorRequest;
  using haldora::project::ToolDrop;
  struct Case {
    const char* what;
    std::uint8_t tool;
    bool use_ftp, use_s3, cloud_account, ftp_account, mobile;
    std::optional<std::string> dialog;
    std::optional<EditorRequest> request;
  };
  // Tool 5 is the S3 one and 3 the FTP one. The first row for each has every account and is still
  // refused, so a conflict with the other service needs nothing else to be wrong. The accepted S3
  // row has no FTP account, which shows that a tool needs its own account and the mobile settings
  // but not the other tool's. Tool 4 passes with both services on and no account at all.
  const std::vector<Case> cases = {
      {"S3 over FTP", 5, true, false, true, true, true, "info: AWS not allowed when using FTP", std::nullopt},
      {"S3 without account", 5, false, false, false, true, true, std::nullopt, EditorRequest::CloudAccount},
      {"S3 without mobile", 5, false, false, true, true, false, std::nullopt, EditorRequest::MobileNetwork},
      {"S3 accepted", 5, false, false, true, false, true, std::nullopt, std::nullopt},
      {"FTP over S3", 3, false, true, true, true, true, "info: FTP not allowed when using AWS", std::nullopt},
      {"FTP without account", 3, false, false, true, false, true, std::nullopt, EditorRequest::FtpAccount},
      {"FTP without mobile", 3, false, false, true, true, false, std::nullopt, EditorRequest::MobileNetwork},
      {"other tool", 4, true, true, false, false, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ProjectBench t;
    auto& window = t.app.project_window;
    window.project.general.use_ftp = c.use_ftp;
    window.project.general.cloud.enabled = c.use_s3;
    // A default record will do, as the check asks whether an account exists and not what it holds.
    if (c.cloud_account) window.account_store.cloud_accounts.emplace_back();
    if (c.ftp_account) window.account_store.ftp_accounts.emplace_back();
    if (c.mobile) window.account_store.mobile_settings.emplace_back();
    const ToolDrop drop{3, c.tool, {7, 8}, 12.5f, 40.0f};
    haldora::project::accept_tool_drop(t.app, drop);
    EXPECT_EQ(dialog_text(window.project_dialog), c.dialog) << c.what;
    EXPECT_EQ(window.editor_request, c.request) << c.what;
    // Accepted means neither a dialog nor a request for an editor. Only then is the drop kept and
    // an id used, taking the counter from 0 to 1; a refused drop must leave both untouched.
    const bool accepted = !c.dialog && !c.request;
    EXPECT_EQ(window.pending_tool_drop.has_value(), accepted) << c.what;
    EXPECT_EQ(window.editor_id_counter, accepted ? 1u : 0u) << c.what;
    if (accepted) {
      EXPECT_EQ(window.pending_tool_drop->extra[1], 8) << c.what;
      EXPECT_EQ(window.pending_tool_drop->y, 40.0f) << c.what;
    }
  }
}

TEST(ProjectJobMessages, IssueTexts) {
  namespace issue = haldora_model::firmware_limits::issue;
  // The filter issue lists the count, the limit, the CAN number and whether the filters are
  // extended: {40, 32, 1, true} reads as CAN 1 with 40 extended filters against 32. Quotes inside
  // a snapshot name are passed through unescaped.
  const std::vector<haldora_model::firmware_limits::FirmwareLimitIssue> issues = {
      issue::TooManySnapshotFiles{3},
      issue::SnapshotTooLarge{"say \"hi\"", 20},
      issue::TooManyHardwareFilters{40, 32, 1, true},
      issue::TooManyHardwareFilters{9, 8, 0, false},
  };
  EXPECT_EQ(jobs::issue_texts(issues),
            (std::vector<std::string>{
                "3 snapshot files: the logger supports 1 snapshot file.",
                "Snapshot file \"say \"hi\"\" has 20 items: the logger supports 13 (plus the two timestamps).",
                "CAN 1 has 40 extended hardware filters: the logger supports 32.",
                "CAN 0 has 9 standard hardware filters: the logger supports 8.",
            }));
  EXPECT_TRUE(jobs::issue_texts({}).empty());
}

TEST(ProjectJobMessages, SameConnectedLoggerComparesEveryField) {
  using haldora::device::ConnectedLogger;
  ConnectedLogger base;
  base.firmware = "1.2.3 r";
  base.status_text = "4";
  base.serial = "S1";
  base.notes = {"Device Unlocked"};
  base.micro = 628;
  base.firmware_version = {1, 2, 3, 9};
  base.feature_flags = {1, 0};
  // Each entry changes one field, so a field left out of the comparison fails under its own name.
  // The smallest differences count: a trailing space in the serial, the build number alone, or an
  // empty modem record where there was none.
  const std::vector<std::pair<const char*, std::function<void(ConnectedLogger&)>>> changes = {
      {"firmware", [](ConnectedLogger& l) { l.firmware = "1.2.4 r"; }},
      {"status", [](ConnectedLogger& l) { l.status_text = ""; }},
      {"serial", [](ConnectedLogger& l) { l.serial = "S1 "; }},
      {"notes", [](ConnectedLogger& l) { l.notes.clear(); }},
      {"modem", [](ConnectedLogger& l) { l.serial_record.emplace(); }},
      {"micro", [](ConnectedLogger& l) { l.micro.reset(); }},
      {"version build", [](ConnectedLogger& l) { l.firmware_version.build = 10; }},
      {"flags", [](ConnectedLogger& l) { l.feature_flags[1] = 1; }},
      {"locked", [](ConnectedLogger& l) { l.locked = true; }},
  };
  EXPECT_TRUE(jobs::same_connected_logger(base, haldora::device::clone_logger(base)));
  for (const auto& [field, change] : changes) {
    ConnectedLogger other = base;
    change(other);
    // Compared both ways round, since an absent value on one side must be noticed whichever side
    // it is on.
    EXPECT_FALSE(jobs::same_connected_logger(base, other)) << field;
    EXPECT_FALSE(jobs::same_connected_logger(other, base)) << field;
  }
}

}  // namespace project_jobs_test
}  // namespace project_test
