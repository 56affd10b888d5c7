/*
 * Runs publish_to_bucket against a local S3 server and compares three things: the returned report
 * or error text, the PUTs the server logged, and the rows in the pending file. Each test fills a
 * PublishRequest, publishes it and then looks the folder up with pending_for_target. The pending
 * file's path is a setting outside the request, so the fixture points it into a temporary
 * directory before each test and resets it afterwards. The cases cover the upload order, the file
 * count in the report, a PUT that is denied midway and an account from which no client can be
 * made.
 */
#include <gtest/gtest.h>

#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/s3/sigv4.hpp"
#include "s3_storage.hpp"

namespace cp = haldora_services::cloud_pending;
namespace s3 = haldora_services::s3;
using cp::PendingKind;
using haldora_services::testing::S3Storage;
using nlohmann::json;

namespace {

s3::UploadItem item(std::string name, std::string_view body, std::string type = "application/octet-stream") {
  return {std::move(name), {body.begin(), body.end()}, std::move(type)};
}

// The object keys of the PUTs the server saw, in order.
std::vector<std::string> put_targets(const S3Storage& storage) {
  // A PUT the server answered with an error is listed too, since the log holds requests and not
  // stored objects. Targets start with the bucket, as in "/logs/F/body.dbc".
  std::vector<std::string> out;
  for (const auto& r : storage.requests()) {
    if (r["method"] == "PUT") out.push_back(r["target"]);
  }
  return out;
}

class Publishing : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no test sees rows another one recorded. TearDown
  // runs before dir_ is destroyed, so the path is reset while the directory still exists.
  void SetUp() override { cp::set_pending_file_path(dir_.path() / "CloudPending.json"); }
  void TearDown() override { cp::set_pending_file_path(std::nullopt); }
  testkit::TempDir dir_;
};

TEST_F(Publishing, FirmwareWritesTheImageThenItsDigestAndRecordsIt) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  std::vector<std::uint8_t> image(70000);
  // The product wraps at 256 (byte 0 is 1, byte 20 is 261 - 256 = 5), so the image holds every
  // byte value, NUL and line breaks included.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
  cp::PublishRequest request;
  request.account = storage.account(s3::kTypeCompatible);
  // The blanks around the name must be gone in the report, in the PUT targets and in the pending
  // row below.
  request.account.bucket = "  logs ";
  request.folder = "TRUCK_SN1234567";
  request.files = cp::firmware_upload_files(image);
  // include_databases is not set here, so this file must neither be uploaded nor counted.
  request.database_files = {item("ignored.dbc", "x")};
  request.record = PendingKind::firmware("1.2.345");
  const auto done = cp::publish_to_bucket(std::move(request));
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(*done, "Published 2 files to bucket \"logs\", folder TRUCK_SN1234567/.");
  EXPECT_EQ(put_targets(storage),
            (std::vector<std::string>{"/logs/TRUCK_SN1234567/firmware.bin", "/logs/TRUCK_SN1234567/firmware.sha"}));
  EXPECT_EQ(storage.stored("logs", "TRUCK_SN1234567/firmware.bin"), std::string(image.begin(), image.end()));

  // The stored digest is hashlib's SHA-256 of the stored image.
  const auto sha = storage.stored("logs", "TRUCK_SN1234567/firmware.sha");
  ASSERT_TRUE(sha.has_value());
  // The digest object holds the 32 raw bytes, not 64 hex digits; they are turned into hex below to
  // compare with the server's own digest.
  ASSERT_EQ(sha->size(), 32u);
  const std::span<const std::uint8_t> sha_bytes{reinterpret_cast<const std::uint8_t*>(sha->data()), sha->size()};
  EXPECT_EQ(storage.reference_sha256("logs", "TRUCK_SN1234567/firmware.bin"), s3::sigv4::hex(sha_bytes));

  const auto rows = cp::pending_for_target("logs", "TRUCK_SN1234567");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bucket, "logs");
  EXPECT_EQ(rows[0].kind, PendingKind::firmware("1.2.345"));
}

TEST_F(Publishing, DatabasesFirstAndTheCountInTheReport) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  struct Case {
    std::vector<s3::UploadItem> files, databases;
    bool include;
    std::string count;
    std::vector<std::string> keys;
  };
  // The first case lists one file and two databases: the count is 3 and both databases precede
  // config.zvc. The others check the singular "1 file", databases left out of the count when not
  // included, and a request without anything to upload.
  const Case cases[] = {
      {{item("config.zvc", "cfg")}, {item("body.dbc", "d1"), item("doors.ldf", "d2")}, true, "3 files",
       {"/logs/F/body.dbc", "/logs/F/doors.ldf", "/logs/F/config.zvc"}},
      {{item("config.zvc", "cfg")}, {item("body.dbc", "d1")}, false, "1 file", {"/logs/F/config.zvc"}},
      {{}, {item("body.dbc", "d1")}, false, "0 files", {}},
      {{}, {}, true, "0 files", {}},
  };
  for (const auto& c : cases) {
    // One server serves all the cases and its log keeps growing. The second case starts with 3
    // PUTs logged, so dropping the first 3 leaves its own.
    const auto before = put_targets(storage).size();
    cp::PublishRequest request;
    request.account = storage.account(s3::kTypeCompatible);
    request.folder = "F";
    request.files = c.files;
    request.database_files = c.databases;
    request.include_databases = c.include;
    // Every round records the same entry for the same folder, and one row is expected after each,
    // so a repeat must not add a second.
    request.record = PendingKind::config("night", "00112233-4455-6677-8899-aabbccddeeff");
    const auto done = cp::publish_to_bucket(request);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(*done, "Published " + c.count + " to bucket \"logs\", folder F/.");
    auto keys = put_targets(storage);
    keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(keys, c.keys) << c.count;
    // Every success, also one with nothing to write, records the entry.
    EXPECT_EQ(cp::pending_for_target("logs", "F").size(), 1u);
  }
  EXPECT_EQ(storage.stored("logs", "F/doors.ldf"), "d2");

  // Without a kind to record, nothing is recorded.
  cp::set_pending_file_path(dir_.path() / "other.json");
  cp::PublishRequest plain;
  plain.account = storage.account(s3::kTypeCompatible);
  plain.folder = "G";
  plain.files = {item("a", "1")};
  ASSERT_TRUE(cp::publish_to_bucket(plain).has_value());
  EXPECT_TRUE(cp::pending_for_target("logs", "G").empty());
}

TEST_F(Publishing, AFailedPutStopsListsTheWrittenNamesAndRecordsNothing) {
  S3Storage::Options options;
  const std::string denied = "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>";
  // A rule matches on the method and on the key without its bucket. One denies the third PUT of a
  // request, the other the very first, to get both endings of the error text.
  options.scenario = json::array({
      {{"method", "PUT"}, {"key", "F/config.zvc"}, {"status", 403}, {"body", denied}},
      {{"method", "PUT"}, {"key", "G/first.dbc"}, {"status", 403}, {"body", denied}},
  });
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  const std::string put_error =
      "The credentials are valid, but they are not allowed to write to bucket \"logs\" (AccessDenied). The access "
      "key needs s3:PutObject on it.";

  cp::PublishRequest third;
  third.account = storage.account(s3::kTypeCompatible);
  third.folder = "F";
  third.database_files = {item("body.dbc", "1"), item("doors.ldf", "2")};
  third.include_databases = true;
  third.files = {item("config.zvc", "3"), item("after.txt", "4")};
  third.record = PendingKind::config("c", "g");
  const auto failed = cp::publish_to_bucket(third);
  ASSERT_FALSE(failed.has_value());
  // The failing object is named with its folder, the ones already written without it.
  EXPECT_EQ(failed.error(), "Publishing F/config.zvc failed. " + put_error + "\n\nAlready written: body.dbc, doors.ldf.");
  EXPECT_EQ(put_targets(storage), (std::vector<std::string>{"/logs/F/body.dbc", "/logs/F/doors.ldf",
                                                            "/logs/F/config.zvc"}));  // nothing after the failure
  EXPECT_TRUE(cp::pending_for_target("logs", "F").empty());
  // A failed publish must not even create the pending file.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "CloudPending.json"));

  cp::PublishRequest first;
  first.account = storage.account(s3::kTypeCompatible);
  first.folder = "G";
  first.database_files = {item("first.dbc", "1")};
  first.include_databases = true;
  first.files = {item("config.zvc", "2")};
  first.record = PendingKind::config("c", "g");
  const auto nothing = cp::publish_to_bucket(first);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error(), "Publishing G/first.dbc failed. " + put_error + "\n\nNothing was written.");
  EXPECT_TRUE(cp::pending_for_target("logs", "G").empty());
}

TEST_F(Publishing, AnAccountThatIsRefusedWritesNothing) {
  cp::PublishRequest request;
  request.account.endpoint = "http://127.0.0.1:9";
  request.account.s3_type = s3::kTypeCompatible;
  request.folder = "F";
  request.files = {item("a", "1")};
  request.record = PendingKind::firmware("1");
  const auto refused = cp::publish_to_bucket(request);
  ASSERT_FALSE(refused.has_value());
  // The expected text comes from client_from_settings itself, so the test holds whatever its
  // wording, and shows that no "Publishing ..." prefix is added.
  EXPECT_EQ(refused.error(), s3::client_from_settings(request.account).error());
  EXPECT_TRUE(cp::pending_for_target("", "F").empty());
}

}  // namespace
