// The remote-storage settings of a configuration back into the project:
// each of the four single blocks, when present, replaces its account or
// settings and sets its switch; an absent block leaves them alone.

#include "haldora_config/load/network.hpp"

#include "haldora_model/accounts/values.hpp"
#include "load_reads.hpp"

namespace haldora_config::load::network {

namespace blocks = zvd::blocks;
using haldora_model::accounts::CloudAccount;
using haldora_model::accounts::FtpAccount;
using haldora_model::accounts::IpAddress;
using haldora_model::accounts::MobileAccount;
using haldora_model::accounts::WifiNetwork;

namespace {

using reads::text;

// Numbers keep their low bits.
template <class T>
T number(const blocks::ConfigBlock& block, std::string_view name) {
  // A number too wide for T loses its high bits: a stored 65557 read as a 16-bit port comes out as
  // 21.
  return reads::low<T>(reads::number(block, name));
}
// Tested on the whole number before any narrowing, so 256 still reads as 1, where a cut to one
// byte would have made it 0.
std::uint8_t flag(const blocks::ConfigBlock& block, std::string_view name) {
  return reads::number(block, name) != 0 ? 1 : 0;
}
// The cut to 32 bits comes first, then the division by 1000 drops the remainder: 1500 gives 1 and
// 999 gives 0.
std::uint32_t seconds(const blocks::ConfigBlock& block, std::string_view name) {
  return number<std::uint32_t>(block, name) / 1000;
}
// Same order as seconds(), with 60000 to the minute: 90000 gives 1, and anything below 60000 gives
// 0.
std::uint32_t minutes(const blocks::ConfigBlock& block, std::string_view name) {
  return number<std::uint32_t>(block, name) / 60000;
}
// Always an IPv4 address: the stored four bytes, or 0.0.0.0 for a value of
// any other kind.
IpAddress address(const blocks::ConfigBlock& block, std::string_view name) {
  IpAddress ip;
  // The length is set before the lookup, so a missing property and one of another kind both still
  // return a four-byte address.
  ip.length = 4;
  if (const auto* value = blocks::get_value(block.props, name)) {
    if (const auto* v4 = value->get_if<blocks::Ipv4>()) std::copy(v4->begin(), v4->end(), ip.bytes.begin());
  }
  return ip;
}

// Starts from a fresh account, and the caller assigns the result whole, so nothing of the
// project's previous account survives for a property the block lacks.
FtpAccount ftp_account(const blocks::ConfigBlock& block) {
  FtpAccount ftp;
  ftp.server_ip = text(block, "ServerIP");
  ftp.server_name = text(block, "ServerName");
  ftp.user = text(block, "User");
  ftp.password = text(block, "Pass");
  ftp.status_send_time = seconds(block, "StatusSendTime");
  ftp.configuration_check_time = seconds(block, "ConfigurationCheckTime");
  ftp.firmware_check_time = seconds(block, "FirmwareCheckTime");
  ftp.port = number<std::uint16_t>(block, "Port");
  ftp.automatic_firmware_update = flag(block, "AutomaticFirmwareUpdate");
  ftp.resume_supported = flag(block, "UploadResume");
  ftp.upload_all_logs_before_sleep = flag(block, "UploadAllLogsBeforeSleep");
  ftp.encrypted_password = flag(block, "EncryptPass");
  ftp.connection_option = number<std::uint8_t>(block, "ServerName_IP_Connection_Option");
  ftp.mode = number<std::uint8_t>(block, "Mode");
  ftp.type = number<std::uint8_t>(block, "Type");
  // Kept last because the helper is handed the account itself along with the stored name; whatever
  // it reads there has to be filled in by now.
  haldora_model::accounts::name_or_fallback(ftp, text(block, "Name"));
  return ftp;
}

// 1 and 2 are the other storage types; anything else is the first. A flag
// holding true reads as 1.
std::uint8_t s3_type(const blocks::ConfigBlock& block) {
  // Compared as the full 64-bit number: 257 gives type 0, while a cut to one byte first would have
  // given 1.
  const std::uint64_t value = reads::number(block, "S3Type");
  return value == 1 || value == 2 ? static_cast<std::uint8_t>(value) : 0;
}

CloudAccount cloud_account(const blocks::ConfigBlock& block) {
  CloudAccount cloud;
  cloud.endpoint = text(block, "EndPoint");
  cloud.bucket = text(block, "Bucket");
  cloud.region = text(block, "Region");
  cloud.access_key = text(block, "AccessKey");
  cloud.secret_key = text(block, "SecretKey");
  cloud.root_certificate = text(block, "RootCertificate");
  cloud.port = number<std::int32_t>(block, "ConnectionPort");
  cloud.configuration_check_time = seconds(block, "ConfigurationCheckTime");
  cloud.firmware_check_time = seconds(block, "FirmwareCheckTime");
  cloud.status_send_time = seconds(block, "StatusSendTime");
  // No property is read for this or for upload_logs below: the presence of the block is what
  // switches both on.
  cloud.enabled = 1;
  cloud.automatic_firmware_update = flag(block, "AutomaticFirmwareUpdate");
  cloud.encrypt_pass = flag(block, "EncryptPass");
  cloud.keep_log_files_on_device = flag(block, "KeepLogFilesOnDevice");
  cloud.upload_all_logs_before_sleep = flag(block, "UploadAllLogsBeforeSleep");
  cloud.upload_logs = 1;
  cloud.s3_type = s3_type(block);
  cloud.connection_type = number<std::uint8_t>(block, "ConnectionType");
  // Needs the fields above, s3_type first of all, because the helper works from the whole account.
  // Types 1 and 2 keep the endpoint text as stored.
  if (cloud.s3_type == 0) cloud.endpoint = haldora_model::accounts::endpoint_for_config(cloud);
  // The whole && expression is the condition of the ?: here. Type 1 with an encrypted password
  // gives 1; type 2 gives 0 whatever the password flag says.
  cloud.lock_encryption_selection = cloud.s3_type != 2 && cloud.encrypt_pass != 0 ? 1 : 0;
  cloud.label = cloud.bucket;
  return cloud;
}

// The time server is passed in because it is stored on the configuration block, not on the mobile
// block.
MobileAccount mobile_account(const blocks::ConfigBlock& block, const std::string& ntp_server) {
  MobileAccount mobile;
  mobile.apn = text(block, "APN");
  mobile.label = mobile.apn.empty() ? std::string("Mobile Config 1") : mobile.apn;
  mobile.user = text(block, "User");
  mobile.password = text(block, "Pass");
  mobile.ntp_server = ntp_server;
  mobile.no_communication_restart_timeout = minutes(block, "NoCommunicationRestartTimeOut");
  mobile.use_apn = flag(block, "UseAPN");
  mobile.real_time_source = number<std::uint8_t>(block, "RealTimeSource");
  return mobile;
}

WifiNetwork wifi_network(const blocks::ConfigBlock& block, const std::string& ntp_server) {
  WifiNetwork wifi;
  wifi.name = text(block, "Name");
  wifi.ssid = text(block, "SSID");
  wifi.psk = text(block, "PSK");
  wifi.ntp_server = ntp_server;
  wifi.timeout = minutes(block, "NoCommunicationRestartTimeOut");
  wifi.use_dhcp = flag(block, "UseDHCP");
  // The four addresses are read whether or not DHCP is on, so a static setup kept beside an active
  // DHCP flag is not lost.
  wifi.static_ip = address(block, "StaticIP");
  wifi.mask = address(block, "Mask");
  wifi.gateway = address(block, "Gateway");
  wifi.dns = address(block, "DNS");
  // Only an exact 1 selects the second storage type; 0, 2 or 257 all give 0.
  wifi.storage_type = reads::number(block, "RemoteStorageType") == 1 ? 1 : 0;
  wifi.security = number<std::uint8_t>(block, "SecurityType");
  wifi.real_time_source = number<std::uint8_t>(block, "RealTimeSource");
  return wifi;
}

}  // namespace

void load_network_settings(const blocks::ZvdConfig& config, haldora_model::project::Project& project) {
  auto& general = project.general;
  // One server name serves the whole configuration, so it is read once and copied into both the
  // mobile and the Wi-Fi settings.
  const std::string ntp_server = text(config.config_block, "NTPServer");
  if (config.ftp) {
    general.use_ftp = 1;
    general.ftp = ftp_account(*config.ftp);
  }
  // No use flag is set beside this one: the switch for cloud storage is the enabled field that
  // cloud_account() sets inside the account.
  if (config.s3) general.cloud = cloud_account(*config.s3);
  if (config.mobile) {
    general.mobile = mobile_account(*config.mobile, ntp_server);
    general.use_mobile = 1;
  }
  if (config.wifi) {
    general.wifi = wifi_network(*config.wifi, ntp_server);
    general.use_wifi = 1;
  }
}

}  // namespace haldora_config::load::network
