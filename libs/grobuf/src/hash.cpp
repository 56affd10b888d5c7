#include "grobuf/hash.hpp"

#include <algorithm>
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
  grobuf::detail::for_each_utf16_unit(name, [&](char16_t c) {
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

namespace detail {

namespace {
std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p *= 2;
  return p;
}
}  // namespace

NameHashMemo::NameHashMemo(std::size_t slots)
    : mask_(power_of_two_at_least(slots) - 1), slots_(std::make_unique<std::atomic<const Entry*>[]>(mask_ + 1)) {
  for (std::size_t i = 0; i <= mask_; ++i) slots_[i].store(nullptr, std::memory_order_relaxed);
}

NameHashMemo::~NameHashMemo() {
  for (std::size_t i = 0; i <= mask_; ++i) delete slots_[i].load(std::memory_order_acquire);
}

std::expected<std::uint64_t, codec::GroBufError> NameHashMemo::hash(std::string_view text, std::uint64_t key) {
  return lookup(text, key, nullptr);
}

std::uint64_t NameHashMemo::hash(MemberName name) {
  // A MemberName is short enough to hash, so this cannot fail.
  return *lookup(name.text(), name.key(), name.text().data());
}

std::expected<std::uint64_t, codec::GroBufError> NameHashMemo::lookup(std::string_view text, std::uint64_t key,
                                                                      const char* constant_text) {
  const std::size_t first = first_slot(key, mask_ + 1);
  const std::size_t probes = std::min(kProbes, mask_ + 1);
  std::unique_ptr<Entry> fresh;  // built at most once, when the name is new
  for (std::size_t n = 0; n < probes; ++n) {
    std::atomic<const Entry*>& slot = slots_[(first + n) & mask_];
    const Entry* held = slot.load(std::memory_order_acquire);
    if (held == nullptr) {
      if (!fresh) {
        auto h = hash_name(text);
        if (!h) return h;
        fresh = std::make_unique<Entry>(Entry{key, *h, std::string(text), constant_text});
      }
      // Another thread may fill the slot first; then `held` is its entry,
      // which may be this very name.
      if (slot.compare_exchange_strong(held, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
        return fresh.release()->hash;
      }
    }
    // Equal constant texts at one address are the same name.
    if (constant_text != nullptr && held->constant_text == constant_text && held->text.size() == text.size()) {
      return held->hash;
    }
    if (held->key == key && held->text == text) return held->hash;
  }
  // Every slot looked at holds another name.
  if (fresh) return fresh->hash;
  return hash_name(text);
}

std::size_t NameHashMemo::size() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i <= mask_; ++i) n += slots_[i].load(std::memory_order_acquire) != nullptr ? 1 : 0;
  return n;
}

NameHashMemo& member_hash_memo() {
  // Never destroyed: names may still be hashed while other statics are torn
  // down at exit.
  static NameHashMemo* const memo = new NameHashMemo(kMemberHashSlots);
  return *memo;
}

}  // namespace detail

std::uint64_t member_hash(MemberName name) {
  return detail::member_hash_memo().hash(name);
}

}  // namespace grobuf::hash
