#pragma once
// ASCII-only case folding: A2L keywords and enumeration words compare
// without letter case, and nothing beyond ASCII is folded.
#include <string_view>

#include "fenwyr_core/common.hpp"

namespace a2l::import::tree {

inline bool equals_ignore_case(std::string_view a, std::string_view b) {
  return fenwyr_core::common::equals_ignore_ascii_case(a, b);
}

inline bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignore_case(text.substr(0, prefix.size()), prefix);
}

inline bool contains_ignore_case(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (equals_ignore_case(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

}  // namespace a2l::import::tree
