#pragma once
// The number texts of every file and window the system writes: the same
// value prints the same way everywhere. Each value is first reduced to at most
// 17 correctly rounded significant digits, rounded once more (half up) to the
// caller's digit count, and then laid out.
//
// The append_* forms write into a caller's buffer for writers that format
// millions of cells; the format_* forms return a new text.

#include <array>
#include <cstdint>
#include <string>

namespace fenwyr_core::netfmt {

// Decimal digits d0.d1d2... x 10^exponent; digits are values 0-9, most
// significant first. The first digit of a non-zero value is never 0; zero
// has all digits 0 and exponent 0.
struct DigitList {
  std::array<std::uint8_t, 17> digits{};
  std::uint8_t count = 0;  // 1 to 17
  std::int32_t exponent = 0;
};

// Integer part without leading zeros ("0" when empty) and a fraction of
// exactly the requested number of digits.
struct FixedSplit {
  std::string integer;
  std::string fraction;
};

// |x| to min(n, 17) significant digits: correctly rounded to 17 digits, then
// rounded half up to n. n >= 1; x must be finite.
DigitList significant_digits(double x, int n);

// The digits laid out with exactly `decimals` fraction digits, the first
// dropped digit rounding half up.
FixedSplit fixed_split(const DigitList& digits, int decimals);

// "NaN", "Infinity", "-Infinity", "0" for zeros; otherwise n significant
// digits without trailing zeros, in exponent form (1E+15, -2.5E-07) when the
// decimal exponent is below -4 or not below n.
std::string format_general(double x, int n);
// Fixed notation with up to 16 decimals of the 15-digit value, trailing zeros
// removed, never an exponent and never "-0".
std::string format_double(double x);
// Fixed notation with exactly `decimals` decimals of the 15-digit value.
std::string format_fixed(double x, int decimals);

void append_general(std::string& out, double x, int n);
void append_double(std::string& out, double x);
void append_fixed(std::string& out, double x, int decimals);

}  // namespace fenwyr_core::netfmt
