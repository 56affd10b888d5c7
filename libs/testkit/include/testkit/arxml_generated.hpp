/*
 * Writes an XML document in one forward pass through `write_document`, which goes over the frame
 * numbers again for each package that depends on them. No table of names is kept: a frame's traits
 * and paths are worked out from its number by remainders wherever they are needed, so the same
 * test in two loops has to stay the same for references to meet their targets. `detail::Writer`
 * collects the text and tracks nesting, and a local flush hands full buffers to the sink.
 * `document` is the same pass with a sink that appends.
 */
#pragma once
// A generated AUTOSAR 4 system description of any size, written the way
// system description tools write them (indented, UUIDs on the elements,
// references with DEST): two CAN clusters whose frames each carry one I-PDU
// of eight signals in both byte orders, with system signals, comments,
// linear and text-table computation methods, units, base types, update
// bits, CAN FD and extended frames, transmitting ECUs, and every tenth
// frame a multiplexed PDU. Deterministic: the same frame count gives the
// same text. Written piece by piece to the sink, so a large document never
// has to be held.

#include <cstddef>
#include <cstdint>
#include <string>

namespace testkit::arxml_generated {

namespace detail {

// Expands two numbers into a repeatable identifier without a random source, so equal arguments
// give equal text.
inline std::string uuid(std::size_t a, std::size_t b) {
  static const char* const kHex = "0123456789abcdef";
  // The constant keeps the state from being zero when both arguments are zero; the shift-and-xor
  // steps below would turn zero into zero for ever. Unsigned arithmetic wraps, so large arguments
  // are fine.
  std::uint64_t x = (static_cast<std::uint64_t>(a) << 20) ^ (b * 0x9E3779B97F4A7C15ull) ^ 0x5DEECE66Dull;
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 32; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out += kHex[x & 15];
    // The indexes count digits from zero, so dashes follow digits 8, 12, 16 and 20. That gives
    // groups of 8-4-4-4-12, and 32 digits with 4 dashes fill the 36 characters reserved.
    if (i == 7 || i == 11 || i == 15 || i == 19) out += '-';
  }
  return out;
}

// A text buffer with the nesting level. Names, values and paths go in as they are, without
// escaping, so callers must pass text that is already valid XML. Each `open` needs a `close` with
// the same name: nothing checks the pairing, and one `close` too many would wrap the unsigned
// depth.
struct Writer {
  std::string text;
  std::size_t depth = 0;
  // Counts the UUIDs given out. It outlives the clearing of the text, so identifiers do not start
  // over with each piece. An element with a UUID added early in the document shifts the serial,
  // and so the UUID, of every later one.
  std::size_t serial = 0;
  void indent() { text.append(2 * depth, ' '); }
  void open(const std::string& name, bool with_uuid = false) {
    indent();
    text += '<';
    text += name;
    if (with_uuid) {
      text += " UUID=\"";
      // The serial is raised first, so the first UUID uses 1; the depth is still that of the
      // element's own tag.
      text += uuid(++serial, depth);
      text += '"';
    }
    text += ">\n";
    ++depth;
  }
  void close(const std::string& name) {
    --depth;
    indent();
    text += "</" + name + ">\n";
  }
  void leaf(const std::string& name, const std::string& value) {
    indent();
    text += '<' + name + '>' + value + "</" + name + ">\n";
  }
  void ref(const std::string& name, const std::string& dest, const std::string& path) {
    indent();
    text += '<' + name + " DEST=\"" + dest + "\">" + path + "</" + name + ">\n";
  }
};

}  // namespace detail

// Not free to change alone: the multiplexed PDUs below pick signals 1 to 7 by number, and the
// fixed PDU lengths count on one byte per signal.
inline constexpr std::size_t kSignalsPerFrame = 8;

// Writes the document for `frames` frames through sink(const std::string&)
// in pieces of about `piece` bytes.
template <typename Sink>
void write_document(std::size_t frames, Sink&& sink, std::size_t piece = 1 << 16) {
  detail::Writer w;
  // Called between whole elements, so a piece can run past the limit but never ends inside a tag.
  // The sink gets a reference to the buffer, which is cleared right after the call: a sink that
  // wants the text later must copy it.
  auto flush = [&](bool force) {
    if (force || w.text.size() >= piece) {
      sink(w.text);
      w.text.clear();
    }
  };
  const std::size_t clusters = 2;
  w.text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  w.text += "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  // The root's start tag is written by hand because it carries attributes, so its level is set by
  // hand too. The end tag is likewise plain text at the end.
  w.depth = 1;
  w.open("AR-PACKAGES");

  // Clusters: frame k belongs to cluster k % 2.
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "Clusters");
  w.open("ELEMENTS");
  for (std::size_t c = 0; c < clusters; ++c) {
    w.open("CAN-CLUSTER", true);
    w.leaf("SHORT-NAME", "Bus" + std::to_string(c));
    w.open("CAN-CLUSTER-VARIANTS");
    w.open("CAN-CLUSTER-CONDITIONAL");
    w.leaf("BAUDRATE", "500000");
    w.open("PHYSICAL-CHANNELS");
    w.open("CAN-PHYSICAL-CHANNEL", true);
    w.leaf("SHORT-NAME", "Channel" + std::to_string(c));
    w.open("FRAME-TRIGGERINGS");
    for (std::size_t k = c; k < frames; k += clusters) {
      const std::string n = std::to_string(k);
      // Extended frames are 3, 10, 17 and so on, FD frames 5, 16, 27; frame 38 is the first that
      // is both.
      const bool extended = k % 7 == 3;
      const bool fd = k % 11 == 5;
      w.open("CAN-FRAME-TRIGGERING", true);
      w.leaf("SHORT-NAME", "Frame" + n + "_T");
      w.open("FRAME-PORT-REFS");
      // Must name the ECU that the next package puts the port under: frame 7 gives Ecu2, whose
      // loop visits 2, 7, 12.
      w.ref("FRAME-PORT-REF", "FRAME-PORT", "/Ecus/Ecu" + std::to_string(k % 5) + "/Connector/Out" + n);
      w.close("FRAME-PORT-REFS");
      w.ref("FRAME-REF", "CAN-FRAME", "/Frames/Frame" + n);
      w.leaf("CAN-ADDRESSING-MODE", extended ? "EXTENDED" : "STANDARD");
      if (fd) {
        w.leaf("CAN-FRAME-RX-BEHAVIOR", "CAN-FD");
        w.leaf("CAN-FRAME-TX-BEHAVIOR", "CAN-FD");
      }
      // Standard identifiers run from 0x100 to 0x7FE and so stay within 11 bits. They repeat after
      // 1791 frames: frame 1791 has 0x100 like frame 0 but sits on the other cluster, while frame
      // 3582 shares both.
      w.leaf("IDENTIFIER", std::to_string(extended ? 0x18F00000u + k : 0x100u + k % 0x6FF));
      w.close("CAN-FRAME-TRIGGERING");
      flush(false);
    }
    w.close("FRAME-TRIGGERINGS");
    w.close("CAN-PHYSICAL-CHANNEL");
    w.close("PHYSICAL-CHANNELS");
    w.close("CAN-CLUSTER-CONDITIONAL");
    w.close("CAN-CLUSTER-VARIANTS");
    w.close("CAN-CLUSTER");
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");

  // ECUs with one outgoing frame port per frame.
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "Ecus");
  w.open("ELEMENTS");
  for (std::size_t e = 0; e < 5; ++e) {
    w.open("ECU-INSTANCE", true);
    w.leaf("SHORT-NAME", "Ecu" + std::to_string(e));
    w.open("CONNECTORS");
    w.open("CAN-COMMUNICATION-CONNECTOR", true);
    w.leaf("SHORT-NAME", "Connector");
    w.open("ECU-COMM-PORT-INSTANCES");
    for (std::size_t k = e; k < frames; k += 5) {
      w.open("FRAME-PORT", true);
      w.leaf("SHORT-NAME", "Out" + std::to_string(k));
      // Frames 4, 17, 30 and so on get an incoming port. As it is the frame's only port, the
      // document names no sender for them.
      w.leaf("COMMUNICATION-DIRECTION", k % 13 == 4 ? "IN" : "OUT");
      w.close("FRAME-PORT");
      flush(false);
    }
    w.close("ECU-COMM-PORT-INSTANCES");
    w.close("CAN-COMMUNICATION-CONNECTOR");
    w.close("CONNECTORS");
    w.close("ECU-INSTANCE");
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");

  // Frames.
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "Frames");
  w.open("ELEMENTS");
  for (std::size_t k = 0; k < frames; ++k) {
    const std::string n = std::to_string(k);
    w.open("CAN-FRAME", true);
    w.leaf("SHORT-NAME", "Frame" + n);
    if (k % 3 == 0) {
      w.open("DESC");
      // `leaf` cannot write attributes, so the line is indented and built by hand. The entities
      // make a reader decode it to "Frame number 0 & its <payload>".
      w.indent();
      w.text += "<L-2 L=\"EN\">Frame number " + n + " &amp; its &lt;payload&gt;</L-2>\n";
      w.close("DESC");
    }
    // The same test as for FD above and for the PDU length below.
    w.leaf("FRAME-LENGTH", k % 11 == 5 ? "16" : "8");
    w.open("PDU-TO-FRAME-MAPPINGS");
    w.open("PDU-TO-FRAME-MAPPING", true);
    w.leaf("SHORT-NAME", "Frame" + n + "_pm");
    w.leaf("PACKING-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-LAST");
    // DEST has to agree with the element kind that the PDU loop chooses by the same remainder.
    w.ref("PDU-REF", k % 10 == 9 ? "MULTIPLEXED-I-PDU" : "I-SIGNAL-I-PDU", "/Pdus/Pdu" + n);
    w.leaf("START-POSITION", "0");
    w.close("PDU-TO-FRAME-MAPPING");
    w.close("PDU-TO-FRAME-MAPPINGS");
    w.close("CAN-FRAME");
    flush(false);
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");

  // PDUs: eight signals each; every tenth a multiplexed PDU whose static
  // part and two dynamic alternatives are I-PDUs of their own.
  auto signal_pdu = [&](const std::string& name, std::size_t k, std::size_t first, std::size_t count,
                        std::size_t length) {
    // Writes one I-PDU holding signals `first` to `first + count - 1` of frame `k`. The signal
    // names keep the frame-wide number, while positions count from this PDU's own start.
    w.open("I-SIGNAL-I-PDU", true);
    w.leaf("SHORT-NAME", name);
    w.leaf("LENGTH", std::to_string(length));
    w.open("I-SIGNAL-TO-PDU-MAPPINGS");
    for (std::size_t j = first; j < first + count; ++j) {
      const std::string s = "Sig" + std::to_string(k) + "_" + std::to_string(j);
      const bool big = (k + j) % 3 == 1;
      w.open("I-SIGNAL-TO-I-PDU-MAPPING", true);
      w.leaf("SHORT-NAME", s + "_m");
      w.ref("I-SIGNAL-REF", "I-SIGNAL", "/Signals/" + s);
      w.leaf("PACKING-BYTE-ORDER", big ? "MOST-SIGNIFICANT-BYTE-FIRST" : "MOST-SIGNIFICANT-BYTE-LAST");
      const std::size_t slot = j - first;
      // Each signal has a byte of its own. A big-endian one starts at its most significant bit, a
      // little-endian one at its least: in Pdu0, signal 0 starts at 0 and big-endian signal 1 at
      // 15, not 8.
      w.leaf("START-POSITION", std::to_string(big ? slot * 8 + 7 : slot * 8));
      w.leaf("TRANSFER-PROPERTY", "PENDING");
      if (j % 4 == 2) w.leaf("UPDATE-INDICATION-BIT-POSITION", std::to_string(56 + slot % 8));
      w.close("I-SIGNAL-TO-I-PDU-MAPPING");
    }
    w.close("I-SIGNAL-TO-PDU-MAPPINGS");
    w.close("I-SIGNAL-I-PDU");
  };
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "Pdus");
  w.open("ELEMENTS");
  for (std::size_t k = 0; k < frames; ++k) {
    const std::string n = std::to_string(k);
    if (k % 10 != 9) {
      signal_pdu("Pdu" + n, k, 0, kSignalsPerFrame, k % 11 == 5 ? 16 : 8);
    } else {
      w.open("MULTIPLEXED-I-PDU", true);
      w.leaf("SHORT-NAME", "Pdu" + n);
      w.leaf("LENGTH", "8");
      w.open("DYNAMIC-PARTS");
      w.open("DYNAMIC-PART");
      w.open("SEGMENT-POSITIONS");
      w.open("SEGMENT-POSITION");
      w.leaf("SEGMENT-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-LAST");
      // The alternatives share the upper 32 bits of the 8-byte PDU, which matches the 4-byte
      // length given to each of them below.
      w.leaf("SEGMENT-LENGTH", "32");
      w.leaf("SEGMENT-POSITION", "32");
      w.close("SEGMENT-POSITION");
      w.close("SEGMENT-POSITIONS");
      w.open("DYNAMIC-PART-ALTERNATIVES");
      for (std::size_t a = 0; a < 2; ++a) {
        w.open("DYNAMIC-PART-ALTERNATIVE");
        w.ref("I-PDU-REF", "I-SIGNAL-I-PDU", "/Pdus/Pdu" + n + "_dyn" + std::to_string(a));
        w.leaf("INITIAL-DYNAMIC-PART", a == 0 ? "true" : "false");
        w.leaf("SELECTOR-FIELD-CODE", std::to_string(a + 1));
        w.close("DYNAMIC-PART-ALTERNATIVE");
      }
      w.close("DYNAMIC-PART-ALTERNATIVES");
      w.close("DYNAMIC-PART");
      w.close("DYNAMIC-PARTS");
      w.leaf("SELECTOR-FIELD-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-LAST");
      w.leaf("SELECTOR-FIELD-LENGTH", "8");
      w.leaf("SELECTOR-FIELD-START-POSITION", "0");
      w.open("STATIC-PARTS");
      w.open("STATIC-PART");
      w.ref("I-PDU-REF", "I-SIGNAL-I-PDU", "/Pdus/Pdu" + n + "_static");
      w.close("STATIC-PART");
      w.close("STATIC-PARTS");
      w.close("MULTIPLEXED-I-PDU");
      // The parts are siblings of the multiplexed PDU, so they are written after it is closed,
      // under the names it refers to. Signals 1 to 3 are static, 4 and 5 belong to the first
      // alternative, 6 and 7 to the second. Signal 0 is still defined in the Signals package but
      // mapped by no PDU, so ten frames give 80 I-signals and 79 mappings.
      signal_pdu("Pdu" + n + "_static", k, 1, 3, 4);
      signal_pdu("Pdu" + n + "_dyn0", k, 4, 2, 4);
      signal_pdu("Pdu" + n + "_dyn1", k, 6, 2, 4);
    }
    flush(false);
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");

  // I-signals and system signals.
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "Signals");
  w.open("ELEMENTS");
  for (std::size_t k = 0; k < frames; ++k) {
    for (std::size_t j = 0; j < kSignalsPerFrame; ++j) {
      const std::string s = "Sig" + std::to_string(k) + "_" + std::to_string(j);
      // Picks length, base type and computation method together, and the number is also that of
      // the method. Sig4_1 is kind 5: one bit long, with Cm5, whose upper limit is 1. Kind 4
      // refers to no method.
      const std::size_t kind = (k + j) % 6;
      w.open("I-SIGNAL", true);
      w.leaf("SHORT-NAME", s);
      w.leaf("DATA-TYPE-POLICY", "LEGACY");
      w.leaf("LENGTH", kind == 5 ? "1" : "8");
      w.open("NETWORK-REPRESENTATION-PROPS");
      w.open("SW-DATA-DEF-PROPS-VARIANTS");
      w.open("SW-DATA-DEF-PROPS-CONDITIONAL");
      w.ref("BASE-TYPE-REF", "SW-BASE-TYPE", kind == 2 ? "/BaseTypes/sint8" : "/BaseTypes/uint8");
      if (kind != 4) w.ref("COMPU-METHOD-REF", "COMPU-METHOD", "/CompuMethods/Cm" + std::to_string(kind));
      w.close("SW-DATA-DEF-PROPS-CONDITIONAL");
      w.close("SW-DATA-DEF-PROPS-VARIANTS");
      w.close("NETWORK-REPRESENTATION-PROPS");
      w.ref("SYSTEM-SIGNAL-REF", "SYSTEM-SIGNAL", "/Signals/" + s + "_sys");
      w.close("I-SIGNAL");
      w.open("SYSTEM-SIGNAL", true);
      w.leaf("SHORT-NAME", s + "_sys");
      if (j % 2 == 0) {
        w.open("DESC");
        w.indent();
        w.text += "<L-2 L=\"FOR-ALL\">Signal " + s + "</L-2>\n";
        w.indent();
        // A CDATA section in the middle of the text: a reader has to join three stretches to get
        // "The Sig0_0 signal".
        w.text += "<L-2 L=\"EN\">The <![CDATA[" + s + "]]> signal</L-2>\n";
        w.close("DESC");
      }
      w.leaf("DYNAMIC-LENGTH", "false");
      w.close("SYSTEM-SIGNAL");
    }
    flush(false);
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");

  // The shared definitions: computation methods, units, base types.
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "CompuMethods");
  w.open("ELEMENTS");
  for (std::size_t m = 0; m < 6; ++m) {
    w.open("COMPU-METHOD", true);
    w.leaf("SHORT-NAME", "Cm" + std::to_string(m));
    const bool table = m == 3;
    w.leaf("CATEGORY", table ? "TEXTTABLE" : "LINEAR");
    if (m == 1) w.ref("UNIT-REF", "UNIT", "/Units/kmh");
    if (m == 2) w.ref("UNIT-REF", "UNIT", "/Units/degC");
    w.open("COMPU-INTERNAL-TO-PHYS");
    w.open("COMPU-SCALES");
    if (table) {
      for (std::size_t v = 0; v < 3; ++v) {
        w.open("COMPU-SCALE");
        w.leaf("LOWER-LIMIT", std::to_string(v));
        // Equal limits make each row match a single raw value: 0 Off, 1 On, 2 Error. The signals
        // using the table are 8 bits long, so raw values from 3 up have no text.
        w.leaf("UPPER-LIMIT", std::to_string(v));
        w.open("COMPU-CONST");
        w.leaf("VT", v == 0 ? "Off" : v == 1 ? "On" : "Error");
        w.close("COMPU-CONST");
        w.close("COMPU-SCALE");
      }
    } else {
      w.open("COMPU-SCALE");
      w.leaf("LOWER-LIMIT", "0");
      w.leaf("UPPER-LIMIT", m == 5 ? "1" : "255");
      w.open("COMPU-RATIONAL-COEFFS");
      w.open("COMPU-NUMERATOR");
      // Coefficients come in rising powers of the raw value, numerator over denominator. Cm1 is
      // 0.5 * raw, so 100 reads as 50 km/h; Cm2 is (raw - 40) / 2, so 100 reads as 30 degrees.
      w.leaf("V", m == 2 ? "-40" : "0");
      w.leaf("V", m == 1 ? "0.5" : m == 2 ? "1" : "1");
      w.close("COMPU-NUMERATOR");
      w.open("COMPU-DENOMINATOR");
      w.leaf("V", m == 2 ? "2" : "1");
      w.close("COMPU-DENOMINATOR");
      w.close("COMPU-RATIONAL-COEFFS");
      w.close("COMPU-SCALE");
    }
    w.close("COMPU-SCALES");
    w.close("COMPU-INTERNAL-TO-PHYS");
    w.close("COMPU-METHOD");
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "Units");
  w.open("ELEMENTS");
  for (const char* u : {"kmh", "degC"}) {
    w.open("UNIT", true);
    w.leaf("SHORT-NAME", u);
    // The degree sign as its two UTF-8 bytes, as the XML declaration promises. The literal is
    // split because C is a hex digit and would otherwise be read as part of the escape.
    w.leaf("DISPLAY-NAME", std::string(u) == "kmh" ? "km/h" : "\xC2\xB0" "C");
    w.close("UNIT");
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");
  w.open("AR-PACKAGE", true);
  w.leaf("SHORT-NAME", "BaseTypes");
  w.open("ELEMENTS");
  for (const char* t : {"uint8", "sint8"}) {
    w.open("SW-BASE-TYPE", true);
    w.leaf("SHORT-NAME", t);
    w.leaf("CATEGORY", "FIXED_LENGTH");
    w.leaf("BASE-TYPE-SIZE", "8");
    // Both base types are 8 bits wide; the encoding, two's complement or none, is what tells
    // signed from unsigned.
    w.leaf("BASE-TYPE-ENCODING", std::string(t) == "sint8" ? "2C" : "NONE");
    w.close("SW-BASE-TYPE");
  }
  w.close("ELEMENTS");
  w.close("AR-PACKAGE");

  w.close("AR-PACKAGES");
  w.text += "</AUTOSAR>\n";
  // Forced, since the rest is usually below the limit. There is always something to send, at least
  // the end tag.
  flush(true);
}

// The whole document as one text.
inline std::string document(std::size_t frames) {
  std::string out;
  // Appending copies each piece before the writer clears its buffer. The result holds the whole
  // document in memory, unlike a streaming sink.
  write_document(frames, [&](const std::string& piece) { out += piece; });
  return out;
}

}  // namespace testkit::arxml_generated
