#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

void decode_channels_job(fenwyr_core::channel::Sender<LogJobMessage> sender,
                         fenwyr_files::export_::ExportSelection decoding_set,
                         std::shared_ptr<const zvd::reader::ZvdReader> log,
                         std::shared_ptr<common::JobProgress> progress) {
  auto extraction = scope::data::extract_series(*log, std::move(decoding_set), progress);
  // The log and the progress are let go before the tab sees the message, so
  // a tab closed meanwhile frees the log with its last reference.
  log.reset();
  progress.reset();
  if (extraction) {
    sender.send(LogChannels{std::move(*extraction)});
  } else {
    sender.send(LogFailed{std::move(extraction.error())});
  }
}

}  // namespace haldora::zvd_view
