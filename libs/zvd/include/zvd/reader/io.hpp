#pragma once
// Where a log's bytes come from and the stream every pass reads them
// through. A log is opened again for each pass over it, so its source is
// kept as a path or as shared in-memory bytes, never as an open stream.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zvd::reader {

// The kinds of I/O failure callers tell apart.
enum class IoKind : std::uint8_t {
  NotFound,       // the file does not exist
  UnexpectedEnd,  // the data ends before a whole unit could be read
  InvalidData,    // the bytes contradict the format
  Other,          // any other failure of the system
};

struct IoError {
  IoKind kind = IoKind::Other;
  std::string message;

  const std::string& text() const { return message; }
  // An error of the system call that failed with errno `e`.
  static IoError from_errno(int e);
  friend bool operator==(const IoError&, const IoError&) = default;
};

using Bytes = std::vector<std::uint8_t>;

// A file path or bytes held in memory (shared, never copied per pass).
struct LogSource {
  std::variant<std::filesystem::path, std::shared_ptr<const Bytes>> where;

  static LogSource file(std::filesystem::path path) { return {std::move(path)}; }
  static LogSource memory(Bytes bytes) {
    return {std::make_shared<const Bytes>(std::move(bytes))};
  }
  static LogSource memory(std::shared_ptr<const Bytes> bytes) { return {std::move(bytes)}; }
};

// A readable, seekable stream over a LogSource: a file behind a read buffer
// or a cursor over the in-memory bytes. Move-only; closes on destruction.
class ByteReader {
 public:
  static constexpr std::size_t kBufferSize = 262144;

  ByteReader(ByteReader&& other) noexcept;
  ByteReader& operator=(ByteReader&& other) noexcept;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ~ByteReader();

  // Up to out.size() bytes; 0 only at the end of the data. A read the
  // system interrupts is retried.
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out);
  // Exactly out.size() bytes, else an unexpected-end error.
  std::expected<void, IoError> read_exact(std::span<std::uint8_t> out);
  std::expected<Bytes, IoError> read_to_end();
  // Each returns the new position. A position before the start is an
  // invalid-data error; one past the end is allowed (reads there give 0).
  std::expected<std::uint64_t, IoError> seek_start(std::uint64_t offset);
  std::expected<std::uint64_t, IoError> seek_end(std::int64_t delta);
  std::expected<std::uint64_t, IoError> seek_relative(std::int64_t delta);
  std::expected<std::uint64_t, IoError> position() const;

 private:
  friend std::expected<ByteReader, IoError> open_source(const LogSource& source);
  ByteReader() = default;
  void close();

  // In-memory source.
  std::shared_ptr<const Bytes> memory_;
  std::uint64_t cursor_ = 0;
  // File source: the descriptor's position is file_pos_, the buffer holds
  // the bytes just before it, of which buf_pos_ are consumed.
  int fd_ = -1;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buf_pos_ = 0;
  std::size_t buf_len_ = 0;
  std::uint64_t file_pos_ = 0;
};

std::expected<ByteReader, IoError> open_source(const LogSource& source);

}  // namespace zvd::reader
