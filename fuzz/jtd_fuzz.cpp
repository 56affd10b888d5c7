// Feeds arbitrary bytes to the JTD recording reader as a whole file: opening
// and decoding may fail, but never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenwyr_files/jtd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = fenwyr_files::jtd::JtdFile::from_bytes(std::vector<std::uint8_t>(data, data + size));
  if (file) (void)fenwyr_files::jtd::read_recording(std::move(*file));
  return 0;
}
