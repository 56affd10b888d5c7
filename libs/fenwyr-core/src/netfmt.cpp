#include "fenwyr_core/netfmt.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace fenwyr_core::netfmt {
namespace {

// Slots of a fixed layout that fit on the stack; longer rows (a huge
// decimal count) fall back to the heap.
constexpr std::size_t kStackRow = 400;

void append_non_finite(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
  } else {
    out += x < 0 ? "-Infinity" : "Infinity";
  }
}

// The fixed layout of a digit list in the caller's row buffer: the integer
// part [int_begin, int_end) directly followed by `k` fraction digits.
struct FixedView {
  char* int_begin;
  char* int_end;
  std::size_t k;

  std::string_view integer() const { return {int_begin, static_cast<std::size_t>(int_end - int_begin)}; }
  std::string_view fraction() const { return {int_end, k}; }
};

// Room a row needs in front of the first slot: one for a carry that runs off
// the front, one for a sign and one for moving the integer part left to make
// room for the point.
constexpr std::size_t kRowFront = 3;

std::size_t row_size(const DigitList& dl, int k) {
  return kRowFront + static_cast<std::size_t>(std::max(dl.exponent, 0)) + 1 + static_cast<std::size_t>(k);
}

// Lays the digits out in row[kRowFront ...]: slots from 10^max(d, 0) down to
// 10^-k, the first dropped digit rounding half up.
FixedView layout_fixed(const DigitList& dl, int k, char* row) {
  const int d = dl.exponent;
  const int int_digits = std::max(d, 0) + 1;
  const std::size_t slots = static_cast<std::size_t>(int_digits) + static_cast<std::size_t>(k);
  char* const first = row + kRowFront;
  std::memset(first - 1, '0', slots + 1);

  bool carry = false;
  for (int j = 0; j < dl.count; ++j) {
    const int power = d - j;
    if (power >= -k) {
      first[int_digits - 1 - power] = static_cast<char>('0' + dl.digits[j]);
    } else {
      carry = power == -(k + 1) && dl.digits[j] >= 5;
      break;
    }
  }

  char* begin = first;
  if (carry) {
    std::size_t i = slots;
    for (;;) {
      if (i == 0) {  // ran off the front: a new leading 1
        first[-1] = '1';
        begin = first - 1;
        break;
      }
      --i;
      if (first[i] == '9') {
        first[i] = '0';
      } else {
        ++first[i];
        break;
      }
    }
  }

  char* const int_end = first + int_digits;
  char* p = begin;
  while (p < int_end - 1 && *p == '0') ++p;  // keeps one "0" for an all-zero integer part
  return {p, int_end, static_cast<std::size_t>(k)};
}

// Appends sign, integer part, and "." plus the first `frac_len` fraction
// digits when `frac_len` is not 0 (or when `always_point`), with one append.
void append_fixed_view(std::string& out, FixedView v, std::size_t frac_len, bool negative, bool always_point) {
  // The integer part moves one place left so the point can sit between it
  // and the fraction; the row keeps room for that and for the sign in front.
  char* ip = v.int_begin;
  char* int_end = v.int_end;
  char* start;
  if (frac_len > 0 || always_point) {
    std::memmove(ip - 1, ip, static_cast<std::size_t>(int_end - ip));
    start = ip - 1;
    int_end[-1] = '.';
  } else {
    start = ip;
  }
  if (negative) *--start = '-';
  out.append(start, static_cast<std::size_t>(int_end + frac_len - start));
}

// Runs `fn(FixedView)` over the fixed layout of x's 15-digit form.
template <class Fn>
void with_fixed(double x, int k, Fn&& fn) {
  const DigitList dl = significant_digits(x, 15);
  const std::size_t need = row_size(dl, k);
  if (need <= kStackRow) {
    char row[kStackRow];
    fn(layout_fixed(dl, k, row));
  } else {
    std::string row(need, '0');
    fn(layout_fixed(dl, k, row.data()));
  }
}

}  // namespace

namespace {

__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t kTen16 = 10'000'000'000'000'000ull;
constexpr std::uint64_t kTen17 = 100'000'000'000'000'000ull;

constexpr std::array<U128, 39> make_powers_of_ten() {
  std::array<U128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<U128, 39> kPow10 = make_powers_of_ten();

// floor(k * log10(2)) for |k| < 1650.
constexpr int floor_log10_pow2(int k) { return (k * 315653) >> 20; }

// Seventeen significant digits of a positive normal double as an integer
// q in [10^16, 10^17) with the exponent d of its first digit, correctly
// rounded with ties to even, computed exactly in 128-bit integers. Serves the
// values from 1e-6 up to 2^128, which is where measurement values live;
// false for the rest, which take the general conversion.
bool exact_17_digits(double ax, std::uint64_t& q, int& d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(ax);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  if (biased == 0 || biased == 0x7FF) return false;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // ax = m * 2^e
  if (e > 75) return false;     // beyond 2^128

  // ax lies in [2^(e+52), 2^(e+53)), so its decimal exponent is this
  // estimate or one more.
  d = floor_log10_pow2(e + 52);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int s = 16 - d;  // ax * 10^s has 17 digits before the point
    U128 whole, rest, half;
    if (e >= 0) {
      const U128 v = static_cast<U128>(m) << e;
      if (s >= 0) {
        if (s > 22) return false;
        whole = v * kPow10[static_cast<std::size_t>(s)];
        rest = 0;
        half = 1;
      } else {
        const U128 div = kPow10[static_cast<std::size_t>(-s)];
        whole = v / div;
        rest = (v % div) * 2;
        half = div;
      }
    } else {
      const int f = -e;  // ax = m / 2^f
      if (s < 0 || s > 22 || f > 126) return false;
      const U128 n = static_cast<U128>(m) * kPow10[static_cast<std::size_t>(s)];
      whole = n >> f;
      rest = (n & ((U128{1} << f) - 1)) * 2;
      half = U128{1} << f;
    }
    if (whole >= kTen17) {  // the estimate was one low
      ++d;
      continue;
    }
    if (whole < kTen16) return false;  // cannot happen; keep the general path honest
    q = static_cast<std::uint64_t>(whole);
    // rest and half are both doubled remainders: compare against one unit.
    if (rest > half || (rest == half && (q & 1))) ++q;
    if (q == kTen17) {
      q = kTen16;
      ++d;
    }
    return true;
  }
  return false;
}

}  // namespace

DigitList significant_digits(double x, int n) {
  DigitList dl;
  dl.count = static_cast<std::uint8_t>(std::clamp(n, 1, 17));
  if (!std::isfinite(x)) return dl;

  const double ax = std::fabs(x);
  std::uint64_t q;
  int d;
  if (exact_17_digits(ax, q, d)) {
    // Two independent halves keep the divisions short.
    std::uint64_t hi = q / 1'000'000'000, lo = q % 1'000'000'000;
    for (int i = 16; i >= 8; --i) {
      dl.digits[i] = static_cast<std::uint8_t>(lo % 10);
      lo /= 10;
    }
    for (int i = 7; i >= 0; --i) {
      dl.digits[i] = static_cast<std::uint8_t>(hi % 10);
      hi /= 10;
    }
    dl.exponent = d;
  } else {
    // Seventeen significant digits, correctly rounded from the exact binary
    // value: "d.dddddddddddddddde+XX".
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 16);
    dl.digits[0] = static_cast<std::uint8_t>(buf[0] - '0');
    for (int i = 1; i < 17; ++i) dl.digits[i] = static_cast<std::uint8_t>(buf[i + 1] - '0');
    int e = 0;
    for (const char* p = buf + 20; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    dl.exponent = buf[19] == '-' ? -e : e;
  }

  if (dl.count < 17) {
    // Half up on the 17-digit form: the value is rounded twice on purpose.
    const bool up = dl.digits[dl.count] >= 5;
    std::fill(dl.digits.begin() + dl.count, dl.digits.end(), std::uint8_t{0});
    if (up) {
      int i = dl.count - 1;
      while (i >= 0 && dl.digits[i] == 9) dl.digits[i--] = 0;
      if (i >= 0) {
        ++dl.digits[i];
      } else {
        dl.digits[0] = 1;
        ++dl.exponent;
      }
    }
  }
  return dl;
}

FixedSplit fixed_split(const DigitList& digits, int decimals) {
  const int k = std::max(decimals, 0);
  std::string row(row_size(digits, k), '0');
  const FixedView v = layout_fixed(digits, k, row.data());
  return {std::string(v.integer()), std::string(v.fraction())};
}

void append_general(std::string& out, double x, int n) {
  if (!std::isfinite(x)) return append_non_finite(out, x);
  if (x == 0) {
    out += '0';
    return;
  }
  n = std::max(n, 1);
  const DigitList dl = significant_digits(x, n);
  int m = dl.count;
  while (m > 1 && dl.digits[m - 1] == 0) --m;
  const int d = dl.exponent;

  char buf[48];
  char* p = buf;
  if (x < 0) *p++ = '-';
  if (d < -4 || d >= n) {
    *p++ = static_cast<char>('0' + dl.digits[0]);
    if (m > 1) {
      *p++ = '.';
      for (int i = 1; i < m; ++i) *p++ = static_cast<char>('0' + dl.digits[i]);
    }
    *p++ = 'E';
    *p++ = d < 0 ? '-' : '+';
    const int a = d < 0 ? -d : d;
    if (a >= 100) *p++ = static_cast<char>('0' + a / 100);
    *p++ = static_cast<char>('0' + a / 10 % 10);
    *p++ = static_cast<char>('0' + a % 10);
    out.append(buf, p);
  } else if (d < 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -d - 1; ++i) *p++ = '0';
    for (int i = 0; i < m; ++i) *p++ = static_cast<char>('0' + dl.digits[i]);
    out.append(buf, p);
  } else if (m > d + 1) {
    for (int i = 0; i < m; ++i) {
      if (i == d + 1) *p++ = '.';
      *p++ = static_cast<char>('0' + dl.digits[i]);
    }
    out.append(buf, p);
  } else {
    for (int i = 0; i < m; ++i) *p++ = static_cast<char>('0' + dl.digits[i]);
    out.append(buf, p);
    // With n above 17 the fixed form can reach far past the 17 digits.
    out.append(static_cast<std::size_t>(d + 1 - m), '0');
  }
}

void append_double(std::string& out, double x) {
  if (!std::isfinite(x)) return append_general(out, x, 15);
  with_fixed(x, 16, [&](FixedView v) {
    const std::string_view frac = v.fraction();
    std::size_t frac_len = frac.size();
    while (frac_len > 0 && frac[frac_len - 1] == '0') --frac_len;
    // A value that prints as zero never gets a minus sign.
    const bool negative = x < 0 && (frac_len > 0 || v.integer() != "0");
    append_fixed_view(out, v, frac_len, negative, false);
  });
}

void append_fixed(std::string& out, double x, int decimals) {
  if (!std::isfinite(x)) return append_general(out, x, 15);
  const int k = std::max(decimals, 0);
  with_fixed(x, k, [&](FixedView v) {
    const bool all_zero = v.integer() == "0" && v.fraction().find_first_not_of('0') == std::string_view::npos;
    append_fixed_view(out, v, v.k, x < 0 && !all_zero, true);
  });
}

std::string format_general(double x, int n) {
  std::string s;
  append_general(s, x, n);
  return s;
}

std::string format_double(double x) {
  std::string s;
  append_double(s, x);
  return s;
}

std::string format_fixed(double x, int decimals) {
  std::string s;
  append_fixed(s, x, decimals);
  return s;
}

}  // namespace fenwyr_core::netfmt
