#pragma once
// The state of the "Export data" window that its owner keeps for the whole
// run of the program, and the log start-time entry it shows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora_services/influxdb.hpp"

namespace haldora::export_options {

// An empty entry (no text, not proposed) shows nothing and gives no start
// time.
struct StartTimeEntry {
  std::string text;
  // The file name gave no start time: the entry is shown and its text is
  // the start time an export uses.
  bool proposed = false;
  friend bool operator==(const StartTimeEntry&, const StartTimeEntry&) = default;
};

// One row of the "File channels" tab.
struct ExportChannelRow {
  std::string name;
  std::string unit;
  // Below 0x40000000 the UID of a logger channel; from there up a signal
  // decoded with a bus database.
  std::uint64_t key = 0;
  bool ticked = true;
  friend bool operator==(const ExportChannelRow&, const ExportChannelRow&) = default;
};

using haldora_services::influxdb::InfluxDbSettings;

// A fresh target: the local server, every other value empty.
InfluxDbSettings default_influxdb_settings();

// What the status line of the "InfluxDB server" tab shows.
enum class ConnectionTestStatus : std::uint8_t {
  Passed = 0,  // test_message in green
  Failed = 1,  // test_message in red
  Idle = 2,    // the hint
};

// The one answer of a connection test: whether it failed, and its text.
using ConnectionTestAnswer = std::pair<bool, std::string>;

// Where InfluxDB.json lives in the program's data folder; none without one.
// Nothing is created.
std::optional<std::filesystem::path> influxdb_file_path();

struct ExportWindowState {
  std::vector<std::filesystem::path> input_files;
  std::string location;
  std::vector<ExportChannelRow> channels;
  StartTimeEntry start_time;
  bool open = false;

  // The "Resampling" tab. These live for the run and are never saved; a new
  // log keeps them.
  bool resample = false;
  std::uint32_t sampling_rate = 200;  // the grid step in rate_unit, 1 to 100000
  std::uint8_t rate_unit = 0;         // 0 ms, 1 sec, 2 min, 3 hour
  std::uint8_t method = 1;            // 1 last value, 2 nearest by time, 3 linear
  bool sync_time_axes = false;
  std::uint8_t time_align = 0;    // 0 first sample in file, 1 zero seconds
  std::uint8_t before_first = 0;  // 0 do nothing, 1 duplicate first sample
  std::uint8_t after_last = 0;    // 0 do nothing, 1 duplicate last sample

  // The "InfluxDB server" tab. The file is read at the first opening of the
  // window in a run, never when the state is made.
  InfluxDbSettings influxdb = default_influxdb_settings();
  std::optional<std::filesystem::path> influxdb_file = influxdb_file_path();
  bool influxdb_loaded = false;
  ConnectionTestStatus test_status = ConnectionTestStatus::Idle;
  std::string test_message;
  // The running connection test; none when no test runs.
  std::optional<fenwyr_core::channel::Receiver<ConnectionTestAnswer>> test_job;
};

}  // namespace haldora::export_options
