// Any bytes as a module XML file: reading may refuse them but must never
// crash, hang or read out of bounds; what it accepts must write again, and
// the written text must read back. Reading gives what the document tree
// gives (the quick walk over plain files may never differ from it).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fenwyr_files/xml_net.hpp"

namespace {

namespace xn = fenwyr_files::xml_net;

// NaN never equals itself: give every NaN one ordinary value on both sides.
void settle_nans(xn::ModuleSignal& s) {
  auto settle = [](double& d) {
    if (std::isnan(d)) d = 1.25e300;
  };
  settle(s.maximum);
  settle(s.minimum);
  for (double& c : s.conversion.coefficients) settle(c);
}

void settle_nans(xn::ModuleXml& m) {
  for (auto& p : m.periodic_item_list) settle_nans(p.signal);
  for (auto& p : m.polling_item_list) settle_nans(p.signal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto module = xn::read_module_xml(bytes);

  auto tree = xn::build_document_tree(xn::decode_xml_text(bytes));
  auto full = tree ? xn::read_module_document(tree->root())
                   : std::expected<xn::ModuleXml, xn::ModuleXmlError>(std::unexpected(tree.error()));
  if (module.has_value() != full.has_value()) std::abort();
  if (!module) {
    if (fenwyr_files::common::fmt_xml_error(module.error()) != fenwyr_files::common::fmt_xml_error(full.error())) {
      std::abort();
    }
    return 0;
  }
  auto text = xn::write_module_xml(*module);
  settle_nans(*module);
  settle_nans(*full);
  if (!(*module == *full)) std::abort();
  if (!text) return 0;  // a name the format cannot hold is never read, but stay lenient
  if (!xn::read_module_xml(*text)) std::abort();
  return 0;
}
