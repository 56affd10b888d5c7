// Element tree serialisation and escaping of the configuration XML writer,
// and the block-kind names both directions use.

#include <zvd/xml.hpp>

#include <array>

namespace zvd::xml {

namespace {

// The position is the kind number: 0 is "Unknown", 2 is "CANInterface". Inserting or reordering
// entries would change what every later number means. Names must differ by more than case, or
// kind_from_name would find only the first.
constexpr std::array<std::string_view, 48> kKindNames = {
    "Unknown",        "Config",           "CANInterface",       "CANMessage",
    "CANSignal",      "Constant",         "Counter",            "Arithmetic",
    "Rational_Formula", "Condition",      "ADC",                "Switch",
    "Custom",         "SDInterface",      "SDMessage",          "CANError",
    "USBInterface",   "USBMessage",       "Trigger",            "VariableAggregation",
    "Timer",          "Digital_Input",    "Digital_Output",     "J1939DM",
    "Accelerometer",  "Gyro",             "GNSSInterface",      "GNSSMessage",
    "INTERNAL_PARAMETER", "Config_Ftp",   "Config_Mobile",      "LED",
    "LINInterface",   "LINMessage",       "CONFIG_S3",          "DAQFILE",
    "DAQ",            "DAQITEM",          "TC",                 "LINSignal",
    "Config_WiFi",    "UDS",              "Relational_Operator", "Orientation",
    "IMU_Configuration", "XCP",           "SIGNAL_OPERATOR",    "SIGNAL_FILTER",
};

// Folds A to Z only, independent of the locale; all other bytes must match exactly.
bool iequal_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  // The caller guarantees i < s.size(). cp is meaningful only when the result is not 0.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
  // within s.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9, cp goes from 0x03 to 0xC0 | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms, for example E0 80 80, which decodes to 0 although three bytes must
  // reach 0x800. Surrogates and values past 0x10FFFF are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Characters XML 1.0 allows in a document.
bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

// A number past the table gives an empty name rather than an error, and element_name passes that
// on as an empty string.
std::string_view kind_name(std::uint16_t kind) {
  return kind < kKindNames.size() ? kKindNames[kind] : std::string_view();
}

// Upper-cases the table name, so "Rational_Formula" becomes "RATIONAL_FORMULA". kind_from_name
// ignores case and therefore maps it back.
std::string element_name(std::uint16_t kind) {
  std::string s(kind_name(kind));
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// "Unknown" yields 0, which is a found kind; only a name outside the table yields nullopt.
std::optional<std::uint16_t> kind_from_name(std::string_view name) {
  for (std::size_t k = 0; k < kKindNames.size(); ++k) {
    if (iequal_ascii(kKindNames[k], name)) return static_cast<std::uint16_t>(k);
  }
  return std::nullopt;
}

std::string escape_xml(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_sequence(text, i, cp);
    if (n == 0) {
      // A byte that starts no valid UTF-8 character would make the document
      // unreadable; it stands for one unknown character.
      out += "\xEF\xBF\xBD";
      // Advancing one byte lets the next byte be judged afresh: E2 82 41 gives two replacement
      // characters and then "A", so the valid letter is not lost.
      ++i;
      continue;
    }
    // The first byte is enough for the tests below, since a multi-byte character starts at 0xC2 or
    // higher and matches none of them.
    const char c = text[i];
    if (!xml_char(cp)) {
      // Control characters (for example the NUL padding of a fixed-size name)
      // cannot appear in XML 1.0, not even as references: they are dropped.
      i += n;
      continue;
    }
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (attribute && c == '\t') {
      // An XML parser turns a literal tab or line break in an attribute into a space; written as a
      // reference, it survives reading.
      out += "&#x9;";
    } else if (attribute && c == '\n') {
      out += "&#xA;";
    } else if (attribute && c == '\r') {
      out += "&#xD;";
    } else if (!attribute && c == '\r') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise produce a second line end. Lone CR,
      // lone LF and the pair all become one CR LF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (!attribute && c == '\n') {
      out += "\r\n";
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

// Appends to out and recurses one level per depth, indenting by two spaces each. Names are written
// unescaped, so they must already be valid XML names.
void serialize_element(const XmlElement& e, std::string& out, std::size_t depth) {
  const std::string indent(2 * depth, ' ');
  out += indent;
  out += '<';
  out += e.name;
  for (const auto& [name, value] : e.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    out += escape_xml(value, true);
    out += '"';
  }
  // Children take precedence: an element that has both children and text loses its text.
  if (!e.children.empty()) {
    out += ">\r\n";
    for (const XmlElement& c : e.children) serialize_element(c, out, depth + 1);
    out += indent;
    out += "</";
    out += e.name;
    out += ">\r\n";
  } else if (e.text) {
    // No line break or indent may be added around the text, as it would become part of the value.
    // Text that is present but empty gives a start and end tag, while absent text gives the " />"
    // form.
    out += '>';
    out += escape_xml(*e.text, false);
    out += "</";
    out += e.name;
    out += ">\r\n";
  } else {
    out += " />\r\n";
  }
}

}  // namespace zvd::xml
