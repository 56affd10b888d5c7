#include <cmath>

#include "dbc/model.hpp"
#include "dbc/parser.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace dbc::parser::messages {

namespace {

using regex::PatternId;

// Reads a signal's value text into its value descriptions and, when every
// description is a number, its numeric table.
std::expected<LineResult, std::string> read_value_text(net::ParsedDbcSignal& sig) {
  const std::string value_text = *sig.value_text;
  auto run = regex::search(PatternId::ValuePairs, value_text);
  if (!run) return std::unexpected(regex::regex_failure(run.error()));
  if (!*run) return LineResult::NotHandled;

  struct Pair {
    std::string_view number;
    std::string_view text;
  };
  std::vector<Pair> pairs;
  std::string_view rest = std::string_view(value_text).substr((*run)->start(0), (*run)->end(0) - (*run)->start(0));
  while (!rest.empty()) {
    auto m = regex::search(PatternId::ValuePair, rest);
    if (!m) return std::unexpected(regex::regex_failure(m.error()));
    if (!*m || (*m)->end(0) == 0) break;
    pairs.push_back(Pair{(*m)->group(1), (*m)->group(3)});
    rest.remove_prefix((*m)->end(0));
  }

  std::vector<model::VerbalEntry> sorted;
  sorted.reserve(pairs.size());
  for (const auto& p : pairs) {
    auto key = net::parse_f64(p.number);
    if (!key || !std::isfinite(*key)) {
      sig.value_descriptions.reset();
      return LineResult::NotHandled;
    }
    model::insert_sorted(sorted, *key, std::string(p.text));
  }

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

}  // namespace

std::string comment_text(const std::vector<std::string_view>& pieces, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i <= pieces.size(); ++i) {
    if (i > first) joined.push_back(' ');
    joined += pieces[i - 1];
  }
  return std::string(text::trim_chars(joined, " \";"));
}

std::expected<LineResult, std::string> read_value_line(net::DbcParseState& state, std::string_view line) {
  auto start = text::trim_start(line);
  if (!start.starts_with("VAL_")) return LineResult::NotHandled;

  if (start.starts_with("VAL_TABLE_ ")) {
    auto m = regex::search(PatternId::ValueTable, line);
    if (!m) return std::unexpected(regex::regex_failure(m.error()));
    if (*m) {
      state.value_tables[std::string((*m)->group(1))] =
          net::ValueTable{std::string((*m)->group(2)), ++state.value_table_generations};
    }
    return LineResult::Handled;
  }

  auto ref = regex::search(PatternId::ValueTableRef, line);
  if (!ref) return std::unexpected(regex::regex_failure(ref.error()));
  if (*ref) {
    auto raw = net::parse_u32((*ref)->group(1));
    if (!raw) return LineResult::NotHandled;
    auto* sig = state.find_signal(*raw, (*ref)->group(2));
    if (sig == nullptr) return LineResult::NotHandled;
    if (auto it = state.value_tables.find(std::string((*ref)->group(3))); it != state.value_tables.end()) {
      // Reading the same text again would leave the signal exactly as it is.
      if (sig->value_table_generation == it->second.generation) {
        return sig->value_table_handled ? LineResult::Handled : LineResult::NotHandled;
      }
      sig->value_text = it->second.text;
      auto result = read_value_text(*sig);
      if (!result) return result;
      sig->value_table_generation = it->second.generation;
      sig->value_table_handled = *result == LineResult::Handled;
      return result;
    }
    if (!sig->value_text) return LineResult::NotHandled;
    sig->value_table_generation = 0;
    return read_value_text(*sig);
  }

  auto m = regex::search(PatternId::ValueLine, line);
  if (!m) return std::unexpected(regex::regex_failure(m.error()));
  if (!*m) return LineResult::NotHandled;
  auto raw = net::parse_u32((*m)->group(1));
  if (!raw) return LineResult::NotHandled;
  auto* sig = state.find_signal(*raw, (*m)->group(2));
  if (sig == nullptr) return LineResult::NotHandled;
  auto t = regex::search(PatternId::ValueText, line);
  if (!t) return std::unexpected(regex::regex_failure(t.error()));
  if (!*t) return LineResult::NotHandled;
  sig->value_text = std::string((*t)->group(1));
  sig->value_table_generation = 0;
  return read_value_text(*sig);
}

std::optional<double> env_initial_value(std::string_view text) { return net::parse_f64(text); }

}  // namespace dbc::parser::messages
