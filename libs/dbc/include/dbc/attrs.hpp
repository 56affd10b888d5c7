#pragma once
// Attribute value lists of DBC objects and the frame format they select.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbc/net.hpp"

namespace dbc::attrs {

using net::DbcAttributeDefinition;
using net::DbcAttributeValues;

// Position of the entry whose name equals `name` when both are lower-cased,
// or none.
std::optional<std::size_t> find_attribute(const net::AttributeList& list, std::string_view name);

// Appends the value to the matching entry (which keeps the name of its first
// line), or adds a new entry with the one value.
void add_attribute_value(net::AttributeList& list, std::string_view name, std::string value);

// Replaces all values of the matching entry by the one value, or adds a new
// entry.
void set_attribute_value(net::AttributeList& list, std::string_view name, std::string value);

// The joined value of the matching entry, or none.
std::optional<std::string> attribute_text(const net::AttributeList& list, std::string_view name);

// Sets the frame format of a message (and, for J1939, its VFrameFormat
// attribute) from a VFrameFormat text. With `use_definition` and a
// definition, an index into the definition's enum names is tried first.
void apply_frame_format(const DbcAttributeDefinition* definition, net::ParsedDbcMessage& message,
                        std::string_view text, bool use_definition);

// The joined value of the network attribute ProtocolType, or none.
std::optional<std::string> protocol_type(const net::AttributeList& network);

// The value when present, otherwise the default of the definition with
// exactly that name, otherwise none.
std::optional<std::string> value_or_definition_default(
    std::optional<std::string> value, const std::unordered_map<std::string, DbcAttributeDefinition>& definitions,
    const std::string& name);

}  // namespace dbc::attrs
