/*
 * Reads and writes the settings file and keeps one flag, the cloud databases switch, in an atomic
 * byte outside the settings record. load_settings keeps the whole parsed object beside the typed
 * fields, and save_settings starts from that object and puts the fields on top. The caller has to
 * honour the writable flag from loading, since save_settings does not know about it. The byte is
 * filled by load_run_cloud_databases, changed by store_run_cloud_databases and brought back into
 * the record by take_run_cloud_databases before a save.
 */
#include "app/settings.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <system_error>

#include "haldora/common/files.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::app {
namespace {

// Local time to the second, 15 characters for a four-digit year, which fits the 32-byte buffer.
std::string stamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return std::string(text, length);
}

Notice settings_notice(std::string text) { return Notice{std::string(i18n::tr("Settings")), std::move(text)}; }

}  // namespace

// The comparison is exact, so "Vulkan" with a capital reads as "auto". Loading and saving both
// pass through here, which keeps other texts out of the field and the file.
std::string normalised_graphics(std::string_view stored) {
  for (std::string_view known : {"auto", "dx12", "vulkan", "gl"}) {
    if (stored == known) return std::string(known);
  }
  return "auto";
}

std::optional<std::filesystem::path> config_dir(const platform::folders::KnownFolders& known) {
  const std::filesystem::path roaming = known.roaming_app_data();
  // Without this check an empty root would give a relative path, and the settings would land below
  // the current directory.
  if (roaming.empty()) return std::nullopt;
  return roaming / common::kMakerFolderName / common::kDataFolderName;
}

SettingsLoad load_settings(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  SettingsLoad load;
  auto text = platform::atomic_file::read_file(file);
  if (!text) {
    // A missing file is the normal first start: defaults, no notice, and saving allowed. Any other
    // read error means something may be there, so saving is switched off to keep it from being
    // overwritten.
    if (text.error() == std::errc::no_such_file_or_directory) return load;
    load.writable = false;
    load.notice = settings_notice(fmt::format(fmt::runtime(i18n::tr("The settings file {} cannot be read ({}). The default settings are used until the next start.")),
                                              file.string(), text.error().message()));
    return load;
  }
  // With exceptions turned off, broken text yields a discarded value. The object test below also
  // rejects valid JSON of another kind, such as [1].
  nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    std::filesystem::path aside = file;
    // Appending with += extends the file name itself, where / would add a folder level.
    aside += ".bad-" + stamp(now);
    std::error_code error;
    // Never onto an existing file: a second broken file the same second
    // stays where it is.
    if (std::filesystem::exists(aside, error)) {
      error = std::make_error_code(std::errc::file_exists);
    } else {
      std::filesystem::rename(file, aside, error);
    }
    if (error) {
      load.writable = false;
      load.notice = settings_notice(fmt::format(fmt::runtime(i18n::tr("The settings file {} is damaged and cannot be moved aside ({}). The default settings are used and the file is left as it is.")),
                                                file.string(), error.message()));
    } else {
      // The old file is out of the way now, so writable stays true and the next save can create a
      // new one.
      load.notice = settings_notice(fmt::format(fmt::runtime(i18n::tr("The settings file was damaged and has been moved to {}. The default settings are used.")),
                                                aside.string()));
    }
    return load;
  }
  AppSettings& settings = load.settings;
  // The type is tested before get, here and for the members below, because get throws on a
  // mismatch. A member of the wrong type leaves its default in place and the rest still loads.
  if (auto it = document.find("Language"); it != document.end() && it->is_string()) {
    settings.language = i18n::language_from_setting(it->get<std::string>());
  }
  if (auto it = document.find("Graphics"); it != document.end() && it->is_string()) {
    settings.graphics = normalised_graphics(it->get<std::string>());
  }
  if (auto it = document.find("ProjectWindowWidth"); it != document.end() && it->is_number()) {
    const double width = it->get<double>();
    // A width no window could show is the default's business, not the dock's.
    if (std::isfinite(width) && width > 0.0 && width < 100000.0) settings.project_window_width = static_cast<float>(width);
  }
  if (auto it = document.find("ProjectPinned"); it != document.end() && it->is_number_integer()) {
    // Any integer but 0 becomes 1, so -3 reads as pinned; 1.0 is not an integer in JSON terms here
    // and is ignored.
    settings.project_pinned = it->get<std::int64_t>() == 0 ? 0 : 1;
  }
  if (auto it = document.find("LicenceAccepted"); it != document.end() && it->is_boolean()) {
    settings.licence_accepted = it->get<bool>();
  }
  if (auto it = document.find("FollowRecording"); it != document.end() && it->is_boolean()) {
    settings.follow_recording = it->get<bool>();
  }
  if (auto it = document.find("DocumentationAddress"); it != document.end() && it->is_string()) {
    settings.documentation_address = it->get<std::string>();
  }
  if (auto it = document.find("CheckForUpdates"); it != document.end() && it->is_boolean()) {
    settings.check_updates = it->get<bool>();
  }
  // Moved last, because the lookups above still read from the document.
  settings.document = std::move(document);
  return load;
}

std::expected<void, std::string> save_settings(const AppSettings& settings, const std::filesystem::path& file) {
  nlohmann::json document = settings.document.is_object() ? settings.document : nlohmann::json::object();
  document["Language"] = std::string(i18n::language_setting(settings.language));
  document["Graphics"] = normalised_graphics(settings.graphics);
  // These keys are written once they were stored or differ from what an
  // absent key reads as, so a fresh file holds only what was chosen.
  const AppSettings defaults;
  if (document.contains("ProjectWindowWidth") || settings.project_window_width != defaults.project_window_width)
    document["ProjectWindowWidth"] = settings.project_window_width;
  if (document.contains("ProjectPinned") || settings.project_pinned != defaults.project_pinned)
    document["ProjectPinned"] = settings.project_pinned;
  if (document.contains("LicenceAccepted") || settings.licence_accepted != defaults.licence_accepted)
    document["LicenceAccepted"] = settings.licence_accepted;
  if (document.contains("FollowRecording") || settings.follow_recording != defaults.follow_recording)
    document["FollowRecording"] = settings.follow_recording;
  // An unset choice is not written, so an absent key is still absent at the next start.
  if (settings.check_updates) document["CheckForUpdates"] = *settings.check_updates;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected(error.message());
  // Text that is not valid UTF-8 (a path, say) is written with replacement
  // characters instead of failing the save.
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  auto written = platform::atomic_file::write_file(file, text);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

namespace {
// Value and save mark share one byte, so a single atomic store changes both together.
std::atomic<std::uint8_t> run_cloud_databases_byte{0};
}  // namespace

bool run_cloud_databases() {
  return (run_cloud_databases_byte.load(std::memory_order_acquire) & kRunCloudDatabasesOn) != 0;
}

void store_run_cloud_databases(bool value) {
  // Both bits are replaced at once: true stores 3 and false stores 2, so switching off is saved
  // too.
  run_cloud_databases_byte.store(static_cast<std::uint8_t>((value ? kRunCloudDatabasesOn : 0) | kRunCloudDatabasesSave),
                                 std::memory_order_release);
}

void load_run_cloud_databases(const AppSettings& settings) {
  bool value = false;
  if (settings.document.is_object()) {
    if (auto it = settings.document.find(kRunCloudDatabasesKey); it != settings.document.end() && it->is_boolean())
      value = it->get<bool>();
  }
  // Clears the save mark as well, so this belongs before the first store_run_cloud_databases; a
  // later call would drop a save still owed.
  run_cloud_databases_byte.store(value ? kRunCloudDatabasesOn : 0, std::memory_order_release);
}

bool take_run_cloud_databases(AppSettings& settings) {
  std::uint8_t byte = run_cloud_databases_byte.load(std::memory_order_acquire);
  // A failed exchange reloads byte, and the mark is tested again, so a value stored in between is
  // picked up rather than lost. With 3 in the byte, the exchange leaves 1, the record gets true
  // and the call returns true; the next call finds no mark and returns false.
  do {
    if ((byte & kRunCloudDatabasesSave) == 0) return false;
  } while (!run_cloud_databases_byte.compare_exchange_weak(
      byte, static_cast<std::uint8_t>(byte & ~kRunCloudDatabasesSave), std::memory_order_acq_rel));
  if (!settings.document.is_object()) settings.document = nlohmann::json::object();
  // There is no typed field for this key. It reaches the file because save_settings starts from
  // the document.
  settings.document[std::string(kRunCloudDatabasesKey)] = (byte & kRunCloudDatabasesOn) != 0;
  return true;
}

}  // namespace haldora::app
