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

namespace {

using namespace haldora::dock;
using namespace dock_test;
using nlohmann::json;

std::optional<DockTree> read(const std::string& text) {
  std::vector<PaneKind> seen;
  return tree::json::read_node(json::parse(text), seen, 0);
}

TEST(DockTreeJson, LeavesAndSplitsAsRead) {
  struct Row {
    const char* text;
    const char* written;  // the tree read back and written again; "" for none
  };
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
    EXPECT_EQ(node ? tree::json::write_node(*node).dump() : std::string(), row.written) << row.text;
  }
}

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
  for (int level = 64; level >= 0; --level) {
    const char* sibling = level == 63 ? "Tools" : level == 64 ? "Library" : level == 0 ? "" : "-";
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
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const json value = json::parse(deep);
  std::vector<PaneKind> seen;
  EXPECT_FALSE(tree::json::read_node(value, seen, 0));
  // The same depth in nested split objects.
  std::string splits;
  for (int i = 0; i < 100000; ++i) splits += R"({"split":"h","first":1,"b":{"document":[]},"a":)";
  splits += R"({"tabs":["Live"]})";
  splits += std::string(100000, '}');
  const json nested = json::parse(splits);
  seen.clear();
  const auto tree = tree::json::read_node(nested, seen, 0);
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree_contains_tab(*tree, kLive));
}

TEST(DockTreeJson, WrittenTreesReadBackAndMatchTheStandardLibrary) {
  std::vector<DockTree> trees;
  DockState state;
  build_default_tree(state);
  trees.push_back(std::move(state.tree));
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
    EXPECT_EQ(tree::json::write_node(*back).dump(), text);
  }
  out.close();
  const auto python = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "normalise_json.py", {lines.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  EXPECT_EQ(python.output, ours);
}

}  // namespace
