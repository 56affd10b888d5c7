/*
 * Keeps bus 2 of a USB logger open on a worker thread and forwards what it reads as events. A
 * Session repeats connect, stream and backoff until the shared stop flag is set. State changes,
 * log lines and data leave through one event sender, so the receiver can follow the connection
 * from events alone. The logger handle is held from a successful connector call until the attempt
 * fails or stream ends, and close_bus has to run while it is still held. start_lte_session wraps
 * the loop in a thread and raises the done flag last.
 */
#include "kolven_link/lte/session.hpp"

#include "platform/worker.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "kvusb/hwbus.hpp"
#include "kvusb/logger/commands.hpp"
#include "kvusb/usb.hpp"

namespace kolven_link::lte {

namespace {

using kvusb::TransferError;
using kvusb::UsbError;
using Millis = std::chrono::milliseconds;

// kind is only a type tag: its value is ignored and decltype picks the transfer error to test for.
// An error of another category gives a null t and so false.
bool is_transfer(const UsbError& e, auto kind) {
  const auto* t = e.get<UsbError::Transfer>();
  return t != nullptr && t->error.is<decltype(kind)>();
}

// Errors where a reply came back but was not the expected answer. stream tolerates a short run of
// them, while an error that is neither one of these nor a timeout ends the link at once.
bool malformed(const UsbError& e) {
  return e.is<UsbError::ReplyLength>() || e.is<UsbError::Sequence>() || e.is<UsbError::EchoMismatch>() ||
         e.is<UsbError::Checksum>() || e.is<UsbError::LengthField>() || e.is<UsbError::DeviceStatus>();
}

class Session {
 public:
  Session(LteEventSender events, LteConnector connector, std::shared_ptr<const std::atomic<bool>> stop,
          LteSessionTiming timing)
      : events_(std::move(events)),
        connector_(std::move(connector)),
        stop_(std::move(stop)),
        t_(std::move(timing)) {}

  void run() {
    state(LteSessionState::Connecting);
    // attempt_ counts failures in a row. The first failed connect makes it 1; a lost stream sets
    // it to 1, so the wait after a loss is one second and a failed reconnect after that waits two.
    while (!stopped()) {
      if (connect()) {
        const bool lost = stream();
        if (!lost) break;
        attempt_ = 1;
      } else {
        ++attempt_;
      }
      if (!backoff()) break;
    }
    log("USB released.");
    state(LteSessionState::Idle);
  }

 private:
  bool stopped() const { return stop_->load(); }

  void state(LteSessionState s, std::uint32_t attempt = 0) {
    events_.send({LteSessionEvent::State{static_cast<std::uint32_t>(s), attempt}});
  }
  void log(std::string text) { events_.send({LteSessionEvent::Log{t_.now(), std::move(text)}}); }

  // One attempt; on failure the logger is released and the reason logged.
  bool connect() {
    auto reason = try_connect();
    if (!reason) return true;
    logger_.reset();
    log(fmt::format("Connect failed: {}", *reason));
    return false;
  }

  std::optional<std::string> try_connect() {
    // The connector can fail in two ways: an error with its own text, or a success holding an
    // empty pointer, which is reported as not attached.
    auto opened = connector_();
    if (!opened) return opened.error().text();
    if (!*opened) return std::string("the logger is not attached (or another program is using it)");
    logger_ = std::move(*opened);
    // One failed PING is forgiven after a pause, a second fails the attempt. The bus has not been
    // opened at this point, so these early returns need no close_bus.
    if (auto ping = kvusb::hwbus::hwbus_transact(*logger_, kvusb::hwbus::kPing, {}); !ping) {
      log(fmt::format("WARN: PING failed ({}); retrying.", ping.error().text()));
      t_.sleep(kLtePingRetryPause);
      if (auto again = kvusb::hwbus::hwbus_transact(*logger_, kvusb::hwbus::kPing, {}); !again) {
        return fmt::format("PING: {}", again.error().text());
      }
    }
    auto fw = kvusb::logger::read_firmware_version(*logger_);
    if (!fw) return fmt::format("firmware version: {}", fw.error().text());
    auto open = kvusb::hwbus::hwbus_open(*logger_, kLteBus);
    if (!open) {
      // A failed open does not prove that the device left the bus closed, so a close is attempted
      // unless the device is gone.
      if (!is_transfer(open.error(), TransferError::Disconnected{})) close_bus();
      return fmt::format("Open HWBus: {}", open.error().text());
    }
    // Zero is a refusal here, unlike in stream, where a read status of 0 is a good reply.
    if (const auto status = static_cast<std::int32_t>(*open); status <= 0) {
      close_bus();
      return fmt::format("Open HWBus: bus 2 refused (op={})", status);
    }
    // build packs a date: year in the low 16 bits, month in the next 8, day above them. For
    // example 0x0F0307E8 prints as 2024-03-15.
    log(fmt::format("USB connected; Kolven Logic bus 2 open (passive). FW={}.{} branch={} type={} date={:04}-{:02}-{:02}",
                    fw->major, fw->minor, fw->patch, fw->release_kind, fw->build & 0xffff, (fw->build >> 16) & 0xff,
                    fw->build >> 24));
    state(LteSessionState::Streaming);
    return std::nullopt;
  }

  // Polls bus 2 until stopped (false) or the link is lost (true).
  bool stream() {
    // Both counters run across poll cycles. A good read resets them, even an empty one, while a
    // timeout leaves them as they are.
    std::uint32_t refusals = 0;
    std::uint32_t garbled = 0;
    std::optional<std::string> problem;
    while (!stopped()) {
      const auto cycle_start = t_.clock->now();
      std::vector<std::uint8_t> buffer;
      // The cap keeps a steady flow of data from holding back the stop check and the Data event.
      // An empty reply or a timeout ends the cycle early.
      for (int reads = 0; reads < kLteReadsPerCycle; ++reads) {
        auto r = kvusb::hwbus::hwbus_read(*logger_, kLteBus);
        if (r) {
          const auto status = static_cast<std::int32_t>(r->first);
          if (status >= 0) {
            refusals = garbled = 0;
            if (r->second.empty()) break;
            buffer.insert(buffer.end(), r->second.begin(), r->second.end());
            continue;
          }
          if (++refusals >= kLteMaxRefusals) problem = fmt::format("bus 2 answered op={} {} times", status, refusals);
          break;
        }
        const UsbError& e = r.error();
        if (is_transfer(e, TransferError::TimedOut{})) break;
        if (malformed(e)) {
          // Bytes left over from a bad reply could be taken for the next one, so the reply pipe is
          // drained before another read.
          ++garbled;
          (void)logger_->pipe().drain(kvusb::usb::kReplyIn);
          if (garbled >= kLteMaxGarbled) {
            problem = fmt::format("{} garbled replies in a row (last: {})", garbled, e.text());
          }
          break;
        }
        problem = e.text();
        break;
      }
      // Sent before problem is checked, so bytes read earlier in a failing cycle still reach the
      // receiver.
      if (!buffer.empty()) events_.send({LteSessionEvent::Data{t_.now(), std::move(buffer)}});
      if (problem) break;
      const auto spent = t_.clock->now() - cycle_start;
      // Rounding up keeps a remainder below one millisecond from becoming a zero sleep.
      if (spent < kLtePollPeriod) t_.sleep(std::chrono::ceil<Millis>(kLtePollPeriod - spent));
    }
    // Runs on both ways out, stop and loss, and before the reset because close_bus uses logger_.
    close_bus();
    logger_.reset();
    if (!problem) return false;
    log(fmt::format("USB link lost ({}); reconnecting.", *problem));
    return true;
  }

  // Needs a non-null logger_. A failed close is logged but not returned, so callers go on to
  // release the handle either way.
  void close_bus() {
    state(LteSessionState::Closing);
    auto r = kvusb::hwbus::hwbus_close_retry(*logger_, kLteBus, kLteCloseBudget, t_.sleep);
    if (r) {
      log("Kolven Logic bus 2 closed; the ZOD's 4G is off again.");
    } else if (is_transfer(r.error(), TransferError::Disconnected{})) {
      log("The ZOD was unplugged; its 4G is off again.");
    } else {
      log(fmt::format("WARN: the ZOD did not accept Close HWBus ({}); its 4G may still be on. Unplug and replug its "
                      "USB before using it in Haldora.",
                      r.error().text()));
    }
  }

  // Waits before the next attempt; false when the stop flag ended the wait.
  bool backoff() {
    state(LteSessionState::Reconnecting, attempt_);
    // The wait is slept in slices of at most kLtePollPeriod, so a stop is noticed without sitting
    // out the whole delay.
    const auto until = t_.clock->now() + lte_backoff(attempt_);
    for (;;) {
      if (stopped()) return false;
      const auto now = t_.clock->now();
      if (now >= until) break;
      t_.sleep(std::min(kLtePollPeriod, std::chrono::ceil<Millis>(until - now)));
    }
    state(LteSessionState::Connecting);
    return !stopped();
  }

  LteEventSender events_;
  LteConnector connector_;
  // Dereferenced without a check, so the caller must pass a non-null flag.
  std::shared_ptr<const std::atomic<bool>> stop_;
  LteSessionTiming t_;
  std::shared_ptr<kvusb::UsbLogger> logger_;
  std::uint32_t attempt_ = 0;
};

}  // namespace

std::string session_state_text(LteSessionState state, std::uint32_t attempt) {
  switch (state) {
    case LteSessionState::Connecting:
      return "connecting";
    case LteSessionState::Streaming:
      return "streaming (bus 2)";
    case LteSessionState::Reconnecting:
      return fmt::format("reconnecting (attempt {})", attempt);
    case LteSessionState::Closing:
      return "closing HW bus (4G off)";
    case LteSessionState::Idle:
      break;
  }
  return "idle";
}

// Attempts 1, 2 and 3 wait 1, 2 and 5 seconds, later ones 10; attempt 0 counts as 1.
std::chrono::seconds lte_backoff(std::uint32_t attempt) {
  switch (attempt) {
    case 0:
    case 1:
      return std::chrono::seconds{1};
    case 2:
      return std::chrono::seconds{2};
    case 3:
      return std::chrono::seconds{5};
    default:
      return std::chrono::seconds{10};
  }
}

void run_lte_session(LteEventSender events, LteConnector connector, std::shared_ptr<const std::atomic<bool>> stop,
                     LteSessionTiming timing) {
  Session(std::move(events), std::move(connector), std::move(stop), std::move(timing)).run();
}

std::expected<std::thread, std::error_code> start_lte_session(LteEventSender events, LteConnector connector,
                                                              std::shared_ptr<const std::atomic<bool>> stop,
                                                              LteSessionTiming timing,
                                                              std::shared_ptr<std::atomic<bool>> done) {
  // Captured by reference and read right after the call, so the refusal callback has to run before
  // start_joinable_worker returns.
  bool refused = false;
  std::thread thread = platform::worker::start_joinable_worker(
      "The LTE Check reader",
      [events = std::move(events), connector = std::move(connector), stop = std::move(stop),
       timing = std::move(timing), done]() mutable {
        ::pthread_setname_np(::pthread_self(), "lte-check");
        // An exception that leaves a std::thread's function ends the process. Catching it here
        // also lets done be set below.
        try {
          run_lte_session(std::move(events), std::move(connector), std::move(stop), std::move(timing));
        } catch (...) {
          // The session ends like one whose logger went away; the pane sees
          // the reader done and the channel closed.
        }
        // The parameters are gone by now: the channel is closed and the
        // connector (with whatever it refers to) released.
        if (done) done->store(true, std::memory_order_release);
      },
      [&refused](std::string) { refused = true; });
  if (refused) return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  return thread;
}

}  // namespace kolven_link::lte
