#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "library/pane.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using namespace haldora::library;
using Drawn = LibraryPaneDrawn;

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
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
    haldora::file_picker::set_dialog_backend(dialogs);
    hooks.poll_imports = [&](LibraryState&, haldora::gui::GuiContext&) { calls.push_back("poll"); };
    hooks.find_box = [&](LibraryState&) { calls.push_back("find"); };
    hooks.notice_box = [&](LibraryState&, const LibraryDatabase* selected) {
      calls.push_back(selected ? "notice:" + selected->name : "notice");
    };
    hooks.show_tree = [&](LibraryState&) {
      calls.push_back("tree");
      ImGui::Dummy({100.0f, 40.0f});
    };
  }
  ~LibraryPaneFixture() override {
    // A dialog still open is closed so that its thread ends.
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    haldora::file_picker::set_dialog_backend(nullptr);
  }

  // Two frames of the pane in a window `width` wide; the second one's result.
  Drawn draw(float width, bool hovering, ImDrawData** data = nullptr) {
    Drawn drawn;
    ImDrawData* last = nullptr;
    for (int i = 0; i < 2; ++i) {
      calls.clear();
      last = &headless.frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({width, 400});
        ImGui::Begin("databases", nullptr, ImGuiWindowFlags_NoDecoration);
        library_pane(context, library, hooks, LibraryPaneInput{hovering}, &drawn);
        ImGui::End();
      });
    }
    if (data) *data = last;
    return drawn;
  }
};

int vertices_of(const ImDrawData& data, ImU32 colour) {
  int n = 0;
  for (int i = 0; i < data.CmdListsCount; ++i)
    for (const auto& v : data.CmdLists[i]->VtxBuffer) n += v.col == colour ? 1 : 0;
  return n;
}

TEST_F(LibraryPaneFixture, ImportDialogUnderTheBusySlot) {
  start_import(context, library);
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
  start_import(context, library);
  dialogs->answer(std::vector<std::filesystem::path>{"/x/a.dbc", "/x/b.ldf"});
  std::optional<std::expected<haldora::file_picker::ChosenFiles, std::string>> outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!outcome && std::chrono::steady_clock::now() < deadline) {
    outcome = haldora::file_picker::poll_job(library.file_dialog, *context);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(outcome && *outcome && **outcome);
  EXPECT_EQ((**outcome)->size(), 2u);
  EXPECT_EQ(dialogs->shown().size(), 1u);
  EXPECT_TRUE(draw(800, false).import_enabled);

  // Another job holding the busy slot: the click has no effect.
  auto guard = haldora::file_picker::begin_job(context, "Other job");
  ASSERT_TRUE(guard);
  start_import(context, library);
  EXPECT_TRUE(library.file_dialog.empty());
  EXPECT_EQ(dialogs->shown().size(), 1u);
}

TEST_F(LibraryPaneFixture, DeleteRemovesTheSelectedDatabaseOnly) {
  struct Row {
    std::vector<std::size_t> selection;
    std::string left;  // names of the databases left
  };
  const Row rows[] = {
      {{0, 1}, "a c"}, {{0, 0}, "b c"}, {{0, 3}, "a b c"}, {{1, 0}, "a b c"}, {{0}, "a b c"}, {{}, "a b c"},
  };
  for (const Row& row : rows) {
    library.databases = {{"a", "a.dbc"}, {"b", "b.dbc"}, {"c", "c.dbc"}};
    library.selection = row.selection;
    const bool deleted = delete_selected(library);
    std::string left;
    for (const auto& db : library.databases) left += (left.empty() ? "" : " ") + db.name;
    EXPECT_EQ(left, row.left);
    // A deleted database takes its selection with it: nothing else is
    // selected by the index it leaves behind.
    if (deleted) {
      EXPECT_TRUE(library.selection.empty());
    } else {
      EXPECT_EQ(library.selection, row.selection);
    }
  }
}

TEST_F(LibraryPaneFixture, HintsNoticesAndDrawingOrder) {
  Drawn drawn = draw(800, false);
  EXPECT_EQ(drawn.hint, Drawn::Hint::Empty);
  EXPECT_FALSE(drawn.delete_enabled);
  EXPECT_EQ(calls, (std::vector<std::string>{"poll", "find", "tree"}));

  ImDrawData* data = nullptr;
  drawn = draw(800, true, &data);
  EXPECT_EQ(drawn.hint, Drawn::Hint::DropZone);
  EXPECT_GT(vertices_of(*data, IM_COL32(180, 222, 219, 128)), 0);

  library.databases = {{"last", "last.dbc"}};
  library.selection = {0, 0};
  drawn = draw(800, false);
  EXPECT_EQ(drawn.hint, Drawn::Hint::None);
  EXPECT_TRUE(drawn.delete_enabled);
  EXPECT_EQ(calls, (std::vector<std::string>{"poll", "find", "notice:last", "tree"}));
  drawn = draw(800, true, &data);
  EXPECT_EQ(drawn.hint, Drawn::Hint::DropZone);

  // Delete DBC on the last one: the grey hint from the next frame on.
  ASSERT_TRUE(delete_selected(library));
  library.notices = {"Imported 2 databases"};
  drawn = draw(800, false);
  EXPECT_EQ(drawn.hint, Drawn::Hint::Empty);
  EXPECT_EQ(calls, (std::vector<std::string>{"poll", "find", "notice", "tree"}));
}

TEST_F(LibraryPaneFixture, NarrowStripShowsIconsOnly) {
  EXPECT_FALSE(draw(800, false).icons_only);
  EXPECT_TRUE(draw(200, false).icons_only);
  EXPECT_FALSE(strip_icons_only(100.0f, {40.0f, 40.0f}, 0.0f));
  EXPECT_TRUE(strip_icons_only(100.0f, {40.0f, 50.0f}, 3.0f));
}

}  // namespace
