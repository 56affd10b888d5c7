#pragma once
// The environment for a program this one starts (the program itself again,
// for one), made as a copy: setting a variable in the running process while
// other threads read theirs (the folders, the proxies, the locale) is a race
// the C library does not guard, so the running environment is only read.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::process_environment {

struct Setting {
  std::string_view name;
  std::string_view value;
};

// The "NAME=value" entries of `environment` (a null-ended array such as
// `environ`; null: none) with each of `settings` in force: an entry of that
// name takes the new value in its place, a name not there yet is added at
// the end. The other entries stay as they are, in their order.
std::vector<std::string> environment_with(const char* const* environment, std::span<const Setting> settings);

// The same entries as a null-ended array for execve; it points into
// `entries`, which must outlive it.
std::vector<char*> entry_pointers(std::vector<std::string>& entries);

}  // namespace platform::process_environment
