/*
 * Checks that fit_with cuts a text to a width at whole characters and puts an ellipsis where it
 * cut. The width comes from a callback, here a character counter, so the expected results need no
 * font.
 */
#include "haldora/common/text_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <string_view>

namespace haldora::common {
namespace {

// Every code point one unit wide, "…" included: widths count characters.
float characters(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "车" with its three bytes
  // adds 1.
  float n = 0.0f;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n += 1.0f;
  return n;
}

TEST(FitWith, ShortensAtWholeCharactersWithTheEllipsis) {
  const struct {
    std::string_view text;
    float width;
    std::string_view fitted;
  } cases[] = {
      {"WheelBasedVehicleSpeed", 30.0f, "WheelBasedVehicleSpeed"},
      {"WheelBasedVehicleSpeed", 22.0f, "WheelBasedVehicleSpeed"},
      {"WheelBasedVehicleSpeed", 21.0f, "WheelBasedVehicleSpe\u2026"},
      {"WheelBasedVehicleSpeed", 6.0f, "Wheel\u2026"},
      {"WheelBasedVehicleSpeed", 1.0f, "\u2026"},
      {"WheelBasedVehicleSpeed", 0.0f, "\u2026"},
      // Three-byte characters are never split.
      {"车轮速度信号", 4.0f, "车轮速\u2026"},
      {"ab车轮速度", 3.0f, "ab\u2026"},
      {"", 0.0f, ""},
  };
  for (const auto& c : cases) {
    const std::string fitted = fit_with(c.text, c.width, characters);
    EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.width;
    if (fitted != c.text) {
      // A shortened text keeps at least the ellipsis, so at width 0 the result is still 1 wide.
      EXPECT_LE(characters(fitted), std::max(c.width, 1.0f)) << c.text;
    }
  }
}

}  // namespace
}  // namespace haldora::common
