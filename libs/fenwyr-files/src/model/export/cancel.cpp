#include "fenwyr_files/export/cancel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/atomic_file.hpp"

namespace fenwyr_files::export_ {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_interrupted(const std::error_code& ec) { return ec == std::errc::interrupted; }

// Bytes an output stages for one direct write, and their alignment in
// memory, on the file and in size (a multiple of every block size in use).
constexpr std::size_t kDirectBlock = std::size_t{1} << 20;
constexpr std::size_t kDirectAlign = 4'096;

struct AlignedFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

bool clear_direct(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

// Writes all of `size` bytes at the descriptor's position, retrying
// interrupted calls. `direct`: the descriptor has O_DIRECT, which is taken
// off for a rest that is no longer whole blocks, and for a file system
// that takes the flag but refuses the write.
std::expected<void, std::error_code> write_fully(int fd, const std::uint8_t* data, std::size_t size, bool& direct) {
  while (size > 0) {
    if (direct && size % kDirectAlign != 0) {
      if (!clear_direct(fd)) return std::unexpected(last_error());
      direct = false;
    }
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && direct) {
        if (!clear_direct(fd)) return std::unexpected(last_error());
        direct = false;
        continue;
      }
      return std::unexpected(last_error());
    }
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// The writes of an output to its descriptor. While the file is written
// front to back it goes to the disk directly (O_DIRECT), in whole aligned
// blocks staged here and written by a thread of their own, so that the
// export goes on while the disk takes a block: the page cache's pages for
// a multi-gigabyte export cost the kernel as much time to allocate, fill
// and write back as the export's own work, and an output replaced later
// has no cached pages to drop. end() (before a seek, a sync or closing)
// waits for the blocks, writes out the rest and turns the descriptor to
// plain buffered writes for good, as does a file system that refuses
// direct writes. The bytes are the same either way. A failed block write
// comes back from the next write or end(); the thread is stopped and
// joined by end() and abandon() alike.
class DirectStage {
 public:
  explicit DirectStage(int fd) : fd_(fd) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return;
    current_ = new_block();
    if (current_) staging_ = ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
    direct_ = staging_;
  }
  ~DirectStage() { abandon(); }
  DirectStage(const DirectStage&) = delete;
  DirectStage& operator=(const DirectStage&) = delete;

  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) {
    if (failed_) return std::unexpected(*failed_);
    if (!staging_) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) return std::unexpected(last_error());
      return static_cast<std::size_t>(n);
    }
    // A full block goes out before more is taken, so that a failure
    // comes back before bytes that cannot follow it are taken.
    if (fill_ == kDirectBlock) {
      if (auto r = submit(); !r) {
        failed_ = r.error();
        return std::unexpected(r.error());
      }
    }
    const std::size_t n = std::min(bytes.size(), kDirectBlock - fill_);
    std::memcpy(current_.get() + fill_, bytes.data(), n);
    fill_ += n;
    return n;
  }

  std::expected<void, std::error_code> end() {
    if (!staging_) {
      if (failed_) return std::unexpected(*failed_);
      return {};
    }
    staging_ = false;
    stop(false);
    if (!failed_ && error_) failed_ = error_;
    if (failed_) return std::unexpected(*failed_);
    if (direct_) {
      if (!clear_direct(fd_)) return std::unexpected(last_error());
      direct_ = false;
    }
    const std::size_t n = std::exchange(fill_, 0);
    return write_fully(fd_, current_.get(), n, direct_);
  }

  // Stops the writing thread at once; blocks not yet written are dropped
  // (for an output that goes away uncommitted). Nothing is written after.
  void abandon() {
    staging_ = false;
    stop(true);
  }

 private:
  using Block = std::unique_ptr<std::uint8_t[], AlignedFree>;
  // Blocks at most in use: the one being filled and those queued or being
  // written.
  static constexpr std::size_t kBlocks = 4;

  static Block new_block() {
    void* p = nullptr;
    if (::posix_memalign(&p, kDirectAlign, kDirectBlock) != 0) return nullptr;
    return Block(static_cast<std::uint8_t*>(p));
  }

  // Hands the full block to the writing thread (started with the first)
  // and takes an empty one; without a thread the block is written here.
  std::expected<void, std::error_code> submit() {
    if (!thread_.joinable() && !thread_failed_) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        thread_failed_ = true;
      }
    }
    if (!thread_.joinable()) {
      auto r = write_fully(fd_, current_.get(), kDirectBlock, direct_);
      fill_ = 0;
      return r;
    }
    std::unique_lock lock(mutex_);
    if (error_) return std::unexpected(*error_);
    queue_.push_back(std::move(current_));
    fill_ = 0;
    changed_.notify_all();
    if (free_.empty() && blocks_ < kBlocks) {
      lock.unlock();
      current_ = new_block();
      lock.lock();
      if (current_) {
        ++blocks_;
        return {};
      }
    }
    changed_.wait(lock, [&] { return !free_.empty() || error_; });
    if (error_) return std::unexpected(*error_);
    current_ = std::move(free_.back());
    free_.pop_back();
    return {};
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty() || dropping_) return;
      Block block = std::move(queue_.front());
      queue_.pop_front();
      if (!error_) {
        lock.unlock();
        auto r = write_fully(fd_, block.get(), kDirectBlock, direct_);
        lock.lock();
        if (!r) error_ = r.error();
      }
      free_.push_back(std::move(block));
      changed_.notify_all();
    }
  }

  // Ends the thread: after the queued blocks, or at once when `drop`.
  void stop(bool drop) {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropping_ = drop;
    }
    changed_.notify_all();
    thread_.join();
  }

  int fd_;
  bool staging_ = false;  // writes are staged (the calling thread's)
  // The descriptor has O_DIRECT: the writing thread's while it runs, the
  // calling thread's otherwise.
  bool direct_ = false;
  Block current_;  // being filled, `fill_` bytes so far
  std::size_t fill_ = 0;
  std::size_t blocks_ = 1;  // blocks made
  bool thread_failed_ = false;
  // The first failure: every later write and end() give it (the block
  // being filled may have gone with it).
  std::optional<std::error_code> failed_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queue_;  // full blocks, oldest first
  std::vector<Block> free_;
  std::optional<std::error_code> error_;
  bool stopping_ = false;
  bool dropping_ = false;
  std::thread thread_;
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
    if (auto r = stage_.end(); !r) return std::unexpected(r.error());
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), from == SeekFrom::Start ? SEEK_SET : SEEK_END);
    if (r < 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(r);
  }

  std::expected<void, std::error_code> commit() override {
    if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    auto ended = stage_.end();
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
  DirectStage stage_;
};

// An output on a descriptor its caller keeps; commit() syncs it.
class DescriptorOutput final : public OutputFile {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd), stage_(fd) {}
  // What is still staged reaches the file (errors ignored: a conversion
  // that failed drops its file anyway), and the descriptor is left for
  // buffered writes as it came.
  ~DescriptorOutput() override { (void)stage_.end(); }

  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    return stage_.write(bytes);
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, SeekFrom from) override {
    if (auto r = stage_.end(); !r) return std::unexpected(r.error());
    const off_t at = ::lseek(fd_, offset, from == SeekFrom::Start ? SEEK_SET : SEEK_END);
    if (at < 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(at);
  }
  std::expected<void, std::error_code> commit() override {
    if (auto r = stage_.end(); !r) return r;
    if (::fsync(fd_) != 0) return std::unexpected(last_error());
    return {};
  }

 private:
  int fd_;
  DirectStage stage_;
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
