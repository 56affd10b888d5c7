#pragma once
// Equality of configurations for the round-trip harnesses: what was read,
// written and read again must hold the same blocks with the same values.
// Floats are equal when equal or both NaN (a NaN is still a NaN after a round
// trip, though never equal to itself). Two forms lose by design, and the
// options say so: the binary form writes a text one byte per UTF-16 unit
// with "?" for every unit outside ASCII; the XML form drops the characters
// XML 1.0 cannot hold (a text's size follows it) and writes only the
// elements its schema knows, so elements read beside them are not written.
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "zvd/blocks.hpp"

namespace config_equal {

struct Options {
  bool wire_texts = false;  // compare texts as the binary form holds them
  bool xml_texts = false;   // compare texts as XML 1.0 holds them, not their sizes
  bool extras = true;       // compare the elements the schema does not know
};

// A text as an XML 1.0 document gives it back: characters XML cannot hold
// (control characters) are gone, and every line end is a line feed.
inline std::string xml_text(const std::string& t) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '\r') {
      out += '\n';
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else if (c >= 0x20 || c == '\t' || c == '\n') {
      // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
      if (c == 0xEF && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(t[i + 2]) & 0xFE) == 0xBE) {
        i += 2;
        continue;
      }
      out += static_cast<char>(c);
    }
  }
  return out;
}

template <class F>
bool same_float(F a, F b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

inline bool same_text(const std::string& a, const std::string& b, const Options& o) {
  if (o.wire_texts) return zvd::blocks::wire_text(a) == zvd::blocks::wire_text(b);
  if (o.xml_texts) return xml_text(a) == xml_text(b);
  return a == b;
}

// Whether the property at `index` holds the size of a scalar text.
inline bool is_text_size(const zvd::blocks::PropertyList& list, std::size_t index) {
  for (const auto& p : list) {
    if (p.mode == zvd::blocks::Mode::Scalar && p.kind == zvd::blocks::kText &&
        p.count.kind == zvd::blocks::CountRef::Kind::Property && p.count.value == index) {
      return true;
    }
  }
  return false;
}

template <class T, class Eq>
bool same_list(const std::vector<T>& a, const std::vector<T>& b, Eq eq) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}

inline bool same_value(const zvd::blocks::PropValue& a, const zvd::blocks::PropValue& b, const Options& o) {
  namespace zb = zvd::blocks;
  if (a.data.index() != b.data.index()) return false;
  if (const auto* x = a.get_if<float>()) return same_float(*x, *b.get_if<float>());
  if (const auto* x = a.get_if<double>()) return same_float(*x, *b.get_if<double>());
  if (const auto* x = a.get_if<std::string>()) return same_text(*x, *b.get_if<std::string>(), o);
  if (const auto* x = a.get_if<zb::TextList>()) {
    return same_list(*x, *b.get_if<zb::TextList>(),
                     [&](const std::string& p, const std::string& q) { return same_text(p, q, o); });
  }
  if (const auto* x = a.get_if<zb::ValueList>()) {
    return same_list(*x, *b.get_if<zb::ValueList>(),
                     [&](const zb::PropValue& p, const zb::PropValue& q) { return same_value(p, q, o); });
  }
  return a == b;
}

inline bool same_props(const zvd::blocks::PropertyList& a, const zvd::blocks::PropertyList& b,
                       const Options& o = {}) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name) return false;
    if (o.xml_texts && is_text_size(a, i)) continue;
    if (!same_value(a[i].value, b[i].value, o)) return false;
  }
  return true;
}

inline bool same_block(const zvd::blocks::ConfigBlock& a, const zvd::blocks::ConfigBlock& b,
                       const Options& o = {}) {
  return a.kind == b.kind && a.version == b.version && a.uid == b.uid && same_props(a.props, b.props, o) &&
         (!o.extras || same_props(a.extra, b.extra, o));
}

inline bool same_slot(const std::optional<zvd::blocks::ConfigBlock>& a,
                      const std::optional<zvd::blocks::ConfigBlock>& b, const Options& o) {
  return a.has_value() == b.has_value() && (!a || same_block(*a, *b, o));
}

inline bool same_config(const zvd::blocks::ZvdConfig& a, const zvd::blocks::ZvdConfig& b, const Options& o = {}) {
  if (!same_block(a.config_block, b.config_block, o) || !same_slot(a.ftp, b.ftp, o) ||
      !same_slot(a.mobile, b.mobile, o) || !same_slot(a.s3, b.s3, o) || !same_slot(a.wifi, b.wifi, o) ||
      a.blocks().size() != b.blocks().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.blocks().size(); ++i) {
    if (!same_block(a.blocks()[i], b.blocks()[i], o)) return false;
  }
  return true;
}

}  // namespace config_equal
