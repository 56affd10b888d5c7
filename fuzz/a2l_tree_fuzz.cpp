// Any bytes as A2L text: the tokenizer, the /include check, the parser's
// block tree (includes are never opened here), the IF_DATA forest with its
// queries, and both connection builders. Tokens must lie inside the text in
// order, and every XCP record must come before every CCP record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "a2l/import/tree.hpp"
#include "a2l/parser/blocks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace t = a2l::import::tree;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::size_t pos = 0;
  std::size_t last = 0;
  for (;;) {
    const t::Token tok = t::next_token(text, pos);
    if (pos > size) std::abort();
    if (tok.kind == t::TokenKind::End) break;
    if (tok.offset < last || tok.offset >= size || pos <= tok.offset) std::abort();
    if (tok.raw.data() < text.data() || tok.raw.data() + tok.raw.size() > text.data() + size) std::abort();
    if (tok.kind == t::TokenKind::Bare && tok.raw.empty()) std::abort();
    last = pos;
  }
  (void)t::has_include(text);

  // The parser's block tree: every child of a block lies after it.
  if (const auto blocks = a2l::parser::parse_blocks(text, "fuzz")) {
    for (std::uint32_t i = 0; i < blocks->size(); ++i) {
      for (const std::uint32_t c : blocks->children(i)) {
        if (c <= i || c >= blocks->size()) std::abort();
      }
    }
  } else if (blocks.error().file != "fuzz" || blocks.error().line == 0) {
    std::abort();
  }

  const std::vector<t::IfDataNode> forest = t::build_if_data_forest(text);
  for (const t::IfDataNode& root : forest) {
    if (!root.is_block()) std::abort();
    (void)t::optional_cmds(root.children);
    (void)t::find_keyword_value(root.children, "MAX_DLC");
    (void)t::search_daq_memory_consumption(root.children);
    for (const t::IfDataNode* can : t::children_named(root.children, "XCP_ON_CAN")) {
      (void)t::find_daq_memory_consumption(root.children, can);
    }
  }

  std::vector<t::XcpSettings> records;
  t::MessageLog log;
  t::build_xcp_connections(forest, records, log);
  const std::size_t xcp_count = records.size();
  t::build_ccp_connections(records, forest, log);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].IsXcp != (i < xcp_count)) std::abort();
    if (!records[i].IsXcp && records[i].Daqs.empty()) std::abort();
  }
  return 0;
}
