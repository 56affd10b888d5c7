// DAQFILE blocks (a file's name and upload rate), the DAQ blocks they point
// at (the sampling rate) and the DAQ items naming one channel block each,
// back into snapshots.

#include "haldora_config/load/snapshots.hpp"

#include <algorithm>
#include <optional>

#include "haldora_config/load/buses.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;
using haldora_model::buses::InputSettings;
using haldora_model::project::SnapshotChannel;
using haldora_model::project::SnapshotFile;
using haldora_model::project::SnapshotSignal;

namespace {

namespace kind = zvd::blocks::schema::kind;
constexpr std::uint8_t kSnapshotsEntry = 32;

std::uint8_t low8(const blocks::ConfigBlock& block, std::string_view name) {
  return static_cast<std::uint8_t>(reads::number(block, name));
}

// The channel a logger channel block stands for, when the channel bus has
// it switched on. In the channel bus an absent accelerometer, gyroscope or
// orientation record is that sensor switched off.
std::optional<SnapshotChannel> channel_of(const blocks::ConfigBlock& block, const std::optional<InputSettings>& inputs) {
  if (!inputs) return std::nullopt;
  switch (block.kind) {
    case kind::kAdc: {
      const std::uint8_t n = low8(block, "PhysicalNumber");
      const bool known = std::any_of(inputs->analog.begin(), inputs->analog.end(),
                                     [&](const auto& input) { return input.input_number == n; });
      return known ? std::optional<SnapshotChannel>({5, n}) : std::nullopt;
    }
    case kind::kDigitalInput: {
      const std::uint8_t n = low8(block, "PhysicalNumber");
      const bool known = std::any_of(inputs->digital.begin(), inputs->digital.end(),
                                     [&](const auto& input) { return input.input_number == n; });
      return known ? std::optional<SnapshotChannel>({4, n}) : std::nullopt;
    }
    case kind::kAccelerometer:
      if (!inputs->accelerometer) return std::nullopt;
      return SnapshotChannel{0, low8(block, "Axis")};
    case kind::kGyro:
      if (!inputs->gyroscope) return std::nullopt;
      return SnapshotChannel{1, low8(block, "Axis")};
    case kind::kGnssMessage: {
      const std::uint8_t t = low8(block, "Type");
      const bool known = std::any_of(inputs->gnss_items.begin(), inputs->gnss_items.end(),
                                     [&](const auto& item) { return item.item == t; });
      return known ? std::optional<SnapshotChannel>({3, t}) : std::nullopt;
    }
    case kind::kOrientation:
      if (!inputs->orientation) return std::nullopt;
      return SnapshotChannel{2, low8(block, "Angle")};
    default:
      return std::nullopt;
  }
}

// Reads one DAQ file into the snapshot; false when its blocks do not hold
// together and the whole step stops.
bool read_file(const blocks::ZvdConfig& config, const blocks::ConfigBlock& file, SnapshotFile& snapshot,
               haldora_model::project::Project& project) {
  snapshot.name = reads::text(file, "Name");
  const std::uint64_t daq_id = reads::number(file, "InputUID");
  const blocks::ConfigBlock* daq = reads::block_at(config, daq_id);
  if (daq == nullptr || daq->kind != kind::kDaq) return false;
  snapshot.sampling_rate = static_cast<std::uint32_t>(reads::number(*daq, "SamplingRate"));
  snapshot.upload_rate = static_cast<std::uint32_t>(reads::number(file, "UploadRate")) / 1000;
  // A copy: the channel bus as it stands before this file's items are read.
  std::optional<InputSettings> inputs;
  if (const auto* bus = reads::channel_bus(project)) inputs = std::get<InputSettings>(bus->settings);

  for (const auto& item : config.blocks()) {
    if (item.kind != kind::kDaqItem || reads::number(item, "DAQID") != daq_id) continue;
    const blocks::ConfigBlock* source = reads::block_at(config, reads::number(item, "InputUID"));
    if (source == nullptr) return false;
    if (source->kind != kind::kCanSignal) {
      if (auto channel = channel_of(*source, inputs)) snapshot.channels.push_back(*channel);
      continue;
    }
    const blocks::ConfigBlock* message = reads::block_at(config, reads::number(*source, "MessageUID"));
    if (message == nullptr) return false;
    const blocks::ConfigBlock* interface = reads::block_at(config, reads::number(*message, "InterfaceUID"));
    if (interface == nullptr) return false;
    dbc::model::DbcMessage db_message = read_dbc_message(*message);
    SnapshotSignal signal{read_dbc_signal(*source), db_message.CANID, low8(*interface, "PhysicalNumber")};
    // Bound to its message: the identifier rides with the signal.
    signal.signal.Ident = static_cast<std::int32_t>(db_message.CANID);
    signal.signal.IsSnapshot = true;
    snapshot.items.push_back(std::move(signal));
    const bool known = std::any_of(snapshot.item_groups.begin(), snapshot.item_groups.end(),
                                   [&](const auto& m) { return m.CANID == db_message.CANID; });
    if (!known) snapshot.item_groups.push_back(std::move(db_message));
  }
  return true;
}

}  // namespace

void load_snapshots(const blocks::ZvdConfig& config, haldora_model::project::Project& project) {
  for (const auto& file : config.blocks()) {
    if (file.kind != kind::kDaqFile) continue;
    SnapshotFile snapshot;
    snapshot.name = "Snapshot";
    snapshot.sampling_rate = 10;
    snapshot.upload_rate = 60;
    project.snapshot_files.push_back(std::move(snapshot));
    if (!read_file(config, file, project.snapshot_files.back(), project)) return;
  }
  if (project.snapshot_files.empty()) return;
  for (auto& interface : project.interfaces) {
    if (std::holds_alternative<haldora_model::buses::CustomSettings>(interface.settings)) {
      haldora_model::buses::push_bus_database(interface.databases, kSnapshotsEntry);
      return;
    }
  }
}

}  // namespace haldora_config::load
