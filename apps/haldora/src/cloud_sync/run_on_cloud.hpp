#pragma once
// The preparation of a Run on Cloud: builds the open project's
// configuration and the files a publication would write into the picked
// logger's folder, and finds the configuration the logger runs now (its
// cloud copy or the configuration in one of its uploaded logs) for the
// review. Nothing is written to the bucket here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldora_config/build.hpp"
#include "haldora_model/project.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "project/job_result.hpp"
#include "project/window.hpp"

namespace haldora::cloud_sync {

using haldora_model::project::Project;

// The project window's configuration builder: the configuration of the
// project (which it may change, as a build renews the GUID) or the
// builder's failure text. The option byte is the window's own.
using ConfigurationBuilder =
    std::function<std::expected<haldora_config::EncodedConfig, std::string>(Project&, std::uint8_t option)>;

// A database of the library: its name and the file it was imported from.
struct LibraryFileEntry {
  std::string name;
  std::string path;
};

// Opens a log file and makes a project from its configuration.
using LogOpener = std::function<std::expected<Project, std::string>(const std::filesystem::path&)>;

struct RunOnCloudRequest {
  Project project;  // a snapshot; the live project is never read
  std::vector<haldora_services::cloud_pending::DatabaseLink> links;
  std::vector<LibraryFileEntry> dbc_library;
  std::vector<LibraryFileEntry> ldf_library;
  std::shared_ptr<const ConfigurationBuilder> builder;
  std::uint8_t option = 0;
  project::RunOnCloudTarget target;  // carries the cloud browser's pick
  // Makes projects of the configurations found for the logger.
  project::CodecHandle codec;
  // Opens the heads of the logger's logs (the program's log reader with
  // this PC's keys when empty).
  LogOpener open_log;
  // Where the private folder for log heads is made (the system's temporary
  // folder when empty).
  std::filesystem::path temp_parent;
  // The start of the plan's databases switch.
  bool include_databases = false;
};

// The links from buses to databases and the library entries of a project.
std::vector<haldora_services::cloud_pending::DatabaseLink> database_links(const Project& project);
std::vector<LibraryFileEntry> dbc_library(const Project& project);
std::vector<LibraryFileEntry> ldf_library(const Project& project);

// The job body: sends the plan (as RunOnCloudReady) or one failure text.
void run_on_cloud_job(RunOnCloudRequest request, project::JobSender& sender);

// Bytes of a log head to fetch after a first head of `have` bytes whose
// first four bytes read `announced` (little-endian), for an object of
// `size` bytes: the announced configuration length and 1028 more, at most
// 4 MiB and at most the object.
std::uint64_t head_bytes_needed(std::uint32_t announced, std::uint64_t size);

}  // namespace haldora::cloud_sync
