#pragma once
// The per-user and machine-wide folders the application keeps its files in.
// On Linux these are the XDG base folders:
//   roaming (settings that follow the user):  $XDG_CONFIG_HOME, else ~/.config
//   local (data kept on this machine):        $XDG_DATA_HOME, else ~/.local/share
//   program data (shared by all users):       $PROGRAMDATA when set, else the local folder
//   cache (files that may be thrown away):    $XDG_CACHE_HOME, else ~/.cache
//   runtime (this login's own files):         $XDG_RUNTIME_DIR, else none
//   system configuration (set by the admin):  the first of $XDG_CONFIG_DIRS, else /etc/xdg
// Code asks through KnownFolders so tests can hand in fixed folders.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::folders {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // Each is empty when the folder cannot be found (no home folder).
  virtual std::filesystem::path roaming_app_data() const = 0;
  virtual std::filesystem::path local_app_data() const = 0;
  virtual std::filesystem::path program_data() const = 0;
};

// Looks a variable up; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The XDG rules over an environment. A variable that is empty or holds a
// relative path is ignored, as the XDG base folder rules ask; the home folder
// is $HOME, else the password database's entry of the current user.
class XdgFolders final : public KnownFolders {
 public:
  // Reads the process environment.
  XdgFolders();
  explicit XdgFolders(EnvLookup env);

  std::filesystem::path roaming_app_data() const override;
  std::filesystem::path local_app_data() const override;
  std::filesystem::path program_data() const override;
  // The user's own cache folder; empty without a home folder.
  std::filesystem::path cache() const;
  // The user's runtime folder ($XDG_RUNTIME_DIR, owner-only, gone at
  // logout); empty when it is not set or not absolute.
  std::filesystem::path runtime() const;
  // The machine-wide configuration folder an administrator writes: the
  // first absolute entry of the colon-separated $XDG_CONFIG_DIRS, else
  // /etc/xdg.
  std::filesystem::path system_config() const;

 private:
  std::filesystem::path home() const;
  std::filesystem::path xdg(const char* variable, const char* fallback_below_home) const;

  EnvLookup env_;
};

// The folders of the running process (an XdgFolders over its environment).
const KnownFolders& system_folders();

}  // namespace platform::folders
