#include "platform/direct_writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/worker.hpp"
#include "testkit/temp_dir.hpp"

namespace platform::direct_writer {
namespace {

constexpr std::size_t kBlock = 16 * 1024;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  const std::string text = testkit::TempDir::read(path);
  return {text.begin(), text.end()};
}

bool has_direct(int fd) { return (::fcntl(fd, F_GETFL) & O_DIRECT) != 0; }

// Whether the file system of `fd` says it takes direct writes (some say
// nothing: then only the fallback is seen).
bool file_system_takes_direct(int fd) {
  struct statx sx {};
  return ::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) != 0 &&
         sx.stx_dio_offset_align != 0 && sx.stx_dio_offset_align <= 4096 && sx.stx_dio_mem_align <= 4096;
}

// What the writes looked like on their way to the real system call.
struct Seen {
  std::mutex mutex;
  std::size_t direct_writes = 0;
  std::size_t misaligned_direct = 0;  // a direct write off 4 KiB in size or memory
  std::size_t calls = 0;
};

WriteCall recording(Seen& seen) {
  return [&seen](int fd, const std::uint8_t* data, std::size_t size) {
    {
      std::lock_guard lock(seen.mutex);
      ++seen.calls;
      if (has_direct(fd)) {
        ++seen.direct_writes;
        if (size % 4096 != 0 || reinterpret_cast<std::uintptr_t>(data) % 4096 != 0) ++seen.misaligned_direct;
      }
    }
    return ::write(fd, data, size);
  };
}

struct File {
  testkit::TempDir dir;
  std::filesystem::path path = dir / "out.bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

// Sizes around the edges of the alignment and of the blocks, in pieces of
// several sizes, with and without a thread, direct writes and writeback
// hints: the file
// holds exactly the bytes, direct writes are whole aligned units, and the
// descriptor is left without O_DIRECT.
TEST(DirectWriter, EverySizeArrivesByteForByte) {
  const std::size_t sizes[] = {0,          1,          4095,       4096,           4097,
                               kBlock - 1, kBlock,     kBlock + 1, 3 * kBlock + 4096, 9 * kBlock + 123};
  const std::size_t pieces[] = {1, 1000, 4096, kBlock + 5, 1u << 30};
  for (const bool background : {false, true}) {
    for (const bool direct : {false, true}) {
      for (const std::size_t size : sizes) {
        for (const std::size_t piece : pieces) {
          if (piece == 1 && size > kBlock + 1) continue;  // slow and nothing new
          SCOPED_TRACE(testing::Message() << "background " << background << ", direct " << direct << ", size "
                                          << size << ", pieces of " << piece);
          File file;
          ASSERT_GE(file.fd, 0);
          Seen seen;
          const auto bytes = pattern(size, static_cast<std::uint32_t>(size));
          {
            // The writeback hints (with the thread) change nothing on the file.
            DirectWriter writer(file.fd, {.direct = direct,
                                          .background = background,
                                          .block_size = kBlock,
                                          .blocks = 2,
                                          .writeback_step = background ? 8192u : 0u,
                                          .write_call = recording(seen)});
            for (std::size_t at = 0; at < size; at += piece) {
              const std::size_t n = std::min(piece, size - at);
              ASSERT_TRUE(writer.write({bytes.data() + at, n}));
            }
            ASSERT_TRUE(writer.finish());
            EXPECT_FALSE(has_direct(file.fd));
          }
          EXPECT_EQ(read_file(file.path), bytes);
          EXPECT_EQ(seen.misaligned_direct, 0u);
          if (!direct) {
            EXPECT_EQ(seen.direct_writes, 0u);
          }
          if (direct && size >= 4096 && file_system_takes_direct(file.fd)) {
            EXPECT_GT(seen.direct_writes, 0u);
          }
        }
      }
    }
  }
}

// The system call misbehaving the ways it may: interrupted, taking part of
// a piece (also off the alignment), refusing the direct write. The bytes
// still arrive whole and no direct write is ever misaligned.
TEST(DirectWriter, InterruptedShortAndRefusedWritesStillWriteEverything) {
  struct Case {
    const char* name;
    // Given the call's number (from 0), the size asked and whether O_DIRECT
    // is on: -errno to fail the call, else how many bytes to take (0: all).
    std::function<long(std::size_t, std::size_t, bool)> plan;
    bool direct_after_first_block;  // direct writes go on after the oddity
  };
  const Case cases[] = {
      {"every other call interrupted", [](std::size_t call, std::size_t, bool) { return call % 2 ? -EINTR : 0; },
       true},
      {"short aligned writes", [](std::size_t, std::size_t size, bool) { return size > 4096 ? 4096L : 0L; }, true},
      {"a short write off the alignment",
       [](std::size_t call, std::size_t size, bool) { return call == 1 ? static_cast<long>(size / 2 + 1) : 0L; },
       false},
      {"direct writes refused", [](std::size_t, std::size_t, bool direct) { return direct ? -EINVAL : 0L; }, false},
  };
  for (const bool background : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", background " << background);
      File file;
      ASSERT_GE(file.fd, 0);
      std::atomic<std::size_t> call{0};
      std::atomic<std::size_t> direct_after{0};
      std::atomic<std::size_t> misaligned{0};
      // The bytes taken go in through a second, cached descriptor at the
      // writer's position, so that a short write can end anywhere.
      const int plain = ::open(file.path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(plain, 0);
      WriteCall fake = [&](int fd, const std::uint8_t* data, std::size_t size) -> ssize_t {
        const std::size_t n = call++;
        const bool direct = has_direct(fd);
        if (direct && (size % 4096 != 0 || reinterpret_cast<std::uintptr_t>(data) % 4096 != 0)) ++misaligned;
        if (n >= 3 && direct) ++direct_after;
        const long planned = c.plan(n, size, direct);
        if (planned < 0) {
          errno = static_cast<int>(-planned);
          return -1;
        }
        const std::size_t take = planned == 0 ? size : std::min<std::size_t>(size, static_cast<std::size_t>(planned));
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const ssize_t done = ::pwrite(plain, data, take, at);
        if (done > 0) ::lseek(fd, at + done, SEEK_SET);
        return done;
      };
      const auto bytes = pattern(6 * kBlock + 777);
      {
        DirectWriter writer(file.fd, {.background = background, .block_size = kBlock, .write_call = fake});
        ASSERT_TRUE(writer.write(bytes));
        ASSERT_TRUE(writer.finish());
      }
      ::close(plain);
      EXPECT_EQ(read_file(file.path), bytes);
      EXPECT_EQ(misaligned.load(), 0u);
      if (!c.direct_after_first_block) {
        EXPECT_EQ(direct_after.load(), 0u);
      }
    }
  }
}

// A full disk (the call failing with ENOSPC, or taking nothing) and other
// errors come back from write() or finish(), and again from every later
// call; the thread ends with the writer.
TEST(DirectWriter, AFullDiskIsReportedAndStaysReported) {
  struct Case {
    const char* name;
    std::size_t room;  // bytes the file takes before the failure
    int error;         // 0: the call takes nothing
    std::errc expected;
  };
  const Case cases[] = {
      {"no room at all", 0, ENOSPC, std::errc::no_space_on_device},
      {"room for two blocks", 2 * kBlock, ENOSPC, std::errc::no_space_on_device},
      {"room up to the tail", 5 * kBlock, ENOSPC, std::errc::no_space_on_device},
      {"a write that takes nothing", kBlock, 0, std::errc::no_space_on_device},
      {"too large for the limit", kBlock + 100, EFBIG, std::errc::file_too_large},
      {"an input/output error", 3 * kBlock, EIO, std::errc::io_error},
  };
  for (const bool background : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", background " << background);
      File file;
      ASSERT_GE(file.fd, 0);
      std::atomic<std::size_t> taken{0};
      WriteCall fake = [&](int fd, const std::uint8_t* data, std::size_t size) -> ssize_t {
        const std::size_t room = c.room > taken ? c.room - taken : 0;
        if (room == 0) {
          if (c.error == 0) return 0;
          errno = c.error;
          return -1;
        }
        const ssize_t n = ::write(fd, data, std::min(size, room));
        if (n > 0) taken += static_cast<std::size_t>(n);
        return n;
      };
      const auto bytes = pattern(5 * kBlock + 300);
      DirectWriter writer(file.fd, {.background = background, .block_size = kBlock, .blocks = 2, .write_call = fake});
      std::expected<void, std::error_code> result;
      for (std::size_t at = 0; at < bytes.size() && result; at += 1000) {
        result = writer.write({bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)});
      }
      if (result) result = writer.finish();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), std::make_error_code(c.expected));
      const auto again = writer.write(std::span(bytes).first(10));
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error(), result.error());
      const auto finished = writer.finish();
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error(), result.error());
      // What reached the file is the front of the bytes, never more.
      const auto on_file = read_file(file.path);
      EXPECT_EQ(on_file.size(), taken.load());
      EXPECT_TRUE(std::equal(on_file.begin(), on_file.end(), bytes.begin()));
    }
  }
}

// The limit of the process on file sizes is the real system's way of
// running out of room: the writing stops with "File too large" and the file
// holds the front of the bytes.
TEST(DirectWriter, TheProcessFileSizeLimitEndsTheWriting) {
  File file;
  ASSERT_GE(file.fd, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In a child of its own, so that the limit and the ignored signal stay
    // there.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{3 * kBlock + 10, 3 * kBlock + 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    const auto bytes = pattern(8 * kBlock);
    DirectWriter writer(file.fd, {.background = true, .block_size = kBlock});
    auto r = writer.write(bytes);
    if (r) r = writer.finish();
    if (r) ::_exit(11);
    ::_exit(r.error() == std::errc::file_too_large ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto on_file = read_file(file.path);
  EXPECT_EQ(on_file.size(), 3 * kBlock + 10);
  const auto bytes = pattern(8 * kBlock);
  EXPECT_TRUE(std::equal(on_file.begin(), on_file.end(), bytes.begin()));
}

// Abandoning (and leaving without finishing) stops the thread at once: the
// blocks not yet written are dropped and nothing is written after.
TEST(DirectWriter, AbandonedWritingStopsAndWritesNothingMore) {
  for (const bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "destroyed unfinished" : "abandoned");
    File file;
    ASSERT_GE(file.fd, 0);
    Seen seen;
    const auto bytes = pattern(7 * kBlock + 5);
    std::size_t calls_then = 0;
    {
      DirectWriter writer(file.fd, {.background = true, .block_size = kBlock, .write_call = recording(seen)});
      ASSERT_TRUE(writer.write(bytes));
      if (!leave) {
        writer.abandon();
        {
          std::lock_guard lock(seen.mutex);
          calls_then = seen.calls;
        }
        EXPECT_FALSE(writer.write(bytes));
        EXPECT_FALSE(writer.finish());
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.calls, calls_then);
      }
    }
    // The last block, still being filled, never reaches the file.
    EXPECT_LE(read_file(file.path).size(), 7 * kBlock);
  }
}

// A thread the system will not start, or a starter that runs the body on
// the starting thread, leaves the writes to the caller; a write call that
// throws on the thread fails the writing.
TEST(DirectWriter, ThreadsThatCannotHelpLeaveTheWritesToTheCaller) {
  struct StarterReset {
    ~StarterReset() { worker::set_starter({}); }
  } reset;
  const auto bytes = pattern(6 * kBlock + 9);
  const std::pair<const char*, worker::Starter> starters[] = {
      {"refused", [](std::move_only_function<void()>) {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }},
      {"run at once", [](std::move_only_function<void()> body) { body(); }},
  };
  for (const auto& [name, starter] : starters) {
    SCOPED_TRACE(name);
    worker::set_starter(starter);
    File file;
    ASSERT_GE(file.fd, 0);
    {
      DirectWriter writer(file.fd, {.background = true, .block_size = kBlock});
      ASSERT_TRUE(writer.write(bytes));
      ASSERT_TRUE(writer.finish());
    }
    EXPECT_EQ(read_file(file.path), bytes);
  }
  worker::set_starter({});
  File file;
  ASSERT_GE(file.fd, 0);
  WriteCall throwing = [](int, const std::uint8_t*, std::size_t) -> ssize_t { throw std::runtime_error("broken"); };
  DirectWriter writer(file.fd, {.background = true, .block_size = kBlock, .write_call = throwing});
  auto r = writer.write(bytes);
  if (r) r = writer.finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::io_error);
}

// A descriptor that does not stand on the alignment is written through the
// cache from its position; after finish() the writer goes on straight
// through at wherever the descriptor was moved.
TEST(DirectWriter, StartsAtTheDescriptorsPositionAndWritesStraightAfterFinishing) {
  File file;
  ASSERT_GE(file.fd, 0);
  const auto head = pattern(100, 7);
  ASSERT_EQ(::write(file.fd, head.data(), head.size()), 100);
  Seen seen;
  const auto bytes = pattern(3 * kBlock + 1);
  DirectWriter writer(file.fd, {.background = true, .block_size = kBlock, .write_call = recording(seen)});
  ASSERT_TRUE(writer.write(bytes));
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(seen.direct_writes, 0u);
  ASSERT_EQ(::lseek(file.fd, 10, SEEK_SET), 10);
  const auto patch = pattern(5, 9);
  ASSERT_TRUE(writer.write(patch));
  ASSERT_TRUE(writer.finish());
  auto expected = head;
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  std::copy(patch.begin(), patch.end(), expected.begin() + 10);
  EXPECT_EQ(read_file(file.path), expected);
}

}  // namespace
}  // namespace platform::direct_writer
