/*
 * Checks how a signal record is read from a stored object value and written back. One test runs a
 * table of small inputs through read_signal and compares each result with a default signal plus
 * one edit. The others write signals either afresh or over an earlier stored value, and compare
 * kinds, member order and carried-over members. The reader is lenient about single members, which
 * fall back to defaults, and gives an error when the value as a whole is not an object.
 */
#include <gtest/gtest.h>

#include <limits>

#include "record_helpers.hpp"

namespace gr = grobuf::records;
namespace model = dbc::model;
using namespace grobuf_test;
using gc::GroValue;

namespace {

// The signal an empty object reads as. The conversion has to be set by hand because a missing
// Conversion member is read as the identity conversion.
model::DbcSignal default_signal() {
  model::DbcSignal s;
  s.Conversion = gr::identity_conversion();
  return s;
}

TEST(SignalRecord, Reading) {
  using BO = model::DbcByteOrder;
  using ST = model::DbcSignalType;
  using VT = model::DbcValueType;
  struct Case {
    const char* name;
    GroValue in;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(model::DbcSignal&);  // turns the default signal into the expected one
  };
  // Unknown names, out-of-range codes and unsuitable kinds leave the default, so those cases have
  // an empty edit. Narrowing depends on the source kind: Double 1e9 saturates StartBit at 65535,
  // while Int32 70000 wraps to 70000 - 65536 = 4464.
  const Case cases[] = {
      {"empty object", obj({}), [](model::DbcSignal&) {}},
      {"byte order UInt8 1", obj({m("ByteOrder", gc::UInt8{1})}), [](model::DbcSignal& s) { s.ByteOrder = BO::Motorola; }},
      {"byte order Enum Motorola", obj({m("ByteOrder", en("Motorola"))}),
       [](model::DbcSignal& s) { s.ByteOrder = BO::Motorola; }},
      {"byte order Enum Big", obj({m("ByteOrder", en("Big"))}), [](model::DbcSignal&) {}},
      {"byte order Boolean true", obj({m("ByteOrder", gc::Boolean{true})}),
       [](model::DbcSignal& s) { s.ByteOrder = BO::Motorola; }},
      {"byte order Int32 2", obj({m("ByteOrder", gc::Int32{2})}), [](model::DbcSignal&) {}},
      {"type Int32 5", obj({m("Type", gc::Int32{5})}), [](model::DbcSignal&) {}},
      {"type Int16 2", obj({m("Type", gc::Int16{2})}), [](model::DbcSignal& s) { s.Type = ST::ModeDependent; }},
      {"type Enum Mode", obj({m("Type", en("Mode"))}), [](model::DbcSignal& s) { s.Type = ST::Mode; }},
      {"type Enum Intel", obj({m("Type", en("Intel"))}), [](model::DbcSignal&) {}},
      {"value type Enum IEEEDouble", obj({m("ValueType", en("IEEEDouble"))}),
       [](model::DbcSignal& s) { s.ValueType = VT::IEEEDouble; }},
      {"value type UInt64 5", obj({m("ValueType", gc::UInt64{5})}), [](model::DbcSignal& s) { s.ValueType = VT::BYTES; }},
      {"value type Int32 6", obj({m("ValueType", gc::Int32{6})}), [](model::DbcSignal&) {}},
      {"start bit Double 1e9", obj({m("StartBit", gc::Double{1e9})}), [](model::DbcSignal& s) { s.StartBit = 65535; }},
      {"start bit Int32 70000", obj({m("StartBit", gc::Int32{70000})}), [](model::DbcSignal& s) { s.StartBit = 4464; }},
      {"ident UInt32 max", obj({m("Ident", gc::UInt32{0xFFFFFFFF})}), [](model::DbcSignal& s) { s.Ident = -1; }},
      {"log UInt8 2, snapshot String", obj({m("Log", gc::UInt8{2}), m("IsSnapshot", str(u"yes"))}),
       [](model::DbcSignal& s) { s.Log = true; }},
      {"numbers and texts",
       obj({m("BitCount", gc::UInt16{12}), m("Mode", gc::Int8{-1}), m("UDS", gc::UInt8{0x22}), m("Name", str(u"Speed")),
            m("Units", str(u"km/h")), m("MinValue", gc::Int32{-40}), m("MaxValue", gc::Single{250}),
            m("ItemType", gc::Int32{0x1FF}), m("Comment", str(u"c")), m("IsSnapshot", gc::Boolean{true})}),
       [](model::DbcSignal& s) {
         s.BitCount = 12;
         // Int8 -1 is sign-extended to 64 bits before it is taken as unsigned, which sets every
         // bit.
         s.Mode = std::numeric_limits<std::uint64_t>::max();
         s.UDS = 0x22;
         s.Name = "Speed";
         s.Units = "km/h";
         s.MinValue = -40;
         s.MaxValue = 250;
         // 0x1FF needs nine bits; 0xFF is both its low byte and the largest value a byte holds.
         s.ItemType = 0xFF;
         s.Comment = "c";
         s.IsSnapshot = true;
       }},
      {"comment Empty", obj({m("Comment", gc::Empty{})}), [](model::DbcSignal&) {}},
      {"conversion not an object", obj({m("Conversion", gc::Array{})}), [](model::DbcSignal&) {}},
      {"conversion type None", obj({m("Conversion", obj({m("Type", en("None"))}))}),
       [](model::DbcSignal& s) { s.Conversion.Type = model::ConversionType::None; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto want = default_signal();
    c.edit(want);
    auto got = gr::read_signal(c.in);
    // A failed read ends the whole test here, since there is no signal to compare; a mere mismatch
    // below lets the remaining cases run.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, want);
  }
  // Only the outermost value is this strict: a Dictionary is refused here, whereas an Array as
  // Conversion above just gives the identity conversion.
  auto bad = gr::read_signal(gc::Dictionary{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "expected object, found Dictionary");
}

// Fills the fields with mostly non-default values, so that a member dropped or swapped in writing
// shows up in the round trip.
model::DbcSignal sample_signal() {
  model::DbcSignal s;
  s.StartBit = 8;
  s.BitCount = 16;
  s.Type = model::DbcSignalType::ModeDependent;
  s.Mode = 3;
  s.ByteOrder = model::DbcByteOrder::Motorola;
  s.ValueType = model::DbcValueType::Signed;
  s.Log = true;
  s.UDS = 0x22;
  s.Name = "EngineSpeed";
  s.Units = "rpm";
  // Negative on purpose: it is stored as UInt32, so -2 becomes 2^32 - 2 = 0xFFFFFFFE, and reading
  // must turn it back.
  s.Ident = -2;
  s.MinValue = 0;
  s.MaxValue = 8000;
  s.ItemType = 4;
  s.Comment = "from the ECU";
  s.Conversion = gr::identity_conversion();
  s.Conversion.Formula = model::linear_formula(0.25, 0);
  s.Conversion.Type = model::ConversionType::FormulaAndTableVerbal;
  s.Conversion.TableVerbal = model::VerbalTable{{{0, "stopped"}}, {}};
  s.IsSnapshot = false;
  return s;
}

// With no earlier value to follow, the writer picks its own order and kinds: enumerations by name,
// numbers in the field's own width, limits as Double. The expected Conversion comes from
// write_conversion itself, so this test covers its place among the members and not its content.
TEST(SignalRecord, FreshWriteInMemberOrder) {
  const auto s = sample_signal();
  const GroValue out = gr::write_signal(s, nullptr);
  const GroValue want = obj({
      m("StartBit", gc::UInt16{8}),
      m("BitCount", gc::UInt16{16}),
      m("Type", en("ModeDependent")),
      m("Mode", gc::UInt64{3}),
      m("ByteOrder", en("Motorola")),
      m("ValueType", en("Signed")),
      m("Log", gc::Boolean{true}),
      m("UDS", gc::UInt8{0x22}),
      m("Name", str(u"EngineSpeed")),
      m("Units", str(u"rpm")),
      m("Ident", gc::UInt32{0xFFFFFFFE}),
      m("MinValue", gc::Double{0}),
      m("MaxValue", gc::Double{8000}),
      m("ItemType", gc::UInt8{4}),
      m("Comment", str(u"from the ECU")),
      m("Conversion", gr::write_conversion(s.Conversion, nullptr, nullptr)),
      m("IsSnapshot", gc::Boolean{false}),
  });
  EXPECT_EQ(hex(out), hex(want));
  auto back = gr::read_signal(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

// The stored kinds differ from those of a fresh write (StartBit as Int32 rather than UInt16,
// ByteOrder as a number rather than a name), as does the order. Since the values still mean the
// same, nothing may be converted, the unknown Private member must survive, and absent members
// holding defaults must not be added.
TEST(SignalRecord, UnchangedRewriteKeepsKindsAndOrder) {
  const GroValue stored = obj({
      m("Name", str(u"S")),
      m("StartBit", gc::Int32{7}),
      m("Private", gc::Guid{}),
      m("ByteOrder", gc::UInt8{1}),
      m("Conversion", obj({m("Type", gc::Int32{1}), m("Formula", obj({m("CoeffB", gc::Int8{1})}))})),
      m("MaxValue", gc::Single{2.5f}),
  });
  auto s = gr::read_signal(stored);
  ASSERT_TRUE(s);
  EXPECT_EQ(hex(gr::write_signal(*s, &stored)), hex(stored));
}

// Only what changed takes the writer's own kind: StartBit goes from Int32 7 to UInt16 9 in its old
// place, while CoeffB stays Int8 and the unknown Extra stays put.
TEST(SignalRecord, ChangedFieldsAreRewrittenInPlace) {
  const GroValue stored = obj({
      m("Name", str(u"S")),
      m("StartBit", gc::Int32{7}),
      m("Comment", str(u"old")),
      m("Conversion", obj({m("Type", gc::Int32{1}), m("Formula", obj({m("CoeffB", gc::Int8{1})})),
                           m("Extra", gc::UInt8{1})})),
  });
  auto s = gr::read_signal(stored);
  ASSERT_TRUE(s);
  s->StartBit = 9;
  // Comment is optional; clearing it removes the stored member instead of writing an empty one.
  s->Comment.reset();
  s->Conversion.Formula->CoeffC = 2;  // only the offset changes
  s->Units = "V";                     // absent before: follows the member written before it
  // Units lands directly after Name, its predecessor in the writer's order, although StartBit
  // followed Name in the stored object. CoeffC is new inside Formula and so gets the fresh kind,
  // Double.
  const GroValue want = obj({
      m("Name", str(u"S")),
      m("Units", str(u"V")),
      m("StartBit", gc::UInt16{9}),
      // No Comment: an absent comment is not carried over.
      m("Conversion", obj({m("Type", gc::Int32{1}),
                           m("Formula", obj({m("CoeffB", gc::Int8{1}), m("CoeffC", gc::Double{2})})),
                           m("Extra", gc::UInt8{1})})),
  });
  EXPECT_EQ(hex(gr::write_signal(*s, &stored)), hex(want));
}

// Codes with no enumerator have no name to write, so they go out as Int32 and the number is not
// lost. This checks the writer alone; on reading, a ValueType of 6 already gives the default.
TEST(SignalRecord, EnumerationCodesBeyondTheNamesAreKeptAsNumbers) {
  auto s = default_signal();
  s.Type = static_cast<model::DbcSignalType>(7);
  s.ValueType = static_cast<model::DbcValueType>(9);
  auto out = gr::write_signal(s, nullptr);
  // Refers into `out`, which therefore has to stay a named variable while the members are looked
  // up.
  const auto& o = *out.get<gc::Object>();
  EXPECT_EQ(*gr::find_member(o, "Type"), GroValue(gc::Int32{7}));
  EXPECT_EQ(*gr::find_member(o, "ValueType"), GroValue(gc::Int32{9}));
}

// An earlier value that is no object has no members to carry over, so it must act exactly like a
// null one.
TEST(SignalRecord, WrittenOverANonObjectStartsAfresh) {
  const auto s = sample_signal();
  const GroValue not_object = gc::Int32{1};
  EXPECT_EQ(hex(gr::write_signal(s, &not_object)), hex(gr::write_signal(s, nullptr)));
}

}  // namespace
