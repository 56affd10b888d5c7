// Feeds arbitrary bytes to the GroBuf decoder. Whatever it accepts must be
// written back and read again to the same bytes (the only normalisation is of
// Boolean bytes, which the first write does). Accepted values also go through
// the record readers and writers, which meet the same hostile trees when a
// project archive is damaged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "grobuf/codec.hpp"
#include "grobuf/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gc = grobuf::codec;
  namespace gr = grobuf::records;
  auto value = gc::from_bytes(std::span<const std::uint8_t>(data, size));
  if (!value) {
    (void)value.error().text();
    return 0;
  }
  const auto once = gc::to_bytes(*value);
  auto again = gc::from_bytes(once);
  if (!again) std::abort();
  if (gc::to_bytes(*again) != once) std::abort();

  if (auto signal = gr::read_signal(*value)) {
    // Unchanged over its own object: nothing may move or change kind.
    auto rewritten = gr::write_signal(*signal, &*value);
    auto reread = gr::read_signal(rewritten);
    if (!reread) std::abort();
  }
  if (auto compu = gr::read_compu_method(*value)) (void)gr::write_compu_method(*compu, &*value);
  return 0;
}
