#include "project/apply.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "device/config_checks.hpp"
#include "haldora_model/firmware_limits.hpp"
#include "project/files.hpp"
#include "project/jobs.hpp"

namespace haldora::project::jobs {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The status line and a message with the same text.
void inform(app::App& app, std::string text) {
  set_status_info(app, text);
  app.project_window.project_dialog = dialog::Information{std::move(text)};
}

// The logger took the configuration `name`: it holds the project unless
// the project was changed since the send started.
void record_sent(ProjectWindowState& window, const std::string& name) {
  window.last_sent_name = name;
  window.name_on_logger = name;
  window.logger_holds_project = !window.project_modified;
}

}  // namespace

std::vector<std::string> opened_warnings(const haldora_model::project::Project& project) {
  std::vector<std::string> warnings;
  const auto issues = haldora_model::firmware_limits::check_project(project);
  if (!issues.empty()) {
    warnings.push_back("This project does not fit the logger and can't be sent until it is changed. " +
                       joined(issue_texts(issues), " "));
  }
  return warnings;
}

bool has_geofences(const haldora_model::project::Project& project) {
  for (const auto& interface : project.interfaces) {
    const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings);
    if (inputs && !inputs->geofences.empty()) return true;
  }
  return false;
}

void apply_result(app::App& app, ProjectJobResult result, std::optional<ProjectRequest> follow_up) {
  ProjectWindowState& window = app.project_window;
  std::visit(
      [&](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, job_result::FilePicked>) {
          const auto* single = std::get_if<std::optional<std::filesystem::path>>(&kind.picked);
          if (kind.purpose == 0 && single && *single) {
            start_import(app, **single);
          } else if (kind.purpose == 1 && single && !*single) {
            set_status_info(app, "Save cancelled");
          } else if (kind.purpose == 1 && single) {
            // The file is saved in the format chosen, whatever its name
            // said.
            std::filesystem::path path = **single;
            const std::uint8_t format = kind.option == 1 ? 1 : 0;
            if (file_kind(path.string()) != format) path.replace_extension(format == 1 ? "xml" : "zpf");
            if (window.seams.start_save) window.seams.start_save(app, std::move(path), format, std::move(follow_up));
          }
        } else if constexpr (std::is_same_v<Kind, job_result::Opened>) {
          const std::vector<std::string> warnings = opened_warnings(kind.project);
          install_project(app, std::move(kind.project), window.codec != nullptr);
          set_status_info(app, "Opened " + kind.path.string());
          files::add_recent_file(app, kind.path);
          if (!warnings.empty()) window.project_dialog = dialog::Information{joined(warnings, "\n\n")};
        } else if constexpr (std::is_same_v<Kind, job_result::Saved>) {
          // The project as saved replaces the window's without a new
          // installation: the generation and the marks stay.
          window.project = std::move(kind.project);
          window.current_file = kind.path;
          set_status_info(app, "Saved " + kind.path.string());
          files::add_recent_file(app, kind.path);
          if (follow_up) finish_logger_load(app, std::move(*follow_up), window.context);
        } else if constexpr (std::is_same_v<Kind, job_result::ConfigurationSent>) {
          record_sent(window, kind.configuration_name);
          inform(app, std::move(kind.message));
        } else if constexpr (std::is_same_v<Kind, job_result::LoggerConfigurationLoaded>) {
          std::string name = kind.project.name;
          window.name_on_logger = name;
          install_project(app, std::move(kind.project), true);
          window.logger_holds_project = true;
          set_status_info(app, "Loaded the logger configuration " + name);
        } else if constexpr (std::is_same_v<Kind, job_result::LogConfigurationLoaded>) {
          std::string name = kind.project.name;
          install_project(app, std::move(kind.project), true);
          set_status_info(app, "Loaded the configuration " + name + " used to record " + kind.path.string());
        } else if constexpr (std::is_same_v<Kind, job_result::StatusText>) {
          set_status_info(app, std::move(kind.text));
        } else if constexpr (std::is_same_v<Kind, job_result::Exported>) {
          set_status_info(app, "Exported " + kind.path.string());
          // A ZVC file is for the logger, not one to open again.
          if (!kind.zvc) files::add_recent_file(app, kind.path);
        } else if constexpr (std::is_same_v<Kind, job_result::Published>) {
          if (kind.is_error) {
            window.project_dialog = dialog::ErrorMessage{std::move(kind.text)};
          } else {
            std::string text = std::move(kind.text);
            if (has_geofences(window.project))
              text += "\n\nGeofencing starts after the logger is power-cycled (switched fully off and on again).";
            window.project_dialog = dialog::Information{std::move(text)};
          }
        } else if constexpr (std::is_same_v<Kind, job_result::CloudConfigurationReplaced>) {
          // The logger took the configuration whatever became of the cloud
          // copy.
          record_sent(window, kind.plan.name);
          if (!kind.outcome) {
            set_status_error(app, "Configuration uploaded; the cloud copy was not changed: " + kind.outcome.error());
          } else if (const auto note =
                         device::geofence_note(kind.plan.project ? &*kind.plan.project : nullptr, kind.plan.zvc)) {
            set_status_info(app, "Configuration uploaded; the cloud copy was overwritten too. " + *note);
          } else {
            set_status_info(app, "Configuration uploaded; the cloud copy was overwritten too");
          }
        }
        // The remaining kinds wait for the steps that handle them.
      },
      result);
}

}  // namespace haldora::project::jobs
