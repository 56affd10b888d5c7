/*
 * Lists the recordings on a logger's card, confirms a chosen one before it is saved and picks its
 * file name. read_card_info goes through the partitions, and each catalogue is built from a log
 * count and one record per log. Records that look unfinished are read again after a pause that is
 * shared by the whole listing, so a bad card costs that wait once. An incomplete partition is
 * listed with warnings instead of being refused, while confirm_entry is strict and compares a
 * fresh record with the listed one.
 */
#include "kolven_link/sd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "fenwyr_core/utf8.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/error.hpp"

namespace kolven_link::sd {

namespace {

constexpr Millis kRepeatPause{2000};
// One file-name component; a name leaves room for " (99999)" and ".zvd".
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kExtensionRoom = 4;
constexpr std::size_t kCounterRoom = 8;

// A missing start time or an end before the start. The readers answer this with a second read, the
// catalogue with a warning and confirm_entry with a refusal.
bool doubtful(const LogInfo& info) { return info.start_time == 0 || info.last_sector < info.first_sector; }

// The partition count, written to the link; one partition when the status
// cannot be read. A status read that failed (not one the logger has no
// record for) is said in `said`, since the card is then listed as one
// partition whatever it holds.
std::uint8_t partition_count(LoggerLink& link, std::optional<Sentence>* said = nullptr) {
  auto status = link.read_status();
  if (!status && said) {
    *said = Sentence::trf("The logger's status record could not be read ({}), so the card is listed as one partition",
                          error::sentence(status.error()));
  }
  if (!status || !*status) return 1;
  const std::uint8_t c = (*status)->partitions;
  // The flags are read first and only the count is changed, so the other link settings survive.
  auto flags = link.get_link_flags();
  flags.partition_count = c;
  link.set_link_flags(flags);
  // A recorded count of 0 goes into the flags as it is, but callers get 1 and still look at the
  // first partition.
  return c == 0 ? 1 : c;
}

// The longest prefix of `s` of at most `max` bytes that ends on a character boundary.
std::string cut_utf8(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  // If the first byte to be dropped is a continuation byte, the cut is inside a character and
  // moves back to that character's start. "aé" is three bytes; cut to 2, it becomes "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// UTC, so a recording gets the same name in any time zone; 0 gives "19700101_000000".
std::string utc_text(std::uint32_t seconds) {
  const std::time_t t = seconds;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  const auto n = std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return std::string(buf, n);
}

// "{partition}: {error}" as the catalogue says it.
Sentence with_name(std::string_view name, const LinkError& error) {
  return Sentence::trf("{}: {}", std::string(name), error::sentence(error));
}

// The name up to its first zero byte, or the whole field if there is none. The view points into
// `info` and must not outlive it.
std::string_view name_bytes(const LogInfo& info) {
  const auto* p = reinterpret_cast<const char*>(info.name.data());
  const auto zero = std::find(info.name.begin(), info.name.end(), 0);
  return {p, static_cast<std::size_t>(zero - info.name.begin())};
}

}  // namespace

// Sleeps on the first call only. Later callers go straight on to their second read.
void CataloguePause::take() {
  if (taken_) return;
  taken_ = true;
  sleeper_(duration_);
}

std::string_view partition_name(std::uint8_t partition) {
  switch (partition) {
    case 0:
      return "Master";
    case 1:
      return "Backup 1";
    case 2:
      return "Backup 2";
    case 3:
      return "Backup 3";
    default:
      return "Partition";
  }
}

std::string format_with_text(std::string_view a, std::string_view b) { return fmt::format("{}: {}", a, b); }

std::string file_name_text(const std::filesystem::path& path) {
  return fenwyr_core::utf8::repair(path.filename().string());
}

TextResult<std::uint16_t> partition_log_count(LoggerLink& link, std::uint8_t partition) {
  const std::uint8_t n = partition_count(link);
  if (partition < n) {
    auto count = link.read_bounded_log_count(partition);
    if (!count) return std::unexpected(with_name(partition_name(partition), count.error()));
    return *count;
  }
  // Above 3 there is no proper name to show, so the text says "that" instead; partition 2 on a
  // card with one partition reads "Backup 2 is not one of them".
  return std::unexpected(Sentence::trf("The card has {} partition(s); {} is not one of them", n,
                                       std::string(partition > 3 ? std::string_view("that") : partition_name(partition))));
}

TextResult<LogInfo> read_log_entry(LoggerLink& link, std::uint8_t partition, std::uint16_t index,
                                   CataloguePause& pause) {
  auto first = link.read_log_info(partition, index);
  if (!first) return std::unexpected(error::sentence(first.error()));
  if (!doubtful(*first)) return *first;
  pause.take();
  auto second = link.read_log_info(partition, index);
  // If the second read fails, the doubtful first one is returned, so the caller must still judge
  // the entry itself.
  return second ? *second : *first;
}

TextResult<PartitionLogs> read_partition_logs(LoggerLink& link, std::uint8_t partition, std::string_view name,
                                              CataloguePause& pause, std::uint16_t start, CatalogueProgress& progress) {
  auto counted = link.read_bounded_log_count(partition);
  if (!counted) return std::unexpected(with_name(name, counted.error()));
  std::uint16_t count = *counted;
  // A count of 0 is asked for once more after the pause; if that read fails, the partition is
  // listed as empty.
  if (count == 0) {
    pause.take();
    auto again = link.read_bounded_log_count(partition);
    count = again ? *again : 0;
  }
  // A start past the end gives 0 instead of wrapping: count 10 and start 4 leave 6 logs, start 12
  // leaves none.
  const std::uint16_t m = static_cast<std::uint16_t>(count - std::min(count, start));
  progress.total.fetch_add(m);
  PartitionLogs out;
  if (m == 0) return out;
  for (std::uint32_t i = start; i < count; ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    auto info = link.read_log_info(partition, index);
    if (!info) {
      progress.done.fetch_add(1);
      // The logs read so far are kept and returned with a warning. An error result is left for a
      // count that cannot be read.
      out.warning = Sentence::trf("{}: log {} of {} could not be read ({}); the later logs are not shown", name, i + 1,
                                  count, error::sentence(info.error()));
      return out;
    }
    if (doubtful(*info)) {
      pause.take();
      if (auto again = link.read_log_info(partition, index)) info = *again;
    }
    // The entry at the last index is marked newest, which later lets confirm_entry accept that it
    // has grown.
    out.entries.push_back({*info, index, partition, i + 1 == count});
    progress.done.fetch_add(1);
  }
  return out;
}

std::vector<Sentence> catalogue_warnings(const std::vector<CatalogueEntry>& entries, std::string_view name) {
  std::vector<Sentence> out;
  for (const auto& e : entries) {
    std::string_view reason;
    // An entry with both faults gets one warning, the one about its sectors. Log numbers shown to
    // the user start at 1.
    if (e.info.last_sector < e.info.first_sector) {
      reason = "its end sector is before its start sector";
    } else if (e.info.start_time == 0) {
      reason = "it has no start time";
    } else {
      continue;
    }
    out.push_back(Sentence::trf("{}: log {} ({}) looks wrong: {}. Refresh in a few seconds; if it stays, check the "
                                "downloaded file",
                                name, e.index + 1, kvusb::types::log_name_text(e.info), Sentence::tr(reason)));
  }
  return out;
}

TextResult<PartitionCatalogue> read_partition_catalogue(LoggerLink& link, std::uint8_t partition,
                                                        CataloguePause& pause, std::uint16_t start,
                                                        CatalogueProgress& progress, const Sleeper& sleeper) {
  const auto name = partition_name(partition);
  auto result = read_partition_logs(link, partition, name, pause, start, progress);
  // A failed or partial listing is read once more in full, after its own pause.
  if (!result || result->warning) {
    sleeper(kRepeatPause);
    auto second = read_partition_logs(link, partition, name, pause, start, progress);
    // A second listing that succeeds replaces the first, even if it has a warning too. If it
    // fails, a partial first listing is kept, since some logs are better than none.
    if (second || !result) result = std::move(second);
  }
  if (!result) return std::unexpected(result.error());
  PartitionCatalogue out;
  if (result->warning) {
    out.messages.push_back(
        Sentence::trf("{}. The catalogue may be incomplete: reconnect the logger and refresh", *result->warning));
  }
  // The entries are checked before the next line moves them out.
  for (auto& m : catalogue_warnings(result->entries, name)) out.messages.push_back(std::move(m));
  out.entries = std::move(result->entries);
  return out;
}

void card_info_text(SdCardInfo& info, std::uint8_t partition, const CardInfo& record) {
  while (info.partition_card_texts.size() <= partition) info.partition_card_texts.emplace_back(kCardInfoFailed);
  // 2048 sectors count as one MB, so 4194304 sectors show as 2048 MB.
  const std::uint64_t total_mb = record.total_sectors / 2048;
  auto text = fmt::format("Version : {}     Type: {}     Block Size: {} bytes    Free Space: {} / {} MB",
                          record.version, diag::card_name(record), record.block_size, record.free_sectors / 2048,
                          total_mb);
  info.partition_card_texts[partition] = text;
  // The first partition also fills the fields for the card as a whole. A size of 0 MB is stored as
  // not known.
  if (partition == 0) {
    info.card_text = std::move(text);
    info.card_megabytes = total_mb != 0 ? std::optional<std::uint64_t>(total_mb) : std::nullopt;
  }
}

// A partition whose catalogue cannot be read ends the whole listing with its error. An unreadable
// card record only puts a failure text in that partition's place.
TextResult<SdCardInfo> read_card_info(LoggerLink& link, CatalogueProgress& progress, const Sleeper& sleeper) {
  std::optional<Sentence> status_failure;
  const std::uint8_t n = partition_count(link, &status_failure);
  // One pause object for all partitions, so a second doubtful partition is read again without
  // another wait.
  CataloguePause pause(sleeper);
  SdCardInfo info;
  if (status_failure) info.messages.push_back(std::move(*status_failure));
  for (std::uint8_t p = 0; p < n; ++p) {
    auto catalogue = read_partition_catalogue(link, p, pause, 0, progress, sleeper);
    if (!catalogue) return std::unexpected(catalogue.error());
    info.partitions.push_back(std::move(catalogue->entries));
    for (auto& m : catalogue->messages) info.messages.push_back(std::move(m));
    if (auto card = link.read_card_info()) {
      card_info_text(info, p, *card);
    } else {
      while (info.partition_card_texts.size() <= p) info.partition_card_texts.emplace_back(kCardInfoFailed);
      info.partition_card_texts[p] = std::string(kCardInfoFailed);
      if (p == 0) info.card_text = std::string(kCardInfoFailed);
    }
  }
  return info;
}

// Nothing returned means the entry still matches and may be saved. Otherwise the text tells the
// user why it was not and how many logs were saved before it. The log is looked up again by
// partition and index, so a list that has shifted shows up as a mismatch.
std::optional<Sentence> confirm_entry(LoggerLink& link, const CatalogueEntry& e, CataloguePause& pause,
                                      const std::filesystem::path& destination, std::size_t saved) {
  auto fresh = read_log_entry(link, e.partition, e.index, pause);
  if (!fresh) {
    return Sentence::trf("{}: could not confirm the selected recording's details: {}. This recording was not saved. Refresh the log list and select it again ({} log(s) saved before this)",
                         destination.string(), std::move(fresh.error()), saved);
  }
  const LogInfo& a = e.info;
  const LogInfo& f = *fresh;
  bool match = a.identifier == f.identifier && a.start_time == f.start_time && a.value3 == f.value3 &&
               a.first_sector == f.first_sector && a.encrypted == f.encrypted && name_bytes(a) == name_bytes(f);
  // An older log must be unchanged in its end, size and remaining values. The newest may still be
  // recording, so its end may move forward only: listed at sector 500, 620 passes and 480 does
  // not.
  if (!e.newest) {
    match = match && a.last_sector == f.last_sector && a.size == f.size && a.value2 == f.value2 && a.value4 == f.value4;
  } else {
    match = match && f.last_sector >= a.last_sector;
  }
  // Matching is not enough: a record that was already doubtful in the list is refused here.
  match = match && !doubtful(f);
  if (!match) {
    return Sentence::trf("{}: the selected recording changed, moved or is no longer available in {}. This recording was not saved. Refresh the log list and select it again ({} log(s) saved before this)",
                         destination.string(), Sentence::given(std::string(partition_name(e.partition))), saved);
  }
  return std::nullopt;
}

namespace {

// The text with every character a file name may not hold made "_".
std::string file_safe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = fenwyr_core::utf8::decode_at(s, i);
    const char32_t c = d.code_point;
    // Control characters and the characters that Windows or POSIX forbid in names. Each becomes
    // one "_", so "a:b/c" gives "a_b_c".
    const bool bad = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == '"' || c == '*' || c == '/' || c == ':' ||
                     c == '<' || c == '>' || c == '?' || c == '\\' || c == '|';
    if (bad) {
      out += '_';
    } else {
      fenwyr_core::utf8::append(out, c);
    }
    i += d.length;
  }
  return out;
}

// The base name in at most `room` bytes. The log's own name gives way
// first, so that the serial number and the start time that tell two logs
// apart always stay.
std::string file_base(const CatalogueEntry& entry, std::string_view label, std::size_t room) {
  // Name "LOG1", label "7" and start time 0 give "LOG1_7_19700101_000000"; partition 2 adds "_BK2"
  // to that. The label is made file-safe too.
  std::string tail = file_safe(fmt::format("_{}_{}", label, utc_text(entry.info.start_time)));
  if (entry.partition != 0) tail += fmt::format("_BK{}", entry.partition);
  const std::string name = file_safe(kvusb::types::log_name_text(entry.info));
  std::string out = cut_utf8(name, tail.size() >= room ? room : room - tail.size());
  out.append(tail);
  out = cut_utf8(std::move(out), room);
  // A leading dot would hide the file, and "." or ".." would name a folder.
  for (char& c : out) {
    // Stops at the first other character, so "..a" becomes "__a" and later dots stay.
    if (c != '.') break;
    c = '_';
  }
  if (out.empty()) out.push_back('_');
  return out;
}

}  // namespace

std::string log_file_name(const CatalogueEntry& entry, std::string_view label) {
  // 255 less 4 and 8 leaves 243 bytes, so counters up to " (99999)" fit without shortening the
  // name.
  return file_base(entry, label, kNameMax - kExtensionRoom - kCounterRoom);
}

// One path for each entry, in the same order. Names are kept apart within this list only; files
// already in the folder are not looked at.
std::vector<std::filesystem::path> log_target_path(const std::vector<CatalogueEntry>& entries,
                                                   const std::filesystem::path& folder, std::string_view label) {
  std::vector<std::filesystem::path> out;
  std::vector<std::string> chosen;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    const std::string b = log_file_name(e, label);
    const std::string_view x = e.info.encrypted ? "zve" : "zvd";
    std::string candidate = fmt::format("{}.{}", b, x);
    const auto taken = [&](const std::string& c) {
      // Compared without regard to ASCII case, since some file systems treat such names as one
      // file: after "A.zvd", "a.zvd" becomes "a (1).zvd".
      const auto lower = ascii_lower(c);
      return std::any_of(chosen.begin(), chosen.end(), [&](const std::string& n) { return n == lower; });
    };
    for (std::uint64_t k = 1; taken(candidate); ++k) {
      const std::string counter = fmt::format(" ({})", k);
      // Counters beyond the room kept for them shorten the log's name instead.
      const std::size_t room = kNameMax - x.size() - 1 - counter.size();
      // " (100000)" takes 9 bytes and leaves 242, so a base of 243 bytes is built again to fit.
      const std::string base = b.size() <= room ? b : file_base(e, label, room);
      candidate = fmt::format("{}{}.{}", base, counter, x);
    }
    // Stored in lower case because `taken` compares against lower-case names; the path keeps the
    // case as written.
    chosen.push_back(ascii_lower(candidate));
    // The name is one component: it cannot lead out of the folder.
    out.push_back(folder / candidate);
  }
  return out;
}

}  // namespace kolven_link::sd
