#pragma once
// The record of a DBC database kept in a project archive, with its messages.
// The project tells it from the other database records by its FileType
// member.

#include <expected>

#include "dbc/model.hpp"
#include "grobuf/records.hpp"
#include "grobuf/records/list.hpp"

namespace grobuf::records {

using dbc::model::DbcDatabase;
using dbc::model::DbcFileType;
using dbc::model::DbcMessage;
using dbc::model::DbcMessageType;
using dbc::model::DbcSignal;

// A DBC database record; starts from new_database, so the node list is
// always the single logger node. Fails only when the value is not an Object.
std::expected<DbcDatabase, GroBufError> read_dbc_file(const GroValue& value);
// The record written over `earlier` (the value it was read from, if any).
GroValue write_dbc_file(const DbcDatabase& database, const GroValue* earlier);

// A message record. Its signals take the message's CANID as their Ident.
std::expected<DbcMessage, GroBufError> read_dbc_message(const GroValue& value);
GroValue write_dbc_message(const DbcMessage& message, const GroValue* earlier);

// The equalities the writers keep stored members by.
bool dbc_message_eq(const DbcMessage& a, const DbcMessage& b);
bool dbc_signal_eq(const DbcSignal& a, const DbcSignal& b);

}  // namespace grobuf::records
