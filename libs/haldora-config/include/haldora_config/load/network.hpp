#pragma once
// Loading the remote-storage settings and the snapshots of a configuration
// back into a project. Neither step fails: what does not read is left as
// the reading rules say.

#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"

namespace haldora_config::load::network {

// The FTP, S3, mobile and Wi-Fi blocks into the project's accounts and
// switches. A block that is absent leaves its switch and settings alone.
void load_network_settings(const zvd::blocks::ZvdConfig& config, haldora_model::project::Project& project);

}  // namespace haldora_config::load::network
