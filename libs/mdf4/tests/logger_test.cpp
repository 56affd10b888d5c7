#include "mdf4/io/logger.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "testkit/mf4_reach.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace mdf4::io::builder;
using namespace mdf4::io::logger;
namespace fx = fenwyr_files::export_;

// A minimal reader of the written file for the checks below.
struct FileBlock {
  std::string id;
  std::uint64_t length = 0;
  std::vector<std::uint64_t> links;
  std::string data;  // everything after the links
};

struct File {
  std::string bytes;
  std::uint64_t u64(std::uint64_t off) const {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data() + off, 8);
    return v;
  }
  FileBlock at(std::uint64_t off) const {
    EXPECT_LE(off + 24, bytes.size());
    FileBlock b;
    b.id = bytes.substr(off, 4);
    b.length = u64(off + 8);
    auto n = u64(off + 16);
    for (std::uint64_t k = 0; k < n; ++k) b.links.push_back(u64(off + 24 + 8 * k));
    b.data = bytes.substr(off + 24 + 8 * n, b.length - 24 - 8 * n);
    return b;
  }
  static std::uint64_t le(const std::string& s, std::size_t off, int n) {
    std::uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(s[off + k]);
    return v;
  }
  // The data groups reachable from the header, newest first.
  std::vector<std::uint64_t> groups() const {
    std::vector<std::uint64_t> out;
    for (auto p = at(64).links[0]; p != 0; p = at(p).links[0]) out.push_back(p);
    return out;
  }
  std::string name(std::uint64_t block, std::size_t slot = 2) const {
    auto tx = at(at(block).links[slot]);
    return tx.data.substr(0, tx.data.find('\0'));
  }
  // The record bytes of a data group: its data list's blocks, inflated.
  std::string records(std::uint64_t dg) const {
    auto link = at(dg).links[2];
    if (link == 0) return {};
    auto list = at(link);
    if (list.id == "##HL") list = at(list.links[0]);
    EXPECT_EQ(list.id, "##DL");
    std::string out;
    for (std::size_t k = 1; k < list.links.size(); ++k) {
      auto blk = at(list.links[k]);
      if (blk.id == "##DT") {
        out += blk.data;
      } else {
        EXPECT_EQ(blk.id, "##DZ");
        auto original = le(blk.data, 8, 8);
        std::string raw(original, '\0');
        uLongf len = original;
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &len,
                             reinterpret_cast<const Bytef*>(blk.data.data() + 24), blk.data.size() - 24),
                  Z_OK);
        out += raw;
      }
    }
    return out;
  }
};

struct Options {
  bool compress = false;
  bool compatible = true;
  std::uint64_t limit = 1 << 20;
  std::vector<SignalChannel> signals;
};

Mdf4Builder laid_out(const Options& s) {
  Mdf4Builder b;
  b.data_block_limit = s.limit;
  b.compress = s.compress;
  b.compatible_layout = s.compatible;
  b.timestamp_precision = 1;
  b.timestamp_bytes = 8;
  EXPECT_TRUE(build(b, 1'000, s.signals, nullptr));
  return b;
}

SignalChannel channel(std::uint16_t id, std::string name, std::uint16_t bits) {
  SignalChannel c;
  c.channel_id = id;
  c.name = std::move(name);
  c.bit_count = bits;
  return c;
}

BusRecord can_frame(std::uint32_t id, std::uint8_t fill) {
  BusRecord r;
  r.record_id = kCanDataFrameId;
  r.kind = 1;
  r.b0 = 1;
  r.b1 = 8;
  r.b2 = 8;
  r.identifier = id;
  r.payload.assign(64, 0);
  std::memset(r.payload.data(), fill, 8);
  return r;
}

auto same_time = [](const BusRecord& r) { return r.timestamp; };

class LoggerWriterTest : public ::testing::Test {
 protected:
  std::expected<LoggerWriter, fx::IoError> start(const Options& s, std::vector<PayloadSize> sizes = {},
                                                 std::optional<fx::ExportCancel> cancel = std::nullopt) {
    auto out = fx::create_cancellable_writer(path_, cancel);
    EXPECT_TRUE(out);
    return LoggerWriter::start(laid_out(s), std::move(*out), s.signals, sizes);
  }
  File finish(LoggerWriter&& w) {
    auto out = std::move(w).finish();
    EXPECT_TRUE(out) << (out ? "" : out.error().text());
    EXPECT_TRUE(out->commit());
    File f{testkit::TempDir::read(path_)};
    EXPECT_EQ(testkit::mf4::stray_blocks(f.bytes), std::vector<std::string>{});
    return f;
  }
  testkit::TempDir dir_;
  std::filesystem::path path_ = dir_ / "out.mf4";
};

TEST_F(LoggerWriterTest, CanFramesReadBackAndEmptyGroupsArePruned) {
  Options s;
  s.limit = 500;  // several data blocks
  auto w = start(s);
  ASSERT_TRUE(w);
  std::string expected;
  for (std::uint32_t k = 0; k < 20; ++k) {
    auto r = can_frame(0x100 + k, static_cast<std::uint8_t>(k));
    ASSERT_TRUE(w->write_record(r, [&](const BusRecord&) { return 1000ull * k; }));
    auto bytes = encode_record(r);
    expected.append(reinterpret_cast<const char*>(bytes.data()) + 2, bytes.size() - 2);
  }
  auto lost = can_frame(1, 1);
  lost.record_id = 0x7777;  // no such group: dropped
  ASSERT_TRUE(w->write_record(lost, same_time));
  auto f = finish(std::move(*w));

  EXPECT_EQ(f.bytes.substr(0, 16), "MDF     4.11    ");
  EXPECT_EQ(f.bytes.substr(16, 8), "HALDORA ");
  auto groups = f.groups();
  ASSERT_EQ(groups.size(), 1u);
  auto dg = f.at(groups[0]);
  EXPECT_EQ(dg.links[0], 0u);
  auto cg = f.at(dg.links[1]);
  EXPECT_EQ(f.name(dg.links[1]), "CAN_DataFrame");
  EXPECT_EQ(File::le(cg.data, 8, 8), 20u);    // cycle count
  EXPECT_EQ(File::le(cg.data, 24, 4), 80u);   // data bytes
  EXPECT_EQ(f.records(groups[0]), expected);
  auto list = f.at(dg.links[2]);
  EXPECT_EQ(File::le(list.data, 4, 4), 3u);  // 20 x 80 bytes in blocks of 560, 560, 480
  EXPECT_EQ(list.links.size(), 4u);
  EXPECT_EQ(list.links[0], 0u);
}

TEST_F(LoggerWriterTest, PrunedGroupsLeaveNoBlockInTheFile) {
  // Groups that receive nothing are not in the file at all: no block of
  // theirs, nor the header list or data list of a group without data.
  for (bool compress : {false, true}) {
    for (bool compatible : {true, false}) {
      SCOPED_TRACE(testing::Message() << "compress " << compress << ", compatible " << compatible);
      Options s;
      s.compress = compress;
      s.compatible = compatible;
      s.limit = 300;
      s.signals = {channel(0x0101, "UsedLevel", 16), channel(0x0102, "SilentLevel", 16)};
      auto w = start(s);
      ASSERT_TRUE(w);
      BusRecord v;
      v.record_id = 0x0101;
      v.payload = {1, 2};
      for (int k = 0; k < 100; ++k) {
        auto r = can_frame(0x100 + k, static_cast<std::uint8_t>(k));
        ASSERT_TRUE(w->write_record(r, same_time));
        ASSERT_TRUE(w->write_record(v, same_time));
      }
      auto f = finish(std::move(*w));  // checks that every block is reached
      EXPECT_NE(f.bytes.find("UsedLevel"), std::string::npos);
      EXPECT_NE(f.bytes.find("CAN_DataFrame.DataBytes"), std::string::npos);
      // Without pruning the empty groups stay (reachable, without data).
      for (const char* pruned : {"SilentLevel", "CAN_ErrorFrame", "LIN_TransmissionError"}) {
        EXPECT_EQ(f.bytes.find(pruned) == std::string::npos, compatible) << pruned;
      }
      std::size_t lists = 0, headers = 0;
      for (std::size_t at = f.bytes.find("##DL"); at != std::string::npos; at = f.bytes.find("##DL", at + 1)) ++lists;
      for (std::size_t at = f.bytes.find("##HL"); at != std::string::npos; at = f.bytes.find("##HL", at + 1)) ++headers;
      EXPECT_EQ(lists, 2u);  // the two groups with data
      EXPECT_EQ(headers, compress ? 2u : 0u);
    }
  }
}

TEST_F(LoggerWriterTest, BufferAtExactlyTheLimitStays) {
  Options s;
  s.limit = 100;
  s.signals = {channel(0x0101, "V", 16)};
  auto w = start(s);
  ASSERT_TRUE(w);
  BusRecord r;
  r.record_id = 0x0101;
  r.payload = {1, 2};  // 10 bytes per record without record id
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(w->write_record(r, same_time));
  const auto& g = w->groups().back();
  EXPECT_EQ(g.buffer.size(), 100u);
  EXPECT_EQ(g.written, 0u);
  // One record more makes a block; it waits for half a block of records
  // that may still belong before its last ones.
  ASSERT_TRUE(w->write_record(r, same_time));
  EXPECT_EQ(w->groups().back().written, 0u);
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(w->write_record(r, same_time));
  EXPECT_EQ(w->groups().back().written, 0u);
  ASSERT_TRUE(w->write_record(r, same_time));
  EXPECT_EQ(w->groups().back().written, 110u);
  EXPECT_EQ(w->groups().back().buffer.size(), 60u);
}

TEST_F(LoggerWriterTest, DataListOfThreeBlocks) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    Options s;
    s.compress = compress;
    s.limit = 1'048'576;
    s.signals = {channel(0x0101, "Big", 8)};
    auto w = start(s);
    ASSERT_TRUE(w);
    std::string expected;
    for (std::size_t size : {1'100'000, 1'050'000, 5'000}) {
      BusRecord r;
      r.record_id = 0x0101;
      r.payload.assign(size - 8, static_cast<std::uint8_t>(size));
      ASSERT_TRUE(w->write_record(r, same_time));
      auto bytes = encode_record(r);
      expected.append(reinterpret_cast<const char*>(bytes.data()) + 2, bytes.size() - 2);
    }
    EXPECT_EQ(w->groups().back().written, 2'150'000u);
    auto f = finish(std::move(*w));
    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 1u);
    auto dg = f.at(groups[0]);
    auto data_link = f.at(dg.links[2]);
    EXPECT_EQ(data_link.id, compress ? "##HL" : "##DL");
    auto list = compress ? f.at(data_link.links[0]) : data_link;
    EXPECT_EQ(File::le(list.data, 4, 4), 3u);
    ASSERT_EQ(list.links.size(), 4u);
    EXPECT_EQ(list.links[0], 0u);
    EXPECT_EQ(File::le(list.data, 8, 8), 0u);
    EXPECT_EQ(File::le(list.data, 16, 8), 1'100'000u);
    EXPECT_EQ(File::le(list.data, 24, 8), 2'150'000u);
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(f.at(list.links[k]).id, compress ? "##DZ" : "##DT");
    EXPECT_EQ(f.records(groups[0]), expected);
  }
}

TEST_F(LoggerWriterTest, GroupWithoutRecordsHasNoData) {
  for (bool compatible : {true, false}) {
    SCOPED_TRACE(compatible);
    Options s;
    s.compatible = compatible;
    auto w = start(s);
    ASSERT_TRUE(w);
    auto r = can_frame(0x42, 7);
    ASSERT_TRUE(w->write_record(r, same_time));
    auto f = finish(std::move(*w));
    auto groups = f.groups();
    if (compatible) {
      ASSERT_EQ(groups.size(), 1u);
    } else {
      // Without pruning every group stays reachable; the empty ones have no data.
      ASSERT_EQ(groups.size(), 6u);
      for (std::size_t k = 0; k + 1 < groups.size(); ++k) {
        auto dg = f.at(groups[k]);
        EXPECT_EQ(dg.links[2], 0u);
        EXPECT_EQ(File::le(f.at(dg.links[1]).data, 8, 8), 0u);
        EXPECT_EQ(dg.data[0], 2);  // record-id size
      }
      auto records = f.records(groups.back());
      ASSERT_EQ(records.size(), 82u);
      EXPECT_EQ(static_cast<std::uint8_t>(records[0]), 0x01);
      EXPECT_EQ(static_cast<std::uint8_t>(records[1]), 0x81);
    }
  }
}

TEST_F(LoggerWriterTest, PayloadSizeEntries) {
  struct Case {
    PayloadSize entry;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{0x0101, 2}, ""},
      {{0x0101, 1}, "logger signal payload is too short"},
      {{0x0202, 4}, "unknown logger signal size"},
      {{0x0101, 4'294'967'288u}, "logger signal size overflows"},
      {{0x0101, 4'294'967'287u}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.size);
    Options s;
    s.signals = {channel(0x0101, "Lin", 12)};
    auto w = start(s, {c.entry});
    if (c.error.empty()) {
      ASSERT_TRUE(w);
      const auto& b = w->builder();
      bool found = false;
      for (auto i : b.registered) {
        if (auto* cg = std::get_if<mdf4::blocks::CgData>(&b.blocks[i].data); cg && cg->record_id == 0x0101) {
          EXPECT_EQ(cg->data_bytes, c.entry.size + 8);
          found = true;
        }
      }
      EXPECT_TRUE(found);
    } else {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().kind, fx::IoErrorKind::InvalidInput);
      EXPECT_EQ(w.error().text(), c.error);
    }
  }
}

TEST_F(LoggerWriterTest, TwoGroupsWithOneRecordId) {
  Options s;
  s.signals = {channel(258, "A", 8), channel(258, "B", 8)};
  auto w = start(s);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text(), "two channel groups with record id 258");
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LoggerWriterTest, CancelWhileStreamingKeepsTheOldFile) {
  dir_.write("out.mf4", "old");
  fx::ExportCancel cancel;
  Options s;
  s.limit = 1000;
  auto w = start(s, {}, cancel);
  ASSERT_TRUE(w);
  auto r = can_frame(0x10, 1);
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(w->write_record(r, same_time));
  cancel.set();
  std::expected<void, fx::IoError> result;
  for (int k = 0; k < 100 && result; ++k) result = w->write_record(r, same_time);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Export cancelled");
  w = std::unexpected(fx::IoError::cancelled());  // drops the writer
  EXPECT_EQ(testkit::TempDir::read(path_), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(LoggerWriterTest, CancelBeforeStartOrFinish) {
  fx::ExportCancel cancel;
  cancel.set();
  auto w = start(Options{}, {}, cancel);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text(), "Export cancelled");

  fx::ExportCancel later;
  auto w2 = start(Options{}, {}, later);
  ASSERT_TRUE(w2);
  auto r = can_frame(0x10, 1);
  ASSERT_TRUE(w2->write_record(r, same_time));
  later.set();
  auto out = std::move(*w2).finish();
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is_cancelled());
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LoggerWriterTest, TimeOfReplacesTheTimeStamp) {
  Options s;
  auto w = start(s);
  ASSERT_TRUE(w);
  auto r = can_frame(0x10, 1);
  r.timestamp = 5;
  ASSERT_TRUE(w->write_record(r, [](const BusRecord& rec) { return rec.timestamp * 1000 + 7; }));
  EXPECT_EQ(r.timestamp, 5007u);
  auto f = finish(std::move(*w));
  auto records = f.records(f.groups()[0]);
  EXPECT_EQ(File::le(records, 0, 8), 5007u);
}

// A file that takes a fixed number of bytes and then fails like a full disk.
class FullDisk final : public fx::OutputFile {
 public:
  explicit FullDisk(std::size_t room, bool seek_fails = false) : room_(room), seek_fails_(seek_fails) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    if (room_ == 0) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
    auto n = std::min(room_, bytes.size());
    room_ -= n;
    return n;
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, fx::SeekFrom) override {
    if (seek_fails_) return std::unexpected(std::make_error_code(std::errc::invalid_seek));
    return static_cast<std::uint64_t>(offset);
  }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::size_t room_;
  bool seek_fails_;
};

TEST(LoggerWriterFileErrors, OsErrorsComeBackAsTheyAre) {
  struct Case {
    const char* name;
    std::size_t room;
    bool seek_fails;
    bool fails_at_start;
    std::errc code;
  };
  const std::vector<Case> cases = {
      {"disk full in the file header", 300, false, true, std::errc::no_space_on_device},
      {"disk full in the data", 200'000, false, false, std::errc::no_space_on_device},
      {"seek refused", 1'000'000'000, true, true, std::errc::invalid_seek},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::CancellableWriter out(std::make_unique<FullDisk>(c.room, c.seek_fails), std::nullopt, 4096);
    auto w = LoggerWriter::start(laid_out(Options{}), std::move(out), {}, {});
    std::optional<fx::IoError> error;
    if (!w) {
      error = w.error();
    } else {
      auto r = can_frame(0x10, 1);
      for (int k = 0; k < 5000 && !error; ++k) {
        if (auto x = w->write_record(r, same_time); !x) error = x.error();
      }
      if (!error) {
        if (auto f = std::move(*w).finish(); !f) error = f.error();
      }
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(!w, c.fails_at_start);
    EXPECT_EQ(error->kind, fx::IoErrorKind::Os);
    EXPECT_EQ(error->code, c.code);
  }
}

}  // namespace

namespace {

// Many groups of signal records and CAN frames, interleaved, in small
// blocks: the file has dozens of data blocks whose order and positions the
// compression threads must not change.
std::string many_blocks_file(const std::filesystem::path& path, unsigned threads, bool compress,
                             std::optional<fx::ExportCancel> cancel = std::nullopt, int cancel_at = -1) {
  Options s;
  s.compress = compress;
  s.limit = 700;
  for (std::uint16_t k = 0; k < 6; ++k) {
    s.signals.push_back(channel(static_cast<std::uint16_t>(0x0100 + k), std::string(1, static_cast<char>('A' + k)), 32));
  }
  Mdf4Builder b = laid_out(s);
  b.compression_threads = threads;
  auto out = fx::create_cancellable_writer(path, cancel);
  EXPECT_TRUE(out);
  auto w = LoggerWriter::start(std::move(b), std::move(*out), s.signals, {});
  EXPECT_TRUE(w);
  if (!w) return {};
  for (int k = 0; k < 3000; ++k) {
    if (k == cancel_at) cancel->set();
    BusRecord r;
    if (k % 3 == 0) {
      r = can_frame(0x100 + static_cast<std::uint32_t>(k % 50), static_cast<std::uint8_t>(k / 7));
    } else {
      r.record_id = static_cast<std::uint16_t>(0x0100 + k % 6);
      // Values that compress to different sizes from block to block.
      r.payload = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * k >> 3), 0,
                   static_cast<std::uint8_t>(k % 6 == 1 ? k * 37 : 1)};
    }
    if (auto x = w->write_record(r, [&](const BusRecord&) { return 100ull * k; }); !x) return x.error().text();
  }
  auto done = std::move(*w).finish();
  if (!done) return done.error().text();
  EXPECT_TRUE(done->commit());
  std::string bytes = testkit::TempDir::read(path);
  EXPECT_EQ(testkit::mf4::stray_blocks(bytes), std::vector<std::string>{});
  return bytes;
}

TEST(LoggerWriterThreads, EveryThreadCountWritesTheSameBytes) {
  testkit::TempDir dir;
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress);
    const std::string reference = many_blocks_file(dir / "one.mf4", 1, compress);
    File f{reference};
    std::size_t blocks = 0;
    for (auto dg : f.groups()) {
      auto list = f.at(f.at(dg).links[2]);
      if (list.id == "##HL") list = f.at(list.links[0]);
      blocks += list.links.size() - 1;
      for (std::size_t k = 1; k < list.links.size(); ++k)
        EXPECT_EQ(f.at(list.links[k]).id, compress ? "##DZ" : "##DT");
    }
    EXPECT_GT(blocks, 40u);
    for (unsigned threads : {0u, 2u, 3u, 6u, 8u, 16u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(many_blocks_file(dir / "many.mf4", threads, compress), reference);
    }
  }
}

// A caller that encodes the records itself (on a thread of its own) gets
// the file of the same records written whole, whatever their kind, with
// or without record ids, out of time order and with payloads shorter or
// longer than their records.
TEST(LoggerWriterEncoded, RecordsEncodedByTheCallerWriteTheSameFile) {
  testkit::TempDir dir;
  for (const bool compatible : {true, false}) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "compatible " << compatible << " compress " << compress);
      auto file = [&](const std::string& name, bool encoded) {
        Options s;
        s.compress = compress;
        s.compatible = compatible;
        s.limit = 600;
        s.signals = {channel(0x0101, "V", 32), channel(0x0102, "W", 16)};
        Mdf4Builder b = laid_out(s);
        b.compression_threads = 1;
        auto out = fx::create_cancellable_writer(dir / name, std::nullopt);
        EXPECT_TRUE(out);
        auto w = LoggerWriter::start(std::move(b), std::move(*out), s.signals, {});
        EXPECT_TRUE(w);
        if (!w) return std::string();
        EXPECT_EQ(w->encodes_record_id(), !compatible);
        for (int k = 0; k < 900; ++k) {
          BusRecord r;
          std::size_t size = 0;
          switch (k % 6) {
            case 0:
            case 1:
              r = can_frame(0x100 + static_cast<std::uint32_t>(k % 7), static_cast<std::uint8_t>(k));
              size = r.payload.size();
              break;
            case 2:  // an error frame: members and no payload
              r.record_id = kCanErrorFrameId;
              r.kind = 2;
              r.b0 = 2;
              r.b1 = static_cast<std::uint8_t>(k & 3);
              r.b2 = 4;
              r.b3 = static_cast<std::uint8_t>(k);
              break;
            case 3:  // fewer payload bytes than the record holds
              r.record_id = 0x0101;
              r.payload = {static_cast<std::uint8_t>(k), 7};
              size = 4;
              break;
            case 5:  // a frame given only its data bytes: the rest of its record is zero fill
              r = can_frame(0x200 + static_cast<std::uint32_t>(k % 3), 0);
              r.b3 = static_cast<std::uint8_t>(0x80 | k);
              r.payload.resize(8);
              for (std::size_t i = 0; i < 8; ++i) r.payload[i] = static_cast<std::uint8_t>(k + 31 * i + 1);
              size = 64;
              break;
            default:  // more payload bytes than the record holds
              r.record_id = 0x0102;
              r.payload.assign(9, static_cast<std::uint8_t>(k * 3));
              size = 2;
              break;
          }
          // Two sources, the second one running behind.
          const auto source = static_cast<std::uint16_t>(k % 2);
          const std::uint64_t time = 1000ull * static_cast<std::uint64_t>(k) - (source == 1 ? 2500 : 0);
          if (encoded) {
            r.timestamp = time;
            const std::size_t whole = encoded_size(r, size, w->encodes_record_id());
            std::vector<std::uint8_t> bytes(whole, 0xEE);
            const std::size_t given = encode_record_to(r, r.payload, size, bytes.data(), w->encodes_record_id());
            EXPECT_LE(given, whole);
            bytes.resize(given);  // the rest of the record is zero fill
            EXPECT_TRUE(w->write_encoded(r.record_id, time, source, bytes, whole - given));
          } else {
            EXPECT_TRUE(w->write_record(r, r.payload, size, source, [&](const BusRecord&) { return time; }));
          }
        }
        auto done = std::move(*w).finish();
        EXPECT_TRUE(done);
        if (!done) return std::string();
        EXPECT_TRUE(done->commit());
        return testkit::TempDir::read(dir / name);
      };
      const std::string reference = file("whole.mf4", false);
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(file("encoded.mf4", true), reference);
    }
  }
}

// One record handed to the writer: its group (0 frames, 1 values), its
// time and a number that tells it apart.
struct Timed {
  std::uint16_t group = 0;
  std::uint64_t time = 0;
  std::uint8_t number = 0;
};

// The records as given, 80 bytes each in both groups, blocks of 11 records.
File timed_file(const std::filesystem::path& path, bool compress, bool compatible, unsigned threads,
                const std::vector<Timed>& records) {
  Options s;
  s.compress = compress;
  s.compatible = compatible;
  s.limit = 800;
  s.signals = {channel(0x0101, "V", 16)};
  Mdf4Builder b = laid_out(s);
  b.compression_threads = threads;
  auto out = fx::create_cancellable_writer(path, std::nullopt);
  EXPECT_TRUE(out);
  auto w = LoggerWriter::start(std::move(b), std::move(*out), s.signals, {});
  EXPECT_TRUE(w);
  if (!w) return {};
  for (const Timed& t : records) {
    BusRecord r = can_frame(0x10, t.number);
    if (t.group != 0) {
      r = BusRecord{};
      r.record_id = 0x0101;
      r.payload.assign(72, static_cast<std::uint8_t>(t.number * 7));
      r.payload[0] = t.number;
    }
    EXPECT_TRUE(w->write_record(r, [&](const BusRecord&) { return t.time; }));
  }
  auto done = std::move(*w).finish();
  EXPECT_TRUE(done);
  if (!done) return {};
  EXPECT_TRUE(done->commit());
  return File{testkit::TempDir::read(path)};
}

// Records that come after records of their group with a later time are
// written where their time puts them, equal times in the order they came:
// each group holds exactly the records, and the block cuts, of the same
// records handed over sorted by time.
TEST(LoggerWriterTimeOrder, LateRecordsTakeTheirPlace) {
  using Seq = std::vector<Timed>;
  auto runs_reversed = [](int run) {
    Seq out;
    for (int k = 0; k < 120; ++k) {
      const int t = k - k % run + run - 1 - k % run;  // each run backwards
      out.push_back({static_cast<std::uint16_t>(k % 3 == 0), 100u * static_cast<std::uint64_t>(t / 2),
                     static_cast<std::uint8_t>(k)});
    }
    return out;
  };
  auto two_sources = [] {
    // Runs of six from each of two sources, the second's times between the
    // first's, every third of them equal to one of the first's.
    Seq out;
    for (int first = 0; first < 90; first += 6) {
      for (int src = 0; src < 2; ++src) {
        for (int k = first; k < first + 6; ++k) {
          const std::uint64_t t = 10u * static_cast<std::uint64_t>(k) + (src == 1 && k % 3 != 0 ? 5 : 0);
          out.push_back({static_cast<std::uint16_t>(k % 2), t, static_cast<std::uint8_t>(out.size())});
        }
      }
    }
    return out;
  };
  const std::pair<const char*, Seq> cases[] = {
      {"runs of four backwards", runs_reversed(4)},
      {"runs of seven backwards", runs_reversed(7)},
      {"two interleaved sources", two_sources()},
  };
  testkit::TempDir dir;
  for (const auto& [name, records] : cases) {
    auto by_time = [](const Timed& a, const Timed& b) { return a.time < b.time; };
    ASSERT_FALSE(std::is_sorted(records.begin(), records.end(), by_time));
    Seq sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), by_time);
    for (bool compatible : {true, false}) {
      for (bool compress : {false, true}) {
        const File reference = timed_file(dir / "want.mf4", compress, compatible, 1, sorted);
        // The groups that hold data (without the compatible layout, the
        // empty ones stay in the chain).
        auto with_data = [](const File& f) {
          std::vector<std::uint64_t> out;
          for (auto dg : f.groups()) {
            if (f.at(dg).links[2] != 0) out.push_back(dg);
          }
          return out;
        };
        const auto rg = with_data(reference);
        ASSERT_EQ(rg.size(), 2u);
        for (unsigned threads : {1u, 4u}) {
          SCOPED_TRACE(testing::Message() << name << (compatible ? "" : ", record ids")
                                          << (compress ? ", compressed, " : ", plain, ") << threads << " threads");
          const File got = timed_file(dir / "got.mf4", compress, compatible, threads, records);
          const auto gg = with_data(got);
          ASSERT_EQ(gg.size(), rg.size());
          auto list = [](const File& f, std::uint64_t dg) {
            auto l = f.at(f.at(dg).links[2]);
            return l.id == "##HL" ? f.at(l.links[0]) : l;
          };
          for (std::size_t g = 0; g < gg.size(); ++g) {
            EXPECT_EQ(got.records(gg[g]), reference.records(rg[g]));
            EXPECT_EQ(list(got, gg[g]).data, list(reference, rg[g]).data);  // the same block offsets
            EXPECT_GT(list(got, gg[g]).links.size(), 4u);
          }
        }
      }
    }
  }
}

// Records of named sources, each source in time order: a group's blocks
// wait until every source of the group (the expected ones from the start)
// has reached them, so runs far longer than the held half block merge.
// `hold`: the limit of what waits for a lagging source (0: the default);
// `most_held`: the largest buffer a group had after any record.
struct Sourced {
  std::uint16_t group = 0;
  std::uint64_t time = 0;
  std::uint8_t number = 0;
  std::uint16_t source = 0;
};

File sourced_file(const std::filesystem::path& path, bool compress, unsigned threads,
                  const std::vector<Sourced>& records, const std::vector<std::uint16_t>& expected,
                  std::size_t hold = 0, std::size_t* most_held = nullptr) {
  Options s;
  s.compress = compress;
  s.compatible = true;
  s.limit = 800;
  s.signals = {channel(0x0101, "V", 16)};
  Mdf4Builder b = laid_out(s);
  b.compression_threads = threads;
  auto out = fx::create_cancellable_writer(path, std::nullopt);
  EXPECT_TRUE(out);
  auto w = LoggerWriter::start(std::move(b), std::move(*out), s.signals, {});
  EXPECT_TRUE(w);
  if (!w) return {};
  if (hold != 0) w->set_late_hold_limit(hold);
  for (const std::uint16_t src : expected) w->expect_source(kCanDataFrameId, src);
  for (const Sourced& t : records) {
    BusRecord r = can_frame(0x10, t.number);
    if (t.group != 0) {
      r = BusRecord{};
      r.record_id = 0x0101;
      r.payload.assign(72, static_cast<std::uint8_t>(t.number * 7));
      r.payload[0] = t.number;
    }
    EXPECT_TRUE(w->write_record(r, r.payload, r.payload.size(), t.source, [&](const BusRecord&) { return t.time; }));
    if (most_held != nullptr) {
      for (const auto& g : w->groups()) *most_held = std::max(*most_held, g.buffer.size());
    }
  }
  auto done = std::move(*w).finish();
  EXPECT_TRUE(done);
  if (!done) return {};
  EXPECT_TRUE(done->commit());
  return File{testkit::TempDir::read(path)};
}

TEST(LoggerWriterTimeOrder, RunsOfNamedSourcesMergeWhateverTheirLength) {
  // Runs of `run` frames from sources 1 and 2 (the second's times between
  // the first's, every third equal to one), values of source 3 between
  // them; source 1 starts, so source 2 is late from the first record on.
  auto two_buses = [](int run, int count) {
    std::vector<Sourced> out;
    for (int first = 0; first < count; first += run) {
      for (std::uint16_t src = 1; src <= 2; ++src) {
        for (int k = first; k < first + run && k < count; ++k) {
          const std::uint64_t t = 10u * static_cast<std::uint64_t>(k) + (src == 2 && k % 3 != 0 ? 5 : 0);
          out.push_back({0, t, static_cast<std::uint8_t>(out.size()), src});
          if (src == 1 && k % 5 == 0) out.push_back({1, t, static_cast<std::uint8_t>(out.size()), 3});
        }
      }
    }
    return out;
  };
  struct Case {
    const char* name;
    int run;
    int count;
    std::size_t hold;  // 0: the default
  };
  const Case cases[] = {
      {"runs of 30", 30, 150, 0},
      {"runs of 200", 200, 600, 0},
      // What waits stays within the limit; runs shorter than it still merge.
      {"runs of 60 within a limit of 100 records", 60, 600, 8000},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    const auto records = two_buses(c.run, c.count);
    std::vector<Timed> sorted;
    for (const Sourced& r : records) sorted.push_back({r.group, r.time, r.number});
    std::stable_sort(sorted.begin(), sorted.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
    for (bool compress : {false, true}) {
      const File reference = timed_file(dir / "want.mf4", compress, true, 1, sorted);
      for (unsigned threads : {1u, 3u, 16u}) {
        SCOPED_TRACE(testing::Message() << c.name << (compress ? ", compressed, " : ", plain, ") << threads
                                        << " threads");
        std::size_t most_held = 0;
        const File got = sourced_file(dir / "got.mf4", compress, threads, records, {1, 2}, c.hold, &most_held);
        const auto rg = reference.groups();
        const auto gg = got.groups();
        ASSERT_EQ(gg.size(), rg.size());
        for (std::size_t g = 0; g < gg.size(); ++g) EXPECT_EQ(got.records(gg[g]), reference.records(rg[g]));
        if (c.hold != 0) {
          EXPECT_LE(most_held, 880u + 400u + c.hold + 880u);
        }
      }
    }
  }
}

// A source expected but silent holds the group back only up to the limit:
// then it counts as gone and the blocks go out as they fill.
TEST(LoggerWriterTimeOrder, SilentSourceHoldsBackOnlyUpToTheLimit) {
  std::vector<Sourced> records;
  for (int k = 0; k < 2000; ++k) records.push_back({0, 10u * static_cast<std::uint64_t>(k), static_cast<std::uint8_t>(k), 1});
  testkit::TempDir dir;
  std::size_t most_held = 0;
  const File got = sourced_file(dir / "got.mf4", false, 1, records, {1, 9}, 8000, &most_held);
  std::vector<Timed> same;
  for (const Sourced& r : records) same.push_back({r.group, r.time, r.number});
  const File reference = timed_file(dir / "want.mf4", false, true, 1, same);
  ASSERT_EQ(got.groups().size(), 1u);
  EXPECT_EQ(got.records(got.groups()[0]), reference.records(reference.groups()[0]));
  EXPECT_LE(most_held, 880u + 400u + 8000u + 880u);
  EXPECT_GT(most_held, 8000u);  // it did wait for the silent source
}

TEST(LoggerWriterThreads, CompressedBlocksMatchOneShotCompression) {
  // The threaded writer's DZ blocks hold what make_data_block gives for the
  // same record bytes.
  testkit::TempDir dir;
  File z{many_blocks_file(dir / "z.mf4", 4, true)};
  File plain{many_blocks_file(dir / "p.mf4", 1, false)};
  auto zg = z.groups();
  auto pg = plain.groups();
  ASSERT_EQ(zg.size(), pg.size());
  for (std::size_t g = 0; g < zg.size(); ++g) {
    auto zl = z.at(z.at(z.at(zg[g]).links[2]).links[0]);
    auto pl = plain.at(plain.at(pg[g]).links[2]);
    ASSERT_EQ(zl.links.size(), pl.links.size());
    EXPECT_EQ(zl.data, pl.data);  // the same record offsets
    for (std::size_t k = 1; k < zl.links.size(); ++k) {
      const std::string& raw = plain.at(pl.links[k]).data;
      auto expected = mdf4::blocks::make_data_block(mdf4::blocks::Bytes(raw.begin(), raw.end()), true);
      auto bytes = mdf4::blocks::to_bytes(expected);
      EXPECT_EQ(z.bytes.substr(zl.links[k], bytes.size()), std::string(bytes.begin(), bytes.end()));
    }
  }
}

TEST(LoggerWriterThreads, CancelWhileBlocksAreInFlightLeavesNoFile) {
  for (unsigned threads : {1u, 4u}) {
    for (int at : {1, 500, 2999}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, cancel at record " << at);
      testkit::TempDir dir;
      fx::ExportCancel cancel;
      EXPECT_EQ(many_blocks_file(dir / "out.mf4", threads, true, cancel, at), "Export cancelled");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                0);
    }
  }
}

TEST(LoggerWriterThreads, DiskFullWhileBlocksAreInFlight) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    Options s;
    s.compress = true;
    s.limit = 2000;
    Mdf4Builder b = laid_out(s);
    b.compression_threads = threads;
    fx::CancellableWriter out(std::make_unique<FullDisk>(12'000), std::nullopt, 4096);
    auto w = LoggerWriter::start(std::move(b), std::move(out), {}, {});
    ASSERT_TRUE(w);
    std::optional<fx::IoError> error;
    for (int k = 0; k < 20'000 && !error; ++k) {
      auto r = can_frame(0x10 + static_cast<std::uint32_t>(k % 300), static_cast<std::uint8_t>(k * 13));
      if (auto x = w->write_record(r, same_time); !x) error = x.error();
    }
    if (!error) {
      if (auto f = std::move(*w).finish(); !f) error = f.error();
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, std::errc::no_space_on_device);
  }
}

}  // namespace

namespace {

// A tree that breaks the writer's own rules (a data group without its
// channel group) is refused with an error: the caller's process goes on.
TEST(LoggerWriterInternal, BrokenTreeIsAReturnedError) {
  testkit::TempDir dir;
  Mdf4Builder b = laid_out(Options{});
  const auto dgs = b.data_groups();
  ASSERT_FALSE(dgs.empty());
  b.set_link(dgs.front(), 1, std::nullopt);
  auto out = fx::create_cancellable_writer(dir / "out.mf4", std::nullopt);
  ASSERT_TRUE(out);
  auto w = LoggerWriter::start(std::move(b), std::move(*out), {}, {});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, fx::IoErrorKind::Internal);
  EXPECT_EQ(w.error().text(), "MF4 writer internal error: every group has a CG");
}

}  // namespace

namespace {

// A selection of every kind of group: messages with units and conversions,
// a multiplexed message with two mode values, a message with short-upload
// items, two LIN frames.
SelectionLayout every_kind_of_group(int messages) {
  auto sig = [](std::string name, std::uint16_t start, std::uint16_t bits) {
    LayoutSignal s;
    s.name = std::move(name);
    s.start_bit = start;
    s.bit_count = bits;
    return s;
  };
  SelectionLayout sel;
  for (int m = 0; m < messages; ++m) {
    MessageLayout msg{"Message" + std::to_string(m), 0, 8, {sig("A" + std::to_string(m), 0, 16)}, {}, 0};
    msg.signals[0].unit = "rpm";
    msg.signals[0].conversion.kind = 1;
    msg.signals[0].conversion.coefficients = std::array<double, 6>{0, 0.5, 1, 0, 0, 1};
    if (m % 3 == 1) msg.signals.push_back(sig("Far" + std::to_string(m), 64, 8));  // past the DLC
    sel.messages.push_back(std::move(msg));
  }
  MessageLayout diag{"Diag", 1, 8, {sig("Mux", 0, 16)}, {}, 0};
  auto temp = sig("Temp", 24, 8);
  temp.multiplexing = 2;
  temp.unit = "degC";
  auto volt = sig("Volt", 32, 16);
  volt.multiplexing = 2;
  diag.signals.push_back(temp);
  diag.signals.push_back(volt);
  auto su = sig("Pressure", 40, 8);
  su.mode_code = kShortUploadMode;
  su.short_upload_key = 7;
  diag.signals.push_back(su);
  LayoutMultiplexor mux;
  mux.enabled = true;
  mux.mode_code = 0x22;
  mux.signal_indices = {1, 2};
  mux.mode_values = {{61440, {0}}, {61441, {1}}};
  diag.multiplexors = {mux};
  sel.messages.push_back(diag);
  sel.frames.push_back(FrameLayout{"Door", 2, 4, {{"Pos", 12, 12, {}, "mm"}}, 0});
  sel.frames.push_back(FrameLayout{"Seat", 2, 2, {{"Heat", 0, 8, {}, ""}}, 0});
  return sel;
}

constexpr std::uint16_t kStrayRecordId = 0xFFFE;  // no group of the selection's layout has it

struct DeferredRun {
  std::string bytes;
  std::size_t blocks_after_layout = 0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> sizes;  // sorted
};

// The file of the selection's layout with records for some of its groups:
// `used` lists their record ids, several blocks' worth for the first.
// With `strays`, records of an id no group has come between them.
DeferredRun write_with_selection(const std::filesystem::path& path, bool defer, bool compress, bool strays = false) {
  DeferredRun run;
  auto sel = every_kind_of_group(40);
  Mdf4Builder b;
  b.data_block_limit = 300;
  b.compress = compress;
  b.compression_threads = 1;
  b.compatible_layout = true;
  b.timestamp_precision = 1;
  b.timestamp_bytes = 8;
  b.defer_selection_groups = defer;
  const std::vector<SignalChannel> signals = {channel(0x0101, "Level", 16)};
  auto maps = build(b, 1'000, signals, &sel);
  EXPECT_TRUE(maps);
  if (!maps) return run;
  run.blocks_after_layout = b.blocks.size();
  for (const auto& s : group_sizes(b)) run.sizes.emplace_back(s.record_id, s.data_bytes);
  std::sort(run.sizes.begin(), run.sizes.end());

  // Records for the last message first, then others out of creation order:
  // groups laid out at the end keep the order build gives them.
  const auto& diag = sel.messages.back();
  std::vector<std::uint64_t> used = {sel.messages[39].record_id, sel.messages[4].record_id,
                                     sel.messages[1].record_id,   maps->mode_groups.back()[0].second[1],
                                     sel.frames[1].record_id,     maps->short_upload_groups.back()[0].second,
                                     diag.record_id};
  auto out = fx::create_cancellable_writer(path, std::nullopt);
  EXPECT_TRUE(out);
  auto w = LoggerWriter::start(std::move(b), std::move(*out), signals, {});
  EXPECT_TRUE(w);
  if (!w) return run;
  for (int k = 0; k < 200; ++k) {
    BusRecord r;
    const auto id = k < 60 ? used[0] : used[static_cast<std::size_t>(k) % used.size()];
    r.record_id = static_cast<std::uint16_t>(id);
    r.payload.assign(8, static_cast<std::uint8_t>(k));
    if (k % 5 == 0) {
      auto frame = can_frame(0x100, static_cast<std::uint8_t>(k));
      EXPECT_TRUE(w->write_record(frame, [&](const BusRecord&) { return 10ull * k; }));
    }
    EXPECT_TRUE(w->write_record(r, [&](const BusRecord&) { return 10ull * k; }));
    if (strays) {
      BusRecord stray;
      stray.record_id = kStrayRecordId;
      stray.payload.assign(8, 0xEE);
      EXPECT_TRUE(w->write_record(stray, [&](const BusRecord&) { return 10ull * k; }));
      EXPECT_TRUE(w->write_encoded(kStrayRecordId, 10ull * k, 3, stray.payload, 0));
    }
  }
  auto done = std::move(*w).finish();
  EXPECT_TRUE(done) << (done ? "" : done.error().text());
  if (!done) return run;
  EXPECT_TRUE(done->commit());
  run.bytes = testkit::TempDir::read(path);
  EXPECT_EQ(testkit::mf4::stray_blocks(run.bytes), std::vector<std::string>{});
  return run;
}

// Groups whose blocks wait for their first record give the file byte for
// byte that the groups laid out at once give, compressed or not, and make
// no block of the selection's groups until the end.
TEST(LoggerWriterDeferred, GroupsMadeAtTheEndWriteTheSameFile) {
  testkit::TempDir dir;
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    const auto laid = write_with_selection(dir / "laid.mf4", false, compress);
    const auto deferred = write_with_selection(dir / "deferred.mf4", true, compress);
    ASSERT_FALSE(laid.bytes.empty());
    EXPECT_EQ(deferred.bytes, laid.bytes);
    EXPECT_EQ(deferred.sizes, laid.sizes);
    // Records of an id without a group are dropped, the deferred groups
    // still waiting or not.
    EXPECT_EQ(write_with_selection(dir / "strays.mf4", true, compress, true).bytes, laid.bytes);

    File f{deferred.bytes};
    std::vector<std::string> names;
    for (auto dg : f.groups()) names.push_back(f.name(f.at(dg).links[1]));
    // Newest first, as the header's chain holds them; the groups that
    // received nothing are not in the file.
    EXPECT_EQ(names, (std::vector<std::string>{"CAN1.Diag.SHORT_UPLOAD.Pressure", "LIN2.Seat", "CAN1.Diag.mode22.61441",
                                               "CAN1.Diag", "CAN0.Message39", "CAN0.Message4", "CAN0.Message1",
                                               "CAN_DataFrame"}));

    Mdf4Builder plain;
    plain.compress = compress;
    plain.compatible_layout = true;
    plain.timestamp_bytes = 8;
    ASSERT_TRUE(build(plain, 1'000, std::vector<SignalChannel>{channel(0x0101, "Level", 16)}, nullptr));
    EXPECT_EQ(deferred.blocks_after_layout, plain.blocks.size());
    EXPECT_GT(laid.blocks_after_layout, plain.blocks.size() + 40 * 8);
  }
}

}  // namespace
