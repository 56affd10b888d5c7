#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "record_helpers.hpp"

namespace gr = grobuf::records;
namespace model = dbc::model;
using namespace grobuf_test;
using gc::GroValue;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

model::SignalConversion conv(std::uint8_t type) {
  auto c = gr::identity_conversion();
  c.Type = static_cast<model::ConversionType>(type);
  return c;
}

TEST(ConversionRecord, Reading) {
  struct Case {
    const char* name;
    GroValue in;
    model::SignalConversion want;
  };
  auto with_numeric = [](std::uint8_t type, std::vector<model::NumericPoint> points) {
    auto c = conv(type);
    c.TableNumeric = std::move(points);
    return c;
  };
  auto with_verbal = [](std::uint8_t type, model::VerbalTable t) {
    auto c = conv(type);
    c.TableVerbal = std::move(t);
    return c;
  };
  auto with_formula = [](model::ConversionFormula f) {
    auto c = conv(1);
    c.Formula = std::move(f);
    return c;
  };
  const Case cases[] = {
      {"empty object", obj({}), conv(1)},
      {"only type TableNumeric", obj({m("Type", en("TableNumeric"))}), with_numeric(2, {})},
      {"type FormulaAndTableVerbal", obj({m("Type", en("FormulaAndTableVerbal"))}), with_verbal(5, {})},
      {"type Int32 9", obj({m("Type", gc::Int32{9})}), conv(9)},
      {"type UInt64 255", obj({m("Type", gc::UInt64{255})}), conv(255)},
      {"type Int32 300", obj({m("Type", gc::Int32{300})}), conv(1)},
      {"type Int8 -1", obj({m("Type", gc::Int8{-1})}), conv(1)},
      {"type Boolean false", obj({m("Type", gc::Boolean{false})}), conv(0)},
      {"type Double 2", obj({m("Type", gc::Double{2})}), conv(1)},
      {"type unknown name", obj({m("Type", en("Linear"))}), conv(1)},
      {"numeric entries sorted, first x stays",
       obj({m("Type", en("TableNumeric")),
            m("TableNumeric", obj({m("haldora-rs:Entries", dict({{gc::Double{2}, gc::Double{20}},
                                                                  {gc::Double{1}, gc::Int32{10}},
                                                                  {gc::Double{2}, gc::Double{99}},
                                                                  {gc::String{u"3"}, gc::Double{3}},
                                                                  {gc::Int8{-4}, gc::String{u"x"}},
                                                                  {gc::Boolean{true}, gc::UInt8{7}}}))}))}),
       with_numeric(2, {{1, 10}, {2, 20}})},
      {"numeric table not an object", obj({m("Type", gc::Int32{3}), m("TableNumeric", gc::Array{})}),
       with_numeric(3, {})},
      {"numeric table without entries", obj({m("TableNumeric", obj({m("Count", gc::Int32{5})}))}),
       with_numeric(1, {})},
      {"numeric entries not a dictionary", obj({m("TableNumeric", obj({m("haldora-rs:Entries", gc::Array{})}))}),
       with_numeric(1, {})},
      {"verbal entries sorted, pairs as stored",
       obj({m("Type", en("TableVerbal")),
            m("TableVerbal",
              obj({m("haldora-rs:Entries", dict({{gc::Double{3}, str(u"c")},
                                                 {gc::Int32{1}, str(u"a")},
                                                 {gc::Double{3}, str(u"x")},
                                                 {str(u"k"), str(u"bad key")},
                                                 {gc::Double{2}, gc::Int32{2}}})),
                   m("haldora-rs:Pairs", dict({{gc::Double{3}, str(u"c")},
                                               {gc::Double{1}, str(u"a")},
                                               {gc::Double{3}, str(u"x")},
                                               {gc::Double{4}, gc::Empty{}}}))}))}),
       with_verbal(4, {{{1, "a"}, {3, "c"}}, {{3, "c"}, {1, "a"}, {3, "x"}}})},
      {"formula without CoeffB",
       obj({m("Formula", obj({m("FormulaText", str(u"x*2")), m("CoeffC", gc::Int32{4})}))}),
       with_formula({"x*2", 0, 0, 4, 0, 0, 1})},
      {"formula of another kind", obj({m("Formula", gc::Int32{4})}), conv(1)},
      {"formula Empty", obj({m("Formula", gc::Empty{})}), conv(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = gr::read_conversion(c.in);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  auto bad = gr::read_conversion(gc::String{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "expected object, found String");
  EXPECT_EQ(gr::read_formula(gc::Double{}).error().text(), "expected object, found Double");
}

TEST(ConversionRecord, IdentityConversion) {
  const auto c = gr::identity_conversion();
  EXPECT_EQ(c.Type, model::ConversionType::Formula);
  ASSERT_TRUE(c.Formula);
  EXPECT_EQ(*c.Formula, (model::ConversionFormula{std::nullopt, 0, 1, 0, 0, 0, 1}));
  EXPECT_FALSE(c.TableNumeric);
  EXPECT_FALSE(c.TableVerbal);
}

GroValue table_head(std::int32_t capacity, std::int32_t count) {
  return obj({m("Capacity", gc::Int32{capacity}), m("Comparer", obj({})), m("Count", gc::Int32{count})});
}

TEST(ConversionRecord, NumericTableCapacityAndCount) {
  struct Case {
    std::size_t points;
    std::int32_t capacity;
  };
  const Case cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {100, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    auto cv = conv(3);
    cv.TableNumeric.emplace();
    gc::Dictionary entries;
    for (std::size_t i = 0; i < c.points; ++i) {
      cv.TableNumeric->push_back({double(i), double(i) * 2});
      entries.pairs.push_back({gc::Double{double(i)}, gc::Double{double(i) * 2}});
    }
    auto out = gr::write_conversion(cv, nullptr, nullptr);
    const GroValue* table = gr::find_member(*out.get<gc::Object>(), "TableNumeric");
    ASSERT_TRUE(table);
    auto want = table_head(c.capacity, static_cast<std::int32_t>(c.points));
    if (c.points != 0) want.get<gc::Object>()->members.push_back(m("haldora-rs:Entries", entries));
    EXPECT_EQ(hex(*table), hex(want));
  }
}

TEST(ConversionRecord, FreshWriteHasEveryMemberInOrder) {
  auto cv = conv(5);
  cv.Formula = model::ConversionFormula{"f", 1, 2, 3, 4, 5, 6};
  cv.TableNumeric = std::vector<model::NumericPoint>{{1, 2}};
  cv.TableVerbal = model::VerbalTable{{{0, "off"}, {1, "on"}}, {{1, "on"}}};
  const GroValue want = obj({
      m("Type", en("FormulaAndTableVerbal")),
      m("Formula", obj({m("FormulaText", str(u"f")), m("CoeffA", gc::Double{1}), m("CoeffB", gc::Double{2}),
                        m("CoeffC", gc::Double{3}), m("CoeffD", gc::Double{4}), m("CoeffE", gc::Double{5}),
                        m("CoeffF", gc::Double{6})})),
      m("TableNumeric", obj({m("Capacity", gc::Int32{4}), m("Comparer", obj({})), m("Count", gc::Int32{1}),
                             m("haldora-rs:Entries", dict({{gc::Double{1}, gc::Double{2}}}))})),
      m("TableVerbal",
        obj({m("Capacity", gc::Int32{4}), m("Comparer", obj({})), m("Count", gc::Int32{2}),
             m("haldora-rs:Entries", dict({{gc::Double{0}, str(u"off")}, {gc::Double{1}, str(u"on")}})),
             m("haldora-rs:Pairs", dict({{gc::Double{1}, str(u"on")}}))})),
  });
  const GroValue out = gr::write_conversion(cv, nullptr, nullptr);
  EXPECT_EQ(hex(out), hex(want));
  auto back = gr::read_conversion(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cv);
}

TEST(ConversionRecord, EmptyVerbalTableStillWritesItsLists) {
  auto cv = conv(4);
  cv.TableVerbal.emplace();
  auto out = gr::write_conversion(cv, nullptr, nullptr);
  const GroValue want = obj({m("Capacity", gc::Int32{0}), m("Comparer", obj({})), m("Count", gc::Int32{0}),
                             m("haldora-rs:Entries", dict({})), m("haldora-rs:Pairs", dict({}))});
  EXPECT_EQ(hex(*gr::find_member(*out.get<gc::Object>(), "TableVerbal")), hex(want));
}

TEST(ConversionRecord, TypeBeyondTheNamesStaysANumber) {
  const GroValue stored = obj({m("Type", gc::Int32{9})});
  auto cv = gr::read_conversion(stored);
  ASSERT_TRUE(cv);
  EXPECT_EQ(static_cast<int>(cv->Type), 9);
  // Written fresh and over the stored object: Int32 9 both times.
  for (const GroValue* earlier : {static_cast<const GroValue*>(nullptr), &stored}) {
    const model::SignalConversion* prev = earlier ? &*cv : nullptr;
    auto out = gr::write_conversion(*cv, prev, earlier);
    EXPECT_EQ(*gr::find_member(*out.get<gc::Object>(), "Type"), GroValue(gc::Int32{9}));
  }
}

TEST(ConversionRecord, UnchangedRewriteKeepsTheStoredBytes) {
  // Stored with other kinds than the writer's own, an unknown member, a
  // comparer with content and a verbal table.
  const GroValue stored = obj({
      m("Type", gc::Int64{5}),
      m("Unknown", str(u"keep me")),
      m("Formula", obj({m("CoeffB", gc::Int32{2}), m("CoeffF", gc::Single{1}), m("Note", gc::UInt8{1})})),
      m("TableVerbal", obj({m("Count", gc::Int64{1}), m("Comparer", obj({m("X", gc::Int8{1})})),
                            m("haldora-rs:Entries", dict({{gc::Int32{7}, str(u"seven")}}))})),
  });
  auto cv = gr::read_conversion(stored);
  ASSERT_TRUE(cv);
  EXPECT_EQ(hex(gr::write_conversion(*cv, &*cv, &stored)), hex(stored));
}

TEST(ConversionRecord, ChangedPartsAreWrittenOthersKept) {
  const GroValue stored = obj({
      m("Type", en("FormulaAndTableNumeric")),
      m("Formula", obj({m("CoeffB", gc::Int32{2}), m("CoeffC", gc::Int32{1})})),
      m("TableNumeric", obj({m("Capacity", gc::Int32{4}), m("Comparer", obj({})), m("Count", gc::Int32{1}),
                             m("haldora-rs:Entries", dict({{gc::Double{1}, gc::Double{2}}}))})),
  });
  auto prev = gr::read_conversion(stored);
  ASSERT_TRUE(prev);
  auto cv = *prev;
  cv.Formula->CoeffC = 5;
  cv.TableNumeric->push_back({2, 4});
  const GroValue want = obj({
      m("Type", en("FormulaAndTableNumeric")),
      // Only CoeffC changed; the coefficients that were absent stay absent.
      m("Formula", obj({m("CoeffB", gc::Int32{2}), m("CoeffC", gc::Double{5})})),
      m("TableNumeric",
        obj({m("Capacity", gc::Int32{4}), m("Comparer", obj({})), m("Count", gc::Int32{2}),
             m("haldora-rs:Entries", dict({{gc::Double{1}, gc::Double{2}}, {gc::Double{2}, gc::Double{4}}}))})),
  });
  EXPECT_EQ(hex(gr::write_conversion(cv, &*prev, &stored)), hex(want));
}

TEST(ConversionRecord, RemovedTableIsNotCarriedOver) {
  const GroValue stored = obj({
      m("Type", en("FormulaAndTableNumeric")),
      m("TableNumeric", obj({m("Count", gc::Int32{1}),
                             m("haldora-rs:Entries", dict({{gc::Double{1}, gc::Double{2}}}))})),
      m("TableVerbal", obj({})),
  });
  auto prev = gr::read_conversion(stored);
  ASSERT_TRUE(prev);
  auto cv = *prev;
  cv.Type = model::ConversionType::Formula;
  cv.TableNumeric.reset();
  cv.TableVerbal.reset();
  auto out = gr::write_conversion(cv, &*prev, &stored);
  auto back = gr::read_conversion(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cv);
  EXPECT_EQ(gr::find_member(*out.get<gc::Object>(), "TableNumeric"), nullptr);
  EXPECT_EQ(gr::find_member(*out.get<gc::Object>(), "TableVerbal"), nullptr);
}

TEST(ConversionRecord, ConversionWithoutFormulaStoresNone) {
  model::SignalConversion cv;  // the model's own default: type None, no formula
  auto out = gr::write_conversion(cv, nullptr, nullptr);
  EXPECT_EQ(hex(out), hex(obj({m("Type", en("None"))})));
}

// ---------------------------------------------------------------------------

gr::CompuMethod compu(gr::CompuContent content, gr::CompuMethodKind kind = gr::CompuMethodKind::IDENTICAL) {
  gr::CompuMethod cm;
  cm.Type = kind;
  cm.Content = std::move(content);
  return cm;
}

TEST(CompuMethodRecord, Reading) {
  using K = gr::CompuMethodKind;
  constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    GroValue in;
    gr::CompuMethod want;
  };
  const auto inner = [](std::initializer_list<gc::Member> members) {
    return obj({m("haldora-rs:Compu", gc::Object{members})});
  };
  gr::CompuMethod texts;
  texts.Name = "N";
  texts.Description = "D";
  texts.FormatString = "%6.2";
  texts.Units = "km/h";
  texts.Type = K::TAB_VERB;
  const Case cases[] = {
      {"empty object", obj({}), compu({})},
      {"texts and type",
       obj({m("Name", str(u"N")), m("Description", str(u"D")), m("Type", en("TAB_VERB")),
            m("FormatString", str(u"%6.2")), m("Units", str(u"km/h"))}),
       texts},
      {"type as Int32 6", obj({m("Type", gc::Int32{6})}), compu({}, K::FORM)},
      {"type as Int32 7", obj({m("Type", gc::Int32{7})}), compu({})},
      {"type as Boolean", obj({m("Type", gc::Boolean{true})}), compu({}, K::LINEAR)},
      {"compu Empty", obj({m("haldora-rs:Compu", gc::Empty{})}), compu({})},
      {"linear", inner({m("Factor", gc::Int32{2}), m("Offset", gc::Double{0.5})}), compu(gr::CompuLinear{2, 0.5})},
      {"factor without offset", inner({m("Factor", gc::Double{2})}), compu({})},
      {"offset not a number", inner({m("Factor", gc::Double{2}), m("Offset", str(u"1"))}), compu({})},
      {"six coefficients", inner({m("Coeffs", gc::DoubleArray{{1, 2, 3, 4, 5, 6}})}),
       compu(gr::CompuCoefficients{{1, 2, 3, 4, 5, 6}})},
      {"five coefficients", inner({m("Coeffs", gc::DoubleArray{{1, 2, 3, 4, 5}})}), compu({})},
      {"coefficients as Int32Array", inner({m("Coeffs", gc::Int32Array{{1, 2, 3, 4, 5, -6}})}),
       compu(gr::CompuCoefficients{{1, 2, 3, 4, 5, -6}})},
      {"coefficients as Array",
       inner({m("Coeffs", gc::Array{{gc::Int8{1}, gc::Double{2}, gc::Single{3}, gc::UInt8{4}, gc::Int64{5},
                                     gc::UInt16{6}}})}),
       compu(gr::CompuCoefficients{{1, 2, 3, 4, 5, 6}})},
      {"coefficients Array with a text", inner({m("Coeffs", gc::Array{{gc::Int8{1}, str(u"2"), gc::Int8{3},
                                                                       gc::Int8{4}, gc::Int8{5}, gc::Int8{6}}})}),
       compu({})},
      {"linear wins over coefficients",
       inner({m("Coeffs", gc::DoubleArray{{1, 2, 3, 4, 5, 6}}), m("Factor", gc::Double{3}),
              m("Offset", gc::Double{4})}),
       compu(gr::CompuLinear{3, 4})},
      {"verbal pairs",
       inner({m("NumberOfPairs", gc::Int64{0x100000005}),
              m("Values", dict({{gc::Int64{1}, str(u"a")},
                                {gc::Double{2.7}, str(u"b")},
                                {gc::Double{-1e30}, str(u"low")},
                                {gc::Double{kNaN}, str(u"nan")},
                                {str(u"4"), str(u"text key")},
                                {gc::Int32{5}, gc::Int32{5}}}))}),
       compu(gr::CompuVerbalPairs{5, {{1, "a"}, {2, "b"}, {kMin64, "low"}, {0, "nan"}}})},
      {"pair count saturated", inner({m("NumberOfPairs", gc::Double{1e12}), m("Values", dict({}))}),
       compu(gr::CompuVerbalPairs{kMax32, {}})},
      {"pair count absent", inner({m("Values", dict({}))}), compu(gr::CompuVerbalPairs{0, {}})},
      {"pair count NaN", inner({m("NumberOfPairs", gc::Single{NAN}), m("Values", dict({}))}),
       compu(gr::CompuVerbalPairs{0, {}})},
      {"pair count negative", inner({m("NumberOfPairs", gc::Int8{-2}), m("Values", dict({}))}),
       compu(gr::CompuVerbalPairs{-2, {}})},
      {"values not a dictionary", inner({m("Values", gc::Array{})}), compu({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = gr::read_compu_method(c.in);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  for (const GroValue& bad : {GroValue(gc::Array{}), obj({m("haldora-rs:Compu", gc::Double{1})})}) {
    auto got = gr::read_compu_method(bad);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is<gc::GroBufError::Expected>());
    EXPECT_EQ(got.error().get<gc::GroBufError::Expected>()->what, "object");
  }
}

TEST(CompuMethodRecord, WritingEachContent) {
  struct Case {
    gr::CompuContent content;
    GroValue compu;  // the "haldora-rs:Compu" member, Empty for none
  };
  const Case cases[] = {
      {std::monostate{}, gc::Empty{}},
      {gr::CompuLinear{2, -1}, obj({m("Factor", gc::Double{2}), m("Offset", gc::Double{-1})})},
      {gr::CompuCoefficients{{0, 1, 0, 0, 0, 1}}, obj({m("Coeffs", gc::DoubleArray{{0, 1, 0, 0, 0, 1}})})},
      {gr::CompuVerbalPairs{2, {{-1, "neg"}, {7, "seven"}}},
       obj({m("NumberOfPairs", gc::Int32{2}),
            m("Values", dict({{gc::Int64{-1}, str(u"neg")}, {gc::Int64{7}, str(u"seven")}}))})},
  };
  for (const auto& c : cases) {
    gr::CompuMethod cm = compu(c.content, gr::CompuMethodKind::RAT_FUNC);
    cm.Name = "cm";
    gc::Object want{{m("Name", str(u"cm")), m("Description", str(u"")), m("Type", en("RAT_FUNC")),
                     m("FormatString", str(u"")), m("Units", str(u""))}};
    if (!c.compu.is<gc::Empty>()) want.members.push_back(m("haldora-rs:Compu", c.compu));
    const GroValue out = gr::write_compu_method(cm, nullptr);
    EXPECT_EQ(hex(out), hex(want));
    auto back = gr::read_compu_method(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, cm);
  }
}

TEST(CompuMethodRecord, RewriteKeepsUnchangedContentAsStored) {
  const GroValue stored = obj({
      m("Extra", gc::Int8{1}),
      m("Name", str(u"cm")),
      m("haldora-rs:Compu", obj({m("Factor", gc::Int32{2}), m("Offset", gc::Int32{0}), m("Z", gc::Empty{})})),
  });
  auto cm = gr::read_compu_method(stored);
  ASSERT_TRUE(cm);
  EXPECT_EQ(hex(gr::write_compu_method(*cm, &stored)), hex(stored));
  // A changed content is built afresh in the writer's kinds.
  cm->Content = gr::CompuLinear{3, 0};
  cm->Name = "new";
  const GroValue want = obj({
      m("Extra", gc::Int8{1}),
      m("Name", str(u"new")),
      m("haldora-rs:Compu", obj({m("Factor", gc::Double{3}), m("Offset", gc::Double{0})})),
  });
  EXPECT_EQ(hex(gr::write_compu_method(*cm, &stored)), hex(want));
}

}  // namespace
