// Opening a file as a project: an archive goes to the archive opener, any
// other file is a logger configuration kept whole as the configuration entry.
// Also the project made from a cloud logger's configuration.

#include <string>
#include <utility>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_model/project/open.hpp"
#include "platform/atomic_file.hpp"

namespace haldora_model::project {

namespace {

using Kind = ProjectFileError::Kind;

// The last component, none for an empty path, "." or "..".
std::optional<std::string> last_component(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

Project fresh_project() {
  Project project = new_project();
  add_standard_interfaces(project);
  return project;
}

}  // namespace

bool is_project_archive_path(const std::filesystem::path& path) {
  const auto name = last_component(path);
  if (!name) return false;
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return fenwyr_core::common::equals_ignore_ascii_case(std::string_view(*name).substr(dot + 1), "zpf");
}

std::string file_stem_text(const std::filesystem::path& path) {
  const auto name = last_component(path);
  if (!name) return {};
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return fenwyr_core::utf8::repair(*name);
  return fenwyr_core::utf8::repair(std::string_view(*name).substr(0, dot));
}

std::expected<Project, ProjectFileError> open_file(const std::filesystem::path& path,
                                                   const ProjectOpenOptions& options) {
  const bool archive = is_project_archive_path(path);
  Project project = fresh_project();
  project.scan_xml_as_text = options.codec && options.codec->text_scan_flag() ? 1 : 0;
  project.name = file_stem_text(path);
  project.source_file = path;

  if (archive) {
    if (auto opened = open_archive(path, project, options); !opened) return std::unexpected(opened.error());
    project.configuration_edited = 0;
    return project;
  }

  auto text = platform::atomic_file::read_file(path);
  if (!text) return std::unexpected(ProjectFileError(Kind::Io, text.error().message()));
  std::vector<std::uint8_t> bytes(text->begin(), text->end());
  if (options.codec) {
    auto loaded = options.codec->load_configuration(project, bytes, false);
    if (!loaded) return std::unexpected(ProjectFileError(Kind::Configuration, loaded.error()));
    project.configuration_loaded = 1;
  }
  ProjectEntry entry;
  entry.name = project.name + ".xml";
  entry.content = std::move(bytes);
  entry.archive_index = 0;
  project.entries.push_back(std::move(entry));
  project.configuration_edited = 0;
  return project;
}

std::expected<Project, ProjectFileError> from_cloud_config(std::span<const std::uint8_t> bytes,
                                                           ConfigurationCodec& codec) {
  Project project = fresh_project();
  project.scan_xml_as_text = codec.text_scan_flag() ? 1 : 0;
  auto loaded = codec.load_configuration(project, bytes, false);
  if (!loaded) return std::unexpected(ProjectFileError(Kind::Configuration, loaded.error()));
  project.configuration_loaded = 1;
  if (auto refs = read_srl_members(project); !refs) return std::unexpected(refs.error());
  project.name = std::move(loaded->name);
  project.configuration_edited = 0;
  return project;
}

}  // namespace haldora_model::project
