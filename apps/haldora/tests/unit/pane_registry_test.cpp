/*
 * Checks the pane table against the tag enumeration, the stored ids and the default arrangement,
 * then checks the wiring of the program's state. The table tests only read shared descriptions;
 * the last test builds an app on a temporary folder, looks inside its callbacks and plants a
 * worker by hand, so that the exit hooks have something to stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "app/app.hpp"
#include "dock/registry.hpp"
#include "dock/state.hpp"
#include "project/apply.hpp"
#include "project/from_log.hpp"
#include "testkit/temp_dir.hpp"

namespace pane_registry_test {

using haldora::app::describe;
using haldora::app::pane_at;
using haldora::app::pane_registry;
using haldora::app::PanePlace;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;

TEST(PaneRegistry, EveryKindIsDescribedOnceInTagOrder) {
  // The counter starts at the first tag and rises by one per row, so a gap, a duplicate or a
  // swapped pair fails at the row where it occurs.
  unsigned expected = static_cast<unsigned>(PaneTag::Projects);
  for (const auto& description : pane_registry()) {
    EXPECT_EQ(static_cast<unsigned>(description.tag), expected);
    EXPECT_FALSE(description.id.empty());
    ++expected;
  }
  // Rows missing from the end of the table pass the loop unnoticed; only this final count catches
  // them.
  EXPECT_EQ(expected, static_cast<unsigned>(PaneTag::WebPortal) + 1);
}

TEST(PaneRegistry, StoredIdsAreUniqueAndReadBack) {
  std::set<std::string> ids;
  for (const PaneKind& pane : haldora::dock::standard_panes()) {
    const std::string id(haldora::dock::pane_id(pane));
    // insert reports false in second when the id is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_EQ(haldora::dock::pane_from_id(id), pane) << id;
  }
  EXPECT_EQ(ids.size(), haldora::dock::kStandardPaneCount);
}

TEST(PaneRegistry, EachDockedPlaceOfTheDefaultArrangementHasOnePane) {
  for (const PanePlace place : {PanePlace::LeftEdge, PanePlace::ToolColumn, PanePlace::ToolColumnLower,
                                PanePlace::ConfigurationColumn}) {
    int holders = 0;
    for (const auto& description : pane_registry()) holders += description.place == place ? 1 : 0;
    EXPECT_EQ(holders, 1) << static_cast<int>(place);
    // With a single holder per place, pane_at and describe must lead back to the place they
    // started from.
    EXPECT_EQ(describe(pane_at(place)).place, place);
  }
}

TEST(PaneRegistry, TagOutsideTheTableGetsAnEmptyDescription) {
  const auto& none = describe(haldora::dock::kNoPane);
  EXPECT_TRUE(none.id.empty());
  EXPECT_EQ(none.body, nullptr);
}

// The program's state gets the families' start-up wiring, and the exit step
// reaches a family's worker that is still running.
TEST(FamilyHooks, StartWiresTheFamiliesAndExitStopsTheirWorkers) {
  namespace project = haldora::project;
  testkit::TempDir dir;
  haldora::app::App app = haldora::app::new_app({std::nullopt, dir.path()});
  using LogJob = project::JobBody (*)(std::string, project::CodecHandle);
  using ApplyResult = void (*)(haldora::app::App&, project::ProjectJobResult, std::optional<project::ProjectRequest>);
  // target returns null unless the stored callable has exactly this type, so a lambda wrapping the
  // same function would fail the null checks below. Those checks must come before the pointers are
  // dereferenced.
  const auto* log_job = app.project_window.seams.log_job.target<LogJob>();
  const auto* apply_result = app.project_window.seams.apply_job_result.target<ApplyResult>();
  ASSERT_NE(log_job, nullptr);
  ASSERT_NE(apply_result, nullptr);
  EXPECT_EQ(*log_job, &project::jobs::project_from_log_job);
  EXPECT_EQ(*apply_result, &project::jobs::apply_result);
  EXPECT_EQ(app.imu_mapping.data_folder, dir.path());

  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::pro_health::ProSshEvent>();
  // The flag is shared with the worker and the test keeps its own reference, so it can still be
  // read after the exit hooks, whatever they do with the worker.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  app.pro_health.worker.emplace(haldora::pro_health::SshWorker{std::move(receiver), stop});
  // The frame's own exit step also starts its watchdog; the families' part
  // runs alone here.
  for (const auto& family : haldora::app::family_hooks())
    if (family.exit) family.exit(app);
  EXPECT_TRUE(stop->load());
}

}  // namespace pane_registry_test
