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
#include "haldora/project/publish.hpp"
#include "haldora_model/project.hpp"
#include "library/imports.hpp"

namespace haldora::project {

using haldora_model::project::Project;
// A configuration send prepared by the logger check.
using device::SendPlan;

// The networked logger a Run on Cloud is aimed at.
struct RunOnCloudTarget {
  std::string logger_name;
  std::string model;  // may be empty
  // Names the storage the logger was picked in ("… in <storage label>?").
  std::string storage_label;
  // The logger's current cloud settings (endpoint and bucket) and its folder
  // in that bucket.
  haldora_model::accounts::CloudAccount account = {};
  std::string folder;
  // The active configuration as the logger last reported it.
  std::optional<std::string> reported_name;
  std::optional<std::string> reported_guid;
};

// The logger's current configuration as the preparation read it: the
// project made from it, its identifier, and where it was read from.
struct LoggerConfiguration {
  Project project;
  std::array<std::uint8_t, 16> guid{};
  std::string source;
};

// The files a Run on Cloud preparation made ready, with the publication
// that uploads them and the logger they are for.
struct RunOnCloudPlan {
  // The configuration files (config.zvc among them) are `publish.files`.
  PublishRequest publish;
  RunOnCloudTarget target;
  // The linked DBC and LDF files, written only while `databases` is set,
  // and the notes about them shown only then.
  std::vector<UploadItem> database_files;
  std::vector<std::string> database_notes;
  // The preparation's own notes.
  std::vector<std::string> notes;
  std::optional<std::string> configuration_name;
  bool databases = false;
  // The logger's configuration, or why it could not be read.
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
  std::string message;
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
struct StatusText {
  std::string text;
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
