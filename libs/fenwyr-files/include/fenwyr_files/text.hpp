#pragma once
// The order in which names are listed to people: letters before and after
// their own case (lower first), apostrophes and hyphens ignored, and
// punctuation before digits before letters before other scripts.

#include <compare>
#include <string_view>

namespace fenwyr_files::text {

// Key sequence first (apostrophes and hyphens skipped; letters compared
// without case), then the case sequence (lower case first), then the UTF-8
// bytes. A proper prefix is less at every stage.
std::strong_ordering compare_word_order(std::string_view a, std::string_view b);

}  // namespace fenwyr_files::text
