// The storage view's log list, headless: sorting, selection by clicks, the
// tool strip's and the Download menu's requests, partition tabs, the size
// column, the information band, the row tooltip, only visible rows painted,
// and a card listed from an emulated logger over localhost TCP.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "sd/list.hpp"
#include "sd/sort.hpp"
#include "sd/view.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace sd_list_test {

using namespace std::chrono_literals;
namespace sd = haldora::sd;
namespace list = haldora::sd::list;
using A = sd::SdAction;

sd::LogRow row(std::uint32_t start, std::uint16_t index, std::string_view name = "log", bool newest = false) {
  sd::LogRow r;
  r.info.start_time = start;
  r.info.value2 = start + 60;
  r.info.size = 1000;
  r.info.first_sector = start;
  r.info.last_sector = start + 3;
  std::copy(name.begin(), name.end(), r.info.name.begin());
  r.index = index;
  r.newest = newest;
  return r;
}

std::vector<std::size_t> order_of(sd::SdView& view) {
  sd::sort::update_rows(view, "1234567", sd::TimePoint{});
  return view.row_order;
}

// ---- order ---------------------------------------------------------------------------------

TEST(SdListOrder, ColumnsStartNewestFirstOrAToZAndTiesFollowTheDirection) {
  sd::SdView view;
  view.listing.emplace();
  // Rows 1 and 3 start at the same second, and their names differ only in
  // case; row 2 is the newest.
  view.listing->partitions = {{row(200, 0, "c"), row(100, 1, "B"), row(300, 2, "a"), row(100, 3, "b")}};
  view.sort_key = sd::sort::Name;
  view.sort_ascending = true;
  const struct {
    std::uint8_t clicked;
    std::vector<std::size_t> order;
  } steps[] = {
      {sd::sort::Start, {2, 0, 3, 1}},  // newest first; the tie in reverse catalogue order
      {sd::sort::Start, {1, 3, 0, 2}},  // oldest first; the tie in catalogue order
      {sd::sort::Name, {2, 1, 3, 0}},   // "a", "B", "b", "c": case ignored, the tie by row index
      {sd::sort::Name, {0, 3, 1, 2}},
      {sd::sort::Size, {3, 2, 1, 0}},   // equal sizes: the row indices, descending
  };
  view.sort_key = sd::sort::End;
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.clicked));
    sd::sort::header_clicked(view, step.clicked);
    EXPECT_EQ(order_of(view), step.order);
  }
}

// The newest log's estimate moves it in a size sort between frames.
// Many rows with many equal keys: each column in each direction gives the
// order of a stable sort by the list's own comparison, and sorting by a
// number makes no row's name until the row is asked for.
TEST(SdListOrder, NumberColumnsAgreeWithTheRowComparisonAndMakeNoNames) {
  sd::SdView view;
  view.listing.emplace();
  std::mt19937 random(11);
  std::vector<sd::LogRow> rows;
  for (std::uint16_t i = 0; i < 2000; ++i) {
    sd::LogRow r = row(1000 + static_cast<std::uint32_t>(random() % 50), i, "trip");
    r.info.value2 = r.info.start_time + static_cast<std::uint32_t>(random() % 7);
    r.info.size = random() % 5;
    rows.push_back(r);
  }
  view.listing->partitions = {rows};
  for (const std::uint8_t key : {sd::sort::Start, sd::sort::End, sd::sort::Size}) {
    for (const bool ascending : {true, false}) {
      view.sort_key = key;
      view.sort_ascending = ascending;
      view.row_order.clear();
      const auto order = order_of(view);
      std::vector<std::size_t> expected(rows.size());
      std::iota(expected.begin(), expected.end(), std::size_t{0});
      std::stable_sort(expected.begin(), expected.end(),
                       [&](std::size_t a, std::size_t b) { return sd::sort::before(view, a, b); });
      EXPECT_EQ(order, expected) << int(key) << ascending;
    }
  }
  EXPECT_TRUE(std::all_of(view.list_names.rows.begin(), view.list_names.rows.end(),
                          [](const auto& r) { return r.name.empty(); }));
  EXPECT_EQ(sd::sort::row_name(view, 7).substr(0, 13), "trip_1234567_");
  EXPECT_FALSE(view.list_names.rows[7].name.empty());
  EXPECT_TRUE(view.list_names.rows[8].name.empty());
}

TEST(SdListOrder, AGrowingLogIsSortedByItsEstimate) {
  sd::SdView view;
  view.listing.emplace();
  view.listing->partitions = {{row(100, 0), row(200, 1), row(300, 2, "log", true)}};
  view.listing->partitions[0][0].info.size = 5000;
  view.listing->partitions[0][1].info.size = 3000;
  view.sort_key = sd::sort::Size;
  view.sort_ascending = false;
  EXPECT_EQ(order_of(view), (std::vector<std::size_t>{0, 1, 2}));
  sd::GrowthSample sample;
  sample.size = 1000;
  sample.size_rate = 1000.0;  // bytes per second
  sample.end_time = 360;
  view.follow.growth[{0, 2}] = sample;
  view.follow.next_poll = sd::TimePoint{} + 5s;
  sd::sort::update_rows(view, "1234567", sd::TimePoint{} + 3s);
  EXPECT_EQ(view.row_order, (std::vector<std::size_t>{0, 2, 1})) << "4000 bytes now";
  EXPECT_EQ(view.list_entries[2].size, 4000u);
  sd::sort::update_rows(view, "1234567", sd::TimePoint{} + 30s);
  EXPECT_EQ(view.row_order, (std::vector<std::size_t>{2, 0, 1})) << "growth stops at 10 s: 11000 bytes";
}

// The name order is remembered between frames; a card read again with other
// logs under the same rows, another label or more rows sorts by the new names.
TEST(SdListOrder, NameOrderFollowsChangedNames) {
  sd::SdView view;
  view.listing.emplace();
  view.listing->partitions = {{row(100, 0, "b"), row(200, 1, "a"), row(300, 2, "c")}};
  view.sort_key = sd::sort::Name;
  view.sort_ascending = true;
  ASSERT_EQ(order_of(view), (std::vector<std::size_t>{1, 0, 2}));
  const struct {
    std::vector<sd::LogRow> rows;
    std::string label;
    std::vector<std::size_t> order;
  } steps[] = {
      // Row 1 is another log now: "z" goes last.
      {{row(100, 0, "b"), row(201, 1, "z"), row(300, 2, "c")}, "1234567", {0, 2, 1}},
      // The same rows, unchanged: the order stays.
      {{row(100, 0, "b"), row(201, 1, "z"), row(300, 2, "c")}, "1234567", {0, 2, 1}},
      // One more row, whose name comes first.
      {{row(100, 0, "b"), row(201, 1, "z"), row(300, 2, "c"), row(400, 3, "A")}, "1234567", {3, 0, 2, 1}},
      // Rows 0 and 3 are the same log under another row number.
      {{row(400, 0, "A"), row(201, 1, "z"), row(300, 2, "c"), row(100, 3, "b")}, "1234567", {0, 3, 2, 1}},
      // Fewer rows.
      {{row(300, 0, "c"), row(201, 1, "z")}, "1234567", {0, 1}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.order.size());
    view.listing->partitions = {step.rows};
    sd::sort::update_rows(view, step.label, sd::TimePoint{});
    EXPECT_EQ(view.row_order, step.order);
    // Descending is the exact reverse, the next frame too.
    view.sort_ascending = false;
    std::vector<std::size_t> reversed(step.order.rbegin(), step.order.rend());
    EXPECT_EQ(order_of(view), reversed);
    view.sort_ascending = true;
    EXPECT_EQ(order_of(view), step.order);
  }
}

// Sort key 0 orders names as Python's lower-cased sort does.
TEST(SdListOrder, NamesSortAsPythonLowerCaseSorting) {
  const std::vector<std::string> names = {"Zeta",  "alpha", "Alpha", "alp",   "älter", "Ärger", "beta_2",
                                          "Beta_10", "ÉCLAIR", "éclair", "日志", "z",    "Z",     "a b"};
  sd::SdView view;
  view.listing.emplace();
  view.listing->partitions.emplace_back();
  for (std::size_t i = 0; i < names.size(); ++i)
    view.listing->partitions[0].push_back(row(1000, static_cast<std::uint16_t>(i), names[i]));
  view.sort_key = sd::sort::Name;
  view.sort_ascending = true;
  const auto order = order_of(view);
  std::string shown;
  for (const std::size_t r : order) shown += view.list_names.rows[r].name + "\n";

  testkit::TempDir dir;
  // Python's sort is stable: fed in row order, its ties come in row order as
  // the list's do.
  std::string in_row_order;
  for (std::size_t r = 0; r < names.size(); ++r) in_row_order += view.list_names.rows[r].name + "\n";
  const auto rows_file = dir.write("rows.txt", in_row_order);
  const std::string command = fmt::format(
      "/usr/bin/python3 -c \"import sys; n=open(sys.argv[1],encoding='utf-8').read().splitlines(); "
      "sys.stdout.write(''.join(x+chr(10) for x in sorted(n, key=str.lower)))\" {}",
      rows_file.string());
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(shown, out);
}

// A listing with many equal, case-differing and non-ASCII names on two
// partitions.
sd::Listing mixed_listing(std::size_t rows_per_partition) {
  static const std::vector<std::string> kNames = {"Trip", "trip", "TRIP 2", "Ärger", "älter", "日志", "", ".hidden",
                                                  "a/b",  "Zeta", "zeta_1", "trip 10", "Trip 9"};
  std::mt19937 random(5);
  sd::Listing listing;
  for (std::uint8_t p = 0; p < 2; ++p) {
    auto& rows = listing.partitions.emplace_back();
    for (std::size_t i = 0; i < rows_per_partition; ++i) {
      sd::LogRow r = row(1'600'000'000u + static_cast<std::uint32_t>(random() % 400), static_cast<std::uint16_t>(i),
                         kNames[random() % kNames.size()]);
      r.info.first_sector = static_cast<std::uint32_t>(i * 10);
      r.partition = p;
      rows.push_back(r);
    }
  }
  return listing;
}

// Names the listing job made give the list exactly what names made in the
// frame give: the same names and, for every column and direction, the same
// order; and they are taken only for the label and partition they were
// made for.
TEST(SdListOrder, NamesMadeByTheListingJobGiveTheSameNamesAndOrder) {
  const sd::Listing listing = mixed_listing(600);
  for (const std::size_t partition : {std::size_t{0}, std::size_t{1}}) {
    for (const std::uint8_t key : {sd::sort::Name, sd::sort::Start, sd::sort::End, sd::sort::Size}) {
      for (const bool ascending : {true, false}) {
        SCOPED_TRACE(fmt::format("partition {} key {} ascending {}", partition, key, ascending));
        sd::SdView made_here;
        sd::SdView from_job;
        for (sd::SdView* view : {&made_here, &from_job}) {
          view->listing = listing;
          view->partition = partition;
          view->sort_key = key;
          view->sort_ascending = ascending;
        }
        from_job.prepared_names = sd::sort::listing_names(listing, "1234567");
        sd::sort::update_rows(made_here, "1234567", sd::TimePoint{});
        sd::sort::update_rows(from_job, "1234567", sd::TimePoint{});
        EXPECT_EQ(from_job.row_order, made_here.row_order);
        // The shown partition's names were taken, the other's stay ready.
        ASSERT_EQ(from_job.prepared_names.size(), 1u);
        EXPECT_EQ(from_job.prepared_names[0].partition, 1 - partition);
        EXPECT_TRUE(from_job.list_names.ranks_valid);
        for (std::size_t r = 0; r < listing.partitions[partition].size(); ++r) {
          ASSERT_EQ(sd::sort::row_name(from_job, r), sd::sort::row_name(made_here, r)) << r;
        }
      }
    }
  }
  // Made for another logger's label, the names are not taken.
  sd::SdView view;
  view.listing = listing;
  view.sort_key = sd::sort::Name;
  view.prepared_names = sd::sort::listing_names(listing, "7654321");
  sd::sort::update_rows(view, "1234567", sd::TimePoint{});
  EXPECT_EQ(view.prepared_names.size(), 2u);
  EXPECT_NE(sd::sort::row_name(view, 0).find("_1234567_"), std::string::npos);
}

// Taken names are checked row by row: names made for an older listing of
// the card (other logs under the same rows) never show.
TEST(SdListOrder, NamesOfAnotherListingAreMadeAgainWhereTheRowsDiffer) {
  sd::SdView view;
  view.listing.emplace();
  view.listing->partitions = {{row(100, 0, "b"), row(200, 1, "a"), row(300, 2, "c")}};
  sd::Listing older;
  older.partitions = {{row(100, 0, "b"), row(250, 1, "q"), row(300, 2, "c")}};
  view.prepared_names = sd::sort::listing_names(older, "1234567");
  view.sort_key = sd::sort::Name;
  view.sort_ascending = true;
  EXPECT_EQ(order_of(view), (std::vector<std::size_t>{1, 0, 2}));
  EXPECT_EQ(sd::sort::row_name(view, 1).substr(0, 2), "a_");
}

// Switching tabs and back keeps each partition's names: coming back finds
// them ready.
TEST(SdListOrder, NamesOfATabLeftAreKeptForTheWayBack) {
  sd::SdView view;
  view.listing = mixed_listing(50);
  view.sort_key = sd::sort::Name;
  sd::sort::update_rows(view, "1234567", sd::TimePoint{});
  const std::string first = sd::sort::row_name(view, 3);
  view.partition = 1;
  sd::sort::update_rows(view, "1234567", sd::TimePoint{});
  ASSERT_EQ(view.prepared_names.size(), 1u);
  EXPECT_EQ(view.prepared_names[0].partition, 0u);
  view.partition = 0;
  sd::sort::update_rows(view, "1234567", sd::TimePoint{});
  EXPECT_EQ(view.list_names.partition, 0u);
  EXPECT_TRUE(view.list_names.ranks_valid);
  EXPECT_EQ(view.list_names.rows[3].name, first);
  ASSERT_EQ(view.prepared_names.size(), 1u);
  EXPECT_EQ(view.prepared_names[0].partition, 1u);
}

// A listing job's names reach the list with its listing: the first frame
// finds every name made and ranked.
TEST(SdListOrder, AListingTakesTheNamesItsJobMade) {
  sd::SdView view;
  const sd::ListingResult result = mixed_listing(40);
  const auto cell = sd::new_job_names(view);
  sd::make_job_names(*cell, result, "1234567");
  sd::apply_listing(view, result);
  EXPECT_EQ(view.prepared_names.size(), 2u);
  view.sort_key = sd::sort::Name;
  sd::sort::update_rows(view, "1234567", sd::TimePoint{});
  EXPECT_TRUE(view.list_names.ranks_valid);
  EXPECT_TRUE(std::none_of(view.list_names.rows.begin(), view.list_names.rows.end(),
                           [](const auto& r) { return r.name.empty(); }));
  // A failed read brings no names, and a later listing none of the old.
  sd::make_job_names(*sd::new_job_names(view), std::unexpected(kolven_link::Sentence::given("no card")), "1234567");
  sd::apply_listing(view, result);
  EXPECT_TRUE(view.prepared_names.empty());
  EXPECT_EQ(sd::log_name_label("  1234567 \r\n"), "1234567");
}

// One frame of the list's rows for the label of the moment.
void rows_frame(sd::SdView& view, const std::string& label) {
  sd::sort::update_rows(view, sd::list_names_label(view, label), sd::TimePoint{});
}

// Frames until the list shows names of `label` (a job makes them); false
// when they never come.
bool frames_until_names_of(sd::SdView& view, const std::string& label) {
  for (int i = 0; i < 5000; ++i) {
    rows_frame(view, label);
    if (view.list_names.label == label) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// When the label changes after a listing's names were made, its names are
// made on a job: the frame of the change keeps the names it has, and the
// names that arrive give exactly the names and order of names made in the
// frame, for every partition, column and direction; the same when the
// label changes while a listing is still being read.
TEST(SdListOrder, NamesOfAChangedLabelAreMadeOnAJobAndMatchThoseOfTheFrame) {
  testkit::gui::HeadlessContext headless{{100.0f, 100.0f}};
  const haldora::gui::GuiContextHandle gui =
      std::make_shared<haldora::gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  const std::string before = "7654321", after = "1234567";
  const sd::ListingResult listing = mixed_listing(300);
  // The same card before it had its last logs.
  const sd::Listing older = mixed_listing(120);
  for (const bool in_flight : {false, true}) {
    for (const std::size_t partition : {std::size_t{0}, std::size_t{1}}) {
      for (const std::uint8_t key : {sd::sort::Name, sd::sort::Start, sd::sort::Size}) {
        for (const bool ascending : {true, false}) {
          SCOPED_TRACE(fmt::format("in flight {} partition {} key {} ascending {}", in_flight, partition, key,
                                   ascending));
          sd::SdView made_here;
          made_here.listing = *listing;
          sd::SdView view;
          view.gui = gui;
          for (sd::SdView* v : {&made_here, &view}) {
            v->partition = partition;
            v->sort_key = key;
            v->sort_ascending = ascending;
          }
          sd::sort::update_rows(made_here, after, sd::TimePoint{});
          if (in_flight) {
            // An older listing is shown while the card is read again with
            // the label of before; the label changes before the read ends.
            sd::make_job_names(*sd::new_job_names(view), older, before);
            sd::apply_listing(view, older);
            rows_frame(view, before);
            sd::make_job_names(*sd::new_job_names(view), listing, before);
            rows_frame(view, after);
            sd::apply_listing(view, listing);
            rows_frame(view, after);
          } else {
            sd::make_job_names(*sd::new_job_names(view), listing, before);
            sd::apply_listing(view, listing);
            rows_frame(view, before);
            rows_frame(view, after);
          }
          // The frame of the change made no names: it shows those it had.
          EXPECT_EQ(view.list_names.label, before);
          EXPECT_EQ(view.list_names.partition, partition);
          ASSERT_TRUE(frames_until_names_of(view, after));
          EXPECT_EQ(view.row_order, made_here.row_order);
          EXPECT_TRUE(view.list_names.ranks_valid);
          for (std::size_t r = 0; r < listing->partitions[partition].size(); ++r)
            ASSERT_EQ(sd::sort::row_name(view, r), sd::sort::row_name(made_here, r)) << r;
          // The other partition's names came with them.
          view.partition = 1 - partition;
          made_here.partition = 1 - partition;
          sd::sort::update_rows(made_here, after, sd::TimePoint{});
          rows_frame(view, after);
          EXPECT_EQ(view.list_names.label, after);
          EXPECT_EQ(view.row_order, made_here.row_order);
        }
      }
    }
  }
}

// ---- pure rules ----------------------------------------------------------------------------

// The name column grows to the widest name (its margins added) so that no
// name is cut, takes its room from the size column, and never leaves that
// column less than 60 nor shrinks below 350.
TEST(SdListRules, TheNameColumnFitsTheWidestName) {
  struct Case {
    float widest, list_width, name, size;
  };
  const Case cases[] = {
      {200.0f, 1000.0f, 350.0f, 320.0f},  // short names keep 350
      {395.2f, 1000.0f, 406.0f, 264.0f},  // a long name: 395.2 + 10, whole pixels
      {395.2f, 800.0f, 410.0f - 4.0f, 800.0f - 330.0f - 406.0f},
      {900.0f, 1000.0f, 610.0f, 60.0f},   // a very long name stops where the size column keeps 60
      {900.0f, 600.0f, 350.0f, 60.0f},    // a narrow list keeps 350 and 60
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.widest) + " in " + std::to_string(c.list_width));
    const float name = list::name_column_width(c.widest, c.list_width);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(list::size_column_width(c.list_width, 1000.0f, 3, 14.0f, name), c.size);
  }
}

TEST(SdListRules, SizeColumnScrollOffsetAndFormatIndices) {
  const float bar = 14.0f;
  EXPECT_EQ(list::size_column_width(800.0f, 200.0f, 30, bar), 800.0f - 680.0f - bar) << "30 rows overflow 200 px";
  EXPECT_EQ(list::size_column_width(800.0f, 200.0f, 7, bar), 120.0f) << "7 rows fit in 175 px";
  EXPECT_EQ(list::size_column_width(800.0f, 200.0f, 8, bar), 120.0f - bar);
  EXPECT_EQ(list::size_column_width(300.0f, 200.0f, 30, bar), 60.0f) << "a narrow pane keeps 60";
  EXPECT_EQ(list::scroll_offset_for(0, 300.0f), 0.0f);
  EXPECT_EQ(list::scroll_offset_for(100, 300.0f), 100 * 22.0f - 139.0f);

  const std::vector<std::uint64_t> indices = {0, 1, 2, 3, 4, 8, 6};
  for (std::size_t i = 0; i < list::kFormatRows.size(); ++i)
    EXPECT_EQ(list::format_index(list::kFormatRows[i].extension), indices[i]) << list::kFormatRows[i].text;
  EXPECT_EQ(list::format_index("cst"), 5u);
  EXPECT_EQ(list::format_index("parquet"), 7u);
  EXPECT_FALSE(list::format_index("txt"));
}

TEST(SdListRules, ClicksShiftAndCtrl) {
  sd::SdView view;
  view.row_order = {3, 1, 4, 0, 2};
  list::click_row(view, 1, false, false);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{1}));
  list::click_row(view, 0, false, true);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{0, 1}));
  list::click_row(view, 1, false, true);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{0})) << "Ctrl toggles";
  EXPECT_EQ(view.anchor_row, 1u) << "and sets the anchor, also when it deselects";
  list::click_row(view, 2, true, false);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{1, 4, 0, 2})) << "positions 1 to 4 of the display";
  EXPECT_EQ(view.anchor_row, 1u);
  EXPECT_EQ(view.cursor_row, 2u);
  view.row_order = {0, 2};  // the anchor's row is gone
  list::click_row(view, 0, true, false);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{1, 4, 0, 2})) << "nothing changes";
  EXPECT_EQ(view.cursor_row, 0u);
  list::double_click_row(view, 2);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{2}));
}

TEST(SdListRules, BandLineByWhatHolds) {
  sd::SdView view;
  EXPECT_EQ(list::band_line(view).text, "SD Card Information: ");
  view.listing.emplace();
  view.listing->partitions = {{row(1, 0), row(2, 1)}, {row(3, 0)}};
  view.listing->card_text = "Card 30 GB";
  view.listing->partition_card_texts = {"Master 20 GB"};
  EXPECT_EQ(list::band_line(view).text, "Master 20 GB    2 Files");
  view.partition = 1;
  view.follow.notice = haldora::i18n::Text::verbatim("following");
  EXPECT_EQ(list::band_line(view).text, "Card 30 GB    1 Files    following") << "no label at 1: the default one";
  view.partition = 7;
  view.follow.notice.reset();
  EXPECT_EQ(list::band_line(view).text, "Card 30 GB    0 Files");
  view.notice = "\"x\" not found";
  EXPECT_EQ(list::band_line(view).text, "\"x\" not found");
  view.status = haldora::i18n::Text::verbatim("Logs: Get MMC Info failed");
  view.status_is_error = true;
  EXPECT_TRUE(list::band_line(view).error);
  EXPECT_EQ(list::band_line(view).text, "Logs: Get MMC Info failed");
  auto sender = device_test::occupy(view.read_job);
  EXPECT_EQ(list::band_line(view).text, "Reading the SD card…") << "the total is still 0";
  view.read_progress->total = 12;
  view.read_progress->done = 3;
  EXPECT_EQ(list::band_line(view).text, "Reading the SD card… 3 / 12");
  EXPECT_FALSE(list::band_line(view).error);
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(list::band_line(view).text, "正在读取 SD 卡… 3 / 12");
}

// The band's own words are looked up as it is drawn; the card's line is the
// logger's and stays as it came.
TEST(SdListRules, BandLineInChinese) {
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  sd::SdView view;
  EXPECT_EQ(list::band_line(view).text, "SD 卡信息：");
  view.listing.emplace();
  view.listing->partitions = {{row(1, 0), row(2, 1)}};
  view.listing->card_text = "Card 30 GB";
  EXPECT_EQ(list::band_line(view).text, "Card 30 GB    2 个文件");
}

TEST(SdListRules, TooltipDownloadSizeFromTheSectors) {
  const struct {
    std::uint32_t first, last;
    const char* size;
  } cases[] = {
      {10, 13, "2.00 KB"},
      {10, 10, "512.00 B"},
      {10, 9, "512.00 B"},  // end below start
      {0, 0xFFFFFFFFu, "2,048.00 GB"},  // 2^32 sectors: beyond 32 bits
  };
  for (const auto& c : cases) {
    sd::LogRow r = row(1, 17);
    r.info.first_sector = c.first;
    r.info.last_sector = c.last;
    EXPECT_EQ(list::row_tooltip(r), fmt::format("Log 17 on the card. Download size {}", c.size));
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(list::row_tooltip(r), fmt::format("卡上的日志 17。下载大小 {}", c.size));
  }
}

TEST(SdListRules, MarksByModelAndGenericPictures) {
  EXPECT_EQ(list::mark_name(0, false, false), "model-mark/kolven-air");
  EXPECT_EQ(list::mark_name(1, false, true), "model-mark/kolven-2/white");
  EXPECT_EQ(list::mark_name(2, false, false), "model-mark/kolven-pro");
  EXPECT_EQ(list::mark_name(2, true, false), "model-mark/padlock");
  EXPECT_FALSE(list::mark_name(3, false, false));
  EXPECT_FALSE(list::mark_name(255, true, false));

  const std::string* black = list::picture_text("model-mark/kolven-2");
  const std::string* white = list::picture_text("model-mark/kolven-2/white");
  ASSERT_TRUE(black && white);
  EXPECT_NE(black->find("#09090B"), std::string::npos);
  EXPECT_EQ(white->find("#09090B"), std::string::npos);
  EXPECT_NE(white->find("#FFFFFF"), std::string::npos);
  EXPECT_NE(white->find("#EA6E2E"), std::string::npos) << "the dots keep their colours";
  EXPECT_EQ(list::picture_text("model-mark/kolven-2/white"), white) << "made once";
  for (const char* name : {"sd-refresh-card", "sd-refresh-arrows", "model-mark/kolven-air", "model-mark/kolven-pro",
                           "model-mark/padlock"})
    EXPECT_TRUE(list::picture_text(name)) << name;

  const ImRect cell({0.0f, 100.0f}, {30.0f, 122.0f});
  const auto png = haldora::icons::embedded_resource("FenwyrApps.Properties.Resources/DatalogNormal");
  ASSERT_TRUE(png);
  const auto size = haldora::editors::winforms::png_size(*png);
  ASSERT_TRUE(size);
  const ImRect centred = list::generic_mark_rect(cell, *png);
  EXPECT_EQ(centred.GetCenter().x, 15.0f);
  EXPECT_EQ(centred.GetCenter().y, 111.0f);
  EXPECT_EQ(centred.GetWidth(), size->x);
  const std::vector<std::uint8_t> not_png(40, 7);
  const ImRect filled = list::generic_mark_rect(cell, not_png);
  EXPECT_EQ(filled.Min.x, cell.Min.x);
  EXPECT_EQ(filled.Max.y, cell.Max.y);
}

// ---- drawn and clicked -----------------------------------------------------------------------

struct ListFixture : ::testing::Test {
  testkit::gui::HeadlessContext headless{{1000.0f, 400.0f}};
  haldora::gui::GuiContextHandle gui =
      std::make_shared<haldora::gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  sd::SdView view;
  sd::SdViewContext context;
  bool enabled = true;
  ImVec2 size{1000.0f, 400.0f};
  // Right edges of the strip items, measured in the last frame.
  std::vector<float> edges;

  ListFixture() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    gui->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*gui);
    view.gui = gui;
    context.log_name_text = "1234567";
    context.logger_info_enabled = context.disconnect_enabled = true;
    view.listing.emplace();
  }

  A frame(ImDrawData** data = nullptr) {
    A slot{sd::kNoAction, 0};
    ImDrawData& drawn = headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(size);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
      ImGui::Begin("storage", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PopStyleVar();
      auto area = haldora::gui::DrawArea::current(*gui);
      sd::view::show_log_list(area, area.rect(), view, enabled, context, slot);
      measure_strip();
      ImGui::End();
    });
    if (data) *data = &drawn;
    return slot;
  }

  // The strip's buttons are an icon of 24 and their caption; the Download
  // face has its arrow of 10 beside it.
  void measure_strip() {
    namespace winforms = haldora::editors::winforms;
    const auto font = winforms::form_font(*gui, winforms::FormFontFamily::MsSansSerif, 8.25f);
    float x = 3.0f;
    edges.clear();
    for (const char* caption : {"Refresh", "Download", "Show datalog"}) {
      x += 4.0f + 24.0f + 3.0f + winforms::one_line_width(*gui, caption, font) + 4.0f;
      if (std::string_view(caption) == "Download") x += 10.0f;
      edges.push_back(x);
    }
  }

  A click(ImVec2 at) {
    headless.move_mouse(at);
    headless.press_mouse();
    frame();
    headless.release_mouse();
    return frame();
  }

  void rows(std::vector<sd::LogRow> r) { view.listing->partitions = {std::move(r)}; }
  static ImVec2 row_point(std::size_t position, std::size_t tabs = 0) {
    return {200.0f, 31.0f + (tabs ? 21.0f : 0.0f) + 25.0f + 22.0f * position + 11.0f};
  }
};

TEST_F(ListFixture, HeaderClicksSortAndRowClicksSelect) {
  rows({row(200, 0, "b"), row(100, 1, "a"), row(300, 2, "c")});
  view.sort_key = sd::sort::Name;
  frame();
  frame();
  click({450.0f, 43.0f});  // "Start time"
  EXPECT_EQ(view.sort_key, sd::sort::Start);
  EXPECT_FALSE(view.sort_ascending);
  EXPECT_EQ(view.row_order, (std::vector<std::size_t>{2, 0, 1}));
  click({450.0f, 43.0f});
  EXPECT_TRUE(view.sort_ascending);
  EXPECT_EQ(view.row_order, (std::vector<std::size_t>{1, 0, 2}));

  EXPECT_EQ(click(row_point(2)).code, sd::kNoAction);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{2}));
  headless.io().KeyCtrl = true;
  click(row_point(0));
  headless.io().KeyCtrl = false;
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{1, 2}));
  EXPECT_EQ(view.anchor_row, 1u);
  headless.io().KeyShift = true;
  click(row_point(1));
  headless.io().KeyShift = false;
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{1, 0})) << "display positions 0 and 1";

  // A double click keeps one row and asks for Show datalog.
  headless.move_mouse(row_point(2));
  A asked{sd::kNoAction, 0};
  for (int i = 0; i < 2; ++i) {
    headless.press_mouse();
    if (const A a = frame(); a.code != sd::kNoAction) asked = a;
    headless.release_mouse();
    if (const A a = frame(); a.code != sd::kNoAction) asked = a;
  }
  EXPECT_EQ(asked.code, A::ShowDatalog);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{2}));
}

TEST_F(ListFixture, StripAndDownloadMenuRequests) {
  rows({row(100, 0), row(200, 1)});
  frame();
  frame();
  const float strip_y = 15.0f;
  EXPECT_EQ(click({10.0f, strip_y}).code, A::Refresh);
  EXPECT_EQ(click({edges[1] + 10.0f, strip_y}).code, sd::kNoAction) << "Show datalog without a selection";
  view.selected_rows = {1};
  EXPECT_EQ(click({edges[1] + 10.0f, strip_y}).code, A::ShowDatalog);
  enabled = false;
  EXPECT_EQ(click({edges[1] + 10.0f, strip_y}).code, sd::kNoAction) << "the list is switched off";
  enabled = true;

  // The menu: seven formats, a separator, Advanced, Fast download, Restore.
  const auto open_menu = [&] {
    click({edges[0] + 10.0f, strip_y});
    frame();
    frame();
  };
  const auto menu_row = [&](int i) {
    return ImVec2{edges[0] + 100.0f, 29.0f + 22.0f * i + (i >= 7 ? 6.0f : 0.0f) + 11.0f};
  };
  // A click beside the menu closes it (below the two rows of the list).
  const auto close_menu = [&] { click({900.0f, 300.0f}); };
  const std::vector<std::uint64_t> indices = {0, 1, 2, 3, 4, 8, 6};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    open_menu();
    const A a = click(menu_row(i));
    EXPECT_EQ(a.code, A::Download);
    EXPECT_EQ(a.parameter, indices[static_cast<std::size_t>(i)]);
  }
  open_menu();
  EXPECT_EQ(click(menu_row(7)).code, A::DownloadOptions);
  open_menu();
  EXPECT_EQ(click(menu_row(9)).code, A::RestoreConfiguration);
  view.selected_rows.clear();
  open_menu();
  EXPECT_EQ(click(menu_row(7)).code, sd::kNoAction) << "Advanced needs a selection";
  close_menu();
  for (const bool fast : {false, true}) {
    view.fast_download = fast;
    open_menu();
    EXPECT_EQ(click(menu_row(8)).code, A::FastDownload);
  }
  EXPECT_EQ(list::fast_download_text(false), "Fast download: off");
  EXPECT_EQ(list::fast_download_text(true), "Fast download: on (stops logging)");
}

TEST_F(ListFixture, PartitionTabsOnlyFromTwoPartitionsAndAChangeClearsTheSelection) {
  rows({row(100, 0), row(200, 1), row(300, 2)});
  view.sort_key = sd::sort::Start;
  view.sort_ascending = true;
  frame();
  frame();
  click({100.0f, 43.0f});
  EXPECT_EQ(view.sort_key, sd::sort::Name) << "one partition: the header sits right under the strip";

  view.listing->partitions.resize(5, {row(900, 0)});
  view.partition = 0;
  view.selected_rows = {1};
  view.anchor_row = view.cursor_row = 1;
  view.notice = "found";
  frame();
  frame();
  click(row_point(0, 1));
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{view.row_order[0]})) << "rows sit below the tabs";
  // The fifth tab ("Partition") is the right-most; walk the tab row to it.
  std::size_t reached = 0;
  for (float x = 5.0f; x < 600.0f && reached != 4; x += 20.0f) {
    view.anchor_row = view.cursor_row = 0;
    view.notice = "found";
    click({x, 31.0f + 10.0f});
    if (view.partition != reached) {
      reached = view.partition;
      EXPECT_TRUE(view.selected_rows.empty());
      EXPECT_FALSE(view.anchor_row);
      EXPECT_FALSE(view.cursor_row);
      EXPECT_FALSE(view.notice);
    }
  }
  EXPECT_EQ(reached, 4u);
  EXPECT_EQ(kolven_link::sd::partition_name(4), "Partition");
}

// The painting does not grow with the rows out of view.
TEST_F(ListFixture, OnlyVisibleRowsArePainted) {
  const auto painted = [&](std::size_t count) {
    std::vector<sd::LogRow> r;
    for (std::size_t i = 0; i < count; ++i) r.push_back(row(1000000 + static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(i)));
    rows(std::move(r));
    ImDrawData* data = nullptr;
    frame();
    frame(&data);
    return testkit::gui::vertex_count(*data);
  };
  // Counts of equal digits: the band's "{} Files" is as long.
  const int twenty = painted(20);
  EXPECT_EQ(painted(90), twenty);
  EXPECT_EQ(painted(5000), painted(1000));
  EXPECT_LT(painted(3), twenty);
}

TEST_F(ListFixture, TheScrollRequestIsTakenOnce) {
  std::vector<sd::LogRow> r;
  for (std::uint16_t i = 0; i < 200; ++i) r.push_back(row(1000 + i, i));
  rows(std::move(r));
  view.sort_key = sd::sort::Start;
  view.sort_ascending = true;
  frame();
  view.scroll_to_row = 150;
  frame();
  EXPECT_FALSE(view.scroll_to_row);
  frame();
  // Row 150 is in the middle of the body: click it there.
  const float body_top = 31.0f + 25.0f;
  const float body_height = 400.0f - 32.0f - body_top;
  click({200.0f, body_top + body_height / 2.0f});
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{150}));
}

// A card listed from an emulated logger over TCP, drawn and used.
TEST_F(ListFixture, AnEmulatedCardIsListedSortedAndSelected) {
  testkit::emu::EmuSetup setup;
  setup.partitions.resize(1);
  for (const std::uint32_t start : {1700000300u, 1700000100u, 1700000200u}) {
    testkit::emu::EmuLog log;
    log.start_time = start;
    log.value2 = start + 50;
    log.name = fmt::format("trip{}", start % 1000);
    log.generated_size = 4096;
    setup.partitions[0].push_back(log);
  }
  device_test::TcpLogger tcp(setup);
  ASSERT_TRUE(tcp.link);
  view.listing.reset();
  sd::start_card_read(view, tcp.link);
  for (int i = 0; i < 500 && !view.listing; ++i) {
    sd::apply_job_results(view);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(view.listing);
  ASSERT_EQ(sd::sort::partition_rows(view).size(), 3u);
  view.sort_key = sd::sort::Start;
  view.sort_ascending = false;
  frame();
  frame();
  EXPECT_EQ(view.row_order, (std::vector<std::size_t>{0, 2, 1}));
  // The card was read before the logger's label was known here: the names of
  // the label come from a job a few frames later.
  const auto named = [&] {
    return !view.list_names.rows.empty() && view.list_names.rows[0].name.starts_with("trip300_1234567_");
  };
  for (int i = 0; i < 5000 && !named(); ++i) {
    std::this_thread::sleep_for(1ms);
    frame();
  }
  ASSERT_FALSE(view.list_names.rows.empty());
  EXPECT_EQ(view.list_names.rows[0].name.substr(0, 16), "trip300_1234567_");
  EXPECT_EQ(view.row_order, (std::vector<std::size_t>{0, 2, 1}));
  click(row_point(1));
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{2}));
  EXPECT_EQ(sd::collect_selected_rows(view).front().info.start_time, 1700000200u);
}

}  // namespace sd_list_test
