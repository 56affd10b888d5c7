#pragma once
// The members of a project archive held in memory, what each one is
// (logger configuration, module description of a CAN bus, database, other),
// the order in which the opener takes them, and the look-up of seed-and-key
// resources. Classifying only reads an entry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace haldora_model::project {

inline constexpr std::uint64_t kNeverStored = ~std::uint64_t{0};

// One member of the archive.
struct ProjectEntry {
  std::string name;                    // normalised: '/' separators, no leading '/'
  std::vector<std::uint8_t> content;   // uncompressed bytes
  std::uint64_t archive_index = kNeverStored;  // position in the archive last read or written
  std::uint8_t has_stored_time = 0;    // bit 0: stored_date and stored_time hold the member's stamp
  std::uint16_t stored_date = 0;       // MS-DOS date as read
  std::uint16_t stored_time = 0;       // MS-DOS time as read
  friend bool operator==(const ProjectEntry&, const ProjectEntry&) = default;
};

enum class EntryKind : std::uint8_t { Configuration, Module, Database, Other };

struct EntryClass {
  EntryKind kind = EntryKind::Other;
  std::uint8_t bus = 0;             // CAN bus of a module description; 0 otherwise
  std::int32_t module_number = 0;   // from a module file name; 0 otherwise
  friend bool operator==(const EntryClass&, const EntryClass&) = default;
};

// The entry name's last component (after the last '/' or '\'), lower-cased.
std::string entry_file_name(std::string_view entry_name);

// What the entry holds: by its file name first, then, for XML, by its
// content. With `scan_xml_as_text` the content is scanned as text instead of
// being parsed. The XML read stops as soon as the class is known and expands
// no entities.
EntryClass classify_entry(const ProjectEntry& entry, bool scan_xml_as_text);

// Configuration first, then module descriptions by bus and module number,
// then everything else. Callers sort stably.
bool entry_class_less(const EntryClass& a, const EntryClass& b);
// By lower-cased file name, byte by byte; a prefix comes first.
bool entry_file_name_less(const ProjectEntry& a, const ProjectEntry& b);

// The name prefixes under which the seed-and-key resource `name` of module
// `module_number` on CAN bus `bus` may be stored: one, or three for module 0.
std::vector<std::string> seed_key_prefixes(std::uint8_t bus, std::int32_t module_number, std::string_view name);

// The top-level entry, in file-name order, whose lower-cased file name starts
// with one of the prefixes; none when no entry matches or there are none.
const ProjectEntry* find_seed_key_entry(std::span<const ProjectEntry> entries,
                                        std::span<const std::string> prefixes);

}  // namespace haldora_model::project
