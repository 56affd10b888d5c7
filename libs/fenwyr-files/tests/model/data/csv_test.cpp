#include "fenwyr_files/data/csv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/data/transformer.hpp"
#include "fenwyr_files/parquet_store.hpp"
#include "store_fixtures.hpp"
#include "testkit/temp_dir.hpp"

namespace data = fenwyr_files::data;
namespace w = fenwyr_files::data::writers;
namespace fx = fenwyr_files::export_;
using namespace std::chrono;
using w::CsvFlavour;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

fenwyr_core::date::DateTime start_time() {
  return fenwyr_core::date::DateTime{local_days{year{2026} / 12 / 16}} + hours{11} + minutes{57} + seconds{29};
}

struct Sample {
  std::size_t channel;
  double time;
  double value;
};

// A store with the given channels (name, unit) and samples.
data::ChannelStore make_store(const std::vector<std::pair<std::string, std::string>>& channels,
                              const std::vector<Sample>& samples, bool in_memory = true,
                              const std::filesystem::path& spill = {}) {
  data::ChannelStore s;
  s.keep_in_memory = in_memory;
  s.spill_folder = spill;
  s.start = start_time();
  s.measurement = "log";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    auto r = data::add_column(s, i, channels[i].first, channels[i].second);
    EXPECT_TRUE(r);
  }
  for (const auto& x : samples) EXPECT_TRUE(data::transformer::push_sample(s.channels[x.channel], x.time, x.value));
  return s;
}

enum class Kind { Varimo, VarimoFull, VarimoLegacy, Influx, Regional, RegionalFull };

std::expected<void, fx::IoError> write(Kind kind, data::ChannelStore& s, fx::CancellableWriter& out,
                                       const fx::ExportProgress& progress = {}, char32_t sep = U';',
                                       char32_t dec = U',') {
  switch (kind) {
    case Kind::Varimo: return w::write_varimo_csv(s, out, false, false, progress);
    case Kind::VarimoFull: return w::write_varimo_csv(s, out, true, false, progress);
    case Kind::VarimoLegacy: return w::write_varimo_csv(s, out, false, true, progress);
    case Kind::Influx: return w::write_influxdb_csv(s, out, progress);
    case Kind::Regional: return w::write_regional_sv(s, out, false, sep, dec, progress);
    case Kind::RegionalFull: return w::write_regional_sv(s, out, true, sep, dec, progress);
  }
  return {};
}

std::string written(Kind kind, data::ChannelStore& s, char32_t sep = U';', char32_t dec = U',') {
  std::string bytes;
  {
    auto out = store_test::memory_writer(bytes);
    auto r = write(kind, s, out, {}, sep, dec);
    EXPECT_TRUE(r) << r.error().text();
    EXPECT_TRUE(out.flush());
  }
  return bytes;
}

// What follows the first n lines.
std::string after_lines(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find("\r\n", at) + 2;
  return text.substr(at);
}

TEST(ParseCsvFlavour, Texts) {
  struct Case {
    const char* text;
    CsvFlavour flavour;
    bool full;
  };
  const Case cases[] = {
      {"Regional_FullDateTime", CsvFlavour::Regional, true},
      {"REGIONAL", CsvFlavour::Regional, false},
      {"InfluxDB_FullDateTime", CsvFlavour::InfluxDb, true},
      {"influxdb", CsvFlavour::InfluxDb, false},
      {"Varimo", CsvFlavour::Varimo, false},
      {"_FullDateTime", CsvFlavour::Varimo, true},
      {"", CsvFlavour::Varimo, false},
      {"Regional_fulldatetime", CsvFlavour::Varimo, false},
      {"Reg_FullDateTimeional", CsvFlavour::Regional, true},
      {"InfluxDBServer", CsvFlavour::Varimo, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = w::parse_csv_flavour(c.text);
    EXPECT_EQ(got.flavour, c.flavour);
    EXPECT_EQ(got.full_date_time, c.full);
  }
}

const std::vector<std::pair<std::string, std::string>> kAB = {{"A", "V"}, {"B", "m/s"}};
const std::vector<Sample> kTwoRows = {{0, 0.0, 1}, {0, 0.5, 2}, {1, 0.5, 3}};

TEST(VarimoCsv, HeaderAndRowsByteExact) {
  auto s = make_store(kAB, kTwoRows);
  EXPECT_EQ(written(Kind::Varimo, s),
            "Creation Time : 16/12/26 11:57\r\n"
            "Time,A,B\r\n"
            ",,\r\n"
            ",,\r\n"
            "sec,V,m/s\r\n"
            "0.00000, 1,\r\n"
            "0.50000, 2,3\r\n");
}

TEST(VarimoCsv, FullDateTimeAndNumberForms) {
  auto s = make_store({{"A", ""}, {"B", ""}},
                      {{0, 1.5, 12.5}, {1, 1.5, -3}, {0, 2.0, -0.0}, {1, 2.0, kInf}, {0, 3.0, 0.1}, {1, 3.0, 1e-7}});
  const std::string rows = after_lines(written(Kind::Varimo, s), 5);
  EXPECT_EQ(rows, "1.50000, 12.5,-3\r\n2.00000, -0,Infinity\r\n3.00000, 0.10000000000000001,9.9999999999999995E-08\r\n");
  const std::string legacy = after_lines(written(Kind::VarimoLegacy, s), 5);
  EXPECT_EQ(legacy, "1.50000, 12.5,-3\r\n2.00000, 0,Infinity\r\n3.00000, 0.1,0.0000001\r\n");
  const std::string full = after_lines(written(Kind::VarimoFull, s), 5);
  EXPECT_EQ(full.substr(0, 38), "16/12/2026 11:57:30.50000, 12.5,-3\r\n16");
}

TEST(VarimoCsv, EmptyStore) {
  data::ChannelStore s;
  s.keep_in_memory = true;
  s.start = start_time();
  EXPECT_EQ(written(Kind::Varimo, s), "Creation Time : 16/12/26 11:57\r\nTime,\r\n\r\n\r\nsec,\r\n");
}

TEST(InfluxDbCsv, OneLinePerValueInUtc) {
  store_test::ZoneGuard zone("CET-1");  // one hour ahead of UTC, no daylight saving
  auto s = make_store(kAB, kTwoRows);
  EXPECT_EQ(written(Kind::Influx, s),
            "#datatype measurement,tag,double,dateTime:RFC3339\r\n"
            "device,signal,measurement,time\r\n"
            "log,A,1,2026-12-16T10:57:29.000Z\r\n"
            "log,A,2,2026-12-16T10:57:29.500Z\r\n"
            "log,B,3,2026-12-16T10:57:29.500Z\r\n");
}

TEST(InfluxDbCsv, NumberFormsAndEmptyStore) {
  store_test::ZoneGuard zone("UTC0");
  auto s = make_store({{"A", ""}}, {{0, 0.0, -0.0}, {0, 1.0, -kInf}, {0, 2.0, 0.1}});
  const std::string all = written(Kind::Influx, s);
  EXPECT_NE(all.find("log,A,0,2026-12-16T11:57:29.000Z\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("log,A,-Infinity,2026-12-16T11:57:30.000Z\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("log,A,0.1,2026-12-16T11:57:31.000Z\r\n"), std::string::npos) << all;
  data::ChannelStore empty;
  empty.keep_in_memory = true;
  EXPECT_EQ(written(Kind::Influx, empty),
            "#datatype measurement,tag,double,dateTime:RFC3339\r\ndevice,signal,measurement,time\r\n");
}

TEST(InfluxDbCsv, TimesKeepTheDigitsOfTheStamps) {
  store_test::ZoneGuard zone("CET-1");
  // Samples 0.3 ms apart from stamps of 10 us: every one keeps its instant.
  struct Case {
    int digits;
    double time;
    const char* text;
  };
  const Case cases[] = {
      {5, 0.0, "2026-12-16T10:57:29.00000Z"},
      {5, 0.0003, "2026-12-16T10:57:29.00030Z"},
      {5, 0.02057, "2026-12-16T10:57:29.02057Z"},
      {5, 0.0299999999999, "2026-12-16T10:57:29.03000Z"},  // rounded, not cut
      {5, 3600.99999, "2026-12-16T11:57:29.99999Z"},
      {6, 0.000001, "2026-12-16T10:57:29.000001Z"},
      {9, 1.5e-9, "2026-12-16T10:57:29.000000002Z"},
      {3, 0.0006, "2026-12-16T10:57:29.001Z"},  // the millisecond form of old
      {0, 0.25, "2026-12-16T10:57:29.250Z"},    // never fewer than milliseconds
  };
  for (const Case& c : cases) {
    auto s = make_store({{"A", ""}}, {{0, c.time, 1.0}});
    s.time_fraction_digits = c.digits;
    const std::string all = written(Kind::Influx, s);
    EXPECT_NE(all.find(std::string("log,A,1,") + c.text + "\r\n"), std::string::npos) << c.time << "\n" << all;
  }
}

TEST(CsvNames, EqualNamesAreMadeUniqueInEveryFlavour) {
  store_test::ZoneGuard zone("UTC0");
  // One message decoded on two buses: two channels of one name.
  auto s = make_store({{"EngineSpeed", "rpm"}, {"EngineSpeed", "rpm"}, {"EngineSpeed_1", ""}},
                      {{0, 0.5, 1.0}, {1, 0.5, 2.0}, {2, 0.5, 3.0}});
  const std::string influx = written(Kind::Influx, s);
  EXPECT_NE(influx.find("log,EngineSpeed,1,2026-12-16T11:57:29.500Z\r\n"), std::string::npos) << influx;
  EXPECT_NE(influx.find("log,EngineSpeed_1,2,2026-12-16T11:57:29.500Z\r\n"), std::string::npos) << influx;
  EXPECT_NE(influx.find("log,EngineSpeed_1_1,3,2026-12-16T11:57:29.500Z\r\n"), std::string::npos) << influx;
  const std::string varimo = written(Kind::Varimo, s);
  EXPECT_NE(varimo.find("\r\nTime,EngineSpeed,EngineSpeed_1,EngineSpeed_1_1\r\n"), std::string::npos) << varimo;
  const std::string regional = written(Kind::Regional, s);
  EXPECT_NE(regional.find("\r\nTime;EngineSpeed;EngineSpeed_1;EngineSpeed_1_1\r\n"), std::string::npos)
      << regional;
}

TEST(RegionalSv, SeparatorsByteExact) {
  auto s = make_store(kAB, {{0, 1.5, 2.5}, {1, 2.0, -0.0}, {0, 3.0, kInf}});
  s.start += milliseconds{123} + microseconds{900};
  EXPECT_EQ(written(Kind::Regional, s),
            "Creation Time : 2026-12-16 11:57:29.123\r\n"
            "Time;A;B\r\n"
            "sec;V;m/s\r\n"
            "1,50000;2,5;\r\n"
            "2,00000;;0\r\n"
            "3,00000;Infinity;\r\n");
}

// The time column keeps its point; only the values take the decimal symbol.
TEST(RegionalSv, FullDateTimeKeepsThePoint) {
  auto s = make_store(kAB, {{0, 1.5, 2.5}});
  const std::string all = written(Kind::RegionalFull, s);
  EXPECT_EQ(all.substr(all.find("2026-12-16 11:57:30")), "2026-12-16 11:57:30.500;2,5;\r\n");
}

TEST(RegionalSv, MultiByteSeparatorAndEmptyStore) {
  data::ChannelStore s;
  s.keep_in_memory = true;
  s.start = start_time();
  EXPECT_EQ(written(Kind::Regional, s, U';', U','),
            "Creation Time : 2026-12-16 11:57:29.000\r\nTime;\r\nsec;\r\n");
  auto t = make_store(kAB, {{0, 0.5, 1.5}});
  const std::string all = written(Kind::Regional, t, U'\u00A6', U'\u066B');
  EXPECT_NE(all.find("Time\u00A6A\u00A6B\r\n"), std::string::npos);
  EXPECT_NE(all.find("0\u066B50000\u00A61\u066B5\u00A6\r\n"), std::string::npos) << all;
}

// Names go out unquoted (a comma shifts the columns of that line) but a line
// break cannot add a row.
TEST(CsvNames, LineBreaksCannotAddRows) {
  store_test::ZoneGuard zone("UTC0");
  auto s = make_store({{"a,b", "x\ny"}, {"c\r\nd", ""}}, {{0, 0.0, 1}});
  s.measurement = "m\n1";
  const std::string varimo = written(Kind::Varimo, s);
  EXPECT_NE(varimo.find("Time,a,b,c  d\r\n"), std::string::npos) << varimo;
  EXPECT_NE(varimo.find("sec,x y,\r\n"), std::string::npos) << varimo;
  const std::string influx = written(Kind::Influx, s);
  EXPECT_NE(influx.find("\r\nm 1,a,b,1,"), std::string::npos) << influx;
  for (const std::string& text : {varimo, influx, written(Kind::Regional, s)}) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(text[i - 1], '\r') << text;
      }
      if (text[i] == '\r') {
        ASSERT_LT(i + 1, text.size());
        EXPECT_EQ(text[i + 1], '\n') << text;
      }
    }
  }
}

TEST(CsvWriters, ProgressFromZeroToHundred) {
  for (Kind k : {Kind::Varimo, Kind::Influx, Kind::Regional}) {
    auto s = make_store(kAB, {{0, 0.0, 1}, {0, 0.5, 2}, {0, 1.0, 5}, {0, 1.5, 6}, {1, 0.5, 3}});
    std::vector<fx::ProgressEvent> events;
    fx::ExportProgress progress([&](const fx::ProgressEvent& e) { events.push_back(e); });
    std::string bytes;
    auto out = store_test::memory_writer(bytes);
    ASSERT_TRUE(write(k, s, out, progress));
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(std::get<fx::Percent>(events[0]).value, 0);
    EXPECT_EQ(std::get<fx::Stage>(events[1]).text, k == Kind::Regional ? "Writing SV file..." : "Writing CSV file...");
    // The mean of the channels' cursors after each row: A has read 2 of its
    // 4 samples and B its only one (75), then 3 of 4 (87.5, truncated).
    const int want[] = {75, 87, 100, 100, 100};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::get<fx::Percent>(events[2 + i]).value, want[i]) << i;
  }
}

TEST(CsvWriters, CancelStopsAtTheNextWrite) {
  for (Kind k : {Kind::Varimo, Kind::Influx, Kind::Regional}) {
    std::vector<Sample> many;
    for (int i = 0; i < 100; ++i) many.push_back({0, i * 1.0, static_cast<double>(i)});
    auto s = make_store({{"A", ""}}, many);
    fx::ExportCancel cancel;
    int rows = 0;
    fx::ExportProgress progress([&](const fx::ProgressEvent& e) {
      if (std::holds_alternative<fx::Percent>(e) && ++rows == 4) cancel.set();
    });
    std::string bytes;
    auto out = store_test::memory_writer(bytes, cancel);
    auto r = write(k, s, out, progress);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_cancelled());
    EXPECT_EQ(rows, 4);  // Percent 0 and three rows' reports; the fourth row's write is refused
  }
}

TEST(CsvWriters, TimeBeyondTheCalendarFails) {
  store_test::ZoneGuard zone("UTC0");
  for (Kind k : {Kind::VarimoFull, Kind::Influx, Kind::RegionalFull}) {
    auto s = make_store({{"A", ""}}, {{0, 0.0, 1}, {0, 1e300, 2}});
    std::string bytes;
    auto out = store_test::memory_writer(bytes);
    auto r = write(k, s, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "sample time outside the calendar range");
  }
}

// Rows formatted in parallel blocks, their channels read in slices on
// threads of their own, give the bytes of a one-thread run, and a row that
// fails ends the output after exactly the rows before it, with the same
// error.
TEST(CsvWriters, ParallelRowBlocksWriteTheSameBytes) {
  store_test::ZoneGuard zone("UTC0");
  std::vector<std::pair<std::string, std::string>> channels;
  for (char c = 'A'; c <= 'T'; ++c) channels.emplace_back(std::string(2, c), "u");
  std::vector<Sample> many;
  for (int i = 0; i < 30'000; ++i) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      // The last channels sample between the others: slices of the row
      // then come with rows of different times.
      const double time = c >= 16 ? i * 0.001 + 0.0004 : i * 0.001;
      if ((i + static_cast<int>(c)) % 4 != 0) many.push_back({c, time, i * 0.37 - static_cast<double>(c) / 3.0});
    }
  }
  std::vector<Sample> failing = many;
  failing.push_back({3, 1e300, 1.0});  // beyond the calendar as a date and time
  // Samples without a time in two channels of different slices: their rows
  // come last, the same on every thread count, and the rows end.
  std::vector<Sample> untimed = many;
  untimed.push_back({2, std::numeric_limits<double>::quiet_NaN(), 5.0});
  untimed.push_back({17, std::numeric_limits<double>::quiet_NaN(), 6.0});
  for (Kind k : {Kind::Varimo, Kind::VarimoFull, Kind::Regional, Kind::RegionalFull}) {
    for (const std::vector<Sample>* samples : {&many, &failing, &untimed}) {
      std::string bytes[3];
      std::optional<std::string> error[3];
      for (int t = 0; t < 3; ++t) {
        auto s = make_store(channels, *samples);
        s.threads = t == 0 ? 1 : t == 1 ? 4 : 8;
        auto out = store_test::memory_writer(bytes[t]);
        if (auto r = write(k, s, out); !r) error[t] = r.error().text();
        EXPECT_TRUE(out.flush());
      }
      // A date and time cannot be made of 1e300 s. (What a flavour makes of
      // a NaN time is its own; here only the sameness across threads counts.)
      const bool fails = samples == &failing && (k == Kind::VarimoFull || k == Kind::RegionalFull);
      if (samples != &untimed) {
        EXPECT_EQ(error[0].has_value(), fails) << static_cast<int>(k);
      }
      EXPECT_EQ(error[0], error[1]) << static_cast<int>(k);
      EXPECT_EQ(error[0], error[2]) << static_cast<int>(k);
      EXPECT_GT(bytes[0].size(), 1'000'000u);
      EXPECT_TRUE(bytes[0] == bytes[1]) << "flavour " << static_cast<int>(k) << (fails ? ", failing" : "");
      EXPECT_TRUE(bytes[0] == bytes[2]) << "flavour " << static_cast<int>(k) << (fails ? ", failing" : "")
                                        << ", eight threads";
    }
  }
}

// The blocks in flight are bounded by rows per block and by their bytes:
// a narrow store's many short rows and a wide store's long texts, past
// those bounds, give the bytes of a one-thread run on every thread count.
TEST(CsvWriters, BoundedBlocksInFlightWriteTheSameBytes) {
  store_test::ZoneGuard zone("UTC0");
  struct Case {
    const char* name;
    std::size_t channels;
    int rows;
  };
  const Case cases[] = {
      {"one channel", 1, 40'000},
      {"two channels, one of them every other row", 2, 30'000},
      {"wide rows of long numbers", 64, 24'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> channels;
    for (std::size_t k = 0; k < c.channels; ++k) channels.emplace_back("c" + std::to_string(k), "u");
    std::vector<Sample> samples;
    for (int i = 0; i < c.rows; ++i) {
      for (std::size_t k = 0; k < c.channels; ++k) {
        if (c.channels == 2 && k == 1 && i % 2 == 1) continue;
        samples.push_back({k, i * 0.0001, std::sqrt(2.0 + i + static_cast<double>(k)) * 1e3});
      }
    }
    auto one = make_store(channels, samples);
    const std::string want = written(Kind::Varimo, one);
    EXPECT_GT(want.size(), static_cast<std::size_t>(c.rows) * 15 * c.channels);  // long enough to pass the bounds
    for (const unsigned threads : {4u, 16u}) {
      auto s = make_store(channels, samples);
      s.threads = threads;
      EXPECT_TRUE(written(Kind::Varimo, s) == want) << threads << " threads";
    }
  }
}

// A store wide enough for the most reading slices, its columns spilled
// (values unpacked ahead, sixteen channels to a file): every thread count
// writes the bytes of one thread on the store kept in memory. Channels
// sample at four different times, some rows leave channels out, one
// channel has a sample without a time and one ends early.
TEST(CsvWriters, WideSpilledStoreWritesTheSameBytesOnEveryThreadCount) {
  store_test::ZoneGuard zone("UTC0");
  testkit::TempDir dir;
  std::vector<std::pair<std::string, std::string>> channels;
  for (int c = 0; c < 48; ++c) channels.emplace_back("ch" + std::to_string(c), "u");
  std::vector<Sample> samples;
  for (int i = 0; i < 6'000; ++i) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      if (c == 47 && i >= 2'000) continue;
      if ((i * 7 + static_cast<int>(c)) % 5 == 0) continue;
      const double time = i * 0.001 + 0.0001 * static_cast<double>(c % 4);
      samples.push_back({c, time, std::sin(i * 0.01 + static_cast<double>(c)) * 100.0 + (i % 3)});
    }
  }
  samples.push_back({21, kNaN, 4.0});
  auto reference = make_store(channels, samples);
  const std::string want = written(Kind::Varimo, reference);
  EXPECT_GT(want.size(), 1'000'000u);
  for (const unsigned threads : {1u, 3u, 6u, 8u, 16u}) {
    auto s = make_store(channels, samples, false, dir.path() / "spill");
    ASSERT_TRUE(s.channels[0].times.is_spilled());
    EXPECT_EQ(store_test::spill_fds(dir.path() / "spill").size(), 3u);  // 48 channels, 16 to a file
    s.threads = threads;
    const std::string got = written(Kind::Varimo, s);
    EXPECT_TRUE(got == want) << threads << " threads";
  }
}

// Channels of one message keep one time column between them: the rows
// are those of channels with their own times, on every thread count and
// row order, also where a member misses a frame, ends early, is timed
// apart once, has no time once, or misses one of two frames of one time.
// Such members take their own times; the others keep sharing.
TEST(CsvWriters, ChannelsSharingTimesWriteTheBytesOfTheirOwnTimes) {
  store_test::ZoneGuard zone("UTC0");
  testkit::TempDir dir;
  constexpr std::size_t kGroups = 6;
  constexpr std::size_t kMembers = 4;
  std::vector<std::pair<std::string, std::string>> channels;
  for (std::size_t c = 0; c < kGroups * kMembers + 2; ++c) channels.emplace_back("ch" + std::to_string(c), "u");
  // Frames of group g at times of their own; the last two channels keep
  // their own times between them.
  std::vector<Sample> samples;
  for (int i = 0; i < 6'000; ++i) {
    for (std::size_t g = 0; g < kGroups; ++g) {
      // Group 5 has two frames of each time every tenth frame.
      const int tick = g == 5 ? i - i / 10 : i;
      double time = tick * 0.001 + 0.0001 * static_cast<double>(g);
      if (g == 2 && i == 4'000) time = kNaN;
      for (std::size_t m = 0; m < kMembers; ++m) {
        const std::size_t c = g * kMembers + m;
        if (c == 5 && i > 100 && i % 97 == 0) continue;  // misses frames
        if (c == 10 && i >= 3'000) continue;             // ends early
        if (c == 19 && i == 0) continue;                 // misses the first frame
        if (c == 20 && i % 20 == 19) continue;  // misses the first of two frames of a time
        if (c == 21 && i % 20 == 0) continue;   // misses the second of them
        const double t = c == 14 && i == 2'500 ? time + 0.00005 : time;
        samples.push_back({c, t, std::sin(i * 0.01 + static_cast<double>(c)) * 50.0 + (i % 7)});
      }
    }
    samples.push_back({kGroups * kMembers + i % 2, i * 0.001 + 0.00005, static_cast<double>(i)});
  }
  const auto grouped = [&](bool in_memory) {
    data::ChannelStore s;
    s.keep_in_memory = in_memory;
    s.spill_folder = dir.path() / "spill";
    s.start = start_time();
    s.measurement = "log";
    std::vector<std::shared_ptr<data::TimeGroup>> groups;
    for (std::size_t g = 0; g < kGroups; ++g) {
      auto made = data::add_time_group(s);
      EXPECT_TRUE(made);
      groups.push_back(*made);
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
      auto r = data::add_column(s, c, channels[c].first, channels[c].second);
      EXPECT_TRUE(r);
      if (c < kGroups * kMembers) {
        EXPECT_TRUE(data::join_time_group(s.channels[c], groups[c / kMembers]));
      }
    }
    for (const auto& x : samples) EXPECT_TRUE(data::transformer::push_sample(s.channels[x.channel], x.time, x.value));
    return s;
  };
  const std::vector<std::optional<std::vector<std::size_t>>> orders = {
      std::nullopt,
      // A group's members apart, and one twice.
      std::vector<std::size_t>{0, 25, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17, 18, 19, 20},
  };
  for (const auto& order : orders) {
    auto reference = make_store(channels, samples);
    reference.order = order;
    const std::string want = written(Kind::Varimo, reference);
    EXPECT_GT(want.size(), 1'000'000u);
    for (const bool in_memory : {true, false}) {
      for (const unsigned threads : {1u, 3u, 6u, 8u, 16u}) {
        auto s = grouped(in_memory);
        s.order = order;
        s.threads = threads;
        const std::string got = written(Kind::Varimo, s);
        EXPECT_TRUE(got == want) << threads << " threads, " << (in_memory ? "in memory" : "spilled")
                                 << (order ? ", ordered" : "");
        if (order) continue;
        // The members that take a value at every time still share.
        for (const std::size_t c : {1u, 2u, 3u}) {
          EXPECT_EQ(&data::time_column(s.channels[c]), &data::time_column(s.channels[0])) << c;
        }
        for (const std::size_t c : {5u, 10u, 14u, 19u, 20u, 21u}) EXPECT_FALSE(s.channels[c].time_group) << c;
        EXPECT_EQ(&data::time_column(s.channels[22]), &data::time_column(s.channels[23]));
      }
    }
  }
}

// Values repeat and values that are many: every value's text is the
// general text of its own bits, whatever was formatted before it (texts are
// kept for values seen lately, by their bits), in the Varimo (17 digits)
// and Regional (15 digits) flavours, on one thread and on several.
TEST(CsvWriters, RepeatedAndManyValuesKeepTheirOwnTexts) {
  std::vector<double> values;
  std::uint64_t x = 0x2545F4914F6CDD1Du;
  for (int i = 0; i < 20'000; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    // Random bits (finite ones), then values that differ in their last bit
    // only, and a few scaled raw numbers that come back again and again.
    double v = std::bit_cast<double>(x);
    if (!std::isfinite(v)) v = static_cast<double>(x >> 11);
    values.push_back(v);
    values.push_back(std::nextafter(1.0 + i * 1e-3, 2.0));
    values.push_back(0.5 * static_cast<double>(x % 7) - 10.0);
  }
  values.push_back(0.0);
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(-std::numeric_limits<double>::infinity());
  values.push_back(0.0);
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < values.size(); ++i) samples.push_back({i % 4, static_cast<double>(i / 4), values[i]});
  const std::vector<std::pair<std::string, std::string>> channels = {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}};
  for (const unsigned threads : {1u, 6u}) {
    for (const Kind k : {Kind::Varimo, Kind::Regional}) {
      auto s = make_store(channels, samples);
      s.threads = threads;
      std::string want;
      for (std::size_t row = 0; row * 4 < values.size(); ++row) {
        std::string line;
        fenwyr_core::netfmt::append_fixed(line, static_cast<double>(row), 5);
        if (k == Kind::Varimo) line.append(", ");
        for (std::size_t c = 0; c < 4; ++c) {
          if (k == Kind::Regional) {
            line.push_back(';');
          } else if (c > 0) {
            line.push_back(',');
          }
          const double v = values[row * 4 + c];
          if (k == Kind::Varimo && std::isinf(v)) {
            fenwyr_core::netfmt::append_double(line, v);
          } else {
            fenwyr_core::netfmt::append_general(line, v, k == Kind::Varimo ? 17 : 15);
          }
        }
        for (char& ch : line) {
          if (k == Kind::Regional && ch == '.') ch = ',';
        }
        want.append(line).append("\r\n");
      }
      const std::string got = after_lines(written(k, s), k == Kind::Varimo ? 5 : 3);
      EXPECT_TRUE(got == want) << "flavour " << static_cast<int>(k) << ", " << threads << " threads";
    }
  }
}

// A poisoned channel fails before anything is written.
TEST(CsvWriters, StartReadingFailureWritesNothing) {
  auto s = make_store({{"A", ""}}, {{0, 0.0, 1}});
  s.channels[0].error = "broken";
  std::string bytes;
  {
    auto out = store_test::memory_writer(bytes);
    auto r = w::write_varimo_csv(s, out, false, false, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "broken");
  }
  EXPECT_TRUE(bytes.empty());
}

// A filled, resampled store written from memory and from spill files gives
// the same bytes in every flavour.
TEST(CsvWriters, SpilledStoreWritesTheSameBytes) {
  store_test::ZoneGuard zone("CET-1");
  testkit::TempDir dir;
  auto fill = [&](bool in_memory) {
    data::ChannelStore s;
    s.keep_in_memory = in_memory;
    s.spill_folder = dir.path() / "spill";
    s.start = start_time();
    s.measurement = "run";
    for (int c = 0; c < 5; ++c) {
      if (c == 3) {
        s.resample = data::ResampleSettings{};
        s.resample->rate_ms = 10;
        s.resample->method = data::ResampleMethod::Linear;
      }
      EXPECT_TRUE(data::add_column(s, 10 - c, "ch" + std::to_string(c), "u"));
    }
    for (int c = 0; c < 5; ++c) {
      auto& ch = s.channels[c];
      const double period = 0.001 * (c + 1) + 0.0003 * c;
      for (int i = 0; i < 3000; ++i) {
        EXPECT_TRUE(data::transformer::push_sample(ch, i * period, std::sin(i * 0.01 + c) * 1000.0));
      }
      EXPECT_TRUE(data::transformer::finish_channel(ch, 15.0));
    }
    data::sort_channels(s.channels);
    return s;
  };
  auto mem = fill(true);
  auto spilled = fill(false);
  ASSERT_FALSE(mem.channels[0].times.is_spilled());
  ASSERT_TRUE(spilled.channels[0].times.is_spilled());
  for (Kind k : {Kind::Varimo, Kind::VarimoFull, Kind::Influx, Kind::Regional, Kind::RegionalFull}) {
    const std::string a = written(k, mem);
    const std::string b = written(k, spilled);
    EXPECT_GT(a.size(), 100'000u);
    EXPECT_TRUE(a == b) << "flavour " << static_cast<int>(k);
  }
}

TEST(CsvWriters, SpillReadErrorFailsTheExport) {
  testkit::TempDir dir;
  std::vector<Sample> many;
  // Enough samples that the packed spill files outgrow their first read.
  for (int i = 0; i < 50000; ++i) many.push_back({0, i * 0.01, static_cast<double>(i)});
  auto s = make_store({{"A", ""}}, many, false, dir.path());
  ASSERT_TRUE(data::start_reading(s));
  for (int fd : store_test::spill_fds(dir.path())) ASSERT_EQ(::ftruncate(fd, 16'384), 0);
  std::string bytes;
  auto out = store_test::memory_writer(bytes);
  auto r = w::write_varimo_csv(s, out, false, false, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "failed to fill whole buffer");
}

// Reading starts on several threads where there are many channels: a cut
// spill file fails it as on one thread, also when only the channels read
// last lie in it, and the cut channels' failure is what it reports.
TEST(CsvWriters, StartingToReadFailsOnACutSpillFileOnEveryThreadCount) {
  std::vector<std::pair<std::string, std::string>> channels;
  for (int c = 0; c < 32; ++c) channels.emplace_back("ch" + std::to_string(c), "u");
  std::vector<Sample> samples;
  for (int i = 0; i < 100; ++i) {
    for (std::size_t c = 0; c < channels.size(); ++c) samples.push_back({c, i * 0.01 + 0.0001 * static_cast<double>(c), 1.0 * i});
  }
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    testkit::TempDir dir;
    auto s = make_store(channels, samples, false, dir.path());
    s.threads = threads;
    ASSERT_TRUE(data::start_reading(s));  // every buffer in its file
    const auto fds = store_test::spill_fds(dir.path());
    ASSERT_EQ(fds.size(), 2u);  // 16 channels to a file
    ASSERT_TRUE(data::start_reading(s));
    ASSERT_EQ(::ftruncate(fds.back(), 0), 0);
    auto r = data::start_reading(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "failed to fill whole buffer");
  }
}

// Spill files cut short fail the CSV and the Parquet export, on one thread
// and with the channels read in slices on several: cut alone, the reading
// runs out of the file; written past the cut afterwards (the hole then
// reads as zeros, which are values too), the reading finds the loss.
TEST(CsvWriters, CutSpillFilesFailTheTableExports) {
  std::vector<std::pair<std::string, std::string>> channels;
  for (int c = 0; c < 20; ++c) channels.emplace_back("ch" + std::to_string(c), "u");
  std::vector<Sample> samples;
  for (int i = 0; i < 8'000; ++i) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      samples.push_back({c, i * 0.001 + 0.0001 * static_cast<double>(c % 3), std::sin(i * 0.01 + static_cast<double>(c)) * 100.0});
    }
  }
  struct Damage {
    const char* name;
    bool written_past;
    const char* error;
  };
  const Damage damages[] = {
      {"cut", false, "failed to fill whole buffer"},
      {"cut, then written past", true, "the spill file lost values written to it"},
  };
  for (const bool parquet : {false, true}) {
    for (const Damage& d : damages) {
      for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::string(parquet ? "Parquet, " : "CSV, ") + d.name + ", " + std::to_string(threads) + " threads");
        testkit::TempDir dir;
        auto s = make_store(channels, samples, false, dir.path());
        s.threads = threads;
        ASSERT_TRUE(data::start_reading(s));  // every buffer in its file
        const auto fds = store_test::spill_fds(dir.path());
        ASSERT_EQ(fds.size(), 2u);
        for (const int fd : fds) {
          struct stat st {};
          ASSERT_EQ(::fstat(fd, &st), 0);
          ASSERT_EQ(::ftruncate(fd, st.st_size / 2), 0);
          const std::uint8_t past = 0xA5;
          if (d.written_past) {
            ASSERT_EQ(::pwrite(fd, &past, 1, st.st_size), 1);
          }
        }
        std::string bytes;
        std::optional<std::string> error;
        if (parquet) {
          auto r = fenwyr_files::parquet_export::write_parquet(store_test::memory_writer(bytes), s, {});
          if (!r) error = r.error().text();
        } else {
          auto out = store_test::memory_writer(bytes);
          if (auto r = w::write_varimo_csv(s, out, false, false, {}); !r) error = r.error().text();
        }
        EXPECT_EQ(error, std::optional<std::string>(d.error));
      }
    }
  }
}

}  // namespace
