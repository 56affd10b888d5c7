#pragma once
// Small helpers the bus configuration shares with the other users of a
// bus database assignment: database path equality, the comparison of two
// bus's database lists, and deep copies of the decoding set's channel
// descriptions.

#include <span>
#include <string_view>

#include "dbc/model.hpp"
#include "logs/bus_database_map.hpp"

namespace haldora::common {

// Two database paths name the same file when their components are equal;
// "/" and "\" both separate, repeated and trailing separators count as one
// and none, and a leading separator is a component of its own (so "/a" and
// "a" differ). Component texts are compared byte for byte.
bool database_paths_equal(std::string_view a, std::string_view b);

// Two database lists of equal length are equal when, position by position,
// the paths are equal and the taken messages have the same identifiers
// with the same signal names, in the same order. The caller compares the
// lengths first.
bool path_lists_equal(std::span<const logs::AssignedDatabase> a, std::span<const logs::AssignedDatabase> b);

// Deep copies of a LIN frame's channel description and of a signal's
// conversion, for a decoding set that must own everything it holds.
dbc::model::LdfSignal clone_channel_spec(const dbc::model::LdfSignal& spec);
dbc::model::SignalConversion clone_channel_conversion(const dbc::model::SignalConversion& conversion);

}  // namespace haldora::common
