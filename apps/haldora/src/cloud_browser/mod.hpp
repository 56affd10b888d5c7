#pragma once
// The cloud browser's accounts with their listings, the start of a listing
// job for one account, the application of finished listings, and the
// logger picked for "Run on Cloud".

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud_browser/data.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora::cloud_browser {

// Makes the bucket operations of a connection; tests put fakes in place.
using BucketFactory = std::function<BucketHandle(haldora_services::s3::S3Client)>;

// The listing of one account: not loaded (also while a listing runs),
// failed with its text, or loaded.
struct ListingNotLoaded {
  bool operator==(const ListingNotLoaded&) const = default;
};
using AccountListing = std::variant<ListingNotLoaded, std::string, CloudLoggerListing>;

// One account as the browser shows it.
struct CloudBrowserAccount {
  std::string name;  // the label, else the bucket
  haldora_model::accounts::CloudAccount account;
  AccountListing listing;
  std::optional<std::chrono::steady_clock::time_point> listed_at;
  JobCellSlot<ListingResult> listing_job;  // present while a listing runs
};

// One entry per saved account, in their order, nothing listed yet.
std::vector<CloudBrowserAccount> browser_accounts(const std::vector<haldora_model::accounts::CloudAccount>& saved);

// Starts a listing job for the account unless one runs; a Google Cloud
// Storage account and one without a usable connection get a failed listing
// instead.
void start_logger_listing(CloudBrowserAccount& entry, const BucketFactory& bucket_of);

// Applies the listings that finished: the result replaces the account's
// listing, the pending publications its loggers show are stamped, and the
// listed-at time becomes `now` (after a failure too). True while any
// account still has a listing running.
bool apply_account_listings(std::vector<CloudBrowserAccount>& accounts, std::chrono::steady_clock::time_point now);

// What "Run on Cloud" takes from a picked logger.
struct CloudLoggerPick {
  std::string account_name;
  haldora_model::accounts::CloudAccount account;
  std::string folder;
  std::string serial;  // from the last "_SN" on, else the whole folder name
  std::string model_name;  // empty when the folder is not in the loaded list
  std::optional<std::string> config_name;
  std::optional<std::string> config_guid;
  std::optional<std::string> firmware_version;
};

CloudLoggerPick logger_pick(const CloudBrowserAccount& entry, std::string folder);

}  // namespace haldora::cloud_browser
