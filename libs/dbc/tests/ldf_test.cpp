/*
 * Tests the LDF parser from single tokens up to whole files. tokenize splits text into words,
 * quoted texts and punctuation, parse_u64 reads the numbers, and parse_ldf builds a ParsedLdf from
 * the sections it knows. The parser is tolerant: a missing header or an unclosed section fails the
 * whole parse, while a bad statement costs just itself and mostly leaves a warning. Many tests
 * therefore compare the exact warning list as well as the data, which also shows that reading
 * resumed at the right place.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbc/ldf.hpp"

namespace {

using namespace dbc::ldf;
using dbc::ldf::tokens::parse_ldf;
using dbc::ldf::tokens::tokenize;
using dbc::ldf::statements::parse_u64;

// parse_ldf rejects text without this word, so the tests of single sections put it in front of
// their body.
const char* const kHeader = "LIN_description_file;\n";

// A failed parse is recorded with its error text and gives an empty ParsedLdf, so the caller's
// later checks still run on a valid object.
ParsedLdf parse_ok(const std::string& body) {
  auto r = parse_ldf(kHeader + body);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? *r : ParsedLdf{};
}

// Writes the tokens as one line, with W for a word, Q for quoted text and P for punctuation, so
// that a wrong kind shows up as clearly as a wrong text. For example, a, becomes W[a]P[,].
std::string token_texts(const std::vector<LdfToken>& toks) {
  std::string out;
  for (const auto& t : toks) {
    out += t.kind == LdfToken::Kind::Word ? "W" : t.kind == LdfToken::Kind::Quoted ? "Q" : "P";
    out += "[" + t.text + "]";
  }
  return out;
}

TEST(LdfTokens, Table) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"a,b:c;d=e{f}", "W[a]P[,]W[b]P[:]W[c]P[;]W[d]P[=]W[e]P[{]W[f]P[}]"},
      {"x // comment\ny", "W[x]W[y]"},
      {"x // comment without end", "W[x]"},
      {"x /* block */ y", "W[x]W[y]"},
      {"x /* never closed ; y", "W[x]"},
      {"a//b", "W[a]"},
      {"a/*b*/c", "W[a]W[c]"},
      {"\"quoted ; text\" w", "Q[quoted ; text]W[w]"},
      {"\"open to the end", "Q[open to the end]"},
      {"19.2kbps\"x\"", "W[19.2kbps]Q[x]"},
      {"a\vb c", "W[a\vb]W[c]"},
      {"a/b", "W[a/b]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token_texts(tokenize(c.text)), c.tokens) << c.text;
  }
}

TEST(LdfNumbers, ParseU64) {
  // The whole text must be a number, so 12ms and 1.5 are refused. One plus sign may stand in front
  // or after 0x, and the prefix may be 0x or 0X. The largest value is 2^64 - 1; one more gives
  // nullopt instead of wrapping to 0.
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"0x22", 0x22},
      {"0XfF", 0xFF},
      {"0x+1F", 0x1F},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0x", std::nullopt},
      {"x22", std::nullopt},
      {"12ms", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u64(c.text), c.value) << c.text;
}

TEST(LdfWholeFile, Failures) {
  // The header counts only as a plain word, not inside a comment or quotes. In the cut-off cases
  // the error reports how many sections were closed: five opened and four closed gives 4 of 5. In
  // the last case the unterminated comment hides the closing brace, which leaves 0 of 1.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "not an LDF: no LIN_description_file header"},
      {"// LIN_description_file\nNodes { }", "not an LDF: no LIN_description_file header"},
      {"/* LIN_description_file */", "not an LDF: no LIN_description_file header"},
      {"\"LIN_description_file\";", "not an LDF: no LIN_description_file header"},
      {"LIN_description_file; A { } B { } C { } D { } E { ",
       "the file ends inside a section (4 of 5 sections are closed): it looks cut off"},
      {"LIN_description_file; Nodes { Master: M, 5 ms; /* unterminated } ",
       "the file ends inside a section (0 of 1 sections are closed): it looks cut off"},
  };
  for (const auto& c : cases) {
    auto r = parse_ldf(c.text);
    // ASSERT stops here when the parse succeeds, because error() may be read only when there is an
    // error.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // The header may stand anywhere, and surplus "}" are accepted.
  EXPECT_TRUE(parse_ldf("Nodes { } } LIN_description_file").has_value());
}

TEST(LdfTopLevel, SpeedAndTexts) {
  // The number is kept as written and not scaled: 19200 stays 19200 and 19.2 kbps stays 19.2, with
  // or without a space before the unit. The last statement decides even when it is unreadable, so
  // fast clears the earlier 19.2.
  struct Case {
    std::string body;
    std::optional<double> speed;
  } cases[] = {
      {"LIN_speed = 19.2 kbps;", 19.2},
      {"LIN_speed = 19.2kbps;", 19.2},
      {"LIN_speed = 19200;", 19200.0},
      {"LIN_speed = 0x10;", 16.0},
      {"LIN_speed = 19.2; LIN_speed = fast;", std::nullopt},
      {"LIN_speed = ;", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.body).lin_speed, c.speed) << c.body;

  // A repeated statement replaces the earlier one, an unquoted word such as rev7 is accepted as
  // text, and an unknown assignment such as Other is passed over without a warning.
  auto p = parse_ok(
      "LIN_protocol_version = \"2.1\"; LIN_language_version = \"2.0\"; LIN_language_version = \"2.2\";"
      "LDF_file_revision = rev7; Channel_name = \"Body\"; Other = 1;");
  EXPECT_EQ(p.protocol_version, "2.1");
  EXPECT_EQ(p.language_version, "2.2");
  EXPECT_EQ(p.file_revision, "rev7");
  EXPECT_EQ(p.channel_name, "Body");
  EXPECT_TRUE(p.warnings.empty());
}

TEST(LdfTopLevel, UnexpectedStatementAndSectionNames) {
  auto r = parse_ldf(std::string(kHeader) + "stray words here; Node_attributes { N1 { a = 1; } } Nodes { } }");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->warnings.size(), 1u);
  // The near part quotes six tokens and so reaches beyond the bad statement. Only the statement up
  // to its semicolon is skipped, as Node_attributes is still recorded as a section below.
  EXPECT_EQ(r->warnings[0], "unexpected top-level statement: near `stray words here ; Node_attributes {`");
  EXPECT_EQ(r->section_names, (std::vector<std::string>{"Node_attributes", "Nodes"}));
}

TEST(LdfNodes, MasterAndSlaves) {
  auto p = parse_ok(
      "Nodes { Master: CEM, 5 ms, 0.1 ms; Slaves: S1, S2; Slaves: S3; Other: X; Bare word; }");
  EXPECT_EQ(p.master.name, "CEM");
  EXPECT_EQ(p.master.time_base, 5.0);
  EXPECT_EQ(p.master.jitter, 0.1);
  // Repeated Slaves statements add to one list. Unknown statements in this section are skipped
  // silently.
  EXPECT_EQ(p.slaves, (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_TRUE(p.warnings.empty());

  auto q = parse_ok("Nodes { Master: CEM, 5ms; Master: Other, fast; }");
  // A second Master replaces the whole first one: the unreadable time base becomes 0 and does not
  // keep the earlier 5.
  EXPECT_EQ(q.master.name, "Other");
  EXPECT_EQ(q.master.time_base, 0.0);
  EXPECT_EQ(q.master.jitter, 0.0);
}

TEST(LdfSignals, Table) {
  auto p = parse_ok(
      "Signals {\n"
      "  Speed: 16, 0, Master, S1, S2;\n"
      "  Arr: 24, {0, 0xFF, junk}, S1;\n"
      "  Big: 70000, 0;\n"
      "  Two: 8, 1 2, M;\n"
      "  Short: 8;\n"
      "  NoSize: x, 0, M;\n"
      "  = 3;\n"
      "}\n"
      "Diagnostic_signals { MasterReqB0: 8, 0; }");
  // Speed, Arr and Big remain. Two has two words where one initial value belongs, Short has no
  // initial value and NoSize has no numeric size.
  ASSERT_EQ(p.signals.size(), 3u);
  EXPECT_EQ(p.signals[0].name, "Speed");
  EXPECT_EQ(p.signals[0].size, 16);
  EXPECT_EQ(p.signals[0].publisher, "Master");
  EXPECT_EQ(p.signals[0].subscribers, (std::vector<std::string>{"S1", "S2"}));
  // std::get throws when the variant holds the other alternative, so this also proves that 0 was
  // stored as a single number and the braced form as a list. The word junk is left out of that
  // list.
  EXPECT_EQ(std::get<std::uint64_t>(p.signals[0].initial_value), 0u);
  EXPECT_EQ(std::get<std::vector<std::uint64_t>>(p.signals[1].initial_value),
            (std::vector<std::uint64_t>{0, 255}));
  // 70000 is limited to the largest 16-bit value.
  EXPECT_EQ(p.signals[2].size, 65535);
  EXPECT_EQ(p.signals[2].publisher, "");
  ASSERT_EQ(p.diagnostic_signals.size(), 1u);
  EXPECT_EQ(p.diagnostic_signals[0].name, "MasterReqB0");
  // A signal is named in its warning when it has a name; otherwise the warning quotes the next six
  // tokens.
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"bad signal `Two`", "bad signal `Short`", "bad signal `NoSize`",
                                                  "bad signal: near `= 3 ; } Diagnostic_signals {`"}));
}

TEST(LdfFrames, HeaderForms) {
  auto p = parse_ok(
      "Frames {\n"
      "  F1: 0x22, Node1, 4 { Speed, 0; Temp, 16; }\n"
      "  F2: 0x22 { }\n"
      "  F3: 0x22;\n"
      "  F4: 5, Node1, 300 { }\n"
      "  F5: x22, Node1 { Lost, 0; }\n"
      "  F6: 7, N { NoOffset; , 3; Big, 70000; }\n"
      "}\n"
      "Diagnostic_frames { MasterReq: 0x3c { MasterReqB0, 0; } SlaveResp: 61, 8 { } }");
  // F5 is the one that is missing, since x22 is no number. Its body is skipped with it, so Lost is
  // not taken for a new frame. A frame without a body, like F3, is accepted.
  ASSERT_EQ(p.frames.size(), 5u);
  const auto& f1 = p.frames[0];
  EXPECT_EQ(f1.id, 34u);
  EXPECT_EQ(f1.publisher, "Node1");
  EXPECT_TRUE(f1.size_given);
  EXPECT_EQ(f1.size, 4);
  ASSERT_EQ(f1.signals.size(), 2u);
  EXPECT_EQ(f1.signals[1].signal, "Temp");
  EXPECT_EQ(f1.signals[1].offset, 16);
  EXPECT_FALSE(p.frames[1].publisher.has_value());
  EXPECT_FALSE(p.frames[1].size_given);
  EXPECT_EQ(p.frames[2].name, "F3");
  EXPECT_FALSE(p.frames[2].size_given);
  // The size is limited to 255, the largest 8-bit value, so 300 does not wrap to 44.
  EXPECT_EQ(p.frames[3].size, 255);
  EXPECT_EQ(p.frames[4].name, "F6");
  // Just Big survives in F6, with its offset limited to 65535. The entry without an offset and the
  // entry without a name each cost one warning, not the frame.
  ASSERT_EQ(p.frames[4].signals.size(), 1u);
  EXPECT_EQ(p.frames[4].signals[0].offset, 65535);
  ASSERT_EQ(p.diagnostic_frames.size(), 2u);
  EXPECT_EQ(p.diagnostic_frames[0].id, 0x3Cu);
  EXPECT_FALSE(p.diagnostic_frames[0].publisher.has_value());
  // SlaveResp has a number straight after its ID, in the place where a publisher may stand, and it
  // is read as the size.
  EXPECT_EQ(p.diagnostic_frames[1].size, 8);
  EXPECT_TRUE(p.diagnostic_frames[1].size_given);
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"frame `F5` has no valid ID", "bad signal entry in frame `F6`",
                                                  "bad signal entry in frame `F6`"}));
}

TEST(LdfFrames, BadFrameWarningNearTokens) {
  auto p = parse_ok("Frames { \"q\" x; }");
  // Quoted tokens get their quotes back in the near part, which is shorter than six tokens when
  // the input ends first.
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"bad frame: near `\"q\" x ; }`"}));
}

TEST(LdfFrames, WarningAtEndOfInputHasEmptyNearPart) {
  ParsedLdf out;
  std::vector<LdfToken> toks = tokenize("x");
  dbc::ldf::statements::Reader reader(toks, out);
  // Position 1 is just past the single token. The warning must then quote nothing instead of
  // reading beyond the list.
  reader.set_position(1);
  reader.add_warning("unparsed statement");
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"unparsed statement: near ``"}));
}

TEST(LdfEventAndSporadic, Forms) {
  auto p = parse_ok(
      "Sporadic_frames { SF: F1, F2; Empty; }\n"
      "Event_triggered_frames {\n"
      "  ETF: 0x10, F1, F2;\n"
      "  ETF2: CollTable, 0x11, F1;\n"
      "  ETF3 CollTable;\n"
      "  ETF4: Tab, x, F9;\n"
      "  ETF5;\n"
      "}");
  ASSERT_EQ(p.sporadic_frames.size(), 2u);
  EXPECT_EQ(p.sporadic_frames[0].frames, (std::vector<std::string>{"F1", "F2"}));
  // A sporadic frame without members is kept with an empty list.
  EXPECT_TRUE(p.sporadic_frames[1].frames.empty());
  // ETF3 and ETF5 are dropped without a warning, as the empty warning list at the end confirms.
  ASSERT_EQ(p.event_triggered_frames.size(), 3u);
  EXPECT_EQ(p.event_triggered_frames[0].id, 16u);
  EXPECT_FALSE(p.event_triggered_frames[0].collision_table.has_value());
  EXPECT_EQ(p.event_triggered_frames[0].frames, (std::vector<std::string>{"F1", "F2"}));
  // The first word after the colon is the ID when it is a number, as for ETF; otherwise it is the
  // collision table and the ID follows.
  EXPECT_EQ(p.event_triggered_frames[1].collision_table, "CollTable");
  EXPECT_EQ(p.event_triggered_frames[1].id, 0x11u);
  EXPECT_EQ(p.event_triggered_frames[1].frames, (std::vector<std::string>{"F1"}));
  EXPECT_EQ(p.event_triggered_frames[2].name, "ETF4");
  // An unreadable ID after the table name becomes 0 and the frame is kept, unlike an ordinary
  // frame, which is dropped.
  EXPECT_EQ(p.event_triggered_frames[2].id, 0u);
  EXPECT_TRUE(p.warnings.empty());
}

TEST(LdfSchedule, Entries) {
  auto p = parse_ok(
      "Schedule_tables {\n"
      "  T1 {\n"
      "    MasterReq delay 10 ms;\n"
      "    AssignNAD { Node1 } delay 5.5 ms;\n"
      "    F1 delay 20ms;\n"
      "    AssignFrameId { N, \"x\", 2 } delay 1 ms;\n"
      "    F1 delay;\n"
      "    F2 wait 10 ms;\n"
      "  }\n"
      "  Empty { }\n"
      "  NoBrace;\n"
      "}");
  // A table may be empty, but NoBrace has no braces and creates no table; it adds no warning
  // either.
  ASSERT_EQ(p.schedule_tables.size(), 2u);
  const auto& e = p.schedule_tables[0].entries;
  // F1 delay without a time and F2 with wait instead of delay are the two bad entries behind the
  // warnings below. The four others stay in file order.
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].command, "MasterReq");
  EXPECT_TRUE(e[0].arguments.empty());
  EXPECT_EQ(e[0].delay, 10.0);
  EXPECT_EQ(e[1].arguments, (std::vector<std::string>{"Node1"}));
  EXPECT_EQ(e[1].delay, 5.5);
  EXPECT_EQ(e[2].delay, 20.0);
  // Arguments are kept as texts: the quotes are gone and the number 2 stays a string.
  EXPECT_EQ(e[3].arguments, (std::vector<std::string>{"N", "x", "2"}));
  EXPECT_TRUE(p.schedule_tables[1].entries.empty());
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"bad entry in schedule table `T1`", "bad entry in schedule table `T1`"}));
}

TEST(LdfEncodings, Values) {
  auto p = parse_ok(
      "Signal_encoding_types {\n"
      "  E1 {\n"
      "    logical_value, 0, \"Off\";\n"
      "    logical_value, 1;\n"
      "    physical_value, 0, 250, 0.5, -40, \"C\";\n"
      "    physical_value, 0, 250, 0.5;\n"
      "    physical_value, 0, 250, 2ms, 1;\n"
      "    physical_value, 1, 2, 3, 4;\n"
      "    bcd_value;\n"
      "    ascii_value, extra;\n"
      "    logical_value;\n"
      "    other_value, 1;\n"
      "  }\n"
      "  Empty { }\n"
      "}\n"
      "Signal_representation { E1: Speed, Temp; E2 Other; }");
  ASSERT_EQ(p.encoding_types.size(), 2u);
  const auto& v = p.encoding_types[0].values;
  // Six of the ten statements are accepted. The four refused are the physical_value without an
  // offset, the one with scale 2ms, the logical_value without a number and the unknown
  // other_value.
  ASSERT_EQ(v.size(), 6u);
  // std::get also checks the kind of value here, since it throws on a different alternative.
  auto l0 = std::get<LdfLogicalValue>(v[0]);
  EXPECT_EQ(l0.value, 0u);
  EXPECT_EQ(l0.text, "Off");
  EXPECT_FALSE(std::get<LdfLogicalValue>(v[1]).text.has_value());
  auto ph = std::get<LdfPhysicalValue>(v[2]);
  EXPECT_EQ(ph.minimum, 0.0);
  EXPECT_EQ(ph.maximum, 250.0);
  EXPECT_EQ(ph.scale, 0.5);
  EXPECT_EQ(ph.offset, -40.0);
  EXPECT_EQ(ph.unit, "C");
  EXPECT_FALSE(std::get<LdfPhysicalValue>(v[3]).unit.has_value());
  EXPECT_TRUE(std::holds_alternative<LdfBcdValue>(v[4]));
  // The surplus word after ascii_value does not make it invalid.
  EXPECT_TRUE(std::holds_alternative<LdfAsciiValue>(v[5]));
  EXPECT_EQ(p.warnings, (std::vector<std::string>(4, "bad value in encoding type `E1`")));
  ASSERT_EQ(p.representations.size(), 2u);
  EXPECT_EQ(p.representations[0].signals, (std::vector<std::string>{"Speed", "Temp"}));
  // The missing colon after E2 is tolerated.
  EXPECT_EQ(p.representations[1].encoding, "E2");
}

TEST(LdfSections, UnparsedStatementAndUnknownSections) {
  auto p = parse_ok("Signals { \"q\" : 8, 0; } Schedule_tables { \"x\" } Node_attributes { A { B { } } }");
  // The quoted name is refused in both sections, but Signals and Schedule_tables word the warning
  // differently. The second near part runs on into the next section, which is still found.
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"bad signal: near `\"q\" : 8 , 0 ;`",
                                                  "unparsed statement: near `\"x\" } Node_attributes { A {`"}));
  // Node_attributes is skipped with its nested braces and without a warning, yet its name is
  // recorded.
  EXPECT_EQ(p.section_names, (std::vector<std::string>{"Signals", "Schedule_tables", "Node_attributes"}));
}

TEST(LdfDecoding, Encodings) {
  // A degree sign in Windows-1252.
  auto p = parse_ldf("LIN_description_file; Channel_name = \"\xB0" "C\";");
  ASSERT_TRUE(p);
  // A lone B0 byte is not valid UTF-8, so it is read as Windows-1252 and stored as the UTF-8 bytes
  // C2 B0. The literals are split before "C" because C is a hex digit and would otherwise become
  // part of the escape.
  EXPECT_EQ(p->channel_name, "\xC2\xB0" "C");
  // UTF-16 little-endian with its mark.
  std::string u16 = "\xFF\xFE";
  // Every character here is ASCII, so its UTF-16 little-endian form is the character followed by a
  // zero byte. The text then contains zeros and must be passed as a std::string, which knows its
  // length.
  for (char c : std::string("LIN_description_file; Channel_name = \"K\";")) {
    u16 += c;
    u16 += '\0';
  }
  auto q = parse_ldf(u16);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->channel_name, "K");
}

}  // namespace
