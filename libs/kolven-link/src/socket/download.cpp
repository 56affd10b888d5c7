/*
 * Copies logs from a logger into files, one after the other, and gives a copy its final name only
 * once it has passed the checks. download_logs confirms the catalogue entry, copies the sectors
 * into a temporary file beside the destination, looks at the header and length, confirms the entry
 * again and renames. On a network link a copy with suspicious length bytes is fetched a second
 * time, and compare_and_repair settles the two. RunState carries the link, the observer and the
 * results through the run. An error ends the whole run, while logs already renamed stay on disk.
 */
#include "kolven_link/socket/download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/temp_file.hpp"

namespace kolven_link::socket {

namespace {

using platform::temp_file::TempFile;

constexpr std::uint64_t kSector = 512;
// Checks read this many sectors at a time.
constexpr std::size_t kBlockSectors = 2048;

// What to do when a copy does not start as a log does.
Sentence stale_stream_hint(bool network) {
  if (network) {
    return Sentence::tr("The logger sent other data instead of this log, usually the rest of an earlier download that was interrupted (a KOLVEN Zoz keeps sending it until restarted). Power-cycle the logger and download again");
  }
  return Sentence::tr("The logger's USB stream carries data from an earlier, interrupted transfer: unplug the logger, plug it back in and download again");
}

// Has to be called straight after the failed system call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<std::uint64_t, std::error_code> file_length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

// Reads up to out.size() bytes at `offset`; fewer only at the end of the file.
std::expected<std::size_t, std::error_code> read_at(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  // pread leaves the descriptor's own position alone, so checks can read in any order. Short reads
  // are added up and an interrupted call is repeated; a return of 0 means the end of the file.
  std::size_t got = 0;
  while (got < out.size()) {
    const auto n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up
  // 24 places does not fit a signed int.
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24));
}

// Needs 8 readable bytes at p, taken as four little-endian words. With w3 = 10, for example, w0
// has to be 1 or 16.
bool session_header(const std::uint8_t* p) {
  const auto w0 = le16(p), w1 = le16(p + 2), w2 = le16(p + 4), w3 = le16(p + 6);
  return w1 == 1 && (w2 == 16 || w2 == 24 || w2 == 32) && w3 >= 1 && w3 <= 504 && (w0 == 1 || w0 == w3 + 6);
}

// Whether the file starts as a log of its kind should; a read failure fails.
bool header_ok(int fd, bool encrypted) {
  std::array<std::uint8_t, 2 * kSector> head{};
  const auto got = read_at(fd, head, 0);
  if (!got) return false;
  if (encrypted) {
    // An encrypted log may have its session header at the very start or one sector in, so either
    // place is enough. The byte count is tested first because the unread part of head is just
    // zeros.
    if (*got >= 8 && session_header(head.data())) return true;
    return *got >= kSector + 8 && session_header(head.data() + kSector);
  }
  const auto size = file_length(fd);
  if (!size || *got < 28) return false;
  // The header length must be smaller than the file, so a file that holds nothing beyond its
  // header is refused. The fields up to byte 27 can be used here because fewer than 28 bytes were
  // turned away above.
  const std::uint32_t header_length = le32(head.data());
  const bool ids_set = std::any_of(head.begin() + 12, head.begin() + 28, [](std::uint8_t b) { return b != 0; });
  return header_length >= 28 && header_length < *size && le16(head.data() + 4) == 1 && le16(head.data() + 6) >= 1 &&
         le16(head.data() + 6) <= 255 && le16(head.data() + 8) >= 16 && le16(head.data() + 8) <= 1023 && ids_set;
}

// Sectors after the header whose length field reads 256: over the network
// such a length byte may have arrived damaged. Nothing when the header length
// cannot be read.
std::optional<std::uint64_t> suspect_sectors(int fd) {
  std::array<std::uint8_t, 4> h{};
  const auto got = read_at(fd, h, 0);
  if (!got || *got < 4) return std::nullopt;
  // Rounds the header length plus 4 up to a whole sector: 1000 gives 1004 and so a start of 1024,
  // while 508 gives exactly 512. Widening to 64 bits first keeps a huge length field from wrapping
  // around.
  const std::uint64_t start = (std::uint64_t{le32(h.data())} + 4 + kSector - 1) / kSector * kSector;
  std::vector<std::uint8_t> block(kBlockSectors * kSector);
  std::uint64_t count = 0;
  for (std::uint64_t at = start;;) {
    const auto n = read_at(fd, block, at);
    if (!n) return std::nullopt;
    for (std::size_t s = 0; s + kSector <= *n; s += kSector) {
      // A length of 500 is stored as F4 01; if its first byte is lost it arrives as 00 01 and
      // reads 256. A genuine 256 looks the same, so the count is a reason to fetch a second copy,
      // not proof of damage.
      if (block[s] == 0x00 && block[s + 1] == 0x01) ++count;
    }
    // A short block means the end of the file. If the file ends exactly on a block boundary, one
    // more read returns 0 bytes and ends the loop here.
    if (*n < block.size()) break;
    at += *n;
  }
  return count;
}

// State shared by the steps of one download_logs call. It is filled by position, so the order of
// the fields matters, and the link and observer are references that must outlive it.
struct RunState {
  LoggerLink& link;
  DownloadObserver& observer;
  DownloadOutcome outcome;
  sd::CataloguePause pause;
  // Logs the caller saved in earlier runs of the same request.
  std::size_t saved_before = 0;

  // Error messages quote this number, because an error return carries no outcome from which the
  // caller could count the saved logs.
  std::size_t saved() const { return saved_before + outcome.downloaded.size(); }
};

// One copy of the log's sectors into `file`: nothing on success, true when
// it was cancelled, or the link's reason for failing.
struct CopyEnd {
  bool cancelled = false;
  std::optional<Sentence> error;
};
// Leaves the file's descriptor on the data just received. Without the reopen, the checks that
// follow could read a file that no longer bears the temporary name. When the copy fails, the
// result of stopping the operation is ignored so that the first error is the one reported.
CopyEnd copy_log(RunState& r, const sd::CatalogueEntry& e, std::uint32_t last, TempFile& file) {
  auto copied = r.link.read_sd_sectors(file.path(), e.info.first_sector, last,
                                       [&](std::uint64_t done, std::uint64_t total) { r.observer.progress(done, total); });
  if (!copied) {
    (void)r.link.stop_operation();
    return {false, Sentence::given(copied.error().text())};
  }
  // A transport may have written a new file under the temporary name.
  if (auto e2 = file.reopen(); e2) return {false, Sentence::given(LinkError(e2).text())};
  return {copied->stopped_early, std::nullopt};
}

// The last sector to copy. A catalogue entry may list far more sectors than
// its size says the log holds (a whole card of mostly zeros would follow):
// the copy ends one sector past the size, so the size check still reports
// the disagreement, and the file never grows beyond it.
std::uint32_t copy_end(const LogInfo& info) {
  // A size of 0 gives nothing to limit the copy by, so the entry's own range is used; the later
  // length check is skipped for the same value.
  if (info.size == 0) return info.last_sector;
  const std::uint64_t data_sectors = (std::uint64_t{info.size} + kSector - 1) / kSector;
  // For size 1000 and first sector 100 the data fills 2 sectors, so the copy ends at 102 at the
  // latest. An entry ending at 101 yields the expected 1024 bytes; one ending at 5000 yields 1536,
  // which the length check reports. The sum is made in 64 bits, and the result never exceeds
  // last_sector, so the cast loses nothing.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(info.last_sector, info.first_sector + data_sectors));
}

}  // namespace

// Changes the first file in place, so first_fd must be writable, while the second is only read.
// Repairs are written as the scan goes: if a real difference turns up later, the earlier ones
// remain in the first file, and the caller must not keep it.
std::expected<RepairResult, std::error_code> compare_and_repair(int first_fd, int check_fd, bool skip_last) {
  const auto f_len = file_length(first_fd);
  if (!f_len) return std::unexpected(f_len.error());
  const auto c_len = file_length(check_fd);
  if (!c_len) return std::unexpected(c_len.error());
  // Copies of unequal length, or with a broken last sector, cannot be matched sector by sector and
  // are reported as differing from sector 0.
  if (*f_len != *c_len || *f_len % kSector != 0) return RepairResult{0, 0};
  std::uint64_t sectors = *f_len / kSector;
  if (skip_last && sectors > 0) --sectors;
  std::vector<std::uint8_t> a(kBlockSectors * kSector);
  std::vector<std::uint8_t> b(kBlockSectors * kSector);
  RepairResult out;
  for (std::uint64_t first = 0; first < sectors; first += kBlockSectors) {
    // The last round takes what is left: 5000 sectors are read as 2048, 2048 and 904.
    const std::uint64_t n = std::min<std::uint64_t>(kBlockSectors, sectors - first);
    const auto want = static_cast<std::size_t>(n * kSector);
    const auto ga = read_at(first_fd, std::span(a).first(want), first * kSector);
    if (!ga) return std::unexpected(ga.error());
    const auto gb = read_at(check_fd, std::span(b).first(want), first * kSector);
    if (!gb) return std::unexpected(gb.error());
    // Both lengths were measured above, so a short read here means a file changed in the meantime.
    if (*ga != want || *gb != want) return std::unexpected(std::make_error_code(std::errc::io_error));
    if (std::memcmp(a.data(), b.data(), want) == 0) continue;
    for (std::uint64_t s = 0; s < n; ++s) {
      const std::uint8_t* pa = a.data() + s * kSector;
      const std::uint8_t* pb = b.data() + s * kSector;
      // Only the first byte of a sector may differ between the copies; a difference in the other
      // 511 bytes cannot be settled and ends the comparison.
      if (std::memcmp(pa + 1, pb + 1, kSector - 1) != 0) return RepairResult{out.repaired, first + s};
      // Equal bytes need nothing. F4 against 00 keeps the first copy, since the loss is in the
      // second; F4 against F0 is a real difference; 00 against F4 falls through to the repair.
      if (pa[0] == pb[0] || pa[0] != 0) {
        if (pa[0] != pb[0] && pb[0] != 0) return RepairResult{out.repaired, first + s};
        continue;
      }
      // The first copy lost this length byte: take the second copy's.
      const auto at = static_cast<off_t>((first + s) * kSector);
      for (;;) {
        const auto w = ::pwrite(first_fd, pb, 1, at);
        if (w == 1) break;
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it gets an error code of its own.
        return std::unexpected(w < 0 ? last_error() : std::make_error_code(std::errc::io_error));
      }
      ++out.repaired;
    }
  }
  return out;
}

std::expected<DownloadOutcome, Sentence> download_logs(LoggerLink& link, const std::vector<sd::CatalogueEntry>& rows,
                                                       const std::vector<DownloadTarget>& destinations, bool overwrite,
                                                       DownloadObserver& observer, Sleeper sleeper,
                                                       std::size_t saved_before) {
  // Rows and destinations are paired by index, so unequal counts are refused before anything is
  // copied.
  if (rows.size() != destinations.size()) {
    return std::unexpected(Sentence::tr("Each selected log must have a destination path"));
  }
  RunState r{link, observer, {}, sd::CataloguePause(std::move(sleeper)), saved_before};
  // Moves the outcome out of r, so the caller has to return at once. Cancelling is not an error:
  // the logs saved so far are handed back.
  const auto stop = [&] {
    r.outcome.cancelled = true;
    return std::move(r.outcome);
  };

  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& e = rows[k];
    const auto& dest = destinations[k];
    const std::string dest_text = dest.path.string();
    const std::string file_name = sd::file_name_text(dest.path);
    if (observer.is_cancelled()) return stop();
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link also counts as
    // existing. If the status cannot be read the log is not skipped here, and the rename at the
    // end decides.
    if (std::filesystem::exists(std::filesystem::symlink_status(dest.path, ec)) && !overwrite) {
      r.outcome.skipped.push_back(dest);
      continue;
    }
    // Also protects the sector count below, which would go wrong for a reversed range. Equal
    // numbers are fine and mean a log of one sector.
    if (e.info.last_sector < e.info.first_sector) {
      r.outcome.messages.push_back(Sentence::trf("{}: not downloaded, its catalogue entry ends before it starts (sectors {}..{}); refresh the list", file_name, e.info.first_sector, e.info.last_sector));
      continue;
    }
    if (auto abort = sd::confirm_entry(link, e, r.pause, dest.path, r.saved())) return std::unexpected(*abort);
    if (observer.is_cancelled()) return stop();

    // Created in the destination's own directory, so that the final rename does not have to cross
    // file systems.
    auto temp = TempFile::create(dest.path.parent_path(), kDownloadPrefix, kPartSuffix);
    if (!temp) return std::unexpected(Sentence::trf("{}: {}", dest_text, Sentence::given(std::move(temp.error()))));
    const std::uint32_t last = copy_end(e.info);
    // Both ends are included: sectors 100 to 102 make 3 sectors, or 1536 bytes.
    const std::uint64_t total = (std::uint64_t{last} - e.info.first_sector + 1) * kSector;
    observer.begin_log(k, total);
    auto copy = copy_log(r, e, last, *temp);
    if (copy.error) {
      return std::unexpected(Sentence::trf("{}: {} ({} log(s) saved before this)", dest_text, std::move(*copy.error), r.saved()));
    }
    // The observer is asked again because a cancellation may arrive just as the copy completes.
    if (copy.cancelled || observer.is_cancelled()) return stop();

    if (!header_ok(temp->fd(), e.info.encrypted)) {
      if (e.info.encrypted) {
        return std::unexpected(Sentence::trf("{}: no ZVE session header in the first two sectors. The recording was not saved. Refresh the log list and download again ({} log(s) saved before this)", dest_text, r.saved()));
      }
      return std::unexpected(Sentence::trf("{}: the download does not start with a log header. {} ({} log(s) saved before this)", dest_text, stale_stream_hint(link.is_network()), r.saved()));
    }
    if (e.info.size != 0) {
      const auto length = file_length(temp->fd());
      // The copy consists of whole sectors, so the listed size is rounded up before comparing:
      // 1000 becomes 1024. A mismatch only marks the log as doubtful and adds a message; it is
      // still saved.
      const std::uint64_t expected = (std::uint64_t{e.info.size} + kSector - 1) / kSector * kSector;
      if (length && *length != expected) {
        ++r.outcome.doubtful;
        r.outcome.messages.push_back(Sentence::trf("{}: {} bytes downloaded, but the logger's catalogue lists {} bytes; the log may be incomplete. Refresh the list and download it again", file_name, *length, e.info.size));
      }
    }

    if (link.is_network()) {
      // Asked after each copy and combined, so that a break during either one is reported.
      bool resumed = link.download_reconnected();
      const auto suspects = e.info.encrypted ? std::nullopt : suspect_sectors(temp->fd());
      if (suspects && *suspects != 0) {
        auto check = TempFile::create(dest.path.parent_path(), kCheckPrefix, kPartSuffix);
        if (!check) return std::unexpected(Sentence::trf("{}: {}", dest_text, Sentence::given(std::move(check.error()))));
        observer.begin_log(k, total);
        // Uses the same last sector as the first copy, since the comparison demands equal lengths.
        auto second = copy_log(r, e, last, *check);
        if (second.error) {
          return std::unexpected(Sentence::trf("{}: the check download failed: {} ({} log(s) saved before this)", dest_text, std::move(*second.error), r.saved()));
        }
        if (second.cancelled || observer.is_cancelled()) return stop();
        // Repairs go into temp, the copy that will be kept. For the newest log the last sector is
        // left out, as the logger may have written to it between the two copies.
        auto compared = compare_and_repair(temp->fd(), check->fd(), e.newest);
        if (!compared) {
          return std::unexpected(Sentence::trf("{}: {} ({} log(s) saved before this)", dest_text, Sentence::given(LinkError(compared.error()).text()), r.saved()));
        }
        if (compared->differs_at) {
          return std::unexpected(Sentence::trf("{}: two network downloads of this log differ (first in sector {} of the file), so neither can be trusted. The recording was not saved. Download it again ({} log(s) saved before this)", dest_text, *compared->differs_at, r.saved()));
        }
        if (compared->repaired > 0) {
          r.outcome.messages.push_back(Sentence::trf("{}: {} sector(s) arrived with a damaged length byte over the network and were corrected from a second download", file_name, compared->repaired));
        }
        resumed = resumed || link.download_reconnected();
      }
      if (resumed) {
        r.outcome.messages.push_back(Sentence::trf("{}: the connection broke during the download and it was resumed; the log is complete. Power-cycle the logger before downloading again (a KOLVEN Zoz keeps sending the rest of an interrupted transfer until it is restarted)", file_name));
      }
    }

    if (e.newest) {
      // The logger may still be writing this log: its end is marked by an
      // empty sector.
      const auto length = file_length(temp->fd());
      // Comes after the length check and the comparison, because the extra sector makes the file
      // 512 bytes longer than both of them expect.
      static constexpr std::array<std::uint8_t, kSector> kZeros{};
      if (!length || ::pwrite(temp->fd(), kZeros.data(), kZeros.size(), static_cast<off_t>(*length)) !=
                         static_cast<ssize_t>(kZeros.size())) {
        const auto err = length ? last_error() : length.error();
        return std::unexpected(Sentence::trf("{}: {}", dest_text, Sentence::given(LinkError(err).text())));
      }
    }
    // The second confirmation comes before the rename, so if it fails the destination has not been
    // touched.
    if (auto abort = sd::confirm_entry(link, e, r.pause, dest.path, r.saved())) return std::unexpected(*abort);
    if (observer.is_cancelled()) return stop();

    if (auto err = temp->rename_to(dest.path, overwrite); err) {
      // Something took the destination's name after the check at the top of the loop; without
      // overwrite the log then counts as skipped, and the run goes on.
      if (err == std::errc::file_exists) {
        r.outcome.skipped.push_back(dest);
        continue;
      }
      return std::unexpected(Sentence::trf("{}: {}", dest_text, Sentence::given(LinkError(err).text())));
    }
    // Added only after the rename succeeded, which keeps the count from saved() true.
    r.outcome.downloaded.push_back(dest);
  }
  return std::move(r.outcome);
}

}  // namespace kolven_link::socket
