#pragma once
// The save job: the project written to disk as a project archive or as a
// logger configuration file, on its own thread, from its own copy of the
// project. It answers with the project as saved, or with one text that
// begins "Save failed: "; the window's project changes only when the
// answer is applied.

#include <cstdint>
#include <filesystem>

#include "haldora_model/project.hpp"
#include "project/window.hpp"

namespace haldora::project::jobs {

// What the save job owns for its life. The project's configuration_edited
// flag is the window's unsaved-changes mark when the job starts.
struct SaveRequest {
  haldora_model::project::Project project;
  std::filesystem::path path;
  std::uint8_t flag = 0;    // travels with the path into `Saved`
  CodecHandle codec;        // absent without the configuration schema
  std::uint8_t format = 0;  // 0 a project archive, any other a configuration XML
};

// The job's work: the name check, then the archive or the configuration
// file; sends `Saved` or the failure text.
void save_project(SaveRequest request, JobSender& sender);
// The same as a body for start_job.
JobBody save_project_job(SaveRequest request);

}  // namespace haldora::project::jobs
