#pragma once
// The configuration transfer jobs: preparing a send (from a file the user
// picked or from the open project), writing a prepared send to the logger
// with what the configuration needs there, and reading the logger's active
// configuration back into a project or into a file.
//
// Each job body works on its own thread, owns its inputs and hands back one
// result: a failure's sentence or the project window's job output.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/config_checks.hpp"
#include "haldora_config/service.hpp"
#include "project/job_result.hpp"
#include "project/window.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device::jobs {

using ConfigServiceHandle = std::shared_ptr<const haldora_config::ConfigService>;
using project::ProjectJobOutput;
// A failure's sentence, or what the project window takes up.
using ConfigJobResult = std::expected<ProjectJobOutput, std::string>;

// The logger's own commands take at most this much: a raw command 32,767
// bytes, a file command its name and content together below 32,768.
inline constexpr std::size_t kRawCommandLimit = 32767;
inline constexpr std::size_t kFileCommandLimit = 32767;

inline constexpr std::string_view kUploadedText = "Configuration Uploaded Successfully";
inline constexpr std::string_view kKeysDifferText =
    "S3 and FTP credentials keys must match before sending configuration.";

struct FileSendInputs {
  std::filesystem::path path;
  std::string default_name;  // the file's name without extension
  Link link;
  ConfigServiceHandle service;
  std::optional<CloudCheckSource> cloud_source;
  std::optional<SendSnapshot> snapshot;
};
// "Sending <name>": a project archive's configuration, or a configuration
// file (XML or ZVC), checked and packed into a send plan. Writes nothing
// to the logger.
ConfigJobResult prepare_file_send(FileSendInputs inputs);

struct ProjectSendInputs {
  haldora_model::project::Project project;
  ConfigServiceHandle service;
  Link link;
  std::string name;
  haldora_config::BuildOptions options;
  std::optional<CloudCheckSource> cloud_source;
  std::optional<SendSnapshot> snapshot;
};
// "Checking the logger": the open project built (or its kept configuration
// text, while unedited) and packed into a send plan.
ConfigJobResult prepare_project_send(ProjectSendInputs inputs);

struct UploadInputs {
  SendPlan plan;
  std::shared_ptr<SendProgress> progress = std::make_shared<SendProgress>();
  // Also replace the configuration in the logger's cloud folder.
  bool cloud = false;
  // Over a network link the credentials file, the seed-key files and the
  // credentials key cross unencrypted: they are sent only once the user
  // accepted that (the project window asks with the plain-connection
  // warning).
  bool network_secrets_confirmed = false;
};
// "Sending configuration": the partition check, the credentials file, the
// seed-key files and the key, then the configuration itself.
ConfigJobResult upload_configuration(UploadInputs inputs);

// "Loading the logger configuration": the logger's active configuration in
// a new, unedited project without a path.
ConfigJobResult load_from_logger(Link link, ConfigServiceHandle service);

struct LoggerConfigurationSaved {
  i18n::Text message;
};
// "Saving the logger configuration": the logger's active configuration as
// ZVC bytes at `destination`.
std::expected<LoggerConfigurationSaved, std::string> save_logger_configuration(std::filesystem::path destination,
                                                                               Link link);

// The project window's job body of "Loading the logger configuration":
// the load above over the configuration service behind the program's codec.
project::JobBody logger_load_body(app::LinkHandle link, project::CodecHandle codec);

inline constexpr std::string_view kSaveConfigLabel = "Saving the logger configuration";
// Shows the save dialog for the logger's configuration (ZVC) on a job
// thread; once it gave a path, the frame starts the save.
void start_save_config_dialog(app::App& app);
// The frame's step: starts the save after its dialog and takes up its
// result into the device status line or message box.
void poll_save_config(app::App& app);
// Saves the logger's configuration to `destination` through `link`, which
// must still be the connected one ("No logger is connected." otherwise).
void start_save_config_job(app::App& app, std::filesystem::path destination, Link link);

}  // namespace haldora::device::jobs
