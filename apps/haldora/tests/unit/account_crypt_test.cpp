/*
 * Checks how a cloud account is sealed with a password, opened again and exported to a file. The
 * tests go from the inside out: key derivation and AES-GCM against published vectors, then the
 * text of the sealed file and its refusals, then the open and export jobs on worker threads, and
 * last an exchange with a Python script. Fixed salt and nonce bytes make sealed texts repeatable,
 * so that they can be compared whole or changed one field at a time. The export tests share a
 * fixture that plays the user's part in the file dialog.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "editors/cloud/account_crypt.hpp"
#include "fenwyr_core/base64.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace account_crypt_test {

namespace af = haldora::editors::cloud::account_files;
namespace ac = haldora::editors::cloud::account_crypt;
using af::AccountFileError;
using af::CloudAccount;
using Kind = AccountFileError::Kind;
using haldora::editors::cloud::SecretText;
using haldora::i18n::UiLanguage;
namespace fs = std::filesystem;
using JobResult = std::expected<af::TransferOutcome, std::string>;

// Every key, password and secret below is made up for the tests.
constexpr std::string_view kPassword = "able-acid-acorn-actor-adapt-0042";

// Reads two digits at a time, so "feff" gives 0xFE and 0xFF. A single digit left at the end is
// dropped, and stoi throws on a pair that does not start with a hex digit.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Writes lower-case digits with leading zeros, the form of the expected literals below, as the
// results are compared as text.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    // Two digits and the terminating null that snprintf writes.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

// A view, not a copy: the text has to outlive the span. A temporary passed inside a call, as in
// open_sealed(bytes(quick_sealed()), ...), lasts until that whole expression ends.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sets the kind and value only; tests that expect a version, line or column fill those in on the
// returned error.
AccountFileError err(Kind kind, std::string value = {}) { return AccountFileError::of(kind, std::move(value)); }

CloudAccount sample_account() {
  CloudAccount a;
  // The quotation marks in the label have to be escaped in the JSON, so each round trip covers
  // that as well.
  a.label = "Plant 7 \"north\"";
  a.s3_type = 0;
  a.endpoint = "s3.eu-west-1.amazonaws.com";
  a.region = "eu-west-1";
  a.bucket = "fleet-logs";
  a.port = 443;
  a.connection_type = 1;
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
  a.status_send_time = 120;
  a.configuration_check_time = 600;
  a.firmware_check_time = 3600;
  a.keep_log_files_on_device = 1;
  a.upload_logs = 1;
  return a;
}

// The bytes run 3, 20, 37 and so on; for the sixteenth, 15 * 17 + 3 = 258, which the cast brings
// down to 2. All differ, so a reordered salt would not compare equal.
ac::Salt fixed_salt() {
  ac::Salt s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 17 + 3);
  return s;
}
// Twelve bytes from 0xA0 to 0xAB. None of them occurs in fixed_salt, so a salt and nonce drawn in
// the wrong order change the sealed text.
ac::Nonce fixed_nonce() {
  ac::Nonce n{};
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(0xA0 + i);
  return n;
}

// A sealed file at the lowest accepted round count, so that each open in a
// table stays quick.
std::string quick_sealed(const CloudAccount& account = sample_account()) {
  // With salt, nonce and rounds fixed, the same account gives the same text on each call; tests
  // call this repeatedly and count on that.
  return ac::sealed_account_text(account, kPassword, fixed_salt(), fixed_nonce(), 100000);
}

// The sealed file with the value of `key` (the whole JSON value) replaced.
std::string with_value(const std::string& file, std::string_view key, std::string_view value) {
  // The value is parsed as JSON, so a string needs its own quotation marks: "5" puts in a number,
  // "\"5\"" a text. The ordered type keeps the place of an existing key, while dump() writes
  // everything on one line.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(file);
  j[std::string(key)] = nlohmann::ordered_json::parse(value);
  return j.dump();
}
// The other keys keep their order and values, so the missing key is the only fault in the result.
std::string without_key(const std::string& file, std::string_view key) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(file);
  j.erase(std::string(key));
  return j.dump();
}

// Opens a file that has to be refused and hands back the error for comparison. If it opens after
// all, the failure is recorded and an empty error returned, since error() may not be read on a
// result that holds a value.
AccountFileError open_fails(std::string_view file, std::string_view password = kPassword) {
  auto got = ac::open_sealed(bytes(file), password);
  EXPECT_FALSE(got.has_value());
  return got ? AccountFileError{} : got.error();
}

// The 64 bytes asked for are two SHA-256 blocks of 32, so the second block, with its own block
// counter, is checked along with the first. The second case adds a high round count.
TEST(SealPrimitives, Pbkdf2HmacSha256OfRfc7914) {
  struct Case {
    std::string_view password;
    std::string_view salt;
    std::uint32_t iterations;
    std::string_view key;  // 64 bytes
  };
  const Case cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd"
       "509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d07"
       "8478f62b397f33c8d"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> key(64);
    ac::derive_key(c.password, bytes(c.salt), c.iterations, key);
    EXPECT_EQ(to_hex(key), c.key) << c.password;
  }
}

// gcm_seal returns the ciphertext with the tag behind it, here 60 + 16 = 76 bytes; the last
// literal of the expected text is the tag. Opening must give back the plaintext, and refuse once
// anything the tag covers has changed.
TEST(SealPrimitives, Aes256GcmWithAssociatedDataOfTheGcmSpecification) {
  // Test case 16 of the GCM specification: a 256-bit key, 60 bytes of
  // plaintext and 20 bytes of associated data.
  ac::Key key{};
  const auto k = from_hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  // std::copy does not check the target's size: the hex text must give no more bytes than the key
  // holds, here 32.
  std::copy(k.begin(), k.end(), key.begin());
  const auto iv = from_hex("cafebabefacedbaddecaf888");
  const auto plain = from_hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
      "57ba637b39");
  const auto aad = from_hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const std::string header(aad.begin(), aad.end());
  const std::string expected =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
      "0abcc9f662"
      "76fc6ece0f4e1768cddf8853bb2d551b";
  const std::vector<std::uint8_t> sealed = ac::gcm_seal(key, iv, header, plain);
  EXPECT_EQ(to_hex(sealed), expected);
  const auto opened = ac::gcm_open(key, iv, header, sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(opened->begin(), opened->end()), plain);

  // The header is not part of the sealed bytes, yet one changed bit in it has to stop the opening,
  // because the tag covers it too. This is what protects the readable fields of an account file.
  std::string other_header = header;
  other_header[0] ^= 1;
  EXPECT_FALSE(ac::gcm_open(key, iv, other_header, sealed).has_value());
  std::vector<std::uint8_t> flipped = sealed;
  flipped[5] ^= 0x40;
  EXPECT_FALSE(ac::gcm_open(key, iv, header, flipped).has_value());
  // Fifteen bytes cannot even hold the 16-byte tag, so this must be refused before a ciphertext
  // length is worked out by subtraction.
  EXPECT_FALSE(ac::gcm_open(key, iv, header, std::span(sealed).first(15)).has_value());
}

TEST(SealedFile, HeaderTextAndFileLayout) {
  // Seven values joined by line feeds, with none at the end. This text is the associated data of
  // the seal, so a change in its order, spelling or separators makes existing files fail to open.
  EXPECT_EQ(ac::sealed_header_text(1, 600000, "AAAA", "BBBB"),
            "haldora-cloud-account-encrypted\n1\npbkdf2-sha256\n600000\nAAAA\naes-256-gcm\nBBBB");
  const std::string file = quick_sealed();
  const std::string salt = fenwyr_core::base64::encode(fixed_salt());
  const std::string nonce = fenwyr_core::base64::encode(fixed_nonce());
  // Everything before the data is known in advance, so key order, indentation and spacing are
  // compared character by character.
  const std::string head = "{\n  \"format\": \"haldora-cloud-account-encrypted\",\n  \"version\": 1,\n"
                           "  \"kdf\": \"pbkdf2-sha256\",\n  \"iterations\": 100000,\n  \"salt\": \"" +
                           salt + "\",\n  \"cipher\": \"aes-256-gcm\",\n  \"nonce\": \"" + nonce +
                           "\",\n  \"data\": \"";
  EXPECT_EQ(file.substr(0, head.size()), head);
  EXPECT_TRUE(file.ends_with("\"\n}\n"));
  // The data is the plain file with its secret, and the 16-byte tag.
  const auto data = nlohmann::json::parse(file)["data"].get<std::string>();
  // GCM does not pad: the ciphertext is as long as the plaintext, and only the tag adds to it.
  EXPECT_EQ(fenwyr_core::base64::decode(data)->size(), af::account_to_json(sample_account(), true).size() + 16);
  // The secret never shows in the sealed text.
  EXPECT_EQ(file.find("wJalrXUtnFEMI"), std::string::npos);
}

TEST(SealedFile, OpensWithItsPasswordToTheSameAccount) {
  CloudAccount expected = sample_account();
  expected.aes_key = "";
  auto opened = ac::open_sealed(bytes(quick_sealed()), kPassword);
  ASSERT_TRUE(opened.has_value()) << opened.error().text(UiLanguage::English);
  EXPECT_EQ(*opened, expected);
  // The header is matched in any letter case and rebuilt from its values.
  std::string shouting = quick_sealed();
  // Each search includes the quotation marks and the colon, so it finds the key and not a value
  // with the same word: "salt": becomes "SALT":. Both texts have the same length, so the rest of
  // the file stays as it was.
  for (const char* key : {"format", "version", "kdf", "iterations", "salt", "cipher", "nonce", "data"}) {
    const std::string from = std::string("\"") + key + "\":";
    std::string upper = from;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    shouting.replace(shouting.find(from), from.size(), upper);
  }
  // The counts include the quotation marks: 13 + 2, 11 + 2 and 31 + 2 characters.
  shouting.replace(shouting.find("\"pbkdf2-sha256\""), 15, "\"PBKDF2-SHA256\"");
  shouting.replace(shouting.find("\"aes-256-gcm\""), 13, "\"AES-256-GCM\"");
  shouting.replace(shouting.find("\"haldora-cloud-account-encrypted\""), 33, "\"Haldora-Cloud-Account-Encrypted\"");
  // A UTF-8 byte order mark in front of the JSON has to be skipped.
  shouting = "\xEF\xBB\xBF" + shouting;
  // This opens only because the associated data uses the standard spelling of the names; taken as
  // written in this file, the capitals would change the header text and the tag would not match.
  auto again = ac::open_sealed(bytes(shouting), kPassword);
  ASSERT_TRUE(again.has_value()) << again.error().text(UiLanguage::English);
  EXPECT_EQ(*again, expected);
  // Blanks around the Base64 texts are allowed.
  const std::string salt = fenwyr_core::base64::encode(fixed_salt());
  // The C++ text \\n reaches the JSON as the escape \n, so the decoded salt has a blank in front
  // and a line feed behind. Neither may get into the header text, or the tag check would fail.
  EXPECT_TRUE(ac::open_sealed(bytes(with_value(quick_sealed(), "salt", "\" " + salt + "\\n\"")), kPassword));
}

// Each case passes the header checks and fails at the tag, which cannot tell a wrong password from
// a changed file. One error kind therefore stands for both.
TEST(SealedFile, ChangesAndWrongPasswordsAreCaught) {
  const std::string file = quick_sealed();
  ac::Salt other_salt = fixed_salt();
  other_salt[0] ^= 1;
  ac::Nonce other_nonce = fixed_nonce();
  other_nonce[11] ^= 0x80;
  // As long as the real data, so that the length check passes and the tag has to catch the change.
  const std::string other_data =
      fenwyr_core::base64::encode(std::vector<std::uint8_t>(af::account_to_json(sample_account(), true).size() + 16, 7));
  struct Case {
    const char* name;
    std::string file;
    std::string password;
  };
  // The changed numbers stay within what the header checks accept: 100001 rounds is in range, and
  // version 0 is not refused as such. They fail because the header text, and for the rounds also
  // the key, no longer match the seal.
  const Case cases[] = {
      {"wrong password", file, "able-acid-acorn-actor-adapt-0043"},
      {"password with a trailing blank", file, std::string(kPassword) + " "},
      {"empty password", file, ""},
      {"salt", with_value(file, "salt", "\"" + fenwyr_core::base64::encode(other_salt) + "\""), std::string(kPassword)},
      {"nonce", with_value(file, "nonce", "\"" + fenwyr_core::base64::encode(other_nonce) + "\""), std::string(kPassword)},
      {"iterations", with_value(file, "iterations", "100001"), std::string(kPassword)},
      {"version", with_value(file, "version", "0"), std::string(kPassword)},
      {"data", with_value(file, "data", "\"" + other_data + "\""), std::string(kPassword)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_fails(c.file, c.password), err(Kind::WrongPassword));
  }
}

// Each row spoils one thing in a file that would otherwise open. A changed header would fail the
// tag check as well, so getting the specific error shows that the header is checked before the
// data is opened.
TEST(SealedFile, RefusedHeadersInCheckOrder) {
  const std::string file = quick_sealed();
  // 15 bytes encode to 20 characters, while 16 and 17 bytes both encode to 24. The length of the
  // text cannot tell a right salt from a long one, so the decoded bytes have to be counted.
  const std::string salt15 = fenwyr_core::base64::encode(std::vector<std::uint8_t>(15, 1));
  const std::string salt17 = fenwyr_core::base64::encode(std::vector<std::uint8_t>(17, 1));
  std::string unpadded = fenwyr_core::base64::encode(fixed_salt());
  unpadded.pop_back();  // 16 bytes end in "=="
  std::string stray = fenwyr_core::base64::encode(fixed_salt());
  {
    // The last data character carries four spare bits; set the lowest.
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Two padding characters end the text, so the third from the end is the last with data. The
    // last salt byte is 2, which encodes as "Ag=="; g has index 32, 32 ^ 1 is 33, and the text
    // ends in "Ah==". A lenient decoder would return the same 16 bytes for both.
    char& last = stray[stray.size() - 3];
    last = alphabet[alphabet.find(last) ^ 1];
  }
  // Valid Base64 of 12 bytes, fewer than the tag needs, so the complaint must be about length and
  // not about the encoding.
  const std::string data12 = fenwyr_core::base64::encode(std::vector<std::uint8_t>(12, 9));
  struct Case {
    std::string file;
    AccountFileError error;
  };
  AccountFileError newer = err(Kind::NewerVersion);
  newer.version = 2;
  AccountFileError cut = err(Kind::InvalidJson);
  // The cut text has 13 characters, and the error points just past them, at column 14.
  cut.line = 1;
  cut.column = 14;
  // The oversized file is all blanks, which is no JSON either, so its row shows that the size is
  // checked before parsing. 1.0 and 100000.0 are refused because these fields must be whole
  // numbers. Unsupported names come back as the file spells them, capitals and leading blank
  // included. A blank inside the Base64 text is refused, unlike blanks around it.
  const Case cases[] = {
      {std::string(af::kMaxFileBytes + 1, ' '), err(Kind::TooLarge)},
      {"{\"format\": \"x", cut},
      {"[]", err(Kind::NotObject)},
      {without_key(file, "format"), err(Kind::Missing, "format")},
      {with_value(file, "format", "5"), err(Kind::NotText, "format")},
      {with_value(file, "format", "\"haldora-cloud-account\""), err(Kind::NotAccountFile)},
      {without_key(file, "version"), err(Kind::Missing, "version")},
      {with_value(file, "version", "2"), newer},
      {with_value(file, "version", "1.0"), err(Kind::NotAccountFile)},
      {with_value(file, "version", "-1"), err(Kind::NotAccountFile)},
      {with_value(file, "version", "\"1\""), err(Kind::NotAccountFile)},
      {without_key(file, "kdf"), err(Kind::Missing, "kdf")},
      {with_value(file, "kdf", "null"), err(Kind::NotText, "kdf")},
      {with_value(file, "kdf", "\"Scrypt\""), err(Kind::UnsupportedKdf, "Scrypt")},
      {with_value(file, "kdf", "\" pbkdf2-sha256\""), err(Kind::UnsupportedKdf, " pbkdf2-sha256")},
      {without_key(file, "cipher"), err(Kind::Missing, "cipher")},
      {with_value(file, "cipher", "\"ChaCha20-Poly1305\""), err(Kind::UnsupportedCipher, "ChaCha20-Poly1305")},
      {without_key(file, "iterations"), err(Kind::Missing, "iterations")},
      {with_value(file, "iterations", "99999"), err(Kind::BadIterations)},
      {with_value(file, "iterations", "10000001"), err(Kind::BadIterations)},
      {with_value(file, "iterations", "100000.0"), err(Kind::BadIterations)},
      {with_value(file, "iterations", "\"600000\""), err(Kind::BadIterations)},
      {without_key(file, "salt"), err(Kind::Missing, "salt")},
      {with_value(file, "salt", "16"), err(Kind::NotText, "salt")},
      {with_value(file, "salt", "\"" + salt15 + "\""), err(Kind::WrongLength, "salt")},
      {with_value(file, "salt", "\"" + salt17 + "\""), err(Kind::WrongLength, "salt")},
      {with_value(file, "salt", "\"" + unpadded + "\""), err(Kind::BadBase64, "salt")},
      {with_value(file, "salt", "\"" + stray + "\""), err(Kind::BadBase64, "salt")},
      {with_value(file, "salt", "\"AAAA AAAAAAAAAAAAAAAAAA==\""), err(Kind::BadBase64, "salt")},
      {without_key(file, "nonce"), err(Kind::Missing, "nonce")},
      {with_value(file, "nonce", "\"" + salt15 + "\""), err(Kind::WrongLength, "nonce")},
      {without_key(file, "data"), err(Kind::Missing, "data")},
      {with_value(file, "data", "\"" + data12 + "\""), err(Kind::WrongLength, "data")},
      {with_value(file, "data", "\"\""), err(Kind::WrongLength, "data")},
      {with_value(file, "data", "\"*\""), err(Kind::BadBase64, "data")},
  };
  for (const Case& c : cases) {
    // Long files are cut to 40 characters in the trace, or a failure would print the oversized one
    // in full.
    SCOPED_TRACE(c.file.size() > 300 ? c.file.substr(0, 40) : c.file);
    EXPECT_EQ(open_fails(c.file), c.error);
  }
  // The accepted bounds go on to the key: 10,000,000 rounds is the most a
  // file may ask for (the tag check then fails on the changed header).
  EXPECT_EQ(open_fails(with_value(file, "iterations", "10000000")), err(Kind::WrongPassword));
}

// Compares whole sentences, as the user reads them. The error's value is put into the text as it
// stands, between straight quotation marks in English and curved ones in Chinese.
TEST(SealedFile, MessagesOfTheSealedChecksInBothLanguages) {
  struct Case {
    AccountFileError error;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {err(Kind::WrongPassword), "The password is wrong or the file was changed.", "密码错误，或文件已被更改。"},
      {err(Kind::UnsupportedKdf, "scrypt"), "The file uses an unsupported key derivation \"scrypt\".",
       "文件使用了不受支持的密钥派生方式“scrypt”。"},
      {err(Kind::UnsupportedCipher, "des"), "The file uses an unsupported cipher \"des\".",
       "文件使用了不受支持的加密算法“des”。"},
      {err(Kind::BadIterations), "The file's iteration count is outside 100000 to 10000000.",
       "文件的迭代次数不在 100000 到 10000000 之间。"},
      {err(Kind::BadBase64, "salt"), "\"salt\" is not valid base64.", "“salt”不是有效的 base64。"},
      {err(Kind::WrongLength, "nonce"), "\"nonce\" has the wrong length.", "“nonce”的长度不正确。"},
      {err(Kind::Missing, "version"), "The file has no \"version\".", "文件缺少“version”。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(UiLanguage::English), c.english);
    EXPECT_EQ(c.error.text(UiLanguage::Chinese), c.chinese);
  }
}

TEST(SealedFile, PlaintextIsReadAsAPlainAccountFile) {
  // Sealed by hand: the checks after opening are those of the plain file.
  struct Case {
    std::string plaintext;
    AccountFileError error;
  };
  AccountFileError newer = err(Kind::NewerVersion);
  newer.version = 2;
  // The outer file is valid and at version 1, so these errors can only come from the text inside.
  // The 0xFF byte is hidden by the seal and does not disturb the parsing of the outer JSON.
  const Case cases[] = {
      {R"({"format": "haldora-cloud-account", "version": 2, "bucket": "b"})", newer},
      {"{\"label\": \"\xff\", \"bucket\": \"b\"}", err(Kind::NotUtf8)},
      {R"({"provider": "gcs"})", err(Kind::NoSettings)},
  };
  for (const Case& c : cases) {
    const ac::Salt salt = fixed_salt();
    const ac::Nonce nonce = fixed_nonce();
    const std::string salt_text = fenwyr_core::base64::encode(salt);
    const std::string nonce_text = fenwyr_core::base64::encode(nonce);
    ac::Key key{};
    // The round count appears three times, here, in the header text and in the file, and all three
    // must agree. If one differs, the result is WrongPassword and the inner text is never looked
    // at.
    ac::derive_key(kPassword, salt, 100000, key);
    const auto data = ac::gcm_seal(key, nonce, ac::sealed_header_text(1, 100000, salt_text, nonce_text),
                                   bytes(c.plaintext));
    // The raw string runs over two lines; the line break falls between two members, where JSON
    // allows white space.
    const std::string file = R"({"format": "haldora-cloud-account-encrypted", "version": 1, "kdf": "pbkdf2-sha256",
        "iterations": 100000, "salt": ")" + salt_text + R"(", "cipher": "aes-256-gcm", "nonce": ")" + nonce_text +
                             R"(", "data": ")" + fenwyr_core::base64::encode(data) + "\"}";
    EXPECT_EQ(open_fails(file), c.error) << c.plaintext;
  }
}

// Runs the job on a real thread, once with the right password and once with a wrong one, and then
// checks the texts used when a worker stops with an exception.
TEST(SealedFile, OpenJobFillsTheSharedSlot) {
  struct Case {
    std::string password;
    bool opens;
  };
  for (const Case& c : {Case{std::string(kPassword), true}, Case{"not it", false}}) {
    auto slot = std::make_shared<ac::OpenResultCell>();
    // An old outcome is left in the slot on purpose: the job has to replace it, both when it opens
    // the file and when it is refused.
    slot->outcome = ac::Stopped{haldora::i18n::Text::verbatim("left from before")};
    const std::string file = quick_sealed();
    // The thread gets its own copy of the bytes and password and a share in the slot, so nothing
    // it uses depends on this scope.
    std::thread worker(ac::open_sealed_job, std::vector<std::uint8_t>(file.begin(), file.end()),
                       SecretText(c.password), slot);
    worker.join();
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->outcome.has_value());
    if (c.opens) {
      ASSERT_TRUE(std::holds_alternative<CloudAccount>(*slot->outcome));
      EXPECT_EQ(std::get<CloudAccount>(*slot->outcome).secret_key, sample_account().secret_key);
    } else {
      EXPECT_EQ(*slot->outcome, ac::OpenOutcome(err(Kind::WrongPassword)));
    }
  }
  // The text of a standard exception is passed on. A thrown value of another type, here an int,
  // and an exception with an empty text both become "unknown error", so the message never ends
  // after the colon.
  EXPECT_EQ(ac::stopped_by(std::make_exception_ptr(std::runtime_error("out of memory"))).text,
            "Stopped unexpectedly: out of memory");
  EXPECT_EQ(ac::stopped_by(std::make_exception_ptr(42)).text, "Stopped unexpectedly: unknown error");
  EXPECT_EQ(ac::stopped_by(std::make_exception_ptr(std::runtime_error(""))).text,
            "Stopped unexpectedly: unknown error");
  EXPECT_EQ(ac::stopped_with("").text, "Stopped unexpectedly: unknown error");
  EXPECT_EQ(ac::stopped_with("no thread").text, "Stopped unexpectedly: no thread");
}

// ---- The export job -----------------------------------------------------------

// Bytes handed out in order; a draw past the end fails.
struct FakeRandom {
  // The queue is shared between this object and the sources made from it. A test can see what was
  // left over after the source has moved into the job, and a source outlives a temporary
  // FakeRandom{}.
  std::shared_ptr<std::deque<std::uint8_t>> left = std::make_shared<std::deque<std::uint8_t>>();
  haldora::editors::cloud::RandomSource source() const {
    return [left = left](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
      // The size is checked before anything is taken, so a failed draw leaves the queue as it was.
      if (left->size() < out.size()) return std::unexpected(std::string("getrandom: failed"));
      for (auto& b : out) {
        b = left->front();
        left->pop_front();
      }
      return {};
    };
  }
};

// Puts a fake dialog backend in place for one test. The destructor first answers each dialog still
// open as cancelled, so that no worker is left waiting for an answer, and only then takes the
// backend away.
struct ExportJobFixture : ::testing::Test {
  ExportJobFixture() { haldora::file_picker::set_dialog_backend(dialogs); }
  ~ExportJobFixture() override {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    haldora::file_picker::set_dialog_backend(nullptr);
  }

  // Does one export from start to end: starts the job, waits for its save dialog, answers with the
  // target (or cancels if there is none) and polls until the outcome arrives.
  JobResult run(std::optional<fs::path> target,
                                                      std::optional<SecretText> password,
                                                      haldora::editors::cloud::RandomSource random) {
    haldora::file_picker::JobSlot<af::TransferOutcome> slot;
    haldora::file_picker::FileDialog dialog;
    dialog.add_filter("HALDORA account (*.zvaccount)", {"zvaccount"}).set_file_name("Plant 7.zvaccount");
    // Counted before the job starts. A test that calls run several times then waits for the new
    // dialog and not for one already answered.
    const std::size_t before = dialogs->shown().size();
    haldora::file_picker::spawn_job(
        slot, context, "Cloud account file", true,
        ac::ExportInputs{dialog, sample_account(), std::move(password), std::move(random)}, &ac::export_job);
    EXPECT_TRUE(dialogs->wait_shown(before + 1));
    EXPECT_EQ(dialogs->shown().back().op, testkit::gui::FakeDialogs::Op::SaveFile);
    EXPECT_EQ(dialogs->shown().back().dialog, dialog);
    if (target) {
      dialogs->answer(std::vector<fs::path>{*target});
    } else {
      dialogs->answer(std::nullopt);
    }
    // The wait has a limit, so that a job that never reports gives a failing result and not a test
    // that hangs. Thirty seconds leaves room for the full key derivation of a sealed export.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto got = haldora::file_picker::poll_job(slot, *context)) return *got;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unexpected(std::string("no outcome"));
  }

  // Sorted, because a directory is listed in no fixed order. Only the top level is listed: a file
  // inside a folder does not appear, but a forgotten temporary file beside the target does.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  testkit::TempDir dir;
};

// The random source is empty, so a plain export that tried to draw bytes would fail here.
TEST_F(ExportJobFixture, PlainExportLeavesTheSecretOutOwnerOnly) {
  const fs::path target = dir / "plant.json";
  const auto got = run(target, std::nullopt, FakeRandom{}.source());
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, af::TransferOutcome(af::Exported{target, std::nullopt}));
  EXPECT_EQ(testkit::TempDir::read(target), af::account_to_json(sample_account(), false));
  // Exactly read and write for the owner, 0600; the mask drops bits outside the usual nine.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto shared = haldora::file_picker::shared_state(*context);
  // Once the outcome has been collected, the shared state must be free again for the next dialog.
  EXPECT_FALSE(shared->busy.load());
  EXPECT_EQ(shared->pending_jobs.load(), 0u);
}

TEST_F(ExportJobFixture, SealedExportTakesSaltThenNonceAndOpensAgain) {
  FakeRandom random;
  // Queues 28 bytes, 16 for the salt and then 12 for the nonce. The comparison below fixes the
  // order of the draws, and the empty queue shows that no byte was left unused.
  for (const std::uint8_t b : fixed_salt()) random.left->push_back(b);
  for (const std::uint8_t b : fixed_nonce()) random.left->push_back(b);
  const fs::path target = dir / "plant.zvaccount";
  const auto got = run(target, SecretText(kPassword), random.source());
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, af::TransferOutcome(af::Exported{target, SecretText(kPassword)}));
  EXPECT_TRUE(random.left->empty());
  const std::string written = testkit::TempDir::read(target);
  // No round count is passed here, so the export has to use the same default as
  // sealed_account_text.
  EXPECT_EQ(written, ac::sealed_account_text(sample_account(), kPassword, fixed_salt(), fixed_nonce()));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto opened = ac::open_sealed(bytes(written), kPassword);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->secret_key, sample_account().secret_key);
}

// The salt can be drawn but the nonce cannot. The job must then stop before it writes anything,
// and reports no outcome of its own: the caller gets the job's label with "worker stopped", and
// the pending count still returns to zero.
TEST_F(ExportJobFixture, NoRandomBytesNoFileAndNoResult) {
  FakeRandom random;
  for (int i = 0; i < 16; ++i) random.left->push_back(1);  // the salt only
  const auto got = run(dir / "plant.zvaccount", SecretText(kPassword), random.source());
  EXPECT_EQ(got, JobResult(std::unexpected("Cloud account file: worker stopped")));
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(haldora::file_picker::shared_state(*context)->pending_jobs.load(), 0u);
}

// A cancelled dialog and a failed write are both ordinary outcomes held in the result, not errors
// of the job as in the test above.
TEST_F(ExportJobFixture, CancelledAndFailedWrites) {
  EXPECT_EQ(run(std::nullopt, SecretText(kPassword), FakeRandom{}.source()),
            JobResult(af::Cancelled{}));
  EXPECT_TRUE(names().empty());

  // The target is a folder: the rename fails, the folder and its file stay,
  // and no temporary file is left beside them.
  fs::create_directory(dir / "taken.json");
  dir.write("taken.json/inside", "kept");
  const auto got = run(dir / "taken.json", std::nullopt, FakeRandom{}.source());
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(std::holds_alternative<af::WriteFailed>(*got));
  EXPECT_FALSE(std::get<af::WriteFailed>(*got).text.empty());
  EXPECT_EQ(names(), std::vector<std::string>{"taken.json"});
  EXPECT_EQ(testkit::TempDir::read(dir / "taken.json/inside"), "kept");

  // Missing parent folders are not created; the system's own message is passed on as the text.
  const auto missing = run(dir / "no/such/folder.json", std::nullopt, FakeRandom{}.source());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, af::TransferOutcome(af::WriteFailed{"No such file or directory"}));
}

// ---- Independent tools ---------------------------------------------------------

testkit::PythonRun check(const std::vector<std::string>& args) {
  return testkit::run_python(fs::path(HALDORA_TEST_DIR) / "account_seal_check.py", args);
}

// Goes both ways: the script opens a file sealed here with real random bytes, then writes files
// that this code has to open or refuse. A mistake made alike in sealing and opening would pass the
// tests above but not this one.
TEST(SealedFileInterop, PythonCryptographyOpensOursAndWeOpenItsFiles) {
  testkit::TempDir dir;
  const auto password = dir.write("password", kPassword);
  const std::string plaintext = af::account_to_json(sample_account(), true);
  const auto plain_file = dir.write("plaintext", plaintext);
  auto sealed = ac::seal_account(sample_account(), kPassword, haldora::editors::cloud::os_random_source());
  ASSERT_TRUE(sealed.has_value());
  const auto sealed_file = dir.write("ours.zvaccount", *sealed);
  testkit::PythonRun r = check({"open", sealed_file.string(), password.string(), plain_file.string()});
  EXPECT_EQ(r.status, 0) << r.output;

  const auto plain_export = dir.write("plain.json", af::account_to_json(sample_account(), false));
  r = check({"plain", plain_export.string()});
  EXPECT_EQ(r.status, 0) << r.output;

  const fs::path crafted = dir / "crafted";
  fs::create_directory(crafted);
  r = check({"craft", password.string(), plain_file.string(), crafted.string()});
  // The loops below read the files written by this run, so there is no point in going on without
  // them.
  ASSERT_EQ(r.status, 0) << r.output;
  CloudAccount expected = sample_account();
  // Version 0 opens here, while the same number edited into a finished file is refused above: what
  // counts is that the header still is the one that was sealed.
  for (const char* name : {"good", "version0"}) {
    auto got = ac::open_sealed(bytes(testkit::TempDir::read(crafted / (std::string(name) + ".zvaccount"))), kPassword);
    ASSERT_TRUE(got.has_value()) << name << ": " << got.error().text(UiLanguage::English);
    EXPECT_EQ(*got, expected) << name;
  }
  // WrongPassword and no header error is expected, so each of these files has to get as far as the
  // tag check.
  for (const char* name : {"salt", "nonce", "iterations", "version", "data"}) {
    auto got = ac::open_sealed(bytes(testkit::TempDir::read(crafted / (std::string(name) + ".zvaccount"))), kPassword);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(), err(Kind::WrongPassword)) << name;
  }
}

TEST(SealedFileInterop, OpensslDerivesTheExportKey) {
  const ac::Salt salt = fixed_salt();
  ac::Key key{};
  ac::derive_key(kPassword, salt, ac::kExportIterations, key);
  // The round count is written out and not taken from kExportIterations, so a change of that
  // constant makes the two keys differ and is noticed here.
  const testkit::PythonRun r = check({"kdf", to_hex(bytes(kPassword)), to_hex(salt), "600000", to_hex(key)});
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace account_crypt_test
