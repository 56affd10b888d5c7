/*
 * Builds BLF logs through BlfWriter and FrameEncoder, then picks the resulting bytes apart by hand
 * to check them. Most writer tests go through an in-memory stream whose bytes and cancel flag stay
 * reachable after the writer has taken its copy; the export tests at the end use the real
 * cancellable file writer. The path is open, which writes to the stream at once, then
 * append_object, which gathers objects into containers, then finish, which writes out what is
 * buffered and fills in the header at the front. Reading back rests on two helpers, one for
 * little-endian numbers and one that inflates the containers. The remaining tests check object
 * layouts and time arithmetic directly, without a file.
 */
#include "fenwyr_files/blf.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::blf {
namespace {

// --- A seekable in-memory stream with the export writer's cancel behaviour.
struct StreamError {
  std::string text;
};
enum class Origin { Start, End };

// Copies share the bytes and the cancel flag through the shared pointers, but each copy has its
// own position. A test can therefore keep one copy, hand another to the writer, and still see what
// was written or cancel it midway.
class MemoryStream {
 public:
  MemoryStream() : data_(std::make_shared<std::vector<std::uint8_t>>()), cancel_(std::make_shared<bool>(false)) {}
  std::expected<void, StreamError> write_all(std::span<const std::uint8_t> bytes) {
    if (*cancel_) return std::unexpected(StreamError{"Export cancelled"});
    // Grows the buffer only when the write runs past its end. Overwriting the header at the front
    // must leave the containers behind it untouched.
    if (data_->size() < pos_ + bytes.size()) data_->resize(pos_ + bytes.size());
    std::memcpy(data_->data() + pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
    return {};
  }
  std::expected<void, StreamError> flush() {
    if (*cancel_) return std::unexpected(StreamError{"Export cancelled"});
    return {};
  }
  // Moves the position without looking at the cancel flag, so a cancelled export fails at its next
  // write or flush and not here. Seeking from End adds the offset to the current size, so an
  // offset of 0 lands just behind the last byte.
  std::expected<std::uint64_t, StreamError> seek(std::int64_t offset, Origin from) {
    pos_ = static_cast<std::size_t>((from == Origin::Start ? 0 : static_cast<std::int64_t>(data_->size())) + offset);
    return pos_;
  }
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  std::shared_ptr<bool> cancel_;
  std::size_t pos_ = 0;
};
// Checks at compile time that the test stream meets the concept the writer asks of its stream, so
// a mismatch shows up here and not deep inside the template.
static_assert(BlfStream<MemoryStream>);

// Reads a little-endian number by starting at its highest byte: the bytes 10 27 give 0x27, then
// 0x27 << 8 | 0x10 = 0x2710, which is 10,000. The at() call throws when a file is too short, so a
// truncated result fails the test instead of reading past the vector. The value holds at most 8
// bytes.
std::uint64_t le(const std::vector<std::uint8_t>& d, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d.at(at + static_cast<std::size_t>(i));
  return v;
}

// One container as read back: the size its header states, its inflated content, and the number of
// zero bytes that followed it.
struct Container {
  std::uint32_t object_size;
  std::vector<std::uint8_t> data;
  std::size_t padding;
};

// Splits a file into its containers, checking their framing on the way.
std::vector<Container> containers(const std::vector<std::uint8_t>& file) {
  std::vector<Container> out;
  std::size_t pos = kFileHeaderSize;
  while (pos < file.size()) {
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(pos), file.begin() + static_cast<std::ptrdiff_t>(pos) + 4), "LOBJ");
    EXPECT_EQ(le(file, pos + 4, 2), 16u);
    EXPECT_EQ(le(file, pos + 6, 2), 1u);
    EXPECT_EQ(le(file, pos + 12, 4), 10u);
    EXPECT_EQ(le(file, pos + 16, 2), 2u);
    const auto size = static_cast<std::uint32_t>(le(file, pos + 8, 4));
    const auto usize = le(file, pos + 24, 8);
    // The stated size covers the 32 header bytes and the compressed data but not the padding, so
    // the compressed length is what remains after the header.
    const std::size_t n = size - 32;
    std::vector<std::uint8_t> data(usize);
    // On input dlen is the room in the buffer, on output the number of bytes produced. uncompress
    // also succeeds when the data turns out shorter than the buffer, so the length is compared
    // separately.
    uLongf dlen = static_cast<uLongf>(usize);
    EXPECT_EQ(uncompress(data.data(), &dlen, file.data() + pos + 32, static_cast<uLong>(n)), Z_OK);
    EXPECT_EQ(dlen, usize);
    // The stream must be a zlib stream (RFC 1950 header).
    EXPECT_EQ(file[pos + 32] & 0x0F, 8);
    // The padding is the remainder itself, not what is needed to reach a multiple of four. With n
    // = 5 there is 1 zero byte and the next container starts 38 bytes on, not 40.
    for (std::size_t k = 0; k < n % 4; ++k) EXPECT_EQ(file.at(pos + 32 + n + k), 0) << "container padding";
    out.push_back({size, std::move(data), n % 4});
    pos += 32 + n + n % 4;
  }
  // The walk has to end exactly at the end of the file; stray bytes or a wrong padding count would
  // show up here or as a missing signature.
  EXPECT_EQ(pos, file.size());
  return out;
}

using namespace std::chrono_literals;
const DateTime kStart = std::chrono::local_days{2026y / 12 / 16} + 13h + 45min + 30s + 250ms;

// Consumes the writer and returns the finished bytes. The position check matters because finish
// goes back to the front to fill in the header and must return to the end before giving up the
// stream. On failure the result is empty, after the expectation has already been recorded.
std::vector<std::uint8_t> finish(BlfWriter<MemoryStream>&& w) {
  auto s = std::move(w).finish();
  EXPECT_TRUE(s);
  if (!s) return {};
  EXPECT_EQ(s->pos_, s->data_->size()) << "handed back at the end of the file";
  return *s->data_;
}

// Without objects the file is the 144-byte header alone. Both size fields count the header itself,
// so they read 144 and not 0, and the end time equals the start time.
TEST(BlfWriter, EmptyLogIsJustTheHeader) {
  auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, false);
  ASSERT_TRUE(w);
  const auto file = finish(std::move(*w));
  ASSERT_EQ(file.size(), 144u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "LOGG");
  EXPECT_EQ(le(file, 4, 4), 144u);
  EXPECT_EQ(le(file, 8, 8), 0u);
  EXPECT_EQ(le(file, 16, 8), 144u);  // file size
  EXPECT_EQ(le(file, 24, 8), 144u);  // uncompressed size
  EXPECT_EQ(le(file, 32, 4), 0u);
  EXPECT_EQ(le(file, 36, 4), 0u);
  // 2026-12-16 was a Wednesday (3).
  const std::vector<std::uint64_t> fields = {2026, 12, 3, 16, 13, 45, 30, 250};
  // The start time sits at offset 40 and the end time at 56, each as eight 16-bit fields: year,
  // month, weekday, day, hour, minute, second and millisecond. For i = 2 the offsets are 44 and
  // 60, and both hold weekday 3.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(le(file, 40 + 2 * static_cast<std::size_t>(i), 2), fields[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(le(file, 56 + 2 * static_cast<std::size_t>(i), 2), fields[static_cast<std::size_t>(i)]) << i;
  }
  for (std::size_t i = 72; i < 144; ++i) EXPECT_EQ(file[i], 0);
}

// An FD object with 5 data bytes takes 72 + 5 = 77 bytes. With padding on, 77 % 4 = 1 zero byte
// follows it, giving 78 and not 80. Objects thus follow the same remainder rule as containers, and
// the uncompressed total in the header includes that byte.
TEST(BlfWriter, PaddingAndTotalsFollowTheObjectSize) {
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  CanFrame fd;
  fd.fd = true;
  fd.length = 5;
  fd.id = 0x123;
  fd.data = data;
  for (bool unpadded : {false, true}) {
    auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, unpadded);
    ASSERT_TRUE(w);
    FrameEncoder enc(false);
    const auto obj = enc.encode(fd, 2'000'000'000);
    ASSERT_EQ(obj.size(), 77u);
    ASSERT_TRUE(w->append_object(obj, 2'000'000'000));
    EXPECT_EQ(w->objects().total(), unpadded ? 77u : 78u);
    const auto file = finish(std::move(*w));
    EXPECT_EQ(le(file, 16, 8), file.size());
    EXPECT_EQ(le(file, 24, 8), unpadded ? 144u + 77 : 144u + 78);
    EXPECT_EQ(le(file, 32, 4), 1u);
    // Last object time: start + 2 s.
    EXPECT_EQ(le(file, 56 + 12, 2), 32u);
    // The two seconds turn 30 into 32, while the start's 250 ms must carry over unchanged.
    EXPECT_EQ(le(file, 56 + 14, 2), 250u);
    const auto cs = containers(file);
    ASSERT_EQ(cs.size(), 1u);
    ASSERT_EQ(cs[0].data.size(), unpadded ? 77u : 78u);
    EXPECT_TRUE(std::equal(obj.begin(), obj.end(), cs[0].data.begin()));
    if (!unpadded) {
      EXPECT_EQ(cs[0].data[77], 0);
    }
  }
}

TEST(BlfWriter, ContainerHoldsUpToTheLimit) {
  // Unpadded objects summing to exactly 10,485,759 bytes stay in one
  // container; one more byte starts a second one before that object.
  std::vector<std::uint8_t> big(1'000'000, 0xAB);
  // Fills the container to the byte: 10,485,759 - 9,000,000 leaves 1,485,759.
  std::vector<std::uint8_t> rest(kContainerLimit - 9 * big.size(), 0xCD);
  std::vector<std::uint8_t> one(1, 0xEF);
  auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, true);
  ASSERT_TRUE(w);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(w->append_object(big, 10));
  ASSERT_TRUE(w->append_object(rest, 20));
  // Reaching the limit exactly does not close the container; the next object that no longer fits
  // does.
  EXPECT_EQ(w->objects().buffered(), kContainerLimit);
  ASSERT_TRUE(w->append_object(one, 5));
  EXPECT_EQ(w->objects().buffered(), 1u);
  // An object larger than the limit still goes in whole.
  std::vector<std::uint8_t> huge(kContainerLimit + 10, 0x11);
  // The single buffered byte and this object do not fit together, so the byte is closed off as a
  // container of its own. The oversized object then forms the third container unsplit.
  ASSERT_TRUE(w->append_object(huge, 30));
  const auto file = finish(std::move(*w));
  const auto cs = containers(file);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].data.size(), kContainerLimit);
  EXPECT_EQ(cs[1].data.size(), 1u);
  EXPECT_EQ(cs[2].data.size(), huge.size());
  // Nine big objects, the rest, the single byte and the oversized one make 12.
  EXPECT_EQ(le(file, 32, 4), 12u);
  EXPECT_EQ(le(file, 24, 8), 144u + kContainerLimit + 1 + huge.size());
}

TEST(BlfWriter, ContainerPaddingIsCompressedLengthModFour) {
  // Different contents give different compressed lengths; every one must be
  // framed as 32 + n with n mod 4 zero bytes after it.
  std::set<std::size_t> paddings;
  for (int seed = 0; seed < 24; ++seed) {
    std::vector<std::uint8_t> obj(40 + static_cast<std::size_t>(seed) * 7);
    std::uint32_t x = 12345u + static_cast<std::uint32_t>(seed);
    // A pseudo-random generator with fixed seeds gives the same bytes on each run. Such bytes
    // hardly compress, so the compressed length follows the object's length, and growing that by 7
    // per seed moves it through the different remainders.
    for (auto& b : obj) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, true);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->append_object(obj, 0));
    const auto file = finish(std::move(*w));
    const auto cs = containers(file);
    ASSERT_EQ(cs.size(), 1u);
    // As 32 is a multiple of four, the stated size and the compressed length leave the same
    // remainder, so a reader can tell the padding from the size field alone.
    EXPECT_EQ(cs[0].object_size % 4, cs[0].padding);
    paddings.insert(cs[0].padding);
  }
  EXPECT_EQ(paddings.size(), 4u) << "every padding length occurs";
}

// In legacy mode -0.5 s is stored as a negative number in an unsigned field. Taken as unsigned it
// would be an enormous offset and push the end time far into the future, so the 16 bytes of the
// end time must equal those of the start.
TEST(BlfWriter, LegacyTimesBeforeTheStartDoNotMoveTheEndTime) {
  auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, true);
  ASSERT_TRUE(w);
  FrameEncoder enc(true);
  CanFrame f;
  f.length = 0;
  const std::uint64_t ts = frame_timestamp_ns(-0.5, true);
  ASSERT_TRUE(w->append_object(enc.encode(f, ts), ts));
  const auto file = finish(std::move(*w));
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(file[40 + i], file[56 + i]) << i;
}

TEST(BlfWriter, CancelledStreamFailsOpenAndFinish) {
  MemoryStream cancelled;
  *cancelled.cancel_ = true;
  // The writer receives a copy, but the shared flag makes its first write fail, and the shared
  // buffer shows that nothing was stored.
  auto w = BlfWriter<MemoryStream>::open(cancelled, kStart, false);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text, "Export cancelled");
  EXPECT_TRUE(cancelled.data_->empty());

  MemoryStream s;
  // Keeps hold of the flag so the export can be cancelled after the writer has been opened and has
  // accepted an object.
  auto flag = s.cancel_;
  auto w2 = BlfWriter<MemoryStream>::open(s, kStart, false);
  ASSERT_TRUE(w2);
  CanFrame f;
  FrameEncoder enc(false);
  ASSERT_TRUE(w2->append_object(enc.encode(f, 0), 0));
  *flag = true;
  auto done = std::move(*w2).finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text, "Export cancelled");
  // The header place is still zero: no valid header was written.
  EXPECT_EQ((*s.data_)[0], 0);
}

// The channel goes into the object as given, without the step from bus to channel that frames get,
// where bus 2 becomes channel 3. The time is multiplied by 1000 on the way, so 1500 is stored as
// 1,500,000.
TEST(BlfWriter, LinSendErrorKeepsTheGivenChannel) {
  auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, false);
  ASSERT_TRUE(w);
  ASSERT_TRUE(append_lin_send_error(*w, 0x21, 1500, 3, 9));
  const auto file = finish(std::move(*w));
  const auto cs = containers(file);
  ASSERT_EQ(cs.size(), 1u);
  const auto& o = cs[0].data;
  ASSERT_EQ(o.size(), 40u);
  EXPECT_EQ(le(o, 12, 4), 15u);
  EXPECT_EQ(le(o, 24, 8), 1'500'000u);
  EXPECT_EQ(le(o, 32, 2), 3u);
  EXPECT_EQ(o[34], 0x21);
  EXPECT_EQ(o[35], 9);
}

// --- Object layouts ---------------------------------------------------------

void expect_header(const std::vector<std::uint8_t>& o, std::uint32_t type, std::uint32_t size, std::uint16_t version,
                   std::uint64_t ts) {
  // A fatal assertion in a helper leaves only the helper, so the calling test carries on. Here it
  // keeps the field reads below from running on an object of the wrong size.
  ASSERT_EQ(o.size(), size);
  EXPECT_EQ(std::string(o.begin(), o.begin() + 4), "LOBJ");
  EXPECT_EQ(le(o, 4, 2), 32u);
  EXPECT_EQ(le(o, 6, 2), 1u);
  EXPECT_EQ(le(o, 8, 4), size);
  EXPECT_EQ(le(o, 12, 4), type);
  EXPECT_EQ(le(o, 16, 4), 2u);
  EXPECT_EQ(le(o, 20, 2), 0u);
  EXPECT_EQ(le(o, 22, 2), version);
  EXPECT_EQ(le(o, 24, 8), ts);
}

// Copies the encoded bytes into a vector, so a result stays usable whatever the encoder does next.
std::vector<std::uint8_t> encoded(FrameEncoder& enc, const BusFrame& f, std::uint64_t ts = 7000) {
  const auto s = enc.encode(f, ts);
  return {s.begin(), s.end()};
}

// The object is 48 bytes: the 32-byte header and 16 more, the last 8 of them data. An extended ID
// is marked by its top bit, so 0x1ABCDEF becomes 0x81ABCDEF while the standard 0x7FF stays as it
// is. The stated length is kept even when fewer bytes are supplied, and the missing ones are zero.
TEST(BlfObjects, CanMessage) {
  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  FrameEncoder enc(false);
  struct Case {
    CanFrame f;
    std::uint8_t flags;
    std::uint32_t id;
    std::vector<std::uint8_t> bytes;
  };
  CanFrame base;
  base.id = 0x1ABCDEF;
  base.extended = true;
  base.length = 3;
  base.bus = 1;
  base.data = data;
  CanFrame tx = base;
  tx.transmitted = true;
  tx.extended = false;
  tx.id = 0x7FF;
  // A remote frame keeps its length of 8 although it carries no data.
  CanFrame remote = base;
  remote.remote = true;
  remote.length = 8;
  remote.data = {};
  CanFrame short_data = base;
  short_data.length = 8;
  short_data.data = std::span(data, 2);
  const std::vector<Case> cases = {
      {base, 0x00, 0x81ABCDEF, {1, 2, 3, 0, 0, 0, 0, 0}},
      {tx, 0x01, 0x7FF, {1, 2, 3, 0, 0, 0, 0, 0}},
      {remote, 0x80, 0x81ABCDEF, {0, 0, 0, 0, 0, 0, 0, 0}},
      {short_data, 0x00, 0x81ABCDEF, {1, 2, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto o = encoded(enc, c.f);
    expect_header(o, 1, 48, 0, 7000);
    EXPECT_EQ(le(o, 32, 2), 2u);  // bus 1 is channel 2
    EXPECT_EQ(o[34], c.flags);
    EXPECT_EQ(o[35], c.f.length);
    EXPECT_EQ(le(o, 36, 4), c.id);
    EXPECT_EQ(std::vector<std::uint8_t>(o.begin() + 40, o.end()), c.bytes);
  }
  CanFrame too_long = base;
  too_long.length = 9;
  EXPECT_TRUE(enc.encode(too_long, 0).empty()) << "a classic frame with DLC 9 is not written";
}

// FD frames can hold only certain lengths, so a length is rounded up to the next one: 9 becomes 12
// with code 9, 25 becomes 32 with code 13. Anything above 64 is cut to 64, as the case with 200
// shows. The object is 72 bytes plus the rounded length.
TEST(BlfObjects, CanFdMessage) {
  std::vector<std::uint8_t> data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  FrameEncoder enc(false);
  struct Case {
    std::uint8_t bytes;
    std::size_t available;
    std::uint8_t code;
    std::uint8_t length;
  };
  const std::vector<Case> cases = {{0, 64, 0, 0},   {5, 64, 5, 5},    {8, 64, 8, 8},    {9, 64, 9, 12},
                                   {13, 13, 10, 16}, {20, 64, 11, 20}, {24, 64, 12, 24}, {25, 64, 13, 32},
                                   {33, 64, 14, 48}, {49, 64, 15, 64}, {64, 64, 15, 64}, {200, 64, 15, 64}};
  for (const Case& c : cases) {
    CanFrame f;
    f.fd = true;
    f.id = 0x18DAF110;
    f.extended = true;
    f.length = c.bytes;
    f.data = std::span(data.data(), c.available);
    // Odd lengths switch the bit rate and even ones do not, so the table covers both: 5 expects
    // 0x3000 and 8 expects 0x1000.
    f.bit_rate_switch = c.bytes % 2 == 1;
    f.transmitted = true;
    const auto o = encoded(enc, f);
    expect_header(o, 101, 72u + c.length, 0, 7000);
    EXPECT_EQ(o[32], 1);  // channel
    EXPECT_EQ(o[33], c.code) << int(c.bytes);
    EXPECT_EQ(o[34], c.length);
    EXPECT_EQ(o[35], 0);
    EXPECT_EQ(le(o, 36, 4), 0x98DAF110u);
    EXPECT_EQ(le(o, 44, 4), f.bit_rate_switch ? 0x3000u : 0x1000u);
    EXPECT_EQ(o[66], 1);  // direction
    // Bytes added by rounding up come from the supplied data as far as it reaches, and are zero
    // after that. A length of 9 with 64 bytes available yields twelve real bytes; 13 with just 13
    // available yields thirteen and three zeros.
    for (std::size_t i = 0; i < c.length; ++i)
      EXPECT_EQ(o[72 + i], i < std::min<std::size_t>(c.length, c.available) ? data[i] : 0) << int(c.bytes) << ":" << i;
  }
  // Thirteen bytes: DLC code 10, sixteen data bytes, the last three zero.
  CanFrame thirteen;
  thirteen.fd = true;
  thirteen.length = 13;
  thirteen.data = std::span(data.data(), 13);
  const auto o = encoded(enc, thirteen);
  EXPECT_EQ(o.size(), 88u);
  EXPECT_EQ(o[33], 10);
  EXPECT_EQ(o[72 + 12], 13);
  EXPECT_EQ(o[72 + 13], 0);
  EXPECT_EQ(o[72 + 15], 0);
  // A remote frame keeps its remote flag.
  CanFrame remote = thirteen;
  remote.remote = true;
  // The remote bit 0x10 is added to the 0x1000 that these FD frames carry.
  EXPECT_EQ(le(encoded(enc, remote), 44, 4), 0x1010u);
}

// Codes 1 to 5 have their own control byte; 0 and the unlisted 9 share 0x83. The error flag adds
// 0x40, turning 0x83 into 0xC3, but legacy mode ignores the flag and keeps 0x84 for code 4.
TEST(BlfObjects, CanErrorFrame) {
  struct Case {
    std::uint8_t code;
    bool error_flag;
    bool legacy;
    std::uint8_t control;
  };
  const std::vector<Case> cases = {
      {0, false, false, 0x83}, {1, false, false, 0x80}, {2, false, false, 0x81}, {3, false, false, 0x82},
      {4, false, false, 0x84}, {5, false, false, 0x87}, {9, false, false, 0x83}, {0, true, false, 0xC3},
      {4, true, false, 0xC4}, {4, true, true, 0x84},
  };
  for (const Case& c : cases) {
    FrameEncoder enc(c.legacy);
    const auto o = encoded(enc, CanErrorFrame{0, c.error_flag, c.code});
    expect_header(o, 73, 64, 0, 7000);
    EXPECT_EQ(le(o, 32, 2), 1u);  // bus 0 is channel 1
    EXPECT_EQ(le(o, 34, 2), 0u);
    EXPECT_EQ(le(o, 36, 4), 2u);
    EXPECT_EQ(o[40], c.control) << int(c.code);
    const bool d = !c.error_flag || c.legacy;
    // The control byte reappears shifted up by 6, with bit 0x20 set unless the error flag takes
    // effect. Code 0 without the flag gives 0x83 << 6 = 0x20C0, then 0x20E0; with the flag it is
    // 0xC3 << 6 = 0x30C0 and the bit stays clear.
    EXPECT_EQ(le(o, 52, 2), ((std::uint32_t{c.control} << 6) | (d ? 0x20u : 0u)) & 0xFFFFu);
    for (std::size_t i = 41; i < 52; ++i) EXPECT_EQ(o[i], 0) << i;
    for (std::size_t i = 54; i < 64; ++i) EXPECT_EQ(o[i], 0) << i;
  }
}

// The error flags choose the object type. A frame without any becomes the 184-byte message, a
// checksum error the 52-byte object, and a missing response alone the 40-byte send error. Bus 2
// appears as channel 3 in all three.
TEST(BlfObjects, LinObjects) {
  const std::uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  LinFrame f;
  f.id = 0x3C;
  f.dlc = 4;
  f.bus = 2;
  f.transmitted = true;
  f.data = data;
  for (bool legacy : {false, true}) {
    FrameEncoder enc(legacy);
    const auto o = encoded(enc, f, 123'000);
    expect_header(o, 57, 184, legacy ? 0 : 1, 123'000);
    EXPECT_EQ(le(o, 32, 8), 123'000u);  // start of frame
    EXPECT_EQ(le(o, 44, 2), 3u);
    // Legacy mode differs in three places: the object version is 0, the ID is repeated at offset
    // 66, and the byte at 71 is 0 instead of 0xFF.
    EXPECT_EQ(le(o, 66, 2), legacy ? 0x3Cu : 0u);
    EXPECT_EQ(o[69], 0x3C);
    EXPECT_EQ(o[70], 4);
    EXPECT_EQ(o[71], legacy ? 0 : 0xFF);
    // Data beyond the DLC is dropped: eight bytes are supplied, but a DLC of 4 keeps four and
    // zeros the rest.
    EXPECT_EQ(std::vector<std::uint8_t>(o.begin() + 144, o.begin() + 152),
              (std::vector<std::uint8_t>{9, 8, 7, 6, 0, 0, 0, 0}));
    EXPECT_EQ(o[154], 1);
  }
  FrameEncoder enc(false);
  LinFrame checksum = f;
  checksum.checksum_error = true;
  // With both flags set the checksum error wins, so the order in which the flags are tested
  // matters.
  checksum.no_response = true;
  const auto c = encoded(enc, checksum);
  expect_header(c, 12, 52, 0, 7000);
  EXPECT_EQ(le(c, 32, 2), 3u);
  EXPECT_EQ(c[34], 0x3C);
  EXPECT_EQ(c[35], 4);
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin() + 36, c.begin() + 44), (std::vector<std::uint8_t>{9, 8, 7, 6, 0, 0, 0, 0}));
  EXPECT_EQ(c[50], 1);

  LinFrame send = f;
  send.no_response = true;
  send.dlc = 9;
  const auto s = encoded(enc, send);
  expect_header(s, 15, 40, 0, 7000);
  EXPECT_EQ(le(s, 32, 2), 3u);
  EXPECT_EQ(s[35], 9) << "a send error is written with any DLC";

  // Messages and checksum errors have room for 8 data bytes, so a DLC of 9 yields no object. The
  // send error above carries no data and accepts it.
  LinFrame long_msg = f;
  long_msg.dlc = 9;
  EXPECT_TRUE(enc.encode(long_msg, 0).empty());
  LinFrame long_checksum = checksum;
  long_checksum.dlc = 9;
  EXPECT_TRUE(enc.encode(long_checksum, 0).empty());
  // This flag alone matches no object type, and the encoder answers with an empty result.
  LinFrame second_only = f;
  second_only.second_error = true;
  EXPECT_TRUE(enc.encode(second_only, 0).empty());
}

// Seconds become whole microseconds, cut and not rounded, and are then multiplied by 1000: 1.99 us
// gives 1000. Negative times become 0, or in legacy mode their signed value stored as unsigned.
// NaN gives 0, and values out of range stop at the largest multiple of 1000 that fits, which keeps
// the whole-microsecond rule at the limits too.
TEST(BlfTimes, FrameTimestamps) {
  struct Case {
    double seconds;
    bool legacy;
    std::uint64_t ns;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {0.0000015, false, 1000},
      {0.00000199, false, 1000},
      // 7 ms as the export computes it from counts; a hair below 0.007 in
      // binary, it still is 7 ms, not 6.999.
      {1700 * 10 * 0.000001 - 1000 * 10 * 0.000001, false, 7'000'000},
      {-(1700 * 10 * 0.000001 - 1000 * 10 * 0.000001), true, static_cast<std::uint64_t>(std::int64_t{-7'000'000})},
      {1.25, false, 1'250'000'000},
      {-0.5, false, 0},
      {-0.5, true, static_cast<std::uint64_t>(std::int64_t{-500'000'000})},
      {nan, false, 0},
      {nan, true, 0},
      {1e30, false, UINT64_MAX / 1000 * 1000},
      {1e30, true, static_cast<std::uint64_t>(INT64_MAX / 1000 * 1000)},
      {-1e30, true, static_cast<std::uint64_t>(-(INT64_MAX / 1000) * 1000)},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_timestamp_ns(c.seconds, c.legacy), c.ns) << c.seconds;
}

// The cases cross a year end and reach a leap day: 23:59:59.5 on 31 December 2024 plus 0.6 s is
// 0.1 s into 1 January 2025. Milliseconds are cut, so 999,999,999 ns reads 999 and does not roll
// into the next second.
TEST(BlfTimes, CalendarArithmetic) {
  EXPECT_EQ(add_nanoseconds(kStart, UINT64_MAX), DateTime::max()) << "saturates";
  struct Case {
    DateTime start;
    std::uint64_t ns;
    std::vector<std::uint64_t> fields;
  };
  const auto day = [](std::chrono::year_month_day d) { return DateTime{std::chrono::local_days{d}}; };
  const std::vector<Case> cases = {
      {day(2024y / 12 / 31) + 86399s + 500ms, 600'000'000, {2025, 1, 3, 1, 0, 0, 0, 100}},
      {day(2024y / 2 / 28), 86'400'000'000'000ull, {2024, 2, 4, 29, 0, 0, 0, 0}},
      {day(2026y / 12 / 16), 1'500'000'000, {2026, 12, 3, 16, 0, 0, 1, 500}},
      {day(2026y / 12 / 16) + 999'999'999ns, 0, {2026, 12, 3, 16, 0, 0, 0, 999}},
  };
  for (const Case& c : cases) {
    const auto st = system_time(add_nanoseconds(c.start, c.ns));
    for (std::size_t i = 0; i < 8; ++i)
      EXPECT_EQ(static_cast<std::uint64_t>(st[2 * i] | (st[2 * i + 1] << 8)), c.fields[i]) << c.ns << " field " << i;
  }
}

TEST(BlfTimes, RolloverCorrection) {
  // The table has one entry for each 16-bit UID, and a non-zero entry marks a UID as starting one
  // span on. UID 7 is marked here, UID 8 is not.
  std::vector<std::uint64_t> spans(65536, 0);
  spans[7] = 1000;
  const double w = RolloverCorrection::rollover_span(0x1'0000'0010, 1000);  // low 32 bits of P: 16
  EXPECT_DOUBLE_EQ(w, 16 * 1000 * 0.000001);
  // A counter period of 2^32 ticks of 10 us is exactly its decimal value.
  EXPECT_EQ(RolloverCorrection::rollover_span(10, std::uint64_t{1} << 32), 42949.67296);

  // Without legacy mode: marked UIDs start one span on; only a drop of more
  // than half a span counts.
  RolloverCorrection plain(spans, w, 0.002, false);
  // The calls build on one another, since the correction remembers state per UID; reordering them
  // changes the results. The third constructor argument, 0.002, is subtracted from the times, so
  // the first result is 0.015 - 0.002 + 0.016 = 0.029.
  EXPECT_DOUBLE_EQ(plain.correct(7, 0.015, false), 0.015 - 0.002 + w);
  EXPECT_DOUBLE_EQ(plain.correct(7, 0.010, false), 0.010 - 0.002 + w) << "a drop below half a span";
  // Half a span is 0.008. The step from 0.010 down to 0.001 is 0.009, so it counts as a rollover
  // and adds a second span; the earlier drop of 0.005 did not.
  EXPECT_DOUBLE_EQ(plain.correct(7, 0.001, false), 0.001 - 0.002 + 2 * w);
  EXPECT_DOUBLE_EQ(plain.correct(8, 0.004, false), 0.004 - 0.002);
  EXPECT_DOUBLE_EQ(plain.correct(8, 0.001, false), 0.001 - 0.002) << "other UIDs keep their own offset";

  // Legacy mode: any drop counts and events are passed over; a marked UID
  // starts one span on (in seconds, not the table's count of 1000).
  RolloverCorrection legacy(spans, w, 0.0, true);
  EXPECT_DOUBLE_EQ(legacy.correct(7, 0.010, false), 0.010 + w);
  EXPECT_DOUBLE_EQ(legacy.correct(7, 0.009, true), 0.009 + w) << "events do not count";
  // This is the same time as the event before it, yet it still counts as a drop from 0.010. The
  // event must therefore not be remembered as the last time either.
  EXPECT_DOUBLE_EQ(legacy.correct(7, 0.009, false), 0.009 + 2 * w);
  EXPECT_DOUBLE_EQ(legacy.correct(7, 0.011, false), 0.011 + 2 * w);
  EXPECT_DOUBLE_EQ(legacy.correct(8, 0.005, false), 0.005) << "unmarked UIDs start at 0";
}

}  // namespace
}  // namespace fenwyr_files::blf

namespace fenwyr_files::blf {
namespace {

// The real export writer must meet the same concept as the in-memory one, or the tests above would
// say nothing about it.
static_assert(BlfStream<export_::CancellableWriter>);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  const std::string s = testkit::TempDir::read(p);
  return {s.begin(), s.end()};
}

// Each frame takes 48 bytes, so a container holds 10,485,759 / 48 = 218,453 whole objects. Two
// full containers take 436,906 frames and the remaining 63,094 go into the third.
TEST(BlfExportFile, WritesThroughTheCancellableWriter) {
  testkit::TempDir dir;
  const auto target = dir / "out.blf";
  auto stream = export_::create_cancellable_writer(target, export_::ExportCancel());
  ASSERT_TRUE(stream);
  auto w = BlfWriter<export_::CancellableWriter>::open(std::move(*stream), kStart, false);
  ASSERT_TRUE(w);
  FrameEncoder enc(false);
  const std::uint8_t data[3] = {0xDE, 0xAD, 0x01};
  // Enough objects for three containers, so the header rewrite seeks back
  // over data that has already left the writer's buffer.
  constexpr std::uint32_t kFrames = 500'000;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    CanFrame f;
    f.id = i % 0x800;
    f.length = 3;
    f.data = data;
    ASSERT_TRUE(w->append_object(enc.encode(f, std::uint64_t{i} * 1000), std::uint64_t{i} * 1000));
  }
  auto done = std::move(*w).finish();
  ASSERT_TRUE(done);
  // The order matters: finish completes the header and hands the stream back, and commit then has
  // to succeed before the target is read.
  ASSERT_TRUE(done->commit());
  const auto file = read_bytes(target);
  EXPECT_EQ(le(file, 16, 8), file.size());
  EXPECT_EQ(le(file, 24, 8), 144u + 48u * kFrames);
  EXPECT_EQ(le(file, 32, 4), kFrames);
  const auto cs = containers(file);
  EXPECT_EQ(cs.size(), 3u);
  std::size_t bytes = 0;
  for (const auto& c : cs) bytes += c.data.size();
  EXPECT_EQ(bytes, 48u * kFrames);
}

TEST(BlfExportFile, CancelledExportLeavesNoFile) {
  testkit::TempDir dir;
  const auto target = dir / "out.blf";
  export_::ExportCancel cancel;
  {
    // The inner block ends the life of the writer and its stream before the test looks for the
    // file.
    auto stream = export_::create_cancellable_writer(target, cancel);
    ASSERT_TRUE(stream);
    auto w = BlfWriter<export_::CancellableWriter>::open(std::move(*stream), kStart, false);
    ASSERT_TRUE(w);
    FrameEncoder enc(false);
    CanFrame f;
    ASSERT_TRUE(w->append_object(enc.encode(f, 0), 0));
    cancel.set();
    auto done = std::move(*w).finish();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().is_cancelled());
    EXPECT_EQ(done.error().text(), "Export cancelled");
  }
  EXPECT_FALSE(std::filesystem::exists(target));

  // The flag is still set from the first half. Creating the stream succeeds all the same; the
  // cancel surfaces in open.
  auto stream = export_::create_cancellable_writer(target, cancel);
  ASSERT_TRUE(stream);
  auto w = BlfWriter<export_::CancellableWriter>::open(std::move(*stream), kStart, false);
  ASSERT_FALSE(w) << "a flag set before the export stops it at once";
  EXPECT_EQ(w.error().text(), "Export cancelled");
}

}  // namespace
}  // namespace fenwyr_files::blf

namespace fenwyr_files::blf {
namespace {

// append_frame reports three outcomes: an error from the stream, true for a written frame, and
// false for one left out on purpose. A record mark is left out in normal mode and written as a
// frame in legacy mode. The expected time of a case that is not written is never compared.
TEST(BlfFrames, AppendFrameTimesAndRecordMarks) {
  struct Case {
    bool legacy;
    bool record_mark;
    double seconds;
    bool written;
    std::uint64_t ts;
  };
  const std::vector<Case> cases = {
      {false, false, 0.0000015, true, 1000},
      {false, true, 1.0, false, 0},
      {true, true, 1.0, true, 1'000'000'000},
      {false, false, -0.5, true, 0},
      {true, false, -0.5, true, static_cast<std::uint64_t>(std::int64_t{-500'000'000})},
  };
  for (const Case& c : cases) {
    auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, c.legacy);
    ASSERT_TRUE(w);
    // The encoder and the writer have to be set to the same mode, as each applies its own part of
    // it.
    FrameEncoder enc(c.legacy);
    CanFrame f;
    f.length = 2;
    auto r = append_frame(*w, enc, f, c.seconds, c.record_mark);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.written);
    EXPECT_EQ(w->objects().count(), c.written ? 1u : 0u);
    if (c.written) {
      const auto file = finish(std::move(*w));
      const auto cs = containers(file);
      ASSERT_EQ(cs.size(), 1u);
      EXPECT_EQ(le(cs[0].data, 24, 8), c.ts) << c.seconds;
    }
  }
  // A frame no object fits is left out without an error.
  auto w = BlfWriter<MemoryStream>::open(MemoryStream(), kStart, false);
  ASSERT_TRUE(w);
  FrameEncoder enc(false);
  CanFrame nine;
  nine.length = 9;
  auto r = append_frame(*w, enc, nine, 1.0, false);
  // Both checks are needed: the first says there was no error, the second looks at the value
  // inside, which is false because DLC 9 does not fit a classic frame.
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace fenwyr_files::blf
