// Writes the Parquet files that read_parquet.py checks. The values follow
// formulas the script computes on its own:
//   channel c (0-based), row r: (r * 1.25 - 3) * (c + 1), NaN where
//   (r + c) % 7 == 3, and -0.0 at row 5 of channel 0;
//   time as double: r * 0.01; time as milliseconds: 1797379200000 + r * 10.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fenwyr_files/parquet.hpp"
#include "fenwyr_files/parquet_export.hpp"
#include "platform/atomic_file.hpp"

namespace pq = fenwyr_files::parquet;

namespace {

// Two writers produce the fixture files from one value formula: write sends whole columns, row
// group by row group, through FileWriter, while write_rows pushes single rows through RowWriter.
// Both work on an AtomicFile and commit it only after the Parquet writer has been closed or
// finished. Any step that fails returns false before the commit, and main then stops at that file.
double value(std::size_t r, std::size_t c) {
  if ((r + c) % 7 == 3) return std::numeric_limits<double>::quiet_NaN();
  // The formula would give 3.25 here (5 * 1.25 - 3), so the negative zero replaces an ordinary
  // value. The NaN test above does not catch this cell, since 5 % 7 is 5.
  if (r == 5 && c == 0) return -0.0;
  return (static_cast<double>(r) * 1.25 - 3) * static_cast<double>(c + 1);
}

bool write(const std::filesystem::path& path, bool millis, const std::vector<std::string>& channels,
           std::size_t rows, std::size_t group_rows, pq::WriterOptions options) {
  auto file = platform::atomic_file::AtomicFile::create(path);
  if (!file) return false;
  pq::AtomicFileSink sink(*file);
  std::vector<pq::ColumnSpec> columns;
  columns.push_back({"Time", millis ? pq::PhysicalType::Int64 : pq::PhysicalType::Double,
                     millis ? pq::ConvertedType::TimestampMillis : pq::ConvertedType::None});
  // The time column comes first and the channels follow in list order; the write_column calls
  // below keep this same order in each row group.
  for (const auto& name : channels) columns.push_back({name, pq::PhysicalType::Double, pq::ConvertedType::None});
  auto w = pq::FileWriter::open(sink, columns, options);
  if (!w) return false;
  // With 777 rows in groups of 300 the groups hold 300, 300 and 177 rows. Zero rows skip the loop,
  // leaving a file with columns but no row group. group_rows must be above zero, or first would
  // never advance.
  for (std::size_t first = 0; first < rows; first += group_rows) {
    const std::size_t n = std::min(group_rows, rows - first);
    if (!w->begin_row_group()) return false;
    if (millis) {
      std::vector<std::int64_t> t(n);
      // first + i is the row number in the whole file, so time runs on across groups: row 300, the
      // first of the second group, gets 1797379200000 + 3000.
      for (std::size_t i = 0; i < n; ++i) t[i] = 1797379200000 + static_cast<std::int64_t>(first + i) * 10;
      if (!w->write_column(std::span<const std::int64_t>(t))) return false;
    } else {
      std::vector<double> t(n);
      for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(first + i) * 0.01;
      if (!w->write_column(std::span<const double>(t))) return false;
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
      std::vector<double> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = value(first + i, c);
      if (!w->write_column(std::span<const double>(v))) return false;
    }
    if (!w->end_row_group()) return false;
  }
  if (!w->close()) return false;
  return static_cast<bool>(file->commit());
}

// The export's row path: full date and time from a local start of
// 2026-12-16 00:00:00, so row r is at 1797379200000 + r * 10 ms.
bool write_rows(const std::filesystem::path& path, const std::vector<std::string>& channels, std::size_t rows) {
  auto file = platform::atomic_file::AtomicFile::create(path);
  if (!file) return false;
  pq::AtomicFileSink sink(*file);
  // local_days carries no time zone, so this midnight is the same count on every machine, whatever
  // its zone setting.
  const fenwyr_core::date::DateTime start = std::chrono::local_days{std::chrono::year{2026} / 12 / 16};
  auto w = fenwyr_files::parquet_export::RowWriter::open(sink, channels, start);
  if (!w) return false;
  // One buffer serves all rows; the inner loop overwrites each element before the next push.
  std::vector<double> row(channels.size());
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < channels.size(); ++c) row[c] = value(r, c);
    if (!w->push_row(static_cast<double>(r) * 0.01, row)) return false;
  }
  if (!w->finish()) return false;
  return static_cast<bool>(file->commit());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parquet_fixture <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  pq::WriterOptions snappy;
  pq::WriterOptions small_pages;
  // A full group of 300 eight-byte values takes 2400 bytes, far above this setting.
  small_pages.page_bytes = 256;
  pq::WriterOptions plain;
  plain.compression = pq::Compression::Uncompressed;
  // Some channels are called "Time" like the time column itself, which covers repeated column
  // names.
  bool ok = write(dir / "double_time.parquet", false, {"Speed", "Speed_1", "Time"}, 2500, 1000, snappy) &&
            write(dir / "millis_time.parquet", true, {"Engine speed", "Gear"}, 777, 300, small_pages) &&
            write(dir / "plain.parquet", false, {"Voltage"}, 100, 100, plain) &&
            write(dir / "empty.parquet", true, {"A", "B"}, 0, 1, snappy) &&
            write_rows(dir / "rows.parquet", {"Time", "Oil temperature", "Time_1"}, 5000);
  if (!ok) {
    std::fprintf(stderr, "parquet_fixture: writing failed\n");
    return 1;
  }
  return 0;
}
