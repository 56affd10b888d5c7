#pragma once
// The project window's file jobs: the starters of the save, the library
// imports and the export, each refusing with a status message or appending
// one job, and the bodies of the open, the library import and the export,
// which run on their own threads from their own copies and answer with one
// result or one failure text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "haldora_config/service.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/open.hpp"
#include "project/jobs.hpp"
#include "project/window.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// The folder below which opened projects write the seed-and-key files they
// carry (the program's data folder, set at start-up), so that a send finds
// them on disk; none: the module texts stay as stored.
void set_seed_key_folder(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> seed_key_folder();

// Saves the project to the file in a format (0 project file, 1
// configuration XML); the follow-up request runs once the save is applied.
// Refused with a status message for a name no configuration may have,
// while a library import runs, and while another job holds the project
// (its result would put the older project back over the newer one).
void start_save(app::App& app, FileReference file, std::uint8_t format, std::optional<ProjectRequest> follow_up);

// One database file chosen in the library dialog, imported on a job of its
// own: `file_byte` asks for the bus assignment question, `option` is the
// dialog's own byte. False when refused (a file dialog, a busy job or a job
// holding the project runs).
bool start_library_import(app::App& app, const std::filesystem::path& path, std::uint8_t file_byte,
                          std::uint8_t option);

// Exports the logger configuration to the file: ZVC bytes with `zvc`, the
// configuration XML without.
void start_export(app::App& app, const std::filesystem::path& path, bool zvc);

}  // namespace haldora::project

namespace haldora::project::jobs {

struct OpenInput {
  std::filesystem::path path;
  std::uint8_t flag = 0;
  haldora_model::project::ProjectOpenOptions options;
};
// Reads the project file or configuration XML; sends `Opened` or "Could not
// open <path>: <reason>".
JobBody open_project_job(OpenInput input);

struct LibraryImportInput {
  std::filesystem::path path;
  bool option = false;   // the project's library setting the reader takes
  std::uint8_t flag = 0;  // asks for the bus assignment question
};
// Reads one database file; sends `DatabasesImported` or the reader's text.
JobBody import_library_file_job(LibraryImportInput input);

struct ExportInput {
  haldora_model::project::Project project;  // a private copy
  std::filesystem::path path;
  std::uint8_t flag = 0;
  CodecHandle codec;
  // ZVC bytes come from the configuration service itself.
  std::shared_ptr<const haldora_config::ConfigService> service;
  bool zvc = false;
};
// The export's work, run here: sends `Exported` or the failure text.
void export_configuration(ExportInput input, JobSender& sender);
JobBody export_configuration_job(ExportInput input);

}  // namespace haldora::project::jobs
