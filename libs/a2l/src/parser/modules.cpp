// Typed readers of the module objects the import uses. Positional fields are
// read strictly; the optional keywords that follow them are read by a table
// of their argument counts, so the ones the import ignores are passed over
// without being understood.
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "a2l/import/items.hpp"
#include "a2l/import/tree.hpp"
#include "a2l/parser/parse.hpp"

namespace a2l::parser {
namespace {

using Kind = BlockTree::Kind;
using Index = std::uint32_t;

// Unsigned argument count of an optional keyword; kRunOfNumbers reads every
// following number (MATRIX_DIM).
constexpr int kRunOfNumbers = -1;

// Fields::optional takes exactly this many tokens before it calls a reader, and the readers index
// their arguments without checking the count. A changed count must therefore be matched in every
// reader of that keyword. Keywords without arguments are listed too, since a missing one would be
// reported as unknown. The lookup is case-sensitive.
const std::unordered_map<std::string_view, int>& keyword_arity() {
  static const std::unordered_map<std::string_view, int> table = {
      {"ARRAY_SIZE", 1},      {"BIT_MASK", 1},        {"BYTE_ORDER", 1},        {"DISCRETE", 0},
      {"DISPLAY_IDENTIFIER", 1}, {"ECU_ADDRESS", 1},  {"ECU_ADDRESS_EXTENSION", 1}, {"ERROR_MASK", 1},
      {"FORMAT", 1},          {"LAYOUT", 1},          {"MATRIX_DIM", kRunOfNumbers}, {"MAX_REFRESH", 2},
      {"MODEL_LINK", 1},      {"PHYS_UNIT", 1},       {"READ_WRITE", 0},        {"REF_MEMORY_SEGMENT", 1},
      {"SYMBOL_LINK", 2},     {"CALIBRATION_ACCESS", 1}, {"COMPARISON_QUANTITY", 1}, {"EXTENDED_LIMITS", 2},
      {"GUARD_RAILS", 0},     {"NUMBER", 1},          {"READ_ONLY", 0},         {"STEP_SIZE", 1},
      {"ENCODING", 1},        {"COEFFS", 6},          {"COEFFS_LINEAR", 2},     {"COMPU_TAB_REF", 1},
      {"REF_UNIT", 1},        {"STATUS_STRING_REF", 1}, {"DEFAULT_VALUE", 1},   {"DEFAULT_VALUE_NUMERIC", 1},
      {"ALIGNMENT_BYTE", 1},  {"ALIGNMENT_WORD", 1},  {"ALIGNMENT_LONG", 1},    {"ALIGNMENT_INT64", 1},
      {"ALIGNMENT_FLOAT16_IEEE", 1}, {"ALIGNMENT_FLOAT32_IEEE", 1}, {"ALIGNMENT_FLOAT64_IEEE", 1},
      {"DATA_SIZE", 1},       {"DEPOSIT", 1},         {"S_REC_LAYOUT", 1},
  };
  return table;
}

// A real number as A2L writes it: decimal with an optional sign and
// exponent, or a hexadecimal integer.
std::optional<double> parse_real(std::string_view t) {
  // The x test confines this branch to hexadecimal: "0x10" gives 16 here, while "10" goes on to
  // the decimal path.
  if (const auto v = import::tree::parse_a2l_integer(t); v && t.find_first_of("xX") != std::string_view::npos) {
    return static_cast<double>(*v);
  }
  double d = 0;
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  const std::string_view digits = t.starts_with('+') ? t.substr(1) : t;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  // The whole token must be consumed, so "1.5V" is refused although it starts with a number. A
  // value too large for a double, such as 1e999, sets the error code and is refused as well.
  if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size() || std::isnan(d)) return std::nullopt;
  return d;
}

// An unsigned 64-bit value: a non-negative integer, or hexadecimal digits
// that use the top bit (masks of 64-bit values).
std::optional<std::uint64_t> parse_unsigned(std::string_view t) {
  // A negative integer fails this test and has no 0x prefix at its start, so "-1" ends as no value
  // instead of wrapping to a huge mask.
  if (const auto v = import::tree::parse_a2l_integer(t); v && *v >= 0) return static_cast<std::uint64_t>(*v);
  std::uint64_t u = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    // Digits are read from behind the prefix, as from_chars does not accept "0x".
    // 0xFFFFFFFFFFFFFFFF just fits; one more significant digit overflows and is refused.
    const auto res = std::from_chars(t.data() + 2, t.data() + t.size(), u, 16);
    if (res.ec == std::errc{} && res.ptr == t.data() + t.size()) return u;
  }
  return std::nullopt;
}

// What the object readers share for one run. It holds references, so the tree and the diagnostics
// list must outlive it. Faults end the read, while diagnostics are collected and the read goes on.
struct Reader {
  const BlockTree& tree;
  std::string_view file;
  std::vector<Diagnostic>& diagnostics;

  std::unexpected<ParserError> fault(std::uint32_t line, std::string description) const {
    return std::unexpected(ParserError{std::string(file), line, std::move(description)});
  }
};

// The tokens and nested blocks of one object, read front to back.
class Fields {
 public:
  // The cursor next_ starts at the first child and moves forward only. Positional fields must
  // therefore be requested in file order, and optional() must come after the last of them. The
  // Reader is kept by reference.
  Fields(const Reader& r, Index block) : r_(r), block_(block), next_(r.tree.node(block).first_child) {}

  const BlockTree::Node& block() const { return r_.tree.node(block_); }

  // The next token, or a parser error naming the field.
  std::expected<const BlockTree::Node*, ParserError> token(std::string_view what) {
    // A nested block standing between positional fields is stepped over, so it is never mistaken
    // for a field.
    skip_blocks();
    if (next_ == BlockTree::kNone) {
      // With no token left to point at, the fault is placed at the line where the block begins.
      return r_.fault(block().line, fmt::format("{} lacks its {}", label(), what));
    }
    const BlockTree::Node* n = &r_.tree.node(next_);
    next_ = n->next_sibling;
    return n;
  }
  std::expected<std::string, ParserError> text(std::string_view what) {
    auto n = token(what);
    if (!n) return std::unexpected(n.error());
    return std::string((*n)->text);
  }
  std::expected<std::int64_t, ParserError> integer(std::string_view what) {
    auto n = token(what);
    if (!n) return std::unexpected(n.error());
    const auto v = import::tree::parse_a2l_integer((*n)->text);
    // The kind check refuses a quoted number: "5" in quotes is text here, even though its
    // characters parse.
    if (!v || (*n)->kind != Kind::Word) {
      return r_.fault((*n)->line, fmt::format("{} of {} is not an integer: {}", what, label(), (*n)->text));
    }
    return *v;
  }
  std::expected<std::uint64_t, ParserError> unsigned_in(std::string_view what, std::uint64_t max) {
    auto n = token(what);
    if (!n) return std::unexpected(n.error());
    const auto v = parse_unsigned((*n)->text);
    // The limit is inclusive. Callers pass the largest value of the type they narrow to, which
    // lets them cast without a further check.
    if (!v || *v > max) {
      return r_.fault((*n)->line,
                      fmt::format("{} of {} is out of range 0..{}: {}", what, label(), max, (*n)->text));
    }
    return *v;
  }
  std::expected<double, ParserError> number(std::string_view what) {
    auto n = token(what);
    if (!n) return std::unexpected(n.error());
    const auto d = parse_real((*n)->text);
    if (!d || (*n)->kind != Kind::Word) {
      return r_.fault((*n)->line, fmt::format("{} of {} is not a number: {}", what, label(), (*n)->text));
    }
    return *d;
  }
  // Keeps a view, not a copy. The readers pass the name already stored in their result object,
  // which must stay unchanged while this Fields is in use. Until this call, messages show the
  // keyword alone.
  void set_name(std::string_view name) { name_ = name; }
  // "MEASUREMENT Speed", or the keyword alone for an object without a name.
  std::string label() const {
    return name_.empty() ? std::string(block().text) : fmt::format("{} {}", block().text, name_);
  }

  // The optional part: each keyword with its arguments, handed to `take`,
  // which returns false for keywords it does not read. Unknown keywords give
  // one diagnostic and the tokens up to the next known keyword are passed
  // over. Nested blocks are handed to `take_block`.
  template <typename Take, typename TakeBlock>
  std::expected<void, ParserError> optional(Take take, TakeBlock take_block) {
    const auto& arity = keyword_arity();
    bool skipping = false;
    while (next_ != BlockTree::kNone) {
      const Index index = next_;
      const BlockTree::Node& n = r_.tree.node(index);
      next_ = n.next_sibling;
      // Blocks may stand anywhere among the keywords. They neither end a run of skipped tokens nor
      // count as unknown.
      if (n.kind == Kind::Block) {
        take_block(index);
        continue;
      }
      // A quoted token is never looked up, so a string that happens to spell a keyword does not
      // start one.
      const auto known = n.kind == Kind::Word ? arity.find(n.text) : arity.end();
      if (known == arity.end()) {
        // For "FOO 1 2 READ_ONLY BAR", FOO is reported, 1 and 2 are passed over silently,
        // READ_ONLY ends the skipping, and BAR is reported in its turn.
        if (!skipping) {
          r_.diagnostics.push_back(
              Diagnostic{std::string(r_.file), n.line, fmt::format("unknown keyword {} in {}", n.text, label())});
        }
        skipping = true;
        continue;
      }
      skipping = false;
      std::vector<const BlockTree::Node*> args;
      if (known->second == kRunOfNumbers) {
        // The run ends at the first token that is not a bare integer, or at a nested block.
        // "MATRIX_DIM 2 3 READ_ONLY" yields two arguments and leaves READ_ONLY as the next
        // keyword. The run may be empty, which the reader has to check for itself.
        while (next_ != BlockTree::kNone && r_.tree.node(next_).kind == Kind::Word &&
               import::tree::parse_a2l_integer(r_.tree.node(next_).text)) {
          args.push_back(&r_.tree.node(next_));
          next_ = r_.tree.node(next_).next_sibling;
        }
      } else {
        for (int k = 0; k < known->second; ++k) {
          // Blocks between a keyword and its arguments are dropped here and do not reach
          // take_block.
          skip_blocks();
          if (next_ == BlockTree::kNone) {
            return r_.fault(n.line, fmt::format("{} in {} lacks its arguments", n.text, label()));
          }
          args.push_back(&r_.tree.node(next_));
          next_ = r_.tree.node(next_).next_sibling;
        }
      }
      // Only an error stops the walk. The returned bool is not looked at, because the arguments
      // have been consumed either way.
      if (auto taken = take(n, args); !taken) return std::unexpected(taken.error());
    }
    return {};
  }

  std::unexpected<ParserError> bad(const BlockTree::Node& n, std::string_view what) const {
    return r_.fault(n.line, fmt::format("{} of {} is malformed: {}", what, label(), n.text));
  }

 private:
  void skip_blocks() {
    while (next_ != BlockTree::kNone && r_.tree.node(next_).kind == Kind::Block) next_ = r_.tree.node(next_).next_sibling;
  }

  const Reader& r_;
  Index block_;
  Index next_;
  std::string_view name_;
};

// Matches the exact upper-case spelling. An unknown name gives no value, and the caller decides: a
// measurement fails on it, while a record layout is left without a type.
std::optional<A2lType> data_type(std::string_view t) {
  static constexpr std::pair<std::string_view, A2lType> kTypes[] = {
      {"UBYTE", A2lType::UBYTE},       {"SBYTE", A2lType::SBYTE},     {"UWORD", A2lType::UWORD},
      {"SWORD", A2lType::SWORD},       {"ULONG", A2lType::ULONG},     {"SLONG", A2lType::SLONG},
      {"A_UINT64", A2lType::A_UINT64}, {"A_INT64", A2lType::A_INT64}, {"FLOAT32_IEEE", A2lType::FLOAT32_IEEE},
      {"FLOAT64_IEEE", A2lType::FLOAT64_IEEE}, {"FLOAT16_IEEE", A2lType::FLOAT16_IEEE}};
  for (const auto& [name, type] : kTypes) {
    if (name == t) return type;
  }
  return std::nullopt;
}

std::optional<ConversionType> conversion_type(std::string_view t) {
  static constexpr std::pair<std::string_view, ConversionType> kKinds[] = {
      {"IDENTICAL", ConversionType::IDENTICAL}, {"LINEAR", ConversionType::LINEAR},
      {"RAT_FUNC", ConversionType::RAT_FUNC},   {"TAB_INTP", ConversionType::TAB_INTP},
      {"TAB_NOINTP", ConversionType::TAB_NOINTP}, {"TAB_VERB", ConversionType::TAB_VERB},
      {"FORM", ConversionType::FORM}};
  for (const auto& [name, kind] : kKinds) {
    if (name == t) return kind;
  }
  return std::nullopt;
}

// Unwraps an expected value into a new variable, or returns its error from the enclosing function
// or lambda. It expands to several statements and declares two names, so it needs a braced scope
// of its own under an if, and each name may be used once per scope.
#define A2L_TRY(var, expr)                          \
  auto var##_r = (expr);                            \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto var = std::move(*var##_r)

// Quoted arguments give no value, the same rule that Fields::integer applies to positional fields.
std::optional<std::int64_t> arg_integer(const BlockTree::Node* n) {
  return n->kind == Kind::Word ? import::tree::parse_a2l_integer(n->text) : std::nullopt;
}

// The common optional keywords of measurements and characteristics.
template <typename Object>
std::expected<bool, ParserError> take_common(Fields& f, Object& o, const BlockTree::Node& k,
                                             const std::vector<const BlockTree::Node*>& a) {
  // The answer has three forms: true when the keyword was stored, false when it is not a common
  // one, and an error when its argument is malformed. Reading a[0] relies on each of these
  // keywords having a count of 1 in keyword_arity.
  const std::string_view kw = k.text;
  if (kw == "ECU_ADDRESS_EXTENSION") {
    const auto v = arg_integer(a[0]);
    if (!v) return f.bad(*a[0], kw);
    o.ecu_address_extension = *v;
  } else if (kw == "BIT_MASK") {
    // parse_unsigned rather than arg_integer, so that a 64-bit mask with its top bit set is
    // accepted.
    const auto mask = parse_unsigned(a[0]->text);
    if (!mask) return f.bad(*a[0], kw);
    o.bit_mask = *mask;
  } else if (kw == "BYTE_ORDER") {
    const auto order = import::byte_order_from_name(a[0]->text);
    if (!order) return f.bad(*a[0], kw);
    o.byte_order = *order;
  } else if (kw == "PHYS_UNIT") {
    o.phys_unit = std::string(a[0]->text);
  } else {
    return false;
  }
  return true;
}

// Positional fields are read in their fixed order, then the optional keywords fill in the rest.
// The first fault abandons the whole measurement.
std::expected<Measurement, ParserError> read_measurement(const Reader& r, Index block) {
  Fields f(r, block);
  Measurement m;
  A2L_TRY(name, f.text("name"));
  m.name = std::move(name);
  f.set_name(m.name);
  A2L_TRY(long_id, f.text("long identifier"));
  m.long_identifier = std::move(long_id);
  // The node is fetched instead of its text, so that a bad type can be reported at its own line.
  A2L_TRY(type_node, f.token("data type"));
  const auto type = data_type(type_node->text);
  if (!type) return f.bad(*type_node, "data type");
  m.data_type = *type;
  A2L_TRY(conversion, f.text("conversion"));
  m.conversion = std::move(conversion);
  // Resolution and accuracy are not kept, but they must still be read: leaving one out would shift
  // the limits by a field.
  A2L_TRY(resolution, f.integer("resolution"));
  A2L_TRY(accuracy, f.number("accuracy"));
  (void)resolution;
  (void)accuracy;
  A2L_TRY(lower, f.number("lower limit"));
  A2L_TRY(upper, f.number("upper limit"));
  m.lower_limit = lower;
  m.upper_limit = upper;
  auto done = f.optional(
      [&](const BlockTree::Node& k, const std::vector<const BlockTree::Node*>& a) -> std::expected<bool, ParserError> {
        auto common = take_common(f, m, k, a);
        // Both an error and a keyword already stored end the handling here; only a false answer
        // goes on to the keywords particular to measurements.
        if (!common || *common) return common;
        if (k.text == "ECU_ADDRESS") {
          const auto v = arg_integer(a[0]);
          // The range is tested on the 64-bit value before the cast, which would otherwise wrap
          // 0x100000000 to 0.
          if (!v || *v < 0 || *v > 0xFFFFFFFF) return f.bad(*a[0], k.text);
          m.ecu_address = static_cast<std::uint32_t>(*v);
        } else if (k.text == "ARRAY_SIZE") {
          const auto v = arg_integer(a[0]);
          if (!v || *v < 0 || *v > 0xFFFF) return f.bad(*a[0], k.text);
          m.array_size = static_cast<std::uint16_t>(*v);
        } else if (k.text == "MATRIX_DIM") {
          // An empty list means that no integer followed the keyword. There is no argument to
          // point at, so the fault names the keyword itself.
          if (a.empty()) return f.bad(k, k.text);
          for (const BlockTree::Node* d : a) {
            const auto v = arg_integer(d);
            if (!v || *v < 0 || *v > 0xFFFF) return f.bad(*d, k.text);
            m.matrix_dim.push_back(static_cast<std::uint16_t>(*v));
          }
        }
        // Also reached by known keywords that this reader has no use for, such as FORMAT, whose
        // arguments have already been consumed.
        return true;
      },
      [](Index) {});
  if (!done) return std::unexpected(done.error());
  return m;
}

// Works like read_measurement, but the address is a positional field here instead of an optional
// keyword. The type and deposit are kept as written, without being checked against a list.
std::expected<Characteristic, ParserError> read_characteristic(const Reader& r, Index block) {
  Fields f(r, block);
  Characteristic c;
  A2L_TRY(name, f.text("name"));
  c.name = std::move(name);
  f.set_name(c.name);
  A2L_TRY(long_id, f.text("long identifier"));
  c.long_identifier = std::move(long_id);
  A2L_TRY(type, f.text("type"));
  c.type = std::move(type);
  A2L_TRY(address, f.unsigned_in("address", 0xFFFFFFFF));
  c.address = static_cast<std::uint32_t>(address);
  A2L_TRY(deposit, f.text("deposit"));
  c.deposit = std::move(deposit);
  // Read to keep the cursor in step; the value itself is not kept.
  A2L_TRY(max_diff, f.number("maximum difference"));
  (void)max_diff;
  A2L_TRY(conversion, f.text("conversion"));
  c.conversion = std::move(conversion);
  A2L_TRY(lower, f.number("lower limit"));
  A2L_TRY(upper, f.number("upper limit"));
  c.lower_limit = lower;
  c.upper_limit = upper;
  auto done = f.optional(
      [&](const BlockTree::Node& k, const std::vector<const BlockTree::Node*>& a) -> std::expected<bool, ParserError> {
        auto common = take_common(f, c, k, a);
        // A false answer from take_common needs no handling, since a characteristic stores no
        // keywords beyond the common ones. Nested blocks are passed over by the empty handler
        // below.
        if (!common) return common;
        return true;
      },
      [](Index) {});
  if (!done) return std::unexpected(done.error());
  return c;
}

// The conversion type must be one of the known names. Coefficients and the table reference are
// optional, and this reader does not check that they suit the type.
std::expected<CompuMethod, ParserError> read_compu_method(const Reader& r, Index block) {
  Fields f(r, block);
  CompuMethod m;
  A2L_TRY(name, f.text("name"));
  m.name = std::move(name);
  f.set_name(m.name);
  A2L_TRY(long_id, f.text("long identifier"));
  m.long_identifier = std::move(long_id);
  A2L_TRY(kind_node, f.token("conversion type"));
  const auto kind = conversion_type(kind_node->text);
  if (!kind) return f.bad(*kind_node, "conversion type");
  m.conversion_type = *kind;
  A2L_TRY(format, f.text("format"));
  m.format = std::move(format);
  A2L_TRY(unit, f.text("unit"));
  m.unit = std::move(unit);
  auto done = f.optional(
      [&](const BlockTree::Node& k, const std::vector<const BlockTree::Node*>& a) -> std::expected<bool, ParserError> {
        // Fills an array of any size from the arguments. The array size must equal the keyword's
        // count in keyword_arity, 6 for COEFFS and 2 for COEFFS_LINEAR, or a[i] would run past the
        // list.
        auto read_numbers = [&](auto& out) -> std::expected<bool, ParserError> {
          for (std::size_t i = 0; i < out.size(); ++i) {
            const auto d = parse_real(a[i]->text);
            if (!d) return f.bad(*a[i], k.text);
            out[i] = *d;
          }
          return true;
        };
        if (k.text == "COEFFS") {
          std::array<double, 6> v{};
          if (auto ok = read_numbers(v); !ok) return ok;
          // Assigned after all numbers have been read, so the method never holds a half-filled
          // set.
          m.coeffs = v;
        } else if (k.text == "COEFFS_LINEAR") {
          std::array<double, 2> v{};
          if (auto ok = read_numbers(v); !ok) return ok;
          m.coeffs_linear = v;
        } else if (k.text == "COMPU_TAB_REF") {
          m.compu_tab_ref = std::string(a[0]->text);
        }
        return true;
      },
      [](Index) {});
  if (!done) return std::unexpected(done.error());
  return m;
}

// The declared count decides how many pairs are read. Too few pairs is a fault; tokens left over
// go to the optional part, where numbers and strings are unknown keywords. A count of 2 followed
// by three pairs thus keeps two and adds one diagnostic.
std::expected<CompuVtab, ParserError> read_compu_vtab(const Reader& r, Index block) {
  Fields f(r, block);
  CompuVtab t;
  A2L_TRY(name, f.text("name"));
  t.name = std::move(name);
  f.set_name(t.name);
  A2L_TRY(long_id, f.text("long identifier"));
  t.long_identifier = std::move(long_id);
  A2L_TRY(kind_node, f.token("conversion type"));
  const auto kind = conversion_type(kind_node->text);
  if (!kind) return f.bad(*kind_node, "conversion type");
  t.conversion_type = *kind;
  A2L_TRY(count, f.unsigned_in("number of value pairs", 0xFFFFFFFF));
  t.number_of_pairs = static_cast<std::uint32_t>(count);
  // The pairs are bounded by the tokens really there, never by the count.
  for (std::uint64_t i = 0; i < count; ++i) {
    // No space is reserved from the count. If it claims 4000000000 pairs and three are present,
    // the fourth in-value is missing and the read fails there.
    A2L_TRY(in, f.number("in-value"));
    A2L_TRY(out, f.text("out-value"));
    t.pairs.push_back(ValuePair{in, std::move(out)});
  }
  // Nothing is stored, but the walk still reports unknown keywords and refuses a known one that
  // lacks its arguments.
  auto done = f.optional(
      [](const BlockTree::Node&, const std::vector<const BlockTree::Node*>&) -> std::expected<bool, ParserError> {
        return true;
      },
      [](Index) {});
  if (!done) return std::unexpected(done.error());
  return t;
}

// Does not use Fields: a layout is searched for one keyword instead of being read strictly. It
// gives no faults or diagnostics, and a block without words yields an empty name.
RecordLayout read_record_layout(const Reader& r, Index block) {
  RecordLayout layout;
  const std::vector<Index> children = r.tree.children(block);
  std::vector<const BlockTree::Node*> words;
  for (const Index c : children) {
    if (r.tree.node(c).kind != Kind::Block) words.push_back(&r.tree.node(c));
  }
  if (!words.empty()) layout.name = std::string(words[0]->text);
  // FNC_VALUES Position DataType IndexMode AddressType: the data type is the
  // second word after the keyword; no other keyword takes it as an argument.
  for (std::size_t i = 1; i + 2 < words.size(); ++i) {
    if (words[i]->text == "FNC_VALUES") {
      // For "RL FNC_VALUES 1 UBYTE COLUMN_DIR DIRECT", the keyword is word 1 and the type is word
      // 3. The loop condition guarantees that word i + 2 exists. The first FNC_VALUES decides,
      // even if its type is unknown and leaves no value.
      layout.fnc_values_type = data_type(words[i + 2]->text);
      break;
    }
  }
  return layout;
}

// Reads the name and long identifier through Fields, then walks the children again from the start
// and hands each recognised block to its reader. A fault in one object fails the whole module.
std::expected<Module, ParserError> read_module(const Reader& r, Index block) {
  Module module;
  Fields f(r, block);
  A2L_TRY(name, f.text("name"));
  module.name = std::move(name);
  f.set_name(module.name);
  A2L_TRY(long_id, f.text("long identifier"));
  module.long_identifier = std::move(long_id);
  for (const Index c : r.tree.children(block)) {
    const BlockTree::Node& n = r.tree.node(c);
    // This second walk meets the name and long identifier again and drops them, along with any
    // other loose words at module level. Blocks with other keywords are ignored without a
    // diagnostic.
    if (n.kind != Kind::Block) continue;
    const std::string_view kw = n.text;
    if (kw == "MOD_COMMON") {
      module.has_mod_common = true;
      Fields mf(r, c);
      // The comment is mandatory and must be consumed first, or it would be taken for an unknown
      // keyword.
      A2L_TRY(comment, mf.text("comment"));
      (void)comment;
      auto done = mf.optional(
          [&](const BlockTree::Node& k, const std::vector<const BlockTree::Node*>& a) -> std::expected<bool, ParserError> {
            if (k.text == "BYTE_ORDER") {
              const auto order = import::byte_order_from_name(a[0]->text);
              if (!order) return mf.bad(*a[0], k.text);
              // Without a BYTE_ORDER the field keeps its initial value, while has_mod_common still
              // records that the block was there.
              module.mod_common_byte_order = *order;
            }
            return true;
          },
          [](Index) {});
      if (!done) return std::unexpected(done.error());
    } else if (kw == "COMPU_VTAB") {
      A2L_TRY(t, read_compu_vtab(r, c));
      module.compu_vtabs.push_back(std::move(t));
    } else if (kw == "COMPU_METHOD") {
      A2L_TRY(m, read_compu_method(r, c));
      module.compu_methods.push_back(std::move(m));
    } else if (kw == "MEASUREMENT") {
      A2L_TRY(m, read_measurement(r, c));
      module.measurements.push_back(std::move(m));
    } else if (kw == "CHARACTERISTIC") {
      A2L_TRY(ch, read_characteristic(r, c));
      module.characteristics.push_back(std::move(ch));
    } else if (kw == "RECORD_LAYOUT") {
      module.record_layouts.push_back(read_record_layout(r, c));
    }
  }
  return module;
}

}  // namespace

// Collects the modules at the top level first and those inside PROJECT blocks second, so a module
// outside a project comes first in the result wherever it stands in the text. A text without
// modules gives an empty result, not an error.
std::expected<Parsed, ParserError> read_modules(const BlockTree& tree, std::string_view file_name) {
  Parsed parsed;
  // Takes a reference to the list inside parsed, so findings land directly in the result.
  const Reader r{tree, file_name, parsed.diagnostics};
  auto read_children = [&](Index parent) -> std::expected<void, ParserError> {
    for (const Index c : tree.children(parent)) {
      const BlockTree::Node& n = tree.node(c);
      if (n.kind != Kind::Block) continue;
      if (n.text == "MODULE") {
        // Inside this lambda the macro returns from the lambda, which is why both calls below
        // check its result.
        A2L_TRY(m, read_module(r, c));
        parsed.modules.push_back(std::move(m));
      }
    }
    return {};
  };
  if (auto top = read_children(BlockTree::root()); !top) return std::unexpected(top.error());
  for (const Index c : tree.children(BlockTree::root())) {
    if (tree.node(c).kind == Kind::Block && tree.node(c).text == "PROJECT") {
      if (auto inner = read_children(c); !inner) return std::unexpected(inner.error());
    }
  }
  return parsed;
}

// Runs the stages in order: merge the includes, build the block tree, read the modules, then
// translate line numbers back to the source files. With an empty path there is no directory to
// resolve includes from, so merging is skipped and parse_blocks refuses any /include.
std::expected<Parsed, ParserError> parse(std::string_view text, const std::filesystem::path& file) {
  // Declared outside the branch because text becomes a view into it and is used until the end of
  // the function.
  MergedText merged;
  if (!file.empty()) {
    auto m = merge_includes_mapped(text, file);
    // Merge errors already carry the file and line they were found in, so they do not go through
    // place.
    if (!m) return std::unexpected(m.error());
    merged = std::move(*m);
    text = merged.text;
  }
  // Faults and findings are reported at the file and line they were written in.
  auto place = [&](auto& at) {
    if (file.empty()) return;
    auto [where, line] = merged.locate(at.line);
    // When no origin owns the line, the file name and merged line number stay as they were.
    if (!where.empty()) {
      at.file = std::move(where);
      at.line = line;
    }
  };
  const std::string name = file.string();
  auto tree = parse_blocks(text, name);
  if (!tree) {
    ParserError e = tree.error();
    place(e);
    return std::unexpected(std::move(e));
  }
  auto parsed = read_modules(*tree, name);
  if (!parsed) {
    ParserError e = parsed.error();
    place(e);
    return std::unexpected(std::move(e));
  }
  // Must run once per diagnostic: a second pass would treat an already translated line as a merged
  // one.
  for (Diagnostic& d : parsed->diagnostics) place(d);
  // The merged text is moved out last, after the tree and the readers have finished with it. Since
  // text views that same string, it must not be read after this.
  parsed->text = file.empty() ? std::string(text) : std::move(merged.text);
  return parsed;
}

}  // namespace a2l::parser
