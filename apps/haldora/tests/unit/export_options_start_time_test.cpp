// The start time of a log without a stamped name: the proposal from the
// file's modification time in local time, the strict reading of a typed
// time, and the notice with its "invalid" mark.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "export_options/colours.hpp"
#include "export_options/start_time.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd_view/poll.hpp"

namespace export_options_start_time_test {

namespace eo = haldora::export_options;
namespace fs = std::filesystem;
using namespace std::chrono;

// Runs the test under one time zone and puts the old one back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// What the system's own date tool shows for an instant in Berlin.
std::string berlin_date(long long epoch) {
  const std::string command = "TZ=Europe/Berlin /usr/bin/date -d @" + std::to_string(epoch) + " '+%Y-%m-%d %H:%M:%S'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  std::string text = read ? line : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(LogStartTime, AStampedNameProposesNothing) {
  testkit::TempDir dir;
  dir.write("Zod_1234567_20240501_073000.zvd", "x");
  EXPECT_EQ(eo::propose_start_time(dir / "Zod_1234567_20240501_073000.zvd", true), eo::StartTimeEntry{});
}

TEST(LogStartTime, UnreadableMetadataProposesAnEmptyEntry) {
  testkit::TempDir dir;
  const eo::StartTimeEntry entry = eo::propose_start_time(dir / "gone.zvd", false);
  EXPECT_EQ(entry, (eo::StartTimeEntry{"", true}));
}

// The modification time reads as the wall clock showed it, on both sides of
// the spring and autumn changes (the autumn hour 02:30 happens twice).
TEST(LogStartTime, ProposalIsTheLocalModificationTimeAcrossDaylightSaving) {
  const ZoneGuard zone("Europe/Berlin");
  testkit::TempDir dir;
  dir.write("renamed.zvd", "x");
  const fs::path log = dir / "renamed.zvd";
  struct Case {
    long long epoch;
    const char* local;
  };
  for (const Case c : {Case{1711845000, "2024-03-31 01:30:00"}, Case{1711848600, "2024-03-31 03:30:00"},
                       Case{1729989000, "2024-10-27 02:30:00"}, Case{1729992600, "2024-10-27 02:30:00"},
                       Case{1714541400, "2024-05-01 07:30:00"}}) {
    fs::last_write_time(log, file_clock::from_sys(sys_seconds{seconds{c.epoch}}));
    const eo::StartTimeEntry entry = eo::propose_start_time(log, false);
    EXPECT_TRUE(entry.proposed);
    EXPECT_EQ(entry.text, c.local) << c.epoch;
    EXPECT_EQ(entry.text, berlin_date(c.epoch)) << c.epoch;
    // A proposal always reads back as a start time.
    EXPECT_TRUE(eo::parse_start_time(entry.text).has_value());
  }
}

TEST(LogStartTime, ParsingIsStrict) {
  struct Case {
    const char* text;
    std::optional<local_seconds> time;
  };
  const auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s) {
    return std::optional<local_seconds>(local_days(year(y) / month(m) / day(d)) + hours(h) + minutes(mi) +
                                        seconds(s));
  };
  for (const Case& c : {Case{" 2024-05-01 07:30:00 ", at(2024, 5, 1, 7, 30, 0)},
                        Case{"\t2024-02-29 23:59:59\n", at(2024, 2, 29, 23, 59, 59)},
                        Case{"2024-05-01 7:30", std::nullopt}, Case{"2024-05-01 07:30", std::nullopt},
                        Case{"2024-02-30 10:00:00", std::nullopt}, Case{"2023-02-29 10:00:00", std::nullopt},
                        Case{"2024-13-01 10:00:00", std::nullopt}, Case{"2024-01-01 24:00:00", std::nullopt},
                        Case{"2024-01-01 23:60:00", std::nullopt}, Case{"2024-01-01 23:59:60", std::nullopt},
                        Case{"2024-01-01 10:00:00.5", std::nullopt}, Case{"2024-01-01 10:00:00Z", std::nullopt},
                        Case{"2024-01-01T10:00:00", std::nullopt}, Case{"2024-1-01 10:00:00", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(eo::parse_start_time(c.text), c.time) << '"' << c.text << '"';
  }
  EXPECT_EQ(eo::format_start_time(*at(2024, 5, 1, 7, 30, 0)), "2024-05-01 07:30:00");
}

// The viewer reads typed start times the same way.
TEST(LogStartTime, TheViewerAgreesWithTheExport) {
  for (const char* text : {" 2024-05-01 07:30:00 ", "2024-02-30 10:00:00", "2024-05-01 7:30"}) {
    EXPECT_EQ(haldora::zvd_view::normalise_start_time(text, false).has_value(),
              eo::parse_start_time(text).has_value())
        << text;
  }
}

// The notice shows only for a proposed entry; "invalid" follows the text of
// each frame.
TEST(LogStartTime, NoticeAndInvalidMark) {
  testkit::gui::FormHarness ui;
  struct Case {
    eo::StartTimeEntry entry;
    bool warning;
    bool invalid;
  };
  for (const Case& c : {Case{{"", false}, false, false}, Case{{"2024-05-01 07:30:00", true}, true, false},
                        Case{{"", true}, true, true}, Case{{"2024-02-30 10:00:00", true}, true, true}}) {
    eo::StartTimeEntry entry = c.entry;
    const ImDrawData& data = ui.frame([&](haldora::gui::DrawArea& area) {
      area.set_cursor({10.0f, 10.0f});
      eo::start_time_notice(entry, area);
    });
    EXPECT_EQ(testkit::gui::vertices_of(data, eo::kWarningColour).count > 0, c.warning) << c.entry.text;
    EXPECT_EQ(testkit::gui::vertices_of(data, eo::kErrorColour).count > 0, c.invalid) << c.entry.text;
    EXPECT_EQ(entry, c.entry);
  }
}

// Typing into the row edits the entry and the mark goes away once it reads.
TEST(LogStartTime, TypingFixesTheEntry) {
  testkit::gui::FormHarness ui;
  eo::StartTimeEntry entry{"", true};
  const auto draw = [&](haldora::gui::DrawArea& area) { eo::start_time_row(entry, area, {10.0f, 10.0f}); };
  ui.click({150.0f, 20.0f}, draw);
  ui.headless().type("2024-05-01 07:30:00");
  ui.frame(draw);
  const ImDrawData& data = ui.frame(draw);
  EXPECT_EQ(entry.text, "2024-05-01 07:30:00");
  EXPECT_EQ(testkit::gui::vertices_of(data, eo::kErrorColour).count, 0);
}

}  // namespace export_options_start_time_test
