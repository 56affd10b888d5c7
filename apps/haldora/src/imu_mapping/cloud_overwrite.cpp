// Replacing the logger's cloud copy after a verified write. The replace
// itself (backup, upload, read-back) belongs to the cloud synchronisation,
// which installs it with set_cloud_replace; this side picks what to replace
// and runs it off the GUI thread.

#include <thread>

#include <mutex>

#include "haldora/i18n.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "platform/worker.hpp"

namespace haldora::imu_mapping {

namespace {

std::mutex replace_lock;

// How a replace that ended on a failure instead of a result is reported,
// as every job of the cloud synchronisation reports it.
std::string stopped_text(std::string failure) {
  return "Stopped unexpectedly: " + (failure.empty() ? std::string("unknown error") : std::move(failure));
}

CloudReplace& installed_replace() {
  static CloudReplace replace;
  return replace;
}

}  // namespace

void set_cloud_replace(CloudReplace replace) {
  std::lock_guard lock(replace_lock);
  installed_replace() = std::move(replace);
}

CloudOverwriteResult replace_cloud_copy(const CloudOverwriteRequest& request) {
  CloudReplace replace;
  {
    std::lock_guard lock(replace_lock);
    replace = installed_replace();
  }
  if (!replace) return std::unexpected(std::string(kNoCloudReplace));
  return replace(request);
}

CloudOverwriteResult replace_through_cloud_sync(const CloudOverwriteRequest& request) {
  cloud_sync::CloudSyncTarget target = request.target;
  if (target.folder.empty()) target.folder = request.folder;
  return cloud_sync::replace_cloud_configuration(target, request.old_bytes, request.new_bytes);
}

void overwrite_cloud_copy(ImuMappingSession& s) {
  const auto* different = s.cloud_state ? std::get_if<cloud_found::Different>(&*s.cloud_state) : nullptr;
  if (different == nullptr || !s.written_configuration) return;
  CloudOverwriteRequest request;
  request.target = clone_cloud_target(different->target);
  request.folder = different->folder;
  request.old_bytes = different->bytes;
  request.new_bytes = *s.written_configuration;
  request.serial = s.cloud_serial;
  start_cloud_overwrite(s, std::move(request));
}

void start_cloud_overwrite(ImuMappingSession& s, CloudOverwriteRequest request) {
  if (s.cloud_job) return;  // one overwrite at a time
  log_line(s, "Overwriting the cloud configuration.");
  s.write_result = ImuWriteOutcome{request.new_bytes, request};
  auto cell = std::make_shared<CloudJobCell>();
  s.cloud_job = cell;
  gui::GuiContextHandle gui = s.gui_context;
  const auto store = [cell, gui](CloudOverwriteResult result) {
    {
      std::lock_guard lock(cell->lock);
      cell->result = std::move(result);
    }
    if (gui) gui->request_repaint();
  };
  platform::worker::start_worker("Cloud overwrite", [cell, request = std::move(request), gui = std::move(gui)]() mutable {
    CloudOverwriteResult result = std::unexpected(std::string(kNoCloudReplace));
    try {
      result = replace_cloud_copy(request);
    } catch (...) {
      result = std::unexpected(stopped_text(haldora_services::panic_message(std::current_exception())));
    }
    request = CloudOverwriteRequest{};
    {
      std::lock_guard lock(cell->lock);
      cell->result = std::move(result);
    }
    if (gui) gui->request_repaint();
  }, [store](std::string text) { store(std::unexpected(stopped_text(std::move(text)))); });
}

ChoicePrompt cloud_outcome_prompt(const CloudOverwriteResult& result, const ImuWriteOutcome& outcome) {
  // The configuration the logger switches back to when the cloud kept it.
  std::string old_name;
  if (outcome.cloud) {
    if (auto old = active_config_name(outcome.cloud->old_bytes)) old_name = old->name;
  }
  if (old_name.empty()) old_name = "(unnamed)";
  const cloud_sync::CloudSyncDialog dialog = cloud_sync::update_outcome_message(result, old_name);
  ChoicePrompt prompt;
  prompt.title = std::string(i18n::tr(dialog.title));
  prompt.message = std::string(i18n::tr(dialog.body));
  prompt.icon = result ? 1 : 2;
  for (const auto& [choice, label] : dialog.buttons)
    prompt.buttons.push_back({static_cast<std::uint8_t>(choice), std::string(i18n::tr(label))});
  return prompt;
}

void install_cloud_overwrite_step(ImuStepHooks& hooks) {
  if (!hooks.overwrite_cloud_copy) hooks.overwrite_cloud_copy = overwrite_cloud_copy;
  if (!hooks.start_cloud_overwrite) hooks.start_cloud_overwrite = start_cloud_overwrite;
  if (!hooks.update_outcome_message) hooks.update_outcome_message = cloud_outcome_prompt;
}

}  // namespace haldora::imu_mapping
