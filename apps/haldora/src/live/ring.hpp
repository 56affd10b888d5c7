#pragma once
// A double-ended ring read by logical position: entries are appended at the
// back and taken from the front. Its storage grows like a vector until the
// owner's bound is reached and is then reused in place, so a full ring
// moves no memory and allocates nothing per entry.

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace haldora::live {

template <class T>
class Ring {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  T& operator[](std::size_t i) { return slots_[slot(i)]; }
  const T& operator[](std::size_t i) const { return slots_[slot(i)]; }
  T& front() { return slots_[head_]; }
  const T& front() const { return slots_[head_]; }
  T& back() { return (*this)[count_ - 1]; }
  const T& back() const { return (*this)[count_ - 1]; }

  void push_back(T value) {
    if (count_ < slots_.size()) {
      slots_[slot(count_)] = std::move(value);
    } else {
      // Storage full: lay the entries out in order and let the vector grow.
      std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
      head_ = 0;
      slots_.push_back(std::move(value));
    }
    ++count_;
  }

  template <class... Args>
  void emplace_back(Args&&... args) {
    push_back(T{std::forward<Args>(args)...});
  }
  void pop_front() { (void)take_front(); }

  // The entries in order as the two contiguous pieces of the storage (the
  // second empty while the ring does not wrap).
  std::pair<std::span<const T>, std::span<const T>> slices() const {
    const std::size_t first = std::min(count_, slots_.size() - head_);
    return {std::span<const T>(slots_.data() + head_, first),
            std::span<const T>(slots_.data(), count_ - first)};
  }

  // The front entry, moved out; its slot is reused by a later push.
  T take_front() {
    T value = std::move(slots_[head_]);
    head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
    --count_;
    return value;
  }

  void clear() {
    slots_.clear();
    head_ = 0;
    count_ = 0;
  }

  template <class F>
  void for_each(F&& f) {
    for (std::size_t i = 0; i < count_; ++i) f((*this)[i]);
  }
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < count_; ++i) f((*this)[i]);
  }

 private:
  std::size_t slot(std::size_t i) const {
    const std::size_t at = head_ + i;
    return at < slots_.size() ? at : at - slots_.size();
  }

  std::vector<T> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace haldora::live
