/*
 * Runs the bucket operations against S3Storage, a local storage that each test needing one starts
 * for itself and that records the requests it gets. client_of() turns its account into a client,
 * put() fills the bucket, and the test then lists, reads or downloads through that client. Options
 * steer the storage: page_size forces listings onto several pages, uploads presets multipart
 * uploads, and scenario replaces chosen answers with scripted ones. The date parser and the page
 * reader are called directly, without a storage.
 */
#include "haldora_services/s3/bucket.hpp"

#include <gtest/gtest.h>

#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/s3/sigv4.hpp"
#include "s3_storage.hpp"

namespace s3 = haldora_services::s3;
namespace http = haldora_services::http;
using haldora_services::testing::S3Storage;
using nlohmann::json;

namespace {

// Returns a view, not a copy, so the text must outlive its use. Reading char data through an
// unsigned byte pointer is allowed by the language.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Settings that give no client are recorded as a failure, and a default client is returned so that
// the test goes on without reading an empty result.
s3::S3Client client_of(const S3Storage& storage, std::uint8_t type = s3::kTypeCompatible) {
  auto client = s3::client_from_settings(storage.account(type));
  EXPECT_TRUE(client.has_value());
  return client.value_or(s3::S3Client{});
}

// ASSERT_TRUE leaves this function only. A failed upload marks the test as failed, but the calling
// test continues with its next line.
void put(const s3::S3Client& client, std::string_view key, std::string_view body = "x") {
  const auto done = s3::put_object(client, key, bytes(body), "application/octet-stream",
                                   std::chrono::system_clock::now());
  ASSERT_TRUE(done.has_value()) << done.error();
}

TEST(Rfc2822, ReadsAsPythonsEmailUtils) {
  // Expected instants from email.utils.parsedate_to_datetime.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"Wed, 17 Dec 2026 07:30:00 GMT", 1797492600},   {"17 Dec 2026 08:30:00 +0100", 1797492600},
      {"Thu, 1 Jan 1970 00:00:00 -0000", 0},           {"Mon, 29 Feb 2016 23:59:59 EST", 1456808399},
      {"Tue, 31 Dec 2024 23:00 -0130", 1735691400},     {"1 Mar 99 1:2:3 PDT", 920275323},
      {" Wed, 17 Dec 2026 07:30:00 UT ", 1797492600},
  };
  // The weekday, the seconds and a four-digit year may be missing, and spaces around the text are
  // ignored. An offset is subtracted to reach UTC: 08:30 +0100 and 07:30 GMT are the same instant,
  // and 23:00 -0130 on 31 December becomes 00:30 on 1 January. Named zones work alike: 1:2:3 PDT
  // is 08:02:03 UTC.
  for (const auto& [t, want] : cases) {
    const auto got = s3::parse_rfc2822(t);
    ASSERT_TRUE(got.has_value()) << t;
    EXPECT_EQ(got->time_since_epoch().count(), want) << t;
  }
  // A date without a time, a day the month does not have, hour 24 and the ISO form are refused. An
  // unknown zone is refused as well instead of being read as UTC, which would give a wrong instant
  // without notice.
  for (const char* bad : {"", "Wed, 17 Dec 2026", "31 Feb 2026 00:00:00 GMT", "17 Dez 2026 07:30:00 GMT",
                          "17 Dec 2026 24:00:00 GMT", "17 Dec 2026 07:30:00 XYZ", "2026-12-17T07:30:00Z"}) {
    EXPECT_FALSE(s3::parse_rfc2822(bad).has_value()) << bad;
  }
}

TEST(S3Bucket, ProbeAndKeysRoundTripThroughListingXml) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto client = client_of(storage);
  EXPECT_EQ(s3::probe_bucket(client), "Connected: bucket \"logs\" is reachable and these credentials can list it.");
  // These keys need escaping twice on their way: as a URL path when they are put, and as XML text
  // when they are listed. A key escaped once too often or too seldom would come back changed.
  const std::string keys[] = {"a&b <c>.txt", "sp ace/é ü.bin", "plain"};
  for (const auto& k : keys) put(client, k, "12345");
  const auto all = s3::list_objects(client, "");
  ASSERT_TRUE(all.has_value()) << all.error();
  std::vector<std::string> listed;
  for (const auto& o : *all) {
    listed.push_back(o.key);
    EXPECT_EQ(o.size, 5u);
    EXPECT_EQ(o.last_modified, "2026-12-17T08:30:00.000Z");
  }
  // The listing is in byte order, not in the order of the uploads: "plain" sorts before "sp ace".
  EXPECT_EQ(listed, (std::vector<std::string>{"a&b <c>.txt", "plain", "sp ace/é ü.bin"}));

  // Same storage and credentials, but a bucket it does not have, so the probe must fail with the
  // bucket advice and not with one about the keys.
  auto missing = storage.account(s3::kTypeCompatible, "nobucket");
  const auto probe = s3::probe_bucket(*s3::client_from_settings(missing));
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error(),
            "Bucket \"nobucket\" does not exist on localhost (NoSuchBucket). Check the bucket name and the Endpoint.");
}

TEST(S3Bucket, FolderListingPages) {
  S3Storage::Options options;
  // The folder below holds four objects and two subfolders, more than one page of two can carry,
  // so list_folder has to follow the continuation and join the pages.
  options.page_size = 2;
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  const auto client = client_of(storage, s3::kTypeAws);  // virtual-hosted
  // The first key is the folder's own marker object. The two keys below 2024/ and 2025/ must show
  // up as folders and not as objects of the parent.
  for (const char* k : {"LOGGER_SN1234567/", "LOGGER_SN1234567/a.zvd", "LOGGER_SN1234567/b.zvd",
                        "LOGGER_SN1234567/c.zvd", "LOGGER_SN1234567/2024/x.zvd", "LOGGER_SN1234567/2025/y.zvd",
                        "other/z", "top.txt"}) {
    put(client, k);
  }
  // Trailing slashes do not change the result, whether there are none or two.
  for (const std::string folder : {"LOGGER_SN1234567", "LOGGER_SN1234567//"}) {
    const auto listing = s3::list_folder(client, folder);
    ASSERT_TRUE(listing.has_value()) << listing.error();
    std::vector<std::string> keys;
    for (const auto& o : listing->objects) keys.push_back(o.key);
    // Keys lose the folder prefix, so the marker object is left with an empty key. It stays in the
    // list, and callers must expect it.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "a.zvd", "b.zvd", "c.zvd"}));
    EXPECT_EQ(listing->folders, (std::vector<std::string>{"2024", "2025"}));
  }
  // The bucket root lists with the empty prefix.
  const auto root = s3::list_folder(client, "/");
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ(root->folders, (std::vector<std::string>{"LOGGER_SN1234567", "other"}));
  ASSERT_EQ(root->objects.size(), 1u);
  EXPECT_EQ(root->objects[0].key, "top.txt");
  const auto requests = storage.requests();
  const std::string target = requests.back()["target"];
  // The prefix parameter must be sent even when it is empty. It may stand last or be followed by
  // another parameter, so both forms are accepted.
  EXPECT_TRUE(target.ends_with("&prefix=") || target.find("&prefix=&") != std::string::npos) << target;

  // list_objects takes a plain string prefix, not a folder: "LOGGER_SN1234567/2" ends in the
  // middle of a name and finds 2024/x.zvd and 2025/y.zvd, down through the subfolders.
  const auto prefixed = s3::list_objects(client, "LOGGER_SN1234567/2");
  ASSERT_TRUE(prefixed.has_value());
  EXPECT_EQ(prefixed->size(), 2u);
}

TEST(S3Bucket, PageLimit) {
  S3Storage::Options options;
  options.page_size = 1;
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  const auto client = client_of(storage);
  // Starting at 1000 gives numbers of equal length, 1000 to 1100, so byte order and number order
  // agree. With one key on a page this is one page more than list_folder reads.
  for (int i = 0; i < 101; ++i) put(client, "f/" + std::to_string(1000 + i));
  // The uploads above are recorded too, so their count is subtracted below.
  const std::size_t before = storage.requests().size();
  const auto listing = s3::list_folder(client, "f");
  // Past the limit the whole listing fails. A shortened list returned as a success would look
  // complete to the caller.
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error(), "logs has too many files to list here (100 pages).");
  EXPECT_EQ(storage.requests().size() - before, 100u);  // no 101st page
  // 101 objects on 101 pages of one fit the prefix listing's 1000 pages.
  const auto all = s3::list_objects(client, "f/");
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(all->size(), 101u);
}

TEST(S3Bucket, MultipartUploads) {
  S3Storage::Options options;
  options.page_size = 2;
  // The first two uploads share a key and differ in the upload id alone, so the key does not
  // identify an upload. Three of the four match "a/", which is more than one page of two.
  options.uploads = json::array({{{"bucket", "logs"}, {"key", "a/1"}, {"upload_id", "u1"}, {"initiated", "2026-12-01T00:00:00.000Z"}},
                                 {{"bucket", "logs"}, {"key", "a/1"}, {"upload_id", "u2"}},
                                 {{"bucket", "logs"}, {"key", "a/2 &"}, {"upload_id", "u3"}},
                                 {{"bucket", "logs"}, {"key", "b/1"}, {"upload_id", "u4"}}});
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  const auto uploads = s3::list_multipart_uploads(client_of(storage), "a/");
  ASSERT_TRUE(uploads.has_value()) << uploads.error();
  // An upload without an initiated time is kept with an empty one, and the "&" in the third key
  // comes back decoded.
  EXPECT_EQ(*uploads, (std::vector<s3::MultipartUpload>{
                          {"a/1", "u1", "2026-12-01T00:00:00.000Z"}, {"a/1", "u2", ""}, {"a/2 &", "u3", ""}}));
}

TEST(S3Bucket, Reads) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto client = client_of(storage);
  std::string data;
  // 70000 bytes are more than the 65536 asked for below, so that read is truly partial. The
  // running alphabet shows up most lost or shifted pieces, which a single repeated letter would
  // hide.
  for (int i = 0; i < 70000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  put(client, "big.bin", data);

  const auto whole = s3::get_object(client, "big.bin");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  ASSERT_TRUE(whole->has_value());
  EXPECT_EQ(text((*whole)->body), data);
  ASSERT_TRUE((*whole)->last_modified.has_value());
  EXPECT_EQ((*whole)->last_modified->time_since_epoch().count(), 1797492600);  // 08:30 +01:00

  // The result has two layers: the outer one fails when the request is refused, the inner one is
  // empty when the object does not exist. A missing object is therefore no error here.
  const auto none = s3::get_object(client, "missing");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  const auto start = s3::get_object_start(client, "big.bin", 65536);
  ASSERT_TRUE(start.has_value()) << start.error();
  EXPECT_EQ(text(*start), data.substr(0, 65536));
  const auto requests = storage.requests();
  std::string range;
  for (const auto& h : requests.back()["headers"]) {
    if (h[0] == "Range") range = h[1].get<std::string>();
  }
  // The end of an HTTP range is inclusive, so the first 65536 bytes end at 65535.
  EXPECT_EQ(range, "bytes=0-65535");
  // Unlike get_object, this call reports a missing object as an error.
  const auto missing = s3::get_object_start(client, "missing", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "The storage refused the request: NoSuchKey: The specified key does not exist. (HTTP 404).");
}

TEST(S3Bucket, DownloadAndCancel) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto client = client_of(storage);
  // 3 MiB, well past the 1 MiB at which the progress callback cancels.
  const std::string data(3 << 20, 'q');
  put(client, "big.bin", data);

  std::string written;
  std::atomic<bool> cancel{false};
  http::DownloadSink sink{[&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
                            written.append(chunk.begin(), chunk.end());
                            return {};
                          },
                          [&](std::uint64_t total) -> std::expected<void, std::string> {
                            // The callback itself still returns success, so it is the flag, read
                            // again while data arrives, that must stop the transfer.
                            if (total >= (1u << 20)) cancel = true;  // the user presses Cancel mid-way
                            return {};
                          }};
  auto done = s3::download_object(client, "big.bin", sink, cancel);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Cannot reach the storage: cancelled.");
  // What arrived before the stop has already been written. A caller that cancels has to discard
  // the partial data itself.
  EXPECT_LT(written.size(), data.size());

  // The flag stays set after a cancel and would stop the next download too, so it is cleared
  // before reuse.
  cancel = false;
  written.clear();
  // The progress callback is optional. The write callback is shared with the first sink and still
  // appends to written, which is why that string is cleared between the runs.
  http::DownloadSink plain{sink.write, nullptr};
  done = s3::download_object(client, "big.bin", plain, cancel);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(written, data);

  written.clear();
  done = s3::download_object(client, "missing", plain, cancel);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "GET missing: HTTP 404");
  // The body of an error answer must not reach the sink, or it would end up in the user's file.
  EXPECT_TRUE(written.empty());
}

TEST(S3Bucket, ErrorScenarios) {
  const std::string malformed =
      "<Error><Code>AuthorizationHeaderMalformed</Code><Message>m</Message><Region>us-east-1</Region></Error>";
  S3Storage::Options options;
  // An entry applies to requests with its method and key. Requests that match none get the
  // storage's normal answer.
  options.scenario = json::array({
      {{"method", "GET"}, {"key", "region"}, {"status", 301}, {"headers", {{"x-amz-bucket-region", "us-west-2"}}},
       {"body", "<Error><Code>PermanentRedirect</Code></Error>"}},
      {{"method", "GET"}, {"key", "malformed"}, {"status", 400}, {"body", malformed}},
      {{"method", "GET"}, {"key", "moved"}, {"status", 301}, {"body", ""}},
      {{"method", "GET"}, {"key", "gateway"}, {"status", 502}, {"body", "<html><body>Bad Gateway</body></html>"}},
      {{"method", "PUT"}, {"key", "nocontent"}, {"status", 204}},
      {{"method", "PUT"}, {"key", "firmware.bin"}, {"status", 403},
       {"body", "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"}},
  });
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  const auto client = client_of(storage);
  // Success becomes a text of its own, so a call that wrongly succeeds shows up as a plain
  // mismatch and error() is not read from a result that has none.
  auto read_error = [&](std::string_view key) {
    const auto got = s3::get_object(client, key);
    return got.has_value() ? std::string("no error") : got.error();
  };
  // The right region can arrive in two ways: here in the x-amz-bucket-region header, in the next
  // check in the Region element of the body. With neither, as for "moved", the sentence cannot
  // name it.
  EXPECT_EQ(read_error("region"), "Bucket \"logs\" is in region us-west-2, but these settings use eu-west-3. Choose "
                                  "us-west-2 as the Region.");
  EXPECT_EQ(read_error("malformed"), "Bucket \"logs\" is in region us-east-1, but these settings use eu-west-3. "
                                     "Choose us-east-1 as the Region.");
  EXPECT_EQ(read_error("moved"),
            "Bucket \"logs\" is in another region than eu-west-3. Choose the bucket's region as the Region.");
  EXPECT_EQ(read_error("gateway"), "The storage answered HTTP 502, which is not an S3 answer. Check the Endpoint.");
  auto put_error = [&](std::string_view key) {
    const auto got = s3::put_object(client, key, bytes("x"), "text/plain", std::chrono::system_clock::now());
    return got.has_value() ? std::string("no error") : got.error();
  };
  // 204 is a success in HTTP, yet an upload answered this way is treated as failed.
  EXPECT_EQ(put_error("nocontent"), "The storage answered HTTP 204, which is not an S3 answer. Check the Endpoint.");
  EXPECT_EQ(put_error("firmware.bin"),
            "The credentials are valid, but they are not allowed to write to bucket \"logs\" (AccessDenied). The "
            "access key needs s3:PutObject on it.");
  // No entry names this key, so the upload reaches the normal storage. The refusal just before it
  // does not carry over.
  EXPECT_EQ(put_error("firmware.sha"), "no error");
}

TEST(S3Bucket, PageReaderStripsOnlyTheFolderPrefix) {
  std::vector<s3::S3Object> out;
  s3::read_contents("<Contents><Key>f/a.zvd</Key></Contents><Contents><Key>other/x</Key></Contents>"
                    "<Contents><Key>f/</Key><Size>0</Size></Contents><Contents><Key>f</Key></Contents>",
                    "f/", out);
  // The prefix is removed only from keys that start with it, slash included: "f/a.zvd" becomes
  // "a.zvd" and "f/" becomes empty, while "other/x" and "f" stay whole. A missing date or size
  // reads as empty or 0.
  EXPECT_EQ(out, (std::vector<s3::S3Object>{{"a.zvd", "", 0}, {"other/x", "", 0}, {"", "", 0}, {"f", "", 0}}));
}

TEST(S3Bucket, ListingAnswersAreReadDefensively) {
  struct Case {
    std::string body;
    std::vector<s3::S3Object> objects;
  };
  const std::string c1 = "<Contents><Key>a</Key><Size>+12</Size><LastModified>t</LastModified></Contents>";
  // This size does not fit into 64 bits. It reads as 0 and the object is kept, so a size of 0 does
  // not prove an empty object.
  const std::string c2 = "<Contents><Key>b</Key><Size>99999999999999999999</Size></Contents>";
  // An entry without a key is dropped; one with a negative size is kept with size 0.
  const std::string c3 = "<Contents><Size>5</Size></Contents><Contents><Key>c</Key><Size>-1</Size></Contents>";
  const Case cases[] = {
      // "True" is not "true": one page only, although a token is given.
      {"<ListBucketResult><IsTruncated>True</IsTruncated><NextContinuationToken>t</NextContinuationToken>" + c1 + c2 +
           "</ListBucketResult>",
       {{"a", "t", 12}, {"b", "", 0}}},
      {"<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken></NextContinuationToken>" + c3 +
           "</ListBucketResult>",
       {{"c", "", 0}}},
      {"<ListBucketResult>" + c1 + "<Contents><Key>unclosed</Key>", {{"a", "t", 12}}},
  };
  for (const auto& c : cases) {
    S3Storage::Options options;
    // With no key given, the same body would answer a second listing request as well, so a reader
    // that wrongly went on would get the objects twice.
    options.scenario = json::array({{{"method", "GET"}, {"status", 200}, {"body", c.body}}});
    S3Storage storage(options);
    ASSERT_TRUE(storage.running());
    const auto listed = s3::list_objects(client_of(storage), "");
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_EQ(*listed, c.objects) << c.body;
    // One request proves that the listing stopped. Following an empty token would ask for the
    // first page again.
    EXPECT_EQ(storage.requests().size(), 1u);
  }
}

TEST(S3Bucket, FirmwarePublicationFiles) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto client = client_of(storage, s3::kTypeAws);
  std::vector<std::uint8_t> image(100000);
  // Multiplying by the odd number 7 runs through all 256 byte values before repeating, zero
  // included: 3, 10, 17 and so on, with 255 at i = 36 and 6 at i = 37. Code that stopped at a zero
  // byte would be caught.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (const auto& item : haldora_services::cloud_pending::firmware_upload_files(image)) {
    const auto done = s3::put_object(client, "TRUCK_SN1234567/" + item.name, item.body, item.content_type,
                                     std::chrono::system_clock::now());
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  // hashlib's digest of "firmware.bin" as the server stored it is the raw
  // content of "firmware.sha".
  const auto sha = storage.stored("logs", "TRUCK_SN1234567/firmware.sha");
  ASSERT_TRUE(sha.has_value());
  // 32 raw bytes; the same digest as hex text would take 64.
  ASSERT_EQ(sha->size(), 32u);
  EXPECT_EQ(storage.reference_sha256("logs", "TRUCK_SN1234567/firmware.bin"), s3::sigv4::hex(bytes(*sha)));
}

}  // namespace
