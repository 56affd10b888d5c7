// The logger catalogue against the S3 test storage (signed requests, paged
// listings, ListParts paged by part number), and the stamping of pending
// publications read back by Python's own JSON and time readers.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud_browser/data.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "s3_storage.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace cloud_catalogue_server_test {

using namespace haldora::cloud_browser;
using haldora_services::testing::S3Storage;
namespace cp = haldora_services::cloud_pending;

// The file goes straight to the path the storage gives for the key, with no signed upload. The
// temporary stream closes at the end of the statement, so the body is on disk before the next
// request can list it. The bucket is fixed to "logs", the same name the upload entries use.
void store(const S3Storage& storage, std::string_view key, std::string_view body) {
  std::ofstream(storage.object_file("logs", key), std::ios::binary) << body;
}

TEST(CloudCatalogueServer, ThreeLoggerFoldersOneWithAnUnfinishedUpload) {
  S3Storage::Options options;
  // Four top-level prefixes (three loggers and notes/) and three parts each need a second page at
  // this size.
  options.page_size = 2;  // the top level and the parts come in pages
  // Uploads are looked for only while a logger's status is recent, so a fixed date here would
  // sooner or later hide the unfinished upload.
  options.last_modified = "now";
  // Part 3 carries an earlier time than part 2, so the time of the last part has to be the
  // maximum, 07:03, and not that of the highest part number.
  options.uploads = nlohmann::json::array(
      {{{"bucket", "logs"},
        {"key", "XYZ_SN0000003/20261218/x.zvd"},
        {"upload_id", "up-1"},
        {"initiated", "2026-12-18T07:00:00.000Z"},
        {"parts",
         {{{"number", 1}, {"size", 1000}, {"last_modified", "2026-12-18T07:01:00.000Z"}},
          {{"number", 2}, {"size", 1000}, {"last_modified", "2026-12-18T07:03:00.000Z"}},
          {{"number", 3}, {"size", 1000}, {"last_modified", "2026-12-18T07:02:00.000Z"}}}}}});
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  store(storage, "ABC_SN0000001/Status.json", R"({"fw_ver":" 1.2 ","lte_signal_strenght":70})");
  store(storage, "ZOV03_SN0000002/20261218/a.zvd", "log");
  store(storage, "XYZ_SN0000003/Status.json", R"({"rtc_unix":1766041200})");
  // This finished log lies in the same day folder as the unfinished x.zvd and is the one the
  // expected part count is worked out from.
  store(storage, "XYZ_SN0000003/20261218/w.zvd", std::string(2500, 'w'));
  store(storage, "notes/readme.txt", "not a logger");

  auto client = haldora_services::s3::client_from_settings(storage.account(haldora_services::s3::kTypeCompatible));
  ASSERT_TRUE(client) << client.error();
  auto cell = std::make_shared<JobResultCell<ListingResult>>();
  // A missing result and a failed one are told apart below: the outer optional is empty when
  // nothing was put into the cell, while the inner expected holds the error text.
  list_loggers_job(bucket_operations(*client), 300, cell);
  auto result = cell->take();
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << result->error();
  const auto& loggers = (*result)->loggers;
  EXPECT_FALSE((*result)->uploads_warning);
  ASSERT_EQ(loggers.size(), 3u);

  // The indices rely on the listing being sorted by folder name: "XYZ" comes before "ZOV03"
  // because X sorts before Z. The notes/ folder has no serial number and is left out.
  EXPECT_EQ(loggers[0].folder, "ABC_SN0000001");
  EXPECT_EQ(loggers[0].model, CloudLoggerModel::Zod);  // an lte_ member
  EXPECT_EQ(loggers[0].status_text(kFirmwareKeys), "1.2");
  EXPECT_TRUE(loggers[0].status_modified);
  EXPECT_FALSE(loggers[0].active_upload);

  EXPECT_EQ(loggers[1].folder, "XYZ_SN0000003");
  EXPECT_EQ(loggers[1].model, CloudLoggerModel::Zoz);
  EXPECT_EQ(loggers[1].active_upload, "20261218/x.zvd");
  EXPECT_EQ(loggers[1].parts_sent, 3u);
  EXPECT_EQ(loggers[1].bytes_sent, 3000u);
  EXPECT_EQ(loggers[1].expected_parts, 3u);  // 2500 bytes in parts of 1000
  // Three parts sent already reach the three expected, so there is nothing left to estimate.
  EXPECT_FALSE(loggers[1].upload_has_estimate);
  EXPECT_EQ(loggers[1].upload_started, fenwyr_core::date::parse_rfc3339("2026-12-18T07:00:00Z"));
  EXPECT_EQ(loggers[1].last_part_at, fenwyr_core::date::parse_rfc3339("2026-12-18T07:03:00Z"));
  ASSERT_EQ(loggers[1].uploads.size(), 1u);

  EXPECT_EQ(loggers[2].folder, "ZOV03_SN0000002");
  EXPECT_EQ(loggers[2].model, CloudLoggerModel::Zod);  // model code 3, no status
  EXPECT_FALSE(loggers[2].status);

  // The recorded requests prove the paging: the first ListParts answer holds parts 1 and 2, and
  // the second request goes on after marker 2. A third request for this upload would fail the
  // count.
  int part_pages = 0;
  bool marked = false;
  for (const auto& request : storage.requests()) {
    const std::string target = request.value("target", "");
    if (target.find("uploadId=up-1") == std::string::npos) continue;
    ++part_pages;
    marked = marked || target.find("part-number-marker=2") != std::string::npos;
  }
  EXPECT_EQ(part_pages, 2);
  EXPECT_TRUE(marked);
}

TEST(CloudCatalogueServer, TheLogPaneListsDaysAndOneDaysLogs) {
  S3Storage::Options options;
  options.page_size = 2;
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  // The objects are written out of order, b before a and the 18th before the 17th, while the
  // results are expected sorted by date and by key.
  store(storage, "ABC_SN0000001/20261218/b.zvd", "bbbb");
  store(storage, "ABC_SN0000001/20261218/a.zvd", "aa");
  store(storage, "ABC_SN0000001/20261217/c.zvd", "c");
  store(storage, "ABC_SN0000001/notes/x.txt", "x");
  store(storage, "ABC_SN0000001/Status.json", "{}");
  auto client = haldora_services::s3::client_from_settings(storage.account(haldora_services::s3::kTypeCompatible));
  ASSERT_TRUE(client) << client.error();
  const auto lister = cloud_lister(*client);

  auto days = std::make_shared<JobResultCell<std::expected<Days, std::string>>>();
  // The days job is given the folder with its trailing slash, the day logs job below the bare
  // folder name.
  list_days_job({lister, "ABC_SN0000001/", days});
  const auto listed_days = days->take();
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(listed_days && *listed_days) << (listed_days ? listed_days->error() : "no result");
  using namespace std::chrono;
  // Neither notes/ nor Status.json reads as a date, so two days remain of the four names in the
  // folder.
  EXPECT_EQ(**listed_days, (Days{2026y / December / 17d, 2026y / December / 18d}));

  auto logs = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
  list_day_logs_job({lister, "ABC_SN0000001", 2026y / December / 18d, logs});
  const auto listed_logs = logs->take();
  ASSERT_TRUE(listed_logs && *listed_logs);
  ASSERT_EQ((*listed_logs)->size(), 2u);
  EXPECT_EQ((**listed_logs)[0].key, "ABC_SN0000001/20261218/a.zvd");
  EXPECT_EQ((**listed_logs)[0].size, 2u);
  EXPECT_EQ((**listed_logs)[1].key, "ABC_SN0000001/20261218/b.zvd");
}

// Adding to 1000000 keeps the serial at seven digits, which a logger folder needs, and makes name
// order equal number order: 0 gives LOG_SN1000000 and 19 gives LOG_SN1000019.
std::string logger_folder(int i) { return fmt::format("LOG_SN{}", 1000000 + i); }

TEST(CloudCatalogueServer, NeverMoreThanEightRequestsAtOnce) {
  S3Storage::Options options;
  // The delay holds each request open long enough for others to overlap it; with instant answers
  // the count in flight could stay at 1.
  options.delay_ms = 50;
  options.last_modified = "now";
  nlohmann::json uploads = nlohmann::json::array();
  // Each logger gets an upload without parts, so the job has parts listings to make as well as
  // status files to read.
  for (int i = 0; i < 20; ++i) {
    uploads.push_back({{"bucket", "logs"}, {"key", fmt::format("{}/20261218/a.zvd", logger_folder(i))},
                       {"upload_id", fmt::format("u{}", i)},
                       {"initiated", "2026-12-18T07:00:00Z"}, {"parts", nlohmann::json::array()}});
  }
  options.uploads = uploads;
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  for (int i = 0; i < 20; ++i) store(storage, fmt::format("{}/Status.json", logger_folder(i)), "{}");

  auto client = haldora_services::s3::client_from_settings(storage.account(haldora_services::s3::kTypeCompatible));
  ASSERT_TRUE(client) << client.error();
  auto cell = std::make_shared<JobResultCell<ListingResult>>();
  list_loggers_job(bucket_operations(*client), 300, cell);
  auto result = cell->take();
  ASSERT_TRUE(result && *result);
  ASSERT_EQ((*result)->loggers.size(), 20u);
  // The last entry is LOG_SN1000019. An upload that has no parts yet still counts as active.
  EXPECT_TRUE((*result)->loggers[19].active_upload);

  int most = 0;
  // The storage notes with each request how many were open at that time; the highest of these is
  // the peak over all stages of the job.
  for (const auto& request : storage.requests()) most = std::max(most, request.value("in_flight", 0));
  EXPECT_LE(most, 8);
  EXPECT_GT(most, 1);  // the pools do run side by side
}

class Stamping : public ::testing::Test {
 protected:
  // The pending file path is global state, so each test points it into its own temporary folder.
  // TearDown resets it before the members are destroyed, so no later test is left with a path into
  // a deleted folder.
  void SetUp() override { cp::set_pending_file_path(file_); }
  void TearDown() override { cp::set_pending_file_path(std::nullopt); }
  // Must stay declared before file_, whose initialiser uses it.
  testkit::TempDir dir_;
  std::filesystem::path file_ = dir_ / "CloudPending.json";
};

// Without an applied time the publication is still pending. The times are dereferenced unchecked,
// so sent must be valid RFC 3339 text.
cp::PendingPublication publication(std::string bucket, cp::PendingKind kind, std::string_view sent,
                                   std::optional<std::string_view> applied = std::nullopt) {
  cp::PendingPublication p;
  p.bucket = std::move(bucket);
  p.folder = "ABC_SN0000001";
  p.kind = std::move(kind);
  p.sent_at = *fenwyr_core::date::parse_rfc3339(sent);
  if (applied) p.applied_at = fenwyr_core::date::parse_rfc3339(*applied);
  return p;
}

TEST_F(Stamping, FreshStatusStampsWhatItShowsAndPythonReadsTheFile) {
  const std::string guid = "00112233445566778899AABBCCDDEEFF";
  // The first three groups of the GUID are byte-reversed (00112233 becomes 33221100, 4455 becomes
  // 5544, 6677 becomes 7766) and the last eight bytes stay. The config entry must match in spite
  // of this.
  const std::string swapped = "33221100554477668899AABBCCDDEEFF";  // the other byte order
  // Each entry tests one rule, and the printed lines below come in this same order. "V1.2" has to
  // match the reported "1.2", so the leading V does not count.
  const std::vector<cp::PendingPublication> list = {
      publication("fleet", cp::PendingKind::firmware("V1.2"), "2026-12-18T06:00:00Z"),
      publication("fleet", cp::PendingKind::config("c", guid), "2026-12-18T09:00:00Z"),
      publication("fleet", cp::PendingKind::firmware("1.2"), "2026-12-18T05:00:00Z", "2026-12-18T05:30:00Z"),
      publication("other", cp::PendingKind::firmware("1.2"), "2026-12-18T06:00:00Z"),
      publication("fleet", cp::PendingKind::firmware("1.3"), "2026-12-18T06:00:00Z"),
  };
  ASSERT_TRUE(cp::write_replacing(file_, cp::pending_to_json(list)));

  CloudLoggerEntry entry;
  entry.folder = "ABC_SN0000001";
  entry.status = StatusMembers{{"config_GUID", swapped}, {"fw_ver", "1.2"}};
  entry.status_modified = fenwyr_core::date::parse_rfc3339("2026-12-18T08:00:00Z");
  // The padded bucket name must still find the entries stored under "fleet".
  mark_applied_publications(" fleet ", entry);

  testkit::TempDir scripts;
  // Python's fromisoformat has to accept the stored time as written; the conversion to UTC makes
  // the output independent of the offset in the file.
  const auto script = scripts.write("read.py", R"(import datetime, json, sys
entries = json.load(open(sys.argv[1], encoding="utf-8"))["sent"]
for e in entries:
    applied = e["applied_at"]
    when = datetime.datetime.fromisoformat(applied).astimezone(datetime.timezone.utc).strftime("%H:%M") if applied else "-"
    print(e["bucket"], e["kind"], when)
)");
  const auto run = testkit::run_python(script, {file_.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "fleet firmware 08:00\n"   // the report time, later than sent
            "fleet config 09:00\n"     // sent after the report: its own time
            "fleet firmware 05:30\n"   // stamped before: kept
            "other firmware -\n"       // another bucket
            "fleet firmware -\n");     // another version
}

TEST_F(Stamping, AnEntryWithoutStatusStampsNothing) {
  const std::vector<cp::PendingPublication> list = {
      publication("fleet", cp::PendingKind::firmware("1.2"), "2026-12-18T06:00:00Z")};
  ASSERT_TRUE(cp::write_replacing(file_, cp::pending_to_json(list)));
  CloudLoggerEntry entry;
  entry.folder = "ABC_SN0000001";
  mark_applied_publications("fleet", entry);
  // The file is read back by target here, which shows that the entry is still there as well as
  // unstamped.
  const auto after = cp::pending_for_target("fleet", "ABC_SN0000001");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(after[0].applied_at);
}

}  // namespace cloud_catalogue_server_test
