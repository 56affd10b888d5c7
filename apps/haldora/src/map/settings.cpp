/*
 * Turns the map service choice into JSON text and back, checks whether it can fetch tiles, and
 * keeps a cached copy that threads read under a shared lock. A load answers from the copy, or else
 * reads the folder's file, parses it and keeps the result. A store compares against that copy,
 * replaces it, raises the generation counter and then writes the file, so a disk failure is
 * reported without undoing the change. The free functions at the end pass their calls to one
 * process-wide cache.
 */
#include "map/settings.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <system_error>

#include "haldora/common/files.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::map {
namespace {

// Indexed by the enumerator's value, so the order must match MapProvider; these strings are also
// what the file stores, so renaming one makes existing files fall back to the default.
constexpr std::string_view kNames[] = {"openstreetmap", "openfreemap", "tianditu", "custom"};

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether the text holds nothing but Unicode white space (invalid bytes are
// not space).
bool blank(std::string_view text) {
  // Decodes one UTF-8 sequence per round: the lead byte gives the length n and the top bits, and
  // each following byte adds six more. C2 A0 gives 0x02, then (0x02 << 6) | 0x20 = 0xA0, a
  // no-break space. Empty text never enters the loop and counts as blank.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0;
    std::size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      n = 4;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is not space; this check also keeps the reads
    // below within bounds.
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!is_unicode_space(c)) return false;
    i += n;
  }
  return true;
}

std::string string_member(const nlohmann::json& root, const char* key) {
  const auto it = root.find(key);
  if (it == root.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// No folder and an unreadable file both give the defaults, which load() then caches like settings
// that were read.
MapSettings read_folder(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return {};
  auto text = platform::atomic_file::read_file(*folder / kMapSettingsFile);
  if (!text) return {};
  return parse_map_settings(*text);
}

}  // namespace

std::string_view provider_name(MapProvider provider) {
  const auto i = static_cast<std::size_t>(provider);
  // A value outside the table gets the name of the default provider.
  return i < std::size(kNames) ? kNames[i] : kNames[1];
}

std::optional<MapProvider> provider_from_name(std::string_view name) {
  for (MapProvider p : kProviders)
    if (provider_name(p) == name) return p;
  return std::nullopt;
}

MapSettings parse_map_settings(std::string_view json) {
  MapSettings settings;
  // With exceptions turned off, bad JSON comes back as a discarded value, tested on the next line.
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return settings;
  // A missing, non-string or unknown name selects OpenFreeMap, while the other three members are
  // still read.
  settings.provider = provider_from_name(string_member(root, "provider")).value_or(MapProvider::OpenFreeMap);
  settings.key = string_member(root, "key");
  settings.url = string_member(root, "url");
  settings.attribution = string_member(root, "attribution");
  return settings;
}

std::string map_settings_json(const MapSettings& settings) {
  // nlohmann's objects keep their keys in name order, which is the file's.
  nlohmann::json root = nlohmann::json::object();
  root["attribution"] = settings.attribution;
  root["key"] = settings.key;
  root["provider"] = std::string(provider_name(settings.provider));
  root["url"] = settings.url;
  // Texts as typed may hold bytes that are not UTF-8: they are replaced
  // rather than refused, so the write still happens.
  return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string_view> map_settings_problem(const MapSettings& settings) {
  if (settings.provider == MapProvider::Tianditu && blank(settings.key)) return kTiandituKeyMessage;
  if (settings.provider == MapProvider::Custom &&
      (settings.url.find("{z}") == std::string::npos || settings.url.find("{x}") == std::string::npos ||
       settings.url.find("{y}") == std::string::npos))
    return kCustomAddressMessage;
  return std::nullopt;
}

MapSettings MapSettingsCache::load() {
  {
    std::shared_lock lock(mutex_);
    if (cached_) return *cached_;
  }
  // Read outside the lock; a concurrent first reader may store its own copy
  // of the same file meanwhile, which this one replaces.
  MapSettings read = read_folder(folder_ ? folder_() : std::nullopt);
  std::unique_lock lock(mutex_);
  cached_ = read;
  return read;
}

MapSettingsStored MapSettingsCache::store(const MapSettings& edited) {
  MapSettingsStored stored;
  // On a first call this load reads the file, so the comparison is with what is stored there.
  if (load() == edited) return stored;
  {
    std::unique_lock lock(mutex_);
    cached_ = edited;
  }
  generation_->fetch_add(1);
  stored.changed = true;
  const std::optional<std::filesystem::path> folder = folder_ ? folder_() : std::nullopt;
  // Without a folder the change holds in memory only, and is reported as changed with no failure.
  if (!folder) return stored;
  const std::filesystem::path file = *folder / kMapSettingsFile;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  // The error code decides, not the return value, which is also false when the folder already
  // exists.
  if (!ec) {
    // Through a temporary file: a write torn by a crash would otherwise
    // leave a file that silently resets the choice at the next start.
    if (auto written = platform::atomic_file::write_file(file, map_settings_json(edited),
                                                         platform::atomic_file::FileMode::OwnerOnly);
        !written)
      ec = written.error();
  }
  if (ec) {
    stored.failed_path = file;
    stored.failure = ec.message();
  }
  return stored;
}

// Does not raise the generation, unlike a store that changes something.
void MapSettingsCache::reset(FolderFn folder) {
  std::unique_lock lock(mutex_);
  folder_ = std::move(folder);
  cached_.reset();
}

MapSettingsCache& process_map_settings() {
  static MapSettingsCache cache([] { return common::app_data_dir(); });
  return cache;
}

MapSettings load_map_settings() { return process_map_settings().load(); }

MapSettingsStored store_map_settings(const MapSettings& edited) { return process_map_settings().store(edited); }

// An empty folder makes the next load give the defaults and keeps stores off the disk.
void use_map_settings_folder(std::optional<std::filesystem::path> folder) {
  process_map_settings().reset([folder] { return folder; });
}

}  // namespace haldora::map
