#include "fenwyr_core/ticks.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace fenwyr_core::ticks {
namespace {

// The shortest text that reads back as the same double, as Python's repr
// writes it for values from 1e-4 up.
std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// ticks x micros / 10^6 written out exactly, for strtod to round.
std::string exact_decimal(std::int64_t ticks, std::uint64_t micros) {
  const auto us = static_cast<unsigned long long>(ticks) * micros;
  std::string frac = std::to_string(us % 1000000);
  frac.insert(0, 6 - frac.size(), '0');
  return std::to_string(us / 1000000) + "." + frac;
}

TEST(Ticks, TimeTextIsTheExactDecimal) {
  // The texts are Python's repr(float(Decimal(ticks * micros) / 10**6)).
  struct Case {
    std::int64_t ticks;
    std::uint64_t micros;
    const char* text;
  };
  const Case cases[] = {
      {2057, 10, "0.02057"},             // ticks x 1e-5 gives 0.020569999999999998
      {29, 10, "0.00029"},
      {1, 10000, "0.01"},
      {123457, 10, "1.23457"},
      {99999, 100, "9.9999"},            // ticks x 1e-4 gives 9.999899999999998
      {12345, 1, "0.012345"},
      {333333, 3, "0.999999"},
      {5000001, 1000, "5000.001"},
      {2199999999, 10, "21999.99999"},   // ticks x 1e-5 gives 21999.999989999997
      {4294967295, 10, "42949.67295"},   // one counter period less a tick
      {10000000000, 10, "100000.0"},     // ticks x 1e-5 gives 99999.99999999999
      {18000000001, 10, "180000.00001"}, // past several counter periods
  };
  for (const Case& c : cases) {
    const double s = seconds_of(c.ticks, c.micros);
    EXPECT_EQ(shortest(s), c.text) << c.ticks << " x " << c.micros << " us";
    EXPECT_EQ(s, std::strtod(c.text, nullptr)) << c.ticks;
    const TickClock clock(static_cast<double>(c.micros) * 0.000001);
    EXPECT_EQ(clock.seconds(c.ticks), s) << c.ticks << " through the clock";
  }
}

TEST(Ticks, EveryTickCountIsTheNearestDouble) {
  const TickClock clock(10 * 0.000001);
  for (std::int64_t t = 0; t < 300000; ++t) {
    ASSERT_EQ(clock.seconds(t), std::strtod(exact_decimal(t, 10).c_str(), nullptr)) << t;
  }
  EXPECT_EQ(clock.seconds(-2057), -0.02057);
  // Far beyond any log the result stays finite and close.
  EXPECT_DOUBLE_EQ(seconds_of(std::numeric_limits<std::int64_t>::min(), 10), -9.223372036854775808e13);
  EXPECT_GT(seconds_of(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()), 1e31);
}

// The clock gives the conversion's doubles on both sides of the largest
// product a double holds exactly, where it changes how it works them out.
TEST(Ticks, TheClockAgreesWithTheConversionAtTheEdgeOfExactProducts) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  for (const std::uint64_t micros : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{10}, std::uint64_t{1000}}) {
    const TickClock clock(static_cast<double>(micros) * 0.000001);
    ASSERT_EQ(clock.micros(), micros);
    const std::int64_t edge = (kExact - 1) / static_cast<std::int64_t>(micros);
    for (std::int64_t t = edge - 3; t <= edge + 3; ++t) {
      EXPECT_EQ(clock.seconds(t), seconds_of(t, micros)) << t << " x " << micros << " us";
      EXPECT_EQ(clock.seconds(-t), seconds_of(-t, micros)) << -t << " x " << micros << " us";
    }
  }
}

TEST(Ticks, FractionDigitsAndOddTicks) {
  struct Case {
    double tick;
    std::uint64_t micros;
    int digits;
  };
  const Case cases[] = {
      {10 * 0.000001, 10, 5}, {1 * 0.000001, 1, 6}, {3 * 0.000001, 3, 6},
      {1000 * 0.000001, 1000, 3}, {1.0, 1000000, 0}, {2.5e-7, 0, 9}, {0.0, 0, 9},
  };
  for (const Case& c : cases) {
    const TickClock clock(c.tick);
    EXPECT_EQ(clock.micros(), c.micros) << c.tick;
    EXPECT_EQ(clock.fraction_digits(), c.digits) << c.tick;
  }
  // A tick that is no whole number of microseconds keeps the plain product.
  EXPECT_EQ(TickClock(2.5e-7).seconds(4), 4 * 2.5e-7);
}

}  // namespace
}  // namespace fenwyr_core::ticks
