#include "haldora_model/project/module_scheme.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/xcp.hpp"

namespace haldora_model::project::module_scheme {

namespace {

// Module texts carry Windows paths, so both separators end a component.
std::string_view last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool is_blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         fenwyr_core::common::equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

// One path component that stays where it is put: not empty, not "." or
// "..", no separator of either kind and no NUL.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                             std::string_view::npos;
}

}  // namespace

bool is_pure_xcp(const fenwyr_files::xml_net::ModuleXml& module) {
  using fenwyr_files::xml_net::ModuleService;
  const auto& items = module.polling_item_list;
  return module.config_ccpxcp.is_xcp && !items.empty() &&
         std::all_of(items.begin(), items.end(), [](const auto& i) { return i.service == ModuleService::XCP; }) &&
         module.config_item_list.empty() && module.periodic_item_list.empty() && !module.config_ccpxcp.use_seed_key;
}

namespace {

// Whether the bus's commands hold any that its pure XCP modules did not
// produce. Any module that is not pure XCP, or whose commands cannot be
// accounted for, leaves the answer at yes.
bool has_foreign_commands(const buses::BusSettings& bus, const std::vector<const fenwyr_files::xml_net::ModuleXml*>& modules,
                          ConfigurationCodec& codec) {
  std::vector<EcuCommand> a = bus.ecu_commands_a;
  std::vector<EcuCommand> b = bus.ecu_commands_b;
  bool any_generated = false;
  for (const auto* module : modules) {
    if (!is_pure_xcp(*module)) return true;
    auto generated = xcp::target_can_bus(codec, *module);
    if (!generated) return true;
    if (!generated->a.empty() || !generated->b.empty()) any_generated = true;
    if (!xcp::replace_generated_commands(a, generated->a, {})) return true;
    if (!xcp::replace_generated_commands(b, generated->b, {})) return true;
  }
  if (any_generated && a.empty()) return !b.empty();
  return true;
}

}  // namespace

void apply_module_scheme(Project& project, ConfigurationCodec& codec) {
  std::map<std::uint8_t, std::vector<fenwyr_files::xml_net::ModuleXml>> by_bus;
  for (const ProjectEntry* entry : xcp::module_entries(project)) {
    auto module = fenwyr_files::xml_net::read_module_xml(std::span<const std::uint8_t>(entry->content));
    if (module) by_bus[module->can_bus].push_back(std::move(*module));
  }
  for (const auto& [bus_number, modules] : by_bus) {
    auto iface = std::find_if(project.interfaces.begin(), project.interfaces.end(), [&](const ProjectInterface& i) {
      return i.kind == buses::InterfaceKind::Can && i.index == bus_number;
    });
    if (iface == project.interfaces.end()) continue;
    const auto* bus = std::get_if<buses::BusSettings>(&iface->settings);
    if (bus == nullptr) continue;

    const bool has_commands = !bus->ecu_commands_a.empty() || !bus->ecu_commands_b.empty();
    const bool xcp_wanted = std::any_of(modules.begin(), modules.end(), [](const auto& m) {
      return m.config_ccpxcp.is_xcp &&
             std::any_of(m.polling_item_list.begin(), m.polling_item_list.end(),
                         [](const auto& i) { return i.service == fenwyr_files::xml_net::ModuleService::XCP; });
    });
    const bool log_all = bus->log_all != 0;
    std::vector<const fenwyr_files::xml_net::ModuleXml*> list;
    for (const auto& m : modules) list.push_back(&m);
    const bool udsccp_wanted = has_commands && has_foreign_commands(*bus, list, codec);

    struct Want {
      std::uint8_t kind;
      bool wanted;
      bool kept = false;
    };
    std::array<Want, 3> wants{{{kLogAllSlot, log_all}, {kXcpSlot, xcp_wanted}, {kUdsCcpSlot, udsccp_wanted}}};
    // Walk the slots in order: the first of a wanted kind stays, every other
    // slot of these kinds goes.
    std::vector<buses::BusDatabase> kept;
    kept.reserve(iface->databases.size());
    for (buses::BusDatabase& slot : iface->databases) {
      bool stays = true;
      for (Want& w : wants) {
        if (slot.flag != w.kind) continue;
        stays = w.wanted && !w.kept;
        w.kept = w.kept || stays;
      }
      if (stays) kept.push_back(std::move(slot));
    }
    iface->databases = std::move(kept);
    for (const Want& w : wants) {
      if (w.wanted && !w.kept) buses::push_bus_database(iface->databases, w.kind);
    }
  }
}

bool has_seed_key_entry(std::span<const ProjectEntry> entries, std::uint8_t bus, std::string_view resource,
                        std::string_view path) {
  const std::string file = fenwyr_core::utf8::repair(last_component(path));
  if (is_blank(file)) return false;
  const auto prefixes = seed_key_prefixes(bus, 0, resource);
  const ProjectEntry* entry = find_seed_key_entry(entries, prefixes);
  if (entry == nullptr) return false;
  const std::string_view component = last_component(entry->name);
  for (const std::string& prefix : prefixes) {
    if (!starts_with_ignoring_case(component, prefix)) continue;
    std::string_view rest = component.substr(prefix.size());
    if (!prefix.ends_with('_') && rest.starts_with('_')) rest.remove_prefix(1);
    if (fenwyr_core::common::equals_ignore_ascii_case(rest, file)) return true;
  }
  return false;
}

accounts::IoResult<SeedKeyFile> resolve_seed_key_file(const Project& project, std::uint8_t bus,
                                                      std::int32_t module_number, std::string_view resource,
                                                      std::string_view text,
                                                      const std::optional<std::filesystem::path>& folder) {
  SeedKeyFile unchanged{std::string(text), std::nullopt};
  if (!folder) return unchanged;
  const auto prefixes = seed_key_prefixes(bus, module_number, resource);
  const ProjectEntry* entry = find_seed_key_entry(project.entries, prefixes);
  if (entry == nullptr) return unchanged;

  const std::string_view component = last_component(entry->name);
  std::string file;
  if (starts_with_ignoring_case(component, prefixes.front())) {
    file = component.substr(prefixes.front().size());
  } else if (!is_blank(text)) {
    file = fenwyr_core::utf8::repair(last_component(text));
  } else {
    file = component;
  }
  if (is_blank(file)) file = component;

  // The archive comes from elsewhere: its names must not lead the file out of
  // the module's folder.
  if (!is_plain_component(file) || !is_plain_component(project.name)) {
    unchanged.warning = fenwyr_core::utf8::repair(entry->name) +
                        ": the seed-and-key file was not written, its name or the project name is not a plain "
                        "file name.";
    return unchanged;
  }

  const std::filesystem::path directory = *folder / "SeedKeyFiles" / project.name / ("CAN" + std::to_string(bus)) /
                                          ("Module" + std::to_string(module_number));
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected(accounts::IoError{ec, {}});
  const std::filesystem::path target = directory / file;
  if (auto written = accounts::write_file_atomically(target, entry->content); !written) {
    return std::unexpected(written.error());
  }
  return SeedKeyFile{fenwyr_core::utf8::repair(target.string()), std::nullopt};
}

}  // namespace haldora_model::project::module_scheme
