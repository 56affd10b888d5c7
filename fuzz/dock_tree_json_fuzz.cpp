// The "tree" member of a saved layout is outside input: any text either
// fails to parse as JSON or reads to a tree (or none) without throwing, in
// which no pane stands twice, no tabs leaf is empty, every active index is
// in range, and which writes and reads back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dock/tree.hpp"
#include "dock/tree_json.hpp"

namespace {

using namespace haldora::dock;

void check(const DockTree& node, std::vector<PaneKind>& seen) {
  if (const auto* split = std::get_if<DockSplit>(&node.node)) {
    if (!split->first || !split->second) std::abort();
    check(*split->first, seen);
    check(*split->second, seen);
    return;
  }
  const bool tabs = std::holds_alternative<DockTabs>(node.node);
  const auto& list = tabs ? std::get<DockTabs>(node.node).tabs : std::get<DockDocument>(node.node).tabs;
  const std::size_t active = tabs ? std::get<DockTabs>(node.node).active : std::get<DockDocument>(node.node).active;
  if (tabs && list.empty()) std::abort();
  if (list.empty() ? active != 0 : active >= list.size()) std::abort();
  for (const PaneKind& pane : list) {
    if (std::find(seen.begin(), seen.end(), pane) != seen.end()) std::abort();
    seen.push_back(pane);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  std::vector<PaneKind> seen;
  const auto tree = tree::json::read_node(value, seen, 0);
  if (!tree) return 0;
  std::vector<PaneKind> panes;
  check(*tree, panes);
  const nlohmann::json written = tree::json::write_node(*tree);
  std::vector<PaneKind> again_seen;
  const auto again = tree::json::read_node(written, again_seen, 0);
  if (!again || tree::json::write_node(*again) != written) std::abort();
  return 0;
}
