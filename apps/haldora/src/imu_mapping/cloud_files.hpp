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
// The store of that source (the shared one without a source); the cloud
// folder check looks for the key that unlocks a logger's login there.
std::optional<haldora_model::credential_store::CredentialStore> credential_store_for_keys();

// ----- Cloud folder check

// What the configuration sync found, as the write road tells it.
CloudCheckResult check_result_of(cloud_sync::CloudSyncStatus status);
// Starts looking in the logger's cloud folder for the patched bytes on a
// thread of its own, with copies of the serial, the accounts and the model;
// a new cloud_check cell takes its result. False when no thread could be
// started.
bool start_cloud_check(ImuMappingSession& session, const std::vector<std::uint8_t>& bytes);
// Fills an empty cloud check hook with start_cloud_check.
void install_cloud_check_step(ImuStepHooks& hooks);

// ----- Cloud overwrite

// Replaces the cloud copy (the old one kept as a backup first, then the
// upload and its read-back) and gives the backup's name or the failure. It
// runs on the overwrite's own thread and is given nothing of the session.
using CloudReplace = std::function<CloudOverwriteResult(const CloudOverwriteRequest&)>;
// The program's replace; empty (the default): every overwrite fails with
// kNoCloudReplace.
void set_cloud_replace(CloudReplace replace);
// The program's replace: the configuration sync's, which keeps the old copy
// as a backup, uploads the new one and reads it back.
CloudOverwriteResult replace_through_cloud_sync(const CloudOverwriteRequest& request);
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
// The question after an overwrite: the update confirmed, or the logger
// updated without the cloud, with a retry and a save for the bucket owner.
ChoicePrompt cloud_outcome_prompt(const CloudOverwriteResult& result, const ImuWriteOutcome& outcome);
// Fills the empty overwrite hooks with the three above.
void install_cloud_overwrite_step(ImuStepHooks& hooks);
// The log's form of an overwrite result: Ok("backup") or Err("text"), with
// quotes, backslashes and control characters escaped.
std::string debug_text(const CloudOverwriteResult& result);

}  // namespace haldora::imu_mapping

namespace haldora::cloud_sync {

// The check's body on its own thread: the configuration's cloud settings,
// the logger's folder and config.zvc there, looked at with the login found
// for the bucket; the finding goes into the cell, then the GUI is asked to
// repaint. A check that throws is reported as a folder it cannot look at.
void cloud_folder_check(std::vector<std::uint8_t> configuration, std::string serial,
                        std::vector<haldora_model::accounts::CloudAccount> accounts, std::uint8_t model,
                        gui::GuiContextHandle gui, std::shared_ptr<imu_mapping::CloudCheckCell> cell,
                        std::optional<haldora_model::credential_store::CredentialStore> store);

}  // namespace haldora::cloud_sync
