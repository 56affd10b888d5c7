#pragma once
// Storing an entry under a name written any of the ways the program and the
// user write archive names: backslashes or slashes, with or without a
// leading separator, in any letter case. The stored entry keeps the name it
// was first stored under.
//
// The XCP editor's services name the project operations they use otherwise:
//
//   there                        here
//   clone_project, drop_project  a plain copy of Project and its destructor
//   find_entry                   find_stored_entry (both names normalised)
//   put_entry                    put_entry
//   module_entry_refs            xcp::module_entries

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "haldora_model/project.hpp"
#include "haldora_model/project/entries.hpp"

namespace haldora_model::project {

// The first entry whose name and `name`, each with '\' made '/', leading '/'
// removed and lower-cased, are equal; null when none is. Unlike `find_entry`
// this also finds an entry stored with backslashes or a leading separator.
const ProjectEntry* find_stored_entry(std::span<const ProjectEntry> entries, std::string_view name);

// Stores `content` under `name`: the entry `find_stored_entry` finds takes the
// bytes when they differ (its stored time dropped, its name kept); otherwise
// a new entry is appended as `xcp::find_module_entry` appends one.
void put_entry(Project& project, std::string_view name, std::vector<std::uint8_t> content);

}  // namespace haldora_model::project
