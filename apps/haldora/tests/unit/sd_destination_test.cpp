// Where an SD card download goes: the request built from the selected rows
// of an emulated logger's card, the save or folder dialog it shows (through
// the fake dialog back end), the destinations and existing files the answer
// carries, the silent refusals and an answer outliving its connection; and
// the Download Options window drawn headless.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "haldora_model/project.hpp"
#include "library/entry.hpp"
#include "sd/destination.hpp"
#include "sd/view.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"

namespace sd_destination_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sd = haldora::sd;
namespace fp = haldora::file_picker;
using testkit::emu::EmuLog;
using testkit::gui::FakeDialogs;

constexpr std::uint32_t kStart = 1700000000;  // 2023-11-14 22:13:20
// kStart as the file names write it, in UTC. The expected names are put together from the log's
// name, the logger's number and this text, so kStart and kStamp have to change together.
const std::string kStamp = "20231114_221320";

// The logs differ only in name, start time and the encrypted flag, so the name and order a test
// expects follow from these three alone.
EmuLog emu_log(std::string name, std::uint32_t start, bool encrypted = false) {
  EmuLog log;
  log.start_time = start;
  log.value2 = start + 60;
  log.name = std::move(name);
  log.encrypted = encrypted ? 1 : 0;
  log.generated_size = 2048;
  return log;
}

// Ties one emulated card to the view that lists it and the context the destinations are built
// from. A test calls list() first, then choose_destinations(), then answer(), which closes the
// fake dialog and polls the view for what came of it.
class Destinations : public ::testing::Test {
 protected:
  // The dialog back end is shared by the whole process, so it is set before a test can open a
  // dialog and taken out again in the destructor.
  Destinations() {
    fp::set_dialog_backend(dialogs_);
    context_.enabled = true;
    context_.log_name_text = "1234567";
    // Differs from log_name_text, so a test can tell which of the two a result took: file names
    // carry 1234567, while the choice's serial carries ZOV1234567.
    context_.serial = "ZOV1234567";
  }
  ~Destinations() override { fp::set_dialog_backend(nullptr); }

  // Lists an emulated card of these logs and selects every row.
  void list(std::vector<EmuLog> logs) {
    testkit::emu::EmuSetup setup;
    setup.partitions = {std::move(logs)};
    // When a test lists more than once, the new logger is built before the assignment releases the
    // old one, so both exist for a moment.
    tcp_ = std::make_unique<device_test::TcpLogger>(setup);
    ASSERT_TRUE(tcp_->link);
    context_.link = tcp_->link;
    view_.gui = gui_;
    // The read runs as a job, and its results reach the view only through apply_job_results, so
    // the loop has to keep calling it. 500 rounds of 10 ms allow about five seconds before the
    // listing is checked.
    sd::start_card_read(view_, tcp_->link);
    for (int i = 0; i < 500 && !view_.read_job.empty(); ++i) {
      sd::apply_job_results(view_);
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(view_.listing);
    // Comes after the wait because the selection is made from the listing's rows; before that
    // there would be nothing to select.
    sd::select_all_rows(view_);
  }

  // Closes the dialog that opens with `paths` and takes the view's answer.
  std::optional<std::expected<sd::DestinationChoice, haldora::i18n::Text>> answer(
      std::optional<std::vector<fs::path>> paths) {
    EXPECT_TRUE(dialogs_->wait_shown(dialogs_->shown().size()));
    dialogs_->answer(std::move(paths));
    for (int i = 0; i < 500; ++i) {
      // The answer is looked for before the empty slot. A cancelled or dropped dialog leaves
      // shared_job empty with nothing to take, which ends the wait with nullopt.
      if (auto taken = sd::destination::take_answer(view_)) return taken;
      if (view_.shared_job.empty()) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    // A timeout returns nullopt just as a cancelled dialog does, so it is the recorded failure
    // that tells the two apart.
    ADD_FAILURE() << "no answer";
    return std::nullopt;
  }

  // Takes the slot and gives it back at once: the guard ends with this call, so the probe itself
  // holds nothing. No guard comes back while another job has the slot.
  bool busy_slot_free() {
    auto guard = fp::begin_job(gui_, "probe");
    return guard.has_value();
  }

  // Made by its initializer, so it exists when the constructor's body hands it to the back end.
  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  haldora::gui::GuiContextHandle gui_ =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  std::unique_ptr<device_test::TcpLogger> tcp_;
  // Members are destroyed in reverse order, so the view and the context with its link go before
  // the emulated logger declared above them.
  sd::SdView view_;
  sd::SdViewContext context_;
  testkit::TempDir dir_;
};

// A save dialog for one target: its title, filter and proposed name, and the
// one destination whatever extension was typed.
TEST_F(Destinations, SingleTargets) {
  struct Case {
    const char* name;
    std::vector<EmuLog> logs;
    // An index into sd::kDownloadFormats: the cases use 0 for ZVD, 1 for MDF4, 2 for CAN ASCII,
    // and 40, which is past the end and has to act as 8, MATLAB.
    std::size_t format;
    // What the user asked for; `merged` below is what the request carries. With one row the two
    // differ, since there is nothing to merge.
    bool merge;
    std::string title;
    fp::FileFilter filter;
    std::string suggested;
    // The file name the dialog answers with. Its extension is replaced by the format's or, if it
    // has none, added to: mine.txt becomes mine.mf4 and only becomes only.asc.
    std::string typed;
    std::string destination;
    bool merged;
    std::vector<std::string> order;  // of the request's logs, by name
  };
  // In the merged case the rows come as late (kStart + 600) and early (kStart). The request puts
  // them in order of start time, so the proposed name takes early's name and stamp. Its extension
  // is zvd although early is encrypted and would be a .zve file by itself.
  const std::vector<Case> cases = {
      {"one MDF4 log", {emu_log("run", kStart)}, 1, false, "Save log as", {"MDF4", {"mf4"}},
       "run_1234567_" + kStamp + ".mf4", "mine.txt", "mine.mf4", false, {"run"}},
      {"an encrypted ZVD log", {emu_log("sec", kStart, true)}, 0, false, "Save log as",
       {"Zov data (ZVD)", {"zve"}}, "sec_1234567_" + kStamp + ".zve", "mine.zvd", "mine.zve", false, {"sec"}},
      {"two logs merged, the later one first in the list",
       {emu_log("late", kStart + 600), emu_log("early", kStart, true)}, 0, true, "Save merged log as",
       {"Zov data (ZVD)", {"zvd"}}, "early_1234567_" + kStamp + ".zvd", "both.zve", "both.zvd", true,
       {"early", "late"}},
      {"merge asked with one row", {emu_log("only", kStart)}, 2, true, "Save log as", {"CAN ASCII", {"asc"}},
       "only_1234567_" + kStamp + ".asc", "only", "only.asc", false, {"only"}},
      {"a format index past the table", {emu_log("m", kStart)}, 40, false, "Save log as", {"MATLAB", {"mat"}},
       "m_1234567_" + kStamp + ".mat", "m.mat", "m.mat", false, {"m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so shown() holds this case's dialogs only and the check below can
    // ask for exactly one.
    dialogs_ = std::make_shared<FakeDialogs>();
    fp::set_dialog_backend(dialogs_);
    // Drops the listing, selection and jobs of the case before, so the next card is listed into an
    // untouched view.
    view_ = sd::SdView();
    list(c.logs);
    sd::destination::choose_destinations(view_, gui_, context_, c.format, c.merge, false);
    // While the dialog is open the question is marked with the view's generation; the mark is
    // cleared when the answer is taken, which is checked further down.
    ASSERT_EQ(view_.pending_destinations, view_.generation);
    ASSERT_TRUE(dialogs_->wait_shown(1));
    const auto shown = dialogs_->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].op, FakeDialogs::Op::SaveFile);
    EXPECT_EQ(shown[0].dialog.title, c.title);
    EXPECT_EQ(shown[0].dialog.filters, std::vector<fp::FileFilter>{c.filter});
    EXPECT_EQ(shown[0].dialog.file_name, c.suggested);
    const auto got = answer(std::vector<fs::path>{dir_ / c.typed});
    // `got` is empty when the dialog was cancelled, and its value may be an error text instead of
    // a choice, so both layers are checked before the double dereference.
    ASSERT_TRUE(got && got->has_value());
    const sd::DestinationChoice& choice = **got;
    EXPECT_FALSE(choice.cancelled);
    EXPECT_EQ(choice.request.destinations, std::vector<fs::path>{dir_ / c.destination});
    // None of the expected files exists in the temporary folder, so no question is left open and
    // the request may write at once.
    EXPECT_TRUE(choice.request.overwrite);
    EXPECT_TRUE(choice.existing.empty());
    EXPECT_EQ(choice.request.merge, c.merged);
    // The 8 is the entry that format 40 must fall back to. The type is spelled out because
    // std::min takes both arguments as one type.
    EXPECT_EQ(choice.request.extension, sd::kDownloadFormats[std::min<std::size_t>(c.format, 8)].extension);
    std::vector<std::string> order;
    for (const auto& row : choice.request.logs) order.push_back(kolven_link::sd::log_name_text(row.info));
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(choice.serial, "ZOV1234567");
    EXPECT_EQ(choice.link, tcp_->link);
    EXPECT_FALSE(view_.pending_destinations);
    // The cases share one gui_, so a slot still held here would keep the next case's dialog from
    // opening.
    EXPECT_TRUE(busy_slot_free());
  }
}

// "run.txt" answered for MDF4 becomes run.mf4; when that file is there, the
// dialog never asked about it, so it goes to the overwrite question.
TEST_F(Destinations, ForcedExtensionOnAnExistingFileIsAskedAbout) {
  list({emu_log("run", kStart)});
  // Only run.mf4 exists. A save dialog that was given run.txt found no such file and so had
  // nothing to warn about.
  dir_.write("run.mf4", "earlier");
  struct Case {
    std::string typed;
    bool overwrite;
    std::vector<fs::path> existing;
  };
  // Both answers end at run.mf4 and differ in whether the dialog saw that name. Typed as run.mf4,
  // overwriting is already agreed and nothing is listed; typed as run.txt, the file goes into
  // `existing` and overwrite stays off.
  for (const Case& c : {Case{"run.txt", false, {dir_ / "run.mf4"}}, Case{"run.mf4", true, {}}}) {
    SCOPED_TRACE(c.typed);
    // The second round asks again on the same view, which works only if taking the first answer
    // freed its job and the busy slot.
    sd::destination::choose_destinations(view_, gui_, context_, 1, false, false);
    const auto got = answer(std::vector<fs::path>{dir_ / c.typed});
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->request.destinations, std::vector<fs::path>{dir_ / "run.mf4"});
    EXPECT_EQ((*got)->request.overwrite, c.overwrite);
    EXPECT_EQ((*got)->existing, c.existing);
  }
}

// A folder for several logs: names unique ignoring letter case within the
// download, and files already in the folder listed, not renamed.
TEST_F(Destinations, FolderNamesAndExistingFiles) {
  // The names differ at most in letter case and the start times are equal, so without counters all
  // three files would have the same name ignoring case.
  list({emu_log("a", kStart), emu_log("A", kStart), emu_log("a", kStart)});
  const fs::path folder = dir_ / "logs";
  fs::create_directories(folder);
  const std::string base = "_1234567_" + kStamp;
  // The name that log A gets when it comes second. Its destination then has to be listed as
  // existing; in another position A gets another name and the list stays empty.
  dir_.write("logs/A" + base + " (1).mf4", "earlier");
  sd::destination::choose_destinations(view_, gui_, context_, 1, false, false);
  ASSERT_TRUE(dialogs_->wait_shown(1));
  EXPECT_EQ(dialogs_->shown()[0].op, FakeDialogs::Op::PickFolder);
  EXPECT_EQ(dialogs_->shown()[0].dialog.title, "Save logs to");
  const auto got = answer(std::vector<fs::path>{folder});
  ASSERT_TRUE(got && got->has_value());
  // The card lists them newest first; equal start times keep the card's order.
  std::vector<std::string> names;
  for (const fs::path& p : (*got)->request.destinations) {
    EXPECT_EQ(p.parent_path(), folder);
    names.push_back(p.filename().string());
  }
  std::vector<std::string> expected;
  const auto local = sd::local_file_names((*got)->request.logs, "1234567", "mf4");
  // Guards the three indexes below, as local_file_names gives one name for each row.
  ASSERT_EQ(local.size(), 3u);
  const std::string first = kolven_link::sd::log_name_text((*got)->request.logs[0].info);
  const std::string second = kolven_link::sd::log_name_text((*got)->request.logs[1].info);
  const std::string third = kolven_link::sd::log_name_text((*got)->request.logs[2].info);
  // The first row keeps the plain name and the counters follow the request's order. Reading the
  // log names from the request keeps the check independent of where A stands.
  EXPECT_EQ(names, (std::vector<std::string>{first + base + ".mf4", second + base + " (1).mf4",
                                             third + base + " (2).mf4"}));
  // A folder dialog asks about no file inside the folder, so its answer is no leave to overwrite;
  // the clash is reported in `existing` instead.
  EXPECT_FALSE((*got)->request.overwrite);
  std::vector<fs::path> existing;
  for (const fs::path& p : (*got)->request.destinations)
    if (p.filename() == "A" + base + " (1).mf4") existing.push_back(p);
  EXPECT_EQ((*got)->existing, existing);
}

// A TMPDIR naming a missing folder is said, with its name, before any
// dialog is shown or anything downloaded.
TEST_F(Destinations, AnUnusableTemporaryFolderIsNamedBeforeAnythingIsAsked) {
  list({emu_log("a", kStart)});
  const fs::path missing = dir_ / "no-such-folder";
  // Set only after the card was listed, so that choose_destinations is the one step running with
  // the missing folder.
  testkit::EnvGuard tmpdir("TMPDIR", missing.string());
  sd::destination::choose_destinations(view_, gui_, context_, 1, false, false);
  ASSERT_TRUE(view_.message);
  EXPECT_NE(view_.message->text.english().find(missing.string()), std::string::npos) << view_.message->text;
  EXPECT_EQ(view_.message->icon, haldora::editors::winforms::MessageIcon::Error);
  // A dialog opened from a job would show a little later, so the check for none waits 50 ms first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(dialogs_->shown().empty()) << "a dialog was shown";
}

// Needs no logger and no dialog: the rows are made by hand and go straight into local_file_names.
TEST(DestinationNames, CaseBlindCountersAndZveForEncryptedZvd) {
  const auto row = [](const char* name, bool encrypted) {
    sd::LogRow r;
    r.info.start_time = kStart;
    // strlen leaves out the terminator, so just the letters go into the fixed field and the rest
    // of it stays as the row was created.
    std::copy_n(name, std::strlen(name), r.info.name.begin());
    r.info.encrypted = encrypted;
    return r;
  };
  const std::string base = "_7_" + kStamp;
  struct Case {
    std::vector<sd::LogRow> rows;
    std::string extension;
    std::vector<std::string> names;
  };
  // A clash is judged on the whole name with its extension. In the second case x.zvd and x.zve are
  // both free, so the counter starts only at the third row, where X meets x with the same zve
  // extension.
  const std::vector<Case> cases = {
      {{row("a", false), row("A", false), row("a", false)}, "mf4",
       {"a" + base + ".mf4", "A" + base + " (1).mf4", "a" + base + " (2).mf4"}},
      // An encrypted ZVD log is a .zve file: no clash with the .zvd one.
      {{row("x", false), row("x", true), row("X", true)}, "zvd",
       {"x" + base + ".zvd", "x" + base + ".zve", "X" + base + " (1).zve"}},
      // Other formats keep their extension for encrypted logs.
      {{row("x", true)}, "csv", {"x" + base + ".csv"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sd::local_file_names(c.rows, "7", c.extension), c.names);
}

TEST_F(Destinations, CancelledDialogAnswersNothingAndFreesTheSlots) {
  list({emu_log("run", kStart)});
  sd::destination::choose_destinations(view_, gui_, context_, 0, false, false);
  // choose_destinations takes the slot before it returns, so another file dialog is refused from
  // that moment until this one is closed.
  EXPECT_FALSE(busy_slot_free()) << "the dialog holds the busy slot";
  EXPECT_FALSE(answer(std::nullopt).has_value());
  EXPECT_TRUE(view_.shared_job.empty());
  EXPECT_TRUE(busy_slot_free());
  // The count of pending jobs has to fall back as well; a free slot alone would not show that the
  // cancelled job was counted out.
  EXPECT_EQ(fp::shared_state(*gui_)->pending_jobs.load(), 0u);
}

// The logger goes away while its dialog is open: the view is reset for the
// new connection and the late answer is dropped.
TEST_F(Destinations, DisconnectDuringTheDialogDropsTheAnswer) {
  list({emu_log("run", kStart)});
  sd::destination::choose_destinations(view_, gui_, context_, 1, false, false);
  // Makes sure the dialog is open before the reset, so the reset falls between the question and
  // its answer.
  ASSERT_TRUE(dialogs_->wait_shown(1));
  sd::reset_view(view_);
  EXPECT_FALSE(view_.pending_destinations);
  // The answer is a usable path, so it is the reset alone that keeps it from the view.
  EXPECT_FALSE(answer(std::vector<fs::path>{dir_ / "late.mf4"}).has_value());
  EXPECT_TRUE(view_.shared_job.empty());
}

// Every refusal is silent: no dialog, no job, no state.
TEST_F(Destinations, SilentRefusals) {
  list({emu_log("run", kStart)});
  struct Case {
    const char* name;
    // Puts one obstacle in place and returns whatever must stay alive for it to last: the sender
    // that keeps the read job occupied, the guard of the busy slot, or an empty pointer where a
    // changed field is enough.
    std::function<std::shared_ptr<void>(sd::SdView&, sd::SdViewContext&)> arrange;
  };
  const std::vector<Case> cases = {
      {"no logger", [](sd::SdView&, sd::SdViewContext& c) { c.enabled = false; return std::shared_ptr<void>(); }},
      {"nothing selected",
       [](sd::SdView& v, sd::SdViewContext&) {
         v.selected_rows.clear();
         return std::shared_ptr<void>();
       }},
      {"a selection past the rows",
       [](sd::SdView& v, sd::SdViewContext&) {
         // The card has one log, so row 40 makes a selection that is not empty and still names no
         // row.
         v.selected_rows = {40};
         return std::shared_ptr<void>();
       }},
      {"a card read runs",
       [](sd::SdView& v, sd::SdViewContext&) {
         return std::make_shared<fenwyr_core::channel::Sender<sd::ListingResult>>(device_test::occupy(v.read_job));
       }},
      {"another dialog holds the busy slot",
       [this](sd::SdView&, sd::SdViewContext&) {
         return std::make_shared<fp::BusyGuard>(*fp::begin_job(gui_, "another"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own view and context with the fixture's listing, so an obstacle cannot
    // carry over and hide that the next one has no effect.
    sd::SdView view;
    view.gui = gui_;
    view.listing = view_.listing;
    sd::select_all_rows(view);
    sd::SdViewContext context = context_;
    // Held to the end of the round. Dropped earlier, it would free the busy slot or end the card
    // read before the call under test.
    auto held = c.arrange(view, context);
    sd::destination::choose_destinations(view, gui_, context, 1, false, false);
    EXPECT_TRUE(view.shared_job.empty());
    EXPECT_FALSE(view.pending_destinations);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(dialogs_->shown().empty());
  }
}

// The fast download's vault: ConfigVault in the program's data folder.
TEST(DownloadRequest, DefaultsAndTheVaultFolder) {
  testkit::TempDir data;
  {
    // The vault's place is worked out from LOCALAPPDATA when the request is built, so the variable
    // has to be set before the call.
    testkit::EnvGuard env("LOCALAPPDATA", data.path().string());
    // The first two flags are MF4 compression and fast download. The second request below turns
    // both round, so a mix-up of the two would show in the fields checked.
    const sd::SdDownloadRequest fast = sd::build_download_request(false, true, nullptr, {}, "mf4", {}, false, true, "7");
    ASSERT_TRUE(fast.vault_path);
    EXPECT_EQ(*fast.vault_path, data.path() / "Fenwyr Technology" / "Haldora-rs" / "ConfigVault");
    EXPECT_FALSE(fast.conversion_options.use_mf4_compression);
    // The time given to the logger between sending a configuration and asking which one it runs.
    EXPECT_EQ(fast.settle_wait, 2s);
    EXPECT_FALSE(fast.overwrite);
    EXPECT_FALSE(fast.key_available);
    EXPECT_TRUE(fast.date_time_column);
    EXPECT_EQ(fast.log_name_text, "7");
    EXPECT_FALSE(fast.conversion_options.temp_folder.empty());
    EXPECT_FALSE(fast.conversion_options.cancel) << "the download job puts its own in";
    const auto plain = sd::build_download_request(true, false, nullptr, {}, "zvd", {}, false, false, "7");
    EXPECT_FALSE(plain.vault_path);
    EXPECT_TRUE(plain.conversion_options.use_mf4_compression);
  }
}

}  // namespace sd_destination_test

namespace sd_destination_test {

// The Download Options window drawn headless over a listed card.
class OptionsWindow : public Destinations {
 protected:
  void frame(bool can_start) {
    harness_.frame([&](haldora::gui::DrawArea&) {
      sd::view::download_options_window(view_, harness_.context(), context_, can_start);
    });
  }
  // A click at an offset from the window's content corner.
  void click(float x, float y, bool can_start) {
    // Drawing once gives the window a stored position; before that there may be none to aim from.
    frame(can_start);
    const auto at = haldora::common::stored_dialog_position(harness_.context(), sd::view::kDownloadOptionsId);
    ASSERT_TRUE(at);
    // Moves from the window's corner to its content's corner and then by the offset: an offset of
    // (30, 168) is clicked 31 to the right of the stored position and 199 below it.
    harness_.click({at->x + 1.0f + x, at->y + 1.0f + 30.0f + y}, [&](haldora::gui::DrawArea&) {
      sd::view::download_options_window(view_, harness_.context(), context_, can_start);
    });
  }
  testkit::gui::FormHarness harness_{{1000.0f, 700.0f}};
};

// The project's box shows only for a project whose export settings name a
// signal; unticked, the database list decides the selection again.
TEST_F(OptionsWindow, ProjectBoxOnlyWithExportSignals) {
  list({emu_log("a", kStart), emu_log("b", kStart + 60)});
  view_.download_format = 1;
  // With no signals the box is not drawn and the click meets nothing, so the setting stays true;
  // with three the click lands on the box and turns it false.
  for (const std::size_t signals : {0u, 3u}) {
    SCOPED_TRACE(signals);
    haldora_model::project::Project project;
    project.signal_refs.resize(signals);
    context_.project = &project;
    view_.show_download_options = true;
    view_.use_project_export_settings = true;
    // The box's corner plus a few pixels, so that the click falls inside it.
    click(24 + 6, 160 + 8, true);
    EXPECT_EQ(view_.use_project_export_settings, signals == 0) << "a click on the box unticks it";
    EXPECT_TRUE(view_.show_download_options);
    // Forgets where the window stood, so the next round opens it as a new one.
    haldora::editors::winforms::forget_window_position(harness_.context(), sd::view::kDownloadOptionsId);
  }
  // The project lived inside the loop, so the context must not go on pointing at it.
  context_.project = nullptr;
}

// Merge needs two rows; the Download button a selection and a free logger;
// Download and Cancel close the window, and Download asks for destinations.
TEST_F(OptionsWindow, ButtonsAndTheMergeBox) {
  list({emu_log("a", kStart), emu_log("b", kStart + 60)});
  view_.show_download_options = true;
  view_.selected_rows = {0};
  click(12 + 6, 44 + 8, true);
  EXPECT_FALSE(view_.merge_into_one) << "one row: the box is disabled";
  sd::select_all_rows(view_);
  // The same click as before. With both rows selected the box is enabled, so the change is due to
  // the selection alone.
  click(12 + 6, 44 + 8, true);
  EXPECT_TRUE(view_.merge_into_one);

  click(262 + 30, 366 + 10, false);
  EXPECT_TRUE(view_.show_download_options) << "Download is disabled while the logger is not free";
  EXPECT_TRUE(view_.shared_job.empty());

  click(262 + 30, 366 + 10, true);
  EXPECT_FALSE(view_.show_download_options);
  // The title shows that the tick made above reached the request: two selected rows with merge on
  // ask for one file.
  ASSERT_TRUE(dialogs_->wait_shown(1));
  EXPECT_EQ(dialogs_->shown()[0].dialog.title, "Save merged log as");
  // Closes the dialog that Download opened, so it is not left waiting while the Cancel button is
  // tried.
  dialogs_->answer(std::nullopt);

  haldora::editors::winforms::forget_window_position(harness_.context(), sd::view::kDownloadOptionsId);
  view_.show_download_options = true;
  click(343 + 30, 366 + 10, true);
  EXPECT_FALSE(view_.show_download_options);
}

TEST(DownloadOptionsTexts, BothLanguagesFillTheirTemplates) {
  EXPECT_EQ(sd::view::encrypted_warning_text(2),
            "2 selected log(s) are encrypted. Converting them needs this PC's key (File → Settings → Encryption "
            "keys), and they can't be merged.");
  EXPECT_EQ(sd::view::project_settings_text(5), "Use the project's Export Settings (5 signals)");
  // Holds to the end of the test, so the English texts have to be checked above it.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_NE(sd::view::encrypted_warning_text(2).find("2"), std::string::npos);
  EXPECT_EQ(sd::view::project_settings_text(5), "使用项目的导出设置（5 个信号）");
}

}  // namespace sd_destination_test

namespace sd_destination_test {

// Two messages, M100 and M200, each with one signal of 8 bits named S100 and S200, so a selection
// can be told by its count and its identifier.
dbc::model::DbcDatabase engine_database() {
  dbc::model::DbcDatabase db;
  db.FileName = "engine.dbc";
  for (const std::uint32_t id : {0x100u, 0x200u}) {
    dbc::model::DbcMessage m;
    m.Name = fmt::format("M{:x}", id);
    m.CANID = id;
    m.DLC = 8;
    dbc::model::DbcSignal s;
    s.Name = fmt::format("S{:x}", id);
    s.BitCount = 8;
    m.Items.push_back(s);
    db.Messages.push_back(m);
  }
  return db;
}

// The decoding set: the first database of each bus row, unless the
// project's export signals are used.
TEST(DownloadSelection, BusRowsOrTheProjectsSignals) {
  const std::vector<haldora::library::LibraryEntry> library = {
      {haldora::library::LibraryDatabase::dbc(engine_database()), "/lib/engine.dbc", {}}};
  sd::SdView view;
  sd::SdViewContext context;
  // The context keeps a pointer, so the library has to outlive each selection made through it.
  context.database_library = &library;
  // CAN1 holds the library's database (written with other separators).
  for (auto& entry : view.bus_databases.entries)
    if (!entry.is_lin && entry.bus_number == 1) entry.databases.push_back({"\\lib\\engine.dbc", 0, {}});
  auto selection = sd::download_selection(view, context);
  ASSERT_EQ(selection->messages.size(), 2u);
  EXPECT_EQ(selection->messages[0].bus, 1);
  EXPECT_EQ(selection->messages[0].selected.size(), 1u);

  haldora_model::project::Project project;
  project.dbc_databases.push_back({engine_database(), std::nullopt});
  // Refers to S200 on bus 3, where no bus row has a database. A message on bus 3 can therefore
  // come from the project only.
  project.signal_refs.push_back({0, 3, 0x200, "engine.dbc", "S200"});
  context.project = &project;
  for (const bool use_project : {true, false}) {
    SCOPED_TRACE(use_project);
    view.use_project_export_settings = use_project;
    selection = sd::download_selection(view, context);
    if (use_project) {
      ASSERT_EQ(selection->messages.size(), 1u);
      EXPECT_EQ(selection->messages[0].bus, 3);
      EXPECT_EQ(selection->messages[0].identifier(), 0x200u);
    } else {
      EXPECT_EQ(selection->messages.size(), 2u);
    }
  }
  // A project whose export settings name nothing: the bus rows.
  project.signal_refs.clear();
  view.use_project_export_settings = true;
  // Ticking the setting is not enough by itself: with no signal named, both messages of CAN1 are
  // selected again.
  EXPECT_EQ(sd::download_selection(view, context)->messages.size(), 2u);
}

}  // namespace sd_destination_test
