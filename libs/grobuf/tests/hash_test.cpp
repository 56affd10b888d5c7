#include "grobuf/hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace gh = grobuf::hash;

namespace {

std::uint64_t cell(std::size_t row, std::size_t column) {
  return gh::name_hash_table()[row * gh::kTableColumns + column];
}

std::uint64_t h(std::string_view name) {
  auto r = gh::hash_name(name);
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(0);
}

TEST(NameHashTable, CheckValues) {
  EXPECT_EQ(cell(0, 0), 0x3437431481828276u);
  EXPECT_EQ(cell(0, 1), 0xA22B327A7C0AD644u);
  EXPECT_EQ(cell(1, 0), 0xEC7101FCEB8043CDu);
  EXPECT_EQ(cell(1999, 255), 0xF201C7B17158FE97u);
}

TEST(HashName, CheckValues) {
  EXPECT_EQ(h("A"), 0x3018B561E8E4AD59u);
  EXPECT_EQ(h("Name"), 0xE49DB14B9D258D14u);
  EXPECT_EQ(h("FileName"), 0x01AF11749E706091u);
  EXPECT_EQ(gh::member_hash("FileName"), 0x01AF11749E706091u);
}

TEST(HashName, EmptyNameIsZero) { EXPECT_EQ(h(""), 0u); }

TEST(HashName, DependsOnPosition) {
  EXPECT_NE(h("AB"), h("BA"));
  // "A" at position 1 uses rows 2 and 3.
  EXPECT_EQ(h("AA") ^ h("A"), cell(2, 'A') ^ cell(3, 0));
}

TEST(HashName, NonBmpCharacterCountsAsSurrogatePair) {
  // U+1F600 is D83D DE00 in UTF-16.
  const std::uint64_t expected =
      cell(0, 0x3D) ^ cell(1, 0xD8) ^ cell(2, 0x00) ^ cell(3, 0xDE) ^ cell(4, 'x') ^ cell(5, 0);
  EXPECT_EQ(h("\xF0\x9F\x98\x80x"), expected);
}

TEST(HashName, TwoByteCharacterUsesHighByteRow) {
  // U+00E9 and U+0100: the high byte selects within the odd row.
  EXPECT_EQ(h("\xC3\xA9"), cell(0, 0xE9) ^ cell(1, 0x00));
  EXPECT_EQ(h("\xC4\x80"), cell(0, 0x00) ^ cell(1, 0x01));
}

TEST(HashName, LongestNameUsesLastRows) {
  std::string name(gh::kMaxNameUnits, 'A');
  std::uint64_t expected = 0;
  for (std::size_t j = 0; j < gh::kMaxNameUnits; ++j) expected ^= cell(2 * j, 'A') ^ cell(2 * j + 1, 0);
  EXPECT_EQ(h(name), expected);
}

TEST(HashName, TooLongNameIsAnError) {
  const std::vector<std::string> names = {
      std::string(gh::kMaxNameUnits + 1, 'A'),
      // 500 surrogate pairs are 1000 units; one more ASCII letter is 1001.
      [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "\xF0\x9F\x98\x80";
        return s + "x";
      }(),
  };
  for (const auto& name : names) {
    auto r = gh::hash_name(name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "GroBuf cannot hash names longer than 1000 code units");
  }
}

TEST(HashName, ConcurrentFirstCallsAgree) {
  std::vector<std::uint64_t> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = gh::hash_name("Name").value_or(0); });
  }
  for (auto& t : threads) t.join();
  for (auto r : results) EXPECT_EQ(r, 0xE49DB14B9D258D14u);
}

}  // namespace
