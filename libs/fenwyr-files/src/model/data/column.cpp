#include "fenwyr_files/data/column.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace fenwyr_files::data::column {
namespace {

static_assert(std::endian::native == std::endian::little,
              "spill files hold little-endian packed values; a big-endian host would need byte swaps");

constexpr std::size_t kValueBytes = sizeof(double);

// A packed value is read with one load of its tag's eight following bytes,
// which may reach past the bytes in the buffer: room for them behind it.
std::unique_ptr<std::uint8_t[]> new_buffer() {
  return std::make_unique<std::uint8_t[]>(kSpillBufferSize + SpillCoder::kMaxBytes);
}

IoError os_error(int err) { return IoError::os(std::error_code(err, std::generic_category())); }

IoError closed_error() {
  return {export_::IoErrorKind::Other, {}, "the spill file was closed after an earlier error"};
}

// Writes all of `a`, then all of `b`, at `offset` (in one call where the
// system takes it), retrying interrupted calls.
std::expected<void, IoError> write_both_at(int fd, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                           std::uint64_t offset) {
  std::array<iovec, 2> parts{iovec{const_cast<std::uint8_t*>(a.data()), a.size()},
                             iovec{const_cast<std::uint8_t*>(b.data()), b.size()}};
  std::size_t first = 0;  // the first part with bytes left
  for (;;) {
    while (first < parts.size() && parts[first].iov_len == 0) ++first;
    if (first == parts.size()) return {};
    const ssize_t n = ::pwritev(fd, parts.data() + first, static_cast<int>(parts.size() - first), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) return std::unexpected(IoError::write_zero(export_::kWriteZeroBuffered));
    offset += static_cast<std::uint64_t>(n);
    for (auto done = static_cast<std::size_t>(n); done > 0;) {
      iovec& part = parts[first];
      const std::size_t step = std::min(done, part.iov_len);
      part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + step;
      part.iov_len -= step;
      done -= step;
      if (part.iov_len == 0) ++first;
    }
  }
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::expected<std::size_t, IoError> read_some_at(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

IoError short_file() { return IoError::unexpected_eof("failed to fill whole buffer"); }

// Zeros where a value was written: the file was cut short and written past
// the cut later, which left a hole.
IoError lost_values() { return IoError::unexpected_eof("the spill file lost values written to it"); }

// A tag no packing writes: a hole's zero, or bytes damaged otherwise.
IoError bad_tag(std::uint8_t tag) {
  if (tag == 0) return lost_values();
  return IoError::invalid_data("the spill file holds a value it cannot have written");
}

}  // namespace

std::expected<int, IoError> create_spill_file(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(IoError::os(ec));

  // A private folder for the file's short life under a name: nobody else can
  // look into it, and it is gone again before this returns.
  std::string dir = (folder / ".haldora-spill-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return std::unexpected(os_error(errno));

  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  int err = errno;
  if (fd < 0 && (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT)) {
    // File systems without anonymous files: a named one, unlinked at once.
    std::string name = dir + "/.tmpXXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    err = errno;
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
      err = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ::rmdir(dir.c_str());
  if (fd < 0) return std::unexpected(os_error(err));
  return fd;
}

std::expected<std::shared_ptr<SpillFile>, IoError> SpillFile::create(const std::filesystem::path& folder) {
  auto fd = create_spill_file(folder);
  if (!fd) return std::unexpected(fd.error());
  return std::make_shared<SpillFile>(*fd);
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, IoError> SpillFile::write_pending() {
  if (pending_size_ == 0) return {};
  const std::uint64_t at = written_.load(std::memory_order_relaxed);
  if (auto r = write_both_at(fd_, {pending_.get(), pending_size_}, {}, at); !r) return r;  // the bytes stay waiting
  written_.store(at + pending_size_, std::memory_order_release);
  pending_size_ = 0;
  return {};
}

std::expected<std::uint64_t, IoError> SpillFile::append(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // What waits lies between the written bytes and the end, and never
  // reaches a multiple of kCombinedBytes: the bytes go out up to the last
  // such multiple the new ones reach, so the file is written in whole
  // aligned parts. The page cache then holds them in large pages, which
  // costs far less to fill, to read and to drop than the small pages that
  // writes across those marks leave.
  const std::uint64_t offset = end_.load(std::memory_order_relaxed);
  const std::uint64_t at = written_.load(std::memory_order_relaxed);
  const std::uint64_t end = offset + bytes.size();
  const std::uint64_t whole_end = end / kCombinedBytes * kCombinedBytes;
  std::size_t kept = 0;  // of the new bytes, written out now
  if (whole_end > at) {
    kept = static_cast<std::size_t>(whole_end - offset);
    // The bytes stay waiting when this fails, and the new ones are not placed.
    if (auto r = write_both_at(fd_, {pending_.get(), pending_size_}, bytes.first(kept), at); !r) {
      return std::unexpected(r.error());
    }
    written_.store(whole_end, std::memory_order_release);
    pending_size_ = 0;
  }
  if (kept < bytes.size()) {
    if (!pending_) pending_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCombinedBytes);
    std::memcpy(pending_.get() + pending_size_, bytes.data() + kept, bytes.size() - kept);
    pending_size_ += bytes.size() - kept;
  }
  end_.store(end, std::memory_order_relaxed);
  return offset;
}

std::expected<void, IoError> SpillFile::flush() {
  std::lock_guard lock(mutex_);
  if (auto r = write_pending(); !r) return r;
  pending_.reset();
  return {};
}

std::expected<std::size_t, IoError> SpillFile::read_at(std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  if (offset + size > written_.load(std::memory_order_acquire)) {
    std::lock_guard lock(mutex_);
    if (auto r = write_pending(); !r) return std::unexpected(r.error());
  }
  return read_some_at(fd_, data, size, offset);
}

std::expected<ChannelColumn, IoError> ChannelColumn::spilled(const std::filesystem::path& folder,
                                                             std::shared_ptr<MemoryBudget> budget) {
  auto file = SpillFile::create(folder);
  if (!file) return std::unexpected(file.error());
  return spilled(std::move(*file), std::move(budget));
}

ChannelColumn ChannelColumn::spilled(std::shared_ptr<SpillFile> file, std::shared_ptr<MemoryBudget> budget) {
  ChannelColumn c;
  c.file_ = std::move(file);
  if (budget) {
    c.state_ = State::Held;
    c.budget_ = std::move(budget);
    return c;
  }
  c.state_ = State::Writing;
  c.buffer_ = new_buffer();
  return c;
}

void ChannelColumn::release_held() {
  if (budget_) budget_->left += held_.size();
  budget_.reset();
  std::vector<std::uint8_t>().swap(held_);
  held_fill_ = 0;
  held_read_ = 0;
  held_mark_ = 0;
}

std::expected<void, IoError> ChannelColumn::spill_held() {
  // The packed bytes go to the file as they are, as its first chunk: the
  // packing runs on across chunks, so writing goes on after them unchanged.
  // From here on the column is an ordinary spilled one, positioned at the
  // end of its values.
  std::expected<void, IoError> r;
  if (held_fill_ > 0) {
    if (const auto offset = file_->append({held_.data(), held_fill_}); offset) {
      chunks_.push_back({*offset, held_fill_});
      file_bytes_ = held_fill_;
      keep_start(held_fill_);  // after the starts kept while it was held
    } else {
      r = std::unexpected(offset.error());
    }
  }
  release_held();
  drop_ahead();
  if (!r) {
    close_file();
    return r;
  }
  buffer_ = new_buffer();
  fill_ = 0;
  state_ = State::Writing;
  pos_ = 0;
  read_ = 0;
  return {};
}

ChannelColumn::ChannelColumn(ChannelColumn&& other) noexcept
    : state_(std::exchange(other.state_, State::Memory)),
      ahead_pos_(std::exchange(other.ahead_pos_, 0)),
      ahead_count_(std::exchange(other.ahead_count_, 0)),
      ahead_(std::move(other.ahead_)),
      memory_(std::move(other.memory_)),
      read_index_(std::exchange(other.read_index_, 0)),
      held_(std::move(other.held_)),
      held_fill_(std::exchange(other.held_fill_, 0)),
      held_read_(std::exchange(other.held_read_, 0)),
      held_mark_(std::exchange(other.held_mark_, 0)),
      file_(std::move(other.file_)),
      chunks_(std::move(other.chunks_)),
      starts_(std::move(other.starts_)),
      file_bytes_(std::exchange(other.file_bytes_, 0)),
      chunk_at_(std::exchange(other.chunk_at_, 0)),
      chunk_read_(std::exchange(other.chunk_read_, 0)),
      buffer_(std::move(other.buffer_)),
      fill_(std::exchange(other.fill_, 0)),
      pos_(std::exchange(other.pos_, 0)),
      written_(std::exchange(other.written_, 0)),
      read_(std::exchange(other.read_, 0)),
      writer_(std::exchange(other.writer_, {})),
      reader_(std::exchange(other.reader_, {})),
      budget_(std::move(other.budget_)) {}

ChannelColumn& ChannelColumn::operator=(ChannelColumn&& other) noexcept {
  if (this != &other) {
    release_held();
    close_file();
    state_ = std::exchange(other.state_, State::Memory);
    memory_ = std::move(other.memory_);
    read_index_ = std::exchange(other.read_index_, 0);
    held_ = std::move(other.held_);
    held_fill_ = std::exchange(other.held_fill_, 0);
    held_read_ = std::exchange(other.held_read_, 0);
    held_mark_ = std::exchange(other.held_mark_, 0);
    file_ = std::move(other.file_);
    chunks_ = std::move(other.chunks_);
    starts_ = std::move(other.starts_);
    file_bytes_ = std::exchange(other.file_bytes_, 0);
    chunk_at_ = std::exchange(other.chunk_at_, 0);
    chunk_read_ = std::exchange(other.chunk_read_, 0);
    buffer_ = std::move(other.buffer_);
    fill_ = std::exchange(other.fill_, 0);
    pos_ = std::exchange(other.pos_, 0);
    written_ = std::exchange(other.written_, 0);
    read_ = std::exchange(other.read_, 0);
    writer_ = std::exchange(other.writer_, {});
    reader_ = std::exchange(other.reader_, {});
    ahead_ = std::move(other.ahead_);
    ahead_pos_ = std::exchange(other.ahead_pos_, 0);
    ahead_count_ = std::exchange(other.ahead_count_, 0);
    budget_ = std::move(other.budget_);
  }
  return *this;
}

// The file is anonymous: closing it discards it, buffered bytes included, so
// there is nothing worth writing out first.
ChannelColumn::~ChannelColumn() {
  release_held();
  close_file();
}

void ChannelColumn::drop_ahead() {
  read_ -= ahead_count_ - ahead_pos_;
  ahead_pos_ = 0;
  ahead_count_ = 0;
}

// Drops the column's hold on its file (the file goes once no column holds
// it); the column's bytes in it are dead from then on.
void ChannelColumn::close_file() {
  file_.reset();
  std::vector<Chunk>().swap(chunks_);
  std::vector<ChunkStart>().swap(starts_);
  file_bytes_ = 0;
  drop_ahead();
  if (state_ == State::Held) release_held();
  if (state_ != State::Memory) state_ = State::Closed;
}

std::expected<void, IoError> ChannelColumn::write_chunk(std::size_t size) {
  const auto placed = file_->append({buffer_.get(), size});
  if (!placed) return std::unexpected(placed.error());
  const std::uint64_t offset = *placed;
  if (!chunks_.empty() && chunks_.back().offset + chunks_.back().size == offset) {
    chunks_.back().size += size;
  } else {
    chunks_.push_back({offset, size});
  }
  // Every chunk holds the values up to the last one written, so the
  // packing's state now is the one the next chunk starts from.
  file_bytes_ += size;
  keep_start(file_bytes_);
  return {};
}

void ChannelColumn::keep_start(std::uint64_t byte) {
  if (starts_.empty()) starts_.push_back({});
  if (byte - starts_.back().byte < kStartSpacing) return;
  starts_.push_back({byte, written_, writer_});
}

std::vector<ChannelColumn::Piece> ChannelColumn::pieces(std::uint64_t values) const {
  // Reading: rewound, every value in the file.
  if (state_ != State::Reading) return {};
  return runs_of(values);
}

std::vector<ChannelColumn::Piece> ChannelColumn::held_pieces(std::uint64_t values) const {
  // The held bytes sit where the file would have them, with the same starts.
  if (state_ != State::Held) return {};
  return runs_of(values);
}

std::vector<ChannelColumn::Piece> ChannelColumn::runs_of(std::uint64_t values) const {
  std::vector<Piece> out;
  if (starts_.empty()) return out;
  values = std::max<std::uint64_t>(values, 1);
  const std::size_t ends = starts_.size();  // the column's end
  auto value_at = [&](std::size_t k) { return k < ends ? starts_[k].value : written_; };
  std::size_t from = 0;
  for (std::size_t k = 1; k <= ends; ++k) {
    if (k < ends && value_at(k) - value_at(from) < values) continue;
    if (value_at(k) > value_at(from)) out.push_back({value_at(from), value_at(k) - value_at(from), from, k});
    from = k;
  }
  return out;
}

std::expected<void, IoError> ChannelColumn::unpack_piece(const Piece& piece, std::span<double> out) const {
  if (state_ == State::Closed) return std::unexpected(closed_error());
  const std::size_t ends = starts_.size();
  if (piece.start >= piece.end || piece.end > ends || out.size() != piece.count ||
      starts_[piece.start].value != piece.first ||
      (piece.end < ends ? starts_[piece.end].value : written_) - piece.first != piece.count) {
    return std::unexpected(IoError::invalid_input("a piece the column does not have"));
  }
  const ChunkStart& from = starts_[piece.start];
  if (state_ == State::Held) {
    // Packed here: every tag is one the packing writes, and the room kept
    // past the last value covers every value's load.
    const std::uint8_t* bytes = held_.data() + from.byte;
    SpillCoder coder = from.coder;
    std::size_t pos = 0;
    for (double& v : out) {
      const std::size_t n = SpillCoder::packed_size(bytes[pos]);
      v = coder.decode(bytes + pos);
      pos += n;
    }
    return {};
  }
  const std::uint64_t size = (piece.end < ends ? starts_[piece.end].byte : file_bytes_) - from.byte;
  // The piece's bytes, gathered from the chunks that hold them, with room
  // for the eight bytes each value's load may reach past them.
  const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size + SpillCoder::kMaxBytes);
  std::memset(bytes.get() + size, 0, SpillCoder::kMaxBytes);
  std::uint64_t chunk_start = 0;  // among the column's bytes
  std::uint64_t at = 0;           // of the piece's bytes gathered
  for (const Chunk& chunk : chunks_) {
    if (at == size) break;
    const std::uint64_t want_from = from.byte + at;
    if (want_from < chunk_start + chunk.size) {
      const std::uint64_t skip = want_from - chunk_start;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size - skip, size - at));
      auto got = file_->read_at(bytes.get() + at, want, chunk.offset + skip);
      if (!got) return std::unexpected(got.error());
      if (*got < want) return std::unexpected(short_file());
      at += want;
    }
    chunk_start += chunk.size;
  }
  if (at < size) return std::unexpected(short_file());
  SpillCoder coder = from.coder;
  std::size_t pos = 0;
  for (double& v : out) {
    if (pos >= size) return std::unexpected(short_file());
    const std::size_t n = SpillCoder::packed_size(bytes[pos]);
    if (n == 0) return std::unexpected(bad_tag(bytes[pos]));
    if (size - pos < n) return std::unexpected(short_file());
    if (!SpillCoder::ends_written(bytes.get() + pos, n)) return std::unexpected(lost_values());
    v = coder.decode(bytes.get() + pos);
    pos += n;
  }
  return {};
}

std::expected<void, IoError> ChannelColumn::flush_write_buffer() {
  if (fill_ == 0) return {};
  auto r = write_chunk(fill_);
  fill_ = 0;
  if (!r) close_file();
  return r;
}

std::expected<void, IoError> ChannelColumn::push_value_slow(double value) {
  switch (state_) {
    case State::Memory:
      memory_.push_back(value);
      return {};
    case State::Held: {
      if (held_fill_ + SpillCoder::kMaxBytes <= held_.size()) {
        // A chunk start for pieces: the held bytes become the file's first
        // chunk, so their positions are the column's.
        keep_start(held_fill_);
        held_mark_ = std::min<std::size_t>(held_.size(), held_fill_ + kStartSpacing);
        held_fill_ += writer_.encode(value, held_.data() + held_fill_);
        ++written_;
        return {};
      }
      // Grow within the budget; past it the values go to the file.
      const std::size_t size = held_.size();
      const std::size_t grown = std::max<std::size_t>(4'096, 2 * size);
      const std::size_t extra = grown - size;
      if (budget_->left >= extra) {
        budget_->left -= extra;
        held_.resize(grown);
        keep_start(held_fill_);
        held_mark_ = std::min<std::size_t>(held_.size(), held_fill_ + kStartSpacing);
        held_fill_ += writer_.encode(value, held_.data() + held_fill_);
        ++written_;
        return {};
      }
      if (auto r = spill_held(); !r) return r;
      break;
    }
    case State::Closed:
      return std::unexpected(closed_error());
    case State::Reading:
      // Appending after a read: the next chunk goes after the others.
      drop_ahead();
      fill_ = 0;
      pos_ = 0;
      state_ = State::Writing;
      break;
    case State::Writing:
      break;
  }
  if (fill_ + SpillCoder::kMaxBytes > kSpillBufferSize) {
    if (auto r = flush_write_buffer(); !r) return r;
  }
  fill_ += writer_.encode(value, buffer_.get() + fill_);
  ++written_;
  return {};
}

namespace {
// Packs values[0, count) at `out` with `coder`; gives the bytes used. The
// caller has room for kMaxBytes per value.
std::size_t encode_run(SpillCoder& coder, const double* values, std::size_t count, std::uint8_t* out) {
  SpillCoder local = coder;
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) used += local.encode(values[i], out + used);
  coder = local;
  return used;
}
}  // namespace

std::expected<void, IoError> ChannelColumn::push_values(std::span<const double> values) {
  const double* v = values.data();
  std::size_t left = values.size();
  if (state_ == State::Memory) {
    memory_.insert(memory_.end(), v, v + left);
    return {};
  }
  while (left > 0) {
    // Values that fit where push_value's fast path would take each of them:
    // every one uses kMaxBytes at most, so a run of room / kMaxBytes does.
    std::size_t run = 0;
    if (state_ == State::Writing) {
      run = std::min(left, (kSpillBufferSize - fill_) / SpillCoder::kMaxBytes);
      if (run > 0) fill_ += encode_run(writer_, v, run, buffer_.get() + fill_);
    } else if (state_ == State::Held && held_mark_ >= held_fill_) {
      run = std::min(left, (held_mark_ - held_fill_) / SpillCoder::kMaxBytes);
      if (run > 0) held_fill_ += encode_run(writer_, v, run, held_.data() + held_fill_);
    }
    if (run == 0) {
      if (auto r = push_value(*v); !r) return r;
      run = 1;
    } else {
      written_ += run;
    }
    v += run;
    left -= run;
  }
  return {};
}

std::expected<void, IoError> ChannelColumn::rewind() {
  switch (state_) {
    case State::Memory:
      read_index_ = 0;
      return {};
    case State::Held:
      drop_ahead();
      held_read_ = 0;
      reader_ = {};
      read_ = 0;
      return {};
    case State::Closed:
      return std::unexpected(closed_error());
    case State::Writing:
      if (auto r = flush_write_buffer(); !r) return r;
      // Every byte in the file from here on, as a reading of the file
      // itself finds it.
      if (auto r = file_->flush(); !r) return r;
      break;
    case State::Reading:
      break;
  }
  drop_ahead();
  chunk_at_ = 0;
  chunk_read_ = 0;
  state_ = State::Reading;
  fill_ = 0;
  pos_ = 0;
  read_ = 0;
  reader_ = {};
  return {};
}

std::expected<void, IoError> ChannelColumn::fill_read_buffer() {
  // Keep the unread tail, then top the buffer up from the file.
  const std::size_t rest = fill_ - pos_;
  if (rest > 0 && pos_ > 0) std::memmove(buffer_.get(), buffer_.get() + pos_, rest);
  fill_ = rest;
  pos_ = 0;
  // A chunk the file holds fewer bytes of than were written ends what can
  // be read: the bytes after it would not follow on.
  while (fill_ < kSpillBufferSize && chunk_at_ < chunks_.size()) {
    const Chunk& chunk = chunks_[chunk_at_];
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kSpillBufferSize - fill_, chunk.size - chunk_read_));
    auto got = file_->read_at(buffer_.get() + fill_, want, chunk.offset + chunk_read_);
    if (!got) return std::unexpected(got.error());
    fill_ += *got;
    chunk_read_ += *got;
    if (*got < want) {
      chunk_at_ = chunks_.size();
      break;
    }
    if (chunk_read_ == chunk.size) {
      ++chunk_at_;
      chunk_read_ = 0;
    }
  }
  return {};
}

std::expected<std::optional<double>, IoError> ChannelColumn::next_value_slow() {
  if (state_ == State::Memory) {
    if (read_index_ >= memory_.size()) return std::optional<double>{};
    return std::optional<double>{memory_[read_index_++]};
  }
  if (state_ == State::Held) {
    if (read_ >= written_) return std::optional<double>{};
    unpack_held_ahead();
    return std::optional<double>{ahead_[ahead_pos_++]};
  }
  if (state_ == State::Closed) return std::unexpected(closed_error());
  if (read_ >= written_) return std::optional<double>{};
  if (state_ != State::Reading) {
    return std::unexpected(IoError::invalid_input("rewind before reading"));
  }
  if (auto r = unpack_ahead(); !r) return std::unexpected(r.error());
  return std::optional<double>{ahead_[ahead_pos_++]};
}

void ChannelColumn::unpack_held_ahead() {
  // The bytes were packed here, so every tag is one the packing writes, and
  // the room kept past the last value covers every unpacking's reach.
  if (!ahead_) ahead_ = std::make_unique<double[]>(kAheadValues);
  const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>(kAheadValues, written_ - read_));
  const std::uint8_t* bytes = held_.data();
  std::size_t at = held_read_;
  for (std::uint32_t i = 0; i < run; ++i) {
    const std::size_t size = SpillCoder::packed_size(bytes[at]);
    ahead_[i] = reader_.decode(bytes + at);
    at += size;
  }
  held_read_ = at;
  ahead_pos_ = 0;
  ahead_count_ = run;
  read_ += run;
}

std::expected<void, IoError> ChannelColumn::unpack_ahead() {
  if (!ahead_) ahead_ = std::make_unique<double[]>(kAheadValues);
  ahead_pos_ = 0;
  ahead_count_ = 0;
  const std::uint64_t left = written_ - read_;
  const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>(kAheadValues, left));
  while (ahead_count_ < run) {
    if (fill_ - pos_ < SpillCoder::kMaxBytes) {
      std::expected<void, IoError> fault;
      if (auto r = fill_read_buffer(); !r) {
        fault = std::unexpected(r.error());
      } else if (fill_ == pos_) {
        fault = std::unexpected(short_file());
      }
      if (!fault) {
        if (ahead_count_ > 0) return {};
        return fault;
      }
    }
    if (fill_ - pos_ >= SpillCoder::kMaxBytes) {
      // While the longest packing fits the bytes at hand, the values unpack
      // in a loop on locals, which the compiler keeps in registers (the
      // members share their type with the packing's state, which the loop
      // writes). The buffer's last bytes go one by one below.
      const std::uint8_t* const bytes = buffer_.get();
      const std::size_t last = fill_ - SpillCoder::kMaxBytes;
      double* const out = ahead_.get();
      std::size_t pos = pos_;
      std::uint32_t count = ahead_count_;
      SpillCoder coder = reader_;
      bool bad = false;
      while (count < run && pos <= last) {
        const std::size_t size = SpillCoder::packed_size(bytes[pos]);
        if (size == 0 || !SpillCoder::ends_written(bytes + pos, size)) {
          bad = true;
          break;
        }
        out[count++] = coder.decode(bytes + pos);
        pos += size;
      }
      read_ += count - ahead_count_;
      ahead_count_ = count;
      pos_ = pos;
      reader_ = coder;
      if (!bad) continue;
      if (ahead_count_ > 0) return {};
      const std::uint8_t tag = bytes[pos];
      return std::unexpected(SpillCoder::packed_size(tag) == 0 ? bad_tag(tag) : lost_values());
    }
    const std::size_t size = SpillCoder::packed_size(buffer_[pos_]);
    if (size == 0 || fill_ - pos_ < size || !SpillCoder::ends_written(buffer_.get() + pos_, size)) {
      if (ahead_count_ > 0) return {};
      if (size == 0) return std::unexpected(bad_tag(buffer_[pos_]));
      if (fill_ - pos_ < size) return std::unexpected(short_file());
      return std::unexpected(lost_values());
    }
    ahead_[ahead_count_++] = reader_.decode(buffer_.get() + pos_);
    pos_ += size;
    ++read_;
  }
  return {};
}

std::expected<void, IoError> ChannelColumn::copy_first(std::uint64_t count, ChannelColumn& to) {
  if (count > written()) return std::unexpected(IoError::invalid_input("a column cannot give more values than it holds"));
  if (state_ == State::Memory) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (auto r = to.push_value(memory_[i]); !r) return r;
    }
    return {};
  }
  if (state_ == State::Closed) return std::unexpected(closed_error());
  // The buffered bytes go out as a chunk of their own: the packing runs on
  // across chunks, so writing goes on unchanged after them.
  if (state_ == State::Writing) {
    if (auto r = flush_write_buffer(); !r) return r;
  }
  ColumnCursor cursor(*this);
  std::array<double, 512> block;
  for (std::uint64_t done = 0; done < count;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), count - done));
    auto got = cursor.next(std::span<double>(block.data(), want));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(short_file());
    for (std::size_t i = 0; i < *got; ++i) {
      if (auto r = to.push_value(block[i]); !r) return r;
    }
    done += *got;
  }
  return {};
}

std::expected<void, IoError> ColumnCursor::fill() {
  const ChannelColumn& c = column_;
  const std::size_t rest = fill_ - pos_;
  if (rest > 0 && pos_ > 0) std::memmove(buffer_.get(), buffer_.get() + pos_, rest);
  fill_ = rest;
  pos_ = 0;
  while (fill_ < kSpillBufferSize && chunk_ < c.chunks_.size()) {
    const ChannelColumn::Chunk& chunk = c.chunks_[chunk_];
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kSpillBufferSize - fill_, chunk.size - chunk_read_));
    auto got = c.file_->read_at(buffer_.get() + fill_, want, chunk.offset + chunk_read_);
    if (!got) return std::unexpected(got.error());
    if (*got < want) return std::unexpected(short_file());
    fill_ += *got;
    chunk_read_ += *got;
    if (chunk_read_ == chunk.size) {
      ++chunk_;
      chunk_read_ = 0;
    }
  }
  return {};
}

std::expected<std::size_t, IoError> ColumnCursor::next(std::span<double> out) {
  const ChannelColumn& c = column_;
  const std::uint64_t left = c.written() - given_;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
  if (c.state_ == ChannelColumn::State::Memory) {
    std::copy_n(c.memory_.begin() + static_cast<std::ptrdiff_t>(given_), n, out.begin());
    given_ += n;
    return n;
  }
  if (c.state_ == ChannelColumn::State::Held) {
    const std::uint8_t* bytes = c.held_.data();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t size = SpillCoder::packed_size(bytes[pos_]);
      out[i] = coder_.decode(bytes + pos_);
      pos_ += size;
    }
    given_ += n;
    return n;
  }
  if (c.state_ == ChannelColumn::State::Closed) return std::unexpected(closed_error());
  if (!buffer_) buffer_ = new_buffer();
  for (std::size_t i = 0; i < n; ++i) {
    if (fill_ - pos_ < SpillCoder::kMaxBytes && c.chunks_.size() > chunk_) {
      if (auto r = fill(); !r) return std::unexpected(r.error());
    }
    if (fill_ == pos_) return std::unexpected(short_file());
    const std::size_t size = SpillCoder::packed_size(buffer_[pos_]);
    if (size == 0) return std::unexpected(bad_tag(buffer_[pos_]));
    if (fill_ - pos_ < size) return std::unexpected(short_file());
    if (!SpillCoder::ends_written(buffer_.get() + pos_, size)) return std::unexpected(lost_values());
    out[i] = coder_.decode(buffer_.get() + pos_);
    pos_ += size;
  }
  given_ += n;
  return n;
}

std::expected<void, IoError> ChannelColumn::write_values(const ByteSink& sink) {
  if (state_ == State::Memory) {
    // The doubles' bytes are already little-endian in memory.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory_.data());
    const std::size_t total = memory_.size() * kValueBytes;
    for (std::size_t at = 0; at < total; at += kSpillBufferSize) {
      const std::size_t n = std::min(kSpillBufferSize, total - at);
      if (auto r = sink({bytes + at, n}); !r) return r;
    }
    read_index_ = 0;
    return {};
  }
  if (auto r = rewind(); !r) return r;
  // Unpacked into doubles a block at a time, each in one tight loop: the
  // sink sees a quarter MiB at once, and unpacking costs little more than
  // copying the values would.
  constexpr std::size_t kBlockValues = 32'768;
  const auto block = std::make_unique_for_overwrite<double[]>(kBlockValues);
  ColumnCursor cursor(*this);
  for (;;) {
    auto got = cursor.next(std::span<double>(block.get(), kBlockValues));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return {};
    if (auto r = sink({reinterpret_cast<const std::uint8_t*>(block.get()), *got * kValueBytes}); !r) return r;
  }
}

}  // namespace fenwyr_files::data::column
