#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/i18n.hpp"
#include "scope/extract.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/export_extract.hpp"
#include "zvd_view/viewer.hpp"

// The most bytes held at once by the allocations made while a test
// watches: how a test sees that a column never sits whole in memory. Each
// allocation keeps its size in front of it. The sanitizers bring operators
// of their own for every form of new and delete, which a replacement of
// some of them would mix with; under them nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALDORA_COUNTS_ALLOCATIONS 0
#else
#define HALDORA_COUNTS_ALLOCATIONS 1
#endif

namespace scope_extract_test {
std::atomic<bool> watching_allocations{false};
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};
constexpr std::size_t kSizeHeader = 16;

// The peak over `run` of the bytes it holds beyond what it started with.
template <class Run>
std::int64_t peak_of(Run&& run) {
  live_bytes = 0;
  peak_bytes = 0;
  watching_allocations = true;
  run();
  watching_allocations = false;
  return peak_bytes.load();
}

#if HALDORA_COUNTS_ALLOCATIONS
void* counted_new(std::size_t bytes) noexcept {
  auto* p = static_cast<unsigned char*>(std::malloc(bytes + kSizeHeader));
  if (p == nullptr) return nullptr;
  std::memcpy(p, &bytes, sizeof bytes);
  const bool counted = watching_allocations.load(std::memory_order_relaxed);
  p[sizeof bytes] = counted ? 1 : 0;
  if (counted) {
    const std::int64_t now = live_bytes.fetch_add(static_cast<std::int64_t>(bytes)) + static_cast<std::int64_t>(bytes);
    std::int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
  }
  return p + kSizeHeader;
}

void counted_delete(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = static_cast<unsigned char*>(q) - kSizeHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, p, sizeof bytes);
  if (p[sizeof bytes] != 0) live_bytes.fetch_sub(static_cast<std::int64_t>(bytes));
  std::free(p);
}
#endif
}  // namespace scope_extract_test

#if HALDORA_COUNTS_ALLOCATIONS
// Every form of new and delete that a program may replace and that the
// library would otherwise pair with its own: a block from one form is given
// back through another (the library's temporary buffers take nothrow new
// and sized delete). The aligned forms stay the library's, always paired
// among themselves. They pair malloc with free themselves, which the
// compiler cannot see across the calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
  if (void* p = scope_extract_test::counted_new(bytes)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return scope_extract_test::counted_new(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return scope_extract_test::counted_new(bytes);
}
void operator delete(void* q) noexcept { scope_extract_test::counted_delete(q); }
void operator delete[](void* q) noexcept { scope_extract_test::counted_delete(q); }
void operator delete(void* q, std::size_t) noexcept { scope_extract_test::counted_delete(q); }
void operator delete[](void* q, std::size_t) noexcept { scope_extract_test::counted_delete(q); }
void operator delete(void* q, const std::nothrow_t&) noexcept { scope_extract_test::counted_delete(q); }
void operator delete[](void* q, const std::nothrow_t&) noexcept { scope_extract_test::counted_delete(q); }
#pragma GCC diagnostic pop
#endif

namespace scope_extract_test {

namespace sc = haldora::scope;
namespace sd = haldora::scope::data;
namespace fx = fenwyr_files::export_;
namespace dm = dbc::model;
namespace zc = testkit::zvd_config;
using testkit::LogBytes;

constexpr std::uint16_t kCanIf = 1;
constexpr std::uint16_t kCanMsg = 2;
constexpr std::uint16_t kAdc = 10;

// One CAN bus with its message block and an ADC; `precision` is the tick
// length in microseconds.
zvd::reader::ZvdReader open_log(const std::vector<LogBytes>& records, std::uint32_t precision = 10) {
  auto c = zc::log_config(precision);
  zc::can_interface(c, kCanIf, 0);
  zc::can_message(c, kCanMsg, kCanIf);
  zc::set(zc::channel(c, kAdc, 10), "PhysicalNumber", zvd::blocks::PropValue::u8(1));
  testkit::ZvdLogBuilder b(zc::config_area(c));
  b.records(records);
  auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(b.build()), "Trip_1234567_20251216_162000", true);
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

std::shared_ptr<haldora::common::JobProgress> progress() { return std::make_shared<haldora::common::JobProgress>(); }

std::vector<double> copy(std::span<const double> s) { return {s.begin(), s.end()}; }

const sc::ChannelSeries* find(const sd::ChannelExtraction& x, std::string_view name) {
  for (const auto& s : x.series) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The gearbox message 0x100: "Gear" (8 bits, a rational formula whose
// denominator is zero at raw 1, a value table) and "Temp" (a float at byte
// 1, a value table without a formula).
fx::ExportSelection gearbox() {
  dm::DbcMessage m;
  m.Name = "Gearbox";
  m.CANID = 0x100;
  m.DLC = 5;
  fx::ExportSelection set;
  auto& entry = fx::message_entry(set.messages, 0, m);
  dm::DbcSignal gear;
  gear.Name = "Gear";
  gear.BitCount = 8;
  gear.Conversion.Type = dm::ConversionType::FormulaAndTableVerbal;
  // (6v) / (v - 1): raw 3 reads 9 in the labels; raw 1 has no value there.
  gear.Conversion.Formula = dm::ConversionFormula{std::nullopt, 0, 6, 0, 0, 1, -1};
  gear.Conversion.TableVerbal = dm::VerbalTable{{{0, "Park"}, {1, "Reverse"}, {3, "Drive"}}, {}};
  fx::add_message_channels(entry, gear);
  dm::DbcSignal temp;
  temp.Name = "Temp";
  temp.StartBit = 8;
  temp.BitCount = 32;
  temp.ValueType = dm::DbcValueType::IEEEFloat;
  temp.Conversion.Type = dm::ConversionType::TableVerbal;
  temp.Conversion.TableVerbal = dm::VerbalTable{{{0, "Cold"}}, {}};
  fx::add_message_channels(entry, temp);
  return set;
}

LogBytes gearbox_frame(std::uint32_t stamp, std::uint8_t gear, float temp) {
  std::uint8_t t[4];
  std::memcpy(t, &temp, 4);
  return testkit::can_record(kCanMsg, stamp, 0x100, 0, {gear, t[0], t[1], t[2], t[3]});
}

TEST(ExtractSeries, LoggerSamplesSortedAndFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  // Read order: 0 s, 20 ms, 10 ms, 10 ms, 30 ms (infinite), 40 ms.
  const auto log = open_log({testkit::sample_f32(kAdc, 1000, 1.0f), testkit::sample_f32(kAdc, 3000, 3.0f),
                             testkit::sample_f32(kAdc, 2000, 2.0f), testkit::sample_f32(kAdc, 2000, 2.5f),
                             testkit::sample_f32(kAdc, 4000, inf), testkit::sample_f32(kAdc, 5000, 5.0f)});
  const auto x = sd::extract_series(log, {}, progress());
  ASSERT_TRUE(x.has_value()) << x.error();
  ASSERT_EQ(x->series.size(), 1u);
  const auto& s = x->series[0];
  EXPECT_EQ(copy(s.times.span()), (std::vector<double>{0.0, 0.01, 0.01, 0.02, 0.04}));
  // Equal times keep the order read.
  EXPECT_EQ(copy(s.values.span()), (std::vector<double>{1.0, 2.0, 2.5, 3.0, 5.0}));
  EXPECT_FALSE(s.raw_values.has_value());
  EXPECT_FALSE(s.raw_value_table.has_value());
  EXPECT_TRUE(s.value_labels.empty());
  EXPECT_EQ(s.source_id, kAdc);
  ASSERT_EQ(s.summary_levels.size(), 1u);
  EXPECT_EQ(s.summary_levels[0][0].max, 5.0);
  EXPECT_FALSE(x->warning.has_value());
}

// The logs open at once share one memory budget: a second log's series
// go to spill files when the first one holds the budget, and come back to
// memory once the first one is closed.
TEST(ExtractSeries, OneMemoryBudgetForEveryOpenLog) {
  std::vector<LogBytes> records;
  for (std::uint32_t i = 0; i < 400; ++i) records.push_back(testkit::sample_f32(kAdc, 1000 + 100 * i, 0.5f * i));
  const auto log = open_log(records);
  const testkit::TempDir dir;
  const auto extract = [&](sd::SeriesMemoryBudget& budget) {
    auto x = sd::extract_series(log, {}, progress(), {dir.path(), &budget});
    if (!x) throw std::runtime_error(x.error());
    return std::move(*x);
  };
  const auto mapped = [](const sd::ChannelExtraction& x) {
    return !x.series.empty() && x.series[0].times.mapped() && x.series[0].values.mapped();
  };
  // What one log's series take.
  std::size_t one = 0;
  {
    sd::SeriesMemoryBudget probe(std::size_t{1} << 30);
    const auto x = extract(probe);
    one = (std::size_t{1} << 30) - probe.left();
    EXPECT_FALSE(mapped(x));
  }
  ASSERT_GE(one, 400 * 2 * sizeof(double));

  sd::SeriesMemoryBudget budget(one + one / 2);
  std::optional<sd::ChannelExtraction> first = extract(budget);
  ASSERT_EQ(first->series.size(), 1u);
  EXPECT_FALSE(mapped(*first));
  EXPECT_EQ(budget.left(), one / 2);
  const auto second = extract(budget);
  EXPECT_TRUE(mapped(second)) << "the second log went past the shared budget";
  EXPECT_EQ(copy(second.series[0].values.span()), copy(first->series[0].values.span()));
  EXPECT_EQ(budget.left(), one / 2);
  // A copy of a series shares its hold: the bytes come back once, when the
  // last one goes.
  std::optional<sc::ChannelSeries> kept = first->series[0];
  first.reset();
  EXPECT_EQ(budget.left(), one / 2);
  kept.reset();
  EXPECT_EQ(budget.left(), one + one / 2);
  EXPECT_FALSE(mapped(extract(budget)));
  EXPECT_EQ(budget.left(), one + one / 2);
}

// A series larger than the whole budget is streamed into its spill file:
// no allocation while it is read holds its column whole, and it reads as
// the same series read into memory (sorted, finite, raw values, levels and
// the time-jump warning over the order read).
TEST(ExtractSeries, ASeriesPastTheBudgetStreamsIntoItsSpillFile) {
  const float inf = std::numeric_limits<float>::infinity();
  constexpr std::uint32_t kFrames = 400'000;
  std::vector<LogBytes> records;
  records.reserve(kFrames);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    // Frames 1000 to 1999 are read far ahead of their place (a step of
    // more than a minute back after them; a lone frame so far from both its
    // neighbours the log reader leaves out as an impossible time stamp),
    // frame 5000 before its neighbour; Temp is infinite in frame 7000.
    std::uint32_t stamp = 1000 + 100 * i;
    if (i >= 1000 && i < 2000) stamp = 1000 + 100 * (700'000 + i);
    if (i == 5000) stamp = 1000 + 100 * 5001 + 50;
    records.push_back(gearbox_frame(stamp, static_cast<std::uint8_t>(i % 4), i == 7000 ? inf : 0.25f * (i % 977)));
  }
  const auto log = open_log(records);
  const testkit::TempDir dir;
  sd::SeriesMemoryBudget plenty(std::size_t{1} << 30);
  const auto memory = sd::extract_series(log, gearbox(), progress(), {dir.path(), &plenty});
  ASSERT_TRUE(memory.has_value()) << memory.error();

  // The column store decoded first; then the series read from it with a
  // budget too small for any of them.
  fx::ConvertSettings settings;
  settings.temp_folder = dir.path();
  settings.selection = std::make_shared<const fx::ExportSelection>(gearbox());
  settings.keep_raw_states = true;
  auto store = zvd::export_::double_data::extract_channels(log, settings, fx::ExportProgress());
  ASSERT_TRUE(store.has_value());
  sd::SeriesMemoryBudget small(4096);
  std::optional<sd::ChannelExtraction> spilled;
  const std::int64_t peak = peak_of([&] {
    auto x = sd::series_from_store(*store, gearbox(), {dir.path(), &small});
    ASSERT_TRUE(x.has_value()) << x.error();
    spilled = std::move(*x);
  });
  ASSERT_TRUE(spilled);
  EXPECT_EQ(small.left(), 4096u) << "a spilled series holds nothing of the budget";
  // Reading a series out of order keeps its order, half a column of times.
  const auto column_bytes = static_cast<std::int64_t>(kFrames * sizeof(double));
  if (HALDORA_COUNTS_ALLOCATIONS) {
    EXPECT_LT(peak, column_bytes) << "a whole column was held in memory";
  }

  ASSERT_TRUE(memory->warning);
  EXPECT_EQ(spilled->warning, memory->warning);
  ASSERT_EQ(spilled->series.size(), memory->series.size());
  for (std::size_t k = 0; k < memory->series.size(); ++k) {
    const sc::ChannelSeries& want = memory->series[k];
    const sc::ChannelSeries& got = spilled->series[k];
    SCOPED_TRACE(want.name);
    EXPECT_FALSE(want.values.mapped());
    EXPECT_TRUE(got.times.mapped() && got.values.mapped());
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(copy(got.times.span()), copy(want.times.span()));
    EXPECT_EQ(copy(got.values.span()), copy(want.values.span()));
    ASSERT_TRUE(got.raw_values && want.raw_values);
    EXPECT_TRUE(got.raw_values->mapped());
    EXPECT_EQ(copy(got.raw_values->span()), copy(want.raw_values->span()));
    EXPECT_EQ(got.value_labels, want.value_labels);
    EXPECT_EQ(got.raw_value_table, want.raw_value_table);
    ASSERT_EQ(got.summary_levels.size(), want.summary_levels.size());
    for (std::size_t level = 0; level < want.summary_levels.size(); ++level) {
      const auto g = got.summary_levels[level].span();
      const auto w = want.summary_levels[level].span();
      EXPECT_TRUE(got.summary_levels[level].mapped());
      EXPECT_TRUE(std::equal(g.begin(), g.end(), w.begin(), w.end())) << "level " << level;
    }
  }
  EXPECT_EQ(memory->series[1].size(), kFrames - 1) << "the infinite Temp is left out";
  EXPECT_TRUE(std::is_sorted(spilled->series[0].times.span().begin(), spilled->series[0].times.span().end()));
}

TEST(ExtractSeries, RawStatesValueTablesAndConvertedLabels) {
  const float inf = std::numeric_limits<float>::infinity();
  // Out of order: the frame at 20 ms is read after the one at 30 ms (ticks
  // of 10 us from 1000).
  const auto log = open_log({gearbox_frame(1000, 3, 0.0f), gearbox_frame(4000, 0, 2.5f), gearbox_frame(3000, 1, inf)});
  const auto x = sd::extract_series(log, gearbox(), progress());
  ASSERT_TRUE(x.has_value()) << x.error();
  EXPECT_EQ(x->decoding_set.messages.size(), 1u);

  const auto* gear = find(*x, "Gear");
  ASSERT_NE(gear, nullptr);
  EXPECT_EQ(gear->source_id, zvd::export_::can_signal_key(0, 0, zvd::export_::kNoSourceAddress));
  EXPECT_EQ(copy(gear->times.span()), (std::vector<double>{0.0, 0.02, 0.03}));
  // The decoder scales by B / F = -6.
  EXPECT_EQ(copy(gear->values.span()), (std::vector<double>{-18.0, -6.0, -0.0}));
  ASSERT_TRUE(gear->raw_values.has_value());
  EXPECT_EQ(copy(gear->raw_values->span()), (std::vector<double>{3.0, 1.0, 0.0}));
  ASSERT_TRUE(gear->raw_value_table.has_value());
  EXPECT_EQ(*gear->raw_value_table, (std::vector<sc::ValueLabel>{{0, "Park"}, {1, "Reverse"}, {3, "Drive"}}));
  // Keys through the whole formula; at raw 1 the denominator is zero and
  // the key stays.
  EXPECT_EQ(gear->value_labels, (std::vector<sc::ValueLabel>{{-0.0, "Park"}, {1, "Reverse"}, {9, "Drive"}}));
  EXPECT_EQ(sd::display_value_at(*gear, 0.0), "-18 (Drive)");
  EXPECT_EQ(sd::display_value_at(*gear, 0.025), "-6 (Reverse)");

  const auto* temp = find(*x, "Temp");
  ASSERT_NE(temp, nullptr);
  // The infinite sample goes with its time and its raw value.
  EXPECT_EQ(copy(temp->times.span()), (std::vector<double>{0.0, 0.03}));
  EXPECT_EQ(copy(temp->values.span()), (std::vector<double>{0.0, 2.5}));
  ASSERT_TRUE(temp->raw_values.has_value());
  EXPECT_EQ(copy(temp->raw_values->span()), (std::vector<double>{0.0, 2.5}));
  EXPECT_EQ(temp->value_labels, (std::vector<sc::ValueLabel>{{0, "Cold"}}));
  EXPECT_EQ(sd::display_value_at(*temp, 0.01), "0 (Cold)");
}

TEST(ExtractSeries, EmptySetGivesTheLoggersChannels) {
  const auto log = open_log({testkit::sample_f32(kAdc, 1000, 1.5f), gearbox_frame(1100, 3, 1.0f),
                             testkit::sample_f32(kAdc, 1200, 2.5f)});
  const auto x = sd::extract_series(log, {}, progress());
  ASSERT_TRUE(x.has_value()) << x.error();
  ASSERT_EQ(x->series.size(), 1u);
  EXPECT_EQ(x->series[0].name, "ADC 1");
  EXPECT_EQ(x->series[0].unit, "Volt");
  EXPECT_EQ(x->series[0].group, "CAN0");
  EXPECT_EQ(sc::channel_display_name(x->series[0]), "CAN0\\ADC 1");
  EXPECT_TRUE(x->series[0].value_labels.empty());
  EXPECT_FALSE(x->series[0].raw_value_table.has_value());
  EXPECT_TRUE(x->decoding_set.messages.empty() && x->decoding_set.frames.empty());
}

// The channel's jump of time as the chart's note reads it now.
std::optional<std::string> warning_text(const std::optional<haldora::scope::TimeJump>& jump) {
  if (!jump) return std::nullopt;
  return haldora::scope::time_jump_text(*jump);
}

TEST(ExtractSeries, TimeJumpsOverTheTimesAsRead) {
  // Ticks of 1 ms: a day and a bit forward, then another channel's jump.
  {
    const auto log = open_log({testkit::sample_f32(kAdc, 1000, 1.0f), testkit::sample_f32(kAdc, 1000 + 100'000'000, 2.0f),
                               gearbox_frame(1000 + 100'000'000, 1, 0.0f), gearbox_frame(1000 + 300'000'000, 1, 0.0f)},
                              1000);
    const auto x = sd::extract_series(log, gearbox(), progress());
    ASSERT_TRUE(x.has_value()) << x.error();
    EXPECT_EQ(warning_text(x->warning), "The time jumps by 1.2 days in channel 'ADC 1' at sample 1, so the data after it may be "
                          "damaged.");
  }
  // 80 s back: once sorted this step would be gone.
  {
    const auto log = open_log({testkit::sample_f32(kAdc, 100'000, 1.0f), testkit::sample_f32(kAdc, 20'000, 2.0f)}, 1000);
    const auto x = sd::extract_series(log, {}, progress());
    ASSERT_TRUE(x.has_value()) << x.error();
    EXPECT_EQ(warning_text(x->warning), "The time jumps by -80 s in channel 'ADC 1' at sample 1, so the data after it may be "
                          "damaged.");
    EXPECT_EQ(copy(x->series[0].times.span()), (std::vector<double>{-80.0, 0.0}));
  }
  // Two unreadable values before the jump: the sample named is the one at
  // that index of the series, not of the column as read.
  {
    const float inf = std::numeric_limits<float>::infinity();
    const auto log = open_log({testkit::sample_f32(kAdc, 1000, inf), testkit::sample_f32(kAdc, 2000, 1.0f),
                               testkit::sample_f32(kAdc, 3000, -inf), testkit::sample_f32(kAdc, 4000, 2.0f),
                               testkit::sample_f32(kAdc, 4000 + 100'000'000, 3.0f)},
                              1000);
    const auto x = sd::extract_series(log, {}, progress());
    ASSERT_TRUE(x.has_value()) << x.error();
    ASSERT_EQ(x->series[0].size(), 3u);
    EXPECT_EQ(x->series[0].times[2] - x->series[0].times[1], 100'000.0);
    EXPECT_EQ(warning_text(x->warning), "The time jumps by 1.2 days in channel 'ADC 1' at sample 2, so the data after it may be "
                          "damaged.");
  }
}

TEST(ExtractSeries, TimeJumpAmounts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> times;
    const char* warning;  // none: no jump
  } cases[] = {
      {{10.0, 100010.0}, "The time jumps by 1.2 days in channel 'C' at sample 1, so the data after it may be damaged."},
      {{0.0, 1.0, nan}, "The time jumps by an unreadable amount in channel 'C' at sample 2, so the data after it may be "
                        "damaged."},
      {{100.0, 20.0}, "The time jumps by -80 s in channel 'C' at sample 1, so the data after it may be damaged."},
      {{0.0, 172800.0, 1e9}, "The time jumps by 2.0 days in channel 'C' at sample 1, so the data after it may be "
                             "damaged."},
      {{10.0, 9.5}, nullptr},
      {{10.0, 85.0}, nullptr},
      {{0.0, 86400.0}, nullptr},
      {{60.0, 0.0}, nullptr},
      {{5.0}, nullptr},
  };
  for (const auto& c : cases) {
    const auto w = warning_text(sd::channel_time_jump(c.times, "C"));
    if (c.warning == nullptr) {
      EXPECT_FALSE(w.has_value()) << *w;
    } else {
      EXPECT_EQ(w, c.warning);
    }
  }
}

TEST(ExtractSeries, TimeJumpWarningInChinese) {
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(warning_text(sd::channel_time_jump(std::vector<double>{0.0, nan}, "C")),
            "时间跳变了 无法读取的量（通道 'C'，第 1 个样本），其后的数据可能已损坏。");
}

TEST(ExtractSeries, CancelledExtractionFails) {
  const auto log = open_log({testkit::sample_f32(kAdc, 1000, 1.0f)});
  auto p = progress();
  p->cancel.set();
  const auto x = sd::extract_series(log, {}, p);
  ASSERT_FALSE(x.has_value());
  EXPECT_EQ(x.error(), "Export cancelled");
}

TEST(ExtractSeries, ProgressReachesTheJobsRecord) {
  const auto log = open_log({testkit::sample_f32(kAdc, 1000, 1.0f), testkit::sample_f32(kAdc, 2000, 2.0f)});
  auto p = progress();
  ASSERT_TRUE(sd::extract_series(log, {}, p).has_value());
  EXPECT_EQ(p->copy_text(), "Extracting channel data...");
  EXPECT_EQ(p->percent.load(), 100u);
}

TEST(ExtractSeries, SeriesBeyondTheBudgetAreMappedAndReadTheSame) {
  std::vector<LogBytes> records;
  for (std::uint32_t k = 0; k < 700; ++k) {
    records.push_back(gearbox_frame(1000 + 10 * k, static_cast<std::uint8_t>(k % 4), static_cast<float>(k % 13)));
    records.push_back(testkit::sample_f32(kAdc, 1005 + 10 * k, static_cast<float>(k % 7)));
  }
  const auto log = open_log(records);
  testkit::TempDir dir;
  const auto memory = sd::extract_series(log, gearbox(), progress());
  // A budget that holds the first series only.
  sd::SeriesMemoryBudget budget(700 * 16 + 200 * 32);
  const auto mapped = sd::extract_series(log, gearbox(), progress(), {dir.path(), &budget});
  ASSERT_TRUE(memory.has_value() && mapped.has_value());
  ASSERT_EQ(mapped->series.size(), 3u);
  EXPECT_FALSE(mapped->series[0].times.mapped());
  for (std::size_t i = 0; i < mapped->series.size(); ++i) {
    const auto& m = mapped->series[i];
    const auto& r = memory->series[i];
    if (i > 0) {
      EXPECT_TRUE(m.times.mapped() && m.values.mapped() && m.summary_levels[0].mapped()) << m.name;
      EXPECT_EQ(m.raw_values.has_value() && m.raw_values->mapped(), m.raw_values.has_value()) << m.name;
    }
    EXPECT_TRUE(std::ranges::equal(m.times.span(), r.times.span())) << m.name;
    EXPECT_TRUE(std::ranges::equal(m.values.span(), r.values.span())) << m.name;
    for (double t : {0.0, 1.234, 3.3, 7.0}) {
      EXPECT_EQ(sd::display_value_at(m, t), sd::display_value_at(r, t)) << m.name << " at " << t;
      EXPECT_EQ(sd::stats_between(m, t, t + 2.0), sd::stats_between(r, t, t + 2.0)) << m.name;
    }
    EXPECT_EQ(sd::visible_points(m, 0.0, 7.0, 30), sd::visible_points(r, 0.0, 7.0, 30)) << m.name;
  }
}

TEST(DecodeChannelsJob, SendsChannelsOrFailed) {
  auto log = std::make_shared<const zvd::reader::ZvdReader>(open_log({gearbox_frame(1000, 3, 1.0f)}));
  {
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::zvd_view::LogJobMessage>();
    haldora::zvd_view::decode_channels_job(std::move(sender), gearbox(), log, progress());
    auto message = receiver.try_recv();
    ASSERT_TRUE(message.has_value());
    const auto* channels = std::get_if<haldora::zvd_view::LogChannels>(&*message);
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->extraction.series.size(), 2u);
    EXPECT_EQ(channels->extraction.decoding_set.messages.at(0).selected.size(), 2u);
    EXPECT_FALSE(receiver.try_recv().has_value());
  }
  {
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::zvd_view::LogJobMessage>();
    auto p = progress();
    p->cancel.set();
    haldora::zvd_view::decode_channels_job(std::move(sender), {}, log, p);
    auto message = receiver.try_recv();
    ASSERT_TRUE(message.has_value());
    const auto* failed = std::get_if<haldora::zvd_view::LogFailed>(&*message);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, "Export cancelled");
  }
  // The job gave its reference back.
  EXPECT_EQ(log.use_count(), 1);
}

}  // namespace scope_extract_test
