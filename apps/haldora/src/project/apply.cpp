/*
 * Carries the results of finished project jobs into the project window. apply_result picks a
 * branch by the result's type, which may replace or mark the project, set the status line, open a
 * dialog or start the next job. The warning builders only read a project and return texts for
 * those dialogs. Bus questions for imported databases take turns: apply_imported shows or queues
 * one, and ask_next_link brings up the next when no dialog is open. The window has a single
 * project_dialog, so a later assignment replaces an earlier one.
 */
#include "project/apply.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "device/config_checks.hpp"
#include "device/requests.hpp"
#include "haldora_model/firmware_limits.hpp"
#include "haldora_model/library.hpp"
#include "haldora/common/files.hpp"
#include "haldora_model/project/module_scheme.hpp"
#include "haldora_model/project/open.hpp"
#include "project/bus_links.hpp"
#include "project/bus_selection.hpp"
#include "project/file_jobs.hpp"
#include "project/files.hpp"
#include "project/jobs.hpp"
#include "project/library/export.hpp"
#include "project/send.hpp"

namespace haldora::project::jobs {

namespace {

// The separator goes in once something has been written, so empty parts at the front leave none
// behind: "" and "a" joined with ", " give "a".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The status line and a message with the same text.
void inform(app::App& app, i18n::Text text) {
  // The dialog reads text before the next statement moves it into the status line; in the other
  // order it would get a moved-from text.
  app.project_window.project_dialog = dialog::Information{text.english(), text};
  set_status_info(app, std::move(text));
}

// The logger took the configuration `name`: it holds the project unless
// the project was changed since the send started.
void record_sent(app::App& app, const std::string& name) {
  // Besides the names, this takes the mounting out of imu_being_sent and leaves that empty, so a
  // later send can't pick up this one's value. If the send carried no mounting, the device's value
  // is cleared as well.
  ProjectWindowState& window = app.project_window;
  window.last_sent_name = name;
  window.name_on_logger = name;
  window.logger_holds_project = !window.project_modified;
  // The logger runs the sent configuration's IMU mounting now.
  app.device.imu_mounting = std::exchange(window.imu_being_sent, std::nullopt);
  // And it runs under the sent name: the pane, the strip and Logger Info
  // must not keep naming the previous configuration.
  device::logger_changed(app, name);
}

}  // namespace

bool has_xcp_items(const haldora_model::project::Project& project) {
  namespace ms = haldora_model::project::module_scheme;
  return std::ranges::any_of(project.interfaces, [](const auto& interface) {
    return std::ranges::any_of(interface.databases, [](const auto& slot) { return slot.flag == ms::kXcpSlot; });
  });
}

// Broader than has_xcp_items: commands of protocol type 2 can stand in either ECU command list of
// a bus without any XCP slot, as in a project read from XML.
bool has_xcp_commands(const haldora_model::project::Project& project) {
  if (has_xcp_items(project)) return true;
  constexpr std::uint8_t kXcpProtocol = 2;
  return std::ranges::any_of(project.interfaces, [](const auto& interface) {
    const auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings);
    if (!bus) return false;
    for (const auto* commands : {&bus->ecu_commands_a, &bus->ecu_commands_b}) {
      if (std::ranges::any_of(*commands, [](const auto& c) { return c.protocol_type == kXcpProtocol; })) return true;
    }
    return false;
  });
}

// Counts custom messages whose four CAN flags are all off; one ticked bus is enough to leave a
// message out. For three messages ticked for CAN 0, for none, and for CAN 1 and 2, the result is
// 1. Interfaces with other kinds of settings add nothing.
std::size_t periodic_without_bus(const haldora_model::project::Project& project) {
  std::size_t count = 0;
  for (const auto& interface : project.interfaces) {
    const auto* custom = std::get_if<haldora_model::buses::CustomSettings>(&interface.settings);
    if (!custom) continue;
    count += static_cast<std::size_t>(std::ranges::count_if(
        custom->messages, [](const auto& m) { return !m.can0 && !m.can1 && !m.can2 && !m.can3; }));
  }
  return count;
}

// The texts come in reading order: failed modules, the XCP setup an XML lacks, the logger's
// limits, then the opener's remaining warnings. An empty result tells the caller that no dialog is
// needed.
std::vector<std::string> opened_warnings(const haldora_model::project::Project& project, bool configuration_xml) {
  std::vector<std::string> warnings;
  // A module whose set-up failed has a warning of its own: its file name,
  // why, and what became of its bus's ECU set-up. Those come together
  // under one lead; the opener's other warnings follow the rest.
  const auto of_failed_module = [](const std::string& warning) {
    namespace hp = haldora_model::project;
    // A failed module is recognised by how its warning ends, so text appended after one of these
    // endings would move the warning into the other group.
    return warning.ends_with(hp::kEcuSetupStillUsedWithModules) || warning.ends_with(hp::kEcuSetupStillUsed) ||
           warning.ends_with(hp::kEcuSetupNotLoaded);
  };
  std::vector<std::string> modules;
  std::vector<std::string> others;
  for (const std::string& warning : project.open_warnings)
    (of_failed_module(warning) ? modules : others).push_back(warning);
  if (!modules.empty()) {
    warnings.push_back("Some XCP/CCP modules could not be set up, so the logger won't read those ECUs.\n\n" +
                       joined(modules, "\n"));
  }
  if (configuration_xml && has_xcp_commands(project)) {
    warnings.emplace_back(
        "This XML holds XCP commands but not the XCP editor setup (A2L file, items and decoding database), so they "
        "are shown as UDS/CCP messages. Open the project file (.zpf) to edit the setup in the XCP editor.");
  }
  // Breaking a limit doesn't keep the project from opening; the issues are only reported here, as
  // one paragraph.
  const auto issues = haldora_model::firmware_limits::check_project(project);
  if (!issues.empty()) {
    warnings.push_back("This project does not fit the logger and can't be sent until it is changed. " +
                       joined(issue_texts(issues), " "));
  }
  warnings.insert(warnings.end(), others.begin(), others.end());
  return warnings;
}

std::vector<std::string> saved_xml_warnings(const haldora_model::project::Project& project) {
  std::vector<std::string> warnings;
  // This asks for XCP slots rather than commands, because the commands themselves are kept in the
  // XML; only the editor setup behind a slot is lost.
  if (has_xcp_items(project)) {
    warnings.emplace_back(
        "The XML keeps the XCP commands the logger runs. The XCP editor setup, its A2L file and the decoding "
        "database are kept only in a project file: also save as .zpf to edit them later.");
  }
  if (const std::size_t n = periodic_without_bus(project); n != 0) {
    warnings.push_back(std::to_string(n) +
                       " periodic message(s) have no CAN bus ticked, so they are not in the XML. The project file "
                       "(.zpf) keeps them.");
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

namespace {

// Databases imported together whose bus question waits for the one shown
// before it, in import order. Kept with the window's GUI context.
using WaitingLinks = std::shared_ptr<std::vector<dialog::LinkDatabase>>;
constexpr std::uint64_t kWaitingLinksId = 0x6861'6c2d'6c69'6e6bULL;  // "hal-link"

// The list is made on first use and shared: each call returns a pointer to the same vector, so
// what one caller queues the next one sees. Without a GUI context there is no list, and callers
// have to test for null.
WaitingLinks waiting_links(app::App& app) {
  if (!app.context) return nullptr;
  return app.context->memory().get_or_insert_with<WaitingLinks>(
      kWaitingLinksId, [] { return std::make_shared<std::vector<dialog::LinkDatabase>>(); });
}

void apply_imported(app::App& app, job_result::DatabasesImported& imported) {
  ProjectWindowState& window = app.project_window;
  auto* batch = std::get_if<ImportedDatabases>(&imported.databases);
  // The job brings either a batch or an error text. Both end up in one expected, so a failed job
  // and a failed apply_imports leave by the same path below, which doesn't mark the project as
  // modified.
  std::expected<haldora::library::AppliedImport, std::string> applied =
      batch ? haldora::library::apply_imports(window.project, std::move(*batch), imported.ask_assignment)
            : std::unexpected(std::get<std::string>(imported.databases));
  if (!applied) {
    i18n::Text failure = i18n::Text::known(std::move(applied.error()));
    window.library_import_error = failure;
    window.library_import_error_copy = failure;
    set_status_error(app, std::move(failure));
    return;
  }
  window.project_modified = true;
  window.library_import_error.reset();
  window.library_import_error_copy.reset();
  set_status_info(app, i18n::Text::trf("Imported {}", applied->display_name));
  // An A2L is linked through the XCP editor, not to buses.
  if (!imported.ask_assignment || imported.kind > 2) return;
  dialog::LinkDatabase link;
  link.database_name = applied->stored_name;
  link.text = applied->display_name;
  link.kind = imported.kind;
  // Files chosen together come back one by one: a question still open
  // keeps its place and the new one waits for its turn.
  const WaitingLinks waiting = waiting_links(app);
  // A queue that isn't empty makes the new link wait too, or it could overtake older ones. With
  // three databases imported together, the first is shown and the other two queue in that order.
  // Without a list the question is shown at once.
  if (waiting && ((window.project_dialog && std::holds_alternative<dialog::LinkDatabase>(*window.project_dialog)) ||
                  !waiting->empty())) {
    // The entry is queued with just its names and kind. link_question adds the ticks and the
    // summary when its turn comes, so they match the project at that moment and not at import
    // time.
    waiting->push_back(std::move(link));
    return;
  }
  window.project_dialog = link_question(window.project, std::move(link));
}

}  // namespace

// Completes a question from the current state of the project. Kind 2 means LIN and any other kind
// is treated as CAN; the ticks are looked up by the stored database name, not by the text shown to
// the user. The link is taken by value, filled in and returned, so the project stays unchanged.
dialog::LinkDatabase link_question(const haldora_model::project::Project& project, dialog::LinkDatabase link) {
  const bool lin = link.kind == 2;
  const std::vector<std::uint8_t> buses = bus_list(link.kind);
  const std::vector<std::uint8_t> ticked =
      bus_selection_indices(buses, project, lin ? BusKind::Lin : BusKind::Can, link.database_name);
  link.interfaces = mark_bus_selection(buses, ticked);
  // Names as the user knows them, with their buses: "engine.dbc on CAN 0".
  link.same_messages = haldora::library::bus_database_summary(project, link.database_name);
  return link;
}

// Empties the shared vector in place, so other holders of the pointer see it empty too. A question
// already on screen lives in project_dialog and is not touched.
void forget_waiting_links(app::App& app) {
  if (const WaitingLinks waiting = waiting_links(app)) waiting->clear();
}

void ask_next_link(app::App& app) {
  ProjectWindowState& window = app.project_window;
  const WaitingLinks waiting = waiting_links(app);
  // Runs until a question is shown or the queue is empty, so entries for deleted databases are
  // passed over in one call: if a is gone and b is still held, a is dropped and b is shown. An
  // open dialog of any kind ends the loop and leaves the queue as it is.
  while (waiting && !window.project_dialog && !waiting->empty()) {
    // The entry leaves the queue before it is checked, so each turn shortens the queue even when
    // the entry is dropped, and the loop is bound to end.
    dialog::LinkDatabase next = std::move(waiting->front());
    waiting->erase(waiting->begin());
    // A database deleted meanwhile has nothing left to link.
    const haldora_model::project::Project& project = window.project;
    const bool held = next.kind == 2
                          ? haldora_model::library::find_ldf(project.ldf_files, next.database_name) != nullptr
                          : haldora_model::library::find_dbc(project.dbc_databases, next.database_name) != nullptr;
    if (held) window.project_dialog = link_question(window.project, std::move(next));
  }
}

namespace {

void remember_accounts(app::App& app) {
  // The seam may be unset; then the project's accounts are not carried over and nothing else
  // changes.
  if (app.project_window.seams.remember_project_accounts) app.project_window.seams.remember_project_accounts(app);
}

}  // namespace

// The result is taken by value so that branches can move the project or a plan out of it; whatever
// is still needed from a moved part has to be read first. follow_up is a request waiting behind a
// save: the save and Saved branches pass it on, the others let it go. A return inside the visitor
// ends just that branch. A result type without a branch compiles and is ignored, so a new one has
// to be added here by hand.
void apply_result(app::App& app, ProjectJobResult result, std::optional<ProjectRequest> follow_up) {
  ProjectWindowState& window = app.project_window;
  std::visit(
      [&](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, job_result::FilePicked>) {
          // The pick holds either one optional path or a list. A null single means the list form,
          // and an empty *single means no file was chosen. The purpose says what the path is for:
          // 0 open, 1 save, 2 library import, 3 export.
          const auto* single = std::get_if<std::optional<std::filesystem::path>>(&kind.picked);
          if (kind.purpose == 0 && single && *single) {
            start_import(app, **single);
          } else if (kind.purpose == 1 && single && !*single) {
            // The follow-up is not passed on here, so the request that wanted the save first ends
            // with the cancelled save.
            set_status_info(app, i18n::Text::tr("Save cancelled"));
          } else if (kind.purpose == 1 && single) {
            // The file is saved in the format chosen, whatever its name
            // said.
            std::filesystem::path path = **single;
            const std::uint8_t format = kind.option == 1 ? 1 : 0;
            // A name that already fits the format is kept. With option 1, "trip.zpf" is saved as
            // "trip.xml".
            if (file_kind(path.string()) != format) path.replace_extension(format == 1 ? "xml" : "zpf");
            // The follow-up travels with the save instead of starting here, because it may go on
            // only after the project has been written.
            start_save(app, FileReference{std::move(path), 0}, format, std::move(follow_up));
          } else if (kind.purpose == 2) {
            const auto* many = std::get_if<job_result::FilePicked::Many>(&kind.picked);
            if (single && *single) {
              start_library_import(app, **single, 0, kind.option);
            } else if (many) {
              for (const auto& [path, byte] : *many) {
                // The first entry without a path ends the list; entries after it are not imported.
                if (!path) break;
                start_library_import(app, *path, byte, kind.option);
              }
            }
          } else if (kind.purpose == 3 && single && *single) {
            start_export(app, **single, kind.option != 0);
          }
        } else if constexpr (std::is_same_v<Kind, job_result::Opened>) {
          // The warnings are built before the next statement moves the project out of the result.
          // They are shown only after the installation, further down.
          const std::vector<std::string> warnings = opened_warnings(kind.project, file_kind(kind.path.string()) == 1);
          install_project(app, std::move(kind.project), window.codec != nullptr);
          set_status_info(app, i18n::Text::trf("Opened {}", kind.path.string()));
          files::add_recent_file(app, kind.path);
          common::register_project_file(window.files, kind.path);
          if (!warnings.empty()) window.project_dialog = dialog::Information{joined(warnings, "\n\n")};
          if (window.update_accounts_after_load) remember_accounts(app);
        } else if constexpr (std::is_same_v<Kind, job_result::Saved>) {
          // The project as saved replaces the window's without a new
          // installation: the generation and the other marks stay.
          window.project = std::move(kind.project);
          window.current_file = kind.path;
          window.project_modified = false;
          const std::string saved = "Saved " + kind.path.string();
          set_status_info(app, i18n::Text::trf("Saved {}", kind.path.string()));
          files::add_recent_file(app, kind.path);
          common::register_project_file(window.files, kind.path);
          // kind.project has been moved from by now, so the check reads the window's copy. Only an
          // XML save drops parts of the project, so a project file gets no warnings.
          const std::vector<std::string> warnings =
              file_kind(kind.path.string()) == 1 ? saved_xml_warnings(window.project) : std::vector<std::string>{};
          if (!follow_up) {
            if (!warnings.empty()) window.project_dialog = dialog::Information{saved + ".\n\n" + joined(warnings, "\n\n")};
            return;
          }
          // The request goes on at once: its own questions come next, so
          // the warnings stay in the status line.
          if (!warnings.empty()) set_status_info(app, i18n::Text::known(saved + ". " + joined(warnings, " ")));
          finish_logger_load(app, std::move(*follow_up), window.context);
        } else if constexpr (std::is_same_v<Kind, job_result::DatabasesImported>) {
          apply_imported(app, kind);
        } else if constexpr (std::is_same_v<Kind, job_result::ConfigurationSent>) {
          record_sent(app, kind.configuration_name);
          inform(app, std::move(kind.message));
          window.project_status_about_logger = true;
        } else if constexpr (std::is_same_v<Kind, job_result::LoggerConfigurationLoaded>) {
          // The name is copied because the project is moved away below, while the status line
          // still needs it.
          std::string name = kind.project.name;
          window.name_on_logger = name;
          install_project(app, std::move(kind.project), true);
          window.logger_holds_project = true;
          set_status_info(app, i18n::Text::trf("Loaded the logger configuration {}", name));
          remember_accounts(app);
        } else if constexpr (std::is_same_v<Kind, job_result::LogConfigurationLoaded>) {
          // Unlike a configuration read from the logger, this one comes from a recording and may
          // differ from what the logger runs now, so neither name_on_logger nor
          // logger_holds_project is set from it.
          std::string name = kind.project.name;
          install_project(app, std::move(kind.project), true);
          set_status_info(app, i18n::Text::trf("Loaded the configuration {} used to record {}", name, kind.path.string()));
          remember_accounts(app);
        } else if constexpr (std::is_same_v<Kind, job_result::StatusText>) {
          set_status_info(app, std::move(kind.text));
        } else if constexpr (std::is_same_v<Kind, job_result::Exported>) {
          set_status_info(app, i18n::Text::trf("Exported {}", kind.path.string()));
          // A ZVC file is for the logger, not one to open again.
          if (!kind.zvc) {
            files::add_recent_file(app, kind.path);
            common::register_project_file(window.files, kind.path);
          }
        } else if constexpr (std::is_same_v<Kind, job_result::RunOnCloudReady>) {
          // The plan is moved into shared ownership, so the dialog holds it after this result is
          // gone.
          window.project_dialog = dialog::RunOnCloudReview{std::make_shared<RunOnCloudPlan>(std::move(kind.plan))};
        } else if constexpr (std::is_same_v<Kind, job_result::Published>) {
          if (kind.is_error) {
            window.project_dialog = dialog::ErrorMessage{i18n::Text::known(std::move(kind.text))};
          } else {
            std::string text = std::move(kind.text);
            if (has_geofences(window.project))
              text += "\n\nGeofencing starts after the logger is power-cycled (switched fully off and on again).";
            window.project_dialog = dialog::Information{std::move(text)};
          }
        } else if constexpr (std::is_same_v<Kind, job_result::ReadyToSend>) {
          // A plan made for another project, logger or connection is
          // dropped without a word.
          if (kind.plan.snapshot && snapshot_stale(app, *kind.plan.snapshot)) return;
          // A plan that carries no snapshot has nothing to compare and goes on to the mapping
          // question unchecked.
          ask_imu_mapping(app, std::make_shared<SendPlan>(std::move(kind.plan)));
        } else if constexpr (std::is_same_v<Kind, job_result::CloudConfigurationReplaced>) {
          // The logger took the configuration whatever became of the cloud
          // copy.
          record_sent(app, kind.plan.name);
          if (!kind.outcome) {
            set_status_error(app, i18n::Text::trf("Configuration uploaded; the cloud copy was not changed: {}",
                                                 i18n::Text::known(kind.outcome.error())));
          } else if (const auto note =
                         device::geofence_note(kind.plan.project ? &*kind.plan.project : nullptr, kind.plan.zvc)) {
            set_status_info(app, i18n::Text::trf("Configuration uploaded; the cloud copy was overwritten too. {}", i18n::Text::known(*note)));
          } else {
            set_status_info(app, i18n::Text::tr("Configuration uploaded; the cloud copy was overwritten too"));
          }
          if (kind.plan.cloud) {
            // The dialog's text and choices are built while the plan is still whole; the next
            // statement moves it into the dialog, so the two can't be swapped or merged.
            ChoiceDialogSpec spec = cloud_outcome(kind.outcome, kind.plan);
            window.project_dialog = dialog::CloudOutcome{std::make_shared<SendPlan>(std::move(kind.plan)), std::move(spec)};
          }
        }
      },
      result);
}

}  // namespace haldora::project::jobs
