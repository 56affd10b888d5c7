/*
 * Checks that a column store gives back its samples as time-ordered rows, with the same results
 * whether columns stay in memory or spill to disk. Tests build a store, push samples directly,
 * from payload bytes or in batches of frames, then call start_reading and pull rows until the end
 * or an error. The batched and block-wise paths are compared with their one-at-a-time
 * counterparts, which serve as the reference. The last group works on spilled stores alone: it
 * cuts their files short, counts open descriptors and blocks the spill folder. NaN stands for a
 * missing value throughout, so results are compared as text, as bits or with isnan.
 */
#include "fenwyr_files/data/store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fenwyr_files/data/transformer.hpp"
#include "store_fixtures.hpp"
#include "testkit/temp_dir.hpp"

namespace data = fenwyr_files::data;
namespace bd = fenwyr_core::binary_data;
using fenwyr_files::export_::IoErrorKind;

namespace {

// Serves both as an expected result and as a sample time. NaN is unequal to itself, so a plain
// EXPECT_EQ against it would fail even on a correct result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows as text, so NaN compares ("-" marks a missing sample).
std::vector<std::string> all_rows(data::ChannelStore& store) {
  // Reads the whole store from its start, so it can be called repeatedly and after any partial
  // reading. A row is its time followed by one value per channel read. The text has six decimals:
  // times that differ by less than that look alike here, and tests about such times must count
  // rows instead.
  std::vector<std::string> out;
  std::vector<double> row;
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_TRUE(data::start_reading(store));
  for (;;) {
    auto more = data::next_row(store, row);
    EXPECT_TRUE(more.has_value());
    // An error and the normal end both stop the loop; the expectation above has already recorded
    // the error, and testing has_value first keeps an error from being dereferenced.
    if (!more || !*more) break;
    std::string s;
    for (double v : row) {
      if (!s.empty()) s += ' ';
      s += std::isnan(v) ? std::string("-") : std::to_string(v);
    }
    out.push_back(s);
  }
  return out;
}

// The parameter is true for a store that spills and false for one kept in memory, so each TEST_P
// body has to hold for both.
class StoreTest : public ::testing::TestWithParam<bool> {
 protected:
  // The spill folder is set in both modes, because tests also hand it to enable_raw_state together
  // with the keep_in_memory flag.
  data::ChannelStore make() {
    data::ChannelStore s;
    s.keep_in_memory = !GetParam();
    s.spill_folder = dir_.path() / "spill";
    return s;
  }
  // Gives the new channel's index in s.channels. That index holds until the channels are sorted;
  // the key is independent of it.
  std::size_t add(data::ChannelStore& s, std::uint64_t key, const char* name) {
    auto i = data::add_column(s, key, name, "u");
    EXPECT_TRUE(i.has_value());
    return *i;
  }
  // As a fixture member it outlives the stores, which are locals of the test bodies, so the folder
  // is still there when their columns are released.
  testkit::TempDir dir_;
};

// With no samples there is nothing to divide by, yet progress must be a finished 1 and not the NaN
// of 0/0.
TEST_P(StoreTest, EmptyStoreHasNoRows) {
  auto s = make();
  ASSERT_TRUE(data::start_reading(s));
  std::vector<double> row;
  auto more = data::next_row(s, row);
  ASSERT_TRUE(more);
  EXPECT_FALSE(*more);
  EXPECT_EQ(data::read_progress(s), 1.0);
}

TEST_P(StoreTest, RowsMergeEqualTimes) {
  auto s = make();
  const auto a = add(s, 1, "A");
  const auto b = add(s, 2, "B");
  namespace tr = data::transformer;
  ASSERT_TRUE(tr::push_sample(s.channels[a], 0.0, 1));
  ASSERT_TRUE(tr::push_sample(s.channels[a], 0.5, 2));
  ASSERT_TRUE(tr::push_sample(s.channels[b], 0.5, 3));
  ASSERT_TRUE(tr::push_sample(s.channels[b], 1.0, 4));
  // Both channels have a sample at 0.5, so four samples give three rows; at 0.0 and 1.0 the
  // channel without a sample shows as missing.
  EXPECT_EQ(all_rows(s), (std::vector<std::string>{"0.000000 1.000000 -", "0.500000 2.000000 3.000000",
                                                    "1.000000 - 4.000000"}));
  EXPECT_EQ(data::read_progress(s), 1.0);
  // start_reading reads the store again from the start.
  EXPECT_EQ(all_rows(s).size(), 3u);
}

// A sample timed NaN neither stops the rows nor gets lost: it comes out in
// a row timed NaN once no timed sample is pending.
TEST_P(StoreTest, SampleWithoutATimeComesOutAndTheRowsEnd) {
  auto s = make();
  const auto a = add(s, 1, "A");
  const auto b = add(s, 2, "B");
  namespace tr = data::transformer;
  ASSERT_TRUE(tr::push_sample(s.channels[a], 0.0, 1));
  ASSERT_TRUE(tr::push_sample(s.channels[a], kNaN, 2));
  ASSERT_TRUE(tr::push_sample(s.channels[a], 1.0, 3));
  ASSERT_TRUE(tr::push_sample(s.channels[b], 0.5, 4));
  // Channel A is stuck at its NaN sample after the first row, so B's 0.5 goes ahead of it. Only
  // then does the NaN row come out, and A's 1.0, which lies behind it in the column, follows last.
  // Samples are not reordered within a channel.
  EXPECT_EQ(all_rows(s), (std::vector<std::string>{"0.000000 1.000000 -", "0.500000 - 4.000000", "- 2.000000 -",
                                                    "1.000000 3.000000 -"}));
}

// Only bit-equal doubles share a row: 0.1 + 0.2 is not 0.3.
TEST_P(StoreTest, NearlyEqualTimesStayApart) {
  auto s = make();
  const auto a = add(s, 1, "A");
  const auto b = add(s, 2, "B");
  ASSERT_TRUE(data::transformer::push_sample(s.channels[a], 0.1 + 0.2, 1));
  ASSERT_TRUE(data::transformer::push_sample(s.channels[b], 0.3, 2));
  // 0.1 + 0.2 is 0.30000000000000004, which all_rows prints as 0.300000 just like 0.3, so the
  // number of rows is what tells them apart.
  EXPECT_EQ(all_rows(s).size(), 2u);
}

TEST_P(StoreTest, RowOrderPicksAndOrdersChannels) {
  auto s = make();
  const auto a = add(s, 1, "A");
  const auto b = add(s, 2, "B");
  ASSERT_TRUE(data::transformer::push_sample(s.channels[a], 0.0, 1));
  ASSERT_TRUE(data::transformer::push_sample(s.channels[b], 0.0, 2));
  // The order lists channel indexes. Leaving out A drops its column from the rows altogether
  // instead of showing it as missing.
  s.order = std::vector<std::size_t>{b};
  EXPECT_EQ(all_rows(s), (std::vector<std::string>{"0.000000 2.000000"}));
  // Index 7 does not exist among two channels. The assignment itself checks nothing; start_reading
  // is where a bad order is refused.
  s.order = std::vector<std::size_t>{b, 7};
  auto r = data::start_reading(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
}

TEST_P(StoreTest, ProgressFollowsTheCursors) {
  auto s = make();
  const auto a = add(s, 1, "A");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(data::transformer::push_sample(s.channels[a], i, i));
  ASSERT_TRUE(data::start_reading(s));
  // start_reading already loads the first sample of the channel, so 1 of 4 counts as read before
  // any row is taken. The first next_row hands that sample out and loads the second, which gives 2
  // of 4.
  EXPECT_DOUBLE_EQ(data::read_progress(s), 0.25);
  std::vector<double> row;
  ASSERT_TRUE(data::next_row(s, row));
  EXPECT_DOUBLE_EQ(data::read_progress(s), 0.5);
}

TEST_P(StoreTest, PayloadSamplesOutsideThePayloadStoreNothing) {
  auto s = make();
  auto& ch = s.channels[add(s, 1, "A")];
  bd::RawValueLayout layout;
  // The value takes bytes 1 and 2, so a payload needs at least three bytes. Here they are 0x10 and
  // 0x00, little endian, which is raw 16.
  layout.byte_offset = 1;
  layout.byte_count = 2;
  layout.mask = 0xFFFF;
  layout.conversion = bd::RawConversion::linear(0.5, 1.0);
  ch.layout = layout;
  const std::vector<std::uint8_t> payload{0x00, 0x10, 0x00};
  auto v = data::push_payload_sample(ch, 0.0, payload);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 9.0);  // 16 * 0.5 + 1
  // Two bytes end one short of the value. That is no error: the call succeeds, returns NaN and
  // adds no sample.
  const std::vector<std::uint8_t> short_payload{0x00, 0x10};
  v = data::push_payload_sample(ch, 1.0, short_payload);
  ASSERT_TRUE(v);
  EXPECT_TRUE(std::isnan(*v));
  ch.layout->byte_offset = 0;
  // Nine bytes do not fit a 64-bit raw number, so nothing is decoded although the payload is long
  // enough.
  ch.layout->byte_count = 9;
  std::vector<std::uint8_t> wide(16, 0xFF);
  v = data::push_payload_sample(ch, 2.0, wide);
  ASSERT_TRUE(v);
  EXPECT_TRUE(std::isnan(*v));
  // Just the first of the three pushes was stored; the two that returned NaN left no NaN sample
  // behind.
  EXPECT_EQ(ch.stored, 1u);
}

// One eight-byte payload, least significant byte first, and the raw number that should be read
// back for it as a double.
struct RawCase {
  const char* name;
  bd::RawValueType type;
  std::vector<std::uint8_t> payload;
  double raw_state;  // NaN: not exact
};

TEST_P(StoreTest, RawStatesKeepExactRawNumbers) {
  // A raw state is kept if a double can hold it exactly. 2^53 can be held, but 2^53+1 has no
  // double of its own and 2^64-1 would round to 2^64, so these become NaN instead of a
  // neighbouring number. Infinity is turned into NaN as well.
  const RawCase cases[] = {
      {"signed -1", bd::RawValueType::Signed, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1.0},
      {"unsigned 2^64-1", bd::RawValueType::Unsigned, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kNaN},
      {"unsigned 2^53", bd::RawValueType::Unsigned, {0, 0, 0, 0, 0, 0, 0x20, 0}, 9007199254740992.0},
      {"unsigned 2^53+1", bd::RawValueType::Unsigned, {1, 0, 0, 0, 0, 0, 0x20, 0}, kNaN},
      {"f64 infinity", bd::RawValueType::Float64, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, kNaN},
      {"f64 1.5", bd::RawValueType::Float64, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = make();
    auto& ch = s.channels[add(s, 1, "A")];
    bd::RawValueLayout layout;
    layout.byte_count = 8;
    layout.value_type = c.type;
    ch.layout = layout;
    ASSERT_TRUE(data::enable_raw_state(ch, s.keep_in_memory, s.spill_folder));
    ASSERT_TRUE(data::push_payload_sample(ch, 0.0, c.payload));
    // No row has to be taken: start_reading loads the first sample, and its raw state with it,
    // into the channel's current fields.
    ASSERT_TRUE(data::start_reading(s));
    if (std::isnan(c.raw_state)) {
      EXPECT_TRUE(std::isnan(s.channels[0].current_raw));
    } else {
      EXPECT_EQ(s.channels[0].current_raw, c.raw_state);
    }
  }
}

TEST_P(StoreTest, RawStateMustComeBeforeSamples) {
  auto s = make();
  auto& ch = s.channels[add(s, 1, "A")];
  ASSERT_TRUE(data::enable_raw_state(ch, s.keep_in_memory, s.spill_folder));
  // A second call on a channel that already keeps raw states must succeed and change nothing the
  // caller notices.
  ASSERT_TRUE(data::enable_raw_state(ch, s.keep_in_memory, s.spill_folder));  // harmless twice
  auto& other = s.channels[add(s, 2, "B")];
  // One stored sample is enough to make it too late: a raw-state column begun now would be one
  // entry behind the times and values for good.
  ASSERT_TRUE(data::transformer::push_sample(other, 0.0, 1.0));
  auto r = data::enable_raw_state(other, s.keep_in_memory, s.spill_folder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error().text(), "Enable raw-state retention before writing samples");
}

// A raw-state column one value short still delivers every sample, then
// poisons the channel so that the next reading fails.
TEST_P(StoreTest, ShortRawStateColumnPoisonsTheChannel) {
  auto s = make();
  auto& ch = s.channels[add(s, 1, "A")];
  ASSERT_TRUE(data::enable_raw_state(ch, s.keep_in_memory, s.spill_folder));
  // Stores time 0, value 1 and raw state 10 together, so the three columns are in step at this
  // point.
  ASSERT_TRUE(data::append_sample(ch, 0.0, 1.0, 10.0));
  // Pushing into the two columns directly bypasses the raw-state column, which stays at one entry
  // while times and values have two.
  ASSERT_TRUE(ch.times.push_value(1.0));
  ASSERT_TRUE(ch.values.push_value(2.0));
  EXPECT_EQ(all_rows(s), (std::vector<std::string>{"0.000000 1.000000", "1.000000 2.000000"}));
  // The mismatch is noted on the channel during the reading, not returned by it, which is why
  // all_rows saw no failure. The next start_reading reports it.
  ASSERT_TRUE(s.channels[0].error);
  auto r = data::start_reading(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().text(), "Raw-state cache length does not match channel samples");
}

TEST_P(StoreTest, ResampledChannelsStoreNaNRawStates) {
  auto s = make();
  // Must be set before the payload samples are pushed, as it governs how they are stored.
  s.resample = data::ResampleSettings{.rate_ms = 1000};
  auto& ch = s.channels[add(s, 1, "A")];
  bd::RawValueLayout layout;
  layout.byte_count = 1;
  layout.mask = 0xFF;
  ch.layout = layout;
  ASSERT_TRUE(data::enable_raw_state(ch, s.keep_in_memory, s.spill_folder));
  const std::vector<std::uint8_t> p5{5}, p7{7};
  ASSERT_TRUE(data::push_payload_sample(ch, 0.0, p5));
  ASSERT_TRUE(data::push_payload_sample(ch, 1.0, p7));
  ASSERT_TRUE(data::start_reading(s));
  EXPECT_EQ(s.channels[0].current_value, 5.0);
  // The value 5 comes through but its raw state reads as NaN. The channel has no error, so the
  // raw-state column still gets an entry per stored sample; leaving entries out would poison the
  // channel as a length mismatch.
  EXPECT_TRUE(std::isnan(s.channels[0].current_raw));
  EXPECT_FALSE(s.channels[0].error);
}

namespace {
// Rewinds a column and reads it to its end as bit patterns, so that NaN equals the same NaN and
// 0.0 differs from -0.0. The column's cursor is left at the end; a later row reading must begin
// with start_reading.
std::vector<std::uint64_t> column_bits(data::ChannelColumn& c) {
  std::vector<std::uint64_t> out;
  EXPECT_TRUE(c.rewind());
  for (;;) {
    auto v = c.next_value();
    EXPECT_TRUE(v.has_value());
    if (!v || !*v) break;
    out.push_back(std::bit_cast<std::uint64_t>(**v));
  }
  return out;
}

// Builds a layout for whole bytes, with count from 1 to 8. For count 2 the mask is 0xFFFF and the
// sign bit 0x8000. The conversion turns raw 4 into 4 * 0.25 - 3 = -2.
bd::RawValueLayout byte_layout(std::size_t offset, std::size_t count, bool little_endian, bd::RawValueType type) {
  bd::RawValueLayout l;
  l.byte_offset = offset;
  l.byte_count = count;
  l.little_endian = little_endian;
  // Eight bytes need their own branch, since shifting a 64-bit number by 64 is undefined.
  l.mask = count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
  l.sign_mask = std::uint64_t{1} << (8 * count - 1);
  l.value_type = type;
  l.conversion = bd::RawConversion::linear(0.25, -3.0);
  return l;
}

// One run of frames described by functions of the frame's number. They are plain function
// pointers, so the lambdas given for them cannot capture anything.
struct FrameCase {
  const char* name;
  std::size_t frames;
  std::size_t (*size_of)(std::size_t);  // payload bytes of frame i
  double (*time_of)(std::size_t);
  bool resample;
  bool two_groups = false;
};
}  // namespace

// Frames stored a batch at a time give every channel the samples, times,
// raw states and time group that storing them sample by sample gives: with
// short frames that leave a member out (inside a batch, and as a batch's last,
// so that the member is behind when the next one starts), a member that
// decodes nothing, equal times, a channel of its own times, one with raw
// states, resampled channels, members of two groups, and spilled columns
// that outgrow their budget.
TEST_P(StoreTest, PayloadFramesStoreWhatSampleBySampleStores) {
  // Tail needs all eight bytes, and so does Raw, while High needs three. A frame of 5, 4 or 3
  // bytes therefore leaves out just those two. In the case of every size, 7 and 9 share no factor,
  // so the sizes run through 0 to 8, the empty frame included.
  const FrameCase cases[] = {
      {"eight-byte frames", 1'000, [](std::size_t) -> std::size_t { return 8; },
       [](std::size_t i) { return 0.001 * static_cast<double>(i); }, false},
      {"short frames inside a batch", 300, [](std::size_t i) -> std::size_t { return i % 97 == 40 ? 5 : 8; },
       [](std::size_t i) { return 0.01 * static_cast<double>(i); }, false},
      {"a short frame ends a batch", 200,
       [](std::size_t i) -> std::size_t { return i == data::PayloadFrames::kCapacity - 1 ? 3 : 8; },
       [](std::size_t i) { return 0.01 * static_cast<double>(i); }, false},
      {"every size", 500, [](std::size_t i) -> std::size_t { return (i * 7) % 9; },
       [](std::size_t i) { return 0.5 * static_cast<double>(i); }, false},
      {"equal times", 200, [](std::size_t) -> std::size_t { return 8; },
       [](std::size_t i) { return static_cast<double>(i / 2); }, false},
      {"one frame", 1, [](std::size_t) -> std::size_t { return 8; }, [](std::size_t) { return 1.0; }, false},
      {"resampled", 400, [](std::size_t i) -> std::size_t { return i % 50 == 3 ? 4 : 8; },
       [](std::size_t i) { return 0.003 * static_cast<double>(i); }, true},
      {"two time groups", 100, [](std::size_t) -> std::size_t { return 8; },
       [](std::size_t i) { return 0.02 * static_cast<double>(i); }, false, true},
  };
  for (const FrameCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::vector<std::uint8_t>> payloads;
    // A fixed start makes the payload bytes the same in every run, so a failure can be repeated.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < k.frames; ++i) {
      std::vector<std::uint8_t> p(k.size_of(i));
      for (auto& b : p) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is taken because the low bits of such a multiply-and-add generator repeat
        // after short periods.
        b = static_cast<std::uint8_t>(seed >> 56);
      }
      payloads.push_back(std::move(p));
    }
    // Called twice per case, to get two stores that are set up alike and share no columns or
    // budget.
    const auto build = [&] {
      auto st = make();
      if (!st.keep_in_memory) st.memory_budget = std::make_shared<data::column::MemoryBudget>(data::column::MemoryBudget{24 * 1024});
      if (k.resample) st.resample = data::ResampleSettings{.rate_ms = 10};
      const char* names[] = {"Low", "High", "Tail", "Nothing", "Own", "Raw"};
      // Channel 3, Nothing, gets no layout below, so it decodes no sample although it may be in a
      // time group. Own and Raw join no group and keep times of their own.
      for (std::uint64_t key = 0; key < 6; ++key) add(st, key, names[key]);
      st.channels[0].layout = byte_layout(0, 1, true, bd::RawValueType::Unsigned);
      st.channels[1].layout = byte_layout(1, 2, true, bd::RawValueType::Signed);
      st.channels[2].layout = byte_layout(5, 3, false, bd::RawValueType::Unsigned);  // past a short frame
      st.channels[4].layout = byte_layout(2, 1, true, bd::RawValueType::Signed);
      st.channels[5].layout = byte_layout(0, 8, true, bd::RawValueType::Float64);
      EXPECT_TRUE(data::enable_raw_state(st.channels[5], st.keep_in_memory, st.spill_folder));
      // Resampled stores are left without time groups, so there each channel's own time column is
      // compared.
      if (!k.resample) {
        auto group = data::add_time_group(st);
        auto second = data::add_time_group(st);
        EXPECT_TRUE(group.has_value() && second.has_value());
        for (std::size_t c : {0u, 1u, 2u, 3u}) {
          // With two groups, channels 0 and 1 share one time column and 2 and 3 the other;
          // otherwise all four are in the first and the second stays empty.
          EXPECT_TRUE(data::join_time_group(st.channels[c], k.two_groups && c >= 2 ? *second : *group));
        }
      }
      return st;
    };
    const std::vector<std::size_t> columns{0, 1, 2, 3, 4, 5};
    auto one = build();
    auto batched = build();
    data::PayloadFrames frames;
    for (std::size_t i = 0; i < k.frames; ++i) {
      // The reference store takes each frame at once, channel by channel. The other store sees the
      // same frame only when its batch is full.
      for (const std::size_t c : columns) ASSERT_TRUE(data::push_payload_sample(one.channels[c], k.time_of(i), payloads[i]));
      frames.add(k.time_of(i), payloads[i]);
      if (frames.full()) {
        ASSERT_TRUE(data::push_payload_frames(batched.channels, columns, frames));
        // Storing a batch has to empty it, because the same object goes on collecting; leftover
        // frames would be stored twice.
        EXPECT_EQ(frames.count, 0u);
      }
    }
    // Stores the frames gathered since the last full batch. Without this the end of the run would
    // be missing from the batched store.
    ASSERT_TRUE(data::push_payload_frames(batched.channels, columns, frames));
    for (const std::size_t c : columns) {
      SCOPED_TRACE(one.channels[c].name);
      auto& a = one.channels[c];
      auto& b = batched.channels[c];
      EXPECT_EQ(b.stored, a.stored);
      // Whether a channel is still in its group must agree too: time_column finds the times either
      // way, so equal times alone would not show that one store had split the channel off.
      ASSERT_EQ(static_cast<bool>(b.time_group), static_cast<bool>(a.time_group));
      EXPECT_EQ(column_bits(data::time_column(b)), column_bits(data::time_column(a)));
      EXPECT_EQ(column_bits(b.values), column_bits(a.values));
      ASSERT_EQ(b.raw_states.has_value(), a.raw_states.has_value());
      if (a.raw_states) {
        EXPECT_EQ(column_bits(*b.raw_states), column_bits(*a.raw_states));
      }
      if (a.time_group) {
        // The group's record of its last time decides nothing in the columns compared so far, so a
        // difference there would show up only in later pushes.
        EXPECT_EQ(b.time_group->last_bits, a.time_group->last_bits);
      }
    }
    // Two stores that went wrong in the same way would still be equal, so these cases check the
    // reference store itself.
    if (std::string(k.name) == "eight-byte frames") {
      EXPECT_TRUE(one.channels[2].time_group);  // nothing made the members part
      EXPECT_EQ(one.channels[0].stored, k.frames);
    }
    if (std::string(k.name) == "a short frame ends a batch") {
      EXPECT_FALSE(one.channels[2].time_group);  // behind, so it left
    }
    // Both column sets were read to their ends above; all_rows starts over with start_reading.
    EXPECT_EQ(all_rows(batched), all_rows(one));
  }
}

// Rows read a block at a time are the rows read one by one, whatever the
// block's size: groups sampled at every row time, at only some of them, at
// times of their own and ending early, a frame without a time, and
// channels with times of their own, one of them with a sample without a
// time. A block that ends mid-row holds only its whole rows.
TEST_P(StoreTest, SliceRowsInBlocksAreTheRowsOneByOne) {
  const auto build = [&] {
    auto st = make();
    if (!st.keep_in_memory) {
      st.memory_budget = std::make_shared<data::column::MemoryBudget>(data::column::MemoryBudget{16 * 1024});
    }
    for (std::uint64_t key = 0; key < 11; ++key) add(st, key, ("c" + std::to_string(key)).c_str());
    std::vector<std::shared_ptr<data::TimeGroup>> groups;
    for (int g = 0; g < 3; ++g) {
      auto group = data::add_time_group(st);
      EXPECT_TRUE(group.has_value());
      groups.push_back(*group);
    }
    // Nine channels form three groups of three. Within a group the members read bytes 0-1, 2-3 and
    // 4-5 of the same payload.
    for (std::size_t c = 0; c < 9; ++c) {
      st.channels[c].layout = byte_layout(c % 3 * 2, 2, true, bd::RawValueType::Signed);
      EXPECT_TRUE(data::join_time_group(st.channels[c], groups[c / 3]));
    }
    for (std::size_t i = 0; i < 5'000; ++i) {
      std::vector<std::uint8_t> payload(8);
      for (std::size_t b = 0; b < payload.size(); ++b) payload[b] = static_cast<std::uint8_t>(i * 31 + b * 7);
      const double every = 0.001 * static_cast<double>(i);
      // Each member of a group gets the same time before the next frame begins, which is what lets
      // them go on sharing one time column.
      for (std::size_t c = 0; c < 9; ++c) {
        const std::size_t g = c / 3;
        if (g == 1 && i >= 3'000) continue;  // ends early
        if (g == 2 && i % 3 != 0) continue;  // at some of the row times only
        // Group 1 falls between the other groups' times: its frame 2 is at 0.0045, between 0.004
        // and 0.005.
        double time = g == 1 ? 0.002 * static_cast<double>(i) + 0.0005 : every;
        if (g == 1 && i == 1'000) time = kNaN;
        EXPECT_TRUE(data::push_payload_sample(st.channels[c], time, payload));
      }
      EXPECT_TRUE(data::transformer::push_sample(st.channels[9], 0.0015 * static_cast<double>(i), i * 0.5));
      if (i % 7 == 0) {
        const double time = i == 700 ? kNaN : every + 0.0002;
        EXPECT_TRUE(data::transformer::push_sample(st.channels[10], time, -static_cast<double>(i)));
      }
    }
    EXPECT_TRUE(data::start_reading(st));
    // Confirms that no member has split off; otherwise the rows would be read from separate times
    // and sharing would go untested.
    for (std::size_t c = 0; c < 9; ++c) EXPECT_TRUE(st.channels[c].time_group) << c;
    return st;
  };
  const auto as_text = [](std::span<const double> row) {
    std::string s;
    for (const double v : row) s += std::isnan(v) ? std::string(" -") : " " + std::to_string(v);
    return s;
  };
  auto one = build();
  // The slice is made from the channels that start_reading listed in reading, so build has to call
  // start_reading first.
  auto slice = data::row_slice(one, one.reading);
  // One place for the time, then one for each channel read: 11 channels make rows of 12 doubles.
  const std::size_t width = one.reading.size() + 1;
  std::vector<std::string> want;
  std::vector<double> row(width);
  for (;;) {
    auto more = data::next_slice_row(one.channels, slice, row);
    ASSERT_TRUE(more.has_value());
    if (!*more) break;
    want.push_back(as_text(row));
  }
  ASSERT_GT(want.size(), 10'000u);
  // The time is the row's first number, so a NaN time makes the text begin with " -". A negative
  // time would begin the same way, but this test has none.
  const auto untimed = std::count_if(want.begin(), want.end(), [](const std::string& r) { return r.starts_with(" -"); });
  // The frame and the sample without a time share the one row timed NaN;
  // what comes after them follows it.
  EXPECT_EQ(untimed, 1);
  // The sizes run from one row per block to a block larger than the whole reading, whose rows
  // number fewer than 14,000.
  for (const std::size_t rows : {std::size_t{1}, std::size_t{7}, std::size_t{700}, std::size_t{20'000}}) {
    SCOPED_TRACE(rows);
    // Reading moves the cursors, so each block size starts on a freshly built store.
    auto blocked = build();
    auto blocks = data::row_slice(blocked, blocked.reading);
    // Half a row is left over at the end. For 7 rows that is 84 + 6 doubles, and the 6 must not
    // count as an eighth row.
    std::vector<double> block(rows * width + width / 2);
    std::vector<std::string> got;
    for (;;) {
      const data::SliceRows part = data::next_slice_rows(blocked.channels, blocks, block);
      ASSERT_FALSE(part.error.has_value()) << part.error->text();
      ASSERT_LE(part.rows, rows);
      for (std::size_t r = 0; r < part.rows; ++r) got.push_back(as_text(std::span(block).subspan(r * width, width)));
      if (part.end) break;
      // Only the last block may be partly filled; a short block without the end flag would make
      // callers stop or misplace rows.
      ASSERT_EQ(part.rows, rows);
    }
    EXPECT_EQ(got, want);
  }
}

TEST_P(StoreTest, SortIsStableByKey) {
  auto s = make();
  add(s, 5, "A");
  add(s, 1, "B");
  add(s, 5, "C");
  add(s, 0, "D");
  data::sort_channels(s.channels);
  std::string names;
  for (const auto& c : s.channels) names += c.name;
  // Keys 0 and 1 bring D and B forward. A and C share key 5 and keep the order in which they were
  // added.
  EXPECT_EQ(names, "DBAC");
}

INSTANTIATE_TEST_SUITE_P(MemoryAndSpilled, StoreTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Spilled" : "Memory"; });

// A spill file that can no longer be read fails the reading; it does not end
// the channel early as if all were well.
TEST(SpilledStore, ReadErrorFailsTheRows) {
  testkit::TempDir dir;
  data::ChannelStore s;
  s.spill_folder = dir.path();
  auto i = data::add_column(s, 1, "A", "");
  ASSERT_TRUE(i);
  // Enough samples that the packed spill files outgrow their first read.
  for (int k = 0; k < 20000; ++k) ASSERT_TRUE(data::transformer::push_sample(s.channels[*i], k, k));
  // The first read happens here, before the files are cut, so the fault appears later, in
  // next_row, once the data already read runs out.
  ASSERT_TRUE(data::start_reading(s));
  for (int fd : store_test::spill_fds(dir.path())) ASSERT_EQ(::ftruncate(fd, 800), 0);
  std::vector<double> row;
  std::optional<fenwyr_files::export_::IoError> error;
  int rows = 0;
  for (;;) {
    auto more = data::next_row(s, row);
    if (!more) {
      error = more.error();
      break;
    }
    if (!*more) break;
    ++rows;
  }
  // Reaching the end without an error would mean lost samples passed for a complete reading.
  ASSERT_TRUE(error) << "ended quietly after " << rows << " rows";
  EXPECT_EQ(error->text(), "failed to fill whole buffer");
}

// A spill file cut short fails rows read a block at a time after exactly
// the rows read one by one before the fault, with the same error.
TEST(SpilledStore, ReadErrorEndsBlocksOfRowsWhereItEndsRowByRow) {
  // Gives a store whose reading has begun and whose files are then cut. Each caller passes its own
  // folder, so only that store's files are found and truncated.
  const auto build = [](const std::filesystem::path& folder) {
    data::ChannelStore s;
    s.spill_folder = folder;
    for (std::uint64_t key = 0; key < 4; ++key) EXPECT_TRUE(data::add_column(s, key, "c" + std::to_string(key), ""));
    auto group = data::add_time_group(s);
    EXPECT_TRUE(group.has_value());
    for (std::size_t c = 0; c < 3; ++c) {
      // The members read four bytes each from offsets 0, 2 and 4, so their values overlap but all
      // fit in the eight-byte payload.
      s.channels[c].layout = byte_layout(c * 2, 4, true, bd::RawValueType::Unsigned);
      EXPECT_TRUE(data::join_time_group(s.channels[c], *group));
    }
    // The members' values pack into many more bytes than the times: the
    // cut reaches them first, so a member's value is what fails.
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    for (int k = 0; k < 20'000; ++k) {
      std::vector<std::uint8_t> payload(8);
      for (auto& b : payload) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<std::uint8_t>(seed >> 56);
      }
      for (std::size_t c = 0; c < 3; ++c) EXPECT_TRUE(data::push_payload_sample(s.channels[c], k * 0.01, payload));
      // Channel 3 lies halfway between the group's times, so its rows alternate with the group's
      // instead of merging with them.
      EXPECT_TRUE(data::transformer::push_sample(s.channels[3], k * 0.01 + 0.005, k));
    }
    EXPECT_TRUE(data::start_reading(s));
    for (int fd : store_test::spill_fds(folder)) EXPECT_EQ(::ftruncate(fd, 3'000), 0);
    return s;
  };
  testkit::TempDir dir;
  std::size_t want_rows = 0;
  std::string want_error;
  {
    auto s = build(dir.path() / "one");
    auto slice = data::row_slice(s, s.reading);
    std::vector<double> row(s.reading.size() + 1);
    for (;;) {
      auto more = data::next_slice_row(s.channels, slice, row);
      if (!more) {
        want_error = more.error().text();
        break;
      }
      ASSERT_TRUE(*more) << "ended quietly after " << want_rows << " rows";
      ++want_rows;
    }
  }
  // If the reading failed at once, the comparison below would hold for zero rows and prove little.
  ASSERT_GT(want_rows, 10u);
  EXPECT_EQ(want_error, "failed to fill whole buffer");
  // 100,000 rows are more than the 40,000 the store could give, so with that size the fault falls
  // inside the first block.
  for (const std::size_t rows : {std::size_t{1}, std::size_t{64}, std::size_t{100'000}}) {
    SCOPED_TRACE(rows);
    auto s = build(dir.path() / ("blocks" + std::to_string(rows)));
    auto slice = data::row_slice(s, s.reading);
    std::vector<double> block(rows * (s.reading.size() + 1));
    std::size_t got = 0;
    for (;;) {
      data::SliceRows part = data::next_slice_rows(s.channels, slice, block);
      // Counted before the error is looked at, because a block that hits the fault also delivers
      // the whole rows that came before it.
      got += part.rows;
      if (part.error) {
        EXPECT_EQ(part.error->text(), want_error);
        break;
      }
      ASSERT_FALSE(part.end) << "ended quietly after " << got << " rows";
    }
    EXPECT_EQ(got, want_rows);
  }
}

// Releasing a store closes every spill file it made, on every thread count:
// files shared by channels that sorting by key spread over the list, and
// the file of a time group's column that outlives its members' own files.
TEST(SpilledStore, ReleaseClosesEverySpillFileOnEveryThreadCount) {
  for (const unsigned threads : {1u, 3u, 16u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    testkit::TempDir dir;
    data::ChannelStore s;
    s.spill_folder = dir.path();
    s.threads = threads;
    auto group = data::add_time_group(s);
    ASSERT_TRUE(group);
    constexpr int kChannels = 40;
    for (int c = 0; c < kChannels; ++c) {
      // Keys in an order other than the channels': sorting moves them.
      auto i = data::add_column(s, static_cast<std::uint64_t>((c * 7) % kChannels), "c" + std::to_string(c), "");
      ASSERT_TRUE(i);
      if (c < 4) {
        ASSERT_TRUE(data::join_time_group(s.channels[*i], *group));
      }
    }
    for (int k = 0; k < 3000; ++k) {
      for (auto& ch : s.channels) ASSERT_TRUE(data::transformer::push_sample(ch, k * 0.001, k % 17));
    }
    data::sort_channels(s.channels);
    // Drops the test's own reference. While it was held, the shared time column would stay alive
    // after the release and keep its file open.
    group->reset();  // the members hold it
    // Proves that files are open beforehand, without which finding none afterwards would say
    // nothing. 41 columns fill two files of 16 and put 9 in a third.
    ASSERT_EQ(store_test::spill_fds(dir.path()).size(), 3u);  // 41 columns, 16 to a file
    data::release_channels(s);
    EXPECT_TRUE(s.channels.empty());
    // Checked right after the call, so the files must be closed by the time release_channels
    // returns, whatever the number of threads.
    EXPECT_TRUE(store_test::spill_fds(dir.path()).empty());
  }
}

TEST(SpilledStore, SpillFolderThatCannotBeMadeAddsNothing) {
  testkit::TempDir dir;
  data::ChannelStore s;
  // The parent is a regular file, so no folder can be created below it, whatever rights the test
  // runs with.
  s.spill_folder = dir.write("file", "x") / "sub";
  auto i = data::add_column(s, 1, "A", "");
  ASSERT_FALSE(i);
  // A failed add_column must leave no half-made channel in the list.
  EXPECT_TRUE(s.channels.empty());
}

}  // namespace
