#include "project/from_log.hpp"

#include <utility>

#include <fmt/format.h>

#include "haldora/i18n.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "project/jobs.hpp"
#include "zvd/zvd.hpp"

namespace haldora::project {

namespace {

std::string unreadable(const std::filesystem::path& path, const std::string& reason) {
  return fmt::format(fmt::runtime(i18n::tr("The configuration in {} could not be read: {}")), path.string(), reason);
}

}  // namespace

std::expected<haldora_model::project::Project, std::string> project_from_log(
    const std::filesystem::path& path, haldora_model::project::ConfigurationCodec& codec,
    const platform::key_store::KeyStore& keys) {
  namespace model = haldora_model::project;
  auto log = haldora_services::log_files::open_check(path, keys);
  if (!log) return std::unexpected(std::move(log.error()));
  auto bytes = zvd::zvd::encode_config(log->config, true);
  // A configuration that cannot be written back as ZVC cannot be loaded
  // either: said like a configuration the loader refused.
  if (!bytes) return std::unexpected(unreadable(path, bytes.error().text()));

  model::Project project = model::new_project();
  model::add_standard_interfaces(project);
  if (auto loaded = codec.load_configuration_plain(project, *bytes, false); !loaded)
    return std::unexpected(unreadable(path, loaded.error()));
  if (auto members = model::read_srl_members(project); !members) return std::unexpected(members.error().text());
  // What a project made from a log starts without, as a new project has it.
  const model::Project fresh;
  project.source_file = fresh.source_file;
  project.configuration_edited = fresh.configuration_edited;
  return project;
}

std::expected<haldora_model::project::Project, std::string> project_from_log(
    const std::filesystem::path& path, haldora_model::project::ConfigurationCodec& codec) {
  return project_from_log(path, codec, haldora_services::rsa_keys::user_key_store());
}

}  // namespace haldora::project

namespace haldora::project::jobs {

JobBody project_from_log_job(std::string path, CodecHandle codec) {
  return [path = std::filesystem::path(std::move(path)), codec = std::move(codec)](JobSender& sender) {
    if (!codec) {
      sender.send(JobMessage(std::string(kSchemaMissing)));
      return;
    }
    auto project = project_from_log(path, *codec);
    if (!project) {
      sender.send(JobMessage(std::move(project.error())));
      return;
    }
    sender.send(JobMessage(ProjectJobResult(job_result::LogConfigurationLoaded{path, std::move(*project)})));
  };
}

}  // namespace haldora::project::jobs
