#pragma once
// Broken invariants of the block tree. They cannot be caused by input from
// outside (the tree is built by this library's own code), yet they must not
// end the caller's process either: fatal() throws InternalError, and every
// entry point of the writer (the layout build, LoggerWriter's start, append
// and finish) catches it and returns it as its error.

#include <stdexcept>
#include <string_view>

#include "fenwyr_files/export/cancel.hpp"

namespace mdf4::detail {

struct InternalError : std::logic_error {
  using std::logic_error::logic_error;
};

[[noreturn]] void fatal(std::string_view what);

// What an entry point returns for a broken invariant.
fenwyr_files::export_::IoError internal_error(const InternalError& e);

}  // namespace mdf4::detail
