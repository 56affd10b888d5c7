#pragma once
// The LIN description file (LDF) reader: a lenient, faithful record of what
// an LDF says. A bad statement is skipped with a warning; only a file that is
// not an LDF at all, or is cut off inside a section, is refused.
//
// Two layers: the tokenizer (dbc::ldf::tokens) and the statement and section
// readers (dbc::ldf::statements). Nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dbc::ldf {

struct LdfToken {
  enum class Kind : std::uint8_t { Word, Quoted, Punct };
  Kind kind = Kind::Word;
  // The word, the text between the quotes, or the punctuation character.
  std::string text;

  bool is_word() const { return kind == Kind::Word; }
  bool is_punct(char c) const { return kind == Kind::Punct && text.size() == 1 && text[0] == c; }
  friend bool operator==(const LdfToken&, const LdfToken&) = default;
};

// Initial value of a signal: a scalar or an array of bytes.
using LdfInitValue = std::variant<std::uint64_t, std::vector<std::uint64_t>>;

struct ParsedLdfSignal {
  std::string name;
  std::string publisher;  // empty when the statement names no node
  std::vector<std::string> subscribers;
  LdfInitValue initial_value = std::uint64_t{0};
  std::uint16_t size = 0;  // bits
};

struct ParsedLdfFrameSignal {
  std::string signal;
  std::uint16_t offset = 0;  // bit offset in the frame
};

struct ParsedLdfFrame {
  std::string name;
  std::vector<ParsedLdfFrameSignal> signals;
  std::optional<std::string> publisher;
  std::uint32_t id = 0;
  bool size_given = false;
  std::uint8_t size = 0;  // bytes
};

struct ParsedLdfSporadicFrame {
  std::string name;
  std::vector<std::string> frames;
};

struct ParsedLdfEventFrame {
  std::string name;
  std::vector<std::string> frames;
  std::optional<std::string> collision_table;
  std::uint32_t id = 0;
};

struct ParsedLdfScheduleEntry {
  std::string command;
  std::vector<std::string> arguments;
  double delay = 0.0;  // milliseconds
};

struct ParsedLdfScheduleTable {
  std::string name;
  std::vector<ParsedLdfScheduleEntry> entries;
};

struct LdfLogicalValue {
  std::uint64_t value = 0;
  std::optional<std::string> text;
};
struct LdfPhysicalValue {
  double minimum = 0.0;
  double maximum = 0.0;
  double scale = 0.0;
  double offset = 0.0;
  std::optional<std::string> unit;
};
struct LdfBcdValue {};
struct LdfAsciiValue {};
using ParsedLdfEncodingValue = std::variant<LdfLogicalValue, LdfPhysicalValue, LdfBcdValue, LdfAsciiValue>;

struct ParsedLdfEncodingType {
  std::string name;
  std::vector<ParsedLdfEncodingValue> values;
};

struct ParsedLdfRepresentation {
  std::string encoding;
  std::vector<std::string> signals;
};

struct ParsedLdfMaster {
  std::optional<std::string> name;
  double time_base = 0.0;  // milliseconds
  double jitter = 0.0;     // milliseconds
};

struct ParsedLdf {
  std::optional<double> lin_speed;  // kbit/s as written
  std::vector<std::string> slaves;
  std::vector<ParsedLdfSignal> signals;
  std::vector<ParsedLdfSignal> diagnostic_signals;
  std::vector<ParsedLdfFrame> frames;
  std::vector<ParsedLdfFrame> diagnostic_frames;
  std::vector<ParsedLdfSporadicFrame> sporadic_frames;
  std::vector<ParsedLdfEventFrame> event_triggered_frames;
  std::vector<ParsedLdfScheduleTable> schedule_tables;
  std::vector<ParsedLdfEncodingType> encoding_types;
  std::vector<ParsedLdfRepresentation> representations;
  std::vector<std::string> section_names;
  std::vector<std::string> warnings;
  std::optional<std::string> protocol_version;
  std::optional<std::string> language_version;
  std::optional<std::string> file_revision;
  std::optional<std::string> channel_name;
  ParsedLdfMaster master;
};

// The two reasons a file is refused.
class LdfError {
 public:
  enum class Kind : std::uint8_t { NoHeader, CutOff };

  static LdfError no_header() { return LdfError(Kind::NoHeader, 0, 0); }
  static LdfError cut_off(std::size_t closed, std::size_t opened) { return LdfError(Kind::CutOff, closed, opened); }

  Kind kind() const { return kind_; }
  std::size_t closed() const { return closed_; }
  std::size_t opened() const { return opened_; }
  std::string text() const;

 private:
  LdfError(Kind k, std::size_t c, std::size_t o) : kind_(k), closed_(c), opened_(o) {}
  Kind kind_;
  std::size_t closed_;
  std::size_t opened_;
};

}  // namespace dbc::ldf

namespace dbc::ldf::tokens {

// The bytes of a file as UTF-8: a byte-order mark chooses UTF-8 or UTF-16;
// otherwise valid UTF-8 stays, anything else is read as Windows-1252.
std::string decode_ldf_text(std::string_view bytes);

// Splits decoded text into words, quoted texts and punctuation; comments
// and white space are dropped.
std::vector<LdfToken> tokenize(std::string_view text);

// Reads the bytes of an LDF file.
std::expected<ParsedLdf, LdfError> parse_ldf(std::string_view bytes);

}  // namespace dbc::ldf::tokens

namespace dbc::ldf::statements {

// "0x" and hexadecimal digits, or decimal digits, each with an optional "+";
// nothing else, and no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// A number as the LDF writes it: an integer of parse_u64, or failing that a
// finite decimal floating-point number.
std::optional<double> parse_plain_number(std::string_view text);

// parse_plain_number after a trailing "ms" is removed.
std::optional<double> parse_quantity(std::string_view text);

// Cuts at every "," outside braces; always at least one (possibly empty)
// group.
std::vector<std::span<const LdfToken>> split_commas(std::span<const LdfToken> tokens);

// The walk over the tokens: the position and the result being filled.
class Reader {
 public:
  Reader(std::span<const LdfToken> tokens, ParsedLdf& out) : tokens_(tokens), out_(out) {}

  // The whole file, from the first token.
  void parse_top_level();

  // The tokens of one statement up to the ";" outside braces (consumed, not
  // collected). A "}" with no "{" open ends it without being consumed.
  std::span<const LdfToken> take_statement();

  // Appends "{text}: near `{up to six tokens from the position}`".
  void add_warning(std::string_view text);

  // Reads a section whose "{" has just been passed.
  void parse_section(std::string_view name);
  void parse_signal(bool diagnostic);
  void parse_frame(bool diagnostic);

  std::size_t position() const { return pos_; }
  void set_position(std::size_t p) { pos_ = p; }

 private:
  const LdfToken* at(std::size_t i) const { return i < tokens_.size() ? &tokens_[i] : nullptr; }
  bool word_then(char punct) const;
  // Runs `step` for each statement of a braced block until its "}" (consumed);
  // stray ";" are passed over, and a step that reads nothing is warned about
  // and stepped past so the loop always ends.
  template <class Step>
  void read_block(Step&& step);
  // read_block over whole statements: `on_statement` gets each one's tokens.
  template <class OnStatement>
  void read_block_statements(OnStatement&& on_statement);
  void read_section_loop(void (Reader::*reader)());
  void skip_unknown_section();

  void read_node_statement();
  void read_signal_statement() { parse_signal(false); }
  void read_diag_signal_statement() { parse_signal(true); }
  void read_frame_statement() { parse_frame(false); }
  void read_diag_frame_statement() { parse_frame(true); }
  void read_sporadic_statement();
  void read_event_statement();
  void read_schedule_statement();
  void read_encoding_statement();
  void read_representation_statement();

  std::span<const LdfToken> tokens_;
  std::size_t pos_ = 0;
  ParsedLdf& out_;
};

}  // namespace dbc::ldf::statements
