#pragma once
// A small streaming Apache Parquet encoder: flat schemas of REQUIRED INT64 and
// DOUBLE columns, PLAIN-encoded version 1 data pages, optionally compressed
// with Snappy, and the Thrift compact footer.
//
// Values are fed one row group at a time, each column of the group as one
// span in schema order; every column chunk is encoded and handed to the sink
// as soon as it is given, so memory stays bounded by the caller's row group
// plus one page. No statistics are written: readers then simply do not prune.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::atomic_file {
class AtomicFile;
}

namespace fenwyr_files::parquet {

// Physical types, numbered as in the format.
enum class PhysicalType : std::uint8_t { Int64 = 2, Double = 5 };

// The one annotation this encoder writes.
enum class ConvertedType : std::uint8_t { None, TimestampMillis };

// Compression codecs, numbered as in the format.
enum class Compression : std::uint8_t { Uncompressed = 0, Snappy = 1 };

struct ColumnSpec {
  std::string name;
  PhysicalType type = PhysicalType::Double;
  ConvertedType converted = ConvertedType::None;
};

struct WriterOptions {
  Compression compression = Compression::Snappy;
  // Uncompressed bytes of values per data page (at least one value).
  std::size_t page_bytes = std::size_t{1} << 20;
  // The footer's creator field.
  std::string created_by = "haldora version 0.1.0";
  // Threads that compress the pages of the columns given together
  // (write_columns); the bytes are the same whatever the count.
  unsigned threads = 1;
};

enum class ErrorKind : std::uint8_t {
  Sink,              // the output failed; the message is the sink's own
  TooManyRowGroups,  // the format counts row groups in a signed 32-bit field
  WrongColumn,       // a column fed out of schema order or with the wrong type
  RowCountMismatch,  // a column with another number of values than the first
  EmptyRowGroup,     // a row group closed without rows or with columns missing
  SizeLimit,         // a page or the footer larger than the format can hold
  Closed,            // the writer was closed or failed before
};

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ErrorKind kind() const { return kind_; }
  const std::string& text() const { return message_; }

 private:
  ErrorKind kind_;
  std::string message_;
};

// Where the encoded bytes go. A failure carries the text the user sees
// ("Export cancelled" for a cancelled export).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual std::expected<void, std::string> write(std::span<const std::byte> bytes) = 0;
};

// A sink over a file being written through the atomic file helper.
class AtomicFileSink final : public OutputSink {
 public:
  explicit AtomicFileSink(platform::atomic_file::AtomicFile& file) : file_(file) {}
  std::expected<void, std::string> write(std::span<const std::byte> bytes) override;

 private:
  platform::atomic_file::AtomicFile& file_;
};

// Row groups written so far must still fit the format's signed 32-bit count
// before one more is started.
std::expected<void, Error> check_row_group_count(std::uint64_t written);

class FileWriter {
 public:
  // Writes the leading magic "PAR1". The sink must outlive the writer.
  static std::expected<FileWriter, Error> open(OutputSink& sink, std::vector<ColumnSpec> columns,
                                               WriterOptions options = {});

  FileWriter(FileWriter&&) noexcept;
  FileWriter& operator=(FileWriter&&) noexcept;
  ~FileWriter();

  std::expected<void, Error> begin_row_group();
  // The next column of the open row group, in schema order. Every column of a
  // group holds the same number of values, at least one.
  std::expected<void, Error> write_column(std::span<const double> values);
  std::expected<void, Error> write_column(std::span<const std::int64_t> values);
  // The next columns of the open row group, as write_column one after
  // another writes them, their pages compressed on the options' threads.
  std::expected<void, Error> write_columns(std::span<const std::span<const double>> columns);
  std::expected<void, Error> end_row_group();
  // Writes the footer. A file may have no row groups at all.
  std::expected<void, Error> close();

  const std::vector<ColumnSpec>& columns() const;
  std::uint64_t bytes_written() const;
  std::uint64_t row_group_count() const;

 private:
  struct State;
  explicit FileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace fenwyr_files::parquet
