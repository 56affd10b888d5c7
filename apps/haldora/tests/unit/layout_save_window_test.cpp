/*
 * Exercises saving a screen layout under a typed name, from the name check up to the drawn window.
 * The lower tests hand one input at a time to save_layout_step; the fixture tests run
 * save_layout_window frame by frame in a headless ImGui context with simulated keys and clicks.
 * Both work on an optional dialog state: it keeps the name, an error and an open replace question
 * between steps, and becomes empty once the window closes. A returned name means that a file was
 * written, so the tests compare the result, the dialog state and the folder's contents together.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "layout/save_window.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace layout_save_window_test {

using namespace haldora::layout;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so the comparisons are exact. A file that can't
// be opened reads as an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory_iterator gives no fixed order. Folders and stray files are listed too,
// so comparing the whole list also shows that a save left nothing extra behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Layout small_layout() {
  Layout layout;
  layout.panes = {{"Tools", LayoutPlace::Docked, 0, 0, 0, 0}};
  layout.only_listed = true;
  return layout;
}

TEST(LayoutName, CheckTable) {
  const std::string cant = "A layout name can't contain \\ / : * ? \" < > |";
  std::string cjk;
  // Each of the 100 characters takes three bytes in UTF-8, 300 in all. The row with this name
  // passes, so the limit of 100 counts characters, not bytes.
  for (int i = 0; i < 100; ++i) cjk += "布";
  struct Row {
    std::string name;
    std::string clean;  // empty: refused with `message`
    std::string message;
  };
  // Blanks and dots are trimmed from the end in any mix: "  My Layout .  " loses its outer spaces,
  // then the dot, then the space before it. The ideographic and no-break spaces count as blanks
  // too. "." and ".." are refused before such trimming could shorten them.
  const Row rows[] = {
      {"  My Layout .  ", "My Layout", ""},
      {"\u3000Wide\u00A0", "Wide", ""},
      {"a/b", "", cant},
      {"a:b", "", cant},
      {"a\tb", "", cant},
      {"a\u0085b", "", cant},
      {"a\x7f", "", cant},
      {"a|b", "", cant},
      {"quote\"d", "", cant},
      {".", "", cant},
      {"..", "", cant},
      {"   ", "", "Please Enter Layout Name"},
      {cjk, cjk, ""},
      {std::string(100, 'a'), std::string(100, 'a'), ""},
      {std::string(101, 'a'), "", "A layout name can have at most 100 characters"},
      {"Name..", "Name", ""},
      {"Name . .", "Name", ""},
  };
  for (const Row& row : rows) {
    const auto checked = check_layout_name(row.name);
    // An empty `clean` marks a refusal, so a name that is accepted as empty can't be a row here;
    // "..." is checked after the loop instead.
    if (row.clean.empty()) {
      ASSERT_FALSE(checked) << row.name;
      EXPECT_EQ(checked.error(), row.message) << row.name;
    } else {
      ASSERT_TRUE(checked) << row.name << ": " << checked.error();
      EXPECT_EQ(*checked, row.clean);
    }
  }
  // Three dots leave an empty name: the file is named by its ending alone.
  EXPECT_EQ(check_layout_name("..."), std::string());
}

TEST(SaveLayout, WritesClosesAndReports) {
  testkit::TempDir dir;
  // This folder does not exist yet, so the first save has to create it.
  const fs::path folder = dir.path() / "Screens";
  std::optional<SaveLayoutDialog> dialog = SaveLayoutDialog{"  My Layout .  ", std::nullopt, std::nullopt};
  // Nothing happens without OK or Cancel.
  EXPECT_FALSE(save_layout_step(dialog, folder, small_layout(), {}));
  ASSERT_TRUE(dialog);
  // The input holds OK, Cancel and the answer to an open question, in that order. The result is
  // the trimmed name without the file ending.
  EXPECT_EQ(save_layout_step(dialog, folder, small_layout(), SaveLayoutInput{true, false, std::nullopt}), "My Layout");
  EXPECT_FALSE(dialog);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"My Layout.layout.json"});
  EXPECT_EQ(read_all(folder / "My Layout.layout.json"), layout_json_text(small_layout()));

  dialog = SaveLayoutDialog{"...", std::nullopt, std::nullopt};
  // An empty name is still a successful save: the result holds "", which differs from holding
  // nothing. Callers must test whether there is a value, not whether the text is empty.
  EXPECT_EQ(save_layout_step(dialog, folder, small_layout(), SaveLayoutInput{true, false, std::nullopt}), "");
  EXPECT_TRUE(fs::is_regular_file(folder / ".layout.json"));

  dialog = SaveLayoutDialog{"a/b", std::nullopt, std::nullopt};
  // A refused name leaves the dialog open with the reason in `error`, and Cancel then closes it
  // without writing.
  EXPECT_FALSE(save_layout_step(dialog, folder, small_layout(), SaveLayoutInput{true, false, std::nullopt}));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->error, "A layout name can't contain \\ / : * ? \" < > |");
  EXPECT_FALSE(save_layout_step(dialog, folder, small_layout(), SaveLayoutInput{false, true, std::nullopt}));
  EXPECT_FALSE(dialog);
  EXPECT_EQ(names_in(folder).size(), 2u);
}

TEST(SaveLayout, ReplaceQuestionIgnoresCaseInBothLanguages) {
  testkit::TempDir dir;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a step looks at the folder.
  std::ofstream(dir.path() / "my layout.layout.json") << "{}";
  fs::create_directory(dir.path() / "Folder.layout.json");
  struct Row {
    haldora::i18n::UiLanguage language;
    const char* text;
  };
  const Row rows[] = {
      {haldora::i18n::UiLanguage::English, "A layout named \"My Layout\" exists. Replace it?"},
      {haldora::i18n::UiLanguage::Chinese, "名为“My Layout”的布局已存在。是否替换？"},
  };
  for (const Row& row : rows) {
    // The guard lasts for one round, so both the step and the comparison run in the row's
    // language.
    haldora::i18n::LanguageGuard language(row.language);
    std::optional<SaveLayoutDialog> dialog = SaveLayoutDialog{"My Layout", std::nullopt, std::nullopt};
    EXPECT_FALSE(save_layout_step(dialog, dir.path(), small_layout(), SaveLayoutInput{true, false, std::nullopt}));
    ASSERT_TRUE(dialog && dialog->question);
    // The question quotes the name as typed, not the lower-case spelling on disk.
    EXPECT_EQ(dialog->question->message, row.text);
    EXPECT_EQ(dialog->question->icon, 4);
    ASSERT_EQ(dialog->question->buttons.size(), 2u);
    EXPECT_EQ(dialog->question->buttons[0].code, kAnswerYes);
    EXPECT_EQ(dialog->question->buttons[1].code, kAnswerNo);
    // OK and Cancel wait while the question is open; "No" goes back.
    EXPECT_FALSE(save_layout_step(dialog, dir.path(), small_layout(), SaveLayoutInput{false, true, std::nullopt}));
    ASSERT_TRUE(dialog && dialog->question);
    EXPECT_FALSE(save_layout_step(dialog, dir.path(), small_layout(), SaveLayoutInput{false, false, kAnswerNo}));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->question);
    EXPECT_EQ(dialog->name, "My Layout");
  }
  EXPECT_EQ(read_all(dir.path() / "my layout.layout.json"), "{}");

  // "Yes" replaces: the file in the other letter case goes with it.
  std::optional<SaveLayoutDialog> dialog = SaveLayoutDialog{"My Layout", std::nullopt, std::nullopt};
  // The first step only raises the question; the answer has to come in a step of its own.
  save_layout_step(dialog, dir.path(), small_layout(), SaveLayoutInput{true, false, std::nullopt});
  EXPECT_EQ(save_layout_step(dialog, dir.path(), small_layout(), SaveLayoutInput{false, false, kAnswerYes}), "My Layout");
  EXPECT_FALSE(dialog);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Folder.layout.json", "My Layout.layout.json"}));
  // A folder of the name is no layout to replace... but cannot be written over.
  dialog = SaveLayoutDialog{"Folder", std::nullopt, std::nullopt};
  EXPECT_FALSE(save_layout_step(dialog, dir.path(), small_layout(), SaveLayoutInput{true, false, std::nullopt}));
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->question);
  EXPECT_EQ(dialog->error, "The layout could not be saved: Is a directory");
}

TEST(SaveLayout, FailedWriteKeepsTheOldFileAndTheWindow) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "Kept.layout.json";
  const std::string old(4096, ' ');
  std::ofstream(file) << old;
  std::optional<SaveLayoutDialog> dialog = SaveLayoutDialog{"Kept", std::nullopt, std::nullopt};
  // The question is raised before the limit is lowered, so only the replacing step runs under it.
  save_layout_step(dialog, dir.path(), small_layout(), SaveLayoutInput{true, false, std::nullopt});
  ASSERT_TRUE(dialog && dialog->question);
  Layout big = small_layout();
  big.sizes["padding"] = 1.0f;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with EFBIG instead, and that gives the "File too large" text.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again
  // afterwards.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, because the limit holds for the whole process: it must
  // be restored before an assertion can leave the test or anything else writes a file.
  const auto saved_name = save_layout_step(dialog, dir.path(), big, SaveLayoutInput{false, false, kAnswerYes});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved_name);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->error, "The layout could not be saved: File too large");
  EXPECT_EQ(read_all(file), old);
  // A partly written helper file would show up here as a second name.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Kept.layout.json"});
}

// Keeps one open dialog and draws it on demand. `headless` must stay declared before `context`,
// whose initializer uses it.
struct SaveWindowFixture : ::testing::Test {
  testkit::gui::HeadlessContext headless;
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  testkit::TempDir dir;
  std::optional<SaveLayoutDialog> dialog = SaveLayoutDialog{};
  std::optional<std::string> saved;

  SaveWindowFixture() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which ImGui needs before its first frame; the
    // pixels themselves are not used.
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context.set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(context);
  }
  void frame() {
    headless.frame([&] {
      // `saved` changes only when a name comes back, so later frames without a result don't erase
      // it.
      if (auto name = save_layout_window(dialog, context, dir.path(), small_layout())) saved = name;
    });
  }
};

TEST_F(SaveWindowFixture, TypingAndEnterSaves) {
  // Two frames bring the window up and let its name field take the keyboard before text arrives;
  // nothing is clicked.
  frame();
  frame();
  headless.type("Road test");
  frame();
  EXPECT_EQ(dialog->name, "Road test");
  // The message is planted by hand, so its removal can only come from the typing that follows.
  dialog->error = "old message";
  headless.type("s");
  frame();
  // Typing takes the message away in the same frame.
  EXPECT_FALSE(dialog->error);
  headless.press_key(ImGuiKey_Enter);
  frame();
  headless.release_key(ImGuiKey_Enter);
  EXPECT_EQ(saved, "Road tests");
  EXPECT_FALSE(dialog);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "Road tests.layout.json"));
  frame();  // nothing drawn, nothing saved again
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
}

TEST_F(SaveWindowFixture, EscapeClosesWithoutSaving) {
  frame();
  frame();
  headless.type("Unsaved");
  frame();
  headless.press_key(ImGuiKey_Escape);
  frame();
  headless.release_key(ImGuiKey_Escape);
  EXPECT_FALSE(dialog);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace layout_save_window_test

#include <imgui_internal.h>

namespace layout_save_window_test {

TEST_F(SaveWindowFixture, ReplaceQuestionShowsAboveTheWindowAndYesReplaces) {
  std::ofstream(dir.path() / "road.layout.json") << "{}";
  frame();
  frame();
  headless.type("Road");
  frame();
  headless.press_key(ImGuiKey_Enter);
  frame();
  headless.release_key(ImGuiKey_Enter);
  ASSERT_TRUE(dialog && dialog->question);
  EXPECT_EQ(dialog->question->message, "A layout named \"Road\" exists. Replace it?");
  frame();
  frame();
  // Escape and Enter wait for the answer; the window stays.
  headless.press_key(ImGuiKey_Escape);
  frame();
  headless.release_key(ImGuiKey_Escape);
  frame();
  ASSERT_TRUE(dialog && dialog->question);
  // The question's window name ends in a decimal number: the hash of "replace", seeded with the
  // hash of the dialog's own id. Changing either string makes the lookup return null.
  const std::uint64_t id = ImHashStr("replace", 0, ImHashStr("haldora-save-layout"));
  const ImGuiWindow* question = ImGui::FindWindowByName(("##form_window_" + std::to_string(id)).c_str());
  ASSERT_NE(question, nullptr);
  // A window can still be found by name after it has closed. WasActive is taken over from Active
  // as a frame starts, so it tells that the window was really being shown.
  EXPECT_TRUE(question->WasActive);
  // "Yes" is the first of the two 88-point buttons at the bottom right.
  const float right = question->Pos.x + question->Size.x - 1.0f - 12.0f;
  // The button row is 186 wide, two buttons of 88 with 10 between them, and 44 is half a button.
  // For a window at x 100 with width 400, `right` is 487, "Yes" spans 301 to 389 and the click
  // lands at 345.
  const ImVec2 yes{right - 186.0f + 44.0f, question->Pos.y + question->Size.y - 1.0f - 24.0f};
  // The click gets the same drawing code as frame(), so a name returned while it runs still
  // reaches `saved`.
  headless.click(yes, [&] {
    if (auto name = save_layout_window(dialog, context, dir.path(), small_layout())) saved = name;
  });
  frame();
  EXPECT_EQ(saved, "Road");
  EXPECT_FALSE(dialog);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Road.layout.json"});
}

}  // namespace layout_save_window_test
