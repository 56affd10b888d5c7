/*
 * Checks how a log is opened and turned into the viewer's trace, event markers, summary and
 * channels. Most tests build a configuration and records in memory, open them with a reader and
 * call the loading function directly, so no thread or window takes part. The last test goes
 * through the viewer itself: it opens files from disk, lets jobs run and polls their slots for the
 * message. The time tests rest on stamps being counted in ticks, whose length comes from the
 * configuration's precision in microseconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "haldora/common/progress.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"
#include "zvd_view/open.hpp"

namespace zvd_view_open_test {

namespace zv = haldora::zvd_view;
namespace zc = testkit::zvd_config;
namespace zb = zvd::blocks;
using testkit::LogBytes;

// A record names its block by one of these UIDs, so they must differ from each other. kCanA and
// kCanB share the interface kCanIf: they are two UIDs on one bus, which is what the wrap test
// needs.
constexpr std::uint16_t kCanIf = 1;
constexpr std::uint16_t kCanA = 2;
constexpr std::uint16_t kCanB = 3;
constexpr std::uint16_t kTrigger = 20;
constexpr std::uint16_t kAdc = 30;

// The precision is the length of a tick in microseconds. Tests that don't pass one work with 10.
zvd::blocks::ZvdConfig bus_config(std::uint32_t precision = 10) {
  auto c = zc::log_config(precision);
  zc::can_interface(c, kCanIf, 0);
  zc::can_message(c, kCanA, kCanIf);
  zc::can_message(c, kCanB, kCanIf);
  zc::trigger(c, kTrigger);
  zc::set(zc::channel(c, kAdc, 10), "PhysicalNumber", zb::PropValue::u8(1));
  return c;
}

LogBytes log_bytes(const std::vector<LogBytes>& records, zvd::blocks::ZvdConfig config = bus_config()) {
  testkit::ZvdLogBuilder b(zc::config_area(std::move(config)));
  b.records(records);
  return b.build();
}

// The reader is given a name because a log in memory has no file name of its own. Failure is
// thrown and not asserted, since the ASSERT macros need a function that returns void.
std::shared_ptr<zvd::reader::ZvdReader> open_bytes(LogBytes bytes) {
  auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(bytes)), "Trip_1234567_20251216_162000",
                                    true);
  if (!r) throw std::runtime_error(r.error().text());
  return std::make_shared<zvd::reader::ZvdReader>(std::move(*r));
}

std::shared_ptr<haldora::common::JobProgress> progress() { return std::make_shared<haldora::common::JobProgress>(); }

// A failed load is recorded with its text, and an empty result is returned so that the caller can
// go on. Callers assert sizes before they index, which then stops the test in an orderly way.
zv::LogLoadResult loaded(zv::LogJobMessage m) {
  if (const auto* failed = std::get_if<zv::LogFailed>(&m)) ADD_FAILURE() << failed->text;
  auto* l = std::get_if<zv::LogLoaded>(&m);
  return l ? std::move(l->result) : zv::LogLoadResult{};
}

TEST(OpenLog, PhysicalNumbersSortedOnce) {
  struct Case {
    std::vector<std::optional<std::uint8_t>> numbers;  // none: no property
    std::vector<std::uint8_t> expected;
  };
  // Duplicates fall together and the result is ascending: 3, 1, 3 gives 1, 3. A block without the
  // property still counts, as number 0, so none and 2 give 0, 2. No blocks give an empty list.
  const std::vector<Case> cases = {
      {{3, 1, 3}, {1, 3}},
      {{}, {}},
      {{std::nullopt, 2}, {0, 2}},
  };
  for (const Case& c : cases) {
    auto config = zc::log_config();
    std::uint16_t uid = 1;
    for (const auto& n : c.numbers) {
      // The reference is used only within this pass, because the next add may move the blocks.
      auto& b = zc::add(config, 2, uid++);
      if (n) {
        zc::set(b, "PhysicalNumber", zb::PropValue::u8(*n));
      } else if (auto at = zb::find_prop(b.props, "PhysicalNumber")) {
        b.props.erase(b.props.begin() + static_cast<std::ptrdiff_t>(*at));
      }
    }
    // A LIN interface is of another kind and stays out of the CAN list.
    zc::set(zc::add(config, 32, 90), "PhysicalNumber", zb::PropValue::u8(7));
    EXPECT_EQ(zv::physical_numbers(config.blocks(), 2), c.expected);
    EXPECT_EQ(zv::physical_numbers(config.blocks(), 32), (std::vector<std::uint8_t>{7}));
  }
}

TEST(OpenLog, TraceSummaryAndProgress) {
  // The stamps are 1000, 1200, 1500 and 1700. Counted from the first at 10 microseconds a tick,
  // the second frame lies at 500 ticks or 0.005 s, and the trigger event at 700 ticks or 0.007 s.
  auto log = open_bytes(log_bytes({testkit::can_record(kCanA, 1000, 0x123, 0, {1, 2, 3}),
                                   testkit::sample_u32(kAdc, 1200, 5),
                                   testkit::can_record(kCanB, 1500, 0x1ABCDEF, zvd::collectors::kCanExtended, {0}),
                                   testkit::trigger_event(kTrigger, 1700, 1)}));
  auto p = progress();
  const auto r = loaded(zv::load_opened_log(log, false, p));
  // Ten microsecond ticks from the log's first stamp; the sample is no
  // trace row.
  ASSERT_EQ(r.trace.size(), 3u);
  EXPECT_NEAR(r.trace[0].time, 0.0, 1e-12);
  EXPECT_NEAR(r.trace[1].time, 0.005, 1e-12);
  EXPECT_NEAR(r.trace[2].time, 0.007, 1e-12);
  EXPECT_EQ(r.trace[0].identifier, 0x123u);
  EXPECT_EQ(r.trace[1].identifier, 0x1ABCDEFu);
  EXPECT_EQ(r.trace[1].flags & zv::kCanExtended, zv::kCanExtended);
  EXPECT_EQ(r.trace[2].kind, zv::TraceKind::Event);
  ASSERT_EQ(r.event_markers.size(), 1u);
  EXPECT_DOUBLE_EQ(r.event_markers[0].time, 0.007);
  EXPECT_TRUE(r.event_markers[0].on);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.summary.serial, "1234567");
  // Both message blocks hang on the interface with number 0, so the bus is listed once.
  EXPECT_EQ(r.summary.can_buses, (std::vector<std::uint8_t>{0}));
  EXPECT_TRUE(r.summary.lin_buses.empty());
  EXPECT_EQ(r.summary.size, log->file_length);
  EXPECT_EQ(r.summary.block_count, log->config.blocks().size());
  EXPECT_FALSE(r.channels.has_value());
  // The result carries the same reader object that was passed in, not a second one opened from the
  // same data.
  EXPECT_EQ(r.log, log);
  EXPECT_EQ(p->percent.load(), 100u);
  EXPECT_EQ(p->copy_text(), "Processing trace data...");
}

TEST(OpenLog, ChannelsWhenAsked) {
  auto log = open_bytes(log_bytes({testkit::sample_u32(kAdc, 1000, 5), testkit::sample_u32(kAdc, 2000, 6)}));
  const auto r = loaded(zv::load_opened_log(log, true, progress()));
  ASSERT_TRUE(r.channels.has_value());
  ASSERT_EQ(r.channels->series.size(), 1u);
  EXPECT_EQ(r.channels->series[0].times.span().size(), 2u);
}

// The counter of a UID that runs backwards by more than half its period
// has wrapped: the period is added to it from then on, to no other UID.
TEST(OpenLog, WrapCorrectionPerUid) {
  // Precision 1: a tick is one microsecond, the period 2^32 ticks.
  const double period = 4294967296.0 * 1e-6;
  struct Case {
    const char* what;
    std::uint32_t second_stamp;  // of UID A after one at 0x90000000
    double expected_a;           // the second frame's time
  };
  // Half the period is 0x80000000 ticks. From 0x90000000 back to 0x0FFFFFFF is 0x80000001, one
  // more than half, so the period is added and the frame lands at 2147.483647 s. Back to
  // 0x10000000 is exactly half and back to 0x20000000 is 0x70000000, so both keep their negative
  // times.
  const std::uint32_t first = 0x90000000u;
  const std::vector<Case> cases = {
      {"back by more than half", 0x0FFFFFFFu, (0x0FFFFFFF - double(first)) * 1e-6 + period},
      {"back by exactly half", 0x10000000u, (0x10000000 - double(first)) * 1e-6},
      {"back by less than half", 0x20000000u, (0x20000000 - double(first)) * 1e-6},
  };
  for (const Case& c : cases) {
    // The frames of the two UIDs alternate, so a correction kept for the whole log instead of per
    // UID would shift the kCanB frame that follows the step back. The rows are expected in
    // recording order, even where a time is smaller than the one before.
    auto log = open_bytes(log_bytes({testkit::can_record(kCanA, first, 1, 0, {0}),
                                     testkit::can_record(kCanB, first + 10, 2, 0, {0}),
                                     testkit::can_record(kCanA, c.second_stamp, 1, 0, {0}),
                                     testkit::can_record(kCanB, first + 20, 2, 0, {0}),
                                     testkit::can_record(kCanA, c.second_stamp + 5, 1, 0, {0})},
                                    bus_config(1)));
    const auto r = loaded(zv::load_opened_log(log, false, progress()));
    ASSERT_EQ(r.trace.size(), 5u) << c.what;
    EXPECT_NEAR(r.trace[2].time, c.expected_a, 1e-9) << c.what;
    // Later frames of the UID keep the added period; the other UID none.
    EXPECT_NEAR(r.trace[4].time, c.expected_a + 5e-6, 1e-9) << c.what;
    EXPECT_NEAR(r.trace[1].time, 10e-6, 1e-9) << c.what;
    EXPECT_NEAR(r.trace[3].time, 20e-6, 1e-9) << c.what;
  }
}

TEST(OpenLog, TimeStampPrecisionAsTheCorrectionReadsIt) {
  struct Case {
    const char* what;
    std::optional<zb::PropValue> value;  // none: the property is missing
    double seconds_per_tick;             // of the trace's times
  };
  // A fraction is cut off, so 2.7 counts as 2, and a negative value becomes 0, as does a missing
  // property. With 0, all rows fall on the same time. The value 1e30 is held at the largest 64-bit
  // number, whose low 32 bits are 4294967295.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, 0.0},
      {"16-bit", zb::PropValue::u16(20), 20e-6},
      {"float truncated", zb::PropValue::f64(2.7), 2e-6},
      {"negative float", zb::PropValue::f32(-3.0f), 0.0},
      {"beyond 64 bits: its low 32 bits", zb::PropValue::f64(1e30), 4294967295e-6},
  };
  for (const Case& c : cases) {
    auto log = open_bytes(log_bytes({testkit::can_record(kCanA, 1000, 1, 0, {0}),
                                     testkit::can_record(kCanA, 1100, 1, 0, {0})}));
    // The property is changed after the log was opened. The reader's own tick therefore stays at
    // 10 microseconds, while the loading code reads the new value.
    auto& props = log->config.config_block.props;
    const auto at = zb::find_prop(props, "TimeStampPrecision");
    ASSERT_TRUE(at.has_value());
    if (c.value) {
      props[*at].value = *c.value;
    } else {
      props.erase(props.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    // The start is placed with the log's own tick (10 us here).
    const auto r = loaded(zv::load_opened_log(log, false, progress()));
    ASSERT_EQ(r.trace.size(), 2u) << c.what;
    // The tolerance grows with the expected time, because the last case gives about 429,497 s for
    // 100 ticks, where a fixed 1e-9 would be finer than the arithmetic can hold.
    EXPECT_NEAR(r.trace[1].time - r.trace[0].time, 100 * c.seconds_per_tick, 1e-9 * (1 + 100 * c.seconds_per_tick))
        << c.what;
    // Row 0 is off zero when the two ticks differ. For the 16-bit case the stamp is 1000 * 20 us =
    // 0.02 s and the start 1000 * 10 us = 0.01 s, which leaves 0.01 s.
    EXPECT_NEAR(r.trace[0].time, 1000 * c.seconds_per_tick - 1000 * log->tick, 1e-6 * (1 + 1000 * c.seconds_per_tick))
        << c.what;
  }
}

TEST(OpenLog, ALogWithoutDataSectorsLoadsEmpty) {
  auto log = open_bytes(log_bytes({}));
  auto p = progress();
  const auto r = loaded(zv::load_opened_log(log, false, p));
  EXPECT_TRUE(r.trace.empty());
  // Progress has to reach 100 even though there is no record to count.
  EXPECT_EQ(p->percent.load(), 100u);
}

TEST(OpenLog, CancelEndsTheTracePhase) {
  // A log with no bus records at all still hears Cancel.
  for (const bool bus_records : {true, false}) {
    std::vector<LogBytes> records;
    for (std::uint32_t i = 0; i < 200; ++i) {
      records.push_back(bus_records ? testkit::can_record(kCanA, 1000 + i, 1, 0, {1})
                                    : testkit::sample_u32(kAdc, 1000 + i, i));
    }
    auto p = progress();
    // Cancel is set before loading starts, so both passes end the same way each time. Channels are
    // asked for too, and the answer must still be the failure and no partial result.
    p->cancel.set();
    const auto message = zv::load_opened_log(open_bytes(log_bytes(records)), true, p);
    const auto* failed = std::get_if<zv::LogFailed>(&message);
    ASSERT_NE(failed, nullptr) << bus_records;
    EXPECT_EQ(failed->text, "Opening cancelled");
  }
}

// Built sector by sector in memory: 5,000,001 empty CAN frames, every
// millionth followed by a trigger event.
TEST(OpenLog, TheTraceStopsAtFiveMillionFrames) {
  LogBytes bytes = zc::config_area(bus_config());
  std::vector<LogBytes> sector;
  const auto flush = [&] {
    const LogBytes s = testkit::zvd_sector(std::span<const LogBytes>(sector));
    bytes.insert(bytes.end(), s.begin(), s.end());
    sector.clear();
  };
  // The count starts at 2, so those bytes of the 512 are kept free of records. A record that would
  // go past 512 closes the sector and starts the next one, as records are never split here.
  std::size_t used = 2;
  const auto add = [&](LogBytes record) {
    if (used + record.size() > 512) {
      flush();
      used = 2;
    }
    used += record.size();
    sector.push_back(std::move(record));
  };
  // Events take up rows as well. With a limit of five million rows, the trace ends after 4,999,996
  // frames and four events. The fifth event follows frame index 4,999,999 and lies beyond it.
  const std::uint32_t frames = 5'000'001;
  for (std::uint32_t i = 0; i < frames; ++i) {
    add(testkit::can_record(kCanA, 1000 + i, i & 0x7FF, 0, {0}));
    if (i % 1'000'000 == 999'999) add(testkit::trigger_event(kTrigger, 1000 + i, 1));
  }
  // The last sector is usually only partly full, and without this call its records would be
  // missing from the log.
  flush();
  const auto r = loaded(zv::load_opened_log(open_bytes(std::move(bytes)), false, progress()));
  EXPECT_EQ(r.trace.size(), zv::kTraceLimit);
  EXPECT_TRUE(r.truncated);
  // The events of the kept rows mark the chart; the fifth comes after the
  // limit and is dropped with the frames around it.
  ASSERT_EQ(r.event_markers.size(), 4u);
  // A marker later than the last row would point at a part of the log that the trace does not
  // show.
  EXPECT_LE(r.event_markers.back().time, r.trace[r.trace.size() - 1].time);
}

struct Headless {
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  haldora::gui::GuiContextHandle context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
};

// The tab must have a job, since its slot is read without a check. Polling gives up after about
// ten seconds. A job error and a timeout are both recorded as failures and return nothing, so the
// caller's ASSERT ends the test. The message is moved out to the caller.
std::optional<zv::LogJobMessage> wait_message(zv::ZvdLogTab& tab) {
  for (int i = 0; i < 1000; ++i) {
    auto polled = haldora::file_picker::poll_job(tab.job->slot, nullptr);
    if (polled) {
      if (!*polled) ADD_FAILURE() << polled->error();
      return *polled ? std::optional(std::move(**polled)) : std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no message";
  return std::nullopt;
}

TEST(OpenLogInScope, SelectsStartsOrLeavesAlone) {
  Headless gui;
  testkit::TempDir dir;
  const auto good = dir / "Trip_1234567_20251216_162000.zvd";
  const LogBytes bytes = log_bytes({testkit::can_record(kCanA, 1000, 0x10, 0, {1})});
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before a job reads it.
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const auto empty = dir / "empty.zvd";
  std::ofstream(empty).close();

  zv::ZvdViewer viewer;
  zv::ZvdLogTab open_tab;
  // No such file is written. The open tab has to be found by its path alone, before anything
  // touches the disk.
  open_tab.path = dir / "other.zvd";
  viewer.tabs.push_back(std::move(open_tab));
  viewer.tabs.emplace_back().path = dir / "sub" / ".." / "again.zvd";
  // There is one earlier error for each of the two files. Opening a file must clear its own error
  // and leave the other, so "kept" survives the first opening and goes with the second.
  viewer.open_errors.push_back({good, haldora::i18n::Text::verbatim("earlier failure")});
  viewer.open_errors.push_back({empty, haldora::i18n::Text::verbatim("kept")});

  // An open tab is selected, no job starts.
  zv::open_log_in_scope(viewer, dir / "other.zvd", true, gui.context);
  EXPECT_EQ(viewer.selected, 0u);
  EXPECT_TRUE(viewer.opening.empty());

  zv::open_log_in_scope(viewer, good, false, gui.context);
  ASSERT_EQ(viewer.opening.size(), 1u);
  ASSERT_EQ(viewer.open_errors.size(), 1u);
  EXPECT_EQ(viewer.open_errors[0].message, "kept");
  zv::ZvdLogTab& tab = viewer.opening[0];
  EXPECT_EQ(tab.path, good);
  EXPECT_FALSE(tab.with_channels);
  ASSERT_TRUE(tab.job.has_value());
  // These are the values a tab has from the moment its job starts, before any message has arrived.
  EXPECT_EQ(tab.bus_map.entries.size(), 6u);
  EXPECT_NE(tab.scope.scope_id, 0u);
  EXPECT_EQ(tab.scope.view, (std::pair{0.0, 1.0}));
  // Opening it again while it loads does nothing.
  zv::open_log_in_scope(viewer, good, false, gui.context);
  EXPECT_EQ(viewer.opening.size(), 1u);

  // The test takes the message from the slot itself and nothing moves the tab out of the opening
  // list, which is why the next opening makes the list two long.
  auto message = wait_message(tab);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(loaded(std::move(*message)).trace.size(), 1u);

  // The reference to the first tab is not used from here on, because adding a second one may move
  // the elements. The new tab is reached by its index instead.
  zv::open_log_in_scope(viewer, empty, false, gui.context);
  ASSERT_EQ(viewer.opening.size(), 2u);
  EXPECT_TRUE(viewer.open_errors.empty());
  auto failed = wait_message(viewer.opening[1]);
  ASSERT_TRUE(failed.has_value());
  // An empty file is no job error: the job ends normally, and its message carries the failure text
  // for the user.
  ASSERT_TRUE(std::holds_alternative<zv::LogFailed>(*failed));
  EXPECT_EQ(std::get<zv::LogFailed>(*failed).text,
            "This file is empty. Choose a recorded Zov data log or download it again.");
}

}  // namespace zvd_view_open_test
