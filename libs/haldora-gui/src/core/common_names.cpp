#include "haldora/common/names.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::common {
namespace {

using u128 = unsigned __int128;

// Beyond this many seconds the microseconds no longer fit 127 bits.
constexpr double kLargestClockSeconds = 1.7014118346046922e32;

// round(|x| * 10^6), halves away from zero, computed from the exact binary
// value of x: multiplying in floating point first would round twice.
u128 whole_microseconds(double x) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);  // x = fraction * 2^exponent
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;  // x = mantissa * 2^shift
  const u128 scaled = u128{mantissa} * 1000000u;  // below 2^73
  if (shift >= 0) return scaled << shift;  // shift <= 55 below the limit
  const int right = -shift;
  if (right > 100) return 0;  // scaled / 2^right is below 1/2
  const u128 quotient = scaled >> right;
  const u128 remainder = scaled - (quotient << right);
  return remainder >= (u128{1} << (right - 1)) ? quotient + 1 : quotient;
}

void append_u128(std::string& out, u128 value) {
  char digits[40];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(p, digits + sizeof digits);
}

void append_fixed6(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  char buffer[400];  // the largest double has 309 integer digits
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6);
  out.append(buffer, r.ptr);
}

// Reads a whole text as a decimal number: an optional sign, digits with an
// optional point and exponent, or "inf", "infinity", "nan" in any letter
// case. Too large a value reads as an infinity, too small a one as zero.
std::optional<double> read_decimal(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty() || rest[0] == '+' || rest[0] == '-') return std::nullopt;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // Only plain decimals and the three words: from_chars would also take
  // "nan(...)" forms.
  const bool word = fenwyr_core::unicode::to_lower(rest) == "inf" ||
                    fenwyr_core::unicode::to_lower(rest) == "infinity" ||
                    fenwyr_core::unicode::to_lower(rest) == "nan";
  if (!word) {
    for (char c : rest) {
      if (!is_digit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
    }
  }
  double value = 0;
  const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (r.ptr != rest.data() + rest.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range is either far above the largest double or far below the
    // smallest: the decimal exponent of the first significant digit tells.
    const std::size_t e = rest.find_first_of("eE");
    const std::string_view mantissa = rest.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = rest.substr(e + 1);
      const bool minus = !digits.empty() && digits[0] == '-';
      if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
      for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1000000000LL);
      if (minus) exponent = -exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    const long long position = first < point ? static_cast<long long>(point - first)
                                             : -static_cast<long long>(first - point) + 1;
    value = exponent + position > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

bool is_decimal_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The last named component of a path, as text; none for a path that ends
// in a root or "..".
std::optional<std::string> last_component(const std::filesystem::path& path) {
  std::optional<std::string> last;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;  // trailing separator, "." steps
    last = text;
  }
  if (!last || *last == ".." || *last == "/" || (path.has_root_name() && *last == path.root_name().string())) {
    return std::nullopt;
  }
  return fenwyr_core::unicode::to_lower(*last);
}

}  // namespace

std::string format_duration(double seconds) {
  std::string out;
  if (!std::isfinite(seconds) || std::fabs(seconds) >= kLargestClockSeconds) {
    append_fixed6(out, seconds);
    out += " s";
    return out;
  }
  const u128 u = whole_microseconds(seconds);
  if (seconds < 0 && u != 0) out += '-';
  const auto micros = static_cast<unsigned>(u % 1000000);
  const auto s = static_cast<unsigned>(u / 1000000 % 60);
  const auto m = static_cast<unsigned>(u / 60000000 % 60);
  const auto h = static_cast<unsigned>(u / 3600000000ull % 24);
  if (u < 60000000) {
    append_u128(out, u / 1000000);
    fmt::format_to(std::back_inserter(out), ".{:06} s", micros);
  } else if (u < 3600000000ull) {
    append_u128(out, u / 60000000);
    fmt::format_to(std::back_inserter(out), ":{:02}.{:06}", s, micros);
  } else if (u < 86400000000ull) {
    append_u128(out, u / 3600000000ull);
    fmt::format_to(std::back_inserter(out), ":{:02}:{:02}.{:06}", m, s, micros);
  } else {
    append_u128(out, u / 86400000000ull);
    fmt::format_to(std::back_inserter(out), "d {:02}:{:02}:{:02}.{:06}", h, m, s, micros);
  }
  return out;
}

scope::look::grid::GridRow channel_tree_leaf(const std::array<std::string, 6>& texts, bool selected) {
  using scope::look::grid::CellKind;
  using scope::look::grid::GridCell;
  const std::optional<double> time = read_decimal(texts[0]);
  std::string time_text = time ? format_duration(*time) : texts[0];
  scope::look::grid::GridRow row;
  // The time text as given: the cell's duration already names its unit. The
  // sentence around it is looked up in the language shown.
  row.hover_text = i18n::trf("Elapsed time: {} seconds", texts[0]);
  row.hover_cell = 0;
  row.cells.reserve(6);
  row.cells.push_back(GridCell{CellKind::Text, false, {}, std::move(time_text)});
  for (std::size_t i = 1; i < 5; ++i) row.cells.push_back(GridCell{CellKind::Text, false, {}, texts[i]});
  row.cells.push_back(GridCell{CellKind::Monospace, false, {}, texts[5]});
  row.selected = selected;
  return row;
}

void format_version_triple(const VersionTriple& version, std::string& out) {
  fmt::format_to(std::back_inserter(out), "{}.{}.{}", version.major, version.minor, version.patch);
}

NumberedName split_numbered_name(std::string_view name) {
  if (name.size() >= 4 && name.ends_with(".zxf")) name.remove_suffix(4);
  const std::size_t dash = name.rfind('-');
  if (dash != std::string_view::npos) {
    const std::string_view digits = name.substr(dash + 1);
    if (is_decimal_digits(digits)) {
      std::uint32_t number = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (r.ec == std::errc::result_out_of_range) number = std::numeric_limits<std::uint32_t>::max();
      return {std::string(name.substr(0, dash)), number};
    }
  }
  return {std::string(name), 1};
}

bool numbered_name_less(std::string_view a, std::string_view b) {
  const NumberedName x = split_numbered_name(a);
  const NumberedName y = split_numbered_name(b);
  // std::string compares as unsigned bytes.
  if (const int c = x.base.compare(y.base); c != 0) return c < 0;
  return x.number < y.number;
}

bool file_entry_less(const FileEntry& a, const FileEntry& b) {
  const bool a_folder = a.folder != 0;
  const bool b_folder = b.folder != 0;
  if (a_folder != b_folder) return a_folder;
  const std::optional<std::string> x = last_component(a.path);
  const std::optional<std::string> y = last_component(b.path);
  if (!x || !y) return !x && y;
  return x->compare(*y) < 0;
}

}  // namespace haldora::common
