/*
 * Feeds small DBC texts to the parser and checks the resulting model, its warnings and its error
 * texts. Tests of readable input go through parse_ok, which reports a failed parse and hands back
 * an empty model; tests of failures compare the text from parse_error. The encoding tests call
 * parse_bytes with raw bytes instead. Throughout, a line that does not fit its form is left out,
 * while certain bad numbers in a well-formed line end the whole parse. The last test runs four
 * parses side by side.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dbc/parser.hpp"
#include "parse_helpers.hpp"

using dbc_test::parse_error;
using dbc_test::parse_ok;
using dbc_test::signal_named;

namespace {

std::vector<std::string> node_names(const dbc::net::ParsedDbc& p) {
  std::vector<std::string> out;
  for (const auto& n : p.nodes) out.push_back(n.name);
  return out;
}

TEST(Parser, EmptyFile) {
  auto p = parse_ok("");
  EXPECT_TRUE(p.nodes.empty());
  EXPECT_TRUE(p.messages.empty());
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_EQ(p.bus_type, 1);
}

TEST(Parser, MessageLineForms) {
  struct Case {
    const char* line;
    bool read;
  };
  // A line that does not fit the form is not a failure: parse_ok still succeeds and the message is
  // absent. BO_ needs white space after it and the name needs a colon, while blanks before the
  // colon or at either end of the line do no harm.
  const Case cases[] = {
      {"BO_ 100 Engine: 8 ECU1", true},
      {"BO_ 100 Engine : 8 ECU1", true},
      {"   BO_ 100 Engine: 8 ECU1  ", true},
      {"BO_100 Engine: 8 ECU1", false},
      {"BO_ 100 Engine 8 ECU1", false},
  };
  for (const auto& c : cases) {
    auto p = parse_ok(c.line);
    ASSERT_EQ(p.messages.size(), c.read ? 1u : 0u) << c.line;
    if (!c.read) continue;
    const auto& m = p.messages[0];
    EXPECT_EQ(m.name, "Engine");
    EXPECT_EQ(m.id, 100u);
    EXPECT_EQ(m.dlc, 8);
    EXPECT_EQ(m.transmitter, "ECU1");
    EXPECT_EQ(m.frame_format, 0);
    EXPECT_FALSE(m.comment.has_value());
  }
}

TEST(Parser, FailuresOfNumberFields) {
  struct Case {
    std::string text;
    std::string error;
  };
  // These lines have the right shape, but one number in them cannot be used, and that ends the
  // whole parse with an error quoting it. 4294967296 is one more than an unsigned 32-bit ID can
  // hold. The signal pattern accepts a run of digits, signs, dots and e, so 1-2 and 1e get past it
  // and are refused at conversion.
  const Case cases[] = {
      {"BO_ 100 M: 300 E", "invalid DBC: DLC: \"300\""},
      {"BO_ 4294967296 M: 8 E", "invalid DBC: message ID: \"4294967296\""},
      {"BO_ 1 M: 8 E\n SG_ S : 70000|8@1+ (1,0) [0|1] \"\" E", "invalid DBC: start bit: \"70000\""},
      {"BO_ 1 M: 8 E\n SG_ S : 0|8@1+ (1-2,0) [0|1] \"\" E", "invalid DBC: number: \"1-2\""},
      {"BO_ 1 M: 8 E\n SG_ S : 0|8@1+ (1,0) [0|1e] \"\" E", "invalid DBC: number: \"1e\""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(Parser, SignalFields) {
  auto p = parse_ok(
      "BO_ 100 M: 8 E\n"
      " SG_ S m3 : 8|8@0- (0.5,-10) [-10|117.5] \"km/h\" ECU1,ECU2 ECU3\n"
      " SG_ Long : 0|300@1+ (1,0) [0|1] \"\" E\n");
  const auto* s = signal_named(p, "M", "S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->multiplexer, "m3");
  EXPECT_EQ(s->start_bit, 8);
  EXPECT_EQ(s->bit_length, 8);
  // The digit after @ is taken over as the byte order, and the sign behind it gives the value
  // type: minus is 1, plus is 0, as the second signal shows.
  EXPECT_EQ(s->byte_order, 0);
  EXPECT_EQ(s->value_type, 1);
  EXPECT_EQ(s->factor, 0.5);
  EXPECT_EQ(s->offset, -10);
  EXPECT_EQ(s->minimum, -10);
  EXPECT_EQ(s->maximum, 117.5);
  EXPECT_EQ(s->unit, "km/h");
  EXPECT_EQ(s->receivers, (std::vector<std::string>{"ECU1", "ECU2", "ECU3"}));
  const auto* l = signal_named(p, "M", "Long");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->bit_length, 8);  // a length beyond 255 falls back to 8
  EXPECT_EQ(l->byte_order, 1);
  EXPECT_EQ(l->value_type, 0);
}

TEST(Parser, SignalsBelongToTheLastGoodMessage) {
  // The CM_ line does not end message 1, so the signals after it still belong there. S1 appears
  // twice: the later line replaces the fields but keeps the first place, ahead of S2. The word
  // eight makes message 2 unreadable, which must also end message 1, or Lost would be filed under
  // A.
  auto p = parse_ok(
      " SG_ Orphan : 0|8@1+ (1,0) [0|1] \"\" E\n"
      "BO_ 1 A: 8 E\n"
      "CM_ BO_ 1 \"c\";\n"
      " SG_ S1 : 0|8@1+ (1,0) [0|1] \"\" E\n"
      " SG_ S2 : 8|8@1+ (1,0) [0|1] \"\" E\n"
      " SG_ S1 : 16|4@1+ (1,0) [0|1] \"\" E\n"
      // A message line that cannot be read: its signals are dropped, not
      // filed under message 1.
      "BO_ 2 B: eight E\n"
      " SG_ Lost : 0|8@1+ (1,0) [0|1] \"\" E\n"
      "BO_ 3 C: 8 E\n"
      " SG_ Kept : 0|8@1+ (1,0) [0|1] \"\" E\n");
  ASSERT_EQ(p.messages.size(), 2u);
  ASSERT_EQ(p.messages[0].signals.size(), 2u);
  EXPECT_EQ(p.messages[0].signals[0].name, "S1");
  EXPECT_EQ(p.messages[0].signals[0].start_bit, 16);  // second line's fields, first line's place
  EXPECT_EQ(p.messages[0].signals[1].name, "S2");
  ASSERT_EQ(p.messages[1].signals.size(), 1u);
  EXPECT_EQ(p.messages[1].signals[0].name, "Kept");
}

// A message line that does not read is named like each of its signals, so
// that a user sees which message vanished, not only its signals.
TEST(Parser, AMessageLineThatDoesNotReadIsNamed) {
  auto p = parse_ok(
      "BO_ 1 NoColon 8 E\n"
      " SG_ Lost : 0|8@1+ (1,0) [0|1] \"\" E\n"
      "BO_ 3 C: 8 E\n");
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.warnings,
            (std::vector<std::string>{
                "Line 1: the message could not be read; it was not imported: BO_ 1 NoColon 8 E",
                "Line 2: the signal has no message to belong to; it was not imported: SG_ Lost : 0|8@1+ (1,0) [0|1] "
                "\"\" E"}));
}

// A signal line with a receiver list of megabytes reads like a short one,
// however the list is written.
TEST(Parser, HugeReceiverListsRead) {
  struct Case {
    const char* what;
    std::string separator;
    std::string tail;
    std::string unit;
  };
  // In the last case the unit itself holds a quotation mark, so the first mark after the opening
  // one must not end it.
  const std::vector<Case> cases = {
      {"commas", ",", "", "km/h"},
      {"spaces and a trailing blank", " ", "  ", ""},
      {"a quote inside the unit", ",", "", "a\"b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "BO_ 1 M: 8 E\n SG_ S : 0|8@1+ (0.5,1) [0|100] \"" + c.unit + "\" R0";
    for (int i = 1; i < 300000; ++i) text += c.separator + "R" + std::to_string(i);
    text += c.tail + "\n SG_ T : 8|8@1+ (1,0) [0|1] \"\" E\n";
    auto p = parse_ok(text);
    const auto* s = signal_named(p, "M", "S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->unit, c.unit);
    EXPECT_EQ(s->factor, 0.5);
    ASSERT_EQ(s->receivers.size(), 300000u);
    EXPECT_EQ(s->receivers.front(), "R0");
    EXPECT_EQ(s->receivers.back(), "R299999");
    // The signal on the next line shows that reading carries on after the long one.
    EXPECT_NE(signal_named(p, "M", "T"), nullptr);
  }
}

TEST(Parser, RepeatedMessageNumber) {
  // The second line with ID 100 takes over the first one's place in the list, ahead of Other, but
  // none of its content: the old comment and signal are gone. The warning gives the ID in
  // hexadecimal, 100 being 0x64.
  auto p = parse_ok(
      "BO_ 100 First: 8 E\n"
      " SG_ Old : 0|8@1+ (1,0) [0|1] \"\" E\n"
      "CM_ BO_ 100 \"old comment\";\n"
      "BO_ 200 Other: 8 E\n"
      "BO_ 100 Second: 4 F\n"
      " SG_ New : 0|8@1+ (1,0) [0|1] \"\" E\n");
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].name, "Second");
  EXPECT_EQ(p.messages[0].dlc, 4);
  EXPECT_FALSE(p.messages[0].comment.has_value());
  ASSERT_EQ(p.messages[0].signals.size(), 1u);
  EXPECT_EQ(p.messages[0].signals[0].name, "New");
  EXPECT_EQ(p.messages[1].name, "Other");
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0], "Message Second repeats the ID of First (0x64); only Second is kept.");
}

TEST(Parser, Nodes) {
  struct Case {
    const char* line;
    std::vector<std::string> nodes;
  };
  // Names are split at single blanks, so two blanks in a row yield an empty name between them,
  // while a tab stays part of the name. A repeated name is listed once, at its first place.
  const Case cases[] = {
      {"BU_: A B A", {"A", "B"}},
      {"BU_: A  B", {"A", "", "B"}},
      {"   BU_: A  B", {"A", "", "B"}},
      {"BU_: A\tB", {"A\tB"}},
      {"BU_: A B ", {"A", "B"}},  // trailing white space names no node
      {"BU_:", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(node_names(parse_ok(c.line)), c.nodes) << c.line;
}

TEST(Parser, Comments) {
  auto p = parse_ok(
      "BU_: N1\n"
      "BO_ 100 M: 8 N1\n"
      " SG_ S : 0|8@1+ (1,0) [0|1] \"\" N1\n"
      "CM_ SG_ 100 S \"signal \"quoted\" note\";\n"
      "CM_ BO_ 100 \"first line\n"
      "BO_ 7 Fake: 8 X\" second line\";\n"
      "CM_ BU_ N1 \"node\";\n"
      "CM_ BO_ 999 \"nobody\";\n"
      "CM_ \"network comment\";\n");
  ASSERT_EQ(p.nodes.size(), 1u);
  EXPECT_EQ(p.nodes[0].comment, "node");
  // A comment that continues on later lines keeps all of them, and none of
  // them is read as a statement.
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].comment, "first line\nBO_ 7 Fake: 8 X\" second line");
  const auto* s = signal_named(p, "M", "S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->comment, "signal \"quoted\" note");
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            "Line 8: the comment names a message that does not exist; it was not imported: "
                            "CM_ BO_ 999 \"nobody\";"}));
}

TEST(Parser, SignalValueType) {
  struct Case {
    const char* line;
    int value_type;
  };
  // with_signal declares S with a plus sign, so its value type starts at 0. Code 1 turns that into
  // 2 and code 2 into 3; code 3, another message ID or a name differing in case leaves it at 0.
  const Case cases[] = {
      {"SIG_VALTYPE_ 100 S : 1;", 2}, {"SIG_VALTYPE_ 100 S : 2;", 3}, {"SIG_VALTYPE_ 100 S : 0;", 0},
      {"SIG_VALTYPE_ 100 S : 3;", 0}, {"SIG_VALTYPE_ 101 S : 2;", 0}, {"SIG_VALTYPE_ 100 s : 2;", 0},
  };
  for (const auto& c : cases) {
    auto p = parse_ok(dbc_test::with_signal(c.line));
    const auto* s = signal_named(p, "M", "S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value_type, c.value_type) << c.line;
  }
}

TEST(Parser, LineBreaks) {
  // A lone carriage return ends a line as well, and empty lines do not part a signal from its
  // message.
  for (const char* text : {"BO_ 1 A: 8 E\r\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" E\r\n",
                           "BO_ 1 A: 8 E\r SG_ S : 0|8@1+ (1,0) [0|1] \"\" E",
                           "BO_ 1 A: 8 E\n\r\n\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" E\n"}) {
    auto p = parse_ok(text);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].signals.size(), 1u);
  }
}

TEST(Parser, SkippedAndUnknownLines) {
  // The keywords under NS_ and the names BO_TX_BU_ and SG_MUL_VAL_ resemble statements the parser
  // reads, yet they must neither fail the parse nor add a message.
  auto p = parse_ok(
      "VERSION \"1\"\n"
      "NS_ :\n"
      "\tCM_\n"
      "\tBA_DEF_\n"
      "BS_ :\n"
      "BO_TX_BU_ 100 : A,B;\n"
      "SG_MUL_VAL_ 100 S M 1-1;\n"
      "BO_ 100 M: 8 E\n");
  EXPECT_EQ(p.messages.size(), 1u);
}

TEST(ParseBytes, Encodings) {
  const std::string body = "BO_ 1 M: 8 Caf\xC3\xA9";
  struct Case {
    std::string bytes;
    std::string transmitter;
  };
  // Writes a byte order mark, then pairs each character with a zero byte, behind it for little
  // endian and before it for big endian. This is right for ASCII only, where the upper half of the
  // code unit is zero.
  auto utf16 = [](std::string_view ascii, bool le) {
    std::string out = le ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
    for (char c : ascii) {
      if (le) {
        out.push_back(c);
        out.push_back('\0');
      } else {
        out.push_back('\0');
        out.push_back(c);
      }
    }
    return out;
  };
  const Case cases[] = {
      {body, "Caf\xC3\xA9"},
      {"\xEF\xBB\xBF" + body, "Caf\xC3\xA9"},
      {utf16("BO_ 1 M: 8 Motor", true), "Motor"},
      {utf16("BO_ 1 M: 8 Motor", false) + "X", "Motor"},  // odd trailing byte dropped
  };
  for (const auto& c : cases) {
    auto r = dbc::parser::parse_bytes(c.bytes);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->messages.size(), 1u);
    EXPECT_EQ(r->messages[0].transmitter, c.transmitter);
  }
}

TEST(ParseBytes, Windows1252WhenNotUtf8) {
  // 0x80 is the euro sign, 0x81 an unassigned byte kept as its control code
  // point, 0xE9 é.
  auto r = dbc::parser::parse_bytes(std::string("BO_ 1 M: 8 E\nCM_ BO_ 1 \"\x80 \x81 \xE9\";"));
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->messages.size(), 1u);
  // A lone 0x80 is not valid UTF-8, so the input is taken as Windows-1252 and comes back as UTF-8:
  // 0xE9, for instance, becomes C3 A9.
  EXPECT_EQ(r->messages[0].comment, "\xE2\x82\xAC \xC2\x81 \xC3\xA9");
}

}  // namespace

namespace {

TEST(Parser, ParsesOnSeveralThreadsAtOnce) {
  // The compiled patterns are shared; each parse has its own state.
  std::vector<std::string> texts;
  // Each text has its own ID range, 3000 to 3199 for t = 3, and carries its thread number as the
  // text of value 1, so data from another parse would show as a wrong marker.
  for (int t = 0; t < 4; ++t) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      text += "BO_ " + std::to_string(t * 1000 + i) + " M" + std::to_string(i) + ": 8 E\n";
      text += " SG_ S : 0|8@1+ (1,0) [0|1] \"\" E\n";
      text += "VAL_ " + std::to_string(t * 1000 + i) + " S 0 \"a\" 1 \"" + std::to_string(t) + "\";\n";
    }
    texts.push_back(text);
  }
  // Sized before the threads start, so that each thread writes only its own element and needs no
  // lock.
  std::vector<std::size_t> with_thread_marker(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      auto r = dbc::parser::parse_text(texts[t]);
      // A failed parse leaves its count at 0, which the comparison after the joins reports.
      if (!r) return;
      for (const auto& m : r->messages) {
        const auto& d = m.signals.at(0).value_descriptions;
        if (d && d->size() == 2 && (*d)[1].text == std::to_string(t)) ++with_thread_marker[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(with_thread_marker, (std::vector<std::size_t>(4, 200)));
}

}  // namespace
