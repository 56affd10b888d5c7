#include "fenwyr_core/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The test vectors of RFC 4648, both ways.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(fenwyr_core::base64::encode(bytes(plain)), coded);
    auto back = fenwyr_core::base64::decode(coded);
    ASSERT_TRUE(back.has_value()) << coded;
    EXPECT_EQ(*back, bytes(plain));
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (std::size_t n : {1u, 2u, 3u, 255u, 256u}) {
    const std::vector<std::uint8_t> part(all.begin(), all.begin() + n);
    EXPECT_EQ(fenwyr_core::base64::decode(fenwyr_core::base64::encode(part)), part) << n;
  }
}

TEST(Base64, StrictForms) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"Zg==", true},   {"Zh==", true},  // leftover low bits are ignored
      {"Zg=", false},   {"Zg", false},   {"Zm9vY", false},  // length not a multiple of 4
      {"Z===", false},  {"=Zg=", false}, {"Zg=a", false},   // fill in the wrong place
      {"Zm9v====", false},
      {"Zm 9", false},  {"Zm\n9", false},  // white space is the caller's business
      {"Zm-_", false},  // the URL alphabet is not ours
      {"Zm9v\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fenwyr_core::base64::decode(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(fenwyr_core::base64::decode("Zh=="), bytes("f"));
}

}  // namespace
