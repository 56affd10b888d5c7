/*
 * Covers value descriptions, attribute lines, environment variables and the joining of comment
 * text. The value tests go through lists_of, which parses the given lines behind a fixed message
 * and signal and copies the signal's two lists into plain pairs that compare in one step. The
 * attribute and environment variable tests also call the line readers directly on a DbcParseState,
 * where what one line stores is there for the next. The plain reading of value lines is also held
 * against the reading by patterns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "dbc/attrs.hpp"
#include "dbc/parser.hpp"
#include "parse_helpers.hpp"
#include "regex.hpp"

using dbc_test::parse_error;
using dbc_test::parse_ok;
using dbc_test::signal_named;

namespace {

using Descriptions = std::vector<std::pair<double, std::string>>;
using Numeric = std::vector<std::pair<double, double>>;

// No list at all and an empty list are different results, hence the optionals.
struct ValueLists {
  std::optional<Descriptions> descriptions;
  std::optional<Numeric> numeric;
};

// The lines land behind message 100 M and its signal S, so a value line has to name 100 and S to
// show up in the result. If the signal is missing, both lists are absent.
ValueLists lists_of(const std::string& lines) {
  auto p = parse_ok(dbc_test::with_signal(lines));
  const auto* s = signal_named(p, "M", "S");
  ValueLists out;
  if (s == nullptr) return out;
  if (s->value_descriptions) {
    out.descriptions.emplace();
    for (const auto& d : *s->value_descriptions) out.descriptions->emplace_back(d.key, d.text);
  }
  if (s->numeric_table) {
    out.numeric.emplace();
    for (const auto& e : *s->numeric_table) out.numeric->emplace_back(e.key, e.value);
  }
  return out;
}

TEST(ValueDescriptions, Table) {
  struct Case {
    std::string lines;
    std::optional<Descriptions> descriptions;
    std::optional<Numeric> numeric;
  };
  // Entries come out in ascending key order, and the first entry for a key wins. The numeric list
  // appears when the texts are numbers: 1.5 and 0.5 give {1, 0.5} and {2, 1.5}, while Off and On
  // give none. An exponent in a key is accepted but not applied, so 2e3 becomes key 2. A text
  // without quotation marks or an unknown table name leaves the signal without lists.
  const Case cases[] = {
      {"VAL_ 100 S 0 \"Off\" 1 \"On\" ;", Descriptions{{0, "Off"}, {1, "On"}}, std::nullopt},
      {"VAL_ 100 S 2 \"1.5\" 1 \"0.5\";", Descriptions{{1, "0.5"}, {2, "1.5"}}, Numeric{{1, 0.5}, {2, 1.5}}},
      {"VAL_ 100 S 1 \"a\" 1 \"b\";", Descriptions{{1, "a"}}, std::nullopt},
      {"VAL_ 100 S 2e3 \"x\";", Descriptions{{2, "x"}}, std::nullopt},
      {"VAL_ 100 S -1 \"minus\" .5 \"half\" +3 \"three\";",
       Descriptions{{-1, "minus"}, {0.5, "half"}, {3, "three"}}, std::nullopt},
      {"VAL_ 100 S 0 \"\" 1 \"with space\";", Descriptions{{0, ""}, {1, "with space"}}, std::nullopt},
      // not a value line for this signal
      {"VAL_ 101 S 0 \"Off\";", std::nullopt, std::nullopt},
      {"VAL_ 100 T 0 \"Off\";", std::nullopt, std::nullopt},
      {"VAL_ EnvVar 0 \"Off\";", std::nullopt, std::nullopt},
      {"VAL_ 100 S 0 Off;", std::nullopt, std::nullopt},
      // a table by name
      {"VAL_TABLE_ Onoff 0 \"Off\" 1 \"On\" ;\nVAL_ 100 S Onoff ;", Descriptions{{0, "Off"}, {1, "On"}},
       std::nullopt},
      {"VAL_TABLE_ Onoff 0 \"Off\" 1 \"On\" ;\nVAL_ 100 S Missing ;", std::nullopt, std::nullopt},
      // a later table replaces an earlier one of the same name
      {"VAL_TABLE_ T 0 \"a\";\nVAL_TABLE_ T 0 \"b\";\nVAL_ 100 S T;", Descriptions{{0, "b"}}, std::nullopt},
      // a later line replaces both lists
      {"VAL_ 100 S 0 \"1\";\nVAL_ 100 S 0 \"x\";", Descriptions{{0, "x"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = lists_of(c.lines);
    EXPECT_EQ(got.descriptions, c.descriptions) << c.lines;
    // In the last row the text 1 is numeric and the later x is not, so the replacement must also
    // clear the numeric list.
    EXPECT_EQ(got.numeric, c.numeric) << c.lines;
  }
}

TEST(ValueDescriptions, NegativeZeroIsItsOwnKey) {
  // 0 and -0 compare equal as doubles, yet both entries are kept, the negative one first. An
  // equality test could not tell them apart, so the sign bit is checked.
  auto got = lists_of("VAL_ 100 S 0 \"plus\" -0 \"minus\";");
  ASSERT_TRUE(got.descriptions.has_value());
  ASSERT_EQ(got.descriptions->size(), 2u);
  EXPECT_TRUE(std::signbit((*got.descriptions)[0].first));
  EXPECT_EQ((*got.descriptions)[0].second, "minus");
}

TEST(Attributes, DefinitionsDefaultsAndValues) {
  // The state is filled by hand the way the lookups need it: node_index maps a name to its
  // position in nodes, and signals sit in signal_maps under their message ID.
  dbc::net::DbcParseState state;
  state.nodes.push_back({"N1", {}, std::nullopt});
  state.node_index["N1"] = 0;
  state.messages.put(100, dbc::net::ParsedDbcMessage{});
  dbc::net::ParsedDbcSignal sig;
  sig.name = "S";
  state.signal_maps[100].put(sig);
  using dbc::parser::LineResult;
  using dbc::parser::attributes::read_attribute_line;
  struct Line {
    const char* text;
    LineResult result;
  };
  // The lines run in order on one state, so their sequence is part of the test. Handled does not
  // mean that something was defined: NoKind is handled and still leaves no definition.
  const Line lines[] = {
      {"BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\";", LineResult::Handled},
      {"BA_DEF_ \"IntOne\" INT 5;", LineResult::Handled},
      {"BA_DEF_ \"FloatNone\" FLOAT;", LineResult::Handled},
      {"BA_DEF_ SG_ \"Three\" 3 \"a\" \"b\";", LineResult::Handled},
      {"BA_DEF_ \"Str\" STRING;", LineResult::Handled},
      {"BA_DEF_ \"NoKind\";", LineResult::Handled},
      {"BA_DEF_DEF_ \"Early\" \"x\";", LineResult::Handled},
      {"BA_DEF_ \"Early\" INT 0 1;", LineResult::Handled},
      {"BA_DEF_DEF_ \"Str\" \"first\";", LineResult::Handled},
      {"BA_DEF_DEF_ \"Str\" \"second\";", LineResult::Handled},
      {"BA_ \"Period\" BO_ 100 \"50\";", LineResult::Handled},
      {"BA_ \"Period\" SG_ 100 S \"50\";", LineResult::Handled},
      {"BA_ \"Period\" BU_ N1 \"50\";", LineResult::Handled},
      {"BA_ \"Period\" BU_ Nobody \"50\";", LineResult::Handled},
      {"BA_ \"Period\" \"50\";", LineResult::Handled},
      {"BA_ \"Name\" \"a b\";", LineResult::Handled},
      {"BA_DEF_REL_ \"R\" INT 0 1;", LineResult::NotHandled},
      {"BA_;", LineResult::NotHandled},
  };
  for (const auto& l : lines) EXPECT_EQ(read_attribute_line(state, l.text), l.result) << l.text;

  const auto& defs = state.attribute_definitions;
  ASSERT_TRUE(defs.contains("VFrameFormat"));
  EXPECT_EQ(defs.at("VFrameFormat").kind, dbc::net::DbcAttributeKind::Enum);
  EXPECT_EQ(defs.at("VFrameFormat").enum_names, (std::vector<std::string>{"StandardCAN", "ExtendedCAN"}));
  // INT with a single number yields no definition, while INT 0 1 for Early does.
  EXPECT_FALSE(defs.contains("IntOne"));
  ASSERT_TRUE(defs.contains("FloatNone"));
  EXPECT_EQ(defs.at("FloatNone").kind, dbc::net::DbcAttributeKind::Float);
  EXPECT_FALSE(defs.at("FloatNone").default_value.has_value());
  EXPECT_EQ(defs.at("Three").kind, dbc::net::DbcAttributeKind::Enum);
  EXPECT_FALSE(defs.contains("NoKind"));
  // The default for Early came before its definition, so it is kept in attribute_defaults but not
  // attached to the definition. Str was defined first and has its default in both places; the
  // second default line changes neither.
  EXPECT_FALSE(defs.at("Early").default_value.has_value());
  EXPECT_EQ(defs.at("Str").default_value, "first");
  ASSERT_NE(state.attribute_defaults.find("Early"), nullptr);
  EXPECT_EQ(*state.attribute_defaults.find("Str"), "first");

  // Period has no definition, and its values are stored all the same. The one on the message keeps
  // its quotation marks, while those on the signal, the node and the network lose them.
  EXPECT_EQ(dbc::attrs::attribute_text(state.messages.find(100)->attributes, "Period"), "\"50\"");
  EXPECT_EQ(dbc::attrs::attribute_text(state.find_signal(100, "S")->attributes, "Period"), "50");
  EXPECT_EQ(dbc::attrs::attribute_text(state.nodes[0].attributes, "Period"), "50");
  EXPECT_EQ(dbc::attrs::attribute_text(state.network_attributes, "Period"), "50");
  EXPECT_EQ(dbc::attrs::attribute_text(state.network_attributes, "Name"), "a b");
}

TEST(EnvironmentVariables, AcceptedAndFailures) {
  struct Case {
    std::string line;
    std::string error;
  };
  // An empty error marks a line that does not stop the parse: the well-formed first one, and the
  // incomplete last one, which does not fit the form and so never reaches the number checks.
  const Case cases[] = {
      {"EV_ V: 0 [0|100] \"\" 0 1 DUMMY_NODE_VECTOR0 ECU1;", ""},
      {"EV_ V: 0 [0|100] \"\" 0 1 DUMMY_NODE_VECTORX ECU1;", "invalid DBC: env var access: \"DUMMY_NODE_VECTORX\""},
      {"EV_ V: 4294967296 [0|100] \"\" 0 1 DUMMY_NODE_VECTOR0 ECU1;", "invalid DBC: env var type: \"4294967296\""},
      {"EV_ V: 0 [0|1-2] \"\" 0 1 DUMMY_NODE_VECTOR0 ECU1;", "invalid DBC: env var number: \"1-2\""},
      {"EV_ V: 0 [0|1] \"\" 1e 1 DUMMY_NODE_VECTOR0 ECU1;", "invalid DBC: env var number: \"1e\""},
      {"EV_ V 0 incomplete;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.line), c.error) << c.line;

  dbc::net::DbcParseState state;
  ASSERT_TRUE(dbc::parser::attributes::read_env_var_line(
      state, "EV_ V: 1 [0|100] \"rpm\" 5 1 DUMMY_NODE_VECTOR8003 ECU1,ECU2;"));
  ASSERT_TRUE(state.environment_variables.contains("V"));
  const auto& ev = state.environment_variables.at("V");
  EXPECT_EQ(ev.unit, "rpm");
  EXPECT_EQ(ev.maximum, 100);
  EXPECT_EQ(ev.initial_value, 5);
  // The two flags do not exclude each other: this one line sets both.
  EXPECT_TRUE(ev.is_float);
  EXPECT_TRUE(ev.is_string);
  EXPECT_TRUE(ev.readable);
  EXPECT_TRUE(ev.writable);
  EXPECT_EQ(ev.access_nodes, (std::vector<std::string>{"ECU1", "ECU2"}));
  // attribute values reach a known environment variable
  EXPECT_EQ(dbc::parser::attributes::read_attribute_line(state, "BA_ \"Init\" EV_ V \"a\" b;"),
            dbc::parser::LineResult::Handled);
  EXPECT_EQ(dbc::attrs::attribute_text(state.environment_variables.at("V").attributes, "Init"), "a b");
}

TEST(CommentText, JoinsAndStrips) {
  // The number counts pieces from 1, so 4 starts at the piece with index 3, which holds the
  // opening quotation mark. The pieces are joined with blanks, then the outer marks and the
  // semicolon go while the marks around b stay. 7 lies past the six pieces and gives an empty
  // text.
  std::vector<std::string_view> pieces{"CM_", "BO_", "1", "\"a", "\"b\"", "c\";"};
  EXPECT_EQ(dbc::parser::messages::comment_text(pieces, 4), "a \"b\" c");
  EXPECT_EQ(dbc::parser::messages::comment_text(pieces, 7), "");
}

}  // namespace

namespace {

TEST(ValueDescriptions, LongDiagnosticTableReads) {
  // Trouble-code tables run to thousands of entries on one line.
  std::string line = "VAL_ 100 S";
  for (int i = 0; i < 20000; ++i) {
    const auto n = std::to_string(i);
    line.append(" ").append(n).append(" \"Trouble code ").append(n).append("\"");
  }
  line += " ;";
  // parse_ok inside lists_of reports a parse that ends in an error, so a pattern search giving up
  // on a line this long would show here.
  auto got = lists_of(line);
  ASSERT_TRUE(got.descriptions.has_value());
  ASSERT_EQ(got.descriptions->size(), 20000u);
  EXPECT_EQ(got.descriptions->back(), (std::pair<double, std::string>{19999, "Trouble code 19999"}));
}

}  // namespace

namespace {

TEST(ValueDescriptions, NamingATableAgainRereadsOnlyAfterAChange) {
  struct Case {
    std::string lines;
    Descriptions want;
  };
  // A table named again must give its current content, whatever happened in between. Rows two to
  // four change the signal's list, the table and the signal itself; a result left over from before
  // would show as b, as a, or as no list.
  const Case cases[] = {
      {"VAL_TABLE_ T 0 \"a\";\nVAL_ 100 S T;\nVAL_ 100 S T;", {{0, "a"}}},
      // a direct line in between, then the table again
      {"VAL_TABLE_ T 0 \"a\";\nVAL_ 100 S T;\nVAL_ 100 S 0 \"b\";\nVAL_ 100 S T;", {{0, "a"}}},
      // the table redefined under the same name
      {"VAL_TABLE_ T 0 \"a\";\nVAL_ 100 S T;\nVAL_TABLE_ T 0 \"c\";\nVAL_ 100 S T;", {{0, "c"}}},
      // the signal defined anew by a repeated message
      {"VAL_TABLE_ T 0 \"a\";\nVAL_ 100 S T;\nBO_ 100 M: 8 E\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" E\n"
       "VAL_ 100 S T;",
       {{0, "a"}}},
  };
  for (const auto& c : cases) {
    auto got = lists_of(c.lines);
    EXPECT_EQ(got.descriptions, c.want) << c.lines;
  }
}

}  // namespace

namespace {

TEST(ValueDescriptions, PlainLinesReadAsThePatternsReadThem) {
  // Plain value lines are read without the patterns; a no-break space before
  // the semicolon (white space to the patterns, not to the plain reader)
  // sends the same line through the patterns, which must agree.
  const std::string pairs[] = {
      " 0 \"Off\" 1 \"On\"",
      " 3 \"c\" 2 \"b\" 2 \"again\" -0 \"minus zero\" 0 \"zero\"",
      " +1.5 \"x\" -.25 \"y\" 5. \"z\" 2e3 \"exp\" 7E-1 \"exp2\"",
      " 1 \"0.5\" 2 \"1e3\" 3 \"-7\"",
      " 1 \"a;b\" 2 \"\" 3 \"with  spaces\"\t4\t\"tab\"",
      " 10 \"1\" 20 \"x\"",
      " 99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
      "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
      "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
      "999999 \"too big\"",
  };
  for (const auto& p : pairs) {
    // The two readings are compared with each other, not with a fixed list, so a change to one
    // reader has to be matched in the other.
    const auto plain = lists_of("VAL_ 100 S" + p + " ;");
    const auto patterns = lists_of("VAL_ 100 S" + p + " \xC2\xA0;");
    EXPECT_EQ(plain.descriptions, patterns.descriptions) << p;
    EXPECT_EQ(plain.numeric, patterns.numeric) << p;
  }
  // The value text kept for a later table reference is the pattern's too.
  for (const auto& p : pairs) {
    const std::string line = "VAL_ 100 S" + p + " ;";
    auto parsed = parse_ok(dbc_test::with_signal(line));
    auto match = dbc::regex::search(dbc::regex::PatternId::ValueText, line);
    // A search that finds nothing still converts to true, so the inner result is tested too before
    // its group is read.
    ASSERT_TRUE(match && *match);
    EXPECT_EQ(signal_named(parsed, "M", "S")->value_text, std::string((*match)->group(1))) << p;
  }
}

}  // namespace
