// Memory taken while decoding hostile buffers, counted by replacing the
// global allocation functions of this test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "grobuf/codec.hpp"
#include "testkit/grobuf_bytes.hpp"

// The sanitizers bring their own allocator, which must not be replaced; the
// count is taken in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
#define GROBUF_COUNT_ALLOCATIONS 0
#else
#define GROBUF_COUNT_ALLOCATIONS 1
#endif

namespace {
thread_local bool g_counting = false;
thread_local std::size_t g_allocated = 0;
}  // namespace

#if GROBUF_COUNT_ALLOCATIONS
// Kept out of line so that the compiler does not pair the malloc inside one
// with the free inside the other at the call sites.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (g_counting) g_allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

namespace gc = grobuf::codec;

std::size_t allocated_while_decoding(const std::vector<std::uint8_t>& bytes) {
  g_allocated = 0;
  g_counting = true;
  auto v = gc::from_bytes(bytes);
  g_counting = false;
  EXPECT_FALSE(v);
  return g_allocated;
}

TEST(DecodingMemory, DamagedCountsReserveOnlyWhatIsRead) {
  if (!GROBUF_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under the sanitizers";
  constexpr std::size_t kItems = 1 << 18;
  // One array claiming 2^32 - 1 elements over 256 KiB of one-byte elements.
  testkit::GroBytes flat;
  flat.u8(gc::type_code::Array).u32(4 + kItems).u32(0xFFFFFFFF);
  for (std::size_t i = 0; i < kItems; ++i) flat.u8(0);
  const std::size_t read_cost = kItems * sizeof(gc::GroValue);
  EXPECT_LT(allocated_while_decoding(flat), 3 * read_cost);

  // The same bytes under 64 nested arrays that all claim 2^32 - 1 elements:
  // the levels share the bytes, so room for them must not be reserved 64 times.
  testkit::GroBytes nested;
  for (int level = 0; level < 64; ++level) nested.begin(gc::type_code::Array).u32(0xFFFFFFFF);
  for (std::size_t i = 0; i < kItems; ++i) nested.u8(0);
  for (int level = 0; level < 64; ++level) nested.end();
  EXPECT_LT(allocated_while_decoding(nested), 4 * read_cost);
}

}  // namespace
