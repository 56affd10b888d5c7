// The two file dialogs the cloud questions open, a save of the configuration
// for the bucket's owner and a credential key import, each on a thread of its
// own, and the frame's step that takes their result and resumes or drops the
// write they belong to.

#include <fmt/format.h>

#include <mutex>

#include "editors/cloud/keys/keys.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/cloud_files.hpp"

namespace haldora::imu_mapping {

namespace {

namespace keys = editors::cloud::keys;

std::mutex source_lock;
CredentialStoreSource& store_source() {
  static CredentialStoreSource source;
  return source;
}

// The dialog thread: the key file job shows the dialog and carries out the
// request; its result goes back as the one text of the slot.
void dialog_thread(file_picker::JobArgs<keys::CloudStepFileInput, std::string> args) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<keys::CloudStepFileResult>();
  keys::cloud_step_file_job({std::move(sender), {}, std::nullopt, std::move(args.inputs)});
  std::optional<keys::CloudStepFileResult> result = receiver.try_recv();
  args.busy.reset();
  if (!result) return;  // the poll tells "worker stopped"
  std::string text = std::visit(
      [](auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, keys::CloudStepImported>) {
          return std::string(kImportedText);
        } else if constexpr (std::is_same_v<T, keys::CloudStepFailed>) {
          return std::move(r.message);
        } else {
          return r.message.value_or(std::string());
        }
      },
      *result);
  args.ticket.release();
  args.sender.send(std::move(text));
}

file_picker::FileDialog dialog_for(CloudFileRequest::Kind kind, gui::GuiContext& gui) {
  file_picker::FileDialog dialog = file_picker::new_dialog(gui);
  if (kind == CloudFileRequest::Kind::SaveForBucketOwner) {
    dialog.title = "Save config.zvc for the bucket owner";
    dialog.file_name = "config.zvc";
    dialog.filters = {{"Logger configuration", {"zvc"}}};
  } else {
    dialog.title = "Import credential key";
    dialog.file_name.reset();
    dialog.filters = {{"Credential key", {"wck"}}};
  }
  return dialog;
}

// Drops the waiting write with the status of a result that fits nothing,
// written out in the language shown each time it is drawn.
void drop_write(ImuMappingSession& s, i18n::Text text) {
  cancel_pending_write(s);
  abort_write(s);
  s.status = status_of(kError, std::move(text));
}

// The question that opened the dialog comes back while its write still waits.
void ask_again(ImuMappingSession& s, const CloudFileRequest& request) {
  if (request.prompt && s.pending_write) s.choice_prompt = clone_prompt(*request.prompt);
}

// Whether the write the request was made for still waits and may be sent.
bool write_still_waits(const ImuMappingSession& s, const CloudFileRequest& request) {
  if (!request.write || !s.pending_write || *request.write != *s.pending_write) return false;
  return !s.staged || (!s.ticket_stale && write_request_still_valid(s, *s.staged));
}

// The owner uploads the saved copy; the logger gets the same bytes now.
void saved(ImuMappingSession& s, const CloudFileRequest& request) {
  if (!request.write) return;  // saved after a finished write
  if (!write_still_waits(s, request)) {
    drop_write(s, i18n::Text::tr(kSessionChanged));
    return;
  }
  log_line(s, "Chosen: write to logger only.");
  std::vector<std::uint8_t> bytes = std::move(s.pending_write->bytes);
  s.pending_write.reset();
  send_write(s, std::move(bytes));
}

// With the key the cloud folder can be looked at again.
void imported(ImuMappingSession& s, const CloudFileRequest& request) {
  if (!request.write) return;
  if (!write_still_waits(s, request)) {
    drop_write(s, i18n::Text::tr(kSessionChanged));
    return;
  }
  if (s.hooks.start_cloud_check && s.hooks.start_cloud_check(s, s.pending_write->bytes)) {
    s.status = status_of(kInformation, i18n::Text::tr("Checking the logger's cloud folder…"));
    return;
  }
  ask_again(s, request);
}

}  // namespace

bool start_cloud_file_dialog(CloudFileRequest request, const gui::GuiContextHandle& gui,
                             const file_picker::JobSlot<std::string>& slot) {
  if (!gui) return false;
  file_picker::FileDialog dialog = dialog_for(request.kind, *gui);
  // One dialog a slot; the slot only fills on this thread, so whether it
  // holds a job afterwards tells whether this call started the dialog.
  if (!slot.empty()) return false;
  keys::CloudStepFileInput input;
  input.save_dialog = request.kind == CloudFileRequest::Kind::SaveForBucketOwner;
  input.dialog = std::move(dialog);
  if (input.save_dialog) {
    input.save = keys::CloudStepSaveData{std::move(request.bytes), request.serial};
  } else {
    input.store = credential_store_for_keys();
  }
  file_picker::spawn_job(slot, gui, std::string(kCloudFileLabel), true, std::move(input), &dialog_thread);
  return !slot.empty();
}

std::optional<haldora_model::credential_store::CredentialStore> credential_store_for_keys() {
  std::lock_guard lock(source_lock);
  return store_source() ? store_source()() : haldora_model::credential_store::shared_store();
}

void set_credential_store_source(CredentialStoreSource source) {
  std::lock_guard lock(source_lock);
  store_source() = std::move(source);
}

void poll_file_dialog(ImuMappingSession& s, gui::GuiContext* gui) {
  auto polled = file_picker::poll_job_text(s.file_dialog_job, gui);
  if (!polled) return;
  std::optional<CloudFileRequest> request = std::exchange(s.file_dialog_request, std::nullopt);
  if (!*polled) {
    // The thread ended without a result (or never started).
    log_line(s, polled->error().english());
    drop_write(s, std::move(polled->error()));
    return;
  }
  const std::string& text = **polled;
  if (!request || request->counter != s.file_dialog_counter) {
    drop_write(s, i18n::Text::tr(kUnexpectedFileResult));
    return;
  }
  if (request->kind == CloudFileRequest::Kind::SaveForBucketOwner) {
    if (text == kImportedText) {
      drop_write(s, i18n::Text::tr(kUnexpectedFileResult));
    } else if (text.empty()) {
      ask_again(s, *request);  // no file chosen
    } else if (text.starts_with("Saved ")) {
      log_line(s, text);
      s.status = {kInformation, text};
      saved(s, *request);
    } else {
      log_line(s, text);
      s.status = {kError, text};
      ask_again(s, *request);
    }
    return;
  }
  if (text == kImportedText) {
    log_line(s, fmt::format("Imported credential key {}", request->serial));
    s.status = status_of(kSuccess, i18n::Text::tr(kImportedText));
    imported(s, *request);
  } else if (text.starts_with("Saved ") || text.empty()) {
    drop_write(s, i18n::Text::tr(kUnexpectedFileResult));
  } else {
    log_line(s, text);
    s.status = status_of(kWarning, i18n::Text::known(text));
    ask_again(s, *request);
  }
}

void install_file_dialog_step(ImuStepHooks& hooks) {
  if (hooks.start_cloud_file_dialog) return;
  hooks.start_cloud_file_dialog = [](ImuMappingSession& s, CloudFileRequest request) {
    return start_cloud_file_dialog(std::move(request), s.gui_context, s.file_dialog_job);
  };
}

}  // namespace haldora::imu_mapping
