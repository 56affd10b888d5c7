// The build pipeline: copy, assemble in the fixed order, finish, encode.

#include <variant>

#include "haldora_config/build.hpp"
#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/custom.hpp"
#include "haldora_config/build/inputs.hpp"
#include "haldora_config/build/network.hpp"
#include "haldora_config/build/requests.hpp"
#include "haldora_config/rx.hpp"
#include "platform/random.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;

namespace {
// The bare block stream; a block the encoder cannot write is Limit. The
// encoder completes some blocks on the way, which the XML then shows.
Result<std::vector<std::uint8_t>> encode_zvc(blocks::ZvdConfig& configuration);
}  // namespace

// Wraps the operating system's generator as a RandomSource, the form in which the build functions
// take it and pass it on to settle_guid.
RandomSource os_random() {
  return [](std::span<std::uint8_t> out) { return platform::random::fill_os_random(out); };
}

// Assembling changes the project it is given, for example the Wi-Fi storage type and the S3
// endpoint, so the work is done on a copy and the caller's project stays as it was.
Result<EncodedConfig> build_config(const Project& project, const ConfigSchema& schema, bool compat,
                                   const BuildOptions& options, const RandomSource& random) {
  Project copy = project;
  auto configuration = assemble_blocks(copy, options, compat, false, random);
  if (!configuration) return std::unexpected(std::move(configuration.error()));
  return encode_outputs(schema, std::move(*configuration));
}

// Takes the same path as build_config but stops at the block stream, for callers that need neither
// the XML nor the name.
Result<std::vector<std::uint8_t>> build_zvc_bytes(const Project& project, bool compat, const BuildOptions& options,
                                                  const RandomSource& random) {
  Project copy = project;
  auto configuration = assemble_blocks(copy, options, compat, false, random);
  if (!configuration) return std::unexpected(std::move(configuration.error()));
  auto zvc = encode_zvc(*configuration);
  if (!zvc) return std::unexpected(std::move(zvc.error()));
  return std::move(*zvc);
}

// Works on the caller's project directly: the GUID step, the PIN, the endpoint and the Wi-Fi
// storage type may all be changed in it, even when a later step fails. Each step adds to one
// shared context, and the first error ends the build.
Result<blocks::ZvdConfig> assemble_blocks(Project& project, const BuildOptions& options, bool compat,
                                          bool renew_guid, const RandomSource& random) {
  // Checked before the GUID is settled or any block is made.
  if (auto r = check_timeouts(project, compat); !r) return std::unexpected(std::move(r.error()));
  auto guid = settle_guid(project, renew_guid, random);
  if (!guid) return std::unexpected(std::move(guid.error()));
  // An override takes the place of the project's name, and both go through the same cleaning.
  const std::string name = clean_name(options.name_override ? *options.name_override : project.name);

  BuildContext context(options, compat);
  if (auto r = configuration_block(context, project, *guid, name); !r) return std::unexpected(std::move(r.error()));
  if (auto r = storage_blocks(context, project); !r) return std::unexpected(std::move(r.error()));
  if (auto r = usb_interface_block(context, project); !r) return std::unexpected(std::move(r.error()));
  if (auto r = can_and_lin_interfaces(context, project); !r) return std::unexpected(std::move(r.error()));
  // Closing steps, once every input block exists: what fills the custom
  // output messages, the remote-storage blocks, the triggers, the DAQ upload
  // files, then the copies to the SD card and USB.
  if (auto r = custom_output_content(context); !r) return std::unexpected(std::move(r.error()));
  if (auto r = network_blocks(context, project); !r) return std::unexpected(std::move(r.error()));
  if (auto r = trigger_blocks(context, project, context.partition_slots); !r) {
    return std::unexpected(std::move(r.error()));
  }
  // Projects without snapshot files skip the DAQ upload step entirely.
  if (!project.snapshot_files.empty()) {
    if (auto r = daq_file_blocks(context, project); !r) return std::unexpected(std::move(r.error()));
  }
  // Kept last because it copies what has been noted up to now; a block noted after it would be
  // neither recorded nor streamed.
  if (auto r = route_to_sd_and_usb(context, context.partition_slots.backup); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return finish_config(std::move(context));
}

// Takes the context by value and moves its blocks out, so the context is used up. The four
// single-place blocks go in first, then the rest in the order they were built.
Result<blocks::ZvdConfig> finish_config(BuildContext context) {
  blocks::ZvdConfig configuration(std::move(context.config_block));
  for (auto* slot : {&context.ftp, &context.mobile, &context.s3, &context.wifi}) {
    if (*slot) (void)configuration.add_block(std::move(**slot));  // single places never refuse
  }
  for (auto& block : context.blocks) {
    // Two blocks with the same UID cannot both go in; the clash is reported as DuplicateUid with
    // the UID in question.
    if (auto r = configuration.add_block(std::move(block)); !r) {
      return std::unexpected(ConfigBuildError(error::DuplicateUid{r.error().uid}));
    }
  }
  return configuration;
}

namespace {
Result<std::vector<std::uint8_t>> encode_zvc(blocks::ZvdConfig& configuration) {
  auto zvc = zvd::zvd::encode_config(configuration, true);
  if (!zvc) {
    const auto& e = zvc.error();
    return std::unexpected(ConfigBuildError(error::Limit{e.block_kind, e.uid, e.text()}));
  }
  return std::move(*zvc);
}
}  // namespace

// The stream is encoded before the XML is written, since encoding may complete blocks in this same
// configuration; in the other order the XML would lack those additions.
Result<EncodedConfig> encode_outputs(const ConfigSchema& schema, blocks::ZvdConfig configuration) {
  EncodedConfig out;
  auto zvc = encode_zvc(configuration);
  if (!zvc) return std::unexpected(std::move(zvc.error()));
  out.zvc = std::move(*zvc);
  // The name comes from the finished configuration block rather than the project, so it is the one
  // the logger receives. If the block has none, it stays empty.
  if (const auto name = blocks::get_bytes(configuration.config_block.props, "Name")) out.name = std::string(*name);
  out.xml = zvd::xml::write_config_xml(configuration, schema);
  return out;
}

// Every noted block goes on the SD list, and on the USB list only when live data is on. Repeats
// are not filtered here; routing drops them. A position past the end throws.
void note_logged_uid(BuildContext& context, std::size_t position) {
  const std::uint16_t uid = context.uids.at(position);
  context.sd_uids.push_back(uid);
  if (context.usb_live) context.usb_uids.push_back(uid);
}

// True when a custom interface needs the bus, either through a link's gateway or through a channel
// fed by a CAN signal. Other interface kinds are ignored and the search stops at the first hit.
bool custom_uses_can_bus(std::span<const haldora_model::project::ProjectInterface> interfaces, std::uint8_t bus) {
  using haldora_model::buses::custom::CustomSettings;
  using haldora_model::project::CanSignalSource;
  for (const auto& interface : interfaces) {
    const auto* custom = std::get_if<CustomSettings>(&interface.settings);
    if (!custom) continue;
    // A link can match through its gateway even when it has no channels, so the gateway is tested
    // before the channel loop.
    for (const auto& link : custom->links) {
      if (link.gateway && link.gateway->bus == bus) return true;
      for (const auto& channel : link.channels) {
        const auto* can = std::get_if<CanSignalSource>(&channel.source);
        if (can && can->bus == bus) return true;
      }
    }
  }
  return false;
}

}  // namespace haldora_config::build
