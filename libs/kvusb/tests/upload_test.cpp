/*
 * Checks how an image is cut into chunks and how send_chunks() sends them one by one, waiting for
 * each acknowledgement before the next. Uploader provides a fake device on a manual clock that
 * acknowledges requests, with a hook through which a test can delay or withhold an answer. The
 * tests then compare the requests the device recorded, the progress calls and the error with what
 * the plan, the class time-outs and the optional deadline call for.
 */
#include "kvusb/upload.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "kvusb/frame.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/usb/fake_device.hpp"

namespace kvusb::upload {
namespace {

using frame::build_frame;
using logger::UsbLogger;
using logger::UsbSettings;
using testkit::ManualClock;
using testkit::usb::Bytes;
using testkit::usb::FakeUsbDevice;
using namespace std::chrono_literals;
namespace cmd = frame::commands;

std::vector<std::size_t> lengths(const std::vector<Chunk>& plan) {
  std::vector<std::size_t> out;
  for (const auto& c : plan) out.push_back(c.length);
  return out;
}

// A single left-over byte joins the last chunk instead of travelling alone: 981 at 490 gives 490
// and 491, while 982 leaves two bytes, which do form a chunk. An empty image gives no chunks.
TEST(PlanChunks, Sizes) {
  struct Case {
    std::size_t length;
    std::size_t chunk;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {980, 490, {490, 490}}, {981, 490, {490, 491}}, {982, 490, {490, 490, 2}},
      {491, 490, {491}},      {490, 490, {490}},      {100, 42, {42, 42, 16}},
      {1, 42, {1}},           {2, 42, {2}},           {43, 42, {43}},
      {44, 42, {42, 2}},      {0, 42, {}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_chunks(c.length, c.chunk);
    EXPECT_EQ(lengths(plan), c.want) << c.length << " at " << c.chunk;
    // Chunks are contiguous and cover the image.
    std::size_t p = 0;
    for (const auto& chunk : plan) {
      EXPECT_EQ(chunk.offset, p);
      p += chunk.length;
    }
    EXPECT_EQ(p, c.length);
  }
}

struct Uploader {
  explicit Uploader(bool high_speed)
      : device(FakeUsbDevice::create({.high_speed = high_speed}, &clock)),
        logger(std::make_shared<UsbLogger>(device->make_pipe(), UsbSettings{})) {
    // The responder captures this, so an Uploader must stay where it was built while its device
    // can still receive requests.
    device->set_responder([this](FakeUsbDevice& d, std::uint8_t, std::span<const std::uint8_t> req) {
      // The hook runs before the answer is made, so a change to silent or reply_delay already
      // applies to the request being handled.
      if (on_request) on_request(req);
      if (!silent) d.push_in(usb::kReplyIn, build_frame(req[0], req[3], Bytes{0, 0}), reply_delay);
    });
  }
  // The chunks as the logger received them: offset, length and data.
  std::vector<Chunk> received(const Bytes& image) const {
    std::vector<Chunk> out;
    for (const auto& req : device->written(usb::kCommandOut)) {
      // The payload starts with a 4-byte offset and a 2-byte length, both little-endian. The top
      // byte is widened first, because shifting a value of 0x80 or more by 24 would not fit an
      // int.
      const std::size_t offset = req[5] | (req[6] << 8) | (req[7] << 16) | (std::size_t{req[8]} << 24);
      const std::size_t n = req[9] | (req[10] << 8);
      // Five header bytes, six of offset and length and the checksum add 12 to the data.
      EXPECT_EQ(req.size(), n + 12);
      EXPECT_TRUE(std::equal(req.begin() + 11, req.end() - 1, image.begin() + static_cast<std::ptrdiff_t>(offset)));
      out.push_back({offset, n});
    }
    return out;
  }

  ManualClock clock;
  std::shared_ptr<FakeUsbDevice> device;
  std::shared_ptr<UsbLogger> logger;
  std::function<void(std::span<const std::uint8_t>)> on_request;
  std::chrono::milliseconds reply_delay{0};
  bool silent = false;
};

Bytes image_of(std::size_t n) {
  Bytes b(n);
  // Byte i is (7 + i) modulo 256, so data taken from a wrong offset shows, unless it is off by a
  // multiple of 256. The chunk at offset 490 starts with 497 - 256 = 241.
  std::iota(b.begin(), b.end(), std::uint8_t{7});
  return b;
}

TEST(SendChunks, ChunkSizeFollowsThePacketSize) {
  struct Case {
    bool high_speed;
    std::size_t length;
    std::vector<std::size_t> want;
  };
  // High speed uses 490 data bytes, a frame of 502 within a 512-byte packet; full speed uses 42, a
  // frame of 54 within 64 bytes.
  const Case cases[] = {{true, 982, {490, 490, 2}}, {false, 100, {42, 42, 16}}, {true, 100, {100}}};
  for (const auto& c : cases) {
    Uploader u(c.high_speed);
    const auto image = image_of(c.length);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    auto r = send_chunks(*u.logger, cmd::kConfigUploadChunk.spec, image, std::nullopt,
                         [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(lengths(u.received(image)), c.want);
    ASSERT_EQ(progress.size(), c.want.size());
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < progress.size(); ++i) {
      done += c.want[i];
      // Progress is reported after each chunk with the running sum: 982 bytes give 490, 980 and
      // 982 of 982.
      EXPECT_EQ(progress[i], std::make_pair(done, std::uint64_t{c.length}));
    }
  }
}

TEST(SendChunks, FirstFailureEndsTheUpload) {
  Uploader u(false);
  int requests = 0;
  u.on_request = [&](std::span<const std::uint8_t>) {
    // The second request gets no answer. At 42 bytes a chunk the 200 bytes would need five
    // requests, but only two go out and only the first is reported as progress.
    if (++requests == 2) u.silent = true;
  };
  const auto image = image_of(200);
  int calls = 0;
  auto r = send_chunks(*u.logger, cmd::kConfigUploadChunk.spec, image, std::nullopt,
                       [&](std::uint64_t, std::uint64_t) { ++calls; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::Transfer{usb::kReplyIn, TransferError::TimedOut{}}));
  EXPECT_EQ(u.device->written(usb::kCommandOut).size(), 2u);
  EXPECT_EQ(calls, 1);
}

TEST(SendChunks, ClassTimeOutsWithoutDeadline) {
  // A reply 4.9 s late is in time for a class-2 chunk (command time-out 5 s)
  // and late for a class-4 one only beyond 300 s.
  struct Case {
    frame::CommandSpec spec;
    std::chrono::milliseconds delay;
    bool ok;
  };
  const Case cases[] = {
      {cmd::kConfigUploadChunk.spec, 4900ms, true},
      {cmd::kConfigUploadChunk.spec, 5100ms, false},
      {cmd::kFirmwareUpdateChunk.spec, 299s, true},
      {cmd::kFirmwareUpdateChunk.spec, 301s, false},
      // A class-0 chunk command waits 5 s for its acknowledgement.
      {{8, 100, 0x0c, 0, false, false}, 4900ms, true},
      {{8, 100, 0x0c, 0, false, false}, 5100ms, false},
  };
  for (const auto& c : cases) {
    Uploader u(true);
    u.reply_delay = c.delay;
    // Ten bytes fit one chunk, so the outcome depends on a single reply delay. The progress
    // callback may be null.
    auto r = send_chunks(*u.logger, c.spec, image_of(10), std::nullopt, nullptr);
    EXPECT_EQ(r.has_value(), c.ok) << c.spec.code << " " << c.delay.count();
  }
}

TEST(SendChunks, DeadlinePassingDuringAChunk) {
  struct Case {
    const char* name;
    // Reply delay of chunk 2 (0-based 1) and whether the clock jumps past the
    // deadline while it is answered.
    std::chrono::milliseconds slow_reply;
    bool jump_past;
  };
  const Case cases[] = {
      {"reply of chunk 2 misses the deadline", 3s, false},
      {"chunk 2 is answered but the deadline passed meanwhile", 0ms, true},
  };
  for (const auto& c : cases) {
    Uploader u(false);
    // The deadline is a point in time for the whole upload. The firmware command's own 300 s
    // time-outs are far longer, so only these 2 s can end the upload.
    const auto deadline = u.clock.now() + 2s;
    int requests = 0;
    u.on_request = [&](std::span<const std::uint8_t>) {
      ++requests;
      u.reply_delay = requests == 2 ? c.slow_reply : 0ms;
      // Moves the clock exactly onto the deadline while chunk 2 is being answered without delay.
      // Reaching the deadline already counts as passing it, so chunks 3 and 4 are not sent.
      if (requests == 2 && c.jump_past) u.clock.advance(2s);
    };
    const auto image = image_of(42 * 4);
    auto r = send_chunks(*u.logger, cmd::kFirmwareUpdateChunk.spec, image, deadline, nullptr);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), UsbError(UsbError::Transfer{usb::kReplyIn, TransferError::TimedOut{}})) << c.name;
    // No chunk after the one during which the deadline passed.
    EXPECT_EQ(u.device->written(usb::kCommandOut).size(), 2u) << c.name;
  }
}

TEST(SendChunks, DeadlineAlreadyPassedSendsNothing) {
  Uploader u(true);
  // A deadline equal to the current time has passed. The error is the same reply time-out as for a
  // late answer, although no request was written.
  auto r = send_chunks(*u.logger, cmd::kFirmwareUpdateChunk.spec, image_of(10), u.clock.now(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::Transfer{usb::kReplyIn, TransferError::TimedOut{}}));
  EXPECT_TRUE(u.device->written(usb::kCommandOut).empty());
}

}  // namespace
}  // namespace kvusb::upload
