#pragma once
// The one map tile service of the whole program, its file Map.json in the
// data folder and the process-wide copy every map reads. Readers are the
// GUI thread and both tile workers; only the settings window writes, and
// after it has replaced the copy it raises map_settings_generation() so that
// every map drops the tiles it holds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "haldora/map/tiles.hpp"

namespace haldora::map {

// In this order; the name is what Map.json stores.
enum class MapProvider : std::uint8_t { OpenStreetMap = 0, OpenFreeMap = 1, Tianditu = 2, Custom = 3 };

inline constexpr MapProvider kProviders[] = {MapProvider::OpenStreetMap, MapProvider::OpenFreeMap,
                                             MapProvider::Tianditu, MapProvider::Custom};

std::string_view provider_name(MapProvider provider);
// Exact names only: "OpenStreetMap" is not "openstreetmap".
std::optional<MapProvider> provider_from_name(std::string_view name);

struct MapSettings {
  MapProvider provider = MapProvider::OpenFreeMap;
  std::string key;          // the service key, as typed; never logged
  std::string url;          // the custom address template, as typed
  std::string attribution;  // the credit line of the custom service
  friend bool operator==(const MapSettings&, const MapSettings&) = default;
};

inline constexpr std::string_view kMapSettingsFile = "Map.json";

// Map.json's content: a root that is not an object, or text that is not
// JSON, gives the defaults; a value that is not a string counts as absent.
MapSettings parse_map_settings(std::string_view json);
// Keys in name order (attribution, key, provider, url), two-space indent.
std::string map_settings_json(const MapSettings& settings);

// The two conditions the maps report for settings that cannot fetch tiles;
// shown untranslated, as they stand.
inline constexpr std::string_view kTiandituKeyMessage =
    "Tianditu needs a key (File \xE2\x86\x92 Settings \xE2\x86\x92 Language and display)";
inline constexpr std::string_view kCustomAddressMessage =
    "The custom map address needs {z}, {x} and {y} (File \xE2\x86\x92 Settings \xE2\x86\x92 Language and display)";
std::optional<std::string_view> map_settings_problem(const MapSettings& settings);

// What storing edited settings did.
struct MapSettingsStored {
  bool changed = false;  // the settings differed: the copy was replaced and the generation raised
  // A failed folder creation or write: the file's path and the system's text.
  std::optional<std::filesystem::path> failed_path;
  std::string failure;
};

// The settings copy of one process and the folder its file lives in.
class MapSettingsCache {
 public:
  using FolderFn = std::function<std::optional<std::filesystem::path>()>;
  explicit MapSettingsCache(FolderFn folder, std::atomic<std::uint64_t>* generation = &map_settings_generation())
      : folder_(std::move(folder)), generation_(generation) {}

  // A copy of the settings in force; the file is read on the first call
  // only. Never fails.
  MapSettings load();
  // Equal settings change nothing. Otherwise the copy is replaced, the
  // generation raised, and Map.json written (owner-only: it holds the key)
  // through a temporary file; the new settings stay in force when the
  // write fails.
  MapSettingsStored store(const MapSettings& edited);
  // Forgets the copy; the next load reads the file in `folder`.
  void reset(FolderFn folder);

 private:
  FolderFn folder_;
  std::atomic<std::uint64_t>* generation_;
  std::shared_mutex mutex_;
  std::optional<MapSettings> cached_;
};

// The process's cache, over the program's data folder.
MapSettingsCache& process_map_settings();
MapSettings load_map_settings();
MapSettingsStored store_map_settings(const MapSettings& edited);

// Points the process's cache at another folder and forgets what it read
// (tests, and set-ups with a data folder of their own).
void use_map_settings_folder(std::optional<std::filesystem::path> folder);

}  // namespace haldora::map
