/*
 * Turns a broken invariant into an InternalError and, at an entry point, that exception into the
 * IoError returned.
 */
#include "fatal.hpp"

#include <string>

namespace mdf4::detail {

void fatal(std::string_view what) { throw InternalError(std::string(what)); }

fenwyr_files::export_::IoError internal_error(const InternalError& e) {
  return fenwyr_files::export_::IoError::internal(std::string("MF4 writer internal error: ") +
                                                      e.what());
}

}  // namespace mdf4::detail
