/*
 * Runs the database library pane without a screen or real file dialogs, and checks both the state
 * it leaves and what it draws. Dialogs and import jobs answer from threads of their own, while the
 * LibraryState is read and changed by the test, which takes answers in by polling. An import's
 * path is therefore: start, wait in library.pending, then end as an entry or as a notice. Waiting
 * loops stop after ten seconds, so a lost answer shows up as a failed expectation and not as a
 * hang.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "haldora/i18n.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "library/labels.hpp"
#include "library/pane.hpp"
#include "testkit/gui/untranslated.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace library_pane_test {

using namespace haldora::library;
using Drawn = LibraryPaneDrawn;

// The order of the members matters: headless creates the ImGui context that the initialiser of
// context asks for, so it has to be declared first. The hooks capture the fixture itself and write
// to calls.
struct LibraryPaneFixture : ::testing::Test {
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  LibraryState library;
  std::vector<std::string> calls;
  LibraryHooks hooks;

  LibraryPaneFixture() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels are not used. The call is made because it builds the font atlas, which ImGui
    // needs before its first frame when no renderer does that.
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
    // The backend is set by a free function and not on the context, so it would outlast the
    // fixture; the destructor sets it back to null.
    haldora::file_picker::set_dialog_backend(dialogs);
    // The hooks just note that they ran. Drawing the pane therefore takes no import answers in
    // through this one, and tests that want them call poll_imports themselves.
    hooks.poll_imports = [&](LibraryState&, haldora::gui::GuiContext&) { calls.push_back("poll"); };
    hooks.find_box = [&](LibraryState&) { calls.push_back("find"); };
    // A null entry is noted as "notice", a selected last.dbc as "notice:last.dbc", so one string
    // tells both that the box was drawn and for which database.
    hooks.notice_box = [&](LibraryState&, const LibraryEntry* selected) {
      calls.push_back(selected ? "notice:" + selected->path.string() : "notice");
    };
    hooks.show_tree = [&](LibraryState&) {
      calls.push_back("tree");
      ImGui::Dummy({100.0f, 40.0f});
    };
  }
  ~LibraryPaneFixture() override {
    // A dialog still open is closed so that its thread ends.
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    // This comes after the loop, when no dialog is open any more and none still needs its answer.
    haldora::file_picker::set_dialog_backend(nullptr);
  }

  // Two frames of the pane in a window `width` wide; the second one's result.
  Drawn draw(float width, bool hovering, ImDrawData** data = nullptr) {
    Drawn drawn;
    ImDrawData* last = nullptr;
    for (int i = 0; i < 2; ++i) {
      // Cleared on each pass, so calls ends up with the hooks of the second frame alone and not
      // with both frames in a row.
      calls.clear();
      last = &headless.frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({width, 400});
        ImGui::Begin("databases", nullptr, ImGuiWindowFlags_NoDecoration);
        library_pane(context, library, hooks, LibraryPaneInput{hovering}, &drawn);
        ImGui::End();
      });
    }
    // The draw data belongs to ImGui and is overwritten by the next frame, so the caller has to
    // read it before drawing again.
    if (data) *data = last;
    return drawn;
  }
};

// Counts vertices whose colour matches exactly, alpha included. The faded edge vertices of
// anti-aliased shapes have zero alpha and are not counted, so the result is good for "was it drawn
// at all", not for a shape's size.
int vertices_of(const ImDrawData& data, ImU32 colour) {
  int n = 0;
  for (int i = 0; i < data.CmdListsCount; ++i)
    for (const auto& v : data.CmdLists[i]->VtxBuffer) n += v.col == colour ? 1 : 0;
  return n;
}

TEST_F(LibraryPaneFixture, ImportDialogUnderTheBusySlot) {
  run_file_dialog(context, library);
  // The dialog is shown from another thread, so the checks below have to wait until the fake has
  // seen it.
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_FALSE(library.file_dialog.empty());
  EXPECT_EQ(haldora::file_picker::shared_state(*context)->busy_label, "Import DBC");
  const auto shown = dialogs->shown();
  EXPECT_EQ(shown[0].op, testkit::gui::FakeDialogs::Op::OpenFiles);
  const std::vector<haldora::file_picker::FileFilter> filters = {
      {"DBC, LDF, ARXML, A2L", {"dbc", "ldf", "a2l", "arxml"}},
      {"CAN database (*.dbc)", {"dbc"}},
      {"LIN description (*.ldf)", {"ldf"}},
      {"ASAM A2L (*.a2l)", {"a2l"}},
      {"AUTOSAR (*.arxml)", {"arxml"}},
  };
  EXPECT_EQ(shown[0].dialog.filters, filters);
  // While the dialog runs the button is off and a second start does nothing.
  EXPECT_FALSE(draw(800, false).import_enabled);
  // What this second start did is checked after the answer, where the list of shown dialogs still
  // has one element.
  run_file_dialog(context, library);
  dialogs->answer(std::vector<std::filesystem::path>{"/x/a.dbc", "/x/b.ldf"});
  // There are three layers: the outer optional is empty while the job runs, the expected holds an
  // error text if it failed, and ChosenFiles can itself be empty. The assertion after the loop
  // opens them in that order before the paths are read.
  std::optional<std::expected<haldora::file_picker::ChosenFiles, std::string>> outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!outcome && std::chrono::steady_clock::now() < deadline) {
    // Polling also releases the slot once the answer is there, which is why the button is enabled
    // again in the next drawing.
    outcome = haldora::file_picker::poll_job(library.file_dialog, *context);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(outcome && *outcome && **outcome);
  EXPECT_EQ((**outcome)->size(), 2u);
  EXPECT_EQ(dialogs->shown().size(), 1u);
  EXPECT_TRUE(draw(800, false).import_enabled);

  // Another job holding the busy slot: the click has no effect.
  auto guard = haldora::file_picker::begin_job(context, "Other job");
  // The guard lives to the end of the test and so keeps the busy slot taken during the call below.
  ASSERT_TRUE(guard);
  run_file_dialog(context, library);
  EXPECT_TRUE(library.file_dialog.empty());
  EXPECT_EQ(dialogs->shown().size(), 1u);
}

// The content is an empty DBC database whatever the extension of the path, so tests that use this
// helper tell entries apart by path and not by kind.
LibraryEntry entry(std::string path) {
  return {LibraryDatabase::dbc(dbc::model::DbcDatabase{}), std::move(path), {}};
}

TEST_F(LibraryPaneFixture, DeleteRemovesTheSelectedDatabaseOnly) {
  using Key = tree::NodeKey;
  struct Row {
    std::set<Key> selection;
    std::string left;  // paths of the databases left
  };
  // A key is database, message, signal, and only a key without message and signal deletes. Key 1
  // removes b, key 3 is past the end and removes nothing, and 1/0 names a message inside b and
  // removes nothing. In the fifth row the message key 0/0 sorts before database 2, which is still
  // found and removed.
  const Row rows[] = {
      {{Key{1, {}, {}}}, "a c"}, {{Key{0, {}, {}}}, "b c"}, {{Key{3, {}, {}}}, "a b c"},
      {{Key{1, 0, {}}}, "a b c"}, {{Key{0, 0, {}}, Key{2, {}, {}}}, "a b"}, {{}, "a b c"},
  };
  for (const Row& row : rows) {
    library.entries = {entry("a"), entry("b"), entry("c")};
    library.tree.selected = row.selection;
    const bool deleted = delete_selected(library);
    std::string left;
    for (const auto& db : library.entries) {
      if (!left.empty()) left += ' ';
      left += db.path.string();
    }
    EXPECT_EQ(left, row.left);
    // A deleted database takes its selection with it: nothing else is
    // selected by the index it leaves behind.
    if (deleted) {
      // The whole selection goes, not just the deleted key: in the fifth row the key 0/0 is
      // dropped too, although database 0 stays.
      EXPECT_TRUE(library.tree.selected.empty());
    } else {
      EXPECT_EQ(library.tree.selected, row.selection);
    }
  }
}

TEST_F(LibraryPaneFixture, HintsNoticesAndDrawingOrder) {
  Drawn drawn = draw(800, false);
  EXPECT_EQ(drawn.hint, Drawn::Hint::Empty);
  EXPECT_FALSE(drawn.delete_enabled);
  // With neither a selected database nor a notice, the notice box is not called. The later checks
  // show that either one is enough: a selection with no notices, and a notice with no selection.
  EXPECT_EQ(calls, (std::vector<std::string>{"poll", "find", "tree"}));

  ImDrawData* data = nullptr;
  drawn = draw(800, true, &data);
  EXPECT_EQ(drawn.hint, Drawn::Hint::DropZone);
  // The hint value alone would not prove that anything was painted, so the zone's half-transparent
  // colour is looked for in the vertices.
  EXPECT_GT(vertices_of(*data, IM_COL32(180, 222, 219, 128)), 0);

  library.entries = {entry("last.dbc")};
  library.tree.selected = {tree::NodeKey{0, {}, {}}};
  drawn = draw(800, false);
  EXPECT_EQ(drawn.hint, Drawn::Hint::None);
  EXPECT_TRUE(drawn.delete_enabled);
  EXPECT_EQ(calls, (std::vector<std::string>{"poll", "find", "notice:last.dbc", "tree"}));
  drawn = draw(800, true, &data);
  EXPECT_EQ(drawn.hint, Drawn::Hint::DropZone);

  // Delete DBC on the last one: the grey hint from the next frame on.
  ASSERT_TRUE(delete_selected(library));
  library.notices = {haldora::i18n::Text::verbatim("Imported 2 databases")};
  drawn = draw(800, false);
  EXPECT_EQ(drawn.hint, Drawn::Hint::Empty);
  EXPECT_EQ(calls, (std::vector<std::string>{"poll", "find", "notice", "tree"}));
}

TEST_F(LibraryPaneFixture, NarrowStripShowsIconsOnly) {
  EXPECT_FALSE(draw(800, false).icons_only);
  EXPECT_TRUE(draw(200, false).icons_only);
  EXPECT_FALSE(strip_icons_only(100.0f, {40.0f, 40.0f}, 0.0f));
  // The plain sum 40 + 50 + 3 is 93 and would fit into 100, yet the strip turns to icons: the room
  // asked for is more than that sum.
  EXPECT_TRUE(strip_icons_only(100.0f, {40.0f, 50.0f}, 3.0f));
}

// Jobs that answer when the test lets them, so that the order of answers is
// the test's own.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Names are added and not taken out again, so a job that begins to wait after its name was let
  // through returns at once. The mutex guards this set.
  std::set<std::string> open;
  void let(const std::string& name) {
    std::lock_guard lock(mutex);
    open.insert(name);
    // All waiters share one condition but wait for different names. Waking just one could pick a
    // job whose name is still closed and leave the right one asleep.
    changed.notify_all();
  }
  void wait(const std::string& name) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open.contains(name); });
  }
};

// Polls until nothing is pending (or ten seconds pass).
void poll_until_done(LibraryState& library, haldora::gui::GuiContext& context, std::size_t pending_left = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // With three imports pending and pending_left at 2, the loop ends after one answer. Reaching the
  // deadline is not reported here; the caller's checks on entries and notices have to catch it.
  while (library.pending.size() > pending_left && std::chrono::steady_clock::now() < deadline) {
    poll_imports(library, context);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(LibraryPaneFixture, ImportsAnswerInAnyOrderAndKeepTheirPlace) {
  // Shared ownership keeps the gate alive for job threads that may still be using it when the test
  // body ends.
  auto gate = std::make_shared<Gate>();
  library.import_job = [gate](fenwyr_core::channel::Sender<LibraryImportAnswer> sender, std::filesystem::path path) {
    gate->wait(path.string());
    // Returning destroys the sender with nothing sent. The polling side sees the closed channel
    // and turns it into the "import failed" notice expected at the end.
    if (path.string() == "/d/gone.dbc") return;  // the job ends without answering
    if (path.string() == "/d/bad.dbc") {
      sender.send(std::unexpected(haldora::i18n::Text::verbatim("DBC/LDF: broken")));
      return;
    }
    sender.send(entry(path.string()));
  };
  for (const char* path : {"/d/a.dbc", "/d/b.ldf", "/d/c.arxml"}) start_import(library, path);
  EXPECT_EQ(library.pending.size(), 3u);
  // All three jobs are still held at the gate, so a poll that waited for an answer would hang
  // here.
  poll_imports(library, *context);  // nothing answered: nothing waits
  EXPECT_EQ(library.pending.size(), 3u);

  // Answers in reverse order: each is listed as soon as it arrives.
  gate->let("/d/c.arxml");
  poll_until_done(library, *context, 2);
  ASSERT_EQ(library.entries.size(), 1u);
  EXPECT_EQ(library.entries[0].path, "/d/c.arxml");
  gate->let("/d/b.ldf");
  poll_until_done(library, *context, 1);
  gate->let("/d/a.dbc");
  poll_until_done(library, *context);
  ASSERT_EQ(library.entries.size(), 3u);
  EXPECT_EQ(library.entries[1].path, "/d/b.ldf");
  EXPECT_EQ(library.entries[2].path, "/d/a.dbc");

  // The same path again replaces its entry in place; a path of other
  // letter case is another file here.
  for (const char* path : {"/d/./b.ldf", "/d/B.ldf", "/d/gone.dbc", "/d/bad.dbc"}) {
    // One import is finished before the next starts, which fixes where new entries land:
    // /d/./b.ldf takes over index 1 with its new spelling, /d/B.ldf is appended at index 3, and
    // the two failing paths add no entry.
    start_import(library, path);
    gate->let(path);
    poll_until_done(library, *context);
  }
  std::vector<std::string> paths;
  for (const auto& e : library.entries) paths.push_back(e.path.string());
  EXPECT_EQ(paths, (std::vector<std::string>{"/d/c.arxml", "/d/./b.ldf", "/d/a.dbc", "/d/B.ldf"}));
  std::vector<std::string> notices;
  for (const auto& notice : library.notices) notices.push_back(notice.str());
  std::ranges::sort(notices);
  EXPECT_EQ(notices, (std::vector<std::string>{"/d/bad.dbc: DBC/LDF: broken", "/d/gone.dbc: import failed"}));
}

TEST_F(LibraryPaneFixture, FilesPickedInTheDialogStartTheirImports) {
  library.import_job = [](fenwyr_core::channel::Sender<LibraryImportAnswer> sender, std::filesystem::path path) {
    sender.send(entry(path.string()));
  };
  const auto poll_until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      poll_imports(library, *context);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // Cancelled: the slot empties, nothing starts, nothing is noted.
  run_file_dialog(context, library);
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->answer(std::nullopt);
  // poll_imports looks after the dialog slot as well as the imports, so calling it repeatedly is
  // enough to notice the cancelled dialog.
  poll_until([&] { return library.file_dialog.empty(); });
  EXPECT_TRUE(library.file_dialog.empty());
  EXPECT_TRUE(library.pending.empty());
  EXPECT_TRUE(library.notices.empty());

  run_file_dialog(context, library);
  // The count covers all dialogs shown so far, the cancelled one included, hence 2.
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->answer(std::vector<std::filesystem::path>{"/x/a.dbc", "/x/b.ldf"});
  // Waiting for pending to become empty would not do: it is already empty before the dialog's
  // answer has been taken in.
  poll_until([&] { return library.entries.size() == 2; });
  EXPECT_TRUE(library.file_dialog.empty());
  EXPECT_TRUE(library.pending.empty());
  std::vector<std::string> paths;
  for (const auto& e : library.entries) paths.push_back(e.path.string());
  // The two jobs run independently and may answer in either order.
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/x/a.dbc", "/x/b.ldf"}));
  EXPECT_TRUE(library.notices.empty());
}

TEST_F(LibraryPaneFixture, DroppedFilesImportWithTheRealJob) {
  const testkit::TempDir dir;
  const auto ldf = dir.write("body.ldf",
                             "LIN_description_file;\nSignals { Lamp: 8, 0, M; }\n"
                             "Frames { Light: 0x3C, M { Lamp, 0; } }\n");
  // This path is never written, so the real job fails on opening it.
  const auto broken = dir / "gone.dbc";
  std::vector<std::filesystem::path> dropped{ldf, broken};
  start_dropped_imports(library, dropped);
  // The list is emptied by the call, so passing the same vector again would not import the files
  // twice.
  EXPECT_TRUE(dropped.empty());
  poll_until_done(library, *context);
  ASSERT_EQ(library.entries.size(), 1u);
  EXPECT_EQ(library.entries[0].kind(), DatabaseKind::Ldf);
  EXPECT_EQ(library.entries[0].path, ldf);
  const auto label = message_label(DatabaseKind::Ldf, library.entries[0].database, 0);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->second, "[0x3C] Light");
  ASSERT_EQ(library.notices.size(), 1u);
  // Just the beginning is compared, as the rest of an I/O error is worded by the system.
  EXPECT_TRUE(library.notices[0].str().starts_with(broken.string() + ": I/O error: ")) << library.notices[0];
}

// An import's failure comes from its thread in English; the notice under
// the tree is written out in the language of each frame, also after the
// answer arrived.
TEST_F(LibraryPaneFixture, NoticesFollowTheLanguage) {
  const std::filesystem::path data = std::filesystem::path(HALDORA_TEST_DIR) / "data" / "library";
  const std::filesystem::path plain = data / "plain_text.dbc";
  const std::filesystem::path empty = data / "no_messages.dbc";
  const std::filesystem::path silent = "/d/silent.dbc";
  // Copied before import_job is replaced; otherwise the new job would end up calling itself.
  const auto real_job = library.import_job;
  library.import_job = [real_job, silent](fenwyr_core::channel::Sender<LibraryImportAnswer> sender,
                                          std::filesystem::path path) {
    if (path == silent) return;  // ends without answering
    real_job(std::move(sender), std::move(path));
  };
  for (const auto& path : {plain, empty, silent}) {
    start_import(library, path);
    // Each import is finished before the next one starts, so the notices come in the order of the
    // rows below.
    poll_until_done(library, *context);
  }
  struct Row {
    std::string english;
    std::string chinese;
  };
  // The colon after the path differs: the third Chinese text has a full-width one, the first two
  // keep the ASCII one. The expected texts can therefore not be built from one common prefix.
  const std::vector<Row> rows = {
      {plain.string() + ": This is not a valid DBC file.", plain.string() + ": 这不是有效的 DBC 文件。"},
      {empty.string() + ": The database contains no CAN messages.", empty.string() + ": 该数据库不包含 CAN 报文。"},
      {silent.string() + ": import failed", silent.string() + "：导入失败"},
  };
  ASSERT_EQ(library.notices.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(library.notices[i].str(), rows[i].english);
    // The guard ends with each pass, so the next row's English check runs in the default language
    // again. The same notice object is read twice, which shows that its text is made on reading
    // and not on arrival.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(library.notices[i].str(), rows[i].chinese);
    EXPECT_EQ(testkit::gui::untranslated_words(library.notices[i].str()), std::vector<std::string>{});
  }
}

}  // namespace library_pane_test
