#include "fenwyr_files/common.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/export/selection.hpp"

namespace fenwyr_files::common {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    append_utf8(out, kReplacement);
  }
}

// One UTF-8 sequence at `at`: its character and length, or nothing (with the
// length of the maximal invalid prefix, at least 1) when it is not valid.
struct Decoded {
  std::optional<char32_t> c;
  std::size_t length;
};

Decoded decode_one(std::span<const std::uint8_t> s, std::size_t at) {
  const std::uint8_t b0 = s[at];
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t c;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (at + i >= s.size()) return {std::nullopt, i};
    const std::uint8_t b = s[at + i];
    const std::uint8_t l = i == 1 ? lo : 0x80;
    const std::uint8_t h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return {std::nullopt, i};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, need + 1};
}

bool valid_utf8(std::span<const std::uint8_t> s) {
  for (std::size_t at = 0; at < s.size();) {
    const Decoded d = decode_one(s, at);
    if (!d.c) return false;
    at += d.length;
  }
  return true;
}

std::string utf8_lossy(std::span<const std::uint8_t> s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    const Decoded d = decode_one(s, at);
    append_utf8(out, d.c.value_or(kReplacement));
    at += d.length;
  }
  return out;
}

std::string utf16_lossy(std::span<const std::uint8_t> s, bool little_endian) {
  std::string out;
  const std::size_t units = s.size() / 2;  // an odd last byte is dropped
  auto unit = [&](std::size_t i) -> char16_t {
    const std::uint8_t a = s[2 * i], b = s[2 * i + 1];
    return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}

std::string format_number(double k) { return fenwyr_core::netfmt::format_general(k, 15); }

std::string term(double k, int power) {
  if (k == 0.0) return {};
  if (power == 0 && k == 1.0) return "+1";
  std::string t;
  if (k > 0) t.push_back('+');
  if (k != 1.0) t.append(format_number(k)).push_back('*');
  if (power == 2) t.append("x^2");
  if (power == 1) t.append("x");
  return t;
}

std::string trim_signs(std::string s) {
  auto edge = [](char c) { return c == '+' || c == '*'; };
  std::size_t b = 0, e = s.size();
  while (b < e && edge(s[b])) ++b;
  while (e > b && edge(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Characters written as \u{...} in an invalid value's quoted text: controls
// and the invisible format characters.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0xAD || c == 0x61C || c == 0x180E || c == 0xFEFF) return false;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
      (c >= 0xFFF9 && c <= 0xFFFB)) {
    return false;
  }
  return true;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  const std::span<const std::uint8_t> s(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (std::size_t at = 0; at < s.size();) {
    const Decoded d = decode_one(s, at);
    at += d.length;
    const char32_t c = d.c.value_or(kReplacement);
    switch (c) {
      case U'"': out.append("\\\""); continue;
      case U'\\': out.append("\\\\"); continue;
      case U'\0': out.append("\\0"); continue;
      case U'\t': out.append("\\t"); continue;
      case U'\r': out.append("\\r"); continue;
      case U'\n': out.append("\\n"); continue;
      default: break;
    }
    if (printable(c)) {
      append_utf8(out, c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (char32_t v = c; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
      out.append("\\u{").append(hex).push_back('}');
    }
  }
  out.push_back('"');
  return out;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string decode_xml_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return utf8_lossy(bytes.subspan(3));
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16_lossy(bytes.subspan(2), true);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16_lossy(bytes.subspan(2), false);
  if (valid_utf8(bytes)) return std::string(bytes.begin(), bytes.end());
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) append_utf8(out, b);  // ISO-8859-1: byte = code point
  return out;
}

std::size_t utf8_complete_prefix(std::span<const std::uint8_t> bytes) {
  // A lead byte among the last three whose sequence needs more bytes than
  // there are: the piece ends inside it.
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const std::uint8_t b = bytes[n - back];
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return valid_utf8(bytes); }

std::string utf8_repaired(std::span<const std::uint8_t> bytes) { return utf8_lossy(bytes); }

void append_latin1(std::string& out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) append_utf8(out, b);
}

std::optional<char32_t> locale_char(const platform::locale::LocaleInfo& locale, LocaleItem item) {
  const auto text = locale.item(item);
  if (!text || text->empty()) return std::nullopt;
  const std::span<const std::uint8_t> s(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  const Decoded d = decode_one(s, 0);
  if (!d.c || d.length != s.size()) return std::nullopt;
  return d.c;
}

std::optional<char32_t> locale_char(LocaleItem item) {
  return locale_char(platform::locale::system_locale(), item);
}

std::string escape_line_protocol(std::string_view text, bool escape_equals) {
  std::string out;
  out.reserve(text.size() + 8);
  // Whether the byte at i starts a character that turns into an escape (or
  // is a separator that must not be escaped by a backslash before it).
  auto is_control_at = [&](std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    return b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_control_at(i)) {
      out.append("\\ ");
      if (static_cast<unsigned char>(c) == 0xC2) ++i;
      continue;
    }
    if (c == ' ' || c == ',' || (c == '=' && escape_equals)) {
      out.push_back('\\');
      out.push_back(c);
      continue;
    }
    if (c == '\\') {
      // A backslash before the end (where a separator follows), before a
      // space, comma, "=", another backslash or an escaped control would
      // escape that character: write it as "\\".
      const bool last = i + 1 == text.size();
      const char n = last ? '\0' : text[i + 1];
      if (last || n == ' ' || n == ',' || n == '=' || n == '\\' || is_control_at(i + 1)) {
        out.append("\\\\");
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

LinChannelSpec lin_signal_spec(const LinSignal& signal) {
  LinChannelSpec spec;
  spec.name = signal.name;
  spec.unit = signal.unit;
  spec.start_bit = signal.start_bit;
  spec.bit_count = signal.bit_count;
  spec.little_endian = true;
  spec.value_type = 0;
  spec.conversion = 1;
  const bool scaled = signal.factor.has_value() || signal.offset.has_value();
  spec.factor = scaled ? signal.factor.value_or(1.0) : 1.0;
  spec.offset = scaled ? signal.offset.value_or(0.0) : 0.0;
  return spec;
}

namespace {

std::uint64_t total_order_key(double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Binary search by the total order of the values; an equal value keeps its
// entry.
template <class Entry, class ValueOf>
void insert_sorted(std::vector<Entry>& table, double value, Entry entry, ValueOf value_of) {
  const std::uint64_t k = total_order_key(value);
  auto it = std::lower_bound(table.begin(), table.end(), k, [&](const Entry& e, std::uint64_t v) {
    return total_order_key(value_of(e)) < v;
  });
  if (it != table.end() && total_order_key(value_of(*it)) == k) return;
  table.insert(it, std::move(entry));
}

}  // namespace

LinChannelSpec lin_signal_spec(const dbc::model::LdfSignal& signal) {
  LinSignal s;
  s.name = signal.Name;
  s.unit = signal.Units;
  s.start_bit = signal.StartBit;
  s.bit_count = signal.BitCount;
  if (const auto& f = signal.Conversion.Formula) {
    // A linear formula is (b*x + c) / f.
    const double d = f->CoeffF != 0.0 ? f->CoeffF : 1.0;
    s.factor = f->CoeffB / d;
    s.offset = f->CoeffC / d;
  }
  return lin_signal_spec(s);
}

void insert_point_sorted(ValueDescriptions& table, double value, std::string text) {
  insert_sorted(table, value, std::pair<double, std::string>(value, std::move(text)),
                [](const std::pair<double, std::string>& e) { return e.first; });
}

void insert_point_sorted(std::vector<dbc::model::VerbalEntry>& table, double value, std::string text) {
  insert_sorted(table, value, dbc::model::VerbalEntry{value, std::move(text)},
                [](const dbc::model::VerbalEntry& e) { return e.value; });
}

std::string rational_text(double a, double b, double c, double d, double e, double f) {
  const std::string numerator = trim_signs(term(a, 2) + term(b, 1) + term(c, 0));
  std::string denominator = trim_signs(term(d, 2) + term(e, 1) + term(f, 0));
  if (denominator == "1") denominator.clear();
  if (denominator.find_first_of("+-") != std::string::npos) denominator = "(" + denominator + ")";
  if (!numerator.empty() && !denominator.empty()) return numerator + "/" + denominator;
  if (!numerator.empty()) return numerator;
  if (!denominator.empty()) return "1/" + denominator;
  return "x";
}

std::string fmt_table_kind(const SignalConversion& conversion) {
  auto formula = [&]() -> std::string {
    if (!conversion.coefficients) return "x";
    const auto& k = *conversion.coefficients;
    return rational_text(k[0], k[1], k[2], k[3], k[4], k[5]);
  };
  switch (conversion.kind) {
    case 1:
      return formula();
    case 2:
      return "numeric table";
    case 4:
      return "verbal table";
    case 3:
    case 5: {
      const std::string table = conversion.kind == 3 ? "numeric table" : "verbal table";
      const std::string f = formula();
      return f == "x" ? table : f + " with " + table;
    }
    default:
      return "unknown";
  }
}

std::string fmt_table_kind(const dbc::model::SignalConversion& conversion) {
  SignalConversion c;
  c.kind = static_cast<std::uint8_t>(conversion.Type);
  if (const auto& f = conversion.Formula) {
    c.coefficients = std::array<double, 6>{f->CoeffA, f->CoeffB, f->CoeffC, f->CoeffD, f->CoeffE, f->CoeffF};
  }
  return fmt_table_kind(c);
}

std::string fmt_xml_error(const ModuleXmlError& error) {
  return std::visit(
      Overloaded{
          [](const Malformed& e) { return "malformed XML: " + e.text; },
          [](const UnexpectedElement& e) { return "<" + e.name + " xmlns='" + e.ns + "'> was not expected"; },
          [](const TextOnly& e) { return "element <" + e.element + "> must contain only text"; },
          [](const InvalidValue& e) { return "invalid value " + quoted(e.value) + " for <" + e.element + ">"; },
          [](const OutOfRange& e) { return "value out of range for <" + e.element + ">"; },
          [](const NotValidFor& e) {
            return std::to_string(static_cast<unsigned>(e.value)) + " is not a valid value for " + e.target;
          },
      },
      error);
}

void collect_dbc_signal_names(const dbc::model::DbcDatabase& database, std::vector<export_::SelectedSignal>& rows,
                              std::uint8_t bus) {
  for (const dbc::model::DbcMessage& message : database.Messages) {
    for (const dbc::model::DbcSignal& signal : message.Items) {
      export_::SelectedSignal row;
      row.kind = 0;
      row.bus = bus;
      row.can_id = export_::comparison_identifier(message);
      row.database_name = database.FileNameSerialized;
      row.signal_name = signal.Name;
      rows.push_back(std::move(row));
    }
  }
}

void collect_ldf_signal_names(const dbc::model::LdfFile& database, std::vector<export_::SelectedSignal>& rows,
                              std::uint8_t bus) {
  for (const dbc::model::LdfMessage& frame : database.Messages) {
    for (const dbc::model::LdfSignal& signal : frame.Items) {
      export_::SelectedSignal row;
      row.kind = 1;
      row.bus = bus;
      row.lin_frame_id = static_cast<std::uint8_t>(frame.ID);
      row.database_name = database.FileNameSerialized;
      row.signal_name = signal.Name;
      rows.push_back(std::move(row));
    }
  }
}

}  // namespace fenwyr_files::common
