#pragma once
// Saving the LTE Check log to a file the user picks: "Export Log" copies
// the running session's log, "Recover Last Log" the spool file a session
// left behind when the program did not close properly. Both show the save
// dialog on their own thread, write through a work file in the
// destination's folder and report one outcome.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "haldora/file_picker.hpp"
#include "kolven_link/lte/diag.hpp"

namespace haldora::device {

// What Export Log copies, taken from the session's log under its lock.
struct LteLogSnapshot {
  // The session writes its log to a spool file: the bytes written so far
  // and those not yet in the file. The handle keeps the file in place
  // while it is copied.
  struct Spool {
    std::shared_ptr<kolven_link::lte::LteSpool::PathHandle> file;
    std::filesystem::path path;
    std::uint64_t written = 0;
    std::string pending;
  };
  // No spool: the lines kept in memory, oldest first.
  struct Lines {
    std::vector<kolven_link::lte::LteLogEntry> lines;
    std::uint64_t dropped = 0;
    std::optional<std::string> write_error;
  };
  std::variant<Spool, Lines> form;
};

// The snapshot of the log as it is now.
LteLogSnapshot lte_log_snapshot(const kolven_link::lte::LteMonitor& monitor);

// The lines form's text: the write-error and dropped-lines notes, then every
// line (a blank line before each of the logger's own lines), CR LF after each.
std::string lte_lines_text(const LteLogSnapshot::Lines& lines);

struct SaveLogOutcome {
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  struct Saved {
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  struct SourceMissing {
    friend bool operator==(const SourceMissing&, const SourceMissing&) = default;
  };
  struct Failed {
    std::string text;  // the destination, ": ", the failure
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Cancelled, Saved, SourceMissing, Failed> kind;
  friend bool operator==(const SaveLogOutcome&, const SaveLogOutcome&) = default;
};

struct LteLogSaveMessage {
  std::string title;  // the starter's, handed back unchanged
  SaveLogOutcome outcome;
};

inline constexpr std::string_view kSpoolDestinationText = "Choose a destination outside the active LTE log spool";
inline constexpr std::string_view kSpoolIncompleteText = "The LTE log spool is incomplete";

}  // namespace haldora::device

namespace haldora::device::jobs {

struct ExportLteLogInputs {
  file_picker::FileDialog dialog;
  std::string title;
  LteLogSnapshot snapshot;
};
struct RecoverLteLogInputs {
  std::filesystem::path previous;
  file_picker::FileDialog dialog;
  std::string title;
};

void export_lte_log_job(file_picker::JobArgs<ExportLteLogInputs, LteLogSaveMessage> args);
void recover_lte_log_job(file_picker::JobArgs<RecoverLteLogInputs, LteLogSaveMessage> args);

}  // namespace haldora::device::jobs

namespace haldora::lte_check {
// The LTE Check pane's names for the same jobs.
inline void export_log_job(file_picker::JobArgs<device::jobs::ExportLteLogInputs, device::LteLogSaveMessage> args) {
  device::jobs::export_lte_log_job(std::move(args));
}
inline void recover_log_job(file_picker::JobArgs<device::jobs::RecoverLteLogInputs, device::LteLogSaveMessage> args) {
  device::jobs::recover_lte_log_job(std::move(args));
}
}  // namespace haldora::lte_check
