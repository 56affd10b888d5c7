#include "fenwyr_core/netfmt.hpp"

#include <algorithm>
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

// The fixed layout of a digit list: an integer part and `k` fraction digits,
// written as characters. Views point into the caller's row buffer.
struct FixedView {
  std::string_view integer;
  std::string_view fraction;
};

// `row` needs max(d, 0) + k + 2 characters: one spare in front for a carry
// that runs off the first slot.
FixedView layout_fixed(const DigitList& dl, int k, char* row) {
  const int d = dl.exponent;
  const int int_digits = std::max(d, 0) + 1;  // slots from 10^max(d,0) down to 10^0
  const std::size_t slots = static_cast<std::size_t>(int_digits) + static_cast<std::size_t>(k);
  std::memset(row, '0', slots + 1);
  char* const first = row + 1;  // slot of 10^max(d,0)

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
        row[0] = '1';
        begin = row;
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

  const char* int_end = first + int_digits;
  const char* p = begin;
  while (p < int_end && *p == '0') ++p;
  std::string_view integer = p == int_end ? std::string_view("0", 1)
                                          : std::string_view(p, static_cast<std::size_t>(int_end - p));
  return {integer, std::string_view(int_end, static_cast<std::size_t>(k))};
}

// Runs `fn(FixedView)` over the fixed layout of x's 15-digit form.
template <class Fn>
void with_fixed(double x, int k, Fn&& fn) {
  const DigitList dl = significant_digits(x, 15);
  const std::size_t need = static_cast<std::size_t>(std::max(dl.exponent, 0)) +
                           static_cast<std::size_t>(k) + 2;
  if (need <= kStackRow) {
    char row[kStackRow];
    fn(layout_fixed(dl, k, row));
  } else {
    std::string row(need, '0');
    fn(layout_fixed(dl, k, row.data()));
  }
}

}  // namespace

DigitList significant_digits(double x, int n) {
  DigitList dl;
  dl.count = static_cast<std::uint8_t>(std::clamp(n, 1, 17));
  if (!std::isfinite(x)) return dl;

  // Seventeen significant digits, correctly rounded from the exact binary
  // value: "d.dddddddddddddddde+XX".
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 16);
  dl.digits[0] = static_cast<std::uint8_t>(buf[0] - '0');
  for (int i = 1; i < 17; ++i) dl.digits[i] = static_cast<std::uint8_t>(buf[i + 1] - '0');
  int e = 0;
  for (const char* q = buf + 20; q < res.ptr; ++q) e = e * 10 + (*q - '0');
  dl.exponent = buf[19] == '-' ? -e : e;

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
  std::string row(static_cast<std::size_t>(std::max(digits.exponent, 0)) + static_cast<std::size_t>(k) + 2,
                  '0');
  const FixedView v = layout_fixed(digits, k, row.data());
  return {std::string(v.integer), std::string(v.fraction)};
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
    std::string_view frac = v.fraction;
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    const bool is_zero_int = v.integer == "0";
    if (x < 0 && (!is_zero_int || !frac.empty())) out += '-';
    out += v.integer;
    if (!frac.empty()) {
      out += '.';
      out += frac;
    }
  });
}

void append_fixed(std::string& out, double x, int decimals) {
  if (!std::isfinite(x)) return append_general(out, x, 15);
  const int k = std::max(decimals, 0);
  with_fixed(x, k, [&](FixedView v) {
    const bool all_zero = v.integer == "0" && v.fraction.find_first_not_of('0') == std::string_view::npos;
    if (x < 0 && !all_zero) out += '-';
    out += v.integer;
    out += '.';
    out += v.fraction;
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
