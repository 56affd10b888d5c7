// Signal values per second on the decoding hot path: every record of a
// generated log is looked up in the message index (decoders_for_record) and
// every chosen signal of its message is cut out and made physical with its
// layout. One benchmark reads the log sector by sector as an export does
// (repair, collectors, lookup, decoding); the other decodes records already
// collected, which is the share of the work this path adds.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/blocks.hpp"
#include "zvd/export.hpp"
#include "zvd/reader.hpp"
#include "zvd/zvd.hpp"

namespace {

namespace ex = fenwyr_files::export_;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMessages = 24;
constexpr int kSignalsPerMessage = 8;
constexpr int kSectors = 4096;  // 2 MiB of log

std::uint32_t message_id(int m) { return 0x100 + static_cast<std::uint32_t>(m) * 3; }

// 24 classic messages of 8 bytes on bus 0, one record after the other.
Bytes bench_log() {
  auto config = testkit::zvd_config::log_config(10);
  testkit::zvd_config::can_interface(config, 1, 0);
  testkit::zvd_config::can_message(config, 2, 1);
  std::mt19937 rng(7);
  std::vector<testkit::LogBytes> records;
  // 24 records fill one sector; 4096 sectors are 2 MiB of log.
  constexpr int kRecords = kSectors * 24;
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    std::array<std::uint8_t, 8> data{};
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    records.push_back(testkit::can_record(2, static_cast<std::uint32_t>(i) * 10,
                                          message_id(i % kMessages), 0, data));
  }
  testkit::ZvdLogBuilder log(testkit::zvd_config::config_area(std::move(config)));
  log.records(records);
  return log.build();
}

// Eight signals per message: Intel and Motorola, unsigned and signed, 4 to
// 16 bits, all with a linear conversion.
ex::ExportSelection bench_selection() {
  ex::ExportSelection sel;
  for (int m = 0; m < kMessages; ++m) {
    dbc::model::DbcMessage msg;
    msg.Name = std::to_string(m);
    msg.Name.insert(0, 1, 'M');
    msg.CANID = message_id(m);
    msg.DLC = 8;
    auto& e = ex::message_entry(sel.messages, 0, msg);
    for (int s = 0; s < kSignalsPerMessage; ++s) {
      dbc::model::DbcSignal sig;
      sig.Name = std::to_string(s);
      sig.Name.insert(0, 1, 'S');
      const bool motorola = s % 2 == 1;
      sig.ByteOrder = motorola ? dbc::model::DbcByteOrder::Motorola : dbc::model::DbcByteOrder::Intel;
      sig.BitCount = static_cast<std::uint16_t>(4 + (s * 3) % 13);
      sig.StartBit = static_cast<std::uint16_t>(motorola ? 8 * (s % 6) + 7 : 8 * (s % 6));
      sig.ValueType = s % 3 == 0 ? dbc::model::DbcValueType::Signed : dbc::model::DbcValueType::Unsigned;
      sig.Conversion.Type = dbc::model::ConversionType::Formula;
      sig.Conversion.Formula = dbc::model::linear_formula(0.25, -10.0);
      ex::add_message_channels(e, sig);
    }
  }
  return sel;
}

struct Decoders {
  ex::ExportSelection selection = bench_selection();
  zvd::export_::MessageIndex index = zvd::export_::message_index(selection);
  std::vector<std::vector<std::optional<fenwyr_core::binary_data::RawValueLayout>>> layouts;
  Decoders() {
    for (const auto& e : selection.messages) {
      auto& l = layouts.emplace_back();
      for (const auto& s : e.selected) l.push_back(ex::signal_converter(s));
    }
  }
  // Decodes every chosen signal of the record's message; the count of values.
  std::uint64_t decode(const zvd::collectors::ParsedRecord& r, double& sink) const {
    const auto which = zvd::export_::decoders_for_record(index, r);
    if (which.kind != zvd::export_::RecordDecoder::Kind::Message) return 0;
    std::uint64_t n = 0;
    for (const auto& layout : layouts[which.position]) {
      if (!layout) continue;
      if (auto v = fenwyr_core::binary_data::decode_physical(*layout, r.data.span())) {
        sink += *v;
        ++n;
      }
    }
    return n;
  }
};

void BM_DecodeLog(benchmark::State& state) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(bench_log()), "bench", true);
  if (!reader) {
    state.SkipWithError("the generated log does not open");
    return;
  }
  const Decoders d;
  std::uint64_t values = 0;
  for (auto _ : state) {
    auto it = zvd::export_::open_records(*reader, false);
    double sink = 0;
    for (;;) {
      auto batch = zvd::export_::next_record(*it);
      if (!batch || *batch == nullptr) break;
      for (const auto& r : **batch) values += d.decode(r, sink);
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(values));
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeLog)->Unit(benchmark::kMillisecond);

void BM_DecodeRecords(benchmark::State& state) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(bench_log()), "bench", true);
  if (!reader) {
    state.SkipWithError("the generated log does not open");
    return;
  }
  std::vector<zvd::collectors::ParsedRecord> records;
  {
    auto it = zvd::export_::open_records(*reader, false);
    for (;;) {
      auto batch = zvd::export_::next_record(*it);
      if (!batch || *batch == nullptr) break;
      records.insert(records.end(), (*batch)->begin(), (*batch)->end());
    }
  }
  const Decoders d;
  std::uint64_t values = 0;
  for (auto _ : state) {
    double sink = 0;
    for (const auto& r : records) values += d.decode(r, sink);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(values));
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
