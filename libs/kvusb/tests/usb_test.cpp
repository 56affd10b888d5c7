/*
 * Drives a UsbPipe against a scripted fake device and checks both what the pipe returns and what
 * reached the device. A typical test queues data, statuses or write outcomes on the fake, calls
 * the pipe, then compares the result with the read lengths, writes or device listings the fake
 * recorded. Most tests share one manual clock with the device, so time-outs are checked to the
 * millisecond in simulated time. The test that aborts a read from another thread runs in real time
 * instead.
 */
#include "kvusb/usb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "kvusb/error.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/usb/fake_device.hpp"

namespace kvusb::usb {
namespace {

using testkit::ManualClock;
using testkit::usb::Bytes;
using testkit::usb::FakeDeviceOptions;
using testkit::usb::FakeUsbDevice;
using testkit::usb::Status;
using testkit::usb::WriteScript;
using namespace std::chrono_literals;

struct SimulatedPipe {
  explicit SimulatedPipe(FakeDeviceOptions options = {})
      : device(FakeUsbDevice::create(std::move(options), &clock)), pipe(device->make_pipe()) {}
  // Declared before the device because members are initialised in declaration order and the device
  // is created with the clock's address. Destruction runs the other way round, so the clock goes
  // last.
  ManualClock clock;
  std::shared_ptr<FakeUsbDevice> device;
  std::shared_ptr<UsbPipe> pipe;
};

TEST(UsbPipe, ReadsAskForWholePackets) {
  struct Case {
    bool high_speed;
    std::size_t length;
    std::size_t submitted;
  };
  // Lengths are rounded up to whole packets of 64 bytes, or 512 at high speed: 65 becomes 128 and
  // 513 becomes 1024. A length of 0 still asks for one packet.
  const Case cases[] = {
      {false, 15, 64}, {true, 15, 512}, {false, 0, 64}, {false, 64, 64},
      {false, 65, 128}, {true, 513, 1024}, {true, 306, 512},
  };
  for (const auto& c : cases) {
    SimulatedPipe p({.high_speed = c.high_speed});
    EXPECT_EQ(p.pipe->large_packets(), c.high_speed);
    p.device->push_in(kReplyIn, Bytes{1, 2, 3});
    auto r = p.pipe->read(kReplyIn, c.length, 100ms);
    ASSERT_TRUE(r);
    // All three bytes come back even in the case with length 0, so the result is not cut down to
    // the requested length.
    EXPECT_EQ(*r, (Bytes{1, 2, 3}));
    EXPECT_EQ(p.device->read_lengths(kReplyIn), std::vector<std::size_t>{c.submitted})
        << c.high_speed << " " << c.length;
  }
}

TEST(UsbPipe, AbortEndsAReadWaitingInAnotherThread) {
  // Real time: the waiting read must notice the abort within one wait slice.
  auto device = FakeUsbDevice::create();
  auto pipe = device->make_pipe();
  auto waiting = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    auto r = pipe->read(kReplyIn, 64, 5s);
    return std::make_pair(std::move(r), std::chrono::steady_clock::now() - start);
  });
  // Let the read start waiting before aborting it.
  while (device->read_lengths(kReplyIn).empty()) std::this_thread::sleep_for(1ms);
  // Taken before the abort call, so time spent inside abort_in counts against the limit as well.
  const auto aborted_at = std::chrono::steady_clock::now();
  pipe->abort_in(kReplyIn);
  // Blocks until the read returns. An abort that went unnoticed would leave the read to its own 5
  // s time-out, so the checks below would fail rather than the test hang.
  auto [result, took] = waiting.get();
  const auto after_abort = std::chrono::steady_clock::now() - aborted_at;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), TransferError::Aborted{});
  // One 50 ms slice plus scheduling slack; far from the 5 s time-out.
  EXPECT_LT(after_abort, 1s);
  EXPECT_LT(took, 2s);
}

TEST(UsbPipe, AnAbortBeforeTheReadStartsDoesNotEndIt) {
  SimulatedPipe p;
  p.pipe->abort_in(kReplyIn);
  // The data arrives after more than two 50 ms wait slices, so an abort remembered from before the
  // read would have ended it first.
  p.device->push_in(kReplyIn, Bytes{7}, 120ms);
  auto r = p.pipe->read(kReplyIn, 64, 1s);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Bytes{7});
}

TEST(UsbPipe, DataArrivingAtTheTimeOutIsReturned) {
  struct Case {
    std::chrono::milliseconds arrives;
    bool data;
  };
  // The limit is inclusive: data due at exactly 1000 ms is still returned, while data due 1 ms
  // later is a time-out.
  const Case cases[] = {{0ms, true}, {999ms, true}, {1000ms, true}, {1001ms, false}};
  for (const auto& c : cases) {
    SimulatedPipe p;
    p.device->push_in(kReplyIn, Bytes{9, 9}, c.arrives);
    auto r = p.pipe->read(kReplyIn, 10, 1000ms);
    if (c.data) {
      ASSERT_TRUE(r) << c.arrives.count();
      EXPECT_EQ(*r, (Bytes{9, 9}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), TransferError::TimedOut{});
    }
  }
}

TEST(UsbPipe, ZeroTimeOutFailsAtOnce) {
  SimulatedPipe p;
  const auto start = p.clock.now();
  auto r = p.pipe->read(kReplyIn, 10, 0ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), TransferError::TimedOut{});
  EXPECT_EQ(p.clock.now(), start);
}

TEST(UsbPipe, DrainQuietAndBusy) {
  {
    SimulatedPipe p;
    const auto start = p.clock.now();
    EXPECT_TRUE(p.pipe->drain(kLiveIn));
    EXPECT_EQ(p.device->read_lengths(kLiveIn).size(), 1u);
    // A single read that waits 20 ms without data is enough to call the endpoint quiet.
    EXPECT_EQ(p.clock.now() - start, 20ms);
  }
  {
    // Leftovers are thrown away, then the endpoint is quiet.
    SimulatedPipe p;
    for (int i = 0; i < 3; ++i) p.device->push_in(kSdStreamIn, Bytes(512, 1), 5ms);
    EXPECT_TRUE(p.pipe->drain(kSdStreamIn));
    EXPECT_EQ(p.device->queued(kSdStreamIn), 0u);
    // Three reads fetch the leftovers and the fourth finds nothing, which ends the drain.
    EXPECT_EQ(p.device->read_lengths(kSdStreamIn).size(), 4u);
    EXPECT_EQ(p.device->read_lengths(kSdStreamIn)[0], 32768u);
  }
  {
    SimulatedPipe p;
    // Packets 10 ms apart keep falling inside the 20 ms quiet wait, so the drain can only end by
    // giving up, after at least 1 s.
    p.device->set_stream(kLiveIn, Bytes(512, 2), 10ms);
    const auto start = p.clock.now();
    auto r = p.pipe->drain(kLiveIn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), TransferError::Other{"input stream did not become quiet"});
    EXPECT_GE(p.clock.now() - start, 1s);
  }
  {
    SimulatedPipe p;
    // Only a time-out means quiet; another failure has to reach the caller as it is.
    p.device->push_in_status(kLiveIn, Status::Stalled);
    auto r = p.pipe->drain(kLiveIn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), TransferError::Stalled{});
  }
}

TEST(UsbPipe, MissingEndpointIsNotPresent) {
  SimulatedPipe p({.has_sd_stream = false});
  auto r = p.pipe->read(kSdStreamIn, 512, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), TransferError::NotPresent{});
  EXPECT_EQ(UsbError(UsbError::Transfer{kSdStreamIn, r.error()}).text(),
            "USB transfer on endpoint 0x83 failed: endpoint not present on the device");
  EXPECT_EQ(p.pipe->drain(kSdStreamIn).error(), TransferError::NotPresent{});
  // Other endpoints and unknown addresses.
  EXPECT_EQ(p.pipe->write(0x05, Bytes{1}, 1s).error(), TransferError::NotPresent{});
  // This endpoint exists, so a zero time-out gives TimedOut and not NotPresent.
  EXPECT_TRUE(p.pipe->read(kLiveIn, 512, 0ms).error() == TransferError::TimedOut{});
}

TEST(UsbPipe, UnplugSetsTheGoneFlag) {
  SimulatedPipe p;
  EXPECT_TRUE(p.pipe->is_present());
  EXPECT_EQ(p.device->listings(), 1);
  p.device->unplug();
  auto r = p.pipe->read(kReplyIn, 10, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), TransferError::Disconnected{});
  EXPECT_EQ(UsbError(UsbError::Transfer{kReplyIn, r.error()}).text(),
            "USB transfer on endpoint 0x82 failed: device disconnected");
  EXPECT_FALSE(p.pipe->is_present());
  EXPECT_FALSE(p.pipe->is_present());
  EXPECT_EQ(p.device->listings(), 1);  // answered from the gone flag
  // Once the device is known to be gone, other endpoints report the disconnection too.
  EXPECT_EQ(p.pipe->write(kCommandOut, Bytes{1}, 1s).error(), TransferError::Disconnected{});
}

TEST(UsbPipe, UnplugDuringAWaitingRead) {
  SimulatedPipe p;
  p.device->push_in_status(kReplyIn, Status::NoDevice, {}, 300ms);
  EXPECT_EQ(p.pipe->read(kReplyIn, 10, 1s).error(), TransferError::Disconnected{});
  EXPECT_FALSE(p.pipe->is_present());
  // The failed read alone told the pipe that the device is gone, so presence was answered without
  // any listing.
  EXPECT_EQ(p.device->listings(), 0);
}

TEST(UsbPipe, PresenceByListing) {
  SimulatedPipe p;
  p.device->set_listing_fails(true);
  EXPECT_TRUE(p.pipe->is_present());  // a failed listing keeps the last answer
  p.device->set_listing_fails(false);
  // No transfer runs after this unplug, so the listing has to reveal it.
  p.device->unplug();
  EXPECT_FALSE(p.pipe->is_present());
  EXPECT_FALSE(p.pipe->is_present());
  EXPECT_EQ(p.device->listings(), 2);
  EXPECT_EQ(p.pipe->serial_number(), "FAKE0001");
}

TEST(UsbPipe, WriteOutcomes) {
  struct Case {
    WriteScript script;
    std::expected<std::size_t, TransferError> want;
  };
  // A short write counts as a success that returns the smaller count, here 4 of 6 bytes. A general
  // failure keeps its libusb error name in the Other text, while a stall and a hang have error
  // types of their own.
  const Case cases[] = {
      {{}, 6u},
      {{.kind = WriteScript::Kind::Short, .count = 4}, 4u},
      {{.kind = WriteScript::Kind::Fail, .status = Status::Stalled}, std::unexpected(TransferError::Stalled{})},
      {{.kind = WriteScript::Kind::Fail, .status = Status::Failed, .failure = "LIBUSB_ERROR_IO"},
       std::unexpected(TransferError::Other{"LIBUSB_ERROR_IO"})},
      {{.kind = WriteScript::Kind::Hang}, std::unexpected(TransferError::TimedOut{})},
  };
  for (const auto& c : cases) {
    SimulatedPipe p;
    p.device->script_write(kCommandOut, c.script);
    EXPECT_EQ(p.pipe->write(kCommandOut, Bytes(6, 0), 500ms), c.want);
    // Exactly one write reaches the device whatever the outcome: failed and short writes are not
    // retried.
    EXPECT_EQ(p.device->written(kCommandOut).size(), 1u);
  }
}

TEST(UsbPipe, TransferThatDoesNotComeBackBlocksTheNextOne) {
  SimulatedPipe p;
  // Cancelling the timed-out transfer will not finish it, so it stays pending after read has
  // returned.
  p.device->hang_on_cancel(kReplyIn, true);
  EXPECT_EQ(p.pipe->read(kReplyIn, 10, 100ms).error(), TransferError::TimedOut{});
  // The first read is still pending: the next one waits 2 s for it, then gives up.
  p.device->push_in(kReplyIn, Bytes{1});
  const auto start = p.clock.now();
  EXPECT_EQ(p.pipe->read(kReplyIn, 10, 1s).error(),
            TransferError::Other{"an earlier transfer on this pipe has not finished"});
  // The wait for the earlier transfer is longer than this read's own 1 s time-out, so a caller can
  // be held up beyond the limit it passed.
  EXPECT_GE(p.clock.now() - start, 2s);
  // Other endpoints are not held up.
  p.device->push_in(kLiveIn, Bytes{2});
  EXPECT_EQ(p.pipe->read(kLiveIn, 10, 1s).value(), Bytes{2});
  // Once it came back, the slot is usable again and the queued data is read.
  p.device->release_hung();
  EXPECT_EQ(p.pipe->read(kReplyIn, 10, 1s).value(), Bytes{1});
}

}  // namespace
}  // namespace kvusb::usb
