#pragma once
// The cloud logs pane's listings: the logs of the selected day.

#include "haldora/cloud_browser/state.hpp"

namespace haldora::cloud_browser::logs {

// Lists the logs of the selected day on a thread of its own. Every call is a
// new request (the listing generation rises); without a connection or a
// selected day nothing else happens.
void reload_day_logs(CloudBrowserState& state);

}  // namespace haldora::cloud_browser::logs
