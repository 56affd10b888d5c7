#pragma once
// The project archive container: a ZIP file whose members become the
// project's entries, and the writer that turns entries back into one. The
// reader takes hostile input: member names must stay inside the archive,
// only stored and deflate members are read, encrypted ones are refused,
// every CRC is checked and no member (nor all of them together) may grow
// past what a project can hold, whatever the headers claim. The writer
// builds the whole archive in memory so that the target is replaced in one
// step by the caller.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/project.hpp"
#include "haldora_model/project/entries.hpp"

namespace haldora_model::project {

// Why a project archive could not be read or written: a fixed prefix per
// kind and the inner failure's text.
class ProjectFileError {
 public:
  enum class Kind : std::uint8_t {
    Io,               // "I/O error: "
    Zip,              // "zip: "
    UnsafeEntryName,  // "unsafe entry name in project: "
    Library,          // "library: "
    Relations,        // "relations: "
    Configuration,    // "configuration: "
    NotAProjectFile,  // "not a project file: "
  };

  ProjectFileError(Kind kind, std::string detail, bool invalid_data = false)
      : kind_(kind), detail_(std::move(detail)), invalid_data_(invalid_data) {}

  Kind kind() const { return kind_; }
  // The inner failure's text (for UnsafeEntryName the name, for
  // NotAProjectFile the path).
  const std::string& detail() const { return detail_; }
  // An Io failure of the kind "invalid data" (an oversized member).
  bool invalid_data() const { return invalid_data_; }
  std::string text() const;

  friend bool operator==(const ProjectFileError&, const ProjectFileError&) = default;

 private:
  Kind kind_;
  std::string detail_;
  bool invalid_data_ = false;
};

inline constexpr std::uint64_t kMaxEntrySize = 1073741824;          // 1 GiB, itself still accepted
inline constexpr std::uint64_t kMaxArchiveContent = 4294967296;     // all members together
inline constexpr std::uint64_t kFirstEntryReservation = 67108864;   // 64 MiB

struct ArchiveReadLimits {
  std::uint64_t entry_cap = kMaxEntrySize;
  std::uint64_t total_cap = kMaxArchiveContent;
};

// Every member in central-directory order as an entry: directories skipped,
// names normalised, archive_index the member's position, the stored MS-DOS
// stamp kept.
std::expected<std::vector<ProjectEntry>, ProjectFileError> read_archive(std::span<const std::uint8_t> bytes,
                                                                        const ArchiveReadLimits& limits = {});
std::expected<std::vector<ProjectEntry>, ProjectFileError> read_archive_file(const std::filesystem::path& path,
                                                                             const ArchiveReadLimits& limits = {});

// A member name that stays inside the archive: no NUL, not absolute (no
// leading '/' or '\', no drive letter and colon, no "\\" prefix), and no
// ".." climbing above the root.
bool is_enclosed_name(std::string_view name);

// An MS-DOS date and time stamp.
struct DosStamp {
  std::uint16_t date = 0x0021;  // 1980-01-01
  std::uint16_t time = 0;
  friend bool operator==(const DosStamp&, const DosStamp&) = default;
};
// True when the stamp names a real date in 1980..2107 and a real time.
bool valid_dos_stamp(DosStamp stamp);
// The local date and time as a stamp; outside 1980..2107 or invalid:
// 1980-01-01 00:00:00.
DosStamp dos_stamp(const LocalDateTime& when);

// The archive of these entries in list order: deflate at level 6, stamped
// with the entry's stored time when it has one (1980-01-01 when that is not
// a valid stamp) and with `save_time` otherwise; no comment, no extra fields,
// no directory entries. A repeated name, a name over 65,504 bytes or a
// member over 4 GiB fails with Zip.
std::expected<std::vector<std::uint8_t>, ProjectFileError> write_archive(std::span<const ProjectEntry> entries,
                                                                         DosStamp save_time);

// The first entry whose name, lower-cased, equals `name` normalised and
// lower-cased; null when none does.
const ProjectEntry* find_entry(std::span<const ProjectEntry> entries, std::string_view name);

// The first top-level entry (no '/' or '\' in its name) that classifies as
// the logger configuration; null when there is none.
const ProjectEntry* find_config_entry(const Project& project);

}  // namespace haldora_model::project
