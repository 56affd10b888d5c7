// Number texts and integers of A2L values.
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "a2l/import/tree.hpp"
#include "numbers.hpp"
#include "text.hpp"

namespace a2l::import::tree {

// Converts A2L number texts to integers and writes numbers and periods for display. The parsers
// build on each other: parse_a2l_integer reads a signed decimal or hex number, value_u32 narrows
// it to 32 bits, and value32 turns a failure into 0 for callers that need not tell the two apart.
// Decimal time units are codes that serve as powers of ten, so a period is a count scaled by
// checked_pow10_times. Failures come back as empty optionals and nothing is logged here.
std::string shortest_number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back to the same double, then laid out in
  // fixed notation for decimal exponents from -4 to 15, else as d.ddde+XX.
  char buf[64];
  // At most 17 digits come out, plus sign, point and exponent, so 64 bytes are ample.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  // 12.5 arrives as 1.25e+01 and is split into the digits 125 and the exponent 1.
  for (std::size_t k = i; k < e_pos; ++k) {
    if (sci[k] != '.') digits.push_back(sci[k]);
  }
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts a minus sign but not a plus, which has to be stepped over.
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      // Exponent n means n + 1 digits before the point: 125 with exponent 1 becomes 12.5, and 15
      // with exponent 3 is padded to 1500.
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole);
        out.push_back('.');
        out += digits.substr(whole);
      }
    } else {
      // 0.00125 has the digits 125 and exponent -3, so two zeros follow the point.
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent gets at least two digits, as printf writes it: 1.5e-07, 1e+16.
  if (magnitude < 10) out.push_back('0');
  out += std::to_string(magnitude);
  return out;
}

std::optional<std::uint64_t> checked_pow10_times(std::uint64_t count, unsigned power) {
  std::uint64_t value = count;
  for (unsigned k = 0; k < power; ++k) {
    // Tested before multiplying, because unsigned overflow wraps unnoticed; a value up to max / 10
    // can take one more factor.
    if (value > std::numeric_limits<std::uint64_t>::max() / 10) return std::nullopt;
    value *= 10;
  }
  return value;
}

std::string ccp_period_text(std::uint16_t unit, std::uint64_t count) {
  const double n = static_cast<double>(count);
  // These codes are labels, not powers of ten, so they have to be dealt with before the unit is
  // used as an exponent.
  switch (unit) {
    case 8: return shortest_number_text(n) + " min";
    case 9: return shortest_number_text(n) + " hour";
    case 10: return shortest_number_text(n) + " day";
    case 100: return shortest_number_text(n) + " deg";
    case 101: return shortest_number_text(n) + " rev";
    case 102: return shortest_number_text(n) + " cycle";
    case 103: return "Synch Channel " + shortest_number_text(n);
    default: break;
  }
  if (unit > 7) return "100 msec";
  // Microseconds. A product beyond 64 bits is taken in floating point rather
  // than wrapped around, so a huge rate still prints as a huge period.
  const std::optional<std::uint64_t> exact = checked_pow10_times(count, unit);
  const double t = exact ? static_cast<double>(*exact) : n * std::pow(10.0, unit);
  // 1000000 prints as 1 sec, 999999 as 999.999 msec, 1500 as 1.5 msec and 999 as 999 microsec.
  if (t > 999999.0) return shortest_number_text(t / 1000000.0) + " sec";
  if (t > 999.0) return shortest_number_text(t / 1000.0) + " msec";
  return shortest_number_text(t) + " microsec";
}

// The whole text must be a number: 12abc, a bare 0x and an empty text give none. A sign may stand
// before the 0x prefix and another after it, and the two combine: -0x10 is -16 and -0x-10 is 16.
std::optional<std::int64_t> parse_a2l_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  } else if (text.front() == '+') {
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // The digits may carry one sign of their own.
  bool inner_negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    inner_negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
  // from_chars takes no sign of its own, so a stray one left means no number.
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::int64_t value = 0;
  if (inner_negative) {
    // The negative range reaches one further than the positive one. That lowest value is taken
    // from numeric_limits, because its magnitude does not fit a signed 64-bit integer and could
    // not be negated.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    value = magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > kMaxPositive) return std::nullopt;
    value = static_cast<std::int64_t>(magnitude);
  }
  if (negative) {
    // The lowest value has no positive counterpart, so negating it would overflow.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<std::uint32_t> value_u32(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::optional<std::int64_t> v = parse_a2l_integer(*text);
  if (!v || *v < 0 || *v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::uint32_t value32(std::optional<std::string_view> text) { return value_u32(text).value_or(0); }

namespace {
// The index is the code and also the power of ten in nanoseconds: UNIT_1MS stands at 6, and 10^6
// ns is 1 ms. Reordering the names would falsify the XCP periods computed from them.
constexpr std::string_view kUnitNames[] = {"UNIT_1NS",  "UNIT_10NS",  "UNIT_100NS", "UNIT_1US",   "UNIT_10US",
                                           "UNIT_100US", "UNIT_1MS", "UNIT_10MS",  "UNIT_100MS", "UNIT_1S"};
}

std::optional<std::uint8_t> time_unit_name(std::string_view text) {
  for (std::uint8_t code = 0; code < 10; ++code) {
    if (equals_ignore_case(text, kUnitNames[code])) return code;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> parse_time_unit(std::string_view text) {
  // A name and its code are equivalent here: UNIT_1MS and 6 both give 6.
  if (const auto code = time_unit_name(text)) return code;
  const std::optional<std::int64_t> v = parse_a2l_integer(text);
  // The unsigned cast turns a negative number into a huge one, so a single comparison refuses both
  // -1 and 10.
  if (v && static_cast<std::uint64_t>(*v) < 10) return static_cast<std::uint8_t>(*v);
  return std::nullopt;
}

}  // namespace a2l::import::tree

namespace a2l::import::tree {

std::optional<std::string_view> keyword_value(std::span<const std::string_view> toks, std::string_view keyword) {
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (equals_ignore_case(toks[i], keyword)) {
      // A repeated keyword counts by its first occurrence. The returned view shares the characters
      // of the token, not of the list that holds it.
      if (i + 1 < toks.size()) return toks[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace a2l::import::tree
