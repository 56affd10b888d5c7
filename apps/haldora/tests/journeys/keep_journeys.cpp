// What the program keeps between sessions, met as a user meets it: done in
// one start, the window closed, the program started again on the same home.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "dock/state.hpp"
#include "journey.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using haldora::dock::PaneTag;
using journeys::Journey;
using journeys::JourneyOptions;

// The options of a start on the home an earlier start left.
JourneyOptions again_on(const std::shared_ptr<testkit::TempDir>& home) {
  JourneyOptions options;
  options.home = home;
  return options;
}

void show_databases(Journey& j) { j.command(haldora::app::show_pane_command(PaneTag::Databases)); }

std::filesystem::path copy_sample_dbc(const Journey& j, const std::string& name) {
  const std::filesystem::path target = j.home().path() / "home" / name;
  std::filesystem::copy_file(std::filesystem::path(HALDORA_SOURCE_DIR) / "examples" / "sample.dbc", target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

// Where the drawn text is, from top to bottom; none when it is not drawn.
float row_of(const Journey& j, const std::string& text) {
  const auto at = j.find(text);
  return at ? at->y : -1.0f;
}

// Databases imported into the library are there again after a restart, in
// the order they had; one deleted stays deleted; one whose file went away
// is named with the reason instead of vanishing.
TEST(KeptLibraryJourney, ImportedDatabasesOutliveTheSession) {
  std::shared_ptr<testkit::TempDir> home;
  std::filesystem::path gone;
  {
    Journey j;
    const auto alpha = copy_sample_dbc(j, "Alpha.dbc");
    const auto bravo = copy_sample_dbc(j, "Bravo.dbc");
    gone = copy_sample_dbc(j, "Gone.dbc");
    show_databases(j);
    ASSERT_TRUE(j.until_shown("Import DBC"));
    j.drop({alpha});
    ASSERT_TRUE(j.until_shown("Alpha"));
    j.drop({bravo});
    ASSERT_TRUE(j.until_shown("Bravo"));
    j.drop({gone});
    ASSERT_TRUE(j.until_shown("Gone"));
    home = j.home_folder();
    j.exit();
  }
  std::filesystem::remove(gone);
  {
    Journey again(again_on(home));
    show_databases(again);
    ASSERT_TRUE(again.until_shown("Bravo")) << again.shown();
    ASSERT_TRUE(again.until_shown("Alpha")) << again.shown();
    // Imported first, listed first.
    EXPECT_LT(row_of(again, "Alpha"), row_of(again, "Bravo")) << again.shown();
    // The file that is gone is named with what went wrong.
    ASSERT_TRUE(again.until_shown("Gone.dbc is missing: I/O error")) << again.shown();

    // Bravo deleted: the next start does not bring it back.
    ASSERT_TRUE(again.click("Bravo"));
    ASSERT_TRUE(again.click("Delete DBC"));
    ASSERT_TRUE(again.until_gone("Bravo", {}, 60)) << again.shown();
    again.exit();
  }
  Journey third(again_on(home));
  show_databases(third);
  ASSERT_TRUE(third.until_shown("Alpha")) << third.shown();
  third.frames(30);
  EXPECT_FALSE(third.shows("Bravo")) << third.shown();
  // The file that could not be read is still in the library, listed as
  // missing: away for a start is not deleted.
  EXPECT_TRUE(third.until_shown("Gone.dbc is missing")) << third.shown();
}

// A database whose file is away for one start stays in the library, listed
// as missing, and is back in its place once the file is; imported again
// while listed as missing, the missing line goes; only the user's Remove
// takes it out of the library for good.
TEST(KeptLibraryJourney, AMissingFileStaysUntilTheUserRemovesIt) {
  std::shared_ptr<testkit::TempDir> home;
  std::filesystem::path alpha, gone, away;
  const auto start = [&home]() { return std::make_unique<Journey>(again_on(home)); };
  // A start where Gone is listed with `line`, and the user's Remove.
  const auto remove_listed = [&start](std::string_view line) {
    auto j = start();
    show_databases(*j);
    ASSERT_TRUE(j->until_shown(line)) << j->shown();
    ASSERT_TRUE(j->click("Remove from library"));
    ASSERT_TRUE(j->until_gone("Gone.dbc")) << j->shown();
    j->exit();
  };
  {
    Journey j;
    alpha = copy_sample_dbc(j, "Alpha.dbc");
    gone = copy_sample_dbc(j, "Gone.dbc");
    const auto charlie = copy_sample_dbc(j, "Charlie.dbc");
    away = gone.parent_path() / "elsewhere.dbc";
    show_databases(j);
    ASSERT_TRUE(j.until_shown("Import DBC"));
    for (const auto& file : {alpha, gone, charlie}) {
      j.drop({file});
      ASSERT_TRUE(j.until_shown(file.stem().string())) << j.shown();
    }
    home = j.home_folder();
    j.exit();
  }
  // Away for one start: listed as missing, with the reason.
  std::filesystem::rename(gone, away);
  {
    auto j = start();
    show_databases(*j);
    ASSERT_TRUE(j->until_shown("Charlie")) << j->shown();
    ASSERT_TRUE(j->until_shown("Gone.dbc is missing: I/O error")) << j->shown();
    EXPECT_TRUE(j->shows("Remove from library")) << j->shown();
    j->exit();
  }
  // Back again: a database of the library in its old place, between the two
  // imported around it, and no missing line.
  std::filesystem::rename(away, gone);
  {
    auto j = start();
    show_databases(*j);
    ASSERT_TRUE(j->until_shown("Charlie")) << j->shown();
    ASSERT_TRUE(j->until_shown("Gone")) << j->shown();
    j->frames(10);
    EXPECT_FALSE(j->shows("is missing")) << j->shown();
    EXPECT_LT(row_of(*j, "Alpha"), row_of(*j, "Gone")) << j->shown();
    EXPECT_LT(row_of(*j, "Gone"), row_of(*j, "Charlie")) << j->shown();
    j->exit();
  }
  // Away again, then put back and imported while the program runs: the
  // database joins the library and the missing line above it goes.
  std::filesystem::rename(gone, away);
  {
    auto j = start();
    show_databases(*j);
    ASSERT_TRUE(j->until_shown("Gone.dbc is missing")) << j->shown();
    std::filesystem::rename(away, gone);
    j->drop({gone});
    ASSERT_TRUE(j->until_gone("is missing")) << j->shown();
    EXPECT_TRUE(j->shows("Gone")) << j->shown();
    EXPECT_FALSE(j->shows("I/O error")) << j->shown();
    j->exit();
  }
  // Away once more and removed by the user: the next start has no trace.
  std::filesystem::rename(gone, away);
  remove_listed("Gone.dbc is missing");
  if (::testing::Test::HasFatalFailure()) return;
  {
    auto j = start();
    show_databases(*j);
    ASSERT_TRUE(j->until_shown("Charlie")) << j->shown();
    j->frames(30);
    EXPECT_FALSE(j->shows("Gone")) << j->shown();
    j->exit();
  }
  // Imported again, then broken in its place between two starts.
  std::filesystem::rename(away, gone);
  {
    auto j = start();
    show_databases(*j);
    j->drop({gone});
    ASSERT_TRUE(j->until_shown("Gone")) << j->shown();
    j->exit();
  }
  // There again but no longer a database: listed with why, still kept.
  {
    std::ofstream(gone, std::ios::trunc) << "not a database any more";
    auto j = start();
    show_databases(*j);
    ASSERT_TRUE(j->until_shown("Gone.dbc no longer reads: ")) << j->shown();
    EXPECT_FALSE(j->shows("is missing")) << j->shown();
    j->exit();
  }
  remove_listed("Gone.dbc no longer reads");
  if (::testing::Test::HasFatalFailure()) return;
  auto last = start();
  show_databases(*last);
  ASSERT_TRUE(last->until_shown("Charlie")) << last->shown();
  last->frames(30);
  EXPECT_FALSE(last->shows("Gone")) << last->shown();
}

// The dock keeps between sessions what its settings hold: whether the
// Projects pane stays docked or slides in from the edge. Unpinned with its
// caption's pin, it starts unpinned next time; pinned again, docked.
TEST(KeptDockJourney, ProjectsPinOutlivesTheSession) {
  const haldora::dock::PaneKind projects{PaneTag::Projects, 0};
  const auto pin = [&](Journey& j) {
    const auto rect = j.app().dock.pane_rects.find(projects);
    EXPECT_NE(rect, j.app().dock.pane_rects.end()) << j.shown();
    if (rect == j.app().dock.pane_rects.end()) return;
    // Left of the cross at the caption's right end.
    j.click_at({rect->second.Max.x - 28.0f, rect->second.Min.y + 10.0f});
    j.frames(3);
  };
  std::shared_ptr<testkit::TempDir> home;
  {
    Journey j;
    ASSERT_EQ(haldora::dock::tab_place(j.app().dock, projects), haldora::dock::TabPlace::Docked);
    pin(j);
    ASSERT_EQ(haldora::dock::tab_place(j.app().dock, projects), haldora::dock::TabPlace::AutoHide);
    home = j.home_folder();
    j.exit();
  }
  {
    Journey again(again_on(home));
    EXPECT_EQ(haldora::dock::tab_place(again.app().dock, projects), haldora::dock::TabPlace::AutoHide);
    // The slid-in pane is pinned back with the same button.
    again.command(haldora::app::show_pane_command(PaneTag::Projects));
    again.frames(5);
    pin(again);
    ASSERT_EQ(haldora::dock::tab_place(again.app().dock, projects), haldora::dock::TabPlace::Docked) << again.shown();
    again.exit();
  }
  Journey third(again_on(home));
  EXPECT_EQ(haldora::dock::tab_place(third.app().dock, projects), haldora::dock::TabPlace::Docked);
}

}  // namespace

namespace {

// Live and Export Settings open floating at one default size, shown one
// after the other: the second window opens a caption's
// height down and right of the first, whose caption the user still sees
// and can press to bring it to the front.
TEST(FloatingPaneJourney, TwoPanesOpenedInTurnDoNotCoverEachOther) {
  Journey j;
  j.command(haldora::app::MenuActionKind::NewProject);
  ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
  j.command(haldora::app::show_pane_command(PaneTag::Live));
  j.frames(3);
  j.command(haldora::app::show_pane_command(PaneTag::ExportSettings));
  j.frames(3);
  const haldora::dock::PaneKind live{PaneTag::Live, 0};
  const haldora::dock::PaneKind exports{PaneTag::ExportSettings, 0};
  const auto& dock = j.app().dock;
  ASSERT_EQ(dock.places.at(live), haldora::dock::TabPlace::Floating);
  ASSERT_EQ(dock.places.at(exports), haldora::dock::TabPlace::Floating);
  const ImRect first = dock.floating_rects.at(live);
  const ImRect second = dock.floating_rects.at(exports);
  EXPECT_GE(second.Min.y - first.Min.y, 23.0f);
  EXPECT_GE(second.Min.x - first.Min.x, 23.0f);
  // A press on the first window's caption, left of the second window.
  j.click_at({(first.Min.x + second.Min.x) / 2.0f, first.Min.y + 11.0f});
  j.frames(3);
  EXPECT_EQ(dock.focused_pane, live);
}

}  // namespace
