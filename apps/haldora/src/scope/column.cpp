#include "scope/column.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fenwyr_files/data/column.hpp"

namespace haldora::scope {

MappedRegion::~MappedRegion() {
  if (address_ != nullptr) ::munmap(address_, length_);
}

namespace {

constexpr std::size_t kRunAlignment = 64;

std::string os_text(int error) { return std::strerror(error); }

std::expected<void, std::string> write_at(int fd, const void* data, std::size_t bytes, std::size_t offset) {
  const auto* p = static_cast<const std::byte*>(data);
  while (bytes > 0) {
    const ::ssize_t n = ::pwrite(fd, p, bytes, static_cast<::off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_text(errno));
    }
    if (n == 0) return std::unexpected(os_text(EIO));
    p += n;
    bytes -= static_cast<std::size_t>(n);
    offset += static_cast<std::size_t>(n);
  }
  return {};
}

// Closes the descriptor when the mapping is made (or fails): the mapping
// keeps the file's pages on its own.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

std::expected<SpilledRuns, std::string> spill_runs(const std::filesystem::path& folder,
                                                   std::span<const SpillRun> runs) {
  SpilledRuns out;
  std::size_t length = 0;
  for (const SpillRun& run : runs) {
    out.offsets.push_back(length);
    length += (run.bytes + kRunAlignment - 1) / kRunAlignment * kRunAlignment;
  }
  if (length == 0) {
    out.region = std::make_shared<const MappedRegion>(nullptr, 0);
    return out;
  }
  auto fd = fenwyr_files::data::column::create_spill_file(folder);
  if (!fd) return std::unexpected(fd.error().text());
  const FdCloser closer{*fd};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].bytes == 0) continue;
    if (auto w = write_at(*fd, runs[i].data, runs[i].bytes, out.offsets[i]); !w) return std::unexpected(w.error());
  }
  // The file's length covers the padding of the last run, so every run is
  // wholly inside the mapping.
  if (::ftruncate(*fd, static_cast<::off_t>(length)) != 0) return std::unexpected(os_text(errno));
  void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, *fd, 0);
  if (address == MAP_FAILED) return std::unexpected(os_text(errno));
  out.region = std::make_shared<const MappedRegion>(address, length);
  return out;
}

}  // namespace haldora::scope
