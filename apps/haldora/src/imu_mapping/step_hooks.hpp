#pragma once
// The step hooks the mapping's own parts provide (the write action, the
// profile and log rows, the cloud file dialog, overwrite and folder check),
// put into a session's hooks where they are still empty. The program does
// it once at start; the pane's upkeep again, for sessions made elsewhere.

#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping {

void install_own_steps(ImuStepHooks& hooks);

}  // namespace haldora::imu_mapping
