// The download job: fetching, the safe writes, merging and converting.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "cloud_browser/log_download/mod.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/bucket.hpp"
#include "logs/export_log.hpp"
#include "platform/temp_folder.hpp"
#include "platform/temp_file.hpp"
#include "platform/worker.hpp"
#include "sd/file_writer.hpp"
#include "sd/merge.hpp"

namespace haldora::cloud_browser::log_download {

namespace fs = std::filesystem;
namespace tf = platform::temp_file;
using i18n::Text;

namespace {

std::string name_of(const CloudLogRequest& request) { return request_file_name(request); }

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The system's reason, as given.
Text system_text(int error) { return Text::verbatim(errno_text(error)); }

// An error of 0 means that no system call gave a reason, so the fixed text stands in for it.
Text failure_text(const tf::CreateFailure& failure) {
  return failure.error == 0 ? Text::known(std::string(tf::kTooManyText)) : system_text(failure.error);
}

// Looks at the name itself and not at a link's target, so a dangling link counts as taken. A
// status that can't be read counts as not there.
bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The stem and the extension with its "." (empty when the name has none).
std::pair<std::string, std::string> split_name(std::string_view name) {
  // Splits at the last dot: "a.b.zvd" gives "a.b" and ".zvd", and ".zvd" gives an empty stem.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), std::string()};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

// write may take fewer bytes than asked, so the loop goes on with the rest: of 65,536 bytes with
// 40,000 taken, the next call gets 25,536. A call interrupted by a signal is repeated.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Streams the object into `fd`; the received count goes to the progress
// record's current bytes on every chunk. The writes go to the system on a
// thread of their own, so that receiving the next bytes never waits for the
// file system's copy of the last ones (on one core there is no thread). A
// download that is the final file goes past the system's file cache where
// the file system allows it: nothing reads it soon after, and caching a
// large download costs the system a fresh page for every 4 KiB, which takes
// longer than the disk takes to write the bytes.
std::expected<void, Text> fetch_into(const haldora_services::s3::S3Client& client, const CloudLogRequest& request,
                                     int fd, const CloudDownloadJob& job, bool final_file) {
  // The background thread is used only with more than one usable core; direct writes are asked for
  // only when the file is the final one, not a scratch copy that is read back at once.
  platform::direct_writer::Options options{.direct = final_file,
                                           .background = platform::worker::usable_cores() > 1};
  if (final_file) {
    options.block_size = kDirectWriteBlock;
    options.blocks = kDirectWriteBlocks;
  }
  // The descriptor stays the caller's: fetch_to_new_file closes it and save_one renames its file,
  // both after this function has returned.
  sd::FileWriter writer(fd, std::move(options));
  haldora_services::http::DownloadSink sink;
  sink.write = [&writer](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
    if (auto w = writer.write_all(chunk); !w) return std::unexpected(w.error().text());
    return {};
  };
  // The lock covers only the store of the count, so the GUI thread can read the record between
  // chunks. Returning an error once the cancel flag is set is how this callback refuses the rest
  // of the transfer.
  sink.progress = [&job](std::uint64_t received) -> std::expected<void, std::string> {
    {
      std::lock_guard lock(job.progress->mutex);
      job.progress->current_bytes = received;
    }
    if (job.cancel->load()) return std::unexpected(std::string("cancelled"));
    return {};
  };
  if (auto fetched = haldora_services::s3::download_object(client, request.key, sink, *job.cancel); !fetched) {
    return std::unexpected(Text::known(std::move(fetched.error())));
  }
  // What the thread still holds is in the file before the file is renamed
  // or read.
  if (auto flushed = writer.flush(); !flushed) {
    return std::unexpected(Text::trf("Writing the download: {}", flushed.error().text()));
  }
  return {};
}

// Takes the progress lock itself, so it must not be called while that lock is held.
void set_status(const CloudDownloadJob& job, i18n::Text status) {
  std::lock_guard lock(job.progress->mutex);
  job.progress->status = std::move(status);
}

// A private folder in the system's temporary folder, removed with its
// content when dropped.
class ScratchFolder {
 public:
  // The folder belongs to the returned object: whoever holds it must keep it alive until the last
  // use of a file inside.
  static std::expected<ScratchFolder, Text> create() {
    auto base = platform::folders::temp_folder();
    if (!base) return std::unexpected(Text::known(std::move(base.error())));
    auto made = tf::create_folder(*base, ".tmp");
    if (!made) return std::unexpected(Text::trf("Temporary folder: {}", failure_text(made.error())));
    return ScratchFolder(std::move(*made));
  }
  // exchange leaves the other path surely empty, which the destructor takes as "nothing to
  // remove". Without that, the moved-from object would delete the folder still in use.
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code form reports a failed removal in ec, which is ignored: clean-up in a
    // destructor has nobody to tell.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// A new file for the fetched object, never through a link; the open
// descriptor, or "Temporary file: <reason>".
std::expected<int, Text> create_scratch_file(const fs::path& path) {
  // O_EXCL makes an existing name an error instead of opening it, and mode 0600 keeps the fetched
  // log readable by this user only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Text::trf("Temporary file: {}", system_text(errno)));
  return fd;
}

// Fetches the object into a new file at `path`.
std::expected<void, Text> fetch_to_new_file(const haldora_services::s3::S3Client& client,
                                            const CloudLogRequest& request, const fs::path& path,
                                            const CloudDownloadJob& job) {
  auto fd = create_scratch_file(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  auto fetched = fetch_into(client, request, *fd, job, false);
  // close stands first in the condition so that it runs after a failed fetch too. Its own error,
  // which may be a late write error, is reported only when the fetch succeeded, so the first
  // reason is kept.
  if (::close(*fd) != 0 && fetched) fetched = std::unexpected(system_text(errno));
  return fetched;
}

// One request of a download into separate files: the path written (or
// found already there) and whether it was skipped, or the reason.
struct Saved {
  fs::path path;
  bool skipped = false;
};

// Saves one log by one of two routes. Without a conversion, the object is fetched into a hidden
// file in the destination and renamed to its final name. With one, it is fetched into a scratch
// folder and the converter writes the output.
std::expected<Saved, Text> save_one(const haldora_services::s3::S3Client& client, const CloudLogRequest& request,
                                    const CloudDownloadJob& job) {
  // The name comes from the object's key and is about to be joined to a local path. A key such as
  // "logs/.." would otherwise lead out of the destination, and one ending in "/" has no name at
  // all.
  if (!plain_file_name(name_of(request))) return std::unexpected(Text::tr("not a plain file name"));
  const auto [stem, dotted] = split_name(name_of(request));
  if (!job.conversion) {
    fs::path output = job.destination / name_of(request);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(output, ec);
    if (!ec && fs::exists(status)) {
      // A regular file of the same name and size is taken as this log downloaded before; the
      // content is not compared. A folder, a link or a file of another size sends the download to
      // a numbered name.
      if (fs::is_regular_file(status) && fs::file_size(output, ec) == request.size && !ec) {
        return Saved{std::move(output), true};
      }
      // With "Log.zvd" and "Log (1).zvd" taken, this ends at "Log (2).zvd".
      for (std::uint64_t n = 1;; ++n) {
        output = job.destination / fmt::format("{} ({}){}", stem, n, dotted);
        if (!exists_quietly(output)) break;
      }
    }
    set_status(job, i18n::Text::trf("Downloading {}", name_of(request)));
    // The temporary file is made in the destination itself because a rename works only within one
    // file system. The final name therefore appears only once the content is complete.
    auto temp = tf::TempFile::create_new(job.destination, ".haldora-cloud-", "");
    if (!temp) return std::unexpected(Text::trf("Writing {}: {}", output.string(), failure_text(temp.error())));
    if (auto fetched = fetch_into(client, request, temp->fd(), job, true); !fetched) {
      return std::unexpected(std::move(fetched.error()));
    }
    // The free name was looked up before a possibly long transfer. If something has taken it
    // since, the rename fails and that file is not replaced.
    if (const std::error_code renamed = temp->rename_to(output, false)) {
      return std::unexpected(Text::trf("Writing {}: {}", output.string(), Text::verbatim(renamed.message())));
    }
    return Saved{std::move(output), false};
  }

  // Only the stem is kept, so "Log.zvd" converted to "mf4" becomes "Log.mf4". This route never
  // skips: a converted file's size says nothing about the object's size, so an earlier result
  // leads to "Log (1).mf4".
  const fs::path output = unique_output_path(job.destination, stem, job.conversion->extension);
  set_status(job, i18n::Text::trf("Downloading {}", name_of(request)));
  // Must live until convert_file has returned, since its destructor deletes the fetched source.
  auto scratch = ScratchFolder::create();
  if (!scratch) return std::unexpected(std::move(scratch.error()));
  const fs::path fetched_path = scratch->path() / name_of(request);
  if (auto fetched = fetch_to_new_file(client, request, fetched_path, job); !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }
  set_status(job, i18n::Text::trf("Converting {}", name_of(request)));
  if (auto converted = convert_file(fetched_path, output, *job.conversion, job.cancel); !converted) {
    return std::unexpected(std::move(converted.error()));
  }
  return Saved{output, false};
}

// Handles the requests one after another; a failed one is noted and the next still runs. With
// three requests of which the second fails, the outcome has two saved paths and one failure, and
// files_done ends at 3.
CloudDownloadOutcome run_separate(const haldora_services::s3::S3Client& client, const CloudDownloadJob& job) {
  CloudDownloadOutcome outcome;
  for (const CloudLogRequest& request : job.requests) {
    if (job.cancel->load()) break;
    auto saved = save_one(client, request, job);
    // A request that failed while the cancel flag is set is taken as stopped by the user, so it is
    // neither counted nor listed as a failure. One that finished just before the cancel is still
    // recorded below.
    if (!saved && job.cancel->load()) break;
    {
      std::lock_guard lock(job.progress->mutex);
      CloudDownloadProgress& p = *job.progress;
      // Counts finished requests whatever their result, so the progress reaches the total even
      // with failures or skips.
      ++p.files_done;
      if (saved && saved->skipped) {
        ++p.skipped;
        // Nothing was transferred for a skipped log, so its listed size is added to keep the total
        // in step. The other branch adds what was really received, also for a fetch that broke
        // off.
        p.bytes_done += request.size;
      } else {
        p.bytes_done += p.current_bytes;
      }
      p.current_bytes = 0;
    }
    if (saved) {
      // A skipped log's existing path is listed too, so the outcome names the local file for it.
      outcome.saved.push_back(std::move(saved->path));
    } else {
      outcome.failures.push_back(Text::trf("{}: {}", name_of(request), std::move(saved.error())));
    }
  }
  return outcome;
}

// Fetches all logs into one scratch folder, merges them there, and then copies or converts the
// merged file into the destination. The first failure ends the whole merge. The request list must
// not be empty, because the first log gives the output its name.
std::expected<fs::path, Text> merge_steps(const haldora_services::s3::S3Client& client, const CloudDownloadJob& job) {
  std::vector<CloudLogRequest> ordered = job.requests;
  // The merge gets the logs in order of start time. The sort is stable, so logs with equal or
  // missing times keep the order of the requests.
  std::ranges::stable_sort(ordered, [](const CloudLogRequest& a, const CloudLogRequest& b) {
    return log_start_time(name_of(a)) < log_start_time(name_of(b));  // no time sorts first
  });
  // All names are checked before the first fetch, so a bad one fails the merge without any
  // transfer.
  for (const CloudLogRequest& request : ordered) {
    if (!plain_file_name(name_of(request))) {
      return std::unexpected(Text::trf("{}: {}", name_of(request), Text::tr("not a plain file name")));
    }
  }
  auto scratch = ScratchFolder::create();
  if (!scratch) return std::unexpected(std::move(scratch.error()));
  std::vector<fs::path> fetched;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const CloudLogRequest& request = ordered[i];
    if (job.cancel->load()) return std::unexpected(Text::tr("cancelled"));
    {
      // This lock must end before the fetch, whose progress callback takes the same lock for every
      // chunk.
      std::lock_guard lock(job.progress->mutex);
      job.progress->status = i18n::Text::trf("Downloading {}", name_of(request));
      job.progress->current_bytes = 0;
    }
    // Each log gets a numbered folder of its own because logs from different day folders can share
    // a file name: two named "Log.zvd" become "0/Log.zvd" and "1/Log.zvd".
    const fs::path sub = scratch->path() / std::to_string(i);
    if (::mkdir(sub.c_str(), 0700) != 0) return std::unexpected(Text::trf("Temporary folder: {}", system_text(errno)));
    const fs::path path = sub / name_of(request);
    if (auto got = fetch_to_new_file(client, request, path, job); !got) return std::unexpected(std::move(got.error()));
    fetched.push_back(path);
    // Taken only after the fetch has returned, and held to the end of this round. The bytes move
    // from current to done under one lock, so a reader never counts them twice.
    std::lock_guard lock(job.progress->mutex);
    ++job.progress->files_done;
    job.progress->bytes_done += job.progress->current_bytes;
    job.progress->current_bytes = 0;
  }
  set_status(job, i18n::Text::tr("Merging"));
  // The earliest log's fetched copy lies in folder "0", so the merged file can carry the same name
  // one level higher.
  const fs::path merged = scratch->path() / name_of(ordered.front());
  if (auto done = sd::merge_logs(fetched, merged); !done) return std::unexpected(std::move(done.error()));
  const std::string stem = split_name(name_of(ordered.front())).first + "_merged";
  if (!job.conversion) {
    const fs::path output = unique_output_path(job.destination, stem, "zvd");
    // The scratch folder may be on another file system than the destination, where a plain rename
    // would fail, so the merged log is copied.
    if (auto copied = copy_with_cancel(merged, output, *job.cancel); !copied) {
      return std::unexpected(std::move(copied.error()));
    }
    return output;
  }
  const fs::path output = unique_output_path(job.destination, stem, job.conversion->extension);
  set_status(job, i18n::Text::trf("Converting {}", output.filename().string()));
  if (auto converted = convert_file(merged, output, *job.conversion, job.cancel); !converted) {
    return std::unexpected(std::move(converted.error()));
  }
  return output;
}

// Turns a cancelled merge into an empty outcome instead of an error; the flag decides this, not
// the failure text.
DownloadResult run_merged(const haldora_services::s3::S3Client& client, const CloudDownloadJob& job) {
  // Keeps an empty list away from merge_steps, which reads the first element.
  if (job.requests.empty()) {
    if (job.cancel->load()) return CloudDownloadOutcome{};
    return std::unexpected(Text::trf("Merge failed: {}", Text::tr("No logs to merge")));
  }
  auto output = merge_steps(client, job);
  if (!output) {
    if (job.cancel->load()) return CloudDownloadOutcome{};
    return std::unexpected(Text::trf("Merge failed: {}", std::move(output.error())));
  }
  CloudDownloadOutcome outcome;
  outcome.saved.push_back(std::move(*output));
  return outcome;
}

}  // namespace

std::string request_file_name(const CloudLogRequest& request) {
  // "logs/20240229/Log.zvd" gives "Log.zvd"; a key without "/" is the name as a whole, and one
  // ending in "/" gives an empty name, which plain_file_name refuses.
  const std::size_t slash = request.key.rfind('/');
  return slash == std::string::npos ? request.key : request.key.substr(slash + 1);
}

bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL would end the name early in the system calls, so the file opened would not be the one
  // named.
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

fs::path show_datalog_folder(std::string_view logger_folder) {
  const fs::path cache = platform::folders::XdgFolders().cache();
  if (cache.empty()) return {};
  return cache / "haldora" / "Cloud" / std::string(logger_folder);
}

// Walks down from base one level at a time and stops at the first that fails its check; levels
// already made stay. The checks cover the levels below base, not base itself.
std::expected<void, Text> ensure_private_folder(const fs::path& base, const fs::path& folder) {
  const fs::path relative = folder.lexically_relative(base);
  // The comparison works on the text of the paths alone. A folder outside base starts with ".."
  // here; ".." further down is caught by the name check in the loop.
  if (relative.empty() || *relative.begin() == "..") {
    return std::unexpected(Text::trf("Cannot create {}: not inside {}", folder.string(), base.string()));
  }
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return std::unexpected(Text::trf("Cannot create {}: {}", folder.string(), Text::verbatim(ec.message())));
  fs::path at = base;
  for (const fs::path& part : relative) {
    if (!plain_file_name(part.string())) {
      return std::unexpected(Text::trf("Cannot create {}: not a plain folder name", folder.string()));
    }
    at /= part;
    // An existing entry is no error yet, since mkdir doesn't tell what it is; the checks below
    // decide.
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(Text::trf("Cannot create {}: {}", folder.string(), system_text(errno)));
    }
    struct stat info {};
    // lstat describes a link itself and not its target, so a link to a folder fails the S_ISDIR
    // test.
    if (::lstat(at.c_str(), &info) != 0) {
      return std::unexpected(Text::trf("Cannot create {}: {}", folder.string(), system_text(errno)));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      return std::unexpected(
          Text::trf("Cannot create {}: {} is not a folder of this user", folder.string(), at.string()));
    }
    // mkdir leaves an existing folder's mode alone, so one with mode 0755 is narrowed to 0700
    // here. This comes after the type and owner test because chmod would follow a link.
    if ((info.st_mode & 0077) != 0 && ::chmod(at.c_str(), 0700) != 0) {
      return std::unexpected(Text::trf("Cannot create {}: {}", folder.string(), system_text(errno)));
    }
  }
  return {};
}

fs::path unique_output_path(const fs::path& folder, std::string_view stem, std::string_view extension) {
  fs::path path = folder / fmt::format("{}.{}", stem, extension);
  // Tries the plain name first, then " (1)", " (2)" and so on. The name is only found free, not
  // reserved.
  for (std::uint64_t n = 1; exists_quietly(path); ++n) path = folder / fmt::format("{} ({}).{}", stem, n, extension);
  return path;
}

std::expected<void, Text> copy_with_cancel(const fs::path& source, const fs::path& destination,
                                           const std::atomic<bool>& cancel) {
  const auto fail = [&](Text reason) {
    return std::unexpected(Text::trf("Writing {}: {}", destination.string(), std::move(reason)));
  };
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(system_text(errno));
  // Closes the source on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  auto temp = tf::TempFile::create_new(parent, ".tmp", "");
  if (!temp) return fail(failure_text(temp.error()));
  std::vector<std::uint8_t> buffer(kCopyChunk);
  for (;;) {
    // Checked once per chunk, so a cancel takes effect after at most one more read and write.
    if (cancel.load()) return fail(Text::tr("cancelled"));
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    if (n == 0) break;
    if (auto written = write_all(temp->fd(), std::span(buffer.data(), static_cast<std::size_t>(n))); !written) {
      return fail(Text::verbatim(std::move(written.error())));
    }
  }
  // Only a copy read to its end gets here, so the destination never shows a partial file.
  if (const std::error_code renamed = temp->rename_to(destination, false)) {
    return fail(Text::verbatim(renamed.message()));
  }
  return {};
}

std::expected<void, Text> convert_file(const fs::path& source, const fs::path& destination,
                                       const CloudConversion& conversion,
                                       const std::shared_ptr<std::atomic<bool>>& cancel) {
  auto temp = platform::folders::temp_folder();
  if (!temp) return std::unexpected(Text::known(std::move(temp.error())));
  haldora::logs::ConversionOptions options;
  options.temp_folder = std::move(*temp);
  options.list_separator = U',';
  options.decimal_separator = U'.';
  options.use_mf4_compression = conversion.compress_mdf4;
  options.selection = conversion.selection;
  // The converter has a cancel flag of its own; the job's flag is passed on
  // at each of its progress reports, which are otherwise not shown.
  const fenwyr_files::export_::ExportCancel export_cancel;
  // Covers a cancel that came before the converter's first report, for example during the download
  // or the merge.
  if (cancel && cancel->load()) export_cancel.set();
  options.cancel = export_cancel;
  // Captures the shared pointer and the export flag by value, so the callback doesn't depend on
  // this function's variables. The event itself is not looked at.
  const zvd::export_::ExportProgress relay([cancel, export_cancel](const fenwyr_files::export_::ProgressEvent&) {
    if (cancel && cancel->load()) export_cancel.set();
  });
  auto converted =
      haldora::logs::export_log(source, destination, options, std::nullopt, conversion.date_time_column, relay);
  if (!converted) return std::unexpected(Text::known(std::move(converted.error())));
  return {};
}

// Builds the client first, so unusable account settings fail before any folder is made. It then
// prepares the destination, which both download routes expect to exist.
DownloadResult run_download(const CloudDownloadJob& job) {
  auto client = haldora_services::s3::client_from_settings(job.account);
  if (!client) return std::unexpected(Text::known(std::move(client.error())));
  if (job.private_destination) {
    // The same cache folder that show_datalog_folder builds on; a destination outside it is
    // refused.
    const fs::path base = platform::folders::XdgFolders().cache();
    if (auto made = ensure_private_folder(base, job.destination); !made) return std::unexpected(made.error());
  } else {
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(job.destination, ec);
    if (ec) {
      return std::unexpected(
          Text::trf("Cannot create {}: {}", job.destination.string(), Text::verbatim(ec.message())));
    }
  }
  if (job.merge) return run_merged(*client, job);
  return run_separate(*client, job);
}

}  // namespace haldora::cloud_browser::log_download
