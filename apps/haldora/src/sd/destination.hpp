#pragma once
// Where the logs of one SD card download go: the request built from the
// view's choice, the native save or folder dialog run as a job, the local
// file names (unique within the download, ignoring ASCII letter case) and
// the destinations that already exist.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/file_picker.hpp"
#include "sd/request.hpp"
#include "sd/view.hpp"

namespace haldora::sd {

// The extension a log is saved with: the format's, or for ZVD "zve" when
// the logger encrypted the log.
std::string local_extension(const LogRow& log, std::string_view extension);

// The local file name of every log, in order: its base name with its
// extension, and " (1)", " (2)", … before the extension where a name equals
// (ignoring ASCII case) one given to an earlier log of the list.
std::vector<std::string> local_file_names(const std::vector<LogRow>& logs, std::string_view log_name_text,
                                          std::string_view extension);

// The decoding set of a download: the project's export signals when they
// are used and name at least one, else the databases chosen for the buses.
std::shared_ptr<const fenwyr_files::export_::ExportSelection> download_selection(const SdView& view,
                                                                                const SdViewContext& context);

// The number of signals the project's export settings name; 0 without a
// project.
std::size_t project_export_signal_count(const SdViewContext& context);

namespace destination {

inline constexpr std::string_view kDestinationLabel = "Save logger logs";

struct DestinationInputs {
  file_picker::FileDialog dialog;
  bool single_target = false;
  SdDownloadRequest request;
  std::string serial;
  Link link;
  std::uint64_t generation = 0;
};

// Builds the request for the selected rows in `format` (a row of
// kDownloadFormats) and starts the destination job. Does nothing, and
// shows nothing, when the logger is not available, an SD job runs, nothing
// is selected or the slot or the program's busy slot is taken.
void choose_destinations(SdView& view, const gui::GuiContextHandle& gui, const SdViewContext& context,
                         std::size_t format, bool merge, bool date_time_column);

// The job body: shows the dialog, lets the busy slot go as soon as it
// closes, completes the request and sends the one answer.
void destination_job(file_picker::JobArgs<DestinationInputs, DestinationChoice> args);

// The answer of a finished destination job, taking `pending_destinations`:
// nothing while the job runs, for a cancelled dialog, and for an answer
// started before the view was last reset (another connection); the job's
// failure text when it ended without answering.
std::optional<std::expected<DestinationChoice, i18n::Text>> take_answer(SdView& view);

}  // namespace destination
}  // namespace haldora::sd
