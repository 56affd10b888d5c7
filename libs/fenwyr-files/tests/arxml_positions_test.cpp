// Bit positions with more digits than 128 bits hold: every place that does
// arithmetic with a position must refuse it before computing, skip what it
// would have placed with a warning, and import the rest of the frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arxml_fixture.hpp"
#include "fenwyr_files/arxml.hpp"

namespace {

using namespace arxml_fixture;

// 10^40, 41 digits: more than a 128-bit integer holds.
const std::string kHuge = "1" + std::string(40, '0');

// The start position is passed as text because kHuge fits no integer type; the digits reach the
// importer exactly as written. Anything in extra follows it inside the same mapping, such as a
// byte order or an update bit position.
std::string mapping_at(const std::string& signal, const std::string& start, const std::string& extra = "") {
  return tag("I-SIGNAL-TO-I-PDU-MAPPING",
             sn(signal + "_m") + ref("I-SIGNAL-REF", signal) + tag("START-POSITION", start) + extra);
}

// One frame F holding a multiplexed PDU whose selector starts at `start`.
std::string mux_document(const std::string& start, bool big) {
  // The selector decides which dynamic part applies, so without a position for it the whole
  // multiplexed PDU is given up: neither StatSig of the static part nor AltSig of the alternative
  // with code 1 is expected. With big set to false the byte order element is left out, which
  // stands for least significant byte first.
  return document(cluster("C", triggering("T", "0x200", "F")) + frame("F", 8, "Mux") +
                  tag("MULTIPLEXED-I-PDU",
                      sn("Mux") + tag("SELECTOR-FIELD-LENGTH", "4") + tag("SELECTOR-FIELD-START-POSITION", start) +
                          (big ? tag("SELECTOR-FIELD-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-FIRST") : "") +
                          tag("STATIC-PARTS", tag("STATIC-PART", ref("I-PDU-REF", "Stat"))) +
                          tag("DYNAMIC-PARTS",
                              tag("DYNAMIC-PART",
                                  tag("DYNAMIC-PART-ALTERNATIVES",
                                      tag("DYNAMIC-PART-ALTERNATIVE",
                                          tag("SELECTOR-FIELD-CODE", "1") + ref("I-PDU-REF", "Alt")))))) +
                  ipdu("Stat", 1, mapping("StatSig", 4)) + ipdu("Alt", 4, mapping("AltSig", 8)) +
                  isignal("StatSig", 4) + isignal("AltSig", 8));
}

// One frame F holding a header-less container with the contained PDUs A (at
// `offset` bytes) and B (no offset).
std::string container_document(const std::string& offset) {
  // Writes a contained PDU together with its triggering, because the container refers to the
  // triggering (A_pt) and only that refers to the PDU (A). The single signal is named after the
  // PDU, so A_s or B_s in the result tells which PDU was placed.
  auto contained = [](const std::string& name, const std::string& extra) {
    return tag("PDU-TRIGGERING", sn(name + "_pt") + ref("I-PDU-REF", name)) +
           tag("I-SIGNAL-I-PDU", sn(name) + tag("LENGTH", "4") + extra +
                                     tag("I-SIGNAL-TO-PDU-MAPPINGS", mapping(name + "_s", 0)));
  };
  // A is listed before B, so finding B_s shows that a refused offset drops one contained PDU and
  // does not end the walk through the container.
  return document(cluster("C", triggering("T", "0x300", "F")) + frame("F", 8, "Cont") +
                  tag("CONTAINER-I-PDU", sn("Cont") + tag("CONTAINED-PDU-TRIGGERING-REFS",
                                                          ref("CONTAINED-PDU-TRIGGERING-REF", "A_pt") +
                                                              ref("CONTAINED-PDU-TRIGGERING-REF", "B_pt"))) +
                  contained("A", tag("OFFSET", offset)) + contained("B", "") + isignal("A_s", 8) +
                  isignal("B_s", 8));
}

// One frame F whose PDU is mapped into the frame at `start`.
std::string frame_mapping_document(const std::string& start) {
  // S itself sits at bit 0 of the PDU and is in range. It is lost only because the PDU that
  // carries it cannot be placed in the frame.
  return document(cluster("C", triggering("T", "0x100", "F")) +
                  tag("CAN-FRAME", sn("F") + tag("FRAME-LENGTH", "8") +
                                       tag("PDU-TO-FRAME-MAPPINGS",
                                           tag("PDU-TO-FRAME-MAPPING", sn("F_pm") + ref("PDU-REF", "Pdu") +
                                                                           tag("START-POSITION", start)))) +
                  ipdu("Pdu", 8, mapping("S", 0)) + isignal("S", 8));
}

// Both lists are compared whole and in order, so an extra signal or warning fails a case just as a
// missing one does. The site text only labels failures.
struct Case {
  const char* site;
  std::string doc;
  std::vector<std::string> signals;  // what the frame still holds
  std::vector<std::string> warnings;
};

// What is dropped depends on what the position belongs to. A signal goes alone, and Ok at bit 8
// stays. An update bit goes without its signal, so S stays and only S_UB is missing. A selector or
// a PDU position takes along the signals that depend on it, which leaves the frame empty but still
// present.
std::vector<Case> cases() {
  const std::string h = kHuge;
  return {
      {"signal, least significant byte first",
       one_frame(mapping_at("S", h) + mapping_at("Ok", "8"), isignal("S", 8) + isignal("Ok", 8)),
       {"Ok"},
       {"signal S: START-POSITION out of range, skipped"}},
      {"signal, most significant byte first",
       one_frame(mapping_at("S", h, msb_first()) + mapping_at("Ok", "8"), isignal("S", 8) + isignal("Ok", 8)),
       {"Ok"},
       {"signal S: START-POSITION out of range, skipped"}},
      {"signal, negative",
       one_frame(mapping_at("S", "-" + h) + mapping_at("Ok", "8"), isignal("S", 8) + isignal("Ok", 8)),
       {"Ok"},
       {"signal S: START-POSITION out of range, skipped"}},
      {"update indication bit",
       one_frame(mapping_at("S", "8", tag("UPDATE-INDICATION-BIT-POSITION", h)), isignal("S", 8)),
       {"S"},
       {"signal S: UPDATE-INDICATION-BIT-POSITION out of range, update bit skipped"}},
      {"multiplexed selector, least significant byte first",
       mux_document(h, false),
       {},
       {"frame F: Mux SELECTOR-FIELD-START-POSITION out of range, PDU skipped"}},
      {"multiplexed selector, most significant byte first",
       mux_document(h, true),
       {},
       {"frame F: Mux SELECTOR-FIELD-START-POSITION out of range, PDU skipped"}},
      {"contained PDU offset",
       container_document(h),
       {"B_s"},
       {"frame F: contained PDU A OFFSET out of range, skipped"}},
      {"PDU in the frame",
       frame_mapping_document(h),
       {},
       {"frame F: PDU Pdu START-POSITION out of range, skipped"}},
      // The bound itself: 2^32 - 1 still places (kept to 16 bits), 2^32 does not.
      {"largest position", one_frame(mapping_at("S", "4294967295"), isignal("S", 8)), {"S"}, {}},
      {"first position past the bound",
       one_frame(mapping_at("S", "4294967296"), isignal("S", 8)),
       {},
       {"signal S: START-POSITION out of range, skipped"}},
  };
}

// A position out of range must not make the import fail: each case still has to yield one cluster
// with one message, even where that message ends up without signals.
TEST(ArxmlPositions, OutOfRangePositionsSkipWithAWarning) {
  for (const auto& c : cases()) {
    // The checks below carry no text of their own, so this trace is what names the failing case.
    SCOPED_TRACE(c.site);
    auto r = fenwyr_files::arxml::import_arxml(c.doc);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    ASSERT_EQ(r->clusters.size(), 1u);
    ASSERT_EQ(r->clusters[0].database.Messages.size(), 1u);
    std::vector<std::string> names;
    for (const auto& s : r->clusters[0].database.Messages[0].Items) names.push_back(s.Name);
    EXPECT_EQ(names, c.signals);
    EXPECT_EQ(r->warnings, c.warnings);
  }
}

// 4294967295 is 0xFFFFFFFF, of which the low 16 bits are 0xFFFF, or 65535. The table above checks
// only names and warnings for this position, so the stored start bit is checked here.
TEST(ArxmlPositions, LargestPositionKeepsItsLow16Bits) {
  auto r = fenwyr_files::arxml::import_arxml(one_frame(mapping_at("S", "4294967295"), isignal("S", 8)));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->clusters.at(0).database.Messages.at(0).Items.at(0).StartBit, 0xFFFF);
}

}  // namespace
