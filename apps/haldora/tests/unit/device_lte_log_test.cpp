#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "device/lte_log.hpp"
#include "fenwyr_core/channel.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/temp_dir.hpp"

namespace device_lte_log_test {

namespace lte = kolven_link::lte;
using haldora::device::LteLogSaveMessage;
using haldora::device::LteLogSnapshot;
using haldora::device::SaveLogOutcome;
namespace jobs = haldora::device::jobs;
namespace fp = haldora::file_picker;

lte::LteLogEntry entry(std::string text, lte::LteSource source, int ms) {
  lte::LteLogEntry e;
  e.text = std::move(text);
  e.source = source;
  e.time.utc = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
  return e;
}

// Installs the fake dialogs for the test's lifetime.
struct Dialogs {
  std::shared_ptr<testkit::gui::FakeDialogs> fake = std::make_shared<testkit::gui::FakeDialogs>();
  Dialogs() { fp::set_dialog_backend(fake); }
  ~Dialogs() { fp::set_dialog_backend(nullptr); }
};

// Runs a job body on its thread; `answer` closes its dialog (none: no
// dialog is expected) and the job's message comes back.
template <class Inputs, class Body>
LteLogSaveMessage run(Body body, Inputs inputs, Dialogs& dialogs,
                      std::optional<std::optional<std::filesystem::path>> answer) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<LteLogSaveMessage>();
  const std::size_t shown = dialogs.fake->shown().size();
  std::thread worker([&, sender = std::move(sender)]() mutable {
    body(fp::JobArgs<Inputs, LteLogSaveMessage>{std::move(sender), {}, std::nullopt, std::move(inputs)});
  });
  if (answer) {
    EXPECT_TRUE(dialogs.fake->wait_shown(shown + 1));
    if (*answer) {
      dialogs.fake->answer(std::vector<std::filesystem::path>{**answer});
    } else {
      dialogs.fake->answer(std::nullopt);
    }
  }
  worker.join();
  auto got = receiver.try_recv();
  EXPECT_TRUE(got.has_value());
  return got ? std::move(*got) : LteLogSaveMessage{};
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

SaveLogOutcome failed(const std::filesystem::path& p, std::string_view text) {
  return {SaveLogOutcome::Failed{p.string() + ": " + std::string(text)}};
}

TEST(LteLogLines, NotesFirstThenTheLinesWithBlankLinesBeforeTheLoggers) {
  LteLogSnapshot::Lines lines;
  lines.lines = {entry("AT+CSQ", lte::LteSource::Kolven, 1000), entry("+CSQ: 20,99", lte::LteSource::Modem, 1500)};
  const std::string body = "\r\n" + lte::format_log_line(lines.lines[0]) + "\r\n" +
                           lte::format_log_line(lines.lines[1]) + "\r\n";
  EXPECT_EQ(haldora::device::lte_lines_text(lines), body);
  lines.write_error = "No space left on device";
  lines.dropped = 10000;
  EXPECT_EQ(haldora::device::lte_lines_text(lines),
            "(the log file could not be written (No space left on device); these are the lines kept in memory)\r\n"
            "(the oldest 10000 lines were dropped; the log keeps the last 50000)\r\n" +
                body);
}

TEST(ExportLteLog, CopiesTheCountedSpoolBytesAndThePendingOnes) {
  testkit::TempDir dir;
  Dialogs dialogs;
  // The session went on writing after the snapshot: only the counted bytes go.
  const std::string spooled(20000, 'a');
  const auto spool = dir.write("lte_check.log", spooled + "written later");
  LteLogSnapshot snapshot{LteLogSnapshot::Spool{nullptr, spool, 20000, "pending"}};
  const auto destination = dir.path() / "out.log";
  dir.write("out.log", "old");
  auto message = run(jobs::export_lte_log_job, jobs::ExportLteLogInputs{{}, "Export Log", snapshot}, dialogs,
                     std::optional(std::optional(destination)));
  EXPECT_EQ(message.title, "Export Log");
  EXPECT_EQ(message.outcome, SaveLogOutcome{SaveLogOutcome::Saved{}});
  EXPECT_EQ(testkit::TempDir::read(destination), spooled + "pending");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"lte_check.log", "out.log"}));

  // A spool shorter than counted (cut by someone else) writes nothing.
  const auto fresh = dir.path() / "new.log";
  LteLogSnapshot longer{LteLogSnapshot::Spool{nullptr, spool, 30000, ""}};
  message = run(jobs::export_lte_log_job, jobs::ExportLteLogInputs{{}, "Export Log", longer}, dialogs,
                std::optional(std::optional(fresh)));
  EXPECT_EQ(message.outcome, failed(fresh, "The LTE log spool is incomplete"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"lte_check.log", "out.log"}));
}

TEST(ExportLteLog, TheSpoolItselfIsRefusedHoweverItIsNamed) {
  testkit::TempDir dir;
  Dialogs dialogs;
  const auto spool = dir.write("lte_check.log", "spooled");
  std::filesystem::create_directory(dir.path() / "sub");
  LteLogSnapshot snapshot{LteLogSnapshot::Spool{nullptr, spool, 7, ""}};
  const std::vector<std::filesystem::path> same = {
      spool, dir.path() / "sub" / ".." / "lte_check.log",
      std::filesystem::relative(spool, std::filesystem::current_path())};
  for (const auto& destination : same) {
    SCOPED_TRACE(destination.string());
    auto message = run(jobs::export_lte_log_job, jobs::ExportLteLogInputs{{}, "Export Log", snapshot}, dialogs,
                       std::optional(std::optional(destination)));
    EXPECT_EQ(message.outcome, failed(destination, "Choose a destination outside the active LTE log spool"));
    EXPECT_EQ(testkit::TempDir::read(spool), "spooled");
  }
  // Names differing by case are other files here; so is a new name beside it.
  for (const auto& other : {dir.path() / "LTE_CHECK.log", dir.path() / "copy.log"}) {
    auto message = run(jobs::export_lte_log_job, jobs::ExportLteLogInputs{{}, "Export Log", snapshot}, dialogs,
                       std::optional(std::optional(other)));
    EXPECT_EQ(message.outcome, SaveLogOutcome{SaveLogOutcome::Saved{}});
    EXPECT_EQ(testkit::TempDir::read(other), "spooled");
  }
}

TEST(ExportLteLog, CancelAndTheLinesForm) {
  testkit::TempDir dir;
  Dialogs dialogs;
  LteLogSnapshot::Lines lines;
  lines.lines = {entry("ready", lte::LteSource::App, 0)};
  LteLogSnapshot snapshot{lines};
  auto cancelled = run(jobs::export_lte_log_job, jobs::ExportLteLogInputs{{}, "Export Log", snapshot}, dialogs,
                       std::optional(std::optional<std::filesystem::path>()));
  EXPECT_EQ(cancelled.outcome, SaveLogOutcome{SaveLogOutcome::Cancelled{}});
  const auto destination = dir.path() / "lines.log";
  auto saved = run(jobs::export_lte_log_job, jobs::ExportLteLogInputs{{}, "Export Log", snapshot}, dialogs,
                   std::optional(std::optional(destination)));
  EXPECT_EQ(saved.outcome, SaveLogOutcome{SaveLogOutcome::Saved{}});
  EXPECT_EQ(testkit::TempDir::read(destination), haldora::device::lte_lines_text(lines));
}

TEST(ExportLteLog, TheSnapshotOfAMonitorTakesItsSpoolOrItsLines) {
  testkit::TempDir dir;
  lte::LteMonitor monitor;
  monitor.add_line(lte::LteTime{}, lte::LteSource::App, "one", std::nullopt);
  auto lines = haldora::device::lte_log_snapshot(monitor);
  ASSERT_TRUE(std::holds_alternative<LteLogSnapshot::Lines>(lines.form));
  EXPECT_EQ(std::get<LteLogSnapshot::Lines>(lines.form).lines.size(), 1u);

  auto spool = lte::LteSpool::create((dir.path() / "s.log").string());
  ASSERT_TRUE(spool);
  ASSERT_EQ(monitor.start_spool(std::move(*spool)), std::nullopt);
  monitor.add_line(lte::LteTime{}, lte::LteSource::App, "two", std::nullopt);
  auto spooled = haldora::device::lte_log_snapshot(monitor);
  ASSERT_TRUE(std::holds_alternative<LteLogSnapshot::Spool>(spooled.form));
  const auto& s = std::get<LteLogSnapshot::Spool>(spooled.form);
  EXPECT_EQ(s.path, dir.path() / "s.log");
  EXPECT_EQ(s.written, std::filesystem::file_size(s.path));
  EXPECT_TRUE(s.file != nullptr);
}

TEST(RecoverLteLog, MissingSourceShowsNoDialog) {
  testkit::TempDir dir;
  Dialogs dialogs;
  const auto previous = dir.write("lte_check_old.log", "earlier session");
  std::filesystem::create_symlink(previous, dir.path() / "link.log");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.log").c_str(), 0600), 0);
  for (const auto& source : {dir.path() / "removed.log", dir.path(), dir.path() / "link.log", dir.path() / "pipe.log"}) {
    SCOPED_TRACE(source.string());
    auto message = run(jobs::recover_lte_log_job, jobs::RecoverLteLogInputs{source, {}, "Recover Last Log"}, dialogs,
                       std::nullopt);
    EXPECT_EQ(message.title, "Recover Last Log");
    EXPECT_EQ(message.outcome, SaveLogOutcome{SaveLogOutcome::SourceMissing{}});
  }
  EXPECT_TRUE(dialogs.fake->shown().empty());

  auto cancelled = run(jobs::recover_lte_log_job, jobs::RecoverLteLogInputs{previous, {}, "Recover Last Log"},
                       dialogs, std::optional(std::optional<std::filesystem::path>()));
  EXPECT_EQ(cancelled.outcome, SaveLogOutcome{SaveLogOutcome::Cancelled{}});
  const auto destination = dir.path() / "recovered.log";
  auto saved = run(jobs::recover_lte_log_job, jobs::RecoverLteLogInputs{previous, {}, "Recover Last Log"}, dialogs,
                   std::optional(std::optional(destination)));
  EXPECT_EQ(saved.outcome, SaveLogOutcome{SaveLogOutcome::Saved{}});
  EXPECT_EQ(testkit::TempDir::read(destination), "earlier session");
}

}  // namespace device_lte_log_test
