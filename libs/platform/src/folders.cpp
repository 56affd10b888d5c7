/*
 * Finds the user's and the system's base folders from XDG environment variables, with fixed
 * fallbacks. Lookups go through env_, which can be replaced, and run anew on each call, so a
 * changed environment shows at once. For the XDG variables and HOME, a value that is empty or
 * relative counts as unset.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::folders {
namespace {

std::optional<std::string> process_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

std::filesystem::path password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() gives -1 when it knows no limit; 16384 bytes serve then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw{};
  struct passwd* result = nullptr;
  // A user without an entry is no error to getpwuid_r(): it returns 0 and leaves result null.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into buf, so the path must take its copy before returning.
  std::filesystem::path home(result->pw_dir);
  return home.is_absolute() ? home : std::filesystem::path();
}

}  // namespace

XdgFolders::XdgFolders() : env_(process_env) {}
XdgFolders::XdgFolders(EnvLookup env) : env_(std::move(env)) {}

std::filesystem::path XdgFolders::home() const {
  if (auto h = env_("HOME"); h && !h->empty()) {
    std::filesystem::path p(*h);
    if (p.is_absolute()) return p;
  }
  return password_home();
}

std::filesystem::path XdgFolders::xdg(const char* variable, const char* fallback_below_home) const {
  if (auto v = env_(variable); v && !v->empty()) {
    std::filesystem::path p(*v);
    if (p.is_absolute()) return p;
  }
  std::filesystem::path h = home();
  if (h.empty()) return {};
  return h / fallback_below_home;
}

std::filesystem::path XdgFolders::roaming_app_data() const { return xdg("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path XdgFolders::local_app_data() const { return xdg("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path XdgFolders::cache() const { return xdg("XDG_CACHE_HOME", ".cache"); }

// Has no fallback: an empty path tells the caller that there is no runtime folder.
std::filesystem::path XdgFolders::runtime() const {
  if (auto v = env_("XDG_RUNTIME_DIR"); v && !v->empty()) {
    std::filesystem::path p(*v);
    if (p.is_absolute()) return p;
  }
  return {};
}

// Gives the first absolute entry only: "conf::/opt/xdg:/etc/xdg" yields /opt/xdg.
std::filesystem::path XdgFolders::system_config() const {
  if (auto v = env_("XDG_CONFIG_DIRS")) {
    std::string_view rest = *v;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::filesystem::path entry(std::string(rest.substr(0, colon)));
      // Relative entries are ignored, as for the other XDG variables.
      if (entry.is_absolute()) return entry;
      // Without a colon this was the last entry, and npos + 1 would wrap to 0 and loop forever.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return "/etc/xdg";
}

std::filesystem::path XdgFolders::program_data() const {
  // Set but empty is still set: it names the (relative) empty folder, as it
  // would on the system the variable comes from.
  if (auto v = env_("PROGRAMDATA")) return std::filesystem::path(*v);
  return local_app_data();
}

const KnownFolders& system_folders() {
  static const XdgFolders folders;
  return folders;
}

}  // namespace platform::folders
