#include "pro_health/session.hpp"

#include <libssh/libssh.h>
#include <libssh/server.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <pthread.h>

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fenwyr_core/utf8.hpp"
#include "pro_health/host_key.hpp"
#include "pro_health/hosts.hpp"
#include "pro_health/probe.hpp"
#include "pro_health/text.hpp"
#include "platform/worker.hpp"

namespace haldora::pro_health::session {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kProbeTimedOut = "The Zoz stopped answering (probe timed out).";

void send_event(ProSshSender& events, ProSshEvent::Failed failed) { (void)events.send({std::move(failed)}); }

// Owns one libssh session; frees it (closing the socket) when it goes.
class Connection {
 public:
  Connection() : session_(ssh_new()) {
    if (session_ != nullptr) ssh_set_counters(session_, nullptr, &received_);
  }
  ~Connection() {
    if (session_ != nullptr) ssh_free(session_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ssh_session get() const { return session_; }
  // Packets received from the Zoz so far, whatever they carried.
  std::uint64_t packets_received() const { return received_.in_packets; }
  std::string error() const { return ssh_get_error(session_); }

  // Waits up to `limit` for bytes from the Zoz.
  void wait_readable(std::chrono::milliseconds limit) const {
    const socket_t fd = ssh_get_fd(session_);
    if (fd < 0) {
      std::this_thread::sleep_for(limit);
      return;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds>(limit, 1ms).count()));
  }

  // Reason 11 (by application); libssh sends its own short description.
  void disconnect() {
    ssh_set_blocking(session_, 1);
    ssh_disconnect(session_);
  }

 private:
  ssh_session session_;
  ssh_counter_struct received_{};
};

std::chrono::milliseconds until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::clamp<std::chrono::milliseconds>(left, 0ms, 20ms);
}

enum class ProbeEnd { Done, TimedOut, Failed };

struct ProbeResult {
  ProbeEnd end = ProbeEnd::Done;
  std::string output;  // standard output, or the error text
};

// Keep-alives while the Zoz is quiet; too many unanswered ones end the probe.
// libssh keeps the replies to itself, so any packet from the Zoz counts as
// the answer: a live Zoz replies to every keep-alive, a dead link sends nothing.
class KeepAlive {
 public:
  KeepAlive(const SessionLimits& limits, const Connection& connection)
      : limits_(limits), connection_(connection), last_traffic_(Clock::now()),
        packets_(connection.packets_received()) {}
  // False once the link counts as dead.
  bool tick() {
    const auto now = Clock::now();
    if (connection_.packets_received() != packets_) {
      packets_ = connection_.packets_received();
      last_traffic_ = now;
      unanswered_ = 0;
    }
    if (now - last_traffic_ >= limits_.inactivity) return false;
    if (now - last_sent_ < limits_.keepalive_after || now - last_traffic_ < limits_.keepalive_after) return true;
    if (unanswered_ >= limits_.keepalive_unanswered) return false;
    ssh_send_keepalive(connection_.get());
    ++unanswered_;
    last_sent_ = now;
    return true;
  }

 private:
  const SessionLimits& limits_;
  const Connection& connection_;
  Clock::time_point last_traffic_;
  std::uint64_t packets_;
  Clock::time_point last_sent_{};
  int unanswered_ = 0;
};

// Repeats a non-blocking libssh call until it stops asking to be called again.
template <class F>
int until_done(const Connection& c, Clock::time_point deadline, bool& timed_out, F&& call) {
  for (;;) {
    const int rc = call();
    if (rc != SSH_AGAIN) return rc;
    if (Clock::now() >= deadline) {
      timed_out = true;
      return SSH_ERROR;
    }
    c.wait_readable(until(deadline));
  }
}

ProbeResult run_probe(Connection& c, const SessionLimits& limits) {
  const auto deadline = Clock::now() + limits.probe_timeout;
  ssh_session s = c.get();
  ssh_set_blocking(s, 0);
  ssh_channel channel = ssh_channel_new(s);
  if (channel == nullptr) return {ProbeEnd::Failed, c.error()};
  struct ChannelGuard {
    ssh_channel ch;
    ~ChannelGuard() {
      if (ssh_channel_is_open(ch) != 0) ssh_channel_close(ch);
      ssh_channel_free(ch);
    }
  } guard{channel};

  bool timed_out = false;
  int rc = until_done(c, deadline, timed_out, [&] { return ssh_channel_open_session(channel); });
  if (rc == SSH_OK) {
    const std::string command(PROBE_SCRIPT);
    rc = until_done(c, deadline, timed_out, [&] { return ssh_channel_request_exec(channel, command.c_str()); });
  }
  if (timed_out) return {ProbeEnd::TimedOut, {}};
  if (rc != SSH_OK) return {ProbeEnd::Failed, c.error()};

  KeepAlive keepalive(limits, c);
  std::string output;
  char buffer[16384];
  for (;;) {
    if (Clock::now() >= deadline) return {ProbeEnd::TimedOut, {}};
    const int n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == SSH_ERROR) return {ProbeEnd::Failed, c.error()};
    // Standard error is read and dropped, so that it never fills the window.
    const int e = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1);
    if (e > 0) continue;
    if (e == SSH_ERROR) return {ProbeEnd::Failed, c.error()};
    if (n == SSH_EOF || ssh_channel_is_eof(channel) != 0 || ssh_channel_is_closed(channel) != 0) break;
    if (!keepalive.tick()) return {ProbeEnd::Failed, "no answer to keep-alive messages"};
    c.wait_readable(until(deadline));
  }
  return {ProbeEnd::Done, std::move(output)};
}

// The whole buffer: a string moved from keeps a short text's bytes beyond
// its new, empty length.
void wipe(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.capacity());
  secret.clear();
}

}  // namespace

std::expected<ConnectTarget, std::string> connection_target(std::string_view address) {
  std::string_view host = address;
  std::optional<std::string_view> port;
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) return std::unexpected("missing \"]\" after the IPv6 address");
    host = address.substr(1, close - 1);
    const auto rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::unexpected("unexpected text after the IPv6 address");
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = address.find(':'); colon != std::string_view::npos) {
    // Two or more colons: an IPv6 address without brackets, on the SSH port.
    if (address.find(':', colon + 1) == std::string_view::npos) {
      host = address.substr(0, colon);
      port = address.substr(colon + 1);
    }
  }
  if (host.empty()) return std::unexpected("no host name");
  ConnectTarget target{std::string(host), 22};
  if (port) {
    const auto number = text::parse_u32(*port);
    if (!number || *number == 0 || *number > 65535) return std::unexpected("invalid port number");
    target.port = static_cast<std::uint16_t>(*number);
  }
  return target;
}

void run_session(ProSshSender events, std::string address, std::string user, std::string password,
                 std::optional<std::string> remembered_fingerprint, std::shared_ptr<std::atomic<bool>> stop) {
  run_session_limited(SessionLimits{}, std::move(events), std::move(address), std::move(user), std::move(password),
                      std::move(remembered_fingerprint), std::move(stop));
}

void run_session_limited(const SessionLimits& limits, ProSshSender events, std::string address, std::string user,
                         std::string password, std::optional<std::string> remembered_fingerprint,
                         std::shared_ptr<std::atomic<bool>> stop) {
  static std::once_flag init;
  std::call_once(init, [] { ssh_init(); });

  const auto target = connection_target(address);
  if (!target) {
    wipe(password);
    send_event(events, {fmt::format("Cannot connect to {}: {}", address, target.error())});
    return;
  }
  Connection c;
  ssh_session s = c.get();
  if (s == nullptr) {
    wipe(password);
    send_event(events, {fmt::format("Cannot connect to {}: {}", address, "out of memory")});
    return;
  }
  // Only what the session needs: no user configuration, no known-hosts files
  // (the key is pinned by the fingerprint the user trusted).
  int no = 0;
  unsigned int port = target->port;
  long inactivity = static_cast<long>(limits.inactivity.count());
  int quiet = SSH_LOG_NOLOG;
  ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_HOST, target->host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &inactivity);

  ProHostKeyCheck check(std::move(remembered_fingerprint), std::make_shared<SeenFingerprint>());
  const auto report_refusal = [&](std::string_view error_text) {
    auto outcome = classify_connect_failure(check, address, error_text);
    if (auto* first = std::get_if<FirstContact>(&outcome)) {
      (void)events.send({ProSshEvent::UnknownHostKey{std::move(first->fingerprint)}});
    } else {
      send_event(events, {std::move(std::get<ConnectFailed>(outcome).message)});
    }
  };

  // Connecting, with the key exchange, under one deadline.
  ssh_set_blocking(s, 0);
  const auto deadline = Clock::now() + limits.connect_timeout;
  bool timed_out = false;
  const int rc = until_done(c, deadline, timed_out, [&] { return ssh_connect(s); });
  ssh_set_blocking(s, 1);
  if (timed_out) {
    wipe(password);
    send_event(events, {fmt::format("No answer from {} on the SSH port (22).", address)});
    return;
  }
  if (rc != SSH_OK) {
    wipe(password);
    report_refusal(c.error());
    return;
  }

  // The key is judged before any credentials go out.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) {
    wipe(password);
    report_refusal(c.error());
    c.disconnect();
    return;
  }
  const bool trusted = check_host_key(check, key);
  ssh_key_free(key);
  if (!trusted) {
    wipe(password);
    c.disconnect();
    report_refusal("Unknown server key");
    return;
  }

  const int auth = ssh_userauth_password(s, nullptr, password.c_str());
  wipe(password);
  if (auth == SSH_AUTH_DENIED || auth == SSH_AUTH_PARTIAL) {
    send_event(events, {"Login refused: wrong username or password."});
    return;
  }
  if (auth != SSH_AUTH_SUCCESS) {
    send_event(events, {fmt::format("Login failed: {}", c.error())});
    return;
  }
  (void)events.send({ProSshEvent::LoggedIn{}});

  for (;;) {
    if (stop->load()) break;
    const auto started = Clock::now();
    ProbeResult probe = run_probe(c, limits);
    if (probe.end == ProbeEnd::TimedOut) {
      send_event(events, {std::string(kProbeTimedOut)});
      break;
    }
    if (probe.end == ProbeEnd::Failed) {
      send_event(events, {fmt::format("Lost the connection to the Zoz: {}", probe.output)});
      break;
    }
    auto report = std::make_unique<ProStatusReport>(parse_probe_output(fenwyr_core::utf8::repair(probe.output)));
    if (!events.send({ProSshEvent::Report{std::move(report)}})) break;
    while (Clock::now() - started < limits.probe_interval && !stop->load()) {
      std::this_thread::sleep_for(limits.stop_poll);
    }
  }
  c.disconnect();
}

void start_worker(ProHealthState& state) { start_worker(state, SessionLimits{}); }

namespace {

std::mutex workers_mutex;
std::condition_variable workers_changed;
int running_workers = 0;

void worker_started() {
  const std::lock_guard lock(workers_mutex);
  ++running_workers;
}

void worker_ended() {
  {
    const std::lock_guard lock(workers_mutex);
    --running_workers;
  }
  workers_changed.notify_all();
}

}  // namespace

bool wait_for_workers(std::chrono::milliseconds limit) {
  std::unique_lock lock(workers_mutex);
  return workers_changed.wait_for(lock, limit, [] { return running_workers == 0; });
}

void start_worker(ProHealthState& state, const SessionLimits& limits) {
  const std::string address(text::trim(state.address));
  const std::string user(text::trim(state.username));
  // A control character would add a line to the trust file or the request;
  // such a field counts as not filled.
  if (address.empty() || user.empty() || state.password.empty() || text::has_control(address) ||
      text::has_control(user)) {
    state.error_text = std::string(kMissingLoginText);
    return;
  }
  std::optional<std::string> remembered;
  const auto hosts = read_ssh_hosts();
  if (const auto it = hosts.find(address); it != hosts.end() && !it->second.fingerprint.empty()) {
    remembered = it->second.fingerprint;
  }

  ++state.connection_counter;
  state.export_outcome.reset();
  state.error_text.reset();
  state.connection_state = 1;

  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ProSshEvent>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  WorkerInputs inputs{std::move(sender), address, user, state.password, std::move(remembered), stop, limits};
  worker_started();
  // A worker the system refuses ends the connection attempt with the reason
  // in the pane, instead of taking the frame down.
  ProSshSender refusal = inputs.events;
  const bool started = platform::worker::start_worker(
      "The SSH worker", [inputs = std::move(inputs)]() mutable { run_worker(std::move(inputs)); },
      [refusal](std::string text) { (void)refusal.send({ProSshEvent::Failed{std::move(text)}}); });
  if (!started) worker_ended();

  if (state.worker) {
    state.worker->stop->store(true);
    state.worker.reset();
  }
  state.worker.emplace(SshWorker{std::move(receiver), std::move(stop)});
}

void run_worker(WorkerInputs inputs) {
  // Counted as running until its last use of libssh is over.
  struct EndGuard {
    ~EndGuard() { worker_ended(); }
  } end_guard;
  pthread_setname_np(pthread_self(), "pro-ssh");
  // The sender stays here so that a failure can still be reported after the
  // session has taken its own copy.
  ProSshSender events = inputs.events;
  try {
    // The session wipes its copy at every end.
    run_session_limited(inputs.limits, std::move(inputs.events), std::move(inputs.address), std::move(inputs.user),
                        std::string(inputs.password.view()), std::move(inputs.remembered_fingerprint),
                        std::move(inputs.stop));
  } catch (const std::exception& e) {
    (void)events.send({ProSshEvent::Failed{fmt::format("The SSH worker stopped unexpectedly: {}", e.what())}});
  } catch (...) {
    (void)events.send({ProSshEvent::Failed{"The SSH worker stopped unexpectedly."}});
  }
  inputs.password.clear();
}

}  // namespace haldora::pro_health::session
