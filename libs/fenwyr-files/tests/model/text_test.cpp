#include "fenwyr_files/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fenwyr_files::text::compare_word_order;

TEST(WordOrder, SortsLikeAPersonExpects) {
  const std::vector<std::string> expected = {"key1", "Key1", "Key10", "Key-2", "Key2"};
  std::vector<std::string> shuffled = {"Key2", "Key10", "Key1", "Key-2", "key1"};
  std::stable_sort(shuffled.begin(), shuffled.end(),
                   [](const std::string& a, const std::string& b) { return compare_word_order(a, b) < 0; });
  EXPECT_EQ(shuffled, expected);
}

TEST(WordOrder, Pairs) {
  const struct {
    const char* a;
    const char* b;
    std::strong_ordering want;
  } cases[] = {
      {"", "", std::strong_ordering::equal},
      {"a", "a", std::strong_ordering::equal},
      {"", "a", std::strong_ordering::less},               // prefix first
      {"ab", "abc", std::strong_ordering::less},
      {"a", "B", std::strong_ordering::less},              // letters without case
      {"b", "A", std::strong_ordering::greater},
      {"a", "A", std::strong_ordering::less},              // lower case first
      {"_", "0", std::strong_ordering::less},              // punctuation before digits
      {"9", "a", std::strong_ordering::less},              // digits before letters
      {"z", "\u00E4", std::strong_ordering::less},         // letters before other scripts
      {"\u00E4", "\u00C4", std::strong_ordering::less},    // lower case first there too
      {"\u00C4b", "\u00E4c", std::strong_ordering::less},  // but the letters decide first
      {"co-op", "coop", std::strong_ordering::less},       // hyphen ignored, then the bytes
      {"it's", "its", std::strong_ordering::less},
      {"its", "it's", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_word_order(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}

}  // namespace
