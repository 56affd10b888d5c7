#pragma once
// Where the documents of the "Help" folder beside the program are.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace haldora::common {

// "Help/<name>" beside the program at `program`, or the "was not found"
// text when it is missing, is a folder or the program's path is unknown.
std::variant<std::filesystem::path, std::string> find_help_file(const std::filesystem::path& program,
                                                                std::string_view name);
// The same beside the running program.
std::variant<std::filesystem::path, std::string> find_help_file(std::string_view name);

}  // namespace haldora::common
