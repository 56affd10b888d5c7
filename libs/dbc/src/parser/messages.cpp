#include <cmath>

#include "dbc/model.hpp"
#include "dbc/parser.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace dbc::parser::messages {

namespace {

using regex::PatternId;

// One value with its description, as written: the number without its
// exponent and the text between the quotes.
struct Pair {
  std::string_view number;
  std::string_view text;
};

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_name_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

std::size_t skip_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// Reads one pair at `i` in its plain form: a decimal number (optional sign,
// digits with an optional fraction, or a fraction alone), an optional
// exponent, blanks, then a quoted text without quotes inside. On success
// `i` is past the closing quote. On such text the pair pattern takes the
// same number (its greedy first choice succeeds) and the same text.
bool plain_pair(std::string_view s, std::size_t& i, Pair& out) {
  std::size_t p = i;
  const std::size_t number_start = p;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  const std::size_t int_end = skip_digits(s, p);
  const bool has_int = int_end > p;
  p = int_end;
  if (p < s.size() && s[p] == '.') {
    const std::size_t frac_end = skip_digits(s, p + 1);
    if (!has_int && frac_end == p + 1) return false;
    p = frac_end;
  } else if (!has_int) {
    return false;
  }
  const std::size_t number_end = p;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    const std::size_t exp_end = skip_digits(s, p);
    if (exp_end == p) return false;
    p = exp_end;
  }
  const std::size_t text_open = skip_blanks(s, p);
  if (text_open == p || text_open >= s.size() || s[text_open] != '"') return false;
  const std::size_t text_close = s.find('"', text_open + 1);
  if (text_close == std::string_view::npos) return false;
  out.number = s.substr(number_start, number_end - number_start);
  out.text = s.substr(text_open + 1, text_close - text_open - 1);
  i = text_close + 1;
  return true;
}

// A pairs text made of nothing but plain pairs and blanks: the pairs, or
// none when the text has any other form (the patterns then decide).
std::optional<std::vector<Pair>> plain_pairs(std::string_view s) {
  if (!text::is_valid_utf8(s)) return std::nullopt;
  std::vector<Pair> pairs;
  std::size_t i = skip_blanks(s, 0);
  while (i < s.size()) {
    Pair pair;
    if (!plain_pair(s, i, pair)) return std::nullopt;
    pairs.push_back(pair);
    i = skip_blanks(s, i);
  }
  if (pairs.empty()) return std::nullopt;
  return pairs;
}

// A VAL_ line in its plain form: "VAL_", the message number, an ASCII signal
// name, blank-separated plain pairs, ";". Diagnostic tables of hundreds of
// thousands of pairs are written this way; reading them without the
// backtracking patterns keeps them linear and within any length. On such a
// line the patterns match at its start with the same groups, and no other
// "VAL_" on the line can start a match of the table reference.
struct PlainValueLine {
  std::string_view message;
  std::string_view signal;
  std::string_view value_text;
  std::vector<Pair> pairs;
};

std::optional<PlainValueLine> plain_value_line(std::string_view line) {
  const std::string_view s = text::trim_end(text::trim_start(line));
  if (!s.starts_with("VAL_") || s.find("VAL_", 1) != std::string_view::npos) return std::nullopt;
  if (!s.ends_with(';') || !text::is_valid_utf8(s)) return std::nullopt;
  PlainValueLine out;
  std::size_t i = skip_blanks(s, 4);
  const std::size_t number_start = i;
  if (number_start == 4) return std::nullopt;
  i = skip_digits(s, i);
  if (i == number_start) return std::nullopt;
  out.message = s.substr(number_start, i - number_start);
  const std::size_t name_start = skip_blanks(s, i);
  if (name_start == i) return std::nullopt;
  i = name_start;
  while (i < s.size() && is_name_char(s[i])) ++i;
  if (i == name_start || (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80)) return std::nullopt;
  out.signal = s.substr(name_start, i - name_start);
  const std::size_t text_start = skip_blanks(s, i);
  const std::size_t semicolon = s.size() - 1;
  out.value_text = s.substr(text_start, semicolon - text_start);
  while (true) {
    const std::size_t pair_start = skip_blanks(s, i);
    if (pair_start == i) break;
    i = pair_start;
    Pair pair;
    if (!plain_pair(s, i, pair)) break;
    out.pairs.push_back(pair);
  }
  if (out.pairs.empty() || skip_blanks(s, i) != semicolon) return std::nullopt;
  return out;
}

// The pairs of a value text as the pair patterns find them: the first run
// of pairs, then pair after pair from its start; none without a run.
std::expected<std::optional<std::vector<Pair>>, std::string> pattern_pairs(std::string_view value_text) {
  std::vector<Pair> pairs;
  auto run = regex::search(PatternId::ValuePairs, value_text);
  if (!run) return std::unexpected(regex::regex_failure(run.error()));
  if (!*run) return std::nullopt;
  std::string_view rest = value_text.substr((*run)->start(0), (*run)->end(0) - (*run)->start(0));
  while (!rest.empty()) {
    auto m = regex::search(PatternId::ValuePair, rest);
    if (!m) return std::unexpected(regex::regex_failure(m.error()));
    if (!*m || (*m)->end(0) == 0) break;
    pairs.push_back(Pair{(*m)->group(1), (*m)->group(3)});
    rest.remove_prefix((*m)->end(0));
  }
  return pairs;
}

// Makes the signal's value descriptions and, when every description is a
// number, its numeric table from the pairs in the order they were met.
LineResult apply_pairs(net::ParsedDbcSignal& sig, const std::vector<Pair>& pairs) {
  std::vector<model::VerbalEntry> sorted;
  sorted.reserve(pairs.size());
  for (const auto& p : pairs) {
    auto key = net::parse_f64(p.number);
    if (!key || !std::isfinite(*key)) {
      sig.value_descriptions.reset();
      return LineResult::NotHandled;
    }
    sorted.push_back(model::VerbalEntry{*key, std::string(p.text)});
  }
  model::sort_first_wins(sorted);

  std::vector<net::ValueDescription> descriptions;
  std::vector<net::NumericEntry> numeric;
  descriptions.reserve(sorted.size());
  numeric.reserve(sorted.size());
  bool all_numbers = true;
  for (auto& e : sorted) {
    if (all_numbers) {
      if (auto v = net::parse_f64(e.text)) {
        numeric.push_back(net::NumericEntry{e.value, *v});
      } else {
        all_numbers = false;
      }
    }
    descriptions.push_back(net::ValueDescription{e.value, std::move(e.text)});
  }
  sig.value_descriptions = std::move(descriptions);
  if (all_numbers) {
    sig.numeric_table = std::move(numeric);
  } else {
    sig.numeric_table.reset();
  }
  return LineResult::Handled;
}

// Reads a signal's value text into its value descriptions and, when every
// description is a number, its numeric table.
std::expected<LineResult, std::string> read_value_text(net::ParsedDbcSignal& sig) {
  const std::string_view value_text = *sig.value_text;
  if (auto plain = plain_pairs(value_text)) return apply_pairs(sig, *plain);
  auto pairs = pattern_pairs(value_text);
  if (!pairs) return std::unexpected(pairs.error());
  // Without a run of pairs the signal's value lists stay as they were.
  if (!*pairs) return LineResult::NotHandled;
  return apply_pairs(sig, **pairs);
}

// Records why a line was not imported (a value line that reads is not).
struct SkipNote {
  ValueLineSkip* why;
  void set(ValueLineSkip reason) const {
    if (why != nullptr) *why = reason;
  }
  std::expected<LineResult, std::string> unless_read(std::expected<LineResult, std::string> result) const {
    if (result && *result == LineResult::NotHandled) set(ValueLineSkip::NotRead);
    return result;
  }
};

}  // namespace

std::string comment_text(const std::vector<std::string_view>& pieces, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i <= pieces.size(); ++i) {
    if (i > first) joined.push_back(' ');
    joined += pieces[i - 1];
  }
  return std::string(text::trim_chars(joined, " \";"));
}

std::string quoted_comment_text(std::string_view quoted) {
  const std::size_t close = quoted.rfind('"');
  std::string_view inner = close != std::string_view::npos && close > 0 ? quoted.substr(1, close - 1)
                                                                       : text::trim_chars(quoted, " \";");
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') continue;
    out.push_back(inner[i]);
  }
  return out;
}

std::expected<LineResult, std::string> read_value_line(net::DbcParseState& state, std::string_view line,
                                                       ValueLineSkip* why) {
  const SkipNote note{why};
  note.set(ValueLineSkip::None);
  auto start = text::trim_start(line);
  if (!start.starts_with("VAL_")) return LineResult::NotHandled;

  if (start.starts_with("VAL_TABLE_ ")) {
    auto m = regex::search(PatternId::ValueTable, line);
    if (!m) return std::unexpected(regex::regex_failure(m.error()));
    if (*m) {
      state.value_tables[std::string((*m)->group(1))] =
          net::ValueTable{std::string((*m)->group(2)), ++state.value_table_generations};
    } else {
      note.set(ValueLineSkip::NotRead);
    }
    return LineResult::Handled;
  }

  if (auto plain = plain_value_line(line)) {
    auto raw = net::parse_u32(plain->message);
    auto* sig = raw ? state.find_signal(*raw, plain->signal) : nullptr;
    if (sig == nullptr) {
      note.set(ValueLineSkip::NoSignal);
      return LineResult::NotHandled;
    }
    sig->value_text = std::string(plain->value_text);
    sig->value_table_generation = 0;
    return note.unless_read(apply_pairs(*sig, plain->pairs));
  }

  auto ref = regex::search(PatternId::ValueTableRef, line);
  if (!ref) return std::unexpected(regex::regex_failure(ref.error()));
  if (*ref) {
    auto raw = net::parse_u32((*ref)->group(1));
    auto* sig = raw ? state.find_signal(*raw, (*ref)->group(2)) : nullptr;
    if (sig == nullptr) {
      note.set(ValueLineSkip::NoSignal);
      return LineResult::NotHandled;
    }
    if (auto it = state.value_tables.find(std::string((*ref)->group(3))); it != state.value_tables.end()) {
      // Reading the same text again would leave the signal exactly as it is.
      if (sig->value_table_generation == it->second.generation) {
        return note.unless_read(sig->value_table_handled ? LineResult::Handled : LineResult::NotHandled);
      }
      sig->value_text = it->second.text;
      auto result = read_value_text(*sig);
      if (!result) return result;
      sig->value_table_generation = it->second.generation;
      sig->value_table_handled = *result == LineResult::Handled;
      return note.unless_read(result);
    }
    // The signal keeps what it had; the table it names is not there.
    note.set(ValueLineSkip::NoTable);
    if (!sig->value_text) return LineResult::NotHandled;
    sig->value_table_generation = 0;
    return read_value_text(*sig);
  }

  auto m = regex::search(PatternId::ValueLine, line);
  if (!m) return std::unexpected(regex::regex_failure(m.error()));
  if (!*m) {
    // A value line for an environment variable names no message number; the
    // database has no place for it, so it is no loss.
    auto words = text::trim_start(start.substr(4));
    const bool names_message = !words.empty() && is_digit(words.front());
    note.set(names_message ? ValueLineSkip::NotRead : ValueLineSkip::EnvironmentVariable);
    return LineResult::NotHandled;
  }
  auto raw = net::parse_u32((*m)->group(1));
  auto* sig = raw ? state.find_signal(*raw, (*m)->group(2)) : nullptr;
  if (sig == nullptr) {
    note.set(ValueLineSkip::NoSignal);
    return LineResult::NotHandled;
  }
  auto t = regex::search(PatternId::ValueText, line);
  if (!t) return std::unexpected(regex::regex_failure(t.error()));
  if (!*t) return note.unless_read(LineResult::NotHandled);
  sig->value_text = std::string((*t)->group(1));
  sig->value_table_generation = 0;
  return note.unless_read(read_value_text(*sig));
}

std::optional<double> env_initial_value(std::string_view text) { return net::parse_f64(text); }

}  // namespace dbc::parser::messages
