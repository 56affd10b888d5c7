#pragma once
// A parsed DBC into the bus database model.

#include "dbc/model.hpp"
#include "dbc/net.hpp"

namespace fenwyr_files::dbc_modes {

// Keeps messages and signals with scaling, limits, tables and multiplexing;
// drops the editors' pseudo message for unassigned signals; marks the two
// UDS mode messages; carries the parse warnings over. Never fails.
dbc::model::DbcDatabase from_dbc(const dbc::net::ParsedDbc& parsed);

}  // namespace fenwyr_files::dbc_modes
