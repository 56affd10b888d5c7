#pragma once
// A new project made from the configuration a logger wrote into a recorded
// ZVD or ZVE log.

#include <expected>
#include <filesystem>
#include <string>

#include "haldora_model/project.hpp"
#include "haldora_model/project/codec.hpp"
#include "platform/key_store.hpp"
#include "project/window.hpp"

namespace haldora::project {

// Reads the log's configuration into a new project with the standard
// interfaces. Touches nothing but its arguments; every failure is one text
// for the user, and no partly filled project leaves.
std::expected<haldora_model::project::Project, std::string> project_from_log(
    const std::filesystem::path& path, haldora_model::project::ConfigurationCodec& codec,
    const platform::key_store::KeyStore& keys);
// The same with this PC's log key store.
std::expected<haldora_model::project::Project, std::string> project_from_log(
    const std::filesystem::path& path, haldora_model::project::ConfigurationCodec& codec);

}  // namespace haldora::project

namespace haldora::project::jobs {

// The body of the job "Reading the configuration of <path>": sends the new
// project as a loaded log configuration, or the failure text.
JobBody project_from_log_job(std::string path, CodecHandle codec);

}  // namespace haldora::project::jobs
