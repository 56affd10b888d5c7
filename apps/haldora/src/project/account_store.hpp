#pragma once
// The program's one account store: the cloud accounts, FTP accounts, mobile
// settings and Wi-Fi networks this PC keeps across projects. The project
// window owns it; every other window reaches it through these functions, so
// that an account saved in one window is what every other one reads in the
// same run, and what the next run reads back from the account files.

#include <filesystem>
#include <vector>

#include "haldora_model/accounts/store.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// Reads the account files of `folder` (UpdateFlags.txt in `ini_folder`)
// into the App's store, replacing what it held. An empty folder keeps the
// store in memory: nothing is ever written.
void load_account_store(app::App& app, const std::filesystem::path& folder, const std::filesystem::path& ini_folder);

// The store itself, for the windows that edit it in place (they save it
// with haldora_model::accounts::save_store after a change).
haldora_model::accounts::AccountStore& account_store(app::App& app);
const haldora_model::accounts::AccountStore& account_store(const app::App& app);

// The saved cloud accounts, in their order.
const std::vector<haldora_model::accounts::CloudAccount>& saved_cloud_accounts(const app::App& app);

}  // namespace haldora::project
