#pragma once
// The state of the "Export data" window that its owner keeps for the whole
// run of the program, and the log start-time entry it shows.

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/logs/export_formats.hpp"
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

// The output formats of the window: a format is kept as its row index, and
// every lookup of an index past the last row gives the last row.
using haldora::logs::ExportFormat;
using haldora::logs::export_format;
using haldora::logs::kExportFormats;

inline constexpr std::uint8_t kLastFormat = static_cast<std::uint8_t>(kExportFormats.size() - 1);
// The one target that writes no file.
inline constexpr std::uint8_t kServerFormat = 3;

// Whether the row is the InfluxDB server target: its index and its layout
// word together.
bool is_server_target(std::uint8_t format);

// The tabs of the window, as `tab` stores them.
inline constexpr std::uint8_t kTabGeneral = 0;
inline constexpr std::uint8_t kTabInfluxDb = 1;
inline constexpr std::uint8_t kTabInputFiles = 2;
inline constexpr std::uint8_t kTabChannels = 3;
inline constexpr std::uint8_t kTabResampling = 4;

// The smallest client size of the window.
inline constexpr float kLeastWindowWidth = 685.0f;
inline constexpr float kLeastWindowHeight = 335.0f;

// The "Browse" save dialog that is open: the opening of the window and the
// format it was started for. Its answer counts only while both are still
// current.
struct BrowseTicket {
  std::uint64_t request_serial = 0;
  std::uint8_t format = 0;
  friend bool operator==(const BrowseTicket&, const BrowseTicket&) = default;
};

// What the save dialog's job sends: the chosen path, none when the user
// cancelled. A job that ends without answering leaves its failure text in
// the slot instead.
using BrowseAnswer = std::optional<std::filesystem::path>;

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

// Made once when the program starts and kept by the window's owner; the
// window itself keeps nothing else. Nothing of it is saved but the server
// settings.
struct ExportWindowState {
  std::optional<BrowseTicket> browse_ticket;
  // The recordings to export; an opening puts exactly one log here.
  std::vector<std::filesystem::path> input_files;
  // The output location as typed or chosen.
  std::string location;
  std::vector<ExportChannelRow> channels;
  StartTimeEntry start_time;
  // The failure of the last "Process" or of the save dialog, shown beside
  // the buttons until the next opening, in the language shown.
  std::optional<i18n::Text> error;
  file_picker::JobSlot<BrowseAnswer> browse_job;
  std::uint8_t format = 0;  // a row of kExportFormats
  // Counts the openings, so a dialog of an earlier one changes nothing.
  std::uint64_t request_serial = 0;
  // Never below kLeastWindowWidth by kLeastWindowHeight.
  ImVec2 window_size{kLeastWindowWidth, kLeastWindowHeight};
  bool open = false;
  // "Use full date/time format".
  bool date_time_column = false;
  // The caller allows resampling; set again at every opening.
  bool offer_resampling = true;
  // "Compress MDF4".
  bool compress_mdf4 = false;
  std::uint8_t tab = kTabGeneral;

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
