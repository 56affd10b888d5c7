#pragma once
// The worker of an LTE check: it opens a ZOD logger over USB, opens its
// modem bus (bus 2) in passive mode, polls what passes on it and sends it to
// its owner as events, reconnects after a lost link, and closes the bus at
// the end (which switches the logger's 4G off). It writes no file and shows
// nothing itself; every failure becomes a Log event.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "kolven_link/lte/diag.hpp"
#include "kvusb/error.hpp"
#include "kvusb/logger.hpp"
#include "platform/clock.hpp"

namespace kolven_link::lte {

enum class LteSessionState : std::uint32_t {
  Connecting = 0,
  Streaming = 1,
  Reconnecting = 2,
  Closing = 3,
  Idle = 4,
};

// The text the view shows for a state; `attempt` only counts for reconnecting.
std::string session_state_text(LteSessionState state, std::uint32_t attempt);

struct LteSessionEvent {
  // Everything read from bus 2 in one poll cycle; never empty.
  struct Data {
    LteTime time;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Data&) const = default;
  };
  struct Log {
    LteTime time;
    std::string text;
    bool operator==(const Log&) const = default;
  };
  struct State {
    std::uint32_t state = 0;
    std::uint32_t attempt = 0;
    bool operator==(const State&) const = default;
  };
  std::variant<Data, Log, State> value;
  bool operator==(const LteSessionEvent&) const = default;
};

using LteEventSender = fenwyr_core::channel::Sender<LteSessionEvent>;

// Opens the logger for one connection attempt: the logger, a null pointer
// when no such logger is attached, or the USB error.
using LteConnector = std::function<std::expected<std::shared_ptr<kvusb::UsbLogger>, kvusb::UsbError>()>;

// Where the session's waits and event times come from; tests move a manual
// clock in `sleep`.
struct LteSessionTiming {
  const platform::Clock* clock = &platform::steady_clock();
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  std::function<LteTime()> now = local_now;
};

inline constexpr std::uint16_t kLteBus = 2;
inline constexpr std::chrono::milliseconds kLtePollPeriod{20};
inline constexpr int kLteReadsPerCycle = 4;
inline constexpr std::chrono::milliseconds kLtePingRetryPause{300};
inline constexpr std::uint32_t kLteMaxRefusals = 5;
inline constexpr std::uint32_t kLteMaxGarbled = 50;
inline constexpr std::chrono::seconds kLteCloseBudget{600};

// The wait before connection attempt `attempt` (1: 1 s, 2: 2 s, 3: 5 s, then 10 s).
std::chrono::seconds lte_backoff(std::uint32_t attempt);

// The body of the worker thread: returns once the stop flag has ended the
// session; its last events are Log "USB released." and State idle. The
// sender is dropped on return, which closes the channel.
void run_lte_session(LteEventSender events, LteConnector connector, std::shared_ptr<const std::atomic<bool>> stop,
                     LteSessionTiming timing = {});

// Runs the session on a thread of its own named "lte-check"; the system's
// error when no thread could be started (the channel is closed then). The
// thread sets `done` (when given) as its last step, after the channel has
// closed and everything the session held has gone, so that its owner can
// tell a finished reader without joining it.
std::expected<std::thread, std::error_code> start_lte_session(LteEventSender events, LteConnector connector,
                                                              std::shared_ptr<const std::atomic<bool>> stop,
                                                              LteSessionTiming timing = {},
                                                              std::shared_ptr<std::atomic<bool>> done = nullptr);

}  // namespace kolven_link::lte
