#pragma once
// Finding the project files of a folder for the project window's list.

#include <string_view>

#include "haldora_model/project_manager.hpp"

namespace haldora_model::project::open {

// Appends the folder's project archives (".zpf") and then its configurations
// (".xml"), extensions in any case, each group in case-blind order, skipping
// files already listed. Does nothing when a listed file lies directly in the
// folder already, or when the folder cannot be read.
void list_project_files(project_manager::ProjectList& list, std::string_view folder);

}  // namespace haldora_model::project::open
