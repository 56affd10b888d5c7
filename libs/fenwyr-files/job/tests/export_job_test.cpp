// The file side of the log export job: the work file and the move, the
// channel choice, the formats it writes itself and those it hands on.

#include "fenwyr_files/data/export_job.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <variant>

#include "job_fixture.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace fenwyr_files::data::writers {
namespace {

namespace jf = job_fixture;
namespace fs = std::filesystem;
namespace fx = fenwyr_files::export_;
using haldora::logs::ExportFormat;
using haldora::logs::kExportFormats;

// Runs the export job on a small generated log in a temporary folder and checks the output files,
// the error texts and what is left in the folder. The ExportJob fixture owns the log, the settings
// and the services; a test takes a request from request(), alters it and passes it to run(), which
// calls export_logs. The cancel flag is shared state: settings() copies cancel_ into each run, so
// a test that needs a new flag has to put it there before run(). Progress callbacks also serve as
// hooks that act in the middle of an export when a known stage text arrives. Two tests call
// narrowed_selection and drop_unchosen_channels directly, without a log.
const ExportFormat& format_of(std::string_view label_start) {
  for (const ExportFormat& f : kExportFormats) {
    if (f.label.starts_with(label_start)) return f;
  }
  throw std::invalid_argument("no such format");
}

// Fixes the separators so that the regional output does not depend on the machine's own locale.
class FixedLocale final : public platform::locale::LocaleInfo {
 public:
  FixedLocale(std::string list, std::string decimal) : list_(std::move(list)), decimal_(std::move(decimal)) {}
  std::optional<std::string> item(platform::locale::LocaleItem item) const override {
    // Whatever is not the list separator gets the decimal text, so this suits only code that asks
    // for these two items.
    return item == platform::locale::LocaleItem::ListSeparator ? list_ : decimal_;
  }

 private:
  std::string list_, decimal_;
};

// Names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order; sorting lets the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

class ExportJob : public ::testing::Test {
 protected:
  // The log is written while the members are being initialised. That works because dir_ is
  // declared before log_, and zone_ before both, so the folder exists and the zone is already UTC.
  ExportJob() : log_(jf::write_log(dir_.path())) {
    fs::create_directories(dir_ / "out");
    // The services hold plain pointers to fixture members, which live as long as the fixture does.
    services_.keys = &keys_;
    services_.locale = &locale_;
  }

  ConvertSettings settings() const {
    ConvertSettings s;
    s.temp_folder = dir_ / "spill";
    s.keep_in_memory = true;
    // A copy shares its flag with cancel_: the cancel test sets another copy, and the running job
    // sees it.
    s.cancel = cancel_;
    return s;
  }

  LogExportRequest request(const ExportFormat& format, const fs::path& output) const {
    LogExportRequest r;
    r.log_path = log_;
    r.output_path = output;
    // The request keeps only a pointer, so the format has to outlive it. The tests pass entries of
    // kExportFormats, never a local copy.
    r.format = &format;
    // Starts as the format's own layout; the full date tests overwrite it and leave the format
    // alone.
    r.csv_layout = std::string(format.layout.value_or(""));
    return r;
  }

  std::expected<std::optional<std::string>, std::string> run(const LogExportRequest& r,
                                                             const ExportProgress& progress = {}) {
    // The settings are made anew for each run, so they pick up the cancel_ that is current at that
    // moment.
    ConvertSettings s = settings();
    return export_logs(r, &full_, s, progress, services_);
  }

  // Declared first so that the zone is set before the log is written and stays set until the other
  // members are gone. The expected dates below count on UTC.
  testkit::ZoneGuard zone_{"UTC0"};
  testkit::TempDir dir_;
  fs::path log_;
  platform::key_store::KeyStore keys_{dir_ / "keys"};
  FixedLocale locale_{";", ","};
  ExportJobServices services_;
  fx::ExportSelection full_ = jf::full_set();
  fx::ExportCancel cancel_;
};

// Only "out" exists in the temporary folder. The job has to refuse the path and must not create
// the missing folder on the way.
TEST_F(ExportJob, MissingFolderIsNamedAndNothingIsCreated) {
  const fs::path output = dir_ / "missing" / "trip.csv";
  auto r = run(request(kExportFormats[0], output));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Cannot export to " + output.string() + ": The destination folder does not exist.");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{});
}

// The sentence about the empty log comes back as it is, without a "Cannot export to" prefix, and
// the failed run leaves nothing in the output folder.
TEST_F(ExportJob, UnreadableLogGivesTheOpeningSentence) {
  LogExportRequest r = request(kExportFormats[0], dir_ / "out" / "trip.csv");
  r.log_path = dir_.write("empty.zvd", "");
  auto result = run(r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "This file is empty. Choose a recorded Zov data log or download it again.");
  EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{});
}

// Every file format, with and without a channel choice: the output appears
// complete under its name and no work file stays behind.
TEST_F(ExportJob, EveryFileFormatEndsAsTheOutputAlone) {
  const std::set<std::uint64_t> chosen = {jf::kSpeedKey, jf::kAlphaKey};
  for (const ExportFormat& format : kExportFormats) {
    if (!format.extension) continue;  // the server target
    for (const bool choose : {false, true}) {
      SCOPED_TRACE(std::string(format.label) + (choose ? " chosen" : " all"));
      // Each extension and choice has its own folder, such as zvd_a and zvd_c, so a work file left
      // behind shows up as a second name there.
      const fs::path folder = dir_ / "out" / (std::string(*format.extension) + (choose ? "_c" : "_a"));
      fs::create_directories(folder);
      const fs::path output = folder / ("trip." + std::string(*format.extension));
      LogExportRequest r = request(format, output);
      if (choose) r.selected_keys = chosen;
      auto result = run(r);
      ASSERT_TRUE(result.has_value()) << result.error();
      // A file export succeeds without a text; an upload returns a sentence here instead.
      EXPECT_EQ(*result, std::nullopt);
      EXPECT_EQ(names_in(folder), std::vector<std::string>{output.filename().string()});
      EXPECT_GT(fs::file_size(output), 0u);
      const auto perms = fs::status(output).permissions();
      EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    }
  }
  // The log's copy is the log itself.
  EXPECT_EQ(testkit::TempDir::read(dir_ / "out" / "zvd_a" / "trip.zvd"), testkit::TempDir::read(log_));
}

TEST_F(ExportJob, ChosenKeysKeepLoggerChannelsAndTheChosenSignalsInOrder) {
  const fs::path output = dir_ / "out" / "trip.csv";
  LogExportRequest r = request(format_of("Separated values, regional"), output);
  // The set names Beta and Speed, yet the header expects Speed before Beta: the order is the
  // log's, not that of the request. ADC 1 stays although no key names it.
  r.selected_keys = std::set<std::uint64_t>{jf::kBetaKey, jf::kSpeedKey};
  ASSERT_TRUE(run(r).has_value());
  const std::string text = testkit::TempDir::read(output);
  // The names stand on the second line. The inner find stops at the end of the first line, and the
  // search from two characters later finds the end of the second.
  const auto header_end = text.find("\r\n", text.find("\r\n") + 2);
  const std::string names = text.substr(text.find("\r\n") + 2, header_end - text.find("\r\n") - 2);
  // The regional flavour takes the user's list separator.
  EXPECT_EQ(names, "Time;ADC 1;" + jf::kSpeed + ";" + jf::kBeta);
}

TEST_F(ExportJob, NoChosenChannelIsAFailureForChannelFormats) {
  testkit::TempDir other;
  // The log has no ADC channel, because a logger channel survives any choice of keys and would
  // leave something to write.
  log_ = jf::write_log(other.path(), {.rows = 5, .adc = false});
  for (const char* label : {"Comma separated values", "MATLAB", "Apache Parquet"}) {
    SCOPED_TRACE(label);
    const ExportFormat& format = format_of(label);
    const fs::path output = dir_ / "out" / ("trip." + std::string(*format.extension));
    LogExportRequest r = request(format, output);
    r.selected_keys = std::set<std::uint64_t>{jf::key(7, 0)};  // a signal the set does not hold
    auto result = run(r);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kNoChannels);
  }
  // Checked once after all three formats: they share this folder, so a file left by any of them
  // would show.
  EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{});
}

TEST_F(ExportJob, FailedAndCancelledExportsLeaveTheOutputUnchanged) {
  const fs::path output = dir_ / "out" / "trip.csv";
  {
    // The unnamed stream closes at the end of this statement, so the old text is in the file
    // before the first export starts.
    std::ofstream(output) << "old contents";
  }
  struct Case {
    const char* name;
    const char* label;
    bool choose;             // keys chosen: the job writes the store itself
    const char* cancel_at;   // stage text at which the user cancels; null: none
    bool empty_set;          // keys that match nothing of a log without logger channels
    std::string error;
  };
  const Case cases[] = {
      // The store writer does not look at the flag; the job does after it.
      {"cancel while a store is written", "Comma separated values", true, "Writing CSV file...", false,
       "Export cancelled"},
      {"cancel while the driver writes", "Comma separated values", false, "Extracting channel data...", false,
       "Export cancelled"},
      {"cancel during an MF4 export", "ASAM MDF 4", true, "Writing MF4 file...", false, "Export cancelled"},
      {"no channel left", "Comma separated values", true, nullptr, true, std::string(kNoChannels)},
  };
  // Has to live as long as the loop, since bare_log lies inside it.
  testkit::TempDir other;
  const fs::path bare_log = jf::write_log(other.path(), {.rows = 5, .adc = false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A flag that was set stays set, so without a new one the cancel of one case would also stop
    // the next.
    cancel_ = fx::ExportCancel();
    LogExportRequest r = request(format_of(c.label), output);
    r.output_path = output;  // the existing file, whatever the format
    // Comes before the test of choose, which is also true for this case: it needs the log without
    // logger channels as well as keys that match nothing.
    if (c.empty_set) {
      r.log_path = bare_log;
      r.selected_keys = std::set<std::uint64_t>{jf::key(9, 9)};
    } else if (c.choose) {
      r.selected_keys = std::set<std::uint64_t>{jf::kSpeedKey};
    }
    // This copy is taken before run() copies cancel_ into the settings. All of them share one
    // flag, so setting it in the callback reaches the job.
    const fx::ExportCancel flag = cancel_;
    ExportProgress progress([&](const fx::ProgressEvent& e) {
      // The null test has to come before the comparison, as a string must not be compared with a
      // null pointer; the case without a channel has no cancel stage.
      if (const auto* s = std::get_if<fx::Stage>(&e); s && c.cancel_at && s->text == c.cancel_at) flag.set();
    });
    auto result = run(r, progress);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(testkit::TempDir::read(output), "old contents");
    // The old file is the only name left, so the work file is gone after a cancel as well as after
    // a failure.
    EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"trip.csv"});
  }
  // The same export without a cancel replaces the file.
  cancel_ = fx::ExportCancel();
  // Without this run, the loop above would also pass for a job that never replaces an existing
  // file.
  ASSERT_TRUE(run(request(kExportFormats[0], output)).has_value());
  EXPECT_NE(testkit::TempDir::read(output), "old contents");
}

// The work file is written and moved through the descriptor that made it:
// a file put in its place under the same name never becomes the output.
TEST_F(ExportJob, WorkFileSwappedUnderItsNameIsNotMovedIntoPlace) {
  const fs::path output = dir_ / "out" / "trip.csv";
  {
    std::ofstream(output) << "old contents";
  }
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "store written by the job" : "written by the export driver");
    LogExportRequest r = request(kExportFormats[0], output);
    if (choose) r.selected_keys = std::set<std::uint64_t>{jf::kSpeedKey};
    // Empty until the swap has happened; the callback uses it to act only once, and the checks
    // below need the path.
    fs::path swapped;
    ExportProgress progress([&](const fx::ProgressEvent& e) {
      const auto* s = std::get_if<fx::Stage>(&e);
      if (!s || s->text != "Writing CSV file..." || !swapped.empty()) return;
      for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
        // The work file lies beside the output and is known by this prefix; the rest of its name
        // is found by looking.
        if (entry.path().filename().string().starts_with(".haldora-export-")) swapped = entry.path();
      }
      // A fatal assertion in a lambda leaves only the lambda. The test goes on and fails further
      // down, where the export is expected to have an error.
      ASSERT_FALSE(swapped.empty());
      // Removing first makes the next line create a different file under the same name. Opening
      // the existing one would only have changed the contents of the job's own file.
      fs::remove(swapped);
      std::ofstream(swapped) << "planted";
    });
    auto result = run(r, progress);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the temporary file " + swapped.string() + " was replaced while it was written");
    EXPECT_EQ(testkit::TempDir::read(output), "old contents");
    // The planted file is still there: the job does not delete a file it did not make, even under
    // its work file's name.
    EXPECT_EQ(testkit::TempDir::read(swapped), "planted");
    // Clears the folder, so that the scan in the second round can find only that round's own work
    // file.
    fs::remove(swapped);
  }
}

TEST_F(ExportJob, StoreWritersReportTheirStages) {
  struct Case {
    const char* label;
    const char* stage;
  };
  const Case cases[] = {{"Comma separated values", "Writing CSV file..."},
                        {"Separated values, regional", "Writing SV file..."},
                        {"InfluxDB CSV", "Writing CSV file..."},
                        {"MATLAB", "Writing Matlab data..."},
                        {"Apache Parquet", "Writing Apache Parquet data..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ExportFormat& format = format_of(c.label);
    LogExportRequest r = request(format, dir_ / "out" / ("s." + std::string(*format.extension)));
    // Chosen keys send each format through the job's own store writers, whose stages are listed
    // above.
    r.selected_keys = std::set<std::uint64_t>{jf::kSpeedKey};
    std::vector<std::string> events;
    ExportProgress progress([&](const fx::ProgressEvent& e) {
      // Stages and percentages go into one list in order of arrival, so that neighbours can be
      // compared below.
      if (const auto* s = std::get_if<fx::Stage>(&e)) events.push_back(s->text);
      if (const auto* p = std::get_if<fx::Percent>(&e)) events.push_back(std::to_string(p->value));
    });
    ASSERT_TRUE(run(r, progress).has_value());
    // The writer's own stage comes right after a Percent 0 that follows the
    // extraction's last report.
    auto stage = std::find(events.begin(), events.end(), c.stage);
    ASSERT_NE(stage, events.end());
    // Guards the step back to stage - 1, which would leave the list if the stage were the first
    // event.
    ASSERT_NE(stage, events.begin());
    EXPECT_EQ(*(stage - 1), "0");
    EXPECT_EQ(events.back(), "100");
  }
}

TEST_F(ExportJob, FullDateTimeLayoutReachesTheStoreWriter) {
  const fs::path plain = dir_ / "out" / "plain.csv";
  const fs::path full = dir_ / "out" / "full.csv";
  LogExportRequest r = request(kExportFormats[0], plain);
  r.selected_keys = std::set<std::uint64_t>{jf::kSpeedKey};
  ASSERT_TRUE(run(r).has_value());
  r.output_path = full;
  // write_store looks for "_FullDateTime" within this text, so the same format now writes dates.
  r.csv_layout = "Varimo_FullDateTime";
  ASSERT_TRUE(run(r).has_value());
  EXPECT_EQ(testkit::TempDir::read(plain).find("16/12/2025"), std::string::npos);
  EXPECT_NE(testkit::TempDir::read(full).find("16/12/2025 16:20:00"), std::string::npos);
}

TEST_F(ExportJob, StartTimeReplacesTheLogsOwn) {
  const fs::path output = dir_ / "out" / "trip.csv";
  LogExportRequest r = request(kExportFormats[0], output);
  r.csv_layout = "Varimo_FullDateTime";
  r.selected_keys = std::set<std::uint64_t>{jf::kSpeedKey};
  using namespace std::chrono;
  // Local midnight plus 7 hours and 5 minutes, on a leap day, gives the expected 29/02/2024
  // 07:05:00, with the day before the month.
  r.start_time = fenwyr_core::date::DateTime{local_days{year{2024} / 2 / 29}} + hours{7} + minutes{5};
  ASSERT_TRUE(run(r).has_value());
  EXPECT_NE(testkit::TempDir::read(output).find("29/02/2024 07:05:00"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The narrowed decoding set (formats decoded straight from the log).

std::vector<std::string> signal_names(const fx::MessageEntry& e) {
  std::vector<std::string> out;
  for (const auto& s : e.selected) out.push_back(s.Name);
  return out;
}

// All cases narrow the same full set, so narrowed_selection has to leave it unchanged and return a
// new one.
TEST(NarrowedSelection, ChosenSignalsWithTheirMultiplexorInTheFullSetsOrder) {
  fx::ExportSelection full = jf::full_set();
  {
    dbc::model::LdfMessage frame;
    frame.Name = "Window";
    frame.ID = 0x21;
    auto& entry = fx::frame_entry(full.frames, 2, frame);
    for (const char* n : {"Position", "Speed", "Motor"}) {
      dbc::model::LdfSignal s;
      s.Name = n;
      entry.selected.push_back(s);
    }
  }
  struct Case {
    const char* name;
    std::set<std::uint64_t> keys;
    // Expected signal names, with one inner list for each message that remains. A message without
    // a chosen signal drops out altogether, as in the first case.
    std::vector<std::vector<std::string>> messages;
    std::vector<std::string> frame;  // empty: no frame entry
  };
  const std::uint64_t lin_motor = ::zvd::export_::lin_signal_key(2, 0);
  // The order case lists Alpha first but expects Speed and Odd from the earlier message first. The
  // key without sender bits is 2^30 + 2 * 2^16 + 1 = 1073872897 and still finds Beta, together
  // with its multiplexor.
  const Case cases[] = {
      {"plain signal", {jf::kOddKey}, {{jf::kOdd}}, {}},
      {"multiplexed signal brings its multiplexor", {jf::kBetaKey}, {{jf::kMux, jf::kBeta}}, {}},
      {"the multiplexor alone", {jf::kMuxKey}, {{jf::kMux}}, {}},
      {"order of the full set, not of the keys", {jf::kAlphaKey, jf::kSpeedKey, jf::kOddKey},
       {{jf::kSpeed, jf::kOdd}, {jf::kMux, jf::kAlpha}}, {}},
      {"a LIN signal", {lin_motor}, {}, {"Motor"}},
      {"a key without the sender bits", {(std::uint64_t{1} << 30) + (std::uint64_t{2} << 16) + 1},
       {{jf::kMux, jf::kBeta}}, {}},
      {"nothing the set holds", {jf::key(5, 0), 3}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fx::ExportSelection narrowed = narrowed_selection(full, c.keys);
    std::vector<std::vector<std::string>> messages;
    for (const auto& e : narrowed.messages) messages.push_back(signal_names(e));
    EXPECT_EQ(messages, c.messages);
    if (c.frame.empty()) {
      EXPECT_TRUE(narrowed.frames.empty());
    } else {
      // Fatal, because the lines below read element 0.
      ASSERT_EQ(narrowed.frames.size(), 1u);
      EXPECT_EQ(narrowed.frames[0].bus, 2);
      std::vector<std::string> names;
      for (const auto& s : narrowed.frames[0].selected) names.push_back(s.Name);
      EXPECT_EQ(names, c.frame);
    }
  }
  // The multiplexor's group is rebuilt: the chosen signal decodes by it.
  const fx::ExportSelection beta = narrowed_selection(full, {jf::kBetaKey});
  const fx::SignalGroup* group = beta.messages[0].group(0);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->has_multiplexor);
}

// Signal names stand as plain bytes in the file, so a text search is enough. The multiplexor was
// not chosen but has to be there, as Alpha is decoded by it; Beta, from the same message, must not
// be.
TEST_F(ExportJob, Mf4OfAMultiplexedSignalDecodesItsMultiplexorOnly) {
  const fs::path output = dir_ / "out" / "trip.mf4";
  LogExportRequest r = request(format_of("ASAM MDF 4"), output);
  r.selected_keys = std::set<std::uint64_t>{jf::kAlphaKey};
  ASSERT_TRUE(run(r).has_value());
  const std::string bytes = testkit::TempDir::read(output);
  EXPECT_NE(bytes.find(jf::kAlpha), std::string::npos);
  EXPECT_NE(bytes.find(jf::kMux), std::string::npos);
  EXPECT_EQ(bytes.find(jf::kBeta), std::string::npos);
  EXPECT_EQ(bytes.find(jf::kSpeed), std::string::npos);
}

TEST(DropUnchosenChannels, KeysBelowTheSignalRangeStay) {
  ChannelStore store;
  store.keep_in_memory = true;
  // The positions are 0 for key 5, 1 for Speed, 2 for the last key below the signal range, 3 for
  // the multiplexor and 4 for Beta. Dropping Speed and the multiplexor moves Beta to position 2.
  // Here a multiplexor does not stay for its signal's sake, unlike in narrowed_selection.
  for (const std::uint64_t k : {std::uint64_t{5}, jf::kSpeedKey, kFirstSignalKey - 1, jf::kMuxKey, jf::kBetaKey}) {
    ASSERT_TRUE(add_column(store, k, std::to_string(k), "").has_value());
  }
  // Names Beta, key 5 and Speed by position. After the drop, 4 becomes 2, 0 stays 0, and the entry
  // for Speed disappears, which gives {2, 0}.
  store.order = std::vector<std::size_t>{4, 0, 1};
  drop_unchosen_channels(store, {jf::kBetaKey, 5});
  std::vector<std::uint64_t> keys;
  for (const auto& c : store.channels) keys.push_back(c.key);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{5, kFirstSignalKey - 1, jf::kBetaKey}));
  // A row order still names the same channels.
  EXPECT_EQ(store.order, (std::vector<std::size_t>{2, 0}));
}

}  // namespace
}  // namespace fenwyr_files::data::writers
