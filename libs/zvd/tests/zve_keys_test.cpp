#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "testkit/temp_dir.hpp"
#include "testkit/zve_fixture.hpp"
#include "zvd/zve.hpp"

namespace zve = zvd::zve;
namespace ks = platform::key_store;
namespace fx = testkit::zve_fixture;

namespace {

// A throw-away 1024-bit test key, kept as text so that the bytes derived from
// it can be checked against values computed by the openssl tool.
constexpr const char* kFixedKeyPem =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXAIBAAKBgQDBtGxryFXvK4w3A3xpq6FmSZnQKpvdbD27LpAcCMb1YN1sODJy\n"
    "/ln0mktXHlJiVSbhAM8RwRm46rMqPlnd62QKrE+dcHOswc/p1kNnp/0k9GYaFbgH\n"
    "FdfjNNzA4sGsQvuLaNFQJ2ZERB3+VjFBBxkGUsGoPjWlbmFliAyspOkcpwIDAQAB\n"
    "AoGAHbFIhWUaNyVXwv8XzSLwBLv3hf9iERkMhWrn0ERQK0ED8BjVMudmZqZYMiyF\n"
    "uGkRIqB7HV+aT8w6VplkMS5qESxKxIN28kufF5JW43OEuOpwTkfC6PQmEjJW82bD\n"
    "/PS9Hckxkpm7gOoHhwiA6r7sYWl695+naWgDyHVXheCvQGECQQDwp7Bxj0dZVA6h\n"
    "3tLGirrOzT2ms74rFxoERX2NUQX5A1jfZA6qnWvjeyfUz9x+W38P+YfgwY2FXptb\n"
    "QDnzxkK/AkEAzg5Yk/rt1BZ0kxM+8T3otzm9syCafGLzErIg42UJWPOY3iXbuhft\n"
    "Yx9Ey0giBzVJ8+2o79nlQ9ooe8u0E1FoGQJATpQCieHlwyYuLO6L1iZAPvxHECKK\n"
    "iplddl2WVElLcPaF01NhcpY6PyncZKGGdn+7qmSo2Ft6sTyl75K2GYH4EwJBAIU8\n"
    "/4fIZMqULpL/id6iIn1/x6sxNNOjg/ud1OhU58Nt2HYk0ry1RhmnGWu828v/aC9j\n"
    "iK53HelPAohyAqHPLNkCQChH/mJ8/6tzC2GnTwn6qdjeM5RZsk9vE92ntjiWe5N/\n"
    "OfWwfDWfzbfKu0z9jKmYVW/ar9BqTY1omQjBRu38n3I=\n"
    "-----END RSA PRIVATE KEY-----";

zve::RsaPrivateKey fixed_key() {
  BIO* bio = BIO_new_mem_buf(kFixedKeyPem, -1);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  auto key = zve::RsaPrivateKey::adopt(pkey);
  if (!key) throw std::runtime_error("fixed test key does not load");
  return *key;
}

zve::RsaPrivateKey generated_key(unsigned bits, int slot = 0) {
  auto key = zve::RsaPrivateKey::adopt(fx::rsa_key(bits, slot));
  if (!key) throw std::runtime_error("generated key not adopted");
  return *key;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

std::vector<std::uint8_t> vec(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

template <class A, class B>
bool same(const A& a, const B& b) {
  return std::ranges::equal(a, b);
}

void expect_same_key(const zve::RsaPrivateKey& a, const zve::RsaPrivateKey& b) {
  auto x = a.numbers(), y = b.numbers();
  EXPECT_TRUE(x.n == y.n);
  EXPECT_TRUE(x.e == y.e);
  EXPECT_TRUE(x.d == y.d);
  EXPECT_TRUE(x.p == y.p);
  EXPECT_TRUE(x.q == y.q);
}

TEST(ZveKeyBlob, MatchesTheCryptoApiLayout) {
  auto key = fixed_key();
  auto blob = zve::key_to_blob(key);
  ASSERT_EQ(blob.size(), 596u);
  EXPECT_TRUE(same(std::span(blob).first(20), vec({0x07, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 0x52, 0x53,
                                                    0x41, 0x32, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00})));
  // The same bytes as `openssl rsa -outform MSBLOB` writes for this key.
  EXPECT_EQ(sha256_hex(blob), "b026da02bdd92666a39dd56fa76cfa223b840ed8e96e7f501ba3c06f45287b03");
}

TEST(ZveKeyBlob, RoundTripsAcrossKeySizes) {
  for (unsigned bits : {1024u, 2048u}) {
    auto key = generated_key(bits);
    auto back = zve::key_from_blob(key_to_blob(key));
    ASSERT_TRUE(back) << bits << ": " << back.error().text();
    expect_same_key(key, *back);
    EXPECT_EQ(back->modulus_bits(), bits);
  }
  // Bytes after the blob are ignored.
  auto blob = zve::key_to_blob(fixed_key());
  blob.insert(blob.end(), 7, 0xFF);
  ASSERT_TRUE(zve::key_from_blob(blob));
}

TEST(ZveKeyBlob, RejectsWhatIsNotAKeyBlob) {
  const auto good = zve::key_to_blob(fixed_key());
  struct Case {
    const char* what;
    void (*spoil)(zve::SecretBytes&);
    std::optional<zve::ZveError> want;  // nothing: the blob still reads
  };
  const Case cases[] = {
      {"19 bytes", [](zve::SecretBytes& b) { b.resize(19); }, zve::ZveError::not_key_blob()},
      {"public key blob", [](zve::SecretBytes& b) { b[0] = 6; }, zve::ZveError::not_key_blob()},
      {"version 3", [](zve::SecretBytes& b) { b[1] = 3; }, zve::ZveError::not_key_blob()},
      {"magic RSA1", [](zve::SecretBytes& b) { b[11] = '1'; }, zve::ZveError::not_key_blob()},
      {"bitlen 0", [](zve::SecretBytes& b) { b[12] = b[13] = 0; }, zve::ZveError::not_key_blob()},
      {"bitlen 1032", [](zve::SecretBytes& b) { b[12] = 0x08; }, zve::ZveError::not_key_blob()},
      {"one byte short", [](zve::SecretBytes& b) { b.pop_back(); }, zve::ZveError::not_key_blob()},
      {"huge bitlen", [](zve::SecretBytes& b) { b[15] = 0x80; }, zve::ZveError::not_key_blob()},
      {"d changed", [](zve::SecretBytes& b) { b[b.size() - 5] ^= 1; }, zve::ZveError::not_key_blob()},
      {"p changed", [](zve::SecretBytes& b) { b[20 + 128] ^= 2; }, zve::ZveError::not_key_blob()},
      {"modulus zero", [](zve::SecretBytes& b) { std::fill_n(b.begin() + 20, 128, 0); },
       zve::ZveError::not_key_blob()},
      {"exponent zero", [](zve::SecretBytes& b) { std::fill_n(b.begin() + 16, 4, 0); },
       zve::ZveError::not_key_blob()},
      // Reserved bytes and the algorithm id are not looked at; the blob's own
      // CRT values are recomputed rather than trusted.
      {"reserved and alg", [](zve::SecretBytes& b) { b[2] = 9; b[5] = 0x24; }, std::nullopt},
      {"CRT values", [](zve::SecretBytes& b) { std::fill_n(b.begin() + 20 + 128 + 128, 192, 0x5A); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto blob = good;
    c.spoil(blob);
    auto r = zve::key_from_blob(blob);
    if (!c.want) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().text();
      expect_same_key(*r, fixed_key());
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), *c.want) << c.what;
    }
  }
}

TEST(ZveKeyBlob, EqualPrimesFailComputingTheCoefficient) {
  // n = p * p passes the product test, but q has no inverse mod p.
  auto num = fixed_key().numbers();
  BIGNUM* p = BN_bin2bn(num.p.data(), static_cast<int>(num.p.size()), nullptr);
  BIGNUM* n = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  BN_mul(n, p, p, ctx);
  const int bits = 1024, full = bits / 8, half = bits / 16;
  ASSERT_LE(BN_num_bytes(n), full);
  zve::SecretBytes blob(20 + 2 * full + 5 * half, 0);
  std::ranges::copy(vec({7, 2, 0, 0, 0, 0xA4, 0, 0, 'R', 'S', 'A', '2', 0, 4, 0, 0, 1, 0, 1, 0}), blob.begin());
  BN_bn2lebinpad(n, blob.data() + 20, full);
  BN_bn2lebinpad(p, blob.data() + 20 + full, half);
  BN_bn2lebinpad(p, blob.data() + 20 + full + half, half);
  blob[20 + full + 5 * half] = 3;  // d
  BN_free(p);
  BN_free(n);
  BN_CTX_free(ctx);
  auto r = zve::key_from_blob(blob);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), zve::ZveError::rsa("invalid prime value"));
  EXPECT_EQ(r.error().text(), "invalid prime value");
}

TEST(ZveKeyBlob, ModulusBase64IdentifiesTheKey) {
  EXPECT_EQ(zve::modulus_base64(fixed_key()),
            "wbRsa8hV7yuMNwN8aauhZkmZ0Cqb3Ww9uy6QHAjG9WDdbDgycv5Z9JpLVx5SYlUm4QDPEcEZuOqzKj5Z3etkCqxPnXBz"
            "rMHP6dZDZ6f9JPRmGhW4BxXX4zTcwOLBrEL7i2jRUCdmREQd/lYxQQcZBlLBqD41pW5hZYgMrKTpHKc=");
  EXPECT_NE(zve::modulus_base64(generated_key(1024, 0)), zve::modulus_base64(generated_key(1024, 1)));
}

TEST(ZveDer, IntegersAndLengths) {
  struct Case {
    std::vector<std::uint8_t> number;
    std::vector<std::uint8_t> der;
  };
  const Case cases[] = {
      {{}, vec({0x02, 0x01, 0x00})},
      {vec({0x00}), vec({0x02, 0x01, 0x00})},
      {vec({0x00, 0x00, 0x00}), vec({0x02, 0x01, 0x00})},
      {vec({0x7F}), vec({0x02, 0x01, 0x7F})},
      {vec({0x80}), vec({0x02, 0x02, 0x00, 0x80})},
      {vec({0xFF}), vec({0x02, 0x02, 0x00, 0xFF})},
      {vec({0x00, 0x01, 0x00}), vec({0x02, 0x02, 0x01, 0x00})},
      {vec({0x00, 0x90, 0x00}), vec({0x02, 0x03, 0x00, 0x90, 0x00})},
  };
  for (const auto& c : cases) {
    zve::SecretBytes out = {0xAA};  // appended, not replaced
    zve::der_integer(c.number, out);
    ASSERT_EQ(out.size(), c.der.size() + 1);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_TRUE(same(std::span(out).subspan(1), c.der));
  }

  struct Len {
    std::size_t n;
    std::vector<std::uint8_t> head;
  };
  const Len lens[] = {
      {0, vec({0x30, 0x00})},         {127, vec({0x30, 0x7F})},        {128, vec({0x30, 0x81, 0x80})},
      {200, vec({0x30, 0x81, 0xC8})}, {255, vec({0x30, 0x81, 0xFF})},  {256, vec({0x30, 0x82, 0x01, 0x00})},
      {300, vec({0x30, 0x82, 0x01, 0x2C})}, {70000, vec({0x30, 0x83, 0x01, 0x11, 0x70})},
  };
  for (const auto& l : lens) {
    std::vector<std::uint8_t> content(l.n, 0x42);
    auto tlv = zve::der_tlv(0x30, content);
    ASSERT_EQ(tlv.size(), l.head.size() + l.n) << l.n;
    EXPECT_TRUE(same(std::span(tlv).first(l.head.size()), l.head)) << l.n;
    EXPECT_TRUE(std::all_of(tlv.begin() + static_cast<std::ptrdiff_t>(l.head.size()), tlv.end(),
                            [](std::uint8_t b) { return b == 0x42; }));
  }
}

TEST(ZvePem, LineBreaksAndLabels) {
  // FB EF BE is "++++" in Base64.
  std::vector<std::uint8_t> b48, b49;
  for (int i = 0; i < 49; ++i) b49.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0xFB : i % 3 == 1 ? 0xEF : 0xBE));
  b48.assign(b49.begin(), b49.begin() + 48);
  EXPECT_EQ(zve::pem_encode("PUBLIC KEY", b48),
            "-----BEGIN PUBLIC KEY-----\n" + std::string(64, '+') + "\n-----END PUBLIC KEY-----");
  EXPECT_EQ(zve::pem_encode("X", b49),
            "-----BEGIN X-----\n" + std::string(64, '+') + "\n+w==\n-----END X-----");
  EXPECT_EQ(zve::pem_encode("X", {}), "-----BEGIN X-----\n-----END X-----");
}

// The PKCS#1 RSAPrivateKey built from the key's numbers with the DER writers
// is byte for byte the PEM the openssl tool wrote for the same key.
TEST(ZvePem, Pkcs1PrivateKeyMatchesOpenssl) {
  auto num = fixed_key().numbers();
  zve::SecretBytes body;
  zve::der_integer(vec({0}), body);
  for (const auto* x : {&num.n, &num.e, &num.d, &num.p, &num.q, &num.dp, &num.dq, &num.qinv}) {
    zve::der_integer(*x, body);
  }
  EXPECT_EQ(zve::pem_encode("RSA PRIVATE KEY", zve::der_tlv(0x30, body)), kFixedKeyPem);

  testkit::TempDir dir;
  auto path = dir / "owner.pem";
  ASSERT_TRUE(zve::write_private_key_pem(path, "RSA PRIVATE KEY", zve::der_tlv(0x30, body)));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testkit::TempDir::read(path), kFixedKeyPem);

  auto bad = zve::write_private_key_pem(dir / "no" / "such.pem", "X", body);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, zve::ZveError::Kind::Io);
}

TEST(ZveContainers, ImportExportRoundTripAndReplace) {
  testkit::TempDir dir;
  ks::KeyStore store(dir / "keys");
  auto none = zve::export_container_key(store, "FenwyrKey_1");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  auto first = generated_key(1024, 0), second = generated_key(2048, 0);
  ASSERT_TRUE(zve::import_container_key(store, "FenwyrKey_1", first));
  auto got = zve::export_container_key(store, "FenwyrKey_1");
  ASSERT_TRUE(got && got->has_value());
  expect_same_key(**got, first);

  ASSERT_TRUE(zve::import_container_key(store, "FenwyrKey_1", second));
  got = zve::export_container_key(store, "FenwyrKey_1");
  ASSERT_TRUE(got && got->has_value());
  expect_same_key(**got, second);

  // The container holds the blob, owner-only.
  auto path = *store.container_path("FenwyrKey_1");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto stored = testkit::TempDir::read(path);
  EXPECT_TRUE(same(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()),
                   zve::key_to_blob(second)));

  // A container left without a key exports nothing; a damaged one is an error.
  dir.write("keys/FenwyrKey_2.key", "");
  got = zve::export_container_key(store, "FenwyrKey_2");
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->has_value());
  dir.write("keys/FenwyrKey_3.key", "not a blob at all");
  got = zve::export_container_key(store, "FenwyrKey_3");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), zve::ZveError::not_key_blob());
}

// A key made from n, e and d only: no primes to put in a blob.
zve::RsaPrivateKey key_without_primes() {
  auto num = fixed_key().numbers();
  BIGNUM* n = BN_bin2bn(num.n.data(), static_cast<int>(num.n.size()), nullptr);
  BIGNUM* e = BN_bin2bn(num.e.data(), static_cast<int>(num.e.size()), nullptr);
  BIGNUM* d = BN_bin2bn(num.d.data(), static_cast<int>(num.d.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, "n", n);
  OSSL_PARAM_BLD_push_BN(bld, "e", e);
  OSSL_PARAM_BLD_push_BN(bld, "d", d);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  BN_free(d);
  auto key = zve::RsaPrivateKey::adopt(pkey);
  if (!key) throw std::runtime_error("key without primes not made");
  return *key;
}

// A 1024-bit key whose public exponent needs more than the blob's 32 bits.
zve::RsaPrivateKey key_with_wide_exponent() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  BIGNUM* e = BN_new();
  BN_set_word(e, 0x100000001ULL + 0x10);  // odd, above 2^32
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_keygen_init(ctx);
  EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024);
  EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e);
  EVP_PKEY_keygen(ctx, &pkey);
  EVP_PKEY_CTX_free(ctx);
  BN_free(e);
  auto key = zve::RsaPrivateKey::adopt(pkey);
  if (!key) throw std::runtime_error("key with a wide exponent not made");
  return *key;
}

TEST(ZveContainers, KeyThatCannotBeReadBackIsRefusedAndOldKeyKept) {
  testkit::TempDir dir;
  ks::KeyStore store(dir / "keys");
  auto old_key = generated_key(1024, 0);
  ASSERT_TRUE(zve::import_container_key(store, "FenwyrKey_X", old_key));

  struct Case {
    const char* what;
    zve::RsaPrivateKey key;
  };
  // 1032 bits: the blob would say 1032, which no reader accepts, and cut the
  // primes to 64 bytes.
  const Case cases[] = {
      {"1032-bit modulus", generated_key(1032, 0)},
      {"no primes", key_without_primes()},
      {"exponent above 32 bits", key_with_wide_exponent()},
  };
  ASSERT_EQ(cases[0].key.modulus_bits(), 1032u);
  ASSERT_GT(cases[2].key.numbers().e.size(), 4u);
  for (const auto& c : cases) {
    auto r = zve::import_container_key(store, "FenwyrKey_X", c.key);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, zve::ZveError::Kind::KeyContainer) << c.what;
    EXPECT_TRUE(r.error().text().starts_with("key container: import key: ")) << c.what;

    auto got = zve::export_container_key(store, "FenwyrKey_X");
    ASSERT_TRUE(got && got->has_value()) << c.what;
    expect_same_key(**got, old_key);
  }
}

TEST(ZveContainers, StoreFailuresNameTheStep) {
  testkit::TempDir dir;
  dir.write("file", "x");
  ks::KeyStore store(dir / "file" / "keys");  // cannot be created under a file
  auto r = zve::import_container_key(store, "FenwyrKey_1", generated_key(1024));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, zve::ZveError::Kind::KeyContainer);
  const std::string reason = std::make_error_code(std::errc::not_a_directory).message();
  EXPECT_EQ(r.error().text(), "key container: create key container: " + reason + " (os error 20)");

  ks::KeyStore ok(dir / "keys");
  auto e = zve::export_container_key(ok, "");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "key container: export key: " +
                                  std::make_error_code(std::errc::invalid_argument).message() +
                                  " (os error 22)");
}

}  // namespace
