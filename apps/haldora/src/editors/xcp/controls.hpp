#pragma once
// The plain toolkit controls through which the form body edits the
// connection and an item's DAQ list. Their texts are never looked up: they
// read the same in both languages.

#include <cstddef>

#include "editors/xcp/setup.hpp"

namespace haldora::editors::xcp {

// The connection panel: "Extended IDs" and "CAN FD" side by side, the data
// bit rate while CAN FD is ticked, and the folding "DAQ settings" with one
// row per DAQ list, in a vertical scroll area no higher than `max_height`.
// True when a value changed.
bool connection_controls(XcpConnection& connection, float max_height);

// The 45-point DAQ combo of item row `row`: every DAQ number of the
// connection, the item's own marked. True when another number was picked.
bool item_daq_combo(std::size_t row, XcpItem& item, const ModuleXcpSettings& settings);

}  // namespace haldora::editors::xcp
