// The project window as a user meets it: projects opened from their files
// with what the open found wrong shown, and the panes that edit the project
// while a job holds it.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "haldora_model/project/save.hpp"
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

// File > Open Project…, the file chosen in the dialog.
::testing::AssertionResult open_project(Journey& j, const std::filesystem::path& path) {
  if (auto opened = j.menu("File", "Open Project…"); !opened) return opened;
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

}  // namespace
