#pragma once
// One watch of a networked Zoz over SSH, on the worker thread: connect with
// the host key checked after the key exchange and before any credentials go
// out, log in with the password, then run the probe script every 5 s and
// send each parsed report to the GUI. Every outcome is an event; the session
// ends after any failure, on its stop flag, or when nobody listens any more.
// libssh's blocking client runs it; waits that need a deadline poll.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pro_health/events.hpp"
#include "pro_health/state.hpp"

namespace haldora::pro_health::session {

struct SessionLimits {
  std::chrono::milliseconds connect_timeout{10'000};  // connect and key exchange
  std::chrono::milliseconds probe_interval{5'000};    // start to start
  std::chrono::milliseconds probe_timeout{20'000};    // channel, command and whole output
  std::chrono::milliseconds stop_poll{100};           // while waiting for the next probe
  std::chrono::milliseconds keepalive_after{15'000};  // without traffic from the Zoz
  int keepalive_unanswered = 3;                       // then the link counts as dead
  std::chrono::seconds inactivity{60};                // any single wait of the client
};

struct ConnectTarget {
  std::string host;
  std::uint16_t port = 22;
  friend bool operator==(const ConnectTarget&, const ConnectTarget&) = default;
};

// "host", "host:port", "[v6]", "[v6]:port", or a bare IPv6 address (two or
// more colons), which gets port 22. The error is the reason for the user.
std::expected<ConnectTarget, std::string> connection_target(std::string_view address);

void run_session(ProSshSender events, std::string address, std::string user, std::string password,
                 std::optional<std::string> remembered_fingerprint, std::shared_ptr<std::atomic<bool>> stop);
// The same with other limits (tests shorten them).
void run_session_limited(const SessionLimits& limits, ProSshSender events, std::string address, std::string user,
                         std::string password, std::optional<std::string> remembered_fingerprint,
                         std::shared_ptr<std::atomic<bool>> stop);

// What the worker thread is handed when it starts.
struct WorkerInputs {
  ProSshSender events;
  std::string address;
  std::string user;
  // Wiped wherever a copy of the inputs goes, also when the thread never starts.
  editors::cloud::EditedSecret password;
  std::optional<std::string> remembered_fingerprint;
  std::shared_ptr<std::atomic<bool>> stop;
  SessionLimits limits;
};

inline constexpr std::string_view kMissingLoginText = "Enter the Zoz's address, username and password.";

// On the GUI thread: checks the fields, looks up the remembered key, and
// starts a detached "pro-ssh" thread; an older worker is stopped and dropped.
void start_worker(ProHealthState& state);
void start_worker(ProHealthState& state, const SessionLimits& limits);

// The whole body of a worker thread; whatever escapes the session becomes a
// Failed event.
void run_worker(WorkerInputs inputs);

// Workers are detached, and one told to stop still says goodbye to its Zoz.
// libssh and OpenSSL are torn down when the process exits, under a thread
// still using them: the exit step (and a test ending) waits for the running
// workers, at most `limit`. False when some were still running at the end.
bool wait_for_workers(std::chrono::milliseconds limit);

}  // namespace haldora::pro_health::session
