#pragma once
// The storage of one run of a series' samples: a vector while the series is
// built (and afterwards while the log's series fit their memory budget), or
// a read-only view of an anonymous spill file mapped into memory. Readers see
// a span either way, so a multi-gigabyte log is read through the page cache
// instead of growing the program's anonymous memory.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace haldora::scope {

// A read-only mapping of (part of) a spill file; unmapped when the last
// column that views it goes.
class MappedRegion {
 public:
  MappedRegion(void* address, std::size_t length) : address_(address), length_(length) {}
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;
  ~MappedRegion();

  const std::byte* bytes() const { return static_cast<const std::byte*>(address_); }
  std::size_t length() const { return length_; }

 private:
  void* address_;
  std::size_t length_;
};

// Asks the system to back [data, data + bytes) with large pages where that
// range spans whole ones. A chart reads a few samples and summary entries per
// bucket from all over a long series: with small pages nearly every one of
// those reads also misses the address translation cache, which costs as much
// again as the read itself. Only a hint: nothing changes where the system
// declines, and the values are untouched.
void prefer_large_pages(const void* data, std::size_t bytes);

template <class T>
class SeriesColumn {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SeriesColumn() = default;
  explicit SeriesColumn(std::vector<T> values) : owned_(std::move(values)) {
    prefer_large_pages(owned_.data(), owned_.size() * sizeof(T));
  }
  SeriesColumn(std::shared_ptr<const MappedRegion> region, std::size_t offset, std::size_t count)
      : region_(std::move(region)),
        view_(reinterpret_cast<const T*>(region_->bytes() + offset), count) {}

  std::span<const T> span() const { return region_ ? view_ : std::span<const T>(owned_); }
  std::size_t size() const { return region_ ? view_.size() : owned_.size(); }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return span()[i]; }
  bool mapped() const { return region_ != nullptr; }

  // The values to change. A mapped column is copied back into memory first:
  // the file stays as it was for any other column that shares it.
  std::vector<T>& edit() {
    if (region_) {
      owned_.assign(view_.begin(), view_.end());
      region_.reset();
      view_ = {};
    }
    return owned_;
  }

 private:
  std::vector<T> owned_;
  std::shared_ptr<const MappedRegion> region_;
  std::span<const T> view_;
};

// Copies the given runs one after another into a new anonymous spill file
// below `folder` (each run starting at a multiple of 64 bytes), maps the
// file read-only and gives the offset of each run within the mapping. The
// caller builds its columns over the region and drops its vectors.
struct SpilledRuns {
  std::shared_ptr<const MappedRegion> region;
  std::vector<std::size_t> offsets;
};
struct SpillRun {
  const void* data = nullptr;
  std::size_t bytes = 0;
};
std::expected<SpilledRuns, std::string> spill_runs(const std::filesystem::path& folder,
                                                   std::span<const SpillRun> runs);

// A spill file filled run by run as the values arrive, so that a run never
// has to be whole in memory: each run gets its room (its most bytes) when
// the file is made, pieces are appended to a run in order, and finishing
// maps the file read-only with each run where its room begins (a multiple
// of 64 bytes). Room left unused takes no space on disk.
class SpillWriter {
 public:
  static std::expected<SpillWriter, std::string> create(const std::filesystem::path& folder,
                                                        std::span<const std::size_t> room);
  SpillWriter(SpillWriter&& other) noexcept;
  SpillWriter& operator=(SpillWriter&&) = delete;
  SpillWriter(const SpillWriter&) = delete;
  ~SpillWriter();

  // Fails past the run's room as it fails on a write error.
  std::expected<void, std::string> append(std::size_t run, const void* data, std::size_t bytes);
  std::size_t written(std::size_t run) const { return written_[run]; }
  // The mapping; the writer takes no more pieces after it.
  std::expected<SpilledRuns, std::string> finish();

 private:
  SpillWriter() = default;
  int fd_ = -1;
  std::size_t length_ = 0;
  std::vector<std::size_t> offsets_;
  std::vector<std::size_t> room_;
  std::vector<std::size_t> written_;
};

}  // namespace haldora::scope
