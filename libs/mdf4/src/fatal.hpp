#pragma once
// Broken invariants of the block tree. They cannot be caused by input from
// outside (the tree is built by this library's own code), so they end the
// program with a message instead of travelling as values.

#include <string_view>

namespace mdf4::detail {

[[noreturn]] void fatal(std::string_view what);

}  // namespace mdf4::detail
