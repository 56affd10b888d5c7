#pragma once
// Progress of an SD card download: the job's shared progress cell and the
// record the logger's download routine advances block by block.

#include <atomic>
#include <cstdint>
#include <string>

#include "fenwyr_files/export/cancel.hpp"
#include "haldora/common/progress.hpp"

namespace haldora::sd {

// Replaces the status text under its lock.
void set_shared_text(common::JobProgress& progress, std::string text);

// A text event replaces the text; a number is clamped to 0..100 as the percent.
void download_progress_callback(common::JobProgress& progress, const fenwyr_files::export_::ProgressEvent& event);

// Written by the download thread, read by the pane every frame; the pane
// sets the cancel flag and the routine reads it between blocks. The flag is
// the export's shared one, so the same Cancel reaches a conversion that
// follows the download.
struct SdTransferProgress {
  std::atomic<std::uint64_t> item_index{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint64_t> bytes_total{0};
  fenwyr_files::export_::ExportCancel cancel;

  void begin_item(std::uint64_t index, std::uint64_t total) {
    item_index = index;
    bytes_done = 0;
    bytes_total = total;
  }
  void advance(std::uint64_t done, std::uint64_t total) {
    bytes_done = done;
    bytes_total = total;
  }
  bool is_cancelled() const { return cancel.is_set(); }
};

}  // namespace haldora::sd
