// Any bytes as a message CSV: the read may refuse a line, but never crash,
// and what it reads survives the file form. The form leaves some values out
// by design (a linked row has no period or buses of its own, a period of 0
// and a delay of an unlinked row are written empty, and an empty period
// reads as 100), so identifiers, kinds, lengths, data and links must survive
// the first write and read; after the second write the file no longer
// changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fenwyr_files/output_messages/csv_kvaser.hpp"

namespace {

using fenwyr_files::output_messages::MessageRow;

bool same_frame(const MessageRow& a, const MessageRow& b) {
  return a.identifier == b.identifier && a.type_code == b.type_code && a.brs == b.brs &&
         a.byte_count == b.byte_count && a.data == b.data && a.linked == b.linked && a.chain == b.chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace csv = fenwyr_files::output_messages::csv_kvaser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rows = csv::read_rows(text);
  if (!rows) return 0;
  auto again = csv::read_rows(csv::write_rows(*rows));
  if (!again || again->size() != rows->size()) std::abort();
  for (std::size_t i = 0; i < rows->size(); ++i) {
    if (!same_frame((*rows)[i], (*again)[i])) std::abort();
  }
  const std::string twice = csv::write_rows(*again);
  auto third = csv::read_rows(twice);
  if (!third || csv::write_rows(*third) != twice) std::abort();
  return 0;
}
