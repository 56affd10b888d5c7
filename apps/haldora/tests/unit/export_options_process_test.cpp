// The "Process" step of the export window and the opening it follows: each
// refusal with its text, the destination, the channel filter, the start
// time, the layout word, MDF4 compression, resampling and the InfluxDB
// server target; and a resampled MDF4 written by the export job from what
// Process gave.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "export_options/options.hpp"
#include "fenwyr_files/data/export_job.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/mf4_reach.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"

namespace export_options_process_test {

namespace eo = haldora::export_options;
namespace fs = std::filesystem;
namespace fw = fenwyr_files::data::writers;
namespace cfg = testkit::zvd_config;
using namespace std::chrono;

// These numbers are positions in eo::kExportFormats and the values of state_.format. They must
// follow the order of that table, or the tests would check the wrong format.
constexpr std::uint8_t kCsv = 0, kRegional = 1, kInfluxCsv = 2, kServer = 3, kMat = 4, kParquet = 5, kAsc = 6,
                       kBlf = 7, kTrc = 8, kCst = 9, kMf4 = 10, kZvd = 11;

// Keys built on kFirstSignalKey are signals and end up in the first list of a channel filter.
// Small keys such as 40 and 7 are logger channels and go to the second.
constexpr std::uint64_t kSignalA = eo::kFirstSignalKey | (std::uint64_t{1} << 16) | 0;
constexpr std::uint64_t kSignalB = eo::kFirstSignalKey | 2;

// Channels and signals alternate, so the filter tests show that the rows are sorted into two lists
// and keep their order within each. All rows begin ticked.
std::vector<eo::ExportChannelRow> rows() {
  return {{"ADC 0", "V", 40, true}, {"Speed", "km/h", kSignalA, true}, {"Gear", "", 7, true},
          {"Load", "%", kSignalB, true}};
}

class Process : public ::testing::Test {
 protected:
  // The settings path is set before the window opens, because opening loads the InfluxDB settings
  // once. Set later, it would have no effect on that load. This opening also counts as the first
  // request, which the serial check further down relies on.
  Process() {
    fs::create_directories(dir_.path() / "logs");
    log_ = dir_.write("logs/trip.zvd", "not read by Process");
    state_.influxdb_file = dir_.path() / "data" / "InfluxDB.json";
    eo::open_export_window(state_, log_, rows(), true);
  }

  // Process that must fail: its text, the window still open, nothing else
  // changed.
  std::string refused() {
    // Copies taken before the call, since a refusal must leave the user's entries as they were.
    const std::string location = state_.location;
    const auto channels = state_.channels;
    const auto out = eo::process_export(state_);
    EXPECT_FALSE(out.has_value());
    EXPECT_TRUE(state_.open);
    EXPECT_EQ(state_.location, location);
    EXPECT_EQ(state_.channels, channels);
    // The text in brackets makes a refusal without a message fail the comparison readably instead
    // of dereferencing an empty optional.
    return state_.error ? state_.error->english() : std::string("<no error>");
  }

  // Process that must succeed: it hands over the options and closes the window. After a failure it
  // returns default options, so the calling test goes on and reports its own checks too.
  eo::ExportOptions passed() {
    auto out = eo::process_export(state_);
    EXPECT_TRUE(out.has_value()) << (state_.error ? state_.error->english() : std::string());
    EXPECT_FALSE(state_.open);
    return out.value_or(eo::ExportOptions{});
  }

  // Has to stay the first member: the key folder is derived from it, and members are destroyed in
  // reverse order, so the folder outlives the guard that points into it.
  testkit::TempDir dir_;
  testkit::EnvGuard keys_{"XDG_DATA_HOME", (dir_.path() / "keys").string()};
  fs::path log_;
  eo::ExportWindowState state_ = eo::new_export_window_state();
};

TEST(ExportWindowState, DefaultsOfANewState) {
  const eo::ExportWindowState s = eo::new_export_window_state();
  EXPECT_FALSE(s.open);
  EXPECT_EQ(s.format, 0);
  EXPECT_EQ(s.tab, eo::kTabGeneral);
  EXPECT_EQ(s.request_serial, 0u);
  EXPECT_EQ(s.window_size.x, 685.0f);
  EXPECT_EQ(s.window_size.y, 335.0f);
  EXPECT_TRUE(s.offer_resampling);
  // One expectation for five flags: any of them being set makes it fail.
  EXPECT_FALSE(s.date_time_column || s.compress_mdf4 || s.influxdb_loaded || s.browse_ticket || s.error);
  EXPECT_TRUE(s.input_files.empty() && s.channels.empty() && s.location.empty());
  EXPECT_TRUE(s.browse_job.empty());
}

TEST_F(Process, OpeningPreparesTheWindowForTheLog) {
  // The following lines fill the state with leftovers, so the checks can tell what an opening
  // resets from what it keeps.
  state_.error = haldora::i18n::Text::verbatim("old");
  state_.tab = eo::kTabResampling;
  state_.start_time = {"2024-01-01 00:00:00", true};
  state_.resample = true;
  state_.format = kMat;
  const fs::path other = dir_.path() / "logs" / "other.zvd";
  eo::open_export_window(state_, other, {}, false);
  EXPECT_TRUE(state_.open);
  // The fixture's constructor opened the window once, so this is the second request.
  EXPECT_EQ(state_.request_serial, 2u);
  EXPECT_EQ(state_.input_files, std::vector<fs::path>{other});
  EXPECT_TRUE(state_.channels.empty());
  EXPECT_FALSE(state_.offer_resampling);
  // The proposal is the log's folder and name with the extension of the chosen format: other.zvd
  // with MAT selected gives other.mat. The format itself survives the opening.
  EXPECT_EQ(state_.location, (dir_.path() / "logs" / "other.mat").string());
  EXPECT_FALSE(state_.error);
  EXPECT_EQ(state_.tab, eo::kTabGeneral);
  EXPECT_EQ(state_.start_time, eo::StartTimeEntry{});
  // The resampling tick is kept from one opening to the next, unlike the tab and the start time.
  EXPECT_TRUE(state_.resample);
  EXPECT_TRUE(state_.influxdb_loaded);
  // The server target proposes a CSV name.
  state_.format = kServer;
  eo::open_export_window(state_, other, {}, true);
  EXPECT_EQ(state_.location, (dir_.path() / "logs" / "other.csv").string());
}

TEST_F(Process, RefusalsAndTheirTexts) {
  struct Case {
    const char* name;
    // Makes one change to a state that would otherwise pass, so the refusal can be put down to
    // that change.
    std::function<void(eo::ExportWindowState&)> set;
    std::string text;
  };
  const fs::path link = dir_.path() / "logs" / "link.zvd";
  // The link has another name than the log but leads to the same file.
  fs::create_symlink(log_, link);
  // U+3000 is the wide space used in East Asian text; a location made of it counts as blank like
  // spaces and tabs. The times show that the seconds are needed and that the date must exist: 30
  // February has the right shape and is still refused.
  const std::vector<Case> cases{
      {"no input file", [](auto& s) { s.input_files.clear(); }, "There is no input file"},
      {"empty location", [](auto& s) { s.location.clear(); }, "Choose where to save the export"},
      {"blank location", [](auto& s) { s.location = " \t\u3000 "; }, "Choose where to save the export"},
      {"the log itself", [&](auto& s) {
         // The log format has to be chosen here. With another one the destination would get
         // another extension and no longer be the log.
         s.format = kZvd;
         s.location = log_.string();
       }, "Choose an export destination different from the original log"},
      {"the log through a dot", [&](auto& s) {
         s.format = kZvd;
         // Two things hide the log in this path. The extension .txt becomes .zvd before the
         // comparison, and the "." in the middle must not make the paths differ.
         s.location = (log_.parent_path() / "." / "trip.txt").string();
       }, "Choose an export destination different from the original log"},
      {"a link to the log", [&](auto& s) {
         s.format = kZvd;
         // Comparing names would let this through, so the comparison has to follow the link to the
         // file behind it.
         s.location = link.string();
       }, "Choose an export destination different from the original log"},
      {"no channel ticked", [](auto& s) {
         // The CSV format set in the loop needs at least one channel. A trace format with no tick
         // passes, as the channel filter test shows.
         for (auto& r : s.channels) r.ticked = false;
       }, "At least one channel has to be chosen"},
      {"no seconds", [](auto& s) { s.start_time = {"2024-05-01 7:30", true}; },
       "Enter the log's start time as YYYY-MM-DD HH:MM:SS"},
      {"no such day", [](auto& s) { s.start_time = {"2024-02-30 10:00:00", true}; },
       "Enter the log's start time as YYYY-MM-DD HH:MM:SS"},
      {"empty proposed time", [](auto& s) { s.start_time = {"", true}; },
       "Enter the log's start time as YYYY-MM-DD HH:MM:SS"},
      {"server without a URL", [](auto& s) {
         s.format = kServer;
         s.influxdb = {"  ", "org", "bucket", "token"};
       }, "Enter the InfluxDB server URL on the InfluxDB server tab"},
      {"server without a bucket", [](auto& s) {
         s.format = kServer;
         s.influxdb = {"http://localhost:8086", "org", " ", "token"};
       }, "Enter the bucket on the InfluxDB server tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening again brings back the files, rows, location and start time that the previous row
    // changed. The format is not reset by it and is set by hand on the next line.
    eo::open_export_window(state_, log_, rows(), true);
    state_.format = kCsv;
    // A refusal must replace an older text and not keep it.
    state_.error = haldora::i18n::Text::verbatim("an older text");
    c.set(state_);
    EXPECT_EQ(refused(), c.text);
  }
  // Nothing was saved by a refused server target.
  EXPECT_FALSE(fs::exists(*state_.influxdb_file));
}

TEST_F(Process, DestinationTakesTheFormatsExtension) {
  struct Case {
    std::uint8_t format;
    std::string location;
    fs::path destination;
  };
  // This folder is never created in the test: Process works out the destination and does not need
  // it to exist.
  const fs::path out = dir_.path() / "out";
  // The last extension alone is replaced, so a.b.csv becomes a.b.parquet, and a name without one
  // gets the format's. Spaces around the path are trimmed first.
  const std::vector<Case> cases{
      {kMat, (out / "log.txt").string(), out / "log.mat"},
      {kMat, (out / "log").string(), out / "log.mat"},
      {kMat, "  " + (out / "log.txt").string() + "  ", out / "log.mat"},
      {kParquet, (out / "a.b.csv").string(), out / "a.b.parquet"},
      // A folder that does not exist is the exporter's to report.
      {kAsc, (dir_.path() / "missing" / "x.zvd").string(), dir_.path() / "missing" / "x.asc"},
      // Another log beside the input is not the input.
      {kZvd, (dir_.path() / "logs" / "copy.mf4").string(), dir_.path() / "logs" / "copy.zvd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    eo::open_export_window(state_, log_, rows(), true);
    // The format and location are set after the opening, which would otherwise write its own
    // proposal over the location.
    state_.format = c.format;
    state_.location = c.location;
    const eo::ExportOptions o = passed();
    EXPECT_EQ(o.output_path, c.destination);
    EXPECT_EQ(o.log_path, log_);
    // The options point into the table of formats, so the addresses are compared.
    EXPECT_EQ(o.format, &eo::kExportFormats[c.format]);
  }
}

TEST_F(Process, ChannelFilterFromTheTicks) {
  struct Case {
    const char* name;
    std::uint8_t format;
    std::vector<bool> ticks;  // empty: no rows
    // An empty optional means no filter, so everything is exported. It is not the same as a filter
    // with two empty lists.
    std::optional<eo::ChannelFilter> filter;
  };
  // With all rows ticked there is no filter at all instead of a full list. Unticking Speed leaves
  // signal B in the first list and channels 40 and 7 in the second. The trace format takes no
  // notice of the ticks, so having none is neither refused nor a filter.
  const std::vector<Case> cases{
      {"all ticked", kCsv, {true, true, true, true}, std::nullopt},
      {"one unticked", kCsv, {true, false, true, true}, eo::ChannelFilter{{kSignalB}, {40, 7}}},
      {"only signals", kMat, {false, true, false, true}, eo::ChannelFilter{{kSignalA, kSignalB}, {}}},
      {"only a channel", kMf4, {false, false, true, false}, eo::ChannelFilter{{}, {7}}},
      {"trace, none ticked", kBlf, {false, false, false, false}, std::nullopt},
      {"no rows", kCsv, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<eo::ExportChannelRow> shown;
    if (!c.ticks.empty()) {
      shown = rows();
      // The ticks are given in the order of rows(), so both lists must have the same length.
      for (std::size_t i = 0; i < shown.size(); ++i) shown[i].ticked = c.ticks[i];
    }
    eo::open_export_window(state_, log_, shown, true);
    state_.format = c.format;
    const eo::ExportOptions o = passed();
    EXPECT_EQ(eo::channel_filter(o), c.filter);
  }
  // The same signal key twice counts once.
  std::vector<eo::ExportChannelRow> twice = rows();
  twice.push_back({"Speed again", "", kSignalA, true});
  // One row has to be unticked, because with all ticked there would be no filter to look at.
  // Signal A is then in two ticked rows but appears once in the result.
  twice[0].ticked = false;
  EXPECT_EQ(eo::channel_filter_of(twice, eo::kExportFormats[kCsv]), (eo::ChannelFilter{{kSignalA, kSignalB}, {7}}));
}

TEST_F(Process, StartTimeOnlyFromAProposedEntry) {
  struct Case {
    eo::StartTimeEntry entry;
    std::optional<local_seconds> start;
  };
  // Local time without a zone: the text is taken as the logger's clock showed it and is not
  // converted.
  const local_seconds morning = local_days(2024y / May / 1) + 7h + 30min;
  const std::vector<Case> cases{
      {{"2024-05-01 07:30:00", true}, morning},
      {{"  2024-05-01 07:30:00 \t", true}, morning},
      {{"", false}, std::nullopt},
      // Text that is not proposed is not read at all.
      {{"not a time", false}, std::nullopt},
  };
  // Text counts when the entry's second value is true. It is then trimmed and read; with false
  // even "not a time" passes and gives no start time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.text);
    eo::open_export_window(state_, log_, rows(), true);
    state_.start_time = c.entry;
    const eo::ExportOptions o = passed();
    if (c.start) {
      ASSERT_TRUE(o.start_time.has_value());
      EXPECT_EQ(*o.start_time, fenwyr_core::date::DateTime(*c.start));
    } else {
      EXPECT_FALSE(o.start_time.has_value());
    }
  }
}

TEST_F(Process, LayoutWordPerFormat) {
  struct Case {
    std::uint8_t format;
    std::string plain;
    std::string full;
  };
  // The date and time tick adds "_FullDateTime" to the word for the two plain CSV layouts. Parquet
  // has no word of its own, so the suffix stands alone, and the two InfluxDB formats ignore the
  // tick. The remaining formats give an empty word either way.
  const std::vector<Case> cases{
      {kCsv, "Varimo", "Varimo_FullDateTime"},
      {kRegional, "Regional", "Regional_FullDateTime"},
      {kInfluxCsv, "InfluxDB", "InfluxDB"},
      {kServer, "InfluxDBServer", "InfluxDBServer"},
      {kMat, "", ""},
      {kParquet, "", "_FullDateTime"},
      {kAsc, "", ""},
      {kBlf, "", ""},
      {kTrc, "", ""},
      {kCst, "", ""},
      {kMf4, "", ""},
      {kZvd, "", ""},
  };
  for (const Case& c : cases) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::to_string(c.format) + (full ? " full" : " plain"));
      eo::open_export_window(state_, log_, rows(), true);
      state_.format = c.format;
      state_.location = (dir_.path() / "out" / "x").string();
      state_.date_time_column = full;
      // The server format is refused without a URL or bucket, so complete settings are given. The
      // other formats have no use for them.
      state_.influxdb = {"http://localhost:8086", "org", "bucket", "token"};
      EXPECT_EQ(passed().csv_layout, full ? c.full : c.plain);
    }
  }
}

TEST_F(Process, CompressionOnlyForMdf4AndResamplingOnlyForChannelFormats) {
  struct Case {
    std::uint8_t format;
    // Passed to the opening as its last argument. Without the offer there is no resampling, even
    // if the tick is still set from before.
    bool offer;
    bool compress;
    bool resampled;
  };
  // Compression and resampling are independent: MDF4 without the offer is still compressed but not
  // resampled. The trace formats and the log's own format are not resampled even when it is
  // offered.
  const std::vector<Case> cases{
      {kMf4, true, true, true},  {kCsv, true, false, true},  {kMat, true, false, true},
      {kParquet, true, false, true}, {kAsc, true, false, false}, {kZvd, true, false, false},
      {kCst, true, false, false}, {kMf4, false, true, false}, {kCsv, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.offer ? " offered" : " not offered"));
    eo::open_export_window(state_, log_, rows(), c.offer);
    state_.format = c.format;
    state_.location = (dir_.path() / "out" / "x").string();
    state_.compress_mdf4 = true;
    state_.resample = true;
    // A rate of 5 in unit 1 has to come out as 5000 ms, so that unit is seconds.
    state_.sampling_rate = 5;
    state_.rate_unit = 1;
    const eo::ExportOptions o = passed();
    EXPECT_EQ(o.use_mf4_compression, c.compress);
    // An ASSERT, although the block below checks again: with a wrong answer here the rate says
    // nothing.
    ASSERT_EQ(o.resampling.has_value(), c.resampled);
    if (o.resampling) {
      EXPECT_EQ(o.resampling->rate_ms, 5000u);
    }
  }
  // The tick off: no resampling anywhere.
  eo::open_export_window(state_, log_, rows(), true);
  state_.format = kCsv;
  state_.resample = false;
  EXPECT_FALSE(passed().resampling.has_value());
}

TEST_F(Process, ServerTargetValidatesSavesAndIgnoresTheLocation) {
  eo::open_export_window(state_, log_, rows(), true);
  state_.format = kServer;
  // A blank location is refused for the file formats. The server target writes no file, so it must
  // pass and leave the output path empty.
  state_.location = "   ";
  state_.influxdb = {" http://localhost:8086/ ", " acme ", " logs ", " secret-token "};
  const eo::ExportOptions o = passed();
  EXPECT_TRUE(o.output_path.empty());
  ASSERT_TRUE(o.influxdb_target.has_value());
  // The copy is as typed; each use trims it.
  EXPECT_EQ(o.influxdb_target->bucket, " logs ");
  EXPECT_EQ(o.influxdb_target->token, " secret-token ");
  ASSERT_TRUE(fs::exists(*state_.influxdb_file));
  const std::string saved = testkit::TempDir::read(*state_.influxdb_file);
  // The file holds the trimmed bucket while the options above keep the spaces, so saving trims a
  // copy of its own.
  EXPECT_NE(saved.find("\"Bucket\": \"logs\""), std::string::npos);
  // The token must not stand in the file as plain text.
  EXPECT_EQ(saved.find("secret-token"), std::string::npos);

  // A settings file that cannot be written does not stop the export.
  const fs::path blocked = dir_.write("blocked", "a file, not a folder");
  // The parent is a regular file, so the save has to fail. The settings typed above are still in
  // the state, as a second opening does not load them again.
  state_.influxdb_file = blocked / "InfluxDB.json";
  eo::open_export_window(state_, log_, rows(), true);
  EXPECT_TRUE(eo::process_export(state_).has_value());
  // The failed save is not reported as a refusal either.
  EXPECT_FALSE(state_.error);
}

TEST_F(Process, SuccessClosesAndKeepsTheOldErrorUntilTheNextOpening) {
  state_.location = " ";
  EXPECT_EQ(refused(), "Choose where to save the export");
  state_.location = (dir_.path() / "out" / "x.csv").string();
  passed();
  // Process leaves an old error in place when it succeeds. The window is closed by then, and the
  // next opening clears it.
  EXPECT_EQ(state_.error, "Choose where to save the export");
  eo::open_export_window(state_, log_, rows(), true);
  EXPECT_FALSE(state_.error);
}

// Counts the cycles of every channel group of an MDF4 file: a CG block
// holds its record id and cycle count right after its links.
std::vector<std::uint64_t> cycle_counts(const std::string& file) {
  std::vector<std::uint64_t> counts;
  // Searches the raw bytes instead of following links, so the groups come in file order. Moving on
  // by 4 skips the mark just found.
  for (std::size_t at = file.find("##CG"); at != std::string::npos; at = file.find("##CG", at + 4)) {
    // Blocks begin at multiples of 8, so a match elsewhere is chance data. The block header takes
    // 24 bytes and must fit in the file.
    if (at % 8 != 0 || at + 24 > file.size()) continue;
    std::uint64_t links = 0;
    // The link count is the last of the header's fields, after 4 bytes of mark, 4 reserved and 8
    // of length. Copying avoids reading a number from an address that may not be aligned for it.
    std::memcpy(&links, file.data() + at + 16, 8);
    // The data part follows the header and the links of 8 bytes each. With 6 links in a block at
    // 64 it begins at 64 + 24 + 48 = 136.
    const std::size_t data = at + 24 + 8 * links;
    // An unlikely number of links also marks a chance match.
    if (links > 64 || data + 16 > file.size()) continue;
    std::uint64_t cycles = 0;
    // The first 8 bytes of the data are the record id, and the cycle count comes next.
    std::memcpy(&cycles, file.data() + data + 8, 8);
    counts.push_back(cycles);
  }
  return counts;
}

// Process passes resampling for MDF4 as for every channel format, and the
// MDF4 writer keeps the channel's own samples, as the General tab's notice
// tells; the CSV of the same Process is on the grid.
TEST_F(Process, ResamplingReachesTheCsvButNotTheMdf4Writer) {
  // Fixes the time zone for the test, so its results do not depend on the machine it runs on.
  testkit::ZoneGuard zone{"UTC0"};
  // 200 samples of a logger channel, 10 ms apart, and as many CAN frames.
  auto c = testkit::zvd_sample::sample_config();
  constexpr std::uint16_t kAdc = 40;
  cfg::channel(c, kAdc);
  std::vector<testkit::LogBytes> records;
  for (int i = 0; i < 200; ++i) {
    // 1000 steps of the time stamp are 10 ms, so one step is 10 µs. The channel's sample follows
    // its frame by 500 steps, or 5 ms.
    const auto t = static_cast<std::uint32_t>(1000 * i);
    records.push_back(testkit::can_record(10, t, 0x100, 0, {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)}));
    records.push_back(testkit::sample_f32(kAdc, t + 500, static_cast<float>(i)));
  }
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  b.records(records);
  const fs::path log = b.write(dir_.path() / "logs" / "trip_1234567_20240305_101530.zvd");
  platform::key_store::KeyStore keys(dir_.path() / "keystore");

  // Goes the whole way from the window to the written file: open, choose, Process, export job,
  // read back. Each call opens the window again, because the previous Process closed it.
  const auto exported = [&](std::uint8_t format, bool resample, const std::string& name) {
    // No rows are given, so there is no channel filter and everything in the log is exported.
    eo::open_export_window(state_, log, {}, true);
    state_.format = format;
    state_.location = (dir_.path() / "out" / name).string();
    state_.resample = resample;
    state_.sampling_rate = 100;  // ms
    const eo::ExportOptions o = passed();
    EXPECT_EQ(o.resampling.has_value(), resample);
    // Process does not create the folder, and the exporter reports a missing one as an error.
    fs::create_directories(o.output_path.parent_path());
    fenwyr_files::export_::ConvertSettings settings;
    settings.temp_folder = dir_.path() / "spill";
    settings.keep_in_memory = true;
    fw::ExportJobServices services;
    // The job gets a pointer, so the key store is declared outside the lambda and lives through
    // all four exports.
    services.keys = &keys;
    const auto done = fw::export_logs(o, nullptr, settings, {}, services);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
    return testkit::TempDir::read(o.output_path);
  };
  const std::string own = exported(kMf4, false, "own.mf4");
  const std::string asked = exported(kMf4, true, "grid.mf4");
  EXPECT_TRUE(testkit::mf4::stray_blocks(asked).empty());
  const std::vector<std::uint64_t> cycles = cycle_counts(own);
  // Some group must hold the 200 samples, otherwise the comparison on the next line could hold for
  // two empty lists.
  EXPECT_NE(std::find(cycles.begin(), cycles.end(), 200u), cycles.end()) << ::testing::PrintToString(cycles);
  // Equal counts group by group show that the request for a 100 ms grid did not change the MDF4.
  EXPECT_EQ(cycle_counts(asked), cycles);

  // The CSV: one line per sample, or one per 100 ms of the 2 s log.
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  const auto plain = lines(exported(kCsv, false, "own.csv"));
  const auto gridded = lines(exported(kCsv, true, "grid.csv"));
  // Heading lines can just add to the 200 samples, so this is a lower bound.
  EXPECT_GE(plain, 200);
  // 2 s divided by 100 ms is about 20 lines. The range from 19 to 30 leaves room for headings and
  // for the grid's ends, and stays far from the 200 of the plain file.
  EXPECT_LE(gridded, 30);
  EXPECT_GE(gridded, 19);
}

}  // namespace export_options_process_test
