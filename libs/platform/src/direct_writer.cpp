#include "platform/direct_writer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/worker.hpp"

namespace platform::direct_writer {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// The largest alignment taken for direct writes; a file system asking for
// more gets cached writes.
constexpr std::size_t kMaxAlign = std::size_t{1} << 20;
constexpr std::size_t kMinAlign = 4096;
// Blocks of at least this size are laid on the system's large pages where
// it has them: a direct write of a block on 4 KiB pages reaches the disk as
// one piece per page, and the disk's queue takes only so many pieces per
// request, so a 4 MiB block becomes many requests; on 2 MiB pages it is one
// or two, and the same disk takes the bytes two to three times as fast.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void DirectWriter::AlignedFree::operator()(std::uint8_t* p) const { std::free(p); }

DirectWriter::DirectWriter(int fd, Options options) : fd_(fd), options_(std::move(options)) {
  if (!options_.write_call) {
    options_.write_call = [](int to, const std::uint8_t* data, std::size_t size) { return ::write(to, data, size); };
  }
  options_.blocks = std::max<std::size_t>(options_.blocks, 2);
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  offset_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  started_ = waited_ = offset_;
  hinting_ = options_.writeback_step > 0 && at >= 0;
  bool can_direct = options_.direct && at >= 0;
  if (can_direct) {
    struct statx sx {};
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) != 0) {
      // The file system says how to align; zero means it takes none.
      const std::size_t asked = std::max<std::size_t>(sx.stx_dio_offset_align, sx.stx_dio_mem_align);
      if (sx.stx_dio_offset_align == 0 || sx.stx_dio_mem_align == 0 || asked > kMaxAlign ||
          (asked & (asked - 1)) != 0) {
        can_direct = false;
      } else {
        align_ = std::max(kMinAlign, asked);
      }
    }
    can_direct = can_direct && offset_ % align_ == 0;
  }
  block_size_ = std::max(options_.block_size, align_);
  block_size_ = (block_size_ + align_ - 1) / align_ * align_;
  free_.reserve(options_.blocks);
  current_ = new_block();
  if (!current_) {
    // No memory to gather in: every write goes straight through.
    staging_ = false;
    return;
  }
  blocks_made_ = 1;
  if (!can_direct) return;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return;
  direct_ = ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
}

DirectWriter::~DirectWriter() { abandon(); }

DirectWriter::Block DirectWriter::new_block() const {
  void* p = nullptr;
  const bool large = block_size_ >= kLargePage;
  if (::posix_memalign(&p, large ? std::max(align_, kLargePage) : align_, block_size_) != 0) return nullptr;
  // Only advice: where it is refused the block stays on small pages.
  if (large) (void)::madvise(p, block_size_ / kLargePage * kLargePage, MADV_HUGEPAGE);
  return Block(static_cast<std::uint8_t*>(p));
}

std::expected<void, std::error_code> DirectWriter::write(std::span<const std::uint8_t> bytes) {
  if (abandoned_) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  if (failed_) return std::unexpected(*failed_);
  if (!staging_) {
    auto r = write_fully(bytes.data(), bytes.size());
    if (!r) failed_ = r.error();
    return r;
  }
  // With neither direct writes nor a thread the block only gathers small
  // pieces: whole blocks' worth of a larger one go straight out, without a
  // copy. Either way the file's end stays on a block, so that no write
  // touches a page again that the system may be writing out.
  const bool straight = !options_.background && !direct_;  // direct_ is the thread's while one runs
  while (!bytes.empty()) {
    // A full block goes out before more is taken, so that its failure comes
    // back before bytes that cannot follow it are taken.
    if (fill_ == block_size_) {
      if (auto r = submit(); !r) {
        failed_ = r.error();
        return r;
      }
    }
    if (straight && fill_ == 0 && bytes.size() >= block_size_) {
      const std::size_t whole = bytes.size() / block_size_ * block_size_;
      if (auto r = write_fully(bytes.data(), whole); !r) {
        failed_ = r.error();
        return r;
      }
      bytes = bytes.subspan(whole);
      continue;
    }
    const std::size_t n = std::min(bytes.size(), block_size_ - fill_);
    std::memcpy(current_.get() + fill_, bytes.data(), n);
    fill_ += n;
    bytes = bytes.subspan(n);
  }
  return {};
}

std::expected<void, std::error_code> DirectWriter::finish() {
  if (abandoned_) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  if (!staging_) {
    if (failed_) return std::unexpected(*failed_);
    return clear_direct();
  }
  staging_ = false;
  stop(false);
  if (!failed_ && error_) failed_ = error_;
  std::expected<void, std::error_code> r;
  if (failed_) {
    r = std::unexpected(*failed_);
  } else {
    // The whole units still directly; the rest, whose end is off the
    // alignment, through the cache.
    const std::size_t whole = fill_ - fill_ % align_;
    r = write_fully(current_.get(), whole);
    if (r) r = clear_direct();
    if (r) r = write_fully(current_.get() + whole, fill_ - whole);
    if (!r) failed_ = r.error();
  }
  // Left to plain writes also after a failure, as the descriptor came.
  if (!r) (void)clear_direct();
  hinting_ = false;
  fill_ = 0;
  current_.reset();
  free_.clear();
  queue_.clear();
  return r;
}

void DirectWriter::abandon() {
  abandoned_ = true;
  staging_ = false;
  stop(true);
}

// Hands the full block to the writing thread (started with the first) and
// takes an empty one; without a thread the block is written here.
std::expected<void, std::error_code> DirectWriter::submit() {
  if (options_.background && !thread_.joinable() && !no_thread_) {
    caller_ = std::this_thread::get_id();
    // A body that throws (a replaced write call) fails the writing; a start
    // the system refuses only leaves the writes to this thread.
    thread_ = platform::worker::start_joinable_worker("Writing the file", [this] { run(); }, [this](std::string) {
      {
        std::lock_guard lock(mutex_);
        if (std::this_thread::get_id() == caller_) {
          no_thread_ = true;
        } else if (!error_) {
          error_ = std::make_error_code(std::errc::io_error);
        }
      }
      changed_.notify_all();
    });
    if (!thread_.joinable()) {
      std::lock_guard lock(mutex_);
      no_thread_ = true;
    }
  }
  if (!thread_.joinable()) {
    auto r = write_fully(current_.get(), block_size_);
    fill_ = 0;
    return r;
  }
  std::unique_lock lock(mutex_);
  if (error_) return std::unexpected(*error_);
  queue_.push_back(std::move(current_));
  fill_ = 0;
  changed_.notify_all();
  if (free_.empty() && blocks_made_ < options_.blocks) {
    lock.unlock();
    current_ = new_block();
    lock.lock();
    if (current_) {
      ++blocks_made_;
      return {};
    }
  }
  changed_.wait(lock, [&] { return !free_.empty() || error_; });
  if (error_) return std::unexpected(*error_);
  current_ = std::move(free_.back());
  free_.pop_back();
  return {};
}

void DirectWriter::run() {
  std::unique_lock lock(mutex_);
  // A test's starter that runs the body on the starting thread: the
  // blocks are written there instead.
  if (std::this_thread::get_id() == caller_) {
    no_thread_ = true;
    return;
  }
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || no_thread_ || !queue_.empty(); });
    if (no_thread_ || dropping_ || queue_.empty()) return;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    if (!error_) {
      lock.unlock();
      auto r = write_fully(block.get(), block_size_);
      lock.lock();
      if (!r) error_ = r.error();
    }
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

// Ends the thread: after the queued blocks, or at once when `drop`.
void DirectWriter::stop(bool drop) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropping_ = dropping_ || drop;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::expected<void, std::error_code> DirectWriter::clear_direct() {
  if (!direct_) return {};
  direct_ = false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) return std::unexpected(last_error());
  return {};
}

// All of `size` bytes at the descriptor's position. While the descriptor
// has O_DIRECT, a piece that is not whole units (or not aligned in
// memory), a write the file system refuses and a short write that leaves
// the position off the alignment all turn it to cached writes.
std::expected<void, std::error_code> DirectWriter::write_fully(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (direct_ && (size % align_ != 0 || reinterpret_cast<std::uintptr_t>(data) % align_ != 0)) {
      if (auto c = clear_direct(); !c) return c;
    }
    const ssize_t n = options_.write_call(fd_, data, size);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (error == EINVAL && direct_) {
        if (auto c = clear_direct(); !c) return c;
        continue;
      }
      return std::unexpected(std::error_code(error, std::generic_category()));
    }
    // A regular file that takes nothing has no room left.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
    const auto done = std::min(static_cast<std::size_t>(n), size);
    data += done;
    size -= done;
    offset_ += done;
    if (direct_ && done % align_ != 0) {
      if (auto c = clear_direct(); !c) return c;
    }
    if (!direct_ && hinting_ && offset_ - started_ >= options_.writeback_step) hint_writeback();
  }
  return {};
}

// Only a hint to the system: where it is refused (a file system without
// it), the final sync writes everything and reports the errors.
void DirectWriter::hint_writeback() {
  (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(offset_ - started_),
                          SYNC_FILE_RANGE_WRITE);
  if (waited_ < started_) {
    (void)::sync_file_range(fd_, static_cast<off_t>(waited_), static_cast<off_t>(started_ - waited_),
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  waited_ = started_;
  started_ = offset_;
}

}  // namespace platform::direct_writer
