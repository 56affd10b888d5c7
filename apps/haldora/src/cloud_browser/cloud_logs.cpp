/*
 * Turns the raw objects of a bucket listing into log entries, one at a time and only when asked.
 * The iterator hands each object to the key check, which either rejects it or passes its pieces on
 * to be made into an entry. The range holds no entries itself, so a second pass over it parses the
 * listing again.
 */
#include "cloud_browser/cloud_logs.hpp"

#include <algorithm>

#include "fenwyr_core/unicode.hpp"
#include "cloud_browser/log_name.hpp"

namespace haldora::common {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::ranges::equal(text.substr(text.size() - tail.size()), tail,
                            [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

// Control characters are the code points below 32 and 127 to 159; in UTF-8
// those above 127 are 0xC2 followed by 0x80 to 0x9F.
bool is_acceptable_file_name(std::string_view name) {
  // The length test comes first, so front() is not reached on an empty name.
  if (name.size() < 4 || name.front() == '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 32 || byte == 127) return false;
    if (byte == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
    if (std::string_view("<>:\"|?*\\").contains(static_cast<char>(byte))) return false;
  }
  return ends_with_ignoring_case(name, ".zvd") || ends_with_ignoring_case(name, ".zve");
}

}  // namespace

CloudLogObject cloud_log_entry(std::string_view file_name, std::string_view key, std::uint64_t size,
                               std::string_view last_modified) {
  CloudLogObject out;
  out.key = std::string(key);
  out.file_name = std::string(file_name);
  out.size = size;
  out.start_time = cloud_browser::log_download::local_log_name(file_name);
  out.last_modified = fenwyr_core::date::parse_rfc3339(fenwyr_core::unicode::trim(last_modified));
  return out;
}

std::optional<CloudLogObject> cloud_log_item(const cloud_browser::S3Object& item, std::string_view prefix) {
  const std::string_view key = item.key;
  if (!key.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = key.substr(prefix.size());
  const std::string_view first = rest.substr(0, rest.find('/'));
  // Eight digits and a rest of ten or more characters mean that a "/" and at least one character
  // follow the day, so the rfind below finds a slash. After the prefix, "20240131/a.zvd" gives the
  // name "a.zvd", while "20240131/" has nine characters and is dropped.
  if (first.size() != 8 || !std::ranges::all_of(first, is_digit) || rest.size() < 10) return std::nullopt;
  const std::string_view file_name = rest.substr(rest.rfind('/') + 1);
  if (!is_acceptable_file_name(file_name)) return std::nullopt;
  return cloud_log_entry(file_name, key, item.size, item.last_modified);
}

void CloudLogEntries::iterator::advance() {
  // An empty current_ is what compares equal to the end, so it stays empty once the listing runs
  // out.
  current_.reset();
  while (next_ < owner_->items_.size()) {
    current_ = cloud_log_item(owner_->items_[next_++], owner_->prefix_);
    if (current_) return;
  }
}

}  // namespace haldora::common
