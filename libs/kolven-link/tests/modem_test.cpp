#include "kolven_link/modem.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "emu_link.hpp"

namespace kolven_link::modem {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes lengths(std::initializer_list<std::uint8_t> l) {
  Bytes out(64, 0);
  std::copy(l.begin(), l.end(), out.begin());
  return out;
}

void put(Bytes& b, std::size_t at, std::initializer_list<std::uint8_t> v) { std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at)); }
void put(Bytes& b, std::size_t at, std::string_view s) { std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at)); }

TEST(SerialRecord, WellFormedPage) {
  Bytes id(128, 0);
  put(id, 0, {2, 1, 0x05, 0x00, 0xd2, 0x04, 0x00, 0x00});  // model 2, revision 1, batch 5, serial 1234
  put(id, 8, std::string_view("\0TEXT\0", 6));
  put(id, 18, "ZOV02_A1_B005_SN0001234");
  const auto r = decode_serial_record(lengths({1, 1, 2, 4, 10, 24}), id);
  EXPECT_EQ(r, (SerialRecord{"TEXT", "ZOV02_A1_B005_SN0001234", 1234, 5, 2, 1}));
}

struct Case {
  const char* name;
  Bytes lengths;
  Bytes identity;
  SerialRecord want;
};

TEST(SerialRecord, OffsetsAndBounds) {
  std::vector<Case> cases;
  {
    // All lengths 0: every number reads from offset 0 with its own bound.
    Bytes id(128, 0);
    put(id, 0, {7, 0, 0, 0});
    cases.push_back({"all zero lengths", lengths({}), id, {"", "", 7, 7, 7, 7}});
  }
  {
    // L0 = 200: no revision; 200 + 60 wraps to 4 for the batch.
    Bytes id(128, 0);
    put(id, 4, {9, 0, 3, 0, 0, 0});
    cases.push_back({"L0 200", lengths({200, 60, 2, 4}), id, {"", "", 3, 9, 0, 0}});
  }
  {
    // The serial number starts at 125: bytes 125 to 127, the fourth counts 0.
    Bytes id(128, 0);
    put(id, 125, {0x01, 0x02, 0x03});
    cases.push_back({"serial at 125", lengths({100, 20, 5, 0}), id, {"", "", 0x030201, 0, 0, 0}});
  }
  {
    // Erased memory at the batch reads as -1, which is kept.
    Bytes id(128, 0);
    put(id, 2, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    cases.push_back({"erased", lengths({1, 1, 2, 4}), id, {"", "", -1, -1, 0, 0}});
  }
  {
    // Out of range values become 0.
    Bytes id(128, 0);
    put(id, 0, {100, 10, 0xe8, 0x03, 0x80, 0x96, 0x98, 0x00});  // 1000, 10000000
    cases.push_back({"bounds", lengths({1, 1, 2, 4}), id, {"", "", 0, 0, 0, 0}});
  }
  {
    // Just below the bounds stay.
    Bytes id(128, 0);
    put(id, 0, {99, 9, 0xe7, 0x03, 0x7f, 0x96, 0x98, 0x00});
    cases.push_back({"below bounds", lengths({1, 1, 2, 4}), id, {"", "", 9999999, 999, 99, 9}});
  }
  {
    // The batch at offset 127 has only its low byte.
    Bytes id(128, 0);
    put(id, 127, {0x21});
    cases.push_back({"batch at 127", lengths({127, 0, 0, 0}), id, {"", "", 0x21, 0x21, 0, 0}});
  }
  {
    // A text of 10 at offset 120 does not fit; the next starts at 120.
    Bytes id(128, 0);
    put(id, 120, "ZOV01");
    cases.push_back({"text does not fit", lengths({100, 10, 5, 5, 10, 5}), id, {"", "ZOV01", 0, 0, 0, 0}});
  }
  {
    // Offsets at or past 128 give no texts and zero numbers.
    Bytes id(128, 0x01);
    cases.push_back({"offset past page", lengths({128, 0, 0, 0, 4, 4}), id, {"", "", 0, 0, 1, 0}});
  }
  {
    // Broken UTF-8 becomes U+FFFD; NULs at both ends go, inner ones stay.
    Bytes id(128, 0);
    put(id, 0, {0, 'A', 0xff, 'B', 0, 'C', 0});
    cases.push_back({"text bytes", lengths({0, 0, 0, 0, 7, 0}), id, {std::string("A\xEF\xBF\xBD" "B\0C", 7), "", 0, 0, 0, 0}});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(decode_serial_record(c.lengths, c.identity), c.want) << c.name;
  }
}

TEST(SerialRecord, ShortInputsReadAsZeros) {
  const Bytes id{3, 4};
  // 0x0403 is a serial number but too large for a batch.
  EXPECT_EQ(decode_serial_record({}, id), (SerialRecord{"", "", 0x0403, 0, 3, 3}));
  EXPECT_EQ(decode_serial_record({}, {}), SerialRecord{});
}

// A configuration image: [u16 version][2 bytes][u16 record length][...]
// [name length at 26][name], optionally behind a u32 length prefix.
Bytes image_with_name(std::string_view name, std::uint16_t version = 1, bool prefixed = false, int record_extra = 5,
                      std::size_t tail = 8) {
  Bytes rec(27, 0);
  rec[0] = static_cast<std::uint8_t>(version);
  const std::size_t record_length = 27 + name.size() + static_cast<std::size_t>(record_extra);
  rec[4] = static_cast<std::uint8_t>(record_length);
  rec[5] = static_cast<std::uint8_t>(record_length >> 8);
  rec[26] = static_cast<std::uint8_t>(name.size());
  rec.insert(rec.end(), name.begin(), name.end());
  rec.resize(rec.size() + tail, 0xaa);
  if (!prefixed) return rec;
  Bytes out;
  const auto n = static_cast<std::uint32_t>(rec.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), rec.begin(), rec.end());
  return out;
}

TEST(ConfigImageName, Layouts) {
  struct NameCase {
    const char* what;
    Bytes image;
    std::optional<std::string> want;
  };
  Bytes cut = image_with_name("Truck");
  Bytes version2 = image_with_name("Truck", 2, true);
  version2[4] = 2;
  Bytes bad_utf8 = image_with_name("A\xff" "B");
  const NameCase cases[] = {
      {"plain", image_with_name("Truck 7"), "Truck 7"},
      {"length prefix", image_with_name("Bus", 1, true), "Bus"},
      {"name kept untrimmed", image_with_name(" Van "), " Van "},
      {"blank name", image_with_name("   "), std::nullopt},
      {"empty name", image_with_name(""), std::nullopt},
      {"eleven bytes", Bytes{1, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"version 2", image_with_name("Truck", 2), std::nullopt},
      {"prefix but version 2, u16 at 0 not 1", version2, std::nullopt},
      {"name longer than record", image_with_name("Truck", 1, false, -1), std::nullopt},
      {"name exactly fills record", image_with_name("Truck", 1, false, 0), "Truck"},
      {"record past the image", image_with_name("Truck", 1, false, 20, 0), std::nullopt},
      {"name length byte is the last byte", Bytes(cut.begin(), cut.begin() + 27), std::nullopt},
      {"broken utf-8", bad_utf8, "A\xEF\xBF\xBD" "B"},
      {"empty", Bytes{}, std::nullopt},
      {"one byte", Bytes{1}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(config_image_name(c.image), c.want) << c.what;
}

TEST(ConfigImageName, PrefixWhoseVersionFailsFallsBackToBaseZero) {
  // The first four bytes give n - 4 = 0x00010001, so the u16 at 0 is 1 as
  // well: with version 2 at byte 4 the record is read from base 0.
  Bytes image(65541, 0);
  image[0] = 1;
  image[2] = 1;
  image[4] = 40;  // u16 at 4: 40, read as the record length from base 0 (and not version 1)
  image[26] = 3;
  image[27] = 'C';
  image[28] = 'a';
  image[29] = 'r';
  EXPECT_EQ(config_image_name(image), "Car");
}

TEST(SevenDigits, Padding) {
  EXPECT_EQ(seven_digits(1234), "0001234");
  EXPECT_EQ(seven_digits(0), "0000000");
  EXPECT_EQ(seven_digits(12345678), "12345678");
  EXPECT_EQ(seven_digits(-1), "-0000001");
}

using kolven_link::testing::EmuLink;
using kolven_link::testing::set_identity;

TEST(FindSerialNumber, Sources) {
  struct SourceCase {
    const char* what;
    std::optional<std::string> usb;
    std::string serial_text;
    std::uint32_t record_serial;
    std::uint32_t status_serial;
    std::string want;
  };
  const SourceCase cases[] = {
      {"usb serial trimmed", " ZOV03_A1 \t", "ZOV02_X", 5, 6, "ZOV03_A1"},
      {"usb without prefix falls through", "FAKE0001", "ZOV02_A1_SN0001234", 1234, 6, "ZOV02_A1_SN0001234"},
      {"no usb serial", std::nullopt, "ZOV02_A1_SN0001234", 1234, 6, "ZOV02_A1_SN0001234"},
      {"blank serial text gives the number", "FAKE0001", "   ", 42, 6, "0000042"},
      {"record without number gives the status", "FAKE0001", "", 0, 77, "0000077"},
      {"nothing anywhere", "FAKE0001", "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    testkit::emu::EmuSetup s;
    set_identity(s, 2, 1, 5, c.record_serial, "", c.serial_text);
    s.serial = c.status_serial;
    testkit::usb::FakeDeviceOptions o;
    o.serial = c.usb;
    EmuLink emu(s, o);
    EXPECT_EQ(find_serial_number(*emu.logger), c.want) << c.what;
  }
}

TEST(FindSerialNumber, FailedPageReadMovesOnToTheStatus) {
  testkit::emu::EmuSetup s;
  set_identity(s, 2, 1, 5, 1234, "", "ZOV02_A1");
  s.serial = 99;
  EmuLink emu(s);
  emu.face.drop_next();  // page 2 gets no answer
  EXPECT_EQ(find_serial_number(*emu.logger), "0000099");
}

}  // namespace
}  // namespace kolven_link::modem
