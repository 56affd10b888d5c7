// Conversion records: the raw-to-physical conversion of a bus signal and the
// compu method of an A2L description.
#include <cmath>
#include <limits>

#include "../utf16.hpp"
#include "grobuf/records.hpp"

namespace grobuf::records {

namespace model = dbc::model;

namespace {

// The position of a name is its code. conversion_type_of casts the ordinal straight to the type
// and read_conversion tests for 2 to 5, so "TableVerbal" at position 4 leads to a verbal table.
// Inserting or reordering names changes what stored codes mean.
constexpr MemberName kConversionTypes[] = {"None",        "Formula",       "TableNumeric", "FormulaAndTableNumeric",
                                           "TableVerbal", "FormulaAndTableVerbal"};
// write_compu_method passes m.Type as a number together with this table, so the order of the names
// has to follow the values of that type.
constexpr MemberName kCompuKinds[] = {"IDENTICAL", "LINEAR", "RAT_FUNC", "TAB_INTP", "TAB_NOINTP", "TAB_VERB", "FORM"};

// Members the program added to the stored format.
constexpr MemberName kEntries = "haldora-rs:Entries";
constexpr MemberName kPairs = "haldora-rs:Pairs";
constexpr MemberName kCompu = "haldora-rs:Compu";

ConversionFormula identity_formula() { return model::linear_formula(1.0, 0.0); }

// Conversion type: a name of the six, or any integer up to 255 as it is
// (types beyond the named ones are kept), or a Boolean.
std::optional<std::uint8_t> conversion_type_of(const GroValue& v) {
  if (v.is<codec::Enum>()) {
    if (auto i = enum_ordinal(v, kConversionTypes, "ConversionType")) return static_cast<std::uint8_t>(*i);
    return std::nullopt;
  }
  if (const auto* b = v.get<codec::Boolean>()) return b->value ? 1 : 0;
  // Floating kinds are turned away even when they hold a whole number: a Double of 2.0 gives no
  // type, and read_conversion then stays with its default, Formula.
  if (v.is<codec::Single>() || v.is<codec::Double>() || !is_numeric(v)) return std::nullopt;
  // An integer kind: in range when 0..255.
  auto f = to_f64(v);
  // The range test has to come before the cast, since converting a double that does not fit the
  // target integer is undefined. 255 passes, 256 and -1 give no type.
  if (!f || *f < 0 || *f > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*f);
}

// The dictionary member of a table object, when it is one.
const codec::Dictionary* dictionary_member(const codec::Object& o, MemberName name) {
  // A missing member and a member of another kind both give null, which read_conversion treats as
  // a table without rows.
  const GroValue* v = find_member(o, name);
  return v ? v->get<codec::Dictionary>() : nullptr;
}

// Pairs of a numeric key and a String value, in stored order.
template <class F>
void for_each_text_pair(const codec::Dictionary& d, F&& f) {
  for (const auto& p : d.pairs) {
    // A pair with an unusable key or value is dropped alone and the rest are still read. This test
    // is also what allows the unchecked dereference of to_f64 below.
    if (!is_numeric(p.key)) continue;
    auto text = to_text(p.value);
    if (!text) continue;
    f(*to_f64(p.key), std::move(*text));
  }
}

// Gives the smallest capacity of the series 4, 8, 16 and so on that holds count: 3 gives 4, 5
// gives 8 and 9 gives 16. An empty table has capacity 0, not 4.
std::int32_t table_capacity(std::size_t count) {
  if (count == 0) return 0;
  std::size_t cap = 4;
  while (cap < count) cap *= 2;
  return static_cast<std::int32_t>(cap);
}

GroValue text_node(const std::string& text) { return codec::String{detail::utf8_to_utf16(text)}; }

// The Capacity, Comparer and Count members of a table object.
void put_table_head(ObjectWriter& w, std::size_t count, bool unchanged) {
  put_member(w, "Capacity", codec::Int32{table_capacity(count)}, unchanged);
  // The comparer has no state; an earlier one is kept as stored.
  put_member(w, "Comparer", codec::Object{}, true);
  put_member(w, "Count", codec::Int32{static_cast<std::int32_t>(count)}, unchanged);
}

GroValue write_numeric_table(const std::vector<model::NumericPoint>& points, bool unchanged,
                             const GroValue* earlier) {
  ObjectWriter w(earlier);
  put_table_head(w, points.size(), unchanged);
  // A table without points stores Empty in place of a dictionary. It still reads back as a numeric
  // table with no points, because read_conversion sets TableNumeric as soon as the table object
  // itself is there.
  GroValue entries = codec::Empty{};
  if (!points.empty()) {
    codec::Dictionary d;
    d.pairs.reserve(points.size());
    for (const auto& p : points) d.pairs.push_back({codec::Double{p.x}, codec::Double{p.y}});
    entries = std::move(d);
  }
  put_member(w, kEntries, std::move(entries), unchanged);
  return finish_object(std::move(w));
}

codec::Dictionary text_dictionary(const std::vector<model::VerbalEntry>& list) {
  codec::Dictionary d;
  d.pairs.reserve(list.size());
  for (const auto& e : list) d.pairs.push_back({codec::Double{e.value}, text_node(e.text)});
  return d;
}

GroValue write_verbal_table(const model::VerbalTable& table, bool unchanged, const GroValue* earlier) {
  ObjectWriter w(earlier);
  // Capacity and Count follow Entries alone; the length of Pairs has no part in them. With 3
  // entries and 5 pairs the table stores Count 3 and Capacity 4.
  put_table_head(w, table.Entries.size(), unchanged);
  put_member(w, kEntries, text_dictionary(table.Entries), unchanged);
  put_member(w, kPairs, text_dictionary(table.Pairs), unchanged);
  return finish_object(std::move(w));
}

// Integers keep their low 32 bits; floats saturate (NaN 0); other kinds 0.
std::int32_t pair_count_of(const GroValue* v) {
  if (v == nullptr) return 0;
  if (v->is<codec::Single>() || v->is<codec::Double>()) {
    const double d = *to_f64(*v);
    if (std::isnan(d)) return 0;
    // Both limits are tested before the cast, which would be undefined for a value outside the
    // 32-bit range. 3e9 gives 2147483647, while -2.7 is in range and is cut to -2.
    if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
      return std::numeric_limits<std::int32_t>::min();
    }
    if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(d);
  }
  // The low 32 bits are taken as a signed number, so an unsigned 4294967295 becomes -1. Booleans
  // are shut out here and end as 0, unlike in pair_key_of, where true is a key of 1.
  if (auto u = to_u32(*v); u && !v->is<codec::Boolean>()) return static_cast<std::int32_t>(*u);
  return 0;
}

// A verbal-pair key: integers as they are, floats saturated to the signed
// 64-bit range (NaN 0), Booleans 0 or 1; none for other kinds.
std::optional<std::int64_t> pair_key_of(const GroValue& v) {
  if (v.is<codec::Single>() || v.is<codec::Double>()) {
    const double d = *to_f64(v);
    if (std::isnan(d)) return 0;
    constexpr double kMin = -9223372036854775808.0;  // -2^63
    if (d <= kMin) return std::numeric_limits<std::int64_t>::min();
    // The upper limit is compared as 2^63 because the largest int64, 2^63 - 1, has no exact
    // double. A double below 2^63 fits, so the cast after this test is defined.
    if (d >= -kMin) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(d);
  }
  if (!is_numeric(v)) return std::nullopt;
  // Going through the unsigned type keeps all 64 bits, so an unsigned key of 2^64 - 1 becomes -1.
  // The is_numeric test above is what lets the result be dereferenced unchecked.
  return static_cast<std::int64_t>(*to_u64(v));
}

// Six numbers: a primitive array of any numeric element kind, or an Array
// whose items are all numeric.
std::optional<std::array<double, 6>> six_numbers(const GroValue& v) {
  std::array<double, 6> out{};
  if (const auto* a = v.get<codec::Array>()) {
    // All or nothing: five items, seven items or one item that is not a number give no result, so
    // the caller never sees a partly filled array.
    if (a->items.size() != 6) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
      auto d = to_f64(a->items[i]);
      if (!d) return std::nullopt;
      out[i] = *d;
    }
    return out;
  }
  std::optional<std::array<double, 6>> result;
  // The test for an items member is made at compile time for each kind the value can hold, so
  // kinds without one still compile and leave result empty. A general Array has been dealt with
  // above; here only containers of plain arithmetic elements count, again with exactly six of
  // them.
  std::visit(
      [&](const auto& x) {
        if constexpr (requires { x.items; }) {
          using T = typename std::remove_cvref_t<decltype(x.items)>::value_type;
          if constexpr (std::is_arithmetic_v<T>) {
            if (x.items.size() == 6) {
              for (std::size_t i = 0; i < 6; ++i) out[i] = static_cast<double>(x.items[i]);
              result = out;
            }
          }
        }
      },
      v.data());
  return result;
}

}  // namespace

SignalConversion identity_conversion() {
  SignalConversion c;
  c.Type = model::ConversionType::Formula;
  c.Formula = identity_formula();
  return c;
}

std::expected<ConversionFormula, GroBufError> read_formula(const GroValue& value) {
  auto o = expect_object(value);
  if (!o) return std::unexpected(o.error());
  ConversionFormula f;
  // Set before the reads so that a record without CoeffF keeps 1.0 here. The other coefficients
  // start from the defaults of ConversionFormula.
  f.CoeffF = 1.0;
  read_optional_text(**o, "FormulaText", f.FormulaText);
  read_double(**o, "CoeffA", f.CoeffA);
  read_double(**o, "CoeffB", f.CoeffB);
  read_double(**o, "CoeffC", f.CoeffC);
  read_double(**o, "CoeffD", f.CoeffD);
  read_double(**o, "CoeffE", f.CoeffE);
  read_double(**o, "CoeffF", f.CoeffF);
  return f;
}

std::expected<SignalConversion, GroBufError> read_conversion(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  // Starting from the identity conversion decides what gaps in the record mean: with no usable
  // Type it is Formula, and with no usable Formula the identity formula stays.
  SignalConversion c = identity_conversion();

  if (const GroValue* t = find_member(o, "Type")) {
    if (auto type = conversion_type_of(*t)) c.Type = static_cast<model::ConversionType>(*type);
  }
  const auto type = static_cast<std::uint8_t>(c.Type);
  // The type alone calls for its table, even when the record stores none: type 3 without a
  // TableNumeric object gives an empty numeric table. The blocks below replace it when the object
  // exists, and they also keep a table that the type does not ask for.
  if (type == 2 || type == 3) c.TableNumeric.emplace();
  if (type == 4 || type == 5) c.TableVerbal.emplace();

  if (const GroValue* f = find_member(o, "Formula"); f && !f->is<codec::Empty>()) {
    auto formula = read_formula(*f);
    // An error of the Expected kind is passed over and the identity formula stays. Any other error
    // ends the read of the whole conversion.
    if (formula) {
      c.Formula = std::move(*formula);
    } else if (!formula.error().is<GroBufError::Expected>()) {
      return std::unexpected(std::move(formula.error()));
    }
  }

  if (const GroValue* t = find_member(o, "TableNumeric")) {
    if (const auto* table = t->get<codec::Object>()) {
      std::vector<model::NumericPoint> points;
      if (const auto* d = dictionary_member(*table, kEntries)) {
        for (const auto& p : d->pairs) {
          // Rows that are not numeric on both sides are skipped. The others are placed by x, so
          // stored rows (5, 1), (2, 3), (5, 9) give (2, 3), (5, 1).
          if (!is_numeric(p.key) || !is_numeric(p.value)) continue;
          model::insert_sorted(points, *to_f64(p.key), *to_f64(p.value));  // the first x stays
        }
      }
      c.TableNumeric = std::move(points);
    }
  }

  if (const GroValue* t = find_member(o, "TableVerbal")) {
    if (const auto* table = t->get<codec::Object>()) {
      // The two lists are filled differently: Entries goes through insert_sorted, while Pairs is
      // appended as stored, with its order and any repeated keys intact.
      model::VerbalTable verbal;
      if (const auto* d = dictionary_member(*table, kEntries)) {
        for_each_text_pair(*d, [&](double x, std::string text) {
          model::insert_sorted(verbal.Entries, x, std::move(text));
        });
      }
      if (const auto* d = dictionary_member(*table, kPairs)) {
        for_each_text_pair(*d, [&](double x, std::string text) {
          verbal.Pairs.push_back({x, std::move(text)});
        });
      }
      c.TableVerbal = std::move(verbal);
    }
  }
  return c;
}

// previous and earlier must describe the same stored record: previous supplies the comparisons
// that mark members as unchanged, earlier the stored nodes themselves. With a null previous, Type,
// Formula and the table members compared through it count as changed.
GroValue write_conversion(const SignalConversion& c, const SignalConversion* previous, const GroValue* earlier) {
  ObjectWriter w(earlier);

  // Types beyond the named ones are written as their number.
  put_enum_code(w, "Type", kConversionTypes, static_cast<std::uint8_t>(c.Type),
                previous != nullptr && previous->Type == c.Type);

  const GroValue* earlier_formula = w.earlier_member("Formula");
  const bool formula_kept = previous != nullptr && previous->Formula == c.Formula;
  if (c.Formula) {
    std::optional<ConversionFormula> prev_formula;
    if (earlier_formula) {
      // The stored formula is read again instead of using previous->Formula, because that one may
      // be the identity formula filled in by read_conversion and not something the record holds.
      if (auto f = read_formula(*earlier_formula)) prev_formula = std::move(*f);
    }
    const ConversionFormula* pf = prev_formula ? &*prev_formula : nullptr;
    const ConversionFormula& f = *c.Formula;
    ObjectWriter fw(earlier_formula);
    put_optional_text(fw, "FormulaText", f.FormulaText, pf ? &pf->FormulaText : nullptr);
    put_double(fw, "CoeffA", f.CoeffA, pf ? &pf->CoeffA : nullptr);
    put_double(fw, "CoeffB", f.CoeffB, pf ? &pf->CoeffB : nullptr);
    put_double(fw, "CoeffC", f.CoeffC, pf ? &pf->CoeffC : nullptr);
    put_double(fw, "CoeffD", f.CoeffD, pf ? &pf->CoeffD : nullptr);
    put_double(fw, "CoeffE", f.CoeffE, pf ? &pf->CoeffE : nullptr);
    put_double(fw, "CoeffF", f.CoeffF, pf ? &pf->CoeffF : nullptr);
    put_member(w, "Formula", finish_object(std::move(fw)), formula_kept);
  } else {
    // A conversion without a formula stores none.
    put_member(w, "Formula", codec::Empty{}, formula_kept);
  }

  // A table that is gone is named as written, so its earlier member is not
  // carried over and read back as a table again.
  const bool numeric_kept = previous != nullptr && previous->TableNumeric == c.TableNumeric;
  if (c.TableNumeric) {
    // The table member itself is passed as changed in every case. numeric_kept goes down to the
    // members inside the table instead, where the writer built on the earlier table can apply it;
    // the verbal table below works the same way.
    put_member(w, "TableNumeric",
               write_numeric_table(*c.TableNumeric, numeric_kept, w.earlier_member("TableNumeric")), false);
  } else {
    put_member(w, "TableNumeric", codec::Empty{}, false);
  }
  const bool verbal_kept = previous != nullptr && previous->TableVerbal == c.TableVerbal;
  if (c.TableVerbal) {
    put_member(w, "TableVerbal", write_verbal_table(*c.TableVerbal, verbal_kept, w.earlier_member("TableVerbal")),
               false);
  } else {
    put_member(w, "TableVerbal", codec::Empty{}, false);
  }
  return finish_object(std::move(w));
}

// ---------------------------------------------------------------------------
// Compu methods

std::expected<CompuMethod, GroBufError> read_compu_method(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  CompuMethod m;
  read_text(o, "Name", m.Name);
  read_text(o, "Description", m.Description);
  read_enum(o, "Type", kCompuKinds, "CompuMethodKind", m.Type);
  read_text(o, "FormatString", m.FormatString);
  read_text(o, "Units", m.Units);

  const GroValue* compu = find_member(o, kCompu);
  // An absent or Empty member is a method without content, not an error. Anything else that is not
  // an object fails the whole record.
  if (compu == nullptr || compu->is<codec::Empty>()) return m;
  auto inner = expect_object(*compu);
  if (!inner) return std::unexpected(inner.error());
  const codec::Object& c = **inner;

  const GroValue* factor = find_member(c, "Factor");
  const GroValue* offset = find_member(c, "Offset");
  const GroValue* coeffs = find_member(c, "Coeffs");
  const GroValue* values = find_member(c, "Values");
  // The content is chosen by the members present, not by m.Type, and the first match wins: Factor
  // with Offset, then six Coeffs, then a Values dictionary. A record with Factor but no Offset
  // falls through to Coeffs. If nothing matches, Content keeps its default.
  if (factor && offset && is_numeric(*factor) && is_numeric(*offset)) {
    m.Content = CompuLinear{*to_f64(*factor), *to_f64(*offset)};
  } else if (auto six = coeffs ? six_numbers(*coeffs) : std::nullopt) {
    m.Content = CompuCoefficients{*six};
  } else if (const auto* d = values ? values->get<codec::Dictionary>() : nullptr) {
    CompuVerbalPairs pairs;
    // The count is taken as stored and not derived from the dictionary. With NumberOfPairs 5 and
    // only 3 usable pairs, pair_count stays 5 and is written back as 5.
    pairs.pair_count = pair_count_of(find_member(c, "NumberOfPairs"));
    for (const auto& p : d->pairs) {
      auto key = pair_key_of(p.key);
      auto text = to_text(p.value);
      if (key && text) pairs.pairs.emplace_back(*key, std::move(*text));
    }
    m.Content = std::move(pairs);
  }
  return m;
}

namespace {
// Mirrors the choice in read_compu_method: each alternative writes just the members the reader
// looks for, so content comes back as the same alternative. A new alternative needs an operator
// here and a branch there. The object is built afresh, without the earlier one.
GroValue compu_object(const CompuContent& content) {
  struct Visitor {
    GroValue operator()(std::monostate) const { return codec::Empty{}; }
    GroValue operator()(const CompuLinear& l) const {
      return codec::Object{{{hash::member_hash("Factor"), codec::Double{l.factor}},
                            {hash::member_hash("Offset"), codec::Double{l.offset}}}};
    }
    GroValue operator()(const CompuCoefficients& c) const {
      return codec::Object{
          {{hash::member_hash("Coeffs"), codec::DoubleArray{std::vector<double>(c.coeffs.begin(), c.coeffs.end())}}}};
    }
    GroValue operator()(const CompuVerbalPairs& v) const {
      codec::Dictionary d;
      d.pairs.reserve(v.pairs.size());
      for (const auto& [key, text] : v.pairs) d.pairs.push_back({codec::Int64{key}, text_node(text)});
      return codec::Object{{{hash::member_hash("NumberOfPairs"), codec::Int32{v.pair_count}},
                            {hash::member_hash("Values"), std::move(d)}}};
    }
  };
  return std::visit(Visitor{}, content);
}
}  // namespace

GroValue write_compu_method(const CompuMethod& m, const GroValue* earlier) {
  std::optional<CompuMethod> prev;
  if (earlier) {
    if (auto r = read_compu_method(*earlier)) prev = std::move(*r);
  }
  ObjectWriter w(earlier);
  put_text(w, "Name", m.Name, prev ? &prev->Name : nullptr);
  put_text(w, "Description", m.Description, prev ? &prev->Description : nullptr);
  put_enum_code(w, "Type", kCompuKinds, static_cast<std::uint8_t>(m.Type), prev && prev->Type == m.Type);
  put_text(w, "FormatString", m.FormatString, prev ? &prev->FormatString : nullptr);
  put_text(w, "Units", m.Units, prev ? &prev->Units : nullptr);
  // The content is compared as a whole, so one changed verbal pair marks the entire member as
  // changed.
  put_member(w, kCompu, compu_object(m.Content), prev && prev->Content == m.Content);
  return finish_object(std::move(w));
}

void put_conversion(ObjectWriter& w, const SignalConversion& conversion, const SignalConversion* previous) {
  // This first test uses the caller's previous conversion and signal_eq. Empty is only a
  // placeholder in the call below: the flag says unchanged, so an earlier member stays as stored.
  if (previous && model::signal_eq(*previous, conversion)) {
    put_member(w, "Conversion", codec::Empty{}, true);
    return;
  }
  const GroValue* earlier = w.earlier_member("Conversion");
  // For a changed conversion the comparison base is what the record holds, not the caller's
  // previous, so that the flags in write_conversion match the earlier node given with it. If that
  // node cannot be read, the base is null.
  std::optional<SignalConversion> stored;
  if (earlier) {
    if (auto r = read_conversion(*earlier)) stored = std::move(*r);
  }
  put_member(w, "Conversion", write_conversion(conversion, stored ? &*stored : nullptr, earlier), false);
}

}  // namespace grobuf::records
