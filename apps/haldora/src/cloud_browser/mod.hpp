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
#include "cloud_browser/messages.hpp"
#include "editors/triggers/look/storage_controls.hpp"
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

// Whether the answer still fits what the browser shows: the same account,
// the logger still listed with the same model, microcontroller and firmware,
// the browser open on that logger's page since the request, and no update
// under way (`update_idle`). An answer that does not fit is dropped.
bool firmware_answer_applies(const CloudBrowserState& state, const FirmwareCheckAnswer& answer, bool update_idle);

// Whether a chosen download folder still fits the logs pane: the same
// logger, account, day and listing, an equal account (or none yet), and no
// download under way.
bool destination_answer_applies(const CloudBrowserState& state, const DownloadRequest& request);

// The confirmation's text, built from the check's `FirmwareConfirmation`.
std::string firmware_confirmation_text(const FirmwareConfirmation& confirmation);

// The line under the log list for a finished download, from its result and
// its progress record.
PaneMessage finished_download_message(const RunningDownload& download, const DownloadResult& result);

// Context memory keys: the pick the browser leaves for the App, and the
// window's remembered place.
inline constexpr std::uint64_t kPickKey = 0x436C6F75645069ull;
inline constexpr std::uint64_t kWindowId = 0x436C6F7564576Eull;

// The bucket operations of a connection through the state's factory.
BucketHandle bucket_for(const CloudBrowserState& state, haldora_services::s3::S3Client client);

// Opens the browser on the saved accounts, browsing (not picking).
void open_for_accounts(CloudBrowserState& state, const std::vector<haldora_model::accounts::CloudAccount>& saved);

// Opens the browser afresh on the saved accounts (the account store's
// cloud accounts as they are now), browsing: one row per account,
// captioned by its label or else its bucket; with exactly one account it
// opens on that account's loggers.
void reload_accounts(CloudBrowserState& state, const std::vector<haldora_model::accounts::CloudAccount>& saved);

// A fresh, empty destination slot: a folder question still open can no
// longer start a download.
void reset_destination_slot(CloudBrowserState& state);

// Restarts the browser on its accounts: every account is listed again.
void refresh_all(CloudBrowserState& state);

// Closes the browser and forgets its accounts and its window's place.
void close(CloudBrowserState& state, gui::GuiContext& context);

// Stores the pick of a logger of account `account` for the App and closes.
void apply_pick(CloudBrowserState& state, gui::GuiContext& context, std::size_t account, std::string folder);

// The window's title.
std::string window_title(const CloudBrowserState& state);

// The logger the window's pages picked in this frame.
struct PickedLogger {
  std::size_t account = 0;
  std::string folder;
};

// The body of the browser's window: the pages, drawn in a child area of the
// window's content; `picked` gets the logger picked in this frame.
struct WindowBody {
  CloudBrowserState& state;
  std::optional<PickedLogger>& picked;
  void operator()(gui::DrawArea& content) const;
};
WindowBody window_body(CloudBrowserState& state, std::optional<PickedLogger>& picked);

// Once every frame, open or not: takes a Publish-to-Cloud request, applies
// finished jobs, lists again when due, asks for the next repaint, and shows
// the window, the "Cloud" message and the firmware confirmation. Does no I/O
// and never waits.
void run_frame(CloudBrowserState& state, gui::GuiContext& context,
               editors::triggers::look::PublicationRequest& publish_request);

}  // namespace haldora::cloud_browser
