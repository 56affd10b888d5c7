// RSA private keys: the CryptoAPI PRIVATEKEYBLOB, the key containers, and the
// DER/PEM writers of key files.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

#include "platform/atomic_file.hpp"
#include "zvd/zve.hpp"

namespace zvd::zve {
namespace {

constexpr std::size_t kBlobHeader = 20;
constexpr std::uint8_t kPrivateKeyBlob = 7;
constexpr std::uint8_t kBlobVersion = 2;
constexpr std::uint32_t kCalgRsaKeyx = 0xA400;
constexpr std::uint64_t kMaxBlobBits = 1 << 20;

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_u32(SecretBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A big-endian number as a little-endian field of `width` bytes: zero-filled
// at the high end, or cut to its low bytes.
void put_le(SecretBytes& out, const SecretBytes& big_endian, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out.push_back(i < big_endian.size() ? big_endian[big_endian.size() - 1 - i] : 0);
  }
}

SecretBytes bn_bytes(const BIGNUM* bn) {
  if (bn == nullptr || BN_is_zero(bn)) return SecretBytes{0};
  SecretBytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}

SecretBytes key_number(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
    ERR_clear_error();
    return SecretBytes{0};
  }
  Bn bn(raw);
  return bn_bytes(bn.get());
}

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  std::size_t done = 0;
  // EVP_EncodeBlock takes int lengths; 3-byte-aligned chunks keep the padding
  // at the very end.
  constexpr std::size_t kChunk = 3 << 20;
  for (std::size_t i = 0; i < bytes.size(); i += kChunk) {
    std::size_t n = std::min(kChunk, bytes.size() - i);
    done += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + done), bytes.data() + i,
                        static_cast<int>(n)));
  }
  out.resize(done);
  return out;
}

std::string os_error_text(std::string_view step, const std::error_code& ec) {
  return std::string(step) + ": " + ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace

std::optional<RsaPrivateKey> RsaPrivateKey::adopt(EVP_PKEY* pkey) {
  std::shared_ptr<EVP_PKEY> key(pkey, PkeyFree{});
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return std::nullopt;
  BIGNUM* d = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  BN_clear_free(d);
  return RsaPrivateKey(std::move(key));
}

std::size_t RsaPrivateKey::modulus_bits() const {
  int bits = EVP_PKEY_get_bits(key_.get());
  return bits > 0 ? static_cast<std::size_t>(bits) : 0;
}

RsaNumbers RsaPrivateKey::numbers() const {
  EVP_PKEY* k = key_.get();
  return RsaNumbers{
      key_number(k, OSSL_PKEY_PARAM_RSA_N),         key_number(k, OSSL_PKEY_PARAM_RSA_E),
      key_number(k, OSSL_PKEY_PARAM_RSA_D),         key_number(k, OSSL_PKEY_PARAM_RSA_FACTOR1),
      key_number(k, OSSL_PKEY_PARAM_RSA_FACTOR2),   key_number(k, OSSL_PKEY_PARAM_RSA_EXPONENT1),
      key_number(k, OSSL_PKEY_PARAM_RSA_EXPONENT2), key_number(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1),
  };
}

SecretBytes key_to_blob(const RsaPrivateKey& key) {
  const std::size_t bits = (key.modulus_bits() + 7) / 8 * 8;
  const std::size_t full = bits / 8;
  const std::size_t half = bits / 16;
  RsaNumbers num = key.numbers();

  SecretBytes out;
  out.reserve(kBlobHeader + 2 * full + 5 * half);
  out.insert(out.end(), {kPrivateKeyBlob, kBlobVersion, 0, 0});
  put_u32(out, kCalgRsaKeyx);
  out.insert(out.end(), {'R', 'S', 'A', '2'});
  put_u32(out, static_cast<std::uint32_t>(bits));
  put_le(out, num.e, 4);
  put_le(out, num.n, full);
  put_le(out, num.p, half);
  put_le(out, num.q, half);
  put_le(out, num.dp, half);
  put_le(out, num.dq, half);
  put_le(out, num.qinv, half);
  put_le(out, num.d, full);
  return out;
}

std::expected<RsaPrivateKey, ZveError> key_from_blob(std::span<const std::uint8_t> blob) {
  const auto not_blob = std::unexpected(ZveError::not_key_blob());
  if (blob.size() < kBlobHeader || blob[0] != kPrivateKeyBlob || blob[1] != kBlobVersion ||
      std::memcmp(blob.data() + 8, "RSA2", 4) != 0) {
    return not_blob;
  }
  const std::uint64_t bits = u32_at(blob.data() + 12);
  if (bits == 0 || bits % 16 != 0) return not_blob;
  // Far beyond any RSA key the platform accepts; also keeps the sizes below
  // in int range for OpenSSL.
  if (bits > kMaxBlobBits) return not_blob;
  const std::size_t full = static_cast<std::size_t>(bits / 8);
  const std::size_t half = static_cast<std::size_t>(bits / 16);
  if (blob.size() < kBlobHeader + 2 * std::uint64_t{full} + 5 * std::uint64_t{half}) return not_blob;

  const std::uint8_t* p = blob.data() + 16;
  auto take = [&p](std::size_t n) {
    Bn bn(BN_lebin2bn(p, static_cast<int>(n), nullptr));
    p += n;
    return bn;
  };
  Bn e = take(4);
  Bn n = take(full);
  Bn prime_p = take(half);
  Bn prime_q = take(half);
  p += 3 * half;  // the blob's own CRT values are not trusted; they are computed below
  Bn d = take(full);
  std::unique_ptr<BN_CTX, BnCtxFree> bctx(BN_CTX_new());
  if (!e || !n || !prime_p || !prime_q || !d || !bctx) {
    ERR_clear_error();
    return std::unexpected(ZveError::rsa("internal error"));
  }

  // Numbers that cannot even make a key are not a key blob; the CRT values
  // below need p, q > 1 and n = p q.
  Bn product(BN_new());
  if (!product || BN_mul(product.get(), prime_p.get(), prime_q.get(), bctx.get()) != 1) {
    ERR_clear_error();
    return std::unexpected(ZveError::rsa("internal error"));
  }
  if (BN_is_zero(e.get()) || BN_is_zero(d.get()) || BN_cmp(prime_p.get(), BN_value_one()) <= 0 ||
      BN_cmp(prime_q.get(), BN_value_one()) <= 0 || BN_cmp(product.get(), n.get()) != 0) {
    return not_blob;
  }

  Bn p1(BN_dup(prime_p.get())), q1(BN_dup(prime_q.get()));
  Bn dp(BN_new()), dq(BN_new());
  if (!p1 || !q1 || !dp || !dq || BN_sub_word(p1.get(), 1) != 1 || BN_sub_word(q1.get(), 1) != 1 ||
      BN_mod(dp.get(), d.get(), p1.get(), bctx.get()) != 1 ||
      BN_mod(dq.get(), d.get(), q1.get(), bctx.get()) != 1) {
    ERR_clear_error();
    return std::unexpected(ZveError::rsa("internal error"));
  }
  Bn qinv(BN_mod_inverse(nullptr, prime_q.get(), prime_p.get(), bctx.get()));
  if (!qinv) {
    // q has no inverse mod p: p and q are not two distinct primes.
    ERR_clear_error();
    return std::unexpected(ZveError::rsa("invalid prime value"));
  }

  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, prime_p.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, prime_q.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get()) != 1) {
    ERR_clear_error();
    return std::unexpected(ZveError::rsa("internal error"));
  }
  // The parameter array holds copies of the private numbers: wipe it on free.
  auto clear_params = [](OSSL_PARAM* p) {
    for (OSSL_PARAM* q = p; q != nullptr && q->key != nullptr; ++q) {
      if (q->data != nullptr) OPENSSL_cleanse(q->data, q->data_size);
    }
    OSSL_PARAM_free(p);
  };
  std::unique_ptr<OSSL_PARAM, decltype(clear_params)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                             clear_params);
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    ERR_clear_error();
    return not_blob;
  }
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw);
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!check || EVP_PKEY_check(check.get()) != 1) {
    ERR_clear_error();
    return not_blob;
  }
  auto key = RsaPrivateKey::adopt(pkey.release());
  if (!key) return not_blob;
  return *key;
}

std::expected<std::optional<RsaPrivateKey>, ZveError> export_container_key(
    const platform::key_store::KeyStore& store, std::string_view name) {
  auto stored = store.read(name);
  if (!stored) return std::unexpected(ZveError::key_container(os_error_text("export key", stored.error())));
  // No container, or one left without a key: nothing to export.
  if (!stored->has_value() || (*stored)->empty()) return std::optional<RsaPrivateKey>();
  auto key = key_from_blob(**stored);
  if (!key) return std::unexpected(key.error());
  return std::optional<RsaPrivateKey>(std::move(*key));
}

std::expected<void, ZveError> import_container_key(const platform::key_store::KeyStore& store,
                                                   std::string_view name,
                                                   const RsaPrivateKey& key) {
  SecretBytes blob = key_to_blob(key);
  // The blob cuts numbers to their fields and only reads bit lengths that are
  // a multiple of 16: a key that does not come back whole would be stored and
  // then never open anything again. Refuse it before the old key is touched.
  auto back = key_from_blob(blob);
  bool whole = false;
  if (back) {
    RsaNumbers a = key.numbers(), b = back->numbers();
    whole = a.n == b.n && a.e == b.e && a.d == b.d && a.p == b.p && a.q == b.q;
  }
  if (!whole) {
    return std::unexpected(ZveError::key_container(
        "import key: the key cannot be stored as a private-key blob and read back "
        "(its modulus must be a multiple of 16 bits, with two primes of half its size)"));
  }
  if (auto r = store.prepare(); !r) {
    return std::unexpected(ZveError::key_container(os_error_text("create key container", r.error())));
  }
  // The store writes a temporary file and renames it over the container, so
  // the previous key stays until the new one is complete.
  if (auto r = store.write(name, blob); !r) {
    return std::unexpected(ZveError::key_container(os_error_text("import key", r.error())));
  }
  return {};
}

std::string modulus_base64(const RsaPrivateKey& key) { return base64(key.numbers().n); }

SecretBytes der_tlv(std::uint8_t tag, std::span<const std::uint8_t> content) {
  std::uint8_t head[2 + sizeof(std::size_t)];
  std::size_t head_len = 0;
  head[head_len++] = tag;
  const std::size_t len = content.size();
  if (len < 128) {
    head[head_len++] = static_cast<std::uint8_t>(len);
  } else {
    std::size_t k = 0;
    for (std::size_t v = len; v != 0; v >>= 8) ++k;
    head[head_len++] = static_cast<std::uint8_t>(0x80 + k);
    for (std::size_t i = k; i > 0; --i) head[head_len++] = static_cast<std::uint8_t>(len >> (8 * (i - 1)));
  }
  SecretBytes out(head_len + len);
  std::memcpy(out.data(), head, head_len);
  if (len > 0) std::memcpy(out.data() + head_len, content.data(), len);
  return out;
}

void der_integer(std::span<const std::uint8_t> big_endian, SecretBytes& out) {
  std::size_t skip = 0;
  while (skip < big_endian.size() && big_endian[skip] == 0) ++skip;
  SecretBytes content;
  content.reserve(big_endian.size() - skip + 1);
  // Zero keeps one byte; a set top bit would read as negative without the 00.
  if (skip == big_endian.size() || big_endian[skip] >= 0x80) content.push_back(0);
  content.insert(content.end(), big_endian.begin() + static_cast<std::ptrdiff_t>(skip), big_endian.end());
  SecretBytes tlv = der_tlv(0x02, content);
  out.insert(out.end(), tlv.begin(), tlv.end());
}

std::string pem_encode(std::string_view label, std::span<const std::uint8_t> der) {
  std::string b64 = base64(der);
  std::string out;
  out.reserve(b64.size() + b64.size() / 64 + 2 * label.size() + 40);
  out += "-----BEGIN ";
  out += label;
  out += "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) {
    out.append(b64, i, 64);
    out += '\n';
  }
  platform::key_store::wipe(b64.data(), b64.size());
  out += "-----END ";
  out += label;
  out += "-----";
  return out;
}

std::expected<void, ZveError> write_private_key_pem(const std::filesystem::path& path,
                                                    std::string_view label,
                                                    std::span<const std::uint8_t> der) {
  std::string text = pem_encode(label, der);
  auto r = platform::atomic_file::write_file(path, text, platform::atomic_file::FileMode::OwnerOnly);
  platform::key_store::wipe(text.data(), text.size());
  if (!r) return std::unexpected(ZveError::io(r.error()));
  return {};
}

}  // namespace zvd::zve
