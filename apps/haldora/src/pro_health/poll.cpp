/*
 * Moves the results of background work into the one ProHealthState. In each call of poll the
 * export job is looked at first, then the worker's queued events. Login sets connection_state to
 * 2; an unknown host key, a failure or a dead worker stops the worker and sets it back to 0, with
 * rows and log left as they were. A report goes through take_report, which hands its journal lines
 * to merge_daemon_log before the report replaces the current one.
 */
#include "pro_health/poll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <chrono>
#include <ctime>

#include "haldora/i18n.hpp"
#include "pro_health/hosts.hpp"
#include "pro_health/text.hpp"

namespace haldora::pro_health {

namespace {

namespace wf = editors::winforms;

// All three must match: with equal address and user name, a different connection counter still
// makes it another session.
bool same_session(const ProExportSession& session, const ProHealthState& state) {
  return session.address == state.address && session.user_name == state.username &&
         session.connection_counter == state.connection_counter;
}

// The flag is raised before the reset because the worker can't be reached through the state
// afterwards. Without a worker this does nothing, so a second call is harmless.
void stop_worker(ProHealthState& state) {
  if (!state.worker) return;
  state.worker->stop->store(true);
  state.worker.reset();
}

bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

wf::MessageBoxSpec export_failure_box(const i18n::Text& text) {
  const std::string failure = text.str();
  wf::MessageBoxSpec box;
  box.title = i18n::tr("Export Log");
  box.text = chinese() ? fmt::format("无法保存日志：{}", failure) : fmt::format("The log could not be saved: {}", failure);
  box.icon = wf::MessageIcon::Error;
  box.buttons = wf::MessageButtons::Ok;
  return box;
}

wf::MessageBoxSpec trust_box(std::string_view address, std::string_view fingerprint) {
  wf::MessageBoxSpec box;
  box.title = i18n::tr("Zoz SSH");
  box.text = chinese() ? fmt::format("首次连接到 {}。\n\nSSH 密钥指纹为\n{}\n\n是否信任此 Zoz 并连接？", address, fingerprint)
                       : fmt::format("First connection to {}.\n\nIts SSH key fingerprint is\n{}\n\nTrust this Zoz and connect?",
                                     address, fingerprint);
  box.icon = wf::MessageIcon::Question;
  box.buttons = wf::MessageButtons::CancelTrust;
  return box;
}

void poll_export(ProHealthState& state, gui::GuiContext& context) {
  if (auto result = file_picker::poll_job_text(state.export_job, context)) {
    // The request is taken out whatever the result was, so it can't be paired with a later job. A
    // success leaves `failure` empty and shows no box.
    const auto request = std::exchange(state.export_request, std::nullopt);
    std::optional<i18n::Text> failure;
    if (!*result) {
      failure = std::move(result->error());
    } else if (const auto* failed = std::get_if<ProLogExportOutcome::Failed>(&(*result)->kind)) {
      failure = i18n::Text::verbatim(failed->text);
    }
    if (request && failure && same_session(*request, state)) {
      state.export_outcome = ProExportOutcome{*request, std::move(*failure)};
    }
  }
  if (state.export_outcome && !same_session(state.export_outcome->session, state)) state.export_outcome.reset();
  // An open box is not replaced: the failure waits in export_outcome, and the check above drops it
  // if the session changes meanwhile.
  if (!state.message_box && state.export_outcome) {
    state.message_box = export_failure_box(state.export_outcome->failure);
    state.export_outcome.reset();
  }
}

// The order matters: the old current report must become the previous one before the rows are
// built, since they are built from both, and the new report is moved away last because the log and
// the rows still read it. The first report has no predecessor and passes a null pointer.
void take_report(ProHealthState& state, ProStatusReport report) {
  merge_daemon_log(state, report.daemon_log);
  state.previous_report = std::move(state.current_report);
  state.rows = build_check_rows(report, state.previous_report ? &*state.previous_report : nullptr,
                                static_cast<std::int64_t>(std::time(nullptr)));
  state.current_report = std::move(report);
  state.last_update = std::chrono::steady_clock::now();
}

// Keeps the fingerprint already stored for this host, so that saving the user name doesn't wipe
// it.
void remember_login(const ProHealthState& state) {
  const std::string address(text::trim(state.address));
  const auto hosts = read_ssh_hosts();
  const auto it = hosts.find(address);
  remember_ssh_host(address, it == hosts.end() ? std::string() : it->second.fingerprint, text::trim(state.username));
}

void poll_worker(ProHealthState& state, gui::GuiContext& context) {
  if (!state.worker) return;
  // Events are collected first because handling one may drop the worker, and its channel with it.
  std::vector<ProSshEvent> events;
  while (auto event = state.worker->events.try_recv()) events.push_back(std::move(*event));
  for (auto& event : events) {
    if (!state.worker) break;  // a stopped worker's later events are never read
    if (auto* unknown = std::get_if<ProSshEvent::UnknownHostKey>(&event.kind)) {
      stop_worker(state);
      state.connection_state = 0;
      // The connection ends here; the fingerprint is copied into the question before the next line
      // moves it out of the event.
      state.message_box = trust_box(text::trim(state.address), unknown->fingerprint);
      state.pending_fingerprint = std::move(unknown->fingerprint);
    } else if (std::holds_alternative<ProSshEvent::LoggedIn>(event.kind)) {
      state.connection_state = 2;
      remember_login(state);
    } else if (auto* report = std::get_if<ProSshEvent::Report>(&event.kind)) {
      if (report->report) take_report(state, std::move(*report->report));
    } else if (auto* failed = std::get_if<ProSshEvent::Failed>(&event.kind)) {
      state.error_text = std::move(failed->message);
      stop_worker(state);
      state.connection_state = 0;
    }
  }
  // A worker thread that ended without its final word must not leave the
  // view "connected" for ever.
  if (state.worker && state.worker->events.drained()) {
    state.error_text = std::string(kWorkerStoppedText);
    stop_worker(state);
    state.connection_state = 0;
  }
  context.request_repaint_after(std::chrono::milliseconds(250));
}

}  // namespace

// Example: the newest time is 10 with text "a" taken, and the lines (10, "a"), (10, "b"), (11,
// "b") arrive. The first is skipped, the second is appended, and the third moves the newest time
// to 11 and raises the count of "b" to 2.
void merge_daemon_log(ProHealthState& state, const std::vector<DaemonLogLine>& lines) {
  for (const auto& line : lines) {
    // A time that is not a number cannot be ordered against the others.
    if (std::isnan(line.time) || line.time < state.newest_log_time) continue;
    if (line.time == state.newest_log_time &&
        std::find(state.newest_log_texts.begin(), state.newest_log_texts.end(), line.text) !=
            state.newest_log_texts.end()) {
      continue;
    }
    if (line.time > state.newest_log_time) {
      state.newest_log_time = line.time;
      state.newest_log_texts.clear();
    }
    state.newest_log_texts.push_back(line.text);
    // Only the last entry is compared, so "a", "b", "a" stays three entries. A folded entry
    // carries the time of its latest repeat.
    if (!state.log.empty() && state.log.back().text == line.text) {
      if (state.log.back().count < std::numeric_limits<std::uint32_t>::max()) ++state.log.back().count;
      state.log.back().time = line.time;
    } else {
      state.log.push_back({line.text, line.time, 1});
    }
  }
  if (state.log.size() > kMaxLogEntries) {
    // Trimmed once after the whole batch: with 5003 entries the first 3 go.
    state.log.erase(state.log.begin(), state.log.begin() + static_cast<std::ptrdiff_t>(state.log.size() - kMaxLogEntries));
  }
}

void poll(ProHealthState& state, gui::GuiContext& context) {
  poll_export(state, context);
  poll_worker(state, context);
}

}  // namespace haldora::pro_health
