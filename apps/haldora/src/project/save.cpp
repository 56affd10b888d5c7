/*
 * Writes a project to disk in one of two formats and reports the outcome as a single message to
 * the job's sender.
 */
#include "project/save.hpp"

#include <string>
#include <utility>

#include "haldora_model/project/save.hpp"
#include "project/files.hpp"

namespace haldora::project::jobs {

// The name is checked before anything is written. That refusal gets its prefix here, while an
// error from the writers is passed on as it is.
void save_project(SaveRequest request, JobSender& sender) {
  namespace hp = haldora_model::project;
  if (auto refused = files::check_config_name(request.path.string())) {
    sender.send(JobMessage(std::string(hp::kSaveFailed) + *refused));
    return;
  }
  hp::ConfigurationCodec* codec = request.codec.get();
  auto saved = request.format == 0 ? hp::save_project_archive(request.project, request.path, codec)
                                   : hp::save_configuration_file(request.project, request.path, codec);
  if (!saved) {
    sender.send(JobMessage(std::move(saved.error())));
    return;
  }
  sender.send(JobMessage(
      ProjectJobResult(job_result::Saved{std::move(request.path), std::move(request.project), request.flag})));
}

JobBody save_project_job(SaveRequest request) {
  // The lambda is mutable because it moves its request out, so the body can run only once.
  return [request = std::move(request)](JobSender& sender) mutable { save_project(std::move(request), sender); };
}

}  // namespace haldora::project::jobs
