#pragma once
// The ECU modules of a project and the commands they leave on their CAN bus:
// refusing projects with items the editor cannot show, finding and storing
// module entries, reading them, telling modules apart by their identifiers,
// replacing exactly the commands one module produced, and the bookkeeping of
// DAQ identifiers and module decoding databases.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_files/output_messages.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/codec.hpp"

namespace haldora_model::project {

// The refusal text when the loaded configuration holds items the editor
// cannot show and the configuration was edited; none otherwise. (`find_entry`
// of the archive finds a module's entry.)
std::optional<std::string> unshown_items_error(const Project& project);

}  // namespace haldora_model::project

namespace haldora_model::project::xcp {

using fenwyr_files::xml_net::ModuleDaqList;
using fenwyr_files::xml_net::ModuleXml;
using ModuleIds = std::set<std::uint32_t>;

// The commands one module contributes to ecu_commands_a and ecu_commands_b.
struct GeneratedCommands {
  std::vector<EcuCommand> a;
  std::vector<EcuCommand> b;
  friend bool operator==(const GeneratedCommands&, const GeneratedCommands&) = default;
};

inline constexpr std::string_view kNoCanBus = "The CAN bus does not exist.";
inline constexpr std::string_view kNotCan = "The selected bus is not CAN.";
inline constexpr std::string_view kNoGeneratedBus = "The generated setup has no CAN bus.";
inline constexpr std::string_view kCommandsEdited =
    "The module's generated commands were edited separately or have ambiguous duplicates. The XCP change was "
    "not applied.";

// Stores `content` under `name`: an entry of that name (any letter case) gets
// the bytes (its stored time dropped when they differ); otherwise a new entry
// with the next archive index is appended.
void find_module_entry(Project& project, std::string_view name, std::vector<std::uint8_t> content);

// The top-level module entries, by bus and then module number.
std::vector<const ProjectEntry*> module_entries(const Project& project);

// Moves `it` to the first entry whose name is not `name` (ASCII letter case
// ignored) and returns it; none at `end`.
using EntryIterator = std::vector<const ProjectEntry*>::const_iterator;
const ProjectEntry* next_not_named(EntryIterator& it, EntryIterator end, std::string_view name);

// Every entry read as a module, in order; the first failure otherwise.
std::expected<std::vector<ModuleXml>, fenwyr_files::xml_net::ModuleXmlError> parse_module_entries(
    std::vector<const ProjectEntry*> entries);

std::vector<const ModuleXml*> modules_of_kind(std::span<const ModuleXml> modules, std::uint8_t bus);

// Every field and list element equal; a NaN equals nothing.
bool same_setup(const ModuleXml& a, const ModuleXml& b);

// The CRO and DTO identifiers and the IDENT of every DAQ list.
ModuleIds id_fingerprint(const ModuleXml& module);

// One planned command row as the bus keeps it: every field copied, the row's
// `linked` (it follows the row before it) as the command's chaining and its
// `chain` mark as the fifth setting; no block identifiers yet.
EcuCommand command_from_row(const fenwyr_files::output_messages::MessageRow& row);

// The commands the module leaves on its bus, as a project loaded from a
// configuration holding them sees them: planned, built into a standard
// project's configuration and loaded back through the codec.
std::expected<GeneratedCommands, std::string> target_can_bus(ConfigurationCodec& codec, const ModuleXml& module);

// Equal in every field but block_uid, aux_uid and chained.
bool same_command(const EcuCommand& a, const EcuCommand& b);

// Replaces in `list` the commands `old_commands` once produced by
// `new_commands` (appended with block_uid and aux_uid 0). Refused, with the
// list unchanged, when some old command is not in the list exactly as often
// as among the old commands.
std::expected<void, std::string> replace_generated_commands(std::vector<EcuCommand>& list,
                                                           std::span<const EcuCommand> old_commands,
                                                           std::span<const EcuCommand> new_commands);

ModuleIds collect_item_ids(std::span<const ModuleDaqList> daq_lists);
// Removes the identifiers of `daq_lists` that `keep` does not hold.
void first_unclaimed_id(std::vector<std::uint32_t>& daq_idents, std::span<const ModuleDaqList> daq_lists,
                        const ModuleIds& keep);
// The identifier at `it`, advancing it; none at `end`.
std::optional<std::uint32_t> found_value(ModuleIds::const_iterator& it, ModuleIds::const_iterator end);
bool contains_u32(std::span<const std::uint32_t> values, std::uint32_t value);

// The stored names of the databases whose FileName is `name` (ASCII letter
// case ignored), and their removal.
std::vector<std::string> module_database_names(std::span<const LibraryDbc> databases, std::string_view name);
void remove_module_databases(std::vector<LibraryDbc>& databases, std::string_view name);
// Drops the references of `bus` into the named databases; the new length.
std::size_t remove_by_kind(std::vector<SignalRef>& refs, std::uint8_t bus, std::span<const std::string> names);

// Moves `it` past the first text equal to `name` (ASCII letter case
// ignored); whether there was one.
bool any_name_in(std::span<const std::string>::iterator& it, std::span<const std::string>::iterator end,
                 std::string_view name);
bool name_in_entries(std::string_view name, std::span<const dbc::model::DbcSignal> signals);

std::string into_text(fenwyr_files::xml_net::ModuleXmlError error);
std::string rebuild_error(fenwyr_files::xml_net::ModuleXmlError error);

}  // namespace haldora_model::project::xcp
