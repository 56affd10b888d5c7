// Feeds arbitrary bytes to the GroBuf decoder. Whatever it accepts must be
// written back and read again to the same tree, and written the same way
// (the only normalisation is of Boolean bytes, which the first write does).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "grobuf/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gc = grobuf::codec;
  auto value = gc::from_bytes(std::span<const std::uint8_t>(data, size));
  if (!value) {
    (void)value.error().text();
    return 0;
  }
  const auto once = gc::to_bytes(*value);
  auto again = gc::from_bytes(once);
  if (!again) std::abort();
  if (gc::to_bytes(*again) != once) std::abort();
  return 0;
}
