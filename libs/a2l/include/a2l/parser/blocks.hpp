#pragma once
// The first stage of the A2L file parser: loading a file, merging its
// /include directives into one text, and the tree of balanced /begin ... /end
// blocks over the tokenizer. The tree is flat (nodes in one list, linked by
// index), so neither building nor freeing it recurses however deep the
// blocks nest; its texts are views into the parsed text, which must outlive
// it, except quoted texts with escapes, which the tree keeps itself.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace a2l::parser {

// A fault of the text or of an included file, at a 1-based line. Its detail
// is "{file}:{line}: {description}", so the fault's line can be found in it.
struct ParserError {
  std::string file;
  std::uint32_t line = 0;
  std::string description;
  std::string detail() const { return file + ":" + std::to_string(line) + ": " + description; }
  std::string text() const { return "Parser error: " + detail(); }
  friend bool operator==(const ParserError&, const ParserError&) = default;
};

// The error of loading a file: the system's error text.
struct LoadError {
  std::string message;
  std::string text() const { return "I/O error: " + message; }
};

// Reads a regular file only: opened without blocking, then checked on the
// open descriptor, so a FIFO or a device swapped in is never read. The
// failure is the system's error text.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

// Counts lines incrementally as the tokenizer moves forward.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  std::uint32_t at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset > done_) {
      line_ += static_cast<std::uint32_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(done_),
                                                     text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
      done_ = offset;
    }
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t done_ = 0;
  std::uint32_t line_ = 1;
};

// The file's bytes as text (byte-order mark decides UTF-8 or UTF-16).
std::expected<std::string, LoadError> load(const std::filesystem::path& path);

// Include files nest at most this deep.
inline constexpr int kMaxIncludeDepth = 16;

// The text with every /include directive replaced by the included file's
// merged text. Relative names resolve against the including file's folder;
// only regular files are opened; a cycle, a nesting deeper than
// kMaxIncludeDepth or a file that cannot be read is a parser error.
std::expected<std::string, ParserError> merge_includes(std::string_view text, const std::filesystem::path& file);

// Where a line of a merged text came from: from `merged_line` on, lines
// belong to `file` starting at its line `file_line`, until the next origin.
// An origin that starts in mid-line leaves that line to the one before it.
struct LineOrigin {
  std::uint32_t merged_line = 1;
  std::string file;
  std::uint32_t file_line = 1;
  bool mid_line = false;
};

struct MergedText {
  std::string text;
  std::vector<LineOrigin> origins;  // by merged_line, the first at line 1

  // The file and line a line of the merged text came from.
  std::pair<std::string, std::uint32_t> locate(std::uint32_t merged_line) const;
};

// merge_includes, keeping the origin of every line.
std::expected<MergedText, ParserError> merge_includes_mapped(std::string_view text, const std::filesystem::path& file);

class BlockTree {
 public:
  enum class Kind : std::uint8_t { Block, Word, Quoted };
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  struct Node {
    Kind kind = Kind::Block;
    std::string_view text;  // a block's keyword, or the token's text
    std::uint32_t line = 0;  // 1-based line of the token (of /begin for a block)
    std::uint32_t first_child = kNone;
    std::uint32_t last_child = kNone;
    std::uint32_t next_sibling = kNone;
  };

  BlockTree() = default;
  BlockTree(BlockTree&&) noexcept = default;
  BlockTree& operator=(BlockTree&&) noexcept = default;
  // Copies would leave the quoted texts' views pointing into the original.
  BlockTree(const BlockTree&) = delete;
  BlockTree& operator=(const BlockTree&) = delete;

  // Node 0 is the file itself: a block with an empty keyword.
  const Node& node(std::uint32_t index) const { return nodes_[index]; }
  std::size_t size() const { return nodes_.size(); }
  static constexpr std::uint32_t root() { return 0; }

  // The direct children of a block, in text order.
  std::vector<std::uint32_t> children(std::uint32_t block) const;

 private:
  friend std::expected<BlockTree, ParserError> parse_blocks(std::string_view text, std::string_view file_name);
  std::vector<Node> nodes_;
  std::deque<std::string> resolved_;  // quoted texts with escapes; a deque keeps them in place
};

// The block tree of a text whose includes are merged. A /begin without a
// keyword, an /end that does not close the innermost open block, a block
// left open at the end and an unresolved /include are parser errors naming
// `file_name` and the fault's line.
std::expected<BlockTree, ParserError> parse_blocks(std::string_view text, std::string_view file_name);

}  // namespace a2l::parser
