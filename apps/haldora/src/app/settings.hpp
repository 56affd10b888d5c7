#pragma once
// The desktop program's settings: one JSON object in settings.json in the
// program's config folder, keys in capitalised words. Members this program
// does not know are kept and written back unchanged, so an older program
// never drops what a newer one stored.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "haldora/i18n.hpp"
#include "platform/folders.hpp"

namespace haldora::app {

inline constexpr std::string_view kSettingsFileName = "settings.json";

// A message the frame shows once in the message window.
struct Notice {
  std::string title;
  std::string text;
};

struct AppSettings {
  // "Language": exactly "zh-CN" is Chinese, any other value English.
  i18n::UiLanguage language = i18n::UiLanguage::English;
  // "Graphics": "auto", "dx12", "vulkan" or "gl"; anything else reads as "auto".
  std::string graphics = "auto";
  // "ProjectWindowWidth": the Projects pane's width the default arrangement
  // starts from.
  float project_window_width = 250.0f;
  // "ProjectPinned": 1 when the Projects pane stays docked, 0 auto-hidden.
  std::uint8_t project_pinned = 1;
  // "LicenceAccepted": the licence agreement was accepted once.
  bool licence_accepted = false;
  // "FollowRecording": the storage view follows the log being recorded.
  bool follow_recording = true;
  // "DocumentationAddress": the maker's online documentation page; none
  // keeps the program's own address.
  std::optional<std::string> documentation_address;
  // "CheckForUpdates": automatic update checks; unset, the machine's policy
  // decides.
  std::optional<bool> check_updates;
  // The whole object as read; the known members above replace theirs on save.
  nlohmann::json document = nlohmann::json::object();
};

// The graphics setting as one of its four texts.
std::string normalised_graphics(std::string_view stored);

// The folder of settings.json and of the lock file when there is no runtime
// folder: the maker's and program's folders below the XDG config folder.
// Absent when there is no config folder (no home).
std::optional<std::filesystem::path> config_dir(const platform::folders::KnownFolders& known);

struct SettingsLoad {
  AppSettings settings;
  // Set when the file existed but could not be used.
  std::optional<Notice> notice;
  // False when saving would overwrite a file that was not understood and
  // could not be moved aside.
  bool writable = true;
};

// Reads the settings; a missing file gives the defaults. A file that is not
// a JSON object is renamed to "settings.json.bad-<%Y%m%d_%H%M%S of now>"
// beside it (never overwritten), with a notice naming the new place.
SettingsLoad load_settings(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// Writes the settings over `file` (folder created when missing) through a
// temporary file; the error text otherwise.
std::expected<void, std::string> save_settings(const AppSettings& settings, const std::filesystem::path& file);

// "RustRunCloudDatabases": whether Run on Cloud also writes the linked
// databases. Held for the whole process in one byte, bit 0 the value and
// bit 1 a save the frame still owes, so the review can change it without
// reaching the settings record.
inline constexpr std::string_view kRunCloudDatabasesKey = "RustRunCloudDatabases";
inline constexpr std::uint8_t kRunCloudDatabasesOn = 1, kRunCloudDatabasesSave = 2;
// The value (bit 0).
bool run_cloud_databases();
// Sets the value and marks it for saving.
void store_run_cloud_databases(bool value);
// The byte from the settings as read at start (off when unset); no save owed.
void load_run_cloud_databases(const AppSettings& settings);
// When a save is owed: clears the mark, copies the value into the settings
// record and returns true (the caller saves the settings).
bool take_run_cloud_databases(AppSettings& settings);

}  // namespace haldora::app
