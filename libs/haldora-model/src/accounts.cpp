#include "haldora_model/accounts.hpp"

#include <ostream>
#include <string_view>

namespace haldora_model::accounts {
namespace {

std::string_view secret(const std::string& text) { return text.empty() ? "<empty>" : "<set>"; }
std::string_view secret(const std::optional<std::string>& text) {
  return text ? secret(*text) : "<absent>";
}
std::string_view plain(const std::optional<std::string>& text) { return text ? std::string_view(*text) : "<absent>"; }

}  // namespace

void PrintTo(const CloudAccount& a, std::ostream* out) {
  *out << "CloudAccount{label=" << a.label << " endpoint=" << a.endpoint << " bucket=" << a.bucket << " region=" << a.region
       << " access_key=" << a.access_key << " secret_key=" << secret(a.secret_key)
       << " aes_key=" << secret(a.aes_key) << " port=" << a.port << " enabled=" << int(a.enabled)
       << " s3_type=" << int(a.s3_type) << "}";
}

void PrintTo(const FtpAccount& a, std::ostream* out) {
  *out << "FtpAccount{label=" << a.label << " server_ip=" << a.server_ip << " server_name=" << a.server_name
       << " user=" << a.user << " password=" << secret(a.password) << " aes_key=" << secret(a.aes_key)
       << " port=" << a.port << "}";
}

void PrintTo(const MobileAccount& a, std::ostream* out) {
  *out << "MobileAccount{label=" << a.label << " apn=" << a.apn << " user=" << a.user
       << " password=" << secret(a.password) << " pin=" << secret(a.pin) << " ntp_server=" << a.ntp_server
       << "}";
}

void PrintTo(const WifiNetwork& n, std::ostream* out) {
  *out << "WifiNetwork{name=" << plain(n.name) << " ssid=" << plain(n.ssid) << " psk=" << secret(n.psk)
       << " ntp_server=" << plain(n.ntp_server) << " timeout=" << n.timeout << "}";
}

}  // namespace haldora_model::accounts
