/*
 * Finds a logger's saved configuration by file name, and sends configuration images over the link.
 * A name is cleaned into a file prefix, and only files whose remainder is a full time stamp count
 * as saves. The confirmed send builds on the two plain ones: it uploads, waits, then reads back
 * the identifier the logger runs. Nothing is kept between calls, and failures come back as texts
 * rather than exceptions of this code.
 */
#include "sd/vault.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "fenwyr_core/unicode.hpp"
#include "sd/view.hpp"

namespace haldora::sd::vault {

namespace {

bool is_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "_" then "%Y%m%d_%H%M%S_%3f" and ".zvc" in any letter case: what follows
// the name in a file the vault saved.
bool is_time_stamp_tail(std::string_view tail) {
  // _yyyymmdd_hhmmss_fff.zvc
  if (tail.size() != 1 + 8 + 1 + 6 + 1 + 3 + 4) return false;
  if (tail[0] != '_' || tail[9] != '_' || tail[16] != '_' || tail[20] != '.') return false;
  // Only digits are asked for, not a real date: month 99 would pass.
  if (!is_digits(tail.substr(1, 8)) || !is_digits(tail.substr(10, 6)) || !is_digits(tail.substr(17, 3)))
    return false;
  const std::string_view extension = tail.substr(21);
  return std::equal(extension.begin(), extension.end(), "zvc", [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

std::string file_safe_text(std::string_view text) { return clean_name_part(text); }

std::optional<std::filesystem::path> newest_saved(const std::filesystem::path& folder, std::string_view name_text) {
  // The same cleaning as for the saved name, or the prefix would not match.
  const std::string prefix = file_safe_text(fenwyr_core::unicode::trim(name_text));
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::optional<std::filesystem::path> newest;
  std::optional<std::string> newest_name;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) return std::nullopt;
    const std::string name = entries->path().filename().string();
    // A name equal to the prefix has no stamp, so it is passed over too.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Because the whole remainder must be a stamp, looking for "AB" does not pick up
    // "AB_2_20250131_094500_123.zvc", which belongs to "AB_2".
    if (!is_time_stamp_tail(std::string_view(name).substr(prefix.size()))) continue;
    // With equal prefixes and fixed-width digits, the greater name is the later stamp; file times
    // play no part.
    if (!newest_name || name > *newest_name) {
      newest_name = name;
      newest = entries->path();
    }
  }
  return newest;
}

std::expected<Identifier, i18n::Text> read_config_id(kolven_link::LoggerLink& link) {
  auto info = link.read_config_info();
  if (!info) {
    return std::unexpected(
        i18n::Text::trf("reading the active configuration failed: {}", i18n::Text::verbatim(info.error().text())));
  }
  return info->identifier;
}

std::expected<void, i18n::Text> send_config(kolven_link::LoggerLink& link, std::span<const std::uint8_t> image) {
  auto status = link.send_config(image, [](std::uint64_t, std::uint64_t) {});
  if (!status) {
    return std::unexpected(
        i18n::Text::trf("sending the configuration failed: {}", i18n::Text::verbatim(status.error().text())));
  }
  if (*status != 0) return std::unexpected(i18n::Text::trf("the logger rejected the configuration (status {})", *status));
  return {};
}

std::expected<void, i18n::Text> send_and_confirm(kolven_link::LoggerLink& link, std::span<const std::uint8_t> image,
                                                 kolven_link::Millis wait, const kolven_link::Sleeper& sleeper) {
  // Taken from the image itself, before the first attempt, and the same for all three.
  const Identifier expected = kolven_link::upload_identifier(image);
  i18n::Text error;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // A failed send uses up an attempt and goes on to the next without the pause.
    if (auto sent = send_config(link, image); !sent) {
      error = std::move(sent.error());
      continue;
    }
    sleeper(wait);
    auto id = read_config_id(link);
    if (!id) {
      error = std::move(id.error());
      continue;
    }
    // A wrong or unreadable identifier leads to a whole new upload, not just a second question.
    if (*id == expected) return {};
    error = i18n::Text::trf("the logger reports configuration {} after attempt {}", kvusb::types::identifier_text(*id),
                            attempt);
  }
  return std::unexpected(std::move(error));
}

}  // namespace haldora::sd::vault
