// Following the recording log: the poll answers and how they are applied,
// the new-log read against the emulated card, growth estimates.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "sd/follow.hpp"
#include "sd/view.hpp"
#include "testkit/gui/fake_repaint.hpp"

namespace sd_follow_test {

using namespace std::chrono_literals;
namespace sd = haldora::sd;
namespace follow = haldora::sd::follow;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;

EmuLog log_at(std::uint32_t start, std::uint64_t size = 1024) {
  EmuLog log;
  log.start_time = start;
  log.value2 = start + 60;
  log.name = fmt::format("L{}", start);
  log.generated_size = size;
  return log;
}

EmuSetup card(std::vector<std::vector<EmuLog>> partitions, std::uint32_t first_sector = 8192) {
  EmuSetup setup;
  setup.partitions = std::move(partitions);
  setup.partitioned = setup.partitions.size() > 1;
  setup.first_log_sector = first_sector;
  return setup;
}

sd::Listing full_read(kolven_link::LoggerLink& link) {
  kolven_link::sd::CatalogueProgress progress;
  auto listing = kolven_link::sd::read_card_info(link, progress);
  EXPECT_TRUE(listing.has_value()) << (listing ? std::string() : listing.error().text());
  return listing ? *listing : sd::Listing{};
}

std::vector<std::uint32_t> starts(const std::vector<sd::LogRow>& rows) {
  std::vector<std::uint32_t> out;
  for (const auto& r : rows) out.push_back(r.info.start_time);
  return out;
}

// A view whose jobs start on a headless GUI context and a manual clock.
struct FollowFixture {
  FollowFixture() {
    view.gui = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
    view.clock = [this] { return now; };
    context.enabled = context.follow_allowed = true;
  }
  // Waits for the read job and applies it.
  void finish_read() {
    for (int i = 0; i < 500 && view.read_job.cell().job && !view.read_job.cell().job->receiver.drained(); ++i) {
      if (auto done = haldora::file_picker::poll_job(view.read_job, *view.gui)) {
        sd::apply_listing(view, done->has_value() ? std::move(**done) : std::unexpected(kolven_link::Sentence::given(done->error())));
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    if (auto done = haldora::file_picker::poll_job(view.read_job, *view.gui))
      sd::apply_listing(view, done->has_value() ? std::move(**done) : std::unexpected(kolven_link::Sentence::given(done->error())));
  }
  sd::TimePoint now{std::chrono::hours(1)};
  sd::SdView view;
  sd::SdViewContext context;
};

sd::FollowPoll newest(std::uint8_t p, std::uint16_t count, std::optional<kolven_link::LogInfo> info,
                      std::chrono::nanoseconds took = 10ms) {
  return {sd::PollNewest{count, info}, p, took};
}

sd::FollowPoll failed(std::uint8_t p, std::string text = "command 23: no reply within 300 ms") {
  return {std::move(text), p, 10ms};
}

// ---- applying poll answers ------------------------------------------------------

TEST(FollowAnswer, OneSecondKeepsFollowingAndAnythingLongerStops) {
  device_test::UsbLogger usb(card({{log_at(100), log_at(200)}}));
  const struct {
    std::chrono::nanoseconds took;
    bool stops;
  } cases[] = {{999ms, false}, {1s, false}, {1s + 1ns, true}, {3s, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.took.count());
    FollowFixture f;
    f.view.listing = full_read(*usb.link);
    f.view.follow.next_poll = f.now;
    auto info = f.view.listing->partitions[0][1].info;
    info.size += 512;
    follow::apply_answer(f.view, f.context, sd::FollowAnswer{newest(0, 2, info, c.took)});
    EXPECT_EQ(f.view.follow.stopped, c.stops);
    EXPECT_EQ(f.view.listing->partitions[0][1].info.size, info.size) << "the growing row takes the new entry";
    if (c.stops) {
      EXPECT_EQ(f.view.follow.notice,
                "not following the recording log (the logger answered slowly); Refresh to follow it again");
    } else {
      EXPECT_FALSE(f.view.follow.notice);
    }
  }
}

TEST(FollowAnswer, OnlyThreeFailuresInARowStopFollowing) {
  const struct {
    const char* name;
    std::vector<bool> polls;  // true: the poll failed
    std::uint8_t failures;
    bool stopped;
  } cases[] = {
      {"fail, fail, ok, fail", {true, true, false, true}, 1, false},
      {"fail, fail, fail", {true, true, true}, 0, true},
      {"ok, fail, fail", {false, true, true}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FollowFixture f;
    f.view.listing.emplace();
    f.view.listing->partitions.resize(1);
    for (const bool fails : c.polls) {
      follow::apply_answer(f.view, f.context,
                           sd::FollowAnswer{fails ? failed(0) : newest(0, 0, std::nullopt)});
    }
    EXPECT_EQ(f.view.follow.failures, c.failures);
    EXPECT_EQ(f.view.follow.stopped, c.stopped);
    EXPECT_EQ(f.view.follow.notice.has_value(), c.stopped);
  }
  FollowFixture f;
  follow::apply_answer(f.view, f.context, std::unexpected(std::string("follow the recording log: worker stopped")));
  EXPECT_EQ(f.view.follow.failures, 1);
}

TEST(FollowAnswer, ANetworkLinkStopsFollowingSilently) {
  device_test::TcpLogger tcp(card({{log_at(100)}}));
  ASSERT_TRUE(tcp.link);
  FollowFixture f;
  f.view.listing = full_read(*tcp.link);
  const auto polls = follow::poll_job(*tcp.link, 1, f.view.clock);
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<sd::PollUnavailable>(polls[0].answer));
  follow::apply_answer(f.view, f.context, polls);
  EXPECT_TRUE(f.view.follow.stopped);
  EXPECT_FALSE(f.view.follow.notice);
  EXPECT_FALSE(f.view.notice);
}

TEST(FollowPollJob, AUsbLoggerAnswersEachPartition) {
  device_test::UsbLogger usb(card({{log_at(100), log_at(200)}, {}, {log_at(300)}}));
  usb.link->set_link_flags({1, 3});
  FollowFixture f;
  const auto polls = follow::poll_job(*usb.link, 3, f.view.clock);
  ASSERT_EQ(polls.size(), 3u);
  const std::uint16_t counts[] = {2, 0, 1};
  for (std::size_t p = 0; p < 3; ++p) {
    const auto* answer = std::get_if<sd::PollNewest>(&polls[p].answer);
    ASSERT_TRUE(answer) << p;
    EXPECT_EQ(polls[p].partition, p);
    EXPECT_EQ(answer->count, counts[p]);
    EXPECT_EQ(answer->newest.has_value(), counts[p] > 0);
  }
  EXPECT_EQ(std::get<sd::PollNewest>(polls[0].answer).newest->start_time, 200u);
}

// The poll itself stops at a partition that took more than a second, so a
// slow logger is not asked about the rest of its card.
TEST(FollowPollJob, ASlowPartitionEndsThePoll) {
  device_test::UsbLogger usb(card({{log_at(100)}, {log_at(200)}, {log_at(300)}}));
  usb.link->set_link_flags({1, 3});
  const struct {
    std::chrono::nanoseconds took;
    std::size_t polls;
  } cases[] = {{1s, 3}, {1s + 1ns, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.took.count());
    // Every reading of the clock is `took` later than the one before it.
    auto now = std::make_shared<sd::TimePoint>(std::chrono::hours(1));
    const sd::Clock clock = [now, step = c.took] { return *now += step; };
    const auto polls = follow::poll_job(*usb.link, 3, clock);
    ASSERT_EQ(polls.size(), c.polls);
    for (const auto& poll : polls) {
      EXPECT_EQ(poll.took, c.took);
      EXPECT_TRUE(std::holds_alternative<sd::PollNewest>(poll.answer));
    }
  }
}

TEST(FollowAnswer, AFallenCountRelistsQuietlyAndAFailedRelistStopsFollowing) {
  device_test::TcpLogger before(card({{log_at(100), log_at(200), log_at(300)}}));
  device_test::TcpLogger after(card({{log_at(500)}}));
  ASSERT_TRUE(before.link && after.link);
  FollowFixture f;
  f.context.link = after.link;
  f.view.listing = full_read(*before.link);
  f.view.selected_rows = {0};
  follow::apply_answer(f.view, f.context, sd::FollowAnswer{newest(0, 1, std::nullopt)});
  EXPECT_TRUE(f.view.relist_by_follow);
  ASSERT_FALSE(f.view.read_job.empty());
  f.finish_read();
  EXPECT_EQ(starts(f.view.listing->partitions[0]), std::vector<std::uint32_t>{500});
  EXPECT_FALSE(f.view.message) << "a quiet read shows no box";
  EXPECT_FALSE(f.view.follow.stopped);

  // The same relist failing stops following instead of showing a box.
  f.view.relist_by_follow = true;
  sd::apply_listing(f.view, std::unexpected(kolven_link::Sentence::given("connection dropped: reset")));
  EXPECT_TRUE(f.view.follow.stopped);
  EXPECT_EQ(f.view.follow.notice,
            "the card could not be listed again (connection dropped: reset); Refresh to follow it again");
  EXPECT_FALSE(f.view.message);
  EXPECT_EQ(starts(f.view.listing->partitions[0]), std::vector<std::uint32_t>{500}) << "the listing stays";
}

TEST(FollowAnswer, AGrowingLogGetsRatesOnlyFromSamplesASecondOld) {
  device_test::UsbLogger usb(card({{log_at(100)}}));
  const struct {
    std::chrono::milliseconds age;
    double size_rate, end_rate;
  } cases[] = {{2000ms, 256.0, 2.0}, {1000ms, 512.0, 2.0}, {999ms, 0.0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age.count());
    FollowFixture f;
    f.view.listing = full_read(*usb.link);
    follow::seed_growth(f.view);
    f.view.follow.started = f.now + c.age;
    auto info = f.view.listing->partitions[0][0].info;
    info.size += 512;
    info.value2 += 10;
    follow::apply_answer(f.view, f.context, sd::FollowAnswer{newest(0, 1, info)});
    const auto& sample = f.view.follow.growth.at({0, 0});
    EXPECT_DOUBLE_EQ(sample.size_rate, c.size_rate);
    EXPECT_DOUBLE_EQ(sample.end_rate, c.end_rate);
    EXPECT_EQ(sample.size, info.size);
    EXPECT_EQ(sample.sampled, f.view.follow.started);
  }
}

// ---- the new-log read -------------------------------------------------------------

struct NewLogsCase {
  const char* name;
  std::vector<std::uint32_t> before;  // start times on the card at the first read
  std::vector<std::uint32_t> after;   // start times on the card now
  std::size_t dropped_front;          // logs of `before` gone from the card's front
  bool full_read;                     // the job falls back to a full read
};

TEST(NewLogsJob, AppendsRenumbersOrReadsTheWholeCard) {
  std::vector<std::uint32_t> many;
  for (std::uint32_t i = 0; i < 17; ++i) many.push_back(1000 + i);
  auto with = [](std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<NewLogsCase> cases = {
      {"one new log", {100, 200}, {100, 200, 300}, 0, false},
      {"the oldest log deleted and a new one written", {100, 200, 300}, {200, 300, 400}, 1, false},
      {"15 new logs", {100, 200}, with({100, 200}, std::vector<std::uint32_t>(many.begin(), many.end() - 2)), 0,
       false},
      {"16 new logs: the known newest is not among the 16 read", {100, 200},
       with({100, 200}, std::vector<std::uint32_t>(many.begin(), many.end() - 1)), 0, true},
      {"17 new logs", {100, 200}, with({100, 200}, many), 0, true},
      {"the known newest log further back than known", {100, 200}, {50, 60, 100, 200, 300}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EmuLog> first, second;
    for (auto t : c.before) first.push_back(log_at(t));
    for (auto t : c.after) second.push_back(log_at(t));
    device_test::TcpLogger old_card(card({first}));
    ASSERT_TRUE(old_card.link);
    // Logs that stay keep their sectors: the card's data starts where the
    // first remaining log lay.
    const std::uint32_t first_sector =
        c.dropped_front ? old_card.emulator->log_sectors(0, c.dropped_front).first : 8192;
    device_test::TcpLogger new_card(card({second}, first_sector));
    ASSERT_TRUE(new_card.link);
    const sd::Listing listing = full_read(*old_card.link);
    kolven_link::sd::CatalogueProgress progress;
    const auto known = static_cast<std::uint16_t>(c.before.size());
    auto updated = follow::new_logs_job(*new_card.link, 0, known, listing, progress);
    ASSERT_TRUE(updated.has_value()) << updated.error();
    const auto& rows = updated->partitions.at(0);
    EXPECT_EQ(starts(rows), c.after);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].index, i);
      EXPECT_EQ(rows[i].newest, i + 1 == rows.size()) << i;
    }
    EXPECT_EQ(progress.total.load() > 0, c.full_read) << "a full read reports its progress";
  }
}

// ---- estimates --------------------------------------------------------------------------

TEST(FollowEstimate, ExtrapolatesForTenSecondsAtMostAndSaturates) {
  sd::FollowState state;
  const sd::TimePoint t0{std::chrono::hours(2)};
  state.next_poll = t0;
  state.growth[{0, 3}] = sd::GrowthSample{t0, 1000, 100.0, 2.0, 5000};
  state.growth[{1, 0}] = sd::GrowthSample{t0, std::numeric_limits<std::uint64_t>::max() - 5, 1e30, 2.0,
                                          std::numeric_limits<std::uint32_t>::max() - 1};
  const struct {
    std::uint64_t partition;
    std::uint16_t log;
    std::chrono::milliseconds after;
    std::uint64_t size;
    std::uint32_t end;
  } cases[] = {
      {0, 3, 0ms, 1000, 5000},
      {0, 3, 2500ms, 1250, 5005},
      {0, 3, 10s, 2000, 5020},
      {0, 3, 60s, 2000, 5020},
      {0, 4, 5s, 7, 9},  // no sample: as given
      {1, 0, 10s, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint32_t>::max()},
  };
  for (const auto& c : cases) {
    const auto [size, end] = follow::estimate(state, c.partition, c.log, 7, 9, t0 + c.after);
    EXPECT_EQ(size, c.size) << c.partition << "/" << c.log << " after " << c.after.count();
    EXPECT_EQ(end, c.end) << c.partition << "/" << c.log << " after " << c.after.count();
  }
  state.next_poll.reset();
  EXPECT_EQ(follow::estimate(state, 0, 3, 7, 9, t0 + 5s), std::make_pair(std::uint64_t{7}, std::uint32_t{9}))
      << "after following stopped, rows show what was read";
}

}  // namespace sd_follow_test
