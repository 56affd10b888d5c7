#include "kolven_link/live.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "emu_link.hpp"
#include "emu_tcp.hpp"
#include "testkit/zvd_log.hpp"

namespace kolven_link::live {
namespace {

using kvusb::live::FrameAssembler;
using kvusb::live::FrameShape;
using testing::EmuLink;
using testing::EmuTcp;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The emulator's k-th generated live frame.
Bytes emulated_frame(std::uint32_t k) { return testkit::zvd_sector({testkit::sample_u32(1, k * 10, k)}); }

Bytes as_bytes(const Frame& f) { return Bytes(f.begin(), f.end()); }

// A frame with used length `used` and these record lengths (time part, data).
Bytes frame_with(std::uint16_t used, std::vector<std::pair<std::uint8_t, std::uint8_t>> records = {}) {
  Bytes f(512, 0);
  f[0] = static_cast<std::uint8_t>(used);
  f[1] = static_cast<std::uint8_t>(used >> 8);
  std::size_t q = 2;
  for (auto [t, d] : records) {
    f[q] = 1;
    f[q + 2] = t;
    f[q + 3] = d;
    q += 4 + t + d;
  }
  return f;
}

FrameShape shape_of(const Bytes& b) {
  Frame f;
  std::copy(b.begin(), b.end(), f.begin());
  return kvusb::live::frame_shape(f);
}

TEST(FrameShape, UsedLengthsAndRecords) {
  struct Case {
    Bytes frame;
    FrameShape shape;
  };
  const Case cases[] = {
      {frame_with(0), FrameShape::WellFormed},
      {frame_with(1), FrameShape::Malformed},
      {frame_with(7), FrameShape::Malformed},
      {frame_with(8, {{2, 2}}), FrameShape::WellFormed},
      {frame_with(9, {{2, 2}}), FrameShape::Malformed},
      // Two records of 4 + 251 bytes end exactly at offset 512.
      {frame_with(510, {{4, 247}, {4, 247}}), FrameShape::WellFormed},
      {frame_with(511), FrameShape::TooLong},
      {frame_with(0xffff), FrameShape::TooLong},
      // A record claiming more than the frame holds stops the walk.
      {frame_with(20, {{255, 255}}), FrameShape::Malformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape_of(c.frame), c.shape) << (c.frame[0] | (c.frame[1] << 8));
  }
}

TEST(FrameAssembler, PacketSequences) {
  struct Case {
    std::vector<std::size_t> reads;
    // Index of the read that completes a frame (-1: none) and the pending count after.
    int completes;
    std::size_t pending;
  };
  const Case cases[] = {
      {{64, 128, 320}, 2, 0},
      {{64, 100}, -1, 0},  // a short packet drops all 164 bytes
      {{64, 512}, 1, 0},   // a whole frame in one read replaces the pending bytes
      {{448, 128}, -1, 0}, // would pass 512: dropped with the pending bytes
      {{0}, -1, 0},
      {{64, 64}, -1, 128},
  };
  for (const auto& c : cases) {
    FrameAssembler a;
    int completed = -1;
    std::optional<Frame> last;
    std::uint8_t fill = 1;
    Bytes expected_tail;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      const Bytes data(c.reads[i], fill++);
      if (auto f = a.take(data)) {
        completed = static_cast<int>(i);
        last = f;
      }
    }
    EXPECT_EQ(completed, c.completes) << c.reads.size();
    EXPECT_EQ(a.pending(), c.pending);
    if (c.reads == std::vector<std::size_t>{64, 512}) {
      ASSERT_TRUE(last);
      EXPECT_EQ(as_bytes(*last), Bytes(512, 2));
    }
    if (c.reads == std::vector<std::size_t>{64, 128, 320}) {
      ASSERT_TRUE(last);
      EXPECT_EQ((*last)[0], 1);
      EXPECT_EQ((*last)[64], 2);
      EXPECT_EQ((*last)[192], 3);
    }
  }
}

TEST(LiveShared, QueuedFramesOutliveTheWorkerAndStopDiscardsThem) {
  kvusb::live::LiveShared shared(4);
  Frame f{};
  f[0] = 7;
  ASSERT_TRUE(shared.queue(f));
  ASSERT_TRUE(shared.queue(f));
  shared.finish();
  EXPECT_TRUE(shared.wait_frame(10ms));
  EXPECT_TRUE(shared.wait_frame(10ms));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(shared.wait_frame(5s));  // finished: at once
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

  kvusb::live::LiveShared running(4);
  ASSERT_TRUE(running.queue(f));
  running.request_stop(true, 2s);
  EXPECT_EQ(running.queued(), 0u);
  EXPECT_FALSE(running.wait_frame(10ms));
  // Draining: frames are taken off the wire but not queued.
  EXPECT_TRUE(running.queue(f));
  EXPECT_EQ(running.queued(), 0u);
  running.stop_now();
  EXPECT_FALSE(running.queue(f));
}

// Frames arrive in order; the i-th one is the emulator's i-th.
void expect_frames(LiveSession& live, std::uint32_t from, std::uint32_t count) {
  for (std::uint32_t k = from; k < from + count; ++k) {
    auto f = live.wait_frame(2s);
    ASSERT_TRUE(f) << k;
    EXPECT_EQ(as_bytes(*f), emulated_frame(k)) << k;
  }
}

TEST(UsbLive, FramesStopAndRestart) {
  EmuLink emu({}, {}, true);
  auto live = emu.link->start_live(1);
  ASSERT_TRUE(live) << live.error().text();
  EXPECT_EQ(emu.emulator->live_mode(), 1);
  expect_frames(**live, 0, 5);
  auto second = emu.link->start_live(1);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "invalid argument: live data already running");
  EXPECT_TRUE((*live)->stop());
  EXPECT_FALSE((*live)->wait_frame(10ms));
  EXPECT_FALSE((*live)->error_text());
  EXPECT_FALSE(emu.logger->live_running.load());
  auto again = emu.link->start_live(1);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE((*again)->wait_frame(2s));
  // Dropped without stop: the worker is joined and the flag cleared.
  again->reset();
  EXPECT_FALSE(emu.logger->live_running.load());
  EXPECT_EQ(emu.requests(0x1a).size(), 1u);
}

TEST(UsbLive, OverlongFramesAreDroppedMalformedOnesDelivered) {
  EmuLink emu({}, {}, true);
  const Bytes malformed = frame_with(5);
  emu.emulator->push_live_frames({frame_with(511), malformed, frame_with(0xffff)});
  auto live = emu.link->start_live(1);
  ASSERT_TRUE(live);
  auto first = (*live)->wait_frame(2s);
  ASSERT_TRUE(first);
  EXPECT_EQ(as_bytes(*first), malformed);
  expect_frames(**live, 0, 2);
  EXPECT_TRUE((*live)->stop());
}

TEST(UsbLive, ReadFailureEndsTheWorker) {
  EmuLink emu({}, {}, true);
  auto live = emu.link->start_live(1);
  ASSERT_TRUE(live);
  ASSERT_TRUE((*live)->wait_frame(2s));
  emu.face.unplug();
  while ((*live)->wait_frame(2s)) {
  }
  ASSERT_TRUE((*live)->error_text());
  EXPECT_EQ(*(*live)->error_text(), "device disconnected");
}

struct TcpLive : ::testing::Test {
  TcpLive() {
    link = emu.connect();
    // The stream connection opened with the link is served first.
    for (int i = 0; i < 100 && emu.face.stream_connections() < 1; ++i) std::this_thread::sleep_for(10ms);
  }
  void wait_connections(int n) {
    for (int i = 0; i < 300 && emu.face.stream_connections() < n; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(emu.face.stream_connections(), n);
  }
  EmuTcp emu;
  std::shared_ptr<socket::TcpLink> link;
};

TEST_F(TcpLive, FramesFlowAndTheStreamIsReused) {
  ASSERT_TRUE(link);
  auto live = link->start_live(1);
  ASSERT_TRUE(live) << live.error().text();
  expect_frames(**live, 0, 5);
  auto second = link->start_live(1);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "connection dropped: live data is already running");
  EXPECT_TRUE((*live)->stop());
  EXPECT_FALSE(link->logger().live_running.load());
  EXPECT_FALSE((*live)->error_text());
  // The next session starts on the cached connection: no new one is opened.
  auto again = link->start_live(1);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE((*again)->wait_frame(2s));
  EXPECT_EQ(emu.face.stream_connections(), 1);
  again->reset();  // the drop joins the worker
  EXPECT_FALSE(link->logger().live_running.load());
}

TEST_F(TcpLive, OverlongFrameReconnectsAndIsNeverDelivered) {
  ASSERT_TRUE(link);
  emu.emulator->push_live_frames({frame_with(511)});
  auto live = link->start_live(1);
  ASSERT_TRUE(live);
  // The frames of the second connection follow without the overlong one (a
  // frame the emulator sent on the dropped connection may be gone with it).
  auto f = (*live)->wait_frame(3s);
  ASSERT_TRUE(f);
  bool generated = false;
  for (std::uint32_t k = 0; k < 4; ++k) generated = generated || as_bytes(*f) == emulated_frame(k);
  EXPECT_TRUE(generated);
  EXPECT_EQ(emu.face.stream_connections(), 2);
  EXPECT_TRUE((*live)->stop());
}

TEST_F(TcpLive, MalformedFramesInARowReconnect) {
  struct Case {
    std::vector<Bytes> frames;
    int connections;
  };
  const Bytes bad = frame_with(5);
  const Bytes good = frame_with(0);
  const Case cases[] = {
      {{bad, bad, bad, bad}, 2},
      {{bad, bad, bad, good, bad, bad, bad}, 1},
  };
  for (const auto& c : cases) {
    EmuTcp emu2;
    auto l = emu2.connect();
    ASSERT_TRUE(l);
    emu2.emulator->push_live_frames(c.frames);
    auto live = l->start_live(1);
    ASSERT_TRUE(live);
    // Malformed frames are delivered all the same.
    for (const auto& want : c.frames) {
      auto f = (*live)->wait_frame(3s);
      ASSERT_TRUE(f);
      EXPECT_EQ(as_bytes(*f), want);
    }
    ASSERT_TRUE((*live)->wait_frame(3s));
    EXPECT_EQ(emu2.face.stream_connections(), c.connections);
    EXPECT_TRUE((*live)->stop());
  }
}

TEST_F(TcpLive, SecondCloseWithoutAFrameEndsTheSession) {
  ASSERT_TRUE(link);
  auto live = link->start_live(1);
  ASSERT_TRUE(live);
  ASSERT_TRUE((*live)->wait_frame(2s));
  emu.emulator->close_live();  // no more frames
  emu.face.close_live_streams();
  wait_connections(2);  // reconnected silently
  std::this_thread::sleep_for(50ms);
  emu.face.close_live_streams();
  while ((*live)->wait_frame(3s)) {
  }
  EXPECT_EQ((*live)->error_text(), std::optional<std::string>("Live stream closed by device."));
  EXPECT_TRUE(link->logger().reconnect_needed.load());
  // The worker clears the flag as its very last step: joined, it is clear.
  (void)(*live)->stop();
  EXPECT_FALSE(link->logger().live_running.load());
}

TEST_F(TcpLive, FailingStopEndsTheWorkerPromptly) {
  ASSERT_TRUE(link);
  auto live = link->start_live(1);
  ASSERT_TRUE(live);
  ASSERT_TRUE((*live)->wait_frame(2s));
  // Every command connection is refused from now on.
  emu.face.refuse_connections_for(10s);
  {
    std::lock_guard l(link->logger().command_lock);
    socket::close_command(link->logger());
  }
  const auto before = std::chrono::steady_clock::now();
  auto stopped = (*live)->stop();
  EXPECT_FALSE(stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_FALSE((*live)->wait_frame(10ms));
}

TEST_F(TcpLive, SlowConsumerLosesNoFrame) {
  EmuTcp emu2;
  auto settings = emu2.settings();
  settings.live_queue_capacity = 3;
  auto l = emu2.connect(settings);
  ASSERT_TRUE(l);
  auto live = l->start_live(1);
  ASSERT_TRUE(live);
  for (std::uint32_t k = 0; k < 20; ++k) {
    if (k % 5 == 0) std::this_thread::sleep_for(60ms);
    auto f = (*live)->wait_frame(2s);
    ASSERT_TRUE(f) << k;
    EXPECT_EQ(as_bytes(*f), emulated_frame(k)) << k;
  }
  EXPECT_TRUE((*live)->stop());
}

}  // namespace
}  // namespace kolven_link::live
