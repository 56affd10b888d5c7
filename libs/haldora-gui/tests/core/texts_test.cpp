/*
 * Pins the exact text shown for bus speeds, decimal numbers and face names, so a changed unit,
 * letter case, digit or fallback fails here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "haldora/editors/bus/speed_text.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"

namespace {

TEST(SpeedText, ClassicRatesAndOthers) {
  using haldora::editors::bus::fd_speed_text;
  using haldora::editors::bus::speed_text;
  EXPECT_EQ(speed_text(500000), "500 Kbit");
  EXPECT_EQ(speed_text(125000), "125 Kbit");
  // The unit does not step up at a million: 1000000 / 1000 reads 1000 Kbit, while fd_speed_text
  // divides by 1000000, so 500000 reads 0.5 Mbit.
  EXPECT_EQ(speed_text(1000000), "1000 Kbit");
  // From here the k is lower case, which sets these rates apart from the classic ones above.
  EXPECT_EQ(speed_text(83333), "83.333 kbit");
  EXPECT_EQ(speed_text(50000), "50 kbit");  // whole, but not a classic rate
  EXPECT_EQ(speed_text(33333), "33.333 kbit");
  EXPECT_EQ(fd_speed_text(2000000), "2 Mbit");
  EXPECT_EQ(fd_speed_text(500000), "0.5 Mbit");
  EXPECT_EQ(fd_speed_text(8000000), "8 Mbit");
  EXPECT_EQ(fd_speed_text(1), "0.000001 Mbit");  // never an exponent
}

TEST(SpeedText, ShortestDecimalReadsBack) {
  using haldora::editors::bus::shortest_decimal;
  // 1.0 / 3.0 needs many digits to survive the trip, and 1e-7 is small enough that general
  // formatting would choose an exponent.
  for (double v : {0.1, 1.0 / 3.0, 83.333, 2.0, 1e-7, 123456789.125}) {
    const std::string text = shortest_decimal(v);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Exact equality is intended: text rounded to a few digits would parse to a neighbouring
    // double.
    EXPECT_EQ(std::stod(text), v) << text;
  }
  // Reading back alone would also accept 0.10000000000000001, so the short form is pinned
  // separately.
  EXPECT_EQ(shortest_decimal(0.1), "0.1");
}

// Values that are not numbers come from files too: they read as the
// converter writes them instead of failing.
TEST(SpeedText, ShortestDecimalOfNonFiniteValues) {
  using haldora::editors::bus::shortest_decimal;
  struct Case {
    double value;
    const char* text;
  };
  for (const Case c : {Case{std::numeric_limits<double>::infinity(), "inf"},
                       Case{-std::numeric_limits<double>::infinity(), "-inf"},
                       Case{std::numeric_limits<double>::quiet_NaN(), "nan"}}) {
    EXPECT_EQ(shortest_decimal(c.value), c.text);
    // Narrowing to float keeps infinity, its sign and NaN, so the text must not change.
    EXPECT_EQ(shortest_decimal(static_cast<float>(c.value)), c.text);
  }
}

TEST(FaceName, NamesTranslateAndUnknownReadsNotSet) {
  using haldora::imu3d::face_name;
  EXPECT_EQ(face_name(0), "Not set");
  EXPECT_EQ(face_name(3), "Top (label)");
  EXPECT_EQ(face_name(6), "Right side");
  // A number without a name shares the text of 0.
  EXPECT_EQ(face_name(200), "Not set");
  // Set after the English checks because it changes what later lookups return.
  haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(face_name(5), "左侧");
}

}  // namespace
