// The cloud settings windows in the program's frame: the Send Credentials
// Password window with its key menu open over stored keys, the Cloud
// Settings window that a page request opens (also at the window sizes users
// run), and File › Settings on its Cloud storage section.

#include <fmt/format.h>

#include "cloud_windows/send_credentials.hpp"
#include "cloud_windows/windows.hpp"
#include "editors/cloud/look/popups/popups.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "project/account_store.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace cw = haldora::cloud_windows;
namespace cs = haldora_model::credential_store;

class PlainProtector final : public cs::KeyProtector {
 public:
  std::expected<std::vector<std::uint8_t>, cs::IoError> protect(std::span<const std::uint8_t> bytes,
                                                                std::string_view) const override {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  std::expected<std::vector<std::uint8_t>, cs::IoError> unprotect(std::span<const std::uint8_t> bytes,
                                                                  std::string_view) const override {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
};

void close_all(haldora::gui::GuiContext& context, cw::CloudWindows& windows) {
  for (const auto id : {cw::send_credentials_window_id(), cw::cloud_settings_window_id()}) {
    cw::forget_window_state(context, id);
    haldora::editors::winforms::forget_window_position(context, id);
  }
  windows.send_credentials_open = false;
  windows.cloud_settings_open = false;
}

// One language a program: the toolkit's popup of the first run's window
// would otherwise linger in the second.
class SendScene : public Screens {
 protected:
  void run(haldora::i18n::UiLanguage language, const std::string& name);
};

void SendScene::run(haldora::i18n::UiLanguage language, const std::string& name) {
  testkit::TempDir keys;
  const cs::CredentialStore store = cs::open_store(keys.path(), std::make_shared<PlainProtector>());
  {
    auto guard = cs::try_lock(store);
    ASSERT_TRUE(guard);
    for (const auto& [label, text] : {std::pair{"Fleet", "000102030405060708090a0b0c0d0e0f"},
                                      std::pair{"Depot", "101112131415161718191a1b1c1d1e1f"}}) {
      ASSERT_TRUE(cs::add_key(store, label, *haldora_model::aes_gcm::key_from_text(text), label == std::string("Fleet")));
    }
  }
  {
    app_->settings.language = language;
    app_->cloud_windows.credential_store = {true, store};
    cw::open_send_credentials(app_->cloud_windows);
    settle(2);
    const auto at = haldora::common::stored_dialog_position(*app_->context, cw::send_credentials_window_id());
    ASSERT_TRUE(at) << name;
    const ImVec2 box{at->x + 1.0f + 16.0f + 100.0f, at->y + 1.0f + 29.0f + 66.0f + 10.0f};
    frame({ImVec2(2.0f, 2.0f), {false, false, false}, {}});
    frame({box, {false, false, false}, {}});
    frame({box, {false, true, false}, {}});
    frame({box, {false, false, false}, {}});
    const Image shot = settle();
    keep(shot, name);
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    // The teal title bar and the white form under it.
    EXPECT_GT(share_near(shot, {x + 150, y + 4, 100, 20}, {0x1D, 0xA0, 0x99}, 6), 0.6) << name << ": title bar";
    EXPECT_GT(share_near(shot, {x + 20, y + 130, 100, 6}, {255, 255, 255}, 3), 0.9) << name << ": form";
    close_all(*app_->context, app_->cloud_windows);
  }
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

TEST_F(SendScene, SendCredentialsWindowWithItsKeyMenu) {
  run(haldora::i18n::UiLanguage::English, "31_send_credentials_menu.png");
}

TEST_F(SendScene, SendCredentialsWindowWithItsKeyMenuInChinese) {
  run(haldora::i18n::UiLanguage::Chinese, "31_send_credentials_menu_zh.png");
}

TEST_F(Screens, CloudSettingsOpenedByAPageRequest) {
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "31_cloud_settings_by_request.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "31_cloud_settings_by_request_zh.png"}}) {
    app_->settings.language = language;
    haldora::editors::cloud::look::popups::request_editor_page(*app_->context, 2);
    const Image shot = settle(4);
    keep(shot, name);
    EXPECT_TRUE(app_->cloud_windows.cloud_settings_open) << name;
    const auto at = haldora::common::stored_dialog_position(*app_->context, cw::cloud_settings_window_id());
    ASSERT_TRUE(at) << name;
    EXPECT_GT(share_near(shot, {static_cast<int>(at->x) + 200, static_cast<int>(at->y) + 4, 100, 20},
                         {0x1D, 0xA0, 0x99}, 6),
              0.6)
        << name << ": title bar";
    close_all(*app_->context, app_->cloud_windows);
  }
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

// The middle of the first drawn run that is exactly `text` in the last
// frame; none when no run is.
std::optional<ImVec2> drawn_middle(std::string_view text) {
  for (const DrawnRun& run : drawn_runs(*ImGui::GetDrawData()))
    if (run.text == text) return ImVec2{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
  return std::nullopt;
}

// One saved account, so that the lists and the S3 account box show it.
void save_one_account(haldora::app::App& app) {
  haldora_model::accounts::CloudAccount account;
  account.label = "fleet";
  account.bucket = "fleet";
  account.s3_type = 1;
  account.endpoint = "http://127.0.0.1:9";
  account.region = "eu-west-3";
  account.port = 80;
  haldora::project::account_store(app).cloud_accounts = {account};
}

// The Cloud Settings window a page request opens (as the S3 settings' "…"
// does) over one saved account, at the window sizes users run: inside the
// screen, the account in its list.
TEST_F(Screens, CloudSettingsFitsTheWindow) {
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      reopen_program(width, height);
      save_one_account(*app_);
      app_->settings.language = language;
      const std::string size = fmt::format("{}x{}{}", width, height, suffix);
      haldora::editors::cloud::look::popups::request_editor_page(*app_->context, 3);
      Image shot = frames_until([] { return drawn_middle("fleet").has_value(); });
      shot = settle(3);
      keep(shot, "31_cloud_settings_" + size + ".png");
      ASSERT_TRUE(app_->cloud_windows.cloud_settings_open) << size;
      const auto at = haldora::common::stored_dialog_position(*app_->context, cw::cloud_settings_window_id());
      ASSERT_TRUE(at) << size;
      const ImVec2 display = ImGui::GetIO().DisplaySize;
      EXPECT_GE(at->y, 0.0f) << size;
      EXPECT_LE(at->x + 521.0f, display.x) << size;
      EXPECT_LE(at->y + 384.0f, display.y) << size;
      EXPECT_TRUE(drawn_middle("fleet")) << size << ": the saved account in the list";
    }
  }
}

// File › Settings on its Cloud storage section: the saved accounts' list
// with its tools and Import… and Export…, above the section buttons.
TEST_F(Screens, SettingsCloudStorageSection) {
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      reopen_program(width, height);
      save_one_account(*app_);
      app_->settings.language = language;
      const std::string size = fmt::format("{}x{}{}", width, height, suffix);
      app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::Settings));
      const haldora::i18n::LanguageGuard shown(language);
      const std::string section(haldora::i18n::tr("Cloud storage"));
      frames_until([&] { return drawn_middle(section).has_value(); });
      const auto button = drawn_middle(section);
      ASSERT_TRUE(button) << size;
      click(*button);
      const std::string import(haldora::i18n::tr("Import…"));
      Image shot = frames_until([&] { return drawn_middle(import).has_value(); });
      shot = settle(3);
      keep(shot, "31_settings_cloud_storage_" + size + ".png");
      EXPECT_TRUE(drawn_middle("fleet")) << size << ": the saved account in the list";
      const auto import_at = drawn_middle(import);
      ASSERT_TRUE(import_at) << size;
      EXPECT_LT(import_at->y, button->y) << size << ": the form above the section buttons";
    }
  }
}

// The drawn run that is exactly `text` in the last frame, front-most
// first (draw lists come back to front), in a window whose name holds
// `window` (any window when empty).
const DrawnRun* front_run(const std::vector<DrawnRun>& runs, std::string_view text, std::string_view window = {}) {
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    if (run->text == text && (window.empty() || run->window.find(window) != std::string::npos)) return &*run;
  return nullptr;
}

// Where the S3 settings lie in the last frame: the window inside the dock,
// above the status row, and the account row, Test and Publish to Cloud…
// inside it, none of their texts cut.
void expect_s3_settings_fit(const haldora::app::App& app, const std::string& scene) {
  ASSERT_TRUE(app.scheme.window.popup_rect) << scene << ": the S3 settings did not open";
  const ImRect window = *app.scheme.window.popup_rect;
  const ImRect dock = app.dock.available_rect;
  EXPECT_GE(window.Min.y, dock.Min.y) << scene;
  EXPECT_LE(window.Max.y, dock.Max.y) << scene << ": the window runs under the status row";
  EXPECT_LE(window.Max.x, ImGui::GetIO().DisplaySize.x) << scene;
  const std::vector<DrawnRun> runs = drawn_runs(*ImGui::GetDrawData());
  for (const std::string_view text : {"S3 account:", "Test", "Publish to Cloud…"}) {
    const std::string caption(haldora::i18n::tr(text));
    const DrawnRun* run = front_run(runs, caption, "bus-editor");
    ASSERT_NE(run, nullptr) << scene << ": " << caption << " not drawn";
    EXPECT_TRUE(window.Contains(ImRect(run->min, run->max))) << scene << ": " << caption << " outside the window";
    EXPECT_LE(run->max.y, dock.Max.y) << scene << ": " << caption << " under the status row";
  }
}

// The S3 settings a new project's S3 tile opens, at the window sizes users
// run, in both languages. First in the greyed look of a project the
// program cannot change (this program has no configuration service): the
// whole program still draws around it. Then in the working look with cloud
// storage switched on, which picks the saved account: the window fits above
// the status row.
TEST_F(Screens, S3SettingsFitAboveTheStatusRow) {
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      reopen_program(width, height);
      save_one_account(*app_);
      app_->settings.language = language;
      const std::string size = fmt::format("{}x{}{}", width, height, suffix);
      const haldora::i18n::LanguageGuard shown(language);
      app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::NewProject));
      const std::string device(haldora::i18n::tr("Device Configuration"));
      frames_until([&] { return drawn_middle(device).has_value(); });
      settle(2);
      const std::vector<DrawnRun> tiles = drawn_runs(*ImGui::GetDrawData());
      const DrawnRun* tile = front_run(tiles, "S3");
      ASSERT_NE(tile, nullptr) << size << ": no S3 tile";
      click({(tile->min.x + tile->max.x) / 2.0f, (tile->min.y + tile->max.y) / 2.0f});
      const std::string publish(haldora::i18n::tr("Publish to Cloud…"));
      frames_until([&] { return drawn_middle(publish).has_value(); });
      Image shot = settle(3);
      keep(shot, "31_s3_settings_greyed_" + size + ".png");
      expect_s3_settings_fit(*app_, "greyed " + size);
      const std::string file(haldora::i18n::tr("File"));
      EXPECT_TRUE(drawn_middle(file)) << size << ": the menu bar is gone";
      EXPECT_TRUE(drawn_middle(device)) << size << ": the configuration pane is gone";
      // Every caption of the popup greyed, none left black.
      const std::vector<DrawnRun> greyed = drawn_runs(*ImGui::GetDrawData());
      for (const std::string_view text : {"Check Config Time (sec)", "Check Firmware (sec)"}) {
        const DrawnRun* run = front_run(greyed, std::string(haldora::i18n::tr(text)), "bus-editor");
        ASSERT_NE(run, nullptr) << size << ": " << text;
        EXPECT_EQ(share_dark(shot, rect_of(ImRect(run->min, run->max))), 0.0) << size << ": " << text << " in black";
      }

      make_editable(*app_);
      settle(2);
      const std::string enable(haldora::i18n::tr("Enable Cloud Storage (AWS, GCS)"));
      const auto box = drawn_middle(enable);
      ASSERT_TRUE(box) << size << ": no cloud storage switch";
      click(*box);
      frames_until([] { return drawn_middle("fleet").has_value(); });
      shot = settle(3);
      keep(shot, "31_s3_settings_" + size + ".png");
      EXPECT_TRUE(app_->project_window.project.general.cloud.enabled) << size;
      EXPECT_TRUE(drawn_middle("fleet")) << size << ": the saved account is not the one chosen";
      expect_s3_settings_fit(*app_, size);
    }
  }
}

}  // namespace
