#pragma once
// The table layer of the Parquet export: a time column and one DOUBLE column
// per channel, rows taken one at a time and written as row groups of a fixed
// budget of values, whatever the number of channels.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/parquet.hpp"

namespace fenwyr_files::parquet_export {

// The failure of a Parquet export: an I/O error of the store (before
// anything is written), or an error of the encoder, which carries the sink's
// text when the output failed ("Export cancelled" included).
class ParquetExportError {
 public:
  static ParquetExportError io(export_::IoError error) { return ParquetExportError(std::move(error)); }
  static ParquetExportError parquet(parquet::Error error) { return ParquetExportError(std::move(error)); }

  bool is_io() const { return std::holds_alternative<export_::IoError>(error_); }
  const export_::IoError* io_error() const { return std::get_if<export_::IoError>(&error_); }
  const parquet::Error* parquet_error() const { return std::get_if<parquet::Error>(&error_); }
  // The message the export error "parquet: ..." carries.
  std::string text() const;

 private:
  explicit ParquetExportError(std::variant<export_::IoError, parquet::Error> e) : error_(std::move(e)) {}
  std::variant<export_::IoError, parquet::Error> error_;
};

// The export's sink: every write goes through the cancellable writer, so a
// cancelled export fails at its next write with "Export cancelled".
class CancellableSink final : public parquet::OutputSink {
 public:
  explicit CancellableSink(export_::CancellableWriter& writer) : writer_(writer) {}
  std::expected<void, std::string> write(std::span<const std::byte> bytes) override;

 private:
  export_::CancellableWriter& writer_;
};

// Values per row group, over all columns together.
inline constexpr std::uint64_t kRowGroupValues = 6'553'600;
// Rows whose room is reserved up front; the buffers grow beyond it as needed.
inline constexpr std::uint64_t kInitialRows = 65'536;

// Rows per row group for a file with `channels` channel columns plus the time:
// 6,553,600 / (channels + 1), at least 1.
std::uint64_t rows_per_group(std::uint64_t channels);

// Milliseconds since 1970-01-01 of the log's local wall-clock start moved on
// by `seconds` (the local date and time taken as they are, not made UTC).
std::int64_t timestamp_millis(fenwyr_core::date::DateTime start, double seconds);

// Streams rows into a Parquet file. Each column of a row group is handed to
// the encoder as one batch. With more than one thread (and core) a full row
// group is written on a thread of its own while the next one's rows gather
// (a failure of that write comes from the next end_rows or from finish):
// memory is bounded by two row groups, else by one.
class RowWriter {
 public:
  // Column "Time" first: seconds from the log start as DOUBLE, or, when
  // `full_date_time_start` is given, INT64 TIMESTAMP_MILLIS from that start.
  // Then one REQUIRED DOUBLE column per name, in order (names are used as
  // given: make them unique first). Snappy pages, compressed on `threads`
  // threads (the bytes do not depend on it).
  static std::expected<RowWriter, parquet::Error> open(
      parquet::OutputSink& sink, const std::vector<std::string>& channel_names,
      std::optional<fenwyr_core::date::DateTime> full_date_time_start, unsigned threads = 1);

  // One row: its time in seconds and one value per channel (NaN where a
  // channel has no sample). A full buffer is written as a row group.
  std::expected<void, parquet::Error> push_row(double time, std::span<const double> values);
  // Rows given apart: push_time once per row, its values written at the
  // row's index in the group into columns() (the start of each channel's
  // column, in order, each with room for rows_per_group() values) in any
  // order and on any thread until end_rows(), which writes a full buffer
  // as a row group.
  void push_time(double time);
  std::span<double* const> columns() const { return rows_.channels.starts(); }
  // The rows of the open group so far (push_time's count).
  std::uint64_t rows_in_group() const;
  std::uint64_t rows_left_in_group() const;
  std::expected<void, parquet::Error> end_rows();
  // Writes the rows still buffered and the footer.
  std::expected<void, parquet::Error> finish();

  std::uint64_t rows_per_group() const { return group_rows_; }
  // Row groups whose write has ended.
  std::uint64_t row_groups_written() const { return written_->groups.load(std::memory_order_acquire); }

  RowWriter(RowWriter&&) noexcept = default;
  RowWriter& operator=(RowWriter&&) = delete;
  // Waits for a row group still being written.
  ~RowWriter();

 private:
  // The channels' columns of a row group, one after another in one block
  // with room for a whole group, made once: the fill threads write each
  // chunk's rows at their place, with no column to grow first, and the
  // block's pages can be given back in parts side by side at the end.
  class Columns {
   public:
    Columns() = default;
    Columns(std::size_t count, std::uint64_t rows);
    std::span<double* const> starts() const { return starts_; }
    double* block() const { return block_.get(); }
    std::size_t bytes() const { return bytes_; }

   private:
    std::unique_ptr<double[]> block_;
    std::size_t bytes_ = 0;
    std::vector<double*> starts_;
  };
  // The columns of one row group.
  struct Group {
    std::vector<double> seconds;
    std::vector<std::int64_t> millis;
    Columns channels;
    std::vector<std::span<const double>> spans;
  };
  // A group being written on its own thread, and what the writes gave.
  struct Written {
    Group group;
    std::expected<void, parquet::Error> result;
    std::atomic<std::uint64_t> groups{0};
  };

  RowWriter(parquet::FileWriter file, std::size_t channels, std::optional<fenwyr_core::date::DateTime> start,
            bool background);
  // Writes `group` as the next row group and clears it.
  static std::expected<void, parquet::Error> write_group(parquet::FileWriter& file, bool millis, Group& group,
                                                         std::atomic<std::uint64_t>& groups);
  std::expected<void, parquet::Error> write_group();
  // The result of the group being written (none: success at once).
  std::expected<void, parquet::Error> wait_for_group();

  // On the heap: the writing thread keeps its address when the writer moves.
  std::unique_ptr<parquet::FileWriter> file_;
  std::optional<fenwyr_core::date::DateTime> start_;
  std::uint64_t group_rows_;
  Group rows_;
  std::unique_ptr<Written> written_;
  bool background_ = false;
  std::thread writing_;
};

}  // namespace fenwyr_files::parquet_export
