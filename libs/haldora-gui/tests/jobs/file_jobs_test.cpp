/*
 * Exercises the work that file jobs do once a dialog is answered: reading message lists, picking
 * firmware and keeping folder bookmarks. The plain tests call the working functions directly with
 * fake parsers or files in a temporary folder. The fixture tests run the same work as jobs, answer
 * the fake dialog and wait for the outcome in the slot. Parsers and the firmware loader are handed
 * in, so a test decides which step fails and can tell from the result which one ran.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "haldora/editors/messages/import_job.hpp"
#include "haldora/file_picker/dialog_jobs.hpp"
#include "haldora/reflash/jobs.hpp"
#include "haldora/zvd_view/bookmarks.hpp"
#include "job_fixture.hpp"
#include "platform/atomic_file.hpp"

namespace {

using namespace haldora::file_picker;
using namespace haldora::editors::messages;
using jobs_test::JobFixture;
namespace fs = std::filesystem;

MessageRow row(const char* name) {
  MessageRow r;
  r.name = name;
  return r;
}

// Neither fake looks at the text; the flags alone decide success. The name of the single row,
// "csv" or "kvaser", tells which reader's result came through.
std::shared_ptr<MessageParsers> parsers(bool csv_ok, bool kvaser_ok) {
  auto p = std::make_shared<MessageParsers>();
  p->import_csv_messages = [csv_ok](std::string_view) -> std::expected<std::vector<MessageRow>, std::string> {
    if (csv_ok) return std::vector<MessageRow>{row("csv")};
    return std::unexpected(std::string("Error parsing csv: no messages found."));
  };
  p->import_kvaser_log = [kvaser_ok](std::string_view) -> std::expected<std::vector<MessageRow>, std::string> {
    if (kvaser_ok) return std::vector<MessageRow>{row("kvaser")};
    return std::unexpected(std::string("No frames found in the Kvaser log."));
  };
  return p;
}

struct TempDir {
  // The process number keeps test programs running side by side apart. Two of these alive in one
  // process would share a folder, and the first to go would delete it for both.
  TempDir() : path(fs::temp_directory_path() / ("haldora-jobs-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(ImportMessageList, KindTwoFallsBackFromUdsToCsvToKvaser) {
  // A lone comment holds no command rows, so the UDS reader gives up and the fallbacks get their
  // turn.
  const std::string text = "# only a comment\n";
  {
    // Both fallbacks would succeed here, so the row named "csv" proves that CSV is tried before
    // Kvaser.
    auto got = import_message_list(2, text, *parsers(true, true));
    auto* list = std::get_if<UdsCommandList>(&got);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->single.size(), 1u);
    EXPECT_EQ(list->single[0].name, "csv");
    // Rows from a fallback count as single commands; nothing is put among the repeated ones.
    EXPECT_TRUE(list->repeat.empty());
    EXPECT_TRUE(list->warnings.empty());
  }
  {
    auto got = import_message_list(2, text, *parsers(false, true));
    auto* list = std::get_if<UdsCommandList>(&got);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->single.at(0).name, "kvaser");
  }
  {
    auto got = import_message_list(2, text, *parsers(false, false));
    auto* error = std::get_if<ImportError>(&got);
    ASSERT_NE(error, nullptr);
    // When all three fail, each reader's own message is kept, in the order they were tried.
    EXPECT_EQ(error->text,
              "The file could not be read as a UDS command list.\n\nUDS:\nThe file contains no command rows."
              "\n\nPeriodic CSV:\nError parsing csv: no messages found."
              "\n\nKvaser log:\nNo frames found in the Kvaser log.");
  }
}

TEST(ImportMessageList, KindsZeroAndOneUseTheirOwnReaderOnly) {
  // The Kvaser reader would succeed, so getting the CSV error shows that kind 0 has no fallback.
  auto csv = import_message_list(0, "x", *parsers(false, true));
  ASSERT_TRUE(std::holds_alternative<ImportError>(csv));
  EXPECT_EQ(std::get<ImportError>(csv).text, "Error parsing csv: no messages found.");
  auto kvaser = import_message_list(1, "x", *parsers(true, true));
  ASSERT_TRUE(std::holds_alternative<MessageRows>(kvaser));
  EXPECT_EQ(std::get<MessageRows>(kvaser).rows.at(0).name, "kvaser");
}

// The busy slot comes back as the dialog closes, the ticket only when the
// work is done, right before the one outcome.
TEST_F(JobFixture, ImportGivesBackTheBusySlotAfterItsDialogAndTheTicketBeforeItsSend) {
  TempDir dir;
  const fs::path file = dir.path / "list.csv";
  std::ofstream(file) << "Name;Period\n";
  auto slow = parsers(true, true);
  std::promise<void> go;
  auto go_future = go.get_future().share();
  // Copied before the member is replaced; a wrapper that called the member itself would call
  // itself without end.
  auto inner = slow->import_csv_messages;
  slow->import_csv_messages = [inner, go_future](std::string_view text) {
    // Holds the job inside its parser, which gives the test time to see the state between the
    // dialog's end and the outcome.
    go_future.wait();
    return inner(text);
  };
  JobSlot<ImportResult> slot;
  spawn_import_job(slot, context, 0, ImportMessageListJob{slow});
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_TRUE(shared().busy.load());
  dialogs->answer(std::vector<fs::path>{file});
  ASSERT_TRUE(eventually([&] { return !shared().busy.load(); }));
  // The parser is still held, so the ticket has to be out although busy is already free.
  EXPECT_EQ(shared().pending_jobs.load(), 1u);  // still reading
  EXPECT_FALSE(poll_job(slot, *context));
  // Must come before the wait for the outcome, as the parser does not return without it.
  go.set_value();
  auto outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<MessageRows>(*outcome));
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
}

TEST_F(JobFixture, ImportOfAFileGoneAfterTheChoiceCannotReadIt) {
  JobSlot<ImportResult> slot;
  // Both parsers would accept anything, so the error can come only from reading the file.
  spawn_import_job(slot, context, 2, ImportMessageListJob{parsers(true, true)});
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->answer(std::vector<fs::path>{"/nonexistent/haldora/list.csv"});
  auto outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(std::holds_alternative<ImportError>(*outcome));
  EXPECT_EQ(std::get<ImportError>(*outcome).text, "Cannot read the file: No such file or directory");
  // Cancelled: nothing chosen.
  spawn_import_job(slot, context, 2, ImportMessageListJob{parsers(true, true)});
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->answer(std::nullopt);
  auto cancelled = wait_outcome(slot);
  ASSERT_TRUE(cancelled);
  // Cancelling has its own result, apart from an error, and gives back the ticket and the busy
  // flag just the same.
  EXPECT_TRUE(std::holds_alternative<NothingChosen>(*cancelled));
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
  EXPECT_FALSE(shared().busy.load());
}

TEST_F(JobFixture, OpenFilesReturnsTheChoice) {
  JobSlot<ChosenFiles> files;
  spawn_job(files, context, "Open Zov data file", true, new_dialog(*context), &open_files_job);
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].op, testkit::gui::FakeDialogs::Op::OpenFiles);
  dialogs->answer(std::vector<fs::path>{"/a.zvd", "/b.zve"});
  // The outcome is an optional within an optional. Flattening it makes a job that never answered
  // and an empty choice both fail the comparison.
  EXPECT_EQ(wait_outcome(files).value_or(std::nullopt), (std::vector<fs::path>{"/a.zvd", "/b.zve"}));
}

// ---- firmware ----------------------------------------------------------------

using namespace haldora::reflash;

// Refuses a locked logger with the fixed text and otherwise returns a small made-up image for the
// given file, without touching the disk.
class FakeLoader : public FirmwareLoader {
 public:
  std::expected<FirmwareImage, std::string> load_firmware_for_logger(const fs::path& file,
                                                                    const ConnectedLogger& logger) override {
    ++calls;
    if (logger.locked) return std::unexpected(std::string(kLoggerLocked));
    return FirmwareImage{file, std::nullopt, {1, 2}, {1, 2, 3}, 618};
  }
  // Atomic because jobs call the loader on their own thread while the test reads the count.
  std::atomic<int> calls{0};
};

TEST_F(JobFixture, FirmwareDialogStartsInTheFirmwareFolderOnlyWhenItIsOne) {
  TempDir dir;
  fs::create_directories(dir.path / "Firmware");
  std::ofstream(dir.path / "NotAFolder") << "x";
  struct Case {
    fs::path folder;
    std::optional<fs::path> start;
  };
  // Only an existing folder becomes the starting place. An ordinary file of that name and a
  // missing path both leave it unset.
  const std::vector<Case> cases = {
      {dir.path / "Firmware", dir.path / "Firmware"},
      {dir.path / "NotAFolder", std::nullopt},
      {dir.path / "Missing", std::nullopt},
  };
  auto loader = std::make_shared<FakeLoader>();
  std::size_t shown = 0;
  for (const auto& c : cases) {
    JobSlot<FirmwareOutcome> slot;
    spawn_job(slot, context, "Reflash", true, PickFirmwareInputs{new_dialog(*context), c.folder, {}, loader},
              &pick_firmware_job);
    ASSERT_TRUE(dialogs->wait_shown(++shown));
    EXPECT_EQ(dialogs->shown().back().dialog.starting_folder, c.start) << c.folder;
    dialogs->answer(std::nullopt);
    auto got = wait_outcome(slot);
    // The outer optional says that the job answered, the inner one that nothing was chosen.
    // Checking them apart keeps a job that hangs from passing as a cancelled one.
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);  // nothing chosen: the loader is not asked
  }
  EXPECT_EQ(loader->calls.load(), 0);
}

TEST_F(JobFixture, OfferedFirmwareOnALockedLoggerGivesTheLockedText) {
  auto loader = std::make_shared<FakeLoader>();
  JobSlot<FirmwareOutcome> slot;
  ConnectedLogger logger;
  logger.locked = true;
  spawn_job(slot, context, "Reflash", true, OfferedFirmwareInputs{"/fw/new.bin", logger, loader},
            &load_offered_firmware_job);
  auto got = wait_outcome(slot);
  // Three layers are opened in turn: the job answered, it had a firmware file to load, and the
  // loading itself failed.
  ASSERT_TRUE(got && *got);
  ASSERT_FALSE(**got);
  EXPECT_EQ((**got).error(), kLoggerLocked);
  // The file is already known, so this job opens no dialog.
  EXPECT_TRUE(dialogs->shown().empty());
  EXPECT_FALSE(shared().busy.load());
}

TEST(FirmwareFolder, IsBesideTheProgram) {
  const fs::path folder = firmware_folder();
  EXPECT_EQ(folder.filename(), "Firmware");
  // The test program itself has to lie beside the folder, which ties the path to the program's
  // place and not to the working directory.
  EXPECT_TRUE(fs::exists(folder.parent_path() / "haldora-gui-jobs-tests"));
}

// ---- bookmarks -----------------------------------------------------------------

using haldora::zvd_view::add_bookmark;

TEST(Bookmarks, SameFolderWithASlashAddsNothingAnotherCaseIsAnotherFolder) {
  TempDir dir;
  const fs::path file = dir.path / "bookmarks.txt";
  // A slash at the end does not make another folder: "C:\\Logs\\" counts as the "C:\\Logs" already
  // listed. With nothing added, the file is not even created.
  auto same = add_bookmark({"D:\\Data", "C:\\Logs"}, "C:\\Logs\\", file);
  EXPECT_EQ(same.bookmarks, (std::vector<std::string>{"D:\\Data", "C:\\Logs"}));
  EXPECT_FALSE(fs::exists(file));  // nothing written
  EXPECT_FALSE(same.failure);

  auto added = add_bookmark({"/home/u/logs/"}, "/home/u/trips", file);
  EXPECT_EQ(added.bookmarks, (std::vector<std::string>{"/home/u/logs/", "/home/u/trips"}));
  // One folder per line, each line ended, and the older entry keeps the slash it was stored with.
  EXPECT_EQ(platform::atomic_file::read_file(file).value_or(""), "/home/u/logs/\n/home/u/trips\n");
  EXPECT_EQ(add_bookmark({"/home/u/logs/"}, "/HOME/U/LOGS", file).bookmarks,
            (std::vector<std::string>{"/home/u/logs/", "/HOME/U/LOGS"}));

  // Without a file the bookmark lives in the returned list only, and that is no failure.
  auto memory = add_bookmark({}, "/data", std::nullopt);
  EXPECT_EQ(memory.bookmarks, std::vector<std::string>{"/data"});
  EXPECT_FALSE(memory.failure);

  // The parent folder is missing, so writing fails. The new bookmark is kept in the list all the
  // same, and the failure is reported beside it.
  auto failed = add_bookmark({}, "/data", dir.path / "missing" / "bookmarks.txt");
  EXPECT_EQ(failed.bookmarks, std::vector<std::string>{"/data"});
  EXPECT_EQ(failed.failure, "Bookmarks: No such file or directory");
}

TEST_F(JobFixture, BookmarkJobRunsTheFolderDialog) {
  using namespace haldora::zvd_view;
  JobSlot<BookmarkOutcome> slot;
  spawn_job(slot, context, "Bookmark a folder", true, BookmarkInputs{new_dialog(*context), {"/a"}, std::nullopt},
            &bookmark_folder_job);
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].op, testkit::gui::FakeDialogs::Op::PickFolder);
  dialogs->answer(std::vector<fs::path>{"/b"});
  auto got = wait_outcome(slot);
  ASSERT_TRUE(got && *got);
  // The old bookmark comes first and the chosen folder after it; the outcome also names that
  // folder separately.
  EXPECT_EQ((**got).bookmarks, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ((**got).folder, fs::path("/b"));
}

}  // namespace
