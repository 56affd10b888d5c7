// The IF_DATA forest and the queries over it. Every walk keeps its own stack,
// so a block nested a million levels deep costs heap memory only.
#include <utility>

#include "a2l/import/tree.hpp"
#include "text.hpp"

namespace a2l::import::tree {

// Builds a tree of the IF_DATA blocks that stand directly under a MODULE and answers lookups on
// it. Block nodes hold words, quoted texts and nested blocks in source order. The flat lookups
// read one child list, while the deep ones share a single pre-order walk. Apart from
// optional_cmds, which copies, the lookups return views and pointers into the nodes, so the forest
// must stay alive and unchanged while they are used. The destructor empties the tree through a
// work list, because recursion could exhaust the call stack.
IfDataNode::~IfDataNode() {
  if (children.empty()) return;
  // Free the subtree level by level: every node popped here has its children
  // moved out first, so its own destructor finds nothing to free.
  std::vector<IfDataNode> pending = std::move(children);
  while (!pending.empty()) {
    // Moved out before the pushes below, which may reallocate pending and would leave a reference
    // to its last element dangling.
    IfDataNode node = std::move(pending.back());
    pending.pop_back();
    for (IfDataNode& child : node.children) pending.push_back(std::move(child));
    // Drops the emptied shells, so the destructor of node returns at its first test instead of
    // starting another work list.
    node.children.clear();
  }
}

// The entries of `open` match the last entries of `keywords`, because once a block is kept,
// everything nested in it is kept too: inside MODULE, IF_DATA, DAQ there are three keywords and
// two nodes. A block joins its parent only on closing, so one still open when the text ends is not
// returned.
std::vector<IfDataNode> build_if_data_forest(std::string_view text) {
  std::vector<std::string_view> keywords;  // every open /begin keyword
  std::vector<IfDataNode> open;            // the nodes of the innermost keywords
  std::vector<IfDataNode> roots;

  auto close_innermost = [&] {
    IfDataNode node = std::move(open.back());
    open.pop_back();
    if (open.empty()) {
      roots.push_back(std::move(node));
    } else {
      open.back().children.push_back(std::move(node));
    }
  };

  std::size_t pos = 0;
  for (;;) {
    Token tok = next_token(text, pos);
    if (tok.kind == TokenKind::End) break;
    if (tok.kind == TokenKind::Bare && equals_ignore_case(tok.raw, "/begin")) {
      const Token key = next_token(text, pos);
      if (key.kind == TokenKind::End) break;
      // A quoted text cannot name a block, so it is dropped together with its /begin.
      if (key.kind != TokenKind::Bare) continue;
      const bool opens = !open.empty() || (equals_ignore_case(key.raw, "IF_DATA") && !keywords.empty() &&
                                           equals_ignore_case(keywords.back(), "MODULE"));
      keywords.push_back(key.raw);
      if (opens) open.push_back(IfDataNode::block(std::string(key.raw)));
      continue;
    }
    if (tok.kind == TokenKind::Bare && equals_ignore_case(tok.raw, "/end")) {
      const Token key = next_token(text, pos);
      if (key.kind == TokenKind::End) break;
      if (key.kind != TokenKind::Bare) continue;
      // Searches from the innermost keyword outwards, so an /end also closes blocks left open
      // inside its own. With A, B and C open, /end B stops at found = 2 and the loop runs 3 - 1 =
      // 2 times, closing C and then B.
      std::size_t found = keywords.size();
      while (found > 0 && !equals_ignore_case(keywords[found - 1], key.raw)) --found;
      if (found == 0) continue;  // nothing open under that keyword
      for (std::size_t n = keywords.size() - (found - 1); n > 0; --n) {
        keywords.pop_back();
        // The nodes can run out before the keywords do, since keywords outside a kept block have
        // no node.
        if (!open.empty()) close_innermost();
      }
      continue;
    }
    if (open.empty()) continue;
    const std::string_view body = tok.text();
    open.back().children.push_back(tok.kind == TokenKind::Bare ? IfDataNode::word(std::string(body))
                                                               : IfDataNode::quoted(std::string(body)));
  }
  return roots;
}

// Nested blocks are left out and do not shift positions: `1 /begin X 2 /end X 5` gives 1 and 5.
std::vector<std::string_view> tokens(Children children) {
  std::vector<std::string_view> out;
  for (const IfDataNode& node : children) {
    if (!node.is_block()) out.push_back(node.text);
  }
  return out;
}

std::vector<const IfDataNode*> children_named(Children children, std::string_view name) {
  std::vector<const IfDataNode*> out;
  for (const IfDataNode& node : children) {
    if (node.is_block() && equals_ignore_case(node.text, name)) out.push_back(&node);
  }
  return out;
}

const IfDataNode* first_child_named(Children children, std::string_view name) {
  for (const IfDataNode& node : children) {
    if (node.is_block() && equals_ignore_case(node.text, name)) return &node;
  }
  return nullptr;
}

namespace {

// Pre-order over the blocks below a child list (each block before its own
// children), stopping at the first block for which `visit` gives a result.
template <typename Result, typename Visit>
Result first_block_depth_first(Children children, Visit visit) {
  struct Cursor {
    const IfDataNode* next;
    const IfDataNode* end;
  };
  std::vector<Cursor> stack{{children.data(), children.data() + children.size()}};
  while (!stack.empty()) {
    Cursor& top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
      continue;
    }
    // Steps past the node before anything is pushed, because a push may reallocate the stack and
    // invalidate `top`. `node` itself lives in the tree and stays valid.
    const IfDataNode& node = *top.next++;
    if (!node.is_block()) continue;
    // Result must test false when default-constructed, as an optional or a pointer does.
    if (Result found = visit(node)) return found;
    if (!node.children.empty()) stack.push_back({node.children.data(), node.children.data() + node.children.size()});
  }
  return Result{};
}

}  // namespace

// Looks inside the blocks below `children`, not at the words of `children` itself; a caller that
// wants those has to ask keyword_value first.
std::optional<std::string_view> find_keyword_value(Children children, std::string_view keyword) {
  return first_block_depth_first<std::optional<std::string_view>>(
      children, [&](const IfDataNode& block) -> std::optional<std::string_view> {
        bool seen = false;
        for (const IfDataNode& child : block.children) {
          if (child.is_block()) continue;
          // A nested block between keyword and value is passed over. A keyword that ends its block
          // has no value there, and the walk goes on to the next block.
          if (seen) return std::string_view(child.text);
          seen = equals_ignore_case(child.text, keyword);
        }
        return std::nullopt;
      });
}

std::vector<std::string> optional_cmds(Children children) {
  std::vector<std::string> out;
  const std::vector<std::string_view> toks = tokens(children);
  for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
    if (equals_ignore_case(toks[i], "OPTIONAL_CMD")) out.emplace_back(toks[i + 1]);
  }
  return out;
}

const IfDataNode* search_daq_memory_consumption(Children children) {
  return first_block_depth_first<const IfDataNode*>(children, [](const IfDataNode& block) -> const IfDataNode* {
    return equals_ignore_case(block.text, "DAQ_MEMORY_CONSUMPTION") ? &block : nullptr;
  });
}

}  // namespace a2l::import::tree
