#pragma once
// The S3 and FTP upload panes of the project tree: each switches its
// upload on and off, copies the first stored account in when the project
// has none, hosts its cloud popup and says when both uploads are on. Both
// return whether the project changed in this frame.

#include <cstdint>
#include <optional>
#include <string>

#include "editors/cloud/look/storage_test.hpp"
#include "editors/triggers/look/storage_controls.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora_model/credential_store.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::storage::look {

inline constexpr std::string_view kFtpWithAws = "FTP not allowed when using AWS";
inline constexpr std::string_view kAwsWithFtp = "AWS not allowed when using FTP";

struct UploadPaneInput {
  const haldora_model::accounts::AccountStore* accounts = nullptr;  // none: no stored account
  const std::optional<haldora_model::credential_store::CredentialStore>& credentials;
  bool editable = true;
  // Where "Publish to Cloud…" leaves its account (S3 pane; none: no button).
  triggers::look::PublicationRequest* publication = nullptr;
};

// What a pane keeps in the GUI memory between frames.
struct UploadPaneState {
  std::optional<std::string> notice;  // a credential key's failure
  std::optional<std::string> conflict;
  bool conflict_shown = false;  // the both-on notice was given for this spell
  cloud::look::StorageTestState test;
};
std::uint64_t upload_pane_state_key(const gui::DrawArea& area, bool ftp);

// Editor 16.
bool s3_upload_pane(gui::DrawArea& area, haldora_model::project::ProjectGeneral& general, const UploadPaneInput& in);
// Editor 17.
bool ftp_upload_pane(gui::DrawArea& area, haldora_model::project::ProjectGeneral& general, const UploadPaneInput& in);

}  // namespace haldora::editors::storage::look
