#include "fenwyr_files/parquet_export.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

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
  parquet::WriterOptions options;
  options.threads = std::max(threads, 1u);
  auto file = parquet::FileWriter::open(sink, std::move(columns), std::move(options));
  if (!file) return std::unexpected(file.error());
  return RowWriter(std::move(*file), channel_names.size(), full_date_time_start);
}

RowWriter::RowWriter(parquet::FileWriter file, std::size_t channels,
                     std::optional<fenwyr_core::date::DateTime> start)
    : file_(std::move(file)), start_(start), group_rows_(parquet_export::rows_per_group(channels)),
      channels_(channels) {
  const auto reserve = static_cast<std::size_t>(std::min(group_rows_, kInitialRows));
  if (start_) {
    millis_.reserve(reserve);
  } else {
    seconds_.reserve(reserve);
  }
  for (auto& c : channels_) c.reserve(reserve);
}

std::expected<void, parquet::Error> RowWriter::push_row(double time, std::span<const double> values) {
  if (values.size() != channels_.size())
    return std::unexpected(parquet::Error(
        parquet::ErrorKind::RowCountMismatch,
        fmt::format("a row with {} values for {} Parquet channel columns", values.size(), channels_.size())));
  push_time(time);
  for (std::size_t i = 0; i < values.size(); ++i) channels_[i].push_back(values[i]);
  return end_rows();
}

void RowWriter::push_time(double time) {
  if (start_) {
    millis_.push_back(timestamp_millis(*start_, time));
  } else {
    seconds_.push_back(time);
  }
}

std::uint64_t RowWriter::rows_left_in_group() const {
  const std::size_t rows = start_ ? millis_.size() : seconds_.size();
  return rows < group_rows_ ? group_rows_ - rows : 0;
}

std::expected<void, parquet::Error> RowWriter::end_rows() {
  if (rows_left_in_group() == 0) return write_group();
  return {};
}

std::expected<void, parquet::Error> RowWriter::write_group() {
  if (auto r = file_.begin_row_group(); !r) return r;
  if (start_) {
    if (auto r = file_.write_column(std::span<const std::int64_t>(millis_)); !r) return r;
  } else {
    if (auto r = file_.write_column(std::span<const double>(seconds_)); !r) return r;
  }
  group_columns_.assign(channels_.begin(), channels_.end());
  if (auto r = file_.write_columns(group_columns_); !r) return r;
  if (auto r = file_.end_row_group(); !r) return r;
  millis_.clear();
  seconds_.clear();
  for (auto& c : channels_) c.clear();
  return {};
}

std::expected<void, parquet::Error> RowWriter::finish() {
  // No row group is ever empty: a store without rows gives the schema alone.
  if (!millis_.empty() || !seconds_.empty()) {
    if (auto r = write_group(); !r) return r;
  }
  return file_.close();
}

}  // namespace fenwyr_files::parquet_export
