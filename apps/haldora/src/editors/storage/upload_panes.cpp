/*
 * Draws the S3 and FTP upload panes over the project's general settings and returns whether the
 * switch or the popup changed them. Each pane copies its state out of the GUI memory, handles the
 * switch first, then shows the account, runs the popup and the notices, and stores the state again
 * at the end. Switching on fills in the first stored account when the project has none, or goes
 * back off and asks for the accounts page when none is stored. The two panes keep separate state,
 * and each warns when the other upload is on too.
 */
#include "editors/storage/upload_panes.hpp"

#include <imgui_internal.h>

#include <utility>

#include "cloud_windows/pending_notice.hpp"
#include "editors/cloud/keys/keys.hpp"
#include "editors/cloud/look/accounts/state.hpp"
#include "editors/cloud/look/popups/popups.hpp"
#include "editors/cloud/secret_text.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage::look {

namespace popups = cloud::look::popups;
namespace pc = triggers::look;
using haldora_model::project::ProjectGeneral;

namespace {

// Returns a copy, so changes made during a frame last only if the pane inserts the state again
// before it returns.
UploadPaneState read_state(gui::DrawArea& area, std::uint64_t key) {
  return area.memory().get_or_insert_with<UploadPaneState>(key, [] { return UploadPaneState{}; });
}

// A read-only text box of the form showing `text`.
void shown_text(const designer::FormView& view, gui::DrawArea& area, std::string_view control,
                std::string_view text) {
  // Only this child is disabled, which makes the box read-only without affecting the pane's other
  // controls.
  gui::DrawArea scope = area.child(area.rect(), area.make_id(control));
  scope.disable();
  // The text box wants a string it can edit; the copy is thrown away, so the project's text cannot
  // change through it.
  std::string copy(text);
  (void)designer::text_box(view, scope, control, copy, false);
}

// The both-on notice: given once while both uploads stay on, asked again
// after one of them went off.
void conflict_notice(UploadPaneState& state, bool both, std::string_view text) {
  // With both on for three frames the text is set in the first only, so a dismissed notice does
  // not come straight back. One frame with either upload off arms it again.
  if (!both) {
    state.conflict_shown = false;
    return;
  }
  if (state.conflict_shown) return;
  state.conflict = std::string(i18n::tr(text));
  state.conflict_shown = true;
}

void show_notices(gui::DrawArea& area, std::uint64_t key, UploadPaneState& state) {
  // Both may be up at once: the conflict stands above the notice.
  cloud_windows::show_pending_notice(area.context(), key, state.notice, [&] {
    // The xor gives the conflict notice a key different from the other notice's, so the two are
    // tracked apart under one pane key.
    cloud_windows::show_pending_notice(area.context(), key ^ 0x636f6e666c696374ull, state.conflict);
  });
}

// Null when no accounts were supplied, which the panes treat like an empty list. Otherwise it
// points into `in.accounts`, so it must not be kept beyond the frame.
const std::vector<haldora_model::accounts::CloudAccount>* cloud_list(const UploadPaneInput& in) {
  return in.accounts != nullptr ? &in.accounts->cloud_accounts : nullptr;
}
const std::vector<haldora_model::accounts::FtpAccount>* ftp_list(const UploadPaneInput& in) {
  return in.accounts != nullptr ? &in.accounts->ftp_accounts : nullptr;
}
const std::vector<haldora_model::accounts::MobileAccount>* mobile_list(const UploadPaneInput& in) {
  return in.accounts != nullptr ? &in.accounts->mobile_settings : nullptr;
}

}  // namespace

// The key comes from the area's own id function, so code that wants a pane's state has to ask with
// the area the pane is drawn in.
std::uint64_t upload_pane_state_key(const gui::DrawArea& area, bool ftp) {
  return area.make_id(ftp ? "ftp-upload-pane" : "s3-upload-pane");
}

// Avoid early returns in here: the state is a local copy that is stored on the last lines, and
// leaving before them would lose notices and the storage test's progress.
bool s3_upload_pane(gui::DrawArea& area, ProjectGeneral& general, const UploadPaneInput& in) {
  const std::uint64_t key = upload_pane_state_key(area, false);
  UploadPaneState state = read_state(area, key);
  const designer::FormView view = popups::s3_view(area);
  designer::static_controls(view, area, std::nullopt);
  auto& account = general.cloud;
  const bool google = account.s3_type == popups::kGoogleCloudStorage;
  bool changed = false;

  if (pc::cloud_storage_switch(in.editable, view, area, account.enabled)) {
    changed = true;
    const auto* stored = cloud_list(in);
    // A label of nothing but spaces counts as no account. A project that already has a labelled
    // account keeps it when the switch goes on.
    if (account.enabled != 0 && fenwyr_core::unicode::trim(account.label).empty()) {
      if (stored == nullptr || stored->empty()) {
        // Nothing to upload to yet: the switch stays off and the editor
        // opens where an account is made.
        account.enabled = 0;
        popups::request_editor_page(area.context(), cloud::look::accounts::kCloudPage);
      } else {
        popups::apply_cloud_account(general, stored->front(), in.credentials, state.notice);
      }
    }
    // Runs after an account may have been applied above, so it looks at the resulting fields, and
    // skips when the switch was turned back off. An existing key is kept; if no default key can be
    // had, the reason becomes the pane's notice.
    if (account.enabled != 0 && account.encrypt_pass != 0 && account.aes_key.empty() &&
        account.s3_type != popups::kGoogleCloudStorage) {
      if (auto text = cloud::keys::default_key_text(true, in.credentials)) {
        account.aes_key = std::move(*text);
      } else {
        state.notice = std::string(i18n::tr(text.error()));
      }
    }
  }
  shown_text(view, area, "tbLabel", account.label);
  shown_text(view, area, "tbBucket", account.bucket);

  // The notice is lent to the popup and taken back afterwards, so a text set by the switch
  // handling above still reaches show_notices.
  std::optional<std::string> popup_notice = std::move(state.notice);
  popups::PopupInput input{account.enabled != 0 && in.editable, changed, popup_notice, cloud_list(in),
                           ftp_list(in), mobile_list(in), in.credentials, google};
  popups::s3_popup(area, general, input);
  state.notice = std::move(popup_notice);

  // Checked after the switch and the popup, so it judges the settings as they stand at the end of
  // this frame.
  conflict_notice(state, account.enabled != 0 && general.use_ftp != 0, kAwsWithFtp);

  if (in.publication != nullptr) {
    // Beside the status interval, under the form's last row.
    const ImRect form = designer::control_rect(view, "");
    // Both buttons sit 6 below the form and are 23 high. For a form starting at x = 0 the test
    // button spans 12 to 132 and the publish button 140 to 282, leaving a gap of 8.
    const float top = form.Max.y + 6.0f;
    const ImRect test_rect({form.Min.x + 12.0f, top}, {form.Min.x + 132.0f, top + 23.0f});
    const ImRect publish_rect({form.Min.x + 140.0f, top}, {form.Min.x + 282.0f, top + 23.0f});
    gui::DrawArea scope = area.child(area.rect(), area.make_id("s3-publish"));
    if (!in.editable || account.enabled == 0) scope.disable();
    pc::publish_to_cloud(scope, test_rect, publish_rect, account, state.test, *in.publication);
  }
  // Outside the block above on purpose of order: a test already started is still polled in frames
  // where the buttons are disabled or not drawn.
  cloud::look::poll_storage_test(area.context(), area.make_id("s3-upload-test"), state.test);
  show_notices(area, key, state);
  // Comes last because the state is moved from here; the notices must be shown before it.
  area.memory().insert(key, std::move(state));
  return changed;
}

// Follows the same sequence as the S3 pane, without a storage test or a publish step. The same
// rule holds: the state has to be stored again before returning.
bool ftp_upload_pane(gui::DrawArea& area, ProjectGeneral& general, const UploadPaneInput& in) {
  const std::uint64_t key = upload_pane_state_key(area, true);
  UploadPaneState state = read_state(area, key);
  const designer::FormView view = popups::ftp_view(area);
  designer::static_controls(view, area, std::nullopt);
  bool changed = false;

  if (pc::ftp_switch(in.editable, view, area, general.use_ftp)) {
    changed = true;
    if (general.use_ftp != 0) {
      // The account may be absent altogether, so it is tested before its label. An account with a
      // label is left as it is, even when no accounts are stored.
      const bool has_account = general.ftp && !general.ftp->label.empty();
      const auto* stored = ftp_list(in);
      if (!has_account && (stored == nullptr || stored->empty())) {
        // The switch goes back off, yet `changed` stays true for this frame.
        general.use_ftp = 0;
        popups::request_editor_page(area.context(), cloud::look::accounts::kFtpPage);
      } else if (!has_account) {
        popups::apply_ftp_account(general, stored->front());
      }
    } else {
      // Switching off replaces the project's FTP account with the default one, unlike the S3 pane,
      // which leaves its account in place. The key is wiped first because the assignment would put
      // the old text out of reach.
      if (general.ftp) cloud::wipe_string(general.ftp->aes_key);
      general.ftp = popups::default_ftp_account();
    }
  }
  // Without an account the box is drawn empty.
  shown_text(view, area, "tbLabel", general.ftp ? std::string_view(general.ftp->label) : std::string_view());

  std::optional<std::string> popup_notice = std::move(state.notice);
  popups::PopupInput input{general.use_ftp != 0 && in.editable, changed, popup_notice, cloud_list(in),
                           ftp_list(in), mobile_list(in), in.credentials, false};
  popups::ftp_popup(area, general, input);
  state.notice = std::move(popup_notice);

  conflict_notice(state, general.use_ftp != 0 && general.cloud.enabled != 0, kFtpWithAws);
  show_notices(area, key, state);
  area.memory().insert(key, std::move(state));
  return changed;
}

}  // namespace haldora::editors::storage::look
