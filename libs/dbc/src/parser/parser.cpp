#include "dbc/parser.hpp"

#include <new>

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"

#include "regex.hpp"
#include "text.hpp"

namespace dbc::parser {

namespace {

using net::DbcError;
using net::DbcParseState;
using regex::PatternId;

std::unexpected<DbcError> invalid(std::string text) { return std::unexpected(DbcError::invalid(std::move(text))); }

std::unexpected<DbcError> quoted_failure(std::string_view what, std::string_view field) {
  return invalid(fmt::format("{}: \"{}\"", what, field));
}

// An unsigned decimal of ASCII digits (leading zeros allowed) not above
// `max`, or none.
std::optional<std::uint32_t> read_unsigned(std::string_view digits, std::uint32_t max) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

void read_nodes(DbcParseState& state, std::string_view start_trimmed) {
  auto pieces = text::split_every(start_trimmed, ' ');
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    auto [it, inserted] = state.node_index.try_emplace(std::string(pieces[i]), state.nodes.size());
    if (inserted) state.nodes.push_back(net::ParsedDbcNode{std::string(pieces[i]), {}, std::nullopt});
  }
}

std::expected<void, DbcError> read_message(DbcParseState& state, std::string_view line) {
  auto found = regex::search(PatternId::Message, line);
  if (!found) return invalid(regex::regex_failure(found.error()));
  if (!*found) {
    // The signals that follow belong to a message we could not read; they
    // must not be filed under the message before it.
    state.current_message.reset();
    return {};
  }
  const auto& m = **found;
  auto dlc = read_unsigned(m.group(3), 255);
  if (!dlc) return quoted_failure("DLC", m.group(3));
  auto raw = read_unsigned(m.group(1), 0xFFFFFFFFu);
  if (!raw) return quoted_failure("message ID", m.group(1));

  // Messages are never removed, so a number is seen exactly when it has a
  // message; the map answers that without walking the list.
  const auto* old = state.messages.find(*raw);
  if (old == nullptr) state.seen_ids.push_back(*raw);

  net::ParsedDbcMessage msg;
  msg.name = std::string(m.group(2));
  msg.transmitter = std::string(m.group(4));
  msg.dlc = static_cast<std::uint8_t>(*dlc);
  msg.frame_format = (*raw & 0x80000000u) != 0 ? 1 : 0;
  if (old != nullptr) {
    state.warnings.push_back(fmt::format("Message {} repeats the ID of {} (0x{:X}); only {} is kept.", msg.name,
                                         old->name, *raw & 0x1FFFFFFFu, msg.name));
  }
  state.messages.put(*raw, std::move(msg));
  state.current_message = *raw;
  state.signal_maps[*raw] = net::SignalMap{};
  return {};
}

void read_comment(DbcParseState& state, std::string_view space_trimmed, bool& handled) {
  handled = true;
  if (space_trimmed.starts_with("CM_ SG_")) {
    auto pieces = text::split_every(space_trimmed, ' ');
    if (pieces.size() < 5) return;
    auto raw = net::parse_u32(pieces[2]);
    if (!raw) return;
    if (auto* sig = state.find_signal(*raw, pieces[3])) sig->comment = messages::comment_text(pieces, 5);
  } else if (space_trimmed.starts_with("CM_ BU_")) {
    auto pieces = text::split_every(space_trimmed, ' ');
    if (pieces.size() < 4) return;
    if (auto* node = state.find_node(text::trim(pieces[2]))) node->comment = messages::comment_text(pieces, 4);
  } else if (space_trimmed.starts_with("CM_ BO_")) {
    auto pieces = text::split_every(space_trimmed, ' ');
    if (pieces.size() < 4) return;
    auto raw = net::parse_u32(pieces[2]);
    if (!raw) return;
    if (auto* msg = state.messages.find(*raw)) msg->comment = messages::comment_text(pieces, 4);
  } else {
    handled = false;
  }
}

std::expected<void, DbcError> read_signal(DbcParseState& state, std::string_view line) {
  auto found = regex::search(PatternId::Signal, line);
  if (!found) return invalid(regex::regex_failure(found.error()));
  if (!*found) return {};
  const auto& m = **found;
  auto start_bit = read_unsigned(m.group(3), 65535);
  if (!start_bit) return quoted_failure("start bit", m.group(3));
  auto length = read_unsigned(m.group(4), 255);

  net::ParsedDbcSignal sig;
  sig.start_bit = static_cast<std::uint16_t>(*start_bit);
  sig.bit_length = static_cast<std::uint8_t>(length.value_or(8));
  sig.byte_order = m.group(5) == "1" ? 1 : 0;
  sig.value_type = m.group(6) == "-" ? 1 : 0;
  double* targets[] = {&sig.factor, &sig.offset, &sig.minimum, &sig.maximum};
  for (int i = 0; i < 4; ++i) {
    auto v = net::parse_f64(m.group(7 + i));
    if (!v) return quoted_failure("number", m.group(7 + i));
    *targets[i] = *v;
  }
  sig.unit = std::string(m.group(11));
  sig.receivers = net::split_names(m.group(12), ' ', ',');
  sig.multiplexer = std::string(m.group(2));
  sig.name = std::string(m.group(1));
  if (!state.current_message) return {};
  state.signal_maps[*state.current_message].put(std::move(sig));
  return {};
}

std::expected<void, DbcError> read_value_type(DbcParseState& state, std::string_view line) {
  auto found = regex::search(PatternId::ValueType, line);
  if (!found) return invalid(regex::regex_failure(found.error()));
  if (!*found) return {};
  const auto& m = **found;
  auto type = net::parse_i32(m.group(3));
  if (!type || (*type != 1 && *type != 2)) return {};
  auto raw = net::parse_u32(m.group(1));
  if (!raw) return {};
  if (auto* sig = state.find_signal(*raw, m.group(2))) sig->value_type = *type == 1 ? 2 : 3;
  return {};
}

std::expected<void, DbcError> read_line(DbcParseState& state, std::string_view line) {
  auto start_trimmed = text::trim_start(line);
  auto trimmed = text::trim_end(start_trimmed);
  if (trimmed.empty()) return {};
  if (start_trimmed.starts_with("BS_ ") || start_trimmed.starts_with("NS_ ") ||
      start_trimmed.starts_with("VERSION")) {
    return {};
  }
  if (start_trimmed.starts_with("BU_:")) {
    read_nodes(state, start_trimmed);
    return {};
  }
  if (trimmed.starts_with("BO_ ")) return read_message(state, line);
  auto space_trimmed = text::trim_chars(line, " ;");
  if (space_trimmed.starts_with("CM_ ")) {
    bool handled = false;
    read_comment(state, space_trimmed, handled);
    if (handled) return {};
  }
  if (start_trimmed.starts_with("SG_")) return read_signal(state, line);
  if (start_trimmed.starts_with("SIG_VALTYPE_")) return read_value_type(state, line);
  auto value = messages::read_value_line(state, line);
  if (!value) return invalid(value.error());
  if (*value == LineResult::Handled) return {};
  if (start_trimmed.starts_with("BA_")) {
    if (attributes::read_attribute_line(state, line) == LineResult::Handled) return {};
  }
  if (start_trimmed.starts_with("EV_")) {
    auto r = attributes::read_env_var_line(state, line);
    if (!r) return invalid(r.error());
  }
  return {};
}

std::expected<net::ParsedDbc, net::DbcError> parse_lines(std::string_view text);

}  // namespace

std::expected<net::ParsedDbc, net::DbcError> parse_text(std::string_view text) {
  // Value tables named by many signals multiply in memory; a file built to
  // exhaust it fails here instead of taking the caller down.
  try {
    return parse_lines(text);
  } catch (const std::bad_alloc&) {
    return invalid("out of memory");
  }
}

namespace {

std::expected<net::ParsedDbc, net::DbcError> parse_lines(std::string_view text) {
  DbcParseState state;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t brk = pos;
    while (brk < text.size() && text[brk] != '\n' && text[brk] != '\r') ++brk;
    if (brk == text.size()) brk = std::string_view::npos;
    std::string_view line = text.substr(pos, brk == std::string_view::npos ? std::string_view::npos : brk - pos);
    if (auto r = read_line(state, line); !r) return std::unexpected(r.error());
    if (brk == std::string_view::npos) break;
    pos = brk + 1;
    if (text[brk] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return net::finish(std::move(state));
}

}  // namespace

std::expected<net::ParsedDbc, net::DbcError> parse_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return parse_text(fenwyr_core::common::decode_text(bytes));
  }
  if (text::is_valid_utf8(bytes)) return parse_text(bytes);
  return parse_text(text::decode_windows_1252(bytes));
}

std::expected<net::ParsedDbc, net::DbcError> parse_bytes(std::span<const std::byte> bytes) {
  return parse_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace dbc::parser
