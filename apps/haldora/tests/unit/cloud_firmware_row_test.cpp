// The Logger page's firmware row: the shipped-firmware line, the upload
// texts in both languages, the pending publications' hover text; and the
// publishing job against the S3 test storage (the image, then its digest as
// openssl computes it, one pending record; a failed digest records nothing),
// listed as running while it writes so the close prompt names it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cloud_browser/logger.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/project/publish.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "s3_storage.hpp"
#include "testkit/firmware_image.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/temp_dir.hpp"
#include <fmt/format.h>

namespace cloud_firmware_row_test {

namespace cb = haldora::cloud_browser;
namespace cp = haldora_services::cloud_pending;
namespace fs = std::filesystem;
using haldora_services::testing::S3Storage;

// Fixed noon that the text tests hand in as the present, so phrases such as "2 h ago" come out the
// same on any machine and day.
const cb::UtcTime kNow = std::chrono::time_point_cast<std::chrono::nanoseconds>(
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{12});

// Gives the moment that many seconds before kNow: ago(7200) is 10:00 on the same day. Only texts
// that are handed kNow can be checked with it; code that reads the real clock needs now_minus
// further down.
cb::UtcTime ago(int seconds) { return kNow - std::chrono::seconds(seconds); }

// Fills only the folder and the status members. A test that needs upload data sets those fields
// itself, so whatever it leaves out stays at the entry's defaults.
cb::CloudLoggerEntry logger(cb::StatusMembers status) {
  cb::CloudLoggerEntry e;
  e.folder = "ZOV03_SN0001234";
  e.status = std::move(status);
  return e;
}

TEST(CloudFirmwareRow, ShippedLineJudgesTheLoggersFirmware) {
  cb::ShippedFirmwareList shipped;
  // The map key is the microcontroller number that a logger's micro_type has to lead to. The
  // version is stored with four parts, and the expected texts write {1, 2, 3, 0} as 1.2.3, without
  // the last zero.
  shipped[628] = haldora::device::ShippedFirmware{"/opt/haldora/Firmware/zod_1.2.3.bin", {1, 2, 3, 0}};
  const fs::path folder = "/opt/haldora/Firmware";
  struct Case {
    const char* what;
    cb::StatusMembers status;
    // nullopt means that no line is shown at all. That differs from the line saying nothing is
    // shipped for this logger, which carries the firmware folder as its path instead of an image.
    std::optional<cb::ShippedLine> line;
  };
  const std::string path = "/opt/haldora/Firmware/zod_1.2.3.bin";
  // The rows fix how micro_type and fw_ver are read. The text "STM32F54628" and the number 628
  // both find entry 628, while "STM32F" has no closing digits and gives no line. Versions compare
  // part by part: 1.2.3 against 1.3 is decided by 2 < 3, so it is older and the flag is true, the
  // one row where installing would be a downgrade. Against 1.2 the additional part makes 1.2.3 the
  // newer one.
  const std::vector<Case> cases = {
      {"no firmware reported", {{"micro_type", "STM32F54628"}},
       cb::ShippedLine{"Shipped with this HALDORA: firmware 1.2.3.", path, false}},
      {"the same version", {{"fw_ver", "1.2.3"}, {"micro_type", 628}},
       cb::ShippedLine{"Shipped with this HALDORA: firmware 1.2.3, the version this logger runs.", path, false}},
      {"the logger is newer", {{"fw_ver", "1.3"}, {"micro_type", 628}},
       cb::ShippedLine{"Shipped with this HALDORA: firmware 1.2.3, older than this logger's 1.3. Installing it would "
                       "downgrade the logger.",
                       path, true}},
      {"a prefix is lower", {{"fw_ver", "1.2"}, {"micro_type", 628}},
       cb::ShippedLine{"Shipped with this HALDORA: firmware 1.2.3, newer than this logger's 1.2.", path, false}},
      {"nothing shipped for it", {{"micro_type", "627"}},
       cb::ShippedLine{"No firmware for this logger (627) is shipped with this HALDORA.", folder.string(), false}},
      {"no microcontroller", {{"fw_ver", "1.2.3"}}, std::nullopt},
      {"no digits at the end", {{"micro_type", "STM32F"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cb::shipped_firmware_line(shipped, logger(c.status), folder), c.line);
  }
  // With an empty list there is no line even for a known microcontroller. The "nothing shipped for
  // it" row differs: there the list has an entry, just none for 627.
  EXPECT_EQ(cb::shipped_firmware_line({}, logger({{"micro_type", 628}}), folder), std::nullopt);
  // An entry whose status was never filled in names no microcontroller, so it is treated like the
  // rows without a usable micro_type.
  cb::CloudLoggerEntry no_status;
  EXPECT_EQ(cb::shipped_firmware_line(shipped, no_status, folder), std::nullopt);
}

TEST(CloudFirmwareRow, UploadTextsInBothLanguages) {
  auto e = logger({});
  e.active_upload = "20261218/trip_20261218_101500.zvd";
  e.parts_sent = 3;
  e.expected_parts = 8;
  // Three parts of 5 x 1048576 bytes plus 400000 make 16128640 bytes. Divided by 1048576 that is
  // 15.38, shown as 15 MB; counting in millions would have given 16.
  e.bytes_sent = 3u * 5u * 1048576u + 400000u;
  e.upload_started = ago(1800);
  // Thirty seconds is short enough to read as "just now", and recent enough for the upload to
  // count as running.
  e.last_part_at = ago(30);
  e.upload_has_estimate = true;
  // Only the name after the last slash is shown while the upload runs. The estimated total carries
  // a "~" because it may be off.
  EXPECT_EQ(cb::upload_progress_text(e), "Uploading trip_20261218_101500.zvd: part 3 of ~8 (15 MB sent)");
  EXPECT_EQ(cb::upload_detail_text(e, kNow, false),
            "Uploading trip_20261218_101500.zvd: part 3 of ~8 (15 MB sent)\nStarted 30 min ago; last part just "
            "now.\nProgress uses an estimated total when available.");
  // The last argument switches the sentences around the times to Chinese. The times themselves
  // stay English here, because no LanguageGuard is set in this test.
  EXPECT_EQ(cb::upload_detail_text(e, kNow, true),
            "Uploading trip_20261218_101500.zvd: part 3 of ~8 (15 MB sent)\n开始：30 min ago；最近部分：just "
            "now。\n进度会在可用时使用估计总量。");
  // The flag and the total are cleared together, so "of ~8" disappears and the size moves into
  // brackets of its own.
  e.upload_has_estimate = false;
  e.expected_parts = 0;
  EXPECT_EQ(cb::upload_progress_text(e), "Uploading trip_20261218_101500.zvd: 3 parts sent (15 MB)");

  // A last part 601 s old: no longer running.
  e.last_part_at = ago(601);
  // Two default entries are enough, as only their number reaches the text. The 601 seconds are
  // rounded down to 10 min, and a stopped upload is named by its whole key, day folder included.
  e.uploads.resize(2);
  EXPECT_EQ(cb::upload_detail_text(e, kNow, false),
            "Last upload: 20261218/trip_20261218_101500.zvd\n3 parts; last activity 10 min ago.\n2 unfinished "
            "upload(s) on the storage.");
  e.active_upload.reset();
  // Without an active upload the part count, still 3 in the entry, is no longer mentioned. The
  // line on unfinished uploads does not depend on it and stays.
  EXPECT_EQ(cb::upload_detail_text(e, kNow, false),
            "No upload has been reported.\n2 unfinished upload(s) on the storage.");
  // The suffix brings its own comma, so a caller can put it straight after other words, as the
  // offline note in the firmware check does.
  EXPECT_EQ(cb::last_seen_suffix(ago(7200), kNow), ", last seen 2 h ago");
}

// The publication's report is made from what the publisher did, so it is
// written in the language shown when the row is drawn; its English is the
// publisher's own report, word for word, and the storage's reason stays as
// it came.
TEST(CloudFirmwareRow, PublishReportInBothLanguages) {
  struct Case {
    const char* what;
    cp::PublishReport report;
    // Only the Chinese is spelled out per row; the English is compared with what the publisher's
    // own function returns for the same report.
    const char* chinese;
  };
  // Each report gives, in order, success, bucket, folder, the files written, the key that failed
  // and the reason. Two written names become "2 个文件". When a key failed, the text names it, adds
  // the reason and ends with what was already written, or says that nothing was. With no failed
  // key the reason stands alone and is the same in both languages.
  const Case cases[] = {
      {"both files", {true, "logs", "ZOV03_SN0001234", {"firmware.bin", "firmware.sha"}, std::nullopt, ""},
       "已将 2 个文件发布到存储桶“logs”的文件夹 ZOV03_SN0001234/。"},
      {"one file", {true, "logs", "ZOV03_SN0001234", {"firmware.bin"}, std::nullopt, ""},
       "已将 1 个文件发布到存储桶“logs”的文件夹 ZOV03_SN0001234/。"},
      {"the digest refused",
       {false, "logs", "ZOV03_SN0001234", {"firmware.bin"}, "ZOV03_SN0001234/firmware.sha", "Access Denied (403)"},
       "发布 ZOV03_SN0001234/firmware.sha 失败。Access Denied (403)\n\n已写入：firmware.bin。"},
      {"the image refused",
       {false, "logs", "ZOV03_SN0001234", {}, "ZOV03_SN0001234/firmware.bin", "Access Denied (403)"},
       "发布 ZOV03_SN0001234/firmware.bin 失败。Access Denied (403)\n\n未写入任何内容。"},
      {"no client", {false, "", "ZOV03_SN0001234", {}, std::nullopt, "The account has no bucket."},
       "The account has no bucket."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built once, before the language changes, and written out twice below. That shows the
    // language is chosen when str() is called and not when the text is made.
    const haldora::i18n::Text text = cb::publish_report_text(c.report);
    const auto english = cp::publish_text(c.report);
    // publish_text returns success as its value and failure as its error, so the comparison has to
    // take whichever side is filled.
    EXPECT_EQ(text.str(), english ? *english : english.error());
    // The guard lasts to the end of the loop body. The next row therefore starts in English again,
    // which its comparison with the publisher's text relies on.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(text.str(), c.chinese);
  }
}

TEST(CloudFirmwareRow, PendingHoverTextHasOneLinePerPublication) {
  std::vector<cp::PendingPublication> rows(2);
  // The name appears in the hover text, the second argument does not.
  rows[0].kind = cp::PendingKind::config("Fleet test", "0011");
  rows[0].sent_at = ago(7200);
  // Only the first row has been applied. The second leaves applied_at empty, and its line must
  // then end after the sending time.
  rows[0].applied_at = ago(120);
  rows[1].kind = cp::PendingKind::firmware("1.2.3");
  rows[1].sent_at = ago(30);
  EXPECT_EQ(cb::pending_hover_text(rows, kNow),
            "Configuration \"Fleet test\"; sent 2 h ago; applied 2 min ago\nFirmware 1.2.3; sent just now");
  // Drawn on the GUI thread in the language shown, the relative times too.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  // The same rows give other words under the guard: 7200 s becomes "2 小时前", 120 s "2 分钟前" and 30 s
  // "刚刚", with Chinese quotes and semicolons.
  EXPECT_EQ(cb::pending_hover_text(rows, kNow), "配置“Fleet test”；2 小时前发送；2 分钟前应用\n固件 1.2.3；刚刚发送");
}

// Runs the publishing job against a local test storage. The pending records are redirected into a
// temporary folder, so each test starts without records and leaves the user's own file alone.
class FirmwarePublishing : public ::testing::Test {
 protected:
  void SetUp() override { cp::set_pending_file_path(dir_.path() / "CloudPending.json"); }
  // The path is a setting shared by the whole process. TearDown runs before the fixture's members
  // are destroyed, so the setting is reset while the temporary folder still exists.
  void TearDown() override { cp::set_pending_file_path(std::nullopt); }

  // Builds by hand the confirmation that the firmware check would otherwise produce, with the
  // account taken from the running test storage. The image is not a real firmware file; the
  // publishing tests only need bytes to send and hash.
  cb::FirmwareConfirmation confirmation(const S3Storage& storage) {
    cb::FirmwareConfirmation c;
    c.account = storage.account(haldora_services::s3::kTypeCompatible);
    c.folder = "ZOV03_SN0001234";
    c.version = "1.2.3";
    c.image.resize(70'000);
    // Gives a repeatable pattern with varied bytes: 3, 10, 17 and so on, wrapping at 256, so index
    // 37 gives 262 and is stored as 6. Lost or shifted data would change the digest.
    for (std::size_t i = 0; i < c.image.size(); ++i) c.image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return c;
  }

  // Waits for the job's result; the publication leaves the running list
  // right after it.
  cb::FirmwarePublishResult result_of(const cb::JobCellSlot<cb::FirmwarePublishResult>& cell) {
    // Allows about 15 seconds, 3000 tries of 5 ms each, and returns as soon as the cell hands over
    // a result.
    for (int i = 0; i < 3000; ++i) {
      if (auto r = cell->take()) {
        // The result can arrive a moment before the job is taken off the running list. Without
        // this second wait, of up to about 2 seconds, a test that then expects an empty list would
        // fail now and then.
        for (int j = 0; j < 1000 && !haldora::project::running_publications().empty(); ++j) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return *r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // ASSERT macros cannot be used in a function that returns a value, so the timeout is recorded
    // here and a default result goes back to the caller.
    ADD_FAILURE() << "no result";
    return {};
  }

  testkit::TempDir dir_;
};

TEST_F(FirmwarePublishing, WritesTheImageThenItsDigestAndRecordsItWhileListedAsRunning) {
  S3Storage::Options options;
  options.delay_ms = 200;  // long enough to see the publication listed
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  const auto c = confirmation(storage);
  // The cell is shared between the test and the job, so it stays alive for whichever of them
  // finishes last.
  auto cell = std::make_shared<cb::JobResultCell<cb::FirmwarePublishResult>>();
  cb::publish_firmware_job(c, cell);
  // Read straight after the call with no waiting: the job has to be listed by the time
  // publish_firmware_job returns, or closing the program in that moment would not mention it.
  const auto running = haldora::project::running_publications();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0].find("ZOV03_SN0001234"), std::string::npos) << running[0];
  const auto result = result_of(cell);
  EXPECT_TRUE(result.ok) << result.report;
  EXPECT_EQ(result.report.english(), "Published 2 files to bucket \"logs\", folder ZOV03_SN0001234/.");
  EXPECT_TRUE(haldora::project::running_publications().empty());

  std::vector<std::string> puts;
  // Other requests are skipped, but the writes keep their order. The comparison below therefore
  // fails if the digest is sent before the image, or if anything is written twice.
  for (const auto& r : storage.requests()) {
    if (r["method"] == "PUT") puts.push_back(r["target"].get<std::string>());
  }
  EXPECT_EQ(puts, (std::vector<std::string>{"/logs/ZOV03_SN0001234/firmware.bin", "/logs/ZOV03_SN0001234/firmware.sha"}));
  const fs::path bin = storage.object_file("logs", "ZOV03_SN0001234/firmware.bin");
  const fs::path digest = dir_ / "openssl.sha";
  // With -binary openssl writes the raw 32 bytes of the SHA-256 and no hex text, so the stored
  // firmware.sha must be raw as well. It is computed from the object the storage kept, not from
  // the bytes in memory.
  const std::string command = "/usr/bin/openssl dgst -sha256 -binary '" + bin.string() + "' > '" + digest.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(storage.stored("logs", "ZOV03_SN0001234/firmware.sha"), testkit::TempDir::read(digest));
  // Records are looked up by bucket and folder, the same pair the job published to.
  const auto rows = cp::pending_for_target("logs", "ZOV03_SN0001234");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, cp::PendingKind::firmware("1.2.3"));
  // Publishing only puts the files in place; the record stays open until the logger is seen to
  // have applied the firmware.
  EXPECT_FALSE(rows[0].applied_at);
}

TEST_F(FirmwarePublishing, AFailedDigestSaysTheImageIsWrittenAndRecordsNothing) {
  S3Storage::Options options;
  // Only the PUT of firmware.sha is answered with 403. The image goes through first, which leaves
  // the half-finished state this test is about.
  options.scenario = nlohmann::json::array(
      {{{"method", "PUT"}, {"key", "ZOV03_SN0001234/firmware.sha"}, {"status", 403},
        {"body", "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"}}});
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  auto cell = std::make_shared<cb::JobResultCell<cb::FirmwarePublishResult>>();
  cb::publish_firmware_job(confirmation(storage), cell);
  const auto result = result_of(cell);
  EXPECT_FALSE(result.ok);
  const std::string report = result.report.english();
  // Only the start and the end are compared, which leaves the wording of the storage's reason in
  // between open.
  EXPECT_TRUE(report.starts_with("Publishing ZOV03_SN0001234/firmware.sha failed. ")) << report;
  EXPECT_TRUE(report.ends_with("\n\nAlready written: firmware.bin.")) << report;
  // The image is on the storage at this point, yet no pending record may exist, because the
  // publication as a whole did not succeed.
  EXPECT_TRUE(cp::pending_for_target("logs", "ZOV03_SN0001234").empty());
}

namespace check {

namespace fp = haldora::file_picker;

// Counts back from the real clock, unlike ago, because the check job is given no time of its own
// to compare with.
cb::UtcTime now_minus(int seconds) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() -
                                                                std::chrono::seconds(seconds));
}

// The check of a chosen file against the logger: refusals that write
// nothing, and the notes in their order.
TEST(CloudFirmwareCheck, RefusesOrConfirmsWithNotesInOrder) {
  testkit::TempDir dir;
  // Takes the spec by value and writes the file at once, so the later changes to zod do not alter
  // images already on disk.
  const auto image_file = [&](const char* name, testkit::FirmwareImageSpec spec) {
    const auto bytes = spec.bytes();
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
  };
  testkit::FirmwareImageSpec zod;
  zod.micro = 1;  // 628
  zod.major = 1;
  zod.minor = 2;
  zod.patch = 3;
  const fs::path good = image_file("zod_1.2.3.bin", zod);
  zod.patch = 0;
  const fs::path good_120 = image_file("zod_1.2.0.bin", zod);
  testkit::FirmwareImageSpec other;  // 618
  const fs::path foreign = image_file("other.bin", other);
  // This spec differs from the 1.2.0 image in nothing but sum, so the refusal expected for it must
  // come from that field.
  zod.sum = 1;
  const fs::path spoiled = image_file("spoiled.bin", zod);

  struct Case {
    const char* what;
    cb::StatusMembers status;
    cb::CloudLoggerModel model;
    // Seconds since the logger's status was written. Rows with 10 count as online; the one with
    // 3600 does not and gets the offline note.
    int age;
    bool automatic;
    fs::path file;
    std::variant<std::vector<std::string>, std::string> outcome;  // the notes, or the refusal ("" any reader text)
  };
  const std::string offline = "The logger is not online, last seen 1 h ago: it fetches the firmware when it next connects.";
  const std::string automatic_off =
      "Automatic firmware update is off in this account (File \u2192 Settings \u2192 Cloud storage). A logger whose "
      "configuration has it off does not install firmware from its folder: turn it on in the logger's configuration "
      "first.";
  const std::string zoz =
      "A KOLVEN Zoz downloads firmware.bin again at every firmware check while it is in its folder (it skips "
      "installing the same version). Remove firmware.bin from the folder once the new version is applied; HALDORA "
      "never deletes it.";
  // The first four rows are refusals, the others confirmations. 1.2 against 1.2.0 brings neither
  // the "already runs" nor the "older" note, while 1.2.3 against 1.3.0 brings the second. The last
  // row collects three notes at once and fixes their order: automatic update, then the model, then
  // the logger being offline.
  const std::vector<Case> cases = {
      {"no micro_type", {{"fw_ver", "1.2"}}, cb::CloudLoggerModel::Zod, 10, true, good,
       std::string("The logger's Status.json does not give its microcontroller (micro_type), so the firmware can't "
                   "be checked.")},
      {"microcontroller 627", {{"micro_type", 627}}, cb::CloudLoggerModel::Zod, 10, true, good,
       std::string("Loggers with microcontroller 627 don't fetch firmware from the cloud (only 628 does).")},
      {"another micro's image", {{"micro_type", 628}}, cb::CloudLoggerModel::Zod, 10, true, foreign,
       std::string("This firmware is for microcontroller 618; the logger has microcontroller 628.")},
      {"a spoiled image", {{"micro_type", 628}}, cb::CloudLoggerModel::Zod, 10, true, spoiled, std::string()},
      {"1.2 against 1.2.0: no note", {{"fw_ver", "1.2"}, {"micro_type", "STM32F54628"}}, cb::CloudLoggerModel::Zod, 10,
       true, good_120, std::vector<std::string>{}},
      {"the same version", {{"fw_ver", "1.2.3"}, {"micro_type", 628}}, cb::CloudLoggerModel::Zod, 10, true, good,
       std::vector<std::string>{"The logger already runs firmware 1.2.3."}},
      {"an older file", {{"fw_ver", "1.3.0"}, {"micro_type", 628}}, cb::CloudLoggerModel::Zod, 10, true, good,
       std::vector<std::string>{"This is older than the firmware the logger runs (1.3.0): it would go back to 1.2.3."}},
      {"an hour-old Zoz without automatic update", {{"fw_ver", "1.2"}, {"micro_type", 628}},
       cb::CloudLoggerModel::Zoz, 3600, false, good, std::vector<std::string>{automatic_off, zoz, offline}},
  };
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  // Replaces the file dialog for the whole process, so the jobs below are answered by the test. It
  // is taken out again after the last row.
  fp::set_dialog_backend(dialogs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    haldora::cloud_browser::FirmwareUpdateInputs inputs;
    inputs.logger.folder = "ZOV05_SN0000777";
    inputs.logger.status = c.status;
    inputs.logger.model = c.model;
    inputs.logger.status_modified = now_minus(c.age);
    inputs.account.automatic_firmware_update = c.automatic ? 1 : 0;
    inputs.account.status_send_time = 300;
    // Has to be read before inputs is moved into the job. The label further down shows this text
    // as the logger sent it, for example STM32F54628 and not 628.
    const std::string micro_text = inputs.logger.status_text(cb::kMicroTypeKeys).value_or("");
    fp::JobSlot<cb::FirmwareCheckOutcome> slot;
    fp::spawn_background_job(slot, nullptr, "Update FW", false, std::move(inputs), cb::check_firmware_job);
    // The fake counts dialogs over its whole life, so row index 2 waits for the third one. The
    // subtraction works because c refers to the element inside the vector. Answering before the
    // dialog is open would leave nothing to answer.
    ASSERT_TRUE(dialogs->wait_shown(1 + static_cast<std::size_t>(&c - cases.data())));
    dialogs->answer(std::vector<fs::path>{c.file});
    std::optional<std::expected<cb::FirmwareCheckOutcome, std::string>> polled;
    for (int i = 0; i < 2000 && !polled; ++i) {
      polled = fp::poll_job(slot, nullptr);
      if (!polled) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Checked from the outside in: the job has finished, it did not end in an error, and it holds
    // an outcome. Only then are all three layers opened on the next line.
    ASSERT_TRUE(polled && *polled && **polled);
    const auto& outcome = (***polled).outcome;
    if (const auto* notes = std::get_if<std::vector<std::string>>(&c.outcome)) {
      const auto* confirmation = std::get_if<cb::FirmwareConfirmation>(&outcome);
      // The refusal is read only when the assertion fails, and then tells which text came instead
      // of the confirmation.
      ASSERT_NE(confirmation, nullptr) << std::get<haldora::i18n::Text>(outcome);
      std::vector<std::string> written;
      for (const auto& note : confirmation->notes) written.push_back(note.english());
      // Comparing whole lists checks wording, number and order together; an empty list means that
      // no note is allowed.
      EXPECT_EQ(written, *notes);
      // The label uses the part of the folder name after the underscore: ZOV05_SN0000777 becomes
      // SN0000777.
      EXPECT_EQ(confirmation->logger_label,
                fmt::format("SN0000777 ({}, {})", cb::model_name(c.model), micro_text));
      EXPECT_EQ(confirmation->file_label, c.file.filename().string());
    } else {
      const auto* refusal = std::get_if<haldora::i18n::Text>(&outcome);
      ASSERT_NE(refusal, nullptr);
      const std::string& want = std::get<std::string>(c.outcome);
      // An empty expectation stands for a text that comes from the image reader. Its wording is
      // left open, but there must be one.
      if (want.empty()) {
        EXPECT_FALSE(refusal->english().empty());
      } else {
        EXPECT_EQ(refusal->english(), want);
      }
    }
  }
  fp::set_dialog_backend(nullptr);
}

}  // namespace check

}  // namespace cloud_firmware_row_test
