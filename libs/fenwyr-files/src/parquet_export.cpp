#include "fenwyr_files/parquet_export.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/worker.hpp"

namespace fenwyr_files::parquet_export {

std::string ParquetExportError::text() const {
  if (const auto* io = io_error()) return io->text();
  return std::get<parquet::Error>(error_).text();
}

std::expected<void, std::string> CancellableSink::write(std::span<const std::byte> bytes) {
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (auto r = writer_.write_all(raw); !r) return std::unexpected(r.error().text());
  return {};
}

namespace {
// Threads that give the row groups' memory back at the end.
constexpr unsigned kFreeingThreads = 4;
// The part of the export's threads that compress a group written in the
// background, and the fewest that do (on 4 threads, 2 of them could not
// keep up with the rows).
constexpr unsigned kCompressingShare = 3;
constexpr unsigned kFewestCompressing = 4;
}  // namespace

std::uint64_t rows_per_group(std::uint64_t channels) {
  return std::max<std::uint64_t>(1, kRowGroupValues / (channels + 1));
}

std::int64_t timestamp_millis(fenwyr_core::date::DateTime start, double seconds) {
  const auto t = fenwyr_core::date::add_seconds(start, seconds);
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::expected<RowWriter, parquet::Error> RowWriter::open(
    parquet::OutputSink& sink, const std::vector<std::string>& channel_names,
    std::optional<fenwyr_core::date::DateTime> full_date_time_start, unsigned threads) {
  std::vector<parquet::ColumnSpec> columns;
  columns.reserve(channel_names.size() + 1);
  if (full_date_time_start) {
    columns.push_back({"Time", parquet::PhysicalType::Int64, parquet::ConvertedType::TimestampMillis});
  } else {
    columns.push_back({"Time", parquet::PhysicalType::Double, parquet::ConvertedType::None});
  }
  for (const auto& name : channel_names)
    columns.push_back({name, parquet::PhysicalType::Double, parquet::ConvertedType::None});
  // On one core the group's thread would only take turns with the rows'.
  const bool background = threads > 1 && platform::worker::usable_cores() > 1;
  parquet::WriterOptions options;
  // A group written in the background compresses its pages beside the
  // threads that fill the next one, which take the export's threads: on
  // all of them as well (twice as many threads as cores, started again for
  // every group), the write of 16 threads took 2-5% longer than on a third.
  options.threads = std::max(threads, 1u);
  if (background) options.threads = std::min(options.threads, std::max(threads / kCompressingShare, kFewestCompressing));
  auto file = parquet::FileWriter::open(sink, std::move(columns), std::move(options));
  if (!file) return std::unexpected(file.error());
  return RowWriter(std::move(*file), channel_names.size(), full_date_time_start, background);
}

RowWriter::Columns::Columns(std::size_t count, std::uint64_t rows) {
  if (count == 0 || rows == 0) return;
  block_ = std::make_unique_for_overwrite<double[]>(count * rows);
  bytes_ = count * rows * sizeof(double);
  starts_.reserve(count);
  for (std::size_t c = 0; c < count; ++c) starts_.push_back(block_.get() + c * rows);
}

RowWriter::RowWriter(parquet::FileWriter file, std::size_t channels,
                     std::optional<fenwyr_core::date::DateTime> start, bool background)
    : file_(std::make_unique<parquet::FileWriter>(std::move(file))), start_(start),
      group_rows_(parquet_export::rows_per_group(channels)), written_(std::make_unique<Written>()),
      background_(background) {
  const auto reserve = static_cast<std::size_t>(std::min(group_rows_, kInitialRows));
  auto prepare = [&](Group& g) {
    g.channels = Columns(channels, group_rows_);
    if (start_) {
      g.millis.reserve(reserve);
    } else {
      g.seconds.reserve(reserve);
    }
  };
  prepare(rows_);
  if (background_) prepare(written_->group);
}

RowWriter::~RowWriter() {
  if (writing_.joinable()) writing_.join();
  if (!background_ || !written_) return;
  // The two groups' blocks hold some 100 MiB: given back by the freeing
  // thread alone, they held up the end of every export by about 12 ms.
  for (const Columns* c : {&rows_.channels, &written_->group.channels}) {
    platform::worker::release_pages(c->block(), c->bytes(), kFreeingThreads);
  }
}

std::expected<void, parquet::Error> RowWriter::push_row(double time, std::span<const double> values) {
  const std::span<double* const> columns = rows_.channels.starts();
  if (values.size() != columns.size())
    return std::unexpected(parquet::Error(
        parquet::ErrorKind::RowCountMismatch,
        fmt::format("a row with {} values for {} Parquet channel columns", values.size(), columns.size())));
  const std::uint64_t row = rows_in_group();
  push_time(time);
  for (std::size_t i = 0; i < values.size(); ++i) columns[i][row] = values[i];
  return end_rows();
}

void RowWriter::push_time(double time) {
  if (start_) {
    rows_.millis.push_back(timestamp_millis(*start_, time));
  } else {
    rows_.seconds.push_back(time);
  }
}

std::uint64_t RowWriter::rows_in_group() const { return start_ ? rows_.millis.size() : rows_.seconds.size(); }

std::uint64_t RowWriter::rows_left_in_group() const {
  const std::uint64_t rows = rows_in_group();
  return rows < group_rows_ ? group_rows_ - rows : 0;
}

std::expected<void, parquet::Error> RowWriter::end_rows() {
  if (rows_left_in_group() > 0) return {};
  if (!background_) return write_group();
  if (auto r = wait_for_group(); !r) return r;
  // The written group's cleared columns take the next rows.
  std::swap(rows_.seconds, written_->group.seconds);
  std::swap(rows_.millis, written_->group.millis);
  std::swap(rows_.channels, written_->group.channels);
  try {
    writing_ = std::thread([file = file_.get(), w = written_.get(), millis = start_.has_value()] {
      w->result = write_group(*file, millis, w->group, w->groups);
    });
  } catch (const std::system_error&) {
    background_ = false;  // written here from now on
    return write_group(*file_, start_.has_value(), written_->group, written_->groups);
  }
  return {};
}

std::expected<void, parquet::Error> RowWriter::wait_for_group() {
  if (!writing_.joinable()) return {};
  writing_.join();
  return std::exchange(written_->result, {});
}

std::expected<void, parquet::Error> RowWriter::write_group(parquet::FileWriter& file, bool millis, Group& group,
                                                           std::atomic<std::uint64_t>& groups) {
  if (auto r = file.begin_row_group(); !r) return r;
  if (millis) {
    if (auto r = file.write_column(std::span<const std::int64_t>(group.millis)); !r) return r;
  } else {
    if (auto r = file.write_column(std::span<const double>(group.seconds)); !r) return r;
  }
  const std::size_t rows = millis ? group.millis.size() : group.seconds.size();
  group.spans.clear();
  for (const double* start : group.channels.starts()) group.spans.emplace_back(start, rows);
  if (auto r = file.write_columns(group.spans); !r) return r;
  if (auto r = file.end_row_group(); !r) return r;
  group.millis.clear();
  group.seconds.clear();
  groups.fetch_add(1, std::memory_order_acq_rel);
  return {};
}

std::expected<void, parquet::Error> RowWriter::write_group() {
  return write_group(*file_, start_.has_value(), rows_, written_->groups);
}

std::expected<void, parquet::Error> RowWriter::finish() {
  if (auto r = wait_for_group(); !r) return r;
  // No row group is ever empty: a store without rows gives the schema alone.
  if (!rows_.millis.empty() || !rows_.seconds.empty()) {
    if (auto r = write_group(); !r) return r;
  }
  return file_->close();
}

}  // namespace fenwyr_files::parquet_export
