/*
 * Starts and ends child programs for tests. ServerProcess::start runs a server with its output in
 * a pipe, reads lines until one ends in a port number, then hands the pipe to a thread that
 * discards the rest; stop ends the child and joins that thread. run_program waits for a program's
 * exit code, while start_program returns the pid at once. All of them launch through the one spawn
 * helper, which gives the child an empty standard input.
 */
#include "testkit/server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <charconv>
#include <cstring>
#include <optional>

#include "testkit/temp_dir.hpp"

extern char** environ;

namespace testkit {

namespace {

// The trailing decimal number of a line, when it has one that can be a port.
std::optional<std::uint16_t> trailing_port(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  // Walks back over the digits at the end: "listening on 8080\r" loses its "\r" and gives 8080.
  std::size_t start = line.size();
  while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
  // Five digits are enough for 65535 and keep the value within an unsigned; 65536 passes here and
  // is turned down by the range test below.
  if (start == line.size() || line.size() - start > 5) return std::nullopt;
  unsigned value = 0;
  std::from_chars(line.data() + start, line.data() + line.size(), value);
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Polls every 10 ms and reaps the child once it has exited. ECHILD counts as ended because there
// is no such child left to wait for. The child is checked at least once, even with a zero limit.
bool ended(pid_t pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  do {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Where a started program's standard output (and error) goes besides a
// descriptor of the caller's.
constexpr int kDiscardOutput = -1;
// Both markers are negative so that they cannot be mistaken for a real descriptor.
constexpr int kKeepOutput = -2;

// Starts argv[0] with standard input from /dev/null and standard output on
// `out_fd`, or both output and errors in /dev/null (kDiscardOutput) or where
// the test's go (kKeepOutput); `env` is the environment (the test's when null).
std::expected<pid_t, std::string> spawn(std::vector<std::string>& argv, int out_fd, char** env = nullptr) {
  if (argv.empty()) return std::unexpected(std::string("no program to start"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // The duplicate on standard output does not inherit close-on-exec, so it survives the exec
    // while the pipe's own descriptors close. Standard error is left as the test's.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  } else if (out_fd == kDiscardOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  // The pointers refer into the caller's strings, which must stay unchanged until posix_spawn
  // returns.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno. argv[0] is taken as a path;
  // PATH is not searched.
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env != nullptr ? env : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

// Waits at most `wait` for the port. On failure the child is stopped and reaped before the error
// is returned, so the caller has nothing to clean up.
std::expected<ServerProcess, std::string> ServerProcess::start(std::vector<std::string> argv,
                                                               std::chrono::milliseconds wait) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const auto pid = spawn(argv, out[1]);
  ::close(out[1]);
  // The parent has closed its write end by now; while it stayed open, neither the reads below nor
  // the drain would see end of file when the child exits.
  if (!pid) {
    ::close(out[0]);
    return std::unexpected(pid.error());
  }

  ServerProcess process;
  process.pid_ = *pid;
  // Read lines until one names the port.
  std::string pending;
  const auto until = std::chrono::steady_clock::now() + wait;
  while (process.port_ == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop head, which works out the time left
    // and decides whether to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // End of file before a port was named means the program closed its output, so waiting longer
    // is pointless.
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    // One read may bring several lines or part of one; an unfinished line stays in `pending` until
    // its newline arrives.
    while (process.port_ == 0 && (eol = pending.find('\n')) != std::string::npos) {
      if (auto port = trailing_port(std::string_view(pending).substr(0, eol))) process.port_ = *port;
      pending.erase(0, eol + 1);
    }
  }
  if (process.port_ == 0) {
    ::close(out[0]);
    process.stop();
    return std::unexpected(argv[0] + " told no port");
  }
  const int fd = out[0];
  // Goes on reading so that a server that prints a lot does not block on a full pipe. The thread
  // captures only the descriptor, not `process`, so the object can be moved while it runs, and it
  // closes the descriptor itself.
  process.drain_ = std::thread([fd] {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  });
  return process;
}

// The source is left with pid -1 and no thread, so its destructor neither signals nor joins
// anything.
ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(std::exchange(other.port_, 0)), drain_(std::move(other.drain_)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  if (this != &other) {
    // The old child must be ended first: assigning to a std::thread that is still joinable
    // terminates the test program.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    port_ = std::exchange(other.port_, 0);
    drain_ = std::move(other.drain_);
  }
  return *this;
}

ServerProcess::~ServerProcess() { stop(); }

// Can be called again, as pid_ becomes -1 and the thread is joined once. SIGTERM gets two seconds
// to work before SIGKILL, so the call may block for some seconds.
void ServerProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!ended(pid_, std::chrono::seconds(2))) {
      ::kill(pid_, SIGKILL);
      ended(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
  }
  // The program's end closes the pipe, which ends the drain.
  if (drain_.joinable()) drain_.join();
}

std::expected<int, std::string> run_program(std::vector<std::string> argv) {
  const auto pid = spawn(argv, kDiscardOutput);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(argv[0] + ": " + std::strerror(errno));
  }
  // Only a normal exit has an exit code; a non-zero code is still returned as a value, not as an
  // error.
  if (!WIFEXITED(status)) return std::unexpected(argv[0] + " ended by a signal");
  return WEXITSTATUS(status);
}

// Adds `environment`, made of NAME=value texts, to the test's own environment, replacing entries
// of the same name. Nothing here waits for the child, so reaping it is left to the caller.
std::expected<pid_t, std::string> start_program(std::vector<std::string> argv,
                                                const std::vector<std::string>& environment) {
  std::vector<std::string> texts;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The name keeps its "=", so that an override of PATH does not also drop a variable such as
    // PATH_EXTRA.
    const auto name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::ranges::any_of(environment, [&](const std::string& o) { return o.starts_with(name); });
    if (!replaced) texts.emplace_back(entry);
  }
  texts.insert(texts.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  // Pointers are taken only once `texts` is complete, because growing the vector would move the
  // strings.
  for (auto& t : texts) env.push_back(t.data());
  env.push_back(nullptr);
  return spawn(argv, kKeepOutput, env.data());
}

std::filesystem::path server_script(std::string_view name) { return source_dir() / "tests" / "servers" / name; }

std::expected<ServerProcess, std::string> start_http_server(const std::string& scenario,
                                                            const std::filesystem::path& log) {
  return ServerProcess::start({kPython3.string(), server_script("http_server.py").string(), "--scenario", scenario,
                               "--log", log.string()});
}

}  // namespace testkit
