#include "cloud_browser/logs/mod.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "cloud_browser/data.hpp"
#include "cloud_browser/mod.hpp"
#include "editors/cloud/account_files.hpp"
#include "cloud_browser/job_start.hpp"

namespace haldora::cloud_browser::logs {

std::string account_key(const haldora_model::accounts::CloudAccount& account) {
  return fmt::format("{}|{}|{}|{}", account.s3_type, account.endpoint, account.bucket, account.region);
}

void ensure_bus_entries(CloudBrowserState& state) {
  for (std::uint8_t bus = 0; bus < 4; ++bus) state.can_databases.try_emplace(bus);
  for (std::uint8_t bus = 0; bus < 2; ++bus) state.lin_databases.try_emplace(bus);
}

namespace {

CloudListerFactory& lister_factory() {
  static CloudListerFactory factory;
  return factory;
}

// Every field of the pane back to its start, but the download options and
// the bus databases. A running download is told to stop, and its slot goes
// with it, so its result is never shown for another logger.
void reset_pane(CloudBrowserState& state) {
  if (state.download) state.download->cancel->store(true);
  state.download.reset();
  state.open_when_done = false;
  state.download_message = PaneMessage{};
  reset_destination_slot(state);
  state.selection_anchor.reset();
  state.find_position.reset();
  state.scroll_request.reset();
  state.find_text.clear();
  state.days = ListingNotLoaded{};
  state.day_logs = ListingNotLoaded{};
  state.days_cell.reset();
  state.day_logs_cell.reset();
  state.logs_connection.reset();
  state.selected_rows.clear();
  state.selected_day.reset();
  state.shown_month.reset();
  state.options_open = false;
}

bool days_settled(const CloudBrowserState& state) {
  return state.days_cell != nullptr || !std::holds_alternative<ListingNotLoaded>(state.days);
}

}  // namespace

void use_lister_factory(CloudListerFactory factory) { lister_factory() = std::move(factory); }

std::shared_ptr<CloudLister> lister_for(const haldora_services::s3::S3Client& client) {
  if (const CloudListerFactory& factory = lister_factory()) return factory(client);
  return cloud_lister(client);
}

void open_logger_logs(CloudBrowserState& state, const haldora_model::accounts::CloudAccount& account,
                      const std::string& folder, bool refresh) {
  std::string key = account_key(account);
  const bool same = folder == state.logs_folder && key == state.logs_account_key && state.logs_account &&
                    editors::cloud::account_eq(*state.logs_account, account);
  if (same) {
    if (!refresh && days_settled(state)) return;
  } else {
    reset_pane(state);
    ensure_bus_entries(state);
    state.logs_folder = folder;
    state.logs_account_key = std::move(key);
    state.logs_account = account;
  }
  auto client = haldora_services::s3::client_from_settings(account);
  if (!client) {
    state.days = client.error();
    state.day_logs = client.error();
    state.days_cell.reset();
    return;
  }
  state.logs_connection = *client;
  auto cell = std::make_shared<JobResultCell<std::expected<Days, std::string>>>();
  // A listing that cannot run or fails on its way leaves its reason in the
  // cell, which the next frame shows instead of loading for ever.
  start_cell_job("Listing the days", cell,
                 [inputs = ListDaysInputs{lister_for(*client), folder + "/", cell}]() mutable {
                   list_days_job(std::move(inputs));
                 });
  state.days_cell = std::move(cell);
}

void reload_day_logs(CloudBrowserState& state) {
  ++state.listing_generation;
  if (!state.logs_connection || !state.selected_day) return;
  state.day_logs = ListingNotLoaded{};
  auto cell = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
  start_cell_job("Listing the logs", cell,
                 [inputs = ListDayLogsInputs{lister_for(*state.logs_connection), state.logs_folder,
                                             *state.selected_day, cell}]() mutable {
                   list_day_logs_job(std::move(inputs));
                 });
  state.day_logs_cell = std::move(cell);
}

}  // namespace haldora::cloud_browser::logs
