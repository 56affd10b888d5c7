/*
 * Downloads logs from the logger and saves them as they are, converted, or merged into one file.
 * Unmerged ZVD goes straight to the destinations; everything else is first copied into a private
 * temporary folder and converted or merged from there. Logs that are skipped or can't be converted
 * are sorted out before the logger is asked for anything. An outcome collects what happened to the
 * logs, while an error return discards it and fails the whole transfer. The temporary folder lives
 * as long as the call, so every way out removes it.
 */
#include "sd/transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "haldora_services/rsa_keys.hpp"
#include "kolven_link/socket/download.hpp"
#include "platform/temp_file.hpp"
#include "sd/link_text.hpp"
#include "sd/merge.hpp"
#include "platform/temp_folder.hpp"

namespace haldora::sd::transfer {

namespace {

namespace fs = std::filesystem;
using i18n::Text;

// Looks at the path itself and doesn't follow links, so a symbolic link whose target is gone still
// counts as existing. A status that can't be read counts as not there.
bool exists_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

std::string file_name_of(const fs::path& path) { return kolven_link::sd::file_name_text(path); }

// The private folder of one converting or merging transfer, removed with
// everything in it when the transfer ends.
class TemporaryFolder {
 public:
  static std::expected<TemporaryFolder, std::string> create(const fs::path& root) {
    auto made = platform::temp_file::create_folder(root, ".tmp");
    if (!made) {
      // Error number 0 stands for having run out of names to try, which has a text of its own;
      // other numbers are errno values.
      if (made.error().error == 0) return std::unexpected(std::string(platform::temp_file::kTooManyText));
      return std::unexpected(std::error_code(made.error().error, std::generic_category()).message());
    }
    return TemporaryFolder(std::move(*made));
  }
  // The exchange leaves the source with an empty path, which its destructor skips. A plain move
  // doesn't promise that, and the folder could then be deleted while the new owner still uses it.
  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  TemporaryFolder(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    if (path_.empty()) return;
    // Cleaning up must not throw from a destructor, so a folder that can't be removed is left
    // behind silently.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

kolven_link::Sleeper sleeper_of(const TransferEnvironment& environment) {
  return environment.sleeper ? environment.sleeper : kolven_link::real_sleeper();
}

// Keeps the order of the paths, since download_logs is given logs and targets as two lists that
// belong together by position.
std::vector<kolven_link::socket::DownloadTarget> targets_of(const std::vector<fs::path>& paths) {
  std::vector<kolven_link::socket::DownloadTarget> targets;
  targets.reserve(paths.size());
  for (const fs::path& p : paths) targets.push_back({p, 0});
  return targets;
}

// One conversion of a local copy; the outcome's lists take what it gives.
// The error when it failed and the user did not cancel; nothing else.
std::expected<void, std::string> convert(const fs::path& copy, const fs::path& destination,
                                         const SdDownloadRequest& request, SdTransferProgress& progress,
                                         const platform::key_store::KeyStore& keys, SdTransferOutcome& outcome) {
  const auto stats = logs::export_log(copy, destination, request.conversion_options, std::nullopt,
                                      request.date_time_column, common::conversion_progress(progress), keys);
  if (!stats) return std::unexpected(stats.error());
  outcome.saved.push_back(destination);
  // A damaged log still counts as saved; the note is added only when the reader counted something,
  // that is, when the statistics differ from a fresh set.
  if (*stats != zvd::reader::ReadStats{}) {
    outcome.damage_notes.emplace_back(file_name_of(destination), *stats);
  }
  return {};
}

}  // namespace

// Shortens the full paths of the temporary copies to their file names, because the folder means
// nothing to the user: "/tmp/a/0/log.zvd" becomes "log.zvd".
Text tidy_download_error(const kolven_link::Sentence& error, const std::vector<fs::path>& temporary_paths) {
  return link_text(error, [&](std::string text) {
    for (const fs::path& path : temporary_paths) {
      const std::string shown = path.string();
      // An empty search text is found at every position, so such a path is passed over.
      if (shown.empty()) continue;
      const std::string name = file_name_of(path);
      // The search goes on behind the inserted name. For a path without a folder the name equals
      // the path, and searching from the same place would never end.
      for (std::size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + name.size())) {
        text.replace(at, shown.size(), name);
      }
    }
    return text;
  });
}

TransferResult transfer_logs(kolven_link::LoggerLink& link, const SdDownloadRequest& request,
                             const std::vector<LogRow>& logs, SdTransferProgress& progress,
                             const TransferEnvironment& environment) {
  const bool zvd = request.extension == "zvd";
  // Three logs need three destinations, or one when merged. The check comes first because the code
  // below indexes the destinations without testing the range.
  const std::size_t wanted = request.merge ? 1 : logs.size();
  if (request.destinations.size() != wanted) return std::unexpected(Text::tr(kDestinationMismatch));

  auto reporter = common::sd_download_reporter(progress);
  // No conversion is needed, so existing files and cancelling are left to download_logs and its
  // report is taken over. Encrypted logs pass here without a key.
  if (zvd && !request.merge) {
    set_shared_text(progress, Text::tr("Downloading"));
    auto report = kolven_link::socket::download_logs(link, logs, targets_of(request.destinations), request.overwrite,
                                                     reporter, sleeper_of(environment));
    if (!report) return std::unexpected(link_text(report.error()));
    SdTransferOutcome outcome;
    for (const auto& t : report->downloaded) outcome.saved.push_back(t.path);
    for (const auto& t : report->skipped) outcome.skipped.push_back(t.path);
    outcome.notes = link_texts(report->messages);
    outcome.cancelled = report->cancelled;
    return outcome;
  }

  // Which logs are copied, each with its destination (the merge's one for
  // all of them).
  SdTransferOutcome outcome;
  // Indexes into `logs`. `rows` and `copies` below follow this list, so row k is saved to
  // destinations[chosen[k]]: if log 1 of 0, 1, 2 is skipped, chosen is {0, 2} and row 1 goes to
  // destination 2.
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const fs::path& destination = request.destinations[request.merge ? 0 : i];
    // Tested before the encryption, so an encrypted log whose file already exists is reported as
    // skipped. A merge's single destination is tested only after the download.
    if (!request.merge && !request.overwrite && exists_at(destination)) {
      outcome.skipped.push_back(destination);
      continue;
    }
    if (logs[i].info.encrypted && (request.merge || !request.key_available)) {
      outcome.encrypted_not_converted.push_back(kolven_link::sd::log_file_name(logs[i], request.log_name_text));
      continue;
    }
    chosen.push_back(i);
  }
  // Checked before the empty list: a merge with encrypted logs is refused
  // even when every log of it is encrypted.
  if (request.merge && !outcome.encrypted_not_converted.empty()) {
    return std::unexpected(Text::trf("{} of the selected logs are encrypted; encrypted logs can't be merged",
                                     outcome.encrypted_not_converted.size()));
  }
  // With nothing left to fetch, no folder is made and the logger is not contacted.
  if (chosen.empty()) return outcome;

  fs::path root;
  if (environment.temp_root) {
    root = *environment.temp_root;
  } else {
    auto temp = platform::folders::temp_folder();
    if (!temp) return std::unexpected(Text::known(std::move(temp.error())));
    root = std::move(*temp);
  }
  auto folder = TemporaryFolder::create(root);
  if (!folder) return std::unexpected(Text::known(std::move(folder.error())));

  std::vector<LogRow> rows;
  std::vector<fs::path> copies;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const LogRow& row = logs[chosen[k]];
    // A folder per log lets the copies keep their real names, which the merge needs, even when two
    // logs have the same one.
    const fs::path sub = folder->path() / std::to_string(k);
    std::error_code ec;
    // create_directory returns false without an error when the folder is already there; that case
    // is reported as "file exists".
    if (!fs::create_directory(sub, ec) || ec) {
      return std::unexpected(
          Text::verbatim(ec ? ec.message() : std::make_error_code(std::errc::file_exists).message()));
    }
    rows.push_back(row);
    copies.push_back(sub / (kolven_link::sd::log_file_name(row, request.log_name_text) + "." +
                            (row.info.encrypted ? "zve" : "zvd")));
  }

  set_shared_text(progress, Text::tr("Downloading"));
  auto report =
      kolven_link::socket::download_logs(link, rows, targets_of(copies), false, reporter, sleeper_of(environment));
  if (!report) {
    return std::unexpected(Text::trf("{}. Nothing was converted.", tidy_download_error(report.error(), copies)));
  }
  for (Text& note : link_texts(report->messages)) outcome.notes.push_back(std::move(note));
  // Copies that did arrive are given up with the folder; no destination has been written yet.
  if (report->cancelled || progress.is_cancelled()) {
    outcome.cancelled = true;
    return outcome;
  }

  // The report is matched to the rows by path. Going through the rows in order keeps their
  // sequence for the merge and leaves out logs that didn't arrive.
  std::set<fs::path> arrived;
  for (const auto& t : report->downloaded) arrived.insert(t.path);
  std::vector<std::size_t> downloaded;  // positions in `rows`
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (arrived.contains(copies[k])) downloaded.push_back(k);
  }

  const platform::key_store::KeyStore user_keys =
      environment.keys ? *environment.keys : haldora_services::rsa_keys::user_key_store();

  if (!request.merge) {
    for (std::size_t m = 0; m < downloaded.size(); ++m) {
      const std::size_t k = downloaded[m];
      // Files converted before the cancel stay on disk and in the outcome's saved list.
      if (progress.is_cancelled()) {
        outcome.cancelled = true;
        return outcome;
      }
      const fs::path& destination = request.destinations[chosen[k]];
      // Asked again because the file may have appeared during the download, which can take long.
      if (!request.overwrite && exists_at(destination)) {
        outcome.skipped.push_back(destination);
        continue;
      }
      // Counts the logs that arrived, not the rows, so the progress has no gaps.
      progress.current = m;
      set_shared_text(progress, Text::trf("Converting {} to {}", file_name_of(destination), request.extension));
      const auto converted = convert(copies[k], destination, request, progress, user_keys, outcome);
      // A cancelled conversion also comes back as an error, so the flag decides which it was. A
      // real failure is noted and the next log goes on.
      if (!converted) {
        if (progress.is_cancelled()) {
          outcome.cancelled = true;
          return outcome;
        }
        outcome.failures.emplace_back(file_name_of(destination), converted.error());
      }
      std::error_code ignored;
      // Freed at once, so the copies don't all take up disk space until the end; whatever can't be
      // removed goes with the folder.
      fs::remove(copies[k], ignored);
    }
    return outcome;
  }

  const fs::path& destination = request.destinations.front();
  if (!request.overwrite && exists_at(destination)) {
    outcome.skipped.push_back(destination);
    return outcome;
  }
  std::vector<fs::path> inputs;
  for (const std::size_t k : downloaded) inputs.push_back(copies[k]);
  set_shared_text(progress, Text::trf("Merging {} logs", inputs.size()));
  const fs::path merged_folder = folder->path() / "merged";
  std::error_code ec;
  if (!fs::create_directory(merged_folder, ec) || ec) {
    return std::unexpected(Text::verbatim(ec ? ec.message() : std::make_error_code(std::errc::file_exists).message()));
  }
  // Merged ZVD is already in the wanted format and is written straight to the destination.
  if (zvd) {
    if (auto merged = merge_logs(inputs, destination); !merged) {
      return std::unexpected(std::move(merged.error()));
    }
    outcome.saved.push_back(destination);
    return outcome;
  }
  // The search for the earliest log below needs at least one.
  if (downloaded.empty()) return outcome;
  // The merged log carries the name of the earliest log, so that its start
  // time (read from the name) is the merge's.
  std::size_t earliest = downloaded.front();
  // Doesn't rely on the order of the rows; of equal start times the first stays.
  for (const std::size_t k : downloaded) {
    if (rows[k].info.start_time < rows[earliest].info.start_time) earliest = k;
  }
  // The separate folder lets the merged file bear an input's name without replacing that input.
  const fs::path merged = merged_folder / copies[earliest].filename();
  if (auto done = merge_logs(inputs, merged); !done) return std::unexpected(std::move(done.error()));
  set_shared_text(progress, Text::trf("Converting to {}", request.extension));
  const auto converted = convert(merged, destination, request, progress, user_keys, outcome);
  // There is only one file to give, so its failure fails the transfer instead of joining the list
  // of failures.
  if (!converted) {
    if (progress.is_cancelled()) {
      outcome.cancelled = true;
      return outcome;
    }
    return std::unexpected(Text::known(converted.error()));
  }
  return outcome;
}

}  // namespace haldora::sd::transfer
