// Any bytes as an A2L file on disk, imported whole: parse, repair passes,
// items, IF_DATA forest and connections. The repair loop must end within
// its pass limit and every import that succeeds has a connection entry.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "a2l/import.hpp"

namespace {

// One scratch file per fuzzing process, rewritten for every input.
const std::filesystem::path& scratch() {
  static const std::filesystem::path path = [] {
    std::string name = (std::filesystem::temp_directory_path() / "a2l_import_fuzz_XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return std::filesystem::path(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const auto imported = a2l::import::import_file(scratch());
  if (!imported) {
    // The file was just written, so only the parser may refuse it.
    if (!imported.error().is_a2l() || imported.error().text().rfind("Parser error: ", 0) != 0) std::abort();
    return 0;
  }
  if (imported->XcpSettingsList.empty()) std::abort();
  std::size_t skipped = 0;
  for (const auto& m : imported->ErrorLog) skipped += m.Message.rfind("skipped ", 0) == 0 ? 1 : 0;
  if (skipped > static_cast<std::size_t>(a2l::import::kMaxRepairPasses)) std::abort();
  return 0;
}
