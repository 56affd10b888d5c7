/*
 * Implements the containers that hold a database while its lines are read. Attributes, signals and
 * nodes are kept in vectors, with a map from name to position beside them, so order is preserved
 * and lookups are quick; map and vector must change together. Attribute names are compared in
 * lower case, signal and node names exactly as written.
 */
#include <fmt/format.h>

#include "dbc/net.hpp"
#include "text.hpp"

namespace dbc::net {

std::string joined_value(const DbcAttributeValues& attr) {
  std::string out;
  for (std::size_t i = 0; i < attr.values.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += attr.values[i];
  }
  return out;
}

std::optional<std::size_t> AttributeList::find(std::string_view name) const {
  auto it = by_lower_name_.find(text::to_lower_unicode(name));
  if (it == by_lower_name_.end()) return std::nullopt;
  return it->second;
}

// The position is taken before the push, so it is that of the new entry. Adding "Abc" with "1" and
// then "ABC" with "2" leaves one entry, spelled "Abc", whose joined value is "1,2"; set would
// leave just "2".
void AttributeList::add(std::string_view name, std::string value) {
  auto [it, inserted] = by_lower_name_.try_emplace(text::to_lower_unicode(name), entries_.size());
  if (inserted) {
    entries_.push_back(DbcAttributeValues{std::string(name), {std::move(value)}});
  } else {
    entries_[it->second].values.push_back(std::move(value));
  }
}

void AttributeList::set(std::string_view name, std::string value) {
  auto [it, inserted] = by_lower_name_.try_emplace(text::to_lower_unicode(name), entries_.size());
  if (inserted) {
    entries_.push_back(DbcAttributeValues{std::string(name), {std::move(value)}});
  } else {
    entries_[it->second].values.assign(1, std::move(value));
  }
}

std::string DbcError::text() const {
  if (kind_ == Kind::Io) return fmt::format("I/O error: {}", io_.message());
  return fmt::format("invalid DBC: {}", detail_);
}

ParsedDbcSignal* SignalMap::find(std::string_view name) {
  auto it = index.find(std::string(name));
  return it == index.end() ? nullptr : &list[it->second];
}

// A signal whose name is already known is replaced in its old position. A new one may make the
// list reallocate, so pointers from find must not be kept across a put.
void SignalMap::put(ParsedDbcSignal signal) {
  auto [it, inserted] = index.try_emplace(signal.name, list.size());
  if (inserted) {
    list.push_back(std::move(signal));
  } else {
    list[it->second] = std::move(signal);
  }
}

ParsedDbcNode* DbcParseState::find_node(std::string_view name) {
  auto it = node_index.find(std::string(name));
  return it == node_index.end() ? nullptr : &nodes[it->second];
}

ParsedDbcSignal* DbcParseState::find_signal(std::uint32_t raw, std::string_view name) {
  auto it = signal_maps.find(raw);
  return it == signal_maps.end() ? nullptr : it->second.find(name);
}

}  // namespace dbc::net
