#include "editors/cloud/look/popups/popups.hpp"

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <utility>

#include "editors/cloud/keys/keys.hpp"
#include "editors/cloud/look/accounts/editor.hpp"
#include "editors/cloud/look/accounts/state.hpp"
#include "editors/cloud/secret_text.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"

namespace haldora::editors::cloud::look::popups {

namespace wf = winforms;
using haldora_model::credential_store::CredentialStore;

namespace {

constexpr std::uint32_t kMaxInterval = std::numeric_limits<std::uint32_t>::max();

// A control's caption in the text the popup shows (the kit translates it);
// the view keeps the literal by reference, so each is made once.
void caption(designer::FormView& view, std::string_view control, std::string_view text) {
  static thread_local std::set<std::string, std::less<>> literals;
  const std::string& literal = *literals.insert(nlohmann::json(std::string(text)).dump()).first;
  view = designer::with_property_text(std::move(view), control, "Text", literal);
}

// A check box whose caption is longer than its stored box (the upload
// switch, the FTP form's sleep box): the box runs to the form's right
// margin, where nothing stands beside it.
void wide_switch(designer::FormView& view, std::string_view control) {
  ImRect box = designer::control_rect(view, control);
  box.Max.x = std::max(box.Max.x, view.area.Min.x + view.stored_size[0] - 12.0f);
  view.rect_overrides[std::string(control)] = box;
}

// A scope of `area` that takes no input unless `enabled`.
gui::DrawArea scope_of(gui::DrawArea& area, bool enabled, std::string_view salt) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id(salt));
  if (!enabled) scope.disable();
  return scope;
}

// `control` at the left edge of `row`'s place, wide enough for a long
// caption.
void move_to_row(designer::FormView& view, std::string_view control, std::string_view row) {
  const ImRect place = designer::control_rect(view, row);
  const float x = view.area.Min.x + 12.0f;
  view.rect_overrides[std::string(control)] = ImRect({x, place.Min.y}, {x + 220.0f, place.Max.y});
}

bool flag_box(const designer::FormView& view, gui::DrawArea& area, std::string_view name, std::uint8_t& flag) {
  bool on = flag != 0;
  if (!designer::check_box(view, area, name, on)) return false;
  flag = on ? 1 : 0;
  return true;
}

bool interval_box(const designer::FormView& view, gui::DrawArea& area, std::string_view name, std::uint32_t& value) {
  const gui::AreaInputScope input(area);
  return wf::numeric_box_u32(view, area, name, value, 1, kMaxInterval);
}

// The combo over `choices`; true when the user chose an item (with
// `reselect` also the current one again), `chosen` then holds it.
bool choice_combo(gui::DrawArea& area, const designer::FormView& view, std::string_view control,
                  const Choices& choices, bool reselect, std::optional<std::uint64_t>& chosen) {
  std::vector<wf::ComboItem<std::optional<std::uint64_t>>> items;
  items.reserve(choices.items.size());
  for (const ChoiceItem& item : choices.items) items.push_back({item.value, item.text});
  chosen = choices.current;
  const gui::AreaInputScope input(area);
  const bool picked =
      wf::combo_box_value_text(area, designer::control_rect(view, control), view.name, control, chosen, items, reselect);
  if (!picked) return false;
  return reselect || chosen != choices.current;
}

// A caption the form has no label for, greyed with the popup's other
// captions while the popup is not enabled.
void paint_label(gui::DrawArea& area, const ImRect& rect, std::string_view text) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  wf::paint_text_aligned(area, rect, i18n::tr(text), font, area.enabled() ? IM_COL32(0, 0, 0, 255) : wf::kDisabledText,
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));
}

bool page_button(const designer::FormView& view, gui::DrawArea& area, bool enabled, std::string_view control,
                 std::uint8_t page) {
  if (!look::named_button_scope(view, area, enabled, control)) return false;
  request_editor_page(area.context(), page);
  return true;
}

}  // namespace

FtpAccount default_ftp_account() { return accounts::new_ftp_account(); }

MobileAccount unused_mobile_settings() {
  MobileAccount settings;
  settings.no_communication_restart_timeout = 1;
  return settings;
}

Choices account_choices(std::span<const std::string> labels, const std::string& project_label) {
  Choices choices;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    choices.items.push_back({i, labels[i]});
    if (!choices.current && labels[i] == project_label) choices.current = i;
  }
  if (!choices.current) choices.items.push_back({std::nullopt, project_label});
  return choices;
}

Choices mobile_choices(const CloudUploadSettings& settings, std::span<const MobileAccount> list) {
  Choices choices;
  choices.items.push_back({std::nullopt, std::string(i18n::tr(kNotUsed))});
  for (std::size_t i = 0; i < list.size(); ++i) choices.items.push_back({i, list[i].label});
  if (settings.use_mobile == 0) return choices;
  const MobileAccount project = settings.mobile.value_or(MobileAccount{});
  for (std::size_t i = 0; i < list.size() && !choices.current; ++i) {
    if (list[i].label == project.label) choices.current = i;
  }
  for (std::size_t i = 0; i < list.size() && !choices.current; ++i) {
    if (haldora_model::accounts::same_account_entry(list[i], project)) choices.current = i;
  }
  if (!choices.current) {
    choices.items.push_back({list.size(), project.label});
    choices.current = list.size();
  }
  return choices;
}

void apply_cloud_account(CloudUploadSettings& settings, const CloudAccount& stored,
                         const std::optional<CredentialStore>& credentials, std::optional<std::string>& notice) {
  CloudAccount& account = settings.cloud;
  const bool was_encrypting = account.encrypt_pass != 0;
  SecretText old_key(account.aes_key);
  wipe_string(account.aes_key);
  account = stored;
  account.enabled = 1;
  if (account.aes_key.empty() && was_encrypting && account.s3_type != kGoogleCloudStorage) {
    account.encrypt_pass = 1;
    account.aes_key = std::string(old_key.view());
  }
  if (account.encrypt_pass != 0 && account.aes_key.empty()) {
    if (account.s3_type == kGoogleCloudStorage) {
      account.encrypt_pass = 0;
      notice.reset();
    } else if (auto text = keys::default_key_text(true, credentials)) {
      account.aes_key = std::move(*text);
      notice.reset();
    } else {
      notice = std::string(i18n::tr(text.error()));
    }
  }
}

void apply_ftp_account(CloudUploadSettings& settings, const FtpAccount& stored) {
  std::optional<FtpAccount>& ftp = settings.ftp;
  SecretText old_key(ftp ? std::string_view(ftp->aes_key) : std::string_view());
  const std::uint8_t old_flag = ftp ? ftp->encrypted_password : 0;
  if (ftp) wipe_string(ftp->aes_key);
  ftp = stored;
  // The key and the flag go together: a key put back without its flag
  // would show the box ticked while nothing is encrypted.
  if (ftp->aes_key.empty() && !old_key.empty()) {
    ftp->aes_key = std::string(old_key.view());
    ftp->encrypted_password = old_flag;
  }
}

void request_editor_page(gui::GuiContext& context, std::uint8_t page) {
  accounts::request_settings_page(context, page);
}

bool mobile_combo(gui::DrawArea& area, const designer::FormView& form, CloudUploadSettings& settings,
                  const std::vector<MobileAccount>* list) {
  static const std::vector<MobileAccount> kNone;
  const std::vector<MobileAccount>& entries = list != nullptr ? *list : kNone;
  const Choices choices = mobile_choices(settings, entries);
  std::optional<std::uint64_t> chosen;
  if (!choice_combo(area, form, "cbMobile", choices, false, chosen)) return false;
  if (!chosen) {
    settings.mobile = unused_mobile_settings();
    settings.use_mobile = 0;
    return true;
  }
  if (*chosen >= entries.size()) return false;  // the project's own entry
  settings.mobile = entries[*chosen];
  settings.use_mobile = 1;
  return true;
}

namespace {

// Puts the default key for `on` into the account's key text and its flag; a
// key that cannot be made leaves both and says why.
template <class Flag>
void set_default_key(std::string& aes_key, Flag& flag, bool on, const std::optional<CredentialStore>& credentials,
                     std::optional<std::string>& notice) {
  auto text = keys::default_key_text(on, credentials);
  if (!text) {
    notice = std::string(i18n::tr(text.error()));
    return;
  }
  wipe_string(aes_key);
  aes_key = std::move(*text);
  flag = on ? 1 : 0;
  notice.reset();
}

}  // namespace

void toggle_cloud_encryption(CloudAccount& account, bool on, const std::optional<CredentialStore>& credentials,
                             std::optional<std::string>& notice) {
  if (account.s3_type == kGoogleCloudStorage) {
    wipe_string(account.aes_key);
    account.encrypt_pass = 0;
    notice.reset();
    return;
  }
  set_default_key(account.aes_key, account.encrypt_pass, on, credentials, notice);
}

void toggle_ftp_encryption(FtpAccount& account, bool on, const std::optional<CredentialStore>& credentials,
                           std::optional<std::string>& notice) {
  set_default_key(account.aes_key, account.encrypted_password, on, credentials, notice);
}

designer::FormView popup_view(std::string_view form, gui::DrawArea& area) {
  const auto [w, h] = common::stored_form_size(form);
  const ImVec2 at = area.rect().Min;
  return designer::form(form, ImRect(at, {at.x + w, at.y + h}), {w, h});
}

designer::FormView s3_view(gui::DrawArea& area) {
  designer::FormView view = popup_view(kS3Form, area);
  caption(view, "chbEnable", "Enable Cloud Storage (AWS, GCS)");
  wide_switch(view, "chbEnable");
  caption(view, "chbAutoUpdate", "Automatic Firmware Update");
  caption(view, "chbKeepOnDevice", "Keep Log Files On Device");
  caption(view, "chbUploadAll", "Upload All Files Before Sleep");
  caption(view, "chbEncryptCredentials", "Encrypt AWS Credentials");
  caption(view, "label11", "Send Status Time (sec)");
  caption(view, "label12", "Check Config Time (sec)");
  for (std::string_view hidden : {"btnShowWifi", "cbWifi", "tbWifi", "label8", "cbEncryption", "lblJson",
                                  "chbUploadLogs"}) {
    view.visible_overrides[std::string(hidden)] = false;
  }
  // The firmware interval has no row of its own in the stored form: it
  // takes the row under the configuration interval, with its label.
  const ImRect config = designer::control_rect(view, "tbConfigCheckTime");
  const ImRect firmware(config.Min.x, config.Max.y + 4.0f, config.Max.x, config.Max.y + 4.0f + config.GetHeight());
  view.visible_overrides["tbFirmwareCheckTime"] = true;
  view.rect_overrides["tbFirmwareCheckTime"] = firmware;
  // The longer captions get rows of their own: the firmware switch takes
  // the hidden upload-logs row, the encryption box the start of its row.
  move_to_row(view, "chbAutoUpdate", "chbUploadLogs");
  move_to_row(view, "chbEncryptCredentials", "chbEncryptCredentials");

  return view;
}

designer::FormView ftp_view(gui::DrawArea& area) {
  designer::FormView view = popup_view(kFtpForm, area);
  caption(view, "chbEnableFtp", "Store data to FTP");
  wide_switch(view, "chbEnableFtp");
  caption(view, "chbAutoUpdate", "Automatic Firmware Update");
  caption(view, "chbUploadBeforeSleep", "Upload All Files Before Sleep");
  wide_switch(view, "chbUploadBeforeSleep");
  caption(view, "chbEncryptCredentials", "Encrypt Credentials");
  caption(view, "label14", "Send Status Time (sec)");
  caption(view, "label15", "Check Config Time (sec)");
  caption(view, "label16", "Check Firmware Time (sec)");
  // The longest interval caption runs past the stored column of boxes: the
  // three interval boxes start a little further right, ending where they did.
  for (std::string_view box : {"tbStatusTime", "tbCheckConfig", "tbFirmwareTime"}) {
    ImRect rect = designer::control_rect(view, box);
    rect.Min.x += 14.0f;
    view.rect_overrides[std::string(box)] = rect;
  }
  for (std::string_view hidden : {"btnOk", "btnShowWifi", "cbWifi", "tbWifi", "label3", "chbResume", "tbAeskey"}) {
    view.visible_overrides[std::string(hidden)] = false;
  }
  move_to_row(view, "chbAutoUpdate", "chbResume");
  move_to_row(view, "chbEncryptCredentials", "chbEncryptCredentials");

  return view;
}

void s3_popup(gui::DrawArea& area, CloudUploadSettings& settings, const PopupInput& input) {
  const designer::FormView view = s3_view(area);
  const ImRect firmware = designer::control_rect(view, "tbFirmwareCheckTime");
  CloudAccount& account = settings.cloud;
  gui::DrawArea scope = scope_of(area, input.enabled, "s3-popup");
  static const std::vector<CloudAccount> kNoClouds;
  const std::vector<CloudAccount>& stored = input.cloud_accounts != nullptr ? *input.cloud_accounts : kNoClouds;
  std::vector<std::string> labels;
  labels.reserve(stored.size());
  for (const CloudAccount& a : stored) labels.push_back(a.label);

  std::optional<std::uint64_t> chosen;
  if (choice_combo(scope, view, "cbS3", account_choices(labels, account.label), true, chosen) && input.enabled &&
      chosen && *chosen < stored.size()) {
    apply_cloud_account(settings, stored[*chosen], input.credentials, input.notice);
    input.changed = true;
  }
  if (mobile_combo(scope, view, settings, input.mobile_settings) && input.enabled) input.changed = true;
  paint_label(scope, ImRect(designer::control_rect(view, "label12").Min.x + 3.0f, firmware.Min.y,
                           firmware.Min.x - 2.0f, firmware.Max.y),
              "Check Firmware (sec)");
  if (interval_box(view, scope, "tbConfigCheckTime", account.configuration_check_time) && input.enabled) {
    input.changed = true;
  }
  if (interval_box(view, scope, "tbFirmwareCheckTime", account.firmware_check_time) && input.enabled) {
    input.changed = true;
  }
  if (interval_box(view, scope, "tbStatusCheckTime", account.status_send_time) && input.enabled) input.changed = true;
  if (flag_box(view, scope, "chbAutoUpdate", account.automatic_firmware_update)) input.changed = true;
  if (flag_box(view, scope, "chbKeepOnDevice", account.keep_log_files_on_device)) input.changed = true;
  if (flag_box(view, scope, "chbUploadAll", account.upload_all_logs_before_sleep)) input.changed = true;
  if (!input.google) {
    bool on = account.encrypt_pass != 0;
    const bool active = input.enabled && account.lock_encryption_selection == 0;
    if (accounts::encrypt_credentials_check_box(active, view, scope, on)) {
      toggle_cloud_encryption(account, on, input.credentials, input.notice);
      input.changed = true;
    }
  }
  page_button(view, scope, input.enabled, "btnShowAws", accounts::kCloudPage);
  page_button(view, scope, input.enabled, "btnShowMobile", accounts::kMobilePage);
}

void ftp_popup(gui::DrawArea& area, CloudUploadSettings& settings, const PopupInput& input) {
  const designer::FormView view = ftp_view(area);
  gui::DrawArea scope = scope_of(area, input.enabled, "ftp-popup");
  if (mobile_combo(scope, view, settings, input.mobile_settings) && input.enabled) input.changed = true;

  static const std::vector<FtpAccount> kNoFtp;
  const std::vector<FtpAccount>& stored = input.ftp_accounts != nullptr ? *input.ftp_accounts : kNoFtp;
  std::vector<std::string> labels;
  labels.reserve(stored.size());
  for (const FtpAccount& a : stored) labels.push_back(a.label);
  const std::string project_label = settings.ftp ? settings.ftp->label : std::string();
  std::optional<std::uint64_t> chosen;
  if (choice_combo(scope, view, "cbFtp", account_choices(labels, project_label), false, chosen) && input.enabled &&
      chosen && *chosen < stored.size()) {
    apply_ftp_account(settings, stored[*chosen]);
    input.changed = true;
  }

  // Without an FTP account the popup shows the default record; what is
  // changed in it is not kept.
  FtpAccount shown = settings.ftp ? FtpAccount{} : default_ftp_account();
  FtpAccount& ftp = settings.ftp ? *settings.ftp : shown;
  bool edited = false;
  edited = interval_box(view, scope, "tbCheckConfig", ftp.configuration_check_time) || edited;
  edited = interval_box(view, scope, "tbFirmwareTime", ftp.firmware_check_time) || edited;
  edited = interval_box(view, scope, "tbStatusTime", ftp.status_send_time) || edited;
  edited = flag_box(view, scope, "chbAutoUpdate", ftp.automatic_firmware_update) || edited;
  edited = flag_box(view, scope, "chbUploadBeforeSleep", ftp.upload_all_logs_before_sleep) || edited;
  // The box shows the flag itself: a key text alone (left from an earlier
  // account) encrypts nothing.
  bool on = ftp.encrypted_password != 0;
  if (accounts::encrypt_credentials_check_box(input.enabled, view, scope, on)) {
    toggle_ftp_encryption(ftp, on, input.credentials, input.notice);
    edited = true;
  }
  if (edited && input.enabled && settings.ftp) input.changed = true;
  if (!settings.ftp) wipe_string(shown.aes_key);
  page_button(view, scope, input.enabled, "btnShowFtp", accounts::kFtpPage);
  page_button(view, scope, input.enabled, "btnShowMobile", accounts::kMobilePage);
}

}  // namespace haldora::editors::cloud::look::popups

namespace haldora::editors::cloud::look::accounts {

bool encrypt_credentials_check_box(bool enabled, const designer::FormView& form, gui::DrawArea& area, bool& flag) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id("chbEncryptCredentials"));
  if (!enabled) scope.disable();
  bool shown = flag;
  if (!designer::check_box(form, scope, "chbEncryptCredentials", shown) || !enabled || !scope.enabled()) return false;
  flag = shown;
  return true;
}

}  // namespace haldora::editors::cloud::look::accounts
