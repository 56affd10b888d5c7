// Any bytes into the SVG icon parser and, on their own, into the path-data
// parser: either may fail, but never crash, hang, recurse on nesting or use
// memory beyond a small multiple of the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "haldora/svg_icon/document.hpp"
#include "haldora/svg_icon/values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto icon = haldora::svg_icon::parse(text);
  if (icon) {
    for (const auto& shape : icon->shapes) (void)shape.path.bounds();
  }
  const auto path = haldora::svg_icon::parse_path_data(text);
  (void)path;
  return 0;
}
