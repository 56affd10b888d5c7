#pragma once
// Small builders for record objects in tests.

#include <initializer_list>
#include <string>

#include "grobuf/codec.hpp"
#include "grobuf/hash.hpp"
#include "grobuf/records.hpp"

namespace grobuf_test {

namespace gc = grobuf::codec;

inline gc::Member m(grobuf::hash::MemberName name, gc::GroValue v) {
  return {grobuf::hash::member_hash(name), std::move(v)};
}
inline gc::GroValue obj(std::initializer_list<gc::Member> members) { return gc::Object{members}; }
inline gc::GroValue en(grobuf::hash::MemberName name) { return gc::Enum{grobuf::hash::member_hash(name)}; }
inline gc::GroValue str(std::u16string s) { return gc::String{std::move(s)}; }
inline gc::GroValue dict(std::initializer_list<gc::Pair> pairs) { return gc::Dictionary{pairs}; }

// Hex bytes of a value, for comparing written forms with readable failures.
inline std::string hex(const gc::GroValue& v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (auto b : gc::to_bytes(v)) {
    s += digits[b >> 4];
    s += digits[b & 15];
    s += ' ';
  }
  return s;
}

}  // namespace grobuf_test
