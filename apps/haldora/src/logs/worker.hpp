#pragma once
// The background side of the logs pane: the dialog jobs (open, merge,
// conversion), the work jobs (convert, merge, decoded export, open), and the
// frame's poll that applies what they send to the pane. Every job touches
// no pane state; it ends by sending one message on its channel.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export_options/options.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora/gui/context.hpp"
#include "logs/pane.hpp"

namespace haldora::logs {

inline constexpr std::string_view kOpeningLog = "Opening log…";
inline constexpr std::string_view kLogReady = "Log ready. Choose a format and export destination.";
inline constexpr std::string_view kWorkerStopped = "The log worker stopped unexpectedly";
inline constexpr std::string_view kChooseTwo = "Choose two or more logs to merge";
inline constexpr std::string_view kConverting = "Converting log…";
inline constexpr std::string_view kExporting = "Exporting log…";
inline constexpr std::string_view kCancelling = "Cancelling conversion…";
inline constexpr std::string_view kWaitToExport = "Wait for the current job to finish, then export again.";
inline constexpr std::string_view kMergeTitle = "Choose the logs to merge";
inline constexpr std::string_view kMergeSaveTitle = "Save the merged log as";
inline constexpr std::string_view kMergeFilter = "Zov data log (*.zvd)";
inline constexpr std::string_view kOpenFilter = "Zov data log (*.zvd; *.zve)";

// The labels under which the dialogs take the program's busy slot.
inline constexpr std::string_view kOpenLabel = "Open";
inline constexpr std::string_view kMergeLabel = "Merge…";
inline constexpr std::string_view kExportLabel = "Export";

// Opens `log` in the pane on the open job unless the pane runs a job or a
// dialog; then it only warns that the user should try again.
void open_log(LogsPane& pane, const std::filesystem::path& log, const gui::GuiContextHandle& context);

// The file name of `path` (none when it has none) and the start time its
// stamp gives, read from the name without its extension.
std::optional<std::pair<std::string, std::optional<zvd::reader::LocalDateTime>>> log_start_from_name(
    const std::filesystem::path& path);

// The save dialog's proposal for merging `logs`: the earliest dated log's
// name (the first log when none is dated) with ".zvd" made "_merged.zvd";
// empty when no log has a file name.
std::string merged_name_proposal(std::span<const std::filesystem::path> logs);

// The destination a conversion writes: the chosen path with the format's
// extension (replacing the one typed, or added).
std::filesystem::path conversion_destination(const std::filesystem::path& chosen, std::string_view extension);

// The warning when a conversion would replace a file under a name the user
// did not choose; none when the name is the chosen one or nothing is there.
std::optional<std::string> forced_name_clash(const std::filesystem::path& chosen,
                                             const std::filesystem::path& destination);

// The dialog jobs' inputs.
struct MergeDialogs {
  file_picker::FileDialog choose;
  file_picker::FileDialog save;
};
struct ConversionDialog {
  file_picker::FileDialog dialog;
  ConversionRequest request;
};

void open_picker_job(file_picker::JobArgs<file_picker::FileDialog, LogsPick> args);
void merge_picker_job(file_picker::JobArgs<MergeDialogs, LogsPick> args);
void conversion_picker_job(file_picker::JobArgs<ConversionDialog, LogsPick> args);

// The work jobs' inputs.
struct ConvertInputs {
  std::filesystem::path destination;
  ConversionRequest request;
  std::shared_ptr<common::JobProgress> progress;
};
struct MergeInputs {
  std::vector<std::filesystem::path> logs;
  std::filesystem::path destination;
};
struct ExportSignalsInputs {
  export_options::ExportOptions options;
  fenwyr_files::export_::ExportSelection selection;
  ConversionOptions conversion;
  std::shared_ptr<common::JobProgress> progress;
};

void convert_job(file_picker::JobArgs<ConvertInputs, LogsJobResult> args);
void merge_job(file_picker::JobArgs<MergeInputs, LogsJobResult> args);
void export_signals_job(file_picker::JobArgs<ExportSignalsInputs, LogsJobResult> args);
void open_log_job(file_picker::JobArgs<std::filesystem::path, LogsJobResult> args);

// The open job's work without its channel: the loaded log or the sentence.
std::expected<LoadedLog, std::string> load_log(const std::filesystem::path& path);

// Starts the decoded export of "Process" (the pane is idle).
void start_export_signals(LogsPane& pane, export_options::ExportOptions options,
                          fenwyr_files::export_::ExportSelection selection, const gui::GuiContextHandle& context);

// Once per frame: the dialog's answer, then the job's result.
void poll_logs_worker(LogsPane& pane, const gui::GuiContextHandle& context);

}  // namespace haldora::logs
