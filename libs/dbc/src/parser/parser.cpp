#include "dbc/parser.hpp"

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/utf8.hpp"

#include "regex.hpp"
#include "text.hpp"

namespace dbc::parser {

namespace {

using net::DbcError;
using net::DbcParseState;
using messages::ValueLineSkip;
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

// Warnings for statements that are not imported name the line (counted
// from 1) and show its start, so that a user can find it in the file. A file
// of nothing but broken lines gets the first ones listed and the rest
// counted, so its warnings cannot outgrow the file many times over.
constexpr std::size_t kShownLineStart = 60;
constexpr std::size_t kListedLinesNotImported = 1000;

std::string line_start(std::string_view statement) {
  std::string_view first = text::trim(statement.substr(0, statement.find('\n')));
  std::size_t cut = 0;
  std::size_t shown = 0;
  while (cut < first.size() && shown < kShownLineStart) {
    cut += std::max<std::size_t>(1, fenwyr_core::utf8::decode_at(first, cut).length);
    ++shown;
  }
  if (cut >= first.size()) return std::string(first);
  return std::string(first.substr(0, cut)) + "...";
}

void warn_not_imported(DbcParseState& state, std::size_t line_number, std::string_view what,
                       std::string_view statement) {
  if (++state.lines_not_imported > kListedLinesNotImported) return;
  state.warnings.push_back(
      fmt::format("Line {}: {}; it was not imported: {}", line_number, what, line_start(statement)));
}

// Whether a text (trimmed at both ends) is a statement of the keyword: the
// keyword as a whole word with more after it. The bare keywords listed
// after NS_ are no statements.
bool is_statement_of(std::string_view trimmed, std::string_view keyword) {
  if (!trimmed.starts_with(keyword) || trimmed.size() == keyword.size()) return false;
  const char next = trimmed[keyword.size()];
  return next == ' ' || next == '\t' || next == '"';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void add_node(DbcParseState& state, std::string_view name) {
  auto [it, inserted] = state.node_index.try_emplace(std::string(name), state.nodes.size());
  if (inserted) state.nodes.push_back(net::ParsedDbcNode{std::string(name), {}, std::nullopt});
}

void read_nodes(DbcParseState& state, std::string_view start_trimmed) {
  // Trailing white space ends the list; it names no node.
  auto pieces = text::split_every(text::trim_end(start_trimmed), ' ');
  for (std::size_t i = 1; i < pieces.size(); ++i) add_node(state, pieces[i]);
}

// The statement keywords of the format: a line holding one of them is never
// part of a node list.
bool is_statement_keyword(std::string_view word) {
  static constexpr std::string_view kKeywords[] = {
      "VERSION", "NS_", "NS_DESC_", "BS_", "BU_", "BO_", "SG_", "EV_", "CM_", "FILTER",
      "BA_DEF_", "BA_", "BA_DEF_DEF_", "BA_DEF_SGTYPE_", "BA_SGTYPE_", "BA_DEF_REL_", "BA_REL_",
      "BA_DEF_DEF_REL_", "VAL_", "VAL_TABLE_", "CAT_DEF_", "CAT_", "EV_DATA_", "ENVVAR_DATA_",
      "SGTYPE_", "SGTYPE_VAL_", "SIG_TYPE_REF_", "SIG_GROUP_", "SIG_VALTYPE_", "SIGTYPE_VALTYPE_",
      "BO_TX_BU_", "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_", "SG_MUL_VAL_"};
  return std::ranges::find(kKeywords, word) != std::ranges::end(kKeywords);
}

// Some writers break a long BU_ list over several lines. A line after it that
// holds nothing but names (no keyword, no punctuation) continues the list.
bool read_node_continuation(DbcParseState& state, std::string_view trimmed) {
  std::vector<std::string_view> names;
  std::size_t i = 0;
  while (i < trimmed.size()) {
    while (i < trimmed.size() && is_blank(trimmed[i])) ++i;
    const std::size_t start = i;
    while (i < trimmed.size() && !is_blank(trimmed[i])) {
      const auto c = static_cast<unsigned char>(trimmed[i]);
      const bool name_char = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             c == '_' || c >= 0x80;
      if (!name_char) return false;
      ++i;
    }
    if (i > start) names.push_back(trimmed.substr(start, i - start));
  }
  if (names.empty() || std::ranges::any_of(names, is_statement_keyword)) return false;
  for (auto name : names) add_node(state, name);
  return true;
}

std::expected<void, DbcError> read_message(DbcParseState& state, std::string_view line, std::size_t line_number) {
  auto found = regex::search(PatternId::Message, line);
  if (!found) return invalid(regex::regex_failure(found.error()));
  if (!*found) {
    // The signals that follow belong to a message we could not read; they
    // must not be filed under the message before it. The message itself is
    // named as well as each of its signals.
    state.current_message.reset();
    warn_not_imported(state, line_number, "the message could not be read", line);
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

// ---------------------------------------------------------------------------
// Comments.

// A comment statement: the keyword CM_ (the space-trimmed test is the one the
// three comment forms are told by).
bool is_comment_statement(std::string_view start_trimmed, std::string_view space_trimmed) {
  return space_trimmed.starts_with("CM_ ") || is_statement_of(text::trim_end(start_trimmed), "CM_");
}

bool is_unescaped_quote(std::string_view line, std::size_t i) {
  return line[i] == '"' && (i == 0 || line[i - 1] != '\\');
}

// Whether a comment whose quoted text is open at `from` ends on this line:
// its quotes (a \" is none) close the text, or the line ends the way the
// last line of a comment does: a quote (not written \") and a semicolon.
// The second test keeps comments with unescaped quotes inside readable. On
// the comment's first line, whose end the single-line reading has always
// taken as the comment's end, the semicolon may be missing and the quote
// may follow a backslash (a path such as C:\dir\).
bool comment_ends(std::string_view line, std::size_t from, bool first_line, bool& inside) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (is_unescaped_quote(line, i)) inside = !inside;
  }
  if (!inside) return true;
  std::string_view tail = text::trim_end(line);
  bool semicolon = false;
  while (!tail.empty() && (tail.back() == ';' || is_blank(tail.back()))) {
    semicolon = semicolon || tail.back() == ';';
    tail.remove_suffix(1);
  }
  if (tail.size() <= from || tail.back() != '"') return false;
  const bool unescaped = is_unescaped_quote(tail, tail.size() - 1);
  return first_line ? semicolon || unescaped : semicolon && unescaped;
}

// The first quote of a line that is not written \".
std::size_t opening_quote(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (is_unescaped_quote(line, i)) return i;
  }
  return std::string_view::npos;
}

// The text of a comment from the piece where it begins (counted from 1): a
// quoted text from its opening to its closing quote, otherwise the pieces.
std::string comment_from(std::string_view space_trimmed, const std::vector<std::string_view>& pieces,
                         std::size_t first) {
  if (first > pieces.size()) return {};
  const auto offset = static_cast<std::size_t>(pieces[first - 1].data() - space_trimmed.data());
  std::string_view rest = text::trim_chars(space_trimmed.substr(offset), " ");
  if (rest.starts_with('"')) return messages::quoted_comment_text(rest);
  return messages::comment_text(pieces, first);
}

void read_comment(DbcParseState& state, std::string_view statement, std::size_t line_number) {
  auto space_trimmed = text::trim_chars(statement, " ;");
  auto not_imported = [&](std::string_view what) { warn_not_imported(state, line_number, what, statement); };
  const bool signal = space_trimmed.starts_with("CM_ SG_");
  const bool node = space_trimmed.starts_with("CM_ BU_");
  const bool message = space_trimmed.starts_with("CM_ BO_");
  if (!signal && !node && !message) {
    // Comments on the network and on environment variables have no place
    // in the database; anything else is a comment we cannot read.
    auto keyword = text::trim_start(space_trimmed);
    auto after = keyword.starts_with("CM_") ? text::trim(keyword.substr(3)) : keyword;
    if (!after.starts_with('"') && !is_statement_of(after, "EV_")) not_imported("the comment could not be read");
    return;
  }
  auto pieces = text::split_every(space_trimmed, ' ');
  if (signal) {
    auto raw = pieces.size() >= 5 ? net::parse_u32(pieces[2]) : std::nullopt;
    if (!raw) return not_imported("the comment could not be read");
    auto* sig = state.find_signal(*raw, pieces[3]);
    if (sig == nullptr) return not_imported("the comment names a signal that does not exist");
    sig->comment = comment_from(space_trimmed, pieces, 5);
  } else if (node) {
    if (pieces.size() < 4) return not_imported("the comment could not be read");
    auto* n = state.find_node(text::trim(pieces[2]));
    if (n == nullptr) return not_imported("the comment names a node that does not exist");
    n->comment = comment_from(space_trimmed, pieces, 4);
  } else {
    auto raw = pieces.size() >= 4 ? net::parse_u32(pieces[2]) : std::nullopt;
    if (!raw) return not_imported("the comment could not be read");
    auto* msg = state.messages.find(*raw);
    if (msg == nullptr) return not_imported("the comment names a message that does not exist");
    msg->comment = comment_from(space_trimmed, pieces, 4);
  }
}

// ---------------------------------------------------------------------------
// Signals and value types.

// Lines up to this long are searched as they are.
constexpr std::size_t kLongSignalLine = 4096;

// A character of the receiver group: a word character (any byte of a
// multi-byte character counts as one), white space or a comma.
bool receiver_char(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ',' ||
         c == ' ' || c == '\t' || c == '\v' || c == '\f' || c >= 0x80;
}

struct ReceiverSplit {
  std::size_t quote;            // the last quote of the line
  std::string_view receivers;   // what the receiver group takes after it
};

// For a long signal line whose last quote is followed by white space and
// receiver names: where the names are. The signal pattern takes the same
// names (its text group ends at the last quote, its receiver group takes
// every receiver character after the white space); any other line is left
// to the pattern.
std::optional<ReceiverSplit> split_long_receivers(std::string_view line) {
  if (line.size() <= kLongSignalLine) return std::nullopt;
  const auto quote = line.rfind('"');
  if (quote == std::string_view::npos) return std::nullopt;
  std::size_t i = quote + 1;
  const std::size_t blank_start = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\v' || line[i] == '\f')) ++i;
  if (i == blank_start) return std::nullopt;
  const std::size_t names = i;
  while (i < line.size() && receiver_char(line[i])) ++i;
  if (i == names) return std::nullopt;
  return ReceiverSplit{quote, line.substr(names, i - names)};
}

std::expected<void, DbcError> read_signal(DbcParseState& state, std::string_view line, std::size_t line_number) {
  auto not_read = [&]() -> std::expected<void, DbcError> {
    // SG_MUL_VAL_ and other statements that merely begin with SG_ are not
    // signals.
    if (is_statement_of(text::trim(line), "SG_")) {
      warn_not_imported(state, line_number, "the signal could not be read", line);
    }
    return {};
  };
  // A long receiver list is read apart: the pattern's text group would
  // otherwise step back over the whole list to find its closing quote.
  std::string head;
  std::string_view long_receivers;
  std::string_view subject = line;
  if (auto split = split_long_receivers(line)) {
    head = std::string(line.substr(0, split->quote + 1)) + " R";
    long_receivers = split->receivers;
    subject = head;
  }
  auto found = regex::search(PatternId::Signal, subject);
  if (!found) return invalid(regex::regex_failure(found.error()));
  if (!*found && !long_receivers.empty()) {
    long_receivers = {};
    found = regex::search(PatternId::Signal, line);
    if (!found) return invalid(regex::regex_failure(found.error()));
  }
  // Forms some writers produce (white space inside the brackets, no
  // receivers) that the signal pattern passes over. A field of such a line
  // that does not read drops the line, as the pattern did, not the file.
  const bool lenient = !*found;
  if (lenient) {
    found = regex::search(PatternId::SignalLenient, line);
    if (!found) return invalid(regex::regex_failure(found.error()));
    if (!*found) return not_read();
  }
  const auto& m = **found;
  auto start_bit = read_unsigned(m.group(3), 65535);
  if (!start_bit) return lenient ? not_read() : quoted_failure("start bit", m.group(3));
  auto length = read_unsigned(m.group(4), 255);

  net::ParsedDbcSignal sig;
  sig.start_bit = static_cast<std::uint16_t>(*start_bit);
  sig.bit_length = static_cast<std::uint8_t>(length.value_or(8));
  sig.byte_order = m.group(5) == "1" ? 1 : 0;
  sig.value_type = m.group(6) == "-" ? 1 : 0;
  double* targets[] = {&sig.factor, &sig.offset, &sig.minimum, &sig.maximum};
  for (int i = 0; i < 4; ++i) {
    auto v = net::parse_f64(m.group(7 + i));
    if (!v) return lenient ? not_read() : quoted_failure("number", m.group(7 + i));
    *targets[i] = *v;
  }
  sig.unit = std::string(m.group(11));
  sig.receivers = net::split_names(long_receivers.empty() ? m.group(12) : long_receivers, ' ', ',');
  sig.multiplexer = std::string(m.group(2));
  sig.name = std::string(m.group(1));
  if (!state.current_message) {
    warn_not_imported(state, line_number, "the signal has no message to belong to", line);
    return {};
  }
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

void warn_value_line(DbcParseState& state, std::size_t line_number, std::string_view line, ValueLineSkip why) {
  const bool table = text::trim_start(line).starts_with("VAL_TABLE_");
  switch (why) {
    case ValueLineSkip::NotRead:
      if (table && !is_statement_of(text::trim(line), "VAL_TABLE_")) break;
      warn_not_imported(state, line_number,
                        table ? "the value table could not be read" : "the value descriptions could not be read",
                        line);
      break;
    case ValueLineSkip::NoSignal:
      warn_not_imported(state, line_number, "the value descriptions name a signal that does not exist", line);
      break;
    case ValueLineSkip::NoTable:
      warn_not_imported(state, line_number, "the value descriptions name a value table that does not exist",
                        line);
      break;
    case ValueLineSkip::None:
    case ValueLineSkip::EnvironmentVariable:
      break;
  }
}

// One line other than a comment, dispatched by its leading keyword.
std::expected<void, DbcError> read_line(DbcParseState& state, std::string_view line, std::size_t line_number) {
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
  if (trimmed.starts_with("BO_ ")) return read_message(state, line, line_number);
  if (start_trimmed.starts_with("SG_")) return read_signal(state, line, line_number);
  if (start_trimmed.starts_with("SIG_VALTYPE_")) return read_value_type(state, line);
  ValueLineSkip why = ValueLineSkip::None;
  auto value = messages::read_value_line(state, line, &why);
  if (!value) return invalid(value.error());
  warn_value_line(state, line_number, line, why);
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

// The lines of a text: cut at LF, CR and CR LF; the piece after the last
// break is a line when it is not empty.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t brk = pos_;
    while (brk < text_.size() && text_[brk] != '\n' && text_[brk] != '\r') ++brk;
    line = text_.substr(pos_, brk - pos_);
    pos_ = brk + 1;
    if (brk < text_.size() && text_[brk] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    ++number_;
    return true;
  }
  // Line number of the last line handed out, from 1.
  std::size_t number() const { return number_; }

  struct Mark {
    std::size_t pos, number;
  };
  Mark mark() const { return {pos_, number_}; }
  void rewind(Mark m) {
    pos_ = m.pos;
    number_ = m.number;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

std::expected<net::ParsedDbc, net::DbcError> parse_lines(std::string_view text) {
  DbcParseState state;
  Lines lines(text);
  std::string_view line;
  // After a BU_ line, lines of names continue its list.
  bool node_list_open = false;
  // Once a comment ran to the end of the text without its closing quote,
  // every later comment closes on its own line; not looking further keeps a
  // file of unclosed comments linear.
  bool unclosed_comment_seen = false;
  std::string statement;
  while (lines.next(line)) {
    const std::size_t number = lines.number();
    const auto start_trimmed = text::trim_start(line);
    const auto trimmed = text::trim_end(start_trimmed);
    if (trimmed.empty()) continue;
    if (node_list_open && read_node_continuation(state, trimmed)) continue;
    node_list_open = start_trimmed.starts_with("BU_:");

    // A comment's quoted text may run over several lines: they belong to the
    // comment, and none of them is a statement of its own.
    const bool comment = is_comment_statement(start_trimmed, text::trim_chars(line, " ;"));
    const auto open = comment ? opening_quote(line) : std::string_view::npos;
    bool inside = true;
    if (open != std::string_view::npos && !comment_ends(line, open + 1, true, inside) && !unclosed_comment_seen) {
      const auto after_first = lines.mark();
      statement.assign(line);
      bool closed = false;
      std::string_view more;
      while (!closed && lines.next(more)) {
        statement.push_back('\n');
        statement.append(more);
        closed = comment_ends(more, 0, false, inside);
      }
      if (closed) {
        read_comment(state, statement, number);
        continue;
      }
      lines.rewind(after_first);
      unclosed_comment_seen = true;
      state.warnings.push_back(fmt::format(
          "Line {}: the comment has no closing quote; only its first line was read: {}", number, line_start(line)));
    }
    if (comment) {
      read_comment(state, line, number);
      continue;
    }
    if (auto r = read_line(state, line, number); !r) return std::unexpected(r.error());
  }
  if (state.lines_not_imported > kListedLinesNotImported) {
    state.warnings.push_back(fmt::format("{} more lines were not imported; only the first {} are listed.",
                                         state.lines_not_imported - kListedLinesNotImported,
                                         kListedLinesNotImported));
  }
  return net::finish(std::move(state));
}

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
