#pragma once
// Cancellation, progress and buffered output shared by every converter.
//
// A converter writes its whole output through one CancellableWriter. Every
// write and flush first looks at the export's cancel flag, so a cancelled
// export stops at its next write without cancellation checks of its own.
// The output lands in a temporary file beside the target and only replaces
// the target on commit(): a failed or cancelled export leaves whatever was
// there before untouched.
//
// ("export" is a keyword, hence the trailing underscore of the namespace.)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace fenwyr_files::export_ {

inline constexpr std::string_view kExportCancelled = "Export cancelled";
inline constexpr std::string_view kWriteZeroWhole = "failed to write whole buffer";
inline constexpr std::string_view kWriteZeroBuffered = "failed to write the buffered data";

// Kinds of I/O failure a converter can meet.
enum class IoErrorKind {
  Other,         // "Export cancelled"
  WriteZero,     // the file took no bytes
  InvalidInput,  // the caller handed data that cannot be written
  Os,            // an operating-system error, kept in `code`
  InvalidData,   // stored data that does not hold together (a poisoned channel)
  UnexpectedEof, // a file shorter than what was written to it
  Internal,      // a writer broke its own rules: a fault of ours, not of the data
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Os;
  std::error_code code;  // set for Os
  std::string message;   // the text of every other kind

  static IoError cancelled() { return {IoErrorKind::Other, {}, std::string(kExportCancelled)}; }
  static IoError os(std::error_code ec) { return {IoErrorKind::Os, ec, {}}; }
  static IoError invalid_input(std::string text) {
    return {IoErrorKind::InvalidInput, {}, std::move(text)};
  }
  static IoError invalid_data(std::string text) {
    return {IoErrorKind::InvalidData, {}, std::move(text)};
  }
  static IoError unexpected_eof(std::string text) {
    return {IoErrorKind::UnexpectedEof, {}, std::move(text)};
  }
  static IoError internal(std::string text) { return {IoErrorKind::Internal, {}, std::move(text)}; }
  static IoError write_zero(std::string_view text) {
    return {IoErrorKind::WriteZero, {}, std::string(text)};
  }

  bool is_internal() const { return kind == IoErrorKind::Internal; }
  bool is_cancelled() const { return kind == IoErrorKind::Other && message == kExportCancelled; }
  // The text shown to the user.
  std::string text() const { return kind == IoErrorKind::Os ? code.message() : message; }
};

// The shared cancel flag of one export. Copies share one flag; it is only
// ever set, never cleared. Relaxed atomics suffice: nothing else is published
// through it, and a writer that misses a set sees it at its next write.
class ExportCancel {
 public:
  ExportCancel() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  // Copies that share `flag` without owning it: it must outlive every copy
  // (a flag of static storage that a signal handler sets, which nothing
  // ever frees, not even the program's exit).
  static ExportCancel over(std::atomic<bool>& flag) {
    return ExportCancel(std::shared_ptr<std::atomic<bool>>(std::shared_ptr<void>(), &flag));
  }
  void set() const { flag_->store(true, std::memory_order_relaxed); }
  bool is_set() const { return flag_->load(std::memory_order_relaxed); }

 private:
  explicit ExportCancel(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  std::shared_ptr<std::atomic<bool>> flag_;
};

struct Percent {
  std::int32_t value = 0;
};
struct Stage {
  std::string text;
};
using ProgressEvent = std::variant<Percent, Stage>;

// Where a converter reports progress; an empty function ignores every event
// (the console's converters report none).
class ExportProgress {
 public:
  ExportProgress() = default;
  explicit ExportProgress(std::function<void(const ProgressEvent&)> fn) : fn_(std::move(fn)) {}
  void report(const ProgressEvent& event) const {
    if (fn_) fn_(event);
  }

 private:
  std::function<void(const ProgressEvent&)> fn_;
};

enum class SeekFrom { Start, End };

// The file under a CancellableWriter.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // One write; the count the file took (possibly fewer than given, or 0).
  // EINTR comes back as std::errc::interrupted.
  virtual std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) = 0;
  virtual std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, SeekFrom from) = 0;
  // Makes the written bytes the final output. A file dropped without commit
  // leaves no trace under the target name.
  virtual std::expected<void, std::error_code> commit() = 0;
};

// Creates a temporary file beside `target` (truncating nothing); commit()
// flushes it to disk and renames it over the target.
std::expected<std::unique_ptr<OutputFile>, std::error_code> create_output_file(
    const std::filesystem::path& target);

// An output on an open descriptor its caller keeps (and closes after this
// is gone); commit() syncs it to disk. As with create_output_file's files,
// what is written front to back goes to the disk past the page cache, in
// whole blocks, until the first seek back into the file or more than a
// few bytes past its end.
std::unique_ptr<OutputFile> descriptor_output_file(int fd);

inline constexpr std::size_t kWriterCapacity = 1'048'576;

class CancellableWriter {
 public:
  CancellableWriter(std::unique_ptr<OutputFile> file, std::optional<ExportCancel> cancel,
                    std::size_t capacity = kWriterCapacity);
  CancellableWriter(CancellableWriter&& other) noexcept;
  CancellableWriter& operator=(CancellableWriter&& other) noexcept;
  CancellableWriter(const CancellableWriter&) = delete;
  CancellableWriter& operator=(const CancellableWriter&) = delete;
  // Writes the buffer out (errors ignored) and drops the file, which removes
  // an uncommitted temporary file.
  ~CancellableWriter();

  bool cancelled() const { return cancel_ && cancel_->is_set(); }

  // Takes some of `bytes`: all of them into the buffer when they fit, else
  // after writing the buffer out, into the buffer or straight to the file.
  std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> bytes);
  std::expected<std::size_t, IoError> write_vectored(std::span<const std::span<const std::uint8_t>> slices);
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes);
  std::expected<void, IoError> write_all(std::string_view text);
  std::expected<void, IoError> write_all_vectored(std::span<const std::span<const std::uint8_t>> slices);
  // write_all for a block the caller holds anyway: one of at least half the
  // buffer's size goes straight to the file after what is buffered, instead
  // of being copied into the buffer first; a smaller one is buffered.
  std::expected<void, IoError> write_all_unbuffered(std::span<const std::uint8_t> bytes);
  std::expected<void, IoError> flush();
  // Writes the buffer out (no cancel check: callers flush first), then moves
  // the file position. Returns the new position.
  std::expected<std::uint64_t, IoError> seek(std::int64_t offset, SeekFrom from);
  // Flushes and makes the output final.
  std::expected<void, IoError> commit();

  std::size_t buffered() const { return fill_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::expected<void, IoError> write_out();
  std::expected<std::size_t, IoError> write_through(std::span<const std::uint8_t> bytes);

  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t fill_ = 0;
  bool writing_through_ = false;
  std::optional<ExportCancel> cancel_;
};

// A writer over a new output at `path` (the target is only replaced on
// commit) with the export's cancel flag, or none.
std::expected<CancellableWriter, IoError> create_cancellable_writer(const std::filesystem::path& path,
                                                                    std::optional<ExportCancel> cancel);
inline std::expected<void, IoError> cancellable_write_all(CancellableWriter& w,
                                                          std::span<const std::uint8_t> bytes) {
  return w.write_all(bytes);
}
inline std::expected<void, IoError> cancellable_flush(CancellableWriter& w) { return w.flush(); }

}  // namespace fenwyr_files::export_
