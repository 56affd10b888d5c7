#pragma once
// Small fixtures for the IF_DATA tests: a module around hand-written IF_DATA
// blocks, every connection built from it, and a compact dump of a tree.
#include <string>
#include <string_view>
#include <vector>

#include "a2l/import/tree.hpp"

namespace a2l_test {

namespace tree = a2l::import::tree;

inline std::vector<tree::IfDataNode> module_forest(std::string_view blocks) {
  return tree::build_if_data_forest("/begin MODULE m \"\"\n" + std::string(blocks) + "\n/end MODULE\n");
}

struct Built {
  std::vector<tree::XcpSettings> records;
  tree::MessageLog log;
};

// Every XCP connection and then every CCP connection, as the import runs them.
inline Built build_all(std::string_view blocks) {
  const std::vector<tree::IfDataNode> forest = module_forest(blocks);
  Built b;
  tree::build_xcp_connections(forest, b.records, b.log);
  tree::build_ccp_connections(b.records, forest, b.log);
  return b;
}

inline std::vector<std::string> messages(const tree::MessageLog& log) {
  std::vector<std::string> out;
  for (const tree::ImportMessage& m : log) {
    out.push_back((m.ErrorType == grobuf::records::ErrorType::Error ? "E: " : "W: ") + m.Message);
  }
  return out;
}

// NAME{child child} for a block, the word itself, "text" for a quoted text.
inline std::string dump(const tree::IfDataNode& node) {
  switch (node.kind) {
    case tree::IfDataNode::Kind::Word: return node.text;
    case tree::IfDataNode::Kind::Quoted: return "\"" + node.text + "\"";
    case tree::IfDataNode::Kind::Block: break;
  }
  std::string out = node.text + "{";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) out += " ";
    out += dump(node.children[i]);
  }
  return out + "}";
}

inline std::vector<std::string> dump(const std::vector<tree::IfDataNode>& forest) {
  std::vector<std::string> out;
  for (const tree::IfDataNode& root : forest) out.push_back(dump(root));
  return out;
}

}  // namespace a2l_test
