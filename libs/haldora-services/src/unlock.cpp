#include "haldora_services/unlock.hpp"

#include <openssl/bn.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fenwyr_core/base64.hpp"
#include "fenwyr_core/utf8.hpp"
#include "platform/atomic_file.hpp"

namespace haldora_services::unlock {
namespace {


constexpr std::size_t kChallengeSize = 128;
constexpr std::string_view kNoMatch = "Unlock failed: this key does not match the logger's key. Try another key file.";

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct MontFree {
  void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_free(m); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn_of(std::span<const std::uint8_t> big_endian) {
  return Bn(BN_bin2bn(big_endian.data(), static_cast<int>(big_endian.size()), nullptr));
}

KeySourceError key_error(std::string text) { return {KeySourceError::Kind::Key, std::move(text)}; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = fenwyr_core::utf8::decode_at(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

// A DER length at `at`: one byte below 0x80, or 0x81..0x84 and that many
// big-endian bytes. Moves `at` past it.
std::optional<std::size_t> der_length(std::span<const std::uint8_t> d, std::size_t& at) {
  if (at >= d.size()) return std::nullopt;
  const std::uint8_t first = d[at++];
  if (first < 0x80) return first;
  if (first < 0x81 || first > 0x84) return std::nullopt;
  const std::size_t count = first - 0x80u;
  if (d.size() - at < count) return std::nullopt;
  std::size_t len = 0;
  for (std::size_t i = 0; i < count; ++i) len = (len << 8) | d[at++];
  return len;
}

// The nine INTEGERs of a PKCS#1 RSAPrivateKey, each as its content bytes.
std::optional<std::vector<std::span<const std::uint8_t>>> der_integers(std::span<const std::uint8_t> d) {
  if (d.size() < 2 || d[0] != 0x30) return std::nullopt;
  std::size_t at = 1;
  auto seq_len = der_length(d, at);
  if (!seq_len || *seq_len > d.size() - at) return std::nullopt;
  const std::size_t end = at + *seq_len;
  std::vector<std::span<const std::uint8_t>> out;
  while (out.size() < 9) {
    if (at >= end || d[at] != 0x02) return std::nullopt;
    ++at;
    const auto inner = d.first(end);
    auto len = der_length(inner, at);
    if (!len || *len > end - at) return std::nullopt;
    out.push_back(d.subspan(at, *len));
    at += *len;
  }
  return out;
}

std::expected<OwnerKey, KeySourceError> key_from_pem(std::string_view text) {
  static constexpr std::string_view kBegin = "-----BEGIN RSA PRIVATE KEY-----";
  static constexpr std::string_view kEnd = "-----END RSA PRIVATE KEY-----";
  const auto begin = text.find(kBegin);
  if (begin == std::string_view::npos) return std::unexpected(key_error("no RSA PRIVATE KEY block"));
  const auto body_at = begin + kBegin.size();
  const auto end = text.find(kEnd, body_at);
  if (end == std::string_view::npos) return std::unexpected(key_error("unterminated PEM block"));
  const std::string_view body = text.substr(body_at, end - body_at);
  std::string b64;
  for (std::size_t i = 0; i < body.size();) {
    const auto c = fenwyr_core::utf8::decode_at(body, i);
    if (!is_white_space(c.code_point)) b64.append(body.substr(i, c.length));
    i += c.length;
  }
  auto der = fenwyr_core::base64::decode(b64);
  platform::key_store::wipe(b64.data(), b64.size());
  if (!der) return std::unexpected(key_error("bad base64"));
  const SecretBytes bytes(der->begin(), der->end());
  platform::key_store::wipe(der->data(), der->size());
  auto ints = der_integers(bytes);
  if (!ints) return std::unexpected(key_error("bad PKCS#1 structure"));
  const auto number = [](std::span<const std::uint8_t> v) {
    if (v.size() > 1 && v[0] == 0) v = v.subspan(1);
    return SecretBytes(v.begin(), v.end());
  };
  OwnerKey key;
  key.modulus = number((*ints)[1]);
  key.private_exponent = number((*ints)[3]);
  key.size = rsa_keys::significant_bytes(key.modulus);
  // The size counts significant bytes; keep the modulus in that form too.
  key.modulus.erase(key.modulus.begin(),
                    key.modulus.begin() + static_cast<std::ptrdiff_t>(key.modulus.size() - key.size));
  if (key.size < 64 || rsa_keys::significant_bytes(key.private_exponent) == 0) {
    return std::unexpected(key_error("key too small"));
  }
  return key;
}

kolven_link::UnlockSigner signer_of(std::function<std::optional<SecretBytes>(std::span<const std::uint8_t, 128>)> f,
                                    bool explicit_choice) {
  kolven_link::UnlockSigner s;
  s.explicit_key_choice = explicit_choice;
  s.sign = [f = std::move(f)](std::span<const std::uint8_t, 128> challenge)
      -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto answer = f(challenge);
    if (!answer) return std::unexpected(std::string("no answer"));
    return std::vector<std::uint8_t>(answer->begin(), answer->end());
  };
  return s;
}

}  // namespace

std::optional<SecretBytes> answer_challenge(const OwnerKey& key, std::span<const std::uint8_t, 128> challenge) {
  if (key.size != kChallengeSize || key.private_exponent.empty()) return std::nullopt;
  Bn n = bn_of(key.modulus);
  Bn d = bn_of(key.private_exponent);
  Bn c = bn_of(challenge);
  Bn m(BN_secure_new());
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_secure_new());
  if (!n || !d || !c || !m || !ctx) return std::nullopt;
  if (BN_cmp(c.get(), n.get()) >= 0) return std::nullopt;
  BN_set_flags(d.get(), BN_FLG_CONSTTIME);
  std::unique_ptr<BN_MONT_CTX, MontFree> mont(BN_MONT_CTX_new());
  if (!mont || BN_MONT_CTX_set(mont.get(), n.get(), ctx.get()) != 1) return std::nullopt;
  if (BN_mod_exp_mont_consttime(m.get(), c.get(), d.get(), n.get(), ctx.get(), mont.get()) != 1) {
    return std::nullopt;
  }
  SecretBytes em(kChallengeSize);
  if (BN_bn2binpad(m.get(), em.data(), static_cast<int>(em.size())) != static_cast<int>(em.size())) {
    return std::nullopt;
  }
  if (em[0] != 0x00 || em[1] != 0x02) return std::nullopt;
  const auto zero = std::find(em.begin() + 2, em.end(), std::uint8_t{0});
  // At least eight padding bytes, and a zero byte that ends them.
  if (zero == em.end() || zero - (em.begin() + 2) < 8) return std::nullopt;
  SecretBytes answer(zero + 1, em.end());
  if (answer.size() != kUnlockSecretSize) return std::nullopt;
  return answer;
}

std::expected<OwnerKey, KeySourceError> read_unlock_key(const KeySource& source,
                                                        const platform::key_store::KeyStore& store) {
  if (const auto* c = std::get_if<KeyContainer>(&source)) return rsa_keys::export_owner_key(store, c->name);
  const auto& path = std::get<KeyFile>(source).path;
  auto bytes = platform::atomic_file::read_file(path);
  if (!bytes) return std::unexpected(KeySourceError{KeySourceError::Kind::File, path.string() + ": " + bytes.error().message()});
  std::expected<OwnerKey, KeySourceError> key;
  if (!valid_utf8(*bytes) || bytes->find("-----BEGIN") == std::string::npos) {
    key = rsa_keys::key_from_privatekeyblob(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  } else {
    key = key_from_pem(*bytes);
  }
  platform::key_store::wipe(bytes->data(), bytes->size());
  return key;
}

std::expected<OwnerKey, KeySourceError> read_unlock_key(const KeySource& source) {
  return read_unlock_key(source, rsa_keys::user_key_store());
}

kolven_link::UnlockSigner chosen_key_signer(std::shared_ptr<const OwnerKey> key) {
  return signer_of([key = std::move(key)](std::span<const std::uint8_t, 128> c) { return answer_challenge(*key, c); },
                   true);
}

std::expected<kolven_link::LoggerIdentity, std::string> run_unlock(std::shared_ptr<kolven_link::LoggerLink> link,
                                                                   const KeySource& source,
                                                                   const platform::key_store::KeyStore& store) {
  auto key = read_unlock_key(source, store);
  if (!key) return std::unexpected(key.error().display());
  const auto signer = chosen_key_signer(std::make_shared<const OwnerKey>(std::move(*key)));
  std::vector<std::string> status;  // the job shows only its result
  auto unlocked = link->unlock_if_locked(&signer, status);
  if (!unlocked) return std::unexpected("Unlock failed: " + kolven_link::error::fmt_link_error(unlocked.error()));
  if (!*unlocked) return std::unexpected(std::string(kNoMatch));
  auto identity = link->read_identity(nullptr);
  if (!identity) return std::unexpected(kolven_link::error::fmt_link_error(identity.error()));
  return std::move(*identity);
}

std::expected<kolven_link::LoggerIdentity, std::string> run_unlock(std::shared_ptr<kolven_link::LoggerLink> link,
                                                                   const KeySource& source) {
  return run_unlock(std::move(link), source, rsa_keys::user_key_store());
}

ActiveKeyUnlocker::ActiveKeyUnlocker() : place_(rsa_keys::user_key_place()) {}
ActiveKeyUnlocker::ActiveKeyUnlocker(rsa_keys::KeyPlace place) : place_(std::move(place)) {}

std::optional<SecretBytes> ActiveKeyUnlocker::answer(std::span<const std::uint8_t, 128> challenge) const {
  auto key = rsa_keys::export_owner_key(place_.store(), rsa_keys::kActiveContainer);
  if (!key) return std::nullopt;
  return answer_challenge(*key, challenge);
}

std::optional<std::string> ActiveKeyUnlocker::label() const { return rsa_keys::active_key_label(place_); }

kolven_link::UnlockSigner ActiveKeyUnlocker::signer() const {
  return signer_of([place = place_](std::span<const std::uint8_t, 128> c) { return ActiveKeyUnlocker(place).answer(c); },
                   false);
}

}  // namespace haldora_services::unlock
