#pragma once
// The project's cloud upload popups: the cloud storage popup ("FormS3Pop")
// and the FTP popup ("FormFTPPopup"). Both only choose among the stored
// accounts and copy the chosen one into the project; the "..." buttons ask
// the Cloud Settings editor for the page where accounts are made. Nothing
// is kept between frames: the combos are worked out from the project and
// the store each frame, and every edit goes straight into the project.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_model/credential_store.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::cloud::look::popups {

using haldora_model::accounts::CloudAccount;
using haldora_model::accounts::FtpAccount;
using haldora_model::accounts::MobileAccount;
// The project's cloud part: the cloud account copy, the FTP and mobile
// copies with their in-use flags.
using CloudUploadSettings = haldora_model::project::ProjectGeneral;

inline constexpr std::string_view kS3Form = "FormS3Pop";
inline constexpr std::string_view kFtpForm = "FormFTPPopup";
inline constexpr std::string_view kNotUsed = "Not Used";
inline constexpr std::uint8_t kGoogleCloudStorage = 2;

// What the host hands a popup for one frame.
struct PopupInput {
  bool enabled = false;  // the popup's enable box is ticked
  bool& changed;
  std::optional<std::string>& notice;
  const std::vector<CloudAccount>* cloud_accounts = nullptr;
  const std::vector<FtpAccount>* ftp_accounts = nullptr;
  const std::vector<MobileAccount>* mobile_settings = nullptr;
  const std::optional<haldora_model::credential_store::CredentialStore>& credentials;
  // The cloud storage popup: the project's account had type 2 when the
  // frame began.
  bool google = false;
};

// The FTP record a project without an FTP account shows, and the one an
// FTP switched off leaves: no texts, 300 s intervals, port 21, passive FTP.
FtpAccount default_ftp_account();
// The mobile settings of "Not Used".
MobileAccount unused_mobile_settings();

// One combo entry: a stored entry's list index (none: the "none" item).
struct ChoiceItem {
  std::optional<std::uint64_t> value;
  std::string text;
  friend bool operator==(const ChoiceItem&, const ChoiceItem&) = default;
};
struct Choices {
  std::vector<ChoiceItem> items;
  std::optional<std::uint64_t> current;
};
// The entries of cbS3 / cbFtp: one per stored account, and the project's
// label as a "none" item (current) when no stored label equals it.
Choices account_choices(std::span<const std::string> labels, const std::string& project_label);
// The entries of cbMobile: "Not Used", the stored settings, and the
// project's label (value = list size) when it is in use and matches none.
Choices mobile_choices(const CloudUploadSettings& settings, std::span<const MobileAccount> list);

// Copies a stored cloud account into the project: encryption that was on
// stays on with its key when the copy has none (not for Google Cloud
// Storage), and encryption asked for without a key gets the default key.
void apply_cloud_account(CloudUploadSettings& settings, const CloudAccount& stored,
                         const std::optional<haldora_model::credential_store::CredentialStore>& credentials,
                         std::optional<std::string>& notice);
// Copies a stored FTP account; a copy without a key text keeps the
// project's key text and encryption flag together.
void apply_ftp_account(CloudUploadSettings& settings, const FtpAccount& stored);

// Leaves the Cloud Settings editor's page byte (0 Mobile, 2 FTP Settings,
// 3 Cloud Storage) for its next frame, replacing an earlier one.
void request_editor_page(gui::GuiContext& context, std::uint8_t page);

// cbMobile of both popups; true when the project changed.
bool mobile_combo(gui::DrawArea& area, const designer::FormView& form, CloudUploadSettings& settings,
                  const std::vector<MobileAccount>* list);

// The toggles of "Encrypt Credentials": the new state asked for.
void toggle_cloud_encryption(haldora_model::accounts::CloudAccount& account, bool on,
                             const std::optional<haldora_model::credential_store::CredentialStore>& credentials,
                             std::optional<std::string>& notice);
void toggle_ftp_encryption(FtpAccount& account, bool on,
                           const std::optional<haldora_model::credential_store::CredentialStore>& credentials,
                           std::optional<std::string>& notice);

// The popups' forms laid into `area` at their stored sizes, with the
// captions and visibilities the popups show (the hosts draw the rest of
// each form from the same view).
designer::FormView popup_view(std::string_view form, gui::DrawArea& area);
designer::FormView s3_view(gui::DrawArea& area);
designer::FormView ftp_view(gui::DrawArea& area);
// The popups' controls for one frame.
void s3_popup(gui::DrawArea& area, CloudUploadSettings& settings, const PopupInput& input);
void ftp_popup(gui::DrawArea& area, CloudUploadSettings& settings, const PopupInput& input);

}  // namespace haldora::editors::cloud::look::popups

namespace haldora::editors::cloud::look::accounts {
// chbEncryptCredentials in a scope that is inactive unless `enabled`; true
// when clicked (the flag then holds the state asked for).
bool encrypt_credentials_check_box(bool enabled, const designer::FormView& form, gui::DrawArea& area, bool& flag);
}  // namespace haldora::editors::cloud::look::accounts
