#include "grobuf/shared_value.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <type_traits>
#include <variant>
#include <vector>

namespace grobuf::codec {

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool identical_items(const std::vector<GroValue>& a, const std::vector<GroValue>& b) {
  return std::ranges::equal(a, b, [](const GroValue& x, const GroValue& y) { return identical(x, y); });
}

bool identical_boxes(const BoxedValue& a, const BoxedValue& b) {
  // A moved-from box holds nothing.
  const GroValue* pa = a.operator->();
  const GroValue* pb = b.operator->();
  if (!pa || !pb) return !pa && !pb;
  return identical(*pa, *pb);
}

template <class T>
bool identical_alternative(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, Object>) {
    return std::ranges::equal(a.members, b.members, [](const Member& x, const Member& y) {
      return x.hash == y.hash && identical(x.value, y.value);
    });
  } else if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Tuple>) {
    return identical_items(a.items, b.items);
  } else if constexpr (std::is_same_v<T, Dictionary>) {
    return std::ranges::equal(a.pairs, b.pairs, [](const Pair& x, const Pair& y) {
      return identical(x.key, y.key) && identical(x.value, y.value);
    });
  } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
    return identical_boxes(a.first, b.first) && identical_boxes(a.second, b.second);
  } else if constexpr (std::is_same_v<T, Single> || std::is_same_v<T, Double>) {
    return same_bits(a.value, b.value);
  } else if constexpr (std::is_same_v<T, SingleArray> || std::is_same_v<T, DoubleArray>) {
    return std::ranges::equal(a.items, b.items, [](auto x, auto y) { return same_bits(x, y); });
  } else {
    // Integers, texts, byte groups, enum hashes, booleans and custom bytes:
    // their equality is already exact.
    return a == b;
  }
}

}  // namespace

bool identical(const GroValue& a, const GroValue& b) {
  if (&a == &b) return true;
  const auto& vb = b.data();
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T* y = std::get_if<T>(&vb);
        return y != nullptr && identical_alternative(x, *y);
      },
      a.data());
}

GroValue& SharedValue::own() {
  if (tree_.use_count() > 1) {
    tree_ = std::make_shared<GroValue>(std::as_const(*tree_));
  } else {
    // The last other holder may have just let go on another thread; what it
    // did with the tree happens before this copy changes it. (The thread
    // sanitizer cannot model fences; its builds go without.)
#if !defined(__SANITIZE_THREAD__)
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
  }
  return *tree_;
}

bool identical(const SharedValue& a, const SharedValue& b) {
  if (a.shares(b)) return true;
  if (!a || !b) return false;
  return identical(*a, *b);
}

}  // namespace grobuf::codec
