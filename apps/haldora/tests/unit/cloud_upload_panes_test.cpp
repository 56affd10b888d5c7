// The project's cloud upload popups and the S3 and FTP upload panes, and
// the item editor view's dispatch, in headless frames.

#include <gtest/gtest.h>

#include "testkit/gui/drawn_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editors/cloud/keys/keys.hpp"
#include "editors/cloud/look/accounts/editor.hpp"
#include "editors/cloud/look/popups/popups.hpp"
#include "editors/storage/upload_panes.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/credential_store.hpp"
#include "project/item_editor_view.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace cloud_upload_panes_test {

namespace cs = haldora_model::credential_store;
namespace popups = haldora::editors::cloud::look::popups;
namespace accounts = haldora::editors::cloud::look::accounts;
namespace sl = haldora::editors::storage::look;
namespace hp = haldora::project;
using haldora::gui::DrawArea;
using haldora_model::accounts::CloudAccount;
using haldora_model::accounts::FtpAccount;
using haldora_model::accounts::MobileAccount;
using haldora_model::project::Project;
using haldora_model::project::ProjectGeneral;

// Both directions hand back a copy of the input and ignore the second argument, so a key written
// to the temporary folder is read back byte for byte. Neither method can fail, which means a
// failure seen in these tests comes from the store or the panes and not from the protector.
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

// Builds an account that does not ask for encryption and has no key unless the caller says so. The
// settings left alone here, such as the enabled flag, keep the defaults of CloudAccount, so tests
// that need an enabled project switch it on themselves.
CloudAccount cloud(std::string label, std::uint8_t type = 0, std::string key = {}, std::uint8_t encrypt = 0) {
  CloudAccount a;
  a.label = std::move(label);
  // The parameter was moved from on the line above, so the bucket name has to be built from the
  // member.
  a.bucket = "bucket-" + a.label;
  a.s3_type = type;
  a.aes_key = std::move(key);
  a.encrypt_pass = encrypt;
  // Two tests depend on this number. One deletes its digits in the interval box (600, 60, 6), the
  // other first sets the project to 42 and looks for 600 to prove that the account was copied
  // again.
  a.status_send_time = 600;
  return a;
}

// Starts from the pane's own default record, so an account made here differs from
// popups::default_ftp_account() just in the four fields set below. The key and its flag are
// independent arguments, which lets a test pair a key with a flag of 0.
FtpAccount ftp(std::string label, std::string key = {}, std::uint8_t encrypted = 0) {
  FtpAccount a = popups::default_ftp_account();
  a.label = std::move(label);
  a.server_name = "ftp.example";
  a.aes_key = std::move(key);
  a.encrypted_password = encrypted;
  return a;
}

// Each test gets a new fixture with its own folder, protector and headless harness, so keys and
// pane state do not carry over from one test to the next. The helpers split the work: some look at
// the key folder, the others draw frames and click controls by their name in the form.
class UploadTest : public ::testing::Test {
 protected:
  // Opens the folder again on each call. Stores opened one after another work on the same files,
  // so a test can pass one temporary store to the code under test and read the key back through
  // another.
  std::optional<cs::CredentialStore> store() const { return cs::open_store(dir / "keys", protector); }
  // Counts what lies in the key folder without opening a store. Tests use it to show that one
  // default key is shared by several operations, or that nothing was written.
  std::size_t stored_keys() const { return cs::list_keys(dir / "keys").size(); }

  // One frame; the control rectangles of the pane's form come back.
  void frame(const std::function<void(DrawArea&)>& body) { ui.frame(body); }
  // Draws a frame that holds just the form's view and asks it for the control's rectangle, so the
  // pane under test does not run in that frame. A form name other than kS3Form is looked up in the
  // FTP form.
  ImRect rect_of(std::string_view form, std::string_view control) {
    ImRect out;
    ui.frame([&](DrawArea& area) {
      const auto view = form == popups::kS3Form ? popups::s3_view(area) : popups::ftp_view(area);
      out = haldora::editors::designer::control_rect(view, control);
    });
    return out;
  }
  // Clicks 6 pixels in from the left edge at half height, which hits the square of a check box
  // even when its caption makes the control wide. The mouse is then parked near the far corner and
  // one more frame is drawn, so the next step does not start with the pointer on the control.
  void click_box(std::string_view form, std::string_view control, const std::function<void(DrawArea&)>& body) {
    const ImRect r = rect_of(form, control);
    ui.click({r.Min.x + 6.0f, r.GetCenter().y}, body);
    ui.headless().move_mouse({790.0f, 590.0f});
    ui.frame(body);
  }
  // Takes the request out of the context's memory, so asking twice gives the page once and then
  // nullopt. That lets a test check two clicks in a row without the first request showing up in
  // the second check.
  std::optional<std::uint8_t> page_request() {
    return ui.context().memory().take<std::uint8_t>(accounts::kPageRequestId);
  }

  // Declared first and therefore destroyed last: the protector and the harness below are gone
  // before the folder object is.
  testkit::TempDir dir;
  std::shared_ptr<const cs::KeyProtector> protector = std::make_shared<PlainProtector>();
  testkit::gui::FormHarness ui;
};

TEST_F(UploadTest, ComboItemsMatchLabelsByteForByte) {
  const std::vector<std::string> labels{"Fleet", "Depot"};
  // "Depot" is the second label, so the current choice is index 1 and no item is added.
  const auto known = popups::account_choices(labels, "Depot");
  EXPECT_EQ(known.items.size(), 2u);
  EXPECT_EQ(known.current, std::optional<std::uint64_t>(1));
  // "fleet" differs from "Fleet" by case alone and still counts as unknown. It is appended as a
  // third item that carries no index, so the box can show the project's label although no stored
  // account stands behind it.
  const auto unknown = popups::account_choices(labels, "fleet");
  ASSERT_EQ(unknown.items.size(), 3u);
  EXPECT_EQ(unknown.items[2], (popups::ChoiceItem{std::nullopt, "fleet"}));
  EXPECT_EQ(unknown.current, std::nullopt);
  EXPECT_EQ(popups::account_choices({}, "").items, (std::vector<popups::ChoiceItem>{{std::nullopt, ""}}));

  ProjectGeneral general;
  MobileAccount sim;
  sim.label = "SIM A";
  sim.apn = "internet";
  EXPECT_EQ(popups::mobile_choices(general, {}).items,
            (std::vector<popups::ChoiceItem>{{std::nullopt, "Not Used"}}));
  general.use_mobile = 1;
  general.mobile = sim;
  auto own = popups::mobile_choices(general, {});
  EXPECT_EQ(own.items.size(), 2u);
  EXPECT_EQ(own.current, std::optional<std::uint64_t>(0));  // the project's own entry, past the (empty) list
  MobileAccount renamed = sim;
  // The list entry has another label but the same settings, and index 0 is expected. With one
  // entry in the list the project's own entry would sit at index 1, so 0 shows that the entry was
  // matched by its settings and not by its label.
  renamed.label = "Other name";
  const std::vector<MobileAccount> list{renamed};
  EXPECT_EQ(popups::mobile_choices(general, list).current, std::optional<std::uint64_t>(0));
}

// Runs one table through apply_cloud_account. The rules it holds down: a copy without a key takes
// over the project's key and flag, a copy with a key brings its own, type 2 ends up without
// encryption or key, and an account that asks for encryption with no key at hand gets the store's
// default key.
TEST_F(UploadTest, ChoosingACloudAccountKeepsOrMakesTheCredentialKey) {
  struct Case {
    std::string name;
    CloudAccount before;
    CloudAccount stored;
    bool with_store;
    std::uint8_t encrypt;
    std::string key;  // "<new>": the store's new default key
    bool notice;
  };
  const std::vector<Case> cases = {
      {"keeps encryption over a copy without key", cloud("old", 0, "aa", 1), cloud("new"), true, 1, "aa", false},
      {"takes the copy's own key", cloud("old", 0, "aa", 1), cloud("new", 0, "bb", 1), true, 1, "bb", false},
      {"Google Cloud Storage stays unencrypted", cloud("old", 0, "aa", 1), cloud("gcs", 2), true, 0, "", false},
      {"Google asking for encryption without key", cloud("old"), cloud("gcs", 2, "", 1), true, 0, "", false},
      {"asking without key gets the default key", cloud("old"), cloud("new", 0, "", 1), true, 1, "<new>", false},
      {"no store: the copy as it is and a notice", cloud("old"), cloud("new", 0, "", 1), false, 1, "", true},
  };
  // The cases share one key folder, and the order does not matter because just the fifth case
  // makes a key.
  for (const Case& c : cases) {
    ProjectGeneral general;
    general.cloud = c.before;
    std::optional<std::string> notice;
    const auto credentials = c.with_store ? store() : std::nullopt;
    popups::apply_cloud_account(general, c.stored, credentials, notice);
    EXPECT_EQ(general.cloud.label, c.stored.label) << c.name;
    // The helper leaves the flag at its default, so the 1 comes from the call: choosing an account
    // also switches the upload on.
    EXPECT_EQ(general.cloud.enabled, 1) << c.name;
    EXPECT_EQ(general.cloud.encrypt_pass, c.encrypt) << c.name;
    // The placeholder is resolved after the call, since the default key does not exist before it.
    // The other rows name their key text directly and do not touch the store here.
    const std::string expected = c.key == "<new>" ? cs::read_key_text(*store(), "Key1") : c.key;
    EXPECT_EQ(general.cloud.aes_key, expected) << c.name;
    EXPECT_EQ(notice.has_value(), c.notice) << c.name;
  }
  // One key after six cases: the rows that already had a key, the Google rows and the row without
  // a store wrote nothing.
  EXPECT_EQ(stored_keys(), 1u);
}

// The key text and its flag travel as a pair, because the flag tells how the stored password is to
// be read. Mixing the old key with the new flag, or the other way round, would leave a record that
// cannot be interpreted.
TEST_F(UploadTest, ChoosingAnFtpAccountRestoresTheKeyTogetherWithItsFlag) {
  ProjectGeneral general;
  general.ftp = ftp("old", "cafe", 1);
  popups::apply_ftp_account(general, ftp("new"));
  EXPECT_EQ(general.ftp->label, "new");
  EXPECT_EQ(general.ftp->aes_key, "cafe");
  EXPECT_EQ(general.ftp->encrypted_password, 1);
  // The project now holds "cafe" with flag 1 from the call before. The incoming account has a key
  // of its own, so both values are replaced and the flag drops to 0 instead of staying at 1.
  popups::apply_ftp_account(general, ftp("third", "beef", 0));
  EXPECT_EQ(general.ftp->aes_key, "beef");
  EXPECT_EQ(general.ftp->encrypted_password, 0);
}

TEST_F(UploadTest, EncryptToggleFollowsTheProviderAndTheStore) {
  CloudAccount account = cloud("a");
  // Starts with a leftover text so that the check below proves a successful toggle clears the
  // notice, not merely that it sets none.
  std::optional<std::string> notice = "old";
  popups::toggle_cloud_encryption(account, true, store(), notice);
  EXPECT_EQ(account.encrypt_pass, 1);
  EXPECT_EQ(account.aes_key, cs::read_key_text(*store(), "Key1"));
  EXPECT_EQ(notice, std::nullopt);
  popups::toggle_cloud_encryption(account, false, store(), notice);
  EXPECT_EQ(account.encrypt_pass, 0);
  EXPECT_EQ(account.aes_key, "");
  // Without a store the fields stay and the notice says why.
  popups::toggle_cloud_encryption(account, true, std::nullopt, notice);
  EXPECT_EQ(account.encrypt_pass, 0);
  EXPECT_EQ(notice, "The credential key store is not available.");
  // Starts with a key and the flag already set. Asking for encryption on this provider switches it
  // off and drops "aa", and also clears the notice that the call without a store left behind.
  CloudAccount google = cloud("g", 2, "aa", 1);
  popups::toggle_cloud_encryption(google, true, store(), notice);
  EXPECT_EQ(google.encrypt_pass, 0);
  EXPECT_EQ(google.aes_key, "");
  EXPECT_EQ(notice, std::nullopt);
  FtpAccount f = ftp("f");
  popups::toggle_ftp_encryption(f, true, store(), notice);
  EXPECT_EQ(f.encrypted_password, 1);
  EXPECT_EQ(f.aes_key, cs::read_key_text(*store(), "Key1"));
  // The cloud account and the FTP account were both given "Key1". Had the second request made a
  // key of its own, the folder would hold two.
  EXPECT_EQ(stored_keys(), 1u);
}

// The upload switches read as the panes name them, in the language shown,
// and their captions stay whole inside the form.
TEST_F(UploadTest, SwitchCaptionsInBothLanguages) {
  const std::optional<cs::CredentialStore> credentials = store();
  haldora_model::accounts::AccountStore empty;
  ProjectGeneral general;
  const sl::UploadPaneInput input{&empty, credentials, true, nullptr};
  struct Case {
    haldora::i18n::UiLanguage language;
    const char* s3;
    const char* ftp;
  };
  for (const Case& c : {Case{haldora::i18n::UiLanguage::English, "Enable Cloud Storage (AWS, GCS)", "Store data to FTP"},
                        Case{haldora::i18n::UiLanguage::Chinese, "启用云存储（AWS、GCS）", "将数据存储到 FTP"}}) {
    // Lives for one turn of the loop, so the former language is back before the next case sets its
    // own.
    const haldora::i18n::LanguageGuard language(c.language);
    for (const bool ftp_pane : {false, true}) {
      const auto pane = [&](DrawArea& area) {
        (void)(ftp_pane ? sl::ftp_upload_pane(area, general, input) : sl::s3_upload_pane(area, general, input));
      };
      // The pane is drawn once before the frame whose text is examined, so the check reads a
      // settled second frame and not the very first one.
      ui.frame(pane);
      const auto runs = testkit::gui::drawn_runs(ui.frame(pane));
      const std::string_view wanted = ftp_pane ? c.ftp : c.s3;
      const auto run = std::ranges::find_if(runs, [&](const auto& r) { return r.text == wanted; });
      ASSERT_NE(run, runs.end()) << wanted << "\n" << testkit::gui::describe(runs);
      EXPECT_EQ(run->cut_right, 0.0f) << wanted;
    }
  }
}

// With nothing to copy, a click on the switch must not leave an upload enabled with an empty
// account. The flag stays at 0 and the pane asks for the account editor's matching page instead,
// FTP or cloud.
TEST_F(UploadTest, EnablingWithoutStoredAccountsOpensTheEditorPage) {
  const std::optional<cs::CredentialStore> credentials = store();
  haldora_model::accounts::AccountStore empty;
  ProjectGeneral general;
  bool changed = false;
  const sl::UploadPaneInput input{&empty, credentials, true, nullptr};
  auto ftp_pane = [&](DrawArea& area) { changed |= sl::ftp_upload_pane(area, general, input); };
  click_box(popups::kFtpForm, "chbEnableFtp", ftp_pane);
  EXPECT_EQ(general.use_ftp, 0);
  EXPECT_EQ(page_request(), std::optional<std::uint8_t>(accounts::kFtpPage));
  auto s3_pane = [&](DrawArea& area) { changed |= sl::s3_upload_pane(area, general, input); };
  click_box(popups::kS3Form, "chbEnable", s3_pane);
  EXPECT_EQ(general.cloud.enabled, 0);
  EXPECT_EQ(page_request(), std::optional<std::uint8_t>(accounts::kCloudPage));
}

// Walks the switch through on and off. On copies entry 0 of the stored list; off does not empty
// the optional but puts the default record there, so code that reads general.ftp after switching
// off still finds a value.
TEST_F(UploadTest, EnablingCopiesTheFirstStoredAccountAndClearingLeavesTheDefaultRecord) {
  const std::optional<cs::CredentialStore> credentials = store();
  haldora_model::accounts::AccountStore stored;
  stored.ftp_accounts = {ftp("Depot"), ftp("Other")};
  // Asks for encryption but carries no key, which is the combination that makes the pane fetch the
  // default key from the store.
  CloudAccount first = cloud("Fleet", 0, "", 1);
  stored.cloud_accounts = {first, cloud("Second")};
  ProjectGeneral general;
  const sl::UploadPaneInput input{&stored, credentials, true, nullptr};
  bool changed = false;
  // A click takes several frames, and the frames after the change report nothing. Collecting with
  // |= keeps the one true result; a plain assignment would lose it.
  auto ftp_pane = [&](DrawArea& area) { changed |= sl::ftp_upload_pane(area, general, input); };
  click_box(popups::kFtpForm, "chbEnableFtp", ftp_pane);
  EXPECT_TRUE(changed);
  EXPECT_EQ(general.use_ftp, 1);
  ASSERT_TRUE(general.ftp.has_value());
  EXPECT_EQ(general.ftp->label, "Depot");
  click_box(popups::kFtpForm, "chbEnableFtp", ftp_pane);
  EXPECT_EQ(general.use_ftp, 0);
  EXPECT_EQ(general.ftp, popups::default_ftp_account());

  auto s3_pane = [&](DrawArea& area) { changed |= sl::s3_upload_pane(area, general, input); };
  click_box(popups::kS3Form, "chbEnable", s3_pane);
  EXPECT_EQ(general.cloud.enabled, 1);
  EXPECT_EQ(general.cloud.label, "Fleet");
  // The stored account asks for encryption: the default key went in.
  EXPECT_EQ(general.cloud.aes_key, cs::read_key_text(*credentials, "Key1"));
}

// The notice belongs to the moment when both uploads come to be on, not to the state itself. The
// test dismisses it, shows that further frames stay quiet, and then leaves and enters the state
// again to see it return.
TEST_F(UploadTest, BothUploadsOnGiveTheNoticeOnce) {
  const std::optional<cs::CredentialStore> credentials = store();
  ProjectGeneral general;
  general.cloud = cloud("Fleet");
  general.cloud.enabled = 1;
  general.use_ftp = 1;
  general.ftp = ftp("Depot");
  const sl::UploadPaneInput input{nullptr, credentials, true, nullptr};
  std::uint64_t key = 0;
  auto pane = [&](DrawArea& area) {
    // The key depends on the draw area, so it can be worked out only inside a frame. It is carried
    // out through the captured variable for the reads that follow.
    key = sl::upload_pane_state_key(area, true);
    sl::ftp_upload_pane(area, general, input);
  };
  ui.frame(pane);
  auto state = ui.context().memory().read<sl::UploadPaneState>(key);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->conflict, std::optional<std::string>("FTP not allowed when using AWS"));
  // Dismissed: it does not come back while both stay on.
  state->conflict.reset();
  // read() handed out a copy, so clearing the text in it changes nothing for the pane until the
  // copy is written back under the same key.
  ui.context().memory().insert(key, *state);
  for (int i = 0; i < 3; ++i) ui.frame(pane);
  EXPECT_EQ(ui.context().memory().read<sl::UploadPaneState>(key)->conflict, std::nullopt);
  // One went off and on again: asked again.
  general.cloud.enabled = 0;
  // This frame is needed: the pane has to see the cloud upload off once. Without it the two
  // assignments would cancel out between frames and the pane would notice no change.
  ui.frame(pane);
  general.cloud.enabled = 1;
  ui.frame(pane);
  EXPECT_TRUE(ui.context().memory().read<sl::UploadPaneState>(key)->conflict.has_value());
}

// Clicks through the controls with the popup's first setting at false. A stored account is
// supplied, so the combo would have something to choose if it reacted. The whole settings record
// is compared afterwards, so a silent change to a field without its own check is caught too.
TEST_F(UploadTest, ADisabledPopupIsInert) {
  const std::optional<cs::CredentialStore> credentials = store();
  ProjectGeneral general;
  general.cloud = cloud("Fleet");
  const ProjectGeneral before = general;
  bool changed = false;
  std::optional<std::string> notice;
  const std::vector<CloudAccount> stored{cloud("Other")};
  auto popup = [&](DrawArea& area) {
    popups::s3_popup(area, general,
                     {false, changed, notice, &stored, nullptr, nullptr, credentials, false});
  };
  for (std::string_view control : {"chbAutoUpdate", "chbEncryptCredentials", "btnShowAws", "btnShowMobile"}) {
    click_box(popups::kS3Form, control, popup);
  }
  const ImRect combo = rect_of(popups::kS3Form, "cbS3");
  ui.click(combo.GetCenter(), popup);
  // Aims 8 pixels below the combo, where the first row of an open list would be. If the disabled
  // combo had opened, this click would choose "Other".
  ui.click({combo.GetCenter().x, combo.Max.y + 8.0f}, popup);
  EXPECT_FALSE(changed);
  EXPECT_EQ(general, before);
  EXPECT_EQ(page_request(), std::nullopt);
  // The click on the encryption box would have made the default key, so an empty folder shows that
  // the click did not get as far as the store.
  EXPECT_EQ(stored_keys(), 0u);
}

TEST_F(UploadTest, EnabledPopupTogglesEncryptionAndAsksForPages) {
  const std::optional<cs::CredentialStore> credentials = store();
  ProjectGeneral general;
  general.cloud = cloud("Fleet");
  general.cloud.enabled = 1;
  bool changed = false;
  std::optional<std::string> notice;
  auto popup = [&](DrawArea& area) {
    popups::s3_popup(area, general, {true, changed, notice, nullptr, nullptr, nullptr, credentials, false});
  };
  click_box(popups::kS3Form, "chbEncryptCredentials", popup);
  EXPECT_TRUE(changed);
  EXPECT_EQ(general.cloud.encrypt_pass, 1);
  EXPECT_EQ(general.cloud.aes_key, cs::read_key_text(*credentials, "Key1"));
  click_box(popups::kS3Form, "btnShowMobile", popup);
  EXPECT_EQ(page_request(), std::optional<std::uint8_t>(accounts::kMobilePage));
  // Locked: shown, not changed.
  general.cloud.lock_encryption_selection = 1;
  // Cleared so that the flag speaks for the click on the locked box alone; the earlier click had
  // already set it.
  changed = false;
  click_box(popups::kS3Form, "chbEncryptCredentials", popup);
  EXPECT_FALSE(changed);
  EXPECT_EQ(general.cloud.encrypt_pass, 1);
}

// The interval box stores while the user types, so the test follows the value through each stage
// of editing. A text that is empty or 0 leaves the last accepted number in place.
TEST_F(UploadTest, IntervalZeroIsIgnoredAndAValidOneStored) {
  const std::optional<cs::CredentialStore> credentials = store();
  ProjectGeneral general;
  general.cloud = cloud("Fleet");
  general.cloud.enabled = 1;
  bool changed = false;
  std::optional<std::string> notice;
  auto popup = [&](DrawArea& area) {
    popups::s3_popup(area, general, {true, changed, notice, nullptr, nullptr, nullptr, credentials, false});
  };
  const ImRect box = rect_of(popups::kS3Form, "tbStatusCheckTime");
  ui.click(box.GetCenter(), popup);
  // The click in the middle may leave the caret anywhere in the text. End puts it behind the last
  // digit, so that the Backspaces below remove digits from the right.
  ui.headless().press_key(ImGuiKey_End);
  ui.frame(popup);
  ui.headless().release_key(ImGuiKey_End);
  ui.frame(popup);
  // Five presses for three digits: 600 becomes 60, then 6, then an empty box, and the rest find
  // nothing to delete. Press and release each get a frame, because the library sees a key only
  // through its state at the start of a frame.
  for (int i = 0; i < 5; ++i) {
    ui.headless().press_key(ImGuiKey_Backspace);
    ui.frame(popup);
    ui.headless().release_key(ImGuiKey_Backspace);
    ui.frame(popup);
  }
  // Each shorter text that is still a number was stored on the way: "6".
  const std::uint32_t cleared = general.cloud.status_send_time;
  EXPECT_EQ(cleared, 6u);
  ui.headless().type("0");
  ui.frame(popup);
  ui.frame(popup);
  EXPECT_EQ(general.cloud.status_send_time, cleared) << "0 is not an interval";
  ui.headless().type("7");
  ui.frame(popup);
  ui.frame(popup);
  EXPECT_EQ(general.cloud.status_send_time, 7u);
  EXPECT_TRUE(changed);
}

// ---- the item editor view ----------------------------------------------------

Project routed_project() {
  using haldora_model::buses::InterfaceKind;
  // Builds the smallest project that the editors can be routed through. Tests reach into it by
  // position, so the order matters: Channels is interfaces[0], Custom is interfaces[1] and CAN FD
  // is interfaces[2].
  Project project;
  haldora_model::project::ProjectInterface channels;
  channels.kind = InterfaceKind::Channels;
  // The sensors are on: a form opened on a sensor that is off switches it
  // on, which is a change of its own.
  haldora_model::buses::InputSettings inputs;
  inputs.accelerometer = haldora_model::buses::AccelerometerSettings{16, -16, 100, 0, 0};
  inputs.gyroscope = haldora_model::buses::GyroscopeSettings{250, -250, 100};
  inputs.orientation = haldora_model::buses::OrientationSettings{100, 0, 0};
  inputs.imu_configuration = haldora_model::buses::ImuConfiguration{};
  channels.settings = inputs;
  haldora_model::project::ProjectInterface custom;
  custom.kind = InterfaceKind::Custom;
  custom.settings = haldora_model::buses::CustomSettings{};
  haldora_model::project::ProjectInterface can_fd;
  can_fd.kind = InterfaceKind::CANFD;
  // Number 1 and not 0, so that a CAN item with index 1 is found while index 0 is a missing item.
  can_fd.index = 1;
  can_fd.settings = haldora_model::buses::BusSettings{};
  project.interfaces = {channels, custom, can_fd};
  return project;
}

// Editors 7 and 8 edit the Custom interface of the project itself: what OK
// commits is in the project and reported as a change on that frame only.
TEST_F(UploadTest, OutputBusAndDeviceChannelsEditTheCustomInterface) {
  const std::optional<cs::CredentialStore> credentials = store();
  // The harness owns the context, so the handle gets a deleter that does nothing. An ordinary
  // deleter would destroy the context a second time.
  haldora::gui::GuiContextHandle jobs(&ui.context(), [](haldora::gui::GuiContext*) {});
  Project project = routed_project();
  hp::ItemEditorContext context{{8, 0}, project, {2, 2, 2, true, 1}, jobs, nullptr, 1, true, {}, nullptr,
                                credentials, nullptr};
  int changes = 0;
  const auto body = [&](DrawArea& area) {
    // Pins the form to a fixed place so that the click positions below can be written as sums. The
    // value 11 in them is this 10 plus one pixel, followed by the offset inside the form.
    area.set_cursor({10.0f, 10.0f});
    hp::draw_item_editor(area, context);
    // Counts frames that report a change. A click spans several frames, so a total of exactly 1
    // shows that the report is not repeated.
    changes += context.changed ? 1 : 0;
    haldora::bus_editor::widgets::take_shared_form_flag(area.context());
  };
  // Fetches the settings anew on each call instead of keeping a reference, since committing a form
  // may replace what the variant holds.
  const auto custom = [&]() -> const haldora_model::buses::CustomSettings& {
    return std::get<haldora_model::buses::CustomSettings>(project.interfaces[1].settings);
  };
  frame(body);
  ui.click({30.0f, 11.0f + 40.0f + 8.0f}, body);  // RTC
  EXPECT_EQ(changes, 0) << "nothing before OK";
  ui.click({11.0f + 132.0f + 37.0f, 11.0f + 106.0f + 11.0f}, body);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(custom().internal_parameter_messages.size(), 1u);
  const auto& rtc = custom().internal_parameter_messages[0];
  EXPECT_EQ(rtc.name, std::optional<std::string>("RTC"));
  ASSERT_EQ(rtc.channels.size(), 1u);
  EXPECT_EQ(rtc.channels[0].parameter_type, 11);
  EXPECT_FALSE(rtc.can0 || rtc.can1 || rtc.can2 || rtc.can3);

  // The output bus form commits its default identifiers on OK, the device
  // channel stays.
  changes = 0;
  // The same context is pointed at another editor, as happens when the user moves to another item
  // while the project stays open.
  context.item = {7, 0};
  frame(body);
  ui.click({11.0f + 167.0f + 37.0f, 11.0f + 104.0f + 11.0f}, body);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(custom().triggered_messages.size(), 4u);
  // The identifiers run on with the position: message 0 gets 0x201 and trigger 0x101, message 3
  // gets 0x204 and 0x104. All four go out on the first CAN line alone.
  for (std::size_t k = 0; k < 4; ++k) {
    const auto& m = custom().triggered_messages[k];
    EXPECT_EQ(m.identifier, 0x201u + k);
    EXPECT_EQ(m.trigger_identifier, 0x101u + k);
    EXPECT_TRUE(m.can0 && !m.can1 && !m.can2 && !m.can3) << k;
  }
  EXPECT_EQ(custom().triggered_messages[0].name, std::optional<std::string>("Firmware"));
  EXPECT_EQ(custom().internal_parameter_messages.size(), 1u);
}

TEST_F(UploadTest, ItemEditorViewRoutesEveryEditorAndNamesMissingItems) {
  const std::optional<cs::CredentialStore> credentials = store();
  haldora::editors::triggers::TriggersFamily triggers;
  haldora_model::accounts::AccountStore stored;
  haldora::gui::GuiContextHandle jobs(&ui.context(), [](haldora::gui::GuiContext*) {});
  struct Case {
    std::uint8_t editor;
    std::uint8_t index;
    bool empty_project;
    std::optional<std::string> missing;
  };
  std::vector<Case> cases;
  // Editors 0 to 18 without 11 give eighteen items that must be found. Editor 10 needs index 1,
  // the number of the one CAN FD interface in the project; the others use index 0.
  for (std::uint8_t editor = 0; editor <= 18; ++editor) {
    if (editor == 11) continue;
    cases.push_back({editor, editor == 10 ? std::uint8_t{1} : std::uint8_t{0}, false, std::nullopt});
  }
  // Five items that are not there, with the name each must report. Two of them use an empty
  // project, the other three ask for a number that the routed project lacks.
  cases.push_back({0, 0, true, "CHANNELS0 bus"});
  cases.push_back({6, 1, false, "CHANNELS1 bus"});
  cases.push_back({8, 2, false, "CUSTOM2 bus"});
  cases.push_back({9, 0, true, "Custom bus"});
  cases.push_back({10, 0, false, "CAN0 bus"});  // only CAN FD 1 exists
  for (const Case& c : cases) {
    Project project = c.empty_project ? Project{} : routed_project();
    const Project before = project;
    hp::ItemEditorContext context{{c.editor, c.index}, project, {2, 2, 2, true, 1}, jobs, &triggers, 1, true, {},
                                  &stored, credentials, nullptr};
    // Several frames, because opening an editor must not count as an edit, neither at once nor
    // when its state has been set up.
    for (int i = 0; i < 3; ++i) {
      ui.frame([&](DrawArea& area) { hp::draw_item_editor(area, context); });
      EXPECT_FALSE(context.changed) << int(c.editor) << " frame " << i;
    }
    EXPECT_EQ(context.missing, c.missing) << int(c.editor);
    if (c.missing) {
      EXPECT_EQ(project.interfaces, before.interfaces) << int(c.editor);
    }
  }
  // The context keeps just the item's name. The sentence is put together here, in the language in
  // force at the time of the call.
  EXPECT_EQ(hp::missing_item_text("CHANNELS0 bus"), "This project has no CHANNELS0 bus.");
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(hp::missing_item_text("CHANNELS0 bus"), "此项目没有 CHANNELS0 bus。");
}

// A CAN item opens the bus's own form, a CAN FD interface of that number
// too; the custom bus item its periodic messages. Neither draws the event
// messages, which the dock's event messages panes keep.
TEST_F(UploadTest, CanAndCustomBusItemsOpenTheirBusEditors) {
  const std::optional<cs::CredentialStore> credentials = store();
  haldora::gui::GuiContextHandle jobs(&ui.context(), [](haldora::gui::GuiContext*) {});
  Project project = routed_project();
  struct Case {
    std::uint8_t editor;
    std::uint8_t index;
    std::vector<std::string> shown;
  };
  // The custom bus row lists no text that must appear; for it the test checks what must be absent.
  for (const Case& c : {Case{10, 1, {"Settings", "HW Filters"}}, Case{9, 0, {}}}) {
    hp::ItemEditorContext context{{c.editor, c.index}, project, {2, 2, 2, true, 1}, jobs, nullptr, 1, true, {},
                                  nullptr, credentials, nullptr};
    const auto body = [&](DrawArea& area) { hp::draw_item_editor(area, context); };
    ui.frame(body);
    const auto runs = testkit::gui::drawn_runs(ui.frame(body));
    const std::string drawn = testkit::gui::describe(runs);
    for (const std::string& text : c.shown) {
      EXPECT_TRUE(std::ranges::any_of(runs, [&](const auto& r) { return r.text == text; })) << text << "\n" << drawn;
    }
    EXPECT_FALSE(context.missing) << int(c.editor);
    // The event messages' response column is not there.
    EXPECT_EQ(drawn.find("Expected response"), std::string::npos) << drawn;
    // "HW Filters" is part of the CAN form, so finding it here would mean the custom bus item had
    // been routed to the wrong editor.
    if (c.editor == 9) {
      EXPECT_EQ(drawn.find("HW Filters"), std::string::npos) << drawn;
    }
  }
}

TEST_F(UploadTest, CustomBusChannelsListTheInputsInOrder) {
  Project project = routed_project();
  // A reference into the project itself, so the edits below, including the one after the cache is
  // filled, change what the list is built from.
  auto& inputs = std::get<haldora_model::buses::InputSettings>(project.interfaces[0].settings);
  inputs.analog.push_back({});
  inputs.analog.back().input_number = 2;
  inputs.digital.push_back({});
  inputs.digital.back().input_number = 1;
  // A value other than 0 adds the "Accelerometer IMPACT" entry after the three axes.
  inputs.accelerometer->impact = 1;
  // Without a gyroscope the list goes straight from the accelerometer to the orientation, leaving
  // no gap or placeholder.
  inputs.gyroscope.reset();
  inputs.gnss_items = {{0, 3, 0}, {0, 3, 0}};
  std::vector<std::string> names;
  for (const auto& c : hp::custom_bus_channels(project)) names.push_back(c.text);
  const std::vector<std::string> head{"TimeStamp",       "RTC",
                                      "ADC 2",           "Digital 1",
                                      "Accelerometer X", "Accelerometer Y",
                                      "Accelerometer Z", "Accelerometer IMPACT",
                                      "Orientation PITCH", "Orientation ROLL",
                                      "Orientation YAW", haldora_model::project::gnss_item_name(3)};
  // Guards the slice on the next line, which would run past the end of a shorter list. The list
  // may be longer; only its first twelve names are compared.
  ASSERT_GE(names.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + head.size()), head);

  // The cached list is made again only when what it lists changed.
  hp::ChannelListCache cache;
  const auto* first = &hp::cached_custom_bus_channels(cache, project, 1);
  // Copied as a number, because the pointer may refer to a list that the cache rebuilds further
  // down.
  const std::size_t size = first->size();
  EXPECT_EQ(&hp::cached_custom_bus_channels(cache, project, 1), first);
  inputs.digital.push_back({});
  EXPECT_EQ(hp::cached_custom_bus_channels(cache, project, 1).size(), size + 1);
}

}  // namespace cloud_upload_panes_test

namespace cloud_upload_panes_test {

// Drawing the trigger pane fills in what a project left open. A missing name comes from the
// position counted from one, so entry 2 becomes "Trigger 3", while a name already there is kept.
TEST_F(UploadTest, TriggerPaneThroughTheViewNamesTriggersByPosition) {
  const std::optional<cs::CredentialStore> credentials = store();
  haldora::editors::triggers::TriggersFamily triggers;
  haldora::gui::GuiContextHandle jobs(&ui.context(), [](haldora::gui::GuiContext*) {});
  Project project = routed_project();
  project.triggers.resize(3);
  project.triggers[1].name = "Named";
  hp::ItemEditorContext context{{12, 0}, project, {}, jobs, &triggers, 1, true, {}, nullptr, credentials, nullptr};
  ui.frame([&](DrawArea& area) { hp::draw_item_editor(area, context); });
  EXPECT_EQ(project.triggers[0].name, std::optional<std::string>("Trigger 1"));
  EXPECT_EQ(project.triggers[1].name, std::optional<std::string>("Named"));
  EXPECT_EQ(project.triggers[2].name, std::optional<std::string>("Trigger 3"));
  EXPECT_TRUE(project.triggers[2].description.has_value());
}

}  // namespace cloud_upload_panes_test

namespace cloud_upload_panes_test {

// The centre of row `i` of a combo's open list under `box`.
ImVec2 list_row(const ImRect& box, int i) { return {box.GetCenter().x, box.Max.y + 1.0f + 13.0f * i + 6.5f}; }

TEST_F(UploadTest, ChoosingTheSameAccountAgainCopiesItAgainAndNotUsedResetsMobile) {
  const std::optional<cs::CredentialStore> credentials = store();
  const std::vector<CloudAccount> stored{cloud("Fleet")};
  MobileAccount sim;
  sim.label = "SIM";
  sim.apn = "internet";
  // Differs from the 1 that the reset record carries, so the last check can tell a real reset from
  // settings that were left alone.
  sim.no_communication_restart_timeout = 30;
  const std::vector<MobileAccount> mobiles{sim};
  ProjectGeneral general;
  general.cloud = cloud("Fleet");
  general.cloud.enabled = 1;
  // The label equals the stored one, so only this differing number can show whether choosing the
  // account again copied it.
  general.cloud.status_send_time = 42;
  general.mobile = sim;
  general.use_mobile = 1;
  bool changed = false;
  std::optional<std::string> notice;
  auto popup = [&](DrawArea& area) {
    popups::s3_popup(area, general, {true, changed, notice, &stored, nullptr, &mobiles, credentials, false});
  };
  const ImRect s3 = rect_of(popups::kS3Form, "cbS3");
  ui.click(s3.GetCenter(), popup);
  // Row 0 has its centre 7.5 pixels below the box: 1 for the border plus half of the 13 pixel row.
  ui.click(list_row(s3, 0), popup);
  EXPECT_TRUE(changed);
  EXPECT_EQ(general.cloud.status_send_time, 600u) << "copied again from the store";

  changed = false;
  const ImRect mobile = rect_of(popups::kS3Form, "cbMobile");
  ui.click(mobile.GetCenter(), popup);
  // The first row of this list is "Not Used", ahead of the stored mobile accounts.
  ui.click(list_row(mobile, 0), popup);
  EXPECT_TRUE(changed);
  EXPECT_EQ(general.use_mobile, 0);
  EXPECT_EQ(general.mobile, popups::unused_mobile_settings());
  EXPECT_EQ(general.mobile->no_communication_restart_timeout, 1u);
}

}  // namespace cloud_upload_panes_test
