// The project window as a user meets it: projects opened from their files
// with what the open found wrong shown, and the panes that edit the project
// while a job holds it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "haldora_model/project/save.hpp"
#include <imgui_internal.h>

#include "journey.hpp"
#include "project_archive_fixture.hpp"
#include "testkit/config_build.hpp"

namespace {

namespace af = archive_fixture;
namespace hp = haldora_model::project;
using journeys::Journey;

// Saves `project` where the user keeps projects, through the program's own
// configuration codec, as a project made with an earlier session would be.
std::filesystem::path saved_project(Journey& j, hp::Project project, const std::string& name) {
  const std::filesystem::path path = j.home().path() / "home" / name;
  std::filesystem::create_directories(path.parent_path());
  auto saved = hp::save_project_archive(project, path, j.app().project_window.codec.get());
  EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error());
  return path;
}

// Open Project (the tool strip's and the File menu's command), the file
// chosen in the dialog.
::testing::AssertionResult open_project(Journey& j, const std::filesystem::path& path) {
  j.command(haldora::app::MenuActionKind::OpenProject);
  auto dialog = j.until_dialog();
  if (!dialog) return ::testing::AssertionFailure() << "no file dialog\n" << j.shown();
  j.answer(*dialog, path);
  return ::testing::AssertionSuccess();
}

// A project with an XCP/CCP module its bus cannot run: the open goes on,
// and the message names the module so the user knows which ECU the logger
// will not read.
TEST(OpenProjectJourney, ModuleThatCannotBeSetUpIsNamed) {
  Journey j;
  hp::Project project = testkit::config_build::ProjectBuilder().name("Truck").can_bus(0).can_bus(1).build();
  project.entries.push_back({"zezaridad_can1_module3.xml", af::module_bytes(af::failing_module(1, 250000))});
  const std::filesystem::path path = saved_project(j, std::move(project), "Truck.zpf");
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Some XCP/CCP modules could not be set up, so the logger won't read those ECUs."));
  EXPECT_TRUE(j.shows("zezaridad_can1_module3.xml: ")) << j.shown();
  // The project is open all the same.
  EXPECT_TRUE(j.shows("Truck")) << j.shown();
}

// The middle of the Databases pane's strip button just left of its
// separator.
std::optional<ImVec2> strip_button_left_of_separator() {
  for (ImGuiWindow* window : GImGui->Windows) {
    if (std::string_view(window->Name).find("##project-db-strip-separator") == std::string_view::npos) continue;
    if (!window->Active) continue;
    return ImVec2{window->Pos.x - 14.0f, window->Pos.y + window->Size.y * 0.5f};
  }
  return std::nullopt;
}

// Bytes that do not compress: saving them keeps the save job busy for a
// while, as a project with large members does.
std::vector<std::uint8_t> noise(std::size_t size) {
  std::mt19937_64 pick(202);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = pick();
    for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return bytes;
}

// A project with a large member: "Delete DBC" pressed while the save runs
// deletes nothing, then or after the save, and the saved file and the
// window both keep the database.
TEST(SaveProjectJourney, DeleteDbcDuringASaveDeletesNothing) {
  Journey j;
  hp::Project project = testkit::config_build::ProjectBuilder().name("Big").can_bus(0).build();
  project.dbc_databases.push_back({af::engine_database(), std::nullopt});
  project.entries.push_back({"calibration.bin", noise(48u << 20)});
  const std::filesystem::path path = saved_project(j, std::move(project), "Big.zpf");
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  ASSERT_TRUE(j.click("Project Databases (DBC, LDF, A2L)"));
  ASSERT_TRUE(j.until_shown("Engine.dbc"));
  ASSERT_TRUE(j.click("Engine.dbc"));
  // The narrow pane shows the strip's icons alone: "Delete DBC" is the
  // button left of the separator.
  const auto delete_button = strip_button_left_of_separator();
  ASSERT_TRUE(delete_button) << j.shown();
  j.command(haldora::app::MenuActionKind::Save);
  ASSERT_TRUE(j.until_shown("Saving " + path.string()));
  j.click_at(*delete_button);
  j.frames(3);
  ASSERT_TRUE(j.shows("Saving " + path.string())) << "the save ended before the click: make the member larger";
  EXPECT_TRUE(j.shows("Engine.dbc")) << j.shown();
  ASSERT_TRUE(j.until_gone("Saving " + path.string(), {}, 6 * journeys::kFrameCap));
  j.frames(3);
  EXPECT_TRUE(j.shows("Engine.dbc")) << j.shown();
  EXPECT_FALSE(j.shows("Not deleted")) << j.shown();
  // The file holds the database the window still shows.
  auto members = hp::read_archive_file(path);
  ASSERT_TRUE(members.has_value());
  EXPECT_NE(hp::find_entry(*members, "Engine.isf"), nullptr) << testing::PrintToString(af::entry_names(*members));
}

}  // namespace

namespace {

// The bus editor's window, where a tile of the Configuration pane opens
// its settings.
constexpr std::string_view kEditorWindow = "bus-editor";

const ImGuiWindow* editor_window() {
  for (const ImGuiWindow* window : GImGui->Windows)
    if (window->Active && std::string_view(window->Name).find(kEditorWindow) != std::string_view::npos) return window;
  return nullptr;
}

// The Storage tile of a new project's Configuration pane, clicked.
::testing::AssertionResult open_storage_editor(Journey& j) {
  j.command(haldora::app::MenuActionKind::NewProject);
  if (auto shown = j.until_shown("Device Configuration", "Configuration"); !shown) return shown;
  if (auto clicked = j.click("Storage", "Configuration"); !clicked) return clicked;
  return j.until_shown("Max Log Size", kEditorWindow);
}

// The settings window opens with the whole form on the screen, OK button
// included, and the pane goes on answering clicks after it.
TEST(StorageEditorJourney, StorageTileShowsTheWholeForm) {
  Journey j;
  ASSERT_TRUE(open_storage_editor(j));
  j.frames(3);
  EXPECT_TRUE(j.shows("Max Logging Time", kEditorWindow)) << j.shown();
  const ImGuiWindow* window = editor_window();
  ASSERT_NE(window, nullptr);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_GE(window->Size.x, 300.0f);
  EXPECT_GE(window->Size.y, 300.0f);
  EXPECT_GE(window->Pos.x, 0.0f);
  EXPECT_GE(window->Pos.y, 0.0f);
  EXPECT_LE(window->Pos.x + window->Size.x, display.x);
  EXPECT_LE(window->Pos.y + window->Size.y, display.y);
  const auto ok = j.find("OK", kEditorWindow);
  ASSERT_TRUE(ok) << j.shown();
  EXPECT_TRUE(window->Rect().Contains(*ok));
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Max Log Size", kEditorWindow));
  ASSERT_TRUE(j.click("Sleep", "Configuration"));
  EXPECT_TRUE(j.until_shown("Sleep mode", kEditorWindow));
}

// The partition settings follow the connected logger's firmware: one
// before partitions shows none of them.
TEST(StorageEditorJourney, PartitionPanelFollowsTheLoggersFirmware) {
  struct Case {
    testkit::emu::EmuVersion version;
    bool partitions;
  };
  for (const Case& c : {Case{{1, 30, 0, 0, 100}, false}, Case{{3, 7, 2, 0, 4711}, true}}) {
    const std::string firmware = fmt::format("{}.{}.{}", c.version.major, c.version.minor, c.version.patch);
    SCOPED_TRACE(firmware);
    testkit::emu::EmuSetup setup;
    setup.version = c.version;
    journeys::NetworkLogger logger(setup);
    Journey j;
    journeys::connect_over_tcp(j, logger);
    ASSERT_TRUE(open_storage_editor(j));
    j.frames(3);
    EXPECT_EQ(j.shows("Create Storage Partition for CAN log all data at slower speed", kEditorWindow), c.partitions)
        << j.shown();
    EXPECT_EQ(j.shows("Number Of Backup Partitions", kEditorWindow), c.partitions) << j.shown();
    EXPECT_TRUE(j.shows("Max Logging Time", kEditorWindow)) << j.shown();
  }
}

}  // namespace
