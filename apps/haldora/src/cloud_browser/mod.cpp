#include "cloud_browser/mod.hpp"

#include <thread>

#include "haldora_services/s3.hpp"

namespace haldora::cloud_browser {

namespace s3 = haldora_services::s3;

std::vector<CloudBrowserAccount> browser_accounts(const std::vector<haldora_model::accounts::CloudAccount>& saved) {
  std::vector<CloudBrowserAccount> out;
  out.reserve(saved.size());
  for (const auto& account : saved) {
    CloudBrowserAccount entry;
    entry.name = account.label.empty() ? account.bucket : account.label;
    entry.account = account;
    out.push_back(std::move(entry));
  }
  return out;
}

void start_logger_listing(CloudBrowserAccount& entry, const BucketFactory& bucket_of) {
  if (entry.listing_job) return;
  if (entry.account.s3_type == s3::kTypeGcs) {
    entry.listing = std::string("Google Cloud Storage can't be browsed from here.");
    return;
  }
  auto client = s3::client_from_settings(entry.account);
  if (!client) {
    entry.listing = std::move(client.error());
    return;
  }
  auto cell = std::make_shared<JobResultCell<ListingResult>>();
  try {
    std::thread(list_loggers_job, bucket_of(std::move(*client)), entry.account.status_send_time, cell).detach();
  } catch (const std::system_error&) {
    // No thread to run it: nothing starts and the next upkeep tries again.
    return;
  }
  entry.listing_job = std::move(cell);
}

bool apply_account_listings(std::vector<CloudBrowserAccount>& accounts, std::chrono::steady_clock::time_point now) {
  bool busy = false;
  for (auto& entry : accounts) {
    if (!entry.listing_job) continue;
    auto result = take_job_result(entry.listing_job);
    if (!result) {
      busy = true;
      continue;
    }
    if (*result) {
      for (const auto& logger : (*result)->loggers) mark_applied_publications(entry.account.bucket, logger);
      entry.listing = std::move(**result);
    } else {
      entry.listing = std::move(result->error());
    }
    entry.listed_at = now;
  }
  return busy;
}

CloudLoggerPick logger_pick(const CloudBrowserAccount& entry, std::string folder) {
  CloudLoggerPick pick;
  pick.account_name = entry.name;
  pick.account = entry.account;
  const auto sn = folder.rfind("_SN");
  pick.serial = sn == std::string::npos ? folder : folder.substr(sn + 1);
  if (const auto* listing = std::get_if<CloudLoggerListing>(&entry.listing)) {
    for (const auto& logger : listing->loggers) {
      if (logger.folder != folder) continue;
      pick.model_name = std::string(model_name(logger.model));
      pick.config_name = logger.status_text(kConfigNameKeys);
      pick.config_guid = logger.status_text(kConfigGuidKeys);
      pick.firmware_version = logger.status_text(kFirmwareKeys);
      break;
    }
  }
  pick.folder = std::move(folder);
  return pick;
}

}  // namespace haldora::cloud_browser
