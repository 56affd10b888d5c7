#include <system_error>

#include "fenwyr_core/common.hpp"
#include "haldora_cli/console.hpp"
#include "haldora_cli/logger.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/wifi.hpp"
#include "kvusb/devices.hpp"

namespace haldora_cli::console {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
}  // namespace

// No console command streams live data: the logger's stream port is left
// alone.
SystemConsoleServices::SystemConsoleServices() : usb_(&kvusb::devices::system_devices()) {
  network_.stream_at_connect = false;
}

SystemConsoleServices::SystemConsoleServices(kvusb::devices::DeviceSource& usb,
                                             kolven_link::socket::SocketSettings network,
                                             std::filesystem::path key_folder)
    : usb_(&usb), network_(network), key_folder_(std::move(key_folder)) {
  network_.stream_at_connect = false;
}

OpenedLogger SystemConsoleServices::open_logger(const LoggerTarget& target) const {
  return std::visit(Overloaded{[&](const UsbTarget& usb) { return logger::open_usb_logger(*usb_, usb.serial); },
                               [&](const NetworkTarget& net) -> OpenedLogger {
                                 auto link = kolven_link::wifi::new_socket_logger(net.host, network_);
                                 if (!link) {
                                   return std::unexpected(
                                       net.host + ": " + kolven_link::error::fmt_link_error(link.error()));
                                 }
                                 return std::shared_ptr<kolven_link::LoggerLink>(std::move(*link));
                               }},
                    target);
}

std::shared_ptr<kolven_link::LoggerLink> SystemConsoleServices::reopen_logger(const LoggerTarget& target,
                                                                              std::string_view serial) const {
  if (std::holds_alternative<UsbTarget>(target)) return logger::reopen_usb_logger(*usb_, serial);
  auto link = open_logger(target);
  return link ? *link : nullptr;
}

OwnerKeyPtr SystemConsoleServices::default_unlock_key() const {
  namespace rsa_keys = haldora_services::rsa_keys;
  const rsa_keys::KeyPlace place = key_folder_.empty() ? rsa_keys::user_key_place() : rsa_keys::KeyPlace{key_folder_};
  if (place.data_folder.empty()) return nullptr;
  auto key = rsa_keys::export_owner_key(place.store(), rsa_keys::kActiveContainer);
  if (!key) return nullptr;
  return std::make_shared<const rsa_keys::OwnerKey>(std::move(*key));
}

std::optional<std::filesystem::path> SystemConsoleServices::program_folder() const {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::vector<std::filesystem::path> settings_candidates_in(const std::filesystem::path& program_data,
                                                          const std::filesystem::path& local) {
  const std::string maker(fenwyr_core::common::kMakerFolder);
  return {program_data / maker / "Settings" / "Haldora.xml", local / maker / "Haldora" / "Haldora.xml"};
}

std::vector<std::filesystem::path> SystemConsoleServices::settings_file_candidates() const {
  const auto folders = fenwyr_core::common::app_folders("Haldora");
  return settings_candidates_in(folders.program_data, folders.local);
}

}  // namespace haldora_cli::console
