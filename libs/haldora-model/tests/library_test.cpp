/*
 * Exercises the library functions that list, find and copy databases, pair a database with its
 * GroBuf record, and sort message channels into plain parameters or ordinary channels. Small
 * builders make named DBC, LDF and A2L entries, and the look-up tests compare addresses, which
 * proves that a result points into the caller's own storage. Copies are checked the other way
 * round: equal in value but separate from their source. The last test covers how bus database
 * slots are appended.
 */
#include "haldora_model/library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "grobuf/hash.hpp"
#include "grobuf/records/database.hpp"
#include "haldora_model/buses.hpp"

namespace {

namespace hl = haldora_model::library;
namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
namespace cs = haldora_model::project::channel_source;
using dbc::model::DbcDatabase;
using dbc::model::DbcMessage;

// The name is copied into FileName before it is moved into FileNameSerialized; the reverse order
// would leave FileName with a moved-from string. Message names join the database name and the
// identifier, so identifier 7 in a.dbc becomes "a.dbc#7" and shows which database a message came
// from.
DbcDatabase database(std::string name, std::vector<std::uint32_t> ids = {}) {
  DbcDatabase d;
  d.FileName = name;
  d.FileNameSerialized = std::move(name);
  for (const std::uint32_t id : ids) {
    DbcMessage m;
    m.CANID = id;
    m.Name = d.FileNameSerialized + "#" + std::to_string(id);
    d.Messages.push_back(m);
  }
  return d;
}
// The second member, the kept record, starts empty; tests that need one fill it in themselves.
hp::LibraryDbc dbc(std::string name, std::vector<std::uint32_t> ids = {}) { return {database(std::move(name), ids), {}}; }
// One table with one field gives the snapshot test something to compare besides the name.
hp::LibraryLdf ldf(std::string name) {
  hp::LibraryLdf l;
  l.record.FileNameSerialized = std::move(name);
  l.record.Tables = {{"T", {{"F", 10, 1, 8}}}};
  return l;
}
// The name is optional, so a test can make an A2L entry that has none.
hp::LibraryA2l a2l(std::optional<std::string> name) {
  hp::LibraryA2l a;
  a.record.FileNameSerialized = std::move(name);
  return a;
}

// Names come out as DBC, then LDF, then A2L, each in its own list order. An A2L entry without a
// name is left out, and equal names are kept twice rather than merged.
TEST(Library, DatabaseNamesInLibraryOrder) {
  const std::vector<hp::LibraryDbc> d = {dbc("a.dbc"), dbc("b.dbc")};
  const std::vector<hp::LibraryLdf> l = {ldf("c.ldf")};
  const std::vector<hp::LibraryA2l> a = {a2l(std::nullopt), a2l("d.a2l")};
  EXPECT_EQ(hl::database_names(d, l, a), (std::vector<std::string>{"a.dbc", "b.dbc", "c.ldf", "d.a2l"}));
  const std::vector<hp::LibraryDbc> twice = {dbc("x.dbc"), dbc("x.dbc")};
  EXPECT_EQ(hl::database_names(twice, {}, {}), (std::vector<std::string>{"x.dbc", "x.dbc"}));
}

// With duplicate names the first entry wins. Case and a trailing blank both count as differences,
// and an empty span gives null.
TEST(Library, LookupsCompareNamesByteForByte) {
  std::vector<hp::LibraryDbc> d = {dbc("a.dbc", {1}), dbc("a.dbc", {2})};
  EXPECT_EQ(hl::find_dbc(std::span<const hp::LibraryDbc>(d), "a.dbc"), &d[0]);
  EXPECT_EQ(hl::find_dbc(std::span<const hp::LibraryDbc>(d), "A.DBC"), nullptr);
  EXPECT_EQ(hl::find_dbc(std::span<const hp::LibraryDbc>(d), "a.dbc "), nullptr);
  // The same look-up through a mutable span, which lets a caller edit the entry it finds.
  EXPECT_EQ(hl::find_dbc(std::span<hp::LibraryDbc>(d), "a.dbc"), &d[0]);
  EXPECT_EQ(hl::find_dbc(std::span<const hp::LibraryDbc>{}, "a.dbc"), nullptr);
  std::vector<hp::LibraryLdf> l = {ldf("c.ldf"), ldf("C.ldf")};
  EXPECT_EQ(hl::find_ldf(std::span<const hp::LibraryLdf>(l), "C.ldf"), &l[1]);
  EXPECT_EQ(hl::find_ldf(std::span<hp::LibraryLdf>(l), "c.LDF"), nullptr);
}

TEST(Library, FindMessageWalksDatabasesOfTheSameName) {
  const std::vector<hp::LibraryDbc> d = {dbc("y.dbc", {0x100}), dbc("x.dbc", {0x200}), dbc("x.dbc", {0x100, 0x300}),
                                         dbc("x.dbc", {0x100})};
  // The search does not stop at the first x.dbc, which lacks 0x100, but goes on to d[2], which
  // wins over d[3]. The match in y.dbc is passed over because its name differs.
  const DbcMessage* m = hl::find_message(d, "x.dbc", 0x100);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m, &d[2].record.Messages[0]);
  EXPECT_EQ(hl::find_message(d, "x.dbc", 0x400), nullptr);
  EXPECT_EQ(hl::find_message(d, "X.dbc", 0x100), nullptr);
}

TEST(Library, SnapshotIsADeepCopyWithoutA2l) {
  std::vector<hp::LibraryDbc> d = {dbc("a.dbc", {7})};
  // Gives the entry a kept record as well, while the snapshot is compared with the database record
  // itself.
  d[0].kept = grobuf::records::write_dbc_file(d[0].record, nullptr);
  const std::vector<hp::LibraryLdf> l = {ldf("c.ldf")};
  hl::DatabaseSummary s = hl::snapshot_entries(d, l, std::vector{a2l("d.a2l")});
  ASSERT_EQ(s.dbc_databases.size(), 1u);
  EXPECT_EQ(s.dbc_databases[0], d[0].record);
  ASSERT_EQ(s.ldf_files.size(), 1u);
  EXPECT_EQ(s.ldf_files[0].Tables, l[0].record.Tables);
  // Editing the copy must leave the library as it was; a shared message would show the new name in
  // d[0] too.
  s.dbc_databases[0].Messages[0].Name = "changed";
  EXPECT_EQ(d[0].record.Messages[0].Name, "a.dbc#7");

  // A2L entries alone give an empty summary.
  const hl::DatabaseSummary only_a2l = hl::snapshot_entries({}, {}, std::vector{a2l("d.a2l"), a2l("e.a2l")});
  EXPECT_TRUE(only_a2l.dbc_databases.empty() && only_a2l.ldf_files.empty());
}

TEST(Library, DatabaseWithRecordKeepsAnIndependentCopy) {
  const DbcDatabase db = database("m.dbc", {0x10});
  const grobuf::codec::GroValue record = grobuf::records::write_dbc_file(db, nullptr);
  const auto paired = hl::database_with_record(db, record);
  ASSERT_TRUE(paired) << paired.error().text();
  EXPECT_EQ(paired->record, db);
  ASSERT_TRUE(paired->kept);
  EXPECT_EQ(*paired->kept, record);
  // The values are equal but their Object is not the same one, so a later change to one cannot
  // show up in the other.
  EXPECT_NE(paired->kept->get<grobuf::codec::Object>(), record.get<grobuf::codec::Object>());

  // A record nested deeper than a GroBuf reader follows cannot be copied
  // back, and the failure travels as the library-cache text.
  grobuf::codec::GroValue deep = record;
  // Each round moves the value so far into a new object's member and then reassigns it, adding one
  // level without copying. After 70 rounds the record sits 70 objects deep.
  for (int i = 0; i < 70; ++i) {
    grobuf::codec::Object wrapper;
    wrapper.members.push_back(grobuf::codec::Member{grobuf::hash::hash_name("Inner").value(), std::move(deep)});
    deep = std::move(wrapper);
  }
  const auto refused = hl::database_with_record(db, deep);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<grobuf::codec::GroBufError::TooDeep>());
  EXPECT_TRUE(hl::LibraryError::cache(refused.error()).text().starts_with("library cache: "));

  EXPECT_FALSE(hl::database_with_record(db, grobuf::codec::Array{}));  // not an object
}

// The kind picks the prefix and the detail follows it, except for NoMessages, whose sentence is
// complete without a detail.
TEST(Library, ErrorTexts) {
  using K = hl::LibraryError::Kind;
  const std::pair<hl::LibraryError, std::string> cases[] = {
      {{K::DbcLdf, "line 3"}, "DBC/LDF: line 3"},   {{K::Arxml, "no root"}, "ARXML: no root"},
      {{K::A2l, "bad"}, "A2L: bad"},                {{K::LibraryCache, "x"}, "library cache: x"},
      {{K::NoMessages}, "the database has no messages"}, {{K::Io, "denied"}, "I/O error: denied"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

// The defaults describe a channel that can become a plain parameter if its source allows it: Intel
// byte order, data type 0, factor 1 and offset 0. A test changes one argument to break one
// condition.
hp::MessageChannel channel(hp::ChannelSource source, bool intel = true, std::uint8_t type = 0, double factor = 1.0,
                           double offset = 0.0) {
  hp::MessageChannel c;
  c.source = source;
  c.name = "Clock";
  c.start_bit = 8;
  c.bit_count = 32;
  c.intel = intel;
  c.data_type = type;
  c.factor = factor;
  c.offset = offset;
  return c;
}

TEST(Library, PlainSignalItem) {
  hp::MessageLink link;
  hl::plain_signal_item(link, channel(cs::Internal{13}));
  ASSERT_EQ(link.params.size(), 1u);
  hp::ParameterGroup want;
  want.name = "Clock";
  // Source number 13, start bit 8, length 32 and the name carry over from the channel, and the new
  // group takes the channel's name too.
  want.parameters = {hp::MessageParameter{4, 13, 8, 32, "Clock", 0, 1000}};
  EXPECT_EQ(link.params[0], want);
  EXPECT_TRUE(link.channels.empty());
  // Internal source 11 qualifies as well. It gets a group of its own instead of joining the first,
  // although both are named "Clock".
  hl::plain_signal_item(link, channel(cs::Internal{11}));
  EXPECT_EQ(link.params.size(), 2u);

  // Each channel misses one condition: another internal number, a factor, an offset, the other
  // byte order, another data type, a NaN factor, or an analog source with the same number 13. All
  // must stay ordinary channels.
  const hp::MessageChannel stay[] = {channel(cs::Internal{12}),
                                     channel(cs::Internal{13}, true, 0, 0.5),
                                     channel(cs::Internal{13}, true, 0, 1.0, 0.5),
                                     channel(cs::Internal{13}, false),
                                     channel(cs::Internal{13}, true, 1),
                                     channel(cs::Internal{13}, true, 0, std::nan("")),
                                     channel(cs::Analog{13})};
  for (const auto& c : stay) hl::plain_signal_item(link, c);
  EXPECT_EQ(link.params.size(), 2u);
  ASSERT_EQ(link.channels.size(), std::size(stay));
  // Channels are appended in call order, so index i matches stay[i]. NaN does not equal itself,
  // which is why the factor at index 5 needs isnan instead of a comparison.
  for (std::size_t i = 0; i < std::size(stay); ++i) {
    EXPECT_EQ(link.channels[i].source, stay[i].source) << i;
    EXPECT_EQ(link.channels[i].intel, stay[i].intel) << i;
    EXPECT_EQ(link.channels[i].data_type, stay[i].data_type) << i;
  }
  EXPECT_TRUE(std::isnan(link.channels[5].factor));
}

TEST(Buses, PushBusDatabaseAlwaysAppends) {
  std::vector<hb::BusDatabase> slots;
  hb::BusDatabase& first = hb::push_bus_database(slots, 1);
  // The reference is used before the next push, because growth of the vector may move the slots
  // and leave it dangling.
  first.flag = 1;
  hb::push_bus_database(slots, 1);
  hb::push_bus_database(slots, 5);
  // Pushing type 1 twice gives two slots; an existing slot of the same type is not reused.
  ASSERT_EQ(slots.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(slots[i].type_text, "DBC");
    ASSERT_TRUE(slots[i].database);
    EXPECT_EQ(slots[i].database->Nodes, std::vector<std::string>{"Fenwyr_Logger"});
    EXPECT_TRUE(slots[i].database->Messages.empty());
  }
  // Type 5 gets neither a type text nor a database, whereas type 1 gets "DBC" and a database with
  // one node and no messages.
  EXPECT_EQ(slots[2], (hb::BusDatabase{std::nullopt, std::nullopt, 5}));
}

}  // namespace
