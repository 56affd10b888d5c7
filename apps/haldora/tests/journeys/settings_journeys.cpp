// File › Settings… as a user fills it in: what was typed into the window
// stays there when the user clicks somewhere else in the main window.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "cloud_account_steps.hpp"
#include "dock/state.hpp"
#include "journey.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;

constexpr std::string_view kSettings = "Settings";

// A new cloud account in Settings › Cloud storage with its bucket typed,
// and a floating pane open beside the window (Live, which floats in the
// middle of the dock): a click on the pane takes the pane's focus but
// leaves the Settings window, and what was typed into it, in front, where
// the pointer reaches it. Buried under the pane, the window would read as
// closed, and opening it again starts it over without the typed account.
TEST(SettingsJourney, AClickOnAFloatingPaneLeavesTheWindowInFront) {
  Journey j;
  const haldora::dock::PaneKind live{haldora::dock::PaneTag::Live, 0};
  j.command(haldora::app::show_pane_command(haldora::dock::PaneTag::Live));
  ASSERT_TRUE(j.frames_until([&] { return j.app().dock.pane_rects.contains(live); }, "the Live pane", 100));
  j.command(MenuActionKind::Settings);
  ASSERT_TRUE(j.until_shown("Cloud storage", kSettings));
  ASSERT_TRUE(j.click("Cloud storage", kSettings));
  ASSERT_TRUE(j.until_shown("Import…", kSettings));
  ASSERT_TRUE(cloud_steps::click_tool(j, "New", kSettings));
  ASSERT_TRUE(j.until_shown("Bucket:", kSettings));
  ASSERT_TRUE(cloud_steps::type_into(j, kSettings, "Bucket:", "typed-bucket"));
  ASSERT_TRUE(j.until_shown("typed-bucket", kSettings)) << j.shown();
  // A place of the Live pane outside the Settings window.
  const ImRect pane = j.app().dock.pane_rects.at(live);
  ASSERT_TRUE(j.app().settings_window);
  const ImVec2 at = j.app().settings_window->position;
  std::optional<ImVec2> outside;
  for (const ImVec2 candidate : {ImVec2{pane.Min.x + 20.0f, pane.Max.y - 20.0f}, ImVec2{pane.Max.x - 20.0f, pane.Max.y - 20.0f},
                                 ImVec2{pane.Min.x + 20.0f, pane.Min.y + 40.0f}, ImVec2{pane.Max.x - 20.0f, pane.Min.y + 40.0f}}) {
    const auto under = j.find("Bucket:", kSettings);
    const bool on_window = candidate.x >= at.x && candidate.y >= at.y && under &&
                           candidate.x <= at.x + 700.0f && candidate.y <= under->y + 400.0f;
    if (!on_window) outside = candidate;
  }
  ASSERT_TRUE(outside) << "the Live pane lies wholly under the Settings window";
  j.click_at(*outside, 0, 10);
  j.frames(10);
  EXPECT_TRUE(j.shows("typed-bucket", kSettings)) << j.shown();
  const auto caption = j.find("Bucket:", kSettings);
  ASSERT_TRUE(caption);
  j.point_at(*caption);
  j.frames(2);
  const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
  if (hovered != nullptr) hovered = hovered->RootWindow;
  ASSERT_NE(hovered, nullptr);
  EXPECT_NE(std::string(hovered->Name).find("##form_window_"), std::string::npos)
      << "the Settings window lies under " << hovered->Name << " after the click on the Live pane";
}

}  // namespace
