// Throughput of the two per-sample hot paths: decoding a value out of a
// record payload, and printing a double for a text export.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_core/netfmt.hpp"

namespace bd = fenwyr_core::binary_data;
namespace nf = fenwyr_core::netfmt;

namespace {

constexpr std::size_t kRecords = 4096;
constexpr std::size_t kRecordSize = 16;

// The fixed seed gives the same 64 KiB in every run, which keeps timings comparable between
// builds.
std::vector<std::uint8_t> random_payloads() {
  std::mt19937_64 rng(42);
  std::vector<std::uint8_t> bytes(kRecords * kRecordSize);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Derives the byte window, shift and masks from a signal's start bit and length. The start bit is
// the lowest bit for little endian and the highest for big endian. bit_count must be 1 to 64.
bd::RawValueLayout layout(int start_bit, int bit_count, bool little_endian, bd::RawValueType type,
                          bd::RawConversion conversion) {
  bd::RawValueLayout l;
  l.byte_offset = static_cast<std::size_t>(start_bit / 8);
  // For big endian the lowest bit sits bit_count - 1 places further on, and & 7 keeps its place
  // within a byte: start 23 with 16 bits gives 8 & 7 = 0. It also holds for negative values: start
  // 7 with 12 bits gives -4 & 7 = 4.
  const int shift = (little_endian ? start_bit : start_bit - bit_count + 1) & 7;
  l.shift = static_cast<std::uint8_t>(shift);
  // Rounded up to whole bytes with the shift included: 64 bits at shift 4 give 75 / 8 = 9 bytes.
  l.byte_count = static_cast<std::size_t>((bit_count + shift + 7) / 8);
  // Shifting a 64-bit value by 64 is undefined, so the full width has its own case. 12 bits give
  // 0xFFF, with sign mask 0x800.
  l.mask = bit_count == 64 ? ~0ull : (1ull << bit_count) - 1;
  l.sign_mask = 1ull << ((bit_count - 1) % 64);
  l.little_endian = little_endian;
  l.value_type = type;
  l.conversion = std::move(conversion);
  return l;
}

// One decoded sample per iteration, walking a block of records as a
// conversion does.
void run_decode(benchmark::State& state, const bd::RawValueLayout& l) {
  // Built before the loop, so generating the payloads is not timed.
  const std::vector<std::uint8_t> bytes = random_payloads();
  std::size_t i = 0;
  double sum = 0;
  for (auto _ : state) {
    const std::span<const std::uint8_t> rec(bytes.data() + i * kRecordSize, kRecordSize);
    // A decode without a value adds nothing. The sum only keeps the results in use; random float
    // bits may well turn it into NaN or infinity, which does no harm here.
    if (auto v = bd::decode_physical(l, rec)) sum += *v;
    i = (i + 1) % kRecords;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeIntel12BitLinear(benchmark::State& state) {
  // Starts at byte 1 with shift 4 and spans 2 bytes, so the value is not byte aligned.
  run_decode(state, layout(12, 12, true, bd::RawValueType::Signed, bd::RawConversion::linear(0.125, -40)));
}
BENCHMARK(BM_DecodeIntel12BitLinear);

void BM_DecodeMotorola16BitLinear(benchmark::State& state) {
  run_decode(state, layout(23, 16, false, bd::RawValueType::Unsigned, bd::RawConversion::linear(0.01, 0)));
}
BENCHMARK(BM_DecodeMotorola16BitLinear);

void BM_DecodeFloat32(benchmark::State& state) {
  run_decode(state, layout(32, 32, true, bd::RawValueType::Float32, bd::RawConversion::none()));
}
BENCHMARK(BM_DecodeFloat32);

void BM_DecodeNineByteFloat64(benchmark::State& state) {
  // Start bit 4 pushes the 64 bits across 9 bytes, one more than a 64-bit word holds.
  run_decode(state, layout(4, 64, true, bd::RawValueType::Float64, bd::RawConversion::none()));
}
BENCHMARK(BM_DecodeNineByteFloat64);

void BM_DecodeTable16Points(benchmark::State& state) {
  std::vector<fenwyr_core::table::TablePoint> pts;
  // Points lie at 0, 256 and so on up to 3840, while a 12-bit raw value reaches 4095, so a small
  // share of the samples falls beyond the last point.
  for (int i = 0; i < 16; ++i) pts.push_back({i * 256.0, i * i * 1.5});
  run_decode(state, layout(0, 12, true, bd::RawValueType::Unsigned,
                           bd::RawConversion::lookup(bd::InterpolationTable(std::move(pts)))));
}
BENCHMARK(BM_DecodeTable16Points);

// Measurement-like values: a few decimals, a range of magnitudes.
std::vector<double> sample_values() {
  std::mt19937_64 rng(7);
  std::vector<double> v(4096);
  for (auto& x : v) {
    // The cast comes before the subtraction because rng() is unsigned and would wrap instead of
    // going negative. The range is -1,000,000 to 1,000,000.
    const auto mant = static_cast<std::int64_t>(rng() % 2'000'001) - 1'000'000;
    // Divides by a power of two from 1 to 2^19, which is exact in a double: 5 / 8 gives 0.625.
    x = static_cast<double>(mant) / static_cast<double>(1ull << (rng() % 20));
  }
  return v;
}

// Returns a new string per value, so its construction is part of the time, unlike in
// BM_AppendDouble.
void BM_FormatDouble(benchmark::State& state) {
  const std::vector<double> values = sample_values();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = nf::format_double(values[i]);
    benchmark::DoNotOptimize(s.data());
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDouble);

// The writers' form: appending into one reused line buffer.
void BM_AppendDouble(benchmark::State& state) {
  const std::vector<double> values = sample_values();
  std::string line;
  line.reserve(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    // Clearing above 4000 leaves at least 96 of the reserved 4096 bytes for the next number and
    // its comma, so the buffer need not grow inside the timed loop.
    if (line.size() > 4000) line.clear();
    nf::append_double(line, values[i]);
    line += ',';
    i = (i + 1) % values.size();
  }
  benchmark::DoNotOptimize(line.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendDouble);

void BM_FormatGeneral15(benchmark::State& state) {
  const std::vector<double> values = sample_values();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = nf::format_general(values[i], 15);
    benchmark::DoNotOptimize(s.data());
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatGeneral15);

// The CSV writers' form: 17 and 15 significant digits appended to one
// reused line, over measurement-like values and over scaled raw bytes as a
// linear signal gives them (short decimals, many trailing zeros).
std::vector<double> signal_values() {
  std::mt19937_64 rng(11);
  std::vector<double> v(4096);
  // Gives 256 possible values from -10 to 117.5 in steps of 0.5.
  for (auto& x : v) x = static_cast<double>(rng() % 256) * 0.5 - 10.0;
  return v;
}

void run_append_general(benchmark::State& state, const std::vector<double>& values, int digits) {
  std::string line;
  line.reserve(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    if (line.size() > 4000) line.clear();
    nf::append_general(line, values[i], digits);
    line += ',';
    i = (i + 1) % values.size();
  }
  benchmark::DoNotOptimize(line.data());
  state.SetItemsProcessed(state.iterations());
}

void BM_AppendGeneral17(benchmark::State& state) { run_append_general(state, sample_values(), 17); }
BENCHMARK(BM_AppendGeneral17);

void BM_AppendGeneral15(benchmark::State& state) { run_append_general(state, sample_values(), 15); }
BENCHMARK(BM_AppendGeneral15);

// Same digits as BM_AppendGeneral17 but other values, so the gap between the two shows what the
// shape of the numbers costs.
void BM_AppendGeneral17Signal(benchmark::State& state) { run_append_general(state, signal_values(), 17); }
BENCHMARK(BM_AppendGeneral17Signal);

void BM_FormatFixed5(benchmark::State& state) {
  const std::vector<double> values = sample_values();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = nf::format_fixed(values[i], 5);
    benchmark::DoNotOptimize(s.data());
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFixed5);

}  // namespace

BENCHMARK_MAIN();
