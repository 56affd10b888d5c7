// Opening a project archive: every member read first, then the module
// descriptions set up the ECU side of their CAN buses, the database records
// join the library, the configuration is loaded through the codec, the
// reference lists are resolved and the editor drafts put back.

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "fenwyr_files/module_commands.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "grobuf/records/database.hpp"
#include "grobuf/records/ldf.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/library.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/lin_schedules.hpp"
#include "haldora_model/project/module_scheme.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "haldora_model/project/scheme_items.hpp"
#include "haldora_model/project/xcp.hpp"

namespace haldora_model::project {

namespace {

using Kind = ProjectFileError::Kind;
using fenwyr_files::xml_net::ModuleXml;
namespace gc = grobuf::codec;
namespace gr = grobuf::records;

bool is_blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

buses::BusSettings* can_settings(Project& project, std::uint8_t bus) {
  for (ProjectInterface& iface : project.interfaces) {
    if (iface.kind == buses::InterfaceKind::Can && iface.index == bus) {
      return std::get_if<buses::BusSettings>(&iface.settings);
    }
  }
  return nullptr;
}

ProjectInterface* can_interface(Project& project, std::uint8_t bus) {
  for (ProjectInterface& iface : project.interfaces) {
    if (iface.kind == buses::InterfaceKind::Can && iface.index == bus) return &iface;
  }
  return nullptr;
}

void add_unique(std::vector<std::uint32_t>& values, std::uint32_t value) {
  if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

ProjectFileError io_failure(const accounts::IoError& error) { return ProjectFileError(Kind::Io, error.text()); }

// What one open keeps while it walks the members.
struct OpenState {
  bool log_all_for_modules = true;
  std::set<std::uint8_t> buses_with_module;
  std::map<std::uint8_t, std::vector<std::string>> seed_keys;      // per bus, in module order
  std::map<std::uint8_t, std::vector<std::uint32_t>> daq_idents;   // per bus, as its last module left them
  std::vector<std::pair<std::size_t, std::uint8_t>> failed_modules;  // warning position, bus
  std::set<std::uint8_t> configuration_supplied;                    // the configuration brought ECU items
  std::set<std::uint8_t> had_module_items;                          // module items were there before the load
};

constexpr std::array<const char*, 4> kSeedResources = {"cal", "daq", "pgm", "stim"};

std::array<std::string*, 4> seed_texts(ModuleXml& module) {
  auto& c = module.config_ccpxcp;
  return {&c.seedfile_cal, &c.seedfile_daq, &c.seedfile_pgm, &c.seedfile_stim};
}

std::string last_slash_component(std::string_view name) {
  const auto cut = name.rfind('/');
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::expected<void, ProjectFileError> open_module(Project& project, const ProjectEntry& entry,
                                                  const EntryClass& entry_class, const ProjectOpenOptions& options,
                                                  OpenState& state) {
  auto parsed = fenwyr_files::xml_net::read_module_xml(std::span<const std::uint8_t>(entry.content));
  const std::uint8_t bus = entry_class.bus;
  if (!parsed) {
    // Left out, but never without a word: the user is told which module
    // and why, as for one that cannot be set up.
    state.failed_modules.emplace_back(project.open_warnings.size(), bus);
    project.open_warnings.push_back(last_slash_component(entry.name) + ": " +
                                    fenwyr_files::common::fmt_xml_error(parsed.error()) + ".");
    return {};
  }
  ModuleXml module = std::move(*parsed);
  if (can_interface(project, bus) == nullptr) return {};
  const bool first_on_bus = state.buses_with_module.insert(bus).second;

  std::vector<std::string>& bus_seed_keys = state.seed_keys[bus];
  const auto texts = seed_texts(module);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto resolved = module_scheme::resolve_seed_key_file(project, bus, entry_class.module_number, kSeedResources[i],
                                                         *texts[i], options.seed_key_folder);
    if (!resolved) return std::unexpected(io_failure(resolved.error()));
    if (resolved->warning) project.open_warnings.push_back(std::move(*resolved->warning));
    *texts[i] = std::move(resolved->text);
  }
  for (const std::string* text : texts) {
    if (!is_blank(*text)) bus_seed_keys.push_back(*text);
  }

  auto plan = fenwyr_files::module_commands::check_and_plan(module);
  if (!plan) {
    state.failed_modules.emplace_back(project.open_warnings.size(), bus);
    project.open_warnings.push_back(last_slash_component(entry.name) + ": " + plan.error() + ".");
  }

  ProjectInterface* iface = can_interface(project, bus);
  auto* settings = iface ? std::get_if<buses::BusSettings>(&iface->settings) : nullptr;
  if (settings == nullptr) return {};
  if (first_on_bus) {
    settings->bit_rate = module.config_ccpxcp.baudrate;
    settings->fd_bit_rate = module.config_ccpxcp.baudrate_fd != 0 ? module.config_ccpxcp.baudrate_fd : 2000000;
    settings->can_fd = module.config_ccpxcp.is_canfd ? 1 : 0;
  }
  if (plan) {
    for (const auto& row : plan->single) settings->ecu_commands_a.push_back(xcp::command_from_row(row));
    for (const auto& row : plan->repeat) settings->ecu_commands_b.push_back(xcp::command_from_row(row));
  }
  for (const std::string* text : texts) {
    if (!is_blank(*text)) settings->seed_key_files.push_back(*text);
  }

  library::module_database(project.dbc_databases, module, project.signal_refs);

  if (!settings->ecu_commands_a.empty() || !settings->ecu_commands_b.empty()) {
    if (state.log_all_for_modules) {
      buses::push_bus_database(iface->databases, module_scheme::kLogAllSlot);
      settings->log_all = 1;
    }
    iface->databases.push_back(BusDatabase{std::nullopt, std::nullopt, module_scheme::kUdsCcpSlot});
  }
  for (const auto& daq : module.config_ccpxcp.daq_list) add_unique(settings->daq_idents, daq.ident);
  state.daq_idents[bus] = settings->daq_idents;
  return {};
}

// "modulexml_can" + at least one digit + ".dbc", already lower-cased.
bool is_module_database_name(std::string_view lower) {
  constexpr std::string_view kPrefix = "modulexml_can";
  constexpr std::string_view kSuffix = ".dbc";
  if (!lower.starts_with(kPrefix) || !lower.ends_with(kSuffix)) return false;
  const std::string_view digits = lower.substr(kPrefix.size(), lower.size() - kPrefix.size() - kSuffix.size());
  if (lower.size() < kPrefix.size() + kSuffix.size() + 1) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void open_database(Project& project, const ProjectEntry& entry) {
  auto value = gc::from_bytes(entry.content);
  if (!value) return;
  const auto* object = value->get<gc::Object>();
  if (object == nullptr) return;
  const std::string key = last_slash_component(entry.name);

  bool found = false;
  if (gr::find_member(*object, "FileType") != nullptr) {
    auto record = gr::read_dbc_file(*value);
    if (!record) return;
    if (library::find_dbc(std::span<const LibraryDbc>(project.dbc_databases), key) != nullptr) {
      found = true;
    } else if (is_module_database_name(fenwyr_core::unicode::to_lower(record->FileName)) &&
               std::any_of(project.dbc_databases.begin(), project.dbc_databases.end(), [&](const LibraryDbc& d) {
                 return fenwyr_core::common::equals_ignore_ascii_case(d.record.FileName, record->FileName);
               })) {
      found = true;
    } else {
      if (record->Messages.empty()) return;
      for (auto& message : record->Messages) {
        for (auto& signal : message.Items) signal.Ident = message.CANID;
      }
      // The value was decoded from this entry alone and shares nothing, so
      // it is kept as it is: encoding and decoding it again would only give
      // an equal copy that reads as the same record.
      project.dbc_databases.push_back(LibraryDbc{std::move(*record), std::move(*value)});
      found = true;
    }
  } else if (gr::find_member(*object, "Messages") != nullptr || gr::find_member(*object, "Tables") != nullptr) {
    auto record = gr::read_ldf_file(*value);
    if (!record) return;
    if (library::find_ldf(std::span<const LibraryLdf>(project.ldf_files), key) == nullptr) {
      project.ldf_files.push_back(LibraryLdf{std::move(*record), std::move(*value)});
    }
    found = true;
  } else {
    auto record = gr::read_a2l_file(*value);
    if (!record) return;
    project.a2l_files.push_back(LibraryA2l{std::move(*record), std::move(*value)});
    found = true;
  }
  if (found) project.stored_database_members.push_back(entry.name);
}

// Takes the ECU items the configuration brought apart from those the modules
// put there before it was loaded.
std::expected<void, ProjectFileError> load_configuration(Project& project, const ProjectEntry& config,
                                                         ConfigurationCodec& codec, OpenState& state) {
  struct Before {
    std::uint8_t index;
    std::size_t a;
    std::size_t b;
  };
  std::vector<Before> before;
  for (const ProjectInterface& iface : project.interfaces) {
    if (const auto* s = std::get_if<buses::BusSettings>(&iface.settings)) {
      before.push_back({iface.index, s->ecu_commands_a.size(), s->ecu_commands_b.size()});
    }
  }
  // The loader may replace the entries; keep the bytes it reads apart.
  const std::vector<std::uint8_t> bytes = config.content;
  if (auto loaded = codec.load_configuration(project, bytes, true); !loaded) {
    return std::unexpected(ProjectFileError(Kind::Configuration, loaded.error()));
  }
  project.configuration_loaded = 1;
  for (const Before& b : before) {
    auto* s = can_settings(project, b.index);
    if (s == nullptr) continue;
    if (s->ecu_commands_a.size() > b.a || s->ecu_commands_b.size() > b.b) {
      state.configuration_supplied.insert(b.index);
      const auto drop = [](std::vector<EcuCommand>& list, std::size_t n) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size())));
      };
      drop(s->ecu_commands_a, b.a);
      drop(s->ecu_commands_b, b.b);
    }
    if (b.a != 0 || b.b != 0) state.had_module_items.insert(b.index);
  }
  return {};
}

std::string_view ecu_sentence(const OpenState& state, std::uint8_t bus) {
  const bool supplied = state.configuration_supplied.contains(bus);
  if (supplied && state.had_module_items.contains(bus)) return kEcuSetupStillUsedWithModules;
  if (supplied) return kEcuSetupStillUsed;
  return kEcuSetupNotLoaded;
}

std::expected<void, ProjectFileError> settle_seed_keys(Project& project, const ProjectOpenOptions& options,
                                                       const OpenState& state) {
  for (ProjectInterface& iface : project.interfaces) {
    auto* settings = std::get_if<buses::BusSettings>(&iface.settings);
    if (settings == nullptr) continue;
    const std::uint8_t bus = iface.index;
    if (auto collected = state.seed_keys.find(bus); collected != state.seed_keys.end()) {
      std::vector<std::string> merged;
      const auto take = [&](const std::string& text) {
        if (is_blank(text)) return;
        const bool taken = std::any_of(merged.begin(), merged.end(), [&](const std::string& t) {
          return fenwyr_core::common::equals_ignore_ascii_case(t, text);
        });
        if (!taken) merged.push_back(text);
      };
      for (const std::string& text : settings->seed_key_files) take(text);
      for (const std::string& text : collected->second) take(text);
      settings->seed_key_files = std::move(merged);
    } else {
      const std::size_t count = std::min<std::size_t>(4, settings->seed_key_files.size());
      for (std::size_t i = 0; i < count; ++i) {
        const std::string text = settings->seed_key_files[i];
        std::string_view resource = kSeedResources[i];
        if (!module_scheme::has_seed_key_entry(project.entries, bus, resource, text)) {
          for (const char* candidate : kSeedResources) {
            if (module_scheme::has_seed_key_entry(project.entries, bus, candidate, text)) {
              resource = candidate;
              break;
            }
          }
        }
        auto resolved = module_scheme::resolve_seed_key_file(project, bus, 0, resource, text, options.seed_key_folder);
        if (!resolved) return std::unexpected(io_failure(resolved.error()));
        if (resolved->warning) project.open_warnings.push_back(std::move(*resolved->warning));
        settings->seed_key_files[i] = std::move(resolved->text);
      }
    }
    if (auto idents = state.daq_idents.find(bus); idents != state.daq_idents.end()) {
      for (std::uint32_t id : idents->second) add_unique(settings->daq_idents, id);
    }
  }
  return {};
}

// One reference member as its array, or the Relations failure.
std::expected<std::optional<gc::Array>, ProjectFileError> relation_array(const Project& project,
                                                                          std::string_view name) {
  const ProjectEntry* entry = find_entry(project.entries, name);
  if (entry == nullptr) return std::optional<gc::Array>();
  auto value = gc::from_bytes(entry->content);
  if (!value) return std::unexpected(ProjectFileError(Kind::Relations, value.error().text()));
  auto* array = value->get<gc::Array>();
  if (array == nullptr) {
    return std::unexpected(
        ProjectFileError(Kind::Relations, gc::GroBufError(gc::GroBufError::Expected{"array", value->code()}).text()));
  }
  return std::optional<gc::Array>(std::move(*array));
}

template <class T, class Read>
KeptList<T> read_kept(const gc::Array& array, Read read) {
  KeptList<T> list;
  for (const gc::GroValue& item : array.items) {
    if (auto ref = read(item)) list.items.push_back(std::move(*ref));
  }
  list.kept = gc::GroValue(array);
  return list;
}

void match_trigger(Project& project, ProjectTrigger& trigger, const TriggerRef& ref) {
  trigger.text_3 = ref.FileNameSerialized;
  if (!ref.FileNameSerialized) return;
  const dbc::model::DbcMessage* message = nullptr;
  for (const LibraryDbc& d : project.dbc_databases) {
    if (d.record.FileNameSerialized != *ref.FileNameSerialized) continue;
    auto it = std::find_if(d.record.Messages.begin(), d.record.Messages.end(),
                           [&](const dbc::model::DbcMessage& m) { return m.CANID == ref.CanID; });
    if (it != d.record.Messages.end()) {
      message = &*it;
      break;
    }
  }
  if (message == nullptr) return;
  const auto frame_kind = static_cast<std::uint8_t>(message->MsgType);
  if (auto* source = std::get_if<trigger_source::CanMessage>(&trigger.source)) {
    source->database_name = *ref.FileNameSerialized;
    source->can_id = message->CANID;
    source->frame_kind = frame_kind;
  } else if (auto* signal_source = std::get_if<trigger_source::CanSignal>(&trigger.source)) {
    if (!ref.ParamName) return;
    const bool has_signal = std::any_of(message->Items.begin(), message->Items.end(),
                                        [&](const dbc::model::DbcSignal& s) { return s.Name == *ref.ParamName; });
    if (!has_signal) return;
    signal_source->database_name = *ref.FileNameSerialized;
    signal_source->can_id = message->CANID;
    signal_source->frame_kind = frame_kind;
    signal_source->signal_name = *ref.ParamName;
  }
}

}  // namespace

std::expected<void, ProjectFileError> read_srl_members(Project& project) {
  auto triggers = relation_array(project, "Triggers.srl");
  if (!triggers) return std::unexpected(triggers.error());
  auto dbc_refs = relation_array(project, "ReferenceDbcChannel.srl");
  if (!dbc_refs) return std::unexpected(dbc_refs.error());
  auto ldf_refs = relation_array(project, "ReferenceLdfChannel.srl");
  if (!ldf_refs) return std::unexpected(ldf_refs.error());

  if (*triggers) {
    project.trigger_refs = read_kept<TriggerRef>(**triggers, gr::read_trigger_ref);
    for (ProjectTrigger& trigger : project.triggers) {
      for (const TriggerRef& ref : project.trigger_refs.items) {
        if (ref.Name == trigger.name) match_trigger(project, trigger, ref);
      }
    }
  }
  // A module's own references were made again when its module was opened,
  // and a save writes them with the others: those are not taken twice.
  const std::size_t module_refs = project.signal_refs.size();
  const auto add_read_ref = [&](SignalRef ref) {
    const auto modules_end = project.signal_refs.begin() + static_cast<std::ptrdiff_t>(module_refs);
    if (std::find(project.signal_refs.begin(), modules_end, ref) == modules_end)
      project.signal_refs.push_back(std::move(ref));
  };
  if (*dbc_refs) {
    project.dbc_channel_refs = read_kept<DbcChannelRef>(**dbc_refs, gr::read_dbc_channel_ref);
    for (const DbcChannelRef& ref : project.dbc_channel_refs.items) {
      add_read_ref(
          SignalRef{0, ref.BusChannelIndex, ref.MessageID, ref.FileName.value_or(""), ref.SignalName.value_or("")});
    }
  }
  if (*ldf_refs) {
    project.ldf_channel_refs = read_kept<LdfChannelRef>(**ldf_refs, gr::read_ldf_channel_ref);
    for (const LdfChannelRef& ref : project.ldf_channel_refs.items) {
      add_read_ref(
          SignalRef{1, ref.BusChannelIndex, ref.MessageID, ref.FileName.value_or(""), ref.SignalName.value_or("")});
    }
  }
  return {};
}

std::expected<void, ProjectFileError> open_archive(const std::filesystem::path& path, Project& project,
                                                   const ProjectOpenOptions& options) {
  auto entries = read_archive_file(path);
  if (!entries) return std::unexpected(entries.error());
  for (ProjectEntry& entry : *entries) project.entries.push_back(std::move(entry));

  const bool scan = project.scan_xml_as_text != 0;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < project.entries.size(); ++i) {
    if (project.entries[i].name.find_first_of("/\\") == std::string::npos) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entry_file_name_less(project.entries[a], project.entries[b]);
  });
  std::vector<EntryClass> classes(project.entries.size());
  for (std::size_t i : order) classes[i] = classify_entry(project.entries[i], scan);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entry_class_less(classes[a], classes[b]); });

  OpenState state;
  ConfigurationCodec* codec = options.codec.get();
  if (codec != nullptr && find_config_entry(project) != nullptr) state.log_all_for_modules = codec->text_scan_flag();

  for (std::size_t i : order) {
    // Each step may append to the library, never to the entries: the entry
    // stays where it is.
    const ProjectEntry& entry = project.entries[i];
    const std::string lower = fenwyr_core::unicode::to_lower(entry.name);
    if (lower.size() < 4) continue;
    if (lower.ends_with(".xml")) {
      if (classes[i].kind != EntryKind::Module) continue;
      if (auto done = open_module(project, entry, classes[i], options, state); !done) return done;
    } else if (lower.ends_with(".isf")) {
      open_database(project, entry);
    }
  }

  if (const ProjectEntry* config = find_config_entry(project); config != nullptr && codec != nullptr) {
    if (auto loaded = load_configuration(project, *config, *codec, state); !loaded) return loaded;
  }

  for (const auto& [position, bus] : state.failed_modules) {
    project.open_warnings[position] += ecu_sentence(state, bus);
  }

  if (auto settled = settle_seed_keys(project, options, state); !settled) return settled;
  if (auto refs = read_srl_members(project); !refs) return refs;

  if (project.configuration_loaded != 0) {
    if (const ProjectEntry* lin = find_entry(project.entries, lin_schedules::kMemberName)) {
      const std::vector<std::uint8_t> member = lin->content;
      lin_schedules::apply_lin_schedules(project, member);
    }
    if (const ProjectEntry* periodic = find_entry(project.entries, periodic_drafts::kMemberName)) {
      const std::vector<std::uint8_t> member = periodic->content;
      periodic_drafts::apply_periodic_drafts(project, member);
    }
    // Last, so that the items the drafts brought back take their saved places.
    if (const ProjectEntry* items = find_entry(project.entries, scheme_items::kMemberName)) {
      const std::vector<std::uint8_t> member = items->content;
      scheme_items::apply_scheme_items(project, member);
    }
  }
  if (codec != nullptr && !codec->text_scan_flag()) module_scheme::apply_module_scheme(project, *codec);
  return {};
}

}  // namespace haldora_model::project
