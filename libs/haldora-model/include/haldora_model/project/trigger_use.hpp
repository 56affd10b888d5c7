#pragma once
// Whether the project's triggers watch messages of a CAN database: the test
// that keeps a database in the project while a trigger depends on it.

#include <span>

#include "dbc/model.hpp"
#include "haldora_model/project.hpp"

namespace haldora_model::project {

// True when some trigger whose condition watches a CAN identifier (a CAN
// message or a CAN signal condition) names this database, or names no
// database at all, and the database has a message of that identifier and
// message type. A trigger names a database through its condition's
// database name or its own; an empty name names none.
bool uses_interface(std::span<const ProjectTrigger> triggers, const dbc::model::DbcDatabase& database);

}  // namespace haldora_model::project
