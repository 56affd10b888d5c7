// Opening a ZVD log from hostile bytes, then walking its records in both
// reading modes: nothing may crash, hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace {

void walk(const zvd::reader::ZvdReader& r, bool raw) {
  using namespace zvd;
  auto src =
      r.open_sectors(raw ? reader::build_jump_list(r.main_chain) : r.strict_jumps(), raw);
  if (!src) return;
  collectors::CollectorState state;
  reader::ReadStats stats;
  std::vector<collectors::ParsedRecord> records;
  // A jump list can send the reading round the same sectors; the fuzzer
  // only needs a bounded walk.
  for (std::size_t index = 0; index < 4096; ++index) {
    auto b = reader::read_block(*src);
    if (!b || *b == reader::BlockRead::End) break;
    std::span<std::uint8_t> sector(src->buffer.data(), reader::kSectorSize);
    if (!raw) {
      collectors::repair_sector(r.config, sector);
      if (!collectors::validate_sector(sector)) continue;
    }
    const auto* w = index < r.timeline.windows.size() ? &r.timeline.windows[index] : nullptr;
    collectors::collect_sector_into(r, sector, state, raw, stats, w, records);
  }
  (void)reader::damage_report(stats);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the length-prefix flag; the rest is the file.
  const bool prefix = (data[0] & 1) == 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(bytes)),
                                    "fuzz_1234567_20240101_120000", prefix);
  if (!r) {
    (void)r.error().text();
    return 0;
  }
  walk(*r, false);
  walk(*r, true);
  return 0;
}
