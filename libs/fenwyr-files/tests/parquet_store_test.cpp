/*
 * Checks the export of a whole channel store to Parquet. Tests build a store from lists of
 * samples, hand it to write_parquet with an output stream and a progress callback, and parse the
 * resulting bytes. The export merges the channels' sample times into rows and fills gaps with NaN.
 * The one-thread file is the reference that the runs on several threads must match. A successful
 * call returns the stream, which the test then flushes or commits; a failed one must leave no file
 * behind.
 */
#include "fenwyr_files/parquet_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "fenwyr_files/data/transformer.hpp"
#include "model/data/store_fixtures.hpp"
#include "parquet_test_reader.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::parquet_export {
namespace {

using namespace std::chrono_literals;
using parquet::test_reader::footer_of;
using parquet::test_reader::read_chunk;
using parquet::test_reader::TValue;

// NaN compares unequal to itself, so columns that may hold it are compared as raw bits and not as
// doubles.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One sample of a channel. Each channel has a list of its own, so the channels of a store need not
// share times.
struct Sample {
  double time;
  double value;
};

// A store held in memory with one channel per (name, samples).
data::ChannelStore make_store(const std::vector<std::pair<std::string, std::vector<Sample>>>& channels) {
  data::ChannelStore s;
  s.keep_in_memory = true;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // add_column gives the index of the new channel, and the samples go to that index. Failures
    // are recorded with EXPECT, since the function returns a value and gtest's ASSERT macros need
    // a void function.
    auto i = data::add_column(s, c + 1, channels[c].first, "");
    EXPECT_TRUE(i);
    for (const Sample& x : channels[c].second)
      EXPECT_TRUE(data::transformer::push_sample(s.channels[*i], x.time, x.value));
  }
  return s;
}

// Records what the export reports, in order. The callback from reporter holds a pointer to this
// object, so the object must stay in place and outlive the export.
struct Events {
  std::vector<export_::ProgressEvent> all;
  export_::ExportProgress reporter() {
    return export_::ExportProgress([this](const export_::ProgressEvent& e) { all.push_back(e); });
  }
  // Keeps just the percent values; stage texts and other events are left out.
  std::vector<std::int32_t> percents() const {
    std::vector<std::int32_t> out;
    for (const auto& e : all)
      if (const auto* p = std::get_if<export_::Percent>(&e)) out.push_back(p->value);
    return out;
  }
};

std::vector<std::string> schema_names(const TValue& meta) {
  std::vector<std::string> out;
  const auto& schema = meta.at(2).list;
  // Starts at 1 because entry 0 of a Parquet schema is the root, not a column. The time column's
  // name therefore comes first in the result.
  for (std::size_t i = 1; i < schema.size(); ++i) out.push_back(schema[i].at(4).bin);
  return out;
}

// Reinterprets the stored words without converting them, so a value keeps every bit, the sign of a
// zero included.
std::vector<double> as_doubles(const std::vector<std::uint64_t>& raw) {
  std::vector<double> out;
  for (auto v : raw) out.push_back(std::bit_cast<double>(v));
  return out;
}

// The file a store of `channels` writes on `threads` threads.
std::string parquet_on_threads(const std::vector<std::pair<std::string, std::vector<Sample>>>& channels,
                               unsigned threads) {
  auto store = make_store(channels);
  store.threads = threads;
  std::string out;
  auto sink = write_parquet(store_test::memory_writer(out), store, {});
  // Flushing comes before the bytes are used, so that nothing the stream may still hold is missing
  // from the string.
  EXPECT_TRUE(sink && sink->flush());
  return out;
}

// A repeated name takes the first free suffix, counted from _1. In the first case the second and
// third Speed become Speed_1 and Speed_2, so the channel really called Speed_1 finds its name
// taken and becomes Speed_1_1. In the third case A_1 is already used, and the second A moves on to
// A_2. An empty name follows the same rule.
TEST(ParquetStore, UniqueColumnNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"Speed", "Speed", "Speed", "Speed_1"}, {"Speed", "Speed_1", "Speed_2", "Speed_1_1"}},
      {{"Time", "Time"}, {"Time", "Time_1"}},
      {{"A_1", "A", "A"}, {"A_1", "A", "A_2"}},
      {{"", ""}, {"", "_1"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::vector<Sample>>> channels;
    for (const auto& n : c.names) channels.push_back({n, {}});
    const auto store = make_store(channels);
    EXPECT_EQ(unique_column_names(store), c.want);
  }
  // Names follow the row order, not the channel list.
  auto store = make_store({{"B", {}}, {"A", {}}, {"B", {}}});
  // The order starts with channel 2, so that B keeps the plain name and channel 0, now last, gets
  // B_1.
  store.order = std::vector<std::size_t>{2, 1, 0};
  EXPECT_EQ(unique_column_names(store), (std::vector<std::string>{"B", "A", "B_1"}));
}

// The three channels have the times 0, 0.5, 1.0 and 1.5 between them, so the file has four rows. A
// channel has its value in the rows of its own times and NaN elsewhere: the first Speed has no
// sample at 1.0 and gets NaN in the third row.
TEST(ParquetStore, WritesTheRowsOfTheStore) {
  auto store = make_store({
      {"Speed", {{0.0, 1.0}, {0.5, 2.0}, {1.5, -0.0}}},
      {"Speed", {{0.5, 10.0}, {1.0, 20.0}}},
      {"Time", {{1.5, 7.0}}},
  });
  std::string out;
  Events events;
  auto sink = write_parquet(store_test::memory_writer(out), store, events.reporter());
  ASSERT_TRUE(sink) << sink.error().text();
  ASSERT_TRUE(sink->flush());

  const TValue meta = footer_of(out);
  // The channel called Time keeps its name, since names are made unique among the channels and the
  // file's own time column doesn't take part.
  EXPECT_EQ(schema_names(meta), (std::vector<std::string>{"Time", "Speed", "Speed_1", "Time"}));
  const auto& schema = meta.at(2).list;
  EXPECT_EQ(schema[1].at(1).i, 5) << "time as DOUBLE";
  EXPECT_FALSE(schema[1].has(6)) << "no annotation";
  EXPECT_EQ(meta.at(3).i, 4);
  const auto& groups = meta.at(4).list;
  ASSERT_EQ(groups.size(), 1u);
  const auto& chunks = groups[0].at(1).list;
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].at(3).at(4).i, 1) << "Snappy";
  EXPECT_EQ(as_doubles(read_chunk(out, chunks[0].at(3))), (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
  const auto a = read_chunk(out, chunks[1].at(3));
  const auto b = read_chunk(out, chunks[2].at(3));
  const auto t = read_chunk(out, chunks[3].at(3));
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  // The comparison by bits also shows that -0.0 keeps its sign, which a comparison of doubles
  // would miss because -0.0 equals 0.0. It also fixes the gap value to the bit pattern of the
  // standard quiet NaN.
  EXPECT_EQ(a, (std::vector<std::uint64_t>{bits(1.0), bits(2.0), bits(kNaN), bits(-0.0)}));
  EXPECT_EQ(b, (std::vector<std::uint64_t>{bits(kNaN), bits(10.0), bits(20.0), bits(kNaN)}));
  EXPECT_EQ(t, (std::vector<std::uint64_t>{bits(kNaN), bits(kNaN), bits(kNaN), bits(7.0)}));

  // Percent 0, the stage, the progress as it changes, 100.
  ASSERT_GE(events.all.size(), 3u);
  EXPECT_EQ(std::get<export_::Percent>(events.all[0]).value, 0);
  EXPECT_EQ(std::get<export_::Stage>(events.all[1]).text, "Writing Apache Parquet data...");
  const auto percents = events.percents();
  EXPECT_EQ(percents.back(), 100);
  // Equal neighbours are allowed, but the progress must not go back.
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
}

// Rows are read on slice threads and pages compressed on others when the
// store may use threads: the file is the one thread's, byte for byte. Channels
// sample at four different times, some rows leave channels out, one
// channel ends early and one has a sample without a time.
TEST(ParquetStore, EveryThreadCountWritesTheBytesOfOne) {
  std::vector<std::pair<std::string, std::vector<Sample>>> channels;
  for (int c = 0; c < 48; ++c) {
    std::vector<Sample> samples;
    for (int i = 0; i < 3'000; ++i) {
      // Channel 47 ends after a third of the run, so its later rows have to be filled with NaN
      // while the others go on.
      if (c == 47 && i >= 1'000) break;
      // Leaves out every fifth sample, at a place that shifts with the channel: channel 0 lacks
      // samples 0, 5, 10 and so on, channel 1 lacks 2, 7, 12.
      if ((i * 7 + c) % 5 == 0) continue;
      // The offset of 0 to 0.3 ms is below the 1 ms step, so each step gives four separate times
      // and channels whose numbers differ by a multiple of four share rows.
      samples.push_back({i * 0.001 + 0.0001 * (c % 4), std::sin(i * 0.01 + c) * 100.0 + (i % 3)});
    }
    // The NaN time is added at the end, after the ordered samples, and compares neither before nor
    // after any other time.
    if (c == 21) samples.push_back({kNaN, 4.0});
    channels.emplace_back("ch" + std::to_string(c), std::move(samples));
  }
  auto write = [&](unsigned threads) { return parquet_on_threads(channels, threads); };
  const std::string one = write(1);
  const TValue meta = footer_of(one);
  EXPECT_GE(meta.at(4).list.size(), 1u);
  // A floor on the size, so that the equality below is not a comparison of nearly empty files.
  EXPECT_GT(one.size(), 100'000u);
  for (const unsigned threads : {2u, 3u, 6u, 16u}) EXPECT_TRUE(write(threads) == one) << threads << " threads";
}

// A wide store's short row groups end inside the chunks of rows the fill
// threads take: every group holds the rows of a one-thread run, and so does
// the file. 320 channels, each sampled at times of its own, make rows of one
// value each, enough for a row group and a part.
TEST(ParquetStore, RowGroupsEndingInsideChunksWriteTheBytesOfOne) {
  constexpr int kChannels = 320;
  std::vector<std::pair<std::string, std::vector<Sample>>> channels;
  for (int c = 0; c < kChannels; ++c) {
    std::vector<Sample> samples;
    // The times count up through all channels before the next sample: channel c has its sample i
    // at step i x 320 + c. No two samples share a time, so 320 x 90 samples make 28,800 rows.
    for (int i = 0; i < 90; ++i) samples.push_back({(i * kChannels + c) * 1e-4, std::cos(i + c) * 50.0});
    channels.emplace_back("ch" + std::to_string(c), std::move(samples));
  }
  auto write = [&](unsigned threads) { return parquet_on_threads(channels, threads); };
  const std::string one = write(1);
  // The condition the test rests on: 320 channels and the time column allow 6,553,600 / 321 =
  // 20,416 rows a group, fewer than the 28,800 here. The first group is full and the second takes
  // the remaining 8,384.
  ASSERT_LT(fenwyr_files::parquet_export::rows_per_group(kChannels), 90u * kChannels);
  EXPECT_EQ(footer_of(one).at(4).list.size(), 2u);  // row groups
  for (const unsigned threads : {3u, 16u}) EXPECT_TRUE(write(threads) == one) << threads << " threads";
}

// The second sample lies more than a day after the start, so the date must roll over: 86,400.25 s
// adds 86,400,250 ms to 1,797,379,200,000 and gives 1,797,465,600,250.
TEST(ParquetStore, FullDateTimeWritesLocalMilliseconds) {
  auto store = make_store({{"A", {{1.5, 3.0}, {86400.25, 4.0}}}});
  store.full_date_time = true;
  store.start = std::chrono::local_days{std::chrono::year{2026} / 12 / 16};
  std::string out;
  auto sink = write_parquet(store_test::memory_writer(out), store, {});
  ASSERT_TRUE(sink) << sink.error().text();
  ASSERT_TRUE(sink->flush());
  const TValue meta = footer_of(out);
  const auto& time = meta.at(2).list.at(1);
  EXPECT_EQ(time.at(1).i, 2) << "INT64";
  EXPECT_EQ(time.at(6).i, 9) << "TIMESTAMP_MILLIS";
  EXPECT_EQ(read_chunk(out, meta.at(4).list.at(0).at(1).list.at(0).at(3)),
            (std::vector<std::uint64_t>{1'797'379'201'500, 1'797'465'600'250}));
}

// Channels without samples still become columns, and the progress must reach 100 although there is
// no row to advance it.
TEST(ParquetStore, StoreWithoutRowsGivesTheSchemaAlone) {
  auto store = make_store({{"A", {}}, {"B", {}}});
  std::string out;
  Events events;
  auto sink = write_parquet(store_test::memory_writer(out), store, events.reporter());
  ASSERT_TRUE(sink) << sink.error().text();
  ASSERT_TRUE(sink->flush());
  const TValue meta = footer_of(out);
  EXPECT_EQ(schema_names(meta), (std::vector<std::string>{"Time", "A", "B"}));
  EXPECT_EQ(meta.at(3).i, 0);
  EXPECT_TRUE(meta.at(4).list.empty());
  EXPECT_EQ(events.percents().back(), 100);
}

TEST(ParquetStore, UnreadableStoreFailsBeforeWriting) {
  auto store = make_store({{"A", {{0.0, 1.0}}}});
  // Marks the channel as broken by hand. The sample in it is still there, so the refusal comes
  // from the error text and not from missing data.
  store.channels[0].error = "the channel lost samples";
  std::string out;
  auto sink = write_parquet(store_test::memory_writer(out), store, {});
  ASSERT_FALSE(sink);
  EXPECT_TRUE(sink.error().is_io());
  EXPECT_TRUE(out.empty()) << "nothing written";
}

// A spill file that can no longer be read part way through the rows fails
// the write with the read error, on one thread and on several: the rows
// before it were taken (the progress moved), and no file is committed.
TEST(ParquetStore, ASpillFileCutShortFailsTheRows) {
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    testkit::TempDir dir;
    data::ChannelStore store;
    store.spill_folder = dir.path();
    store.threads = threads;
    // Without keep_in_memory and with a spill folder set, this store puts its samples in files of
    // that folder, which the test can then damage.
    for (std::uint64_t c = 0; c < 8; ++c) ASSERT_TRUE(data::add_column(store, c + 1, "ch" + std::to_string(c), ""));
    for (int i = 0; i < 20'000; ++i) {
      for (std::size_t c = 0; c < 8; ++c) {
        ASSERT_TRUE(data::transformer::push_sample(store.channels[c], i * 0.001, std::sin(i * 0.37 + c) * 1e3));
      }
    }
    ASSERT_TRUE(data::start_reading(store));  // every value in its file
    for (int fd : store_test::spill_fds(dir.path())) {
      // Seeking to the end returns the file's size. The lower bound makes sure there is enough
      // data for half of it to be a real part of the rows.
      const off_t size = ::lseek(fd, 0, SEEK_END);
      ASSERT_GT(size, 100'000);
      // Half of each file stays readable, so the export starts normally and runs into the end of
      // the data later. The cut has to follow start_reading, once the values are on disk.
      ASSERT_EQ(::ftruncate(fd, size / 2), 0);
    }
    std::string out;
    Events events;
    auto sink = write_parquet(store_test::memory_writer(out), store, events.reporter());
    ASSERT_FALSE(sink);
    EXPECT_TRUE(sink.error().is_io());
    // The text belongs to a read that got fewer bytes than it asked for, and it must be the same
    // for both thread counts.
    EXPECT_EQ(sink.error().text(), "failed to fill whole buffer");
    const auto percents = events.percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_GE(percents.back(), 10) << "the rows before the fault were written";
    EXPECT_LT(percents.back(), 100);
  }
}

TEST(ParquetStore, CancellingDuringTheRowsLeavesNoFile) {
  std::vector<Sample> samples;
  for (int i = 0; i < 1000; ++i) samples.push_back({i * 0.01, static_cast<double>(i)});
  auto store = make_store({{"A", samples}});
  testkit::TempDir dir;
  const auto target = dir / "out.parquet";
  export_::ExportCancel cancel;
  // The writer is created before the flag is set, so the later set() on this object has to reach
  // it.
  auto stream = export_::create_cancellable_writer(target, cancel);
  ASSERT_TRUE(stream);
  // The flag is set halfway through the rows, as a Cancel button would.
  const export_::ExportProgress progress([&](const export_::ProgressEvent& e) {
    if (const auto* p = std::get_if<export_::Percent>(&e); p && p->value >= 50) cancel.set();
  });
  // The stream is moved into the call, so the test has no handle with which to clean up. The empty
  // folder below shows that the failed export dropped its temporary file by itself.
  auto sink = write_parquet(std::move(*stream), store, progress);
  ASSERT_FALSE(sink);
  EXPECT_EQ(sink.error().text(), "Export cancelled");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file left behind";
}

// A cancel while the rows are taken in chunks and filled into the columns
// on other threads ends the export as on one thread, with chunks still
// being filled: "Export cancelled", no file, every thread stopped.
TEST(ParquetStore, CancellingWhileColumnsFillOnThreadsLeavesNoFile) {
  std::vector<std::pair<std::string, std::vector<Sample>>> channels;
  for (int c = 0; c < 48; ++c) {
    std::vector<Sample> samples;
    // Five offsets within each step give 5 x 30,000 = 150,000 rows, more than the 133,746 that a
    // row group of 48 channels holds, so the export is long enough to be stopped in the middle.
    for (int i = 0; i < 30'000; ++i) samples.push_back({i * 0.001 + 0.0001 * (c % 5), std::sin(i * 0.02 + c)});
    channels.emplace_back("ch" + std::to_string(c), std::move(samples));
  }
  for (const unsigned threads : {1u, 4u, 16u}) {
    SCOPED_TRACE(threads);
    // The store is built again for each thread count, so that no run starts from one that an
    // earlier cancelled export has read.
    auto store = make_store(channels);
    store.threads = threads;
    testkit::TempDir dir;
    const auto target = dir / "out.parquet";
    export_::ExportCancel cancel;
    auto stream = export_::create_cancellable_writer(target, cancel);
    ASSERT_TRUE(stream);
    std::int32_t cancelled_at = -1;
    const export_::ExportProgress progress([&](const export_::ProgressEvent& e) {
      // Later percent events may still arrive after the cancel; the check on cancelled_at keeps
      // the first value and sets the flag once.
      if (const auto* p = std::get_if<export_::Percent>(&e); p && p->value >= 40 && cancelled_at < 0) {
        cancelled_at = p->value;
        cancel.set();
      }
    });
    auto sink = write_parquet(std::move(*stream), store, progress);
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error().text(), "Export cancelled");
    EXPECT_LT(cancelled_at, 100);  // set while rows were left
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file left behind";
  }
}

TEST(ParquetStore, CommittedOutputReplacesTheTarget) {
  auto store = make_store({{"A", {{0.0, 1.0}}}});
  testkit::TempDir dir;
  // The target exists beforehand with other content, to show that the export neither fails on it
  // nor touches it early.
  const auto target = dir.write("out.parquet", "old");
  auto stream = export_::create_cancellable_writer(target, export_::ExportCancel());
  ASSERT_TRUE(stream);
  auto sink = write_parquet(std::move(*stream), store, {});
  ASSERT_TRUE(sink) << sink.error().text();
  EXPECT_EQ(testkit::TempDir::read(target), "old") << "the target changes only on commit";
  // A successful write_parquet leaves the output uncommitted. A caller that drops the returned
  // sink without this call doesn't get the new file.
  ASSERT_TRUE(sink->commit());
  EXPECT_EQ(footer_of(testkit::TempDir::read(target)).at(3).i, 1);
}

// The fraction is multiplied by 100 and cut, not rounded, so 0.999 gives 99 and 100 is not shown
// before the end. Results outside the int32 range stop at its limits and NaN becomes 0, because
// converting such a double directly is undefined in C++.
TEST(ParquetStore, ProgressPercent) {
  EXPECT_EQ(progress_percent(0.0), 0);
  EXPECT_EQ(progress_percent(0.999), 99);
  EXPECT_EQ(progress_percent(1.0), 100);
  EXPECT_EQ(progress_percent(kNaN), 0);
  EXPECT_EQ(progress_percent(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(progress_percent(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(progress_percent(-0.005), 0) << "truncated toward zero";
}

}  // namespace
}  // namespace fenwyr_files::parquet_export
