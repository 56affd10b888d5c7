#include "sd/merge.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/temp_file.hpp"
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
// 8 KiB, however the merge hands them over.
class BufferedFdWriter final : public zvd::merge::MergeWriter {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit BufferedFdWriter(int fd) : fd_(fd) {}

  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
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
    const std::size_t n = std::exchange(used_, 0);
    return write_fd(std::span<const std::uint8_t>(buffer_.data(), n));
  }

 private:
  std::expected<void, IoError> write_fd(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno));
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  int fd_;
  std::array<std::uint8_t, kCapacity> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace

std::expected<void, std::string> merge_logs(std::span<const std::filesystem::path> inputs,
                                            const std::filesystem::path& destination) {
  if (inputs.empty()) return std::unexpected(std::string("No logs to merge"));

  std::vector<zvd::reader::ZvdReader> logs;
  std::vector<std::string> names;
  logs.reserve(inputs.size());
  names.reserve(inputs.size());
  for (const std::filesystem::path& input : inputs) {
    const std::string name = input.filename().string();
    // A link is refused like a folder: only a plain file is read.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(input, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::unexpected(name + ": file does not exist");
    if (ascii_iequal(extension_of(name), "zve")) return std::unexpected(encrypted_text(name));
    auto log = zvd::reader::open_file(input);
    if (!log) {
      if (log.error().kind == zvd::reader::ZvdOpenError::Kind::Encrypted) {
        return std::unexpected(encrypted_text(name));
      }
      return std::unexpected(name + ": " + zvd::reader::open_error_text(log.error()));
    }
    logs.push_back(std::move(*log));
    names.push_back(name);
  }

  // Drawn with an exclusive create, so an existing file (or a link planted
  // under a guessed name) is never written through; removed when dropped
  // unless it was renamed into place.
  auto temp = platform::temp_file::TempFile::create(destination.parent_path(), ".haldora-merge-", ".zvd");
  if (!temp) return std::unexpected(temp.error());

  BufferedFdWriter writer(temp->fd());
  if (auto merged = zvd::merge::merge_logs(logs, names, writer); !merged) {
    return std::unexpected(merged.error().text());
  }
  if (auto f = writer.flush(); !f) return std::unexpected(f.error().text());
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
