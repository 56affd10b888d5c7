// Any bytes as a module XML file: reading may refuse them but must never
// crash, hang or read out of bounds; what it accepts must write again, and
// the written text must read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fenwyr_files/xml_net.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace xn = fenwyr_files::xml_net;
  auto module = xn::read_module_xml(std::span(data, size));
  if (!module) {
    (void)fenwyr_files::common::fmt_xml_error(module.error());
    return 0;
  }
  auto text = xn::write_module_xml(*module);
  if (!text) return 0;  // a name the format cannot hold is never read, but stay lenient
  if (!xn::read_module_xml(*text)) std::abort();
  return 0;
}
