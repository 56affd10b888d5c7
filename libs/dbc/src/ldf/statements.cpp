// The LDF statement and section readers. Every reader is lenient: a
// statement it cannot read is skipped with a warning and the walk goes on.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "dbc/ldf.hpp"

namespace dbc::ldf::statements {

namespace {

using Group = std::span<const LdfToken>;

// The text of the group's first token when it is a word.
const std::string* first_word(Group g) {
  // An empty group, such as the one between two adjacent commas, gives null just like a group that
  // opens with a quoted or punctuation token. The pointer refers into the token itself, so it is
  // valid only as long as the token is.
  if (g.empty() || !g.front().is_word()) return nullptr;
  return &g.front().text;
}

// Only the first token counts: a group holding `8 x` still gives 8. Words that are not a whole
// number give nullopt.
std::optional<std::uint64_t> group_u64(Group g) {
  const auto* w = first_word(g);
  if (!w) return std::nullopt;
  return parse_u64(*w);
}

// Groups without a leading word are dropped, so positions can shift: `A, , B` gives two names.
// Code that needs a value at a fixed position has to index the groups instead.
std::vector<std::string> first_words(std::span<const Group> groups) {
  std::vector<std::string> out;
  for (auto g : groups) {
    if (const auto* w = first_word(g)) out.push_back(*w);
  }
  return out;
}

std::string quoted_name(std::string_view kind, const std::string& name) {
  return std::string(kind) + " `" + name + "`";
}

}  // namespace

// The whole text must be one unsigned number, decimal or with a 0x prefix: `0x1F` gives 31, while
// `-1`, `12ms` and a bare `0x` give nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // The cast is needed because std::isxdigit is undefined for negative values, which bytes above
    // 0x7F become where char is signed.
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // std::from_chars reports overflow through ec, so 18446744073709551616 (2 to the 64th) is
  // refused rather than wrapped.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// Trying the integer form first is what lets `0x10` give 16.0; the floating-point form would stop
// at the x. Decimal integers too large for 64 bits fall through and are read as doubles.
std::optional<double> parse_plain_number(std::string_view text) {
  if (auto u = parse_u64(text)) return static_cast<double>(*u);
  std::string_view t = text;
  if (t.starts_with('+')) t.remove_prefix(1);
  // A sign after "+" is not a number; from_chars would take a "-" here.
  if (t.empty() || (t.size() != text.size() && (t.front() == '-' || t.front() == '+'))) return std::nullopt;
  double v = 0.0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // The finite test is needed because from_chars accepts `inf` and `nan` as numbers. The pointer
  // test refuses trailing characters, as in `1.5x`.
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Handles a unit glued to the number, so `10ms` gives 10. In `10 ms` the unit is a token of its
// own, which callers ignore by passing just the number.
std::optional<double> parse_quantity(std::string_view text) {
  if (text.size() > 1 && text.ends_with("ms")) text.remove_suffix(2);
  return parse_plain_number(text);
}

// Commas inside braces do not split, so `8, {1, 2}, A` gives three groups. N top-level commas give
// N + 1 groups, so even empty input yields one empty group; callers rely on this when they index
// element 0 unchecked.
std::vector<std::span<const LdfToken>> split_commas(std::span<const LdfToken> tokens) {
  std::vector<Group> out;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    if (t.is_punct('{')) {
      ++depth;
    } else if (t.is_punct('}')) {
      // A stray closing brace must not push the depth below zero, or the commas after it would no
      // longer split.
      if (depth > 0) --depth;
    } else if (depth == 0 && t.is_punct(',')) {
      out.push_back(tokens.subspan(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(tokens.subspan(start));
  return out;
}

// Returns the tokens up to the next semicolon outside braces and moves pos_ past that semicolon,
// which is not part of the result. Semicolons in nested braces belong to the statement. If the
// tokens run out first, the rest is returned.
std::span<const LdfToken> Reader::take_statement() {
  std::size_t start = pos_;
  int depth = 0;
  while (pos_ < tokens_.size()) {
    const auto& t = tokens_[pos_];
    if (t.is_punct('{')) {
      ++depth;
    } else if (t.is_punct('}')) {
      // The brace that closes the enclosing block is left in place for read_block. Consuming it
      // here would let that block run on into the next section.
      if (depth == 0) return tokens_.subspan(start, pos_ - start);
      --depth;
    } else if (t.is_punct(';') && depth == 0) {
      auto stmt = tokens_.subspan(start, pos_ - start);
      ++pos_;
      return stmt;
    }
    ++pos_;
  }
  return tokens_.subspan(start);
}

// Quotes up to six tokens from pos_ onward without moving it, so it has to be called before the
// offending statement is consumed.
void Reader::add_warning(std::string_view text) {
  std::string near;
  for (std::size_t i = pos_; i < tokens_.size() && i < pos_ + 6; ++i) {
    if (i > pos_) near += ' ';
    const auto& t = tokens_[i];
    if (t.kind == LdfToken::Kind::Quoted) {
      near += '"' + t.text + '"';
    } else {
      near += t.text;
    }
  }
  out_.warnings.push_back(std::string(text) + ": near `" + near + "`");
}

// Looks at two tokens without moving. After a true result callers may read tokens_[pos_] and add 2
// to pos_ without further range checks.
bool Reader::word_then(char punct) const {
  const auto* w = at(pos_);
  const auto* p = at(pos_ + 1);
  return w && w->is_word() && p && p->is_punct(punct);
}

void Reader::parse_top_level() {
  while (pos_ < tokens_.size()) {
    const auto& t = tokens_[pos_];
    // Stray punctuation and quoted text between statements is passed over without a warning. That
    // includes a closing brace at which take_statement stopped.
    if (!t.is_word()) {
      ++pos_;
      continue;
    }
    if (word_then('=')) {
      const std::string& name = t.text;
      pos_ += 2;
      auto stmt = take_statement();
      std::optional<std::string> value;
      // The value may be quoted or bare, and only its first token is kept. An assignment with
      // nothing before the semicolon leaves value empty.
      if (!stmt.empty() && stmt.front().kind != LdfToken::Kind::Punct) value = stmt.front().text;
      if (name == "LIN_speed") {
        std::optional<double> speed;
        if (value) {
          std::string_view v = *value;
          // `19.2kbps` and `19.2 kbps` both give 19.2: the first loses its suffix here, the second
          // already lost its unit because only the first token was kept.
          if (v.ends_with("kbps")) v.remove_suffix(4);
          speed = parse_plain_number(v);
        }
        // Assigned even when nothing could be read, so the last LIN_speed statement decides,
        // including when it has no usable number.
        out_.lin_speed = speed;
      } else if (name == "Channel_name") {
        out_.channel_name = value;
      } else if (name == "LDF_file_revision") {
        out_.file_revision = value;
      } else if (name == "LIN_protocol_version") {
        out_.protocol_version = value;
      } else if (name == "LIN_language_version") {
        out_.language_version = value;
      }
      // Assignments to other names are read past without a warning.
      continue;
    }
    if (word_then('{')) {
      std::string name = t.text;
      // Recorded in file order before the section is read, so unknown and repeated sections are
      // listed too.
      out_.section_names.push_back(name);
      pos_ += 2;
      parse_section(name);
      continue;
    }
    if (t.text == "LIN_description_file") {
      ++pos_;
      if (const auto* n = at(pos_); n && n->is_punct(';')) ++pos_;
      continue;
    }
    // The warning comes first because it quotes the tokens at pos_, which the next two lines
    // consume.
    add_warning("unexpected top-level statement");
    ++pos_;
    take_statement();
  }
}

// Expects pos_ just past the opening brace and consumes the matching closing one; running out of
// tokens also ends the block. The step is called only on a token that is neither a semicolon nor a
// closing brace.
template <class Step>
void Reader::read_block(Step&& step) {
  while (pos_ < tokens_.size()) {
    const auto& t = tokens_[pos_];
    if (t.is_punct(';')) {
      ++pos_;
      continue;
    }
    if (t.is_punct('}')) {
      ++pos_;
      return;
    }
    const std::size_t before = pos_;
    step();
    // A step that declines its token leaves pos_ unchanged. Skipping one token here guarantees
    // progress; without it the loop would never end.
    if (pos_ == before) {
      add_warning("unparsed statement");
      ++pos_;
    }
  }
}

// The callback gets each statement without its semicolon. By then pos_ is already past the
// statement, so callbacks report errors with the enclosing item's name; add_warning would quote
// the tokens that follow.
template <class OnStatement>
void Reader::read_block_statements(OnStatement&& on_statement) {
  read_block([&] {
    const std::size_t before = pos_;
    auto statement = take_statement();
    if (pos_ != before) on_statement(statement);
  });
}

// Calls the reader once per statement. A reader refuses a token by returning without moving pos_,
// which makes read_block warn and step over it.
void Reader::read_section_loop(void (Reader::*reader)()) {
  read_block([&] { (this->*reader)(); });
}

void Reader::skip_unknown_section() {
  // Starts at 1 because the caller has already consumed the section's opening brace.
  int depth = 1;
  while (pos_ < tokens_.size()) {
    const auto& t = tokens_[pos_++];
    if (t.is_punct('{')) ++depth;
    if (t.is_punct('}') && --depth == 0) return;
  }
}

// Names are matched exactly, including case. An unknown section is skipped up to its matching
// brace without a warning, since its name is already in section_names.
void Reader::parse_section(std::string_view name) {
  using R = void (Reader::*)();
  R reader = nullptr;
  if (name == "Nodes") reader = &Reader::read_node_statement;
  else if (name == "Signals") reader = &Reader::read_signal_statement;
  else if (name == "Diagnostic_signals") reader = &Reader::read_diag_signal_statement;
  else if (name == "Frames") reader = &Reader::read_frame_statement;
  else if (name == "Diagnostic_frames") reader = &Reader::read_diag_frame_statement;
  else if (name == "Sporadic_frames") reader = &Reader::read_sporadic_statement;
  else if (name == "Event_triggered_frames") reader = &Reader::read_event_statement;
  else if (name == "Schedule_tables") reader = &Reader::read_schedule_statement;
  else if (name == "Signal_encoding_types") reader = &Reader::read_encoding_statement;
  else if (name == "Signal_representation") reader = &Reader::read_representation_statement;
  if (reader) {
    read_section_loop(reader);
  } else {
    skip_unknown_section();
  }
}

void Reader::read_node_statement() {
  // read_block calls the readers only with pos_ in range, so the token exists. Returning here
  // without moving hands the token back to read_block to be reported.
  if (!at(pos_)->is_word()) return;
  if (!word_then(':')) {
    take_statement();
    return;
  }
  std::string kind = tokens_[pos_].text;
  pos_ += 2;
  auto groups = split_commas(take_statement());
  auto names = first_words(groups);
  if (kind == "Master") {
    // Indexes the groups rather than names, because names may have lost entries. `M, 5 ms, 0.1 ms`
    // gives a time base of 5 and a jitter of 0.1; a missing or unreadable value gives 0.
    auto quantity_of = [&](std::size_t i) {
      if (i >= groups.size()) return 0.0;
      const auto* w = first_word(groups[i]);
      if (!w) return 0.0;
      return parse_quantity(*w).value_or(0.0);
    };
    out_.master.name = names.empty() ? std::string() : names.front();
    out_.master.time_base = quantity_of(1);
    out_.master.jitter = quantity_of(2);
  } else if (kind == "Slaves") {
    // Repeated Slaves statements add up, whereas a later Master statement replaces the earlier
    // one.
    out_.slaves.insert(out_.slaves.end(), names.begin(), names.end());
  }
}

// Reads `name: size, initial, publisher, subscribers...`. For `Speed: 8, 0, ECU, Dash, Log` the
// size is 8, the initial value 0, the publisher ECU and the subscribers Dash and Log. A signal
// without a readable size and initial value is dropped with a warning.
void Reader::parse_signal(bool diagnostic) {
  std::size_t start = pos_;
  if (!word_then(':')) {
    pos_ = start;
    add_warning("bad signal");
    take_statement();
    return;
  }
  ParsedLdfSignal sig;
  sig.name = tokens_[pos_].text;
  pos_ += 2;
  auto groups = split_commas(take_statement());
  bool ok = groups.size() >= 2;
  if (ok) {
    auto size = group_u64(groups[0]);
    if (size) {
      // Clamped before the cast, since 65536 would otherwise wrap to 0.
      sig.size = static_cast<std::uint16_t>(std::min<std::uint64_t>(*size, 65535));
    } else {
      ok = false;
    }
  }
  if (ok) {
    Group init = groups[1];
    // A braced list is a single group because split_commas tracks braces. Entries that are not
    // numbers are left out, and `{}` gives an empty array rather than an error.
    if (!init.empty() && init.front().is_punct('{')) {
      std::vector<std::uint64_t> arr;
      for (const auto& t : init.subspan(1)) {
        if (!t.is_word()) continue;
        if (auto v = parse_u64(t.text)) arr.push_back(*v);
      }
      sig.initial_value = std::move(arr);
    } else if (init.size() == 1 && init.front().is_word()) {
      auto v = parse_u64(init.front().text);
      if (v) {
        sig.initial_value = *v;
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
  }
  if (!ok) {
    out_.warnings.push_back(quoted_name("bad signal", sig.name));
    return;
  }
  // subspan(2) is in range because ok implies at least two groups. The nodes are optional: without
  // them the signal is still stored.
  auto nodes = first_words(std::span<const Group>(groups).subspan(2));
  if (!nodes.empty()) {
    sig.publisher = nodes.front();
    sig.subscribers.assign(nodes.begin() + 1, nodes.end());
  }
  (diagnostic ? out_.diagnostic_signals : out_.signals).push_back(std::move(sig));
}

// Reads `name: id, publisher, size { signal, offset; ... }`. `Frm: 0x10, ECU, 8 { Speed, 0; }`
// gives ID 16, publisher ECU, size 8 and one signal at offset 0.
void Reader::parse_frame(bool diagnostic) {
  std::size_t start = pos_;
  if (!word_then(':')) {
    pos_ = start;
    add_warning("bad frame");
    take_statement();
    return;
  }
  ParsedLdfFrame frame;
  frame.name = tokens_[pos_].text;
  pos_ += 2;

  // The header is scanned by hand because take_statement would treat the brace block as part of
  // the statement and run on to a later semicolon.
  std::size_t header_start = pos_;
  while (pos_ < tokens_.size()) {
    const auto& t = tokens_[pos_];
    if (t.is_punct(';') || t.is_punct('{') || t.is_punct('}')) break;
    ++pos_;
  }
  auto groups = split_commas(tokens_.subspan(header_start, pos_ - header_start));
  auto id = group_u64(groups[0]);

  // A missing or unreadable size leaves size_given untouched, which tells it apart from a size
  // that was written. Values above 255 are clamped so that the cast cannot wrap.
  auto read_size = [&](std::size_t i) {
    if (i >= groups.size() || !first_word(groups[i])) return;
    if (auto s = group_u64(groups[i])) {
      frame.size = static_cast<std::uint8_t>(std::min<std::uint64_t>(*s, 255));
      frame.size_given = true;
    }
  };
  // Diagnostic frames have no publisher, so the size directly follows the ID: `Diag: 60, 8` gives
  // size 8. With just an ID, read_size(1) finds no group and does nothing, and groups[1] is not
  // touched.
  if (diagnostic || groups.size() == 1) {
    read_size(1);
  } else {
    if (const auto* w = first_word(groups[1])) frame.publisher = *w;
    read_size(2);
  }

  if (const auto* t = at(pos_); t && t->is_punct('{')) {
    ++pos_;
    read_block_statements([&](std::span<const LdfToken> statement) {
      auto entry = split_commas(statement);
      const auto* sname = first_word(entry[0]);
      std::optional<std::uint64_t> offset;
      if (entry.size() >= 2) offset = group_u64(entry[1]);
      if (sname && offset) {
        frame.signals.push_back({*sname, static_cast<std::uint16_t>(std::min<std::uint64_t>(*offset, 65535))});
      } else {
        out_.warnings.push_back(quoted_name("bad signal entry in frame", frame.name));
      }
    });
  } else if (t && t->is_punct(';')) {
    ++pos_;
  }

  // Tested only after the signal block has been consumed. Returning earlier would leave the
  // block's tokens to be read as further frames.
  if (!id) {
    out_.warnings.push_back("frame `" + frame.name + "` has no valid ID");
    return;
  }
  frame.id = static_cast<std::uint32_t>(*id);
  (diagnostic ? out_.diagnostic_frames : out_.frames).push_back(std::move(frame));
}

void Reader::read_sporadic_statement() {
  if (!at(pos_)->is_word()) return;
  ParsedLdfSporadicFrame f;
  f.name = tokens_[pos_++].text;
  // The colon is optional; the name has already been consumed, so the rest is a plain comma list.
  // An empty list still stores the frame.
  if (const auto* t = at(pos_); t && t->is_punct(':')) ++pos_;
  f.frames = first_words(split_commas(take_statement()));
  out_.sporadic_frames.push_back(std::move(f));
}

// One encoding applies to several signals: `Enc: A, B;` stores Enc with the signals A and B.
void Reader::read_representation_statement() {
  if (!at(pos_)->is_word()) return;
  ParsedLdfRepresentation r;
  r.encoding = tokens_[pos_++].text;
  if (const auto* t = at(pos_); t && t->is_punct(':')) ++pos_;
  r.signals = first_words(split_commas(take_statement()));
  out_.representations.push_back(std::move(r));
}

// Two layouts are told apart by whether the first word is a number. `E: 5, A, B` has ID 5 and no
// table; `E: Tab, 5, A, B` has the table Tab and ID 5. Both list the frames A and B. Statements
// with too few words are dropped without a warning.
void Reader::read_event_statement() {
  if (!at(pos_)->is_word()) return;
  ParsedLdfEventFrame f;
  f.name = tokens_[pos_++].text;
  if (const auto* t = at(pos_); t && t->is_punct(':')) ++pos_;
  auto words = first_words(split_commas(take_statement()));
  if (words.empty()) return;
  if (auto id = parse_u64(words.front())) {
    // The older form: no collision-resolving table.
    f.id = static_cast<std::uint32_t>(*id);
    f.frames.assign(words.begin() + 1, words.end());
  } else {
    if (words.size() < 2) return;
    f.collision_table = words.front();
    f.id = static_cast<std::uint32_t>(parse_u64(words[1]).value_or(0));
    f.frames.assign(words.begin() + 2, words.end());
  }
  out_.event_triggered_frames.push_back(std::move(f));
}

void Reader::read_schedule_statement() {
  if (!at(pos_)->is_word()) return;
  if (!word_then('{')) {
    take_statement();
    return;
  }
  ParsedLdfScheduleTable table;
  table.name = tokens_[pos_].text;
  pos_ += 2;
  // An entry is a command, optional braced arguments and a delay. `Cmd { 1, 2 } delay 5 ms` gives
  // the arguments 1 and 2 and a delay of 5; the separate `ms` token is not looked at.
  read_block_statements([&](std::span<const LdfToken> stmt) {
    ParsedLdfScheduleEntry entry;
    bool ok = false;
    std::size_t i = 0;
    if (!stmt.empty() && stmt[0].is_word()) {
      entry.command = stmt[0].text;
      i = 1;
      if (i < stmt.size() && stmt[i].is_punct('{')) {
        ++i;
        while (i < stmt.size() && !stmt[i].is_punct('}')) {
          if (stmt[i].kind != LdfToken::Kind::Punct) entry.arguments.push_back(stmt[i].text);
          ++i;
        }
        if (i < stmt.size()) ++i;  // the "}"
      }
      // Testing i + 1 covers both tokens read here. An entry without a readable delay stays marked
      // as bad and is left out of the table.
      if (i + 1 < stmt.size() && stmt[i].is_word() && stmt[i].text == "delay" && stmt[i + 1].is_word()) {
        if (auto d = parse_quantity(stmt[i + 1].text)) {
          entry.delay = *d;
          ok = true;
        }
      }
    }
    if (ok) {
      table.entries.push_back(std::move(entry));
    } else {
      out_.warnings.push_back(quoted_name("bad entry in schedule table", table.name));
    }
  });
  // The table is stored even if some or all of its entries were rejected.
  out_.schedule_tables.push_back(std::move(table));
}

void Reader::read_encoding_statement() {
  if (!at(pos_)->is_word()) return;
  if (!word_then('{')) {
    take_statement();
    return;
  }
  ParsedLdfEncodingType enc;
  enc.name = tokens_[pos_].text;
  pos_ += 2;
  read_block_statements([&](std::span<const LdfToken> statement) {
    auto groups = split_commas(statement);
    const auto* kind = first_word(groups[0]);
    std::optional<ParsedLdfEncodingValue> value;
    if (kind && *kind == "logical_value") {
      if (groups.size() >= 2) {
        if (auto v = group_u64(groups[1])) {
          LdfLogicalValue lv{*v, std::nullopt};
          // The text is optional: if the third group is missing or not quoted, the logical value
          // is kept without it.
          if (groups.size() >= 3 && !groups[2].empty() && groups[2].front().kind == LdfToken::Kind::Quoted) {
            lv.text = groups[2].front().text;
          }
          value = lv;
        }
      }
    } else if (kind && *kind == "physical_value") {
      if (groups.size() >= 5) {
        // Group 0 is the keyword, so number k sits in group k + 1. `physical_value, 0, 254, 0.5,
        // -40, "degC"` gives the four numbers 0, 254, 0.5 and -40 with degC as the unit. All four
        // must parse; the unit may be absent.
        std::optional<double> nums[4];
        for (int k = 0; k < 4; ++k) {
          if (const auto* w = first_word(groups[k + 1])) nums[k] = parse_plain_number(*w);
        }
        if (nums[0] && nums[1] && nums[2] && nums[3]) {
          LdfPhysicalValue pv{*nums[0], *nums[1], *nums[2], *nums[3], std::nullopt};
          if (groups.size() > 5 && !groups[5].empty() && groups[5].front().kind == LdfToken::Kind::Quoted) {
            pv.unit = groups[5].front().text;
          }
          value = pv;
        }
      }
    } else if (kind && *kind == "bcd_value") {
      value = LdfBcdValue{};
    } else if (kind && *kind == "ascii_value") {
      value = LdfAsciiValue{};
    }
    // A bad value costs only itself: the encoding type keeps its other values and is stored below
    // even when empty.
    if (value) {
      enc.values.push_back(std::move(*value));
    } else {
      out_.warnings.push_back(quoted_name("bad value in encoding type", enc.name));
    }
  });
  out_.encoding_types.push_back(std::move(enc));
}

}  // namespace dbc::ldf::statements
