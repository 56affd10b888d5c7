#pragma once
// Builders and checks shared by the tests of the stored records.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "../record_helpers.hpp"

namespace grobuf_test {

inline gc::GroValue arr(std::initializer_list<gc::GroValue> items) { return gc::Array{items}; }

// The member of an Object value (fails the test when it is missing).
inline const gc::GroValue& member_of(const gc::GroValue& object, grobuf::hash::MemberName name) {
  const gc::GroValue* v = grobuf::records::find_member(*object.get<gc::Object>(), name);
  EXPECT_NE(v, nullptr) << name.text();
  static const gc::GroValue kEmpty;
  return v != nullptr ? *v : kEmpty;
}
inline bool has_member(const gc::GroValue& object, grobuf::hash::MemberName name) {
  return grobuf::records::find_member(*object.get<gc::Object>(), name) != nullptr;
}

// The last member of that name, for editing fixtures (fails the test when it
// is missing).
inline gc::GroValue& edit_member(gc::GroValue& object, std::string_view name) {
  auto& members = object.get<gc::Object>()->members;
  const std::uint64_t h = *grobuf::hash::hash_name(name);
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->hash == h) return it->value;
  }
  ADD_FAILURE() << "no member " << name;
  static gc::GroValue none;
  return none;
}

// The value after a trip through its bytes.
inline gc::GroValue through_bytes(const gc::GroValue& v) {
  auto decoded = gc::from_bytes(gc::to_bytes(v));
  EXPECT_TRUE(decoded) << decoded.error().text();
  return decoded ? *decoded : gc::GroValue{};
}

// Stores the fixture as bytes, decodes them, reads the record, writes it back
// over the decoded value, and expects the very same bytes.
template <class Read, class Write>
void expect_byte_exact_rewrite(const gc::GroValue& fixture, Read read, Write write) {
  const std::vector<std::uint8_t> stored = gc::to_bytes(fixture);
  auto decoded = gc::from_bytes(stored);
  ASSERT_TRUE(decoded) << decoded.error().text();
  auto record = read(*decoded);
  ASSERT_TRUE(record) << record.error().text();
  const std::vector<std::uint8_t> again = gc::to_bytes(write(*record, &*decoded));
  EXPECT_EQ(again, stored) << "written: " << hex(write(*record, &*decoded)) << "\nstored:  " << hex(fixture);
}

}  // namespace grobuf_test
