// convert-folder: every log of one folder into files of one output type, one
// output per log, or (with -C) all of them merged into one output. ZVE logs
// are decrypted in memory with the -E key; decrypted data never touches the
// disk except as the requested output.

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <unordered_map>
#include <variant>

#include "haldora_cli/convert.hpp"
#include "haldora_cli/interrupt.hpp"
#include "haldora_cli/text.hpp"
#include "platform/atomic_file.hpp"
#include "zvd/export.hpp"
#include "zvd/merge.hpp"

namespace haldora_cli::convert {
namespace {

constexpr std::array<std::string_view, 10> kOutputTypes = {"parquet", "csv", "mat", "asc", "blf",
                                                           "trc",     "cst", "mf4", "zvd", "xml"};

CommandOutcome folder_failure(const std::filesystem::path& folder, const std::error_code& ec) {
  return CommandOutcome::failed(text::path_text(folder) + ": " + ec.message());
}

std::optional<std::string> zve_or_zvd(const std::filesystem::path& p) { return text::lower_extension(p); }

// What one log of a merge lost or mended, read as its conversion alone
// reads it: the merge mends the later logs' sectors and keeps only the
// first log's configuration, so the merged log itself no longer shows it.
struct LogDamage {
  std::string name;
  ReadStats stats;
  std::vector<zvd::reader::DamagedConfigBlock> blocks;
};

// A log of a -C merge between its opening and its copy: what the merge
// checks across the logs, and how to open it once more. Thousands of logs
// cost no more than their names; an open log with its decoded
// configuration would cost tens of kilobytes each.
struct MergeEntry {
  std::filesystem::path path;
  // A ZVE log's decrypted bytes, which stay in memory and never touch the
  // disk; null for a log read from its file.
  std::shared_ptr<const zvd::reader::Bytes> decrypted;
  zvd::merge::MergeFacts facts;
  LogDamage damage;
};

std::expected<ZvdReader, std::string> open_decrypted(std::shared_ptr<const zvd::reader::Bytes> bytes,
                                                     const std::filesystem::path& path) {
  auto log = zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(bytes)), log_name_text(path), true);
  if (!log) return std::unexpected(open_error_message(log.error()));
  return std::move(*log);
}

MergeEntry merge_entry(const ZvdReader& log, const std::filesystem::path& path, LogDamage damage) {
  MergeEntry entry{path, nullptr, zvd::merge::merge_facts(log), std::move(damage)};
  if (const auto* bytes = std::get_if<std::shared_ptr<const zvd::reader::Bytes>>(&log.source.where)) {
    entry.decrypted = *bytes;
  }
  return entry;
}

// Opens a merged log again, as it was opened before.
std::expected<ZvdReader, std::string> reopen(const MergeEntry& entry) {
  if (entry.decrypted) return open_decrypted(entry.decrypted, entry.path);
  auto log = open_log(entry.path);
  if (!log) return std::unexpected(open_error_message(log.error()));
  return std::move(*log);
}

std::string time_stamp_text(const zvd::reader::LocalDateTime& t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss hms(floor<seconds>(t - day));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u_%02ld%02ld%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  return buf;
}

// The key of -E, read and checked; prints why it cannot be used.
std::optional<zvd::zve::RsaPrivateKey> load_key_file(const std::filesystem::path& path, Console& console) {
  auto bytes = read_input_file(path, kMaxKeyFileBytes);
  if (!bytes && bytes.error().kind != InputFileFailure::Kind::System) {
    console::write_line(console, "Security key file " + text::path_text(path) + ": " + bytes.error().text +
                                     ". Encrypted files will not be processed.");
    return std::nullopt;
  }
  if (!bytes && bytes.error().error == std::errc::no_such_file_or_directory) {
    console::write_line(console, "Security key file not exist. Encrypted files will not be processed.");
    return std::nullopt;
  }
  std::optional<zvd::zve::RsaPrivateKey> key;
  if (bytes) {
    auto parsed =
        zvd::zve::key_from_blob(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    OPENSSL_cleanse(bytes->data(), bytes->size());
    if (parsed) key = std::move(*parsed);
  }
  if (!key) console::write_line(console, "Security key file is not valid. Encrypted files will not be processed.");
  return key;
}

// The merge stops at its next write once the run is cancelled.
std::expected<void, zvd::reader::IoError> check_cancel(const std::optional<fenwyr_files::export_::ExportCancel>& cancel) {
  if (cancel && cancel->is_set()) {
    return std::unexpected(zvd::reader::IoError{zvd::reader::IoKind::Other,
                                                std::string(fenwyr_files::export_::kExportCancelled)});
  }
  return {};
}

// Collects the merged bytes of logs held in memory.
class MemoryMergeWriter final : public zvd::merge::MergeWriter {
 public:
  explicit MemoryMergeWriter(std::optional<fenwyr_files::export_::ExportCancel> cancel) : cancel_(std::move(cancel)) {}
  std::expected<void, zvd::reader::IoError> write_all(std::span<const std::uint8_t> b) override {
    if (auto c = check_cancel(cancel_); !c) return c;
    bytes.insert(bytes.end(), b.begin(), b.end());
    return {};
  }
  std::expected<void, zvd::reader::IoError> flush() override { return {}; }
  zvd::reader::Bytes bytes;

 private:
  std::optional<fenwyr_files::export_::ExportCancel> cancel_;
};

// Writes the merged log into the temporary file through an 8 KiB buffer.
class FileMergeWriter final : public zvd::merge::MergeWriter {
 public:
  FileMergeWriter(TempPath& file, std::optional<fenwyr_files::export_::ExportCancel> cancel)
      : file_(file), cancel_(std::move(cancel)) {
    buffer_.reserve(kBuffer);
  }
  std::expected<void, zvd::reader::IoError> write_all(std::span<const std::uint8_t> b) override {
    if (auto c = check_cancel(cancel_); !c) return c;
    if (buffer_.size() + b.size() > kBuffer) {
      if (auto r = flush(); !r) return r;
      if (b.size() >= kBuffer) return put(b);
    }
    buffer_.insert(buffer_.end(), b.begin(), b.end());
    return {};
  }
  std::expected<void, zvd::reader::IoError> flush() override {
    auto r = put(buffer_);
    buffer_.clear();
    return r;
  }

 private:
  static constexpr std::size_t kBuffer = 8192;
  std::expected<void, zvd::reader::IoError> put(std::span<const std::uint8_t> b) {
    if (auto r = file_.write_all(b); !r) return std::unexpected(zvd::reader::IoError{zvd::reader::IoKind::Other, r.error()});
    return {};
  }
  TempPath& file_;
  std::optional<fenwyr_files::export_::ExportCancel> cancel_;
  std::vector<std::uint8_t> buffer_;
};

// The merge's own folder: removed when the merge is done, and by the
// handler of a second stop signal while it exists.
struct RemoveFolder {
  std::filesystem::path path;
  int tracked = -1;
  int tracked_file = -1;  // the merged log once it has its name in the folder
  void set(std::filesystem::path p) {
    path = std::move(p);
    tracked = interrupt::track_temporary_file(path);
  }
  void holds(const std::filesystem::path& file) { tracked_file = interrupt::track_temporary_file(file); }
  ~RemoveFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);  // a failure is ignored
    interrupt::forget_temporary_file(tracked_file);
    interrupt::forget_temporary_file(tracked);
  }
};

std::expected<LogDamage, zvd::reader::IoError> read_damage(const ZvdReader& log, std::string name,
                                                           const std::optional<fenwyr_files::export_::ExportCancel>& cancel) {
  auto records = zvd::export_::open_records(log, false);
  if (!records) return std::unexpected(records.error());
  for (std::uint64_t n = 0;; ++n) {
    if (n % 256 == 0) {
      if (auto c = check_cancel(cancel); !c) return std::unexpected(c.error());
    }
    auto batch = zvd::export_::next_record(*records);
    if (!batch) return std::unexpected(batch.error());
    if (*batch == nullptr) break;
  }
  // Records its own blocks cannot place are left out of the merged log as
  // well: they are counted here, on the log's own line.
  return LogDamage{std::move(name), records->stats(), log.damaged_blocks};
}

// Each damaged log's lines, as its own conversion prints them, named.
std::string damage_lines(std::span<const LogDamage> logs) {
  std::string lines;
  auto add = [&lines](const std::string& line) {
    if (!lines.empty()) lines += '\n';
    lines += line;
  };
  constexpr std::string_view kWarning = "Warning: ";
  for (const auto& log : logs) {
    if (log.stats != ReadStats{}) add(log.name + ": " + zvd::reader::damage_report(log.stats));
    for (const auto& block : log.blocks) {
      std::string warning = zvd::reader::damaged_block_warning(block);
      if (warning.starts_with(kWarning)) warning.insert(kWarning.size(), log.name + ": ");
      add(warning);
    }
  }
  return lines;
}

// Why a log of a -C run stays out of the merge: a log whose data start is
// uncertain would bring records of unknown times onto the others' time
// axis, and one that gives the output no record at all is converted by
// nothing (its own conversion would fail). A configuration output takes
// no records.
std::optional<std::string> unmergeable(const ZvdReader& log, const LogDamage& damage, std::string_view type,
                                       const std::function<bool()>& stop) {
  if (type == "xml") return std::nullopt;
  if (log.config_length_wrong) {
    return "the log's configuration length does not agree with its configuration blocks, so where its data "
           "sectors start is uncertain; it is not merged with the others";
  }
  auto lost = lost_in_output(log, damage.stats, type, stop);
  if (lost.kind == LostRecords::Kind::Nothing) return std::move(lost.text);
  return std::nullopt;
}

// The records a merged output lacks, told per log as each log's own
// conversion tells them: the first log's configuration is the merged log's,
// so the records of later logs whose blocks are damaged only in the first
// are lost too, and are told on the first log's line.
void tell_merged_losses(std::span<const MergeEntry> logs, std::size_t first, FileOutcome& outcome,
                        bool report_damage, bool copy) {
  std::vector<LogDamage> damage;
  damage.reserve(logs.size());
  for (const auto& log : logs) damage.push_back(log.damage);
  // A merged ZVD copy keeps the first log as it is, its unplaced records
  // with it; every other output reads them as the first log alone does.
  const std::uint64_t own_first = copy ? 0 : damage[first].stats.unlinked;
  const std::uint64_t through_first = outcome.stats.unlinked > own_first ? outcome.stats.unlinked - own_first : 0;
  std::uint64_t lost = 0;
  std::string who;
  for (std::size_t i = 0; i < damage.size(); ++i) {
    const std::uint64_t n = i == first ? own_first + through_first : damage[i].stats.unlinked;
    if (n == 0) continue;
    lost += n;
    who += (who.empty() ? "" : ", ") + damage[i].name + ": " + std::to_string(n);
  }
  // The merged log's own counters are the logs' damage over again, without
  // their names: the logs' lines below tell it.
  outcome.stats = ReadStats{};
  outcome.lost = lost > 0;
  outcome.text = outcome.lost ? "written with " + std::to_string(lost) + " record(s) lost (" + who +
                                    "): the configuration blocks they belong to are damaged or missing"
                              : std::string();
  if (!report_damage) return;
  std::string lines = damage_lines(damage);
  if (through_first > 0) {
    lines += (lines.empty() ? "" : "\n") + damage[first].name + ": " + std::to_string(through_first) +
             " record(s) of the logs merged after it left out: the merged log keeps its configuration, whose "
             "blocks for them are damaged or missing";
  }
  if (!lines.empty()) outcome.warning = outcome.warning.empty() ? lines : lines + "\n" + outcome.warning;
}

struct FolderJob {
  std::filesystem::path output_folder;
  std::string type;
  std::string csv_format;
  const ConsoleSettings* settings = nullptr;
  const ConfigXsd* schema = nullptr;
  bool check_databases = false;  // a signal output with -S databases
};

// `warnings` receives the database warnings of the merged log while it can
// still be read.
FileOutcome merge_and_export(std::span<const MergeEntry> logs, std::span<const std::filesystem::path> all_inputs,
                             const FolderJob& job, std::vector<std::string>& warnings) {
  std::vector<std::string> names;
  std::vector<zvd::merge::MergeFacts> facts;
  names.reserve(logs.size());
  facts.reserve(logs.size());
  for (const auto& log : logs) {
    names.push_back(text::file_name_text(log.path));
    facts.push_back(log.facts);
  }
  // Each log is opened once more when its data is copied and let go after,
  // so the merge holds one log at a time however many there are.
  const bool report_damage = job.type != "zvd";
  const zvd::merge::LogOpener open = [&](std::size_t i) -> std::expected<ZvdReader, zvd::reader::IoError> {
    auto log = reopen(logs[i]);
    if (!log) return std::unexpected(zvd::reader::IoError{zvd::reader::IoKind::Other, names[i] + ": " + log.error()});
    return std::move(*log);
  };

  RemoveFolder temp_folder;
  std::optional<ZvdReader> merged;
  std::size_t first = 0;
  std::size_t last = 0;
  const bool memory = std::any_of(logs.begin(), logs.end(), [](const MergeEntry& e) { return e.decrypted != nullptr; });
  if (memory) {
    MemoryMergeWriter writer(job.settings->settings.cancel);
    auto order = zvd::merge::merge_logs(facts, open, names, writer);
    if (!order) return FileOutcome::failure(order.error().text());
    std::tie(first, last) = *order;
    auto opened = zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(writer.bytes)),
                                           text::file_stem_text(logs[first].path) + "__merged", true);
    if (!opened) return FileOutcome::failure(open_error_message(opened.error()));
    merged = std::move(*opened);
  } else {
    auto folder = create_temp_folder(job.settings->settings.temp_folder, ".tmp");
    if (!folder) return FileOutcome::failure(folder.error());
    temp_folder.set(*folder);
    auto file = create_temp_file(*folder, ".merge-", "");
    if (!file) return FileOutcome::failure(file.error());
    FileMergeWriter writer(*file, job.settings->settings.cancel);
    auto order = zvd::merge::merge_logs(facts, open, names, writer);
    if (!order) return FileOutcome::failure(order.error().text());
    if (auto f = writer.flush(); !f) return FileOutcome::failure(f.error().text());
    std::tie(first, last) = *order;
    const std::string stem = text::file_stem_text(logs[first].path) + "__merged";
    const auto merged_path = *folder / (stem + ".zvd");
    if (auto moved = file->persist(merged_path); !moved) return FileOutcome::failure(moved.error());
    temp_folder.holds(merged_path);
    auto opened = zvd::reader::open_reader(zvd::reader::LogSource::file(merged_path), stem, true);
    if (!opened) return FileOutcome::failure(open_error_message(opened.error()));
    merged = std::move(*opened);
  }

  const auto output = output_file_path(
      job.output_folder, output_stem(logs[first].path) + "__" + time_stamp_text(logs[last].facts.start_time), job.type);
  // The merged log has no input path of its own, so its output must not be
  // any of the logs it was made from.
  for (const auto& input : all_inputs) {
    if (same_file(input, output)) {
      return FileOutcome::failure("The output " + text::path_text(output) + " would replace the log " +
                                  text::file_name_text(input) + "; convert to another folder");
    }
  }
  // The merged log's damage is its first log's, which is told with the
  // others' below.
  if (report_damage) {
    merged->damaged_blocks.clear();
    merged->damaged_config_blocks = 0;
  }
  auto outcome = export_zvd_file(*merged, std::nullopt, output, *job.settings, job.csv_format, job.schema);
  if (job.check_databases) warnings = database_warnings(*merged, *job.settings);
  if (outcome.ok && job.type != "xml") tell_merged_losses(logs, first, outcome, report_damage, job.type == "zvd");
  return outcome;
}

}  // namespace

std::filesystem::path output_file_path(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view type) {
  return folder / (std::string(name) + "." + std::string(type));
}

void sort_log_files(std::vector<std::filesystem::path>& files) {
  // Each name is lower-cased once, not at every comparison.
  std::vector<std::pair<std::string, std::filesystem::path>> keyed;
  keyed.reserve(files.size());
  for (auto& f : files) keyed.emplace_back(text::to_lower(text::file_name_text(f)), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < files.size(); ++i) files[i] = std::move(keyed[i].second);
}

std::expected<std::vector<std::filesystem::path>, std::error_code> collect_log_files(
    const std::filesystem::path& folder, bool with_zve, std::size_t* skipped_zve) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  std::vector<std::filesystem::path> files;
  std::size_t zve_left = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code fec;
    if (!it->is_regular_file(fec) || fec) continue;  // links are followed
    const auto ext = zve_or_zvd(it->path());
    if (ext == "zvd" || (with_zve && ext == "zve")) {
      files.push_back(it->path());
    } else if (ext == "zve") {
      ++zve_left;
    }
  }
  sort_log_files(files);
  if (skipped_zve != nullptr) *skipped_zve = zve_left;
  return files;
}

std::expected<ZvdReader, std::string> open_folder_log(const std::filesystem::path& path,
                                                      const zvd::zve::RsaPrivateKey* key) {
  if (key != nullptr && zve_or_zvd(path) == "zve") {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(open_error_message(ZvdOpenError::not_found()));
    auto content = platform::atomic_file::read_file(path);
    if (!content) return std::unexpected(content.error().message());
    zvd::reader::Bytes bytes(content->begin(), content->end());
    content->clear();
    content->shrink_to_fit();
    auto plain = zvd::zve::decrypt_log(std::move(bytes), *key);
    if (!plain) return std::unexpected(plain.error().text());
    return open_decrypted(std::make_shared<const zvd::reader::Bytes>(std::move(*plain)), path);
  }
  auto log = open_log(path);
  if (!log) return std::unexpected(open_error_message(log.error()));
  return std::move(*log);
}

std::string output_stem(const std::filesystem::path& log) { return log.stem().native(); }

std::vector<std::string> output_clashes(std::span<const std::filesystem::path> files,
                                        const std::filesystem::path& output_folder,
                                        std::string_view type) {
  // Every output lies in the one output folder, so two logs share an output
  // exactly when they share a file stem: one hash lookup per log. An output
  // that is another listed log is found by the file's identity, one status
  // call per log and per output. Folders of many thousand logs start at once.
  std::vector<std::string> clash(files.size());
  std::vector<std::filesystem::path> outputs;
  outputs.reserve(files.size());
  std::unordered_map<std::string, std::vector<std::size_t>> by_stem;
  for (std::size_t i = 0; i < files.size(); ++i) {
    outputs.push_back(output_file_path(output_folder, output_stem(files[i]), type));
    by_stem[output_stem(files[i])].push_back(i);
  }
  for (const auto& [stem, group] : by_stem) {
    if (group.size() < 2) continue;
    for (std::size_t i : group) {
      const std::size_t other = group[0] == i ? group[1] : group[0];
      clash[i] = text::file_name_text(files[i]) + " and " + text::file_name_text(files[other]) +
                 " would both be converted to " + text::path_text(outputs[i]) +
                 "; rename one of them and convert again";
    }
  }
  struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^
                                        static_cast<std::uint64_t>(id.dev));
    }
  };
  auto id_of = [](const std::filesystem::path& p) -> std::optional<FileId> {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
  };
  std::unordered_map<FileId, std::size_t, FileIdHash> inputs;
  for (std::size_t j = 0; j < files.size(); ++j) {
    if (auto id = id_of(files[j])) inputs.emplace(*id, j);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!clash[i].empty()) continue;
    const auto id = id_of(outputs[i]);
    if (!id) continue;  // not there yet
    const auto found = inputs.find(*id);
    // Its own input is left to the export's same-file check.
    if (found == inputs.end() || found->second == i) continue;
    clash[i] = "The output " + text::path_text(outputs[i]) + " of " + text::file_name_text(files[i]) +
               " would replace the log " + text::file_name_text(files[found->second]) +
               "; convert to another folder";
  }
  return clash;
}

CommandOutcome convert_folder(std::span<const CommandOption> options, const ConsoleServices& services,
                              Console& console) {
  // 1. -F: the output type and the CSV format.
  const CommandOption* f = find_option(options, "F");
  if (f == nullptr || f->values.empty()) return usage_text("Desired output file type or format not specified");
  FolderJob job;
  job.type = text::to_lower(f->values[0]);
  if (std::find(kOutputTypes.begin(), kOutputTypes.end(), job.type) == kOutputTypes.end()) {
    return usage_text("Output file format not recognized");
  }
  if (f->values.size() == 2) {
    if (auto ok = check_csv_format(job.type, f->values[1]); !ok) return usage_text(ok.error());
    job.csv_format = f->values[1];
  } else if (f->values.size() > 2) {
    return usage_text(f->text + " takes a file type and optionally a CSV format");
  }

  // 2., 3. The folders.
  auto input = option_value(options, "I", "the input folder", "Input file not specified");
  if (!input) return usage_text(input.error());
  auto output = option_value(options, "O", "the output folder", "Output file not specified");
  if (!output) return usage_text(output.error());
  const std::filesystem::path in_folder(*input);
  job.output_folder = *output;

  // 4.
  const bool concatenate = find_option(options, "C") != nullptr;

  // 5.
  std::error_code ec;
  if (!std::filesystem::is_directory(in_folder, ec)) {
    // A file given for the folder is named as what it is.
    if (std::filesystem::exists(in_folder, ec)) {
      return CommandOutcome::failed("Input folder " + text::path_text(in_folder) + " is a file, not a folder");
    }
    return CommandOutcome::failed("Input folder does not exist");
  }

  // 6., 7. The key.
  bool all_ok = true;
  bool any_lost = false;  // an output written without records its log lost
  std::optional<zvd::zve::RsaPrivateKey> key;
  if (const CommandOption* e = find_option(options, "E")) {
    if (e->values.empty()) return usage_text(e->text + " needs a value: the encryption key file");
    key = load_key_file(e->values.front(), console);
    if (!key) all_ok = false;
  }

  // 8., 9.
  auto settings = build_settings(options, services, console);
  interrupt::end_now_if_stopped();
  if (!settings) return settings.error();
  if (auto w = resampling_ignored_warning(*settings, job.type)) console::write_line(console, *w);
  job.settings = &*settings;
  std::optional<ConfigXsd> schema;
  if (job.type == "xml") {
    auto loaded = load_console_schema(options, services);
    if (!loaded) return loaded.error();
    schema = std::move(*loaded);
    job.schema = &*schema;
  }

  // 10., 11.
  std::filesystem::create_directories(job.output_folder, ec);
  if (ec) return folder_failure(job.output_folder, ec);
  std::size_t skipped_zve = 0;
  auto files = collect_log_files(in_folder, key.has_value(), &skipped_zve);
  if (!files) return folder_failure(in_folder, files.error());
  if (skipped_zve > 0) {
    // Encrypted logs are only read with their key; say what was left out.
    console::write_line(console, "Skipping " + std::to_string(skipped_zve) + " encrypted log" +
                                     (skipped_zve == 1 ? "" : "s") + " (.zve): " +
                                     (find_option(options, "E") == nullptr
                                          ? "they are converted only with their key file (-E)"
                                          : "the key file cannot be used"));
  }
  const zvd::zve::RsaPrivateKey* key_ptr = key ? &*key : nullptr;
  const auto& cancel = settings->settings.cancel;
  auto stop_asked = [&] { return cancel && cancel->is_set(); };
  job.check_databases = is_signal_format(job.type) && !settings->databases.empty();
  auto print_warnings = [&](const std::vector<std::string>& lines) {
    if (stop_asked()) return;
    for (const auto& line : lines) console::write_line(console, line);
  };
  auto warn_databases = [&](const ZvdReader& log) {
    if (job.check_databases && !stop_asked()) print_warnings(database_warnings(log, *settings));
  };

  if (!concatenate) {
    if (files->empty()) {
      console::write_line(console, "There is nothing to convert");
      return CommandOutcome::done(false);
    }
    const auto clashes = output_clashes(*files, job.output_folder, job.type);
    for (std::size_t i = 0; i < files->size() && !stop_asked(); ++i) {
      const auto& path = (*files)[i];
      console::write(console, "Processing " + text::file_name_text(path));
      if (!clashes[i].empty()) {
        print_outcome(console, FileOutcome::failure(clashes[i]));
        all_ok = false;
        continue;
      }
      auto log = open_folder_log(path, key_ptr);
      if (!log) {
        print_outcome(console, FileOutcome::failure(log.error()));
        all_ok = false;
        continue;
      }
      const auto outcome = export_zvd_file(*log, path, output_file_path(job.output_folder, output_stem(path), job.type),
                                           *settings, job.csv_format, job.schema);
      if (!print_outcome(console, outcome)) all_ok = false;
      if (outcome.internal) return CommandOutcome::internal(outcome.text);
      // The last log's output completes the run: nothing is left undone.
      if (i + 1 == files->size()) keep_reported_output(outcome.ok);
      interrupt::end_now_if_stopped();
      any_lost = any_lost || outcome.lost;
      warn_databases(*log);
    }
    return CommandOutcome::done(all_ok && (!stop_asked() || interrupt::outcome_kept()), any_lost);
  }

  // Every log is opened here to check it; only the first stays open, for
  // when it stays the only one and is converted on its own. The merge opens
  // each log again when it copies it.
  std::vector<MergeEntry> logs;
  std::optional<ZvdReader> only;
  for (const auto& path : *files) {
    if (stop_asked()) return CommandOutcome::done(false);
    auto log = open_folder_log(path, key_ptr);
    if (!log) {
      console::write_line(console, "Skipping " + text::file_name_text(path) + ": " + log.error());
      all_ok = false;
      continue;
    }
    auto damage = read_damage(*log, text::file_name_text(path), cancel);
    if (!damage) {
      if (stop_asked()) return CommandOutcome::done(false);
      console::write_line(console, "Skipping " + text::file_name_text(path) + ": " + damage.error().text());
      all_ok = false;
      continue;
    }
    if (auto refused = unmergeable(*log, *damage, job.type, stop_asked)) {
      console::write_line(console, "Skipping " + damage->name + ": " + *refused);
      if (const auto lines = damage_lines(std::span(&*damage, 1)); !lines.empty() && job.type != "zvd") {
        console::write_line(console, lines);
      }
      all_ok = false;
      continue;
    }
    logs.push_back(merge_entry(*log, path, std::move(*damage)));
    if (logs.size() == 1) {
      only = std::move(*log);
    } else {
      only.reset();
    }
  }
  if (logs.empty()) {
    console::write_line(console, "There is nothing to convert");
    return CommandOutcome::done(false);
  }
  console::write(console, "Processing folder " + *input);
  if (only) {
    const auto& path = logs[0].path;
    const auto outcome = export_zvd_file(*only, path, output_file_path(job.output_folder, output_stem(path), job.type),
                                         *settings, job.csv_format, job.schema);
    const bool ok = print_outcome(console, outcome);
    if (outcome.internal) return CommandOutcome::internal(outcome.text);
    keep_reported_output(ok);
    interrupt::end_now_if_stopped();
    warn_databases(*only);
    return CommandOutcome::done(all_ok && ok, outcome.lost);
  }
  std::vector<std::string> warnings;
  const auto outcome = merge_and_export(logs, *files, job, warnings);
  const bool ok = print_outcome(console, outcome);
  if (outcome.internal) return CommandOutcome::internal(outcome.text);
  keep_reported_output(ok);
  interrupt::end_now_if_stopped();
  print_warnings(warnings);
  return CommandOutcome::done(all_ok && ok, outcome.lost);
}

}  // namespace haldora_cli::convert
