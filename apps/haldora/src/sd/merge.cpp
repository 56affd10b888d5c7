#include "sd/merge.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/temp_file.hpp"
#include "platform/worker.hpp"
#include "sd/background_writer.hpp"
#include "zvd/merge.hpp"
#include "zvd/reader.hpp"

namespace haldora::sd {

namespace {

using zvd::reader::IoError;

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// The text after the file name's last dot, unless that dot leads the name.
std::string extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string encrypted_text(const std::string& name) { return name + ": encrypted logs can't be merged"; }

// The merged bytes go out to the temporary file's descriptor in pieces of
// 8 KiB, however the merge hands them over. The system is asked to start
// writing them to the disk every few MiB, and waits for the step before
// the last one: the disk writes while the merge goes on instead of all at
// once in the fsync at the end, and little waits in the page cache.
//
// Where the file system takes direct writes, the bytes go to the disk in
// pieces of 4 MiB from an aligned buffer instead, past the page cache:
// copying every byte into the cache cost the writing thread more than the
// disk took to write them. The tail that does not fill the file system's
// unit, and everything after a direct write is refused, goes through the
// cache as above. A direct write waits for the disk, so it is only worth it
// on a thread of its own: the caller says whether it has one.
class BufferedFdWriter final : public zvd::merge::MergeWriter {
 public:
  static constexpr std::size_t kCapacity = 8192;
  static constexpr std::uint64_t kWritebackStep = 8u << 20;
  static constexpr std::size_t kDirectBytes = 4u << 20;

  BufferedFdWriter(int fd, bool direct) : fd_(fd) {
    if (direct) start_direct();
  }

  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty() && direct_) {
      const std::size_t take = std::min(kDirectBytes - direct_used_, bytes.size());
      std::memcpy(direct_buffer_.get() + direct_used_, bytes.data(), take);
      direct_used_ += take;
      bytes = bytes.subspan(take);
      if (direct_used_ == kDirectBytes) {
        if (auto w = write_direct(kDirectBytes); !w) return w;
      }
    }
    while (!bytes.empty()) {
      if (used_ == 0 && bytes.size() >= kCapacity) {
        // A whole buffer's worth goes out directly instead of through a copy.
        const std::size_t whole = bytes.size() - bytes.size() % kCapacity;
        if (auto w = write_fd(bytes.first(whole)); !w) return w;
        bytes = bytes.subspan(whole);
        continue;
      }
      const std::size_t take = std::min(kCapacity - used_, bytes.size());
      std::memcpy(buffer_.data() + used_, bytes.data(), take);
      used_ += take;
      bytes = bytes.subspan(take);
      if (used_ == kCapacity) {
        if (auto f = flush(); !f) return f;
      }
    }
    return {};
  }

  std::expected<void, IoError> flush() override {
    if (direct_) {
      // The whole units directly; the rest through the cache, and so
      // everything after it, since the file's end no longer falls on a unit.
      const std::size_t whole = direct_used_ / direct_align_ * direct_align_;
      if (auto w = write_direct(whole); !w) return w;
      if (direct_used_ == 0) return {};
      stop_direct();
      const std::size_t rest = std::exchange(direct_used_, 0);
      return write_fd(std::span<const std::uint8_t>(direct_buffer_.get(), rest));
    }
    const std::size_t n = std::exchange(used_, 0);
    return write_fd(std::span<const std::uint8_t>(buffer_.data(), n));
  }

 private:
  struct FreeAligned {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };

  // Direct writes when the file system says how to align them.
  void start_direct() {
    struct statx sx {};
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) != 0 || (sx.stx_mask & STATX_DIOALIGN) == 0 ||
        sx.stx_dio_offset_align == 0 || sx.stx_dio_mem_align == 0) {
      return;
    }
    const std::size_t align = std::max<std::size_t>({4096, sx.stx_dio_offset_align, sx.stx_dio_mem_align});
    if (align > kDirectBytes || kDirectBytes % align != 0) return;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return;
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(align, kDirectBytes));
    if (memory == nullptr) return;
    direct_buffer_.reset(memory);
    if (::fcntl(fd_, F_SETFL, flags | O_DIRECT) != 0) return;
    direct_align_ = align;
    direct_ = true;
  }

  void stop_direct() {
    direct_ = false;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
  }

  // The first `n` bytes of the aligned buffer (a whole number of units);
  // the rest moves to its front. A direct write the file system refuses
  // is written through the cache instead, and so is all that follows.
  std::expected<void, IoError> write_direct(std::size_t n) {
    std::size_t done = 0;
    while (done < n && direct_) {
      const ssize_t w = ::write(fd_, direct_buffer_.get() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno != EINVAL) return std::unexpected(IoError::from_errno(errno));
        stop_direct();
        break;
      }
      done += static_cast<std::size_t>(w);
      written_ += static_cast<std::uint64_t>(w);
      // A short write leaves the file's end off a unit: the rest goes
      // through the cache.
      if (done < n && (done % direct_align_) != 0) stop_direct();
    }
    if (done < n) {
      if (auto w = write_fd(std::span<const std::uint8_t>(direct_buffer_.get() + done, n - done)); !w) return w;
    }
    std::memmove(direct_buffer_.get(), direct_buffer_.get() + n, direct_used_ - n);
    direct_used_ -= n;
    return {};
  }

  std::expected<void, IoError> write_fd(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno));
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      written_ += static_cast<std::uint64_t>(n);
    }
    if (written_ - started_ >= kWritebackStep) start_writeback();
    return {};
  }

  // Only a hint to the system: where it is refused (a file system without
  // it), the fsync at the end writes everything, and it reports the errors.
  void start_writeback() {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                            SYNC_FILE_RANGE_WRITE);
    if (waited_ < started_) {
      (void)::sync_file_range(fd_, static_cast<off_t>(waited_), static_cast<off_t>(started_ - waited_),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    waited_ = started_;
    started_ = written_;
  }

  int fd_;
  std::array<std::uint8_t, kCapacity> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;  // bytes written to the descriptor so far, from its start
  std::uint64_t started_ = 0;  // writeback asked for below this
  std::uint64_t waited_ = 0;   // on the disk below this
  bool direct_ = false;
  std::size_t direct_align_ = 0;
  std::unique_ptr<std::uint8_t, FreeAligned> direct_buffer_;
  std::size_t direct_used_ = 0;
};

// The cores this process may run on (at least 1).
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Opens the logs at `paths` on a few threads at once (opening reads a whole
// log); the results stand in the order of the paths.
std::vector<std::expected<zvd::reader::ZvdReader, zvd::reader::ZvdOpenError>> open_logs(
    const std::vector<std::filesystem::path>& paths) {
  std::vector<std::optional<std::expected<zvd::reader::ZvdReader, zvd::reader::ZvdOpenError>>> opened(paths.size());
  std::atomic<std::size_t> next{0};
  // A log that throws while it opens (no memory for it) fails as that log;
  // a helper thread that cannot start leaves its share to the others.
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      try {
        opened[i].emplace(zvd::reader::open_file(paths[i]));
      } catch (const std::exception& error) {
        opened[i].emplace(std::unexpected(
            zvd::reader::ZvdOpenError::from_io(zvd::reader::IoError{zvd::reader::IoKind::Other, error.what()})));
      } catch (...) {
        opened[i].emplace(std::unexpected(
            zvd::reader::ZvdOpenError::from_io(zvd::reader::IoError{zvd::reader::IoKind::Other, "unknown error"})));
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>({paths.size(), 4, usable_cores()});
  {
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
      pool.push_back(platform::worker::start_joinable_worker("Opening the logs", work, {}));
    work();
    for (std::thread& helper : pool)
      if (helper.joinable()) helper.join();
  }
  std::vector<std::expected<zvd::reader::ZvdReader, zvd::reader::ZvdOpenError>> out;
  out.reserve(paths.size());
  for (auto& o : opened) out.push_back(std::move(*o));
  return out;
}

}  // namespace

std::expected<void, std::string> merge_logs(std::span<const std::filesystem::path> inputs,
                                            const std::filesystem::path& destination) {
  if (inputs.empty()) return std::unexpected(std::string("No logs to merge"));

  // The checks that need no reading come first, in input order, so the
  // first bad input is the one named.
  std::vector<std::filesystem::path> readable;
  std::vector<std::string> names;
  names.reserve(inputs.size());
  std::optional<std::string> refused;  // the first input refused before opening
  for (const std::filesystem::path& input : inputs) {
    const std::string name = input.filename().string();
    // A link is refused like a folder: only a plain file is read.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(input, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
      refused = name + ": file does not exist";
      break;
    }
    if (ascii_iequal(extension_of(name), "zve")) {
      refused = encrypted_text(name);
      break;
    }
    readable.push_back(input);
    names.push_back(name);
  }
  // Every input before the refused one is opened all the same: one of
  // them failing to open is the first fault in input order.
  auto opened = open_logs(readable);
  std::vector<zvd::reader::ZvdReader> logs;
  logs.reserve(opened.size());
  for (std::size_t i = 0; i < opened.size(); ++i) {
    auto& log = opened[i];
    if (!log) {
      if (log.error().kind == zvd::reader::ZvdOpenError::Kind::Encrypted) {
        return std::unexpected(encrypted_text(names[i]));
      }
      return std::unexpected(names[i] + ": " + zvd::reader::open_error_text(log.error()));
    }
    logs.push_back(std::move(*log));
  }
  if (refused) return std::unexpected(*refused);

  // Drawn with an exclusive create, so an existing file (or a link planted
  // under a guessed name) is never written through; removed when dropped
  // unless it was renamed into place.
  auto temp = platform::temp_file::TempFile::create(destination.parent_path(), ".haldora-merge-", ".zvd");
  if (!temp) return std::unexpected(temp.error());

  // On a single core a second thread would only add a copy of every byte.
  const bool beside = usable_cores() > 1;
  BufferedFdWriter file_writer(temp->fd(), beside);
  {
    std::optional<BackgroundWriter> background;
    if (beside) background.emplace(file_writer);
    zvd::merge::MergeWriter& writer = background ? static_cast<zvd::merge::MergeWriter&>(*background) : file_writer;
    if (auto merged = zvd::merge::merge_logs(logs, names, writer); !merged) {
      return std::unexpected(merged.error().text());
    }
    if (auto f = writer.flush(); !f) return std::unexpected(f.error().text());
  }
  // On the disk before its name replaces the destination: a crash right
  // after the rename leaves the merged log, not an empty file.
  if (::fsync(temp->fd()) != 0) return std::unexpected(errno_text(errno));
  if (auto e = temp->rename_to(destination, true); e) {
    if (e.value() == ESTALE) {
      return std::unexpected("the temporary file " + temp->path().string() + " was replaced while it was written");
    }
    return std::unexpected(e.message());
  }
  return {};
}

}  // namespace haldora::sd
