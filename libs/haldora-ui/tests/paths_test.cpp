/*
 * Checks path shortening, the set of expanded folders, the project folder listing and the bus
 * database picker. The listing tests build a real folder under the temporary directory and compare
 * the result with a written-out set and with the output of find. The database tests share
 * kLibrary: one calls the text function directly, the other drives the popup with a simulated
 * mouse, frame by frame. Symbolic links, popen and the -printf of GNU find are needed.
 */
#include "haldora/editors/winforms/paths.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
namespace fs = std::filesystem;
using haldora::gui::DrawArea;

TEST(PathTexts, ShortPathText) {
  struct Case {
    const char* path;
    const char* shown;
  };
  // Three or more pieces become the first, "..." and the last two, even if nothing is left out:
  // C:, Logs, a.zvd gives "C:/.../Logs/a.zvd". With fewer pieces the text stays as it was,
  // trailing separator included. Empty pieces from doubled separators do not count.
  const Case cases[] = {
      {"C:\\Logs", "C:\\Logs"},
      // Shown with the system's separator, whichever the path holds.
      {"C:\\Logs\\a.zvd", "C:/.../Logs/a.zvd"},
      {"C:\\Data\\2024\\May\\run1.zvd", "C:/.../May/run1.zvd"},
      {"\\\\server\\share\\logs\\x.zvd", "server/.../logs/x.zvd"},
      {"D:/logs//x.zvd", "D:/.../logs/x.zvd"},
      {"C:\\Logs\\", "C:\\Logs\\"},
      {"", ""},
      // Rooted at "/": the root is the first piece.
      {"/logs", "/logs"},
      {"/home/ana/logs/x.zvd", "/.../logs/x.zvd"},
      {"/a/b", "/.../a/b"},
      {"logs/x.zvd", "logs/x.zvd"},
  };
  for (const auto& c : cases) EXPECT_EQ(wf::short_path_text(c.path), c.shown) << c.path;
}

TEST(PathTexts, FolderRowsToggleUnderTheirExactKey) {
  std::set<std::string> expanded;
  // Both trailing separators, of either kind, must be trimmed from the key.
  wf::FolderTreeRow row{"C:\\Data\\Logs\\/", true, false};
  wf::set_folder_expanded(expanded, row);
  EXPECT_EQ(expanded, (std::set<std::string>{"C:\\Data\\Logs"}));
  // Names that differ by case are different folders.
  wf::set_folder_expanded(expanded, {"C:\\Data\\logs", true, false});
  EXPECT_EQ(expanded.size(), 2u);
  // With open set, the same call removes the key. The row still carries its trailing separators,
  // so removal must trim them as insertion did.
  row.open = true;
  wf::set_folder_expanded(expanded, row);
  EXPECT_EQ(expanded, (std::set<std::string>{"C:\\Data\\logs"}));
  // The second field is false, so this row is no folder and the set stays as it is.
  wf::set_folder_expanded(expanded, {"/srv/x.zvd", false, false});
  EXPECT_EQ(expanded.size(), 1u);
}

struct FolderFixture : ::testing::Test {
  // The process id keeps test programs that run side by side out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("haldora_listing_" + std::to_string(::getpid()));
  void SetUp() override {
    // Leftovers of an aborted run would make the symlink calls below throw, because the links
    // would already exist.
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "$RECYCLE.BIN");
    fs::create_directories(dir / "Runs.zvd");  // a folder whatever its name
    fs::create_directory_symlink(dir / "sub", dir / "dirlink");
    // The extension is compared without case, so "a.ZPF" and "c.Zvd" count. Left out are names
    // starting with a dot, "zvd" without a dot, and "e.zvdx", which merely begins like a known
    // extension.
    for (const char* name : {".hidden", "notes.txt", ".xml", "zvd", "a.ZPF", "b.xml", "c.Zvd", "d.zve", "e.zvdx"}) {
      std::ofstream(dir / name) << "x";
    }
    // A link is judged by its name, not its target: this one points to a folder but is listed as a
    // file, while "dirlink" is not listed at all.
    fs::create_symlink(dir / "sub", dir / "x.zvd");
  }
  // remove_all deletes the links themselves and does not follow them.
  void TearDown() override { fs::remove_all(dir); }

  // A set, since directory iteration has no fixed order.
  std::set<std::pair<std::string, bool>> listed() {
    std::set<std::pair<std::string, bool>> out;
    wf::FolderListing listing(dir);
    while (auto e = wf::list_project_folder(listing)) out.emplace(e->path.filename().string(), e->is_folder);
    EXPECT_FALSE(wf::list_project_folder(listing));  // stays at the end
    return out;
  }
};

TEST_F(FolderFixture, ListsFoldersAndProjectFiles) {
  const std::set<std::pair<std::string, bool>> expected = {
      {"sub", true},     {"Runs.zvd", true}, {"a.ZPF", false}, {"b.xml", false},
      {"c.Zvd", false},  {"d.zve", false},   {"x.zvd", false},
  };
  EXPECT_EQ(listed(), expected);
}

// The same filters through find(1), which sees links as links (-type d is a
// real folder only).
TEST_F(FolderFixture, AgreesWithFind) {
  // A real folder matches before -o, so "Runs.zvd" is printed once, as D. The F branch tests no
  // type, which lets the link "x.zvd" through.
  const std::string command = "find '" + dir.string() +
                              "' -mindepth 1 -maxdepth 1 ! -name '$*' ! -name '.*' \\( -type d -printf 'D %f\\n' -o "
                              "-regextype posix-extended -iregex '.*/[^/]+\\.(zpf|xml|zvd|zve)' -printf 'F %f\\n' \\)";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::set<std::pair<std::string, bool>> found;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
    std::string s(line.data());
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // A line is a letter, a space and the name: "D sub" becomes {"sub", true}.
    found.emplace(s.substr(2), s[0] == 'D');
  }
  // Two folders and five files; without this, two empty sets would pass as agreement.
  EXPECT_EQ(found.size(), 7u);
  EXPECT_EQ(listed(), found);
}

TEST(FolderListing, AFolderThatCannotBeOpenedListsNothing) {
  wf::FolderListing listing(fs::temp_directory_path() / "haldora_no_such_folder_83");
  EXPECT_FALSE(wf::list_project_folder(listing));
}

const std::vector<wf::LibraryDatabase> kLibrary = {
    {wf::DatabaseKind::Dbc, "C:\\dbs\\engine.dbc"},
    {wf::DatabaseKind::Ldf, "C:\\dbs\\body.ldf"},
    {wf::DatabaseKind::A2l, "C:\\dbs\\ecu.a2l"},
    {wf::DatabaseKind::Arxml, "/srv/dbs/system.arxml"},
};

TEST(DatabaseChoice, ShownTextAndStaleChoices) {
  struct Case {
    std::optional<std::string> choice;
    bool lin;
    const char* shown;
    std::optional<std::string> after;
  };
  // A DBC or ARXML fits a bus that is not LIN, an LDF fits LIN. Paths match whichever separator
  // they use, but letter case counts. A match keeps the choice in its own spelling; anything else
  // resets it.
  const Case cases[] = {
      {"C:/dbs/engine.dbc", false, "engine.dbc", "C:/dbs/engine.dbc"},
      {"C:\\dbs\\engine.dbc", true, "No database", std::nullopt},  // a DBC on a LIN bus
      {"C:\\dbs\\body.ldf", true, "body.ldf", "C:\\dbs\\body.ldf"},
      {"C:\\dbs\\body.ldf", false, "No database", std::nullopt},
      {"C:\\dbs\\ecu.a2l", false, "No database", std::nullopt},
      {"\\srv\\dbs\\system.arxml", false, "system.arxml", "\\srv\\dbs\\system.arxml"},
      {"C:\\dbs\\Engine.dbc", false, "No database", std::nullopt},
      {"C:\\dbs\\gone.dbc", false, "No database", std::nullopt},
      {std::nullopt, false, "No database", std::nullopt},
  };
  for (const auto& c : cases) {
    // The call may clear the choice it is given, so it works on a copy and the case stays whole
    // for the messages.
    auto choice = c.choice;
    EXPECT_EQ(wf::database_choice_text(kLibrary, choice, c.lin), c.shown) << c.choice.value_or("-");
    EXPECT_EQ(choice, c.after) << c.choice.value_or("-");
  }
}

struct PickerTest : ui_test::FormTest {
  std::optional<std::string> choice;
  bool lin = false;
  void pass() {
    frame([&](DrawArea& area) {
      area.set_cursor({20.0f, 40.0f});
      wf::bus_database_picker(area, kLibrary, lin ? "LIN0" : "CAN1", choice, lin);
    });
  }
  // Move, press and release get a frame each, so the picker sees them one after the other.
  void click(ImVec2 at) {
    ui.headless().move_mouse(at);
    pass();
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
  }
  // Opens the list and clicks its row `row` (0: "No database").
  void choose(int row) {
    click({60.0f, 45.0f});
    pass();  // a new popup is placed on its second pass
    ImGuiContext& g = *GImGui;
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    const ImGuiWindow* popup = g.OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Aims at the middle of the row's text. With a font size of 11 and a spacing of 4, row 2 is
    // hit 2 × 15 + 5.5 = 35.5 below the first row's top.
    const float row_height = ImGui::GetFontSize() + style.ItemSpacing.y;
    click({popup->Pos.x + 20.0f,
           popup->DC.CursorStartPos.y + row_height * static_cast<float>(row) + ImGui::GetFontSize() * 0.5f});
  }
};

TEST_F(PickerTest, ListOffersTheFittingKindsAndWritesTheChoice) {
  pass();
  choose(2);  // CAN: No database, engine.dbc, system.arxml
  EXPECT_EQ(choice, "/srv/dbs/system.arxml");
  choose(1);
  EXPECT_EQ(choice, "C:\\dbs\\engine.dbc");
  choose(0);
  EXPECT_EQ(choice, std::nullopt);
  lin = true;
  choice = "C:\\dbs\\engine.dbc";
  pass();
  EXPECT_EQ(choice, std::nullopt);  // cleared without a click
  // Rows are counted after filtering: row 1 was engine.dbc on the CAN bus and is body.ldf here.
  choose(1);
  EXPECT_EQ(choice, "C:\\dbs\\body.ldf");
}

}  // namespace
