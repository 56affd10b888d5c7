// ARXML signals: position, size, byte order, value type, computation
// method, limits, unit and comment of one I-SIGNAL-TO-I-PDU-MAPPING.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arxml/frames.hpp"

namespace fenwyr_files::arxml {

using namespace dbc::model;

namespace {

// Keeps the low 16 bits and drops the rest without an error: 65537 becomes 1, and a negative value
// wraps, so a caller that must not wrap has to check the sign first.
std::uint16_t low16(Int128 v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF); }

Int128 trunc_div(Int128 a, Int128 b) { return a / b; }  // C++ division truncates toward zero

// Float list as "[0.0, 1.0, 2.5]".
std::string float_list(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    double x = v[i];
    if (std::isnan(x)) out += "NaN";
    else if (std::isinf(x)) out += x > 0 ? "inf" : "-inf";
    else if (x == std::trunc(x) && std::fabs(x) < 1e16) out += fmt::format("{:.1f}", x);
    else out += fmt::format("{}", x);
  }
  return out + "]";
}

// What a computation method yields for a signal. The defaults are the identity conversion, so a
// missing or unsupported method leaves raw values as they are.
struct CompuResult {
  double factor = 1.0;
  double offset = 0.0;
  // In raw units and not necessarily in ascending order; import_signal_mapping sorts them while
  // scaling.
  std::optional<std::pair<double, double>> raw_limits;
  std::vector<std::pair<double, std::string>> descriptions;
  std::optional<std::string> unit;
};

bool is_whole(double v) { return std::isfinite(v) && v == std::trunc(v); }

// Goes through the internal-to-physical scales once: rational scales give the formula, constant
// scales give value descriptions, and one method may hold both. The physical-to-internal scales
// serve only when there are no others.
CompuResult read_compu_method(ArxmlContext& ctx, Element cm, const std::string& signal) {
  CompuResult r;
  if (!cm) return r;
  std::string method = short_name(cm);
  std::string category = element_text(child(cm, "CATEGORY"));
  // Read ahead of the category check, so that a signal with an unsupported category still gets its
  // unit.
  if (Element u = resolve_reference(ctx, child(cm, "UNIT-REF"))) r.unit = display_unit(u);
  if (category == "TAB_INTP" || category == "TAB_NOINTP" || category == "BITFIELD_TEXTTABLE") {
    push_warning(ctx, fmt::format("signal {}: compu method {} category {} not supported, raw values", signal,
                                  method, category));
    return r;
  }
  auto scales = compu_scales(cm, "COMPU-INTERNAL-TO-PHYS");
  bool have_linear = false;
  for (Element scale : scales) {
    auto lo = child_number(scale, "LOWER-LIMIT");
    auto hi = child_number(scale, "UPPER-LIMIT");
    if (Element coeffs = child(scale, "COMPU-RATIONAL-COEFFS")) {
      auto [f, o] = rational_coefficients(ctx, coeffs, signal, method);
      // A signal has room for one formula, so the first linear segment decides. Later segments
      // with the same factor and offset pass silently; one that differs brings a warning.
      if (!have_linear) {
        have_linear = true;
        r.factor = f;
        r.offset = o;
        if (lo && hi) r.raw_limits = std::pair{*lo, *hi};
      } else if (f != r.factor || o != r.offset) {
        push_warning(ctx,
                     fmt::format("signal {}: compu method {} is piecewise linear; first segment used", signal, method));
      }
    } else if (Element cc = child(scale, "COMPU-CONST")) {
      // The label comes from the first non-empty of SHORT-LABEL, VT, V and the description.
      std::string text = element_text(child(scale, "SHORT-LABEL"));
      if (text.empty()) text = element_text(child(cc, "VT"));
      if (text.empty()) text = element_text(child(cc, "V"));
      if (text.empty()) text = description_text(scale).value_or(std::string());
      if (!lo && !hi) continue;
      // With just one limit given, the scale stands for that single value.
      double a = lo ? *lo : *hi;
      double b = hi ? *hi : *lo;
      if (!std::isfinite(a) || !std::isfinite(b) || a > b) continue;
      // A short whole-number range gets one entry per value, so 3 to 5 labels 3, 4 and 5 alike.
      // From a span of 256 on, or with fractional limits, only the two ends are labelled, which
      // keeps a wide range from flooding the table.
      if (is_whole(a) && is_whole(b) && b - a < 256) {
        for (double v = a; v <= b; v += 1.0) r.descriptions.emplace_back(v, text);
      } else {
        r.descriptions.emplace_back(a, text);
        if (b != a) r.descriptions.emplace_back(b, text);
      }
    }
  }
  if (scales.empty()) {
    for (Element scale : compu_scales(cm, "COMPU-PHYS-TO-INTERNAL")) {
      Element coeffs = child(scale, "COMPU-RATIONAL-COEFFS");
      if (!coeffs) continue;
      // Here the coefficients give raw = k * physical + d, so the formula is turned round: k = 2
      // and d = 10 become factor 0.5 and offset -5. A k of 0 cannot be inverted, and the next
      // scale is tried.
      auto [k, d] = rational_coefficients(ctx, coeffs, signal, method);
      if (k == 0.0) continue;
      r.factor = 1.0 / k;
      r.offset = -d / k;
      auto lo = child_number(scale, "LOWER-LIMIT");
      auto hi = child_number(scale, "UPPER-LIMIT");
      // The limits of this direction are physical and are converted to raw ones: with k = 2 and d
      // = 10, 0 to 100 becomes 10 to 210. A negative k leaves the pair in descending order.
      if (lo && hi) r.raw_limits = std::pair{*lo * k + d, *hi * k + d};
      break;
    }
  }
  return r;
}

// Converts two raw limits to physical ones and puts them in order, since a negative factor swaps
// them: 0 and 255 with factor -1 and offset 100 give -155 and 100.
std::pair<double, double> scaled(double a, double b, double factor, double offset) {
  double x = a * factor + offset;
  double y = b * factor + offset;
  return {std::min(x, y), std::max(x, y)};
}

// Both limits must be there and finite. A range open on one side counts as none, so that the
// caller goes on to its next source. The order of the pair is not checked here.
std::optional<std::pair<double, double>> finite_limits(Element e) {
  if (!e) return std::nullopt;
  auto lo = child_number(e, "LOWER-LIMIT");
  auto hi = child_number(e, "UPPER-LIMIT");
  if (lo && hi && std::isfinite(*lo) && std::isfinite(*hi)) return std::pair{*lo, *hi};
  return std::nullopt;
}

}  // namespace

DbcSignal plain_signal(std::string name) {
  DbcSignal s;
  s.Name = std::move(name);
  s.Conversion.Formula = linear_formula(1.0, 0.0);
  s.Conversion.Type = ConversionType::Formula;
  return s;
}

// The formula stays in force beside the table: the type becomes the combined one, and the factor
// and offset set earlier are kept.
void add_value_description(DbcSignal& s, double value, std::string text) {
  if (!s.Conversion.TableVerbal) s.Conversion.TableVerbal = VerbalTable{};
  s.Conversion.Type = ConversionType::FormulaAndTableVerbal;
  insert_sorted(s.Conversion.TableVerbal->Entries, value, std::move(text));
}

// The order of `props` is the order of priority. The reference may sit at any depth below each of
// them, and one that does not resolve lets the next props have a try. Empty elements are passed
// over, so callers may list props they did not find.
Element find_props_reference(const ArxmlContext& ctx, std::initializer_list<Element> props, std::string_view ref) {
  for (Element p : props) {
    if (!p) continue;
    if (Element r = resolve_reference(ctx, descendant(p, ref))) return r;
  }
  return {};
}

std::optional<std::string> display_unit(Element unit) {
  std::string text;
  // The first of these elements that exists decides, even when its text is empty; the result is
  // then no unit rather than the next name.
  if (Element dn = child(unit, "DISPLAY-NAME")) {
    text = element_text(dn);
  } else if (Element l4 = child(child(unit, "LONG-NAME"), "L-4")) {
    text = element_text(l4);
  } else {
    text = element_text(child(unit, "SHORT-NAME"));
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<Element> compu_scales(Element method, std::string_view direction) {
  Element scales = child(child(method, direction), "COMPU-SCALES");
  if (!scales) return {};
  return children_named(scales, "COMPU-SCALE");
}

// Coefficients in ascending order of power. No result means the element is missing, which differs
// from an element without any V. An unreadable V becomes NaN, which makes rational_coefficients
// refuse the method instead of shifting the later coefficients down. Zeros at the end are dropped,
// so 5, 2, 0 still counts as linear.
std::optional<std::vector<double>> coefficient_values(Element coeffs, std::string_view name) {
  Element c = child(coeffs, name);
  if (!c) return std::nullopt;
  std::vector<double> out;
  for (Element v : children_named(c, "V"))
    out.push_back(parse_number(element_text(v)).value_or(std::numeric_limits<double>::quiet_NaN()));
  while (out.size() > 1 && out.back() == 0.0) out.pop_back();
  return out;
}

std::pair<double, double> rational_coefficients(ArxmlContext& ctx, Element coeffs, std::string_view signal,
                                                std::string_view method) {
  auto num = coefficient_values(coeffs, "COMPU-NUMERATOR").value_or(std::vector<double>{});
  auto den = coefficient_values(coeffs, "COMPU-DENOMINATOR").value_or(std::vector<double>{1.0});
  bool num_finite = std::all_of(num.begin(), num.end(), [](double v) { return std::isfinite(v); });
  // Linear means at most a constant and a slope above a single non-zero divisor. Numerator 5, 1
  // over 10 gives factor 0.1 and offset 0.5. Everything else falls through to the warning and the
  // identity conversion.
  if (num.size() < 3 && den.size() == 1 && std::isfinite(den[0]) && den[0] != 0.0 && num_finite) {
    double d = den[0];
    return {(num.size() > 1 ? num[1] : 0.0) / d, (num.empty() ? 0.0 : num[0]) / d};
  }
  push_warning(ctx, fmt::format("signal {}: compu method {} is not linear ({} / {}); raw values used", signal,
                                method, float_list(num), float_list(den)));
  return {1.0, 0.0};
}

// Appends up to two signals for one mapping: the update bit, if there is one, and then the signal
// itself. A mapping that cannot be placed is skipped, with a warning except where START-POSITION
// is missing or unreadable.
void import_signal_mapping(ArxmlContext& ctx, std::vector<DbcSignal>& signals, Element m, const PduPlacement& p) {
  Element s = resolve_reference(ctx, child(m, "I-SIGNAL-REF"));
  if (!s) s = resolve_reference(ctx, child(m, "SIGNAL-REF"));
  Element g = resolve_reference(ctx, child(m, "I-SIGNAL-GROUP-REF"));
  Element y = s ? resolve_reference(ctx, child(s, "SYSTEM-SIGNAL-REF")) : Element{};
  // A group can show itself by its own reference, by the element the signal reference leads to, or
  // by the system signal behind that.
  bool group = g || (s && local_name(s) == "I-SIGNAL-GROUP") || (y && local_name(y) == "SYSTEM-SIGNAL-GROUP");
  std::string name = s ? short_name(s) : g ? short_name(g) : short_name(m);

  // Handled before the group check below, because a group has no bits of its own to import but can
  // still have an update bit.
  auto u = child_integer(m, "UPDATE-INDICATION-BIT-POSITION");
  if (u && !bit_position_in_range(*u)) {
    push_warning(ctx, fmt::format("signal {}: UPDATE-INDICATION-BIT-POSITION out of range, update bit skipped", name));
  } else if (u) {
    DbcSignal ub = plain_signal(name + "_UB");
    // Positions in the mapping count from the start of the PDU; start_bit moves them to the PDU's
    // place in the frame.
    ub.StartBit = low16(*u + p.start_bit);
    ub.BitCount = 1;
    ub.MaxValue = 1.0;
    if (p.multiplexer) {
      ub.Type = DbcSignalType::ModeDependent;
      ub.Mode = *p.multiplexer;
    }
    signals.push_back(std::move(ub));
  }
  if (group) return;
  if (!s) {
    push_warning(ctx, fmt::format("mapping {}: unresolved signal reference", short_name(m)));
    return;
  }
  auto sp = child_integer(m, "START-POSITION");
  if (!sp) return;
  if (!bit_position_in_range(*sp)) {
    push_warning(ctx, fmt::format("signal {}: START-POSITION out of range, skipped", name));
    return;
  }
  // The length at the I-SIGNAL wins; the system signal's is the fallback.
  auto length = child_integer(s, "LENGTH");
  if (!length && y) length = child_integer(y, "LENGTH");
  if (!length) {
    push_warning(ctx, fmt::format("signal {}: no LENGTH, skipped", name));
    return;
  }
  // A missing or different byte order is read as little-endian.
  bool big = element_text(child(m, "PACKING-BYTE-ORDER")) == "MOST-SIGNIFICANT-BYTE-FIRST";
  // Clamped while still 128 bits wide, so that a huge or negative length cannot wrap in the
  // narrowing.
  auto bit_count = static_cast<std::uint16_t>(std::clamp<Int128>(*length, 0, 4096));

  Int128 base = p.start_bit;
  Int128 start = 0;
  if (!big) {
    start = base + *sp;
  } else {
    // A big-endian position cannot simply be added to the base, as bit numbers fall within a byte
    // while the bytes rise. So e counts bits in sending order, where byte 0 runs from -7 (bit 7)
    // to 0 (bit 0); the base is added there and the last line turns the result back into a bit
    // number. With base 12 and position 7, e is 12 - 7 = 5 and start is 2 * 8 - 5 = 11, which is
    // bit 3 of byte 1.
    Int128 q = trunc_div(*sp, 8);
    Int128 r = *sp - q * 8;
    Int128 e = base + 8 * q - r;
    start = 2 * (8 * trunc_div(e + 7, 8)) - e;
  }

  DbcSignal sig = plain_signal(name);
  sig.StartBit = start > 0 ? low16(start) : 0;
  sig.BitCount = bit_count;
  sig.ByteOrder = big ? DbcByteOrder::Motorola : DbcByteOrder::Intel;
  std::optional<std::string> comment;
  // The description of the system signal goes before that of the I-SIGNAL.
  if (y) comment = description_text(y);
  if (!comment) comment = description_text(s);
  sig.Comment = std::move(comment);

  Element n = child(s, "NETWORK-REPRESENTATION-PROPS");
  Element pp, d, w;
  if (y) {
    pp = child(y, "PHYSICAL-PROPS");
    d = resolve_reference(ctx, child(y, "DATA-TYPE-REF"));
    if (d) w = child(d, "SW-DATA-DEF-PROPS");
  }
  // The most specific source comes first: the network representation, then the physical props of
  // the system signal, then its data type. Each reference is looked up on its own, so the four may
  // come from different props.
  Element cm = find_props_reference(ctx, {n, pp, w}, "COMPU-METHOD-REF");
  Element bt = find_props_reference(ctx, {n, pp, w}, "BASE-TYPE-REF");
  Element dc = find_props_reference(ctx, {n, pp, w}, "DATA-CONSTR-REF");
  Element unit = find_props_reference(ctx, {n, pp, w}, "UNIT-REF");

  std::string enc = bt ? element_text(child(bt, "BASE-TYPE-ENCODING")) : std::string();
  std::string decl = bt ? element_text(child(bt, "NATIVE-DECLARATION")) : std::string();
  // Lower case lets the tests below match any spelling. The signed tests look at the beginning of
  // the text, so "sint16" and "int8" are signed while "uint8" is not.
  for (auto& c : decl)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string dt = d ? std::string(local_name(d)) : std::string();
  bool is_float = enc == "IEEE754" || enc == "SINGLE" || enc == "DOUBLE" || dt == "REAL-TYPE" ||
                  decl.find("float") != std::string::npos || decl.find("double") != std::string::npos;
  bool is_signed = enc == "2C" || enc == "1C" || enc == "SM" || decl == "int" || decl.starts_with("sint") ||
                   decl.starts_with("int") || decl.starts_with("signed");
  // Without a signed encoding or declaration, an integer type whose lower limit is below zero
  // still marks the signal as signed.
  if (!is_signed && dt == "INTEGER-TYPE") {
    auto lo = child_number(d, "LOWER-LIMIT");
    is_signed = lo && *lo < 0;
  }
  bool is_bool = dt == "BOOLEAN-TYPE" || enc == "BOOLEAN";
  // Only 64-bit and 32-bit floats have a value type here. Other lengths are read as integers, but
  // is_float stays true, so no limits are derived from their bit count further down.
  if (is_float && bit_count == 64) {
    sig.ValueType = DbcValueType::IEEEDouble;
  } else if (is_float && bit_count == 32) {
    sig.ValueType = DbcValueType::IEEEFloat;
  } else {
    if (is_float) push_warning(ctx, fmt::format("signal {}: {}-bit float read as integer", name, bit_count));
    sig.ValueType = is_signed ? DbcValueType::Signed : DbcValueType::Unsigned;
  }

  CompuResult c = read_compu_method(ctx, cm, name);
  sig.Conversion.Formula = linear_formula(c.factor, c.offset);
  // Default labels, for booleans that have no resolved computation method to name their values.
  if (is_bool && !cm) {
    add_value_description(sig, 0.0, "FALSE");
    add_value_description(sig, 1.0, "TRUE");
  }
  for (auto& [v, t] : c.descriptions) add_value_description(sig, v, std::move(t));

  if (c.unit) {
    sig.Units = *c.unit;
  } else if (unit) {
    sig.Units = display_unit(unit).value_or(std::string());
  }

  std::optional<std::pair<double, double>> limits;
  // The sources go from the most to the least specific, and the first usable one wins. Raw limits
  // pass through the formula; PHYS-CONSTRS are physical already and are only put in order.
  if (c.raw_limits && std::isfinite(c.raw_limits->first) && std::isfinite(c.raw_limits->second)) {
    limits = scaled(c.raw_limits->first, c.raw_limits->second, c.factor, c.offset);
  } else if (auto phys = finite_limits(descendant(dc, "PHYS-CONSTRS"))) {
    limits = std::pair{std::min(phys->first, phys->second), std::max(phys->first, phys->second)};
  } else if (auto internal = finite_limits(descendant(dc, "INTERNAL-CONSTRS"))) {
    limits = scaled(internal->first, internal->second, c.factor, c.offset);
  } else if (auto own = (d && dt != "BOOLEAN-TYPE") ? finite_limits(d) : std::nullopt) {
    limits = scaled(own->first, own->second, c.factor, c.offset);
  } else if (!is_float) {
    // Last resort, the range the bits can hold: 8 signed bits with factor 0.5 give -128 to 127 raw
    // and -64 to 63.5 physical. Above 53 bits a double cannot hold the upper end exactly, and it
    // is rounded.
    int nbits = std::min<int>(bit_count, 64);
    double lo = is_signed ? -std::ldexp(1.0, nbits - 1) : 0.0;
    double hi = is_signed ? std::ldexp(1.0, nbits - 1) - 1.0 : std::ldexp(1.0, nbits) - 1.0;
    limits = scaled(lo, hi, c.factor, c.offset);
  }
  if (limits) {
    sig.MinValue = limits->first;
    sig.MaxValue = limits->second;
  }
  // The signal is present only when the multiplexer of its PDU has this value.
  if (p.multiplexer) {
    sig.Type = DbcSignalType::ModeDependent;
    sig.Mode = *p.multiplexer;
  }
  signals.push_back(std::move(sig));
}

}  // namespace fenwyr_files::arxml
