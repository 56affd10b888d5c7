#include "fenwyr_files/export/cancel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/direct_writer.hpp"

namespace fenwyr_files::export_ {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_interrupted(const std::error_code& ec) { return ec == std::errc::interrupted; }

// The writes of an output to its descriptor. While the file is written
// front to back it goes to the disk directly, in whole aligned blocks
// written by a thread of their own, so that the export goes on while the
// disk takes a block: the page cache's pages for a multi-gigabyte export
// cost the kernel as much time to allocate, fill and write back as the
// export's own work, and an output replaced later has no cached pages to
// drop. Finishing (before a seek, a sync or closing) writes out the rest and
// leaves the descriptor to plain buffered writes for good. The blocks are of
// the size the writer lays on large pages, which the disk takes in far
// fewer requests than blocks on small pages.
platform::direct_writer::Options output_options() {
  return {.background = true, .block_size = std::size_t{2} << 20};
}

// Where the next byte written to `fd` goes, or nothing when the system
// cannot say.
std::optional<std::uint64_t> position_of(int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

// An output's descriptor behind its direct-write stage, with the count of
// where the next byte goes. Seeks that keep the file front to back keep the
// stage: one to where the next byte goes anyway (an MF4 file places its
// header with a seek to the start before anything is written), and one a
// few bytes past the end of the file (an MF4 block starts on the next
// multiple of 8, and a compressed block seldom ends on one). The skipped
// bytes of the second are written as zeros with the next write, which is
// what a reader finds in the hole a seek leaves; a seek with no write after
// it leaves the file as it was. Any other seek hands the rest to the cache.
class Stage {
 public:
  explicit Stage(int fd) : fd_(fd), stage_(fd, output_options()), position_(position_of(fd)) {}

  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kZeros[kMaxGap] = {};
    if (gap_ > 0) {
      if (auto r = stage_.write(std::span(kZeros, gap_)); !r) return failed(r.error());
      gap_ = 0;
    }
    if (auto r = stage_.write(bytes); !r) return failed(r.error());
    if (position_) *position_ += bytes.size();
    return bytes.size();
  }

  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, SeekFrom from) {
    if (from == SeekFrom::Start && position_ && offset >= 0) {
      const auto to = static_cast<std::uint64_t>(offset);
      if (to == *position_) return to;
      if (to > *position_ && to - *position_ + gap_ <= kMaxGap && at_end()) {
        gap_ += static_cast<std::size_t>(to - *position_);
        position_ = to;
        return to;
      }
    }
    gap_ = 0;  // never written: the descriptor is placed below
    if (auto r = stage_.finish(); !r) return std::unexpected(r.error());
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), from == SeekFrom::Start ? SEEK_SET : SEEK_END);
    if (at < 0) {
      position_.reset();
      return std::unexpected(last_error());
    }
    position_ = static_cast<std::uint64_t>(at);
    return *position_;
  }

  // Everything written reaches the descriptor, which is left where the
  // last seek put it.
  std::expected<void, std::error_code> finish() {
    auto r = stage_.finish();
    if (std::exchange(gap_, 0) > 0 && position_) (void)::lseek(fd_, static_cast<off_t>(*position_), SEEK_SET);
    return r;
  }

  void abandon() { stage_.abandon(); }

 private:
  static constexpr std::size_t kMaxGap = 4'096;

  // Whether nothing of the file lies past what has been written: its bytes
  // on the descriptor never run ahead of the stage. Only a regular file
  // says so (a device gives no size).
  bool at_end() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) <= *position_ - gap_;
  }

  std::unexpected<std::error_code> failed(std::error_code e) {
    position_.reset();
    gap_ = 0;
    return std::unexpected(e);
  }

  int fd_;
  platform::direct_writer::DirectWriter stage_;
  std::optional<std::uint64_t> position_;
  std::size_t gap_ = 0;  // zeros owed before the next write, counted in position_
};

// The output of an export: a temporary file from platform::atomic_file, and a
// second descriptor on it that can seek (MF4 files are written block by
// block at their positions). commit() closes our descriptor and lets the
// atomic file sync and rename.
class AtomicOutput final : public OutputFile {
 public:
  AtomicOutput(platform::atomic_file::AtomicFile file, int fd) : file_(std::move(file)), fd_(fd), stage_(fd) {}
  ~AtomicOutput() override {
    // Nothing may write to the descriptor once it is closed.
    stage_.abandon();
    if (fd_ >= 0) ::close(fd_);
  }

  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    return stage_.write(bytes);
  }

  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, SeekFrom from) override {
    if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    return stage_.seek(offset, from);
  }

  std::expected<void, std::error_code> commit() override {
    if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    auto ended = stage_.finish();
    if (::close(std::exchange(fd_, -1)) != 0 && ended) ended = std::unexpected(last_error());
    if (!ended) {
      file_.discard();
      return std::unexpected(ended.error());
    }
    return file_.commit();
  }

 private:
  platform::atomic_file::AtomicFile file_;
  int fd_ = -1;
  Stage stage_;
};

// An output on a descriptor its caller keeps; commit() syncs it.
class DescriptorOutput final : public OutputFile {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd), stage_(fd) {}
  // What is still staged reaches the file (errors ignored: a conversion
  // that failed drops its file anyway), and the descriptor is left for
  // buffered writes as it came.
  ~DescriptorOutput() override { (void)stage_.finish(); }

  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    return stage_.write(bytes);
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, SeekFrom from) override {
    return stage_.seek(offset, from);
  }
  std::expected<void, std::error_code> commit() override {
    if (auto r = stage_.finish(); !r) return r;
    if (::fsync(fd_) != 0) return std::unexpected(last_error());
    return {};
  }

 private:
  int fd_;
  Stage stage_;
};

}  // namespace

std::unique_ptr<OutputFile> descriptor_output_file(int fd) { return std::make_unique<DescriptorOutput>(fd); }

std::expected<std::unique_ptr<OutputFile>, std::error_code> create_output_file(
    const std::filesystem::path& target) {
  auto file = platform::atomic_file::AtomicFile::create(target);
  if (!file) return std::unexpected(file.error());
  int fd = ::open(file->temp_path().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return std::make_unique<AtomicOutput>(std::move(*file), fd);
}

CancellableWriter::CancellableWriter(std::unique_ptr<OutputFile> file, std::optional<ExportCancel> cancel,
                                     std::size_t capacity)
    : file_(std::move(file)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      capacity_(capacity),
      cancel_(std::move(cancel)) {}

CancellableWriter::CancellableWriter(CancellableWriter&& other) noexcept
    : file_(std::move(other.file_)),
      buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      fill_(std::exchange(other.fill_, 0)),
      writing_through_(std::exchange(other.writing_through_, false)),
      cancel_(std::move(other.cancel_)) {}

CancellableWriter& CancellableWriter::operator=(CancellableWriter&& other) noexcept {
  if (this != &other) {
    if (file_ && !writing_through_) (void)write_out();
    file_ = std::move(other.file_);
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    fill_ = std::exchange(other.fill_, 0);
    writing_through_ = std::exchange(other.writing_through_, false);
    cancel_ = std::move(other.cancel_);
  }
  return *this;
}

CancellableWriter::~CancellableWriter() {
  if (file_ && !writing_through_) (void)write_out();
}

std::expected<void, IoError> CancellableWriter::write_out() {
  std::size_t done = 0;
  std::expected<void, IoError> result;
  while (done < fill_) {
    writing_through_ = true;
    auto r = file_->write({buffer_.get() + done, fill_ - done});
    writing_through_ = false;
    if (!r) {
      if (is_interrupted(r.error())) continue;
      result = std::unexpected(IoError::os(r.error()));
      break;
    }
    if (*r == 0) {
      result = std::unexpected(IoError::write_zero(kWriteZeroBuffered));
      break;
    }
    done += *r;
  }
  // What reached the file leaves the buffer, also after an error, so that a
  // later flush goes on with the rest.
  if (done > 0) {
    std::memmove(buffer_.get(), buffer_.get() + done, fill_ - done);
    fill_ -= done;
  }
  return result;
}

std::expected<std::size_t, IoError> CancellableWriter::write_through(std::span<const std::uint8_t> bytes) {
  writing_through_ = true;
  auto r = file_->write(bytes);
  writing_through_ = false;
  if (!r) return std::unexpected(IoError::os(r.error()));
  return *r;
}

std::expected<std::size_t, IoError> CancellableWriter::write(std::span<const std::uint8_t> bytes) {
  if (cancelled()) return std::unexpected(IoError::cancelled());
  std::size_t free = capacity_ - fill_;
  if (bytes.size() < free) {
    std::memcpy(buffer_.get() + fill_, bytes.data(), bytes.size());
    fill_ += bytes.size();
    return bytes.size();
  }
  if (bytes.size() > free) {
    if (auto r = write_out(); !r) return std::unexpected(r.error());
  }
  if (bytes.size() < capacity_) {
    std::memcpy(buffer_.get() + fill_, bytes.data(), bytes.size());
    fill_ += bytes.size();
    return bytes.size();
  }
  return write_through(bytes);
}

std::expected<std::size_t, IoError> CancellableWriter::write_vectored(
    std::span<const std::span<const std::uint8_t>> slices) {
  for (auto s : slices) {
    if (!s.empty()) return write(s);
  }
  return 0;
}

std::expected<void, IoError> CancellableWriter::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto r = write(bytes);
    if (!r) {
      if (r.error().kind == IoErrorKind::Os && is_interrupted(r.error().code)) continue;
      return std::unexpected(r.error());
    }
    if (*r == 0) return std::unexpected(IoError::write_zero(kWriteZeroWhole));
    bytes = bytes.subspan(*r);
  }
  return {};
}

std::expected<void, IoError> CancellableWriter::write_all_unbuffered(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < capacity_ / 2) return write_all(bytes);
  if (cancelled()) return std::unexpected(IoError::cancelled());
  if (auto r = write_out(); !r) return r;
  while (!bytes.empty()) {
    auto r = write_through(bytes);
    if (!r) {
      if (r.error().kind == IoErrorKind::Os && is_interrupted(r.error().code)) continue;
      return std::unexpected(r.error());
    }
    if (*r == 0) return std::unexpected(IoError::write_zero(kWriteZeroWhole));
    bytes = bytes.subspan(*r);
  }
  return {};
}

std::expected<void, IoError> CancellableWriter::write_all(std::string_view text) {
  return write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, IoError> CancellableWriter::write_all_vectored(
    std::span<const std::span<const std::uint8_t>> slices) {
  for (auto s : slices) {
    if (s.empty()) continue;
    if (auto r = write_all(s); !r) return r;
  }
  return {};
}

std::expected<void, IoError> CancellableWriter::flush() {
  if (cancelled()) return std::unexpected(IoError::cancelled());
  return write_out();
}

std::expected<std::uint64_t, IoError> CancellableWriter::seek(std::int64_t offset, SeekFrom from) {
  if (auto r = write_out(); !r) return std::unexpected(r.error());
  auto r = file_->seek(offset, from);
  if (!r) return std::unexpected(IoError::os(r.error()));
  return *r;
}

std::expected<void, IoError> CancellableWriter::commit() {
  if (auto r = flush(); !r) return r;
  auto r = file_->commit();
  if (!r) return std::unexpected(IoError::os(r.error()));
  return {};
}

std::expected<CancellableWriter, IoError> create_cancellable_writer(const std::filesystem::path& path,
                                                                    std::optional<ExportCancel> cancel) {
  auto file = create_output_file(path);
  if (!file) return std::unexpected(IoError::os(file.error()));
  return CancellableWriter(std::move(*file), std::move(cancel));
}

}  // namespace fenwyr_files::export_
