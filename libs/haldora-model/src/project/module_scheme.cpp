#include "haldora_model/project/module_scheme.hpp"

#include <system_error>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace haldora_model::project::module_scheme {

namespace {

// Module texts carry Windows paths, so both separators end a component.
std::string_view last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool is_blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         fenwyr_core::common::equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

// One path component that stays where it is put: not empty, not "." or
// "..", no separator of either kind and no NUL.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                             std::string_view::npos;
}

}  // namespace

bool has_seed_key_entry(std::span<const ProjectEntry> entries, std::uint8_t bus, std::string_view resource,
                        std::string_view path) {
  const std::string file = fenwyr_core::utf8::repair(last_component(path));
  if (is_blank(file)) return false;
  const auto prefixes = seed_key_prefixes(bus, 0, resource);
  const ProjectEntry* entry = find_seed_key_entry(entries, prefixes);
  if (entry == nullptr) return false;
  const std::string_view component = last_component(entry->name);
  for (const std::string& prefix : prefixes) {
    if (!starts_with_ignoring_case(component, prefix)) continue;
    std::string_view rest = component.substr(prefix.size());
    if (!prefix.ends_with('_') && rest.starts_with('_')) rest.remove_prefix(1);
    if (fenwyr_core::common::equals_ignore_ascii_case(rest, file)) return true;
  }
  return false;
}

accounts::IoResult<SeedKeyFile> resolve_seed_key_file(const Project& project, std::uint8_t bus,
                                                      std::int32_t module_number, std::string_view resource,
                                                      std::string_view text,
                                                      const std::optional<std::filesystem::path>& folder) {
  SeedKeyFile unchanged{std::string(text), std::nullopt};
  if (!folder) return unchanged;
  const auto prefixes = seed_key_prefixes(bus, module_number, resource);
  const ProjectEntry* entry = find_seed_key_entry(project.entries, prefixes);
  if (entry == nullptr) return unchanged;

  const std::string_view component = last_component(entry->name);
  std::string file;
  if (starts_with_ignoring_case(component, prefixes.front())) {
    file = component.substr(prefixes.front().size());
  } else if (!is_blank(text)) {
    file = fenwyr_core::utf8::repair(last_component(text));
  } else {
    file = component;
  }
  if (is_blank(file)) file = component;

  // The archive comes from elsewhere: its names must not lead the file out of
  // the module's folder.
  if (!is_plain_component(file) || !is_plain_component(project.name)) {
    unchanged.warning = fenwyr_core::utf8::repair(entry->name) +
                        ": the seed-and-key file was not written, its name or the project name is not a plain "
                        "file name.";
    return unchanged;
  }

  const std::filesystem::path directory = *folder / "SeedKeyFiles" / project.name / ("CAN" + std::to_string(bus)) /
                                          ("Module" + std::to_string(module_number));
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected(accounts::IoError{ec, {}});
  const std::filesystem::path target = directory / file;
  if (auto written = accounts::write_file_atomically(target, entry->content); !written) {
    return std::unexpected(written.error());
  }
  return SeedKeyFile{fenwyr_core::utf8::repair(target.string()), std::nullopt};
}

}  // namespace haldora_model::project::module_scheme
