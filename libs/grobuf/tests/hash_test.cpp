#include "grobuf/hash.hpp"

#include <gtest/gtest.h>

#include <array>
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

// ---------------------------------------------------------------------------
// Remembered hashes

using gh::MemberName;
using gh::detail::NameHashMemo;

constexpr std::array<char, gh::kMaxNameUnits> kLongest = [] {
  std::array<char, gh::kMaxNameUnits> a{};
  a.fill('Q');
  return a;
}();
constexpr std::string_view kSerialized = "FileNameSerialized";

TEST(MemberHash, EqualsTheComputedHashEveryTime) {
  // Empty, ASCII, two- and three-byte characters, a surrogate pair, a name
  // and a prefix of it at the same address, and the longest name allowed.
  const MemberName names[] = {"",
                              "Name",
                              "haldora-rs:ImportWarnings",
                              "Gr\xC3\xB6\xC3\x9F" "e",
                              "\xE2\x82\xAC",
                              "\xF0\x9F\x98\x80x",
                              MemberName(kSerialized),
                              MemberName(kSerialized.substr(0, 8)),
                              MemberName(std::string_view(kLongest.data(), kLongest.size()))};
  static_assert(MemberName(kSerialized).text().data() == MemberName(kSerialized.substr(0, 8)).text().data());
  for (int round = 0; round < 3; ++round) {
    for (const MemberName& name : names) EXPECT_EQ(gh::member_hash(name), h(name.text())) << name.text();
  }
  EXPECT_EQ(gh::member_hash(MemberName(kSerialized.substr(0, 8))), 0x01AF11749E706091u);  // "FileName"
  EXPECT_NE(gh::member_hash(MemberName(kSerialized)), gh::member_hash(MemberName(kSerialized.substr(0, 8))));
}

TEST(NameHashMemo, NamesSharingAKeyKeepTheirOwnHashes) {
  // All under one key: they compete for the same slots and are told apart
  // by their texts alone.
  NameHashMemo memo(8);
  const std::vector<std::string> names = {"Alpha", "Beta", "Gamma", "Alph", "Alphb", ""};
  constexpr std::uint64_t kKey = 12345;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = round == 1 ? names[names.size() - 1 - i] : names[i];
      auto r = memo.hash(name, kKey);
      ASSERT_TRUE(r) << name;
      EXPECT_EQ(*r, h(name)) << name;
    }
  }
  EXPECT_EQ(memo.size(), names.size());
}

TEST(NameHashMemo, MemberNamesAtOneAddressAreToldApartByLength) {
  // A name and its prefix share an address; with one slot the second looks
  // at the entry of the first.
  constexpr MemberName full(kSerialized);
  constexpr MemberName prefix(kSerialized.substr(0, 8));
  for (const bool full_first : {true, false}) {
    NameHashMemo memo(1);
    const MemberName& a = full_first ? full : prefix;
    const MemberName& b = full_first ? prefix : full;
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(memo.hash(a), h(a.text()));
      EXPECT_EQ(memo.hash(b), h(b.text()));
    }
    // A runtime copy of the remembered text finds the entry by content.
    const std::string copy(a.text());
    EXPECT_EQ(memo.hash(copy, a.key()).value_or(0), h(a.text()));
    EXPECT_EQ(memo.size(), 1u);
  }
}

TEST(NameHashMemo, CrowdedSlotsStillGiveTheRightHash) {
  // Two slots for nine names under one key, and more names under keys that
  // select the same first slot: whatever is not remembered is computed.
  NameHashMemo memo(2);
  ASSERT_EQ(memo.slot_count(), 2u);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 9; ++i) {
      const std::string name = "Member" + std::to_string(i);
      EXPECT_EQ(memo.hash(name, 7).value_or(0), h(name)) << name;
      EXPECT_EQ(memo.hash(name, gh::name_key(name)).value_or(0), h(name)) << name;
    }
  }
  EXPECT_EQ(memo.size(), 2u);
}

TEST(NameHashMemo, TextChangedInPlaceIsHashedAnew) {
  // A runtime text is compared by content, never by where it lives.
  NameHashMemo memo(16);
  std::string buffer = "Name";
  const std::uint64_t key = gh::name_key(buffer);
  EXPECT_EQ(memo.hash(buffer, key).value_or(0), h("Name"));
  buffer[3] = 'a';
  EXPECT_EQ(memo.hash(buffer, key).value_or(0), h("Nama"));
  EXPECT_EQ(memo.hash(buffer, gh::name_key(buffer)).value_or(0), h("Nama"));
}

TEST(NameHashMemo, NameTooLongIsAnErrorAndNotRemembered) {
  NameHashMemo memo(16);
  const std::string name(gh::kMaxNameUnits + 1, 'A');
  auto r = memo.hash(name, gh::name_key(name));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "GroBuf cannot hash names longer than 1000 code units");
  EXPECT_EQ(memo.size(), 0u);
}

TEST(NameHashMemo, ConcurrentLookupsAgree) {
  // Threads fill and read one small memo at once, many names under shared
  // keys, so slots are claimed concurrently by the same and by other names.
  NameHashMemo memo(32);
  std::vector<std::string> names;
  std::vector<std::uint64_t> expected;
  for (int i = 0; i < 64; ++i) {
    names.push_back("Signal_" + std::to_string(i));
    expected.push_back(h(names.back()));
  }
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          const std::size_t j = (i + t * 7) % names.size();
          if (memo.hash(names[j], j % 5).value_or(0) != expected[j]) ++wrong[t];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_LE(memo.size(), memo.slot_count());
}

}  // namespace
