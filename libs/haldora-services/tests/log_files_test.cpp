#include "haldora_services/log_files.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zve_fixture.hpp"

namespace haldora_services::log_files {
namespace {

namespace fx = testkit::zve_fixture;
namespace fs = std::filesystem;
using zvd::reader::IoError;
using zvd::reader::IoKind;
using zvd::reader::ZvdOpenError;

const std::string kNotFound = "This file could not be found. It may have been moved or deleted.";
const std::string kNoAccess = "This file cannot be read. Check its access permissions or choose another copy.";
const std::string kNotReadable =
    "This file is not a readable Zov data log. It may be damaged or contain an incomplete configuration. "
    "Download it again or choose another copy.";

// A small readable log: one CAN bus, one message, one channel, records.
std::vector<std::uint8_t> small_log() {
  auto config = testkit::zvd_config::log_config();
  testkit::zvd_config::can_interface(config, 1, 0);
  testkit::zvd_config::can_message(config, 2, 1);
  testkit::zvd_config::channel(config, 3);
  testkit::ZvdLogBuilder b(testkit::zvd_config::config_area(config));
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 50; ++i) {
    records.push_back(testkit::can_record(2, 1000 + i * 10, 0x123, 0, {1, 2, 3, 4}));
    records.push_back(testkit::sample_u32(3, 1005 + i * 10, i));
  }
  b.records(records);
  return b.build();
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

zvd::zve::RsaPrivateKey key(int slot) {
  auto k = zvd::zve::RsaPrivateKey::adopt(fx::rsa_key(1024, slot));
  EXPECT_TRUE(k.has_value());
  return *k;
}

std::vector<std::uint8_t> encrypted_log(int slot) {
  fx::ZveOptions opts;
  opts.key = fx::rsa_key(1024, slot);
  opts.session_key = std::vector<std::uint8_t>(16, 0x5A);
  opts.zvd = small_log();
  auto out = fx::build_zve(opts);
  EVP_PKEY_free(opts.key);
  return out;
}

class LogFiles : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  const platform::key_store::KeyStore& keys() const { return keys_; }
  void store_key(int slot) {
    ASSERT_TRUE(zvd::zve::import_container_key(keys_, "Kolven", key(slot)).has_value());
  }

  testkit::TempDir dir_;
  platform::key_store::KeyStore keys_{dir_.path() / "keys"};
};

TEST_F(LogFiles, FileSystemChecksComeFirst) {
  fs::create_directory(at("folder.zvd"));
  write_file(at("empty.zvd"), {});
  write_file(at("short.ZVE"), std::vector<std::uint8_t>(100, 1));
  write_file(at("nokey.zve"), std::vector<std::uint8_t>(512, 1));
  fs::create_symlink(at("missing.zvd"), at("dangling.zvd"));
  struct Case {
    std::string name;
    std::string sentence;
  };
  const Case cases[] = {
      {"folder.zvd", "This path does not point to a file. Choose a Zov data log."},
      {"empty.zvd", "This file is empty. Choose a recorded Zov data log or download it again."},
      {"short.ZVE", "This encrypted Zov log is incomplete. Download it again or obtain a complete copy."},
      {"nokey.zve",
       "This log is encrypted and this PC has no encryption key. Import the logger's key in Tools \u2192 "
       "Encryption Manager."},
      {"absent.zvd", kNotFound},
      {"dangling.zvd", kNotFound},
  };
  for (const auto& c : cases) {
    auto result = open_check(at(c.name), keys());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.sentence) << c.name;
  }
}

TEST_F(LogFiles, ZvdLogsOpenWithTheirStemAsName) {
  const auto log = small_log();
  write_file(at("trip.1.zvd"), log);
  // Without the "zvd" extension a log is read without the length prefix
  // that opens ZVD files, so this one leaves it out.
  write_file(at(".zvd"), std::vector<std::uint8_t>(log.begin() + 4, log.end()));
  fs::create_symlink(at("trip.1.zvd"), at("link.zvd"));
  auto trip = open_check(at("trip.1.zvd"), keys());
  ASSERT_TRUE(trip.has_value()) << trip.error();
  EXPECT_EQ(trip->name, "trip.1");
  auto dot = open_check(at(".zvd"), keys());
  ASSERT_TRUE(dot.has_value()) << dot.error();
  EXPECT_EQ(dot->name, ".zvd");
  auto linked = open_check(at("link.zvd"), keys());
  ASSERT_TRUE(linked.has_value()) << linked.error();
  EXPECT_EQ(linked->name, "link");
}

TEST_F(LogFiles, LogCutInItsFirstSectorEndsTooEarly) {
  auto log = small_log();
  log.resize(2);
  write_file(at("cut.zvd"), log);
  auto result = open_check(at("cut.zvd"), keys());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "This file ends too early to be a Zov data log. It may be damaged or still being written.");
}

TEST_F(LogFiles, EncryptedLogsOpenWithThisPcsKeyOnly) {
  write_file(at("trip.zve"), encrypted_log(0));
  store_key(0);
  auto opened = open_check(at("trip.zve"), keys());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->name, "trip");

  store_key(1);  // another logger's key
  auto refused = open_check(at("trip.zve"), keys());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), zvd::zve::ZveError::wrong_key().text());
  EXPECT_NE(refused.error().find("security key"), std::string::npos);
}

TEST_F(LogFiles, EncryptedLogWithoutHeaderGivesTheDecryptionText) {
  write_file(at("plain.zve"), fx::sample_zvd(2));  // 512 bytes and more, but no session header
  store_key(0);
  auto result = open_check(at("plain.zve"), keys());
  ASSERT_FALSE(result.has_value());
  // Whatever the decryption found, the sentence is one of its own keyword texts.
  const bool own_words = result.error().find("encrypted log") != std::string::npos ||
                         result.error().find("security key") != std::string::npos ||
                         result.error().find("session key") != std::string::npos;
  EXPECT_TRUE(own_words) << result.error();
}

TEST_F(LogFiles, InjectedFileSystemFailures) {
  write_file(at("trip.zvd"), small_log());
  write_file(at("big.zve"), std::vector<std::uint8_t>(1024, 1));
  store_key(0);

  // Running as root, permissions do not stop a read: the error is handed in.
  FileStatus denied = [](const fs::path&) -> std::expected<FileInfo, std::error_code> {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  };
  auto refused = open_check(at("trip.zvd"), keys(), denied);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kNoAccess);

  // The file goes away between the first look and the open.
  int looks = 0;
  FileStatus vanishing = [&](const fs::path& p) {
    if (++looks == 2) fs::remove(p);
    return file_status(p);
  };
  auto gone = open_check(at("trip.zvd"), keys(), vanishing);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), kNotFound);
  EXPECT_EQ(looks, 2);

  // An encrypted log larger than memory can hold is refused, not aborted on.
  FileStatus huge = [](const fs::path&) -> std::expected<FileInfo, std::error_code> {
    return FileInfo{true, UINT64_MAX};
  };
  auto too_big = open_check(at("big.zve"), keys(), huge);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_TRUE(too_big.error().starts_with("This file could not be read: ")) << too_big.error();
  EXPECT_GT(too_big.error().size(), std::string("This file could not be read: ").size());
}

TEST(LogFileSentences, EveryReaderError) {
  struct Case {
    ZvdOpenError error;
    std::string sentence;
  };
  const Case cases[] = {
      {ZvdOpenError::not_found(), kNotFound},
      {ZvdOpenError::from_io(IoError::from_errno(ENOENT)), kNotFound},
      {ZvdOpenError::from_io(IoError::from_errno(EACCES)), kNoAccess},
      {ZvdOpenError::from_io(IoError{IoKind::UnexpectedEnd, "short read"}),
       "This file ends too early to be a Zov data log. It may be damaged or still being written."},
      {ZvdOpenError::from_io(IoError::from_errno(EIO)),
       "This file could not be read: " + std::generic_category().message(EIO)},
      {ZvdOpenError::config("invalid security key: x"), "invalid security key: x"},
      {ZvdOpenError::config("the encrypted log is short"), "the encrypted log is short"},
      {ZvdOpenError::config("unsupported session key length 3"), "unsupported session key length 3"},
      {ZvdOpenError::config("Security Key"), kNotReadable},
      {ZvdOpenError::config("bad block"), kNotReadable},
      {ZvdOpenError::no_blocks(), kNotReadable},
      {ZvdOpenError::encrypted(), kNotReadable},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.error), c.sentence) << c.error.detail;
}

}  // namespace
}  // namespace haldora_services::log_files
