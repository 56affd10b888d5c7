#pragma once
// Test helpers for the column store and its writers: an output file held in
// memory, and a way to reach a spilled column's anonymous file.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"

namespace store_test {

namespace fx = fenwyr_files::export_;

class MemoryFile final : public fx::OutputFile {
 public:
  explicit MemoryFile(std::string& out) : out_(out) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return bytes.size();
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t, fx::SeekFrom) override { return 0; }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::string& out_;
};

inline fx::CancellableWriter memory_writer(std::string& out, std::optional<fx::ExportCancel> cancel = {}) {
  return fx::CancellableWriter(std::make_unique<MemoryFile>(out), std::move(cancel));
}

// The descriptors of this process's open spill files below `folder`, found
// through /proc (their names are gone, the links say where they were).
inline std::vector<int> spill_fds(const std::filesystem::path& folder) {
  std::vector<int> fds;
  const std::string prefix = (folder / ".haldora-spill-").string();
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(e.path(), ec);
    if (ec) continue;
    if (target.string().rfind(prefix, 0) == 0) fds.push_back(std::atoi(e.path().filename().c_str()));
  }
  return fds;
}

// Sets TZ for one test and puts the old value back afterwards.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace store_test
