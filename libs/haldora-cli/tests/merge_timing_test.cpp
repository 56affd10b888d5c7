// Where convert-folder -C places each merged log in time, read back from
// the ASC and CSV outputs: long logs that pass half the time-stamp counter,
// a damaged stamp, names without a start time, and merged names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "fake_services.hpp"
#include "haldora_cli/convert.hpp"
#include "log_fixtures.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_cli::convert {
namespace {

namespace fs = std::filesystem;
using testing::run_line;

constexpr std::uint32_t kTicksPerSecond = 100000;  // stamps of 10 us

// One log of `seconds` seconds whose stamps start at 0: a CAN frame and an
// analogue sample every 100 s, then every 10 ms over its last second. The
// frame's first data byte and the sample's value (as 1000 x mark + i) tell
// which log a row came from.
struct LogPlan {
  std::string name;
  std::uint32_t seconds = 0;
  std::uint8_t mark = 0;
  // Byte 2 of the stamp of this sample, counted back from the last (1),
  // damaged; 0: none.
  std::size_t flip_from_end = 0;
  // An impossible CAN frame in the log (an 11-bit identifier above 0x7FF):
  // damage that makes opening build the sector windows which exclude
  // implausible stamps from every output.
  bool invalid_frame = false;
  bool empty = false;  // no records at all
};

std::vector<std::uint32_t> plan_stamps(std::uint32_t seconds) {
  std::vector<std::uint32_t> t;
  for (std::uint64_t s = 0; s + 1 < seconds; s += 100) t.push_back(static_cast<std::uint32_t>(s * kTicksPerSecond));
  const std::uint32_t tail = (seconds - 1) * kTicksPerSecond;
  for (std::uint32_t k = 0; k < 100; ++k) t.push_back(tail + k * 1000);
  return t;
}

testkit::LogBytes log_of(const LogPlan& plan) {
  testkit::ZvdLogBuilder b(testkit::zvd_config::config_area(testing::small_config(1)));
  std::vector<testkit::LogBytes> records;
  if (plan.empty) return b.build();
  const auto stamps = plan_stamps(plan.seconds);
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    std::uint32_t t = stamps[i];
    records.push_back(testkit::can_record(2, t, 0x123, 0, {plan.mark, 0, 0, 0}));
    // A single flipped byte: 0xE9 x 65,536 ticks (152.7 s) too late.
    if (plan.flip_from_end != 0 && i + plan.flip_from_end == stamps.size()) t ^= 0x00E90000u;
    records.push_back(testkit::sample_f32(3, t, static_cast<float>(1000 * plan.mark + i % 1000)));
  }
  if (plan.invalid_frame) {
    records.insert(records.begin() + 10, testkit::can_record(2, 4 * 100 * kTicksPerSecond, 0x800, 0, {0}));
  }
  b.records(records);
  return b.build();
}

class MergeTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in());
    fs::create_directories(dir.path() / "bin");
    services.folder = dir.path() / "bin";
    if (const char* old = std::getenv("TZ")) saved_tz = old;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz) {
      ::setenv("TZ", saved_tz->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  fs::path in() const { return dir.path() / "in"; }
  fs::path out() const { return dir.path() / "out"; }
  testkit::TempDir dir;
  testing::FakeServices services;
  std::optional<std::string> saved_tz;
};

// The time text of the first row of every log (by its mark) in an ASC and
// a CSV output.
std::map<int, std::string> asc_starts(const std::string& text) {
  std::map<int, std::string> starts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream row(line);
    std::string time, channel, id, dir, d, dlc, b0;
    if (!(row >> time >> channel >> id >> dir >> d >> dlc >> b0) || id != "00000123") continue;
    starts.emplace(std::stoi(b0, nullptr, 16), time);
  }
  return starts;
}

std::map<int, std::string> csv_starts(const std::string& text) {
  std::map<int, std::string> starts;
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < 5 && std::getline(lines, line); ++i) {
  }
  while (std::getline(lines, line)) {
    const auto comma = line.find(", ");
    if (comma == std::string::npos) continue;
    const double value = std::strtod(line.c_str() + comma + 2, nullptr);
    starts.emplace(static_cast<int>(value / 1000), line.substr(0, comma));
  }
  return starts;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

struct MergeCase {
  const char* what;
  std::vector<LogPlan> logs;
  // Seconds from the merged log's start at which each log (mark 1, 2, ...)
  // begins; empty for a log without records.
  std::vector<std::string> starts;
  const char* asc_date;  // the ASC header line; null: not known beforehand
  const char* csv_date;  // the CSV header line
  bool merge_first = false;  // convert the merged ZVD log of the logs instead
};

std::string fixed(const std::string& seconds, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::strtod(seconds.c_str(), nullptr));
  return buf;
}

std::vector<LogPlan> back_to_back(std::uint32_t seconds, int count, const char* const* names) {
  std::vector<LogPlan> logs;
  for (int i = 0; i < count; ++i) logs.push_back({names[i], seconds, static_cast<std::uint8_t>(i + 1)});
  return logs;
}

TEST_F(MergeTiming, EveryLogStartsWhereItsNameSays) {
  const char* const k20000[] = {"L_1234567_20240517_000000", "L_1234567_20240517_053320"};
  const char* const k22000[] = {"L_1234567_20240517_000000", "L_1234567_20240517_060640"};
  const char* const k30000[] = {"L_1234567_20240517_000000", "L_1234567_20240517_082000",
                                "L_1234567_20240517_164000", "L_1234567_20240518_010000",
                                "L_1234567_20240518_092000", "L_1234567_20240518_174000"};
  const char* const kNoStamp[] = {"tripA", "tripB"};
  const char* kMay17 = "date Fri May 17 12:00:00.000 AM 2024";
  const char* kCreated = "Creation Time : 17/05/24 00:00";

  std::vector<MergeCase> cases;
  cases.push_back({"two logs of 20,000 s", back_to_back(20000, 2, k20000), {"0", "20000"}, kMay17, kCreated});
  // Longer than half the counter period (5.97 h): the second log used to
  // land a whole period (42,949.67 s) late.
  cases.push_back({"two logs of 22,000 s", back_to_back(22000, 2, k22000), {"0", "22000"}, kMay17, kCreated});
  cases.push_back({"two logs of 30,000 s", back_to_back(30000, 2, k30000), {"0", "30000"}, kMay17, kCreated});
  cases.push_back({"six logs of 8 h 20 min",
                   back_to_back(30000, 6, k30000),
                   {"0", "30000", "60000", "90000", "120000", "150000"},
                   kMay17,
                   kCreated});
  // One damaged stamp 152.7 s late must not move the second log with it:
  // in a damaged log the outputs leave it out as well; in an otherwise
  // clean one it is the record after it that gives it away.
  auto flipped = back_to_back(20000, 2, k20000);
  flipped[0].flip_from_end = 1;
  flipped[0].invalid_frame = true;
  cases.push_back({"a flipped last stamp byte in a damaged first log", flipped, {"0", "20000"}, kMay17, kCreated});
  flipped[0].flip_from_end = 5;
  flipped[0].invalid_frame = false;
  cases.push_back({"a flipped stamp byte in a clean first log", flipped, {"0", "20000"}, kMay17, kCreated});
  // Without start times the logs follow each other: the second one tick
  // after the first one's last record (99.99 s); a warning says so.
  cases.push_back({"names without a start time", back_to_back(100, 2, kNoStamp), {"0", "99.99001"}, nullptr,
                   nullptr});
  // The merged ZVD log is named <first log>__<start of the last log>;
  // converted again it starts with its first log.
  cases.push_back(
      {"a merged log's name", back_to_back(22000, 2, k22000), {"0", "22000"}, kMay17, kCreated, true});

  // A log without records moves nothing: first, the merged output starts
  // with the log after it (its name and time); in the middle, the logs
  // around it keep their places.
  const char* const kThree[] = {"L_1234567_20240517_000000", "L_1234567_20240517_000030",
                                "L_1234567_20240517_000400"};
  auto empty_first = back_to_back(100, 3, kThree);
  empty_first[0].empty = true;
  cases.push_back({"an empty first log", empty_first, {"", "0", "210"}, "date Fri May 17 12:00:30.000 AM 2024",
                   kCreated});
  auto empty_middle = back_to_back(100, 3, kThree);
  empty_middle[1].empty = true;
  cases.push_back({"an empty log in the middle", empty_middle, {"0", "", "240"}, kMay17, kCreated});
  auto only_first = back_to_back(100, 3, kThree);
  only_first[0].empty = only_first[1].empty = true;
  cases.push_back({"two empty first logs", only_first, {"", "", "0"}, "date Fri May 17 12:04:00.000 AM 2024",
                   "Creation Time : 17/05/24 00:04"});

  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(in());
    fs::remove_all(out());
    fs::create_directories(in());
    for (const LogPlan& p : c.logs) testing::write_bytes(in() / (p.name + ".zvd"), log_of(p));
    fs::path source = in();
    if (c.merge_first) {
      source = dir.path() / "merged";
      fs::remove_all(source);
      auto m = run_line({"convert-folder", "-I", in().string(), "-O", source.string(), "-F", "zvd", "-C"}, services);
      ASSERT_EQ(m.code, 0) << m.out;
      ASSERT_TRUE(fs::exists(source / (c.logs.front().name + "__" + c.logs.back().name.substr(10) + ".zvd")))
          << m.out;
    }
    std::map<int, std::string> want_asc, want_csv;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      if (c.starts[i].empty()) continue;
      want_asc[static_cast<int>(i + 1)] = fixed(c.starts[i], 6);
      want_csv[static_cast<int>(i + 1)] = fixed(c.starts[i], 5);
    }
    for (const char* type : {"asc", "csv"}) {
      auto r = run_line({"convert-folder", "-I", source.string(), "-O", out().string(), "-F", type, "-C"}, services);
      EXPECT_EQ(r.code, 0) << r.out;
      const bool warned = r.out.find("Warning: the start time of ") != std::string::npos;
      EXPECT_EQ(warned, c.asc_date == nullptr) << r.out;
      std::vector<fs::path> outputs;
      for (const auto& e : fs::directory_iterator(out())) {
        if (e.path().extension() == std::string(".") + type) outputs.push_back(e.path());
      }
      ASSERT_EQ(outputs.size(), 1u) << type;
      const std::string text = testing::read_all(outputs[0]);
      if (std::string(type) == "asc") {
        EXPECT_EQ(asc_starts(text), want_asc);
        if (c.asc_date != nullptr) {
          EXPECT_EQ(first_line(text), c.asc_date);
        }
      } else {
        EXPECT_EQ(csv_starts(text), want_csv);
        if (c.csv_date != nullptr) {
          EXPECT_EQ(first_line(text), c.csv_date);
        }
      }
    }
  }
}

}  // namespace
}  // namespace haldora_cli::convert
