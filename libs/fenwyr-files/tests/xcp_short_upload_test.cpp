// Pairing short-upload answers with their requests over logged frames and
// bus database messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fenwyr_files/module_commands.hpp"
#include "fenwyr_files/xcp_short_upload.hpp"

namespace su = fenwyr_files::xcp_short_upload;
namespace mc = fenwyr_files::module_commands;
using dbc::model::DbcMessage;

namespace {

// Stamps count units of this length, so 1000000 to 1100000 is 100000 units or exactly 1.000 s, and
// 1100100 is 1.001 s.
constexpr double kTick = 1e-5;  // 10 µs
// Bit 56 lies above the four address bytes, so CCP address 0x2000 and XCP address 0x2000 give two
// different keys and cannot be taken for each other.
constexpr std::uint64_t kCcp = std::uint64_t{1} << 56;

struct Frame {
  bool tx;
  std::uint32_t stamp;
  std::uint8_t bus;
  std::uint32_t id;
  std::vector<std::uint8_t> data;
  // The helpers below put 1 here for a CAN frame; one case uses 3 to show that such a record never
  // answers a request, whatever its bytes are.
  std::uint8_t kind;
};

// A message with one short-upload signal per key (and a plain signal).
DbcMessage message(const std::vector<std::uint64_t>& keys) {
  DbcMessage m;
  // With no keys this is the only signal, which is what has_short_upload_signal must answer false
  // for.
  m.Items.emplace_back();  // a plain signal never pairs
  for (std::uint64_t k : keys) {
    auto& s = m.Items.emplace_back();
    // The service value marks the signal as a short upload and Mode holds the key that is compared
    // with the key of a waiting request.
    s.UDS = su::kShortUploadService;
    s.Mode = k;
  }
  return m;
}

Frame tx(std::uint32_t stamp, std::uint32_t id, std::vector<std::uint8_t> data, std::uint8_t bus = 0) {
  return {true, stamp, bus, id, std::move(data), 1};
}
Frame rx(std::uint32_t stamp, std::uint32_t id, std::vector<std::uint8_t> data, std::uint8_t bus = 0) {
  return {false, stamp, bus, id, std::move(data), 1};
}

// The first byte is the command and the second the number of bytes asked for, here 4. The last
// four bytes are the address, read most significant byte first whatever order the module uses.
const std::vector<std::uint8_t> kXcpRequest{0xF4, 0x04, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};  // key 0x1000
// 0xFF marks a good answer, and the four bytes after it are just as many as the request asks for.
const std::vector<std::uint8_t> kXcpAnswer{0xFF, 1, 2, 3, 4};

struct Case {
  const char* label;
  std::vector<Frame> frames;     // all but the last only feed the tracker
  std::vector<std::uint64_t> keys;  // of the last frame's message
  // Three outcomes occur: true with a key is a good answer, false with a key is an answer that
  // used up its request without giving a value, and false with 0 means that nothing was paired.
  su::ShortUploadResult want;    // the last frame's result
  // Tells a cancelled or answered request (0) from one that still waits (1) where the result alone
  // is the same.
  std::size_t pending_after;
};

TEST(XcpShortUpload, PairingCases) {
  // In the CCP rows byte 1 of the request is a counter that must come back in byte 2 of the
  // answer: 05 against 06 leaves the request waiting, 05 against 05 pairs. The wrap row spans 0x20
  // units, or 0.32 ms, across the 32-bit limit.
  const Case cases[] = {
      {"answer 1.000 s after the request", {tx(1000000, 0x100, kXcpRequest), rx(1100000, 0x101, kXcpAnswer)},
       {0x1000}, {true, 0x1000}, 0},
      {"answer 1.001 s after the request", {tx(1000000, 0x100, kXcpRequest), rx(1100100, 0x101, kXcpAnswer)},
       {0x1000}, {false, 0}, 1},
      {"a 7-byte request cancels",
       {tx(10, 0x100, kXcpRequest), tx(20, 0x100, {0xF4, 0x04, 0, 0, 0, 0, 0x10}), rx(30, 0x101, kXcpAnswer)},
       {0x1000}, {false, 0}, 0},
      {"another frame on the identifier cancels",
       {tx(10, 0x100, kXcpRequest), tx(20, 0x100, {0xFF, 0, 0, 0, 0, 0, 0, 0}), rx(30, 0x101, kXcpAnswer)},
       {0x1000}, {false, 0}, 0},
      {"CCP counter mismatch",
       {tx(10, 0x200, {0x0F, 0x05, 0x02, 0x00, 0x00, 0x00, 0x20, 0x00}), rx(20, 0x201, {0xFF, 0x00, 0x06, 1, 2})},
       {kCcp | 0x2000}, {false, 0}, 1},
      {"CCP counter match",
       {tx(10, 0x200, {0x0F, 0x05, 0x02, 0x00, 0x00, 0x00, 0x20, 0x00}), rx(20, 0x201, {0xFF, 0x00, 0x05, 1, 2})},
       {kCcp | 0x2000}, {true, kCcp | 0x2000}, 0},
      {"CCP error code consumes",
       {tx(10, 0x200, {0x0F, 0x05, 0x02, 0x00, 0x00, 0x00, 0x20, 0x00}), rx(20, 0x201, {0xFF, 0x33, 0x05, 1, 2})},
       {kCcp | 0x2000}, {false, kCcp | 0x2000}, 0},
      {"XCP FE answer consumes", {tx(10, 0x100, kXcpRequest), rx(20, 0x101, {0xFE, 0x22})}, {0x1000},
       {false, 0x1000}, 0},
      {"2 bytes for 4", {tx(10, 0x100, kXcpRequest), rx(20, 0x101, {0xFF, 0x01})}, {0x1000}, {false, 0x1000}, 0},
      {"an answer below FC is no answer", {tx(10, 0x100, kXcpRequest), rx(20, 0x101, {0xFB, 1, 2, 3, 4})}, {0x1000},
       {false, 0}, 1},
      {"stamp wraps 0xFFFFFFF0 to 0x10", {tx(0xFFFFFFF0u, 0x100, kXcpRequest), rx(0x10, 0x101, kXcpAnswer)},
       {0x1000}, {true, 0x1000}, 0},
      {"0x10 back to 0x05 is no wrap", {tx(0x10, 0x100, kXcpRequest), rx(0x05, 0x101, kXcpAnswer)}, {0x1000},
       {false, 0}, 1},
      {"two modules on one bus: the latest request whose key the message has",
       {tx(10, 0x100, kXcpRequest), tx(11, 0x110, {0xF4, 0x04, 0, 0, 0, 0, 0x20, 0}), rx(20, 0x101, kXcpAnswer)},
       {0x1000}, {true, 0x1000}, 1},
      {"two modules on one bus: the latest of both keys",
       {tx(10, 0x100, kXcpRequest), tx(11, 0x110, {0xF4, 0x04, 0, 0, 0, 0, 0x20, 0}), rx(20, 0x101, kXcpAnswer)},
       {0x1000, 0x2000}, {true, 0x2000}, 1},
      {"a request on another bus", {tx(10, 0x100, kXcpRequest, 1), rx(20, 0x101, kXcpAnswer, 0)}, {0x1000},
       {false, 0}, 1},
      {"a message without the key", {tx(10, 0x100, kXcpRequest), rx(20, 0x101, kXcpAnswer)}, {0x1001}, {false, 0},
       1},
      {"a record that is no CAN frame",
       {tx(10, 0x100, kXcpRequest), Frame{false, 20, 0, 0x101, kXcpAnswer, 3}}, {0x1000}, {false, 0}, 1},
  };
  for (const Case& c : cases) {
    // A new tracker for each case keeps requests left waiting by one case out of the next.
    auto tracker = su::new_tracker(kTick, true);
    const DbcMessage m = message(c.keys);
    su::ShortUploadResult last;
    for (const Frame& f : c.frames) {
      // The braces follow the order of the call (kind, direction, stamp, identifier, bus, data),
      // which is not the order of Frame. Sent frames go without a message, since only the received
      // frame needs its keys.
      last = su::match_response(tracker, {f.kind, f.tx, f.stamp, f.id, f.bus, f.data}, f.tx ? nullptr : &m);
    }
    EXPECT_EQ(last, c.want) << c.label;
    EXPECT_EQ(tracker.pending.size(), c.pending_after) << c.label;
  }
}

TEST(XcpShortUpload, FramesWithoutAMessageOrTrackerOff) {
  auto tracker = su::new_tracker(kTick, true);
  su::match_response(tracker, {1, true, 10, 0x100, 0, kXcpRequest}, nullptr);
  // Without a message there are no keys to compare, so the answer gives the default result and the
  // request stays waiting.
  EXPECT_EQ(su::match_response(tracker, {1, false, 20, 0x101, 0, kXcpAnswer}, nullptr), su::ShortUploadResult{});
  EXPECT_EQ(tracker.pending.size(), 1u);

  // With false as second argument the tracker records no request at all.
  auto off = su::new_tracker(kTick, false);
  su::match_response(off, {1, true, 10, 0x100, 0, kXcpRequest}, nullptr);
  EXPECT_TRUE(off.pending.empty());
  EXPECT_TRUE(su::has_short_upload_signal(message({1})));
  EXPECT_FALSE(su::has_short_upload_signal(message({})));
}

// The request the builder sends and the key the tracker derives from it
// agree, in either byte order (which gives two different keys).
TEST(XcpShortUpload, BuilderRequestKeyIsTrackerKey) {
  fenwyr_files::xml_net::ModulePollingItem item;
  item.signal.service_ident = 0x12345678;
  // 32 bits make the 4 bytes that the pending entry must show as its size.
  item.signal.bit_count = 32;
  // The address 0x12345678 is sent as 12 34 56 78 for Motorola and 78 56 34 12 for Intel. The key
  // reads these bytes as they stand, which gives 0x78563412 for Intel.
  for (const auto& [order, key] : {std::pair{fenwyr_files::xml_net::ModuleByteOrder::Motorola, 0x12345678ull},
                                  std::pair{fenwyr_files::xml_net::ModuleByteOrder::Intel, 0x78563412ull}}) {
    const auto request = mc::short_upload_request(item, order);
    auto tracker = su::new_tracker(kTick, true);
    su::match_response(tracker, {1, true, 10, 0x100, 2, request}, nullptr);
    // Fatal on failure, because the checks below index the first pending entry.
    ASSERT_EQ(tracker.pending.size(), 1u);
    EXPECT_EQ(tracker.pending[0].key, key);
    EXPECT_EQ(su::request_key(request), key);
    EXPECT_EQ(tracker.pending[0].size, 4);
    const DbcMessage m = message({key});
    // The answer must be on bus 2 like the request. The parentheses around the expected result
    // keep the macro from splitting it at the comma.
    EXPECT_EQ(su::match_response(tracker, {1, false, 20, 0x101, 2, kXcpAnswer}, &m), (su::ShortUploadResult{true, key}));
  }
}

}  // namespace
