// Looking in a networked logger's cloud folder before an IMU mapping write,
// on a thread of its own: the configuration sync finds the bucket, the login
// and the copy there; this side turns its finding into the write road's and
// hands it back through the session's cell.

#include <exception>
#include <system_error>
#include <thread>

#include "haldora_services/cloud_pending.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "platform/worker.hpp"

namespace haldora::imu_mapping {

CloudCheckResult check_result_of(cloud_sync::CloudSyncStatus status) {
  namespace found = cloud_sync::sync_status;
  return std::visit(
      [](auto& r) -> CloudCheckResult {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, found::NotApplicable>) {
          return cloud_found::NotUsed{};
        } else if constexpr (std::is_same_v<T, found::NoCloudCopy>) {
          return cloud_found::NoConfiguration{r.target.bucket, r.target.folder, r.target.login};
        } else if constexpr (std::is_same_v<T, found::Same>) {
          return cloud_found::Same{r.target.bucket, r.target.folder, r.target.login};
        } else if constexpr (std::is_same_v<T, found::Differs>) {
          cloud_found::Different different;
          different.bucket = r.target.bucket;
          different.folder = r.target.folder;
          different.account = r.target.login;
          different.bytes = std::move(r.bytes);
          different.name = std::move(r.name);
          different.modified = std::move(r.modified);
          different.target = std::move(r.target);
          return different;
        } else {
          return cloud_found::CannotLook{std::move(r.location), std::move(r.reason), r.offer_key_import};
        }
      },
      status);
}

bool start_cloud_check(ImuMappingSession& s, const std::vector<std::uint8_t>& bytes) {
  auto cell = std::make_shared<CloudCheckCell>();
  if (!platform::worker::start_worker(
          "Cloud check",
          [bytes, serial = s.serial.value_or(std::string()), accounts = s.cloud_accounts, model = s.connected_model,
           gui = s.gui_context, cell, keys = credential_store_for_keys()]() mutable {
            cloud_sync::cloud_folder_check(std::move(bytes), std::move(serial), std::move(accounts), std::move(model),
                                           std::move(gui), cell, std::move(keys));
          },
          nullptr))
    return false;
  s.cloud_check = std::move(cell);
  return true;
}

void install_cloud_check_step(ImuStepHooks& hooks) {
  if (!hooks.start_cloud_check) hooks.start_cloud_check = start_cloud_check;
  // The pane's frame step of the check: a finished check asks its question
  // (or lets the waiting write go on).
  if (!hooks.cloud_check) hooks.cloud_check = [](ImuMappingSession& s, const ImuPaneContext&) { poll_cloud_check(s); };
}

}  // namespace haldora::imu_mapping

namespace haldora::cloud_sync {

void cloud_folder_check(std::vector<std::uint8_t> configuration, std::string serial,
                        std::vector<haldora_model::accounts::CloudAccount> accounts, std::uint8_t model,
                        gui::GuiContextHandle gui, std::shared_ptr<imu_mapping::CloudCheckCell> cell,
                        std::optional<haldora_model::credential_store::CredentialStore> store) {
  // Any code that is not one of the three known models is looked at as an
  // unknown one (the folder name then decides).
  const LoggerModel as_model = model <= static_cast<std::uint8_t>(LoggerModel::Unknown)
                                   ? static_cast<LoggerModel>(model)
                                   : LoggerModel::Unknown;
  imu_mapping::CloudCheckResult result = imu_mapping::cloud_found::NotUsed{};
  try {
    result = imu_mapping::check_result_of(cloud_target_from_config(configuration, serial, accounts, as_model, store));
  } catch (...) {
    result = imu_mapping::cloud_found::CannotLook{
        serial + "/config.zvc", "Stopped unexpectedly: " + haldora_services::panic_message(std::current_exception()),
        false};
  }
  configuration.clear();
  accounts.clear();
  store.reset();
  {
    std::lock_guard lock(cell->lock);
    cell->result = std::move(result);
  }
  if (gui) gui->request_repaint();
}

}  // namespace haldora::cloud_sync
