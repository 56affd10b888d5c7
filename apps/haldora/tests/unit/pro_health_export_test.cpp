/*
 * Checks the text and the suggested file name of the health log export, then the save job behind
 * the button. The job tests replace the file dialog with a fake: start_export opens the job, the
 * test answers the dialog, and poll_job is asked until it delivers the outcome. The state object
 * carries the job between these calls, and the busy flag belongs to the GUI context.
 */
#include "pro_health/export.hpp"
#include "pro_health/pane.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace pro_health_export_test {

namespace ph = haldora::pro_health;
using ph::ProCheckLevel;

// std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4. The
// weekday and the day of the year stay 0, so only the fields set here carry meaning.
std::tm local_time(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return tm;
}

// The blanks around the address are deliberate: the heading must show it trimmed.
ph::ProLogExportSnapshot snapshot() {
  ph::ProLogExportSnapshot s;
  s.address = "  10.0.0.7 ";
  s.taken_at = local_time(2024, 5, 31, 14, 5, 9);
  return s;
}

TEST(ProHealthExport, DefaultName) {
  EXPECT_EQ(ph::default_export_name(local_time(2024, 5, 31, 14, 5, 9)), "Kolven Zoz health 2024-05-31 14-05-09.log");
}

TEST(ProHealthExport, TextTable) {
  // Log lines carry seconds since 1970 and print as local time, so the zone is fixed: 1717164309
  // is 14:05:09 in UTC. The time in the heading is already split into fields.
  testkit::ZoneGuard zone("UTC");
  auto with_rows = snapshot();
  with_rows.rows = {{"Wi-Fi · 10.0.0.2", "Network", "Wi-Fi", ProCheckLevel::Good},
                    {"none", "Stuck?", "Leftover files", ProCheckLevel::Bad}};
  // The last figure is a repeat count, printed as (×3) and left out when it is 1. The fraction is
  // cut off: 1717164310.9 prints as 14:05:10, not 14:05:11.
  with_rows.log = {{"Upload failed, keeping file: a.zvd", 1717164309.0, 3}, {"[cloud_sync] Uploading: a.zvd", 1717164310.9, 1}};
  auto with_report = snapshot();
  // The modem log comes first, then the failover log. The empty one still gets its heading, while
  // a snapshot without report logs has neither heading.
  with_report.report_logs.emplace(std::vector<std::string>{"ppp up"}, std::vector<std::string>{});
  const std::string heading = "KOLVEN Zoz health check, 10.0.0.7 (2024-05-31 14:05:09)\n\n";
  struct Case {
    ph::ProLogExportSnapshot snapshot;
    std::string text;
    const char* what;
  };
  const std::vector<Case> cases = {
      {snapshot(), heading + "\nviraroz log:\n", "no rows, no report, no log"},
      {with_rows,
       heading + "[Good] Network / Wi-Fi: Wi-Fi · 10.0.0.2\n[Bad] Stuck? / Leftover files: none\n\nviraroz log:\n"
                 "14:05:09  Upload failed, keeping file: a.zvd  (×3)\n14:05:10  [cloud_sync] Uploading: a.zvd\n",
       "rows and log"},
      {with_report, heading + "\n4G modem log:\n  ppp up\n\nWi-Fi / 4G failover log:\n\nviraroz log:\n",
       "report logs, one empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(ph::export_text(c.snapshot), c.text) << c.what;
}

// Owns the fake dialog, the GUI context and a temporary folder. The dialog backend is set through
// a free function and outlives a single test, so TearDown has to put it back to null.
class ProHealthExportJob : public ::testing::Test {
 protected:
  void SetUp() override { haldora::file_picker::set_dialog_backend(dialogs); }
  void TearDown() override { haldora::file_picker::set_dialog_backend(nullptr); }

  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  testkit::TempDir dir;

  // Runs the export with the dialog's answer and waits for its outcome.
  ph::ProLogExportOutcome run(ph::ProHealthState& state, std::optional<std::filesystem::path> answer) {
    // Returns while the dialog is still open; from here on the job lives in the state.
    ph::pane::start_export(state, context, local_time(2024, 5, 31, 14, 5, 9));
    EXPECT_FALSE(state.export_job.empty());
    // Counts across all runs in one test, because the fake keeps its list of shown dialogs: the
    // second run must wait for dialog number two.
    EXPECT_TRUE(dialogs->wait_shown(++shown));
    EXPECT_TRUE(haldora::file_picker::shared_state(*context)->busy.load());
    // An empty answer stands for the user cancelling the dialog.
    dialogs->answer(answer ? std::optional(std::vector{*answer}) : std::nullopt);
    // Polls up to 500 times with pauses of 10 ms, so a job that never finishes fails after about 5
    // s instead of hanging the test.
    for (int i = 0; i < 500; ++i) {
      if (auto got = haldora::file_picker::poll_job(state.export_job, *context)) {
        EXPECT_TRUE(got->has_value());
        return got->value();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The fatal GoogleTest macros return without a value and cannot be used in a function with a
    // result, so the failure is recorded and an empty outcome returned.
    ADD_FAILURE() << "no outcome";
    return {};
  }
  std::size_t shown = 0;
};

TEST_F(ProHealthExportJob, SavesReplacesCancelsAndFails) {
  ph::ProHealthState state;
  state.address = " zoz ";
  state.username = "root";
  state.connection_counter = 7;
  state.rows = {{"none", "Stuck?", "Leftover files", ProCheckLevel::Good}};
  // The target exists beforehand, so the first run covers replacing a file; none of the old text
  // may remain.
  const auto target = dir.write("old.log", "old contents that are longer than the export");

  auto outcome = run(state, target);
  EXPECT_TRUE(std::holds_alternative<ph::ProLogExportOutcome::Saved>(outcome.kind));
  const std::string written = testkit::TempDir::read(target);
  EXPECT_TRUE(written.starts_with("KOLVEN Zoz health check, zoz (")) << written;
  EXPECT_NE(written.find("[Good] Stuck? / Leftover files: none\n"), std::string::npos);
  EXPECT_EQ(written.find("old contents"), std::string::npos);
  // The request keeps the session exactly as it was at the click, with the address untrimmed,
  // while the heading in the file shows "zoz".
  EXPECT_EQ(state.export_request, (std::optional<ph::ProExportSession>{{" zoz ", "root", 7}}));

  const auto dialog = dialogs->shown().front().dialog;
  EXPECT_EQ(dialog.file_name, "Kolven Zoz health 2024-05-31 14-05-09.log");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].extensions, (std::vector<std::string>{"log", "txt"}));

  // Cancelling must free the busy slot again and leave the file from the first run as it was.
  outcome = run(state, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<ph::ProLogExportOutcome::Cancelled>(outcome.kind));
  EXPECT_FALSE(haldora::file_picker::shared_state(*context)->busy.load());
  EXPECT_EQ(testkit::TempDir::read(target), written);

  // The export does not create missing folders; it reports a failure with a text to show.
  outcome = run(state, dir / "missing folder" / "x.log");
  ASSERT_TRUE(std::holds_alternative<ph::ProLogExportOutcome::Failed>(outcome.kind));
  EXPECT_FALSE(std::get<ph::ProLogExportOutcome::Failed>(outcome.kind).text.empty());
}

TEST_F(ProHealthExportJob, ABusySlotMakesTheClickDoNothing) {
  ph::ProHealthState state;
  state.rows = {{"none", "Stuck?", "Leftover files", ProCheckLevel::Good}};
  // Takes the slot that start_export needs. The refused click must leave neither a job nor a
  // request in the state.
  auto holder = haldora::file_picker::begin_job(context, "another dialog");
  ASSERT_TRUE(holder);
  ph::pane::start_export(state, context, local_time(2024, 5, 31, 14, 5, 9));
  EXPECT_TRUE(state.export_job.empty());
  EXPECT_FALSE(state.export_request);
}

}  // namespace pro_health_export_test
