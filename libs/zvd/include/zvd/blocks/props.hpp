#pragma once
// The property lists of every block kind and schema version: the order of
// a list is the byte layout of the block's binary payload.

#include <cstdint>

#include "zvd/blocks.hpp"

namespace zvd::blocks::props {

// The main list of a block of the kind at the layout chosen by
// schema::schema_version, each value its default (or the zero of its kind)
// with counts in step, and the groups, XML names, omit flags and lengths
// link of that layout. A fresh list on every call; empty for a kind with no
// properties and for kinds outside 1..47.
PropertyList block_props(std::uint16_t kind, std::uint16_t layout, std::uint16_t version);

}  // namespace zvd::blocks::props
