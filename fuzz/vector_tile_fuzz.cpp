// Vector map tiles come from a tile server: any bytes either decode or fail
// with a "vector tile: " text, and every decoded feature's geometry decodes
// without reading outside its words. The same bytes are also read as
// geometry words directly, four at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "vector_map/reader.hpp"

namespace reader = haldora::vector_map::reader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto tile = reader::decode_tile({data, size});
  if (tile) {
    for (const reader::TileLayer& layer : (*tile)->layers) {
      if (layer.extent == 0) std::abort();
      for (const reader::TileFeature& feature : layer.features) {
        for (const auto& part : reader::decode_geometry(feature.geometry))
          if (part.empty()) std::abort();
      }
    }
  } else if (tile.error().rfind("vector tile: ", 0) != 0) {
    std::abort();
  }
  std::vector<std::uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  for (const auto& part : reader::decode_geometry(words))
    if (part.empty()) std::abort();
  return 0;
}
