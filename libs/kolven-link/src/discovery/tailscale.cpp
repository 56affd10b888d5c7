#include "kolven_link/discovery/tailscale.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

extern char** environ;

namespace kolven_link::discovery {

namespace {

using Clock = std::chrono::steady_clock;

// White space and surrounding double quotes removed, variables expanded.
std::string clean_candidate(std::string_view text) {
  std::string_view t = fenwyr_core::unicode::trim(text);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return expand_percent_vars(t);
}

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

// Reads until end of output, the limit or the deadline; nothing on any of
// the latter two.
std::optional<std::string> read_output(int fd, Clock::time_point deadline, std::size_t limit) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (r <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string expand_percent_vars(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    const std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out.append(text.substr(i, open - i));
      out += value;
      i = close + 1;
    } else {
      // Not a reference: keep the first '%' and look again from the second.
      out.append(text.substr(i, close - i));
      i = close;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::optional<std::string> read_registry_text(RegistryHive, std::string_view, std::string_view) {
  return std::nullopt;
}

std::optional<std::filesystem::path> find_tailscale(std::string_view path_variable) {
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    std::size_t end = path_variable.find(':', start);
    if (end == std::string_view::npos) end = path_variable.size();
    const std::string entry = clean_candidate(path_variable.substr(start, end - start));
    start = end + 1;
    if (entry.empty() || entry.front() != '/') continue;
    const std::filesystem::path candidate = std::filesystem::path(entry) / "tailscale";
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> run_status(const std::filesystem::path& tool, std::chrono::milliseconds timeout,
                                      std::size_t limit) {
  const auto deadline = Clock::now() + timeout;
  Pipe out;
  if (!out.ok()) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a time-out ends whatever the tool started
  // as well (those would hold the output pipe open).
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::string program = tool.string();
  char arg0[] = "tailscale";
  char arg1[] = "status";
  char arg2[] = "--json";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out.close_write();
  if (spawned != 0) return std::nullopt;

  std::optional<std::string> output;
  std::thread reader([&] {
    output = read_output(out.read_end(), deadline, limit);
    // A tool still writing past the cap meets a closed pipe and ends now
    // instead of blocking until the deadline.
    out.close_read();
  });

  int status = 0;
  bool exited = false;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      exited = r == pid;
      break;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), left));
  }
  if (!exited) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The reader gives up at the deadline on its own.
  reader.join();
  if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (!output || !fenwyr_core::utf8::is_valid(*output)) return std::nullopt;
  return output;
}

std::vector<DiscoveredLogger> read_status(std::string_view json) {
  std::vector<DiscoveredLogger> out;
  const nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  const auto peers = doc.find("Peer");
  if (peers == doc.end() || !peers->is_object()) return out;
  // The default object keeps member names in ascending order.
  for (const auto& [key, peer] : peers->items()) {
    if (!peer.is_object()) continue;
    if (const auto online = peer.find("Online"); online != peer.end() && online->is_boolean() && !online->get<bool>())
      continue;
    const auto tags = peer.find("Tags");
    if (tags == peer.end() || !tags->is_array() || tags->empty()) continue;
    const bool tagged = std::any_of(tags->begin(), tags->end(), [](const nlohmann::json& t) {
      return t.is_string() && ascii_lower(t.get_ref<const std::string&>()).find("dezudivav") != std::string::npos;
    });
    if (!tagged) continue;
    const auto ips = peer.find("TailscaleIPs");
    if (ips == peer.end() || !ips->is_array()) continue;
    std::optional<std::uint32_t> address;
    for (const auto& ip : *ips) {
      if (!ip.is_string()) continue;
      if ((address = parse_ipv4(ip.get_ref<const std::string&>()))) break;
    }
    if (!address) continue;
    const std::string text = dotted_ipv4(*address);
    std::string name;
    if (const auto dns = peer.find("DNSName"); dns != peer.end() && dns->is_string())
      name = trim_name(dns->get_ref<const std::string&>());
    if (name.empty())
      if (const auto host = peer.find("HostName"); host != peer.end() && host->is_string())
        name = std::string(fenwyr_core::unicode::trim(host->get_ref<const std::string&>()));
    if (name.empty()) name = text;
    out.push_back({"ts:" + name, name, text, std::string(kTailscaleDetails), 5053});
  }
  return out;
}

std::vector<DiscoveredLogger> find_peers() {
  const char* path = std::getenv("PATH");
  const auto tool = find_tailscale(path != nullptr ? path : "");
  if (!tool) return {};
  const auto output = run_status(*tool, kTailscaleDeadline, kTailscaleOutputLimit);
  if (!output) return {};
  return read_status(*output);
}

}  // namespace kolven_link::discovery
