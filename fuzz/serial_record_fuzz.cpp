// Hostile page bytes into the serial record decoder: the first 64 bytes are
// the length table, the rest the identity page (any length). Numbers must
// stay within their bounds and texts within the page.
#include <kolven_link/modem.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto lengths = bytes.first(std::min<std::size_t>(size, 64));
  const auto identity = bytes.subspan(lengths.size());
  const auto r = kolven_link::modem::decode_serial_record(lengths, identity);
  if (r.model_number >= 100 || r.revision >= 10 || r.batch >= 1000 || r.serial_number >= 10000000) std::abort();
  // Each text comes from at most 255 page bytes; a broken byte grows to 3.
  if (r.text_a.size() > 3 * 255 || r.serial_text.size() > 3 * 255) std::abort();
  return 0;
}
