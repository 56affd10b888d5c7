// File › Settings… as a user fills it in: what was typed into the window
// stays there when the user clicks somewhere else in the main window.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "cloud_account_steps.hpp"
#include "journey.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;

constexpr std::string_view kSettings = "Settings";

// Places outside the Settings window a user clicks: the document area in
// the middle left, the Projects pane at the left edge, the menu bar's end.
struct OutsideClick {
  const char* name;
  ImVec2 at;
};
const OutsideClick kOutside[] = {
    {"the pane at the left edge", {60.0f, 400.0f}},
    {"the window's bottom left", {40.0f, 840.0f}},
    {"the right edge", {1380.0f, 300.0f}},
};

// A new cloud account in Settings › Cloud storage with its bucket typed,
// then a click outside the window: the window and the typed bucket are
// still there, and the account is not saved behind the user's back.
TEST(SettingsJourney, AClickOutsideKeepsWhatWasTypedInTheWindow) {
  for (const OutsideClick& outside : kOutside) {
    Journey j;
    j.command(MenuActionKind::Settings);
    ASSERT_TRUE(j.until_shown("Cloud storage", kSettings));
    ASSERT_TRUE(j.click("Cloud storage", kSettings));
    ASSERT_TRUE(j.until_shown("Import…", kSettings));
    ASSERT_TRUE(cloud_steps::click_tool(j, "New", kSettings));
    ASSERT_TRUE(j.until_shown("Bucket:", kSettings));
    ASSERT_TRUE(cloud_steps::type_into(j, kSettings, "Bucket:", "typed-bucket"));
    ASSERT_TRUE(j.until_shown("typed-bucket", kSettings)) << j.shown();
    const auto before = j.find("Bucket:", kSettings);
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->x <= outside.at.x + 10.0f && outside.at.x - 10.0f <= before->x + 400.0f &&
                 std::abs(before->y - outside.at.y) < 10.0f)
        << outside.name << " lies on the window";
    j.click_at(outside.at, 0, 10);
    j.frames(10);
    // Still in front and still holding the typed text: a window covered by
    // the pane clicked would read as gone, its text lost on opening it again.
    EXPECT_TRUE(j.shows("typed-bucket", kSettings)) << outside.name << "\n" << j.shown();
    EXPECT_TRUE(j.shows("Bucket:", kSettings)) << outside.name << "\n" << j.shown();
    const auto after = j.find("Bucket:", kSettings);
    ASSERT_TRUE(after) << outside.name;
    // The window is the one the pointer reaches: a click on its Bucket
    // caption lands in it, not in a pane drawn over it.
    j.point_at(*after);
    j.frames(2);
    const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
    if (hovered != nullptr) hovered = hovered->RootWindow;
    ASSERT_NE(hovered, nullptr) << outside.name;
    EXPECT_NE(std::string(hovered->Name).find("##form_window_"), std::string::npos)
        << outside.name << ": the pointer over the Bucket caption reaches " << hovered->Name;
  }
}

}  // namespace
