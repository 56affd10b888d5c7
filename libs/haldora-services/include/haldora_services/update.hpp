#pragma once
// The service side of the program's update check: where the manifest
// `latest.json` is fetched from, the plain GET that fetches it (map tiles use
// it too), version texts as comparable number lists, and the manifest's
// change lines.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace haldora_services::update {

// Host of the built-in manifest address, chosen when the program is built.
std::string_view update_host();

// The manifest address: HALDORA_UPDATE_URL trimmed when it is set (blank
// switches the check off and gives nothing), else the built-in address.
std::optional<std::string> update_url();

// GET of an address: the body of a 200 answer, the exchange's error text, or
// "<host> answered HTTP <status>" for any other status. `ca_file` is the
// request's own trusted authorities (tests only); empty: the system's.
std::expected<std::vector<std::uint8_t>, std::string> get_text(std::string_view url,
                                                               const std::filesystem::path& ca_file = {});

// "v2.0.0.945" -> {2, 0, 0, 945}; nothing unless every dot-separated part is
// a decimal number that fits 64 bits.
using Version = std::vector<std::uint64_t>;
std::optional<Version> parse_version(std::string_view text);

// Number by number from the first; when one version is a leading part of
// the other, the longer one is newer (2.1 > 2.0.9, 1.2.3.4 > 1.2.3).
std::strong_ordering compare_versions(const Version& a, const Version& b);

// Walks the elements of the manifest's "changes" array.
struct ChangeCursor {
  std::span<const nlohmann::json> elements;
  std::size_t next = 0;
};

// The next change line: uses up one of `remaining` first (none left gives
// nothing), then skips elements that are not texts and texts that are blank
// once trimmed; a line is cut to its first 200 characters.
std::optional<std::string> next_change(ChangeCursor& cursor, std::size_t& remaining);

}  // namespace haldora_services::update
