#pragma once
// Opening projects: a project archive (".zpf") with its modules, databases,
// configuration, reference lists and editor drafts; a logger configuration
// file kept as the project's configuration entry; the configuration a cloud
// logger holds. Also the listing of a folder's project files for the project
// window.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora_model/project.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/codec.hpp"
#include "haldora_model/project_manager.hpp"

namespace haldora_model::project {

// What the caller hands to an open.
struct ProjectOpenOptions {
  // Folder below which the seed-and-key files of the ECU modules are written
  // out; absent: module texts stay as they are.
  std::optional<std::filesystem::path> seed_key_folder;
  // The application's configuration services; absent: the configuration
  // member is not loaded and the module scheme does not run.
  std::shared_ptr<ConfigurationCodec> codec;
};

// The sentences that follow the warning of a module whose check failed, by
// what the configuration did for its bus.
inline constexpr std::string_view kEcuSetupStillUsedWithModules =
    " The ECU set-up saved in this project for this bus is still used and is sent to the logger as before, but it "
    "may not include this ECU; fix the module in TELVARO.";
inline constexpr std::string_view kEcuSetupStillUsed =
    " The ECU set-up saved in this project is still used and is sent to the logger as before; fix the module in "
    "TELVARO to change it.";
inline constexpr std::string_view kEcuSetupNotLoaded =
    " Its ECU set-up was not loaded, so the logger will not poll this ECU.";

// Fills `project` (fresh, holding its standard interfaces) from the archive
// at `path`. Problems of single members become open_warnings; the failures
// that end the open leave the project partly filled for the caller to drop.
std::expected<void, ProjectFileError> open_archive(const std::filesystem::path& path, Project& project,
                                                   const ProjectOpenOptions& options);

// Reads "Triggers.srl", "ReferenceDbcChannel.srl" and
// "ReferenceLdfChannel.srl" from the entries and resolves them into the
// project; a member that is not one readable GroBuf array fails with
// Relations. A missing member leaves its part of the project as it was.
std::expected<void, ProjectFileError> read_srl_members(Project& project);

// Whether the path's last component names a project archive: a '.' that is
// not its first character, followed by exactly "zpf" in any ASCII case.
bool is_project_archive_path(const std::filesystem::path& path);
// The path's last component without its extension (a leading '.' starts no
// extension), invalid UTF-8 replaced; empty when there is no component.
std::string file_stem_text(const std::filesystem::path& path);

// A new project from a file: an archive through open_archive, anything else
// as a logger configuration kept as the project's configuration entry.
std::expected<Project, ProjectFileError> open_file(const std::filesystem::path& path,
                                                   const ProjectOpenOptions& options);

// A new project from the configuration bytes of a cloud logger; named by the
// configuration, without a configuration entry or source file.
std::expected<Project, ProjectFileError> from_cloud_config(std::span<const std::uint8_t> bytes,
                                                           ConfigurationCodec& codec);

}  // namespace haldora_model::project

namespace haldora_model::project::open {

// Appends the folder's project archives (".zpf") and then its configurations
// (".xml"), extensions in any case, each group in case-blind order, skipping
// files already listed. Does nothing when a listed file lies directly in the
// folder already, or when the folder cannot be read.
void list_project_files(project_manager::ProjectList& list, std::string_view folder);

}  // namespace haldora_model::project::open
