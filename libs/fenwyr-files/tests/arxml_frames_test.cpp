/*
 * Builds small ARXML documents in code, imports them and checks the messages, signals and warnings
 * that come out, from identifiers and frame lengths to the walk through multiplexed, container and
 * secured PDUs. A test joins elements from the fixture and from the builders here, passes the
 * document to import_ok and reads the result through only_cluster. Elements find each other by
 * path under /P, so a name given to one builder must match the reference written by another.
 * Warnings are mostly compared as whole lists, which pins their wording and order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arxml_fixture.hpp"
#include "fenwyr_files/arxml.hpp"
#include "fenwyr_files/dbc_modes.hpp"

namespace {

using namespace arxml_fixture;
using namespace dbc::model;
using fenwyr_files::arxml::ArxmlImport;
using fenwyr_files::arxml::import_arxml;

// A failed import is recorded as a test failure and replaced by an empty one, so the caller needs
// no check of its own before it reads the result.
ArxmlImport import_ok(const std::string& doc) {
  auto r = import_arxml(doc);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? *r : ArxmlImport{};
}

// The reference points into `imp`, so the import must be kept in a variable for as long as the
// database is used. Passing a temporary would leave the reference dangling.
const DbcDatabase& only_cluster(const ArxmlImport& imp) {
  // Static, so that the reference returned for an import without clusters stays valid after the
  // call.
  static const DbcDatabase empty;
  EXPECT_EQ(imp.clusters.size(), 1u);
  return imp.clusters.empty() ? empty : imp.clusters[0].database;
}

// Keeps the order of the signals, so comparing the names checks their order as well.
std::vector<std::string> names(const std::vector<DbcSignal>& signals) {
  std::vector<std::string> out;
  for (const auto& s : signals) out.push_back(s.Name);
  return out;
}

TEST(ArxmlFrames, IdentifiersAndAddressing) {
  // Without an addressing mode the size of the identifier decides: 0x7FF is the largest that fits
  // in 11 bits, and 0x800 makes the frame extended. A stated mode overrules the size in both
  // directions. 0xFFFFFFFF is cut to the 29 bits of an extended identifier, 0x1FFFFFFF, and a
  // number without 0x is read as decimal, so 256 is 0x100.
  struct Case {
    std::string id;
    std::string extra;
    std::uint32_t canid;
    DbcMsgType type;
  } cases[] = {
      {"0x7FF", "", 0x7FF, DbcMsgType::Standard},
      {"0x800", "", 0x800, DbcMsgType::Extended},
      {"0x100", tag("CAN-ADDRESSING-MODE", "EXTENDED"), 0x100, DbcMsgType::Extended},
      {"0x1000", tag("CAN-ADDRESSING-MODE", "STANDARD"), 0x1000, DbcMsgType::Standard},
      {"0xFFFFFFFF", "", 0x1FFFFFFF, DbcMsgType::Extended},
      {"256", "", 0x100, DbcMsgType::Standard},
  };
  for (const auto& c : cases) {
    auto imp = import_ok(document(cluster("C", triggering("T", c.id, "F", c.extra)) + frame("F", 8, "Pdu") +
                                  ipdu("Pdu", 8, "")));
    const auto& db = only_cluster(imp);
    ASSERT_EQ(db.Messages.size(), 1u) << c.id;
    EXPECT_EQ(db.Messages[0].CANID, c.canid) << c.id;
    EXPECT_EQ(db.Messages[0].MsgType, c.type) << c.id;
    EXPECT_EQ(db.Messages[0].Name, "F");
    EXPECT_EQ(db.FileType, DbcFileType::CAN);
  }
}

TEST(ArxmlFrames, CanFdAndDlcRounding) {
  // A frame becomes CAN FD through its sending or receiving behaviour, through the support flag in
  // either case of letters, or simply by being longer than 8 bytes. Lengths above 8 are rounded up
  // to the next size CAN FD can carry, so 9 gives 12, 25 gives 32 and 49 gives 64, while 24 stays
  // 24. A length of 1000 is held at 64, and -1 gives 64 too.
  struct Case {
    int length;
    std::string extra;
    DbcMsgType type;
    int dlc;
  } cases[] = {
      {8, "", DbcMsgType::Standard, 8},
      {8, tag("CAN-FRAME-TX-BEHAVIOR", "CAN-FD"), DbcMsgType::CanFDStandard, 8},
      {8, tag("CAN-FRAME-RX-BEHAVIOR", "CAN-FD"), DbcMsgType::CanFDStandard, 8},
      {8, tag("CAN-FD-FRAME-SUPPORT", "TRUE"), DbcMsgType::CanFDStandard, 8},
      {8, tag("CAN-FD-FRAME-SUPPORT", "false"), DbcMsgType::Standard, 8},
      {9, "", DbcMsgType::CanFDStandard, 12},  {10, "", DbcMsgType::CanFDStandard, 12},
      {13, "", DbcMsgType::CanFDStandard, 16}, {17, "", DbcMsgType::CanFDStandard, 20},
      {24, "", DbcMsgType::CanFDStandard, 24}, {25, "", DbcMsgType::CanFDStandard, 32},
      {33, "", DbcMsgType::CanFDStandard, 48}, {49, "", DbcMsgType::CanFDStandard, 64},
      {1000, "", DbcMsgType::CanFDStandard, 64}, {-1, "", DbcMsgType::CanFDStandard, 64},
      {0, "", DbcMsgType::Standard, 0},
  };
  for (const auto& c : cases) {
    auto imp = import_ok(document(cluster("C", triggering("T", "0x10", "F", c.extra)) +
                                  frame("F", c.length, "Pdu") + ipdu("Pdu", 8, "")));
    const auto& db = only_cluster(imp);
    ASSERT_EQ(db.Messages.size(), 1u);
    EXPECT_EQ(db.Messages[0].MsgType, c.type) << c.length << c.extra;
    EXPECT_EQ(db.Messages[0].DLC, c.dlc) << c.length << c.extra;
    // The type of the database follows its messages: a single CAN FD frame is enough to make it
    // CANFD.
    bool fd = c.type == DbcMsgType::CanFDStandard;
    EXPECT_EQ(db.FileType, fd ? DbcFileType::CANFD : DbcFileType::CAN);
  }
}

TEST(ArxmlFrames, J1939Cluster) {
  // Both triggerings ask for CAN FD, so the difference in the result comes from the identifier. In
  // a J1939 cluster the 29-bit identifier gives a parameter group whatever the behaviour says,
  // while the 11-bit one is treated as in any CAN cluster. The database is still CANFD.
  auto doc = document(cluster("J",
                              triggering("T1", "0x18FEF100", "F1", tag("CAN-FRAME-TX-BEHAVIOR", "CAN-FD")) +
                                  triggering("T2", "0x100", "F2", tag("CAN-FRAME-TX-BEHAVIOR", "CAN-FD")),
                              "J-1939-CLUSTER") +
                      frame("F1", 8, "Pdu") + frame("F2", 8, "Pdu") + ipdu("Pdu", 8, ""));
  auto imp = import_ok(doc);
  const auto& db = only_cluster(imp);
  ASSERT_EQ(db.Messages.size(), 2u);
  EXPECT_EQ(db.Messages[0].MsgType, DbcMsgType::J1939PG);
  EXPECT_EQ(db.Messages[1].MsgType, DbcMsgType::CanFDStandard);
  EXPECT_EQ(db.FileType, DbcFileType::CANFD);
}

TEST(ArxmlFrames, DuplicatesNamesAndBadTriggerings) {
  // T2 repeats the identifier of T1 and is dropped. T3 has the same number but extended
  // addressing, which makes it another identifier on the bus, so it stays. An unreadable
  // identifier (T4) and an absent one (T5) are skipped with the same words.
  auto doc = document(cluster("C", triggering("T1", "0x100", "F1") + triggering("T2", "0x100", "F2") +
                                       triggering("T3", "0x100", "F3", tag("CAN-ADDRESSING-MODE", "EXTENDED")) +
                                       triggering("T4", "junk", "F1") +
                                       tag("CAN-FRAME-TRIGGERING", sn("T5") + ref("FRAME-REF", "F1"))) +
                      frame("F1", 8, "Pdu") + frame("F2", 8, "Pdu") + frame("F3", 8, "Pdu") +
                      ipdu("Pdu", 8, mapping("Speed", 0) + mapping("Speed", 8) + mapping("Speed", 16)) +
                      isignal("Speed", 8));
  auto imp = import_ok(doc);
  const auto& db = only_cluster(imp);
  ASSERT_EQ(db.Messages.size(), 2u);
  EXPECT_EQ(db.Messages[0].Name, "F1");
  EXPECT_EQ(db.Messages[1].Name, "F3");
  // One signal mapped three times would give three items of the same name. The first keeps the
  // name and the later ones count up from _2.
  EXPECT_EQ(names(db.Messages[0].Items), (std::vector<std::string>{"Speed", "Speed_2", "Speed_3"}));
  // A duplicate is reported by the name of its frame, a bad identifier by the name of the
  // triggering. The list follows the order of the triggerings in the document.
  EXPECT_EQ(imp.warnings, (std::vector<std::string>{"frame F2 (0x100): duplicate identifier on one bus, skipped",
                                                    "frame triggering T4: no valid IDENTIFIER, skipped",
                                                    "frame triggering T5: no valid IDENTIFIER, skipped"}));
}

TEST(ArxmlFrames, PduPlacementCommentAndTransmitter) {
  // The transmitter is the ECU that owns a port with direction OUT. The port lies two levels below
  // the ECU, so its name has to be found from the path Gateway/Conn/OutPort.
  auto ecu = tag("ECU-INSTANCE",
                 sn("Gateway") + tag("CONNECTORS",
                                     tag("CAN-COMMUNICATION-CONNECTOR",
                                         sn("Conn") + tag("ECU-COMM-PORT-INSTANCES",
                                                          tag("FRAME-PORT", sn("InPort") +
                                                                                tag("COMMUNICATION-DIRECTION", "IN")) +
                                                              tag("FRAME-PORT", sn("OutPort") +
                                                                                    tag("COMMUNICATION-DIRECTION",
                                                                                        "OUT"))))));
  // The order matters: a reference that leads nowhere and a receiving port come ahead of the
  // sending one, so the search has to pass over both instead of stopping at the first.
  auto ports = tag("FRAME-PORT-REFS", ref("FRAME-PORT-REF", "Gateway/Conn/Missing") +
                                          ref("FRAME-PORT-REF", "Gateway/Conn/InPort") +
                                          ref("FRAME-PORT-REF", "Gateway/Conn/OutPort"));
  // The frame carries no DESC, which is why the comment has to come from the PDU. The byte order
  // given to frame() belongs to the mapping of the PDU and not to the signal, whose own mapping
  // starts at bit 0.
  auto doc = document(cluster("C", triggering("T", "0x10", "F", ports)) +
                      frame("F", 8, "Pdu", 15, msb_first()) +
                      ipdu("Pdu", 8, mapping("S", 0), tag("DESC", tag("L-2", "pdu text"))) + isignal("S", 4) + ecu);
  auto imp = import_ok(doc);
  const auto& db = only_cluster(imp);
  ASSERT_EQ(db.Messages.size(), 1u);
  const auto& m = db.Messages[0];
  EXPECT_EQ(m.Transmitter, "Gateway");
  EXPECT_EQ(m.Comment, "pdu text");
  ASSERT_EQ(m.Items.size(), 1u);
  // With the most significant byte first, bit 15 is the top bit of byte 1. The PDU therefore
  // begins with byte 1, and the signal at its bit 0 lands on 8 + 0.
  EXPECT_EQ(m.Items[0].StartBit, 8);  // START-POSITION 15, most significant byte first: the PDU starts at bit 8
}

TEST(ArxmlFrames, TriggeringWithoutFrameUsesPduTriggering) {
  // Lies directly in the package, so its path is /P/PT, which the triggering below refers to.
  auto pt = tag("PDU-TRIGGERING", sn("PT") + ref("I-PDU-REF", "Pdu"));
  auto trig = tag("CAN-FRAME-TRIGGERING",
                  sn("T") + tag("IDENTIFIER", "0x55") +
                      tag("PDU-TRIGGERINGS", tag("PDU-TRIGGERING-REF-CONDITIONAL", ref("PDU-TRIGGERING-REF", "PT"))));
  // The same PDU of 64 bytes gives a different length by schema: under the AUTOSAR 3 namespace it
  // is held at 8 bytes, under the AUTOSAR 4 one it keeps its 64.
  for (const auto& [schema, dlc] : {std::pair<std::string, int>{kSchema3, 8}, {kSchema4, 64}}) {
    auto imp = import_ok(document(cluster("C", trig) + pt + ipdu("Pdu", 64, mapping("S", 0)) + isignal("S", 8),
                                  schema));
    const auto& db = only_cluster(imp);
    ASSERT_EQ(db.Messages.size(), 1u);
    // With no frame to name the message, it takes the name of the triggering.
    EXPECT_EQ(db.Messages[0].Name, "T");
    EXPECT_EQ(db.Messages[0].DLC, dlc) << schema;
    EXPECT_EQ(db.Messages[0].Items.size(), 1u);
  }
}

// The selector is 4 bits wide and starts at bit 0. The static part refers to a PDU called
// StaticPdu, so a document that uses this builder has to define one of that name. `extra` is for
// further settings of the multiplexed PDU, such as the byte order of the selector.
std::string mux_pdu(const std::string& alternatives, const std::string& extra = "") {
  return tag("MULTIPLEXED-I-PDU",
             sn("Mux") + tag("LENGTH", "8") + tag("SELECTOR-FIELD-LENGTH", "4") +
                 tag("SELECTOR-FIELD-START-POSITION", "0") + extra +
                 tag("STATIC-PARTS", tag("STATIC-PART", ref("I-PDU-REF", "StaticPdu"))) +
                 tag("DYNAMIC-PARTS", tag("DYNAMIC-PART", tag("DYNAMIC-PART-ALTERNATIVES", alternatives))));
}

// An empty code leaves the element out altogether, which builds the case of an alternative that
// cannot be selected.
std::string alternative(const std::string& code, const std::string& pdu) {
  return tag("DYNAMIC-PART-ALTERNATIVE",
             (code.empty() ? "" : tag("SELECTOR-FIELD-CODE", code)) + ref("I-PDU-REF", pdu));
}

TEST(ArxmlFrames, MultiplexedPdu) {
  // Two of the four alternatives are good. The third has no code and the fourth refers to a PDU
  // that is not in the document. Stat starts at bit 4, right behind the selector.
  auto doc = document(cluster("C", triggering("T", "0x200", "F")) + frame("F", 8, "Mux") +
                      mux_pdu(alternative("1", "AltA") + alternative("2", "AltB") + alternative("", "AltA") +
                              alternative("3", "Nowhere")) +
                      ipdu("StaticPdu", 1, mapping("Stat", 4)) + ipdu("AltA", 4, mapping("A", 8)) +
                      ipdu("AltB", 4, mapping("B", 8)) + isignal("Stat", 4) + isignal("A", 8) + isignal("B", 8));
  auto imp = import_ok(doc);
  const auto& db = only_cluster(imp);
  ASSERT_EQ(db.Messages.size(), 1u);
  const auto& items = db.Messages[0].Items;
  // The selector comes first, then the static part, then the alternatives in document order. AltA
  // is listed twice, but its signal appears once, because the entry without a code adds nothing.
  EXPECT_EQ(names(items), (std::vector<std::string>{"Mux_Selector", "Stat", "A", "B"}));
  const auto& sel = items[0];
  EXPECT_EQ(sel.Type, DbcSignalType::Mode);
  EXPECT_EQ(sel.BitCount, 4);
  // The largest value of a selector of 4 bits, 2^4 - 1.
  EXPECT_EQ(sel.MaxValue, 15);
  EXPECT_EQ(sel.Conversion.Type, ConversionType::FormulaAndTableVerbal);
  // The table names the PDU behind each code. Code 3 is missing from it, since its PDU could not
  // be found.
  EXPECT_EQ(sel.Conversion.TableVerbal->Entries, (std::vector<VerbalEntry>{{1, "AltA"}, {2, "AltB"}}));
  EXPECT_EQ(items[1].Type, DbcSignalType::Standard);
  EXPECT_EQ(items[2].Type, DbcSignalType::ModeDependent);
  // Ties the signal to its alternative: A is present when the selector holds 1, B when it holds 2.
  EXPECT_EQ(items[2].Mode, 1u);
  EXPECT_EQ(items[3].Mode, 2u);
  EXPECT_EQ(imp.warnings, (std::vector<std::string>{"frame F: Mux alternative without SELECTOR-FIELD-CODE",
                                                    "frame F: Mux alternative 3: unresolved I-PDU-REF"}));
}

TEST(ArxmlFrames, BigEndianSelectorInAShiftedPdu) {
  // The static part and the alternative map no signals, so the selector is the only item and can
  // be read at index 0. The PDU is placed at bit 16 of the frame to show that its start is added
  // to that of the selector.
  auto doc = document(cluster("C", triggering("T", "0x200", "F")) + frame("F", 8, "Mux", 16) +
                      mux_pdu(alternative("1", "AltA"),
                              tag("SELECTOR-FIELD-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-FIRST")) +
                      ipdu("StaticPdu", 1, "") + ipdu("AltA", 4, ""));
  auto imp = import_ok(doc);
  const auto& sel = only_cluster(imp).Messages.at(0).Items.at(0);
  // START 0 with most significant byte first in a PDU at bit 16: bit 16.
  EXPECT_EQ(sel.StartBit, 16);
  EXPECT_EQ(sel.ByteOrder, DbcByteOrder::Motorola);
}

// An empty `header` leaves HEADER-TYPE out, which makes a container whose contents are placed by
// offset and not by a header.
std::string container(const std::string& header, const std::string& refs) {
  return tag("CONTAINER-I-PDU", sn("Cont") + tag("LENGTH", "64") +
                                    (header.empty() ? "" : tag("HEADER-TYPE", header)) +
                                    tag("CONTAINED-PDU-TRIGGERING-REFS", refs));
}

// Gives a PDU, its triggering <name>_pt for the container to refer to, and a mapping of the signal
// <name>_s at bit 0. The signal itself has to be added to the document by the test.
std::string contained(const std::string& name, const std::string& pdu_extra) {
  return tag("PDU-TRIGGERING", sn(name + "_pt") + ref("I-PDU-REF", name)) +
         tag("I-SIGNAL-I-PDU", sn(name) + tag("LENGTH", "4") + pdu_extra +
                                   tag("I-SIGNAL-TO-PDU-MAPPINGS", mapping(name + "_s", 0)));
}

TEST(ArxmlFrames, ContainerWithHeaders) {
  // The whole document is built again for the other byte order, because the header fields start at
  // different bits while the contained signals stay where they are.
  for (bool little : {true, false}) {
    auto order = tag("CONTAINER-I-PDU-HEADER-BYTE-ORDER",
                     little ? "MOST-SIGNIFICANT-BYTE-LAST" : "MOST-SIGNIFICANT-BYTE-FIRST");
    // A second setting with the opposite value stands at the end of the document. The expected
    // bits follow `order`, so the first one in the document has to win. Both stand outside the
    // container, in elements X and Y of their own.
    auto later_order = tag("CONTAINER-I-PDU-HEADER-BYTE-ORDER",
                           little ? "MOST-SIGNIFICANT-BYTE-FIRST" : "MOST-SIGNIFICANT-BYTE-LAST");
    // A is referred to twice, and N has no header identifier. Neither the repeat nor N may add a
    // signal or an entry to the table.
    auto doc = document(
        tag("X", order) + cluster("C", triggering("T", "0x300", "F", tag("CAN-FRAME-TX-BEHAVIOR", "CAN-FD"))) +
        frame("F", 64, "Cont") +
        container("SHORT-HEADER", ref("CONTAINED-PDU-TRIGGERING-REF", "A_pt") +
                                      ref("CONTAINED-PDU-TRIGGERING-REF", "B_pt") +
                                      ref("CONTAINED-PDU-TRIGGERING-REF", "A_pt") +
                                      ref("CONTAINED-PDU-TRIGGERING-REF", "N_pt")) +
        contained("A", tag("CONTAINED-I-PDU-PROPS", tag("HEADER-ID-SHORT-HEADER", "0x10"))) +
        contained("B", tag("CONTAINED-I-PDU-PROPS", tag("HEADER-ID-SHORT-HEADER", "17"))) + contained("N", "") +
        isignal("A_s", 8) + isignal("B_s", 8) + isignal("N_s", 8) + tag("Y", later_order));
    auto imp = import_ok(doc);
    const auto& items = only_cluster(imp).Messages.at(0).Items;
    ASSERT_EQ(names(items), (std::vector<std::string>{"Cont_HeaderId", "Cont_HeaderDlc", "A_s", "B_s"}));
    // The identifier fills the first three bytes. In little endian its start is the lowest bit, 0;
    // with the most significant byte first it is the top bit of byte 0, which is 7.
    EXPECT_EQ(items[0].StartBit, little ? 0 : 7);
    EXPECT_EQ(items[0].BitCount, 24);
    EXPECT_EQ(items[0].Type, DbcSignalType::Mode);
    // The identifiers are read as hexadecimal or decimal by their prefix, so "0x10" gives 16 and
    // "17" gives 17.
    EXPECT_EQ(items[0].Conversion.TableVerbal->Entries, (std::vector<VerbalEntry>{{16, "A"}, {17, "B"}}));
    // The length byte follows the 24 bits of the identifier: bit 24 is the lowest bit of byte 3
    // and bit 31 its top bit.
    EXPECT_EQ(items[1].StartBit, little ? 24 : 31);
    EXPECT_EQ(items[1].BitCount, 8);
    EXPECT_EQ(items[1].MaxValue, 255);
    EXPECT_EQ(items[1].Conversion.Type, ConversionType::Formula);
    // The header takes 24 + 8 = 32 bits, so the payload starts at bit 32. B_s gets the same place,
    // and the mode, which is the header identifier, tells the two apart.
    EXPECT_EQ(items[2].StartBit, 32);
    EXPECT_EQ(items[2].Mode, 16u);
    EXPECT_EQ(items[2].Type, DbcSignalType::ModeDependent);
    EXPECT_EQ(items[3].Mode, 17u);
    // The warning counts references, so the repeated A and the unusable N are part of the 4,
    // although two PDUs are decoded.
    EXPECT_EQ(imp.warnings,
              (std::vector<std::string>{
                  "frame F: container Cont has 4 contained PDUs; each is decoded as if it came first",
                  "frame F: contained PDU N has no HEADER-ID-SHORT-HEADER"}));
  }
}

TEST(ArxmlFrames, ContainerWithoutHeaderUsesOffsets) {
  // The container itself starts at bit 8 of the frame, so both the start of the container and the
  // offset of the PDU have to enter the result.
  auto doc = document(cluster("C", triggering("T", "0x300", "F")) + frame("F", 8, "Cont", 8) +
                      container("", ref("CONTAINED-PDU-TRIGGERING-REF", "A_pt") +
                                        ref("CONTAINED-PDU-TRIGGERING-REF", "B_pt")) +
                      contained("A", tag("OFFSET", "4")) + contained("B", "") + isignal("A_s", 8) + isignal("B_s", 8));
  auto imp = import_ok(doc);
  const auto& items = only_cluster(imp).Messages.at(0).Items;
  ASSERT_EQ(names(items), (std::vector<std::string>{"A_s", "B_s"}));
  // The offset is in bytes: 4 bytes are 32 bits, on top of the 8 where the container starts.
  EXPECT_EQ(items[0].StartBit, 8 + 32);
  // Without an OFFSET the PDU starts where the container does.
  EXPECT_EQ(items[1].StartBit, 8);
  // Having several PDUs in the container is no reason for a warning here, unlike in the case with
  // headers.
  EXPECT_TRUE(imp.warnings.empty());
}

TEST(ArxmlFrames, SecuredPdus) {
  // An empty `payload` leaves the reference out.
  auto secured = [](const std::string& name, const std::string& payload) {
    return tag("SECURED-I-PDU", sn(name) + (payload.empty() ? "" : ref("PAYLOAD-REF", payload)));
  };
  // Sec reaches its payload through a PDU triggering, so two references are followed before the
  // signals are found. SelfSec refers to itself and is reported like a secured PDU without any
  // payload, instead of being followed round and round.
  auto doc = document(cluster("C", triggering("T1", "0x1", "F1") + triggering("T2", "0x2", "F2") +
                                       triggering("T3", "0x3", "F3")) +
                      frame("F1", 8, "Sec") + frame("F2", 8, "SelfSec") + frame("F3", 8, "NoPayload") +
                      secured("Sec", "PayloadPt") + secured("SelfSec", "SelfSec") + secured("NoPayload", "") +
                      tag("PDU-TRIGGERING", sn("PayloadPt") + ref("I-PDU-REF", "Inner")) +
                      ipdu("Inner", 8, mapping("S", 0)) + isignal("S", 8));
  auto imp = import_ok(doc);
  const auto& db = only_cluster(imp);
  // The two frames without a payload still give messages; what they lack is reported as a warning.
  ASSERT_EQ(db.Messages.size(), 3u);
  EXPECT_EQ(names(db.Messages[0].Items), (std::vector<std::string>{"S"}));
  EXPECT_EQ(imp.warnings, (std::vector<std::string>{"frame F2: secured PDU SelfSec has no payload",
                                                    "frame F3: secured PDU NoPayload has no payload"}));
}

TEST(ArxmlFrames, NestingDepthAndVisitBudget) {
  // A chain of secured PDUs eleven deep stops at depth 9.
  std::string chain;
  // Each PDU has the next one as its payload. The last one, S10, refers to an S11 that does not
  // exist.
  for (int i = 0; i < 11; ++i) {
    std::string self = std::string("S").append(std::to_string(i));
    std::string next = std::string("S").append(std::to_string(i + 1));
    chain += tag("SECURED-I-PDU", sn(self) + ref("PAYLOAD-REF", next));
  }
  auto imp = import_ok(document(cluster("C", triggering("T", "0x1", "F")) + frame("F", 8, "S0") + chain));
  // S0 is at depth 0, so S9 is the one that goes too deep. The walk ends there and never reaches
  // S10, which is why no unresolved reference is reported.
  EXPECT_EQ(imp.warnings, (std::vector<std::string>{"frame F: PDU nesting too deep at S9"}));

  // A multiplexed PDU whose twenty alternatives all lead back to itself
  // would branch 20^9 times; the walk stops at its visit budget instead.
  std::string alts;
  // The depth limit alone does not help here, because each level multiplies the number of visits
  // by twenty. That is what the separate budget is for.
  for (int i = 0; i < 20; ++i) alts += alternative(std::to_string(i), "Mux");
  auto loop = import_ok(document(cluster("C", triggering("T", "0x1", "F")) + frame("F", 8, "Mux") + mux_pdu(alts) +
                                 ipdu("StaticPdu", 1, "")));
  // Calling back() on an empty list is undefined, so the test has to stop here if there are no
  // warnings.
  ASSERT_FALSE(loop.warnings.empty());
  // Only the last warning is compared: the walk may report other things before the budget runs
  // out, and this message must close the list.
  EXPECT_EQ(loop.warnings.back(), "frame F: more than 10000 nested PDU visits, the rest skipped");
}

TEST(ArxmlFrames, UnresolvedPduRef) {
  // The frame itself is found, and its mapping leads to a PDU that is not in the document.
  auto imp = import_ok(document(cluster("C", triggering("T", "0x1", "F")) + frame("F", 8, "Missing")));
  const auto& db = only_cluster(imp);
  ASSERT_EQ(db.Messages.size(), 1u);  // a frame without PDUs still gives a message
  EXPECT_TRUE(db.Messages[0].Items.empty());
  EXPECT_EQ(imp.warnings, (std::vector<std::string>{"frame F: unresolved PDU-REF"}));
}

}  // namespace
