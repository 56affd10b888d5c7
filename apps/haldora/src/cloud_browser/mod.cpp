/*
 * Drives the cloud browser window one frame at a time: background jobs do the storage work and
 * leave results in shared cells, and run_frame polls those cells, moves finished results into
 * CloudBrowserState, starts work that is due and then draws. An answer may arrive after the
 * account, page or day it was asked for has changed, so the generation counter, the two "applies"
 * checks and fresh cells keep late answers out. Opening sets the accounts first and then goes
 * through refresh_all, which lists them. Picking a logger, or finished logs waiting to be opened,
 * ends in close.
 */
#include "cloud_browser/mod.hpp"

#include <thread>

#include <fmt/format.h>

#include "cloud_browser/frame.hpp"
#include "cloud_browser/logger.hpp"
#include "cloud_browser/log_download/mod.hpp"
#include "cloud_browser/logs/mod.hpp"
#include "editors/cloud/account_files.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora_services/s3.hpp"
#include "cloud_browser/job_start.hpp"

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
// Compared with "<" on whole seconds: a last part 600 s old still counts as fresh, one 601 s old
// does not.
constexpr std::int64_t kFreshPartSeconds = 601;
// The window, this box (+1) and the firmware confirmation (+2) each need their own id, as all
// three can exist in the same frame.
constexpr std::uint64_t kMessageBoxId = kWindowId + 1;

// How often the open logger is read again: often while its upload moves.
std::chrono::seconds refresh_interval(const CloudBrowserAccount& entry, std::string_view folder) {
  const auto* listing = std::get_if<CloudLoggerListing>(&entry.listing);
  if (listing == nullptr) return kRefresh;
  for (const auto& logger : listing->loggers) {
    if (logger.folder != folder) continue;
    // Without an upload under way, or without a time for its last part, the normal 15 s interval
    // applies.
    if (!logger.active_upload || !logger.last_part_at) break;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                      *logger.last_part_at)
                         .count();
    // A part time slightly ahead of this computer's clock gives a negative age and so also counts
    // as fresh.
    if (age < kFreshPartSeconds) return kFreshUploadRefresh;
    break;
  }
  return kRefresh;
}

// The open logger's page: its re-read applied, the next one started when due.
bool upkeep_logger(CloudBrowserState& state, std::size_t index, const std::string& folder, Clock::time_point now) {
  auto& entry = state.accounts[index];
  if (state.logger_refresh) {
    if (auto result = take_job_result(state.logger_refresh)) {
      // Stamped before the result is looked at, so a failed read also waits a whole interval
      // instead of being repeated on the next frame.
      state.logger_refreshed_at = now;
      if (!*result) {
        state.message = i18n::Text::known(std::move(result->error()));
      } else {
        // Must come before the loop below, which moves the logger out of the result.
        mark_applied_publications(entry.account.bucket, **result);
        if (auto* listing = std::get_if<CloudLoggerListing>(&entry.listing)) {
          for (auto& logger : listing->loggers) {
            // Only a logger that is still listed is replaced; a result for a folder no longer in
            // the listing is dropped. The break matters, because after the move the result's
            // folder can no longer be compared.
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
  // An empty logger_refreshed_at means due at once, which is how refresh_all and a finished
  // firmware publication force a new read. The slot must be empty as well, so two reads of the
  // logger never overlap.
  if (!state.logger_refresh && (!state.logger_refreshed_at || now - *state.logger_refreshed_at >= interval)) {
    // The connection is made on the first read and kept in the entry; later reads pass a copy of
    // it to bucket_for.
    if (!entry.connection) {
      auto client = haldora_services::s3::client_from_settings(entry.account);
      if (!client) {
        // Counted as an attempt: the next one waits a whole interval.
        state.logger_refreshed_at = now;
        return false;
      }
      entry.connection = std::move(*client);
    }
    // The job and the state share ownership of the cell, so the job can still write its result
    // after refresh_all has dropped the state's side.
    auto cell = std::make_shared<JobResultCell<EntryResult>>();
    if (start_cell_job("Refreshing the logger", cell,
                       [bucket = bucket_for(state, *entry.connection), folder, send = entry.account.status_send_time,
                        cell]() mutable { refresh_logger_job(std::move(bucket), folder, send, cell); })) {
      state.logger_refresh = std::move(cell);
    } else {
      // A job that could not start counts as an attempt too, so the next try comes after the
      // interval and not on every frame.
      state.logger_refreshed_at = now;
    }
  }
  return state.logger_refresh != nullptr;
}

}  // namespace

BucketHandle bucket_for(const CloudBrowserState& state, haldora_services::s3::S3Client client) {
  return state.bucket_of ? state.bucket_of(std::move(client)) : bucket_operations(std::move(client));
}

void start_logger_listing(CloudBrowserAccount& entry, const BucketFactory& bucket_of) {
  // run_frame asks on every frame once a listing is 60 s old, and listed_at moves only when the
  // new result is applied. This check keeps those repeated calls from starting more jobs.
  if (entry.listing_job) return;
  if (entry.account.s3_type == s3::kTypeGcs) {
    entry.listing = std::string("Google Cloud Storage can't be browsed from here.");
    return;
  }
  auto client = s3::client_from_settings(entry.account);
  // No job has started here, so the reason goes straight into the listing. listed_at is left as it
  // was, and an account that never had a finished listing is therefore not listed again by
  // run_frame's timer.
  if (!client) {
    entry.listing = std::move(client.error());
    return;
  }
  auto cell = std::make_shared<JobResultCell<ListingResult>>();
  auto bucket = bucket_of ? bucket_of(std::move(*client)) : bucket_operations(std::move(*client));
  // A listing that cannot start or throws leaves its reason in the cell, so
  // the account shows it instead of staying busy.
  start_cell_job("Listing the loggers", cell,
                 [bucket = std::move(bucket), send = entry.account.status_send_time, cell]() mutable {
                   list_loggers_job(std::move(bucket), send, cell);
                 });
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
      // The publications are stamped while the result still holds its loggers; the next line moves
      // them into the account.
      for (const auto& logger : (*result)->loggers) mark_applied_publications(entry.account.bucket, logger);
      entry.listing = std::move(**result);
    } else {
      entry.listing = std::move(result->error());
    }
    entry.listed_at = now;
  }
  return busy;
}

// Copies what is known of the logger into a pick that stands on its own. When the account has no
// listing, or the folder is not in it, the model, configuration and firmware fields keep their
// defaults, while the account, serial and folder are still filled.
CloudLoggerPick logger_pick(const CloudBrowserAccount& entry, std::string folder) {
  CloudLoggerPick pick;
  pick.account_name = entry.name;
  pick.account = entry.account;
  pick.serial = logger_serial(folder);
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
  // Moved last, since the serial and the search above both read the folder.
  pick.folder = std::move(folder);
  return pick;
}

// The accounts are replaced before refresh_all runs, because it chooses the first page from their
// number and starts a listing for each.
void open_for_accounts(CloudBrowserState& state, const std::vector<haldora_model::accounts::CloudAccount>& saved) {
  state.accounts = browser_accounts(saved);
  state.pick_logger = false;
  refresh_all(state);
}

bool firmware_answer_applies(const CloudBrowserState& state, const FirmwareCheckAnswer& answer, bool update_idle) {
  // The accounts may have been replaced while the check ran, so the index alone proves nothing: it
  // is checked against the size first and then the account itself is compared.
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
  // The check was made for the microcontroller type and firmware reported at that time. If a newer
  // listing shows other values, the answer no longer describes this logger.
  if (listed->status_text(kMicroTypeKeys) != answer.logger.status_text(kMicroTypeKeys)) return false;
  if (listed->status_text(kFirmwareKeys) != answer.logger.status_text(kFirmwareKeys)) return false;
  // The generation rises with every refresh_all and close, so an answer from before the browser
  // was closed and opened again is refused even when the same page is showing.
  return state.open && state.generation == answer.generation &&
         state.page == BrowserPage{BrowserPage::Kind::Unit, answer.account_index, answer.logger.folder} && update_idle;
}

void reload_accounts(CloudBrowserState& state, const std::vector<haldora_model::accounts::CloudAccount>& saved) {
  open_for_accounts(state, saved);
}

void reset_destination_slot(CloudBrowserState& state) { state.destination_slot = {}; }

void refresh_all(CloudBrowserState& state) {
  state.open = true;
  // Gives up a read still running: its job finishes, but nobody takes the result. Clearing the
  // time as well makes the next logger page read at once.
  state.logger_refresh.reset();
  state.logger_refreshed_at.reset();
  ++state.generation;
  reset_destination_slot(state);
  state.page = state.accounts.size() == 1 ? BrowserPage{BrowserPage::Kind::Units, 0, {}} : BrowserPage{};
  state.click_guard_deadline = 0.0;
  state.click_guard = false;
  for (auto& entry : state.accounts) {
    // Reset before the start, because start_logger_listing may write a failure into the listing
    // right away. If a job is still running for the entry, it is kept and its result fills the
    // cleared listing.
    entry.listing = ListingNotLoaded{};
    start_logger_listing(entry, state.bucket_of);
  }
}

void close(CloudBrowserState& state, gui::GuiContext& context) {
  state.open = false;
  ++state.generation;
  reset_destination_slot(state);
  // A confirmation still open is dropped; a publishing job runs on and is
  // applied when the browser is next open.
  if (std::holds_alternative<firmware_update::Confirm>(state.firmware_update)) {
    state.firmware_update = firmware_update::Idle{};
  }
  // The saved connections and the listing cells go with the accounts, so the result of a listing
  // still running is not applied later.
  state.accounts.clear();
  winforms::forget_window_position(context, kWindowId);
}

void apply_pick(CloudBrowserState& state, gui::GuiContext& context, std::size_t account, std::string folder) {
  if (account >= state.accounts.size()) return;
  // The pick is built and stored before close, which clears the accounts it is copied from.
  context.memory().insert(kPickKey, logger_pick(state.accounts[account], std::move(folder)));
  close(state, context);
}

std::string window_title(const CloudBrowserState& state) {
  return std::string(i18n::tr(state.pick_logger ? "Run on Cloud: pick the logger" : "Cloud"));
}

bool destination_answer_applies(const CloudBrowserState& state, const DownloadRequest& request) {
  if (request.logger_folder != state.logs_folder || request.account_key != state.logs_account_key) return false;
  if (request.day != state.selected_day || request.listing_generation != state.listing_generation) return false;
  if (state.logs_account) {
    // Once the pane has an account, a request made without one does not fit either.
    if (!request.account || !editors::cloud::account_eq(*request.account, *state.logs_account)) return false;
  }
  return !state.download.has_value();
}

std::string firmware_confirmation_text(const FirmwareConfirmation& c) {
  FirmwareQuestion question;
  question.bucket = c.account.bucket;
  question.folder = c.folder;
  question.logger_label = c.logger_label;
  question.running_firmware = c.running_firmware;
  question.version = c.version;
  question.file_label = c.file_label;
  // A view of the bytes held by the confirmation, not a copy of its own; it is used only until the
  // text is built below.
  question.image = c.image;
  question.firmware_check_interval = c.account.firmware_check_time;
  question.notes = c.notes;
  return firmware_confirmation_text(question);
}

PaneMessage finished_download_message(const RunningDownload& download, const DownloadResult& result) {
  DownloadSummary summary;
  if (!result) summary.error = result.error();
  summary.cancelled = download.cancel->load();
  if (result) summary.failures = result->failures;
  {
    // The counters are copied together under the lock, so the line shows numbers from one moment.
    // The text is built after the lock is released.
    std::lock_guard lock(download.progress->mutex);
    summary.total_files = download.progress->total_files;
    summary.files_done = download.progress->files_done;
    summary.already_there = download.progress->skipped;
    summary.bytes_done = download.progress->bytes_done;
  }
  summary.converted = download.extension.has_value();
  summary.destination = download.destination;
  DownloadMessage line = download_message(summary);
  return PaneMessage::of(line.ok, std::move(line.text));
}

void WindowBody::operator()(gui::DrawArea& content) const {
  // The pages fill the whole content; they report a pick through `picked`.
  gui::DrawArea pages = content.child(content.rect(), ImHashStr("Haldora-cloud-browser/pages"));
  show_browser_frame(pages, state, picked);
}

WindowBody window_body(CloudBrowserState& state, std::optional<PickedLogger>& picked) {
  return WindowBody{state, picked};
}

namespace {

constexpr std::uint64_t kConfirmBoxId = kWindowId + 2;
constexpr std::uint8_t kOkCode = 0;
constexpr std::uint8_t kCancelCode = 1;

// The firmware check's answer: a confirmation or a refusal, when it still
// fits what the browser shows.
void take_firmware_answer(CloudBrowserState& state, gui::GuiContext& context) {
  // The answer is wrapped three times: no value while nothing has arrived, then an error or a
  // result, then an empty result when the user chose no file. Each layer is tested before the next
  // is opened.
  auto polled = file_picker::poll_job_text(state.firmware_check, context);
  if (!polled) return;
  if (!*polled) {
    if (state.open) state.message = std::move(polled->error());
    return;
  }
  if (!**polled) return;  // no file chosen
  FirmwareCheckAnswer& answer = ***polled;
  const bool idle = std::holds_alternative<firmware_update::Idle>(state.firmware_update);
  if (!firmware_answer_applies(state, answer, idle)) return;
  if (auto* confirmation = std::get_if<FirmwareConfirmation>(&answer.outcome)) {
    // The report of an earlier update is removed, so it does not stand beside the new question.
    state.firmware_report.reset();
    state.firmware_update = firmware_update::Confirm{std::move(*confirmation)};
  } else {
    state.message = std::move(std::get<i18n::Text>(answer.outcome));
  }
}

// The folder chosen for a download.
void take_destination(CloudBrowserState& state, gui::GuiContext& context) {
  auto polled = file_picker::poll_job_text(state.destination_slot, context);
  if (!polled) return;
  if (!*polled) {
    state.download_message = PaneMessage::of(false, std::move(polled->error()));
    return;
  }
  if (!**polled) return;  // the dialog was cancelled
  // An answer for what the pane no longer shows, or while a download runs,
  // is dropped; one that fits starts the download.
  DownloadDestination& chosen = ***polled;
  if (!destination_answer_applies(state, chosen.request)) return;
  // The request was compared with the pane just above, in the same frame, so the download starts
  // for the logger, account and day now shown.
  log_download::spawn_answered_download(state, std::move(chosen));
}

// The days of the open logger: the day to show is the selected one while it
// is listed, else the latest.
bool take_days(CloudBrowserState& state) {
  if (auto result = take_job_result(state.days_cell)) {
    if (!*result) {
      // The reason is copied for the day list first and then moved into the logs, so both show it.
      state.days = result->error();
      state.day_logs = std::move(result->error());
    } else {
      Days days = std::move(**result);
      std::optional<std::chrono::year_month_day> day;
      // With 3, 4 and 6 March listed, a selected 4 March stays, while a selected 5 March gives way
      // to 6 March. The last element stands for the latest day, so this relies on the days being
      // in ascending order.
      if (state.selected_day && std::find(days.begin(), days.end(), *state.selected_day) != days.end()) {
        day = state.selected_day;
      } else if (!days.empty()) {
        day = days.back();
      }
      state.days = std::move(days);
      if (!day) {
        state.day_logs = DayLogs{};
      } else {
        state.selected_day = day;
        // A month already on show is kept, so a new list of days does not turn the calendar away
        // from it. Otherwise it is the first of the chosen day's month: 6 March gives 1 March.
        if (!state.shown_month) state.shown_month = day->year() / day->month() / std::chrono::day{1};
        logs::reload_day_logs(state);
      }
    }
  }
  if (auto result = take_job_result(state.day_logs_cell)) {
    if (*result) {
      state.day_logs = std::move(**result);
    } else {
      state.day_logs = std::move(result->error());
    }
    // Selected rows are indices into the old list and could mean other logs in the new one, so the
    // selection and its anchor are dropped, after a failure too.
    state.selected_rows.clear();
    state.selection_anchor.reset();
  }
  // Asked after both results were handled, so that a job begun in between counts as busy.
  return state.days_cell != nullptr || state.day_logs_cell != nullptr;
}

// A finished download becomes the line under the log list, or, opened to be
// shown, the logs the App opens.
bool take_download(CloudBrowserState& state) {
  if (!state.download) return false;
  auto result = take_job_result(state.download->result);
  if (!result) return true;
  PaneMessage line = finished_download_message(*state.download, *result);
  // line.ok is false for any error, so the result surely holds a value here and its saved paths
  // can be read. A cancelled or partly failed download keeps its line and opens nothing.
  if (line.ok && state.open_when_done) {
    for (auto& path : (*result)->saved) state.logs_to_open.push_back(std::move(path));
    line = PaneMessage{};
  }
  state.download_message = std::move(line);
  state.download.reset();
  return false;
}

bool take_published_firmware(CloudBrowserState& state) {
  auto* publishing = std::get_if<firmware_update::Publishing>(&state.firmware_update);
  if (publishing == nullptr) return false;
  auto result = take_job_result(publishing->cell);
  if (!result) return true;
  // The folder is copied into the report before the next line replaces the variant, which destroys
  // what `publishing` points to.
  state.firmware_report = FirmwareReport{publishing->folder, result->ok, std::move(result->report)};
  state.firmware_update = firmware_update::Idle{};
  state.logger_refreshed_at.reset();  // the open logger is read again at once
  return true;
}

void show_cloud_message(CloudBrowserState& state, gui::GuiContext& context) {
  if (!state.message) return;
  winforms::MessageBoxSpec box;
  box.title = "Cloud";
  // Written out on every frame, so the box follows a switch of language.
  box.text = state.message->str();
  box.icon = winforms::MessageIcon::Error;
  box.buttons = winforms::MessageButtons::Ok;
  // The box is run again on every frame while the message is set; an answer of any kind clears it.
  if (winforms::modal_message_box(context, kMessageBoxId, box) != winforms::kNoMessageResult) state.message.reset();
}

void show_firmware_confirmation(CloudBrowserState& state, gui::GuiContext& context) {
  auto* confirm = std::get_if<firmware_update::Confirm>(&state.firmware_update);
  if (confirm == nullptr) return;
  winforms::MessageBoxSpec box;
  box.title = "Update FW";
  box.text = firmware_confirmation_text(confirm->confirmation);
  box.icon = confirm->confirmation.notes.empty() ? winforms::MessageIcon::Question : winforms::MessageIcon::Warning;
  box.buttons = winforms::MessageButtons::OkCancel;
  // Closing the box without a button counts as Cancel, so firmware is sent only after an explicit
  // OK.
  box.close_result = kCancelCode;
  const std::uint8_t answer = winforms::modal_message_box(context, kConfirmBoxId, box);
  if (answer == kOkCode) {
    // Taken out of the variant first, as the new Publishing state below replaces the Confirm that
    // owned it. The folder is copied before the confirmation is moved on to the job.
    FirmwareConfirmation confirmation = std::move(confirm->confirmation);
    auto cell = std::make_shared<JobResultCell<FirmwarePublishResult>>();
    const std::string folder = confirmation.folder;
    // The publication runs on its own thread; a refused thread is its
    // result at once.
    publish_firmware_job(std::move(confirmation), cell);
    state.firmware_update = firmware_update::Publishing{folder, std::move(cell)};
  } else if (answer != winforms::kNoMessageResult) {
    state.firmware_report = FirmwareReport{confirm->confirmation.folder, false,
                                           i18n::Text::tr("Update FW cancelled: nothing was written.")};
    state.firmware_update = firmware_update::Idle{};
  }
}

}  // namespace

// Runs without databases, project or download starters, so the pane's download actions start
// nothing.
void run_frame(CloudBrowserState& state, gui::GuiContext& context,
               editors::triggers::look::PublicationRequest& publish_request) {
  run_frame(state, context, publish_request, logs::pane::PaneInput{});
}

void run_frame(CloudBrowserState& state, gui::GuiContext& context,
               editors::triggers::look::PublicationRequest& publish_request,
               const logs::pane::PaneInput& logs_input) {
  // 1. A Publish-to-Cloud request opens the browser on that one account,
  // named after its bucket, to pick a logger.
  if (auto request = publish_request.take()) {
    CloudBrowserAccount entry;
    // The bucket is copied before the request is moved into the account. With a single entry,
    // refresh_all then opens directly on that account's loggers.
    entry.name = request->bucket;
    entry.account = std::move(*request);
    state.accounts.clear();
    state.accounts.push_back(std::move(entry));
    state.pick_logger = true;
    refresh_all(state);
  }
  // 2, 3. The answers of the firmware check and the folder question are
  // taken also while the browser is closed.
  take_firmware_answer(state, context);
  take_destination(state, context);
  // While closed, finished downloads and publications stay in their cells until a later frame
  // finds the browser open.
  if (!state.open) return;

  const auto now = Clock::now();
  bool busy = apply_account_listings(state.accounts, now);
  // "|=" on bool does not short-circuit, so each of these steps runs on every frame even when an
  // earlier one is busy.
  busy |= take_days(state);
  busy |= take_download(state);
  busy |= take_published_firmware(state);

  switch (state.page.kind) {
    case BrowserPage::Kind::Units:
      if (state.page.account < state.accounts.size()) {
        auto& entry = state.accounts[state.page.account];
        // Only an account with a finished listing is listed again by time, 60 s after its last
        // result, and only while its page is open.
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
  // Looks again, because the switch above may have started a listing after the first busy answer
  // was made.
  for (const auto& entry : state.accounts) busy |= entry.listing_job != nullptr;

  // Results are looked for about every 100 ms while jobs run. The slower 1 s repaint keeps the 3,
  // 15 and 60 s timers going without any user input.
  context.request_repaint_after(busy ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000));

  // Downloaded logs are waiting to be opened, so the browser makes way for them; close leaves the
  // paths in the state.
  if (!state.logs_to_open.empty()) {
    close(state, context);
    return;
  }

  winforms::ModalWindow window;
  window.title = window_title(state);
  window.content_size = ImVec2(952.0f, 736.0f);
  // Filled while the pages are drawn but applied only after the window has finished, because
  // apply_pick closes the browser and clears the accounts the pages are reading.
  std::optional<PickedLogger> picked;
  // The "Cloud" message and the firmware confirmation open inside the
  // window's modal layer, over the pages: so they, not the window, are the
  // top-most and take Escape and Enter.
  const bool close_asked =
      winforms::run_modal_window(context, kWindowId, window, [&](gui::DrawArea& content) {
        gui::DrawArea pages = content.child(content.rect(), ImHashStr("Haldora-cloud-browser/pages"));
        show_browser_frame(pages, state, picked, logs_input);
        // One box at a time: the confirmation waits behind a message.
        show_cloud_message(state, context);
        if (!state.message) show_firmware_confirmation(state, context);
      });
  // A pick comes before a close asked in the same frame, and returning here keeps close from
  // running twice.
  if (picked) {
    apply_pick(state, context, picked->account, std::move(picked->folder));
    return;
  }
  if (close_asked) close(state, context);
}

}  // namespace haldora::cloud_browser
