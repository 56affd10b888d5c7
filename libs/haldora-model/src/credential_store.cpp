#include "haldora_model/credential_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "fenwyr_files/text.hpp"
#include "haldora_model/project.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"
#include "platform/key_store.hpp"
#include "platform/random.hpp"

namespace haldora_model::credential_store {
namespace {

namespace fs = std::filesystem;
using platform::atomic_file::FileMode;

IoError invalid_input(std::string_view text) {
  return IoError{std::make_error_code(std::errc::invalid_argument), std::string(text)};
}
IoError invalid_data(std::string text) {
  return IoError{std::make_error_code(std::errc::bad_message), std::move(text)};
}

bool blank(const std::optional<std::string>& text) {
  return !text || fenwyr_core::unicode::trim(*text).empty();
}

std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  std::string hex = fenwyr_core::common::bytes_to_hex(bytes);
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return hex;
}

void append_json_string(std::string& out, const std::optional<std::string>& text) {
  if (!text) {
    out += "null";
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const std::string_view s = *text;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = fenwyr_core::utf8::decode_at(s, i);
    i += d.length;
    const char32_t c = d.code_point;
    if (c == U'"' || c == U'\\' || c == U'/') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      fenwyr_core::utf8::append(out, c);
    }
  }
  out += '"';
}

// The registry of folder locks: one lock per folder while some store of it
// lives, found by the folder's absolute, ASCII-lower-cased path.
struct LockRegistry {
  std::mutex mutex;
  std::map<fs::path, std::weak_ptr<std::mutex>> locks;
};

LockRegistry& registry() {
  static LockRegistry* r = new LockRegistry();  // never destroyed: stores may outlive statics
  return *r;
}

fs::path registry_key(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) absolute = folder;
  std::string text = absolute.string();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return fs::path(text);
}

std::shared_ptr<std::mutex> folder_lock(const fs::path& folder) {
  const fs::path key = registry_key(folder);
  auto& reg = registry();
  std::lock_guard hold(reg.mutex);
  std::erase_if(reg.locks, [](const auto& item) { return item.second.expired(); });
  if (auto it = reg.locks.find(key); it != reg.locks.end()) {
    if (auto live = it->second.lock()) return live;
  }
  auto lock = std::make_shared<std::mutex>();
  reg.locks[key] = lock;
  return lock;
}

CredentialKeyEntry entry_of(const nlohmann::json& element) {
  CredentialKeyEntry entry;
  if (!element.is_object()) return entry;
  if (auto it = element.find("Label"); it != element.end() && it->is_string()) entry.label = it->get<std::string>();
  if (auto it = element.find("KeyId"); it != element.end() && it->is_string()) {
    entry.key_id = it->get<std::string>();
  }
  if (auto it = element.find("Active"); it != element.end() && it->is_boolean()) entry.active = it->get<bool>();
  return entry;
}

struct Parsed {
  bool ok = false;
  std::vector<CredentialKeyEntry> entries;
};

Parsed parse_index(std::string_view raw) {
  const std::string text = fenwyr_core::utf8::repair(raw);
  std::string_view rest = text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  nlohmann::json doc = nlohmann::json::parse(rest.begin(), rest.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return {};
  Parsed parsed{true, {}};
  parsed.entries.reserve(doc.size());
  for (const auto& element : doc) parsed.entries.push_back(entry_of(element));
  return parsed;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> DpapiProtector::protect(std::span<const std::uint8_t> bytes,
                                                                          std::string_view entropy) const {
  return accounts::dpapi_transform(bytes, entropy, accounts::Protection::Protect);
}

std::expected<std::vector<std::uint8_t>, IoError> DpapiProtector::unprotect(std::span<const std::uint8_t> bytes,
                                                                            std::string_view entropy) const {
  return accounts::dpapi_transform(bytes, entropy, accounts::Protection::Unprotect);
}

std::optional<CredentialStore> shared_store() {
  fs::path base;
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    base = local;
  } else {
    base = platform::folders::XdgFolders().local_app_data();
  }
  if (base.empty()) return std::nullopt;
  return open_store(base / "FenwyrApps" / "CredentialKeys", std::make_shared<DpapiProtector>());
}

CredentialStore open_store(fs::path folder, std::shared_ptr<const KeyProtector> protector) {
  auto lock = folder_lock(folder);
  return CredentialStore{std::move(folder), std::move(protector), std::move(lock)};
}

std::expected<StoreGuard, IoError> try_lock(const CredentialStore& store) {
  std::unique_lock lock(*store.folder_lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    return std::unexpected(IoError{std::make_error_code(std::errc::operation_would_block), std::string(kBusy)});
  }
  return StoreGuard(std::move(lock));
}

std::expected<std::vector<CredentialKeyEntry>, IoError> load_entries(const fs::path& folder) {
  const fs::path index = folder / kIndexName;
  auto raw = platform::atomic_file::read_file(index);
  if (!raw) {
    if (raw.error() == std::errc::no_such_file_or_directory) return std::vector<CredentialKeyEntry>{};
    return std::unexpected(IoError{raw.error(), {}});
  }
  Parsed parsed = parse_index(*raw);
  if (!parsed.ok) return std::unexpected(invalid_data(index.string() + " could not be read; nothing was changed"));
  return std::move(parsed.entries);
}

std::vector<CredentialKeyEntry> read_entries(const fs::path& folder) {
  auto entries = load_entries(folder);
  return entries ? std::move(*entries) : std::vector<CredentialKeyEntry>{};
}

std::string entries_json(std::span<const CredentialKeyEntry> entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += entries[i].active ? "{\"Active\":true,\"KeyId\":" : "{\"Active\":false,\"KeyId\":";
    append_json_string(out, entries[i].key_id);
    out += ",\"Label\":";
    append_json_string(out, entries[i].label);
    out += '}';
  }
  out += ']';
  return out;
}

std::string key_export_json(const KeyExportFile& file) {
  std::string out = "{\"EncryptedKey\":";
  append_json_string(out, file.encrypted_key);
  out += ",\"Label\":";
  append_json_string(out, file.label);
  out += '}';
  return out;
}

std::expected<void, IoError> save_entries(const fs::path& folder, std::span<const CredentialKeyEntry> entries) {
  return accounts::write_file_atomically(folder / kIndexName, entries_json(entries), FileMode::OwnerOnly);
}

void retain_valid_entries(std::vector<CredentialKeyEntry>& entries) {
  std::erase_if(entries, [](const CredentialKeyEntry& e) { return blank(e.label) || blank(e.key_id); });
}

std::vector<CredentialKeyEntry> list_keys(const fs::path& folder) {
  auto entries = read_entries(folder);
  retain_valid_entries(entries);
  // Sorting positions keeps the entries (with their optional texts) out of
  // the sort's scratch buffer.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return fenwyr_files::text::compare_word_order(*entries[a].label, *entries[b].label) < 0;
  });
  std::vector<CredentialKeyEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

std::optional<CredentialKeyEntry> active_key(const fs::path& folder) {
  auto entries = list_keys(folder);
  if (entries.empty()) return std::nullopt;
  auto it = std::find_if(entries.begin(), entries.end(), [](const CredentialKeyEntry& e) { return e.active; });
  return it != entries.end() ? *it : entries.front();
}

std::string default_label(const fs::path& folder) {
  const auto entries = list_keys(folder);
  for (std::size_t n = 1;; ++n) {
    std::string candidate = "Key" + std::to_string(n);
    const bool taken = std::any_of(entries.begin(), entries.end(),
                                   [&](const CredentialKeyEntry& e) { return same_label(*e.label, candidate); });
    if (!taken) return candidate;
  }
}

bool same_label(std::string_view a, std::string_view b) {
  return fenwyr_core::unicode::to_upper(a) == fenwyr_core::unicode::to_upper(b);
}

std::optional<fs::path> key_file_path(const fs::path& folder, std::string_view key_id) {
  // A key id comes from a file anyone may edit: it must name a file inside
  // the folder and nothing else. NUL is refused too, as the system would cut
  // the name there.
  if (key_id.empty() || key_id == "." || key_id == ".." ||
      key_id.find_first_of(std::string_view("/:\\\0", 4)) != std::string_view::npos) {
    return std::nullopt;
  }
  return folder / (std::string(key_id) + ".bin");
}

std::expected<std::string, IoError> new_key_id() {
  std::array<std::uint8_t, 16> random{};
  if (auto r = platform::random::fill_os_random(random); !r) {
    return std::unexpected(IoError{std::make_error_code(std::errc::io_error), r.error()});
  }
  return to_lower_hex(project::uuid_v4(random));
}

std::expected<CredentialKeyEntry, IoError> add_key(const CredentialStore& store, std::string_view label,
                                                   const Key& key, bool make_active) {
  if (fenwyr_core::unicode::trim(label).empty()) return std::unexpected(invalid_input(kLabelEmpty));
  std::error_code ec;
  fs::create_directories(store.folder, ec);
  // Only this user has any business in the folder of their keys.
  if (!ec) fs::permissions(store.folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(IoError{ec, {}});
  auto entries = load_entries(store.folder);
  if (!entries) return std::unexpected(entries.error());

  auto target = std::find_if(entries->begin(), entries->end(), [&](const CredentialKeyEntry& e) {
    return e.label && same_label(*e.label, label);
  });
  if (target == entries->end()) {
    auto id = new_key_id();
    if (!id) return std::unexpected(id.error());
    entries->push_back({std::string(label), std::move(*id), false});
    target = std::prev(entries->end());
  }
  if (make_active) {
    for (auto& e : *entries) e.active = false;
    target->active = true;
  }
  const auto path = key_file_path(store.folder, target->key_id.value_or(""));
  if (!path) return std::unexpected(invalid_data(std::string(kInvalidKeyId)));

  auto sealed = store.protector->protect(key, kEntropy);
  if (!sealed) return std::unexpected(sealed.error());
  if (auto r = accounts::write_file_atomically(*path, std::span<const std::uint8_t>(*sealed), FileMode::OwnerOnly);
      !r) {
    return std::unexpected(r.error());
  }
  CredentialKeyEntry result = *target;
  if (auto r = save_entries(store.folder, *entries); !r) return std::unexpected(r.error());
  return result;
}

std::expected<void, IoError> remove_key(const CredentialStore& store, std::string_view label) {
  auto entries = load_entries(store.folder);
  if (!entries) return std::unexpected(entries.error());
  retain_valid_entries(*entries);
  auto it = std::find_if(entries->begin(), entries->end(),
                         [&](const CredentialKeyEntry& e) { return same_label(*e.label, label); });
  if (it == entries->end()) return {};
  const CredentialKeyEntry removed = *it;
  entries->erase(it);
  if (auto path = key_file_path(store.folder, *removed.key_id)) {
    if (auto r = accounts::remove_file_if_present(*path); !r) return std::unexpected(r.error());
  }
  const bool any_active =
      std::any_of(entries->begin(), entries->end(), [](const CredentialKeyEntry& e) { return e.active; });
  if (!any_active && !entries->empty()) entries->front().active = true;
  return save_entries(store.folder, *entries);
}

std::optional<std::vector<std::uint8_t>> read_key(const CredentialStore& store, std::string_view label) {
  if (fenwyr_core::unicode::trim(label).empty()) return std::nullopt;
  const auto entries = list_keys(store.folder);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const CredentialKeyEntry& e) { return same_label(*e.label, label); });
  if (it == entries.end() || !it->key_id) return std::nullopt;
  const auto path = key_file_path(store.folder, *it->key_id);
  if (!path) return std::nullopt;
  auto raw = platform::atomic_file::read_file(*path);
  if (!raw) return std::nullopt;
  auto key = store.protector->unprotect(
      std::span(reinterpret_cast<const std::uint8_t*>(raw->data()), raw->size()), kEntropy);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::string read_key_text(const CredentialStore& store, std::string_view label) {
  auto key = read_key(store, label);
  if (!key) return {};
  std::string text = to_lower_hex(*key);
  platform::key_store::wipe(key->data(), key->size());
  return text;
}

}  // namespace haldora_model::credential_store
