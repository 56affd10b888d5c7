#pragma once
// The records of a LIN database kept in a project archive: the LDF file
// record with its frames (and their signals) and its schedule tables (and
// their slots).

#include <expected>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/records.hpp"
#include "grobuf/records/list.hpp"

namespace grobuf::records {

using dbc::model::LdfFile;
using dbc::model::LdfSignal;
using LdfFrame = dbc::model::LdfMessage;
using ScheduleSlot = dbc::model::LdfSlot;
using ScheduleTable = dbc::model::LdfScheduleTable;

// A frame record. The model holds ID signed; the record stores its 32 bits
// unsigned.
std::expected<LdfFrame, GroBufError> read_ldf_frame(const GroValue& value);
GroValue write_ldf_frame(const LdfFrame& frame, const GroValue* earlier);

// A signal record. Fails also when its Conversion fails with anything but
// Expected. The record's Ident and IsSnapshot members are not modelled: a
// fresh record carries UInt32 0 and Boolean false, a rewrite keeps the stored
// ones (or none).
std::expected<LdfSignal, GroBufError> read_ldf_signal(const GroValue& value);
GroValue write_ldf_signal(const LdfSignal& signal, const GroValue* earlier);

// The Items member of a frame record into `signals` (a record list).
void read_ldf_signals(const codec::Object& frame, std::vector<LdfSignal>& signals);

// A schedule slot record. The model holds Delay and FrameID signed; the
// record stores their 16 bits unsigned.
std::expected<ScheduleSlot, GroBufError> read_schedule_slot(const GroValue& value);
GroValue write_schedule_slot(const ScheduleSlot& slot, const GroValue* earlier);

std::expected<ScheduleTable, GroBufError> read_schedule_table(const GroValue& value);
GroValue write_schedule_table(const ScheduleTable& table, const GroValue* earlier);

// The LDF file record. Fails only when the value is not an Object.
std::expected<LdfFile, GroBufError> read_ldf_file(const GroValue& value);
GroValue write_ldf_file(const LdfFile& file, const GroValue* earlier);

bool ldf_signal_eq(const LdfSignal& a, const LdfSignal& b);
bool ldf_frame_eq(const LdfFrame& a, const LdfFrame& b);
bool schedule_table_eq(const ScheduleTable& a, const ScheduleTable& b);

}  // namespace grobuf::records
