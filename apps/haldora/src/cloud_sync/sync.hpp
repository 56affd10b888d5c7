#pragma once
// A networked Zod logger fetches config.zvc from its folder of the bucket
// whenever it connects to 4G and switches to it, so a configuration written
// to it over USB or the network lasts only until then unless the cloud copy
// is replaced too. This module finds out whether the logger has a cloud copy
// and whether it is the configuration about to be written, builds the
// questions and the outcome message, and replaces the copy (keeping the old
// one as a backup). The checks and replacements block: the send's jobs and
// the IMU mapping's threads run them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_model/credential_store.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "kolven_link/model.hpp"

namespace haldora::cloud_sync {

using haldora_model::accounts::CloudAccount;
using haldora_services::imu::zvc::ConfigIdentifier;
using kolven_link::LoggerModel;

inline constexpr std::string_view kDialogTitle = "Cloud configuration";

// Where one logger's cloud copy lives and the login that reaches it.
struct CloudSyncTarget {
  CloudAccount account;
  std::string bucket;  // trimmed
  std::string folder;  // trimmed of white space and NUL characters
  std::string login;   // where the keys came from, for the user
  friend bool operator==(const CloudSyncTarget&, const CloudSyncTarget&) = default;
};

namespace sync_status {
struct NotApplicable {
  friend bool operator==(const NotApplicable&, const NotApplicable&) = default;
};
struct NoCloudCopy {
  CloudSyncTarget target;
  friend bool operator==(const NoCloudCopy&, const NoCloudCopy&) = default;
};
struct Same {
  CloudSyncTarget target;
  friend bool operator==(const Same&, const Same&) = default;
};
struct Differs {
  CloudSyncTarget target;
  std::string name;                       // "(unnamed)" when unreadable
  std::vector<std::uint8_t> bytes;        // the cloud copy
  std::optional<std::string> modified;    // local time, "%d %b %Y %H:%M"
  ConfigIdentifier identifier{};          // zeros when unreadable
  friend bool operator==(const Differs&, const Differs&) = default;
};
struct CannotCheck {
  std::string location;  // "<bucket>/<folder>/config.zvc"
  std::string reason;
  bool offer_key_import = false;
  friend bool operator==(const CannotCheck&, const CannotCheck&) = default;
};
}  // namespace sync_status

using CloudSyncStatus = std::variant<sync_status::NotApplicable, sync_status::NoCloudCopy, sync_status::Same,
                                     sync_status::Differs, sync_status::CannotCheck>;

// The answers of the cloud dialogs.
enum class CloudSyncChoice : std::uint8_t {
  UpdateLoggerAndCloud = 0,
  LoggerOnly = 1,
  SaveFileForBucketOwner = 2,
  ImportKey = 3,
  Retry = 4,
  Close = 5,
  Cancel = 6,
};

// The button label of an answer ("Close" is labelled "OK" in the success
// message, which sets its own label).
std::string_view choice_label(CloudSyncChoice choice);

// What the calling window shows in its modal dialog. Kind 1 the success
// message, 2 the questions, 3 the failure message.
struct CloudSyncDialog {
  std::string title;
  std::string body;
  std::vector<std::pair<CloudSyncChoice, std::string>> buttons;
  std::uint8_t kind = 0;
  friend bool operator==(const CloudSyncDialog&, const CloudSyncDialog&) = default;
};

// The backup's file name, or the failure message.
using ReplaceResult = std::expected<std::string, std::string>;

// Whether the logger has a cloud copy of its configuration and whether it
// is `configuration`. Blocking: reads the credential store and makes one
// storage request. The overload without a store uses the process-wide one.
CloudSyncStatus cloud_target_from_config(std::span<const std::uint8_t> configuration, std::string_view folder,
                                         std::span<const CloudAccount> saved, LoggerModel model);
CloudSyncStatus cloud_target_from_config(std::span<const std::uint8_t> configuration, std::string_view folder,
                                         std::span<const CloudAccount> saved, LoggerModel model,
                                         const std::optional<haldora_model::credential_store::CredentialStore>& store);

// The question before writing to the logger; none when nothing needs asking.
std::optional<CloudSyncDialog> cloud_conflict_prompt(const CloudSyncStatus& status,
                                                     std::string_view new_configuration_name);

// Keeps the old copy as "config_backup_<local %Y%m%d_%H%M%S>.zvc", writes the
// new one as config.zvc and reads it back. Blocking; three requests.
ReplaceResult replace_cloud_configuration(const CloudSyncTarget& target, std::span<const std::uint8_t> old_copy,
                                          std::span<const std::uint8_t> new_configuration);
ReplaceResult replace_cloud_configuration(const CloudSyncTarget& target, std::span<const std::uint8_t> old_copy,
                                          std::span<const std::uint8_t> new_configuration,
                                          std::chrono::system_clock::time_point now);

// The message after a replacement.
CloudSyncDialog update_outcome_message(const ReplaceResult& result, std::string_view configuration_name);

// A storage failure as one short sentence for the user.
std::string cloud_error_sentence(std::string_view error);

}  // namespace haldora::cloud_sync
