// The cloud browser: its window opened by the Cloud command.

#include "haldora_model/accounts/store.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

// The Cloud command over a store of two accounts: the browser's window in
// the middle, on its Accounts page, one account entry per saved account.
TEST_F(Screens, CloudWindowOpensOnTwoAccounts) {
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
  app_->accounts_folder = store.folder;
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
TEST_F(Screens, CloudFirmwareConfirmation) {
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
    confirmation.notes = {"Automatic firmware update is off in this account: the logger installs it only when "
                          "the setting is on."};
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

}  // namespace
