#pragma once
// The cloud steps of an IMU mapping write that run off the GUI thread: the
// two file dialogs the cloud questions open (a save of the configuration for
// the bucket's owner, a credential key import) with the frame's step that
// applies their result, and the overwrite of the cloud copy after a verified
// write.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "haldora_model/credential_store.hpp"
#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping {

// ----- File dialogs

// The dialogs' job label.
inline constexpr std::string_view kCloudFileLabel = "Cloud configuration file";
inline constexpr std::string_view kImportedText = "Imported";
inline constexpr std::string_view kUnexpectedFileResult = "The cloud file operation returned an unexpected result.";

// Opens the save or import dialog of the request on a thread of its own; the
// thread sends one text: the save's "Saved ..." or "Could not save ...", an
// empty text when no file was chosen to save to, "Imported" after a key
// import or the import's failure. False (the request dropped) when the slot
// already holds a dialog or another dialog or job holds the busy slot.
bool start_cloud_file_dialog(CloudFileRequest request, const gui::GuiContextHandle& gui,
                             const file_picker::JobSlot<std::string>& slot);
// The frame's step for the session's file dialog: takes its result once,
// logs it, and resumes or drops the write it belongs to.
void poll_file_dialog(ImuMappingSession& session, gui::GuiContext* gui);
// Fills an empty file dialog hook with start_cloud_file_dialog on the
// session's slot.
void install_file_dialog_step(ImuStepHooks& hooks);

// Where a key import puts the key: the user's shared store unless replaced
// (an empty function puts it back). Asked on the GUI thread when an import
// starts.
using CredentialStoreSource = std::function<std::optional<haldora_model::credential_store::CredentialStore>()>;
void set_credential_store_source(CredentialStoreSource source);

// ----- Cloud overwrite

// Replaces the cloud copy (the old one kept as a backup first, then the
// upload and its read-back) and gives the backup's name or the failure. It
// runs on the overwrite's own thread and is given nothing of the session.
using CloudReplace = std::function<CloudOverwriteResult(const CloudOverwriteRequest&)>;
// The program's replace; empty (the default): every overwrite fails with
// kNoCloudReplace.
void set_cloud_replace(CloudReplace replace);
// The failure when no replace is set.
inline constexpr std::string_view kNoCloudReplace = "The cloud copy cannot be replaced from this program.";
// Runs the replace set above with the request (kNoCloudReplace without one).
CloudOverwriteResult replace_cloud_copy(const CloudOverwriteRequest& request);

// After a verified write: when the cloud folder held a different
// configuration and the written one is known, starts replacing the cloud
// copy with it; otherwise nothing happens.
void overwrite_cloud_copy(ImuMappingSession& session);
// Keeps the request as write_result (for the outcome question and a retry)
// and runs replace_cloud_copy on a thread of its own, its result landing in
// a new cloud_job cell; a running overwrite is left alone.
void start_cloud_overwrite(ImuMappingSession& session, CloudOverwriteRequest request);
// Fills the empty overwrite hooks with the two above.
void install_cloud_overwrite_step(ImuStepHooks& hooks);
// The log's form of an overwrite result: Ok("backup") or Err("text"), with
// quotes, backslashes and control characters escaped.
std::string debug_text(const CloudOverwriteResult& result);

}  // namespace haldora::imu_mapping
