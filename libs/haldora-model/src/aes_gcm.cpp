/*
 * Seals texts with AES-128-GCM and opens them again, with a key read from 32 hex digits or derived
 * from a passphrase. A sealed text is the Base64 form of nonce, ciphertext and tag in that order,
 * and encrypt and decrypt both rely on this layout. seal_unless_sealed tries to decrypt first and
 * encrypts only when that fails, while the looks_sealed tests go by length alone and need no key.
 * Wrong input and failed authentication come back as AesGcmError; a lack of memory is thrown.
 */
#include "haldora_model/aes_gcm.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "fenwyr_core/base64.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "platform/random.hpp"

namespace haldora_model::aes_gcm {
namespace {

// A payload with no ciphertext at all; anything shorter can't hold both nonce and tag.
constexpr std::size_t kMinPayload = kNonceSize + kTagSize;

AesGcmError argument(std::string message) { return {AesGcmError::Kind::Argument, std::move(message)}; }
AesGcmError cryptographic(std::string message) { return {AesGcmError::Kind::Cryptographic, std::move(message)}; }
AesGcmError format() { return {AesGcmError::Kind::Format, {}}; }

bool blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Callers must check is_hex first, since the last line takes any other character for an upper-case
// digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Tab, line feed, carriage return and space are allowed anywhere in a sealed
// text (it may have been wrapped); the rest must be canonical Base64.
std::optional<std::vector<std::uint8_t>> decode_sealed(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') compact += c;
  }
  return fenwyr_core::base64::decode(compact);
}

// Gives the number of bytes behind a Base64 text, or nothing if it isn't one. The test for a
// multiple of four also counts white space inside the text, which decode_sealed would drop.
std::optional<std::size_t> decoded_length(std::string_view text) {
  const std::string_view trimmed = fenwyr_core::unicode::trim(text);
  if (trimmed.size() % 4 != 0) return std::nullopt;
  auto bytes = decode_sealed(trimmed);
  if (!bytes) return std::nullopt;
  return bytes->size();
}

}  // namespace

std::string AesGcmError::text() const {
  switch (kind) {
    case Kind::Argument:
      return "invalid argument: " + message;
    case Kind::Format:
      return "invalid base64";
    case Kind::Cryptographic:
      return message;
  }
  return message;
}

std::expected<Key, AesGcmError> derive_key(std::string_view passphrase) {
  // Blank text is refused, but the passphrase isn't trimmed: spaces around it go into the key.
  // key_from_text trims before it calls this, so the same text can give another key there.
  if (blank(passphrase)) return std::unexpected(argument("Passphrase cannot be null or empty."));
  // OpenSSL takes the length as an int, so a longer text must be stopped before the cast below.
  if (passphrase.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(argument("Passphrase cannot be null or empty."));
  }
  Key key{};
  // OpenSSL's HMAC hashes a password longer than the block size first, as
  // RFC 2104 asks.
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()),
                        reinterpret_cast<const unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()),
                        static_cast<int>(kIterations), EVP_sha256(), static_cast<int>(key.size()),
                        key.data()) != 1) {
    throw std::bad_alloc();  // the only way it fails with these arguments
  }
  return key;
}

std::expected<Key, AesGcmError> hex_key(std::string_view text) {
  if (blank(text)) return std::unexpected(argument("Hex key cannot be null or empty."));
  const std::string_view t = fenwyr_core::unicode::trim(text);
  if (t.size() != 32) return std::unexpected(argument("AES-128-GCM test keys must be 32 hex characters long."));
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char hi = t[2 * i];
    const char lo = t[2 * i + 1];
    if (!is_hex(hi) || !is_hex(lo)) return std::unexpected(format());
    // Two characters make one byte: "a3" gives 10 << 4 | 3 = 163.
    key[i] = static_cast<std::uint8_t>(hex_value(hi) << 4 | hex_value(lo));
  }
  return key;
}

// Exactly 32 hex digits after trimming are taken as the key itself; anything else, such as 31
// digits or one other letter, is a passphrase and goes through PBKDF2. Changing this choice would
// make texts sealed earlier impossible to open.
std::expected<Key, AesGcmError> key_from_text(std::string_view text) {
  if (blank(text)) return std::unexpected(argument("Key cannot be null or empty."));
  const std::string_view t = fenwyr_core::unicode::trim(text);
  bool all_hex = t.size() == 32;
  for (char c : t) all_hex = all_hex && is_hex(c);
  if (all_hex) return hex_key(t);
  return derive_key(t);
}

// Empty text stays empty and gets neither nonce nor tag, which decrypt mirrors. The caller has to
// supply a nonce that was never used with this key, since GCM loses its protection when one is
// repeated.
std::string encrypt(std::string_view plaintext, const Key& key, const Nonce& nonce) {
  if (plaintext.empty()) return {};
  if (plaintext.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - kMinPayload) {
    throw std::length_error("secret too long to seal");
  }
  // The nonce comes first, the ciphertext is as long as the plaintext because GCM adds no padding,
  // and the tag fills the rest.
  std::vector<std::uint8_t> out(kMinPayload + plaintext.size());
  std::copy(nonce.begin(), nonce.end(), out.begin());
  std::uint8_t* cipher = out.data() + kNonceSize;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The final step writes no bytes in GCM, so its output pointer may already stand at the place of
  // the tag. The tag can be fetched only after that step. No nonce length is set, so OpenSSL uses
  // its default of 12 bytes.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher + plaintext.size(), &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          cipher + plaintext.size()) == 1;
  if (!ok) throw std::bad_alloc();  // OpenSSL fails here only without memory
  return fenwyr_core::base64::encode(out);
}

// Draws a new nonce for each call, so sealing the same text twice gives different results. Without
// random bytes it returns an error and encrypts nothing.
std::expected<std::string, AesGcmError> encrypt(std::string_view plaintext, const Key& key) {
  Nonce nonce{};
  if (auto r = platform::random::fill_os_random(nonce); !r) return std::unexpected(cryptographic(r.error()));
  return encrypt(plaintext, key, nonce);
}

std::expected<std::string, AesGcmError> decrypt(std::string_view sealed, const Key& key) {
  if (sealed.empty()) return std::string();
  auto bytes = decode_sealed(sealed);
  if (!bytes) return std::unexpected(format());
  // Must come before the subtraction, which would wrap around to a huge size for a short payload.
  if (bytes->size() < kMinPayload) return std::unexpected(cryptographic("Invalid AES-GCM payload."));
  const std::size_t n = bytes->size() - kMinPayload;
  const std::uint8_t* nonce = bytes->data();
  const std::uint8_t* cipher = nonce + kNonceSize;
  std::uint8_t tag[kTagSize];
  // Copied because OpenSSL's control call takes a pointer to writable memory.
  std::copy(cipher + n, cipher + n + kTagSize, tag);
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(cryptographic("Invalid AES-GCM payload."));
  }
  // May be empty when the payload is only nonce and tag. The update step is then skipped, but the
  // final step still checks the tag.
  std::vector<std::uint8_t> plain(n);
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  int len = 0;
  // GCM's final step compares the whole tag in constant time; on a mismatch
  // the decrypted bytes are wiped and never leave this function.
  const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), nonce) == 1 &&
                  (n == 0 || EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher, static_cast<int>(n)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::unexpected(cryptographic("AES-GCM authentication failed."));
  }
  // Invalid UTF-8 is mended here, so binary data might not come back byte for byte. The buffer is
  // wiped only after this copy is made.
  std::string text = fenwyr_core::utf8::repair(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  OPENSSL_cleanse(plain.data(), plain.size());
  return text;
}

// Seals the Base64 form of the key, not its raw bytes, under a key derived from the passphrase.
// Whoever opens it must derive, decrypt and then decode.
std::expected<ExportedKey, AesGcmError> encrypt_with_default_passphrase(std::string_view label, const Key& key,
                                                                        std::string_view passphrase) {
  auto export_key = derive_key(passphrase);
  if (!export_key) return std::unexpected(export_key.error());
  auto sealed = encrypt(fenwyr_core::base64::encode(key), *export_key);
  if (!sealed) return std::unexpected(sealed.error());
  return ExportedKey{std::string(label), std::move(*sealed)};
}

std::expected<std::string, AesGcmError> seal_unless_sealed(std::string_view text, std::string_view key_text) {
  if (text.empty()) return std::string();
  // A blank key text means that no sealing is wanted, so the text goes back unchanged and without
  // an error.
  if (blank(key_text)) return std::string(text);
  auto key = key_from_text(key_text);
  if (!key) return std::unexpected(key.error());
  auto sealed = seal_unless_sealed(text, *key);
  OPENSSL_cleanse(key->data(), key->size());
  return sealed;
}

std::expected<std::string, AesGcmError> seal_unless_sealed(std::string_view text, const Key& key) {
  if (text.empty()) return std::string();
  // Opening the text proves that it was sealed with this very key. A text sealed with another key
  // fails the test and is sealed once more around the first seal.
  if (!blank(text) && decrypt(text, key)) return std::string(text);
  return encrypt(text, key);
}

bool looks_sealed(std::string_view text) {
  const auto n = decoded_length(text);
  // Needs at least 36 decoded bytes, which is 48 Base64 characters. It only measures: any other
  // Base64 text of that length passes too.
  return n && *n > 35;
}

// The same test with a lower limit: 29 decoded bytes, or 40 Base64 characters, are enough.
bool looks_sealed_any(std::string_view text) {
  const auto n = decoded_length(text);
  return n && *n > 28;
}

}  // namespace haldora_model::aes_gcm
