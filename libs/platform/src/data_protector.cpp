/*
 * Encrypts byte strings with AES-256-GCM under one key that KeyStore holds in the given folder,
 * and opens them again. protect() makes the key when it does not exist yet; unprotect() only reads
 * it. A blob is a version byte, the nonce, the ciphertext and the tag, in that order. The entropy
 * is authenticated but not stored in the blob, so the caller must pass the same bytes again to
 * open it.
 */
#include "platform/data_protector.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <string>

#include "platform/folders.hpp"
#include "platform/key_store.hpp"
#include "platform/random.hpp"

namespace platform::data_protector {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr const char* kKeyName = "master";

using key_store::SecretBytes;

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "data_protector"; }
  std::string message(int value) const override {
    switch (static_cast<ProtectErrc>(value)) {
      case ProtectErrc::MasterKeyMissing:
        return "the protection key of this user does not exist";
      case ProtectErrc::MasterKeyUnusable:
        return "the protection key of this user is unusable";
      case ProtectErrc::Damaged:
        return "the protected data is damaged or belongs to another user or purpose";
      case ProtectErrc::RandomUnavailable:
        return "the system's random source failed";
      case ProtectErrc::CipherFailed:
        return "the cipher failed";
    }
    return "data protection error";
  }
};

// Reads errno, so it must run before any other call that could change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// OpenSSL's update calls take their lengths as int.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

std::expected<SecretBytes, std::error_code> read_key(const key_store::KeyStore& store) {
  auto bytes = store.read(kKeyName);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(make_error_code(ProtectErrc::MasterKeyMissing));
  // The cipher takes a bare pointer and reads 32 bytes from it, so a key of, say, 31 bytes must
  // stop here.
  if ((*bytes)->size() != kKeySize) return std::unexpected(make_error_code(ProtectErrc::MasterKeyUnusable));
  return std::move(**bytes);
}

// Creates the key unless it exists. The new key is written completely to a
// temporary file and then hard-linked under the key's name: link() never
// replaces, so when two processes race, one key wins and both use it.
std::expected<SecretBytes, std::error_code> read_or_create_key(const key_store::KeyStore& store) {
  auto existing = read_key(store);
  // Only a missing key leads to a new one. A key of the wrong length is reported and stays in
  // place, since a replacement could not open what was protected before.
  if (existing || existing.error() != make_error_code(ProtectErrc::MasterKeyMissing)) return existing;
  if (auto r = store.prepare(); !r) return std::unexpected(r.error());
  auto path = store.container_path(kKeyName);
  if (!path) return std::unexpected(path.error());

  SecretBytes key(kKeySize);
  if (!random::fill_os_random(key)) return std::unexpected(make_error_code(ProtectErrc::RandomUnavailable));
  // The temporary file lies in the key's own folder because link() cannot cross file systems.
  std::string temp = (store.folder() / ".haldora-master-XXXXXX").string();
  // mkstemp() puts the real name into temp, which link() and unlink() use below, and opens the
  // file for its owner only.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(last_error());
  std::error_code failure;
  std::size_t done = 0;
  while (done < key.size() && !failure) {
    const ssize_t w = ::write(fd, key.data() + done, key.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno, so a fixed code stands in.
      failure = w < 0 ? last_error() : std::make_error_code(std::errc::io_error);
    } else {
      done += static_cast<std::size_t>(w);
    }
  }
  // Synced before the link, so that the key's name does not appear ahead of its bytes on disk.
  if (!failure && ::fsync(fd) != 0) failure = last_error();
  // Closed also after a failure, but the first error is the one kept.
  if (::close(fd) != 0 && !failure) failure = last_error();
  if (!failure && ::link(temp.c_str(), path->c_str()) != 0 && errno != EEXIST) failure = last_error();
  ::unlink(temp.c_str());
  if (failure) return std::unexpected(failure);
  // Whoever won the race, the file under the name is the key.
  return read_key(store);
}

}  // namespace

const std::error_category& protect_category() noexcept {
  // Error categories compare by address, so the comparison with MasterKeyMissing in
  // read_or_create_key() relies on this single instance.
  static const Category category;
  return category;
}

std::error_code make_error_code(ProtectErrc e) noexcept { return {static_cast<int>(e), protect_category()}; }

DataProtector::DataProtector(std::filesystem::path key_folder) : folder_(std::move(key_folder)) {}

std::expected<std::vector<std::uint8_t>, std::error_code> DataProtector::protect(
    std::span<const std::uint8_t> data, std::span<const std::uint8_t> entropy) const {
  // The last test keeps the whole blob within int as well, so unprotect() does not refuse for its
  // size what was made here.
  if (!fits_int(data.size()) || !fits_int(entropy.size()) || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - kOverhead) {
    return std::unexpected(std::make_error_code(std::errc::value_too_large));
  }
  const key_store::KeyStore store(folder_);
  auto key = read_or_create_key(store);
  if (!key) return std::unexpected(key.error());

  std::vector<std::uint8_t> out(kOverhead + data.size());
  out[0] = kFormatVersion;
  const std::span<std::uint8_t> nonce(out.data() + 1, kNonceSize);
  // A fresh nonce for each call: GCM loses its protection when one repeats under the same key.
  if (!random::fill_os_random(nonce)) return std::unexpected(make_error_code(ProtectErrc::RandomUnavailable));
  std::uint8_t* cipher = out.data() + 1 + kNonceSize;
  std::uint8_t* tag = cipher + data.size();

  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // No nonce length is set, so the cipher takes GCM's default of 12 bytes, which kNonceSize must
  // match.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) == 1;
  if (ok && !entropy.empty()) {
    // A null output marks the bytes as additional authenticated data; they must go in before the
    // plaintext.
    ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len, entropy.data(), static_cast<int>(entropy.size())) == 1;
  }
  if (ok && !data.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), cipher, &len, data.data(), static_cast<int>(data.size())) == 1;
  }
  // GCM writes no bytes at the end, so the tag's place is untouched; the tag can be fetched only
  // after this call.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + data.size(), &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  if (!ok) return std::unexpected(make_error_code(ProtectErrc::CipherFailed));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::error_code> DataProtector::unprotect(
    std::span<const std::uint8_t> blob, std::span<const std::uint8_t> entropy) const {
  if (!fits_int(blob.size()) || !fits_int(entropy.size())) {
    return std::unexpected(std::make_error_code(std::errc::value_too_large));
  }
  // The size is tested first, so that blob[0] exists and the subtraction of kOverhead below cannot
  // wrap. A blob of exactly kOverhead bytes is valid and holds empty data.
  if (blob.size() < kOverhead || blob[0] != kFormatVersion) {
    return std::unexpected(make_error_code(ProtectErrc::Damaged));
  }
  const key_store::KeyStore store(folder_);
  auto key = read_key(store);
  if (!key) return std::unexpected(key.error());

  const std::uint8_t* nonce = blob.data() + 1;
  const std::size_t n = blob.size() - kOverhead;
  const std::uint8_t* cipher = nonce + kNonceSize;
  // Copied because the control call takes a pointer to non-const, while the blob is read-only.
  std::uint8_t tag[kTagSize];
  std::copy(cipher + n, cipher + n + kTagSize, tag);

  std::vector<std::uint8_t> out(n);
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1;
  if (!ok) return std::unexpected(make_error_code(ProtectErrc::CipherFailed));
  if (!entropy.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len, entropy.data(), static_cast<int>(entropy.size())) == 1;
  }
  // This writes plaintext that is not verified yet, which is why the failure path below wipes the
  // buffer.
  if (ok && n > 0) ok = EVP_DecryptUpdate(ctx.get(), out.data(), &len, cipher, static_cast<int>(n)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1;
  // The tag decides: nothing decrypted is handed out unless it matches.
  if (!ok || EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &len) != 1) {
    key_store::wipe(out.data(), out.size());
    // A changed byte, other entropy and another key all end here; GCM cannot tell them apart.
    return std::unexpected(make_error_code(ProtectErrc::Damaged));
  }
  return out;
}

// Empty when neither XDG_DATA_HOME nor a home folder gives an absolute path; the caller has to
// check for that.
std::filesystem::path user_key_folder() {
  const auto base = folders::XdgFolders().local_app_data();
  if (base.empty()) return {};
  return base / "haldora" / "protector";
}

}  // namespace platform::data_protector
