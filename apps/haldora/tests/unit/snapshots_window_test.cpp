// The Snapshots window: its state across owner keys, the DBC job's results
// applied only while signals are added, the removal question, and the
// "Select Items" window with its full-file notice.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "editors/storage/look/snapshots_window.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/i18n.hpp"
#include "message_box_click.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace snapshots_window_test {

// Sets just the name and leaves the other fields at their defaults, so a test that needs items in
// the file pushes them itself.
haldora_model::project::SnapshotFile named(std::string name) {
  haldora_model::project::SnapshotFile file;
  file.name = std::move(name);
  return file;
}

namespace snap = haldora::editors::storage::look::snapshots;
namespace jobs = haldora::editors::storage::jobs;
namespace fp = haldora::file_picker;
namespace model = dbc::model;
using haldora_model::project::SnapshotFile;

// Builds one message whose signals are named S0, S1 and so on. A tick such as {0, 4} therefore
// means message 0, signal 4, and needs a database of at least five signals.
model::DbcDatabase database(std::string name, std::size_t signals) {
  model::DbcDatabase db;
  db.FileName = std::move(name);
  model::DbcMessage message;
  message.Name = "Engine";
  message.CANID = 0x100;
  for (std::size_t i = 0; i < signals; ++i) {
    model::DbcSignal s;
    s.Name = "S" + std::to_string(i);
    message.Items.push_back(std::move(s));
  }
  db.Messages.push_back(std::move(message));
  return db;
}

// A pending job in the slot that has sent `result` (or ended without one).
void finished_job(const snap::DbcJobSlot& slot, std::optional<jobs::DbcJobResult> result) {
  // Stands in for a worker without starting a thread: the channel is made, filled and closed here,
  // so the next frame finds the outcome waiting and the test needs no delay.
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<jobs::DbcJobResult>();
  // The send has to come before the sender is dropped. With no result the channel closes empty,
  // which the window reports as "DBC: worker stopped".
  if (result) sender.send(std::move(*result));
  { auto gone = std::move(sender); }
  // The slot's cell is guarded by its own mutex, so the job is put in under the lock. The "DBC"
  // given to the job is the word that leads the stopped message.
  std::lock_guard lock(slot.cell().mutex);
  slot.cell().job.emplace(fp::PendingJob<jobs::DbcJobResult>{std::move(receiver), "DBC", std::nullopt});
}

// The result carries an already built database with two signals, so no file has to exist at the
// path given with it.
jobs::DbcJobResult loaded(std::string name) { return jobs::OpenedDbc{database(std::move(name), 2), "/x.dbc"}; }

// Tests set up state_ directly, draw one or more frames and then look at what the window left in
// state_, files_ and changed_.
class SnapshotsWindow : public ::testing::Test {
 protected:
  // One file is there from the start, so index 0 is a valid selection and a valid target for added
  // signals.
  SnapshotsWindow() { files_.push_back(named("Trip")); }

  void draw(haldora::gui::DrawArea& area) {
    // The context is built anew for each frame, so a test can change key_, files_ or library_
    // between frames and the next draw sees it.
    const snap::SnapshotsWindowContext context{.databases = library_,
                                               .settings = nullptr,
                                               .owner_key = key_,
                                               .analog_count = 0,
                                               .digital_count = 0,
                                               .files = files_,
                                               .id = kId,
                                               .jobs = jobs_};
    haldora::gui::DrawArea inner = area.child(ImRect({0, 0}, {1100, 760}), area.make_id("window"));
    // The window call stands on the left of the || on purpose. With changed_ first,
    // short-circuiting would stop drawing the window after the first change. The flag stays true
    // once any frame has reported a change.
    changed_ = snap::show_snapshots_window(context, inner, state_) || changed_;
  }
  std::function<void(haldora::gui::DrawArea&)> drawer() {
    return [this](haldora::gui::DrawArea& a) { draw(a); };
  }
  void frame() { ui_.frame(drawer()); }
  // A control of the add-items dialog, in the "Select Items" window where it stands now.
  ImVec2 dialog_point(std::string_view control) {
    // A position is stored once the window has been drawn and goes away when it closes, so a test
    // must draw a frame before asking for a point.
    const auto at = haldora::common::stored_dialog_position(ui_.context(), snap::select_items_window_id(kId));
    // ASSERT cannot be used in a function that returns a value. A missing position is recorded as
    // a failure and the sum goes on from (0, 0).
    EXPECT_TRUE(at);
    const ImVec2 origin{at.value_or(ImVec2{}).x + 1.0f, at.value_or(ImVec2{}).y + 31.0f};
    // The form is laid out in a rectangle of exactly its stored size, starting 1 across and 31
    // down from the window's corner, so the centre found here is where the control is drawn.
    const auto [w, h] = haldora::common::stored_form_size("FormAddItems");
    const auto view = haldora::editors::designer::form("FormAddItems", ImRect(origin, {origin.x + w, origin.y + h}),
                                                       {w, h});
    return haldora::editors::designer::control_rect(view, control).GetCenter();
  }

  // The same id goes to the window, the stored dialog position and the message box lookup; a
  // different one in any of them would look up another window.
  static constexpr std::uint64_t kId = 0x5309;
  testkit::gui::FormHarness ui_{ImVec2(1100.0f, 760.0f)};
  // Exactly one database, left at its defaults. A DBC opened from disk is listed after it and so
  // gets index 1.
  std::vector<haldora_model::project::LibraryDbc> library_ = {{}};
  std::vector<SnapshotFile> files_;
  // Equal to the key given to fresh_snapshots_state, so the first frame keeps whatever a test has
  // prepared in state_.
  std::uint64_t key_ = 1;
  // Empty in this fixture, whose tests put finished jobs in the slot by hand; SnapshotsWindowJob
  // fills it for jobs that really run.
  haldora::gui::GuiContextHandle jobs_;
  snap::SnapshotsWindowState state_ = snap::fresh_snapshots_state(1);
  bool changed_ = false;
};

TEST_F(SnapshotsWindow, AnotherOwnerKeyMakesTheStateFresh) {
  // The second field holds the ticks and the third is library_file, the index of the database
  // listed.
  state_.mode = snap::AddSignalsMode{"rpm", {{0, 0}}, 0};
  state_.opened_dbc = database("old.dbc", 1);
  state_.message = haldora::i18n::Text::verbatim("kept");
  state_.editor.selected_file = 0;
  frame();
  EXPECT_TRUE(std::holds_alternative<snap::AddSignalsMode>(state_.mode)) << "the same key keeps everything";
  EXPECT_TRUE(state_.opened_dbc);
  // The key now differs from state_.owner_key, so the next frame must replace the whole state
  // before using it.
  key_ = 2;
  frame();
  EXPECT_EQ(state_.owner_key, 2u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state_.mode));
  EXPECT_FALSE(state_.opened_dbc);
  EXPECT_FALSE(state_.message);
}

TEST_F(SnapshotsWindow, DbcResultsApplyOnlyWhileAddingSignals) {
  // A tick is set beforehand so that the empty set checked below proves that the load cleared it.
  state_.mode = snap::AddSignalsMode{"", {{0, 1}}, 0};
  finished_job(state_.dbc_job, loaded("first.dbc"));
  frame();
  ASSERT_TRUE(state_.opened_dbc);
  EXPECT_EQ(state_.opened_dbc->FileName, "first.dbc");
  // This reference points into the variant, so it holds only while mode keeps the same
  // alternative; after the second frame the mode is fetched again.
  auto& signals = std::get<snap::AddSignalsMode>(state_.mode);
  EXPECT_EQ(signals.library_file, 1u) << "listed after the project's one database";
  EXPECT_TRUE(signals.ticked.empty());
  EXPECT_TRUE(state_.dbc_job.empty());

  // Ticked again, because the first load already emptied the set and a second clearing could not
  // be seen otherwise.
  signals.ticked = {{0, 0}};
  finished_job(state_.dbc_job, loaded("second.dbc"));
  frame();
  EXPECT_EQ(state_.opened_dbc->FileName, "second.dbc") << "a second file replaces the first";
  EXPECT_TRUE(std::get<snap::AddSignalsMode>(state_.mode).ticked.empty());

  finished_job(state_.dbc_job, std::nullopt);
  frame();
  EXPECT_EQ(state_.message, "DBC: worker stopped");
  EXPECT_TRUE(state_.dbc_job.empty());
  {
    // Kept as a text: written out in the language shown when drawn.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(state_.message->str(), "DBC：工作线程已停止");
  }

  // Adding channels: a failure is dropped without a message.
  state_ = snap::fresh_snapshots_state(1);
  state_.mode = snap::AddChannelsMode{};
  // The slot must still be emptied in this mode, or the finished job would remain and block the
  // next one.
  finished_job(state_.dbc_job, jobs::DbcJobResult{std::unexpected(std::string("Cannot open DBC: x"))});
  frame();
  EXPECT_FALSE(state_.message);
  EXPECT_FALSE(state_.opened_dbc);
  EXPECT_TRUE(state_.dbc_job.empty());
}

// A failure while the "Select Items" window is open stands above it: the
// message's OK takes the mouse and the window stays.
TEST_F(SnapshotsWindow, AMessageOverSelectItemsAnswersTheMouse) {
  namespace wf = haldora::editors::winforms;
  // The first frame places the "Select Items" window, the second takes the failed job and sets the
  // message, and the third runs with the message set from its start, before its button is looked
  // up.
  state_.mode = snap::AddSignalsMode{"", {{0, 0}}, 0};
  frame();
  finished_job(state_.dbc_job, std::nullopt);
  frame();
  ASSERT_EQ(state_.message, "DBC: worker stopped");
  frame();
  // The button's place depends on the text, icon and button set, so these must match what the
  // window shows. Index 0 is the single OK button.
  const auto ok = haldora_test::message_box_button(ui_, drawer(), snap::snapshots_message_id(kId), state_.message->str(),
                                                   wf::MessageIcon::Error, wf::MessageButtons::Ok, 0);
  ASSERT_TRUE(ok) << "no message shown";
  ui_.click(*ok, drawer());
  frame();
  EXPECT_FALSE(state_.message) << "its OK answered";
  EXPECT_TRUE(std::holds_alternative<snap::AddSignalsMode>(state_.mode)) << "the window stays";
}

TEST_F(SnapshotsWindow, RemoveQuestionYesAndNo) {
  files_.push_back(named("Second"));
  state_.editor.selected_file = 0;
  state_.editor.remove_file_request = true;
  // The answer codes are seen by their effect: 255 leaves the question open, 3 drops it and keeps
  // the file, and 2 removes the file. The return value is true just where the list changed.
  EXPECT_FALSE(snap::answer_remove_file(state_, files_, 255));
  EXPECT_TRUE(state_.editor.remove_file_request) << "unanswered: asked again";
  EXPECT_FALSE(snap::answer_remove_file(state_, files_, 3));
  EXPECT_FALSE(state_.editor.remove_file_request);
  EXPECT_EQ(files_.size(), 2u);
  state_.editor.remove_file_request = true;
  // Selected rows belong to the file being removed, so they have to go with it rather than carry
  // over to "Second".
  state_.editor.row_selection = {{0, 0}};
  EXPECT_TRUE(snap::answer_remove_file(state_, files_, 2));
  ASSERT_EQ(files_.size(), 1u);
  EXPECT_EQ(files_[0].name, "Second");
  // The index stays 0 and now means the file that moved up.
  EXPECT_EQ(state_.editor.selected_file, 0u);
  EXPECT_TRUE(state_.editor.row_selection.empty());
  state_.editor.remove_file_request = true;
  EXPECT_TRUE(snap::answer_remove_file(state_, files_, 2));
  EXPECT_TRUE(files_.empty());
  // The index is also 0 for an empty list, so it does not prove that a file exists; the list's
  // size has to be checked before it is used.
  EXPECT_EQ(state_.editor.selected_file, 0u);
}

TEST_F(SnapshotsWindow, TicksBeyondTheLimitLeaveTheNotice) {
  library_[0].record = database("engine.dbc", 15);
  // Ten items are held and five are ticked, which would make 15. With a limit of 13, three are
  // added and two are left out. The "Held" names differ from S0 to S4, so duplicates play no part
  // in the count.
  for (int i = 0; i < 10; ++i) {
    haldora_model::project::SnapshotSignal s;
    s.signal.Name = "Held" + std::to_string(i);
    files_[0].items.push_back(s);
  }
  state_.mode = snap::AddSignalsMode{"", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, 0};
  frame();
  frame();
  ui_.click(dialog_point("btnOk"), drawer());
  EXPECT_EQ(files_[0].items.size(), 13u);
  EXPECT_TRUE(changed_);
  // The notice outlives the dialog: the mode is already back to none while the message is still
  // set.
  EXPECT_EQ(state_.message, snap::full_file_notice());
  EXPECT_EQ(*state_.message,
            "A snapshot file holds at most 13 items (plus its two timestamps); the rest were not added.");
  {
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(state_.message->str(), "一个快照文件最多包含 13 个项目（另加两个时间戳）；其余项目未添加。");
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state_.mode));
  EXPECT_FALSE(haldora::common::stored_dialog_position(ui_.context(), snap::select_items_window_id(kId)))
      << "a closed window is centred again next time";
}

TEST_F(SnapshotsWindow, TheMenuOpensAFreshMode) {
  // Ticks and text from an earlier use are left in the mode, so the check at the end shows that
  // the menu replaces it.
  state_.mode = snap::AddSignalsMode{"old", {{0, 0}}, 0};
  testkit::gui::FormHarness menu_ui{ImVec2(400.0f, 200.0f)};
  const auto menu = [&](haldora::gui::DrawArea& area) {
    // A fixed position lets the click below be worked out from the menu's own measures.
    ImGui::SetNextWindowPos({10, 10});
    // Popup ids depend on the current window, so the popup is opened inside the frame, and just
    // when it is not open yet.
    if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      snap::add_items_menu(area.context(), state_.mode);
      ImGui::EndPopup();
    }
  };
  menu_ui.frame(menu);
  // The click that follows is at y = 10 + 8 + 24 + 12 = 54: the popup's top, its padding, the
  // whole first entry and half of the second, which is the one that adds channels.
  menu_ui.frame(menu);
  // The entries are 24 points high, one under the other.
  menu_ui.click({60.0f, 10.0f + 8.0f + 24.0f + 12.0f}, menu);
  EXPECT_TRUE(std::holds_alternative<snap::AddChannelsMode>(state_.mode));
}

// Runs the real job on its own thread, with a fake file dialog that the test answers when it
// chooses.
class SnapshotsWindowJob : public SnapshotsWindow {
 protected:
  SnapshotsWindowJob() {
    jobs_ = std::make_shared<haldora::gui::GuiContext>(nullptr, repaint_);
    // The backend is set through a free function and is shared beyond this fixture, so the
    // destructor must take it out again or later tests would get these dialogs.
    fp::set_dialog_backend(dialogs_);
  }
  ~SnapshotsWindowJob() override { fp::set_dialog_backend(nullptr); }
  // Until the job has given back its busy slot and its ticket (it sends
  // just after), then a moment for its thread to end.
  void wait_job_done() {
    // If the ten seconds run out the wait simply returns, and the checks after it in the test
    // report the failure instead of the run hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((fp::shared_state(*jobs_)->busy.load() || fp::shared_state(*jobs_)->pending_jobs.load() != 0) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::shared_ptr<testkit::gui::FakeRepainter> repaint_ = std::make_shared<testkit::gui::FakeRepainter>();
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs_ = std::make_shared<testkit::gui::FakeDialogs>();
  testkit::TempDir dir_;
};

// The second id is 2147483648 + 26. The top bit marks an extended frame in a DBC file, so the two
// messages share the number 26 and differ in frame type.
constexpr std::string_view kDbc =
    "VERSION \"\"\n\nBU_: ECU\n\n"
    "BO_ 26 Std: 8 ECU\n SG_ EngineRPM : 0|16@1+ (1,0) [0|65535] \"rpm\" Vector__XXX\n\n"
    "BO_ 2147483674 Ext: 8 ECU\n SG_ Code : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n";

TEST_F(SnapshotsWindowJob, OpenDbcLoadsTheChosenFileIntoTheList) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the job can read it.
  std::ofstream(dir_ / "engine.dbc") << kDbc;
  state_.mode = snap::AddSignalsMode{};
  frame();
  ui_.click(dialog_point("toolStripButton5"), drawer());
  // The dialog is asked for from the job's thread, so the test waits for it before looking at the
  // slot or answering.
  ASSERT_TRUE(dialogs_->wait_shown(1));
  EXPECT_FALSE(state_.dbc_job.empty());
  // A second Open DBC while the first runs does nothing.
  snap::start_dbc_job({.databases = library_, .files = files_, .id = kId, .jobs = jobs_}, state_);
  dialogs_->answer(std::vector<std::filesystem::path>{dir_ / "engine.dbc"});
  wait_job_done();
  // The worker leaves its result in the slot's channel; it is this frame that moves it into
  // state_.
  frame();
  ASSERT_TRUE(state_.opened_dbc);
  EXPECT_EQ(state_.opened_dbc->FileName, "engine.dbc");
  EXPECT_EQ(std::get<snap::AddSignalsMode>(state_.mode).library_file, 1u);
  // One dialog shown in total proves that the second start was ignored.
  EXPECT_EQ(dialogs_->shown().size(), 1u);
}

TEST_F(SnapshotsWindowJob, ClosingDropsALateResult) {
  std::ofstream(dir_ / "engine.dbc") << kDbc;
  state_.mode = snap::AddSignalsMode{};
  frame();
  snap::start_dbc_job({.databases = library_, .files = files_, .id = kId, .jobs = jobs_}, state_);
  ASSERT_TRUE(dialogs_->wait_shown(1));
  // Cancel comes while the dialog is still unanswered, so the job outlives the window that began
  // it and its result has no receiver to go to.
  ui_.click(dialog_point("btnCancel"), drawer());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state_.mode));
  EXPECT_TRUE(state_.dbc_job.empty());
  dialogs_->answer(std::vector<std::filesystem::path>{dir_ / "engine.dbc"});
  wait_job_done();
  // Back in the mode that does accept results. Otherwise the missing database could be put down to
  // the mode and not to the dropped job.
  state_.mode = snap::AddSignalsMode{};
  frame();
  EXPECT_FALSE(state_.opened_dbc);
  EXPECT_FALSE(state_.message);
}

}  // namespace snapshots_window_test
