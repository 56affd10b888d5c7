/*
 * Compares gc::identical with the encoded bytes and with operator==, then follows a SharedValue
 * through copying, changing and resetting. The table runs identical in both argument orders and
 * requires the same answer from to_bytes. The sharing test changes a copy through non-const access
 * and uses addresses and contents to tell when the tree splits.
 */
#include "grobuf/shared_value.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace gc = grobuf::codec;

namespace {

gc::GroValue object(std::vector<gc::Member> members) { return gc::Object{std::move(members)}; }

// An object such as a stored record: a name, a limit, a list.
gc::GroValue record(double limit, gc::GroValue extra = gc::Empty{}) {
  // The text must stay at index 0 and the limit at index 1, because the sharing test changes them
  // through members[0] and members[1]. The member for extra exists even when it holds Empty.
  return object({{1, gc::String{u"value_1"}},
                 {2, gc::Double{limit}},
                 {3, gc::Array{{gc::UInt32{7}, object({{4, gc::Single{1.5F}}})}}},
                 {5, std::move(extra)}});
}

gc::GroValue offset(gc::GroValue first, gc::GroValue second) {
  return gc::DateTimeOffset{gc::BoxedValue(std::move(first)), gc::BoxedValue(std::move(second))};
}

// Identical exactly when the byte forms are: the test checks both.
TEST(Identical, FollowsTheByteForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    gc::GroValue a;
    gc::GroValue b;
    bool same;
  };
  // Zero and minus zero are equal as numbers but differ in the sign bit, so they are not
  // identical. The same NaN is identical to itself although NaN == NaN is false.
  const Case cases[] = {
      {"equal records", record(1000.0), record(1000.0), true},
      {"limit 0 and -0", record(0.0), record(-0.0), false},
      {"the same NaN", record(nan), record(nan), true},
      {"NaNs of other payloads", gc::Double{nan}, gc::Double{std::bit_cast<double>(0x7FF8000000000001ULL)}, false},
      {"single 0 and -0 deep inside", record(1.0, gc::Single{0.0F}), record(1.0, gc::Single{-0.0F}), false},
      {"double arrays with 0 and -0", gc::DoubleArray{{1.0, 0.0}}, gc::DoubleArray{{1.0, -0.0}}, false},
      {"single arrays alike", gc::SingleArray{{1.0F, -0.0F}}, gc::SingleArray{{1.0F, -0.0F}}, true},
      {"member hash", object({{1, gc::UInt8{1}}}), object({{2, gc::UInt8{1}}}), false},
      {"member order", object({{1, gc::UInt8{1}}, {2, gc::UInt8{2}}}), object({{2, gc::UInt8{2}}, {1, gc::UInt8{1}}}),
       false},
      {"a member more", object({{1, gc::UInt8{1}}}), object({{1, gc::UInt8{1}}, {1, gc::UInt8{1}}}), false},
      {"same number, other width", gc::UInt8{1}, gc::UInt16{1}, false},
      {"texts", gc::String{u"a"}, gc::String{u"b"}, false},
      {"dictionary values", gc::Dictionary{{{gc::String{u"k"}, gc::Double{0.0}}}},
       gc::Dictionary{{{gc::String{u"k"}, gc::Double{-0.0}}}}, false},
      {"tuples alike", gc::Tuple{{gc::Double{2.0}, gc::String{u"x"}}}, gc::Tuple{{gc::Double{2.0}, gc::String{u"x"}}},
       true},
      {"date offsets", offset(gc::DateTimeNew{5}, gc::Int16{60}), offset(gc::DateTimeNew{5}, gc::Int16{-60}), false},
      {"date offsets alike", offset(gc::DateTimeNew{5}, gc::Int16{60}), offset(gc::DateTimeNew{5}, gc::Int16{60}),
       true},
      {"custom codes", gc::Custom{254, {1}}, gc::Custom{255, {1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(gc::identical(c.a, c.b), c.same);
    EXPECT_EQ(gc::identical(c.b, c.a), c.same);
    EXPECT_EQ(gc::to_bytes(c.a) == gc::to_bytes(c.b), c.same);
  }
  // Value equality takes 0 for -0; the byte form does not.
  EXPECT_EQ(record(0.0), record(-0.0));
}

TEST(Identical, MovedFromBoxes) {
  gc::GroValue a = offset(gc::Int16{1}, gc::Int16{2});
  gc::GroValue b = offset(gc::Int16{1}, gc::Int16{2});
  // Moving the box out leaves a.first without a value while b.first still has one, so they differ
  // in either order. Once b is emptied the same way, they match again.
  gc::BoxedValue taken_a = std::move(a.get<gc::DateTimeOffset>()->first);
  EXPECT_FALSE(gc::identical(a, b));
  EXPECT_FALSE(gc::identical(b, a));
  gc::BoxedValue taken_b = std::move(b.get<gc::DateTimeOffset>()->first);
  EXPECT_TRUE(gc::identical(a, b));
}

TEST(SharedValue, CopiesShareUntilOneChanges) {
  gc::SharedValue original = record(0.0);
  // Built separately instead of copied, so it shares no tree with original and records what
  // original held before the change.
  const gc::SharedValue before = record(0.0);
  gc::SharedValue copy = original;
  EXPECT_TRUE(copy.shares(original));
  // as_const selects const access; non-const access can lead to a change, so it would split the
  // shared tree before the addresses are compared.
  EXPECT_EQ(&*std::as_const(copy), &*std::as_const(original));

  // Changing the copy gives it its own tree; the original stays as it was.
  copy->get<gc::Object>()->members[1].value = gc::Double{-0.0};
  EXPECT_FALSE(copy.shares(original));
  EXPECT_TRUE(gc::identical(original, before));
  EXPECT_FALSE(gc::identical(copy, original));
  EXPECT_EQ(copy, original);  // as values, -0 equals 0

  // A sole holder changes in place.
  const gc::GroValue* own = &*std::as_const(copy);
  (*copy).get<gc::Object>()->members[0].value = gc::String{u"renamed"};
  // copy has held its tree alone since the split, so a second change needs no new tree and the
  // address stays.
  EXPECT_EQ(&*std::as_const(copy), own);
  EXPECT_NE(copy, original);
}

TEST(SharedValue, BehavesAsAnOptional) {
  gc::SharedValue none = std::nullopt;
  gc::SharedValue held = gc::GroValue(gc::UInt8{3});
  EXPECT_FALSE(none);
  EXPECT_TRUE(held.has_value());
  EXPECT_NE(none, held);
  EXPECT_FALSE(gc::identical(none, held));
  // Two empty holders are identical, while an empty one never matches the held value above.
  EXPECT_TRUE(gc::identical(none, gc::SharedValue{}));
  EXPECT_EQ(held->get<gc::UInt8>()->value, 3);

  gc::SharedValue copy = held;
  // reset gives up only this holder's share; copy still keeps the value 3.
  held.reset();
  EXPECT_FALSE(held);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, gc::GroValue(gc::UInt8{3}));
  // Equal values in separate trees: equal and identical, though not shared.
  const gc::SharedValue other = gc::GroValue(gc::UInt8{3});
  EXPECT_FALSE(other.shares(copy));
  EXPECT_EQ(other, copy);
  EXPECT_TRUE(gc::identical(other, copy));
}

}  // namespace
