// Any bytes as an A2L file, parsed without includes and read into items and
// conversions. Array expansion gets a small item budget here so that the
// run measures the parser, not the allocator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "a2l/import/items.hpp"
#include "a2l/parser/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace imp = a2l::import;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = a2l::parser::parse(text, {});
  if (!parsed) {
    if (parsed.error().text().rfind("Parser error: :", 0) != 0) std::abort();
    return 0;
  }
  if (parsed->text != text) std::abort();
  imp::CompuMethodMap conversions;
  std::vector<imp::A2lItem> measurements, characteristics;
  std::vector<std::string> masks;
  imp::MessageLog log;
  for (const auto& module : parsed->modules) {
    const auto order = imp::module_byte_order(module);
    imp::add_conversions(module, conversions, log);
    imp::add_measurements(module, conversions, order, measurements, masks, log, 100000);
    imp::add_characteristics(module, conversions, order, characteristics, masks, log);
  }
  imp::bit_mask_summary(masks, log);
  if (measurements.size() > 100000 + 65536) std::abort();
  return 0;
}
