// The cloud browser's accounts: starting listings, applying their results,
// and the logger picked for "Run on Cloud".

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cloud_browser/mod.hpp"

namespace cloud_browser_accounts_test {

using namespace haldora::cloud_browser;
using haldora_model::accounts::CloudAccount;
namespace s3 = haldora_services::s3;

// A bucket with one logger that reports a firmware version.
class OneLoggerBucket : public BucketOperations {
 public:
  // The answers are fixed and ignore their arguments, so a listing runs its whole course without a
  // network.
  std::string bucket() const override { return "fleet"; }
  ProbeResult probe() override { return "Connected"; }
  std::expected<std::string, std::string> root_page(std::optional<std::string_view>) override {
    // One folder, and not truncated, so the listing is complete after this page. The prefix ends
    // in a slash, which the listed logger's folder does not have.
    return "<ListBucketResult><IsTruncated>false</IsTruncated><CommonPrefixes><Prefix>ABC_SN1234567/</Prefix>"
           "</CommonPrefixes></ListBucketResult>";
  }
  std::expected<std::optional<s3::ObjectBody>, std::string> get_object(std::string_view) override {
    // Returned for whatever object is asked for. These three members come back in the logger pick
    // as firmware version 1.2, configuration name Main and GUID G.
    const std::string body = R"({"fw_ver":"1.2","config_name":"Main","ActiveConfigGuid":"G"})";
    return std::optional<s3::ObjectBody>{s3::ObjectBody{{body.begin(), body.end()}, std::nullopt}};
  }
  std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(std::string_view) override {
    return std::vector<MultipartUpload>{};
  }
  std::expected<s3::FolderListing, std::string> list_folder(std::string_view) override { return s3::FolderListing{}; }
  std::optional<UploadParts> list_upload_parts(const MultipartUpload&) override { return std::nullopt; }
};

// Builds settings complete enough for a client. Tests spoil one field at a time, such as the empty
// bucket in StartingAListing.
CloudAccount account(std::uint8_t type, std::string label, std::string bucket = "fleet") {
  CloudAccount a;
  a.s3_type = type;
  a.label = std::move(label);
  a.endpoint = "http://localhost:9";
  a.bucket = std::move(bucket);
  a.region = "eu-west-3";
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "secret";
  return a;
}

// Shared by all tests in the program, so a test that looks at it sets it to 0 first.
int factory_calls = 0;
// Ignores the client it is given. Counting the calls shows whether a listing got as far as opening
// its bucket.
BucketHandle fake_bucket(s3::S3Client) {
  ++factory_calls;
  return std::make_shared<OneLoggerBucket>();
}

// Applies listings until none runs (a few seconds at most).
void settle(std::vector<CloudBrowserAccount>& accounts) {
  // apply_account_listings returns true while a listing is still running. 500 rounds of 10 ms make
  // about 5 seconds, after which this gives up silently and leaves it to the caller's checks to
  // notice.
  for (int i = 0; i < 500 && apply_account_listings(accounts, std::chrono::steady_clock::now()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(CloudBrowserAccounts, NamesAreLabelsElseBuckets) {
  const auto accounts = browser_accounts({account(1, "Fleet A", "a"), account(1, "", " b ")});
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].name, "Fleet A");
  // The spaces stay: the bucket name is shown exactly as it was entered.
  EXPECT_EQ(accounts[1].name, " b ");
  EXPECT_TRUE(std::holds_alternative<ListingNotLoaded>(accounts[1].listing));
}

TEST(CloudBrowserAccounts, StartingAListing) {
  struct Case {
    const char* name;
    CloudAccount account;
    int bucket_made;
    std::optional<std::string> failure;
  };
  CloudAccount no_bucket = account(1, "x", "");
  // The expected text is taken from client_from_settings itself, so the row checks that the
  // message is passed on, not how it is worded.
  const auto no_bucket_text = s3::client_from_settings(no_bucket);
  // Must stop the test here, because error() may not be read from a result that holds a value.
  ASSERT_FALSE(no_bucket_text);
  const Case cases[] = {
      {"Google Cloud Storage", account(s3::kTypeGcs, "g"), 0, "Google Cloud Storage can't be browsed from here."},
      {"settings incomplete", no_bucket, 0, no_bucket_text.error()},
      {"a compatible storage", account(1, "c"), 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    factory_calls = 0;
    auto accounts = browser_accounts({c.account});
    start_logger_listing(accounts[0], fake_bucket);
    EXPECT_EQ(factory_calls, c.bucket_made);
    // A job exists exactly when a bucket was opened. Failures known beforehand are put into the
    // listing at once, with no job.
    EXPECT_EQ(accounts[0].listing_job != nullptr, c.bucket_made == 1);
    if (c.failure) {
      ASSERT_TRUE(std::holds_alternative<std::string>(accounts[0].listing));
      EXPECT_EQ(std::get<std::string>(accounts[0].listing), *c.failure);
    }
    // Lets a started listing finish before the accounts go out of scope. For the rows without a
    // job it returns at once.
    settle(accounts);
  }
}

TEST(CloudBrowserAccounts, ARunningListingIsNotStartedTwiceAndItsResultIsApplied) {
  factory_calls = 0;
  auto accounts = browser_accounts({account(1, "c")});
  // A cell that nothing ever fills, so the account looks as if its listing were running for good.
  auto blocked = std::make_shared<JobResultCell<ListingResult>>();
  accounts[0].listing_job = blocked;
  start_logger_listing(accounts[0], fake_bucket);
  EXPECT_EQ(factory_calls, 0);
  // Still running: applying reports true and must not set the time of the listing.
  EXPECT_TRUE(apply_account_listings(accounts, std::chrono::steady_clock::now()));
  EXPECT_FALSE(accounts[0].listed_at);

  // Removes the endless job, since starting is refused as long as one is present.
  accounts[0].listing_job.reset();
  start_logger_listing(accounts[0], fake_bucket);
  settle(accounts);
  EXPECT_FALSE(accounts[0].listing_job);
  EXPECT_TRUE(accounts[0].listed_at);
  const auto* listing = std::get_if<CloudLoggerListing>(&accounts[0].listing);
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(listing->loggers.size(), 1u);
  EXPECT_EQ(listing->loggers[0].folder, "ABC_SN1234567");
}

TEST(CloudBrowserAccounts, ThePickCarriesTheSerialAndWhatTheStatusSays) {
  factory_calls = 0;
  auto accounts = browser_accounts({account(1, "Fleet")});
  start_logger_listing(accounts[0], fake_bucket);
  settle(accounts);
  ASSERT_TRUE(std::holds_alternative<CloudLoggerListing>(accounts[0].listing));

  struct Case {
    const char* folder;
    const char* serial;
    const char* model;
    std::optional<std::string> firmware;
  };
  // Only the first folder is in the listing, so only it has a model and a firmware version. The
  // second shows that the later of two SN parts is the serial, and the third that a folder without
  // one serves as its own serial.
  const Case cases[] = {
      {"ABC_SN1234567", "SN1234567", "KOLVEN", "1.2"},
      {"X_SN1_SN7654321", "SN7654321", "", std::nullopt},
      {"no-serial-here", "no-serial-here", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto pick = logger_pick(accounts[0], c.folder);
    EXPECT_EQ(pick.account_name, "Fleet");
    EXPECT_EQ(pick.folder, c.folder);
    EXPECT_EQ(pick.serial, c.serial);
    EXPECT_EQ(pick.model_name, c.model);
    EXPECT_EQ(pick.firmware_version, c.firmware);
    EXPECT_EQ(pick.config_name.has_value(), c.firmware.has_value());
  }
  const auto listed = logger_pick(accounts[0], "ABC_SN1234567");
  EXPECT_EQ(listed.config_name, "Main");
  EXPECT_EQ(listed.config_guid, "G");
}

}  // namespace cloud_browser_accounts_test

namespace cloud_browser_accounts_test {

using namespace haldora::cloud_browser;

TEST(FirmwareAnswer, AnAnswerFailingAnyOneTestIsDropped) {
  CloudLoggerEntry logger;
  logger.folder = "ZOV03_SN1234567";
  logger.model = CloudLoggerModel::Zod;
  logger.status = StatusMembers{{"fw_ver", "1.2"}, {"micro_type", 628}};
  const auto saved = account(1, "Fleet");

  // Builds a state that the answer fits in every respect, so that each row below can spoil a
  // single thing.
  auto fitting = [&] {
    CloudBrowserState state;
    state.accounts = browser_accounts({account(1, "Other", "other"), saved});
    state.accounts[1].listing = CloudLoggerListing{{logger}, std::nullopt, {}};
    state.open = true;
    state.generation = 7;
    // The open page has to name both the account at index 1 and the logger's folder.
    state.page = BrowserPage{BrowserPage::Kind::Unit, 1, logger.folder};
    return state;
  };
  // Account index 1, generation 7 and the logger copied from the listing: the values that
  // fitting() sets up.
  FirmwareCheckAnswer answer{1, saved, 7, logger, haldora::i18n::Text::verbatim("refused")};

  struct Case {
    const char* name;
    std::function<void(CloudBrowserState&, FirmwareCheckAnswer&, bool&)> change;
    bool applies;
  };
  // The first row proves that the unspoiled pair applies. Without it the others could all pass for
  // some unrelated reason.
  const std::vector<Case> cases = {
      {"everything fits", [](auto&, auto&, bool&) {}, true},
      {"account index past the list", [](auto&, auto& a, bool&) { a.account_index = 2; }, false},
      {"the account changed", [](auto& s, auto&, bool&) { s.accounts[1].account.region = "us-east-1"; }, false},
      {"listing not loaded", [](auto& s, auto&, bool&) { s.accounts[1].listing = ListingNotLoaded{}; }, false},
      {"logger gone", [](auto& s, auto&, bool&) {
         std::get<CloudLoggerListing>(s.accounts[1].listing).loggers.clear();
       }, false},
      {"another model", [](auto&, auto& a, bool&) { a.logger.model = CloudLoggerModel::Zoz; }, false},
      {"another firmware reported", [](auto& s, auto&, bool&) {
         // Status members are reached by position: 0 is fw_ver and 1 is micro_type, in the order
         // given above.
         std::get<CloudLoggerListing>(s.accounts[1].listing).loggers[0].status->at(0).second = "1.3";
       }, false},
      {"another microcontroller", [](auto& s, auto&, bool&) {
         std::get<CloudLoggerListing>(s.accounts[1].listing).loggers[0].status->at(1).second = 618;
       }, false},
      {"browser closed", [](auto& s, auto&, bool&) { s.open = false; }, false},
      {"refreshed since", [](auto& s, auto&, bool&) { ++s.generation; }, false},
      {"went back to the loggers", [](auto& s, auto&, bool&) { s.page = BrowserPage{BrowserPage::Kind::Units, 1, {}}; },
       false},
      {"another logger's page", [](auto& s, auto&, bool&) { s.page.folder = "ZOV03_SN7654321"; }, false},
      {"an update under way", [](auto&, auto&, bool& idle) { idle = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // State, answer and idle flag are made anew for each row, so no change carries over to the
    // next.
    auto state = fitting();
    auto a = answer;
    bool idle = true;
    c.change(state, a, idle);
    EXPECT_EQ(firmware_answer_applies(state, a, idle), c.applies);
  }
}

}  // namespace cloud_browser_accounts_test
