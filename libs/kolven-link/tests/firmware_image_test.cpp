#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kolven_link/modem.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link::modem {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::size_t at, std::uint32_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A program image that passes: version header fields A to G with their sum,
// a stack pointer and an odd reset entry, no padding at the end.
Bytes good_image(std::size_t size = 0x10010) {
  Bytes b(size, 0x11);
  put(b, 0x10000, 0x0102, 2);  // A
  b[0x10002] = 3;               // B
  b[0x10003] = 4;               // C
  b[0x10004] = 5;               // D
  put(b, 0x10005, 0x0607, 2);  // E
  b[0x10007] = 8;               // F
  b[0x10008] = 9;               // G
  put(b, 0x1000E, 0x0102 + 3 + 4 + 5 + 0x0607 + 8 + 9, 2);
  put(b, 0x8000, 0x20001000, 4);
  put(b, 0x8004, 0x8001, 4);
  return b;
}

constexpr const char* kNoHeader = "it has no version header";
constexpr const char* kBadSum = "its version header does not add up";
constexpr const char* kTooLong = "it is longer than this logger's firmware space";
constexpr const char* kBadStart = "its program does not start correctly";

TEST(FirmwareImageCheck, Table) {
  struct Case {
    std::string name;
    Bytes image;
    std::uint16_t micro;
    std::optional<std::string> reason;
  };
  std::vector<Case> cases;
  cases.push_back({"good", good_image(), 628, std::nullopt});
  cases.push_back({"65551 bytes", Bytes(65551, 0x11), 628, kNoHeader});
  {
    Bytes b(65552, 0x11);
    put(b, 0x1000E, 0, 2);
    cases.push_back({"65552 bytes, sum 0", b, 628, kBadSum});
  }
  {
    Bytes b = good_image();
    b[0x10008] = 10;
    cases.push_back({"sum off by one", b, 628, kBadSum});
  }
  {
    // The sum passes 65536 and matches only taken modulo 65536.
    Bytes b = good_image();
    put(b, 0x10000, 0xFFF0, 2);
    put(b, 0x10005, 0x0100, 2);
    put(b, 0x1000E, (0xFFF0 + 3 + 4 + 5 + 0x0100 + 8 + 9) & 0xFFFF, 2);
    cases.push_back({"wrapping sum", b, 628, std::nullopt});
  }
  {
    // Bytes 0x1000A-0x1000D are outside the sum.
    Bytes b = good_image();
    b[0x1000A] = 0x77;
    b[0x1000D] = 0x55;
    cases.push_back({"bytes outside the sum", b, 628, std::nullopt});
  }
  {
    Bytes b = good_image(0x50000);
    std::fill(b.begin() + 0x40000, b.end(), 0xFF);
    cases.push_back({"0xFF tail to 0x40000 on 606", b, 606, std::nullopt});
    b[0x40000] = 0x12;
    cases.push_back({"one byte more on 606", b, 606, kTooLong});
    cases.push_back({"one byte more on 628", b, 628, std::nullopt});
  }
  {
    Bytes b = good_image(0x78000 + 0x100);
    std::fill(b.end() - 0x100, b.end(), 0x00);
    cases.push_back({"zero tail to 0x78000 on 608", b, 608, std::nullopt});
    b[0x78000] = 1;
    cases.push_back({"past 0x78000 on 608", b, 608, kTooLong});
  }
  const auto with = [](std::size_t at, std::uint32_t v) {
    Bytes b = good_image();
    put(b, at, v, 4);
    return b;
  };
  cases.push_back({"stack 0x20040000", with(0x8000, 0x20040000), 628, std::nullopt});
  cases.push_back({"stack 0x20000000", with(0x8000, 0x20000000), 628, std::nullopt});
  cases.push_back({"stack 0x20040008", with(0x8000, 0x20040008), 628, kBadStart});
  cases.push_back({"stack 0x20000004", with(0x8000, 0x20000004), 628, kBadStart});
  cases.push_back({"stack 0x1FFFFFF8", with(0x8000, 0x1FFFFFF8), 628, kBadStart});
  cases.push_back({"entry 0x8001", with(0x8004, 0x8001), 628, std::nullopt});
  cases.push_back({"entry 0x8000", with(0x8004, 0x8000), 628, kBadStart});
  cases.push_back({"entry 0x7FFF", with(0x8004, 0x7FFF), 628, kBadStart});
  cases.push_back({"entry 0x40001 on 606", with(0x8004, 0x40001), 606, kBadStart});
  cases.push_back({"entry 0x40001 on 628", with(0x8004, 0x40001), 628, std::nullopt});
  cases.push_back({"entry 0x77FFF on 618", with(0x8004, 0x77FFF), 618, std::nullopt});
  cases.push_back({"entry 0x78001 on 618", with(0x8004, 0x78001), 618, kBadStart});
  for (const auto& c : cases) EXPECT_EQ(check_firmware_image(c.image, c.micro), c.reason) << c.name;
}

std::string sha256sum_of(const Bytes& image) {
  testkit::TempDir dir;
  const auto file = dir.write("image.bin", std::string(image.begin(), image.end()));
  const std::string command = "/usr/bin/sha256sum '" + file.string() + "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::array<char, 128> buffer{};
  std::string out;
  while (std::fgets(buffer.data(), buffer.size(), p) != nullptr) out += buffer.data();
  ::pclose(p);
  return out.substr(0, out.find(' '));
}

TEST(FirmwareDigestCheck, MatchesSha256sum) {
  Bytes image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string digest = sha256sum_of(image);
  ASSERT_EQ(digest.size(), 64u) << "sha256sum gave: " << digest;
  EXPECT_EQ(digest, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371");
  EXPECT_EQ(check_firmware_digest(image, digest), std::nullopt);
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(check_firmware_digest(image, upper), std::nullopt);
  EXPECT_EQ(check_firmware_digest({}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
            std::nullopt);
}

TEST(FirmwareDigestCheck, Refusals) {
  Bytes image(1000, 1);
  const std::string good = sha256sum_of(image);
  ASSERT_EQ(good.size(), 64u);
  Bytes changed = image;
  changed[999] = 2;
  EXPECT_EQ(check_firmware_digest(changed, good), "it does not match its published digest");
  std::string flipped = good;
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  EXPECT_EQ(check_firmware_digest(image, flipped), "it does not match its published digest");
  std::string letter_g = good;
  letter_g[0] = 'g';
  std::string space = good;
  space[0] = ' ';
  std::string longer = good;
  longer.push_back('0');
  const std::vector<std::string> bads{std::string(), good.substr(0, 63), longer, letter_g, space};
  for (const auto& bad : bads) {
    EXPECT_EQ(check_firmware_digest(image, bad), "its published digest is not a SHA-256 digest") << bad;
  }
}

}  // namespace
}  // namespace kolven_link::modem
