// The storage editor's key-file jobs and DBC job on real threads, their
// dialogs answered by the test, with a fake key store and action runner.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "dbc/parser.hpp"
#include "editors/storage/jobs.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace storage_key_jobs_test {

namespace fp = haldora::file_picker;
namespace km = haldora::key_manager;
namespace jobs = haldora::editors::storage::jobs;
namespace fs = std::filesystem;
using haldora_services::rsa_keys::LoggerKey;

// A key list in memory; the runner below acts on it.
class FakeStore final : public km::RsaKeyStore {
 public:
  explicit FakeStore(std::vector<LoggerKey> keys) : keys_(std::move(keys)) {}
  std::vector<LoggerKey> keys() const override { return keys_; }
  // Turns off the earlier keys before adding the new one, so the created key is the one active
  // key. The label "Key7" gets the id "id-Key7".
  std::expected<void, std::string> create_key(std::string_view label) override {
    for (auto& k : keys_) k.active = false;
    keys_.push_back({std::string(label), "id-" + std::string(label), true});
    return {};
  }
  // Refuses whatever it is given; the refused import row expects this text behind the job's
  // "Failed: ".
  std::expected<void, std::string> import_key_file(std::string_view, const fs::path&) override {
    return std::unexpected(std::string("not a CryptoAPI RSA private key blob"));
  }
  // This and the functions after it succeed without touching the list, so a change in a reported
  // list comes from create_key, half_change or a reopened store.
  std::expected<void, std::string> export_key_file(std::string_view, const fs::path&) override { return {}; }
  std::expected<void, std::string> export_key_pem(std::string_view, bool, const fs::path&) override { return {}; }
  std::expected<void, std::string> delete_key(std::string_view) override { return {}; }
  std::expected<void, std::string> set_active_key(std::string_view) override { return {}; }
  // Leaves the list half changed, as a fault in the middle of an action can.
  void half_change() { keys_.push_back({"half", "?", false}); }

 private:
  std::vector<LoggerKey> keys_;
};

// One run of the scripted runner, filled in on the job's thread.
struct Call {
  km::KeyAction action;
  fs::path path;
  bool busy_held = false;     // the busy slot while the action ran
  std::uint64_t pending = 0;  // running jobs counted while it ran
};

// Runs the real key jobs against fakes: a test calls start, answers the dialog if the job shows
// one, and collects the result with wait_report. The members calls, fault and reopened have no
// lock, and the job's thread uses them, so a test touches them only before start or after the
// report has arrived.
struct KeyJobs : ::testing::Test {
  KeyJobs()
      : repaint(std::make_shared<testkit::gui::FakeRepainter>()),
        context(std::make_shared<haldora::gui::GuiContext>(nullptr, repaint)),
        dialogs(std::make_shared<testkit::gui::FakeDialogs>()),
        store(std::make_shared<km::SharedKeyStore>()) {
    // The backend is set outside the context and would outlast the fixture, so the destructor has
    // to take it back.
    fp::set_dialog_backend(dialogs);
    store->store = std::make_unique<FakeStore>(std::vector<LoggerKey>{{"Fleet", "id-F", true}});
    // Builds a list with Fleet alone. A key generated earlier is therefore missing after a reopen,
    // which lets a test tell the new store from the old one.
    store->reopen = [this] {
      ++reopened;
      return std::make_unique<FakeStore>(std::vector<LoggerKey>{{"Fleet", "id-F", true}});
    };
  }
  ~KeyJobs() override { fp::set_dialog_backend(nullptr); }

  // The runner the tests script: records each call with what the job held.
  km::KeyActionRunner runner() {
    return [this](km::RsaKeyStore& s, const km::KeyAction& action,
                  const fs::path& path) -> std::expected<km::KeyActionReport, std::string> {
      // Read on the job's thread while the action runs; from the test's thread these values could
      // already have changed.
      auto shared = fp::shared_state(*context);
      // Recorded before the fault branch, so an action that throws is counted too.
      calls.push_back({action, path, shared->busy.load(), shared->pending_jobs.load()});
      // Changes the list first and throws afterwards, so that the store's own list is no longer
      // fit to be reported.
      if (fault) {
        // The cast holds because both the first store and the reopened one are made by this
        // fixture as FakeStore.
        static_cast<FakeStore&>(s).half_change();
        throw std::runtime_error("store fault");
      }
      if (const auto* generate = std::get_if<km::GenerateKey>(&action)) {
        // The store's error goes back as it is; the job puts "Failed: " in front of it.
        if (auto made = s.create_key(generate->label); !made) return std::unexpected(made.error());
        return km::KeyActionReport{"Key generated.", {km::SelectionChange::Kind::Select, generate->label}};
      }
      if (std::holds_alternative<km::ImportKey>(action)) {
        if (auto made = s.import_key_file("Key1", path); !made) return std::unexpected(made.error());
        return km::KeyActionReport{"Key imported.", {}};
      }
      // Reached by the export actions. The one DeleteKey in these tests runs with fault set and
      // throws further up.
      return km::KeyActionReport{"Key exported.", {}};
    };
  }

  // The key list passed in is a fixed copy with Fleet alone, whatever the store holds by then. It
  // is what the job reports when the action throws. Jobs share one slot, so the report of one has
  // to be collected before the next start.
  void start(void (*body)(jobs::KeyJobArgs), km::KeyAction action) {
    jobs::KeyJobInputs inputs{std::move(action), fp::FileDialog{}, store, {{"Fleet", "id-F", true}}, runner()};
    inputs.dialog.set_title("Key");
    fp::spawn_job(slot, context, "Encryption Manager", true, std::move(inputs), body);
  }

  // Polls once a millisecond and gives up after ten seconds, so a stuck job fails the test and
  // does not hang it. The result has two layers: an error means that the job itself failed, while
  // a value may still be an empty report, which is what a dismissed dialog gives.
  std::expected<km::KeyJobReport, std::string> wait_report() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto got = fp::poll_job(slot, *context)) return std::move(*got);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no report in 10 s";
    return std::unexpected(std::string("timeout"));
  }

  std::shared_ptr<testkit::gui::FakeRepainter> repaint;
  haldora::gui::GuiContextHandle context;
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs;
  km::KeyStoreHandle store;
  fp::JobSlot<km::KeyJobReport> slot;
  std::vector<Call> calls;
  bool fault = false;
  int reopened = 0;
};

TEST_F(KeyJobs, ADismissedDialogSendsNothingAndActsOnNothing) {
  start(&jobs::run_key_save_job, km::ExportKey{"Fleet", false});
  ASSERT_TRUE(dialogs->wait_shown(1));
  // While the dialog is open the job holds the busy slot and is counted.
  EXPECT_TRUE(fp::shared_state(*context)->busy.load());
  EXPECT_EQ(fp::shared_state(*context)->pending_jobs.load(), 1u);
  // With the dialog still open there is no result to collect, and polling returns at once.
  EXPECT_FALSE(fp::poll_job(slot, *context));
  // An empty answer stands for a dialog closed without a choice.
  dialogs->answer(std::nullopt);
  const auto report = wait_report();
  ASSERT_TRUE(report) << report.error();
  // A dismissal is a success without content, so the caller can tell it from a failure and has no
  // message to show.
  EXPECT_FALSE(report->has_value());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(dialogs->shown().at(0).op, testkit::gui::FakeDialogs::Op::SaveFile);
  // The slot and the count must be given back on this path too, although no key work was done.
  EXPECT_FALSE(fp::shared_state(*context)->busy.load());
  EXPECT_EQ(fp::shared_state(*context)->pending_jobs.load(), 0u);
}

// The busy slot goes when the dialog closes (at once without one), so the
// key work itself does not hold it; the ticket goes before the send, so the
// report never arrives while the job still counts as running.
TEST_F(KeyJobs, OutcomesAndTheOrderOfReleasesOnEveryPath) {
  struct Row {
    const char* name;
    void (*body)(jobs::KeyJobArgs);
    km::KeyAction action;
    bool fault;
    std::string message;
    std::vector<std::string> labels;  // of the reported list
    km::SelectionChange::Kind selection;
    bool changed;
  };
  // The rows run in order on one store: Key7 from the first is still listed in the next two, so
  // they can't be reordered freely. The last column is true for the refused import and the faulted
  // delete as well; only the export, which alters no list, reports false.
  const Row rows[] = {
      {"generate", &jobs::run_key_job, km::GenerateKey{"Key7"}, false, "Key generated.", {"Fleet", "Key7"},
       km::SelectionChange::Kind::Select, true},
      {"import refused", &jobs::run_key_open_job, km::ImportKey{}, false, "Failed: not a CryptoAPI RSA private key blob",
       {"Fleet", "Key7"}, km::SelectionChange::Kind::Keep, true},
      {"export", &jobs::run_key_save_job, km::ExportKey{"Fleet", true}, false, "Key exported.", {"Fleet", "Key7"},
       km::SelectionChange::Kind::Keep, false},
      // The list is the copy the job was given, not the half-changed store's.
      {"fault", &jobs::run_key_job, km::DeleteKey{"Fleet"}, true, "Key file operation stopped unexpectedly.", {"Fleet"},
       km::SelectionChange::Kind::Keep, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls.clear();
    fault = row.fault;
    // The fake keeps the dialogs of earlier rows, so a new one is recognised by the count going
    // one above this number.
    const std::size_t dialogs_before = dialogs->shown().size();
    start(row.body, row.action);
    // run_key_job shows no dialog; waiting for one in its rows would fail them.
    const bool with_dialog = row.body != &jobs::run_key_job;
    if (with_dialog) {
      ASSERT_TRUE(dialogs->wait_shown(dialogs_before + 1));
      dialogs->answer(std::vector<fs::path>{"/keys/chosen.wsk"});
    }
    const auto report = wait_report();
    // The ticket was given back before the report was sent.
    EXPECT_EQ(fp::shared_state(*context)->pending_jobs.load(), 0u);
    ASSERT_TRUE(report) << report.error();
    ASSERT_TRUE(report->has_value());
    // One dereference passes the job's success, the other the optional report; both were asserted
    // just before.
    const km::KeyJobOutcome& outcome = **report;
    EXPECT_EQ(outcome.message, row.message);
    std::vector<std::string> labels;
    for (const auto& k : outcome.keys) labels.push_back(k.label);
    EXPECT_EQ(labels, row.labels);
    EXPECT_EQ(outcome.selection.kind, row.selection);
    EXPECT_EQ(outcome.changed, row.changed);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, row.action);
    // The chosen path must reach the runner unchanged, while a job without a dialog passes an
    // empty path.
    EXPECT_EQ(calls[0].path, with_dialog ? fs::path("/keys/chosen.wsk") : fs::path());
    EXPECT_FALSE(calls[0].busy_held);
    // The job still counts as running during the action, although the busy slot is already free.
    EXPECT_EQ(calls[0].pending, 1u);
  }
  // The fault marked the store: the next job opens it again from its files
  // before it acts, and the half-changed list is gone.
  EXPECT_EQ(reopened, 0);
  // Without this the runner would throw again and the reopened store could not be seen at work.
  fault = false;
  start(&jobs::run_key_job, km::GenerateKey{"Key8"});
  const auto after = wait_report();
  ASSERT_TRUE(after && after->has_value());
  EXPECT_EQ(reopened, 1);
  std::vector<std::string> labels;
  for (const auto& k : (*after)->keys) labels.push_back(k.label);
  // Key7 is gone as well: it lived only in the store that was replaced, and the new one starts
  // with Fleet.
  EXPECT_EQ(labels, (std::vector<std::string>{"Fleet", "Key8"}));
}

TEST(KeyFileNames, SuggestionsStayOneNameComponent) {
  EXPECT_EQ(jobs::suggested_key_file_name("Fleet", false), "Fleet.wsk");
  EXPECT_EQ(jobs::suggested_key_file_name("Fleet", true), "Fleet_public.pem");
  // Each slash becomes an underscore while the dots stay, so the label ends up as a single name
  // and can't lead the dialog into another directory.
  EXPECT_EQ(jobs::suggested_key_file_name("../../etc/x", false), ".._.._etc_x.wsk");
}

TEST(KeyLabels, CheckTable) {
  // The second label has spaces around it and still clashes with "FLEET" below, so known labels
  // are trimmed and case-folded like the typed one.
  const std::vector<std::string> known = {"Key1", " fleet "};
  const std::string cant = "A key label can't contain \\ / : * ? \" < > |";
  struct Row {
    std::string typed;
    std::string label;  // empty: refused with `message`
    std::string message;
  };
  // Trimming goes beyond ASCII: the ideographic space U+3000 and the no-break space U+00A0 are
  // removed at the ends. Control characters inside a label, such as a tab, U+0085 or 0x7F, get the
  // same message as the listed punctuation.
  const Row rows[] = {
      {" Key7 ", "Key7", ""},
      {"\u3000Wide\u00A0", "Wide", ""},
      {"", "", "Please enter a key label"},
      {"   ", "", "Please enter a key label"},
      {"KEY1", "", "Key label already exists"},
      {"FLEET", "", "Key label already exists"},
      {"Kéy1", "Kéy1", ""},  // only ASCII letters fold
      {"a:b", "", cant},
      {"a/b", "", cant},
      {"a\tb", "", cant},
      {"a\u0085b", "", cant},
      {"a\x7f", "", cant},
      {"a|b", "", cant},
  };
  for (const Row& row : rows) {
    const auto checked = km::validate_key_label(row.typed, known);
    if (row.label.empty()) {
      ASSERT_FALSE(checked) << row.typed;
      EXPECT_EQ(checked.error(), row.message) << row.typed;
    } else {
      // The streamed error is evaluated only if the assertion fails, which matters because an
      // expected that holds a value has no error to read.
      ASSERT_TRUE(checked) << row.typed << ": " << checked.error();
      EXPECT_EQ(*checked, row.label);
    }
  }
}

// ---- DBC job ----------------------------------------------------------------

constexpr std::string_view kSmallDbc =
    "VERSION \"\"\n\nBU_: ECU\n\n"
    "BO_ 200 EngineData: 8 ECU\n"
    " SG_ EngineRPM : 0|16@1+ (1,0) [0|65535] \"rpm\" Vector__XXX\n\n"
    "BO_ 2147484195 Diag: 8 ECU\n"
    " SG_ DiagCode : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n";

// Runs the DBC job on its real thread with a scripted dialog; the files it opens are made in a
// temporary directory that belongs to the test.
struct DbcJob : ::testing::Test {
  DbcJob()
      : repaint(std::make_shared<testkit::gui::FakeRepainter>()),
        context(std::make_shared<haldora::gui::GuiContext>(nullptr, repaint)),
        dialogs(std::make_shared<testkit::gui::FakeDialogs>()) {
    fp::set_dialog_backend(dialogs);
  }
  ~DbcJob() override { fp::set_dialog_backend(nullptr); }

  // Starts one job, answers its dialog and waits for the end. An empty result means that the
  // dialog was dismissed; otherwise the inner expected holds the database or the reason why the
  // file was refused.
  jobs::DbcJobResult run(std::optional<fs::path> answer) {
    fp::JobSlot<jobs::DbcJobResult> slot;
    // A test may call run several times on the same fake, so it waits for one dialog more than
    // were shown before.
    const std::size_t dialogs_before = dialogs->shown().size();
    fp::spawn_job(slot, context, "DBC", true, jobs::dbc_open_dialog(*context), &jobs::run_dbc_open_job);
    EXPECT_TRUE(dialogs->wait_shown(dialogs_before + 1));
    if (answer) dialogs->answer(std::vector<fs::path>{*answer});
    else dialogs->answer(std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto got = fp::poll_job(slot, *context)) {
        // A refused file is reported inside the result, so the outer layer must hold a value on
        // every path tested here.
        EXPECT_TRUE(*got) << got->error();
        EXPECT_FALSE(fp::shared_state(*context)->busy.load());
        // Checked as soon as the result is collected: the job must no longer be counted once its
        // result can be seen.
        EXPECT_EQ(fp::shared_state(*context)->pending_jobs.load(), 0u);
        return got->has_value() ? std::move(**got) : jobs::DbcJobResult{};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no result";
    // Looks like a dismissal to the caller, so the failure added before it is what marks the
    // timeout.
    return std::nullopt;
  }

  std::shared_ptr<testkit::gui::FakeRepainter> repaint;
  haldora::gui::GuiContextHandle context;
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs;
  testkit::TempDir dir;
};

TEST_F(DbcJob, ReadsTheChosenFileWithItsPathAndAsksWithTheDbcFilter) {
  const fs::path path = dir / "engine.dbc";
  // The temporary stream is closed at the end of this statement, so the text is written out before
  // the job opens the file.
  std::ofstream(path) << kSmallDbc;
  const auto result = run(path);
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << result->error();
  const auto& db = (*result)->database;
  // The result keeps the full path, while the database itself carries only the last component.
  EXPECT_EQ((*result)->path, path.string());
  EXPECT_EQ(db.FileName, "engine.dbc");
  ASSERT_EQ(db.Messages.size(), 2u);
  EXPECT_EQ(db.Messages[0].Name, "EngineData");
  EXPECT_EQ(db.Messages[0].CANID, 200u);
  EXPECT_EQ(db.Messages[0].Items.at(0).Units, "rpm");
  // In a DBC file the top bit of the number marks an extended frame: 2147484195 - 2147483648 = 547
  // = 0x223. The bit is removed from the id and shows in the message type.
  EXPECT_EQ(db.Messages[1].CANID, 0x223u);
  EXPECT_EQ(db.Messages[1].MsgType, dbc::model::DbcMsgType::Extended);
  const auto shown = dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].op, testkit::gui::FakeDialogs::Op::OpenFile);
  ASSERT_EQ(shown[0].dialog.filters.size(), 1u);
  EXPECT_EQ(shown[0].dialog.filters[0], (fp::FileFilter{"DBC", {"dbc"}}));
}

TEST_F(DbcJob, DismissedSendsNothingAndRefusalsNameTheirCause) {
  EXPECT_FALSE(run(std::nullopt));

  const fs::path broken = dir / "broken.dbc";
  // The frame length has twenty digits and is too large for a 64-bit integer, so parsing has to
  // fail.
  std::ofstream(broken) << "VERSION \"\"\nBO_ 100 Frame: 99999999999999999999 ECU\n";
  // The same text is parsed directly to get the expected detail, so the test follows the parser's
  // wording and checks only that the job passes it on.
  const auto parse = dbc::parser::parse_bytes(std::string_view("VERSION \"\"\nBO_ 100 Frame: 99999999999999999999 ECU\n"));
  ASSERT_FALSE(parse);
  const auto syntax = run(broken);
  ASSERT_TRUE(syntax && !*syntax);
  EXPECT_EQ(syntax->error(), "Cannot open DBC: " + parse.error().detail());

  // A FIFO would hold the job until something wrote to it.
  const fs::path fifo = dir / "pipe.dbc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto piped = run(fifo);
  ASSERT_TRUE(piped && !*piped);
  EXPECT_EQ(piped->error(), "Cannot open DBC: not a regular file");

  const fs::path big = dir / "big.dbc";
  std::ofstream(big).close();
  // Lengthens the empty file to one byte over the limit without writing any content, so a large
  // file is had cheaply.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(jobs::kMaxDbcFileBytes + 1)), 0);
  const auto huge = run(big);
  ASSERT_TRUE(huge && !*huge);
  EXPECT_EQ(huge->error(), "Cannot open DBC: the file is larger than 64 MiB");

  const auto missing = run(dir / "gone.dbc");
  ASSERT_TRUE(missing && !*missing);
  // The rest of the message is not compared, only the prefix that the job's refusals share.
  EXPECT_TRUE(missing->error().starts_with("Cannot open DBC: ")) << missing->error();
}

TEST_F(DbcJob, UndecodablePathBytesShowAsReplacementCharacters) {
  // The byte 0xE9 followed by a dot is not valid UTF-8, yet Linux accepts it in a file name.
  const fs::path path = dir.path() / fs::path(std::string("caf\xE9.dbc"));
  std::ofstream(path) << kSmallDbc;
  const auto result = run(path);
  ASSERT_TRUE(result && *result);
  // EF BF BD is U+FFFD in UTF-8. Only the shown path is changed; the file has to be opened by its
  // real bytes, or the job would not find it.
  EXPECT_EQ((*result)->path, (dir / "caf\xEF\xBF\xBD.dbc").string());
  EXPECT_EQ((*result)->database.FileName, "caf\xEF\xBF\xBD.dbc");
}

// canmatrix writes and lists a database; the job reads the same frames.
TEST_F(DbcJob, ReadsWhatCanmatrixWrote) {
  // The script gets the temporary directory, writes its files there and prints a listing, which is
  // read below.
  const auto listing = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "library_canmatrix.py", {dir.path().string()});
  ASSERT_EQ(listing.status, 0) << listing.output;
  // Keyed by id and extended flag together, since a standard and an extended frame may have the
  // same number. The value is the frame's name and the names of its signals.
  std::map<std::pair<std::uint32_t, bool>, std::pair<std::string, std::vector<std::string>>> theirs;
  std::istringstream lines(listing.output);
  bool in_dbc = false;
  // Kept from line to line: an S line names no frame and belongs to the last F line read.
  std::pair<std::uint32_t, bool> frame{};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "FILE") {
      std::string name;
      words >> name;
      // The listing covers more than one file; each FILE line switches the flag, and the lines of
      // other files are skipped.
      in_dbc = name == "vehicle.dbc";
    } else if (in_dbc && tag == "F") {
      int extended = 0;
      std::string name;
      words >> frame.first >> extended >> name;
      frame.second = extended == 1;
      theirs[frame].first = name;
    } else if (in_dbc && tag == "S") {
      std::string name;
      words >> name;
      theirs[frame].second.push_back(name);
    }
  }
  // Guards the comparison at the end: without it, a listing that was not understood could match an
  // equally empty database.
  ASSERT_EQ(theirs.size(), 4u) << listing.output;
  // Called directly, without job or dialog, since only the reading of the file matters here.
  const auto opened = jobs::open_dbc_file(dir / "vehicle.dbc");
  ASSERT_TRUE(opened) << opened.error();
  decltype(theirs) ours;
  for (const auto& m : opened->database.Messages) {
    // The listing tells only standard from extended, so three message types fold into one flag;
    // J1939 uses 29-bit ids and counts as extended.
    const bool extended = m.MsgType == dbc::model::DbcMsgType::Extended ||
                          m.MsgType == dbc::model::DbcMsgType::CanFDExtended ||
                          m.MsgType == dbc::model::DbcMsgType::J1939PG;
    // The lookup creates the entry, so a message without signals is compared as well.
    auto& entry = ours[{m.CANID, extended}];
    entry.first = m.Name;
    for (const auto& s : m.Items) entry.second.push_back(s.Name);
  }
  for (auto* side : {&theirs, &ours}) {
    // The map already orders the frames; the signals are sorted on both sides, so a different
    // order within a frame is no mismatch.
    for (auto& [id, entry] : *side) std::ranges::sort(entry.second);
  }
  EXPECT_EQ(ours, theirs);
}

}  // namespace storage_key_jobs_test
