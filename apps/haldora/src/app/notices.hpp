#pragma once
// The third-party notices, made from what the running program really links:
// the shared libraries loaded into the process, the code compiled into it
// and the font files it draws with. A library of the system's C and C++
// runtime needs no notice of its own.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace haldora::app {

// The file names (no folders) of the shared objects loaded in this process.
std::vector<std::string> loaded_libraries();

// The notice text for these shared-object names (as ldd or the loader name
// them), with the compiled-in code and the fonts that exist on this system.
std::string notices_for(std::span<const std::string> libraries);

// The names among `libraries` that have neither a notice nor are part of
// the system runtime: a library linked without its notice.
std::vector<std::string> unnoticed_libraries(std::span<const std::string> libraries);

}  // namespace haldora::app
