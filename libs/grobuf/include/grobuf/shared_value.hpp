#pragma once
// A large stored GroBuf value that copies share, and a byte-exact test of
// two values without encoding them.
//
// An object read from a project archive can hold hundreds of thousands of
// nodes; copying, comparing and releasing such a tree node by node costs
// tens of milliseconds each time. `SharedValue` behaves like an optional,
// deep-copied `GroValue`, but its copies share one tree until one of them is
// changed through a non-const access, which then first gives that copy a
// tree of its own. Copying and releasing are then constant time, and two
// copies of one value are seen to be identical without a walk.

#include <memory>
#include <optional>
#include <utility>

#include "grobuf/codec.hpp"

namespace grobuf::codec {

// True when the two values are the same tree in every detail that reaches
// their byte form: alternatives, member hashes and order, texts, byte
// arrays, and every floating-point number bit for bit (0 and -0 differ; a
// NaN matches the same NaN). Identical values encode to identical bytes;
// false says only that the trees differ somewhere.
bool identical(const GroValue& a, const GroValue& b);

class SharedValue {
 public:
  SharedValue() = default;
  SharedValue(std::nullopt_t) {}  // NOLINT: implicit on purpose, as for std::optional
  SharedValue(GroValue value)     // NOLINT: implicit on purpose
      : tree_(std::make_shared<GroValue>(std::move(value))) {}

  explicit operator bool() const { return tree_ != nullptr; }
  bool has_value() const { return tree_ != nullptr; }
  void reset() { tree_.reset(); }

  // Reading never copies. Only on a held value.
  const GroValue& operator*() const { return *tree_; }
  const GroValue* operator->() const { return tree_.get(); }
  // Changing access: a tree that other copies still hold is copied first,
  // so a change never shows through another copy. Only on a held value.
  GroValue& operator*() { return own(); }
  GroValue* operator->() { return &own(); }

  // Both hold the same tree (so both are certainly identical), or neither
  // holds a value.
  bool shares(const SharedValue& other) const { return tree_ == other.tree_; }

  // As the values compare (GroValue's equality: floats by value).
  friend bool operator==(const SharedValue& a, const SharedValue& b) {
    if (!a.tree_ || !b.tree_) return !a.tree_ && !b.tree_;
    return *a.tree_ == *b.tree_;
  }

 private:
  GroValue& own();

  std::shared_ptr<GroValue> tree_;
};

// Both absent, or both held and identical as above; a shared tree is not
// walked.
bool identical(const SharedValue& a, const SharedValue& b);

}  // namespace grobuf::codec
