/*
 * Exercises reading and writing of the DBC database, message and signal records against GroBuf
 * values. The read tests fix what each stored kind becomes and which failures are tolerated; the
 * write tests compare a fresh write, made with nullptr, with a rewrite over the value the record
 * came from. stored_database supplies that value with private members at each level, so a rewrite
 * that drops them or gives them to the wrong message or signal is noticed. The last test covers
 * the equality functions on their own.
 */
#include "grobuf/records/database.hpp"

#include "helpers.hpp"

namespace gr = grobuf::records;
namespace model = dbc::model;
using namespace grobuf_test;
using gc::GroValue;

namespace {

// On failure the error text is reported and an empty database is returned, so the calling test
// goes on to its own checks and does not dereference a missing value.
model::DbcDatabase read_db(const GroValue& v) {
  auto db = gr::read_dbc_file(v);
  EXPECT_TRUE(db) << db.error().text();
  return db ? *db : model::DbcDatabase{};
}
model::DbcMessage read_msg(const GroValue& v) {
  auto msg = gr::read_dbc_message(v);
  EXPECT_TRUE(msg) << msg.error().text();
  return msg ? *msg : model::DbcMessage{};
}

TEST(DbcFileRecord, FileTypeReading) {
  using FT = model::DbcFileType;
  // Numbers are accepted from integers and booleans, so Boolean true gives the type with number 1.
  // Int32 8 still names a type and 9 does not. Doubles, texts and unknown enum names all end as
  // None.
  const struct {
    const char* name;
    GroValue stored;
    FT want;
  } cases[] = {
      {"Enum CANFD", en("CANFD"), FT::CANFD},
      {"Int32 8", gc::Int32{8}, FT::KanCan},
      {"Int32 9", gc::Int32{9}, FT::None},
      {"Int8 -1", gc::Int8{-1}, FT::None},
      {"Double 2.0", gc::Double{2.0}, FT::None},
      {"Boolean true", gc::Boolean{true}, FT::Generic},
      {"Enum of another name", en("Bus"), FT::None},
      {"String", str(u"CAN"), FT::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_db(obj({m("FileType", c.stored)})).FileType, c.want);
  }
}

TEST(DbcFileRecord, StartsFromTheNewDatabase) {
  const auto db = read_db(obj({}));
  // Members absent from the stored value keep what new_database sets, not what a default
  // constructed DbcDatabase holds; the node on the next line comes from there.
  EXPECT_EQ(db, fenwyr_files::dbc_modes::new_database());
  EXPECT_EQ(db.Nodes, std::vector<std::string>{"Fenwyr_Logger"});
  auto bad = gr::read_dbc_file(gc::Array{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "expected object, found Array");
}

TEST(DbcMessageRecord, MemberReading) {
  using MT = model::DbcMessageType;
  // Each edit turns a default message into the expected one, so an empty edit means that the
  // stored member leaves the default in place. Doubles are clamped to the field's range and
  // integers are cut to its width: Double 5e9 gives CANID 4294967295, while Int64 4294967301 is
  // 2^32 + 5 and gives 5. Likewise DLC reads Double 300.5 as 255 but Int32 256 as 0. When Name
  // occurs twice, the later one counts.
  const struct {
    const char* name;
    GroValue stored;
    void (*edit)(model::DbcMessage&);
  } cases[] = {
      {"MsgType UInt64 7", obj({m("MsgType", gc::UInt64{7})}), [](model::DbcMessage& x) { x.MsgType = MT::reserved; }},
      {"MsgType UInt16 8", obj({m("MsgType", gc::UInt16{8})}), [](model::DbcMessage&) {}},
      {"MsgType Enum J1939PG", obj({m("MsgType", en("J1939PG"))}), [](model::DbcMessage& x) { x.MsgType = MT::J1939PG; }},
      {"CANID Double -5", obj({m("CANID", gc::Double{-5.0})}), [](model::DbcMessage&) {}},
      {"CANID Double 5e9", obj({m("CANID", gc::Double{5e9})}), [](model::DbcMessage& x) { x.CANID = 4294967295u; }},
      {"CANID Int64 4294967301", obj({m("CANID", gc::Int64{4294967301})}), [](model::DbcMessage& x) { x.CANID = 5; }},
      {"DLC Double 300.5", obj({m("DLC", gc::Double{300.5})}), [](model::DbcMessage& x) { x.DLC = 255; }},
      {"DLC Int32 256", obj({m("DLC", gc::Int32{256})}), [](model::DbcMessage&) {}},
      {"two names", obj({m("Name", str(u"A")), m("Name", str(u"B"))}), [](model::DbcMessage& x) { x.Name.push_back('B'); }},
      {"Name Int32", obj({m("Name", gc::Int32{1})}), [](model::DbcMessage&) {}},
      {"Transmitter Empty", obj({m("Transmitter", gc::Empty{})}), [](model::DbcMessage&) {}},
      {"texts and log",
       obj({m("Transmitter", str(u"ECU")), m("Comment", str(u"c")), m("Log", gc::UInt8{3})}),
       [](model::DbcMessage& x) {
         x.Transmitter = "ECU";
         x.Comment = "c";
         // Stored as UInt8 3, so a number other than 1 also reads as true.
         x.Log = true;
       }},
      {"Items not an Array", obj({m("Items", obj({}))}), [](model::DbcMessage&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::DbcMessage want;
    c.edit(want);
    // Comparing the whole message also shows that the stored member touched no other field.
    EXPECT_EQ(read_msg(c.stored), want);
  }
}

TEST(DbcFileRecord, FailingMessagesAreLeftOut) {
  // Elements that are no Object are dropped one by one, and the good ones close up in their stored
  // order.
  const auto db = read_db(obj({m("Messages", arr({str(u"x"), obj({m("Name", str(u"A"))}), gc::Int32{3},
                                                   obj({m("Name", str(u"B"))})}))}));
  ASSERT_EQ(db.Messages.size(), 2u);
  EXPECT_EQ(db.Messages[0].Name, "A");
  EXPECT_EQ(db.Messages[1].Name, "B");
}

TEST(DbcMessageRecord, SignalsTakeTheMessageIdentifier) {
  // CANID stands after Items on purpose: the identifier can only reach the signals once all
  // members have been read. It also overrides the Ident 5 that signal a brings along.
  const auto msg = read_msg(obj({
      m("Items", arr({obj({m("Name", str(u"a")), m("Ident", gc::UInt32{5})}), obj({m("Name", str(u"b"))})})),
      m("CANID", gc::UInt32{2016}),
  }));
  ASSERT_EQ(msg.Items.size(), 2u);
  EXPECT_EQ(msg.Items[0].Ident, 2016);
  EXPECT_EQ(msg.Items[1].Ident, 2016);
}

TEST(DbcFileRecord, ImportWarningsReading) {
  // Only the String elements count as warnings; the Int32 between them is passed over without an
  // error.
  EXPECT_EQ(read_db(obj({m("haldora-rs:ImportWarnings", arr({str(u"w1"), gc::Int32{2}, str(u"w2")}))})).ImportWarnings,
            (std::vector<std::string>{"w1", "w2"}));
  EXPECT_TRUE(read_db(obj({m("haldora-rs:ImportWarnings", str(u"w"))})).ImportWarnings.empty());
}

// A stored database with members this program does not know at every level.
GroValue stored_database() {
  // Ident 5 disagrees with the CANID 0x100 of the message around it, so this signal reads as
  // something other than what it stores. The signal tests further down rely on that.
  const GroValue signal_a = obj({m("StartBit", gc::Int32{0}), m("Name", str(u"SigA")), m("Ident", gc::UInt32{5}),
                                 m("Private", str(u"of SigA"))});
  const GroValue signal_b = obj({m("Name", str(u"SigB")), m("BitCount", gc::UInt8{8}), m("Private", gc::UInt8{2})});
  const GroValue message_1 = obj({m("Name", str(u"One")), m("CANID", gc::UInt32{0x100}), m("DLC", gc::UInt8{8}),
                                  m("MsgType", en("Standard")), m("Items", arr({signal_a, signal_b})),
                                  m("Log", gc::Boolean{true}), m("Private", str(u"of One"))});
  // CANID is an Int32 here, a kind that a fresh write would not choose, and MsgType and Log are
  // missing. A rewrite has to leave both facts alone.
  const GroValue message_2 = obj({m("Private", str(u"of Two")), m("Name", str(u"Two")), m("CANID", gc::Int32{0x200}),
                                  m("DLC", gc::UInt8{4}), m("Comment", str(u"second")), m("Items", arr({}))});
  const GroValue message_3 = obj({m("Name", str(u"Three")), m("CANID", gc::UInt32{0x300}), m("DLC", gc::UInt8{2}),
                                  m("Private", str(u"of Three"))});
  return obj({
      m("FileType", en("CAN")),
      m("Unknown", gc::Guid{}),
      m("FileName", str(u"C:\\db\\body.dbc")),
      m("FileNameSerialized", str(u"body.dbc")),
      m("Messages", arr({message_1, message_2, message_3})),
      m("haldora-rs:ImportWarnings", arr({str(u"line 3: unknown attribute")})),
      m("Trailer", gc::Int64{-1}),
  });
}

TEST(DbcFileRecord, UnchangedRewriteIsByteExact) {
  expect_byte_exact_rewrite(stored_database(), gr::read_dbc_file, gr::write_dbc_file);
  // SigA's stored Ident 5 survives although it reads as 0x100, because the message as a whole is
  // unchanged. Once the message is rewritten, the signal gets the message identifier.
  expect_byte_exact_rewrite(member_of(stored_database(), "Messages").get<gc::Array>()->items[0], gr::read_dbc_message,
                            gr::write_dbc_message);
}

TEST(DbcFileRecord, FreshWrite) {
  model::DbcDatabase db = fenwyr_files::dbc_modes::new_database();
  db.FileType = model::DbcFileType::J1939;
  db.FileName = "x.dbc";
  // A default message shows which members are optional: Transmitter and Comment are unset and
  // leave no member, while DLC, MsgType, Items and Log are written with their defaults.
  db.Messages.push_back({});
  db.Messages[0].Name = "M";
  db.Messages[0].CANID = 7;
  const GroValue want = obj({
      m("FileType", en("J1939")),
      m("FileName", str(u"x.dbc")),
      m("FileNameSerialized", str(u"")),
      m("Messages", arr({obj({m("Name", str(u"M")), m("CANID", gc::UInt32{7}), m("DLC", gc::UInt8{0}),
                              m("MsgType", en("Standard")), m("Items", arr({})), m("Log", gc::Boolean{false})})})),
  });
  EXPECT_EQ(hex(gr::write_dbc_file(db, nullptr)), hex(want));
  auto back = gr::read_dbc_file(want);
  ASSERT_TRUE(back);
  // Nodes is not among the written members. The databases are equal all the same, because the
  // reader starts from the same new_database as db.
  EXPECT_EQ(*back, db);
}

TEST(DbcFileRecord, ChangedMessageKeepsItsOtherMembers) {
  const GroValue stored = stored_database();
  auto db = read_db(stored);
  db.Messages[1].DLC = 6;
  const GroValue out = gr::write_dbc_file(db, &stored);
  const auto& before = member_of(stored, "Messages").get<gc::Array>()->items;
  const auto& after = member_of(out, "Messages").get<gc::Array>()->items;
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  // Only DLC differs from the stored element. The private member stays in front, CANID stays an
  // Int32, and MsgType and Log, absent before and still at their defaults, are not added.
  const GroValue want_two = obj({m("Private", str(u"of Two")), m("Name", str(u"Two")), m("CANID", gc::Int32{0x200}),
                                 m("DLC", gc::UInt8{6}), m("Comment", str(u"second")), m("Items", arr({}))});
  EXPECT_EQ(hex(after[1]), hex(want_two));
  // Everything around the list is as stored.
  EXPECT_EQ(member_of(out, "Trailer"), GroValue(gc::Int64{-1}));
  EXPECT_EQ(out.get<gc::Object>()->members.size(), stored.get<gc::Object>()->members.size());
}

TEST(DbcFileRecord, StoredMembersStayWithTheirMessageWhenTheListShifts) {
  const GroValue stored = stored_database();
  auto db = read_db(stored);
  // The first message goes, the third changes, and a new one comes first.
  db.Messages.erase(db.Messages.begin());
  // After the erase, index 1 is "Three", whose DLC goes from 2 to 1.
  db.Messages[1].DLC = 1;
  model::DbcMessage fresh;
  fresh.Name = "New";
  // The list is now New, Two, Three and as long as before, so a writer that paired by position
  // would find a stored element for each and give New the members of "One".
  db.Messages.insert(db.Messages.begin(), fresh);
  const GroValue out = gr::write_dbc_file(db, &stored);
  const auto& before = member_of(stored, "Messages").get<gc::Array>()->items;
  const auto& after = member_of(out, "Messages").get<gc::Array>()->items;
  ASSERT_EQ(after.size(), 3u);
  EXPECT_FALSE(has_member(after[0], "Private"));  // nothing borrowed from "One"
  EXPECT_EQ(after[1], before[1]);                 // "Two" unchanged: the stored element
  EXPECT_EQ(member_of(after[2], "Private"), GroValue(str(u"of Three")));
  EXPECT_EQ(member_of(after[2], "DLC"), GroValue(gc::UInt8{1}));
  auto back = gr::read_dbc_file(out);
  ASSERT_TRUE(back);
  // Only the messages are compared, which shows that the mix of new, kept and rewritten elements
  // reads back as the list that was written.
  EXPECT_EQ(back->Messages, db.Messages);
}

TEST(DbcMessageRecord, StoredMembersStayWithTheirSignal) {
  // The element is copied before the temporary database ends with this statement; a reference
  // bound here would dangle.
  const GroValue stored = member_of(stored_database(), "Messages").get<gc::Array>()->items[0];
  auto msg = read_msg(stored);
  // Both signals now stand where the other was stored, so each private member has to follow the
  // signal's identity and not its index.
  std::swap(msg.Items[0], msg.Items[1]);
  msg.Items[0].Log = true;  // SigB changes
  const GroValue out = gr::write_dbc_message(msg, &stored);
  const auto& items = member_of(out, "Items").get<gc::Array>()->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(member_of(items[0], "Private"), GroValue(gc::UInt8{2}));
  EXPECT_EQ(member_of(items[0], "Log"), GroValue(gc::Boolean{true}));
  EXPECT_EQ(member_of(items[1], "Private"), GroValue(str(u"of SigA")));
  // SigA's stored Ident differs from the message identifier it reads as, so
  // it is not equal to its stored record and is written with the identifier.
  EXPECT_EQ(member_of(items[1], "Ident"), GroValue(gc::UInt32{0x100}));
}

TEST(DbcFileRecord, ImportWarningsWriting) {
  const GroValue stored = stored_database();
  auto db = read_db(stored);
  // The stored list had a text, so an empty list is a change here and the whole member goes. A
  // fresh write leaves an empty list out as well.
  db.ImportWarnings.clear();
  EXPECT_FALSE(has_member(gr::write_dbc_file(db, &stored), "haldora-rs:ImportWarnings"));
  EXPECT_FALSE(has_member(gr::write_dbc_file(db, nullptr), "haldora-rs:ImportWarnings"));

  // An empty list stays as stored when it was empty before too.
  const GroValue empty_stored = obj({m("FileType", en("CAN")), m("haldora-rs:ImportWarnings", arr({gc::Int32{1}}))});
  db = read_db(empty_stored);
  EXPECT_EQ(gr::write_dbc_file(db, &empty_stored), empty_stored);

  // New texts: each stored String with the same text is reused, in place.
  const GroValue with_lone = obj({m("haldora-rs:ImportWarnings", arr({str(u"a\xD800"), str(u"b")}))});
  db = read_db(with_lone);
  db.ImportWarnings.push_back("c");
  EXPECT_EQ(member_of(gr::write_dbc_file(db, &with_lone), "haldora-rs:ImportWarnings"),
            arr({str(u"a\xD800"), str(u"b"), str(u"c")}));
}

TEST(DbcRecordEqualities, ComparePartByPart) {
  model::DbcSignal a;
  // Formula is dereferenced further down, so the signal needs a conversion that has one.
  a.Conversion = gr::identity_conversion();
  a.Name = "s";
  model::DbcSignal b = a;
  EXPECT_TRUE(gr::dbc_signal_eq(a, b));
  b.MinValue = std::numeric_limits<double>::quiet_NaN();
  // The same signal on both sides is unequal because of the NaN, so such a signal never counts as
  // unchanged.
  EXPECT_FALSE(gr::dbc_signal_eq(b, b));
  b = a;
  b.Conversion.Formula->CoeffC = 1;
  EXPECT_FALSE(gr::dbc_signal_eq(a, b));

  model::DbcMessage x;
  x.Items = {a};
  model::DbcMessage y = x;
  EXPECT_TRUE(gr::dbc_message_eq(x, y));
  // x has no transmitter at all, so the empty text must not pass for a missing one.
  y.Transmitter = "";
  EXPECT_FALSE(gr::dbc_message_eq(x, y));  // none equals only none
  y = x;
  // The difference lies inside a signal, so message equality has to compare the signals in full
  // and not just their number.
  y.Items[0].UDS = 0x22;
  EXPECT_FALSE(gr::dbc_message_eq(x, y));
}

}  // namespace
