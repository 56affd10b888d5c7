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
std::optional<std::pair<std::vector<PaneKind>, std::size_t>> read_tab_list(const nlohmann::json& value,
                                                                          std::vector<PaneKind>& seen,
                                                                          std::string_view member);
std::optional<float> read_finite_f32(const nlohmann::json& value, std::string_view member);

}  // namespace tree::json
}  // namespace haldora::dock
