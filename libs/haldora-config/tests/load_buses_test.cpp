// What the buses log, loaded back: the rebuilt bus database, the CAN
// log-all entries and filters, the LIN frames and schedule tables; then
// whole projects built and loaded back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testkit/config_build.hpp>
#include <testkit/zvd_config.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/load/buses.hpp"
#include "haldora_config/service.hpp"
#include "haldora_model/project/lin_schedules.hpp"
#include "zvd/reader.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace load = haldora_config::load;
namespace zc = testkit::zvd_config;
using haldora_config::ConfigBuildError;
using haldora_model::buses::BusSettings;
using haldora_model::buses::HardwareFilter;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::J1939Filter;
using haldora_model::buses::LinFrame;
using haldora_model::buses::LinSettings;
using haldora_model::project::LinScheduleDraft;
using haldora_model::project::LinScheduleSlot;
using haldora_model::project::Project;
using namespace haldora_config::error;

using Props = std::vector<std::pair<std::string, b::PropValue>>;

// Sets each property as it stands (no conversion, no count keeping): what
// a hand-edited or foreign configuration may hold. A name the block's
// schema lacks fails the test instead of being dropped.
void put(b::ConfigBlock& block, const Props& props) {
  // ASSERT_TRUE returns from put alone. After an unknown name the test counts as failed, the
  // remaining properties stay unset, and the caller carries on with the block as it is.
  for (const auto& [name, value] : props) {
    const auto at = b::find_prop(block.props, name);
    ASSERT_TRUE(at.has_value()) << name << " on kind " << block.kind;
    block.props[*at].value = value;
  }
}

// Relies on zc::add having given the block its schema's properties, because put only overwrites
// values that are already there. Props left out keep what zc::add stored.
b::ConfigBlock& add(b::ZvdConfig& c, std::uint16_t kind, std::uint16_t uid, const Props& props = {}) {
  auto& block = zc::add(c, kind, uid);
  put(block, props);
  return block;
}

// The stored type is part of what the tests check, not just the number. An end of u32(0xFFFFFFFF)
// makes a log-all message, while i32(-1), with the same bits, does not. Choose the helper by the
// type the case needs.
b::PropValue u8(std::uint8_t v) { return b::PropValue::u8(v); }
b::PropValue u16(std::uint16_t v) { return b::PropValue::u16(v); }
b::PropValue u32(std::uint32_t v) { return b::PropValue::u32(v); }
b::PropValue text(std::string v) { return b::PropValue::text(std::move(v)); }
// Elements are stored as u32 whatever the loader later narrows them to, so a list can hold a value
// too wide for its field, such as 300 in a list of bytes.
b::PropValue list_of(std::initializer_list<std::uint32_t> values) {
  b::ValueList out;
  for (const auto v : values) out.push_back(b::PropValue::u32(v));
  return b::PropValue::list(std::move(out));
}

// A configuration block and CAN interface blocks 2 and 3 on buses 0 and 1.
b::ZvdConfig can_config() {
  // UID 2 matters beyond this function: message() and the J1939 helper put their blocks on it, so
  // by default their results show up on bus 0. UID 3 is there to show what belongs to bus 1.
  b::ZvdConfig c = zc::log_config();
  zc::can_interface(c, 2, 0);
  zc::can_interface(c, 3, 1);
  return c;
}

// The tests lean on this layout: 11 interfaces, with CAN buses 0 to 3 at positions 0 to 3 and LIN
// buses 0 and 1 at positions 5 and 6. The older mode looks a bus up by position, so another order
// would change the outcomes expected there.
Project standard() {
  Project p;
  haldora_model::project::add_standard_interfaces(p);
  return p;
}

// Returns a reference into the project, so a test can change settings through it. It stays valid
// only while p.interfaces does not grow, since a load may append buses.
BusSettings& can_of(Project& p, std::uint8_t bus) {
  for (auto& i : p.interfaces) {
    if (i.kind == InterfaceKind::Can && i.index == bus) return std::get<BusSettings>(i.settings);
  }
  // gtest reports an exception that leaves a test body as a failure of that test, so a missing bus
  // ends the test here and no default settings are compared by mistake.
  throw std::out_of_range("no CAN bus");
}

// Matches on kind and index together, because CAN bus 0 and LIN bus 0 are both index 0. The first
// match wins.
const haldora_model::project::ProjectInterface& interface_of(const Project& p, InterfaceKind kind, std::uint8_t bus) {
  for (const auto& i : p.interfaces) {
    if (i.kind == kind && i.index == bus) return i;
  }
  throw std::out_of_range("no such bus");
}

// Returns a copy, unlike can_of. Changing the result does not change the project, so tests that
// prepare LIN settings reach into p.interfaces directly.
LinSettings lin_of(const Project& p, std::uint8_t bus) {
  return std::get<LinSettings>(interface_of(p, InterfaceKind::Lin, bus).settings);
}

// The kinds of a bus's log entries, in order.
std::vector<int> entry_kinds(const Project& p, InterfaceKind kind, std::uint8_t bus) {
  // Flags the cases below expect: 0 for a CAN log-all entry, 18 for identifier or hardware
  // filters, 19 for J1939 filters, 29 for a LIN log-all and 30 for a LIN schedule. The int makes a
  // failed comparison print as a number and not as a character, should the flag be a byte type.
  std::vector<int> out;
  for (const auto& e : interface_of(p, kind, bus).databases) out.push_back(e.flag);
  return out;
}

// Folds success and failure into one string, so a case table needs a single outcome column and a
// mismatch prints the loader's own error text.
std::string outcome(const load::Result<>& r) { return r ? std::string("ok") : r.error().text(); }
std::string outcome(const load::Result<load::LoadSummary>& r) { return r ? std::string("ok") : r.error().text(); }

// The run keeps a pointer to c, so the configuration must be a named object that outlives it. The
// bus table is worked out here from the blocks present now, which is why the tests fill the
// configuration first and call this last.
load::LoadRun run_over(const b::ZvdConfig& c, bool compat = false) {
  load::LoadRun run;
  run.compat = compat;
  run.config = &c;
  run.bus_table = zvd::reader::build_uid_bus_table(c);
  return run;
}

// ---------------------------------------------------------------------------
// The bus database

// A receive message on bus 0 and a signal of it.
b::ConfigBlock& message(b::ZvdConfig& c, std::uint16_t uid, std::uint32_t id, const std::string& name,
                        const Props& more = {}) {
  // Start and end get the same value, so by default the message covers one identifier. The
  // properties in more are written last and win: {"MessageIdentEnd", 0x2FF} on id 0x200 turns it
  // into the range 0x200 to 0x2FF.
  auto& block = add(c, 3, uid, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(id)},
                                {"MessageIdentEnd", u32(id)}, {"Name", text(name)}});
  put(block, more);
  return block;
}
b::ConfigBlock& signal(b::ZvdConfig& c, std::uint16_t uid, std::uint16_t message_uid, const std::string& name,
                       const Props& more = {}) {
  // message_uid is not checked here, so a case can point a signal at an interface block or at a
  // UID that no block has.
  auto& block = add(c, 4, uid, {{"MessageUID", u16(message_uid)}, {"Name", text(name)}});
  put(block, more);
  return block;
}

// Runs the case table twice: once through apply_configuration to see what reaches the project, and
// once through start_bus_database and load_bus_messages to count the signal entries. The two
// differ on purpose, because a signal may get an entry in the tables while its message stays out
// of the database.
TEST(BusDatabase, WhichMessagesAndInWhichOrder) {
  struct Case {
    std::string name;
    std::function<void(b::ZvdConfig&)> fill;
    bool skip_database;
    std::vector<std::string> database;  // "message: signal signal"; empty: no database
    // Size of tables.signals after the second pass. It also counts signals whose message is not
    // taken into the database, so it can be 1 while database is empty.
    std::size_t signal_entries;
    // Either "ok" or the exact error text. A case with an error is left out of the second pass, so
    // its signal_entries is not compared.
    std::string outcome = "ok";
  };
  // Three reasons keep a message with a signal out of the database in the first cases: it logs
  // everything, it transmits, or another message names it as its trigger. Its signal is still
  // counted in the tables.
  const std::vector<Case> cases = {
      {"a log-all message with a signal",
       [](b::ZvdConfig& c) {
         // Overrides the end that message() set to the identifier. From 0 to 0xFFFFFFFF the
         // message covers everything, which makes it a log-all message.
         message(c, 5, 0, "All", {{"MessageIdentEnd", u32(0xFFFFFFFF)}});
         signal(c, 20, 5, "s");
       },
       false, {}, 1},
      {"a transmit message with a signal",
       [](b::ZvdConfig& c) {
         message(c, 5, 0x100, "Tx", {{"Direction", u8(1)}});
         signal(c, 20, 5, "s");
       },
       false, {}, 1},
      {"a triggering message with a signal",
       [](b::ZvdConfig& c) {
         message(c, 5, 0x100, "Trigger");
         // Message 6 names message 5 as its trigger, and that takes message 5 out of the database.
         // Message 6 has no signal, so nothing is left to build a database from.
         message(c, 6, 0x200, "Triggered", {{"TriggeringMessageUniqueID", u16(5)}});
         signal(c, 20, 5, "s");
       },
       false, {}, 1},
      {"first signals of B then A",
       [](b::ZvdConfig& c) {
         // Database order follows the first signal of each message, not the order of the message
         // blocks. Signal 20 brings in B, signal 21 brings in A, and signal 22 joins the B already
         // there, giving "B: b1 b2" and then "A: a1".
         message(c, 5, 0x100, "A");
         message(c, 6, 0x200, "B");
         signal(c, 20, 6, "b1");
         signal(c, 21, 5, "a1");
         signal(c, 22, 6, "b2");
       },
       false, {"B: b1 b2", "A: a1"}, 3},
      {"a J1939 message and a message without signals",
       [](b::ZvdConfig& c) {
         // Pgn drops out for being J1939 although it has a signal, and Quiet for having none. Both
         // signals still get an entry, hence 2.
         message(c, 5, 0x18FEF100, "Pgn", {{"isJ1939", u8(1)}});
         message(c, 6, 0x300, "Quiet");
         message(c, 7, 0x400, "Kept");
         signal(c, 20, 5, "p");
         signal(c, 21, 7, "k");
       },
       false, {"Kept: k"}, 2},
      {"a signal of an input",
       [](b::ZvdConfig& c) {
         message(c, 5, 0x100, "A");
         // Block 99 does not exist, yet the load succeeds: a signal with an InputUID is passed
         // over before its message is looked up. It gets no entry either, so the count is 1, for
         // signal 21.
         signal(c, 20, 99, "input", {{"InputUID", u16(7)}});
         signal(c, 21, 5, "a");
       },
       false, {"A: a"}, 1},
      {"a signal on a block of another kind",
       [](b::ZvdConfig& c) {
         message(c, 5, 0x100, "A");
         // UID 3 exists but is a CAN interface. That is no error: the signal is counted in the
         // tables and no message takes it.
         signal(c, 20, 3, "on the interface");
       },
       false, {}, 1},
      {"a signal of no block", [](b::ZvdConfig& c) { signal(c, 20, 99, "lost"); }, false, {}, 0,
       "configuration block 99 is missing"},
      {"a signal of no block, database skipped",
       [](b::ZvdConfig& c) {
         // With the database skipped, the missing block 99 no longer fails the load. Both signals
         // get their entry, the lost one included, so the count is 2.
         message(c, 5, 0x100, "A");
         signal(c, 20, 99, "lost");
         signal(c, 21, 5, "a");
       },
       true, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = can_config();
    c.fill(config);
    Project p = standard();
    p.name = "Fleet";
    auto r = load::apply_configuration(false, p, config, c.skip_database);
    EXPECT_EQ(outcome(r), c.outcome);
    // After a failed load only the error text is compared; what the project holds by then is not
    // pinned down here.
    if (!r) continue;
    // No usable message means no database record at all, not a record with an empty message list.
    if (c.database.empty()) {
      EXPECT_TRUE(p.dbc_databases.empty());
      continue;
    }
    // Fatal, because the next line indexes element 0.
    ASSERT_EQ(p.dbc_databases.size(), 1u);
    const auto& db = p.dbc_databases[0].record;
    // The database takes its name from the project: "Fleet" gives the serialized name "Fleet" and
    // the file name "Fleet.vsf".
    EXPECT_EQ(db.FileNameSerialized, "Fleet");
    EXPECT_EQ(db.FileName, "Fleet.vsf");
    EXPECT_EQ(db.Nodes, std::vector<std::string>{"Fenwyr_Logger"});
    std::vector<std::string> got;
    // Flattens each message to one line such as "B: b1 b2", so message order, signal order and
    // grouping are compared in one step.
    for (const auto& m : db.Messages) {
      std::string line = m.Name + ":";
      for (const auto& s : m.Items) line += " " + s.Name;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.database);
  }

  // The tables themselves, as the trigger and snapshot steps get them.
  for (const auto& c : cases) {
    // The loading call below must succeed for the count to mean anything, so cases that end in an
    // error are skipped.
    if (c.outcome != "ok") continue;
    SCOPED_TRACE(c.name + " (tables)");
    b::ZvdConfig config = can_config();
    c.fill(config);
    Project p;
    p.name = "Fleet";
    // A project with nothing but a name is enough here. When the database is skipped the tables
    // carry an empty database name, even though the project has one.
    auto tables = load::start_bus_database(p, c.skip_database);
    EXPECT_EQ(tables.database_name, c.skip_database ? "" : "Fleet");
    ASSERT_TRUE(load::load_bus_messages(config, c.skip_database, tables).has_value());
    EXPECT_EQ(tables.signals.size(), c.signal_entries);
  }
}

// Separates the table of accepted messages from the database built out of it. Message A has no
// signal: it keeps its place in tables.messages, but is missing from used_message_uids and from
// the database.
TEST(BusDatabase, AcceptedMessagesWithoutSignalsStayInTheTable) {
  b::ZvdConfig config = can_config();
  message(config, 5, 0x100, "A");
  message(config, 6, 0x200, "B");
  signal(config, 20, 6, "b");
  Project p;
  auto tables = load::start_bus_database(p, false);
  ASSERT_TRUE(load::load_bus_messages(config, false, tables).has_value());
  ASSERT_EQ(tables.messages.size(), 2u);
  EXPECT_EQ(tables.messages[0].uid, 5);
  EXPECT_TRUE(tables.messages[0].message.Items.empty());
  EXPECT_EQ(tables.messages[1].uid, 6);
  ASSERT_EQ(tables.messages[1].message.Items.size(), 1u);
  EXPECT_EQ(tables.used_message_uids, std::vector<std::uint16_t>{6});
  ASSERT_EQ(tables.signals.size(), 1u);
  EXPECT_EQ(tables.signals[0].uid, 20);
  ASSERT_EQ(tables.database.Messages.size(), 1u);
  EXPECT_EQ(tables.database.Messages[0].Name, "B");
}

// Checks how a signal block turns into a DbcSignal, with values outside the expected ones to show
// what the reader falls back to.
TEST(BusDatabase, SignalFields) {
  using dbc::model::DbcByteOrder;
  using dbc::model::DbcValueType;
  struct Case {
    Props props;
    DbcByteOrder order;
    DbcValueType type;
  };
  // Only Endian 1 gives Intel; 0 and the unlisted 2 both give Motorola. SignalType 1 is signed and
  // 3 is an IEEE double, while the unlisted 7 ends up unsigned.
  const std::vector<Case> cases = {
      {{{"Endian", u8(1)}, {"SignalType", u8(1)}}, DbcByteOrder::Intel, DbcValueType::Signed},
      {{{"Endian", u8(0)}, {"SignalType", u8(3)}}, DbcByteOrder::Motorola, DbcValueType::IEEEDouble},
      {{{"Endian", u8(2)}, {"SignalType", u8(7)}}, DbcByteOrder::Motorola, DbcValueType::Unsigned},
  };
  for (const auto& c : cases) {
    b::ZvdConfig config = can_config();
    // BitCount is wider than the field it lands in: 0x10010 keeps its low 16 bits, 0x0010, which
    // is 16 bits of signal. ParA is the factor and ParB the offset of the formula checked below.
    auto& block = signal(config, 20, 5, "Speed",
                         {{"StartBit", u16(12)}, {"BitCount", u32(0x10010)}, {"ParA", b::PropValue::f64(0.25)},
                          {"ParB", b::PropValue::f64(-40.0)}});
    put(block, c.props);
    const auto s = load::read_dbc_signal(block);
    EXPECT_EQ(s.Name, "Speed");
    EXPECT_EQ(s.StartBit, 12);
    EXPECT_EQ(s.BitCount, 0x10);  // low 16 bits
    EXPECT_EQ(s.ByteOrder, c.order);
    EXPECT_EQ(s.ValueType, c.type);
    EXPECT_EQ(s.Conversion.Type, dbc::model::ConversionType::Formula);
    // The conversion is stored as formula text, so the expected text comes from the same helper
    // and does not depend on how numbers are written.
    EXPECT_EQ(s.Conversion.Formula, dbc::model::linear_formula(0.25, -40.0));
  }
  // Without "Endian" and conversion properties: Motorola, factor 0, offset 0.
  b::ConfigBlock bare = b::new_block(4, 0, 20);
  // Leaves the block without a single property, so every read takes its path for a missing one.
  bare.props.clear();
  const auto s = load::read_dbc_signal(bare);
  EXPECT_EQ(s.ByteOrder, DbcByteOrder::Motorola);
  EXPECT_EQ(s.Name, "");
  EXPECT_EQ(s.Conversion.Formula, dbc::model::linear_formula(0.0, 0.0));
}

// CANFD_Option decides first. With 1 the message is CAN FD, and with 0 it is classic CAN; in both,
// IsExtended picks the identifier size and isJ1939 is ignored. With 2, isJ1939 alone chooses
// between J1939PG and Standard, so {1, 2, 0} is Standard although its extended flag is set.
TEST(BusDatabase, MessageType) {
  using dbc::model::DbcMsgType;
  struct Case {
    std::uint8_t extended, fd, j1939;
    DbcMsgType type;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, DbcMsgType::CanFDStandard}, {0, 0, 0, DbcMsgType::Standard},  {0, 2, 1, DbcMsgType::J1939PG},
      {1, 1, 1, DbcMsgType::CanFDExtended}, {1, 0, 1, DbcMsgType::Extended},  {1, 2, 0, DbcMsgType::Standard},
      {1, 2, 1, DbcMsgType::J1939PG},
  };
  for (const auto& c : cases) {
    b::ZvdConfig config = can_config();
    auto& block = message(config, 5, 0x100, "M",
                          {{"IsExtended", u8(c.extended)}, {"CANFD_Option", u8(c.fd)}, {"isJ1939", u8(c.j1939)},
                           {"DLC", b::PropValue::f64(1e30)}});
    const auto m = load::read_dbc_message(block);
    // The three flags are printed one after the other as digits, so a failure on "121" names the
    // row {1, 2, 1}.
    EXPECT_EQ(m.MsgType, c.type) << int(c.extended) << int(c.fd) << int(c.j1939);
    EXPECT_EQ(m.CANID, 0x100u);
    EXPECT_EQ(m.DLC, 255);  // a float beyond the range saturates, then keeps its low byte
    EXPECT_EQ(m.Name, "M");
  }
}

// ---------------------------------------------------------------------------
// CAN log-all messages

// A log-all message on interface block `interface`.
b::ConfigBlock& log_all(b::ZvdConfig& c, std::uint16_t uid, std::uint16_t interface, const Props& more = {}) {
  // Sets only the interface and the end. The start stays as zc::add left it, unless more overrides
  // it.
  auto& block = add(c, 3, uid, {{"InterfaceUID", u16(interface)}, {"MessageIdentEnd", u32(0xFFFFFFFF)}});
  put(block, more);
  return block;
}

// SD interface `sd_uid` of `partition`, and an SD message that routes
// `message` to it.
void routed(b::ZvdConfig& c, std::uint16_t sd_uid, b::PropValue partition, std::uint16_t sd_message,
            std::uint16_t message) {
  // The SD interface is made on the first call for its UID. A later call with the same sd_uid
  // ignores its partition argument and just adds another SD message, which is how two messages can
  // share a partition.
  if (!c.find_block(sd_uid)) add(c, 13, sd_uid, {{"PartitionID", std::move(partition)}});
  // The link runs through the SD message: its InputMessageUID names the CAN message and its
  // InterfaceUID names the SD interface that carries the partition.
  add(c, 14, sd_message, {{"InterfaceUID", u16(sd_uid)}, {"InputMessageUID", u16(message)}});
}

// Checks which log-all messages give a bus its log-all entry, and that the log_all setting follows
// that entry.
TEST(CanLogAll, Entries) {
  struct Case {
    std::string name;
    bool compat;
    std::function<void(b::ZvdConfig&)> fill;
    // Empty means the bus gets no entry. After an error neither list is compared.
    std::vector<int> bus0;  // entry kinds of CAN bus 0
    std::vector<int> bus1;
    std::string outcome = "ok";
  };
  // A message is log-all when the value of its end equals 0xFFFFFFFF, whatever type holds it. The
  // float 4294967295.0 counts, while a signed -1 and the 16-bit 0xFFFF do not, since neither has
  // that value.
  const std::vector<Case> cases = {
      {"two receive log-all messages on one bus", false,
       [](b::ZvdConfig& c) {
         // Messages 10 and 11 share interface 2 and give bus 0 a single entry, so duplicates
         // merge. Message 12 on interface 3 gives bus 1 an entry of its own.
         log_all(c, 10, 2);
         log_all(c, 11, 2);
         log_all(c, 12, 3);
       },
       {0}, {0}},
      {"an end stored as a signed -1", false,
       [](b::ZvdConfig& c) { log_all(c, 10, 2, {{"MessageIdentEnd", b::PropValue::i32(-1)}}); }, {}, {}},
      {"an end stored as a 16-bit value", false,
       [](b::ZvdConfig& c) { log_all(c, 10, 2, {{"MessageIdentEnd", u16(0xFFFF)}}); }, {}, {}},
      {"an end stored as a float", false,
       [](b::ZvdConfig& c) { log_all(c, 10, 2, {{"MessageIdentEnd", b::PropValue::f64(4294967295.0)}}); }, {0}, {}},
      {"a transmit log-all message", false, [](b::ZvdConfig& c) { log_all(c, 10, 2, {{"Direction", u8(1)}}); }, {},
       {}},
      {"the hardware-filter companion on a bus without filters", false,
       [](b::ZvdConfig& c) { log_all(c, 10, 2, {{"Name", text("Log All HW Filters")}}); }, {0}, {}},
      {"the hardware-filter companion on a bus with filters", false,
       [](b::ZvdConfig& c) {
         // With filters on the interface, the message of this name goes along with them and is not
         // a log-all of its own. On a bus without filters the same name is treated like any other
         // log-all message.
         put(*c.find_block(2), {{"FilterCount", u32(1)}, {"ID1", list_of({0x100})}, {"ID2", list_of({0x100})},
                                {"Accept", list_of({1})}, {"Extended", list_of({0})}, {"FilterType", list_of({2})}});
         log_all(c, 10, 2, {{"Name", text("Log All HW Filters")}});
       },
       {}, {}},
      {"the companion name in the older mode", true,
       [](b::ZvdConfig& c) {
         // The older mode gives the name no special meaning, so the entry appears although the
         // interface has a filter.
         put(*c.find_block(2), {{"FilterCount", u32(1)}, {"ID1", list_of({0x100})}, {"Accept", list_of({1})},
                                {"Extended", list_of({0})}});
         log_all(c, 10, 2, {{"Name", text("Log All HW Filters")}});
       },
       {0}, {}},
      {"a message that only feeds an output message", false,
       [](b::ZvdConfig& c) {
         log_all(c, 10, 2);
         // Message 11 transmits what message 10 receives. Message 10 then serves only as its
         // input, so bus 0 gets no entry.
         add(c, 3, 11, {{"InterfaceUID", u16(2)}, {"Direction", u8(1)}, {"InputMessageUID", u16(10)}});
       },
       {}, {}},
      {"the same message logged by an SD message", false,
       [](b::ZvdConfig& c) {
         log_all(c, 10, 2);
         add(c, 3, 11, {{"InterfaceUID", u16(2)}, {"Direction", u8(1)}, {"InputMessageUID", u16(10)}});
         // The SD message logs message 10 as well, and that outweighs its use as an input: the
         // entry is back.
         routed(c, 30, u8(0), 31, 10);
       },
       {0}, {}},
      {"an interface UID of no block", false, [](b::ZvdConfig& c) { log_all(c, 10, 77); }, {}, {},
       "configuration block 77 is missing"},
      {"an interface UID of an SD interface", false,
       [](b::ZvdConfig& c) {
         // Block 30 exists but has the wrong kind, so the error differs from the one for a UID
         // that no block has.
         add(c, 13, 30);
         log_all(c, 10, 30);
       },
       {}, {}, "block 30 is not a CAN interface"},
      {"older mode: the bus number names a LIN bus", true,
       [](b::ZvdConfig& c) {
         // In the older mode PhysicalNumber is a position in the project's interface list.
         // Position 5 of the standard project is a LIN bus, hence the refusal.
         put(*c.find_block(3), {{"PhysicalNumber", u8(5)}});
         log_all(c, 10, 3);
       },
       {}, {}, "bus 5 is not a CAN bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = can_config();
    c.fill(config);
    Project p = standard();  // position 5 is the LIN bus Lin0
    const auto run = run_over(config, c.compat);
    auto r = load::can::load_log_all_messages(run, p);
    EXPECT_EQ(outcome(r), c.outcome);
    if (!r) continue;
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 0), c.bus0);
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 1), c.bus1);
    // The setting must agree with the entry: 1 exactly when bus 0 got its log-all entry, 0
    // otherwise.
    EXPECT_EQ(can_of(p, 0).log_all, c.bus0 == std::vector<int>{0} ? 1 : 0);
    // No case here sets a Downsampling property, so the storage setting must stay off.
    EXPECT_EQ(p.storage.downsampling, 0);
  }
}

// A log-all message with a Downsampling value sets the delay of the partition it is routed to and
// marks its bus. The cases follow the path from message to SD message to SD interface to
// partition, and break it at each link.
TEST(CanLogAll, Downsampling) {
  struct Case {
    std::string name;
    // Delays in the project before the load. Partition n has index n - 1.
    std::vector<std::uint32_t> before;
    std::function<void(b::ZvdConfig&)> fill;
    std::vector<std::uint32_t> after;
    // One flag per CAN bus, compared after failed loads too.
    std::array<std::uint8_t, 4> buses;
    std::string outcome = "ok";
  };
  // The cases with partitions 1, 2 and 3 load, while 0 and 4 are refused, even though the list of
  // delays in one case has four elements.
  const std::vector<Case> cases = {
      {"5 on partition 3", {},
       [](b::ZvdConfig& c) {
         // Interface 3 is bus 1, so the second flag is set. Partition 3 is index 2, and the empty
         // list grows to {0, 0, 5} with zeros for the partitions before it.
         log_all(c, 10, 3, {{"Downsampling", u32(5)}});
         routed(c, 30, u8(3), 31, 10);
       },
       {0, 0, 5}, {0, 1, 0, 0}},
      {"a later message for the partition overwrites", {7, 7, 7, 7},
       [](b::ZvdConfig& c) {
         // Both messages go to partition 1, so index 0 becomes 5 and then 9. The delays of the
         // other partitions keep their 7.
         log_all(c, 10, 2, {{"Downsampling", u32(5)}});
         log_all(c, 11, 2, {{"Downsampling", u32(9)}});
         routed(c, 30, u8(1), 31, 10);
         routed(c, 30, u8(1), 32, 11);
       },
       {9, 7, 7, 7}, {1, 0, 0, 0}},
      {"partition 0", {},
       [](b::ZvdConfig& c) {
         log_all(c, 10, 2, {{"Downsampling", u32(5)}});
         routed(c, 30, u8(0), 31, 10);
       },
       {}, {1, 0, 0, 0}, "partition 0 has no SD interface"},
      {"a partition as text", {},
       [](b::ZvdConfig& c) {
         log_all(c, 10, 2, {{"Downsampling", u32(5)}});
         // A partition stored as text is not parsed: "2" reads as 0 and is refused like partition
         // 0.
         routed(c, 30, text("2"), 31, 10);
       },
       {}, {1, 0, 0, 0}, "partition 0 has no SD interface"},
      {"partition 4 is refused whole", {},
       [](b::ZvdConfig& c) {
         log_all(c, 10, 2, {{"Downsampling", u32(5)}});
         routed(c, 30, u8(4), 31, 10);
       },
       {}, {1, 0, 0, 0}, "partition 4 has no SD interface"},
      {"a partition far beyond the list", {},
       [](b::ZvdConfig& c) {
         log_all(c, 10, 2, {{"Downsampling", u32(5)}});
         // 1e30 saturates to the largest 64-bit value, 18446744073709551615. The refusal has to
         // come before the list is resized, or the load would ask for that many elements.
         routed(c, 30, b::PropValue::f64(1e30), 31, 10);
       },
       {}, {1, 0, 0, 0}, "partition 18446744073709551615 has no SD interface"},
      {"no SD message", {}, [](b::ZvdConfig& c) { log_all(c, 10, 2, {{"Downsampling", u32(5)}}); }, {},
       {1, 0, 0, 0}, "configuration block 10 is missing"},
      {"an SD message on no SD interface", {},
       [](b::ZvdConfig& c) {
         log_all(c, 10, 2, {{"Downsampling", u32(5)}});
         // Block 2 exists, but it is a CAN interface. The search is for an SD interface, and it
         // reports the UID as missing.
         add(c, 14, 31, {{"InterfaceUID", u16(2)}, {"InputMessageUID", u16(10)}});
       },
       {}, {1, 0, 0, 0}, "configuration block 2 is missing"},
      {"an interface that does not resolve marks no bus", {},
       [](b::ZvdConfig& c) {
         // Interface 66 does not exist, yet the load succeeds: no bus is marked, and the delay
         // still reaches partition 2 at index 1. Without a Downsampling value an unknown interface
         // is an error, as the Entries test shows.
         log_all(c, 10, 66, {{"Downsampling", u32(5)}});
         routed(c, 30, u8(2), 31, 10);
       },
       {0, 5}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = can_config();
    c.fill(config);
    Project p = standard();
    p.storage.downsampling_delays = c.before;
    const auto run = run_over(config);
    EXPECT_EQ(outcome(load::can::load_log_all_messages(run, p)), c.outcome);
    // Checked before looking at the outcome, because the switch and the bus flags are set before
    // the partition is resolved. A failed load leaves them set and the delays as they were.
    EXPECT_EQ(p.storage.downsampling, 1);
    EXPECT_EQ(p.storage.downsample_buses, c.buses);
    if (c.outcome == "ok") {
      EXPECT_EQ(p.storage.downsampling_delays, c.after);
    } else {
      EXPECT_EQ(p.storage.downsampling_delays, c.before);
    }
  }
}

// ---------------------------------------------------------------------------
// CAN filters

HardwareFilter filter(std::uint32_t number, std::uint32_t from, std::uint32_t to, bool accept, bool extended) {
  // accept and reject are opposites here, and enabled is 1 for accepting and rejecting filters
  // alike. number is the place of the filter in its bus's list, counted from 0.
  HardwareFilter f;
  f.number = number;
  f.from_id = from;
  f.to_id = to;
  f.enabled = 1;
  f.accept = accept ? 1 : 0;
  f.reject = accept ? 0 : 1;
  f.extended = extended ? 1 : 0;
  return f;
}

// Reads the parallel lists of a CAN interface block, where element i of each list describes filter
// i. FilterCount says how many to read, and the lists may be shorter than that.
TEST(CanFilters, HardwareFilters) {
  struct Case {
    std::string name;
    bool compat;
    Props props;  // on CAN interface block 2 (bus 0)
    std::vector<HardwareFilter> filters;
    std::string outcome = "ok";
  };
  // As the end of a range this stands for the last identifier there is: 0x7FF for standard and
  // 0x1FFFFFFF for extended filters.
  const std::uint32_t all = 0xFFFFFFFF;
  // FilterType 0 is a range and 2 a single identifier, for which ID2 is ignored: 0x555 with ID2
  // 0x666 stays 0x555. A missing type also means single. The standard range that starts at 0x900
  // lies beyond 0x7FF, so its end becomes its start and not a smaller number. A short list stops
  // the load with an error, and filters read before that stay in the project.
  const std::vector<Case> cases = {
      {"ranges to the end of the identifiers and a single one",
       false,
       {{"FilterCount", u32(4)},
        {"ID1", list_of({0x100, 0x900, 0x100, 0x555})},
        {"ID2", list_of({all, all, all, 0x666})},
        {"Accept", list_of({1, 0, 1, 1})},
        {"Extended", list_of({0, 0, 1, 0})},
        {"FilterType", list_of({0, 0, 0, 2})}},
       {filter(0, 0x100, 0x7FF, true, false), filter(1, 0x900, 0x900, false, false),
        filter(2, 0x100, 0x1FFFFFFF, true, true), filter(3, 0x555, 0x555, true, false)}},
      {"a filter type list shorter than the count", false,
       {{"FilterCount", u32(2)},
        {"ID1", list_of({0x100, 0x200})},
        {"ID2", list_of({0x180, 0x280})},
        {"Accept", list_of({1, 1})},
        {"Extended", list_of({0, 0})},
        {"FilterType", list_of({0})}},
       {filter(0, 0x100, 0x180, true, false), filter(1, 0x200, 0x200, true, false)}},
      {"older mode: every filter is a single identifier", true,
       {{"FilterCount", u32(1)},
        {"ID1", list_of({0x100})},
        {"ID2", list_of({0x180})},
        {"Accept", list_of({1})},
        {"Extended", list_of({0})},
        {"FilterType", list_of({0})}},
       {filter(0, 0x100, 0x100, true, false)}},
      {"count 3 with two identifiers", false,
       {{"FilterCount", u32(3)},
        {"ID1", list_of({0x100, 0x200})},
        {"ID2", list_of({all, all, all})},
        {"Accept", list_of({1, 1, 1})},
        {"Extended", list_of({0, 0, 0})},
        {"FilterType", list_of({2, 2, 2})}},
       {filter(0, 0x100, 0x100, true, false), filter(1, 0x200, 0x200, true, false)},
       "ID1 has fewer elements than its count"},
      {"a count far beyond the lists stops at the first short one", false,
       {{"FilterCount", u32(0xFFFFFFFF)},
        {"ID1", list_of({0x100})},
        {"Accept", list_of({1})},
        {"Extended", list_of({0})}},
       {filter(0, 0x100, 0x100, true, false)},
       "ID1 has fewer elements than its count"},
      {"no extended flag", false,
       {{"FilterCount", u32(1)}, {"ID1", list_of({0x100})}, {"Accept", list_of({1})}, {"Extended", list_of({})}},
       {}, "Extended has fewer elements than its count"},
      {"a range without its end", false,
       {{"FilterCount", u32(1)},
        {"ID1", list_of({0x100})},
        {"ID2", list_of({})},
        {"Accept", list_of({1})},
        {"Extended", list_of({0})},
        {"FilterType", list_of({0})}},
       {}, "ID2 has fewer elements than its count"},
      {"no accept flag", false,
       {{"FilterCount", u32(1)}, {"ID1", list_of({0x100})}, {"Accept", list_of({})}, {"Extended", list_of({0})}},
       {}, "Accept has fewer elements than its count"},
      {"a count as text", false, {{"FilterCount", text("3")}, {"ID1", list_of({0x100})}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = can_config();
    put(*config.find_block(2), c.props);
    Project p = standard();
    const auto run = run_over(config, c.compat);
    EXPECT_EQ(outcome(load::can::load_can_filters(run, p)), c.outcome);
    const auto& can = can_of(p, 0);
    EXPECT_EQ(can.hardware_filters, c.filters);
    // Picks out one case by its name, so renaming that case in the table breaks the expectations
    // here. A count stored as text reads as no filters: no error, no switch and no entry.
    const bool counted = c.name != "a count as text";
    EXPECT_EQ(can.hardware_filtering, counted ? 1 : 0);
    // The entry is expected even where the load fails on the first filter, since the switch and
    // the entry are set before the lists are read. The older mode sets the switch but adds no
    // entry.
    const std::vector<int> entries = counted && !c.compat ? std::vector<int>{18} : std::vector<int>{};
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 0), entries);
  }
}

// The number on the interface block means a CAN bus index in the current mode and a position in
// the interface list in the older one. Number 3 leads to the same bus both ways; 5 fails in the
// older mode because a LIN bus sits there.
TEST(CanFilters, HardwareFiltersFindTheirBus) {
  struct Case {
    bool compat;
    std::uint8_t physical;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {false, 3, "ok"},                      // Can3
      {false, 9, "bus 9 is not a CAN bus"},  // no CAN bus 9
      {true, 3, "ok"},                       // position 3: Can3
      {true, 5, "bus 5 is not a CAN bus"},   // position 5: Lin0
      {true, 40, "bus 40 is not a CAN bus"},  // past the end
  };
  for (const auto& c : cases) {
    // The trace shows the number but not the mode, and 3 occurs once in each.
    SCOPED_TRACE(int(c.physical));
    b::ZvdConfig config = zc::log_config();
    // Starts from the bare log configuration, because can_config already has a block with UID 2
    // fixed to bus 0.
    add(config, 2, 2, {{"PhysicalNumber", u8(c.physical)}, {"FilterCount", u32(1)}, {"ID1", list_of({1})},
                       {"Accept", list_of({1})}, {"Extended", list_of({0})}});
    Project p = standard();
    const auto run = run_over(config, c.compat);
    EXPECT_EQ(outcome(load::can::load_can_filters(run, p)), c.outcome);
    if (c.outcome == "ok") {
      EXPECT_EQ(can_of(p, 3).hardware_filters.size(), 1u);
    }
  }
}

// Receive messages that no other step uses become filters of their bus. The cases show what counts
// as used, and how the J1939 ones go to a list and an entry of their own.
TEST(CanFilters, IdentifierAndJ1939Filters) {
  struct Case {
    std::string name;
    bool compat;
    std::function<void(b::ZvdConfig&)> fill;
    std::vector<HardwareFilter> bus0;
    // Each element holds the PGN, the source, the destination and the enabled flag.
    std::vector<J1939Filter> j1939;  // of bus 0
    std::vector<int> entries0;
    std::string outcome = "ok";
  };
  // The lambdas in the table that use this helper capture it by reference, so it must be declared
  // before the table and live as long as the cases do.
  const auto j1939 = [](b::ZvdConfig& c, std::uint16_t uid, std::uint32_t pgn) -> b::ConfigBlock& {
    return add(c, 3, uid, {{"InterfaceUID", u16(2)}, {"isJ1939", u8(1)}, {"MessageIdentStart", u32(pgn)}, {"MessageIdentEnd", u32(pgn)},
                           {"J1939Source", u8(0x17)}, {"J1939Destination", u8(0xFF)}});
  };
  const std::vector<Case> cases = {
      {"several receive messages: one entry, numbered filters", false,
       [](b::ZvdConfig& c) {
         // Three messages give one entry 18, and their filters are numbered 0, 1 and 2 in the
         // order of the blocks.
         message(c, 10, 0x100, "a");
         message(c, 11, 0x200, "b", {{"MessageIdentEnd", u32(0x2FF)}});
         message(c, 12, 0x300, "c", {{"IsExtended", u8(1)}});
       },
       {filter(0, 0x100, 0x100, true, false), filter(1, 0x200, 0x2FF, true, false),
        filter(2, 0x300, 0x300, true, false)},
       {}, {18}},
      {"a bus with hardware filters takes no identifier filter", false,
       [](b::ZvdConfig& c) {
         // Bus 0 already has a filter of its own on the interface block, so message 10 adds
         // nothing and 0x700 remains the only one.
         put(*c.find_block(2), {{"FilterCount", u32(1)}, {"ID1", list_of({0x700})}, {"Accept", list_of({1})},
                                {"Extended", list_of({0})}});
         message(c, 10, 0x100, "a");
       },
       {filter(0, 0x700, 0x700, true, false)}, {}, {18}},
      {"messages other steps claim", false,
       [](b::ZvdConfig& c) {
         // Each receive message up to 17 is claimed in a different way: by a signal, a trigger, a
         // triggered message, a request, a DAQ list or an output message. Those with a Direction
         // are no receive messages. Only message 19 is left, and its filter gets number 0, so
         // claimed messages leave no gaps in the numbering.
         message(c, 10, 0x100, "with a signal");
         signal(c, 20, 10, "s");
         message(c, 11, 0x200, "a trigger's input");
         put(zc::trigger(c, 21), {{"InputUID1", u16(11)}});
         message(c, 12, 0x300, "triggering");
         message(c, 13, 0x400, "triggered", {{"TriggeringMessageUniqueID", u16(12)}, {"Direction", u8(1)}});
         message(c, 14, 0x500, "a response");
         message(c, 15, 0x600, "request", {{"Direction", u8(1)}, {"ResponseUID", u16(14)}});
         message(c, 16, 0x700, "a DAQ message");
         auto& xcp = zc::add(c, 45, 22);
         zc::set(xcp, "DAQMessageUID", list_of({16}));
         // Reads the list back at once. If it had not been stored, message 16 would turn up as one
         // more filter, and the failure would point at the filter rules instead of this setup.
         ASSERT_EQ(block_checks::list_u64(xcp, "DAQMessageUID"), std::vector<std::uint64_t>{16});
         message(c, 17, 0x710, "feeds an output", {});
         message(c, 18, 0x720, "output", {{"Direction", u8(2)}, {"InputMessageUID", u16(17)}});
         message(c, 19, 0x730, "kept");
       },
       {filter(0, 0x730, 0x730, true, false)}, {}, {18}},
      {"older mode: a gateway input is a filter", true,
       [](b::ZvdConfig& c) {
         // The older mode does not treat the input of an output message as claimed, so 0x710
         // becomes a filter here. In the current mode the same pair gives none.
         message(c, 17, 0x710, "feeds an output", {});
         message(c, 18, 0x720, "output", {{"Direction", u8(2)}, {"InputMessageUID", u16(17)}});
       },
       {filter(0, 0x710, 0x710, true, false)}, {}, {18}},
      {"J1939 messages, one feeding a DM1 block", false,
       [&](b::ZvdConfig& c) {
         j1939(c, 10, 0xFECA);
         // The DM1 block takes message 10 as its input, which claims it, so 0xFECA is missing from
         // the expected filters.
         add(c, 23, 11, {{"InputUID", u16(10)}});
         j1939(c, 12, 0xF004);
         j1939(c, 13, 0);  // no identifier: J1939 still makes it a candidate
       },
       {}, {{0xF004, 0x17, 0xFF, 1}, {0, 0x17, 0xFF, 1}}, {19}},
      {"older mode: a J1939 message needs an identifier", true,
       [&](b::ZvdConfig& c) {
         // A PGN of 0 is dropped in the older mode. The current mode keeps it, as the case before
         // shows.
         j1939(c, 13, 0);
         j1939(c, 14, 0xF004);
       },
       {}, {{0xF004, 0x17, 0xFF, 1}}, {19}},
      {"log-all messages and signed ends are no filters", false,
       [](b::ZvdConfig& c) {
         // Two near misses. A signed -1 does not make a log-all message, but it gives no
         // identifier filter either. The second message starts above 0 and transmits.
         log_all(c, 10, 2, {{"MessageIdentEnd", b::PropValue::i32(-1)}});
         log_all(c, 11, 2, {{"MessageIdentStart", u32(0x100)}, {"Direction", u8(1)}});
       },
       {}, {}, {}},
      {"a message on no interface", false, [](b::ZvdConfig& c) { put(message(c, 10, 0x100, "a"), {{"InterfaceUID", u16(66)}}); },
       {}, {}, {}, "configuration block 66 is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = can_config();
    c.fill(config);
    Project p = standard();
    const auto run = run_over(config, c.compat);
    EXPECT_EQ(outcome(load::can::load_can_filters(run, p)), c.outcome);
    EXPECT_EQ(can_of(p, 0).hardware_filters, c.bus0);
    EXPECT_EQ(can_of(p, 0).j1939_filters, c.j1939);
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 0), c.entries0);
    // The messages sit on interface 2 or on none at all, so a filter on bus 1 would mean that a
    // message was matched to the wrong bus.
    EXPECT_TRUE(can_of(p, 1).hardware_filters.empty());
  }
}

TEST(CanFilters, HardwareAndIdentifierFiltersStayApart) {
  // Bus 0 has hardware filters, bus 1 none: the receive messages of bus 0
  // add nothing, those of bus 1 become identifier filters.
  b::ZvdConfig config = can_config();
  // Accept 0 makes this a rejecting filter, which the expected filter(…, false, false) shows as
  // accept 0 and reject 1.
  put(*config.find_block(2), {{"FilterCount", u32(1)}, {"ID1", list_of({0x700})}, {"Accept", list_of({0})},
                              {"Extended", list_of({0})}});
  message(config, 10, 0x100, "on bus 0");
  put(message(config, 11, 0x200, "on bus 1"), {{"InterfaceUID", u16(3)}});
  Project p = standard();
  auto r = load::apply_configuration(false, p, config, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(can_of(p, 0).hardware_filters, std::vector<HardwareFilter>{filter(0, 0x700, 0x700, false, false)});
  EXPECT_EQ(can_of(p, 0).hardware_filtering, 1);
  EXPECT_EQ(can_of(p, 1).hardware_filters, std::vector<HardwareFilter>{filter(0, 0x200, 0x200, true, false)});
  // Identifier filters share the hardware_filters list with real hardware filters and also get
  // entry 18. This switch is what tells the two apart, so it must stay 0 here.
  EXPECT_EQ(can_of(p, 1).hardware_filtering, 0);
  EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 1), std::vector<int>{18});
}

// Candidates come in the order the blocks are stored, not by UID: 12 comes before 11. The log-all
// message 13 and the transmit message 10 in between are passed over.
TEST(CanFilters, CandidatesComeInBlockOrder) {
  b::ZvdConfig config = can_config();
  message(config, 12, 0x300, "c");
  log_all(config, 13, 2);
  message(config, 10, 0x100, "a", {{"Direction", u8(1)}});
  message(config, 11, 0x200, "b");
  // Claims and links are derived from the configuration as it stands, so both are built after the
  // last message is added.
  const auto claimed = load::can::claimed_uids(config);
  const load::can::BlockLinks links(config);
  // Holds the position between calls, so each call carries on behind the last hit. Once the end is
  // reached, a further call keeps returning null.
  load::can::FilterCursor cursor;
  std::vector<std::uint16_t> got;
  while (const auto* m = load::can::next_filter_message(cursor, 3, config, false, claimed, links)) got.push_back(m->uid);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{12, 11}));
  EXPECT_EQ(load::can::next_filter_message(cursor, 3, config, false, claimed, links), nullptr);
}

// ---------------------------------------------------------------------------
// LIN frames

// A LIN interface block on bus `bus` and a LIN frame on it.
b::ConfigBlock& lin_frame(b::ZvdConfig& c, std::uint16_t uid, std::uint16_t interface, const Props& props) {
  // Adds the frame only; the LIN interface block with the UID in `interface` comes from the
  // caller. DLC and DefaultHex are cleared first, so that a case has to expect only the values it
  // sets itself.
  auto& block = add(c, 33, uid, {{"InterfaceID", u16(interface)}, {"DLC", u8(0)}, {"DefaultHex", list_of({})}});
  put(block, props);
  return block;
}

// The default dlc is 8 while lin_frame stores 0, so cases that do not set a DLC pass 0 here.
LinFrame frame(std::uint8_t start, std::uint8_t end, std::vector<std::uint8_t> data, std::string name,
               std::uint8_t dlc = 8) {
  LinFrame f;
  f.ident_start = start;
  f.ident_end = end;
  f.data = std::move(data);
  f.name = std::move(name);
  f.dlc = dlc;
  return f;
}

// Sorts LIN frames into three groups: log-all frames set the flag and one entry, schedule frames
// are left to the schedule loader, and the rest become frames of their bus unless their identifier
// range is already there.
TEST(LinFrames, Load) {
  struct Case {
    std::string name;
    bool compat;
    std::function<void(b::ZvdConfig&)> fill;
    std::vector<LinFrame> lin0;
    std::vector<int> entries0;
    std::size_t interfaces;  // after the load; the standard project has 11
  };
  const std::vector<Case> cases = {
      {"an interface UID of no block or of a CAN interface", false,
       [](b::ZvdConfig& c) {
         // A frame on an unknown UID or on a CAN interface is ignored without an error, and no bus
         // is made for it.
         lin_frame(c, 10, 77, {{"MessageIdentStart", u8(1)}});
         zc::can_interface(c, 5, 0);
         lin_frame(c, 11, 5, {{"MessageIdentStart", u8(1)}});
       },
       {}, {}, 11},
      {"a schedule frame on a new bus 2", false,
       [](b::ZvdConfig& c) {
         add(c, 2, 4, {{"PhysicalNumber", u8(2)}});  // a CAN interface does not count
         // The project has no LIN bus 2, so one is appended. The frame has a schedule position and
         // does not become a plain frame, but its bus is created all the same.
         add(c, 32, 3, {{"PhysicalNumber", u8(2)}});
         lin_frame(c, 10, 3, {{"ScheduleTablePosition", u16(3)}, {"MessageIdentStart", u8(1)}});
       },
       {}, {}, 12},
      {"two log-all frames, one with its end cut to 64", false,
       [](b::ZvdConfig& c) {
         lin_frame(c, 10, 2, {{"MessageIdentEnd", u8(64)}, {"Name", text("Log All")}});
         // 320 is 0x140, and its low byte is 0x40, which is 64, the end that marks a log-all
         // frame. Both frames together give one entry.
         lin_frame(c, 11, 2, {{"MessageIdentEnd", u32(320)}});
       },
       {}, {29}, 11},
      {"duplicates by identifier range", false,
       [](b::ZvdConfig& c) {
         // The key is the pair of start and end. B repeats 0x10 to 0x10 and is dropped in favour
         // of A, which came first. C starts at the same identifier but ends at 0x11, so it stays.
         lin_frame(c, 10, 2, {{"MessageIdentStart", u8(0x10)}, {"MessageIdentEnd", u8(0x10)}, {"Name", text("A")}});
         lin_frame(c, 11, 2, {{"MessageIdentStart", u8(0x10)}, {"MessageIdentEnd", u8(0x10)}, {"Name", text("B")}});
         lin_frame(c, 12, 2, {{"MessageIdentStart", u8(0x10)}, {"MessageIdentEnd", u8(0x11)}, {"Name", text("C")}});
       },
       {frame(0x10, 0x10, {}, "A", 0), frame(0x10, 0x11, {}, "C", 0)}, {}, 11},
      {"older mode: the same duplicate rule", true,
       [](b::ZvdConfig& c) {
         lin_frame(c, 10, 2, {{"MessageIdentStart", u8(0x10)}, {"MessageIdentEnd", u8(0x10)}, {"Name", text("A")}});
         lin_frame(c, 11, 2, {{"MessageIdentStart", u8(0x10)}, {"MessageIdentEnd", u8(0x10)}, {"Name", text("B")}});
       },
       {frame(0x10, 0x10, {}, "A", 0)}, {}, 11},
      {"default bytes cut to 8 bits, not matched to the DLC", false,
       [](b::ZvdConfig& c) {
         // Wide values keep their low bits: 300 becomes 300 - 256 = 44 and the delay 0x10005
         // becomes 5. The data stays at three bytes although the DLC is 8, so nothing is padded.
         lin_frame(c, 10, 2, {{"MessageIdentStart", u8(5)}, {"MessageIdentEnd", u8(5)}, {"DLC", u8(8)},
                              {"DefaultHex", list_of({1, 2, 300})}, {"Delay", u32(0x10005)},
                              {"InputUID", u16(44)}, {"Respond", u8(1)}});
       },
       {[] {
         auto f = frame(5, 5, {1, 2, 44}, "", 8);
         f.delay = 5;
         f.input_uid = 44;
         f.respond = 1;
         return f;
       }()},
       {}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = zc::log_config();
    // Every case gets this interface on bus 0. Cases that need another bus add their own block
    // under a different UID.
    add(config, 32, 2, {{"PhysicalNumber", u8(0)}});
    c.fill(config);
    Project p = standard();
    load::lin::load_lin_messages(config, c.compat, p);
    EXPECT_EQ(lin_of(p, 0).frames, c.lin0);
    // The setting and the entry go together here, because the project starts without either.
    EXPECT_EQ(lin_of(p, 0).log_all, c.entries0.empty() ? 0 : 1);
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Lin, 0), c.entries0);
    EXPECT_EQ(p.interfaces.size(), c.interfaces);
    if (c.interfaces == 12) {
      EXPECT_EQ(p.interfaces.back().kind, InterfaceKind::Lin);
      EXPECT_EQ(p.interfaces.back().index, 2);
      EXPECT_TRUE(lin_of(p, 2).frames.empty());
    }
  }
}

// Loading adds to what the project already holds. A frame of the project beats a loaded one with
// the same range, and a log-all flag that is already set keeps the loader from adding an entry.
TEST(LinFrames, ExistingFramesCountAsDuplicatesAndTheLogAllFlagStays) {
  Project p = standard();
  auto& lin = std::get<LinSettings>(p.interfaces[5].settings);
  lin.frames = {frame(0x10, 0x10, {9}, "mine", 1)};
  // Set without an entry on purpose: with the flag already 1, the log-all frame 11 changes nothing
  // and the list of entries stays empty.
  lin.log_all = 1;
  b::ZvdConfig config = zc::log_config();
  add(config, 32, 2, {{"PhysicalNumber", u8(0)}});
  lin_frame(config, 10, 2, {{"MessageIdentStart", u8(0x10)}, {"MessageIdentEnd", u8(0x10)}});
  lin_frame(config, 11, 2, {{"MessageIdentEnd", u8(64)}});
  load::lin::load_lin_messages(config, false, p);
  EXPECT_EQ(lin_of(p, 0).frames, std::vector<LinFrame>{frame(0x10, 0x10, {9}, "mine", 1)});
  EXPECT_TRUE(entry_kinds(p, InterfaceKind::Lin, 0).empty());
}

// ---------------------------------------------------------------------------
// LIN schedule tables

LinScheduleSlot slot(std::string frame, std::uint16_t id, std::uint16_t delay = 0, std::uint8_t dlc = 0) {
  // The aggregate's order differs from the parameters: the delay comes before the identifier. Both
  // are 16-bit numbers, so the compiler would not notice a swap.
  return {std::move(frame), delay, id, dlc};
}

// Frames with a schedule position become the table of their bus, sorted by position. The project
// holds two drafts, for LIN buses 0 and 1.
TEST(LinSchedules, Load) {
  struct Case {
    std::string name;
    std::function<void(b::ZvdConfig&)> fill;
    // An empty optional means that the draft must be gone after the load, not merely unchanged.
    std::optional<LinScheduleDraft> table0, table1;
    std::vector<std::pair<InterfaceKind, std::uint8_t>> appended;  // interfaces after the standard ones
  };
  // Frames on LIN interface 2 (bus 0) and 3 (bus 1), each (uid, position).
  const auto frames = [](std::uint16_t interface, std::vector<std::pair<std::uint16_t, b::PropValue>> list) {
    // Captures by value, because the returned function runs long after the parameters of this call
    // have ended.
    return [interface, list](b::ZvdConfig& c) {
      for (const auto& [uid, position] : list) {
        // Identifier and name come from the UID, so slot("f11", 11) in an expected table is the
        // frame with UID 11. The position is passed as a property value so that a case can choose
        // its stored type.
        lin_frame(c, uid, interface, {{"ScheduleTablePosition", position}, {"MessageIdentStart", u8(uid)},
                                      {"Name", text(std::string("f").append(std::to_string(uid)))}});
      }
    };
  };
  // Sorting is stable, so with two frames at position 2 the one stored first comes first. A signed
  // -1 counts as a very large position and goes last, while position 0 means that the frame is in
  // no schedule.
  const std::vector<Case> cases = {
      {"no LIN frames", [](b::ZvdConfig&) {}, std::nullopt, std::nullopt, {}},
      {"positions 3 1 2", frames(2, {{10, u16(3)}, {11, u16(1)}, {12, u16(2)}}),
       LinScheduleDraft{"Table1", {slot("f11", 11), slot("f12", 12), slot("f10", 10)}}, std::nullopt, {}},
      {"equal positions keep their stored order", frames(2, {{12, u16(2)}, {10, u16(1)}, {11, u16(2)}}),
       LinScheduleDraft{"Table1", {slot("f10", 10), slot("f12", 12), slot("f11", 11)}}, std::nullopt, {}},
      {"a signed -1 sorts last and position 0 is no slot",
       frames(2, {{10, b::PropValue::i32(-1)}, {11, u16(0)}, {12, u16(7)}}),
       LinScheduleDraft{"Table1", {slot("f12", 12), slot("f10", 10)}}, std::nullopt, {}},
      {"both buses",
       [&](b::ZvdConfig& c) {
         frames(2, {{10, u16(5)}})(c);
         frames(3, {{11, u16(2)}})(c);
       },
       LinScheduleDraft{"Table1", {slot("f10", 10)}}, LinScheduleDraft{"Table2", {slot("f11", 11)}}, {}},
      {"a frame on no LIN interface",
       [&](b::ZvdConfig& c) {
         zc::can_interface(c, 5, 0);
         frames(5, {{10, u16(1)}})(c);
         frames(66, {{11, u16(1)}})(c);
       },
       std::nullopt, std::nullopt, {}},
      {"bus 2 gets its entry but no table",
       [&](b::ZvdConfig& c) {
         // Only buses 0 and 1 have a draft to fill. Bus 2 is appended and gets its schedule entry,
         // but its slots go nowhere.
         add(c, 32, 4, {{"PhysicalNumber", u8(2)}});
         frames(4, {{10, u16(1)}})(c);
       },
       std::nullopt, std::nullopt, {{InterfaceKind::Lin, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = zc::log_config();
    add(config, 32, 2, {{"PhysicalNumber", u8(0)}});
    add(config, 32, 3, {{"PhysicalNumber", u8(1)}});
    c.fill(config);
    Project p = standard();
    // Old drafts are in place before the load, so a loader that only filled tables and never
    // cleared them would fail the cases without a table.
    p.lin_schedule_draft_1 = LinScheduleDraft{"Old", {slot("x", 1)}};
    p.lin_schedule_draft_2 = LinScheduleDraft{"Old", {}};
    load::lin::load_lin_schedules(config, p);
    EXPECT_EQ(p.lin_schedule_draft_1, c.table0);
    EXPECT_EQ(p.lin_schedule_draft_2, c.table1);
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Lin, 0), c.table0 ? std::vector<int>{30} : std::vector<int>{});
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Lin, 1), c.table1 ? std::vector<int>{30} : std::vector<int>{});
    // Fatal, since the loop below indexes past the standard interfaces and needs them to exist.
    ASSERT_EQ(p.interfaces.size(), 11 + c.appended.size());
    for (std::size_t i = 0; i < c.appended.size(); ++i) {
      const auto& added = p.interfaces[11 + i];
      EXPECT_EQ(std::pair(added.kind, added.index), c.appended[i]);
      EXPECT_EQ(added.databases.size(), 1u);
      EXPECT_EQ(added.databases[0].flag, 30);
    }
  }
}

TEST(LinSchedules, GroupsInOrderOfTheirFirstPositionAndOneEntryPerBus) {
  // No LIN buses in the project: the buses are made in the order their
  // groups were, and bus 1 has the smaller position.
  b::ZvdConfig config = zc::log_config();
  add(config, 32, 2, {{"PhysicalNumber", u8(0)}});
  add(config, 32, 3, {{"PhysicalNumber", u8(1)}});
  // A slot keeps the full 16-bit identifier: 0x1234 is not cut to a byte as the values of a plain
  // frame are.
  lin_frame(config, 10, 2, {{"ScheduleTablePosition", u16(4)}, {"MessageIdentStart", u16(0x1234)},
                            {"Delay", u16(20)}, {"DLC", u8(4)}, {"Name", text("Req")}});
  // Position 1 is the smallest of all, so the group of bus 1 is formed first although its
  // interface block comes second.
  lin_frame(config, 11, 3, {{"ScheduleTablePosition", u16(1)}});
  lin_frame(config, 12, 2, {{"ScheduleTablePosition", u16(9)}});
  Project p;
  load::lin::load_lin_schedules(config, p);
  load::lin::load_lin_schedules(config, p);  // a second load adds no second entry
  ASSERT_EQ(p.interfaces.size(), 2u);
  // Bus 1 was created before bus 0, but the drafts go by bus index: bus 0 still fills the first
  // draft and bus 1 the second, with "Table2" as its name.
  EXPECT_EQ(p.interfaces[0].index, 1);
  EXPECT_EQ(p.interfaces[1].index, 0);
  EXPECT_EQ(entry_kinds(p, InterfaceKind::Lin, 0), std::vector<int>{30});
  ASSERT_TRUE(p.lin_schedule_draft_1.has_value());
  ASSERT_EQ(p.lin_schedule_draft_1->slots.size(), 2u);
  EXPECT_EQ(p.lin_schedule_draft_1->slots[0], slot("Req", 0x1234, 20, 4));
  ASSERT_TRUE(p.lin_schedule_draft_2.has_value());
  EXPECT_EQ(p.lin_schedule_draft_2->table_name, "Table2");
}

// ---------------------------------------------------------------------------
// Projects built and loaded back

namespace round_trip {

using dbc::model::DbcMessage;
using dbc::model::DbcSignal;

// logged decides whether the signal is built into a configuration at all, which the round trip
// uses to leave signals out.
DbcSignal db_signal(std::string name, std::uint16_t start, std::uint16_t bits, bool intel, double factor,
                    double offset, dbc::model::DbcValueType type, bool logged) {
  DbcSignal s;
  s.Name = std::move(name);
  s.StartBit = start;
  s.BitCount = bits;
  s.ByteOrder = intel ? dbc::model::DbcByteOrder::Intel : dbc::model::DbcByteOrder::Motorola;
  s.ValueType = type;
  s.Conversion.Formula = dbc::model::linear_formula(factor, offset);
  s.Conversion.Type = dbc::model::ConversionType::Formula;
  s.Log = logged;
  return s;
}

// Mixes byte orders, value types, factors and offsets. The identifiers do not ascend (0x123,
// 0x124, 0x0F0), so messages sorted by identifier on the way would show up as a difference.
std::vector<DbcMessage> database_messages() {
  using dbc::model::DbcValueType;
  DbcMessage engine;
  engine.Name = "Engine";
  engine.CANID = 0x123;
  engine.DLC = 8;
  // Rpm and Temp are logged and come back; Unlogged between them does not, so the order of the
  // remaining two is checked as well.
  engine.Items = {db_signal("Rpm", 0, 16, true, 0.25, 0, DbcValueType::Unsigned, true),
                  db_signal("Unlogged", 16, 8, true, 1, 0, DbcValueType::Unsigned, false),
                  db_signal("Temp", 31, 8, false, 1, -40, DbcValueType::Signed, true)};
  DbcMessage quiet;  // no signal marked: not built, not loaded
  quiet.Name = "Quiet";
  quiet.CANID = 0x124;
  quiet.DLC = 8;
  quiet.Items = {db_signal("Q", 0, 8, true, 1, 0, DbcValueType::Unsigned, false)};
  DbcMessage body;
  body.Name = "Body";
  body.CANID = 0x0F0;
  body.DLC = 8;
  body.Items = {db_signal("Level", 8, 32, true, 0.5, 1.5, DbcValueType::IEEEFloat, true)};
  return {engine, quiet, body};
}

LinFrame lin_frame_of(std::uint8_t id, std::vector<std::uint8_t> data, std::string name) {
  LinFrame f = frame(id, id, std::move(data), std::move(name), 0);
  // Uses the size of f.data, because data itself has been moved from by now. The DLC always
  // matches the bytes, so the frames can be compared whole after loading.
  f.dlc = static_cast<std::uint8_t>(f.data.size());
  f.delay = 10;
  // Odd identifiers respond. Of the frames built here that is just 0x11, so both values of the
  // flag make the trip.
  f.respond = id % 2;
  return f;
}

// Four CAN buses (log all with software and J1939 filters; hardware
// filters; log all downsampled into partitions 1 and 3; a database) and two
// LIN buses (log all, frames and a schedule; frames).
Project built() {
  Project p = testkit::config_build::ProjectBuilder().build();
  haldora_model::project::add_standard_interfaces(p);
  auto& can0 = can_of(p, 0);
  can0.log_all = 1;
  // hardware_filtering stays off on this bus, so these are software filters. They are numbered 0
  // and 1 because the loader numbers what it finds from 0, and the settings are compared whole.
  can0.hardware_filters = {filter(0, 0x100, 0x1FF, true, false), filter(1, 0x300, 0x300, true, false)};
  can0.j1939_filters = {{0xFECA, 0x00, 0xFF, 1}, {0xF004, 0x17, 0x21, 1}};
  auto& can1 = can_of(p, 1);
  can1.hardware_filtering = 1;
  // One accepting range, one rejecting single identifier and one extended range, to cover the ways
  // a filter can be stored in the interface block.
  can1.hardware_filters = {filter(0, 0x100, 0x1FF, true, false), filter(1, 0x300, 0x300, false, false),
                           filter(2, 0x1000, 0x2000, true, true)};
  can_of(p, 2).log_all = 1;
  haldora_model::buses::push_bus_database(p.interfaces[2].databases, 0);
  p.storage.downsampling = 1;
  // Index 0 is partition 1 and index 2 is partition 3. Partition 2 has delay 0 and must come back
  // as 0 and not be closed up.
  p.storage.downsampling_delays = {10, 0, 5};
  p.storage.downsample_buses = {0, 0, 1, 0};
  auto& entry = haldora_model::buses::push_bus_database(p.interfaces[3].databases, 1);
  // The entry of flag 1 carries its own database, and its messages are what the loaded database is
  // compared with.
  entry.database->Messages = database_messages();

  auto& lin0 = std::get<LinSettings>(p.interfaces[5].settings);
  lin0.log_all = 1;
  lin0.master_mode = 1;
  lin0.frames = {lin_frame_of(0x10, {1, 2, 3}, "Door"), lin_frame_of(0x11, {}, "Empty"),
                 lin_frame_of(0x3C, {9, 8, 7, 6, 5, 4, 3, 2}, "Diag")};
  // Door appears twice, so a schedule must be able to repeat a frame. Its slot delay of 20 differs
  // from the frame's own 10, which shows that the two are kept apart.
  p.lin_schedule_draft_1 = LinScheduleDraft{"Table1", {slot("Door", 0x10, 20, 3), slot("Diag", 0x3C, 10, 8),
                                                       slot("Door", 0x10, 20, 3)}};
  auto& lin1 = std::get<LinSettings>(p.interfaces[6].settings);
  lin1.frames = {lin_frame_of(0x20, {0xAA}, "Seat")};
  return p;
}

// Builds one project as ZVC and as XML, loads each form into a fresh project and compares the
// results with the original. Both forms have to give the same outcome.
TEST(BusesRoundTrip, ProjectsLoadBackWhatTheyLog) {
  const Project original = built();
  // The fixed random source takes chance out of the build, so a failure can be repeated.
  const auto svc = std::make_shared<const haldora_config::ConfigService>(
      block_checks::schema(), false, testkit::config_build::FixedRandom{}.source());
  auto zvc = svc->build_zvc(original);
  ASSERT_TRUE(zvc.has_value()) << (*zvc.error()).text();
  auto xml = svc->build_xml(original);
  ASSERT_TRUE(xml.has_value()) << (*xml.error()).text();
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> forms = {
      {"ZVC", *zvc}, {"XML", std::vector<std::uint8_t>(xml->begin(), xml->end())}};

  for (const auto& [form, bytes] : forms) {
    SCOPED_TRACE(form);
    // The target is not the original: it starts with bare standard interfaces and its own name, so
    // whatever matches below must have come out of the loaded bytes.
    Project p = standard();
    p.name = "Fleet";
    auto r = svc->load_into(p, bytes, false);
    ASSERT_TRUE(r.has_value()) << (*r.error()).text();

    // Software filters come back as identifier filters; J1939 filters as
    // they were; one log-all entry, then one entry per filter kind.
    BusSettings want0 = std::get<BusSettings>(original.interfaces[0].settings);
    EXPECT_EQ(can_of(p, 0), want0);
    // The order counts: the log-all entry comes first, then the identifier filters, then the J1939
    // filters.
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 0), (std::vector<int>{0, 18, 19}));

    // Hardware filters: a range wider than standard identifiers comes back
    // extended; the companion log-all message adds no log-all entry.
    EXPECT_EQ(can_of(p, 1), std::get<BusSettings>(original.interfaces[1].settings));
    // Just the filter entry. A 0 in this list would mean that the companion message was taken for
    // a real log-all.
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 1), std::vector<int>{18});

    EXPECT_EQ(can_of(p, 2), std::get<BusSettings>(original.interfaces[2].settings));
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Can, 2), std::vector<int>{0});
    EXPECT_EQ(p.storage.downsampling, 1);
    EXPECT_EQ(p.storage.downsampling_delays, (std::vector<std::uint32_t>{10, 0, 5}));
    EXPECT_EQ(p.storage.downsample_buses, (std::array<std::uint8_t, 4>{0, 0, 1, 0}));

    // The database: the messages with a logged signal, with only those
    // signals; the messages claim no filter.
    EXPECT_TRUE(can_of(p, 3).hardware_filters.empty());
    EXPECT_TRUE(entry_kinds(p, InterfaceKind::Can, 3).empty());
    ASSERT_EQ(p.dbc_databases.size(), 1u);
    const auto& db = p.dbc_databases[0].record;
    // The name is that of the project loaded into, not of the one that was built.
    EXPECT_EQ(db.FileNameSerialized, "Fleet");
    EXPECT_EQ(db.FileName, "Fleet.vsf");
    std::vector<DbcMessage> want_messages;
    // Copies each message, because the expected list is cut down in place: unlogged signals go
    // first, then messages left without any. Engine and Body remain, in that order.
    for (auto m : database_messages()) {
      std::erase_if(m.Items, [](const DbcSignal& s) { return !s.Log; });
      if (m.Items.empty()) continue;
      // The mark is not part of what comes back; loaded signals have Log off, so it is cleared
      // here before the comparison.
      for (auto& s : m.Items) s.Log = false;
      want_messages.push_back(std::move(m));
    }
    EXPECT_EQ(db.Messages, want_messages);

    // LIN: the whole bus settings, the schedule table and the entries.
    EXPECT_EQ(lin_of(p, 0), std::get<LinSettings>(original.interfaces[5].settings));
    EXPECT_EQ(entry_kinds(p, InterfaceKind::Lin, 0), (std::vector<int>{29, 30}));
    EXPECT_EQ(p.lin_schedule_draft_1, original.lin_schedule_draft_1);
    // No schedule was built for bus 1, so its draft must be absent, not an empty table.
    EXPECT_EQ(p.lin_schedule_draft_2, std::nullopt);
    EXPECT_EQ(lin_of(p, 1), std::get<LinSettings>(original.interfaces[6].settings));
    // Plain frames alone give a LIN bus no entry; that takes a log-all or a schedule.
    EXPECT_TRUE(entry_kinds(p, InterfaceKind::Lin, 1).empty());
  }
}

}  // namespace round_trip

}  // namespace
