// BLF writing speed: 10,000,000 classic CAN frames encoded as objects and
// written in zlib containers (deflate level 4) into a stream that buffers and
// drops the bytes. Bytes per second count the uncompressed object bytes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "fenwyr_files/blf.hpp"

namespace blf = fenwyr_files::blf;

namespace {

struct StreamError {
  int code = 0;
};
enum class Origin { Start, End };

// Copies into a 1 MiB buffer the way the export's buffered writer does; the
// bytes go nowhere, only the file length is kept for seeking.
class DropStream {
 public:
  std::expected<void, StreamError> write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), buffer_.size() - fill_);
      std::memcpy(buffer_.data() + fill_, bytes.data(), n);
      fill_ = (fill_ + n) % buffer_.size();
      bytes = bytes.subspan(n);
      pos_ += n;
    }
    size_ = std::max(size_, pos_);
    benchmark::DoNotOptimize(buffer_.data());
    return {};
  }
  std::expected<void, StreamError> flush() { return {}; }
  std::expected<std::uint64_t, StreamError> seek(std::int64_t offset, Origin from) {
    pos_ = static_cast<std::uint64_t>((from == Origin::Start ? 0 : static_cast<std::int64_t>(size_)) + offset);
    return pos_;
  }
  std::uint64_t size() const { return size_; }

 private:
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(std::size_t{1} << 20);
  std::size_t fill_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t size_ = 0;
};

void BM_BlfCanFrames(benchmark::State& state) {
  constexpr std::uint32_t kFrames = 10'000'000;
  const blf::DateTime start = std::chrono::local_days{std::chrono::year{2026} / 12 / 16};
  std::uint64_t objects = 0;
  std::uint64_t file = 0;
  for (auto _ : state) {
    auto w = blf::BlfWriter<DropStream>::open(DropStream(), start, false);
    if (!w) {
      state.SkipWithError("open failed");
      break;
    }
    blf::FrameEncoder enc(false);
    std::uint8_t data[8] = {};
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      // A bus-like mix: a few dozen identifiers, slowly changing payloads.
      blf::CanFrame f;
      f.id = 0x100 + (i % 40) * 8;
      f.length = 8;
      f.bus = static_cast<std::uint8_t>(i % 2);
      data[0] = static_cast<std::uint8_t>(i >> 4);
      data[1] = static_cast<std::uint8_t>(i % 40);
      data[2] = static_cast<std::uint8_t>(i >> 12);
      data[7] = static_cast<std::uint8_t>(i * 7);
      f.data = data;
      const std::uint64_t ts = std::uint64_t{i} * 100'000;
      if (!w->append_object(enc.encode(f, ts), ts)) {
        state.SkipWithError("append failed");
        break;
      }
    }
    objects = w->objects().total();
    auto s = std::move(*w).finish();
    if (!s) state.SkipWithError("finish failed");
    else file = s->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * objects));
  state.counters["objects_MB"] = static_cast<double>(objects) / 1e6;
  state.counters["file_MB"] = static_cast<double>(file) / 1e6;
}

}  // namespace

BENCHMARK(BM_BlfCanFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
