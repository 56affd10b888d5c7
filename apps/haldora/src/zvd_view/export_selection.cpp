/*
 * Turns the databases assigned to a log's buses into the set of messages and signals to decode.
 * build_export_selection walks the buses, their databases and the taken messages in order, matches
 * each database to a library entry, and sends the messages down a CAN or a LIN path by the bus's
 * flag. Both paths append to one ExportSelection, and a key set that lives as long as the build
 * tells the CAN path whether a message has an entry already.
 */
#include "zvd_view/export_selection.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>

#include "scope/bus_common.hpp"

namespace haldora::zvd_view {

namespace ex = fenwyr_files::export_;
using library::DatabaseKind;
using library::LibraryEntry;

namespace {

bool taken(const logs::MessageSelection& message, const std::string& name) {
  return std::ranges::find(message.signal_names, name) != message.signal_names.end();
}

// The first library database with the path whose kind decodes the bus.
const LibraryEntry* fitting_database(std::span<const LibraryEntry> library, const std::string& path, bool lin) {
  for (const LibraryEntry& entry : library) {
    const DatabaseKind kind = entry.kind();
    // A LIN bus accepts only Ldf; every other bus accepts Dbc or Arxml. An entry with the right
    // path but the wrong kind is passed over and the search goes on.
    const bool fits = lin ? kind == DatabaseKind::Ldf : kind == DatabaseKind::Dbc || kind == DatabaseKind::Arxml;
    if (fits && common::database_paths_equal(entry.path.native(), path)) return &entry;
  }
  return nullptr;
}

// The messages' keys by the identifier rule, in database order: one
// contiguous list that the taken messages are looked up in.
std::vector<std::uint32_t> message_keys(const dbc::model::DbcDatabase& database) {
  std::vector<std::uint32_t> keys;
  keys.reserve(database.Messages.size());
  // Position i here is position i in Messages; add_can_message relies on that to get from a key
  // back to its message.
  for (const dbc::model::DbcMessage& m : database.Messages) keys.push_back(ex::comparison_identifier(m));
  return keys;
}

// The selection's entry for the message on the bus. A key not seen yet in
// this selection is a new entry, made as message_entry makes one without
// its walk over the entries made so far.
ex::MessageEntry& entry_for(ex::ExportSelection& selection, std::unordered_set<std::uint64_t>& seen, std::uint8_t bus,
                            const dbc::model::DbcMessage& message) {
  // The identifier sits in the low bits, the message type from bit 32 and the bus from bit 40: bus
  // 2, type 1, identifier 0x123 give 0x20100000123.
  const std::uint64_t key = (std::uint64_t{bus} << 40) | (std::uint64_t{static_cast<std::uint8_t>(message.MsgType)} << 32) |
                            message.CANID;
  if (!seen.insert(key).second) return ex::message_entry(selection.messages, bus, message);
  std::vector<ex::MessageEntry> fresh;
  ex::message_entry(fresh, bus, message);
  // The reference points into selection.messages, so it holds only until the next entry is
  // appended.
  return selection.messages.emplace_back(std::move(fresh.front()));
}

void add_can_message(ex::ExportSelection& selection, std::unordered_set<std::uint64_t>& seen, std::uint8_t bus,
                     const dbc::model::DbcDatabase& database, std::span<const std::uint32_t> keys,
                     const logs::MessageSelection& message) {
  // When two messages share a key, the first in database order is used.
  const auto at = std::ranges::find(keys, message.identifier);
  if (at == keys.end()) return;
  const dbc::model::DbcMessage& found = database.Messages[static_cast<std::size_t>(at - keys.begin())];
  // This first pass only decides: without a taken signal no entry is made, and one taken
  // ModeDependent signal is enough to bring in the Mode signal.
  bool any = false;
  bool switch_needed = false;
  for (const dbc::model::DbcSignal& signal : found.Items) {
    if (!taken(message, signal.Name)) continue;
    any = true;
    switch_needed = switch_needed || signal.Type == dbc::model::DbcSignalType::ModeDependent;
  }
  if (!any) return;
  ex::MessageEntry& entry = entry_for(selection, seen, bus, found);
  for (const dbc::model::DbcSignal& signal : found.Items) {
    // A Mode signal that was itself taken is still added once, since each signal is visited once.
    const bool multiplexor = switch_needed && signal.Type == dbc::model::DbcSignalType::Mode;
    if (!taken(message, signal.Name) && !multiplexor) continue;
    dbc::model::DbcSignal channel = signal;
    channel.Conversion = common::clone_channel_conversion(signal.Conversion);
    ex::add_message_channels(entry, std::move(channel));
  }
}

void add_lin_frame(ex::ExportSelection& selection, std::uint8_t bus, const dbc::model::LdfFile& database,
                   const logs::MessageSelection& message) {
  const auto found = std::ranges::find_if(database.Messages, [&](const dbc::model::LdfMessage& f) {
    return static_cast<std::uint32_t>(f.ID) == message.identifier;
  });
  if (found == database.Messages.end()) return;
  // The copies are gathered before frame_entry is called, so a frame with no taken signal leaves
  // no trace in the selection.
  std::vector<dbc::model::LdfSignal> copies;
  for (const dbc::model::LdfSignal& signal : found->Items) {
    if (taken(message, signal.Name)) copies.push_back(common::clone_channel_spec(signal));
  }
  if (copies.empty()) return;
  auto& selected = ex::frame_entry(selection.frames, bus, *found).selected;
  selected.insert(selected.end(), std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
}

}  // namespace

ex::ExportSelection build_export_selection(std::span<const logs::BusDatabaseEntry> buses,
                                           std::span<const LibraryEntry> library) {
  ex::ExportSelection selection;
  if (buses.empty() || library.empty()) return selection;
  // Shared by all buses and databases, because the entries it stands for are too.
  std::unordered_set<std::uint64_t> seen;
  for (const logs::BusDatabaseEntry& bus : buses) {
    for (const logs::AssignedDatabase& assigned : bus.databases) {
      const LibraryEntry* database = fitting_database(library, assigned.path, bus.is_lin);
      if (database == nullptr) continue;
      // The bus's flag leaves at most one of the two pointers set; with neither, the database adds
      // nothing.
      const auto* can = bus.is_lin ? nullptr : database->database.can();
      const auto* lin = bus.is_lin ? database->database.lin() : nullptr;
      // Built once per database, so the identifier rule is not run again for each taken message.
      const std::vector<std::uint32_t> keys = can != nullptr ? message_keys(*can) : std::vector<std::uint32_t>{};
      for (const logs::MessageSelection& message : assigned.messages) {
        if (can != nullptr) add_can_message(selection, seen, bus.bus_number, *can, keys, message);
        if (lin != nullptr) add_lin_frame(selection, bus.bus_number, *lin, message);
      }
    }
  }
  return selection;
}

}  // namespace haldora::zvd_view
