#pragma once
// How the desktop program writes durations and firmware versions, the row
// a trace table shows for one record, and the orders of database messages
// and file-browser entries.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "haldora/scope/look/grid_row.hpp"

namespace haldora::common {

struct VersionTriple {
  std::uint16_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  friend bool operator==(const VersionTriple&, const VersionTriple&) = default;
};

// Seconds as a clock: "7.250000 s", "5:07.250000", "2:05:07.250000",
// "1d 01:01:01.500000", to the nearest microsecond (halves away from zero),
// "-" before a negative duration that does not round to 0. Not finite, or
// 1.7014118346046922e32 s or more either way: six decimals and " s".
std::string format_duration(double seconds);

// The row of one trace record: the six column texts in column order, the
// first being the time in seconds. A time that reads as a number is shown
// with format_duration; the hover text is "Elapsed time: <time> seconds".
scope::look::grid::GridRow channel_tree_leaf(const std::array<std::string, 6>& texts, bool selected);

// Appends "major.minor.patch".
void format_version_triple(const VersionTriple& version, std::string& out);

struct NumberedName {
  std::string base;
  std::uint32_t number = 1;
  friend bool operator==(const NumberedName&, const NumberedName&) = default;
};

// "Msg-12" and "Msg-12.zxf" give ("Msg", 12); a name without a "-" and
// digits after its last "-" gives (the name without ".zxf", 1). Digits
// beyond 32 bits give 4294967295.
NumberedName split_numbered_name(std::string_view name);

// By base (bytes, a prefix first), then by number: Frame before Frame-2
// before Frame-10.
bool numbered_name_less(std::string_view a, std::string_view b);

struct FileEntry {
  std::filesystem::path path;
  std::uint8_t folder = 0;  // not 0: a folder
};

// Folders first; then by the lower-cased last component of the path (an
// entry without one first).
bool file_entry_less(const FileEntry& a, const FileEntry& b);

}  // namespace haldora::common
