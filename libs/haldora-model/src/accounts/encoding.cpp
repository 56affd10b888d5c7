#include "haldora_model/accounts/encoding.hpp"

#include <cmath>
#include <limits>
#include <span>

#include "fenwyr_core/base64.hpp"
#include "fenwyr_core/utf8.hpp"
#include "grobuf/records.hpp"
#include "platform/key_store.hpp"
#include "haldora_model/accounts/project_folders.hpp"

namespace haldora_model::accounts::encoding {
namespace {

namespace codec = grobuf::codec;
namespace rec = grobuf::records;
using grobuf::hash::MemberName;
using rec::find_member;
using rec::ObjectWriter;
using rec::put_member;

constexpr MemberName kStorageKinds[] = {"AWS", "COMPATIBLE", "GCS"};
constexpr MemberName kConnectionKinds[] = {"PLAIN", "SSL"};
constexpr MemberName kRemoteStorage[] = {"FTP", "S3"};

bool is_float(const GroValue& v) { return v.is<codec::Single>() || v.is<codec::Double>(); }

// ---------------------------------------------------------------------------
// Member readers: a missing member, or one of a kind the field does not
// accept, leaves the field as it is.

void read_flag(const codec::Object& o, MemberName name, std::uint8_t& field) {
  if (const GroValue* v = find_member(o, name)) {
    if (auto b = rec::to_bool(*v)) field = *b ? 1 : 0;
  }
}

// Unsigned 32-bit: a Single beyond what a float near the top can tell apart
// from the maximum counts as the maximum.
void read_count(const codec::Object& o, MemberName name, std::uint32_t& field) {
  const GroValue* v = find_member(o, name);
  if (v == nullptr) return;
  if (const auto* s = v->get<codec::Single>(); s != nullptr && static_cast<double>(s->value) > 4.294967e9) {
    field = std::numeric_limits<std::uint32_t>::max();
    return;
  }
  if (auto u = rec::to_u32(*v)) field = *u;
}

// Signed 32-bit: integers keep their low 32 bits, floats are cut toward zero
// and saturated, NaN is 0.
void read_signed(const codec::Object& o, MemberName name, std::int32_t& field) {
  const GroValue* v = find_member(o, name);
  if (v == nullptr) return;
  if (is_float(*v)) {
    const double d = *rec::to_f64(*v);
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    field = std::isnan(d) ? 0 : d <= lo ? std::numeric_limits<std::int32_t>::min()
                              : d >= hi ? std::numeric_limits<std::int32_t>::max()
                                        : static_cast<std::int32_t>(d);
  } else if (auto u = rec::to_u32(*v)) {
    field = static_cast<std::int32_t>(*u);
  }
}

// A choice held as an Enum of its name, an in-range integer or a Boolean.
template <std::size_t N>
void read_choice(const codec::Object& o, MemberName name, const MemberName (&names)[N], std::uint8_t& field) {
  rec::read_enum(o, name, std::span<const MemberName>(names), "choice", field);
}

// The connection type: an Enum of a known name, or any integer or Boolean
// as its lowest byte (a kind the choices do not name survives a round trip).
void read_connection_type(const codec::Object& o, std::uint8_t& field) {
  const GroValue* v = find_member(o, "ConnectionType");
  if (v == nullptr || is_float(*v)) return;
  if (v->is<codec::Enum>()) {
    rec::read_enum(o, "ConnectionType", std::span<const MemberName>(kConnectionKinds), "ConnectionType", field);
  } else if (auto b = rec::to_u8(*v)) {
    field = *b;
  }
}

void read_address(const codec::Object& o, MemberName name, IpAddress& field) {
  if (const GroValue* v = find_member(o, name)) field = parse_ip_address(rec::to_text(*v).value_or(""));
}

// ---------------------------------------------------------------------------
// Member writers: `prev` is the field of the record read from the stored
// object (null without one); an equal value keeps the stored member.

template <class T>
bool same(const T* prev, const T& now) {
  return prev != nullptr && *prev == now;
}

void put_flag(ObjectWriter& w, MemberName name, std::uint8_t now, const std::uint8_t* prev) {
  put_member(w, name, codec::Boolean{now != 0}, prev != nullptr && (*prev != 0) == (now != 0));
}

void put_i32(ObjectWriter& w, MemberName name, std::int32_t now, const std::int32_t* prev) {
  put_member(w, name, codec::Int32{now}, same(prev, now));
}

void put_address(ObjectWriter& w, MemberName name, const IpAddress& now, const IpAddress* prev) {
  put_member(w, name, rec::string_node(ip_address_text(now), w.earlier_member(name)), same(prev, now));
}

template <class T, class F>
const F* field_of(const T* record, F T::*member) {
  return record != nullptr ? &(record->*member) : nullptr;
}

template <class T, class Read>
std::optional<T> previous_of(const GroValue* earlier, const T* previous, Read read) {
  if (previous != nullptr || earlier == nullptr) return std::nullopt;
  auto r = read(*earlier);
  return r ? std::optional<T>(std::move(*r)) : std::nullopt;
}

// A record read from an object: `fill(object, record)` reads the members
// over the stored defaults in `record`.
template <class T, class Fill>
std::expected<T, GroBufError> read_record(const GroValue& value, T record, Fill fill) {
  auto object = rec::expect_object(value);
  if (!object) return std::unexpected(object.error());
  fill(**object, record);
  return record;
}

// A record written over `earlier`: `fill(writer, prev)` puts the members,
// `prev` being `previous` or else the record read from `earlier` (null
// without either).
template <class T, class Read, class Fill>
GroValue write_record(const GroValue* earlier, const T* previous, Read read_earlier, Fill fill) {
  const auto read = previous_of(earlier, previous, read_earlier);
  const T* p = previous != nullptr ? previous : read ? &*read : nullptr;
  ObjectWriter w(earlier);
  fill(w, p);
  return rec::finish_object(std::move(w));
}

// Calls `visit(member, text)` for every String member named `member` of
// the objects in the array `value`, until it returns false.
template <class Visit>
void each_text_member(GroValue& value, MemberName member, Visit visit) {
  auto* array = value.get<codec::Array>();
  if (array == nullptr) return;
  const std::uint64_t hash = grobuf::hash::member_hash(member);
  for (GroValue& item : array->items) {
    auto* object = item.get<codec::Object>();
    if (object == nullptr) continue;
    for (codec::Member& m : object->members) {
      const auto* stored = m.value.get<codec::String>();
      if (m.hash != hash || stored == nullptr) continue;
      if (!visit(m, fenwyr_core::utf8::from_utf16(stored->units))) return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Defaults

CloudAccount stored_cloud_account() {
  CloudAccount a;
  a.port = 0;
  a.configuration_check_time = a.firmware_check_time = a.status_send_time = 300;
  a.keep_log_files_on_device = 0;
  a.upload_logs = 1;
  return a;
}

FtpAccount stored_ftp_account() {
  FtpAccount a;
  a.status_send_time = a.configuration_check_time = a.firmware_check_time = 300;
  a.port = 21;
  a.mode = 1;
  return a;
}

MobileAccount stored_mobile_account() {
  MobileAccount a;
  a.no_communication_restart_timeout = 1;
  return a;
}

WifiNetwork stored_wifi_network() {
  WifiNetwork n;
  n.static_ip = n.mask = n.gateway = n.dns = parse_ip_address("0.0.0.0");
  return n;
}

// ---------------------------------------------------------------------------
// Readers

std::expected<CloudAccount, GroBufError> read_cloud_account(const GroValue& value) {
  return read_record(value, stored_cloud_account(), [](const codec::Object& o, CloudAccount& a) {
    rec::read_text(o, "EndPoint", a.endpoint);
    rec::read_text(o, "Bucket", a.bucket);
    rec::read_text(o, "Region", a.region);
    rec::read_text(o, "AccessKey", a.access_key);
    rec::read_text(o, "SecretKey", a.secret_key);
    rec::read_text(o, "RootCertificate", a.root_certificate);
    rec::read_text(o, "Label", a.label);
    rec::read_text(o, "JsonFilePath", a.json_file_path);
    rec::read_text(o, "AesKey", a.aes_key);
    read_signed(o, "Port", a.port);
    read_count(o, "ConfigurationCheckTime", a.configuration_check_time);
    read_count(o, "FirmwareCheckTime", a.firmware_check_time);
    read_count(o, "StatusSendTime", a.status_send_time);
    read_flag(o, "Enabled", a.enabled);
    read_flag(o, "AutomaticFirmwareUpdate", a.automatic_firmware_update);
    read_flag(o, "EncryptPass", a.encrypt_pass);
    read_flag(o, "KeepLogFileOnDevice", a.keep_log_files_on_device);
    read_flag(o, "UploadAllLogsBeforeSleep", a.upload_all_logs_before_sleep);
    read_flag(o, "UploadLogs", a.upload_logs);
    read_flag(o, "LockEncryptionSelection", a.lock_encryption_selection);
    read_choice(o, "Type", kStorageKinds, a.s3_type);
    read_connection_type(o, a.connection_type);
  });
}

std::expected<FtpAccount, GroBufError> read_ftp_account(const GroValue& value) {
  return read_record(value, stored_ftp_account(), [](const codec::Object& o, FtpAccount& a) {
    rec::read_text(o, "Label", a.label);
    rec::read_text(o, "ServerIP", a.server_ip);
    rec::read_text(o, "ServerName", a.server_name);
    rec::read_text(o, "User", a.user);
    rec::read_text(o, "Pass", a.password);
    rec::read_text(o, "AesKey", a.aes_key);
    read_count(o, "StatusSendTime", a.status_send_time);
    read_count(o, "ConfigurationCheckTime", a.configuration_check_time);
    read_count(o, "FirmwareCheckTime", a.firmware_check_time);
    rec::read_u16(o, "Port", a.port);
    read_flag(o, "AutomaticFirmwareUpdate", a.automatic_firmware_update);
    read_flag(o, "ResumeSupported", a.resume_supported);
    read_flag(o, "UploadAllLogsBeforeSleep", a.upload_all_logs_before_sleep);
    rec::read_u8(o, "ConnectionOption", a.connection_option);
    rec::read_u8(o, "Mode", a.mode);
    rec::read_u8(o, "Type", a.type);
  });
}

std::expected<MobileAccount, GroBufError> read_mobile_account(const GroValue& value) {
  return read_record(value, stored_mobile_account(), [](const codec::Object& o, MobileAccount& a) {
    rec::read_text(o, "Label", a.label);
    rec::read_text(o, "APN", a.apn);
    rec::read_text(o, "User", a.user);
    rec::read_text(o, "Pass", a.password);
    rec::read_text(o, "PIN", a.pin);
    rec::read_text(o, "NtpServer", a.ntp_server);
    read_count(o, "NoCommunicationRestartTimeOut", a.no_communication_restart_timeout);
    read_flag(o, "UseAPN", a.use_apn);
    read_flag(o, "UsePIN", a.use_pin);
    rec::read_u8(o, "PinSize", a.pin_size);
    rec::read_u8(o, "RealTimeSource", a.real_time_source);
  });
}

std::expected<WifiNetwork, GroBufError> read_wifi_network(const GroValue& value) {
  return read_record(value, stored_wifi_network(), [](const codec::Object& o, WifiNetwork& n) {
    rec::read_optional_text(o, "Name", n.name);
    rec::read_optional_text(o, "SSID", n.ssid);
    rec::read_optional_text(o, "PSK", n.psk);
    rec::read_optional_text(o, "NtpServer", n.ntp_server);
    read_count(o, "Timeout", n.timeout);
    read_flag(o, "UseDHCP", n.use_dhcp);
    read_address(o, "StaticIP", n.static_ip);
    read_address(o, "Mask", n.mask);
    read_address(o, "Gateway", n.gateway);
    read_address(o, "DNS", n.dns);
    read_choice(o, "StorageType", kRemoteStorage, n.storage_type);
    rec::read_u8(o, "Security", n.security);
    rec::read_u8(o, "RealTimeSource", n.real_time_source);
  });
}

// ---------------------------------------------------------------------------
// Writers, members in the order a new object gets them

GroValue write_cloud_account(const CloudAccount& a, const GroValue* earlier, const CloudAccount* previous) {
  using A = CloudAccount;
  return write_record(earlier, previous, read_cloud_account, [&a](ObjectWriter& w, const CloudAccount* p) {
    put_flag(w, "Enabled", a.enabled, field_of(p, &A::enabled));
    rec::put_enum_code(w, "Type", kStorageKinds, a.s3_type, same(field_of(p, &A::s3_type), a.s3_type));
    rec::put_text(w, "EndPoint", a.endpoint, field_of(p, &A::endpoint));
    rec::put_text(w, "Bucket", a.bucket, field_of(p, &A::bucket));
    rec::put_text(w, "Region", a.region, field_of(p, &A::region));
    rec::put_enum_code(w, "ConnectionType", kConnectionKinds, a.connection_type,
                       same(field_of(p, &A::connection_type), a.connection_type));
    put_i32(w, "Port", a.port, field_of(p, &A::port));
    rec::put_text(w, "AccessKey", a.access_key, field_of(p, &A::access_key));
    rec::put_text(w, "SecretKey", a.secret_key, field_of(p, &A::secret_key));
    rec::put_text(w, "RootCertificate", a.root_certificate, field_of(p, &A::root_certificate));
    rec::put_u32(w, "ConfigurationCheckTime", a.configuration_check_time, field_of(p, &A::configuration_check_time));
    rec::put_u32(w, "FirmwareCheckTime", a.firmware_check_time, field_of(p, &A::firmware_check_time));
    rec::put_u32(w, "StatusSendTime", a.status_send_time, field_of(p, &A::status_send_time));
    put_flag(w, "AutomaticFirmwareUpdate", a.automatic_firmware_update, field_of(p, &A::automatic_firmware_update));
    put_flag(w, "EncryptPass", a.encrypt_pass, field_of(p, &A::encrypt_pass));
    put_flag(w, "KeepLogFileOnDevice", a.keep_log_files_on_device, field_of(p, &A::keep_log_files_on_device));
    put_flag(w, "UploadAllLogsBeforeSleep", a.upload_all_logs_before_sleep,
             field_of(p, &A::upload_all_logs_before_sleep));
    put_flag(w, "UploadLogs", a.upload_logs, field_of(p, &A::upload_logs));
    rec::put_text(w, "Label", a.label, field_of(p, &A::label));
    rec::put_text(w, "JsonFilePath", a.json_file_path, field_of(p, &A::json_file_path));
    rec::put_text(w, "AesKey", a.aes_key, field_of(p, &A::aes_key));
    put_flag(w, "LockEncryptionSelection", a.lock_encryption_selection, field_of(p, &A::lock_encryption_selection));
  });
}

GroValue write_ftp_account(const FtpAccount& a, const GroValue* earlier, const FtpAccount* previous) {
  using A = FtpAccount;
  return write_record(earlier, previous, read_ftp_account, [&a](ObjectWriter& w, const FtpAccount* p) {
    rec::put_text(w, "Label", a.label, field_of(p, &A::label));
    rec::put_u8(w, "ConnectionOption", a.connection_option, field_of(p, &A::connection_option));
    rec::put_text(w, "ServerIP", a.server_ip, field_of(p, &A::server_ip));
    rec::put_text(w, "ServerName", a.server_name, field_of(p, &A::server_name));
    rec::put_u8(w, "Mode", a.mode, field_of(p, &A::mode));
    rec::put_u8(w, "Type", a.type, field_of(p, &A::type));
    rec::put_u16(w, "Port", a.port, field_of(p, &A::port));
    rec::put_text(w, "User", a.user, field_of(p, &A::user));
    rec::put_text(w, "Pass", a.password, field_of(p, &A::password));
    rec::put_u32(w, "StatusSendTime", a.status_send_time, field_of(p, &A::status_send_time));
    rec::put_u32(w, "ConfigurationCheckTime", a.configuration_check_time, field_of(p, &A::configuration_check_time));
    rec::put_u32(w, "FirmwareCheckTime", a.firmware_check_time, field_of(p, &A::firmware_check_time));
    put_flag(w, "AutomaticFirmwareUpdate", a.automatic_firmware_update, field_of(p, &A::automatic_firmware_update));
    put_flag(w, "ResumeSupported", a.resume_supported, field_of(p, &A::resume_supported));
    put_flag(w, "UploadAllLogsBeforeSleep", a.upload_all_logs_before_sleep,
             field_of(p, &A::upload_all_logs_before_sleep));
    rec::put_text(w, "AesKey", a.aes_key, field_of(p, &A::aes_key));
  });
}

GroValue write_mobile_account(const MobileAccount& a, const GroValue* earlier, const MobileAccount* previous) {
  using A = MobileAccount;
  return write_record(earlier, previous, read_mobile_account, [&a](ObjectWriter& w, const MobileAccount* p) {
    rec::put_text(w, "Label", a.label, field_of(p, &A::label));
    put_flag(w, "UseAPN", a.use_apn, field_of(p, &A::use_apn));
    rec::put_text(w, "APN", a.apn, field_of(p, &A::apn));
    rec::put_text(w, "User", a.user, field_of(p, &A::user));
    rec::put_text(w, "Pass", a.password, field_of(p, &A::password));
    rec::put_u8(w, "PinSize", a.pin_size, field_of(p, &A::pin_size));
    rec::put_text(w, "PIN", a.pin, field_of(p, &A::pin));
    rec::put_u8(w, "RealTimeSource", a.real_time_source, field_of(p, &A::real_time_source));
    rec::put_u32(w, "NoCommunicationRestartTimeOut", a.no_communication_restart_timeout,
                 field_of(p, &A::no_communication_restart_timeout));
    put_flag(w, "UsePIN", a.use_pin, field_of(p, &A::use_pin));
    rec::put_text(w, "NtpServer", a.ntp_server, field_of(p, &A::ntp_server));
  });
}

GroValue write_wifi_network(const WifiNetwork& n, const GroValue* earlier, const WifiNetwork* previous) {
  using N = WifiNetwork;
  return write_record(earlier, previous, read_wifi_network, [&n](ObjectWriter& w, const WifiNetwork* p) {
    rec::put_optional_text(w, "Name", n.name, field_of(p, &N::name));
    put_flag(w, "UseDHCP", n.use_dhcp, field_of(p, &N::use_dhcp));
    rec::put_optional_text(w, "SSID", n.ssid, field_of(p, &N::ssid));
    put_address(w, "StaticIP", n.static_ip, field_of(p, &N::static_ip));
    put_address(w, "Mask", n.mask, field_of(p, &N::mask));
    put_address(w, "Gateway", n.gateway, field_of(p, &N::gateway));
    put_address(w, "DNS", n.dns, field_of(p, &N::dns));
    rec::put_u8(w, "Security", n.security, field_of(p, &N::security));
    rec::put_optional_text(w, "PSK", n.psk, field_of(p, &N::psk));
    rec::put_u8(w, "RealTimeSource", n.real_time_source, field_of(p, &N::real_time_source));
    rec::put_optional_text(w, "NtpServer", n.ntp_server, field_of(p, &N::ntp_server));
    rec::put_u32(w, "Timeout", n.timeout, field_of(p, &N::timeout));
    const bool s3 = n.storage_type != 0;
    rec::put_enum(w, "StorageType", kRemoteStorage[s3 ? 1 : 0], p != nullptr && (p->storage_type != 0) == s3);
  });
}

// ---------------------------------------------------------------------------
// Protected passwords

IoResult<std::string> protect_password(std::string_view password) {
  if (password.empty() || password.starts_with(kProtectedPrefix)) return std::string(password);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  auto sealed = dpapi_transform(bytes, kSecretsEntropy, Protection::Protect);
  if (!sealed) return std::unexpected(sealed.error());
  return std::string(kProtectedPrefix) + fenwyr_core::base64::encode(*sealed);
}

std::optional<std::string> open_password(std::string_view protected_text) {
  if (!protected_text.starts_with(kProtectedPrefix)) return std::nullopt;
  std::string base64;
  for (char c : protected_text.substr(kProtectedPrefix.size())) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') base64 += c;
  }
  auto blob = fenwyr_core::base64::decode(base64);
  if (!blob) return std::nullopt;
  auto opened = dpapi_transform(*blob, kSecretsEntropy, Protection::Unprotect);
  if (!opened) return std::nullopt;
  std::string text(opened->begin(), opened->end());
  platform::key_store::wipe(opened->data(), opened->size());
  std::string repaired = fenwyr_core::utf8::repair(text);
  const bool valid = repaired == text;
  platform::key_store::wipe(repaired.data(), repaired.capacity());
  std::optional<std::string> out;
  if (valid) out = std::move(text);
  // A short text moves by copy and stays behind in full.
  platform::key_store::wipe(text.data(), text.capacity());
  return out;
}

OpenedPasswords open_protected_passwords(GroValue& value, MemberName member) {
  OpenedPasswords result;
  each_text_member(value, member, [&result](codec::Member& m, const std::string& text) {
    if (text.starts_with(kProtectedPrefix)) {
      result.held_protected = true;
      auto opened = open_password(text);
      if (!opened) ++result.failed;
      m.value = rec::string_node(opened.value_or(""), nullptr);
    } else if (!text.empty()) {
      result.held_plain = true;
    }
    return true;
  });
  return result;
}

IoResult<GroValue> protect_passwords(const GroValue& value, MemberName member) {
  GroValue copy = value;
  std::optional<IoResult<std::string>> failed;
  each_text_member(copy, member, [&failed](codec::Member& m, const std::string& text) {
    if (text.empty() || text.starts_with(kProtectedPrefix)) return true;
    auto sealed = protect_password(text);
    if (!sealed) {
      failed = std::move(sealed);
      return false;
    }
    m.value = rec::string_node(*sealed, nullptr);
    return true;
  });
  if (failed) return std::unexpected(failed->error());
  return copy;
}

}  // namespace haldora_model::accounts::encoding
