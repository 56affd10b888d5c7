// The hardware-bus pass-through against the logger emulator: replies put
// together from pieces, the frame checks in their order, error replies, the
// read's length checks, the close retries and the write limit.

#include <gtest/gtest.h>

#include <numeric>

#include "emu_fixture.hpp"
#include "kvusb/hwbus.hpp"

namespace kvusb {
namespace {

using namespace hwbus;
using testing::EmulatedLogger;
using testkit::emu::EmuBusRead;
using testkit::emu::EmuSetup;
using namespace std::chrono_literals;

// Each byte holds its own position modulo 256, so data joined in the wrong order or with a gap
// would not compare equal.
Bytes counting(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), std::uint8_t{0});
  return b;
}

// Writes each value low byte first in the given number of bytes: {4, 2} becomes 04 00.
Bytes le_fields(std::initializer_list<std::pair<std::uint64_t, int>> fields) {
  Bytes out;
  for (const auto& [v, n] : fields) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

TEST(HwBus, ReplyInThreePiecesIsOneFrame) {
  EmulatedLogger e;
  e.emulator->push_bus2({{EmuBusRead::Kind::Data, counting(40)}});
  // Forty data bytes make a frame of 52, so the pieces are 3, 20 and the remaining 29 bytes. The
  // first ends right after the length field, before the code is known.
  e.face.pieces_next({3, 20});
  auto r = hwbus_read(*e.logger, 2);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->first, 0u);
  EXPECT_EQ(r->second, counting(40));
  // The three pieces were three reads.
  EXPECT_EQ(e.face.device()->read_lengths(usb::kReplyIn).size(), 3u);
}

TEST(HwBus, LengthFieldBounds) {
  // Frames of 6 and 1024 bytes are taken.
  {
    EmulatedLogger e;
    auto ping = hwbus_transact(*e.logger, kPing, {});
    ASSERT_TRUE(ping) << ping.error().text();
    EXPECT_EQ(ping->size(), 6u);
    // A read reply adds 12 bytes to its data: five of header, four of status, two of data length
    // and the checksum. So 1012 data bytes give exactly 1024, and the 1013 used below give 1025.
    e.emulator->push_bus2({{EmuBusRead::Kind::Data, counting(1012)}});
    auto read = hwbus_read(*e.logger, 2);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->second.size(), 1012u);
  }
  // Fields of 5 and 1025 fail at once.
  {
    EmulatedLogger e;
    e.face.length_field_next(5);
    auto ping = hwbus_transact(*e.logger, kPing, {});
    ASSERT_FALSE(ping);
    EXPECT_EQ(ping.error(), UsbError(UsbError::LengthField{kPing, 5, 6}));
    e.emulator->push_bus2({{EmuBusRead::Kind::Data, counting(1013)}});
    auto read = hwbus_read(*e.logger, 2);
    ASSERT_FALSE(read);
    // Only the code and the field are compared; the number of bytes received by then is left open.
    const auto* f = read.error().get<UsbError::LengthField>();
    ASSERT_NE(f, nullptr) << read.error().text();
    EXPECT_EQ(f->code, kRead);
    EXPECT_EQ(f->field, 1025);
  }
}

TEST(HwBus, ChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(testkit::emu::UsbFace&)> fault;
    std::uint16_t code;
    UsbError expected;
  };
  // Bit 0x8000 in the echoed code marks an error reply, so 0x8001 answers the ping, and the status
  // follows low byte first: 34 12 is 0x1234. An error reply without room for a status gives 55537.
  // The checksum row also sets the error bit, which shows that the sum is checked first. Three
  // payload bytes make the open reply 9 bytes long, one short of its 10.
  const std::vector<Case> cases = {
      {"short error reply", [](auto& f) { f.echo_next(0x8001), f.payload_next({}); }, kPing,
       UsbError::DeviceStatus{kPing, 55537}},
      {"error reply with status", [](auto& f) { f.echo_next(0x803d), f.payload_next({0x34, 0x12}); }, kOpen,
       UsbError::DeviceStatus{kOpen, 0x1234}},
      {"other echo", [](auto& f) { f.echo_next(0x02); }, kPing, UsbError::EchoMismatch{kPing, 0x02}},
      {"bad checksum before the error bit",
       [](auto& f) { f.echo_next(0x8001), f.corrupt_checksum_next(); }, kPing, UsbError::Checksum{0, 0, kPing}},
      {"open reply too short", [](auto& f) { f.payload_next({1, 0, 0}); }, kOpen,
       UsbError::ReplyLength{kOpen, std::nullopt, 10, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedLogger e;
    c.fault(e.face);
    // Starts as a success, so a ping that wrongly succeeds is caught by the ASSERT_FALSE below.
    std::expected<std::uint32_t, UsbError> r = 0u;
    if (c.code == kPing) {
      auto ping = hwbus_transact(*e.logger, kPing, {});
      if (!ping) r = std::unexpected(ping.error());
    } else {
      r = hwbus_open(*e.logger, 2);
    }
    ASSERT_FALSE(r);
    // The sums depend on the frame sent, so the zeros in the table are not compared; the relation
    // between the two sums is checked instead.
    if (const auto* sum = r.error().template get<UsbError::Checksum>()) {
      // The stored sum is the computed one plus one.
      EXPECT_EQ(static_cast<std::uint8_t>(sum->computed + 1), sum->stored);
      EXPECT_EQ(sum->code, kPing);
      EXPECT_TRUE(c.expected.is<UsbError::Checksum>());
    } else {
      EXPECT_EQ(r.error(), c.expected) << r.error().text();
    }
  }
}

TEST(HwBus, PingEchoedAsZeroIsAnswer) {
  EmulatedLogger e;
  e.face.echo_next(0);
  auto r = hwbus_transact(*e.logger, kPing, {});
  ASSERT_TRUE(r) << r.error().text();
  // Only the ping may be answered that way.
  e.face.echo_next(0);
  // The same zero echo that counted as an answer to the ping is a mismatch for the open.
  auto open = hwbus_open(*e.logger, 2);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), UsbError(UsbError::EchoMismatch{kOpen, 0}));
}

TEST(HwBus, ForeignFramesAreSkippedAndLateOnesReported) {
  EmulatedLogger e;
  // A stale reply of an earlier exchange, then ours.
  e.face.pieces_next({});
  auto first = hwbus_transact(*e.logger, kPing, {});
  ASSERT_TRUE(first);
  e.face.foreign_sequence_next(0x77);
  auto r = hwbus_transact(*e.logger, kPing, {});
  ASSERT_FALSE(r);
  // The only reply came with another number: skipped, then nothing more.
  EXPECT_EQ(r.error(), UsbError(UsbError::Transfer{usb::kReplyIn, TransferError::TimedOut{}}));
}

TEST(HwBus, AtMostEightForeignFramesAreSkipped) {
  for (const int foreign : {8, 9}) {
    SCOPED_TRACE(foreign);
    EmulatedLogger e;
    // Late replies of exchanges given up earlier wait ahead of ours.
    const Bytes stale{0x50, 6, 0, 0x01, 0, static_cast<std::uint8_t>(0x50 + 6 + 1)};
    for (int i = 0; i < foreign; ++i) e.face.device()->push_in(usb::kReplyIn, stale);
    auto r = hwbus_transact(*e.logger, kPing, {});
    if (foreign == 8) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ((*r)[0], 0);
    } else {
      ASSERT_FALSE(r);
      // The ninth foreign frame ends the exchange with a sequence error. Our request had number 0,
      // which is then marked as abandoned because its reply was never taken.
      EXPECT_EQ(r.error(), UsbError(UsbError::Sequence{0, 0x50, kPing}));
      EXPECT_TRUE(e.logger->is_abandoned(0));
    }
  }
}

TEST(HwBus, CutShortReplies) {
  struct Case {
    std::size_t keep;
    UsbError expected;
  };
  // Two bytes do not even hold the length field, so the smallest frame, 6, is reported as
  // expected. With eight, the 10 bytes of an open reply are: header, a four-byte value and the
  // checksum.
  const std::vector<Case> cases = {
      {2, UsbError::ReplyLength{kOpen, std::nullopt, 6, 2}},
      {8, UsbError::ReplyLength{kOpen, std::nullopt, 10, 8}},
  };
  for (const auto& c : cases) {
    EmulatedLogger e;
    e.face.truncate_next(c.keep);
    auto r = hwbus_open(*e.logger, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected) << r.error().text();
    EXPECT_TRUE(e.logger->is_abandoned(0));
  }
}

TEST(HwBus, ReadLengthChecks) {
  struct Case {
    Bytes payload;
    UsbError expected;
  };
  // In the first row the frame has 5 + 9 + 1 = 15 bytes, but a data length of 4 calls for 12 + 4 =
  // 16. In the second even an empty read would need 12.
  const std::vector<Case> cases = {
      // Status, length 4 and only three of the four bytes: 15 bytes.
      {le_fields({{0, 4}, {4, 2}, {0x414243, 3}}), UsbError::LengthField{kRead, 16, 15}},
      // No room for the length at all: 11 bytes.
      {le_fields({{0, 4}, {0, 1}}), UsbError::ReplyLength{kRead, std::nullopt, 12, 11}},
  };
  for (const auto& c : cases) {
    EmulatedLogger e;
    e.face.payload_next(c.payload);
    auto r = hwbus_read(*e.logger, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected) << r.error().text();
  }
}

TEST(HwBus, OpenWriteCloseReachTheBus) {
  EmulatedLogger e;
  auto open = hwbus_open(*e.logger, 1);
  ASSERT_TRUE(open) << open.error().text();
  EXPECT_EQ(*open, 1u);
  EXPECT_TRUE(e.emulator->bus_open(1));
  const std::string at = "ATI\r";
  auto w = hwbus_write(*e.logger, 1, Bytes(at.begin(), at.end()));
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(*w, 4u);
  // All four bytes count as written, but the emulator records the modem command without its
  // closing carriage return.
  EXPECT_EQ(e.emulator->modem_commands(), std::vector<std::string>{"ATI"});
  ASSERT_TRUE(hwbus_close(*e.logger, 1));
  EXPECT_FALSE(e.emulator->bus_open(1));
}

TEST(HwBus, WriteLimitKeepsTheFrameBuildable) {
  EmulatedLogger e;
  ASSERT_TRUE(hwbus_open(*e.logger, 2));
  // Four payload bytes go ahead of the data, so 65525 is what remains of the 65529 a frame can
  // hold.
  auto biggest = hwbus_write(*e.logger, 2, Bytes(65525, 'x'));
  ASSERT_TRUE(biggest) << biggest.error().text();
  EXPECT_EQ(*biggest, 65525u);
  const auto frames = e.face.device()->written(usb::kCommandOut).size();
  // 65526 is the first length refused. 65536 is included because it would become 0 if it were cut
  // to 16 bits.
  for (const std::size_t n : {std::size_t{65526}, std::size_t{65535}, std::size_t{65536}}) {
    auto refused = hwbus_write(*e.logger, 2, Bytes(n, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UsbError(UsbError::InvalidArgument{"HW bus data too long"}));
  }
  // An unchanged count shows that the refusal comes before anything is written to the device.
  EXPECT_EQ(e.face.device()->written(usb::kCommandOut).size(), frames);
}

TEST(HwBus, CloseRetriesEvery20msForTheBudget) {
  EmuSetup s;
  s.hwbus.close_refusals = -1;
  EmulatedLogger e(s);
  std::vector<Millis> sleeps;
  const auto start = e.clock.now();
  // The callback moves the test's clock by the requested pause. Without that the budget would
  // never run out and the retries would not end.
  auto r = hwbus_close_retry(*e.logger, 1, 20s, [&](Millis d) {
    sleeps.push_back(d);
    e.clock.advance(d);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::DeviceStatus{kClose, 7}));
  EXPECT_EQ(sleeps.size(), 1000u);
  EXPECT_TRUE(std::ranges::all_of(sleeps, [](Millis d) { return d == 20ms; }));
  EXPECT_GE(e.clock.now() - start, 20s);
  // 20 s in steps of 20 ms make 1000 pauses. The first attempt comes before any pause and one
  // follows each, which gives 1001 calls.
  EXPECT_EQ(e.emulator->hwbus_calls().size(), 1001u);
}

TEST(HwBus, CloseRetryEndsOnSuccessOrUnplug) {
  {
    EmuSetup s;
    s.hwbus.close_refusals = 3;
    EmulatedLogger e(s);
    int sleeps = 0;
    auto r = hwbus_close_retry(*e.logger, 1, 20s, [&](Millis d) {
      ++sleeps;
      e.clock.advance(d);
    });
    ASSERT_TRUE(r) << r.error().text();
    // Three refusals cost three pauses, and the fourth attempt succeeds well within the budget.
    EXPECT_EQ(sleeps, 3);
  }
  {
    EmulatedLogger e;
    e.face.unplug();
    int sleeps = 0;
    // A lost device is not retried, however large the budget. This callback leaves the clock
    // alone, as it must not be called at all.
    auto r = hwbus_close_retry(*e.logger, 1, 600s, [&](Millis) { ++sleeps; });
    ASSERT_FALSE(r);
    const auto* t = r.error().get<UsbError::Transfer>();
    ASSERT_NE(t, nullptr) << r.error().text();
    EXPECT_TRUE(t->error.is<TransferError::Disconnected>());
    EXPECT_EQ(sleeps, 0);
  }
}

}  // namespace
}  // namespace kvusb
