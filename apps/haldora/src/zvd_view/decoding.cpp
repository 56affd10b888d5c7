#include "zvd_view/decoding.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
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
    const bool fits = lin ? kind == DatabaseKind::Ldf : kind == DatabaseKind::Dbc || kind == DatabaseKind::Arxml;
    if (fits && common::database_paths_equal(entry.path.native(), path)) return &entry;
  }
  return nullptr;
}

void add_can_message(ex::ExportSelection& selection, std::uint8_t bus, const dbc::model::DbcDatabase& database,
                     const logs::MessageSelection& message) {
  const auto found = std::ranges::find_if(database.Messages, [&](const dbc::model::DbcMessage& m) {
    return ex::comparison_identifier(m) == message.identifier;
  });
  if (found == database.Messages.end()) return;
  bool any = false;
  bool switch_needed = false;
  for (const dbc::model::DbcSignal& signal : found->Items) {
    if (!taken(message, signal.Name)) continue;
    any = true;
    switch_needed = switch_needed || signal.Type == dbc::model::DbcSignalType::ModeDependent;
  }
  if (!any) return;
  ex::MessageEntry& entry = ex::message_entry(selection.messages, bus, *found);
  for (const dbc::model::DbcSignal& signal : found->Items) {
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
  for (const logs::BusDatabaseEntry& bus : buses) {
    for (const logs::AssignedDatabase& assigned : bus.databases) {
      const LibraryEntry* database = fitting_database(library, assigned.path, bus.is_lin);
      if (database == nullptr) continue;
      for (const logs::MessageSelection& message : assigned.messages) {
        if (const auto* can = database->database.can(); can != nullptr && !bus.is_lin) {
          add_can_message(selection, bus.bus_number, *can, message);
        } else if (const auto* lin = database->database.lin(); lin != nullptr && bus.is_lin) {
          add_lin_frame(selection, bus.bus_number, *lin, message);
        }
      }
    }
  }
  return selection;
}

void start_decoding(ZvdLogTab& tab, std::span<const LibraryEntry> library) {
  if (!tab.log || tab.job) return;
  ex::ExportSelection decoding_set = build_export_selection(tab.bus_map.entries, library);
  tab.channels_stale = false;
  tab.status = i18n::tr(kDecodingLabel);
  tab.status_is_error = false;

  TabJob job;
  job.progress = std::make_shared<common::JobProgress>();
  job.cancellable = true;
  struct Inputs {
    ex::ExportSelection decoding_set;
    std::shared_ptr<const zvd::reader::ZvdReader> log;
    std::shared_ptr<common::JobProgress> progress;
  };
  // No pending-job count and no repaint: the viewer polls the tab's job
  // every frame. A thread the system refuses leaves its failure in the
  // slot, which the poll turns into Failed.
  file_picker::spawn_background_job(job.slot, gui::GuiContextHandle{}, std::string(tab.status), false,
                                    Inputs{std::move(decoding_set), tab.log, job.progress},
                                    [](file_picker::JobArgs<Inputs, LogJobMessage> args) {
                                      decode_channels_job(std::move(args.sender), std::move(args.inputs.decoding_set),
                                                          std::move(args.inputs.log), std::move(args.inputs.progress));
                                    });
  tab.job = std::move(job);
}

}  // namespace haldora::zvd_view
