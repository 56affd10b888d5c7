#pragma once
// The rows of the storage list in the order the user sorted them: one entry
// per log of the selected partition (name, start, the end time and size that
// following estimates), and the display order by the chosen column.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sd/view.hpp"

namespace haldora::sd::sort {

enum Key : std::uint8_t { Name = 0, Start = 1, End = 2, Size = 3 };

// The rows of the selected partition; none without a listing or when the
// partition is not one of it.
std::span<const LogRow> partition_rows(const SdView& view);

// Rebuilds `view.list_entries` for this frame (names made anew only for rows
// that changed) and rewrites `view.row_order`.
void update_rows(SdView& view, std::string_view log_name_text, TimePoint now);

// Whether row a comes before row b under the view's sort settings; equal keys
// go by row index, all of it reversed while descending.
bool before(const SdView& view, std::size_t a, std::size_t b);

// The file name of `row` of the shown partition, made when first asked
// for (a listing's names are made for the rows drawn, or all of them for a
// sort by name); empty for a row the last update_rows did not see.
const std::string& row_name(SdView& view, std::size_t row);

// The names of every partition of the listing for `label`, each with its
// rows' names and ranks as update_rows would make them for that partition.
std::vector<ListNames> listing_names(const Listing& listing, std::string_view label);

// A click on the header of the column sorting by `key`.
void header_clicked(SdView& view, std::uint8_t key);

}  // namespace haldora::sd::sort
