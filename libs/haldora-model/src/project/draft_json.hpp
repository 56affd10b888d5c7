#pragma once
// What the two editor-draft members share: the bounded JSON parse, the
// strict field readers (every key present, integers non-negative and within
// their width, no floats), the compact writer and the configuration digest.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "haldora_model/project.hpp"

namespace haldora_model::project::draft_json {

using nlohmann::json;

// Objects and arrays may nest this deep; deeper input is refused before it
// is parsed, so hostile input never drives deep recursion.
inline constexpr int kMaxNesting = 16;

// The parsed value, or none for malformed or too deeply nested input.
std::optional<json> parse(std::span<const std::uint8_t> bytes);

// Compact text, keys in ascending byte order.
std::string dump(const json& value);

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
inline std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The member's "configuration_sha256" check: the project's configuration
// entry exists and its digest is exactly `stored`.
bool matches_configuration(const Project& project, const std::string& stored);

// A drafts member's text: version 1, the digest of `configuration_text`,
// and `list` under `key`.
std::string member_text(std::string_view configuration_text, const char* key, json list);
// The list under `key` of a member of version 1 (its digest in `digest`);
// none when the member is not such an object or the list not an array.
std::optional<json> member_list(std::span<const std::uint8_t> member, const char* key, std::string& digest);

// A drafts member read by `read` (a reader that also gives the digest the
// member stores): its records when the member is readable and belongs to
// the project's configuration entry; otherwise none, and the project's
// open_warnings gain `unreadable` or `mismatch`.
template <class Read>
auto checked_member(Project& project, std::span<const std::uint8_t> member, Read read, std::string_view unreadable,
                    std::string_view mismatch) -> decltype(read(member, std::declval<std::string&>())) {
  std::string digest;
  auto records = read(member, digest);
  if (!records) {
    project.open_warnings.emplace_back(unreadable);
  } else if (!matches_configuration(project, digest)) {
    project.open_warnings.emplace_back(mismatch);
    records.reset();
  }
  return records;
}

// Field readers: false when the key is missing or the value is not of the
// kind or not within [0, limit).
bool read_uint(const json& object, const char* key, std::uint64_t limit, std::uint64_t& out);
template <class T>
bool read_field(const json& object, const char* key, T& out, std::uint64_t limit = std::uint64_t{1} << (8 * sizeof(T))) {
  std::uint64_t v = 0;
  if (!read_uint(object, key, limit, v)) return false;
  out = static_cast<T>(v);
  return true;
}
bool read_u64(const json& object, const char* key, std::uint64_t& out);
bool read_bool(const json& object, const char* key, bool& out);
bool read_text(const json& object, const char* key, std::string& out);
// A string or null.
bool read_optional_text(const json& object, const char* key, std::optional<std::string>& out);
// A value that is a non-negative integer below `limit`.
bool uint_value(const json& value, std::uint64_t limit, std::uint64_t& out);

}  // namespace haldora_model::project::draft_json
