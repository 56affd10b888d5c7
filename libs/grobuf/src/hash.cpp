#include "grobuf/hash.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "utf16.hpp"

namespace grobuf::hash {

namespace {

// Knuth's subtractive generator with the constants and seeding the published
// GroBuf hash was built with. Arithmetic is signed 32-bit with wrap-around,
// done in unsigned to keep the wrap well defined.
class SubtractiveGenerator {
 public:
  explicit SubtractiveGenerator(std::int32_t seed) {
    constexpr std::int32_t kMSeed = 161803398;
    std::int32_t mj = wrap_sub(kMSeed, seed);
    s_[55] = mj;
    std::int32_t mk = 1;
    for (int i = 1; i < 55; ++i) {
      const int ii = (21 * i) % 55;
      s_[ii] = mk;
      mk = wrap_sub(mj, mk);
      if (mk < 0) mk = wrap_add(mk, kMBig);
      mj = s_[ii];
    }
    for (int pass = 0; pass < 4; ++pass) {
      for (int i = 1; i < 56; ++i) {
        s_[i] = wrap_sub(s_[i], s_[1 + (i + 30) % 55]);
        if (s_[i] < 0) s_[i] = wrap_add(s_[i], kMBig);
      }
    }
  }

  std::int32_t sample() {
    if (++inext_ >= 56) inext_ = 1;
    if (++inextp_ >= 56) inextp_ = 1;
    std::int32_t r = wrap_sub(s_[inext_], s_[inextp_]);
    if (r == kMBig) --r;
    if (r < 0) r = wrap_add(r, kMBig);
    s_[inext_] = r;
    return r;
  }

 private:
  static constexpr std::int32_t kMBig = 2147483647;
  static std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  }
  static std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }

  std::array<std::int32_t, 56> s_{};
  int inext_ = 0;
  int inextp_ = 21;
};

using Table = std::array<std::uint64_t, kTableRows * kTableColumns>;

const Table& table() {
  // Built on first use under a once-initialisation; later calls only read.
  static const std::unique_ptr<const Table> built = [] {
    auto t = std::make_unique<Table>();
    SubtractiveGenerator gen(314159265);
    for (auto& entry : *t) {
      const auto s1 = static_cast<std::uint64_t>(gen.sample());
      const auto s2 = static_cast<std::uint64_t>(gen.sample());
      const auto s3 = static_cast<std::uint64_t>(gen.sample());
      entry = (s1 & 0xFFFFFF) | ((s2 & 0xFFFFFF) << 24) | (s3 << 48);
    }
    return std::unique_ptr<const Table>(std::move(t));
  }();
  return *built;
}

}  // namespace

std::span<const std::uint64_t, kTableRows * kTableColumns> name_hash_table() { return table(); }

std::expected<std::uint64_t, codec::GroBufError> hash_name(std::string_view name) {
  const Table& t = table();
  std::uint64_t h = 0;
  std::size_t j = 0;
  bool too_long = false;
  detail::for_each_utf16_unit(name, [&](char16_t c) {
    if (j >= kMaxNameUnits) {
      too_long = true;
      return;
    }
    const std::size_t row = 2 * j * kTableColumns;
    h ^= t[row + (c & 0xFF)] ^ t[row + kTableColumns + (c >> 8)];
    ++j;
  });
  if (too_long) {
    return std::unexpected(codec::GroBufError::Message{"GroBuf cannot hash names longer than " +
                                                       std::to_string(kMaxNameUnits) + " code units"});
  }
  return h;
}

std::uint64_t member_hash(MemberName name) {
  // The length was checked when the name was compiled, so this cannot fail.
  return *hash_name(name.text());
}

}  // namespace grobuf::hash
