#pragma once
// The XCP editor's OK on the worker thread: the planned module record is
// checked against its file name and the editor's limits, proven to survive
// the module XML form, checked against the other modules of its CAN bus,
// and built into a copy of the project (generated commands, bus rates, DAQ
// identifiers, the module database), which must still build into a logger
// configuration. The live project is never touched; the window adopts the
// copy on the GUI thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "editors/xcp/editor.hpp"
#include "haldora_model/project/codec.hpp"

namespace haldora::editors::xcp {

inline constexpr std::string_view kNotXml = "An XCP module must be an XML project entry.";
inline constexpr std::string_view kNameNotBus = "The module filename does not match its CAN bus.";
inline constexpr std::string_view kNameNotEntry = "The module filename is not a supported project entry.";
inline constexpr std::string_view kNotDedicated =
    "This editor needs a dedicated XCP module; mixed protocol modules must be kept intact.";
inline constexpr std::string_view kNoPollingItem = "Select at least one XCP item before applying the setup.";
inline constexpr std::string_view kSeedKey =
    "Seed/key XCP setups need their original module files and cannot be replaced by this editor yet.";
inline constexpr std::string_view kNotPreserved =
    "The module contains values the project XML cannot preserve. No setup was changed.";
inline constexpr std::string_view kOtherSetup =
    "The existing module contains other setup that this editor must preserve.";
inline constexpr std::string_view kRateConflict = "The XCP bitrate conflicts with another module on this CAN bus.";
inline constexpr std::string_view kDataRateConflict =
    "The XCP data bitrate conflicts with another module on this CAN bus.";
inline constexpr std::string_view kSignalUsedElsewhere =
    "A module signal is also used on another bus. Update those references before removing it.";
inline constexpr std::string_view kNoCodec = "The configuration schema is unavailable; no XCP change was applied.";

// The file-name rule on the ASCII-lower-cased name: "zezaridad_can" + bus,
// then nothing or "_module" and digits only, then ".xml". Empty when it
// holds, else the refusal.
std::string module_name_refusal(std::string_view file_name, std::uint8_t can_bus);

// Steps 1 to 11 over `project` (the project as OK found it).
std::expected<XcpPreparation, std::string> prepare_xcp_module(const Project& project, std::string_view file_name,
                                                              const ModuleXml& record,
                                                              haldora_model::project::ConfigurationCodec& codec);

// The editor's preparation job: the setup planned into its module record on
// `can_bus`, then `prepare_xcp_module` with the schema's codec. Whatever
// escapes becomes "Stopped unexpectedly: " and its message.
std::expected<XcpPreparation, std::string> apply_xcp_job(Project copy, std::string module_file_name,
                                                         XcpOnCanSetup setup, XcpSchema schema,
                                                         std::uint8_t can_bus);

}  // namespace haldora::editors::xcp
