// The logger emulator's USB face driven through the real exchange, upload
// and pipe code: what later logger tests rely on.

#include <gtest/gtest.h>

#include <numeric>

#include "emu_fixture.hpp"
#include "kvusb/frame.hpp"
#include "kvusb/logger/commands.hpp"
#include "kvusb/types.hpp"
#include "kvusb/upload.hpp"
#include "testkit/zvd_log.hpp"

namespace kvusb {
namespace {

using logger::Reply;
using logger::transact;
using testing::EmulatedLogger;
using testkit::emu::Bytes;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;
namespace cmd = frame::commands;
using namespace std::chrono_literals;

// Runs one exchange with the time-outs that the logger's settings give for this command's class.
// Transport and framing errors come back as the error value, while a refusal by the logger is an
// ordinary reply whose status the test has to read.
std::expected<Reply, UsbError> run(EmulatedLogger& e, const frame::Command& c, const Bytes& payload = {}) {
  const auto [send, reply] = logger::class_timeouts(e.logger->settings(), c.spec);
  return transact(*e.logger, c.spec, payload, c.min_reply, send, reply);
}

// Reads a little-endian 16-bit value. A reply opens with five bytes (sequence, two of length, two
// of code), so offset 5 is the start of its payload, where many commands put their status.
std::uint16_t u16_at(const Reply& r, std::size_t at) {
  return static_cast<std::uint16_t>(r.bytes[at] | (r.bytes[at + 1] << 8));
}

// Builds a payload from pairs of value and byte count, low byte first: {450, 4} becomes c2 01 00
// 00. Bits above the given width are dropped.
Bytes le(std::initializer_list<std::pair<std::uint64_t, int>> fields) {
  Bytes out;
  for (const auto& [v, n] : fields) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

// Sum of all bytes modulo 65536, the form in which both upload finish commands expect it.
std::uint16_t sum16(const Bytes& b) { return static_cast<std::uint16_t>(std::accumulate(b.begin(), b.end(), 0u)); }

// Runs the whole upload twice on fresh loggers, once with the right sum and once with a sum one
// too high.
TEST(Emulator, ConfigurationUploadAndReadBack) {
  for (const bool right_sum : {true, false}) {
    EmulatedLogger e;
    Bytes image(450);
    std::iota(image.begin(), image.end(), std::uint8_t{1});
    Bytes start = le({{image.size(), 4}});
    // The start payload is the size followed by image bytes 6 to 21. The logger reports these 16
    // bytes later as the identifier of the configuration.
    start.insert(start.end(), image.begin() + 6, image.begin() + 22);
    auto started = run(e, cmd::kConfigUploadStart, start);
    ASSERT_TRUE(started);
    EXPECT_EQ(u16_at(*started, 5), 0);
    ASSERT_TRUE(upload::send_chunks(*e.logger, cmd::kConfigUploadChunk.spec, image, std::nullopt, nullptr));
    // The image bytes add up to 51555, so the wrong sum is 51556 and still fits the two bytes.
    auto finished = run(e, cmd::kConfigUploadFinish, le({{sum16(image) + (right_sum ? 0 : 1), 2}}));
    ASSERT_TRUE(finished);
    EXPECT_EQ(u16_at(*finished, 5), right_sum ? 0 : 2);

    auto info = logger::read_config_info(*e.logger);
    ASSERT_TRUE(info);
    if (!right_sum) {
      // After a refused upload the logger reports no configuration at all, so there is nothing to
      // read back.
      EXPECT_EQ(info->size, 0u);
      continue;
    }
    EXPECT_EQ(info->size, 450u);
    EXPECT_TRUE(std::equal(info->identifier.begin(), info->identifier.end(), image.begin() + 6));
    // Read back in chunks of 200, 200 and 50; the logger keeps the position.
    Bytes back;
    for (const std::uint16_t n : {200, 200, 50}) {
      const auto c = cmd::config_readback_chunk(n);
      // The request names only a length and no offset. The chunks must therefore be asked for in
      // order, and a skipped or repeated request would shift everything after it.
      auto r = transact(*e.logger, c.spec, le({{n, 2}}), c.min_reply, 5s, 5s);
      ASSERT_TRUE(r);
      // Five header bytes and one checksum byte surround the data, so a chunk of 200 arrives as
      // 206 bytes.
      EXPECT_EQ(r->received, n + 6u);
      back.insert(back.end(), r->bytes.begin() + 5, r->bytes.begin() + 5 + n);
    }
    EXPECT_EQ(back, image);
  }
}

TEST(Emulator, FirmwareAcceptedThenRestarts) {
  EmuSetup s;
  s.reboot_time = 3s;
  EmulatedLogger e(s);
  Bytes image(testkit::emu::kFirmwareSize, 0);
  std::iota(image.begin(), image.begin() + 100, std::uint8_t{1});
  // Taken once from the test's clock before the upload starts, so a single limit covers all chunks
  // together.
  const auto deadline = e.clock.now() + e.logger->settings().very_long_timeout;
  ASSERT_TRUE(run(e, cmd::kFirmwareUpdateStart, le({{0, 4}, {image.size(), 4}})));
  std::uint64_t last_progress = 0;
  ASSERT_TRUE(upload::send_chunks(*e.logger, cmd::kFirmwareUpdateChunk.spec, image, deadline,
                                  [&](std::uint64_t done, std::uint64_t) { last_progress = done; }));
  // Progress counts image bytes, and the final call must report the full size.
  EXPECT_EQ(last_progress, image.size());
  auto finished = run(e, cmd::kFirmwareUpdateFinish, le({{sum16(image), 2}}));
  ASSERT_TRUE(finished) << finished.error().text();
  EXPECT_EQ(u16_at(*finished, 5), 0);
  // The logger is gone: the next command finds the device disconnected.
  auto gone = logger::read_firmware_version(*e.logger);
  ASSERT_FALSE(gone);
  // The failure already shows on the command endpoint: the request could not be written, so no
  // reply was awaited.
  EXPECT_EQ(gone.error(), UsbError(UsbError::Transfer{usb::kCommandOut, TransferError::Disconnected{}}));
  EXPECT_FALSE(e.logger->pipe().is_present());
  EXPECT_FALSE(e.emulator->present());
  // The restart runs on the test's own clock and takes no real time. The logger stays away until
  // the clock has moved by the full 3 s.
  e.clock.advance(3s);
  EXPECT_TRUE(e.emulator->present());
  // Read from the emulator's state and not through the pipe, which belongs to the device that went
  // away.
  EXPECT_EQ(e.emulator->state().version.build, s.version_after_update.build);
}

TEST(Emulator, FirmwareWithWrongSumIsRefused) {
  EmulatedLogger e;
  const Bytes image(testkit::emu::kFirmwareSize, 7);
  ASSERT_TRUE(run(e, cmd::kFirmwareUpdateStart, le({{0, 4}, {image.size(), 4}})));
  ASSERT_TRUE(upload::send_chunks(*e.logger, cmd::kFirmwareUpdateChunk.spec, image, std::nullopt, nullptr));
  // The image adds up to 7 * 524288, a multiple of 65536, so its 16-bit sum is 0 and the flipped
  // bit sends 1.
  auto finished = run(e, cmd::kFirmwareUpdateFinish, le({{sum16(image) ^ 1, 2}}));
  ASSERT_TRUE(finished);
  EXPECT_EQ(u16_at(*finished, 5), 1);
  // A refused image causes no restart: the device stays connected and answers the next command.
  EXPECT_TRUE(e.logger->pipe().is_present());
  EXPECT_TRUE(logger::read_firmware_version(*e.logger));
}

TEST(Emulator, SdSectorStream) {
  EmuSetup s;
  EmuLog built;
  built.bytes = testkit::ZvdLogBuilder(testkit::config_area_of(Bytes(100, 0x11)))
                    .sector(testkit::zvd_sector({testkit::sample_u32(3, 10, 42)}))
                    .build();
  EmuLog big;
  big.generated_size = 200ull * 1024 * 1024;  // sectors made on demand
  s.partitions = {{built, big}};
  EmulatedLogger e(s);
  const auto [first, last] = e.emulator->log_sectors(0, 0);
  ASSERT_EQ((last - first + 1) * 512ull, built.bytes.size());
  // The payload holds the first and last sector, both inclusive, and a 16-bit zero.
  ASSERT_TRUE(run(e, cmd::kStartSdStream, le({{first, 4}, {last, 4}, {0, 2}})));
  Bytes got;
  // A read may return less than the 32768 bytes asked for, so pieces are gathered until the log is
  // complete.
  while (got.size() < built.bytes.size()) {
    auto r = e.logger->pipe().read(usb::kSdStreamIn, 32768, 250ms);
    ASSERT_TRUE(r) << r.error().text();
    got.insert(got.end(), r->begin(), r->end());
  }
  EXPECT_EQ(got, built.bytes);
  // The stream ends by itself after the last requested sector, without a stop command.
  EXPECT_FALSE(e.emulator->sd_streaming());

  // The last sectors of the 200 MB log, then a stall after 700 bytes.
  const auto [bfirst, blast] = e.emulator->log_sectors(0, 1);
  // 200 MB divided by 512 bytes gives 409600 sectors.
  EXPECT_EQ(blast - bfirst + 1, 409600u);
  // Armed before the start command so that it applies to the stream about to begin. Two sectors
  // make 1024 bytes, and the stall leaves one whole sector and 188 bytes of the next.
  e.face.stall_sd_after(700);
  ASSERT_TRUE(run(e, cmd::kStartSdStream, le({{blast - 1, 4}, {blast, 4}, {0, 2}})));
  auto r = e.logger->pipe().read(usb::kSdStreamIn, 1024, 250ms);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 700u);
  EXPECT_EQ(Bytes(r->begin(), r->begin() + 512), e.emulator->sector(blast - 1));
  // To the reader a stalled stream looks like silence: the read times out, and the endpoint
  // reports no error of its own.
  EXPECT_EQ(e.logger->pipe().read(usb::kSdStreamIn, 1024, 250ms).error(), TransferError::TimedOut{});
  // Stop ends the stream on the logger's side.
  ASSERT_TRUE(run(e, cmd::kStopOperation));
  EXPECT_FALSE(e.emulator->sd_streaming());
}

TEST(Emulator, LiveFrames) {
  EmulatedLogger e;
  // Without a start command the live endpoint has nothing to deliver, so the read times out.
  EXPECT_EQ(e.logger->pipe().read(usb::kLiveIn, 512, 50ms).error(), TransferError::TimedOut{});
  ASSERT_TRUE(run(e, cmd::kStartLive, Bytes{1}));
  EXPECT_EQ(e.emulator->live_mode(), 1);
  for (int i = 0; i < 3; ++i) {
    auto frame = e.logger->pipe().read(usb::kLiveIn, 512, 50ms);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 512u);
  }
  ASSERT_TRUE(run(e, cmd::kStopLive, Bytes{0}));
  // A frame still waiting after the stop would make this read succeed.
  EXPECT_EQ(e.logger->pipe().read(usb::kLiveIn, 512, 50ms).error(), TransferError::TimedOut{});
}

TEST(Emulator, LockAndKeys) {
  EmuSetup s;
  s.locked = true;
  std::iota(s.challenge.begin(), s.challenge.end(), std::uint8_t{9});
  s.unlock_answer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EmulatedLogger e(s);
  EXPECT_EQ(run(e, cmd::kReadLockState)->bytes[5], 1);
  // Byte 5 is the first payload byte, here the first byte of the challenge, which counts up from
  // 9.
  EXPECT_EQ(run(e, cmd::kReadUnlockChallenge)->bytes[5], 9);
  // A wrong answer is reported as 1 and leaves the logger locked; the right one is reported as 0
  // and unlocks it, as the lock state read after each shows.
  EXPECT_EQ(run(e, cmd::kSendUnlockResponse, Bytes(10, 0))->bytes[5], 1);
  EXPECT_EQ(run(e, cmd::kReadLockState)->bytes[5], 1);
  EXPECT_EQ(run(e, cmd::kSendUnlockResponse, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})->bytes[5], 0);
  EXPECT_EQ(run(e, cmd::kReadLockState)->bytes[5], 0);
  ASSERT_TRUE(run(e, cmd::kKeyCommand, Bytes(16, 0x47)));
  EXPECT_EQ(e.emulator->key_commands(), std::vector<Bytes>{Bytes(16, 0x47)});
}

TEST(Emulator, CardLayoutCommands) {
  EmuSetup s;
  s.partitions = {{EmuLog{}, EmuLog{}}};
  EmulatedLogger e(s);
  EXPECT_EQ(u16_at(*run(e, cmd::kReadLogCount), 5), 2);
  // The third payload byte asks for three partitions and one byte for each follows. The status
  // record must then report the same number.
  ASSERT_EQ(u16_at(*run(e, cmd::kFormatCardPartitioned, Bytes{0, 0, 3, 10, 20, 30}), 5), 0);
  EXPECT_EQ(logger::read_status_record(*e.logger)->partitions, 3);
  // Partition numbers start at 0, so 2 is the last of the three, and a freshly formatted partition
  // holds no logs.
  EXPECT_EQ(u16_at(*run(e, cmd::kReadPartitionLogCount, Bytes{2}), 5), 0);
  ASSERT_EQ(u16_at(*run(e, cmd::kFormatCard, Bytes{0, 0}), 5), 0);
  EXPECT_EQ(logger::read_status_record(*e.logger)->partitions, 0);
  // Clock.
  ASSERT_TRUE(run(e, cmd::kSetClock, le({{0x61000000, 4}})));
  // The clock comes back as 00 00 00 61 in bytes 5 to 8, so its highest byte is byte 8.
  EXPECT_EQ(run(e, cmd::kReadClock)->bytes[8], 0x61);
}

// Each block builds its own logger, so sequence numbers start at 0 again and no armed fault or
// queued reply carries over.
TEST(Emulator, ReplyFaults) {
  {
    // A foreign sequence: a resync command skips it and times out waiting for its own.
    EmulatedLogger e;
    e.face.foreign_sequence_next(0x44);
    auto r = logger::read_identity_page(*e.logger);
    ASSERT_FALSE(r);
    // The error names the expected number 0, the last foreign number 0x44 and the command 0x15.
    EXPECT_EQ(r.error(), UsbError(UsbError::Sequence{0, 0x44, 0x15}));
  }
  {
    // A delayed reply: the exchange gives up, the next one skips the late reply.
    EmulatedLogger e;
    e.face.delay_next(6s);
    EXPECT_EQ(run(e, cmd::kReadLockState).error(), UsbError(UsbError::Transfer{usb::kReplyIn, TransferError::TimedOut{}}));
    // The late reply falls due during these 2 s and then lies in the queue ahead of the next
    // answer.
    e.clock.advance(2s);
    auto r = run(e, cmd::kReadMicroType);
    ASSERT_TRUE(r) << r.error().text();
    // Sequence number 1 and code 0x2e show that this is the second command's own reply and not the
    // late one, which has number 0.
    EXPECT_EQ(r->bytes[0], 1);
    EXPECT_EQ(r->bytes[3], 0x2e);
  }
  {
    // A repeated reply to a resync command is skipped by the next resync command.
    EmulatedLogger e;
    e.face.repeat_next(1);
    ASSERT_TRUE(logger::read_status_record(*e.logger));
    auto r = logger::read_status_record(*e.logger);
    ASSERT_TRUE(r);
    // An empty queue shows that the leftover copy was consumed and not merely passed over.
    EXPECT_EQ(e.face.device()->queued(usb::kReplyIn), 0u);
  }
  {
    // The length field is compared with the received size only when this option is set. Here it
    // claims 99 while 7 bytes came.
    EmulatedLogger e({}, {}, {.check_length_field = true});
    e.face.length_field_next(99);
    EXPECT_EQ(run(e, cmd::kReadLockState).error(), UsbError(UsbError::LengthField{0x2b, 99, 7}));
  }
  {
    EmulatedLogger e({}, {}, {.check_checksum = true});
    e.face.corrupt_checksum_next();
    auto r = run(e, cmd::kReadLockState);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<UsbError::Checksum>());
  }
  {
    EmulatedLogger e;
    e.face.stall_next();
    EXPECT_EQ(run(e, cmd::kReadLockState).error(), UsbError(UsbError::Transfer{usb::kReplyIn, TransferError::Stalled{}}));
    // The stall hits one exchange only, and the next works without any further step by the caller.
    EXPECT_TRUE(run(e, cmd::kReadLockState));
  }
  {
    // A malformed request is ignored by the logger.
    EmulatedLogger e;
    // Written straight to the pipe, past the exchange code. The length field is right, but the
    // last byte is 0 where the sum of 7, 0x2b and 1 would give 0x33.
    ASSERT_TRUE(e.logger->pipe().write(usb::kCommandOut, Bytes{0, 7, 0, 0x2b, 0, 1, 0}, 1s));
    EXPECT_EQ(e.face.malformed_requests(), 1);
    EXPECT_EQ(e.face.device()->queued(usb::kReplyIn), 0u);
  }
  {
    EmulatedLogger e;
    e.face.unplug();
    EXPECT_EQ(run(e, cmd::kReadLockState).error(),
              UsbError(UsbError::Transfer{usb::kCommandOut, TransferError::Disconnected{}}));
    EXPECT_FALSE(e.logger->pipe().is_present());
  }
}

TEST(Emulator, FullSpeedDevice) {
  EmulatedLogger e({}, {.high_speed = false});
  EXPECT_FALSE(e.logger->pipe().large_packets());
  const Bytes image(100, 3);
  Bytes start = le({{image.size(), 4}});
  // Pads the four size bytes to the full 20 of the start payload, which leaves an all-zero
  // identifier.
  start.resize(20, 0);
  ASSERT_TRUE(run(e, cmd::kConfigUploadStart, start));
  std::vector<std::uint64_t> progress;
  ASSERT_TRUE(upload::send_chunks(*e.logger, cmd::kConfigUploadChunk.spec, image, std::nullopt,
                                  [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); }));
  // On this slower device a chunk carries 42 image bytes, so 100 bytes take two full chunks and
  // one of 16. Progress is reported after each.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{42, 84, 100}));
  EXPECT_EQ(u16_at(*run(e, cmd::kConfigUploadFinish, le({{sum16(image), 2}})), 5), 0);
}

}  // namespace
}  // namespace kvusb
