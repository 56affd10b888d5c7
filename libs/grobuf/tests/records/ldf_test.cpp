/*
 * Checks how LDF signals, frames, schedule tables and whole files are read from stored object
 * values and written back. A read function turns a stored value into a plain record, and a write
 * function takes that record plus a pointer to the stored value it came from. With a null pointer
 * the write builds a fresh object; with a stored value it keeps what the record did not change,
 * including members the record has no field for. The stored_table fixture is also nested in
 * stored_ldf_file, so the same slots are tested alone and inside a file.
 */
#include "grobuf/records/ldf.hpp"

#include "helpers.hpp"

namespace gr = grobuf::records;
namespace model = dbc::model;
using namespace grobuf_test;
using gc::GroValue;
using grobuf::hash::member_hash;

namespace {

// A signal without a Conversion member reads as having the identity conversion, so expected
// signals start from here and not from a bare LdfSignal.
gr::LdfSignal default_signal() {
  gr::LdfSignal s;
  s.Conversion = gr::identity_conversion();
  return s;
}

// Each row stores one object and edits a default signal into the expected result; a row with an
// empty edit says the stored member is ignored or gives the default. Integers wrap to the field's
// width, so Int8 -1 becomes 65535, while a Double is clamped, so 70000.0 also becomes 65535. When
// a name occurs twice the later member counts: the Empty after "A" leaves ReceiverNodes unset.
TEST(LdfSignalRecord, MemberReading) {
  const struct {
    const char* name;
    GroValue stored;
    void (*edit)(gr::LdfSignal&);
  } cases[] = {
      {"empty", obj({}), [](gr::LdfSignal&) {}},
      {"StartBit Int8 -1", obj({m("StartBit", gc::Int8{-1})}), [](gr::LdfSignal& s) { s.StartBit = 65535; }},
      {"StartBit Double 70000", obj({m("StartBit", gc::Double{70000.0})}), [](gr::LdfSignal& s) { s.StartBit = 65535; }},
      {"StartBit Single -3.5", obj({m("StartBit", gc::Single{-3.5f})}), [](gr::LdfSignal&) {}},
      {"StartBit String", obj({m("StartBit", str(u"4"))}), [](gr::LdfSignal&) {}},
      {"ReceiverNodes Array", obj({m("ReceiverNodes", arr({str(u"A")}))}), [](gr::LdfSignal&) {}},
      {"ReceiverNodes Empty", obj({m("ReceiverNodes", str(u"A")), m("ReceiverNodes", gc::Empty{})}),
       [](gr::LdfSignal&) {}},
      {"nodes and numbers",
       obj({m("SourceNode", str(u"Master")), m("ReceiverNodes", str(u"S1;S2")), m("BitCount", gc::UInt8{8}),
            m("MinValue", gc::Int32{-1}), m("ItemType", gc::UInt16{0x102}), m("Ident", gc::UInt32{9}),
            m("IsSnapshot", gc::Boolean{true})}),
       [](gr::LdfSignal& s) {
         s.SourceNode = "Master";
         s.ReceiverNodes = "S1;S2";
         s.BitCount = 8;
         s.MinValue = -1;
         // ItemType keeps the low byte of the stored number: 0x102 is 258, and 258 - 256 = 2.
         // Ident and IsSnapshot are stored in this row too but have no counterpart in the expected
         // record.
         s.ItemType = 2;
       }},
      {"Conversion not an object", obj({m("Conversion", gc::Int32{1})}), [](gr::LdfSignal&) {}},
      {"Conversion type None", obj({m("Conversion", obj({m("Type", en("None"))}))}),
       [](gr::LdfSignal& s) { s.Conversion.Type = model::ConversionType::None; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so that one row's edit cannot leak into the next.
    auto want = default_signal();
    c.edit(want);
    auto got = gr::read_ldf_signal(c.stored);
    // Must be a fatal check because the next line dereferences the result. It ends the whole test,
    // not just this row, and the trace names the row that failed.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, want);
  }
}

// Ident and IsSnapshot get fixed values in a fresh object. Over a stored value they are neither
// added when missing nor reset when present.
TEST(LdfSignalRecord, IdentAndSnapshotAreWrittenOnlyFresh) {
  auto s = default_signal();
  s.Name = "Sig";
  const GroValue fresh = gr::write_ldf_signal(s, nullptr);
  EXPECT_EQ(member_of(fresh, "Ident"), GroValue(gc::UInt32{0}));
  EXPECT_EQ(member_of(fresh, "IsSnapshot"), GroValue(gc::Boolean{false}));
  const auto& members = fresh.get<gc::Object>()->members;
  // SourceNode and ReceiverNodes are missing from this order because they are unset in the default
  // signal, and unset texts are not written.
  const std::uint64_t order[] = {member_hash("StartBit"), member_hash("BitCount"), member_hash("Log"),
                                 member_hash("Name"),     member_hash("Units"),    member_hash("Ident"),
                                 member_hash("MinValue"), member_hash("MaxValue"), member_hash("ItemType"),
                                 member_hash("Conversion"), member_hash("IsSnapshot")};
  // Fatal, since the loop below indexes order by the number of members.
  ASSERT_EQ(members.size(), std::size(order));
  for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i].hash, order[i]) << i;

  const GroValue without = obj({m("Name", str(u"Sig"))});
  // Makes the record differ from the stored value, so the write has a real change to make and
  // cannot just hand back the stored object.
  s.Log = true;
  const GroValue over_without = gr::write_ldf_signal(s, &without);
  EXPECT_FALSE(has_member(over_without, "Ident"));
  EXPECT_FALSE(has_member(over_without, "IsSnapshot"));

  const GroValue with_ident = obj({m("Ident", gc::Int32{7}), m("Name", str(u"Sig"))});
  // The stored Int32 kind survives as well as the 7; a fresh write would have used UInt32.
  EXPECT_EQ(member_of(gr::write_ldf_signal(s, &with_ident), "Ident"), GroValue(gc::Int32{7}));
}

// Positions in Items are not positions in the stored array: the Int32 in the middle is skipped, so
// "b" is stored at index 2 but read at index 1.
TEST(LdfFrameRecord, ElementsThatAreNoSignalsAreLeftOut) {
  const GroValue frame = obj({m("Items", arr({obj({m("Name", str(u"a"))}), gc::Int32{4}, obj({m("Name", str(u"b"))})}))});
  auto f = gr::read_ldf_frame(frame);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->Items.size(), 2u);
  EXPECT_EQ(f->Items[1].Name, "b");
}

TEST(LdfFrameRecord, Reading) {
  auto f = gr::read_ldf_frame(obj({m("Name", str(u"F")), m("ID", gc::UInt32{0xFFFFFFFF}), m("DLC", gc::Int32{0x108}),
                                   m("Publisher", str(u"Master")), m("Comment", gc::Empty{}),
                                   m("Log", gc::Boolean{true})}));
  ASSERT_TRUE(f);
  gr::LdfFrame want;
  want.Name = "F";
  want.ID = -1;  // the model holds the stored 32 bits signed
  // Only the low eight bits are kept: 0x108 is 264, and 264 - 256 = 8.
  want.DLC = 8;
  want.Publisher = "Master";
  want.Log = true;
  EXPECT_EQ(*f, want);
  // The signed -1 goes out again as the unsigned 32-bit value it was read from.
  EXPECT_EQ(member_of(gr::write_ldf_frame(*f, nullptr), "ID"), GroValue(gc::UInt32{0xFFFFFFFF}));
  // A value that is no object fails the read, unlike a member of the wrong kind, and the error
  // names the kind found.
  EXPECT_EQ(gr::read_ldf_frame(str(u"F")).error().text(), "expected object, found String");
}

TEST(ScheduleSlotRecord, ReadAndFreshWrite) {
  const GroValue stored =
      obj({m("Frame", str(u"Diag")), m("Delay", gc::UInt16{10}), m("FrameID", gc::UInt16{60}), m("DLC", gc::UInt8{8})});
  auto slot = gr::read_schedule_slot(stored);
  ASSERT_TRUE(slot);
  // The initializer follows the field order Frame, Delay, FrameID, DLC.
  EXPECT_EQ(*slot, (gr::ScheduleSlot{"Diag", 10, 60, 8}));
  // The fixture uses the same number kinds and member order as a fresh write, which is why the two
  // can be compared byte for byte.
  EXPECT_EQ(hex(gr::write_schedule_slot(*slot, nullptr)), hex(stored));
  // 16-bit values beyond the signed range keep their bits.
  auto wide = gr::read_schedule_slot(obj({m("Delay", gc::UInt16{40000})}));
  ASSERT_TRUE(wide);
  // As a signed 16-bit number 40000 would be -25536; the write has to give back the unsigned
  // value.
  EXPECT_EQ(member_of(gr::write_schedule_slot(*wide, nullptr), "Delay"), GroValue(gc::UInt16{40000}));
}

// Extra numbers the slots, so a test can see which stored slot a written one took its members
// from. Two slots share the frame "A" to make pairing by name ambiguous. Delay is stored as Int32,
// which sets a copied slot apart from a rewritten one, where it becomes UInt16.
GroValue stored_table() {
  return obj({
      m("Name", str(u"Normal")),
      m("Slots", arr({obj({m("Frame", str(u"A")), m("Delay", gc::Int32{10}), m("Extra", gc::UInt8{1})}),
                      obj({m("Frame", str(u"B")), m("Delay", gc::Int32{20}), m("Extra", gc::UInt8{2})}),
                      obj({m("Frame", str(u"A")), m("Delay", gc::Int32{30}), m("Extra", gc::UInt8{3})})})),
      m("Foreign", gc::Decimal{}),
  });
}

// A Slots member that is no array gives an empty list and not an error, and an element of Tables
// that is no object is skipped.
TEST(ScheduleTableRecord, Reading) {
  auto t = gr::read_schedule_table(obj({m("Name", str(u"T")), m("Slots", str(u"x"))}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Name, "T");
  EXPECT_TRUE(t->Slots.empty());
  auto file = gr::read_ldf_file(obj({m("Tables", arr({obj({m("Name", str(u"T"))}), gc::Int32{1}}))}));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->Tables.size(), 1u);
  EXPECT_EQ(file->Tables[0].Name, "T");
}

TEST(ScheduleTableRecord, UnchangedRewriteIsByteExact) {
  expect_byte_exact_rewrite(stored_table(), gr::read_schedule_table, gr::write_schedule_table);
}

TEST(ScheduleTableRecord, ChangedSlotIsRewrittenOthersCopied) {
  const GroValue stored = stored_table();
  auto t = gr::read_schedule_table(stored);
  ASSERT_TRUE(t);
  t->Slots[1].Delay = 25;
  const GroValue out = gr::write_schedule_table(*t, &stored);
  // Both references point into stored and out, so those two values have to outlive them.
  const auto& before = member_of(stored, "Slots").get<gc::Array>()->items;
  const auto& after = member_of(out, "Slots").get<gc::Array>()->items;
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  // Only the Delay is replaced, at its old position and with the kind a fresh write uses: Int32 20
  // becomes UInt16 25. Frame and Extra stay as stored.
  EXPECT_EQ(hex(after[1]), hex(obj({m("Frame", str(u"B")), m("Delay", gc::UInt16{25}), m("Extra", gc::UInt8{2})})));
  EXPECT_EQ(member_of(out, "Foreign"), GroValue(gc::Decimal{}));
}

TEST(ScheduleTableRecord, RemovedSlotDoesNotHandItsMembersOn) {
  const GroValue stored = stored_table();
  auto t = gr::read_schedule_table(stored);
  ASSERT_TRUE(t);
  t->Slots.erase(t->Slots.begin());  // the first A goes; B and the second A stay
  // A Delay of 35 matches neither stored A, which have 10 and 30, so this slot can no longer be
  // paired by equal content.
  t->Slots[1].Delay = 35;
  const GroValue out = gr::write_schedule_table(*t, &stored);
  const auto& after = member_of(out, "Slots").get<gc::Array>()->items;
  ASSERT_EQ(after.size(), 2u);
  // B is now at index 0, where the slot with Extra 1 was stored, yet it keeps its own Extra 2:
  // position alone does not decide the pairing.
  EXPECT_EQ(member_of(after[0], "Extra"), GroValue(gc::UInt8{2}));
  // The remaining A pairs with the first stored A by its order among the As.
  EXPECT_EQ(member_of(after[1], "Extra"), GroValue(gc::UInt8{1}));
}

// Signals and frames each carry a different Private text, which shows after reordering whose
// stored members were carried along. The number kinds are mixed on purpose within the fixture, for
// example ID as UInt8 in one frame and UInt32 in the other, so a rewrite that normalized them
// would change the bytes.
GroValue stored_ldf_file() {
  const GroValue sig = obj({m("StartBit", gc::UInt16{0}), m("BitCount", gc::UInt16{8}), m("Name", str(u"Speed")),
                            m("Ident", gc::UInt32{3}), m("Conversion", obj({m("Type", en("Formula"))})),
                            m("IsSnapshot", gc::Boolean{false}), m("Private", str(u"speed"))});
  const GroValue sig2 = obj({m("Name", str(u"Temp")), m("Private", str(u"temp"))});
  const GroValue frame = obj({m("Name", str(u"Motor")), m("ID", gc::UInt8{0x10}), m("DLC", gc::UInt8{2}),
                              m("Publisher", str(u"Master")), m("Items", arr({sig, sig2})), m("Log", gc::Boolean{true}),
                              m("Private", str(u"motor"))});
  const GroValue frame2 = obj({m("Name", str(u"Door")), m("ID", gc::UInt32{0x11}), m("Private", str(u"door"))});
  return obj({
      m("FileName", str(u"C:\\lin\\car.ldf")),
      m("FileNameSerialized", str(u"car.ldf")),
      m("Messages", arr({frame, frame2})),
      m("Tables", arr({stored_table()})),
      m("haldora-rs:ImportWarnings", arr({str(u"no nodes")})),
      m("Version", gc::Int32{2}),
  });
}

TEST(LdfFileRecord, UnchangedRewriteIsByteExact) {
  expect_byte_exact_rewrite(stored_ldf_file(), gr::read_ldf_file, gr::write_ldf_file);
  // The reference from member_of points into a temporary file value, which lives until the end of
  // this full expression and therefore through the whole call.
  expect_byte_exact_rewrite(member_of(stored_ldf_file(), "Messages").get<gc::Array>()->items[0], gr::read_ldf_frame,
                            gr::write_ldf_frame);
}

TEST(LdfFileRecord, ChangesKeepStoredMembersWithTheirRecords) {
  const GroValue stored = stored_ldf_file();
  auto file = gr::read_ldf_file(stored);
  ASSERT_TRUE(file);
  // Signals swap places and the first frame's Temp changes; the frames swap.
  auto& motor = file->Messages[0];
  std::swap(motor.Items[0], motor.Items[1]);
  // After the swap above, index 0 is Temp, so Temp gets the unit and Speed stays unchanged.
  motor.Items[0].Units = "C";
  // Has to come after the edits through motor: the swap exchanges the contents, and from here on
  // motor refers to the Door frame.
  std::swap(file->Messages[0], file->Messages[1]);
  const GroValue out = gr::write_ldf_file(*file, &stored);
  const auto& frames = member_of(out, "Messages").get<gc::Array>()->items;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], member_of(stored, "Messages").get<gc::Array>()->items[1]);  // Door, unchanged
  EXPECT_EQ(member_of(frames[1], "Private"), GroValue(str(u"motor")));
  const auto& signals = member_of(frames[1], "Items").get<gc::Array>()->items;
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(member_of(signals[0], "Private"), GroValue(str(u"temp")));
  EXPECT_EQ(member_of(signals[0], "Units"), GroValue(str(u"C")));
  // Speed did not change: the stored element itself.
  const GroValue& stored_motor = member_of(stored, "Messages").get<gc::Array>()->items[0];
  EXPECT_EQ(signals[1], member_of(stored_motor, "Items").get<gc::Array>()->items[0]);
  auto back = gr::read_ldf_file(out);
  ASSERT_TRUE(back);
  // Motor is at index 1 on both sides, so this compares the edited frame with what a reader gets
  // back from the written value.
  EXPECT_TRUE(gr::ldf_frame_eq(back->Messages[1], file->Messages[1]));
}

// An empty warning list removes the stored member. It must not be treated like an unknown member,
// which would be kept.
TEST(LdfFileRecord, ClearedWarningsAreNotCarriedOver) {
  const GroValue stored = stored_ldf_file();
  auto file = gr::read_ldf_file(stored);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->ImportWarnings, std::vector<std::string>{"no nodes"});
  file->ImportWarnings.clear();
  EXPECT_FALSE(has_member(gr::write_ldf_file(*file, &stored), "haldora-rs:ImportWarnings"));
}

TEST(LdfFileRecord, EmptyObjectIsAnEmptyDatabase) {
  auto file = gr::read_ldf_file(obj({}));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->FileName.empty());
  EXPECT_TRUE(file->Messages.empty());
  EXPECT_TRUE(file->Tables.empty());
  EXPECT_TRUE(file->ImportWarnings.empty());
  // Empty texts and empty lists are still written, while the import warnings are left out when
  // there are none.
  const GroValue want = obj({m("FileName", str(u"")), m("FileNameSerialized", str(u"")), m("Messages", arr({})),
                             m("Tables", arr({}))});
  EXPECT_EQ(hex(gr::write_ldf_file(*file, nullptr)), hex(want));
}

TEST(LdfRecordEqualities, FramesAndTables) {
  gr::LdfFrame a;
  a.Items = {default_signal()};
  gr::LdfFrame b = a;
  EXPECT_TRUE(gr::ldf_frame_eq(a, b));
  // An empty text is not the same as an unset one, which is what the default signal has.
  b.Items[0].ReceiverNodes = "";
  EXPECT_FALSE(gr::ldf_frame_eq(a, b));
  b = a;
  b.Items[0].MaxValue = std::numeric_limits<double>::quiet_NaN();
  // NaN compares unequal to itself, so a frame that holds one is not even equal to itself.
  EXPECT_FALSE(gr::ldf_frame_eq(b, b));
  gr::ScheduleTable t{"T", {{"A", 1, 2, 3}}};
  gr::ScheduleTable u = t;
  EXPECT_TRUE(gr::schedule_table_eq(t, u));
  // The slot's last number is its DLC, so this changes 3 to 4 and leaves the other fields equal.
  u.Slots[0].DLC = 4;
  EXPECT_FALSE(gr::schedule_table_eq(t, u));
}

}  // namespace
