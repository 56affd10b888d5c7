// Loading, include merging and the balanced block tree of A2L text.
#include "a2l/parser/blocks.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "a2l/import/tree.hpp"
#include "fenwyr_core/common.hpp"
#include "platform/atomic_file.hpp"

namespace a2l::parser {

using import::tree::next_token;
using import::tree::Token;
using import::tree::TokenKind;
using fenwyr_core::common::equals_ignore_ascii_case;

namespace {

// Counts line breaks rather than lines, so adding the result to out_line gives the line on which
// the next character will land, even when the text does not end in a newline.
std::uint32_t count_lines(std::string_view text) {
  return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

// Expands one file and recurses for each /include. The chain lists the files open from the top
// file down to this one. A child's entry is popped when it returns, so a file may be included
// twice in a row but not inside itself.
std::expected<MergedText, ParserError> merge_level(std::string_view text, const std::filesystem::path& file,
                                                   std::vector<std::filesystem::path>& chain) {
  const std::string name = file.string();
  MergedText out;
  out.origins.push_back(LineOrigin{1, name, 1});
  std::uint32_t out_line = 1;  // the line of `out` being written
  std::size_t copied = 0;
  std::size_t pos = 0;
  LineCounter lines(text);
  for (;;) {
    const Token tok = next_token(text, pos);
    if (tok.kind == TokenKind::End) break;
    if (tok.kind != TokenKind::Bare || !equals_ignore_ascii_case(tok.raw, "/include")) continue;
    const std::uint32_t line = lines.at(tok.offset);
    const Token target = next_token(text, pos);
    if (target.kind == TokenKind::End) {
      return std::unexpected(ParserError{name, line, "/include without a file name"});
    }
    std::filesystem::path included(std::string(target.text()));
    // An imported description is shared with a project: it may pull in files
    // beside it, never a file anywhere on this machine.
    if (included.has_root_path()) {
      return std::unexpected(ParserError{name, line, "/include of an absolute path is refused"});
    }
    // The name is resolved against the directory of the including file. The root check has to come
    // first, because joining with an absolute path would drop the parent directory.
    included = file.parent_path() / included;
    // The chain counts the top file too: with a limit of 3, three nested levels pass and a fourth
    // is refused.
    if (static_cast<int>(chain.size()) > kMaxIncludeDepth) {
      return std::unexpected(ParserError{name, line, fmt::format("includes nest deeper than {} files", kMaxIncludeDepth)});
    }
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(included, ec);
    if (ec) canonical = included;
    if (std::find(chain.begin(), chain.end(), canonical) != chain.end()) {
      return std::unexpected(ParserError{name, line, fmt::format("/include cycle through {}", included.string())});
    }
    auto bytes = read_regular_file(included);
    if (!bytes) {
      return std::unexpected(
          ParserError{name, line, fmt::format("cannot read include {}: {}", included.string(), bytes.error())});
    }
    const std::string decoded = fenwyr_core::common::decode_text(*bytes);
    chain.push_back(canonical);
    auto merged = merge_level(decoded, included, chain);
    chain.pop_back();
    // The inner error already names the nested file and its line, so it passes up unchanged.
    if (!merged) return std::unexpected(merged.error());
    const std::string_view before = text.substr(copied, tok.offset - copied);
    out.text.append(before);
    out_line += count_lines(before);
    const bool include_mid_line = !out.text.empty() && out.text.back() != '\n';
    for (LineOrigin& o : merged->origins) {
      // An origin on the child's first line can share that line with text already written here.
      // Later origins keep the flag they have.
      if (o.merged_line == 1) o.mid_line = o.mid_line || include_mid_line;
      o.merged_line += out_line - 1;
      out.origins.push_back(std::move(o));
    }
    out.text += merged->text;
    out_line += count_lines(merged->text);
    // The rest of this file continues on the line where the included text ended.
    const bool rest_mid_line = !out.text.empty() && out.text.back() != '\n';
    // The source line is taken at pos, behind the file name, because that is where copying
    // resumes.
    out.origins.push_back(LineOrigin{out_line, name, lines.at(pos), rest_mid_line});
    copied = pos;
  }
  // Without an include, copied is still 0 and this copies the whole text.
  out.text.append(text.substr(copied));
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  auto bytes = platform::atomic_file::read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

std::expected<std::string, LoadError> load(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(LoadError{bytes.error()});
  return fenwyr_core::common::decode_text(*bytes);
}

std::expected<MergedText, ParserError> merge_includes_mapped(std::string_view text, const std::filesystem::path& file) {
  std::vector<std::filesystem::path> chain;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::weakly_canonical(file, ec);
  // Starting the chain with the file itself makes a direct self-include count as a cycle.
  chain.push_back(ec ? file : self);
  return merge_level(text, file, chain);
}

std::expected<std::string, ParserError> merge_includes(std::string_view text, const std::filesystem::path& file) {
  auto merged = merge_includes_mapped(text, file);
  if (!merged) return std::unexpected(merged.error());
  return std::move(merged->text);
}

std::pair<std::string, std::uint32_t> MergedText::locate(std::uint32_t merged_line) const {
  // The last origin that starts on an earlier line, or at the start of this
  // one; an origin starting in mid-line owns only the lines after it.
  const LineOrigin* owner = nullptr;
  for (const LineOrigin& o : origins) {
    if (o.merged_line > merged_line) break;
    if (o.merged_line == merged_line && o.mid_line) continue;
    owner = &o;
  }
  if (owner == nullptr) return {std::string(), merged_line};
  return {owner->file, owner->file_line + (merged_line - owner->merged_line)};
}

std::vector<std::uint32_t> BlockTree::children(std::uint32_t block) const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c = nodes_[block].first_child; c != kNone; c = nodes_[c].next_sibling) out.push_back(c);
  return out;
}

std::expected<BlockTree, ParserError> parse_blocks(std::string_view text, std::string_view file_name) {
  BlockTree tree;
  // About one token per ten bytes in real files; growing past it is fine.
  tree.nodes_.reserve(text.size() / 10 + 16);
  tree.nodes_.push_back(BlockTree::Node{});
  // The root stays at the bottom of this stack, so a size of 1 means that no block is open.
  std::vector<std::uint32_t> open{BlockTree::root()};
  LineCounter lines(text);
  auto fail = [&](std::uint32_t line, std::string description) {
    return std::unexpected(ParserError{std::string(file_name), line, std::move(description)});
  };
  auto append = [&](BlockTree::Node node) -> std::uint32_t {
    // kNone marks a missing link, so it can never serve as a real index.
    if (tree.nodes_.size() >= BlockTree::kNone) return BlockTree::kNone;
    const auto index = static_cast<std::uint32_t>(tree.nodes_.size());
    // This reference must not be used after the push_back below, which may move the nodes.
    BlockTree::Node& parent = tree.nodes_[open.back()];
    if (parent.last_child == BlockTree::kNone) {
      parent.first_child = index;
    } else {
      tree.nodes_[parent.last_child].next_sibling = index;
    }
    parent.last_child = index;
    tree.nodes_.push_back(node);
    return index;
  };

  std::size_t pos = 0;
  for (;;) {
    Token tok = next_token(text, pos);
    if (tok.kind == TokenKind::End) break;
    const std::uint32_t line = lines.at(tok.offset);
    // A quoted "/begin" is not a directive; it falls through and is stored as a plain value.
    const bool directive = tok.kind == TokenKind::Bare && tok.raw.front() == '/';
    if (directive && equals_ignore_ascii_case(tok.raw, "/begin")) {
      const Token key = next_token(text, pos);
      if (key.kind != TokenKind::Bare) return fail(line, "/begin without a block keyword");
      const std::uint32_t index = append(BlockTree::Node{BlockTree::Kind::Block, key.raw, line});
      if (index == BlockTree::kNone) return fail(line, "too many tokens");
      open.push_back(index);
      continue;
    }
    if (directive && equals_ignore_ascii_case(tok.raw, "/end")) {
      const Token key = next_token(text, pos);
      if (key.kind != TokenKind::Bare) return fail(line, "/end without a block keyword");
      if (open.size() == 1) return fail(line, fmt::format("/end {} without an open block", key.raw));
      const BlockTree::Node& inner = tree.nodes_[open.back()];
      // Keywords pair up without regard to case. A mismatch is reported at the line of the /end
      // keyword, and the message adds the line of the /begin.
      if (!equals_ignore_ascii_case(inner.text, key.raw)) {
        return fail(lines.at(key.offset),
                    fmt::format("/end {} does not close /begin {} of line {}", key.raw, inner.text, inner.line));
      }
      open.pop_back();
      continue;
    }
    if (directive && equals_ignore_ascii_case(tok.raw, "/include")) {
      return fail(line, "/include is not resolved in this text");
    }
    BlockTree::Node node{tok.kind == TokenKind::Bare ? BlockTree::Kind::Word : BlockTree::Kind::Quoted, tok.raw, line};
    // The resolved text belongs to the token, which ends with this pass, so the tree takes it
    // over.
    if (tok.resolved) node.text = tree.resolved_.emplace_back(std::move(*tok.resolved));
    if (append(node) == BlockTree::kNone) return fail(line, "too many tokens");
  }
  if (open.size() > 1) {
    // The innermost open block is the one reported, at the line of its /begin.
    const BlockTree::Node& inner = tree.nodes_[open.back()];
    return fail(inner.line, fmt::format("/begin {} is never closed", inner.text));
  }
  return tree;
}

}  // namespace a2l::parser
