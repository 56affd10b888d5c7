// The project archive container over libzip: reading members from a file
// or from memory into entries, writing entries into a new archive in
// memory, and the look-ups of entries by name.

#include "haldora_model/project/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fenwyr_core/unicode.hpp"

namespace haldora_model::project {

std::string ProjectFileError::text() const {
  switch (kind_) {
    case Kind::Io:
      return "I/O error: " + detail_;
    case Kind::Zip:
      return "zip: " + detail_;
    case Kind::UnsafeEntryName:
      return "unsafe entry name in project: " + detail_;
    case Kind::Library:
      return "library: " + detail_;
    case Kind::Relations:
      return "relations: " + detail_;
    case Kind::Configuration:
      return "configuration: " + detail_;
    case Kind::NotAProjectFile:
      return "not a project file: " + detail_;
  }
  return detail_;
}

namespace {

using Kind = ProjectFileError::Kind;

constexpr std::string_view kInvalidArchive = "invalid Zip archive: ";
constexpr std::string_view kUnsupportedArchive = "unsupported Zip archive: ";
constexpr std::size_t kReadChunk = 1 << 16;
constexpr std::size_t kMaxNameBytes = 65504;
constexpr std::uint64_t kMaxWrittenMember = 0xFFFFFFFFull;

ProjectFileError zip_failure(std::string_view prefix, std::string_view reason) {
  return ProjectFileError(Kind::Zip, std::string(prefix) + std::string(reason));
}

std::string error_text(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? std::string(text) : std::string("unknown error");
}

// zip_discard frees the archive without writing changes. That suits reading and failed writes; a
// successful write has to call zip_close itself and then release the handle.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;
using FileHandle = std::unique_ptr<zip_file_t, FileCloser>;

// Packs local time into the DOS format, whose seven year bits count from 1980 and whose seconds
// are halved. 2024-03-15 14:30:21 becomes date 0x586F and time 0x73CA. Years outside 1980 to 2107
// do not fit and give none.
std::optional<DosStamp> stamp_of(time_t mtime) {
  std::tm local{};
  if (!localtime_r(&mtime, &local)) return std::nullopt;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  DosStamp s;
  s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  s.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return s;
}

// A failure while a member's data is read: the data is corrupt or cut off.
ProjectFileError data_failure(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
      return ProjectFileError(Kind::Io, "Invalid checksum");
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return zip_failure(kUnsupportedArchive, "Password required to decrypt file");
    default:
      return ProjectFileError(Kind::Io, error_text(error));
  }
}

// Opening a member reads its local header.
ProjectFileError open_failure(zip_error_t* error) {
  // Unlike data_failure, an unlisted code here is reported as an invalid archive, because opening
  // fails on structure rather than on the member's data.
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
      return zip_failure(kInvalidArchive, "Invalid local file header");
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return zip_failure(kUnsupportedArchive, "Password required to decrypt file");
    case ZIP_ER_READ:
    case ZIP_ER_EOF:
      return ProjectFileError(Kind::Io, error_text(error));
    default:
      return zip_failure(kInvalidArchive, error_text(error));
  }
}

// libzip passes a member's stamp only through a local time_t (mktime), which
// cannot hold a stamp in the hour skipped when summer time starts. The
// reader therefore takes the stamps from the central directory as stored,
// and the writer puts the wanted stamps into the headers it wrote. The walk
// gives none when the directory is not the one libzip read (the reader then
// falls back to libzip's time).
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

// Reads `width` bytes, at most 8, least significant first: 50 4B 05 06 gives 0x06054B50. The
// caller must have checked that they lie inside `b`.
std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

// One member as the central directory records it.
struct CentralEntry {
  DosStamp stamp;
  std::uint64_t record_at = 0;        // offset of its central directory record
  std::uint64_t local_header_at = 0;  // offset of its local header
};

// Finds the end record, follows it to the ZIP64 record if needed, and walks the directory. The
// result has exactly `count` entries in directory order, or there is none at all: a single record
// that does not fit drops the whole list.
std::optional<std::vector<CentralEntry>> central_directory(const ReadAt& read_at, std::uint64_t file_size,
                                                           std::uint64_t count) {
  constexpr std::uint64_t kEndRecord = 22, kMaxComment = 65535;
  if (file_size < kEndRecord) return std::nullopt;
  // The end record may be followed by a comment of up to 65535 bytes, so it must begin within the
  // last 65557 bytes.
  const std::uint64_t tail_size = std::min(file_size, kEndRecord + kMaxComment);
  std::vector<std::uint8_t> tail(tail_size);
  if (!read_at(file_size - tail_size, tail)) return std::nullopt;
  std::optional<std::size_t> end_at;
  // Scans backwards and stops at the last signature in the file. The test precedes the decrement,
  // so a 100-byte tail is searched from index 78 down to and including 0 without the unsigned
  // index wrapping.
  for (std::size_t i = tail.size() - kEndRecord + 1; i-- > 0;) {
    if (le(tail, i, 4) == 0x06054B50) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return std::nullopt;
  std::uint64_t entries = le(tail, *end_at + 10, 2);
  std::uint64_t directory_size = le(tail, *end_at + 12, 4);
  std::uint64_t directory_at = le(tail, *end_at + 16, 4);
  // A saturated field means that the real value is in the ZIP64 end record. Its 20-byte locator
  // sits directly before the ordinary end record and holds that record's offset.
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_at == 0xFFFFFFFF) {
    const std::uint64_t end_offset = file_size - tail_size + *end_at;
    if (end_offset < 20) return std::nullopt;
    std::vector<std::uint8_t> locator(20), record(56);
    if (!read_at(end_offset - 20, locator) || le(locator, 0, 4) != 0x07064B50) return std::nullopt;
    const std::uint64_t record_at = le(locator, 8, 8);
    // The remaining size is compared by subtraction, since adding to an offset taken from the file
    // could overflow.
    if (record_at > file_size || file_size - record_at < record.size() || !read_at(record_at, record) ||
        le(record, 0, 4) != 0x06064B50) {
      return std::nullopt;
    }
    entries = le(record, 32, 8);
    directory_size = le(record, 40, 8);
    directory_at = le(record, 48, 8);
  }
  // The count must equal libzip's: callers use the member index on this list, and a different
  // count could give stamps to the wrong members. The range check also limits the allocation that
  // follows to the file's size.
  if (entries != count || directory_at > file_size || directory_size > file_size - directory_at) return std::nullopt;
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
  if (!read_at(directory_at, directory)) return std::nullopt;
  std::vector<CentralEntry> out;
  // Limits the reservation to the number of 46-byte fixed parts the directory has room for,
  // whatever count was passed in.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, directory.size() / 46)));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // `at` stays within the directory because `next` is checked before it is added, so this
    // subtraction cannot wrap.
    if (directory.size() - at < 46 || le(directory, at, 4) != 0x02014B50) return std::nullopt;
    const std::uint64_t name_size = le(directory, at + 28, 2), extra_size = le(directory, at + 30, 2);
    // A record is 46 fixed bytes plus name, extra field and comment. A name of 8 bytes with
    // nothing else puts the next record 54 bytes further on.
    const std::uint64_t next = 46 + name_size + extra_size + le(directory, at + 32, 2);
    if (next > directory.size() - at) return std::nullopt;
    CentralEntry e;
    // The time is stored before the date, at 12 and 14, whereas DosStamp takes the date first.
    e.stamp = DosStamp{static_cast<std::uint16_t>(le(directory, at + 14, 2)),
                       static_cast<std::uint16_t>(le(directory, at + 12, 2))};
    e.record_at = directory_at + at;
    e.local_header_at = le(directory, at + 42, 4);
    if (e.local_header_at == 0xFFFFFFFF) {
      // The ZIP64 extra field holds, in this order, each of the sizes and
      // the offset whose 32-bit field is saturated.
      const std::span<const std::uint8_t> extra(directory.data() + at + 46 + name_size, extra_size);
      // With both sizes saturated, 16 bytes precede the offset, so the field needs at least 24
      // bytes. With neither saturated the offset comes first.
      std::size_t skip = (le(directory, at + 24, 4) == 0xFFFFFFFF ? 8 : 0) +
                         (le(directory, at + 20, 4) == 0xFFFFFFFF ? 8 : 0);
      bool found = false;
      for (std::size_t x = 0; x + 4 <= extra.size();) {
        const std::size_t id = le(extra, x, 2), size = le(extra, x + 2, 2);
        // An extra field that claims more than what is left ends the walk; its size could not be
        // used to find the next one.
        if (size > extra.size() - x - 4) break;
        if (id == 0x0001 && size >= skip + 8) {
          e.local_header_at = le(extra, x + 4 + skip, 8);
          found = true;
          break;
        }
        x += 4 + size;
      }
      if (!found) return std::nullopt;
    }
    out.push_back(e);
    at += static_cast<std::size_t>(next);
  }
  return out;
}

std::expected<std::vector<ProjectEntry>, ProjectFileError> read_members(zip_t* archive,
                                                                        const ArchiveReadLimits& limits,
                                                                        const ReadAt& read_at, std::uint64_t file_size) {
  // The directory walk is optional. If it gives none, the members are still read and their stamps
  // come from libzip's time.
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  const auto directory = central_directory(read_at, file_size, static_cast<std::uint64_t>(count));
  std::vector<ProjectEntry> entries;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> chunk(kReadChunk);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (!raw) return std::unexpected(zip_failure(kInvalidArchive, error_text(zip_get_error(archive))));
    const std::string name(raw);
    // Folder entries yield no ProjectEntry. Positions in the result can therefore differ from
    // positions in the archive, which is why archive_index is stored.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    if (!is_enclosed_name(name)) return std::unexpected(ProjectFileError(Kind::UnsafeEntryName, name));

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_STRICT, &st) != 0) {
      return std::unexpected(zip_failure(kInvalidArchive, error_text(zip_get_error(archive))));
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      return std::unexpected(zip_failure(kUnsupportedArchive, "Password required to decrypt file"));
    }
    // Stored and deflated members are accepted. Other methods are refused by number here, before
    // the member is opened.
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
      return std::unexpected(
          zip_failure("compression method not supported: ", std::to_string(static_cast<unsigned>(st.comp_method))));
    }

    FileHandle file(zip_fopen_index(archive, index, 0));
    if (!file) return std::unexpected(open_failure(zip_get_error(archive)));

    // The declared size only sizes the first reservation; the reading
    // itself stops one byte past what may be held.
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    // What the members so far have left of the total; the inner min keeps the unsigned subtraction
    // from wrapping.
    const std::uint64_t room = limits.total_cap - std::min(total, limits.total_cap);
    // With an entry cap of 100 and 40 bytes of room, reading stops at 41. A member of 40 bytes
    // ends normally, while a 41st byte shows that it is too large.
    const std::uint64_t stop_at = std::min(limits.entry_cap, room) + 1;
    ProjectEntry entry;
    // stop_at - 1 is the real limit, so even a false declared size cannot reserve more than may be
    // kept.
    entry.content.reserve(static_cast<std::size_t>(std::min({declared, kFirstEntryReservation, stop_at - 1})));
    std::uint64_t produced = 0;
    while (produced < stop_at) {
      // Asks for no more than is left to stop_at, so `produced` can reach it but not pass it.
      const std::uint64_t want = std::min<std::uint64_t>(chunk.size(), stop_at - produced);
      const zip_int64_t got = zip_fread(file.get(), chunk.data(), want);
      if (got < 0) return std::unexpected(data_failure(zip_file_get_error(file.get())));
      if (got == 0) break;
      produced += static_cast<std::uint64_t>(got);
      // The byte past the limit only proves the member too large; it is
      // never stored, so the buffer never outgrows the limit.
      if (produced >= stop_at) break;
      entry.content.insert(entry.content.end(), chunk.begin(), chunk.begin() + got);
    }
    // Tested before the total, so a member that breaks both limits is reported by name.
    if (produced > limits.entry_cap) {
      return std::unexpected(ProjectFileError(Kind::Io, name + " is larger than a project entry can be", true));
    }
    if (produced > room) {
      return std::unexpected(ProjectFileError(
          Kind::Io, "the archive's members together are larger than a project can be", true));
    }
    total += produced;

    // Normalised only now: the checks and messages above use the name as the archive holds it.
    entry.name = normalize_entry_name(name);
    entry.archive_index = index;
    if (directory) {
      entry.has_stored_time = 1;
      // Indexed by the archive position, not by the position in `entries`, because the directory
      // list also contains the folder entries skipped above.
      entry.stored_date = (*directory)[index].stamp.date;
      entry.stored_time = (*directory)[index].stamp.time;
    } else if (st.valid & ZIP_STAT_MTIME) {
      if (const auto stamp = stamp_of(st.mtime)) {
        entry.has_stored_time = 1;
        entry.stored_date = stamp->date;
        entry.stored_time = stamp->time;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// `structure_ok`: the central directory reads without the per-member
// consistency check, so what failed is a member's local header.
ProjectFileError archive_open_failure(zip_error_t* error, bool structure_ok = false) {
  if (structure_ok) {
    if (zip_error_code_zip(error) == ZIP_ER_NOZIP) return zip_failure(kInvalidArchive, "Invalid local file header");
    return zip_failure(kInvalidArchive, error_text(error));
  }
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_READ:
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
      return ProjectFileError(Kind::Io, error_text(error));
    default:
      return zip_failure(kInvalidArchive, error_text(error));
  }
}

}  // namespace

namespace {

// Reads the archive behind `source`, whose one reference this takes over.
std::expected<std::vector<ProjectEntry>, ProjectFileError> read_source(zip_source_t* source,
                                                                       const ArchiveReadLimits& limits,
                                                                       const ReadAt& read_at,
                                                                       std::uint64_t file_size) {
  zip_error_t error;
  zip_error_init(&error);
  // The consistency check reads every local header (libzip otherwise never
  // looks at their signatures).
  zip_source_keep(source);
  ZipHandle archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  // Opens a second time without the consistency check only to word the error. If that succeeds,
  // the directory is readable and a local header is at fault.
  if (!archive) {
    zip_error_t plain_error;
    zip_error_init(&plain_error);
    // The caller's reference and the one kept above make two, and this makes three. The second
    // open's handle drops one when it is destroyed, or the explicit free does so if that open
    // failed. The two frees below release the rest.
    zip_source_keep(source);
    const bool structure_ok = ZipHandle(zip_open_from_source(source, ZIP_RDONLY, &plain_error)) != nullptr;
    if (!structure_ok) zip_source_free(source);  // a failed open leaves the reference with us
    zip_error_fini(&plain_error);
    zip_source_free(source);
    zip_source_free(source);
    auto failure = archive_open_failure(&error, structure_ok);
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
  zip_error_fini(&error);
  zip_source_free(source);  // the archive holds its own reference
  return read_members(archive.get(), limits, read_at, file_size);
}

}  // namespace

std::expected<std::vector<ProjectEntry>, ProjectFileError> read_archive(std::span<const std::uint8_t> bytes,
                                                                        const ArchiveReadLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  // The last 0 tells libzip not to free the buffer, which it reads in place. `bytes` must stay
  // valid during the call; the returned entries hold their own contents.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    auto failure = archive_open_failure(&error);
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
  zip_error_fini(&error);
  const ReadAt read_at = [bytes](std::uint64_t offset, std::span<std::uint8_t> out) {
    // Checks the offset first, so the subtraction cannot wrap and a huge offset is refused.
    if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  };
  return read_source(source, limits, read_at, bytes.size());
}

std::expected<std::vector<ProjectEntry>, ProjectFileError> read_archive_file(const std::filesystem::path& path,
                                                                             const ArchiveReadLimits& limits) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ProjectFileError(Kind::Io, std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // close may overwrite errno, so it is saved before the descriptor is given back.
    const int saved = errno;
    ::close(fd);
    return std::unexpected(ProjectFileError(Kind::Io, std::strerror(saved)));
  }
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  // On success the stream owns the descriptor. From here on it is closed through the stream, not
  // with close.
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int saved = errno;
    ::close(fd);
    return std::unexpected(ProjectFileError(Kind::Io, std::strerror(saved)));
  }
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 take the whole file. The source then owns the stream and closes it when
  // its last reference goes, which is after read_members has finished using the descriptor.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (!source) {
    std::fclose(file);
    auto failure = ProjectFileError(Kind::Io, error_text(&error));
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
  zip_error_fini(&error);
  // pread leaves the file position, which libzip keeps for itself, alone.
  const ReadAt read_at = [fd](std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      // pread may return fewer bytes than asked, so it is repeated until `out` is full. End of
      // file or an error before that counts as failure.
      const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  };
  return read_source(source, limits, read_at, file_size);
}

// Tells whether a relative name stays inside its folder, treating both separators alike on each
// platform. An empty name passes; a zero byte, a leading separator or a drive letter such as "C:"
// does not.
bool is_enclosed_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.empty()) return true;
  if (name.front() == '/' || name.front() == '\\') return false;  // also covers "\\server"
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;
  }
  long depth = 0;
  std::size_t start = 0;
  // The depth may return to 0 but must not go below it at any point. "a/../b" runs 1, 0, 1 and
  // passes; "a/../../b" runs 1, 0, -1 and fails, although a name follows. Empty parts and "."
  // leave the depth alone.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Unpacks the fields and checks the calendar date, so month 0, day 0 or 30 February fail. Seconds
// are stored halved, hence the limit of 30.
bool valid_dos_stamp(DosStamp stamp) {
  const int year = 1980 + (stamp.date >> 9);
  const unsigned month = (stamp.date >> 5) & 0x0F;
  const unsigned day = stamp.date & 0x1F;
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!ymd.ok()) return false;
  return (stamp.time >> 11) < 24 && ((stamp.time >> 5) & 0x3F) < 60 && (stamp.time & 0x1F) < 30;
}

// A moment that is no real date, lies past the end of the day or is outside 1980 to 2107 gives the
// default stamp instead of an error. Second 52221 of the day is 14:30:21 and is stored as
// 14:30:20.
DosStamp dos_stamp(const LocalDateTime& when) {
  const auto& ymd = when.date;
  if (!ymd.ok() || when.seconds_of_day >= 86400) return {};
  const int year = static_cast<int>(ymd.year());
  if (year < 1980 || year > 2107) return {};
  const unsigned hour = when.seconds_of_day / 3600, minute = when.seconds_of_day / 60 % 60,
                 second = when.seconds_of_day % 60;
  DosStamp s;
  s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                      static_cast<unsigned>(ymd.day()));
  s.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return s;
}

namespace {

// libzip writes nothing for an archive without members; a project archive
// with no members is still an archive: the end record alone.
std::vector<std::uint8_t> empty_archive() {
  // The 22 bytes are the signature and zeros: no members, an empty directory and no comment.
  std::vector<std::uint8_t> out(22, 0);
  out[0] = 0x50, out[1] = 0x4B, out[2] = 0x05, out[3] = 0x06;
  return out;
}

std::expected<std::vector<std::uint8_t>, ProjectFileError> source_bytes(zip_source_t* source) {
  if (zip_source_open(source) != 0) return std::unexpected(zip_failure("i/o error: ", error_text(zip_source_error(source))));
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(kReadChunk);
  for (;;) {
    // Reads until 0 marks the end. The source is closed on failure as well, but it is not freed;
    // that stays with the caller.
    const zip_int64_t got = zip_source_read(source, chunk.data(), chunk.size());
    if (got < 0) {
      auto failure = zip_failure("i/o error: ", error_text(zip_source_error(source)));
      zip_source_close(source);
      return std::unexpected(failure);
    }
    if (got == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
  zip_source_close(source);
  return out;
}

// Writes each member's stamp into its central record and its local header.
bool put_stamps(std::vector<std::uint8_t>& archive, const std::vector<DosStamp>& stamps) {
  const ReadAt read_at = [&archive](std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > archive.size() || out.size() > archive.size() - offset) return false;
    std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  };
  // The number of stamps serves as the expected member count, so stamp i belongs to directory
  // entry i.
  const auto directory = central_directory(read_at, archive.size(), stamps.size());
  if (!directory) return false;
  auto put16 = [&archive](std::uint64_t at, std::uint16_t v) {
    archive[at] = static_cast<std::uint8_t>(v & 0xFF);
    archive[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const CentralEntry& e = (*directory)[i];
    // A local header has 30 fixed bytes, and the signature confirms the offset before anything is
    // overwritten. A false return may leave earlier members already stamped, so the caller must
    // then drop the bytes.
    if (e.local_header_at > archive.size() || archive.size() - e.local_header_at < 30 ||
        le(archive, static_cast<std::size_t>(e.local_header_at), 4) != 0x04034B50) {
      return false;
    }
    // Both headers hold the time directly before the date, at 12 and 14 in the central record and
    // at 10 and 12 in the local one. Both are written so that they agree.
    put16(e.record_at + 12, stamps[i].time);
    put16(e.record_at + 14, stamps[i].date);
    put16(e.local_header_at + 10, stamps[i].time);
    put16(e.local_header_at + 12, stamps[i].date);
  }
  return true;
}

// Every member reads as a plain file anyone may read (rw-r--r--), whatever
// the extracting tool's defaults; a name ending in a separator also carries
// the MS-DOS directory bit, as tools expect of folder entries.
zip_uint32_t member_attributes(std::string_view name) {
  // On Unix-made entries the upper 16 bits hold the file mode; 0100000 in octal marks a regular
  // file. The low byte is left for the MS-DOS bits.
  constexpr zip_uint32_t kRegular0644 = 0100644u << 16;
  constexpr zip_uint32_t kDosDirectory = 0x10u;
  const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  return kRegular0644 | (folder ? kDosDirectory : 0u);
}

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

}  // namespace

std::expected<std::vector<std::uint8_t>, ProjectFileError> write_archive(std::span<const ProjectEntry> entries,
                                                                         DosStamp save_time) {
  if (entries.empty()) return empty_archive();
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    auto failure = zip_failure("i/o error: ", error_text(&error));
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
  // The archive takes over one reference; the other stays here so that the
  // written bytes can be read back after the archive is closed.
  ZipHandle archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    auto failure = zip_failure("i/o error: ", error_text(&error));
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
  zip_error_fini(&error);
  // The successful open took over the reference that `buffer` holds. This adds one for `buffer`,
  // so each owner releases its own. After a failed open nothing was taken, which is why the step
  // comes after the check.
  zip_source_keep(buffer.get());

  std::vector<DosStamp> stamps;
  // Members are appended in order, so the index of a stamp is the index of its member, as
  // put_stamps expects.
  stamps.reserve(entries.size());
  for (const ProjectEntry& entry : entries) {
    if (entry.name.size() > kMaxNameBytes) return std::unexpected(zip_failure("", "Filename too long: " + entry.name));
    // The name is passed on as a C string, which would be cut at a zero byte.
    if (entry.name.find('\0') != std::string::npos) {
      return std::unexpected(zip_failure("", "Invalid filename: " + entry.name));
    }
    // The limit is the largest size that fits a 32-bit header field.
    if (entry.content.size() > kMaxWrittenMember) {
      return std::unexpected(zip_failure("", "Large file option has not been set: " + entry.name));
    }
    // The source refers to entry.content without copying it, and the data is read only in
    // zip_close. The entries must stay unchanged until then.
    zip_source_t* content = zip_source_buffer(archive.get(), entry.content.data(), entry.content.size(), 0);
    if (!content) return std::unexpected(zip_failure("i/o error: ", error_text(zip_get_error(archive.get()))));
    const zip_int64_t index = zip_file_add(archive.get(), entry.name.c_str(), content, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes the source over only when the add succeeds; after a failure it is still
      // ours to free.
      zip_source_free(content);
      if (zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_EXISTS) {
        return std::unexpected(zip_failure("", "Duplicate filename: " + entry.name));
      }
      return std::unexpected(zip_failure("i/o error: ", error_text(zip_get_error(archive.get()))));
    }
    DosStamp& stamp = stamps.emplace_back(save_time);
    // A stamp carried by the entry takes precedence over save_time. If the chosen stamp is not a
    // valid date and time, the default stamp is written and saving goes on.
    if (entry.has_stored_time & 1) {
      stamp = DosStamp{entry.stored_date, entry.stored_time};
      if (!valid_dos_stamp(stamp)) stamp = DosStamp{};
    }
    if (!valid_dos_stamp(stamp)) stamp = DosStamp{};
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(archive.get(), at, stamp.time, stamp.date, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, member_attributes(entry.name)) != 0) {
      return std::unexpected(zip_failure("i/o error: ", error_text(zip_get_error(archive.get()))));
    }
  }
  // Compression and writing happen here, so errors in the contents show up only now. After a
  // failure the archive is still open and the handle discards it.
  if (zip_close(archive.get()) != 0) {
    return std::unexpected(zip_failure("i/o error: ", error_text(zip_get_error(archive.get()))));
  }
  (void)archive.release();  // zip_close freed it
  auto out = source_bytes(buffer.get());
  if (!out) return out;
  // Must follow the close, because the headers exist only in the finished bytes.
  if (!put_stamps(*out, stamps)) return std::unexpected(zip_failure("i/o error: ", "the written archive could not be stamped"));
  return out;
}

// Ignores case and normalises the wanted name, but not the stored ones, which read_members has
// already normalised. The first match wins, and the pointer is valid as long as the caller's
// entries stay in place.
const ProjectEntry* find_entry(std::span<const ProjectEntry> entries, std::string_view name) {
  const std::string wanted = fenwyr_core::unicode::to_lower(normalize_entry_name(name));
  for (const ProjectEntry& entry : entries) {
    if (fenwyr_core::unicode::to_lower(entry.name) == wanted) return &entry;
  }
  return nullptr;
}

// Considers top-level entries only: a name with either separator is skipped before it is
// classified. The first entry recognised as a configuration is returned, or null if there is none.
const ProjectEntry* find_config_entry(const Project& project) {
  for (const ProjectEntry& entry : project.entries) {
    if (entry.name.find_first_of("/\\") != std::string::npos) continue;
    if (classify_entry(entry, project.scan_xml_as_text != 0).kind == EntryKind::Configuration) return &entry;
  }
  return nullptr;
}

}  // namespace haldora_model::project
