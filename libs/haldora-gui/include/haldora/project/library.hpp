#pragma once
// Folder comparison of the project's database library.

#include <filesystem>
#include <string_view>

namespace haldora::project::library {

// Equal after trailing "\" and "/" are dropped from both and both are
// lower-cased (ASCII letters; folder names are compared as the user typed them).
bool same_folder_path(std::string_view folder, const std::filesystem::path& path);

}  // namespace haldora::project::library
