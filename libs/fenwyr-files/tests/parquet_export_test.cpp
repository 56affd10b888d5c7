/*
 * Checks the row-by-row Parquet writer by reading back what it wrote. Most tests open a RowWriter
 * on a memory sink, push rows of a time and one value per channel, call finish, and then parse the
 * footer and column chunks from the bytes. Numbers passed to at() on parsed values are field ids
 * of Parquet's Thrift metadata or list positions, depending on the value. Other tests make the
 * sink fail or cancel the export, and expect the error text to come through unchanged.
 */
#include "fenwyr_files/parquet_export.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "parquet_test_reader.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::parquet_export {
namespace {

using parquet::test_reader::footer_of;
using parquet::test_reader::read_chunk;
using parquet::test_reader::StringSink;
using parquet::test_reader::TValue;
using namespace std::chrono_literals;

// The budget is 6,553,600 values per group, shared by the channels and the time column: 8 channels
// give 6,553,600 / 9 = 728,177 rows, rounded down. From 6,553,600 channels on the quotient would
// be 0, so the result is held at 1 and a group can still take a row.
TEST(ParquetExport, RowsPerGroupKeepsTheValueBudget) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 6'553'600}, {1, 3'276'800}, {8, 728'177}, {99, 65'536}, {6'553'599, 1}, {6'553'600, 1}, {100'000'000, 1}};
  for (const auto& [channels, rows] : cases) EXPECT_EQ(rows_per_group(channels), rows) << channels;
}

// The start is taken as wall clock time with no zone shift, so midnight of the day is a whole
// number of days since 1970. 1.5 s adds 1,500 ms, and a negative offset goes below the epoch:
// -0.25 s gives -250.
TEST(ParquetExport, TimestampFromTheLocalWallClock) {
  const fenwyr_core::date::DateTime start = std::chrono::local_days{2026y / 12 / 16};
  EXPECT_EQ(timestamp_millis(start, 1.5), 1'797'379'201'500);
  EXPECT_EQ(timestamp_millis(start, 0.0), 1'797'379'200'000);
  EXPECT_EQ(timestamp_millis(std::chrono::local_days{1970y / 1 / 1}, -0.25), -250);
}

TEST(ParquetExport, OneChannelSplitsAfter3276800Rows) {
  StringSink sink;
  auto w = RowWriter::open(sink, {"Speed"}, std::nullopt);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->rows_per_group(), 3'276'800u);
  // One row more than a full group, so the file must end with a second group holding a single row.
  constexpr std::size_t kRows = 3'276'801;
  for (std::size_t r = 0; r < kRows; ++r) {
    const double v = static_cast<double>(r % 1000);
    ASSERT_TRUE(w->push_row(static_cast<double>(r) * 0.001, std::span(&v, 1)));
  }
  EXPECT_EQ(w->row_groups_written(), 1u) << "the last row stays buffered until finish";
  ASSERT_TRUE(w->finish());
  const TValue meta = footer_of(sink.data);
  // In the footer, field 3 is the total row count and field 4 the list of row groups. Inside a
  // group, field 1 lists the column chunks and field 3 is the group's own row count.
  EXPECT_EQ(meta.at(3).i, static_cast<std::int64_t>(kRows));
  const auto& groups = meta.at(4).list;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].at(3).i, 3'276'800);
  EXPECT_EQ(groups[1].at(3).i, 1);
  // Chunk 0 is the time column and the channels follow it, so channel n sits at chunk n + 1. Field
  // 3 of a chunk is its metadata, from which read_chunk finds the pages.
  const auto last_time = read_chunk(sink.data, groups[1].at(1).list.at(0).at(3));
  const auto last_value = read_chunk(sink.data, groups[1].at(1).list.at(1).at(3));
  ASSERT_EQ(last_time.size(), 1u);
  // read_chunk gives raw 64-bit words, so the expected doubles are compared by their bits. The
  // last row is number 3,276,800: its time is that number times 0.001 and its value is 800.
  EXPECT_EQ(last_time[0], std::bit_cast<std::uint64_t>(static_cast<double>(kRows - 1) * 0.001));
  EXPECT_EQ(last_value[0], std::bit_cast<std::uint64_t>(static_cast<double>((kRows - 1) % 1000)));
}

// With threads a full row group is written beside the next one's rows: the
// file holds the bytes of one thread, and a sink that fails inside any group
// ends the export with its text from a later call, with the bytes one thread
// got out before the failure, and the writer stays failed.
TEST(ParquetExport, GroupsWrittenBesideTheNextRowsGiveTheBytesOfOneThread) {
  const std::vector<std::string> names(655, "C");  // row groups of 9,990 rows
  constexpr std::size_t kRows = 25'000;            // two full groups and a part
  // Runs one export and returns its bytes, whether it succeeded and the number of groups written.
  // fail_after limits what the sink accepts; the largest size_t means it doesn't fail.
  auto write = [&](unsigned threads, std::size_t fail_after) {
    StringSink sink;
    sink.fail_after = fail_after;
    auto w = RowWriter::open(sink, names, std::nullopt, threads);
    EXPECT_TRUE(w);
    std::vector<double> row(names.size());
    std::expected<void, parquet::Error> r;
    // The loop stops at the first refused row. With several threads that can be a later row than
    // the one that filled the failing group, so the test compares bytes and group counts and not
    // the row reached.
    for (std::size_t i = 0; i < kRows && r; ++i) {
      for (std::size_t c = 0; c < row.size(); ++c) row[c] = static_cast<double>((i * 31 + c * 7) % 1013) / 4;
      r = w->push_row(static_cast<double>(i) * 0.001, row);
    }
    if (r) r = w->finish();
    // The count is taken before the second finish below, so it shows the state the failure left
    // behind.
    const std::uint64_t groups = w->row_groups_written();
    if (!r) {
      EXPECT_EQ(r.error().text(), "Export cancelled") << threads << " threads";
      EXPECT_FALSE(w->finish()) << "the writer stays failed";
    }
    return std::tuple{std::move(sink.data), r.has_value(), groups};
  };
  const auto [one, one_ok, one_groups] = write(1, std::numeric_limits<std::size_t>::max());
  ASSERT_TRUE(one_ok);
  EXPECT_EQ(one_groups, 3u);
  EXPECT_EQ(footer_of(one).at(4).list.size(), 3u);
  for (const unsigned threads : {2u, 4u}) {
    const auto [many, ok, groups] = write(threads, std::numeric_limits<std::size_t>::max());
    EXPECT_TRUE(ok) << threads << " threads";
    EXPECT_EQ(groups, 3u) << threads << " threads";
    EXPECT_TRUE(many == one) << threads << " threads";
  }
  // Inside the first group, the second, the last one (written by finish)
  // and the footer.
  const auto third = static_cast<std::size_t>(footer_of(one).at(4).list.at(2).at(1).list.at(0).at(3).at(9).i);
  // Keeps the half-way failure point ahead of the third group; otherwise two of the points below
  // could test the same group.
  ASSERT_GT(third, one.size() / 2);
  for (const std::size_t fail_after : {std::size_t{1'000}, one.size() / 2, third + 100, one.size() - 100}) {
    const auto [want, want_ok, want_groups] = write(1, fail_after);
    ASSERT_FALSE(want_ok) << fail_after;
    const auto [got, ok, groups] = write(4, fail_after);
    EXPECT_FALSE(ok) << fail_after;
    EXPECT_TRUE(got == want) << fail_after;
    EXPECT_EQ(groups, want_groups) << fail_after;
  }
}

// RowWriter writes the names as given: a channel called Time stays Time beside the time column.
// Making names unique is left to the caller.
TEST(ParquetExport, FullDateTimeNamesAndNaN) {
  StringSink sink;
  const fenwyr_core::date::DateTime start = std::chrono::local_days{2026y / 12 / 16};
  auto w = RowWriter::open(sink, {"Time", "Speed", "Speed_1"}, start);
  ASSERT_TRUE(w);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> row1 = {1, nan, 3};
  const std::vector<double> row2 = {4, 5, nan};
  ASSERT_TRUE(w->push_row(1.5, row1));
  ASSERT_TRUE(w->push_row(2.0, row2));
  ASSERT_TRUE(w->finish());
  const TValue meta = footer_of(sink.data);
  const auto& schema = meta.at(2).list;
  // Entry 0 of the schema is the root, followed by the time column and the three channels, which
  // makes five.
  ASSERT_EQ(schema.size(), 5u);
  const std::vector<std::string> names = {"Time", "Time", "Speed", "Speed_1"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(schema[i + 1].at(4).bin, names[i]);
  // Type 2 is INT64 and converted type 9 is TIMESTAMP_MILLIS. The channels below are type 5,
  // DOUBLE, with repetition 0, REQUIRED, so they have no nulls and a gap has to be a NaN.
  EXPECT_EQ(schema[1].at(1).i, 2);
  EXPECT_EQ(schema[1].at(6).i, 9);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(schema[i].at(1).i, 5);
    EXPECT_EQ(schema[i].at(3).i, 0);
  }
  const auto& chunks = meta.at(4).list.at(0).at(1).list;
  EXPECT_EQ(read_chunk(sink.data, chunks[0].at(3)),
            (std::vector<std::uint64_t>{1'797'379'201'500, 1'797'379'202'000}));
  // Chunk 2 is Speed: chunk 0 is the time column and chunk 1 the channel named Time.
  const auto speed = read_chunk(sink.data, chunks[2].at(3));
  EXPECT_TRUE(std::isnan(std::bit_cast<double>(speed.at(0)))) << "a missing sample is NaN, not null";
  EXPECT_EQ(speed.at(1), std::bit_cast<std::uint64_t>(5.0));
}

// finish without a pushed row still gives a readable file: no row group is made, and the schema
// keeps the root, the time column and the channel.
TEST(ParquetExport, NoRowsGivesTheSchemaAlone) {
  StringSink sink;
  auto w = RowWriter::open(sink, {"A"}, std::nullopt);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->finish());
  const TValue meta = footer_of(sink.data);
  EXPECT_EQ(meta.at(3).i, 0);
  EXPECT_TRUE(meta.at(4).list.empty());
  EXPECT_EQ(meta.at(2).list.size(), 3u);
}

// A row must hold exactly one value per channel, without the time. One value for two channels is
// turned down at push_row, before finish.
TEST(ParquetExport, RowOfTheWrongWidthIsRefused) {
  StringSink sink;
  auto w = RowWriter::open(sink, {"A", "B"}, std::nullopt);
  ASSERT_TRUE(w);
  const double one = 1;
  auto r = w->push_row(0, std::span(&one, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), parquet::ErrorKind::RowCountMismatch);
}

TEST(ParquetExport, SinkFailureEndsTheExportWithItsText) {
  StringSink sink;
  sink.fail_after = 4;  // the magic goes through, the first row group does not
  auto w = RowWriter::open(sink, {"A"}, std::nullopt);
  ASSERT_TRUE(w);
  const double v = 2;
  // The push succeeds because the row is just buffered; the sink's error appears when finish
  // writes the group.
  ASSERT_TRUE(w->push_row(0, std::span(&v, 1)));
  auto r = w->finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Export cancelled");
}

}  // namespace
}  // namespace fenwyr_files::parquet_export

namespace fenwyr_files::parquet_export {
namespace {

TEST(ParquetExport, WritesThroughTheCancellableWriter) {
  testkit::TempDir dir;
  const auto target = dir / "out.parquet";
  auto writer = export_::create_cancellable_writer(target, export_::ExportCancel());
  ASSERT_TRUE(writer);
  // The sink works on the writer by reference, so the writer stays with the test and is still
  // there to commit. finish comes first because it writes the footer, without which the target
  // would not be a readable Parquet file.
  CancellableSink sink(*writer);
  auto w = RowWriter::open(sink, {"A"}, std::nullopt);
  ASSERT_TRUE(w);
  const double v = 7;
  ASSERT_TRUE(w->push_row(0.5, std::span(&v, 1)));
  ASSERT_TRUE(w->finish());
  ASSERT_TRUE(writer->commit());
  const std::string data = testkit::TempDir::read(target);
  const TValue meta = parquet::test_reader::footer_of(data);
  EXPECT_EQ(meta.at(3).i, 1);
  EXPECT_EQ(parquet::test_reader::read_chunk(data, meta.at(4).list.at(0).at(1).list.at(1).at(3)),
            (std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(7.0)}));
}

TEST(ParquetExport, CancellingDuringTheRowsFailsWithExportCancelled) {
  testkit::TempDir dir;
  const auto target = dir / "out.parquet";
  export_::ExportCancel cancel;
  {
    // The writer lives in this block, so it is destroyed uncommitted before the check that the
    // target doesn't exist.
    auto writer = export_::create_cancellable_writer(target, cancel);
    ASSERT_TRUE(writer);
    CancellableSink sink(*writer);
    // Two channels: row groups of 2,184,533 rows. The flag is set once the
    // first group is out; the second group's first write fails.
    std::vector<std::string> names(2, "C");
    auto w = RowWriter::open(sink, names, std::nullopt);
    ASSERT_TRUE(w);
    const std::vector<double> row = {1, 2};
    std::expected<void, parquet::Error> r;
    std::size_t rows = 0;
    // The rows of the second group are buffered and pass even though the flag is set. The push
    // that fills it, row 2 x 2,184,533 = 4,369,066, is the one that fails. The 5,000,000 limit
    // ends the loop if no error comes.
    while (rows < 5'000'000 && r) {
      if (w->row_groups_written() == 1) cancel.set();
      r = w->push_row(static_cast<double>(rows), row);
      ++rows;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Export cancelled");
    EXPECT_EQ(rows, 2u * 2'184'533u);
    EXPECT_FALSE(w->finish()) << "the writer stays failed";
  }
  EXPECT_FALSE(std::filesystem::exists(target)) << "a cancelled export leaves no file";
}

}  // namespace
}  // namespace fenwyr_files::parquet_export

namespace fenwyr_files::parquet_export {
namespace {

// The wrapper keeps the two sources of failure apart, so a caller can tell an I/O error from a
// Parquet one, while text() gives the inner message with nothing added.
TEST(ParquetExport, ErrorTextsPassThrough) {
  const auto io = ParquetExportError::io(export_::IoError::os(std::make_error_code(std::errc::no_space_on_device)));
  EXPECT_TRUE(io.is_io());
  EXPECT_EQ(io.text(), std::make_error_code(std::errc::no_space_on_device).message());
  const auto pq = ParquetExportError::parquet(parquet::Error(parquet::ErrorKind::Sink, "Export cancelled"));
  EXPECT_FALSE(pq.is_io());
  ASSERT_NE(pq.parquet_error(), nullptr);
  EXPECT_EQ(pq.text(), "Export cancelled");
}

}  // namespace
}  // namespace fenwyr_files::parquet_export
