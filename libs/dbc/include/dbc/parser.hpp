#pragma once
// The DBC text parser: bytes or text into a ParsedDbc. Line by line; each
// line is classified by its leading keyword and read with a fixed pattern or
// split into tokens. Lines that do not match, statements naming something
// not defined and unknown keywords are passed over; only a few malformed
// numbers (and a pattern search that gives up) end the parse.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/net.hpp"

namespace dbc::parser {

// Decodes the bytes (byte-order marks, UTF-8, UTF-16, else Windows-1252) and
// parses the text.
std::expected<net::ParsedDbc, net::DbcError> parse_bytes(std::span<const std::byte> bytes);
std::expected<net::ParsedDbc, net::DbcError> parse_bytes(std::string_view bytes);

// Parses a decoded text.
std::expected<net::ParsedDbc, net::DbcError> parse_text(std::string_view text);

// Whether a statement handler took the line; a failure text ends the parse.
enum class LineResult { Handled, NotHandled };

}  // namespace dbc::parser

namespace dbc::parser::messages {

// The pieces from `first` (counted from 1) joined with single spaces, with
// spaces, double quotes and semicolons removed from both ends.
std::string comment_text(const std::vector<std::string_view>& pieces, std::size_t first);

// The text of a quoted comment, from its opening quote (the first character
// of `quoted`) to its last quote, with every \" read as a quote. Without a
// closing quote, as comment_text makes it of the one piece.
std::string quoted_comment_text(std::string_view quoted);

// Why a value line was not imported, for the warning that says so.
enum class ValueLineSkip {
  None,                 // imported, or not a value line
  EnvironmentVariable,  // values of an environment variable: nothing to import them into
  NoSignal,             // names a signal that does not exist
  NoTable,              // names a value table that does not exist
  NotRead,              // does not read as a value line
};

// VAL_TABLE_ and VAL_ lines. `why`, when given, receives why a line that
// starts with VAL_ was not imported.
std::expected<LineResult, std::string> read_value_line(net::DbcParseState& state, std::string_view line,
                                                       ValueLineSkip* why = nullptr);

// The initial value of an EV_ line.
std::optional<double> env_initial_value(std::string_view text);

}  // namespace dbc::parser::messages

namespace dbc::parser::attributes {

// BA_DEF_, BA_DEF_DEF_ and BA_ lines.
LineResult read_attribute_line(net::DbcParseState& state, std::string_view line);

// EV_ lines.
std::expected<void, std::string> read_env_var_line(net::DbcParseState& state, std::string_view line);

}  // namespace dbc::parser::attributes
