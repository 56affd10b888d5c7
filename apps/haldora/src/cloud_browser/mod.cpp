#include "cloud_browser/mod.hpp"

#include <thread>

#include "editors/cloud/account_files.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"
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

namespace {

using Clock = std::chrono::steady_clock;
namespace winforms = haldora::editors::winforms;

constexpr auto kRelistEvery = std::chrono::seconds(60);
constexpr auto kFreshUploadRefresh = std::chrono::seconds(3);
constexpr auto kRefresh = std::chrono::seconds(15);
constexpr std::int64_t kFreshPartSeconds = 601;
constexpr std::uint64_t kMessageBoxId = kWindowId + 1;

// How often the open logger is read again: often while its upload moves.
std::chrono::seconds refresh_interval(const CloudBrowserAccount& entry, std::string_view folder) {
  const auto* listing = std::get_if<CloudLoggerListing>(&entry.listing);
  if (listing == nullptr) return kRefresh;
  for (const auto& logger : listing->loggers) {
    if (logger.folder != folder) continue;
    if (!logger.active_upload || !logger.last_part_at) break;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                      *logger.last_part_at)
                         .count();
    if (age < kFreshPartSeconds) return kFreshUploadRefresh;
    break;
  }
  return kRefresh;
}

// The open logger's page: its re-read applied, the next one started when due.
bool upkeep_logger(CloudBrowserDriver& state, std::size_t index, const std::string& folder, Clock::time_point now) {
  auto& entry = state.accounts[index];
  if (state.logger_refresh) {
    if (auto result = take_job_result(state.logger_refresh)) {
      state.logger_refreshed_at = now;
      if (!*result) {
        state.message = std::move(result->error());
      } else {
        mark_applied_publications(entry.account.bucket, **result);
        if (auto* listing = std::get_if<CloudLoggerListing>(&entry.listing)) {
          for (auto& logger : listing->loggers) {
            if (logger.folder == (*result)->folder) {
              logger = std::move(**result);
              break;
            }
          }
        }
      }
    }
  }
  const auto interval = refresh_interval(entry, folder);
  if (!state.logger_refresh && (!state.logger_refreshed_at || now - *state.logger_refreshed_at >= interval)) {
    if (!entry.connection) {
      auto client = haldora_services::s3::client_from_settings(entry.account);
      if (!client) {
        // Counted as an attempt: the next one waits a whole interval.
        state.logger_refreshed_at = now;
        return false;
      }
      entry.connection = std::move(*client);
    }
    auto cell = std::make_shared<JobResultCell<EntryResult>>();
    try {
      std::thread(refresh_logger_job, bucket_for(state, *entry.connection), folder, entry.account.status_send_time,
                  cell)
          .detach();
      state.logger_refresh = std::move(cell);
    } catch (const std::system_error&) {
      state.logger_refreshed_at = now;
    }
  }
  return state.logger_refresh != nullptr;
}

}  // namespace

BucketHandle bucket_for(const CloudBrowserDriver& state, haldora_services::s3::S3Client client) {
  return state.bucket_of ? state.bucket_of(std::move(client)) : bucket_operations(std::move(client));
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
    auto bucket = bucket_of ? bucket_of(std::move(*client)) : bucket_operations(std::move(*client));
    std::thread(list_loggers_job, std::move(bucket), entry.account.status_send_time, cell).detach();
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

void open_for_accounts(CloudBrowserDriver& state, const std::vector<haldora_model::accounts::CloudAccount>& saved) {
  state.accounts = browser_accounts(saved);
  state.pick_logger = false;
  refresh_all(state);
}

bool firmware_answer_applies(const CloudBrowserDriver& state, const FirmwareCheckAnswer& answer, bool update_idle) {
  if (answer.account_index >= state.accounts.size()) return false;
  const auto& entry = state.accounts[answer.account_index];
  if (!editors::cloud::account_eq(entry.account, answer.account)) return false;
  const auto* listing = std::get_if<CloudLoggerListing>(&entry.listing);
  if (listing == nullptr) return false;
  const CloudLoggerEntry* listed = nullptr;
  for (const auto& logger : listing->loggers) {
    if (logger.folder == answer.logger.folder && logger.model == answer.logger.model) {
      listed = &logger;
      break;
    }
  }
  if (listed == nullptr) return false;
  if (listed->status_text(kMicroTypeKeys) != answer.logger.status_text(kMicroTypeKeys)) return false;
  if (listed->status_text(kFirmwareKeys) != answer.logger.status_text(kFirmwareKeys)) return false;
  return state.open && state.generation == answer.generation &&
         state.page == BrowserPage{BrowserPage::Kind::Unit, answer.account_index, answer.logger.folder} && update_idle;
}

void open_for_saved_accounts(CloudBrowserDriver& state, const std::optional<std::filesystem::path>& folder, bool pick) {
  std::vector<haldora_model::accounts::CloudAccount> saved;
  if (folder) saved = haldora_model::accounts::load_store(*folder, {}).cloud_accounts;
  open_for_accounts(state, saved);
  state.pick_logger = pick;
}

void refresh_all(CloudBrowserDriver& state) {
  state.open = true;
  state.logger_refresh.reset();
  state.logger_refreshed_at.reset();
  ++state.generation;
  state.page = state.accounts.size() == 1 ? BrowserPage{BrowserPage::Kind::Units, 0, {}} : BrowserPage{};
  for (auto& entry : state.accounts) {
    entry.listing = ListingNotLoaded{};
    start_logger_listing(entry, state.bucket_of);
  }
}

void close(CloudBrowserDriver& state, gui::GuiContext& context) {
  state.open = false;
  ++state.generation;
  state.accounts.clear();
  winforms::forget_window_position(context, kWindowId);
}

void apply_pick(CloudBrowserDriver& state, gui::GuiContext& context, std::size_t account, std::string folder) {
  if (account >= state.accounts.size()) return;
  context.memory().insert(kPickKey, logger_pick(state.accounts[account], std::move(folder)));
  close(state, context);
}

std::string window_title(const CloudBrowserDriver& state) {
  return std::string(i18n::tr(state.pick_logger ? "Run on Cloud: pick the logger" : "Cloud"));
}

void run_frame(CloudBrowserDriver& state, gui::GuiContext& context) {
  // 1. A Publish-to-Cloud request opens the browser on that one account,
  // named after its bucket, to pick a logger.
  if (auto request = context.memory().take<haldora_model::accounts::CloudAccount>(kPublishRequestKey)) {
    CloudBrowserAccount entry;
    entry.name = request->bucket;
    entry.account = std::move(*request);
    state.accounts.clear();
    state.accounts.push_back(std::move(entry));
    state.pick_logger = true;
    refresh_all(state);
  }
  if (!state.open) return;

  const auto now = Clock::now();
  bool busy = apply_account_listings(state.accounts, now);

  switch (state.page.kind) {
    case BrowserPage::Kind::Units:
      if (state.page.account < state.accounts.size()) {
        auto& entry = state.accounts[state.page.account];
        if (entry.listed_at && now - *entry.listed_at >= kRelistEvery) start_logger_listing(entry, state.bucket_of);
      }
      break;
    case BrowserPage::Kind::Unit:
      if (state.page.account < state.accounts.size()) {
        busy |= upkeep_logger(state, state.page.account, state.page.folder, now);
      }
      break;
    case BrowserPage::Kind::Servers:
      break;
  }
  for (const auto& entry : state.accounts) busy |= entry.listing_job != nullptr;

  context.request_repaint_after(busy ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000));

  if (!state.logs_to_open.empty()) {
    close(state, context);
    return;
  }

  winforms::ModalWindow window;
  window.title = window_title(state);
  window.content_size = ImVec2(952.0f, 736.0f);
  // The pages inside are drawn by the browser's frame; the window keeps
  // their place.
  const bool close_asked = winforms::run_modal_window(context, kWindowId, window, [](gui::DrawArea&) {});
  if (close_asked) close(state, context);

  if (state.message) {
    winforms::MessageBoxSpec box;
    box.title = "Cloud";
    box.text = *state.message;
    box.icon = winforms::MessageIcon::Error;
    box.buttons = winforms::MessageButtons::Ok;
    if (winforms::modal_message_box(context, kMessageBoxId, box) != winforms::kNoMessageResult) {
      state.message.reset();
    }
  }
}

}  // namespace haldora::cloud_browser
