#include "editors/cloud/look/accounts/state.hpp"

#include <iterator>

namespace haldora::editors::cloud::look::accounts {

std::size_t strip_index(SettingsPage page) {
  switch (page) {
    case kFtpPage:
      return 1;
    case kCloudPage:
      return 2;
    default:
      return 0;
  }
}

SettingsPage page_of_strip(std::size_t index) {
  if (index == 0) return kMobilePage;
  if (index == 1) return kFtpPage;
  return kCloudPage;
}

SettingsPage page_of_kind(std::uint8_t kind) {
  switch (kind) {
    case 1:
      return kFtpPage;
    case 2:
      return kCloudPage;
    default:
      return kMobilePage;
  }
}

MobileAccount new_mobile_account() {
  MobileAccount account;
  account.ntp_server = std::string(kNtpPoolHost);
  account.no_communication_restart_timeout = 1;
  account.real_time_source = 2;
  account.use_apn = 0;
  account.use_pin = 0;
  account.pin_size = 0;
  return account;
}

FtpAccount new_ftp_account() {
  FtpAccount account;
  account.port = 21;
  account.status_send_time = 300;
  account.configuration_check_time = 300;
  account.firmware_check_time = 300;
  account.mode = 1;
  account.type = 0;
  account.connection_option = 0;
  return account;
}

CloudAccount new_cloud_account() {
  CloudAccount account;
  account.port = 80;
  account.configuration_check_time = 300;
  account.firmware_check_time = 300;
  account.status_send_time = 300;
  account.upload_logs = 1;
  account.s3_type = 0;
  account.connection_type = 0;
  // The record's own default keeps logs on the device; a new account of
  // this editor starts with every flag but the upload off.
  account.enabled = 0;
  account.automatic_firmware_update = 0;
  account.encrypt_pass = 0;
  account.keep_log_files_on_device = 0;
  account.upload_all_logs_before_sleep = 0;
  account.lock_encryption_selection = 0;
  return account;
}

MobileAccount clone_mobile_account(const MobileAccount& account) { return account; }
FtpAccount clone_account_record(const FtpAccount& account) { return account; }

transfer::AccountTransferState clone_transfer_state(const transfer::AccountTransferState& state) {
  // The job slot and the opening cell are shared handles: the copy refers
  // to the same running jobs.
  return state;
}

CloudSettingsState clone_settings_state(const CloudSettingsState& state) { return state; }

namespace {
template <class Record>
void remove_at(std::vector<Record>& list, std::size_t index) {
  if (index < list.size()) list.erase(std::next(list.begin(), static_cast<std::ptrdiff_t>(index)));
}
}  // namespace

void remove_cloud_account(std::vector<CloudAccount>& list, std::size_t index) { remove_at(list, index); }
void remove_ftp_account(std::vector<FtpAccount>& list, std::size_t index) { remove_at(list, index); }
void remove_wifi_network(std::vector<WifiNetwork>& list, std::size_t index) { remove_at(list, index); }
void remove_mobile_account(std::vector<MobileAccount>& list, std::size_t index) { remove_at(list, index); }

}  // namespace haldora::editors::cloud::look::accounts

namespace haldora::common {
haldora_model::accounts::CloudAccount clone_cloud_account(const haldora_model::accounts::CloudAccount& account) {
  return account;
}
}  // namespace haldora::common
