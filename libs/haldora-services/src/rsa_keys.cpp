#include "haldora_services/rsa_keys.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/utf8.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/hash.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"
#include "platform/system_names.hpp"

namespace haldora_services::rsa_keys {
namespace {

namespace gc = grobuf::codec;
using platform::atomic_file::FileMode;
using zvd::zve::RsaPrivateKey;

std::uint64_t hash_of(grobuf::hash::MemberName name) { return grobuf::hash::member_hash(name); }

std::string container_of(std::string_view label) {
  std::string name(kContainerPrefix);
  name += label;
  return name;
}

std::uint32_t u32_le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A little-endian number as big-endian bytes without leading zeros.
SecretBytes big_endian_of(std::span<const std::uint8_t> little_endian) {
  SecretBytes out(little_endian.rbegin(), little_endian.rend());
  const std::size_t skip = out.size() - significant_bytes(out);
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip));
  return out;
}

KeySourceError key_error(std::string text) { return {KeySourceError::Kind::Key, std::move(text)}; }

std::vector<LoggerKey> read_list(const KeyPlace& place) {
  std::vector<LoggerKey> out;
  if (place.data_folder.empty()) return out;
  auto bytes = platform::atomic_file::read_file(place.list_path());
  if (!bytes) return out;
  auto value = gc::from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!value) return out;
  const auto* array = value->get<gc::Array>();
  if (array == nullptr) return out;
  const std::uint64_t label_key = hash_of("Label");
  const std::uint64_t active_key = hash_of("Active");
  const auto store = place.store();
  for (const auto& item : array->items) {
    const auto* object = item.get<gc::Object>();
    if (object == nullptr) continue;
    const gc::String* label = nullptr;
    const gc::Boolean* active = nullptr;
    for (const auto& m : object->members) {
      if (m.hash == label_key && label == nullptr) label = m.value.get<gc::String>();
      if (m.hash == active_key && active == nullptr) active = m.value.get<gc::Boolean>();
    }
    if (label == nullptr) continue;
    LoggerKey key{fenwyr_core::utf8::from_utf16(label->units), {}, active != nullptr && active->value};
    // An entry whose container is gone (or unreadable) is not a key any more.
    auto held = zvd::zve::export_container_key(store, container_of(key.label));
    if (!held || !held->has_value()) continue;
    key.modulus_id = zvd::zve::modulus_base64(**held);
    out.push_back(std::move(key));
  }
  return out;
}

thread_local std::optional<std::vector<LoggerKey>> t_cache;

}  // namespace

std::string KeySourceError::display() const {
  switch (kind) {
    case Kind::Key:
      return "not a usable RSA private key: " + text;
    case Kind::File:
      return text;
    case Kind::Container:
      return "key container: " + text;
  }
  return text;
}

std::size_t significant_bytes(std::span<const std::uint8_t> big_endian) {
  std::size_t skip = 0;
  while (skip < big_endian.size() && big_endian[skip] == 0) ++skip;
  return big_endian.size() - skip;
}

std::filesystem::path KeyPlace::list_path() const {
  return data_folder.empty() ? std::filesystem::path() : data_folder / "strings";
}

platform::key_store::KeyStore KeyPlace::store() const {
  return platform::key_store::KeyStore(data_folder.empty() ? std::filesystem::path() : data_folder / "Keys");
}

KeyPlace user_key_place() {
  const auto local = platform::folders::system_folders().local_app_data();
  if (local.empty()) return {};
  return {local / std::string(fenwyr_core::common::kMakerFolder)};
}

platform::key_store::KeyStore user_key_store() { return user_key_place().store(); }

// --- free operations ------------------------------------------------------

LoggerKeyStore list_logger_keys(const KeyPlace& place) { return LoggerKeyStore(place, read_list(place)); }
LoggerKeyStore list_logger_keys() { return list_logger_keys(user_key_place()); }

std::vector<LoggerKey> cached_logger_keys() {
  if (!t_cache) t_cache = list_logger_keys().keys();
  return *t_cache;
}

void forget_cached_logger_keys() { t_cache.reset(); }

std::optional<std::string> active_key_label(const KeyPlace& place) {
  for (const auto& k : read_list(place)) {
    if (k.active) return k.label;
  }
  return std::nullopt;
}
std::optional<std::string> active_key_label() { return active_key_label(user_key_place()); }

std::expected<OwnerKey, KeySourceError> key_from_privatekeyblob(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 20 || bytes[0] != 7) return std::unexpected(key_error("not a PRIVATEKEYBLOB"));
  if (u32_le(bytes, 8) != 0x32415352) return std::unexpected(key_error("not an RSA private key blob"));
  const std::uint32_t bits = u32_le(bytes, 12);
  if (bits == 0 || bits > 16384 || bits % 16 != 0) return std::unexpected(key_error("bad key length"));
  const std::size_t m = bits / 8;
  const std::size_t h = bits / 16;
  if (bytes.size() < 20 + m + 5 * h + m) return std::unexpected(key_error("truncated key blob"));
  OwnerKey key;
  key.modulus = big_endian_of(bytes.subspan(20, m));
  key.private_exponent = big_endian_of(bytes.subspan(20 + m + 5 * h, m));
  key.size = key.modulus.size();
  if (key.size < 64 || key.private_exponent.empty()) return std::unexpected(key_error("key too small"));
  return key;
}

std::expected<OwnerKey, KeySourceError> export_owner_key(const platform::key_store::KeyStore& store,
                                                         std::string_view container) {
  using Kind = KeySourceError::Kind;
  if (store.folder().empty()) {
    return std::unexpected(
        KeySourceError{Kind::Container, "no key container \"" + std::string(container) + "\" for this " + std::string(platform::system_names::kUser)});
  }
  auto held = zvd::zve::export_container_key(store, container);
  if (!held) return std::unexpected(KeySourceError{Kind::Container, "the key cannot be exported"});
  if (!held->has_value()) {
    return std::unexpected(
        KeySourceError{Kind::Container, "no key container \"" + std::string(container) + "\" for this " + std::string(platform::system_names::kUser)});
  }
  // The blob form is the one the container hands out; reading it back here
  // applies the same checks as a key file.
  SecretBytes blob = zvd::zve::key_to_blob(**held);
  return key_from_privatekeyblob(blob);
}

std::expected<OwnerKey, KeySourceError> export_owner_key(std::string_view container) {
  return export_owner_key(user_key_store(), container);
}

// --- the store ------------------------------------------------------------

LoggerKeyStore::LoggerKeyStore(KeyPlace place, std::vector<LoggerKey> keys)
    : place_(std::move(place)), store_(place_.store()), list_path_(place_.list_path()), keys_(std::move(keys)) {}

std::expected<void, std::string> LoggerKeyStore::usable() const {
  // Without the user's local folder the keys would land in the working folder.
  if (place_.data_folder.empty()) return std::unexpected(std::string("the local application-data folder is unknown"));
  return {};
}

std::expected<RsaPrivateKey, std::string> LoggerKeyStore::load_container_key(std::string_view label) const {
  if (auto u = usable(); !u) return std::unexpected(u.error());
  auto held = zvd::zve::export_container_key(store_, container_of(label));
  if (!held) return std::unexpected(held.error().text());
  if (!held->has_value()) return std::unexpected("key \"" + std::string(label) + "\" not found");
  return std::move(**held);
}

std::expected<void, std::string> LoggerKeyStore::save_key_list() const {
  if (auto u = usable(); !u) return u;
  std::error_code ec;
  std::filesystem::create_directories(place_.data_folder, ec);
  if (ec) return std::unexpected(ec.message());
  gc::Array array;
  for (const auto& k : keys_) {
    gc::Object object;
    object.members.push_back({hash_of("Label"), gc::String{fenwyr_core::utf8::to_utf16(k.label)}});
    object.members.push_back({hash_of("Active"), gc::Boolean{k.active}});
    array.items.emplace_back(std::move(object));
  }
  const auto bytes = gc::to_bytes(gc::GroValue(std::move(array)));
  auto written = platform::atomic_file::write_file(list_path_, std::as_bytes(std::span(bytes)));
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> LoggerKeyStore::put_key(std::string_view label, const RsaPrivateKey& key) {
  if (auto u = usable(); !u) return u;
  const auto same = [&](const LoggerKey& k) { return k.label == label; };
  const std::string container = container_of(label);
  if (std::none_of(keys_.begin(), keys_.end(), same)) {
    // A container that no list entry names belongs to someone else.
    auto held = zvd::zve::export_container_key(store_, container);
    if (!held) return std::unexpected(held.error().text());
    if (held->has_value()) {
      return std::unexpected("A key called \"" + std::string(label) +
                             "\" is already stored in " + std::string(platform::system_names::kKeyStore) +
                             ". Choose another name.");
    }
  }
  if (auto r = zvd::zve::import_container_key(store_, container, key); !r) return std::unexpected(r.error().text());
  std::erase_if(keys_, same);
  keys_.push_back({std::string(label), zvd::zve::modulus_base64(key), false});
  return set_active_key(label);
}

std::expected<void, std::string> LoggerKeyStore::create_key(std::string_view label) {
  EVP_PKEY* made = EVP_RSA_gen(1024);  // public exponent 65537
  if (made == nullptr) return std::unexpected(std::string("the RSA key could not be generated"));
  auto key = RsaPrivateKey::adopt(made);
  if (!key) return std::unexpected(std::string("the RSA key could not be generated"));
  auto r = put_key(label, *key);
  forget_cached_logger_keys();
  return r;
}

std::expected<void, std::string> LoggerKeyStore::import_key_file(std::string_view label,
                                                                 const std::filesystem::path& path) {
  auto bytes = platform::atomic_file::read_regular_file(path, kMaxKeyFileBytes);
  if (!bytes) return std::unexpected(bytes.error().message());
  auto key = zvd::zve::key_from_blob(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  platform::key_store::wipe(bytes->data(), bytes->size());
  if (!key) return std::unexpected(key.error().text());
  auto r = put_key(label, *key);
  forget_cached_logger_keys();
  return r;
}

std::expected<void, std::string> LoggerKeyStore::export_key_file(std::string_view label,
                                                                 const std::filesystem::path& path) {
  auto key = load_container_key(label);
  if (!key) return std::unexpected(key.error());
  const SecretBytes blob = zvd::zve::key_to_blob(*key);
  auto r = platform::atomic_file::write_file(path, std::as_bytes(std::span(blob)), FileMode::OwnerOnly);
  if (!r) return std::unexpected(r.error().message());
  return {};
}

std::expected<void, std::string> LoggerKeyStore::export_key_pem(std::string_view label, bool private_key,
                                                                const std::filesystem::path& path) {
  using zvd::zve::der_integer;
  using zvd::zve::der_tlv;
  auto key = load_container_key(label);
  if (!key) return std::unexpected(key.error());
  const auto n = key->numbers();
  SecretBytes body;
  if (private_key) {
    const std::uint8_t zero = 0;
    der_integer(std::span(&zero, 1), body);
    for (const SecretBytes* v : {&n.n, &n.e, &n.d, &n.p, &n.q, &n.dp, &n.dq, &n.qinv}) der_integer(*v, body);
    const SecretBytes der = der_tlv(0x30, body);
    auto r = zvd::zve::write_private_key_pem(path, "RSA PRIVATE KEY", der);
    if (!r) return std::unexpected(r.error().text());
    return {};
  }
  der_integer(n.n, body);
  der_integer(n.e, body);
  const SecretBytes rsa_public = der_tlv(0x30, body);
  // rsaEncryption (1.2.840.113549.1.1.1) with NULL parameters.
  static constexpr std::uint8_t kAlgorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
  SecretBytes bits{0};
  bits.insert(bits.end(), rsa_public.begin(), rsa_public.end());
  SecretBytes info(std::begin(kAlgorithm), std::end(kAlgorithm));
  const SecretBytes bit_string = der_tlv(0x03, bits);
  info.insert(info.end(), bit_string.begin(), bit_string.end());
  const SecretBytes der = der_tlv(0x30, info);
  auto r = platform::atomic_file::write_file(path, zvd::zve::pem_encode("PUBLIC KEY", der));
  if (!r) return std::unexpected(r.error().message());
  return {};
}

std::expected<void, std::string> LoggerKeyStore::delete_key(std::string_view label) {
  auto it = std::find_if(keys_.begin(), keys_.end(), [&](const LoggerKey& k) { return k.label == label; });
  if (it == keys_.end()) return {};
  if (auto u = usable(); !u) return u;
  const auto i = static_cast<std::size_t>(it - keys_.begin());
  (void)store_.remove(container_of(label));
  keys_.erase(it);
  std::expected<void, std::string> r;
  if (keys_.empty()) {
    (void)store_.remove(kActiveContainer);
    r = save_key_list();
  } else {
    // The entry before the deleted one (the first when it was first) takes over.
    r = set_active_key(std::string(keys_[i == 0 ? 0 : i - 1].label));
  }
  forget_cached_logger_keys();
  return r;
}

std::expected<void, std::string> LoggerKeyStore::set_active_key(std::string_view label) {
  auto key = load_container_key(label);
  if (!key) return std::unexpected(key.error());
  if (auto r = zvd::zve::import_container_key(store_, kActiveContainer, *key); !r) {
    return std::unexpected(r.error().text());
  }
  for (auto& k : keys_) k.active = k.label == label;
  auto r = save_key_list();
  forget_cached_logger_keys();
  return r;
}

}  // namespace haldora_services::rsa_keys
