// The Run on Cloud preparation: the folder check and the build, the side
// files of the linked databases, and the search for the configuration the
// logger runs among its cloud copy and its uploaded logs (against the S3
// test storage); the day and log listings it shares with the logs pane.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"
#include "cloud_sync/run_on_cloud.hpp"
#include "cloud_browser/listing.hpp"
#include "cloud_browser/log_name.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "s3_storage.hpp"
#include "testkit/temp_dir.hpp"

namespace run_on_cloud_test {

namespace sync = haldora::cloud_sync;
namespace cb = haldora::cloud_browser;
namespace cp = haldora_services::cloud_pending;
using haldora::project::JobMessage;
using haldora::project::RunOnCloudPlan;
using haldora_model::project::Project;
using haldora_services::testing::S3Storage;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono;

// The name passes the job's folder check because it ends in _SN and seven digits. LogStore files
// its logs under it, and the listing test builds its object keys from it.
constexpr std::string_view kFolder = "ZOV03_SN1234567";

// The lambda captures by value, so it keeps its own bytes and error text but shares the counter
// with the test. An empty error means the build succeeds. Empty bytes with no error stand for a
// build that succeeds without giving a binary file.
std::shared_ptr<const sync::ConfigurationBuilder> builder(std::shared_ptr<int> calls, Bytes zvc,
                                                          std::string error = {}) {
  return std::make_shared<const sync::ConfigurationBuilder>(
      [=](Project&, std::uint8_t) -> std::expected<haldora_config::EncodedConfig, std::string> {
        // Counted before the error check, so a failing build also shows up as one call.
        ++*calls;
        if (!error.empty()) return std::unexpected(error);
        return haldora_config::EncodedConfig{"", zvc, "Fleet A"};
      });
}

// A request that passes the folder check and the build if the caller gives a good folder. The
// counter made here is out of the caller's reach, so a test that counts builds must put in its own
// builder. No configuration GUID is set, so the logs are searched as if the logger had reported
// none.
sync::RunOnCloudRequest request(std::string folder, const haldora_model::accounts::CloudAccount& account) {
  sync::RunOnCloudRequest r;
  r.builder = builder(std::make_shared<int>(0), Bytes(40, 7));
  r.target.logger_name = "SN1234567";
  r.target.pick.account = account;
  r.target.pick.folder = std::move(folder);
  r.target.pick.serial = "SN1234567";
  return r;
}

// Runs the job on the calling thread. Since try_recv does not wait, the job must have sent its
// message by the time it returns. If nothing came, the expectation fails and a placeholder message
// is returned, so that the empty result is not dereferenced.
JobMessage run(sync::RunOnCloudRequest r) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<JobMessage>();
  sync::run_on_cloud_job(std::move(r), sender);
  auto got = receiver.try_recv();
  EXPECT_TRUE(got);
  EXPECT_FALSE(receiver.try_recv());  // one message
  return got ? std::move(*got) : JobMessage(std::string("no message"));
}

// Gives null for a message that is not a finished plan, such as a refusal text. The pointer points
// into the message, so the message must be kept in a variable for as long as the plan is used.
const RunOnCloudPlan* plan_of(const JobMessage& message) {
  const auto* result = std::get_if<haldora::project::ProjectJobResult>(&message);
  if (result == nullptr) return nullptr;
  const auto* ready = std::get_if<haldora::project::job_result::RunOnCloudReady>(result);
  return ready ? &ready->plan : nullptr;
}

// An account whose client cannot be made, so that no request is sent.
haldora_model::accounts::CloudAccount unreachable() {
  haldora_model::accounts::CloudAccount a;
  // The bucket stays empty, which is what stops the client from being made. That does not end the
  // job: the plan still arrives, with "Please enter Bucket" in place of the logger's
  // configuration.
  a.s3_type = 1;
  return a;
}

// The last column fixes the order of the checks. A bad folder name is refused before the builder
// is called (0 builds), while the other two refusals come after exactly one build.
TEST(RunOnCloud, FolderAndBuildFailuresEndTheJob) {
  struct Row {
    const char* name;
    std::string folder;
    std::string error;  // of the builder
    Bytes zvc;
    std::string message;
    int builds;
  } rows[] = {
      {"not a logger folder", "ZOV03_1234567", "", Bytes(8, 1),
       "\"ZOV03_1234567\" is not a logger folder (\u2026_SN and 7 digits).", 0},
      {"build fails", std::string(kFolder), "no schema", Bytes(8, 1), "Building the configuration failed: no schema", 1},
      {"nothing built", std::string(kFolder), "", Bytes{},
       "The configuration could not be built as a binary file, so there is nothing to send.", 1},
  };
  for (const Row& row : rows) {
    auto r = request(row.folder, unreachable());
    // A fresh counter for each row, so that the builds of one row do not add to the next.
    auto calls = std::make_shared<int>(0);
    r.builder = builder(calls, row.zvc, row.error);
    const JobMessage got = run(std::move(r));
    const auto* text = std::get_if<haldora::i18n::Text>(&got);
    ASSERT_NE(text, nullptr) << row.name;
    EXPECT_EQ(text->str(), row.message) << row.name;
    EXPECT_EQ(*calls, row.builds) << row.name;
  }
}

// The job's thread runs in English: its refusals are written out where they
// are shown, in Chinese under zh-CN; the builder's own reason stays as given.
TEST(RunOnCloud, TheRefusalsFollowTheLanguage) {
  struct Row {
    const char* name;
    std::string folder;
    std::string error;
    Bytes zvc;
    std::string chinese;
  } rows[] = {
      {"not a logger folder", "ZOV03_1234567", "", Bytes(8, 1),
       "\u201cZOV03_1234567\u201d不是记录仪文件夹（\u2026_SN 加 7 位数字）。"},
      {"build fails", std::string(kFolder), "no schema", Bytes(8, 1), "生成配置失败：no schema"},
      {"nothing built", std::string(kFolder), "", Bytes{}, "无法将配置生成为二进制文件，因此没有可发送的内容。"},
  };
  for (const Row& row : rows) {
    auto r = request(row.folder, unreachable());
    r.builder = builder(std::make_shared<int>(0), row.zvc, row.error);
    const JobMessage got = run(std::move(r));
    const auto* text = std::get_if<haldora::i18n::Text>(&got);
    ASSERT_NE(text, nullptr) << row.name;
    // Rendered before the guard below exists, to compare with the text after the guard is gone.
    const std::string english = text->str();
    {
      const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(text->str(), row.chinese) << row.name;
    }
    // The same Text object reads as English again once the guard has left its scope, so the
    // wording is chosen at each str() call and not fixed when the job made the refusal.
    EXPECT_EQ(text->str(), english) << row.name;
    // Keeps the table honest: if a row's Chinese text equalled the English one, the check under
    // the guard would prove nothing.
    EXPECT_NE(english, row.chinese) << row.name;
  }
}

// Covers the ways a linked database can be left out, each with its own note, and shows that none
// of them ends the job. The notes are compared as an ordered list: those about the links
// themselves (name not in the library, two files on one bus) come before those about the files
// behind them.
TEST(RunOnCloud, SideFilesOfTheLinkedDatabases) {
  testkit::TempDir dir;
  const auto one = dir.write("one.DBC", "BO_ 1");
  const auto two = dir.write("two.dbc", "BO_ 2");
  const auto lin = dir.write("body.json", "{}");
  const auto lin_ldf = dir.write("door.ldf", "LIN_description_file;");
  auto r = request(std::string(kFolder), unreachable());
  // Each link is the bus type (0 for CAN, 1 for LIN), the bus number and the library name. "Gone"
  // is linked twice to CAN 3 but yields one note about a lost file, so a repeated link does not
  // count as two databases. "One" and "Two" on CAN 1 do.
  r.links = {{0, 1, "One"}, {0, 1, "Two"},  {0, 0, "Missing"}, {0, 2, "Text"},  {0, 3, "Gone"},
             {0, 3, "Gone"}, {1, 0, "Body"}, {1, 1, "Unknown"}, {1, 2, "Door"}, {1, 3, "Lost"}};
  // Both files for CAN 1 exist on disk, so their number is the sole reason to skip that bus.
  // notes.txt is never created, yet its note speaks of the file type: the extension is checked
  // before the file is looked for.
  r.dbc_library = {{"One", one.string()},
                   {"Two", two.string()},
                   {"Text", (dir.path() / "notes.txt").string()},
                   {"Gone", (dir.path() / "gone.dbc").string()}};
  r.ldf_library = {{"Body", lin.string()}, {"Door", lin_ldf.string()}, {"Lost", (dir.path() / "lost.LDF").string()}};
  const JobMessage got = run(std::move(r));
  const RunOnCloudPlan* plan = plan_of(got);
  ASSERT_NE(plan, nullptr);
  const auto& publish = plan->publish;
  EXPECT_EQ(publish.database_notes,
            (std::vector<std::string>{
                "CAN 0: Missing is not in the library, so dbc_can0.dbc is not written.",
                "CAN 1: 2 DBC files are linked, but the converter takes one per bus, so dbc_can1.dbc is not written.",
                "LIN 1: Unknown is not in the library, so it is not written.",
                "CAN 2: " + (dir.path() / "notes.txt").string() + " is not a DBC file, so dbc_can2.dbc is not written.",
                "CAN 3: dbc_can3.dbc is not written: " + (dir.path() / "gone.dbc").string() +
                    " is not on this PC any more.",
                "LIN 3: ldf_lin3.ldf is not written: " + (dir.path() / "lost.LDF").string() +
                    " is not on this PC any more."}));
  std::vector<std::string> names;
  for (const auto& f : publish.database_files) {
    names.push_back(f.object_name);
    EXPECT_EQ(f.content_type, "text/plain");
  }
  // The LIN files take their names from the bus number and keep the extension of the source, so
  // body.json on LIN 0 becomes ldf_lin0.json.
  EXPECT_EQ(names, (std::vector<std::string>{"ldf_lin0.json", "ldf_lin2.ldf"}));
  // The built configuration travels in a list of its own, apart from the databases. Its body is
  // the 40 bytes from the builder in request().
  ASSERT_EQ(publish.files.size(), 1u);
  EXPECT_EQ(publish.files[0].object_name, "config.zvc");
  EXPECT_EQ(publish.files[0].body, Bytes(40, 7));
  EXPECT_EQ(publish.files[0].content_type, "application/octet-stream");
  EXPECT_EQ(publish.folder, kFolder);
  // The client could not be made: the note says why.
  EXPECT_EQ(std::get<std::string>(plan->logger_configuration), "Please enter Bucket");

  // A library entry without a recorded path.
  auto blank = request(std::string(kFolder), unreachable());
  // The name is in the library but its path is empty, which gives a different note from a name
  // that is missing or a file that has vanished.
  blank.links = {{0, 0, "Blank"}};
  blank.dbc_library = {{"Blank", ""}};
  const JobMessage unknown = run(std::move(blank));
  ASSERT_NE(plan_of(unknown), nullptr);
  EXPECT_EQ(plan_of(unknown)->publish.database_notes,
            (std::vector<std::string>{"CAN 0: dbc_can0.dbc is not written: its original file is not known."}));
}

// Logs whose first four bytes announce their configuration length; the
// opener reads the GUID seed from byte 4 of the head it was given.
struct LogStore {
  S3Storage storage;
  testkit::TempDir temp;
  // Shared with the opener, which is copied into the request and moved into the job, so that the
  // test can still read what was opened after the job has ended. Each entry is the file's name and
  // its size in bytes.
  std::shared_ptr<std::vector<std::pair<std::string, std::uintmax_t>>> opened =
      std::make_shared<std::vector<std::pair<std::string, std::uintmax_t>>>();

  // Puts one log into the storage's "logs" bucket under the given day folder. The size must be at
  // least 5, since the length fills bytes 0 to 3 and the seed byte 4. A seed of 0 makes a log that
  // the opener refuses.
  void log(std::string_view day, std::string_view name, std::uint8_t seed, std::uint32_t announced = 8,
           std::size_t size = 64) const {
    Bytes body(size, 0);
    // Least significant byte first: 100000 (0x000186A0) is stored as A0 86 01 00.
    for (int i = 0; i < 4; ++i) body[i] = static_cast<std::uint8_t>(announced >> (8 * i));
    body[4] = seed;
    std::ofstream(storage.object_file("logs", std::string(kFolder) + "/" + std::string(day) + "/" + std::string(name)),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }

  sync::RunOnCloudRequest request() const {
    // The namespace is spelled out because inside this struct the plain name would find the member
    // function instead.
    auto r = run_on_cloud_test::request(std::string(kFolder), storage.account(haldora_services::s3::kTypeCompatible));
    r.temp_parent = temp.path();
    r.open_log = [opened = opened](const std::filesystem::path& path) -> std::expected<Project, std::string> {
      struct stat info {};
      EXPECT_EQ(::stat(path.parent_path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u) << "the heads' folder is the job's own";
      const auto size = std::filesystem::file_size(path);
      // Recorded before the content is judged, so logs that fail to open are counted too.
      opened->emplace_back(path.filename().string(), size);
      std::ifstream in(path, std::ios::binary);
      Bytes head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (head.size() < 5 || head[4] == 0) return std::unexpected(std::string("not a log"));
      Project p;
      p.name = "seed " + std::to_string(head[4]);
      // All 16 bytes take the seed, the same pattern guid_of() turns into text. That is how a test
      // names the log it wants found.
      p.uuid.fill(head[4]);
      return p;
    };
    return r;
  }
};

std::string guid_of(std::uint8_t seed) {
  std::array<std::uint8_t, 16> id;
  id.fill(seed);
  return cp::guid_text(std::span<const std::uint8_t, 16>(id));
}

TEST(RunOnCloudLogs, TheReportedConfigurationIsFoundInAnOlderLog) {
  LogStore logs;
  ASSERT_TRUE(logs.storage.running());
  logs.log("20261218", "a_20261218_090000.zvd", 3);
  logs.log("20261219", "b_20261219_080000.zvd", 5);
  logs.log("20261219", "c_20261219_100000.zvd", 6);
  logs.log("20261219", "d_20261219_110000.zve", 9);  // encrypted: not tried while plain ones exist
  auto r = logs.request();
  // Seed 3 belongs to the oldest log. The plain logs are tried newest first: c (10:00 on the
  // 19th), b (08:00), then a on the 18th, which matches and ends the search.
  r.target.pick.config_guid = guid_of(3);
  const JobMessage got = run(std::move(r));
  const RunOnCloudPlan* plan = plan_of(got);
  ASSERT_NE(plan, nullptr);
  const auto* found = std::get_if<haldora::project::LoggerConfiguration>(&plan->logger_configuration);
  ASSERT_NE(found, nullptr) << std::get<std::string>(plan->logger_configuration);
  EXPECT_EQ(found->project.name, "seed 3");
  // The start shown is taken from the file name: 20261218_090000 becomes 18/12/2026 09:00.
  EXPECT_EQ(found->source,
            "its newest log recorded with that configuration (a_20261218_090000.zvd, started 18/12/2026 09:00)");
  ASSERT_EQ(logs.opened->size(), 3u);  // c and b loaded but not taken
  EXPECT_TRUE((*logs.opened)[0].first.ends_with("-c_20261219_100000.zvd"));
  EXPECT_TRUE((*logs.opened)[0].first.starts_with("haldora-cloud-config-"));
  EXPECT_TRUE(std::filesystem::is_empty(logs.temp.path())) << "heads and their folder are removed";
}

TEST(RunOnCloudLogs, WithoutAReportTheNewestLogIsTakenAndEncryptedOnesOnlyAlone) {
  LogStore logs;
  ASSERT_TRUE(logs.storage.running());
  logs.log("20261219", "b_20261219_080000.zvd", 5);
  logs.log("20261219", "c_20261219_100000.zvd", 6);
  const JobMessage got = run(logs.request());
  const auto& found = std::get<haldora::project::LoggerConfiguration>(plan_of(got)->logger_configuration);
  EXPECT_EQ(found.source, "its newest log (c_20261219_100000.zvd, started 19/12/2026 10:00)");
  EXPECT_EQ(logs.opened->size(), 1u);

  LogStore sealed;
  ASSERT_TRUE(sealed.storage.running());
  // Seed 0 makes the opener fail, as it would for a log it cannot read. The opener's own reason
  // then becomes the note in the plan, and the older encrypted log is not tried after it.
  sealed.log("20261219", "b_20261219_080000.zve", 0);
  sealed.log("20261219", "c_20261219_100000.zve", 0);
  auto r = sealed.request();
  r.target.pick.config_guid = guid_of(3);
  const JobMessage none = run(std::move(r));
  EXPECT_EQ(std::get<std::string>(plan_of(none)->logger_configuration), "not a log");
  ASSERT_EQ(sealed.opened->size(), 1u);  // the newest alone
  EXPECT_TRUE((*sealed.opened)[0].first.ends_with("-c_20261219_100000.zve"));

  LogStore empty;
  ASSERT_TRUE(empty.storage.running());
  const JobMessage nothing = run(empty.request());
  EXPECT_EQ(std::get<std::string>(plan_of(nothing)->logger_configuration),
            "SN1234567 has no logs in logs yet, so only its configuration's name is known.");
}

TEST(RunOnCloudLogs, HeadsGrowToTheAnnouncedConfiguration) {
  LogStore logs;
  ASSERT_TRUE(logs.storage.running());
  // The log is 1 MiB, so its size does not limit the read. The first 65536 bytes announce 100000,
  // which needs 100000 + 1028 = 101028 bytes, so the head is fetched again from byte 0 to 101027.
  logs.log("20261219", "big_20261219_100000.zvd", 7, 100000, 1 << 20);
  // Announces 0 and so needs 1028 bytes, which the first 65536 already cover: one request is
  // enough. The log is on the older day, so it is tried second.
  logs.log("20261218", "small_20261218_100000.zvd", 0, 0, 1 << 20);
  auto r = logs.request();
  r.target.pick.config_guid = guid_of(1);  // neither matches: both are tried
  const JobMessage got = run(std::move(r));
  ASSERT_NE(plan_of(got), nullptr);
  ASSERT_EQ(logs.opened->size(), 2u);
  EXPECT_EQ((*logs.opened)[0].second, 101028u);
  EXPECT_EQ((*logs.opened)[1].second, 65536u);
  std::vector<std::string> ranges;
  // Requests without a Range header, such as listings, add nothing here, so the list holds the
  // head reads alone, in the order they were made.
  for (const auto& q : logs.storage.requests()) {
    for (const auto& header : q["headers"])
      if (header[0].get<std::string>() == "Range") ranges.push_back(header[1].get<std::string>());
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-65535", "bytes=0-101027", "bytes=0-65535"}));

  // The need is the announced length plus 1028, capped at 4194304 bytes. 4193276 lands exactly on
  // the cap. The largest 32-bit length must also give the cap; a sum kept in 32 bits would wrap
  // round to 1027.
  const std::pair<std::uint32_t, std::uint64_t> needs[] = {{0, 1028}, {100000, 101028}, {4193276, 4194304},
                                                           {0xFFFFFFFFu, 4194304}};
  for (const auto& [announced, need] : needs) EXPECT_EQ(sync::head_bytes_needed(announced, 1 << 30), need);
  // The log's own size is a limit as well: a file of 5000 bytes is never asked for more than that.
  EXPECT_EQ(sync::head_bytes_needed(100000, 5000), 5000u);
}

TEST(CloudListingOrder, DayFoldersAndLogsOfAListing) {
  // 30 February is no real date, and the last two names are not eight digits, so these are
  // dropped. The repeated day appears once, and the result runs from oldest to newest.
  EXPECT_EQ(cb::sorted_name_numbers({"20240230", "20241231", "20240101", "20241231", "2024-1-1", "x"}),
            (cb::Days{2024y / January / 1d, 2024y / December / 31d}));

  const std::string f(kFolder);
  // The last field is the size, used here as a row number. Rows 7 to 12 must drop out: a hidden
  // name, a forbidden character, another file type, a seven-digit day, and two other folders, one
  // of which merely begins with the wanted name.
  const std::vector<cb::S3Object> objects{
      {f + "/20261219/b_20261219_080000.zvd", "2026-12-19T09:00:00Z", 1},
      {f + "/20261219/a_20261219_080000.zvd", "2026-12-19T09:00:00Z", 2},
      {f + "/20261219/c_20261219_080000.ZVE", "2026-12-19T10:00:00Z", 3},
      {f + "/20261219/d_20261219_100000.zvd", "", 4},
      {f + "/20261219/nostart.zvd", "2026-12-19T11:00:00Z", 5},
      {f + "/20261219/later.zvd", "", 6},
      {f + "/20261219/.hidden.zvd", "", 7},
      {f + "/20261219/bad|name.zvd", "", 8},
      {f + "/20261219/notes.txt", "", 9},
      {f + "/2026121/x.zvd", "", 10},
      {f + "X/20261219/x.zvd", "", 11},
      {"OTHER_SN1234567/20261219/x.zvd", "", 12},
  };
  std::vector<std::string> names;
  for (const auto& e : cb::sorted_object_list(f, objects)) names.push_back(e.file_name);
  // The latest start comes first. c, a and b all start at 08:00, so the later modification puts c
  // ahead, and a and b, equal in that too, go by name. Logs without a start in their name come
  // last even if modified later, as nostart.zvd was at 11:00.
  EXPECT_EQ(names, (std::vector<std::string>{"d_20261219_100000.zvd", "c_20261219_080000.ZVE", "a_20261219_080000.zvd",
                                             "b_20261219_080000.zvd", "nostart.zvd", "later.zvd"}));
  // Copied, not bound by reference, because the list it comes from is a temporary that is gone
  // after this line.
  const auto first = cb::sorted_object_list(f, objects).front();
  EXPECT_EQ(first.key, f + "/20261219/d_20261219_100000.zvd");
  EXPECT_EQ(first.size, 4u);
  EXPECT_EQ(first.start_time, sys_days(2026y / December / 19d) + hours(10));
  EXPECT_FALSE(first.last_modified);

  // A further part after the time, here _3, does not hide the start. Month 13 gives no start, and
  // neither do digits run together without the underscore between date and time.
  EXPECT_EQ(cb::log_download::log_start_time("x_20261219_100000_3.zvd"), sys_days(2026y / December / 19d) + hours(10));
  EXPECT_FALSE(cb::log_download::log_start_time("x_20261319_100000.zvd"));
  EXPECT_FALSE(cb::log_download::log_start_time("20261219100000.zvd"));
}

}  // namespace run_on_cloud_test
