// Popups closed with Escape hand the pointer back at once: the next press
// acts on what lies under it, as though the popup had never been open.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/commands.hpp"
#include "dock/state.hpp"
#include "journey.hpp"

namespace {

using journeys::Journey;

// The pane mode menu of the Tools pane (its caption's ▼ button), closed
// with Escape; then a left click on the File menu opens it.
TEST(PopupJourney, FirstClickAfterEscapeActs) {
  Journey j;
  // The ▼ button at the right end of the Tools pane's caption, left of
  // its pin and its cross.
  const auto rect = j.app().dock.pane_rects.find({haldora::dock::PaneTag::Tools, 0});
  ASSERT_NE(rect, j.app().dock.pane_rects.end());
  const ImVec2 menu_button{rect->second.Max.x - 46.0f, rect->second.Min.y + 10.0f};
  j.click_at(menu_button);
  ASSERT_TRUE(j.until_shown("Auto Hide", {}, 60)) << j.shown();
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Auto Hide", {}, 60)) << j.shown();
  ASSERT_TRUE(j.click("File"));
  EXPECT_TRUE(j.until_shown("Exit", {}, 30)) << "the first click after Escape did nothing\n" << j.shown();
}

}  // namespace

namespace {

// At the program's default size the status strip lies at the window's
// foot; its interface menu opens where all of it can be seen.
TEST(PopupJourney, StatusStripMenuStaysOnScreen) {
  journeys::JourneyOptions options;
  options.display = {1280.0f, 800.0f};
  Journey j(options);
  std::optional<testkit::gui::DrawnRun> label;
  for (const auto& run : j.drawn())
    if (run.text.starts_with("Interface: ")) label = run;
  ASSERT_TRUE(label) << j.shown();
  const std::string strip_window = label->window;
  // The menu's entries: "USB" drawn in a window of its own.
  const auto menu_open = [&] {
    for (const auto& run : j.drawn())
      if (run.text == "USB" && run.window != strip_window) return true;
    return false;
  };
  ASSERT_FALSE(menu_open()) << j.shown();
  // The ▾ button right after the caption.
  j.click_at({label->max.x + 12.0f, (label->min.y + label->max.y) / 2.0f});
  ASSERT_TRUE(j.frames_until(menu_open, "the interface menu", 60));
  const std::string menu_window = [&] {
    for (const auto& run : j.drawn())
      if (run.text == "USB" && run.window != strip_window) return run.window;
    return std::string();
  }();
  bool any = false;
  for (const auto& run : j.drawn()) {
    if (run.window != menu_window) continue;
    any = true;
    EXPECT_GE(run.min.y, 0.0f) << run.text;
    EXPECT_LE(run.max.y, 800.0f) << run.text << " lies below the window's bottom edge";
    EXPECT_LE(run.max.x, 1280.0f) << run.text;
  }
  EXPECT_TRUE(any);
  // Escape closes it, and the next click acts.
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.frames_until([&] { return !menu_open(); }, "the menu closed", 60)) << j.shown();
}

}  // namespace
