#include <fmt/format.h>

#include "dbc/net.hpp"

namespace dbc::net {

std::string joined_value(const DbcAttributeValues& attr) {
  std::string out;
  for (std::size_t i = 0; i < attr.values.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += attr.values[i];
  }
  return out;
}

std::string DbcError::text() const {
  if (kind_ == Kind::Io) return fmt::format("I/O error: {}", io_.message());
  return fmt::format("invalid DBC: {}", detail_);
}

ParsedDbcSignal* SignalMap::find(std::string_view name) {
  auto it = index.find(std::string(name));
  return it == index.end() ? nullptr : &list[it->second];
}

void SignalMap::put(ParsedDbcSignal signal) {
  auto [it, inserted] = index.try_emplace(signal.name, list.size());
  if (inserted) {
    list.push_back(std::move(signal));
  } else {
    list[it->second] = std::move(signal);
  }
}

ParsedDbcSignal* DbcParseState::find_signal(std::uint32_t raw, std::string_view name) {
  auto it = signal_maps.find(raw);
  return it == signal_maps.end() ? nullptr : it->second.find(name);
}

}  // namespace dbc::net
