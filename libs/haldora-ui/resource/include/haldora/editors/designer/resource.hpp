#pragma once
// The stored form descriptions compiled into the program: one JSON text of
// the forms' designer data, parsed once per process into a read-only tree.
// This sits below the toolkit layer so that the GUI foundation's stored form
// sizes and the form kit read the same tree.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace haldora::editors::designer {

// The embedded text, byte for byte.
std::string_view designer_resource_text();

// A description text parsed into the tree; nothing when it is not one JSON
// value (trailing blanks, tabs and line ends allowed).
std::optional<nlohmann::json> parse_designer_text(std::string_view text);

// The parsed tree of the embedded text. The first caller parses it (once,
// whichever threads call first); a text that does not parse stops the
// program, as the text is fixed at build time.
const nlohmann::json& designer_tree();

// How many times the embedded text has been parsed in this process (0 or 1).
std::size_t designer_parse_count();

// Any JSON number as a 32-bit float, taken through a 64-bit float; 0 for
// anything else.
float json_number(const nlohmann::json& value);

// Element `index` of an array member of `object` as a number; 0 when the
// member, the element or the number is missing.
float json_number_at(const nlohmann::json& object, std::string_view member, std::size_t index);

}  // namespace haldora::editors::designer
