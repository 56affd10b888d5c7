#pragma once
// The seed-and-key files of a project's ECU modules: finding the archive entry
// that carries one, and writing it out below the seed-key folder so the
// module can name it by path. Nothing here loads or runs these files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/accounts/files.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/codec.hpp"
#include "haldora_model/project/entries.hpp"

namespace haldora_model::project::module_scheme {

// Slot kinds the modules of a CAN bus decide.
inline constexpr std::uint8_t kLogAllSlot = 0;
inline constexpr std::uint8_t kUdsCcpSlot = 5;
inline constexpr std::uint8_t kXcpSlot = 15;

// Whether the module only reads XCP items through DAQ lists or uploads and
// needs nothing else (no raw requests, periodic items or seed and key).
bool is_pure_xcp(const fenwyr_files::xml_net::ModuleXml& module);

// For every CAN bus with a module that reads: exactly one "Log All" slot
// when its log-all switch is set, one "XCP" slot when a module polls XCP
// items, and one "UDS/CCP" slot when the bus has commands that its pure XCP
// modules did not produce; none of a kind that is not needed. Other slots,
// and buses without modules, are left as they are.
void apply_module_scheme(Project& project, ConfigurationCodec& codec);

// Whether the first seed-and-key entry of `resource` ("cal", "daq", "pgm",
// "stim") for module 0 of `bus` is named after the file that `path` names
// (last component, ASCII letter case ignored).
bool has_seed_key_entry(std::span<const ProjectEntry> entries, std::uint8_t bus, std::string_view resource,
                        std::string_view path);

// What resolving one seed-and-key text gave: the text the module keeps (the
// written file's path, or the text unchanged) and, when the archive's file
// was refused because its name or the project name is not one plain path
// component, the warning for the open.
struct SeedKeyFile {
  std::string text;
  std::optional<std::string> warning;
  friend bool operator==(const SeedKeyFile&, const SeedKeyFile&) = default;
};

// Writes the seed-and-key entry of `resource` for the module to
// folder/SeedKeyFiles/<project name>/CAN<bus>/Module<module>/<file name>,
// replacing any file (or planted link) there, and returns its path. Without
// a folder or an entry the text stays as it is.
accounts::IoResult<SeedKeyFile> resolve_seed_key_file(const Project& project, std::uint8_t bus,
                                                      std::int32_t module_number, std::string_view resource,
                                                      std::string_view text,
                                                      const std::optional<std::filesystem::path>& folder);

}  // namespace haldora_model::project::module_scheme
