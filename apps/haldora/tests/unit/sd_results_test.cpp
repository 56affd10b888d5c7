// The SD view's restore and download results: the summary line, the box and
// its icon, the logs Show datalog opens, the card listed again after a fast
// download, and the view's Restore configuration and Show datalog seams.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "sd/list.hpp"
#include "sd/view.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/untranslated.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"
#include "testkit/zone_guard.hpp"

namespace sd_results_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sd = haldora::sd;
using haldora::editors::winforms::MessageButtons;
using haldora::editors::winforms::MessageIcon;
using Outcome = sd::SdTransferOutcome;

// A small recorded log: a few CAN frames after the configuration area.
std::vector<std::uint8_t> recorded_log() {
  auto config = testkit::zvd_sample::sample_config();
  std::vector<testkit::LogBytes> records;
  // The second argument grows by 1000 per frame, so the 200 records run from 0 to 199000 in rising
  // order, each with the same three data bytes.
  for (std::uint32_t i = 0; i < 200; ++i) records.push_back(testkit::can_record(10, 1000 * i, 0x100, 0, {1, 2, 3}));
  testkit::ZvdLogBuilder b(testkit::zvd_config::config_area(config));
  b.records(records);
  return b.build();
}

// Polls from the test's own thread: each round first hands finished job results to the view
// through apply_job_results, then asks `done`. A worker's result reaches the view only while this
// loop runs. After 1000 rounds of 5 ms, at least 5 seconds, it gives up and returns false, so
// callers assert on the return value before they read what the job should have left.
template <class Done>
bool wait_until(sd::SdView& view, Done done) {
  for (int i = 0; i < 1000; ++i) {
    sd::apply_job_results(view);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// An outcome that holds nothing but saved paths: saved(2) gives /out/l0.mf4 and /out/l1.mf4. No
// file is created, since the tests that use it only look at the paths.
Outcome saved(std::size_t n) {
  Outcome o;
  for (std::size_t i = 0; i < n; ++i) o.saved.push_back(fmt::format("/out/l{}.mf4", i));
  return o;
}

// The sentences for an empty outcome, for one with nearly every field filled, and for a failed
// restore. The second case pins the order in which the parts follow each other, so moving or
// rewording one part breaks it.
TEST(SdResults, SummaryLines) {
  struct Case {
    std::string name;
    Outcome outcome;
    std::string line;
  };
  Outcome everything = saved(2);
  everything.skipped = {"/out/x.mf4"};
  // The line gives only the number of encrypted logs, 2 here; the names e1 and e2 do not appear in
  // it.
  everything.encrypted_not_converted = {"e1", "e2"};
  // The first and third failures both say that there are no data channels, one in capitals and one
  // inside a longer sentence. Both go into the "2 log(s) have no signals to decode" advice instead
  // of being named, which leaves b.mf4 as the only log listed with its own failure text.
  everything.failures = {{"a.mf4", "NO DATA CHANNELS TO EXPORT"},
                         {"b.mf4", "disk full"},
                         {"c.mf4", "Export failed: no data channels to export here"}};
  zvd::reader::ReadStats cut;
  // Only this counter is set. The expected note gives the total as well as the parts: 2 damaged
  // sectors, made up of 0 empty, 2 cut short and 0 skipped.
  cut.cut_short = 2;
  everything.damage_notes = {{"d.mf4", cut}};
  everything.notes = {haldora::i18n::Text::verbatim("the newest log was still being written")};
  everything.cancelled = true;
  // The second member is the reason the restore failed. With nullopt the line ends in "the
  // configuration is restored"; with a text, as in the next outcome, it turns into the capital
  // warning, which also names the saved .zvc file so that the user can find it.
  everything.fast_download = Outcome::FastDownloadResult{"/v/7_20240102_030405_678.zvc", std::nullopt};
  Outcome restore_failed = saved(1);
  restore_failed.fast_download =
      Outcome::FastDownloadResult{"/v/7.zvc", haldora::i18n::Text::verbatim("sending the configuration failed: gone")};
  const std::vector<Case> cases = {
      {"nothing", Outcome{}, "Saved 0 file(s)"},
      {"everything",
       everything,
       "Saved 2 file(s), skipped 1 that already exist. 2 encrypted log(s) were not converted (no key for them on "
       "this PC, or merged): download them as ZVE. 2 log(s) have no signals to decode: assign a DBC to the bus under "
       "Signal databases, or export as MF4, ASC, BLF or TRC. b.mf4 failed: disk full. d.mf4: 2 damaged sector(s) (0 "
       "empty, 2 cut short, 0 skipped). the "
       "newest log was still being written. Cancelled (partial files removed). Logging stopped for the download; the "
       "configuration is restored."},
      {"a failed restore",
       restore_failed,
       "Saved 1 file(s). RESTORE FAILED, THE LOGGER IS NOT LOGGING (sending the configuration failed: gone). "
       "Reconnect it and use Download, Restore configuration; the configuration is saved in /v/7.zvc"},
  };
  for (const auto& c : cases) EXPECT_EQ(sd::download_summary(c.outcome), c.line) << c.name;
  // The copying thread hands over the counters, so the Chinese summary
  // names the damage in Chinese.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  // Searches for one fragment instead of comparing the whole line, because the verbatim note and
  // the failure text from the copying stay in English inside the Chinese summary.
  const std::string zh = sd::download_summary(everything).str();
  EXPECT_NE(zh.find("d.mf4：2 个损坏的扇区（0 个为空，2 个被截短，0 个被跳过）"), std::string::npos) << zh;
}

// A download's result is written out when shown: the summary that arrived
// while the program was in English reads in Chinese after a switch, its
// box and its status line both, and the job's failure with it.
TEST(SdResults, TheResultFollowsTheLanguage) {
  Outcome two = saved(2);
  two.skipped = {"/out/old.zvd"};
  // This reason is a plain string, not a translatable text, so "disk full" stays as it is in the
  // Chinese sentence. The check for untranslated words below is told to allow exactly these two
  // words.
  two.failures = {{"b.mf4", "disk full"}};
  struct Case {
    std::string name;
    sd::TransferResult result;
    std::string english;
    std::string chinese;
  };
  const std::vector<Case> cases = {
      {"a summary", two, "Saved 2 file(s), skipped 1 that already exist. b.mf4 failed: disk full",
       "已保存 2 个文件，跳过 1 个已存在的文件。b.mf4 失败：disk full"},
      {"a failure",
       std::unexpected(haldora::i18n::Text::trf("{} of the selected logs are encrypted; encrypted logs can't be merged", 1)),
       "Download failed: 1 of the selected logs are encrypted; encrypted logs can't be merged",
       "下载失败：选中的日志中有 1 个已加密；加密日志无法合并"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::SdView view;
    // The result is applied once, in English, and never again. The later checks only change the
    // language and read the box and the band line, so a sentence stored as finished text at this
    // point would fail them.
    sd::apply_download_result(view, c.result);
    ASSERT_TRUE(view.message);
    EXPECT_EQ(view.message->box().text, c.english);
    EXPECT_EQ(sd::list::band_line(view).text, c.english);
    {
      // The guard lives only in this block. The language goes back when the block ends, which the
      // English check after it depends on.
      const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(view.message->box().text, c.chinese);
      EXPECT_EQ(sd::list::band_line(view).text, c.chinese);
      EXPECT_EQ(testkit::gui::untranslated_words(c.chinese, {"disk", "full"}), std::vector<std::string>{});
    }
    EXPECT_EQ(view.message->box().text, c.english) << "back in English";
  }
}

// Which box a finished download leaves, and what Show datalog opens.
TEST(SdResults, DownloadBoxes) {
  Outcome one_cancelled = saved(1);
  one_cancelled.cancelled = true;
  Outcome noted = saved(1);
  noted.notes = {haldora::i18n::Text::verbatim("a note")};
  Outcome failed = saved(1);
  failed.failures = {{"b.mf4", "disk full"}};
  Outcome datalog = saved(1);
  datalog.skipped = {"/out/old.zvd"};
  struct Case {
    std::string name;
    sd::TransferResult result;
    bool show_datalog;
    // Empty when the download must leave no box at all, which is a different expectation from a
    // box with some particular icon.
    std::optional<MessageIcon> icon;
    std::string status;
    bool error;
    std::vector<fs::path> opened;
  };
  // The icon follows the outcome: Information for a plain success, Warning once there is a note,
  // Error for a failed log or a failed job. A cancelled download and a successful Show datalog
  // leave no box. A failed Show datalog still gets its error box and opens nothing, while a
  // successful one opens the saved logs first and then those skipped because they already existed.
  const std::vector<Case> cases = {
      {"plain", saved(2), false, MessageIcon::Information, "Saved 2 file(s)", false, {}},
      {"cancelled with one file", one_cancelled, false, std::nullopt,
       "Saved 1 file(s). Cancelled (partial files removed)", false, {}},
      {"a note", noted, false, MessageIcon::Warning, "Saved 1 file(s). a note", false, {}},
      {"a failure", failed, false, MessageIcon::Error, "Saved 1 file(s). b.mf4 failed: disk full", true, {}},
      {"show datalog", datalog, true, std::nullopt, "Saved 1 file(s), skipped 1 that already exist", false,
       {"/out/l0.mf4", "/out/old.zvd"}},
      {"an error", std::unexpected(haldora::i18n::Text::verbatim("the link broke")), true, MessageIcon::Error,
       "Download failed: the link broke", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::SdView view;
    // The view starts with leftovers: the datalog flag, an open abort prompt and an older box. The
    // checks below can then tell whether the result clears or replaces them, which a fresh view
    // could not show.
    view.show_datalog_download = c.show_datalog;
    view.abort_prompt = sd::MessageBox{"", "Do you want to abort the process?"};
    view.message = sd::MessageBox{"", "older"};
    // Cases that expect no box start without one, so the check on `message` shows whether the
    // result added a box. The other cases keep the older box, and its text must have given way to
    // the new status.
    if (!c.icon) view.message.reset();
    sd::apply_download_result(view, c.result);
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.status_is_error, c.error);
    EXPECT_FALSE(view.abort_prompt);
    EXPECT_FALSE(view.show_datalog_download);
    EXPECT_EQ(view.opened_logs, c.opened);
    EXPECT_TRUE(view.read_job.empty()) << "no fast download, no new listing";
    // Has to be an ASSERT: the block below dereferences the message whenever an icon is expected,
    // so a missing box must end the test here.
    ASSERT_EQ(view.message.has_value(), c.icon.has_value());
    if (c.icon) {
      EXPECT_EQ(view.message->icon, *c.icon);
      EXPECT_EQ(view.message->text, c.status);
      // Every box has its title.
      EXPECT_EQ(view.message->title, "Download");
    }
  }
}

// A download that ran on after its connection ended (the view was reset
// since): its failure is not reported for the next connection, neither in
// the footer nor as a box, while a download that saved its files still
// says so. A reset also takes an earlier failure out of the footer and a
// waiting box of the view.
TEST(SdResults, AnEarlierConnectionsDownloadFailureIsNotShownOnTheNextOne) {
  Outcome failed = saved(1);
  failed.failures = {{"b.mf4", "connection dropped"}};
  struct Case {
    std::string name;
    sd::TransferResult result;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"an error", std::unexpected(haldora::i18n::Text::verbatim("the link broke")), false},
      {"a failed log", failed, false},
      {"all saved", saved(2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::SdView view;
    // Marks the download as started under the view's current connection. The reset on the next
    // line then leaves it belonging to an earlier one, and that is what decides whether a failure
    // is still reported.
    view.download.generation = view.generation;
    sd::reset_view(view);  // the connection ended while the download ran
    sd::apply_download_result(view, c.result);
    // Box and footer must agree: both filled for the download that saved all its files, both empty
    // for the two failures. The second failure did save one file, yet one failed log is enough to
    // keep the whole result quiet.
    EXPECT_EQ(view.message.has_value(), c.shown);
    EXPECT_EQ(!view.status.str().empty(), c.shown);
    EXPECT_FALSE(view.status_is_error);
  }
  // The counterpart without a reset in between: here the failure is reported as usual, and the two
  // asserts prove that there is an error and a box to remove before the reset is tested.
  sd::SdView view;
  sd::apply_download_result(view, std::unexpected(haldora::i18n::Text::verbatim("the link broke")));
  ASSERT_TRUE(view.status_is_error);
  ASSERT_TRUE(view.message);
  sd::reset_view(view);
  EXPECT_FALSE(view.status_is_error);
  EXPECT_EQ(view.status.str(), "");
  EXPECT_FALSE(view.message) << "the box of the connection that ended";
}

// A fast download whose restore failed: the capital sentence, an error
// box, and the card listed again 2 s later.
TEST(SdResults, FailedRestoreAfterFastDownloadListsTheCardAgain) {
  testkit::emu::EmuSetup setup;
  testkit::emu::EmuLog log;
  log.start_time = 1700000000;
  log.value2 = 1700000060;
  log.name = "a";
  log.generated_size = 1024;
  setup.partitions = {{log}};
  device_test::TcpLogger tcp(setup);
  ASSERT_TRUE(tcp.link);
  sd::SdView view;
  view.gui = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  // Guards `waits`, which the listing job's thread fills through the sleeper while the test's
  // thread reads it at the end.
  std::mutex lock;
  std::vector<kolven_link::Millis> waits;
  // Notes the requested time and returns at once, so the 2 s pause can be checked without the test
  // waiting for it.
  view.job_environment.transfer.sleeper = [&](kolven_link::Millis d) {
    std::lock_guard l(lock);
    waits.push_back(d);
  };
  // An empty listing is put in place so that two steps can be seen: applying the result drops it,
  // and the job later fills it again with the emulated card's single log.
  view.listing = sd::Listing{};
  // The view has no other link in this test, so the new listing has to read the card through the
  // one the download used. The download's own hold on it must be gone once the result is applied.
  view.download.link = tcp.link;
  Outcome o = saved(1);
  o.fast_download = Outcome::FastDownloadResult{
      "/v/7.zvc", haldora::i18n::Text::verbatim("the logger reports configuration x after attempt 3")};
  sd::apply_download_result(view, o);
  EXPECT_TRUE(view.status_is_error);
  EXPECT_NE(view.status.english().find(". RESTORE FAILED, THE LOGGER IS NOT LOGGING (the logger reports configuration x after "
                             "attempt 3)"),
            std::string::npos);
  ASSERT_TRUE(view.message);
  EXPECT_EQ(view.message->icon, MessageIcon::Error);
  EXPECT_FALSE(view.listing);
  EXPECT_FALSE(view.download.link);
  ASSERT_TRUE(wait_until(view, [&] { return view.listing.has_value(); }));
  EXPECT_EQ(view.listing->partitions.at(0).size(), 1u);
  std::lock_guard l(lock);
  ASSERT_FALSE(waits.empty());
  // Only the first wait is compared, because it must come before the card is read. Further waits,
  // if there are any, are not restricted.
  EXPECT_EQ(waits.front(), 2000ms);
}

// A success carries the path of the configuration file and a failure carries a text. In both cases
// the footer and the box show the same sentence, and the footer counts as an error exactly when
// the box has the Error icon.
TEST(SdResults, RestoreResults) {
  struct Case {
    std::string name;
    sd::RestoreResult result;
    std::string status;
    MessageIcon icon;
  };
  const std::vector<Case> cases = {
      {"done", fs::path("/v/7_20240102_030405_678.zvc"),
       "Configuration restored from /v/7_20240102_030405_678.zvc", MessageIcon::Information},
      {"failed", std::unexpected(haldora::i18n::Text::tr("The logger still reports the fast-download configuration.")),
       "Restore failed: The logger still reports the fast-download configuration.", MessageIcon::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::SdView view;
    sd::apply_restore_result(view, c.result);
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.status_is_error, c.icon == MessageIcon::Error);
    ASSERT_TRUE(view.message);
    EXPECT_EQ(view.message->title, "Restore configuration");
    EXPECT_EQ(view.message->text, c.status);
    EXPECT_EQ(view.message->icon, c.icon);
  }
}

// A restore job whose thread ends without an answer.
TEST(SdResults, DeadRestoreJob) {
  testkit::TempDir data;
  device_test::TcpLogger tcp;
  ASSERT_TRUE(tcp.link);
  sd::SdView view;
  view.data_folder = [&] { return std::optional<fs::path>(data.path()); };
  // The job's thread never runs its body.
  haldora::file_picker::detail::set_thread_starter([](std::move_only_function<void()>) {});
  // The replaced starter takes the thread's body by value and drops it on return, so everything
  // the body owns is destroyed without an answer having been given. That is how the job comes to
  // end with "worker stopped" instead of staying busy for good.
  sd::start_restore(view, tcp.link, "7", "7");
  // The starter is shared by the whole program, not owned by the view, so it is put back straight
  // after the one call that needs it; otherwise jobs started by later tests would not run either.
  haldora::file_picker::detail::set_thread_starter({});
  EXPECT_EQ(view.status, "Restoring the saved configuration…");
  ASSERT_TRUE(wait_until(view, [&] { return view.restore_job.empty(); }));
  EXPECT_EQ(view.status, "Restore failed: restore configuration: worker stopped");
  ASSERT_TRUE(view.message);
  EXPECT_EQ(view.message->icon, MessageIcon::Error);
}

// Restore configuration offers the newest saved file, or says there is none.
TEST(SdResults, RestoreConfigurationAction) {
  // The question shows a local date and time. Fixing the zone to UTC makes 03:04 come out the same
  // on every machine.
  const testkit::ZoneGuard zone("UTC0");
  testkit::TempDir data;
  device_test::TcpLogger tcp;
  sd::SdView view;
  view.data_folder = [&] { return std::optional<fs::path>(data.path()); };
  sd::SdViewContext context;
  context.enabled = true;
  context.link = tcp.link;
  // The trailing space is deliberate. The sentences and the saved files' names have the number
  // without it, while the restore request must carry the serial on exactly as given here.
  context.serial = "1234567 ";
  context.log_name_text = "1234567";
  const sd::SdAction restore{sd::SdAction::RestoreConfiguration, 0};
  sd::perform_action(view, context, restore);
  ASSERT_TRUE(view.message);
  EXPECT_EQ(view.message->title, "Restore configuration");
  EXPECT_EQ(view.message->text, "No configuration of logger 1234567 is saved on this PC.");
  EXPECT_EQ(view.message->icon, MessageIcon::Information);
  EXPECT_FALSE(view.restore_confirm);

  const auto older = data.write("ConfigVault/1234567_20240101_000000_000.zvc", "a");
  const auto newer = data.write("ConfigVault/1234567_20240102_030405_678.zvc", "b");
  const std::chrono::sys_seconds moment = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + 3h + 4min;
  fs::last_write_time(newer, std::chrono::file_clock::from_sys(moment));
  // The file times contradict the names: the file named for 1 January is stamped 3 January 03:04,
  // a day after the one named for 2 January. The question must still offer 2 January, so the
  // choice follows the time in the name and not the file's own stamp.
  fs::last_write_time(older, std::chrono::file_clock::from_sys(moment + 24h));
  // The box from the first attempt has to go, or the check that this attempt shows a question and
  // no box would fail on the old one.
  view.message.reset();
  sd::perform_action(view, context, restore);
  EXPECT_FALSE(view.message);
  ASSERT_TRUE(view.restore_confirm);
  EXPECT_EQ(view.restore_confirm->text,
            "Send logger 1234567 the configuration saved on 02 Jan 2024 03:04?\n\nOnly a logger left on the "
            "fast-download configuration is changed.");
  EXPECT_EQ(view.restore_confirm->icon, MessageIcon::Question);
  EXPECT_EQ(view.restore_confirm->buttons, MessageButtons::YesNo);
  {
    // Made while English was shown, the question reads in the language shown
    // when drawn, its date included.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    const sd::MessageBox box = view.restore_confirm->box();
    EXPECT_EQ(box.title, "恢复配置");
    EXPECT_EQ(box.text, "要将 2024年1月2日 03:04 保存的配置发送到记录仪 1234567 吗？\n\n只有仍处于快速下载配置的记录仪才会被更改。");
    EXPECT_EQ(box.buttons, MessageButtons::YesNo);
  }
  // The request is stored beside the question, so the link and both forms of the logger's number
  // are still at hand when the user answers.
  ASSERT_TRUE(view.restore_request);
  EXPECT_EQ(view.restore_request->serial, "1234567 ");
  EXPECT_EQ(view.restore_request->link, tcp.link);
  EXPECT_EQ(view.restore_request->log_name_text, "1234567");

  // Without a data folder nothing happens.
  view.restore_confirm.reset();
  // Both saved files are still on the disk, so only the missing folder can be the reason why no
  // question appears. There is no box either, unlike the case where the folder exists but holds no
  // file for the logger.
  view.data_folder = [] { return std::optional<fs::path>(); };
  sd::perform_action(view, context, restore);
  EXPECT_FALSE(view.restore_confirm);
  EXPECT_FALSE(view.message);
}

// Show datalog downloads the selected rows into the datalog folder; the
// files go to `opened_logs` and no box is shown.
TEST(SdResults, ShowDatalogOpensTheSavedLogs) {
  testkit::emu::EmuSetup setup;
  testkit::emu::EmuLog log;
  log.start_time = 1700000000;
  log.value2 = 1700000060;
  log.name = "trip";
  // Real log bytes are used here, while the test that only lists the card makes do with a
  // generated size.
  log.bytes = recorded_log();
  setup.partitions = {{log}};
  device_test::TcpLogger tcp(setup);
  ASSERT_TRUE(tcp.link);
  testkit::TempDir cache;
  sd::SdView view;
  view.gui = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  view.cache_folder = [&] { return cache.path(); };
  view.job_environment.transfer.sleeper = [](kolven_link::Millis) {};
  kolven_link::sd::CatalogueProgress progress;
  // The card is read directly on the test's thread, without a job, because the action needs a
  // listing in which the selected row 0 stands for a log.
  auto listing = kolven_link::sd::read_card_info(*tcp.link, progress, [](kolven_link::Millis) {});
  ASSERT_TRUE(listing) << listing.error();
  view.listing = std::move(*listing);
  view.selected_rows = {0};
  sd::SdViewContext context;
  context.enabled = true;
  context.link = tcp.link;
  context.log_name_text = "7";
  sd::perform_action(view, context, sd::SdAction{sd::SdAction::ShowDatalog, 0});
  // These checks come before the first call of wait_until, because that call applies the result,
  // after which the job is empty and the datalog flag is cleared.
  ASSERT_FALSE(view.download_job.empty());
  EXPECT_TRUE(view.show_datalog_download);
  ASSERT_EQ(view.download.names, std::vector<std::string>{kolven_link::sd::log_file_name(view.listing->partitions[0][0], "7")});
  EXPECT_EQ(view.download.link, tcp.link);
  ASSERT_TRUE(wait_until(view, [&] { return view.download_job.empty(); }));
  EXPECT_EQ(view.status, "Saved 1 file(s)");
  EXPECT_FALSE(view.message);
  // An ASSERT, since the next lines index the first entry. The path must lie in the Haldora folder
  // below the cache folder, and the file must really exist there.
  ASSERT_EQ(view.opened_logs.size(), 1u);
  EXPECT_EQ(view.opened_logs[0].parent_path(), cache.path() / "Haldora");
  EXPECT_TRUE(fs::is_regular_file(view.opened_logs[0]));
}

// The abort prompt's worker stops the transfer's link once.
TEST(SdResults, StopLoggerOperationAsksOnce) {
  device_test::UsbLogger usb;
  ASSERT_TRUE(usb.link);
  sd::stop_logger_operation(usb.link);
  const auto codes = usb.emulator->received_codes();
  // Exactly one request with this code must reach the emulated logger: a count of 0 would mean
  // that nothing was sent, 2 that it was sent twice.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), std::uint16_t{0x14}), 1);
}

}  // namespace sd_results_test
