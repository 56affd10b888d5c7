#pragma once
// What one row of a database tree shows: its icon and the ten cells of the
// detailed layout, worked out from the database and the node alone.

#include <optional>
#include <string>
#include <vector>

#include "dbc/model.hpp"
#include "library/entry.hpp"
#include "library/tree/state.hpp"

namespace haldora::bus_editor::widgets {

inline constexpr const char* kRowIconPrefix = "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/";

struct RowCells {
  std::optional<std::string> icon;  // resource name; none when the node does not exist
  std::vector<std::string> cells;   // ten texts in column order; empty when the node does not exist
  friend bool operator==(const RowCells&, const RowCells&) = default;
};

RowCells signal_table(const library::LibraryEntry& entry, const library::tree::NodeKey& key);

// "numeric table", "verbal table", or the formula of the other kinds.
std::string conversion_text(const dbc::model::SignalConversion& conversion);

}  // namespace haldora::bus_editor::widgets
