// The cloud browser driver's job steps over headless frames: the firmware
// check's answer, the confirmation and the publishing it starts, the days
// and day logs of the open logger, the download destination and result.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "cloud_browser/logs/mod.hpp"
#include "cloud_browser/mod.hpp"
#include "cloud_browser/cloud_logs.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/form_harness.hpp"

namespace cloud_browser_steps_test {

using namespace haldora::cloud_browser;
namespace i18n = haldora::i18n;
using namespace std::chrono;
using haldora_model::accounts::CloudAccount;
namespace fp = haldora::file_picker;

// Every request to this account fails quickly, so jobs started by the tests come to an end without
// a server. Type, endpoint, bucket and region also make up the account key that the destination
// test writes out as text; changing one here breaks that test.
CloudAccount account(std::string bucket = "fleet") {
  CloudAccount a;
  a.s3_type = haldora_services::s3::kTypeCompatible;
  a.label = "Fleet";
  a.endpoint = "http://127.0.0.1:9";  // nothing listens: every request fails at once
  a.bucket = std::move(bucket);
  a.region = "eu-west-3";
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "secret";
  return a;
}

// Its version and microcontroller agree with the running firmware and the label in `confirmation`,
// so the two describe the same logger.
CloudLoggerEntry zod() {
  CloudLoggerEntry logger;
  logger.folder = "ZOV03_SN1234567";
  logger.model = CloudLoggerModel::Zod;
  logger.status = StatusMembers{{"fw_ver", "1.2"}, {"micro_type", 628}};
  return logger;
}

FirmwareConfirmation confirmation(std::vector<i18n::Text> notes = {}) {
  FirmwareConfirmation c;
  // The spaces around the bucket are there on purpose: the confirmation text has to show it
  // trimmed.
  c.account = account("  fleet  ");
  c.account.firmware_check_time = 600;
  c.folder = "ZOV03_SN1234567";
  c.logger_label = "SN1234567 (KOLVEN ZOD, 628)";
  // 2048 bytes, shown as "2.0 KB" in the confirmation text.
  c.image = std::vector<std::uint8_t>(2048, 0xA5);
  c.version = "1.3.0";
  c.file_label = "fw.zip → fw.bin";
  c.notes = std::move(notes);
  c.running_firmware = "1.2";
  return c;
}

// The state open on the Logger page of account 0 with one listed Zod.
class Steps : public ::testing::Test {
 public:
  // Tests with a table call this again for each case. It restores the accounts, page and
  // generation but leaves messages, reports, the firmware step and the logs to open, so those
  // tests reset such fields themselves.
  void SetUp() override {
    state.accounts = browser_accounts({account()});
    state.accounts[0].listing = CloudLoggerListing{{zod()}, std::nullopt, {}};
    state.accounts[0].listed_at = steady_clock::now();
    state.open = true;
    // Above zero, so that a test can go one back and get an older generation, 4, without wrapping
    // around.
    state.generation = 5;
    state.page = BrowserPage{BrowserPage::Kind::Unit, 0, "ZOV03_SN1234567"};
    // The logs pane shows this logger already (as from the page's first
    // frame on), its days listed: the page starts no listing of its own.
    state.logs_folder = "ZOV03_SN1234567";
    // Key and account must both match account 0, or the pane would take the logger for a new one
    // and start listing its days.
    state.logs_account_key = logs::account_key(account());
    state.logs_account = account();
    // An empty list of days counts as listed, which differs from a listing that has not arrived.
    state.days = Days{};
    // The page's own re-read is not due in these tests.
    state.logger_refreshed_at = steady_clock::now();
  }
  // Runs the whole driver, which polls the job slots and then draws, so one call can take a
  // finished job's result and act on it.
  void frame() { harness.frame([&](haldora::gui::DrawArea&) { run_frame(state, harness.context(), request); }); }

  // Leaves `outcome` in the firmware check slot as a finished job would,
  // once `gate` opens.
  void check_answers(FirmwareCheckOutcome outcome, std::shared_future<void> gate) {
    struct In {
      FirmwareCheckOutcome outcome;
      std::shared_future<void> gate;
    };
    // Uses the same kind of slot and sender as the real check, so the driver can't tell the
    // difference. The title matters: it begins the message when a job ends without an answer.
    fp::spawn_background_job(state.firmware_check, nullptr, "Update FW", false, In{std::move(outcome), gate},
                             [](fp::JobArgs<In, FirmwareCheckOutcome> args) {
                               // Blocks the worker, not the frames. A test can thus look at the
                               // state while the check is under way.
                               args.inputs.gate.wait();
                               args.sender.send(std::move(args.inputs.outcome));
                             });
  }
  // Draws until `done` holds, for up to 500 frames. The pause of 2 ms gives the worker time, so at
  // least a second passes before it gives up.
  void frames_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      frame();
      std::this_thread::sleep_for(milliseconds(2));
    }
    // A failed ASSERT leaves this helper but not the test that called it; the checks after the
    // call still run.
    ASSERT_TRUE(done());
  }
  // Takes account and generation from `state` at the moment of the call, so the answer fits as
  // long as neither changes before it arrives.
  FirmwareCheckAnswer answer(std::variant<FirmwareConfirmation, i18n::Text> outcome) const {
    return FirmwareCheckAnswer{0, state.accounts[0].account, state.generation, zod(), std::move(outcome)};
  }

  testkit::gui::FormHarness harness{{1200.0f, 900.0f}};
  haldora::editors::triggers::look::PublicationRequest request;
  CloudBrowserState state;
};

TEST_F(Steps, AFirmwareAnswerIsAwaitedEvery20MsAlsoWhileClosed) {
  std::promise<void> gate;
  check_answers(answer(i18n::Text::verbatim("Loggers with microcontroller 627 don't fetch firmware")), gate.get_future().share());
  state.open = false;
  frame();
  // While the gate is shut the driver asks for another frame after 20 ms. Without it an idle
  // window would not draw again and the answer would lie unnoticed.
  EXPECT_EQ(harness.repainter().last_delay_ms(), 20);
  // Still occupied: the wait goes on although the browser is closed.
  EXPECT_FALSE(state.firmware_check.empty());
  gate.set_value();
  frames_until([&] { return state.firmware_check.empty(); });
  EXPECT_FALSE(state.message);  // taken while closed: the generation no longer fits
}

TEST_F(Steps, FirmwareAnswersBecomeAConfirmationARefusalOrNothing) {
  std::promise<void> open_gate;
  const auto gate = open_gate.get_future().share();
  // Opened before the first case, so each job answers at once. All cases share this one future.
  open_gate.set_value();
  struct Case {
    const char* name;
    // A function and not a finished value, since an answer has to be made from the state after
    // SetUp has run for its case.
    std::function<FirmwareCheckOutcome(Steps&)> outcome;
    bool confirm;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"a confirmation", [](Steps& t) { return FirmwareCheckOutcome(t.answer(confirmation())); }, true, std::nullopt},
      {"a refusal", [](Steps& t) { return FirmwareCheckOutcome(t.answer(i18n::Text::tr("Not a valid firmware!"))); },
       false, "Not a valid firmware!"},
      {"no file chosen", [](Steps&) { return FirmwareCheckOutcome(); }, false, std::nullopt},
      {"an answer for an older generation",
       [](Steps& t) {
         auto a = t.answer(confirmation());
         // Generation 4 against the state's 5: the page has changed since the check began, so the
         // answer is dropped without a message.
         --a.generation;
         return FirmwareCheckOutcome(std::move(a));
       },
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    state.firmware_update = firmware_update::Idle{};
    state.message.reset();
    // A planted report shows which answers clear it. Just the confirmation does; a refusal, no
    // file or an outdated answer leave it standing.
    state.firmware_report = FirmwareReport{"ZOV03_SN1234567", false, i18n::Text::verbatim("earlier")};
    check_answers(c.outcome(*this), gate);
    // The slot has to be empty before the next case puts its own job there.
    frames_until([&] { return state.firmware_check.empty(); });
    EXPECT_EQ(std::holds_alternative<firmware_update::Confirm>(state.firmware_update), c.confirm);
    EXPECT_EQ(state.message, c.message);
    EXPECT_EQ(state.firmware_report.has_value(), !c.confirm);  // a confirmation clears the last report
  }
}

// Everything a frame drew, without the spaces and line breaks that
// wrapping takes or adds.
std::string squeezed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\n') out += c;
  }
  return out;
}

// The firmware check's answers come from a thread that runs in English:
// the refusal in the "Cloud" box and the notes of the confirmation are
// written in the language shown, also when it is switched after the answer
// came in, and back.
TEST_F(Steps, FirmwareAnswersAreWrittenInTheLanguageShown) {
  // Draws two frames and reads the second, in which a box that opened or a language that changed
  // in the first has settled.
  const auto drawn = [&] {
    harness.frame([&](haldora::gui::DrawArea&) { run_frame(state, harness.context(), request); });
    std::string out;
    for (const auto& run : testkit::gui::drawn_runs(
             harness.frame([&](haldora::gui::DrawArea&) { run_frame(state, harness.context(), request); }))) {
      out += run.text + "\n";
    }
    return squeezed(out);
  };
  harness.allow_latin({"fleet", "Fleet", "ZOV", "SN", "KOLVEN", "ZOD", "fw"});
  std::promise<void> gate;
  gate.set_value();
  // The text keeps its pattern and the two numbers apart, so it can be put together in whichever
  // language is shown when it is drawn.
  check_answers(answer(i18n::Text::trf("Loggers with microcontroller {} don't fetch firmware from the cloud (only {} does).",
                                       627, 628)),
                gate.get_future().share());
  frames_until([&] { return state.firmware_check.empty(); });
  // Stops here if the refusal never arrived; the searches below would then fail without saying
  // why.
  ASSERT_TRUE(state.message);
  const std::string refusal = "Loggers with microcontroller 627 don't fetch firmware from the cloud (only 628 does).";
  EXPECT_NE(drawn().find(squeezed(refusal)), std::string::npos);
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    EXPECT_NE(drawn().find(squeezed("微控制器为 627 的记录仪不会从云端获取固件（只有 628 会）。")), std::string::npos);
  }
  EXPECT_NE(drawn().find(squeezed(refusal)), std::string::npos);

  state.message.reset();
  // Set directly, without a job, as the subject is how the notes are drawn. The second note nests
  // three texts, and each level has to be translated: "yesterday" inside ", last seen {}" inside
  // the sentence.
  state.firmware_update = firmware_update::Confirm{confirmation(
      {i18n::Text::trf("The logger already runs firmware {}.", "1.3.0"),
       i18n::Text::trf("The logger is not online{}: it fetches the firmware when it next connects.",
                       i18n::Text::trf(", last seen {}", i18n::Text::tr("yesterday")))})};
  const std::string notes = drawn();
  for (const char* note : {"The logger already runs firmware 1.3.0.",
                           "The logger is not online, last seen yesterday: it fetches the firmware when it next connects."}) {
    EXPECT_NE(notes.find(squeezed(note)), std::string::npos) << note;
  }
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    const std::string zh = drawn();
    for (const char* note : {"记录仪已在运行固件 1.3.0。", "记录仪不在线（最近一次在线：昨天）：它会在下次连接时获取固件。"}) {
      EXPECT_NE(zh.find(squeezed(note)), std::string::npos) << note;
    }
  }
  // Back in English, the same notes (the rest of the page holds relative
  // times, which move on while a slow run draws).
  const std::string again = drawn();
  for (const char* note : {"The logger already runs firmware 1.3.0.",
                           "The logger is not online, last seen yesterday: it fetches the firmware when it next connects."}) {
    EXPECT_NE(again.find(squeezed(note)), std::string::npos) << note;
  }
  // The Chinese note has to be gone too, so the English one was not merely added to it.
  EXPECT_EQ(again.find(squeezed("记录仪已在运行固件 1.3.0。")), std::string::npos);
}

TEST_F(Steps, ACheckThatEndsWithoutAnswerSaysSoWhileOpen) {
  struct In {};
  // The job returns without sending. The driver has to notice the closed channel, or the slot
  // would stay occupied and the wait would never end.
  fp::spawn_background_job(state.firmware_check, nullptr, "Update FW", false, In{},
                           [](fp::JobArgs<In, FirmwareCheckOutcome>) {});
  frames_until([&] { return state.firmware_check.empty(); });
  EXPECT_EQ(state.message, "Update FW: worker stopped");
}

TEST_F(Steps, CancellingTheConfirmationWritesNothing) {
  state.firmware_update = firmware_update::Confirm{confirmation()};
  // Two frames let the box open and take the keyboard before the key goes down.
  frame();
  frame();
  EXPECT_TRUE(std::holds_alternative<firmware_update::Confirm>(state.firmware_update));  // waits for the user
  harness.headless().press_key(ImGuiKey_Escape);
  frame();
  // The release is played as well, so that the key is not still held in the frames that follow.
  harness.headless().release_key(ImGuiKey_Escape);
  frame();
  EXPECT_TRUE(std::holds_alternative<firmware_update::Idle>(state.firmware_update));
  // Cancelling leaves a report with `ok` false, so the page says that nothing happened to the
  // logger.
  EXPECT_EQ(state.firmware_report,
            (FirmwareReport{"ZOV03_SN1234567", false, i18n::Text::tr("Update FW cancelled: nothing was written.")}));
  EXPECT_TRUE(state.open);  // Escape answered the box, not the window under it
}

TEST_F(Steps, ConfirmingPublishesAndTheReportReadsTheLoggerAgain) {
  state.firmware_update = firmware_update::Confirm{confirmation()};
  frame();
  frame();
  // Enter accepts the confirmation, by the same sequence of press, frame, release, frame as Escape
  // above.
  harness.headless().press_key(ImGuiKey_Enter);
  frame();
  harness.headless().release_key(ImGuiKey_Enter);
  frame();
  // The confirmation was taken. Nothing listens at the endpoint, so the
  // publishing job can end, and be polled, within these frames already.
  ASSERT_FALSE(std::holds_alternative<firmware_update::Confirm>(state.firmware_update));
  // Still publishing or already finished are both right here, so the folder is checked just when
  // the job is still there.
  if (const auto* publishing = std::get_if<firmware_update::Publishing>(&state.firmware_update)) {
    EXPECT_EQ(publishing->folder, "ZOV03_SN1234567");
  }
  // The job reports its failure.
  frames_until([&] { return std::holds_alternative<firmware_update::Idle>(state.firmware_update); });
  ASSERT_TRUE(state.firmware_report);
  EXPECT_EQ(state.firmware_report->folder, "ZOV03_SN1234567");
  EXPECT_FALSE(state.firmware_report->ok);
  // Compared by its beginning: what follows depends on how the connection failed.
  EXPECT_TRUE(state.firmware_report->text.english().starts_with("Publishing ZOV03_SN1234567/firmware.bin failed."))
      << state.firmware_report->text;
  // Even a failed publishing may have changed something in the bucket, so the time is cleared and
  // the logger counts as due.
  EXPECT_FALSE(state.logger_refreshed_at);  // read again at once
  // The page's re-read started in that frame; let it end before the test.
  frames_until([&] { return state.logger_refresh == nullptr; });
}

TEST_F(Steps, ClosingDropsAConfirmationButNotAPublishing) {
  state.firmware_update = firmware_update::Confirm{confirmation()};
  close(state, harness.context());
  EXPECT_TRUE(std::holds_alternative<firmware_update::Idle>(state.firmware_update));
  // Unlike Escape in the box, closing the browser leaves no report.
  EXPECT_FALSE(state.firmware_report);
  // A cell without a result stands for a job that is still running.
  auto cell = std::make_shared<JobResultCell<FirmwarePublishResult>>();
  state.firmware_update = firmware_update::Publishing{"ZOV03_SN1234567", cell};
  close(state, harness.context());
  // The publishing stays in the state, so its result still has a place to arrive after the window
  // is closed.
  EXPECT_TRUE(std::holds_alternative<firmware_update::Publishing>(state.firmware_update));
}

TEST_F(Steps, TheConfirmationTextComesFromTheConfirmation) {
  // The same question written out by hand, with the bucket already trimmed. Equal texts show that
  // the confirmation passes each of its fields on to the right place.
  FirmwareQuestion question{"fleet", "ZOV03_SN1234567", "SN1234567 (KOLVEN ZOD, 628)", "1.2", "1.3.0",
                            "fw.zip → fw.bin", {}, 600, {i18n::Text::verbatim("The logger is not online.")}};
  const auto c = confirmation({i18n::Text::verbatim("The logger is not online.")});
  question.image = c.image;
  const std::string text = firmware_confirmation_text(c);
  EXPECT_EQ(text, firmware_confirmation_text(question));
  EXPECT_NE(text.find("Bucket: fleet\n"), std::string::npos);  // trimmed
  EXPECT_NE(text.find("    ZOV03_SN1234567/firmware.bin  (2.0 KB)\n"), std::string::npos);
  // The 600 comes from `firmware_check_time` of the account in the confirmation.
  EXPECT_NE(text.find(" (every 600 s in this account)"), std::string::npos);
}

TEST_F(Steps, TheDaysChooseTheDayToList) {
  using Days = haldora::cloud_browser::Days;
  // The 17th is missing, so the days are not a run and the latest is the 18th.
  const Days days{2026y / December / 16d, 2026y / December / 18d};
  struct Case {
    const char* name;
    std::expected<Days, std::string> result;
    std::optional<year_month_day> selected;
    std::optional<year_month_day> shown;
    std::optional<year_month_day> day;  // selected afterwards
    std::optional<year_month_day> month;
    bool listed;  // a day's listing was asked for
  };
  // A selected day that is still listed stays; otherwise the latest is taken. The month follows
  // the selected day when none is shown yet, but a month already shown is kept: in the second case
  // November stays in view while the 18th of December is selected.
  const std::vector<Case> cases = {
      {"the selected day is listed", days, 2026y / December / 16d, std::nullopt, 2026y / December / 16d,
       2026y / December / 1d, true},
      {"the selected day is gone: the latest", days, 2026y / November / 2d, 2026y / November / 1d,
       2026y / December / 18d, 2026y / November / 1d, true},
      {"no days: an empty list", Days{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A state of its own, with no accounts or page, so that nothing but the days cell can change
    // it.
    CloudBrowserState s;
    s.open = true;
    s.selected_day = c.selected;
    s.shown_month = c.shown;
    // An old error in the log list, which the case without days has to replace by an empty list.
    s.day_logs = std::string("earlier");
    s.days_cell = std::make_shared<JobResultCell<std::expected<Days, std::string>>>();
    // Filled before the frame, so the first poll finds the result and no waiting is needed.
    s.days_cell->put(c.result);
    const auto generation = s.listing_generation;
    harness.frame([&](haldora::gui::DrawArea&) { run_frame(s, harness.context(), request); });
    EXPECT_FALSE(s.days_cell);
    EXPECT_EQ(std::get<Days>(s.days), *c.result);
    EXPECT_EQ(s.selected_day, c.day);
    EXPECT_EQ(s.shown_month, c.month);
    // Asking for a day's logs advances this number, which makes it the trace of the request even
    // where the listing itself can't run.
    EXPECT_EQ(s.listing_generation, generation + (c.listed ? 1 : 0));
    if (!c.listed) {
      EXPECT_EQ(std::get<DayLogs>(s.day_logs), DayLogs{});
    }
  }
}

TEST_F(Steps, AFailedDayListingFailsBothListsAndNewLogsClearTheSelection) {
  state.days_cell = std::make_shared<JobResultCell<std::expected<Days, std::string>>>();
  state.days_cell->put(std::unexpected(std::string("Access denied.")));
  frame();
  EXPECT_EQ(std::get<std::string>(state.days), "Access denied.");
  // Without days no day can be listed either, so the log list shows the same error in place of an
  // endless wait.
  EXPECT_EQ(std::get<std::string>(state.day_logs), "Access denied.");

  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    // Rows are positions in the old list. Kept, they would select other logs in the new one, or
    // point past its end: it has one log, and row 2 was selected. A failed listing clears them as
    // well.
    state.selected_rows = {0, 2};
    state.selection_anchor = 2;
    state.day_logs_cell = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
    if (ok) {
      state.day_logs_cell->put(DayLogs{haldora::common::cloud_log_entry("a.zvd", "ZOV03_SN1234567/20261218/a.zvd", 3, "")});
    } else {
      state.day_logs_cell->put(std::unexpected(std::string("HTTP 500")));
    }
    frame();
    EXPECT_FALSE(state.day_logs_cell);
    EXPECT_TRUE(state.selected_rows.empty());
    EXPECT_FALSE(state.selection_anchor);
    EXPECT_EQ(std::holds_alternative<DayLogs>(state.day_logs), ok);
  }
}

TEST_F(Steps, ReloadingWithoutADayOnlyAdvancesTheGeneration) {
  state.day_logs = std::string("kept");
  logs::reload_day_logs(state);
  // The count goes from 0 to 1 even though nothing is listed. Answers that carry the earlier
  // number, such as a chosen download destination, no longer fit.
  EXPECT_EQ(state.listing_generation, 1u);
  EXPECT_FALSE(state.day_logs_cell);
  // The list is left as it was, since no listing will come to replace it.
  EXPECT_EQ(std::get<std::string>(state.day_logs), "kept");
}

TEST_F(Steps, AFinishedDownloadBecomesItsLine) {
  struct Case {
    const char* name;
    DownloadResult result;
    bool cancelled;
    bool open_when_done;
    std::optional<std::string> extension;
    PaneMessage message;
    std::size_t to_open;
  };
  // A failed job shows its own text; a cancelled one the files done so far; failures are counted
  // against the total of 3. The success line subtracts the files already there, 3 - 3 = 0, and
  // says "converted" when an extension is set. In the third case `open_when_done` is set, yet a
  // failed log keeps the other from being opened.
  const std::vector<Case> cases = {
      {"the job failed", std::unexpected(haldora::i18n::Text::verbatim("Cannot create /dl: denied")), false, false,
       std::nullopt,
       {false, "Cannot create /dl: denied"}, 0},
      {"cancelled", CloudDownloadOutcome{}, true, false, std::nullopt, {false, "Download cancelled after 3 file(s)."},
       0},
      {"one failed", CloudDownloadOutcome{{"/dl/a.zvd"}, {haldora::i18n::Text::verbatim("b.zvd: HTTP 404")}}, false,
       true, std::nullopt,
       {false, "1 of 3 log(s) failed: b.zvd: HTTP 404"}, 0},
      {"all three already there", CloudDownloadOutcome{{"/dl/a.zvd", "/dl/b.zvd", "/dl/c.zvd"}, {}}, false, false,
       std::nullopt, {true, "Downloaded 0 file(s) (3.00 KB) to /dl; 3 already there."}, 0},
      {"converted", CloudDownloadOutcome{{"/dl/a.mf4"}, {}}, false, false, "mf4",
       {true, "Downloaded and converted 0 file(s) (3.00 KB) to /dl; 3 already there."}, 0},
      {"opened when done", CloudDownloadOutcome{{"/tmp/a.zvd", "/tmp/b.zvd"}, {}}, false, true, std::nullopt, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // SetUp does not clear this list, and the count below is for one case.
    state.logs_to_open.clear();
    RunningDownload download;
    download.destination = "/dl";
    download.extension = c.extension;
    download.cancel->store(c.cancelled);
    {
      // The counters are shared with the worker and are written under their mutex. The block ends
      // before `download` is moved into the state, so the lock is released by then.
      std::lock_guard lock(download.progress->mutex);
      download.progress->total_files = 3;
      download.progress->files_done = 3;
      download.progress->skipped = 3;
      // 3072 bytes make the "3.00 KB" of the lines above.
      download.progress->bytes_done = 3072;
    }
    download.result = std::make_shared<JobResultCell<DownloadResult>>();
    // The result is already there, so a single frame finishes the download.
    download.result->put(c.result);
    state.download = std::move(download);
    state.open_when_done = c.open_when_done;
    frame();
    EXPECT_FALSE(state.download);
    EXPECT_EQ(state.download_message, c.message);
    EXPECT_EQ(state.logs_to_open.size(), c.to_open);
    EXPECT_EQ(state.open, c.to_open == 0);  // logs to open close the browser
  }
}

// The job's failure arrives as what it is made of: the line under the log
// list reads in the language of each frame, also after a switch.
TEST_F(Steps, TheFinishedLineFollowsTheLanguage) {
  RunningDownload download;
  download.destination = "/dl";
  download.result = std::make_shared<JobResultCell<DownloadResult>>();
  // One text inside another: the outer pattern and the reason have to be translated each for
  // itself.
  download.result->put(std::unexpected(i18n::Text::trf("Merge failed: {}", i18n::Text::tr("No logs to merge"))));
  state.download = std::move(download);
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    // The result is taken while Chinese is shown. The line must not be fixed to that language,
    // which the English checks after the guard's end would reveal.
    frame();
  }
  EXPECT_EQ(state.download_message, (PaneMessage{false, "Merge failed: No logs to merge"}));
  EXPECT_EQ(state.download_message.shown(), "Merge failed: No logs to merge");
  const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
  EXPECT_EQ(state.download_message.shown(), "合并失败：没有可合并的日志");
}

// The answer to the folder question comes back after the user may have moved on. It applies when
// the request still matches the pane in logger, account, day and listing and no download is
// running.
TEST_F(Steps, ADestinationAnswerMustFitThePane) {
  CloudAccount shown = account();
  state.logs_folder = "ZOV03_SN1234567";
  // Written out and not computed, which pins the form of the key: type, endpoint, bucket and
  // region, with bars between.
  state.logs_account_key = "1|http://127.0.0.1:9|fleet|eu-west-3";
  state.logs_account = shown;
  state.selected_day = 2026y / December / 18d;
  state.listing_generation = 4;
  DownloadRequest fits;
  fits.logger_folder = state.logs_folder;
  fits.account_key = state.logs_account_key;
  fits.account = shown;
  fits.day = state.selected_day;
  fits.listing_generation = 4;

  struct Case {
    const char* name;
    // Changes either the state or the request by one detail, on copies made for the case.
    std::function<void(CloudBrowserState&, DownloadRequest&)> change;
    bool applies;
  };
  // A missing account is no mismatch. A changed region is one even though the stored key stays the
  // same, so the account is compared as a whole beside its key.
  const std::vector<Case> cases = {
      {"everything fits", [](auto&, auto&) {}, true},
      {"no account browsed yet", [](auto& s, auto&) { s.logs_account.reset(); }, true},
      {"another logger", [](auto&, auto& r) { r.logger_folder = "ZOV03_SN7654321"; }, false},
      {"another account key", [](auto&, auto& r) { r.account_key += "x"; }, false},
      {"another day", [](auto&, auto& r) { r.day = 2026y / December / 17d; }, false},
      {"a newer listing", [](auto& s, auto&) { ++s.listing_generation; }, false},
      {"the account changed", [](auto& s, auto&) { s.logs_account->region = "us-east-1"; }, false},
      {"a download runs", [](auto& s, auto&) { s.download.emplace(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, with just the compared fields filled in, so that no download is running
    // unless the case starts one.
    CloudBrowserState s;
    s.logs_folder = state.logs_folder;
    s.logs_account_key = state.logs_account_key;
    s.logs_account = state.logs_account;
    s.selected_day = state.selected_day;
    s.listing_generation = state.listing_generation;
    auto r = fits;
    c.change(s, r);
    EXPECT_EQ(destination_answer_applies(s, r), c.applies);
  }
}

TEST_F(Steps, AFolderQuestionThatEndsWithoutAnswerSaysSoUnderTheList) {
  struct In {};
  // This job, too, ends without sending. Its title returns at the start of the line, which goes
  // under the log list and not into the message box.
  fp::spawn_background_job(state.destination_slot, nullptr, "Download the logs to", false, In{},
                           [](fp::JobArgs<In, std::optional<DownloadDestination>>) {});
  frames_until([&] { return state.destination_slot.empty(); });
  EXPECT_EQ(state.download_message, (PaneMessage{false, "Download the logs to: worker stopped"}));
}

}  // namespace cloud_browser_steps_test
