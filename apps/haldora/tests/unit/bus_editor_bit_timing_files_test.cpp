// The bit timing that the Bit Timing window writes, checked from outside and
// across files: python-can's BitTiming gives the same bit rate and sampling
// point for every timing the window offers on the form's speed lists, and a
// timing saved in a project archive or a configuration file comes back as
// the same window selection, although the files carry only the timing bytes
// and the rates (the timing rates and sampling points read back as 0).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/config_codec.hpp"
#include "bus_editor/bit_timing/bit_timing.hpp"
#include "bus_editor/can_bus/form.hpp"
#include "bus_editor/state.hpp"
#include "haldora_config/service.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_model/project/save.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace bus_editor_bit_timing_files_test {

namespace bt = haldora::bus_editor::bit_timing;
namespace cb = haldora::bus_editor::can_bus;
namespace hp = haldora_model::project;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;

// Sends timing candidates through open_state and apply_to_bus, then checks the written values in
// Python and after a save and reload. collect turns candidates into Written records, which the
// first test formats as script arguments and matches with the script's output by position. choose
// picks a timing through the form and window state. shown reopens a bus, and expect_same_timing
// uses it to compare a reloaded bus with the one that was saved. ASSERT macros in these helpers
// leave only the helper, so the callers test HasFailure before they go on.
const std::filesystem::path kSchema =
    std::filesystem::path(HALDORA_TEST_DIR) / "../../../../libs/zvd/data/ZovConfig.xsd";

// One timing as the window wrote it into a bus record.
struct Written {
  std::string what;
  std::uint8_t brp = 0, tseg1 = 0, tseg2 = 0, sjw = 0;
  std::uint64_t rate = 0;
  float sample_point = 0.0f;
};

// Every candidate of the phase, each applied to a copy of `bus`.
void collect(const BusSettings& bus, std::size_t phase_index, std::vector<Written>& out) {
  // The state is opened once and only its candidate index moves; each candidate writes into a
  // fresh copy of the bus, so nothing left by the previous one can hide a value that was not
  // written.
  bt::BitTimingState state = bt::open_state(bus);
  ASSERT_LT(phase_index, state.phases.size());
  const bool data = state.phases[phase_index].data_phase;
  const std::size_t shown = state.phases[phase_index].shown.size();
  // An empty list would add no record and the comparison would pass without having looked at this
  // rate.
  ASSERT_GT(shown, 0u) << bus.bit_rate << " " << bus.fd_bit_rate;
  for (std::size_t i = 0; i < shown; ++i) {
    state.phases[phase_index].candidate_index = i;
    BusSettings written = bus;
    // apply_to_bus gives an error text when it refuses, so a false result means that the timing
    // was written.
    ASSERT_FALSE(bt::apply_to_bus(state, written));
    Written w;
    w.what = fmt::format("{} {} phase {} candidate {}", bus.can_fd ? "CAN FD" : "CAN",
                         data ? bus.fd_bit_rate : bus.bit_rate, phase_index, i);
    // The data phase is read from the fd_ fields and the arbitration phase from the can_ fields,
    // matching the two places the window writes to.
    if (data) {
      w = {w.what, written.fd_prescaler, written.fd_tseg1, written.fd_tseg2, written.fd_sjw,
           written.fd_timing_rate, written.fd_sample_point};
    } else {
      w = {w.what, written.can_prescaler, written.can_tseg1, written.can_tseg2, written.can_sjw,
           written.can_timing_rate, written.can_sample_point};
    }
    out.push_back(w);
  }
}

TEST(BitTimingPythonCan, SameRateAndSamplingPointOverTheSpeedLists) {
  std::vector<Written> timings;
  // can_fd keeps its default here, which leaves a single phase at index 0.
  for (const std::uint32_t rate : bt::kCanSpeeds) {
    BusSettings bus;
    bus.bit_rate = rate;
    collect(bus, 0, timings);
  }
  for (const std::uint32_t rate : bt::kFdArbitrationSpeeds) {
    BusSettings bus;
    bus.can_fd = 1;
    bus.bit_rate = rate;
    // The data rate only lets the CAN FD state open with both phases; phase 0 alone is collected
    // in this loop.
    bus.fd_bit_rate = 2000000;
    collect(bus, 0, timings);
  }
  for (const std::uint32_t rate : bt::kFdDataSpeeds) {
    BusSettings bus;
    bus.can_fd = 1;
    // The arbitration rate stays at 500000, the lowest a CAN FD bus accepts, while phase 1, the
    // data phase, runs over the list.
    bus.bit_rate = 500000;
    bus.fd_bit_rate = rate;
    collect(bus, 1, timings);
  }
  // A failed ASSERT in collect ends only that call, so the test has to stop here before it works
  // with a partial list.
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> args;
  // fmt prints a std::uint8_t as a number, not as a character: prescaler 1, segments 63 and 16 and
  // SJW 16 would go out as T:1:63:16:16.
  for (const Written& w : timings) args.push_back(fmt::format("T:{}:{}:{}:{}", w.brp, w.tseg1, w.tseg2, w.sjw));
  const auto run =
      testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "bus_editor_bit_timing_check.py", args);
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::pair<double, double>> theirs, by_hand;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag;
    double rate = 0, sp = 0;
    // A line that is not a tag followed by two numbers is passed over; a result lost this way
    // shows up in the size checks below.
    if (!(words >> tag >> rate >> sp)) continue;
    if (tag == "T") theirs.emplace_back(rate, sp);
    if (tag == "H") by_hand.emplace_back(rate, sp);
  }
  // The records are matched by index, so both lists need one entry per timing before the loop
  // reads them.
  ASSERT_EQ(theirs.size(), timings.size()) << run.output;
  ASSERT_EQ(by_hand.size(), timings.size()) << run.output;
  for (std::size_t i = 0; i < timings.size(); ++i) {
    const Written& w = timings[i];
    // The rates are whole numbers that a double holds exactly, so they must be equal. The sampling
    // point is stored as a float, whose steps near 87.5 are about 0.000008, so it gets a tolerance
    // of 0.0001.
    EXPECT_EQ(static_cast<double>(w.rate), theirs[i].first) << w.what;
    EXPECT_NEAR(w.sample_point, theirs[i].second, 1e-4) << w.what;
    EXPECT_EQ(static_cast<double>(w.rate), by_hand[i].first) << w.what;
    EXPECT_NEAR(w.sample_point, by_hand[i].second, 1e-4) << w.what;
  }
}

TEST(BitTimingPythonCan, TwoDecimalsAsPythonFormatsThem) {
  // Many of these sit on or near a rounding edge. 0.125 is an exact tie in binary and Python
  // writes 0.12, while 2.675 is stored slightly below its decimal value and becomes 2.67. -0.006
  // rounds to -0.01 and so keeps its sign.
  const double values[] = {1234.5,  -0.5,   0.0,        0.004,   0.005,        0.015,   2.675,
                           999.995, 12.345, 1000000.0,  -1234.0, -1234567.891, 0.125,   62.5,
                           87.5,    1e15,   123456.789, -0.006,  0.1 + 0.2,    4.99999, 1.0 / 3.0};
  std::vector<std::string> args;
  // The plain fmt form is the shortest text that reads back as the same double, so Python rounds
  // the identical value: 0.1 + 0.2 is sent as 0.30000000000000004.
  for (const double v : values) args.push_back(fmt::format("N:{}", v));
  const auto run =
      testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "bus_editor_bit_timing_check.py", args);
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> theirs;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("N ")) theirs.push_back(line.substr(2));
  }
  ASSERT_EQ(theirs.size(), std::size(values)) << run.output;
  for (std::size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(bt::format_two_decimals(values[i]), theirs[i]) << values[i];
  // Python writes "-0.00" for a negative value that rounds to zero; the
  // window writes no sign there.
  EXPECT_EQ(bt::format_two_decimals(-0.001), "0.00");
}

// Returns null after a recorded failure. ASSERT cannot be used in a function that returns a value,
// so the caller has to check the pointer.
std::shared_ptr<haldora::app::ProgramCodec> codec() {
  const auto schema = testkit::TempDir::read(kSchema);
  auto made = haldora_config::ConfigService::from_schema_text(schema, false);
  EXPECT_TRUE(made) << (made ? "" : made.error().text());
  return made ? std::make_shared<haldora::app::ProgramCodec>(*made) : nullptr;
}

// The reference points into project.interfaces and stays valid only while that vector is not
// resized. A bus that is absent throws, which gtest reports as a failure of the running test.
BusSettings& can(hp::Project& project, std::uint8_t bus) {
  for (auto& i : project.interfaces) {
    if (i.kind == InterfaceKind::Can && i.index == bus) return std::get<BusSettings>(i.settings);
  }
  throw std::runtime_error("no CAN bus");
}

hp::Project standard() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  return p;
}

// A timing chosen in the window: a rate typed, the last sampling point of
// each phase and SJW 2 where the candidate allows it.
void choose(BusSettings& bus, const char* typed) {
  haldora::bus_editor::BusEditorState form;
  // Ticking the option applies a first timing to the bus and leaves the window state open in the
  // form, where the steps below change it.
  cb::set_use_bit_timing(bus, form, true);
  ASSERT_TRUE(form.bit_timing);
  bt::BitTimingState& state = *form.bit_timing;
  state.phases[0].rate_text = typed;
  // Taking the text searches again and replaces the phase's candidates, so it has to come before
  // the candidate and SJW are chosen. Only phase 0 is typed; a data phase keeps the rate it opened
  // with.
  bt::take_rate_text(state, 0);
  ASSERT_FALSE(state.phases[0].error);
  for (bt::BitTimingPhase& phase : state.phases) {
    ASSERT_FALSE(phase.shown.empty());
    phase.candidate_index = phase.shown.size() - 1;
    auto& chosen = phase.shown.back();
    // The SJW list runs up to the larger of the two values, so 2 is on offer when either reaches
    // it: a maximum of 1 with a current SJW of 3 still qualifies.
    if (std::max(chosen.max_sjw, chosen.sjw_reg) >= 2) chosen.sjw_reg = 2;
  }
  ASSERT_FALSE(bt::apply_to_bus(state, bus));
}

// What the reopened window shows for each phase: the rate row's rate and
// the selected candidate.
struct Shown {
  std::uint64_t rate = 0;
  bt::BitTimingCandidate candidate;
};
std::vector<Shown> shown(const BusSettings& bus) {
  const bt::BitTimingState state = bt::open_state(bus);
  std::vector<Shown> out;
  for (const bt::BitTimingPhase& phase : state.phases) {
    // An index outside its list gives an empty result, which fails the caller's phase count
    // instead of reading past the end.
    if (phase.rate_index >= phase.search.rates.size() || phase.candidate_index >= phase.shown.size()) return {};
    out.push_back({phase.search.rates[phase.rate_index].actual_rate, phase.shown[phase.candidate_index]});
  }
  return out;
}

void expect_same_timing(const BusSettings& back, const BusSettings& made, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(back.can_fd, made.can_fd);
  EXPECT_EQ(back.bit_timing_mode, 1);
  EXPECT_EQ(back.bit_rate, made.bit_rate);
  EXPECT_EQ(back.fd_bit_rate, made.fd_bit_rate);
  EXPECT_EQ(back.can_tseg1, made.can_tseg1);
  EXPECT_EQ(back.can_tseg2, made.can_tseg2);
  EXPECT_EQ(back.can_sjw, made.can_sjw);
  EXPECT_EQ(back.can_prescaler, made.can_prescaler);
  // A classic bus has no data phase to choose, so its fd_ bytes are left out.
  if (made.can_fd != 0) {
    EXPECT_EQ(back.fd_tseg1, made.fd_tseg1);
    EXPECT_EQ(back.fd_tseg2, made.fd_tseg2);
    EXPECT_EQ(back.fd_sjw, made.fd_sjw);
    EXPECT_EQ(back.fd_prescaler, made.fd_prescaler);
  }
  // The files have no place for these; the window finds them again.
  EXPECT_EQ(back.can_timing_rate, 0u);
  EXPECT_EQ(back.can_sample_point, 0.0f);
  EXPECT_EQ(back.fd_timing_rate, 0u);
  EXPECT_EQ(back.fd_sample_point, 0.0f);
  const std::vector<Shown> before = shown(made);
  const std::vector<Shown> after = shown(back);
  ASSERT_EQ(after.size(), before.size());
  // Two empty results would also have equal sizes and the loop would then check nothing; the
  // expected phase count rules that out.
  ASSERT_EQ(before.size(), made.can_fd != 0 ? 2u : 1u);
  // Both arrays are indexed by phase: arbitration first, data second. A classic bus uses only the
  // first entry.
  const std::uint64_t rates[] = {made.can_timing_rate, made.fd_timing_rate};
  const float points[] = {made.can_sample_point, made.fd_sample_point};
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The reloaded bus has zero for its timing rate and sampling point, so a match here means the
    // window found them again from the bytes and bit rates.
    EXPECT_EQ(after[i].rate, rates[i]) << "phase " << i;
    EXPECT_EQ(after[i].candidate.sample_point, points[i]) << "phase " << i;
    EXPECT_EQ(after[i].candidate.tseg1_reg, before[i].candidate.tseg1_reg) << "phase " << i;
    EXPECT_EQ(after[i].candidate.tseg2_reg, before[i].candidate.tseg2_reg) << "phase " << i;
    EXPECT_EQ(after[i].candidate.prescaler_reg, before[i].candidate.prescaler_reg) << "phase " << i;
  }
}

TEST(BitTimingFiles, ChosenTimingSurvivesTheArchiveAndTheConfigurationFile) {
  const auto program = codec();
  ASSERT_TRUE(program);
  hp::Project made = standard();
  made.name = "Timing";
  // CAN 0 classic at a typed rate that no timing reaches exactly; CAN 1
  // CAN FD.
  BusSettings& classic = can(made, 0);
  classic.bit_rate = 250000;
  choose(classic, "83000");
  BusSettings& fd = can(made, 1);
  fd.can_fd = 1;
  fd.bit_rate = 500000;
  fd.fd_bit_rate = 4000000;
  choose(fd, "1000000");
  // A bus reaches the configuration only when something uses it: one
  // hardware filter each.
  for (BusSettings* bus : {&classic, &fd}) {
    haldora_model::buses::HardwareFilter filter;
    filter.from_id = filter.to_id = 0x100;
    filter.enabled = 1;
    filter.accept = 1;
    bus->hardware_filters.push_back(filter);
    bus->hardware_filtering = 1;
  }
  ASSERT_FALSE(HasFailure());
  ASSERT_NE(classic.can_timing_rate, 83000u) << "the achievable rate goes out";
  // The bus's own bit rate takes the achieved value too, and that is the rate the files carry for
  // the reopened window to search with.
  ASSERT_EQ(classic.bit_rate, classic.can_timing_rate);

  const testkit::TempDir dir;
  // The save works on a copy, so classic and fd, which are references into made, keep the chosen
  // values for the comparisons whatever saving does to its project.
  hp::Project archived = made;
  const auto saved = hp::save_project_archive(archived, dir / "Timing.zpf", program.get());
  ASSERT_TRUE(saved) << saved.error();
  hp::Project opened = standard();
  hp::ProjectOpenOptions options;
  options.codec = program;
  const auto open = hp::open_archive(dir / "Timing.zpf", opened, options);
  ASSERT_TRUE(open) << open.error().text();
  expect_same_timing(can(opened, 0), classic, "archive, CAN 0");
  expect_same_timing(can(opened, 1), fd, "archive, CAN 1");

  hp::Project plain = made;
  const auto written = hp::save_configuration_file(plain, dir / "Timing.xml", program.get());
  ASSERT_TRUE(written) << written.error();
  // open_archive fills a project it is given, while open_file returns a new one, hence the
  // dereference below.
  auto read = hp::open_file(dir / "Timing.xml", options);
  ASSERT_TRUE(read) << read.error().text();
  expect_same_timing(can(*read, 0), classic, "configuration, CAN 0");
  expect_same_timing(can(*read, 1), fd, "configuration, CAN 1");
}

}  // namespace bus_editor_bit_timing_files_test
