#include "haldora/cloud_browser/listing.hpp"

#include <algorithm>
#include <cstdio>

namespace haldora::cloud_browser {

Days sorted_name_numbers(const std::vector<std::string>& names) {
  Days days;
  for (const auto& name : names) {
    if (name.size() != 8 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const int y = std::stoi(name.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(name.substr(4, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(name.substr(6, 2)));
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    if (day.ok()) days.push_back(day);
  }
  std::sort(days.begin(), days.end());
  return days;
}

std::string day_prefix(std::string_view folder, std::chrono::year_month_day day) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d%02u%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return std::string(folder) + "/" + digits + "/";
}

DayLogs sorted_object_list(std::vector<S3Object> objects, std::string_view prefix) {
  std::erase_if(objects, [&](const S3Object& o) { return !o.key.starts_with(prefix) || o.key.size() == prefix.size(); });
  std::sort(objects.begin(), objects.end(), [](const S3Object& a, const S3Object& b) { return a.key < b.key; });
  return objects;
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
  inputs.cell->put(sorted_object_list(std::move(*objects), prefix));
}

}  // namespace haldora::cloud_browser
