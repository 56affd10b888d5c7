#include "zvd/export_extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "export_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fx = fenwyr_files::export_;
namespace fd = fenwyr_files::data;
namespace ef = export_fixture;
using zvd::export_::double_data::extract_channels;

using Samples = std::vector<std::pair<double, double>>;

Samples samples(fd::StoreChannel& c) {
  Samples out;
  EXPECT_TRUE(fd::time_column(c).rewind().has_value());
  EXPECT_TRUE(c.values.rewind().has_value());
  for (;;) {
    auto t = fd::time_column(c).next_value();
    auto v = c.values.next_value();
    if (!t || !v || !t->has_value() || !v->has_value()) break;
    out.emplace_back(**t, **v);
  }
  return out;
}

// Times are ticks x the tick length: compare them with a little room.
::testing::AssertionResult same_samples(const Samples& got, const Samples& want) {
  bool ok = got.size() == want.size();
  for (std::size_t i = 0; ok && i < got.size(); ++i) {
    ok = std::abs(got[i].first - want[i].first) < 1e-9 && std::abs(got[i].second - want[i].second) < 1e-9;
  }
  if (ok) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  result << "got";
  for (auto [a, b] : got) result << " (" << a << ", " << b << ")";
  result << " want";
  for (auto [a, b] : want) result << " (" << a << ", " << b << ")";
  return result;
}

fd::StoreChannel* column(fd::ChannelStore& store, std::uint64_t key) {
  for (auto& c : store.channels) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

fx::ExportOptions memory_options() {
  fx::ExportOptions o;
  o.keep_in_memory = true;
  return o;
}

constexpr double kTick = 1e-5;  // precision 10 us

TEST(ExtractChannels, LoggerValuesAndTriggerEvents) {
  auto cfg = ef::config();
  const std::vector<testkit::LogBytes> records = {
      testkit::sample_f32(ef::kAdc, 1000, 1.5f),
      ef::speed_sample(1100, 250),
      testkit::trigger_event(ef::kTrigger, 1200, 7),
      testkit::sample_f32(ef::kAdc, 3000, 2.5f),
      ef::speed_sample(3100, 300),
  };
  auto reader = ef::open(cfg, records);
  std::vector<std::string> events;
  fx::ExportProgress progress([&](const fx::ProgressEvent& e) {
    if (auto* s = std::get_if<fx::Stage>(&e)) events.push_back(s->text);
    if (auto* p = std::get_if<fx::Percent>(&e)) events.push_back(std::to_string(p->value));
  });
  auto store = extract_channels(reader, memory_options(), progress);
  ASSERT_TRUE(store.has_value()) << store.error().text();
  ASSERT_EQ(store->channels.size(), 3u);
  EXPECT_EQ(store->channels[0].key, ef::kAdc);
  EXPECT_EQ(store->channels[1].key, ef::kTrigger);
  EXPECT_EQ(store->channels[2].key, ef::kSpeed);
  EXPECT_EQ(store->measurement, "Trip_1234567_20251216_162000");

  auto& adc = store->channels[0];
  EXPECT_EQ(adc.name, "ADC 1");
  EXPECT_EQ(adc.unit, "Volt");
  EXPECT_EQ(adc.source, "CAN0");
  const Samples adc_want = {{0.0, 1.5}, {2000 * kTick, 2.5}};
  EXPECT_TRUE(same_samples(samples(adc), adc_want));

  auto& trig = store->channels[1];
  EXPECT_EQ(trig.source, "Event " + trig.name);
  const Samples trig_want = {{200 * kTick, 7.0}};
  EXPECT_TRUE(same_samples(samples(trig), trig_want));

  auto& speed = store->channels[2];
  EXPECT_EQ(speed.name, "Speed");
  auto s = samples(speed);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(s[0].first, 100 * kTick);
  EXPECT_NEAR(s[0].second, 25.0, 1e-5);
  EXPECT_NEAR(s[1].second, 30.0, 1e-5);

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "0");
  EXPECT_EQ(events[1], "Extracting channel data...");
  EXPECT_EQ(events.back(), "100");
}

TEST(ExtractChannels, ChannelUidFilter) {
  auto cfg = ef::config();
  const std::vector<testkit::LogBytes> records = {
      testkit::sample_f32(ef::kAdc, 1000, 1.5f),
      testkit::trigger_event(ef::kTrigger, 1200, 7),
      ef::speed_sample(1300, 1),
  };
  auto reader = ef::open(cfg, records);
  auto options = memory_options();
  options.block_uids = std::vector<std::uint16_t>{};
  auto none = extract_channels(reader, options, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->channels.empty());

  options.block_uids = std::vector<std::uint16_t>{ef::kSpeed, ef::kTrigger};
  auto some = extract_channels(reader, options, {});
  ASSERT_TRUE(some.has_value());
  ASSERT_EQ(some->channels.size(), 2u);
  EXPECT_EQ(some->channels[0].key, ef::kTrigger);
  EXPECT_EQ(some->channels[1].key, ef::kSpeed);
}

TEST(ExtractChannels, CancelledBeforeStart) {
  auto reader = ef::open(ef::config(), {testkit::sample_f32(ef::kAdc, 1000, 1.5f)});
  auto options = memory_options();
  options.cancel = fx::ExportCancel();
  options.cancel->set();
  auto r = extract_channels(reader, options, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Export cancelled");
}

TEST(ExtractChannels, CounterWrapAddsOnePeriod) {
  auto cfg = ef::config();
  auto reader = ef::open(cfg, {testkit::sample_f32(ef::kAdc, 0xFFFFFF00u, 1.0f),
                               testkit::sample_f32(ef::kAdc, 0x00000100u, 2.0f),
                               testkit::sample_f32(ef::kAdc, 0x000000F0u, 3.0f)});
  auto store = extract_channels(reader, memory_options(), {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 1u);
  auto s = samples(store->channels[0]);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_DOUBLE_EQ(s[1].first - s[0].first, 0x200 * kTick);
  // A small step back is not a wrap.
  EXPECT_DOUBLE_EQ(s[2].first - s[0].first, 0x1F0 * kTick);
}

TEST(ExtractChannels, TimesAreTheExactDecimalOfTheirTicks) {
  // Texts: Python's repr of the exact decimal, ticks x 10 us. The product
  // ticks x 1e-5 misses most of them by one step (0.020569999999999998).
  const std::pair<std::uint32_t, const char*> table[] = {
      {0, "0.0"},
      {29, "0.00029"},
      {2057, "0.02057"},
      {123457, "1.23457"},
      {99999999, "999.99999"},
      {2199999999, "21999.99999"},
      {4294967295, "42949.67295"},
  };
  std::vector<testkit::LogBytes> records;
  for (const auto& [ticks, text] : table) records.push_back(testkit::sample_f32(ef::kAdc, ticks, 1.0f));
  auto cfg = ef::config();
  auto reader = ef::open(cfg, records);
  auto store = extract_channels(reader, memory_options(), {});
  ASSERT_TRUE(store.has_value()) << store.error().text();
  ASSERT_EQ(store->channels.size(), 1u);
  EXPECT_EQ(store->time_fraction_digits, 5);
  const auto got = samples(store->channels[0]);
  ASSERT_EQ(got.size(), std::size(table));
  for (std::size_t i = 0; i < got.size(); ++i) {
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, got[i].first, std::chars_format::fixed).ptr;
    std::string text(buf, end);
    if (text.find('.') == std::string::npos) text += ".0";
    EXPECT_EQ(text, table[i].second) << table[i].first << " ticks";
  }
}

// ---------------------------------------------------------------------------
// CAN and LIN signals of a selection.

std::shared_ptr<fx::ExportSelection> selection_with(std::vector<std::pair<ef::dm::DbcMessage, std::vector<ef::dm::DbcSignal>>> msgs,
                                                    std::uint8_t bus = 0) {
  auto sel = std::make_shared<fx::ExportSelection>();
  for (auto& [m, signals] : msgs) {
    auto& entry = fx::message_entry(sel->messages, bus, m);
    for (auto& s : signals) fx::add_message_channels(entry, s);
  }
  return sel;
}

TEST(ExtractChannels, CanSignalsAndMultiplexors) {
  auto mux = ef::signal("Mux", 0, 8);
  mux.Type = ef::dm::DbcSignalType::Mode;
  auto a = ef::signal("A", 8, 8);
  a.Type = ef::dm::DbcSignalType::ModeDependent;
  a.Mode = 1;
  auto b = ef::signal("B", 8, 8, 0.5);
  b.Type = ef::dm::DbcSignalType::ModeDependent;
  b.Mode = 2;
  auto sel = selection_with({{ef::message("Engine", 0x100), {ef::signal("RPM", 0, 16, 0.25)}},
                             {ef::message("Muxed", 0x200), {mux, a, b}}});
  auto reader = ef::open(ef::config(), {
                                           testkit::can_record(ef::kCanMsg, 1000, 0x100, 0, {0x10, 0x00}),
                                           testkit::can_record(ef::kCanMsg, 1010, 0x200, 0, {1, 10}),
                                           testkit::can_record(ef::kCanMsg, 1020, 0x200, 0, {2, 20}),
                                           testkit::can_record(ef::kCanMsg, 1030, 0x200, 0, {3, 30}),
                                           testkit::can_record(ef::kCanMsg, 1040, 0x300, 0, {3, 30}),
                                       });
  auto options = memory_options();
  options.selection = sel;
  auto store = extract_channels(reader, options, {});
  ASSERT_TRUE(store.has_value()) << store.error().text();
  using zvd::export_::can_signal_key;
  ASSERT_EQ(store->channels.size(), 4u);
  auto* rpm = column(*store, can_signal_key(0, 0, 255));
  ASSERT_NE(rpm, nullptr);
  EXPECT_EQ(rpm->name, "RPM");
  EXPECT_EQ(rpm->source, "CAN0");
  EXPECT_TRUE(same_samples(samples(*rpm), (Samples{{0.0, 4.0}})));
  auto* m = column(*store, can_signal_key(0, 1, 255));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(same_samples(samples(*m), (Samples{{10 * kTick, 1}, {20 * kTick, 2}, {30 * kTick, 3}})));
  auto* ca = column(*store, can_signal_key(1, 1, 255));
  ASSERT_NE(ca, nullptr);
  EXPECT_TRUE(same_samples(samples(*ca), (Samples{{10 * kTick, 10}})));
  auto* cb = column(*store, can_signal_key(2, 1, 255));
  ASSERT_NE(cb, nullptr);
  EXPECT_TRUE(same_samples(samples(*cb), (Samples{{20 * kTick, 10}})));
  // Sorted by key.
  for (std::size_t i = 1; i < store->channels.size(); ++i) {
    EXPECT_LT(store->channels[i - 1].key, store->channels[i].key);
  }
}

// With several threads each message is decoded on one of them, yet every
// column keeps the times a single thread gives: a message seen once before
// and once after the counter wraps is placed by the frames of the other
// messages between them, which a thread of its own would not see.
TEST(ExtractChannels, ThreadsKeepTheTimesOfARareMessage) {
  auto sel = selection_with({{ef::message("Often", 0x100), {ef::signal("A", 0, 8)}},
                             {ef::message("Rare", 0x101), {ef::signal("B", 0, 8)}},
                             {ef::message("Third", 0x102), {ef::signal("C", 0, 8)}}});
  const std::uint32_t stamps[] = {0x00000100u, 0x60000000u, 0xC0000000u, 0x00000200u};
  std::vector<testkit::LogBytes> records;
  for (std::size_t k = 0; k < std::size(stamps); ++k) {
    const auto id = static_cast<std::uint32_t>(k == 0 || k == 3 ? 0x101 : 0x100 + 2 * (k - 1));
    records.push_back(testkit::can_record(ef::kCanMsg, stamps[k], id, 0, {static_cast<std::uint8_t>(k + 1)}));
  }
  auto reader = ef::open(ef::config(), records);
  std::vector<Samples> by_threads[2];
  for (int k = 0; k < 2; ++k) {
    auto options = memory_options();
    options.selection = sel;
    options.threads = k == 0 ? 1 : 3;
    auto store = extract_channels(reader, options, {});
    ASSERT_TRUE(store.has_value()) << store.error().text();
    ASSERT_EQ(store->channels.size(), 3u);
    for (auto& c : store->channels) by_threads[k].push_back(samples(c));
  }
  auto* rare = &by_threads[0][1];
  ASSERT_EQ(rare->size(), 2u);
  EXPECT_NEAR((*rare)[1].first - (*rare)[0].first, static_cast<double>((std::uint64_t{1} << 32) + 0x100) * kTick, 1e-6);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(same_samples(by_threads[1][i], by_threads[0][i])) << i;
}

// The columns of a selection, extracted in memory on `threads` threads.
auto extract_selection(const zvd::reader::ZvdReader& reader, const std::shared_ptr<fx::ExportSelection>& sel,
                       unsigned threads) {
  auto options = memory_options();
  options.selection = sel;
  options.threads = threads;
  return extract_channels(reader, options, {});
}

// The signals of one message keep one time column, on one thread and on
// several, and each reads back its own samples at its frames' times; the
// rows hold both signals of a frame in one row.
TEST(ExtractChannels, SignalsOfAMessageShareOneTimeColumn) {
  auto sel = selection_with({{ef::message("Two", 0x100), {ef::signal("Low", 0, 8), ef::signal("High", 8, 8)}},
                             {ef::message("Other", 0x101), {ef::signal("C", 0, 8)}}});
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 40; ++i) {
    const auto b = static_cast<std::uint8_t>(i);
    records.push_back(testkit::can_record(ef::kCanMsg, 100 + 10 * i, 0x100, 0, {b, static_cast<std::uint8_t>(b + 1)}));
    records.push_back(testkit::can_record(ef::kCanMsg, 105 + 10 * i, 0x101, 0, {static_cast<std::uint8_t>(b + 7)}));
  }
  auto reader = ef::open(ef::config(), records);
  for (const unsigned threads : {1u, 3u}) {
    auto store = extract_selection(reader, sel, threads);
    ASSERT_TRUE(store.has_value()) << store.error().text();
    ASSERT_EQ(store->channels.size(), 3u);
    std::size_t at[3] = {};  // Low, High, C in the store
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string& name = store->channels[k].name;
      at[name == "Low" ? 0 : name == "High" ? 1 : 2] = k;
    }
    auto& low = store->channels[at[0]];
    auto& high = store->channels[at[1]];
    ASSERT_EQ(low.name, "Low");
    ASSERT_EQ(high.name, "High");
    ASSERT_TRUE(low.time_group);
    EXPECT_EQ(low.time_group, high.time_group);
    EXPECT_FALSE(store->channels[at[2]].time_group);  // a message of one signal
    EXPECT_EQ(fd::time_column(high).written(), 40u);
    const Samples l = samples(low);
    const Samples h = samples(high);
    const Samples c = samples(store->channels[at[2]]);
    ASSERT_EQ(l.size(), 40u);
    ASSERT_EQ(h.size(), 40u);
    ASSERT_EQ(c.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
      EXPECT_NEAR(l[i].first, static_cast<double>(10 * i) * kTick, 1e-9) << i;
      EXPECT_EQ(h[i].first, l[i].first) << i;
      EXPECT_NEAR(c[i].first - l[i].first, 5 * kTick, 1e-9) << i;
      EXPECT_DOUBLE_EQ(l[i].second, static_cast<double>(i));
      EXPECT_DOUBLE_EQ(h[i].second, static_cast<double>(i + 1));
      EXPECT_DOUBLE_EQ(c[i].second, static_cast<double>(i + 7));
    }
    ASSERT_TRUE(fd::start_reading(*store));
    std::vector<double> row;
    for (std::size_t r = 0; r < 80; ++r) {
      auto more = fd::next_row(*store, row);
      ASSERT_TRUE(more && *more) << r;
      const bool frame = r % 2 == 0;
      EXPECT_EQ(std::isnan(row[1 + at[0]]), !frame) << r;
      EXPECT_EQ(std::isnan(row[1 + at[1]]), !frame) << r;
      EXPECT_EQ(std::isnan(row[1 + at[2]]), frame) << r;
      if (frame) {
        EXPECT_DOUBLE_EQ(row[1 + at[1]], row[1 + at[0]] + 1.0) << r;
      }
    }
    auto more = fd::next_row(*store, row);
    ASSERT_TRUE(more);
    EXPECT_FALSE(*more);
  }
}

// Up to six threads each take a share of the messages, over a log long
// enough that the read-ahead memory is filled again many times. A frame
// whose signals are all left out (a multiplexed message without its
// multiplexor) must not move the counter-wrap tracking on any thread, while
// the frames of every other message do: the rare message's columns keep the
// one-thread times, and so does every other column.
TEST(ExtractChannels, SixSharesKeepTheOneThreadTimes) {
  auto dependent = ef::signal("D", 8, 8);
  dependent.Type = ef::dm::DbcSignalType::ModeDependent;
  dependent.Mode = 1;
  std::vector<std::pair<ef::dm::DbcMessage, std::vector<ef::dm::DbcSignal>>> msgs;
  for (std::uint32_t m = 0; m < 6; ++m) {
    msgs.push_back({ef::message("M" + std::to_string(m), 0x100 + m), {ef::signal("S" + std::to_string(m), 0, 8)}});
  }
  msgs.push_back({ef::message("Muxed", 0x106), {dependent}});
  auto sel = selection_with(std::move(msgs));

  std::vector<testkit::LogBytes> records;
  auto frame = [&](std::uint32_t stamp, std::uint32_t id, std::uint8_t value) {
    records.push_back(testkit::can_record(ef::kCanMsg, stamp, id, 0, {value, 1}));
  };
  frame(0x00000100u, 0x101, 1);  // the rare message
  frame(0x00000200u, 0x101, 2);
  // Many frames of the others.
  for (std::uint32_t i = 0; i < 200'000; ++i) {
    frame(0x00000300u + 4 * i, 0x100 + (i % 5 == 1 ? 0 : i % 5), static_cast<std::uint8_t>(i));
  }
  frame(0x60000000u, 0x102, 3);
  frame(0xC0000000u, 0x106, 4);  // nothing of it is stored: it does not wrap what follows
  frame(0x00000400u, 0x104, 5);
  frame(0x00000500u, 0x101, 6);
  frame(0x70000000u, 0x105, 7);
  frame(0xE0000000u, 0x100, 8);
  frame(0x00000600u, 0x102, 9);  // the counter wraps
  frame(0x00000700u, 0x101, 10);
  auto reader = ef::open(ef::config(), records);

  std::vector<Samples> want;
  for (const unsigned threads : {1u, 3u, 6u, 8u, 16u}) {
    auto options = memory_options();
    options.selection = sel;
    options.threads = threads;
    auto store = extract_channels(reader, options, {});
    ASSERT_TRUE(store.has_value()) << store.error().text();
    ASSERT_EQ(store->channels.size(), 7u) << threads;
    std::vector<Samples> got;
    for (auto& c : store->channels) got.push_back(samples(c));
    if (threads == 1) {
      want = got;
      const Samples& rare = want[1];
      ASSERT_EQ(rare.size(), 4u);
      EXPECT_NEAR(rare[1].first - rare[0].first, 0x100 * kTick, 1e-9);
      EXPECT_NEAR(rare[2].first - rare[0].first, 0x400 * kTick, 1e-9);
      EXPECT_NEAR(rare[3].first - rare[0].first, static_cast<double>((std::uint64_t{1} << 32) + 0x600) * kTick, 1e-6);
      EXPECT_TRUE(want[6].empty());
      continue;
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(same_samples(got[i], want[i])) << threads << " threads, column " << i;
    }
  }
}

TEST(ExtractChannels, MultiplexedSignalWithoutMultiplexorIsNeverFilled) {
  auto a = ef::signal("A", 8, 8);
  a.Type = ef::dm::DbcSignalType::ModeDependent;
  a.Mode = 1;
  auto sel = selection_with({{ef::message("Muxed", 0x200), {a}}});
  auto reader = ef::open(ef::config(), {testkit::can_record(ef::kCanMsg, 1010, 0x200, 0, {1, 10})});
  auto options = memory_options();
  options.selection = sel;
  auto store = extract_channels(reader, options, {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 1u);
  EXPECT_TRUE(samples(store->channels[0]).empty());
}

TEST(ExtractChannels, J1939ColumnsPerSourceAddress) {
  auto sel = selection_with({{ef::message("EEC", 0x18FEF1FE, ef::dm::DbcMsgType::J1939PG), {ef::signal("Rate", 0, 8)}}});
  auto reader = ef::open(ef::config(), {
                                           testkit::can_record(ef::kCanMsg, 1000, 0x18FEF103, 1, {5}),
                                           testkit::can_record(ef::kCanMsg, 1010, 0x18FEF11F, 1, {6}),
                                           testkit::can_record(ef::kCanMsg, 1020, 0x18FEF103, 1, {7}),
                                           testkit::can_record(ef::kCanMsg, 1030, 0x18FEF1FF, 1, {8}),
                                       });
  auto options = memory_options();
  options.selection = sel;
  auto store = extract_channels(reader, options, {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 2u);
  using zvd::export_::can_signal_key;
  EXPECT_EQ(store->channels[0].key, can_signal_key(0, 0, 0x03));
  EXPECT_EQ(store->channels[0].name, "Rate [SA 03]");
  EXPECT_TRUE(same_samples(samples(store->channels[0]), (Samples{{0.0, 5}, {20 * kTick, 7}})));
  EXPECT_EQ(store->channels[1].name, "Rate [SA 1F]");
  EXPECT_TRUE(same_samples(samples(store->channels[1]), (Samples{{10 * kTick, 6}})));
}

TEST(ExtractChannels, LinFrameSignals) {
  auto sel = std::make_shared<fx::ExportSelection>();
  auto& pos = ef::window_position(sel->frames, 4);
  pos.Conversion.Type = ef::dm::ConversionType::Formula;
  pos.Conversion.Formula = ef::dm::linear_formula(2.0, 1.0);
  auto reader = ef::open(ef::config(), {
                                           ef::lin_record(ef::kLinMsg, 1000, 0x21, 0, {0x50, 0x03}),
                                           ef::lin_record(ef::kLinMsg, 1010, 0x21, 0x04, {0x50, 0x03}),
                                           ef::lin_record(ef::kLinMsg, 1020, 0x22, 0, {0x50, 0x03}),
                                       });
  auto options = memory_options();
  options.selection = sel;
  auto store = extract_channels(reader, options, {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 1u);
  auto& c = store->channels[0];
  EXPECT_EQ(c.key, zvd::export_::lin_signal_key(0, 0));
  EXPECT_EQ(c.name, "Position");
  EXPECT_EQ(c.source, "LIN0");
  // Bits 4..11 of 50 03 are 0x35; with a checksum error the frame is not decoded.
  EXPECT_TRUE(same_samples(samples(c), (Samples{{0.0, 0x35 * 2.0 + 1.0}})));
}

TEST(ExtractChannels, XcpShortUploadValuesPairWithTheirRequest) {
  auto item = ef::signal("Item", 8, 16);
  item.UDS = 0xF4;
  item.Mode = 0x1000;  // extension 0, address 0x00001000
  auto other = ef::signal("Other", 8, 16);
  other.UDS = 0xF4;
  other.Mode = 0x2000;
  auto sel = selection_with({{ef::message("XcpRx", 0x7E8), {item, other}}});
  const std::uint8_t tx = 0x10;
  auto reader = ef::open(ef::config(), {
                                           // request at 0 s, answer 0.2 s later: paired
                                           testkit::can_record(ef::kCanMsg, 1000, 0x7E0, tx, {0xF4, 2, 0, 0, 0, 0, 0x10, 0}),
                                           testkit::can_record(ef::kCanMsg, 21000, 0x7E8, 0, {0xFF, 0x34, 0x12}),
                                           // request, answer 1.5 s later: nothing
                                           testkit::can_record(ef::kCanMsg, 30000, 0x7E0, tx, {0xF4, 2, 0, 0, 0, 0, 0x20, 0}),
                                           testkit::can_record(ef::kCanMsg, 180000, 0x7E8, 0, {0xFF, 0x78, 0x56}),
                                       });
  auto options = memory_options();
  options.selection = sel;
  auto store = extract_channels(reader, options, {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 1u);
  EXPECT_EQ(store->channels[0].name, "Item");
  EXPECT_TRUE(same_samples(samples(store->channels[0]), (Samples{{20000 * kTick, 0x1234}})));
}

TEST(ExtractChannels, VehicleFrameFromAccelerometerOnly) {
  ef::Options o;
  o.imu = true;
  o.gyro = false;
  auto reader = ef::open(ef::config(o), {
                                            testkit::sample_f32(ef::kAccel[2], 900, 0.5f),  // Z before X and Y: nothing
                                            testkit::sample_f32(ef::kAccel[0], 1000, 1.0f),
                                            testkit::sample_f32(ef::kAccel[1], 1010, 0.0f),
                                            testkit::sample_f32(ef::kAccel[2], 1020, 0.25f),
                                            testkit::sample_f32(ef::kAccel[2], 1030, 0.75f),
                                        });
  auto store = extract_channels(reader, memory_options(), {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 6u);  // three axes, three vehicle channels
  auto* x = column(*store, 0x7F00);
  auto* y = column(*store, 0x7F01);
  auto* z = column(*store, 0x7F02);
  ASSERT_TRUE(x && y && z);
  EXPECT_EQ(column(*store, 0x7F03), nullptr);
  EXPECT_EQ(x->name, "Vehicle Accel X");
  EXPECT_EQ(x->unit, "g");
  EXPECT_EQ(x->source, "Vehicle");
  // Yaw 90: (1, 0, z) becomes (0, 1, z).
  auto xs = samples(*x), ys = samples(*y), zs = samples(*z);
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_DOUBLE_EQ(xs[0].first, 120 * kTick);
  EXPECT_NEAR(xs[0].second, 0.0, 1e-12);
  EXPECT_NEAR(ys[0].second, 1.0, 1e-12);
  EXPECT_NEAR(zs[0].second, 0.25, 1e-12);
  EXPECT_NEAR(zs[1].second, 0.75, 1e-12);
}

// ---------------------------------------------------------------------------
// The pairing on its own.

using zvd::export_::ShortUploadFrame;
using zvd::export_::ShortUploadMatch;
using zvd::export_::ShortUploadState;

struct Pairing {
  ShortUploadState state;
  std::vector<std::uint64_t> keys;
  Pairing() {
    state.enabled = true;
    state.seconds_per_tick = 0.001;  // 1 ms per tick: stamps read as milliseconds
  }
  ShortUploadMatch feed(std::uint32_t ms, bool tx, std::vector<std::uint8_t> data, std::uint32_t id = 0x7E0) {
    ShortUploadFrame f{0, id, tx, ms, data};
    const zvd::export_::ShortUploadKeyTest test = [this](std::uint64_t k) {
      return std::find(keys.begin(), keys.end(), k) != keys.end();
    };
    return zvd::export_::match_short_upload(state, f, &test);
  }
};

TEST(ShortUploadPairing, Cases) {
  const std::vector<std::uint8_t> xcp_req = {0xF4, 4, 0, 0x01, 0x00, 0x00, 0x10, 0x00};  // key 0x1'00001000
  const std::uint64_t xcp_key = (std::uint64_t{1} << 32) + 0x1000;
  const std::vector<std::uint8_t> answer = {0xFF, 1, 2, 3, 4};
  {  // 1.000 s after: matched; 1.001 s after: not, the row stays
    Pairing p;
    p.keys = {xcp_key};
    p.feed(10000, true, xcp_req);
    EXPECT_EQ(p.feed(11001, false, answer), ShortUploadMatch{});
    EXPECT_EQ(p.state.pending.size(), 1u);
    EXPECT_EQ(p.feed(11000, false, answer), (ShortUploadMatch{true, xcp_key}));
    EXPECT_TRUE(p.state.pending.empty());
  }
  {  // a 7-byte request cancels the pending row of its identifier
    Pairing p;
    p.keys = {xcp_key};
    p.feed(0, true, xcp_req);
    p.feed(1, true, {0xF4, 4, 0, 1, 0, 0, 0x10});
    EXPECT_TRUE(p.state.pending.empty());
  }
  {  // XCP error answer FE consumes the request, gives no value
    Pairing p;
    p.keys = {xcp_key};
    p.feed(0, true, xcp_req);
    EXPECT_EQ(p.feed(5, false, {0xFE, 0x20}), (ShortUploadMatch{false, xcp_key}));
    EXPECT_TRUE(p.state.pending.empty());
  }
  {  // 2 bytes answering a 4-byte request: matched, consumed, not valid
    Pairing p;
    p.keys = {xcp_key};
    p.feed(0, true, xcp_req);
    EXPECT_EQ(p.feed(5, false, {0xFF, 1}), (ShortUploadMatch{false, xcp_key}));
  }
  {  // the message has no item of that key: no match
    Pairing p;
    p.keys = {42};
    p.feed(0, true, xcp_req);
    EXPECT_EQ(p.feed(5, false, answer), ShortUploadMatch{});
  }
  {  // CCP: counter must match; the key carries bit 56
    const std::vector<std::uint8_t> ccp_req = {0x0F, 0x07, 2, 0, 0, 0, 0x20, 0};
    const std::uint64_t ccp_key = (std::uint64_t{1} << 56) + 0x2000;
    Pairing p;
    p.keys = {ccp_key};
    p.feed(0, true, ccp_req);
    EXPECT_EQ(p.feed(5, false, {0xFF, 0, 0x08, 0xAA, 0xBB}), ShortUploadMatch{});
    EXPECT_EQ(p.feed(6, false, {0xFF, 0, 0x07, 0xAA, 0xBB}), (ShortUploadMatch{true, ccp_key}));
  }
  {  // the latest of two requests on the bus wins
    Pairing p;
    const std::vector<std::uint8_t> second = {0xF4, 4, 0, 0x02, 0x00, 0x00, 0x10, 0x00};
    const std::uint64_t second_key = (std::uint64_t{2} << 32) + 0x1000;
    p.keys = {xcp_key, second_key};
    p.feed(0, true, xcp_req, 0x7E0);
    p.feed(3, true, second, 0x7E1);
    EXPECT_EQ(p.feed(5, false, answer), (ShortUploadMatch{true, second_key}));
    EXPECT_EQ(p.feed(6, false, answer), (ShortUploadMatch{true, xcp_key}));
  }
}

TEST(ShortUploadPairing, StampsCarryOverTheCounterWrap) {
  ShortUploadState s;
  s.seconds_per_tick = 1.0;
  zvd::export_::carry_time(s, 0xFFFFFFF0u);
  EXPECT_DOUBLE_EQ(zvd::export_::carry_time(s, 0x10), static_cast<double>((std::uint64_t{1} << 32) + 0x10));
  EXPECT_DOUBLE_EQ(zvd::export_::carry_time(s, 0x05), static_cast<double>((std::uint64_t{1} << 32) + 0x05));
}

TEST(DecodeLayoutValue, TypesAndBounds) {
  fenwyr_core::binary_data::RawValueLayout l;
  l.byte_offset = 1;
  l.byte_count = 2;
  l.mask = 0xFFFF;
  l.sign_mask = 0x8000;
  const std::uint8_t bytes[] = {0x00, 0xFE, 0xFF, 0x01};
  EXPECT_EQ(zvd::export_::decode_layout_value(bytes, l), (std::pair{true, 65534.0}));
  l.value_type = fenwyr_core::binary_data::RawValueType::Signed;
  EXPECT_EQ(zvd::export_::decode_layout_value(bytes, l), (std::pair{true, -2.0}));
  l.byte_offset = 3;
  EXPECT_EQ(zvd::export_::decode_layout_value(bytes, l), (std::pair{false, 0.0}));
  l.byte_offset = 0;
  l.byte_count = 9;
  EXPECT_EQ(zvd::export_::decode_layout_value(bytes, l), (std::pair{false, 0.0}));
}

}  // namespace

namespace {

// A logger request 03 22 F1 90 and its single-frame answer: the collectors
// add an assembled answer record (62 F1 90 00 00 AA BB CC) after the frame.
std::vector<testkit::LogBytes> uds_exchange() {
  return {testkit::can_record(ef::kCanMsg, 1000, 0x7E0, 0x10, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}),
          testkit::can_record(ef::kCanMsg, 1010, 0x7E8, 0, {0x06, 0x62, 0xF1, 0x90, 0xAA, 0xBB, 0xCC, 0})};
}

TEST(ExtractChannels, UdsAnswerFillsOnlyItsServiceSignals) {
  auto did = ef::signal("Did", 40, 8);
  did.UDS = 0x22;
  auto sel = selection_with({{ef::message("Diag", 0x7E8), {ef::signal("Plain", 0, 8), did}}});
  auto reader = ef::open(ef::config(), uds_exchange());
  auto options = memory_options();
  options.selection = sel;
  auto store = extract_channels(reader, options, {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 2u);
  EXPECT_EQ(store->channels[0].name, "Plain");
  EXPECT_TRUE(same_samples(samples(store->channels[0]), (Samples{{10 * kTick, 0x06}})));
  EXPECT_EQ(store->channels[1].name, "Did");
  EXPECT_TRUE(same_samples(samples(store->channels[1]), (Samples{{10 * kTick, 0xAA}})));
}

// Extracts a selection of a two-signal message and a one-signal message on
// one thread and on shares; each time the three columns hold what is asked.
void expect_two_messages(const zvd::reader::ZvdReader& reader, const std::shared_ptr<fx::ExportSelection>& sel,
                         const Samples& first, const Samples& second, const Samples& other) {
  for (const unsigned threads : {1u, 3u}) {
    auto store = extract_selection(reader, sel, threads);
    ASSERT_TRUE(store.has_value()) << store.error().text();
    ASSERT_EQ(store->channels.size(), 3u) << threads;
    using zvd::export_::can_signal_key;
    auto* a = column(*store, can_signal_key(0, 0, 255));
    auto* b = column(*store, can_signal_key(1, 0, 255));
    auto* c = column(*store, can_signal_key(0, 1, 255));
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr) << threads;
    EXPECT_TRUE(same_samples(samples(*a), first)) << threads;
    EXPECT_TRUE(same_samples(samples(*b), second)) << threads;
    EXPECT_TRUE(same_samples(samples(*c), other)) << threads;
  }
}

// Plain frames of a message and its service answers interleave, on one
// thread and on shares: each plain frame fills the plain signals (those
// after the first go straight to their columns), each answer its service's
// signal alone.
TEST(ExtractChannels, PlainFramesBetweenServiceAnswersKeepTheirColumns) {
  auto did = ef::signal("Did", 40, 8);
  did.UDS = 0x22;
  auto sel = selection_with({{ef::message("Diag", 0x7E8), {ef::signal("Plain", 0, 8), did}},
                             {ef::message("Other", 0x100), {ef::signal("C", 0, 8)}}});
  std::vector<testkit::LogBytes> records;
  Samples plain, answers, other;
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t t = 1000 + 100 * k;
    const auto b = static_cast<std::uint8_t>(k);
    records.push_back(testkit::can_record(ef::kCanMsg, t, 0x7E8, 0, {static_cast<std::uint8_t>(0x40 + b), 1, 2, 3}));
    records.push_back(testkit::can_record(ef::kCanMsg, t + 10, 0x7E0, 0x10, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}));
    records.push_back(testkit::can_record(ef::kCanMsg, t + 20, 0x7E8, 0,
                                          {0x06, 0x62, 0xF1, 0x90, static_cast<std::uint8_t>(0xA0 + b), 0xBB, 0xCC, 0}));
    records.push_back(testkit::can_record(ef::kCanMsg, t + 30, 0x100, 0, {static_cast<std::uint8_t>(7 * b)}));
    plain.push_back({(100.0 * k) * kTick, 0x40 + k});
    plain.push_back({(100.0 * k + 20) * kTick, 0x06});
    answers.push_back({(100.0 * k + 20) * kTick, 0xA0 + k});
    other.push_back({(100.0 * k + 30) * kTick, 7.0 * k});
  }
  expect_two_messages(ef::open(ef::config(), records), sel, plain, answers, other);
}

// A message's plain frames are stored a batch at a time; frames too short
// for one of its signals, inside a batch and ending one, leave that signal
// out of exactly those frames, on one thread and on shares.
TEST(ExtractChannels, ShortFramesAmongBatchedFramesKeepTheirPlace) {
  auto sel = selection_with({{ef::message("Two", 0x100), {ef::signal("Low", 0, 8), ef::signal("High", 48, 16)}},
                             {ef::message("Other", 0x101), {ef::signal("C", 0, 8)}}});
  std::vector<testkit::LogBytes> records;
  Samples low, high, other;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const std::uint32_t t = 100 + 10 * i;
    const auto b = static_cast<std::uint8_t>(i);
    const bool short_frame = i == 45 || i == 63 || i == 64 || i == 199;
    if (short_frame) {
      records.push_back(testkit::can_record(ef::kCanMsg, t, 0x100, 0, {b, 1, 2}));
    } else {
      records.push_back(
          testkit::can_record(ef::kCanMsg, t, 0x100, 0, {b, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(b ^ 0x5A), 1}));
      high.push_back({static_cast<double>(10 * i) * kTick, static_cast<double>((b ^ 0x5A) | 0x100)});
    }
    low.push_back({static_cast<double>(10 * i) * kTick, static_cast<double>(b)});
    if (i % 3 == 0) {
      records.push_back(testkit::can_record(ef::kCanMsg, t + 5, 0x101, 0, {static_cast<std::uint8_t>(b + 7)}));
      other.push_back({static_cast<double>(10 * i + 5) * kTick, static_cast<double>(static_cast<std::uint8_t>(b + 7))});
    }
  }
  expect_two_messages(ef::open(ef::config(), records), sel, low, high, other);
}

}  // namespace

namespace {

TEST(ExtractChannels, ResamplingLeavesTriggerTimesRaw) {
  // 10 us ticks: samples at 0, 0.25 s and 0.5 s; a trigger at 0.13 s.
  auto reader = ef::open(ef::config(), {testkit::sample_f32(ef::kAdc, 1000, 1.0f),
                                        testkit::trigger_event(ef::kTrigger, 14000, 3),
                                        testkit::sample_f32(ef::kAdc, 26000, 2.0f),
                                        testkit::sample_f32(ef::kAdc, 51000, 3.0f)});
  auto options = memory_options();
  fd::ResampleSettings rs;
  rs.rate_ms = 100;
  rs.method = fd::ResampleMethod::LastValue;
  rs.axis = fd::TimeAxisStart::Zero;
  options.resampling = rs;
  auto store = extract_channels(reader, options, {});
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->channels.size(), 2u);
  auto adc = samples(store->channels[0]);
  // The 100 ms grid from 0 s up to the last sample (the grid advances by
  // repeated addition, so 0.5 s itself may fall just past it).
  ASSERT_GE(adc.size(), 5u);
  for (std::size_t i = 0; i < adc.size(); ++i) EXPECT_NEAR(adc[i].first, 0.1 * i, 1e-9);
  EXPECT_EQ(adc[2].second, 1.0);
  EXPECT_EQ(adc[3].second, 2.0);
  EXPECT_FALSE(store->channels[1].resampler.has_value());
  EXPECT_TRUE(same_samples(samples(store->channels[1]), (Samples{{0.13, 3}})));
}

}  // namespace

namespace {

// Every kind of record the extraction decodes, with the CAN messages spread
// over several threads: logger values, trigger events, LIN frames, UDS
// answers, XCP short-upload answers paired with requests of an unselected
// message, J1939 columns per source address and a multiplexed message. Each
// thread count gives the one-thread columns, names, bus labels and samples.
TEST(ExtractChannels, EveryRecordKindKeepsItsColumnsOnAnyThreadCount) {
  auto mux = ef::signal("Mux", 0, 8);
  mux.Type = ef::dm::DbcSignalType::Mode;
  auto in1 = ef::signal("In1", 8, 8);
  in1.Type = ef::dm::DbcSignalType::ModeDependent;
  in1.Mode = 1;
  auto in2 = ef::signal("In2", 8, 8, 0.5);
  in2.Type = ef::dm::DbcSignalType::ModeDependent;
  in2.Mode = 2;
  auto item = ef::signal("Item", 8, 16);
  item.UDS = 0xF4;
  item.Mode = 0x1000;
  auto did = ef::signal("Did", 40, 8);
  did.UDS = 0x22;
  auto sel = selection_with({{ef::message("Engine", 0x100), {ef::signal("RPM", 0, 16, 0.25)}},
                             {ef::message("Muxed", 0x200), {mux, in1, in2}},
                             {ef::message("XcpRx", 0x7E9), {item}},
                             {ef::message("Diag", 0x7E8), {ef::signal("Plain", 0, 8), did}},
                             {ef::message("EEC", 0x18FEF1FE, ef::dm::DbcMsgType::J1939PG), {ef::signal("Rate", 0, 8)}},
                             {ef::message("Brake", 0x300), {ef::signal("Pressure", 0, 8), ef::signal("Flag", 8, 1)}}});
  auto& pos = ef::window_position(sel->frames, 4);
  pos.Conversion.Type = ef::dm::ConversionType::Formula;
  pos.Conversion.Formula = ef::dm::linear_formula(2.0, 1.0);

  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 3'000; ++i) {
    const std::uint32_t t = 1000 + 40 * i;
    const auto b = static_cast<std::uint8_t>(i);
    records.push_back(testkit::can_record(ef::kCanMsg, t, 0x100, 0, {b, static_cast<std::uint8_t>(i >> 8)}));
    records.push_back(testkit::can_record(ef::kCanMsg, t + 1, 0x200, 0, {static_cast<std::uint8_t>(i % 3), b}));
    records.push_back(testkit::can_record(ef::kCanMsg, t + 2, 0x18FEF100 + i % 3, 1, {b}));  // extended
    if (i % 4 == 0) {
      // A request the logger sends, answered on the next frame of XcpRx.
      records.push_back(testkit::can_record(ef::kCanMsg, t + 3, 0x7E1, 0x10, {0xF4, 2, 0, 0, 0, 0, 0x10, 0}));
    }
    records.push_back(testkit::can_record(ef::kCanMsg, t + 5, 0x7E9, 0, {0xFF, b, 0x12}));
    if (i % 10 == 0) {
      records.push_back(testkit::can_record(ef::kCanMsg, t + 6, 0x7E0, 0x10, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}));
      records.push_back(testkit::can_record(ef::kCanMsg, t + 7, 0x7E8, 0, {0x06, 0x62, 0xF1, 0x90, b, 0xBB, 0xCC, 0}));
    }
    records.push_back(testkit::can_record(ef::kCanMsg, t + 8, 0x300, 0, {b, static_cast<std::uint8_t>(i & 1)}));
    records.push_back(ef::lin_record(ef::kLinMsg, t + 9, 0x21, i % 7 == 0 ? 0x04 : 0, {b, 0x03}));
    if (i % 5 == 0) records.push_back(testkit::sample_f32(ef::kAdc, t + 10, static_cast<float>(i) / 8.0f));
    if (i % 500 == 0) records.push_back(testkit::trigger_event(ef::kTrigger, t + 11, static_cast<std::uint8_t>(i / 500)));
  }
  auto reader = ef::open(ef::config(), records);

  struct Column {
    std::uint64_t key;
    std::string name;
    std::string source;
    Samples samples;
  };
  std::vector<Column> want;
  for (const unsigned threads : {1u, 3u, 6u, 16u}) {
    auto options = memory_options();
    options.selection = sel;
    options.threads = threads;
    auto store = extract_channels(reader, options, {});
    ASSERT_TRUE(store.has_value()) << store.error().text();
    std::vector<Column> got;
    for (auto& c : store->channels) got.push_back({c.key, c.name, c.source, samples(c)});
    if (threads == 1) {
      want = std::move(got);
      // Every kind made its columns, each with samples.
      std::vector<std::string> names;
      for (const Column& c : want) {
        names.push_back(c.name);
        EXPECT_FALSE(c.samples.empty()) << c.name;
      }
      for (const char* name : {"RPM", "Mux", "In1", "In2", "Item", "Plain", "Did", "Rate [SA 00]", "Rate [SA 01]",
                               "Rate [SA 02]", "Pressure", "Flag", "Position"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
      }
      EXPECT_GE(want.size(), 15u);  // with the logger value and the trigger events
      continue;
    }
    ASSERT_EQ(got.size(), want.size()) << threads;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].key, want[i].key) << threads << " threads, column " << i;
      EXPECT_EQ(got[i].name, want[i].name) << threads << " threads, column " << i;
      EXPECT_EQ(got[i].source, want[i].source) << threads << " threads, column " << i;
      EXPECT_TRUE(same_samples(got[i].samples, want[i].samples)) << threads << " threads, " << want[i].name;
    }
  }
}

}  // namespace

namespace {

// A log cut into sectors for the routing ranges: every record kind the
// extraction decodes (CAN frames of plain, multiplexed, J1939, UDS and
// short-upload messages, LIN frames, logger values, trigger events), the
// counter wrapping halfway, stamps that step back a little and far, and
// damaged sectors (an impossible used length, a used length past the
// records, implausible CAN frames).
testkit::LogBytes range_test_log(std::uint32_t count) {
  testkit::ZvdLogBuilder b(testkit::zvd_config::config_area(ef::config()));
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i == count / 3) {
      b.sector(testkit::zvd_sector_raw(600, testkit::LogBytes(510, 0x55)));
      continue;
    }
    // The counter wraps between two sectors: at a range's edge for ranges
    // of one sector, inside the others.
    const std::uint32_t t = 0xFFFFFFFFu - 300 * (count / 2) + 300 * i + 200;
    const auto v = static_cast<std::uint8_t>(i);
    std::vector<testkit::LogBytes> recs;
    recs.push_back(testkit::can_record(ef::kCanMsg, i % 6 == 3 ? t - 150 : t, 0x100, 0, {v, static_cast<std::uint8_t>(i >> 8)}));
    recs.push_back(testkit::can_record(ef::kCanMsg, t + 1, 0x200, 0, {static_cast<std::uint8_t>(i % 3), v}));
    recs.push_back(testkit::can_record(ef::kCanMsg, t + 2, 0x18FEF100 + i % 3, 1, {v}));
    if (i % 4 == 0) recs.push_back(testkit::can_record(ef::kCanMsg, t + 3, 0x7E1, 0x10, {0xF4, 2, 0, 0, 0, 0, 0x10, 0}));
    recs.push_back(testkit::can_record(ef::kCanMsg, t + 5, 0x7E9, 0, {0xFF, v, 0x12}));
    if (i % 10 == 0) {
      recs.push_back(testkit::can_record(ef::kCanMsg, t + 6, 0x7E0, 0x10, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}));
      recs.push_back(testkit::can_record(ef::kCanMsg, t + 7, 0x7E8, 0, {0x06, 0x62, 0xF1, 0x90, v, 0xBB, 0xCC, 0}));
    }
    // Brake's stamps now and then jump far ahead and come back: the
    // tracking counts a turn of the counter there.
    recs.push_back(testkit::can_record(ef::kCanMsg, i % 17 == 8 ? t + 0x90000000u : t + 8, 0x300, 0, {v, static_cast<std::uint8_t>(i & 1)}));
    recs.push_back(ef::lin_record(ef::kLinMsg, t + 9, 0x21, i % 7 == 0 ? 0x04 : 0, {v, 0x03}));
    if (i % 5 == 0) recs.push_back(testkit::sample_f32(ef::kAdc, t + 10, static_cast<float>(i) / 8.0f));
    if (i % 50 == 0) recs.push_back(testkit::trigger_event(ef::kTrigger, t + 11, static_cast<std::uint8_t>(i / 50)));
    if (i % 7 == 3) recs.push_back(testkit::can_record(ef::kCanMsg, t + 12, 0x900, 0, {1}));  // impossible identifier
    testkit::LogBytes s = testkit::zvd_sector(recs);
    if (i % 13 == 6) {
      // The used length claims four bytes more than the records hold.
      const std::uint16_t used = static_cast<std::uint16_t>((s[0] | (s[1] << 8)) + 4);
      s[0] = static_cast<std::uint8_t>(used), s[1] = static_cast<std::uint8_t>(used >> 8);
    }
    b.sector(std::move(s));
  }
  return b.build();
}

struct RangeColumn {
  std::uint64_t key;
  std::string name;
  std::string source;
  Samples samples;
};

std::vector<RangeColumn> range_columns(fd::ChannelStore& store) {
  std::vector<RangeColumn> out;
  for (auto& c : store.channels) out.push_back({c.key, c.name, c.source, samples(c)});
  return out;
}

// Routed in ranges of any size by any number of threads, the records give
// the columns, samples (to the bit) and reading report of one thread: the
// turns of the counter before a range, its time stamps stepping back and
// the damaged sectors land where one pass puts them. With short uploads one
// thread routes the ranges in order; without, several do.
TEST(ExtractChannels, RoutingRangesGiveTheOneThreadColumns) {
  auto mux = ef::signal("Mux", 0, 8);
  mux.Type = ef::dm::DbcSignalType::Mode;
  auto in1 = ef::signal("In1", 8, 8);
  in1.Type = ef::dm::DbcSignalType::ModeDependent;
  in1.Mode = 1;
  auto item = ef::signal("Item", 8, 16);
  item.UDS = 0xF4;
  item.Mode = 0x1000;
  auto did = ef::signal("Did", 40, 8);
  did.UDS = 0x22;
  auto messages = [&](bool short_uploads) {
    std::vector<std::pair<ef::dm::DbcMessage, std::vector<ef::dm::DbcSignal>>> m{
        {ef::message("Engine", 0x100), {ef::signal("RPM", 0, 16, 0.25)}},
        {ef::message("Muxed", 0x200), {mux, in1}},
        {ef::message("XcpRx", 0x7E9), {short_uploads ? item : ef::signal("Reply", 8, 8)}},
        {ef::message("Diag", 0x7E8), {ef::signal("Plain", 0, 8), did}},
        {ef::message("EEC", 0x18FEF1FE, ef::dm::DbcMsgType::J1939PG), {ef::signal("Rate", 0, 8)}},
        {ef::message("Brake", 0x300), {ef::signal("Pressure", 0, 8), ef::signal("Flag", 8, 1)}}};
    auto sel = selection_with(std::move(m));
    auto& pos = ef::window_position(sel->frames, 4);
    pos.Conversion.Type = ef::dm::ConversionType::Formula;
    pos.Conversion.Formula = ef::dm::linear_formula(2.0, 1.0);
    return sel;
  };
  auto opened = zvd::reader::open_reader(zvd::reader::LogSource::memory(range_test_log(160)), "Trip_1_20251216_162000", true);
  ASSERT_TRUE(opened) << opened.error().text();
  const auto& reader = *opened;

  for (const bool short_uploads : {false, true}) {
    auto options = memory_options();
    options.selection = messages(short_uploads);
    options.threads = 1;
    zvd::reader::ReadStats want_stats;
    auto one = extract_channels(reader, options, {}, &want_stats);
    ASSERT_TRUE(one.has_value()) << one.error().text();
    const std::vector<RangeColumn> want = range_columns(*one);
    // The log is what it should be: damaged, wrapping, every kind present.
    EXPECT_GT(want_stats.invalid_can, 0u);
    EXPECT_GT(want_stats.empty + want_stats.skipped + want_stats.wrong_length, 0u);
    ASSERT_GE(want.size(), 14u);
    for (const RangeColumn& c : want) EXPECT_FALSE(c.samples.empty()) << c.name;
    const auto rpm = std::find_if(want.begin(), want.end(), [](const RangeColumn& c) { return c.name == "RPM"; });
    ASSERT_NE(rpm, want.end());
    EXPECT_GT(rpm->samples.back().first - rpm->samples.front().first, 150 * 300 * kTick);  // across the wrap

    for (unsigned threads = 2; threads <= 8; ++threads) {
      for (const std::size_t range_sectors : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{0}}) {
        for (const std::size_t routers : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
          options.threads = threads;
          zvd::reader::ReadStats stats;
          auto got = zvd::export_::double_data::extract_channels(reader, options, {}, &stats,
                                                                 {range_sectors, routers, threads});
          ASSERT_TRUE(got.has_value()) << got.error().text();
          const auto cols = range_columns(*got);
          const std::string what = (short_uploads ? "short uploads, " : "") + std::to_string(threads) + " threads, ranges of " +
                                   std::to_string(range_sectors) + " sectors, " + std::to_string(routers) + " routers";
          EXPECT_EQ(stats, want_stats) << what;
          ASSERT_EQ(cols.size(), want.size()) << what;
          for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(cols[i].key, want[i].key) << what << ", column " << i;
            EXPECT_EQ(cols[i].name, want[i].name) << what << ", column " << i;
            EXPECT_EQ(cols[i].source, want[i].source) << what << ", column " << i;
            EXPECT_EQ(cols[i].samples, want[i].samples) << what << ", " << want[i].name;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// A cancel as the routing starts, and a failure of the column
// store on an extractor's thread (its spill folder cannot be made), end the
// shared pass with their error: every thread stops and is joined, whatever
// the number of routing threads.
TEST(ExtractChannels, RoutingRangesStopOnCancelAndOnAStoreFailure) {
  auto sel = selection_with({{ef::message("Engine", 0x100), {ef::signal("RPM", 0, 16, 0.25)}},
                             {ef::message("Muxed", 0x200), {ef::signal("Mux", 0, 8)}},
                             {ef::message("Brake", 0x300), {ef::signal("Pressure", 0, 8)}}});
  auto opened = zvd::reader::open_reader(zvd::reader::LogSource::memory(range_test_log(400)), "Trip_1_20251216_162000", true);
  ASSERT_TRUE(opened) << opened.error().text();
  testkit::TempDir dir;
  const auto not_a_folder = dir / "file";
  { std::ofstream(not_a_folder) << "x"; }

  for (const bool cancel : {true, false}) {
    for (const std::size_t routers : {std::size_t{1}, std::size_t{3}}) {
      for (const unsigned threads : {3u, 8u}) {
        fx::ExportOptions options;
        options.selection = sel;
        options.threads = threads;
        options.cancel = fx::ExportCancel();
        options.temp_folder = cancel ? dir / "spill" : not_a_folder / "spill";
        // Once the extraction has started, before the threads take their
        // first range: which thread routes what is left to the scheduler, so
        // a cancel from a later report could come after the last range.
        fx::ExportProgress progress([&](const fx::ProgressEvent& e) {
          if (cancel && std::holds_alternative<fx::Stage>(e)) options.cancel->set();
        });
        auto got = zvd::export_::double_data::extract_channels(*opened, options, progress, nullptr, {2, routers, threads});
        const std::string what = std::string(cancel ? "cancel" : "store failure") + ", " + std::to_string(routers) +
                                 " routers, " + std::to_string(threads) + " threads";
        ASSERT_FALSE(got.has_value()) << what;
        if (cancel) {
          EXPECT_EQ(got.error().text(), "Export cancelled") << what;
        } else {
          EXPECT_NE(got.error().text(), "Export cancelled") << what;
        }
      }
    }
  }
}

}  // namespace

namespace {

// A log far larger than the store's memory budget writes its columns to
// their files from the first value; a smaller one fills the budget first.
// The samples are the same either way, on one thread and on several.
TEST(ExtractChannels, ALogFarBeyondTheBudgetSpillsFromTheFirstValue) {
  auto opened = zvd::reader::open_reader(zvd::reader::LogSource::memory(range_test_log(160)), "Trip_1_20251216_162000", true);
  ASSERT_TRUE(opened) << opened.error().text();
  const auto& reader = *opened;
  ASSERT_GT(reader.file_length, 1'000u);
  testkit::TempDir dir;
  fx::ExportOptions options;
  options.temp_folder = dir.path();
  options.selection = selection_with({{ef::message("Engine", 0x100), {ef::signal("RPM", 0, 16, 0.25)}},
                                      {ef::message("Brake", 0x300), {ef::signal("Pressure", 0, 8), ef::signal("Flag", 8, 1)}}});
  auto bytes_in_files = [](const fd::ChannelStore& store) {
    std::uint64_t n = 0;
    for (const auto& c : store.channels) {
      if (c.values.spill_file()) n += c.values.spill_file()->size();
    }
    return n;
  };
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    options.threads = threads;
    zvd::export_::double_data::ExtractTuning held;
    held.cores = threads;
    auto small = zvd::export_::double_data::extract_channels(reader, options, {}, nullptr, held);
    ASSERT_TRUE(small) << small.error().text();
    ASSERT_NE(small->memory_budget, nullptr);

    zvd::export_::double_data::ExtractTuning beyond = held;
    beyond.held_log_bytes = reader.file_length - 1;
    auto large = zvd::export_::double_data::extract_channels(reader, options, {}, nullptr, beyond);
    ASSERT_TRUE(large) << large.error().text();
    EXPECT_EQ(large->memory_budget, nullptr);

    // Read back (each column's last buffer then goes out), the held values
    // are still in memory alone.
    const auto want = range_columns(*small);
    const auto got = range_columns(*large);
    EXPECT_EQ(bytes_in_files(*small), 0u);
    EXPECT_GT(bytes_in_files(*large), 0u);
    ASSERT_GE(want.size(), 3u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].key, want[i].key);
      EXPECT_FALSE(want[i].samples.empty()) << want[i].name;
      EXPECT_EQ(got[i].samples, want[i].samples) << want[i].name;
    }
  }
}

}  // namespace
