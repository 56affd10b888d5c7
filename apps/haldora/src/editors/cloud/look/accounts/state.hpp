#pragma once
// The Cloud Settings editor's data: which page is shown, the entry being
// edited, and the window state that lives in the GUI context memory between
// frames. Also the small list operations the editor applies to the store.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editors/cloud/look/storage_test.hpp"
#include "editors/cloud/look/transfer.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_model/accounts/store.hpp"

namespace haldora::editors::cloud::look::accounts {

using haldora_model::accounts::AccountStore;
using haldora_model::accounts::CloudAccount;
using haldora_model::accounts::FtpAccount;
using haldora_model::accounts::MobileAccount;
using haldora_model::accounts::WifiNetwork;

// 0 Mobile, 1 Wi-Fi (never shown), 2 FTP Settings, 3 Cloud Storage.
using SettingsPage = std::uint8_t;
inline constexpr SettingsPage kMobilePage = 0;
inline constexpr SettingsPage kWifiPage = 1;
inline constexpr SettingsPage kFtpPage = 2;
inline constexpr SettingsPage kCloudPage = 3;
// No page asked for.
inline constexpr std::uint8_t kNoPageRequest = 255;

// The strip shows Mobile, FTP Settings, Cloud Storage.
std::size_t strip_index(SettingsPage page);
SettingsPage page_of_strip(std::size_t index);
// The Cloud Settings window's kind (0 Mobile, 1 FTP, 2 Cloud Storage).
SettingsPage page_of_kind(std::uint8_t kind);

// The public NTP pool's host name that new mobile settings use.
inline constexpr std::string_view kNtpPoolHost = "pool.ntp.org";

// One entry being edited: the list position it was opened from (none: a new
// entry), the entry as it was then, and the edited copy. OK replaces the
// entry still equal to `opened`, so an edit never overwrites another entry
// after the list changed under it.
template <class Record>
struct EditedEntry {
  std::optional<std::size_t> index;
  Record opened;
  Record record;
};
using MobileCopy = EditedEntry<MobileAccount>;
using FtpCopy = EditedEntry<FtpAccount>;
using CloudCopy = EditedEntry<CloudAccount>;
using AccountWorkingCopy = std::variant<std::monostate, MobileCopy, FtpCopy, CloudCopy>;

struct CloudSettingsState {
  std::optional<std::size_t> selection;
  SettingsPage page = kMobilePage;
  bool page_fixed = false;
  AccountWorkingCopy working_copy;
  // What was typed in the port box; none shows the stored port.
  std::optional<std::string> port_text;
  ServiceKeyPickState pick;
  StorageTestState storage_test;
  bool delete_requested = false;
  std::optional<std::string> notice;
};

// New entries.
MobileAccount new_mobile_account();
FtpAccount new_ftp_account();
CloudAccount new_cloud_account();

// Field-by-field copies of stored entries.
MobileAccount clone_mobile_account(const MobileAccount& account);
FtpAccount clone_account_record(const FtpAccount& account);

// Copies of the two states; the running jobs' slots are shared, not copied.
transfer::AccountTransferState clone_transfer_state(const transfer::AccountTransferState& state);
CloudSettingsState clone_settings_state(const CloudSettingsState& state);

// Removes the entry at `index` (below the list's length); later entries move
// up by one.
void remove_cloud_account(std::vector<CloudAccount>& list, std::size_t index);
void remove_ftp_account(std::vector<FtpAccount>& list, std::size_t index);
void remove_wifi_network(std::vector<WifiNetwork>& list, std::size_t index);
void remove_mobile_account(std::vector<MobileAccount>& list, std::size_t index);

// Where OK writes an edited entry: the position it was opened from while
// that entry is still as it was opened, else the first entry still equal to
// it, else none (appended).
template <class Record>
std::optional<std::size_t> replaced_position(const std::vector<Record>& list, const EditedEntry<Record>& edited) {
  if (!edited.index) return std::nullopt;
  if (*edited.index < list.size() && list[*edited.index] == edited.opened) return edited.index;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == edited.opened) return i;
  }
  return std::nullopt;
}

}  // namespace haldora::editors::cloud::look::accounts

namespace haldora::editors::cloud {
using look::accounts::clone_account_record;
using look::accounts::clone_settings_state;
using look::accounts::clone_transfer_state;
}  // namespace haldora::editors::cloud

namespace haldora::common {
haldora_model::accounts::CloudAccount clone_cloud_account(const haldora_model::accounts::CloudAccount& account);
}  // namespace haldora::common
