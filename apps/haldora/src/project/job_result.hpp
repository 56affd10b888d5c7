#pragma once
// What a finished project job hands back to the window: one value of one of
// thirteen kinds, applied on the GUI thread in the frame it arrives.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "device/config_checks.hpp"
#include "cloud_browser/state.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/project/publish.hpp"
#include "haldora_model/project.hpp"
#include "library/imports.hpp"

namespace haldora::project {

using haldora_model::project::Project;
// A configuration send prepared by the logger check.
using device::SendPlan;

// The networked logger a Run on Cloud is aimed at: its name and model text,
// and the cloud browser's pick unchanged (the account of its bucket, its
// folder and what its status file reports).
struct RunOnCloudTarget {
  std::string logger_name;
  std::string model;  // may be empty
  cloud_browser::CloudLoggerPick pick = {};
};

// The target of a picked logger: named by its serial text (the folder when
// it has none), with the pick's model name.
RunOnCloudTarget run_on_cloud_target(cloud_browser::CloudLoggerPick pick);

// The configuration the logger runs now, as far as the preparation found it.
struct LoggerConfiguration {
  Project project;
  std::array<std::uint8_t, 16> guid{};
  std::string source;  // where its settings were read from
};

// The files a Run on Cloud preparation made ready, with the publication
// that uploads them and the logger they are for.
struct RunOnCloudPlan {
  // The configuration files (config.zvc among them) are `publish.files`.
  PublishRequest publish;
  RunOnCloudTarget target;
  // What the logger runs now, or why that is not known.
  std::variant<LoggerConfiguration, std::string> logger_configuration = std::string();
};

// The databases one library file gave, with its kind.
using ImportedDatabases = haldora::library::ImportBatch;

namespace job_result {

// What a file dialog chose. Purpose 0 open, 1 save as, 2 import library
// files, 3 export; the option byte is the save format or the ZVC flag.
struct FilePicked {
  std::uint8_t purpose = 0;
  std::uint8_t option = 0;
  using Many = std::vector<std::pair<std::optional<std::filesystem::path>, std::uint8_t>>;
  std::variant<std::optional<std::filesystem::path>, Many> picked;
};
struct Opened {
  std::filesystem::path path;
  Project project;
  std::uint8_t flag = 0;  // the byte that travelled with the path
};
struct Saved {
  std::filesystem::path path;
  Project project;
  std::uint8_t flag = 0;  // the byte that travelled with the path
};
struct DatabasesImported {
  std::variant<ImportedDatabases, std::string> databases;
  bool ask_assignment = false;  // the bus assignment question follows
  std::uint8_t kind = 0;        // 0 DBC, 1 ARXML, 2 LDF, 3 A2L
};
struct ConfigurationSent {
  i18n::Text message;
  std::string configuration_name;
};
struct LoggerConfigurationLoaded {
  Project project;
};
struct LogConfigurationLoaded {
  std::filesystem::path path;
  Project project;
  std::uint8_t flag = 0;
};
// A line for the status bar; the job hands it over unwritten, and the GUI
// thread writes it out in the language shown.
struct StatusText {
  i18n::Text text;
};
struct Exported {
  std::filesystem::path path;
  bool zvc = false;
  std::uint8_t flag = 0;
};
struct RunOnCloudReady {
  RunOnCloudPlan plan;
};
struct Published {
  bool is_error = false;
  std::string text;
};
struct ReadyToSend {
  SendPlan plan;
};
struct CloudConfigurationReplaced {
  std::expected<std::string, std::string> outcome;  // the message, or the failure
  SendPlan plan;
};

// The names the device side uses for the same kinds.
using SendPrepared = ReadyToSend;
using ConfigurationUploaded = ConfigurationSent;
using UploadedWithCloud = CloudConfigurationReplaced;
using ProjectFromLogger = LoggerConfigurationLoaded;

}  // namespace job_result

using ProjectJobResult =
    std::variant<job_result::FilePicked, job_result::Opened, job_result::Saved, job_result::DatabasesImported,
                 job_result::ConfigurationSent, job_result::LoggerConfigurationLoaded,
                 job_result::LogConfigurationLoaded, job_result::StatusText, job_result::Exported,
                 job_result::RunOnCloudReady, job_result::Published, job_result::ReadyToSend,
                 job_result::CloudConfigurationReplaced>;
using ProjectJobOutput = ProjectJobResult;

}  // namespace haldora::project
