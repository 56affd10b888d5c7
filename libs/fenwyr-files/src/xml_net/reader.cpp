// The document tree, or the quick walk over a plain file, to a ModuleXml:
// tolerant of what it does not know (unknown or foreign elements, repeats,
// text between elements), strict about the values it reads. Inside one
// container the first element of each known name is read and later ones are
// not looked at. Both ways share the value readers below.

#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/utf8.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "plain.hpp"

namespace fenwyr_files::xml_net {
namespace {

namespace utf8 = fenwyr_core::utf8;
using Result = std::expected<void, ModuleXmlError>;

// Wide enough for the 30 significant digits parse_integer lets through, since 10^30 is far below
// 2^128. The __extension__ marker keeps pedantic builds quiet about a type outside the standard.
__extension__ using Uint128 = unsigned __int128;

std::unexpected<ModuleXmlError> invalid(std::string_view element, std::string_view value) {
  return std::unexpected(ModuleXmlError(common::InvalidValue{std::string(element), std::string(value)}));
}
std::unexpected<ModuleXmlError> out_of_range(std::string_view element) {
  return std::unexpected(ModuleXmlError(common::OutOfRange{std::string(element)}));
}

// Both the local name and the namespace must match, so an element of the same name from a foreign
// namespace is not taken for one of ours.
bool is_module(const XmlNode& n, std::string_view name) {
  return n.kind() == XmlNode::Kind::Element && n.name() == name && n.namespace_uri() == kModuleNamespace;
}

bool xml_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// Wider than xml_space by vertical tab and form feed. Integers and the general float forms are
// trimmed with this set, while booleans and the INF spellings use the narrower one, so the two are
// not interchangeable.
bool ascii_space(char c) { return xml_space(c) || c == '\v' || c == '\f'; }

template <class Pred>
std::string_view strip(std::string_view s, Pred space) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims whole characters rather than bytes, because a space such as U+3000 takes three bytes in
// UTF-8. The front is decoded forwards; the back has to find where its last character starts
// first.
std::string_view strip_unicode(std::string_view s) {
  while (!s.empty()) {
    const utf8::Decoded d = utf8::decode_at(s, 0);
    if (!unicode_space(d.code_point)) break;
    s.remove_prefix(d.length);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    // The step back passes at most three continuation bytes, the most a UTF-8 character can have.
    // The decoded length must then end exactly at the end of the text, otherwise the tail is no
    // whole character and trimming stops there.
    const utf8::Decoded d = utf8::decode_at(s, start);
    if (start + d.length != s.size() || !unicode_space(d.code_point)) break;
    s.remove_suffix(d.length);
  }
  return s;
}

// The text of a value element: its non-ignorable texts, in order. A single
// text is given as it stands in the tree; several are joined in `storage`.
std::expected<std::string_view, ModuleXmlError> element_text(const XmlNode& e, std::string& storage) {
  std::string_view text;
  bool joined = false;
  for (const XmlNode& c : e.children()) {
    // Any child that is not text, a comment or a nested element alike, makes the value element an
    // error instead of being passed over.
    if (c.kind() != XmlNode::Kind::Text) return std::unexpected(ModuleXmlError(common::TextOnly{std::string(e.name())}));
    if (c.ignorable()) continue;
    // An empty first text is simply replaced by the next one, so storage is not touched until two
    // texts really have to be joined.
    if (text.empty() && !joined) {
      text = c.text();
      continue;
    }
    // The first join copies the text seen so far, which also wipes what an earlier call left in
    // the shared storage. From here on the result is a view of storage and holds only until the
    // next call with the same string.
    if (!joined) storage.assign(text);
    storage += c.text();
    joined = true;
  }
  return joined ? std::string_view(storage) : text;
}

// A value element as the value readers see it: its name (for errors) and
// its text.
struct Value {
  std::string_view name;
  std::string_view text;
};

// Invalid and Huge are kept apart because integer_value reports them as different errors: text
// that is no number, and a number that no field could hold.
enum class IntParse : std::uint8_t { Ok, Invalid, Huge };

// Decimal digits with an optional sign; `negative` and `magnitude` receive
// the value. Huge: 31 or more significant digits.
IntParse parse_integer(std::string_view raw, bool signed_form, bool& negative, Uint128& magnitude) {
  std::string_view s = strip(raw, ascii_space);
  negative = false;
  if (s.empty()) return IntParse::Invalid;
  if (s.front() == '+' || s.front() == '-') {
    // Unsigned fields refuse any sign, so even "+5" is invalid for them, while a signed field
    // reads it as 5.
    if (!signed_form) return IntParse::Invalid;
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (s.empty()) return IntParse::Invalid;
  }
  for (const char c : s) {
    // All characters are checked before the length is, so a long text with a letter in it is
    // Invalid and not Huge.
    if (c < '0' || c > '9') return IntParse::Invalid;
  }
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  // Leading zeros are gone by now and do not count towards the limit: forty zeros and a 7 read as
  // 7. A text of zeros only is empty here and gives magnitude 0. At 30 digits or fewer the sum
  // below cannot overflow.
  if (s.size() >= 31) return IntParse::Huge;
  magnitude = 0;
  for (const char c : s) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  return IntParse::Ok;
}

template <class T>
std::expected<T, ModuleXmlError> integer_value(const Value& e) {
  const std::string_view text = e.text;
  bool negative = false;
  Uint128 magnitude = 0;
  switch (parse_integer(text, std::is_signed_v<T>, negative, magnitude)) {
    case IntParse::Invalid: return invalid(e.name, text);
    case IntParse::Huge: return out_of_range(e.name);
    case IntParse::Ok: break;
  }
  if constexpr (std::is_signed_v<T>) {
    const auto max = static_cast<Uint128>(std::numeric_limits<T>::max());
    // The negative side reaches one further than the positive. For an 8-bit type max is 127, so
    // "-128" has magnitude 128 and passes, while "-129" does not. Negating in 128 bits keeps the
    // lowest value of a 64-bit type from overflowing.
    if (negative) {
      if (magnitude > max + 1) return out_of_range(e.name);
      return static_cast<T>(-static_cast<__int128>(magnitude));
    }
    if (magnitude > max) return out_of_range(e.name);
    return static_cast<T>(magnitude);
  } else {
    if (magnitude > std::numeric_limits<T>::max()) return out_of_range(e.name);
    return static_cast<T>(magnitude);
  }
}

// The words are case-sensitive, so "True" is refused. The error carries the text as it was before
// trimming.
std::expected<bool, ModuleXmlError> bool_value(const Value& e) {
  const std::string_view s = strip(e.text, xml_space);
  if (s == "true" || s == "1") return true;
  if (s == "false" || s == "0") return false;
  return invalid(e.name, e.text);
}

// optional sign, digits with an optional fraction or "." and digits, an
// optional exponent.
bool decimal_form(std::string_view s) {
  // This check comes before std::from_chars because that function stops quietly at the first
  // character it can't use and also takes words such as "inf". Here "5.", ".5" and "1e-3" pass,
  // while ".", "1e" and "1x" fail.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Whether a number in decimal_form that did not fit a double is too large
// (rather than too small): the decimal exponent of its first significant
// digit is positive.
bool too_large(std::string_view s) {
  // Relies on decimal_form having accepted the text: it is not empty, and whatever follows the
  // digits and the point is an exponent with at least one digit.
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  long long position = 0;  // exponent of the first significant digit, before the explicit exponent
  bool found = false;
  long long int_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // The -1 only marks the place; the true position is set after the loop, once the number of
    // integer digits is known.
    if (!found && s[i] != '0') found = true, position = -1;
    if (found) ++int_digits;
    ++i;
  }
  // Leading zeros were not counted, so "0012.5" has two integer digits and its first significant
  // digit stands at 10^1, position 1.
  if (found) position = int_digits - 1;
  if (i < s.size() && s[i] == '.') {
    ++i;
    long long k = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ++k;
      // The k-th digit after the point has weight 10^-k: in "0.005" the 5 is the third, which
      // gives position -3.
      if (!found && s[i] != '0') found = true, position = -k;
      ++i;
    }
  }
  long long exponent = 0;
  if (i < s.size()) {
    ++i;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
    // The cap keeps a very long exponent from overflowing: the largest value formed before the cut
    // is 10,000,000,009, which fits a long long.
    for (; i < s.size(); ++i) exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
    if (neg) exponent = -exponent;
  }
  // "1e400" gives 0 + 400 and counts as too large; "0.001e-400" gives -3 - 400 and does not. A
  // number of zeros only has no significant digit and is never too large.
  return found && position + exponent > 0;
}

std::expected<double, ModuleXmlError> float_value(const Value& e) {
  // INF and -INF are compared after trimming the four XML spaces only; the remaining forms below
  // also allow vertical tab and form feed around them. The words are matched in exactly this case.
  const std::string_view trimmed = strip(e.text, xml_space);
  if (trimmed == "INF") return std::numeric_limits<double>::infinity();
  if (trimmed == "-INF") return -std::numeric_limits<double>::infinity();
  const std::string_view s = strip(e.text, ascii_space);
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (!decimal_form(s)) return invalid(e.name, e.text);
  const bool negative = s.front() == '-';
  // std::from_chars takes no leading plus, so the sign is cut off here and put back at the end.
  // That also keeps the sign of a zero: "-0" gives negative zero.
  const std::string_view digits = (s.front() == '+' || s.front() == '-') ? s.substr(1) : s;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // std::from_chars uses this one code both for too large and for too small, and leaves value
  // unset in either case, so too_large decides from the text. "1e400" becomes an error; "-1e-400"
  // becomes 0 here and negative zero on return.
  if (ec == std::errc::result_out_of_range) {
    if (too_large(s)) return out_of_range(e.name);
    value = 0;  // an underflow stands
  } else if (ec != std::errc() || ptr != digits.data() + digits.size() || std::isinf(value)) {
    if (std::isinf(value)) return out_of_range(e.name);
    return invalid(e.name, e.text);
  }
  return negative ? -value : value;
}

// Compares the whole text as it stands, with no trimming and no case folding, so a space around
// the name makes it invalid. lenient_name is the forgiving counterpart.
template <std::size_t N>
std::expected<std::uint8_t, ModuleXmlError> exact_name(const Value& e, const std::array<NamedValue, N>& table) {
  for (const NamedValue& n : table) {
    if (n.name == e.text) return n.value;
  }
  return invalid(e.name, e.text);
}

// Folds ASCII letters only and does not depend on the locale. Bytes of longer UTF-8 characters
// have to match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A case-insensitive enumeration parse: a number, or names joined by
// commas and OR-ed together. Nothing when the text fits no value of the
// table; the caller then keeps its member as it was.
template <std::size_t N>
std::optional<std::uint8_t> lenient_name(std::string_view raw, const std::array<NamedValue, N>& table,
                                         bool float_aliases) {
  // The usual text, one name of the table as it stands (in any case), gives
  // what the steps below give for it.
  for (const NamedValue& n : table) {
    if (equals_ascii_ci(raw, n.name)) return n.value;
  }
  std::string upper;
  std::string_view s = raw;
  // The aliases are tried on the whole trimmed text only, so FLOAT32 inside a comma-separated list
  // is not recognised as one. The copy lives in upper, declared outside this block, because s goes
  // on viewing it.
  if (float_aliases) {
    upper = std::string(strip_unicode(raw));
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "FLOAT32") return static_cast<std::uint8_t>(ModuleValueType::IEEEFloat);
    if (upper == "FLOAT64") return static_cast<std::uint8_t>(ModuleValueType::IEEEDouble);
    s = upper;
  }
  s = strip_unicode(s);
  if (s.empty()) return std::nullopt;
  unsigned result = 0;
  bool parsed = false;
  // A text that starts like a number but isn't one, such as "1A", leaves parsed false and gets its
  // chance as a name below. Only a well-formed number that doesn't fit ends the attempt at once.
  if (s.front() == '+' || s.front() == '-' || (s.front() >= '0' && s.front() <= '9')) {
    bool negative = false;
    Uint128 magnitude = 0;
    const IntParse p = parse_integer(s, true, negative, magnitude);
    if (p == IntParse::Huge) return std::nullopt;
    if (p == IntParse::Ok) {
      // The table's values are bytes, so 256 and above cannot match. "-0" counts as 0; any other
      // negative number fits nothing.
      if (magnitude > 255 || (negative && magnitude != 0)) return std::nullopt;
      result = static_cast<unsigned>(magnitude);
      parsed = true;
    }
  }
  if (!parsed) {
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = s.find(',', from);
      // Spaces around each name are dropped. After a trailing comma, from equals the size of s,
      // which substr allows; the last part is then empty and has to match like any other.
      const std::string_view part = strip_unicode(s.substr(from, comma == std::string_view::npos ? s.npos : comma - from));
      bool matched = false;
      for (const NamedValue& n : table) {
        if (equals_ascii_ci(part, n.name)) {
          result |= n.value;
          matched = true;
          break;
        }
      }
      if (!matched) return std::nullopt;
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  // The number or the OR of the names must itself be a value in the table. Names worth 1 and 2
  // give 3, which is accepted only if some entry has the value 3.
  for (const NamedValue& n : table) {
    if (n.value == result) return n.value;
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, ModuleXmlError> hex_value(const Value& e) {
  std::u16string units;
  units.reserve(e.text.size());
  utf8::for_each_utf16_unit(e.text, [&](char16_t u) { units.push_back(u); });
  // The length counts UTF-16 units, not bytes, and nothing is trimmed, so a line break or space
  // inside the element counts as a digit position. An empty text gives an empty vector. The even
  // count is also what makes units[i + 1] valid below.
  if (units.size() % 2 != 0) return invalid(e.name, e.text);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() / 2);
  for (std::size_t i = 0; i < units.size(); i += 2) {
    // Other characters are not refused: they give what this arithmetic gives.
    const unsigned h = units[i];
    const unsigned l = units[i + 1];
    // Only the low four bits of high survive the multiplication by 16 and the cut to a byte, so
    // the offset of '0' need not be subtracted. For "A4": 65 + 9 = 74, 74 * 16 = 1184, plus 52 -
    // 48 = 4 makes 1188, or 0x4A4, and the byte is 0xA4.
    const unsigned high = h > '9' ? h + 9 : h;
    // The low digit needs its exact value: 'F' is 70 - 55 = 15 and 'f' is 102 - 87 = 15. For a
    // character below '0' the unsigned subtraction wraps, which is well defined, and the cast
    // keeps the low byte.
    const unsigned low = l < ':' ? l - 48 : (l < 'a' ? l - 55 : l - 87);
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// The index of the name in the table, or the table's size. Elements mostly
// come in the order of the table: the one after the last found is tried
// first (`next` is kept by the caller).
std::size_t index_of(std::span<const std::string_view> names, std::string_view name, std::size_t& next) {
  // A miss leaves next alone, so an unknown element between two known ones doesn't lose the place.
  // After a match at 3 the next try is 4, and a file out of order merely costs the full search.
  if (next < names.size() && detail::same_name(names[next], name)) return next++;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (detail::same_name(names[i], name)) {
      next = i + 1;
      return i;
    }
  }
  return names.size();
}

// Calls field(index, element) for the first element of each known name
// among e's children, in document order.
template <std::size_t N, class F>
Result read_fields(const XmlNode& e, const std::array<std::string_view, N>& names, F&& field) {
  std::bitset<N> seen;
  std::size_t next = 0;
  for (const XmlNode& c : e.children()) {
    if (c.kind() != XmlNode::Kind::Element || c.namespace_uri() != kModuleNamespace) continue;
    const std::size_t i = index_of(names, c.name(), next);
    // i == N has to be tested first, as std::bitset's operator[] must not be given an index
    // outside the set.
    if (i == N || seen[i]) continue;
    // Marked before the element is read, so the first one counts whatever it holds. If it can't be
    // read, the error ends the walk, and a later repeat is not tried in its place.
    seen[i] = true;
    if (Result r = field(i, c); !r) return r;
  }
  return {};
}

// read_fields for a container whose known children all hold values.
template <std::size_t N, class F>
Result read_values(const XmlNode& e, const std::array<std::string_view, N>& names, F&& field) {
  // One buffer serves all children in turn. The text in the Value may view it and is overwritten
  // by the next joined child, so field has to copy what it wants to keep, as the set_text
  // functions do.
  std::string storage;
  return read_fields(e, names, [&](std::size_t i, const XmlNode& c) -> Result {
    auto text = element_text(c, storage);
    if (!text) return std::unexpected(text.error());
    return field(i, Value{c.name(), *text});
  });
}

// Every child with the name, in document order.
template <class F>
Result read_list(const XmlNode& e, std::string_view name, F&& item) {
  // Unlike read_fields, repeats are the point here: each matching child becomes an item, and
  // everything else between them is passed over.
  for (const XmlNode& c : e.children()) {
    if (!is_module(c, name)) continue;
    if (Result r = item(c); !r) return r;
  }
  return {};
}

// On an error the member keeps its former value and the error goes up to the caller, so a field
// function can return this result directly.
template <class T>
Result set(T& member, std::expected<T, ModuleXmlError>&& value) {
  if (!value) return std::unexpected(value.error());
  member = std::move(*value);
  return {};
}

template <class T>
Result set_integer(T& member, const Value& e) {
  return set(member, integer_value<T>(e));
}

// The table's byte is cast to Enum unchecked, so the table passed in has to be the one belonging
// to that enumeration.
template <class Enum, std::size_t N>
Result set_name(Enum& member, const Value& e, const std::array<NamedValue, N>& table) {
  auto v = exact_name(e, table);
  if (!v) return std::unexpected(v.error());
  member = static_cast<Enum>(*v);
  return {};
}

// Text is taken over untrimmed, spaces and line breaks included.
Result set_text(std::string& member, const Value& e) {
  member.assign(e.text);
  return {};
}
// An element that is present but empty gives an empty string, which stays distinct from an absent
// element that leaves the optional as it was.
Result set_text(std::optional<std::string>& member, const Value& e) {
  member.emplace(e.text);
  return {};
}

// The number is read before the conversion is touched, so a bad FACTOR or OFFSET changes neither
// the kind nor the coefficients.
Result set_coefficient(ModuleConversion& conversion, std::size_t index, const Value& e) {
  auto v = float_value(e);
  if (!v) return std::unexpected(v.error());
  // The first of FACTOR and OFFSET to come fills in the starting coefficients, and the second
  // keeps what the first wrote, so their order doesn't matter. With OFFSET 5 alone the result is
  // 0, 1, 5, 0, 0, 1. A kind that is already set is left alone.
  if (conversion.kind == ModuleConversionKind::None) {
    conversion.kind = ModuleConversionKind::Linear;
    conversion.coefficients = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  }
  conversion.applies = true;
  conversion.coefficients[index] = *v;
  return {};
}

// ---- The value elements of each container, by index in its name table ----

constexpr std::array<std::string_view, 12> kConfigNames{"CAN_BUS",         "GUID",          "NAME",
                                                        "VERSION",         "ADDRESS_SIZE",  "DATA_SIZE",
                                                        "DYNAMIC_IDENT_START", "DYNAMIC_SIGNAL", "MODULE_IDENT",
                                                        "TESTER_IDENT",    "IS_EXTENDED",   "IS_CANFD"};

// The case numbers are positions in kConfigNames, so a name added or moved there must be moved
// here too. The same holds for every field function and its table. The last index falls to
// default, so a forgotten case would silently write to that member.
Result config_field(ModuleXml& m, std::size_t i, const Value& c) {
  switch (i) {
    case 0: return set_integer(m.can_bus, c);
    case 1: return set_text(m.guid, c);
    case 2: return set_text(m.name, c);
    case 3: return set_integer(m.version, c);
    case 4: return set_integer(m.address_size, c);
    case 5: return set_integer(m.data_size, c);
    case 6: return set_integer(m.dynamic_ident_start, c);
    case 7: return set_integer(m.dynamic_signal, c);
    case 8: return set_integer(m.module_ident, c);
    case 9: return set_integer(m.tester_ident, c);
    case 10: return set(m.is_extended, bool_value(c));
    default: return set(m.is_canfd, bool_value(c));
  }
}

constexpr std::array<std::string_view, 5> kConfigItemNames{"DATA", "DELAY", "ORDER", "TX_IDENT", "RX_IDENT"};

Result config_item_field(ModuleConfigItem& item, std::size_t i, const Value& c) {
  switch (i) {
    case 0: return set(item.data, hex_value(c));
    case 1: return set_integer(item.delay, c);
    case 2: return set_integer(item.order, c);
    case 3: return set_integer(item.tx_ident, c);
    default: return set_integer(item.rx_ident, c);
  }
}

constexpr std::array<std::string_view, 10> kDaqNames{"NAME",    "DAQ_INDEX", "IDENT",           "PRESCALE",
                                                     "PRESCALE_STRING", "MAX_ODT", "FIRST_PID", "MAX_ODT_ENTRIES",
                                                     "EVENT_CHANNEL", "EVENT_FIXED"};

Result daq_field(ModuleDaqList& d, std::size_t i, const Value& c) {
  switch (i) {
    case 0: return set_text(d.name, c);
    case 1: return set_integer(d.daq_index, c);
    case 2: return set_integer(d.ident, c);
    case 3: return set_integer(d.prescale, c);
    case 4: return set_text(d.prescale_string, c);
    case 5: return set_integer(d.max_odt, c);
    case 6: return set_integer(d.first_pid, c);
    case 7: return set_integer(d.max_odt_entries, c);
    case 8: return set_integer(d.event_channel, c);
    default: return set(d.event_fixed, bool_value(c));
  }
}

constexpr std::array<std::string_view, 6> kEventNames{"NAME",      "SHORT_NAME", "CHANNEL_INDEX",
                                                      "MAX_DAQ_LIST", "TIMECYCLE", "TIMEUNIT"};

Result event_field(ModuleEvent& ev, std::size_t i, const Value& c) {
  switch (i) {
    case 0: return set_text(ev.name, c);
    case 1: return set_text(ev.short_name, c);
    case 2: return set_integer(ev.channel_index, c);
    case 3: return set_integer(ev.max_daq_list, c);
    case 4: return set_integer(ev.timecycle, c);
    default: return set_integer(ev.timeunit, c);
  }
}

// RecordBuilder keeps the names already seen in a 32-bit mask, so no table may grow beyond 32
// entries; this is the longest with 27.
constexpr std::array<std::string_view, 27> kXcpNames{
    "CRO",          "DTO",           "NAME",         "STATION_ADDRESS",      "MAX_DAQ",          "MAX_EVENTS",
    "MIN_DAQ",      "DAQ_TYPE",      "BYTE_ORDER",   "BAUDRATE",             "BAUDRATE_FD",      "ODT_SIZE",
    "ODT_ENTRY_SIZE", "IS_EXTENDED", "IS_CANFD",     "TIMESTAMP",            "TIMESTAMP_RESOLUTION", "DAQ_LIST",
    "EVENT_LIST",   "COMMANDS",      "IS_XCP",       "SYNCH_START_DAQS",     "USE_SEED_KEY",     "SEEDFILE_CAL",
    "SEEDFILE_DAQ", "SEEDFILE_PGM",  "SEEDFILE_STIM"};
// The lists among them.
constexpr std::size_t kXcpDaqList = 17;
// These constants must follow the positions in kXcpNames; both readers use them to tell a list
// from a plain value.
constexpr std::size_t kXcpEventList = 18;
constexpr std::size_t kXcpCommands = 19;

// Has no cases for 17 to 19: callers must catch the three lists beforehand, as an index from that
// gap would end in default and overwrite seedfile_stim.
Result xcp_field(ModuleXcpSettings& x, std::size_t i, const Value& c) {
  switch (i) {
    case 0: return set_integer(x.cro, c);
    case 1: return set_integer(x.dto, c);
    case 2: return set_text(x.name, c);
    case 3: return set_integer(x.station_address, c);
    case 4: return set_integer(x.max_daq, c);
    case 5: return set_integer(x.max_events, c);
    case 6: return set_integer(x.min_daq, c);
    case 7: return set_name(x.daq_type, c, kDaqTypeNames);
    case 8: return set_name(x.byte_order, c, kByteOrderNames);
    case 9: return set_integer(x.baudrate, c);
    case 10: return set_integer(x.baudrate_fd, c);
    case 11: return set_integer(x.odt_size, c);
    case 12: return set_integer(x.odt_entry_size, c);
    case 13: return set(x.is_extended, bool_value(c));
    case 14: return set(x.is_canfd, bool_value(c));
    case 15: return set_name(x.timestamp, c, kTimestampNames);
    case 16: return set_name(x.timestamp_resolution, c, kTimestampResolutionNames);
    case 20: return set(x.is_xcp, bool_value(c));
    case 21: return set(x.synch_start_daqs, bool_value(c));
    case 22: return set(x.use_seed_key, bool_value(c));
    case 23: return set_text(x.seedfile_cal, c);
    case 24: return set_text(x.seedfile_daq, c);
    case 25: return set_text(x.seedfile_pgm, c);
    default: return set_text(x.seedfile_stim, c);
  }
}

// The signal elements come first in both item kinds; the item's own follow.
constexpr std::size_t kSignalFields = 12;
// The first kSignalFields names must be the same, in the same order, as in kPollingNames, because
// both item kinds hand those indexes to signal_field unchanged.
constexpr std::array<std::string_view, 15> kPeriodicNames{
    "BIT_COUNT", "DATA_TYPE", "ENDIAN",        "FACTOR",      "MAXIMUM",        "MINIMUM",  "NAME",      "OFFSET",
    "SERVICE_IDENT", "START_BIT", "UNITS", "MODE", "MODE_BIT_COUNT", "MODE_START_BIT", "MODE_VALUE"};
constexpr std::array<std::string_view, 20> kPollingNames{
    "BIT_COUNT", "DATA_TYPE", "ENDIAN",   "FACTOR",   "MAXIMUM",  "MINIMUM",  "NAME",           "OFFSET",
    "SERVICE_IDENT", "START_BIT", "UNITS", "MODE",   "DELAY",    "ORDER",    "SERVICE",        "TX_IDENT",
    "RX_IDENT",  "UDS_SERVICE_ID", "SHORT_UPLOAD", "CHANNEL_NAME"};

Result signal_field(ModuleSignal& s, std::size_t i, const Value& c) {
  switch (i) {
    case 0: return set_integer(s.bit_count, c);
    case 1:
      // An unknown data type or byte order is no error here: the member keeps its default and
      // reading goes on. The byte order of the XCP settings, read through set_name, is strict
      // instead.
      if (auto v = lenient_name(c.text, kValueTypeNames, true)) s.data_type = static_cast<ModuleValueType>(*v);
      return {};
    case 2:
      if (auto v = lenient_name(c.text, kByteOrderNames, false)) s.endian = static_cast<ModuleByteOrder>(*v);
      return {};
    case 3: return set_coefficient(s.conversion, 1, c);
    case 4: return set(s.maximum, float_value(c));
    case 5: return set(s.minimum, float_value(c));
    case 6: return set_text(s.name, c);
    case 7: return set_coefficient(s.conversion, 2, c);
    case 8: return set_integer(s.service_ident, c);
    case 9: return set_integer(s.start_bit, c);
    case 10: return set_text(s.units, c);
    default: return set_integer(s.mode, c);
  }
}

// Indexes are not shifted for the item's own fields: 0 to 11 go to the signal, and 13 is still
// MODE_START_BIT in the full table.
Result periodic_field(ModulePeriodicItem& p, std::size_t i, const Value& c) {
  if (i < kSignalFields) return signal_field(p.signal, i, c);
  switch (i) {
    case 12: return set_integer(p.mode_bit_count, c);
    case 13: return set_integer(p.mode_start_bit, c);
    default: return set_integer(p.mode_value, c);
  }
}

Result polling_field(ModulePollingItem& p, std::size_t i, const Value& c) {
  if (i < kSignalFields) return signal_field(p.signal, i, c);
  switch (i) {
    case 12: return set_integer(p.delay, c);
    case 13: return set_integer(p.order, c);
    case 14: return set_name(p.service, c, kServiceNames);
    case 15: return set_integer(p.tx_ident, c);
    case 16: return set_integer(p.rx_ident, c);
    // Stored in the signal although its name stands among the polling item's own, since periodic
    // items have no such element and the shared part of the tables must stay equal.
    case 17: return set_integer(p.signal.uds_service_id, c);
    case 18: return set(p.short_upload, bool_value(c));
    default: return set_text(p.channel_name, c);
  }
}

// The order is relied on twice: by the switch in read_module_document and by kSections in
// RecordBuilder. Both must change along with it.
constexpr std::array<std::string_view, 5> kSectionNames{"CONFIG", "CONFIG_ITEM_LIST", "CONFIG_CCPXCP",
                                                        "PERIODIC_ITEM_LIST", "POLLING_ITEM_LIST"};
constexpr std::string_view kRootName = "ZEZARIDAD";

// ---- From the document tree ----

// Every item of a list container, each read from its defaults by `fields`.
template <class Item, std::size_t N>
Result read_items(const XmlNode& list, std::string_view name, std::vector<Item>& items,
                  const std::array<std::string_view, N>& names, Result (*field)(Item&, std::size_t, const Value&)) {
  return read_list(list, name, [&](const XmlNode& e) -> Result {
    // A fresh item for each element, so a value absent from one item can't be carried over from
    // the one before. It joins the list only once all its fields were read.
    Item item;
    if (Result r = read_values(e, names, [&](std::size_t i, const Value& c) { return field(item, i, c); }); !r) return r;
    items.push_back(std::move(item));
    return {};
  });
}

Result read_xcp(const XmlNode& e, ModuleXcpSettings& x) {
  // Used for the plain values and for the COMMAND texts alike. That works because each text is
  // copied into the settings before the next one is read.
  std::string storage;
  return read_fields(e, kXcpNames, [&](std::size_t i, const XmlNode& c) -> Result {
    switch (i) {
      case kXcpDaqList:
        // A list element that is present replaces what the settings held, even when it has no
        // items; if it is absent, the list stays as it was. The other two lists and the quick walk
        // do the same.
        x.daq_list.clear();
        return read_items(c, "DAQ", x.daq_list, kDaqNames, &daq_field);
      case kXcpEventList:
        x.event_list.clear();
        return read_items(c, "EVENT", x.event_list, kEventNames, &event_field);
      case kXcpCommands:
        x.commands.clear();
        return read_list(c, "COMMAND", [&](const XmlNode& d) -> Result {
          auto t = element_text(d, storage);
          if (!t) return std::unexpected(t.error());
          x.commands.emplace_back(*t);
          return {};
        });
      default: {
        auto t = element_text(c, storage);
        if (!t) return std::unexpected(t.error());
        return xcp_field(x, i, Value{c.name(), *t});
      }
    }
  });
}

// ---- From the quick walk ----

// Builds the record from the events of read_plain_document. Any error
// answers false: the full reader then finds the same error in its place.
class RecordBuilder final : public detail::PlainHandler {
 public:
  explicit RecordBuilder(ModuleXml& m) : m_(m) {}

  // Returning false gives up the quick walk as a whole, whereas pushing Skip only ignores this
  // element. Each element accepted here pushes exactly one frame, which end_element takes off
  // again.
  bool start_element(std::string_view ns, std::string_view name) override {
    const Frame top = frames_[depth_];
    switch (top.kind) {
      case Kind::Value: return false;  // an element inside a value
      // Children of a skipped element get a frame of their own, so that the depth stays in step
      // with the end tags and the whole subtree is ignored.
      case Kind::Skip: return push(Kind::Skip);
      case Kind::Document: return module_namespace(ns) && detail::same_name(name, kRootName) && push(Kind::Root);
      default: break;
    }
    if (!module_namespace(ns)) return push(Kind::Skip);
    switch (top.kind) {
      case Kind::ConfigItems:
        if (!detail::same_name(name, "CONFIG_ITEM")) return push(Kind::Skip);
        // The item is appended at its start tag, so that its values can reach it through back() as
        // their end tags come. The tree reader appends after reading, but a finished document
        // gives the same list.
        m_.config_item_list.emplace_back();
        return push(Kind::ConfigItem);
      case Kind::Daqs:
        if (!detail::same_name(name, "DAQ")) return push(Kind::Skip);
        m_.config_ccpxcp.daq_list.emplace_back();
        return push(Kind::Daq);
      case Kind::Events:
        if (!detail::same_name(name, "EVENT")) return push(Kind::Skip);
        m_.config_ccpxcp.event_list.emplace_back();
        return push(Kind::Event);
      case Kind::Commands:
        if (!detail::same_name(name, "COMMAND")) return push(Kind::Skip);
        // COMMAND has no name table, so its field index is a dummy; end_element goes by the owner
        // alone.
        return push_value(Kind::Commands, 0, name);
      case Kind::PeriodicItems:
        if (!detail::same_name(name, "PERIODIC_ITEM")) return push(Kind::Skip);
        m_.periodic_item_list.emplace_back();
        return push(Kind::Periodic);
      case Kind::PollingItems:
        if (!detail::same_name(name, "POLLING_ITEM")) return push(Kind::Skip);
        m_.polling_item_list.emplace_back();
        return push(Kind::Polling);
      default: break;
    }
    // Only containers with a name table get here: the root, the sections with fields, and the
    // single items. The list containers have all returned above.
    const std::span<const std::string_view> names = names_of(top.kind);
    Frame& container = frames_[depth_];
    std::size_t next = container.next;
    const std::size_t i = index_of(names, name, next);
    container.next = static_cast<std::uint8_t>(next);
    // The size test comes first so that the shift stays within the table's range. Repeats are
    // skipped with all they contain, so a bad value in a second NAME goes unnoticed, just as in
    // read_fields.
    if (i == names.size() || (top.seen >> i & 1u) != 0) return push(Kind::Skip);
    container.seen |= std::uint32_t{1} << i;
    if (top.kind == Kind::Root) {
      // Indexed by the position in kSectionNames, so both must keep the same order.
      constexpr std::array<Kind, 5> kSections{Kind::Config, Kind::ConfigItems, Kind::Xcp, Kind::PeriodicItems,
                                              Kind::PollingItems};
      return push(kSections[i]);
    }
    if (top.kind == Kind::Xcp) {
      switch (i) {
        case kXcpDaqList: m_.config_ccpxcp.daq_list.clear(); return push(Kind::Daqs);
        case kXcpEventList: m_.config_ccpxcp.event_list.clear(); return push(Kind::Events);
        case kXcpCommands: m_.config_ccpxcp.commands.clear(); return push(Kind::Commands);
        default: break;
      }
    }
    return push_value(top.kind, i, name);
  }

  bool text(std::string_view text, bool ignorable) override {
    // A value element holds at most this one text: any markup in it ends
    // the walk.
    if (frames_[depth_].kind == Kind::Value && !ignorable) frames_[depth_].text = text;
    return true;
  }

  // A comment in a value element is refused; elsewhere it says nothing.
  bool other() override { return frames_[depth_].kind != Kind::Value; }

  bool end_element() override {
    // Frame 0 stands for the document itself and has no end tag to take it off.
    if (depth_ == 0) return false;
    // The frame is already popped, but its slot is not reused before the next push, so the
    // reference stays good for the rest of this call.
    const Frame& f = frames_[depth_--];
    if (f.kind != Kind::Value) return true;
    const Value v{f.name, f.text};
    ModuleXcpSettings& x = m_.config_ccpxcp;
    // Values are converted here, once their text is known. For items, back() is the right one
    // because an item's values close before the next item can start. A failed conversion answers
    // false and drops the specific error, which the tree reader then reports.
    switch (f.owner) {
      case Kind::Config: return config_field(m_, f.field, v).has_value();
      case Kind::ConfigItem: return config_item_field(m_.config_item_list.back(), f.field, v).has_value();
      case Kind::Xcp: return xcp_field(x, f.field, v).has_value();
      case Kind::Daq: return daq_field(x.daq_list.back(), f.field, v).has_value();
      case Kind::Event: return event_field(x.event_list.back(), f.field, v).has_value();
      case Kind::Commands: x.commands.emplace_back(f.text); return true;
      case Kind::Periodic: return periodic_field(m_.periodic_item_list.back(), f.field, v).has_value();
      case Kind::Polling: return polling_field(m_.polling_item_list.back(), f.field, v).has_value();
      default: return false;
    }
  }

 private:
  // Three groups: containers whose children are looked up by name or gathered as items, Value for
  // an element whose text is wanted, and Skip for a subtree to be ignored.
  enum class Kind : std::uint8_t {
    Document, Root, Config, ConfigItems, ConfigItem, Xcp, Daqs, Daq, Events, Event, Commands,
    PeriodicItems, Periodic, PollingItems, Polling, Value, Skip
  };
  struct Frame {
    Kind kind = Kind::Document;
    Kind owner = Kind::Document;  // Value: the container it belongs to
    std::uint8_t field = 0;       // Value: its index in the owner's names
    std::uint8_t next = 0;        // container: where index_of looks first
    std::uint32_t seen = 0;       // container: the names already read
    std::string_view name;        // Value
    std::string_view text;        // Value
  };

  // Kinds without a table get an empty span, in which index_of finds nothing.
  static std::span<const std::string_view> names_of(Kind kind) {
    switch (kind) {
      case Kind::Root: return kSectionNames;
      case Kind::Config: return kConfigNames;
      case Kind::ConfigItem: return kConfigItemNames;
      case Kind::Xcp: return kXcpNames;
      case Kind::Daq: return kDaqNames;
      case Kind::Event: return kEventNames;
      case Kind::Periodic: return kPeriodicNames;
      case Kind::Polling: return kPollingNames;
      default: return {};
    }
  }

  // The walk hands every element the one view of its namespace declaration
  // in scope: once that view is known to be ours, a look at its address does.
  bool module_namespace(std::string_view ns) {
    // Equal address and length mean the same characters, which saves comparing the namespace for
    // nearly each element. This needs the text being walked to stay unchanged for the builder's
    // lifetime.
    if (ns.data() == known_ns_.data() && ns.size() == known_ns_.size()) return true;
    if (ns != kModuleNamespace) return false;
    // Remembers the declaration matched last. A file that mixes two prefixes for our namespace is
    // still read correctly, at the cost of a full comparison on each switch.
    known_ns_ = ns;
    return true;
  }

  bool push(Kind kind) {
    // Nesting deeper than the fixed array ends the quick walk instead of writing past its end; the
    // tree reader then deals with the document.
    if (depth_ + 1 >= frames_.size()) return false;
    // A new frame clears what an earlier element at this depth left behind. Without that, a second
    // item would start with the first one's seen bits and have its fields skipped as repeats.
    Frame f;
    f.kind = kind;
    frames_[++depth_] = f;
    return true;
  }

  bool push_value(Kind owner, std::size_t field, std::string_view name) {
    if (!push(Kind::Value)) return false;
    Frame& f = frames_[depth_];
    f.owner = owner;
    f.field = static_cast<std::uint8_t>(field);
    f.name = name;
    return true;
  }

  // Filled as the walk goes, so after a false answer the record may be half complete and the
  // caller has to discard it.
  ModuleXml& m_;
  std::array<Frame, detail::kMaxDepth + 2> frames_{};  // [0]: the document
  std::size_t depth_ = 0;
  std::string_view known_ns_ = kModuleNamespace;
};

}  // namespace

// Only the root element is required. Every section may be absent, and a bare root gives a record
// of defaults.
std::expected<ModuleXml, ModuleXmlError> read_module_document(const XmlNode& root) {
  if (!is_module(root, kRootName)) {
    return std::unexpected(
        ModuleXmlError(common::UnexpectedElement{std::string(root.name()), std::string(root.namespace_uri())}));
  }
  ModuleXml m;
  Result r = read_fields(root, kSectionNames, [&](std::size_t i, const XmlNode& c) -> Result {
    switch (i) {
      case 0: return read_values(c, kConfigNames, [&](std::size_t f, const Value& v) { return config_field(m, f, v); });
      case 1: return read_items(c, "CONFIG_ITEM", m.config_item_list, kConfigItemNames, &config_item_field);
      case 2: return read_xcp(c, m.config_ccpxcp);
      case 3: return read_items(c, "PERIODIC_ITEM", m.periodic_item_list, kPeriodicNames, &periodic_field);
      default: return read_items(c, "POLLING_ITEM", m.polling_item_list, kPollingNames, &polling_field);
    }
  });
  if (!r) return std::unexpected(r.error());
  return m;
}

std::expected<ModuleXml, ModuleXmlError> read_module_xml(std::span<const std::uint8_t> bytes) {
  // Most files take the quick walk; the rest, and every faulty one, the
  // document tree.
  std::string decoded;
  std::optional<std::string_view> text = detail::undecoded_text(bytes);
  // text then views decoded, which is why that string is declared outside and must not change
  // while the quick walk runs.
  if (!text) {
    decoded = decode_xml_text(bytes);
    text = decoded;
  }
  {
    // The record lives in this block alone, so whatever a broken-off walk had put into it is gone
    // before the tree reader starts a new one.
    ModuleXml m;
    RecordBuilder builder(m);
    if (detail::read_plain_document(*text, builder)) return m;
  }
  // If the text was decoded above, decoded already holds it. Otherwise text still views the
  // caller's bytes and is copied here, since the tree builder is given a string of its own.
  if (decoded.empty()) decoded.assign(*text);
  // After the move text may point at nothing valid, so it must not be used from here on.
  auto tree = build_document_tree(std::move(decoded));
  if (!tree) return std::unexpected(tree.error());
  // The tree ends with this function. The record outlives it because names and texts were copied
  // into strings, in the errors as well.
  return read_module_document(tree->root());
}

}  // namespace fenwyr_files::xml_net
