/*
 * Looks up and stores attributes in an AttributeList and turns the frame format text of a message
 * into the numeric code kept in message.frame_format. That text is first taken as an index into
 * the definition's enum names, and the name found there picks the code; when this gives no code, a
 * short list of fixed texts decides. A missing attribute is reported as none, so callers can tell
 * it from an empty one.
 */
#include "dbc/attrs.hpp"


namespace dbc::attrs {

namespace {

// Frame format of a VFrameFormat enum name, or none for other names.
std::optional<std::uint8_t> frame_format_of_name(std::string_view name) {
  if (name == "StandardCAN") return 0;
  if (name == "ExtendedCAN") return 1;
  if (name == "CanFDStandard" || name == "StandardCAN_FD") return 2;
  if (name == "CanFDExtended" || name == "ExtendedCAN_FD") return 3;
  if (name == "J1939PG") return 4;
  if (name == "Lin") return 5;
  return std::nullopt;
}

// An unsigned decimal with an optional leading "+"; none when it is not one
// or does not fit.
std::optional<std::size_t> read_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > 1'000'000'000) return std::nullopt;  // beyond any list of enum names
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  return v;
}

}  // namespace

std::optional<std::size_t> find_attribute(const net::AttributeList& list, std::string_view name) {
  return list.find(name);
}

void add_attribute_value(net::AttributeList& list, std::string_view name, std::string value) {
  list.add(name, std::move(value));
}

void set_attribute_value(net::AttributeList& list, std::string_view name, std::string value) {
  list.set(name, std::move(value));
}

std::optional<std::string> attribute_text(const net::AttributeList& list, std::string_view name) {
  auto pos = find_attribute(list, name);
  if (!pos) return std::nullopt;
  return net::joined_value(list[*pos]);
}

// With enum names "StandardCAN" and "ExtendedCAN", the text "1" finds "ExtendedCAN" and sets 1. An
// index past the end, or a name without a code, falls through to the fixed texts, where "14" sets
// 2. A text that matches nothing leaves frame_format as it was.
void apply_frame_format(const DbcAttributeDefinition* definition, net::ParsedDbcMessage& message,
                        std::string_view text, bool use_definition) {
  if (use_definition && definition != nullptr) {
    if (text.empty()) return;
    auto index = read_index(text);
    if (index && *index < definition->enum_names.size()) {
      const auto& name = definition->enum_names[*index];
      if (auto ff = frame_format_of_name(name)) {
        message.frame_format = *ff;
        // Replaces the index used by the definition with the text that the fixed list below also
        // maps to 4.
        if (*ff == 4) set_attribute_value(message.attributes, "VFrameFormat", "3");
        return;
      }
    }
  }
  if (text == "0") {
    message.frame_format = 0;
  } else if (text == "1") {
    message.frame_format = 1;
  } else if (text == "3") {
    message.frame_format = 4;
  } else if (text == "14") {
    message.frame_format = 2;
  } else if (text == "15") {
    message.frame_format = 3;
  } else if (text == "Lin") {
    message.frame_format = 5;
  }
}

std::optional<std::string> protocol_type(const net::AttributeList& network) {
  return attribute_text(network, "ProtocolType");
}

// A value that is present wins even when it is empty. The result is also none when the definition
// exists but has no default.
std::optional<std::string> value_or_definition_default(
    std::optional<std::string> value, const std::unordered_map<std::string, DbcAttributeDefinition>& definitions,
    const std::string& name) {
  if (value) return value;
  auto it = definitions.find(name);
  if (it == definitions.end()) return std::nullopt;
  return it->second.default_value;
}

}  // namespace dbc::attrs
