#pragma once
// What applying a finished project job's result changes in the App.

#include <optional>

#include "project/job_result.hpp"
#include "project/request.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project::jobs {

// The window's own applier of one result with the job's follow-up request.
void apply_result(app::App& app, ProjectJobResult result, std::optional<ProjectRequest> follow_up);

// The bus question for one imported database: its buses with their
// preselection and the linked databases that share messages with it.
dialog::LinkDatabase link_question(const haldora_model::project::Project& project, dialog::LinkDatabase link);
// Asks the next waiting bus question once no dialog is pending; another
// project drops the questions still waiting.
void ask_next_link(app::App& app);
void forget_waiting_links(app::App& app);

// The warnings an opened project brings, in the order they are shown; a
// configuration XML also warns of XCP commands it holds without their setup.
std::vector<std::string> opened_warnings(const haldora_model::project::Project& project, bool configuration_xml);
// What a project saved as configuration XML leaves out, in the order shown.
std::vector<std::string> saved_xml_warnings(const haldora_model::project::Project& project);
// Some interface holds an item of the XCP kind.
bool has_xcp_items(const haldora_model::project::Project& project);
// The periodic messages with none of their CAN bus boxes ticked.
std::size_t periodic_without_bus(const haldora_model::project::Project& project);
// Some interface of the project has geofence zones.
bool has_geofences(const haldora_model::project::Project& project);

}  // namespace haldora::project::jobs
