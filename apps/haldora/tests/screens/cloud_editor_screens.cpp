// The cloud settings editor's windows: the one-time password of an exported
// account file over the frame, in the form look, and its "Copy" reaching
// the X clipboard; the password prompt of a sealed file and the export
// choice with its note; the Cloud Settings pages and the storage test's
// success box.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "cloud_browser/job_cell.hpp"
#include "cloud_windows/windows.hpp"
#include "editors/cloud/look/popups/popups.hpp"
#include "editors/cloud/look/accounts/editor.hpp"
#include "editors/cloud/look/transfer_dialogs.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace dialogs = haldora::editors::cloud::look::transfer_dialogs;

// What `xclip` reads from the clipboard of the test's X server. The
// clipboard's owner is this program's window, which answers xclip's request
// only while it takes its events: `pump` keeps frames coming until xclip
// has written everything (or 10 s pass).
std::string clipboard_text(const std::function<void()>& pump) {
  FILE* pipe = ::popen("/usr/bin/xclip -o -selection clipboard", "r");
  if (pipe == nullptr) return "(xclip did not start)";
  const int fd = ::fileno(pipe);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || std::chrono::steady_clock::now() > deadline) break;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::pclose(pipe);
  return out;
}

TEST_F(Screens, OneTimePasswordWindow) {
  const std::string password = "Qm7r-Xk2p-Lv9w-Hd4t";
  constexpr std::uint64_t kId = 0x5151;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "26_one_time_password.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "26_one_time_password_zh.png"}}) {
    bool closed = false;
    const Image shot = own_frames(language, [&] { dialogs::password_display(*app_->context, kId, password, closed); });
    keep(shot, name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, kId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    // The white title bar, the grey button strip at the bottom of the
    // 400 × 210 content, the white content above it, the grey border.
    EXPECT_GT(share_near(shot, {x + 150, y + 4, 100, 6}, {255, 255, 255}, 3), 0.95) << name;
    const int content_top = y + 1 + 30;
    EXPECT_GT(share_near(shot, {x + 20, content_top + 210 - 40, 60, 8}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 150, content_top + 168, 60, 4}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 20, content_top + 150, 40, 6}, {255, 255, 255}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x, y + 60, 1, 60}, {0x80, 0x80, 0x80}, 3), 0.95) << name << ": left border";
  }

  // "Copy" through the window's own clipboard: xclip reads the password.
  const auto at = haldora::common::stored_dialog_position(*app_->context, kId);
  ASSERT_TRUE(at);
  const ImVec2 copy{at->x + 1 + 314 + 35, at->y + 1 + 30 + 38 + 14};
  bool closed = false;
  std::vector<ScriptedInput> inputs{{copy, {false, false, false}, {}},
                                    {copy, {true, false, false}, {}},
                                    {copy, {false, false, false}, {}}};
  own_frames(haldora::i18n::UiLanguage::English,
             [&] { dialogs::password_display(*app_->context, kId, password, closed); }, 6, inputs);
  EXPECT_EQ(clipboard_text([&] {
              own_frames(haldora::i18n::UiLanguage::English,
                         [&] { dialogs::password_display(*app_->context, kId, password, closed); }, 1);
            }),
            password);
}

// The two other windows of a transfer, in the form look: the password
// prompt with its masked box and "Show", and the export choice whose note
// follows its check box.
TEST_F(Screens, PasswordPromptAndExportChoiceWindows) {
  constexpr std::uint64_t kPromptId = 0x5152, kChoiceId = 0x5153;
  for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                         std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
    std::string password = "s3cret";
    bool reveal = false, closed = false;
    const Image prompt = own_frames(language, [&] {
      dialogs::password_prompt(*app_->context, kPromptId, password, reveal, closed);
    });
    const std::string prompt_name = std::string("26_password_prompt") + suffix + ".png";
    keep(prompt, prompt_name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, kPromptId);
    ASSERT_TRUE(at) << prompt_name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    const int top = y + 1 + 30;
    EXPECT_GT(share_near(prompt, {x + 150, y + 4, 100, 6}, {255, 255, 255}, 3), 0.95) << prompt_name << ": title bar";
    // The 49-point strip at the bottom of the 140-point content, left of
    // its buttons, and the white content above it.
    EXPECT_GT(share_near(prompt, {x + 20, top + 140 - 40, 60, 8}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << prompt_name;
    EXPECT_GT(share_near(prompt, {x + 20, top + 70, 280, 10}, {255, 255, 255}, 3), 0.95) << prompt_name;
    EXPECT_FALSE(closed);

    for (const bool include : {false, true}) {
      bool ticked = include;
      closed = false;
      const Image choice = own_frames(language, [&] {
        dialogs::export_choice(*app_->context, kChoiceId, ticked, closed);
      });
      const std::string name =
          std::string("26_export_choice") + (include ? "_sealed" : "_plain") + suffix + ".png";
      keep(choice, name);
      const auto c = haldora::common::stored_dialog_position(*app_->context, kChoiceId);
      ASSERT_TRUE(c) << name;
      const int cx = static_cast<int>(c->x), cy = static_cast<int>(c->y);
      EXPECT_GT(share_near(choice, {cx + 20, cy + 1 + 30 + 150 - 40, 60, 8}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << name;
      // The note's two lines hold dark text whichever it is.
      EXPECT_GT(share_dark(choice, {cx + 1 + 16, cy + 1 + 30 + 62, 368, 36}), 0.01) << name;
      EXPECT_EQ(ticked, include) << name;
    }
  }
}

// The stored AWS account the Cloud Storage scenes edit.
haldora_model::accounts::CloudAccount fleet_account() {
  namespace acc = haldora::editors::cloud::look::accounts;
  haldora_model::accounts::CloudAccount fleet = acc::new_cloud_account();
  fleet.label = "Fleet logs";
  fleet.bucket = "fleet-logs";
  fleet.region = "eu-central-1";
  fleet.endpoint = acc::aws_endpoint(fleet.region);
  fleet.access_key = "AKIAEXAMPLEKEY";
  fleet.secret_key = "wJalrXUtnFEMI/K7MDENG";
  fleet.connection_type = 1;
  fleet.port = 443;
  return fleet;
}

// The Cloud Settings window on the Cloud Storage page, editing a stored
// AWS account: the list beside the storage panel, the region combo, the
// masked secret, the test button and OK / Cancel at the bottom.
TEST_F(Screens, CloudStoragePageWithAWorkingCopy) {
  namespace acc = haldora::editors::cloud::look::accounts;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "30_cloud_settings_storage.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "30_cloud_settings_storage_zh.png"}}) {
    haldora_model::accounts::AccountStore store;
    const haldora_model::accounts::CloudAccount fleet = fleet_account();
    haldora_model::accounts::CloudAccount depot = fleet;
    depot.label = "Depot";
    depot.bucket = "depot";
    store.cloud_accounts = {fleet, depot};
    haldora::cloud_windows::CloudWindows windows;
    haldora::editors::cloud::look::popups::request_editor_page(*app_->context, acc::kCloudPage);
    const auto draw = [&] { haldora::cloud_windows::cloud_settings_window(app_->context, windows, store); };
    own_frames(language, draw, 1);
    const auto editor_key = haldora::cloud_windows::cloud_settings_editor_key(*app_->context);
    ASSERT_TRUE(editor_key) << name;
    // The first account opened, as Edit opens it.
    auto& memory = app_->context->memory();
    acc::CloudSettingsState state = memory.take<acc::CloudSettingsState>(*editor_key).value_or(acc::CloudSettingsState{});
    EXPECT_EQ(state.page, acc::kCloudPage) << name;
    state.working_copy = acc::CloudCopy{0, fleet, fleet};
    memory.insert(*editor_key, std::move(state));
    const Image picture = own_frames(language, draw);
    keep(picture, name);
    const auto at =
        haldora::common::stored_dialog_position(*app_->context, haldora::cloud_windows::cloud_settings_window_id());
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x) + 1, y = static_cast<int>(at->y) + 1 + 30;
    // Without tabs the page fills the 509 × 348 form: the white list at the
    // left, the grey storage panel beside it with its dark title band.
    EXPECT_GT(share_near(picture, {x + 20, y + 200, 100, 60}, {255, 255, 255}, 3), 0.95) << name << ": list";
    EXPECT_GT(share_near(picture, {x + 360, y + 28, 120, 6}, {41, 73, 95}, 6), 0.95) << name << ": title band";
    EXPECT_GT(share_dark(picture, {x + 4, y + 45, 100, 12}), 0.01) << name << ": the second label in the list";
    haldora::cloud_windows::forget_window_state(*app_->context, haldora::cloud_windows::cloud_settings_window_id());
  }
}

// The same page after "Test" found the bucket: the success box over the
// form, its sentence in the language shown with the bucket's name as it is.
// The probe's answer is handed to the test's cell as its thread would hand
// it, so no storage is asked.
TEST_F(Screens, CloudStorageTestSaysTheBucketIsReachable) {
  namespace acc = haldora::editors::cloud::look::accounts;
  namespace browser = haldora::cloud_browser;
  for (const auto& [language, name, sentence] :
       {std::tuple{haldora::i18n::UiLanguage::English, "30_cloud_settings_storage_test_connected.png", "Connected: bucket"},
        std::tuple{haldora::i18n::UiLanguage::Chinese, "30_cloud_settings_storage_test_connected_zh.png", "已连接"}}) {
    haldora_model::accounts::AccountStore store;
    const haldora_model::accounts::CloudAccount fleet = fleet_account();
    store.cloud_accounts = {fleet};
    haldora::cloud_windows::CloudWindows windows;
    haldora::editors::cloud::look::popups::request_editor_page(*app_->context, acc::kCloudPage);
    const auto draw = [&] { haldora::cloud_windows::cloud_settings_window(app_->context, windows, store); };
    own_frames(language, draw, 1);
    const auto editor_key = haldora::cloud_windows::cloud_settings_editor_key(*app_->context);
    ASSERT_TRUE(editor_key) << name;
    auto& memory = app_->context->memory();
    acc::CloudSettingsState state = memory.take<acc::CloudSettingsState>(*editor_key).value_or(acc::CloudSettingsState{});
    state.working_copy = acc::CloudCopy{0, fleet, fleet};
    // A test of this account under way, its probe already answered.
    auto cell = std::make_shared<browser::JobResultCell<browser::ProbeResult>>();
    cell->put(browser::ProbeResult(
        std::string("Connected: bucket \"fleet-logs\" is reachable and these credentials can list it.")));
    state.storage_test.bucket = fleet.bucket;
    state.storage_test.running = cell;
    memory.insert(*editor_key, std::move(state));
    const Image picture = own_frames(language, draw);
    keep(picture, name);
    std::string drawn;
    for (const DrawnRun& run : drawn_runs(*ImGui::GetDrawData())) drawn += run.text + "\n";
    EXPECT_NE(drawn.find(sentence), std::string::npos) << name << "\n" << drawn;
    EXPECT_NE(drawn.find("\"fleet-logs\""), std::string::npos) << name << "\n" << drawn;
    auto after = memory.take<acc::CloudSettingsState>(*editor_key);
    ASSERT_TRUE(after) << name;
    EXPECT_FALSE(after->storage_test.running) << name << ": the answer was taken";
    ASSERT_TRUE(after->storage_test.message) << name << ": the box stays until it is answered";
    EXPECT_EQ(after->storage_test.message->icon, 1) << name;
    memory.insert(*editor_key, std::move(*after));
    haldora::cloud_windows::forget_window_state(*app_->context, haldora::cloud_windows::cloud_settings_window_id());
  }
}

// The same window on the Mobile and FTP Settings pages, each with a stored
// entry opened: the mobile form's APN, time-out and time source rows, the
// FTP form's name / IP address choice, mode, type and port.
TEST_F(Screens, MobileAndFtpPagesWithAWorkingCopy) {
  namespace acc = haldora::editors::cloud::look::accounts;
  haldora_model::accounts::MobileAccount office = acc::new_mobile_account();
  office.label = "Office SIM";
  office.use_apn = 1;
  office.apn = "internet.example";
  office.user = "fleet";
  office.password = "sim-secret";
  haldora_model::accounts::FtpAccount depot = acc::new_ftp_account();
  depot.label = "Depot FTP";
  depot.server_name = "ftp.depot.example";
  depot.user = "logger";
  depot.password = "ftp-secret";
  for (const std::uint8_t kind : {0, 1}) {
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      const std::string name = std::string(kind == 0 ? "30_cloud_settings_mobile" : "30_cloud_settings_ftp") +
                               suffix + ".png";
      haldora_model::accounts::AccountStore store;
      store.mobile_settings = {office};
      store.ftp_accounts = {depot};
      haldora::cloud_windows::CloudWindows windows;
      haldora::editors::cloud::look::popups::request_editor_page(*app_->context, acc::page_of_kind(kind));
      const auto draw = [&] { haldora::cloud_windows::cloud_settings_window(app_->context, windows, store); };
      own_frames(language, draw, 1);
      const auto editor_key = haldora::cloud_windows::cloud_settings_editor_key(*app_->context);
      ASSERT_TRUE(editor_key) << name;
      auto& memory = app_->context->memory();
      acc::CloudSettingsState state =
          memory.take<acc::CloudSettingsState>(*editor_key).value_or(acc::CloudSettingsState{});
      if (kind == 0)
        state.working_copy = acc::MobileCopy{0, office, office};
      else
        state.working_copy = acc::FtpCopy{0, depot, depot};
      memory.insert(*editor_key, std::move(state));
      const Image picture = own_frames(language, draw);
      keep(picture, name);
      const auto at =
          haldora::common::stored_dialog_position(*app_->context, haldora::cloud_windows::cloud_settings_window_id());
      ASSERT_TRUE(at) << name;
      const int x = static_cast<int>(at->x) + 1, y = static_cast<int>(at->y) + 1 + 30;
      EXPECT_GT(share_near(picture, {x + 360, y + 28, 120, 6}, {41, 73, 95}, 6), 0.95) << name << ": title band";
      // The label box holds the entry's label in dark text.
      EXPECT_GT(share_dark(picture, {x + 160 + 120, y + 25 + 32, 100, 12}), 0.01) << name << ": label box";
      haldora::cloud_windows::forget_window_state(*app_->context, haldora::cloud_windows::cloud_settings_window_id());
    }
  }
}

// Without a page request (the cloud windows' way): the tab strip over the
// pages, and with nothing edited the list takes the editor panel's room.
TEST_F(Screens, CloudSettingsTabsWithTheWideList) {
  namespace acc = haldora::editors::cloud::look::accounts;
  constexpr std::uint64_t kId = 0x5154;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "30_cloud_settings_tabs.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "30_cloud_settings_tabs_zh.png"}}) {
    haldora_model::accounts::AccountStore store;
    store.mobile_settings = {acc::new_mobile_account(), acc::new_mobile_account()};
    store.mobile_settings[0].label = "Office SIM";
    store.mobile_settings[1].label = "Road SIM";
    haldora::editors::winforms::ModalWindow frame;
    frame.content_size = {509.0f, 348.0f};
    const Image picture = own_frames(language, [&] {
      frame.title = haldora::i18n::tr("Cloud Settings");
      haldora::editors::winforms::run_modal_window(*app_->context, kId, frame, [&](haldora::gui::DrawArea& area) {
        acc::show_mobile_ftp_form(app_->context, area, store, acc::kNoPageRequest);
      });
    });
    keep(picture, name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, kId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x) + 1, y = static_cast<int>(at->y) + 1 + 30;
    // The list reaches past the place of the hidden editor panel.
    EXPECT_GT(share_near(picture, {x + 300, y + 150, 150, 100}, {255, 255, 255}, 3), 0.95) << name;
    EXPECT_GT(share_dark(picture, {x + 4, y + 2, 150, 16}), 0.01) << name << ": the tab captions";
  }
}

}  // namespace
