/*
 * Checks how codec values convert into C++ fields and how a record is written back over an earlier
 * stored object. The conversion tests call the converters directly; the reader tests wrap a value
 * in a one-member object and look at what lands in a preset field. The writing tests decode an
 * object with read_probe, change the record and compare the result of write_probe with an expected
 * object, so member order and stored types count as well as values. Members are found by name
 * hash, and the last test covers names that compete for one memo slot.
 */
#include "grobuf/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gc = grobuf::codec;
namespace gr = grobuf::records;
using gc::GroValue;
using grobuf::hash::member_hash;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

gc::Object object_with(GroValue v) { return gc::Object{{gc::Member{member_hash("F"), std::move(v)}}}; }

TEST(ValueConversions, ToBool) {
  struct Case {
    GroValue v;
    std::optional<bool> want;  // none: Expected "bool"
  };
  // A number is true when it differs from zero, and NaN does, so it counts as true. The type
  // matters more than the content: String "1" is an error, not true.
  const Case cases[] = {
      {gc::UInt8{2}, true},     {gc::Int8{0}, false},      {gc::Int64{-1}, true},
      {gc::UInt64{0}, false},   {gc::Single{0.0f}, false}, {gc::Double{0.5}, true},
      {gc::Double{kNaN}, true}, {gc::Boolean{true}, true}, {gc::String{u"1"}, std::nullopt},
      {gc::Empty{}, std::nullopt}, {gc::Enum{1}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gr::to_bool(c.v);
    if (c.want) {
      ASSERT_TRUE(r) << int(c.v.code());
      EXPECT_EQ(*r, *c.want) << int(c.v.code());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "expected bool, found " + std::string(gc::type_code_name(c.v.code())));
    }
  }
  EXPECT_EQ(gr::to_bool(gc::Custom{254, {}}).error().text(), "expected bool, found Reserved");
}

TEST(ValueConversions, ToF64) {
  struct Case {
    GroValue v;
    std::optional<double> want;
  };
  // UInt64 max is 2^64 - 1, which a double cannot hold, so it becomes 2^64. 2^53 + 1 lies halfway
  // between 9007199254740992 and 9007199254740994, and the tie goes to the even mantissa, the
  // lower one.
  const Case cases[] = {
      {gc::Int8{-128}, -128.0},
      {gc::UInt64{std::numeric_limits<std::uint64_t>::max()}, 18446744073709551616.0},
      {gc::Int64{(std::int64_t{1} << 53) + 1}, 9007199254740992.0},  // rounds to nearest
      {gc::Single{0.1f}, static_cast<double>(0.1f)},
      {gc::Double{-2.5}, -2.5},
      {gc::Boolean{true}, 1.0},
      {gc::UInt8{7}, 7.0},
      {gc::String{u"2"}, std::nullopt},
      {gc::DoubleArray{{1.0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gr::to_f64(c.v);
    if (c.want) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "expected double, found " + std::string(gc::type_code_name(c.v.code())));
    }
  }
}

TEST(ValueConversions, ToText) {
  // The surrogate pair for U+1F600 must come out as one four-byte UTF-8 sequence. The literal is
  // split before the e because a hex escape would otherwise take it as another digit.
  EXPECT_EQ(gr::to_text(gc::String{u"Gr\u00FC\u00DFe \U0001F600"}), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  // Unpaired surrogates become U+FFFD.
  EXPECT_EQ(gr::to_text(gc::String{u"a\xD800" u"b\xDC00"}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(gr::to_text(gc::Empty{}), std::nullopt);
  EXPECT_EQ(gr::to_text(gc::UInt8Array{{65}}), std::nullopt);
}

TEST(MemberReaders, UnsignedConversions) {
  struct Case {
    GroValue v;
    std::uint64_t u8, u16, u32, u64;  // expected after reading into a field preset to 77
  };
  // No converting case expects 77, so a field still holding it shows that the reader wrote
  // nothing; storing 0 for a refused type would be noticed.
  constexpr std::uint64_t keep = 77;
  // Integers keep their low bits, while floating values are truncated and clamped. Int32 70000
  // read into 16 bits gives 70000 - 65536 = 4464, but Double 1e9 gives 65535. Single 300.75
  // becomes 300, or 255 in 8 bits. 18446744073709549568 is 2^64 - 2048, the largest double below
  // 2^64, and must reach u64 exactly, whereas 1.9e19 is past the range and clamps.
  const Case cases[] = {
      {gc::Int32{70000}, 70000 & 0xFF, 4464, 70000, 70000},
      {gc::Double{1e9}, 255, 65535, 1000000000, 1000000000},
      {gc::Int8{-1}, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {gc::Int16{-2}, 0xFE, 0xFFFE, 0xFFFFFFFE, 0xFFFFFFFFFFFFFFFE},
      {gc::UInt64{0x123456789ABCDEF0}, 0xF0, 0xDEF0, 0x9ABCDEF0, 0x123456789ABCDEF0},
      {gc::Boolean{true}, 1, 1, 1, 1},
      {gc::Double{-5.0}, 0, 0, 0, 0},
      {gc::Double{kNaN}, 0, 0, 0, 0},
      {gc::Single{300.75f}, 255, 300, 300, 300},
      {gc::Double{1.9e19}, 255, 65535, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {gc::Double{18446744073709549568.0}, 255, 65535, 0xFFFFFFFF, 18446744073709549568u},
      {gc::Double{std::numeric_limits<double>::infinity()}, 255, 65535, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {gc::String{u"5"}, keep, keep, keep, keep},
      {gc::Empty{}, keep, keep, keep, keep},
      {gc::Enum{3}, keep, keep, keep, keep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.v.code()));
    const gc::Object o = object_with(c.v);
    std::uint8_t a = keep;
    std::uint16_t b = keep;
    std::uint32_t d = keep;
    std::uint64_t e = keep;
    gr::read_u8(o, "F", a);
    gr::read_u16(o, "F", b);
    gr::read_u32(o, "F", d);
    gr::read_u64(o, "F", e);
    EXPECT_EQ(a, c.u8);
    EXPECT_EQ(b, c.u16);
    EXPECT_EQ(d, c.u32);
    EXPECT_EQ(e, c.u64);
  }
}

TEST(MemberReaders, OtherFieldKinds) {
  struct Case {
    GroValue v;
    bool flag;                         // read_bool into false
    double number;                     // read_double into -1
    std::string text;                  // read_text into "def"
    std::optional<std::string> opt;    // read_optional_text into "def"
  };
  // Empty separates the two text readers: read_text keeps "def", while read_optional_text clears
  // its field. Other unsuitable types, such as UInt8 or Object, leave both untouched.
  const Case cases[] = {
      {gc::UInt8{2}, true, 2.0, "def", "def"},
      {gc::String{u"x"}, false, -1.0, "x", "x"},
      {gc::Empty{}, false, -1.0, "def", std::nullopt},
      {gc::Double{0.0}, false, 0.0, "def", "def"},
      {gc::Boolean{true}, true, 1.0, "def", "def"},
      {gc::Object{}, false, -1.0, "def", "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.v.code()));
    const gc::Object o = object_with(c.v);
    bool flag = false;
    double number = -1;
    std::string text = "def";
    std::optional<std::string> opt = "def";
    gr::read_bool(o, "F", flag);
    gr::read_double(o, "F", number);
    gr::read_text(o, "F", text);
    gr::read_optional_text(o, "F", opt);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(opt, c.opt);
  }
  // An absent member leaves every field alone.
  const gc::Object none;
  std::optional<std::string> opt = "def";
  gr::read_optional_text(none, "F", opt);
  EXPECT_EQ(opt, "def");
}

TEST(MemberLookup, TakesTheLastMemberWithTheHash) {
  const gc::Object o{{
      {member_hash("StartBit"), gc::UInt16{1}},
      {member_hash("Other"), gc::UInt16{2}},
      {member_hash("StartBit"), gc::UInt16{3}},
      {member_hash("Other"), gc::String{u"no number"}},
  }};
  std::uint16_t start = 0;
  gr::read_u16(o, "StartBit", start);
  EXPECT_EQ(start, 3);
  // The last match decides even when it is of the wrong kind.
  std::uint16_t other = 9;
  gr::read_u16(o, "Other", other);
  EXPECT_EQ(other, 9);
  EXPECT_EQ(gr::find_member(o, "Missing"), nullptr);
}

TEST(RecordReading, NonObjectIsExpectedObject) {
  auto r = gr::expect_object(gc::Array{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), gc::GroBufError(gc::GroBufError::Expected{"object", gc::type_code::Array}));
  EXPECT_EQ(r.error().text(), "expected object, found Array");
  EXPECT_TRUE(gr::expect_object(gc::Object{}));
}

// The position in this list is the ordinal, so Intel is 0 and Motorola is 1.
constexpr gr::MemberName kOrder[] = {"Intel", "Motorola"};

TEST(EnumerationRule, Cases) {
  struct Case {
    GroValue v;
    std::optional<std::size_t> ordinal;
  };
  // An Enum is matched by name hash; an integer or bool is taken as the ordinal itself and must be
  // below the list length of 2. Int32 2 and Int8 -1 fall outside, and 1 << 63 must not be cut down
  // to a small index. Double 1.0 is refused although its value would fit.
  const Case cases[] = {
      {gc::Enum{member_hash("Motorola")}, 1},
      {gc::Enum{member_hash("Intel")}, 0},
      {gc::Enum{member_hash("Big")}, std::nullopt},
      {gc::UInt8{1}, 1},
      {gc::Int64{0}, 0},
      {gc::Int32{2}, std::nullopt},
      {gc::Int8{-1}, std::nullopt},
      {gc::UInt64{1ull << 63}, std::nullopt},
      {gc::Boolean{true}, 1},
      {gc::Boolean{false}, 0},
      {gc::Double{1.0}, std::nullopt},
      {gc::String{u"Motorola"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gr::enum_ordinal(c.v, kOrder, "ByteOrder");
    if (c.ordinal) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, *c.ordinal);
    } else {
      ASSERT_FALSE(r);
      // An unknown hash or an ordinal out of range gives the same error as a wrong type, so the
      // code reported as found can be Enum or Int32.
      EXPECT_EQ(r.error(), gc::GroBufError(gc::GroBufError::Expected{"ByteOrder", c.v.code()}));
    }
  }
  // A one-value enumeration has no ordinal 1 for true.
  constexpr gr::MemberName kOnly[] = {"Only"};
  EXPECT_FALSE(gr::enum_ordinal(gc::Boolean{true}, kOnly, "Only"));
}

// A small record to show the writing rules on: fields in writing order.
enum class Kind : std::uint8_t { Plain, Special };
// write_probe indexes this list with the enumerator's value, so the names must stay in the order
// of Kind.
constexpr gr::MemberName kKinds[] = {"Plain", "Special"};

// The defaults matter in both directions: a member absent from the stored object reads as its
// default, and write_probe then treats a field still at that default as unchanged.
struct Probe {
  std::uint16_t start_bit = 0;
  std::string name;
  std::optional<std::string> comment;
  bool log = false;
  Kind kind = Kind::Plain;
  bool operator==(const Probe&) const = default;
};

// Fails only for a value that is not an object. The readers' outcomes are not checked here, so a
// missing or unsuitable member does not fail the record.
std::expected<Probe, gc::GroBufError> read_probe(const GroValue& v) {
  auto o = gr::expect_object(v);
  if (!o) return std::unexpected(o.error());
  Probe p;
  gr::read_u16(**o, "StartBit", p.start_bit);
  gr::read_text(**o, "Name", p.name);
  gr::read_optional_text(**o, "Comment", p.comment);
  gr::read_bool(**o, "Log", p.log);
  gr::read_enum(**o, "Kind", kKinds, "Kind", p.kind);
  return p;
}

// The earlier value is decoded first so that field values are compared, not stored types: a
// StartBit stored as Int32 7 equals a field of 7 and stays as it is. The order of the put calls
// shapes the result, because a member with no earlier place goes after the one written before it.
GroValue write_probe(const Probe& p, const GroValue* earlier) {
  std::optional<Probe> prev;
  if (earlier) {
    // An earlier value that is no object leaves prev empty. The puts below then get null, have
    // nothing to compare with, and write the field.
    if (auto r = read_probe(*earlier)) prev = *r;
  }
  gr::ObjectWriter w(earlier);
  gr::put_u16(w, "StartBit", p.start_bit, prev ? &prev->start_bit : nullptr);
  gr::put_text(w, "Name", p.name, prev ? &prev->name : nullptr);
  gr::put_optional_text(w, "Comment", p.comment, prev ? &prev->comment : nullptr);
  gr::put_bool(w, "Log", p.log, prev ? &prev->log : nullptr);
  // put_enum takes a ready-made keep flag instead of a pointer to the old field. Testing prev
  // first avoids reading an empty optional and makes the flag false without an earlier record.
  gr::put_enum(w, "Kind", kKinds[static_cast<std::size_t>(p.kind)], prev && prev->kind == p.kind);
  return gr::finish_object(std::move(w));
}

gc::Member m(gr::MemberName name, GroValue v) { return {member_hash(name), std::move(v)}; }

// Stored with a differently typed StartBit, a duplicated Name, a member the
// record does not know, and no Comment or Kind.
const GroValue& earlier_probe() {
  static const GroValue v = gc::Object{{
      m("StartBit", gc::Int32{7}),
      m("Name", gc::String{u"old"}),
      m("Extra", gc::UInt8{9}),
      m("Name", gc::String{u"n"}),
      m("Log", gc::Boolean{true}),
  }};
  return v;
}

TEST(KeepEarlierRule, UnchangedRecordKeepsStoredFormAndOrder) {
  const GroValue& earlier = earlier_probe();
  auto p = read_probe(earlier);
  ASSERT_TRUE(p);
  // The second Name wins over "old", and the absent Kind reads as Plain.
  EXPECT_EQ(*p, (Probe{7, "n", std::nullopt, true, Kind::Plain}));
  const GroValue want = gc::Object{{
      m("StartBit", gc::Int32{7}),  // still the stored Int32
      m("Extra", gc::UInt8{9}),     // unknown member survives in place
      m("Name", gc::String{u"n"}),  // one Name, at the last one's position
      m("Log", gc::Boolean{true}),
      // Comment and Kind stay absent.
  }};
  EXPECT_EQ(write_probe(*p, &earlier), want);
}

TEST(KeepEarlierRule, ChangedFieldsAreWrittenAndPlaced) {
  const GroValue& earlier = earlier_probe();
  Probe p = *read_probe(earlier);
  p.start_bit = 8;
  p.comment = "c";
  p.kind = Kind::Special;
  // Comment and Kind have no earlier place. Comment is put right after Name, so it lands between
  // Name and Log; Kind is put after Log and ends up last.
  const GroValue want = gc::Object{{
      m("StartBit", gc::UInt16{8}),  // changed: the writer's own kind, at the old place
      m("Extra", gc::UInt8{9}),
      m("Name", gc::String{u"n"}),
      m("Comment", gc::String{u"c"}),  // new: after the member written before it
      m("Log", gc::Boolean{true}),
      m("Kind", gc::Enum{member_hash("Special")}),
  }};
  EXPECT_EQ(write_probe(p, &earlier), want);
}

TEST(KeepEarlierRule, AbsentOptionalTextDropsTheEarlierMember) {
  const GroValue earlier = gc::Object{{
      m("Comment", gc::String{u"x"}),
      m("Name", gc::String{u"a"}),
  }};
  Probe p = *read_probe(earlier);
  // The earlier "x" against an empty field is a change, and writing that change means removing the
  // member.
  p.comment.reset();
  // StartBit, Log and Kind were absent and are unchanged, so they stay absent.
  const GroValue kept = gc::Object{{m("Name", gc::String{u"a"})}};
  EXPECT_EQ(write_probe(p, &earlier), kept);
}

TEST(KeepEarlierRule, WithoutEarlierObjectEverythingInWritingOrder) {
  const Probe p{3, "s", "c", true, Kind::Special};
  const GroValue want = gc::Object{{
      m("StartBit", gc::UInt16{3}),
      m("Name", gc::String{u"s"}),
      m("Comment", gc::String{u"c"}),
      m("Log", gc::Boolean{true}),
      m("Kind", gc::Enum{member_hash("Special")}),
  }};
  EXPECT_EQ(write_probe(p, nullptr), want);
  // An earlier value that is not an object is no earlier object.
  const GroValue not_object = gc::Array{};
  EXPECT_EQ(write_probe(p, &not_object), want);
  // An absent optional text writes nothing.
  const Probe q{3, "s", std::nullopt, true, Kind::Special};
  // The pointer from get refers into the temporary result, which lives until the end of this
  // statement.
  EXPECT_EQ(write_probe(q, nullptr).get<gc::Object>()->members.size(), 4u);
}

TEST(KeepEarlierRule, PutMemberDirectly) {
  // Keep with an earlier member copies it; keep without one writes nothing;
  // an Empty value never makes a member; new members follow the last entry.
  const GroValue earlier = gc::Object{{m("A", gc::Int8{1}), m("B", gc::Int8{2}), m("C", gc::Int8{3})}};
  gr::ObjectWriter w(&earlier);
  // Keep overrides the value passed in: the result has the stored Int8 3, not UInt8 30.
  gr::put_member(w, "C", gc::UInt8{30}, true);
  gr::put_member(w, "New", gc::UInt8{40}, true);
  gr::put_member(w, "A", gc::UInt8{10}, false);
  // Later follows A, the member written last, and so stands before C although C was put earlier.
  // The skipped New does not move that position.
  gr::put_member(w, "Later", gc::UInt8{50}, false);
  // Putting Empty drops the earlier B, whereas a member that is never put, like Extra in the tests
  // above, survives.
  gr::put_member(w, "B", gc::Empty{}, false);
  const GroValue want = gc::Object{{
      m("A", gc::UInt8{10}),
      m("Later", gc::UInt8{50}),
      m("C", gc::Int8{3}),
  }};
  EXPECT_EQ(gr::finish_object(std::move(w)), want);
}

TEST(StringNode, KeepsTheEarlierCodeUnitsForTheSameText) {
  const GroValue lone = gc::String{u"a\xD800"};  // reads as "a\uFFFD"
  // The stored units and the new text read the same, so the stored units are returned; encoding
  // the text afresh would turn the lone surrogate into U+FFFD.
  EXPECT_EQ(gr::string_node("a\xEF\xBF\xBD", &lone), lone);
  EXPECT_EQ(gr::string_node("b", &lone), GroValue(gc::String{u"b"}));
  EXPECT_EQ(gr::string_node("a", nullptr), GroValue(gc::String{u"a"}));
  const GroValue number = gc::Int32{1};
  EXPECT_EQ(gr::string_node("1", &number), GroValue(gc::String{u"1"}));
}

TEST(KeepEarlierRule, ChangedTextOverSameTextKeepsUnitsOnlyWhenEqual) {
  // The Name changed elsewhere in the record but not its text: kept as stored.
  const GroValue earlier = gc::Object{{m("Name", gc::String{u"x\xDC00"})}};
  // Name decodes to x and U+FFFD both here and inside write_probe, so the two compare equal and
  // the stored surrogate stays.
  Probe p = *read_probe(earlier);
  p.log = true;
  auto out = write_probe(p, &earlier);
  EXPECT_EQ(*gr::find_member(*out.get<gc::Object>(), "Name"), GroValue(gc::String{u"x\xDC00"}));
}

TEST(FindMember, NamesWhoseRememberedHashesShareASlot) {
  // "Channel93" and "Channel99" select the same first slot of the memo that
  // member_hash keeps, so one is remembered in a neighbouring slot; lookups
  // by either name, in any order, still find their own member. The members
  // carry hashes computed without the memo.
  namespace gh = grobuf::hash;
  using Memo = gh::detail::NameHashMemo;
  // The test exercises the shared slot only while these names collide. If the slot count or slot
  // choice changes, the build stops here and another pair is needed.
  static_assert(Memo::first_slot(gh::MemberName("Channel93").key(), gh::detail::kMemberHashSlots) ==
                Memo::first_slot(gh::MemberName("Channel99").key(), gh::detail::kMemberHashSlots));
  const auto hash = [](std::string_view name) { return gh::hash_name(name).value(); };
  const gc::Object o{{gc::Member{hash("Channel99"), gc::UInt32{99}}, gc::Member{hash("Channel93"), gc::UInt32{93}},
                      gc::Member{hash("Channel9"), gc::UInt32{9}}}};
  // Round 0 asks for Channel93 first and round 1 for Channel99 first; the later rounds repeat
  // names that were already looked up.
  for (int round = 0; round < 3; ++round) {
    std::uint32_t a = 0, b = 0, c = 0;
    if (round == 1) {
      gr::read_u32(o, "Channel99", b);
      gr::read_u32(o, "Channel93", a);
    } else {
      gr::read_u32(o, "Channel93", a);
      gr::read_u32(o, "Channel99", b);
    }
    gr::read_u32(o, "Channel9", c);
    EXPECT_EQ(a, 93u);
    EXPECT_EQ(b, 99u);
    EXPECT_EQ(c, 9u);
    EXPECT_EQ(gr::find_member(o, "Channel98"), nullptr);
  }
}

}  // namespace
