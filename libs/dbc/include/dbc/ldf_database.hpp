#pragma once
// A parsed LDF turned into the LIN database the project keeps: one message
// per unconditional frame with its resolved, scaled signals, and the schedule
// tables reduced to the slots that send a known frame.

#include <span>
#include <string_view>
#include <vector>

#include "dbc/ldf.hpp"
#include "dbc/model.hpp"

namespace fenwyr_files::dbc_modes {

// Never fails; FileName and FileNameSerialized stay empty for the caller.
dbc::model::LdfFile ldf_to_database(const dbc::ldf::ParsedLdf& parsed);

// Stable sort ascending by ID compared as signed 32-bit numbers.
void sort_messages_by_id(std::vector<dbc::model::LdfMessage>& messages);

// Stable sort by Name in the signal-name collation (name_less).
void sort_signals_by_name(std::vector<dbc::model::LdfSignal>& signals);

// The collation of signal names: case-insensitive letters after digits after
// other ASCII, apostrophes and hyphens ignored, lower case before upper case
// at the first difference, then the bytes.
bool name_less(std::string_view a, std::string_view b);

}  // namespace fenwyr_files::dbc_modes
