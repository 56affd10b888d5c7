/*
 * Splits path text at both kinds of slash and compares paths by their parts, without touching the
 * file system, so /a//b/ and a\b count as the same. Letter case still matters.
 */
#include "haldora/common/path_text.hpp"

#include <algorithm>

namespace haldora::common {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start) out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string_view last_path_component(std::string_view path) {
  const auto at = std::find_if(path.rbegin(), path.rend(), is_separator);
  // No separator gives offset 0 and the whole text; a/b/ gives offset 4 and an empty result.
  return path.substr(static_cast<std::size_t>(path.rend() - at));
}

bool same_path_text(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

}  // namespace haldora::common
