#pragma once
// Writing a large file front to back past the system's page cache.
//
// The bytes are gathered in a few aligned blocks and each full block goes
// to the disk with a direct write (O_DIRECT), on a thread of the writer's
// own when asked: caching a multi-gigabyte output costs the kernel a fresh
// page for every 4 KiB, and writing those pages back, more time than the
// disk takes for the bytes, and an output that nothing reads soon gains
// nothing from the cache. finish() writes out the rest, whose end cannot
// be aligned, through the cache after the flag is taken off, and leaves
// the descriptor to plain buffered writes for good; so does a file system
// that refuses direct writes, at whatever point it says so. The bytes on
// the file are the same either way.
//
// Interrupted and short writes are retried; a write that takes nothing is
// a full disk. The first failure is kept: every later write() and finish()
// return it. The thread, when there is one, is stopped and joined by
// finish(), abandon() and the destructor alike.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::direct_writer {

// The system call that writes (`::write` unless replaced): tests put in a
// fake one to see interrupted and short writes and a full disk.
using WriteCall = std::function<ssize_t(int fd, const std::uint8_t* data, std::size_t size)>;

struct Options {
  // Try direct writes; false writes through the cache from the start (a
  // file read again soon after, such as a work file).
  bool direct = true;
  // Full blocks are written by a thread of their own while the caller fills
  // the next (worth it beside other work: a direct write waits for the
  // disk). A thread that cannot start leaves the writes to the caller.
  bool background = false;
  // Bytes of one block; rounded up to the file system's alignment.
  std::size_t block_size = std::size_t{1} << 20;
  // Blocks at most in use with a thread: the one being filled and those
  // queued or being written.
  std::size_t blocks = 4;
  // Writes that go through the cache are pushed out every this many
  // bytes: the system is told to start writing them, and the step before
  // is waited for, so that the disk writes while the work goes on and
  // little waits in the cache for the final sync (0: never).
  std::uint64_t writeback_step = 0;
  WriteCall write_call = nullptr;
};

class DirectWriter {
 public:
  // Writes to `fd` from its current position, which must be where every
  // earlier byte ended; the descriptor stays the caller's to close.
  explicit DirectWriter(int fd, Options options = {});
  // abandon().
  ~DirectWriter();
  DirectWriter(const DirectWriter&) = delete;
  DirectWriter& operator=(const DirectWriter&) = delete;

  // Takes all of `bytes`. A failed write of an earlier block comes back
  // here, before any more is taken.
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes);

  // Every byte taken reaches the descriptor; then O_DIRECT is off and
  // later writes go straight through (after a seek, say). Repeatable.
  std::expected<void, std::error_code> finish();

  // Stops the thread at once and drops what is not written yet (for an
  // output that goes away unfinished). Nothing is written after.
  void abandon();

 private:
  struct AlignedFree {
    void operator()(std::uint8_t* p) const;
  };
  using Block = std::unique_ptr<std::uint8_t[], AlignedFree>;

  Block new_block() const;
  void start_direct(bool wanted);
  std::expected<void, std::error_code> submit();
  std::expected<void, std::error_code> write_fully(const std::uint8_t* data, std::size_t size);
  std::expected<void, std::error_code> clear_direct();
  void hint_writeback();
  void run();
  void stop(bool drop);

  int fd_;
  Options options_;
  std::size_t align_ = 4096;
  std::size_t block_size_ = 0;
  bool staging_ = true;     // bytes are gathered in blocks (the caller's)
  bool abandoned_ = false;  // nothing more is written
  // The descriptor has O_DIRECT; with the writeback marks below, the
  // writing thread's while it runs and the caller's otherwise.
  bool direct_ = false;
  bool hinting_ = false;         // writeback hints for cached writes
  std::uint64_t offset_ = 0;     // the descriptor's position
  std::uint64_t started_ = 0;    // writeback asked for below this
  std::uint64_t waited_ = 0;     // on the disk below this
  Block current_;                // being filled, `fill_` bytes so far
  std::size_t fill_ = 0;
  std::size_t blocks_made_ = 0;
  std::optional<std::error_code> failed_;  // the first failure the caller saw

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queue_;  // full blocks, oldest first
  std::vector<Block> free_;
  std::optional<std::error_code> error_;  // the writing thread's failure
  bool no_thread_ = false;                // the thread could not start
  bool stopping_ = false;
  bool dropping_ = false;
  std::thread::id caller_;
  std::thread thread_;
};

}  // namespace platform::direct_writer
