/*
 * Hands out references to the one store inside app.project_window; a load assigns over that same
 * object, so a reference to the store stays good while references to single accounts have to be
 * fetched again.
 */
#include "project/account_store.hpp"

#include "app/app.hpp"

namespace haldora::project {

void load_account_store(app::App& app, const std::filesystem::path& folder, const std::filesystem::path& ini_folder) {
  app.project_window.account_store = haldora_model::accounts::load_store(folder, ini_folder);
}

haldora_model::accounts::AccountStore& account_store(app::App& app) { return app.project_window.account_store; }

const haldora_model::accounts::AccountStore& account_store(const app::App& app) {
  return app.project_window.account_store;
}

const std::vector<haldora_model::accounts::CloudAccount>& saved_cloud_accounts(const app::App& app) {
  return app.project_window.account_store.cloud_accounts;
}

}  // namespace haldora::project
