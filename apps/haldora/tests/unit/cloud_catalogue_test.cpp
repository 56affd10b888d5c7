// The cloud browser's logger catalogue over fake bucket operations: folder
// names, status files, model families, the upload in progress and its
// estimate, the two lookups of status values, and the result cell.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud_browser/data.hpp"
#include "cloud_browser/job_cell.hpp"

namespace cloud_catalogue_test {

using namespace haldora::cloud_browser;
using namespace std::chrono_literals;
namespace s3 = haldora_services::s3;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Dereferences without a check, so it takes valid RFC 3339 text only.
UtcTime at(std::string_view text) { return *fenwyr_core::date::parse_rfc3339(text); }

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A bucket held in memory; it counts the parts listings it answers.
class FakeBucket : public BucketOperations {
 public:
  std::string name = "fleet";
  std::optional<std::string> probe_error;
  std::vector<std::expected<std::string, std::string>> pages;  // the root pages, in order
  std::map<std::string, s3::ObjectBody> objects;
  // Holds an empty list by default, so a test that sets nothing has no uploads; putting an error
  // here plays a refused request.
  std::expected<std::vector<MultipartUpload>, std::string> uploads = std::vector<MultipartUpload>{};
  std::map<std::string, s3::FolderListing> folders;
  std::map<std::string, std::optional<UploadParts>> parts;  // by upload id; absent: no answer
  std::atomic<int> parts_calls{0};
  std::mutex lock;
  // One entry per root page request, so its size is also the number of pages asked for.
  std::vector<std::optional<std::string>> tokens_seen;

  std::string bucket() const override { return name; }
  ProbeResult probe() override {
    if (probe_error) return std::unexpected(*probe_error);
    return "Connected";
  }
  std::expected<std::string, std::string> root_page(std::optional<std::string_view> token) override {
    std::lock_guard guard(lock);
    // The token arrives as a view, so it is copied into a string that outlives the call.
    tokens_seen.emplace_back(token ? std::optional<std::string>(token) : std::nullopt);
    // The call's own position picks the page. Past the end the last page repeats, which lets a
    // single truncated page stand for an endless listing. At least one page must be set before
    // this is called.
    const std::size_t i = tokens_seen.size() - 1;
    return i < pages.size() ? pages[i] : pages.back();
  }
  std::expected<std::optional<s3::ObjectBody>, std::string> get_object(std::string_view key) override {
    const auto found = objects.find(std::string(key));
    // A missing object is a success with nothing in it, unlike a refused read, which would be the
    // unexpected side.
    if (found == objects.end()) return std::optional<s3::ObjectBody>{};
    return std::optional<s3::ObjectBody>{found->second};
  }
  // The prefix is ignored and every upload is handed out, so picking those of one logger is left
  // to the code under test.
  std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(std::string_view) override {
    return uploads;
  }
  std::expected<s3::FolderListing, std::string> list_folder(std::string_view folder) override {
    const auto found = folders.find(std::string(folder));
    // Unlike a missing object, a missing folder is an error.
    if (found == folders.end()) return std::unexpected("no such folder");
    return found->second;
  }
  std::optional<UploadParts> list_upload_parts(const MultipartUpload& upload) override {
    ++parts_calls;
    const auto found = parts.find(upload.upload_id);
    // An unknown upload id and a stored nullopt look the same to the caller: no answer. The call
    // has been counted by then in either case.
    return found == parts.end() ? std::nullopt : found->second;
  }
};

// Prefixes go into the XML as they are, so a name with special characters must be passed already
// escaped. An empty token leaves its element out altogether, which gives the truncated page
// without a token.
std::string root_page(std::vector<std::string> prefixes, std::string truncated = "false", std::string token = "") {
  std::string out = "<ListBucketResult><IsTruncated>" + truncated + "</IsTruncated>";
  if (!token.empty()) out += "<NextContinuationToken>" + token + "</NextContinuationToken>";
  for (const auto& p : prefixes) out += "<CommonPrefixes><Prefix>" + p + "</Prefix></CommonPrefixes>";
  return out + "</ListBucketResult>";
}

ListingResult run_listing(const std::shared_ptr<FakeBucket>& bucket, std::uint32_t interval = 300) {
  auto cell = std::make_shared<JobResultCell<ListingResult>>();
  list_loggers_job(bucket, interval, cell);
  auto result = cell->take();
  // An ASSERT cannot be used in a function that returns a value, so the test goes on after a
  // failure here, and the fallback below turns the missing result into an error instead of
  // dereferencing an empty optional.
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : std::unexpected("no result");
}

std::vector<std::string> folders_of(const CloudLoggerListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.loggers) out.push_back(e.folder);
  return out;
}

// The status has no time and there are no uploads, so the entry depends on the JSON alone and the
// empty bucket is enough.
CloudLoggerEntry with_status(std::string_view json) {
  FakeBucket bucket;
  return build_logger_entry(bucket, "ABC_SN1234567", StatusObject{bytes(json), std::nullopt}, {}, 300,
                            at("2026-12-18T08:00:00Z"));
}

TEST(CloudCatalogue, TopLevelNamesAreFilteredTrimmedSortedAndListedOnce) {
  auto bucket = std::make_shared<FakeBucket>();
  // Four names are refused: a serial of six digits, one with a letter in it, a leading dot, and a
  // name without a serial. The doubled slash is trimmed, which makes that name equal to the one on
  // the second page, and it is listed once.
  bucket->pages = {root_page({"ZZZ_SN7654321/", "ABC_SN1234567//", "ABC_SN123456/", "ABC_SN12345x7/",
                              ".AB_SN1234567/", "day/"},
                             "true", "t1"),
                   root_page({"ABC_SN1234567/", "AB&amp;C_SN0000001/"})};
  auto listing = run_listing(bucket);
  ASSERT_TRUE(listing) << listing.error();
  // The escaped name is decoded before sorting: "AB&C" comes ahead of "ABC" because & is a lower
  // byte than C.
  EXPECT_EQ(folders_of(*listing), (std::vector<std::string>{"AB&C_SN0000001", "ABC_SN1234567", "ZZZ_SN7654321"}));
  ASSERT_EQ(bucket->tokens_seen.size(), 2u);
  // The first request carries no token and the second carries the one from page one, so paging
  // follows the answer.
  EXPECT_EQ(bucket->tokens_seen[0], std::nullopt);
  EXPECT_EQ(bucket->tokens_seen[1], "t1");
}

TEST(CloudCatalogue, ListingStopsAndFailsAsTheBucketSays) {
  struct Case {
    const char* name;
    std::vector<std::expected<std::string, std::string>> pages;
    std::optional<std::string> probe_error;
    // Checked for failures too: a refused probe must stop the job before any page is read, and a
    // refused page must end the paging at once.
    std::size_t pages_read;
    std::optional<std::string> error;
  };
  // Only the exact text "true" together with a token leads to another page, so the first two cases
  // end after one page and still succeed. In the third, FakeBucket repeats its single page until
  // the limit of 100 is reached, and the listing fails instead of returning a partial list.
  const std::vector<Case> cases = {
      {"\"True\" is not \"true\"", {root_page({"ABC_SN1234567/"}, "True", "t1"), root_page({})}, std::nullopt, 1,
       std::nullopt},
      {"truncated without a token", {root_page({}, "true", "")}, std::nullopt, 1, std::nullopt},
      {"every page truncated", {root_page({}, "true", "t")}, std::nullopt, 100,
       "\"fleet\" has too many files to list here (100 pages)."},
      {"a refused page", {root_page({}, "true", "t"), std::unexpected(std::string("Access denied."))}, std::nullopt,
       2, "Access denied."},
      {"a refused probe", {root_page({})}, "Not S3.", 0, "Not S3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bucket = std::make_shared<FakeBucket>();
    bucket->pages = c.pages;
    bucket->probe_error = c.probe_error;
    auto listing = run_listing(bucket);
    EXPECT_EQ(bucket->tokens_seen.size(), c.pages_read);
    if (c.error) {
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error(), *c.error);
    } else {
      EXPECT_TRUE(listing);
    }
  }
}

TEST(CloudCatalogue, AnEmptyBucketStillAsksForUploadsAndKeepsTheirWarning) {
  auto bucket = std::make_shared<FakeBucket>();
  bucket->pages = {root_page({})};
  bucket->uploads = std::unexpected(std::string("Uploads refused."));
  auto listing = run_listing(bucket);
  // A refused uploads listing does not fail the job; its text travels beside the loggers as a
  // warning.
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->loggers.empty());
  EXPECT_EQ(listing->uploads_warning, "Uploads refused.");
}

TEST(CloudCatalogue, StatusFilesAreReadLeniently) {
  struct Case {
    const char* name;
    std::string body;
    bool parsed;
  };
  // The wrapping adds 10 bytes to a string that alone fills the limit. The body is valid JSON, so
  // its size is the one reason it can be turned down.
  const std::string big = "{\"pad\":\"" + std::string(kStatusSizeLimit, 'x') + "\"}";
  const Case cases[] = {
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"fw_ver\":\"1.2\"}", true},
      {"an array", "[1,2]", false},
      {"not JSON", "fw_ver=1.2", false},
      {"over a mebibyte", big, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bucket = std::make_shared<FakeBucket>();
    bucket->pages = {root_page({"ABC_SN1234567/"})};
    bucket->objects["ABC_SN1234567/Status.json"] = {bytes(c.body), std::chrono::sys_seconds{}};
    auto listing = run_listing(bucket);
    ASSERT_TRUE(listing);
    // A status that cannot be read costs the entry its status, not its place in the list.
    ASSERT_EQ(listing->loggers.size(), 1u);
    EXPECT_EQ(listing->loggers[0].status.has_value(), c.parsed);
  }
}

TEST(CloudCatalogue, StatusMembersKeepByteOrderAndTheLastOfTwins) {
  // Plain byte order puts "A" before "a" and "a" before "b". The repeated "b" keeps its last
  // value, 3.
  const auto entry = with_status(R"({"b":1,"A":2,"b":3,"a":4})");
  ASSERT_TRUE(entry.status);
  std::vector<std::string> keys;
  for (const auto& [k, v] : *entry.status) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(entry.status_text({"b"}), "3");
}

TEST(CloudCatalogue, StatusTextAndNumberLookups) {
  struct Case {
    const char* json;
    std::initializer_list<std::string_view> keys;
    std::optional<std::string> text;
    std::optional<double> number;
  };
  // The first key that is present decides, even when it is null or blank: a null config_name gives
  // nothing although ActiveConfigName holds "old". The order of the keys asked for counts, not
  // that of the members, so the two signal spellings give 70 and not 40. Arrays and objects come
  // back as compact JSON text.
  const Case cases[] = {
      {R"({"config_name":"cfg","ActiveConfigName":"old"})", kConfigNameKeys, "cfg", std::nullopt},
      {R"({"CONFIG_NAME":"upper"})", kConfigNameKeys, "upper", std::nullopt},
      {R"({"config_name":null,"ActiveConfigName":"old"})", kConfigNameKeys, std::nullopt, std::nullopt},
      {R"({"config_name":"   "})", kConfigNameKeys, std::nullopt, std::nullopt},
      {R"({"FW_VER":"2.0","fw_ver":"1.0"})", kFirmwareKeys, "2.0", 2.0},
      {R"({"fw_ver":null,"FirmwareVersion":"1.0"})", kFirmwareKeys, std::nullopt, std::nullopt},
      {R"({"micro_type":628})", kMicroTypeKeys, "628", 628.0},
      {R"({"micro_type":" 628 "})", kMicroTypeKeys, "628", 628.0},
      {R"({"free_space_MB":" 12.5 "})", {"free_space_MB"}, "12.5", 12.5},
      {R"({"free_space_MB":true})", {"free_space_MB"}, "true", std::nullopt},
      {R"({"free_space_MB":"12.5 MB"})", {"free_space_MB"}, "12.5 MB", std::nullopt},
      {R"({"lte_signal_strength":40,"lte_signal_strenght":70})", {"lte_signal_strenght", "lte_signal_strength"},
       "70", 70.0},
      {R"({"x":[1,{"a":2}]})", {"x"}, R"([1,{"a":2}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto entry = with_status(c.json);
    EXPECT_EQ(entry.status_text(c.keys), c.text);
    // A number needs the whole trimmed text to be numeric: " 12.5 " gives 12.5, but "12.5 MB"
    // gives none, and neither does true, though it has a text.
    EXPECT_EQ(entry.status_number(c.keys), c.number);
  }
  // An entry that never had a status answers both lookups with nothing.
  CloudLoggerEntry without;
  EXPECT_EQ(without.status_text(kFirmwareKeys), std::nullopt);
  EXPECT_EQ(without.status_number({"micro_type"}), std::nullopt);
}

TEST(CloudCatalogue, ModelFamilyFromStatusAndSerial) {
  struct Case {
    const char* folder;
    std::optional<std::string> json;
    CloudLoggerModel model;
  };
  // Status members come before the folder's model code: rtc_unix gives Zoz even beside an lte_
  // member and in a ZOV03 folder. Member names are compared with their case here, so config_GUID
  // and LTE_signal decide nothing. Where the status says nothing or is absent, the code 03 gives
  // Zod and 02 stays Unknown.
  const Case cases[] = {
      {"ZOV03_SN1234567", R"({"rtc_unix":1,"lte_x":2})", CloudLoggerModel::Zoz},
      {"ABC_SN1234567", R"({"config_guid":"x"})", CloudLoggerModel::Zoz},
      {"ABC_SN1234567", R"({"config_GUID":"x"})", CloudLoggerModel::Unknown},
      {"ABC_SN1234567", R"({"lte_signal_strength":5})", CloudLoggerModel::Zod},
      {"ABC_SN1234567", R"({"LTE_signal":5})", CloudLoggerModel::Unknown},
      {"ZOV03_SN1234567", R"({"fw_ver":"1"})", CloudLoggerModel::Zod},
      {"ZOV03_SN1234567", std::nullopt, CloudLoggerModel::Zod},
      {"ZOV02_SN1234567", std::nullopt, CloudLoggerModel::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + std::string(" ") + c.json.value_or("-"));
    FakeBucket bucket;
    std::optional<StatusObject> status;
    // Without JSON the status object itself stays absent, which is a different input from an empty
    // "{}".
    if (c.json) status = StatusObject{bytes(*c.json), std::nullopt};
    EXPECT_EQ(build_logger_entry(bucket, c.folder, status, {}, 300, at("2026-12-18T08:00:00Z")).model, c.model);
  }
  EXPECT_EQ(model_name(CloudLoggerModel::Zod), "KOLVEN ZOD");
  EXPECT_EQ(model_name(CloudLoggerModel::Zoz), "KOLVEN Zoz");
  EXPECT_EQ(model_name(CloudLoggerModel::Unknown), "KOLVEN");
}

// Parts are numbered from 1 and share the one time. Without a time the parts have empty time texts
// and latest stays unset, as for an upload whose times cannot be compared.
UploadParts parts_of(std::vector<std::uint64_t> sizes, std::optional<std::string> latest) {
  UploadParts out;
  std::uint32_t n = 0;
  for (const auto size : sizes) out.parts.push_back({++n, size, latest.value_or("")});
  if (latest) out.latest = at(*latest);
  return out;
}

MultipartUpload upload(std::string key, std::string id, std::string initiated = "2026-12-18T07:00:00Z") {
  return {std::move(key), std::move(id), std::move(initiated)};
}

TEST(CloudCatalogue, UploadsAreLookedForOnlyWhileTheStatusIsRecent) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    std::uint32_t interval;
    bool asked;
  };
  // The window is at least an hour and grows with the sending interval: a status two hours old
  // passes at 3600 seconds but not at 300. Its edge is inclusive, so 1h passes and 1h 1s does not,
  // and a time ahead of now counts as recent.
  const Case cases[] = {
      {"two hours, sent every hour", 2h, 3600, true},
      {"two hours, sent every 5 minutes", 2h, 300, false},
      {"exactly an hour", 1h, 0, true},
      {"an hour and a second, interval 0 as 300", 1h + 1s, 0, false},
      {"written in the future", -1h, 300, true},
  };
  // A fixed now makes the ages exact to the second, which the boundary cases need.
  const UtcTime now = at("2026-12-18T08:00:00Z");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBucket bucket;
    // An answer with no parts is still an answer, so the upload becomes active whenever it is
    // asked for.
    bucket.parts["u1"] = parts_of({}, std::nullopt);
    const auto entry = build_logger_entry(bucket, "ABC_SN1234567", StatusObject{bytes("{}"), now - c.age},
                                          {upload("ABC_SN1234567/a.zvd", "u1")}, c.interval, now);
    // The call count shows that an old status saves the request itself and does not merely hide
    // its result.
    EXPECT_EQ(bucket.parts_calls.load(), c.asked ? 1 : 0);
    EXPECT_EQ(entry.active_upload.has_value(), c.asked);
  }
  FakeBucket bucket;
  // A status without a time cannot be shown to be recent, so the uploads are left alone.
  const auto without_time = build_logger_entry(bucket, "ABC_SN1234567", StatusObject{bytes("{}"), std::nullopt},
                                               {upload("ABC_SN1234567/a.zvd", "u1")}, 300, now);
  EXPECT_EQ(bucket.parts_calls.load(), 0);
  EXPECT_FALSE(without_time.active_upload);
}

TEST(CloudCatalogue, TheUploadWithTheLatestPartWinsAmongAtMostThree) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<UploadParts>> parts;
    int calls;
    std::optional<std::string> winner;
  };
  const std::string t1 = "2026-12-18T07:10:00Z", t2 = "2026-12-18T07:20:00Z";
  // The first three uploads are examined and the rest ignored: u4 has the latest time of all,
  // 07:59, and still loses to u2 at 07:20. Lookups that fail use up their turn, so with u4 as the
  // sole one to answer there is no winner. On equal times u2 replaces u1, but an upload without a
  // time does not replace one that has it.
  const std::vector<Case> cases = {
      {"the latest of three", {{"u1", parts_of({1}, t1)}, {"u2", parts_of({1}, t2)}, {"u3", parts_of({1}, t1)},
                               {"u4", parts_of({1}, "2026-12-18T07:59:00Z")}},
       3, "u2.zvd"},
      {"equal times: the later examined", {{"u1", parts_of({1}, t1)}, {"u2", parts_of({1}, t1)}}, 3, "u2.zvd"},
      {"a time beats none", {{"u1", parts_of({1}, t1)}, {"u2", parts_of({1}, std::nullopt)}}, 3, "u1.zvd"},
      {"the first fails", {{"u2", parts_of({1}, t1)}}, 3, "u2.zvd"},
      {"none answers", {{"u4", parts_of({1}, t2)}}, 3, std::nullopt},
  };
  const UtcTime now = at("2026-12-18T08:00:00Z");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBucket bucket;
    bucket.parts = c.parts;
    std::vector<MultipartUpload> uploads;
    // Five uploads are offered in each case, so a count of 3 comes from the limit and not from
    // running out of uploads.
    for (const char* id : {"u1", "u2", "u3", "u4", "u5"}) {
      uploads.push_back(upload("ABC_SN1234567/" + std::string(id) + ".zvd", id));
    }
    const auto entry =
        build_logger_entry(bucket, "ABC_SN1234567", StatusObject{bytes("{}"), now}, uploads, 300, now);
    EXPECT_EQ(bucket.parts_calls.load(), c.calls);
    EXPECT_EQ(entry.active_upload, c.winner);
  }
}

TEST(CloudCatalogue, PartsCountAndTheEstimateFromTheLargestLog) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::vector<s3::S3Object> objects;
    std::uint32_t expected_parts;
    bool estimate;
  };
  // The expected count is the largest .zvd size divided by the size of the first part, rounded up:
  // 12 MiB in parts of 5 MiB gives 3. The extension matches in either case, and the larger .zve
  // file is passed over. The estimate holds while fewer parts are sent than expected. A first part
  // of size 0 is taken as 1 byte, so a log of 3 bytes gives 3 parts and no division by zero.
  const Case cases[] = {
      {"three of 5 MiB beside 12 MiB", {5 * kMiB, 5 * kMiB, 5 * kMiB},
       {{"20261218/a.ZVD", "", 12 * kMiB}, {"20261218/b.zve", "", 40 * kMiB}, {"20261218/c.zvd", "", kMiB}}, 3,
       false},
      {"two of 5 MiB beside 12 MiB", {5 * kMiB, 5 * kMiB}, {{"20261218/a.ZVD", "", 12 * kMiB}}, 3, true},
      {"no log there", {5 * kMiB}, {{"20261218/a.zve", "", 12 * kMiB}}, 0, false},
      {"a first part of size 0", {0, 7}, {{"20261218/a.zvd", "", 3}}, 3, true},
  };
  const UtcTime now = at("2026-12-18T08:00:00Z");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBucket bucket;
    bucket.parts["u1"] = parts_of(c.sizes, "2026-12-18T07:30:00Z");
    // The folder searched is that of the upload's own key, without a trailing slash; any other
    // spelling would get "no such folder".
    bucket.folders["ABC_SN1234567/20261218"] = {c.objects, {}};
    const auto entry = build_logger_entry(bucket, "ABC_SN1234567", StatusObject{bytes("{}"), now},
                                          {upload("ABC_SN1234567/20261218/a.ZVD", "u1")}, 300, now);
    std::uint64_t sum = 0;
    for (const auto s : c.sizes) sum += s;
    EXPECT_EQ(entry.active_upload, "20261218/a.ZVD");
    // These counts come from the parts listing alone, so they hold even in the case without a log
    // to compare with, where the expected count stays 0.
    EXPECT_EQ(entry.parts_sent, c.sizes.size());
    EXPECT_EQ(entry.bytes_sent, sum);
    EXPECT_EQ(entry.expected_parts, c.expected_parts);
    EXPECT_EQ(entry.upload_has_estimate, c.estimate);
    EXPECT_EQ(entry.last_part_at, at("2026-12-18T07:30:00Z"));
  }
}

TEST(CloudCatalogue, AnUploadWithoutPartsAssumesFiveMebibyteParts) {
  const UtcTime now = at("2026-12-18T08:00:00Z");
  FakeBucket bucket;
  UploadParts none;
  none.latest = at("2026-12-18T07:00:00Z");  // the initiated time, as the listing gives it
  bucket.parts["u1"] = none;
  // The upload's key has no slash, so its folder is the empty string, and the comparison log is
  // looked up there.
  bucket.folders[""] = {{{"big.zvd", "", 11 * kMiB}}, {}};
  const auto entry =
      build_logger_entry(bucket, "ABC_SN1234567", StatusObject{bytes("{}"), now}, {upload("outside.zvd", "u1")}, 300, now);
  EXPECT_EQ(entry.active_upload, "outside.zvd");  // not in the folder: the whole key
  EXPECT_EQ(entry.parts_sent, 0u);
  EXPECT_EQ(entry.bytes_sent, 0u);
  EXPECT_EQ(entry.expected_parts, 3u);  // 11 MiB in parts of 5 MiB
  // Zero of three parts sent still leaves an estimate to show.
  EXPECT_TRUE(entry.upload_has_estimate);
  EXPECT_EQ(entry.upload_started, at("2026-12-18T07:00:00Z"));
  EXPECT_EQ(entry.last_part_at, entry.upload_started);
}

TEST(CloudCatalogue, UploadsOfALoggerNewestFirstUntimedLast) {
  // A key belongs to the logger only if the folder name is followed by a slash: "3" lies in a
  // folder with one more digit and "7" is the bare folder name, so both drop out although they are
  // the newest.
  const std::vector<MultipartUpload> all = {
      upload("ABC_SN1234567/a", "1", "2026-12-18T07:00:00Z"), upload("ABC_SN1234567/b", "2", "junk"),
      upload("ABC_SN12345678/c", "3", "2026-12-18T09:00:00Z"), upload("ABC_SN1234567/d", "4", " 2026-12-18T08:00:00Z "),
      upload("ABC_SN1234567/e", "5", "2026-12-18T07:00:00Z"), upload("ABC_SN1234567/f", "6", ""),
      upload("ABC_SN1234567", "7", "2026-12-18T10:00:00Z")};
  std::vector<std::string> ids;
  for (const auto& u : uploads_of_logger(all, "ABC_SN1234567")) ids.push_back(u.upload_id);
  // "4" leads because the blanks around its 08:00 are ignored. "1" and "5" share 07:00 and keep
  // their input order, as do "2" and "6", whose times cannot be read.
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "1", "5", "2", "6"}));
}

TEST(CloudCatalogue, RefreshFailsWhereTheFullListingGoesOn) {
  struct Case {
    const char* name;
    bool uploads_fail;
    std::optional<std::string> error;
  };
  // No root pages are set in either case, so the refresh has to go directly to the logger's status
  // file without listing the top level.
  for (const auto& c : {Case{"uploads refused", true, "Uploads refused."}, Case{"all there", false, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto bucket = std::make_shared<FakeBucket>();
    bucket->objects["ABC_SN1234567/Status.json"] = {bytes(R"({"fw_ver":"1.2"})"), std::nullopt};
    if (c.uploads_fail) bucket->uploads = std::unexpected(std::string("Uploads refused."));
    auto cell = std::make_shared<JobResultCell<EntryResult>>();
    refresh_logger_job(bucket, "ABC_SN1234567", 300, cell);
    auto result = cell->take();
    ASSERT_TRUE(result);
    if (c.error) {
      // There is no place for a warning in a single entry's result, so a refused uploads listing
      // becomes the error of the whole refresh.
      ASSERT_FALSE(*result);
      EXPECT_EQ(result->error(), *c.error);
    } else {
      ASSERT_TRUE(*result);
      EXPECT_EQ((*result)->status_text(kFirmwareKeys), "1.2");
    }
  }
}

// A bucket whose status reads throw, as a failing worker would.
class ThrowingBucket : public FakeBucket {
 public:
  std::expected<std::optional<s3::ObjectBody>, std::string> get_object(std::string_view) override {
    // An exception, not an unexpected value, so this takes the path for failures that the job's
    // own error results do not cover.
    throw std::runtime_error("disk on fire");
  }
};

TEST(CloudCatalogue, AFailingWorkerStopsTheJobWithItsText) {
  auto bucket = std::make_shared<ThrowingBucket>();
  // With two loggers both status reads throw, and the job must still end with a single result in
  // the cell.
  bucket->pages = {root_page({"ABC_SN1234567/", "ABD_SN1234567/"})};
  auto listing = run_listing(bucket);
  ASSERT_FALSE(listing);
  // The exception must not escape the job: its text arrives as an ordinary listing error behind a
  // fixed prefix.
  EXPECT_EQ(listing.error(), "Stopped unexpectedly: disk on fire");
}

TEST(JobResultCellTest, TakingEmptiesTheSlotOnlyOnceAResultIsThere) {
  JobCellSlot<int> slot = std::make_shared<JobResultCell<int>>();
  // A second owner, as a running job would be; it keeps the cell alive whatever happens to the
  // slot.
  auto job_side = slot;
  EXPECT_EQ(take_job_result(slot), std::nullopt);
  // An empty take leaves the slot in place, so a caller can ask again and again until the job is
  // done.
  EXPECT_TRUE(slot);
  job_side->put(1);
  job_side->put(2);  // replaces the unread one
  EXPECT_EQ(take_job_result(slot), 2);
  // Once a result is taken the slot is null, which marks that no job is pending. Asking a null
  // slot again is allowed and gives nothing.
  EXPECT_FALSE(slot);
  EXPECT_EQ(take_job_result(slot), std::nullopt);
}

TEST(JobResultCellTest, ACellWhoseWriterThrewStaysEmpty) {
  JobCellSlot<std::string> slot = std::make_shared<JobResultCell<std::string>>();
  // The writer works directly on the stored optional, so the exception comes after a value has
  // been set; that half-written value must not be handed out.
  EXPECT_THROW(slot->write([](std::optional<std::string>& v) {
    v = "half";
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(take_job_result(slot), std::nullopt);
  // The failed write closes the cell for good: a later put does not bring it back. The slot stays
  // set because no result was ever taken from it.
  slot->put("later");
  EXPECT_EQ(take_job_result(slot), std::nullopt);
  EXPECT_TRUE(slot);
}

}  // namespace cloud_catalogue_test
