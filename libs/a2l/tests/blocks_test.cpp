#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "a2l/parser/blocks.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace a2l::parser;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// NAME@line{children} for blocks, words as written, quoted texts in quotes.
std::string dump(const BlockTree& tree, std::uint32_t block) {
  std::string out;
  for (const std::uint32_t c : tree.children(block)) {
    if (!out.empty()) out += " ";
    const BlockTree::Node& n = tree.node(c);
    switch (n.kind) {
      case BlockTree::Kind::Word: out += n.text; break;
      case BlockTree::Kind::Quoted:
        out += '"';
        out += n.text;
        out += '"';
        break;
      case BlockTree::Kind::Block:
        out += n.text;
        out += '@';
        out += std::to_string(n.line);
        out += '{';
        out += dump(tree, c);
        out += '}';
        break;
    }
  }
  return out;
}

TEST(ParseBlocks, BalancedTreeWithLines) {
  const std::string text =
      "ASAP2_VERSION 1 71\r\n/begin PROJECT P \"a \"\"b\"\"\"\r\n  /begin MODULE M \"\"\r\n"
      "  /begin MEASUREMENT x \"multi\nline\" UBYTE /end MEASUREMENT\n/end MODULE\n/end PROJECT\n";
  auto tree = parse_blocks(text, "f.a2l");
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  EXPECT_EQ(dump(*tree, BlockTree::root()),
            "ASAP2_VERSION 1 71 PROJECT@2{P \"a \"b\"\" MODULE@3{M \"\" MEASUREMENT@4{x \"multi\nline\" UBYTE}}}");
  const auto project = tree->children(BlockTree::root()).at(3);
  const auto module = tree->children(project).at(2);
  const auto measurement = tree->children(module).at(2);
  EXPECT_EQ(tree->node(tree->children(measurement).at(2)).line, 5u);  // after the line feed inside the quote
}

TEST(ParseBlocks, FaultsNameTheirLine) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"/begin A\n/begin B\n/end A\n", "Parser error: f.a2l:3: /end A does not close /begin B of line 2"},
      {"/begin A\n\n/begin B /end B\n", "Parser error: f.a2l:1: /begin A is never closed"},
      {"x\n/end A", "Parser error: f.a2l:2: /end A without an open block"},
      {"/begin \"A\" /end A", "Parser error: f.a2l:1: /begin without a block keyword"},
      {"/begin A\n/end", "Parser error: f.a2l:2: /end without a block keyword"},
      {"/begin A\n/include \"b.a2l\"\n/end A", "Parser error: f.a2l:2: /include is not resolved in this text"},
  };
  for (const auto& [text, message] : cases) {
    const auto tree = parse_blocks(text, "f.a2l");
    ASSERT_FALSE(tree.has_value()) << text;
    EXPECT_EQ(tree.error().text(), message);
  }
}

TEST(ParseBlocks, DeepNestingIsFlat) {
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "/begin B ";
  for (int i = 0; i < kDepth; ++i) text += "/end B ";
  const auto tree = parse_blocks(text, "deep");
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->size(), kDepth + 1u);
}

TEST(MergeIncludes, ReplacesDirectivesRelativeToTheIncludingFile) {
  testkit::TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  dir.write("sub/inner.a2l", "INNER");
  dir.write("sub/middle.a2l", "/begin M /include \"inner.a2l\" /end M");
  const auto main = dir.write("main.a2l", "A /include sub/middle.a2l B /* /include x */");
  const auto merged = merge_includes(testkit::TempDir::read(main), main);
  ASSERT_TRUE(merged.has_value()) << merged.error().text();
  EXPECT_EQ(*merged, "A /begin M INNER /end M B /* /include x */");
}

TEST(MergeIncludes, RefusedIncludes) {
  testkit::TempDir dir;
  dir.write("self.a2l", "/include \"self.a2l\"");
  dir.write("a.a2l", "\n/include b.a2l");
  dir.write("b.a2l", "/include a.a2l");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (int i = 0; i < 20; ++i) {
    const std::string name = std::string("n").append(std::to_string(i)).append(".a2l");
    const std::string body = std::string("/include n").append(std::to_string(i + 1)).append(".a2l");
    dir.write(name, body);
  }
  dir.write("n20.a2l", "END");
  struct Case {
    std::string file;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"self.a2l", "/include \"self.a2l\"", "self.a2l:1: /include cycle through"},
      {"a.a2l", "\n/include b.a2l", "b.a2l:1: /include cycle through"},
      {"main.a2l", "x\n/include fifo", "main.a2l:2: cannot read include"},
      {"main.a2l", "/include missing.a2l", "main.a2l:1: cannot read include"},
      {"main.a2l", "/include", "main.a2l:1: /include without a file name"},
      {"main.a2l", "\n\n/include \"/etc/hostname\"", "main.a2l:3: /include of an absolute path is refused"},
      {"main.a2l", "/include n4.a2l", "includes nest deeper than 16 files"},  // seventeen levels
  };
  for (const Case& c : cases) {
    const auto merged = merge_includes(c.text, dir / c.file);
    ASSERT_FALSE(merged.has_value()) << c.text;
    EXPECT_THAT(merged.error().text(), HasSubstr(c.message)) << c.text;
    EXPECT_THAT(merged.error().text(), ::testing::StartsWith("Parser error: "));
  }
  // Sixteen levels of includes below the main file are fine.
  const auto ok = merge_includes("/include n5.a2l", dir / "main.a2l");
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(*ok, "END");
}

TEST(Load, DecodesTextAndRefusesOtherFiles) {
  testkit::TempDir dir;
  const auto utf16 = dir.write("u.a2l", std::string("\xFF\xFE" "A\0B\0", 6));
  ASSERT_EQ(load(utf16).value(), "AB");
  EXPECT_FALSE(load(dir / "missing.a2l").has_value());
  EXPECT_EQ(load(dir.path()).error().text(), "I/O error: not a regular file");
}

}  // namespace
