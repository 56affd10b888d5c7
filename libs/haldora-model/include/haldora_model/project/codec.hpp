#pragma once
// How the project model reaches configuration building and loading without
// linking them: the desktop application implements ConfigurationCodec with
// its builder and loader and hands one shared object to the open, the save,
// the opening of a configuration file and the XCP module operations. Without
// a codec an archive still opens, but its configuration is not loaded.
//
// What the project model relies on from a loader (load_configuration and
// load_configuration_plain):
// - It fills the project it is given: interfaces, buses, messages,
//   triggers, ECU command lists and settings. It appends interfaces with
//   push_interface and appends commands to the end of ecu_commands_a and
//   ecu_commands_b; it never reorders what is already there.
// - It first clears both LIN schedule drafts of the project, then gives each
//   LIN bus whose configuration holds schedule slots a draft named "Table"
//   and the bus number plus one (Table1, Table2).
// - For every custom interface it fills the message table and the links,
//   appending links through the periodic-draft module's link_for_message.
//
// What the model relies on from a builder (build_configuration_xml): every
// EcuCommand becomes one command block, so that loading the text back gives
// the commands as a loaded configuration shows them; while building it notes
// each command's block identifier in the command's uid (block_uid).
//
// Failures are display texts; the open shows a load failure after
// "configuration: ".

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace haldora_model::project {

struct Project;

// What load_configuration gives back besides the filled project: the
// configuration's name and its texts (the open ignores both).
struct LoadedConfiguration {
  std::string name;
  std::vector<std::string> texts;
};

// The configuration text to store in an archive, with further texts that the
// save discards.
struct ArchiveConfiguration {
  std::string text;
  std::vector<std::string> further;
};

// Options of the archive build; the save passes none.
struct ArchiveBuildOptions {};

// The operations in the order of their slots.
class ConfigurationCodec {
 public:
  virtual ~ConfigurationCodec() = default;

  // Whether the entry classifier should scan XML entries as text instead of
  // parsing them; the project keeps it as scan_xml_as_text.
  virtual bool text_scan_flag() const = 0;

  // Loads a logger configuration into `project` the way load_configuration
  // does, without its results. `from_archive` is true for the configuration
  // member of a project archive, false for a configuration file or a cloud
  // configuration.
  virtual std::expected<void, std::string> load_configuration_plain(Project& project,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    bool from_archive) = 0;

  // The logger configuration XML built from the project.
  virtual std::expected<std::string, std::string> build_configuration_xml(Project& project) = 0;

  // The configuration XML that a save stores in place of a preserved text.
  virtual std::expected<std::string, std::string> reencode_configuration(const std::string& preserved) = 0;

  // The configuration XML to store in a project archive.
  virtual std::expected<ArchiveConfiguration, std::string> build_archive_configuration(
      Project& project, const ArchiveBuildOptions* options) = 0;

  // Loads a logger configuration into `project`.
  virtual std::expected<LoadedConfiguration, std::string> load_configuration(Project& project,
                                                                             std::span<const std::uint8_t> bytes,
                                                                             bool from_archive) = 0;
};

}  // namespace haldora_model::project
