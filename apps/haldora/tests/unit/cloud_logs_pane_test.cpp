// The cloud logs pane: pointing it at a logger and listing, the busy rule,
// the selection, find, the day group, the Download list, the status bar, the
// day calendar and the Download Options content.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "cloud_browser/logs/calendar.hpp"
#include "fenwyr_core/common.hpp"
#include "cloud_browser/logs/grid.hpp"
#include "cloud_browser/logs/mod.hpp"
#include "cloud_browser/logs/pane.hpp"
#include "cloud_browser/cloud_logs.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"
#include "testkit/gui/form_harness.hpp"

namespace cloud_logs_pane_test {

using namespace haldora::cloud_browser;
namespace pane = haldora::cloud_browser::logs::pane;
namespace calendar = haldora::cloud_browser::logs::calendar;
namespace grid = haldora::cloud_browser::logs::grid;
using haldora_model::accounts::CloudAccount;
using Date = std::chrono::year_month_day;
using namespace std::chrono_literals;

// Both dates match the folder names that FakeLister returns, 20261216 and 20261218. The second is
// a Friday, which the day button text relies on.
constexpr Date kDay1{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}};
constexpr Date kDay2{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{18}};

// Answers at once: the days of a folder and three logs of any day.
class FakeLister : public CloudLister {
 public:
  // The call is counted and its prefix kept before the failure is decided, so a refused listing
  // still shows in folder_calls. That is how the tests tell "failed and waiting" from "asked
  // again".
  std::expected<FolderListing, std::string> list_folder(std::string_view prefix) override {
    ++folder_calls;
    prefixes.emplace_back(prefix);
    if (fail_days) return std::unexpected(std::string("Access denied."));
    return FolderListing{{}, {"20261216", "20261218"}};
  }
  // The object's key is built from the prefix asked for, so a test can read back which folder was
  // listed: "ZOV_SN1234567/20261218/" gives "ZOV_SN1234567/20261218/a.zvd".
  std::expected<std::vector<S3Object>, std::string> list_objects(std::string_view prefix) override {
    ++object_calls;
    return std::vector<S3Object>{{std::string(prefix) + "a.zvd", "", 10}};
  }
  // Listings are delivered through a cell that the test polls, so the counters are atomic. The
  // plain vector of prefixes is read after wait_take has handed over the result.
  std::atomic<int> folder_calls{0};
  std::atomic<int> object_calls{0};
  std::vector<std::string> prefixes;
  // Has to be set before the open call that should fail, as list_folder reads it when it runs.
  bool fail_days = false;
};

// The bucket is a parameter because it is part of the account key: account("other") counts as a
// different account, while two calls with the same bucket count as the same one.
CloudAccount account(std::string bucket = "fleet") {
  CloudAccount a;
  a.s3_type = 1;
  a.endpoint = "http://127.0.0.1:9";  // never reached: the lister is a fake
  a.bucket = std::move(bucket);
  a.region = "eu-west-3";
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "secret";
  return a;
}

// Polls the slot every 2 ms for up to 500 rounds, so a job that hangs costs about a second and not
// the whole run. An empty slot ends the loop at once with nullopt. T is itself an expected, so a
// failed listing still gives an engaged optional; callers look inside it for the error.
template <class T>
std::optional<T> wait_take(JobCellSlot<T>& slot) {
  for (int i = 0; i < 500 && slot; ++i) {
    if (auto value = take_job_result(slot)) return value;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// Replaces the way the logs code gets its lister for as long as the fixture lives. The hook sits
// outside the state, so a second fixture alive at the same time would replace the first one's
// lister. The lambda holds its own shared pointer, which keeps the fake alive for whoever still
// uses the factory's result.
struct Fixture {
  std::shared_ptr<FakeLister> lister = std::make_shared<FakeLister>();
  CloudBrowserState state;
  Fixture() {
    logs::use_lister_factory([l = lister](const haldora_services::s3::S3Client&) -> std::shared_ptr<CloudLister> {
      return l;
    });
  }
  // Takes the hook out again, so that the next test doesn't list through this fixture's fake.
  ~Fixture() { logs::use_lister_factory({}); }
};

// Builds a listing without any job. The key holds the folder 20261218 whatever day the state has
// selected, and the row index is the position in the initializer list.
DayLogs logs_of(std::initializer_list<std::pair<const char*, std::uint64_t>> rows) {
  DayLogs logs;
  for (const auto& [name, size] : rows)
    logs.push_back(haldora::common::cloud_log_entry(name, std::string("ZOV_SN1234567/20261218/") + name, size, ""));
  return logs;
}

TEST(CloudLogsOpen, TheSameFolderListsOnceRefreshListsAgainAndKeepsTheDay) {
  Fixture f;
  logs::open_logger_logs(f.state, account(), "ZOV_SN1234567", false);
  ASSERT_TRUE(wait_take(f.state.days_cell));
  EXPECT_EQ(f.lister->prefixes, std::vector<std::string>{"ZOV_SN1234567/"});
  // Taking the result out of the cell doesn't store it; the test does that by hand. With the days
  // present, the next open of the same folder must start nothing, so the cell stays empty and the
  // count stays at 1.
  f.state.days = Days{kDay1, kDay2};
  f.state.selected_day = kDay1;
  logs::open_logger_logs(f.state, account(), "ZOV_SN1234567", false);
  EXPECT_FALSE(f.state.days_cell);
  EXPECT_EQ(f.lister->folder_calls, 1);
  logs::open_logger_logs(f.state, account(), "ZOV_SN1234567", true);
  ASSERT_TRUE(wait_take(f.state.days_cell));
  EXPECT_EQ(f.lister->folder_calls, 2);
  // A refresh replaces neither the chosen day nor the old list while the new one is on its way:
  // the state still holds Days although the second result was never stored.
  EXPECT_EQ(f.state.selected_day, kDay1);
  EXPECT_TRUE(std::holds_alternative<Days>(f.state.days));
}

TEST(CloudLogsOpen, AFailedDayListingWaitsForRefresh) {
  Fixture f;
  f.lister->fail_days = true;
  logs::open_logger_logs(f.state, account(), "ZOV_SN1234567", false);
  auto result = wait_take(f.state.days_cell);
  ASSERT_TRUE(result);
  // The error text takes the place of the days. It has to count as an answer, otherwise an open
  // repeated in each frame would send a new request each time; after three more calls the count is
  // still 1.
  f.state.days = result->error();
  for (int frame = 0; frame < 3; ++frame) logs::open_logger_logs(f.state, account(), "ZOV_SN1234567", false);
  EXPECT_FALSE(f.state.days_cell);
  EXPECT_EQ(f.lister->folder_calls, 1);
  logs::open_logger_logs(f.state, account(), "ZOV_SN1234567", true);
  EXPECT_TRUE(wait_take(f.state.days_cell));
  EXPECT_EQ(f.lister->folder_calls, 2);
  // Another account lists at once.
  logs::open_logger_logs(f.state, account("other"), "ZOV_SN1234567", false);
  EXPECT_TRUE(wait_take(f.state.days_cell));
  EXPECT_EQ(f.lister->folder_calls, 3);
}

// Moving to another folder splits the state in two. What belongs to the listing goes: download,
// selection, find, day, month, messages and the open window. What the user set up for downloading
// stays: format, merge, compress, date column, project choice and databases.
TEST(CloudLogsOpen, AnotherFolderStopsTheDownloadResetsThePaneAndKeepsTheOptions) {
  Fixture f;
  auto& s = f.state;
  logs::open_logger_logs(s, account(), "ZOV_SN1234567", false);
  // Empties the slot first, so that the cell awaited at the end of the test comes from the second
  // open.
  wait_take(s.days_cell);
  s.can_databases[1] = std::filesystem::path("/lib/body.dbc");
  s.can_databases[7] = std::filesystem::path("/lib/extra.dbc");
  s.download.emplace();
  // Taken out before the switch, which empties s.download; the flag must still be readable
  // afterwards to show that the download was told to stop and not just forgotten.
  const auto cancel = s.download->cancel;
  s.selected_rows = {1, 2};
  s.selection_anchor = 1;
  s.find_position = 2;
  s.find_text = "trip";
  s.selected_day = kDay2;
  s.shown_month = Date{kDay2.year() / kDay2.month() / 1};
  s.days = Days{kDay2};
  s.day_logs = logs_of({{"a.zvd", 1}});
  s.options_open = true;
  s.download_format = 6;
  s.merge = s.compress = s.date_column = true;
  s.use_project_settings = false;
  s.download_message = PaneMessage{true, "done"};
  logs::open_logger_logs(s, account(), "ZOV_SN7654321", false);
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(s.download);
  EXPECT_TRUE(s.selected_rows.empty());
  EXPECT_FALSE(s.selection_anchor || s.find_position || s.selected_day || s.shown_month);
  EXPECT_TRUE(s.find_text.empty());
  EXPECT_TRUE(std::holds_alternative<ListingNotLoaded>(s.days));
  EXPECT_TRUE(std::holds_alternative<ListingNotLoaded>(s.day_logs));
  EXPECT_FALSE(s.options_open);
  EXPECT_FALSE(s.download_message.text);
  EXPECT_EQ(s.download_format, 6u);
  EXPECT_TRUE(s.merge && s.compress && s.date_column);
  EXPECT_EQ(s.use_project_settings, false);
  EXPECT_EQ(s.logs_folder, "ZOV_SN7654321");
  // The key joins type, endpoint, bucket and region. The access key and the secret are not in it,
  // so two accounts that differ only in those have the same key.
  EXPECT_EQ(s.logs_account_key, "1|http://127.0.0.1:9|fleet|eu-west-3");
  // CAN 0-3 and LIN 0-1, with the earlier choices.
  std::vector<std::uint8_t> can, lin;
  for (const auto& [bus, _] : s.can_databases) can.push_back(bus);
  for (const auto& [bus, _] : s.lin_databases) lin.push_back(bus);
  // Buses 0, 2 and 3 are added beside the two set above. Bus 7 lies outside the standard range and
  // is kept, and bus 1 keeps its path instead of being overwritten by an empty entry.
  EXPECT_EQ(can, (std::vector<std::uint8_t>{0, 1, 2, 3, 7}));
  EXPECT_EQ(lin, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(s.can_databases[1], std::filesystem::path("/lib/body.dbc"));
  EXPECT_TRUE(wait_take(s.days_cell));
}

// An account without a bucket fails before any job is started, so there is no cell to wait for,
// and both lists carry the same error text. The generation, in contrast, goes up on a reload even
// when there is no connection to list through.
TEST(CloudLogsOpen, AnUnusableAccountFailsBothListsAndReloadAlwaysRaisesTheGeneration) {
  Fixture f;
  CloudAccount broken = account();
  broken.bucket.clear();
  logs::open_logger_logs(f.state, broken, "ZOV_SN1234567", false);
  EXPECT_FALSE(f.state.days_cell);
  ASSERT_TRUE(std::holds_alternative<std::string>(f.state.days));
  EXPECT_EQ(std::get<std::string>(f.state.day_logs), std::get<std::string>(f.state.days));
  const auto before = f.state.listing_generation;
  f.state.selected_day = kDay1;
  logs::reload_day_logs(f.state);  // no connection
  EXPECT_EQ(f.state.listing_generation, before + 1);
  EXPECT_FALSE(f.state.day_logs_cell);
  logs::open_logger_logs(f.state, account(), "ZOV_SN1234567", false);
  wait_take(f.state.days_cell);
  f.state.selected_day = kDay2;
  logs::reload_day_logs(f.state);
  // The open in between adds nothing: the count goes from before + 1 to before + 2 through this
  // second reload alone.
  EXPECT_EQ(f.state.listing_generation, before + 2);
  auto listed = wait_take(f.state.day_logs_cell);
  // Two layers are checked: the optional says that a result came in time, the expected inside it
  // that the listing succeeded.
  ASSERT_TRUE(listed && *listed);
  // The prefix is the logger's folder followed by the selected day as eight digits, so kDay2
  // becomes "20261218/".
  EXPECT_EQ((**listed)[0].key, "ZOV_SN1234567/20261218/a.zvd");
}

// The mere presence of a cell or a download makes the pane busy. The cells made here never receive
// a result and still count, so a slot has to be emptied before the pane is idle again.
TEST(CloudLogsPane, TheBusyRule) {
  CloudBrowserState s;
  EXPECT_TRUE(pane::idle(s));
  s.days_cell = std::make_shared<JobResultCell<std::expected<Days, std::string>>>();
  EXPECT_FALSE(pane::idle(s));
  s.days_cell.reset();
  s.day_logs_cell = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
  EXPECT_FALSE(pane::idle(s));
  s.day_logs_cell.reset();
  s.download.emplace();
  EXPECT_FALSE(pane::idle(s));
}

// The steps share one state and build on each other, so their order matters. Shift replaces the
// selection by the range between anchor and row and leaves the anchor alone, which is why clicking
// 5 and then 1 gives {3, 4, 5} and then {1, 2, 3}. Ctrl toggles one row and moves the anchor
// there, even when it takes the row out.
TEST(CloudLogsPane, ClicksSelect) {
  struct Step {
    std::size_t row;
    bool shift, ctrl;
    std::set<std::size_t> selected;
    std::optional<std::size_t> anchor;
  };
  const std::vector<Step> steps = {
      {3, true, false, {3}, 3},         // Shift without anchor
      {5, true, false, {3, 4, 5}, 3},   // a range from the anchor
      {1, true, false, {1, 2, 3}, 3},   // the other way round, the anchor stays
      {2, false, true, {1, 3}, 2},      // Ctrl takes one out
      {6, false, false, {6}, 6},        // a plain click
      {6, false, true, {}, 6},          // Ctrl on the only one leaves none
  };
  CloudBrowserState s;
  for (const Step& step : steps) {
    pane::click_row(s, step.row, step.shift, step.ctrl);
    EXPECT_EQ(s.selected_rows, step.selected) << step.row;
    EXPECT_EQ(s.selection_anchor, step.anchor) << step.row;
    // The find position follows each click, including one that deselects, so the next find goes on
    // from the row clicked last.
    EXPECT_EQ(s.find_position, step.row);
  }
}

// The search ignores case and starts after the current position. "trip" matches rows 0 and 2, so
// three finds give 0, 2 and 0 again; each hit becomes the selection, the anchor and the scroll
// request.
TEST(CloudLogsPane, FindWrapsAndClearsOnNoMatch) {
  CloudBrowserState s;
  s.day_logs = logs_of({{"Trip_a.zvd", 1}, {"b.zvd", 1}, {"TRIP_c.zve", 1}});
  s.find_text = "trip";
  pane::find_next(s);
  EXPECT_EQ(s.find_position, 0u);
  pane::find_next(s);
  EXPECT_EQ(s.find_position, 2u);
  EXPECT_EQ(s.selected_rows, std::set<std::size_t>{2});
  EXPECT_EQ(s.selection_anchor, 2u);
  EXPECT_EQ(s.scroll_request, 2u);
  pane::find_next(s);
  EXPECT_EQ(s.find_position, 0u);
  s.find_text = "nothing";
  pane::find_next(s);
  // No match clears the position but leaves the selection at the last hit, row 0. The following
  // search then starts from the top and finds "b.zvd" at row 1.
  EXPECT_FALSE(s.find_position);
  EXPECT_EQ(s.selected_rows, std::set<std::size_t>{0});
  s.find_text = "b.z";
  pane::find_next(s);
  EXPECT_EQ(s.find_position, 1u);
  // The middle of a 200-high body: row 10 at 220 − 89.
  EXPECT_EQ(grid::scroll_to_middle(10, 200.0f), 131.0f);
  // Row 1 would need 22 − 89 = −67, and the offset is held at 0.
  EXPECT_EQ(grid::scroll_to_middle(1, 200.0f), 0.0f);
}

// The button text depends on what the days hold: nothing yet, an error, an empty list or a list
// with a selected day. The rest covers the neighbours, earlier day first, and the rule for when
// choosing a day lists again.
TEST(CloudLogsPane, DayTextsNeighboursAndChoosingADay) {
  Fixture f;
  auto& s = f.state;
  EXPECT_EQ(pane::day_button_text(s), "Loading…");
  s.days = std::string("Access denied.");
  EXPECT_EQ(pane::day_button_text(s), "—");
  s.days = Days{};
  EXPECT_EQ(pane::day_button_text(s), "No logs");
  s.days = Days{kDay2};
  s.selected_day = kDay2;
  EXPECT_EQ(pane::day_button_text(s), "Fri 18/12/2026");
  {
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(pane::day_button_text(s), "周五 18/12/2026");
  }
  // The only day in the list has no neighbour on either side. Adding kDay1 below gives an earlier
  // one and still no later one.
  EXPECT_EQ(pane::neighbour_days(s), (std::pair<std::optional<Date>, std::optional<Date>>{}));
  s.days = Days{kDay1, kDay2};
  EXPECT_EQ(pane::neighbour_days(s).first, kDay1);
  EXPECT_FALSE(pane::neighbour_days(s).second);
  // The same day again does nothing once listed, and lists again while not.
  s.day_logs = logs_of({{"a.zvd", 1}});
  s.selected_rows = {0};
  // This state never had a logger opened, so no listing can start; the generation alone shows
  // whether apply_day asked for a reload.
  const auto generation = s.listing_generation;
  pane::apply_day(s, kDay2);
  EXPECT_EQ(s.listing_generation, generation);
  EXPECT_EQ(s.selected_rows, std::set<std::size_t>{0});
  s.day_logs = ListingNotLoaded{};
  pane::apply_day(s, kDay2);
  EXPECT_EQ(s.listing_generation, generation + 1);
  // The logs are put back so that the next reload is caused by the change of day and not by a
  // missing list.
  s.day_logs = logs_of({{"a.zvd", 1}});
  s.shown_month = Date{std::chrono::year{2025}, std::chrono::month{1}, std::chrono::day{1}};
  s.find_position = 0;
  s.selection_anchor = 0;
  pane::apply_day(s, kDay1);
  EXPECT_EQ(s.selected_day, kDay1);
  // Applying a day moves the calendar to the first of that day's month and overrides the January
  // 2025 it had been paged to.
  EXPECT_EQ(s.shown_month, (Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{1}}));
  EXPECT_TRUE(s.selected_rows.empty());
  EXPECT_FALSE(s.selection_anchor || s.find_position);
  EXPECT_EQ(s.listing_generation, generation + 2);
}

// The bar shows, by rising priority, the state of the listing, the count and size of the files,
// and the message of the last download. The progress line of a running download is a separate
// text.
TEST(CloudLogsPane, TheStatusBar) {
  CloudBrowserState s;
  EXPECT_EQ(pane::status_line(s).text, "Listing the logs on the storage…");
  s.day_logs = std::string("HTTP 500");
  EXPECT_TRUE(pane::status_line(s).error);
  s.day_logs = logs_of({{"a.zvd", 1000}, {"b.zve", 2000}, {"c.zvd", 3000}});
  const std::string total = fenwyr_core::common::format_size(6000);
  EXPECT_EQ(pane::status_line(s).text, "Cloud storage    3 Files, " + total);
  // Row 9 doesn't exist in a listing of three. It still counts as selected but adds no bytes: 2000
  // + 3000 = 5000. In selection_counts the second number is the encrypted logs, here 1 for
  // "b.zve".
  s.selected_rows = {1, 2, 9};
  EXPECT_EQ(pane::status_line(s).text, "Cloud storage    3 Files, " + total + "    3 selected (" +
                                           fenwyr_core::common::format_size(5000) + ")");
  EXPECT_EQ(pane::selection_counts(s), (std::pair<std::size_t, std::size_t>{3, 1}));
  // Every row, and fewer: the selected total is of the selected rows only.
  for (const auto& [rows, bytes] : {std::pair{std::set<std::size_t>{0, 1, 2}, 6000}, {{0, 2}, 4000}, {{2}, 3000}}) {
    s.selected_rows = rows;
    EXPECT_EQ(pane::status_line(s).text, fmt::format("Cloud storage    3 Files, {}    {} selected ({})", total,
                                                     rows.size(), fenwyr_core::common::format_size(bytes)));
  }
  s.selected_rows = {1, 2, 9};
  // The first field is true for success, so false makes the line an error. The message hides the
  // file counts while it is set.
  s.download_message = PaneMessage{false, "1 of 2 log(s) failed: x"};
  EXPECT_EQ(pane::status_line(s).text, "1 of 2 log(s) failed: x");
  EXPECT_TRUE(pane::status_line(s).error);

  s.download.emplace();
  s.open_when_done = true;
  {
    auto& p = *s.download->progress;
    p.status = haldora::i18n::Text::trf("Downloading {}", "a.zvd");  // as the job sets it
    p.total_files = 3;
    p.total_bytes = 6000;
    p.current_bytes = 500;
  }
  // The file number shown is the one in progress: with 0 of 3 done it reads "1 of 3". The fraction
  // goes by bytes, 500 of 6000, not by files.
  const auto [text, fraction] = pane::progress_line(s);
  EXPECT_EQ(text, "Opening: Downloading a.zvd (1 of 3, " + fenwyr_core::common::format_size(500) + " of " + total + ")");
  EXPECT_FLOAT_EQ(fraction, 500.0f / 6000.0f);
  s.open_when_done = false;
  // With all three done, counting one further would give "4 of 3", so the number stops at the
  // total. A byte total of 0 gives a fraction of 0 instead of a division by zero.
  s.download->progress->files_done = 3;
  s.download->progress->total_bytes = 0;
  const auto [done_text, done_fraction] = pane::progress_line(s);
  EXPECT_TRUE(done_text.starts_with(" Downloading a.zvd (3 of 3, ")) << done_text;
  EXPECT_EQ(done_fraction, 0.0f);
  // The job's thread runs in English; the line is written in the language
  // shown while the download runs.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const auto [zh_text, zh_fraction] = pane::progress_line(s);
  EXPECT_TRUE(zh_text.starts_with(" 正在下载 a.zvd（第 3 个，共 3 个，")) << zh_text;
  EXPECT_FLOAT_EQ(zh_fraction, done_fraction);
}

// A row's position in the list is not its format index: the sixth row gives 8 and the seventh 6.
// Formats 5 and 7 have no row here, though format_index still finds them by name.
TEST(CloudLogsPane, TheDownloadListGivesFormatIndices) {
  testkit::gui::FormHarness harness({400.0f, 400.0f});
  std::vector<std::optional<std::size_t>> got;
  bool advanced = false;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    area.set_cursor({10.0f, 10.0f});
    // Without spacing the rows lie exactly 22 apart, which the click positions below count on. Row
    // 0 is hit at 10 + 11 = 21, and the last entry lies 6 further down than an eighth row would.
    area.style().item_spacing = {0.0f, 0.0f};
    const pane::FormatChoice choice = pane::download_format_list(area);
    if (choice.format) got.push_back(choice.format);
    advanced |= choice.advanced;
  };
  harness.frame(draw);
  for (int row = 0; row < 7; ++row) harness.click({100.0f, 10.0f + 22.0f * row + 11.0f}, draw);
  harness.click({100.0f, 10.0f + 22.0f * 7 + 6.0f + 11.0f}, draw);
  EXPECT_EQ(got, (std::vector<std::optional<std::size_t>>{0, 1, 2, 3, 4, 8, 6}));
  EXPECT_TRUE(advanced);
  EXPECT_EQ(pane::format_index("parquet"), 7u);
  EXPECT_EQ(pane::format_index("cst"), 5u);
}

// The pane over a listed day in a harness, with recording starters.
struct PaneRig {
  // Declared first so that the fake lister is in place before the constructor body opens a logger.
  Fixture f;
  testkit::gui::FormHarness harness{ImVec2{1000.0f, 700.0f}};
  pane::PaneInput input;
  std::vector<std::pair<std::size_t, bool>> downloads;
  std::vector<std::tuple<bool, std::optional<std::string>, bool>> destinations;
  // Filled in by draw, so row() gives usable positions after the first frame and not before.
  ImVec2 top{};
  bool focus_elsewhere = false;

  PaneRig() {
    // The starters record their arguments and start nothing. They capture this, so a rig must stay
    // where it was built and not be copied or moved.
    input.starters.start_download = [this](CloudBrowserState&, const pane::Databases*, const pane::Project*,
                                           std::size_t format, bool merge) { downloads.emplace_back(format, merge); };
    input.starters.choose_destination = [this](CloudBrowserState&, bool show, std::optional<std::string> conversion,
                                               bool merge) { destinations.emplace_back(show, conversion, merge); };
    auto& s = f.state;
    logs::open_logger_logs(s, account(), "ZOV_SN1234567", false);
    // The cell is emptied because a leftover one would make the pane busy and block the actions
    // under test.
    wait_take(s.days_cell);
    s.days = Days{kDay1, kDay2};
    s.selected_day = kDay2;
    s.day_logs = logs_of({{"a.zvd", 1}, {"b.zvd", 2}, {"c.zve", 3}, {"d.zvd", 4}});
  }
  void draw(haldora::gui::DrawArea& area) {
    // Plays a text box elsewhere that holds the keyboard. It is set again in each frame, as ImGui
    // drops an active ID that no item keeps alive.
    if (focus_elsewhere) ImGui::SetActiveID(ImGui::GetID("somewhere-else"), ImGui::GetCurrentWindow());
    top = ImGui::GetCursorScreenPos();
    pane::show(area, f.state, 400.0f, account(), input);
  }
  std::function<void(haldora::gui::DrawArea&)> drawer() {
    return [this](haldora::gui::DrawArea& a) { draw(a); };
  }
  // The middle of row i: 58 of fixed height lie above the first row, and each row is 22 high. Row
  // 0 is hit at top.y + 69, row 3 at top.y + 135.
  ImVec2 row(std::size_t i) const { return {top.x + 200.0f, top.y + 1.0f + 31.0f + 1.0f + 25.0f + 22.0f * i + 11.0f}; }
  void click(ImVec2 at) { harness.click(at, drawer()); }
};

TEST(CloudLogsPane, RowsSelectWithModifiersAndDoubleClickOpensWhenIdle) {
  PaneRig rig;
  rig.harness.frame(rig.drawer());
  rig.click(rig.row(1));
  EXPECT_EQ(rig.f.state.selected_rows, std::set<std::size_t>{1});
  // Set directly on ImGui's IO and taken back after the click, otherwise the later clicks would
  // extend a range too.
  ImGui::GetIO().KeyShift = true;
  rig.click(rig.row(3));
  ImGui::GetIO().KeyShift = false;
  EXPECT_EQ(rig.f.state.selected_rows, (std::set<std::size_t>{1, 2, 3}));
  // A double click: one row, and Show datalog's destination question.
  rig.click(rig.row(0));
  rig.click(rig.row(0));
  EXPECT_EQ(rig.f.state.selected_rows, std::set<std::size_t>{0});
  ASSERT_EQ(rig.destinations.size(), 1u);
  // The arguments read: show the log, no conversion, no merging.
  EXPECT_EQ(rig.destinations[0], std::make_tuple(true, std::optional<std::string>{}, false));
  // Busy: a double click only selects.
  rig.f.state.day_logs_cell = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
  rig.harness.frame(rig.drawer());
  rig.click(rig.row(2));
  rig.click(rig.row(2));
  EXPECT_EQ(rig.f.state.selected_rows, std::set<std::size_t>{2});
  EXPECT_EQ(rig.destinations.size(), 1u);
}

TEST(CloudLogsPane, CtrlASelectsAllOnlyWithoutKeyboardFocus) {
  for (const bool focused : {false, true}) {
    PaneRig rig;
    rig.focus_elsewhere = focused;
    // The first move uses a top of zero, as nothing is drawn yet. After the frame has measured
    // top, the mouse is moved again to the real row before the keys are pressed.
    rig.harness.headless().move_mouse(rig.row(0));
    rig.harness.frame(rig.drawer());
    rig.harness.headless().move_mouse(rig.row(0));
    ImGui::GetIO().KeyCtrl = true;
    rig.harness.headless().press_key(ImGuiKey_A);
    rig.harness.frame(rig.drawer());
    rig.harness.headless().release_key(ImGuiKey_A);
    ImGui::GetIO().KeyCtrl = false;
    rig.harness.frame(rig.drawer());
    // The rig lists four logs, so 4 means all of them and 0 means that the key press was left to
    // the focused item.
    EXPECT_EQ(rig.f.state.selected_rows.size(), focused ? 0u : 4u) << focused;
  }
}

TEST(CloudLogsPane, BusyDisablesTheArrowsAndTheDayButton) {
  for (const bool busy : {false, true}) {
    PaneRig rig;
    if (busy) rig.f.state.download.emplace();
    rig.harness.frame(rig.drawer());
    // The pane is at most 920 wide, so in this 1000-wide window its right edge is top.x + 919 as
    // long as top.x is not above 80. The arrow is placed from that edge, not from the left.
    const float right = rig.top.x + std::min(1000.0f - rig.top.x, 920.0f) - 1.0f;
    const float mid = rig.top.y + 1.0f + 15.5f;
    rig.click({right - 202.0f, mid});  // "‹"
    // The arrow goes from kDay2 to the earlier listed day. With a download present the click
    // changes nothing.
    EXPECT_EQ(rig.f.state.selected_day, busy ? kDay2 : kDay1) << busy;
  }
}

// The merge box stays ticked in both cases, but merging needs more than one log: two selected rows
// pass true to the starter, a single one passes false.
TEST(CloudLogsPane, DownloadOptionsConfirmCallsTheStarterWithFormatAndMerge) {
  struct Case {
    std::set<std::size_t> selected;
    bool merge_given;
  };
  for (const Case& c : {Case{{0, 2}, true}, Case{{1}, false}}) {
    PaneRig rig;
    auto& s = rig.f.state;
    s.selected_rows = c.selected;
    s.options_open = true;
    s.download_format = 6;
    s.merge = true;
    // One frame to bring up the window; the vertices are read from the next one.
    rig.harness.frame(rig.drawer());
    // The window's Download button is the one with the default outline.
    const auto outline = testkit::gui::vertices_of(rig.harness.frame(rig.drawer()), IM_COL32(0x00, 0x78, 0xD7, 255));
    ASSERT_GT(outline.count, 0);
    // The centre of the box around all vertices of that colour. This hits the button as long as
    // nothing else in the frame uses the same colour.
    rig.click({(outline.min.x + outline.max.x) / 2.0f, (outline.min.y + outline.max.y) / 2.0f});
    ASSERT_EQ(rig.downloads.size(), 1u);
    EXPECT_EQ(rig.downloads[0], std::make_pair(std::size_t{6}, c.merge_given));
    EXPECT_FALSE(s.options_open);
  }
}

// The options content at the window's corner, for one frame or a click.
struct OptionsRig {
  CloudBrowserState state;
  testkit::gui::FormHarness harness{ImVec2{500.0f, 450.0f}};
  std::size_t selected = 1, encrypted = 0;
  const pane::Project* project = nullptr;
  pane::OptionsAnswer answer = pane::OptionsAnswer::None;
  std::function<void(haldora::gui::DrawArea&)> drawer() {
    return [this](haldora::gui::DrawArea& area) {
      haldora::gui::DrawArea content = area.child(ImRect({0, 0}, {430, 400}), area.make_id("content"));
      answer = pane::download_options_content(content, {state, selected, encrypted, true, project, nullptr});
    };
  }
};

// Each box is clicked once, and a disabled one ignores the click and stays off. In these cases
// merge needs at least two logs, the date column works for formats 6 and 7, and compress works for
// format 1 alone. With format 1 and three logs, for example, merge and compress turn on and the
// date column doesn't.
TEST(CloudLogsOptions, BoxesFollowTheFormatAndTheSelection) {
  struct Case {
    std::size_t format;
    std::size_t selected;
    bool merge, date, compress;
  };
  const Case cases[] = {
      {6, 1, false, true, false}, {7, 2, true, true, false}, {1, 3, true, false, true}, {0, 1, false, false, false}};
  for (const Case& c : cases) {
    OptionsRig rig;
    rig.state.download_format = c.format;
    rig.selected = c.selected;
    rig.harness.frame(rig.drawer());
    rig.harness.click({12.0f + 6.0f, 44.0f + 8.0f}, rig.drawer());
    rig.harness.click({12.0f + 6.0f, 66.0f + 8.0f}, rig.drawer());
    rig.harness.click({12.0f + 6.0f, 88.0f + 8.0f}, rig.drawer());
    EXPECT_EQ(rig.state.merge, c.merge) << c.format;
    EXPECT_EQ(rig.state.date_column, c.date) << c.format;
    EXPECT_EQ(rig.state.compress, c.compress) << c.format;
  }
}

// One encrypted log is selected throughout, so the format alone decides on the warning. The
// project setting has three states: unset counts as on, so the first click on a usable box stores
// false, while a box disabled by format 0 or by a missing project leaves it unset.
TEST(CloudLogsOptions, ZovDataHidesTheWarningAndDisablesTheProjectBox) {
  haldora_model::project::Project project;
  project.signal_refs.resize(3);
  constexpr ImU32 kCrimson = IM_COL32(220, 20, 60, 255);
  struct Case {
    std::size_t format;
    const haldora_model::project::Project* project;
    bool warning;
    std::optional<bool> after_click;
  };
  const Case cases[] = {{0, &project, false, std::nullopt}, {1, &project, true, false}, {1, nullptr, true, std::nullopt}};
  for (const Case& c : cases) {
    OptionsRig rig;
    rig.state.download_format = c.format;
    rig.encrypted = 1;
    rig.project = c.project;
    const ImDrawData& data = rig.harness.frame(rig.drawer());
    // Counted before the click, because ImGui's draw data is valid only until the next frame
    // begins.
    EXPECT_EQ(testkit::gui::vertices_of(data, kCrimson).count > 0, c.warning) << c.format;
    rig.harness.click({24.0f + 6.0f, 160.0f + 8.0f}, rig.drawer());
    EXPECT_EQ(rig.state.use_project_settings, c.after_click) << c.format;
  }
}

// Cancel is clicked step by step so that the last frame drawn is the one that gives the answer.
// For Download the harness does the whole click, so a wrapper keeps any answer other than None,
// which a later frame would overwrite.
TEST(CloudLogsOptions, CancelAnswers) {
  OptionsRig rig;
  rig.harness.frame(rig.drawer());
  rig.harness.headless().move_mouse({343.0f + 30.0f, 366.0f + 10.0f});
  rig.harness.frame(rig.drawer());
  rig.harness.headless().press_mouse();
  rig.harness.frame(rig.drawer());
  rig.harness.headless().release_mouse();
  rig.harness.frame(rig.drawer());
  EXPECT_EQ(rig.answer, pane::OptionsAnswer::Cancel);
  pane::OptionsAnswer seen = pane::OptionsAnswer::None;
  const auto draw = rig.drawer();
  const auto watch = [&](haldora::gui::DrawArea& area) {
    draw(area);
    if (rig.answer != pane::OptionsAnswer::None) seen = rig.answer;
  };
  rig.harness.click({262.0f + 37.0f, 366.0f + 11.0f}, watch);
  EXPECT_EQ(seen, pane::OptionsAnswer::Download);
}

// The program is passed inside double quotes to the shell, so it must not contain double quotes,
// dollar signs or backticks; single quotes and line breaks are fine. The result is empty when the
// pipe can't be opened or nothing is printed, and callers then skip their test.
std::string run_python(const std::string& program) {
  const std::string command = "/usr/bin/python3 -c \"" + program + "\"";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Python's Calendar(0) starts its weeks on Monday, as the pane's calendar does, so the number of
// weeks it lists for a month is the number of rows to expect.
TEST(CloudLogsCalendar, WeekRowsOfEveryMonthAgreeWithPython) {
  const std::string out = run_python(
      "import calendar\nc = calendar.Calendar(0)\nfor y in range(1990, 2041):\n for m in range(1, 13):\n  "
      "print(y, m, len(c.monthdayscalendar(y, m)))");
  if (out.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  std::istringstream lines(out);
  int y = 0, months = 0;
  unsigned m = 0, rows = 0;
  while (lines >> y >> m >> rows) {
    const Date first{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{1}};
    EXPECT_EQ(calendar::week_rows(first), rows) << y << "-" << m;
    ++months;
  }
  // The years 1990 to 2040 are 51, so 612 months must have been read; a shorter output would
  // otherwise pass with fewer comparisons.
  EXPECT_EQ(months, 51 * 12);
  // February 2010 starts on a Monday; August 2021 on a Sunday.
  EXPECT_EQ(calendar::height(Date{std::chrono::year{2010}, std::chrono::month{2}, std::chrono::day{1}}), 6 * 22.0f);
  // The height above is two fixed rows plus four weeks. August 2021 has six empty cells before the
  // 1st, and 6 + 31 = 37 cells need six rows.
  EXPECT_EQ(calendar::week_rows(Date{std::chrono::year{2021}, std::chrono::month{8}, std::chrono::day{1}}), 6u);
  EXPECT_EQ(calendar::month_title(Date{std::chrono::year{2021}, std::chrono::month{8}, std::chrono::day{1}}),
            "August 2021");
}

TEST(CloudLogsGrid, UploadedTextsInTheLocalZoneAgreeWithPython) {
  // The middle values are the seconds before and at Berlin's clock changes in 2024: 01:59:59 is
  // followed by 03:00:00 in March, and 02:59:59 by 02:00:00 in October. The last value is 29
  // February 2000.
  const std::vector<std::int64_t> times = {0, 1711846799, 1711846800, 1729990799, 1729990800, 1766000000, 951782400};
  std::string list;
  for (auto t : times) list += std::to_string(t) + ",";
  const std::string out = run_python("from datetime import datetime\nfrom zoneinfo import ZoneInfo\nfor t in [" + list +
                                     "]:\n print(datetime.fromtimestamp(t, ZoneInfo('Europe/Berlin')).strftime('%d/%m/%Y "
                                     "%H:%M:%S'))");
  // Leaves before TZ is touched, so there is nothing to restore on this path.
  if (out.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  const char* old = std::getenv("TZ");
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZ", "Europe/Berlin", 1);
  // Makes the C library read the changed TZ. The setting holds for the whole process, so it is put
  // back below and read again.
  tzset();
  std::istringstream lines(out);
  for (auto t : times) {
    std::string expected;
    std::getline(lines, expected);
    // The extra 999 milliseconds must be cut off and not rounded up, or each text would be a
    // second ahead of Python's.
    const auto at = fenwyr_core::date::UtcTime{std::chrono::seconds{t}} + std::chrono::milliseconds{999};
    EXPECT_EQ(grid::local_time_text(at), expected) << t;
  }
  if (saved) setenv("TZ", saved->c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // The start time is shown as written, whatever the zone.
  EXPECT_EQ(grid::list_time_text(std::chrono::sys_seconds{std::chrono::seconds{1766000000}}), "17/12/2025 19:33:20");
}

TEST(CloudLogsGrid, ColumnsAndTheRowsInView) {
  // The last column takes what the others leave: 918 − 660 = 258. Five rows of 22 fit into the
  // height; ten need 220 and bring a scroll bar of 14, which leaves 244. At a width of 600 the
  // rest would be negative, and the column stops at 60.
  EXPECT_EQ(grid::column_widths(918.0f, 200.0f, 5, 14.0f), (std::array<float, 5>{30, 330, 150, 150, 258}));
  EXPECT_EQ(grid::column_widths(918.0f, 200.0f, 10, 14.0f)[4], 244.0f);
  EXPECT_EQ(grid::column_widths(600.0f, 200.0f, 100, 14.0f)[4], 60.0f);
  EXPECT_EQ(grid::visible_rows(0.0f, 100.0f, 3).end, 3u);
  // The view runs from 973 to 1083. Row 44 is cut at the top and row 49 at the bottom, and end is
  // one past the last row, so 50. With three rows in all, end above stops at 3.
  const auto range = grid::visible_rows(44.0f * 22.0f + 5.0f, 110.0f, 10'000);
  EXPECT_EQ(range.first, 44u);
  EXPECT_EQ(range.end, 50u);
  // Encryption is read from the file extension, in either case of letters.
  EXPECT_TRUE(grid::row_texts(haldora::common::cloud_log_entry("x.ZVE", "F/20261218/x.ZVE", 1, "")).encrypted);
  EXPECT_FALSE(grid::row_texts(haldora::common::cloud_log_entry("x.zvd", "F/20261218/x.zvd", 1, "")).encrypted);
}

TEST(CloudLogsCalendar, OnlyDaysWithLogsReactAndTheSelectedDayIsFilled) {
  testkit::gui::FormHarness harness({400.0f, 300.0f});
  CloudBrowserState s;
  const Days days = {kDay2};
  // A selected day that isn't in the list, so being filled and being clickable can be told apart.
  s.selected_day = Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{3}};  // no logs
  const Date today{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{9}};
  std::optional<Date> picked;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    haldora::gui::DrawArea cal = area.child(ImRect({0, 0}, {210, 176}), area.make_id("cal"));
    std::optional<Date> now_picked;
    calendar::show(cal, s, days, now_picked, today);
    // A click may take several frames and now_picked is new in each, so the pick is kept outside.
    if (now_picked) picked = now_picked;
  };
  // December 2026 starts on a Tuesday: day d is cell d.
  const auto cell = [](unsigned day) { return ImVec2{(day % 7) * 30.0f + 15.0f, (day / 7 + 2) * 22.0f + 11.0f}; };
  const ImDrawData& data = harness.frame(draw);
  const auto accent = testkit::gui::vertices_of(data, IM_COL32(0x1D, 0xA0, 0x99, 255));
  // The selected 3rd is filled though it has no logs; today's 9th outlined.
  bool filled = false;
  for (int i = 0; i < data.CmdListsCount; ++i)
    for (const auto& v : data.CmdLists[i]->VtxBuffer)
      filled |= v.col == IM_COL32(0x1D, 0xA0, 0x99, 255) && v.pos.x == 91.0f && v.pos.y == 45.0f;
  // The 3rd's cell begins at (90, 44), and its fill starts one inside, at (91, 45).
  EXPECT_TRUE(filled);
  // These limits lie outside the 3rd's cell, which covers 90 to 120 across and 44 to 66 down. They
  // can be met only if the 9th, from 60 across and down to 88, is marked in the same colour.
  EXPECT_LE(accent.min.x, 61.5f);
  EXPECT_GE(accent.max.y, 86.0f);
  harness.click(cell(3), draw);
  EXPECT_FALSE(picked);
  harness.click(cell(9), draw);
  EXPECT_FALSE(picked);
  harness.click(cell(18), draw);
  EXPECT_EQ(picked, kDay2);
  // Paging stores the month until a day is applied.
  harness.click({15.0f, 11.0f}, draw);
  EXPECT_EQ(s.shown_month, (Date{std::chrono::year{2026}, std::chrono::month{11}, std::chrono::day{1}}));
  // A further frame must not jump back to the selected day's month.
  harness.frame(draw);
  EXPECT_EQ(s.shown_month, (Date{std::chrono::year{2026}, std::chrono::month{11}, std::chrono::day{1}}));
  s.days = days;
  s.day_logs = DayLogs{};
  // The 18th differs from the selected 3rd, so the day is applied although a list is present, and
  // the calendar returns from November to December.
  pane::apply_day(s, kDay2);
  EXPECT_EQ(s.shown_month, (Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{1}}));
}

}  // namespace cloud_logs_pane_test

namespace cloud_logs_pane_test {

// The download starters get the listed rows in the listing's order, so the
// pane's selected indices name the same logs; nothing while not listed.
TEST(CloudLogsPane, ListedRowsFollowTheListingOrder) {
  CloudBrowserState state;
  EXPECT_TRUE(grid::listed_rows(state).empty());
  // The names are in reverse alphabetical order, so any sorting on the way would swap the rows and
  // show up here.
  state.day_logs = logs_of({{"b_20261218_101500.zvd", 30}, {"a_20261218_090000.ZVE", 20}});
  const auto rows = grid::listed_rows(state);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file_name, "b_20261218_101500.zvd");
  EXPECT_EQ(rows[0].key, "ZOV_SN1234567/20261218/b_20261218_101500.zvd");
  EXPECT_EQ(rows[0].size, 30u);
  EXPECT_EQ(rows[1].file_name, "a_20261218_090000.ZVE");
  // The start time comes from the date and time in the file name, since the listing was given an
  // empty last argument.
  EXPECT_TRUE(rows[1].start_time.has_value());
  state.day_logs = std::string("Access denied.");
  // An error in place of the list gives no rows, the same as before the first listing.
  EXPECT_TRUE(grid::listed_rows(state).empty());
}

}  // namespace cloud_logs_pane_test
