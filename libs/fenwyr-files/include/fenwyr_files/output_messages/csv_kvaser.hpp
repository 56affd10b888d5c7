#pragma once
// The Kvaser message CSV: one header line, then one line per output message
// (identifier, link, period, delay, the four CAN channels, type, BRS, DLC
// and data), CR LF line ends, no quoting.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_files/output_messages.hpp"

namespace fenwyr_files::output_messages::csv_kvaser {

inline constexpr std::string_view kHeader = "Ident,Linked,Period,Delay,CAN 0,CAN 1,CAN 2,CAN 3,Type,BRS,DLC,Data";

// The lines of a text: a line ends at LF, CR, or CR LF. Text after the last
// line end is a line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

std::string write_rows(const std::vector<MessageRow>& rows);

// The rows of a file, or the failure text of the first line whose type or
// byte count is out of range. A short line is skipped; other cells that do
// not parse take their defaults.
std::expected<std::vector<MessageRow>, std::string> read_rows(std::string_view text);

}  // namespace fenwyr_files::output_messages::csv_kvaser
