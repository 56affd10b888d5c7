#pragma once
// The state of the Zoz health view: the login fields, the running worker,
// the newest reports with their check rows, and the Zoz's daemon log as
// shown. One per application, touched only on the GUI thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editors/cloud/secret_text.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/file_picker.hpp"

#include "pro_health/checks.hpp"
#include "pro_health/events.hpp"
#include "pro_health/report.hpp"

namespace haldora::pro_health {

// One entry of the daemon log list; repeats in a row fold into one.
struct ProLogEntry {
  std::string text;
  double time = 0.0;  // the latest occurrence
  std::uint32_t count = 1;

  friend bool operator==(const ProLogEntry&, const ProLogEntry&) = default;
};

// Which session started a log export.
struct ProExportSession {
  std::string address;
  std::string user_name;
  std::uint64_t connection_counter = 0;

  friend bool operator==(const ProExportSession&, const ProExportSession&) = default;
};

// The one message of an export job.
struct ProLogExportOutcome {
  struct Cancelled {};
  struct Saved {};
  struct Failed {
    std::string text;
  };
  std::variant<Cancelled, Saved, Failed> kind;
};

// An export that failed, waiting to be reported: written out in the
// language shown when its message comes up, which may be later.
struct ProExportOutcome {
  ProExportSession session;
  i18n::Text failure;
};

struct ProHealthState {
  std::optional<ProStatusReport> current_report;
  std::optional<ProStatusReport> previous_report;
  std::optional<SshWorker> worker;
  std::string address;
  std::string username;
  // As typed; emptied by Disconnect and never saved anywhere. Wiped when
  // emptied, moved or dropped.
  editors::cloud::EditedSecret password;
  std::vector<ProCheckRow> rows;
  std::vector<ProLogEntry> log;
  double newest_log_time = 0.0;
  std::vector<std::string> newest_log_texts;
  std::optional<std::string> pending_fingerprint;
  std::optional<std::string> error_text;
  // A question or notice waiting to be shown by the pane.
  std::optional<editors::winforms::MessageBoxSpec> message_box;
  std::optional<ProExportSession> export_request;
  std::optional<ProExportOutcome> export_outcome;
  file_picker::JobSlot<ProLogExportOutcome> export_job;
  std::optional<std::chrono::steady_clock::time_point> last_update;
  // Increased on every Connect and Disconnect.
  std::uint64_t connection_counter = 0;
  // 0 idle, 1 connecting, 2 logged in.
  std::uint8_t connection_state = 0;
};

}  // namespace haldora::pro_health
