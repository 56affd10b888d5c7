/*
 * Lists the day folders under a prefix, or the logs of one day, for a job that reports through its
 * result cell. Each job makes one lister call and then puts once, either the lister's error text
 * or the sorted result, so the polling side gets an answer on both paths. The sorting helpers work
 * only on their arguments, which leaves the client and the cell as the state a job shares with
 * other threads.
 */
#include "cloud_browser/listing.hpp"

#include <algorithm>
#include <cstdio>

#include "cloud_browser/cloud_logs.hpp"

namespace haldora::cloud_browser {

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Has no overflow check; the callers pass at most four characters that all_digits has accepted.
int number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

Days sorted_name_numbers(const std::vector<std::string>& names) {
  Days days;
  for (const auto& name : names) {
    if (name.size() != 8 || !all_digits(name)) continue;
    const std::chrono::year_month_day day{std::chrono::year(number(std::string_view(name).substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(number(std::string_view(name).substr(4, 2)))),
                                          std::chrono::day(static_cast<unsigned>(number(std::string_view(name).substr(6, 2))))};
    // Eight digits need not be a date: "20240229" is kept, "20240230" is dropped here.
    if (day.ok()) days.push_back(day);
  }
  std::sort(days.begin(), days.end());
  // unique drops only neighbouring equals, so it relies on the sort before it.
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

std::string day_prefix(std::string_view folder, std::chrono::year_month_day day) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d%02u%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return std::string(folder) + "/" + digits + "/";
}

DayLogs sorted_object_list(std::string_view folder, const std::vector<S3Object>& objects) {
  const std::string prefix = std::string(folder) + "/";
  DayLogs logs;
  for (const S3Object& object : objects) {
    if (auto entry = common::cloud_log_item(object, prefix)) logs.push_back(std::move(*entry));
  }
  // Newest first; an absent time sorts after every present one.
  const auto newer = [](const auto& a, const auto& b) -> int {
    // Negative puts a first, positive puts b first, and 0 hands the decision to the next key.
    if (a.has_value() != b.has_value()) return a.has_value() ? -1 : 1;
    if (!a || *a == *b) return 0;
    return *a > *b ? -1 : 1;
  };
  std::sort(logs.begin(), logs.end(), [&](const common::CloudLogObject& a, const common::CloudLogObject& b) {
    if (const int by_start = newer(a.start_time, b.start_time)) return by_start < 0;
    if (const int by_upload = newer(a.last_modified, b.last_modified)) return by_upload < 0;
    return a.file_name < b.file_name;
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
