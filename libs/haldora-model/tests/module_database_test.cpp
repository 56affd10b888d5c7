/*
 * Checks that module_database turns a module's polling items and DAQ lists into the messages and
 * signals of one database per CAN bus, with a reference for each signal, and that merge_database
 * combines two databases without duplicates. The tests build a ModuleXml with item and daq, run it
 * through apply on empty lists and look up the results with message and signal. The expected start
 * bits are the item's own start bit moved behind the header that its service puts before the data.
 * Names, identifiers and modes are checked too, because references and decoding depend on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/library.hpp"

namespace {

using namespace dbc::model;
using namespace fenwyr_files::xml_net;
using haldora_model::library::merge_database;
using haldora_model::library::module_database;
using haldora_model::project::LibraryDbc;
using haldora_model::project::SignalRef;

// uds_or_daq shares one field for two uses: the service byte of a UDS item, such as 0x22, or the
// DAQ list index of an XCP item. start and bits are counted in bits.
ModulePollingItem item(ModuleService service, std::uint8_t uds_or_daq, std::uint32_t rx, std::uint32_t ident,
                       std::uint16_t start, std::uint16_t bits, std::string name) {
  ModulePollingItem i;
  i.service = service;
  i.signal.uds_service_id = uds_or_daq;
  i.rx_ident = rx;
  i.signal.service_ident = ident;
  i.signal.start_bit = start;
  i.signal.bit_count = bits;
  i.signal.name = std::move(name);
  return i;
}

// The index ends up in the message name and ident becomes its CAN identifier: daq(3, 0x103) gives
// DTO_3 with 0x103.
ModuleDaqList daq(std::uint8_t index, std::uint32_t ident) {
  ModuleDaqList d;
  d.daq_index = index;
  d.ident = ident;
  return d;
}

// Points into db, so the result is valid only as long as db lives and its messages stay put. Null
// means that no message has exactly this name.
const DbcMessage* message(const DbcDatabase& db, std::string_view name) {
  auto it = std::find_if(db.Messages.begin(), db.Messages.end(), [&](const auto& m) { return m.Name == name; });
  return it == db.Messages.end() ? nullptr : &*it;
}

// Returns the first match only, so a duplicated name does not show here; tests that care about
// duplicates count Items.
const DbcSignal* signal(const DbcMessage& m, std::string_view name) {
  auto it = std::find_if(m.Items.begin(), m.Items.end(), [&](const auto& s) { return s.Name == name; });
  return it == m.Items.end() ? nullptr : &*it;
}

struct Applied {
  std::vector<LibraryDbc> dbs;
  std::vector<SignalRef> refs;
};

// Starts from empty lists. Tests about existing databases or repeated runs call module_database
// themselves, since it adds to the lists it is given.
Applied apply(const ModuleXml& module) {
  Applied a;
  module_database(a.dbs, module, a.refs);
  return a;
}

TEST(ModuleDatabase, XcpOnlyBusOneHasCroAndOneDtoPerDaqList) {
  ModuleXml m;
  m.can_bus = 1;
  m.config_ccpxcp.cro = 0x100;
  // The indices 0 and 3 leave a gap, so a message named by position in the list instead of by
  // daq_index would be noticed.
  m.config_ccpxcp.daq_list = {daq(0, 0x101), daq(3, 0x103)};
  // The items carry a receive identifier of 0, so the identifiers of the DTO messages can come
  // only from the DAQ lists. The second argument sends a and c to list 0 and b to list 3.
  m.polling_item_list = {item(ModuleService::XCP, 0, 0, 0, 8, 16, "a"), item(ModuleService::XCP, 3, 0, 0, 8, 8, "b"),
                         item(ModuleService::XCP, 0, 0, 0, 24, 8, "c")};
  const Applied a = apply(m);
  ASSERT_EQ(a.dbs.size(), 1u);
  const DbcDatabase& db = a.dbs[0].record;
  EXPECT_EQ(db.FileName, "modulexml_can1.dbc");
  EXPECT_EQ(db.FileNameSerialized, "modulexml_can1.dbc01011601120000.isf");
  ASSERT_EQ(db.Messages.size(), 3u);
  EXPECT_EQ(db.Messages[0].Name, "CRO");
  EXPECT_EQ(db.Messages[0].CANID, 0x100u);
  EXPECT_TRUE(db.Messages[0].Items.empty());
  const DbcMessage* dto0 = message(db, "DTO_0");
  const DbcMessage* dto3 = message(db, "DTO_3");
  ASSERT_TRUE(dto0 && dto3);
  EXPECT_EQ(dto0->CANID, 0x101u);
  EXPECT_EQ(dto3->CANID, 0x103u);
  // The packet identifier signal comes first, then a and c in list order.
  ASSERT_EQ(dto0->Items.size(), 3u);
  EXPECT_EQ(dto0->Items[0].Name, "DTOPID");
  EXPECT_EQ(dto0->Items[0].Type, DbcSignalType::Mode);
  EXPECT_EQ(dto0->Items[1].Name, "a");
  EXPECT_EQ(dto0->Items[1].Type, DbcSignalType::ModeDependent);
  EXPECT_EQ(dto0->Items[2].Name, "c");
  // DTOPID and b. With the three signals of DTO_0 this makes five references, as CRO has no
  // signals to refer to.
  ASSERT_EQ(dto3->Items.size(), 2u);
  // Only the signals get references, every one with the module's bus.
  ASSERT_EQ(a.refs.size(), 5u);
  for (const auto& r : a.refs) {
    EXPECT_EQ(r.bus_index, 1);
    EXPECT_EQ(r.file_name, db.FileNameSerialized);
  }
  EXPECT_EQ(a.refs[0], (SignalRef{0, 1, 0x101, db.FileNameSerialized, "DTOPID"}));
}

TEST(ModuleDatabase, UdsOnlyModuleHasNoCro) {
  ModuleXml m;
  // Two address bytes and the service byte make a header of 3 * 8 = 24 bits, so the item's start
  // bit 0 becomes 24.
  m.address_size = 2;
  m.polling_item_list = {item(ModuleService::UDS, 0x22, 0x7E8, 0xF190, 0, 16, "speed")};
  const Applied a = apply(m);
  ASSERT_EQ(a.dbs.size(), 1u);
  const auto& db = a.dbs[0].record;
  EXPECT_EQ(message(db, "CRO"), nullptr);
  ASSERT_EQ(db.Messages.size(), 1u);
  EXPECT_EQ(db.Messages[0].CANID, 0x7E8u);
  const DbcSignal* s = signal(db.Messages[0], "speed");
  ASSERT_NE(s, nullptr);
  // The header spans ADDRESS_SIZE + 1 bytes: 0x62 and the identifier.
  EXPECT_EQ(s->StartBit, 24);
  EXPECT_EQ(s->UDS, 0x22);
}

TEST(ModuleDatabase, RefusedAddressSizeDropsOnlyTheModeMessages) {
  ModuleXml m;
  // This size cannot be used for a UDS header, so both UDS items are dropped. CRO and the DAQ
  // message do not depend on it and must survive.
  m.address_size = 255;
  m.config_ccpxcp.cro = 0x200;
  m.polling_item_list = {item(ModuleService::UDS, 0x22, 0x7E8, 0xF190, 0, 16, "uds"),
                         item(ModuleService::UDS, 0x23, 0x7E8, 0x1000, 0, 16, "mem"),
                         item(ModuleService::XCP, 0, 0x201, 0, 0, 8, "daq")};
  const Applied a = apply(m);
  ASSERT_EQ(a.dbs.size(), 1u);
  const auto& db = a.dbs[0].record;
  EXPECT_EQ(db.Messages.size(), 2u);  // CRO and DTO_0
  ASSERT_NE(message(db, "DTO_0"), nullptr);
  EXPECT_NE(signal(*message(db, "DTO_0"), "daq"), nullptr);
  // A dropped signal must not leave a reference behind, as it would point at nothing in the
  // database.
  EXPECT_EQ(std::count_if(a.refs.begin(), a.refs.end(), [](const auto& r) { return r.signal_name == "uds"; }), 0);
}

TEST(ModuleDatabase, PeriodicLayoutFollowsOrderAndFrames) {
  ModuleXml m;
  auto a_item = item(ModuleService::UDS, 0x2A, 0x5E8, 0xA, 0, 32, "A");
  a_item.order = 2;
  auto b_item = item(ModuleService::UDS, 0x2A, 0x5E8, 0xB, 0, 24, "B");
  b_item.order = 1;
  auto c_item = item(ModuleService::UDS, 0x2A, 0x5E8, 0xC, 3, 16, "C");
  c_item.order = 3;
  auto a_again = item(ModuleService::UDS, 0x2A, 0x5E8, 0xA, 4, 4, "A2");
  a_again.order = 0;  // a repeated identifier keeps the first item's place
  m.is_extended = true;
  // The list order differs from the order values on purpose: the layout must follow order, giving
  // B, A, C.
  m.polling_item_list = {a_item, b_item, c_item, a_again};
  const Applied a = apply(m);
  ASSERT_EQ(a.dbs.size(), 1u);
  const DbcMessage* msg = message(a.dbs[0].record, "Mode 2A2C");
  ASSERT_NE(msg, nullptr);
  // is_extended is set on the module, yet the message with identifier 0x5E8 is expected as
  // Standard.
  EXPECT_EQ(msg->MsgType, DbcMsgType::Standard);
  EXPECT_EQ(msg->Items[0].Name, "mode 2A2C");
  EXPECT_EQ(msg->Items[0].BitCount, 8);
  struct Case {
    const char* name;
    std::uint64_t mode;
    std::uint16_t start;
  };
  // Byte 0 holds the mode. B takes 3 bytes from bit 8 and A takes 4 bytes from bit 32, which fills
  // the 8-byte frame. C therefore opens frame 1 at bit 8 plus its own offset 3. A2 shares
  // identifier 0xA and so lies inside A, at 32 + 4 = 36.
  for (const Case& c : {Case{"B", 0, 8}, Case{"A", 0, 32}, Case{"C", 1, 8 + 3}, Case{"A2", 0, 32 + 4}}) {
    const DbcSignal* s = signal(*msg, c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->Mode, c.mode) << c.name;
    EXPECT_EQ(s->StartBit, c.start) << c.name;
    EXPECT_EQ(s->Type, DbcSignalType::ModeDependent) << c.name;
  }
  EXPECT_EQ(msg->DLC, 8);
}

TEST(ModuleDatabase, TimeStampShiftsOnlyTheFirstOdtOfXcp) {
  for (const bool is_xcp : {true, false}) {
    ModuleXml m;
    m.config_ccpxcp.is_xcp = is_xcp;
    // Four bytes of time stamp move the data by 32 bits, from 8 to 40, but only for XCP and only
    // in the packet with the lowest mode.
    m.config_ccpxcp.timestamp = 4;
    m.config_ccpxcp.daq_list = {daq(0, 0x300)};
    auto first = item(ModuleService::XCP, 0, 0, 0, 8, 16, "first");
    first.signal.mode = 5;
    auto later = item(ModuleService::XCP, 0, 0, 0, 8, 16, "later");
    later.signal.mode = 6;
    auto moto = item(ModuleService::XCP, 0, 0, 0, 8, 12, "moto");
    moto.signal.mode = 6;
    // Byte 1 begins at bit 8 and 19 mod 8 is 3, so the start bit becomes 8 + 3 = 11.
    moto.signal.endian = ModuleByteOrder::Motorola;
    // "later" stands before "first", so the shift has to be chosen by mode and not by place in the
    // list.
    m.polling_item_list = {later, first, moto};
    const Applied a = apply(m);
    const DbcMessage* dto = message(a.dbs.at(0).record, "DTO_0");
    ASSERT_NE(dto, nullptr);
    EXPECT_EQ(signal(*dto, "first")->StartBit, is_xcp ? 40 : 8);
    EXPECT_EQ(signal(*dto, "first")->Mode, 5u);
    EXPECT_EQ(signal(*dto, "later")->StartBit, 8);
    // Motorola: same byte, bit (8 + 12 - 1) mod 8.
    EXPECT_EQ(signal(*dto, "moto")->StartBit, 11);
    EXPECT_EQ(dto->DLC, is_xcp ? 8 : 8);
  }
}

TEST(ModuleDatabase, CcpShortUploadAnswerStartsAfterItsHeader) {
  for (const auto endian : {ModuleByteOrder::Intel, ModuleByteOrder::Motorola}) {
    ModuleXml m;
    m.config_ccpxcp.is_xcp = false;
    // Stays Motorola in both rounds: the module's byte order shapes the address key, while the
    // start bit follows the byte order of the signal.
    m.config_ccpxcp.byte_order = ModuleByteOrder::Motorola;
    auto up = item(ModuleService::CCP, 0, 0x321, 0x11223344, 0, 16, "up");
    up.short_upload = true;
    up.signal.endian = endian;
    m.polling_item_list = {up};
    const Applied a = apply(m);
    const auto& db = a.dbs.at(0).record;
    ASSERT_EQ(db.Messages.size(), 2u);
    // The message name carries the receive identifier in decimal: 0x321 is 801.
    const DbcMessage* res = message(db, "CCP_RES_801");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->CANID, 0x321u);
    // Three header bytes and two data bytes.
    EXPECT_GE(res->DLC, 5);
    const DbcSignal* s = signal(*res, "up");
    ASSERT_NE(s, nullptr);
    // The data begins at bit 24. For Motorola the most significant bit of the first byte is named,
    // (16 - 1) mod 8 = 7 further on, which gives 31.
    EXPECT_EQ(s->StartBit, endian == ModuleByteOrder::Intel ? 24 : 31);
    EXPECT_EQ(s->Type, DbcSignalType::Standard);
    EXPECT_EQ(s->UDS, 0xF4);
    // The address as written most significant first, and the CCP mark.
    EXPECT_EQ(s->Mode, (std::uint64_t{1} << 56) | 0x11223344u);
  }
}

TEST(ModuleDatabase, XcpShortUploadKeyIsTheRequestAddress) {
  ModuleXml m;
  m.config_ccpxcp.byte_order = ModuleByteOrder::Intel;
  auto up = item(ModuleService::XCP, 0, 0x400, 0xA0B0C0D0, 2, 12, "up");
  up.short_upload = true;
  m.polling_item_list = {up};
  const Applied a = apply(m);
  const DbcMessage* res = message(a.dbs.at(0).record, "XCP_RES_1024");
  ASSERT_NE(res, nullptr);
  const DbcSignal* s = signal(*res, "up");
  ASSERT_NE(s, nullptr);
  // The XCP answer has a header of one byte, against three for CCP, and the item's offset of 2 is
  // added to it.
  EXPECT_EQ(s->StartBit, 8 + 2);
  // Intel request bytes D0 C0 B0 A0, read most significant first.
  EXPECT_EQ(s->Mode, 0xD0C0B0A0u);
}

TEST(ModuleDatabase, ApplyingTwiceChangesNothing) {
  ModuleXml m;
  m.config_ccpxcp.cro = 0x100;
  m.polling_item_list = {item(ModuleService::UDS, 0x22, 0x7E8, 0xF190, 0, 16, "speed"),
                         item(ModuleService::XCP, 0, 0x101, 0, 0, 8, "daq")};
  Applied a = apply(m);
  // A copy taken before the second run, so that both the database and the references can be
  // compared with the first result.
  const Applied once = a;
  module_database(a.dbs, m, a.refs);
  ASSERT_EQ(a.dbs.size(), 1u);
  EXPECT_EQ(a.dbs[0].record, once.dbs[0].record);
  EXPECT_EQ(a.refs, once.refs);
}

TEST(ModuleDatabase, ExistingDatabaseMatchedByLastComponentInAnyCase) {
  ModuleXml m;
  m.polling_item_list = {item(ModuleService::UDS, 0x22, 0x7E8, 0xF190, 0, 16, "speed")};
  Applied a;
  LibraryDbc other;
  other.record.FileName = "C:\\dbc\\other.dbc";
  LibraryDbc mine;
  mine.record.FileName = "C:\\dbc\\MODULEXML_CAN0.DBC";
  mine.record.FileNameSerialized = "kept.isf";
  // The unrelated database stands first, so taking whichever comes first would fail. Matching
  // ignores the folder and the case, and the names already stored are kept; new references use the
  // stored serialized name.
  a.dbs = {other, mine};
  module_database(a.dbs, m, a.refs);
  ASSERT_EQ(a.dbs.size(), 2u);
  EXPECT_EQ(a.dbs[1].record.FileName, "C:\\dbc\\MODULEXML_CAN0.DBC");
  EXPECT_EQ(a.dbs[1].record.Messages.size(), 1u);
  EXPECT_TRUE(a.dbs[0].record.Messages.empty());
  ASSERT_FALSE(a.refs.empty());
  EXPECT_EQ(a.refs[0].file_name, "kept.isf");
}

TEST(ModuleDatabase, ExtendedReferencesCarryBitThirtyOne) {
  ModuleXml m;
  m.address_size = 1;
  m.is_extended = true;
  // 0x18DAF110 with bit 31 set is 0x98DAF110. Both the mode signal and "speed" get a reference
  // with it.
  m.polling_item_list = {item(ModuleService::UDS, 0x22, 0x18DAF110, 0xF190, 0, 16, "speed")};
  const Applied a = apply(m);
  ASSERT_EQ(a.refs.size(), 2u);
  for (const auto& r : a.refs) EXPECT_EQ(r.message_id, 0x98DAF110u);
}

TEST(ModuleDatabase, ModuleWithoutItemsStoresNothing) {
  ModuleXml m;
  // A CRO identifier alone is not enough: without polling items not even an empty database is
  // created.
  m.config_ccpxcp.cro = 0x100;
  const Applied a = apply(m);
  EXPECT_TRUE(a.dbs.empty());
  EXPECT_TRUE(a.refs.empty());
}

TEST(MergeDatabase, AddsMissingSignalsAndWidensLength) {
  DbcDatabase target;
  target.Nodes = {"kept"};
  DbcMessage m1;
  m1.CANID = 1;
  m1.DLC = 8;
  DbcSignal s;
  s.Name = "x";
  m1.Items = {s};
  target.Messages = {m1};

  DbcDatabase source;
  source.Nodes = {"dropped"};
  DbcMessage same = m1;
  same.DLC = 12;
  DbcSignal y = s;
  y.Name = "y";
  DbcSignal x_moved = s;
  x_moved.StartBit = 4;
  // x is already there and is skipped, y is added once although listed twice, and x at start bit 4
  // counts as a different signal because the name alone does not identify it. Three signals
  // remain.
  same.Items = {s, y, x_moved, y};
  DbcMessage extended = m1;  // same identifier, other type: a message of its own
  extended.MsgType = DbcMsgType::Extended;
  // Matches the message just added from the same source, so merging has to look at its own
  // additions too. Its y joins the copied x, which gives two signals.
  DbcMessage extended_again = extended;
  extended_again.Items = {y};
  source.Messages = {same, extended, extended_again};

  merge_database(target, source);
  EXPECT_EQ(target.Nodes, std::vector<std::string>{"kept"});
  ASSERT_EQ(target.Messages.size(), 2u);
  // The target had 8 and the source 12; the longer one is kept so that the added signals still
  // fit.
  EXPECT_EQ(target.Messages[0].DLC, 12);
  ASSERT_EQ(target.Messages[0].Items.size(), 3u);
  EXPECT_EQ(target.Messages[0].Items[1].Name, "y");
  EXPECT_EQ(target.Messages[0].Items[2].StartBit, 4);
  EXPECT_EQ(target.Messages[1].MsgType, DbcMsgType::Extended);
  EXPECT_EQ(target.Messages[1].Items.size(), 2u);
}

}  // namespace
