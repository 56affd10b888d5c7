/*
 * Runs jobs that open a file dialog against fake dialogs which the test answers by hand. Spawning
 * fills a slot and starts the body, which waits in the dialog until the test answers, then sends
 * one outcome that the test takes from the slot. Two shared marks are watched on the way: the busy
 * flag, held while a dialog is open so that no second one appears, and the number of pending jobs,
 * held until the work is done. A test must wait for a dialog to be shown before it answers.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/file_picker/launchers.hpp"
#include "haldora/i18n.hpp"
#include "job_fixture.hpp"

namespace {

using namespace haldora::file_picker;
using jobs_test::JobFixture;
using testkit::gui::FakeDialogs;

// The import body as the editors run it, reduced to the dialog and the order
// of the guards: it answers with the chosen path, after `hold` lets it go.
struct ImportBody {
  std::shared_future<void> hold;
  // The order is what the tests rely on. Busy is given up straight after the dialog, so another
  // pane can open its own while this job works. The ticket goes before the send, so whoever sees
  // the outcome already finds the job uncounted.
  void operator()(JobArgs<ImportInputs, std::string> args) const {
    auto path = pick_file(std::move(args.inputs.dialog));
    args.busy.reset();
    // A default body has a future without shared state, and waiting on such a one is undefined,
    // hence the test for validity.
    if (hold.valid()) hold.wait();
    args.ticket.release();
    args.sender.send(path ? path->string() : std::string("(nothing)"));
  }
};

TEST_F(JobFixture, NewDialogCopiesTheFramesTemplate) {
  reset_dialog_template(*context, 0x2a00007, std::nullopt);
  FileDialog copy = new_dialog(*context);
  EXPECT_EQ(copy.parent_window, 0x2a00007u);
  EXPECT_TRUE(copy.filters.empty());
  EXPECT_FALSE(copy.title || copy.starting_folder || copy.file_name || copy.can_create_folders);
  // Changes the copy only; the next dialog made from the template must start without this filter
  // and title.
  copy.add_filter("Firmware", {"bin"}).set_title("Update").set_directory("/tmp");
  const FileDialog again = new_dialog(*context);
  EXPECT_TRUE(again.filters.empty());  // nothing flows back
  EXPECT_FALSE(again.title);
  // The template is set anew as a whole, so an absent parent clears the one set before.
  reset_dialog_template(*context, std::nullopt, std::nullopt);
  EXPECT_FALSE(new_dialog(*context).parent_window);
}

TEST_F(JobFixture, SecondDialogPressWhileOneIsOpenDoesNothing) {
  JobSlot<std::string> editor_a;
  JobSlot<std::string> editor_b;
  spawn_import_job(editor_a, context, 2, ImportBody{});
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_TRUE(shared().busy.load());
  EXPECT_EQ(shared().busy_label, "Import");
  // This press finds the busy flag taken by the first editor. It is dropped, not queued: its slot
  // stays empty and the count stays at 1.
  spawn_import_job(editor_b, context, 0, ImportBody{});
  EXPECT_TRUE(editor_b.empty());
  EXPECT_EQ(shared().pending_jobs.load(), 1u);
  dialogs->answer(std::vector<std::filesystem::path>{"/data/list.csv"});
  auto first = wait_outcome(editor_a);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "/data/list.csv");
  // After the dialog closed the same press starts its job.
  spawn_import_job(editor_b, context, 0, ImportBody{});
  EXPECT_FALSE(editor_b.empty());
  ASSERT_TRUE(dialogs->wait_shown(2));
  // An answer without a value is a cancelled dialog. The job still sends an outcome, so the slot
  // does not stay full.
  dialogs->answer(std::nullopt);
  auto second = wait_outcome(editor_b);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "(nothing)");
  EXPECT_EQ(dialogs->shown().size(), 2u);
  EXPECT_FALSE(shared().busy.load());
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
}

TEST_F(JobFixture, PressWhileTheSlotIsFullDoesNothingAndPanesOverlapAfterTheirDialogs) {
  std::promise<void> release;
  // Shared, so that one promise holds back both editors' bodies and a single set_value lets them
  // go together.
  auto hold = release.get_future().share();
  JobSlot<std::string> editor_a;
  JobSlot<std::string> editor_b;
  spawn_import_job(editor_a, context, 2, ImportBody{hold});
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->answer(std::vector<std::filesystem::path>{"/a.csv"});
  ASSERT_TRUE(eventually([&] { return !shared().busy.load(); }));
  // Dialog closed, job still working: the same editor's press is dropped.
  spawn_import_job(editor_a, context, 2, ImportBody{hold});
  // Busy is free at this point, so only the full slot can have stopped the press. The dropped
  // press must not leave the flag set or open a dialog.
  EXPECT_FALSE(shared().busy.load());
  EXPECT_EQ(dialogs->shown().size(), 1u);
  // Another pane runs its job beside it.
  spawn_import_job(editor_b, context, 1, ImportBody{hold});
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->answer(std::vector<std::filesystem::path>{"/b.log"});
  ASSERT_TRUE(eventually([&] { return !shared().busy.load(); }));
  EXPECT_EQ(shared().pending_jobs.load(), 2u);  // both at work at once
  // Both bodies are past their dialogs but still held, so polling has nothing to hand over yet.
  EXPECT_FALSE(poll_job(editor_a, *context));
  EXPECT_FALSE(poll_job(editor_b, *context));
  release.set_value();
  EXPECT_EQ(wait_outcome(editor_a).value_or(""), "/a.csv");
  EXPECT_EQ(wait_outcome(editor_b).value_or(""), "/b.log");
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
}

TEST_F(JobFixture, ImportKindsGetTheirFilters) {
  struct Case {
    haldora::i18n::UiLanguage language;
    std::uint8_t kind;
    std::vector<FileFilter> filters;
  };
  using haldora::i18n::UiLanguage;
  // Kind 9 has no filters of its own and gets those of kind 2. The extensions stay the same in
  // both languages; only the names are translated.
  const Case cases[] = {
      {UiLanguage::English, 0, {{"CSV", {"csv"}}}},
      {UiLanguage::Chinese, 0, {{"CSV", {"csv"}}}},  // a format name, never translated
      {UiLanguage::English, 1, {{"Kvaser log", {"txt", "log"}}}},
      {UiLanguage::Chinese, 1, {{"Kvaser 日志", {"txt", "log"}}}},
      {UiLanguage::English, 2, {{"UDS command list", {"csv", "txt"}}, {"All files", {"*"}}}},
      {UiLanguage::Chinese, 2, {{"UDS 命令列表", {"csv", "txt"}}, {"所有文件", {"*"}}}},
      {UiLanguage::English, 9, {{"UDS command list", {"csv", "txt"}}, {"All files", {"*"}}}},
  };
  // The fake keeps all dialogs shown in this test, so the number to wait for grows by one with
  // each case.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " language " << int(c.language));
    JobSlot<std::string> slot;
    {
      // The guard covers only the spawn and ends before the wait. The label and the filters must
      // therefore follow the language at the moment of the press, not the one in force while the
      // dialog is open.
      const haldora::i18n::LanguageGuard language(c.language);
      spawn_import_job(slot, context, c.kind, [](JobArgs<ImportInputs, std::string> args) {
        auto path = pick_file(std::move(args.inputs.dialog));
        args.busy.reset();
        args.ticket.release();
        // Sends back the kind it was given, which shows that even an unknown 9 reaches the body
        // unchanged.
        args.sender.send(std::to_string(args.inputs.kind));
      });
    }
    ASSERT_TRUE(dialogs->wait_shown(++shown));
    EXPECT_EQ(shared().busy_label, c.language == UiLanguage::Chinese ? "导入" : "Import");
    dialogs->answer(std::nullopt);
    EXPECT_EQ(wait_outcome(slot).value_or(""), std::to_string(c.kind));
    const auto seen = dialogs->shown().back();
    EXPECT_EQ(seen.op, FakeDialogs::Op::OpenFile);
    EXPECT_EQ(seen.dialog.filters, c.filters);
  }
}

// Data that travels through the configuration jobs and has to come back beside the chosen path.
struct WindowData {
  std::string project;
};

TEST_F(JobFixture, ConfigurationFileJobsAreNotCounted) {
  JobSlot<int> export_slot;  // a counted job of another pane
  std::promise<void> go;
  auto go_future = go.get_future().share();
  spawn_job(export_slot, context, "Export", true, 0, [go_future](JobArgs<int, int> args) {
    // Gives up busy at once but keeps its ticket until the promise is set. The count thus stays at
    // exactly 1, and any counted configuration job would show as 2.
    args.busy.reset();
    go_future.wait();
    args.ticket.release();
    args.sender.send(1);
  });
  // The configuration job can be spawned only after this; with busy still held its press would be
  // dropped.
  ASSERT_TRUE(eventually([&] { return !shared().busy.load(); }));

  JobSlot<ConfigFileChoice<WindowData>> save_slot;
  FileDialog dialog = new_dialog(*context);
  dialog.add_filter(haldora::i18n::tr("HALDORA Configuration(*.zvc)"), {"zvc"});
  // This one opens a save dialog, while the job without the suffix, used below, opens a dialog for
  // an existing file.
  spawn_config_file_job_2(save_slot, context, WindowData{"truck"}, dialog);
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].op, FakeDialogs::Op::SaveFile);
  EXPECT_EQ(shared().busy_label, "Logger configuration file");
  EXPECT_EQ(shared().pending_jobs.load(), 1u);  // only the export
  dialogs->answer(std::vector<std::filesystem::path>{"/cfg/truck.zvc"});
  auto saved = wait_outcome(save_slot);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->data.project, "truck");
  EXPECT_EQ(saved->path, std::filesystem::path("/cfg/truck.zvc"));

  JobSlot<ConfigFileChoice<WindowData>> load_slot;
  FileDialog open = new_dialog(*context);
  open.add_filter(haldora::i18n::tr("XML, ZVC Files (*.xml;*.zvc)"), {"xml", "zvc"});
  spawn_config_file_job(load_slot, context, WindowData{"bus"}, open);
  ASSERT_TRUE(dialogs->wait_shown(2));
  EXPECT_EQ(dialogs->shown()[1].op, FakeDialogs::Op::OpenFile);
  EXPECT_EQ(dialogs->shown()[1].dialog.filters, (std::vector<FileFilter>{{"XML, ZVC Files (*.xml;*.zvc)", {"xml", "zvc"}}}));
  EXPECT_EQ(shared().pending_jobs.load(), 1u);
  dialogs->answer(std::nullopt);
  auto loaded = wait_outcome(load_slot);
  ASSERT_TRUE(loaded);
  // A cancelled dialog still yields an outcome, with the data but without a path.
  EXPECT_FALSE(loaded->path);
  go.set_value();
  EXPECT_TRUE(wait_outcome(export_slot).has_value());
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
}

}  // namespace
