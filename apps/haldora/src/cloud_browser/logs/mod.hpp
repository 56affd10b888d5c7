#pragma once
// The cloud logs pane's listings: pointing the pane at a logger folder with
// its days listed, and the logs of the selected day.

#include <functional>
#include <memory>
#include <string>

#include "cloud_browser/state.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora::cloud_browser::logs {

// "<provider>|<endpoint>|<bucket>|<region>": tells whether the pane already
// shows this account.
std::string account_key(const haldora_model::accounts::CloudAccount& account);

// CAN buses 0 to 3 and LIN buses 0 and 1 get an entry where none exists;
// earlier choices stay.
void ensure_bus_entries(CloudBrowserState& state);

// Makes the pane's listings over a connection. Empty (the default): the
// real bucket. Tests put fakes in place; set it only while no listing starts.
using CloudListerFactory = std::function<std::shared_ptr<CloudLister>(const haldora_services::s3::S3Client&)>;
void use_lister_factory(CloudListerFactory factory);

// The listings over a connection.
std::shared_ptr<CloudLister> lister_for(const haldora_services::s3::S3Client& client);

// Points the pane at `folder` of `account` and lists its days. The same
// folder of an equal account again, without `refresh`, changes nothing
// while its days are listed, being listed or failed: a failed listing waits
// for Refresh instead of starting again every frame. Another folder or
// account stops a running download and starts the pane afresh, keeping the
// download options and the bus databases.
void open_logger_logs(CloudBrowserState& state, const haldora_model::accounts::CloudAccount& account,
                      const std::string& folder, bool refresh);

// Lists the logs of the selected day on a thread of its own. Every call is a
// new request (the listing generation rises); without a connection or a
// selected day nothing else happens.
void reload_day_logs(CloudBrowserState& state);

}  // namespace haldora::cloud_browser::logs
