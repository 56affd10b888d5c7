// ZVE decryption: header search, the RSA-wrapped session key and the
// per-sector AES pass, done in place on the caller's buffer.

#include "zvd/zve.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "zve_internal.hpp"

namespace zvd::zve {
namespace {

// Decrypts a whole log held in memory and returns just its data. decrypt_log finds the session
// header at the start or one sector later, unwraps the AES key in it with the RSA key, decrypts
// the sectors after the header where they lie, and moves the result to the front of the same
// buffer. Sectors of zeros are passed over, and the encrypted ones between them are gathered into
// runs. The order matters: the header fixes key length and data start, and the check of a
// recovered configuration needs decrypted data.
constexpr std::size_t kHeaderFixed = 8;
// With the 8 fixed bytes this makes 512, the furthest a header and its wrapped key can reach.
constexpr std::size_t kMaxWrappedKey = 504;
constexpr std::size_t kAesBlock = 16;

std::uint16_t u16_at(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Made by header_at only after all its checks have passed, so the lengths can be used without
// testing them again.
struct SessionHeader {
  std::size_t offset = 0;
  std::size_t key_length = 0;
  std::size_t wrapped_length = 0;
};

// Reads 8 bytes at h without a bounds check; the caller must ensure that they, and the wrapped key
// after them, lie inside the buffer.
std::optional<SessionHeader> header_at(const std::vector<std::uint8_t>& bytes, std::size_t h,
                                       std::size_t modulus_bytes) {
  const std::uint8_t* p = bytes.data() + h;
  std::size_t block_length = u16_at(p);
  std::size_t kind = u16_at(p + 2);
  std::size_t key_length = u16_at(p + 4);
  std::size_t n = u16_at(p + 6);
  if (kind != 1) return std::nullopt;
  if (key_length != 16 && key_length != 24 && key_length != 32) return std::nullopt;
  // RSA input is as long as the modulus, so a 2048-bit key needs n = 256. A log wrapped for
  // another key size is turned away here as having no header.
  if (n < 1 || n > kMaxWrappedKey || n != modulus_bytes) return std::nullopt;
  // n + 6 is what follows the length field itself: the other three 2-byte fields and the wrapped
  // key, so 262 for n = 256. A length of 1 is accepted as well.
  if (block_length != 1 && block_length != n + 6) return std::nullopt;
  return SessionHeader{h, key_length, n};
}

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// PKCS#1 v1.5 decryption of the wrapped session key. Newer OpenSSL answers a
// bad padding with a pseudo-random plaintext instead of an error (implicit
// rejection); a wrong key must fail here, so that is switched off wherever the
// provider knows the setting.
std::expected<SecretBytes, ZveError> rsa_unwrap(const RsaPrivateKey& key,
                                                std::span<const std::uint8_t> wrapped) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.evp(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    // OpenSSL keeps its errors in a per-thread queue; entries left there could be taken for the
    // failure of a later, unrelated call.
    ERR_clear_error();
    return std::unexpected(ZveError::rsa("internal error"));
  }
  // Has to happen before the decrypt call, or a wrong key could yield a random session key instead
  // of an error.
  if (!detail::disable_implicit_rejection(ctx.get())) {
    ERR_clear_error();
    return std::unexpected(ZveError::rsa("internal error"));
  }
  // The plaintext is shorter than the modulus, so this is large enough. out_len goes in as the
  // capacity and comes back as the real size.
  SecretBytes out(key.modulus_bytes());
  std::size_t out_len = out.size();
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &out_len, wrapped.data(), wrapped.size()) != 1) {
    ERR_clear_error();
    return std::unexpected(ZveError::wrong_key());
  }
  out.resize(out_len);
  return out;
}

const EVP_CIPHER* aes_ecb(std::size_t key_length) {
  switch (key_length) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    // header_at lets only the three lengths above through; the caller still tests for null.
    default: return nullptr;
  }
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  // Word-wise: the common case (an encrypted sector) stops in the first word.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // memcpy reads the word without demanding that p is aligned to 8 bytes.
    std::memcpy(&w, p + i, 8);
    if (w != 0) return false;
  }
  for (; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Decrypts in place, which EVP allows when input and output are the same pointer. n must be a
// multiple of the AES block size, otherwise the output is shorter than the chunk and the result is
// false. An empty run succeeds without a call.
bool decrypt_run(EVP_CIPHER_CTX* ctx, std::uint8_t* p, std::size_t n) {
  // EVP takes int lengths; runs are cut well below that.
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  while (n > 0) {
    std::size_t chunk = std::min(n, kMaxChunk);
    int out_len = 0;
    if (EVP_DecryptUpdate(ctx, p, &out_len, p, static_cast<int>(chunk)) != 1 ||
        static_cast<std::size_t>(out_len) != chunk) {
      return false;
    }
    p += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace

namespace detail {

// Returns false only when the setting exists but could not be changed.
bool disable_implicit_rejection(EVP_PKEY_CTX* ctx) {
  static constexpr const char* kImplicitRejection = "rsa_pkcs1_implicit_rejection";
  const OSSL_PARAM* settable = EVP_PKEY_CTX_settable_params(ctx);
  if (settable == nullptr || OSSL_PARAM_locate_const(settable, kImplicitRejection) == nullptr) {
    return true;  // this OpenSSL never rejects implicitly
  }
  unsigned int off = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(kImplicitRejection, &off), OSSL_PARAM_construct_end()};
  return EVP_PKEY_CTX_set_params(ctx, params) == 1;
}

}  // namespace detail

// Most kinds have a fixed text; Rsa, Io and KeyContainer use the detail stored with the error, and
// SessionKeyLength the stored length.
std::string ZveError::text() const {
  switch (kind) {
    case Kind::NotKeyBlob: return "not a CryptoAPI RSA private key blob";
    case Kind::WrongKey: return "invalid security key: this log was encrypted with a different key";
    case Kind::Truncated: return "the encrypted log is truncated or not a .zve file";
    case Kind::BadHeader:
      return "the encrypted log has an invalid session header or recovered configuration";
    case Kind::SessionKeyLength: return "unsupported session key length " + std::to_string(length);
    case Kind::Rsa: return detail;
    case Kind::Io: return detail;
    case Kind::KeyContainer: return "key container: " + detail;
  }
  return detail;
}

std::expected<std::vector<std::uint8_t>, ZveError> decrypt_log(std::vector<std::uint8_t> bytes,
                                                               const RsaPrivateKey& key) {
  // Every failure releases the buffer; nothing partly decrypted is handed out.
  auto fail = [&bytes](ZveError e) -> std::expected<std::vector<std::uint8_t>, ZveError> {
    // Swapping with an empty vector gives the memory back at once, whereas clear() would keep the
    // capacity.
    std::vector<std::uint8_t>().swap(bytes);
    return std::unexpected(std::move(e));
  };

  std::size_t length = bytes.size();
  if (length < kSectorSize) return fail(ZveError::truncated());

  const std::size_t m = key.modulus_bytes();
  auto header = header_at(bytes, 0, m);
  // The second position is tried only when two full sectors are present, so header_at stays within
  // the buffer.
  if (!header && length > 2 * kSectorSize - 1) header = header_at(bytes, kSectorSize, m);
  if (!header) return fail(ZveError::bad_header());
  const std::size_t h = header->offset;

  auto plain = rsa_unwrap(key, std::span(bytes.data() + h + kHeaderFixed, header->wrapped_length));
  if (!plain) return fail(plain.error());

  SecretBytes session(header->key_length, 0);
  // Takes the first key_length bytes of the plaintext; if it is shorter, the rest of the session
  // key stays zero.
  std::copy_n(plain->begin(), std::min(plain->size(), session.size()), session.begin());
  const EVP_CIPHER* cipher = aes_ecb(session.size());
  if (cipher == nullptr) return fail(ZveError::session_key_length(session.size()));

  // A log with its header in the second sector must consist of whole sectors. With the header at
  // the start, a partial last sector is accepted and cut to whole AES blocks: 1000 bytes become
  // 992, and the last 8 do not reach the output.
  if (length % kSectorSize != 0) {
    if (h == kSectorSize) return fail(ZveError::truncated());
    length -= length % kAesBlock;
  }

  // One key schedule for the whole file; ECB without padding keeps no state
  // between calls, so consecutive encrypted sectors go through in one run.
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // Padding must be off, or EVP would hold back the last block of each update and decrypt_run
  // would see too little output.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, session.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    ERR_clear_error();
    return fail(ZveError::rsa("internal error"));
  }

  const std::size_t data_start = h + kSectorSize;
  std::uint8_t* base = bytes.data();
  // The bytes from run_start up to run_end are encrypted and waiting for flush. Both are equal
  // when nothing is pending.
  std::size_t run_start = data_start;
  std::size_t run_end = data_start;
  auto flush = [&]() {
    bool ok = decrypt_run(ctx.get(), base + run_start, run_end - run_start);
    return ok;
  };
  for (std::size_t off = data_start; off < length; off += kSectorSize) {
    std::size_t piece = std::min(kSectorSize, length - off);
    // A sector of zeros is kept as it is, since decrypting it would turn it into noise. The
    // pending run is flushed first, and the next one starts behind this sector.
    if (all_zero(base + off, piece)) {
      if (!flush()) return fail(ZveError::rsa("internal error"));
      run_start = run_end = off + piece;
      continue;
    }
    // A remainder shorter than one AES block stays as it is (the length rule
    // above leaves none).
    run_end = off + piece - piece % kAesBlock;
    if (piece % kAesBlock != 0) {
      if (!flush()) return fail(ZveError::rsa("internal error"));
      run_start = run_end = off + piece;
    }
  }
  // The loop flushes only when a run is interrupted, so the last run is still pending here.
  if (!flush()) return fail(ZveError::rsa("internal error"));
  ctx.reset();

  // The subtraction is clamped, so a log that ends with its header gives an empty span.
  std::span<const std::uint8_t> data(base + data_start, length - std::min(length, data_start));
  if (h == kSectorSize && !detail::recovered_config_valid(data)) return fail(ZveError::bad_header());

  std::size_t data_length = data.size();
  // The source and target ranges can overlap, which memmove allows and memcpy does not.
  if (data_length > 0) std::memmove(base, base + data_start, data_length);
  bytes.resize(data_length);
  return bytes;
}

}  // namespace zvd::zve
