#pragma once
// The export of a tab's log with the settings of the "Export data" window,
// on the tab's job: the export driver does the work, the tab hears one
// message.

#include <memory>
#include <optional>
#include <string_view>

#include "fenwyr_core/channel.hpp"
#include "fenwyr_files/data/export_job.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora/common/progress.hpp"
#include "haldora/file_picker.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

inline constexpr std::string_view kExportedText = "File {} successfully exported!";

struct ViewerExportRequest {
  fenwyr_files::data::writers::LogExportRequest request;
  // From the databases assigned to the log's buses, when the tab has them.
  std::optional<fenwyr_files::export_::ExportSelection> decoding_set;
};

// Sends Exported with the driver's completion text (or the file sentence
// naming the output) or Failed with the driver's text. Services left empty
// are this user's key store and the system's separators. The ticket is
// given back just before the message goes, so a close after the result
// shows asks about nothing.
void export_job(ViewerExportRequest request, fenwyr_core::channel::Sender<LogJobMessage> sender,
                std::shared_ptr<common::JobProgress> progress,
                const fenwyr_files::data::writers::ExportJobServices& services = {},
                file_picker::PendingJobTicket ticket = {});

}  // namespace haldora::zvd_view
