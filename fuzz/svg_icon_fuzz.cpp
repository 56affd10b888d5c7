// Any bytes into the SVG icon parser (an accepted icon on into the
// rasteriser) and, on their own, into the path-data parser: either may fail,
// but never crash, hang, recurse on nesting or use memory beyond a small
// multiple of the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "haldora/svg_icon/document.hpp"
#include "haldora/svg_icon/render.hpp"
#include "haldora/svg_icon/values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto icon = haldora::svg_icon::parse(text);
  if (icon) {
    // Small sizes keep runs fast; the geometry still reaches the rasteriser
    // with whatever coordinates the text held.
    const auto image = haldora::svg_icon::render(*icon, 16.0f);
    (void)image;
  }
  const auto path = haldora::svg_icon::parse_path_data(text);
  (void)path;
  return 0;
}
