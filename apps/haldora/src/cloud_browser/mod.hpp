#pragma once
// The cloud browser's driver: opening, refreshing and closing the browser,
// the start and application of its listings, the per-frame run that polls
// its jobs and shows its window and "Cloud" message, and the logger picked
// for "Run on Cloud".

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud_browser/data.hpp"
#include "haldora/gui/context.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora::cloud_browser {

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

CloudLoggerPick logger_pick(const CloudBrowserAccount& entry, std::string folder);

// What the firmware check hands to the confirmation and the publishing job.
struct FirmwareConfirmation {
  haldora_model::accounts::CloudAccount account;
  std::string folder;
  std::string logger_label;
  std::vector<std::uint8_t> image;
  std::string version;
  std::string file_label;
  std::vector<std::string> notes;
  std::optional<std::string> running_firmware;
};

// The firmware check's answer for one logger of one account.
struct FirmwareCheckAnswer {
  std::size_t account_index = 0;
  haldora_model::accounts::CloudAccount account;
  std::uint64_t generation = 0;
  CloudLoggerEntry logger;  // as the check saw it
  std::variant<FirmwareConfirmation, std::string> outcome;  // or the refusal
};

// Whether the answer still fits what the browser shows: the same account,
// the logger still listed with the same model, microcontroller and firmware,
// the browser open on that logger's page since the request, and no update
// under way (`update_idle`). An answer that does not fit is dropped.
bool firmware_answer_applies(const CloudBrowserDriver& state, const FirmwareCheckAnswer& answer, bool update_idle);

// Context memory keys: the account the "Publish to Cloud" button leaves for
// the browser, the pick the browser leaves for the App, and the window's
// remembered place.
inline constexpr std::uint64_t kPublishRequestKey = 0x436C6F7564507562ull;
inline constexpr std::uint64_t kPickKey = 0x436C6F75645069ull;
inline constexpr std::uint64_t kWindowId = 0x436C6F7564576Eull;

// The bucket operations of a connection through the state's factory.
BucketHandle bucket_for(const CloudBrowserDriver& state, haldora_services::s3::S3Client client);

// Opens the browser on the saved accounts, browsing (not picking).
void open_for_accounts(CloudBrowserDriver& state, const std::vector<haldora_model::accounts::CloudAccount>& saved);

// Opens the browser on the accounts saved in `folder` (none without one);
// `pick` asks for the logger "Run on Cloud" is to use.
void open_for_saved_accounts(CloudBrowserDriver& state, const std::optional<std::filesystem::path>& folder, bool pick);

// Restarts the browser on its accounts: every account is listed again.
void refresh_all(CloudBrowserDriver& state);

// Closes the browser and forgets its accounts and its window's place.
void close(CloudBrowserDriver& state, gui::GuiContext& context);

// Stores the pick of a logger of account `account` for the App and closes.
void apply_pick(CloudBrowserDriver& state, gui::GuiContext& context, std::size_t account, std::string folder);

// The window's title.
std::string window_title(const CloudBrowserDriver& state);

// Once every frame, open or not: takes a Publish-to-Cloud request, applies
// finished jobs, lists again when due, asks for the next repaint, and shows
// the window and the "Cloud" message. Does no I/O and never waits.
void run_frame(CloudBrowserDriver& state, gui::GuiContext& context);

}  // namespace haldora::cloud_browser
