// The accounts an opened or loaded project enables join the program's
// account store, so that the account editors offer them for other
// projects. A project never silently redirects or empties what the store
// holds: a cloud account is refreshed only when it points at the same
// bucket at the same endpoint, an empty secret leaves the stored one, and a
// credential file is taken over only when it names a file.

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora_model/accounts/store.hpp"
#include "project/jobs.hpp"
#include "project/send.hpp"

namespace haldora::project::jobs {

namespace {

namespace accounts = haldora_model::accounts;

// Trimmed, without trailing slashes: how a bucket or an endpoint is
// compared.
std::string_view place_text(std::string_view text) {
  text = fenwyr_core::unicode::trim(text);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

bool same_place(const accounts::CloudAccount& a, const accounts::CloudAccount& b) {
  using fenwyr_core::common::equals_ignore_ascii_case;
  return equals_ignore_ascii_case(place_text(a.bucket), place_text(b.bucket)) &&
         equals_ignore_ascii_case(place_text(a.endpoint), place_text(b.endpoint));
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void remember_ftp(accounts::AccountStore& store, const accounts::FtpAccount& ftp) {
  const bool known = std::ranges::any_of(store.ftp_accounts, [&](const auto& a) { return a.label == ftp.label; });
  if (known) return;
  accounts::FtpAccount copy = ftp;
  copy.aes_key.clear();
  // A password sealed for the project's key means nothing to the store.
  if (copy.encrypted_password != 0) {
    copy.password.clear();
    copy.encrypted_password = 0;
  }
  store.ftp_accounts.push_back(std::move(copy));
}

// The base followed by a space and the smallest free number.
std::string free_mobile_label(const std::vector<accounts::MobileAccount>& list, const std::string& base) {
  for (std::size_t n = 1;; ++n) {
    std::string label = base + " " + std::to_string(n);
    if (std::ranges::none_of(list, [&](const auto& a) { return a.label == label; })) return label;
  }
}

void remember_mobile(accounts::AccountStore& store, accounts::MobileAccount& mobile) {
  auto& list = store.mobile_settings;
  const auto same = std::ranges::find_if(list, [&](const auto& a) { return accounts::same_account_entry(a, mobile); });
  if (same != list.end()) {
    mobile.label = same->label;
    accounts::MobileAccount refreshed = mobile;
    if (refreshed.pin.empty()) {
      refreshed.pin = same->pin;
      refreshed.pin_size = same->pin_size;
      refreshed.use_pin = same->use_pin;
    }
    *same = std::move(refreshed);
    return;
  }
  if (std::ranges::any_of(list, [&](const auto& a) { return a.label == mobile.label; }))
    mobile.label = free_mobile_label(list, mobile.apn.empty() ? std::string("Mobile Config") : mobile.apn);
  list.push_back(mobile);
}

void remember_wifi(accounts::AccountStore& store, const accounts::WifiNetwork& wifi) {
  const bool known = std::ranges::any_of(store.wifi_networks, [&](const auto& n) { return n.name == wifi.name; });
  if (!known) store.wifi_networks.push_back(wifi);
}

void remember_cloud(accounts::AccountStore& store, accounts::CloudAccount& cloud) {
  auto& list = store.cloud_accounts;
  const auto same = std::ranges::find_if(list, [&](const auto& a) { return same_place(a, cloud); });
  if (same == list.end()) {
    cloud.label = accounts::unique_label(list, cloud.bucket, false, 0);
    accounts::CloudAccount copy = cloud;
    copy.aes_key.clear();
    list.push_back(std::move(copy));
    return;
  }
  cloud.label = same->label;
  // The credential file of this PC wins when it is there; the project's
  // own only when the stored one is not and the project's is.
  if (regular_file(same->json_file_path)) cloud.json_file_path = same->json_file_path;
  accounts::CloudAccount refreshed = cloud;
  refreshed.aes_key.clear();
  if (!regular_file(refreshed.json_file_path)) refreshed.json_file_path = same->json_file_path;
  // The stored secret stays with the form it is stored in.
  if (refreshed.secret_key.empty()) {
    refreshed.secret_key = same->secret_key;
    refreshed.encrypt_pass = same->encrypt_pass;
  }
  *same = std::move(refreshed);
}

}  // namespace

void remember_project_accounts(app::App& app) {
  ProjectWindowState& window = app.project_window;
  accounts::AccountStore& store = window.account_store;
  auto& general = window.project.general;
  const accounts::AccountLists before = accounts::clone_account_lists(store);
  if (general.use_ftp != 0 && general.ftp) remember_ftp(store, *general.ftp);
  if (general.use_mobile != 0 && general.mobile) remember_mobile(store, *general.mobile);
  if (general.use_wifi != 0) remember_wifi(store, general.wifi);
  if (general.cloud.enabled != 0) remember_cloud(store, general.cloud);
  if (accounts::clone_account_lists(store) == before) return;
  if (auto saved = accounts::save_store(store); !saved)
    set_status_error(app, i18n::Text::trf("Saving the cloud accounts failed: {}", i18n::Text::known(saved.error().text())));
}

}  // namespace haldora::project::jobs
