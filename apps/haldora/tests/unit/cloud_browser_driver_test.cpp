// The cloud browser's driver over headless frames: opening, the
// Publish-to-Cloud request, repaints, the logger re-read and the pick.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "cloud_browser/mod.hpp"
#include "testkit/gui/form_harness.hpp"

namespace cloud_browser_driver_test {

using namespace haldora::cloud_browser;
using haldora_model::accounts::CloudAccount;
namespace s3 = haldora_services::s3;

// A bucket whose probe waits until the test lets it go; then it holds one
// logger.
class GatedBucket : public BucketOperations {
 public:
  // One promise stands behind each copy of a shared_future, and waiting on it does not use it up,
  // so a single release lets through the probes of several accounts and later ones too.
  explicit GatedBucket(std::shared_future<void> gate) : gate_(std::move(gate)) {}
  std::string bucket() const override { return "fleet"; }
  ProbeResult probe() override {
    // Blocks the calling job until release(). After that it returns at once, so tests that release
    // first never stop here.
    gate_.wait();
    return "Connected";
  }
  // One complete page (IsTruncated is false) with a single folder. The tests below use its name,
  // ABC_SN1234567, as the logger's folder.
  std::expected<std::string, std::string> root_page(std::optional<std::string_view>) override {
    return "<ListBucketResult><IsTruncated>false</IsTruncated><CommonPrefixes><Prefix>ABC_SN1234567/</Prefix>"
           "</CommonPrefixes></ListBucketResult>";
  }
  // Succeeds with an empty optional, meaning no error but no object either. The count is how the
  // tests see that a read took place.
  std::expected<std::optional<s3::ObjectBody>, std::string> get_object(std::string_view) override {
    ++reads;
    return std::optional<s3::ObjectBody>{};
  }
  std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(std::string_view) override {
    return std::vector<MultipartUpload>{};
  }
  std::expected<s3::FolderListing, std::string> list_folder(std::string_view) override { return s3::FolderListing{}; }
  std::optional<UploadParts> list_upload_parts(const MultipartUpload&) override { return std::nullopt; }
  // Atomic because jobs raise it while the test's own thread reads it.
  std::atomic<int> reads{0};

 private:
  std::shared_future<void> gate_;
};

// The default bucket gives a usable account. An empty bucket name gives one without a connection,
// which the failed re-read test needs.
CloudAccount account(std::string label, std::string bucket = "fleet") {
  CloudAccount a;
  a.s3_type = s3::kTypeCompatible;
  a.label = std::move(label);
  a.endpoint = "http://localhost:9";
  a.bucket = std::move(bucket);
  a.region = "eu-west-3";
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "secret";
  return a;
}

class Driver : public ::testing::Test {
 protected:
  // With bucket_of replaced, each account gets the same GatedBucket whatever client it is asked
  // for, so the endpoint in account() plays no part in these tests.
  void SetUp() override {
    bucket = std::make_shared<GatedBucket>(gate.get_future().share());
    state.bucket_of = [this](s3::S3Client) -> BucketHandle { return bucket; };
  }
  // The gate has to open first, since a probe still waiting on it could not end and the loop below
  // would run through all its turns.
  void TearDown() override {
    release();
    // Let detached jobs finish before the bucket goes.
    for (int i = 0; i < 200 && (any_job() || state.logger_refresh); ++i) {
      // Frames have to go on here because a finished job's result is picked up by run_frame.
      // Sleeping alone would leave listing_job set.
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Covers the accounts' listings only. A logger re-read is held in state.logger_refresh and has
  // to be checked separately, as TearDown does.
  bool any_job() const {
    for (const auto& a : state.accounts) {
      if (a.listing_job) return true;
    }
    return false;
  }
  void release() {
    // A promise throws when its value is set twice. The flag lets a test release early and
    // TearDown call this again.
    if (!released) gate.set_value();
    released = true;
  }
  void frame() {
    // Each frame gets the publish request too, so a request put there by a test is seen by the
    // next frame even while the browser is closed.
    harness.frame([&](haldora::gui::DrawArea&) { run_frame(state, harness.context(), publish_request); });
  }
  // Frames until no listing runs.
  void settle() {
    // Gives up after 300 turns of 5 ms, about 1.5 s plus the time of the frames, so a stuck
    // listing fails the test and does not hang it.
    for (int i = 0; i < 300 && any_job(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // ASSERT macros return from the function they stand in without a value, so settle() has to
    // stay void.
    ASSERT_FALSE(any_job());
  }

  testkit::gui::FormHarness harness{{1200.0f, 900.0f}};
  // SetUp takes its future, which a promise hands out only once. Later waiters have to share that
  // one.
  std::promise<void> gate;
  bool released = false;
  std::shared_ptr<GatedBucket> bucket;
  CloudBrowserState state;
  haldora::editors::triggers::look::PublicationRequest publish_request;
};

TEST_F(Driver, OpeningChoosesThePageByTheNumberOfAccounts) {
  release();
  struct Case {
    std::size_t accounts;
    BrowserPage page;
  };
  // Only a single account skips the default page and goes straight to the Units page of account 0.
  // With none or with two, the page stays the default one.
  const Case cases[] = {
      {0, BrowserPage{}},
      {1, BrowserPage{BrowserPage::Kind::Units, 0, {}}},
      {2, BrowserPage{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accounts);
    std::vector<CloudAccount> saved(c.accounts, account("A"));
    // The browser is not closed between the cases, so this also shows that opening an already open
    // browser raises the generation.
    const auto generation = state.generation;
    open_for_accounts(state, saved);
    EXPECT_TRUE(state.open);
    EXPECT_FALSE(state.pick_logger);
    EXPECT_EQ(state.page, c.page);
    EXPECT_GT(state.generation, generation);
    EXPECT_EQ(state.accounts.size(), c.accounts);
    // Ends this case's listings before the next case replaces the accounts.
    settle();
  }
}

TEST_F(Driver, APublishRequestIsTakenOnceAndOpensToPick) {
  release();
  // Label and bucket differ on purpose of the name check below: a publish request's account is
  // named after its bucket, whereas the pick test, opening from saved accounts, gets the label.
  publish_request.put(account("Labelled", "the-bucket"));
  frame();
  ASSERT_TRUE(state.open);
  EXPECT_TRUE(state.pick_logger);
  ASSERT_EQ(state.accounts.size(), 1u);
  EXPECT_EQ(state.accounts[0].name, "the-bucket");
  EXPECT_EQ(window_title(state), "Run on Cloud: pick the logger");
  EXPECT_FALSE(publish_request.pending());
  settle();
  const auto generation = state.generation;
  frame();
  EXPECT_EQ(state.generation, generation);  // not opened again
  // Opening from saved accounts ends the picking, so the title goes back to the plain one.
  open_for_accounts(state, {account("A")});
  EXPECT_EQ(window_title(state), "Cloud");
  settle();
}

TEST_F(Driver, RepaintsFasterWhileBusy) {
  // The gate is still closed here, so the first frame is certain to find the listing running.
  open_for_accounts(state, {account("A")});
  frame();
  EXPECT_EQ(harness.repainter().last_delay_ms(), 100);
  release();
  settle();
  // One more frame after settle(), so the delay read below belongs to a frame that began with
  // nothing running.
  frame();
  EXPECT_EQ(harness.repainter().last_delay_ms(), 1000);
  EXPECT_TRUE(std::holds_alternative<CloudLoggerListing>(state.accounts[0].listing));
  EXPECT_TRUE(state.accounts[0].listed_at);
}

TEST_F(Driver, ClosedBrowserOnlyWaitsForRequests) {
  release();
  frame();
  // While closed, the browser asks for no delayed repaint.
  EXPECT_EQ(harness.repainter().delayed(), 0);
  open_for_accounts(state, {account("A"), account("B")});
  settle();
  close(state, harness.context());
  EXPECT_FALSE(state.open);
  EXPECT_TRUE(state.accounts.empty());
}

TEST_F(Driver, TheLoggerPageReadsItsLoggerAgainWhenDue) {
  release();
  open_for_accounts(state, {account("A")});
  settle();
  // Sets the page directly, in place of a click: the logger's page in account 0.
  state.page = BrowserPage{BrowserPage::Kind::Unit, 0, "ABC_SN1234567"};
  // Taken after settle(), so reads made by the listing itself do not count towards the one
  // expected below.
  const int before = bucket->reads.load();
  frame();  // no re-read yet: starts one at once
  ASSERT_TRUE(state.logger_refresh);
  for (int i = 0; i < 300 && state.logger_refresh; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(state.logger_refresh);
  EXPECT_EQ(bucket->reads.load(), before + 1);
  ASSERT_TRUE(state.logger_refreshed_at);
  frame();  // 15 s not passed: nothing starts
  EXPECT_FALSE(state.logger_refresh);
  *state.logger_refreshed_at -= std::chrono::seconds(15);
  // The stored time was just moved back by 15 s, which stands for the wait, so this frame finds
  // the re-read due.
  frame();
  // This re-read is still running when the test ends. TearDown goes on with frames until
  // logger_refresh is empty.
  EXPECT_TRUE(state.logger_refresh);
}

TEST_F(Driver, AReReadWithoutConnectionCountsAsAnAttempt) {
  release();
  open_for_accounts(state, {account("A", "")});  // no bucket: no connection
  state.page = BrowserPage{BrowserPage::Kind::Unit, 0, "ABC_SN1234567"};
  frame();
  EXPECT_FALSE(state.logger_refresh);
  // The time is noted although no job started. Without it each frame would find the re-read due
  // and try again.
  ASSERT_TRUE(state.logger_refreshed_at);
  const auto attempt = *state.logger_refreshed_at;
  frame();
  EXPECT_EQ(state.logger_refreshed_at, attempt);  // not tried again in the next frame
  EXPECT_FALSE(state.message);                    // and nothing shown
}

TEST_F(Driver, APickIsLeftForTheAppAndClosesTheBrowser) {
  release();
  open_for_accounts(state, {account("Fleet")});
  // Set by hand because open_for_accounts leaves it false.
  state.pick_logger = true;
  settle();
  apply_pick(state, harness.context(), 0, "ABC_SN1234567");
  EXPECT_FALSE(state.open);
  // The pick travels through the context's memory under kPickKey, so it outlives the browser's own
  // state, which has just been closed.
  const auto pick = harness.context().memory().take<CloudLoggerPick>(kPickKey);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->account_name, "Fleet");
  // The serial is the folder name without its ABC_ part.
  EXPECT_EQ(pick->serial, "SN1234567");
  EXPECT_EQ(pick->model_name, "KOLVEN");
}

TEST_F(Driver, LogsToOpenCloseTheBrowser) {
  release();
  open_for_accounts(state, {account("A"), account("B")});
  settle();
  // A waiting log is enough to close the browser in the next frame. The frame must leave the list
  // as it is, or the log would be lost before it is opened.
  state.logs_to_open.push_back("/tmp/a.zvd");
  frame();
  EXPECT_FALSE(state.open);
  EXPECT_EQ(state.logs_to_open.size(), 1u);  // the App takes them
}

TEST_F(Driver, TheCloudMessageStaysUntilAnswered) {
  release();
  open_for_accounts(state, {account("A"), account("B")});
  settle();
  state.message = haldora::i18n::Text::verbatim("Access denied.");
  // Two frames show that drawing the message does not clear it.
  frame();
  frame();
  EXPECT_EQ(state.message, "Access denied.");
  // Press and release each get their own frame, so the key is seen going down and then up. Enter
  // answers the message but leaves the browser open.
  harness.headless().press_key(ImGuiKey_Enter);
  frame();
  harness.headless().release_key(ImGuiKey_Enter);
  frame();
  EXPECT_FALSE(state.message);
  EXPECT_TRUE(state.open);
}

}  // namespace cloud_browser_driver_test
