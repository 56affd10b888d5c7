#include "haldora_model/aes_gcm.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenwyr_core/base64.hpp"
#include "fenwyr_core/common.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace ag = haldora_model::aes_gcm;
using Kind = ag::AesGcmError::Kind;

std::string hex(std::span<const std::uint8_t> b) { return fenwyr_core::common::bytes_to_hex(b); }
std::string hex(std::string_view s) {
  return hex(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

testkit::PythonRun reference(const std::vector<std::string>& args) {
  return testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/secrets_reference.py", args);
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

ag::Key key_of(std::uint8_t fill) {
  ag::Key k;
  k.fill(fill);
  return k;
}

ag::Nonce nonce_of(std::uint8_t fill) {
  ag::Nonce n;
  n.fill(fill);
  return n;
}

std::vector<std::uint8_t> decoded(const std::string& sealed) { return *fenwyr_core::base64::decode(sealed); }

// NIST GCM test case 2: zero key, zero IV, one zero block.
TEST(AesGcm, NistTestCaseTwo) {
  const std::string sealed = ag::encrypt(std::string(16, '\0'), key_of(0), nonce_of(0));
  const auto bytes = decoded(sealed);
  ASSERT_EQ(bytes.size(), 12u + 16 + 16);
  EXPECT_EQ(hex(std::span(bytes).subspan(0, 12)), "000000000000000000000000");
  EXPECT_EQ(hex(std::span(bytes).subspan(12, 16)), "0388DACE60B6A392F328C2B971B2FE78");
  EXPECT_EQ(hex(std::span(bytes).subspan(28, 16)), "AB6E47D42CEC13BDF53A67B21257BDDF");
  EXPECT_EQ(ag::decrypt(sealed, key_of(0)), std::string(16, '\0'));
}

TEST(AesGcm, FixedNonceSealsMatchPython) {
  const std::vector<std::string> plains = {"x", "secret key 40 characters long...........", "\xC3\xA4\xE2\x82\xAC",
                                           std::string(100, 'p')};
  for (const auto& plain : plains) {
    const ag::Key key = key_of(0x5A);
    const ag::Nonce nonce = nonce_of(0x17);
    const auto run = reference({"seal", hex(key), hex(nonce), hex(plain)});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ag::encrypt(plain, key, nonce), trimmed(run.output)) << plain;
  }
}

TEST(AesGcm, SealedLengths) {
  EXPECT_EQ(ag::encrypt(std::string(40, 's'), key_of(1), nonce_of(2)).size(), 92u);
  EXPECT_EQ(ag::encrypt("s", key_of(1), nonce_of(2)).size(), 40u);
  EXPECT_EQ(decoded(ag::encrypt(std::string(40, 's'), key_of(1), nonce_of(2))).size(), 68u);
}

TEST(AesGcm, DeriveKeyMatchesPbkdf2OfPython) {
  const std::vector<std::string> phrases = {"a", "Harbor.Vellum.Tinsel.Orchard", " spaced ",
                                            std::string(64, 'x'), std::string(65, 'y'), std::string(200, 'z'),
                                            "p\xC3\xA4ss"};
  for (const auto& phrase : phrases) {
    const auto run = reference({"derive", hex(phrase)});
    ASSERT_EQ(run.status, 0) << run.output;
    auto key = ag::derive_key(phrase);
    ASSERT_TRUE(key.has_value()) << phrase;
    EXPECT_EQ(hex(*key), fenwyr_core::common::bytes_to_hex(*fenwyr_core::common::hex_to_bytes(trimmed(run.output))))
        << phrase.size();
  }
}

TEST(AesGcm, ErrorTexts) {
  const struct {
    std::expected<ag::Key, ag::AesGcmError> got;
    const char* text;
  } cases[] = {
      {ag::derive_key(""), "invalid argument: Passphrase cannot be null or empty."},
      {ag::derive_key(" \t\u3000"), "invalid argument: Passphrase cannot be null or empty."},
      {ag::hex_key("  "), "invalid argument: Hex key cannot be null or empty."},
      {ag::hex_key("0011"), "invalid argument: AES-128-GCM test keys must be 32 hex characters long."},
      {ag::hex_key("0123456789abcdef0123456789abcdeg"), "invalid base64"},
      {ag::key_from_text("   "), "invalid argument: Key cannot be null or empty."},
      {ag::key_from_text("\u00A0\u2028"), "invalid argument: Key cannot be null or empty."},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.has_value()) << c.text;
    EXPECT_EQ(c.got.error().text(), c.text);
  }
  EXPECT_EQ((ag::AesGcmError{Kind::Cryptographic, "AES-GCM authentication failed."}.text()),
            "AES-GCM authentication failed.");
}

TEST(AesGcm, KeyFromTextChoosesHexOrPassphrase) {
  const std::string digits = "00112233445566778899aabbccddeeff";
  const auto as_hex = *ag::hex_key(digits);
  EXPECT_EQ(hex(as_hex), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(*ag::hex_key("00112233445566778899AABBCCDDEEFF"), as_hex);
  EXPECT_EQ(*ag::key_from_text("  " + digits + "\t"), as_hex);
  // 31, 33 digits and a "g" are pass phrases.
  for (const std::string& phrase : {digits.substr(1), digits + "0", digits.substr(0, 31) + "g"}) {
    EXPECT_EQ(*ag::key_from_text(phrase), *ag::derive_key(phrase)) << phrase;
  }
  // The pass phrase is trimmed by key_from_text, not by derive_key.
  EXPECT_EQ(*ag::key_from_text("  phrase\u3000"), *ag::derive_key("phrase"));
  EXPECT_NE(*ag::derive_key("  phrase"), *ag::derive_key("phrase"));
}

TEST(AesGcm, DecryptEdgeCases) {
  const ag::Key key = key_of(3);
  const std::string sealed = ag::encrypt("the plaintext", key, nonce_of(9));

  EXPECT_EQ(ag::encrypt("", key, nonce_of(9)), "");
  EXPECT_EQ(ag::decrypt("", key_of(77)), "");

  // Wrapped over lines and spaced, it still opens.
  std::string wrapped;
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    wrapped += sealed[i];
    if (i % 10 == 9) wrapped += "\r\n ";
  }
  EXPECT_EQ(ag::decrypt(wrapped, key), "the plaintext");
  EXPECT_EQ(ag::decrypt("\t" + sealed + "\n", key), "the plaintext");

  const struct {
    std::string text;
    Kind kind;
    const char* message;
  } failures[] = {
      {"    ", Kind::Cryptographic, "Invalid AES-GCM payload."},
      {sealed + "A", Kind::Format, ""},
      {"@@@@", Kind::Format, ""},
      {fenwyr_core::base64::encode(std::vector<std::uint8_t>(27, 1)), Kind::Cryptographic,
       "Invalid AES-GCM payload."},
  };
  for (const auto& f : failures) {
    auto r = ag::decrypt(f.text, key);
    ASSERT_FALSE(r.has_value()) << f.text;
    EXPECT_EQ(r.error().kind, f.kind) << f.text;
    EXPECT_EQ(r.error().message, f.message) << f.text;
  }

  // A wrong key and any damaged byte read alike.
  auto bytes = decoded(sealed);
  for (std::size_t at : {std::size_t{0}, std::size_t{12}, bytes.size() - 1}) {
    auto damaged = bytes;
    damaged[at] ^= 0x80;
    auto r = ag::decrypt(fenwyr_core::base64::encode(damaged), key);
    ASSERT_FALSE(r.has_value()) << at;
    EXPECT_EQ(r.error().text(), "AES-GCM authentication failed.");
  }
  EXPECT_EQ(ag::decrypt(sealed, key_of(4)).error().text(), "AES-GCM authentication failed.");
}

TEST(AesGcm, TwentyEightBytesOpenToTheEmptyText) {
  // An empty plaintext sealed by another program: nonce and tag only.
  const std::vector<std::uint8_t> nonce(12, 0x42);
  const auto run = reference({"seal", hex(key_of(5)), hex(nonce), ""});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string sealed = trimmed(run.output);
  ASSERT_EQ(decoded(sealed).size(), 28u);
  EXPECT_EQ(ag::decrypt(sealed, key_of(5)), "");
}

TEST(AesGcm, BrokenUtf8OpensWithReplacementCharacters) {
  const std::string broken("a\xFF" "b\xC3", 4);
  const std::string sealed = ag::encrypt(broken, key_of(6), nonce_of(1));
  EXPECT_EQ(ag::decrypt(sealed, key_of(6)), "a\uFFFDb\uFFFD");
}

TEST(AesGcm, FreshNoncesEachSeal) {
  const auto a = ag::encrypt("same", key_of(8));
  const auto b = ag::encrypt("same", key_of(8));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(ag::decrypt(*a, key_of(8)), "same");
  EXPECT_EQ(ag::decrypt(*b, key_of(8)), "same");
}

TEST(AesGcm, SealUnlessSealed) {
  const std::string key_text = "00112233445566778899aabbccddeeff";
  EXPECT_EQ(ag::seal_unless_sealed("", key_text), "");
  EXPECT_EQ(ag::seal_unless_sealed("plain", "  "), "plain");
  auto once = ag::seal_unless_sealed("plain", key_text);
  ASSERT_TRUE(once.has_value());
  EXPECT_NE(*once, "plain");
  EXPECT_EQ(ag::seal_unless_sealed(*once, key_text), *once);
  auto other = ag::seal_unless_sealed(*once, "another pass phrase");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, *once);
  EXPECT_EQ(ag::decrypt(*other, *ag::key_from_text("another pass phrase")), *once);
}

TEST(AesGcm, LooksSealed) {
  const ag::Key key = key_of(2);
  const std::string plain40 = std::string(fenwyr_core::base64::encode(std::vector<std::uint8_t>(30, 7)));
  ASSERT_EQ(plain40.size(), 40u);
  const std::string seal8 = ag::encrypt("12345678", key, nonce_of(0));
  const std::string seal7 = ag::encrypt("1234567", key, nonce_of(0));
  const struct {
    std::string text;
    bool sealed, sealed_any;
  } cases[] = {
      {plain40, false, true},  // 30 bytes
      {seal8, true, true},     // 36 bytes
      {seal7, false, true},    // 35 bytes
      {"  " + seal8 + "\n", true, true},
      {seal8 + "A", false, false},
      {"", false, false},
      {"not base64 at all!!", false, false},
      {fenwyr_core::base64::encode(std::vector<std::uint8_t>(28, 1)), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ag::looks_sealed(c.text), c.sealed) << c.text;
    EXPECT_EQ(ag::looks_sealed_any(c.text), c.sealed_any) << c.text;
  }
}

TEST(AesGcm, ExportedKeyOpensWithTheDefaultPassphrase) {
  ag::Key key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 17);
  auto exported = ag::encrypt_with_default_passphrase("Key1", key);
  ASSERT_TRUE(exported.has_value());
  EXPECT_EQ(exported->label, "Key1");
  auto opened = ag::decrypt(exported->encrypted_key, *ag::derive_key(ag::kDefaultPassphrase));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->size(), 24u);
  EXPECT_TRUE(opened->ends_with("=="));
  EXPECT_EQ(fenwyr_core::base64::decode(*opened), std::vector<std::uint8_t>(key.begin(), key.end()));
}

}  // namespace
