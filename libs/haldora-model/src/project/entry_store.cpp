#include "haldora_model/project/entry_store.hpp"

#include <string>
#include <utility>

#include "fenwyr_core/unicode.hpp"
#include "haldora_model/project/xcp.hpp"

namespace haldora_model::project {

namespace {

std::string stored_key(std::string_view name) { return fenwyr_core::unicode::to_lower(normalize_entry_name(name)); }

std::size_t stored_position(std::span<const ProjectEntry> entries, std::string_view name) {
  const std::string key = stored_key(name);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (stored_key(entries[i].name) == key) return i;
  }
  return entries.size();
}

}  // namespace

const ProjectEntry* find_stored_entry(std::span<const ProjectEntry> entries, std::string_view name) {
  const std::size_t at = stored_position(entries, name);
  return at < entries.size() ? &entries[at] : nullptr;
}

void put_entry(Project& project, std::string_view name, std::vector<std::uint8_t> content) {
  const std::size_t at = stored_position(project.entries, name);
  if (at == project.entries.size()) {
    // No entry matches even with both names normalised, so the stricter
    // look-up of the module store finds none either and appends.
    xcp::find_module_entry(project, name, std::move(content));
    return;
  }
  ProjectEntry& entry = project.entries[at];
  if (entry.content != content) {
    entry.content = std::move(content);
    entry.has_stored_time = 0;
  }
}

}  // namespace haldora_model::project
