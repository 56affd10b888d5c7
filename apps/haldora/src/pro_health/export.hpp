#pragma once
// Export Log: the checks, the report's modem and failover logs and the
// daemon log as collected, saved as one plain text file. The pane takes a
// snapshot on the GUI thread; the job shows the save dialog, writes the file
// through the atomic helper and sends one outcome.

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "haldora/file_picker.hpp"
#include "pro_health/checks.hpp"
#include "pro_health/state.hpp"

namespace haldora::pro_health {

struct ProLogExportSnapshot {
  std::string address;  // as typed; trimmed when written
  std::vector<ProCheckRow> rows;
  // (modem log, failover log) of the newest report, when there is one.
  std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> report_logs;
  std::vector<ProLogEntry> log;
  std::tm taken_at{};  // local time when the user asked
};

// The name the level prints as.
std::string_view level_name(ProCheckLevel level);

// The file's whole text, every line ending in LF.
std::string export_text(const ProLogExportSnapshot& snapshot);

// "Kolven Zoz health 2024-05-31 14-05-09.log" for that local time.
std::string default_export_name(const std::tm& local);

namespace pane {

struct ExportInputs {
  ProLogExportSnapshot snapshot;
  file_picker::FileDialog dialog;
};

// The job body: the dialog, then (the busy slot released at once) the file.
void export_log_job(file_picker::JobArgs<ExportInputs, ProLogExportOutcome> args);

}  // namespace pane

}  // namespace haldora::pro_health
