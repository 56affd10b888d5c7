/*
 * Checks how doubles become decimal text, from the digit list up to the finished strings. A value
 * is first reduced to at most 17 correctly rounded digits, then rounded again to the count asked
 * for, and the general, plain and fixed layouts are built on such digits. Tables pin the visible
 * results, including signs, carries and the switch to exponent form. The digit step is also
 * compared with std::to_chars over a large seeded set, and the split into integer and fraction is
 * driven with hand-made lists.
 */
#include "fenwyr_core/netfmt.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <limits>
#include <string>
#include <vector>

namespace nf = fenwyr_core::netfmt;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Digits are stored as numbers 0 to 9, not characters. The exponent belongs to the first digit, so
// 1.0005 gives exponent 0. The list's sign is not shown here.
std::string digits_text(const nf::DigitList& dl) {
  std::string s;
  for (int i = 0; i < dl.count; ++i) s += static_cast<char>('0' + dl.digits[i]);
  return s + "e" + std::to_string(dl.exponent);
}

// One value with its expected text in three layouts: general with 15 digits, the plain form
// without exponent, and fixed with three decimals.
struct WorkedRow {
  double x;
  const char* general;
  const char* dbl;
  const char* fixed3;
};

TEST(Netfmt, WorkedValues) {
  // The general form turns to an exponent at 1E+15 for 15 digits and below 0.0001. The plain form
  // never does; it stops at 16 decimals, so 1.5e-16 rounds to 2 in the last place and 1e-20 to 0.
  // Rounding to 15 digits comes before rounding to decimals: 1.0005 is stored slightly low,
  // becomes 1.00050000000000 and so reaches 1.001.
  const std::vector<WorkedRow> rows = {
      {0.1, "0.1", "0.1", "0.100"},
      {1, "1", "1", "1.000"},
      {-0.0, "0", "0", "0.000"},
      {2.0 / 3.0, "0.666666666666667", "0.666666666666667", "0.667"},
      {0.1 + 0.2, "0.3", "0.3", "0.300"},
      {1e15, "1E+15", "1000000000000000", "1000000000000000.000"},
      {1e14, "100000000000000", "100000000000000", "100000000000000.000"},
      {0.0001, "0.0001", "0.0001", "0.000"},
      {0.00001, "1E-05", "0.00001", "0.000"},
      {-2.5e-7, "-2.5E-07", "-0.00000025", "0.000"},
      {1e-20, "1E-20", "0", "0.000"},
      {1.5e-16, "1.5E-16", "0.0000000000000002", "0.000"},
      {1.2345678901234567e19, "1.23456789012346E+19", "12345678901234600000",
       "12345678901234600000.000"},
      {9.999999999999998, "10", "10", "10.000"},
      {1.0005, "1.0005", "1.0005", "1.001"},
      {-0.0005, "-0.0005", "-0.0005", "-0.001"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.general);
    EXPECT_EQ(nf::format_general(r.x, 15), r.general);
    EXPECT_EQ(nf::format_double(r.x), r.dbl);
    EXPECT_EQ(nf::format_fixed(r.x, 3), r.fixed3);
  }
}

TEST(Netfmt, GeneralWithOtherDigitCounts) {
  struct Row {
    double x;
    int n;
    const char* text;
  };
  // Exponent form starts when the decimal exponent reaches the digit count asked for: 99999 with 5
  // digits stays plain, while 1e5 does not. The count as passed in sets this limit, even above 17,
  // so 1e20 with 21 digits is written out in full.
  const std::vector<Row> rows = {
      {0.1, 17, "0.10000000000000001"},
      {1e-20, 17, "9.9999999999999995E-21"},
      {123456.789, 7, "123456.8"},
      {1234567.89, 7, "1234568"},
      {9999999.5, 7, "1E+07"},  // the carry runs off the front and reaches d = n
      {1e100, 15, "1E+100"},
      {1e5, 5, "1E+05"},
      {99999, 5, "99999"},
      {4.9406564584124654e-324, 15, "4.94065645841247E-324"},
      {-1.7976931348623157e308, 17, "-1.7976931348623157E+308"},
      {0.5, 1, "0.5"},
      {0.95, 1, "0.9"},  // 0.95 is stored just below 0.95
      {0.25, 1, "0.3"},  // half up, not half to even
      {123.456, 2, "1.2E+02"},
      {0.000123, 15, "0.000123"},
      {1e20, 21, "100000000000000000000"},  // more digits asked than 17 exist
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(nf::format_general(r.x, r.n), r.text);
  }
}

TEST(Netfmt, NonFiniteAndZero) {
  for (double z : {0.0, -0.0}) {
    EXPECT_EQ(nf::format_general(z, 15), "0");
    EXPECT_EQ(nf::format_double(z), "0");
    EXPECT_EQ(nf::format_fixed(z, 3), "0.000");
  }
  EXPECT_EQ(nf::format_general(kNaN, 15), "NaN");
  // A NaN prints without a sign, whatever its sign bit.
  EXPECT_EQ(nf::format_general(-kNaN, 7), "NaN");
  EXPECT_EQ(nf::format_general(kInf, 15), "Infinity");
  EXPECT_EQ(nf::format_general(-kInf, 15), "-Infinity");
  EXPECT_EQ(nf::format_double(kNaN), "NaN");
  EXPECT_EQ(nf::format_double(-kInf), "-Infinity");
  EXPECT_EQ(nf::format_fixed(kInf, 3), "Infinity");
  EXPECT_EQ(nf::format_fixed(kNaN, 5), "NaN");
}

TEST(Netfmt, SignsOfValuesThatPrintAsZero) {
  // The minus depends on the rounded result. At 16 decimals -1e-20 becomes zero and loses it,
  // while -5e-17 rounds up to one unit in the last place and keeps it.
  EXPECT_EQ(nf::format_double(-1e-20), "0");
  EXPECT_EQ(nf::format_double(-5e-17), "-0.0000000000000001");
  EXPECT_EQ(nf::format_fixed(-0.0005, 3), "-0.001");
  EXPECT_EQ(nf::format_fixed(-0.0004, 3), "0.000");
  EXPECT_EQ(nf::format_fixed(-0.0004, 4), "-0.0004");
}

TEST(Netfmt, FixedCarriesAndWideValues) {
  EXPECT_EQ(nf::format_fixed(9.9995, 3), "10.000");
  // The carry runs through all the nines and lengthens the integer part by one digit.
  EXPECT_EQ(nf::format_fixed(999.9996, 3), "1000.000");
  EXPECT_EQ(nf::format_fixed(0.00049999, 3), "0.000");
  EXPECT_EQ(nf::format_fixed(1.25, 5), "1.25000");
  EXPECT_EQ(nf::format_fixed(-123.4567891, 6), "-123.456789");
  EXPECT_EQ(nf::format_double(1e20), "1" + std::string(20, '0'));
  EXPECT_EQ(nf::format_double(1e300), "1" + std::string(300, '0'));
  EXPECT_EQ(nf::format_double(-123456.5), "-123456.5");
  EXPECT_EQ(nf::format_double(4.9406564584124654e-324), "0");
  // 1e308 has 309 digits before the point; the other terms are the point and the 200 decimals.
  EXPECT_EQ(nf::format_fixed(1e308, 200).size(), 309u + 1 + 200);
}

TEST(Netfmt, SignificantDigitsRoundsTwice) {
  // The nearest double to 1.0005 lies below it, but its 17-digit form ends
  // in ...9999999 and the 15-digit rounding carries up.
  EXPECT_EQ(digits_text(nf::significant_digits(1.0005, 17)), "10004999999999999e0");
  EXPECT_EQ(digits_text(nf::significant_digits(1.0005, 15)), "100050000000000e0");
  // A carry out of the first digit leaves 1 followed by zeros and raises the exponent from 0 to 1,
  // keeping the count at 15.
  EXPECT_EQ(digits_text(nf::significant_digits(9.999999999999998, 15)), "100000000000000e1");
  EXPECT_EQ(digits_text(nf::significant_digits(-0.0001220703125, 3)), "122e-4");
  // Zero still fills the requested count, with exponent 0.
  EXPECT_EQ(digits_text(nf::significant_digits(0.0, 5)), "00000e0");
  // Requests above 17 digits are cut to 17.
  EXPECT_EQ(nf::significant_digits(1.0, 40).count, 17);
}

// The seventeen digits must be the correctly rounded ones for every double;
// compared here with the standard library's exact conversion over random
// values of every magnitude and the neighbours of powers of ten.
TEST(Netfmt, SeventeenDigitsAreCorrectlyRounded) {
  // Rebuilds the layout of digits_text from to_chars output such as "1.2345678901234567e+19": the
  // first digit is at 0, the sixteen decimals start at 2, the exponent sign is at 19 and its
  // digits run from 20. fabs is needed because a minus sign would shift these positions.
  auto reference = [](double x) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 16);
    std::string s;
    s += buf[0];
    s.append(buf + 2, 16);
    int e = 0;
    for (const char* p = buf + 20; p < r.ptr; ++p) e = e * 10 + (*p - '0');
    return s + "e" + std::to_string(buf[19] == '-' ? -e : e);
  };
  std::vector<double> values;
  std::mt19937_64 rng(1234);
  for (int i = 0; i < 200'000; ++i) {
    // Random mantissa, exponent spread over 1e-12 .. 1e45.
    const std::uint64_t exp = 1023 - 40 + rng() % 190;
    values.push_back(std::bit_cast<double>((exp << 52) | (rng() & ((1ull << 52) - 1))));
  }
  // Clearing the top bit makes the values non-negative. The patterns can still be infinities or
  // NaNs, which the comparison loop skips.
  for (int i = 0; i < 20'000; ++i) values.push_back(std::bit_cast<double>(rng() & ~(1ull << 63)));
  for (int e = -12; e <= 40; ++e) {
    const double p = std::pow(10.0, e);
    // Six neighbouring doubles: one below p, p itself and four above, where the decimal exponent
    // is easiest to get wrong. k is a double too, since it shares the declaration with q.
    for (double q = std::nextafter(p, 0.0), k = 0; k < 6; ++k, q = std::nextafter(q, 1e300)) values.push_back(q);
  }
  // An odd m over 2^20 has exactly 20 decimals and ends in 5. From m = 1049 the value is above
  // 0.001, which leaves 18 significant digits, so rounding to 17 is an exact tie.
  for (std::uint64_t m = 1; m < 3000; m += 2) values.push_back(std::ldexp(static_cast<double>(m), -20));
  int mismatches = 0;
  for (double x : values) {
    if (!std::isfinite(x) || x == 0) continue;
    const std::string want = reference(x);
    const std::string got = digits_text(nf::significant_digits(x, 17));
    // The count goes up for each mismatch, but just the first ten are printed, so a broad failure
    // does not flood the log.
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << x << ": got " << got << ", want " << want;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Netfmt, FixedSplitRoundsOnlyOnTheNextDigit) {
  // A hand-made list sets the digits directly, without the rounding that a conversion from double
  // would bring.
  nf::DigitList dl;
  dl.count = 3;
  dl.digits = {1, 2, 5};
  dl.exponent = -3;  // 0.00125
  // With four decimals 0.00125 is cut after 0.0012; the next digit is 5, so the last place goes up
  // to 3.
  auto s = nf::fixed_split(dl, 4);
  EXPECT_EQ(s.integer, "0");
  EXPECT_EQ(s.fraction, "0013");
  dl.exponent = -6;  // 0.00000125: the first dropped digit is two places below
  s = nf::fixed_split(dl, 4);
  // The fifth decimal is 0, so nothing is rounded up, although non-zero digits follow further
  // down.
  EXPECT_EQ(s.fraction, "0000");
  dl.digits = {9, 9, 9};
  dl.exponent = 2;  // 999 with no decimals wanted beyond the units
  s = nf::fixed_split(dl, 0);
  EXPECT_EQ(s.integer, "999");
  EXPECT_EQ(s.fraction, "");
  dl.exponent = 1;  // 99.9 to no decimals carries to 100
  s = nf::fixed_split(dl, 0);
  EXPECT_EQ(s.integer, "100");
}

TEST(Netfmt, AppendFormsAddToTheBuffer) {
  // Starting with text in the buffer shows that each call adds at the end and does not overwrite.
  std::string out = "v=";
  nf::append_double(out, 0.25);
  out += ';';
  nf::append_fixed(out, 2.0, 3);
  out += ';';
  nf::append_general(out, 1e-5, 15);
  EXPECT_EQ(out, "v=0.25;2.000;1E-05");
}

}  // namespace
