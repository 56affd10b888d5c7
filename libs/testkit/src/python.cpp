#include "testkit/python.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace testkit {

PythonRun run_python(const std::filesystem::path& script, const std::vector<std::string>& args) {
  std::vector<std::string> words{"/usr/bin/python3", script.string()};
  words.insert(words.end(), args.begin(), args.end());
  return run_command(words);
}

PythonRun run_command(const std::vector<std::string>& words, const std::filesystem::path& folder) {
  PythonRun run;
  if (words.empty()) return run;
  // Everything the child needs is made before the fork: a child forked beside
  // another thread may find the allocator locked and must not allocate. The
  // pipe is closed on exec so that no other child started meanwhile holds it
  // open.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string where = folder.string();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    if (!where.empty() && ::chdir(where.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = ::read(fds[0], buf.data(), buf.size())) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace testkit
