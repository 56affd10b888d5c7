#pragma once
// Builders of encrypted-log (ZVE) fixtures, written the way a logger writes
// them: a session header in sector 0 or 1 holding the session key wrapped with
// RSA PKCS#1 v1.5, then the ZVD bytes encrypted 16 bytes at a time with AES in
// ECB mode, sector by sector, all-zero sectors left as they are.
//
// Header-only: the programs that use it link OpenSSL (through zvd) anyway.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testkit::zve_fixture {

inline constexpr std::size_t kSector = 512;

// A fresh RSA key of `bits` bits (e = 65537); `slot` picks one of several
// distinct keys of the same size. Keys are made once per process and shared:
// the caller gets its own reference and frees it with EVP_PKEY_free.
inline EVP_PKEY* rsa_key(unsigned bits, int slot = 0) {
  static std::mutex mu;
  // Never destroyed: the keys stay reachable until the process ends.
  static auto* cache = new std::map<std::pair<unsigned, int>, EVP_PKEY*>();
  std::lock_guard lock(mu);
  auto& k = (*cache)[{bits, slot}];
  if (k == nullptr) {
    k = EVP_RSA_gen(bits);
    if (k == nullptr) throw std::runtime_error("RSA key generation failed");
  }
  EVP_PKEY_up_ref(k);
  return k;
}

// RSA PKCS#1 v1.5 encryption with the key's public part.
inline std::vector<std::uint8_t> rsa_wrap(EVP_PKEY* key, const std::vector<std::uint8_t>& plain) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t len = out.size();
  bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(ctx, out.data(), &len, plain.data(), plain.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) throw std::runtime_error("RSA encryption failed");
  out.resize(len);
  return out;
}

// AES-ECB over every whole 16-byte block of [p, p + n), in place.
inline void aes_ecb_encrypt(const std::vector<std::uint8_t>& key, std::uint8_t* p, std::size_t n) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  n -= n % 16;
  bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
  for (std::size_t done = 0; ok && done < n;) {
    std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 28);
    ok = EVP_EncryptUpdate(ctx, p + done, &len, p + done, static_cast<int>(chunk)) == 1;
    done += chunk;
  }
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("AES encryption failed");
}

inline void put_u16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}

// A configuration area as a ZVD log begins: the u32 byte count, one
// configuration block (kind 1, version 8, 49 bytes, all other properties at
// their zero defaults), zero bytes up to the sector boundary.
inline std::vector<std::uint8_t> config_area(const std::array<std::uint8_t, 16>& guid,
                                             std::uint32_t time_stamp_precision) {
  std::vector<std::uint8_t> block(49, 0);
  put_u16(block, 0, 1);   // kind
  put_u16(block, 2, 8);   // schema version
  put_u16(block, 4, 49);  // block length
  // UID 0 at 6; the payload starts at 8: GUID (16), InterfaceCount (2),
  // NameSize (1), TimeStampSize (1), TimeStampPrecision (4), ...
  std::copy(guid.begin(), guid.end(), block.begin() + 8);
  for (int i = 0; i < 4; ++i) block[28 + i] = static_cast<std::uint8_t>(time_stamp_precision >> (8 * i));
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < block.size(); ++i) sum += block[i];
  block.back() = static_cast<std::uint8_t>(sum);

  std::vector<std::uint8_t> area(kSector, 0);
  area[0] = static_cast<std::uint8_t>(block.size());
  std::copy(block.begin(), block.end(), area.begin() + 4);
  return area;
}

inline std::array<std::uint8_t, 16> sample_guid() {
  return {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
}

// A ZVD log's bytes: the configuration area, then `sectors` sectors of
// recognisable record bytes (every `zero_every`-th one left all zero).
inline std::vector<std::uint8_t> sample_zvd(std::size_t sectors, std::size_t zero_every = 0) {
  auto out = config_area(sample_guid(), 10);
  for (std::size_t s = 0; s < sectors; ++s) {
    std::size_t at = out.size();
    out.resize(at + kSector, 0);
    if (zero_every != 0 && s % zero_every == zero_every - 1) continue;
    for (std::size_t i = 0; i < kSector; ++i) {
      out[at + i] = static_cast<std::uint8_t>((s * 131 + i * 7 + 1) & 0xFF);
    }
  }
  return out;
}

struct ZveOptions {
  EVP_PKEY* key = nullptr;                 // whose public part wraps the session key
  std::vector<std::uint8_t> session_key;   // 16, 24 or 32 bytes: the AES key
  // What is RSA-wrapped; the session key itself when empty (a shorter one
  // makes the reader append zero bytes).
  std::optional<std::vector<std::uint8_t>> wrapped_plain;
  bool header_in_sector1 = false;
  std::optional<std::uint16_t> block_length;  // n + 6 when unset
  std::uint16_t header_kind = 1;
  std::optional<std::uint16_t> key_length;    // session_key.size() when unset
  std::vector<std::uint8_t> zvd;              // the plaintext log
};

// The ZVE file for `opts`. Sector 0 holds filler bytes when the header is in
// sector 1.
inline std::vector<std::uint8_t> build_zve(const ZveOptions& opts) {
  std::vector<std::uint8_t> wrapped =
      rsa_wrap(opts.key, opts.wrapped_plain ? *opts.wrapped_plain : opts.session_key);
  std::vector<std::uint8_t> header(kSector, 0);
  put_u16(header, 0, opts.block_length ? *opts.block_length : static_cast<std::uint16_t>(wrapped.size() + 6));
  put_u16(header, 2, opts.header_kind);
  put_u16(header, 4, opts.key_length ? *opts.key_length : static_cast<std::uint16_t>(opts.session_key.size()));
  put_u16(header, 6, static_cast<std::uint16_t>(wrapped.size()));
  std::copy(wrapped.begin(), wrapped.end(), header.begin() + 8);

  std::vector<std::uint8_t> out;
  out.reserve(2 * kSector + opts.zvd.size());
  if (opts.header_in_sector1) out.insert(out.end(), kSector, 0xEE);
  out.insert(out.end(), header.begin(), header.end());
  std::size_t start = out.size();
  out.insert(out.end(), opts.zvd.begin(), opts.zvd.end());
  for (std::size_t at = start; at < out.size(); at += kSector) {
    std::size_t piece = std::min(kSector, out.size() - at);
    bool zero = true;
    for (std::size_t i = 0; i < piece && zero; ++i) zero = out[at + i] == 0;
    if (!zero) aes_ecb_encrypt(opts.session_key, out.data() + at, piece);
  }
  return out;
}

}  // namespace testkit::zve_fixture
