#pragma once
// The progress cell a long job shares with its pane, the converters'
// progress functions over it, and the progress line with its Cancel button.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fenwyr_files/export/cancel.hpp"

namespace haldora::common {

struct JobProgress {
  // Set once by Cancel; handed on to the converters the job runs.
  fenwyr_files::export_::ExportCancel cancel;
  std::mutex text_lock;
  std::string text;
  std::atomic<std::uint32_t> percent{0};  // 0 to 100

  std::string copy_text() {
    std::lock_guard lock(text_lock);
    return text;
  }
};

// A reporter's context that holds the cell by its first field.
struct SharedProgress {
  std::shared_ptr<JobProgress> progress;
};

// A stage text replaces the text and keeps the percent; a percentage is
// clamped to 0..100 and keeps the text.
void set_progress_text(JobProgress& progress, const fenwyr_files::export_::ProgressEvent& event);
void report_progress(JobProgress& progress, const fenwyr_files::export_::ProgressEvent& event);
void report_progress_shared(SharedProgress& shared, const fenwyr_files::export_::ProgressEvent& event);

// The converters' reporter over a shared cell.
fenwyr_files::export_::ExportProgress export_progress(std::shared_ptr<JobProgress> progress);

// The bar's width: the available width less 80 points for Cancel, kept
// between 80 and `largest` (itself at least 80).
float progress_bar_width(float available, bool cancellable, float largest);

// One progress line in the current window: the bar, and with `cancellable`
// a Cancel button, disabled once pressed. True in the frame Cancel was pressed.
bool progress_bar_with_cancel(JobProgress& progress, bool cancellable, float largest_width);

}  // namespace haldora::common
