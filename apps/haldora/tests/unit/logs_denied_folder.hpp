#pragma once
// A destination folder the export and merge may not write to. Access rules
// do not hold for root, and CI runs the tests as root: there the work runs
// in a child process that has become the user nobody first; anywhere else
// the folder's write permission is simply taken away.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace logs_test {

inline constexpr uid_t kNobody = 65534;

// Makes `folder` (inside `root`) read-only for everyone but root, opens
// `root` for the other user to reach its files, and runs `body` where it is
// refused. Gives what `body` returned, or a text that says why it could not
// run.
inline std::string run_denied(const std::filesystem::path& root, const std::filesystem::path& folder,
                              const std::function<std::string()>& body) {
  std::filesystem::create_directories(folder);
  ::chmod(root.c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  if (::geteuid() != 0) return body();

  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(fds[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const std::string text = body();
    const ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

}  // namespace logs_test
