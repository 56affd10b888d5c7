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

namespace {

constexpr std::array<std::uint64_t, 18> make_u64_powers() {
  std::array<std::uint64_t, 18> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<std::uint64_t, 18> kPow10u = make_u64_powers();

// The seventeen correctly rounded significant digits of a positive finite
// non-zero value as one integer q in [10^16, 10^17), and the exponent d of
// its first digit.
struct Digits17 {
  std::uint64_t q;
  int d;
};

Digits17 digits_17(double ax) {
  Digits17 r;
  if (exact_17_digits(ax, r.q, r.d)) return r;
  // The values outside the exact path's range: "d.dddddddddddddddde+XX",
  // correctly rounded from the exact binary value.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 16);
  std::uint64_t q = static_cast<std::uint64_t>(buf[0] - '0');
  for (int i = 2; i < 18; ++i) q = q * 10 + static_cast<std::uint64_t>(buf[i] - '0');
  int e = 0;
  for (const char* p = buf + 20; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  r.q = q;
  r.d = buf[19] == '-' ? -e : e;
  return r;
}

// The 17 digits rounded half up to `count` (1 to 16) digits: the value is
// rounded twice on purpose. The result has exactly `count` digits; a carry
// off the front moves the exponent.
void round_half_up(Digits17& v, int count) {
  std::uint64_t q;
  bool up;
  if (count == 15) {  // the common text width: a division by a constant
    q = v.q / 100;
    up = v.q % 100 >= 50;
  } else {
    const std::uint64_t p = kPow10u[static_cast<std::size_t>(17 - count)];
    q = v.q / p;
    up = v.q % p >= p / 2;
  }
  if (up && ++q == kPow10u[static_cast<std::size_t>(count)]) {
    q = kPow10u[static_cast<std::size_t>(count - 1)];
    ++v.d;
  }
  v.q = q;
}

// "00" to "99".
constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> t{};
  for (std::size_t i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
constexpr std::array<char, 200> kDigitPairs = make_digit_pairs();

// Eight decimal digits of v < 10^8 at p, as two independent halves.
void write_8_digits(char* p, std::uint32_t v) {
  const std::uint32_t hi = v / 10'000, lo = v % 10'000;
  std::memcpy(p, &kDigitPairs[2 * (hi / 100)], 2);
  std::memcpy(p + 2, &kDigitPairs[2 * (hi % 100)], 2);
  std::memcpy(p + 4, &kDigitPairs[2 * (lo / 100)], 2);
  std::memcpy(p + 6, &kDigitPairs[2 * (lo % 100)], 2);
}

// The 17 digits of v < 10^17 at p, leading zeros included.
void write_17_digits(char* p, std::uint64_t v) {
  const std::uint64_t top = v / 100'000'000;
  *p = static_cast<char>('0' + top / 100'000'000);
  write_8_digits(p + 1, static_cast<std::uint32_t>(top % 100'000'000));
  write_8_digits(p + 9, static_cast<std::uint32_t>(v % 100'000'000));
}

// How many of the `count` digit characters at p are left once the trailing
// '0's are dropped, eight at a time. The first digit is not '0', and the
// eight bytes in front of p are readable.
static_assert(std::endian::native == std::endian::little,
              "the trailing-zero scan reads the digits as a little-endian word");
int without_trailing_zeros(const char* p, int count) {
  constexpr std::uint64_t kZeros = 0x3030303030303030ull;
  for (;;) {
    std::uint64_t w;
    std::memcpy(&w, p + count - 8, 8);
    w ^= kZeros;
    if (w == 0) {
      count -= 8;
      continue;
    }
    // Little-endian: the last character is the most significant byte.
    return count - std::countl_zero(w) / 8;
  }
}

}  // namespace

DigitList significant_digits(double x, int n) {
  DigitList dl;
  dl.count = static_cast<std::uint8_t>(std::clamp(n, 1, 17));
  if (!std::isfinite(x) || x == 0) return dl;

  Digits17 v = digits_17(std::fabs(x));
  if (dl.count < 17) round_half_up(v, dl.count);
  char text[17];
  write_17_digits(text, v.q);
  const char* first = text + 17 - dl.count;
  for (int i = 0; i < dl.count; ++i) {
    dl.digits[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first[i] - '0');
  }
  dl.exponent = v.d;
  return dl;
}

FixedSplit fixed_split(const DigitList& digits, int decimals) {
  const int k = std::max(decimals, 0);
  std::string row(row_size(digits, k), '0');
  const FixedView v = layout_fixed(digits, k, row.data());
  return {std::string(v.integer()), std::string(v.fraction())};
}

namespace {

// The most a general text of a finite non-zero value takes: sign, at most 17
// digits, a point, and "0.000" in front or "E+308" behind, plus the room of
// the fixed-size copies; with n above 17 the fixed form reaches d + 1
// digits (d at most 308).
constexpr std::size_t general_room(int d) { return 64 + static_cast<std::size_t>(std::max(d, 0)); }

// Writes the general text of a finite non-zero x at p and returns its end;
// p has general_room(d) bytes, d being the exponent `digits` reports.
template <class Room>
void with_general(double x, int n, Room&& room) {
  n = std::max(n, 1);
  const int count = std::min(n, 17);
  Digits17 v = digits_17(std::fabs(x));
  if (count < 17) round_half_up(v, count);
  const int d = v.d;

  // The digits as text, with room in front for the trailing-zero scan and
  // zeros behind for the fixed-size copies below.
  char text[8 + 17 + 24];
  std::memset(text, '#', 8);
  write_17_digits(text + 8, v.q);
  std::memset(text + 8 + 17, '0', 24);
  const char* digits = text + 8 + 17 - count;
  const int m = without_trailing_zeros(digits, count);

  // Written straight into the line: sign, at most 17 digits, a point, and
  // "0.000" in front or "E+308" behind; with n above 17 the fixed form
  // reaches d + 1 digits. The copies have a fixed size for speed and may
  // write past the text's end, inside the room asked for.
  room(general_room(d), [&](char* p) {
    if (x < 0) *p++ = '-';
    if (d < -4 || d >= n) {
      p[0] = digits[0];
      if (m > 1) {
        p[1] = '.';
        std::memcpy(p + 2, digits + 1, 16);
        p += m + 1;
      } else {
        p += 1;
      }
      *p++ = 'E';
      *p++ = d < 0 ? '-' : '+';
      const int a = d < 0 ? -d : d;
      if (a >= 100) *p++ = static_cast<char>('0' + a / 100);
      std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(2 * (a % 100))], 2);
      p += 2;
    } else if (d < 0) {
      // d is -1 to -4: "0." and up to three zeros.
      std::memcpy(p, "0.000", 5);
      p += 1 - d;
      std::memcpy(p, digits, 17);
      p += m;
    } else if (m > d + 1) {
      std::memcpy(p, digits, 17);
      p[d + 1] = '.';
      std::memcpy(p + d + 2, digits + d + 1, 16);
      p += m + 1;
    } else {
      std::memcpy(p, digits, 17);
      p += m;
      const auto zeros = static_cast<std::size_t>(d + 1 - m);
      std::memset(p, '0', zeros);
      p += zeros;
    }
    return p;
  });
}

}  // namespace

void append_general(std::string& out, double x, int n) {
  if (!std::isfinite(x)) return append_non_finite(out, x);
  if (x == 0) {
    out += '0';
    return;
  }
  // Straight into the line, without a copy in between.
  with_general(x, n, [&](std::size_t room, auto&& write) {
    const std::size_t old = out.size();
    out.resize_and_overwrite(old + room, [&](char* base, std::size_t) {
      return static_cast<std::size_t>(write(base + old) - base);
    });
  });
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
  if (!std::isfinite(x) || x == 0) {
    std::string s;
    append_general(s, x, n);
    return s;
  }
  std::string s;
  with_general(x, n, [&](std::size_t room, auto&& write) {
    // A stack buffer keeps a short text inside the string's own storage.
    char buf[general_room(308)];
    if (room > sizeof buf) return;
    s.assign(buf, write(buf));
  });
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
