#pragma once
// Loading a logger configuration back into a project: configuration bytes
// (ZVC or configuration XML) read into blocks, the load driver that walks
// the blocks and fills the project, and the two conversions (to ZVC with a
// strict check of the block stream, to configuration XML).
//
// Configuration bytes come from files, logs, loggers and buckets: every UID,
// count and index read from them is checked before it drives a loop or an
// allocation.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_config/error.hpp"
#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"
#include "zvd/reader.hpp"
#include "zvd/xml_schema.hpp"

namespace haldora_config::load {

using haldora_model::project::Project;
using ConfigSchema = zvd::xml::ConfigXsd;
// What a load keeps inside the project: the bytes exactly as given (ZVC or
// XML, never transcoded) and the unsupported-block lines.
using SourceConfiguration = haldora_model::project::PreservedConfiguration;

template <class T = void>
using Result = std::expected<T, ConfigBuildError>;

// What a successful load reports.
struct LoadSummary {
  std::string name;                      // the configuration block's "Name", or empty
  std::vector<std::string> unsupported;  // one line per block the project cannot hold
  std::array<std::uint8_t, 16> uuid{};   // the configuration's GUID in UUID byte order
  friend bool operator==(const LoadSummary&, const LoadSummary&) = default;
};

// True when the value is in the list.
bool contains_u16(std::uint16_t value, std::span<const std::uint16_t> list);

// True when the bytes, after leading ASCII white space, open with the UTF-8
// byte-order mark or with "<".
bool is_xml(std::span<const std::uint8_t> bytes);

// The XML reader's failure as Xml, with the value of a secret property
// ("Pass", "PSK", "SecretKey", "EncryptKey", "PIN") shown as "(hidden)".
ConfigBuildError xml_load_error(ConfigLoadError error);

// The bytes read into a configuration: XML through the configuration XML
// reader (invalid UTF-8 replaced by U+FFFD), ZVC through the log reader over
// the bytes in memory as a file named "config.zvc".
Result<zvd::blocks::ZvdConfig> read_configuration(const ConfigSchema& schema, std::span<const std::uint8_t> bytes);

// Reads, runs the driver, then stores the SourceConfiguration; a failed
// read leaves the project untouched, a failed driver step leaves the steps
// before it applied.
Result<LoadSummary> load_project(const ConfigSchema& schema, bool compat, Project& project,
                                 std::span<const std::uint8_t> bytes, bool skip_database);

// The load driver.
Result<LoadSummary> apply_configuration(bool compat, Project& project, const zvd::blocks::ZvdConfig& config,
                                        bool skip_database);

// The conversions. to_zvc returns valid ZVC input unchanged after the
// strict block check; XML input (and any input in the older mode) is read
// and encoded anew. to_xml returns XML input unchanged once it reads.
Result<std::vector<std::uint8_t>> to_zvc(const ConfigSchema& schema, bool compat, std::span<const std::uint8_t> bytes);
Result<std::string> to_xml(const ConfigSchema& schema, std::span<const std::uint8_t> bytes);

// The strict check of a ZVC block stream from its first byte; a failure is
// Zvd with "external ZVC block at byte <offset>: <message>".
Result<> check_zvc_blocks(std::span<const std::uint8_t> bytes);

// What a refusal of a configuration file means in plain words, one sentence
// per kind of fault, for the line under the refusal that the desktop
// program and the console both show: `technical` is the refusal's text
// (a check_zvc_blocks message, or any other reader's).
std::string zvc_fault_words(std::string_view technical);

// ---------------------------------------------------------------------------
// The steps of the driver, exposed for their tests.

// The working state of one run.
struct LoadRun {
  bool compat = false;
  bool skip_database = false;
  const zvd::blocks::ZvdConfig* config = nullptr;
  // The bus of each listed block, in list order (once per load).
  std::vector<zvd::reader::UidBus> bus_table;
  // The last SD interface block without a partition number: the master.
  const zvd::blocks::ConfigBlock* master_sd = nullptr;
  LoadSummary summary;
  zvd::blocks::Guid guid{};  // as stored (Windows layout)
};

// A block's label: kind name, UID, and the name in double quotes when set.
std::string block_label(const zvd::blocks::ConfigBlock& block);
// Lines for unsupported blocks and for triggers whose condition lies on one.
std::vector<std::string> unsupported_lines(const zvd::blocks::ZvdConfig& config);

// The GUID as stored (first three fields little-endian) in UUID byte order.
std::array<std::uint8_t, 16> uuid_from_stored(const zvd::blocks::Guid& stored);

// Configuration-block settings: the interface count, name and GUID first,
// then sleep, wake-up and encryption.
void read_identity(LoadRun& run, Project& project);
void apply_sleep_wake_encryption(const zvd::blocks::ConfigBlock& config_block, Project& project);

// The bus lookups and the list read that several steps share.
using haldora_model::project::ProjectInterface;
// The project's CAN bus for a bus number: without `compat` the first CAN
// interface with that number, else the interface at that position, which
// must be a CAN bus (NotCanBus); none when nothing is found.
Result<ProjectInterface*> find_can_bus(bool compat, Project& project, std::uint8_t bus);
// The first LIN interface with that number, appended ("Lin" n) when there
// is none.
ProjectInterface& ensure_lin_bus(Project& project, std::uint8_t bus);
// A list property read element by element (integer kinds widen, floats
// saturate, anything else reads 0); empty when absent or not a list.
std::vector<std::uint64_t> read_list(const zvd::blocks::ConfigBlock& block, std::string_view name);

// Interface settings.
Result<> apply_can_interfaces(LoadRun& run, Project& project);
void apply_sd_interfaces(LoadRun& run, Project& project);
void apply_lin_interfaces(LoadRun& run, Project& project);
Result<> apply_can_errors(LoadRun& run, Project& project);
void apply_usb_streaming(const LoadRun& run, Project& project);

}  // namespace haldora_config::load
