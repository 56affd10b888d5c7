#pragma once
// Paths held as text, compared the way the user's files are named on the
// logger's home system: "/" and "\" both separate components.

#include <string_view>
#include <vector>

namespace haldora::common {

// The non-empty components of `path`.
std::vector<std::string_view> path_components(std::string_view path);
// The text after the last "/" or "\" (all of it when there is none).
std::string_view last_path_component(std::string_view path);
// Equal component by component.
bool same_path_text(std::string_view a, std::string_view b);

}  // namespace haldora::common
