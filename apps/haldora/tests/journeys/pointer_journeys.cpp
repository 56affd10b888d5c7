// Where the pointer is after the program's own dialogs: a file dialog took
// the pointer away, and a hover text waits until the user points again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "journey.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;

constexpr std::string_view kOpenHover = "Open a Zov data log (*.zvd, *.zve)";

bool hover_shown(const Journey& j) {
  for (const std::string& window : j.windows())
    if (window.starts_with("##Tooltip") && j.shows(kOpenHover, window)) return true;
  return false;
}

// Convert Logs' Open button, clicked: the file dialog opens, is answered
// (with a log or cancelled), and the pointer has not moved since the click.
// No hover text stands over the pane then; once the pointer moves on the
// button, its hover text shows again.
TEST(PointerJourney, NoHoverTextLeftAfterAFileDialog) {
  const std::optional<std::filesystem::path> answers[] = {
      std::filesystem::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd", std::nullopt};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer ? "a log picked" : "cancelled");
    Journey j;
    j.command(MenuActionKind::ConvertLogs);
    ASSERT_TRUE(j.until_shown("Open", "Convert Logs"));
    const std::optional<ImVec2> open = j.find("Open", "Convert Logs");
    ASSERT_TRUE(open);
    // The button explains itself while the pointer rests on it.
    j.point_at(*open);
    ASSERT_TRUE(j.frames_until([&] { return hover_shown(j); }, "the Open button's hover text", 200)) << j.shown();
    j.click_at(*open, 0, 10);
    const std::optional<journeys::AskedDialog> dialog = j.until_dialog();
    ASSERT_TRUE(dialog);
    j.answer(*dialog, answer);
    if (answer) {
      ASSERT_TRUE(j.until_shown("sample_1234567_20240305_101530", "Convert Logs"));
    } else {
      ASSERT_TRUE(j.frames_until(
          [&] {
            const std::vector<std::string> windows = j.windows();
            return std::find(windows.begin(), windows.end(), "##busy") == windows.end();
          },
          "the dialog closed", 300));
    }
    j.frames(30);
    EXPECT_FALSE(hover_shown(j)) << "a hover text stands where the pointer was before the dialog\n" << j.shown();
    j.point_at({open->x + 3.0f, open->y});
    EXPECT_TRUE(j.frames_until([&] { return hover_shown(j); }, "the hover text once the pointer moved", 200))
        << testing::PrintToString(j.windows());
  }
}

}  // namespace

namespace {

constexpr std::string_view kDeleteHint = "Right-click, or drag it back to Tools, to delete it from the configuration";

// The middle of the rightmost drawn run that is exactly `text`: the
// Configuration pane lies right of the Tools pane.
std::optional<ImVec2> rightmost(const Journey& j, std::string_view text) {
  std::optional<ImVec2> found;
  for (const auto& run : j.drawn()) {
    if (run.text != text) continue;
    const ImVec2 middle{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
    if (!found || middle.x > found->x) found = middle;
  }
  return found;
}

bool hover_box_says(const Journey& j, std::string_view text) {
  for (const std::string& window : j.windows())
    if (window.starts_with("##Tooltip") && j.shows(text, window)) return true;
  return false;
}

bool editor_open(const Journey& j) {
  for (const std::string& window : j.windows())
    if (window.find("bus-editor") != std::string::npos) return true;
  return false;
}

// A J1939 tool dropped on the CAN0 box: its chip with its editor open
// beside it. The pointer resting on the chip brings no hover box over the
// editor; the status row says what the chip's hover text says. With the
// editor closed, the chip explains itself in its box again.
TEST(PointerJourney, AChipsHoverTextLeavesItsOpenEditorClear) {
  Journey j;
  j.command(MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_TRUE(j.click("Tools"));
  j.frames(3);
  const auto tool = rightmost(j, "J1939");
  const auto box = rightmost(j, "CAN0");
  ASSERT_TRUE(tool && box) << j.shown();
  j.drag_at(*tool, {box->x + 80.0f, box->y + 30.0f});
  ASSERT_TRUE(j.frames_until([&] { return editor_open(j); }, "the J1939 editor", 200)) << j.shown();
  j.frames(3);
  const auto chip = rightmost(j, "J1939");
  ASSERT_TRUE(chip) << j.shown();
  ASSERT_GT(chip->x, tool->x + 50.0f) << "the chip is not in the Configuration pane\n" << j.shown();
  j.point_at(*chip);
  j.frames(40);
  ASSERT_TRUE(editor_open(j)) << "the editor closed\n" << j.shown();
  EXPECT_FALSE(hover_box_says(j, kDeleteHint)) << "a hover box over the chip's open editor\n" << j.shown();
  EXPECT_TRUE(j.shows(kDeleteHint)) << "the status row does not say it\n" << j.shown();
  // The editor closed: the pointer on the chip shows the hover box.
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.frames_until([&] { return !editor_open(j); }, "the editor closed", 200)) << j.shown();
  j.point_at({chip->x + 2.0f, chip->y});
  EXPECT_TRUE(j.frames_until([&] { return hover_box_says(j, kDeleteHint); }, "the chip's hover box", 200))
      << j.shown();
}

}  // namespace
