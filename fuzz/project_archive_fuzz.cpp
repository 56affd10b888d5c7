// A project archive is outside input: any bytes must either open as entries
// that obey the reader's promises (enclosed, normalised names; members
// within the limits) or fail with a project-file error, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "haldora_model/project/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hp = haldora_model::project;
  // Small limits keep a hostile size field from making each run slow.
  const hp::ArchiveReadLimits limits{1 << 20, 4 << 20};
  const auto read = hp::read_archive(std::span(data, size), limits);
  if (!read) {
    (void)read.error().text();
    return 0;
  }
  std::uint64_t total = 0;
  for (const hp::ProjectEntry& e : *read) {
    if (e.content.size() > limits.entry_cap) std::abort();
    total += e.content.size();
    if (e.name.find('\\') != std::string::npos || (!e.name.empty() && e.name.front() == '/')) std::abort();
  }
  if (total > limits.total_cap) std::abort();
  return 0;
}
