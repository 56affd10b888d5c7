#pragma once
// The snapshots of a configuration (its DAQ upload files) back into the
// project's snapshot list. The step never fails: when the blocks do not
// hold together it stops where it is, silently, and the load goes on.

#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"

namespace haldora_config::load {

void load_snapshots(const zvd::blocks::ZvdConfig& config, haldora_model::project::Project& project);

}  // namespace haldora_config::load
