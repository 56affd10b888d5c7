/*
 * Decodes enough of a written Parquet file to compare it with what a test put in. TReader turns
 * compact-protocol bytes into a generic TValue tree without knowing any schema, footer_of locates
 * the footer from the end of the file, and read_chunk takes a column metadata node from that tree
 * and walks its pages. StringSink supplies the bytes by collecting writer output in memory. Wrong
 * contents show up as gtest expectations, while a missing field, an unknown type or a read past
 * the end throws.
 */
#pragma once
// Test helpers: a reader of the Thrift compact protocol and of the pages our
// Parquet encoder writes, to check files structurally.

#include <gtest/gtest.h>
#include <snappy.h>

#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenwyr_files/parquet.hpp"

namespace fenwyr_files::parquet::test_reader {

// --- A reader of the compact protocol for checking what the writer produced.
struct TValue {
  // The compact type code, which decides the member that is filled: i for integers, b for
  // booleans, bin for binary, fields for structs and list for lists. Booleans store 1 here whether
  // true or false.
  int type = 0;
  std::int64_t i = 0;
  bool b = false;
  std::string bin;
  std::map<int, TValue> fields;
  std::vector<TValue> list;

  // Throws on an absent id, so a missing field can't pass for a zero. The reference lives as long
  // as the tree it came from.
  const TValue& at(int id) const {
    auto it = fields.find(id);
    if (it == fields.end()) throw std::runtime_error("missing field " + std::to_string(id));
    return it->second;
  }
  bool has(int id) const { return fields.contains(id); }
};

// Keeps a reference to the caller's string, which must outlive the reader. Each read moves the
// position forward.
class TReader {
 public:
  TReader(const std::string& data, std::size_t pos) : d_(data), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  // Reads fields up to and including the zero stop byte, so pos() afterwards is the first byte
  // behind the struct. Both callers rely on that.
  TValue read_struct() {
    TValue v;
    v.type = 12;
    int last = 0;
    for (;;) {
      const int h = byte();
      if (h == 0) return v;
      const int type = h & 0x0F;
      const int delta = h >> 4;
      // A header such as 0x15 means type 5 and an id one above the last. A zero delta means the id
      // follows as a zigzag varint: 0x05 0x22 gives unzig(34) = 17.
      const int id = delta ? last + delta : static_cast<int>(unzig(varint()));
      last = id;
      // Booleans have no payload byte; the type nibble itself says true (1) or false (2).
      if (type == 1 || type == 2) {
        TValue b;
        b.type = 1;
        b.b = type == 1;
        v.fields[id] = b;
      } else {
        v.fields[id] = read_value(type);
      }
    }
  }

 private:
  int byte() {
    if (pos_ >= d_.size()) throw std::runtime_error("read past the end");
    return static_cast<unsigned char>(d_[pos_++]);
  }
  // Seven bits per byte, lowest first, with the top bit set while more follow: 0xD8 0x04 is 88 + 4
  // * 128 = 600.
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const int b = byte();
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  // Even numbers map to zero and up, odd ones to negatives: 600 gives 300 and 3 gives -2.
  static std::int64_t unzig(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }
  TValue read_value(int type) {
    TValue v;
    v.type = type;
    switch (type) {
      case 3: v.i = static_cast<std::int8_t>(byte()); break;
      case 4: case 5: case 6: v.i = unzig(varint()); break;
      case 8: {
        const auto n = varint();
        v.bin = d_.substr(pos_, n);
        pos_ += n;
        break;
      }
      case 9: {
        const int h = byte();
        std::uint64_t n = static_cast<unsigned>(h) >> 4;
        // The nibble holds sizes up to 14; 15 announces that the size follows as a varint.
        if (n == 15) n = varint();
        for (std::uint64_t k = 0; k < n; ++k) v.list.push_back(read_value(h & 0x0F));
        break;
      }
      case 12: return read_struct();
      default: throw std::runtime_error("unexpected type " + std::to_string(type));
    }
    return v;
  }

  const std::string& d_;
  std::size_t pos_;
};

class StringSink final : public OutputSink {
 public:
  std::string data;
  std::size_t fail_after = std::numeric_limits<std::size_t>::max();
  std::expected<void, std::string> write(std::span<const std::byte> bytes) override {
    // Checked before appending, so a refused write leaves data as it was and nothing is stored in
    // part.
    if (data.size() + bytes.size() > fail_after) return std::unexpected(std::string("Export cancelled"));
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
};

inline TValue footer_of(const std::string& file) {
  EXPECT_GE(file.size(), 12u);
  EXPECT_EQ(file.substr(0, 4), "PAR1");
  EXPECT_EQ(file.substr(file.size() - 4), "PAR1");
  std::uint32_t len = 0;
  std::memcpy(&len, file.data() + file.size() - 8, 4);
  const std::size_t start = file.size() - 8 - len;
  TReader r(file, start);
  TValue meta = r.read_struct();
  EXPECT_EQ(r.pos(), file.size() - 8) << "footer length must match its encoding";
  return meta;
}

// Decodes every page of one column chunk into raw 8-byte values.
inline std::vector<std::uint64_t> read_chunk(const std::string& file, const TValue& meta, std::int64_t* pages = nullptr) {
  std::vector<std::uint64_t> out;
  // Pages are read back to back from the data page offset, until the value count of the chunk is
  // reached.
  std::size_t pos = static_cast<std::size_t>(meta.at(9).i);
  const auto codec = meta.at(4).i;
  std::int64_t total_compressed = 0;
  std::int64_t total_uncompressed = 0;
  if (pages) *pages = 0;
  while (static_cast<std::int64_t>(out.size()) < meta.at(5).i) {
    TReader r(file, pos);
    TValue header = r.read_struct();
    const std::size_t header_size = r.pos() - pos;
    EXPECT_EQ(header.at(1).i, 0);  // data page
    const auto usize = static_cast<std::size_t>(header.at(2).i);
    const auto csize = static_cast<std::size_t>(header.at(3).i);
    const TValue& dph = header.at(5);
    EXPECT_EQ(dph.at(2).i, 0);  // PLAIN
    std::string raw = file.substr(r.pos(), csize);
    // Codec 1 is Snappy; page bytes under another codec are taken as they are.
    if (codec == 1) {
      std::string u;
      EXPECT_TRUE(snappy::Uncompress(raw.data(), raw.size(), &u));
      raw = u;
    }
    EXPECT_EQ(raw.size(), usize);
    EXPECT_EQ(raw.size(), static_cast<std::size_t>(dph.at(1).i) * 8);
    for (std::size_t k = 0; k + 8 <= raw.size(); k += 8) {
      std::uint64_t v;
      std::memcpy(&v, raw.data() + k, 8);
      out.push_back(v);
    }
    // Both totals include the page headers, which are stored uncompressed, so the header size is
    // added to each.
    total_compressed += static_cast<std::int64_t>(header_size + csize);
    total_uncompressed += static_cast<std::int64_t>(header_size + usize);
    pos = r.pos() + csize;
    if (pages) ++*pages;
  }
  EXPECT_EQ(total_compressed, meta.at(7).i);
  EXPECT_EQ(total_uncompressed, meta.at(6).i);
  return out;
}

}  // namespace fenwyr_files::parquet::test_reader
