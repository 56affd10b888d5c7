/*
 * Gives the log reader one byte stream over two kinds of source, a shared block of memory or a
 * file descriptor with a read buffer. A negative fd_ selects the memory path, where cursor_ is the
 * position; otherwise the position follows from file_pos_ less the bytes still unread in the
 * buffer. open_source sets up one of the two, and the remaining methods build on read and
 * seek_start. Failures come back as IoError values, while the end of the data is a read of zero
 * bytes.
 */
#include "zvd/reader/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace zvd::reader {

// Only a missing file gets a kind of its own; a permission error, for one, ends up as Other with
// the system's message. Pass errno at once, before another call can change it.
IoError IoError::from_errno(int e) {
  IoKind kind = e == ENOENT ? IoKind::NotFound : IoKind::Other;
  return IoError{kind, std::generic_category().message(e)};
}

namespace {

IoError negative_seek() {
  return IoError{IoKind::InvalidData, "invalid seek to a negative or overflowing position"};
}

// base + delta, refused when it leaves 0..i64 max.
std::expected<std::uint64_t, IoError> offset_by(std::uint64_t base, std::int64_t delta) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (base > kMax) return std::unexpected(negative_seek());
  const auto b = static_cast<std::int64_t>(base);
  // The overflow test runs before the addition, since signed overflow is undefined. b is not
  // negative, so adding a negative delta cannot overflow: 10 with -11 gives -1 and is refused.
  if ((delta > 0 && b > std::numeric_limits<std::int64_t>::max() - delta) || b + delta < 0) {
    return std::unexpected(negative_seek());
  }
  return static_cast<std::uint64_t>(b + delta);
}

}  // namespace

ByteReader::ByteReader(ByteReader&& other) noexcept
    : memory_(std::move(other.memory_)),
      cursor_(other.cursor_),
      fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      buf_pos_(other.buf_pos_),
      buf_len_(other.buf_len_),
      file_pos_(other.file_pos_) {
  // Leaves the descriptor with one owner, otherwise both destructors would close it. The
  // moved-from reader has no memory block either, so it may be destroyed or assigned to but not
  // read.
  other.fd_ = -1;
}

ByteReader& ByteReader::operator=(ByteReader&& other) noexcept {
  if (this != &other) {
    // Frees the descriptor held so far before taking the other one. The self-assignment test above
    // keeps this from closing the very file that is being moved.
    close();
    memory_ = std::move(other.memory_);
    cursor_ = other.cursor_;
    fd_ = other.fd_;
    buffer_ = std::move(other.buffer_);
    buf_pos_ = other.buf_pos_;
    buf_len_ = other.buf_len_;
    file_pos_ = other.file_pos_;
    other.fd_ = -1;
  }
  return *this;
}

ByteReader::~ByteReader() { close(); }

void ByteReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<ByteReader, IoError> open_source(const LogSource& source) {
  ByteReader r;
  if (const auto* mem = std::get_if<std::shared_ptr<const Bytes>>(&source.where)) {
    // A null pointer becomes an empty block, because read and seek_end dereference memory_ without
    // a test.
    r.memory_ = *mem ? *mem : std::make_shared<const Bytes>();
    return r;
  }
  const auto& path = std::get<std::filesystem::path>(source.where);
  int fd;
  // A signal can interrupt the open, which is then simply tried again. O_CLOEXEC keeps the
  // descriptor from passing to programs started later.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  r.fd_ = fd;
  r.buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(ByteReader::kBufferSize);
  return r;
}

// May return fewer bytes than asked: with 10 left in the buffer, a request for 100 gives 10. Zero
// means the end of the data, or an empty `out`. Callers that need a full span use read_exact or
// loop.
std::expected<std::size_t, IoError> ByteReader::read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  if (fd_ < 0) {
    const Bytes& data = *memory_;
    // The cursor can stand past the end after a seek; this test keeps the subtraction below from
    // wrapping.
    if (cursor_ >= data.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), data.size() - cursor_);
    std::memcpy(out.data(), data.data() + cursor_, n);
    cursor_ += n;
    return n;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    if (buf_pos_ < buf_len_) {
      const std::size_t n = std::min(out.size() - done, buf_len_ - buf_pos_);
      std::memcpy(out.data() + done, buffer_.get() + buf_pos_, n);
      buf_pos_ += n;
      done += n;
      continue;
    }
    if (done > 0) break;  // hand out what the buffer had before asking the system again
    // Large reads bypass the buffer; small ones refill it.
    const bool direct = out.size() - done >= kBufferSize;
    std::uint8_t* dst = direct ? out.data() + done : buffer_.get();
    const std::size_t want = direct ? out.size() - done : kBufferSize;
    ssize_t got;
    do {
      got = ::read(fd_, dst, want);
    } while (got < 0 && errno == EINTR);
    // Nothing has been copied to `out` in this call when an error is returned, because the loop
    // stops earlier once done is above zero.
    if (got < 0) return std::unexpected(IoError::from_errno(errno));
    if (got == 0) break;
    file_pos_ += static_cast<std::uint64_t>(got);
    if (direct) {
      done += static_cast<std::size_t>(got);
      break;
    }
    buf_pos_ = 0;
    buf_len_ = static_cast<std::size_t>(got);
  }
  return done;
}

// Loops because a single read may fall short. If 512 bytes are asked and 300 remain, the 300 are
// copied, the next read gives 0 and the call fails; those bytes are then consumed and the position
// has moved. An empty span succeeds without reading.
std::expected<void, IoError> ByteReader::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = read(out.subspan(done));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(IoError{IoKind::UnexpectedEnd, "failed to fill whole buffer"});
    done += *n;
  }
  return {};
}

// Starts at the current position, not at the beginning; on an error the bytes collected so far are
// dropped.
std::expected<Bytes, IoError> ByteReader::read_to_end() {
  Bytes out;
  std::uint8_t chunk[8192];
  for (;;) {
    auto n = read(chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.insert(out.end(), chunk, chunk + *n);
  }
}

std::expected<std::uint64_t, IoError> ByteReader::position() const {
  if (fd_ < 0) return cursor_;
  // The system's offset runs ahead of the caller by the unread part of the buffer: 4096 bytes
  // fetched and 96 handed out give 4096 - 4000 = 96.
  return file_pos_ - (buf_len_ - buf_pos_);
}

// An offset past the end of the data is accepted, and reads from there return 0. Offsets that do
// not fit a signed 64-bit number are refused.
std::expected<std::uint64_t, IoError> ByteReader::seek_start(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(negative_seek());
  }
  if (fd_ < 0) {
    cursor_ = offset;
    return cursor_;
  }
  // A target inside the buffered bytes only moves the buffer cursor.
  const std::uint64_t buf_start = file_pos_ - buf_len_;
  if (offset >= buf_start && offset <= file_pos_) {
    buf_pos_ = static_cast<std::size_t>(offset - buf_start);
    return offset;
  }
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
  if (r < 0) return std::unexpected(IoError::from_errno(errno));
  file_pos_ = static_cast<std::uint64_t>(r);
  buf_pos_ = buf_len_ = 0;
  return file_pos_;
}

// Counts from the position the caller sees, not from the descriptor's own offset, which may be
// further on because of buffering.
std::expected<std::uint64_t, IoError> ByteReader::seek_relative(std::int64_t delta) {
  auto here = position();
  if (!here) return here;
  auto target = offset_by(*here, delta);
  if (!target) return target;
  return seek_start(*target);
}

// With delta 0 it returns the length, which is how open_configuration measures the file. The
// length is asked for anew on each call. When the target is refused, a file reader is left
// standing at its end.
std::expected<std::uint64_t, IoError> ByteReader::seek_end(std::int64_t delta) {
  std::uint64_t length;
  if (fd_ < 0) {
    length = memory_->size();
  } else {
    const off_t r = ::lseek(fd_, 0, SEEK_END);
    if (r < 0) return std::unexpected(IoError::from_errno(errno));
    // The descriptor moved; the buffer no longer sits just before it.
    file_pos_ = static_cast<std::uint64_t>(r);
    buf_pos_ = buf_len_ = 0;
    length = file_pos_;
  }
  auto target = offset_by(length, delta);
  if (!target) return target;
  return seek_start(*target);
}

}  // namespace zvd::reader
