#pragma once
// Progress of an SD card download: the record the download job shares with
// the storage view's progress window, the routine that advances it block by
// block, and the converters' progress over it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "fenwyr_files/export/cancel.hpp"
#include "haldora/common/progress.hpp"
#include "haldora/i18n_text.hpp"
#include "kolven_link/socket/download.hpp"

namespace haldora::sd {

// Written by the download thread, read by the view every frame. The numbers
// are single atomic words read without the lock; the stage text is replaced
// whole under `text_lock`, both in English (`text`, what the view's checks
// of the stage read) and as the text the window writes out in the language
// shown (`stage`). Only the GUI thread asks to cancel, and it sets
// both `cancel_requested` (read between logs and between blocks) and the
// export's shared `cancel` (the same flag the request's conversion options
// carry, which the writers poll), so one Cancel reaches a conversion that
// follows the download.
struct SdTransferProgress {
  std::mutex text_lock;
  std::string text;
  i18n::Text stage;
  std::atomic<std::uint64_t> current{0};  // position of the log downloaded or converted
  std::atomic<std::uint64_t> done{0};     // bytes of the current log so far
  std::atomic<std::uint64_t> total{0};    // its size
  std::atomic<std::uint32_t> percent{0};  // 0 to 100, of the running conversion
  std::atomic<bool> cancel_requested{false};
  fenwyr_files::export_::ExportCancel cancel;

  void begin_item(std::uint64_t index, std::uint64_t size) {
    current = index;
    done = 0;
    total = size;
  }
  void advance(std::uint64_t bytes_done, std::uint64_t bytes_total) {
    done = bytes_done;
    total = bytes_total;
  }
  // The user asked to stop (either flag: a copy of the cancel flag handed on
  // counts as the record's own).
  bool is_cancelled() const { return cancel_requested.load() || cancel.is_set(); }
  void request_cancel() {
    cancel_requested = true;
    cancel.set();
  }
  std::string copy_text() {
    std::lock_guard lock(text_lock);
    return text;
  }
  i18n::Text copy_stage() {
    std::lock_guard lock(text_lock);
    return stage;
  }
};

// Replaces the status text whole under its lock; never fails.
void set_shared_text(common::JobProgress& progress, std::string text);
// A plain text (a converter's stage) is shown translated when the catalog
// holds it, else as given.
void set_shared_text(SdTransferProgress& progress, std::string_view text);
void set_shared_text(SdTransferProgress& progress, std::string&& text);
void set_shared_text(SdTransferProgress& progress, i18n::Text text);

// A text event replaces the text; a number is clamped to 0..100 as the percent.
void download_progress_callback(common::JobProgress& progress, const fenwyr_files::export_::ProgressEvent& event);
void download_progress_callback(SdTransferProgress& progress, const fenwyr_files::export_::ProgressEvent& event);

}  // namespace haldora::sd

namespace haldora::common {

// The conversion progress of the SD transfer: stage texts into the record's
// text, percentages clamped into its `percent`. The record must outlive the
// reporter.
fenwyr_files::export_::ExportProgress conversion_progress(sd::SdTransferProgress& progress);

// The reporter the logger's download routine advances: the start of a log
// stores its position, 0 and its size; progress stores the bytes; the stop
// question answers the record's cancel request.
class SdDownloadReporter final : public kolven_link::socket::DownloadObserver {
 public:
  explicit SdDownloadReporter(sd::SdTransferProgress& progress) : progress_(progress) {}
  bool is_cancelled() override { return progress_.is_cancelled(); }
  void begin_log(std::size_t index, std::uint64_t size) override { progress_.begin_item(index, size); }
  void progress(std::uint64_t done, std::uint64_t total) override { progress_.advance(done, total); }

 private:
  sd::SdTransferProgress& progress_;
};
inline SdDownloadReporter sd_download_reporter(sd::SdTransferProgress& progress) {
  return SdDownloadReporter(progress);
}

}  // namespace haldora::common
