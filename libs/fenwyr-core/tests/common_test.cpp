/*
 * Pins the shared helpers for application folders, hexadecimal text, text decoding, number parsing
 * and size texts to exact results. Most tests walk a table of inputs and expected values and add
 * the input to the failure message, so one bad row is named and the rest still run. The folder
 * tests replace the system lookup with fixed paths. The decoder also gets seeded random bytes,
 * judged by a separate UTF-8 check, because a table cannot cover arbitrary input.
 */
#include "fenwyr_core/common.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace cm = fenwyr_core::common;
using cm::HexError;

namespace {

// Takes ints because values such as 0xFF in a braced list of char would be a narrowing error where
// char is signed. Appending one at a time also keeps zero bytes, at which a string built from a
// plain literal would end.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// Stands in for the system's folder lookup. Each path is different, so a mix-up between roaming,
// local and program data shows in the result.
class FixedFolders : public platform::folders::KnownFolders {
 public:
  std::filesystem::path roaming_app_data() const override { return "/r"; }
  std::filesystem::path local_app_data() const override { return "/l"; }
  std::filesystem::path program_data() const override { return "/p"; }
};

TEST(AppFolders, TakesTheKnownFoldersAndBuildsTheIniFolder) {
  const auto f = cm::app_folders("Haldora", FixedFolders());
  EXPECT_EQ(f.app_name, "Haldora");
  EXPECT_EQ(f.roaming, "/r");
  EXPECT_EQ(f.local, "/l");
  EXPECT_EQ(f.program_data, "/p");
  // The ini folder hangs under the local path, not the roaming one. For other subfolders the
  // caller passes the base path itself.
  EXPECT_EQ(cm::ini_folder(f), "/l/Fenwyr Technology/Haldora/Ini");
  EXPECT_EQ(cm::app_subfolder(f.roaming, f, "Screens"), "/r/Fenwyr Technology/Haldora/Screens");
}

TEST(AppFolders, FailedLookupGivesRelativePaths) {
  // Empty paths model the failed lookup. Joining onto an empty base adds no leading slash, so the
  // result is relative to the working directory.
  cm::AppFolders f{"Haldora", {}, {}, {}};
  EXPECT_EQ(cm::ini_folder(f), "Fenwyr Technology/Haldora/Ini");
}

TEST(Hex, BytesToHex) {
  EXPECT_EQ(cm::bytes_to_hex(std::vector<std::uint8_t>{0x0A, 0xFF}), "0AFF");
  EXPECT_EQ(cm::bytes_to_hex({}), "");
  EXPECT_EQ(cm::bytes_to_hex(std::vector<std::uint8_t>{0x00, 0x12, 0xAB, 0xCD, 0xEF}), "0012ABCDEF");
}

TEST(Hex, HexToBytes) {
  EXPECT_EQ(cm::hex_to_bytes("0a"), (std::vector<std::uint8_t>{0x0A}));
  EXPECT_EQ(cm::hex_to_bytes("00fFaB"), (std::vector<std::uint8_t>{0x00, 0xFF, 0xAB}));
  EXPECT_EQ(cm::hex_to_bytes(""), std::vector<std::uint8_t>{});
  // All three characters are valid digits, so the odd count is the sole reason for the error.
  EXPECT_EQ(cm::hex_to_bytes("ABC").error().kind, HexError::Kind::OddLength);

  struct Case {
    const char* text;
    char32_t ch;
    std::size_t index;
  };
  // The index counts characters of the text, not decoded bytes: in "00GZ" the bad G is at 2,
  // although it would begin byte 1. The first bad character is reported, so the Z after it is not
  // mentioned.
  for (const Case& c : {Case{"0G", U'G', 1}, Case{"G0", U'G', 0}, Case{"00GZ", U'G', 2},
                        Case{"00ZG", U'Z', 2}, Case{"0 ", U' ', 1}}) {
    const auto r = cm::hex_to_bytes(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), (HexError{HexError::Kind::InvalidChar, c.ch, c.index})) << c.text;
  }
  // A multi-byte character is reported whole.
  const auto r = cm::hex_to_bytes("00\xC3\xA9");
  // The two bytes of the accented letter make the text four bytes long, an even length, so the
  // error is about the character and not about the digit count.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().character, U'\u00E9');
  EXPECT_EQ(r.error().text(), "The hexadecimal text holds the invalid character '\xC3\xA9' at position 2.");
  EXPECT_EQ(cm::hex_to_bytes("ABC").error().text(), "The hexadecimal text has an odd number of digits.");
}

TEST(DecodeText, ByteOrderMarksAndFallbacks) {
  // Both fields are std::string, not const char*, because UTF-16 input contains zero bytes.
  struct Case {
    std::string in;
    std::string out;
  };
  // Some expected texts are split into two literals because a hex escape takes in all hex digits
  // that follow: "\xBD" directly followed by B would read as one escape. In the emoji row the
  // units D83D and DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80
  // in UTF-8.
  const std::vector<Case> cases = {
      {bytes({0xFF, 0xFE, 0x41, 0x00}), "A"},
      {bytes({0xFE, 0xFF, 0x00, 0x41}), "A"},
      {bytes({0xEF, 0xBB, 0xBF, 0x41}), "A"},
      {bytes({0xFF, 0xFE}), ""},
      {bytes({0xC3, 0x28}), "\xEF\xBF\xBD("},
      {"", ""},
      {"A", "A"},
      {bytes({0xEF, 0xBB}), "\xEF\xBF\xBD"},  // too short for the UTF-8 mark: one truncated sequence
      {bytes({0xFF}), "\xEF\xBF\xBD"},
      // UTF-16: a character outside the BMP, an odd trailing byte ignored.
      {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x42, 0x00, 0x7A}), "\xF0\x9F\x98\x80" "B"},
      // A high surrogate before an ordinary unit: U+FFFD, then the unit itself.
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0x00, 0x43}), "\xEF\xBF\xBD" "C"},
      // A lone low surrogate and a high surrogate at the end.
      {bytes({0xFF, 0xFE, 0x00, 0xDC, 0x44, 0x00, 0x00, 0xD8}), "\xEF\xBF\xBD" "D\xEF\xBF\xBD"},
      {bytes({0xFF, 0xFE, 0xE9, 0x00, 0xAC, 0x20}), "\xC3\xA9\xE2\x82\xAC"},
      // UTF-8: one U+FFFD per maximal ill-formed part.
      {bytes({0x61, 0xE2, 0x82, 0x62}), "a\xEF\xBF\xBD" "b"},
      {bytes({0x80, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {bytes({0xED, 0xA0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {bytes({0xF4, 0x90, 0x80, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {bytes({0xC0, 0xAF}), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {bytes({0xEF, 0xBB, 0xBF, 0xE4, 0xB8, 0xAD}), "\xE4\xB8\xAD"},
      {bytes({0xF0, 0x9F, 0x98}), "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes unprintable bytes, so a failing input can be read in the log.
    EXPECT_EQ(cm::decode_text(c.in), c.out) << testing::PrintToString(c.in);
  }
}

// Whatever the bytes, the result is well-formed UTF-8, and well-formed UTF-8
// without a mark comes back unchanged.
TEST(DecodeText, AlwaysGivesWellFormedUtf8) {
  // Checked by code point value (length, overlong forms, surrogates, range),
  // not by the byte ranges the decoder uses.
  auto well_formed = [](const std::string& s) {
    // Each pass consumes one whole character; i moves on by its length at the end of the loop
    // body.
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      // The top bits of the lead byte give the length: 110 means two bytes, 1110 three and 11110
      // four. Length 0 marks a byte that cannot start a character, such as a continuation byte
      // 10xxxxxx.
      const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
      // Must come before the continuation bytes are read, or a sequence cut off at the end would
      // index past the string.
      if (len == 0 || i + len > s.size()) return false;
      // The shift leaves just the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and
      // 0x07 for 4.
      char32_t cp = len == 1 ? b : b & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) return false;
        cp = (cp << 6) | (c & 0x3F);
      }
      // Smallest code point that needs each length, indexed by length. C0 AF decodes to 0x2F,
      // which is below 0x80, so the two-byte form is overlong and refused.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      i += len;
    }
    return true;
  };
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 3000; ++i) {
    std::string in(rng() % 24, '\0');
    // About three bytes in four are 0x80 or above, which makes broken and truncated sequences
    // common.
    for (auto& c : in) c = static_cast<char>(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    // Random bytes would rarely begin with a mark, so every third input long enough for it gets FF
    // FE and goes through the UTF-16 path.
    if (i % 3 == 0 && in.size() >= 2) in[0] = '\xFF', in[1] = '\xFE';
    const std::string out = cm::decode_text(in);
    ASSERT_TRUE(well_formed(out)) << testing::PrintToString(in);
  }
  // Holds characters of one, two, three and four bytes.
  const std::string mixed = "plain \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 end";
  EXPECT_EQ(cm::decode_text(mixed), mixed);
}

TEST(ParseHexU32, Cases) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // The limit is on the value, not the digit count: leading zeros are free, while 100000000 is
  // 2^32 and does not fit. One prefix in either case and a plus sign are accepted, but at least
  // one digit must follow.
  for (const Case& c : {Case{"0x", std::nullopt}, Case{"0x1F", 31}, Case{"FFFFFFFF", 4294967295u},
                        Case{"100000000", std::nullopt}, Case{"000000001", 1}, Case{"+A", 10},
                        Case{"-1", std::nullopt}, Case{"", std::nullopt}, Case{"+", std::nullopt},
                        Case{"0X+", std::nullopt}, Case{"0Xff", 255}, Case{"0", 0}, Case{"x1", std::nullopt},
                        Case{"1 ", std::nullopt}, Case{"0x0x1", std::nullopt},
                        Case{"0000000000000000FFFFFFFF", 4294967295u}}) {
    EXPECT_EQ(cm::parse_hex_u32(c.text), c.value) << c.text;
  }
}

TEST(ParseIntOr, Cases) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Here the upper-case prefix 0X is not accepted, unlike in parse_hex_u32. Hexadecimal may use
  // all 32 bits, so 0xFFFFFFFF reads as -1, while decimal text must fit the signed range and
  // 2147483648 gives the fallback.
  for (const Case& c : {Case{"0x10", 16}, Case{"0XFF", -7}, Case{"-12", -12}, Case{"2147483648", -7},
                        Case{"12", 12}, Case{"0xFFFFFFFF", -1}, Case{"-2147483648", INT32_MIN},
                        Case{"2147483647", INT32_MAX}, Case{"+5", 5}, Case{"", -7}, Case{"-", -7},
                        Case{"1.5", -7}, Case{" 1", -7}, Case{"10x5", -7}, Case{"99999999999999999999", -7}}) {
    EXPECT_EQ(cm::parse_int_or(c.text, -7), c.value) << c.text;
  }
}

TEST(ParseU32Or, TakesTheBitsOfWhatParseIntOrReadsAndTheFallbackOtherwise) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  // "4294967295" falls back because the decimal reading is signed, yet "0xFFFFFFFF" gives the same
  // number without trouble. A plus sign may follow the 0x prefix but not precede it.
  for (const Case& c : {Case{"0", 0}, Case{"-0", 0}, Case{"0x0", 0}, Case{"", 77}, Case{" 100", 77},
                        Case{"-1", 0xFFFFFFFFu}, Case{"0xFFFFFFFF", 0xFFFFFFFFu}, Case{"2047", 2047},
                        Case{"0x+10", 16}, Case{"+0x10", 77}, Case{"1ABx", 77}, Case{"4294967295", 77}}) {
    EXPECT_EQ(cm::parse_u32_or(c.text, 77), c.value) << c.text;
  }
}

TEST(FormatSize, Cases) {
  struct Case {
    std::uint64_t n;
    const char* text;
  };
  // A unit gives way once its text would reach 1000, not 1024, so 1023 bytes are 1023 / 1024 =
  // 0.999 KB and print as 1.00 KB. The test is on the rounded text, as 1'023'999 shows. 1152 /
  // 1024 is exactly 1.125 and the tie goes to the even digit, 1.12. GB is the largest unit, so
  // bigger values grow there with thousands separators.
  for (const Case& c : {Case{0, "0.00 B"}, Case{512, "512.00 B"}, Case{999, "999.00 B"},
                        Case{1023, "1.00 KB"}, Case{1152, "1.12 KB"}, Case{1536, "1.50 KB"},
                        Case{1'048'576, "1.00 MB"}, Case{5'497'558'138'880ull, "5,120.00 GB"},
                        Case{1'023'994, "999.99 KB"}, Case{1'023'999, "0.98 MB"},  // 999.999 prints as 1000.00
                        Case{1'099'511'627'776ull, "1,024.00 GB"},
                        Case{1'048'570, "1.00 MB"}, Case{UINT64_MAX, "17,179,869,184.00 GB"}}) {
    EXPECT_EQ(cm::format_size(c.n), c.text) << c.n;
  }
}

}  // namespace
