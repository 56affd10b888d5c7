/*
 * Puts module XML into a project and takes it out again: it stores and orders the entries, parses
 * them, generates their ECU commands and swaps these for the earlier ones. Commands start as a
 * plan made from the module, pass through a scratch project and its XML text, and come back as two
 * lists of the type that replace_generated_commands takes as old and new. Other functions remove
 * the DAQ identifiers, databases and signal references that belong to a module. The functions
 * share no state; they work on what the caller passes in, and several hand back pointers into it.
 * Failures come back as std::expected or null.
 */
#include "haldora_model/project/xcp.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/module_commands.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/entries.hpp"

namespace haldora_model::project {

using fenwyr_core::common::equals_ignore_ascii_case;

// Gives an error only if all three hold: a preserved configuration exists, it has items the editor
// cannot show, and the configuration was edited. An unedited one passes, since saving it unchanged
// loses nothing.
std::optional<std::string> unshown_items_error(const Project& project) {
  const auto& preserved = project.preserved_configuration;
  if (!preserved || preserved->unshown_items.empty() || project.configuration_edited == 0) return std::nullopt;
  std::string text = fmt::format(
      "This configuration has {} item(s) the editor cannot show, and saving or running it from the editor would "
      "drop them:\n",
      preserved->unshown_items.size());
  for (const std::string& item : preserved->unshown_items) {
    text += "  ";
    text += item;
    text += '\n';
  }
  text +=
      "Reopen the file (or load the configuration from the logger again) and save, export or run it unchanged, "
      "or edit the XML by hand.";
  return text;
}

namespace {

// Lower-cases the normalized name for comparison. Stored entry names are only lower-cased when
// compared with it, so they must already be in normalized form, as find_module_entry stores them.
std::string entry_key(std::string_view name) { return fenwyr_core::unicode::to_lower(normalize_entry_name(name)); }

}  // namespace

}  // namespace haldora_model::project

namespace haldora_model::project::xcp {

using fenwyr_core::common::equals_ignore_ascii_case;

// Stores content under name rather than just looking it up: the first entry with a matching name
// is overwritten, and without one a new entry is appended. Appending may reallocate
// project.entries, so pointers to entries taken earlier must not be used afterwards.
void find_module_entry(Project& project, std::string_view name, std::vector<std::uint8_t> content) {
  const std::string key = entry_key(name);
  for (ProjectEntry& entry : project.entries) {
    if (fenwyr_core::unicode::to_lower(entry.name) != key) continue;
    // Identical content leaves the entry alone, stored time included; only a real change clears
    // the time mark.
    if (entry.content != content) {
      entry.content = std::move(content);
      entry.has_stored_time = 0;
    }
    return;
  }
  // The new entry goes one past the highest index in use: 0 and 4 give 5, and a project without
  // entries gives 0.
  std::uint64_t index = 0;
  // A never-stored entry's index is all ones; plus one it counts as 0.
  for (const ProjectEntry& entry : project.entries) index = std::max(index, entry.archive_index + 1);
  ProjectEntry fresh;
  fresh.name = normalize_entry_name(name);
  fresh.content = std::move(content);
  fresh.archive_index = index;
  project.entries.push_back(std::move(fresh));
}

std::vector<const ProjectEntry*> module_entries(const Project& project) {
  std::vector<std::pair<const ProjectEntry*, EntryClass>> found;
  ModuleEntryCursor cursor;
  while (auto next = next_module_entry(cursor, project)) found.emplace_back(next->entry, next->entry_class);
  // The sort must be stable: entries of equal class keep the order in which the cursor found them.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return entry_class_less(a.second, b.second); });
  std::vector<const ProjectEntry*> out;
  out.reserve(found.size());
  for (const auto& f : found) out.push_back(f.first);
  return out;
}

// Leaves the iterator on the entry it returns, not past it, so the caller has to advance before
// asking again or it gets the same entry.
const ProjectEntry* next_not_named(EntryIterator& it, EntryIterator end, std::string_view name) {
  while (it != end && equals_ignore_ascii_case((*it)->name, name)) ++it;
  return it == end ? nullptr : *it;
}

// Stops at the first entry that cannot be read and drops the modules parsed so far. On success the
// modules stand in the order of the entries, one for each, so positions can be matched. The
// pointers must not be null.
std::expected<std::vector<ModuleXml>, fenwyr_files::xml_net::ModuleXmlError> parse_module_entries(
    std::vector<const ProjectEntry*> entries) {
  std::vector<ModuleXml> modules;
  modules.reserve(entries.size());
  for (const ProjectEntry* entry : entries) {
    auto module = fenwyr_files::xml_net::read_module_xml(std::span<const std::uint8_t>(entry->content));
    if (!module) return std::unexpected(std::move(module.error()));
    modules.push_back(std::move(*module));
  }
  return modules;
}

// The pointers refer into the caller's modules and hold only as long as that storage stays in
// place.
std::vector<const ModuleXml*> modules_of_kind(std::span<const ModuleXml> modules, std::uint8_t bus) {
  std::vector<const ModuleXml*> out;
  for (const ModuleXml& m : modules) {
    if (m.can_bus == bus) out.push_back(&m);
  }
  return out;
}

bool same_setup(const ModuleXml& a, const ModuleXml& b) { return a == b; }

// Gathers the CRO and DTO identifiers as well as those of the DAQ lists; collect_item_ids takes
// the DAQ lists alone.
ModuleIds id_fingerprint(const ModuleXml& module) {
  ModuleIds ids{module.config_ccpxcp.cro, module.config_ccpxcp.dto};
  for (const auto& daq : module.config_ccpxcp.daq_list) ids.insert(daq.ident);
  return ids;
}

// Neither uid nor next_output_id comes from the row; both keep the defaults of EcuCommand.
EcuCommand command_from_row(const fenwyr_files::output_messages::MessageRow& row) {
  EcuCommand c;
  c.name = row.name;
  c.data = row.data;
  c.can_id = row.identifier;
  c.period = row.period;
  c.delay = row.delay;
  c.rx_ident = row.rx_identifier;
  c.timeout = row.timeout;
  c.attempts = row.attempts;
  c.brs = row.brs;
  c.can0 = row.can[0];
  c.can1 = row.can[1];
  c.can2 = row.can[2];
  c.can3 = row.can[3];
  // The names cross over here: the row's chain becomes linked, and the row's own linked becomes
  // is_child.
  c.linked = row.chain;
  c.is_child = row.linked;
  c.log_tx = row.log_tx;
  c.protocol_type = row.protocol;
  c.can_msg_type = row.type_code;
  c.dlc = row.byte_count;
  return c;
}

namespace {

// Writes failure only when the interface exists but holds settings of another type. If no CAN
// interface has this index, failure stays as it was, so the caller sets it beforehand to the
// message for that case. The pointer refers into the project.
buses::BusSettings* can_bus_settings(Project& project, std::uint8_t bus, std::string_view* failure) {
  for (ProjectInterface& iface : project.interfaces) {
    if (iface.kind != buses::InterfaceKind::Can || iface.index != bus) continue;
    auto* settings = std::get_if<buses::BusSettings>(&iface.settings);
    if (settings == nullptr && failure != nullptr) *failure = kNotCan;
    return settings;
  }
  return nullptr;
}

std::vector<EcuCommand> commands_from_rows(const std::vector<fenwyr_files::output_messages::MessageRow>& rows) {
  std::vector<EcuCommand> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(command_from_row(row));
  return out;
}

}  // namespace

// Generates a module's commands by a round trip: plan, scratch project, XML text, second project.
// The commands returned are therefore what loading a configuration yields, not the raw plan rows.
// The module is checked first, so a bad one fails before any project is built.
std::expected<GeneratedCommands, std::string> target_can_bus(ConfigurationCodec& codec, const ModuleXml& module) {
  auto plan = fenwyr_files::module_commands::check_and_plan(module);
  if (!plan) return std::unexpected(std::move(plan.error()));

  std::string built;
  {
    // Only the XML text leaves this block; the planned project is gone before the second one is
    // made, so nothing can pass between them except through the text.
    Project planned = new_project();
    add_standard_interfaces(planned);
    std::string_view failure = kNoCanBus;
    buses::BusSettings* bus = can_bus_settings(planned, module.can_bus, &failure);
    if (bus == nullptr) return std::unexpected(std::string(failure));
    bus->can_fd = module.config_ccpxcp.is_canfd ? 1 : 0;
    bus->ecu_commands_a = commands_from_rows(plan->single);
    bus->ecu_commands_b = commands_from_rows(plan->repeat);
    bus->daq_idents.clear();
    for (const auto& daq : module.config_ccpxcp.daq_list) bus->daq_idents.push_back(daq.ident);
    auto text = codec.build_configuration_xml(planned);
    if (!text) return std::unexpected(std::move(text.error()));
    built = std::move(*text);
  }

  Project loaded = new_project();
  add_standard_interfaces(loaded);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(built.data()), built.size());
  if (auto done = codec.load_configuration_plain(loaded, bytes, true); !done) {
    return std::unexpected(std::move(done.error()));
  }
  const buses::BusSettings* bus = can_bus_settings(loaded, module.can_bus, nullptr);
  if (bus == nullptr) return std::unexpected(std::string(kNoGeneratedBus));
  // The lists are copied, because the project they belong to ends with this function.
  return GeneratedCommands{bus->ecu_commands_a, bus->ecu_commands_b};
}

// Compares all that EcuCommand's own equality covers except uid, next_output_id and is_child,
// which are first made equal on a copy.
bool same_command(const EcuCommand& a, const EcuCommand& b) {
  EcuCommand x = a;
  x.uid = b.uid;
  x.next_output_id = b.next_output_id;
  x.is_child = b.is_child;
  return x == b;
}

// Takes the old generated commands out of list and appends the new ones at the end. With list U,
// A, A, V, old A, A and new B the result is U, V, B. On an error list is untouched, since the work
// is done on a copy.
std::expected<void, std::string> replace_generated_commands(std::vector<EcuCommand>& list,
                                                           std::span<const EcuCommand> old_commands,
                                                           std::span<const EcuCommand> new_commands) {
  for (const EcuCommand& o : old_commands) {
    const auto same = [&](const EcuCommand& c) { return same_command(c, o); };
    // The counts must agree exactly. If the old commands hold A twice, a list with one A or three
    // is refused, because it is then unclear which ones were generated.
    if (std::count_if(old_commands.begin(), old_commands.end(), same) != std::count_if(list.begin(), list.end(), same)) {
      return std::unexpected(std::string(kCommandsEdited));
    }
  }
  std::vector<EcuCommand> work = list;
  for (const EcuCommand& o : old_commands) {
    // Removes one match for each old command, so duplicates go one by one and the remaining
    // commands keep their order.
    auto it = std::find_if(work.begin(), work.end(), [&](const EcuCommand& c) { return same_command(c, o); });
    if (it != work.end()) work.erase(it);
  }
  for (const EcuCommand& n : new_commands) {
    EcuCommand copy = n;
    // Identifiers from the source list are not carried over. same_command ignores both fields, so
    // the copies can still be recognized as old commands later.
    copy.uid = 0;
    copy.next_output_id = 0;
    work.push_back(std::move(copy));
  }
  list = std::move(work);
  return {};
}

ModuleIds collect_item_ids(std::span<const ModuleDaqList> daq_lists) {
  ModuleIds ids;
  for (const auto& daq : daq_lists) ids.insert(daq.ident);
  return ids;
}

// Erases rather than finds: an identifier goes if one of the DAQ lists uses it and keep does not
// hold it. With identifiers 16, 17, 18, DAQ lists 16 and 17 and keep 17, the rest is 17, 18.
void first_unclaimed_id(std::vector<std::uint32_t>& daq_idents, std::span<const ModuleDaqList> daq_lists,
                        const ModuleIds& keep) {
  std::erase_if(daq_idents, [&](std::uint32_t id) {
    return !keep.contains(id) &&
           std::any_of(daq_lists.begin(), daq_lists.end(), [&](const ModuleDaqList& d) { return d.ident == id; });
  });
}

// Steps past the value it returns, so repeated calls walk the whole set until nullopt.
std::optional<std::uint32_t> found_value(ModuleIds::const_iterator& it, ModuleIds::const_iterator end) {
  if (it == end) return std::nullopt;
  return *it++;
}

bool contains_u32(std::span<const std::uint32_t> values, std::uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Matches on FileName but returns FileNameSerialized, which may be spelled differently. Call it
// before remove_module_databases, after which no record is left to give the names.
std::vector<std::string> module_database_names(std::span<const LibraryDbc> databases, std::string_view name) {
  std::vector<std::string> names;
  for (const LibraryDbc& db : databases) {
    if (equals_ignore_ascii_case(db.record.FileName, name)) names.push_back(db.record.FileNameSerialized);
  }
  return names;
}

void remove_module_databases(std::vector<LibraryDbc>& databases, std::string_view name) {
  std::erase_if(databases, [&](const LibraryDbc& db) { return equals_ignore_ascii_case(db.record.FileName, name); });
}

// Returns how many references remain, not how many were removed. Bus and file name must both
// match, so references to the same file on another bus stay.
std::size_t remove_by_kind(std::vector<SignalRef>& refs, std::uint8_t bus, std::span<const std::string> names) {
  std::erase_if(refs, [&](const SignalRef& ref) {
    return ref.bus_index == bus && std::any_of(names.begin(), names.end(), [&](const std::string& n) {
             return equals_ignore_ascii_case(ref.file_name, n);
           });
  });
  return refs.size();
}

// Moves the iterator past the match, so a further call goes on with the names after it; on false
// it stands at the end.
bool any_name_in(std::span<const std::string>::iterator& it, std::span<const std::string>::iterator end,
                 std::string_view name) {
  while (it != end) {
    if (equals_ignore_ascii_case(*it++, name)) return true;
  }
  return false;
}

// Signal names are compared exactly, unlike the file names above, where ASCII case does not
// matter.
bool name_in_entries(std::string_view name, std::span<const dbc::model::DbcSignal> signals) {
  return std::any_of(signals.begin(), signals.end(), [&](const dbc::model::DbcSignal& s) { return s.Name == name; });
}

std::string into_text(fenwyr_files::xml_net::ModuleXmlError error) { return fenwyr_files::common::fmt_xml_error(error); }

std::string rebuild_error(fenwyr_files::xml_net::ModuleXmlError error) {
  return "A project module cannot be rebuilt: " + into_text(std::move(error));
}

}  // namespace haldora_model::project::xcp
