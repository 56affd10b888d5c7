/*
 * Drives generate_password with scripted 32-bit draws, so that the words, the number and the count
 * of draws can be predicted exactly, then runs it on the default source, where just the shape of
 * the result can be checked. Draws feeds the scripted values and counts the requests, rejected and
 * failed ones included. A last test checks the word table itself, because the shape checks rely on
 * its word lengths and letters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "editors/cloud/account_password.hpp"

namespace account_password_test {

using haldora::editors::cloud::RandomSource;
using haldora::editors::cloud::account_password::generate_password;
using haldora::editors::cloud::account_password::PASSWORD_WORDS;

// Hands out the given 32-bit values, little-endian, one per 4-byte draw;
// fails once they run out.
struct Draws {
  std::deque<std::uint32_t> values;
  int calls = 0;
  // The returned callable captures this, so the Draws object must stay alive and in place while
  // the source is used.
  RandomSource source() {
    return [this](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
      // Counted before the failure check, so a refused draw counts too.
      ++calls;
      if (out.size() != 4 || values.empty()) return std::unexpected(std::string("getrandom: no entropy"));
      const std::uint32_t v = values.front();
      values.pop_front();
      for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
      return {};
    };
  }
};

TEST(GeneratePassword, RejectsDrawsAboveTheLastFullRange) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> draws;
    std::string expected;
    int draws_used;
  };
  // A word is the draw modulo 1024 and the number is the draw modulo 10000. Word draws from
  // 4294966272 up are redrawn, number draws from 4294960000 up. In the first case 4294966271 gives
  // index 1023 and 4294959999 gives 9999; two rejections plus six accepted values make 8 draws.
  const std::string w0(PASSWORD_WORDS[0]), w1(PASSWORD_WORDS[1]), w2(PASSWORD_WORDS[2]), w3(PASSWORD_WORDS[3]);
  const std::string last(PASSWORD_WORDS[1023]);
  const Case cases[] = {
      {"word limit redrawn, one below is index 1023",
       {4294966272u, 4294966271u, 0, 1, 2, 3, 4294960000u, 4294959999u},
       last + "-" + w0 + "-" + w1 + "-" + w2 + "-" + w3 + "-9999",
       8},
      {"every word draw rejected once", {0xFFFFFFFFu, 1024, 0xFFFFFC00u, 1025, 0xFFFFFD00u, 2, 0xFFFFFFFEu, 3,
                                          0xFFFFFFF0u, 1027, 7},
       w0 + "-" + w1 + "-" + w2 + "-" + w3 + "-" + w3 + "-0007", 11},
      {"leading zeros kept", {0, 0, 0, 0, 0, 10000}, w0 + "-" + w0 + "-" + w0 + "-" + w0 + "-" + w0 + "-0000", 6},
      {"number from the low digits", {0, 0, 0, 0, 0, 4294959990u}, w0 + "-" + w0 + "-" + w0 + "-" + w0 + "-" + w0 + "-9990", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Draws draws{{c.draws.begin(), c.draws.end()}};
    auto password = generate_password(draws.source());
    ASSERT_TRUE(password.has_value());
    // Test words only; never a real secret.
    EXPECT_EQ(std::string(password->view()), c.expected);
    EXPECT_EQ(draws.calls, c.draws_used);
  }
}

TEST(GeneratePassword, FailsWithTheSourceTextOnAnyFailedDraw) {
  // With good = 0 the first word fails; with good = 5 all five words succeed and the number draw
  // fails.
  for (std::size_t good = 0; good < 6; ++good) {
    Draws draws;
    for (std::size_t i = 0; i < good; ++i) draws.values.push_back(static_cast<std::uint32_t>(i));
    auto password = generate_password(draws.source());
    ASSERT_FALSE(password.has_value()) << good;
    // The expected text is the generator's own, not the "getrandom" text that Draws returns.
    EXPECT_EQ(password.error(), "OS random number generator unavailable");
  }
  EXPECT_EQ(generate_password(RandomSource{}).error(), "OS random number generator unavailable");
}

TEST(GeneratePassword, SystemSourceGivesFiveWordsAndFourDigits) {
  const std::set<std::string_view> words(PASSWORD_WORDS.begin(), PASSWORD_WORDS.end());
  std::string previous;
  for (int round = 0; round < 20; ++round) {
    auto password = generate_password();
    ASSERT_TRUE(password.has_value());
    const std::string text(password->view());
    EXPECT_EQ(std::count(text.begin(), text.end(), '-'), 5);
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t dash; (dash = text.find('-', at)) != std::string::npos; at = dash + 1) {
      parts.push_back(text.substr(at, dash - at));
    }
    // The loop stops at the last dash, so the piece after it, the number, is added here.
    parts.push_back(text.substr(at));
    ASSERT_EQ(parts.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(words.contains(parts[i])) << "part " << i;
    EXPECT_EQ(parts[5].size(), 4u);
    EXPECT_TRUE(std::all_of(parts[5].begin(), parts[5].end(), [](char c) { return c >= '0' && c <= '9'; }));
    // Five words of 3 letters, five dashes and four digits make 15 + 5 + 4 = 24; with 8-letter
    // words it is 40 + 5 + 4 = 49.
    EXPECT_GE(text.size(), 24u);
    EXPECT_LE(text.size(), 49u);
    // 63 bits each: two equal passwords in a row mean the source repeats.
    EXPECT_NE(text, previous);
    previous = text;
  }
}

TEST(PasswordWords, DistinctLowerCaseWordsOfThreeToEightLetters) {
  const std::set<std::string_view> distinct(PASSWORD_WORDS.begin(), PASSWORD_WORDS.end());
  // The set merges duplicates, so a repeated word would lower this count.
  EXPECT_EQ(distinct.size(), 1024u);
  for (const std::string_view word : PASSWORD_WORDS) {
    EXPECT_GE(word.size(), 3u) << word;
    EXPECT_LE(word.size(), 8u) << word;
    // Letters only also means no dash inside a word, which splitting a password at its dashes
    // depends on.
    EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << word;
  }
}

}  // namespace account_password_test
