#include "app/config_codec.hpp"

#include <system_error>

namespace haldora::app {

namespace {

template <class T>
std::expected<T, std::string> with_text(haldora_config::ServiceResult<T> result) {
  if (!result) return std::unexpected(result.error() ? result.error()->text() : std::string("unknown error"));
  return std::move(*result);
}

std::expected<void, std::string> with_text(haldora_config::ServiceResult<void> result) {
  if (!result) return std::unexpected(result.error() ? result.error()->text() : std::string("unknown error"));
  return {};
}

}  // namespace

// A configuration member of a project archive comes with the archive's own
// database members; a configuration file alone brings its databases along.
std::expected<void, std::string> ProgramCodec::load_configuration_plain(haldora_model::project::Project& project,
                                                                        std::span<const std::uint8_t> bytes,
                                                                        bool from_archive) {
  return with_text(service_->load_into(project, bytes, from_archive));
}

std::expected<std::string, std::string> ProgramCodec::build_configuration_xml(
    haldora_model::project::Project& project) {
  return with_text(service_->build_xml(project));
}

std::expected<std::string, std::string> ProgramCodec::reencode_configuration(const std::string& preserved) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(preserved.data());
  return with_text(service_->to_xml(std::span<const std::uint8_t>(data, preserved.size())));
}

std::expected<haldora_model::project::ArchiveConfiguration, std::string> ProgramCodec::build_archive_configuration(
    haldora_model::project::Project& project, const haldora_model::project::ArchiveBuildOptions*) {
  auto text = with_text(service_->build_xml(project));
  if (!text) return std::unexpected(std::move(text.error()));
  return haldora_model::project::ArchiveConfiguration{std::move(*text), {}};
}

std::expected<haldora_model::project::LoadedConfiguration, std::string> ProgramCodec::load_configuration(
    haldora_model::project::Project& project, std::span<const std::uint8_t> bytes, bool from_archive) {
  auto summary = with_text(service_->load_with_summary(project, bytes, from_archive));
  if (!summary) return std::unexpected(std::move(summary.error()));
  return haldora_model::project::LoadedConfiguration{std::move(summary->name), std::move(summary->unsupported)};
}

std::optional<std::filesystem::path> program_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.has_parent_path()) return std::nullopt;
  return program.parent_path();
}

}  // namespace haldora::app
