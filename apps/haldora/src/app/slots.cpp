#include "app/slots.hpp"

#include <array>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "dock/registry.hpp"

namespace haldora::app {
namespace {

// One member slot, named by its path from the App.
#define HALDORA_SLOT(path) \
  StartupSlot { #path, [](const App& app) { return static_cast<bool>(app.path); } }

constexpr auto kSlots = std::to_array<StartupSlot>({
    // The project window's seams: the job bodies and the follow-ups of its
    // questions, which the project and device parts provide.
    HALDORA_SLOT(project_window.seams.apply_job_result),
    HALDORA_SLOT(project_window.seams.log_job),
    HALDORA_SLOT(project_window.seams.logger_load_job),
    HALDORA_SLOT(project_window.seams.check_logger),
    HALDORA_SLOT(project_window.seams.prepare_cloud),
    HALDORA_SLOT(project_window.seams.cloud_file_dialog),
    HALDORA_SLOT(project_window.seams.start_send_configuration),
    HALDORA_SLOT(project_window.seams.proceed_to_send),
    HALDORA_SLOT(project_window.seams.keep_logger_imu_mapping),
    HALDORA_SLOT(project_window.seams.start_overwrite_cloud),
    HALDORA_SLOT(project_window.seams.start_publish),
    HALDORA_SLOT(project_window.seams.remember_project_accounts),
    HALDORA_SLOT(project_window.seams.password_storage_body),
    HALDORA_SLOT(project_window.seams.run_on_cloud_review_body),
    HALDORA_SLOT(project_window.seams.check_logger_job),
    HALDORA_SLOT(project_window.seams.named_send_job),
    HALDORA_SLOT(project_window.seams.send_configuration_job),
    HALDORA_SLOT(project_window.seams.run_on_cloud_job),
    HALDORA_SLOT(project_window.seams.publisher),
    // The item editors of the project window.
    HALDORA_SLOT(project_window.item_editor_seams.draw_item_editor),
    HALDORA_SLOT(project_window.item_editor_seams.xcp_editor),
    // The steps of the IMU mapping that other parts own.
    HALDORA_SLOT(imu_mapping.hooks.cloud_check),
    HALDORA_SLOT(imu_mapping.hooks.start_logger_write),
    HALDORA_SLOT(imu_mapping.hooks.start_write_job),
    HALDORA_SLOT(imu_mapping.hooks.start_cloud_overwrite),
    HALDORA_SLOT(imu_mapping.hooks.start_cloud_file_dialog),
    HALDORA_SLOT(imu_mapping.hooks.update_outcome_message),
    HALDORA_SLOT(imu_mapping.hooks.apply_loaded_profile),
    HALDORA_SLOT(imu_mapping.hooks.write_action),
    HALDORA_SLOT(imu_mapping.hooks.from_log_row),
    HALDORA_SLOT(imu_mapping.hooks.from_log_result),
    HALDORA_SLOT(imu_mapping.hooks.profile_panel),
    HALDORA_SLOT(imu_mapping.hooks.start_cloud_check),
    HALDORA_SLOT(imu_mapping.hooks.overwrite_cloud_copy),
    // The bus editor's pages.
    HALDORA_SLOT(bus_editor.pages.summary),
    HALDORA_SLOT(bus_editor.pages.can_form),
    HALDORA_SLOT(bus_editor.pages.lin_page),
    HALDORA_SLOT(bus_editor.pages.can_filters),
    HALDORA_SLOT(bus_editor.pages.j1939),
    HALDORA_SLOT(bus_editor.pages.lin_schedules),
    HALDORA_SLOT(bus_editor.pages.xcp_panel),
    HALDORA_SLOT(bus_editor.pages.forget_xcp_panel),
    HALDORA_SLOT(bus_editor.pages.item_settings),
    HALDORA_SLOT(bus_editor.pages.item_title),
    HALDORA_SLOT(bus_editor.pages.open_lin_database_picker),
    // The configuration scheme and the Tools pane.
    HALDORA_SLOT(scheme.hooks.project_editable),
    HALDORA_SLOT(scheme.hooks.scheme_contents),
    HALDORA_SLOT(scheme.hooks.apply_action),
    HALDORA_SLOT(scheme.hooks.open_item_editor),
    HALDORA_SLOT(scheme.hooks.show_bus_popup),
    HALDORA_SLOT(scheme.hooks.take_pending_selection),
    HALDORA_SLOT(scheme.tools_hooks.tools_palette),
    // The Databases pane.
    HALDORA_SLOT(library.hooks.poll_imports),
    HALDORA_SLOT(library.hooks.find_box),
    HALDORA_SLOT(library.hooks.notice_box),
    HALDORA_SLOT(library.hooks.show_tree),
    HALDORA_SLOT(library.state.import_job),
    // Clocks the views read.
    HALDORA_SLOT(live.now),
    HALDORA_SLOT(device.storage.clock),
});

#undef HALDORA_SLOT

}  // namespace

std::span<const StartupSlot> startup_slots() { return kSlots; }

std::vector<std::string> empty_startup_slots(const App& app) {
  std::vector<std::string> empty;
  for (const StartupSlot& slot : kSlots)
    if (!slot.filled(app)) empty.emplace_back(slot.name);
  // A pane without a body shows its title over nothing; a registered
  // command without a handler is an entry that does nothing.
  for (const PaneDescription& pane : pane_registry())
    if (pane.body == nullptr) empty.push_back("pane " + std::string(pane.id) + ".body");
  for (const CommandDescription& command : command_registry())
    if (command.handler == nullptr) empty.push_back("command " + std::string(command.text) + ".handler");
  return empty;
}

}  // namespace haldora::app
