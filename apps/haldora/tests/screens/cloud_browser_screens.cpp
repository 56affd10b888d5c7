// The cloud browser: its window opened by the Cloud command.

#include "cloud_browser/frame.hpp"
#include "cloud_browser/logger.hpp"
#include "haldora_model/accounts/store.hpp"
#include "project/account_store.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

class CloudScreens : public Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
  }
};

// The Cloud command over a store of two accounts: the browser's window in
// the middle, on its Accounts page, one account entry per saved account.
TEST_F(CloudScreens, CloudWindowOpensOnTwoAccounts) {
  haldora_model::accounts::AccountStore store;
  store.folder = home_ / "accounts";
  std::filesystem::create_directories(*store.folder);
  for (const char* bucket : {"fleet-a", "fleet-b"}) {
    haldora_model::accounts::CloudAccount account;
    account.s3_type = 1;
    account.endpoint = "http://127.0.0.1:9";
    account.bucket = bucket;
    account.region = "eu-west-3";
    account.access_key = "AKIDEXAMPLE";
    store.cloud_accounts.push_back(account);
  }
  ASSERT_TRUE(haldora_model::accounts::save_store(store));
  haldora::project::load_account_store(*app_, *store.folder, {});
  using haldora::i18n::UiLanguage;
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "23_cloud_browser.png"},
                                       std::pair{UiLanguage::Chinese, "23_cloud_browser_zh.png"}}) {
    app_->settings.language = language;
    app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::CloudLoggers));
    frame({});
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(app_->cloud_browser.open) << name;
    EXPECT_FALSE(app_->cloud_browser.pick_logger);
    ASSERT_EQ(app_->cloud_browser.accounts.size(), 2u);
    EXPECT_EQ(app_->cloud_browser.accounts[1].name, "fleet-b");
    EXPECT_EQ(app_->cloud_browser.page.kind, haldora::cloud_browser::BrowserPage::Kind::Servers);
    // The window's white body, about its default size, in the middle.
    const Rect box = white_box(shot);
    EXPECT_NEAR(box.width, 952, 12) << name;
    EXPECT_GT(box.height, 700) << name;
    EXPECT_NEAR(box.x + box.width / 2, shot.width / 2, 40) << name;
    // The listings (nothing answers at the endpoint) end before the next
    // opening, so no job outlives the scene.
    frames_until([&] {
      for (const auto& account : app_->cloud_browser.accounts) {
        if (account.listing_job) return false;
      }
      return true;
    });
    haldora::cloud_browser::close(app_->cloud_browser, *app_->context);
    settle(2);
  }
}

// The firmware confirmation over the browser's window: the question box
// in front, the window under it.
TEST_F(CloudScreens, CloudFirmwareConfirmation) {
  using haldora::i18n::UiLanguage;
  namespace cb = haldora::cloud_browser;
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "23_cloud_firmware_confirmation.png"},
                                       std::pair{UiLanguage::Chinese, "23_cloud_firmware_confirmation_zh.png"}}) {
    app_->settings.language = language;
    auto& browser = app_->cloud_browser;
    browser.open = true;
    browser.page = cb::BrowserPage{cb::BrowserPage::Kind::Unit, 0, "ZOV03_SN1234567"};
    cb::CloudBrowserAccount fleet;
    fleet.name = "fleet";
    fleet.account.bucket = "fleet";
    fleet.account.firmware_check_time = 600;
    fleet.listing = cb::CloudLoggerListing{};
    browser.accounts = {fleet};
    browser.logger_refreshed_at = std::chrono::steady_clock::now();  // no re-read in the scene
    cb::FirmwareConfirmation confirmation;
    confirmation.account = fleet.account;
    confirmation.folder = "ZOV03_SN1234567";
    confirmation.logger_label = "SN1234567 (KOLVEN ZOD, 628)";
    confirmation.image = std::vector<std::uint8_t>(300 * 1024, 0x5A);
    confirmation.version = "1.3.0";
    confirmation.file_label = "zod_fw.zip → zod_1_3_0.bin";
    confirmation.running_firmware = "1.2.7";
    // The check's own note, written out in the picture's language.
    confirmation.notes = {haldora::i18n::Text::tr(
        "Automatic firmware update is off in this account (File → Settings → Cloud storage). A logger whose configuration has it off does not install firmware from its folder: turn it on in the logger's configuration first.")};
    browser.firmware_update = cb::firmware_update::Confirm{confirmation};
    const Image shot = settle(5);
    keep(shot, name);
    ASSERT_TRUE(std::holds_alternative<cb::firmware_update::Confirm>(browser.firmware_update)) << name;
    // The box's white body, narrower than the window, in the middle, with
    // the question's text in it.
    const Rect box = white_box(shot);
    EXPECT_GT(box.width, 400) << name;
    EXPECT_LT(box.width, 900) << name;
    EXPECT_NEAR(box.x + box.width / 2, shot.width / 2, 40) << name;
    EXPECT_GT(share_near(shot, box, {0, 0, 0}, 90), 0.01) << name;
    cb::close(browser, *app_->context);
    settle(2);
  }
}

// The frame's top-left: the left end of the strip's closing line (a run of
// #D2D2D2 as wide as the frame), 30 points above it.
std::optional<ImVec2> frame_origin(const Image& shot) {
  for (int y = 0; y < shot.height; ++y) {
    int run = 0;
    for (int x = 0; x < shot.width; ++x) {
      const auto p = shot.at(x, y);
      run = p[0] == 0xD2 && p[1] == 0xD2 && p[2] == 0xD2 ? run + 1 : 0;
      if (run == 900) return ImVec2(static_cast<float>(x - 899), static_cast<float>(y - 30));
    }
  }
  return std::nullopt;
}

namespace cb = haldora::cloud_browser;

cb::UtcTime utc_ago(int seconds) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() -
                                                                std::chrono::seconds(seconds));
}

cb::CloudBrowserAccount shown_account(std::string name, std::string endpoint) {
  cb::CloudBrowserAccount a;
  a.name = name;
  a.account.s3_type = 1;
  a.account.bucket = name;
  a.account.endpoint = std::move(endpoint);  // nothing listens there: no listing starts in the scene
  a.account.status_send_time = 300;
  a.listed_at = std::chrono::steady_clock::now();
  return a;
}

cb::CloudLoggerEntry shown_logger(std::string folder, cb::CloudLoggerModel model, int age) {
  cb::CloudLoggerEntry e;
  e.folder = std::move(folder);
  e.model = model;
  e.status = cb::StatusMembers{{"config_name", "Fleet test"}, {"fw_ver", "1.2.7"}, {"micro_type", 628},
                               {"lte_signal_strenght", 17.6}, {"free_space_MB", 500}, {"max_space_MB", 2048},
                               {"config_GUID", "00112233445566778899AABBCCDDEEFF"}, {"rtc_unix", 1700000000},
                               {"log_upload_size", 5242880}, {"log_upload_speed", 42}};
  e.status_modified = utc_ago(age);
  return e;
}

cb::CloudLoggerListing listing_of(std::vector<cb::CloudLoggerEntry> loggers) {
  cb::CloudLoggerListing listing;
  listing.loggers = std::move(loggers);
  listing.listed_at = utc_ago(0);
  return listing;
}

// The Accounts page: a connected, a failed and a connecting card, their
// markers in their colours.
TEST_F(CloudScreens, CloudAccountsPage) {
  using haldora::i18n::UiLanguage;
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "23_cloud_accounts.png"},
                                       std::pair{UiLanguage::Chinese, "23_cloud_accounts_zh.png"}}) {
    app_->settings.language = language;
    auto& browser = app_->cloud_browser;
    browser.open = true;
    browser.page = cb::BrowserPage{};
    auto connected = shown_account("fleet-a", "https://s3.eu-west-3.amazonaws.com");
    connected.account.region = "eu-west-3";
    connected.listing = listing_of({shown_logger("ZOV03_SN1234567", cb::CloudLoggerModel::Zod, 30),
                                    shown_logger("ZOV05_SN7654321", cb::CloudLoggerModel::Zoz, 9000)});
    auto failed = shown_account("fleet-b", "https://minio.example.org:9000");
    failed.listing = std::string("Access Denied: these credentials can't list \"fleet-b\".\nRequest id 42");
    auto connecting = shown_account("fleet-c", "");
    browser.accounts = {connected, failed, connecting};
    const Image shot = settle(5);
    keep(shot, name);
    const auto origin = frame_origin(shot);
    ASSERT_TRUE(origin) << name;
    // Three columns of 308 from the frame's left, under the header.
    for (const auto& [column, colour] : {std::pair{0, 0x1DA099u}, std::pair{1, 0xDC143Cu}, std::pair{2, 0xD2D2D2u}}) {
      const ImVec2 marker{origin->x + column * 316.0f + 13.5f, origin->y + 60.0f + 52.0f};
      EXPECT_TRUE(patch_is(shot, marker, colour)) << name << " column " << column;
    }
    cb::close(browser, *app_->context);
    settle(2);
  }
}

// The Loggers page: an uploading logger first, an Online one, an Offline
// one last, with their markers, the transfer bar and the pictures.
TEST_F(CloudScreens, CloudLoggersPage) {
  using haldora::i18n::UiLanguage;
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "23_cloud_loggers.png"},
                                       std::pair{UiLanguage::Chinese, "23_cloud_loggers_zh.png"}}) {
    app_->settings.language = language;
    auto& browser = app_->cloud_browser;
    browser.open = true;
    auto uploading = shown_logger("ZOV03_A1_B005_SN0001234", cb::CloudLoggerModel::Zod, 100);
    uploading.active_upload = "20260615/20260615_101500.zvd";
    uploading.last_part_at = utc_ago(20);
    uploading.upload_has_estimate = true;
    uploading.parts_sent = 3;
    uploading.expected_parts = 8;
    auto online = shown_logger("ZOV05_SN0007777", cb::CloudLoggerModel::Zoz, 40);
    auto offline = shown_logger("MYLOGGER_SN0000042", cb::CloudLoggerModel::Unknown, 3 * 86400);
    offline.status = cb::StatusMembers{};
    auto fleet = shown_account("fleet-a", "https://s3.eu-west-3.amazonaws.com");
    fleet.listing = listing_of({offline, online, uploading});
    browser.accounts = {fleet, shown_account("fleet-b", "")};
    browser.accounts[1].listing = cb::CloudLoggerListing{};
    browser.page = cb::BrowserPage{cb::BrowserPage::Kind::Units, 0, {}};
    const Image shot = settle(5);
    keep(shot, name);
    const auto origin = frame_origin(shot);
    ASSERT_TRUE(origin) << name;
    const float top = origin->y + 31.0f + 21.0f + 6.0f;
    for (const auto& [column, colour] : {std::pair{0, 0x2F9E44u}, std::pair{1, 0x2F9E44u}, std::pair{2, 0x969696u}}) {
      const ImVec2 marker{origin->x + column * 316.0f + 77.5f, top + 74.0f};
      EXPECT_TRUE(patch_is(shot, marker, colour)) << name << " column " << column;
    }
    // The uploading card's bar: filled 3/8 from its left, the track after.
    const float bar_left = origin->x + 8.0f, bar_right = origin->x + 308.0f - 8.0f;
    // (Its text runs over the middle rows: the row under the top border.)
    const int bar_row = static_cast<int>(top + 101.0f);
    const int filled = static_cast<int>((bar_right - bar_left) * 3.0f / 8.0f);
    EXPECT_GT(share_near(shot, {static_cast<int>(bar_left) + 2, bar_row, filled - 4, 1}, rgb(0xB4DEDB), 3), 0.95)
        << name;
    EXPECT_GT(share_near(shot, {static_cast<int>(bar_left) + filled + 3, bar_row, 100, 1}, rgb(0xF2F2F2), 3), 0.95)
        << name;
    cb::close(browser, *app_->context);
    settle(2);
  }
}

// A logger's page: the details with the storage bar at 76 %, the Upload
// and Cloud logs sections, and the closed status section at the bottom.
TEST_F(CloudScreens, CloudLoggerDetailsPage) {
  using haldora::i18n::UiLanguage;
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "23_cloud_logger.png"},
                                       std::pair{UiLanguage::Chinese, "23_cloud_logger_zh.png"}}) {
    app_->settings.language = language;
    auto& browser = app_->cloud_browser;
    browser.open = true;
    auto fleet = shown_account("fleet-a", "");
    fleet.listing = listing_of({shown_logger("ZOV03_A1_B005_SN0001234", cb::CloudLoggerModel::Zod, 30)});
    browser.accounts = {fleet};
    browser.page = cb::BrowserPage{cb::BrowserPage::Kind::Unit, 0, "ZOV03_A1_B005_SN0001234"};
    browser.logger_refreshed_at = std::chrono::steady_clock::now();
    const Image shot = settle(5);
    const auto origin = frame_origin(shot);
    ASSERT_TRUE(origin) << name;
    // The storage bar: W = 940, so a fact column is 280 wide.
    const float bar_y = origin->y + 31.0f + 21.0f + 6.0f + 93.5f;
    const float bar_left = origin->x + 100.0f + 560.0f, bar_right = origin->x + 100.0f + 840.0f - 20.0f;
    EXPECT_TRUE(patch_is(shot, {bar_left + 20.0f, bar_y}, 0x1DA099, 3)) << name;
    EXPECT_TRUE(patch_is(shot, {bar_left + 0.70f * (bar_right - bar_left), bar_y}, 0x1DA099, 3)) << name;
    EXPECT_TRUE(patch_is(shot, {bar_left + 0.82f * (bar_right - bar_left), bar_y}, 0xF2F2F2, 3)) << name;
    keep(shot, name);
    cb::close(browser, *app_->context);
    settle(2);
  }
}


// The run of `colour` (within 3) that starts at x on row y, in pixels.
int run_of(const Image& shot, int x, int y, std::uint32_t colour) {
  const auto near = [&](int px) {
    const auto p = shot.at(px, y);
    return std::abs(p[0] - static_cast<int>(colour >> 16 & 0xFF)) <= 3 &&
           std::abs(p[1] - static_cast<int>(colour >> 8 & 0xFF)) <= 3 &&
           std::abs(p[2] - static_cast<int>(colour & 0xFF)) <= 3;
  };
  int n = 0;
  while (x + n < shot.width && near(x + n)) ++n;
  return n;
}

// The Logger page's firmware row while the logger uploads: the last
// firmware report, the bar filled to 3 of 8 parts with the file name, and
// the progress text with its times under it.
TEST_F(CloudScreens, CloudLoggerFirmwareRowUploading) {
  using haldora::i18n::UiLanguage;
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "23_cloud_firmware_row.png"},
                                       std::pair{UiLanguage::Chinese, "23_cloud_firmware_row_zh.png"}}) {
    app_->settings.language = language;
    auto& browser = app_->cloud_browser;
    browser.open = true;
    auto uploading = shown_logger("ZOV03_A1_B005_SN0001234", cb::CloudLoggerModel::Zod, 100);
    uploading.active_upload = "20260615/20260615_101500.zvd";
    uploading.upload_started = utc_ago(1500);
    uploading.last_part_at = utc_ago(20);
    uploading.upload_has_estimate = true;
    uploading.parts_sent = 3;
    uploading.expected_parts = 8;
    uploading.bytes_sent = 15u * 1048576u;
    uploading.uploads.resize(1);
    auto fleet = shown_account("fleet-a", "");
    fleet.listing = listing_of({uploading});
    browser.accounts = {fleet};
    browser.page = cb::BrowserPage{cb::BrowserPage::Kind::Unit, 0, "ZOV03_A1_B005_SN0001234"};
    browser.logger_refreshed_at = std::chrono::steady_clock::now();
    // The publication's report as the publishing job makes it: written out
    // in the picture's language when it is drawn.
    haldora_services::cloud_pending::PublishReport published;
    published.ok = true;
    published.bucket = "fleet-a";
    published.folder = "ZOV03_A1_B005_SN0001234";
    published.written = {"firmware.bin", "firmware.sha"};
    browser.firmware_report = cb::FirmwareReport{"ZOV03_A1_B005_SN0001234", true, cb::publish_report_text(published)};
    const Image shot = settle(5);
    keep(shot, name);
    const auto origin = frame_origin(shot);
    ASSERT_TRUE(origin) << name;
    // The bar: the row whose fill run is longest, its track after it; the
    // fill is 3/8 of the two.
    int best_fill = 0, best_track = 0, best_y = -1;
    for (int y = static_cast<int>(origin->y); y < shot.height; ++y) {
      for (int x = static_cast<int>(origin->x); x < shot.width - 1; ++x) {
        const int fill = run_of(shot, x, y, 0xB4DEDB);
        if (fill > best_fill) {
          best_fill = fill;
          best_track = run_of(shot, x + fill, y, 0xF2F2F2);
          best_y = y;
        }
        x += std::max(fill, 1) - 1;
      }
    }
    ASSERT_GT(best_y, 0) << name;
    EXPECT_GT(best_fill + best_track, 800) << name;  // across the page
    EXPECT_NEAR(static_cast<double>(best_fill) / (best_fill + best_track), 3.0 / 8.0, 0.01) << name;
    cb::close(browser, *app_->context);
    settle(2);
  }
}

}  // namespace
