/*
 * Replaces a file's contents in one step and reads whole files into strings. Output goes through a
 * memory buffer to a temporary file in the target's own folder, and commit renames that file over
 * the target, so a reader of the target sees the old contents or the new, not a half-written mix.
 * An open descriptor marks a temporary that is still pending: commit and discard both give it up,
 * and the destructor removes what was not committed. Errors come back as std::error_code, from
 * errno or from the category defined here.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/creation_mask.hpp"

namespace platform::atomic_file {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// Call it before anything else that can change errno; that is why callers store its result before
// they close, unlink or discard.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<void, std::error_code> write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      // A signal that arrives before any byte was taken moved nothing, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A write that takes nothing would otherwise be retried for ever.
    if (w == 0) return std::unexpected(make_error_code(AtomicFileErrc::ShortWrite));
    // A write may take fewer bytes than asked: 4096 of 10000 leaves 5904 for the next turn.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "atomic_file"; }
  std::string message(int value) const override {
    switch (static_cast<AtomicFileErrc>(value)) {
      case AtomicFileErrc::ShortWrite:
        return "failed to write whole buffer";
      case AtomicFileErrc::NotRegular:
        return "not a regular file";
      case AtomicFileErrc::TooLarge:
        return "the file is too large";
    }
    return "atomic file error";
  }
};

void set_mode(int fd, FileMode mode) {
  // New files are created 0600; ordinary outputs get the usual permissions.
  if (mode == FileMode::Normal) ::fchmod(fd, creation_mask::ordinary_file_mode());
}

}  // namespace

const std::error_category& atomic_file_category() noexcept {
  // Error codes compare categories by address, so there must be a single instance.
  static const Category category;
  return category;
}

std::error_code make_error_code(AtomicFileErrc e) noexcept {
  return {static_cast<int>(e), atomic_file_category()};
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {
  buffer_.reserve(kBufferSize);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      buffer_(std::move(other.buffer_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is abandoned and its temporary removed before the other's is taken
    // over. Without the self check above, this would delete the file being assigned.
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

std::expected<AtomicFile, std::error_code> AtomicFile::create(const std::filesystem::path& target,
                                                              FileMode mode) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The temporary shares the target's folder because rename cannot cross file systems. For
  // out/a.csv the pattern is out/.haldora-a.csv.XXXXXX, and mkstemp puts the name it chose into
  // the string itself.
  std::string pattern = (dir / (".haldora-" + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::unexpected(last_error());
  set_mode(fd, mode);
  return AtomicFile(target, std::filesystem::path(pattern), fd);
}

std::expected<AtomicFile, std::error_code> AtomicFile::create(const std::filesystem::path& target,
                                                              FileMode mode, const TempNaming& naming) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  for (std::size_t attempt = 0; attempt < naming.max_attempts; ++attempt) {
    std::filesystem::path temp = dir / naming.next_name(attempt);
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A taken name and an interrupted open each use up one attempt. When the attempts run out,
      // or max_attempts is 0, the result is file_exists.
      if (errno == EEXIST || errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    set_mode(fd, mode);
    return AtomicFile(target, std::move(temp), fd);
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<void, std::error_code> AtomicFile::flush_buffer() {
  if (buffer_.empty()) return {};
  auto r = write_all(fd_, buffer_.data(), buffer_.size());
  // Emptied on failure too, so the bytes are not offered again; after an error the caller must not
  // go on to commit.
  buffer_.clear();
  return r;
}

std::expected<void, std::error_code> AtomicFile::write(std::string_view text) {
  if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  // Counts bytes as they are handed in, whether they are still buffered or a later step fails.
  size_ += text.size();
  // With 1048000 bytes buffered, 1000 more would pass 1048576, so the buffer is written out first
  // and the new text starts it afresh. Text of a full buffer's size or more then skips the copy;
  // flushing first keeps the bytes in order.
  if (buffer_.size() + text.size() > kBufferSize) {
    if (auto r = flush_buffer(); !r) return r;
    if (text.size() >= kBufferSize) return write_all(fd_, text.data(), text.size());
  }
  buffer_.append(text);
  return {};
}

std::expected<void, std::error_code> AtomicFile::write(std::span<const std::byte> data) {
  return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::expected<void, std::error_code> AtomicFile::commit() {
  if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  if (auto r = flush_buffer(); !r) {
    discard();
    return r;
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (::fsync(fd_) != 0) {
    auto ec = last_error();
    discard();
    return std::unexpected(ec);
  }
  // The descriptor is given up even if close reports an error, so it is not closed twice. From
  // here discard would do nothing, hence the explicit unlinks below.
  if (::close(std::exchange(fd_, -1)) != 0) {
    auto ec = last_error();
    ::unlink(temp_.c_str());
    return std::unexpected(ec);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(temp_.c_str());
    return std::unexpected(ec);
  }
  return {};
}

void AtomicFile::discard() {
  // After a commit or a move the descriptor is -1, so the temporary's name is left alone and
  // repeated calls are harmless.
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
    ::unlink(temp_.c_str());
  }
  buffer_.clear();
}

std::expected<void, std::error_code> write_file(const std::filesystem::path& target,
                                                std::span<const std::byte> data, FileMode mode) {
  auto f = AtomicFile::create(target, mode);
  if (!f) return std::unexpected(f.error());
  // On an early return the destructor of f removes the temporary and the old target stays as it
  // was.
  if (auto r = f->write(data); !r) return r;
  return f->commit();
}

std::expected<void, std::error_code> write_file(const std::filesystem::path& target,
                                                std::string_view text, FileMode mode) {
  return write_file(target, std::as_bytes(std::span(text.data(), text.size())), mode);
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string out;
  struct stat st{};
  // The size only saves reallocations; the loop reads to the end of the file whatever fstat said.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::uintmax_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
  // from becoming the controlling one. The type is then checked on the open descriptor, so the
  // file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(last_error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(AtomicFileErrc::NotRegular));
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return std::unexpected(make_error_code(AtomicFileErrc::TooLarge));
  std::string out;
  // The size is a hint only: the file may still grow or shrink while read.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Catches a file that grew after the size check: with a limit of 100, one that had 80 bytes
    // and now yields 120 is refused. Exactly 100 is accepted.
    if (out.size() > limit) return std::unexpected(make_error_code(AtomicFileErrc::TooLarge));
  }
  return out;
}

}  // namespace platform::atomic_file
