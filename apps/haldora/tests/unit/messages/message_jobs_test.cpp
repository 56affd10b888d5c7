// The message import and export jobs as a pane starts and polls them, with
// the dialogs answered by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editors/messages/event_pane.hpp"
#include "editors/messages/file_formats/file_formats.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/temp_dir.hpp"

namespace message_jobs_test {

namespace msg = haldora::editors::messages;
namespace fp = haldora::file_picker;
namespace uds = fenwyr_files::uds_file;
using msg::MessageJobResult;

// The members are built in declaration order, so `repaint` and `dialogs` exist before the context
// and the backend call that use them. `slot` comes last and starts empty.
struct MessageJobs : ::testing::Test {
  MessageJobs()
      : repaint(std::make_shared<testkit::gui::FakeRepainter>()),
        context(std::make_shared<haldora::gui::GuiContext>(nullptr, repaint)),
        dialogs(std::make_shared<testkit::gui::FakeDialogs>()) {
    fp::set_dialog_backend(dialogs);
  }
  // The backend is set through a free function, not held by the fixture, so it has to be taken out
  // here or it would stay set after the test.
  ~MessageJobs() override { fp::set_dialog_backend(nullptr); }

  // Polls as a pane would, but in a loop. A non-void function cannot use ASSERT, so a timeout is
  // recorded with ADD_FAILURE and returned as an error.
  std::expected<MessageJobResult, std::string> wait_outcome(const fp::JobSlot<MessageJobResult>& slot) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // An empty optional means the job still runs. A filled one ends the wait even when the
      // expected inside holds the worker's error.
      if (auto got = fp::poll_message_job(slot, *context)) return std::move(*got);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no outcome in 10 s";
    return std::unexpected(std::string("timeout"));
  }

  // One command is enough to recognise the file when it is read back. The project name only
  // matters for the suggested file name.
  static uds::UdsCommands commands(std::optional<std::string> project) {
    uds::UdsCommands what;
    what.single.resize(1);
    what.single[0].identifier = 0x7E0;
    what.project = std::move(project);
    what.bus = "CAN 0";
    return what;
  }

  std::shared_ptr<testkit::gui::FakeRepainter> repaint;
  haldora::gui::GuiContextHandle context;
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs;
  fp::JobSlot<MessageJobResult> slot;
};

TEST_F(MessageJobs, TwoExportClicksStartOneJobWhichPollsEvery20MsUntilItsFileIsWritten) {
  testkit::TempDir temp;
  fp::spawn_export_job(slot, context, commands("  Test bench  "), &msg::export_message_list<MessageJobResult>);
  // The slot is already taken by the first job, so this call must leave it alone. The different
  // project name would show in the dialog if it did not.
  fp::spawn_export_job(slot, context, commands("other"), &msg::export_message_list<MessageJobResult>);
  // Waiting for the dialog pins the job: until the test answers, the poll below is sure to find it
  // unfinished.
  ASSERT_TRUE(dialogs->wait_shown(1));
  // Only the growth caused by one poll is checked, so repaints asked for earlier do not matter.
  const int delayed = repaint->delayed();
  EXPECT_FALSE(fp::poll_message_job(slot, *context));
  EXPECT_EQ(repaint->delayed(), delayed + 1);
  EXPECT_EQ(repaint->last_delay_ms(), 20);
  dialogs->answer(std::vector<std::filesystem::path>{temp / "list.csv"});
  const auto outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(std::get<msg::ExportResult>(*outcome), msg::ExportResult(msg::ExportWritten{}));
  // The second request was dropped: one dialog, for the first.
  const auto shown = dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].op, testkit::gui::FakeDialogs::Op::SaveFile);
  EXPECT_EQ(shown[0].dialog.title, "Export");
  // The blanks around the project name are trimmed before the prefix is added.
  EXPECT_EQ(shown[0].dialog.file_name, "UDS Test bench");
  ASSERT_EQ(shown[0].dialog.filters.size(), 1u);
  EXPECT_EQ(shown[0].dialog.filters[0], (fp::FileFilter{"UDS command list", {"csv"}}));
  const auto back = uds::read_command_file(testkit::TempDir::read(temp / "list.csv"));
  ASSERT_EQ(back.single.size(), 1u);
  EXPECT_EQ(back.single[0].identifier, 0x7E0u);
  // Handing out the outcome frees the slot, which is what lets the next job start.
  EXPECT_TRUE(slot.empty());
}

TEST_F(MessageJobs, AFailedWriteAndACancelledDialogAreTheWorkersResults) {
  fp::spawn_export_job(slot, context, uds::MemoratorLog{}, &msg::export_message_list<MessageJobResult>);
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].dialog.filters.at(0), (fp::FileFilter{"Kvaser log", {"txt"}}));
  EXPECT_FALSE(dialogs->shown()[0].dialog.file_name.has_value());
  // The folder does not exist, so the write fails after the dialog was answered normally.
  dialogs->answer(std::vector<std::filesystem::path>{"/nonexistent/haldora/log.txt"});
  const auto failed = wait_outcome(slot);
  // A failed write is still a value. The error side of the expected is kept for a worker that
  // ended without one.
  ASSERT_TRUE(failed);
  EXPECT_EQ(std::get<msg::ExportResult>(*failed),
            msg::ExportResult(msg::ExportFailed{"Could not write the file: Cannot export to /nonexistent/haldora/log.txt: "
                                                "The destination folder does not exist."}));
  fp::spawn_export_job(slot, context, uds::KvaserCsv{}, &msg::export_message_list<MessageJobResult>);
  // The fake counts dialogs over the whole test, so the second export waits for 2 and reads index
  // 1.
  ASSERT_TRUE(dialogs->wait_shown(2));
  EXPECT_EQ(dialogs->shown()[1].dialog.filters.at(0), (fp::FileFilter{"CSV", {"csv"}}));
  dialogs->answer(std::nullopt);
  const auto cancelled = wait_outcome(slot);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(std::get<msg::ExportResult>(*cancelled), msg::ExportResult(msg::ExportCancelled{}));
}

TEST_F(MessageJobs, AWorkerThatStopsWithoutAResultIsReportedUnderItsLabel) {
  // The exception leaves the worker before it hands over a result. Its own text, "gone", does not
  // reach the outcome.
  const auto stops = [](fp::JobArgs<fp::ExportInputs, MessageJobResult>) { throw std::runtime_error("gone"); };
  fp::spawn_export_job(slot, context, commands(std::nullopt), stops);
  const auto outcome = wait_outcome(slot);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Export: worker stopped");
  {
    // The guard ends before the outcome is read, yet the label below is Chinese: the label is
    // fixed when the job starts.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    fp::spawn_export_job(slot, context, commands(std::nullopt), stops);
  }
  EXPECT_EQ(wait_outcome(slot).error(), "导出: worker stopped");
}

TEST(SuggestedUdsFileName, OneSafeFileNameFromTheProjectName) {
  struct Case {
    std::optional<std::string> name;
    std::string file;
  };
  // Separators and control characters become blanks, and a blank name leaves the bare prefix. The
  // limit is 200 bytes: 4 for "UDS " and 196 for the name. With 195 letters, a 3-byte character
  // would end at 198, so it is dropped whole and the name ends at 199 bytes.
  const Case cases[] = {
      {std::nullopt, "UDS"},
      {"", "UDS"},
      {" \t ", "UDS"},
      {"  Bench 2 ", "UDS Bench 2"},
      {"../../etc/passwd", "UDS .. .. etc passwd"},
      {"a\\b", "UDS a b"},
      {std::string("x\0y\ny", 5), "UDS x y y"},
      {".hidden", "UDS .hidden"},
      {std::string(300, 'n'), "UDS " + std::string(196, 'n')},
      // A cut never splits a character.
      {std::string(195, 'n') + "\xE5\x8F\xB0", "UDS " + std::string(195, 'n')},
  };
  for (const auto& c : cases) {
    const std::string file = fp::suggested_uds_file_name(c.name);
    EXPECT_EQ(file, c.file) << c.name.value_or("(none)");
    EXPECT_LE(file.size(), 200u);
  }
}

}  // namespace message_jobs_test
