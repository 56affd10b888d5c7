#pragma once
// The connectivity records a project holds in its general settings and the
// account files store: the S3 (cloud) account, the FTP account, the
// mobile-network settings and the Wi-Fi network. Plain values; a copy is
// deep. Passwords, keys and secret keys are secrets: nothing in the program
// writes them to a log, a warning or a test's output, and every copy wipes
// them when it goes (copies go to workers and configuration builds; a
// record is copied where it would be moved, so none is left behind in a
// moved-from record either).

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/key_store.hpp"

namespace haldora_model::accounts {

// Overwrites a secret field's whole buffer as its record goes.
inline void wipe_secret_field(std::string& text) noexcept { platform::key_store::wipe(text.data(), text.capacity()); }
inline void wipe_secret_field(std::optional<std::string>& text) noexcept {
  if (text) wipe_secret_field(*text);
}

// The cloud storage (S3-compatible) account. A new project's account has
// every text empty, port 0, each interval 300 s, and only
// keep_log_files_on_device set (a fresh project never deletes recorded logs
// on its own). The account files start a record from other defaults
// (accounts::encoding::stored_cloud_account).
struct CloudAccount {
  std::string endpoint;
  std::string bucket;
  std::string region;
  std::string access_key;
  std::string secret_key;  // secret
  std::string root_certificate;
  std::string label;
  std::string json_file_path;
  std::string aes_key;  // key text that seals the secret key; secret
  std::int32_t port = 0;
  std::uint32_t status_send_time = 300;          // s
  std::uint32_t configuration_check_time = 300;  // s
  std::uint32_t firmware_check_time = 300;       // s
  std::uint8_t enabled = 0;                      // the S3 upload switch
  std::uint8_t automatic_firmware_update = 0;
  std::uint8_t encrypt_pass = 0;  // the secret key is stored sealed
  std::uint8_t keep_log_files_on_device = 1;
  std::uint8_t upload_all_logs_before_sleep = 0;
  std::uint8_t upload_logs = 0;
  std::uint8_t lock_encryption_selection = 0;
  std::uint8_t s3_type = 0;          // storage type: 0 AWS, 1 COMPATIBLE, 2 GCS
  std::uint8_t connection_type = 0;  // 0 PLAIN, 1 SSL
  ~CloudAccount() {
    wipe_secret_field(secret_key);
    wipe_secret_field(aes_key);
  }
  friend bool operator==(const CloudAccount&, const CloudAccount&) = default;
};

struct FtpAccount {
  std::string label;
  std::string server_ip;
  std::string server_name;
  std::string user;
  std::string password;  // secret
  std::string aes_key;   // key text that seals the password; secret
  std::uint32_t status_send_time = 0;          // s
  std::uint32_t configuration_check_time = 0;  // s
  std::uint32_t firmware_check_time = 0;       // s
  std::uint16_t port = 0;
  std::uint8_t automatic_firmware_update = 0;
  std::uint8_t upload_all_logs_before_sleep = 0;
  std::uint8_t encrypted_password = 0;  // not stored in the account files
  std::uint8_t connection_option = 0;   // 1: the server is addressed by its IP
  std::uint8_t mode = 0;
  std::uint8_t type = 0;  // FTP or FTPS
  std::uint8_t resume_supported = 0;
  ~FtpAccount() {
    wipe_secret_field(password);
    wipe_secret_field(aes_key);
  }
  friend bool operator==(const FtpAccount&, const FtpAccount&) = default;
};

struct MobileAccount {
  std::string label;
  std::string apn;
  std::string user;
  std::string password;  // secret
  std::string pin;       // secret
  std::string ntp_server;
  std::uint32_t no_communication_restart_timeout = 0;  // minutes
  std::uint8_t use_apn = 0;
  std::uint8_t use_pin = 0;
  std::uint8_t real_time_source = 0;  // 2: NTP
  std::uint8_t pin_size = 0;
  ~MobileAccount() {
    wipe_secret_field(password);
    wipe_secret_field(pin);
  }
  friend bool operator==(const MobileAccount&, const MobileAccount&) = default;
};

// An IPv4 (length 4) or IPv6 (length 16) address in network order; length 0
// when none is set.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};
  std::uint8_t length = 0;
  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// A new project has every text absent and every number and address 0.
struct WifiNetwork {
  std::optional<std::string> name;
  std::optional<std::string> ssid;
  std::optional<std::string> psk;  // secret
  std::optional<std::string> ntp_server;
  std::uint32_t timeout = 0;  // restart time-out, minutes
  IpAddress static_ip;
  IpAddress mask;
  IpAddress gateway;
  IpAddress dns;
  std::uint8_t use_dhcp = 0;
  std::uint8_t storage_type = 0;  // remote storage: 0 FTP, 1 S3
  std::uint8_t security = 0;
  std::uint8_t real_time_source = 0;
  ~WifiNetwork() { wipe_secret_field(psk); }
  friend bool operator==(const WifiNetwork&, const WifiNetwork&) = default;
};

// What a test framework or a debug print shows of a record: every field but
// the secrets, which appear as "<set>" or "<empty>".
void PrintTo(const CloudAccount& account, std::ostream* out);
void PrintTo(const FtpAccount& account, std::ostream* out);
void PrintTo(const MobileAccount& account, std::ostream* out);
void PrintTo(const WifiNetwork& network, std::ostream* out);

}  // namespace haldora_model::accounts
