#include "haldora_services/unlock.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "key_fixture.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kvusb/logger.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_services::unlock {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Challenge = std::array<std::uint8_t, 128>;
using testing::test_key;

const Bytes kSecret{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa};

OwnerKey owner_of(const zvd::zve::RsaPrivateKey& key) {
  auto k = rsa_keys::key_from_privatekeyblob(zvd::zve::key_to_blob(key));
  if (!k) throw std::runtime_error("test key unreadable");
  return std::move(*k);
}

// The raw public-key operation on a hand-made 128-byte block.
Challenge raw_encrypt(const zvd::zve::RsaPrivateKey& key, const Bytes& block) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.evp(), nullptr);
  Challenge out{};
  std::size_t len = out.size();
  const bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                  EVP_PKEY_encrypt(ctx, out.data(), &len, block.data(), block.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok || len != out.size()) throw std::runtime_error("raw RSA failed");
  return out;
}

// 00 02, `padding` non-zero bytes, 00 (unless left out), then the payload.
Bytes block(std::size_t padding, const Bytes& payload, bool with_zero = true) {
  Bytes b(128, 0x00);
  b[1] = 0x02;
  std::fill_n(b.begin() + 2, padding, std::uint8_t{0x5a});
  const std::size_t at = 2 + padding + (with_zero ? 1 : 0);
  std::copy(payload.begin(), payload.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  b.resize(at + payload.size());
  return b;
}

Challenge pkcs1_challenge(const zvd::zve::RsaPrivateKey& key, const Bytes& secret) {
  const auto c = testkit::zve_fixture::rsa_wrap(key.evp(), secret);
  Challenge out{};
  std::copy(c.begin(), c.end(), out.begin());
  return out;
}

TEST(AnswerChallenge, OnlyATenByteSecretIsGivenBack) {
  const auto key = test_key(1024, 0);
  const OwnerKey owner = owner_of(key);
  struct Case {
    const char* name;
    Challenge challenge;
    std::optional<Bytes> answer;
  };
  Challenge above{};
  above.fill(0xff);
  Challenge modulus{};
  std::copy(owner.modulus.begin(), owner.modulus.end(), modulus.begin());
  Bytes not_02 = block(115, kSecret);
  not_02[1] = 0x01;
  const Case cases[] = {
      {"ten-byte secret", pkcs1_challenge(key, kSecret), kSecret},
      {"hand-made ten-byte block", raw_encrypt(key, block(115, kSecret)), kSecret},
      {"c above n", above, std::nullopt},
      {"c equal to n", modulus, std::nullopt},
      {"00 01", raw_encrypt(key, not_02), std::nullopt},
      {"leading 01", raw_encrypt(key, [] { auto b = block(115, kSecret); b[0] = 0x01; b[1] = 0x02; return b; }()),
       std::nullopt},
      {"no zero after the padding", raw_encrypt(key, block(126, {}, false)), std::nullopt},
      {"seven padding bytes", raw_encrypt(key, block(7, Bytes(118, 0x01))), std::nullopt},
      // Eight padding bytes are enough padding, but the 117 bytes after it
      // are no unlock secret.
      {"eight padding bytes", raw_encrypt(key, block(8, Bytes(117, 0x01))), std::nullopt},
      {"nine-byte payload", pkcs1_challenge(key, Bytes(9, 0x01)), std::nullopt},
      {"eleven-byte payload", pkcs1_challenge(key, Bytes(11, 0x01)), std::nullopt},
      {"16-byte session key", pkcs1_challenge(key, Bytes(16, 0x07)), std::nullopt},
      {"32-byte session key", pkcs1_challenge(key, Bytes(32, 0x07)), std::nullopt},
      {"empty payload", raw_encrypt(key, block(125, {})), std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = answer_challenge(owner, c.challenge);
    if (c.answer) {
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(Bytes(answer->begin(), answer->end()), *c.answer) << c.name;
    } else {
      EXPECT_FALSE(answer) << c.name;
    }
  }
  // Another key, and a key of another size, answer nothing.
  EXPECT_FALSE(answer_challenge(owner_of(test_key(1024, 1)), pkcs1_challenge(key, kSecret)));
  const auto big = test_key(2048, 0);
  const OwnerKey big_owner = owner_of(big);
  EXPECT_EQ(big_owner.size, 256u);
  EXPECT_FALSE(answer_challenge(big_owner, pkcs1_challenge(key, kSecret)));
}

TEST(AnswerChallenge, OpensslPkcs1ChallengesGiveTheSecretBack) {
  // The same challenges made by the openssl program, when it is there.
  if (std::system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl program";
  testkit::TempDir tmp;
  const auto key = test_key(1024, 2);
  const auto pem_path = tmp / "pub.pem";
  {
    BIO* bio = BIO_new_file(pem_path.c_str(), "w");
    ASSERT_NE(bio, nullptr);
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio, key.evp()), 1);
    BIO_free(bio);
  }
  const auto secret_path = tmp.write("secret.bin", std::string(kSecret.begin(), kSecret.end()));
  const auto out = tmp / "challenge.bin";
  const std::string cmd = "openssl pkeyutl -encrypt -pubin -inkey '" + pem_path.string() +
                          "' -pkeyopt rsa_padding_mode:pkcs1 -in '" + secret_path.string() + "' -out '" +
                          out.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto bytes = platform::atomic_file::read_file(out).value();
  ASSERT_EQ(bytes.size(), 128u);
  Challenge c{};
  std::copy(bytes.begin(), bytes.end(), c.begin());
  auto answer = answer_challenge(owner_of(key), c);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Bytes(answer->begin(), answer->end()), kSecret);
}

// --- key files --------------------------------------------------------------

std::string pem_of_integers(const zvd::zve::RsaPrivateKey& key, std::size_t count) {
  const auto n = key.numbers();
  zvd::zve::SecretBytes body;
  const std::uint8_t zero = 0;
  const zvd::zve::SecretBytes* numbers[] = {&n.n, &n.e, &n.d, &n.p, &n.q, &n.dp, &n.dq, &n.qinv, &n.e};
  zvd::zve::der_integer(std::span(&zero, 1), body);
  for (std::size_t i = 0; i + 1 < count; ++i) zvd::zve::der_integer(*numbers[i], body);
  return zvd::zve::pem_encode("RSA PRIVATE KEY", zvd::zve::der_tlv(0x30, body));
}

std::string crlf(std::string text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

std::string one_line(const std::string& pem) {
  const auto first = pem.find('\n');
  const auto last = pem.rfind('\n');
  std::string body = pem.substr(first + 1, last - first);
  std::erase(body, '\n');
  return pem.substr(0, first + 1) + body + "\n" + pem.substr(last + 1);
}

std::string pkcs8_pem(const zvd::zve::RsaPrivateKey& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key.evp(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

TEST(ReadUnlockKey, KeyFiles) {
  testkit::TempDir tmp;
  const auto key = test_key(1024, 0);
  const auto n = key.numbers();
  const auto blob = zvd::zve::key_to_blob(key);
  const std::string nine = pem_of_integers(key, 9);
  // A blob whose bytes are all ASCII: valid UTF-8 without a PEM marker.
  std::string ascii_blob("\x07\x02\x00\x00\x00\x00\x00\x00RSA2\x00\x02\x00\x00\x01\x00\x01\x00", 20);
  ascii_blob += std::string(64, 'A') + std::string(160, 'B') + std::string(64, 'C');
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: reads as `key`
    std::size_t size = 128;
  };
  const Case cases[] = {
      {"blob", std::string(blob.begin(), blob.end()), ""},
      {"PEM", nine, ""},
      {"PEM with CR LF lines", crlf(nine), ""},
      {"PEM on one line", one_line(nine), ""},
      {"PEM after other text", "key follows\n" + nine + "\ntrailer", ""},
      {"ten INTEGERs", pem_of_integers(key, 10), ""},
      {"ASCII blob", ascii_blob, "", 64},
      {"PKCS#8 PEM", pkcs8_pem(key), "not a usable RSA private key: no RSA PRIVATE KEY block"},
      {"eight INTEGERs", pem_of_integers(key, 8), "not a usable RSA private key: bad PKCS#1 structure"},
      {"no end line", nine.substr(0, nine.rfind("-----END")), "not a usable RSA private key: unterminated PEM block"},
      {"bad base64", "-----BEGIN RSA PRIVATE KEY-----\nab*d\n-----END RSA PRIVATE KEY-----",
       "not a usable RSA private key: bad base64"},
      {"text without a marker", "hello", "not a usable RSA private key: not a PRIVATEKEYBLOB"},
      {"512-bit PEM", pem_of_integers(test_key(512, 0), 9), "", 64},
  };
  for (const auto& c : cases) {
    const auto path = tmp.write("key", c.bytes);
    auto read = read_unlock_key(KeyFile{path}, rsa_keys::KeyPlace{tmp / "store"}.store());
    if (!c.error.empty()) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().display(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(read) << c.name << ": " << read.error().display();
    EXPECT_EQ(read->size, c.size) << c.name;
    if (c.size == 128) {
      EXPECT_TRUE(std::equal(read->modulus.begin(), read->modulus.end(), n.n.begin(), n.n.end())) << c.name;
      EXPECT_TRUE(std::equal(read->private_exponent.begin(), read->private_exponent.end(), n.d.begin(), n.d.end()))
          << c.name;
    }
  }
}

TEST(ReadUnlockKey, SmallModulusAndZeroExponentInPem) {
  testkit::TempDir tmp;
  const auto make = [](std::size_t modulus_bytes, std::uint8_t d) {
    zvd::zve::SecretBytes body;
    const std::uint8_t zero = 0;
    const zvd::zve::SecretBytes m(modulus_bytes, 0xc3), e{1, 0, 1}, dd{d}, one{1};
    zvd::zve::der_integer(std::span(&zero, 1), body);
    for (const auto* v : {&m, &e, &dd, &one, &one, &one, &one, &one}) zvd::zve::der_integer(*v, body);
    return zvd::zve::pem_encode("RSA PRIVATE KEY", zvd::zve::der_tlv(0x30, body));
  };
  for (const auto& [bytes, ok] : {std::pair{make(63, 5), false}, {make(64, 0), false}, {make(64, 5), true}}) {
    auto read = read_unlock_key(KeyFile{tmp.write("k.pem", bytes)}, rsa_keys::KeyPlace{tmp / "s"}.store());
    EXPECT_EQ(read.has_value(), ok);
    if (!ok && !read) {
      EXPECT_EQ(read.error().display(), "not a usable RSA private key: key too small");
    }
  }
}

TEST(ReadUnlockKey, UnreadablePathIsAFileError) {
  testkit::TempDir tmp;
  const auto path = tmp / "missing.wsk";
  auto read = read_unlock_key(KeyFile{path}, rsa_keys::KeyPlace{tmp / "s"}.store());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, KeySourceError::Kind::File);
  EXPECT_EQ(read.error().display(),
            path.string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// --- the unlock job against the logger emulator -----------------------------

struct Logger {
  explicit Logger(const zvd::zve::RsaPrivateKey& owner, bool network = false)
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(setup(owner), clock)),
        face(emulator, {}, &clock),
        usb(std::make_shared<kvusb::UsbLogger>(face.device()->make_pipe(), kvusb::UsbSettings{})),
        link(network ? std::make_shared<AsNetwork>(usb, [](kolven_link::Millis) {})
                     : std::make_shared<kolven_link::usb_ops::UsbLink>(usb, [](kolven_link::Millis) {})) {}

  class AsNetwork : public kolven_link::usb_ops::UsbLink {
   public:
    using UsbLink::UsbLink;
    bool is_network() const override { return true; }
  };

  static testkit::emu::EmuSetup setup(const zvd::zve::RsaPrivateKey& owner) {
    testkit::emu::EmuSetup s;
    s.version = {2, 1, 0, 0, 1};
    s.locked = true;
    s.challenge = pkcs1_challenge(owner, kSecret);
    std::copy(kSecret.begin(), kSecret.end(), s.unlock_answer.begin());
    return s;
  }

  std::size_t responses() const {
    std::size_t count = 0;
    for (const auto& f : face.device()->written(0x02)) {
      if (f.size() >= 6 && (f[3] | (f[4] << 8)) == 0x2a) ++count;
    }
    return count;
  }

  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::UsbFace face;
  std::shared_ptr<kvusb::UsbLogger> usb;
  std::shared_ptr<kolven_link::usb_ops::UsbLink> link;
};

TEST(RunUnlock, OutcomesOnTheEmulator) {
  testkit::TempDir tmp;
  const auto owner = test_key(1024, 0);
  rsa_keys::KeyPlace place{tmp / "data"};
  auto keys = rsa_keys::list_logger_keys(place);
  ASSERT_TRUE(zvd::zve::import_container_key(place.store(), "FenwyrKey_owner", owner));
  ASSERT_TRUE(keys.create_key("other"));
  const auto right = tmp / "owner.wsk";
  const auto blob = zvd::zve::key_to_blob(owner);
  ASSERT_TRUE(platform::atomic_file::write_file(right, std::as_bytes(std::span(blob))));
  const auto wrong = tmp / "wrong.wsk";
  ASSERT_TRUE(keys.export_key_file("other", wrong));
  const auto big = tmp / "big.wsk";
  const auto big_blob = zvd::zve::key_to_blob(test_key(2048, 0));
  ASSERT_TRUE(platform::atomic_file::write_file(big, std::as_bytes(std::span(big_blob))));
  const auto junk = tmp.write("junk.wsk", "junk");
  const std::string no_match = "Unlock failed: this key does not match the logger's key. Try another key file.";

  struct Case {
    const char* name;
    KeySource source;
    std::string error;  // empty: unlocks
    std::size_t responses;
  };
  const Case cases[] = {
      {"right key file", KeyFile{right}, "", 1},
      {"right key container", KeyContainer{"FenwyrKey_owner"}, "", 1},
      {"other key", KeyFile{wrong}, no_match, 0},
      {"active container holds the other key", KeyContainer{"Kolven"}, no_match, 0},
      {"2048-bit key", KeyFile{big}, no_match, 0},
      {"not a key", KeyFile{junk}, "not a usable RSA private key: not a PRIVATEKEYBLOB", 0},
      {"missing file", KeyFile{tmp / "none.wsk"},
       (tmp / "none.wsk").string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message(), 0},
      {"missing container", KeyContainer{"FenwyrKey_none"},
       "key container: no key container \"FenwyrKey_none\" for this Linux user", 0},
  };
  for (const bool network : {false, true}) {
    for (const auto& c : cases) {
      Logger logger(owner, network);
      auto r = run_unlock(logger.link, c.source, place.store());
      if (c.error.empty()) {
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_FALSE(r->locked) << c.name;
        EXPECT_TRUE(r->messages.empty()) << c.name;
        EXPECT_FALSE(logger.emulator->state().locked) << c.name;
      } else {
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_TRUE(logger.emulator->state().locked) << c.name;
      }
      EXPECT_EQ(logger.responses(), c.responses) << c.name;
    }
  }
}

class ChallengeFails : public kolven_link::usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  kolven_link::Result<kolven_link::UnlockChallenge> read_unlock_challenge() override {
    return std::unexpected(kolven_link::LinkError(kvusb::UsbError::NotConnected{}));
  }
};
class IdentityFails : public kolven_link::usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  kolven_link::Result<kolven_link::FirmwareVersion> read_firmware_version() override {
    return std::unexpected(kolven_link::LinkError(kvusb::UsbError::NotConnected{}));
  }
};

TEST(RunUnlock, LinkErrors) {
  testkit::TempDir tmp;
  const auto owner = test_key(1024, 0);
  const auto path = tmp / "owner.wsk";
  const auto blob = zvd::zve::key_to_blob(owner);
  ASSERT_TRUE(platform::atomic_file::write_file(path, std::as_bytes(std::span(blob))));
  const auto store = rsa_keys::KeyPlace{tmp / "s"}.store();
  const std::string link_text =
      kolven_link::error::fmt_link_error(kolven_link::LinkError(kvusb::UsbError::NotConnected{}));
  {
    Logger logger(owner);
    auto link = std::make_shared<ChallengeFails>(logger.usb, [](kolven_link::Millis) {});
    auto r = run_unlock(link, KeyFile{path}, store);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unlock failed: " + link_text);
  }
  {
    Logger logger(owner);
    auto link = std::make_shared<IdentityFails>(logger.usb, [](kolven_link::Millis) {});
    auto r = run_unlock(link, KeyFile{path}, store);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), link_text);
    EXPECT_FALSE(logger.emulator->state().locked);  // the unlock itself went through
  }
}

TEST(ActiveKeyUnlocker, AnswersUsbLoggersWithTheActiveKeyOnly) {
  testkit::TempDir tmp;
  rsa_keys::KeyPlace place{tmp / "data"};
  const auto owner = test_key(1024, 0);
  ActiveKeyUnlocker unlocker(place);
  const auto challenge = pkcs1_challenge(owner, kSecret);
  EXPECT_FALSE(unlocker.answer(challenge));  // no active key yet
  EXPECT_EQ(unlocker.label(), std::nullopt);

  const auto wsk = tmp / "owner.wsk";
  const auto blob = zvd::zve::key_to_blob(owner);
  ASSERT_TRUE(platform::atomic_file::write_file(wsk, std::as_bytes(std::span(blob))));
  ASSERT_TRUE(rsa_keys::list_logger_keys(place).import_key_file("mine", wsk));
  auto answer = unlocker.answer(challenge);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Bytes(answer->begin(), answer->end()), kSecret);
  EXPECT_EQ(unlocker.label(), "mine");

  const auto signer = unlocker.signer();
  EXPECT_FALSE(signer.explicit_key_choice);
  {
    Logger usb(owner);
    auto id = usb.link->read_identity(&signer);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_FALSE(id->locked);
    EXPECT_EQ(usb.responses(), 1u);
  }
  {
    // A networked logger gets no answer from a key the user did not choose.
    Logger net(owner, true);
    auto id = net.link->read_identity(&signer);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_TRUE(id->locked);
    EXPECT_EQ(net.responses(), 0u);
  }
}

}  // namespace
}  // namespace haldora_services::unlock
