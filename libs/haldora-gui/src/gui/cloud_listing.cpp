/*
 * Turns cloud storage listings into sorted days and log entries. Both jobs ask the client, then
 * put either its error or the parsed result in their cell: one reads folder names as dates, the
 * other lists the objects under a single day's prefix and filters them. Names that do not fit the
 * expected shape are dropped without an error. Start times come from file names and have no zone,
 * upload times come from RFC 3339 text, and sorting compares each only with its own kind.
 */
#include "haldora/cloud_browser/listing.hpp"

#include <algorithm>
#include <cstdio>

#include "fenwyr_core/rfc3339.hpp"

namespace haldora::cloud_browser {

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The caller checks for digits first and keeps the text short enough for an int; the calls here
// pass at most four digits.
int number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

// Exactly fourteen digits forming a real date and time of day.
std::optional<std::chrono::local_seconds> read_stamp(std::string_view text) {
  if (text.size() != 14 || !all_digits(text)) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(number(text.substr(0, 4))),
                                        std::chrono::month(static_cast<unsigned>(number(text.substr(4, 2)))),
                                        std::chrono::day(static_cast<unsigned>(number(text.substr(6, 2))))};
  const int hour = number(text.substr(8, 2));
  const int minute = number(text.substr(10, 2));
  const int second = number(text.substr(12, 2));
  // Second 60 is accepted as a leap second and rolls over: 20240630235960 becomes 2024-07-01
  // 00:00:00.
  if (!day.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return std::chrono::local_days(day) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

// Only text is lowered, so tail must be given in lower case.
bool ends_with_ignore_case(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool plain_log_name(std::string_view name) {
  if (name.size() < 4 || name.front() == '.') return false;
  for (const char c : name) {
    // Without the cast, bytes above 0x7F in UTF-8 names would be negative where char is signed and
    // be rejected as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  return ends_with_ignore_case(name, ".zvd") || ends_with_ignore_case(name, ".zve");
}

}  // namespace

namespace log_download {

// Joins the last two underscore pieces of the stem and reads them as a stamp, then tries the pair
// before them to allow for one trailing piece. For car_20240131_235959_2.zvd the last pair gives
// 2359592, which is not fourteen digits, so the earlier pair is read as 2024-01-31 23:59:59.
std::optional<std::chrono::local_seconds> log_start_time(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t cut = stem.find('_', from);
    pieces.push_back(stem.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  const std::size_t n = pieces.size();
  if (auto t = read_stamp(std::string(pieces[n - 2]) + std::string(pieces[n - 1]))) return t;
  if (n >= 3) return read_stamp(std::string(pieces[n - 3]) + std::string(pieces[n - 2]));
  return std::nullopt;
}

}  // namespace log_download

Days sorted_name_numbers(const std::vector<std::string>& names) {
  Days days;
  for (const auto& name : names) {
    if (name.size() != 8 || !all_digits(name)) continue;
    const std::chrono::year_month_day day{std::chrono::year(number(std::string_view(name).substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(number(std::string_view(name).substr(4, 2)))),
                                          std::chrono::day(static_cast<unsigned>(number(std::string_view(name).substr(6, 2))))};
    // Eight digits are not enough: 20240230 gets this far and is dropped here.
    if (day.ok()) days.push_back(day);
  }
  std::sort(days.begin(), days.end());
  // unique removes only neighbouring duplicates, so the sort has to come first.
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// Zero padding keeps the day at eight digits, as cloud_log_entry_from_object expects: 5 March 2024
// in folder logs gives logs/20240305/.
std::string day_prefix(std::string_view folder, std::chrono::year_month_day day) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d%02u%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return std::string(folder) + "/" + digits + "/";
}

std::optional<CloudLogEntry> cloud_log_entry_from_object(const S3Object& object, std::string_view folder) {
  const std::string prefix = std::string(folder) + "/";
  const std::string_view key = object.key;
  if (!key.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = key.substr(prefix.size());
  // Ten characters are the least that hold eight digits, a slash and one character of name; the
  // size test also has to precede rest[8].
  if (rest.size() < 10 || rest[8] != '/' || !all_digits(rest.substr(0, 8))) return std::nullopt;
  // Cutting at the last slash lets an object nested deeper under the day keep its bare file name.
  // A key ending in a slash gives an empty name, which plain_log_name rejects.
  const std::string_view name = key.substr(key.rfind('/') + 1);
  if (!plain_log_name(name)) return std::nullopt;
  CloudLogEntry entry;
  entry.key = object.key;
  entry.name = std::string(name);
  entry.size = object.size;
  // A name without a readable stamp still makes an entry; start stays empty and the sort puts it
  // after the dated ones.
  entry.start = log_download::log_start_time(name);
  if (const auto uploaded = fenwyr_core::date::parse_rfc3339(object.last_modified))
    entry.uploaded = std::chrono::floor<std::chrono::seconds>(*uploaded);
  return entry;
}

DayLogs sorted_object_list(std::string_view folder, const std::vector<S3Object>& objects) {
  DayLogs logs;
  for (const S3Object& object : objects) {
    if (auto entry = cloud_log_entry_from_object(object, folder)) logs.push_back(std::move(*entry));
  }
  // Newest first; an absent time sorts after every present one.
  const auto newer = [](const auto& a, const auto& b) -> int {
    if (a.has_value() != b.has_value()) return a.has_value() ? -1 : 1;
    // Both are present or both absent by now, so testing a covers both dereferences.
    if (!a || *a == *b) return 0;
    return *a > *b ? -1 : 1;
  };
  std::sort(logs.begin(), logs.end(), [&](const CloudLogEntry& a, const CloudLogEntry& b) {
    if (const int by_start = newer(a.start, b.start)) return by_start < 0;
    if (const int by_upload = newer(a.uploaded, b.uploaded)) return by_upload < 0;
    // The name settles ties, so entries with equal times do not come out in arbitrary order.
    return a.name < b.name;
  });
  return logs;
}

void list_days_job(ListDaysInputs inputs) {
  auto listing = inputs.client->list_folder(inputs.prefix);
  if (!listing) {
    inputs.cell->put(std::unexpected(std::move(listing.error())));
    return;
  }
  inputs.cell->put(sorted_name_numbers(listing->folders));
}

void list_day_logs_job(ListDayLogsInputs inputs) {
  const std::string prefix = day_prefix(inputs.folder, inputs.day);
  auto objects = inputs.client->list_objects(prefix);
  if (!objects) {
    inputs.cell->put(std::unexpected(std::move(objects.error())));
    return;
  }
  inputs.cell->put(sorted_object_list(inputs.folder, *objects));
}

}  // namespace haldora::cloud_browser
