/*
 * Reads the attribute statements and the environment variable statement of a DBC file, one line at
 * a time, into the parse state. An attribute line is cut into tokens and its keyword selects a
 * definition, a default or a value; a value goes to the node, message, signal, environment
 * variable or network it names. Order matters: a value for an object not yet in the state is
 * dropped, and a default reaches the definition only if that was read before it. Environment
 * variable lines are matched by a pattern instead and can fail with a message.
 */
#include <fmt/format.h>

#include "dbc/attrs.hpp"
#include "dbc/parser.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace dbc::parser::attributes {

namespace {

// Splits a line into attribute tokens: a space or a comma outside double
// quotes ends a token; quotes switch the state and stay in the token.
std::vector<std::string_view> attribute_tokens(std::string_view line) {
  // The line BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN" gives six tokens. Runs of
  // separators give no empty tokens, but a quoted empty text is a token, as its quotes are kept.
  // The tokens are views, so the line must outlive them.
  std::vector<std::string_view> tokens;
  bool quoted = false;
  std::size_t start = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (!quoted && (c == ' ' || c == ',')) {
      if (in_token) tokens.push_back(line.substr(start, i - start));
      in_token = false;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!in_token) {
      start = i;
      in_token = true;
    }
  }
  if (in_token) tokens.push_back(line.substr(start));
  return tokens;
}

std::string unquoted(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (char c : token) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

// An unknown word counts as Int, which read_definition then accepts only with two more tokens
// after it.
net::DbcAttributeKind kind_of(std::string_view token) {
  std::string lower(token);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (lower == "hex" || lower == "1") return net::DbcAttributeKind::Hex;
  if (lower == "float" || lower == "2") return net::DbcAttributeKind::Float;
  if (lower == "enum" || lower == "3") return net::DbcAttributeKind::Enum;
  if (lower == "string" || lower == "4") return net::DbcAttributeKind::String;
  return net::DbcAttributeKind::Int;
}

// Tokens are counted from 1, as the statement forms are described.
struct Tokens {
  std::vector<std::string_view> list;
  std::size_t size() const { return list.size(); }
  // The index must lie between 1 and size(); nothing is checked here, so callers test the size
  // first.
  std::string_view operator[](std::size_t n) const { return list[n - 1]; }
};

void read_definition(net::DbcParseState& state, const Tokens& t) {
  std::size_t name_at = 2;
  // The object keyword is optional and shifts the rest by one. With BO_ the name is token 3, the
  // kind token 4, and enum names start at token 5; without it they start at token 4.
  if (t[2] == "BU_" || t[2] == "BO_" || t[2] == "SG_" || t[2] == "EV_") name_at = 3;
  const std::size_t kind_at = name_at + 1;
  if (t.size() < kind_at) return;
  net::DbcAttributeDefinition def;
  def.name = unquoted(t[name_at]);
  def.kind = kind_of(t[kind_at]);
  switch (def.kind) {
    case net::DbcAttributeKind::Int:
    case net::DbcAttributeKind::Hex:
      if (t.size() < kind_at + 2) return;
      break;
    case net::DbcAttributeKind::Float:
      break;
    case net::DbcAttributeKind::Enum:
      for (std::size_t i = kind_at + 1; i <= t.size(); ++i) def.enum_names.push_back(unquoted(t[i]));
      break;
    case net::DbcAttributeKind::String:
      // A string attribute has a default as soon as it is defined, so looking up its default does
      // not give none.
      def.default_value = std::string();
      break;
  }
  auto name = def.name;
  // A second definition of the same name replaces the first completely, including a default
  // already stored in it.
  state.attribute_definitions.insert_or_assign(std::move(name), std::move(def));
}

void read_default(net::DbcParseState& state, const Tokens& t) {
  if (t.size() < 3) return;
  auto name = unquoted(t[2]);
  // The first default for a name wins; later ones change neither the list nor the definition.
  if (state.attribute_defaults.find(name) != nullptr) return;
  auto value = unquoted(t[3]);
  if (auto it = state.attribute_definitions.find(name); it != state.attribute_definitions.end()) {
    it->second.default_value = value;
  }
  state.attribute_defaults.put(name, std::move(value));
}

void read_value(net::DbcParseState& state, const Tokens& t) {
  if (t.size() < 3) return;
  auto name = unquoted(t[2]);
  // The quotes are still on this token, so a network value written as "BO_" in quotes is not
  // mistaken for the keyword.
  auto object = t[3];
  if (object == "BU_") {
    if (t.size() < 5) return;
    if (auto* node = state.find_node(unquoted(t[4]))) attrs::add_attribute_value(node->attributes, name, unquoted(t[5]));
  } else if (object == "BO_") {
    if (t.size() < 5) return;
    auto raw = net::parse_u32(t[4]);
    if (!raw) return;
    if (auto* msg = state.messages.find(*raw)) attrs::add_attribute_value(msg->attributes, name, std::string(t[5]));
  } else if (object == "SG_") {
    if (t.size() < 6) return;
    auto raw = net::parse_u32(t[4]);
    if (!raw) return;
    if (auto* sig = state.find_signal(*raw, unquoted(t[5]))) {
      attrs::add_attribute_value(sig->attributes, name, unquoted(t[6]));
    }
  } else if (object == "EV_") {
    if (t.size() < 5) return;
    auto it = state.environment_variables.find(unquoted(t[4]));
    if (it == state.environment_variables.end()) return;
    std::string value;
    // An unquoted value may have been split into several tokens; they are joined again with single
    // spaces, whichever separators stood between them.
    for (std::size_t i = 5; i <= t.size(); ++i) {
      if (i > 5) value.push_back(' ');
      value += unquoted(t[i]);
    }
    attrs::add_attribute_value(it->second.attributes, name, std::move(value));
  } else {
    attrs::add_attribute_value(state.network_attributes, name, unquoted(object));
  }
}

std::string quoted_failure(std::string_view what, std::string_view text) {
  return fmt::format("{}: \"{}\"", what, text);
}

}  // namespace

LineResult read_attribute_line(net::DbcParseState& state, std::string_view line) {
  auto trimmed = text::trim_chars(line, " ;");
  Tokens t{attribute_tokens(trimmed)};
  // Beyond skipping short lines, this guarantees the second token that read_definition looks at
  // without a check of its own.
  if (t.size() <= 1) return LineResult::NotHandled;
  // The trailing space in the keyword keeps BA_DEF_DEF_ lines out of this branch. Handled means
  // that the keyword was recognised, even if the statement was then dropped.
  if (trimmed.starts_with("BA_DEF_ ")) {
    read_definition(state, t);
  } else if (trimmed.starts_with("BA_DEF_DEF_ ")) {
    read_default(state, t);
  } else if (trimmed.starts_with("BA_ ")) {
    read_value(state, t);
  } else {
    return LineResult::NotHandled;
  }
  return LineResult::Handled;
}

std::expected<void, std::string> read_env_var_line(net::DbcParseState& state, std::string_view line) {
  std::string cleaned;
  cleaned.reserve(line.size());
  for (char c : line) {
    // Brings the line into the blank-separated form that is searched below: a range written [0|10]
    // becomes 0 10. The replacement covers the whole line, so these characters also vanish from a
    // quoted unit.
    if (c == ':' || c == '[' || c == ']') continue;
    cleaned.push_back(c == '|' ? ' ' : c);
  }
  auto m = regex::search(regex::PatternId::EnvVar, cleaned);
  if (!m) return std::unexpected(regex::regex_failure(m.error()));
  // A line that does not match is no error; it simply stores nothing.
  if (!*m) return {};
  const auto& g = **m;

  auto type = net::parse_u32(g.group(2));
  if (!type) return std::unexpected(quoted_failure("env var type", g.group(2)));
  auto access_word = g.group(8);
  // The last character of the access word is the access code, so DUMMY_NODE_VECTOR3 gives 3,
  // readable and writable, and DUMMY_NODE_VECTOR8001 gives 1, readable, and also marks a string
  // below.
  auto [last, last_len] = text::last_code_point(access_word);
  auto access = net::parse_u32(access_word.substr(access_word.size() - last_len));
  if (!access) return std::unexpected(quoted_failure("env var access", access_word));
  auto minimum = net::parse_f64(g.group(3));
  if (!minimum) return std::unexpected(quoted_failure("env var number", g.group(3)));
  auto maximum = net::parse_f64(g.group(4));
  if (!maximum) return std::unexpected(quoted_failure("env var number", g.group(4)));
  auto initial = messages::env_initial_value(g.group(6));
  if (!initial) return std::unexpected(quoted_failure("env var number", g.group(6)));

  // Built after the numbers have been read, so a failing line leaves the state untouched.
  net::DbcEnvironmentVariable ev;
  ev.name = std::string(g.group(1));
  ev.unit = std::string(g.group(5));
  std::string nodes(g.group(9));
  for (auto& c : nodes) {
    if (c == ',') c = ' ';
  }
  for (auto piece : text::split_every(nodes, ' ')) ev.access_nodes.emplace_back(piece);
  ev.minimum = *minimum;
  ev.maximum = *maximum;
  ev.initial_value = *initial;
  ev.is_float = *type == 1;
  ev.is_string = cleaned.find("DUMMY_NODE_VECTOR8") != std::string::npos;
  ev.readable = *access == 1 || *access == 3;
  ev.writable = *access == 2 || *access == 3;
  auto name = ev.name;
  // A repeated name replaces the earlier variable, together with the attribute values it had
  // gathered.
  state.environment_variables.insert_or_assign(std::move(name), std::move(ev));
  return {};
}

}  // namespace dbc::parser::attributes
