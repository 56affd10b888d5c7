#include "fenwyr_files/parquet.hpp"

#include <gtest/gtest.h>
#include <snappy.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::parquet {
namespace {

// --- A reader of the compact protocol for checking what the writer produced.
struct TValue {
  int type = 0;
  std::int64_t i = 0;
  bool b = false;
  std::string bin;
  std::map<int, TValue> fields;
  std::vector<TValue> list;

  const TValue& at(int id) const {
    auto it = fields.find(id);
    if (it == fields.end()) throw std::runtime_error("missing field " + std::to_string(id));
    return it->second;
  }
  bool has(int id) const { return fields.contains(id); }
};

class TReader {
 public:
  TReader(const std::string& data, std::size_t pos) : d_(data), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  TValue read_struct() {
    TValue v;
    v.type = 12;
    int last = 0;
    for (;;) {
      const int h = byte();
      if (h == 0) return v;
      const int type = h & 0x0F;
      const int delta = h >> 4;
      const int id = delta ? last + delta : static_cast<int>(unzig(varint()));
      last = id;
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
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const int b = byte();
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
  }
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
    if (data.size() + bytes.size() > fail_after) return std::unexpected(std::string("Export cancelled"));
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
};

TValue footer_of(const std::string& file) {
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
std::vector<std::uint64_t> read_chunk(const std::string& file, const TValue& meta, std::int64_t* pages = nullptr) {
  std::vector<std::uint64_t> out;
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
    total_compressed += static_cast<std::int64_t>(header_size + csize);
    total_uncompressed += static_cast<std::int64_t>(header_size + usize);
    pos = r.pos() + csize;
    if (pages) ++*pages;
  }
  EXPECT_EQ(total_compressed, meta.at(7).i);
  EXPECT_EQ(total_uncompressed, meta.at(6).i);
  return out;
}

std::vector<ColumnSpec> time_and_two() {
  return {{"Time", PhysicalType::Int64, ConvertedType::TimestampMillis},
          {"Speed", PhysicalType::Double, ConvertedType::None},
          {"Time", PhysicalType::Double, ConvertedType::None}};
}

TEST(ParquetWriter, RowGroupsPagesAndFooterReadBack) {
  for (Compression codec : {Compression::Snappy, Compression::Uncompressed}) {
    StringSink sink;
    WriterOptions opt;
    opt.compression = codec;
    opt.page_bytes = 8 * 4;  // four values a page: several pages per chunk
    auto w = FileWriter::open(sink, time_and_two(), opt);
    ASSERT_TRUE(w);
    const std::vector<std::vector<std::int64_t>> times = {{1797379201500, 1797379201600, -5, 0, 7, 8, 9, 10, 11, 12},
                                                          {42}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> speeds = {{1.5, nan, -0.0, 3, 4, 5, 6, 7, 8, 9}, {1e300}};
    for (std::size_t g = 0; g < times.size(); ++g) {
      ASSERT_TRUE(w->begin_row_group());
      ASSERT_TRUE(w->write_column(std::span<const std::int64_t>(times[g])));
      ASSERT_TRUE(w->write_column(std::span<const double>(speeds[g])));
      std::vector<double> twice;
      for (double v : speeds[g]) twice.push_back(v * 2);
      ASSERT_TRUE(w->write_column(std::span<const double>(twice)));
      ASSERT_TRUE(w->end_row_group());
    }
    ASSERT_TRUE(w->close());
    EXPECT_EQ(w->bytes_written(), sink.data.size());

    const TValue meta = footer_of(sink.data);
    EXPECT_EQ(meta.at(1).i, 1);
    EXPECT_EQ(meta.at(3).i, 11);
    const auto& schema = meta.at(2).list;
    ASSERT_EQ(schema.size(), 4u);
    EXPECT_EQ(schema[0].at(4).bin, "schema");
    EXPECT_EQ(schema[0].at(5).i, 3);
    EXPECT_FALSE(schema[0].has(1));
    const std::vector<std::string> names = {"Time", "Speed", "Time"};
    const std::vector<int> types = {2, 5, 5};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(schema[c + 1].at(4).bin, names[c]);
      EXPECT_EQ(schema[c + 1].at(1).i, types[c]);
      EXPECT_EQ(schema[c + 1].at(3).i, 0);  // REQUIRED
      EXPECT_EQ(schema[c + 1].has(6), c == 0);
    }
    EXPECT_EQ(schema[1].at(6).i, 9);  // TIMESTAMP_MILLIS

    const auto& groups = meta.at(4).list;
    ASSERT_EQ(groups.size(), 2u);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].at(3).i, static_cast<std::int64_t>(times[g].size()));
      const auto& chunks = groups[g].at(1).list;
      ASSERT_EQ(chunks.size(), 3u);
      EXPECT_EQ(groups[g].at(5).i, chunks[0].at(3).at(9).i);
      std::int64_t total_c = 0;
      std::int64_t total_u = 0;
      for (int c = 0; c < 3; ++c) {
        const TValue& cm = chunks[c].at(3);
        EXPECT_EQ(chunks[c].at(2).i, 0);
        EXPECT_EQ(cm.at(1).i, types[c]);
        EXPECT_EQ(cm.at(3).list.at(0).bin, names[c]);
        EXPECT_EQ(cm.at(4).i, static_cast<int>(codec));
        EXPECT_EQ(cm.at(5).i, static_cast<std::int64_t>(times[g].size()));
        EXPECT_FALSE(cm.has(12)) << "no statistics";
        total_c += cm.at(7).i;
        total_u += cm.at(6).i;
        std::int64_t pages = 0;
        const auto raw = read_chunk(sink.data, cm, &pages);
        EXPECT_EQ(pages, static_cast<std::int64_t>((times[g].size() + 3) / 4));
        for (std::size_t k = 0; k < raw.size(); ++k) {
          if (c == 0) {
            EXPECT_EQ(static_cast<std::int64_t>(raw[k]), times[g][k]);
          } else {
            const double want = c == 1 ? speeds[g][k] : speeds[g][k] * 2;
            EXPECT_EQ(raw[k], std::bit_cast<std::uint64_t>(want)) << "bits of row " << k;
          }
        }
      }
      EXPECT_EQ(groups[g].at(6).i, total_c);
      EXPECT_EQ(groups[g].at(2).i, total_u);
    }
    EXPECT_EQ(meta.at(6).bin, "haldora version 0.1.0");
  }
}

TEST(ParquetWriter, FileWithoutRowGroupsHoldsTheSchema) {
  StringSink sink;
  auto w = FileWriter::open(sink, time_and_two());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->close());
  const TValue meta = footer_of(sink.data);
  EXPECT_EQ(meta.at(3).i, 0);
  EXPECT_TRUE(meta.at(4).list.empty());
  EXPECT_EQ(meta.at(2).list.size(), 4u);
  // Nothing but the two magics, the footer and its length.
  std::uint32_t len = 0;
  std::memcpy(&len, sink.data.data() + sink.data.size() - 8, 4);
  EXPECT_EQ(sink.data.size(), 4u + len + 8u);
}

TEST(ParquetWriter, MisuseIsRefusedAndPoisonsTheWriter) {
  using Step = std::function<std::expected<void, Error>(FileWriter&)>;
  const std::vector<std::int64_t> t3 = {1, 2, 3};
  const std::vector<double> d3 = {1, 2, 3};
  const std::vector<double> d2 = {1, 2};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"column without a row group", {[&](FileWriter& w) { return w.write_column(std::span<const std::int64_t>(t3)); }},
       ErrorKind::WrongColumn},
      {"wrong type", {[](FileWriter& w) { return w.begin_row_group(); },
                      [&](FileWriter& w) { return w.write_column(std::span<const double>(d3)); }},
       ErrorKind::WrongColumn},
      {"row count differs", {[](FileWriter& w) { return w.begin_row_group(); },
                             [&](FileWriter& w) { return w.write_column(std::span<const std::int64_t>(t3)); },
                             [&](FileWriter& w) { return w.write_column(std::span<const double>(d2)); }},
       ErrorKind::RowCountMismatch},
      {"empty column", {[](FileWriter& w) { return w.begin_row_group(); },
                        [](FileWriter& w) { return w.write_column(std::span<const std::int64_t>()); }},
       ErrorKind::EmptyRowGroup},
      {"group closed with columns missing", {[](FileWriter& w) { return w.begin_row_group(); },
                                             [&](FileWriter& w) { return w.write_column(std::span<const std::int64_t>(t3)); },
                                             [](FileWriter& w) { return w.end_row_group(); }},
       ErrorKind::EmptyRowGroup},
      {"file closed with a group open", {[](FileWriter& w) { return w.begin_row_group(); },
                                         [](FileWriter& w) { return w.close(); }},
       ErrorKind::EmptyRowGroup},
      {"too many columns", {[](FileWriter& w) { return w.begin_row_group(); },
                            [&](FileWriter& w) { return w.write_column(std::span<const std::int64_t>(t3)); },
                            [&](FileWriter& w) { return w.write_column(std::span<const double>(d3)); },
                            [&](FileWriter& w) { return w.write_column(std::span<const double>(d3)); },
                            [&](FileWriter& w) { return w.write_column(std::span<const double>(d3)); }},
       ErrorKind::WrongColumn},
  };
  for (const Case& c : cases) {
    StringSink sink;
    auto w = FileWriter::open(sink, time_and_two());
    ASSERT_TRUE(w);
    std::expected<void, Error> last;
    for (const Step& s : c.steps) {
      last = s(*w);
      if (!last) break;
    }
    ASSERT_FALSE(last) << c.name;
    EXPECT_EQ(last.error().kind(), c.kind) << c.name;
    auto after = w->close();
    ASSERT_FALSE(after) << c.name;
    EXPECT_EQ(after.error().kind(), ErrorKind::Closed) << c.name;
  }
  StringSink sink;
  EXPECT_FALSE(FileWriter::open(sink, {}));
}

TEST(ParquetWriter, SinkFailureCarriesTheSinkText) {
  const std::vector<double> values(1000, 1.25);
  for (std::size_t fail_after : {std::size_t{0}, std::size_t{4}, std::size_t{100}}) {
    StringSink sink;
    sink.fail_after = fail_after;
    auto w = FileWriter::open(sink, {{"a", PhysicalType::Double, ConvertedType::None}});
    std::expected<void, Error> r = w ? std::expected<void, Error>() : std::unexpected(w.error());
    if (r) r = w->begin_row_group();
    if (r) r = w->write_column(std::span<const double>(values));
    if (r) r = w->end_row_group();
    if (r) r = w->close();
    ASSERT_FALSE(r) << fail_after;
    EXPECT_EQ(r.error().kind(), ErrorKind::Sink);
    EXPECT_EQ(r.error().text(), "Export cancelled");
  }
}

TEST(ParquetWriter, RowGroupCountIsLimitedToTheSigned32BitRange) {
  EXPECT_TRUE(check_row_group_count(0));
  EXPECT_TRUE(check_row_group_count(2147483646));
  auto r = check_row_group_count(2147483647);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::TooManyRowGroups);
  EXPECT_EQ(r.error().text(),
            "Parquet does not support more than 2147483647 row groups per file (currently: 2147483647)");
}

TEST(ParquetWriter, WritesThroughTheAtomicFile) {
  testkit::TempDir dir;
  const auto target = dir / "out.parquet";
  auto file = platform::atomic_file::AtomicFile::create(target);
  ASSERT_TRUE(file);
  AtomicFileSink sink(*file);
  auto w = FileWriter::open(sink, {{"x", PhysicalType::Double, ConvertedType::None}});
  ASSERT_TRUE(w);
  const std::vector<double> v = {1, 2, 3};
  ASSERT_TRUE(w->begin_row_group());
  ASSERT_TRUE(w->write_column(std::span<const double>(v)));
  ASSERT_TRUE(w->end_row_group());
  ASSERT_TRUE(w->close());
  EXPECT_FALSE(std::filesystem::exists(target)) << "nothing under the real name before the commit";
  ASSERT_TRUE(file->commit());
  const std::string data = testkit::TempDir::read(target);
  const TValue meta = footer_of(data);
  EXPECT_EQ(meta.at(3).i, 3);
  const auto raw = read_chunk(data, meta.at(4).list.at(0).at(1).list.at(0).at(3));
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[2], std::bit_cast<std::uint64_t>(3.0));
}

}  // namespace
}  // namespace fenwyr_files::parquet
