/*
 * Runs the Parquet FileWriter against in-memory and on-disk sinks and decodes the result
 * structurally with footer_of and read_chunk. A good file follows one call order: open, then for
 * each row group begin_row_group, the columns in schema order and end_row_group, and finally
 * close, after which the footer can be read. The footer comes back as a TValue tree keyed by
 * Thrift field ids, and the column metadata in it leads read_chunk to the pages. Other tests break
 * the call order, make the sink refuse bytes, or compare the output of different thread counts
 * byte for byte.
 */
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
#include "parquet_test_reader.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::parquet {
namespace {

using test_reader::footer_of;
using test_reader::read_chunk;
using test_reader::StringSink;
using test_reader::TValue;

// Two columns share the name Time but differ in type, so the tests can only tell them apart by
// position. The first is the sole Int64 column and the sole one with a converted type, which makes
// a double written first a type error.
std::vector<ColumnSpec> time_and_two() {
  return {{"Time", PhysicalType::Int64, ConvertedType::TimestampMillis},
          {"Speed", PhysicalType::Double, ConvertedType::None},
          {"Time", PhysicalType::Double, ConvertedType::None}};
}

// Writes the same two row groups with each codec and checks the footer against the input, then the
// pages against the footer. The numbers given to at() and has() are field ids of the Parquet
// metadata structs, so the same number means different things at different levels of the tree.
TEST(ParquetWriter, RowGroupsPagesAndFooterReadBack) {
  for (Compression codec : {Compression::Snappy, Compression::Uncompressed}) {
    StringSink sink;
    WriterOptions opt;
    opt.compression = codec;
    opt.page_bytes = 8 * 4;  // four values a page: several pages per chunk
    auto w = FileWriter::open(sink, time_and_two(), opt);
    ASSERT_TRUE(w);
    // At four values a page the ten rows split into pages of 4, 4 and 2, and the single row gives
    // one short page. The -5 covers a timestamp before the epoch.
    const std::vector<std::vector<std::int64_t>> times = {{1797379201500, 1797379201600, -5, 0, 7, 8, 9, 10, 11, 12},
                                                          {42}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and -0.0 are here because an ordinary comparison of doubles can't verify them; the check
    // below compares bits.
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
    // Compared after close, so the count has to include the magics and the footer as well as the
    // pages.
    EXPECT_EQ(w->bytes_written(), sink.data.size());

    const TValue meta = footer_of(sink.data);
    EXPECT_EQ(meta.at(1).i, 1);
    // Rows are summed over the groups: 10 + 1.
    EXPECT_EQ(meta.at(3).i, 11);
    const auto& schema = meta.at(2).list;
    // The schema is a flat list with the root first, so column c sits at index c + 1 and the root
    // states three children.
    ASSERT_EQ(schema.size(), 4u);
    EXPECT_EQ(schema[0].at(4).bin, "schema");
    EXPECT_EQ(schema[0].at(5).i, 3);
    // Only leaves carry a physical type; the root must leave that field out.
    EXPECT_FALSE(schema[0].has(1));
    const std::vector<std::string> names = {"Time", "Speed", "Time"};
    // The format's numbers for INT64 and DOUBLE.
    const std::vector<int> types = {2, 5, 5};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(schema[c + 1].at(4).bin, names[c]);
      EXPECT_EQ(schema[c + 1].at(1).i, types[c]);
      EXPECT_EQ(schema[c + 1].at(3).i, 0);  // REQUIRED
      // The optional field has to be absent, not zero, for columns without a converted type, since
      // zero is itself a valid converted type.
      EXPECT_EQ(schema[c + 1].has(6), c == 0);
    }
    EXPECT_EQ(schema[1].at(6).i, 9);  // TIMESTAMP_MILLIS

    const auto& groups = meta.at(4).list;
    ASSERT_EQ(groups.size(), 2u);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].at(3).i, static_cast<std::int64_t>(times[g].size()));
      const auto& chunks = groups[g].at(1).list;
      ASSERT_EQ(chunks.size(), 3u);
      // A group's offset must equal the data page offset of its first column chunk.
      EXPECT_EQ(groups[g].at(5).i, chunks[0].at(3).at(9).i);
      std::int64_t total_c = 0;
      std::int64_t total_u = 0;
      for (int c = 0; c < 3; ++c) {
        const TValue& cm = chunks[c].at(3);
        EXPECT_EQ(chunks[c].at(2).i, 0);
        EXPECT_EQ(cm.at(1).i, types[c]);
        EXPECT_EQ(cm.at(3).list.at(0).bin, names[c]);
        // The enum value is written to the file as it is, so its numbering has to match the codec
        // numbers of the format.
        EXPECT_EQ(cm.at(4).i, static_cast<int>(codec));
        EXPECT_EQ(cm.at(5).i, static_cast<std::int64_t>(times[g].size()));
        EXPECT_FALSE(cm.has(12)) << "no statistics";
        total_c += cm.at(7).i;
        total_u += cm.at(6).i;
        std::int64_t pages = 0;
        const auto raw = read_chunk(sink.data, cm, &pages);
        // Adding 3 before dividing rounds up: ten rows give 13 / 4 = 3 pages and one row gives 4 /
        // 4 = 1.
        EXPECT_EQ(pages, static_cast<std::int64_t>((times[g].size() + 3) / 4));
        for (std::size_t k = 0; k < raw.size(); ++k) {
          if (c == 0) {
            // read_chunk returns bare 64-bit patterns, and the cast brings back the sign of values
            // such as -5.
            EXPECT_EQ(static_cast<std::int64_t>(raw[k]), times[g][k]);
          } else {
            const double want = c == 1 ? speeds[g][k] : speeds[g][k] * 2;
            // NaN is unequal to itself and -0.0 equals 0.0, so comparing as doubles would fail on
            // the first and miss a lost sign on the second.
            EXPECT_EQ(raw[k], std::bit_cast<std::uint64_t>(want)) << "bits of row " << k;
          }
        }
      }
      // The group totals are the sums over its chunks, first compressed and then uncompressed.
      // read_chunk has already checked each chunk's own totals against its pages.
      EXPECT_EQ(groups[g].at(6).i, total_c);
      EXPECT_EQ(groups[g].at(2).i, total_u);
    }
    EXPECT_EQ(meta.at(6).bin, "haldora version 0.1.0");
  }
}

// Opening and closing with no row group between is legal and still yields a readable footer with
// the root and three columns.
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
  // The file ends in a four-byte footer length and a four-byte magic, so the length starts eight
  // bytes before the end. memcpy avoids reading through a misaligned pointer.
  std::memcpy(&len, sink.data.data() + sink.data.size() - 8, 4);
  EXPECT_EQ(sink.data.size(), 4u + len + 8u);
}

// Plays each list of steps on a fresh writer and expects the sequence to end in the given error
// kind. The writer must then stay unusable: a later close reports Closed and not the first error
// again.
TEST(ParquetWriter, MisuseIsRefusedAndPoisonsTheWriter) {
  using Step = std::function<std::expected<void, Error>(FileWriter&)>;
  // The steps capture these vectors by reference, so they are declared before the cases and
  // outlive them.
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
      {"columns together, one with another row count",
       {[](FileWriter& w) { return w.begin_row_group(); },
        [&](FileWriter& w) { return w.write_column(std::span<const std::int64_t>(t3)); },
        [&](FileWriter& w) {
          // Time already fixed the group at three rows. The first span agrees and the second has
          // two, so one bad column is enough to refuse the whole call.
          const std::span<const double> both[] = {d3, d2};
          return w.write_columns(both);
        }},
       ErrorKind::RowCountMismatch},
      {"columns together past the schema",
       {[](FileWriter& w) { return w.begin_row_group(); },
        [&](FileWriter& w) { return w.write_column(std::span<const std::int64_t>(t3)); },
        [&](FileWriter& w) {
          // With Time written only two of the three schema columns remain, so a batch of three
          // runs past the end even though types and row counts fit.
          const std::span<const double> three[] = {d3, d3, d3};
          return w.write_columns(three);
        }},
       ErrorKind::WrongColumn},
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
    // A default-constructed expected<void> counts as success, so a case has to produce its error
    // through a step.
    std::expected<void, Error> last;
    for (const Step& s : c.steps) {
      last = s(*w);
      // Stopping here keeps the first error; another call on the failed writer could replace it.
      if (!last) break;
    }
    ASSERT_FALSE(last) << c.name;
    EXPECT_EQ(last.error().kind(), c.kind) << c.name;
    auto after = w->close();
    ASSERT_FALSE(after) << c.name;
    EXPECT_EQ(after.error().kind(), ErrorKind::Closed) << c.name;
  }
  StringSink sink;
  // A schema without columns is refused at open, before there is a writer to misuse.
  EXPECT_FALSE(FileWriter::open(sink, {}));
}

// Columns handed over together are compressed side by side; the file must
// be byte for byte the one written a column at a time, whatever the threads.
TEST(ParquetWriter, ColumnsGivenTogetherWriteTheSameBytesOnAnyThreads) {
  // Seven columns in all. The first is written alone and the other six as a batch, so
  // write_columns has to continue from the middle of a group.
  std::vector<ColumnSpec> specs = {{"Time", PhysicalType::Double, ConvertedType::None}};
  for (int c = 0; c < 6; ++c) specs.push_back({"C" + std::to_string(c), PhysicalType::Double, ConvertedType::None});
  // Two groups; with 3 values a page, columns of 1, 3 and 10 pages.
  const std::vector<std::size_t> group_rows = {29, 3};
  // Group and column are part of the value, so swapped columns change the bytes: row 1 of column 6
  // is 61 in group 0 and 1061 in group 1. Every fourth row is NaN.
  auto values_of = [](std::size_t group, std::size_t column, std::size_t rows) {
    std::vector<double> v(rows);
    for (std::size_t r = 0; r < rows; ++r)
      v[r] = r % 4 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(group * 1000 + column * 10 + r % 7);
    return v;
  };
  // Returns the finished file. It uses EXPECT and not ASSERT because a fatal assertion returns
  // without a value, which a lambda returning a string can't do.
  auto write = [&](Compression codec, unsigned threads, bool together) {
    StringSink sink;
    WriterOptions opt;
    opt.compression = codec;
    opt.page_bytes = 8 * 3;
    opt.threads = threads;
    auto w = FileWriter::open(sink, specs, opt);
    EXPECT_TRUE(w);
    for (std::size_t g = 0; g < group_rows.size(); ++g) {
      std::vector<std::vector<double>> columns;
      for (std::size_t c = 0; c < specs.size(); ++c) columns.push_back(values_of(g, c, group_rows[g]));
      EXPECT_TRUE(w->begin_row_group());
      EXPECT_TRUE(w->write_column(std::span<const double>(columns[0])));
      if (together) {
        // The spans only view the vectors in columns, which must stay alive and unchanged until
        // write_columns returns.
        const std::vector<std::span<const double>> rest(columns.begin() + 1, columns.end());
        EXPECT_TRUE(w->write_columns(rest));
      } else {
        for (std::size_t c = 1; c < columns.size(); ++c) EXPECT_TRUE(w->write_column(std::span<const double>(columns[c])));
      }
      EXPECT_TRUE(w->end_row_group());
    }
    EXPECT_TRUE(w->close());
    return sink.data;
  };
  for (Compression codec : {Compression::Snappy, Compression::Uncompressed}) {
    // The reference comes from one thread and single-column calls; every batch result is held
    // against it, including the batch on one thread.
    const std::string one_by_one = write(codec, 1, false);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      EXPECT_EQ(write(codec, threads, true), one_by_one) << "codec " << static_cast<int>(codec) << ", threads " << threads;
    }
  }
  // And it reads back: the last column of the first group, over its pages.
  const std::string file = write(Compression::Snappy, 8, true);
  const TValue meta = footer_of(file);
  // Goes from the first row group to its seventh column chunk and on to that chunk's metadata, the
  // node read_chunk expects.
  const TValue& last = meta.at(4).list.at(0).at(1).list.at(6).at(3);
  std::int64_t pages = 0;
  const auto raw = read_chunk(file, last, &pages);
  EXPECT_EQ(pages, 10);
  const std::vector<double> expected = values_of(0, 6, group_rows[0]);
  // Fatal on purpose, because the loop below indexes raw by the expected size.
  ASSERT_EQ(raw.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r)
    EXPECT_EQ(raw[r], std::bit_cast<std::uint64_t>(expected[r])) << r;
}

// Stops the sink at different depths: 0 refuses the first byte, 4 has room for the leading magic
// only, and 100 ends later. Whichever call meets the refusal, the sink's own text must come
// through unchanged.
TEST(ParquetWriter, SinkFailureCarriesTheSinkText) {
  const std::vector<double> values(1000, 1.25);
  for (std::size_t fail_after : {std::size_t{0}, std::size_t{4}, std::size_t{100}}) {
    StringSink sink;
    sink.fail_after = fail_after;
    auto w = FileWriter::open(sink, {{"a", PhysicalType::Double, ConvertedType::None}});
    // open itself may fail, so its error is carried into r. Each later call runs only while r is
    // still good, which lets the checks ignore where the failure appeared.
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

// Tests the limit through the bare function, so no groups have to be written. A count of
// 2147483646 passes and 2147483647 is refused, with the limit and the current count both in the
// message.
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
  // close completes the Parquet data but doesn't publish it. The target name appears only through
  // commit, so the two calls must come in this order.
  EXPECT_FALSE(std::filesystem::exists(target)) << "nothing under the real name before the commit";
  ASSERT_TRUE(file->commit());
  const std::string data = testkit::TempDir::read(target);
  const TValue meta = footer_of(data);
  EXPECT_EQ(meta.at(3).i, 3);
  // The page count isn't needed here, so the third argument stays null.
  const auto raw = read_chunk(data, meta.at(4).list.at(0).at(1).list.at(0).at(3));
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[2], std::bit_cast<std::uint64_t>(3.0));
}

}  // namespace
}  // namespace fenwyr_files::parquet
