#include "zvd_view/export_selection.hpp"

#include <algorithm>
#include <string>

#include "haldora/common/path_text.hpp"

namespace haldora::zvd_view {

namespace fx = fenwyr_files::export_;

namespace {

using library::DatabaseKind;

bool fits(const library::LibraryEntry& entry, bool lin) {
  const DatabaseKind kind = entry.kind();
  return lin ? kind == DatabaseKind::Ldf : (kind == DatabaseKind::Dbc || kind == DatabaseKind::Arxml);
}

const library::LibraryEntry* find_database(const std::vector<library::LibraryEntry>& library, const std::string& path,
                                           bool lin) {
  for (const library::LibraryEntry& entry : library) {
    if (fits(entry, lin) && common::same_path_text(entry.path.string(), path)) return &entry;
  }
  return nullptr;
}

bool taken(const logs::MessageSelection& message, const std::string& name) {
  return std::ranges::find(message.signal_names, name) != message.signal_names.end();
}

void add_can(fx::ExportSelection& selection, std::uint8_t bus, const dbc::model::DbcDatabase& database,
             const logs::MessageSelection& wanted) {
  const auto message = std::ranges::find_if(database.Messages, [&](const dbc::model::DbcMessage& m) {
    return fx::comparison_identifier(m) == wanted.identifier;
  });
  if (message == database.Messages.end()) return;
  bool any = false;
  bool switch_needed = false;
  for (const dbc::model::DbcSignal& signal : message->Items) {
    if (!taken(wanted, signal.Name)) continue;
    any = true;
    switch_needed = switch_needed || signal.Type == dbc::model::DbcSignalType::ModeDependent;
  }
  if (!any) return;
  fx::MessageEntry& entry = fx::message_entry(selection.messages, bus, *message);
  for (const dbc::model::DbcSignal& signal : message->Items) {
    if (taken(wanted, signal.Name) || (switch_needed && signal.Type == dbc::model::DbcSignalType::Mode)) {
      fx::add_message_channels(entry, signal);
    }
  }
}

void add_lin(fx::ExportSelection& selection, std::uint8_t bus, const dbc::model::LdfFile& file,
             const logs::MessageSelection& wanted) {
  const auto frame = std::ranges::find_if(file.Messages, [&](const dbc::model::LdfMessage& f) {
    return static_cast<std::uint32_t>(f.ID) == wanted.identifier;
  });
  if (frame == file.Messages.end()) return;
  std::vector<dbc::model::LdfSignal> copies;
  for (const dbc::model::LdfSignal& signal : frame->Items) {
    if (taken(wanted, signal.Name)) copies.push_back(signal);
  }
  if (copies.empty()) return;
  fx::FrameEntry& entry = fx::frame_entry(selection.frames, bus, *frame);
  entry.selected.insert(entry.selected.end(), copies.begin(), copies.end());
}

}  // namespace

fx::ExportSelection build_export_selection(const std::vector<logs::BusDatabaseEntry>& buses,
                                           const std::vector<library::LibraryEntry>& library) {
  fx::ExportSelection selection;
  if (buses.empty() || library.empty()) return selection;
  for (const logs::BusDatabaseEntry& bus : buses) {
    for (const logs::AssignedDatabase& assigned : bus.databases) {
      const library::LibraryEntry* entry = find_database(library, assigned.path, bus.is_lin);
      if (entry == nullptr) continue;
      for (const logs::MessageSelection& wanted : assigned.messages) {
        if (bus.is_lin) {
          if (const auto* file = entry->database.lin()) add_lin(selection, bus.bus_number, *file, wanted);
        } else if (const auto* database = entry->database.can()) {
          add_can(selection, bus.bus_number, *database, wanted);
        }
      }
    }
  }
  return selection;
}

}  // namespace haldora::zvd_view
