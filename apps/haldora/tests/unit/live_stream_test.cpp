/*
 * Feeds the live view through the bounded channel its worker would use and checks what polling
 * makes of the messages. A test queues messages on the sending end, calls poll_live on the same
 * thread, then reads the view; nothing queued takes effect before that call. Closing the sender is
 * how a run is ended. The ring and lent-trace tests skip the channel and push entries straight
 * into a view, while the teardown tests put a real thread behind the run. The last test goes
 * through a whole App frame instead of calling poll_live itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "live/view.hpp"

namespace haldora::live {
namespace live_stream_test {

namespace zt = zvd::trace;
using fenwyr_core::channel::Sender;

// A view with a run whose worker channel the test feeds.
struct Fixture {
  LiveView view;
  // Optional so that a test can close the channel with reset(); the poll after that finds the end
  // of the run.
  std::optional<Sender<LiveMessage>> sender;

  Fixture() {
    // Sender and receiver live on one thread, so nothing drains the channel between sends: the
    // capacity must hold the longest burst sent without a poll, 300 messages in the first test.
    auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(kLiveChannelCapacity);
    sender.emplace(std::move(tx));
    view.run.emplace(std::move(rx));
  }
  // ASSERT_TRUE returns from this helper only; after a failed send the calling test is marked
  // failed but runs on.
  void send(LiveMessage message) { ASSERT_TRUE(sender->send(std::move(message))); }
};

// Puts bytes at the start of the batch's raw frame. The caller keeps them within the frame's size,
// as std::copy checks no bound. The first two bytes are the used length, low byte first: {0x58,
// 0x02} is 600.
std::unique_ptr<LiveBatch> frame_batch(std::vector<std::uint8_t> bytes) {
  auto batch = std::make_unique<LiveBatch>();
  std::copy(bytes.begin(), bytes.end(), batch->frame.begin());
  return batch;
}

// Only the uid of the key is set, so tests find the value again under ChannelKey{0, uid}. The
// fixed bus name matters too: chart choices are looked up by bus and name.
DecodedValue value(std::string name, double v, std::uint16_t uid, std::string unit = "", double time = 1.0) {
  DecodedValue d;
  d.name = SharedText(std::move(name));
  d.bus = SharedText("Inputs");
  d.unit = SharedText(std::move(unit));
  d.key.uid = uid;
  d.value = v;
  d.time = time;
  return d;
}

LiveMessage values_message(std::vector<DecodedValue> values) {
  auto batch = std::make_unique<LiveBatch>();
  batch->values = std::move(values);
  return BatchMessage{std::move(batch)};
}

// 300 messages need three calls: 128, 128 and the last 44. After the first call 300 - 128 = 172
// are still queued, and more_pending stays true until a call empties the channel.
TEST(LiveStream, TakesAtMost128MessagesAFrame) {
  Fixture f;
  // The modulo keeps the number within a uint8_t; the last message carries 299 % 200 = 99, and its
  // list must be the one left standing.
  for (int i = 0; i < 300; ++i) f.send(BusesMessage{{{0, static_cast<std::uint8_t>(i % 200)}}});
  poll_live(f.view);
  EXPECT_TRUE(f.view.more_pending);
  EXPECT_EQ(f.view.run->events.size(), 172u);
  poll_live(f.view);
  EXPECT_TRUE(f.view.more_pending);
  poll_live(f.view);
  EXPECT_FALSE(f.view.more_pending);
  EXPECT_EQ(f.view.run->events.size(), 0u);
  EXPECT_EQ(f.view.physical_buses->front().number, 299 % 200);
}

TEST(LiveStream, ASelectionStopsTakingAndIsApplied) {
  Fixture f;
  ExportSelection selection;
  selection.messages.resize(2);
  f.send(values_message({value("A", 1, 1)}));
  f.send(SelectionMessage{selection});
  f.send(values_message({value("B", 2, 2)}));
  poll_live(f.view);
  // The call took A and the selection, well under 128 messages, so it is the selection that ended
  // it. A's row survives the new selection, as the count of 2 after the next call shows.
  EXPECT_TRUE(f.view.more_pending);
  EXPECT_EQ(f.view.selection.messages.size(), 2u);
  EXPECT_EQ(f.view.value_rows.size(), 1u);  // B waits for the next call
  poll_live(f.view);
  EXPECT_EQ(f.view.value_rows.size(), 2u);
}

TEST(LiveStream, RawFramesCountedAndWalked) {
  // Record: uid 0x01A3, 2 stamp bytes, 1 data byte.
  const std::vector<std::uint8_t> record{0xA3, 0x01, 2, 1, 0x10, 0x20, 0x99};
  // The used length counts the bytes behind the two-byte prefix: a 4-byte record header (uid,
  // stamp length, data length) plus 2 stamp bytes and 1 data byte make 7.
  std::vector<std::uint8_t> one{7, 0};
  one.insert(one.end(), record.begin(), record.end());
  std::vector<std::uint8_t> overrun{7 + 7, 0};  // the second record claims more than `used`
  overrun.insert(overrun.end(), record.begin(), record.end());
  // This header asks for 4 + 4 + 4 = 12 bytes where only 7 of the 14 used ones are left. The
  // record before it is still kept, so the frame counts as malformed and yields one record.
  overrun.insert(overrun.end(), {0x01, 0x00, 4, 4, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t empty, malformed, records;
  };
  // A used length of 2 is too short for a record header. The one of 600 has to be refused before
  // the walk: the bytes behind it would read as a record with uid 0x01A3 and no stamp or data, and
  // no record is expected.
  const Case cases[] = {
      {"used 0", {0, 0}, 1, 0, 0},
      {"used 2", {2, 0, 1, 0}, 0, 1, 0},
      {"used 600", {0x58, 0x02, 0xA3, 0x01, 0, 0}, 0, 1, 0},
      {"one record", one, 0, 0, 1},
      {"overrunning second record", overrun, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // A new view for each case, so the counters start from zero.
    Fixture f;
    f.send(BatchMessage{frame_batch(c.bytes)});
    poll_live(f.view);
    EXPECT_EQ(f.view.frames, 1u) << c.what;
    EXPECT_EQ(f.view.empty_frames, c.empty) << c.what;
    EXPECT_EQ(f.view.malformed_frames, c.malformed) << c.what;
    // ASSERT rather than EXPECT, because the lookup of the first record below relies on this
    // count.
    ASSERT_EQ(f.view.raw_records.size(), c.records) << c.what;
    if (c.records > 0) {
      EXPECT_EQ(f.view.raw_records[0], (RawRecordItem{{0x10, 0x20}, {0x99}, 1, 0x01A3})) << c.what;
    }
  }
}

TEST(LiveStream, FullRingDropsIntoThePausedView) {
  LiveView view;
  view.paused.emplace();
  // Only entries that were among the ten rows at the pause are worth keeping once the ring drops
  // them.
  view.paused->rows_at_pause = 10;
  for (std::size_t i = 0; i < kTraceCapacity + 20; ++i) {
    TraceRecord r;
    r.time = static_cast<double>(i);
    stream::push_entry(view, RecordEntry{r});
    if (i == kTraceCapacity) {
      // The 500,001st entry pushed the first one out.
      EXPECT_EQ(view.trace.size(), kTraceCapacity);
      EXPECT_EQ(view.dropped_entries, 1u);
      EXPECT_EQ(std::get<RecordEntry>(view.trace.front()).record.time, 1.0);
    }
  }
  // Times 0 to 19 left the ring and all count as dropped, but only 0 to 9 lie within rows_at_pause
  // and move to evicted.
  EXPECT_EQ(view.dropped_entries, 20u);
  ASSERT_EQ(view.paused->evicted.size(), 10u);
  EXPECT_EQ(std::get<RecordEntry>(view.paused->evicted.back()).record.time, 9.0);
  // Positions address the evicted entries first, then the ring.
  EXPECT_EQ(shown_rows(view), kTraceCapacity + 10);
  // Row 10 is the first behind the ten evicted entries, so it is the ring's oldest, time 20;
  // entries 10 to 19 are in neither place. A position equal to the row count is one past the end
  // and gives blank cells.
  EXPECT_EQ(row_cells_at(view, 10).time, "20.000000");
  EXPECT_EQ(row_cells_at(view, shown_rows(view)), TraceCells{});
}

TEST(LiveStream, ValuesFillChartsRowsAndUnits) {
  Fixture f;
  // The key is the bus, a backslash and the name; false keeps the channel off the chart.
  f.view.chart_choice["Inputs\\Hidden"] = false;
  std::vector<DecodedValue> values{
      value("GNSS_DATE", 1, 1), value("Runtime", 2, 2), value("course", 3, 3), value("Engine speed", 4, 4),
      value("latitude", 48.1, 5), value("Orientation X", 0.5, 6), value("Orientation", 0.5, 7),
      value("Latitude accuracy", 2, 8), value("longitude", 11.5, 9, "deg"), value("Hidden", 1, 10),
      value("Engine speed", std::numeric_limits<double>::quiet_NaN(), 4)};
  f.send(values_message(values));
  poll_live(f.view);
  // Channels that are not plotted have an entry as well, otherwise at() would throw for them.
  auto channel = [&](std::uint16_t uid) -> const LiveChannel& { return f.view.chart_channels.at(ChannelKey{0, uid}); };
  struct Case {
    std::uint16_t uid;
    bool plotted;
    const char* unit;
  };
  // Position, course, date and accuracy values stay off the chart. A missing unit becomes a degree
  // sign for latitude and Orientation X, but not for plain Orientation; a unit that came with the
  // value, such as "deg", is kept.
  const Case cases[] = {{1, false, ""}, {2, true, ""},  {3, false, ""},   {4, true, ""},   {5, false, "°"},
                        {6, true, "°"}, {7, true, ""},  {8, false, ""},   {9, false, "deg"}, {10, false, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(channel(c.uid).plotted, c.plotted) << c.uid;
    EXPECT_EQ(channel(c.uid).unit.str(), c.unit) << c.uid;
  }
  EXPECT_EQ(f.view.value_rows.at(ChannelKey{0, 5}).unit, "°");
  // A NaN keeps the series as it was but is the latest value row.
  EXPECT_EQ(channel(4).last, 4.0);
  EXPECT_EQ(channel(4).samples.size(), 1u);
  EXPECT_TRUE(std::isnan(f.view.value_rows.at(ChannelKey{0, 4}).value));
  // Colours go by order of arrival, plotted or not: the unplotted GNSS_DATE takes the first and
  // Runtime the second.
  EXPECT_EQ(channel(1).colour, kLiveChartPalette[0]);
  EXPECT_EQ(channel(2).colour, kLiveChartPalette[1]);
  // Latitude and longitude of one batch make one point, in either unit form; "Latitude accuracy",
  // which arrives between them, must not replace the 48.1.
  EXPECT_EQ(f.view.track.size(), 1u);
  EXPECT_EQ(f.view.track[0], (GnssTrackPoint{1.0, 48.1, 11.5}));
  // The trace gets one entry per value, 11 with the NaN, while last_update is kept per key: uid 4
  // came twice, so 10.
  EXPECT_EQ(f.view.trace.size(), values.size());
  EXPECT_EQ(f.view.last_update.size(), 10u);
}

TEST(LiveStream, TrackSkipsTheNullPositionAndRepeats) {
  Fixture f;
  f.send(values_message({value("Latitude", 0.0, 1), value("Longitude", 0.0, 2)}));
  poll_live(f.view);
  EXPECT_TRUE(f.view.track.empty());
  // The second round has the same position at time 3.0 and adds nothing, so the point keeps time
  // 2.0. The new latitude 48 must not be paired with the earlier longitude 0 either.
  for (int i = 0; i < 2; ++i) {
    f.send(values_message({value("Latitude", 48.0, 1, "", 2.0 + i), value("Longitude", 11.0, 2, "", 2.0 + i)}));
    poll_live(f.view);
  }
  // 91 degrees is beyond the valid latitude range of -90 to 90, so no point follows.
  f.send(values_message({value("Latitude", 91.0, 1, "", 5.0)}));
  poll_live(f.view);
  EXPECT_EQ(f.view.track, (std::vector<GnssTrackPoint>{{2.0, 48.0, 11.0}}));
}

TEST(LiveStream, PaletteWrapsAndOldSamplesLeaveTheChart) {
  Fixture f;
  std::vector<DecodedValue> values;
  for (std::uint16_t i = 0; i < 21; ++i) values.push_back(value(fmt::format("C{}", i), i, i, "", 0.0));
  f.send(values_message(values));
  f.send(values_message({value("C0", 5, 0, "", 400.0)}));
  poll_live(f.view);
  // The 21st channel gets the first colour again, which holds as long as the palette's length
  // divides 20.
  EXPECT_EQ(f.view.chart_channels.at(ChannelKey{0, 20}).colour, kLiveChartPalette[0]);
  EXPECT_EQ(f.view.newest_time, 400.0);
  // The sample at time 0 is too old once 400 arrives and leaves the series, yet min stays 0.0: the
  // extremes still cover samples that have left.
  EXPECT_EQ(f.view.chart_channels.at(ChannelKey{0, 0}).samples.size(), 1u);
  EXPECT_EQ(f.view.chart_channels.at(ChannelKey{0, 0}).min, 0.0);
  EXPECT_EQ(f.view.chart_channels.at(ChannelKey{0, 0}).max, 5.0);
}

TEST(LiveStream, FixedRowsAreBoundedButTheTraceIsNot) {
  Fixture f;
  // Everything travels in one batch, so the channel's capacity and the limit of messages per call
  // play no part.
  auto batch = std::make_unique<LiveBatch>();
  for (std::uint32_t id = 0; id < kRecordRowsCapacity + 5; ++id) {
    TraceRecord r;
    r.row = zt::CanFrameRow{{}, id, 0, true, false, false, false, false, 0};
    batch->records.push_back(r);
  }
  TraceRecord again;
  again.time = 9;
  again.row = zt::CanFrameRow{{}, 0, 0, true, false, false, false, false, 0};
  batch->records.push_back(again);
  f.send(BatchMessage{std::move(batch)});
  poll_live(f.view);
  EXPECT_EQ(f.view.record_rows.size(), kRecordRowsCapacity);
  EXPECT_EQ(f.view.record_rows.at("CAN 0 \\ 0x00000000").time, 9.0);  // a known key is still updated
  // The key is written out and depends on the capacity: 0x00010004 is 65540, the last id of the
  // loop when kRecordRowsCapacity is 65536. The trace holds the 5 surplus ids and the repeated
  // one, hence + 6.
  EXPECT_FALSE(f.view.record_rows.contains("CAN 0 \\ 0x00010004"));
  EXPECT_EQ(f.view.trace.size(), kRecordRowsCapacity + 6);
}

TEST(LiveStream, FinalStatusTexts) {
  using Body = std::function<std::optional<std::string>()>;
  struct Case {
    const char* what;
    std::optional<std::string> stream_error;
    // The returned text is the error of stopping, empty when the stop went well.
    Body body;  // none: no worker handle
    const char* status;
  };
  // A worker that throws outranks everything, even a stream error. Otherwise the stream error
  // comes first and a failed stop is added in brackets.
  const Case cases[] = {
      {"plain end", std::nullopt, [] { return std::optional<std::string>(); }, "Live data stopped"},
      {"no handle", std::nullopt, nullptr, "Live data stopped"},
      {"stream error", "link lost", [] { return std::optional<std::string>(); }, "Live data stopped: link lost"},
      {"stop failed", std::nullopt, [] { return std::optional<std::string>("busy"); }, "Live data: busy"},
      {"both", "link lost", [] { return std::optional<std::string>("busy"); },
       "Live data stopped: link lost (stop also failed: busy)"},
      {"panic", "link lost", []() -> std::optional<std::string> { throw std::runtime_error("boom"); },
       "Live data worker panicked"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.send(ChannelsMessage{{ChannelInfo{"Speed", ChannelKey{0, 1}, "km/h"}}});
    poll_live(f.view);
    EXPECT_EQ(f.view.status, "Live data running") << c.what;
    EXPECT_TRUE(f.view.run->started);
    // The values are queued behind the error on purpose: an error does not end the reading, the
    // closed channel does.
    if (c.stream_error) f.send(StreamErrorMessage{*c.stream_error});
    f.send(values_message({value("Speed", 3, 1)}));
    // The worker has to be in place before the last poll, which takes its result and removes the
    // run.
    if (c.body) f.view.run->worker.emplace(c.body);
    f.sender.reset();
    poll_live(f.view);
    EXPECT_EQ(f.view.status, c.status) << c.what;
    EXPECT_FALSE(f.view.run) << c.what;
    EXPECT_EQ(f.view.value_rows.size(), 1u) << c.what;  // what came with the end is kept
  }
}

TEST(LiveStream, LentRingComesBackWhenTheBorrowerLetsGo) {
  LiveView view;
  stream::push_entry(view, RecordEntry{});
  view.lent_trace = std::make_shared<TraceRing>(std::move(view.trace));
  // Gives the moved-from ring a known empty state before new entries go in.
  view.trace.clear();
  std::shared_ptr<const TraceRing> borrower = view.lent_trace;
  // One entry is in the lent ring and two go into the fresh one, so the counts below tell which
  // ring was read.
  stream::push_entry(view, RecordEntry{});
  stream::push_entry(view, RecordEntry{});
  ExportSelection selection;
  selection.frames.resize(3);
  // A selection that arrives while the ring is lent is only stored; it is applied when poll_frame
  // takes the ring back, which needs the borrower's reference gone.
  apply_new_configuration(view, selection);
  EXPECT_TRUE(view.deferred_selection);
  EXPECT_EQ(shown_rows(view), 1u);  // the views read the lent ring
  EXPECT_FALSE(poll_frame(view));
  borrower.reset();
  EXPECT_TRUE(poll_frame(view));
  EXPECT_EQ(view.trace.size(), 1u);  // entries of the fresh ring are dropped
  EXPECT_FALSE(view.deferred_selection);
  EXPECT_EQ(view.selection.frames.size(), 3u);
}

TEST(LiveStream, TeardownDetachesAHungWorkerAfterThreeSeconds) {
  Fixture f;
  // Shared with the lambda by value, because the detached thread can outlive this test's locals.
  auto release = std::make_shared<std::atomic<bool>>(false);
  f.view.run->worker.emplace([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::optional<std::string>();
  });
  // Copied first, since the teardown removes the run that holds it.
  const auto stop_flag = f.view.run->stop_flag;
  const auto start = std::chrono::steady_clock::now();
  drop_live_view(f.view);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 3.0);
  // The wide upper bound leaves room for a busy machine.
  EXPECT_LT(waited, 10.0);
  EXPECT_TRUE(stop_flag->load());
  EXPECT_FALSE(f.view.run);
  release->store(true);  // the detached thread ends on its own
}

TEST(LiveStream, TeardownJoinsAWorkerThatHeedsTheFlag) {
  Fixture f;
  const auto stop_flag = f.view.run->stop_flag;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  f.view.run->worker.emplace([stop_flag, ended] {
    while (!stop_flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended->store(true);
    return std::optional<std::string>("ignored");
  });
  drop_live_view(f.view);
  // No wait in between: the worker sets this just before it returns, so it is true here only if
  // the teardown waited for it.
  EXPECT_TRUE(ended->load());
}

// The frame polls the App's live view and keeps the dock's record of the run
// in step; a stop the dock asks for reaches the worker.
TEST(LiveStream, TheFrameMirrorsTheRunIntoTheDock) {
  app::App app;
  auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(kLiveChannelCapacity);
  std::optional<Sender<LiveMessage>> sender(std::move(tx));
  app.live.run.emplace(std::move(rx));
  sender->send(ChannelsMessage{});
  app::frame_logic(app, std::nullopt);
  EXPECT_TRUE(app.parts.live.streaming);
  EXPECT_NE(app.parts.live.job_tag, app::kNoJob);
  EXPECT_EQ(app.parts.live.status, "Live data running");
  // From here the direction turns: the dock's request and its status text are carried into the
  // live view. The run itself stays until the channel closes.
  app.parts.live.stop_requested = true;
  app.parts.live.status = "Stopping…";
  app::frame_logic(app, std::nullopt);
  EXPECT_TRUE(app.live.run->stop_flag->load());
  EXPECT_EQ(app.live.status, "Stopping…");
  // No worker was set, so the run ends with the plain text, and the same frame resets the dock's
  // tag and stop request.
  sender.reset();
  app::frame_logic(app, std::nullopt);
  EXPECT_FALSE(app.parts.live.streaming);
  EXPECT_FALSE(app.parts.live.stop_requested);
  EXPECT_EQ(app.parts.live.job_tag, app::kNoJob);
  EXPECT_EQ(app.parts.live.status, "Live data stopped");
}

}  // namespace live_stream_test
}  // namespace haldora::live
