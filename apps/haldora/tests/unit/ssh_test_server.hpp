#pragma once
// A scripted SSH server for the Zoz health tests, built on libssh's own
// server API and run inside the test binary on a free loopback port. It
// checks a password itself, presents a host key made per run (swappable
// between connections), and answers each command with a canned probe:
// output, standard error, a delay, or output that never ends. A silent mode
// accepts TCP connections and never says a word.

#include <arpa/inet.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ssh_test {

// A fresh host key of one type, kept as files beside each other: the private
// key the server reads and the public key other tools read.
struct HostKey {
  std::filesystem::path private_file;
  std::filesystem::path public_file;
};

inline HostKey make_host_key(const std::filesystem::path& folder, enum ssh_keytypes_e type, const std::string& name) {
  const int bits = type == SSH_KEYTYPE_RSA ? 2048 : type == SSH_KEYTYPE_ECDSA_P256 ? 256 : 0;
  ssh_key key = nullptr;
  if (ssh_pki_generate(type, bits, &key) != SSH_OK) throw std::runtime_error("key generation failed");
  HostKey out{folder / name, folder / (name + ".pub")};
  const int a = ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, out.private_file.c_str());
  const int b = ssh_pki_export_pubkey_file(key, out.public_file.c_str());
  ssh_key_free(key);
  if (a != SSH_OK || b != SSH_OK) throw std::runtime_error("key export failed");
  // ssh-keygen refuses to sign with a private key others could read.
  std::filesystem::permissions(out.private_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return out;
}

struct CannedProbe {
  std::chrono::milliseconds delay{0};
  std::string out;
  std::string err;
  bool endless = false;  // sends `out`, then neither end of file nor close
};

class SshTestServer {
 public:
  struct Options {
    HostKey key;
    std::string user = "root";
    std::string password = "zoz-pass";
    std::vector<CannedProbe> probes;  // the last one repeats
    std::chrono::milliseconds auth_delay{0};
    bool silent = false;  // accept TCP and never answer
  };

  explicit SshTestServer(Options options) : options_(std::move(options)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~SshTestServer() {
    stopping_ = true;
    acceptor_.join();
    for (auto& t : sessions_) t.join();
    for (const int fd : silent_fds_) ::close(fd);
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Later connections present this key.
  void set_key(HostKey key) {
    std::lock_guard lock(mutex_);
    options_.key = std::move(key);
  }

  struct Exec {
    std::string command;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Exec> execs() const {
    std::lock_guard lock(mutex_);
    return execs_;
  }
  std::vector<std::string> passwords_tried() const {
    std::lock_guard lock(mutex_);
    return passwords_;
  }
  int sessions_ended() const { return ended_.load(); }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (options_.silent) {
        silent_fds_.push_back(fd);
        continue;
      }
      sessions_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // One connection's state, handed to libssh's callbacks.
  struct Conn {
    SshTestServer* server = nullptr;
    bool authenticated = false;
    std::vector<ssh_channel> channels;
    std::vector<std::pair<ssh_channel, std::size_t>> pending;  // exec requests to answer
    ssh_channel_callbacks_struct channel_callbacks{};
  };

  static int check_password(ssh_session, const char* user, const char* password, void* userdata) {
    auto* conn = static_cast<Conn*>(userdata);
    SshTestServer& self = *conn->server;
    std::this_thread::sleep_for(self.options_.auth_delay);
    {
      std::lock_guard lock(self.mutex_);
      self.passwords_.emplace_back(password);
    }
    conn->authenticated = user == self.options_.user && password == self.options_.password;
    return conn->authenticated ? SSH_AUTH_SUCCESS : SSH_AUTH_DENIED;
  }

  static ssh_channel open_session(ssh_session session, void* userdata) {
    auto* conn = static_cast<Conn*>(userdata);
    if (!conn->authenticated) return nullptr;
    ssh_channel c = ssh_channel_new(session);
    if (c == nullptr) return nullptr;
    ssh_set_channel_callbacks(c, &conn->channel_callbacks);
    conn->channels.push_back(c);
    return c;
  }

  static int exec_request(ssh_session, ssh_channel channel, const char* command, void* userdata) {
    auto* conn = static_cast<Conn*>(userdata);
    SshTestServer& self = *conn->server;
    std::lock_guard lock(self.mutex_);
    conn->pending.emplace_back(channel, self.execs_.size());
    self.execs_.push_back({command, std::chrono::steady_clock::now()});
    return SSH_OK;
  }

  void serve(int fd) {
    HostKey key;
    {
      std::lock_guard lock(mutex_);
      key = options_.key;
    }
    ssh_bind bind = ssh_bind_new();
    ssh_session session = ssh_new();
    int no = 0;
    int quiet = SSH_LOG_NOLOG;
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no);
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet);
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, key.private_file.c_str());
    Conn conn;
    conn.server = this;
    conn.channel_callbacks.userdata = &conn;
    conn.channel_callbacks.channel_exec_request_function = &SshTestServer::exec_request;
    ssh_callbacks_init(&conn.channel_callbacks);
    ssh_server_callbacks_struct callbacks{};
    callbacks.userdata = &conn;
    callbacks.auth_password_function = &SshTestServer::check_password;
    callbacks.channel_open_request_session_function = &SshTestServer::open_session;
    ssh_callbacks_init(&callbacks);
    if (ssh_bind_accept_fd(bind, session, fd) == SSH_OK) {
      ssh_set_server_callbacks(session, &callbacks);
      ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
      if (ssh_handle_key_exchange(session) == SSH_OK) talk(session, conn);
    } else {
      ::close(fd);
    }
    for (ssh_channel c : conn.channels) ssh_channel_free(c);
    ssh_disconnect(session);
    ssh_free(session);
    ssh_bind_free(bind);
    ++ended_;
  }

  // Pumps the connection until the client leaves (or the server stops),
  // answering each command once its request has been accepted.
  void talk(ssh_session session, Conn& conn) {
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, session);
    while (!stopping_) {
      if (ssh_event_dopoll(event, 20) == SSH_ERROR) break;
      if ((ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) break;
      while (!conn.pending.empty()) {
        const auto [channel, index] = conn.pending.front();
        conn.pending.erase(conn.pending.begin());
        answer(channel, options_.probes.empty() ? CannedProbe{}
                                                : options_.probes[std::min(index, options_.probes.size() - 1)]);
      }
    }
    ssh_event_remove_session(event, session);
    ssh_event_free(event);
  }

  static void answer(ssh_channel c, const CannedProbe& probe) {
    std::this_thread::sleep_for(probe.delay);
    if (!probe.err.empty()) ssh_channel_write_stderr(c, probe.err.data(), static_cast<std::uint32_t>(probe.err.size()));
    if (!probe.out.empty()) ssh_channel_write(c, probe.out.data(), static_cast<std::uint32_t>(probe.out.size()));
    if (probe.endless) return;
    ssh_channel_send_eof(c);
    ssh_channel_request_send_exit_status(c, 0);
    ssh_channel_close(c);
  }

  Options options_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> ended_{0};
  std::thread acceptor_;
  std::vector<std::thread> sessions_;
  std::vector<int> silent_fds_;
  mutable std::mutex mutex_;
  std::vector<Exec> execs_;
  std::vector<std::string> passwords_;
};

}  // namespace ssh_test
