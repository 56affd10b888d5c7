// The remote-storage blocks: FTP, mobile network, S3 and Wi-Fi, each in its
// own slot of the context, with the FTP password and the S3 secret key
// sealed under their key texts.

#include "haldora_config/build/network.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fenwyr_core/unicode.hpp"
#include "haldora_config/rx.hpp"
#include "haldora_model/accounts/values.hpp"
#include "haldora_model/aes_gcm.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using haldora_model::accounts::CloudAccount;
using haldora_model::accounts::FtpAccount;
using haldora_model::accounts::IpAddress;
using haldora_model::accounts::MobileAccount;
using haldora_model::accounts::WifiNetwork;
using rx::PropWrite;

namespace {

// Each remote-storage kind has its own block version, so one layout can move on without touching
// the others.
constexpr std::uint16_t kFtpVersion = 5;
constexpr std::uint16_t kMobileVersion = 1;
constexpr std::uint16_t kS3Version = 3;
constexpr std::uint16_t kWifiVersion = 1;

// Units in milliseconds, passed to write_millis: the check and status times are kept in seconds,
// the restart time-outs in minutes.
constexpr std::uint64_t kSecond = 1000;
constexpr std::uint64_t kMinute = 60000;

// A key text made up only of white space counts as no key.
bool blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

// The count and then the text; a count wider than its property is Limit.
Result<> write_text(blocks::ConfigBlock& block, std::string_view count, std::string_view name, std::string_view text) {
  return rx::set_props(block, {{count, rx::text_size(text)}, {name, PropValue::text(std::string(text))}});
}

// Seconds or minutes in milliseconds; a value past 32 bits is Limit rather
// than its low bits.
Result<> write_millis(blocks::ConfigBlock& block, std::string_view name, std::uint64_t value, std::uint64_t unit) {
  // Multiplied in 64 bits so that the check sees the true product. In seconds, 4294967 still fits
  // as 4294967000 ms and 4294968 is refused; in minutes the last value that fits is 71582.
  const std::uint64_t millis = value * unit;
  if (millis > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(rx::limit(block, fmt::format("{} cannot hold {} ms (at most 4294967295)", name, millis)));
  }
  return rx::set_prop(block, name, PropValue::u32(static_cast<std::uint32_t>(millis)));
}

PropValue address(const IpAddress& ip) {
  blocks::Ipv4 v4{};
  if (ip.length == 4) std::copy_n(ip.bytes.begin(), 4, v4.begin());
  return PropValue::ipv4(v4);
}

// The block takes a UID from the context but is not added to context.blocks; the caller has to put
// it in its slot.
Result<blocks::ConfigBlock> new_slot_block(BuildContext& context, std::uint16_t kind, std::uint16_t version) {
  auto uid = rx::next_uid(context, kind);
  if (!uid) return std::unexpected(std::move(uid.error()));
  return rx::new_block(kind, version, *uid);
}

// Keys made from key texts, derived once per build and wiped at its end
// (each derivation is 100,000 PBKDF2 rounds).
class Sealer {
 public:
  Sealer() = default;
  // Not copyable, so the derived keys and their texts exist in one map that the destructor can
  // wipe.
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;
  ~Sealer() {
    // The key texts are passwords too: each node is taken out so that its
    // text can be wiped along with the key.
    while (!keys_.empty()) {
      // Keys inside a map are const; taking the node out is what makes the text writable.
      auto node = keys_.extract(keys_.begin());
      // Wiped over its capacity, not just its size, so that bytes beyond the current end of the
      // string go too.
      OPENSSL_cleanse(node.key().data(), node.key().capacity());
      OPENSSL_cleanse(node.mapped().data(), node.mapped().size());
    }
  }

  // The secret as it goes into the configuration: empty stays empty, a
  // blank key text leaves it as stored, a text already sealed under the key
  // stays, anything else is sealed.
  Result<std::string> seal(std::string_view secret, std::string_view key_text) {
    // Handled before the key is looked at, so an empty secret never costs a derivation.
    if (secret.empty()) return std::string();
    if (blank(key_text)) return std::string(secret);
    auto found = keys_.find(key_text);
    if (found == keys_.end()) {
      // A failed derivation is reported as Credential and leaves nothing in the map.
      auto key = haldora_model::aes_gcm::key_from_text(key_text);
      if (!key) return std::unexpected(ConfigBuildError(error::Credential{key.error().text()}));
      found = keys_.emplace(std::string(key_text), *key).first;
      // The map now holds its own copy of the key, so the local one is wiped at once instead of
      // being left on the stack.
      OPENSSL_cleanse(key->data(), key->size());
    }
    auto sealed = haldora_model::aes_gcm::seal_unless_sealed(secret, found->second);
    if (!sealed) return std::unexpected(ConfigBuildError(error::Credential{sealed.error().text()}));
    return std::move(*sealed);
  }

 private:
  // The transparent comparison lets find take the string_view directly, without making another
  // std::string of the key text that would also need wiping.
  std::map<std::string, haldora_model::aes_gcm::Key, std::less<>> keys_;
};

// Wipes a secret as it goes into a block, sealed or not, on every way out.
struct SecretWipe {
  // Refers to the result it guards, so it must be declared after that result: locals are destroyed
  // in reverse order, and the wipe then runs while the text still exists. A result holding an
  // error has nothing to wipe.
  Result<std::string>& text;
  ~SecretWipe() {
    if (text) OPENSSL_cleanse(text->data(), text->capacity());
  }
};

// Fills the FTP block from the account; the first property that cannot be written ends it with an
// error and no block.
Result<blocks::ConfigBlock> ftp_block(BuildContext& context, const FtpAccount& ftp, Sealer& sealer) {
  auto made = new_slot_block(context, kind::kFtp, kFtpVersion);
  if (!made) return made;
  // Refers into made, so returning made at the end returns everything written through block.
  blocks::ConfigBlock& block = *made;
  if (auto r = rx::set_props(block, {{"AutomaticFirmwareUpdate", PropValue::boolean(ftp.automatic_firmware_update != 0)}});
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_millis(block, "ConfigurationCheckTime", ftp.configuration_check_time, kSecond); !r)
    return std::unexpected(r.error());
  if (auto r = write_millis(block, "FirmwareCheckTime", ftp.firmware_check_time, kSecond); !r)
    return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "Mode", PropValue::u8(ftp.mode)); !r) return std::unexpected(r.error());
  // The sealer is shared with the S3 block, so an account with the same key text does not pay for
  // a second derivation.
  auto password = sealer.seal(ftp.password, ftp.aes_key);
  // Declared before the error check and the writes, so every return below wipes this copy of the
  // password. The copy inside the block is not affected.
  const SecretWipe wipe_password{password};
  if (!password) return std::unexpected(std::move(password.error()));
  if (auto r = write_text(block, "PassSize", "Pass", *password); !r) return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "Port", PropValue::u16(ftp.port)); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "ServerIPSize", "ServerIP", ftp.server_ip); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "ServerNameSize", "ServerName", ftp.server_name); !r) return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "ServerName_IP_Connection_Option", PropValue::u8(ftp.connection_option)); !r)
    return std::unexpected(r.error());
  if (auto r = write_millis(block, "StatusSendTime", ftp.status_send_time, kSecond); !r) return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "Type", PropValue::u8(ftp.type)); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "UserSize", "User", ftp.user); !r) return std::unexpected(r.error());
  // A key text that is not blank sets the flag. Without one the password went in as stored, so
  // outside compat mode, and only if the account says it is encrypted, the text itself decides.
  // With a blank key in compat mode the flag is false.
  bool encrypted = !blank(ftp.aes_key);
  if (!encrypted && !context.compat && ftp.encrypted_password != 0)
    encrypted = haldora_model::aes_gcm::looks_sealed_any(*password);
  if (auto r = rx::set_props(block, {{"EncryptPass", PropValue::boolean(encrypted)},
                                     {"UploadResume", PropValue::boolean(false)}});
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_text(block, "NameSize", "Name", ftp.label); !r) return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "UploadAllLogsBeforeSleep", PropValue::boolean(ftp.upload_all_logs_before_sleep != 0));
      !r) {
    return std::unexpected(r.error());
  }
  return made;
}

// Takes the account as non-const because the endpoint may be replaced in it below.
Result<blocks::ConfigBlock> s3_block(BuildContext& context, CloudAccount& cloud, Sealer& sealer) {
  auto made = new_slot_block(context, kind::kS3, kS3Version);
  if (!made) return made;
  blocks::ConfigBlock& block = *made;
  if (auto r = rx::set_props(block, {{"AutomaticFirmwareUpdate", PropValue::boolean(cloud.automatic_firmware_update != 0)}});
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_millis(block, "ConfigurationCheckTime", cloud.configuration_check_time, kSecond); !r)
    return std::unexpected(r.error());
  if (auto r = write_millis(block, "FirmwareCheckTime", cloud.firmware_check_time, kSecond); !r)
    return std::unexpected(r.error());
  if (auto r = write_millis(block, "StatusSendTime", cloud.status_send_time, kSecond); !r)
    return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "S3Type", PropValue::u8(cloud.s3_type)); !r) return std::unexpected(r.error());
  // For type 0 the endpoint is worked out from the account and kept in the project too; other
  // types use the endpoint as entered. This must come before the EndPoint write.
  if (cloud.s3_type == 0) cloud.endpoint = haldora_model::accounts::endpoint_for_config(cloud);
  if (auto r = write_text(block, "EndPointSize", "EndPoint", cloud.endpoint); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "BucketSize", "Bucket", cloud.bucket); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "RegionSize", "Region", cloud.region); !r) return std::unexpected(r.error());
  if (auto r = rx::set_props(block, {{"ConnectionType", PropValue::u8(cloud.connection_type)},
                                     {"ConnectionPort", PropValue::i32(cloud.port)}});
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_text(block, "AccessKeySize", "AccessKey", cloud.access_key); !r) return std::unexpected(r.error());
  auto secret = sealer.seal(cloud.secret_key, cloud.aes_key);
  // Placed right after seal for the same reason as in ftp_block: each later return wipes the local
  // secret.
  const SecretWipe wipe_secret{secret};
  if (!secret) return std::unexpected(std::move(secret.error()));
  if (auto r = write_text(block, "SecretKeySize", "SecretKey", *secret); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "RootCertificateSize", "RootCertificate", cloud.root_certificate); !r)
    return std::unexpected(r.error());
  // Decided from the account, not from the text just produced. The fallback below covers a secret
  // that was stored sealed and has no key text: it needs compat off, encrypt_pass set, and a text
  // that looks sealed.
  bool encrypted = haldora_model::accounts::will_seal_secret(cloud);
  if (!encrypted && !context.compat && cloud.encrypt_pass != 0 && blank(cloud.aes_key))
    encrypted = haldora_model::aes_gcm::looks_sealed(*secret);
  if (auto r = rx::set_props(block, {{"EncryptPass", PropValue::boolean(encrypted)},
                                     {"KeepLogFilesOnDevice", PropValue::boolean(cloud.keep_log_files_on_device != 0)},
                                     {"UploadAllLogsBeforeSleep", PropValue::boolean(cloud.upload_all_logs_before_sleep != 0)}});
      !r) {
    return std::unexpected(r.error());
  }
  return made;
}

// Takes the result of a block maker directly, so an error from making the block and one from
// placing it come back the same way.
Result<> place(BuildContext& context, Result<blocks::ConfigBlock> made) {
  if (!made) return std::unexpected(std::move(made.error()));
  auto placed = place_block(context, std::move(*made));
  if (!placed) return std::unexpected(std::move(placed.error()));
  return {};
}

}  // namespace

// FTP, mobile, S3 and Wi-Fi blocks go into their single slots, and the returned position is then
// empty. Any other kind joins context.blocks and its position is returned.
Result<std::optional<std::size_t>> place_block(BuildContext& context, blocks::ConfigBlock block) {
  std::optional<blocks::ConfigBlock>* slot = nullptr;
  switch (block.kind) {
    // Assigning to a slot replaces what was there, so placing a second block of the same kind
    // leaves only the later one.
    case kind::kFtp: slot = &context.ftp; break;
    case kind::kMobile: slot = &context.mobile; break;
    case kind::kS3: slot = &context.s3; break;
    case kind::kWifi: slot = &context.wifi; break;
    default: {
      auto position = rx::push_block(context, std::move(block));
      if (!position) return std::unexpected(std::move(position.error()));
      return std::optional<std::size_t>(*position);
    }
  }
  *slot = std::move(block);
  return std::optional<std::size_t>();
}

// Besides making the block it writes to two other places: it may clear the PIN in the account, and
// it sets the NTP server in the configuration block.
Result<blocks::ConfigBlock> mobile_block(MobileAccount& account, std::uint16_t uid, blocks::ConfigBlock& config_block) {
  blocks::ConfigBlock block = rx::new_block(kind::kMobile, kMobileVersion, uid);
  // The PIN never goes into the block; a PIN the logger is not to use is
  // not kept in the project either.
  if (account.use_pin == 0) account.pin.clear();
  if (auto r = rx::set_prop(block, "UseAPN", PropValue::boolean(account.use_apn != 0)); !r)
    return std::unexpected(r.error());
  if (auto r = write_text(block, "APNSize", "APN", account.apn); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "PinSize", "PIN", ""); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "PassSize", "Pass", account.password); !r) return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "RealTimeSource", PropValue::u8(account.real_time_source)); !r)
    return std::unexpected(r.error());
  if (auto r = write_millis(block, "NoCommunicationRestartTimeOut", account.no_communication_restart_timeout, kMinute);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_text(block, "UserSize", "User", account.user); !r) return std::unexpected(r.error());
  // "UsePIN" is not in the block's layout: it goes with the extra
  // properties, which the block stream never carries (in the layout it
  // would add a byte the logger does not expect).
  if (!blocks::find_prop(block.props, "UsePIN") && !blocks::find_prop(block.extra, "UsePIN")) {
    // Goes into block.extra rather than block.props. The check above looks in both, so the
    // property is not added twice; where it already exists, the other branch just sets it to
    // false.
    if (auto r = blocks::add_prop(block.extra, "UsePIN", blocks::Mode::Scalar, blocks::kBool, blocks::CountSpec::none(),
                                  PropValue::boolean(false));
        !r) {
      return std::unexpected(rx::limit(block, r.error().text()));
    }
  } else if (auto r = rx::set_prop(block, "UsePIN", PropValue::boolean(false)); !r) {
    return std::unexpected(r.error());
  }
  // Only time source 2 uses the NTP server. For other sources an empty text is still written, so
  // that a server set by an earlier write does not remain.
  const std::string_view ntp = account.real_time_source == 2 ? std::string_view(account.ntp_server) : std::string_view();
  if (auto r = write_text(config_block, "NTPServerSize", "NTPServer", ntp); !r) return std::unexpected(r.error());
  return block;
}

// An absent name, SSID or PSK is written as empty text with its matching count.
Result<blocks::ConfigBlock> wifi_block(const WifiNetwork& network, std::uint16_t uid) {
  blocks::ConfigBlock block = rx::new_block(kind::kWifi, kWifiVersion, uid);
  if (auto r = write_text(block, "NameSize", "Name", network.name.value_or("")); !r) return std::unexpected(r.error());
  if (auto r = write_text(block, "SSIDSize", "SSID", network.ssid.value_or("")); !r) return std::unexpected(r.error());
  // The static addresses are written even when DHCP is on; UseDHCP carries the choice.
  if (auto r = rx::set_props(block, {{"StaticIP", address(network.static_ip)},
                                     {"Mask", address(network.mask)},
                                     {"Gateway", address(network.gateway)},
                                     {"DNS", address(network.dns)},
                                     {"UseDHCP", PropValue::boolean(network.use_dhcp != 0)},
                                     {"SecurityType", PropValue::u8(network.security)}});
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_text(block, "PSKSize", "PSK", network.psk.value_or("")); !r) return std::unexpected(r.error());
  if (auto r = rx::set_prop(block, "RealTimeSource", PropValue::u8(network.real_time_source)); !r)
    return std::unexpected(r.error());
  if (auto r = write_millis(block, "NoCommunicationRestartTimeOut", network.timeout, kMinute); !r)
    return std::unexpected(r.error());
  // Taken from the project, where network_blocks sets it just before the call: 0 for the FTP pass
  // outside compat mode, 1 for the cloud pass.
  if (auto r = rx::set_prop(block, "RemoteStorageType", PropValue::u8(network.storage_type)); !r)
    return std::unexpected(r.error());
  return block;
}

// Runs an FTP round and then a cloud round. Mobile and Wi-Fi blocks are made in whichever rounds
// are active, and because each has one slot, the cloud round's blocks replace those of the FTP
// round when both are on.
Result<> network_blocks(BuildContext& context, Project& project) {
  auto& general = project.general;
  // One sealer for the whole call: its keys are wiped when the function returns, on errors too.
  Sealer sealer;
  const bool ftp_on = general.use_ftp != 0;
  // Dereferences general.mobile without a test, so both callers check it first. Each call asks for
  // a UID again.
  const auto mobile_pass = [&]() -> Result<> {
    auto uid = rx::next_uid(context, kind::kMobile);
    if (!uid) return std::unexpected(std::move(uid.error()));
    return place(context, mobile_block(*general.mobile, *uid, context.config_block));
  };
  const auto wifi_pass = [&]() -> Result<> {
    auto uid = rx::next_uid(context, kind::kWifi);
    if (!uid) return std::unexpected(std::move(uid.error()));
    return place(context, wifi_block(general.wifi, *uid));
  };

  if (ftp_on && general.ftp) {
    if (auto r = place(context, ftp_block(context, *general.ftp, sealer)); !r) return r;
  }
  if (ftp_on && general.use_mobile != 0 && general.mobile) {
    if (auto r = mobile_pass(); !r) return r;
  }
  if (general.use_wifi != 0) {
    if (ftp_on) {
      // In compat mode the FTP pass keeps the storage type the project came with.
      if (!context.compat) general.wifi.storage_type = 0;
      if (auto r = wifi_pass(); !r) return r;
    }
    // Set after the pass, so the project holds 0 from here on in either mode and also when FTP is
    // off; only the cloud round changes it again.
    general.wifi.storage_type = 0;
  }
  // Everything below belongs to the cloud round. With the cloud off, what the FTP round placed is
  // final.
  if (general.cloud.enabled == 0) return {};
  if (general.use_mobile != 0 && general.mobile) {
    if (auto r = mobile_pass(); !r) return r;
  }
  if (general.use_wifi != 0) {
    // Must be set before the pass, as wifi_block copies it into the block. With FTP and cloud both
    // on, the Wi-Fi block that remains has RemoteStorageType 1.
    general.wifi.storage_type = 1;
    if (auto r = wifi_pass(); !r) return r;
  }
  // Made last, so its UID is taken after those of the mobile and Wi-Fi blocks, and stored straight
  // into its slot.
  auto s3 = s3_block(context, general.cloud, sealer);
  if (!s3) return std::unexpected(std::move(s3.error()));
  context.s3 = std::move(*s3);
  return {};
}

}  // namespace haldora_config::build
