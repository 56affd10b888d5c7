#pragma once
// Saving a project: as a project archive (".zpf") that keeps every member it
// did not need to rewrite, byte for byte and with its time stamp, and every
// GroBuf member this program does not understand; or as a plain logger
// configuration file. Either the save succeeds or the project keeps its name
// and identity and the file on disk stays as it was. Both files carry the
// log encryption key and account passwords, so they are created owner-only.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/project.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/codec.hpp"

namespace haldora_model::project {

inline constexpr std::string_view kSaveFailed = "Save failed: ";
// The program is named as it is installed here: haldora.
inline constexpr std::string_view kMissingSchemaNotice =
    "ZovConfig.xsd was not found next to haldora, so the logger configuration can't be read, built or saved. "
    "Copy ZovConfig.xsd next to haldora.";
inline constexpr std::string_view kNeedsCodec = "Saving a project without a logger configuration needs the codec. ";

inline constexpr std::string_view kTriggersMember = "Triggers.srl";
inline constexpr std::string_view kDbcReferencesMember = "ReferenceDbcChannel.srl";
inline constexpr std::string_view kLdfReferencesMember = "ReferenceLdfChannel.srl";

// The members of the archive a save writes for `configuration_text` (none:
// the configuration entry is written back as it is), in archive order; the
// project is not changed. Refuses a database whose member name would not
// read back as that database (UnsafeEntryName) and two databases whose
// member names differ only in ASCII letter case (Zip, duplicate name).
std::expected<std::vector<ProjectEntry>, ProjectFileError> archive_members(
    const Project& project, const std::optional<std::string>& configuration_text);

// Saves the project as an archive at `target`. On success the project takes
// the target's name, its members and their positions; on failure it is as it
// was and the text is "Save failed: " and the reason.
std::expected<void, std::string> save_project_archive(Project& project, const std::filesystem::path& target,
                                                      ConfigurationCodec* codec,
                                                      const ProjectSources& sources = system_sources());

// Saves the project's logger configuration alone at `target`.
std::expected<void, std::string> save_configuration_file(Project& project, const std::filesystem::path& target,
                                                         ConfigurationCodec* codec,
                                                         const ProjectSources& sources = system_sources());

}  // namespace haldora_model::project
