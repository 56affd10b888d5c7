// The cloud browser's cards, status rules and pages: the status classes and
// their thresholds, relative and endpoint texts, the pending line, the
// order of the Loggers page, the card grid, the navigation between the
// pages with the click guard, and the logger's details and status table.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory_resource>
#include <sstream>

#include <fmt/format.h>

#include "cloud_browser/frame.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "testkit/gui/form_harness.hpp"

namespace cloud_browser_pages_test {

using namespace haldora::cloud_browser;
namespace cp = haldora_services::cloud_pending;
using haldora_model::accounts::CloudAccount;
using std::chrono::seconds;

// A fixed noon in UTC, so that ages measured from it are exact to the second and the hover text
// can be compared as a whole. The helpers for the drawn pages further down take the system clock
// instead.
const UtcTime kNow = std::chrono::time_point_cast<std::chrono::nanoseconds>(
    std::chrono::sys_days{std::chrono::year{2026} / 6 / 15} + std::chrono::hours{12});

// Builds a logger whose status file is present but has no members, and whose time lies `age`
// seconds before kNow. A negative age puts the time in the future; nullopt leaves the time out,
// which is what makes the logger NeverReported even though `status` itself is set.
CloudLoggerEntry seen_at(std::string folder, std::optional<std::int64_t> age) {
  CloudLoggerEntry e;
  e.folder = std::move(folder);
  e.status = StatusMembers{};
  if (age) e.status_modified = kNow - seconds(*age);
  return e;
}

// The Online limit in these rows is twice the interval plus 60 s, both ends included: 300 gives
// 660, 100 gives 260, 2000 gives 4060. An interval of 0 behaves like 300. Beyond that limit a
// logger is SeenRecently up to 3600 s and Offline after it.
TEST(CloudStatus, ClassesAtTheThresholds) {
  struct Case {
    std::uint32_t interval;
    std::int64_t age;
    LoggerStatus status;
  };
  // The pairs one second apart pin each limit from both sides. The rows with 2000 show the Online
  // limit winning over the hour: 3700 s is past 3600 and still Online, and 4061 goes straight to
  // Offline. An age of -500, a logger clock running ahead, counts as Online.
  const Case cases[] = {
      {300, 660, LoggerStatus::Online},        {300, 661, LoggerStatus::SeenRecently},
      {300, 3600, LoggerStatus::SeenRecently}, {300, 3601, LoggerStatus::Offline},
      {0, 660, LoggerStatus::Online},          {0, 661, LoggerStatus::SeenRecently},
      {2000, 3700, LoggerStatus::Online},      {2000, 4060, LoggerStatus::Online},
      {2000, 4061, LoggerStatus::Offline},     {300, -500, LoggerStatus::Online},
      {100, 260, LoggerStatus::Online},        {100, 261, LoggerStatus::SeenRecently},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logger_status(seen_at("A_SN1234567", c.age), c.interval, kNow), c.status)
        << c.interval << " " << c.age;
  }
  // With S = 2000 no age is Seen recently.
  for (std::int64_t age = 0; age < 8000; age += 7) {
    // The step of 7 s walks past both 3600 and 4060, where a wrong order of the two comparisons
    // would show up as SeenRecently.
    EXPECT_NE(logger_status(seen_at("A_SN1234567", age), 2000, kNow), LoggerStatus::SeenRecently) << age;
  }
  // The status is present here but its time is missing, and the time is what counts.
  EXPECT_EQ(logger_status(seen_at("A_SN1234567", std::nullopt), 300, kNow), LoggerStatus::NeverReported);
  // A time ahead of now must not turn into a negative number of minutes.
  EXPECT_EQ(relative_time_text(kNow + seconds(500), kNow), "just now");
}

// Without a status file the time of the last part stands in for the status time, as long as
// `active_upload` is set. Two separate limits apply to it: 600 s for `is_uploading` and the
// interval's Online limit for the class.
TEST(CloudStatus, AnUploadWithoutStatusFileIsClassedByItsLastPart) {
  CloudLoggerEntry e;
  e.folder = "A_SN1234567";
  e.active_upload = "20260615/log.zvd";
  e.last_part_at = kNow - seconds(120);
  EXPECT_EQ(last_seen(e), e.last_part_at);
  EXPECT_EQ(logger_status(e, 300, kNow), LoggerStatus::Online);
  EXPECT_TRUE(is_uploading(e, kNow));
  e.last_part_at = kNow - seconds(600);
  // Exactly 600 s still counts as uploading; the next second does not.
  EXPECT_TRUE(is_uploading(e, kNow));
  e.last_part_at = kNow - seconds(601);
  EXPECT_FALSE(is_uploading(e, kNow));
  // At 601 s the upload has gone quiet but the logger is still Online, since interval 0 allows 660
  // s. The two answers are independent and may differ.
  EXPECT_EQ(logger_status(e, 0, kNow), LoggerStatus::Online);
  e.last_part_at = kNow - seconds(700);
  // 700 s is past the 660 s of interval 0 and within the hour.
  EXPECT_EQ(logger_status(e, 0, kNow), LoggerStatus::SeenRecently);
  // A newest part without an upload in progress does not count.
  e.active_upload.reset();
  // `last_part_at` is still set to 700 s ago here. With `active_upload` gone it is ignored, and as
  // no status time exists either, nothing is left to class the logger by.
  EXPECT_EQ(logger_status(e, 300, kNow), LoggerStatus::NeverReported);
  // The later of the two times decides.
  e = seen_at("A_SN1234567", 5000);
  // The status alone, 5000 s old, would make this logger Offline; the part from 30 s ago overrides
  // it.
  e.active_upload = "x.zvd";
  e.last_part_at = kNow - seconds(30);
  EXPECT_EQ(logger_status(e, 300, kNow), LoggerStatus::Online);
}

// Units are cut off, not rounded: 3599 s is 59 min, 86399 s is 23 h, and 900000 s is 10.4 days and
// reads "10 days ago". "yesterday" means an age from 86400 up to 172799 s, not the previous
// calendar day.
TEST(CloudTexts, RelativeTimes) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "just now"},     {59, "just now"},     {60, "1 min ago"},    {3599, "59 min ago"},
      {3600, "1 h ago"},   {86399, "23 h ago"},  {86400, "yesterday"}, {172799, "yesterday"},
      {172800, "2 days ago"}, {900000, "10 days ago"},
  };
  for (const auto& [age, text] : cases) EXPECT_EQ(relative_time_text(kNow - seconds(age), kNow), text) << age;
  // Fractions of a second do not count.
  EXPECT_EQ(relative_time_text(kNow - std::chrono::milliseconds(59999), kNow), "just now");
}

// With provider 1 the host in the endpoint picks the name shown; with provider 0 the name stays
// AWS whatever the host is, as the minio rows show. After the dot comes the region for AWS when
// one is set, otherwise the endpoint exactly as typed.
TEST(CloudTexts, EndpointTexts) {
  struct Case {
    std::uint8_t provider;
    std::string endpoint;
    std::string region;
    std::string text;
  };
  // The first rows check that the host is found in spite of upper case, a scheme, a port, a
  // trailing slash or a trailing dot. Where neither an endpoint nor a usable region exists, the
  // separator is left out too: provider 2 with region "x" reads just "Google Cloud".
  const Case cases[] = {
      {1, "HTTPS://S3.EU-WEST-3.AMAZONAWS.COM:443/", "eu-west-3", "AWS  \u00B7  eu-west-3"},
      {1, "http://bucket.s3.amazonaws.com.cn.", "", "AWS  \u00B7  http://bucket.s3.amazonaws.com.cn."},
      {1, "minio.example.org:9000", "eu-west-3", "S3-compatible  \u00B7  minio.example.org:9000"},
      {0, "minio.example.org:9000", "eu-west-3", "AWS  \u00B7  eu-west-3"},
      {0, "minio.example.org", "", "AWS  \u00B7  minio.example.org"},
      {0, "", "", "AWS"},
      {1, "", "", "S3-compatible"},
      {1, "https://storage.googleapis.com", "", "Google Cloud  \u00B7  https://storage.googleapis.com"},
      {2, "", "x", "Google Cloud"},
      {1, "https://acct.blob.core.windows.net/c?x#y", "", "Microsoft Azure  \u00B7  https://acct.blob.core.windows.net/c?x#y"},
      // A look-alike host is not the domain.
      {1, "https://notamazonaws.com", "eu", "S3-compatible  \u00B7  https://notamazonaws.com"},
  };
  for (const auto& c : cases) {
    CloudAccount account;
    account.s3_type = c.provider;
    account.endpoint = c.endpoint;
    account.region = c.region;
    EXPECT_EQ(endpoint_display_text(account), c.text) << c.endpoint;
  }
}

// Makes a publication sent 200000 s ago, more than two days, so that a row still shown can't owe
// it to a recent sending time. `applied_age` is what the tests vary; nullopt means the logger has
// not applied it yet.
cp::PendingPublication publication(cp::PendingKind kind, std::optional<std::int64_t> applied_age) {
  cp::PendingPublication p;
  p.bucket = "fleet";
  p.folder = "A_SN1234567";
  p.kind = std::move(kind);
  p.sent_at = kNow - seconds(200000);
  if (applied_age) p.applied_at = kNow - seconds(*applied_age);
  return p;
}

// Rows not yet applied are named first and hide the applied ones; applied rows are named for 86400
// s after they were applied; when neither is left there is no line at all.
TEST(CloudTexts, PendingLine) {
  const auto config = cp::PendingKind::config("Fleet", "00112233445566778899AABBCCDDEEFF");
  const auto firmware = cp::PendingKind::firmware("1.2.3");
  // Not yet applied beats applied.
  const std::vector rows{publication(config, 100), publication(firmware, std::nullopt)};
  // The configuration was applied 100 s ago and would qualify by itself, but one waiting firmware
  // row is enough to keep it out. The colour belongs to the state, so it differs from the one for
  // "Applied".
  EXPECT_EQ(pending_line(rows, kNow), (PendingLine{"Pending: FW 1.2.3", 0xFF1496E6}));
  const std::vector both{publication(config, std::nullopt), publication(firmware, std::nullopt)};
  EXPECT_EQ(pending_line(both, kNow)->text, "Pending: Config, FW 1.2.3");
  // One second decides: the configuration at 86400 s is still named, the firmware at 86401 s is
  // dropped from the same line.
  const std::vector applied{publication(config, 86400), publication(firmware, 86401)};
  EXPECT_EQ(pending_line(applied, kNow), (PendingLine{"Applied: Config", 0xFF449E2F}));
  const std::vector old{publication(config, 86401)};
  EXPECT_EQ(pending_line(old, kNow), std::nullopt);
  // An account or logger without publications gives no line, not an empty one.
  EXPECT_EQ(pending_line({}, kNow), std::nullopt);
}

// A memory resource that counts what passes through it.
class CountingResource : public std::pmr::memory_resource {
 public:
  std::size_t allocations = 0;
  std::size_t bytes = 0;

 private:
  // Counts the request before passing it on, with the size as asked for by the container. The test
  // can therefore compare `bytes` with an exact number of pointers.
  void* do_allocate(std::size_t n, std::size_t align) override {
    ++allocations;
    bytes += n;
    return std::pmr::new_delete_resource()->allocate(n, align);
  }
  // Size and alignment must be the ones given to `allocate`, as the memory came from the same
  // upstream resource. The counters are totals and don't go down here.
  void do_deallocate(void* p, std::size_t n, std::size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, n, align);
  }
  // Equal means the same object. Two counters must not pass for each other, or containers could
  // exchange memory between them and the counts would no longer belong to one container.
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

// Sorts 1000 loggers, 250 of them never reported and the rest with ages under 7200 s, so that with
// interval 300 all four classes occur. The neighbours are then compared pair by pair, which is
// enough to prove the order of the whole list.
TEST(CloudOrder, StableByClassThenNewestOnReferences) {
  std::vector<CloudLoggerEntry> loggers;
  for (int i = 0; i < 1000; ++i) {
    // Every fourth never reported; the others of mixed ages.
    const std::optional<std::int64_t> age = i % 4 == 0 ? std::nullopt : std::optional<std::int64_t>((i * 37) % 7200);
    // Seven digits with leading zeros make the alphabetical order of the folders equal to the
    // order of creation. The check of the never reported loggers below depends on this.
    loggers.push_back(seen_at(fmt::format("L_SN{:07}", i), age));
  }
  CountingResource counting;
  // The resource is the one the returned list allocates from. The list holds pointers into
  // `loggers`, so that vector must stay alive and must not grow while `order` is in use.
  const auto order = sorted_loggers(loggers, 300, kNow, &counting);
  ASSERT_EQ(order.size(), loggers.size());
  // The one allocation is the reference list itself: nothing was copied.
  EXPECT_EQ(counting.allocations, 1u);
  // The size matches to the byte: the list is reserved once for all 1000 pointers. Growing it step
  // by step would give more allocations and a larger sum.
  EXPECT_EQ(counting.bytes, loggers.size() * sizeof(const CloudLoggerEntry*));
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    const auto a = logger_status(*order[i], 300, kNow), b = logger_status(*order[i + 1], 300, kNow);
    // Comparing the enum values ties the order of the page to the order in which LoggerStatus
    // declares its classes. Reordering the enum would reorder the page.
    ASSERT_LE(a, b) << i;
    // Times are compared within one class; across classes the class has already decided.
    if (a != b) continue;
    // These loggers have no last seen time, so the branch below, which dereferences it, must not
    // be reached for them.
    if (a == LoggerStatus::NeverReported) {
      EXPECT_LT(order[i]->folder, order[i + 1]->folder) << i;  // listing order kept
    } else {
      // Newest first means the later time comes first, hence "greater or equal" between
      // neighbours.
      EXPECT_GE(*last_seen(*order[i]), *last_seen(*order[i + 1])) << i;
      if (*last_seen(*order[i]) == *last_seen(*order[i + 1])) {
        EXPECT_LT(order[i], order[i + 1]) << i;
      }
    }
  }
  // The first entry points into the storage of `loggers` itself, so the list refers to the
  // caller's entries and not to copies elsewhere.
  EXPECT_GE(order.front(), loggers.data());
  EXPECT_LT(order.front(), loggers.data() + loggers.size());
}

// Ages on the account card are taken against `listed_at`, not against now. Otherwise a listing
// left on screen would count fewer and fewer loggers as online without anything new being known.
TEST(CloudCards, SummaryCountsAtListingTime) {
  CloudLoggerListing listing;
  listing.listed_at = kNow - seconds(7200);
  listing.loggers.push_back(seen_at("A_SN0000001", 7200 + 100));  // Online when listed
  // 5000 s old already when listed, so Offline and counted in the total alone.
  listing.loggers.push_back(seen_at("A_SN0000002", 7200 + 5000));
  // Has no status time: it is counted as online through its part sent 60 s before the listing, and
  // as uploading as well. That makes 2 online and 1 uploading out of 3.
  CloudLoggerEntry uploading = seen_at("A_SN0000003", std::nullopt);
  uploading.active_upload = "x.zvd";
  uploading.last_part_at = listing.listed_at - seconds(60);
  listing.loggers.push_back(uploading);
  // Two hours later both are Offline on their cards, but the account card
  // still counts what the listing saw.
  EXPECT_EQ(logger_status(listing.loggers[0], 300, kNow), LoggerStatus::Offline);
  // The counts look back to the listing, while the text at the end measures from the listing to
  // kNow: 7200 s is 2 h.
  EXPECT_EQ(account_summary(listing, 300, kNow, false), "3 loggers, 2 online, 1 uploading  \u00B7  2 h ago");
  // The flag puts the counts into Chinese. The relative time stays English here, where no
  // LanguageGuard is set.
  EXPECT_EQ(account_summary(listing, 300, kNow, true), "3 台记录仪，2 台在线，1 台正在上传  \u00B7  2 h ago");
  CloudLoggerListing empty;
  empty.listed_at = kNow;
  // With no loggers the line ends after the count; the other counts and the time are left out even
  // though `listed_at` is set.
  EXPECT_EQ(account_summary(empty, 300, kNow, false), "0 loggers");
}

// A card is 100 high; the first flag adds 20, the second 22, and the two add up. Columns are at
// least 270 wide with gaps of 8, so two need 2 * 270 + 8 = 548: at 547 one card takes the full
// width. 600 gives (600 - 8) / 2 = 296, and 1000 gives (1000 - 16) / 3 = 328. Widths of zero or
// less still give one column, with width 0.
TEST(CloudCards, HeightsAndGrid) {
  EXPECT_EQ(logger_card_height(false, false), 100.0f);
  EXPECT_EQ(logger_card_height(true, false), 120.0f);
  EXPECT_EQ(logger_card_height(false, true), 122.0f);
  EXPECT_EQ(logger_card_height(true, true), 142.0f);
  const std::pair<float, CardGrid> cases[] = {
      {600, {2, 296}}, {547, {1, 547}}, {548, {2, 270}}, {0, {1, 0}}, {-5, {1, 0}}, {1000, {3, 328}},
  };
  for (const auto& [w, grid] : cases) EXPECT_EQ(card_grid(w), grid) << w;
}

TEST(CloudCards, SerialTransferBarAndTexts) {
  // The serial is cut from the end of the folder name: in the second name the earlier "SN1" is
  // passed over. A name without a serial is shown whole, so a card never has an empty title.
  EXPECT_EQ(logger_serial("ZOV02_A1_B005_SN0001234"), "SN0001234");
  EXPECT_EQ(logger_serial("A_SN1_SN0001234"), "SN0001234");
  EXPECT_EQ(logger_serial("NOSERIALHERE"), "NOSERIALHERE");
  CloudLoggerEntry e;
  e.upload_has_estimate = true;
  e.parts_sent = 3;
  e.expected_parts = 4;
  auto bar = transfer_bar(e);
  EXPECT_TRUE(bar.known);
  EXPECT_FLOAT_EQ(bar.fraction, 0.75f);
  EXPECT_EQ(bar.text, "Uploading  \u00B7  part 3 of ~4");
  // `expected_parts` is still 4, but without the estimate flag it must be ignored: no fraction is
  // known and the text gives just the parts sent.
  e.upload_has_estimate = false;
  bar = transfer_bar(e);
  EXPECT_FALSE(bar.known);
  EXPECT_EQ(bar.text, "Uploading  \u00B7  3 parts sent");
  // The carriage return goes as well as the line feed; error texts may carry both.
  EXPECT_EQ(first_line("Access denied\r\nmore"), "Access denied");
  EXPECT_EQ(firmware_text(e), "FW not reported");
  // The spaces around the version come from the status value and are trimmed before the prefix is
  // added.
  e.status = StatusMembers{{"FirmwareVersion", " 1.4.2 "}, {"ActiveConfigName", "Fleet"}};
  EXPECT_EQ(firmware_text(e), "FW 1.4.2");
  EXPECT_EQ(configuration_text(e), "Fleet");
}

// The card's texts are looked up when drawn: in Chinese around the same
// values, the logger's own names kept.
TEST(CloudCards, CardTextsInChinese) {
  // The guard must be a named object: a temporary would end with this statement and the rest of
  // the test would run in English.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  CloudLoggerEntry e;
  e.upload_has_estimate = true;
  e.parts_sent = 3;
  e.expected_parts = 4;
  EXPECT_EQ(transfer_bar(e).text, "正在上传  ·  第 3 部分，共约 4 部分");
  e.upload_has_estimate = false;
  EXPECT_EQ(transfer_bar(e).text, "正在上传  ·  已发送 3 部分");
  EXPECT_EQ(firmware_text(e), "未报告固件");
  EXPECT_EQ(configuration_text(e), "未报告配置");
  e.status = StatusMembers{{"FirmwareVersion", "1.4.2"}, {"ActiveConfigName", "Fleet"}};
  EXPECT_EQ(firmware_text(e), "固件 1.4.2");
  // The configuration's name is the user's own text and passes through untranslated, unlike the
  // "not reported" text above.
  EXPECT_EQ(configuration_text(e), "Fleet");
}

// --- Pages in headless frames ----------------------------------------------

CloudAccount unusable_account(std::string bucket) {
  // The missing endpoint is what `RefreshPerPage` builds on: a listing that was started leaves an
  // error text at once, without any network, and so shows that it was started.
  CloudAccount a;
  a.s3_type = 1;
  a.bucket = std::move(bucket);  // no endpoint: a listing fails at once
  return a;
}

// Makes an account as it looks after a successful listing. The name serves as bucket too.
CloudBrowserAccount loaded_account(std::string name, std::vector<CloudLoggerEntry> loggers) {
  CloudBrowserAccount a;
  a.name = name;
  a.account = unusable_account(name);
  CloudLoggerListing listing;
  listing.loggers = std::move(loggers);
  // Wall clock time, as the cards compare it with the times of the loggers' files. `listed_at` of
  // the account below is on the steady clock and feeds the "Updated ... s ago" text.
  listing.listed_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  // `listing` holds one of several states: not loaded, a listing, or an error text. The tests
  // switch an account between them by assigning a value of the matching type.
  a.listing = std::move(listing);
  a.listed_at = std::chrono::steady_clock::now();
  return a;
}

CloudLoggerEntry fresh(std::string folder) {
  CloudLoggerEntry e;
  e.folder = std::move(folder);
  e.status = StatusMembers{{"fw_ver", "1.2.7"}};
  // The time is the present one, so the logger is Online when its card is drawn.
  e.status_modified = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  e.model = CloudLoggerModel::Zod;
  return e;
}

// Draws the browser's pages directly with `show_browser_frame`, without the driver that polls
// jobs. Tests set `state`, draw, click, and read `state` and `picked` back.
class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    // This path is set through a free function and is not part of `state`, so each test has to
    // clear it for itself.
    cp::set_pending_file_path(std::nullopt);
    state.open = true;
  }
  void frame() {
    harness.frame([&](haldora::gui::DrawArea& area) { show_browser_frame(area, state, picked); });
  }
  // The click needs the draw callback because it is played over drawn frames: the card has to be
  // there when the button goes down and when it goes up.
  void click(ImVec2 at) {
    harness.click(at, [&](haldora::gui::DrawArea& area) { show_browser_frame(area, state, picked); });
  }
  // Lets the time of the frames run on without input, here to get past the click guard's deadline.
  void wait_frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The click points in the tests are chosen for this window size; another width changes the card
  // grid.
  testkit::gui::FormHarness harness{{1000.0f, 760.0f}};
  CloudBrowserState state;
  std::optional<PickedLogger> picked;
};

// The first card lies under the header; the first logger card likewise.
const ImVec2 kFirstCard{60.0f, 90.0f};

TEST_F(Pages, NavigationTable) {
  state.accounts = {loaded_account("fleet-a", {fresh("A_SN0000001")}), loaded_account("fleet-b", {})};
  // An error text in place of the listing makes this the failed account.
  state.accounts[1].listing = std::string("Access denied\nRequest id 7");
  frame();

  // A click on a failed account keeps the page and sets the message.
  const std::uint64_t g0 = state.generation;
  // One card width and a gap further right, at x = 384 in the same row, which lies on the second
  // account's card.
  click({kFirstCard.x + 296.0f + 8.0f + 20.0f, kFirstCard.y});
  EXPECT_EQ(state.page, BrowserPage{});
  // The message shows the whole error under the account's name, including the lines that follow
  // the first.
  EXPECT_EQ(state.message, "fleet-b\n\nAccess denied\nRequest id 7");
  EXPECT_EQ(state.generation, g0);

  // A loaded account opens its Loggers page.
  click(kFirstCard);
  EXPECT_EQ(state.page, (BrowserPage{BrowserPage::Kind::Units, 0, {}}));
  EXPECT_EQ(state.generation, g0 + 1);
  EXPECT_GT(state.click_guard_deadline, 0.0);

  // After the double-click time a card click opens the logger.
  wait_frames(40);
  click(kFirstCard);
  EXPECT_EQ(state.page, (BrowserPage{BrowserPage::Kind::Unit, 0, "A_SN0000001"}));
  EXPECT_EQ(state.generation, g0 + 2);
  // Opening counts as a fresh read, as the listing has just supplied the logger's data.
  EXPECT_TRUE(state.logger_refreshed_at.has_value());

  // Back: the logger's page to its account's, dropping the re-read.
  state.logger_refresh = std::make_shared<JobResultCell<EntryResult>>();
  go_back(state);
  EXPECT_EQ(state.page, (BrowserPage{BrowserPage::Kind::Units, 0, {}}));
  EXPECT_FALSE(state.logger_refresh);
  EXPECT_FALSE(state.logger_refreshed_at);
  go_back(state);
  EXPECT_EQ(state.page, BrowserPage{});
  go_back(state);
  EXPECT_EQ(state.page, BrowserPage{});
  // Two steps forward and three calls of `go_back` make five. The last call counts too, although
  // the page was already the Accounts page and stayed so.
  EXPECT_EQ(state.generation, g0 + 5);

  // A stale index falls back to the Accounts page, from either page.
  for (const auto kind : {BrowserPage::Kind::Units, BrowserPage::Kind::Unit}) {
    // Two accounts exist, so index 7 points past the end, as it might after accounts were removed.
    // The frame has to change the page before it uses the index.
    state.page = BrowserPage{kind, 7, "A_SN0000001"};
    const auto before = state.generation;
    frame();
    EXPECT_EQ(state.page, BrowserPage{});
    EXPECT_EQ(state.generation, before + 1);
  }
}

TEST_F(Pages, ADoubleClickOnAnAccountDoesNotOpenTheLoggerBeneath) {
  state.accounts = {loaded_account("fleet-a", {fresh("A_SN0000001")}), loaded_account("fleet-b", {})};
  frame();
  click(kFirstCard);
  ASSERT_EQ(state.page.kind, BrowserPage::Kind::Units);
  // The logger's card now lies at the very point where the account's card was. Without the guard
  // this press would open the logger.
  click(kFirstCard);  // the second click of the double click
  EXPECT_EQ(state.page.kind, BrowserPage::Kind::Units);
  EXPECT_TRUE(state.click_guard);
  // The next press after the double-click time is accepted.
  wait_frames(40);
  click(kFirstCard);
  EXPECT_EQ(state.page.kind, BrowserPage::Kind::Unit);
}

TEST_F(Pages, PickModeFillsTheSlotAndStays) {
  state.accounts = {loaded_account("fleet-a", {fresh("A_SN0000001"), fresh("A_SN0000002")})};
  // In this mode a click on a logger's card reports the logger through `picked` and leaves the
  // page alone.
  state.pick_logger = true;
  state.page = BrowserPage{BrowserPage::Kind::Units, 0, {}};
  frame();
  // The pick sentence takes a line above the cards.
  bool found = false;
  // The height of the sentence is not known here, so the click moves down in steps of 10 from 60
  // to 190 until a card answers.
  for (float y = 60.0f; y < 200.0f && !found; y += 10.0f) {
    picked.reset();
    click({kFirstCard.x, y});
    found = picked.has_value();
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(picked->account, 0u);
  // Either name will do: both loggers take their time from the clock while being built, and the
  // newer one comes first.
  EXPECT_TRUE(picked->folder == "A_SN0000001" || picked->folder == "A_SN0000002");
  EXPECT_EQ(state.page, (BrowserPage{BrowserPage::Kind::Units, 0, {}}));
}

TEST_F(Pages, BackVisibilityAndStatusText) {
  const auto now = std::chrono::steady_clock::now();
  state.accounts = {loaded_account("fleet-a", {})};
  state.page = BrowserPage{BrowserPage::Kind::Units, 0, {}};
  // With a single account its Loggers page is the top page, so there is nothing to go back to. The
  // logger's own page always has a way back, also with one account.
  EXPECT_FALSE(back_shown(state));
  state.accounts.push_back(loaded_account("fleet-b", {}));
  EXPECT_TRUE(back_shown(state));
  state.page = BrowserPage{};
  EXPECT_FALSE(back_shown(state));
  state.page = BrowserPage{BrowserPage::Kind::Unit, 0, "x"};
  state.accounts.resize(1);
  EXPECT_TRUE(back_shown(state));

  // "Updated {} s ago": the oldest listing, the account's, the logger's.
  state.accounts = {loaded_account("a", {}), loaded_account("b", {}), loaded_account("c", {})};
  state.accounts[0].listed_at = now - seconds(12);
  state.accounts[1].listed_at = now - seconds(40);
  // An account that was never listed has no time and must not take part in the search for the
  // oldest one, which is 40 s here.
  state.accounts[2].listed_at.reset();
  state.page = BrowserPage{};
  EXPECT_EQ(strip_status_text(state, now), "Updated 40 s ago");
  state.page = BrowserPage{BrowserPage::Kind::Units, 0, {}};
  EXPECT_EQ(strip_status_text(state, now), "Updated 12 s ago");
  state.page = BrowserPage{BrowserPage::Kind::Units, 2, {}};
  EXPECT_EQ(strip_status_text(state, now), "");
  state.page = BrowserPage{BrowserPage::Kind::Unit, 0, "x"};
  // A time 5 s ahead is shown as 0 s, not as a negative number.
  state.logger_refreshed_at = now + seconds(5);
  EXPECT_EQ(strip_status_text(state, now), "Updated 0 s ago");
  {
    haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(strip_status_text(state, now), "0 秒前更新");
  }
  // The job belongs to account 1 while the page shows a logger of account 0; a listing under way
  // still replaces the time.
  state.accounts[1].listing_job = std::make_shared<JobResultCell<ListingResult>>();
  EXPECT_EQ(strip_status_text(state, now), "Loading\u2026");
}

TEST_F(Pages, RefreshPerPage) {
  // An error text in `listing` means that a refresh reached this account, since `loaded_account`
  // starts with a listing.
  const auto reloaded = [&](std::size_t i) { return std::holds_alternative<std::string>(state.accounts[i].listing); };
  state.accounts = {loaded_account("a", {fresh("A_SN0000001")}), loaded_account("b", {})};
  // The accounts cannot connect, so a listing that starts fails at once.
  state.page = BrowserPage{BrowserPage::Kind::Unit, 0, "A_SN0000001"};
  state.logger_refreshed_at = std::chrono::steady_clock::now();
  refresh_page(state);
  // On the logger's page a refresh just clears the time, which makes the logger's re-read due; the
  // account's listing stays.
  EXPECT_FALSE(state.logger_refreshed_at);
  EXPECT_FALSE(reloaded(0));
  state.page = BrowserPage{BrowserPage::Kind::Units, 1, {}};
  refresh_page(state);
  EXPECT_FALSE(reloaded(0));
  EXPECT_TRUE(reloaded(1));
  // Puts back a good listing. The error left by the refresh above would otherwise satisfy the last
  // check without a new attempt.
  state.accounts[1] = loaded_account("b", {});
  state.page = BrowserPage{};
  refresh_page(state);
  EXPECT_TRUE(reloaded(0));
  EXPECT_TRUE(reloaded(1));
}

TEST_F(Pages, ConnectingCardsIgnoreClicks) {
  state.accounts = {loaded_account("a", {}), loaded_account("b", {})};
  // Neither a listing nor an error: unlike the failed account, such a card has no message to show
  // when clicked.
  for (auto& a : state.accounts) a.listing = ListingNotLoaded{};
  frame();
  click(kFirstCard);
  EXPECT_EQ(state.page, BrowserPage{});
  EXPECT_FALSE(state.message);
}

// --- Details ---------------------------------------------------------------

TEST(CloudDetails, SignalStorageAndBar) {
  CloudLoggerEntry e;
  e.model = CloudLoggerModel::Zod;
  // The misspelled key is accepted and 17.6 is rounded to 18. Case does not matter, and a number
  // given as text is read too.
  e.status = StatusMembers{{"lte_signal_strenght", 17.6}};
  EXPECT_EQ(data::model_line(e), "KOLVEN ZOD  \u00B7  Signal 18%");
  e.status = StatusMembers{{"LTE_SIGNAL_STRENGTH", "17.6"}};
  EXPECT_EQ(data::model_line(e), "KOLVEN ZOD  \u00B7  Signal 18%");
  // When both spellings are present, "strenght" wins: 61.2 and not 40.
  e.status = StatusMembers{{"lte_signal_strength", 40}, {"lte_signal_strenght", 61.2}};
  EXPECT_EQ(data::model_line(e), "KOLVEN ZOD  \u00B7  Signal 61%");
  // The key that wins is present with null, so no signal is shown; the other spelling is not
  // tried.
  e.status = StatusMembers{{"lte_signal_strenght", nullptr}, {"lte_signal_strength", 40}};
  EXPECT_EQ(data::model_line(e), "KOLVEN ZOD");

  e.status = StatusMembers{{"free_space_MB", 500}, {"max_space_MB", 2048}};
  auto storage = data::storage_of(e);
  ASSERT_TRUE(storage);
  EXPECT_EQ(data::storage_text(*storage), "500 MB free of 2.0 GB");
  // The fill is the used share: 1 - 500 / 2048 = 0.756.
  EXPECT_NEAR(*data::storage_fill(*storage), 0.756, 0.001);
  // The GB pair goes before the MB keys, so the 1 MB free is ignored.
  e.status = StatusMembers{{"EMmcFreeGB", 3.5}, {"EMmcSizeGB", 7.3}, {"free_space_MB", 1}};
  storage = data::storage_of(e);
  ASSERT_TRUE(storage);
  EXPECT_EQ(data::storage_text(*storage), "3.5 GB free of 7.3 GB");
  e.status = StatusMembers{{"free_space_MB", 500}, {"max_space_MB", 0}};
  storage = data::storage_of(e);
  ASSERT_TRUE(storage);
  EXPECT_EQ(data::storage_text(*storage), "500 MB free of 0 MB");
  // A size of 0 still gives a text, but no share, as that would divide by zero.
  EXPECT_FALSE(data::storage_fill(*storage));
  // More free than the total gives 1 - 3000 / 2048, below zero, and is held at an empty bar.
  e.status = StatusMembers{{"free_space_MB", 3000}, {"max_space_MB", 2048}};
  EXPECT_EQ(data::storage_fill(*data::storage_of(e)), 0.0f);
  e.status.reset();
  EXPECT_FALSE(data::storage_of(e));
}

ImU32 rgb(std::uint32_t hex) { return haldora::editors::winforms::rgb(hex); }

// Finds the bar by its colour among the drawn vertices and compares its edges with the expected
// layout.
TEST(CloudDetails, TheStorageBarIsFilledToTheUsedShare) {
  testkit::gui::FormHarness harness{{800.0f, 600.0f}};
  CloudLoggerEntry e;
  e.folder = "ZOV03_SN1234567";
  e.model = CloudLoggerModel::Unknown;
  e.status = StatusMembers{{"free_space_MB", 500}, {"max_space_MB", 2048}};
  ImVec2 top;
  float w = 0.0f;
  auto draw = [&](haldora::gui::DrawArea& area) {
    // The origin and width are taken inside the frame, where the details start, so the checks hold
    // wherever the harness puts them.
    top = ImGui::GetCursorScreenPos();
    w = ImGui::GetContentRegionAvail().x;
    data::logger_details(area, e, 300, kNow);
  };
  harness.frame(draw);
  // The second frame is measured, once ImGui has sized its windows in the first. The draw data is
  // valid until the next frame begins.
  const ImDrawData& drawn = harness.frame(draw);
  const auto fill = testkit::gui::vertices_of(drawn, rgb(0x1DA099));
  ASSERT_GT(fill.count, 0);
  // After a first column of 100 come three equal ones. The bar starts with the last of them and
  // ends 20 before its right edge: with w = 700, c is 200, the bar runs from 500 to 680, and the
  // fill is about 136 wide.
  const float c = (w - 100.0f) / 3.0f;
  const float bar = (100.0f + 3 * c - 20.0f) - (100.0f + 2 * c);
  EXPECT_NEAR(fill.min.x - top.x, 100.0f + 2 * c, 1.0f);
  // About 76 % of the bar: the used share.
  EXPECT_NEAR((fill.max.x - fill.min.x) / bar, 0.756f, 0.01f);
  EXPECT_NEAR(fill.min.y - top.y, 91.0f, 0.5f);
  EXPECT_NEAR(fill.max.y - top.y, 96.0f, 0.5f);
  e.status = StatusMembers{{"free_space_MB", 500}, {"max_space_MB", 0}};
  EXPECT_EQ(testkit::gui::vertices_of(harness.frame(draw), rgb(0x1DA099)).count, 0);
}

TEST(CloudDetails, StatusTableDecorations) {
  using nlohmann::json;
  struct Case {
    std::string key;
    json value;
    std::string text;
  };
  // A date is added to whole numbers above 1000000000 whose key ends in "_unix" in any case; the
  // limit itself, fractions, text and the bare key "unix" stay plain. The upload keys must match
  // exactly, capitals included. A size needs a whole number that is not negative, 5242880 /
  // 1048576 = 5.0 MB, whereas the speed adds its unit to whatever the value is.
  const Case cases[] = {
      {"RTC_UNIX", 1700000000, "1700000000  (2023-11-14 22:13:20 UTC)"},
      {"boot_Unix", 1700000000, "1700000000  (2023-11-14 22:13:20 UTC)"},
      {"rtc_unix", 1700000000.5, "1700000000.5"},
      {"rtc_unix", 86400, "86400"},
      {"rtc_unix", 1000000000, "1000000000"},
      {"rtc_unix", -1700000000, "-1700000000"},
      {"rtc_unix", "1700000000", "1700000000"},
      {"rtc_unix", 99999999999999, "99999999999999"},
      {"rtc_unix", std::uint64_t{18446744073709551615u}, "18446744073709551615"},
      {"unix", 1700000000, "1700000000"},
      {"log_upload_size", 5242880, "5242880  (5.0 MB)"},
      {"Log_upload_size", 5242880, "5242880"},
      {"log_upload_size", -5, "-5"},
      {"log_upload_size", 5.5, "5.5"},
      {"log_upload_speed", 12.5, "12.5 kB/s"},
      {"log_upload_speed", "fast", "fast kB/s"},
      {"LOG_UPLOAD_SPEED", 3, "3"},
      {"config_name", "Fleet A", "Fleet A"},
      {"list", json::array({1, "a"}), "[1,\"a\"]"},
      {"object", json{{"k", true}}, "{\"k\":true}"},
      {"none", nullptr, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(data::status_value_text(c.key, c.value), c.text) << c.key;
  CloudLoggerEntry e;
  EXPECT_TRUE(data::status_json_rows(e).empty());
  e.status = StatusMembers{{"a", 1}, {"b", "x"}};
  // Rows keep the order of the members, and text appears without JSON quotes.
  EXPECT_EQ(data::status_json_rows(e), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x"}}));
  EXPECT_EQ(data::folder_gone_text(), "This logger's folder is gone from the bucket.");
}

// The UTC texts of `_unix` values agree with Python's datetime.
TEST(CloudDetails, UnixTextsMatchPython) {
  // Chosen around edges: one above the lower limit, the last second of a leap day and the one
  // after it, the first value beyond 32 signed bits, and the last second that gets a date.
  const std::int64_t values[] = {1000000001, 1234567890, 1700000000, 1709251199, 1709251200, 2147483648,
                                 4102444800, 253402300799};
  std::string list;
  // Leaves a comma at the end, which a Python list allows.
  for (const auto v : values) list += std::to_string(v) + ",";
  // The script stands in double quotes for the shell, so it uses single quotes inside.
  const std::string command =
      "/usr/bin/python3 -c \"from datetime import datetime, timezone\nfor t in [" + list +
      "]: print(datetime.fromtimestamp(t, timezone.utc).strftime('%Y-%m-%d %H:%M:%S'))\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // A missing interpreter or a failing script ends with a non-zero status and stops the test here,
  // before empty output is compared.
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream lines(out);
  for (const auto v : values) {
    std::string line;
    // One line per value, in the order of the list.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(data::status_value_text("t_unix", v), std::to_string(v) + "  (" + line + " UTC)");
  }
  // One second past the last date Python can name stays plain.
  EXPECT_EQ(data::status_value_text("t_unix", std::int64_t{253402300800}), "253402300800");
}

TEST(CloudDetails, HoverTextAndFirmwareTitle) {
  CloudLoggerEntry e = seen_at("ZOV03_SN1234567", 0);
  EXPECT_EQ(data::details_hover_text(e, false), "ZOV03_SN1234567\nLast seen 15 Jun 2026 12:00:00 UTC");
  EXPECT_EQ(data::details_hover_text(e, true), "ZOV03_SN1234567\n最后在线：15 Jun 2026 12:00:00 UTC");
  e.status_modified.reset();
  // Without a time the second line stays empty, but the line break after the folder remains.
  EXPECT_EQ(data::details_hover_text(e, false), "ZOV03_SN1234567\n");
  EXPECT_EQ(firmware_dialog_title("ZOV03_SN1234567", false), "Firmware for SN1234567");
  EXPECT_EQ(firmware_dialog_title("ZOV03_SN1234567", true), "SN1234567 的固件");
  // The folder comes before the account's index, the reverse of the order in BrowserPage.
  EXPECT_EQ(page_debug_text(BrowserPage{BrowserPage::Kind::Unit, 2, "A"}), "Unit(\"A\", 2)");
}

}  // namespace cloud_browser_pages_test
