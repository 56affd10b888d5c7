#include "haldora_model/accounts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "haldora_model/project.hpp"

namespace {

namespace ha = haldora_model::accounts;

template <class T>
std::string printed(const T& value) {
  std::ostringstream out;
  ha::PrintTo(value, &out);
  return out.str();
}

TEST(Accounts, NewRecordsAreEmpty) {
  const ha::FtpAccount ftp;
  EXPECT_TRUE(ftp.password.empty() && ftp.aes_key.empty() && ftp.label.empty());
  EXPECT_EQ(ftp.port, 0u);
  const ha::WifiNetwork wifi;
  EXPECT_FALSE(wifi.name || wifi.ssid || wifi.psk || wifi.ntp_server);
  EXPECT_EQ(wifi.static_ip, ha::IpAddress{});
  EXPECT_EQ(wifi.timeout, 0u);
}

// Secrets never show when a record is printed (test failures, debug logs).
TEST(Accounts, PrintingHidesSecrets) {
  ha::CloudAccount cloud;
  cloud.endpoint = "https://s3.example.net";
  cloud.secret_key = "S3-SECRET-VALUE";
  cloud.aes_key = "AES-KEY-TEXT";
  ha::FtpAccount ftp;
  ftp.user = "logger";
  ftp.password = "FTP-PASSWORD";
  ftp.aes_key = "FTP-AES-KEY";
  ha::MobileAccount mobile;
  mobile.apn = "internet";
  mobile.password = "MOBILE-PASSWORD";
  mobile.pin = "9876";
  ha::WifiNetwork wifi;
  wifi.ssid = "garage";
  wifi.psk = "WIFI-PSK";

  const std::string all = printed(cloud) + printed(ftp) + printed(mobile) + printed(wifi);
  for (const char* secret : {"S3-SECRET-VALUE", "AES-KEY-TEXT", "FTP-PASSWORD", "FTP-AES-KEY", "MOBILE-PASSWORD",
                             "9876", "WIFI-PSK"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  for (const char* shown : {"https://s3.example.net", "logger", "internet", "garage", "<set>"}) {
    EXPECT_NE(all.find(shown), std::string::npos) << shown;
  }
  EXPECT_NE(printed(ha::WifiNetwork{}).find("psk=<absent>"), std::string::npos);
  EXPECT_NE(printed(ha::CloudAccount{}).find("secret_key=<empty>"), std::string::npos);
  // The test framework picks the same printers, also inside the project's
  // general settings and its preserved configuration text.
  EXPECT_EQ(testing::PrintToString(ftp).find("FTP-PASSWORD"), std::string::npos);
  haldora_model::project::ProjectGeneral general;
  general.encryption_key = "LOG-KEY-1234";
  general.ftp = ftp;
  general.cloud = cloud;
  const std::string g = testing::PrintToString(general);
  for (const char* secret : {"LOG-KEY-1234", "FTP-PASSWORD", "S3-SECRET-VALUE"}) {
    EXPECT_EQ(g.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(g.find("encryption_key=<set>"), std::string::npos) << g;
  const haldora_model::project::PreservedConfiguration preserved{"<KOLVENCONFIG EncryptKey=\"LOG-KEY-1234\"/>", {}};
  EXPECT_EQ(testing::PrintToString(preserved).find("LOG-KEY"), std::string::npos);
}

// Records are copied to configuration builds, sync targets and workers; each
// copy must wipe its secrets as it goes. A secret short enough to live inside
// the string object itself shows whether the record's own bytes are left
// holding it once the record is gone.
constexpr std::string_view kShortSecret = "hunter2";
constexpr std::string_view kSecretTail = "unter2";

template <class Record>
bool leaves_secret_behind(const std::function<void(Record&)>& set_secret) {
  alignas(Record) unsigned char room[sizeof(Record)];
  Record* record = std::construct_at(reinterpret_cast<Record*>(room));
  set_secret(*record);
  const auto holds = [&](std::string_view text) {
    return std::search(room, room + sizeof room, text.begin(), text.end()) != room + sizeof room;
  };
  EXPECT_TRUE(holds(kShortSecret)) << "the secret is not kept in the record itself";
  std::destroy_at(record);
  return holds(kSecretTail);
}

TEST(Accounts, AGoneRecordLeavesNoneOfItsSecretsInItsBytes) {
  const std::string secret(kShortSecret);
  struct Case {
    const char* field;
    std::function<bool()> leaves;
  };
  const Case cases[] = {
      {"cloud secret key", [&] { return leaves_secret_behind<ha::CloudAccount>([&](auto& r) { r.secret_key = secret; }); }},
      {"cloud AES key", [&] { return leaves_secret_behind<ha::CloudAccount>([&](auto& r) { r.aes_key = secret; }); }},
      {"FTP password", [&] { return leaves_secret_behind<ha::FtpAccount>([&](auto& r) { r.password = secret; }); }},
      {"FTP AES key", [&] { return leaves_secret_behind<ha::FtpAccount>([&](auto& r) { r.aes_key = secret; }); }},
      {"mobile password", [&] { return leaves_secret_behind<ha::MobileAccount>([&](auto& r) { r.password = secret; }); }},
      {"mobile PIN", [&] { return leaves_secret_behind<ha::MobileAccount>([&](auto& r) { r.pin = secret; }); }},
      {"Wi-Fi key", [&] { return leaves_secret_behind<ha::WifiNetwork>([&](auto& r) { r.psk = secret; }); }},
      {"project encryption key",
       [&] { return leaves_secret_behind<haldora_model::project::ProjectGeneral>([&](auto& r) { r.encryption_key = secret; }); }},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.leaves()) << c.field;
}

}  // namespace
