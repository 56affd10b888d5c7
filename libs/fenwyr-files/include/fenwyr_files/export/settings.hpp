#pragma once
// The settings record that travels with one conversion of a log. The console
// builds it, the desktop export completes it, and the converters only read it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "platform/worker.hpp"

namespace fenwyr_files::export_ {

// The messages, frames and channels a conversion decodes; defined with the
// export selection. Built once per conversion and only read afterwards, so
// the settings share it.
struct ExportSelection;

struct ConvertSettings {
  // Temporary files, among them the spilled columns of the channel store.
  std::filesystem::path temp_folder;
  // Configuration blocks whose channels are taken; none: every block.
  std::optional<std::vector<std::uint16_t>> block_uids;
  std::shared_ptr<const ExportSelection> selection;
  // The user's regional separators for the Regional CSV flavour.
  char32_t list_separator = U',';
  char32_t decimal_separator = U'.';
  // Data block size limit of the MF4 writer.
  std::uint64_t mf4_block_limit = 1'048'576;
  bool use_mf4_compression = true;
  // Present: every channel is put on a time grid.
  std::optional<data::ResampleSettings> resampling;
  // Absent: the conversion cannot be cancelled (the console).
  std::optional<ExportCancel> cancel;
  bool keep_in_memory = false;
  // The extraction keeps the raw values of channels with value descriptions.
  bool keep_raw_states = false;
  bool legacy_mode = false;
  // Worker threads of each parallel step of a conversion (deflating MF4
  // blocks; decoding channels, at most six; reading channel slices, half
  // of them up to four, and formatting CSV rows with the rest), and above 1
  // one more that reads the log ahead: 0 lets it choose (the cores the
  // process may run on), 1 keeps everything on the calling thread. The
  // output is the same bytes whatever the count.
  unsigned threads = 0;
};

// The threads a conversion uses for a `threads` setting: for 0 the cores
// the process may run on (its CPU affinity: more threads than that only
// take turns on them; the steps that gain nothing from more cap their own
// share); otherwise the count asked for.
inline unsigned resolved_threads(unsigned asked) {
  if (asked != 0) return asked;
  return platform::worker::usable_cores();
}

// The measurement-file writers know the same record by this name.
using ExportOptions = ConvertSettings;

}  // namespace fenwyr_files::export_
