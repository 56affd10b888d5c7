#pragma once
// The log files of one cloud bucket listing, as the cloud browser lists them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fenwyr_core/rfc3339.hpp"
#include "cloud_browser/listing.hpp"

namespace haldora::common {

// `CloudLogObject`, one log file of a listing, is declared with the
// listings in cloud_browser/listing.hpp.

// The entry of one log file; the last-modified text is trimmed and read as
// an RFC 3339 date-time (absent when it does not read).
CloudLogObject cloud_log_entry(std::string_view file_name, std::string_view key, std::uint64_t size,
                               std::string_view last_modified);

// The entry of one listing item, or nothing when the item is not a log file
// in a day folder under `prefix`: the key must be the prefix, eight digits,
// "/", at least one more level; the file name (the last segment) must not
// begin with ".", must hold no control or reserved file-name character, and
// must end in ".zvd" or ".zve" in any letter case.
std::optional<CloudLogObject> cloud_log_item(const cloud_browser::S3Object& item, std::string_view prefix);

// The log entries of a listing, pulled one at a time in listing order; items
// that are not log files are skipped. The listing must outlive the range.
class CloudLogEntries {
 public:
  CloudLogEntries(std::span<const cloud_browser::S3Object> items, std::string_view prefix)
      : items_(items), prefix_(prefix) {}

  class iterator {
   public:
    using value_type = CloudLogObject;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    const CloudLogObject& operator*() const { return *current_; }
    const CloudLogObject* operator->() const { return &*current_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    void operator++(int) { advance(); }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return !it.current_; }

   private:
    friend class CloudLogEntries;
    iterator(const CloudLogEntries* owner) : owner_(owner) { advance(); }
    void advance();
    const CloudLogEntries* owner_ = nullptr;
    std::size_t next_ = 0;
    std::optional<CloudLogObject> current_;
  };

  iterator begin() const { return iterator(this); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::span<const cloud_browser::S3Object> items_;
  std::string prefix_;
};

inline CloudLogEntries cloud_log_entries(std::span<const cloud_browser::S3Object> items, std::string_view prefix) {
  return CloudLogEntries(items, prefix);
}

}  // namespace haldora::common
