/*
 * Edits which databases, messages and signals each bus takes. Picks and project references name
 * library databases by path or name; the matching entry is looked up, and identifiers and signal
 * names are copied into the bus's own list, merged with what is already there. Adding the same
 * thing twice therefore changes nothing. The tree functions address rows by position, but remember
 * expansion under a key of path and identifier.
 */
#include "scope/bus_config.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "library/labels.hpp"
#include "logs/bus_database_map.hpp"
#include "scope/bus_common.hpp"

namespace haldora::scope::bus_config {

namespace {

// The explicit return type keeps the visitor from copying the string; the reference lives as long
// as the pick.
const std::string& path_of(const LibraryPick& pick) {
  return std::visit([](const auto& item) -> const std::string& { return item.path.native(); }, pick);
}

// The reference holds only until another message is added to or removed from the entry, as the
// list may move its elements.
TakenMessage& find_or_add_message(AssignedDatabase& entry, std::uint32_t identifier) {
  for (TakenMessage& message : entry.messages) {
    if (message.identifier == identifier) return message;
  }
  TakenMessage& added = entry.messages.emplace_back();
  added.identifier = identifier;
  return added;
}

void append_unique(std::vector<std::string>& names, const std::string& name) {
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

}  // namespace

// CAN identifiers come in the form comparison_identifier gives, and find_message compares in that
// form, so stored and searched identifiers must use it too. An index past the end, or a database
// that is neither CAN nor LIN, gives no identifier.
std::optional<std::uint32_t> message_identifier(const LibraryEntry& database, std::size_t index) {
  if (const auto* can = database.database.can()) {
    if (index >= can->Messages.size()) return std::nullopt;
    return fenwyr_files::export_::comparison_identifier(can->Messages[index]);
  }
  if (const auto* lin = database.database.lin()) {
    if (index >= lin->Messages.size()) return std::nullopt;
    return static_cast<std::uint32_t>(lin->Messages[index].ID);
  }
  return std::nullopt;
}

std::size_t message_count(const LibraryEntry& database) {
  if (const auto* can = database.database.can()) return can->Messages.size();
  if (const auto* lin = database.database.lin()) return lin->Messages.size();
  return 0;
}

// The first message wins when several share an identifier.
std::optional<std::size_t> find_message(const LibraryEntry& database, std::uint32_t identifier) {
  const std::size_t count = message_count(database);
  for (std::size_t m = 0; m < count; ++m) {
    if (message_identifier(database, m) == identifier) return m;
  }
  return std::nullopt;
}

const LibraryEntry* find_library_database(std::span<const LibraryEntry> library, std::string_view path) {
  for (const LibraryEntry& entry : library) {
    if (common::database_paths_equal(entry.path.native(), path)) return &entry;
  }
  return nullptr;
}

bool kind_fits(DatabaseKind kind, const BusEntry& bus) {
  if (bus.is_lin) return kind == DatabaseKind::Ldf;
  return kind != DatabaseKind::Ldf && kind != DatabaseKind::A2l;
}

// A pick whose database is not in the library does not fit. An empty list would pass, so add_picks
// tests for it separately.
bool picks_fit(const BusEntry& bus, std::span<const LibraryPick> picks, std::span<const LibraryEntry> library) {
  return std::ranges::all_of(picks, [&](const LibraryPick& pick) {
    const LibraryEntry* database = find_library_database(library, path_of(pick));
    return database != nullptr && kind_fits(database->kind(), bus);
  });
}

// True means the bus's list changed; a refusal and picks that bring nothing new both give false.
bool add_picks(std::vector<BusEntry>& buses, std::size_t bus_index, std::span<const LibraryPick> picks,
               std::span<const LibraryEntry> library) {
  if (bus_index >= buses.size() || picks.empty()) return false;
  BusEntry& bus = buses[bus_index];
  // Every pick is checked before anything changes: one unfit pick refuses all.
  if (!picks_fit(bus, picks, library)) return false;
  const std::vector<AssignedDatabase> before = bus.databases;

  for (const LibraryPick& pick : picks) {
    const LibraryEntry& database = *find_library_database(library, path_of(pick));
    // Must be worked out before find_or_add_database, which adds the entry and would make every
    // database look known.
    const bool known = std::ranges::any_of(bus.databases, [&](const AssignedDatabase& d) {
      return common::database_paths_equal(d.path, path_of(pick));
    });
    AssignedDatabase& entry = find_or_add_database(bus, path_of(pick));
    std::visit(
        [&](const auto& item) {
          using T = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<T, DragDatabase>) {
            // The marker travels with a database added whole.
            if (!known) entry.marker = item.marker;
            // For a database already taken in part, this fills in the missing messages and signals
            // and keeps the rest.
            const std::size_t count = message_count(database);
            for (std::size_t m = 0; m < count; ++m) take_message(database.kind(), database.database, entry, m);
          } else if constexpr (std::is_same_v<T, DragMessage>) {
            if (const auto m = find_message(database, item.identifier)) {
              take_message(database.kind(), database.database, entry, *m);
            }
          } else {
            // Adds the message if needed, but takes only this one signal, where a message pick
            // takes them all.
            if (find_message(database, item.identifier)) {
              append_unique(find_or_add_message(entry, item.identifier).signal_names, item.name);
            }
          }
        },
        pick);
  }
  // The sizes are compared first because path_lists_equal stops at the shorter list: going from
  // two databases to three, the first two could still be equal.
  return bus.databases.size() != before.size() || !common::path_lists_equal(bus.databases, before);
}

// A message without a label is skipped. One already taken gains only the signal names it lacks.
void take_message(DatabaseKind kind, const library::LibraryDatabase& database, AssignedDatabase& entry,
                  std::size_t index) {
  const auto label = library::message_label(kind, database, index);
  if (!label) return;
  TakenMessage& taken = find_or_add_message(entry, label->first);
  for (const std::string& name : library::message_signal_names(kind, database, index)) {
    append_unique(taken.signal_names, name);
  }
}

// A known database keeps the spelling of its path from when it was first added.
AssignedDatabase& find_or_add_database(BusEntry& bus, std::string_view path) {
  for (AssignedDatabase& database : bus.databases) {
    if (common::database_paths_equal(database.path, path)) return database;
  }
  AssignedDatabase& added = bus.databases.emplace_back();
  added.path = std::string(path);
  return added;
}

// Positions shift when rows are removed, but path and identifier do not: a message moving from
// position 2 to 1 keeps its key. A signal row shares its message's key, and a position out of
// range leaves the key at the level above.
BusNodeKey node_key(const BusDatabaseMap& map, const BusTreeNode& node) {
  BusNodeKey key;
  key.bus = node.bus;
  if (!node.database || node.bus >= map.entries.size()) return key;
  const auto& databases = map.entries[node.bus].databases;
  if (*node.database >= databases.size()) return key;
  const AssignedDatabase& database = databases[*node.database];
  key.path = database.path;
  if (node.message && *node.message < database.messages.size()) {
    key.identifier = database.messages[*node.message].identifier;
  }
  return key;
}

// The set holds only departures from the default, where buses and databases are open and messages
// closed. A database in the set is therefore closed, a message in it open.
bool is_expanded(const BusDatabaseMap& map, const BusTreeNode& node) {
  const bool by_default = !node.message;
  return map.toggled_nodes.contains(node_key(map, node)) ? !by_default : by_default;
}

void toggle_expanded(BusDatabaseMap& map, const BusTreeNode& node) {
  BusNodeKey key = node_key(map, node);
  if (map.toggled_nodes.erase(key) == 0) map.toggled_nodes.insert(std::move(key));
}

// The deepest position given decides what goes; a bus row itself cannot be removed. A position out
// of range changes nothing and keeps the selection.
bool remove_node(BusDatabaseMap& map, const BusTreeNode& node) {
  if (!node.database || node.bus >= map.entries.size()) return false;
  auto& databases = map.entries[node.bus].databases;
  if (*node.database >= databases.size()) return false;
  AssignedDatabase& database = databases[*node.database];
  if (node.message) {
    if (*node.message >= database.messages.size()) return false;
    TakenMessage& message = database.messages[*node.message];
    if (node.signal) {
      if (*node.signal >= message.signal_names.size()) return false;
      // The message stays, even with no signal left.
      message.signal_names.erase(message.signal_names.begin() + static_cast<std::ptrdiff_t>(*node.signal));
    } else {
      database.messages.erase(database.messages.begin() + static_cast<std::ptrdiff_t>(*node.message));
    }
  } else {
    databases.erase(databases.begin() + static_cast<std::ptrdiff_t>(*node.database));
  }
  // The selection is by position and could now point at a neighbouring row.
  map.selected_node.reset();
  return true;
}

// Starts from the default bus rows and fills in each reference that can be resolved completely;
// the others are passed over silently.
std::vector<BusEntry> database_bus_rows(std::span<const ProjectSignalRef> references, const ProjectLibrary& library) {
  std::vector<BusEntry> buses = logs::new_bus_database_map({}, {}).entries;
  for (const ProjectSignalRef& reference : references) {
    if (reference.kind != 0 && reference.kind != 1) continue;
    const bool lin = reference.kind == 1;
    const std::uint32_t identifier = lin ? reference.lin_frame_id : reference.can_id;

    std::optional<std::size_t> position;
    // A position in names is also the position in databases. A name of an unfitting type does not
    // end the search: for a CAN reference, an Ldf of that name at 0 is passed over for a fitting
    // one at 1.
    for (std::size_t n = 0; n < library.names.size(); ++n) {
      const ProjectDatabaseName& name = library.names[n];
      if (name.name != reference.database_name) continue;
      const bool fits = lin ? name.type == DatabaseKind::Ldf
                            : name.type != DatabaseKind::Ldf && name.type != DatabaseKind::A2l;
      if (!fits) continue;
      position = n;
      break;
    }
    if (!position || *position >= library.databases.size()) continue;
    const LibraryEntry& database = library.databases[*position];

    // The kind is compared as well as the number, so a LIN reference cannot land on a CAN bus of
    // the same number.
    const auto bus = std::ranges::find_if(
        buses, [&](const BusEntry& b) { return b.is_lin == lin && b.bus_number == reference.bus; });
    if (bus == buses.end()) continue;

    const auto message = find_message(database, identifier);
    if (!message) continue;
    const auto names = library::message_signal_names(database.kind(), database.database, *message);
    // Checked before the entry is created, so an unknown signal leaves no empty database or
    // message behind.
    if (std::ranges::find(names, reference.signal_name) == names.end()) continue;

    // References to two signals of one message end up in one message with two names.
    AssignedDatabase& entry = find_or_add_database(*bus, database.path.native());
    append_unique(find_or_add_message(entry, identifier).signal_names, reference.signal_name);
  }
  return buses;
}

}  // namespace haldora::scope::bus_config
