#pragma once
// A helper program a test runs beside itself (a scripted HTTP server, an
// `openssl s_server`), started with an argument vector (never a shell) and
// stopped with the object: SIGTERM, then SIGKILL when it does not end within
// two seconds. The program tells the port it listens on in its output: the
// first line of standard output that ends in a decimal number gives it
// ("40123", "ACCEPT 127.0.0.1:40123"). Later output is read and dropped so
// the program never blocks on a full pipe.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class ServerProcess {
 public:
  // Starts argv[0] (an absolute path) and waits up to `wait` for its port.
  static std::expected<ServerProcess, std::string> start(std::vector<std::string> argv,
                                                         std::chrono::milliseconds wait = std::chrono::seconds(10));
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Ends the program now (also done by the destructor); idempotent.
  void stop();

 private:
  ServerProcess() = default;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::thread drain_;
};

// Runs a program (argv[0] an absolute path, its output dropped) to its
// end: its exit code, or a text when it could not be started or was killed.
std::expected<int, std::string> run_program(std::vector<std::string> argv);

// Starts a program (argv[0] an absolute path) with standard input from
// /dev/null and its output and errors where the test's go; `environment`
// holds "NAME=value" entries that replace or add to the test's own. The
// caller waits for it.
std::expected<pid_t, std::string> start_program(std::vector<std::string> argv,
                                                const std::vector<std::string>& environment = {});

// Debian's interpreter: tests run their Python helpers with it, never with
// whatever `python3` comes first on PATH.
inline const std::filesystem::path kPython3 = "/usr/bin/python3";

// tests/servers/<name> in the source tree.
std::filesystem::path server_script(std::string_view name);

// The scripted HTTP server of tests/servers/http_server.py with a scenario
// (JSON text) and a request log file.
std::expected<ServerProcess, std::string> start_http_server(const std::string& scenario,
                                                            const std::filesystem::path& log);

}  // namespace testkit
