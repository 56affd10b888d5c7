/*
 * Converts text fields to numbers and cuts name lists into pieces. The two integer parsers share
 * read_signed_digits, which trims, takes one sign and caps the magnitude, and then apply their own
 * range. parse_f64 checks the form of the text before handing it to std::from_chars and settles
 * out-of-range results itself. Text that is not a number yields none, so callers choose whether
 * that is an error.
 */
#include <charconv>

#include "fenwyr_core/common.hpp"
#include <limits>

#include "dbc/net.hpp"
#include "text.hpp"

namespace dbc::net {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sign and magnitude of an optionally signed run of ASCII digits; the
// magnitude saturates above 2^32 so overflow is still seen.
struct SignedDigits {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

std::optional<SignedDigits> read_signed_digits(std::string_view text) {
  text = text::trim(text);
  SignedDigits r;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    r.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // 2^33 lies above both 32-bit ranges, and ten times it still fits 64 bits, so a long run of
  // digits cannot wrap round to a small, valid-looking number.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    r.magnitude = r.magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (r.magnitude > kCap) r.magnitude = kCap;
  }
  return r;
}


// Whether a decimal text that does not fit a double lies above its range
// (true) or below it (false): compares the position of its first non-zero
// digit, shifted by the exponent, with the decimal point.
bool overflows(std::string_view t) {
  auto epos = t.find_first_of("eE");
  std::string_view mant = t.substr(0, epos);
  long long exp = 0;
  if (epos != std::string_view::npos) {
    std::string_view e = t.substr(epos + 1);
    bool neg = false;
    if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
      neg = e.front() == '-';
      e.remove_prefix(1);
    }
    for (char c : e) {
      // Digits stop counting once the exponent is this large, which keeps exp from overflowing
      // however long the exponent is.
      if (exp < 1'000'000'000) exp = exp * 10 + (c - '0');
    }
    if (neg) exp = -exp;
  }
  auto dot = mant.find('.');
  std::string_view ip = mant.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view{} : mant.substr(dot + 1);
  auto nz = ip.find_first_not_of('0');
  long long magnitude = 0;
  if (nz != std::string_view::npos) {
    magnitude = static_cast<long long>(ip.size() - nz);
  } else {
    auto fnz = fp.find_first_not_of('0');
    magnitude = fnz == std::string_view::npos ? -1'000'000'000LL : -static_cast<long long>(fnz);
  }
  // For "1e-400" this is 1 - 400, so the value is below the range; for "0.001e400" it is -2 + 400,
  // so it is above.
  return magnitude + exp > 0;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  auto d = read_signed_digits(text);
  if (!d || d->magnitude > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // "-0" is accepted as 0, while "-5" is none.
  if (d->negative && d->magnitude != 0) return std::nullopt;
  return static_cast<std::uint32_t>(d->magnitude);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  auto d = read_signed_digits(text);
  if (!d) return std::nullopt;
  if (d->negative) {
    // The negative side reaches one further than the positive: "-2147483648" fits and "2147483648"
    // does not. The negation is done in 64 bits because 2^31 has no positive 32-bit form.
    if (d->magnitude > std::uint64_t{1} << 31) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(d->magnitude));
  }
  if (d->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(d->magnitude);
}

std::optional<double> parse_f64(std::string_view text) {
  text = text::trim(text);
  if (fenwyr_core::common::equals_ignore_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (fenwyr_core::common::equals_ignore_ascii_case(text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // std::from_chars takes a minus sign itself, so without this test "+-5" would be read as -5.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  bool digit_before_exponent = false;
  bool seen_exponent = false;
  for (char c : text) {
    if (is_digit(c)) {
      if (!seen_exponent) digit_before_exponent = true;
    } else if (c == 'e' || c == 'E') {
      seen_exponent = true;
    } else if (c != '+' && c != '-' && c != '.') {
      // This also turns away "inf", which std::from_chars would accept; the full word "infinity"
      // was handled above.
      return std::nullopt;
    }
  }
  if (!digit_before_exponent) return std::nullopt;
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The character test lets "1.5-2" through, but the conversion stops after "1.5", and this
  // rejects the rest.
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Either separator ends a piece and empty pieces are dropped, so "a,,b" split at commas gives "a"
// and "b". The loop runs one step past the text to add the last piece.
std::vector<std::string> split_names(std::string_view text, char sep1, char sep2) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep1 || text[i] == sep2) {
      if (i > start) out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace dbc::net
