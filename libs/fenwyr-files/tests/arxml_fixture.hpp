#pragma once
// Small ARXML documents built by code for the import tests: each helper
// writes one element the way system description tools do, with the
// references absolute under the single package /P.

#include <string>

#include "fenwyr_files/arxml.hpp"

namespace arxml_fixture {

inline const char* const kSchema4 = "http://autosar.org/schema/r4.0";
inline const char* const kSchema3 = "http://autosar.org/3.2.3";

// Appends rather than chains operator+, which g++ 12 warns about wrongly
// (-Wrestrict) at some call sites.
inline std::string tag(const std::string& name, const std::string& body) {
  std::string out;
  out.reserve(2 * name.size() + body.size() + 5);
  out.append("<").append(name).append(">").append(body).append("</").append(name).append(">");
  return out;
}
inline std::string sn(const std::string& name) { return tag("SHORT-NAME", name); }
inline std::string ref(const std::string& name, const std::string& target) { return tag(name, "/P/" + target); }

inline std::string document(const std::string& elements, const std::string& ns = kSchema4) {
  std::string root = ns.empty() ? "<AUTOSAR>" : "<AUTOSAR xmlns=\"" + ns + "\">";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root +
         "<AR-PACKAGES><AR-PACKAGE>" + sn("P") + tag("ELEMENTS", elements) + "</AR-PACKAGE></AR-PACKAGES></AUTOSAR>";
}

inline std::string isignal(const std::string& name, int length, const std::string& extra = "") {
  return tag("I-SIGNAL", sn(name) + tag("LENGTH", std::to_string(length)) + extra);
}

inline std::string mapping(const std::string& signal, int start, const std::string& extra = "",
                           const std::string& ref_kind = "I-SIGNAL-REF") {
  return tag("I-SIGNAL-TO-I-PDU-MAPPING", sn(signal + "_m") + ref(ref_kind, signal) +
                                              tag("START-POSITION", std::to_string(start)) + extra);
}

inline std::string msb_first() { return tag("PACKING-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-FIRST"); }

inline std::string ipdu(const std::string& name, int length, const std::string& mappings,
                        const std::string& extra = "") {
  return tag("I-SIGNAL-I-PDU",
             sn(name) + tag("LENGTH", std::to_string(length)) + extra + tag("I-SIGNAL-TO-PDU-MAPPINGS", mappings));
}

inline std::string frame(const std::string& name, int length, const std::string& pdu, int pdu_start = 0,
                         const std::string& mapping_extra = "") {
  return tag("CAN-FRAME",
             sn(name) + tag("FRAME-LENGTH", std::to_string(length)) +
                 tag("PDU-TO-FRAME-MAPPINGS",
                     tag("PDU-TO-FRAME-MAPPING", sn(name + "_pm") + ref("PDU-REF", pdu) + mapping_extra +
                                                     tag("START-POSITION", std::to_string(pdu_start)))));
}

inline std::string triggering(const std::string& name, const std::string& id, const std::string& frame_name,
                              const std::string& extra = "") {
  return tag("CAN-FRAME-TRIGGERING",
             sn(name) + (frame_name.empty() ? "" : ref("FRAME-REF", frame_name)) + tag("IDENTIFIER", id) + extra);
}

inline std::string cluster(const std::string& name, const std::string& triggerings,
                           const std::string& kind = "CAN-CLUSTER") {
  return tag(kind, sn(name) + tag("CAN-CLUSTER-VARIANTS",
                                  tag("CAN-CLUSTER-CONDITIONAL",
                                      tag("PHYSICAL-CHANNELS",
                                          tag("CAN-PHYSICAL-CHANNEL", sn(name + "_ch") +
                                                                          tag("FRAME-TRIGGERINGS", triggerings))))));
}

// One cluster holding one frame "F" (id 0x100, the given length) that maps
// the I-PDU "Pdu" with the given mappings at the given bit; `more` holds the
// signals and anything else the document needs.
inline std::string one_frame(const std::string& mappings, const std::string& more, int pdu_start = 0,
                             int frame_length = 8, const std::string& pdu_mapping_extra = "") {
  return document(cluster("C", triggering("T", "0x100", "F")) + frame("F", frame_length, "Pdu", pdu_start,
                                                                      pdu_mapping_extra) +
                  ipdu("Pdu", frame_length, mappings) + more);
}

}  // namespace arxml_fixture
