#include "cloud_browser/log_name.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace haldora::cloud_browser::log_download {
namespace {

bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// Fourteen digits as "%Y%m%d%H%M%S"; nothing for an impossible date or time.
std::optional<std::chrono::sys_seconds> read_stamp(std::string_view digits) {
  using namespace std::chrono;
  const year_month_day day{year{number(digits.substr(0, 4))}, month{static_cast<unsigned>(number(digits.substr(4, 2)))},
                           std::chrono::day{static_cast<unsigned>(number(digits.substr(6, 2)))}};
  const int h = number(digits.substr(8, 2));
  const int m = number(digits.substr(10, 2));
  const int s = number(digits.substr(12, 2));
  if (!day.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  return sys_days{day} + hours{h} + minutes{m} + seconds{s};
}

// The whole text as four digits of year and two each of month, day, hour,
// minute and second.
std::optional<std::chrono::sys_seconds> read_whole_stamp(std::string_view text) {
  if (text.size() != 14 || !all_digits(text)) return std::nullopt;
  return read_stamp(text);
}

// The name without its extension, split at "_".
std::vector<std::string_view> split_parts(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = stem.find('_', start);
    parts.push_back(stem.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::chrono::sys_seconds> log_start_time(std::string_view file_name) {
  const std::vector<std::string_view> parts = split_parts(file_name);
  if (parts.size() < 2) return std::nullopt;
  const std::size_t n = parts.size();
  if (auto time = read_whole_stamp(std::string(parts[n - 2]) + std::string(parts[n - 1]))) return time;
  if (n >= 3) return read_whole_stamp(std::string(parts[n - 3]) + std::string(parts[n - 2]));
  return std::nullopt;
}

std::optional<std::chrono::sys_seconds> local_log_name(std::string_view file_name) {
  const std::vector<std::string_view> parts = split_parts(file_name);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!all_digits(parts[i])) continue;
    if (parts[i].size() == 14) return read_stamp(parts[i]);
    if (parts[i].size() == 8 && i + 1 < parts.size() && parts[i + 1].size() == 6 && all_digits(parts[i + 1])) {
      return read_stamp(std::string(parts[i]) + std::string(parts[i + 1]));
    }
  }
  return std::nullopt;
}

}  // namespace haldora::cloud_browser::log_download
