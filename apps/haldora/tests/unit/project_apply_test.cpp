#include "project/apply.hpp"

#include <gtest/gtest.h>

#include "haldora_model/buses.hpp"
#include "project_fixture.hpp"

namespace project_apply_test {

namespace jobs = haldora::project::jobs;
namespace job_result = haldora::project::job_result;
namespace dialog = haldora::project::dialog;
using haldora::project::ProjectJobResult;
using haldora_model::project::Project;

// Starts from a new project with the standard interfaces and adds one default geofence to each
// interface whose settings are InputSettings, because geofences live in that settings type.
Project with_geofence() {
  Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  for (auto& interface : project.interfaces) {
    if (auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings))
      inputs->geofences.emplace_back();
  }
  return project;
}

std::string dialog_text(const haldora::app::App& app) {
  const auto& pending = app.project_window.project_dialog;
  if (!pending) return "<none>";
  if (const auto* info = std::get_if<dialog::Information>(&*pending)) return "info: " + info->text;
  if (const auto* error = std::get_if<dialog::ErrorMessage>(&*pending)) return "error: " + error->text.english();
  return "other";
}

struct StatusCase {
  const char* name;
  ProjectJobResult result;
  bool geofences;
  std::string status;
  bool status_is_error;
  std::string dialog;
};

TEST(ProjectApply, StatusLineAndMessagePerKind) {
  // Published looks for geofences in the window's own project and puts the note after a blank line
  // in the dialog; when publishing failed, the same geofences add nothing to the error.
  const std::string note = "Geofencing starts after the logger is power-cycled (switched fully off and on again).";
  const std::vector<StatusCase> cases{
      {"status text", job_result::StatusText{haldora::i18n::Text::verbatim("Checked")}, false, "Checked", false, "<none>"},
      {"sent", job_result::ConfigurationSent{haldora::i18n::Text::known("Configuration sent"), "Cfg"}, false, "Configuration sent", false,
       "info: Configuration sent"},
      {"exported xml", job_result::Exported{"out/a.xml", false}, false, "Exported out/a.xml", false, "<none>"},
      {"exported zvc", job_result::Exported{"out/a.zvc", true}, false, "Exported out/a.zvc", false, "<none>"},
      {"published", job_result::Published{false, "Published"}, false, "<none>", false, "info: Published"},
      {"published with geofences", job_result::Published{false, "Published"}, true, "<none>", false,
       "info: Published\n\n" + note},
      {"publish failed", job_result::Published{true, "No access"}, true, "<none>", false, "error: No access"},
      {"cloud copy kept", job_result::CloudConfigurationReplaced{std::unexpected(std::string("denied")), {}}, false,
       "Configuration uploaded; the cloud copy was not changed: denied", true, "<none>"},
      {"cloud copy replaced", job_result::CloudConfigurationReplaced{std::string("ok"), {}}, false,
       "Configuration uploaded; the cloud copy was overwritten too", false, "<none>"},
      {"save cancelled", job_result::FilePicked{1, 0, std::optional<std::filesystem::path>{}}, false,
       "Save cancelled", false, "<none>"},
      {"open cancelled", job_result::FilePicked{0, 0, std::optional<std::filesystem::path>{}}, false, "<none>", false,
       "<none>"},
  };
  for (const auto& c : cases) {
    project_test::ProjectBench bench;
    if (c.geofences) bench.app.project_window.project = with_geofence();
    jobs::apply_result(bench.app, c.result, std::nullopt);
    EXPECT_EQ(bench.status(), c.status) << c.name;
    EXPECT_EQ(bench.app.project_window.project_status_is_error, c.status_is_error) << c.name;
    EXPECT_EQ(dialog_text(bench.app), c.dialog) << c.name;
    EXPECT_TRUE(bench.app.project_window.jobs.empty()) << c.name;
  }
}

// The send results keep what the logger holds: the sent name, and whether
// the logger holds the project as it stands (not when it was changed
// meanwhile). A failed cloud copy still means the logger took it.
TEST(ProjectApply, SendResultsKeepWhatTheLoggerHolds) {
  haldora::device::SendPlan plan;
  plan.name = "Plan cfg";
  // The window's project gets no geofences in this test, so the power-cycle note of the last case
  // has to come from the plan that was sent.
  haldora::device::SendPlan fenced = plan;
  fenced.project = with_geofence();
  const std::string note = "Geofencing starts after the logger is power-cycled (switched fully off and on again).";
  const struct {
    const char* name;
    ProjectJobResult result;
    bool modified;
    std::string sent;
    bool holds;
    std::string status;
  } cases[] = {
      {"sent", job_result::ConfigurationSent{haldora::i18n::Text::known("Configuration sent"), "Cfg"}, false, "Cfg", true, "Configuration sent"},
      {"sent after a change", job_result::ConfigurationSent{haldora::i18n::Text::known("Configuration sent"), "Cfg"}, true, "Cfg", false,
       "Configuration sent"},
      {"cloud copy kept", job_result::CloudConfigurationReplaced{std::unexpected(std::string("denied")), plan}, false,
       "Plan cfg", true, "Configuration uploaded; the cloud copy was not changed: denied"},
      {"cloud copy replaced with geofences", job_result::CloudConfigurationReplaced{std::string("ok"), fenced}, true,
       "Plan cfg", false, "Configuration uploaded; the cloud copy was overwritten too. " + note},
  };
  for (const auto& c : cases) {
    project_test::ProjectBench bench;
    auto& window = bench.app.project_window;
    window.last_sent_name = window.name_on_logger = "before";
    // The flag starts as the opposite of the expected value and both names start as "before", so a
    // result that does not write them fails. The flag follows the negation of project_modified: an
    // unmodified project ends up as held, a modified one as not held.
    window.logger_holds_project = !c.holds;
    window.project_modified = c.modified;
    jobs::apply_result(bench.app, c.result, std::nullopt);
    EXPECT_EQ(window.last_sent_name, c.sent) << c.name;
    EXPECT_EQ(window.name_on_logger, c.sent) << c.name;
    EXPECT_EQ(window.logger_holds_project, c.holds) << c.name;
    EXPECT_EQ(bench.status(), c.status) << c.name;
  }
}

TEST(ProjectApply, OpenedInstallsTheProjectAndKeepsItsFile) {
  project_test::ProjectBench bench;
  bench.give_codec();
  Project project = haldora_model::project::new_project();
  project.name = "Truck A";
  project.source_file = "files/Truck A.zpf";
  bench.app.project_window.project_modified = true;
  // The generation is read before the result is applied, since the opened project must count as a
  // new one and raise it by exactly one.
  const auto generation = bench.app.project_window.generation;
  jobs::apply_result(bench.app, job_result::Opened{"files/Truck A.zpf", project}, std::nullopt);
  const auto& window = bench.app.project_window;
  EXPECT_EQ(window.project.name, "Truck A");
  EXPECT_EQ(window.generation, generation + 1);
  EXPECT_FALSE(window.project_modified);
  EXPECT_TRUE(window.configuration_loaded);
  ASSERT_TRUE(window.current_file.has_value());
  EXPECT_EQ(*window.current_file, "files/Truck A.zpf");
  EXPECT_EQ(bench.status(), "Opened files/Truck A.zpf");
  EXPECT_EQ(dialog_text(bench.app), "<none>");
}

// A save hands back the project it wrote, and that replaces the window's project, here giving it
// the name "Saved one". The generation still stays the same, unlike after Opened, because it is
// the same project and jobs record the generation they were started with.
TEST(ProjectApply, SavedKeepsTheGenerationAndRunsTheFollowUp) {
  project_test::ProjectBench bench;
  bench.app.project_window.project_modified = true;
  const auto generation = bench.app.project_window.generation;
  Project saved = haldora_model::project::new_project();
  saved.name = "Saved one";
  jobs::apply_result(bench.app, job_result::Saved{"p.zpf", saved}, std::nullopt);
  EXPECT_EQ(bench.app.project_window.project.name, "Saved one");
  EXPECT_EQ(bench.app.project_window.generation, generation);
  EXPECT_EQ(bench.status(), "Saved p.zpf");

  // The follow-up runs after the save: here the exit it asked for.
  jobs::apply_result(bench.app, job_result::Saved{"p.zpf", saved}, haldora::project::request::Exit{});
  // The Exit request passed as follow-up leaves its mark in close_confirmed; the first call, with
  // nullopt, had no request to run.
  EXPECT_TRUE(bench.app.project_window.close_confirmed);
}

TEST(ProjectApply, LoggerConfigurationIsInstalledWithoutAFile) {
  project_test::ProjectBench bench;
  // An earlier file name is planted so the test can see it dropped: a configuration read from the
  // logger has no file of its own, and a leftover name would tie it to old.zpf.
  bench.app.project_window.current_file = "old.zpf";
  Project loaded = haldora_model::project::new_project();
  loaded.name = "On logger";
  jobs::apply_result(bench.app, job_result::LoggerConfigurationLoaded{loaded}, std::nullopt);
  EXPECT_EQ(bench.status(), "Loaded the logger configuration On logger");
  EXPECT_FALSE(bench.app.project_window.current_file.has_value());
  EXPECT_TRUE(bench.app.project_window.configuration_loaded);
  EXPECT_EQ(bench.app.project_window.name_on_logger, "On logger");
  EXPECT_TRUE(bench.app.project_window.logger_holds_project);
  EXPECT_FALSE(bench.app.project_window.project_modified);
}

}  // namespace project_apply_test
