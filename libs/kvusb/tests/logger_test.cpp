/*
 * Drives transact(), which sends one request frame and reads its reply, against a fake USB device,
 * and checks which replies it accepts, how it pads and verifies them, and what a failure leaves
 * behind. Fixture joins a manual clock, the device and a UsbLogger. Tests queue replies beforehand
 * or install a responder, then inspect the result, the device's record of transfers and the
 * logger's abandoned sequence numbers. A new logger numbers its exchanges from 0, so replies
 * queued in advance must carry the number the coming exchange will use. The last test covers the
 * time-outs picked for each command class.
 */
#include "kvusb/logger.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kvusb/frame.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/usb/fake_device.hpp"

namespace kvusb::logger {
namespace {

using frame::build_frame;
using frame::CommandSpec;
using testkit::ManualClock;
using testkit::usb::Bytes;
using testkit::usb::FakeDeviceOptions;
using testkit::usb::FakeUsbDevice;
using testkit::usb::WriteScript;
using namespace std::chrono_literals;
namespace cmd = frame::commands;

constexpr auto kOut = usb::kCommandOut;
constexpr auto kIn = usb::kReplyIn;

// The member order matters: the device is built with a pointer to the clock and the logger with a
// pipe from the device, so the clock must be initialised first and destroyed last.
struct Fixture {
  explicit Fixture(UsbSettings settings = {}, FakeDeviceOptions options = {})
      : device(FakeUsbDevice::create(std::move(options), &clock)),
        logger(std::make_shared<UsbLogger>(device->make_pipe(), settings)) {}

  // Answers every request with the frame `reply(sequence, code, payload)` gives.
  template <class F>
  void answer(F reply) {
    device->set_responder([reply](FakeUsbDevice& d, std::uint8_t ep, std::span<const std::uint8_t> req) {
      // Five header bytes and the checksum make 6, the smallest frame. Anything shorter would put
      // the end of the payload range below before its start.
      if (ep != kOut || req.size() < 6) return;
      // The command code is little-endian in bytes 3 and 4, so 0x27 arrives as 0x27, 0x00.
      const std::uint16_t code = req[3] | (req[4] << 8);
      d.push_in(kIn, reply(req[0], code, Bytes(req.begin() + 5, req.end() - 1)));
    });
  }
  // Answers every request with an echoing frame of `payload_len` zero bytes.
  void echo(std::size_t payload_len) {
    answer([payload_len](std::uint8_t s, std::uint16_t code, const Bytes&) {
      return build_frame(s, code, Bytes(payload_len, 0));
    });
  }

  // Runs one exchange with the command's own minimum reply length. The write time-out is fixed at
  // 1000 ms; only the reply time-out varies between tests.
  std::expected<Reply, UsbError> run(const frame::Command& c, Bytes payload = {}, Millis reply_timeout = 1000ms) {
    return transact(*logger, c.spec, payload, c.min_reply, 1000ms, reply_timeout);
  }
  // Byte 0 of the newest request is its sequence number. At least one request must have been
  // written, since back() needs a non-empty list.
  std::uint8_t last_sequence() const { return device->written(kOut).back()[0]; }

  ManualClock clock;
  std::shared_ptr<FakeUsbDevice> device;
  std::shared_ptr<UsbLogger> logger;
};

TEST(Transact, ShortReplyIsPaddedAndCounted) {
  Fixture f;
  f.echo(1);  // 7 bytes: header, one status byte, checksum
  auto r = f.run(cmd::kReadStatus);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->received, 7u);
  ASSERT_EQ(r->bytes.size(), 17u);
  // The reply is filled up to the command's 17 bytes, so 17 - 7 = 10 zeros follow what arrived.
  // Callers must use received, not the size of bytes, to tell data from padding.
  EXPECT_EQ(Bytes(r->bytes.begin() + 7, r->bytes.end()), Bytes(10, 0));
  EXPECT_EQ(r->bytes[3], 0x27);
  // The request went out as one frame; the read asked for whole packets.
  EXPECT_EQ(f.device->written(kOut), std::vector<Bytes>{build_frame(0, 0x27, {})});
  EXPECT_EQ(f.device->read_lengths(kIn), std::vector<std::size_t>{512});
}

// The reply length of 17 is a lower bound for the buffer, not a limit: 20 payload bytes plus 6 of
// framing give 26, and nothing is cut off or padded.
TEST(Transact, LongerReplyIsKeptWhole) {
  Fixture f;
  f.echo(20);
  auto r = f.run(cmd::kReadStatus);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->received, 26u);
  EXPECT_EQ(r->bytes.size(), 26u);
}

TEST(Transact, LateReplyIsSkippedWithinTenSeconds) {
  for (const bool after_window : {false, true}) {
    Fixture f;
    // Exchange 0 gets no answer in time.
    auto first = f.run(cmd::kReadLockState, {}, 200ms);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), UsbError(UsbError::Transfer{kIn, TransferError::TimedOut{}}));
    // Its reply arrives late, then the reply of exchange 1.
    f.device->push_in(kIn, build_frame(0, 0x2b, Bytes{0xaa}));
    f.device->push_in(kIn, build_frame(1, 0x2b, Bytes{0xbb}));
    // The entry for sequence 0 must be at least 10 s old when the second exchange reads, so that
    // it no longer counts as abandoned.
    if (after_window) f.clock.advance(10s);
    auto second = f.run(cmd::kReadLockState);
    ASSERT_TRUE(second);
    // Within the window the late reply is recognised; after it, lenient
    // matching cannot tell it from an answer.
    EXPECT_EQ(second->bytes[5], after_window ? 0xaa : 0xbb) << after_window;
    // Within the window both frames are read, the late one being dropped. After it the first frame
    // ends the exchange and the reply of exchange 1 stays queued.
    EXPECT_EQ(f.device->queued(kIn), after_window ? 1u : 0u);
  }
}

// The lock state command does not compare sequence numbers by default: a reply numbered 0x99
// answers request 0, as long as 0x99 is not on the abandoned list.
TEST(Transact, LenientModeTakesRepliesWithoutSequence) {
  Fixture f;
  f.answer([](std::uint8_t, std::uint16_t code, const Bytes&) { return build_frame(0x99, code, Bytes{1}); });
  auto r = f.run(cmd::kReadLockState);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes[0], 0x99);
}

// The identity page command does match by sequence, even with default settings. Replies with
// another number are dropped and the read repeated, up to nine reads in one exchange.
TEST(Transact, ForeignRepliesWithResync) {
  struct Case {
    int foreign;
    bool own_after;
    bool ok;
  };
  // Up to 8 foreign replies are skipped; the ninth read ends the exchange.
  const Case cases[] = {{1, true, true}, {8, true, true}, {9, true, false}, {2, false, false}};
  for (const auto& c : cases) {
    Fixture f;
    // The foreign replies are numbered 0x70, 0x71 and so on, so the number in the error tells
    // which one was read last.
    for (int i = 0; i < c.foreign; ++i) f.device->push_in(kIn, build_frame(0x70 + i, 0x15, Bytes(128, 0)));
    if (c.own_after) f.device->push_in(kIn, build_frame(0, 0x15, Bytes(128, 0)));
    auto r = f.run(cmd::kReadIdentityPage);
    if (c.ok) {
      ASSERT_TRUE(r) << c.foreign;
      EXPECT_EQ(r->bytes[0], 0);
    } else {
      ASSERT_FALSE(r);
      // The error names the last foreign reply read: with nine of them 0x70 + 9 - 1 = 0x78, with
      // two 0x71. In the second case the third read times out, yet the mismatch is reported
      // instead of the time-out.
      const std::uint8_t last = 0x70 + std::min(c.foreign, 9) - 1;
      EXPECT_EQ(r.error(), UsbError(UsbError::Sequence{0, last, 0x15})) << c.foreign;
      EXPECT_EQ(f.logger->abandoned_count(), 1u);
    }
    // Eight foreign replies and the own one take 8 + 1 = 9 reads. With nine foreign replies the
    // count stays at 9, so the own reply behind them is never reached.
    EXPECT_EQ(f.device->read_lengths(kIn).size(), static_cast<std::size_t>(std::min(c.foreign + 1, 9)));
  }
}

// With resync_all the lock state command, lenient by default, also drops a reply whose number
// differs: 0x55 is passed over and the frame numbered 0 is taken.
TEST(Transact, ResyncAllMatchesEveryCommandBySequence) {
  Fixture f({.resync_all = true});
  f.device->push_in(kIn, build_frame(0x55, 0x2b, Bytes{1}));
  f.device->push_in(kIn, build_frame(0, 0x2b, Bytes{2}));
  auto r = f.run(cmd::kReadLockState);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes[5], 2);
}

// A zero time-out still makes one read, so a reply already queued could be picked up, but it
// spends no time. The sequence number is abandoned as after any other time-out.
TEST(Transact, ZeroReplyTimeOut) {
  Fixture f;
  const auto start = f.clock.now();
  auto r = f.run(cmd::kReadLockState, {}, 0ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::Transfer{kIn, TransferError::TimedOut{}}));
  EXPECT_EQ(f.clock.now(), start);
  EXPECT_EQ(f.device->read_lengths(kIn).size(), 1u);
  EXPECT_TRUE(f.logger->is_abandoned(0));
}

// Empty reads have the same limit as foreign replies: eight are skipped and the ninth read must
// bring data. A ninth empty read ends the exchange with a length error of 0 bytes against the
// minimum of 6.
TEST(Transact, EmptyReads) {
  for (const int empties : {8, 9}) {
    Fixture f;
    for (int i = 0; i < empties; ++i) f.device->push_in(kIn, Bytes{});
    f.device->push_in(kIn, build_frame(0, 0x2b, Bytes{1}));
    auto r = f.run(cmd::kReadLockState);
    if (empties == 8) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->received, 7u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), UsbError(UsbError::ReplyLength{0x2b, std::nullopt, 6, 0}));
      EXPECT_EQ(r.error().text(), "command 0x2b: reply has 0 bytes, expected 6");
      // The real reply was not read, which is why sequence 0 has to be remembered as abandoned:
      // the frame may still turn up in a later exchange.
      EXPECT_EQ(f.device->queued(kIn), 1u);
      EXPECT_TRUE(f.logger->is_abandoned(0));
    }
  }
}

TEST(Transact, NoFurtherReadAfterTheDeadline) {
  Fixture f;
  // An empty read arrives only as the reply time is up.
  f.device->push_in(kIn, Bytes{}, 1000ms);
  // This valid reply is ready at once behind the empty one, so only the deadline check can keep
  // the exchange from reading it.
  f.device->push_in(kIn, build_frame(0, 0x2b, Bytes{1}));
  auto r = f.run(cmd::kReadLockState, {}, 1000ms);
  ASSERT_FALSE(r);
  // The empty read did complete, so the result is a length error with 0 bytes and not a time-out.
  EXPECT_EQ(r.error(), UsbError(UsbError::ReplyLength{0x2b, std::nullopt, 6, 0}));
  EXPECT_EQ(f.device->read_lengths(kIn).size(), 1u);
}

// Once a foreign reply has been skipped, running out of time is reported as a sequence mismatch
// with the newest number seen, here 0x32, which the text prints as 50.
TEST(Transact, TimeOutAfterSkippedReplyReportsTheSequence) {
  Fixture f;
  f.device->push_in(kIn, build_frame(0x31, 0x15, Bytes(128, 0)));
  f.device->push_in(kIn, build_frame(0x32, 0x15, Bytes(128, 0)));
  auto r = f.run(cmd::kReadIdentityPage);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::Sequence{0, 0x32, 0x15}));
  EXPECT_EQ(r.error().text(), "command 0x15: reply sequence 50 does not match request 0");
}

// The sequence number is one byte: exchange 255 sends 255 and exchange 256 starts again at 0.
// Tests with more than 256 exchanges must compare numbers modulo 256.
TEST(Transact, SequenceWrapsAfter256Exchanges) {
  Fixture f;
  f.echo(1);
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(f.run(cmd::kReadLockState)) << i;
  const auto sent = f.device->written(kOut);
  ASSERT_EQ(sent.size(), 257u);
  EXPECT_EQ(sent[255][0], 255);
  EXPECT_EQ(sent[256][0], 0);
}

TEST(Transact, AbandonedListKeepsTheNewestEight) {
  Fixture f;
  // Sequence number i is abandoned at i * 100 ms. The ninth entry pushes out the oldest, so number
  // 0 is forgotten long before its 10 seconds are over.
  for (int i = 0; i < 9; ++i) {
    ASSERT_FALSE(f.run(cmd::kReadLockState, {}, 0ms));
    f.clock.advance(100ms);
  }
  EXPECT_EQ(f.logger->abandoned_count(), 8u);
  EXPECT_FALSE(f.logger->is_abandoned(0));
  for (std::uint8_t s = 1; s <= 8; ++s) EXPECT_TRUE(f.logger->is_abandoned(s)) << int(s);
  // Entries age out after 10 seconds, oldest first.
  f.clock.advance(10s - 800ms);
  EXPECT_FALSE(f.logger->is_abandoned(1));
  EXPECT_TRUE(f.logger->is_abandoned(2));
  EXPECT_EQ(f.logger->abandoned_count(), 7u);
  // The late reply of exchange 0 is now taken by lenient matching.
  f.device->push_in(kIn, build_frame(0, 0x2b, Bytes{0x5a}));
  auto r = f.run(cmd::kReadLockState);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes[5], 0x5a);
}

// However the write fails, the error names the command endpoint and the sequence number is both
// used up and abandoned.
TEST(Transact, WriteFailures) {
  struct Case {
    WriteScript script;
    UsbError error;
  };
  const Case cases[] = {
      {{.kind = WriteScript::Kind::Short, .count = 3},
       UsbError::Transfer{kOut, TransferError::Other{"short write"}}},
      {{.kind = WriteScript::Kind::Fail, .status = testkit::usb::Status::Stalled},
       UsbError::Transfer{kOut, TransferError::Stalled{}}},
      {{.kind = WriteScript::Kind::Hang}, UsbError::Transfer{kOut, TransferError::TimedOut{}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.echo(1);
    // The script affects one write only, so the second exchange below goes through and gets its
    // echo.
    f.device->script_write(kOut, c.script);
    auto r = f.run(cmd::kReadLockState);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(f.logger->is_abandoned(0));
    // The exchange lock was released and the logger stays usable.
    auto next = f.run(cmd::kReadLockState);
    ASSERT_TRUE(next) << next.error().text();
    // The failed exchange kept number 0; it is not handed out again.
    EXPECT_EQ(next->bytes[0], 1);
  }
}

TEST(Transact, ReadFailureIsWrapped) {
  Fixture f;
  f.device->push_in_status(kIn, testkit::usb::Status::Stalled);
  auto r = f.run(cmd::kReadLockState);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::Transfer{kIn, TransferError::Stalled{}}));
  EXPECT_TRUE(f.logger->is_abandoned(0));
}

// The reply checks of one exchange, in their order.
TEST(Transact, ReplyChecks) {
  auto frame_of = [](std::uint8_t s, std::uint16_t code, Bytes payload) { return build_frame(s, code, payload); };
  // The frame is taken by value, so each changed copy leaves good27 and good2b intact for the
  // other rows.
  auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  const CommandSpec echo_spec = cmd::kReadStatus.spec;        // 0x27, reply 17, echo check
  const CommandSpec plain_spec = cmd::kReadLockState.spec;    // 0x2b, reply 7, no echo check
  struct Case {
    const char* name;
    UsbSettings settings;
    CommandSpec spec;
    // The minimum length given to transact(), set apart from spec.reply_len, which is used for
    // padding and for the strict length check.
    std::size_t min;
    Bytes reply;
    std::optional<UsbError> error;
  };
  const Bytes good27 = frame_of(0, 0x27, Bytes{0});
  const Bytes good2b = frame_of(0, 0x2b, Bytes{0});
  // The order is echo, length, length field, checksum, and rows that break two rules show which
  // one is reported. The echo check compares only the low code byte, unless check_echo_word asks
  // for both and covers commands without an echo check too. A code too short to read counts as 0.
  // In "field before checksum" byte 1 says 8 for a 7-byte frame and the checksum is wrong as well,
  // yet the length field error wins.
  const Case cases[] = {
      {"echo: 3 bytes", {}, echo_spec, 1, {0, 3, 0}, UsbError::EchoMismatch{0x27, 0}},
      {"echo: 4 bytes, wrong", {}, echo_spec, 1, {0, 4, 0, 0x28}, UsbError::EchoMismatch{0x27, 0x28}},
      {"echo: 4 bytes, right", {}, echo_spec, 1, {0, 4, 0, 0x27}, std::nullopt},
      {"echo: word", {}, echo_spec, 1, with(good27, 3, 0x99), UsbError::EchoMismatch{0x27, 0x0099}},
      {"echo: high byte not checked", {}, echo_spec, 1, with(good27, 4, 0x01), std::nullopt},
      {"echo word: high byte", {.check_echo_word = true}, plain_spec, 1, with(good2b, 4, 0x01),
       UsbError::EchoMismatch{0x2b, 0x012b}},
      {"echo word: 4 bytes", {.check_echo_word = true}, plain_spec, 1, {0, 4, 0, 0x2b},
       UsbError::EchoMismatch{0x2b, 0}},
      {"echo before length", {}, echo_spec, 7, {0, 4, 0, 0x20}, UsbError::EchoMismatch{0x27, 0x20}},
      {"short with status", {}, plain_spec, 8, good2b, UsbError::ReplyLength{0x2b, 0, 8, 7}},
      {"short without status", {}, plain_spec, 6, {0, 5, 0, 0x2b, 0}, UsbError::ReplyLength{0x2b, std::nullopt, 6, 5}},
      {"strict length", {.strict_length = true}, echo_spec, 7, good27, UsbError::ReplyLength{0x27, 0, 17, 7}},
      {"length before field", {.check_length_field = true}, plain_spec, 8, with(good2b, 1, 9),
       UsbError::ReplyLength{0x2b, 0, 8, 7}},
      {"length field", {.check_length_field = true}, plain_spec, 6, with(good2b, 1, 9),
       UsbError::LengthField{0x2b, 9, 7}},
      {"length field right", {.check_length_field = true}, plain_spec, 6, good2b, std::nullopt},
      {"field before checksum", {.check_length_field = true, .check_checksum = true}, plain_spec, 6,
       with(with(good2b, 1, 8), 6, 0), UsbError::LengthField{0x2b, 8, 7}},
      {"checksum", {.check_checksum = true}, plain_spec, 6, with(good2b, 6, 0x11),
       UsbError::Checksum{static_cast<std::uint8_t>(good2b[6]), 0x11, 0x2b}},
      {"checksum: too short to hold a frame", {.check_checksum = true}, plain_spec, 4, {0, 0, 0, 0x2b, 0},
       UsbError::ReplyLength{0x2b, std::nullopt, 6, 5}},
      {"all checks off", {}, plain_spec, 6, with(with(with(good2b, 6, 0x11), 1, 99), 3, 0x77), std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture f(c.settings);
    f.device->push_in(kIn, c.reply);
    auto r = transact(*f.logger, c.spec, {}, c.min, 1s, 1s);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name << ": " << r.error().text();
      // A reply that arrived but failed its checks was consumed.
      EXPECT_FALSE(f.logger->is_abandoned(0)) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(r->received, c.reply.size()) << c.name;
      // A 4-byte reply to 0x27 still yields 17 bytes, while received stays 4.
      EXPECT_EQ(r->bytes.size(), std::max<std::size_t>(c.reply.size(), c.spec.reply_len)) << c.name;
    }
  }
}

TEST(Transact, ClassZeroEndsAReadLeftWaitingOnTheReplyEndpoint) {
  // Real time: another user waits on 0x82 when a class-0 command starts.
  auto device = FakeUsbDevice::create();
  auto logger = std::make_shared<UsbLogger>(device->make_pipe(), UsbSettings{});
  std::optional<std::expected<std::vector<std::uint8_t>, TransferError>> left_waiting;
  std::thread other([&] { left_waiting = logger->pipe().read(kIn, 64, 5s); });
  while (device->read_lengths(kIn).empty()) std::this_thread::sleep_for(1ms);
  // The reply comes well after the abort has ended the other read.
  device->set_responder([](FakeUsbDevice& d, std::uint8_t, std::span<const std::uint8_t> req) {
    d.push_in(kIn, build_frame(req[0], 0x2b, Bytes{4}), 300ms);
  });
  // Time-outs far beyond the reply's delay: a loaded machine (sanitizers,
  // parallel tests) must not turn the late reply into a time-out.
  auto r = transact(*logger, cmd::kReadLockState.spec, {}, 6, 5s, 5s);
  // Join before the first ASSERT: a failing one returns from the test, and destroying a joinable
  // thread ends the whole process. The join also makes left_waiting readable here without a lock.
  other.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->bytes[5], 4);
  ASSERT_TRUE(left_waiting);
  ASSERT_FALSE(*left_waiting);
  EXPECT_EQ(left_waiting->error(), TransferError::Aborted{});
}

TEST(Transact, ThreadsInterleaveSafely) {
  Fixture f;
  // Each reply carries the request's payload back, so a reply handed to the
  // wrong thread shows.
  f.answer([](std::uint8_t s, std::uint16_t code, const Bytes& payload) { return build_frame(s, code, payload); });
  constexpr int kPerThread = 150;
  // One counter per thread; each worker touches only its own element, so no lock is needed.
  std::vector<int> failures(2, 0);
  auto worker = [&](int id) {
    for (int i = 0; i < kPerThread; ++i) {
      const Bytes payload{static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(i)};
      auto r = transact(*f.logger, cmd::kKeyCommand.spec, payload, 6, 1s, 1s);
      // Two payload bytes and 6 of framing make 8. The id and the round, which stays below 256,
      // identify the request the reply belongs to.
      if (!r || r->received != 8 || r->bytes[5] != id || r->bytes[6] != i) ++failures[id];
    }
  };
  std::thread a(worker, 0);
  std::thread b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0}));
  // Every exchange drew its own sequence number.
  const auto sent = f.device->written(kOut);
  ASSERT_EQ(sent.size(), 2u * kPerThread);
  // Numbers are compared in the order written, so drawing a number and sending its frame must not
  // be split between threads. The 300 requests pass the wrap: request 256 carries 0.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i][0], static_cast<std::uint8_t>(i));
}

// The pair holds the write and the reply time-out. The upload finish waits the long reply time-out
// only for its reply, the firmware chunk uses the very long one for both, and the hardware page
// gets 1 s whatever the settings say.
TEST(ClassTimeouts, ByClass) {
  UsbSettings s;
  s.command_timeout = 5s;
  s.long_reply_timeout = 180s;
  s.very_long_timeout = 300s;
  EXPECT_EQ(class_timeouts(s, cmd::kReadLockState.spec), std::make_pair(Millis{5000}, Millis{5000}));
  EXPECT_EQ(class_timeouts(s, cmd::kReadHardwarePage.spec), std::make_pair(Millis{1000}, Millis{1000}));
  EXPECT_EQ(class_timeouts(s, cmd::kConfigUploadChunk.spec), std::make_pair(Millis{5000}, Millis{5000}));
  EXPECT_EQ(class_timeouts(s, cmd::kConfigUploadFinish.spec), std::make_pair(Millis{5000}, Millis{180000}));
  EXPECT_EQ(class_timeouts(s, cmd::kFirmwareUpdateChunk.spec), std::make_pair(Millis{300000}, Millis{300000}));
}

}  // namespace
}  // namespace kvusb::logger
