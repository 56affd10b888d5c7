// Any bytes as a UDS command-list file: the reader never fails, and what it
// reads survives the file form. The first write normalises (texts are
// cleaned of separators and tabs), so from then on a write, read and write
// again must give the same file, read without warnings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fenwyr_files/uds_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace uf = fenwyr_files::uds_file;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uf::UdsCommandFile file = uf::read_command_file(text);
  if (!file.has_rows && !(file.single.empty() && file.repeat.empty())) std::abort();

  const fenwyr_core::date::DateTime now{};
  auto write = [&](const uf::UdsCommandFile& f) {
    return uf::write_command_file(f.single, f.repeat, std::string("P"), std::string("CAN 1"), now);
  };
  const std::string once = write(file);
  const uf::UdsCommandFile again = uf::read_command_file(once);
  if (again.single.size() != file.single.size() || again.repeat.size() != file.repeat.size()) std::abort();
  if (write(again) != once) std::abort();
  if (!again.single.empty() || !again.repeat.empty()) {
    if (!again.warnings.empty()) std::abort();
  }
  return 0;
}
