#include "haldora_services/cloud_pending.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "haldora_model/firmware_limits.hpp"
#include "haldora_model/project/sha256.hpp"
#include "haldora_services/s3/bucket.hpp"
#include "platform/atomic_file.hpp"
#include "text.hpp"

namespace haldora_services::cloud_pending {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::optional<UtcTime> read_time(const json& entry, const char* member) {
  const auto it = entry.find(member);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return fenwyr_core::date::parse_rfc3339(it->get_ref<const std::string&>());
}

std::optional<std::string> read_text(const json& entry, const char* member) {
  const auto it = entry.find(member);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<PendingPublication> read_pending_entry(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto kind = read_text(element, "kind");
  if (!kind) return std::nullopt;
  PendingPublication p;
  const auto name = read_text(element, "name");
  if (!name) return std::nullopt;
  if (*kind == "firmware") {
    p.kind = PendingKind::firmware(*name);
  } else if (*kind == "config") {
    const auto guid = read_text(element, "guid");
    if (!guid) return std::nullopt;
    p.kind = PendingKind::config(*name, *guid);
  } else {
    return std::nullopt;
  }
  auto bucket = read_text(element, "bucket");
  auto folder = read_text(element, "folder");
  const auto sent = read_time(element, "sent_at");
  if (!bucket || !folder || !sent) return std::nullopt;
  p.bucket = std::move(*bucket);
  p.folder = std::move(*folder);
  p.sent_at = *sent;
  p.applied_at = read_time(element, "applied_at");
  return p;
}

// The entries, or nothing when the text is not a list file at all (not
// JSON, or without a "sent" array), which the store keeps aside.
std::optional<std::vector<PendingPublication>> parse_list(std::string_view bytes) {
  const json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto sent = doc.find("sent");
  if (sent == doc.end() || !sent->is_array()) return std::nullopt;
  std::vector<PendingPublication> out;
  for (const auto& element : *sent) {
    if (auto p = read_pending_entry(element)) out.push_back(std::move(*p));
  }
  return out;
}

std::string_view trimmed(std::string_view s) { return detail::trim(s); }

// --- The store ---

struct Store {
  std::mutex path_mutex;
  std::optional<fs::path> path;  // under path_mutex
  std::mutex list_mutex;
  std::optional<std::vector<PendingPublication>> list;  // under list_mutex; nothing: not loaded
  bool keep_bad_file = false;                           // under list_mutex
};

Store& store() {
  static Store s;
  return s;
}

std::optional<fs::path> path_copy(Store& s) {
  std::lock_guard lock(s.path_mutex);
  return s.path;
}

// Caller holds the list mutex.
std::vector<PendingPublication>& loaded(Store& s) {
  if (!s.list) {
    s.list.emplace();
    s.keep_bad_file = false;
    if (const auto path = path_copy(s)) {
      if (const auto bytes = platform::atomic_file::read_file(*path)) {
        if (auto list = parse_list(*bytes)) {
          *s.list = std::move(*list);
        } else {
          s.keep_bad_file = true;
        }
      }
    }
  }
  return *s.list;
}

// Caller holds the list mutex. Failures leave the change in memory only.
void save(Store& s) {
  const auto path = path_copy(s);
  if (!path || !s.list) return;
  std::error_code ec;
  if (path->has_parent_path()) fs::create_directories(path->parent_path(), ec);
  if (s.keep_bad_file) {
    // A file that did not read as the list is kept beside it before being
    // replaced; while it cannot be kept, it is not replaced either.
    fs::path bad = *path;
    bad += ".bad";
    if (fs::exists(*path, ec)) {
      fs::copy_file(*path, bad, fs::copy_options::overwrite_existing, ec);
      if (ec) return;
    }
    s.keep_bad_file = false;
  }
  (void)write_file_atomically(*path, pending_file_text(*s.list));
}

std::string hex_digits(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
    else if (c >= 'a' && c <= 'f') out.push_back(c);
    else if (c >= 'A' && c <= 'F') out.push_back(static_cast<char>(c - 'A' + 'a'));
  }
  return out;
}

bool ends_with_guid(std::string_view found_digits, std::string_view expected, std::string_view swapped) {
  if (found_digits.size() < 32) return false;
  return found_digits.ends_with(expected) || found_digits.ends_with(swapped);
}

}  // namespace

std::vector<PendingPublication> parse_pending_file(std::string_view bytes) {
  return parse_list(bytes).value_or(std::vector<PendingPublication>{});
}

std::string pending_file_text(std::span<const PendingPublication> list) {
  json sent = json::array();
  for (const auto& p : list) {
    json e = json::object();
    e["applied_at"] = p.applied_at ? json(fenwyr_core::date::format_rfc3339(*p.applied_at)) : json(nullptr);
    e["bucket"] = p.bucket;
    e["folder"] = p.folder;
    e["guid"] = p.kind.type == PendingKind::Type::Config ? p.kind.guid : std::string();
    e["kind"] = std::string(p.kind.json_text());
    e["name"] = p.kind.name;
    e["sent_at"] = fenwyr_core::date::format_rfc3339(p.sent_at);
    sent.push_back(std::move(e));
  }
  json doc = json::object();
  doc["sent"] = std::move(sent);
  // Texts that are not UTF-8 are written with U+FFFD instead of failing.
  return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes) {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  platform::atomic_file::TempNaming naming;
  naming.max_attempts = 65536;
  naming.next_name = [](std::size_t) {
    std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name.push_back(kChars[pick(rng)]);
    return name;
  };
  auto file = platform::atomic_file::AtomicFile::create(path, platform::atomic_file::FileMode::Normal, naming);
  if (!file) {
    if (file.error() == std::errc::file_exists) return std::unexpected("too many temporary files exist");
    return std::unexpected(file.error().message());
  }
  if (auto w = file->write(bytes); !w) return std::unexpected(w.error().message());
  if (auto c = file->commit(); !c) return std::unexpected(c.error().message());
  return {};
}

void set_pending_file_path(std::optional<fs::path> path) {
  auto& s = store();
  std::lock_guard list_lock(s.list_mutex);
  {
    std::lock_guard path_lock(s.path_mutex);
    s.path = std::move(path);
  }
  s.list.reset();
  s.keep_bad_file = false;
}

std::optional<fs::path> pending_file_path() { return path_copy(store()); }

std::vector<PendingPublication> pending_for_target(std::string_view bucket, std::string_view folder) {
  auto& s = store();
  const auto b = trimmed(bucket);
  std::vector<PendingPublication> out;
  std::lock_guard lock(s.list_mutex);
  for (const auto& p : loaded(s)) {
    if (p.bucket == b && p.folder == folder) out.push_back(p);
  }
  std::stable_sort(out.begin(), out.end(), [](const PendingPublication& a, const PendingPublication& b) {
    return a.kind.json_text() < b.kind.json_text();
  });
  return out;
}

void record_publication(std::string_view bucket, std::string folder, PendingKind kind) {
  auto& s = store();
  const std::string b(trimmed(bucket));
  std::lock_guard lock(s.list_mutex);
  auto& list = loaded(s);
  std::erase_if(list, [&](const PendingPublication& p) {
    return p.bucket == b && p.folder == folder && p.kind.type == kind.type;
  });
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  list.push_back({b, std::move(folder), std::move(kind), now, std::nullopt});
  save(s);
}

std::size_t mark_applied(std::string_view bucket, std::string_view folder, const LoggerStatus& status) {
  auto& s = store();
  const auto b = trimmed(bucket);
  const auto when = status.reported_at.value_or(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  std::optional<std::vector<std::uint32_t>> reported_version;
  if (status.firmware_version) reported_version = haldora_model::firmware_limits::version_numbers(*status.firmware_version);
  std::size_t marked = 0;
  std::lock_guard lock(s.list_mutex);
  for (auto& p : loaded(s)) {
    if (p.bucket != b || p.folder != folder || p.applied_at) continue;
    bool applied = false;
    if (p.kind.type == PendingKind::Type::Config) {
      applied = status.config_guid && same_guid(*status.config_guid, p.kind.guid);
    } else if (reported_version) {
      const auto wanted = haldora_model::firmware_limits::version_numbers(p.kind.name);
      applied = wanted && *wanted == *reported_version;
    }
    if (!applied) continue;
    p.applied_at = std::max(when, p.sent_at);
    ++marked;
  }
  if (marked > 0) save(s);
  return marked;
}

bool same_guid(std::string_view found, std::string_view expected) {
  const auto want = hex_digits(expected);
  if (want.size() != 32) return false;
  std::string swapped;
  for (const auto& [from, len] : {std::pair<std::size_t, std::size_t>{0, 8}, {8, 4}, {12, 4}}) {
    for (std::size_t i = from + len; i > from; i -= 2) swapped.append(want, i - 2, 2);
  }
  swapped.append(want, 16, 16);
  if (ends_with_guid(hex_digits(found), want, swapped)) return true;
  // An object name such as "config_<GUID>.zvc" ends in the hexadecimal
  // digit of its extension; the name without its last extension is tried.
  const auto dot = found.rfind('.');
  return dot != std::string_view::npos && ends_with_guid(hex_digits(found.substr(0, dot)), want, swapped);
}

std::string guid_text(std::span<const std::uint8_t, 16> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::vector<s3::UploadItem> firmware_upload_files(std::span<const std::uint8_t> image) {
  const auto digest = haldora_model::project::sha256(image);
  std::vector<s3::UploadItem> out;
  out.push_back({"firmware.bin", {image.begin(), image.end()}, "application/octet-stream"});
  out.push_back({"firmware.sha", {digest.begin(), digest.end()}, "application/octet-stream"});
  return out;
}

bool sent_within_a_day(std::optional<std::chrono::system_clock::time_point> sent_at,
                       std::chrono::system_clock::time_point now) {
  if (!sent_at) return true;
  return now - *sent_at <= std::chrono::seconds(86400);
}

PublishReport publish_report(PublishRequest request) {
  PublishReport report;
  report.folder = request.folder;
  auto client = s3::client_from_settings(request.account);
  if (!client) {
    report.error = std::move(client.error());
    return report;
  }
  report.bucket = client->bucket;
  std::vector<const s3::UploadItem*> order;
  if (request.include_databases) {
    for (const auto& item : request.database_files) order.push_back(&item);
  }
  for (const auto& item : request.files) order.push_back(&item);

  for (const auto* item : order) {
    const std::string key = request.folder + "/" + item->name;
    const auto put = s3::put_object(*client, key, item->body, item->content_type, std::chrono::system_clock::now());
    if (!put) {
      report.failed_key = key;
      report.error = put.error();
      return report;
    }
    report.written.push_back(item->name);
  }
  report.ok = true;
  if (request.record) record_publication(client->bucket, request.folder, std::move(*request.record));
  return report;
}

std::expected<std::string, std::string> publish_text(const PublishReport& report) {
  if (report.ok) {
    const std::string count =
        report.written.size() == 1 ? "1 file" : std::to_string(report.written.size()) + " files";
    return "Published " + count + " to bucket \"" + report.bucket + "\", folder " + report.folder + "/.";
  }
  if (!report.failed_key) return std::unexpected(report.error);
  std::string text = "Publishing " + *report.failed_key + " failed. " + report.error + "\n\n";
  if (report.written.empty()) {
    text += "Nothing was written.";
  } else {
    text += "Already written: ";
    for (std::size_t i = 0; i < report.written.size(); ++i) {
      if (i > 0) text += ", ";
      text += report.written[i];
    }
    text += ".";
  }
  return std::unexpected(std::move(text));
}

std::expected<std::string, std::string> publish_to_bucket(PublishRequest request) {
  return publish_text(publish_report(std::move(request)));
}

std::vector<std::string> bus_database_names(std::span<const DatabaseLink> links, bool lin, std::uint8_t bus) {
  const std::uint8_t kind = lin ? 1 : 0;
  std::vector<std::string> out;
  for (const auto& link : links) {
    if (link.kind == kind && link.bus == bus) out.push_back(link.name);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<FileInfo, std::string> locate_original_file(const std::string& path) {
  if (trimmed(path).empty()) return std::unexpected("its original file is not known");
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::unexpected(path + " is not on this PC any more");
  FileInfo info;
  if (fs::is_regular_file(status)) {
    info.size = fs::file_size(path, ec);
    if (ec) return std::unexpected(path + " is not on this PC any more");
  }
  info.modified = fs::last_write_time(path, ec);
  if (ec) return std::unexpected(path + " is not on this PC any more");
  return info;
}

}  // namespace haldora_services::cloud_pending

namespace haldora_services {

namespace {

// A failure that carries an empty text reads as one that carries none.
std::string or_unknown(std::string_view text) { return text.empty() ? std::string("unknown error") : std::string(text); }

}  // namespace

std::string panic_message(std::exception_ptr failure) {
  if (!failure) return "unknown error";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return or_unknown(e.what());
  } catch (const std::string& s) {
    return or_unknown(s);
  } catch (const char* s) {
    return or_unknown(s ? std::string_view(s) : std::string_view());
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace haldora_services
