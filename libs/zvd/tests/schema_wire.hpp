#pragma once
// Test helper: the number of bytes a value takes in a block's binary
// payload, so tests can check the schema's layouts against known sizes.

#include <cstddef>

#include "zvd/blocks.hpp"

namespace zvd_test {

inline std::size_t wire_size(const zvd::blocks::PropValue& v) {
  namespace zb = zvd::blocks;
  switch (v.tag()) {
    case zb::Tag::U8:
    case zb::Tag::Bool:
    case zb::Tag::Enum: return 1;
    case zb::Tag::U16: return 2;
    case zb::Tag::U32:
    case zb::Tag::I32:
    case zb::Tag::F32:
    case zb::Tag::Ipv4: return 4;
    case zb::Tag::F64: return 8;
    case zb::Tag::Guid: return 16;
    case zb::Tag::Text: return zb::wire_text(*v.get_if<std::string>()).size();
    case zb::Tag::List: {
      std::size_t n = 0;
      for (const auto& item : *v.get_if<zb::ValueList>()) n += wire_size(item);
      return n;
    }
    case zb::Tag::TextList: {
      std::size_t n = 0;
      for (const auto& t : *v.get_if<zb::TextList>()) n += zb::wire_text(t).size();
      return n;
    }
  }
  return 0;
}

inline std::size_t payload_size(const zvd::blocks::PropertyList& list) {
  std::size_t n = 0;
  for (const auto& p : list) n += wire_size(p.value);
  return n;
}

}  // namespace zvd_test
