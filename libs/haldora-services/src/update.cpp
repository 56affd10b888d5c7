#include "haldora_services/update.hpp"

#include <cstdlib>

#include "fenwyr_core/utf8.hpp"
#include "haldora_services/http.hpp"
#include "text.hpp"

#ifndef HALDORA_UPDATE_HOST
#error "HALDORA_UPDATE_HOST names the update server; the build sets it"
#endif

namespace haldora_services::update {

namespace {

constexpr std::string_view kManifestPath = "/updates/haldora/latest.json";
constexpr std::size_t kChangeChars = 200;

// The first `count` characters (scalar values) of valid UTF-8.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    i += fenwyr_core::utf8::decode_at(text, i).length;
  }
  return text.substr(0, i);
}

}  // namespace

std::string_view update_host() { return HALDORA_UPDATE_HOST; }

std::optional<std::string> update_url() {
  if (const char* value = std::getenv("HALDORA_UPDATE_URL"); value != nullptr && detail::is_utf8(value)) {
    const std::string_view address = detail::trim(value);
    if (address.empty()) return std::nullopt;
    return std::string(address);
  }
  return "https://" + std::string(update_host()) + std::string(kManifestPath);
}

std::expected<std::vector<std::uint8_t>, std::string> get_text(std::string_view url, const std::filesystem::path& ca_file) {
  http::HttpRequest request("GET", std::string(url));
  request.ca_file = ca_file;
  request.timeout = std::chrono::seconds(8);
  request.max_answer_bytes = 4u << 20;
  request.follow_redirects = true;
  auto response = http::execute(request);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status == 200) return std::move(response->body);
  const auto parts = http::parse_url(url);
  return std::unexpected((parts ? parts->host : std::string()) + " answered HTTP " +
                         std::to_string(response->status));
}

std::optional<Version> parse_version(std::string_view text) {
  text = detail::trim(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  Version version;
  while (true) {
    const std::size_t dot = text.find('.');
    const auto number = detail::parse_decimal(text.substr(0, dot));
    if (!number) return std::nullopt;
    version.push_back(*number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  // Lexicographic order: a leading part is older than the longer version.
  return a <=> b;
}

std::optional<std::string> next_change(ChangeCursor& cursor, std::size_t& remaining) {
  if (remaining == 0) return std::nullopt;
  --remaining;
  while (cursor.next < cursor.elements.size()) {
    const nlohmann::json& element = cursor.elements[cursor.next++];
    if (!element.is_string()) continue;
    const std::string_view line = first_chars(detail::trim(element.get_ref<const std::string&>()), kChangeChars);
    if (!line.empty()) return std::string(line);
  }
  return std::nullopt;
}

}  // namespace haldora_services::update
