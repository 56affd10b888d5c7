/*
 * Builds a changed copy of an environment block for starting a process. environment_with merges
 * the settings into the NAME=value strings, and entry_pointers then makes the null-terminated
 * pointer array that exec-style calls take.
 */
#include "platform/process_environment.hpp"

#include <algorithm>

namespace platform::process_environment {

std::vector<std::string> environment_with(const char* const* environment, std::span<const Setting> settings) {
  std::vector<std::string> entries;
  std::vector<bool> placed(settings.size(), false);
  for (const char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // A setting replaces the variable where it stands, so the order is kept; the first setting
    // with a matching name is used.
    const auto it = std::find_if(settings.begin(), settings.end(), [&](const Setting& s) { return s.name == name; });
    if (it == settings.end()) {
      entries.emplace_back(entry);
      continue;
    }
    const auto k = static_cast<std::size_t>(it - settings.begin());
    if (placed[k]) continue;  // a name given twice keeps its first place only
    placed[k] = true;
    entries.push_back(std::string(name) + '=' + std::string(it->value));
  }
  for (std::size_t k = 0; k < settings.size(); ++k) {
    // Settings that matched no existing variable go at the end.
    if (!placed[k]) entries.push_back(std::string(settings[k].name) + '=' + std::string(settings[k].value));
  }
  return entries;
}

std::vector<char*> entry_pointers(std::vector<std::string>& entries) {
  std::vector<char*> pointers;
  pointers.reserve(entries.size() + 1);
  // The pointers lead into the strings themselves, so entries must outlive the result and stay
  // unchanged while it is used.
  for (std::string& e : entries) pointers.push_back(e.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace platform::process_environment
