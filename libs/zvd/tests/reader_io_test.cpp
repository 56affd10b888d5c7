#include <gtest/gtest.h>

#include <random>

#include "testkit/temp_dir.hpp"
#include "zvd/reader/io.hpp"

namespace zvd::reader {
namespace {

// The file reader (with its 256 KiB buffer) and the memory reader give the
// same bytes and positions for the same reads and seeks.
TEST(ByteReader, FileAndMemoryAgree) {
  Bytes data(700000);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  testkit::TempDir dir;
  const auto path =
      dir.write("data.bin", std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  auto file = open_source(LogSource::file(path));
  auto mem = open_source(LogSource::memory(data));
  ASSERT_TRUE(file);
  ASSERT_TRUE(mem);

  struct Op {
    char what;  // r read, s seek start, e seek end, d seek relative
    std::int64_t n;
  } ops[] = {{'r', 100},    {'r', 300000}, {'d', -50},    {'r', 512},   {'s', 262100},
             {'r', 1000},   {'e', -512},   {'r', 4096},   {'r', 10},    {'s', 5},
             {'r', 600000}, {'s', 800000}, {'r', 16},     {'d', -800000}, {'r', 8}};
  for (const auto& op : ops) {
    if (op.what == 'r') {
      Bytes a(static_cast<std::size_t>(op.n)), b(static_cast<std::size_t>(op.n));
      std::size_t na = 0, nb = 0;
      // Fill as far as the data goes.
      for (;;) {
        auto n = file->read(std::span(a).subspan(na));
        ASSERT_TRUE(n);
        if (*n == 0) break;
        na += *n;
      }
      for (;;) {
        auto n = mem->read(std::span(b).subspan(nb));
        ASSERT_TRUE(n);
        if (*n == 0) break;
        nb += *n;
      }
      ASSERT_EQ(na, nb) << op.n;
      EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(na), b.begin()));
    } else {
      auto seek = [&op](ByteReader& r) {
        if (op.what == 's') return r.seek_start(static_cast<std::uint64_t>(op.n));
        if (op.what == 'e') return r.seek_end(op.n);
        return r.seek_relative(op.n);
      };
      auto a = seek(*file);
      auto b = seek(*mem);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) {
        EXPECT_EQ(*a, *b);
      }
    }
    EXPECT_EQ(*file->position(), *mem->position());
  }
  // Before the start is refused; exact reads past the end fail.
  ASSERT_TRUE(mem->seek_start(0));
  EXPECT_FALSE(mem->seek_relative(-1));
  ASSERT_TRUE(file->seek_end(-3));
  std::uint8_t four[4];
  auto e = file->read_exact(four);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, IoKind::UnexpectedEnd);
  EXPECT_EQ(open_source(LogSource::file(dir / "missing")).error().kind, IoKind::NotFound);
}

}  // namespace
}  // namespace zvd::reader
