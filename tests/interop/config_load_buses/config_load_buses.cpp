// Loads a configuration file into a project with the standard interfaces
// (named "Fleet") and prints, as JSON, what its buses log:
//   config_load_buses <xsd> <file>
// {"error": text} when the load fails.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "haldora_config/service.hpp"

namespace {

using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using nlohmann::json;

// Reads in binary mode so no byte is translated, which matters because main also uses this for the
// configuration file. A file that cannot be opened gives an empty string.
std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps the order of the interface's database list. Starting from json::array() makes an interface
// without databases print [] where a default json value would print null.
json entries(const haldora_model::project::ProjectInterface& interface) {
  json out = json::array();
  for (const auto& e : interface.databases) out.push_back(e.flag);
  return out;
}

// std::get throws when the settings hold another alternative, so this may be called only for a CAN
// interface; main checks the kind first.
json can_bus(const haldora_model::project::ProjectInterface& interface) {
  const auto& can = std::get<BusSettings>(interface.settings);
  json filters = json::array();
  for (const auto& f : can.hardware_filters) {
    // nlohmann::json turns a brace list into an object when each element is a pair that starts
    // with a string, so every entry here must keep its key.
    filters.push_back({{"number", f.number}, {"from", f.from_id}, {"to", f.to_id}, {"enabled", f.enabled},
                       {"accept", f.accept}, {"reject", f.reject}, {"extended", f.extended}});
  }
  json j1939 = json::array();
  for (const auto& f : can.j1939_filters) {
    j1939.push_back({{"pgn", f.pgn}, {"source", f.source}, {"destination", f.destination}, {"enabled", f.enabled}});
  }
  return {{"entries", entries(interface)}, {"log_all", can.log_all}, {"hw_filters", can.hardware_filtering},
          {"filters", filters}, {"j1939", j1939}};
}

// The LIN counterpart of can_bus, with the same precondition: the settings must hold LinSettings,
// or std::get throws.
json lin_bus(const haldora_model::project::ProjectInterface& interface) {
  const auto& lin = std::get<LinSettings>(interface.settings);
  json frames = json::array();
  for (const auto& f : lin.frames) {
    // The name is optional, and "(none)" stands in for a missing one so that it differs from an
    // empty name.
    frames.push_back({{"start", f.ident_start}, {"end", f.ident_end}, {"dlc", f.dlc}, {"data", f.data},
                      {"name", f.name.value_or("(none)")}, {"delay", f.delay}, {"respond", f.respond},
                      {"input_uid", f.input_uid}});
  }
  return {{"entries", entries(interface)}, {"log_all", lin.log_all}, {"frames", frames}};
}

// A missing draft becomes null, while a draft without slots still prints its name and an empty
// list, so the reader can tell the two apart.
json table(const std::optional<haldora_model::project::LinScheduleDraft>& draft) {
  if (!draft) return nullptr;
  json slots = json::array();
  for (const auto& s : draft->slots) slots.push_back({{"frame", s.frame}, {"delay", s.delay}, {"id", s.id}, {"dlc", s.dlc}});
  return {{"name", draft->table_name}, {"slots", slots}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: config_load_buses <xsd> <file>\n");
    return 2;
  }
  // Usage and schema problems exit with 2 and write to stderr. A configuration that does not load
  // is reported as JSON on stdout with exit code 0, since that is a result the caller wants to
  // read.
  auto service = haldora_config::ConfigService::from_schema_text(read_text(argv[1]), false);
  if (!service) {
    std::fprintf(stderr, "schema: %s\n", service.error().text().c_str());
    return 2;
  }
  const std::string text = read_text(argv[2]);
  haldora_model::project::Project project;
  // The interfaces must be in place before load_into, because the load is meant to work on a
  // project that already has them.
  haldora_model::project::add_standard_interfaces(project);
  project.name = "Fleet";
  // Converting each char to std::uint8_t keeps its bit pattern: a char of -1 becomes 255.
  auto r = (*service)->load_into(project, std::vector<std::uint8_t>(text.begin(), text.end()), false);
  if (!r) {
    std::printf("%s\n", json{{"error", (*r.error()).text()}}.dump().c_str());
    return 0;
  }
  json can = json::object();
  json lin = json::object();
  for (const auto& interface : project.interfaces) {
    // Keyed by the interface index as text, so a second interface of the same kind and index would
    // replace the first. The keys sort as strings, with "10" ahead of "2".
    if (interface.kind == InterfaceKind::Can) can[std::to_string(interface.index)] = can_bus(interface);
    if (interface.kind == InterfaceKind::Lin) lin[std::to_string(interface.index)] = lin_bus(interface);
  }
  json databases = json::array();
  for (const auto& db : project.dbc_databases) {
    json messages = json::array();
    for (const auto& m : db.record.Messages) {
      json signals = json::array();
      for (const auto& s : m.Items) {
        // A signal may have no formula; factor and offset then both print as 0.0. With a formula,
        // CoeffB is the factor and CoeffC the offset, so 0.5 and -40 print as factor 0.5 and
        // offset -40.
        const auto& f = s.Conversion.Formula;
        signals.push_back({{"name", s.Name}, {"start", s.StartBit}, {"bits", s.BitCount},
                           {"intel", s.ByteOrder == dbc::model::DbcByteOrder::Intel},
                           {"type", static_cast<int>(s.ValueType)}, {"factor", f ? f->CoeffB : 0.0},
                           {"offset", f ? f->CoeffC : 0.0}});
      }
      messages.push_back({{"name", m.Name}, {"id", m.CANID}, {"type", static_cast<int>(m.MsgType)}, {"dlc", m.DLC},
                          {"signals", signals}});
    }
    databases.push_back({{"name", db.record.FileNameSerialized}, {"file", db.record.FileName}, {"messages", messages}});
  }
  const auto& storage = project.storage;
  // Both schedule drafts are printed even when unset, so the set of keys is the same for every
  // successful load.
  json out = {{"can", can},
              {"lin", lin},
              {"databases", databases},
              {"downsampling", storage.downsampling},
              {"delays", storage.downsampling_delays},
              {"downsampled_buses", storage.downsample_buses},
              {"table1", table(project.lin_schedule_draft_1)},
              {"table2", table(project.lin_schedule_draft_2)}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
