// Forms met in DBC files from the field that once lost or corrupted what the
// file says: one small fixture per fault, with what is read and the warnings
// the import shows.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "parse_helpers.hpp"

using dbc_test::parse_ok;
using dbc_test::signal_named;

namespace {

using dbc::net::ParsedDbc;

// One fixture: `dbc` is parsed, `read` checks the parsed result, and `fault` labels any failure.
// Rows share nothing but the constant text of kMessage, so they can be added or reordered freely.
struct Row {
  const char* fault;
  std::string dbc;
  std::function<void(const ParsedDbc&)> read;
  // The complete list expected, in order; an empty list demands that the import stays silent. A
  // quoted line loses its leading white space and is cut after 60 characters, with three dots
  // added: in the row with 100 x's, the statement's first 14 characters and 46 x's remain.
  std::vector<std::string> warnings;
};

std::vector<std::string> message_names(const ParsedDbc& p) {
  std::vector<std::string> out;
  for (const auto& m : p.messages) out.push_back(m.name);
  return out;
}

// The message name goes in front, as in "M.S", so a signal attached to the wrong message fails the
// comparison too.
std::vector<std::string> signal_names(const ParsedDbc& p) {
  std::vector<std::string> out;
  for (const auto& m : p.messages) {
    for (const auto& s : m.signals) out.push_back(m.name + "." + s.name);
  }
  return out;
}

std::vector<std::string> node_names(const ParsedDbc& p) {
  std::vector<std::string> out;
  for (const auto& n : p.nodes) out.push_back(n.name);
  return out;
}

// A missing signal, missing descriptions and an empty list all come back as an empty vector, so a
// row that expects nothing here does not tell the three apart. Entries keep the order in which the
// import stores them, which is what lets the sorting rows check it.
std::vector<std::pair<double, std::string>> descriptions(const ParsedDbc& p, const char* msg, const char* sig) {
  std::vector<std::pair<double, std::string>> out;
  const auto* s = signal_named(p, msg, sig);
  if (s == nullptr || !s->value_descriptions) return out;
  for (const auto& d : *s->value_descriptions) out.emplace_back(d.key, d.text);
  return out;
}

// One number per message, in the order the import lists them, so the expected vectors line up with
// the BO_ lines of the fixture.
std::vector<int> frame_formats(const ParsedDbc& p) {
  std::vector<int> out;
  for (const auto& m : p.messages) out.push_back(m.frame_format);
  return out;
}

// A message with one signal to hang statements on.
const std::string kMessage =
    "BO_ 100 M: 8 ECU1\n"
    " SG_ S : 0|8@1+ (1,0) [0|255] \"\" ECU2\n";

// The pieces one after the other (built by appending: concatenating string
// temporaries trips a false warning of the compiler).
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto p : pieces) out.append(p);
  return out;
}

// For 3 pairs this gives VAL_ 100 S 2 "Code 2" 1 "Code 1" 0 "Code 0" ; on a single line. Counting
// down means the import has to reorder all the keys, and the text repeats its key so that a
// mixed-up pair shows.
std::string long_descending_line(int pairs) {
  std::string line = "VAL_ 100 S";
  for (int k = pairs - 1; k >= 0; --k) {
    const auto n = std::to_string(k);
    line.append(" ").append(n).append(" \"Code ").append(n).append("\"");
  }
  return line + " ;\n";
}

TEST(FieldForms, EachFaultReadsWhatTheFileSays) {
  const Row rows[] = {
      {"a multi-line comment is read to its closing quote and none of its lines is a statement",
       cat({kMessage,
            "CM_ BO_ 100 \"first line\n"
            "BO_ 999 Phantom: 8 ECU\n"
            " SG_ Ghost : 0|8@1+ (1,0) [0|1] \"\" X\n"
            "BA_ \"GenMsgCycleTime\" BO_ 100 50;\n"
            "last line\";\n"
            "CM_ SG_ 100 S \"two\r\nlines\";\n"}),
       [](const ParsedDbc& p) {
         // The quoted text holds a message, a signal and an attribute line. Each of the first
         // three checks catches one of them being taken for a statement.
         EXPECT_EQ(message_names(p), std::vector<std::string>{"M"});
         EXPECT_EQ(signal_names(p), std::vector<std::string>{"M.S"});
         EXPECT_TRUE(p.messages[0].attributes.empty());
         EXPECT_EQ(p.messages[0].comment,
                   "first line\nBO_ 999 Phantom: 8 ECU\n SG_ Ghost : 0|8@1+ (1,0) [0|1] \"\" X\n"
                   "BA_ \"GenMsgCycleTime\" BO_ 100 50;\nlast line");
         // The CR LF inside the quotes comes out as a single line feed.
         EXPECT_EQ(signal_named(p, "M", "S")->comment, "two\nlines");
       },
       {}},
      {"escaped quotes in a comment are unescaped; text inside the quotes is kept as written",
       cat({kMessage,
            "CM_ SG_ 100 S \"say \\\"hi\\\"; then go \";\n"
            "CM_ BO_ 100 \"ends with \\\"\n"
            "quote\\\"\";\n"}),
       [](const ParsedDbc& p) {
         // Neither the escaped quote followed by a semicolon ends the comment, nor is the blank
         // before the closing quote trimmed.
         EXPECT_EQ(signal_named(p, "M", "S")->comment, "say \"hi\"; then go ");
         // The first line ends in an escaped quote, which must not pass for the closing one; the
         // text goes on to the next line.
         EXPECT_EQ(p.messages[0].comment, "ends with \"\nquote\"");
       },
       {}},
      {"inside a multi-line comment an escaped quote before a semicolon does not end it; quotes do",
       cat({kMessage,
            "CM_ SG_ 100 S \"Values:\n"
            "0 = \\\"off\\\";\n"
            "1 = \"on\"\";\n"
            "BO_ 200 Next: 8 ECU1\n"}),
       [](const ParsedDbc& p) {
         EXPECT_EQ(signal_named(p, "M", "S")->comment, "Values:\n0 = \"off\";\n1 = \"on\"");
         // Message Next proves that the comment ended at the right place and did not swallow the
         // statement after it.
         EXPECT_EQ(message_names(p), (std::vector<std::string>{"M", "Next"}));
       },
       {}},
      {"a comment without a closing quote keeps its first line and says so",
       cat({kMessage,
            "CM_ BO_ 100 \"never closed\n"
            "BO_ 200 Next: 8 ECU1\n"}),
       [](const ParsedDbc& p) {
         // With no closing quote to be found, reading resumes on the line after the comment's
         // first one. Taking the rest of the file as comment text would lose message Next.
         EXPECT_EQ(message_names(p), (std::vector<std::string>{"M", "Next"}));
         EXPECT_EQ(p.messages[0].comment, "never closed");
       },
       {"Line 3: the comment has no closing quote; only its first line was read: CM_ BO_ 100 \"never closed"}},
      {"a frame-format default never makes a standard identifier extended",
       "BA_DEF_DEF_ \"VFrameFormat\" \"ExtendedCAN_FD\";\n"
       "BO_ 1082 Standard: 8 E\n"
       "BO_ 2147484730 Extended: 8 E\n"
       "BO_ 1083 ByAttribute: 8 E\n"
       "BA_ \"VFrameFormat\" BO_ 1083 1;\n",
       [](const ParsedDbc& p) {
         // CAN FD standard, CAN FD extended, and the message's own attribute
         EXPECT_EQ(frame_formats(p), (std::vector<int>{2, 3, 1}));
       },
       {}},
      {"an extended default leaves a standard identifier standard",
       "BA_DEF_DEF_ \"VFrameFormat\" \"ExtendedCAN\";\nBO_ 1082 A: 8 E\nBO_ 2048 Wide: 8 E\n",
       // a number above 0x7FF is extended anyway
       [](const ParsedDbc& p) { EXPECT_EQ(frame_formats(p), (std::vector<int>{0, 1})); },
       {}},
      {"a J1939 default leaves a standard identifier standard",
       "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\nBO_ 1082 A: 8 E\nBO_ 2147484730 B: 8 E\n",
       [](const ParsedDbc& p) {
         // 2147484730 is 1082 with bit 31 set, so both messages carry the identifier 0x43A and
         // differ only in being extended. The default reaches the extended one (4) and leaves the
         // standard one at 0.
         EXPECT_EQ(frame_formats(p), (std::vector<int>{0, 4}));
         // A J1939 default also writes the attribute into a message it applies to, so the standard
         // message must come out without one.
         EXPECT_FALSE(p.messages[0].attributes.find("VFrameFormat").has_value());
       },
       {}},
      {"well-known signal forms: white space inside the brackets, no receiver list",
       "BO_ 100 M: 8 ECU1\n"
       " SG_ Spaced : 0|8@1+ ( 2 , -1 ) [ 0 | 509 ] \"V\" ECU2\n"
       " SG_ NoReceivers : 8|8@1- (0.5,0) [-64|63.5] \"A\"\n",
       [](const ParsedDbc& p) {
         const auto* spaced = signal_named(p, "M", "Spaced");
         // ASSERT_NE leaves only this lambda when it fails. It keeps the null pointer from being
         // read below, and the loop still compares the row's warnings afterwards.
         ASSERT_NE(spaced, nullptr);
         EXPECT_EQ(spaced->factor, 2);
         EXPECT_EQ(spaced->offset, -1);
         EXPECT_EQ(spaced->maximum, 509);
         EXPECT_EQ(spaced->unit, "V");
         EXPECT_EQ(spaced->receivers, std::vector<std::string>{"ECU2"});
         const auto* bare = signal_named(p, "M", "NoReceivers");
         ASSERT_NE(bare, nullptr);
         EXPECT_EQ(bare->factor, 0.5);
         // The minus after 8|8@1 is what gives value type 1.
         EXPECT_EQ(bare->value_type, 1);
         EXPECT_EQ(bare->unit, "A");
         // A signal without receivers is still imported, with an empty list and no warning.
         EXPECT_TRUE(bare->receivers.empty());
       },
       {}},
      {"signal lines that cannot be read are named in a warning",
       cat({" SG_ Early : 0|8@1+ (1,0) [0|1] \"\" E\n", kMessage,
            " SG_ Broken : 0|8@1+ (1;0) [0|1] \"\" E\n"
            " SG_MUL_VAL_ 100 S M 1-1;\n"
            " SG_ BadNumber : 0|8@1+ ( 1-2 , 0 ) [0|1] \"\" E\n"}),
       [](const ParsedDbc& p) { EXPECT_EQ(signal_names(p), std::vector<std::string>{"M.S"}); },
       {"Line 1: the signal has no message to belong to; it was not imported: SG_ Early : 0|8@1+ (1,0) [0|1] \"\" E",
        "Line 4: the signal could not be read; it was not imported: SG_ Broken : 0|8@1+ (1;0) [0|1] \"\" E",
        "Line 6: the signal could not be read; it was not imported: SG_ BadNumber : 0|8@1+ ( 1-2 , 0 ) [0|1] \"\" "
        "E"}},
      {"value lines that cannot be read are named in a warning",
       cat({kMessage,
            "VAL_ 100 S 0 \"say \\\"hi\\\"\" 1 \"On\";\n"
           "VAL_ 100 S 0x10 \"hex\";\n"
           "VAL_ 100 Nobody 0 \"Off\";\n"
           "VAL_ 100 S Missing;\n"
           "VAL_ EnvVar 0 \"Off\";\n"
           "VAL_TABLE_ ;\n"}),
       [](const ParsedDbc& p) { EXPECT_TRUE(descriptions(p, "M", "S").empty()); },
       {"Line 3: the value descriptions could not be read; it was not imported: VAL_ 100 S 0 \"say \\\"hi\\\"\" 1 "
        "\"On\";",
        "Line 4: the value descriptions could not be read; it was not imported: VAL_ 100 S 0x10 \"hex\";",
        "Line 5: the value descriptions name a signal that does not exist; it was not imported: VAL_ 100 Nobody 0 "
        "\"Off\";",
        "Line 6: the value descriptions name a value table that does not exist; it was not imported: VAL_ 100 S "
        "Missing;",
        "Line 8: the value table could not be read; it was not imported: VAL_TABLE_ ;"}},
      {"comment lines that cannot be read are named in a warning",
       cat({kMessage,
            "CM_  SG_ 100 S \"two spaces\";\n"
           "CM_\tBO_ 100 \"a tab\";\n"
           "CM_ SG_ 100 Nobody \"x\";\n"
           "CM_ BU_ Nobody \"x\";\n"
           "CM_ \"the network\";\n"
           "CM_ EV_ Var \"a variable\";\n"}),
       [](const ParsedDbc& p) {
         // Two blanks or a tab after CM_ make the comment unreadable, so neither text may reach
         // the message or the signal. Of the six lines four are reported; the comment on the
         // network itself and the one on an EV_ variable pass without a warning.
         EXPECT_FALSE(p.messages[0].comment.has_value());
         EXPECT_FALSE(signal_named(p, "M", "S")->comment.has_value());
       },
       {"Line 3: the comment could not be read; it was not imported: CM_  SG_ 100 S \"two spaces\";",
        "Line 4: the comment could not be read; it was not imported: CM_\tBO_ 100 \"a tab\";",
        "Line 5: the comment names a signal that does not exist; it was not imported: CM_ SG_ 100 Nobody \"x\";",
        "Line 6: the comment names a node that does not exist; it was not imported: CM_ BU_ Nobody \"x\";"}},
      {"the keyword list after NS_ gives no warnings, with or without trailing blanks",
       cat({"NS_ : \n\tCM_\n\tCM_ \n\tVAL_\n\tVAL_ \n\tVAL_TABLE_\n\tVAL_TABLE_ \n\tSG_MUL_VAL_ \n\tBA_\n", kMessage}),
       [](const ParsedDbc& p) { EXPECT_EQ(signal_names(p), std::vector<std::string>{"M.S"}); },
       {}},
      {"a warning shows only the start of a long line",
       cat({kMessage, "VAL_ 100 S 0 \"", std::string(100, 'x'), "\" 0x1 \"y\";\n"}),
       [](const ParsedDbc& p) { EXPECT_TRUE(descriptions(p, "M", "S").empty()); },
       {cat({"Line 3: the value descriptions could not be read; it was not imported: VAL_ 100 S 0 \"",
             std::string(46, 'x'), "..."})}},
      {"value keys in descending order are sorted; a first text for a key wins",
       cat({kMessage, "VAL_ 100 S 3 \"c\" 2 \"b\" 2 \"again\" 1 \"a\" -0 \"minus zero\" 0 \"zero\";\n"}),
       [](const ParsedDbc& p) {
         // Six pairs go in and five come out: the second text for key 2, "again", is dropped,
         // while -0 and 0 count as two different keys.
         const auto d = descriptions(p, "M", "S");
         ASSERT_EQ(d.size(), 5u);
         // -0.0 == 0.0 is true for doubles, so the comparison of the vectors would accept a plain
         // zero here. Only the sign bit shows that the minus survived and that -0 sorts before 0.
         EXPECT_TRUE(std::signbit(d[0].first));
         EXPECT_EQ(d, (std::vector<std::pair<double, std::string>>{
                          {-0.0, "minus zero"}, {0, "zero"}, {1, "a"}, {2, "b"}, {3, "c"}}));
       },
       {}},
      {"a valid value line of any length reads",
       cat({kMessage, long_descending_line(150000)}),
       [](const ParsedDbc& p) {
         // Pattern searches give up at a match limit, and a line of 150000 pairs could exhaust it.
         // The row demands that length alone does not get a valid statement refused or shortened.
         const auto d = descriptions(p, "M", "S");
         ASSERT_EQ(d.size(), 150000u);
         EXPECT_EQ(d.front(), (std::pair<double, std::string>{0, "Code 0"}));
         EXPECT_EQ(d.back(), (std::pair<double, std::string>{149999, "Code 149999"}));
         // Strictly rising keys rule out duplicates as well as wrong order. ASSERT_LT stops at the
         // first bad pair, where EXPECT_LT could report a failure for each of the 149999 steps.
         for (std::size_t i = 1; i < d.size(); ++i) ASSERT_LT(d[i - 1].first, d[i].first);
       },
       {}},
      {"a node list over several lines, with trailing white space",
       "BU_: A B \n"
       "   C\tD \n"
       "\n"
       "  E\n"
       "BO_ 100 M: 8 A\n"
       "F\n",
       [](const ParsedDbc& p) {
         // The list runs on over indented lines, a tab between names and an empty line, until the
         // BO_ statement ends it. The F after that statement is therefore not a node.
         EXPECT_EQ(node_names(p), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
         EXPECT_EQ(message_names(p), std::vector<std::string>{"M"});
       },
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    const auto parsed = parse_ok(row.dbc);
    row.read(parsed);
    // The whole vector is compared, so a surplus, missing or reordered warning fails the row even
    // when `read` found the content right.
    EXPECT_EQ(parsed.warnings, row.warnings);
  }
}

// All 1003 added lines name a signal that does not exist. The first 1000 are listed one by one and
// the remaining 3 are summed up in one closing entry, which makes 1001 warnings.
TEST(FieldForms, LinesNotImportedPastALimitAreCounted) {
  std::string text = kMessage;
  for (int i = 0; i < 1003; ++i) text += "VAL_ 100 Nobody 0 \"Off\";\n";
  const auto parsed = parse_ok(text);
  ASSERT_EQ(parsed.warnings.size(), 1001u);
  EXPECT_EQ(parsed.warnings.front(),
            "Line 3: the value descriptions name a signal that does not exist; it was not imported: "
            "VAL_ 100 Nobody 0 \"Off\";");
  EXPECT_EQ(parsed.warnings[999].substr(0, 10), "Line 1002:");
  EXPECT_EQ(parsed.warnings.back(), "3 more lines were not imported; only the first 1000 are listed.");
}

}  // namespace
