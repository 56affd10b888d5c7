#include "cloud_browser/logs/mod.hpp"

#include <system_error>
#include <thread>

#include "cloud_browser/data.hpp"

namespace haldora::cloud_browser::logs {

void reload_day_logs(CloudBrowserState& state) {
  ++state.listing_generation;
  if (!state.logs_connection || !state.selected_day) return;
  state.day_logs = ListingNotLoaded{};
  auto cell = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
  try {
    std::thread(list_day_logs_job,
                ListDayLogsInputs{cloud_lister(*state.logs_connection), state.logs_folder, *state.selected_day, cell})
        .detach();
  } catch (const std::system_error& error) {
    // No thread to list with: the list says why instead of loading for ever.
    state.day_logs = std::string("Stopped unexpectedly: ") + error.what();
    state.day_logs_cell.reset();
    return;
  }
  state.day_logs_cell = std::move(cell);
}

}  // namespace haldora::cloud_browser::logs
