/*
 * Checks which channel names count as latitude or longitude, and how the selected logger model
 * turns into input counts. The two name predicates are held against a fixed table and then against
 * a Python script that receives their answers as text lines. The counts are first computed through
 * a lookup supplied by the test, which records what it is asked, and then from the project's own
 * table through the shared selected model.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "haldora/common/channels.hpp"
#include "haldora/common/logger_model.hpp"
#include "python_reference.hpp"

namespace haldora::common {
namespace {

using namespace std::chrono;

// Fields in a line are separated by spaces, so an empty text needs a mark to keep its place.
std::string hex_bytes(std::string_view bytes) { return bytes.empty() ? "-" : python_reference::hex_bytes(bytes); }

void check_with_reference(const std::string& lines) { python_reference::check("helpers_reference.py", "cases.txt", lines); }

// The word may stand anywhere in the name and in any letter case, but "accuracy" or "error"
// anywhere in the name rules it out.
TEST(PositionChannels, NamedCases) {
  struct Case {
    const char* name;
    bool latitude;
    bool longitude;
  };
  const Case cases[] = {
      {"Latitude", true, false},
      {"GNSS_LATITUDE_deg", true, false},
      {"GNSS Latitude", true, false},
      {"LatitudeAccuracy", false, false},
      {"latitude error", false, false},
      {"latitude_error", false, false},
      {"Longitude", false, true},
      {"GNSS_LONGITUDE", false, true},
      {"Longitude ERROR", false, false},
      {"Speed", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_latitude_channel(c.name), c.latitude) << c.name;
    EXPECT_EQ(is_longitude_channel(c.name), c.longitude) << c.name;
  }
}

TEST(PositionChannels, AgreeWithPythonLowerCasing) {
  // Names whose lower-casing needs more than ASCII: the Kelvin sign lowers
  // to "k", the dotted capital I to "i" and a combining dot, and capitals of
  // other scripts must not disturb the match.
  const std::vector<std::string> names = {
      "Latitude", "LATITUDE", "GNSS_LATITUDE_deg", "LatitudeAccuracy", "latitude error", "Longitude",
      "LONGITUDE_ERR", "LONGİTUDE", "LATİTUDE", "ΣLatitude", "Latitude\xe2\x84\xaa" "accuracy",
      "Latitude ACCURACY", "Breite (Latitude) ÄÖÜ", "ÉRROR Latitude", "LATITUDE ERROR", "Longitude Ⓔrror",
      "Latitudeε", "Łatitude", "LATITUDE_Ａccuracy", "longitude",
  };
  std::string lines;
  for (const std::string& name : names) {
    // The name travels as hex because it may contain spaces and non-ASCII bytes; the two digits
    // after it are the C++ answers for latitude and longitude.
    lines += "channel " + hex_bytes(name) + " " + (is_latitude_channel(name) ? "1" : "0") + " " +
             (is_longitude_channel(name) ? "1" : "0") + "\n";
  }
  check_with_reference(lines);
}

// Selections 1 to 3 become codes 0 to 2; 0 and everything from 4 up become code 3.
TEST(ModelInputCounts, SelectionMapsToTheLimitTableModel) {
  struct Case {
    std::uint8_t selected;
    std::uint8_t code;
  };
  const Case cases[] = {{0, 3}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {7, 3}, {255, 3}};
  for (const Case& c : cases) EXPECT_EQ(limit_model_code(c.selected), c.code) << int(c.selected);
}

TEST(ModelInputCounts, CountsAreTheMaximumsLowByteAtMostFour) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> asked;
  const LimitLookup lookup = [&asked](std::uint8_t code, std::uint8_t kind) -> std::optional<InterfaceLimit> {
    asked.emplace_back(code, kind);
    switch (kind) {
      case 3: return InterfaceLimit{"analog", 0, 16};      // over four
      case 4: return InterfaceLimit{"digital", 1, 0x102};  // low byte 2
      case 0: return std::nullopt;                         // no answer
      default: return InterfaceLimit{"leds", 0, 3};
    }
  };
  const ModelInputCounts counts = model_input_counts(7, lookup);
  // The low byte is taken before the cap: 0x102 gives 2, whereas capping first would give 4. 16 is
  // cut to 4, a missing answer counts as 4, and 3 stays. The minimum, 1 for the digital inputs,
  // has no effect.
  EXPECT_EQ(counts, (ModelInputCounts{5, 4, 2, 4, 3, 0}));
  // Selection 7 is asked for as code 3, and each kind is asked for once, in this order.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> want = {{3, 3}, {3, 4}, {3, 0}, {3, 6}};
  EXPECT_EQ(asked, want);
}

TEST(ModelInputCounts, SelectedModelReadsTheProjectTable) {
  auto& selected = selected_model();
  // The selected model is shared by the whole process, so it is put back at the end. The checks
  // between are EXPECTs, which let the test go on to that line after a mismatch.
  const std::uint8_t before = selected.load();
  selected = 1;  // code 0: two analog and digital inputs, up to four CAN buses, four LEDs
  EXPECT_EQ(model_input_counts(), (ModelInputCounts{5, 2, 2, 4, 4, 0}));
  selected = 2;  // code 1: two of each
  EXPECT_EQ(model_input_counts(), (ModelInputCounts{5, 2, 2, 2, 2, 0}));
  selected = before;
}

TEST(ModelInputCounts, InterfaceLimitKindMapping) {
  ASSERT_TRUE(model_interface_limit(1, 0));
  EXPECT_EQ(model_interface_limit(1, 0)->maximum, 2u);
  EXPECT_EQ(model_interface_limit(1, 1)->maximum, 2u);  // kind 1 is CAN buses too
  EXPECT_FALSE(model_interface_limit(0, 2));
  EXPECT_FALSE(model_interface_limit(0, 5));
  // Code 4 lies outside the codes 0 to 3 that limit_model_code gives.
  EXPECT_FALSE(model_interface_limit(4, 0));
}

}  // namespace
}  // namespace haldora::common
