#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace mdf4::detail {

void fatal(std::string_view what) {
  std::fprintf(stderr, "mdf4: internal error: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace mdf4::detail
