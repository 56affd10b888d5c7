#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pro_health/host_key.hpp"
#include "pro_health/hosts.hpp"
#include "pro_health/probe.hpp"
#include "pro_health/session.hpp"
#include "pro_health_capture.hpp"
#include "ssh_test_server.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace pro_health_ssh_test {

namespace ph = haldora::pro_health;
namespace ss = haldora::pro_health::session;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ph::ProSshEvent;
using ssh_test::CannedProbe;
using ssh_test::SshTestServer;

using pro_health_test::capture;

// The SHA256 field that ssh-keygen prints for the first key of a file.
std::string keygen_fingerprint(const std::filesystem::path& file) {
  const std::string line = capture({"/usr/bin/ssh-keygen", "-lf", file.string(), "-E", "sha256"});
  const auto start = line.find("SHA256:");
  if (start == std::string::npos) return {};
  return line.substr(start, line.find(' ', start) - start);
}

std::string fingerprint_of(const std::filesystem::path& public_file) {
  ssh_key key = nullptr;
  EXPECT_EQ(ssh_pki_import_pubkey_file(public_file.c_str(), &key), SSH_OK);
  auto fp = ph::key_fingerprint(key);
  ssh_key_free(key);
  return fp.value_or("");
}

std::string probe_output(std::string_view date) {
  return "@@date\n" + std::string(date) + "\n@@journal\n1700000000.5 h kolvend[1]: caf\xe9 ok\n@@end\n";
}

// The next event within `wait`, or nothing.
std::optional<ProSshEvent> next(ph::SshWorker& worker, std::chrono::milliseconds wait = 10s) {
  return worker.events.recv_for(wait);
}

std::string failure(const std::optional<ProSshEvent>& e) {
  if (!e) return "<no event>";
  if (const auto* f = std::get_if<ProSshEvent::Failed>(&e->kind)) return f->message;
  return "<event " + std::to_string(e->kind.index()) + ">";
}

// Waits for the worker's end: its channel closes once the thread is done.
// An event on the way counts as a failure unless `reports_allowed` lets
// reports through.
bool ends_within(ph::SshWorker& worker, std::chrono::milliseconds wait, bool reports_allowed = false) {
  const auto until = Clock::now() + wait;
  while (Clock::now() < until) {
    if (auto e = worker.events.recv_for(20ms); e) {
      if (!reports_allowed || !std::holds_alternative<ProSshEvent::Report>(e->kind)) return false;
    }
    if (worker.events.drained()) return true;
  }
  return false;
}

class ProHealthSsh : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  testkit::EnvGuard local{"LOCALAPPDATA", (dir / "appdata").string()};
  ssh_test::HostKey ed25519 = ssh_test::make_host_key(dir.path(), SSH_KEYTYPE_ED25519, "ed25519");

  // Workers are detached: each must be done with libssh before the next test
  // (or the process's exit) tears things down.
  void TearDown() override { EXPECT_TRUE(ss::wait_for_workers(std::chrono::seconds(15))); }

  SshTestServer::Options options(std::vector<CannedProbe> probes = {{0ms, probe_output("1700000000"), "", false}}) {
    SshTestServer::Options o;
    o.key = ed25519;
    o.probes = std::move(probes);
    return o;
  }

  ph::ProHealthState login(const SshTestServer& server, std::string password = "zoz-pass") {
    ph::ProHealthState state;
    state.address = server.address();
    state.username = "root";
    state.password = std::move(password);
    return state;
  }

  ss::SessionLimits fast() const {
    ss::SessionLimits l;
    l.connect_timeout = 3s;
    l.probe_interval = 1000ms;
    l.probe_timeout = 3s;
    return l;
  }
};

TEST(ProHealthSshKeys, FingerprintsMatchSshKeygen) {
  testkit::TempDir dir;
  for (const auto type : {SSH_KEYTYPE_ED25519, SSH_KEYTYPE_ECDSA_P256, SSH_KEYTYPE_RSA}) {
    const auto key = ssh_test::make_host_key(dir.path(), type, "k" + std::to_string(type));
    const std::string ours = fingerprint_of(key.public_file);
    EXPECT_EQ(ours.size(), 50u);
    EXPECT_EQ(ours, keygen_fingerprint(key.public_file)) << ssh_key_type_to_char(type);
  }
}

TEST(ProHealthSshKeys, CheckAcceptsOnlyTheRememberedPlainKey) {
  testkit::TempDir dir;
  const auto key = ssh_test::make_host_key(dir.path(), SSH_KEYTYPE_ED25519, "host");
  ssh_key pub = nullptr;
  ASSERT_EQ(ssh_pki_import_pubkey_file(key.public_file.c_str(), &pub), SSH_OK);
  const std::string fp = *ph::key_fingerprint(pub);
  std::string other_case = fp;
  other_case[10] = other_case[10] == 'a' ? 'A' : 'a';

  struct Case {
    std::optional<std::string> expected;
    bool accepted;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, false}, {fp, true}, {other_case, false}}) {
    ph::ProHostKeyCheck check(c.expected, std::make_shared<ph::SeenFingerprint>());
    EXPECT_EQ(ss::check_host_key(check, pub), c.accepted);
    EXPECT_EQ(check.seen->get(), fp);
  }

  // A host certificate, signed by a throwaway authority, is refused unseen.
  const auto ca = ssh_test::make_host_key(dir.path(), SSH_KEYTYPE_ED25519, "ca");
  ASSERT_EQ(testkit::run_program({"/usr/bin/ssh-keygen", "-q", "-s", ca.private_file.string(), "-I", "zoz", "-h",
                                  "-n", "127.0.0.1", key.public_file.string()}),
            0);
  ssh_key cert = nullptr;
  ASSERT_EQ(ssh_pki_import_cert_file((dir / "host-cert.pub").c_str(), &cert), SSH_OK);
  ph::ProHostKeyCheck check(fp, std::make_shared<ph::SeenFingerprint>());
  EXPECT_FALSE(ss::check_host_key(check, cert));
  EXPECT_FALSE(check.seen->get());
  const auto outcome = ss::classify_connect_failure(check, "10.0.0.7", "Unknown server key");
  EXPECT_EQ(std::get<ph::ConnectFailed>(outcome).message, "Cannot connect to 10.0.0.7: Unknown server key");
  ssh_key_free(cert);
  ssh_key_free(pub);
}

TEST(ProHealthSshKeys, FailureClassificationTable) {
  struct Case {
    std::optional<std::string> seen;
    std::optional<std::string> expected;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "failed: Cannot connect to zoz: boom"},
      {std::nullopt, "SHA256:old", "failed: Cannot connect to zoz: boom"},
      {"SHA256:new", std::nullopt, "first: SHA256:new"},
      {"SHA256:new", "SHA256:old",
       "failed: The Zoz's SSH key has changed (now SHA256:new, before SHA256:old). Not connecting: if the Zoz was "
       "reflashed or replaced, forget its key and connect again."},
      {"SHA256:same", "SHA256:same", "failed: Cannot connect to zoz: boom"},
  };
  for (const auto& c : cases) {
    auto slot = std::make_shared<ph::SeenFingerprint>();
    slot->value = c.seen;
    const auto outcome = ss::classify_connect_failure(ph::ProHostKeyCheck(c.expected, slot), "zoz", "boom");
    const std::string text = std::holds_alternative<ph::FirstContact>(outcome)
                                 ? "first: " + std::get<ph::FirstContact>(outcome).fingerprint
                                 : "failed: " + std::get<ph::ConnectFailed>(outcome).message;
    EXPECT_EQ(text, c.outcome);
  }
}

TEST(ProHealthSshAddress, ConnectionTargets) {
  using T = ss::ConnectTarget;
  const std::vector<std::pair<std::string, std::optional<T>>> cases = {
      {"192.168.1.20", T{"192.168.1.20", 22}},
      {"192.168.1.20:2222", T{"192.168.1.20", 2222}},
      {"zoz.local:22", T{"zoz.local", 22}},
      {"[fe80::1]", T{"fe80::1", 22}},
      {"[fe80::1]:2222", T{"fe80::1", 2222}},
      {"fe80::1", T{"fe80::1", 22}},
      {"::1", T{"::1", 22}},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:+22x", std::nullopt},
      {"[fe80::1", std::nullopt},
      {"[fe80::1]x", std::nullopt},
      {":22", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    const auto got = ss::connection_target(address);
    EXPECT_EQ(got.has_value(), expected.has_value()) << address;
    if (got && expected) {
      EXPECT_EQ(*got, *expected) << address;
    }
  }
}

TEST_F(ProHealthSsh, FirstContactThenTrustedLoginAndReports) {
  SshTestServer server(options({{0ms, probe_output("1700000000"), "@@date\n5\n", false}}));
  auto state = login(server);
  state.address = "  " + server.address() + " ";
  state.username = " root ";
  ss::start_worker(state, fast());
  EXPECT_EQ(state.connection_state, 1);
  EXPECT_EQ(state.connection_counter, 1u);
  auto first = next(*state.worker);
  ASSERT_TRUE(first && std::holds_alternative<ProSshEvent::UnknownHostKey>(first->kind)) << failure(first);
  const std::string fp = std::get<ProSshEvent::UnknownHostKey>(first->kind).fingerprint;
  EXPECT_EQ(fp, keygen_fingerprint(ed25519.public_file));
  EXPECT_TRUE(ends_within(*state.worker, 2s));
  EXPECT_TRUE(server.execs().empty());
  EXPECT_TRUE(server.passwords_tried().empty());  // no credentials before the key is trusted

  // ssh-keyscan, an independent client, reads the same key off the server.
  const std::string scanned = capture({"/usr/bin/ssh-keyscan", "-p", std::to_string(server.port()), "127.0.0.1"});
  EXPECT_EQ(keygen_fingerprint(dir.write("scanned.txt", scanned)), fp);

  ph::remember_ssh_host(server.address(), fp, "root");
  ss::start_worker(state, fast());
  auto logged = next(*state.worker);
  ASSERT_TRUE(logged && std::holds_alternative<ProSshEvent::LoggedIn>(logged->kind)) << failure(logged);
  for (int i = 0; i < 2; ++i) {
    auto report = next(*state.worker);
    ASSERT_TRUE(report && std::holds_alternative<ProSshEvent::Report>(report->kind)) << failure(report);
    const auto& r = *std::get<ProSshEvent::Report>(report->kind).report;
    EXPECT_EQ(r.probe_time, 1700000000);  // standard error never reaches the parser
    ASSERT_EQ(r.daemon_log.size(), 1u);
    EXPECT_EQ(r.daemon_log[0].text, "caf\xef\xbf\xbd ok");  // the broken byte became U+FFFD
  }
  const auto execs = server.execs();
  ASSERT_GE(execs.size(), 2u);
  EXPECT_EQ(execs[0].command, ph::PROBE_SCRIPT);
  EXPECT_EQ(server.passwords_tried(), std::vector<std::string>{"zoz-pass"});
  state.worker->stop->store(true);
  EXPECT_TRUE(ends_within(*state.worker, 3s, true));

  // The password went nowhere but the login.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "appdata")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testkit::TempDir::read(entry.path()).find("zoz-pass"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(ProHealthSsh, EveryKeyTypeLogsInOnceTrusted) {
  SshTestServer server(options());
  for (const auto type : {SSH_KEYTYPE_ECDSA_P256, SSH_KEYTYPE_RSA, SSH_KEYTYPE_ED25519}) {
    const auto key = ssh_test::make_host_key(dir.path(), type, "swap" + std::to_string(type));
    server.set_key(key);
    ph::remember_ssh_host(server.address(), fingerprint_of(key.public_file), "root");
    auto state = login(server);
    ss::start_worker(state, fast());
    auto e = next(*state.worker);
    EXPECT_TRUE(e && std::holds_alternative<ProSshEvent::LoggedIn>(e->kind)) << failure(e);
    state.worker->stop->store(true);
    EXPECT_TRUE(ends_within(*state.worker, 5s, true));
  }
}

TEST_F(ProHealthSsh, RefusalsTable) {
  const auto other = ssh_test::make_host_key(dir.path(), SSH_KEYTYPE_ED25519, "other");
  SshTestServer server(options({{0ms, "partial output\n", "", true}}));
  struct Case {
    std::string remembered;
    std::string password;
    std::string message;
  };
  const std::string now = fingerprint_of(ed25519.public_file);
  const std::string before = fingerprint_of(other.public_file);
  auto limits = fast();
  limits.probe_timeout = 700ms;
  const std::vector<Case> cases = {
      {before, "zoz-pass", ph::key_changed_text(now, before)},
      {now, "wrong", "Login refused: wrong username or password."},
      {now, "zoz-pass", "The Zoz stopped answering (probe timed out)."},  // output never ends
  };
  for (const auto& c : cases) {
    ph::remember_ssh_host(server.address(), c.remembered, "root");
    auto state = login(server, c.password);
    ss::start_worker(state, limits);
    auto e = next(*state.worker);
    if (e && std::holds_alternative<ProSshEvent::LoggedIn>(e->kind)) e = next(*state.worker);
    EXPECT_EQ(failure(e), c.message);
    EXPECT_TRUE(ends_within(*state.worker, 3s));
  }
  // Only the endless probe ran: the refused logins never reached it.
  EXPECT_EQ(server.execs().size(), 1u);
}

TEST_F(ProHealthSsh, KeepAlivesTellAQuietZozFromADeadLink) {
  auto limits = fast();
  limits.keepalive_after = 150ms;
  limits.probe_timeout = 1500ms;
  // The quiet server answers every keep-alive: the probe runs into its deadline.
  // The stuck one answers nothing while it sleeps: the link counts as lost.
  const std::vector<std::pair<CannedProbe, std::string>> cases = {
      {{0ms, "", "", true}, "The Zoz stopped answering (probe timed out)."},
      {{2500ms, "", "", false}, "Lost the connection to the Zoz: no answer to keep-alive messages"},
  };
  for (const auto& [probe, message] : cases) {
    SshTestServer server(options({probe}));
    ph::remember_ssh_host(server.address(), fingerprint_of(ed25519.public_file), "root");
    auto state = login(server);
    ss::start_worker(state, limits);
    auto e = next(*state.worker);
    ASSERT_TRUE(e && std::holds_alternative<ProSshEvent::LoggedIn>(e->kind)) << failure(e);
    EXPECT_EQ(failure(next(*state.worker)), message);
  }
}

TEST_F(ProHealthSsh, SilenceAndClosedPorts) {
  SshTestServer::Options o = options();
  o.silent = true;
  SshTestServer silent(o);
  auto limits = fast();
  limits.connect_timeout = 500ms;
  auto state = login(silent);
  ss::start_worker(state, limits);
  EXPECT_EQ(failure(next(*state.worker)), "No answer from " + silent.address() + " on the SSH port (22).");

  // A port nobody listens on: the socket's own error text.
  std::uint16_t closed = 0;
  {
    SshTestServer gone(options());
    closed = gone.port();
  }
  state.address = "127.0.0.1:" + std::to_string(closed);
  ss::start_worker(state, limits);
  const std::string message = failure(next(*state.worker));
  EXPECT_TRUE(message.starts_with("Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": ")) << message;
}

TEST_F(ProHealthSsh, ProbesStartEveryIntervalOrRightAfterALongOne) {
  for (const auto& [delay, low, high] : std::vector<std::tuple<std::chrono::milliseconds, int, int>>{
           {100ms, 900, 1500},    // starts one interval after the previous start
           {1300ms, 1250, 1900},  // longer than the interval: follows at once
       }) {
    SshTestServer server(options({{delay, probe_output("1"), "", false}}));
    ph::remember_ssh_host(server.address(), fingerprint_of(ed25519.public_file), "root");
    auto state = login(server);
    ss::start_worker(state, fast());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(next(*state.worker));  // LoggedIn and two reports
    state.worker->stop->store(true);
    EXPECT_TRUE(ends_within(*state.worker, 3s, true));
    const auto execs = server.execs();
    ASSERT_GE(execs.size(), 2u);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(execs[1].at - execs[0].at).count();
    EXPECT_GE(gap, low) << delay.count();
    EXPECT_LT(gap, high) << delay.count();
  }
}

TEST_F(ProHealthSsh, StopsAndDroppedReceivers) {
  SshTestServer::Options o = options();
  o.auth_delay = 400ms;
  SshTestServer server(o);
  ph::remember_ssh_host(server.address(), fingerprint_of(ed25519.public_file), "root");
  auto limits = fast();
  limits.probe_interval = 3s;

  // A stop during the login: LoggedIn still arrives, then nothing is probed.
  auto state = login(server);
  ss::start_worker(state, limits);
  state.worker->stop->store(true);
  auto e = next(*state.worker);
  EXPECT_TRUE(e && std::holds_alternative<ProSshEvent::LoggedIn>(e->kind)) << failure(e);
  EXPECT_TRUE(ends_within(*state.worker, 3s));
  EXPECT_TRUE(server.execs().empty());

  // A stop while waiting for the next probe ends the worker well before it.
  ss::start_worker(state, limits);
  ASSERT_TRUE(next(*state.worker));
  ASSERT_TRUE(next(*state.worker));
  const auto stopped = Clock::now();
  state.worker->stop->store(true);
  EXPECT_TRUE(ends_within(*state.worker, 1000ms));
  EXPECT_LT(Clock::now() - stopped, 1000ms);
  EXPECT_EQ(server.execs().size(), 1u);

  // A receiver that went away: the next report cannot be delivered and the
  // session ends, after its second probe.
  limits.probe_interval = 300ms;
  ss::start_worker(state, limits);
  ASSERT_TRUE(next(*state.worker));
  ASSERT_TRUE(next(*state.worker));
  const int ended = server.sessions_ended();
  state.worker.reset();
  const auto until = Clock::now() + 5s;
  while (server.sessions_ended() == ended && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server.sessions_ended(), ended + 1);
  EXPECT_EQ(server.execs().size(), 3u);
}

TEST_F(ProHealthSsh, StartWorkerTable) {
  SshTestServer::Options o = options();
  o.password = " ";
  o.auth_delay = 300ms;
  SshTestServer server(o);
  ph::remember_ssh_host(server.address(), fingerprint_of(ed25519.public_file), "root");

  // A one-space password is a password, passed exactly.
  auto state = login(server, " ");
  ss::start_worker(state, fast());
  ASSERT_TRUE(state.worker);
  auto running = state.worker->stop;

  // A missing field, or one with a control character, leaves the running worker alone.
  for (const auto& [address, user, password] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {server.address(), "  ", "x"},
           {" ", "root", "x"},
           {server.address(), "root", ""},
           {"10.0.0.7\nextra", "root", "x"},
           {server.address(), "ro\tot", "x"},
       }) {
    state.address = address;
    state.username = user;
    state.password = password;
    state.error_text.reset();
    ss::start_worker(state, fast());
    EXPECT_EQ(state.error_text, std::string(ss::kMissingLoginText));
    EXPECT_EQ(state.worker->stop, running);
    EXPECT_FALSE(running->load());
    EXPECT_EQ(state.connection_counter, 1u);
  }
  auto e = next(*state.worker);
  EXPECT_TRUE(e && std::holds_alternative<ProSshEvent::LoggedIn>(e->kind)) << failure(e);
  EXPECT_EQ(server.passwords_tried(), std::vector<std::string>{" "});

  // A replacement stops the older worker; only the new one's messages arrive.
  SshTestServer second(options());
  state.address = second.address();
  state.username = "root";
  state.password = "zoz-pass";
  state.error_text = "old failure";
  state.export_outcome.emplace();
  state.export_outcome->failure = haldora::i18n::Text::verbatim("disk full");
  ss::start_worker(state, fast());
  EXPECT_TRUE(running->load());
  EXPECT_FALSE(state.error_text);
  EXPECT_FALSE(state.export_outcome);
  EXPECT_EQ(state.connection_counter, 2u);
  e = next(*state.worker);
  ASSERT_TRUE(e && std::holds_alternative<ProSshEvent::UnknownHostKey>(e->kind)) << failure(e);
  EXPECT_TRUE(ends_within(*state.worker, 2s));
}

TEST_F(ProHealthSsh, ForgottenKeyIsAFirstContactAgain) {
  SshTestServer server(options());
  ph::remember_ssh_host(server.address(), fingerprint_of(ed25519.public_file), "root");
  ph::forget_ssh_host_key(server.address());
  auto state = login(server);
  ss::start_worker(state, fast());
  auto e = next(*state.worker);
  EXPECT_TRUE(e && std::holds_alternative<ProSshEvent::UnknownHostKey>(e->kind)) << failure(e);
}

}  // namespace pro_health_ssh_test
