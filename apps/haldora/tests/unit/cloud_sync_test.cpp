// The logger-and-cloud configuration sync: the check of a configuration's
// cloud copy (model gate, logins, saved accounts), the replacement with its
// backup and read-back against the S3 test storage, the questions and
// messages, and the error sentences.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud_sync/sync.hpp"
#include "config_service.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_model/credential_store.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "haldora_services/s3.hpp"
#include "s3_storage.hpp"
#include "testkit/config_build.hpp"
#include "testkit/python.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"
#include "zvd/blocks.hpp"
#include "zvd/zvd.hpp"
#include "zvd/zvd_decode.hpp"

namespace cloud_sync_test {

namespace cs = haldora_model::credential_store;
namespace sync = haldora::cloud_sync;
namespace st = haldora::cloud_sync::sync_status;
namespace blocks = zvd::blocks;
using haldora_model::accounts::CloudAccount;
using haldora_services::testing::S3Storage;
using kolven_link::LoggerModel;
using Bytes = std::vector<std::uint8_t>;

// Every object key in these tests starts with this folder, and the configuration sits at
// "ZOV03_SN1234567/config.zvc". The "ZOV03_" prefix matters too: for a logger of unknown model, it
// is what lets the check go ahead.
constexpr std::string_view kFolder = "ZOV03_SN1234567";

// A key protector that protects nothing: both directions return a copy of the input, ignore the
// second argument and cannot report an error. Key stores built on it therefore behave the same on
// any machine, and what a test stores is what it reads back.
class PlainProtector final : public cs::KeyProtector {
 public:
  std::expected<std::vector<std::uint8_t>, cs::IoError> protect(std::span<const std::uint8_t> bytes,
                                                                std::string_view) const override {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  std::expected<std::vector<std::uint8_t>, cs::IoError> unprotect(std::span<const std::uint8_t> bytes,
                                                                  std::string_view) const override {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
};

// A built configuration named `name` whose cloud block holds `cloud`.
Bytes configuration(const CloudAccount& cloud, std::string name = "Fleet A", std::uint8_t guid_seed = 0x11) {
  // The account is copied in whole and `enabled` is set afterwards, so the cloud block is switched
  // on whatever the caller's account says. A failed build marks the test as failed and yields
  // empty bytes; ASSERT can't be used here because the function returns a value.
  auto project = testkit::config_build::ProjectBuilder().name(std::move(name)).build();
  // Spreads the seed over the 16 uuid bytes, keeping the low 8 bits: 0x11 gives 0x11, 0x22 ...
  // 0xFF and then 0x10 (from 0x110). Two configurations that must count as different need
  // different seeds, hence 0x11 and 0x23 in the tests.
  for (std::size_t i = 0; i < 16; ++i) project.uuid[i] = static_cast<std::uint8_t>(guid_seed * (i + 1));
  project.general.cloud = cloud;
  project.general.cloud.enabled = 1;
  auto built = config_test::service()->build_zvc(project);
  EXPECT_TRUE(built) << (built ? "" : built.error()->text());
  return built ? *built : Bytes{};
}

// The configuration with values of its cloud block replaced.
Bytes with_cloud_values(Bytes zvc, const std::vector<std::pair<std::string, blocks::PropValue>>& values) {
  // Works on the finished bytes rather than on the project, so a test can set block properties by
  // name, including values such as a sealed secret that it makes itself. A name the block doesn't
  // accept fails the test and is printed.
  const auto refs = haldora_services::imu::zvc::parse_blocks(zvc);
  EXPECT_TRUE(refs);
  for (const auto& ref : *refs) {
    // Kind 34 is the cloud block. The loop returns at the first one, so a later block of that kind
    // would stay as it was.
    if (ref.kind != 34) continue;
    auto decoded = blocks::decode_block(std::span(zvc).subspan(ref.offset, ref.length));
    EXPECT_TRUE(decoded && decoded->outcome == blocks::DecodedBlock::Outcome::Block);
    for (const auto& [name, value] : values) EXPECT_TRUE(blocks::set_named(decoded->block.props, name, value)) << name;
    // The encoded block may be longer or shorter than the old one, for instance with an encrypted
    // secret, so it can't be written over it in place. The output is the bytes before the block,
    // the new block, then the rest from the old end: with offset 100 and length 40, bytes 0 to 99,
    // the new block, and everything from 140.
    auto encoded = zvd::zvd::encode_block(decoded->block);
    EXPECT_TRUE(encoded);
    Bytes out(zvc.begin(), zvc.begin() + static_cast<std::ptrdiff_t>(ref.offset));
    out.insert(out.end(), encoded->begin(), encoded->end());
    out.insert(out.end(), zvc.begin() + static_cast<std::ptrdiff_t>(ref.offset + ref.length), zvc.end());
    return out;
  }
  // Reached only when no block of kind 34 was found. The input goes back unchanged, but the test
  // is already marked as failed.
  ADD_FAILURE() << "no cloud block";
  return zvc;
}

// Without a cloud block at all.
Bytes without_cloud() {
  // Leaves the cloud settings as the builder makes them, where configuration() fills them in and
  // enables them.
  auto project = testkit::config_build::ProjectBuilder().build();
  auto built = config_test::service()->build_zvc(project);
  EXPECT_TRUE(built);
  return built ? *built : Bytes{};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own storage and its
// own key directory. The usual path is logger_account() into configuration(), put() to place a
// cloud copy, then check() to get the status.
class CloudSyncTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no check runs against a storage that didn't
  // start.
  void SetUp() override { ASSERT_TRUE(storage.running()); }

  // An account whose keys open the test storage. Tests take a copy and spoil one part of it, such
  // as the secret, the host or the region, to see how the check reacts.
  CloudAccount logger_account() const {
    CloudAccount a = storage.account(haldora_services::s3::kTypeCompatible);
    a.connection_type = 0;
    a.port = storage.port();
    return a;
  }
  // Writes the storage's file directly instead of sending a request, so this step doesn't show up
  // in storage.requests(). The stream is a temporary: it is flushed and closed at the end of the
  // statement, before any check can read the object.
  void put(std::string_view key, const Bytes& body) const {
    std::ofstream(storage.object_file("logs", key), std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  // Opens the same directory anew on each call. Nothing is kept in the fixture, so keys pass from
  // add_key() to check() through the files on disk.
  cs::CredentialStore store() const {
    return cs::open_store(dir.path() / "keys", std::make_shared<PlainProtector>());
  }
  // Key bytes count up from the seed: 0x10 gives 0x10, 0x11, 0x12 and so on, so different seeds
  // give different keys. The lock is taken before adding and held until the return. An ASSERT that
  // fails here leaves only this helper; the calling test carries on.
  void add_key(std::string_view label, std::uint8_t seed) const {
    cs::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
    const auto s = store();
    auto guard = cs::try_lock(s);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(cs::add_key(s, label, key, false));
  }
  // The defaults describe the plain case: a Zod logger, the standard folder and no saved accounts.
  // Stored keys always come from store(); a test that needs another key store has to call
  // cloud_target_from_config itself.
  sync::CloudSyncStatus check(const Bytes& zvc, const std::vector<CloudAccount>& saved = {},
                              LoggerModel model = LoggerModel::Zod, std::string_view folder = kFolder) const {
    return sync::cloud_target_from_config(zvc, folder, saved, model, store());
  }

  // Parent of the key store directories: "keys" behind store(), and "other", which the
  // sealed-secret test opens without adding a key.
  testkit::TempDir dir;
  S3Storage storage;
};

TEST_F(CloudSyncTest, ModelGateAndConfigurationsWithoutCloudSettings) {
  const Bytes zvc = configuration(logger_account());
  put(std::string(kFolder) + "/config.zvc", zvc);
  // `applies` only says that the status is something other than NotApplicable. A known model
  // decides alone: Zoz is refused although its folder starts with "ZOV03_". For an unknown model
  // the folder decides, after trimming blanks and tabs; the prefix is case-sensitive, and "ZOV03"
  // lacks the underscore.
  struct Row {
    const char* name;
    LoggerModel model;
    std::string folder;
    bool applies;
  } rows[] = {
      {"Zod", LoggerModel::Zod, std::string(kFolder), true},
      {"Zoz", LoggerModel::Zoz, std::string(kFolder), false},
      {"2 / IMU", LoggerModel::Two, std::string(kFolder), false},
      {"unknown ZOV03_", LoggerModel::Unknown, " ZOV03_SN1234567\t", true},
      {"unknown zov03_", LoggerModel::Unknown, "zov03_SN1234567", false},
      {"unknown short", LoggerModel::Unknown, "ZOV03", false},
  };
  for (const Row& row : rows) {
    const auto status = check(zvc, {}, row.model, row.folder);
    EXPECT_EQ(!std::holds_alternative<st::NotApplicable>(status), row.applies) << row.name;
  }
  // Both run with the default Zod model and a good folder, so the model gate can't be the reason.
  // Bytes that aren't a configuration give the same quiet answer as one without cloud settings,
  // not an error.
  EXPECT_TRUE(std::holds_alternative<st::NotApplicable>(check(without_cloud())));
  EXPECT_TRUE(std::holds_alternative<st::NotApplicable>(check(Bytes{1, 2, 3})));
}

TEST_F(CloudSyncTest, OwnKeysFindTheSameCopyAndTheTargetTakesTheCloudValues) {
  // 1999 is chosen to show the conversion below: the account holds 1, so whole thousands are kept
  // and the rest is dropped. Rounding would give 2.
  const Bytes zvc = with_cloud_values(configuration(logger_account()),
                                      {{"ConfigurationCheckTime", blocks::PropValue::u32(1999)}});
  put(std::string(kFolder) + "/config.zvc", zvc);
  // The folder arrives with a trailing NUL, which the target must not keep, or the object keys
  // would not match. The NUL is built with a count because a "\0" literal would convert to an
  // empty string.
  const auto status = check(zvc, {}, LoggerModel::Zod, std::string(kFolder) + std::string(1, '\0'));
  const auto* same = std::get_if<st::Same>(&status);
  ASSERT_NE(same, nullptr) << status.index();
  EXPECT_EQ(same->target.login, "the logger's own keys");
  EXPECT_EQ(same->target.folder, kFolder);
  EXPECT_EQ(same->target.bucket, "logs");
  EXPECT_EQ(same->target.account.configuration_check_time, 1u);
  EXPECT_EQ(same->target.account.status_send_time, 300u);
  EXPECT_EQ(same->target.account.upload_logs, 1);
  EXPECT_EQ(same->target.account.s3_type, haldora_services::s3::kTypeCompatible);
}

TEST_F(CloudSyncTest, NoCopyDiffersAndAnUnreadableCopy) {
  // The steps below share one storage and depend on their order: first nothing is stored, then
  // another configuration, then bytes that aren't one. The first check must come before the first
  // put().
  const Bytes zvc = configuration(logger_account(), "New one", 0x11);
  EXPECT_TRUE(std::holds_alternative<st::NoCloudCopy>(check(zvc)));

  const Bytes other = configuration(logger_account(), "Old one", 0x23);
  put(std::string(kFolder) + "/config.zvc", other);
  {
    // `modified` is shown in the local time zone, so the zone is pinned for the comparison. The
    // braces end the guard before the next step.
    testkit::ZoneGuard zone("UTC");
    const auto status = check(zvc);
    const auto* differs = std::get_if<st::Differs>(&status);
    ASSERT_NE(differs, nullptr);
    EXPECT_EQ(differs->name, "Old one");
    EXPECT_EQ(differs->bytes, other);
    EXPECT_EQ(differs->modified, "17 Dec 2026 07:30");  // the storage's 08:30 at +01:00
    EXPECT_EQ(differs->identifier, *haldora_services::imu::zvc::config_identifier(other));
  }
  // A copy that can't be parsed still counts as Differs, so the user is asked before it is
  // replaced. Only its description falls back, to a placeholder name and a default identifier.
  put(std::string(kFolder) + "/config.zvc", Bytes{'n', 'o', 'p', 'e'});
  const auto status = check(zvc);
  const auto* differs = std::get_if<st::Differs>(&status);
  ASSERT_NE(differs, nullptr);
  EXPECT_EQ(differs->name, "(unnamed)");
  EXPECT_EQ(differs->identifier, sync::ConfigIdentifier{});
}

TEST_F(CloudSyncTest, GoogleCloudStorageCannotBeChecked) {
  // The type is changed in the block while the login stays valid, so the provider alone causes the
  // refusal. Nothing is stored here either, yet the answer is CannotCheck and not NoCloudCopy.
  // Importing a key wouldn't help, so it isn't offered.
  const Bytes zvc = with_cloud_values(configuration(logger_account()), {{"S3Type", blocks::PropValue::u8(5)}});
  const auto status = check(zvc);
  const auto* cannot = std::get_if<st::CannotCheck>(&status);
  ASSERT_NE(cannot, nullptr);
  EXPECT_EQ(cannot->reason, "It uses Google Cloud Storage, which HALDORA can't open.");
  EXPECT_EQ(cannot->location, "logs/ZOV03_SN1234567/config.zvc");
  EXPECT_FALSE(cannot->offer_key_import);
}

TEST_F(CloudSyncTest, SealedSecretOpensWithTheSecondStoredKey) {
  // The secret is sealed with the second key, so the check has to go on after "first" fails to
  // open it. With a single stored key the test would not show that.
  add_key("first", 0x10);
  add_key("second", 0x40);
  const auto key = haldora_model::aes_gcm::key_from_text(cs::read_key_text(store(), "second"));
  ASSERT_TRUE(key);
  CloudAccount sealed = logger_account();
  auto secret = haldora_model::aes_gcm::encrypt(sealed.secret_key, *key);
  ASSERT_TRUE(secret);
  // SecretKey takes the encrypted text and EncryptPass marks it as encrypted. Both have to change
  // together for the block to describe a sealed login.
  const Bytes zvc = with_cloud_values(configuration(logger_account()),
                                      {{"SecretKey", blocks::PropValue::text(*secret)},
                                       {"EncryptPass", blocks::PropValue::u8(1)}});
  put(std::string(kFolder) + "/config.zvc", zvc);
  const auto status = check(zvc);
  const auto* same = std::get_if<st::Same>(&status);
  ASSERT_NE(same, nullptr) << status.index();
  EXPECT_EQ(same->target.login, "the logger's keys (unlocked with the stored key \"second\")");
  // The target carries the sealed secret together with the key that opens it, not the plain
  // secret. Code that uses the account has to decrypt the secret with `aes_key`.
  EXPECT_EQ(same->target.account.secret_key, *secret);  // still sealed in the account
  EXPECT_EQ(same->target.account.aes_key, cs::read_key_text(store(), "second"));

  // Without the opening key, and no saved account: the key import is offered.
  const auto other = cs::open_store(dir.path() / "other", std::make_shared<PlainProtector>());
  // Same configuration and same cloud copy as above; only the key store differs, so the missing
  // key is the one cause of the refusal.
  const auto locked = sync::cloud_target_from_config(zvc, kFolder, {}, LoggerModel::Zod, other);
  const auto* cannot = std::get_if<st::CannotCheck>(&locked);
  ASSERT_NE(cannot, nullptr);
  EXPECT_EQ(cannot->reason, "Its cloud login is encrypted and this PC doesn't have the key.");
  EXPECT_TRUE(cannot->offer_key_import);
}

TEST_F(CloudSyncTest, SavedAccountsLendTheirKeysOnlyToTheirOwnBucketAndHost) {
  // Without a secret the configuration's own login can't be used, so a saved account has to supply
  // the keys. Each variant below starts from `saved` and changes one property, so a row's result
  // can be put down to that property.
  CloudAccount keyless = logger_account();
  keyless.secret_key.clear();
  const Bytes zvc = configuration(keyless);
  put(std::string(kFolder) + "/config.zvc", zvc);

  CloudAccount saved = logger_account();
  // Matches the bucket "logs" only when case and outer spaces are ignored. The login text for an
  // account without a label still shows the bucket as typed, spaces included.
  saved.bucket = "  LOGS ";
  saved.label = "Depot";
  CloudAccount unlabelled = saved;
  unlabelled.label.clear();
  CloudAccount elsewhere = saved;
  // Keeps the port, so only the host name differs from the configuration's endpoint.
  elsewhere.endpoint = "http://store.example.com:" + std::to_string(storage.port());
  CloudAccount tls_only = saved;
  tls_only.endpoint = "https://localhost:" + std::to_string(storage.port());
  CloudAccount other_region = saved;
  other_region.region = "us-west-1";
  CloudAccount no_region = saved;
  // An empty region acts as a wildcard, while a filled one has to agree with the configuration:
  // "us-west-1" is refused below.
  no_region.region = "";
  CloudAccount aws = saved;
  aws.s3_type = haldora_services::s3::kTypeAws;
  struct Row {
    const char* name;
    std::vector<CloudAccount> saved;
    std::string login;  // empty: refused
  } rows[] = {
      {"bucket case and spaces", {saved}, "the saved Cloud account \"Depot\""},
      {"no label shows the bucket", {unlabelled}, "the saved Cloud account \"  LOGS \""},
      {"no region matches any", {no_region}, "the saved Cloud account \"Depot\""},
      {"another host", {elsewhere}, ""},
      {"more TLS than the configuration", {tls_only}, ""},
      {"another region", {other_region}, ""},
      {"another provider", {aws}, ""},
      {"the first that fits wins", {elsewhere, unlabelled, saved}, "the saved Cloud account \"  LOGS \""},
  };
  // The last row checks the order: `elsewhere` is passed over for its host, then `unlabelled` wins
  // although `saved` fits as well.
  for (const Row& row : rows) {
    const auto status = check(zvc, row.saved);
    if (row.login.empty()) {
      const auto* cannot = std::get_if<st::CannotCheck>(&status);
      ASSERT_NE(cannot, nullptr) << row.name;
      EXPECT_EQ(cannot->reason, "HALDORA has no login for that bucket.") << row.name;
      // The secret is absent rather than encrypted, so an imported key would have nothing to open.
      EXPECT_FALSE(cannot->offer_key_import) << row.name;
    } else {
      const auto* same = std::get_if<st::Same>(&status);
      ASSERT_NE(same, nullptr) << row.name << " " << status.index();
      EXPECT_EQ(same->target.login, row.login) << row.name;
      EXPECT_EQ(same->target.account.endpoint, keyless.endpoint) << row.name;  // the configuration's
    }
  }
}

TEST_F(CloudSyncTest, ReplacementKeepsABackupFirstAndReadsTheCopyBack) {
  testkit::ZoneGuard zone("Asia/Tokyo");
  const Bytes old_copy = configuration(logger_account(), "Old", 0x23);
  const Bytes fresh = configuration(logger_account(), "New", 0x11);
  put(std::string(kFolder) + "/config.zvc", old_copy);
  const sync::CloudSyncTarget target{logger_account(), "logs", std::string(kFolder), "the logger's own keys"};
  // 23:05:09 UTC on 19 December is 08:05:09 on 20 December in Tokyo, so the backup must be named
  // config_backup_20261220_080509.zvc. A name made from UTC would differ in both date and hour.
  const auto when = std::chrono::sys_days(std::chrono::year(2026) / 12 / 19) + std::chrono::hours(23) +
                    std::chrono::minutes(5) + std::chrono::seconds(9);
  const auto done = sync::replace_cloud_configuration(target, old_copy, fresh, when);
  ASSERT_TRUE(done) << done.error();
  // Python's strftime under the same zone names the backup.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  // The script sets its own zone, so it doesn't depend on what the child process inherits. Its
  // print() ends with a newline, which is why one is added to the name in the comparison.
  const auto expected = testkit::run_command(
      {testkit::kPython3.string(), "-c",
       "import os, sys, time; os.environ['TZ'] = 'Asia/Tokyo'; time.tzset(); "
       "print(time.strftime('config_backup_%Y%m%d_%H%M%S.zvc', time.localtime(int(sys.argv[1]))))",
       std::to_string(seconds)});
  ASSERT_EQ(expected.status, 0) << expected.output;
  EXPECT_EQ(*done + "\n", expected.output);
  EXPECT_EQ(storage.stored("logs", std::string(kFolder) + "/" + *done),
            std::string(old_copy.begin(), old_copy.end()));
  EXPECT_EQ(storage.stored("logs", std::string(kFolder) + "/config.zvc"), std::string(fresh.begin(), fresh.end()));
  // At least three requests: the backup, the new configuration and the read-back. The backup has
  // to be the first, because once config.zvc is overwritten the cloud no longer holds the old
  // copy. The put() above isn't counted, as it bypasses the server.
  const auto requests = storage.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0]["method"], "PUT");
  EXPECT_NE(requests[0]["target"].get<std::string>().find("config_backup_"), std::string::npos);
}

// Doesn't use the fixture, because each row needs a storage started with its own scripted answers.
TEST(CloudSyncStorage, FailedBackupChangesNothingAndTheReadBackDecides) {
  testkit::ZoneGuard zone("UTC");
  const std::string folder(kFolder);
  const auto when = std::chrono::sys_days(std::chrono::year(2026) / 12 / 19) + std::chrono::hours(23);
  // With the zone set to UTC the name follows directly from `when`: 23:00:00 on 19 December 2026
  // gives 20261219_230000. The scenario needs the key in advance to refuse exactly that upload.
  const std::string backup_key = folder + "/config_backup_20261219_230000.zvc";
  // Each scenario answers one method and key in place of the storage. A refused read-back still
  // counts as done, since the upload was accepted and nothing contradicts it. Content that reads
  // back differently is an error.
  struct Row {
    const char* name;
    nlohmann::json scenario;
    bool done;
    std::string error;
  } rows[] = {
      {"refused backup", nlohmann::json::array({{{"method", "PUT"}, {"key", backup_key}, {"status", 403}}}), false,
       "Keeping the old cloud configuration failed, so nothing was changed: "},
      {"refused read-back", nlohmann::json::array({{{"method", "GET"}, {"key", folder + "/config.zvc"}, {"status", 403}}}),
       true, ""},
      {"other content read back",
       nlohmann::json::array({{{"method", "GET"}, {"key", folder + "/config.zvc"}, {"status", 200}, {"body", "junk"}}}),
       false, "The cloud copy did not read back as the new configuration."},
  };
  for (const Row& row : rows) {
    S3Storage::Options options;
    options.scenario = row.scenario;
    S3Storage storage(options);
    ASSERT_TRUE(storage.running());
    const CloudAccount account = storage.account(haldora_services::s3::kTypeCompatible);
    const Bytes old_copy = configuration(account, "Old", 0x23);
    const Bytes fresh = configuration(account, "New", 0x11);
    std::ofstream(storage.object_file("logs", folder + "/config.zvc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(old_copy.data()), static_cast<std::streamsize>(old_copy.size()));
    const sync::CloudSyncTarget target{account, "logs", folder, "the logger's own keys"};
    const auto done = sync::replace_cloud_configuration(target, old_copy, fresh, when);
    ASSERT_EQ(done.has_value(), row.done) << row.name << (done ? "" : " " + done.error());
    if (row.done) {
      EXPECT_EQ(*done, "config_backup_20261219_230000.zvc") << row.name;
    } else {
      // Only the start is compared, because the storage's own error text follows the fixed
      // sentence for the refused backup.
      EXPECT_TRUE(done.error().starts_with(row.error)) << row.name << " " << done.error();
    }
    // The promise that nothing was changed is checked in the storage itself: config.zvc still
    // holds the old bytes and no backup object was left behind.
    if (std::string_view(row.name) == "refused backup") {
      EXPECT_EQ(storage.stored("logs", folder + "/config.zvc"), std::string(old_copy.begin(), old_copy.end()));
      EXPECT_FALSE(storage.stored("logs", backup_key));
    }
  }
}

TEST(CloudSyncStorage, ACopyDamagedPastItsFirstBlockDoesNotReadBackAsTheNewOne) {
  const std::string folder(kFolder);
  // The scripted answer contains the damaged configuration, so the configurations must exist
  // before the storage is started. They are built with a stand-alone account; the upload below
  // uses the running storage's account through `target`.
  CloudAccount elsewhere;
  elsewhere.s3_type = haldora_services::s3::kTypeCompatible;
  elsewhere.endpoint = "http://localhost:1";
  elsewhere.bucket = "logs";
  const Bytes old_copy = configuration(elsewhere, "Old", 0x23);
  const Bytes fresh = configuration(elsewhere, "New", 0x11);
  // A damaged last block leaves the identifier readable and unchanged: only
  // the whole bytes tell this copy from the upload.
  Bytes damaged = fresh;
  // XOR with 0xFF flips all eight bits, so the last byte is sure to differ. The ASSERT that
  // follows is a precondition: if the identifier changed too, comparing identifiers would be
  // enough and the test would prove nothing.
  damaged.back() ^= 0xFF;
  ASSERT_EQ(haldora_services::imu::zvc::config_identifier(damaged),
            haldora_services::imu::zvc::config_identifier(fresh));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Two hex digits per byte, high half first: 0xA7 becomes "a7". Hex carries arbitrary bytes
  // through the JSON scenario, which plain text in "body" could not.
  for (const std::uint8_t b : damaged) hex += {kHex[b >> 4], kHex[b & 0x0F]};
  S3Storage::Options options;
  options.scenario = nlohmann::json::array(
      {{{"method", "GET"}, {"key", folder + "/config.zvc"}, {"status", 200}, {"body_hex", hex}}});
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  const sync::CloudSyncTarget target{storage.account(haldora_services::s3::kTypeCompatible), "logs", folder,
                                     "the logger's own keys"};
  // The time is left to its default, as the backup's name plays no part here.
  const auto done = sync::replace_cloud_configuration(target, old_copy, fresh);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "The cloud copy did not read back as the new configuration.");
}

TEST(CloudSyncTexts, ErrorSentences) {
  // Known causes are found anywhere in the text, even "403" inside "x403y", and become a fixed
  // sentence. Other text is trimmed and cut to its first sentence or line, with a full stop added
  // if needed; the dots inside store.example.com don't end the sentence. The settings' texts in
  // the last rows come back unchanged, so "Please enter Bucket" gets no full stop.
  const std::pair<std::string, std::string> rows[] = {
      {"PUT a: HTTP 403", "HALDORA has no permission to write to that bucket."},
      {"x403y", "HALDORA has no permission to write to that bucket."},
      {"<Code>AccessDenied</Code>", "HALDORA has no permission to write to that bucket."},
      {"SignatureDoesNotMatch: the request", "HALDORA has no permission to write to that bucket."},
      {"Cannot reach the storage: Connection refused.", "No connection to the cloud."},
      {"Operation timed out", "No connection to the cloud."},
      {"Could not resolve host", "No connection to the cloud."},
      {"  Bucket store.example.com is gone. Try later.", "Bucket store.example.com is gone."},
      {"First line\nsecond line", "First line."},
      {"No full stop", "No full stop."},
      {".hidden", "."},
      {"", "."},
      // The settings' own texts already say what to change.
      {"Please enter the Access Key and the Secret Key", "Please enter the Access Key and the Secret Key"},
      {"Please enter Bucket", "Please enter Bucket"},
      {"The endpoint \"a:b\" has a bad port", "The endpoint \"a:b\" has a bad port"},
      {"The secret key is wrong.", "The secret key is wrong."},
  };
  for (const auto& [text, sentence] : rows) EXPECT_EQ(sync::cloud_error_sentence(text), sentence) << text;
}

TEST(CloudSyncTexts, QuestionsAndOutcomes) {
  using C = sync::CloudSyncChoice;
  // A missing dialog becomes an empty list, so a comparison fails with readable output instead of
  // reading an empty optional. Lists are compared in order, so the order of the buttons is fixed
  // as well.
  const auto choices = [](const std::optional<sync::CloudSyncDialog>& d) {
    std::vector<std::pair<C, std::string>> out;
    if (d) out = d->buttons;
    return out;
  };
  const sync::CloudSyncTarget target{{}, "logs", std::string(kFolder), "x"};
  // These three leave nothing to decide, so no dialog is made: the check doesn't apply, there is
  // no copy to conflict with, or the copy is already the same.
  EXPECT_FALSE(sync::cloud_conflict_prompt(st::NotApplicable{}, "New"));
  EXPECT_FALSE(sync::cloud_conflict_prompt(st::NoCloudCopy{target}, "New"));
  EXPECT_FALSE(sync::cloud_conflict_prompt(st::Same{target}, "New"));

  // Only the target and the name are filled in; the question's text needs nothing else from the
  // status.
  st::Differs differs;
  differs.target = target;
  differs.name = "Old";
  const auto asked = sync::cloud_conflict_prompt(differs, "New");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->title, "Cloud configuration");
  EXPECT_EQ(asked->kind, 2);
  EXPECT_EQ(asked->body,
            "This ZOD has a different configuration in the cloud (\"Old\").\nNext time it connects to 4G, it will "
            "switch back to that one.\n\nReplace the cloud configuration with \"New\" as well?\nThe old one is kept "
            "as a backup.");
  EXPECT_EQ(choices(asked), (std::vector<std::pair<C, std::string>>{{C::UpdateLoggerAndCloud, "Update logger and cloud"},
                                                                    {C::LoggerOnly, "Logger only"},
                                                                    {C::Cancel, "Cancel"}}));

  // The offer to import a key adds one button in front and changes neither the body nor the other
  // buttons.
  for (const bool import : {false, true}) {
    const auto cannot = sync::cloud_conflict_prompt(st::CannotCheck{"l", "No connection to the cloud.", import}, "N");
    ASSERT_TRUE(cannot);
    EXPECT_EQ(cannot->body,
              "This ZOD may have a configuration in the cloud, but HALDORA can't check.\nNo connection to the "
              "cloud.\n\nIf it has one, it will switch back to it next time it connects to 4G.");
    std::vector<std::pair<C, std::string>> expected{{C::SaveFileForBucketOwner, "Save file for bucket owner..."},
                                                    {C::LoggerOnly, "Logger only"},
                                                    {C::Cancel, "Cancel"}};
    if (import) expected.insert(expected.begin(), {C::ImportKey, "Import key..."});
    EXPECT_EQ(choices(cannot), expected);
  }

  // On success the message names neither the backup file nor the configuration. The choice is
  // Close although the button reads "OK", so callers should go by the choice and not the label.
  const auto ok = sync::update_outcome_message(sync::ReplaceResult("config_backup_1.zvc"), "New");
  EXPECT_EQ(ok.kind, 1);
  EXPECT_EQ(ok.body, "Logger and cloud updated.\nThe old cloud configuration is kept as a backup.");
  EXPECT_EQ(ok.buttons, (std::vector<std::pair<C, std::string>>{{C::Close, "OK"}}));
  // The raw error is turned into a sentence by the same rules as in ErrorSentences: "HTTP 403"
  // becomes the permission text. The name passed here is the old configuration's, since that is
  // the one the logger will switch back to.
  const auto failed = sync::update_outcome_message(std::unexpected(std::string("PUT x: HTTP 403")), "Old");
  EXPECT_EQ(failed.kind, 3);
  EXPECT_EQ(failed.body,
            "The logger is updated, but the cloud isn't. HALDORA has no permission to write to that bucket.\n\nNext "
            "time it connects to 4G, it will switch back to \"Old\".");
  EXPECT_EQ(failed.buttons, (std::vector<std::pair<C, std::string>>{
                                {C::Retry, "Retry"}, {C::SaveFileForBucketOwner, "Save file for bucket owner..."},
                                {C::Close, "Close"}}));
}

}  // namespace cloud_sync_test
