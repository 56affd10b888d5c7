/*
 * Prepares the sending of a built configuration to one logger's folder in a bucket, and finds out
 * which configuration that logger runs at present. run_on_cloud_job checks the folder name, builds
 * the binary configuration, gathers the linked bus databases and then searches the bucket, which
 * it only reads. Each way through the job sends one message: a text that says why it stopped, or a
 * plan with the publish request and the search's answer. Missing databases and a failed search do
 * not stop the job; they travel in the plan as notes or as a reason.
 */
#include "cloud_sync/run_on_cloud.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "cloud_browser/data.hpp"
#include "cloud_browser/listing.hpp"
#include "haldora/common/files.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/answers.hpp"
#include "haldora_services/s3/bucket.hpp"
#include "platform/temp_file.hpp"
#include "project/from_log.hpp"
#include "platform/temp_folder.hpp"

namespace haldora::cloud_sync {

namespace {

namespace s3 = haldora_services::s3;
namespace cp = haldora_services::cloud_pending;
using common::CloudLogObject;

// Size of the first request for a log's head. A log no larger than this is fetched whole.
constexpr std::uint64_t kHeadBytes = 65536;
// Upper bound of the second request, whatever length the log announces.
constexpr std::uint64_t kHeadLimit = 4194304;
constexpr std::size_t kDayLimit = 7;
// With five logs a day the count goes 5, 10, 15: at 10 another day is still listed, at 15 the
// listing stops.
constexpr std::size_t kEntryLimit = 11;  // stop once more are collected
constexpr std::size_t kLogCandidates = 12;
constexpr std::string_view kSideType = "text/plain";

// `tail` must be given in lower case, since only the letters of `text` are folded, and only A to
// Z. "Bus.DBC" ends with ".dbc"; a tail of ".DBC" would match nothing.
bool ends_with_ignore_case(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// The result points into the caller's text and must not outlive it. A text of blanks alone gives
// an empty view.
std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The name must match exactly, and the first of several equal names wins. The pointer is into
// `library`, so it holds only while that vector is left unchanged; null means no such entry.
const LibraryFileEntry* find_entry(const std::vector<LibraryFileEntry>& library, std::string_view name) {
  for (const LibraryFileEntry& e : library)
    if (e.name == name) return &e;
  return nullptr;
}

// The whole file at `path`, or the reason it cannot be had.
std::expected<std::vector<std::uint8_t>, std::string> read_source(const std::string& path) {
  // Asked before opening, so that its more exact reason reaches the note instead of the plain
  // "cannot be read".
  if (auto found = cp::locate_original_file(path); !found) return std::unexpected(std::move(found.error()));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(path + " cannot be read");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(path + " cannot be read");
  return bytes;
}

// Adds at most one database file per bus to the request. Whatever keeps a linked file out becomes
// a note, never an error, so one bad link does not hold up the others or the configuration itself.
// A bus without links adds neither file nor note.
void add_side_files(const RunOnCloudRequest& request, project::PublishRequest& publish) {
  for (std::uint8_t n = 0; n < 4; ++n) {
    const std::string dbc_name = fmt::format("dbc_can{}.dbc", n);
    const auto can = cp::bus_database_names(request.links, false, n);
    if (can.size() > 1) {
      publish.database_notes.push_back(
          fmt::format("CAN {}: {} DBC files are linked, but the converter takes one per bus, so {} is not written.",
                      n, can.size(), dbc_name));
    } else if (can.size() == 1) {
      const LibraryFileEntry* entry = find_entry(request.dbc_library, can.front());
      if (entry == nullptr) {
        publish.database_notes.push_back(
            fmt::format("CAN {}: {} is not in the library, so {} is not written.", n, can.front(), dbc_name));
      } else if (!trim(entry->path).empty() && !ends_with_ignore_case(entry->path, ".dbc")) {
        publish.database_notes.push_back(
            fmt::format("CAN {}: {} is not a DBC file, so {} is not written.", n, entry->path, dbc_name));
      } else if (auto bytes = read_source(entry->path); !bytes) {
        // A blank path is an unknown file rather than a file of another kind.
        publish.database_notes.push_back(fmt::format("CAN {}: {} is not written: {}.", n, dbc_name, bytes.error()));
      } else {
        publish.database_files.push_back({dbc_name, std::move(*bytes), std::string(kSideType)});
      }
    }

    const auto lin = cp::bus_database_names(request.links, true, n);
    if (lin.size() > 1) {
      publish.database_notes.push_back(fmt::format(
          "LIN {}: {} LDF files are linked, but the converter takes one per bus, so none is written.", n, lin.size()));
    } else if (lin.size() == 1) {
      const LibraryFileEntry* entry = find_entry(request.ldf_library, lin.front());
      if (entry == nullptr) {
        publish.database_notes.push_back(
            fmt::format("LIN {}: {} is not in the library, so it is not written.", n, lin.front()));
        continue;
      }
      // The extension is kept in the name written, so a database of bus 1 that ends in ".JSON"
      // goes out as "ldf_lin1.json".
      std::string_view extension;
      if (ends_with_ignore_case(entry->path, ".ldf")) {
        extension = "ldf";
      } else if (ends_with_ignore_case(entry->path, ".json")) {
        extension = "json";
      } else {
        publish.database_notes.push_back(
            fmt::format("LIN {}: {} is not an LDF file, so it is not written.", n, entry->path));
        // Moving on to the next bus is right only because the LIN part ends the loop's body. The
        // CAN part above uses an else-if chain instead, as a continue there would skip the LIN bus
        // of the same number.
        continue;
      }
      const std::string ldf_name = fmt::format("ldf_lin{}.{}", n, extension);
      if (auto bytes = read_source(entry->path); !bytes) {
        publish.database_notes.push_back(fmt::format("LIN {}: {} is not written: {}.", n, ldf_name, bytes.error()));
      } else {
        publish.database_files.push_back({ldf_name, std::move(*bytes), std::string(kSideType)});
      }
    }
  }
}

// Gives the tail of a log's description, such as ", started 05/03/2024 14:07", or nothing for a
// log without a start time, so the caller can append it unconditionally.
std::string start_text(const std::optional<std::chrono::sys_seconds>& start) {
  if (!start) return {};
  const std::time_t seconds = start->time_since_epoch().count();
  std::tm parts{};
  gmtime_r(&seconds, &parts);  // the logger's local time, kept as if it were UTC
  char out[32];
  const std::size_t n = std::strftime(out, sizeof out, "%d/%m/%Y %H:%M", &parts);
  return ", started " + std::string(out, n);
}

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// One configuration the logger may run, loaded or not.
struct Candidate {
  // Holds the reason in place of the project when loading failed, so that failures pass through
  // the same selection as successes.
  std::expected<Project, std::string> project;
  std::string source;
};

// Heads of the logger's logs go into one owner-only folder of the job's
// own, which is removed with everything in it when the job is done.
class HeadFolder {
 public:
  explicit HeadFolder(std::filesystem::path parent) : parent_(std::move(parent)) {}
  // A copy would remove the folder while the other object still uses it.
  HeadFolder(const HeadFolder&) = delete;
  HeadFolder& operator=(const HeadFolder&) = delete;
  ~HeadFolder() {
    if (folder_) {
      // The error code overload keeps remove_all from throwing file system errors out of the
      // destructor; a folder that cannot be removed is left behind silently.
      std::error_code ignored;
      std::filesystem::remove_all(*folder_, ignored);
    }
  }

  // The folder, made on first use.
  std::expected<std::filesystem::path, std::string> path() {
    // Later logs share the folder of the first one. A search that ends before it loads a log makes
    // no folder at all.
    if (folder_) return *folder_;
    std::filesystem::path parent = parent_;
    if (parent.empty()) {
      auto temp = platform::folders::temp_folder();
      if (!temp) return std::unexpected(std::move(temp.error()));
      parent = std::move(*temp);
    }
    auto made = platform::temp_file::create_folder(parent, ".haldora-cloud-config-");
    if (!made) {
      // An error number of 0 means that no system call is to blame, so the fixed text stands in
      // for a system message.
      return std::unexpected(made.error().error == 0 ? std::string(platform::temp_file::kTooManyText)
                                                     : system_error_text(made.error().error));
    }
    folder_ = *made;
    return *folder_;
  }

 private:
  std::filesystem::path parent_;
  std::optional<std::filesystem::path> folder_;
};

// The log's first bytes: enough for its configuration area as its first
// four bytes announce it.
std::expected<std::vector<std::uint8_t>, std::string> fetch_head(const s3::S3Client& client,
                                                                 const CloudLogObject& entry) {
  std::expected<std::vector<std::uint8_t>, std::string> head =
      entry.size <= kHeadBytes ? s3::get(client, entry.key) : s3::get_object_start(client, entry.key, kHeadBytes);
  // A failure, or a log too short to hold the length, goes back as it is; the opener then judges
  // the short file.
  if (!head || head->size() < 4) return head;
  // The length is stored lowest byte first: 00 00 02 00 reads as 131072. Each byte is widened
  // before the shift, because a byte of 128 or more shifted by 24 does not fit a signed int.
  const std::uint32_t announced = static_cast<std::uint32_t>((*head)[0]) |
                                  (static_cast<std::uint32_t>((*head)[1]) << 8) |
                                  (static_cast<std::uint32_t>((*head)[2]) << 16) |
                                  (static_cast<std::uint32_t>((*head)[3]) << 24);
  // For that length and a large log the need is 131072 + 1028 = 132100 bytes, more than the first
  // 65536, so the head is fetched again from the start. A log of 50000 bytes was fetched whole,
  // and its need is cut to 50000, so no second request follows.
  const std::uint64_t need = head_bytes_needed(announced, entry.size);
  if (need > head->size()) return s3::get_object_start(client, entry.key, need);
  return head;
}

// Brings a log's head to disk, since the opener takes a path, and loads the project from it. The
// opener sees a file that may be cut off after the configuration area.
std::expected<Project, std::string> load_log(const s3::S3Client& client, const CloudLogObject& entry,
                                             HeadFolder& folder, const LogOpener& open_log) {
  auto head = fetch_head(client, entry);
  if (!head) return std::unexpected(std::move(head.error()));
  // This name serves the messages, and its front part serves the file: for process 4321 and a log
  // "a.log" the file's name starts with "haldora-cloud-config-4321-", followed by the random part
  // and "-a.log".
  const std::string file_name = fmt::format("haldora-cloud-config-{}-{}", ::getpid(), entry.file_name);
  auto where = folder.path();
  if (!where) return std::unexpected(fmt::format("{}: {}", file_name, where.error()));
  // The random part keeps two heads of the same name apart; the name ends
  // as the log's does, so that the reader knows an encrypted one.
  auto file = platform::temp_file::TempFile::create(*where, file_name.substr(0, file_name.size() - entry.file_name.size()),
                                                    "-" + entry.file_name);
  if (!file) return std::unexpected(fmt::format("{}: {}", file_name, file.error()));
  std::size_t written = 0;
  // A single write may take fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from what was written.
  while (written < head->size()) {
    const ssize_t n = ::write(file->fd(), head->data() + written, head->size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("{}: {}", file_name, system_error_text(errno)));
    }
    written += static_cast<std::size_t>(n);
  }
  // `file` stays in scope until the opener has returned. The bytes went straight to the
  // descriptor, so no stream buffer needs flushing first.
  return open_log(file->path());
}

// Finds the configuration the logger runs; the reason when it is not known.
std::variant<project::LoggerConfiguration, std::string> find_logger_configuration(const RunOnCloudRequest& request) {
  const cloud_browser::CloudLoggerPick& pick = request.target.pick;
  auto client = s3::client_from_settings(pick.account);
  if (!client) return std::move(client.error());
  const auto lister = cloud_browser::cloud_lister(*client);
  auto listing = lister->list_folder(pick.folder + "/");
  if (!listing) return std::move(listing.error());
  const cloud_browser::Days days = cloud_browser::sorted_name_numbers(listing->folders);

  std::vector<CloudLogObject> entries;
  std::size_t listed = 0;
  // Walks the sorted days from the last one back, and stops at seven days or once enough logs are
  // collected, which bounds the number of requests.
  for (auto day = days.rbegin(); day != days.rend() && listed < kDayLimit && entries.size() <= kEntryLimit; ++day) {
    ++listed;
    auto objects = lister->list_objects(cloud_browser::day_prefix(pick.folder, *day));
    // One day that cannot be listed ends the whole search with its reason, even if other days gave
    // logs.
    if (!objects) return std::move(objects.error());
    auto logs = cloud_browser::sorted_object_list(pick.folder, *objects);
    std::move(logs.begin(), logs.end(), std::back_inserter(entries));
  }

  const LogOpener open_log = request.open_log ? request.open_log : [codec = request.codec](const std::filesystem::path& p) {
    return project::project_from_log(p, *codec);
  };
  const std::optional<std::string>& reported = pick.config_guid;
  std::optional<Candidate> fallback;
  std::optional<std::string> first_failure;
  // A candidate that loaded is taken at once when it is the reported
  // configuration, or, without a report, when it is the first log.
  const auto consider = [&](Candidate candidate, bool is_log) -> std::optional<project::LoggerConfiguration> {
    if (!candidate.project) {
      // Only the first reason is kept; it is reported when no candidate loads.
      if (!first_failure) first_failure = candidate.project.error();
      return std::nullopt;
    }
    const bool matches =
        reported && cp::same_guid(cp::guid_text(std::span<const std::uint8_t, 16>(candidate.project->uuid)), *reported);
    if (matches || (!reported && is_log)) {
      // Copied out first, because the project is moved from in the next line.
      const auto guid = candidate.project->uuid;
      return project::LoggerConfiguration{std::move(*candidate.project), guid, std::move(candidate.source)};
    }
    // Reached only with a reported identifier, since without one the first log that loads is taken
    // above. It keeps the earliest candidate that loaded but did not match.
    if (!fallback) fallback = std::move(candidate);
    return std::nullopt;
  };

  // Skipped without a report, as there would be nothing to compare the file with. A file that
  // cannot be fetched is passed over without recording a reason; one that cannot be read counts as
  // a failure.
  if (reported && request.codec) {
    if (auto copy = s3::get(*client, pick.folder + "/config.zvc")) {
      Candidate candidate{std::unexpected(std::string()),
                          "the configuration it reports running (config.zvc in the bucket)"};
      auto built = haldora_model::project::from_cloud_config(*copy, *request.codec);
      if (built) candidate.project = std::move(*built); else candidate.project = std::unexpected(built.error().text());
      if (auto taken = consider(std::move(candidate), false)) return std::move(*taken);
    }
  }

  std::vector<const CloudLogObject*> logs;
  // The pointers refer into `entries`, which must not grow from here on.
  for (const CloudLogObject& e : entries)
    if (!common::is_zve_path(e.file_name) && logs.size() < kLogCandidates) logs.push_back(&e);
  // When the filter leaves nothing, the first entry is tried after all, so the answer is its
  // configuration or the reason it cannot be loaded, not the claim that there are no logs.
  if (logs.empty() && !entries.empty()) logs.push_back(&entries.front());

  // Declared outside the loop so that all heads share one folder, which is removed on every return
  // below.
  HeadFolder heads(request.temp_parent);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const CloudLogObject& entry = *logs[i];
    Candidate candidate{load_log(*client, entry, heads, open_log),
                        fmt::format("{} ({}{})", i == 0 ? "its newest log" : "its newest log recorded with that configuration",
                                    entry.file_name, start_text(entry.start_time))};
    if (auto taken = consider(std::move(candidate), true)) return std::move(*taken);
  }
  if (fallback) {
    // The identifier handed on is that of the project loaded, not the one reported.
    const auto guid = fallback->project->uuid;
    return project::LoggerConfiguration{std::move(*fallback->project), guid, std::move(fallback->source)};
  }
  if (first_failure) return std::move(*first_failure);
  return fmt::format("{} has no logs in {} yet, so only its configuration's name is known.", pick.serial,
                     trim(pick.account.bucket));
}

}  // namespace

std::uint64_t head_bytes_needed(std::uint32_t announced, std::uint64_t size) {
  // The sum is made in 64 bits: an announced 4294967295 gives 4294968323 and is then capped at
  // 4194304, where 32 bits would wrap round to 1027.
  const std::uint64_t need = std::min<std::uint64_t>(static_cast<std::uint64_t>(announced) + 1028, kHeadLimit);
  return std::min(need, size);
}

// Lists one link for each filled database slot of the CAN, CAN FD and LIN interfaces. The name in
// a link is the one add_side_files looks up in the two libraries below, so all three functions
// must use the same field.
std::vector<cp::DatabaseLink> database_links(const Project& project) {
  std::vector<cp::DatabaseLink> links;
  for (const auto& interface : project.interfaces) {
    using haldora_model::project::InterfaceKind;
    const bool can = interface.kind == InterfaceKind::Can || interface.kind == InterfaceKind::CANFD;
    const bool lin = interface.kind == InterfaceKind::Lin;
    if (!can && !lin) continue;
    for (const auto& slot : interface.databases) {
      if (!slot.database || slot.database->FileNameSerialized.empty()) continue;
      // 1 marks LIN, 0 both kinds of CAN.
      links.push_back({static_cast<std::uint8_t>(lin ? 1 : 0), interface.index, slot.database->FileNameSerialized});
    }
  }
  return links;
}

std::vector<LibraryFileEntry> dbc_library(const Project& project) {
  std::vector<LibraryFileEntry> out;
  for (const auto& d : project.dbc_databases) out.push_back({d.record.FileNameSerialized, d.record.FileName});
  return out;
}

std::vector<LibraryFileEntry> ldf_library(const Project& project) {
  std::vector<LibraryFileEntry> out;
  for (const auto& l : project.ldf_files) out.push_back({l.record.FileNameSerialized, l.record.FileName});
  return out;
}

// The request is taken by value, so the job owns all it refers to while it runs. The cheap checks
// come first and the bucket is searched last, so a configuration that cannot be built costs no
// requests.
void run_on_cloud_job(RunOnCloudRequest request, project::JobSender& sender) {
  const cloud_browser::CloudLoggerPick& pick = request.target.pick;
  if (!s3::is_logger_folder_name(pick.folder)) {
    // The job's thread runs in English: the sentence is written out where
    // it is shown.
    (void)sender.send(project::JobMessage(
        i18n::Text::trf("\"{}\" is not a logger folder (…_SN and 7 digits).", pick.folder)));
    return;
  }
  // Both the pointer and the function it points to may be empty.
  if (!request.builder || !*request.builder) {
    (void)sender.send(project::JobMessage(
        i18n::Text::trf("Building the configuration failed: {}", i18n::Text::tr("no configuration builder"))));
    return;
  }
  auto built = (*request.builder)(request.project, request.option);
  if (!built) {
    (void)sender.send(project::JobMessage(i18n::Text::trf("Building the configuration failed: {}", built.error())));
    return;
  }
  if (built->zvc.empty()) {
    (void)sender.send(project::JobMessage(
        i18n::Text::tr("The configuration could not be built as a binary file, so there is nothing to send.")));
    return;
  }

  project::RunOnCloudPlan plan;
  plan.target = request.target;
  project::PublishRequest& publish = plan.publish;
  publish.account = pick.account;
  publish.bucket = std::string(trim(pick.account.bucket));
  publish.folder = pick.folder;
  add_side_files(request, publish);
  // The databases are read and their notes written whatever this flag says; it goes along in the
  // request.
  publish.include_databases = request.include_databases;
  if (!built->name.empty()) publish.configuration_name = built->name;
  // Must come before the bytes are moved into `files` below. Without an identifier `guid` stays
  // unset and the record gets an empty one.
  if (auto id = haldora_services::imu::zvc::config_identifier(built->zvc))
    publish.guid = cp::guid_text(std::span<const std::uint8_t, 16>(*id));
  publish.record = cp::PendingKind::config(built->name, publish.guid.value_or(std::string()));
  publish.files.push_back({"config.zvc", std::move(built->zvc), "application/octet-stream"});

  // A search that fails leaves its reason here as text, and the plan is still sent.
  plan.logger_configuration = find_logger_configuration(request);
  (void)sender.send(project::JobMessage(project::ProjectJobResult(project::job_result::RunOnCloudReady{std::move(plan)})));
}

}  // namespace haldora::cloud_sync
