#pragma once
// The state of the "Export data" window that its owner keeps for the whole
// run of the program, and the log start-time entry it shows.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

struct ExportWindowState {
  std::vector<std::filesystem::path> input_files;
  std::string location;
  std::vector<ExportChannelRow> channels;
  StartTimeEntry start_time;
  bool open = false;
};

}  // namespace haldora::export_options
