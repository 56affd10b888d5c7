// The cloud questions' file dialogs of the IMU mapping (a save for the
// bucket's owner and a credential key import) through fake dialogs, the
// frame's step that applies their result to the waiting write, and the
// cloud overwrite after a verified write with a fake replace.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "device_emu.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/step_hooks.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_mapping_cloud_files_test {

using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
namespace fp = haldora::file_picker;
namespace fs = std::filesystem;
using Kind = session::ImuSessionCommand::Kind;

// Status lines, dialog titles and log lines are compared in English below.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);
const std::string kSerial = "ZOV03_000777";

// A mapping session whose worker is only a pair of channels. The test holds the far ends, so a
// command the session sends stays in the queue to be inspected and no logger is written. The
// constructor stores lambdas that capture this object, so it must stay where it was built.
struct Session {
  // Declared before the session and so destroyed after it: the session's log file lies in this
  // folder and is closed first.
  testkit::TempDir dir;
  device_test::TcpLogger logger;  // the link a staged write is held to
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::gui::GuiContextHandle gui =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  ImuMappingSession session;
  // Kept for the life of the fixture so that the worker's event channel still has its sender,
  // although no test sends on it.
  std::optional<session::EventSender> events;
  std::optional<session::CommandReceiver> commands;
  std::vector<std::vector<std::uint8_t>> checks;  // bytes of the cloud checks started

  Session() {
    // The dialog backend is shared by the whole program, not part of the session, so the
    // destructor has to take it out again.
    fp::set_dialog_backend(dialogs);
    auto [command_tx, command_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionCommand>();
    auto [event_tx, event_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
    events.emplace(std::move(event_tx));
    commands.emplace(std::move(command_rx));
    // The thread is default constructed and runs nothing; the worker merely has to exist for the
    // session to send it commands.
    session.worker.emplace(std::move(command_tx), std::move(event_rx), std::thread(),
                           std::make_shared<std::atomic<bool>>(false));
    // Serial, model, record and link together describe one connected logger. They have to agree,
    // since ask() requires that staged_identity can take an identity from this session.
    session.serial = kSerial;
    session.connected_model = kModelZod;
    haldora::device::ConnectedLogger record;
    record.serial = kSerial;
    session.connected_logger = record;
    session.connected_link = logger.link;
    session.gui_context = gui;
    session.log_path = dir.path() / "session.log";
    session.log_file = std::make_unique<std::ofstream>(*session.log_path);
    // This PC has no key store: an import is refused after the file was read.
    set_credential_store_source([] { return std::optional<haldora_model::credential_store::CredentialStore>(); });
    // Takes the place of the real cloud check: it notes the bytes and reports the check as
    // started. No thread runs and no result ever arrives, so a write that starts a check stays
    // waiting.
    session.hooks.start_cloud_check = [this](ImuMappingSession&, const std::vector<std::uint8_t>& bytes) {
      checks.push_back(bytes);
      return true;
    };
    install_file_dialog_step(session.hooks);
    install_write_step(session.hooks);  // the program's write job
  }
  // Open dialogs are cancelled first, because their threads wait for an answer. Each later wait is
  // limited to 2000 rounds of 1 ms, about two seconds, so a stuck thread cannot hang the test run.
  ~Session() {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    // The dialog threads end once answered; their results are taken here.
    for (int i = 0; i < 2000 && !session.file_dialog_job.empty(); ++i) {
      (void)fp::poll_job(session.file_dialog_job, nullptr);
      std::this_thread::sleep_for(1ms);
    }
    // The backend may be taken away only when no job is pending any more, which an empty slot of
    // this one session does not tell.
    for (int i = 0; i < 2000 && fp::shared_state(*gui)->pending_jobs.load() > 0; ++i) std::this_thread::sleep_for(1ms);
    fp::set_dialog_backend(nullptr);
    set_credential_store_source({});
  }
  // A write whose patched bytes wait for the cannot-look question, held to
  // this logger as the write road holds it.
  void ask(bool key_missing = true) {
    // Done first, as the write is tied to the logger that is connected at this moment. Without an
    // identity the rest of the setup would make no sense.
    session.staged = staged_identity(session);
    ASSERT_TRUE(session.staged);
    // The bytes 7, 8, 9 mark this write. The tests look for them in the saved file and in the
    // cloud check that starts again.
    session.pending_write = ImuWriteRequest{kSerial, {7, 8, 9}, {}, 0};
    session.writing = true;
    // With key_missing set the question offers importing a key, code 3, beside saving the file,
    // code 2. These are the two answers that open a dialog.
    session.choice_prompt = cloud_conflict_prompt(cloud_found::CannotLook{"b/" + kSerial, "denied", key_missing}, "");
  }
  // Polls the frame step until the dialog's result was applied.
  bool poll_until_done() {
    // The dialog's result comes from another thread, so the step is repeated as the frames would
    // repeat it, for 5000 rounds of 1 ms at most. False means that the slot never emptied.
    for (int i = 0; i < 5000; ++i) {
      poll_file_dialog(session, gui.get());
      if (session.file_dialog_job.empty()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Empties the queue while reading it, so a second call returns only what was sent in between.
  std::vector<Kind> sent() {
    std::vector<Kind> out;
    while (auto c = commands->try_recv()) out.push_back(c->kind);
    return out;
  }
  // Reads the file from disk while the session still has it open, so a line is found only if the
  // session has flushed it.
  std::string log() const { return testkit::TempDir::read(*session.log_path); }
};

TEST(ImuMappingCloudFiles, TwoStartsInOneFrameTheSecondRefused) {
  Session s;
  CloudFileRequest save;
  save.kind = CloudFileRequest::Kind::SaveForBucketOwner;
  save.bytes = {1, 2};
  save.serial = kSerial;
  CloudFileRequest import = save;
  import.kind = CloudFileRequest::Kind::ImportKey;
  EXPECT_TRUE(start_cloud_file_dialog(save, s.gui, s.session.file_dialog_job));
  // The slot itself is taken, so the second request is turned away whatever its kind.
  EXPECT_FALSE(start_cloud_file_dialog(import, s.gui, s.session.file_dialog_job));
  // Another slot meets the busy slot the first dialog holds.
  fp::JobSlot<std::string> other;
  // The slot is free this time, and what refuses the dialog is the busy state kept with the GUI
  // context. One file dialog at a time holds for the whole program, not for each slot.
  EXPECT_FALSE(start_cloud_file_dialog(import, s.gui, other));
  EXPECT_TRUE(other.empty());
  ASSERT_TRUE(s.dialogs->wait_shown(1));
  // The absence of a second dialog has no event to wait for, so a wrongly started one is given a
  // moment to appear.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(s.dialogs->shown().size(), 1u);
  s.dialogs->answer(std::nullopt);
  EXPECT_TRUE(s.poll_until_done());
}

TEST(ImuMappingCloudFiles, EachDialogsTitleFileNameAndFilter) {
  struct Case {
    CloudFileRequest::Kind kind;
    testkit::gui::FakeDialogs::Op op;
    std::string title;
    std::optional<std::string> name;
    fp::FileFilter filter;
  };
  const std::vector<Case> cases = {
      {CloudFileRequest::Kind::SaveForBucketOwner, testkit::gui::FakeDialogs::Op::SaveFile,
       "Save config.zvc for the bucket owner", "config.zvc", {"Logger configuration", {"zvc"}}},
      {CloudFileRequest::Kind::ImportKey, testkit::gui::FakeDialogs::Op::OpenFile, "Import credential key",
       std::nullopt, {"Credential key", {"wck"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Session s;
    // The request carries no bytes or serial: the dialog is cancelled below, so just its
    // appearance is tested and nothing is written.
    CloudFileRequest request;
    request.kind = c.kind;
    ASSERT_TRUE(start_cloud_file_dialog(request, s.gui, s.session.file_dialog_job));
    // The dialog opens on its own thread, and shown().front() on an empty list would be undefined.
    ASSERT_TRUE(s.dialogs->wait_shown(1));
    const auto shown = s.dialogs->shown().front();
    EXPECT_EQ(shown.op, c.op);
    EXPECT_EQ(shown.dialog.title, c.title);
    EXPECT_EQ(shown.dialog.file_name, c.name);
    EXPECT_EQ(shown.dialog.filters, std::vector<fp::FileFilter>{c.filter});
    // Busy has to hold from the start of the dialog until its result was polled, and to be
    // released even when the user cancels.
    EXPECT_TRUE(fp::shared_state(*s.gui)->busy.load());
    s.dialogs->answer(std::nullopt);
    EXPECT_TRUE(s.poll_until_done());
    EXPECT_FALSE(fp::shared_state(*s.gui)->busy.load());
  }
}

TEST(ImuMappingCloudFiles, ASavedFileNamesPathAndFolderAndTheWriteGoesOn) {
  Session s;
  s.ask();
  // Answer 2 opens the save dialog. The write stays pending behind it and is resumed by the frame
  // step, not by the dialog's thread.
  answer_write_choice(s.session, 2);
  EXPECT_FALSE(s.session.choice_prompt);  // closed while the dialog runs
  ASSERT_TRUE(s.dialogs->wait_shown(1));
  // While the dialog runs a Write is refused.
  start_write(s.session);
  // The refusal sets a status and nothing more. The write waiting behind the dialog must survive
  // it, as the single Write at the end shows.
  EXPECT_EQ(s.session.status.text, "Wait for the file operation to finish before writing.");
  const fs::path target = s.dir.path() / "for-owner.zvc";
  s.dialogs->answer(std::vector<fs::path>{target});
  ASSERT_TRUE(s.poll_until_done());
  const std::string text =
      "Saved " + target.string() + ". Upload it as " + kSerial + "/config.zvc in the logger's bucket.";
  EXPECT_EQ(s.session.status.text, text);
  EXPECT_NE(s.log().find(text), std::string::npos);
  EXPECT_EQ(testkit::TempDir::read(target), std::string("\x07\x08\x09"));
  // A logger configuration can contain the secret of its cloud login, so the saved file is open to
  // its owner only. The mask leaves just the nine permission bits to compare.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Saving the file settles the question: the logger is written without asking again, exactly
  // once, and the pending write is gone.
  EXPECT_EQ(s.sent(), std::vector<Kind>{Kind::Write});
  EXPECT_FALSE(s.session.pending_write);
}

TEST(ImuMappingCloudFiles, ACancelledOrFailedDialogBringsTheQuestionBack) {
  struct Case {
    std::uint8_t answer;
    std::optional<std::vector<fs::path>> chosen;  // relative to the test folder
    // An empty status means that the row does not check it. The others are compared as beginnings,
    // since the failed save goes on with a path that changes from run to run.
    std::optional<std::string> status;
  };
  const std::vector<Case> cases = {
      {3, std::nullopt, "No key chosen."},
      {2, std::nullopt, std::nullopt},
      {2, std::vector<fs::path>{"no/such/folder/config.zvc"}, "Could not save "},
      {3, std::vector<fs::path>{"key.wck"}, "The credential key store is not available on this PC."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.answer));
    Session s;
    s.ask();
    // Copied before answering, because the answer closes the question and the test needs the old
    // one to compare.
    const auto prompt = s.session.choice_prompt;
    answer_write_choice(s.session, c.answer);
    ASSERT_TRUE(s.dialogs->wait_shown(1));
    std::optional<std::vector<fs::path>> chosen;
    if (c.chosen) chosen = std::vector<fs::path>{s.dir.path() / c.chosen->front()};
    // The key file has to exist, otherwise the import would fail on reading it and never reach the
    // missing key store that this row is about.
    if (c.chosen && c.answer == 3) (void)s.dir.write("key.wck", "{}");
    s.dialogs->answer(chosen);
    ASSERT_TRUE(s.poll_until_done());
    if (c.status) {
      ASSERT_TRUE(s.session.status.text);
      EXPECT_TRUE(s.session.status.text->starts_with(*c.status)) << *s.session.status.text;
    }
    ASSERT_TRUE(s.session.choice_prompt);
    std::vector<std::uint8_t> codes, asked;
    for (const auto& b : s.session.choice_prompt->buttons) codes.push_back(b.code);
    for (const auto& b : prompt->buttons) asked.push_back(b.code);
    EXPECT_EQ(codes, asked);
    EXPECT_EQ(s.session.choice_prompt->message, prompt->message);
    // The write is still waiting with its question. Neither a command to the worker nor a new
    // cloud check was started, so the user can pick another answer as if the dialog had not been
    // opened.
    EXPECT_TRUE(s.session.pending_write);
    EXPECT_TRUE(s.sent().empty());
    EXPECT_TRUE(s.checks.empty());
  }
}

TEST(ImuMappingCloudFiles, ABusySlotKeepsTheQuestion) {
  Session s;
  s.ask();
  // Stands for any other file job in the program: it holds the shared busy state while the
  // session's own slot stays empty.
  std::optional<fp::BusyGuard> other = fp::begin_job(s.gui, "Another job");
  ASSERT_TRUE(other);
  for (const std::uint8_t answer : {std::uint8_t{2}, std::uint8_t{3}}) {
    answer_write_choice(s.session, answer);
    // The question may close only once a dialog has really started. If it closed here, the write
    // would wait with nothing left on screen to answer.
    EXPECT_TRUE(s.session.choice_prompt) << int(answer);
    EXPECT_TRUE(s.session.file_dialog_job.empty());
    EXPECT_FALSE(s.session.file_dialog_request);
  }
  other.reset();
  EXPECT_TRUE(s.dialogs->shown().empty());
}

// A dialog whose thread dies: nothing is sent.
struct BrokenDialogs final : fp::DialogBackend {
  // pick_file serves the key import and save_file the file for the owner; both throw on the
  // dialog's thread. The other two are not used by these dialogs and act as cancelled.
  std::optional<fs::path> pick_file(fp::FileDialog) override { throw std::runtime_error("gone"); }
  std::optional<std::vector<fs::path>> pick_files(fp::FileDialog) override { return std::nullopt; }
  std::optional<fs::path> save_file(fp::FileDialog) override { throw std::runtime_error("gone"); }
  std::optional<fs::path> pick_folder(fp::FileDialog) override { return std::nullopt; }
};

TEST(ImuMappingCloudFiles, ADialogThreadWithoutResultStopsTheWrite) {
  Session s;
  // Replaces the fake dialogs that the fixture installed. Its destructor clears the backend
  // whichever one is set.
  fp::set_dialog_backend(std::make_shared<BrokenDialogs>());
  s.ask();
  answer_write_choice(s.session, 3);
  EXPECT_FALSE(s.session.choice_prompt);
  ASSERT_TRUE(s.poll_until_done());
  // The thread ended without leaving a result, which is told apart from a cancelled dialog: the
  // write is dropped and the question does not come back.
  EXPECT_EQ(s.session.status.text, "Cloud configuration file: worker stopped");
  EXPECT_EQ(s.session.status.colour, kError);
  EXPECT_NE(s.log().find("Cloud configuration file: worker stopped"), std::string::npos);
  EXPECT_FALSE(s.session.pending_write);
  EXPECT_FALSE(s.session.writing);
  EXPECT_FALSE(fp::shared_state(*s.gui)->busy.load());
  EXPECT_TRUE(s.sent().empty());
}

// Results put into the slot by hand: what the frame step makes of them.
TEST(ImuMappingCloudFiles, TheFrameStepResumesOrDropsTheWrite) {
  struct Case {
    const char* name;
    CloudFileRequest::Kind kind;
    std::string result;
    bool counted;  // the request is still the session's
    std::string status;
    bool write_waits;
    std::size_t checks;
    std::string log;
  };
  // An import answers exactly "Imported", a save a text starting with "Saved". Rows two and three
  // pair a result with the wrong kind of request, and the last row has the right pair but an
  // outdated request.
  const std::vector<Case> cases = {
      {"imported", CloudFileRequest::Kind::ImportKey, "Imported", true, "Checking the logger's cloud folder…", true, 1,
       "Imported credential key " + kSerial},
      {"import result for a save", CloudFileRequest::Kind::SaveForBucketOwner, "Imported", true,
       "The cloud file operation returned an unexpected result.", false, 0, ""},
      {"save result for an import", CloudFileRequest::Kind::ImportKey, "Saved x. Upload it as y/config.zvc", true,
       "The cloud file operation returned an unexpected result.", false, 0, ""},
      {"request dropped meanwhile", CloudFileRequest::Kind::ImportKey, "Imported", false,
       "The cloud file operation returned an unexpected result.", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.ask();
    CloudFileRequest request;
    request.kind = c.kind;
    request.serial = kSerial;
    // Built by hand as a started dialog leaves it: the request keeps the write and the question,
    // while the session's own question is closed.
    request.write = s.session.pending_write;
    request.prompt = s.session.choice_prompt;
    // A request counts as the session's own while its counter equals the session's. One more is
    // enough to make it outdated.
    request.counter = s.session.file_dialog_counter + (c.counted ? 0 : 1);
    s.session.file_dialog_request = request;
    s.session.choice_prompt.reset();
    // The result lies in the slot before the step runs, so one poll is enough and no thread or
    // waiting is involved.
    device_test::occupy(s.session.file_dialog_job).send(c.result);
    poll_file_dialog(s.session, s.gui.get());
    EXPECT_TRUE(s.session.file_dialog_job.empty());
    EXPECT_EQ(s.session.status.text, c.status);
    EXPECT_EQ(s.session.pending_write.has_value(), c.write_waits);
    EXPECT_EQ(s.checks.size(), c.checks);
    if (c.checks > 0) {
      // An imported key does not release the write. It starts the cloud check again with the same
      // waiting bytes, as the folder may now be readable and may hold another copy.
      EXPECT_EQ(s.checks.front(), (std::vector<std::uint8_t>{7, 8, 9}));
    }
    if (!c.write_waits) {
      EXPECT_FALSE(s.session.writing);
    }
    if (!c.log.empty()) {
      EXPECT_NE(s.log().find(c.log), std::string::npos);
    }
    EXPECT_TRUE(s.sent().empty());
  }
}

TEST(ImuMappingCloudFiles, AnImportAfterTheWriteWentStaleDropsIt) {
  Session s;
  s.ask();
  CloudFileRequest request;
  request.kind = CloudFileRequest::Kind::ImportKey;
  request.write = s.session.pending_write;
  request.counter = s.session.file_dialog_counter;
  s.session.file_dialog_request = request;
  // The import itself succeeds and its counter matches, so the stale mark alone has to stop the
  // write. No new check may start for a logger that is no longer the one the write was made for.
  s.session.ticket_stale = true;
  device_test::occupy(s.session.file_dialog_job).send(std::string("Imported"));
  poll_file_dialog(s.session, s.gui.get());
  EXPECT_EQ(s.session.status.text, std::string(kSessionChanged));
  EXPECT_FALSE(s.session.pending_write);
  EXPECT_TRUE(s.checks.empty());
  EXPECT_TRUE(s.sent().empty());
}

// The frame applies a finished cloud check and a dialog's result while the
// pane is not drawn (hidden or closed under a running check).
TEST(ImuMappingCloudFiles, TheFrameAppliesResultsWithoutThePane) {
  haldora::app::App app;
  app.context = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  auto [command_tx, command_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionCommand>();
  auto [event_tx, event_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
  ImuMappingSession& s = app.imu_mapping;
  s.worker.emplace(std::move(command_tx), std::move(event_rx), std::thread(),
                   std::make_shared<std::atomic<bool>>(false));
  // The logger the pane last saw, and the program's own steps.
  device_test::TcpLogger logger;
  s.serial = kSerial;
  haldora::device::ConnectedLogger record;
  record.serial = kSerial;
  s.connected_logger = record;
  s.connected_link = logger.link;
  // The program's real steps are installed here, not the fixture's recorder, so the frame has to
  // carry the write through by itself.
  install_own_steps(s.hooks);
  s.pending_write = ImuWriteRequest{kSerial, {5}, {}, 0};
  s.writing = true;
  auto cell = std::make_shared<CloudCheckCell>();
  // The finding is already in the cell, as if the check's thread had just ended. Since there is no
  // configuration in the folder, there is nothing to ask and the write can go on.
  cell->result = cloud_found::NoConfiguration{"b", kSerial, "Fleet"};
  s.cloud_check = cell;
  // A single frame has to take the finding, keep it as cloud_state and send the write, although no
  // pane is drawn.
  haldora::app::frame_logic(app, std::nullopt);
  EXPECT_FALSE(s.cloud_check);
  EXPECT_TRUE(s.cloud_state);
  auto sent = command_rx.try_recv();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->kind, Kind::Write);

  // A save's result after a finished write: its text becomes the status.
  CloudFileRequest request;
  request.kind = CloudFileRequest::Kind::SaveForBucketOwner;
  // The write has been sent and none is pending, so this result has nothing to resume. The
  // matching counter still makes it count, and its text is shown.
  request.counter = s.file_dialog_counter;
  s.file_dialog_request = request;
  device_test::occupy(s.file_dialog_job).send(std::string("Saved /tmp/x.zvc. Upload it as f/config.zvc"));
  haldora::app::frame_logic(app, std::nullopt);
  EXPECT_TRUE(s.file_dialog_job.empty());
  EXPECT_EQ(s.status.text, "Saved /tmp/x.zvc. Upload it as f/config.zvc");
  (void)event_tx;
}

TEST(ImuMappingCloudOverwrite, DebugFormEscapes) {
  const std::vector<std::pair<CloudOverwriteResult, std::string>> cases = {
      {CloudOverwriteResult("config_backup_20261220_101500.zvc"), R"(Ok("config_backup_20261220_101500.zvc"))"},
      {std::unexpected(std::string("said \"no\"")), R"(Err("said \"no\""))"},
      {std::unexpected(std::string("C:\\path")), R"(Err("C:\\path"))"},
      {std::unexpected(std::string("one\ntwo\tthree\r")), R"(Err("one\ntwo\tthree\r"))"},
      {std::unexpected(std::string("bell\x07 esc\x1b del\x7f")), R"(Err("bell\u{7} esc\u{1b} del\u{7f}"))"},
      {std::unexpected(std::string("中文")), "Err(\"中文\")"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(debug_text(result), text);
}

// A session just after a verified write whose cloud check had found another copy. The replace is a
// recorder that reports success, so the tests see what an overwrite asks for without any storage.
struct Overwrite {
  Session s;
  // The replace runs on the job's thread and writes to the list below, hence the lock. Both
  // members are captured by address, which is why the destructor waits for the job.
  std::mutex lock;
  std::vector<CloudOverwriteRequest> asked;

  Overwrite() {
    set_cloud_replace([this](const CloudOverwriteRequest& request) {
      std::lock_guard guard(lock);
      asked.push_back(request);
      return CloudOverwriteResult("config_backup_x.zvc");
    });
    install_cloud_overwrite_step(s.session.hooks);
    CloudTarget target;
    target.bucket = "fleet-bucket";
    target.folder = kSerial;
    // Old bytes 1, 1 and written bytes 2, 2, 2 differ in value and length, so a mix-up of the two
    // in the request cannot go unnoticed.
    s.session.cloud_state = cloud_found::Different{"fleet-bucket", kSerial, "Fleet", {1, 1}, "Road", {}, target};
    s.session.written_configuration = std::vector<std::uint8_t>{2, 2, 2};
    s.session.cloud_serial = kSerial;
  }
  ~Overwrite() {
    // The replace's thread has dropped its copy of the function before the
    // result shows; the test waits for the result.
    (void)wait();
    set_cloud_replace({});
  }
  // Returns a copy and leaves the job and its result in the session, as no frame runs here to
  // collect them. An empty return means that no job was started or that none finished within 5000
  // rounds.
  std::optional<CloudOverwriteResult> wait() {
    // The lock is let go before each pause: held through it, the job's
    // thread waiting to store its result seldom got the lock back between
    // two looks, and the wait ran out before it could.
    for (int i = 0; i < 5000 && s.session.cloud_job; ++i) {
      {
        std::lock_guard guard(s.session.cloud_job->lock);
        if (s.session.cloud_job->result) return s.session.cloud_job->result;
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
};

TEST(ImuMappingCloudOverwrite, ReplacesADifferentCloudCopyWithTheWrittenConfiguration) {
  Overwrite o;
  o.s.session.hooks.overwrite_cloud_copy(o.s.session);
  ASSERT_TRUE(o.s.session.cloud_job);
  // Waiting comes before reading the list: once the result is there the replace has returned, so
  // the list can be read without the lock.
  EXPECT_EQ(o.wait(), CloudOverwriteResult("config_backup_x.zvc"));
  ASSERT_EQ(o.asked.size(), 1u);
  EXPECT_EQ(o.asked[0].old_bytes, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(o.asked[0].new_bytes, (std::vector<std::uint8_t>{2, 2, 2}));
  EXPECT_EQ(o.asked[0].folder, kSerial);
  EXPECT_EQ(o.asked[0].target.bucket, "fleet-bucket");
  EXPECT_EQ(o.asked[0].serial, kSerial);
  // The request is also kept with the write's result, so a later retry can be built from it
  // without looking in the cloud again.
  ASSERT_TRUE(o.s.session.write_result);
  ASSERT_TRUE(o.s.session.write_result->cloud);
  EXPECT_EQ(o.s.session.write_result->cloud->new_bytes, (std::vector<std::uint8_t>{2, 2, 2}));
  EXPECT_NE(o.s.log().find("Overwriting the cloud configuration."), std::string::npos);
  // While it runs (or its result waits) a second overwrite is not started.
  o.s.session.hooks.start_cloud_overwrite(o.s.session, cloud_retry_request(*o.s.session.write_result));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(o.asked.size(), 1u);
  // A Write meanwhile is refused.
  start_write(o.s.session);
  EXPECT_EQ(o.s.session.status.text, "Wait for the cloud update to finish, then write again.");
}

TEST(ImuMappingCloudOverwrite, NothingHappensWithoutADifferentCopyOrWrittenBytes) {
  // Each round takes away one condition: 0 a cloud copy that is the same, 1 no finding at all, 2
  // no bytes read back from the logger. The job pointer can be checked at once because it is set,
  // if at all, before the call returns.
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    Overwrite o;
    if (which == 0) o.s.session.cloud_state = cloud_found::Same{"b", "f", "a"};
    if (which == 1) o.s.session.cloud_state.reset();
    if (which == 2) o.s.session.written_configuration.reset();
    overwrite_cloud_copy(o.s.session);
    EXPECT_FALSE(o.s.session.cloud_job);
    EXPECT_TRUE(o.asked.empty());
  }
}

TEST(ImuMappingCloudOverwrite, AReplaceThatThrowsStopsUnexpectedlyWithItsText) {
  // An exception without a text still has to give a readable error, so the empty message becomes
  // "unknown error".
  for (const auto& [thrown, text] : {std::pair<std::string, std::string>{"bucket gone", "Stopped unexpectedly: bucket gone"},
                                     {"", "Stopped unexpectedly: unknown error"}}) {
    SCOPED_TRACE(text);
    Overwrite o;
    // Takes the place of the fixture's recorder before the overwrite starts. The function keeps
    // its own copy of the text, as it is called on the job's thread, where the exception must be
    // caught and turned into a result.
    set_cloud_replace([thrown = thrown](const CloudOverwriteRequest&) -> CloudOverwriteResult {
      throw std::runtime_error(thrown);
    });
    overwrite_cloud_copy(o.s.session);
    const auto result = o.wait();
    // Two layers again: the outer one tells that the job finished, the inner one whether the
    // overwrite worked.
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), text);
  }
}

TEST(ImuMappingCloudOverwrite, WithoutAReplaceTheOverwriteFails) {
  Overwrite o;
  // The fixture has installed a replace, so it is removed first. The overwrite still starts as a
  // job and reports the lack as an ordinary error, which is what makes the offer to retry
  // possible.
  set_cloud_replace({});
  overwrite_cloud_copy(o.s.session);
  const auto result = o.wait();
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), kNoCloudReplace);
}

}  // namespace imu_mapping_cloud_files_test
