/*
 * Checks the reading of IF_DATA blocks from A2L text in layers: next_token splits the text,
 * build_if_data_forest nests the tokens into trees, and the query functions search those trees.
 * Trees are compared through the compact strings that dump makes of them. Some queries return
 * pointers to nodes, so the tests keep the forest in a local variable while they use the results.
 * The last two tests cover the texts made for periods and numbers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "tree_helpers.hpp"

namespace {

using namespace a2l::import::tree;
using a2l_test::dump;
using a2l_test::module_forest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Calls next_token until it reports End; pos is advanced by each call and carries the state. The
// prefix tells a quoted token from a bare one with the same text.
std::vector<std::string> all_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const Token t = next_token(text, pos);
    if (t.kind == TokenKind::End) break;
    out.push_back((t.kind == TokenKind::Quoted ? "Q:" : "B:") + std::string(t.text()));
  }
  return out;
}

TEST(Tokens, WordsCommentsAndQuotedTexts) {
  struct Case {
    std::string_view text;
    std::vector<std::string> tokens;
  };
  // A comment or a quote ends a bare word without any blank, yet a lone slash inside a word
  // belongs to it. An unclosed comment swallows the rest of the text, whereas an unclosed quoted
  // text still gives a token.
  const Case cases[] = {
      {"  /begin\tIF_DATA\r\nXCP ", {"B:/begin", "B:IF_DATA", "B:XCP"}},
      {"a /* skip \n me */ b // rest\nc", {"B:a", "B:b", "B:c"}},
      {"a/*b*/c//d", {"B:a", "B:c"}},
      {"a /* never closed", {"B:a"}},
      {"a // no line feed", {"B:a"}},
      {"x\"q\"y", {"B:x", "Q:q", "B:y"}},
      {"a/b", {"B:a/b"}},
      {"a\vb", {"B:a\vb"}},  // control characters other than the five blanks are text
      {"\"\"", {"Q:"}},
      {"\"a\"\"b\"", {"Q:a\"b"}},      // doubled quote
      {"\"a\\\"b\"", {"Q:a\"b"}},      // backslash before a quote
      {"\"a\\\\b\"", {"Q:a\\b"}},      // two backslashes
      {"\"a\\", {"Q:a\\"}},            // backslash as the text's last character stays
      {"\"never closed", {"Q:never closed"}},
      {"\"/* no comment */\" x", {"Q:/* no comment */", "B:x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(all_tokens(c.text), c.tokens) << c.text;
}

// A token's offset points at its opening quote, but raw begins after it: 6 and 7 for "plain". raw
// is a view into the source; a resolved copy exists only where an escape had to be replaced.
TEST(Tokens, OffsetsAndCopiesOnlyForEscapes) {
  const std::string_view text = " word \"plain\" \"es\"\"c\"";
  std::size_t pos = 0;
  const Token word = next_token(text, pos);
  EXPECT_EQ(word.offset, 1u);
  EXPECT_EQ(word.raw.data(), text.data() + 1);
  const Token plain = next_token(text, pos);
  EXPECT_EQ(plain.offset, 6u);
  EXPECT_FALSE(plain.resolved.has_value());
  EXPECT_EQ(plain.raw.data(), text.data() + 7);
  EXPECT_EQ(plain.text(), "plain");
  const Token escaped = next_token(text, pos);
  EXPECT_EQ(escaped.offset, 14u);
  ASSERT_TRUE(escaped.resolved.has_value());
  EXPECT_EQ(escaped.text(), "es\"c");
  EXPECT_EQ(next_token(text, pos).kind, TokenKind::End);
  EXPECT_EQ(pos, text.size());
  // Asking again at the end must keep giving End.
  EXPECT_EQ(next_token(text, pos).kind, TokenKind::End);
}

// The directive must be a whole bare word, in any case; inside a comment, a quoted text or a
// longer word it does not count.
TEST(HasInclude, OnlyBareDirectivesCount) {
  const std::pair<std::string_view, bool> cases[] = {
      {"/include \"x.a2l\"", true},
      {"/INCLUDE x.a2l", true},
      {"/* /include x */ a", false},
      {"// /include x\n", false},
      {"\"/include x\"", false},
      {"/includes", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(has_include(text), expected) << text;
}

TEST(Forest, CollectsModuleIfData) {
  struct Case {
    std::string_view text;
    std::vector<std::string> roots;
  };
  // Only an IF_DATA directly inside a MODULE becomes a root, so those under a MEASUREMENT or a
  // PROJECT give nothing. Keywords match in any case, but the tree keeps the spelling of the text.
  const Case cases[] = {
      {"/begin MODULE m /begin IF_DATA XCP a \"q\" /end IF_DATA /end MODULE", {"IF_DATA{XCP a \"q\"}"}},
      {"/begin MODULE m /begin MEASUREMENT x /begin IF_DATA XCP /end IF_DATA /end MEASUREMENT /end MODULE", {}},
      {"/begin module m /begin if_data xcp /end IF_DATA /end module", {"if_data{xcp}"}},
      {"/begin MODULE m /begin IF_DATA XCP a /begin DAQ STATIC 1 /end DAQ b /end IF_DATA /end MODULE",
       {"IF_DATA{XCP a DAQ{STATIC 1} b}"}},
      // The root's /end while DAQ is open closes both.
      {"/begin MODULE m /begin IF_DATA XCP /begin DAQ x /end IF_DATA y /end MODULE", {"IF_DATA{XCP DAQ{x}}"}},
      // Never closed: dropped.
      {"/begin MODULE m /begin IF_DATA XCP /begin DAQ x /end DAQ", {}},
      // An /end nobody opened is ignored; a quoted keyword is dropped.
      {"/begin MODULE m /begin IF_DATA XCP /end NOTHING \"/end\" /begin \"Q\" z /end IF_DATA /end MODULE",
       {"IF_DATA{XCP \"/end\" z}"}},
      {"/begin MODULE m /begin IF_DATA A /end IF_DATA /begin IF_DATA B /end IF_DATA /end MODULE",
       {"IF_DATA{A}", "IF_DATA{B}"}},
      {"/begin PROJECT p /begin IF_DATA XCP /end IF_DATA /end PROJECT", {}},
      {"/begin MODULE m /begin IF_DATA", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(build_if_data_forest(c.text)), c.roots) << c.text;
}

TEST(Forest, DeepNestingNeedsNoCallStack) {
  constexpr int kDepth = 200000;
  std::string text = "/begin MODULE m /begin IF_DATA XCP ";
  // Puts the searched words at the innermost level, so building, both searches and the release all
  // have to cope with the full depth. One call per level could exhaust the stack.
  for (int i = 0; i < kDepth; ++i) text += "/begin B ";
  text += "MAX_DLC 8 /begin DAQ_MEMORY_CONSUMPTION 1 2 3 /end DAQ_MEMORY_CONSUMPTION";
  for (int i = 0; i < kDepth; ++i) text += " /end B";
  text += " /end IF_DATA /end MODULE";
  {
    // Declared in an inner scope so that the forest is destroyed within the test body.
    const std::vector<IfDataNode> forest = build_if_data_forest(text);
    ASSERT_EQ(forest.size(), 1u);
    EXPECT_EQ(find_keyword_value(forest[0].children, "MAX_DLC"), std::optional<std::string_view>("8"));
    const IfDataNode* memory = search_daq_memory_consumption(forest[0].children);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(tokens(memory->children).size(), 3u);
  }  // and the forest is freed without recursing
}

TEST(Queries, TokensChildrenAndKeywords) {
  const auto forest = module_forest(
      "/begin IF_DATA XCP OPTIONAL_CMD A \"x\" optional_cmd B /begin DAQ 1 /end DAQ /begin daq 2 /end daq "
      "OPTIONAL_CMD /end IF_DATA");
  ASSERT_EQ(forest.size(), 1u);
  const auto& root = forest[0].children;
  // Quoted texts are included without their quotes, and nested blocks are left out.
  EXPECT_THAT(tokens(root), ElementsAre("XCP", "OPTIONAL_CMD", "A", "x", "optional_cmd", "B", "OPTIONAL_CMD"));
  // The word after each OPTIONAL_CMD is taken, in any case of the keyword. The last one has
  // nothing after it and adds no entry.
  EXPECT_THAT(optional_cmds(root), ElementsAre("A", "B"));
  const auto daqs = children_named(root, "DAQ");
  ASSERT_EQ(daqs.size(), 2u);
  EXPECT_EQ(daqs[1]->text, "daq");
  EXPECT_THAT(children_named(root, "EVENT"), IsEmpty());
}

TEST(Queries, FindKeywordValueSearchesBlocksDepthFirst) {
  // The outer block ends in MAX_DLC, so its nested block supplies the value.
  const auto forest = module_forest(
      "/begin IF_DATA XCP MAX_DLC 4 /begin CAN_FD /begin INNER MAX_DLC 8 /end INNER MAX_DLC /end CAN_FD "
      "/begin LATER MAX_DLC 16 /end LATER /end IF_DATA");
  const auto& root = forest.at(0).children;
  // The 4 standing directly in the root is not the answer, because nested blocks are searched
  // first. INNER's 8 also comes before the 16 in LATER.
  EXPECT_EQ(find_keyword_value(root, "MAX_DLC"), std::optional<std::string_view>("8"));
  EXPECT_EQ(find_keyword_value(root, "max_dlc"), std::optional<std::string_view>("8"));
  EXPECT_EQ(find_keyword_value(root, "NONE"), std::nullopt);
}

TEST(Queries, DaqMemoryConsumptionBlockBeforeItsChildren) {
  const auto forest = module_forest(
      "/begin IF_DATA XCP /begin A /begin DAQ_MEMORY_CONSUMPTION 1 /begin DAQ_MEMORY_CONSUMPTION 2 "
      "/end DAQ_MEMORY_CONSUMPTION /end DAQ_MEMORY_CONSUMPTION /end A /end IF_DATA");
  const IfDataNode* found = search_daq_memory_consumption(forest.at(0).children);
  ASSERT_NE(found, nullptr);
  // The outer match is returned before its own children are looked at, so the result is 1 and not
  // 2.
  EXPECT_THAT(tokens(found->children), ElementsAre("1"));
}

TEST(CcpPeriodText, Rows) {
  // Expected texts follow Python's repr of the same floating-point values,
  // without a trailing ".0".
  struct Case {
    std::uint16_t unit;
    std::uint64_t count;
    std::string_view text;
  };
  // The period is count times unit, shown in a larger unit once it reaches one: unit 0 counts
  // microseconds, so 999 stays and 1000 becomes 1 msec. Minutes and above are not converted, as
  // 100000 min shows. Unit 11 is unknown and gives 100 msec whatever the count. The last row
  // exceeds 64 bits when multiplied by ten seconds, so the product must be formed in floating
  // point.
  const Case cases[] = {
      {3, 10, "10 msec"},
      {0, 2500000, "2.5 sec"},
      {2, 5, "500 microsec"},
      {103, 2, "Synch Channel 2"},
      {11, 7, "100 msec"},
      {0, 999, "999 microsec"},
      {0, 1000, "1 msec"},
      {0, 1234567, "1.234567 sec"},
      {6, 2, "2 sec"},
      {8, 100000, "100000 min"},
      {9, 3, "3 hour"},
      {10, 1, "1 day"},
      {100, 90, "90 deg"},
      {101, 4, "4 rev"},
      {102, 6, "6 cycle"},
      {7, std::numeric_limits<std::uint64_t>::max(), "1.844674407370955e+20 sec"},  // no wrap-around
  };
  for (const Case& c : cases) EXPECT_EQ(ccp_period_text(c.unit, c.count), c.text) << c.unit << " " << c.count;
}

TEST(ShortestNumberText, LaysOutLikePythonRepr) {
  // Exponent form starts below 0.0001 and at 1e16, with at least two exponent digits. Whole
  // numbers lose the ".0" that Python would print.
  const std::pair<double, std::string_view> cases[] = {
      {10.0, "10"}, {2.5, "2.5"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1e16, "1e+16"},
      {123456789012345.0, "123456789012345"}, {0.1, "0.1"}, {1.5e-7, "1.5e-07"}, {0.0, "0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(shortest_number_text(v), text) << v;
}

}  // namespace
