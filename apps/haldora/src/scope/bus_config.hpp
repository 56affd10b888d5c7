#pragma once
// Which databases of the library decode which bus of a log, and which of
// their messages and signals are taken: the operations on a bus database
// assignment that the bus configuration panel, the log tab and the project
// library pane share. Nothing here reports an error: what does not fit or
// is missing is refused or skipped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_files/export/selection.hpp"
#include "library/entry.hpp"
#include "library/tree/library_tree.hpp"
#include "logs/bus_database_map.hpp"

namespace haldora::scope::bus_config {

using library::DatabaseKind;
using library::LibraryEntry;
using logs::AssignedDatabase;
using logs::BusDatabaseMap;
using logs::BusDropZone;
using logs::BusNodeKey;
using logs::BusTreeNode;
// One bus with its databases, and one taken message with its signals.
using BusEntry = logs::BusDatabaseEntry;
using TakenMessage = logs::MessageSelection;

// One item taken from the library: a whole database, one message or one
// signal. The library tree hands a list of them to a drag; the "Add
// database" menu makes a one-item list.
using LibraryPick = library::tree::LibraryDragItem;
using library::tree::DragDatabase;
using library::tree::DragMessage;
using library::tree::DragSignal;

// The identifier of message `index` of a library database by the
// identifier rule: a CAN identifier with bit 31 set for the extended kinds,
// a LIN frame's identifier unchanged; none past the end and for A2L.
std::optional<std::uint32_t> message_identifier(const LibraryEntry& database, std::size_t index);
// How many messages (CAN messages, or LIN frames) a library database has.
std::size_t message_count(const LibraryEntry& database);
// The first message of the database with that identifier.
std::optional<std::size_t> find_message(const LibraryEntry& database, std::uint32_t identifier);

// The first library database whose path equals `path`.
const LibraryEntry* find_library_database(std::span<const LibraryEntry> library, std::string_view path);

// Whether a database of `kind` can decode the bus: LDF on LIN, DBC and
// ARXML on CAN, A2L nowhere.
bool kind_fits(DatabaseKind kind, const BusEntry& bus);

// Whether every pick names a library database that fits the bus.
bool picks_fit(const BusEntry& bus, std::span<const LibraryPick> picks, std::span<const LibraryEntry> library);

// Adds the picks to bus `bus_index`; true when that bus's database list
// changed. An unknown or unfit pick refuses the whole list.
bool add_picks(std::vector<BusEntry>& buses, std::size_t bus_index, std::span<const LibraryPick> picks,
               std::span<const LibraryEntry> library);

// Takes message `index` of a library database with all its signals into
// `entry` (appending only what is not there yet).
void take_message(DatabaseKind kind, const library::LibraryDatabase& database, AssignedDatabase& entry,
                  std::size_t index);

// The bus's database entry with an equal path, appended empty when there
// is none.
AssignedDatabase& find_or_add_database(BusEntry& bus, std::string_view path);

// The key under which a node's expansion is toggled: the path of the
// database at its database index and the identifier of the taken message at
// its message index (none when out of range); a signal row has its
// message's key.
BusNodeKey node_key(const BusDatabaseMap& map, const BusTreeNode& node);

// Bus and database rows are expanded by default, message and signal rows
// collapsed; a key in the toggled set turns the default round.
bool is_expanded(const BusDatabaseMap& map, const BusTreeNode& node);

// Inserts the node's key into the toggled set, or removes it when there.
void toggle_expanded(BusDatabaseMap& map, const BusTreeNode& node);

// Removes the database, taken message or signal name a node names; true
// when something was removed (then the selection is cleared). Bus rows and
// out-of-range nodes remove nothing.
bool remove_node(BusDatabaseMap& map, const BusTreeNode& node);

// A signal the project takes: kind (0 CAN, 1 LIN, others ignored), bus
// number, LIN frame identifier, CAN identifier (bit 31 for extended kinds),
// database name and signal name.
using ProjectSignalRef = fenwyr_files::export_::SelectedSignal;

// One database name of the project library with its file type.
struct ProjectDatabaseName {
  std::string name;
  DatabaseKind type = DatabaseKind::Dbc;
};

// The project library as the bus rows read it: the names with their types
// and, at the same positions, the loaded databases.
struct ProjectLibrary {
  std::span<const ProjectDatabaseName> names;
  std::span<const LibraryEntry> databases;
};

// The default buses (CAN 0 to 3, LIN 0 and 1) with the databases,
// messages and signals the references name, in reference order; references
// that name nothing loaded, or a bus outside the defaults, are skipped.
std::vector<BusEntry> database_bus_rows(std::span<const ProjectSignalRef> references, const ProjectLibrary& library);

}  // namespace haldora::scope::bus_config
