// Hostile configuration images into the name reader: it must read only
// inside the image and give either nothing or a name that is not blank.
#include <kolven_link/modem.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto name = kolven_link::modem::config_image_name(std::span<const std::uint8_t>(data, size));
  if (!name) return 0;
  if (name->empty() || name->size() > 3 * 255) std::abort();
  if (name->find_first_not_of(" \t\r\n\v\f") == std::string::npos) std::abort();
  return 0;
}
