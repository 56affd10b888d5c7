/*
 * Checks the compact-protocol encoder against byte sequences written out by hand. Each case fills
 * one top-level struct through a CompactWriter that appends to a string, and the loop closes that
 * struct before comparing, so every expected list ends in the stop byte 0x00. Varint and zigzag
 * coding are also tested alone at the edges of their ranges.
 */
#include "fenwyr_files/thrift_compact.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fenwyr_files::thrift {
namespace {

// Going through unsigned char keeps 0xFF at 255 where plain char is signed, so it can match the
// expected ints.
std::vector<int> bytes(const std::string& s) {
  std::vector<int> out;
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}

struct Case {
  const char* name;
  std::function<void(CompactWriter&)> body;
  std::vector<int> expected;
};

TEST(ThriftCompact, EncodesFieldsAsTheProtocolDefines) {
  const std::vector<Case> cases = {
      {"short delta i32", [](CompactWriter& w) { w.field_i32(1, 3); }, {0x15, 0x06, 0x00}},
      {"negative i32 is zigzag", [](CompactWriter& w) { w.field_i32(2, -1); }, {0x25, 0x01, 0x00}},
      {"i64 spans several bytes", [](CompactWriter& w) { w.field_i64(3, 300); }, {0x36, 0xD8, 0x04, 0x00}},
      {"i64 minimum", [](CompactWriter& w) { w.field_i64(1, INT64_MIN); },
       {0x16, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}},
      {"delta over 15 uses the long form", [](CompactWriter& w) { w.field_i32(1, 0); w.field_i32(17, 1); },
       {0x15, 0x00, 0x05, 0x22, 0x02, 0x00}},
      {"a smaller id than the last uses the long form", [](CompactWriter& w) { w.field_i32(5, 0); w.field_i32(2, 0); },
       {0x55, 0x00, 0x05, 0x04, 0x00, 0x00}},
      {"i16 field", [](CompactWriter& w) { w.field_i16(7, -2); }, {0x74, 0x03, 0x00}},
      {"booleans live in the type nibble", [](CompactWriter& w) { w.field_bool(1, true); w.field_bool(2, false); },
       {0x11, 0x12, 0x00}},
      {"binary has a varint length", [](CompactWriter& w) { w.field_binary(4, "ab"); }, {0x48, 0x02, 'a', 'b', 0x00}},
      {"nested struct restarts field ids",
       [](CompactWriter& w) {
         // The inner struct counts ids from zero again, so its field 1 has the header 0x15. After
         // end_struct the outer count resumes at 4, and field 5 is once more a delta of 1.
         w.field_i32(3, 0);
         w.begin_struct_field(4);
         w.field_i32(1, 1);
         w.end_struct();
         w.field_i32(5, 2);
       },
       {0x35, 0x00, 0x1C, 0x15, 0x02, 0x00, 0x15, 0x04, 0x00}},
      {"short list header",
       [](CompactWriter& w) {
         // 0x29 is delta 2 with the list type, and 0x25 packs size 2 with element type 5. Elements
         // follow without headers.
         w.begin_list_field(2, CompactType::I32, 2);
         w.element_i32(0);
         w.element_i32(3);
       },
       {0x29, 0x25, 0x00, 0x06, 0x00}},
      {"list of fifteen uses the long size",
       [](CompactWriter& w) {
         // Fifteen is the smallest size that no longer fits the short form: 0xF8 marks the long
         // form and 0x0F holds the size.
         w.begin_list_field(1, CompactType::Binary, 15);
         for (int i = 0; i < 15; ++i) w.element_binary("");
       },
       {0x19, 0xF8, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}},
      {"struct elements of a list",
       [](CompactWriter& w) {
         w.begin_list_field(1, CompactType::Struct, 1);
         w.begin_struct_element();
         w.field_i32(4, 1);
         w.end_struct();
         w.field_i32(2, 1);
       },
       {0x19, 0x1C, 0x45, 0x02, 0x00, 0x15, 0x02, 0x00}},
  };
  for (const Case& c : cases) {
    std::string out;
    CompactWriter w(out);
    c.body(w);
    // Ends the top-level struct, which no case closes itself, and must bring the depth back to
    // zero.
    w.end_struct();
    EXPECT_EQ(bytes(out), c.expected) << c.name;
    EXPECT_EQ(w.depth(), 0u) << c.name;
  }
}

TEST(ThriftCompact, VarintAndZigzag) {
  std::string out;
  append_varint(out, 0);
  append_varint(out, 127);
  append_varint(out, 128);
  // 64 bits need ten bytes: nine carry 63 bits and the last holds the remaining one.
  append_varint(out, UINT64_MAX);
  EXPECT_EQ(bytes(out), (std::vector<int>{0x00, 0x7F, 0x80, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0x01}));
  EXPECT_EQ(zigzag(0), 0u);
  EXPECT_EQ(zigzag(-1), 1u);
  EXPECT_EQ(zigzag(1), 2u);
  EXPECT_EQ(zigzag(INT64_MAX), UINT64_MAX - 1);
  // The smallest value takes the largest code, so the whole signed range fits without overflow.
  EXPECT_EQ(zigzag(INT64_MIN), UINT64_MAX);
}

}  // namespace
}  // namespace fenwyr_files::thrift
