/*
 * Turns a planned XCP module into a rebuilt copy of the project, or into a refusal text for the
 * user. apply_xcp_job plans the record and passes it to prepare_xcp_module, which runs its checks
 * first, edits the copy next and has the codec build the result last. The order matters: the
 * module being replaced is read before its entry is overwritten, because its commands and DAQ
 * identifiers are needed later, and the bus's modules are parsed again only after the new entry is
 * in the copy. Errors travel as strings in std::expected, and the first one ends the job.
 */
#include "editors/xcp/apply_job.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <vector>

#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/library.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/xcp.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/xcp/preparation.hpp"

namespace haldora::editors::xcp {

namespace hx = haldora_model::project::xcp;
namespace buses = haldora_model::buses;
namespace xml_net = fenwyr_files::xml_net;
using haldora_model::project::ConfigurationCodec;

namespace {

// The kind of the slot that marks a bus's databases as its own.
constexpr std::uint8_t kBusDatabaseKind = 15;

// Changes only A to Z, whatever the locale; bytes of non-ASCII characters stay as they are, so
// names that differ in the case of such letters do not match.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Accepts both separators, since stored paths may hold either: "a\b/c.dbc" gives "c.dbc", and a
// name without a separator comes back whole.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An empty polling list also passes, as all_of is true for no items; prepare_xcp_module refuses
// that case for the new record separately.
bool dedicated_xcp(const ModuleXml& module) {
  return module.config_ccpxcp.is_xcp && module.config_item_list.empty() && module.periodic_item_list.empty() &&
         std::ranges::all_of(module.polling_item_list, [](const xml_net::ModulePollingItem& item) {
           return item.service == xml_net::ModuleService::XCP;
         });
}

// False for a module with no polling items or with UDS items only; step 6 leaves such modules out
// of the rate and identifier tests.
bool polls_beyond_uds(const ModuleXml& module) {
  return std::ranges::any_of(module.polling_item_list, [](const xml_net::ModulePollingItem& item) {
    return item.service != xml_net::ModuleService::UDS;
  });
}

std::expected<ModuleXml, std::string> read_entry(const haldora_model::project::ProjectEntry& entry) {
  auto read = xml_net::read_module_xml(std::span<const std::uint8_t>(entry.content));
  if (!read) return std::unexpected(hx::into_text(std::move(read.error())));
  return std::move(*read);
}

// The rate and identifier tests against one other module on the bus; empty
// when they pass.
std::string conflict_with(const ModuleXml& record, const hx::ModuleIds& ids, const ModuleXml& other,
                          std::string_view other_name) {
  const auto& a = record.config_ccpxcp;
  const auto& b = other.config_ccpxcp;
  // A rate of 0 on either side counts as not given and cannot conflict. Step 8 follows the same
  // rule and leaves the bus rate alone for 0.
  if (a.baudrate != 0 && b.baudrate != 0 && a.baudrate != b.baudrate) return std::string(kRateConflict);
  if (record.is_canfd && other.is_canfd && a.baudrate_fd != 0 && b.baudrate_fd != 0 && a.baudrate_fd != b.baudrate_fd)
    return std::string(kDataRateConflict);
  // Standard and extended CAN frames have separate identifier spaces, so 0x123 in one format does
  // not clash with 0x123 in the other.
  if (record.is_extended == other.is_extended) {
    const hx::ModuleIds theirs = hx::id_fingerprint(other);
    const bool shared = std::ranges::any_of(ids, [&](std::uint32_t id) { return theirs.contains(id); });
    if (shared) {
      return "An XCP command/response identifier is already used by " + std::string(other_name) +
             ". No setup was changed.";
    }
  }
  return {};
}

// The CAN bus `bus` of `project`, or the refusal.
std::expected<buses::BusSettings*, std::string> find_can_bus(haldora_model::project::Project& project,
                                                             std::uint8_t bus,
                                                             haldora_model::project::ProjectInterface** found) {
  // Both the returned pointer and `found` point into `project.interfaces`, so they hold only while
  // that list is neither resized nor destroyed.
  for (auto& iface : project.interfaces) {
    if (iface.kind != buses::InterfaceKind::Can || iface.index != bus) continue;
    auto* settings = std::get_if<buses::BusSettings>(&iface.settings);
    if (settings == nullptr) return std::unexpected(std::string(hx::kNotCan));
    *found = &iface;
    return settings;
  }
  return std::unexpected(std::string(hx::kNoCanBus));
}

bool is_module_database(const haldora_model::project::LibraryDbc& db, std::string_view name) {
  return lower_ascii(last_component(db.record.FileName)) == lower_ascii(name);
}

}  // namespace

// For bus 1, "Zezaridad_CAN1.xml" and "zezaridad_can1_module02.xml" pass. "zezaridad_can10.xml"
// also starts with the bus 1 prefix, but the leftover "0" is not "_module", so it gets
// kNameNotEntry rather than kNameNotBus.
std::string module_name_refusal(std::string_view file_name, std::uint8_t can_bus) {
  const std::string name = lower_ascii(file_name);
  if (!name.ends_with(".xml")) return std::string(kNotXml);
  const std::string stem = name.substr(0, name.size() - 4);
  const std::string prefix = "zezaridad_can" + std::to_string(can_bus);
  if (!stem.starts_with(prefix)) return std::string(kNameNotBus);
  const std::string_view rest = std::string_view(stem).substr(prefix.size());
  if (rest.empty()) return {};
  constexpr std::string_view kModule = "_module";
  if (!rest.starts_with(kModule)) return std::string(kNameNotEntry);
  const std::string_view digits = rest.substr(kModule.size());
  // No digits at all also pass, so "_module" alone is accepted.
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::string(kNameNotEntry);
  return {};
}

std::expected<XcpPreparation, std::string> prepare_xcp_module(const Project& project, std::string_view file_name,
                                                              const ModuleXml& record, ConfigurationCodec& codec) {
  const std::uint8_t bus = record.can_bus;
  // 1. Items the editor cannot show.
  if (auto refusal = haldora_model::project::unshown_items_error(project)) return std::unexpected(std::move(*refusal));
  // 2. The file name.
  if (std::string refusal = module_name_refusal(file_name, bus); !refusal.empty()) return std::unexpected(refusal);
  // 3. The record.
  if (!dedicated_xcp(record)) return std::unexpected(std::string(kNotDedicated));
  if (record.polling_item_list.empty()) return std::unexpected(std::string(kNoPollingItem));
  if (record.config_ccpxcp.use_seed_key) return std::unexpected(std::string(kSeedKey));
  // 4. Through the module XML form and back.
  auto text = xml_net::write_module_xml(record);
  // This text is also what step 8 stores, so the bytes that go into the project are the very ones
  // proven here to read back as the same setup.
  if (!text) return std::unexpected(hx::into_text(std::move(text.error())));
  auto back = xml_net::read_module_xml(std::string_view(*text));
  if (!back) return std::unexpected(hx::into_text(std::move(back.error())));
  if (!hx::same_setup(*back, record)) return std::unexpected(std::string(kNotPreserved));

  XcpPreparation out;
  out.snapshot = project;
  out.module_entry_name = std::string(file_name);
  out.can_bus = bus;
  // 5. The entry this module replaces.
  std::optional<ModuleXml> existing;
  if (const auto* entry = haldora_model::project::find_entry(project.entries, file_name)) {
    auto read = read_entry(*entry);
    if (!read) return std::unexpected(std::move(read.error()));
    // An identical setup ends the job early with the project as it was; the conflict tests, the
    // rebuild and the codec's build are skipped.
    if (hx::same_setup(*read, record)) {
      out.prepared = project;
      out.has_changes = false;
      return out;
    }
    // Replacing the entry would lose whatever this editor cannot write, so the old module must
    // meet the same limits as the new one and sit on the same bus.
    if (!dedicated_xcp(*read) || read->can_bus != bus || read->config_ccpxcp.use_seed_key)
      return std::unexpected(std::string(kOtherSetup));
    existing = std::move(*read);
  }
  // 6. The other modules on the bus.
  const hx::ModuleIds ids = hx::id_fingerprint(record);
  {
    const std::vector<const haldora_model::project::ProjectEntry*> entries = hx::module_entries(project);
    auto it = entries.cbegin();
    // Entries named like this module are skipped, so a replacement is not tested against its own
    // predecessor. The ++it steps past the entry just handled.
    for (const haldora_model::project::ProjectEntry* other; (other = hx::next_not_named(it, entries.cend(), file_name));
         ++it) {
      auto read = read_entry(*other);
      // An unreadable entry refuses the job even if it belongs to another bus, because its bus is
      // known only after reading.
      if (!read) return std::unexpected(std::move(read.error()));
      if (read->can_bus != bus || !polls_beyond_uds(*read)) continue;
      if (std::string conflict = conflict_with(record, ids, *read, other->name); !conflict.empty())
        return std::unexpected(conflict);
    }
  }
  // 7. The commands the module leaves on its bus, and those of the one it
  // replaces.
  auto generated = hx::target_can_bus(codec, record);
  if (!generated) return std::unexpected(std::move(generated.error()));
  // Stays empty for a new module, so there are no old commands to take out in step 8.
  hx::GeneratedCommands replaced;
  if (existing) {
    auto old = hx::target_can_bus(codec, *existing);
    if (!old) return std::unexpected(std::move(old.error()));
    replaced = std::move(*old);
  }
  // 8. The rebuild, on a copy.
  Project rebuilt = project;
  haldora_model::project::ProjectInterface* iface = nullptr;
  auto found = find_can_bus(rebuilt, bus, &iface);
  if (!found) return std::unexpected(std::move(found.error()));
  buses::BusSettings& settings = **found;
  if (auto done = hx::replace_generated_commands(settings.ecu_commands_a, replaced.a, generated->a); !done)
    return std::unexpected(std::move(done.error()));
  if (auto done = hx::replace_generated_commands(settings.ecu_commands_b, replaced.b, generated->b); !done)
    return std::unexpected(std::move(done.error()));
  // FD is only ever switched on here: a classic CAN module leaves the bus's flag alone, as other
  // modules may need it.
  if (record.is_canfd) settings.can_fd = 1;
  if (record.config_ccpxcp.baudrate != 0) settings.bit_rate = record.config_ccpxcp.baudrate;
  if (record.is_canfd && record.config_ccpxcp.baudrate_fd != 0) settings.fd_bit_rate = record.config_ccpxcp.baudrate_fd;
  // Added only when absent, so applying a module again does not pile up markers.
  if (std::ranges::none_of(iface->databases, [](const buses::BusDatabase& d) { return d.flag == kBusDatabaseKind; }))
    buses::push_bus_database(iface->databases, kBusDatabaseKind);
  hx::find_module_entry(rebuilt, file_name, std::vector<std::uint8_t>(text->begin(), text->end()));
  // 9. The DAQ identifiers of the bus's modules.
  auto modules = hx::parse_module_entries(hx::module_entries(rebuilt));
  if (!modules) return std::unexpected(hx::rebuild_error(std::move(modules.error())));
  // These pointers refer to records inside `modules`, which must stay alive and unchanged through
  // step 10.
  const std::vector<const ModuleXml*> on_bus = hx::modules_of_kind(*modules, bus);
  hx::ModuleIds claimed;
  for (const ModuleXml* module : on_bus) {
    const hx::ModuleIds of_module = hx::collect_item_ids(module->config_ccpxcp.daq_list);
    claimed.insert(of_module.begin(), of_module.end());
  }
  // Runs after `claimed` is complete, so an identifier still used by any module on the bus counts
  // as claimed. If the old module had 1 and 2 and the bus now claims 2 and 3, only 1 is unclaimed.
  if (existing) hx::first_unclaimed_id(settings.daq_idents, existing->config_ccpxcp.daq_list, claimed);
  for (const std::uint32_t id : claimed) {
    if (!hx::contains_u32(settings.daq_idents, id)) settings.daq_idents.push_back(id);
  }
  // 10. The module database, made again from the bus's modules under the
  // stored names the references hold.
  const std::string database_name = haldora_services::xcp::generated_database_name(bus);
  const std::vector<std::string> stored = hx::module_database_names(project.dbc_databases, database_name);
  for (auto& db : rebuilt.dbc_databases) {
    // Only the messages go; the database record and its file name stay, so references by name
    // still find it. Without the clearing, messages of removed items would linger beside the new
    // ones.
    if (is_module_database(db, database_name)) db.record.Messages.clear();
  }
  for (const ModuleXml* module : on_bus) {
    haldora_model::library::module_database(rebuilt.dbc_databases, *module, rebuilt.signal_refs);
  }
  // Looks in the rebuilt databases, so it gives the right answer only after the loop above has
  // filled them.
  const auto resolves = [&](const haldora_model::project::SignalRef& ref) {
    const auto* message = haldora_model::library::find_message(rebuilt.dbc_databases, ref.file_name, ref.message_id);
    return message != nullptr && hx::name_in_entries(ref.signal_name, message->Items);
  };
  const auto into_module_database = [&](const haldora_model::project::SignalRef& ref) {
    return ref.ref_kind == 0 && std::ranges::any_of(stored, [&](const std::string& name) {
             return lower_ascii(name) == lower_ascii(ref.file_name);
           });
  };
  // With a signal dropped from bus 1's module, a reference on bus 2 refuses the job, while one on
  // bus 1 is erased below. Checking the other buses first means their setup is not silently
  // altered.
  for (const auto& ref : rebuilt.signal_refs) {
    if (ref.bus_index != bus && into_module_database(ref) && !resolves(ref))
      return std::unexpected(std::string(kSignalUsedElsewhere));
  }
  // This bus's references to signals the module no longer decodes go.
  std::erase_if(rebuilt.signal_refs, [&](const haldora_model::project::SignalRef& ref) {
    return ref.bus_index == bus && into_module_database(ref) && !resolves(ref);
  });
  // 11. The whole project still builds into a logger configuration.
  if (auto built = codec.build_configuration_xml(rebuilt); !built) return std::unexpected(std::move(built.error()));
  // Moved only after the build has read it; a failed build returns above and drops the copy.
  out.prepared = std::move(rebuilt);
  out.has_changes = true;
  return out;
}

// The arguments are taken by value, so the job works on its own project and setup and does not
// depend on the caller's objects staying alive.
std::expected<XcpPreparation, std::string> apply_xcp_job(Project copy, std::string module_file_name,
                                                         XcpOnCanSetup setup, XcpSchema schema,
                                                         std::uint8_t can_bus) {
  // Covers the planning as well as the preparation, so an exception from either becomes an error
  // result instead of leaving the job.
  try {
    if (!schema.codec) return std::unexpected(std::string(kNoCodec));
    const ModuleXml record = setup_module(setup, can_bus);
    return prepare_xcp_module(copy, module_file_name, record, *schema.codec);
  } catch (...) {
    return std::unexpected("Stopped unexpectedly: " + haldora_services::panic_message(std::current_exception()));
  }
}

}  // namespace haldora::editors::xcp
