// The GUI-thread side of an LTE check session, once per frame: the pending
// start becomes a reader thread once the device layer has let go of the
// ZOD's link, the reader's events go into the LTE log, the view's rows
// follow the log, and a finished reader gives the USB back.

#include <fmt/format.h>

#include <variant>

#include "app/app.hpp"
#include "device/lte_handover.hpp"
#include "haldora/i18n.hpp"
#include "lte_check/pane.hpp"
#include "pro_health/poll.hpp"

namespace haldora::lte_check {

namespace lte = kolven_link::lte;

// ---- the session record -------------------------------------------------------

LteSession::LteSession() : events(fenwyr_core::channel::make_unbounded<lte::LteSessionEvent>().second) {}

LteSession::LteSession(fenwyr_core::channel::Receiver<lte::LteSessionEvent> events_in,
                       std::shared_ptr<std::atomic<bool>> stop_in, std::shared_ptr<std::atomic<bool>> done_in,
                       std::optional<std::thread> thread_in)
    : events(std::move(events_in)), stop(std::move(stop_in)), done(std::move(done_in)), thread(std::move(thread_in)) {}

LteSession& LteSession::operator=(LteSession&& other) noexcept {
  if (this != &other) {
    release_thread();
    events = std::move(other.events);
    stop = std::move(other.stop);
    done = std::move(other.done);
    thread = std::move(other.thread);
    other.thread.reset();
  }
  return *this;
}

LteSession::~LteSession() { release_thread(); }

void LteSession::release_thread() {
  if (!thread || !thread->joinable()) return;
  if (done && finished()) {
    thread->join();
  } else {
    thread->detach();
  }
  thread.reset();
}

// ---- the opener ------------------------------------------------------------------

// The check opens the logger with the link's ten standard options: its time-
// outs, stall and drain limits, queue size and no reply checks beyond each
// command's own, which are the settings' defaults.
kvusb::logger::UsbSettings lte_usb_settings() { return {}; }

lte::LteConnector open_logger(std::string serial, std::shared_ptr<kvusb::devices::DeviceSource> source) {
  return [serial = std::move(serial), source = std::move(source)]() {
    kvusb::devices::DeviceSource& devices = source ? *source : kvusb::devices::system_devices();
    return kvusb::devices::open_by_serial_number(serial, lte_usb_settings(), devices);
  };
}

// ---- the poller --------------------------------------------------------------------

namespace {

// The Recover Last Log job's title, in the language it was started in.
bool is_recover_title(std::string_view title) {
  if (title == "Recover Last Log") return true;
  const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
  return title == i18n::tr("Recover Last Log");
}

// The pane's log file job: a job that ended without a result, or a result
// with a failure, becomes the tool's message box (replacing an open one).
void poll_log_job(LteCheckState& state, gui::GuiContext* context) {
  auto got = file_picker::poll_job_text(state.file_operation, context);
  if (!got) return;
  std::optional<i18n::Text> failure;
  i18n::Text title = i18n::Text::tr("LTE Check");
  if (!*got) {
    failure = std::move(got->error());
  } else {
    // The starter's title, translated when the job started.
    title = i18n::Text::known((*got)->title);
    const auto& kind = (*got)->outcome.kind;
    if (const auto* failed = std::get_if<device::SaveLogOutcome::Failed>(&kind)) failure = i18n::Text::verbatim(failed->text);
    if (std::holds_alternative<device::SaveLogOutcome::SourceMissing>(kind))
      failure = i18n::Text::verbatim(std::string(device::kSpoolIncompleteText));
    if (is_recover_title((*got)->title) && !std::holds_alternative<device::SaveLogOutcome::Cancelled>(kind))
      state.recoverable_log.reset();
  }
  if (!failure) return;
  state.message = device::MessageRequest{title.str(), failure->str(), device::MessageIcon::Error, device::kNoAnswer,
                                         device::MessageButtons::Ok};
  state.message_source = LteCheckState::MessageSource{state.message->text, std::move(title), std::move(*failure)};
}

// The released link has gone, or 15 s have passed since the start was asked
// for (a request time ahead of the clock has not passed yet).
bool may_start(const LteCheckState& state) {
  const HandoverWait& wait = *state.wait;
  if (wait.link.expired()) return true;
  const Clock::time_point now = state.now();
  return now >= wait.since && now - wait.since >= kReleaseWait;
}

void start_session(LteCheckState& state, app::App& app) {
  std::string serial = std::move(state.wait->serial);
  state.wait.reset();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<lte::LteSessionEvent>();
  lte::LteConnector opener = open_logger(std::move(serial), app.device.transports.usb);
  std::expected<std::thread, std::error_code> started =
      state.spawn ? state.spawn(std::move(sender), std::move(opener), stop, done)
                  : lte::start_lte_session(std::move(sender), std::move(opener), stop, {}, done);
  std::optional<std::thread> thread;
  if (started) {
    thread = std::move(*started);
  } else {
    // No reader: the session ends in this same frame and says why.
    done->store(true);
    state.log.add_app_text(state.local_now(),
                           fmt::format("WARN: the LTE Check reader could not be started ({}).", started.error().message()));
  }
  state.session.emplace(std::move(receiver), std::move(stop), std::move(done), std::move(thread));
}

void apply(LteCheckState& state, lte::LteSessionEvent& event) {
  if (auto* data = std::get_if<lte::LteSessionEvent::Data>(&event.value)) {
    state.log.feed_bytes(data->time, data->bytes);
  } else if (const auto* notice = std::get_if<lte::LteSessionEvent::Log>(&event.value)) {
    state.log.add_app_text(notice->time, notice->text);
  } else if (const auto* status = std::get_if<lte::LteSessionEvent::State>(&event.value)) {
    state.session_state = status->state;
    state.attempt = status->attempt;
    if (status->state == static_cast<std::uint32_t>(lte::LteSessionState::Closing)) {
      state.closing_since = state.now();
    } else {
      state.closing_since.reset();
    }
  }
}

void end_session(LteCheckState& state, app::App& app) {
  state.session.reset();
  state.session_state = static_cast<std::uint32_t>(lte::LteSessionState::Idle);
  state.attempt = 0;
  state.stopping = false;
  state.closing_since.reset();
  // Whatever the reader left unfinished is shown as it came.
  state.log.finish_intake(state.local_now());
  state.log.clear_command_pairing();
  device::lte_handover::start_wait(app);
}

// New entries get their rows; a log that dropped its oldest entries gets
// its rows anew.
void update_rows(LteCheckState& state) {
  const auto& entries = state.log.entries();
  if (state.log.trims() != state.rows_trim_seen) {
    state.rows_trim_seen = state.log.trims();
    state.rows.clear();
  }
  std::size_t next = 0;
  for (auto row = state.rows.rbegin(); row != state.rows.rend(); ++row) {
    if (row->kind == 1) {
      next = row->index + 1;
      break;
    }
  }
  for (std::size_t i = next; i < entries.size(); ++i) {
    // Each command the firmware sends starts a block of its own.
    if (entries[i].source == lte::LteSource::Kolven) state.rows.push_back({0, 0});
    state.rows.push_back({1, i});
  }
}

}  // namespace

void poll(LteCheckState& state, gui::GuiContext* context, app::App& app) {
  poll_log_job(state, context);
  if (context) pro_health::poll(app.pro_health, *context);
  if (state.wait && may_start(state)) start_session(state, app);
  if (state.session) {
    // Decided before the channel is read: every event a finished reader
    // sent is then in the channel already.
    const bool finished = state.session->finished();
    while (std::optional<lte::LteSessionEvent> event = state.session->events.try_recv()) apply(state, *event);
    if (finished) end_session(state, app);
  }
  state.log.flush_if_idle(state.local_now());
  update_rows(state);
  if ((state.session || state.wait) && context) context->request_repaint_after(kSessionRepaint);
}

}  // namespace haldora::lte_check
