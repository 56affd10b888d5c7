/*
 * Works out, from a frame's PaneContext, what a pane shows and whether it gets the logger link.
 * Title, body and close requests look the pane up with describe() and use the hooks found there.
 * Link and busy-sentence questions go through logger_holder, which runs numbered tests over the
 * device, transfer and job records, so callers pick a range of tests. Live data and IMU mapping
 * are not among those tests, so the functions that care compare their job tags themselves.
 */
#include "panes/context.hpp"

#include <algorithm>
#include <string_view>

#include "app/app.hpp"
#include "dock/registry.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "project/account_store.hpp"

namespace haldora::app {

using dock::PaneKind;
using i18n::tr;

namespace {

bool logger_connected_and_locked(const PaneContext& context) {
  return context.device.connected && context.device.connected->locked;
}

// The result is always present: blank text gives an empty string, not nullopt.
std::optional<std::string> trimmed(const std::string& text) {
  return std::string(fenwyr_core::unicode::trim_ascii(text));
}

}  // namespace

void paint_white() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32_WHITE);
}

std::string pane_title(const PaneViewer& viewer, const PaneKind& pane) {
  const PaneDescription& description = describe(pane);
  // A title_of hook wins and its text is returned as it is; the fixed title goes through tr.
  if (description.title_of) return description.title_of(viewer, pane);
  return tr(description.title);
}

// Both ends are inclusive and the lowest-numbered test that fires decides. With 3 and 5, a busy
// device part goes unnoticed and a running transfer is reported before any project job.
LoggerHolder logger_holder(const PaneContext& context, int first_test, int last_test) {
  const auto in = [&](int test) { return test >= first_test && test <= last_test; };
  if (in(1) && context.device.busy) return LoggerHolder::DevicePart;
  if (in(2) && context.device.logger_busy) return LoggerHolder::LoggerJob;
  if (in(3)) {
    const TransferSlot& slot = *context.project_window.transfer;
    // The slot is shared with the transfer job, so its tag is read under the lock.
    std::lock_guard lock(slot.lock);
    if (slot.tag != kNoJob) return LoggerHolder::ConfigurationTransfer;
  }
  const auto& jobs = context.project_window.jobs;
  if (in(4) && std::any_of(jobs.begin(), jobs.end(), [](const ProjectJobEntry& job) { return job.running; }))
    return LoggerHolder::ProjectJob;
  if (in(5) && std::any_of(jobs.begin(), jobs.end(), [](const ProjectJobEntry& job) { return job.logger_job; }))
    return LoggerHolder::LabelledJob;
  return LoggerHolder::None;
}

LinkHandle live_link(const PaneContext& context) {
  if (logger_connected_and_locked(context)) return nullptr;
  if (logger_holder(context, 1, 5) != LoggerHolder::None) return nullptr;
  // No logger_holder test covers IMU mapping, so its tag is checked here.
  if (context.imu_mapping.job_tag != kNoJob) return nullptr;
  return context.device.link;
}

std::optional<std::string> lte_check_sentence(const PaneContext& context) {
  if (context.imu_mapping.job_tag != kNoJob) return std::string("Close IMU Mapping first: it is using the logger.");
  // Starting at 3 leaves out the device part and the logger job, so those give no sentence here.
  if (logger_holder(context, 3, 5) != LoggerHolder::None)
    return std::string("Wait for the configuration transfer to finish.");
  return std::nullopt;
}

ImuPaneInput imu_mapping_input(const PaneContext& context) {
  // Kept apart from the other holders so that its sentence wins when both apply.
  const bool live_holds = context.live.job_tag != kNoJob;
  const bool busy = logger_holder(context, 1, 5) != LoggerHolder::None || context.project_window.holds_logger ||
                    live_holds;
  ImuPaneInput input;
  if (live_holds)
    input.sentence = tr("Stop Live Data first: it is using the logger.");
  else if (busy)
    input.sentence = tr("Waiting for the logger: another job is using it…");
  // A locked logger gets no link, yet on its own sets neither a sentence nor logger_busy.
  if (!busy && !logger_connected_and_locked(context)) input.link = context.device.link;
  if (const auto& logger = context.device.connected) {
    input.serial_number = trimmed(logger->serial);
    input.name = trimmed(context.device.model_name);
    input.firmware = trimmed(logger->firmware);
  }
  input.project_editable = context.project_window.editable;
  input.project_generation = context.project_window.generation;
  input.connected = context.device.connected;
  input.logger_busy = busy;
  // Without an App the pointers stay null and connected_model stays 255.
  if (App* app = context.app) {
    input.cloud_accounts = project::saved_cloud_accounts(*app);
    input.project = &app->project_window.project;
    input.project_modified = &app->project_window.project_modified;
    input.connected_model = app->device.model_kind;
  }
  return input;
}

void pane_body(PaneViewer& viewer, const PaneKind& pane) {
  const PaneDescription& description = describe(pane);
  if (description.body)
    description.body(viewer, pane);
  else
    title_only(viewer, pane);
}

void empty_area_note(PaneViewer& viewer) {
  if (viewer.context.bodies.empty_area_note) viewer.context.bodies.empty_area_note();
}

void close_pane(PaneViewer& viewer, const PaneKind& pane) {
  const PaneDescription& description = describe(pane);
  if (description.close) description.close(viewer, pane);
}

}  // namespace haldora::app
