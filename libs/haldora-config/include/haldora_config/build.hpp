#pragma once
// Building a project into the logger configuration: the block assembly in
// its fixed order, the finished configuration, and its three delivered
// forms (configuration XML, bare ZVC bytes, configuration name).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "haldora_config/build/context.hpp"
#include "haldora_config/error.hpp"
#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"
#include "zvd/xml_schema.hpp"

namespace haldora_config::build {

using haldora_model::project::Project;
using ConfigSchema = zvd::xml::ConfigXsd;

template <class T = void>
using Result = std::expected<T, ConfigBuildError>;

// The three outputs of a build.
struct EncodedConfig {
  std::string xml;                // configuration XML (UTF-8)
  std::vector<std::uint8_t> zvc;  // the bare block stream
  std::string name;               // the configuration block's "Name"
};

// Fills the bytes from the operating system's random source, or tells why
// it could not. Builds take one so that tests can hand in a fixed or a
// failing source.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;
// The operating system's source (getrandom).
RandomSource os_random();

// Copies the project, assembles and encodes; the caller's project is left
// unchanged.
Result<EncodedConfig> build_config(const Project& project, const ConfigSchema& schema, bool compat,
                                   const BuildOptions& options, const RandomSource& random);

// The ZVC bytes alone, the same as build_config's, without writing the XML.
Result<std::vector<std::uint8_t>> build_zvc_bytes(const Project& project, bool compat, const BuildOptions& options,
                                                  const RandomSource& random);

// The whole assembly on the project it is given (which may get a new GUID
// and the UIDs the builders write back), ending with finish_config.
Result<zvd::blocks::ZvdConfig> assemble_blocks(Project& project, const BuildOptions& options, bool compat,
                                               bool renew_guid, const RandomSource& random);

// Moves the context's blocks into a configuration: the configuration block,
// the network blocks, then the block list in order.
Result<zvd::blocks::ZvdConfig> finish_config(BuildContext context);

// The three outputs. The ZVC form is encoded first: the encoder completes
// some blocks (an SD interface's empty enable list, a CAN message's default
// bytes), and the XML is written from the completed configuration so that
// both forms say the same. A block the encoder cannot write is Limit.
Result<EncodedConfig> encode_outputs(const ConfigSchema& schema, zvd::blocks::ZvdConfig configuration);

// Notes the UID of the block at `position` as logged on the SD interfaces
// and, when the project streams live data over USB, as streamed.
void note_logged_uid(BuildContext& context, std::size_t position);

// True when some custom interface takes a received message or a CAN signal
// from that bus.
bool custom_uses_can_bus(std::span<const haldora_model::project::ProjectInterface> interfaces,
                         std::uint8_t bus);

// ---------------------------------------------------------------------------
// The first steps of the assembly.

// Characters a configuration name never holds.
inline constexpr std::string_view kRemovedNameCharacters = "!@#$%^&*(){}|";

// The sleep and connection time-out limits (skipped for the connections in
// the older mode; the CAN sleep limit always holds, because the logger's
// field is 16 bits of seconds).
Result<> check_timeouts(const Project& project, bool compat);
// The project's GUID, or a new random version-4 one stored into the project
// when it has none or asks for renewal (and renewal is requested).
Result<zvd::blocks::Guid> settle_guid(Project& project, bool renew_guid, const RandomSource& random);
// The name without the characters of kRemovedNameCharacters.
std::string clean_name(std::string_view name);
// The GUID in the byte layout the logger stores (first three fields
// little-endian).
zvd::blocks::Guid windows_guid_layout(const zvd::blocks::Guid& uuid);
// The configuration block with its properties; resets the UID counter.
Result<> configuration_block(BuildContext& context, const Project& project, const zvd::blocks::Guid& guid,
                             std::string_view name);
// Wake-up sources in list order: type codes and their parameters.
struct WakeUpSources {
  std::vector<std::uint8_t> types;
  std::vector<std::uint32_t> parameters;
};
Result<WakeUpSources> wake_up_sources(const Project& project);
// The partition check and the SD interface blocks of every partition used.
Result<> storage_blocks(BuildContext& context, const Project& project);
// One SD interface block for a partition (0 master, 1 to 3 backup); gives
// its position.
Result<std::size_t> sd_interface_block(BuildContext& context, const Project& project, std::uint8_t partition,
                                       bool partitioned);
// The USB interface block when the project streams live data.
Result<> usb_interface_block(BuildContext& context, const Project& project);

}  // namespace haldora_config::build
