#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "haldora_cli/interrupt.hpp"
#include "haldora_cli/logger.hpp"
#include "haldora_cli/text.hpp"
#include "kolven_link/console.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/socket/download.hpp"

namespace haldora_cli::logger {

namespace {

namespace sd = kolven_link::sd;
namespace kc = kolven_link::console;

constexpr std::string_view kPartitionHint = "the partition (0-3 or Master, Backup1-3)";
constexpr std::uint64_t kSectorBytes = 512;

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> log_number(std::string_view s) {
  auto n = read_whole_number(trim(s));
  if (!n || *n == 0) return std::nullopt;
  return n;
}

// The numbers of --log, or the usage text.
std::expected<std::vector<std::uint64_t>, std::string> read_log_numbers(const CommandOption& option) {
  std::vector<std::uint64_t> out;
  std::unordered_set<std::uint64_t> seen;
  const auto add = [&](std::uint64_t n) {
    if (seen.insert(n).second) out.push_back(n);
  };
  for (const auto& value : option.values) {
    std::string_view rest(value);
    while (true) {
      const auto comma = rest.find(',');
      const auto piece = trim(rest.substr(0, comma));
      if (!piece.empty()) {
        const auto dash = piece.find('-');
        if (dash == std::string_view::npos) {
          auto n = log_number(piece);
          if (!n) return std::unexpected(fmt::format("{} is not a log number", piece));
          add(*n);
        } else {
          auto a = log_number(piece.substr(0, dash));
          auto b = log_number(piece.substr(dash + 1));
          if (!a || !b || *b < *a || *b - *a >= 100000) {
            return std::unexpected(fmt::format("{} is not a log number", piece));
          }
          for (std::uint64_t n = *a; n <= *b; ++n) add(n);
        }
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (out.empty()) return std::unexpected(std::string("--log needs a value: the log numbers (see download --list)"));
  return out;
}

std::uint64_t sector_size(const kolven_link::LogInfo& info) {
  const std::uint64_t span = info.last_sector >= info.first_sector ? info.last_sector - info.first_sector : 0;
  return span * kSectorBytes + kSectorBytes;
}

std::string partition_display(std::uint8_t partition) { return std::string(sd::partition_name(partition)); }

std::string not_on_card(std::size_t count, std::uint8_t partition) {
  return fmt::format("The card has {} partition(s); {} is not one of them", count, partition_display(partition));
}

// Warnings name logs and carry the logger's texts.
void print_warnings(Console& console, const std::vector<kolven_link::Sentence>& warnings) {
  for (const auto& w : warnings) kc::write_line(console, "Warning: " + text::visible(w.text()));
}

// A temporary file of a download or check copy: the prefix, six letters or
// digits, ".part".
bool own_part_name(std::string_view name);

// The console prints no progress inside one log; a stop signal cancels.
// The temporary files of the running copy are known to the second-signal
// cleanup: the link creates each one just before it starts the copy, and
// this process holds it open, so it is found among the process's own
// descriptors (another run's files in the same folder are not).
class SignalObserver final : public kolven_link::socket::DownloadObserver {
 public:
  explicit SignalObserver(const std::filesystem::path& folder) {
    std::error_code ec;
    folder_ = std::filesystem::canonical(folder, ec);
  }
  ~SignalObserver() override { forget(); }
  SignalObserver(const SignalObserver&) = delete;
  SignalObserver& operator=(const SignalObserver&) = delete;

  bool is_cancelled() override { return interrupt::received_signal() != 0; }
  void begin_log(std::size_t, std::uint64_t) override { track_open_parts(); }

  // The files of a copy that ended: saved under their names, or removed.
  void forget() {
    for (const auto& [path, slot] : tracked_) interrupt::forget_temporary_file(slot);
    tracked_.clear();
  }

 private:
  void track_open_parts() {
    if (folder_.empty()) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code link_error;
      const auto target = std::filesystem::read_symlink(it->path(), link_error);
      if (link_error || target.parent_path() != folder_ || !own_part_name(target.filename().string())) continue;
      const bool known = std::any_of(tracked_.begin(), tracked_.end(), [&](const auto& t) { return t.first == target; });
      if (!known) tracked_.emplace_back(target, interrupt::track_temporary_file(target));
    }
  }

  std::filesystem::path folder_;
  std::vector<std::pair<std::filesystem::path, int>> tracked_;
};

bool own_part_name(std::string_view name) {
  namespace dl = kolven_link::socket;
  for (const auto prefix : {dl::kDownloadPrefix, dl::kCheckPrefix}) {
    if (name.size() != prefix.size() + 6 + dl::kPartSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(dl::kPartSuffix)) {
      continue;
    }
    const auto random = name.substr(prefix.size(), 6);
    const auto letter_or_digit = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (std::all_of(random.begin(), random.end(), letter_or_digit)) {
      return true;
    }
  }
  return false;
}

// Every download run holds the output folder's lock shared while it writes
// there. A run that can take it alone knows that no other run is writing
// into the folder, so the temporary files there were left by runs that were
// ended by force (a second Ctrl-C, a kill): it removes them.
class FolderClaim {
 public:
  explicit FolderClaim(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      remove_left_parts(folder);
      ::flock(fd_, LOCK_SH);
    } else {
      ::flock(fd_, LOCK_SH);
    }
  }
  ~FolderClaim() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

 private:
  static void remove_left_parts(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_error;
      if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
      if (!own_part_name(it->path().filename().string())) continue;
      std::error_code gone;
      std::filesystem::remove(it->path(), gone);
    }
  }

  int fd_ = -1;
};

}  // namespace

std::string partition_key(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string size_text(std::uint64_t bytes) {
  const auto b = static_cast<double>(bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", b / 1024);
  if (bytes < 1073741824) return fmt::format("{:.1f} MB", b / 1048576);
  return fmt::format("{:.2f} GB", b / 1073741824);
}

std::string log_table(std::span<const sd::CatalogueEntry> rows) {
  std::string out;
  const auto line = [&](std::string_view n, std::string_view name, std::string_view start, std::string_view end,
                        std::string_view size, std::string_view last) {
    out += fmt::format("{:>4}  {:<32} {:<19}  {:<19}  {:>10}  ", n, name, start, end, size);
    out += last;
    out += '\n';
  };
  line("#", "Name", "Start", "End", "Size", "Encrypted");
  std::size_t number = 0;
  for (const auto& row : rows) {
    ++number;
    const std::uint64_t size = row.info.size != 0 ? row.info.size : sector_size(row.info);
    line(std::to_string(number), text::visible(sd::log_name_text(row.info)),
         kolven_link::diag::clock_text(row.info.start_time),
         kolven_link::diag::clock_text(row.info.value2), size_text(size), row.info.encrypted ? "yes" : "no");
  }
  return out;
}

std::expected<std::vector<sd::CatalogueEntry>, std::string> read_partition_logs(kolven_link::LoggerLink& link,
                                                                                std::uint8_t partition,
                                                                                std::uint64_t start,
                                                                                Console& console) {
  if (start > 65535) return std::unexpected(std::string("Too many logs"));
  std::size_t partitions = 1;
  if (auto status = link.read_status(); status && *status) {
    partitions = std::max<std::size_t>(1, (*status)->partitions);
  }
  if (partition >= partitions) return std::unexpected(not_on_card(partitions, partition));
  sd::CataloguePause pause;
  sd::CatalogueProgress progress;
  auto catalogue = sd::read_partition_catalogue(link, partition, pause, static_cast<std::uint16_t>(start), progress);
  if (!catalogue) return std::unexpected(catalogue.error());
  print_warnings(console, catalogue->messages);
  return std::move(catalogue->entries);
}

CommandOutcome path_failure(const std::filesystem::path& path, const std::error_code& error) {
  return CommandOutcome::failed(fmt::format("{}: {}", path.string(), error.message()));
}

CommandOutcome download_command(std::span<const CommandOption> options, const ConsoleServices& services,
                                Console& console) {
  using Kind = DownloadSelection::Kind;
  std::vector<DownloadSelection> chosen;
  if (find_option(options, "LIST") != nullptr) chosen.push_back({Kind::List, 0, {}});
  if (find_option(options, "ALL") != nullptr) chosen.push_back({Kind::All, 0, {}});
  if (const auto* last = find_option(options, "LAST")) {
    if (last->values.empty()) {
      return CommandOutcome::usage(fmt::format("{} needs a value: how many of the newest logs", last->text));
    }
    const auto n = read_whole_number(last->values.front());
    if (!n || *n == 0) return CommandOutcome::usage(fmt::format("--last {}: give a number of logs", last->values.front()));
    chosen.push_back({Kind::Last, *n, {}});
  }
  if (const auto* log = find_option(options, "LOG")) {
    auto numbers = read_log_numbers(*log);
    if (!numbers) return CommandOutcome::usage(numbers.error());
    chosen.push_back({Kind::Log, 0, std::move(*numbers)});
  }
  if (chosen.empty()) return CommandOutcome::usage("Choose the logs: --list, --all, --last <n> or --log <numbers>");
  if (chosen.size() > 1) return CommandOutcome::usage("Use only one of --list, --all, --last and --log");
  const DownloadSelection selection = std::move(chosen.front());

  std::uint8_t partition = 0;
  if (const auto* p = find_option(options, "PARTITION")) {
    if (p->values.empty()) return CommandOutcome::usage(fmt::format("{} needs a value: {}", p->text, kPartitionHint));
    const auto& value = p->values.front();
    const auto number = read_whole_number(value);
    if (number && *number <= 3) {
      partition = static_cast<std::uint8_t>(*number);
    } else {
      static constexpr std::array<std::string_view, 4> kNames{"Master", "Backup 1", "Backup 2", "Backup 3"};
      const auto key = partition_key(value);
      const auto hit = std::find_if(kNames.begin(), kNames.end(), [&](auto n) { return partition_key(n) == key; });
      if (number || hit == kNames.end()) {
        return CommandOutcome::usage(fmt::format("Unknown partition {} (use 0-3 or Master, Backup1-3)", value));
      }
      partition = static_cast<std::uint8_t>(hit - kNames.begin());
    }
  }

  std::filesystem::path folder;
  if (selection.kind != Kind::List) {
    const auto* out = find_option(options, "O");
    if (out == nullptr) return CommandOutcome::usage("Output folder not specified (-O <folder>)");
    if (out->values.empty()) return CommandOutcome::usage(fmt::format("{} needs a value: the output folder", out->text));
    folder = out->values.front();
  }
  const bool overwrite = find_option(options, "OVERWRITE") != nullptr;

  auto c = connect_unlocked(options, services, console);
  if (!c) return c.error();
  auto& link = *c->link;
  const std::string name = partition_display(partition);

  if (selection.kind == Kind::List) {
    sd::CatalogueProgress progress;
    auto info = sd::read_card_info(link, progress);
    if (!info) return CommandOutcome::failed(info.error());
    print_warnings(console, info->messages);
    if (partition >= info->partitions.size()) {
      return CommandOutcome::failed(not_on_card(info->partitions.size(), partition));
    }
    const auto& rows = info->partitions[partition];
    std::string card = partition < info->partition_card_texts.size() ? info->partition_card_texts[partition] : "";
    if (card.empty()) card = info->card_text;
    // The card's text holds its product name, as the logger reports it.
    kc::write_line(console, fmt::format("{}: {} log(s)    {}", name, rows.size(), text::visible(card)));
    kc::write(console, log_table(rows));
    return CommandOutcome::done(true);
  }

  std::vector<sd::CatalogueEntry> rows;
  if (selection.kind == Kind::All) {
    auto all = read_partition_logs(link, partition, 0, console);
    if (!all) return CommandOutcome::failed(all.error());
    rows = std::move(*all);
  } else {
    auto count = sd::partition_log_count(link, partition);
    if (!count) return CommandOutcome::failed(count.error());
    if (selection.kind == Kind::Last) {
      const std::uint64_t start = *count > selection.last ? *count - selection.last : 0;
      auto last = read_partition_logs(link, partition, start, console);
      if (!last) return CommandOutcome::failed(last.error());
      rows = std::move(*last);
    } else {
      for (const auto n : selection.logs) {
        if (n > *count) return CommandOutcome::failed(fmt::format("{} has {} log(s); there is no log {}", name, *count, n));
      }
      const auto smallest = *std::min_element(selection.logs.begin(), selection.logs.end());
      auto read = read_partition_logs(link, partition, smallest - 1, console);
      if (!read) return CommandOutcome::failed(read.error());
      for (const auto n : selection.logs) {
        const auto hit = std::find_if(read->begin(), read->end(), [&](const auto& r) { return r.index + 1u == n; });
        if (hit == read->end()) return CommandOutcome::failed(fmt::format("{}: log {} could not be read", name, n));
        rows.push_back(*hit);
      }
    }
  }

  if (rows.empty()) {
    kc::write_line(console, name + " has no logs");
    return CommandOutcome::done(true);
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return path_failure(folder, ec);
  const FolderClaim claim(folder);
  const auto paths = sd::log_target_path(rows, folder, c->identity.serial_number);
  SignalObserver observer(folder);
  // A stop signal ends the running copy on the link at once, whatever it
  // is waiting for.
  const interrupt::StopOnSignal stop_copy([link = c->link] { (void)link->stop_operation(); });
  const auto stopped = [&](std::size_t saved) {
    return CommandOutcome::failed(fmt::format("Download stopped; {} log(s) saved", saved));
  };
  bool all_ok = true;
  std::size_t saved_count = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (observer.is_cancelled()) return stopped(saved_count);
    kc::write(console, fmt::format("Downloading {} ({})... ", sd::file_name_text(paths[i]),
                                   size_text(sector_size(rows[i].info))));
    const std::vector<sd::CatalogueEntry> one{rows[i]};
    const std::vector<kolven_link::socket::DownloadTarget> target{{paths[i], 0}};
    auto report = kolven_link::socket::download_logs(link, one, target, overwrite, observer,
                                                     kolven_link::real_sleeper(), saved_count);
    observer.forget();
    if (!report) {
      kc::status_line(console, kc::kStatusError, 0);
      return CommandOutcome::failed(text::visible(report.error().text()));
    }
    if (report->cancelled) {
      kc::status_line(console, kc::kStatusError, 0);
      return stopped(saved_count);
    }
    if (!report->skipped.empty()) {
      kc::write_line(console, "skipped: the file exists (use --overwrite)");
      continue;
    }
    const bool saved = !report->downloaded.empty();
    if (saved) ++saved_count;
    // A log that was resumed or mended is complete and checked: its notes
    // are warnings under an OK line. Only a log in doubt, or none, is an error.
    kc::status_line(console, saved && report->doubtful == 0 ? kc::kStatusOk : kc::kStatusError, 0);
    print_warnings(console, report->messages);
    all_ok = all_ok && saved;
  }
  return CommandOutcome::done(all_ok);
}

}  // namespace haldora_cli::logger
