/*
 * Writes channel stores through write_mat into a string and checks the resulting MAT-file byte by
 * byte, along with names, sizes, progress, cancelling and read failures. Small stores come from
 * memory_store and add_channel, and are written on the calling thread; BigStore holds enough
 * values to reach the worker threads when its thread count is above one. The tests read the string
 * after write_mat returns, because its final flush is what completes the file. Expected offsets
 * follow from the 128-byte header and the 8-byte tag in front of each element.
 */
#include "matlab/lib.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "fenwyr_files/data/store.hpp"
#include "testkit/temp_dir.hpp"
#include "../../fenwyr-files/tests/model/data/store_fixtures.hpp"

namespace {

namespace fx = fenwyr_files::export_;
namespace fd = fenwyr_files::data;
using matlab::lib::header_bytes;
using matlab::lib::variable_name;
using matlab::lib::write_mat;

class MemoryFile final : public fx::OutputFile {
 public:
  // Keeps a reference to the caller's string, which must therefore outlive the writer that owns
  // this file; the tests declare the string first.
  explicit MemoryFile(std::string& out) : out_(out) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return bytes.size();
  }
  // write_mat has no need to go back and patch sizes, since each element's size is computed before
  // its head is written.
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t, fx::SeekFrom) override { return 0; }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::string& out_;
};

fx::CancellableWriter memory_writer(std::string& out, std::optional<fx::ExportCancel> cancel = {}) {
  return fx::CancellableWriter(std::make_unique<MemoryFile>(out), std::move(cancel));
}

// Copies the bytes in the machine's own order, which matches the little-endian file only on a
// little-endian machine. The caller makes sure that four bytes exist at the offset.
std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
double f64_at(const std::string& s, std::size_t at) {
  double v = 0;
  std::memcpy(&v, s.data() + at, 8);
  return v;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so the
// calling test carries on with an incomplete channel.
void add_channel(fd::ChannelStore& store, const std::string& name, std::vector<std::pair<double, double>> samples) {
  auto index = fd::add_column(store, store.channels.size(), name, "");
  ASSERT_TRUE(index.has_value());
  for (auto [t, v] : samples) {
    ASSERT_TRUE(fd::append_sample(store.channels[*index], t, v, fd::kNaN).has_value());
  }
}

fd::ChannelStore memory_store() {
  fd::ChannelStore store;
  store.keep_in_memory = true;
  return store;
}

// The variable names of a written file, in element order.
std::vector<std::string> element_names(const std::string& file) {
  std::vector<std::string> names;
  std::size_t at = matlab::lib::kHeaderBytes;
  // An element's size covers its name padding but not its own tag, so the next one starts 8 + size
  // bytes further on. With "Speed" and three samples that is 128 + 8 + 104 = 240, the end of the
  // file.
  while (at + 8 <= file.size()) {
    const std::uint32_t size = u32_at(file, at + 4);
    // Inside the element, the flags and dimensions take 16 bytes each and the name's type 4, which
    // puts the name length at 36 and the name at 40. This is the length without padding.
    const std::uint32_t w = u32_at(file, at + 8 + 36);
    names.push_back(file.substr(at + 8 + 40, w));
    at += 8 + size;
  }
  return names;
}

TEST(MatVariableName, Table) {
  // "%" maps to a lone '_', which is dropped as a leading one, and the empty result then falls
  // back to "_". In the euro sign case the final "b" is a literal of its own, since a hex escape
  // would otherwise take it in as another digit.
  const std::pair<const char*, const char*> cases[] = {
      {"Engine Speed [rpm]", "Engine_Speed_rpm"},
      {"__a__b__", "a_b"},
      {"%", "_"},
      {"", "_"},
      {"2nd gear", "_2nd_gear"},
      {"Temp\xC3\xA9rature", "Temp_rature"},
      {"a\xE2\x82\xAC\xE2\x82\xAC" "b", "a_b"},
      {"Speed", "Speed"},
      {"x_y", "x_y"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(variable_name(in), want) << in;
}

TEST(MatHeader, TextAndBytes) {
  using namespace std::chrono;
  // The extra 900 ms show that seconds are cut, not rounded: the text says 07, not 08.
  const fenwyr_core::date::DateTime t =
      local_days{year{2025} / 12 / 16} + hours{16} + minutes{55} + seconds{7} + milliseconds{900};
  const std::string text = matlab::lib::header_text(t);
  EXPECT_EQ(text,
            "MATLAB 5.0 MAT-file, Platform: Microsoft Windows NT 10.0, Created on: 12/16/2025 16:55:07");
  EXPECT_EQ(text.size(), 89u);

  const std::string bytes = header_bytes(text);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes.substr(0, 89), text);
  // The 89 characters of text leave 27 to fill up to 116.
  EXPECT_EQ(bytes.substr(89, 27), std::string(27, ' '));
  EXPECT_EQ(bytes.substr(116, 8), std::string(8, '\0'));
  // The length is passed explicitly because the expected bytes start with a zero, where a plain C
  // string would end.
  EXPECT_EQ(bytes.substr(124, 4), std::string("\x00\x01IM", 4));

  const std::string long_text(200, 'x');
  EXPECT_EQ(header_bytes(long_text).substr(0, 116), std::string(116, 'x'));
  EXPECT_EQ(header_bytes(long_text).size(), 128u);
}

TEST(MatWriter, SpeedWithThreeSamples) {
  auto store = memory_store();
  add_channel(store, "Speed", {{0.0, 10.0}, {0.5, 11.5}, {1.0, -3.0}});
  std::string file;
  auto out = memory_writer(file);
  ASSERT_TRUE(write_mat(out, store, "hdr", fx::ExportProgress{}).has_value());

  ASSERT_EQ(file.size(), 240u);
  const std::size_t e = 128;
  EXPECT_EQ(u32_at(file, e), 14u);
  // 48 fixed bytes, 8 for the padded name and 3 x 16 for the samples make 104. The 8-byte tag is
  // not counted, so the file ends at 128 + 8 + 104 = 240.
  EXPECT_EQ(u32_at(file, e + 4), 104u);
  EXPECT_EQ(u32_at(file, e + 8), 6u);
  EXPECT_EQ(u32_at(file, e + 12), 8u);
  EXPECT_EQ(u32_at(file, e + 16), 6u);
  EXPECT_EQ(u32_at(file, e + 20), 0u);
  EXPECT_EQ(u32_at(file, e + 24), 5u);
  EXPECT_EQ(u32_at(file, e + 28), 8u);
  // Dimensions are rows, then columns: three samples by two.
  EXPECT_EQ(u32_at(file, e + 32), 3u);
  EXPECT_EQ(u32_at(file, e + 36), 2u);
  EXPECT_EQ(u32_at(file, e + 40), 1u);
  // The name field gives the true length 5, although the name takes 8 bytes in the file.
  EXPECT_EQ(u32_at(file, e + 44), 5u);
  EXPECT_EQ(file.substr(e + 48, 8), std::string("Speed\0\0\0", 8));
  EXPECT_EQ(u32_at(file, e + 56), 9u);
  EXPECT_EQ(u32_at(file, e + 60), 48u);
  // The matrix is stored column by column: all time stamps first, then all values.
  const double want[] = {0.0, 0.5, 1.0, 10.0, 11.5, -3.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f64_at(file, e + 64 + 8 * i), want[i]) << i;
}

TEST(MatWriter, NamePaddingAndEmptyChannel) {
  struct Case {
    const char* name;
    std::size_t samples;
    std::uint32_t element_size;
  };
  const Case cases[] = {
      {"Abcdefgh", 1, 48 + 8 + 16},    // exactly 8 bytes: no fill
      {"Abcdefghi", 1, 48 + 16 + 16},  // 9 bytes take 16
      {"Abc", 0, 48 + 8},              // no samples: 0 x 2, real part (9, 0)
  };
  for (const Case& c : cases) {
    auto store = memory_store();
    std::vector<std::pair<double, double>> samples(c.samples, {1.0, 2.0});
    add_channel(store, c.name, samples);
    std::string file;
    auto out = memory_writer(file);
    ASSERT_TRUE(write_mat(out, store, "", fx::ExportProgress{}).has_value());
    EXPECT_EQ(u32_at(file, 132), c.element_size) << c.name;
    EXPECT_EQ(file.size(), 128 + 8 + c.element_size) << c.name;
    EXPECT_EQ(u32_at(file, 128 + 8 + 24), c.samples) << c.name;
    const std::size_t padded = (std::strlen(c.name) + 7) / 8 * 8;
    // The data tag follows the padded name, so a wrong fill would shift it. It is present even for
    // the channel without samples, with a byte count of 0.
    EXPECT_EQ(u32_at(file, 128 + 48 + padded), 9u) << c.name;
    EXPECT_EQ(u32_at(file, 128 + 52 + padded), 16 * c.samples) << c.name;
  }
}

TEST(MatWriter, ElementSizeLimit) {
  EXPECT_EQ(matlab::lib::element_size(5, 3), 104u);
  // 16 x 268,435,450 + 56 = 4,294,967,256, which is 40 bytes below 2^32 and still fits.
  EXPECT_EQ(matlab::lib::element_size(8, 268'435'450), 48u + 8 + 16u * 268'435'450);
  // Here the samples alone take 16 x 2^28 = 2^32 bytes, one more than the size field can hold.
  EXPECT_FALSE(matlab::lib::element_size(5, 268'435'456).has_value());
  EXPECT_FALSE(matlab::lib::element_size(std::uint64_t{1} << 32, 0).has_value());
  // 16 x 2^60 is 2^64, which would wrap to 0 in 64 bits and look small. The sample count is
  // therefore tested against the limit before the multiplication.
  EXPECT_FALSE(matlab::lib::element_size(1, std::uint64_t{1} << 60).has_value());
}

TEST(MatWriter, UniqueNamesInFileOrder) {
  const std::vector<std::vector<std::string>> inputs = {
      {"Speed", "Speed", "Speed"},
      {"A_1", "A", "A"},
      {"Engine Speed", "Engine-Speed", "2x"},
  };
  // Names are made unique after the mapping, so "Engine Speed" and "Engine-Speed" collide. In the
  // second set the last "A" cannot become "A_1", which an earlier channel already has, and moves
  // on to "A_2".
  const std::vector<std::vector<std::string>> wants = {
      {"Speed", "Speed_1", "Speed_2"},
      {"A_1", "A", "A_2"},
      {"Engine_Speed", "Engine_Speed_1", "_2x"},
  };
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    auto store = memory_store();
    for (const auto& n : inputs[k]) add_channel(store, n, {{0.0, 1.0}});
    std::string file;
    auto out = memory_writer(file);
    ASSERT_TRUE(write_mat(out, store, "", fx::ExportProgress{}).has_value());
    EXPECT_EQ(element_names(file), wants[k]);
  }
}

TEST(MatWriter, ChannelOrderAndProgress) {
  auto store = memory_store();
  add_channel(store, "zero", {{0.0, 0.0}});
  add_channel(store, "one", {{0.0, 1.0}});
  add_channel(store, "two", {{0.0, 2.0}});
  // The order also selects: channel 1 is not listed and is left out of the file.
  store.order = std::vector<std::size_t>{2, 0};
  std::vector<std::string> events;
  fx::ExportProgress progress([&](const fx::ProgressEvent& e) {
    if (auto* p = std::get_if<fx::Percent>(&e)) events.push_back(std::to_string(p->value));
    if (auto* s = std::get_if<fx::Stage>(&e)) events.push_back(s->text);
  });
  std::string file;
  auto out = memory_writer(file);
  ASSERT_TRUE(write_mat(out, store, "", progress).has_value());
  EXPECT_EQ(element_names(file), (std::vector<std::string>{"two", "zero"}));
  // The first 0 comes before the stage text. Each element then reports i x 100 / 2 once it is
  // written, giving 0 and 50, and 100 follows after the last one.
  EXPECT_EQ(events, (std::vector<std::string>{"0", "Writing Matlab data...", "0", "50", "100"}));
}

TEST(MatWriter, OrderOutsideTheStoreFails) {
  auto store = memory_store();
  add_channel(store, "zero", {{0.0, 0.0}});
  // The store has only channel 0. The whole order is checked before an element is planned, so a
  // bad index later in the list would also keep every element out of the file.
  store.order = std::vector<std::size_t>{3};
  std::string file;
  auto out = memory_writer(file);
  auto r = write_mat(out, store, "", fx::ExportProgress{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, fx::IoErrorKind::InvalidInput);
}

TEST(MatWriter, SpilledColumnsStreamTheirValues) {
  testkit::TempDir dir;
  fd::ChannelStore store;
  store.spill_folder = dir.path();
  std::vector<std::pair<double, double>> samples;
  // This makes 10,000 doubles, far below the 2^18 that bring in the workers, so the spilled
  // columns are streamed on the calling thread.
  for (int i = 0; i < 5000; ++i) samples.push_back({i * 0.01, i * 2.0});
  add_channel(store, "Big", samples);
  ASSERT_TRUE(store.channels[0].times.is_spilled());
  std::string file;
  auto out = memory_writer(file);
  ASSERT_TRUE(write_mat(out, store, "", fx::ExportProgress{}).has_value());
  // Header, element tag, the 40 bytes up to the name, the padded name "Big" and the data tag: the
  // first time stamp is at byte 192.
  const std::size_t data = 128 + 8 + 40 + 8 + 8;
  ASSERT_EQ(file.size(), data + 16 * 5000);
  EXPECT_EQ(f64_at(file, data + 8 * 4999), 49.99);
  EXPECT_EQ(f64_at(file, data + 8 * 5000 + 8 * 1234), 2468.0);
}

TEST(MatWriter, CancelledExportFails) {
  auto store = memory_store();
  add_channel(store, "Speed", {{0.0, 1.0}});
  fx::ExportCancel cancel;
  std::string file;
  auto out = memory_writer(file, cancel);
  // The flag is set on the test's own object after the writer was given its copy, so the two have
  // to share one state.
  cancel.set();
  auto r = write_mat(out, store, "", fx::ExportProgress{});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is_cancelled());

  // A recording conversion has no cancel test of its own at the end.
  auto store2 = memory_store();
  add_channel(store2, "Speed", {{0.0, 1.0}});
  std::string file2;
  auto plain = memory_writer(file2);
  EXPECT_TRUE(write_mat(plain, store2, "", fx::ExportProgress{}, matlab::lib::CancelCheck::None).has_value());
  EXPECT_EQ(file2.size(), 128u + 8 + 48 + 8 + 16);
}

// A store as an extraction leaves it: columns spilled to shared files, the
// first ones held in memory within a small budget, two channels sharing one
// time column, samples enough for the writer's workers.
struct BigStore {
  // Declared before the store so that it is destroyed after it: the columns let go of their spill
  // files before the folder is removed.
  testkit::TempDir dir;
  fd::ChannelStore store;
  // Five channels of 60,000 time and value pairs make 600,000 doubles, above the 2^18 = 262,144
  // from which write_mat uses workers. Fewer than 26,215 samples would leave the threaded tests on
  // the calling thread. The checks inside are EXPECT because a constructor cannot use ASSERT.
  explicit BigStore(unsigned threads, std::size_t budget = 256 * 1024, int samples = 60'000) {
    store.spill_folder = dir.path();
    store.memory_budget = std::make_shared<fd::column::MemoryBudget>(fd::column::MemoryBudget{budget});
    store.threads = threads;
    auto group = fd::add_time_group(store);
    EXPECT_TRUE(group.has_value());
    for (int k = 0; k < 5; ++k) {
      auto index = fd::add_column(store, static_cast<std::uint64_t>(k), "Signal " + std::to_string(k), "");
      EXPECT_TRUE(index.has_value());
      if (k >= 3) {
        EXPECT_TRUE(fd::join_time_group(store.channels[*index], *group).has_value());
      }
    }
    for (int i = 0; i < samples; ++i) {
      for (int k = 0; k < 5; ++k) {
        // Channels 3 and 4 share one time column, so both must get exactly the same time stamps.
        // The others get an offset and a small ripple of their own, which makes a mixed-up column
        // visible in the bytes.
        const double t = k >= 3 ? i * 0.001 : i * 0.001 + k * 1e-4 + (i % 7) * 1e-6;
        // At i = 0 the sine is 0, so a channel's first value is its own number k. The tests rely
        // on this when they read a column again from its start.
        const double v = std::sin(0.01 * i * (k + 1)) * 1000.0 + k;
        EXPECT_TRUE(fd::append_sample(store.channels[static_cast<std::size_t>(k)], t, v, fd::kNaN).has_value());
      }
    }
    EXPECT_TRUE(fd::settle_time_groups(store).has_value());
  }
};

// Takes the store by non-const reference because writing moves the columns' read positions. After
// a failure it still returns the bytes written so far, so callers compare sizes first.
std::string mat_of(BigStore& big) {
  std::string file;
  auto out = memory_writer(file);
  auto r = write_mat(out, big.store, "hdr", fx::ExportProgress{});
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return file;
}

// The columns unpacked on worker threads make the same file as on the
// calling thread alone: elements in order, held and spilled columns, a
// shared time column written once per member.
TEST(MatWriter, WorkersWriteTheSameBytes) {
  BigStore alone(1);
  const std::string want = mat_of(alone);
  // "Signal_0" is exactly 8 bytes and needs no fill: 8 + 48 + 8 = 64 bytes surround the data, and
  // an element takes 960,064.
  constexpr std::size_t kElement = 64 + 16 * 60'000u;  // tag, flags, sizes, name, data tag, data
  ASSERT_EQ(want.size(), 128 + 5 * kElement);
  ASSERT_TRUE(alone.store.channels[0].values.is_spilled());
  EXPECT_EQ(element_names(want), (std::vector<std::string>{"Signal_0", "Signal_1", "Signal_2", "Signal_3", "Signal_4"}));
  const std::size_t last = 128 + 4 * kElement + 64;
  EXPECT_EQ(f64_at(want, last + 8 * 59'999), 59.999);
  EXPECT_EQ(f64_at(want, last + 8 * 60'000 + 8 * 100), std::sin(0.01 * 100 * 5) * 1000.0 + 4);
  // The calling thread writes, so 2 threads mean a single worker. With 16, up to 15 workers are
  // asked for, but no more are started than there are pieces to unpack.
  for (const unsigned threads : {2u, 3u, 16u}) {
    BigStore shared(threads);
    const std::string got = mat_of(shared);
    ASSERT_EQ(got.size(), want.size()) << threads;
    // Compared as a bool so that a mismatch reports the thread count instead of printing two files
    // of 4.8 MB.
    EXPECT_TRUE(got == want) << threads;
    // The columns are left readable from their start.
    auto first = shared.store.channels[4].values.next_value();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, 4.0);
  }
}

// Columns whose packed values the store still holds in memory unpack on
// the workers too, several pieces of a column each, into the same file as
// on the calling thread alone, and stay readable from their start.
TEST(MatWriter, HeldColumnsUnpackOnTheWorkers) {
  constexpr int kSamples = 200'000;  // columns of a few pieces each
  BigStore alone(1, 256 * 1024, kSamples);
  const std::string want = mat_of(alone);
  for (const unsigned threads : {2u, 5u}) {
    // Even as plain doubles, the five value columns and four separate time columns take 14.4 MB,
    // well below 64 MiB, so they stay in memory. The reference file above comes from a store with
    // the small budget, so held and spilled columns are compared as well.
    BigStore held(threads, std::size_t{64} << 20, kSamples);
    for (fd::StoreChannel& c : held.store.channels) {
      ASSERT_TRUE(c.values.rewind());
      // The writer asks for held pieces when a column has no spilled ones. At least two per column
      // means that a column's pieces have to be put back in order.
      ASSERT_GE(c.values.held_pieces(65'536).size(), 2u);  // nothing of it in a file
    }
    const std::string got = mat_of(held);
    ASSERT_EQ(got.size(), want.size()) << threads;
    EXPECT_TRUE(got == want) << threads;
    auto first = held.store.channels[2].values.next_value();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, 2.0);
  }
}

// A spill file that lost its end fails the file with the reader's error,
// with workers as without; the workers end with it. Cut alone, the reading
// runs out of the file; written past the cut afterwards, the lost bytes
// read as zeros and the reading finds the loss, whether the cut is inside
// the columns or at the file's last byte (the end of the last value).
TEST(MatWriter, WorkersReportAShortSpillFile) {
  struct Damage {
    const char* name;
    bool last_byte;  // else at half the file
    bool written_past;
    const char* error;
  };
  const Damage damages[] = {
      {"cut at half", false, false, "failed to fill whole buffer"},
      {"cut at half, then written past", false, true, "the spill file lost values written to it"},
      {"last byte cut, then written past", true, true, "the spill file lost values written to it"},
  };
  for (const Damage& d : damages) {
    // One thread takes the path without workers; four give three workers. Both must end in the
    // same error.
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(d.name) + ", " + std::to_string(threads) + " threads");
      BigStore big(threads);
      // Every buffer in the file first.
      for (fd::StoreChannel& c : big.store.channels) {
        ASSERT_TRUE(c.values.rewind());
        ASSERT_TRUE(fd::time_column(c).rewind());
      }
      const auto fds = store_test::spill_fds(big.dir.path());
      ASSERT_FALSE(fds.empty());
      for (const int fd : fds) {
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        // Cuts through the store's own open descriptors, after the rewinds above, so the loss hits
        // values the store counts as written.
        ASSERT_EQ(::ftruncate(fd, d.last_byte ? st.st_size - 1 : st.st_size / 2), 0);
        const std::uint8_t past = 0xA5;
        if (d.written_past) {
          // Writes one byte just past the old end. A 1000-byte file cut to 500 becomes 1001 bytes
          // long with zeros from 500 to 999, so a check of the file's length alone would miss the
          // loss.
          ASSERT_EQ(::pwrite(fd, &past, 1, st.st_size), 1);
        }
      }
      std::string file;
      auto out = memory_writer(file);
      auto r = write_mat(out, big.store, "", fx::ExportProgress{});
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, fx::IoErrorKind::UnexpectedEof);
      // The kind is UnexpectedEof in all cases; only the text tells a file that ends early from
      // one with lost values.
      EXPECT_EQ(r.error().text(), d.error);
    }
  }
}

// An export cancelled while the workers unpack stops at the next write.
TEST(MatWriter, CancelWhileWorkersUnpack) {
  BigStore big(4);
  fx::ExportCancel cancel;
  std::string file;
  std::size_t seen = 0;
  auto out = memory_writer(file, cancel);
  fx::ExportProgress progress([&](const fx::ProgressEvent& e) {
    // The first Percent comes before any element, so the fourth follows the third element (0, 0,
    // 20, 40). Two elements are still to be written, and the next write meets the cancel flag.
    if (std::holds_alternative<fx::Percent>(e) && ++seen == 4) cancel.set();
  });
  auto r = write_mat(out, big.store, "", progress);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is_cancelled());
  // Shorter than the complete file, so the cancel took effect during the writing and not only in
  // the test after the last channel. The workers are joined before write_mat returns, so none
  // still reads the store here.
  EXPECT_LT(file.size(), 128 + 5 * (64 + 16 * 60'000u));
}

}  // namespace

