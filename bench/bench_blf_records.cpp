// BLF export speed from a ZVD log: write_blf over a log held in memory with
// 2,000,000 classic CAN records (8 data bytes, two buses), through the
// export's cancellable writer into an output that keeps only its size.
// Bytes per second count the log's bytes read.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fenwyr_files/blf_records.hpp"
#include "zvd/blocks.hpp"
#include "zvd/reader.hpp"
#include "zvd/zvd.hpp"

namespace {

namespace blocks = zvd::blocks;
namespace fx = fenwyr_files::export_;
using Bytes = std::vector<std::uint8_t>;

// Reports each write as complete but stores nothing, so no disk time enters the figure. Position
// and length are still tracked, because a writer that seeks needs consistent positions back.
class NullFile final : public fx::OutputFile {
 public:
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    pos_ += bytes.size();
    // Only a write past the old end lengthens the file. After 100 bytes, a seek to 0 and a write
    // of 10, pos_ is 10 and size_ stays 100.
    size_ = std::max(size_, pos_);
    return bytes.size();
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, fx::SeekFrom from) override {
    pos_ = static_cast<std::uint64_t>((from == fx::SeekFrom::Start ? 0 : static_cast<std::int64_t>(size_)) + offset);
    return pos_;
  }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::uint64_t pos_ = 0;
  std::uint64_t size_ = 0;
};

// Builds the log image: the encoded configuration first, then 512-byte sectors of records. The
// contents depend only on the index i, so runs of the same size read identical bytes.
Bytes make_log(std::size_t records) {
  blocks::ConfigBlock cb = blocks::new_block(blocks::kConfigKind, 8, 0);
  (void)blocks::set_named(cb.props, "TimeStampPrecision", blocks::PropValue::u32(10));
  blocks::Guid g{};
  g[0] = 1;
  (void)blocks::set_named(cb.props, "GUID", blocks::PropValue::guid(g));
  blocks::ZvdConfig config(std::move(cb));
  // Each bus gets two linked blocks: bus 0 has ids 1 and 2, bus 1 has 3 and 4. The even-numbered
  // block names its odd partner through InterfaceUID. A block must be added before find_block can
  // return it to take its property.
  for (std::uint16_t bus = 0; bus < 2; ++bus) {
    (void)config.add_block(blocks::new_block(2, 0, static_cast<std::uint16_t>(1 + 2 * bus)));
    (void)blocks::set_named(config.find_block(static_cast<std::uint16_t>(1 + 2 * bus))->props, "PhysicalNumber",
                            blocks::PropValue::u8(static_cast<std::uint8_t>(bus)));
    (void)config.add_block(blocks::new_block(3, 0, static_cast<std::uint16_t>(2 + 2 * bus)));
    (void)blocks::set_named(config.find_block(static_cast<std::uint16_t>(2 + 2 * bus))->props, "InterfaceUID",
                            blocks::PropValue::u16(static_cast<std::uint16_t>(1 + 2 * bus)));
  }
  Bytes out = zvd::zvd::encode_config(config, false).value();
  Bytes sector(2, 0);
  // Writes the used byte count, low byte first, into the two bytes reserved at the front, then
  // pads with zeros to 512. The count leaves out those two bytes and must be taken before the
  // resize. Finally sector is reset to an empty one with its two bytes reserved again.
  auto close = [&] {
    const std::size_t used = sector.size() - 2;
    sector[0] = static_cast<std::uint8_t>(used);
    sector[1] = static_cast<std::uint8_t>(used >> 8);
    sector.resize(512, 0);
    out.insert(out.end(), sector.begin(), sector.end());
    sector.assign(2, 0);
  };
  for (std::size_t i = 0; i < records; ++i) {
    // Gives 2 or 4, the even block ids configured above, so records alternate between the buses.
    // Changing the block numbering means changing this too.
    const auto uid = static_cast<std::uint16_t>(2 + 2 * (i % 2));
    const auto time = static_cast<std::uint32_t>(1000 + i * 25);
    // Identifiers run from 0x100 to 0x5FF and so fit in 11 bits.
    const auto id = static_cast<std::uint32_t>(0x100 + i % 0x500);
    Bytes r = {static_cast<std::uint8_t>(uid), 0, 9, 8};
    for (int k = 0; k < 4; ++k) r.push_back(static_cast<std::uint8_t>(time >> (8 * k)));
    for (int k = 0; k < 4; ++k) r.push_back(static_cast<std::uint8_t>(id >> (8 * k)));
    r.push_back(0);
    for (int k = 0; k < 8; ++k) r.push_back(static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(k)));
    // A record is never split across sectors. Each takes 21 bytes, so 24 fill 504 of the 510
    // available and the 25th starts a new sector.
    if (sector.size() + r.size() > 512) close();
    sector.insert(sector.end(), r.begin(), r.end());
  }
  // Flushes the last, partly filled sector; with zero records there is none to write. For
  // 2,000,000 records it holds the remaining 8, or 168 bytes.
  if (sector.size() > 2) close();
  return out;
}

void BM_BlfFromLog(benchmark::State& state) {
  const Bytes log = make_log(static_cast<std::size_t>(state.range(0)));
  // Opened once, before the loop, so only the export is timed and every iteration reuses the same
  // reader.
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(log), "bench_20261216_120000", true);
  if (!reader) {
    state.SkipWithError("the log does not open");
    return;
  }
  for (auto _ : state) {
    // The writer is moved into write_blf, so each iteration needs a new one over a new NullFile.
    fx::CancellableWriter out(std::make_unique<NullFile>(), fx::ExportCancel());
    auto done = fenwyr_files::blf::write_blf(*reader, std::move(out), false);
    if (!done) {
      state.SkipWithError("export failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_BlfFromLog)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
