// The periodic-drafts member: which tables a save keeps, their JSON form
// (factors and offsets as the bits of the double, so they come back exact),
// the strict readers, and the all-or-nothing apply on open.

#include "haldora_model/project/periodic_drafts.hpp"

#include <algorithm>
#include <bit>
#include <set>

#include "draft_json.hpp"

namespace haldora_model::project::periodic_drafts {

namespace {

using draft_json::json;
using draft_json::read_bool;
using draft_json::read_field;
using draft_json::read_optional_text;
using draft_json::read_text;

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json parameter_to_json(const MessageParameter& p) {
  json o = json::object();
  o["value_type"] = p.value_type;
  o["param_type"] = p.param_type;
  o["start_bit"] = p.start_bit;
  o["bit_count"] = p.bit_count;
  o["name"] = optional_text(p.name);
  o["input_uid"] = p.input_uid;
  o["sampling_rate"] = p.sampling_rate;
  return o;
}

json group_to_json(const ParameterGroup& g) {
  json o = json::object();
  json params = json::array();
  for (const MessageParameter& p : g.parameters) params.push_back(parameter_to_json(p));
  o["parameters"] = std::move(params);
  o["sampling_rate"] = g.sampling_rate;
  o["can0"] = g.can0;
  o["can1"] = g.can1;
  o["can2"] = g.can2;
  o["can3"] = g.can3;
  o["can_id"] = g.can_id;
  o["input_can_id"] = g.input_can_id;
  o["name"] = optional_text(g.name);
  o["use_time_synch"] = g.use_time_synch;
  o["sync_id"] = g.sync_id;
  o["sync_bus"] = g.sync_bus;
  return o;
}

json bits(double value) { return json(std::bit_cast<std::uint64_t>(value)); }

json can_signal_to_json(const CanSignalSource& s) {
  json o = json::object();
  o["bus"] = s.bus;
  o["ident"] = s.ident;
  o["extended"] = s.extended;
  o["name"] = s.name;
  o["start_bit"] = s.start_bit;
  o["bit_count"] = s.bit_count;
  o["intel"] = s.intel;
  o["data_type"] = s.data_type;
  o["factor"] = bits(s.factor);
  o["offset"] = bits(s.offset);
  return o;
}

json source_to_json(const ChannelSource& source) {
  namespace cs = channel_source;
  return std::visit(
      [](const auto& s) -> json {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, cs::Internal>) return json::array({"Internal", s.number});
        if constexpr (std::is_same_v<T, cs::Analog>) return json::array({"Analog", s.number});
        if constexpr (std::is_same_v<T, cs::Digital>) return json::array({"Digital", s.number});
        if constexpr (std::is_same_v<T, cs::Thermocouple>) return json::array({"Thermocouple", s.number});
        if constexpr (std::is_same_v<T, cs::Axis>) return json::array({"Axis", s.group, s.axis});
        if constexpr (std::is_same_v<T, cs::Gnss>) return json::array({"Gnss", s.item});
        if constexpr (std::is_same_v<T, CanSignalSource>) return json::array({"CanSignal", can_signal_to_json(s)});
      },
      source);
}

json channel_to_json(const MessageChannel& c) {
  json o = json::object();
  o["source"] = source_to_json(c.source);
  o["name"] = c.name;
  o["start_bit"] = c.start_bit;
  o["bit_count"] = c.bit_count;
  o["intel"] = c.intel;
  o["data_type"] = c.data_type;
  o["factor"] = bits(c.factor);
  o["offset"] = bits(c.offset);
  return o;
}

json gateway_to_json(const GatewayRange& g) {
  json o = json::object();
  o["bus"] = g.bus;
  o["id_low"] = g.id_low;
  o["id_high"] = g.id_high;
  o["extended"] = g.extended;
  return o;
}

bool read_double_bits(const json& object, const char* key, double& out) {
  std::uint64_t v = 0;
  if (!draft_json::read_u64(object, key, v)) return false;
  out = std::bit_cast<double>(v);
  return true;
}

// A list field: an array whose every element reads.
template <class T, class F>
bool read_list(const json& object, const char* key, F&& read, std::vector<T>& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return false;
  out.clear();
  out.reserve(it->size());
  for (const json& element : *it) {
    auto record = read(element);
    if (!record) return false;
    out.push_back(std::move(*record));
  }
  return true;
}

std::optional<ChannelSource> source_from_json(const json& value) {
  namespace cs = channel_source;
  if (!value.is_array() || value.size() < 2 || !value[0].is_string()) return std::nullopt;
  const std::string& tag = value[0].get_ref<const std::string&>();
  const std::size_t wanted = tag == "Axis" ? 3 : 2;
  if (value.size() != wanted) return std::nullopt;
  if (tag == "CanSignal") {
    auto signal = can_signal_from_json(value[1]);
    if (!signal) return std::nullopt;
    return ChannelSource(std::move(*signal));
  }
  std::uint64_t a = 0, b = 0;
  if (tag == "Axis") {
    if (!draft_json::uint_value(value[1], 3, a) || !draft_json::uint_value(value[2], 256, b)) return std::nullopt;
    return ChannelSource(cs::Axis{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
  }
  if (!draft_json::uint_value(value[1], 256, a)) return std::nullopt;
  const auto n = static_cast<std::uint8_t>(a);
  if (tag == "Internal") return ChannelSource(cs::Internal{n});
  if (tag == "Analog") return ChannelSource(cs::Analog{n});
  if (tag == "Digital") return ChannelSource(cs::Digital{n});
  if (tag == "Thermocouple") return ChannelSource(cs::Thermocouple{n});
  if (tag == "Gnss") return ChannelSource(cs::Gnss{n});
  return std::nullopt;
}

bool unassigned_top_level(const PeriodicMessage& m) { return !m.is_child && !m.can0 && !m.can1 && !m.can2 && !m.can3; }

std::optional<PeriodicBusDraft> bus_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  PeriodicBusDraft bus;
  if (!read_field(value, "index", bus.index, 4)) return std::nullopt;
  if (!read_list(value, "messages", message_from_json, bus.messages)) return std::nullopt;
  if (!read_list(value, "links", link_from_json, bus.links)) return std::nullopt;
  if (bus.messages.empty() || bus.messages.front().is_child) return std::nullopt;
  if (std::none_of(bus.messages.begin(), bus.messages.end(), unassigned_top_level)) return std::nullopt;
  for (const MessageLink& link : bus.links) {
    if (std::none_of(bus.messages.begin(), bus.messages.end(),
                     [&](const PeriodicMessage& m) { return m.uid == link.message_uid; })) {
      return std::nullopt;
    }
  }
  return bus;
}

std::optional<std::vector<PeriodicBusDraft>> member_from_json(std::span<const std::uint8_t> member,
                                                              std::string& digest) {
  const auto buses_it = draft_json::member_list(member, "buses", digest);
  if (!buses_it || buses_it->empty() || buses_it->size() > 4) return std::nullopt;
  std::vector<PeriodicBusDraft> buses;
  std::set<std::uint8_t> seen;
  for (const json& element : *buses_it) {
    auto bus = bus_from_json(element);
    if (!bus || !seen.insert(bus->index).second) return std::nullopt;
    buses.push_back(std::move(*bus));
  }
  return buses;
}

ProjectInterface* first_custom(Project& project, std::uint8_t index) {
  for (ProjectInterface& i : project.interfaces) {
    if (i.kind == buses::InterfaceKind::Custom && i.index == index) return &i;
  }
  return nullptr;
}

}  // namespace

std::optional<PeriodicMessage> message_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  PeriodicMessage m;
  const bool ok = read_text(v, "name", m.name) && read_field(v, "can_id", m.can_id) &&
                  read_field(v, "can_msg_type", m.can_msg_type, 8) && read_bool(v, "brs", m.brs) &&
                  read_field(v, "dlc", m.dlc) && read_bool(v, "can0", m.can0) && read_bool(v, "can1", m.can1) &&
                  read_bool(v, "can2", m.can2) && read_bool(v, "can3", m.can3) &&
                  read_field(v, "period", m.period) && read_field(v, "delay", m.delay) &&
                  read_field(v, "uid", m.uid) && read_field(v, "next_output_id", m.next_output_id) &&
                  read_bool(v, "linked", m.linked) && read_bool(v, "is_child", m.is_child) &&
                  read_bool(v, "log_tx", m.log_tx) && read_field(v, "rx_ident", m.rx_ident) &&
                  read_field(v, "timeout", m.timeout) && read_field(v, "attempts", m.attempts) &&
                  read_field(v, "protocol_type", m.protocol_type, 3);
  if (!ok) return std::nullopt;
  const auto data = v.find("data");
  if (data == v.end() || !data->is_array()) return std::nullopt;
  m.data.reserve(data->size());
  for (const json& byte : *data) {
    std::uint64_t b = 0;
    if (!draft_json::uint_value(byte, 256, b)) return std::nullopt;
    m.data.push_back(static_cast<std::uint8_t>(b));
  }
  return m;
}

std::optional<MessageParameter> parameter_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  MessageParameter p;
  if (read_field(v, "value_type", p.value_type) && read_field(v, "param_type", p.param_type) &&
      read_field(v, "start_bit", p.start_bit) && read_field(v, "bit_count", p.bit_count) &&
      read_optional_text(v, "name", p.name) && read_field(v, "input_uid", p.input_uid) &&
      read_field(v, "sampling_rate", p.sampling_rate)) {
    return p;
  }
  return std::nullopt;
}

std::optional<ParameterGroup> parameter_group_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  ParameterGroup g;
  if (read_list(v, "parameters", parameter_from_json, g.parameters) &&
      read_field(v, "sampling_rate", g.sampling_rate) && read_bool(v, "can0", g.can0) &&
      read_bool(v, "can1", g.can1) && read_bool(v, "can2", g.can2) && read_bool(v, "can3", g.can3) &&
      read_field(v, "can_id", g.can_id) && read_field(v, "input_can_id", g.input_can_id) &&
      read_optional_text(v, "name", g.name) && read_bool(v, "use_time_synch", g.use_time_synch) &&
      read_field(v, "sync_id", g.sync_id) && read_field(v, "sync_bus", g.sync_bus)) {
    return g;
  }
  return std::nullopt;
}

std::optional<CanSignalSource> can_signal_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  CanSignalSource s;
  if (read_field(v, "bus", s.bus) && read_field(v, "ident", s.ident) && read_bool(v, "extended", s.extended) &&
      read_text(v, "name", s.name) && read_field(v, "start_bit", s.start_bit) &&
      read_field(v, "bit_count", s.bit_count) && read_bool(v, "intel", s.intel) &&
      read_field(v, "data_type", s.data_type) && read_double_bits(v, "factor", s.factor) &&
      read_double_bits(v, "offset", s.offset)) {
    return s;
  }
  return std::nullopt;
}

std::optional<MessageChannel> channel_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto source_it = v.find("source");
  if (source_it == v.end()) return std::nullopt;
  auto source = source_from_json(*source_it);
  if (!source) return std::nullopt;
  MessageChannel c;
  c.source = std::move(*source);
  if (read_text(v, "name", c.name) && read_field(v, "start_bit", c.start_bit) &&
      read_field(v, "bit_count", c.bit_count) && read_bool(v, "intel", c.intel) &&
      read_field(v, "data_type", c.data_type) && read_double_bits(v, "factor", c.factor) &&
      read_double_bits(v, "offset", c.offset)) {
    return c;
  }
  return std::nullopt;
}

std::optional<GatewayRange> gateway_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  GatewayRange g;
  if (read_field(v, "bus", g.bus) && read_field(v, "id_low", g.id_low) && read_field(v, "id_high", g.id_high) &&
      read_bool(v, "extended", g.extended)) {
    return g;
  }
  return std::nullopt;
}

std::optional<MessageLink> link_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  MessageLink link;
  if (!read_field(v, "message_uid", link.message_uid) ||
      !read_list(v, "params", parameter_group_from_json, link.params) ||
      !read_list(v, "channels", channel_from_json, link.channels)) {
    return std::nullopt;
  }
  const auto gateway = v.find("gateway");
  if (gateway == v.end()) return std::nullopt;
  if (!gateway->is_null()) {
    link.gateway = gateway_from_json(*gateway);
    if (!link.gateway) return std::nullopt;
  }
  return link;
}

json message_to_json(const PeriodicMessage& m) {
  json o = json::object();
  o["name"] = m.name;
  o["can_id"] = m.can_id;
  o["can_msg_type"] = m.can_msg_type;
  o["brs"] = m.brs;
  o["dlc"] = m.dlc;
  json data = json::array();
  for (const std::uint8_t b : m.data) data.push_back(b);
  o["data"] = std::move(data);
  o["can0"] = m.can0;
  o["can1"] = m.can1;
  o["can2"] = m.can2;
  o["can3"] = m.can3;
  o["period"] = m.period;
  o["delay"] = m.delay;
  o["uid"] = m.uid;
  o["next_output_id"] = m.next_output_id;
  o["linked"] = m.linked;
  o["is_child"] = m.is_child;
  o["log_tx"] = m.log_tx;
  o["rx_ident"] = m.rx_ident;
  o["timeout"] = m.timeout;
  o["attempts"] = m.attempts;
  o["protocol_type"] = m.protocol_type;
  return o;
}

json link_to_json(const MessageLink& link) {
  json o = json::object();
  o["message_uid"] = link.message_uid;
  json params = json::array();
  for (const ParameterGroup& g : link.params) params.push_back(group_to_json(g));
  o["params"] = std::move(params);
  json channels = json::array();
  for (const MessageChannel& c : link.channels) channels.push_back(channel_to_json(c));
  o["channels"] = std::move(channels);
  o["gateway"] = link.gateway ? gateway_to_json(*link.gateway) : json(nullptr);
  return o;
}

std::vector<json> periodic_bus_drafts(const Project& project) {
  std::vector<json> out;
  for (const ProjectInterface& i : project.interfaces) {
    const auto* custom = std::get_if<buses::CustomSettings>(&i.settings);
    if (!custom) continue;
    if (std::none_of(custom->messages.begin(), custom->messages.end(), unassigned_top_level)) continue;
    json bus = json::object();
    bus["index"] = i.index;
    json messages = json::array();
    for (const PeriodicMessage& m : custom->messages) messages.push_back(message_to_json(m));
    bus["messages"] = std::move(messages);
    json links = json::array();
    for (const MessageLink& l : custom->links) links.push_back(link_to_json(l));
    bus["links"] = std::move(links);
    out.push_back(std::move(bus));
  }
  return out;
}

std::optional<std::string> periodic_drafts_json(const Project& project, std::string_view configuration_text) {
  std::vector<json> buses = periodic_bus_drafts(project);
  if (buses.empty()) return std::nullopt;
  return draft_json::member_text(configuration_text, "buses", json(std::move(buses)));
}

void apply_periodic_drafts(Project& project, std::span<const std::uint8_t> member) {
  auto buses = draft_json::checked_member(project, member, member_from_json, kUnreadable, kMismatch);
  if (!buses) return;
  for (const PeriodicBusDraft& bus : *buses) {
    const ProjectInterface* target = first_custom(project, bus.index);
    if (!target || !std::holds_alternative<buses::CustomSettings>(target->settings)) {
      project.open_warnings.emplace_back(kUnavailableBus);
      return;
    }
  }
  for (PeriodicBusDraft& bus : *buses) {
    ProjectInterface& target = *first_custom(project, bus.index);
    auto& custom = std::get<buses::CustomSettings>(target.settings);
    custom.messages = std::move(bus.messages);
    custom.links = std::move(bus.links);
    const bool has_slot = std::any_of(target.databases.begin(), target.databases.end(),
                                      [](const BusDatabase& d) { return d.flag == kPeriodicSlotFlag; });
    if (!has_slot) target.databases.push_back(BusDatabase{std::nullopt, std::nullopt, kPeriodicSlotFlag});
  }
}

MessageLink& link_for_message(buses::CustomSettings& settings, std::uint16_t uid) {
  for (MessageLink& link : settings.links) {
    if (link.message_uid == uid) return link;
  }
  MessageLink& added = settings.links.emplace_back();
  added.message_uid = uid;
  return added;
}

void push_parameter_group(std::vector<ParameterGroup>& groups, std::string_view name, std::uint8_t value_type,
                          std::uint8_t param_type) {
  MessageParameter p;
  p.value_type = value_type;
  p.param_type = param_type;
  p.start_bit = 0;
  p.bit_count = 32;
  p.name = std::string(name);
  p.input_uid = 0;
  p.sampling_rate = 1000;
  ParameterGroup& g = groups.emplace_back();
  g.parameters.push_back(std::move(p));
  g.name = std::string(name);
}

}  // namespace haldora_model::project::periodic_drafts
