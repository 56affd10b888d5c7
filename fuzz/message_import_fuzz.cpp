// Any bytes as a message file the editors import: each reader gives one
// error text or rows that pass the import check again, with data as long as
// the length, unique uids and no first row linked to a row above it. Rows
// read from a CSV keep their frames and links through our own CSV form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "editors/messages/file_formats/file_formats.hpp"
#include "fenwyr_files/output_messages/csv_kvaser.hpp"

namespace {

namespace ff = haldora::editors::messages::file_formats;

void check_rows(std::expected<ff::Rows, std::string> got) {
  if (!got) {
    if (got.error().empty()) std::abort();
    return;
  }
  if (got->empty() || got->front().is_child) std::abort();
  std::set<std::uint16_t> uids;
  for (const auto& row : *got) {
    if (row.data.size() != row.dlc) std::abort();
    if (got->size() <= 65535 && (row.uid == 0 || !uids.insert(row.uid).second)) std::abort();
  }
  ff::Rows again = *got;
  if (ff::check_imported_messages(again) || again != *got) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_rows(ff::import_kvaser_log(text));
  auto rows = ff::import_csv_messages(text);
  check_rows(rows);
  if (!rows) return 0;
  const auto back =
      ff::import_csv_messages(fenwyr_files::output_messages::csv_kvaser::write_rows(ff::to_message_rows(*rows)));
  if (!back || back->size() != rows->size()) std::abort();
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto& a = (*rows)[i];
    const auto& b = (*back)[i];
    if (a.can_id != b.can_id || a.can_msg_type != b.can_msg_type || a.dlc != b.dlc || a.data != b.data ||
        a.brs != b.brs || a.is_child != b.is_child || a.linked != b.linked) {
      std::abort();
    }
  }
  return 0;
}
