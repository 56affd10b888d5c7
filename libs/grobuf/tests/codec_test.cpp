/*
 * Pins down the binary format by decoding hand-built buffers, encoding values and comparing exact
 * bytes, errors and error texts. GroBytes assembles the input, from_bytes and to_bytes do the work
 * under test, and hex makes differences readable. One corpus of sample buffers feeds the
 * round-trip, allocation and type code tests, so a sample added there is checked by all three.
 */
#include "grobuf/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <vector>

#include "grobuf/hash.hpp"
#include "testkit/grobuf_bytes.hpp"

namespace gc = grobuf::codec;
using Bytes = std::vector<std::uint8_t>;
using testkit::GroBytes;
using E = gc::GroBufError;

namespace {

std::string hex(const Bytes& b) {
  std::string s;
  // Two digits, a space and the terminating zero fill the four characters exactly.
  char buf[4];
  for (auto v : b) {
    std::snprintf(buf, sizeof buf, "%02X ", v);
    s += buf;
  }
  return s;
}

// Adds the code of the value and of everything nested in it, so a kind that occurs only inside a
// container still counts as covered. A new container kind needs its own branch here, or its
// contents go uncounted.
void collect_codes(const gc::GroValue& v, std::set<int>& codes) {
  codes.insert(v.code());
  if (auto* o = v.get<gc::Object>()) {
    for (auto& m : o->members) collect_codes(m.value, codes);
  } else if (auto* a = v.get<gc::Array>()) {
    for (auto& i : a->items) collect_codes(i, codes);
  } else if (auto* t = v.get<gc::Tuple>()) {
    for (auto& i : t->items) collect_codes(i, codes);
  } else if (auto* d = v.get<gc::Dictionary>()) {
    for (auto& p : d->pairs) {
      collect_codes(p.key, codes);
      collect_codes(p.value, codes);
    }
  } else if (auto* dto = v.get<gc::DateTimeOffset>()) {
    // The two parts are boxed values, hence the dereference.
    collect_codes(*dto->first, codes);
    collect_codes(*dto->second, codes);
  }
}

// One buffer per type code (and the variants of a code that are encoded
// differently), several of them nested in containers.
std::vector<Bytes> corpus() {
  // Each buffer must already be in the form the writer produces, because the round-trip test
  // expects identical bytes. That is why Booleans appear here only as 0 and 1.
  std::vector<Bytes> c;
  c.push_back(GroBytes().empty());
  c.push_back(GroBytes().begin(1).end());  // empty object
  // The element count is part of an array's body, so even an empty array has a body of four bytes.
  c.push_back(GroBytes().begin(2).u32(0).end());  // empty array
  c.push_back(GroBytes().u8(3).u8(0x80));
  c.push_back(GroBytes().uint8(0xFF));
  c.push_back(GroBytes().u8(5).u16(0x8001));
  c.push_back(GroBytes().uint16(0xFFFE));
  c.push_back(GroBytes().int32(-2));
  c.push_back(GroBytes().uint32(0xDEADBEEF));
  c.push_back(GroBytes().u8(9).u64(0x8000000000000001));
  c.push_back(GroBytes().uint64(0xFFFFFFFFFFFFFFFF));
  c.push_back(GroBytes().u8(11).u32(0x7FC00001));  // a NaN with a payload keeps its bits
  c.push_back(GroBytes().u8(11).f32(-1.5f));
  // Negative zero equals positive zero as a number; only the comparison of bytes shows whether its
  // sign bit survived.
  c.push_back(GroBytes().dbl(-0.0));
  c.push_back(GroBytes().u8(12).u64(0x7FF8000000000123));
  c.push_back(GroBytes().u8(13).raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  c.push_back(GroBytes().string(u""));
  c.push_back(GroBytes().string(u"AB"));
  // Strings are carried as raw UTF-16 units, so halves without a partner must come back unchanged
  // instead of being replaced.
  c.push_back(GroBytes().string(u"x\xD800y\xDC00"));  // unpaired surrogates
  c.push_back(GroBytes().u8(15).raw({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x0F}));
  c.push_back(GroBytes().enum_hash(grobuf::hash::member_hash("Motorola")));
  c.push_back(GroBytes().boolean(0));
  c.push_back(GroBytes().boolean(1));
  // The top bit of the eighth byte decides the size: 0x7F has it clear and the value ends there,
  // while 0x80 in the next sample announces a ninth byte.
  c.push_back(GroBytes().u8(18).raw({1, 2, 3, 4, 5, 6, 7, 0x7F}));        // 8-byte DateTimeOld
  c.push_back(GroBytes().u8(18).raw({1, 2, 3, 4, 5, 6, 7, 0x80, 0x42}));  // 9-byte DateTimeOld
  c.push_back(GroBytes().u8(19).u32(3).raw({0x80, 0, 0x7F}));
  c.push_back(GroBytes().u8(20).u32(0));
  c.push_back(GroBytes().u8(20).u32(2).raw({0xAB, 0xCD}));
  // The prefix of a typed array counts bytes, not elements: 4 here for two 16-bit numbers.
  c.push_back(GroBytes().u8(21).u32(4).u16(0xFFFF).u16(1));
  c.push_back(GroBytes().u8(22).u32(2).u16(0xBEEF));
  c.push_back(GroBytes().u8(23).u32(8).u32(0x80000000).u32(7));
  c.push_back(GroBytes().u8(24).u32(4).u32(0xFFFFFFFF));
  c.push_back(GroBytes().u8(25).u32(8).u64(0x8000000000000000));
  c.push_back(GroBytes().u8(26).u32(16).u64(1).u64(2));
  c.push_back(GroBytes().u8(27).u32(8).f32(1.25f).u32(0x7FC00002));
  c.push_back(GroBytes().u8(28).u32(8).f64(3.5));
  c.push_back(GroBytes().u8(29).u32(3).raw({0, 1, 1}));
  c.push_back(GroBytes().begin(30).u32(0).end());
  // The count is of pairs: 1.0 maps to "one" and 2 maps to Empty, so four values follow a count of
  // 2.
  c.push_back(GroBytes().begin(30).u32(2).dbl(1.0).string(u"one").int32(2).empty().end());
  c.push_back(GroBytes().u8(31).u64(0x08D9000000000000));
  c.push_back(GroBytes().u8(32).u32(17));
  // A DateTimeOffset has no length of its own; its two parts simply follow the type code, each
  // with its own code.
  c.push_back(GroBytes().u8(33).u8(31).u64(5).u8(5).u16(60));
  // A tuple's prefix is one less than the size of its body, which the argument of end accounts
  // for. This single Empty takes one byte and is stored with length 0.
  c.push_back(GroBytes().begin(34).empty().end(1));  // the one-item tuple of the format
  c.push_back(GroBytes().begin(34).int32(1).string(u"t").end(1));
  c.push_back(GroBytes().u8(254).u32(3).raw({9, 8, 7}));
  c.push_back(GroBytes().u8(255).u32(0));
  // Containers holding other values, duplicated member hashes included.
  c.push_back(GroBytes()
                  .begin(1)
                  .member(1).int32(5)
                  .member(1).string(u"dup")
                  .member(2).begin(2).u32(3).empty().uint8(7).begin(1).member(3).boolean(1).end().end()
                  .member(4).begin(34).u8(33).dbl(1).dbl(2).end(1)
                  .end());
  return c;
}

TEST(Codec, CorpusRoundTripsByteForByteAndCoversEveryCode) {
  // Filled across all samples, so the checks after the loop concern the corpus as a whole.
  std::set<int> codes;
  for (const auto& bytes : corpus()) {
    auto v = gc::from_bytes(bytes);
    ASSERT_TRUE(v) << hex(bytes) << ": " << v.error().text();
    // Comparing the hexadecimal texts makes a failure print both buffers in readable form.
    EXPECT_EQ(hex(gc::to_bytes(*v)), hex(bytes));
    collect_codes(*v, codes);
  }
  // Fails when a code in this range has no sample, which keeps the corpus complete when a kind is
  // added.
  for (int code = 0; code <= 34; ++code) EXPECT_TRUE(codes.count(code)) << "code " << code;
  EXPECT_TRUE(codes.count(254));
  EXPECT_TRUE(codes.count(255));
}

TEST(Codec, ObjectMembersAreAllocatedOnceForTheirCount) {
  // One member per corpus value, so every kind and size of value is stepped
  // over when the members are counted; then a DateTimeOffset of
  // DateTimeOffsets, and an object whose last member is damaged.
  const std::vector<Bytes> values = corpus();
  GroBytes whole;
  whole.begin(1);
  // The index serves as the member hash, so the hashes differ and the order of members follows the
  // corpus.
  for (std::size_t i = 0; i < values.size(); ++i) whole.member(i).raw(values[i]);
  // The outer DateTimeOffset has two DateTimeOffsets as its parts: one of a DateTimeNew and an
  // Int16-sized code 5 value, the other of two UInt8 values. Without length prefixes, finding the
  // end means stepping through every part.
  whole.member(99).u8(33).u8(33).u8(31).u64(1).u8(5).u16(2).u8(33).uint8(3).uint8(4);
  whole.end();
  auto v = gc::from_bytes(whole);
  ASSERT_TRUE(v) << v.error().text();
  const auto& members = v->get<gc::Object>()->members;
  // The extra member is the nested DateTimeOffset added after the corpus values.
  ASSERT_EQ(members.size(), values.size() + 1);
  // Growing the vector step by step would usually leave spare capacity, so equality shows that the
  // room was reserved from the count.
  EXPECT_EQ(members.capacity(), members.size());
  EXPECT_EQ(hex(gc::to_bytes(*v)), hex(whole));
  // Nested objects are counted on their own.
  const auto& nested = members[values.size() - 1].value.get<gc::Object>()->members;
  // The last corpus buffer has members with hashes 1, 1, 2 and 4; the repeated hash counts as a
  // member of its own.
  EXPECT_EQ(nested.size(), 4u);
  EXPECT_EQ(nested.capacity(), nested.size());

  // The count is only a hint: a damaged member still fails the reading as
  // before, wherever it is.
  for (const std::uint8_t bad : {std::uint8_t{35}, std::uint8_t{253}}) {
    GroBytes damaged;
    // The bad code sits between two sound members, so the reader has to get past the first and
    // must not skip to the third.
    damaged.begin(1).member(1).int32(1).member(2).u8(bad).member(3).int32(3).end();
    auto r = gc::from_bytes(damaged);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<E::UnknownTypeCode>()) << r.error().text();
  }
  GroBytes short_string;
  // The string claims 200 bytes, but only two are left in the object.
  short_string.begin(1).member(1).int32(1).member(2).u8(14).u32(200).raw({0, 0}).end();
  EXPECT_FALSE(gc::from_bytes(short_string));
}

TEST(Codec, ReadsValuesAsTheirKinds) {
  auto v = gc::from_bytes(GroBytes()
                              .begin(1)
                              .member(7).int32(-2)
                              .member(8).string(u"AB")
                              .member(9).u8(254).u32(1).u8(5)
                              .member(10).u8(18).raw({0, 0, 0, 0, 0, 0, 0, 0x80, 0x11})
                              .member(11).u8(29).u32(2).raw({0, 9})
                              .end());
  ASSERT_TRUE(v);
  const auto* obj = v->get<gc::Object>();
  ASSERT_TRUE(obj);
  ASSERT_EQ(obj->members.size(), 5u);
  EXPECT_EQ(obj->members[0].hash, 7u);
  EXPECT_EQ(obj->members[0].value, gc::GroValue(gc::Int32{-2}));
  EXPECT_EQ(obj->members[1].value, gc::GroValue(gc::String{u"AB"}));
  EXPECT_EQ(obj->members[2].value, gc::GroValue(gc::Custom{254, {5}}));
  EXPECT_EQ(obj->members[2].value.code(), 254);
  // The eighth byte is 0x80, so the 0x11 after it belongs to the value.
  EXPECT_EQ(obj->members[3].value.get<gc::DateTimeOld>()->bytes.size(), 9u);
  // The stored 9 reads as true, as does any byte other than 0.
  EXPECT_EQ(obj->members[4].value, gc::GroValue(gc::BooleanArray{{false, true}}));
}

// Here reading and writing deliberately do not give back the same bytes, which is why these inputs
// are kept out of the corpus.
TEST(Codec, BooleansOtherThanZeroAndOneAreWrittenAsOne) {
  struct Case {
    Bytes in, out;
  };
  const Case cases[] = {
      {GroBytes().boolean(2), GroBytes().boolean(1)},
      {GroBytes().boolean(0xFF), GroBytes().boolean(1)},
      {GroBytes().u8(29).u32(3).raw({0, 7, 1}), GroBytes().u8(29).u32(3).raw({0, 1, 1})},
  };
  for (const auto& c : cases) {
    auto v = gc::from_bytes(c.in);
    ASSERT_TRUE(v);
    EXPECT_EQ(hex(gc::to_bytes(*v)), hex(c.out));
  }
}

TEST(Codec, WritesTheFormatsOwnForms) {
  struct Case {
    gc::GroValue value;
    Bytes bytes;
  };
  // The expected bytes are spelled out instead of built with GroBytes, so a mistake in the builder
  // cannot hide one in the writer. Lengths exclude the type code and the prefix itself: the
  // dictionary's 8 is four bytes of count plus two each for the UInt8 and the Boolean, and the
  // last object's 9 is an eight-byte hash plus one byte of Empty.
  const Case cases[] = {
      {gc::Object{}, {0x01, 0, 0, 0, 0}},
      {gc::Array{}, {0x02, 4, 0, 0, 0, 0, 0, 0, 0}},
      {gc::String{}, {0x0E, 0, 0, 0, 0}},
      {gc::String{u"AB"}, {0x0E, 4, 0, 0, 0, 0x41, 0, 0x42, 0}},
      {gc::Tuple{{gc::Empty{}}}, {0x22, 0, 0, 0, 0, 0}},
      // A tuple without items cannot be expressed; it is written readable,
      // as the one-Empty-item tuple.
      {gc::Tuple{}, {0x22, 0, 0, 0, 0, 0}},
      {gc::Custom{254, {1}}, {0xFE, 1, 0, 0, 0, 1}},
      {gc::Dictionary{{gc::Pair{gc::UInt8{1}, gc::Boolean{true}}}},
       {0x1E, 8, 0, 0, 0, 1, 0, 0, 0, 4, 1, 17, 1}},
      {gc::DateTimeOffset{gc::GroValue(gc::Int8{-1}), gc::GroValue(gc::Empty{})}, {0x21, 3, 0xFF, 0}},
      {gc::Object{{gc::Member{0x0102030405060708, gc::Empty{}}}},
       {0x01, 9, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(gc::to_bytes(c.value)), hex(c.bytes));
}

TEST(Codec, ValuesBuiltInCodeRoundTrip) {
  // Starts from values made in memory, so the writer is exercised without a decoded buffer behind
  // it. The containers are mixed with typed arrays and fixed-size kinds.
  const gc::GroValue tree = gc::Object{{
      {1, gc::Array{{gc::Int16{-3}, gc::UInt32{9}, gc::Single{0.5f}, gc::Double{-2.25}}}},
      {2, gc::Dictionary{{gc::Pair{gc::String{u"k"}, gc::Int64Array{{-1, 2}}}}}},
      {3, gc::Tuple{{gc::Guid{}, gc::Decimal{}, gc::Enum{42}}}},
      {4, gc::DateTimeOffset{gc::GroValue(gc::DateTimeNew{77}), gc::GroValue(gc::Reference{3})}},
      {5, gc::UInt16Array{{1, 2, 3}}},
      {6, gc::DoubleArray{{1e300}}},
  }};
  auto back = gc::from_bytes(gc::to_bytes(tree));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, tree);
}

TEST(Codec, ReadValueAdvancesPastEachValue) {
  const Bytes bytes = GroBytes().uint8(9).string(u"ab").empty();
  gc::Reader r(bytes);
  ASSERT_TRUE(gc::read_value(r, 0));
  // A UInt8 takes its code and one byte.
  EXPECT_EQ(r.position, 2u);
  ASSERT_TRUE(gc::read_value(r, 0));
  // The string adds nine bytes: one of code, four of length and four for two UTF-16 units, so 2 +
  // 9 = 11.
  EXPECT_EQ(r.position, 11u);
  ASSERT_TRUE(gc::read_value(r, 0));
  // The final Empty is a single byte, which brings the position exactly to the end.
  EXPECT_EQ(r.position, bytes.size());
}

// Builds the given number of arrays inside one another, each holding one element except the
// innermost, which is empty. It uses loops, so the depth of the test data is not limited by the
// stack.
Bytes nested_arrays(int levels) {
  GroBytes b;
  for (int i = 0; i < levels; ++i) b.begin(2).u32(i + 1 < levels ? 1 : 0);
  for (int i = 0; i < levels; ++i) b.end();
  return b;
}

TEST(Codec, ErrorCases) {
  struct Case {
    const char* name;
    Bytes bytes;
    gc::GroBufError error;
    const char* text;
  };
  // Wraps plain text as an error, for the variant that carries nothing but its message.
  const auto msg = [](const char* t) { return gc::GroBufError(E::Message{t}); };
  // In UnexpectedEnd the first number is the offset where the missing read began and the second is
  // how many bytes it wanted. A first member's value starts at 13: one byte of code, four of
  // length, eight of hash. A container limits its contents even when the buffer goes on: the
  // object of length 10 ends after one byte of its Int32, so the read at 14 fails although more
  // bytes follow. The largest tuple length needs 0x100000000 bytes, one more than 32 bits can
  // hold.
  const Case cases[] = {
      {"empty buffer", {}, E::UnexpectedEnd{0, 1}, "unexpected end of data at offset 0"},
      {"code 35", {35}, E::UnknownTypeCode{35, 0}, "unknown type code 35 at offset 0"},
      {"code 253 in an array", GroBytes().begin(2).u32(2).empty().u8(253).end(), E::UnknownTypeCode{253, 10},
       "unknown type code 253 at offset 10"},
      {"code 100 as a member", GroBytes().begin(1).member(1).u8(100).end(), E::UnknownTypeCode{100, 13},
       "unknown type code 100 at offset 13"},
      {"short Int32", {7, 1, 2}, E::UnexpectedEnd{1, 4}, "unexpected end of data at offset 1"},
      {"short Decimal", GroBytes().u8(13).u64(0), E::UnexpectedEnd{1, 16}, "unexpected end of data at offset 1"},
      {"DateTimeOld without its 9th byte", GroBytes().u8(18).raw({0, 0, 0, 0, 0, 0, 0, 0x80}),
       E::UnexpectedEnd{9, 1}, "unexpected end of data at offset 9"},
      {"string without length", {14, 1}, E::UnexpectedEnd{1, 4}, "unexpected end of data at offset 1"},
      {"string body cut short", GroBytes().u8(14).u32(4).u16('A'), E::UnexpectedEnd{5, 4},
       "unexpected end of data at offset 5"},
      {"string of odd length", GroBytes().u8(14).u32(3).raw({0x41, 0, 0x42}), E::LengthMismatch{"string", 5},
       "string at offset 5 does not match its length prefix"},
      {"Int32Array of 6 bytes", GroBytes().u8(23).u32(6).raw({1, 2, 3, 4, 5, 6}),
       E::LengthMismatch{"primitive array", 5}, "primitive array at offset 5 does not match its length prefix"},
      {"UInt64Array of 12 bytes", GroBytes().u8(26).u32(12).u64(1).u32(2), E::LengthMismatch{"primitive array", 5},
       "primitive array at offset 5 does not match its length prefix"},
      {"Reserved body cut short", GroBytes().u8(254).u32(3).u8(1), E::UnexpectedEnd{5, 3},
       "unexpected end of data at offset 5"},
      {"object past the end", GroBytes().u8(1).u32(16).empty(), E::UnexpectedEnd{5, 16},
       "unexpected end of data at offset 5"},
      {"object member hash cut short", GroBytes().u8(1).u32(4).u32(0), E::UnexpectedEnd{5, 8},
       "unexpected end of data at offset 5"},
      {"member value runs past its object", GroBytes().u8(1).u32(10).u64(1).u8(7).u8(0).u32(0),
       E::UnexpectedEnd{14, 4}, "unexpected end of data at offset 14"},
      {"array without count", GroBytes().u8(2).u32(2).u16(0), E::UnexpectedEnd{5, 4},
       "unexpected end of data at offset 5"},
      {"array count beyond its length", GroBytes().begin(2).u32(2).empty().end(), E::UnexpectedEnd{10, 1},
       "unexpected end of data at offset 10"},
      {"huge array count in a small length", GroBytes().begin(2).u32(0xFFFFFFFF).end(), E::UnexpectedEnd{9, 1},
       "unexpected end of data at offset 9"},
      {"array elements end before its length", GroBytes().begin(2).u32(1).empty().empty().end(),
       E::LengthMismatch{"array", 5}, "array at offset 5 does not match its length prefix"},
      {"dictionary elements end before its length", GroBytes().begin(30).u32(1).empty().empty().empty().end(),
       E::LengthMismatch{"dictionary", 5}, "dictionary at offset 5 does not match its length prefix"},
      {"dictionary pair without value", GroBytes().begin(30).u32(1).empty().end(), E::UnexpectedEnd{10, 1},
       "unexpected end of data at offset 10"},
      {"tuple past the end", GroBytes().u8(34).u32(5).empty(), E::UnexpectedEnd{5, 6},
       "unexpected end of data at offset 5"},
      {"tuple length at the u32 limit", GroBytes().u8(34).u32(0xFFFFFFFF).empty(), E::UnexpectedEnd{5, 0x100000000},
       "unexpected end of data at offset 5"},
      {"DateTimeOffset without second part", GroBytes().u8(33).empty().u8(7), E::UnexpectedEnd{3, 4},
       "unexpected end of data at offset 3"},
      {"trailing bytes", GroBytes().empty().raw({1, 2, 3}), E::TrailingBytes{3}, "3 bytes left after the value"},
      {"65 levels of arrays below the top", nested_arrays(66), E::TooDeep{64}, "values nested deeper than 64"},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message, since all of them share the same checks.
    SCOPED_TRACE(c.name);
    auto v = gc::from_bytes(c.bytes);
    // The error may be looked at only when there is no value, so the test stops here if decoding
    // succeeded.
    ASSERT_FALSE(v);
    // The structured error and its text are checked separately: callers can tell errors apart by
    // the first, and people read the second.
    EXPECT_EQ(v.error(), c.error);
    EXPECT_EQ(v.error().text(), c.text);
  }
  // The variants the record mapping and callers build.
  struct TextCase {
    gc::GroBufError error;
    const char* text;
  };
  // These errors are constructed directly, so only their wording is tested here and no decoding
  // takes place.
  const TextCase texts[] = {
      {E::Expected{"bool", gc::type_code::Double}, "expected bool, found Double"},
      {E::Expected{"object", gc::type_code::Reserved}, "expected object, found Reserved"},
      {E::Expected{"DbcSignalType", gc::type_code::String}, "expected DbcSignalType, found String"},
      {E::LengthMismatch{"object", 12}, "object at offset 12 does not match its length prefix"},
      {E::LengthMismatch{"tuple", 1}, "tuple at offset 1 does not match its length prefix"},
      {msg("settings file is damaged"), "settings file is damaged"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.error.text(), t.text);
}

TEST(Codec, NestingLimit) {
  // 64 nested arrays below a top-level array read; one more level fails.
  EXPECT_TRUE(gc::from_bytes(nested_arrays(65)));
  // DateTimeOffset parts count as a level too.
  GroBytes dto;
  // Opens 65 values, each of which is the first part of the one before. The innermost sits at
  // level 64, which is still allowed, but its own parts are at level 65. The 65 arrays above pass
  // because the innermost is empty.
  for (int i = 0; i < 65; ++i) dto.u8(33);
  dto.empty().empty();
  // Supplies the second part of the 64 outer values. The buffer is then complete, and depth is the
  // only thing left to fail on.
  for (int i = 0; i < 64; ++i) dto.empty();
  auto deep = gc::from_bytes(dto);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), gc::GroBufError(E::TooDeep{64}));
}

TEST(Codec, VeryDeepNestingIsAnErrorNotACrash) {
  // Far more levels than the stack could recurse through.
  Bytes chain = nested_arrays(200000);
  auto v = gc::from_bytes(chain);
  ASSERT_FALSE(v);
  // The same error as for one level too many, so the limit takes effect on the way down, before
  // the depth can exhaust the stack.
  EXPECT_EQ(v.error(), gc::GroBufError(E::TooDeep{64}));
}

TEST(Codec, TypeCodeNames) {
  // The position in this list is the type code, so the order is part of the expectation.
  const char* names[] = {"Empty", "Object", "Array", "Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32",
                         "Int64", "UInt64", "Single", "Double", "Decimal", "String", "Guid", "Enum", "Boolean",
                         "DateTimeOld", "Int8Array", "UInt8Array", "Int16Array", "UInt16Array", "Int32Array",
                         "UInt32Array", "Int64Array", "UInt64Array", "SingleArray", "DoubleArray",
                         "BooleanArray", "Dictionary", "DateTimeNew", "Reference", "DateTimeOffset", "Tuple"};
  for (int code = 0; code <= 34; ++code) EXPECT_EQ(gc::type_code_name(code), names[code]);
  EXPECT_EQ(gc::type_code_name(254), "Reserved");
  EXPECT_EQ(gc::type_code_name(255), "CustomData");
  // Variant index and type code agree for every in-memory kind.
  for (const auto& bytes : corpus()) {
    auto v = gc::from_bytes(bytes);
    ASSERT_TRUE(v);
    // The first byte of every encoded value is its type code, which makes it the reference for the
    // decoded kind.
    EXPECT_EQ(v->code(), bytes[0]);
  }
}

}  // namespace
