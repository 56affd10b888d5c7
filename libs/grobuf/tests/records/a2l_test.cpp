/*
 * Exercises the conversion between GroBuf values and the A2L records in both directions. A typical
 * test builds a stored value with the member builders, reads it, changes the record and writes it
 * back with the stored value as second argument; nullptr in that place asks for a fresh write. The
 * stored value has to be the one the record was read from, because the writer takes unknown
 * members and original number kinds from it. The tests climb from warnings and items to compu
 * methods, modules and whole entries. sample_entry builds a filled record, and stored_entry adds
 * unknown members to its written form for the rewrite tests at the end.
 */
#include "grobuf/records/a2l.hpp"

#include <cmath>
#include <limits>

#include "helpers.hpp"

namespace gr = grobuf::records;
namespace model = dbc::model;
using namespace grobuf_test;
using gc::GroValue;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unwraps a read result. A failed read is reported with its error text and yields a default T, so
// the caller can go on without touching an empty expected; T must therefore be default
// constructible. EXPECT is used because the ASSERT macros return without a value and cannot stand
// in a function that returns T.
template <class T>
T read_ok(std::expected<T, gc::GroBufError> r) {
  // The streamed text is evaluated only when the check fails, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(r) << r.error().text();
  return r ? std::move(*r) : T{};
}

// The value with one more member at its end.
GroValue with_member(GroValue object, gc::Member extra) {
  // The parameter is a copy, so the caller's value stays as it was. It must hold an Object, since
  // the pointer from get is used unchecked.
  object.get<gc::Object>()->members.push_back(std::move(extra));
  return object;
}

// Name and factor are the only things that vary, so two methods built with the same pair compare
// equal and a changed factor is enough to make a method count as changed.
gr::CompuMethod linear_method(std::string name, double factor) {
  gr::CompuMethod c;
  c.Name = std::move(name);
  c.Type = gr::CompuMethodKind::LINEAR;
  c.Units = "km/h";
  c.Content = gr::CompuLinear{factor, 0.0};
  return c;
}

// ---------------------------------------------------------------------------
// Import warnings

TEST(ImportWarningRecord, ErrorTypeReading) {
  using ET = gr::ErrorType;
  // Integers and booleans are read by number, with 1 meaning Error, and enums by name. What fits
  // neither way falls back to Warning without failing the record: Double 1.0 is not taken as the
  // number 1, and the text "Error" is not taken as the enum name.
  const struct {
    const char* name;
    GroValue stored;
    ET want;
  } cases[] = {
      {"Int32 1", gc::Int32{1}, ET::Error},
      {"Boolean true", gc::Boolean{true}, ET::Error},
      {"UInt64 1", gc::UInt64{1}, ET::Error},
      {"Enum Error", en("Error"), ET::Error},
      {"Int32 2", gc::Int32{2}, ET::Warning},
      {"Double 1.0", gc::Double{1.0}, ET::Warning},
      {"Enum Warning", en("Warning"), ET::Warning},
      {"Enum other", en("Fatal"), ET::Warning},
      {"String", str(u"Error"), ET::Warning},
      {"Empty", gc::Empty{}, ET::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Message travels along in each case, so the check on it shows that an odd ErrorType does not
    // disturb the rest of the record.
    auto w = read_ok(gr::read_import_warning(obj({m("Message", str(u"m")), m("ErrorType", c.stored)})));
    EXPECT_EQ(w.Message, "m");
    EXPECT_EQ(w.ErrorType, c.want);
  }
}

// An object without Log reads as an empty log, while a value that is no Object at all is an error
// that names the kind found.
TEST(ErrorLogRecord, ReadingAndWriting) {
  EXPECT_TRUE(read_ok(gr::read_error_log(obj({}))).empty());
  EXPECT_EQ(gr::read_error_log(gc::Array{}).error().text(), "expected object, found Array");
  // An empty log still writes its Log member, holding an empty array. Comparing hex instead of
  // values also pins the order and kinds of the written members.
  EXPECT_EQ(hex(gr::write_error_log({}, nullptr)), hex(obj({m("Log", arr({}))})));
  const std::vector<gr::ImportWarning> log = {{"w", gr::ErrorType::Warning}, {"e", gr::ErrorType::Error}};
  const GroValue fresh = gr::write_error_log(log, nullptr);
  EXPECT_EQ(hex(fresh), hex(obj({m("Log", arr({obj({m("Message", str(u"w")), m("ErrorType", en("Warning"))}),
                                               obj({m("Message", str(u"e")), m("ErrorType", en("Error"))})}))})));
  EXPECT_EQ(read_ok(gr::read_error_log(fresh)), log);
  // This stored log holds things the record cannot express: ErrorType as Int32 instead of Enum, an
  // unknown Line member, and an element that is no Object. An unchanged log has to bring all of
  // them back.
  const GroValue stored = obj({m("Log", arr({obj({m("Message", str(u"w")), m("ErrorType", gc::Int32{1}),
                                                  m("Line", gc::Int32{12})}),
                                             gc::Int32{0}}))});
  expect_byte_exact_rewrite(stored, gr::read_error_log, gr::write_error_log);
  EXPECT_TRUE(gr::import_warnings_eq(log, log));
  // The shorter list matches as far as it goes, so the comparison must take the length into
  // account as well.
  EXPECT_FALSE(gr::import_warnings_eq(log, {log[0]}));
}

// ---------------------------------------------------------------------------
// Items

TEST(A2lItemRecord, Reading) {
  using DT = gr::DataType;
  // Each row stores only the members it is about and checks what they become. An enum field takes
  // integers by number and falls back to its default for numbers out of range and for Doubles:
  // DataType 9 is FLOAT64_IEEE, while 10, -1 and Double 2.0 all give UBYTE. Boolean true counts as
  // 1 and gives SBYTE. The lambdas capture nothing, which lets them convert to the plain function
  // pointer in check.
  const struct {
    const char* name;
    GroValue stored;
    void (*check)(const gr::A2lItem&);
  } cases[] = {
      {"DataType Int32 9", obj({m("DataType", gc::Int32{9})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.DataType, DT::FLOAT64_IEEE); }},
      {"DataType Int32 10", obj({m("DataType", gc::Int32{10})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.DataType, DT::UBYTE); }},
      {"DataType Int8 -1", obj({m("DataType", gc::Int8{-1})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.DataType, DT::UBYTE); }},
      {"DataType Double 2", obj({m("DataType", gc::Double{2.0})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.DataType, DT::UBYTE); }},
      {"DataType Boolean", obj({m("DataType", gc::Boolean{true})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.DataType, DT::SBYTE); }},
      {"DataType Enum", obj({m("DataType", en("A_INT64"))}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.DataType, DT::A_INT64); }},
      {"ByteOrder Double 1.0", obj({m("ByteOrder", gc::Double{1.0})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.ByteOrder, model::DbcByteOrder::Intel); }},
      {"ByteOrder UInt8 1", obj({m("ByteOrder", gc::UInt8{1})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.ByteOrder, model::DbcByteOrder::Motorola); }},
      {"BitMask UInt8", obj({m("BitMask", gc::UInt8{3})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.BitMask, std::optional<std::uint64_t>(3)); }},
      {"BitMask Double -1", obj({m("BitMask", gc::Double{-1})}),
       [](const gr::A2lItem& i) { EXPECT_EQ(i.BitMask, std::optional<std::uint64_t>(0)); }},
      {"BitMask Empty", obj({m("BitMask", gc::Empty{})}), [](const gr::A2lItem& i) { EXPECT_FALSE(i.BitMask); }},
      {"BitMask String", obj({m("BitMask", str(u"1"))}), [](const gr::A2lItem& i) { EXPECT_FALSE(i.BitMask); }},
      {"CompuMethod Int32", obj({m("CompuMethod", gc::Int32{1})}),
       [](const gr::A2lItem& i) { EXPECT_FALSE(i.CompuMethod); }},
      {"CompuMethod Empty", obj({m("CompuMethod", gc::Empty{})}),
       [](const gr::A2lItem& i) { EXPECT_FALSE(i.CompuMethod); }},
      {"CompuMethod", obj({m("CompuMethod", obj({m("Name", str(u"CM")), m("Type", en("LINEAR"))}))}),
       [](const gr::A2lItem& i) {
         // ASSERT leaves only this lambda when it fails; that is enough to keep the lines below
         // from dereferencing a null method.
         ASSERT_TRUE(i.CompuMethod);
         EXPECT_EQ(i.CompuMethod->Name, "CM");
         EXPECT_EQ(i.CompuMethod->Type, gr::CompuMethodKind::LINEAR);
       }},
      {"numbers and texts",
       obj({m("Name", str(u"n")), m("LongIdentifier", str(u"l")), m("Description", str(u"d")), m("Units", str(u"u")),
            m("EcuAddress", gc::UInt64{0x1'8000'0000}), m("MinValue", gc::Int8{-5}), m("MaxValue", gc::Single{2.5f}),
            m("Daq", gc::UInt8{1}), m("Size", gc::Int32{0x10004})}),
       [](const gr::A2lItem& i) {
         EXPECT_EQ(i.Name + i.LongIdentifier + i.Description + i.Units, "nldu");
         // An integer too wide for the field keeps its low bits: 0x180000000 cut to 32 bits is
         // 0x80000000.
         EXPECT_EQ(i.EcuAddress, 0x8000'0000u);
         EXPECT_EQ(i.MinValue, -5.0);
         EXPECT_EQ(i.MaxValue, 2.5);
         EXPECT_EQ(i.Daq, 1);
         // The same cut at 16 bits turns 0x10004 into 4.
         EXPECT_EQ(i.Size, 4);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(read_ok(gr::read_a2l_item(c.stored)));
  }
  // A compu method whose content is not an object fails only the method, so
  // the item keeps none.
  EXPECT_FALSE(read_ok(gr::read_a2l_item(obj({m("CompuMethod", obj({m("haldora-rs:Compu", gc::Int32{1})}))})))
                   .CompuMethod);
}

// NaN is unequal to itself, so an item that holds one never equals its stored record, even when
// nobody has touched it. It therefore goes through the rewrite, and the stored Single comes out as
// a Double.
TEST(A2lItemRecord, NaNIsAlwaysRewritten) {
  const GroValue stored = obj({m("Name", str(u"n")), m("MinValue", gc::Single{std::numeric_limits<float>::quiet_NaN()})});
  auto item = read_ok(gr::read_a2l_item(stored));
  const GroValue out = gr::write_a2l_item(item, &stored);
  const auto* min = member_of(out, "MinValue").get<gc::Double>();
  ASSERT_NE(min, nullptr);
  EXPECT_TRUE(std::isnan(min->value));
  // This is the cause of the rewrite above: the very same item compared with itself is unequal.
  EXPECT_FALSE(gr::a2l_item_eq(item, item));
}

TEST(A2lItemRecord, BitMaskWriting) {
  // A removed mask loses its member.
  const GroValue with_mask = obj({m("Name", str(u"n")), m("BitMask", gc::UInt8{3})});
  auto item = read_ok(gr::read_a2l_item(with_mask));
  // Clearing the optional is a real change, because the stored UInt8 3 was read as a present mask.
  item.BitMask.reset();
  EXPECT_FALSE(has_member(gr::write_a2l_item(item, &with_mask), "BitMask"));
  // A mask read as absent from an Empty (or any other kind) gets it back.
  for (const GroValue& stored_mask : {GroValue(gc::Empty{}), GroValue(str(u"x"))}) {
    const GroValue stored = obj({m("Name", str(u"n")), m("BitMask", stored_mask)});
    auto kept = read_ok(gr::read_a2l_item(stored));
    // Changing another field makes the item differ from its stored record, so the mask has to
    // survive an actual rewrite and not merely the return of an untouched value.
    kept.Daq = 2;
    EXPECT_EQ(member_of(gr::write_a2l_item(kept, &stored), "BitMask"), stored_mask);
  }
  // A mask kept as stored while unchanged, rewritten as UInt64 when changed.
  item = read_ok(gr::read_a2l_item(with_mask));
  // The mask is still a UInt8 here. A fresh write would have used UInt64, so equality shows that
  // the stored kind is respected while the number is the same.
  EXPECT_EQ(gr::write_a2l_item(item, &with_mask), with_mask);
  item.BitMask = 4;
  EXPECT_EQ(member_of(gr::write_a2l_item(item, &with_mask), "BitMask"), GroValue(gc::UInt64{4}));
}

// First pins the complete member list of a fresh item, then uses that output as the stored form
// for changing and removing the compu method.
TEST(A2lItemRecord, FreshWriteAndCompuMethodRewrite) {
  gr::A2lItem item;
  item.Name = "rpm";
  item.DataType = gr::DataType::UWORD;
  item.ByteOrder = model::DbcByteOrder::Motorola;
  item.CompuMethod = std::make_shared<const gr::CompuMethod>(linear_method("CM", 0.5));
  item.BitMask = 0xFF;
  const GroValue out = gr::write_a2l_item(item, nullptr);
  // Fields left at their defaults are written too, as empty strings and zeros, each in the number
  // kind of its field. BitMask and CompuMethod are present because they were set; the order of
  // this list is the order expected in the bytes.
  const GroValue want = obj({
      m("Name", str(u"rpm")),
      m("LongIdentifier", str(u"")),
      m("Description", str(u"")),
      m("Units", str(u"")),
      m("EcuAddress", gc::UInt32{0}),
      m("DataType", en("UWORD")),
      m("ByteOrder", en("Motorola")),
      m("MinValue", gc::Double{0}),
      m("MaxValue", gc::Double{0}),
      m("CompuMethod", gr::write_compu_method(*item.CompuMethod, nullptr)),
      m("Daq", gc::UInt8{0}),
      m("Size", gc::UInt16{0}),
      m("BitMask", gc::UInt64{0xFF}),
  });
  EXPECT_EQ(hex(out), hex(want));
  // The item read back holds its own CompuMethod object, so this equality can only hold if methods
  // are compared by content and not by pointer.
  EXPECT_TRUE(gr::a2l_item_eq(read_ok(gr::read_a2l_item(out)), item));

  // A changed compu method is written over its stored object.
  const GroValue stored = with_member(out, m("Private", gc::Int8{1}));
  const GroValue stored_method = member_of(stored, "CompuMethod");
  // The extra member sits inside the method, one level below the item, so keeping it requires the
  // writer to pass the stored method on when it writes the nested record.
  const GroValue stored_with_extra =
      obj({m("Name", str(u"rpm")), m("CompuMethod", with_member(stored_method, m("Vendor", str(u"v"))))});
  auto read_back = read_ok(gr::read_a2l_item(stored_with_extra));
  // The record points to a const method, so a change means putting a new object in its place. The
  // factor goes from 0.5 to 0.25, which makes the method differ from the stored one.
  read_back.CompuMethod = std::make_shared<const gr::CompuMethod>(linear_method("CM", 0.25));
  const GroValue rewritten = gr::write_a2l_item(read_back, &stored_with_extra);
  EXPECT_EQ(member_of(member_of(rewritten, "CompuMethod"), "Vendor"), GroValue(str(u"v")));
  // Without a method the whole member goes, including the unknown Vendor inside it.
  read_back.CompuMethod.reset();
  EXPECT_FALSE(has_member(gr::write_a2l_item(read_back, &stored_with_extra), "CompuMethod"));
}

TEST(A2lItemRecord, ItemListsLeaveOutFailingElements) {
  // One list mixes a good element with a String, and the other is no Array at all. Neither is an
  // error for the caller: the bad element is skipped and the bad list reads as empty.
  const GroValue module = obj({m("Measurements", arr({obj({m("Name", str(u"a"))}), str(u"b")})),
                               m("Characteristics", gc::Int32{1})});
  const auto measurements = gr::read_a2l_items(*module.get<gc::Object>(), "Measurements");
  ASSERT_EQ(measurements.size(), 1u);
  EXPECT_EQ(measurements[0].Name, "a");
  EXPECT_TRUE(gr::read_a2l_items(*module.get<gc::Object>(), "Characteristics").empty());
}

// ---------------------------------------------------------------------------
// Compu methods by name

TEST(CompuMethodMap, InsertFindAndEquality) {
  gr::CompuMethodMap a;
  a.insert("A", std::make_shared<const gr::CompuMethod>(linear_method("A", 1)));
  a.insert("B", std::make_shared<const gr::CompuMethod>(linear_method("B", 2)));
  // A second insert under a known name replaces the method but keeps its place, so the map ends as
  // A with factor 3, then B with factor 2.
  a.insert("A", std::make_shared<const gr::CompuMethod>(linear_method("A", 3)));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a.entries()[0].first, "A");
  EXPECT_EQ(*a.find("A"), linear_method("A", 3));
  // A missing name gives a null pointer, so callers must check before dereferencing.
  EXPECT_EQ(a.find("C"), nullptr);

  gr::CompuMethodMap b;
  b.insert("B", std::make_shared<const gr::CompuMethod>(linear_method("B", 2)));
  b.insert("A", std::make_shared<const gr::CompuMethod>(linear_method("A", 3)));
  EXPECT_TRUE(a == b);  // order does not count
  // The insert swaps A's factor from 3 to 4. The names still agree, so the difference must come
  // from comparing the methods themselves.
  b.insert("A", std::make_shared<const gr::CompuMethod>(linear_method("A", 4)));
  EXPECT_FALSE(a == b);
  gr::CompuMethodMap c;
  c.insert("A", std::make_shared<const gr::CompuMethod>(linear_method("A", 3)));
  // c matches a on its only entry but lacks B; a map that is part of another does not equal it.
  EXPECT_FALSE(a == c);
}

// The freshly written form of a linear method, used as a building block for stored dictionaries
// and as the expected output for new entries.
GroValue method_value(const std::string& name, double factor) {
  return gr::write_compu_method(linear_method(name, factor), nullptr);
}

gr::A2lModule read_module(const GroValue& v) { return read_ok(gr::read_a2l_module(v)); }

TEST(A2lModuleRecord, CompuMethodsReading) {
  // Five pairs become two entries. The pair with the Int32 key and the pair whose value is no
  // Object are dropped, and the second A replaces the first in its place, leaving A with factor 5
  // before B with factor 2.
  const GroValue stored = obj({m("CompuMethods", dict({{str(u"A"), method_value("A", 1)},
                                                       {str(u"B"), method_value("B", 2)},
                                                       {gc::Int32{3}, method_value("C", 3)},
                                                       {str(u"D"), gc::Int32{4}},
                                                       {str(u"A"), method_value("A", 5)}}))});
  const auto module = read_module(stored);
  const auto& entries = module.CompuMethods.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "A");
  EXPECT_EQ(*entries[0].second, linear_method("A", 5));
  EXPECT_EQ(entries[1].first, "B");
  // CompuMethods of the wrong kind reads as an empty map and does not fail the module.
  EXPECT_TRUE(read_module(obj({m("CompuMethods", arr({}))})).CompuMethods.empty());
}

TEST(A2lModuleRecord, ReorderedCompuMethodsKeepTheStoredDictionary) {
  const GroValue stored_dict = dict({{str(u"A"), method_value("A", 1)}, {str(u"B"), method_value("B", 2)}});
  const GroValue stored = obj({m("Name", str(u"M")), m("CompuMethods", stored_dict)});
  auto module = read_module(stored);
  gr::CompuMethodMap reordered;
  // The methods themselves are reused unchanged, so the insertion order is the only difference
  // from the map that was read.
  reordered.insert("B", module.CompuMethods.find("B"));
  reordered.insert("A", module.CompuMethods.find("A"));
  module.CompuMethods = reordered;
  module.Name = "N";  // something else changes, so the module is rewritten
  gr::A2lEntry entry;
  entry.Module = module;
  const GroValue stored_entry = obj({m("Module", stored)});
  const GroValue out = gr::write_a2l_file(entry, &stored_entry);
  // Maps compare without regard to order, so the reordered map counts as unchanged and the stored
  // dictionary is kept with A still in front.
  EXPECT_EQ(member_of(member_of(out, "Module"), "CompuMethods"), stored_dict);
}

TEST(A2lModuleRecord, CompuMethodsPairWithTheirStoredEntryByName) {
  // Each stored method carries a Vendor that names its owner, so a member that ends up on the
  // wrong method shows at once.
  const GroValue a = with_member(method_value("A", 1), m("Vendor", str(u"of A")));
  const GroValue b = with_member(method_value("B", 2), m("Vendor", str(u"of B")));
  const GroValue stored_entry = obj({m("Module", obj({m("CompuMethods", dict({{str(u"A"), a}, {str(u"B"), b}}))}))});
  auto entry = read_ok(gr::read_a2l_file(stored_entry));
  ASSERT_TRUE(entry.Module);

  // A stays, B goes, C comes: C is written afresh, with nothing of B's.
  gr::CompuMethodMap next;
  next.insert("A", entry.Module->CompuMethods.find("A"));
  next.insert("C", std::make_shared<const gr::CompuMethod>(linear_method("C", 3)));
  entry.Module->CompuMethods = next;
  GroValue out = gr::write_a2l_file(entry, &stored_entry);
  // pairs is a copy of the vector. A reference would point into out, which is assigned again
  // further down.
  auto pairs = member_of(member_of(out, "Module"), "CompuMethods").get<gc::Dictionary>()->pairs;
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].key, str(u"A"));
  EXPECT_EQ(pairs[0].value, a);
  EXPECT_EQ(pairs[1].key, str(u"C"));
  // C takes the second slot, where B used to be. Matching by position would have given it B's
  // Vendor and different bytes.
  EXPECT_EQ(hex(pairs[1].value), hex(method_value("C", 3)));

  // B changed and moved first: its stored members go with it.
  entry = read_ok(gr::read_a2l_file(stored_entry));
  // The map is emptied first, since inserting into the old one would keep C and leave A in front.
  next = gr::CompuMethodMap{};
  next.insert("B", std::make_shared<const gr::CompuMethod>(linear_method("B", 4)));
  next.insert("A", entry.Module->CompuMethods.find("A"));
  entry.Module->CompuMethods = next;
  out = gr::write_a2l_file(entry, &stored_entry);
  pairs = member_of(member_of(out, "Module"), "CompuMethods").get<gc::Dictionary>()->pairs;
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].key, str(u"B"));
  // B is now at index 0, where A was stored, and its factor has changed, so the name is the only
  // thing left that links it to its stored entry.
  EXPECT_EQ(member_of(pairs[0].value, "Vendor"), GroValue(str(u"of B")));
  EXPECT_EQ(read_ok(gr::read_compu_method(pairs[0].value)), linear_method("B", 4));
  EXPECT_EQ(pairs[1].value, a);
}

// ---------------------------------------------------------------------------
// Entries

TEST(A2lEntryRecord, ModuleThatIsNoObject) {
  // The entry is readable although its Module is not: a wrong kind there leaves the module unset,
  // and the other members are still read.
  const GroValue stored = obj({m("FileName", str(u"e.a2l")), m("Module", gc::Int32{1})});
  auto entry = read_ok(gr::read_a2l_file(stored));
  EXPECT_EQ(entry.FileName, std::optional<std::string>("e.a2l"));
  // An absent member leaves the optional unset, which is distinct from an empty text.
  EXPECT_FALSE(entry.FileNameSerialized);
  EXPECT_FALSE(entry.Module);
  // Both records have no module: the stored member stays.
  EXPECT_EQ(gr::write_a2l_file(entry, &stored), stored);
  // An ErrorLog that is no Object leaves the log empty.
  auto module = read_module(obj({m("ErrorLog", arr({obj({m("Message", str(u"w"))})}))}));
  EXPECT_TRUE(module.ErrorLog.empty());
  EXPECT_EQ(gr::read_a2l_file(gc::Int32{1}).error().text(), "expected object, found Int32");
}

// Daqs, Events and Cmmds get one element each, so the round trips pass through these nested lists
// as well as the plain fields.
gr::XcpSettings slave(const std::string& name, std::uint32_t cro, std::uint32_t baudrate) {
  gr::XcpSettings s;
  s.Name = name;
  s.Cro = cro;
  s.Dto = cro + 1;
  s.Baudrate = baudrate;
  s.IsXcp = true;
  gr::XcpDaqList daq;
  daq.Name = name + " DAQ";
  daq.Odts = {gr::XcpOdt{{1, 2}, 2}};
  s.Daqs = {daq};
  s.Events = {gr::XcpEvent{"10ms", "E", 1, 10, 0, 0, 6}};
  s.Cmmds = std::vector<std::string>{"CONNECT"};
  return s;
}

// Brings together two kinds of compu method content, items with and without a method, a warning
// and two slaves. The second slave matters because the first one is also written on its own as
// XcpSettings.
gr::A2lEntry sample_entry() {
  gr::A2lEntry e;
  e.FileName = "C:\\a2l\\engine.a2l";
  e.FileNameSerialized = "engine.a2l";
  gr::A2lModule module;
  module.Name = "ENGINE";
  // One object serves both the map and an item. In the written form the method stands in full in
  // each place, so sharing does not survive and later comparisons go by content.
  auto speed = std::make_shared<const gr::CompuMethod>(linear_method("CM_SPEED", 0.1));
  gr::CompuMethod table;
  table.Name = "CM_STATE";
  table.Type = gr::CompuMethodKind::TAB_VERB;
  table.Content = gr::CompuVerbalPairs{2, {{0, "off"}, {1, "on"}}};
  auto state = std::make_shared<const gr::CompuMethod>(table);
  module.CompuMethods.insert("CM_SPEED", speed);
  module.CompuMethods.insert("CM_STATE", state);
  gr::A2lItem m1;
  m1.Name = "vehicle_speed";
  m1.EcuAddress = 0x40001000;
  m1.DataType = gr::DataType::UWORD;
  m1.CompuMethod = speed;  // shared with the map
  m1.MaxValue = 6553.5;
  gr::A2lItem m2;
  m2.Name = "engine_state";
  m2.CompuMethod = state;
  m2.BitMask = 0x3;
  module.Measurements = {m1, m2};
  gr::A2lItem c1;
  c1.Name = "idle_target";
  c1.DataType = gr::DataType::FLOAT32_IEEE;
  // This item has neither method nor mask, which covers the unset side of both fields.
  module.Characteristics = {c1};
  module.ErrorLog = {{"unknown keyword", gr::ErrorType::Warning}};
  module.XcpSettingsList = {slave("Engine ECU", 0x7E0, 500000), slave("Gateway", 0x6F0, 83333)};
  e.Module = std::move(module);
  return e;
}

// Comparing the presence of the modules first means that the last line either has two modules to
// compare or none, so it never dereferences an unset one.
bool entries_eq(const gr::A2lEntry& a, const gr::A2lEntry& b) {
  if (a.FileName != b.FileName || a.FileNameSerialized != b.FileNameSerialized || bool(a.Module) != bool(b.Module)) {
    return false;
  }
  return !a.Module || gr::a2l_module_eq(*a.Module, *b.Module);
}

TEST(A2lEntryRecord, FreshWriteReadsBack) {
  const auto entry = sample_entry();
  const GroValue out = gr::write_a2l_file(entry, nullptr);
  const GroValue& module = member_of(out, "Module");
  const auto& members = module.get<gc::Object>()->members;
  // The size check comes before the loop so that members and order can be indexed together.
  // Members carry only the hash of their name, which is why the names are hashed for the
  // comparison.
  const char* const order[] = {"Name",     "Measurements", "Characteristics", "CompuMethods",
                               "ErrorLog", "XcpSettings",  "XcpSettingsList"};
  ASSERT_EQ(members.size(), std::size(order));
  for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i].hash, *grobuf::hash::hash_name(order[i]));
  const auto& list = member_of(module, "XcpSettingsList").get<gc::Array>()->items;
  ASSERT_EQ(list.size(), 2u);
  // XcpSettings is derived from the list on a fresh write: it repeats the first slave.
  EXPECT_EQ(member_of(module, "XcpSettings"), list[0]);
  auto back = read_ok(gr::read_a2l_file(through_bytes(out)));
  EXPECT_TRUE(entries_eq(back, entry));
  // The second slave appears only in the list, so its baudrate shows that the slaves are read from
  // there and not from the repeated first one.
  EXPECT_EQ(back.Module->XcpSettingsList[1].Baudrate, 83333u);
}

TEST(A2lEntryRecord, ModuleWithoutSlavesOrWarnings) {
  gr::A2lEntry entry;
  entry.Module = gr::A2lModule{};
  const GroValue out = gr::write_a2l_file(entry, nullptr);
  const GroValue& module = member_of(out, "Module");
  // With no slave there is nothing to repeat, so XcpSettings is left out, whereas the list itself
  // is written as an empty array.
  EXPECT_FALSE(has_member(module, "XcpSettings"));
  EXPECT_EQ(member_of(module, "ErrorLog"), obj({m("Log", arr({}))}));
  EXPECT_EQ(member_of(module, "XcpSettingsList"), arr({}));
  // An unset file name leaves no member behind, in contrast to the empty lists above.
  EXPECT_FALSE(has_member(out, "FileName"));
}

// The stored form of the sample entry with members this program does not
// know at every level: entry, module, items, compu methods, warnings, slaves
// and their DAQ lists.
GroValue stored_entry() {
  GroValue v = gr::write_a2l_file(sample_entry(), nullptr);
  auto& entry = v.get<gc::Object>()->members;
  // Placed in front of the known members, so a rewrite that puts its own members first would
  // change the bytes.
  entry.insert(entry.begin(), m("Format", gc::Int32{3}));
  // This reference is taken after the insert above, which moves the vector's elements and would
  // leave an earlier one dangling.
  GroValue& module = edit_member(v, "Module");
  module.get<gc::Object>()->members.push_back(m("Checksum", gc::UInt32{0xDEADBEEF}));
  for (const char* list : {"Measurements", "Characteristics", "XcpSettingsList"}) {
    // Array elements are edited by reference; a copy in the loop would lose the added member.
    for (auto& item : edit_member(module, list).get<gc::Array>()->items) {
      item.get<gc::Object>()->members.push_back(m("Vendor", str(u"item")));
    }
  }
  for (auto& p : edit_member(module, "CompuMethods").get<gc::Dictionary>()->pairs) {
    p.value.get<gc::Object>()->members.push_back(m("Vendor", str(u"method")));
  }
  auto& log = edit_member(edit_member(module, "ErrorLog"), "Log").get<gc::Array>()->items;
  log[0].get<gc::Object>()->members.push_back(m("Line", gc::Int32{7}));
  for (auto& s : edit_member(module, "XcpSettingsList").get<gc::Array>()->items) {
    auto& daqs = edit_member(s, "Daqs").get<gc::Array>()->items;
    daqs[0].get<gc::Object>()->members.push_back(m("Vendor", str(u"daq")));
  }
  // The repeated first slave carries its own stored extra.
  edit_member(module, "XcpSettings").get<gc::Object>()->members.push_back(m("Vendor", str(u"first")));
  return v;
}

TEST(A2lEntryRecord, TwoSlavesAndCompuMethodsRoundTripByteExactly) {
  expect_byte_exact_rewrite(stored_entry(), gr::read_a2l_file, gr::write_a2l_file);
  // Written afresh, read, and written over itself: the same bytes again.
  const GroValue fresh = gr::write_a2l_file(sample_entry(), nullptr);
  // A fresh write must therefore already have the form that a rewrite keeps, for example an
  // XcpSettings equal to the first list element.
  expect_byte_exact_rewrite(fresh, gr::read_a2l_file, gr::write_a2l_file);
}

TEST(A2lEntryRecord, ChangedSlaveKeepsEverythingElseAsStored) {
  const GroValue stored = stored_entry();
  auto entry = read_ok(gr::read_a2l_file(stored));
  ASSERT_TRUE(entry.Module);
  ASSERT_EQ(entry.Module->XcpSettingsList.size(), 2u);
  // Only the second slave changes, so XcpSettings, which stands for the first, has no reason to be
  // rewritten and must keep its own Vendor.
  entry.Module->XcpSettingsList[1].Baudrate = 100000;
  const GroValue out = gr::write_a2l_file(entry, &stored);
  const GroValue& before = member_of(stored, "Module");
  const GroValue& after = member_of(out, "Module");
  for (const char* same : {"Measurements", "Characteristics", "CompuMethods", "ErrorLog", "XcpSettings", "Checksum"}) {
    const std::uint64_t h = *grobuf::hash::hash_name(same);
    const GroValue* a = gr::find_member(*after.get<gc::Object>(), h);
    const GroValue* b = gr::find_member(*before.get<gc::Object>(), h);
    // Both pointers are checked before use, since a member dropped by the rewrite would give null
    // here.
    ASSERT_TRUE(a && b) << same;
    EXPECT_EQ(hex(*a), hex(*b)) << same;
  }
  const auto& slaves = member_of(after, "XcpSettingsList").get<gc::Array>()->items;
  ASSERT_EQ(slaves.size(), 2u);
  EXPECT_EQ(slaves[0], member_of(before, "XcpSettingsList").get<gc::Array>()->items[0]);
  EXPECT_EQ(member_of(slaves[1], "Baudrate"), GroValue(gc::UInt32{100000}));
  const auto& daqs = member_of(slaves[1], "Daqs").get<gc::Array>()->items;
  // The DAQ list lies inside the changed slave, so its unknown member has to survive a rewrite of
  // the record around it.
  EXPECT_EQ(member_of(daqs[0], "Vendor"), GroValue(str(u"daq")));
  EXPECT_EQ(read_ok(gr::read_a2l_file(out)).Module->XcpSettingsList[1].Baudrate, 100000u);
}

TEST(A2lEntryRecord, RemovedMeasurementDoesNotHandItsMembersOn) {
  GroValue stored = stored_entry();
  // Give the stored elements members that tell them apart.
  auto& items = edit_member(edit_member(stored, "Module"), "Measurements").get<gc::Array>()->items;
  items[0].get<gc::Object>()->members.push_back(m("Tag", str(u"speed")));
  items[1].get<gc::Object>()->members.push_back(m("Tag", str(u"state")));
  auto entry = read_ok(gr::read_a2l_file(stored));
  auto& measurements = entry.Module->Measurements;
  // engine_state moves from index 1 to index 0, where vehicle_speed was stored. Pairing by
  // position would now give it the Tag "speed".
  measurements.erase(measurements.begin());
  // The change rules out a match by equality with the stored record, so the writer has to
  // recognise the item in some other way.
  measurements[0].Daq = 1;
  const GroValue out = gr::write_a2l_file(entry, &stored);
  const auto& written = member_of(member_of(out, "Module"), "Measurements").get<gc::Array>()->items;
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(member_of(written[0], "Tag"), GroValue(str(u"state")));
  EXPECT_EQ(member_of(written[0], "Daq"), GroValue(gc::UInt8{1}));
}

}  // namespace
