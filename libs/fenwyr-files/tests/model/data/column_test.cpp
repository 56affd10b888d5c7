#include "fenwyr_files/data/column.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store_fixtures.hpp"
#include "testkit/temp_dir.hpp"

namespace col = fenwyr_files::data::column;
using col::ChannelColumn;

namespace {

std::vector<double> read_all(ChannelColumn& c) {
  std::vector<double> out;
  for (;;) {
    auto v = c.next_value();
    EXPECT_TRUE(v.has_value());
    if (!v || !*v) break;
    out.push_back(**v);
  }
  return out;
}

class ColumnTest : public ::testing::TestWithParam<bool> {
 protected:
  ChannelColumn make() {
    if (!GetParam()) return ChannelColumn();
    auto c = ChannelColumn::spilled(dir_.path() / "spill");
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
  }
  testkit::TempDir dir_;
};

// More values than one 8,192-byte buffer holds, so a spilled column crosses
// buffer boundaries both ways.
TEST_P(ColumnTest, ReadsBackWhatWasPushed) {
  ChannelColumn c = make();
  EXPECT_EQ(c.is_spilled(), GetParam());
  std::vector<double> want;
  for (int i = 0; i < 3000; ++i) want.push_back(i * 0.25 - 7.0);
  for (double v : want) ASSERT_TRUE(c.push_value(v));
  ASSERT_TRUE(c.rewind());
  EXPECT_EQ(read_all(c), want);
  // A second pass reads the same.
  ASSERT_TRUE(c.rewind());
  EXPECT_EQ(read_all(c), want);
  EXPECT_EQ(c.written(), 3000u);
}

TEST_P(ColumnTest, PushWhileReadingAppendsAtTheEnd) {
  ChannelColumn c = make();
  for (int i = 0; i < 1500; ++i) ASSERT_TRUE(c.push_value(i));
  ASSERT_TRUE(c.rewind());
  auto first = c.next_value();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, 0.0);
  ASSERT_TRUE(c.push_value(-1.0));
  ASSERT_TRUE(c.rewind());
  const auto all = read_all(c);
  ASSERT_EQ(all.size(), 1501u);
  EXPECT_EQ(all[1499], 1499.0);
  EXPECT_EQ(all[1500], -1.0);
}

TEST_P(ColumnTest, WriteValuesStreamsLittleEndianDoublesAndRewinds) {
  ChannelColumn c = make();
  std::vector<double> want;
  for (int i = 0; i < 2049; ++i) want.push_back(1.0 / (i + 1));
  for (double v : want) ASSERT_TRUE(c.push_value(v));
  std::string bytes;
  ASSERT_TRUE(c.write_values([&](std::span<const std::uint8_t> b) -> std::expected<void, col::IoError> {
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return {};
  }));
  ASSERT_EQ(bytes.size(), want.size() * 8);
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k) bits = (bits << 8) | static_cast<unsigned char>(bytes[i * 8 + k]);
    double v;
    std::memcpy(&v, &bits, 8);
    ASSERT_EQ(v, want[i]) << i;
  }
  EXPECT_EQ(read_all(c), want);  // left rewound
}

TEST_P(ColumnTest, SinkErrorComesBack) {
  ChannelColumn c = make();
  ASSERT_TRUE(c.push_value(1.0));
  auto r = c.write_values([](std::span<const std::uint8_t>) -> std::expected<void, col::IoError> {
    return std::unexpected(col::IoError::cancelled());
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
}

INSTANTIATE_TEST_SUITE_P(MemoryAndSpilled, ColumnTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Spilled" : "Memory"; });

TEST(SpilledColumn, ReadingWithoutRewindIsRefused) {
  testkit::TempDir dir;
  auto c = ChannelColumn::spilled(dir.path());
  ASSERT_TRUE(c);
  auto empty = c->next_value();
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has_value());  // nothing written: simply the end
  ASSERT_TRUE(c->push_value(1.0));
  auto v = c->next_value();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "rewind before reading");
}

// The file holds decoded (maybe decrypted) data: owner-only, without a name,
// and nothing is left in the folder.
TEST(SpillFile, IsOwnerOnlyAndUnlinked) {
  testkit::TempDir dir;
  const auto folder = dir.path() / "a" / "b";
  auto fd = col::create_spill_file(folder);
  ASSERT_TRUE(fd) << fd.error().text();
  struct stat st {};
  ASSERT_EQ(::fstat(*fd, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  ::close(*fd);
}

TEST(SpillFile, FolderThatCannotBeCreatedFails) {
  testkit::TempDir dir;
  const auto file = dir.write("plain", "x");
  auto c = ChannelColumn::spilled(file / "sub");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, col::IoError::os({}).kind);
}

// Chunks wait in the file's buffer and go out together, in whole parts of
// the combined size at multiples of it: each is where its offset says, a
// reading finds the ones still waiting, and a chunk larger than a part
// goes out with what waited up to the last multiple it reaches.
TEST(SpillFile, AppendedChunksWaitAndAreReadWhereTheyWerePlaced) {
  testkit::TempDir dir;
  auto file = col::SpillFile::create(dir.path());
  ASSERT_TRUE(file) << file.error().text();
  col::SpillFile& f = **file;
  auto bytes = [](std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
  };
  auto on_disk = [&] {
    struct stat st {};
    EXPECT_EQ(::fstat(f.fd(), &st), 0);
    return static_cast<std::uint64_t>(st.st_size);
  };
  const std::size_t whole = col::SpillFile::kCombinedBytes;
  const std::vector<std::vector<std::uint8_t>> pieces{bytes(8'192, 1), bytes(100, 2), bytes(whole - 8'000, 3),
                                                      bytes(whole + 5, 4), bytes(3, 5)};
  std::vector<std::uint64_t> offsets;
  for (const auto& p : pieces) {
    auto at = f.append(p);
    ASSERT_TRUE(at) << at.error().text();
    offsets.push_back(*at);
  }
  std::uint64_t expect = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    EXPECT_EQ(offsets[k], expect) << k;
    expect += pieces[k].size();
  }
  EXPECT_EQ(f.size(), expect);
  // The third reached the first multiple and went out with the two before
  // it up to there; the large fourth reached the second; the rest waits.
  EXPECT_EQ(on_disk(), 2 * whole);
  for (std::size_t k : {std::size_t{4}, std::size_t{0}, std::size_t{3}, std::size_t{2}}) {
    std::vector<std::uint8_t> got(pieces[k].size());
    auto n = f.read_at(got.data(), got.size(), offsets[k]);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, got.size()) << k;
    EXPECT_EQ(got, pieces[k]) << k;
  }
  EXPECT_EQ(on_disk(), expect);
  ASSERT_TRUE(f.append(bytes(10, 6)));
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(on_disk(), expect + 10);
  // After a flush left the file between two multiples, the next bytes go
  // out up to the following one.
  const auto after = bytes(whole, 7);
  auto at = f.append(after);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, expect + 10);
  EXPECT_EQ(on_disk(), 3 * whole);
  std::vector<std::uint8_t> got(after.size());
  auto n = f.read_at(got.data(), got.size(), *at);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(got, after);
}

// A file that refuses writes fails the append of a large chunk and the
// flush or reading of the waiting ones: their bytes are never read as
// whatever the file holds there.
TEST(SpillFile, AFailedWriteFailsTheReadingOfWhatWaited) {
  testkit::TempDir dir;
  const auto path = dir.write("refuses", "");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  col::SpillFile f(fd);  // closes it
  const std::vector<std::uint8_t> small(100, 0x5A);
  const std::vector<std::uint8_t> large(col::SpillFile::kCombinedBytes, 0xA5);
  auto big = f.append(large);
  ASSERT_FALSE(big);
  EXPECT_EQ(f.size(), 0u);
  auto at = f.append(small);
  ASSERT_TRUE(at);  // waits
  std::vector<std::uint8_t> got(small.size());
  auto n = f.read_at(got.data(), got.size(), *at);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind, col::IoError::os({}).kind);
  EXPECT_FALSE(f.flush());
  EXPECT_FALSE(f.append(large));  // what waits goes first, and fails again
}

TEST(SpilledColumn, ShortFileFailsInsteadOfEndingEarly) {
  testkit::TempDir dir;
  auto c = ChannelColumn::spilled(dir.path());
  ASSERT_TRUE(c);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(c->push_value(i));
  ASSERT_TRUE(c->rewind());
  const auto fds = store_test::spill_fds(dir.path());
  ASSERT_EQ(fds.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::fstat(fds[0], &st), 0);
  ASSERT_EQ(::ftruncate(fds[0], st.st_size - 1), 0);  // the last value cut short
  for (int i = 0; i < 9; ++i) {
    auto ok = c->next_value();
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ(**ok, i);
  }
  auto v = c->next_value();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, fenwyr_files::export_::IoErrorKind::UnexpectedEof);
  EXPECT_EQ(v.error().text(), "failed to fill whole buffer");
}

// Values whose bits change throughout, so that packed they take about as
// much room as doubles would.
double rough(int i, double scale) { return scale * std::sin(1.7 * i + 0.3); }

// Columns with a shared memory budget keep their values in memory while it
// lasts, move them to their files once it runs out (giving the memory back
// for the others) and read back the same values either way.
TEST(BudgetedColumn, HoldsUntilTheBudgetRunsOutThenSpills) {
  testkit::TempDir dir;
  constexpr std::size_t kBudget = 24 * 1024;
  auto budget = std::make_shared<col::MemoryBudget>(col::MemoryBudget{kBudget});
  auto file_bytes = [&] {
    std::int64_t total = 0;
    for (int fd : store_test::spill_fds(dir.path())) {
      struct stat st {};
      EXPECT_EQ(::fstat(fd, &st), 0);
      total += st.st_size;
    }
    return total;
  };
  auto a = ChannelColumn::spilled(dir.path(), budget);
  auto b = ChannelColumn::spilled(dir.path(), budget);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->is_spilled());
  std::vector<double> want_a, want_b;
  for (int i = 0; i < 1500; ++i) want_a.push_back(rough(i, 1000.0));
  for (int i = 0; i < 3000; ++i) want_b.push_back(rough(i, -0.25));

  for (double v : want_a) ASSERT_TRUE(a->push_value(v));
  EXPECT_EQ(file_bytes(), 0);  // about 13 KiB packed: 16 KiB of the budget
  for (double v : want_b) ASSERT_TRUE(b->push_value(v));
  ASSERT_TRUE(b->rewind());
  const auto b_bytes = file_bytes();
  EXPECT_GT(b_bytes, 0);  // b outgrew what was left
  ASSERT_TRUE(a->rewind());
  EXPECT_EQ(read_all(*a), want_a);  // still held
  EXPECT_EQ(read_all(*b), want_b);

  for (int i = 1500; i < 5000; ++i) {
    want_a.push_back(rough(i, 1000.0));
    ASSERT_TRUE(a->push_value(rough(i, 1000.0)));
  }
  ASSERT_TRUE(a->rewind());
  EXPECT_GT(file_bytes(), b_bytes);  // a went to its file too
  EXPECT_EQ(read_all(*a), want_a);
  EXPECT_EQ(a->written(), 5000u);
  EXPECT_EQ(budget->left, kBudget);  // both spilled: nothing held any more

  {
    auto c = ChannelColumn::spilled(dir.path(), budget);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->push_value(1.0));
    EXPECT_LT(budget->left, kBudget);
  }
  EXPECT_EQ(budget->left, kBudget);  // a dropped column gives its memory back
}

// Held values are packed as in the spill file: a budget that two columns of
// 5,000 doubles would overrun holds them when they pack small (evenly spaced
// times, a counter), and they read back the same, by value and by cursor.
TEST(BudgetedColumn, HeldValuesTakeTheirPackedSize) {
  testkit::TempDir dir;
  constexpr std::size_t kBudget = 32 * 1024;
  auto budget = std::make_shared<col::MemoryBudget>(col::MemoryBudget{kBudget});
  auto times = ChannelColumn::spilled(dir.path(), budget);
  auto counts = ChannelColumn::spilled(dir.path(), budget);
  ASSERT_TRUE(times && counts);
  std::vector<double> want_times, want_counts;
  for (int i = 0; i < 5000; ++i) {
    want_times.push_back(0.01 * i);
    want_counts.push_back(static_cast<double>(i % 256));
    ASSERT_TRUE(times->push_value(want_times.back()));
    ASSERT_TRUE(counts->push_value(want_counts.back()));
  }
  EXPECT_GT(budget->left, 0u);
  EXPECT_LT(kBudget - budget->left, 5000u * 8u / 2u) << "less than half of what two columns of doubles take";
  for (int fd : store_test::spill_fds(dir.path())) {
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "nothing went to a file";
  }
  ASSERT_TRUE(times->rewind());
  EXPECT_EQ(read_all(*times), want_times);
  col::ColumnCursor cursor(*counts);
  std::vector<double> got(5000);
  const auto given = cursor.next(got);
  ASSERT_TRUE(given);
  ASSERT_EQ(*given, 5000u);
  EXPECT_EQ(got, want_counts);
  EXPECT_EQ(read_all(*counts), want_counts) << "the column's own reading is left where it was";
}

}  // namespace

namespace {

// Bit patterns, not numbers: a NaN's payload, the sign of zero and every
// other bit must come back as pushed.
std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
  std::vector<std::uint64_t> out;
  for (double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
  return out;
}

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

struct PackedCase {
  const char* name;
  std::vector<double> values;
};

std::vector<PackedCase> packed_cases() {
  std::vector<PackedCase> cases;
  std::vector<double> grid;  // evenly spaced times, as a channel's stamps are
  for (int i = 0; i < 5000; ++i) grid.push_back(1e-5 * (100000 + 7 * i));
  cases.push_back({"EvenTimes", grid});
  std::vector<double> uneven;  // times with gaps and repeats
  for (int i = 0; i < 3000; ++i) uneven.push_back(0.001 * (i * i % 977) + i);
  cases.push_back({"UnevenTimes", uneven});
  std::vector<double> scaled;  // 8-bit raw numbers scaled and offset
  for (int i = 0; i < 4000; ++i) scaled.push_back(0.5 * ((i * 37) % 256) - 10.0);
  cases.push_back({"ScaledValues", scaled});
  std::vector<double> random;  // any bits at all
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 3000; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    random.push_back(from_bits(x));
  }
  cases.push_back({"RandomBits", random});
  const double inf = std::numeric_limits<double>::infinity();
  cases.push_back({"Specials",
                   {0.0, -0.0, 0.0, inf, -inf, from_bits(0x7FF8000000000001u), from_bits(0xFFF0000000000ABCu),
                    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max(), from_bits(0), from_bits(~std::uint64_t{0}), 1.0, 1.0, 1.0,
                    from_bits(0x8000000000000000u), from_bits(0x7FFFFFFFFFFFFFFFu)}});
  cases.push_back({"Empty", {}});
  return cases;
}

}  // namespace

// Spilled columns keep their values packed: every pattern of bits comes
// back exactly, through the reading cursor and through write_values alike,
// whether the values went to the file one by one or held first and spilled
// as a whole, and also across an append after reading.
TEST(PackedColumn, EveryDoubleComesBackBitForBit) {
  testkit::TempDir dir;
  for (const auto& [name, values] : packed_cases()) {
    for (const bool budgeted : {false, true}) {
      SCOPED_TRACE(std::string(name) + (budgeted ? " held then spilled" : " spilled"));
      auto budget = std::make_shared<col::MemoryBudget>(col::MemoryBudget{budgeted ? 8 * 1024u : 0u});
      auto c = ChannelColumn::spilled(dir.path(), budgeted ? budget : nullptr);
      ASSERT_TRUE(c);
      const std::size_t half = values.size() / 2;
      for (std::size_t i = 0; i < half; ++i) ASSERT_TRUE(c->push_value(values[i]));
      ASSERT_TRUE(c->rewind());
      if (half > 0) {
        ASSERT_TRUE(c->next_value());
      }
      for (std::size_t i = half; i < values.size(); ++i) ASSERT_TRUE(c->push_value(values[i]));
      ASSERT_TRUE(c->rewind());
      EXPECT_EQ(bits_of(read_all(*c)), bits_of(values));
      std::string bytes;
      ASSERT_TRUE(c->write_values([&](std::span<const std::uint8_t> b) -> std::expected<void, col::IoError> {
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
      }));
      ASSERT_EQ(bytes.size(), values.size() * 8);
      std::vector<std::uint64_t> written(values.size());
      if (!values.empty()) std::memcpy(written.data(), bytes.data(), bytes.size());
      EXPECT_EQ(written, bits_of(values));
      EXPECT_EQ(bits_of(read_all(*c)), bits_of(values));  // left rewound
    }
  }
}

// The point of packing: evenly spaced times and scaled small numbers take a
// fraction of their eight bytes in the file.
TEST(PackedColumn, TimesAndScaledValuesPackSmall) {
  const auto cases = packed_cases();
  for (const std::size_t k : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(cases[k].name);
    testkit::TempDir sub;
    auto c = ChannelColumn::spilled(sub.path());
    ASSERT_TRUE(c);
    for (double v : cases[k].values) ASSERT_TRUE(c->push_value(v));
    ASSERT_TRUE(c->rewind());
    const auto fds = store_test::spill_fds(sub.path());
    ASSERT_EQ(fds.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::fstat(fds[0], &st), 0);
    EXPECT_LE(static_cast<std::size_t>(st.st_size), cases[k].values.size() * 4);
  }
}

// A byte no packing writes is reported, not read as some value.
TEST(PackedColumn, DamagedFileFails) {
  testkit::TempDir dir;
  auto c = ChannelColumn::spilled(dir.path());
  ASSERT_TRUE(c);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(c->push_value(i * 1.5));
  ASSERT_TRUE(c->rewind());
  const auto fds = store_test::spill_fds(dir.path());
  ASSERT_EQ(fds.size(), 1u);
  const std::uint8_t bad = 0x0F;  // fifteen bytes of XOR: more than a double has
  ASSERT_EQ(::pwrite(fds[0], &bad, 1, 0), 1);
  auto v = c->next_value();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, fenwyr_files::export_::IoErrorKind::InvalidData);
}

namespace {

// Values of any bits, so that each packs to up to nine bytes and a few
// thousand of them fill several buffers.
std::vector<double> noisy_values(std::size_t n, std::uint64_t seed) {
  std::vector<double> out;
  std::uint64_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    out.push_back(std::bit_cast<double>(x >> 2));  // positive, finite
  }
  return out;
}

// Where each of `values` starts among a column's packed bytes, then where
// the last one ends.
std::vector<std::uint64_t> packed_starts(const std::vector<double>& values) {
  std::vector<std::uint64_t> starts;
  col::SpillCoder coder;
  std::uint8_t scratch[col::SpillCoder::kMaxBytes];
  std::uint64_t at = 0;
  for (double v : values) {
    starts.push_back(at);
    at += coder.encode(v, scratch);
  }
  starts.push_back(at);
  return starts;
}

}  // namespace

// Columns that share one spill file write their buffers to it by turns, so
// their bytes interleave in it: each reads back its own values, also after
// appending while reading, through write_values, and from a held start.
TEST(SharedSpillFile, ColumnsReadBackTheirOwnValues) {
  testkit::TempDir dir;
  auto file = col::SpillFile::create(dir.path());
  ASSERT_TRUE(file);
  auto budget = std::make_shared<col::MemoryBudget>(col::MemoryBudget{16 * 1024});
  std::vector<ChannelColumn> columns;
  columns.push_back(ChannelColumn::spilled(*file));
  columns.push_back(ChannelColumn::spilled(*file));
  columns.push_back(ChannelColumn::spilled(*file, budget));  // held until the budget runs out
  std::vector<std::vector<double>> want;
  for (std::uint64_t k = 0; k < columns.size(); ++k) want.push_back(noisy_values(5'000, 17 + k));
  for (std::size_t i = 0; i < 5'000; ++i) {
    for (std::size_t k = 0; k < columns.size(); ++k) ASSERT_TRUE(columns[k].push_value(want[k][i]));
  }
  EXPECT_EQ(store_test::spill_fds(dir.path()).size(), 1u);
  file->reset();  // the columns keep the file open
  for (std::size_t k = 0; k < columns.size(); ++k) {
    ASSERT_TRUE(columns[k].rewind());
    EXPECT_EQ(read_all(columns[k]), want[k]) << k;
  }
  // The first column reads a little, then appends: its new bytes go after
  // the others' in the file.
  ASSERT_TRUE(columns[0].rewind());
  ASSERT_TRUE(columns[0].next_value());
  for (double v : noisy_values(2'000, 99)) {
    want[0].push_back(v);
    ASSERT_TRUE(columns[0].push_value(v));
  }
  ASSERT_TRUE(columns[1].push_value(-1.0));
  want[1].push_back(-1.0);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    ASSERT_TRUE(columns[k].rewind());
    EXPECT_EQ(read_all(columns[k]), want[k]) << k;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(columns[k].write_values([&](std::span<const std::uint8_t> b) -> std::expected<void, col::IoError> {
      bytes.insert(bytes.end(), b.begin(), b.end());
      return {};
    }));
    ASSERT_EQ(bytes.size(), want[k].size() * sizeof(double));
    EXPECT_EQ(std::memcmp(bytes.data(), want[k].data(), bytes.size()), 0) << k;
  }
  columns.clear();
  EXPECT_TRUE(store_test::spill_fds(dir.path()).empty());  // the last column closed it
}

// A spilled column unpacks values ahead of its reader, yet hands them out
// one by one: read() counts those handed out, and a fault in the file
// comes up after every value before it, not at the start of the run that
// holds it. Faults: a byte no packing writes, and the file cut short
// inside a value.
TEST(SpilledColumn, FaultComesAfterTheValuesBeforeIt) {
  const std::vector<double> values = noisy_values(4'000, 5);
  // Where each value's bytes start in a file of its own.
  const std::vector<std::uint64_t> starts = packed_starts(values);
  constexpr std::size_t kBad = 2'345;  // past the first buffer, inside a run
  ASSERT_GT(starts[kBad], col::kSpillBufferSize);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "damaged");
    testkit::TempDir dir;
    auto c = ChannelColumn::spilled(dir.path());
    ASSERT_TRUE(c);
    for (double v : values) ASSERT_TRUE(c->push_value(v));
    ASSERT_TRUE(c->rewind());
    const auto fds = store_test::spill_fds(dir.path());
    ASSERT_EQ(fds.size(), 1u);
    if (cut) {
      ASSERT_EQ(::ftruncate(fds[0], static_cast<off_t>(starts[kBad] + 1)), 0);
    } else {
      const std::uint8_t bad = 0x0F;  // fifteen bytes of XOR: more than a double has
      ASSERT_EQ(::pwrite(fds[0], &bad, 1, static_cast<off_t>(starts[kBad])), 1);
    }
    for (std::size_t i = 0; i < kBad; ++i) {
      auto v = c->next_value();
      ASSERT_TRUE(v && *v) << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(**v), std::bit_cast<std::uint64_t>(values[i])) << i;
      ASSERT_EQ(c->read(), i + 1);
    }
    auto v = c->next_value();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind, cut ? fenwyr_files::export_::IoErrorKind::UnexpectedEof
                                  : fenwyr_files::export_::IoErrorKind::InvalidData);
    EXPECT_EQ(c->read(), kBad);
  }
}

// read() after an append while reading: the values handed out, whatever
// was unpacked ahead.
TEST_P(ColumnTest, ReadCountsTheValuesHandedOut) {
  ChannelColumn c = make();
  for (int i = 0; i < 3'000; ++i) ASSERT_TRUE(c.push_value(i * 0.125));
  ASSERT_TRUE(c.rewind());
  for (int i = 0; i < 1'000; ++i) ASSERT_TRUE(c.next_value());
  EXPECT_EQ(c.read(), 1'000u);
  ASSERT_TRUE(c.push_value(-2.0));
  EXPECT_EQ(c.read(), 1'000u);
  EXPECT_EQ(c.written(), 3'001u);
  ASSERT_TRUE(c.rewind());
  EXPECT_EQ(c.read(), 0u);
  const auto all = read_all(c);
  ASSERT_EQ(all.size(), 3'001u);
  EXPECT_EQ(all[2'999], 2'999 * 0.125);
  EXPECT_EQ(all[3'000], -2.0);
  EXPECT_EQ(c.read(), 3'001u);
}

namespace {

// Every value a cursor gives, asked for `block` at a time.
std::vector<double> cursor_values(const ChannelColumn& c, std::size_t block) {
  col::ColumnCursor cursor(c);
  std::vector<double> out;
  std::vector<double> buf(block);
  for (;;) {
    auto got = cursor.next(buf);
    EXPECT_TRUE(got.has_value());
    if (!got || *got == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return out;
}

}  // namespace

// Cursors read a column from the start whatever its own reading does, in
// blocks of any size, and several at once on different threads; a spilled
// column's cursor crosses its chunks in a file other columns share.
TEST_P(ColumnTest, CursorsReadOnTheirOwn) {
  std::shared_ptr<col::SpillFile> file;
  ChannelColumn c;
  ChannelColumn other;
  if (GetParam()) {
    auto made = col::SpillFile::create(dir_.path());
    ASSERT_TRUE(made);
    file = *made;
    c = ChannelColumn::spilled(file);
    other = ChannelColumn::spilled(file);
  }
  const std::vector<double> want = noisy_values(20'000, 5);
  for (const double v : want) {
    ASSERT_TRUE(c.push_value(v));
    ASSERT_TRUE(other.push_value(-v));
  }
  ASSERT_TRUE(c.rewind());
  for (int i = 0; i < 777; ++i) ASSERT_TRUE(c.next_value());
  for (const std::size_t block : {1u, 7u, 4'096u, 50'000u}) EXPECT_EQ(cursor_values(c, block), want) << block;

  std::vector<double> a, b;
  std::thread t1([&] { a = cursor_values(c, 333); });
  std::thread t2([&] { b = cursor_values(c, 1'000); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, want);
  EXPECT_EQ(b, want);
  // The column's own reading goes on where it was.
  auto v = c.next_value();
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, want[777]);
}

TEST(SpilledColumn, CursorOnAShortFileFails) {
  testkit::TempDir dir;
  auto c = ChannelColumn::spilled(dir.path());
  ASSERT_TRUE(c);
  for (int i = 0; i < 5'000; ++i) ASSERT_TRUE(c->push_value(i * 1.5));
  ASSERT_TRUE(c->rewind());
  const auto fds = store_test::spill_fds(dir.path());
  ASSERT_EQ(fds.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::fstat(fds[0], &st), 0);
  ASSERT_EQ(::ftruncate(fds[0], st.st_size / 2), 0);
  col::ColumnCursor cursor(*c);
  std::vector<double> buf(5'000);
  auto got = cursor.next(buf);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, fenwyr_files::export_::IoErrorKind::UnexpectedEof);
}

namespace {

// The values of a column unpacked piece by piece, the pieces taken last
// first and each on a thread of its own: each must stand on its own.
std::vector<double> unpack_pieces(const ChannelColumn& c, const std::vector<ChannelColumn::Piece>& pieces) {
  std::vector<double> out(c.written());
  std::vector<std::thread> threads;
  std::vector<std::string> faults(pieces.size());
  for (std::size_t k = pieces.size(); k-- > 0;) {
    threads.emplace_back([&, k] {
      const ChannelColumn::Piece& p = pieces[k];
      auto r = c.unpack_piece(p, std::span<double>(out.data() + p.first, p.count));
      if (!r) faults[k] = r.error().text();
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& f : faults) EXPECT_EQ(f, "");
  return out;
}

}  // namespace

// A spilled column cut into pieces that unpack independently: the pieces
// cover the column in order, each holds at least the values asked for (the
// last may hold fewer), and together they give every value bit for bit,
// whether the column went to its file value by value, was held first, shares
// its file with another, or was appended to after a read.
TEST(ColumnPieces, UnpackToTheColumnsValues) {
  struct Case {
    const char* name;
    std::size_t budget;  // 0: no budget, straight to the file
    bool shared;
    bool append_after_read;
  };
  const Case cases[] = {
      {"spilled", 0, false, false},
      {"held then spilled", 320 * 1024, false, false},
      {"shared file", 0, true, false},
      {"held, shared, appended after a read", 320 * 1024, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testkit::TempDir dir;
    auto file = col::SpillFile::create(dir.path());
    ASSERT_TRUE(file);
    auto budget = k.budget > 0 ? std::make_shared<col::MemoryBudget>(col::MemoryBudget{k.budget}) : nullptr;
    ChannelColumn c = ChannelColumn::spilled(*file, budget);
    ChannelColumn other = ChannelColumn::spilled(*file);
    const std::vector<double> want = noisy_values(40'000, 99);
    const std::size_t first = k.append_after_read ? 25'000 : want.size();
    for (std::size_t i = 0; i < first; ++i) {
      ASSERT_TRUE(c.push_value(want[i]));
      if (k.shared) {
        ASSERT_TRUE(other.push_value(want[i] * 2));
      }
    }
    if (k.append_after_read) {
      ASSERT_TRUE(c.rewind());
      ASSERT_TRUE(c.next_value());
      for (std::size_t i = first; i < want.size(); ++i) ASSERT_TRUE(c.push_value(want[i]));
    }
    EXPECT_TRUE(c.pieces(1).empty());  // values still in the buffer: not all in the file
    ASSERT_TRUE(c.rewind());
    for (const std::uint64_t size : {std::uint64_t{1}, std::uint64_t{3'000}, std::uint64_t{1'000'000}}) {
      SCOPED_TRACE(size);
      const auto pieces = c.pieces(size);
      ASSERT_FALSE(pieces.empty());
      std::uint64_t next = 0;
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        EXPECT_EQ(pieces[p].first, next);
        if (p + 1 < pieces.size()) {
          EXPECT_GE(pieces[p].count, size);
        }
        next += pieces[p].count;
      }
      EXPECT_EQ(next, want.size());
      if (size == 1) {
        // A piece every few buffers' worth of bytes, the held start (256 KiB
        // of values that pack to eight bytes or more) cut as finely.
        for (const auto& p : pieces) EXPECT_LE(p.count, 8 * col::kSpillBufferSize / 4) << p.first;
      }
      EXPECT_EQ(bits_of(unpack_pieces(c, pieces)), bits_of(want));
    }
    EXPECT_EQ(bits_of(read_all(c)), bits_of(want));  // its own reading is untouched
  }
}

// A column whose values are all still held in memory gives its pieces from
// there, rewound or not, as a spilled one gives them from its file: in
// order, each standing on its own, bit for bit. Only such a column does.
TEST(ColumnPieces, HeldColumnsGiveTheirPiecesFromMemory) {
  testkit::TempDir dir;
  auto held = ChannelColumn::spilled(dir.path() / "held", std::make_shared<col::MemoryBudget>(col::MemoryBudget{4 << 20}));
  ASSERT_TRUE(held);
  const std::vector<double> want = noisy_values(50'000, 7);
  for (double v : want) ASSERT_TRUE(held->push_value(v));
  for (const bool rewound : {false, true}) {
    SCOPED_TRACE(rewound);
    if (rewound) {
      ASSERT_TRUE(held->rewind());
    }
    EXPECT_TRUE(held->pieces(1).empty());  // nothing of it in the file
    for (const std::uint64_t size : {std::uint64_t{1}, std::uint64_t{7'000}, std::uint64_t{1'000'000}}) {
      SCOPED_TRACE(size);
      const auto pieces = held->held_pieces(size);
      ASSERT_FALSE(pieces.empty());
      if (size == 1) {
        EXPECT_GE(pieces.size(), 3u);  // a start every 64 KiB of values of several bytes each
      }
      std::uint64_t next = 0;
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        EXPECT_EQ(pieces[p].first, next);
        if (p + 1 < pieces.size()) {
          EXPECT_GE(pieces[p].count, size);
        }
        next += pieces[p].count;
      }
      EXPECT_EQ(next, want.size());
      EXPECT_EQ(bits_of(unpack_pieces(*held, pieces)), bits_of(want));
    }
  }
  EXPECT_EQ(bits_of(read_all(*held)), bits_of(want));  // its own reading is untouched

  ChannelColumn memory;
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(memory.push_value(i));
  EXPECT_TRUE(memory.held_pieces(1).empty());
  auto spilled = ChannelColumn::spilled(dir.path() / "spill");
  ASSERT_TRUE(spilled);
  for (double v : want) ASSERT_TRUE(spilled->push_value(v));
  ASSERT_TRUE(spilled->rewind());
  EXPECT_FALSE(spilled->pieces(1).empty());
  EXPECT_TRUE(spilled->held_pieces(1).empty());
}

// Columns whose values are not all in a file give no pieces; a piece the
// column does not have, a short file and a damaged byte fail.
TEST(ColumnPieces, OnlyWholeFilesGivePiecesAndFaultsComeBack) {
  testkit::TempDir dir;
  ChannelColumn memory;
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(memory.push_value(i));
  EXPECT_TRUE(memory.pieces(1).empty());
  auto held = ChannelColumn::spilled(dir.path() / "held", std::make_shared<col::MemoryBudget>(col::MemoryBudget{1 << 20}));
  ASSERT_TRUE(held);
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(held->push_value(i));
  ASSERT_TRUE(held->rewind());
  EXPECT_TRUE(held->pieces(1).empty());  // still in memory
  auto empty = ChannelColumn::spilled(dir.path() / "empty");
  ASSERT_TRUE(empty && empty->rewind());
  EXPECT_TRUE(empty->pieces(1).empty());

  auto c = ChannelColumn::spilled(dir.path() / "spill");
  ASSERT_TRUE(c);
  const std::vector<double> want = noisy_values(30'000, 5);
  for (double v : want) ASSERT_TRUE(c->push_value(v));
  ASSERT_TRUE(c->rewind());
  const auto pieces = c->pieces(1);
  ASSERT_GE(pieces.size(), 3u);  // 30,000 values of about nine bytes
  std::vector<double> out(pieces[1].count);
  ChannelColumn::Piece wrong = pieces[1];
  ++wrong.first;
  EXPECT_EQ(c->unpack_piece(wrong, out).error().kind, fenwyr_files::export_::IoErrorKind::InvalidInput);
  std::vector<double> small(pieces[1].count - 1);
  EXPECT_EQ(c->unpack_piece(pieces[1], small).error().kind, fenwyr_files::export_::IoErrorKind::InvalidInput);

  const auto fds = store_test::spill_fds(dir.path() / "spill");
  ASSERT_EQ(fds.size(), 1u);
  const std::uint8_t bad = 0x0F;  // more XOR bytes than a double has
  std::uint8_t kept = 0;
  ASSERT_EQ(::pread(fds[0], &kept, 1, 0), 1);
  ASSERT_EQ(::pwrite(fds[0], &bad, 1, 0), 1);
  std::vector<double> first(pieces[0].count);
  EXPECT_EQ(c->unpack_piece(pieces[0], first).error().kind, fenwyr_files::export_::IoErrorKind::InvalidData);
  ASSERT_EQ(::pwrite(fds[0], &kept, 1, 0), 1);
  ASSERT_TRUE(c->unpack_piece(pieces[0], first));
  EXPECT_EQ(bits_of(first), bits_of(std::vector<double>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(first.size()))));

  struct stat st {};
  ASSERT_EQ(::fstat(fds[0], &st), 0);
  ASSERT_EQ(::ftruncate(fds[0], st.st_size - 1), 0);  // the last value cut short
  std::vector<double> last(pieces.back().count);
  auto r = c->unpack_piece(pieces.back(), last);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, fenwyr_files::export_::IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error().text(), "failed to fill whole buffer");
}

// A spill file cut short and then written past the cut by another column of
// the file reads the lost bytes back as zeros. Each of the column's readers
// fails there with the loss, having handed out only values that were
// written: never a zero, nor a value made up of zeros, in place of one.
// Cuts: inside a piece, at a piece's first byte, at the last byte before a
// piece (the end of the value before it alone), and the column's last byte.
TEST(SpilledColumn, HoleWhereACutFileWasWrittenPastFailsEveryReader) {
  std::vector<double> want = noisy_values(30'000, 7);
  // Unchanged values pack to their tag alone.
  for (std::size_t i = 5; i < want.size(); i += 5) want[i] = want[i - 1];
  // The column is alone in its file at first: its bytes' places are the
  // file's.
  const std::vector<std::uint64_t> starts = packed_starts(want);
  using Pieces = std::vector<ChannelColumn::Piece>;
  struct Cut {
    const char* name;
    std::uint64_t (*at)(const Pieces&, const std::vector<std::uint64_t>&);
  };
  const Cut cuts[] = {
      {"inside a piece",
       [](const Pieces& p, const std::vector<std::uint64_t>& s) { return s[p[1].first + p[1].count / 2] + 1; }},
      {"at a piece edge", [](const Pieces& p, const std::vector<std::uint64_t>& s) { return s[p[1].first]; }},
      {"the byte before a piece edge",
       [](const Pieces& p, const std::vector<std::uint64_t>& s) { return s[p[1].first] - 1; }},
      {"the last byte of the last piece",
       [](const Pieces&, const std::vector<std::uint64_t>& s) { return s.back() - 1; }},
  };
  enum class Reader { NextValue, WriteValues, CopyFirst, Pieces };
  struct Outcome {
    std::vector<double> values;  // handed out before the fault
    std::optional<col::IoError> error;
  };
  auto read_with = [&](ChannelColumn& c, Reader reader, const Pieces& pieces, testkit::TempDir& dir) {
    Outcome out;
    switch (reader) {
      case Reader::NextValue:
        for (;;) {
          auto v = c.next_value();
          if (!v) {
            out.error = v.error();
            break;
          }
          if (!*v) break;
          out.values.push_back(**v);
        }
        break;
      case Reader::WriteValues: {
        std::vector<std::uint8_t> bytes;
        auto r = c.write_values([&](std::span<const std::uint8_t> b) -> std::expected<void, col::IoError> {
          bytes.insert(bytes.end(), b.begin(), b.end());
          return {};
        });
        if (!r) out.error = r.error();
        EXPECT_EQ(bytes.size() % sizeof(double), 0u);
        out.values.resize(bytes.size() / sizeof(double));
        if (!bytes.empty()) std::memcpy(out.values.data(), bytes.data(), bytes.size());
        break;
      }
      case Reader::CopyFirst: {
        auto to = ChannelColumn::spilled(dir.path() / "copy");
        EXPECT_TRUE(to);
        if (!to) break;
        auto r = c.copy_first(c.written(), *to);
        if (!r) out.error = r.error();
        EXPECT_TRUE(to->rewind());
        out.values = read_all(*to);
        break;
      }
      case Reader::Pieces: {
        bool failed = false;
        for (const ChannelColumn::Piece& p : pieces) {
          std::vector<double> got(p.count);
          auto r = c.unpack_piece(p, got);
          if (!r) {
            if (!out.error) out.error = r.error();
            failed = true;
          } else {
            EXPECT_FALSE(failed) << "piece at " << p.first << " unpacked after a piece that failed";
            if (!failed) out.values.insert(out.values.end(), got.begin(), got.end());
          }
        }
        break;
      }
    }
    return out;
  };
  const std::pair<Reader, const char*> readers[] = {{Reader::NextValue, "next_value"},
                                                    {Reader::WriteValues, "write_values"},
                                                    {Reader::CopyFirst, "copy_first"},
                                                    {Reader::Pieces, "unpack_piece"}};
  for (const Cut& cut : cuts) {
    for (const auto& [reader, reader_name] : readers) {
      SCOPED_TRACE(std::string(cut.name) + ", " + reader_name);
      testkit::TempDir dir;
      auto file = col::SpillFile::create(dir.path());
      ASSERT_TRUE(file);
      ChannelColumn c = ChannelColumn::spilled(*file);
      ChannelColumn later = ChannelColumn::spilled(*file);
      for (double v : want) ASSERT_TRUE(c.push_value(v));
      ASSERT_TRUE(c.rewind());
      const int fd = (*file)->fd();
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      ASSERT_EQ(static_cast<std::uint64_t>(st.st_size), starts.back());
      const Pieces pieces = c.pieces(1);
      ASSERT_GE(pieces.size(), 3u);
      const std::uint64_t at = cut.at(pieces, starts);
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(at)), 0);
      const std::vector<double> more = noisy_values(2'000, 8);
      for (double v : more) ASSERT_TRUE(later.push_value(v));
      ASSERT_TRUE(later.rewind());
      // The hole: the file is longer again than the column's bytes, and the
      // lost ones read as zeros.
      ASSERT_EQ(::fstat(fd, &st), 0);
      ASSERT_GT(static_cast<std::uint64_t>(st.st_size), starts.back());
      std::uint8_t lost = 0xFF;
      ASSERT_EQ(::pread(fd, &lost, 1, static_cast<off_t>(at)), 1);
      ASSERT_EQ(lost, 0);
      // The first value with a byte at the cut or after it.
      const auto first_lost = static_cast<std::size_t>(
          std::upper_bound(starts.begin() + 1, starts.end(), at) - (starts.begin() + 1));

      const Outcome got = read_with(c, reader, pieces, dir);
      ASSERT_TRUE(got.error) << got.values.size() << " values and no fault";
      EXPECT_EQ(got.error->kind, fenwyr_files::export_::IoErrorKind::UnexpectedEof);
      EXPECT_EQ(got.error->text(), "the spill file lost values written to it");
      ASSERT_LE(got.values.size(), first_lost);
      EXPECT_EQ(bits_of(got.values), bits_of(std::vector<double>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(got.values.size()))));
      if (reader == Reader::NextValue) {
        EXPECT_EQ(got.values.size(), first_lost);  // every value before the loss
      }
      if (reader == Reader::Pieces) {
        const auto holding = std::find_if(pieces.begin(), pieces.end(),
                                          [&](const auto& p) { return p.first + p.count > first_lost; });
        ASSERT_NE(holding, pieces.end());
        EXPECT_EQ(got.values.size(), holding->first);  // every piece before the loss
      }
      // The column written past the cut reads back whole.
      EXPECT_EQ(bits_of(read_all(later)), bits_of(more));
    }
  }
}

namespace {
bool same_pieces(const std::vector<ChannelColumn::Piece>& a, const std::vector<ChannelColumn::Piece>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || a[i].count != b[i].count || a[i].start != b[i].start || a[i].end != b[i].end) {
      return false;
    }
  }
  return true;
}
}  // namespace

// Values pushed a run at a time land as pushed one by one: the same values,
// in the same chunks with the same chunk starts, whether the column is in
// memory, spilled, held within its budget, held until the budget runs out,
// or appended to after a read.
TEST(ColumnRuns, PushedAtOnceAsPushedOneByOne) {
  struct Case {
    const char* name;
    bool spilled;
    std::size_t budget;  // 0: no budget
    bool append_after_read;
  };
  const Case cases[] = {
      {"memory", false, 0, false},
      {"spilled", true, 0, false},
      {"held within the budget", true, 4 << 20, false},
      {"held then spilled", true, 40 * 1024, false},
      {"spilled, appended after a read", true, 0, true},
  };
  const std::vector<double> want = noisy_values(60'000, 21);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testkit::TempDir dir;
    const auto make = [&](const char* folder) {
      if (!k.spilled) return ChannelColumn();
      auto budget = k.budget > 0 ? std::make_shared<col::MemoryBudget>(col::MemoryBudget{k.budget}) : nullptr;
      auto c = ChannelColumn::spilled(dir.path() / folder, budget);
      EXPECT_TRUE(c.has_value());
      return std::move(*c);
    };
    ChannelColumn one = make("one");
    ChannelColumn runs = make("runs");
    const std::size_t first = k.append_after_read ? 20'000 : want.size();
    for (std::size_t i = 0; i < first; ++i) ASSERT_TRUE(one.push_value(want[i]));
    // Runs of every length from 1 up to past a buffer's worth of values.
    std::size_t at = 0;
    for (std::size_t len = 1; at < first; len = len * 3 + 1) {
      const std::size_t n = std::min(len % 2'000 + 1, first - at);
      ASSERT_TRUE(runs.push_values(std::span<const double>(want.data() + at, n)));
      at += n;
    }
    if (k.append_after_read) {
      for (ChannelColumn* c : {&one, &runs}) {
        ASSERT_TRUE(c->rewind());
        ASSERT_TRUE(c->next_value());
      }
      for (std::size_t i = first; i < want.size(); ++i) ASSERT_TRUE(one.push_value(want[i]));
      ASSERT_TRUE(runs.push_values(std::span<const double>(want.data() + first, want.size() - first)));
    }
    EXPECT_EQ(runs.written(), one.written());
    EXPECT_TRUE(same_pieces(runs.held_pieces(1), one.held_pieces(1)));
    ASSERT_TRUE(one.rewind());
    ASSERT_TRUE(runs.rewind());
    EXPECT_TRUE(same_pieces(runs.pieces(1), one.pieces(1)));
    if (k.spilled && k.budget == 0) {
      EXPECT_FALSE(one.pieces(1).empty());
    }
    if (k.budget == std::size_t{4} << 20) {
      EXPECT_FALSE(one.held_pieces(1).empty());
    }
    EXPECT_EQ(bits_of(read_all(runs)), bits_of(want));
  }
}
