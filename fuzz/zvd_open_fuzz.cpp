// Opening a ZVD log from hostile bytes, then walking its records in both
// reading modes: nothing may crash, hang or read out of bounds. Only the
// configuration area may stop an open: whatever data bytes follow a
// configuration area that opens on its own, the whole file opens too, and
// no reading of its records fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zvd/export.hpp"
#include "zvd/reader.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

auto open(Bytes bytes, bool prefix) {
  return zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(bytes)),
                                  "fuzz_1234567_20240101_120000", prefix);
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  __builtin_trap();
}

void walk(const zvd::reader::ZvdReader& r, bool raw) {
  auto it = zvd::export_::open_records(r, raw);
  if (!it) fail("a pass over the records of an opened log cannot start", it.error().text());
  // A jump list can send the reading round the same sectors; the fuzzer
  // only needs a bounded walk.
  for (std::size_t n = 0; n < 4096; ++n) {
    auto batch = zvd::export_::next_record(*it);
    if (!batch) fail("damaged data ended a reading with an error", batch.error().text());
    if (*batch == nullptr) break;
  }
  (void)zvd::reader::damage_report(it->stats());
}

// The configuration area of a file read with the length prefix: its first
// 4 + L bytes rounded up to whole sectors, where the data sectors start.
std::size_t data_start(const Bytes& bytes) {
  if (bytes.size() < 4) return bytes.size();
  const std::uint64_t length = bytes[0] | (std::uint64_t{bytes[1]} << 8) |
                               (std::uint64_t{bytes[2]} << 16) | (std::uint64_t{bytes[3]} << 24);
  return static_cast<std::size_t>((length + 515) & ~std::uint64_t{511});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the length-prefix flag; the rest is the file.
  const bool prefix = (data[0] & 1) == 0;
  const Bytes bytes(data + 1, data + size);
  auto r = open(bytes, prefix);
  if (!r) {
    (void)r.error().text();
    const std::size_t start = data_start(bytes);
    if (prefix && start < bytes.size()) {
      auto alone = open(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start)), true);
      if (alone) fail("data bytes after a valid configuration area stopped the open", r.error().text());
    }
    return 0;
  }
  walk(*r, false);
  walk(*r, true);
  return 0;
}
