#pragma once
// The remote-storage side of a configuration: the FTP, mobile-network, S3
// and Wi-Fi blocks (each kept in its own slot of the context, so that the
// S3 pass can replace the first pass's mobile and Wi-Fi blocks), with the FTP
// password and the S3 secret key sealed under their key texts; and the DAQ
// upload files of the project's snapshots.

#include <cstddef>
#include <optional>

#include "haldora_config/build.hpp"
#include "haldora_config/build/context.hpp"
#include "haldora_model/accounts.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

namespace kind = zvd::blocks::schema::kind;

// The FTP pass, then the S3 pass. Writes back into the project what the
// build side settles: the Wi-Fi remote-storage flag, the normalised S3
// endpoint, the PIN emptied when it is not used.
Result<> network_blocks(BuildContext& context, Project& project);

// A network block into its slot (dropping the one there; no position), any
// other block through rx::push_block (its position).
Result<std::optional<std::size_t>> place_block(BuildContext& context, zvd::blocks::ConfigBlock block);

// The mobile block; its NTP settings go onto the configuration block.
Result<zvd::blocks::ConfigBlock> mobile_block(haldora_model::accounts::MobileAccount& account, std::uint16_t uid,
                                              zvd::blocks::ConfigBlock& config_block);
Result<zvd::blocks::ConfigBlock> wifi_block(const haldora_model::accounts::WifiNetwork& network, std::uint16_t uid);

// One DAQ, DAQFILE and DAQ item set per snapshot, with the CAN message and
// signal blocks of its bus signals (one message block per bus and
// identifier across the build).
Result<> daq_file_blocks(BuildContext& context, const Project& project);

}  // namespace haldora_config::build
