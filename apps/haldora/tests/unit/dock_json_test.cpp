/*
 * Checks how dock trees are read from JSON and written back, including damaged, oversized and very
 * deep input. Reading goes through read_node, which uses read_tabs for leaves and passes along a
 * list of panes already seen and the current depth. Bad values are clamped or replaced where a
 * sensible tree remains, and a node that cannot be used gives no result, so its sibling may take
 * its parent's place. Comparisons use the written text, whose object keys come out in sorted
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock/tree_json.hpp"
#include "dock_fixtures.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace dock_json_test {

using namespace haldora::dock;
using namespace dock_test;
using nlohmann::json;

// Each call starts with an empty seen list at depth 0, so rows cannot affect each other through
// panes read earlier.
std::optional<DockTree> read(const std::string& text) {
  std::vector<PaneKind> seen;
  return tree::json::read_node(json::parse(text), seen, 0);
}

// Pairs each input with its normalised text. An index past the end moves to the last tab, so 5
// with two tabs becomes 1, while a negative or fractional one becomes 0.
TEST(DockTreeJson, LeavesAndSplitsAsRead) {
  struct Row {
    const char* text;
    const char* written;  // the tree read back and written again; "" for none
  };
  // Fixed sizes are kept from 1 to 10000, so 0.5 becomes 1.0. A share of 1.5 becomes 0.98, printed
  // with the digits of the nearest float. A size such as 1e300, too large for a float, makes the
  // split unusable. Names are case-sensitive, and a Tabs leaf left without panes is no node,
  // whereas an empty document is.
  const Row rows[] = {
      {R"({"active":5,"tabs":["Tools","Library"]})", R"({"active":1,"tabs":["Tools","Library"]})"},
      {R"({"active":0,"tabs":["tools"]})", ""},
      {R"({"document":[],"active":3})", R"({"active":0,"document":[]})"},
      {R"({"document":["Live"],"tabs":["Tools"],"active":-1})", R"({"active":0,"document":["Live"]})"},
      {R"({"active":1.5,"tabs":["Live","Tools",7,"EventMessages4","EventMessages2"]})",
       R"({"active":0,"tabs":["Live","Tools","EventMessages2"]})"},
      {R"({"split":"h","first":0.5,"a":{"tabs":["Tools"]},"b":{"document":[]}})",
       R"({"a":{"active":0,"tabs":["Tools"]},"b":{"active":0,"document":[]},"first":1.0,"split":"h"})"},
      {R"({"split":"v","share":1.5,"a":{"tabs":["Tools"]},"b":{"document":[]}})",
       R"({"a":{"active":0,"tabs":["Tools"]},"b":{"active":0,"document":[]},"share":0.9800000190734863,"split":"v"})"},
      {R"({"split":"h","second":null,"first":20000,"a":{"tabs":["Tools"]},"b":{"document":[]}})",
       R"({"a":{"active":0,"tabs":["Tools"]},"b":{"active":0,"document":[]},"first":10000.0,"split":"h"})"},
      {R"({"split":"x","first":10,"a":{"tabs":["Tools"]},"b":{"document":[]}})", ""},
      {R"({"split":"hv","first":10,"a":{"tabs":["Tools"]},"b":{"document":[]}})", ""},
      {R"({"split":"h","a":{"tabs":["Tools"]},"b":{"document":[]}})", ""},
      {R"({"split":"h","first":1e300,"a":{"tabs":["Tools"]},"b":{"document":[]}})", ""},
      {R"({"split":"h","first":10,"a":{"tabs":["Tools"]}})", ""},
      // Both members of a split hold the same pane: the first read wins and
      // the emptied leaf lets its sibling take the split's place.
      {R"({"split":"h","first":10,"a":{"document":["Tools"]},"b":{"tabs":["Tools"]}})",
       R"({"active":0,"document":["Tools"]})"},
      {R"([1,2])", ""},
  };
  for (const Row& row : rows) {
    const auto node = read(row.text);
    // A missing node becomes an empty string, which is how the table marks input that must be
    // refused.
    EXPECT_EQ(node ? tree::json::write_node(*node).dump() : std::string(), row.written) << row.text;
  }
}

// The tab list of one node: names in order, each pane once per tree read,
// the active index kept within the list.
TEST(DockTreeJson, ReadTabsByItsCases) {
  const auto live = PaneKind{PaneTag::Live, 0};
  const auto summary = PaneKind{PaneTag::Summary, 0};
  const auto tools = PaneKind{PaneTag::Tools, 0};
  // seen_before stands for panes met earlier in the same tree. With Live already there, a list of
  // Live and Summary yields only Summary.
  const struct {
    const char* text;
    std::vector<PaneKind> seen_before;
    std::optional<std::vector<PaneKind>> tabs;  // none: no answer
    std::size_t active;
  } cases[] = {
      {R"({"tabs":["Live","Live","Summary"]})", {}, std::vector{live, summary}, 0},
      {R"({"tabs":["Live","Summary"]})", {live}, std::vector{summary}, 0},
      {R"({"tabs":["live",null,3,"Nothing","Tools"]})", {}, std::vector{tools}, 0},
      {R"({"tabs":["Live","Summary","Tools"],"active":7})", {}, std::vector{live, summary, tools}, 2},
      {R"({"tabs":["Live","Summary","Tools"],"active":-1})", {}, std::vector{live, summary, tools}, 0},
      {R"({"tabs":["Live","Summary","Tools"],"active":1.5})", {}, std::vector{live, summary, tools}, 0},
      {R"({"tabs":["Live","Summary","Tools"],"active":2.0})", {}, std::vector{live, summary, tools}, 0},
      {R"({"tabs":["Live","Summary","Tools"],"active":"1"})", {}, std::vector{live, summary, tools}, 0},
      {R"({"tabs":["Live","Summary","Tools"],"active":1})", {}, std::vector{live, summary, tools}, 1},
      {R"({"tabs":[],"active":4})", {}, std::vector<PaneKind>{}, 0},
      {R"({"tabs":"Live"})", {}, std::nullopt, 0},
      {R"({"document":["Live"]})", {}, std::nullopt, 0},
      {R"(["Live"])", {}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // read_tabs adds to the list it is given, so each case works on its own copy.
    std::vector<PaneKind> seen = c.seen_before;
    const auto read_back = tree::json::read_tabs(json::parse(c.text), seen, "tabs");
    // An empty list and no list differ here: an empty array gives an empty result, while a string
    // or a missing key gives none.
    ASSERT_EQ(read_back.has_value(), c.tabs.has_value()) << c.text;
    if (!c.tabs) continue;
    EXPECT_EQ(read_back->first, *c.tabs) << c.text;
    // Only whole-number JSON values count as an index. Even 2.0 falls back to 0, although it
    // equals a valid position.
    EXPECT_EQ(read_back->second, c.active) << c.text;
  }
  // Event-message panes of two buses are two panes.
  std::vector<PaneKind> seen;
  // The same seen list is used for both reads. Bus 1 is taken by the first, so the second keeps
  // only bus 2.
  ASSERT_TRUE(tree::json::read_tabs(json::parse(R"({"tabs":["EventMessages1"]})"), seen, "tabs"));
  const auto second = tree::json::read_tabs(json::parse(R"({"tabs":["EventMessages2","EventMessages1"]})"), seen, "tabs");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, (std::vector<PaneKind>{PaneKind{PaneTag::EventMessages, 2}}));
}

// A number must also fit a float: 1e39 is valid JSON but beyond the float range of about 3.4e38. A
// missing key or a value that is not an object counts as no number.
TEST(DockTreeJson, HasNumberByItsCases) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {R"({"share":0.5})", true},  {R"({"share":1})", true},      {R"({"share":-3})", true},
      {R"({"share":"0.5"})", false}, {R"({"share":1e39})", false}, {R"({"share":null})", false},
      {R"({"first":0.5})", false}, {R"([0.5])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tree::json::has_number(json::parse(c.text), "share"), c.number) << c.text;
}

// NaN has no JSON form and is written as null. Bus 7 is written as bus 3, the highest one the
// reader accepts.
TEST(DockTreeJson, WritingNonFiniteValuesAndHighBuses) {
  DockTree tree = split(SplitDirection::Vertical, SplitRule::Second, std::numeric_limits<float>::quiet_NaN(),
                        tabs({events(7)}), document());
  EXPECT_EQ(tree::json::write_node(tree).dump(),
            R"({"a":{"active":0,"tabs":["EventMessages3"]},"b":{"active":0,"document":[]},"second":null,"split":"v"})");
  // null is no size: the split reads as none.
  std::vector<PaneKind> seen;
  EXPECT_FALSE(tree::json::read_node(tree::json::write_node(tree), seen, 0));
  EXPECT_EQ(pane_ids({kDatalogs, kDataLogs, events(1)}), (std::vector<std::string>{"Datalogs", "DataLogs", "EventMessages1"}));
}

TEST(DockTreeJson, DepthLimit) {
  // 66 nested splits: nodes below depth 64 are missing, and a split whose
  // children are both missing gives way to its sibling.
  json node = json{{"split", "h"}, {"first", 10}, {"a", {{"tabs", {"Live"}}}}, {"b", {{"tabs", {"Snapshots"}}}}};
  // The tree is built from the inside out, so the split made at a given level ends up at that
  // depth. The starting split lands at depth 65.
  for (int level = 64; level >= 0; --level) {
    // Tools hangs from the split at level 63 and so sits at depth 64, the last one read. Library
    // is one deeper and is lost. The name "-" is no pane, so those leaves vanish and Tools moves
    // up until it meets the document at the root.
    const char* sibling = level == 63 ? "Tools" : level == 64 ? "Library" : level == 0 ? "" : "-";
    // json::array() is spelled out because empty braces would make null instead of an empty list.
    json b = level == 0 ? json{{"document", json::array()}} : json{{"tabs", {sibling}}};
    node = json{{"split", "v"}, {"first", 10}, {"a", std::move(node)}, {"b", std::move(b)}};
  }
  std::vector<PaneKind> seen;
  const auto tree = tree::json::read_node(node, seen, 0);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree::count_documents(*tree), 1u);
  EXPECT_TRUE(tree_contains_tab(*tree, kTools));
  EXPECT_FALSE(tree_contains_tab(*tree, kLibrary));
  EXPECT_FALSE(tree_contains_tab(*tree, kLive));
  EXPECT_EQ(tree::json::write_node(*tree).dump(),
            R"({"a":{"active":0,"tabs":["Tools"]},"b":{"active":0,"document":[]},"first":10.0,"split":"v"})");
}

TEST(DockTreeJson, HundredThousandNestedArraysNeitherCrashParserNorReader) {
  // The value is not an object, so the reader can refuse it at once; parsing and freeing it are
  // what the depth puts to the test here.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const json value = json::parse(deep);
  std::vector<PaneKind> seen;
  EXPECT_FALSE(tree::json::read_node(value, seen, 0));
  // The same depth in nested split objects.
  std::string splits;
  // The "a" member is written last so that the next split can follow it directly, and all closing
  // braces can be added at the end.
  for (int i = 0; i < 100000; ++i) splits += R"({"split":"h","first":1,"b":{"document":[]},"a":)";
  splits += R"({"tabs":["Live"]})";
  splits += std::string(100000, '}');
  const json nested = json::parse(splits);
  seen.clear();
  const auto tree = tree::json::read_node(nested, seen, 0);
  // The reader stops at its depth limit and keeps the documents above it. Live, at the very
  // bottom, is never reached.
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree_contains_tab(*tree, kLive));
}

TEST(DockTreeJson, WrittenTreesReadBackAndMatchTheStandardLibrary) {
  std::vector<DockTree> trees;
  DockState state;
  build_default_tree(state);
  trees.push_back(std::move(state.tree));
  // The value 0.1f is not exact, so its text needs many digits, while 333.25 is exact. The active
  // indices of 1 show that the selected tab survives as well.
  trees.push_back(split(SplitDirection::Vertical, SplitRule::Share, 0.1f, document({kLive, events(2)}, 1),
                        split(SplitDirection::Horizontal, SplitRule::Second, 333.25f, tabs({kDatalogs, kDataLogs}, 1),
                              tabs({kTriggers}))));
  testkit::TempDir dir;
  const auto lines = dir.path() / "trees.jsonl";
  std::ofstream out(lines);
  std::string ours;
  for (const DockTree& tree : trees) {
    const std::string text = tree::json::write_node(tree).dump();
    out << text << '\n';
    ours += text + '\n';
    std::vector<PaneKind> seen;
    const auto back = tree::json::read_node(json::parse(text), seen, 0);
    ASSERT_TRUE(back);
    // Writing the tree just read must give identical text, so nothing is lost or rounded on the
    // way.
    EXPECT_EQ(tree::json::write_node(*back).dump(), text);
  }
  // Closing the stream flushes the lines to disk before the Python process opens the file.
  out.close();
  const auto python = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "normalise_json.py", {lines.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  // The script's output must match byte for byte, including key order, spacing and number digits.
  EXPECT_EQ(python.output, ours);
}

}  // namespace dock_json_test
