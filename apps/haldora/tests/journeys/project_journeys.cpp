// The project window as a user meets it: projects opened from their files
// with what the open found wrong shown, and the panes that edit the project
// while a job holds it.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>

#include "app/config_codec.hpp"
#include "library/labels.hpp"
#include "project/jobs.hpp"
#include "project/scheme_items.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/buses/device_input.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/open.hpp"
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
// Saves a new project: "Project File" in the Save As question, then the
// file dialog answered with home/<file_name>; done once the file is written.
::testing::AssertionResult save_new_project(Journey& j, const std::string& file_name, std::filesystem::path& path) {
  j.command(haldora::app::MenuActionKind::Save);
  // A new project asks first which kind of file to save.
  if (auto shown = j.until_shown("Project File", "Save As"); !shown) return shown;
  if (auto clicked = j.click("Project File", "Save As"); !clicked) return clicked;
  if (auto clicked = j.click("OK", "Save As"); !clicked) return clicked;
  auto dialog = j.until_dialog();
  if (!dialog || !dialog->saves()) return ::testing::AssertionFailure() << "no save dialog\n" << j.shown();
  path = j.home().path() / "home" / file_name;
  j.answer(*dialog, path);
  return j.frames_until([&] { return std::filesystem::exists(path) && !j.shows("Saving "); }, "the project saved");
}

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
// Run on a logger connected over the network: the program first warns,
// then sends once Yes is pressed.
::testing::AssertionResult run_over_the_network(Journey& j) {
  bool asked = false;
  for (int attempt = 0; attempt < 20 && !asked; ++attempt) {
    j.command(haldora::app::MenuActionKind::Run);
    asked = j.frames_until([&] { return j.shows("Send the configuration now?"); }, "the network warning", 150);
  }
  if (!asked) return ::testing::AssertionFailure() << "no network warning after Run\n" << j.shown();
  if (auto yes = j.click("Yes", "Send the configuration now?"); !yes) return yes;
  return j.until_shown("Configuration Uploaded Successfully");
}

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

// A module whose file is not even XML is named with the reason too,
// instead of vanishing from the project without a word.
TEST(OpenProjectJourney, ModuleWithBrokenXmlIsNamed) {
  Journey j;
  hp::Project project = testkit::config_build::ProjectBuilder().name("Truck").can_bus(0).can_bus(1).build();
  const std::string broken = "<ZEZARIDAD><CAN_BUS>1</CAN_BUS><broken";
  project.entries.push_back({"zezaridad_can1_module2.xml", std::vector<std::uint8_t>(broken.begin(), broken.end())});
  const std::filesystem::path path = saved_project(j, std::move(project), "Truck.zpf");
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("zezaridad_can1_module2.xml: malformed XML")) << j.shown();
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

// The program's configuration codec with its archive build held until the
// test lets it go, as a save of a project with large members holds its job
// for a while: what the user does during the save lands while it runs, on
// any machine.
class HeldCodec final : public hp::ConfigurationCodec {
 public:
  explicit HeldCodec(std::shared_ptr<hp::ConfigurationCodec> inner) : inner_(std::move(inner)) {}
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool text_scan_flag() const override { return inner_->text_scan_flag(); }
  std::expected<void, std::string> load_configuration_plain(hp::Project& project, std::span<const std::uint8_t> bytes,
                                                            bool from_archive) override {
    return inner_->load_configuration_plain(project, bytes, from_archive);
  }
  std::expected<std::string, std::string> build_configuration_xml(hp::Project& project) override {
    wait();
    return inner_->build_configuration_xml(project);
  }
  std::expected<std::string, std::string> reencode_configuration(const std::string& preserved) override {
    wait();
    return inner_->reencode_configuration(preserved);
  }
  std::expected<hp::ArchiveConfiguration, std::string> build_archive_configuration(
      hp::Project& project, const hp::ArchiveBuildOptions* options) override {
    wait();
    return inner_->build_archive_configuration(project, options);
  }
  std::expected<hp::LoadedConfiguration, std::string> load_configuration(hp::Project& project,
                                                                         std::span<const std::uint8_t> bytes,
                                                                         bool from_archive) override {
    return inner_->load_configuration(project, bytes, from_archive);
  }

 private:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_; });
  }
  std::shared_ptr<hp::ConfigurationCodec> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// Holds the saves of the journey's program from here on until release(),
// and lets them go however the test ends, so the save's worker can finish.
class HeldSaves {
 public:
  explicit HeldSaves(Journey& j) : codec_(std::make_shared<HeldCodec>(j.app().project_window.codec)) {
    j.app().project_window.codec = codec_;
  }
  ~HeldSaves() { codec_->release(); }
  HeldSaves(const HeldSaves&) = delete;
  HeldSaves& operator=(const HeldSaves&) = delete;
  void release() { codec_->release(); }

 private:
  std::shared_ptr<HeldCodec> codec_;
};

// "Delete DBC" pressed while the save runs
// deletes nothing, then or after the save, and the saved file and the
// window both keep the database.
TEST(SaveProjectJourney, DeleteDbcDuringASaveDeletesNothing) {
  Journey j;
  hp::Project project = testkit::config_build::ProjectBuilder().name("Big").can_bus(0).build();
  project.dbc_databases.push_back({af::engine_database(), std::nullopt});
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
  HeldSaves held(j);
  j.command(haldora::app::MenuActionKind::Save);
  ASSERT_TRUE(j.until_shown("Saving " + path.string()));
  j.click_at(*delete_button);
  j.frames(3);
  ASSERT_TRUE(j.shows("Saving " + path.string())) << j.shown();
  EXPECT_TRUE(j.shows("Engine.dbc")) << j.shown();
  held.release();
  ASSERT_TRUE(j.until_gone("Saving " + path.string(), {}, 6 * journeys::kFrameCap));
  j.frames(3);
  EXPECT_TRUE(j.shows("Engine.dbc")) << j.shown();
  EXPECT_FALSE(j.shows("Not deleted")) << j.shown();
  // The file holds the database the window still shows.
  auto members = hp::read_archive_file(path);
  ASSERT_TRUE(members.has_value());
  EXPECT_NE(hp::find_entry(*members, "Engine.isf"), nullptr) << testing::PrintToString(af::entry_names(*members));
}

// The status bar names a running save by its file. Switched to Chinese
// while the save runs, the bar says so in Chinese at once, the path as it
// is, and no English label is left beside it.
TEST(SaveProjectJourney, RunningSaveLabelFollowsTheLanguage) {
  Journey j;
  hp::Project project = testkit::config_build::ProjectBuilder().name("Big").can_bus(0).build();
  const std::filesystem::path path = saved_project(j, std::move(project), "Big.zpf");
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  HeldSaves held(j);
  j.command(haldora::app::MenuActionKind::Save);
  ASSERT_TRUE(j.until_shown("Saving " + path.string()));
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("正在保存 " + path.string(), {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("Saving ")) << j.shown();
  held.release();
  ASSERT_TRUE(j.until_gone("正在保存 " + path.string(), {}, 6 * journeys::kFrameCap));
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

// The sleep settings have no OK: their window carries its title and a
// close cross, and a click on the cross closes it, as Escape does.
TEST(StorageEditorJourney, SleepWindowHasItsTitleAndClosesWithItsCross) {
  Journey j;
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_TRUE(j.click("Sleep", "Configuration"));
  ASSERT_TRUE(j.until_shown("Sleep mode", kEditorWindow)) << j.shown();
  j.frames(2);
  const auto title = j.find("Sleep/Wake Up Options", kEditorWindow);
  ASSERT_TRUE(title) << j.shown();
  const ImGuiWindow* window = editor_window();
  ASSERT_NE(window, nullptr);
  // The title on the window's top row, above the form's first control.
  EXPECT_LT(title->y, window->Pos.y + 30.0f);
  const auto mode = j.find("Sleep mode", kEditorWindow);
  ASSERT_TRUE(mode);
  EXPECT_GT(mode->y, window->Pos.y + 30.0f);
  // The cross at the top-right corner.
  j.click_at({window->Pos.x + window->Size.x - 15.0f, window->Pos.y + 15.0f});
  EXPECT_TRUE(j.until_gone("Sleep mode", kEditorWindow)) << j.shown();
  // Opened again, it is there once more: the cross closed it, nothing else.
  ASSERT_TRUE(j.click("Sleep", "Configuration"));
  EXPECT_TRUE(j.until_shown("Sleep/Wake Up Options", kEditorWindow)) << j.shown();
  // A press in the pane outside the window closes it too.
  ASSERT_TRUE(j.click("Device Configuration", "Configuration"));
  EXPECT_TRUE(j.until_gone("Sleep mode", kEditorWindow)) << j.shown();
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
    for (const char* label :
         {"Number Of Backup Partitions", "Downsampling Time (sec)", "Backup Partition 1", "Backup Partition 3"}) {
      EXPECT_EQ(j.shows(label, kEditorWindow), c.partitions) << label << "\n" << j.shown();
    }
    if (c.partitions) {
      EXPECT_TRUE(j.shows("CAN0", kEditorWindow) && j.shows("CAN3", kEditorWindow)) << j.shown();
    }
    EXPECT_TRUE(j.shows("Max Logging Time", kEditorWindow)) << j.shown();
  }
}

}  // namespace

namespace {

// A drop-down of the settings window opens its list in front of the window,
// where the user sees it and can pick a row; the pick reaches the project
// with OK and shows when the window is opened again.
TEST(StorageEditorJourney, MaxLogSizeChosenFromItsList) {
  Journey j;
  ASSERT_TRUE(open_storage_editor(j));
  j.frames(3);
  ASSERT_TRUE(j.click("100 MB", kEditorWindow));
  ASSERT_TRUE(j.until_shown("500 MB", {}, 30));
  // The list is the front-most window: the last drawn, and the window the
  // pointer finds over its rows.
  const auto list = std::find_if(j.drawn().begin(), j.drawn().end(), [](const auto& run) { return run.text == "500 MB"; });
  ASSERT_NE(list, j.drawn().end());
  EXPECT_EQ(j.drawn().back().window, list->window) << "the list is drawn behind another window\n" << j.shown();
  ASSERT_TRUE(j.click("200 MB"));
  ASSERT_TRUE(j.until_gone("500 MB", {}, 30));
  EXPECT_TRUE(j.shows("200 MB", kEditorWindow)) << j.shown();
  ASSERT_TRUE(j.click("OK", kEditorWindow));
  ASSERT_TRUE(j.until_gone("Max Log Size", kEditorWindow));
  EXPECT_EQ(j.app().project_window.project.storage.max_log_size, 200u << 20);
  EXPECT_TRUE(j.app().project_window.project_modified);
  ASSERT_TRUE(j.click("Storage", "Configuration"));
  ASSERT_TRUE(j.until_shown("Max Log Size", kEditorWindow));
  EXPECT_TRUE(j.shows("200 MB", kEditorWindow)) << j.shown();
  EXPECT_FALSE(j.shows("100 MB", kEditorWindow)) << j.shown();
}

// A pick from a drop-down of the open settings window: its shown entry
// clicked, then the entry wanted from the list that opens.
::testing::AssertionResult pick(Journey& j, std::string_view shown, std::string_view wanted) {
  // A window just opened is measured and moved into the display first.
  j.frames(3);
  if (auto clicked = j.click(shown, kEditorWindow); !clicked) return clicked;
  if (auto listed = j.until_shown(wanted, {}, 30); !listed) return listed;
  if (auto clicked = j.click(wanted); !clicked) return clicked;
  j.frames(2);
  if (!j.shows(wanted, kEditorWindow)) return ::testing::AssertionFailure() << wanted << " not taken\n" << j.shown();
  return ::testing::AssertionSuccess();
}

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

// Storage and sleep settings and an analog input edited in a new project survive Save, a New Project and
// Open Project, and Run then sends them: the logger's configuration holds
// them too.
TEST(EditedProjectJourney, StorageSleepAndAnalogEditsSurviveSaveAndOpenAndReachTheLogger) {
  journeys::NetworkLogger logger(journeys::zoz_logger(5555555));
  Journey j;
  const auto codec = std::dynamic_pointer_cast<haldora::app::ProgramCodec>(j.app().project_window.codec);
  ASSERT_TRUE(codec && codec->service());
  ASSERT_TRUE(open_storage_editor(j));
  ASSERT_TRUE(pick(j, "100 MB", "200 MB"));
  ASSERT_TRUE(pick(j, "1 hour", "6 hours"));
  ASSERT_TRUE(j.click("OK", kEditorWindow));
  ASSERT_TRUE(j.until_gone("Max Log Size", kEditorWindow));
  // The sleep settings take effect as they are chosen.
  ASSERT_TRUE(j.click("Sleep", "Configuration"));
  ASSERT_TRUE(j.until_shown("Sleep mode", kEditorWindow));
  j.frames(3);
  const std::string_view mode = j.shows("No Sleep", kEditorWindow) ? "No Sleep" : "Normal Sleep";
  ASSERT_TRUE(pick(j, mode, "Deep Sleep"));
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Sleep mode", kEditorWindow));
  // An analog input: the tool dragged onto the Channels box opens its
  // editor, where the channel is added at another sampling rate.
  {
    const auto tool = rightmost(j, "Analog");
    const auto box = rightmost(j, "Channels");
    ASSERT_TRUE(tool && box) << j.shown();
    j.drag_at(*tool, {box->x + 80.0f, box->y + 30.0f});
    ASSERT_TRUE(j.until_shown("Add Analog Channel"));
    j.frames(3);
    ASSERT_TRUE(j.click("100", "Add Analog Channel"));
    j.press(ImGuiKey_A, true);
    j.type("250");
    ASSERT_TRUE(j.until_shown("250", "Add Analog Channel", 30));
    ASSERT_TRUE(j.click("Add", "Add Analog Channel"));
    j.frames(3);
    ASSERT_TRUE(j.click("Close", "Add Analog Channel"));
    ASSERT_TRUE(j.until_gone("Add Analog Channel"));
  }

  j.command(haldora::app::MenuActionKind::Save);
  // A new project asks first which kind of file to save.
  ASSERT_TRUE(j.until_shown("Project File", "Save As"));
  ASSERT_TRUE(j.click("Project File", "Save As"));
  ASSERT_TRUE(j.click("OK", "Save As"));
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  ASSERT_TRUE(dialog->saves()) << dialog->title();
  const std::filesystem::path path = j.home().path() / "home" / "Edited.zpf";
  j.answer(*dialog, path);
  ASSERT_TRUE(j.frames_until([&] { return std::filesystem::exists(path) && !j.shows("Saving "); }, "the project saved"));

  // Another project in between, then the saved one again.
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.click("Storage", "Configuration"));
  ASSERT_TRUE(j.until_shown("Max Log Size", kEditorWindow));
  ASSERT_TRUE(j.shows("100 MB", kEditorWindow)) << "the new project starts from the defaults\n" << j.shown();
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Max Log Size", kEditorWindow));
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  ASSERT_TRUE(j.click("Storage", "Configuration"));
  ASSERT_TRUE(j.until_shown("Max Log Size", kEditorWindow));
  EXPECT_TRUE(j.shows("200 MB", kEditorWindow)) << j.shown();
  EXPECT_TRUE(j.shows("6 hours", kEditorWindow)) << j.shown();
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Max Log Size", kEditorWindow));
  ASSERT_TRUE(j.click("Sleep", "Configuration"));
  ASSERT_TRUE(j.until_shown("Sleep mode", kEditorWindow));
  EXPECT_TRUE(j.shows("Deep Sleep", kEditorWindow)) << j.shown();
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Sleep mode", kEditorWindow));

  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run_over_the_network(j));
  hp::Project received = hp::new_project();
  hp::add_standard_interfaces(received);
  const std::vector<std::uint8_t> config = logger.emulator().state().config;
  ASSERT_TRUE(codec->service()->load_into(received, config, true));
  EXPECT_EQ(received.storage.max_log_size, 200u << 20);
  EXPECT_EQ(received.storage.max_log_time, 21600u);
  EXPECT_EQ(received.general.sleep_mode, haldora_model::project::kDeepSleep);
  std::vector<std::uint16_t> rates;
  for (const auto& interface : received.interfaces)
    if (const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings))
      for (const auto& analog : inputs->analog) rates.push_back(analog.sampling_rate);
  EXPECT_EQ(rates, std::vector<std::uint16_t>{250});
}

// The analog editor of the Chinese program names its channels in Chinese,
// in the grid rows and in the channel list, and in English again after the
// language is switched with the editor open.
TEST(InputEditorJourney, AnalogChannelsAreNamedInTheLanguageShown) {
  Journey j;
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_gone("Device Configuration"));
  j.frames(3);
  // The Analog tool dropped on the scheme's Channels box (right of the
  // Tools pane's own "通道" group).
  const auto tool = rightmost(j, "模拟量");
  const auto box = rightmost(j, "通道");
  ASSERT_TRUE(tool && box) << j.shown();
  j.drag_at(*tool, {box->x + 80.0f, box->y + 30.0f});
  ASSERT_TRUE(j.until_shown("Add Analog Channel")) << j.shown();
  j.frames(3);
  ASSERT_TRUE(j.click("Add", "Add Analog Channel"));
  // The row added on channel 0, and channel 1 proposed for the next one.
  ASSERT_TRUE(j.until_shown("通道 1", "Add Analog Channel", 30)) << j.shown();
  EXPECT_TRUE(j.shows("通道 0", "Add Analog Channel")) << j.shown();
  EXPECT_FALSE(j.shows("Channel 0")) << j.shown();
  EXPECT_FALSE(j.shows("Channel 1")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::English;
  ASSERT_TRUE(j.until_shown("Channel 1", "Add Analog Channel", 30)) << j.shown();
  EXPECT_TRUE(j.shows("Channel 0", "Add Analog Channel")) << j.shown();
  EXPECT_FALSE(j.shows("通道 0")) << j.shown();
}

}  // namespace


namespace {

// A DBC file of one message with one signal, written where the user keeps
// databases.
std::filesystem::path dbc_file(Journey& j, const std::string& name, std::uint32_t id, const std::string& message) {
  const std::filesystem::path path = j.home().path() / "home" / "dbc" / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
                      << "BO_ " << id << " " << message << ": 8 ECU\n"
                      << " SG_ " << message << "_Value : 0|16@1+ (0.5,0) [0|32000] \"\" Vector__XXX\n\n";
  return path;
}

// The Import DBC button of the Databases pane's strip: the first button,
// one button left of "Delete DBC".
std::optional<ImVec2> import_dbc_button() {
  auto delete_button = strip_button_left_of_separator();
  if (delete_button) delete_button->x -= 26.0f;
  return delete_button;
}

// The file dialog of the Databases pane's Import DBC button; none when the
// pane or the button is not drawn or no dialog opens.
std::optional<journeys::AskedDialog> open_import_dialog(Journey& j) {
  if (!j.click("Project Databases (DBC, LDF, A2L)")) return std::nullopt;
  j.frames(3);
  const auto import_button = import_dbc_button();
  if (!import_button) return std::nullopt;
  j.click_at(*import_button);
  return j.until_dialog();
}

// The bus question that follows an import: the named bus ticked, OK.
::testing::AssertionResult link_to(Journey& j, std::string_view bus) {
  constexpr std::string_view kQuestion = "with the following interfaces";
  if (auto asked = j.until_shown(kQuestion); !asked) return asked;
  j.frames(3);
  if (auto ticked = j.click(bus, kQuestion); !ticked) return ticked;
  if (auto ok = j.click("OK", kQuestion); !ok) return ok;
  return ::testing::AssertionSuccess();
}

// A tool of the Tools pane dragged onto a box of the Configuration pane,
// which opens the tool's editor.
::testing::AssertionResult drop_tool(Journey& j, std::string_view tool, std::string_view box,
                                     std::string_view editor_text) {
  const auto from = rightmost(j, tool);
  const auto to = rightmost(j, box);
  if (!from || !to) return ::testing::AssertionFailure() << tool << " or " << box << " not drawn\n" << j.shown();
  j.drag_at(*from, {to->x + 80.0f, to->y + 30.0f});
  return j.until_shown(editor_text);
}

// The configuration the emulated logger holds, as XML, beside the one the
// program builds from the saved file opened anew: the same, text for text.
void expect_sent_configuration_is_the_saved_one(haldora::app::ProgramCodec& codec, journeys::NetworkLogger& logger,
                                                const std::filesystem::path& path) {
  hp::ProjectOpenOptions options;
  options.codec = std::make_shared<haldora::app::ProgramCodec>(codec.service());
  auto reopened = hp::open_file(path, options);
  ASSERT_TRUE(reopened.has_value());
  auto built = codec.service()->build_xml(*reopened);
  ASSERT_TRUE(built.has_value()) << built.error()->text();
  const std::vector<std::uint8_t> config = logger.emulator().state().config;
  auto sent = codec.service()->to_xml(config);
  ASSERT_TRUE(sent.has_value()) << sent.error()->text();
  EXPECT_EQ(*sent, *built);
}

// The configuration the emulated logger received, read into a project.
hp::Project received_project(haldora::app::ProgramCodec& codec, journeys::NetworkLogger& logger) {
  hp::Project received = hp::new_project();
  hp::add_standard_interfaces(received);
  const std::vector<std::uint8_t> config = logger.emulator().state().config;
  auto loaded = codec.service()->load_into(received, config, true);
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error()->text());
  return received;
}

const haldora_model::buses::CustomSettings* custom_settings_of(const hp::Project& project) {
  for (const auto& interface : project.interfaces)
    if (const auto* custom = std::get_if<haldora_model::buses::CustomSettings>(&interface.settings)) return custom;
  return nullptr;
}

// Two DBC files imported at once and each linked to its own bus, and the
// output bus of the hardware-information messages: all of it survives Save
// As and Open Project, and Run sends the configuration the saved file
// builds.
TEST(EditedProjectJourney, TwoDatabasesAndTheOutputBusReachTheSavedFileAndTheLogger) {
  journeys::NetworkLogger logger(journeys::zoz_logger(5555556));
  // A screen tall enough for the Tools pane's transmitting tools above the
  // Databases pane.
  journeys::JourneyOptions options;
  options.display = {1600.0f, 1200.0f};
  Journey j(options);
  const auto codec = std::dynamic_pointer_cast<haldora::app::ProgramCodec>(j.app().project_window.codec);
  ASSERT_TRUE(codec && codec->service());
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));

  const std::vector<std::filesystem::path> files = {dbc_file(j, "engine.dbc", 0x100, "EngineData"),
                                                    dbc_file(j, "brakes.dbc", 0x200, "BrakeData")};
  auto picked = open_import_dialog(j);
  ASSERT_TRUE(picked) << j.shown();
  ASSERT_TRUE(picked->has("--multiple")) << picked->title();
  j.answer(*picked, files);
  // Each file chosen is asked about in turn.
  ASSERT_TRUE(link_to(j, "CAN 0"));
  ASSERT_TRUE(link_to(j, "CAN 1"));
  ASSERT_TRUE(j.until_gone("with the following interfaces"));
  ASSERT_TRUE(j.until_shown("engine", "Project Databases"));
  ASSERT_TRUE(j.until_shown("brakes", "Project Databases"));

  // The hardware-information messages go out on CAN 1.
  ASSERT_TRUE(j.click("Tools"));
  j.frames(3);
  ASSERT_TRUE(drop_tool(j, "HW Info", "Transmitting", "Output Bus"));
  ASSERT_TRUE(pick(j, "CAN 0", "CAN 1"));
  ASSERT_TRUE(j.click("OK", "Output Bus"));
  ASSERT_TRUE(j.until_gone("Output Bus"));
  EXPECT_TRUE(j.app().project_window.project_modified);

  std::filesystem::path path;
  ASSERT_TRUE(save_new_project(j, "Linked.zpf", path));

  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  // What the reopened window holds, as the database pane and the editors
  // show it.
  ASSERT_TRUE(j.click("Project Databases (DBC, LDF, A2L)"));
  ASSERT_TRUE(j.until_shown("engine", "Project Databases"));
  EXPECT_TRUE(j.shows("brakes", "Project Databases")) << j.shown();
  ASSERT_TRUE(j.click("Configuration"));
  ASSERT_TRUE(j.click("HW Info", "Configuration"));
  ASSERT_TRUE(j.until_shown("Output Bus"));
  j.frames(3);
  EXPECT_TRUE(j.shows("CAN 1", "Output Bus")) << j.shown();
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Output Bus"));

  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run_over_the_network(j));
  expect_sent_configuration_is_the_saved_one(*codec, logger, path);
  // The logger answers the hardware-information requests on CAN 1 alone.
  const hp::Project received = received_project(*codec, logger);
  const auto* custom = custom_settings_of(received);
  ASSERT_NE(custom, nullptr);
  ASSERT_FALSE(custom->triggered_messages.empty()) << "no hardware-information message reached the logger";
  for (const auto& message : custom->triggered_messages) {
    SCOPED_TRACE(message.name.value_or("(unnamed)"));
    EXPECT_EQ((std::array<bool, 4>{message.can0, message.can1, message.can2, message.can3}),
              (std::array<bool, 4>{false, true, false, false}));
  }
  EXPECT_EQ(custom->triggered_messages.front().trigger_identifier, 0x101u);
}

// The SD card settings confirmed with a backup partition and CAN 1 ticked
// for it: CAN 1 gets its Log All item on the scheme (nothing before OK), and
// the configuration saved and sent logs all of CAN 1, at full speed and
// into the backup partition.
TEST(StorageEditorJourney, BusTickedForTheBackupPartitionLogsAllIntoIt) {
  journeys::NetworkLogger logger(journeys::zoz_logger(5555558));
  Journey j;
  const auto codec = std::dynamic_pointer_cast<haldora::app::ProgramCodec>(j.app().project_window.codec);
  ASSERT_TRUE(codec && codec->service());
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(open_storage_editor(j));
  j.frames(3);
  // The Tools pane names its Log All tools; the scheme's items come on top.
  const auto log_all_shown = [&j] {
    return std::ranges::count_if(j.drawn(), [](const auto& run) { return run.text == "Log All"; });
  };
  const auto tools_only = log_all_shown();
  ASSERT_TRUE(j.click("Create Storage Partition for CAN log all data at slower speed", kEditorWindow)) << j.shown();
  j.frames(2);
  ASSERT_TRUE(j.click("CAN1", kEditorWindow)) << j.shown();
  j.frames(2);
  EXPECT_EQ(log_all_shown(), tools_only) << "not before OK\n" << j.shown();
  ASSERT_TRUE(j.click("OK", kEditorWindow));
  ASSERT_TRUE(j.until_gone("Max Log Size", kEditorWindow));
  j.frames(3);
  EXPECT_EQ(log_all_shown(), tools_only + 1) << j.shown();
  EXPECT_TRUE(j.app().project_window.project_modified);

  std::filesystem::path path;
  ASSERT_TRUE(save_new_project(j, "Backup.zpf", path));
  ASSERT_TRUE(run_over_the_network(j));
  expect_sent_configuration_is_the_saved_one(*codec, logger, path);
  const hp::Project received = received_project(*codec, logger);
  EXPECT_EQ(received.storage.downsampling, 1);
  EXPECT_EQ(received.storage.downsample_buses, (std::array<std::uint8_t, 4>{0, 1, 0, 0}));
  EXPECT_EQ(received.storage.downsampling_delays.size(), 1u);
  for (const auto& interface : received.interfaces) {
    if (interface.kind != haldora_model::buses::InterfaceKind::Can) continue;
    const auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->log_all, interface.index == 1 ? 1 : 0) << "CAN " << int(interface.index);
  }
}

}  // namespace

namespace {

// A periodic message and the device channels, each added through its tool
// and its editor (the periodic messages in their own pane, which the
// dropped tool shows): they survive Save As and Open Project, and Run sends
// them to the logger.
TEST(EditedProjectJourney, PeriodicMessageAndDeviceChannelsReachTheSavedFileAndTheLogger) {
  journeys::NetworkLogger logger(journeys::zoz_logger(5555557));
  journeys::JourneyOptions options;
  // Wide enough for every column of the periodic messages grid.
  options.display = {2400.0f, 1200.0f};
  Journey j(options);
  const auto codec = std::dynamic_pointer_cast<haldora::app::ProgramCodec>(j.app().project_window.codec);
  ASSERT_TRUE(codec && codec->service());
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_TRUE(j.click("Tools"));
  j.frames(3);

  // A periodic message sent on CAN 1.
  ASSERT_TRUE(drop_tool(j, "Periodic", "Transmitting", "Period (ms)"));
  j.frames(3);
  ASSERT_TRUE(j.click("Add"));
  j.frames(3);
  // The CAN 1 box of the new row, under its column's heading.
  ASSERT_TRUE(j.click_near("CAN 1", {0.0f, 22.0f}));
  j.frames(3);

  // The device channels: the tool goes with the channels, and the
  // logger's MCU temperature is ticked.
  ASSERT_TRUE(drop_tool(j, "Device", "Channels", "Select device channels"));
  j.frames(3);
  ASSERT_TRUE(j.click("MCU_Temperature", kEditorWindow));
  j.frames(2);
  ASSERT_TRUE(j.click("OK", kEditorWindow));
  ASSERT_TRUE(j.until_gone("Select device channels"));

  EXPECT_TRUE(j.app().project_window.project_modified);

  const auto expect_the_edits = [](const hp::Project& project, std::string_view where) {
    SCOPED_TRACE(where);
    const auto* custom = custom_settings_of(project);
    ASSERT_NE(custom, nullptr);
    ASSERT_EQ(custom->messages.size(), 1u);
    const auto& message = custom->messages.front();
    EXPECT_EQ(message.can_id, 1u);
    EXPECT_EQ(message.period, 100u);
    EXPECT_EQ((std::array<bool, 4>{message.can0, message.can1, message.can2, message.can3}),
              (std::array<bool, 4>{false, true, false, false}));
    const auto device = haldora_model::buses::device_input_of(*custom).device_channels;
    ASSERT_EQ(device.size(), 1u);
    ASSERT_EQ(device.front().parameters.size(), 1u);
    EXPECT_EQ(device.front().parameters.front().Parameter_Type,
              static_cast<std::uint8_t>(haldora_model::buses::Parameter_Type::MCU_Temperature));
  };
  expect_the_edits(j.app().project_window.project, "as edited");

  std::filesystem::path path;
  ASSERT_TRUE(save_new_project(j, "Transmitting.zpf", path));

  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_TRUE(custom_settings_of(j.app().project_window.project)->messages.empty());
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  expect_the_edits(j.app().project_window.project, "opened again");
  // The pane shows the message again.
  ASSERT_TRUE(j.until_shown("0x001"));

  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run_over_the_network(j));
  expect_sent_configuration_is_the_saved_one(*codec, logger, path);
  expect_the_edits(received_project(*codec, logger), "as the logger received them");
}

}  // namespace

namespace {

// At the program's default size the Tools pane shares its column with the
// Databases pane, and the transmitting tools lie below its bottom: the
// palette scrolls, and a tool scrolled into view is dragged as any other.
TEST(ToolsPaneJourney, TransmittingToolsScrollIntoViewAtTheDefaultSize) {
  Journey j;
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  const haldora::dock::PaneKind tools{haldora::dock::PaneTag::Tools, 0};
  ASSERT_TRUE(j.app().dock.pane_rects.contains(tools));
  const ImRect pane = j.app().dock.pane_rects.at(tools);
  const auto inside_pane = [&](std::string_view text) {
    const auto at = j.find(text);
    return at && pane.Contains(*at);
  };
  ASSERT_FALSE(inside_pane("HW Info")) << "the pane is tall enough for every tool: the case is gone\n" << j.shown();
  for (int turn = 0; turn < 10 && !inside_pane("HW Info"); ++turn)
    j.scroll_at({pane.GetCenter().x, pane.Max.y - 40.0f}, -2.0f);
  ASSERT_TRUE(inside_pane("HW Info")) << j.shown();
  EXPECT_TRUE(inside_pane("Periodic"));
  EXPECT_TRUE(inside_pane("Device"));
  ASSERT_TRUE(drop_tool(j, "HW Info", "Transmitting", "Output Bus"));
}

}  // namespace

namespace {

// The middle of a drawn run that is exactly `text` inside the pane's
// rectangle.
std::optional<ImVec2> in_pane(Journey& j, std::string_view text, haldora::dock::PaneTag tag) {
  const auto rect = j.app().dock.pane_rects.find({tag, 0});
  if (rect == j.app().dock.pane_rects.end()) return std::nullopt;
  for (const auto& run : j.drawn()) {
    const ImVec2 middle{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
    if (run.text == text && rect->second.Contains(middle)) return middle;
  }
  return std::nullopt;
}

// The editors that live in panes of their own open from the scheme: the
// Triggers tile shows the Triggers pane, the UDS/CCP module of a bus shows
// that bus's event messages.
TEST(SchemeJourney, ItemsEditedInTheirOwnPanesShowThem) {
  Journey j;
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_FALSE(j.shows("New Trigger")) << j.shown();
  const auto tile = in_pane(j, "Triggers", haldora::dock::PaneTag::Configuration);
  ASSERT_TRUE(tile) << j.shown();
  j.click_at(*tile);
  ASSERT_TRUE(j.until_shown("New Trigger"));

  // A new UDS/CCP module is not selected; its chip clicked is.
  ASSERT_FALSE(j.shows("Event messages CAN 0")) << j.shown();
  const auto tool = in_pane(j, "UDS/CCP", haldora::dock::PaneTag::Tools);
  const auto box = in_pane(j, "CAN0", haldora::dock::PaneTag::Configuration);
  ASSERT_TRUE(tool && box) << j.shown();
  j.drag_at(*tool, {box->x + 80.0f, box->y + 30.0f});
  j.frames(3);
  const auto chip = in_pane(j, "UDS/CCP", haldora::dock::PaneTag::Configuration);
  ASSERT_TRUE(chip) << "no UDS/CCP module on CAN 0\n" << j.shown();
  j.click_at(*chip);
  EXPECT_TRUE(j.until_shown("Event messages CAN 0"));
}

}  // namespace

namespace {

// The strip button whose caption (or, where the strip shows its icons
// alone, whose hover text) is `caption`, found as the user finds it: along
// the strip under the pane's caption bar, the pointer resting on each
// button in turn.
std::optional<ImVec2> strip_button(Journey& j, std::string_view caption, haldora::dock::PaneTag tag) {
  if (const auto shown = in_pane(j, caption, tag)) return shown;
  const auto rect = j.app().dock.pane_rects.find({tag, 0});
  if (rect == j.app().dock.pane_rects.end()) return std::nullopt;
  const ImRect pane = rect->second;
  for (float y = pane.Min.y + 30.0f; y < pane.Min.y + 60.0f; y += 6.0f) {
    for (float x = pane.Min.x + 6.0f; x < pane.Max.x; x += 8.0f) {
      j.point_at({x, y});
      j.frames(2);
      if (j.shows(caption)) return ImVec2{x, y};
    }
  }
  return std::nullopt;
}

// A wizard button, scrolled into the pane's view first when the pane is too
// small to show the whole wizard, then clicked.
::testing::AssertionResult wizard_button(Journey& j, std::string_view caption) {
  const ImRect pane = j.app().dock.pane_rects.at({haldora::dock::PaneTag::Triggers, 0});
  const auto inside = [&] {
    const auto at = in_pane(j, caption, haldora::dock::PaneTag::Triggers);
    // Clear of the pane's bottom edge (and of a scroll bar there).
    return at && at->y < pane.Max.y - 8.0f;
  };
  for (int turn = 0; turn < 10 && !inside(); ++turn) j.scroll_at(pane.GetCenter(), -2.0f);
  const auto at = in_pane(j, caption, haldora::dock::PaneTag::Triggers);
  if (!at || !inside()) return ::testing::AssertionFailure() << caption << " not in the pane\n" << j.shown();
  j.click_at(*at);
  j.frames(2);
  return ::testing::AssertionSuccess();
}

// A trigger made with the mouse in the docked Triggers pane at the
// program's default size: New Trigger, the wizard's pages one after the
// other with Next, and Finish. The trigger is in the project, in the saved
// file, and in the configuration Run sends to the logger.
TEST(TriggerJourney, TriggerMadeInTheDockedPaneReachesTheFileAndTheLogger) {
  journeys::NetworkLogger logger(journeys::zoz_logger(5555558));
  Journey j;
  const auto codec = std::dynamic_pointer_cast<haldora::app::ProgramCodec>(j.app().project_window.codec);
  ASSERT_TRUE(codec && codec->service());
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  const auto tile = in_pane(j, "Triggers", haldora::dock::PaneTag::Configuration);
  ASSERT_TRUE(tile) << j.shown();
  j.click_at(*tile);
  ASSERT_TRUE(j.until_shown("New Trigger"));
  // The pane opens floating; a double click on its caption docks it beside
  // the Configuration pane, where it is smaller than the wizard.
  const haldora::dock::PaneKind triggers{haldora::dock::PaneTag::Triggers, 0};
  ASSERT_TRUE(j.double_click("Triggers", "Triggers"));
  ASSERT_TRUE(j.frames_until(
      [&] { return haldora::dock::tab_place(j.app().dock, triggers) == haldora::dock::TabPlace::Docked; },
      "the Triggers pane docked"));
  j.frames(3);
  const ImRect pane = j.app().dock.pane_rects.at(triggers);
  ASSERT_LT(pane.GetHeight(), 504.0f) << "the docked pane has the whole form's room: the case is gone";

  const auto new_trigger = strip_button(j, "New Trigger", haldora::dock::PaneTag::Triggers);
  ASSERT_TRUE(new_trigger) << j.shown();
  j.click_at(*new_trigger);
  ASSERT_TRUE(j.until_shown("Select Trigger Action"));
  // The name, typed over the proposed one, and the action from its list.
  ASSERT_TRUE(j.click("Trigger 1"));
  j.press(ImGuiKey_A, true);
  j.type("Ignition");
  ASSERT_TRUE(j.click_near("Action:", {140.0f, 0.0f}));
  ASSERT_TRUE(j.until_shown("Stop Logging", {}, 30));
  ASSERT_TRUE(j.click("Start Logging"));
  j.frames(3);
  ASSERT_TRUE(wizard_button(j, "Next"));
  ASSERT_TRUE(j.until_shown("Select Trigger Type", {}, 30));
  // A CAN message on CAN 1.
  ASSERT_TRUE(j.click("CAN 0"));
  ASSERT_TRUE(j.until_shown("CAN 1", {}, 30));
  ASSERT_TRUE(j.click("CAN 1"));
  j.frames(3);
  ASSERT_TRUE(wizard_button(j, "Next"));
  ASSERT_TRUE(j.until_shown("Define Trigger Condition", {}, 30));
  ASSERT_TRUE(j.click_near("0x", {40.0f, 0.0f}));
  j.type("1A2");
  j.frames(2);
  ASSERT_TRUE(wizard_button(j, "Next"));
  ASSERT_TRUE(j.until_shown("Finish Trigger", {}, 30));
  EXPECT_TRUE(j.app().project_window.project.triggers.empty()) << "stored before Finish";
  ASSERT_TRUE(wizard_button(j, "Finish"));
  ASSERT_TRUE(j.until_gone("Finish Trigger", {}, 30));
  // The list shows it.
  ASSERT_TRUE(j.until_shown("Ignition", {}, 30));
  EXPECT_TRUE(j.app().project_window.project_modified);

  const auto expect_the_trigger = [](const hp::Project& project, std::string_view where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(project.triggers.size(), 1u);
    const hp::ProjectTrigger& made = project.triggers.front();
    EXPECT_EQ(made.action, hp::kStartLogging);
    EXPECT_EQ(made.partition_id, 0);
    const auto* message = std::get_if<hp::trigger_source::CanMessage>(&made.source);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->can_id, 0x1A2u);
    EXPECT_EQ(message->bus.number, 1);
  };
  expect_the_trigger(j.app().project_window.project, "as made");
  EXPECT_EQ(j.app().project_window.project.triggers.front().name, "Ignition");

  std::filesystem::path path;
  ASSERT_TRUE(save_new_project(j, "Triggered.zpf", path));
  {
    hp::ProjectOpenOptions options;
    options.codec = std::make_shared<haldora::app::ProgramCodec>(codec->service());
    auto reopened = hp::open_file(path, options);
    ASSERT_TRUE(reopened.has_value());
    expect_the_trigger(*reopened, "in the saved file");
    EXPECT_EQ(reopened->triggers.front().name, "Ignition");
  }

  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run_over_the_network(j));
  expect_sent_configuration_is_the_saved_one(*codec, logger, path);
  expect_the_trigger(received_project(*codec, logger), "as the logger received it");
}

}  // namespace

namespace {

// Texts of the project window already shown when the user switches the
// language: each is written out again in the language now shown.

// The status line's outcome of an open, with the path as it is.
TEST(ProjectLanguageJourney, StatusLineFollowsTheLanguage) {
  Journey j;
  hp::Project project = testkit::config_build::ProjectBuilder().name("Fleet").can_bus(0).build();
  const std::filesystem::path path = saved_project(j, std::move(project), "Fleet.zpf");
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("已打开 " + path.string(), {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("Opened ")) << j.shown();
}

// A project job that ended without sending its outcome (its thread went
// away, as a crashed one does) is reported on the status line by its label;
// switched to Chinese afterwards, label and sentence read in Chinese.
TEST(ProjectLanguageJourney, StoppedJobFollowsTheLanguage) {
  Journey j;
  haldora::project::jobs::JobStart start;
  start.label = "Export";
  haldora::project::jobs::start_job(j.app(), std::move(start), [](haldora::project::JobSender&) {});
  ASSERT_TRUE(j.until_shown("Export: worker stopped")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("导出：工作线程已停止", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("worker stopped")) << j.shown();
}

// A file the library cannot read, chosen with Import DBC, is named in the
// Databases pane with the reason; switched to Chinese, the reason reads in
// Chinese, the path as it is. Its "×" takes it away.
TEST(ProjectLanguageJourney, FailedLibraryImportIsShownInTheLanguageShown) {
  Journey j;
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  const std::filesystem::path broken = j.home().path() / "home" / "dbc" / "notes.txt";
  std::filesystem::create_directories(broken.parent_path());
  std::ofstream(broken) << "not a database\n";

  auto picked = open_import_dialog(j);
  ASSERT_TRUE(picked) << j.shown();
  j.answer(*picked, std::vector<std::filesystem::path>{broken});
  const std::string path = haldora::library::path_text(broken);
  // The pane wraps the message at its edge.
  ASSERT_TRUE(j.until_shown(path + ": not a DBC,")) << j.shown();
  EXPECT_TRUE(j.app().project_window.project.dbc_databases.empty());

  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("ARXML、LDF 或 A2L 文件", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("not a DBC")) << j.shown();

  const auto cross = j.find("\xC3\x97");
  ASSERT_TRUE(cross) << j.shown();
  j.click_at(*cross);
  ASSERT_TRUE(j.until_gone("A2L 文件")) << j.shown();
}

// A file dialog started in Chinese names its job in Chinese over the
// window and in the status bar; switched to English while it is open, both
// read in English, nothing left in the language it was started in.
TEST(ProjectLanguageJourney, OpenDialogLabelFollowsTheLanguage) {
  journeys::JourneyOptions options;
  options.language = haldora::i18n::UiLanguage::Chinese;
  Journey j(options);
  j.command(haldora::app::MenuActionKind::ExportXml);
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  ASSERT_TRUE(j.until_shown("导出", "##busy", 60)) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::English;
  ASSERT_TRUE(j.until_shown("Export", "##busy", 60)) << j.shown();
  EXPECT_FALSE(j.shows("导出")) << j.shown();
  j.answer(*dialog, std::nullopt);
  ASSERT_TRUE(j.until_gone("Export", "##busy"));
}

// A folder bookmarked from the Projects pane while its list cannot be
// written (its file's place is taken by a folder): the bookmark is added,
// and the pane says under its browser why the list was not saved.
TEST(ProjectsPaneJourney, ABookmarkListThatCannotBeSavedSaysWhy) {
  Journey j;
  ASSERT_TRUE(j.app().file_browser.bookmarks_file);
  const std::filesystem::path list = *j.app().file_browser.bookmarks_file;
  std::filesystem::create_directories(list);
  const std::filesystem::path folder = j.home().path() / "home" / "logs";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(j.until_shown("Bookmarks (right-click to add a folder)")) << j.shown();
  const auto header = j.find("Bookmarks (right-click to add a folder)");
  ASSERT_TRUE(header) << j.shown();
  j.click_at(*header, 1);
  ASSERT_TRUE(j.click("Add folder bookmark")) << j.shown();
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  EXPECT_TRUE(dialog->picks_folder());
  j.answer(*dialog, folder);
  ASSERT_TRUE(j.until_shown("Bookmarks: ")) << j.shown();
  EXPECT_EQ(j.app().file_browser.bookmarks, std::vector<std::filesystem::path>{folder});
  EXPECT_TRUE(std::filesystem::is_directory(list));
}

// The IMU mapping pane on the open project: its status after a reset reads
// in the language shown, also after a switch while it stands.
TEST(ImuMappingJourney, AStatusShownFollowsTheLanguage) {
  Journey j;
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  j.command(haldora::app::MenuActionKind::ImuMapping);
  ASSERT_TRUE(j.until_shown("Target:", "IMU Mapping")) << j.shown();
  ASSERT_TRUE(j.click("Project", "IMU Mapping")) << j.shown();
  ASSERT_TRUE(j.until_shown("More options", {}, 200)) << j.shown();
  ASSERT_TRUE(j.click("More options")) << j.shown();
  ASSERT_TRUE(j.until_shown("Reset to defaults")) << j.shown();
  ASSERT_TRUE(j.click("Reset to defaults")) << j.shown();
  ASSERT_TRUE(j.until_shown("Reset to no mapping.")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("已重置为无映射。", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("Reset to no mapping.")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::English;
  ASSERT_TRUE(j.until_shown("Reset to no mapping.", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("已重置为无映射。")) << j.shown();
}

}  // namespace

namespace {

// Every text drawn inside a pane, top to bottom and left to right, with the
// pointer resting outside the window so that no hover text joins them.
std::vector<std::string> pane_texts(Journey& j, haldora::dock::PaneTag tag) {
  j.point_at({-50.0f, -50.0f});
  j.frames(3);
  std::vector<std::string> texts;
  const auto rect = j.app().dock.pane_rects.find({tag, 0});
  if (rect == j.app().dock.pane_rects.end()) return texts;
  std::vector<testkit::gui::DrawnRun> runs;
  for (const auto& run : j.drawn()) {
    const ImVec2 middle{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
    if (rect->second.Contains(middle)) runs.push_back(run);
  }
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
    if (std::abs(a.min.y - b.min.y) > 2.0f) return a.min.y < b.min.y;
    return a.min.x < b.min.x;
  });
  for (const auto& run : runs) texts.push_back(run.text);
  return texts;
}

// The scheme's CAN 0 box and the event messages of CAN 0 as the user left
// them before Save show the same after Open: no chip the user did not add,
// no value changed, the rows in their order.
TEST(ReopenedProjectJourney, ShowsWhatWasSaved) {
  journeys::JourneyOptions options;
  options.display = {2400.0f, 1200.0f};
  Journey j(options);
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_TRUE(j.click("Tools"));
  j.frames(3);
  const auto tool = in_pane(j, "UDS/CCP", haldora::dock::PaneTag::Tools);
  const auto box = in_pane(j, "CAN0", haldora::dock::PaneTag::Configuration);
  ASSERT_TRUE(tool && box) << j.shown();
  j.drag_at(*tool, {box->x + 80.0f, box->y + 30.0f});
  j.frames(3);
  const auto chip = in_pane(j, "UDS/CCP", haldora::dock::PaneTag::Configuration);
  ASSERT_TRUE(chip) << j.shown();
  j.click_at(*chip);
  ASSERT_TRUE(j.until_shown("Event messages CAN 0"));
  // Two single commands and one repeatable one, as a user adds them.
  for (const char* list : {"Single", "Single", "Repeatable"}) {
    ASSERT_TRUE(j.click("Add", "Event messages"));
    ASSERT_TRUE(j.until_shown(list));
    ASSERT_TRUE(j.click(list));
    j.frames(3);
  }
  const auto events_before = pane_texts(j, haldora::dock::PaneTag::EventMessages);
  ASSERT_TRUE(j.click("Configuration"));
  j.frames(3);
  const auto scheme_before = pane_texts(j, haldora::dock::PaneTag::Configuration);

  std::filesystem::path path;
  ASSERT_TRUE(save_new_project(j, "Reopened.zpf", path));
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  ASSERT_TRUE(j.click("Configuration"));
  j.frames(3);
  EXPECT_EQ(pane_texts(j, haldora::dock::PaneTag::Configuration), scheme_before);
  const auto reopened_chip = in_pane(j, "UDS/CCP", haldora::dock::PaneTag::Configuration);
  ASSERT_TRUE(reopened_chip) << j.shown();
  j.click_at(*reopened_chip);
  ASSERT_TRUE(j.until_shown("Event messages CAN 0"));
  j.frames(3);
  EXPECT_EQ(pane_texts(j, haldora::dock::PaneTag::EventMessages), events_before);
}

}  // namespace

namespace {

// The middles of the drawn runs that are exactly `text` inside the pane, in
// drawing order (the Tools pane shows "Log All" twice: CAN, then LIN).
std::vector<ImVec2> all_in_pane(Journey& j, std::string_view text, haldora::dock::PaneTag tag) {
  std::vector<ImVec2> found;
  const auto rect = j.app().dock.pane_rects.find({tag, 0});
  if (rect == j.app().dock.pane_rects.end()) return found;
  for (const auto& run : j.drawn()) {
    const ImVec2 middle{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
    if (run.text == text && rect->second.Contains(middle)) found.push_back(middle);
  }
  return found;
}

// One tool of the palette dropped on a box of the scheme and left as it
// came: an editor that opens is closed at once with nothing typed.
struct EmptyTool {
  std::string_view tool;
  std::size_t nth;  // which tile of that caption
  std::string_view box;
};

::testing::AssertionResult drop_and_leave(Journey& j, const EmptyTool& drop) {
  const auto tiles = all_in_pane(j, drop.tool, haldora::dock::PaneTag::Tools);
  const auto boxes = all_in_pane(j, drop.box, haldora::dock::PaneTag::Configuration);
  if (tiles.size() <= drop.nth || boxes.empty())
    return ::testing::AssertionFailure() << drop.tool << " or " << drop.box << " not drawn\n" << j.shown();
  j.drag_at(tiles[drop.nth], {boxes.front().x + 80.0f, boxes.front().y + 30.0f});
  j.frames(4);
  if (editor_window() != nullptr) {
    j.press(ImGuiKey_Escape);
    j.frames(4);
  }
  return ::testing::AssertionSuccess();
}

// Every tool of the palette on its box.
const std::vector<EmptyTool> kEveryTool = {
    {"J1939", 0, "CAN2"},           {"Errors", 0, "CAN2"},           {"Filter", 0, "CAN1"},
    {"Log All", 0, "CAN0"},         {"UDS/CCP", 0, "CAN3"},          {"Log All", 1, "LIN0"},
    {"Schedule", 0, "LIN1"},        {"Analog", 0, "Channels"},       {"Dig In", 0, "Channels"},
    {"Accel", 0, "Channels"},       {"Gyro", 0, "Channels"},         {"GNSS", 0, "Channels"},
    {"Orientation", 0, "Channels"}, {"IMU Mapping", 0, "Channels"},  {"Device", 0, "Channels"},
    {"Periodic", 0, "Transmitting"}, {"HW Info", 0, "Transmitting"}, {"Snapshot", 0, "Transmitting"},
};

// A new project with the tools dropped on their boxes and left as they
// came. The scheme as drawn then, in reading order.
std::vector<std::string> scheme_with_tools_left_empty(Journey& j, const std::vector<EmptyTool>& drops) {
  j.command(haldora::app::MenuActionKind::NewProject);
  EXPECT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  EXPECT_TRUE(j.click("Tools"));
  j.frames(3);
  for (const EmptyTool& drop : drops) EXPECT_TRUE(drop_and_leave(j, drop)) << drop.tool;
  EXPECT_TRUE(j.click("Configuration"));
  j.frames(3);
  return pane_texts(j, haldora::dock::PaneTag::Configuration);
}

// How many of the drawn texts are `text`.
std::size_t count_of(const std::vector<std::string>& texts, std::string_view text) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Items that hold nothing yet (a J1939 list without a PGN, an analog block
// without a channel, a periodic table without a row, ...) come back after
// Save As, a restart and Open, each in its box and in its place, with the
// Bus chip of each bus box that holds one.
TEST(ReopenedProjectJourney, EveryToolLeftEmptyComesBackAfterARestart) {
  journeys::JourneyOptions options;
  options.display = {2400.0f, 1200.0f};
  Journey j(options);
  const auto scheme_before = scheme_with_tools_left_empty(j, kEveryTool);
  if (::testing::Test::HasFailure()) return;
  // Each tool's chip is there before the save, and each bus box with items
  // shows its Bus chip (CAN 0 to 3, LIN 0 and 1).
  for (std::string_view chip : {"J1939", "Errors", "Filter", "UDS/CCP", "Schedule", "Analog", "Dig In", "Accel",
                                "Gyro", "GNSS", "Orientation", "IMU Mapping", "Device", "Periodic", "HW Info",
                                "Snapshot"}) {
    EXPECT_EQ(count_of(scheme_before, chip), 1u) << chip << "\n" << j.shown();
  }
  EXPECT_EQ(count_of(scheme_before, "Log All"), 2u) << j.shown();
  EXPECT_EQ(count_of(scheme_before, "Bus"), 6u) << j.shown();

  std::filesystem::path path;
  ASSERT_TRUE(save_new_project(j, "Empty.zpf", path));
  j.restart();
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  ASSERT_TRUE(j.click("Configuration"));
  j.frames(3);
  EXPECT_EQ(pane_texts(j, haldora::dock::PaneTag::Configuration), scheme_before);
}

// The members of a project file in their stored order: name and content.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> members_of(const std::filesystem::path& path) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  auto entries = hp::read_archive_file(path);
  EXPECT_TRUE(entries.has_value()) << path;
  if (!entries) return out;
  for (auto& entry : *entries) out.emplace_back(entry.name, std::move(entry.content));
  return out;
}

// The members of two saves of one project, compared in order, name and
// content; a member that differs is shown whole.
void expect_same_members(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& before,
                         const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& after,
                         std::string_view which) {
  SCOPED_TRACE(which);
  ASSERT_FALSE(before.empty());
  std::vector<std::string> before_names, after_names;
  for (const auto& [name, content] : before) before_names.push_back(name);
  for (const auto& [name, content] : after) after_names.push_back(name);
  ASSERT_EQ(after_names, before_names);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (after[i].second == before[i].second) continue;
    ADD_FAILURE() << before[i].first << " changed:\n--- before\n"
                  << std::string(before[i].second.begin(), before[i].second.end()) << "\n--- after\n"
                  << std::string(after[i].second.begin(), after[i].second.end());
  }
}

// Save, restart, Open and Save again with nothing changed: the file holds
// the same members, byte for byte, in the same order; the configuration in
// it keeps every UID and message order. Only the members a save writes
// afresh may carry another time stamp, so the members are compared, not the
// file's bytes.
TEST(ReopenedProjectJourney, SaveOpenSaveWritesTheSameMembers) {
  journeys::JourneyOptions options;
  options.display = {2400.0f, 1200.0f};
  Journey j(options);
  scheme_with_tools_left_empty(j, kEveryTool);
  if (::testing::Test::HasFailure()) return;
  std::filesystem::path path;
  ASSERT_TRUE(save_new_project(j, "Again.zpf", path));
  const auto first = members_of(path);
  ASSERT_FALSE(first.empty());

  j.restart();
  ASSERT_TRUE(open_project(j, path));
  ASSERT_TRUE(j.until_shown("Opened " + path.string()));
  const auto written = std::filesystem::last_write_time(path);
  j.command(haldora::app::MenuActionKind::Save);
  ASSERT_TRUE(j.until_shown("Saved " + path.string()));
  ASSERT_NE(std::filesystem::last_write_time(path), written) << "the second save wrote nothing";
  expect_same_members(first, members_of(path), "the save after the restart");
}

// A project with configured items on every kind of box: CAN 0 at 250 kbit/s
// filtering two ranges in hardware, J1939 PGNs and errors on CAN 1, Log All
// on CAN 2, every input on the channels, a periodic message on CAN 1.
hp::Project configured_project() {
  namespace hb = haldora_model::buses;
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  const auto at = [&](hb::InterfaceKind kind, std::uint8_t index) -> hp::ProjectInterface& {
    return *std::find_if(p.interfaces.begin(), p.interfaces.end(),
                         [&](const auto& i) { return i.kind == kind && i.index == index; });
  };
  const auto add = [](hp::ProjectInterface& i, std::uint8_t kind) {
    hb::push_bus_database(i.databases, kind).type_text = std::string(haldora::project::default_item_name(kind));
  };
  using K = haldora::project::SchemeItemKind;
  auto& can0 = at(hb::InterfaceKind::Can, 0);
  auto& bus0 = std::get<hb::BusSettings>(can0.settings);
  bus0.bit_rate = 250000;
  bus0.hardware_filtering = 1;
  bus0.hardware_filters = {{std::nullopt, 0, 0x100, 0x1FF, 1, 0, 1, 0, 0}, {std::nullopt, 1, 0x700, 0x7FF, 1, 0, 1, 0, 0}};
  add(can0, haldora::project::kind_byte(K::Filter));
  auto& can1 = at(hb::InterfaceKind::Can, 1);
  auto& bus1 = std::get<hb::BusSettings>(can1.settings);
  bus1.j1939_filters = {{0xFEF1, 0x00, 0xFF, 1}, {0xF004, 0x03, 0xFF, 1}};
  bus1.log_can_errors = 1;
  add(can1, haldora::project::kind_byte(K::J1939));
  add(can1, haldora::project::kind_byte(K::Errors));
  auto& can2 = at(hb::InterfaceKind::Can, 2);
  std::get<hb::BusSettings>(can2.settings).log_all = 1;
  add(can2, haldora::project::kind_byte(K::LogAll));
  auto& channels = at(hb::InterfaceKind::Channels, 0);
  channels.settings = testkit::config_build::every_input();
  for (K kind : {K::DigIn, K::Analog, K::Accel, K::Gyro, K::Gnss, K::Orientation, K::ImuMapping, K::Thermocouple})
    add(channels, haldora::project::kind_byte(kind));
  auto& output = at(hb::InterfaceKind::Custom, 0);
  hb::CustomSettings& custom = std::get<hb::CustomSettings>(output.settings);
  hp::PeriodicMessage message;
  message.name = "Ping";
  message.can_id = 0x321;
  message.dlc = 8;
  message.data.assign(8, 0);
  message.can1 = true;
  message.period = 100;
  message.uid = 1;
  custom.messages.push_back(message);
  add(output, haldora::project::kind_byte(K::Periodic));
  return p;
}

// A project made with an earlier session, with configured items everywhere:
// Open and Save, then restart, Open and Save again. Both saves store the
// same members in the same order, the configuration with the same UIDs and
// message order.
TEST(ReopenedProjectJourney, ConfiguredProjectSavedTwiceIsTheSame) {
  journeys::JourneyOptions options;
  options.display = {2400.0f, 1200.0f};
  Journey j(options);
  const auto path = saved_project(j, configured_project(), "Configured.zpf");
  const auto first = members_of(path);
  const auto save_opened = [&](std::string_view when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(open_project(j, path));
    EXPECT_TRUE(j.until_shown("Opened " + path.string()));
    EXPECT_TRUE(j.until_gone("Saving "));
    j.command(haldora::app::MenuActionKind::Save);
    EXPECT_TRUE(j.until_shown("Saved " + path.string()));
    return members_of(path);
  };
  const auto second = save_opened("first open");
  j.restart();
  const auto third = save_opened("after the restart");
  expect_same_members(first, second, "the first open's save");
  expect_same_members(first, third, "the save after the restart");
}

// Save As XML while items hold nothing yet: before the file is picked, the
// program names each such item and says the project file keeps them; No
// saves nothing, Yes goes on to the file dialog and writes the XML.
TEST(ReopenedProjectJourney, XmlSaveNamesTheItemsItCannotKeepBeforeSaving) {
  journeys::JourneyOptions options;
  options.display = {2400.0f, 1200.0f};
  Journey j(options);
  scheme_with_tools_left_empty(j, {{"J1939", 0, "CAN2"}, {"Analog", 0, "Channels"}, {"Accel", 0, "Channels"}});
  if (::testing::Test::HasFailure()) return;
  const auto save_as_xml = [&]() -> ::testing::AssertionResult {
    j.command(haldora::app::MenuActionKind::Save);
    if (auto shown = j.until_shown("XML File", "Save As"); !shown) return shown;
    if (auto clicked = j.click("XML File", "Save As"); !clicked) return clicked;
    return j.click("OK", "Save As");
  };
  constexpr std::string_view kQuestion = "Save as XML anyway?";
  ASSERT_TRUE(save_as_xml());
  ASSERT_TRUE(j.until_shown(kQuestion));
  const auto said = j.texts(kQuestion);
  const std::string text = fmt::format("{}", fmt::join(said, "\n"));
  // The empty ones are named; the accelerometer, which starts with its
  // settings, is not.
  EXPECT_NE(text.find("CAN2: J1939"), std::string::npos) << j.shown();
  EXPECT_NE(text.find("Channels: Analog"), std::string::npos) << j.shown();
  EXPECT_EQ(text.find("Accel"), std::string::npos) << j.shown();
  ASSERT_TRUE(j.click("No", kQuestion));
  ASSERT_TRUE(j.until_shown("Save cancelled"));
  EXPECT_TRUE(j.dialogs_asked().empty()) << "a file dialog opened after No";

  ASSERT_TRUE(save_as_xml());
  ASSERT_TRUE(j.until_shown(kQuestion));
  ASSERT_TRUE(j.click("Yes", kQuestion));
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog && dialog->saves()) << j.shown();
  const std::filesystem::path path = j.home().path() / "home" / "Empty.xml";
  std::filesystem::create_directories(path.parent_path());
  j.answer(*dialog, path);
  ASSERT_TRUE(j.until_shown("Saved " + path.string()));
  EXPECT_TRUE(std::filesystem::exists(path));

  // Save writes the project's XML file again: the same question first, and
  // No leaves the file as it was.
  const auto written = std::filesystem::last_write_time(path);
  const auto contents = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = contents();
  const std::size_t asked = j.dialogs_asked().size();
  j.command(haldora::app::MenuActionKind::Save);
  ASSERT_TRUE(j.until_shown(kQuestion)) << j.shown();
  EXPECT_NE(fmt::format("{}", fmt::join(j.texts(kQuestion), "\n")).find("CAN2: J1939"), std::string::npos);
  ASSERT_TRUE(j.click("No", kQuestion));
  ASSERT_TRUE(j.until_shown("Save cancelled"));
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(j.dialogs_asked().size(), asked) << "a file dialog opened for the project's own file";
  j.command(haldora::app::MenuActionKind::Save);
  ASSERT_TRUE(j.until_shown(kQuestion));
  ASSERT_TRUE(j.click("Yes", kQuestion));
  ASSERT_TRUE(j.frames_until([&] { return std::filesystem::last_write_time(path) != written; }, "the XML written again"));
}

}  // namespace
