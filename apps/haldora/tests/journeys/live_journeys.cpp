// Live data as a user meets it: a DBC imported through Project Databases
// and linked to the logger's buses decodes the frames the networked logger
// streams, and the Live pane's DBC button opens the databases window with a
// project open.

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "journey.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"
#include "zvd/zvd.hpp"

namespace {

namespace fs = std::filesystem;
using journeys::Journey;

fs::path sample_dbc() { return fs::path(HALDORA_SOURCE_DIR) / "examples" / "sample.dbc"; }

// A networked logger whose active configuration is the sample log's (CAN 0
// to CAN 2 with the sample messages) and whose live stream sends the
// sample traffic of the first `seconds`.
testkit::emu::EmuSetup streaming_setup() {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(7654321);
  auto config = testkit::zvd_sample::sample_config();
  setup.config = *zvd::zvd::encode_config(config, true);
  return setup;
}

void push_sample_traffic(journeys::NetworkLogger& logger, int seconds) {
  namespace zs = testkit::zvd_sample;
  std::vector<testkit::LogBytes> records;
  for (std::int64_t t = 0; t < seconds * 1000; t += 10) {
    for (const zs::SampleMessage& m : zs::kMessages) {
      if (t % m.period_ms != 0) continue;
      records.push_back(testkit::can_record(m.uid, static_cast<std::uint32_t>(t * 100), m.id, m.extended ? 1 : 0,
                                            zs::payload(m, t)));
    }
  }
  logger.emulator().push_live_frames(testkit::pack_sectors(records));
}

// The Databases pane's strip button just left of its separator (Delete
// DBC); Import DBC is the one before it.
std::optional<ImVec2> import_dbc_button() {
  for (ImGuiWindow* window : GImGui->Windows) {
    if (std::string_view(window->Name).find("##project-db-strip-separator") == std::string_view::npos) continue;
    if (!window->Active) continue;
    return ImVec2{window->Pos.x - 14.0f - 26.0f, window->Pos.y + window->Size.y * 0.5f};
  }
  return std::nullopt;
}

// A new project with examples/sample.dbc imported through Project
// Databases and linked to CAN 0 and CAN 1 in the bus question.
::testing::AssertionResult project_with_linked_sample(Journey& j) {
  j.command(haldora::app::MenuActionKind::NewProject);
  if (auto shown = j.until_shown("Device Configuration", "Configuration"); !shown) return shown;
  if (auto clicked = j.click("Project Databases (DBC, LDF, A2L)"); !clicked) return clicked;
  j.frames(3);
  const auto button = import_dbc_button();
  if (!button) return ::testing::AssertionFailure() << "no Import DBC button\n" << j.shown();
  j.click_at(*button);
  auto dialog = j.until_dialog();
  if (!dialog) return ::testing::AssertionFailure() << "no file dialog\n" << j.shown();
  j.answer(*dialog, sample_dbc());
  constexpr std::string_view kQuestion = "with the following interfaces";
  if (auto asked = j.until_shown(kQuestion); !asked) return asked;
  j.frames(3);
  for (std::string_view bus : {"CAN 0", "CAN 1"})
    if (auto ticked = j.click(bus, kQuestion); !ticked) return ticked;
  if (auto ok = j.click("OK", kQuestion); !ok) return ok;
  if (auto gone = j.until_gone(kQuestion); !gone) return gone;
  return j.until_shown("sample", "Project Databases");
}

// The Live pane's tool-strip buttons: the DBC button is the last caption
// "DBC" drawn in the pane.
::testing::AssertionResult open_live_pane(Journey& j) {
  j.command(haldora::app::MenuActionKind::Live);
  return j.until_shown("Online", "Live Data");
}

// Online, once the logger is free for it (the reads after connecting hold
// it for a moment): done when the button has become Pause.
::testing::AssertionResult go_online(Journey& j) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (auto clicked = j.click("Online", "Live Data"); !clicked) return clicked;
    if (j.frames_until([&] { return j.shows("Pause", "Live Data"); }, "Pause", 100)) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the stream never started\n" << j.shown();
}

// One Chart-view channel row: the channel name with its value.
bool chart_lists(const Journey& j, std::string_view channel) {
  for (const std::string& text : j.texts("Live Data"))
    if (text.find(channel) != std::string::npos) return true;
  return false;
}

TEST(LiveJourney, ALinkedDbcDecodesTheStreamInTheListAndTheChart) {
  journeys::NetworkLogger logger(streaming_setup());
  Journey j;
  ASSERT_TRUE(project_with_linked_sample(j));
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  push_sample_traffic(logger, 10);
  ASSERT_TRUE(open_live_pane(j));
  ASSERT_TRUE(go_online(j));
  // The List view: decoded values with their units, beside the raw frames
  // (the grid's name column cuts long names short).
  ASSERT_TRUE(j.until_shown("EngineData.Engine", "Live Data")) << j.shown();
  ASSERT_TRUE(j.until_shown(" rpm", "Live Data"));
  EXPECT_TRUE(j.shows("VehicleSpeed.Speed", "Live Data")) << j.shown();
  EXPECT_TRUE(j.shows(" km/h", "Live Data")) << j.shown();
  // The Chart view lists the channels and draws them.
  ASSERT_TRUE(j.click("Chart", "Live Data"));
  j.frames(5);
  EXPECT_FALSE(j.shows("No decoded values yet.", "Live Data")) << j.shown();
  EXPECT_FALSE(j.shows("No DBC signals to decode", "Live Data")) << j.shown();
  EXPECT_TRUE(chart_lists(j, "EngineData.Engine")) << j.shown();
  EXPECT_TRUE(chart_lists(j, "Battery.Voltage")) << j.shown();
  ASSERT_TRUE(j.click("Pause", "Live Data"));
  ASSERT_TRUE(j.until_shown("Online", "Live Data"));
}

TEST(LiveJourney, TheDbcButtonOpensTheDatabasesWindowWithAProjectOpen) {
  Journey j;
  ASSERT_TRUE(project_with_linked_sample(j));
  ASSERT_TRUE(open_live_pane(j));
  ASSERT_TRUE(j.click("DBC", "Live Data"));
  ASSERT_TRUE(j.until_shown("The DBC on each bus, from the project.")) << j.shown();
  // The window lists the linked database on both buses.
  EXPECT_TRUE(j.shows("sample.dbc")) << j.shown();
  ASSERT_TRUE(j.click("Close", "Databases"));
  ASSERT_TRUE(j.until_gone("The DBC on each bus, from the project."));
  // A second click opens it again.
  ASSERT_TRUE(j.click("DBC", "Live Data"));
  ASSERT_TRUE(j.until_shown("The DBC on each bus, from the project.")) << j.shown();
}


// The DBC button's hover text, as the pointer resting on it shows it.
std::string dbc_button_hover(Journey& j) {
  const auto button = j.find("DBC", "Live Data");
  if (!button) return "no DBC button";
  j.point_at(*button);
  j.frames(3);
  std::string hover;
  for (const std::string& text : j.texts("Tooltip")) hover += text + "\n";
  j.point_at({5.0f, 5.0f});
  j.frames(2);
  return hover;
}

// Save As a project file home/<file_name>; done once the file is written.
::testing::AssertionResult save_as_project_file(Journey& j, const std::string& file_name, fs::path& path) {
  j.command(haldora::app::MenuActionKind::Save);
  if (auto shown = j.until_shown("Project File", "Save As"); !shown) return shown;
  if (auto clicked = j.click("Project File", "Save As"); !clicked) return clicked;
  if (auto clicked = j.click("OK", "Save As"); !clicked) return clicked;
  auto dialog = j.until_dialog();
  if (!dialog || !dialog->saves()) return ::testing::AssertionFailure() << "no save dialog\n" << j.shown();
  path = j.home().path() / "home" / file_name;
  j.answer(*dialog, path);
  return j.frames_until([&] { return fs::exists(path) && !j.shows("Saving "); }, "the project saved");
}

// A saved project opens with its buses linked as they were: the Live pane's
// DBC button names the same databases, and its window lists them.
TEST(LiveJourney, BusLinksSurviveSaveAsAndOpenProject) {
  Journey j;
  ASSERT_TRUE(project_with_linked_sample(j));
  ASSERT_TRUE(open_live_pane(j));
  const std::string before = dbc_button_hover(j);
  ASSERT_NE(before.find("CAN 0: sample.dbc"), std::string::npos) << before;
  ASSERT_NE(before.find("CAN 1: sample.dbc"), std::string::npos) << before;

  fs::path path;
  ASSERT_TRUE(save_as_project_file(j, "Linked.zpf", path));
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  EXPECT_NE(dbc_button_hover(j), before) << "a new project keeps the links of the one before";
  j.command(haldora::app::MenuActionKind::OpenProject);
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  j.answer(*dialog, path);
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));

  EXPECT_EQ(dbc_button_hover(j), before);
  // The button opens the window its hover promises, with both buses linked.
  ASSERT_TRUE(j.click("DBC", "Live Data"));
  ASSERT_TRUE(j.until_shown("The DBC on each bus, from the project.")) << j.shown();
  std::size_t linked = 0;
  for (const std::string& text : j.texts("Databases")) linked += text.find("sample.dbc") != std::string::npos;
  EXPECT_GE(linked, 2u) << j.shown();
  ASSERT_TRUE(j.click("Close", "Databases"));
  ASSERT_TRUE(j.until_gone("The DBC on each bus, from the project."));
  // A slow, held click opens it as well.
  const auto button = j.find("DBC", "Live Data");
  ASSERT_TRUE(button);
  j.click_at(*button, 0, 40);
  ASSERT_TRUE(j.until_shown("The DBC on each bus, from the project.")) << j.shown();
  ASSERT_TRUE(j.click("Close", "Databases"));
  ASSERT_TRUE(j.until_gone("The DBC on each bus, from the project."));

  // Saved again unchanged and opened once more: still the same links.
  j.command(haldora::app::MenuActionKind::Save);
  ASSERT_TRUE(j.frames_until([&] { return !j.shows("Saving "); }, "the project saved"));
  j.command(haldora::app::MenuActionKind::OpenProject);
  dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  j.answer(*dialog, path);
  j.frames(5);
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  EXPECT_EQ(dbc_button_hover(j), before);
}

}  // namespace
namespace {

// Opened a second time with a slow, held click on the button, the window
// comes up in front of the pane that click went to: its Close answers.
TEST(LiveJourney, TheDatabasesWindowOpensInFrontAfterAHeldClick) {
  Journey j;
  ASSERT_TRUE(project_with_linked_sample(j));
  ASSERT_TRUE(open_live_pane(j));
  ASSERT_TRUE(j.click("DBC", "Live Data"));
  ASSERT_TRUE(j.until_shown("The DBC on each bus, from the project.")) << j.shown();
  ASSERT_TRUE(j.click("Close", "Databases"));
  ASSERT_TRUE(j.until_gone("The DBC on each bus, from the project."));
  const auto button = j.find("DBC", "Live Data");
  ASSERT_TRUE(button);
  j.click_at(*button, 0, 40);
  ASSERT_TRUE(j.until_shown("The DBC on each bus, from the project.")) << j.shown();
  ASSERT_TRUE(j.click("Close", "Databases"));
  ASSERT_TRUE(j.until_gone("The DBC on each bus, from the project."));
}

}  // namespace
