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
#include "sd/file_writer.hpp"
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

using i18n::Text;

Text encrypted_text(const std::string& name) { return Text::trf("{}: encrypted logs can't be merged", name); }

// The merge's refusal, with the log it names.
Text merge_error(const zvd::merge::MergeError& error) {
  using Kind = zvd::merge::MergeError::Kind;
  switch (error.kind) {
    case Kind::NoLogs:
      return Text::tr("No logs to merge");
    case Kind::DifferentConfig:
      return Text::trf(
          "{} was recorded with a different configuration; only logs of the same configuration can be merged",
          error.name);
    case Kind::UsesPrebuffers:
      return Text::trf("{} uses trigger pre-buffers; logs with pre-buffers can't be merged", error.name);
    case Kind::UnknownTimestampResolution:
      return Text::trf("{}: unknown timestamp resolution", error.name);
    case Kind::TooFarApart:
      return Text::trf(
          "{} starts {:.1f} h after the log before it; logs {:.1f} h or more apart can't be merged. Merge it "
          "separately",
          error.name, error.gap_hours, error.limit_hours);
    case Kind::Io:
      break;
  }
  return Text::known(error.text());
}

constexpr std::size_t kMergeBlock = std::size_t{4} << 20;
constexpr std::size_t kCachedBlock = 8192;
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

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

std::expected<void, Text> merge_logs(std::span<const std::filesystem::path> inputs,
                                     const std::filesystem::path& destination) {
  if (inputs.empty()) return std::unexpected(Text::tr("No logs to merge"));

  // The checks that need no reading come first, in input order, so the
  // first bad input is the one named.
  std::vector<std::filesystem::path> readable;
  std::vector<std::string> names;
  names.reserve(inputs.size());
  std::optional<Text> refused;  // the first input refused before opening
  for (const std::filesystem::path& input : inputs) {
    const std::string name = input.filename().string();
    // A link is refused like a folder: only a plain file is read.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(input, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
      refused = Text::trf("{}: file does not exist", name);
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
      return std::unexpected(Text::trf("{}: {}", names[i], Text::known(zvd::reader::open_error_text(log.error()))));
    }
    logs.push_back(std::move(*log));
  }
  if (refused) return std::unexpected(*refused);

  // Drawn with an exclusive create, so an existing file (or a link planted
  // under a guessed name) is never written through; removed when dropped
  // unless it was renamed into place.
  auto temp = platform::temp_file::TempFile::create(destination.parent_path(), ".haldora-merge-", ".zvd");
  if (!temp) return std::unexpected(Text::known(std::move(temp.error())));

  // The merged log goes past the page cache in blocks of 4 MiB: copying
  // every byte into the cache cost more than the disk took to write them.
  // A direct write waits for the disk, so it is only worth it with the
  // blocks written on a thread of their own beside the merge; on a single
  // core a second thread would only add a copy of every byte, and the
  // bytes go through the cache, gathered in 8 KiB. What goes through the
  // cache is pushed out
  // every few MiB, so the disk writes while the merge goes on instead of
  // all at once in the fsync at the end.
  {
    const bool beside = usable_cores() > 1;
    FileWriter writer(temp->fd(), {.direct = beside,
                                   .background = beside,
                                   .block_size = beside ? kMergeBlock : kCachedBlock,
                                   .writeback_step = kWritebackStep});
    if (auto merged = zvd::merge::merge_logs(logs, names, writer); !merged) {
      return std::unexpected(merge_error(merged.error()));
    }
    if (auto f = writer.flush(); !f) return std::unexpected(Text::known(f.error().text()));
  }
  // On the disk before its name replaces the destination: a crash right
  // after the rename leaves the merged log, not an empty file.
  if (::fsync(temp->fd()) != 0) return std::unexpected(Text::verbatim(errno_text(errno)));
  if (auto e = temp->rename_to(destination, true); e) {
    if (e.value() == ESTALE) {
      return std::unexpected(
          Text::trf("the temporary file {} was replaced while it was written", temp->path().string()));
    }
    return std::unexpected(Text::verbatim(e.message()));
  }
  return {};
}

}  // namespace haldora::sd
