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
    const haldora::i18n::LanguageGuard guard(language);
    haldora::app::FrameCommand command;
    command.kind = haldora::app::FrameCommandKind::Cloud;
    app_->commands.push_back(command);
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

}  // namespace
