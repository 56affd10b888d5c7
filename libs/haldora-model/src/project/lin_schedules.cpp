// The LIN-schedules member: which tables a save keeps, the strict reader,
// and the table-by-table apply on open.

#include "haldora_model/project/lin_schedules.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "draft_json.hpp"

namespace haldora_model::project::lin_schedules {

namespace {

using draft_json::json;

struct SavedTable {
  std::uint8_t bus = 0;
  bool active = false;
  LinScheduleDraft table;
};

// The first LIN interface with that index, as const or mutable as the project.
template <class P>
auto first_lin(P& project, std::uint8_t index) -> decltype(&project.interfaces.front()) {
  for (auto& i : project.interfaces) {
    if (i.kind == buses::InterfaceKind::Lin && i.index == index) return &i;
  }
  return nullptr;
}

const std::optional<LinScheduleDraft>& held_table(const Project& project, std::uint8_t bus) {
  return bus == 0 ? project.lin_schedule_draft_1 : project.lin_schedule_draft_2;
}

json slot_to_json(const LinScheduleSlot& s) {
  json o = json::object();
  o["frame"] = s.frame;
  o["id"] = s.id;
  o["delay"] = s.delay;
  o["dlc"] = s.dlc;
  return o;
}

std::optional<SavedTable> table_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  SavedTable t;
  if (!draft_json::read_field(v, "bus", t.bus, 2) || !draft_json::read_bool(v, "active", t.active) ||
      !draft_json::read_text(v, "name", t.table.table_name)) {
    return std::nullopt;
  }
  const auto slots = v.find("slots");
  if (slots == v.end() || !slots->is_array()) return std::nullopt;
  for (const json& element : *slots) {
    auto slot = lin_slot_from_json(element);
    if (!slot) return std::nullopt;
    t.table.slots.push_back(std::move(*slot));
  }
  return t;
}

std::optional<std::vector<SavedTable>> member_from_json(std::span<const std::uint8_t> member, std::string& digest) {
  const auto tables = draft_json::member_list(member, "tables", digest);
  if (!tables || tables->size() > 2) return std::nullopt;
  std::vector<SavedTable> out;
  std::array<bool, 2> seen{};
  for (const json& element : *tables) {
    auto table = table_from_json(element);
    if (!table || seen[table->bus]) return std::nullopt;
    seen[table->bus] = true;
    out.push_back(std::move(*table));
  }
  return out;
}

void add_schedule_slot(Project& project, std::uint8_t bus) {
  ProjectInterface* lin = first_lin(project, bus);
  if (!lin) return;
  const bool has = std::any_of(lin->databases.begin(), lin->databases.end(),
                               [](const BusDatabase& d) { return d.flag == kScheduleSlotFlag; });
  if (!has) lin->databases.push_back(BusDatabase{std::nullopt, std::nullopt, kScheduleSlotFlag});
}

}  // namespace

std::string table_mismatch_warning(std::uint8_t bus) {
  return "Saved LIN " + std::to_string(bus) +
         " schedule editor data did not match its configuration; configuration values were kept.";
}

std::optional<LinScheduleSlot> lin_slot_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  LinScheduleSlot s;
  if (draft_json::read_text(v, "frame", s.frame) && draft_json::read_field(v, "id", s.id) &&
      draft_json::read_field(v, "delay", s.delay) && draft_json::read_field(v, "dlc", s.dlc)) {
    return s;
  }
  return std::nullopt;
}

std::optional<std::string> lin_schedules_json(const Project& project, std::string_view configuration_text) {
  json tables = json::array();
  for (std::uint8_t bus = 0; bus < 2; ++bus) {
    const auto& table = held_table(project, bus);
    if (!table) continue;
    const ProjectInterface* lin = first_lin(project, bus);
    if (!lin) continue;
    const auto* settings = std::get_if<buses::LinSettings>(&lin->settings);
    if (!settings) continue;
    const bool uses_tables = settings->master_mode != 0;
    // What the configuration load gives back by itself needs no keeping.
    if (uses_tables && !table->slots.empty() && table->table_name == "Table" + std::to_string(bus + 1)) continue;
    json t = json::object();
    t["bus"] = bus;
    t["active"] = uses_tables;
    t["name"] = table->table_name;
    json slots = json::array();
    for (const LinScheduleSlot& s : table->slots) slots.push_back(slot_to_json(s));
    t["slots"] = std::move(slots);
    tables.push_back(std::move(t));
  }
  if (tables.empty()) return std::nullopt;
  return draft_json::member_text(configuration_text, "tables", std::move(tables));
}

void set_lin_schedule(Project& project, std::uint8_t bus, std::optional<LinScheduleDraft> table) {
  if (bus == 0) {
    project.lin_schedule_draft_1 = std::move(table);
  } else if (bus == 1) {
    project.lin_schedule_draft_2 = std::move(table);
  }
}

void apply_lin_schedules(Project& project, std::span<const std::uint8_t> member) {
  auto tables = draft_json::checked_member(project, member, member_from_json, kUnreadable, kMismatch);
  if (!tables) return;
  for (SavedTable& saved : *tables) {
    const ProjectInterface* lin = first_lin(project, saved.bus);
    const auto* settings = lin ? std::get_if<buses::LinSettings>(&lin->settings) : nullptr;
    if (!settings) continue;  // the bus is gone: the table is dropped silently
    const bool uses_tables = settings->master_mode != 0;
    if (uses_tables != saved.active) {
      project.open_warnings.push_back(table_mismatch_warning(saved.bus));
      continue;
    }
    const auto& held = held_table(project, saved.bus);
    if (!held) {
      if (uses_tables && !saved.table.slots.empty()) {
        project.open_warnings.push_back(table_mismatch_warning(saved.bus));
        continue;
      }
      const bool has_slots = !saved.table.slots.empty();
      set_lin_schedule(project, saved.bus, std::move(saved.table));
      if (uses_tables && !has_slots) add_schedule_slot(project, saved.bus);
      continue;
    }
    if (held->slots != saved.table.slots) {
      project.open_warnings.push_back(table_mismatch_warning(saved.bus));
      continue;
    }
    set_lin_schedule(project, saved.bus, std::move(saved.table));
    if (uses_tables) add_schedule_slot(project, saved.bus);
  }
}

}  // namespace haldora_model::project::lin_schedules
