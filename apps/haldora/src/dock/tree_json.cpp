#include "dock/tree_json.hpp"

#include <algorithm>
#include <cmath>

namespace haldora::dock {

using nlohmann::json;

std::vector<std::string> pane_ids(const std::vector<PaneKind>& panes) {
  std::vector<std::string> ids;
  ids.reserve(panes.size());
  for (const PaneKind& pane : panes) ids.emplace_back(pane_id(pane));
  return ids;
}

namespace tree::json {

namespace {

const nlohmann::json* member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

nlohmann::json size_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

nlohmann::json leaf(const std::vector<PaneKind>& tabs, std::size_t active, const char* name) {
  nlohmann::json node = nlohmann::json::object();
  node["active"] = active;
  node[name] = pane_ids(tabs);
  return node;
}

}  // namespace

nlohmann::json write_node(const DockTree& node) {
  if (const auto* tabs = std::get_if<DockTabs>(&node.node)) return leaf(tabs->tabs, tabs->active, "tabs");
  if (const auto* document = std::get_if<DockDocument>(&node.node))
    return leaf(document->tabs, document->active, "document");
  const auto& split = std::get<DockSplit>(node.node);
  nlohmann::json out = nlohmann::json::object();
  out["split"] = split.direction == SplitDirection::Horizontal ? "h" : "v";
  const char* rule = split.rule == SplitRule::First ? "first" : split.rule == SplitRule::Second ? "second" : "share";
  out[rule] = size_value(split.value);
  out["a"] = split.first ? write_node(*split.first) : nlohmann::json::object();
  out["b"] = split.second ? write_node(*split.second) : nlohmann::json::object();
  return out;
}

std::optional<std::pair<std::vector<PaneKind>, std::size_t>> read_tabs(const nlohmann::json& value,
                                                                      std::vector<PaneKind>& seen,
                                                                      std::string_view name) {
  const nlohmann::json* list = member(value, name);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<PaneKind> panes;
  for (const nlohmann::json& element : *list) {
    if (!element.is_string()) continue;
    const std::optional<PaneKind> pane = pane_from_id(element.get_ref<const std::string&>());
    if (!pane || std::find(seen.begin(), seen.end(), *pane) != seen.end()) continue;
    seen.push_back(*pane);
    panes.push_back(*pane);
  }
  std::size_t active = 0;
  if (const nlohmann::json* given = member(value, "active")) {
    if (given->is_number_unsigned()) {
      active = static_cast<std::size_t>(std::min<std::uint64_t>(given->get<std::uint64_t>(), SIZE_MAX));
    } else if (given->is_number_integer() && given->get<std::int64_t>() >= 0) {
      active = static_cast<std::size_t>(given->get<std::int64_t>());
    }
  }
  active = panes.empty() ? 0 : std::min(active, panes.size() - 1);
  return std::make_pair(std::move(panes), active);
}

bool has_number(const nlohmann::json& value, std::string_view name) {
  const nlohmann::json* number = member(value, name);
  if (number == nullptr || !number->is_number()) return false;
  return std::isfinite(static_cast<float>(number->get<double>()));
}

std::optional<DockTree> read_node(const nlohmann::json& value, std::vector<PaneKind>& seen, int depth) {
  if (depth > kMaxDepth || !value.is_object()) return std::nullopt;
  if (const nlohmann::json* document = member(value, "document"); document != nullptr && document->is_array()) {
    auto list = read_tabs(value, seen, "document");
    return DockTree{DockDocument{std::move(list->first), list->second}};
  }
  if (const nlohmann::json* tabs = member(value, "tabs"); tabs != nullptr && tabs->is_array()) {
    auto list = read_tabs(value, seen, "tabs");
    if (list->first.empty()) return std::nullopt;
    return DockTree{DockTabs{std::move(list->first), list->second}};
  }
  const nlohmann::json* direction = member(value, "split");
  if (direction == nullptr || !direction->is_string()) return std::nullopt;
  const std::string& text = direction->get_ref<const std::string&>();
  if (text != "h" && text != "v") return std::nullopt;

  std::optional<std::pair<SplitRule, float>> size;
  constexpr std::pair<const char*, SplitRule> kRules[] = {
      {"first", SplitRule::First}, {"second", SplitRule::Second}, {"share", SplitRule::Share}};
  for (const auto& [name, rule] : kRules) {
    if (has_number(value, name)) {
      const auto number = static_cast<float>(member(value, name)->get<double>());
      const float clamped = rule == SplitRule::Share ? std::clamp(number, 0.02f, 0.98f)
                                                     : std::clamp(number, 1.0f, 10000.0f);
      size = std::make_pair(rule, clamped);
      break;
    }
  }
  if (!size) return std::nullopt;

  const nlohmann::json* a = member(value, "a");
  if (a == nullptr) return std::nullopt;
  std::optional<DockTree> first = read_node(*a, seen, depth + 1);
  const nlohmann::json* b = member(value, "b");
  if (b == nullptr) return std::nullopt;
  std::optional<DockTree> second = read_node(*b, seen, depth + 1);
  if (!first && !second) return std::nullopt;
  if (!first) return second;
  if (!second) return first;
  return new_split_node(text == "h" ? SplitDirection::Horizontal : SplitDirection::Vertical, size->first,
                        size->second, std::move(*first), std::move(*second));
}

}  // namespace tree::json
}  // namespace haldora::dock
