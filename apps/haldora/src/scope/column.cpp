#include "scope/column.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "fenwyr_files/data/column.hpp"

namespace haldora::scope {

void prefer_large_pages(const void* data, std::size_t bytes) {
  // Below a few large pages the translations of a column fit the cache anyway.
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  if (data == nullptr || bytes < 4 * kLargePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (begin + bytes) & ~(kLargePage - 1);
  if (end <= first) return;
  void* const at = reinterpret_cast<void*>(first);
  const std::size_t length = end - first;
  // Memory already written is gathered into large pages at once where the
  // system can; else it may do so later, and later growth gets them.
  // (The C library's headers may predate the kernel's collapse request; an
  // older kernel refuses the number, and the plain hint follows.)
#ifdef MADV_COLLAPSE
  constexpr int kCollapse = MADV_COLLAPSE;
#else
  constexpr int kCollapse = 25;
#endif
  if (::madvise(at, length, kCollapse) == 0) return;
  (void)::madvise(at, length, MADV_HUGEPAGE);
}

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

}  // namespace

std::expected<SpillWriter, std::string> SpillWriter::create(const std::filesystem::path& folder,
                                                            std::span<const std::size_t> room) {
  SpillWriter out;
  for (const std::size_t bytes : room) {
    out.offsets_.push_back(out.length_);
    out.room_.push_back(bytes);
    out.written_.push_back(0);
    out.length_ += (bytes + kRunAlignment - 1) / kRunAlignment * kRunAlignment;
  }
  if (out.length_ == 0) return out;
  auto fd = fenwyr_files::data::column::create_spill_file(folder);
  if (!fd) return std::unexpected(fd.error().text());
  out.fd_ = *fd;
  return out;
}

SpillWriter::SpillWriter(SpillWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      length_(other.length_),
      offsets_(std::move(other.offsets_)),
      room_(std::move(other.room_)),
      written_(std::move(other.written_)) {}

SpillWriter::~SpillWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> SpillWriter::append(std::size_t run, const void* data, std::size_t bytes) {
  if (bytes == 0) return {};
  if (fd_ < 0 || bytes > room_[run] - written_[run]) return std::unexpected(os_text(EFBIG));
  if (auto w = write_at(fd_, data, bytes, offsets_[run] + written_[run]); !w) return w;
  written_[run] += bytes;
  return {};
}

std::expected<SpilledRuns, std::string> SpillWriter::finish() {
  SpilledRuns out;
  out.offsets = offsets_;
  if (length_ == 0) {
    out.region = std::make_shared<const MappedRegion>(nullptr, 0);
    return out;
  }
  if (fd_ < 0) return std::unexpected(os_text(EBADF));
  // The mapping keeps the file's pages on its own: the descriptor goes
  // whether or not the mapping is made.
  const int fd = std::exchange(fd_, -1);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The file's length covers every run's room, so every run is wholly
  // inside the mapping.
  if (::ftruncate(fd, static_cast<::off_t>(length_)) != 0) return std::unexpected(os_text(errno));
  void* address = ::mmap(nullptr, length_, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return std::unexpected(os_text(errno));
  out.region = std::make_shared<const MappedRegion>(address, length_);
  return out;
}

std::expected<SpilledRuns, std::string> spill_runs(const std::filesystem::path& folder,
                                                   std::span<const SpillRun> runs) {
  std::vector<std::size_t> room;
  for (const SpillRun& run : runs) room.push_back(run.bytes);
  auto writer = SpillWriter::create(folder, room);
  if (!writer) return std::unexpected(std::move(writer.error()));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (auto w = writer->append(i, runs[i].data, runs[i].bytes); !w) return std::unexpected(std::move(w.error()));
  }
  return writer->finish();
}

}  // namespace haldora::scope
