#include "haldora/gui/zenity_dialog.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

extern char** environ;

namespace haldora::gui {

namespace {
// The dialog's patterns match letter case exactly; the program's file types
// are named without regard to case (a card written elsewhere holds LOG.ZVD),
// so each letter of an extension matches both of its cases.
std::string any_case(std::string_view extension) {
  std::string pattern;
  for (const char c : extension) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      pattern += '[';
      pattern += lower;
      pattern += static_cast<char>(lower - 'a' + 'A');
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}
}  // namespace

std::vector<std::string> zenity_arguments(DialogKind kind, const file_picker::FileDialog& dialog) {
  std::vector<std::string> args{"--file-selection"};
  if (dialog.title) args.push_back("--title=" + *dialog.title);
  if (dialog.starting_folder || dialog.file_name) {
    // A trailing slash makes zenity open inside the folder instead of
    // proposing the folder's own name.
    std::string name;
    if (dialog.starting_folder) {
      name = dialog.starting_folder->string();
      if (name.empty() || name.back() != '/') name += '/';
    }
    if (dialog.file_name) name += *dialog.file_name;
    args.push_back("--filename=" + name);
  }
  for (const auto& filter : dialog.filters) {
    std::string text = "--file-filter=" + filter.name + " |";
    for (const auto& ext : filter.extensions) text += ext == "*" ? std::string(" *") : " *." + any_case(ext);
    args.push_back(std::move(text));
  }
  switch (kind) {
    case DialogKind::OpenFile:
      break;
    case DialogKind::OpenFiles:
      args.push_back("--multiple");
      args.push_back("--separator=\n");
      break;
    case DialogKind::SaveFile:
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
      break;
    case DialogKind::PickFolder:
      args.push_back("--directory");
      break;
  }
  if (dialog.parent_window) {
    args.push_back("--modal");
    args.push_back("--attach=" + std::to_string(*dialog.parent_window));
  }
  return args;
}

std::optional<ProgramRun> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::optional<std::vector<std::filesystem::path>> zenity_choice(DialogKind kind, const ProgramRun& run) {
  if (run.exit_code != 0) return std::nullopt;
  std::string text = run.output;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  if (kind != DialogKind::OpenFiles) {
    paths.emplace_back(text);
    return paths;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) paths.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::optional<std::vector<std::filesystem::path>> ZenityDialogs::run(DialogKind kind,
                                                                     const file_picker::FileDialog& dialog) {
  std::vector<std::string> argv{program_};
  for (auto& a : zenity_arguments(kind, dialog)) argv.push_back(std::move(a));
  auto finished = run_program(argv);
  if (!finished) return std::nullopt;  // no zenity: the dialog cannot be shown
  return zenity_choice(kind, *finished);
}

namespace {
std::optional<std::filesystem::path> first(std::optional<std::vector<std::filesystem::path>> paths) {
  if (!paths || paths->empty()) return std::nullopt;
  return std::move(paths->front());
}
}  // namespace

std::optional<std::filesystem::path> ZenityDialogs::pick_file(file_picker::FileDialog dialog) {
  return first(run(DialogKind::OpenFile, dialog));
}
std::optional<std::vector<std::filesystem::path>> ZenityDialogs::pick_files(file_picker::FileDialog dialog) {
  return run(DialogKind::OpenFiles, dialog);
}
std::optional<std::filesystem::path> ZenityDialogs::save_file(file_picker::FileDialog dialog) {
  return first(run(DialogKind::SaveFile, dialog));
}
std::optional<std::filesystem::path> ZenityDialogs::pick_folder(file_picker::FileDialog dialog) {
  return first(run(DialogKind::PickFolder, dialog));
}

}  // namespace haldora::gui
