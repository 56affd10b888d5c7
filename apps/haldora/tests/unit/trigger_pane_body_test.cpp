// The Triggers pane over the App's project: edits reach the project only
// while it may be edited, and another project starts the pane afresh.

#include <gtest/gtest.h>

#include "editors/triggers/records.hpp"
#include "project/triggers_pane.hpp"
#include "project_fixture.hpp"

namespace trigger_pane_body_test {

TEST(TriggersPaneBody, EditsAnEditableProjectOnlyAndForgetsAnotherProjectsState) {
  project_test::ProjectBench bench;
  auto& app = bench.app;
  auto& triggers = app.project_window.project.triggers;
  triggers.emplace_back();  // nameless: the pane names it
  const auto draw = [&](haldora::gui::DrawArea& area) { haldora::project::triggers_pane_body(app, area); };

  bench.harness.frame(draw);
  EXPECT_FALSE(triggers[0].name.has_value()) << "no codec, no loaded configuration: nothing changes";
  EXPECT_FALSE(app.project_window.project_modified);

  bench.give_codec();
  app.project_window.configuration_loaded = true;
  bench.harness.frame(draw);
  EXPECT_EQ(triggers[0].name, "Trigger 1");

  app.triggers.pane.wizard = haldora::editors::triggers::new_trigger_row(1, 1);
  app.triggers.pane.selected = 0;
  bench.harness.frame(draw);
  EXPECT_TRUE(app.triggers.pane.wizard.has_value());

  ++app.project_window.generation;  // another project installed
  bench.harness.frame(draw);
  EXPECT_FALSE(app.triggers.pane.wizard.has_value());
  EXPECT_FALSE(app.triggers.pane.selected.has_value());
}

}  // namespace trigger_pane_body_test
