/*
 * Checks how XCP settings and the DAQ lists, ODTs and events inside them are read from stored
 * object values and written back. Table tests compare each read result with a default record plus
 * one edit, which fixes how odd kinds, out-of-range numbers and duplicate members are treated.
 * Several settings are stored twice, as a number and as a hexadecimal text or rate index, and the
 * tests fix which of the two wins. Write tests cover both a fresh object from a null pointer and a
 * rewrite over a stored value, where unchanged members keep their stored form.
 */
#include "grobuf/records/xcp.hpp"

#include <limits>

#include "helpers.hpp"

namespace gr = grobuf::records;
namespace model = dbc::model;
using namespace grobuf_test;
using gc::GroValue;

namespace {

// Unwraps a read result. A failure is recorded but does not stop the test, which goes on with a
// default-constructed T, so T needs a default constructor.
template <class T>
T read_ok(std::expected<T, gc::GroBufError> r) {
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(r) << r.error().text();
  return r ? std::move(*r) : T{};
}

// ---------------------------------------------------------------------------
// DAQ lists, ODTs, events

TEST(DaqListRecord, Reading) {
  // A text in IdentHex overrides Ident in either member order: "0x3E9" gives 1001 over a stored
  // 1000. A text that cannot be parsed still wins and gives 0, while an IdentHex of another kind
  // is ignored. FirstPid clamps the Double 40000 to 32767 but wraps the UInt16 65535 to -1; NaN
  // and a String read like a missing member.
  const struct {
    const char* name;
    GroValue stored;
    void (*edit)(gr::XcpDaqList&);
  } cases[] = {
      {"empty", obj({}), [](gr::XcpDaqList&) {}},
      {"IdentHex wins", obj({m("Ident", gc::UInt32{1000}), m("IdentHex", str(u"0x3E9"))}),
       [](gr::XcpDaqList& d) { d.Ident = 1001; }},
      {"IdentHex not hexadecimal", obj({m("Ident", gc::UInt32{1000}), m("IdentHex", str(u"zz"))}),
       [](gr::XcpDaqList& d) { d.Ident = 0; }},
      {"IdentHex an Int32", obj({m("Ident", gc::UInt32{1000}), m("IdentHex", gc::Int32{5})}),
       [](gr::XcpDaqList& d) { d.Ident = 1000; }},
      {"IdentHex before Ident still wins", obj({m("IdentHex", str(u"+7")), m("Ident", gc::UInt32{1000})}),
       [](gr::XcpDaqList& d) { d.Ident = 7; }},
      {"FirstPid Double 40000", obj({m("FirstPid", gc::Double{40000.0})}), [](gr::XcpDaqList& d) { d.FirstPid = 32767; }},
      {"FirstPid UInt16 65535", obj({m("FirstPid", gc::UInt16{65535})}), [](gr::XcpDaqList& d) { d.FirstPid = -1; }},
      {"FirstPid Int8 -3", obj({m("FirstPid", gc::Int8{-3})}), [](gr::XcpDaqList& d) { d.FirstPid = -3; }},
      {"FirstPid Single NaN", obj({m("FirstPid", gc::Single{std::numeric_limits<float>::quiet_NaN()})}),
       [](gr::XcpDaqList&) {}},
      {"FirstPid String", obj({m("FirstPid", str(u"1"))}), [](gr::XcpDaqList&) {}},
      {"numbers",
       obj({m("Name", str(u"DAQ1")), m("DaqIndex", gc::UInt8{1}), m("Sampling", gc::Int32{-1}),
            m("SamplingStr", str(u"10 msec")), m("MaxOdt", gc::UInt8{3}), m("MaxOdtEntries", gc::UInt8{7}),
            m("EventChannel", gc::UInt8{2}), m("EventFixed", gc::Boolean{true})}),
       [](gr::XcpDaqList& d) {
         d.Name = "DAQ1";
         d.DaqIndex = 1;
         // The stored Int32 -1 is sign-extended to 64 bits, which sets all of them and gives the
         // largest unsigned value.
         d.Sampling = std::numeric_limits<std::uint64_t>::max();
         d.SamplingStr = "10 msec";
         d.MaxOdt = 3;
         d.MaxOdtEntries = 7;
         d.EventChannel = 2;
         d.EventFixed = true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gr::XcpDaqList want;
    c.edit(want);
    EXPECT_EQ(read_ok(gr::read_daq_list(c.stored)), want);
  }
  // The rows above compare against a default-constructed list and would not notice a changed
  // default, so the values themselves are fixed here.
  const gr::XcpDaqList defaults = read_ok(gr::read_daq_list(obj({})));
  EXPECT_EQ(defaults.SamplingStr, "100 msec");
  EXPECT_EQ(defaults.Sampling, 100000000u);
  EXPECT_EQ(defaults.MaxOdt, 10);
}

// Elements are converted one by one, whichever array kind holds them. Integers keep their low 32
// bits, so 0x100000005 gives 5 and Int16 -2 gives 4294967294. Doubles are truncated and clamped:
// 2.9 gives 2, -1.0 gives 0 and 5e12 gives 4294967295. A String element is dropped, so the result
// can be shorter than the stored array.
TEST(OdtRecord, ItemsReading) {
  const struct {
    const char* name;
    GroValue items;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {"Array of mixed kinds", arr({gc::Int8{-1}, str(u"x"), gc::Double{2.9}, gc::Boolean{true}}), {4294967295u, 2, 1}},
      {"UInt16Array", gc::UInt16Array{{1, 2}}, {1, 2}},
      {"Int16Array", gc::Int16Array{{-2}}, {4294967294u}},
      {"UInt64Array", gc::UInt64Array{{0x100000005ull}}, {5}},
      {"DoubleArray", gc::DoubleArray{{-1.0, 5e12, 3.7}}, {0, 4294967295u, 3}},
      {"BooleanArray", gc::BooleanArray{{true, false}}, {1, 0}},
      {"String", str(u"1,2"), {}},
      {"Empty", gc::Empty{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto odt = read_ok(gr::read_odt(obj({m("FilledSize", gc::UInt8{1}), m("Items", c.items)})));
    EXPECT_EQ(odt.Items, c.want);
    EXPECT_EQ(odt.FilledSize, 1);  // independent of the items
  }
}

TEST(OdtRecord, ItemsAreWrittenAsUInt32Array) {
  const GroValue stored = obj({m("Items", gc::UInt16Array{{1, 2}}), m("FilledSize", gc::Int32{2})});
  auto odt = read_ok(gr::read_odt(stored));
  EXPECT_EQ(gr::write_odt(odt, &stored), stored);  // unchanged: as stored
  odt.Items.push_back(3);
  // As soon as the items differ, the stored UInt16Array is replaced as a whole by a UInt32Array.
  EXPECT_EQ(member_of(gr::write_odt(odt, &stored), "Items"), GroValue(gc::UInt32Array{{1, 2, 3}}));
  // The record lists Items before FilledSize, but the written object has them the other way round.
  // FilledSize is 4 with a single item, so it is written as given and not counted from the items.
  EXPECT_EQ(hex(gr::write_odt(gr::XcpOdt{{7}, 4}, nullptr)),
            hex(obj({m("FilledSize", gc::UInt16{4}), m("Items", gc::UInt32Array{{7}})})));
}

TEST(DaqListRecord, FreshWrite) {
  gr::XcpDaqList d;
  d.Name = "D";
  d.Ident = 1000;
  d.FirstPid = -2;
  d.Odts = {gr::XcpOdt{{1}, 1}};
  // IdentHex has to be derived from Ident on the way out, 1000 being 0x3E8, because a reader
  // prefers the text over the number.
  const GroValue want = obj({
      m("Name", str(u"D")),
      m("DaqIndex", gc::UInt8{0}),
      m("Ident", gc::UInt32{1000}),
      m("Sampling", gc::UInt64{100000000}),
      m("SamplingStr", str(u"100 msec")),
      m("MaxOdt", gc::UInt8{10}),
      m("FirstPid", gc::Int16{-2}),
      m("MaxOdtEntries", gc::UInt8{0}),
      m("EventChannel", gc::UInt8{0}),
      m("IdentHex", str(u"0x3E8")),
      m("EventFixed", gc::Boolean{false}),
      m("Odts", arr({obj({m("FilledSize", gc::UInt16{1}), m("Items", gc::UInt32Array{{1}})})})),
  });
  EXPECT_EQ(hex(gr::write_daq_list(d, nullptr)), hex(want));
  EXPECT_EQ(read_ok(gr::read_daq_list(want)), d);
  d.Ident = 0;
  // The text has at least two digits, so zero is written as 0x00.
  EXPECT_EQ(member_of(gr::write_daq_list(d, nullptr), "IdentHex"), GroValue(str(u"0x00")));
}

TEST(DaqListRecord, IdentHexKeptWhileIdentIsUnchanged) {
  // Ident and IdentHex disagree here, and the lower-case digits differ from the upper-case form
  // the writer produces. That makes it visible whether the text was kept or generated anew.
  const GroValue stored = obj({m("Name", str(u"D")), m("Ident", gc::UInt32{1}), m("IdentHex", str(u"0x3e9")),
                               m("FirstPid", gc::UInt16{65535}), m("Private", gc::Guid{})});
  auto d = read_ok(gr::read_daq_list(stored));
  EXPECT_EQ(d.Ident, 1001u);
  EXPECT_EQ(d.FirstPid, -1);
  // Changes a field that has nothing to do with the identifier, so the write runs over a changed
  // record while IdentHex has to stay as it is.
  d.Name = "E";
  GroValue out = gr::write_daq_list(d, &stored);
  EXPECT_EQ(member_of(out, "IdentHex"), GroValue(str(u"0x3e9")));
  EXPECT_EQ(member_of(out, "FirstPid"), GroValue(gc::UInt16{65535}));  // unchanged: stored kind
  EXPECT_EQ(member_of(out, "Private"), GroValue(gc::Guid{}));
  // Now both members have to follow: 2016 is 0x7E0. If the old text stayed, the next read would
  // give 1001 again.
  d.Ident = 2016;
  out = gr::write_daq_list(d, &stored);
  EXPECT_EQ(member_of(out, "IdentHex"), GroValue(str(u"0x7E0")));
  EXPECT_EQ(member_of(out, "Ident"), GroValue(gc::UInt32{2016}));
}

TEST(XcpEventRecord, ReadingAndWriting) {
  const auto defaults = read_ok(gr::read_xcp_event(obj({})));
  EXPECT_EQ(defaults, gr::XcpEvent{});
  // Explicit values, because the comparison with a default-constructed event holds whatever the
  // defaults are.
  EXPECT_EQ(defaults.MaxDaqList, 10);
  EXPECT_EQ(defaults.TimeCycle, 1u);
  EXPECT_EQ(defaults.TimeUnit, 8);
  const struct {
    GroValue stored;
    // Integers keep their low 32 bits: UInt32 0xFFFFFFFF gives -1 and 0x100000003 gives 3. The
    // Double is clamped to the smallest value instead, and a String leaves the default of 10.
    std::int32_t want;
  } max_daq[] = {
      {gc::Double{-1e12}, std::numeric_limits<std::int32_t>::min()},
      {gc::UInt32{0xFFFFFFFF}, -1},
      {gc::Int16{-5}, -5},
      {gc::UInt16{65535}, 65535},
      {gc::Int64{0x100000003}, 3},
      {str(u"3"), 10},
  };
  for (const auto& c : max_daq) {
    EXPECT_EQ(read_ok(gr::read_xcp_event(obj({m("MaxDaqList", c.stored)}))).MaxDaqList, c.want) << hex(c.stored);
  }
  // In field order this is name, short name, MaxDaqList -3, TimeCycle 10, Ident 4, Channel 1 and
  // TimeUnit 7. The written members come in a different order, so keep the numbers distinct to
  // catch a mix-up.
  gr::XcpEvent e{"10ms", "E1", -3, 10, 4, 1, 7};
  const GroValue fresh = gr::write_xcp_event(e, nullptr);
  const GroValue want = obj({m("Name", str(u"10ms")), m("ShortName", str(u"E1")), m("Channel", gc::UInt8{1}),
                             m("MaxDaqList", gc::Int32{-3}), m("TimeCycle", gc::UInt32{10}),
                             m("TimeUnit", gc::UInt8{7}), m("Ident", gc::UInt32{4})});
  EXPECT_EQ(hex(fresh), hex(want));
  EXPECT_EQ(read_ok(gr::read_xcp_event(fresh)), e);
  expect_byte_exact_rewrite(obj({m("MaxDaqList", gc::Double{4.0}), m("X", gc::Int8{1}), m("Name", str(u"n"))}),
                            gr::read_xcp_event, gr::write_xcp_event);
}

// ---------------------------------------------------------------------------
// Slave settings

gr::XcpSettings read_settings(const GroValue& v) { return read_ok(gr::read_xcp_settings(v)); }

// A stored rate is kept when it lies in the bucket of the stored RateIndex: 100000 with index 4
// stays 100000. Otherwise the index wins with its nominal rate, so 500000 with index 0 reads as
// 1000000. Indexes above 4 count as 4, which is why 83333 with index 7 is kept and 500000 with
// index 9 becomes 125000.
TEST(XcpSettingsRecord, Reading) {
  using BO = model::DbcByteOrder;
  // Kinds are judged member by member. ByteOrder accepts a Double and truncates it, so 1.9 means
  // 1, but Timestamp ignores a Double and integers outside a byte, such as -1 and 256. Enum names
  // are accepted where a plain String is not. In Cmmds and Daqs, elements of the wrong kind are
  // dropped and the rest kept; a Cmmds member that is no array leaves the list unset.
  const struct {
    const char* name;
    GroValue stored;
    void (*edit)(gr::XcpSettings&);
  } cases[] = {
      {"empty", obj({}), [](gr::XcpSettings&) {}},
      {"CroHex wins", obj({m("Cro", gc::UInt32{256}), m("CroHex", str(u"0x7E0"))}),
       [](gr::XcpSettings& s) { s.Cro = 2016; }},
      {"CroHex not hexadecimal", obj({m("Cro", gc::UInt32{256}), m("CroHex", str(u"G1"))}),
       [](gr::XcpSettings& s) { s.Cro = 0; }},
      {"DtoHex Empty", obj({m("Dto", gc::UInt32{3}), m("DtoHex", gc::Empty{})}), [](gr::XcpSettings& s) { s.Dto = 3; }},
      {"StationAddressHex low 16 bits", obj({m("StationAddressHex", str(u"0x12345"))}),
       [](gr::XcpSettings& s) { s.StationAddress = 0x2345; }},
      {"RateIndex 0 over 500 k", obj({m("Baudrate", gc::UInt32{500000}), m("RateIndex", gc::UInt8{0})}),
       [](gr::XcpSettings& s) { s.Baudrate = 1000000; }},
      {"RateIndex 9 over 500 k", obj({m("Baudrate", gc::UInt32{500000}), m("RateIndex", gc::UInt8{9})}),
       [](gr::XcpSettings& s) { s.Baudrate = 125000; }},
      {"RateIndex alone", obj({m("RateIndex", gc::Double{3.0})}), [](gr::XcpSettings& s) { s.Baudrate = 250000; }},
      {"RateIndex over a zero rate", obj({m("Baudrate", gc::UInt32{0}), m("RateIndex", gc::UInt8{1})}),
       [](gr::XcpSettings& s) { s.Baudrate = 750000; }},
      {"100 k in its bucket", obj({m("Baudrate", gc::UInt32{100000}), m("RateIndex", gc::UInt8{4})}),
       [](gr::XcpSettings& s) { s.Baudrate = 100000; }},
      {"83.333 k with a larger index of the same bucket",
       obj({m("Baudrate", gc::UInt32{83333}), m("RateIndex", gc::UInt8{7})}),
       [](gr::XcpSettings& s) { s.Baudrate = 83333; }},
      {"800 k in the 1 M bucket", obj({m("Baudrate", gc::UInt32{800000}), m("RateIndex", gc::UInt8{0})}),
       [](gr::XcpSettings& s) { s.Baudrate = 800000; }},
      {"Timestamp 3", obj({m("Timestamp", gc::Int32{3})}), [](gr::XcpSettings& s) { s.Timestamp = 3; }},
      {"Timestamp SIZE_WORD", obj({m("Timestamp", en("SIZE_WORD"))}), [](gr::XcpSettings& s) { s.Timestamp = 2; }},
      {"Timestamp SIZE_DWORD", obj({m("Timestamp", en("SIZE_DWORD"))}), [](gr::XcpSettings& s) { s.Timestamp = 4; }},
      {"Timestamp Int8 -1", obj({m("Timestamp", gc::Int8{-1})}), [](gr::XcpSettings&) {}},
      {"Timestamp Int64 256", obj({m("Timestamp", gc::Int64{256})}), [](gr::XcpSettings&) {}},
      {"Timestamp Double 2", obj({m("Timestamp", gc::Double{2})}), [](gr::XcpSettings&) {}},
      {"Resolution UNIT_1S", obj({m("TimestampResolution", en("UNIT_1S"))}),
       [](gr::XcpSettings& s) { s.TimestampResolution = 9; }},
      {"Resolution UInt16 200", obj({m("TimestampResolution", gc::UInt16{200})}),
       [](gr::XcpSettings& s) { s.TimestampResolution = 200; }},
      {"Resolution Boolean", obj({m("TimestampResolution", gc::Boolean{true})}),
       [](gr::XcpSettings& s) { s.TimestampResolution = 1; }},
      {"ByteOrder Double 1.0", obj({m("ByteOrder", gc::Double{1.0})}),
       [](gr::XcpSettings& s) { s.ByteOrder = BO::Motorola; }},
      {"ByteOrder Double 1.9", obj({m("ByteOrder", gc::Double{1.9})}),
       [](gr::XcpSettings& s) { s.ByteOrder = BO::Motorola; }},
      {"ByteOrder Int32 2", obj({m("ByteOrder", gc::Int32{2})}), [](gr::XcpSettings&) {}},
      {"ByteOrder String", obj({m("ByteOrder", str(u"Motorola"))}), [](gr::XcpSettings&) {}},
      {"ByteOrder Enum", obj({m("ByteOrder", en("Motorola"))}), [](gr::XcpSettings& s) { s.ByteOrder = BO::Motorola; }},
      {"DaqType Dynamic", obj({m("DaqType", en("Dynamic"))}),
       [](gr::XcpSettings& s) { s.DaqType = gr::DaqType::Dynamic; }},
      {"DaqType Int32 2", obj({m("DaqType", gc::Int32{2})}), [](gr::XcpSettings&) {}},
      {"Cmmds", obj({m("Cmmds", arr({str(u"CONNECT"), gc::Int8{1}, str(u"GET_STATUS")}))}),
       [](gr::XcpSettings& s) { s.Cmmds = std::vector<std::string>{"CONNECT", "GET_STATUS"}; }},
      {"Cmmds Empty", obj({m("Cmmds", arr({})), m("Cmmds", gc::Empty{})}), [](gr::XcpSettings&) {}},
      {"Cmmds String", obj({m("Cmmds", str(u"CONNECT"))}), [](gr::XcpSettings&) {}},
      {"Daqs with a String", obj({m("Daqs", arr({obj({}), str(u"x"), obj({m("Name", str(u"b"))})}))}),
       [](gr::XcpSettings& s) {
         // Two lists come out of three elements: the empty object gives a default list, the String
         // is skipped, and the last one is named "b".
         s.Daqs.resize(2);
         s.Daqs[1].Name.push_back('b');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gr::XcpSettings want;
    c.edit(want);
    EXPECT_EQ(read_settings(c.stored), want);
  }
  EXPECT_EQ(gr::read_xcp_settings(gc::Int8{0}).error().text(), "expected object, found Int8");
}

// The pairs around a limit fix where the buckets begin: 125999 still gives 4 and 126000 gives 3,
// 254999 gives 3 and 255000 gives 2. A rate of 0 falls into the lowest bucket, index 4.
TEST(XcpSettingsRecord, RateIndexWriting) {
  const struct {
    std::uint32_t baudrate;
    std::uint8_t index;
  } cases[] = {{500000, 2}, {1000000, 0}, {750000, 1}, {125000, 4}, {0, 4}, {250000, 3}, {125999, 4}, {126000, 3},
               {254999, 3}, {255000, 2}, {501000, 1}, {751000, 0}};
  for (const auto& c : cases) {
    gr::XcpSettings s;
    s.Baudrate = c.baudrate;
    EXPECT_EQ(member_of(gr::write_xcp_settings(s, nullptr), "RateIndex"), GroValue(gc::UInt8{c.index})) << c.baudrate;
  }
}

// Most of these rates are not the nominal rate of their index. 200000 is written with index 3,
// which alone would mean 250000; it survives only because the reader and the writer agree on the
// bucket limits. Changing the limits on one side breaks this.
TEST(XcpSettingsRecord, BitRatesSurviveSaveAndReload) {
  for (std::uint32_t rate : {100000u, 83333u, 33333u, 200000u, 800000u, 500000u, 1000000u, 125000u}) {
    gr::XcpSettings s;
    s.Baudrate = rate;
    EXPECT_EQ(read_settings(gr::write_xcp_settings(s, nullptr)).Baudrate, rate);
  }
}

// Values without an enum name, here 3 and 10, go out as Int32 so that they are not lost, while 4
// and 6 are written by name.
TEST(XcpSettingsRecord, TimestampWriting) {
  gr::XcpSettings s;
  s.Timestamp = 3;
  s.TimestampResolution = 10;
  GroValue out = gr::write_xcp_settings(s, nullptr);
  EXPECT_EQ(member_of(out, "Timestamp"), GroValue(gc::Int32{3}));
  EXPECT_EQ(member_of(out, "TimestampResolution"), GroValue(gc::Int32{10}));
  s.Timestamp = 4;
  s.TimestampResolution = 6;
  out = gr::write_xcp_settings(s, nullptr);
  EXPECT_EQ(member_of(out, "Timestamp"), en("SIZE_DWORD"));
  EXPECT_EQ(member_of(out, "TimestampResolution"), en("UNIT_1MS"));
}

gr::XcpSettings sample_settings() {
  gr::XcpSettings s;
  s.Name = "Engine";
  s.Cro = 2016;
  s.Dto = 2024;
  s.StationAddress = 5;
  s.MaxDaq = 4;
  s.MaxEventChannels = 2;
  s.MinDaq = 1;
  s.DaqType = gr::DaqType::Dynamic;
  s.ByteOrder = model::DbcByteOrder::Motorola;
  s.Baudrate = 500000;
  s.BaudrateFD = 2000000;
  s.OdtSize = 8;
  s.OdtEntrySize = 4;
  s.IsExtended = true;
  s.IsCanFd = true;
  gr::XcpDaqList d;
  d.Name = "DAQ0";
  d.Odts = {gr::XcpOdt{{0x1000, 0x1004}, 8}};
  // The list is copied here, so d has to be complete before this line.
  s.Daqs = {d};
  // After the two names come MaxDaqList 1, TimeCycle 10, Ident 0, Channel 0 and TimeUnit 6.
  s.Events = {gr::XcpEvent{"10ms", "E0", 1, 10, 0, 0, 6}};
  s.Cmmds = std::vector<std::string>{"CONNECT"};
  s.Timestamp = 4;
  s.TimestampResolution = 3;
  s.IsXcp = true;
  s.SynchStartDaqChannels = true;
  s.UseSeedKey = true;
  s.SeedFileCal = "cal.dll";
  s.SeedFileDaq = "daq.dll";
  return s;
}

// Fixes the member order of a fresh object. SeedFilePgm and SeedFileStim appear although the
// sample does not set them, while Cmmds is present only because the sample has a command list.
TEST(XcpSettingsRecord, FreshWriteHasEveryMemberInOrder) {
  const auto s = sample_settings();
  const GroValue out = gr::write_xcp_settings(s, nullptr);
  const char* const order[] = {
      "Name",       "Cro",       "Dto",        "StationAddress", "CroHex",    "DtoHex",
      "StationAddressHex", "MaxDaq", "MaxEventChannels", "MinDaq", "DaqType", "ByteOrder",
      "Baudrate",   "BaudrateFD", "RateIndex", "OdtSize",        "OdtEntrySize", "IsExtended",
      "IsCanFd",    "Daqs",      "Events",     "Cmmds",          "Timestamp", "TimestampResolution",
      "IsXcp",      "SynchStartDaqChannels", "UseSeedKey", "SeedFileCal", "SeedFileDaq", "SeedFilePgm",
      "SeedFileStim"};
  const auto& members = out.get<gc::Object>()->members;
  ASSERT_EQ(members.size(), std::size(order));
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Members carry the hash of their name and not the text, so the expected names are hashed for
    // the comparison.
    EXPECT_EQ(members[i].hash, *grobuf::hash::hash_name(order[i])) << order[i];
  }
  EXPECT_EQ(member_of(out, "CroHex"), GroValue(str(u"0x7E0")));
  EXPECT_EQ(member_of(out, "StationAddressHex"), GroValue(str(u"0x05")));
  EXPECT_EQ(member_of(out, "ByteOrder"), en("Motorola"));
  // The hexadecimal texts and the rate index were derived during the write, so this also shows
  // that they agree with the numbers they override on reading.
  EXPECT_EQ(read_settings(out), s);
}

// Cro says 256 but CroHex says 0x7e0, which is 2016, and numbers are stored in kinds a fresh write
// would not pick. The String between the two DAQ lists shifts the stored positions against the
// positions in the record. Vendor has no counterpart in the record.
GroValue stored_settings() {
  return obj({
      m("Name", str(u"Engine")),
      m("Cro", gc::Int32{256}),
      m("CroHex", str(u"0x7e0")),
      m("Baudrate", gc::UInt32{83333}),
      m("RateIndex", gc::UInt8{4}),
      m("ByteOrder", gc::UInt8{1}),
      m("Timestamp", gc::Int32{3}),
      m("Daqs", arr({obj({m("Name", str(u"A")), m("Private", str(u"a"))}), str(u"junk"),
                     obj({m("Name", str(u"B")), m("Private", str(u"b"))})})),
      m("Events", arr({obj({m("Name", str(u"E")), m("MaxDaqList", gc::Int8{2})})})),
      m("Cmmds", arr({str(u"CONNECT")})),
      m("Vendor", obj({m("X", gc::Int8{1})})),
  });
}

TEST(XcpSettingsRecord, UnchangedRewriteIsByteExact) {
  // The "junk" element is not in the record at all, so it can only survive if an unchanged Daqs
  // array is kept as a whole.
  expect_byte_exact_rewrite(stored_settings(), gr::read_xcp_settings, gr::write_xcp_settings);
  const auto s = read_settings(stored_settings());
  EXPECT_EQ(s.Cro, 2016u);
  EXPECT_EQ(s.Baudrate, 83333u);
  ASSERT_EQ(s.Daqs.size(), 2u);
}

TEST(XcpSettingsRecord, ChangedDaqListKeepsItsOwnStoredMembers) {
  const GroValue stored = stored_settings();
  auto s = read_settings(stored);
  // Removes A, so B moves to index 0, where A was stored; taking members by position would give B
  // the Private text "a".
  s.Daqs.erase(s.Daqs.begin());
  s.Daqs[0].MaxOdt = 4;
  const GroValue out = gr::write_xcp_settings(s, &stored);
  const auto& daqs = member_of(out, "Daqs").get<gc::Array>()->items;
  // Once the list has changed, the array is built from the record's lists alone, and the stored
  // String is gone.
  ASSERT_EQ(daqs.size(), 1u);
  EXPECT_EQ(member_of(daqs[0], "Private"), GroValue(str(u"b")));
  EXPECT_EQ(member_of(daqs[0], "MaxOdt"), GroValue(gc::UInt8{4}));
  // Other members as stored.
  EXPECT_EQ(member_of(out, "Cro"), GroValue(gc::Int32{256}));
  // The index still fits the unchanged rate of 83333, so it is left alone.
  EXPECT_EQ(member_of(out, "RateIndex"), GroValue(gc::UInt8{4}));
  EXPECT_EQ(member_of(out, "Vendor"), obj({m("X", gc::Int8{1})}));
}

TEST(XcpSettingsRecord, RemovedCommandsAreNotCarriedOver) {
  const GroValue stored = stored_settings();
  auto s = read_settings(stored);
  // An unset command list removes the stored member, in contrast to a member the record does not
  // know, which is kept.
  s.Cmmds.reset();
  EXPECT_FALSE(has_member(gr::write_xcp_settings(s, &stored), "Cmmds"));
  gr::XcpSettings none;
  EXPECT_FALSE(has_member(gr::write_xcp_settings(none, nullptr), "Cmmds"));
}

TEST(XcpSettingsRecord, ChangedBaudrateWritesBothMembers) {
  const GroValue stored = stored_settings();
  auto s = read_settings(stored);
  s.Baudrate = 500000;
  const GroValue out = gr::write_xcp_settings(s, &stored);
  EXPECT_EQ(member_of(out, "Baudrate"), GroValue(gc::UInt32{500000}));
  // The index has to change with the rate. With the old index 4 next to 500000, the reader would
  // find the rate outside the bucket and return 125000.
  EXPECT_EQ(member_of(out, "RateIndex"), GroValue(gc::UInt8{2}));
  EXPECT_EQ(read_settings(out).Baudrate, 500000u);
}

TEST(XcpRecordEqualities, FieldByField) {
  const auto a = sample_settings();
  auto b = a;
  EXPECT_TRUE(gr::xcp_settings_eq(a, b));
  // A change three levels down, in the items of an ODT, has to reach both the comparison of the
  // settings and that of the DAQ list.
  b.Daqs[0].Odts[0].Items.push_back(1);
  EXPECT_FALSE(gr::xcp_settings_eq(a, b));
  EXPECT_FALSE(gr::daq_list_eq(a.Daqs[0], b.Daqs[0]));
  // Restores the copy, so that the next check sees one difference only.
  b = a;
  b.Cmmds.reset();
  EXPECT_FALSE(gr::xcp_settings_eq(a, b));
  b = a;
  // The sample event has TimeUnit 6, so this single field is the only difference.
  b.Events[0].TimeUnit = 7;
  EXPECT_FALSE(gr::xcp_event_eq(a.Events[0], b.Events[0]));
}

}  // namespace
