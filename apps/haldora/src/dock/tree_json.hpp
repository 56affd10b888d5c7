#pragma once
// The central dock tree as the "tree" member of a saved layout's "dock"
// object. Reading takes outside input: it never throws, never recurses past
// 64 levels below the root, and drops what it cannot use node by node.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dock/state.hpp"

namespace haldora::dock {

std::vector<std::string> pane_ids(const std::vector<PaneKind>& panes);

namespace tree::json {

inline constexpr int kMaxDepth = 64;

nlohmann::json write_node(const DockTree& node);
// `seen` starts empty and collects every pane read, so that a pane appears
// once; the root is read at depth 0.
std::optional<DockTree> read_node(const nlohmann::json& value, std::vector<PaneKind>& seen, int depth);
// The tab list of a node's member (an array of pane ids) with its active
// index: ids that name no pane, other values and panes already in `seen`
// are skipped; "active" counts only as a non-negative whole number written
// without fraction or exponent, and is kept within the list. Nothing when
// the value is no object or the member is no array; an empty list is an
// answer.
std::optional<std::pair<std::vector<PaneKind>, std::size_t>> read_tabs(const nlohmann::json& value,
                                                                      std::vector<PaneKind>& seen,
                                                                      std::string_view member);
// The member is a number whose value as a 32-bit float is finite.
bool has_number(const nlohmann::json& value, std::string_view member);

}  // namespace tree::json
}  // namespace haldora::dock
